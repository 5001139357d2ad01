// The second-generation 3D particle emitter (type id 205, "Particle2"): particles whose whole
// life comes from the node's keys, emitted from shapes, along the emitter's trail or along
// points of the parent, optionally depth sorted, drawn through the spangle draw manager from
// tables made in Draw and released at the end of the next Update. Main thread only.
#pragma once

#include "spangle/sgl_particle2_base.h"

#include <cstdint>

class LwkSglDynamicPrimitive;
struct LwkPointRecord;
struct LwkSpriteRecord;

constexpr uint32_t SGL_PARTICLE2_TYPE_ID = 205;

class SglParticle2 : public SglParticle2Base {
public:
    // Failed without material and texture essences, a block and arrays inside the node table, a
    // colour, size or speed key, or memory.
    SglParticle2(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                 const LwkSpangleCreateParams* params);
    ~SglParticle2() override;

    uint32_t GetTypeId() override { return SGL_PARTICLE2_TYPE_ID; }
    void Update(LwkSpangle* parent) override;
    void Draw(LwkSpangle* parent, LwkSpangleSortManager* sort, void* arg) override;
    const char* GetDisplayName() override { return "Particle2"; }

    const SglParticle2Data* GetBlock() const { return m_pBlock; }
    const LwkSpriteRecord* GetSprites() const { return m_pSprites; }
    const LwkPointRecord* GetPoints() const { return m_pPoints; }
    int32_t GetRecordCount() const { return m_recordCount; }
    // Builds this frame's table now (Draw does it when none exists); for tests and tools.
    void BuildTables();

    static LwkSpangle* Create(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                              const LwkSpangleCreateParams* params);
    static int32_t TypeId() { return int32_t(SGL_PARTICLE2_TYPE_ID); }

protected:
    void StartPosition(SglParticle2Item* p, int32_t k, int32_t i, int32_t n) override;
    int32_t MotionAngle(const float* position, const float* motion) override;
    void EmitChildren(SglParticle2Item* p) override;

private:
    bool HalfRate() const;
    void PathPoint(int32_t index, float* out) const;
    void UpdatePath();
    void ReleaseTables();
    void SortByDepth(const float* depthMatrix);

    const SglParticle2Data* m_pBlock = nullptr;
    const SglParticle2PathPoint* m_pPath = nullptr;
    float* m_pPathMovement = nullptr; // 3 floats per path point
    float* m_pPathLast = nullptr;
    LwkSpriteRecord* m_pSprites = nullptr;
    LwkPointRecord* m_pPoints = nullptr;
    int32_t m_recordCount = 0;
    float m_light[3] = {-1, 1, 0};
    LwkSglDynamicPrimitive* m_pPrimitive = nullptr;
    bool m_pathMoves = false;
};
