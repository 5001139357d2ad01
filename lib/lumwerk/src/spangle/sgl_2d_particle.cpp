/*
 * Simulates and draws flat sprites emitted by a spangle. Update moves the live items of m_pool,
 * emits new ones when m_clock and the limits allow it, and turns the survivors into sprite records
 * in m_pSprites; Draw places those records and writes two triangles for each. The constructor can
 * run the same move and emit steps ahead of time, so an effect starts already populated. Particles
 * stay relative to the emitter until Draw, except in spaces 2 and 3, where EmitOne moves them into
 * world space at birth.
 */
#include "spangle/sgl_2d_particle.h"

#include "common/esc_material.h"
#include "common/esc_texture.h"
#include "common/lwk_math.h"
#include "common/lwk_primitive.h"
#include "kernel/lwk_draw_manager.h"
#include "kernel/lwk_sgl_dynamic.h"

#include <cmath>

namespace {

// Takes `high` without drawing a random number when `fixed` is set. Callers derive `fixed` from a
// minimum below a limit, so such a minimum acts as a switch and not as a bound.
float RangeOrMax(float low, float high, bool fixed) {
    return fixed ? high : LwkRandomRangeF(low, high);
}

uint8_t Byte(uint32_t c, int shift) {
    return uint8_t(c >> shift);
}

} // namespace

// Writes a sprite as two triangles around the centre c, turned by r.rotation. The corners are
// signs times the half sizes: an 8 by 4 sprite at (10,20) without rotation has its (-1,-1) corner
// at (6,18). Both triangles share the diagonal from (-1,+1) to (+1,-1) and wind the same way, so
// changing the order of one would make them face opposite sides.
void SglAddScreenSprite(LwkDynamicPrimitive* primitive, const float* c, const LwkSpriteRecord& r) {
    float hw = r.width / 2.0f, hh = r.height / 2.0f;
    float S = 0.0f, C = 1.0f;
    if (r.rotation != 0) {
        LwkSinCos16(&S, &C, r.rotation);
    }
    const auto corner = [&](float a, float b, float u, float v) {
        primitive->AddVertex2DColorUV(c[0] + a * hw * C + b * hh * S, c[1] + b * hh * C - a * hw * S, c[2], r.colour,
                                      u, v);
    };
    corner(-1, -1, r.left, r.top);
    corner(-1, +1, r.left, r.bottom);
    corner(+1, -1, r.right, r.top);
    corner(-1, +1, r.left, r.bottom);
    corner(+1, +1, r.right, r.bottom);
    corner(+1, -1, r.right, r.top);
}

Sgl2DParticle::Sgl2DParticle(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                             const LwkSpangleCreateParams* params)
    : LwkSpangle(parent, data, node, params) {
    m_pWorld = SglMakeWorldMatrix();
    if (m_pWorld == nullptr) {
        SetFailed();
        return;
    }
    SetWorldMatrixStorage(m_pWorld);
    m_pMaterial = dynamic_cast<EscMaterial*>(FindEssence(ESC_MATERIAL_TYPE_ID, 0));
    m_pTexture = dynamic_cast<EscTexture*>(FindEssence(ESC_TEXTURE_TYPE_ID, 0));
    m_pBlock = static_cast<const Sgl2DParticleData*>(SglTypeData(this, sizeof(Sgl2DParticleData)));
    // A maxCount of 0 is accepted and gives a node that emits nothing; a negative one is refused
    // before it can reach the size computation below.
    if (m_pMaterial == nullptr || m_pTexture == nullptr || m_pBlock == nullptr || m_pBlock->maxCount < 0) {
        m_pBlock = nullptr;
        SetFailed();
        return;
    }
    const Sgl2DParticleData& d = *m_pBlock;
    if (d.maxCount > 0) {
        m_pSprites = static_cast<LwkSpriteRecord*>(
            LwkAllocData(sizeof(LwkSpriteRecord) * size_t(d.maxCount), 0, __FILE__, __LINE__));
    }
    m_pPrimitive = new LwkSglDynamicPrimitive(this);
    if ((d.maxCount > 0 && m_pSprites == nullptr) || !m_pool.Make(d.maxCount, 0) || m_pPrimitive == nullptr ||
        m_pPrimitive->IsFailed()) {
        SetFailed();
        return;
    }
    m_clock.interval = DrawInterval();
    // Repeats the steps of Update with a fixed time step of 1, and so uses BurstCount without
    // scaling it. No records are built, as nothing is drawn during set-up.
    for (int32_t f = 0; f < d.preRunFrames; ++f) {
        Move(1.0f);
        if (MayEmit(1.0f)) {
            int32_t n = BurstCount();
            for (int32_t i = 0; i < n && EmitOne(); ++i) {
            }
            m_clock.interval = DrawInterval();
            m_clock.sinceLast = 0.0f;
        } else {
            m_clock.sinceLast += 1.0f;
        }
        m_clock.age += 1.0f;
    }
}

// The matrix is detached from the base class before its block is freed, because the base class
// holds a plain pointer to it.
Sgl2DParticle::~Sgl2DParticle() {
    delete m_pPrimitive;
    SglFreeBlock(m_pSprites);
    SetWorldMatrixStorage(nullptr);
    SglFreeBlock(m_pWorld);
}

LwkSpangle* Sgl2DParticle::Create(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                                  const LwkSpangleCreateParams* params) {
    return new Sgl2DParticle(parent, data, node, params);
}

float Sgl2DParticle::GetCameraDistanceSq(LwkCamera*) {
    return m_pBlock != nullptr ? -m_pBlock->depth : 0.0f;
}

float Sgl2DParticle::GetViewDepthSq(LwkCamera*) {
    return m_pBlock != nullptr ? -m_pBlock->depth : 0.0f;
}

float Sgl2DParticle::DrawInterval() const {
    // A negative minimum fixes the interval at emitInterval; otherwise a new random interval is
    // drawn after each burst.
    return RangeOrMax(m_pBlock->emitIntervalMin, m_pBlock->emitInterval, m_pBlock->emitIntervalMin < 0.0f);
}

int32_t Sgl2DParticle::BurstCount() const {
    return m_pBlock->particlesPerEmitMin < 0 ? m_pBlock->particlesPerEmit
                                             : LwkRandomRangeI(m_pBlock->particlesPerEmitMin, m_pBlock->particlesPerEmit);
}

// Decides whether a burst may start in a step of length s; a step shorter than kSglTiny starts
// none. With sinceLast reset to 0, an interval of 3 and steps of 1, three steps count up and the
// fourth emits.
bool Sgl2DParticle::MayEmit(float s) const {
    const Sgl2DParticleData& d = *m_pBlock;
    if (m_switch == 0 || m_clock.sinceLast < m_clock.interval || s < kSglTiny) {
        return false;
    }
    // Kind 1 limits the number of particles and kind 2 the emitter's age. The limit is tested
    // before a burst and not inside it: with a limit of 10.7, cut to 10, a burst of 4 that starts
    // at 8 still runs to 12.
    if (d.emitLimitKind == 1) {
        return float(m_clock.emitted) < std::trunc(d.emitLimit);
    }
    if (d.emitLimitKind == 2) {
        return m_clock.age < d.emitLimit;
    }
    return true;
}

// Advances the live particles by s. Dead ones are flagged during the walk and removed after it, so
// the links are not changed while they are being followed. The kill test comes first, so a
// particle that reaches its end in this step goes in the next one.
void Sgl2DParticle::Move(float s) {
    const Sgl2DParticleData& d = *m_pBlock;
    const bool stopper = d.accelAlongVelocity != 0 && d.stopOnReverse != 0;
    for (SglParticleItem* p = m_pool.Live(); p != nullptr; p = p->next) {
        if (SglFirstKill(d.killRule, *p, true)) {
            p->flags |= SGL_PARTICLE_DEAD;
            continue;
        }
        if ((p->flags & SGL_PARTICLE_STOPPED) == 0) {
            float nv[2] = {p->velocity[0] + p->acceleration[0] * s, p->velocity[1] + p->acceleration[1] * s};
            // A negative dot product means the acceleration has turned the velocity round: (2,0)
            // with acceleration (-3,0) over a step of 1 gives (-1,0) and a product of -2. The
            // particle then stays where it is; later steps still age and spin it.
            if (stopper && nv[0] * p->velocity[0] + nv[1] * p->velocity[1] < 0.0f) {
                p->velocity[0] = p->velocity[1] = p->velocity[2] = 0.0f;
                p->flags |= SGL_PARTICLE_STOPPED;
                continue;
            }
            p->velocity[0] = nv[0];
            p->velocity[1] = nv[1];
            // The position uses the velocity already updated: speed 2, acceleration 1 and a step
            // of 0.5 give 2.5 and a move of 1.25. Swapping the two steps would change every path.
            p->position[0] += p->velocity[0] * s;
            p->position[1] += p->velocity[1] * s;
        }
        // With faceMotion set, BuildRecords derives the angle from the velocity, so spin is not
        // applied.
        if (d.faceMotion == 0) {
            p->angle = SglTurn(p->angle, p->spin, s);
        }
        p->age += s;
        p->patternTimer += s;
    }
    m_pool.RemoveDead();
}

void Sgl2DParticle::Update(LwkSpangle*) {
    if (IsFailed()) {
        return;
    }
    UpdateWorldMatrix();
    RunMomentums();
    const float s = GetTimeStep();
    // Moving comes before emitting, so a new particle is first shown at its birth position.
    Move(s);
    if (!MayEmit(s)) {
        m_clock.sinceLast += s;
    } else {
        int32_t n = SglScaledCount(BurstCount(), s, &m_clock.accumulator);
        // EmitOne returns false when the pool has no free item, which ends the burst early.
        for (int32_t i = 0; i < n && EmitOne(); ++i) {
        }
        m_clock.interval = DrawInterval();
        // The time beyond the interval is dropped: with an interval of 2, a count of 2.5 also
        // restarts from 0.
        m_clock.sinceLast = 0.0f;
    }
    m_recordCount = 0;
    BuildRecords();
    m_clock.age += s;
}

// Takes an item from the pool and sets its size, position, velocity and acceleration in that
// order, as radial velocity needs the position and acceleration along the path needs the velocity.
// Returns false, with nothing counted, when the pool is empty.
bool Sgl2DParticle::EmitOne() {
    const Sgl2DParticleData& d = *m_pBlock;
    SglParticleItem* p = m_pool.Take();
    if (p == nullptr) {
        return false;
    }
    p->width = RangeOrMax(d.widthMin, d.widthMax, d.widthMin < 0.0f);
    // A negative maximum height copies the width just drawn, which gives square sprites even when
    // the width is random.
    p->height = d.heightMax < 0.0f ? p->width : RangeOrMax(d.heightMin, d.heightMax, d.heightMin < 0.0f);
    // The limit is far below zero here, so ordinary negative kill values still work as a real
    // minimum.
    p->killValue = RangeOrMax(d.killValueMin, d.killValueMax, d.killValueMin < -100000.0f);
    p->angle = LwkRandomRangeI(d.angleMin, d.angleMax);
    p->spin = LwkRandomRangeI(d.spinMin, d.spinMax);
    p->position[0] = p->position[1] = 0.0f;
    p->position[2] = d.depth;
    // Shape 0 picks a random radius and angle around the origin. Shape 2 uses radiusMax as the
    // extent in x and radiusMin as that in y. Other values leave the particle at the origin.
    if (d.emitShape == 0) {
        float r = LwkRandomRangeF(d.radiusMin, d.radiusMax);
        int32_t a = LwkRandomI(0xFFFE);
        p->position[0] = r * LwkCos16(a);
        p->position[1] = r * LwkSin16(a);
    } else if (d.emitShape == 2) {
        p->position[0] = LwkRandomF(d.radiusMax);
        p->position[1] = LwkRandomF(d.radiusMin);
    }
    if (d.radialVelocity != 0) {
        float dir[3] = {p->position[0], p->position[1], p->position[2]};
        // A particle exactly at the origin has no outward direction, so a random one replaces it
        // before it is brought to unit length.
        if (dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2] == 0.0f) {
            dir[0] = LwkRandomF(1.0f);
            dir[1] = LwkRandomF(1.0f);
            dir[2] = LwkRandomF(1.0f);
        }
        SglUnit3(dir);
        float speed = LwkRandomRangeF(d.velocityMin[0], d.velocityMax[0]);
        p->velocity[0] = dir[0] * speed;
        p->velocity[1] = dir[1] * speed;
    } else {
        p->velocity[0] = LwkRandomRangeF(d.velocityMin[0], d.velocityMax[0]);
        p->velocity[1] = LwkRandomRangeF(d.velocityMin[1], d.velocityMax[1]);
    }
    p->velocity[2] = 0.0f;
    if (d.accelAlongVelocity != 0) {
        float dir[3] = {p->velocity[0], p->velocity[1], 0.0f};
        SglUnit3(dir);
        // Only the x range is read here, as a signed amount along the path. A negative amount
        // brakes the particle, which is what leads to the stop on reversal in Move.
        float a = LwkRandomRangeF(d.accelMin[0], d.accelMax[0]);
        p->acceleration[0] = dir[0] * a;
        p->acceleration[1] = dir[1] * a;
    } else {
        p->acceleration[0] = LwkRandomRangeF(d.accelMin[0], d.accelMax[0]);
        p->acceleration[1] = LwkRandomRangeF(d.accelMin[1], d.accelMax[1]);
    }
    p->acceleration[2] = 0.0f;
    // The position is fixed in world space at birth, so later movement of the emitter does not
    // drag the particle along. Draw tests the same two values and skips its transform, so both
    // places must change together.
    if (d.space == 2 || d.space == 3) {
        float w[3];
        SglTransformPoint(m_pWorld, p->position, w);
        p->position[0] = w[0], p->position[1] = w[1], p->position[2] = w[2];
    }
    // The item may have been used before; a dead or stopped flag left over would affect the new
    // particle in Move.
    p->flags = 0;
    p->age = 0.0f;
    p->patternTimer = 0.0f;
    p->patternIndex = -1;
    p->colour = 0xFFFFFFFFu;
    ++m_clock.emitted;
    return true;
}

void Sgl2DParticle::BuildRecords() {
    const Sgl2DParticleData& d = *m_pBlock;
    float sx = 1.0f, sy = 1.0f;
    // Draw transforms a sprite's centre but not its size, so the emitter's scale has to go into
    // width and height here.
    if (d.useEmitterScale != 0) {
        SglWorldScale(m_pWorld, &sx, &sy);
    }
    const uint32_t m = m_pMaterial->GetColor();
    for (SglParticleItem* p = m_pool.Live(); p != nullptr && m_recordCount < d.maxCount; p = p->next) {
        // Starts again from white on each update, so colour changes made for one frame do not
        // build up over the next ones.
        p->colour = 0xFFFFFFFFu;
        float scale[2] = {sx, sy};
        float window[4] = {0.0f, 0.0f, 1.0f, 1.0f};
        SglApplyAssists(this, p, scale, window);
        if (d.faceMotion != 0) {
            p->angle = Sgl2DMotionAngle(p->velocity[0], p->velocity[1]);
        }
        uint32_t colour = p->colour;
        if (m != 0xFFFFFFFFu) {
            colour = 0;
            // Multiplies the material and particle colours byte by byte, alpha included: 128 with
            // 128 gives 128 * 128 / 255 = 64. A pure white material would change nothing, so it
            // skips the loop.
            for (int shift = 0; shift < 32; shift += 8) {
                colour |= uint32_t(Byte(m, shift) * Byte(p->colour, shift) / 255) << shift;
            }
        }
        m_pSprites[m_recordCount++] = LwkSpriteRecord{p->position[0], p->position[1], d.depth, colour,
                                                      p->width * scale[0], p->height * scale[1], window[0],
                                                      window[1], window[2], window[3], p->angle};
    }
}

void Sgl2DParticle::Draw(LwkSpangle*, LwkSpangleSortManager* sort, void*) {
    if (IsFailed() || m_recordCount == 0 || (m_pTexture->GetFlags() & ESC_TEXTURE_READY) == 0) {
        return;
    }
    const Sgl2DParticleData& d = *m_pBlock;
    // The vertex total is announced up front and SglAddScreenSprite adds six vertices per record,
    // so m_verticesPerSprite has to stand for the same number.
    if (!m_pPrimitive->Begin(sort, LWK_VERTEX_PCT, uint32_t(m_verticesPerSprite * m_recordCount), 2,
                             LWK_PRIM_TRIANGLE_LIST, nullptr, 0)) {
        return;
    }
    LwkDynamicPrimitive* primitive = m_pPrimitive->GetPrimitive();
    for (int32_t i = 0; i < m_recordCount; ++i) {
        const LwkSpriteRecord& r = m_pSprites[i];
        float c[3] = {r.x, r.y, r.z};
        if (d.space != 2 && d.space != 3) {
            // Reads x, y and z through the address of r.x, so these three floats must stay next to
            // each other in the record.
            SglTransformPoint(m_pWorld, &r.x, c);
        }
        SglAddScreenSprite(primitive, c, r);
    }
    m_pPrimitive->End();
}
