// Pieces the particle and sprite node types share: vector and matrix helpers, the checks of
// loaded blocks against the node table, the parameter-value pair of the emitters, the emitter's
// world matrix, the first-generation particle pool and its emission clock, kill rules and the
// hand-over to the particle assist behaviours. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

class LwkSglDataControl;
class LwkSpangle;
class LwVariant;

// Below this a float counts as zero.
constexpr float kSglTiny = 1e-7f;

// Normalises v (3 floats) unless its squared length is exactly 0 or 1.
void SglUnit3(float* v);
void SglUnit2(float* v);
// Row vector times matrix, with (SglTransformPoint) or without (SglRotateVector) translation.
void SglTransformPoint(const float* m, const float* in, float* out);
void SglRotateVector(const float* m, const float* in, float* out);
// Lengths of the matrix's first and second rows (its x and y scale).
void SglWorldScale(const float* m, float* sx, float* sy);
// The sprite angle that follows a motion V at P (both world space) on the screen: 0 when either
// end does not project; y of the screen grows downward.
int32_t SglScreenMotionAngle(const float* p, const float* v);
// The angle of the 2D types for a screen motion (vx, vy).
int32_t Sgl2DMotionAngle(float vx, float vy);

// True when p is 4-byte aligned and [p, p + size) lies in the node table of `data` (without a
// node table only the alignment is checked).
bool SglInNodeTable(const LwkSglDataControl* data, const void* p, size_t size);
// An array of `count` records: a negative count fails, 0 passes, otherwise the range is checked.
bool SglArrayInNodeTable(const LwkSglDataControl* data, const void* p, int32_t count, size_t recordSize);
// The spangle's parameter block when it lies whole in the node table, else null.
const void* SglTypeData(const LwkSpangle* spangle, size_t size);

// `count` values on the object heap (null when it refuses); freed with SglFreeParams.
LwVariant* SglMakeParams(int32_t count);
void SglFreeParams(LwVariant* params, int32_t count);
// An identity matrix from the data heap; null when it refuses.
float* SglMakeWorldMatrix();
void SglFreeBlock(void* block);

// Particle count of a burst at step s: the count times s at a step of 1 or more; below it the
// accumulator gathers steps and releases count x accumulator once it reaches 1.
int32_t SglScaledCount(int32_t count, float step, float* accumulator);

// One first-generation particle.
struct SglParticleItem {
    float position[3];
    float velocity[3];
    float acceleration[3];
    float* childOffsets; // childCount x 3 floats; null without children
    SglParticleItem* prev;
    SglParticleItem* next;
    float killValue;
    float age;
    float patternTimer;
    int32_t patternIndex;
    float width;
    float height;
    int32_t angle;
    int32_t spin;
    uint32_t colour;
    uint32_t flags;
};

enum : uint32_t {
    SGL_PARTICLE_DEAD = 0x1,
    SGL_PARTICLE_STOPPED = 0x8,
};

// The angle after one step of spin, wrapping round.
int32_t SglTurn(int32_t angle, int32_t spin, float step);

// Whether a particle meets its kill rule; the 2D types number the two speed rules 8 and 9, the
// 3D types 10 and 11.
bool SglFirstKill(int32_t rule, const SglParticleItem& p, bool twoD);

// The pool of a first-generation emitter: the items in one block from the data heap, the live
// list (newest first) and the free list.
class SglParticlePool {
public:
    SglParticlePool() = default;
    ~SglParticlePool();
    SglParticlePool(const SglParticlePool&) = delete;
    SglParticlePool& operator=(const SglParticlePool&) = delete;

    // `capacity` items, each with `children` child offsets from the object heap; false when
    // memory runs out (everything taken is given back).
    bool Make(int32_t capacity, int32_t children);
    // The head of the free list moved to the head of the live list, or null when none is free.
    SglParticleItem* Take();
    // Moves every item marked dead to the head of the free list.
    void RemoveDead();

    SglParticleItem* Live() const { return m_pLive; }
    int32_t LiveCount() const { return m_liveCount; }
    int32_t Capacity() const { return m_capacity; }
    SglParticleItem* Items() const { return m_pItems; }

private:
    void Release();

    SglParticleItem* m_pItems = nullptr;
    SglParticleItem* m_pLive = nullptr;
    SglParticleItem* m_pFree = nullptr;
    int32_t m_capacity = 0;
    int32_t m_liveCount = 0;
};

// Every particle assist behaviour of the spangle (type id 800), in list order.
void SglApplyAssists(LwkSpangle* spangle, SglParticleItem* particle, float* scale, float* window);

// The emission clock of the first-generation types.
struct SglEmitClock {
    float sinceLast = 0.0f;
    float interval = 0.0f;
    float accumulator = 0.0f;
    float age = 0.0f;
    int32_t emitted = 0;
};
