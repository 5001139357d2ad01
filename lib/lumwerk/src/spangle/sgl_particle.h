// The 3D particle emitter (type id 101, "Particle"): emits particles on an interval, moves them
// by velocity, acceleration and drag, kills them by a rule, and each update rebuilds a table of
// sprite or point records that its Draw hands to the spangle draw manager. Random values come
// from the framework's global generator in a fixed order. Main thread only.
#pragma once

#include "kernel/lwk_spangle.h"
#include "spangle/sgl_node_data.h"
#include "spangle/sgl_particle_common.h"

#include <cstdint>

class EscMaterial;
struct LwkPointRecord;
struct LwkSpriteRecord;

constexpr uint32_t SGL_PARTICLE_TYPE_ID = 101;

class SglParticle : public LwkSpangle {
public:
    // Failed without a material essence, a parameter block inside the node table, a draw
    // manager, or memory for the pool, its child offsets and the draw table.
    SglParticle(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                const LwkSpangleCreateParams* params);
    ~SglParticle() override;

    uint32_t GetTypeId() override { return SGL_PARTICLE_TYPE_ID; }
    void Update(LwkSpangle* parent) override;
    void Draw(LwkSpangle* parent, LwkSpangleSortManager* sort, void* arg) override;
    const char* GetDisplayName() override { return "Particle"; }
    int32_t GetBatchVertexCount() override { return 6 * m_recordCount; }

    // Parameter value 0 = the switch (0 off, 1 on, 2 on with the count of value 1), value 1 =
    // the count. Nothing for a failed spangle.
    void SetEmission(uint32_t on, int32_t count);
    // The shape-10 table: `count` entries of four floats; not owned.
    void SetEmitPositions(const float* table, int32_t count);

    const SglParticleData* GetBlock() const { return m_pBlock; }
    int32_t GetRecordCount() const { return m_recordCount; }
    int32_t GetRecordCapacity() const { return m_recordCapacity; }
    int32_t GetLiveCount() const { return m_pool.LiveCount(); }
    int32_t GetPoolCapacity() const { return m_pool.Capacity(); }
    int32_t GetEmittedCount() const { return m_clock.emitted; }
    SglParticleItem* GetLive() const { return m_pool.Live(); }
    const LwkSpriteRecord* GetSprites() const { return m_pSprites; }
    const LwkPointRecord* GetPoints() const { return m_pPoints; }

    static LwkSpangle* Create(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                              const LwkSpangleCreateParams* params);
    static int32_t TypeId() { return int32_t(SGL_PARTICLE_TYPE_ID); }

private:
    void Move(float step);
    // Limit and switch tests of an emission opportunity.
    bool MayEmit(float step) const;
    float DrawInterval() const;
    bool EmitOne();
    void StartPosition(float* out);
    void BuildRecords();
    void PreRun();

    LwVariant* m_pParamValues = nullptr;
    float* m_pWorld = nullptr;
    EscMaterial* m_pMaterial = nullptr;
    const SglParticleData* m_pBlock = nullptr;
    LwkSpriteRecord* m_pSprites = nullptr;
    LwkPointRecord* m_pPoints = nullptr;
    SglParticlePool m_pool;
    const float* m_pEmitTable = nullptr;
    int32_t m_emitTableCount = 0;
    int32_t m_recordCount = 0;
    int32_t m_recordCapacity = 0;
    SglEmitClock m_clock;
    bool m_drag = false;
};
