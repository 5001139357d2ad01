// The 2D particle emitter (type id 201, "2D Particle"): the screen-space form of the 3D
// emitter. Particles move in pixels at one depth and are drawn by the emitter itself as quads of
// its own dynamic primitive. The first emission comes one interval after construction. Main
// thread only.
#pragma once

#include "kernel/lwk_spangle.h"
#include "spangle/sgl_node_data.h"
#include "spangle/sgl_particle_common.h"

#include <cstdint>

class EscMaterial;
class EscTexture;
class LwkSglDynamicPrimitive;
struct LwkSpriteRecord;

constexpr uint32_t SGL_2D_PARTICLE_TYPE_ID = 201;

class Sgl2DParticle : public LwkSpangle {
public:
    // Failed without material and texture essences, a parameter block inside the node table or
    // memory for the pool, the sprite table and the dynamic primitive.
    Sgl2DParticle(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                  const LwkSpangleCreateParams* params);
    ~Sgl2DParticle() override;

    uint32_t GetTypeId() override { return SGL_2D_PARTICLE_TYPE_ID; }
    void Update(LwkSpangle* parent) override;
    void Draw(LwkSpangle* parent, LwkSpangleSortManager* sort, void* arg) override;
    // Both answer minus the depth (0 without a block).
    float GetCameraDistanceSq(LwkCamera* camera) override;
    float GetViewDepthSq(LwkCamera* camera) override;
    const char* GetDisplayName() override { return "2D Particle"; }

    // 0 stops emission, any other value lets it go on.
    void SetEmission(int32_t on) { m_switch = on; }

    int32_t GetRecordCount() const { return m_recordCount; }
    int32_t GetLiveCount() const { return m_pool.LiveCount(); }
    int32_t GetEmittedCount() const { return m_clock.emitted; }
    SglParticleItem* GetLive() const { return m_pool.Live(); }
    const LwkSpriteRecord* GetSprites() const { return m_pSprites; }

    static LwkSpangle* Create(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                              const LwkSpangleCreateParams* params);
    static int32_t TypeId() { return int32_t(SGL_2D_PARTICLE_TYPE_ID); }

private:
    void Move(float step);
    bool MayEmit(float step) const;
    float DrawInterval() const;
    int32_t BurstCount() const;
    bool EmitOne();
    void BuildRecords();

    float* m_pWorld = nullptr;
    EscMaterial* m_pMaterial = nullptr;
    EscTexture* m_pTexture = nullptr;
    const Sgl2DParticleData* m_pBlock = nullptr;
    LwkSpriteRecord* m_pSprites = nullptr;
    SglParticlePool m_pool;
    LwkSglDynamicPrimitive* m_pPrimitive = nullptr;
    int32_t m_verticesPerSprite = 6;
    int32_t m_switch = 1;
    int32_t m_recordCount = 0;
    SglEmitClock m_clock;
};

// The six vertices of a screen sprite through AddVertex2DColorUV, corners turned by the
// record's angle about its centre; shared by the 2D emitters.
class LwkDynamicPrimitive;
void SglAddScreenSprite(LwkDynamicPrimitive* primitive, const float* centre, const LwkSpriteRecord& r);
