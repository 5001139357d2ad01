// The second-generation 2D particle emitter (type id 209, "Particle2"): the keyed particles of
// the second generation in the plane of the screen, drawn by the emitter itself as quads of its
// own dynamic primitive. A particle's child offsets belong to its pool slot. Main thread only.
#pragma once

#include "spangle/sgl_particle2_base.h"

#include <cstdint>

class LwkSglDynamicPrimitive;
struct LwkSpriteRecord;

constexpr uint32_t SGL_2D_PARTICLE2_TYPE_ID = 209;

class Sgl2DParticle2 : public SglParticle2Base {
public:
    // Failed as the 3D type, and without the sprite table or the dynamic primitive.
    Sgl2DParticle2(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                   const LwkSpangleCreateParams* params);
    ~Sgl2DParticle2() override;

    uint32_t GetTypeId() override { return SGL_2D_PARTICLE2_TYPE_ID; }
    void Update(LwkSpangle* parent) override;
    void Draw(LwkSpangle* parent, LwkSpangleSortManager* sort, void* arg) override;
    const char* GetDisplayName() override { return "Particle2"; }

    const Sgl2DParticle2Data* GetBlock() const { return m_pBlock; }
    const LwkSpriteRecord* GetSprites() const { return m_pSprites; }
    int32_t GetRecordCount() const { return m_recordCount; }

    static LwkSpangle* Create(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                              const LwkSpangleCreateParams* params);
    static int32_t TypeId() { return int32_t(SGL_2D_PARTICLE2_TYPE_ID); }

protected:
    void StartPosition(SglParticle2Item* p, int32_t k, int32_t i, int32_t n) override;
    int32_t MotionAngle(const float* position, const float* motion) override;
    void EmitChildren(SglParticle2Item*) override {}

private:
    void BuildRecords();

    const Sgl2DParticle2Data* m_pBlock = nullptr;
    LwkSpriteRecord* m_pSprites = nullptr;
    int32_t m_recordCapacity = 0;
    int32_t m_recordCount = 0;
    int32_t m_verticesPerSprite = 6;
    LwkSglDynamicPrimitive* m_pPrimitive = nullptr;
};
