/*
 * Simulates one emitter whose particles come from a fixed pool and turns the live ones into draw
 * records. The constructor sizes the pool and a record table that lasts as long as the emitter,
 * and may run frames ahead. Each Update moves and kills old particles, emits a burst if MayEmit
 * allows it, then refills the table; Draw only hands that table over, so it shows the state of the
 * last Update. The steps share m_clock, which holds the time since the last burst, the interval
 * before the next one, the age and the number emitted.
 */
#include "spangle/sgl_particle.h"

#include "common/esc_material.h"
#include "common/lw_variant.h"
#include "common/lwk_env.h"
#include "common/lwk_math.h"
#include "kernel/lwk_draw_manager.h"

#include "common/lwk_camera.h"

#include <climits>
#include <cmath>
#include <cstring>

namespace {

// With `fixed` set no random number is drawn, so the choice also shifts every later draw from the
// shared generator. Callers pass a test for a special minimum: widthMin -1 with widthMax 5 gives
// exactly 5.
float RangeOrMax(float low, float high, bool fixed) {
    return fixed ? high : LwkRandomRangeF(low, high);
}

float U() {
    return LwkRandomF(2.0f) - 1.0f;
}

} // namespace

SglParticle::SglParticle(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                         const LwkSpangleCreateParams* params)
    : LwkSpangle(parent, data, node, params) {
    m_pParamValues = SglMakeParams(2);
    if (m_pParamValues == nullptr) {
        SetFailed();
        return;
    }
    SetParams(m_pParamValues, 2);
    m_pWorld = SglMakeWorldMatrix();
    if (m_pWorld == nullptr) {
        SetFailed();
        return;
    }
    SetWorldMatrixStorage(m_pWorld);
    m_pMaterial = dynamic_cast<EscMaterial*>(FindEssence(ESC_MATERIAL_TYPE_ID, 0));
    m_pBlock = static_cast<const SglParticleData*>(SglTypeData(this, sizeof(SglParticleData)));
    // The sizes below are computed from both counts, so negative ones are refused first. Clearing
    // the block makes GetBlock return null for this failure.
    if (m_pMaterial == nullptr || m_pBlock == nullptr || m_pBlock->maxCount < 0 || m_pBlock->childCount < 0) {
        m_pBlock = nullptr;
        SetFailed();
        return;
    }
    const SglParticleData& d = *m_pBlock;
    // Starting with a whole emitInterval already waited lets the first burst come at once, as long
    // as the interval drawn below is no longer than that.
    m_clock.sinceLast = d.emitInterval;
    m_pParamValues[0].SetUInt(d.emitSwitch);
    // maxCount counts records, and a particle with its children takes childCount + 1 of them, so
    // it is rounded up to whole groups: maxCount 10 with 2 children gives 12 records and a pool of
    // 4. The 64-bit sums keep large counts from overflowing before the range test.
    const int64_t per = int64_t(d.childCount) + 1;
    const int64_t records = (int64_t(d.maxCount) + per - 1) / per * per;
    if (records > INT32_MAX) {
        m_pBlock = nullptr;
        SetFailed();
        return;
    }
    m_recordCapacity = int32_t(records);
    const int32_t poolCapacity = int32_t(records / per);
    LwkSpangleDrawManager* manager = LwkGetSpangleDrawManager();
    if (manager == nullptr || !m_pool.Make(poolCapacity, d.childCount)) {
        SetFailed();
        return;
    }
    // A null table is a failure only when records were wanted, since maxCount 0 gives a capacity
    // of 0. Draw modes other than 0 to 3 get no table but still simulate.
    if (d.drawMode == 0 || d.drawMode == 1) {
        m_pSprites = manager->AllocSprites(m_recordCapacity);
        if (m_pSprites == nullptr && m_recordCapacity > 0) {
            SetFailed();
            return;
        }
    } else if (d.drawMode == 2 || d.drawMode == 3) {
        m_pPoints = manager->AllocPoints(m_recordCapacity);
        if (m_pPoints == nullptr && m_recordCapacity > 0) {
            SetFailed();
            return;
        }
    }
    m_clock.interval = DrawInterval();
    m_drag = std::fabs(d.drag) > kSglTiny;
    // Has to come last: the pre-run emits into the pool and uses the interval and the drag flag
    // set above.
    if (d.preRunFrames > 0) {
        PreRun();
    }
}

SglParticle::~SglParticle() {
    if (LwkSpangleDrawManager* manager = LwkGetSpangleDrawManager()) {
        if (m_pSprites != nullptr) {
            manager->FreeSprites(m_pSprites);
        }
        if (m_pPoints != nullptr) {
            manager->FreePoints(m_pPoints);
        }
    }
    // Matrix and parameter array are both detached before they are freed, because the base
    // destructor runs after this body.
    SetWorldMatrixStorage(nullptr);
    SglFreeBlock(m_pWorld);
    SetParams(nullptr, 0);
    SglFreeParams(m_pParamValues, 2);
}

LwkSpangle* SglParticle::Create(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                                const LwkSpangleCreateParams* params) {
    return new SglParticle(parent, data, node, params);
}

void SglParticle::SetEmission(uint32_t on, int32_t count) {
    if (m_pParamValues == nullptr) {
        return;
    }
    m_pParamValues[0].SetUInt(on);
    m_pParamValues[1].SetInt(count);
}

// Only the pointer is kept, so the table must stay alive for as long as shape 10 may emit from it.
void SglParticle::SetEmitPositions(const float* table, int32_t count) {
    m_pEmitTable = table;
    m_emitTableCount = count;
}

float SglParticle::DrawInterval() const {
    return RangeOrMax(m_pBlock->emitIntervalMin, m_pBlock->emitInterval, m_pBlock->emitIntervalMin < 0.0f);
}

// Velocity changes first and the new velocity moves the particle. With velocity 10, acceleration
// 2, drag 0.1 and a step of 0.5, dv is 1 - 0.5 = 0.5, so velocity becomes 10.5 and the position
// advances by 5.25.
void SglParticle::Move(float s) {
    const SglParticleData& d = *m_pBlock;
    for (SglParticleItem* p = m_pool.Live(); p != nullptr; p = p->next) {
        if (SglFirstKill(d.killRule, *p, false)) {
            // Dead particles are only marked here and stay linked until RemoveDead, so the walk
            // can still follow `next`. They skip the move and do not age.
            p->flags |= SGL_PARTICLE_DEAD;
            continue;
        }
        for (int a = 0; a < 3; ++a) {
            float dv = p->acceleration[a] * s;
            if (m_drag) {
                dv -= p->velocity[a] * s * d.drag;
            }
            p->velocity[a] += dv;
            p->position[a] += p->velocity[a] * s;
        }
        // With faceMotion set, BuildRecords overwrites the angle from the motion, so spin is not
        // applied.
        if (d.faceMotion == 0) {
            p->angle = SglTurn(p->angle, p->spin, s);
        }
        p->age += s;
        p->patternTimer += s;
    }
    m_pool.RemoveDead();
}

bool SglParticle::MayEmit(float s) const {
    const SglParticleData& d = *m_pBlock;
    if (m_pParamValues[0].GetInt() == 0 || m_clock.sinceLast < m_clock.interval || s < kSglTiny) {
        return false;
    }
    // The limit is tested once per burst, not per particle: with a limit of 10, 8 already emitted
    // and 5 per burst, the total can reach 13. The fraction of a count limit is dropped, so 10.7
    // acts as 10. Kinds other than 1 and 2 have no limit.
    if (d.emitLimitKind == 1) {
        return float(m_clock.emitted) < std::trunc(d.emitLimit);
    }
    if (d.emitLimitKind == 2) {
        return m_clock.age < d.emitLimit;
    }
    return true;
}

void SglParticle::Update(LwkSpangle*) {
    if (IsFailed()) {
        return;
    }
    const SglParticleData& d = *m_pBlock;
    UpdateWorldMatrix();
    RunMomentums();
    const float s = GetTimeStep();
    // Moving comes before emitting, so pool places of particles that died now can be used again in
    // this update, and new particles are first shown at their start position.
    Move(s);
    if (!MayEmit(s)) {
        // The wait grows only in updates that do not emit. With interval 3 and step 1, the three
        // updates after a burst raise it to 3 and the fourth emits. It also grows while the switch
        // is off, so switching on can emit at once.
        m_clock.sinceLast += s;
    } else {
        // Switch value 2 takes the count from parameter 1. Otherwise a negative
        // particlesPerEmitMin means the fixed count particlesPerEmit, without a random draw.
        int32_t count = m_pParamValues[0].GetUInt() == 2 ? m_pParamValues[1].GetInt()
                        : d.particlesPerEmitMin < 0
                            ? d.particlesPerEmit
                            : LwkRandomRangeI(d.particlesPerEmitMin, d.particlesPerEmit);
        int32_t n = SglScaledCount(count, s, &m_clock.accumulator);
        // EmitOne returns false once the pool is exhausted, which drops the rest of the burst.
        for (int32_t i = 0; i < n && EmitOne(); ++i) {
        }
        m_clock.interval = DrawInterval();
        m_clock.sinceLast = 0.0f;
    }
    // BuildRecords appends from m_recordCount, so the count has to be reset before each rebuild.
    m_recordCount = 0;
    BuildRecords();
    m_clock.age += s;
}

// Matrix and behaviours run once, not per frame, so all frames use the same emitter placement.
// Unlike Update, the burst count comes straight from the block, without step scaling or parameter
// 1. No records are built, so the table stays empty until the first Update.
void SglParticle::PreRun() {
    const SglParticleData& d = *m_pBlock;
    UpdateWorldMatrix();
    RunMomentums();
    for (int32_t f = 0; f < d.preRunFrames; ++f) {
        Move(GetTimeStep());
        if (MayEmit(1.0f)) {
            int32_t n = d.particlesPerEmitMin < 0 ? d.particlesPerEmit
                                                  : LwkRandomRangeI(d.particlesPerEmitMin, d.particlesPerEmit);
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

// Gives a position relative to the emitter; EmitOne carries it into the world if the space asks
// for it. The number and order of random draws differ by shape, so reordering them changes
// everything drawn afterwards.
void SglParticle::StartPosition(float* out) {
    const SglParticleData& d = *m_pBlock;
    out[0] = out[1] = out[2] = 0.0f;
    const auto shell = [&]() {
        out[0] = U();
        out[1] = U();
        out[2] = U();
        SglUnit3(out);
        float r = LwkRandomRangeF(d.radiusMin, d.radiusMax);
        out[0] *= r;
        out[1] *= r;
        out[2] *= r;
    };
    switch (d.emitShape) {
    case 0:
        shell();
        break;
    case 1:
        shell();
        out[1] = std::fabs(out[1]);
        break;
    // A ring, with the shape choosing its plane: 2 is XY, 3 is YZ and 4 is XZ.
    case 2:
    case 3:
    case 4: {
        float r = LwkRandomRangeF(d.radiusMin, d.radiusMax);
        int32_t a = LwkRandomI(0xFFFE);
        float c = LwkCos16(a) * r, sn = LwkSin16(a) * r;
        if (d.emitShape == 2) {
            out[0] = c, out[1] = sn;
        } else if (d.emitShape == 3) {
            out[1] = c, out[2] = sn;
        } else {
            out[0] = c, out[2] = -sn;
        }
        break;
    }
    case 5: {
        out[0] = LwkRandomRangeF(-d.radiusMax, d.radiusMax);
        out[1] = LwkRandomRangeF(-d.radiusMax, d.radiusMax);
        out[2] = LwkRandomRangeF(-d.radiusMax, d.radiusMax);
        SglUnit3(out);
        float r = LwkRandomRangeF(d.radiusMin, d.radiusMax);
        out[0] *= r;
        out[1] *= r;
        out[2] *= r;
        LwkEnv* env = LwkGetEnv();
        LwkCamera* camera = env != nullptr ? env->GetCamera() : nullptr;
        if (camera != nullptr) {
            float eye[4];
            camera->GetPosition(eye);
            float dir[3] = {eye[0] - m_pWorld[12], eye[1] - m_pWorld[13], eye[2] - m_pWorld[14]};
            float ld = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
            float lo = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
            // An offset whose line lies within about 37 degrees of the line to the camera (cosine
            // above 0.8), towards it or away from it, gets one random rotation. The result is not
            // tested again, so it may still lie close to that line. The length tests prevent a
            // division by zero.
            if (ld > 0.0f && lo > 0.0f &&
                std::fabs((dir[0] * out[0] + dir[1] * out[1] + dir[2] * out[2]) / (ld * lo)) > 0.8f) {
                float m[16];
                LwkMatrixIdentity(m);
                int32_t az = LwkRandomI(0xFFFE);
                int32_t ay = LwkRandomI(0xFFFE);
                int32_t ax = LwkRandomI(0xFFFE);
                LwkMatrixPreRotateZ(m, az);
                LwkMatrixPreRotateY(m, ay);
                LwkMatrixPreRotateX(m, ax);
                float turned[3];
                SglRotateVector(m, out, turned);
                out[0] = turned[0], out[1] = turned[1], out[2] = turned[2];
            }
        }
        break;
    }
    // A box centred on the emitter, with the radius fields reused as sides: radiusMax is the X
    // side, radiusMin the Y side and boxDepth the Z side.
    case 6:
        out[0] = LwkRandomF(d.radiusMax) - d.radiusMax / 2.0f;
        out[1] = LwkRandomF(d.radiusMin) - d.radiusMin / 2.0f;
        out[2] = LwkRandomF(d.boxDepth) - d.boxDepth / 2.0f;
        break;
    case 10:
        if (m_pEmitTable != nullptr && m_emitTableCount > 0) {
            // Entries are four floats apart, though only three are read. The emitted count picks
            // the entry, so with 3 entries successive particles use 0, 1, 2, 0. Without a table
            // the start stays at the origin.
            const float* e = m_pEmitTable + 4 * (m_clock.emitted % m_emitTableCount);
            shell();
            out[0] += e[0];
            out[1] += e[1];
            out[2] += e[2];
        }
        break;
    default:
        break;
    }
}

bool SglParticle::EmitOne() {
    const SglParticleData& d = *m_pBlock;
    // A full pool returns before any random draw, so a refused particle leaves the generator
    // untouched.
    SglParticleItem* p = m_pool.Take();
    if (p == nullptr) {
        return false;
    }
    p->width = RangeOrMax(d.widthMin, d.widthMax, d.widthMin < 0.0f);
    // A negative heightMax makes the particle square by copying the width already drawn.
    p->height = d.heightMax < 0.0f ? p->width : RangeOrMax(d.heightMin, d.heightMax, d.heightMin < 0.0f);
    // The special minimum lies far lower here, so that a kill value range may start below zero: -5
    // is an ordinary minimum, while -200000 means exactly killValueMax.
    p->killValue = RangeOrMax(d.killValueMin, d.killValueMax, d.killValueMin < -100000.0f);
    p->angle = LwkRandomRangeI(d.angleMin, d.angleMax);
    p->spin = LwkRandomRangeI(d.spinMin, d.spinMax);
    StartPosition(p->position);
    // Radial velocity points from the emitter's origin through the start position, so it must be
    // worked out before the position is moved into the world. A start exactly at the origin has no
    // direction and draws one. The speed range comes from the first velocity component alone.
    if (d.radialVelocity != 0) {
        float dir[3] = {p->position[0], p->position[1], p->position[2]};
        if (dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2] == 0.0f) {
            dir[0] = LwkRandomF(1.0f);
            dir[1] = LwkRandomF(1.0f);
            dir[2] = LwkRandomF(1.0f);
        }
        float speed = LwkRandomRangeF(d.velocityMin[0], d.velocityMax[0]);
        SglUnit3(dir);
        for (int a = 0; a < 3; ++a) {
            p->velocity[a] = dir[a] * speed;
        }
    } else {
        for (int a = 0; a < 3; ++a) {
            p->velocity[a] = LwkRandomRangeF(d.velocityMin[a], d.velocityMax[a]);
        }
    }
    // Spaces 1 and 3 turn the velocity by the world matrix at birth, and spaces 2 and 3 fix the
    // position in the world. Later emitter movement therefore does not carry particles of spaces 2
    // and 3 along, and Draw passes no matrix for them.
    if (d.space == 1 || d.space == 3) {
        float v[3];
        SglRotateVector(m_pWorld, p->velocity, v);
        p->velocity[0] = v[0], p->velocity[1] = v[1], p->velocity[2] = v[2];
    }
    for (int a = 0; a < 3; ++a) {
        p->acceleration[a] = LwkRandomRangeF(d.accelMin[a], d.accelMax[a]);
    }
    if (d.space == 2 || d.space == 3) {
        float w[3];
        SglTransformPoint(m_pWorld, p->position, w);
        p->position[0] = w[0], p->position[1] = w[1], p->position[2] = w[2];
    }
    p->flags = 0;
    p->age = 0.0f;
    p->patternTimer = 0.0f;
    p->patternIndex = -1;
    p->colour = 0xFFFFFFFFu;
    for (int32_t c = 0; c < d.childCount; ++c) {
        for (int a = 0; a < 3; ++a) {
            p->childOffsets[3 * c + a] = LwkRandomRangeF(d.childOffsetMin[a], d.childOffsetMax[a]);
        }
    }
    // Counted only after success, and after StartPosition has used the old value as its table
    // index.
    ++m_clock.emitted;
    return true;
}

void SglParticle::BuildRecords() {
    const SglParticleData& d = *m_pBlock;
    const uint32_t base = m_pMaterial->GetColor();
    float sx = 1.0f, sy = 1.0f;
    if (d.useEmitterScale != 0) {
        SglWorldScale(m_pWorld, &sx, &sy);
    }
    const bool sprites = d.drawMode == 0 || d.drawMode == 1;
    const bool points = d.drawMode == 2 || d.drawMode == 3;
    const int64_t perParticle = 1 + int64_t(d.childCount);
    for (SglParticleItem* p = m_pool.Live(); p != nullptr; p = p->next) {
        // A particle is written with all its children or not at all: with capacity 12 and 2
        // children, the fourth one starts at 9 and just fits. Without room the particle still gets
        // its colour, assists and angle.
        const bool room = m_recordCount + perParticle <= m_recordCapacity;
        // The colour restarts from the material on each rebuild, so assist changes to it do not
        // pile up from update to update.
        p->colour = base;
        float scale[2] = {sx, sy};
        float window[4] = {0.0f, 0.0f, 1.0f, 1.0f};
        SglApplyAssists(this, p, scale, window);
        if (d.faceMotion != 0) {
            float pos[3] = {p->position[0], p->position[1], p->position[2]};
            float vel[3] = {p->velocity[0], p->velocity[1], p->velocity[2]};
            // The screen angle is worked out from world values, so local particles are transformed
            // into copies first; spaces 2 and 3 already hold a world position.
            if (d.space != 2 && d.space != 3) {
                SglTransformPoint(m_pWorld, p->position, pos);
                SglRotateVector(m_pWorld, p->velocity, vel);
            }
            p->angle = SglScreenMotionAngle(pos, vel);
        }
        if (sprites && m_pSprites != nullptr && room) {
            LwkSpriteRecord r{p->position[0], p->position[1], p->position[2], p->colour,
                              p->width * scale[0], p->height * scale[1], window[0], window[1],
                              window[2], window[3], p->angle};
            m_pSprites[m_recordCount++] = r;
            // Children copy the parent's record and differ only by the offset drawn at birth.
            for (int32_t c = 0; c < d.childCount; ++c) {
                LwkSpriteRecord child = r;
                child.x += p->childOffsets[3 * c];
                child.y += p->childOffsets[3 * c + 1];
                child.z += p->childOffsets[3 * c + 2];
                m_pSprites[m_recordCount++] = child;
            }
        } else if (points && m_pPoints != nullptr && room) {
            float w = p->width * scale[0];
            uint32_t bits = 0;
            static_assert(sizeof bits == sizeof w, "a point's size word is a float");
            // The size word is an integer field that carries the bits of a float, hence the byte
            // copy instead of a conversion. Child points get 0 there.
            std::memcpy(&bits, &w, 4);
            m_pPoints[m_recordCount++] = LwkPointRecord{p->position[0], p->position[1], p->position[2], p->colour, bits};
            for (int32_t c = 0; c < d.childCount; ++c) {
                m_pPoints[m_recordCount++] =
                    LwkPointRecord{p->position[0] + p->childOffsets[3 * c], p->position[1] + p->childOffsets[3 * c + 1],
                                   p->position[2] + p->childOffsets[3 * c + 2], p->colour, 0};
            }
        }
    }
}

void SglParticle::Draw(LwkSpangle*, LwkSpangleSortManager*, void*) {
    LwkSpangleDrawManager* manager = LwkGetSpangleDrawManager();
    if (IsFailed() || manager == nullptr) {
        return;
    }
    const SglParticleData& d = *m_pBlock;
    const float* matrix = (d.space == 2 || d.space == 3) ? nullptr : m_pWorld;
    const bool queue = (GetNodeFlags() & LWK_NODE_BATCH) != 0;
    switch (d.drawMode) {
    case 0:
        // Both arms of ?: must have the same type, so the queue call's result is cast to void and
        // dropped.
        queue ? (void)manager->QueueSprites(this, m_pSprites, m_recordCount, matrix)
              : manager->DrawSprites(this, m_pSprites, m_recordCount, matrix);
        break;
    case 1:
        queue ? (void)manager->QueueLitSprites(this, m_pSprites, m_recordCount, matrix, nullptr)
              : manager->DrawLitSprites(this, m_pSprites, m_recordCount, matrix, nullptr);
        break;
    case 2:
    case 3:
        queue ? (void)manager->QueuePoints(this, m_pPoints, m_recordCount, matrix, d.widthMax)
              : manager->DrawPoints(this, m_pPoints, m_recordCount, matrix, d.widthMax);
        break;
    default:
        break;
    }
}
