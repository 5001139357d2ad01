/*
 * Evaluates a keyed curve at a time and edits its keys. The key data stay in arrays bound as
 * channels: 0 holds times, 1 values, 2 incoming and 3 outgoing tangents. Evaluate wraps the time
 * into the key range, finds the two keys around it and blends their values. SetKeyCount comes
 * before BindChannel, since a new count drops the bindings, and Prepare switches the search to one
 * that starts from the last position. Weighted segments also need the two global scratch
 * polynomials, which all controllers share, so evaluations must not run at the same time.
 */
#include "common/lwk_controller.h"

#include "common/lwk_heap.h"
#include "kernel/lwk_scratch_polynomials.h"

#include <cmath>

namespace {

// Shorter spans give a slope of 0 instead of a division by almost nothing.
constexpr float kMinTangentSpan = 1e-6f;

} // namespace

LwkController::LwkController()
    : m_keyCount(0), m_searchPosition(SEARCH_NOT_PREPARED), m_firstTime(0.0f), m_lastTime(0.0f),
      m_interpolation(WEIGHTED), m_extrapolation(HOLD), m_complete(0) {
    for (LwkControllerChannel& channel : m_channels) {
        channel = {nullptr, 1, 1};
    }
    ResetSearch();
}

int LwkController::SetKeyCount(int n) {
    // Setting the count it already has answers 0 and keeps the channels bound; a different count
    // unbinds all four.
    if (n < 0 || n == m_keyCount) {
        return 0;
    }
    for (LwkControllerChannel& channel : m_channels) {
        channel = {nullptr, 1, 1};
    }
    m_keyCount = n;
    return 1;
}

int LwkController::BindChannel(uint32_t c, void* data, uint8_t components, int32_t stride) {
    if (c > 3) {
        return 0;
    }
    m_channels[c] = {static_cast<uint8_t*>(data), components, stride};
    return 1;
}

void LwkController::UpdateComplete() {
    bool bound = true;
    for (const LwkControllerChannel& channel : m_channels) {
        bound = bound && channel.data != nullptr;
    }
    // Evaluate does not look at this flag; it asks only for times and values, so a curve without
    // tangent channels still evaluates while this is 0.
    m_complete = (m_keyCount > 0 && bound) ? 1 : 0;
}

uint32_t LwkController::SetInterpolation(uint32_t k) {
    // An unknown kind is stored as LINEAR but the argument is returned as given: 7 stores LINEAR
    // and answers 7.
    m_interpolation = uint8_t(k < 4 ? k : uint32_t(LINEAR));
    return k;
}

uint32_t LwkController::SetExtrapolation(uint32_t m) {
    // Unknown modes become HOLD, and again the return value is the argument, not what was stored.
    m_extrapolation = uint8_t(m < 3 ? m : uint32_t(HOLD));
    return m;
}

// ---- time wrapping and the segment search ---------------------------------------------------

float LwkController::WrapTime(float t) const {
    if (m_extrapolation == HOLD) {
        return t;
    }
    float first = Time(0);
    float last = Time(m_keyCount - 1);
    float span = last - first;
    // Keys that span no time have nothing to repeat: their times are held.
    if (!(span > 0.0f)) {
        return t;
    }
    bool before;
    float d;
    if (t < first) {
        d = first - t;
        before = true;
    } else if (t > last) {
        d = t - last;
        before = false;
    } else {
        return t;
    }
    // The count of whole spans stays a double, so a far-away time cannot overflow it.
    double n = std::floor(double(d) / double(span));
    // The rest beyond the whole spans. For keys from 0 to 10, time 23 is 13 past the end, which is
    // one span and a rest of 3.
    float r = d - float(n) * span;
    // In MIRROR mode the parity picks the direction. With keys from 0 to 10, time 13 has n = 0 and
    // runs back from the end to 7, while 23 has n = 1 and runs forward to 3. When repeating, 13
    // becomes 3 and -3 becomes 7.
    bool even = std::fmod(n, 2.0) == 0.0;
    if (m_extrapolation == MIRROR && even) {
        return before ? first + r : last - r;
    }
    return before ? last - r : first + r;
}

void LwkController::HalvingSearch(float t, int* i0, int* i1) const {
    int last = m_keyCount - 1;
    // An index of -1 on one side means that t is at or beyond that end; Evaluate then uses the key
    // on the other side.
    if (t <= Time(0)) {
        *i0 = -1;
        *i1 = 0;
        return;
    }
    if (t >= Time(last)) {
        *i0 = last;
        *i1 = -1;
        return;
    }
    // Sorted keys need about log2 (count) rounds. Times that do not compare in order (keys out
    // of order, a time that is not a number) can make the halving cycle or run off the last
    // key, so it gets a budget and a bound and then falls back to a scan.
    int lo = 0;
    int hi = last;
    // With times 0, 1, 2, 3, 4 and t = 3.5 the search starts at key 2, finds key 3 still too
    // early, moves to mid = (2 + 4) / 2 = 3 and returns keys 3 and 4.
    int mid = m_keyCount / 2;
    for (int round = 0; round <= m_keyCount + 1 && mid >= 0 && mid < last; ++round) {
        if (Time(mid) > t) {
            hi = mid + 1;
            mid = (mid + lo) / 2;
        } else if (Time(mid + 1) >= t) {
            *i0 = mid;
            *i1 = mid + 1;
            return;
        } else {
            lo = mid;
            mid = (mid + hi) / 2;
        }
    }
    // The first key at or after t and the key before it bracket t.
    for (int j = 1; j <= last; ++j) {
        if (Time(j) >= t) {
            *i0 = j - 1;
            *i1 = j;
            return;
        }
    }
    *i0 = last;
    *i1 = -1;
}

// Starts from the key found last time, so times that move in small steps cost few comparisons. The
// end checks use the times stored by Prepare, so Prepare has to run again after the first or last
// key time changes.
void LwkController::CachedSearch(float t, int* i0, int* i1) {
    int last = m_keyCount - 1;
    *i0 = -1;
    *i1 = -1;
    if (t <= m_firstTime) {
        *i1 = 0;
        m_searchPosition = 0;
        return;
    }
    if (t >= m_lastTime) {
        *i0 = last;
        m_searchPosition = last;
        return;
    }
    // A negative position yields no bracket, which Evaluate answers with 0.
    if (m_searchPosition < 0) {
        return;
    }
    // Prepare can leave the position one past the last key; without this limit Time(p) would read
    // beyond the keys.
    int p = m_searchPosition > last ? last : m_searchPosition;
    int n = p;
    if (t >= Time(p)) {
        // With times 0, 1, 2, 3, position 1 and t = 2.5 this stops at key 2. A time equal to an
        // inner key's time starts the segment at that key.
        while (n < last && Time(n + 1) <= t) {
            ++n;
        }
    } else {
        for (int j = p - 1; j >= 0; --j) {
            if (t >= Time(j)) {
                n = j;
                break;
            }
        }
    }
    m_searchPosition = n;
    if (n >= last) {
        *i0 = last;
    } else {
        *i0 = n;
        *i1 = n + 1;
    }
}

// Writes the wrapped time back through t, because the weighted solution in Evaluate needs the time
// inside the key range. The fraction stays 0 unless there is a key on both sides.
void LwkController::Locate(float* t, float* fraction, int* i0, int* i1) {
    *fraction = 0.0f;
    if (m_keyCount <= 0) {
        *i0 = *i1 = -1;
        return;
    }
    // Equal indices tell Evaluate that there is a single key to copy.
    if (m_keyCount == 1) {
        *i0 = *i1 = 0;
        return;
    }
    *t = WrapTime(*t);
    if (m_searchPosition == SEARCH_NOT_PREPARED) {
        HalvingSearch(*t, i0, i1);
    } else {
        CachedSearch(*t, i0, i1);
    }
    if (*i0 >= 0 && *i1 >= 0) {
        // Keys at 2 and 6 with t = 3 give a fraction of 0.25.
        float span = Time(*i1) - Time(*i0);
        // Two keys at one time are a step: the segment contributes its first key's value.
        *fraction = span != 0.0f ? (*t - Time(*i0)) / span : 0.0f;
    }
}

void LwkController::Prepare(float t) {
    if (m_keyCount <= 0 || !HasChannel(0)) {
        m_searchPosition = -1;
        return;
    }
    // The time is wrapped just as Locate will wrap it, so the stored position fits the next
    // search.
    float wrapped = m_keyCount >= 2 ? WrapTime(t) : t;
    // The position is the first key after the time, or the key count if there is none. With keys
    // 0, 10, 20 and time 12 it is 2, and CachedSearch steps back once to keys 1 and 2.
    int position = m_keyCount;
    for (int i = 0; i < m_keyCount; ++i) {
        if (Time(i) > wrapped) {
            position = i;
            break;
        }
    }
    m_searchPosition = position;
    m_firstTime = Time(0);
    m_lastTime = Time(m_keyCount - 1);
}

// ---- evaluation -----------------------------------------------------------------------------

void LwkController::Tangent(uint32_t channel, int key, float* slope, float* weight) const {
    if (HasChannel(channel)) {
        const float* tangent = Element(channel, key);
        *slope = tangent[0];
        *weight = m_channels[channel].components >= 2 ? tangent[1] : 1.0f;
        return;
    }
    // These values remain if AutoTangent refuses.
    float automatic[2] = {0.0f, 1.0f};
    AutoTangent(key, 0, automatic, nullptr);
    *slope = automatic[0];
    *weight = automatic[1];
}

int LwkController::Evaluate(float t, float* out, float /*unused*/) {
    // On a 0 answer out is left unchanged.
    if (out == nullptr || m_keyCount <= 0 || !HasChannel(0) || !HasChannel(1)) {
        return 0;
    }
    float s = 0.0f;
    int i0 = -1, i1 = -1;
    Locate(&t, &s, &i0, &i1);
    if (i0 < 0 && i1 < 0) {
        return 0;
    }
    // Covers the single key and times at or after the last key.
    if (i0 == i1 || i1 < 0) {
        *out = Value(i0);
        return 1;
    }
    if (i0 < 0) {
        *out = Value(i1);
        return 1;
    }

    float y0 = Value(i0);
    float y1 = Value(i1);
    float t0 = Time(i0);
    float dt = Time(i1) - t0;
    // Two keys at the same time form a step, and there is no time curve to solve between them.
    if (dt == 0.0f) {
        *out = y0;
        return 1;
    }
    switch (m_interpolation) {
    case LINEAR:
        *out = (1.0f - s) * y0 + s * y1;
        break;
    case SMOOTH: {
        // The two factors add up to 1 and have zero slope at both keys, so the curve stays between
        // y0 and y1. At s = 0.25 they are 0.84375 and 0.15625.
        float s2 = s * s;
        float s3 = s2 * s;
        *out = (2.0f * s3 - 3.0f * s2 + 1.0f) * y0 + (3.0f * s2 - 2.0f * s3) * y1;
        break;
    }
    // Time and value are both cubics of one curve parameter. The parameter at which the time cubic
    // reaches t is found first, and the value cubic is then evaluated there.
    case WEIGHTED: {
        LwkPolynomial& value = LwkValueScratchPolynomial;
        LwkPolynomial& time = LwkTimeScratchPolynomial;
        // Without the scratch polynomials (before the environment exists) no segment is solved.
        if (value.GetDegree() != 3 || time.GetDegree() != 3) {
            *out = y0;
            break;
        }
        float s0, w0, s1, w1;
        // A segment leaves its first key by the outgoing tangent and reaches its second by the
        // incoming one.
        Tangent(3, i0, &s0, &w0);
        Tangent(2, i1, &s1, &w1);
        // The weight scales the tangent in value and in time alike, so it changes the pull of the
        // key but not the slope. With both weights 1 the time cubic loses its square and cubic
        // terms, and the parameter equals the plain fraction.
        float m0 = s0 * w0 * dt;
        float m1 = s1 * w1 * dt;
        float a0 = w0 * dt;
        float a1 = w1 * dt;
        float dv = y1 - y0;
        *value.Coefficient(0) = y0;
        *value.Coefficient(1) = m0;
        *value.Coefficient(2) = 3.0f * dv - 2.0f * m0 - m1;
        *value.Coefficient(3) = m0 + m1 - 2.0f * dv;
        *time.Coefficient(0) = t0 - t;
        *time.Coefficient(1) = a0;
        *time.Coefficient(2) = 3.0f * dt - 2.0f * a0 - a1;
        *time.Coefficient(3) = a0 + a1 - 2.0f * dt;
        float roots[3];
        // The time cubic has t subtracted from its constant term, so its root is the wanted
        // parameter. Anything but exactly one root in the range falls back to the first key's
        // value.
        if (time.FindRoots(0.0f, 1.0f, roots) == 1) {
            *out = value.Evaluate(roots[0]);
        } else {
            *out = y0;
        }
        break;
    }
    default: // STEP
        *out = y0;
        break;
    }
    return 1;
}

// ---- key access -----------------------------------------------------------------------------

int LwkController::GetKeyTime(int i, float* t) const {
    if (!IsValidKey(i) || !HasChannel(0) || t == nullptr) {
        return 0;
    }
    *t = Time(i);
    return 1;
}

int LwkController::SetKeyTime(int i, float t, int force) {
    if (!IsValidKey(i) || !HasChannel(0)) {
        return 0;
    }
    // Unless forced, the key must stay between its neighbours, equal times included: with keys 0,
    // 5, 10 the middle one may move to 10 but not to 11.
    if (!force) {
        if (i > 0 && Time(i - 1) > t) {
            return 0;
        }
        if (i + 1 < m_keyCount && Time(i + 1) < t) {
            return 0;
        }
    }
    *Element(0, i) = t;
    return 1;
}

// The pointer leads into the bound array, so writing through it changes the curve.
float* LwkController::GetValue(int i) {
    return (IsValidKey(i) && HasChannel(1)) ? Element(1, i) : nullptr;
}

int LwkController::CopyIn(uint32_t channel, int i, const float* source) {
    if (!IsValidKey(i) || !HasChannel(channel) || source == nullptr) {
        return 0;
    }
    float* element = Element(channel, i);
    // source has to hold as many floats as the channel has components.
    for (int c = 0; c < m_channels[channel].components; ++c) {
        element[c] = source[c];
    }
    return 1;
}

int LwkController::SetValue(int i, const float* source) {
    return CopyIn(1, i, source);
}

float* LwkController::GetInTangent(int i) {
    // The first key has no segment before it, hence null for key 0. SetInTangent does not have
    // this limit.
    return (i >= 1 && i < m_keyCount && HasChannel(2)) ? Element(2, i) : nullptr;
}

int LwkController::SetInTangent(int i, const float* source) {
    return CopyIn(2, i, source);
}

float* LwkController::GetOutTangent(int i) {
    // The last key has no segment after it.
    return (i >= 0 && i < m_keyCount - 1 && HasChannel(3)) ? Element(3, i) : nullptr;
}

int LwkController::SetOutTangent(int i, const float* source) {
    return CopyIn(3, i, source);
}

int LwkController::AutoTangent(int i, int kind, float* in_tangent, float* out_tangent) const {
    if (!IsValidKey(i) || !HasChannel(0) || !HasChannel(1)) {
        return 0;
    }
    // At an end key the key itself stands in for the missing neighbour. For times 0, 2, 4 and
    // values 1, 3, 9 the middle slope is (9 - 1) / 4 = 2 and the first is (3 - 1) / 2 = 1. A lone
    // key spans 0 and gets slope 0.
    int previous = i > 0 ? i - 1 : i;
    int next = i + 1 < m_keyCount ? i + 1 : i;
    float span = Time(next) - Time(previous);
    float slope = 0.0f;
    if (span >= kMinTangentSpan && kind != 3) {
        slope = (Value(next) - Value(previous)) / span;
    }
    float weight;
    switch (kind) {
    case 1:
        weight = 0.5f;
        break;
    case 2:
        weight = 2.0f;
        break;
    case 3:
        weight = 0.0f;
        break;
    default:
        weight = 1.0f;
        break;
    }
    // Either target may be null; one that is given must have room for two floats.
    for (float* tangent : {in_tangent, out_tangent}) {
        if (tangent != nullptr) {
            tangent[0] = slope;
            tangent[1] = weight;
        }
    }
    return 1;
}

// ---- editing --------------------------------------------------------------------------------

int LwkController::ShiftTimesFrom(int i, float delta, float tolerance) {
    if (!HasChannel(0) || !IsValidKey(i)) {
        return 0;
    }
    // Checked before any time changes: with keys 0, 5, 9 and tolerance 0.1, moving from key 1 by
    // -4.95 would land 0.05 after key 0 and is refused. Moving later only widens the gap, so it
    // needs no check.
    if (delta < 0.0f && i > 0 && std::fabs(Time(i) + delta - Time(i - 1)) < tolerance) {
        return 0;
    }
    for (int k = i; k < m_keyCount; ++k) {
        *Element(0, k) += delta;
    }
    return 1;
}

int LwkController::ShiftTimesUpTo(int i, float delta, float tolerance) {
    if (!HasChannel(0) || !IsValidKey(i)) {
        return 0;
    }
    // The same check towards the following key, as only a later time can close that gap.
    if (delta > 0.0f && i + 1 < m_keyCount && std::fabs(Time(i) + delta - Time(i + 1)) < tolerance) {
        return 0;
    }
    for (int k = 0; k <= i; ++k) {
        *Element(0, k) += delta;
    }
    return 1;
}

int LwkController::ScaleTimes(float factor, float tolerance) {
    if (!HasChannel(0) || m_keyCount < 1 || LwkWorkHeap == nullptr) {
        return 0;
    }
    // Products are collected here first, so a refused scale leaves all key times as they were.
    float* scaled = static_cast<float*>(LwkWorkHeap->Alloc(size_t(m_keyCount) * sizeof(float)));
    if (scaled == nullptr) {
        return 0;
    }
    int result = 1;
    for (int k = 0; k < m_keyCount; ++k) {
        ElementProduct(&scaled[k], Element(0, k), factor);
        // Times 0, 1, 3 scaled by 0.01 put the first two 0.01 apart, which fails a tolerance of
        // 0.02. The loop is left by break so that the buffer is still freed.
        if (k > 0 && std::fabs(scaled[k] - scaled[k - 1]) < tolerance) {
            result = 0;
            break;
        }
    }
    if (result) {
        for (int k = 0; k < m_keyCount; ++k) {
            *Element(0, k) = scaled[k];
        }
    }
    LwkWorkHeap->Free(scaled);
    return result;
}

int LwkController::SubtractFromValues(const float* p) {
    if (p == nullptr) {
        return 0;
    }
    if (m_keyCount > 0 && !HasChannel(1)) {
        return 0;
    }
    for (int k = 0; k < m_keyCount; ++k) {
        // Only the first float of each value is changed. p must not point into the value channel:
        // once its own key had been reduced to 0, the later keys would have 0 subtracted.
        ElementDifference(Element(1, k), Element(1, k), p);
    }
    return 1;
}

int LwkController::FindNearestKey(float t, float tolerance) const {
    if (!HasChannel(0)) {
        return -1;
    }
    int nearest = -1;
    for (int k = 0; k < m_keyCount; ++k) {
        float time = Time(k);
        float distance = std::fabs(time - t);
        // The tolerance shrinks to the best distance so far, and the strict comparison gives a tie
        // to the earlier key. For times 0, 4, 10 with t = 6 and tolerance 5, key 1 wins at
        // distance 2.
        if (distance < tolerance) {
            tolerance = distance;
            nearest = k;
        }
        // Times ascend, so keys after this one are no nearer.
        if (time > t) {
            break;
        }
    }
    return nearest;
}

int LwkController::ElementDifference(float* out, const float* a, const float* b) {
    if (out == nullptr || a == nullptr || b == nullptr) {
        return 0;
    }
    *out = *a - *b;
    return 1;
}

int LwkController::ElementProduct(float* out, const float* source, float factor) {
    if (out == nullptr || source == nullptr) {
        return 0;
    }
    *out = *source * factor;
    return 1;
}

// ---- scratch polynomials --------------------------------------------------------------------

void LwkControllerInitScratch() {
    // Evaluate solves weighted segments only while both polynomials have degree 3, so this has to
    // run before the first of them.
    LwkValueScratchPolynomial = LwkPolynomial(3);
    LwkTimeScratchPolynomial = LwkPolynomial(3);
}

void LwkControllerFreeScratch() {
    // Evaluate works directly in these two, so they are cleared after the last evaluation.
    LwkValueScratchPolynomial.Clear();
    LwkTimeScratchPolynomial.Clear();
}
