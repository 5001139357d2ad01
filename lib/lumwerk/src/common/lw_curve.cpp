/*
 * Keeps scalar curve keys and 3-component spline keys in zeroed heap arrays and derives tangents,
 * slopes and positions from them. A curve shares its array with the embedded controller, so a
 * reallocation or count change ends in BindKeys, which hands over the current addresses. A spline
 * is filled first, then Prepare derives the tangents, then Evaluate finds the segment for a time,
 * eases the fraction and blends the two keys around it. The Bezier stepper stands alone and needs
 * only two additions per value.
 */
#include "common/lw_curve.h"

#include "common/lwk_heap.h"

#include <climits>
#include <cmath>
#include <cstring>

namespace {

const char kSource[] = "lw_curve";

// The block is cleared here because new keys must read as zero; null is passed on for the caller
// to handle.
template <typename T>
T* AllocZeroed(int n) {
    void* p = LwkAllocData(sizeof(T) * size_t(n), 16, kSource, __LINE__);
    if (p != nullptr) {
        std::memset(p, 0, sizeof(T) * size_t(n));
    }
    return static_cast<T*>(p);
}

// Weight of a handle over a segment; a segment of no length gives the handle no weight.
float HandleWeight(float dx, float dt) {
    return dt != 0.0f ? std::fabs(dx) / dt : 0.0f;
}

// The share a key's time takes of its neighbours' span; half when they coincide.
float Share(float num, float den) {
    return den != 0.0f ? num / den : 0.5f;
}

} // namespace

LwCurve::LwCurve(int keyCount) {
    // The upper limit keeps keyCount * 2 within int.
    if (keyCount > 0 && keyCount <= INT32_MAX / 2) {
        m_keys = AllocZeroed<LwCurveKey>(keyCount * 2);
        if (m_keys != nullptr) {
            m_count = keyCount;
            m_capacity = keyCount * 2;
            BindKeys();
            m_target = 0;
        }
    }
}

LwCurve::~LwCurve() {
    if (m_keys != nullptr) {
        LwkFreeData(m_keys, kSource, __LINE__);
    }
}

void LwCurve::BindKeys() {
    if (m_keys == nullptr || m_count == 0) {
        m_controller.SetKeyCount(0);
        for (uint32_t c = 0; c < 4; ++c) {
            m_controller.BindChannel(c, nullptr, 0, 0);
        }
    } else {
        const int32_t stride = int32_t(sizeof(LwCurveKey));
        m_controller.SetKeyCount(m_count);
        // Each channel is a start address with the key size as stride. The two-component channels
        // also take in the weight that directly follows its slope in LwCurveKey, so the order of
        // those fields must stay.
        m_controller.BindChannel(0, &m_keys[0].time, 1, stride);
        m_controller.BindChannel(1, &m_keys[0].value, 1, stride);
        m_controller.BindChannel(2, &m_keys[0].inSlope, 2, stride);
        m_controller.BindChannel(3, &m_keys[0].outSlope, 2, stride);
    }
    m_controller.UpdateComplete();
}

int LwCurve::InsertKeys(int at, int n) {
    // Keeps needed at or below INT32_MAX / 4, so the doubling below cannot overflow.
    if (at < 0 || n < 1 || n > INT32_MAX / 4 - m_count) {
        return 0;
    }
    if (at > m_count) {
        at = m_count;
    }
    const int needed = m_count + n;
    // With 3 keys in an array of 6, adding 4 needs 7 and doubles the capacity to 12. A curve
    // without an array starts at twice the need.
    int capacity = m_capacity != 0 ? m_capacity : 2 * needed;
    while (capacity < needed) {
        capacity *= 2;
    }
    if (capacity != m_capacity) {
        LwCurveKey* keys = AllocZeroed<LwCurveKey>(capacity);
        if (keys == nullptr) {
            return 0;
        }
        if (m_keys != nullptr) {
            std::memcpy(keys, m_keys, sizeof(LwCurveKey) * size_t(at));
            std::memcpy(keys + at + n, m_keys + at, sizeof(LwCurveKey) * size_t(m_count - at));
            LwkFreeData(m_keys, kSource, __LINE__);
        }
        m_keys = keys;
    } else {
        // The old and new places of the tail overlap when it is longer than n, hence memmove.
        std::memmove(m_keys + at + n, m_keys + at, sizeof(LwCurveKey) * size_t(m_count - at));
    }
    // After a move within the array the gap still holds old keys.
    std::memset(m_keys + at, 0, sizeof(LwCurveKey) * size_t(n));
    m_count += n;
    m_capacity = capacity;
    BindKeys();
    return 1;
}

int LwCurve::RemoveKeys(int at, int n) {
    if (at < 0 || at >= m_count || n <= 0) {
        return 0;
    }
    if (n > m_count - at) {
        n = m_count - at;
    }
    const int left = m_count - n;
    // Halves until half the array is no more than the keys left, which still leaves room for them:
    // capacity 8 with 3 left goes 4, 2 and ends at 4; capacity 6 with 2 left goes 3, 1 and ends at
    // 2. With no key left it reaches 0 and the array is freed.
    int half = m_capacity / 2;
    while (left < half) {
        half /= 2;
    }
    const int capacity = 2 * half;
    if (capacity == m_capacity) {
        std::memmove(m_keys + at, m_keys + at + n, sizeof(LwCurveKey) * size_t(m_count - at - n));
    } else if (capacity == 0) {
        LwkFreeData(m_keys, kSource, __LINE__);
        m_keys = nullptr;
    } else {
        // Allocated before anything is altered, so a failure leaves keys, count and controller as
        // they were.
        LwCurveKey* keys = AllocZeroed<LwCurveKey>(capacity);
        if (keys == nullptr) {
            return 0;
        }
        std::memcpy(keys, m_keys, sizeof(LwCurveKey) * size_t(at));
        std::memcpy(keys + at, m_keys + at + n, sizeof(LwCurveKey) * size_t(m_count - at - n));
        LwkFreeData(m_keys, kSource, __LINE__);
        m_keys = keys;
    }
    // Must precede BindKeys, which reads the count; at 0 it unbinds the channels, so the
    // controller keeps no address of the freed array.
    m_count = left;
    m_capacity = capacity;
    BindKeys();
    return n;
}

int LwCurve::SetInTangentFromVector(int i, float dx, float dy) {
    if (i < 0 || i >= m_count) {
        return 0;
    }
    float slope = 0.0f, weight = 1.0f;
    if (i >= 1) {
        // The floor keeps the division defined for a vertical or backward handle.
        if (dx < 1e-7f) {
            dx = 1e-7f;
        }
        // With keys at times 2 and 5, a handle (1, 2) gives slope 2 and weight 1 / 3.
        slope = dy / dx;
        weight = HandleWeight(dx, m_keys[i].time - m_keys[i - 1].time);
    }
    m_keys[i].inSlope = slope;
    m_keys[i].inWeight = weight;
    return 1;
}

int LwCurve::SetOutTangentFromVector(int i, float dx, float dy) {
    if (i < 0 || i >= m_count) {
        return 0;
    }
    float slope = 0.0f, weight = 1.0f;
    if (i + 1 < m_count) {
        if (dx < 0.001f) {
            dx = 1e-7f;
        }
        // With keys at times 0 and 4, a handle (2, 1) gives slope 0.5 and weight 2 / 4 = 0.5.
        slope = dy / dx;
        weight = HandleWeight(dx, m_keys[i + 1].time - m_keys[i].time);
    }
    m_keys[i].outSlope = slope;
    m_keys[i].outWeight = weight;
    return 1;
}

int LwCurve::SetInTangentAuto(int i, int kind) {
    float tangent[2];
    // Asks for the incoming side only. The writes below have no index test of their own and rely
    // on a 0 from the controller for an index without a key.
    if (m_controller.AutoTangent(i, kind, tangent, nullptr) == 0) {
        return 0;
    }
    m_keys[i].inSlope = tangent[0];
    m_keys[i].inWeight = tangent[1];
    return 1;
}

int LwCurve::SetOutTangentAuto(int i, int kind) {
    float tangent[2];
    if (m_controller.AutoTangent(i, kind, nullptr, tangent) == 0) {
        return 0;
    }
    m_keys[i].outSlope = tangent[0];
    m_keys[i].outWeight = tangent[1];
    return 1;
}

int LwCurve::GetKeyTime(int i, float* t) const {
    return m_controller.GetKeyTime(i, t);
}

int LwCurve::GetKeyValue(int i, float* v) const {
    if (i < 0 || i >= m_count || v == nullptr) {
        return 0;
    }
    *v = m_keys[i].value;
    return 1;
}

void LwCurve::ClampPair(float* a, float* b, int mode) const {
    if (m_rangeMode > 1) {
        return;
    }
    if (mode == 0) {
        for (float* p : {a, b}) {
            if (*p > m_rangeHigh) {
                *p = m_rangeHigh;
            } else if (*p < m_rangeLow) {
                *p = m_rangeLow;
            }
        }
    } else if (mode == 1) {
        // A range of 0 to 10 turns (-3, 4) into (0, 10) and leaves (2, 12) alone.
        if (*b < m_rangeHigh) {
            *b = m_rangeHigh;
        }
        if (*a < m_rangeLow) {
            *a = m_rangeLow;
        }
    }
}

void LwCurve::LinearSlope(int i, float* out) const {
    out[0] = 0.0f;
    out[1] = 1.0f;
    if (m_count < 2) {
        return;
    }
    // An inner key takes the line between its neighbours; an end key stands in for the one it
    // lacks. Keys (time, value) of (0, 0), (1, 5), (4, 8) give key 1 slope 8 / 4 = 2 and key 0
    // slope 5.
    int a = i - 1, b = i + 1;
    if (i == 0) {
        a = 0, b = 1;
    } else if (i == m_count - 1) {
        b = i;
    }
    const float dt = m_keys[b].time - m_keys[a].time;
    out[0] = dt != 0.0f ? (m_keys[b].value - m_keys[a].value) / dt : 0.0f;
}

LwkInterpolationKBSpline::LwkInterpolationKBSpline(int keyCount) {
    // Smaller counts leave the spline without keys until Allocate or SetKeys supplies them.
    if (keyCount > 2) {
        m_keys = AllocZeroed<LwkSplineKey>(keyCount);
        if (m_keys == nullptr) {
            AddFlags(LWK_SPLINE_ALLOC_FAILED);
        } else {
            m_count = keyCount;
            m_last = keyCount - 1;
        }
    }
}

LwkInterpolationKBSpline::~LwkInterpolationKBSpline() {
    FreeKeys();
}

void LwkInterpolationKBSpline::FreeKeys() {
    if (m_keys != nullptr) {
        LwkFreeData(m_keys, kSource, __LINE__);
    }
    m_keys = nullptr;
    m_count = 0;
    m_last = 0;
}

void LwkInterpolationKBSpline::Allocate(int n) {
    if (n < 2) {
        return;
    }
    ClearFlags(LWK_SPLINE_READY);
    if (m_keys != nullptr && m_count == n) {
        return;
    }
    // The old array goes first, so a failed allocation leaves an empty spline.
    FreeKeys();
    m_keys = AllocZeroed<LwkSplineKey>(n);
    if (m_keys == nullptr) {
        AddFlags(LWK_SPLINE_ALLOC_FAILED);
        return;
    }
    m_count = n;
    m_last = n - 1;
}

int LwkInterpolationKBSpline::SetKeys(const LwkSplineKey* source, int n) {
    // A single key is accepted only when an array already exists; Evaluate then answers that key
    // at every time.
    if (n < 2 && m_keys == nullptr) {
        return 0;
    }
    if (source != nullptr) {
        if (n < 1) {
            return 0;
        }
        // Freed before the copy, so source must not point into this spline's own array.
        FreeKeys();
        m_keys = AllocZeroed<LwkSplineKey>(n);
        if (m_keys == nullptr) {
            AddFlags(LWK_SPLINE_ALLOC_FAILED);
            return 0;
        }
        std::memcpy(m_keys, source, sizeof(LwkSplineKey) * size_t(n));
    } else if (n < 1 || n > m_count) {
        return 0;
    }
    ClearFlags(LWK_SPLINE_READY);
    // Without a source this can lower the count while the array stays; the lower count is then the
    // limit for the next such call.
    m_count = n;
    m_last = n - 1;
    return 1;
}

LwkSplineKey* LwkInterpolationKBSpline::InitKey(LwkSplineKey* key, float time, float x, float y, float z,
                                                float tension, float continuity, float bias, float easeFrom,
                                                float easeTo) {
    key->time = time;
    key->reserved0 = 0;
    key->value[0] = x, key->value[1] = y, key->value[2] = z;
    // Tangents are derived values, so Prepare must run after the last key is set.
    for (int c = 0; c < 3; ++c) {
        key->in[c] = key->out[c] = 0.0f;
    }
    key->tension = tension;
    key->continuity = continuity;
    key->bias = bias;
    key->easeFrom = easeFrom;
    key->easeTo = easeTo;
    return key;
}

int LwkInterpolationKBSpline::SetKey(int i, float time, float x, float y, float z, float tension, float continuity,
                                     float bias, float easeFrom, float easeTo) {
    if (m_keys == nullptr || i < 0 || i >= m_count) {
        return 0;
    }
    InitKey(&m_keys[i], time, x, y, z, tension, continuity, bias, easeFrom, easeTo);
    return 1;
}

void LwkInterpolationKBSpline::Prepare() {
    if (m_keys != nullptr && m_count >= 2) {
        ComputeTangents();
        AddFlags(LWK_SPLINE_READY);
    }
}

void LwkInterpolationKBSpline::ComputeTangents() {
    LwkSplineKey* k = m_keys;
    // Two keys have one chord, which serves as the tangent at both ends; the formulas below need a
    // third key.
    if (m_count == 2) {
        for (int c = 0; c < 3; ++c) {
            const float d = k[1].value[c] - k[0].value[c];
            k[0].out[c] = d * (1.0f - k[0].tension);
            k[1].in[c] = d * (1.0f - k[1].tension);
        }
        return;
    }
    // Tangents of key i between p and n, their times given (a closed spline wraps them).
    auto inner = [k](int i, int p, int n, float tp, float ti, float tn) {
        const LwkSplineKey& key = k[i];
        const float T = 1.0f - key.tension, C = key.continuity, B = key.bias;
        // Scaling each side by its part of the span keeps the speed through the key equal on both
        // sides at continuity 0, even with uneven times: 0, 1, 4 give 0.75 out and 0.25 in.
        const float outShare = Share(tn - ti, tn - tp), inShare = Share(ti - tp, tn - tp);
        for (int c = 0; c < 3; ++c) {
            const float g = key.value[c] - k[p].value[c];
            const float h = k[n].value[c] - key.value[c];
            // g is the chord arriving at the key, h the one leaving. With tension, continuity and
            // bias 0 both sums are g + h; a positive bias favours g, and continuity weights the
            // two sides oppositely, which bends the path at the key.
            k[i].out[c] = ((1 - B) * (1 - C) * T * h + (1 + B) * (1 + C) * T * g) * outShare;
            k[i].in[c] = ((1 - B) * (1 + C) * T * h + (1 + B) * (1 - C) * T * g) * inShare;
        }
    };
    for (int i = 1; i < m_last; ++i) {
        inner(i, i - 1, i + 1, k[i - 1].time, k[i].time, k[i + 1].time);
    }
    const float lastTime = k[m_last].time;
    // The last key counts as key 0 met again, so both lie between key m_last - 1 and key 1. Times
    // 0, 1, 2, 3 give tp 2, ti 3, tn 4 for both. Adding the last time is a full period only when
    // key 0 lies at time 0.
    if (m_closed != 0) {
        const int p = m_last - 1;
        float tp = k[p].time, ti = k[0].time, tn = k[1].time;
        if (ti < tp) {
            ti += lastTime, tn += lastTime;
        }
        inner(0, p, 1, tp, ti, tn);
        tp = k[p].time, ti = lastTime, tn = k[1].time;
        if (ti > tn) {
            tn += lastTime;
        }
        inner(m_last, p, 1, tp, ti, tn);
        return;
    }
    const int n = m_last;
    // Corrects the end tangents for uneven spacing: even times give 0.25 - 1 / 4 = 0, while times
    // 0, 1, 4 give q0 = 0.25 - 1 / 8 = 0.125.
    const float q0 = 0.25f - Share(k[1].time - k[0].time, 2.0f * (k[2].time - k[0].time));
    const float qn = 0.25f - Share(k[n].time - k[n - 1].time, 2.0f * (k[n].time - k[n - 2].time));
    for (int c = 0; c < 3; ++c) {
        float D = k[2].value[c] - k[0].value[c];
        // The ends need one tangent each, as Evaluate never leaves the keys. Evenly timed values
        // 0, 1, 2 give D = 2 and a tangent of 1 at tension 0.
        k[0].out[c] = (1.0f - k[0].tension) *
                      (1.5f * (k[1].value[c] - k[0].value[c] - 0.5f * D) + q0 * D + 0.5f * D);
        D = k[n].value[c] - k[n - 2].value[c];
        k[n].in[c] = (1.0f - k[n].tension) *
                     (1.5f * (k[n].value[c] - k[n - 1].value[c] - 0.5f * D) + qn * D + 0.5f * D);
    }
}

void LwkInterpolationKBSpline::Evaluate(float* x, float* y, float* z, float t) const {
    if (m_keys == nullptr || m_count == 0) {
        *x = *y = *z = 0.0f;
        return;
    }
    const LwkSplineKey* k = m_keys;
    const float* p = nullptr;
    // Times outside the keys hold the nearer end key; a single key has no segment to read.
    if (m_count == 1 || t < k[0].time) {
        p = k[0].value;
    } else if (t > k[m_last].time) {
        p = k[m_last].value;
    }
    if (p != nullptr) {
        *x = p[0], *y = p[1], *z = p[2];
        return;
    }
    int i = 0;
    // Stops at m_last - 1 so that key i + 1 exists. A time equal to an inner key's falls in the
    // segment ending there.
    while (i < m_last - 1 && t > k[i + 1].time) {
        ++i;
    }
    const float dt = k[i + 1].time - k[i].time;
    // Keys that share a time would divide by zero; u = 1 answers the later one.
    float u = dt > 0.0f ? (t - k[i].time) / dt : 1.0f;
    u = Ease(u, k[i].easeFrom, k[i + 1].easeTo);
    const float u2 = u * u, u3 = u2 * u;
    // Hermite weights of the two values and the two tangents; at u = 0.5 they are 0.5, 0.5, 0.125
    // and -0.125.
    const float h0 = 2 * u3 - 3 * u2 + 1, h1 = 3 * u2 - 2 * u3, h2 = u3 - 2 * u2 + u, h3 = u3 - u2;
    float r[3];
    for (int c = 0; c < 3; ++c) {
        r[c] = h0 * k[i].value[c] + h1 * k[i + 1].value[c] + h2 * k[i].out[c] + h3 * k[i + 1].in[c];
    }
    *x = r[0], *y = r[1], *z = r[2];
}

// Speed rises over the first a of the segment, holds, then falls over the last b. The factor e
// makes the pieces meet and end at 1: with a = b = 0.25 it is 2 / 3, and at u = 0.25 the first and
// middle pieces both give 1 / 6.
float LwkInterpolationKBSpline::Ease(float u, float a, float b) {
    const float sum = a + b;
    if (sum == 0.0f) {
        return u;
    }
    // Scaled down so that the two ramps cannot overlap: 0.9 and 0.6 become 0.6 and 0.4.
    if (sum > 1.0f) {
        a /= sum;
        b /= sum;
    }
    if (u >= 1.0f) {
        return 1.0f;
    }
    const float e = 1.0f / (2.0f - a - b);
    if (a > 0.0f && u < a) {
        return e / a * u * u;
    }
    if (b <= 0.0f || u < 1.0f - b) {
        return e * (2.0f * u - a);
    }
    return 1.0f - e / b * (1.0f - u) * (1.0f - u);
}

// Takes the value at a and its first and second differences for step b; the second is constant for
// a quadratic. Controls 0, 0, 1 with start 0 and step 0.5 give 0, 0.25 and 0.5, so Step answers
// 0.25, then 1.
void LwkInterpolationBezierAD3::Setup(const float* c, float a, float b) {
    m_value = (1 - a) * (1 - a) * c[0] + 2 * a * (1 - a) * c[1] + a * a * c[2];
    m_first = (2 * a * b + b * b - 2 * b) * c[0] + (2 * b - 4 * a * b - 2 * b * b) * c[1] + (2 * a * b + b * b) * c[2];
    m_second = 2 * b * b * c[0] - 4 * b * b * c[1] + 2 * b * b * c[2];
}

float LwkInterpolationBezierAD3::Step() {
    // The value takes the current difference before that difference advances; the other order
    // would skip ahead.
    m_value += m_first;
    m_first += m_second;
    return m_value;
}
