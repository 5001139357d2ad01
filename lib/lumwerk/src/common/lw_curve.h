// Key-frame curves and the splines of the trail node types.
//
// LwCurve: a growable array of scalar keys with an embedded controller bound to it; the array
// doubles and halves so that key edits rarely reallocate.
// LwkInterpolationKBSpline: a tension, continuity and bias spline through 3-component keys with
// per-key ease.
// LwkInterpolationBezierAD3: a quadratic Bezier stepped by forward differences.
// Main thread only.
#pragma once

#include "common/lwk_base.h"
#include "common/lwk_controller.h"

#include <cstdint>

struct LwCurveKey {
    float value;
    float time;
    float inSlope;
    float inWeight;
    float outSlope;
    float outWeight;
    uint32_t reserved;
};
static_assert(sizeof(LwCurveKey) == 28, "a curve key is seven words");

class LwCurve : public LwkBase {
public:
    // keyCount zeroed keys in an array of twice that; without an array (keyCount < 1 or a
    // failed allocation) every key access fails.
    explicit LwCurve(int keyCount);
    ~LwCurve() override;

    // Rebinds the controller to the array; called after every change of the array.
    void BindKeys();
    // n zeroed keys at min(at, count); 0 when at < 0, n < 1 or the array cannot grow, else 1.
    int InsertKeys(int at, int n);
    // Removes min(n, count - at) keys from at and answers how many; 0 when at < 0, at >= count,
    // n <= 0 or the smaller array cannot be allocated (nothing changes then).
    int RemoveKeys(int at, int n);

    uint32_t SetInterpolation(uint32_t k) { return m_controller.SetInterpolation(k); }
    uint32_t SetExtrapolation(uint32_t m) { return m_controller.SetExtrapolation(m); }

    // Tangents from handle vectors; (slope 0, weight 1) without the neighbour they need. 0 on an
    // invalid index.
    int SetInTangentFromVector(int i, float dx, float dy);
    int SetOutTangentFromVector(int i, float dx, float dy);
    int SetInTangentAuto(int i, int kind);
    int SetOutTangentAuto(int i, int kind);

    int GetKeyTime(int i, float* t) const;
    int GetKeyValue(int i, float* v) const;
    int GetKeyCount() const { return m_count; }
    int GetCapacity() const { return m_capacity; }
    // Null on an invalid index.
    const LwCurveKey* GetKey(int i) const { return i >= 0 && i < m_count ? &m_keys[i] : nullptr; }

    // Mode 0 clamps both into [low, high]; mode 1 raises b to high, then a to low; nothing when
    // the range mode is above 1 or for other modes.
    void ClampPair(float* a, float* b, int mode) const;
    void SetRange(float low, float high, uint32_t mode) {
        m_rangeLow = low, m_rangeHigh = high, m_rangeMode = mode;
    }
    // (slope, 1) of the line through key i's neighbours; (0, 1) with fewer than two keys. i must
    // be a valid index.
    void LinearSlope(int i, float* out) const;

    LwkController& GetController() { return m_controller; }
    int32_t GetTarget() const { return m_target; }
    void SetTarget(int32_t target) { m_target = target; }

private:
    LwkController m_controller;
    LwCurveKey* m_keys = nullptr;
    int32_t m_count = 0;
    int32_t m_capacity = 0;
    int32_t m_target = 0;
    uint32_t m_reserved[5] = {};
    uint32_t m_unused = 0;
    float m_rangeHigh = 0.0f;
    float m_rangeLow = 0.0f;
    uint32_t m_rangeMode = 0;
};

struct LwkSplineKey {
    float time;
    uint32_t reserved0;
    float value[3];
    uint32_t reserved1;
    float in[3];
    uint32_t reserved2;
    float out[3];
    uint32_t reserved3[4];
    float tension;
    float continuity;
    float bias;
    float easeFrom;
    float easeTo;
};
static_assert(sizeof(LwkSplineKey) == 88, "a spline key is 22 words");

// Flag bits of the spline on top of LwkBase's.
constexpr uint16_t LWK_SPLINE_ALLOC_FAILED = LWK_BASE_FAILED;
constexpr uint16_t LWK_SPLINE_READY = 4;

class LwkInterpolationKBSpline : public LwkBase {
public:
    // keyCount keys when above 2; allocation failure sets LWK_SPLINE_ALLOC_FAILED.
    explicit LwkInterpolationKBSpline(int keyCount = 0);
    ~LwkInterpolationKBSpline() override;

    // Nothing when n < 2. An array of exactly n keys is kept; otherwise it is replaced (zeroed).
    // Either way the tangents must be prepared again.
    void Allocate(int n);
    // With a source, copies n keys into a fresh array; without, reuses the array (n must not
    // exceed it). 0 when n < 2 without an array, when n exceeds the kept array or on failure.
    int SetKeys(const LwkSplineKey* source, int n);
    int SetKey(int i, float time, float x, float y, float z, float tension, float continuity, float bias,
               float easeFrom, float easeTo);
    static LwkSplineKey* InitKey(LwkSplineKey* key, float time, float x, float y, float z, float tension,
                                 float continuity, float bias, float easeFrom, float easeTo);
    // Computes the tangents; nothing with fewer than 2 keys.
    void Prepare();
    // Only after keys were set and Prepare ran.
    void Evaluate(float* x, float* y, float* z, float t) const;
    void Evaluate(float* out, float t) const { Evaluate(&out[0], &out[1], &out[2], t); }
    static float Ease(float u, float easeFrom, float easeTo);

    bool IsReady() const { return (GetFlags() & LWK_SPLINE_READY) != 0; }
    int GetKeyCount() const { return m_count; }
    const LwkSplineKey* GetKey(int i) const { return i >= 0 && i < m_count ? &m_keys[i] : nullptr; }
    void SetClosed(bool closed) { m_closed = closed ? 1 : 0; }

private:
    void ComputeTangents();
    void FreeKeys();

    LwkSplineKey* m_keys = nullptr;
    int32_t m_count = 0;
    int32_t m_last = 0;
    int32_t m_closed = 0;
    uint32_t m_reserved[2] = {};
};

class LwkInterpolationBezierAD3 : public LwkBase {
public:
    LwkInterpolationBezierAD3() = default;
    LwkInterpolationBezierAD3(const float* control, float start, float step) { Setup(control, start, step); }
    // B(t) = (1-t)^2 c0 + 2t(1-t) c1 + t^2 c2 from t = start in steps of step.
    void Setup(const float* control, float start, float step);
    // The next value: B(start + step), B(start + 2 step), ...
    float Step();
    float GetValue() const { return m_value; }

private:
    float m_value = 0.0f;
    float m_first = 0.0f;
    float m_second = 0.0f;
};
