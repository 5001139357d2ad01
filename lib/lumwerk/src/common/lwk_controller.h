// The framework's key-frame evaluator.
//
// A controller owns no key data. It is bound to four strided channels in someone else's array:
// 0 key times, 1 key values, 2 incoming tangents, 3 outgoing tangents (a tangent is a slope and
// then a weight; with one component the weight reads as 1.0). Keys are expected in ascending
// time order; the controller never sorts them, but evaluation stays bounded and answers a value
// for keys out of order, and two keys at the same time make a step.
//
// Interpolation: 0 step, 1 linear, 2 smooth, 3 weighted tangents (the default). Extrapolation
// outside the keys: 0 hold (the default), 1 repeat, 2 mirror.
//
// Until Prepare the segment of a time is found by halving; afterwards by a scan from the segment
// found last, so that a steadily advancing time costs one or two comparisons.
//
// Not thread safe: weighted-tangent evaluations share the kernel's two scratch polynomials.
#pragma once

#include "common/lwk_base.h"

#include <cstdint>

struct LwkControllerChannel {
    uint8_t* data;      // element of key 0; null when unbound
    uint8_t components; // floats per element
    int32_t stride;     // bytes from one key's element to the next
};

class LwkController : public LwkBase {
public:
    enum : uint8_t { STEP = 0, LINEAR = 1, SMOOTH = 2, WEIGHTED = 3 };
    enum : uint8_t { HOLD = 0, REPEAT = 1, MIRROR = 2 };
    static constexpr int32_t SEARCH_NOT_PREPARED = -10;

    LwkController();

    // Back to the halving search.
    void ResetSearch() { m_searchPosition = SEARCH_NOT_PREPARED; }
    // 0 when n < 0 or n is the current count; otherwise unbinds every channel, sets the count and
    // answers 1.
    int SetKeyCount(int n);
    int GetKeyCount() const { return m_keyCount; }
    // 0 when c > 3.
    int BindChannel(uint32_t c, void* data, uint8_t components, int32_t stride);
    // Complete: at least one key and all four channels bound.
    void UpdateComplete();
    int IsComplete() const { return m_complete; }

    // Stores k when k < 4, else 1; answers k.
    uint32_t SetInterpolation(uint32_t k);
    uint32_t GetInterpolation() const { return m_interpolation; }
    // Stores m when m < 3, else 0; answers m.
    uint32_t SetExtrapolation(uint32_t m);
    uint32_t GetExtrapolation() const { return m_extrapolation; }

    // Primes the scan for evaluation from time t.
    void Prepare(float t);
    // 1 and *out = the curve at t; 0 with *out untouched when out is null, there are no keys,
    // the time or value channel is unbound, or no segment can be found. The third argument is
    // not used.
    int Evaluate(float t, float* out, float unused = 1.0f);

    // Key access; 0 or null on an invalid index or an unbound channel.
    int GetKeyTime(int i, float* t) const;
    // Without force, refuses (0) a time that would pass a neighbour's time.
    int SetKeyTime(int i, float t, int force);
    float* GetValue(int i);
    int SetValue(int i, const float* source);
    float* GetInTangent(int i); // 1 ... count - 1
    int SetInTangent(int i, const float* source);
    float* GetOutTangent(int i); // 0 ... count - 2
    int SetOutTangent(int i, const float* source);
    // Tangent kinds: 0 weight 1, 1 weight 0.5, 2 weight 2, 3 slope and weight 0. The slope is
    // that of the line through the neighbours (key i itself standing in for a missing one).
    // Writes (slope, weight) to each output that is not null; 0 when key i or its values are
    // missing.
    int AutoTangent(int i, int kind, float* in_tangent, float* out_tangent) const;
    int IsValidKey(int i) const { return i >= 0 && i < m_keyCount; }
    int HasChannel(uint32_t n) const { return n <= 3 && m_channels[n].data != nullptr; }
    int ChannelComponents(uint32_t n) const { return HasChannel(n) ? m_channels[n].components : 0; }
    // Element i of a channel, unchecked: for callers that validated the index.
    float* Element(uint32_t channel, int i) const {
        return reinterpret_cast<float*>(m_channels[channel].data + intptr_t(i) * m_channels[channel].stride);
    }

    // Editing. A shift is refused (0) when it brings key i within the tolerance of the neighbour
    // it moves towards; scaling is refused when two neighbouring keys would end closer than the
    // tolerance. Nothing changes when refused.
    int ShiftTimesFrom(int i, float delta, float tolerance); // keys i ... count - 1
    int ShiftTimesUpTo(int i, float delta, float tolerance); // keys 0 ... i
    int ScaleTimes(float factor, float tolerance);
    // Subtracts *p from every key's value (one-component values).
    int SubtractFromValues(const float* p);
    // The key closest to t among those closer than the tolerance, or -1.
    int FindNearestKey(float t, float tolerance) const;
    int HasKeyNear(float t, float tolerance) const { return FindNearestKey(t, tolerance) != -1; }
    static int ElementDifference(float* out, const float* a, const float* b);
    static int ElementProduct(float* out, const float* source, float factor);

    // The time that extrapolation maps t to (t itself for hold or inside the keys).
    float WrapTime(float t) const;
    // The segment (i0, i1) of t and the fraction along it, t wrapped in place. i0 = i1 for one
    // key; i0 = -1 before the first key, i1 = -1 after the last; both -1 when nothing is found.
    void Locate(float* t, float* fraction, int* i0, int* i1);
    int32_t GetSearchPosition() const { return m_searchPosition; }

private:
    float Time(int i) const { return *Element(0, i); }
    float Value(int i) const { return *Element(1, i); }
    void HalvingSearch(float t, int* i0, int* i1) const;
    void CachedSearch(float t, int* i0, int* i1);
    void Tangent(uint32_t channel, int key, float* slope, float* weight) const;
    int CopyIn(uint32_t channel, int i, const float* source);

    LwkControllerChannel m_channels[4];
    int32_t m_keyCount;
    int32_t m_searchPosition; // SEARCH_NOT_PREPARED, -1 prepared without keys, else a key index
    float m_firstTime;        // captured by Prepare
    float m_lastTime;
    uint8_t m_interpolation;
    uint8_t m_extrapolation;
    uint8_t m_complete;
};

// Gives the kernel's value and time scratch polynomials degree 3 (all coefficients 0);
// LwkControllerFreeScratch empties them. The environment calls them as it is built and torn down.
void LwkControllerInitScratch();
void LwkControllerFreeScratch();
