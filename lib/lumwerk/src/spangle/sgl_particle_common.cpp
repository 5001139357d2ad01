/*
 * Gives the particle and sprite node types their shared vector and matrix maths, checks on loaded
 * blocks, heap blocks and first-generation particle handling. The free functions keep no state;
 * what lasts between calls, such as the emission accumulator, belongs to the caller. A pool is
 * filled by Make, after which Take moves items from the free list to the live list and RemoveDead
 * moves those flagged dead back. The pool never sets that flag itself, and SglFirstKill just
 * reports whether a kill rule is met. Blocks come from two heaps, so each must be freed by the
 * function that matches its origin.
 */
#include "spangle/sgl_particle_common.h"

#include "behaviour/lwk_momentum.h"
#include "behaviour/mom_particle_assist.h"
#include "common/lw_variant.h"
#include "common/lwk_env.h"
#include "common/lwk_heap.h"
#include "common/lwk_math.h"
#include "common/lwk_sgl_data.h"
#include "kernel/lwk_spangle.h"

#include <cmath>
#include <cstdint>
#include <new>

void SglUnit3(float* v) {
    // The exact tests keep a zero vector at zero instead of dividing by it, and spare a unit
    // vector the square root. (3, 0, 4) has sq 25, so k is 0.2 and the result is (0.6, 0, 0.8).
    float sq = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    if (sq != 0.0f && sq != 1.0f) {
        float k = 1.0f / std::sqrt(sq);
        v[0] *= k;
        v[1] *= k;
        v[2] *= k;
    }
}

void SglUnit2(float* v) {
    float sq = v[0] * v[0] + v[1] * v[1];
    if (sq != 0.0f && sq != 1.0f) {
        float k = 1.0f / std::sqrt(sq);
        v[0] *= k;
        v[1] *= k;
    }
}

void SglTransformPoint(const float* m, const float* in, float* out) {
    // The input is copied before anything is written, so in and out may be the same array.
    float x = in[0], y = in[1], z = in[2];
    out[0] = x * m[0] + y * m[4] + z * m[8] + m[12];
    out[1] = x * m[1] + y * m[5] + z * m[9] + m[13];
    out[2] = x * m[2] + y * m[6] + z * m[10] + m[14];
}

void SglRotateVector(const float* m, const float* in, float* out) {
    float x = in[0], y = in[1], z = in[2];
    out[0] = x * m[0] + y * m[4] + z * m[8];
    out[1] = x * m[1] + y * m[5] + z * m[9];
    out[2] = x * m[2] + y * m[6] + z * m[10];
}

void SglWorldScale(const float* m, float* sx, float* sy) {
    *sx = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
    *sy = std::sqrt(m[4] * m[4] + m[5] * m[5] + m[6] * m[6]);
}

int32_t SglScreenMotionAngle(const float* p, const float* v) {
    LwkEnv* env = LwkGetEnv();
    if (env == nullptr) {
        return 0;
    }
    // The motion is measured on the screen, from the point one motion behind P to P itself,
    // because perspective can turn a world direction.
    const float back[3] = {p[0] - v[0], p[1] - v[1], p[2] - v[2]};
    float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
    if (!env->IsSphereVisible(back, 0.0f, &x0, &y0) || !env->IsSphereVisible(p, 0.0f, &x1, &y1)) {
        return 0;
    }
    float d[2] = {x1 - x0, y1 - y0};
    SglUnit2(d);
    // An arc cosine covers half a turn, so the sign of x picks the half. Straight up the screen is
    // (0, -1), which gives the arc cosine of 1, an angle of 0.
    return d[0] > 0.0f ? LwkAcos16(d[1]) + 0x8000 : LwkAcos16(-d[1]);
}

int32_t Sgl2DMotionAngle(float vx, float vy) {
    float d[2] = {vx, vy};
    SglUnit2(d);
    // The halves are swapped against SglScreenMotionAngle, so the two are not interchangeable: a
    // motion of (0, 1) gives 0 plus 0x8000 here.
    return d[0] <= 0.0f ? LwkAcos16(d[1]) + 0x8000 : LwkAcos16(-d[1]);
}

bool SglInNodeTable(const LwkSglDataControl* data, const void* p, size_t size) {
    // The records are read as words: a misaligned one is as bad as a missing one.
    if (p == nullptr || (reinterpret_cast<uintptr_t>(p) & 3u) != 0) {
        return false;
    }
    if (data == nullptr || data->GetNodeTable() == nullptr) {
        return true;
    }
    return data->ContainsRange(p, size) != 0;
}

bool SglArrayInNodeTable(const LwkSglDataControl* data, const void* p, int32_t count, size_t recordSize) {
    // Refused before the cast to size_t below, which would turn -1 into a huge size.
    if (count < 0) {
        return false;
    }
    // An empty array passes without a look at p, which may then be null or misaligned.
    if (count == 0) {
        return true;
    }
    return SglInNodeTable(data, p, size_t(count) * recordSize);
}

const void* SglTypeData(const LwkSpangle* spangle, size_t size) {
    const LwkSpangleNodeData* node = spangle->GetNode();
    const void* block = node != nullptr ? node->typeData.get() : nullptr;
    // A missing node or block arrives here as null, which SglInNodeTable refuses.
    return SglInNodeTable(spangle->GetData(), block, size) ? block : nullptr;
}

LwVariant* SglMakeParams(int32_t count) {
    void* block = LwkAllocObject(sizeof(LwVariant) * size_t(count), 0, __FILE__, __LINE__);
    if (block == nullptr) {
        return nullptr;
    }
    auto* params = static_cast<LwVariant*>(block);
    // The heap hands out raw memory, so each value is constructed in place; SglFreeParams destroys
    // them the same way.
    for (int32_t i = 0; i < count; ++i) {
        new (&params[i]) LwVariant();
    }
    return params;
}

void SglFreeParams(LwVariant* params, int32_t count) {
    if (params == nullptr) {
        return;
    }
    // The block does not store its length, so count must be the one given to SglMakeParams.
    for (int32_t i = 0; i < count; ++i) {
        params[i].~LwVariant();
    }
    LwkFreeObject(params, __FILE__, __LINE__);
}

float* SglMakeWorldMatrix() {
    auto* m = static_cast<float*>(LwkAllocData(16 * sizeof(float), 0, __FILE__, __LINE__));
    if (m != nullptr) {
        LwkMatrixIdentity(m);
    }
    return m;
}

void SglFreeBlock(void* block) {
    if (block != nullptr) {
        LwkFreeData(block, __FILE__, __LINE__);
    }
}

int32_t SglScaledCount(int32_t count, float step, float* accumulator) {
    if (step >= 1.0f) {
        return LwkFloatToInt(float(count) * step);
    }
    // The accumulator is tested before the step is added. With a count of 10 and steps of 0.5, two
    // calls return 0 while it grows to 1.0, and the third returns 10 and empties it.
    if (*accumulator >= 1.0f) {
        int32_t n = LwkFloatToInt(float(count) * *accumulator);
        *accumulator = 0.0f;
        return n;
    }
    *accumulator += step;
    return 0;
}

int32_t SglTurn(int32_t angle, int32_t spin, float step) {
    // Added as unsigned because overflow of a signed sum is undefined, while a particle may spin
    // for any length of time.
    return int32_t(uint32_t(angle) + uint32_t(LwkFloatToInt(float(spin) * step)));
}

bool SglFirstKill(int32_t rule, const SglParticleItem& p, bool twoD) {
    const float v = p.killValue;
    const int32_t alpha = int32_t(p.colour >> 24);
    const auto speed = [&p]() {
        return std::sqrt(p.velocity[0] * p.velocity[0] + p.velocity[1] * p.velocity[1] +
                         p.velocity[2] * p.velocity[2]);
    };
    // Rule 8 becomes 10 and rule 9 becomes 11; a 2D rule of 10 or more lands past the last case
    // and never kills.
    if (twoD && rule >= 8) {
        rule += 2; // the 2D types have no z rules
    }
    switch (rule) {
    case 1:
        return p.age >= v;
    case 2:
        // Alpha is the top byte, 0 to 255, and the limit loses its fraction first: a limit of
        // 127.9 is met by an alpha of 127.
        return float(alpha) >= std::trunc(v);
    case 3:
        return float(alpha) <= std::trunc(v);
    case 4:
        return p.position[0] >= v;
    case 5:
        return p.position[0] <= v;
    case 6:
        return p.position[1] >= v;
    case 7:
        return p.position[1] <= v;
    case 8:
        return p.position[2] >= v;
    case 9:
        return p.position[2] <= v;
    case 10:
        return speed() > v;
    case 11:
        return speed() < v;
    default:
        return false;
    }
}

// ---- SglParticlePool ----------------------------------------------------------------------------

SglParticlePool::~SglParticlePool() {
    Release();
}

void SglParticlePool::Release() {
    if (m_pItems == nullptr) {
        return;
    }
    // The child offsets hang off the items, so they go first, and to the object heap they came
    // from.
    for (int32_t i = 0; i < m_capacity; ++i) {
        if (m_pItems[i].childOffsets != nullptr) {
            LwkFreeObject(m_pItems[i].childOffsets, __FILE__, __LINE__);
        }
    }
    LwkFreeData(m_pItems, __FILE__, __LINE__);
    m_pItems = nullptr;
    m_pLive = m_pFree = nullptr;
    m_capacity = m_liveCount = 0;
}

bool SglParticlePool::Make(int32_t capacity, int32_t children) {
    // An earlier pool is given up first, so item pointers taken before this call are no longer
    // valid.
    Release();
    // A capacity of 0 succeeds without a block, and Take then returns null; a negative one fails.
    if (capacity < 1) {
        return capacity == 0;
    }
    m_pItems = static_cast<SglParticleItem*>(
        LwkAllocData(sizeof(SglParticleItem) * size_t(capacity), 0, __FILE__, __LINE__));
    if (m_pItems == nullptr) {
        return false;
    }
    m_capacity = capacity;
    // Clearing all items before the first child block is taken leaves null in those not reached,
    // so Release can run after a failure halfway.
    for (int32_t i = 0; i < capacity; ++i) {
        m_pItems[i] = SglParticleItem{};
    }
    if (children > 0) {
        for (int32_t i = 0; i < capacity; ++i) {
            m_pItems[i].childOffsets = static_cast<float*>(
                LwkAllocObject(sizeof(float) * 3 * size_t(children), 0, __FILE__, __LINE__));
            if (m_pItems[i].childOffsets == nullptr) {
                Release();
                return false;
            }
        }
    }
    for (int32_t i = 0; i < capacity; ++i) {
        m_pItems[i].next = i + 1 < capacity ? &m_pItems[i + 1] : nullptr;
    }
    m_pFree = &m_pItems[0];
    return true;
}

SglParticleItem* SglParticlePool::Take() {
    SglParticleItem* p = m_pFree;
    if (p == nullptr) {
        return nullptr;
    }
    // Only the links change here. The other fields still hold the previous life, including the
    // dead flag, so the caller has to set them before the next RemoveDead.
    m_pFree = p->next;
    p->prev = nullptr;
    p->next = m_pLive;
    if (m_pLive != nullptr) {
        m_pLive->prev = p;
    }
    m_pLive = p;
    ++m_liveCount;
    return p;
}

void SglParticlePool::RemoveDead() {
    SglParticleItem* p = m_pLive;
    while (p != nullptr) {
        // Read before the item is relinked, since its next pointer then leads into the free list.
        SglParticleItem* next = p->next;
        if (p->flags & SGL_PARTICLE_DEAD) {
            if (p->prev != nullptr) {
                p->prev->next = next;
            } else {
                m_pLive = next;
            }
            if (next != nullptr) {
                next->prev = p->prev;
            }
            p->prev = nullptr;
            p->next = m_pFree;
            m_pFree = p;
            --m_liveCount;
        }
        p = next;
    }
}

void SglApplyAssists(LwkSpangle* spangle, SglParticleItem* particle, float* scale, float* window) {
    LwkMomentumSlot* lists[3] = {spangle->GetFirstList(), spangle->GetStateList(), spangle->GetLastList()};
    int32_t counts[3] = {spangle->GetFirstCount(), spangle->GetStateListCount(), spangle->GetLastCount()};
    for (int l = 0; l < 3; ++l) {
        for (int32_t i = 0; i < counts[l]; ++i) {
            LwkMomentum* m = lists[l][i].object;
            // The type id sorts out other behaviours before the costlier cast. Each assist gets
            // the same scale and window pointers, so a later one sees what an earlier one wrote.
            if (m != nullptr && m->GetTypeId() == MOM_PARTICLE_ASSIST_TYPE_ID) {
                if (auto* assist = dynamic_cast<MomParticleAssist*>(m)) {
                    assist->Assist(particle, scale, window);
                }
            }
        }
    }
}
