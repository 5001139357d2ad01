// Frame check, key search and the key evaluators of motions.
#include "kx/kx_motion.h"

#include "kx/kx_math.h"

#include <cmath>
#include <cstring>

namespace {

// Receiver of user channel values and events. While it is null, user channels are not evaluated.
kxMotionCallback g_motion_callback = nullptr;
// Window length in frames for event keys. In kxFireEventKeys its sign picks the direction:
// positive looks back from the frame, negative looks ahead.
float g_event_window = 1.0f;

// ---- conversions that stay defined for any float ---------------------------------------------

// Truncation toward zero, saturating at the 32-bit range; NaN gives 0.
int32_t TruncInt32(float v) {
    // NaN is the one value that differs from itself. It must be caught here because both range
    // tests below are false for it and the cast would be undefined.
    if (!(v == v)) {
        return 0;
    }
    // The limit is 2^31, which a float holds exactly, while INT32_MAX would be rounded up to it.
    // Anything below it can be cast.
    if (v >= 2147483648.0f) {
        return INT32_MAX;
    }
    if (v <= -2147483648.0f) {
        return INT32_MIN;
    }
    return int32_t(v);
}

uint32_t TruncUInt32(float v) {
    // Values between -1 and 0 pass this test, since they truncate to 0 and the cast is defined for
    // them. From -1 downwards the result is 0.
    if (!(v > -1.0f)) { // NaN too
        return 0;
    }
    if (v >= 4294967296.0f) {
        return UINT32_MAX;
    }
    return uint32_t(v);
}

// Keeps the low 16 bits and reads them as signed, so 40000 becomes -25536. The conversion wraps
// where TruncInt32 saturates.
int16_t Wrap16(int32_t v) {
    return int16_t(uint16_t(uint32_t(v)));
}

// The frame as 16-bit key frames see it: truncated toward zero and taken as a signed 16-bit
// number. Frames beyond the 32-bit range (and NaN) give 0.
int16_t Frame16(float frame) {
    // The test is phrased so that NaN fails it. Inside the range the number wraps: frame 32768.0
    // is seen as -32768 and so sorts before the keys with higher frames.
    if (!(frame > -2147483648.0f && frame < 2147483648.0f)) {
        return 0;
    }
    return Wrap16(int32_t(frame));
}

// ---- key search ------------------------------------------------------------------------------

// The last key whose frame is <= the frame, or 0 when the frame lies before every key. count > 0.
template <typename Key> uint32_t SearchFloat(const Key* keys, uint32_t count, float frame) {
    uint32_t lo = 0;
    uint32_t hi = count;
    // Throughout the loop the key at hi, if there is one, lies after the frame, and the key at lo
    // is at or before it unless lo is still 0. With frames 0, 10, 20, 30 and frame 25, lo moves to
    // 2, hi to 3, and 2 is returned. Of several keys with the same frame the last is found. A NaN
    // frame fails each comparison and gives 0.
    while (lo != hi && hi - lo != 1) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (frame >= keys[mid].frame) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return lo;
}

// Same search as SearchFloat on signed 16-bit frames. Callers pass the frame through Frame16
// first, so that the comparison is made between whole numbers.
template <typename Key> uint32_t Search16(const Key* keys, uint32_t count, int16_t frame) {
    uint32_t lo = 0;
    uint32_t hi = count;
    while (lo != hi && hi - lo != 1) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (frame >= keys[mid].frame) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return lo;
}

// Where a frame falls: on one key (index `held`: the last key, or the later of two keys with the
// same frame) or inside the segment lo .. lo + 1.
struct Place {
    bool held;
    uint32_t index; // the held key, or lo
};

// count must be above 0, or count - 1 wraps. A frame before the first key is not held: it yields
// segment 0, and the linear, Hermite and quaternion formulas then run with a parameter outside 0
// to 1. A frame at or past the last key is held there.
template <typename Key> Place LocateFloat(const Key* keys, uint32_t count, float frame) {
    const uint32_t lo = SearchFloat(keys, count, frame);
    if (lo >= count - 1) {
        return {true, lo};
    }
    // With ascending keys this happens when the frame lies before two first keys that share a
    // frame, because otherwise the search has already passed the earlier twin. Holding the later
    // key keeps the callers from dividing by a zero segment length.
    if (keys[lo].frame == keys[lo + 1].frame) {
        return {true, lo + 1};
    }
    return {false, lo};
}

// The segment is chosen by the truncated, wrapped frame, but the callers interpolate with the
// original float frame, so motion between whole frames stays smooth.
template <typename Key> Place Locate16(const Key* keys, uint32_t count, float frame) {
    const uint32_t lo = Search16(keys, count, Frame16(frame));
    if (lo >= count - 1) {
        return {true, lo};
    }
    if (keys[lo].frame == keys[lo + 1].frame) {
        return {true, lo + 1};
    }
    return {false, lo};
}

// ---- interpolation formulas -------------------------------------------------------------------

// (1 - t) y1 + t y0 with t the weight of key lo.
float LinearWeight(float frame, float f0, float f1) {
    // Frame 12 between keys at 10 and 20 gives (12 - 20) / (10 - 20) = 0.8, the share of the
    // earlier key. The two frames must differ, which the Locate functions ensure.
    return (frame - f1) / (f0 - f1);
}
// With t = 0.8, y0 = 0 and y1 = 100 the result is 0.2 * 100 = 20. A t above 1, from a frame before
// the first key, extends the line backwards.
float Linear(float t, float y0, float y1) {
    return (1.0f - t) * y1 + t * y0;
}

// 16.16 fixed-point blend; the difference wraps at 16 bits.
int16_t Linear16(float frame, float f0, float f1, int16_t y0, int16_t y1) {
    // Weight of the earlier key scaled by 65536: halfway through a segment it is 32768.
    const int32_t w = TruncInt32((frame - f1) * 65536.0f / (f0 - f1));
    // The wrapped difference makes the blend take the shorter way around the 16-bit circle. From
    // 30000 to -30000 the difference 60000 becomes -5536, so the halfway value is -30000 - 2768 =
    // -32768 and not 0.
    const int32_t d = Wrap16(int32_t(y0) - int32_t(y1));
    // The weight may use the full 32 bits when the frame is far outside the segment, so the
    // product needs 64 bits.
    const int64_t product = int64_t(w) * d;
    return Wrap16(int32_t(y1) + int32_t(product >> 16));
}

// Cubic in s, the position within the segment. The slopes are per frame and are scaled by the
// segment length d. At s = 0 it gives y0, and at s = 1 the slope terms cancel and y0 + D = y1
// remains. d must not be zero.
float Hermite(float frame, float f0, float f1, float y0, float y1, float m0, float m1) {
    const float d = f1 - f0;
    const float s = (frame - f0) / d;
    const float D = y1 - y0;
    return ((((m1 + m0) * d - 2.0f * D) * s + (3.0f * D - (2.0f * m0 + m1) * d)) * s + m0 * d) * s + y0;
}

// The curve is solved in two stages: kxSolveBezierTime turns the frame into the curve parameter t,
// then the value cubic is evaluated at t. out_value and in_value are offsets from their own key's
// value, not absolute values. With both at zero, values 0 and 10 and t = 0.5, the result is 5.
template <typename Key> float Bezier(const Key& k0, const Key& k1, float frame) {
    const float t = kxSolveBezierTime(k0.frame, k0.out_frame, k1.frame, k1.in_frame, frame);
    const float y0 = float(k0.value);
    const float y1 = float(k1.value);
    const float b = k0.out_value;
    const float c = k1.in_value;
    const float e = (y1 - y0) + (c - b);
    return (((-2.0f * e - (c - b)) * t + 3.0f * (e - b)) * t + 3.0f * b) * t + y0;
}

// ---- quaternion keys ---------------------------------------------------------------------------

void KeyQuaternion(float* out, const kxKeyQuaternion& key, uint32_t) {
    // These keys already hold a quaternion, so the rotation order is not needed. The parameter
    // exists to give the three overloads one call form for EvalQuaternion.
    std::memcpy(out, key.value, 16);
}
void KeyQuaternion(float* out, const kxKeyVector16& key, uint32_t order) {
    kxEulerToQuaternion(out, key.value[0], key.value[1], key.value[2], order);
}
// Angles are converted at each evaluation, and interpolation then runs between the resulting
// quaternions, not between the angles.
void KeyQuaternion(float* out, const kxKeyVectorInt& key, uint32_t order) {
    kxEulerToQuaternion(out, key.value[0], key.value[1], key.value[2], order);
}

// Picks the search by key type: keys with 16-bit frames match the non-template overload below, and
// the other key types land here.
template <typename Key> Place LocateAny(const Key* keys, uint32_t count, float frame) {
    return LocateFloat(keys, count, frame);
}
Place LocateAny(const kxKeyVector16* keys, uint32_t count, float frame) {
    return Locate16(keys, count, frame);
}

// How EvalQuaternion joins two neighbouring keys. SQUAD also needs the key on either side of the
// segment and uses slerp where one is absent.
enum class QuatMode { BLEND, SLERP, SQUAD };

// Shared body of the nine quaternion evaluators. It finds the segment, converts its two keys to
// quaternions and joins them by mode. Without keys it returns 0 and leaves the output untouched.
template <typename Key>
int EvalQuaternion(QuatMode mode, const Key* keys, uint32_t count, float frame, float* out, uint32_t order) {
    if (count == 0) {
        return 0;
    }
    const Place place = LocateAny(keys, count, frame);
    if (place.held) {
        KeyQuaternion(out, keys[place.index], order);
        return 1;
    }
    const uint32_t lo = place.index;
    const float f0 = float(keys[lo].frame);
    const float f1 = float(keys[lo + 1].frame);
    // The share of the later key, the reverse of what LinearWeight gives: frame 12 between 10 and
    // 20 is 0.2 here.
    const float u = (frame - f0) / (f1 - f0);
    float q0[4];
    float q1[4];
    KeyQuaternion(q0, keys[lo], order);
    KeyQuaternion(q1, keys[lo + 1], order);
    if (mode == QuatMode::BLEND) {
        kxNlerpQuaternion(out, q0, q1, u);
    } else if (mode == QuatMode::SLERP || lo == 0 || lo >= count - 2) {
        // Squad ends up here in the first and last segments, which lack a key before or after
        // them. With four keys only the middle segment, lo = 1, is a true squad. count - 2 cannot
        // wrap, since a segment needs two keys.
        kxSlerpQuaternion(out, q0, q1, u);
    } else {
        float previous[4];
        float next[4];
        KeyQuaternion(previous, keys[lo - 1], order);
        KeyQuaternion(next, keys[lo + 2], order);
        float s0[4];
        float s1[4];
        // Each inner control quaternion is built from a segment end and its two neighbours: s0
        // around q0, s1 around q1.
        kxSquadControlQuaternion(s0, previous, q0, q1);
        kxSquadControlQuaternion(s1, q0, q1, next);
        kxSquadQuaternion(out, q0, s0, s1, q1, u);
    }
    return 1;
}

// Bit-for-bit step over keys of `stride` bytes whose first word is a float frame.
int StepWords(const void* keys, uint32_t count, float frame, void* out, size_t stride, size_t words) {
    // No keys leaves the output as the caller set it, and the result 0 is the sole sign of it.
    if (count == 0) {
        return 0;
    }
    const auto* bytes = static_cast<const unsigned char*>(keys);
    uint32_t lo = 0;
    uint32_t hi = count;
    while (lo != hi && hi - lo != 1) {
        const uint32_t mid = lo + (hi - lo) / 2;
        float key_frame;
        // The key type is unknown here, so the frame is copied out of the raw bytes instead of
        // being read through a cast pointer.
        std::memcpy(&key_frame, bytes + size_t(mid) * stride, 4);
        if (frame >= key_frame) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    // The value starts right after the 4-byte frame. Copying words serves integer and float values
    // alike, and out must have room for 4 * words bytes. A frame before the first key gets the
    // first key's value.
    std::memcpy(out, bytes + size_t(lo) * stride + 4, 4 * words);
    return 1;
}

} // namespace

// ---- frame check -----------------------------------------------------------------------------

int kxCheckMotionFrame(float* out_frame, uint32_t flags, float range_start, float range_end, float frame) {
    // The output frame is written on every path, including those that return 0. The result tells
    // the caller whether the frame counts as inside the play range.
    if (flags & KX_MOTION_UNCHECKED) {
        *out_frame = frame;
        return 1;
    }
    const float s = range_start;
    const float e = range_end;
    switch (flags & KX_MOTION_PLAY_MASK) {
    case KX_MOTION_ONCE:
        *out_frame = frame;
        // The end is exclusive: with range 0 to 30, frame 30 already returns 0.
        return (s <= frame && frame < e) ? 1 : 0;
    // Unlike the once mode, the end frame itself can come out here, and frames on either side of
    // the range are still accepted.
    case KX_MOTION_CLAMP:
        *out_frame = frame < s ? s : (frame >= e ? e : frame);
        return 1;
    case KX_MOTION_REPEAT: {
        if (s <= frame && frame < e) {
            *out_frame = frame;
            return 1;
        }
        const float length = e - s;
        // An empty range would be a division by zero below, so its start is used.
        if (length == 0.0f) {
            *out_frame = s;
            return 1;
        }
        // Number of whole lengths to take off. Range 10 to 30 with frame 55 gives floor(45 / 20) =
        // 2 and frame 15. Because floor rounds down, frame 5 gives -1 and becomes 25, so frames
        // before the start repeat as well.
        const float n = std::floor((frame - s) / length);
        *out_frame = frame - n * length;
        return 1;
    }
    case KX_MOTION_MIRROR: {
        const float length = e - s;
        if (length == 0.0f) {
            *out_frame = s;
            return 1;
        }
        const float n = std::floor((frame - s) / length);
        // Even passes run forwards and odd ones backwards. Range 10 to 30 with frame 35 is pass 1
        // and gives 2 * 20 + 10 - 25 = 25. For negative odd passes fmod gives -1, which is also
        // not zero, so frame 5 is reflected to 15.
        if (std::fmod(n, 2.0f) == 0.0f) {
            *out_frame = frame - n * length;
        } else {
            *out_frame = (n + 1.0f) * length + s - (frame - s);
        }
        return 1;
    }
    // A play mode that is none of the four hands the frame through but reports it as outside.
    default:
        *out_frame = frame;
        return 0;
    }
}

// Maps a motion frame to a channel frame in two stages: first the channel's active span, with both
// ends included, then the channel's own range and play mode through kxCheckMotionFrame. motion may
// be null, in which case the clamp rule does not apply.
int kxCheckChannelFrame(float* out_frame, const kxMotion* motion, const kxMotionChannel* channel,
                        float motion_frame, int clamp_rule) {
    if (!(channel->active_from <= motion_frame && motion_frame <= channel->active_to)) {
        *out_frame = motion_frame;
        return 0;
    }
    uint32_t flags = channel->key_flags;
    // A clamped motion rests on its end frame. A channel playing once treats its range end as
    // outside, so it would drop out exactly there if the two ends coincide. Switching to clamp for
    // that one frame keeps its last value. The exact comparison works when the clamp has produced
    // the very same end value.
    if (clamp_rule && motion != nullptr && (motion->flags & KX_MOTION_PLAY_MASK) == KX_MOTION_CLAMP &&
        motion_frame == channel->active_to) {
        flags = KX_MOTION_CLAMP;
    }
    return kxCheckMotionFrame(out_frame, flags, channel->range_start, channel->range_end, motion_frame);
}

// ---- linear ------------------------------------------------------------------------------------

int kxEvalLinearFloat(const kxKeyFloat* keys, uint32_t count, float frame, float* out) {
    // The evaluators in this group share one contract: 0 with the output untouched when there are
    // no keys, otherwise 1 with a value written.
    if (count == 0) {
        return 0;
    }
    const Place p = LocateFloat(keys, count, frame);
    if (p.held) {
        *out = keys[p.index].value;
        return 1;
    }
    // Frames before the first key extend the first segment: keys 0 at frame 0 and 100 at frame 10
    // give -50 at frame -5. After the last key the value is held.
    const kxKeyFloat& a = keys[p.index];
    const kxKeyFloat& b = keys[p.index + 1];
    *out = Linear(LinearWeight(frame, a.frame, b.frame), a.value, b.value);
    return 1;
}

// The blend runs in float and is truncated toward zero, so values beyond 2^24 may lose low digits
// between keys. A held key is returned exactly.
int kxEvalLinearInt(const kxKeyInt* keys, uint32_t count, float frame, int32_t* out) {
    if (count == 0) {
        return 0;
    }
    const Place p = LocateFloat(keys, count, frame);
    if (p.held) {
        *out = keys[p.index].value;
        return 1;
    }
    const kxKeyInt& a = keys[p.index];
    const kxKeyInt& b = keys[p.index + 1];
    *out = TruncInt32(Linear(LinearWeight(frame, a.frame, b.frame), float(a.value), float(b.value)));
    return 1;
}

// Same keys as kxEvalLinearInt, with the value bits read as unsigned: a stored -1 takes part as
// about 4294967295. The result saturates at 0 and UINT32_MAX where a blend extends past them.
int kxEvalLinearUnsigned(const kxKeyInt* keys, uint32_t count, float frame, uint32_t* out) {
    if (count == 0) {
        return 0;
    }
    const Place p = LocateFloat(keys, count, frame);
    if (p.held) {
        *out = uint32_t(keys[p.index].value);
        return 1;
    }
    const kxKeyInt& a = keys[p.index];
    const kxKeyInt& b = keys[p.index + 1];
    *out = TruncUInt32(
        Linear(LinearWeight(frame, a.frame, b.frame), float(uint32_t(a.value)), float(uint32_t(b.value))));
    return 1;
}

// Uses fixed-point blending, so values wrap at 16 bits and take the shorter way round, unlike the
// float and 32-bit versions.
int kxEvalLinear16(const kxKey16* keys, uint32_t count, float frame, int16_t* out) {
    if (count == 0) {
        return 0;
    }
    const Place p = Locate16(keys, count, frame);
    if (p.held) {
        *out = keys[p.index].value;
        return 1;
    }
    const kxKey16& a = keys[p.index];
    const kxKey16& b = keys[p.index + 1];
    *out = Linear16(frame, a.frame, b.frame, a.value, b.value);
    return 1;
}

int kxEvalLinearVector(const kxKeyVector* keys, uint32_t count, float frame, float* out) {
    if (count == 0) {
        return 0;
    }
    const Place p = LocateFloat(keys, count, frame);
    if (p.held) {
        std::memcpy(out, keys[p.index].value, 12);
        return 1;
    }
    const kxKeyVector& a = keys[p.index];
    const kxKeyVector& b = keys[p.index + 1];
    // One weight serves the three components, since they share the key frames.
    const float t = LinearWeight(frame, a.frame, b.frame);
    for (int i = 0; i < 3; ++i) {
        out[i] = Linear(t, a.value[i], b.value[i]);
    }
    return 1;
}

int kxEvalLinearVectorInt(const kxKeyVectorInt* keys, uint32_t count, float frame, int32_t* out) {
    if (count == 0) {
        return 0;
    }
    const Place p = LocateFloat(keys, count, frame);
    if (p.held) {
        std::memcpy(out, keys[p.index].value, 12);
        return 1;
    }
    const kxKeyVectorInt& a = keys[p.index];
    const kxKeyVectorInt& b = keys[p.index + 1];
    const float t = LinearWeight(frame, a.frame, b.frame);
    for (int i = 0; i < 3; ++i) {
        // Each component is truncated toward zero and saturated on its own.
        out[i] = TruncInt32(Linear(t, float(a.value[i]), float(b.value[i])));
    }
    return 1;
}

int kxEvalLinearVector16(const kxKeyVector16* keys, uint32_t count, float frame, int16_t* out) {
    if (count == 0) {
        return 0;
    }
    const Place p = Locate16(keys, count, frame);
    if (p.held) {
        std::memcpy(out, keys[p.index].value, 6);
        return 1;
    }
    const kxKeyVector16& a = keys[p.index];
    const kxKeyVector16& b = keys[p.index + 1];
    for (int i = 0; i < 3; ++i) {
        // The shorter way round is chosen for each component separately.
        out[i] = Linear16(frame, a.frame, b.frame, a.value[i], b.value[i]);
    }
    return 1;
}

// Two-float counterpart of kxEvalLinearVector, with the same extension before the first key and
// hold after the last.
int kxEvalLinearPair(const kxKeyPair* keys, uint32_t count, float frame, float* out) {
    if (count == 0) {
        return 0;
    }
    const Place p = LocateFloat(keys, count, frame);
    if (p.held) {
        std::memcpy(out, keys[p.index].value, 8);
        return 1;
    }
    const kxKeyPair& a = keys[p.index];
    const kxKeyPair& b = keys[p.index + 1];
    const float t = LinearWeight(frame, a.frame, b.frame);
    out[0] = Linear(t, a.value[0], b.value[0]);
    out[1] = Linear(t, a.value[1], b.value[1]);
    return 1;
}

// ---- step ----------------------------------------------------------------------------------------

int kxEvalStep(const void* keys, uint32_t count, float frame, void* out) {
    // Works for integer and float keys alike: 8 bytes each, one word of value copied bit for bit.
    return StepWords(keys, count, frame, out, 8, 1);
}

// The frame is truncated and wrapped before the search, so the value changes on whole frames. A
// frame before the first key gives the first value.
int kxEvalStep16(const kxKey16* keys, uint32_t count, float frame, int16_t* out) {
    if (count == 0) {
        return 0;
    }
    *out = keys[Search16(keys, count, Frame16(frame))].value;
    return 1;
}

int kxEvalStepVector(const void* keys, uint32_t count, float frame, void* out) {
    // Three value words in 16-byte keys, with the component type left to the caller.
    return StepWords(keys, count, frame, out, 16, 3);
}

int kxEvalStepVector16(const kxKeyVector16* keys, uint32_t count, float frame, int16_t* out) {
    if (count == 0) {
        return 0;
    }
    std::memcpy(out, keys[Search16(keys, count, Frame16(frame))].value, 6);
    return 1;
}

// Copies the stored quaternion as it is, without normalising it.
int kxEvalStepQuaternion(const kxKeyQuaternion* keys, uint32_t count, float frame, float* out) {
    if (count == 0) {
        return 0;
    }
    std::memcpy(out, keys[SearchFloat(keys, count, frame)].value, 16);
    return 1;
}

int kxEvalStepPair(const kxKeyPair* keys, uint32_t count, float frame, float* out) {
    if (count == 0) {
        return 0;
    }
    std::memcpy(out, keys[SearchFloat(keys, count, frame)].value, 8);
    return 1;
}

// The frame is cut to a whole 16-bit number before the float keys are searched. A key at 10.5 is
// thus not reached at frame 10.9, which counts as 10, but is at 11.
int kxEvalStepWholeFrame(const kxKeyInt* keys, uint32_t count, float frame, int32_t* out) {
    if (count == 0) {
        return 0;
    }
    *out = keys[SearchFloat(keys, count, float(Frame16(frame)))].value;
    return 1;
}

// ---- Bezier and Hermite --------------------------------------------------------------------------

float kxSolveBezierTime(float key_frame, float out_frame, float next_frame, float next_in_frame,
                        float frame) {
    // Finds t where the curve's frame equals the given frame, with positions measured from the
    // first key. out_frame and next_in_frame are offsets from their own keys. A, B and C are the
    // coefficients of t, t^2 and t^3. Newton steps are tried first and bisection is the fallback.
    const float a = key_frame;
    const float span = next_frame - a;
    // Both keys on one frame leave nothing to solve, and 1 selects the later key's value.
    if (span == 0.0f) {
        return 1.0f;
    }
    const float A = 3.0f * out_frame;
    const float B = 3.0f * (span + next_in_frame - 2.0f * out_frame);
    const float C = 3.0f * out_frame - 3.0f * next_in_frame - 2.0f * span;
    const float x = frame - a;
    // Scales with the segment. It serves both as the accepted frame error and as the smallest
    // slope considered steep enough to divide by.
    const float tolerance = span / 65536.0f;
    const float settled = 1.0f / 4294967296.0f; // 2^-32
    auto g = [&](float t) { return ((C * t + B) * t + A) * t - x; };
    auto slope = [&](float t) { return (3.0f * C * t + 2.0f * B) * t + A; };

    // The straight-line guess is already exact when the handles lie a third of the span from their
    // keys, as B and C are then zero.
    float t = x / span;
    float value = g(t);
    // Comparing squares tests the size of the error without regard to its sign.
    if (value * value < tolerance * tolerance) {
        return t;
    }
    float h = slope(t);
    if (h < tolerance) {
        // The curve is too flat here for a Newton step, so the search restarts from the end on the
        // side of the solution: t = 1 if the curve is still short of the frame, else 0.
        t = value < 0.0f ? 1.0f : 0.0f;
    } else {
        const float step = value / h;
        if (step * step < settled) {
            return t;
        }
        t -= step;
        // This clamp applies to the first step, which starts from a rough guess and may overshoot
        // the segment.
        t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    }
    // At most seven further steps. A flat slope breaks out to the bisection below, as does running
    // out of steps, so neither leaves a half-finished t as the answer.
    for (int i = 0; i < 7; ++i) {
        h = slope(t);
        if (h < tolerance) {
            break;
        }
        const float step = g(t) / h;
        if (step * step < settled) {
            return t;
        }
        t -= step;
    }
    // Bisection needs no slope. low is the highest tested t whose frame is still too early, and t
    // is always low plus the current half step: from 0.5 it goes to 0.75 if the curve is short of
    // the frame and to 0.25 otherwise. Sixteen rounds are run without an early exit.
    float low = 0.0f;
    float half = 0.5f;
    t = 0.5f;
    for (int i = 0; i < 16; ++i) {
        if (g(t) < 0.0f) {
            low = t;
        }
        half *= 0.5f;
        t = low + half;
    }
    return t;
}

int kxEvalBezierFloat(const kxKeyBezierFloat* keys, uint32_t count, float frame, float* out) {
    if (count == 0) {
        return 0;
    }
    // A held key returns its value directly and skips the time solver.
    const Place p = LocateFloat(keys, count, frame);
    *out = p.held ? keys[p.index].value : Bezier(keys[p.index], keys[p.index + 1], frame);
    return 1;
}

// Bezier runs in float and the result is truncated toward zero with saturation, while a held key
// stays exact.
int kxEvalBezierInt(const kxKeyBezierInt* keys, uint32_t count, float frame, int32_t* out) {
    if (count == 0) {
        return 0;
    }
    const Place p = LocateFloat(keys, count, frame);
    *out = p.held ? keys[p.index].value : TruncInt32(Bezier(keys[p.index], keys[p.index + 1], frame));
    return 1;
}

// The segment uses the slope leaving the earlier key and the one entering the later key, so a key
// can have a different slope on each side.
int kxEvalHermiteFloat(const kxKeyHermiteFloat* keys, uint32_t count, float frame, float* out) {
    if (count == 0) {
        return 0;
    }
    const Place p = LocateFloat(keys, count, frame);
    if (p.held) {
        *out = keys[p.index].value;
        return 1;
    }
    const kxKeyHermiteFloat& a = keys[p.index];
    const kxKeyHermiteFloat& b = keys[p.index + 1];
    *out = Hermite(frame, a.frame, b.frame, a.value, b.value, a.out_slope, b.in_slope);
    return 1;
}

// Float slopes with integer values. Where the curve overshoots the 32-bit range the result
// saturates.
int kxEvalHermiteInt(const kxKeyHermiteInt* keys, uint32_t count, float frame, int32_t* out) {
    if (count == 0) {
        return 0;
    }
    const Place p = LocateFloat(keys, count, frame);
    if (p.held) {
        *out = keys[p.index].value;
        return 1;
    }
    const kxKeyHermiteInt& a = keys[p.index];
    const kxKeyHermiteInt& b = keys[p.index + 1];
    *out =
        TruncInt32(Hermite(frame, a.frame, b.frame, float(a.value), float(b.value), a.out_slope, b.in_slope));
    return 1;
}

// The curve is computed in float from the plain values, so there is no shorter way round as in
// Linear16. An overshoot past 32767 wraps to the negative side.
int kxEvalHermite16(const kxKeyHermite16* keys, uint32_t count, float frame, int16_t* out) {
    if (count == 0) {
        return 0;
    }
    const Place p = Locate16(keys, count, frame);
    if (p.held) {
        *out = keys[p.index].value;
        return 1;
    }
    const kxKeyHermite16& a = keys[p.index];
    const kxKeyHermite16& b = keys[p.index + 1];
    *out = Wrap16(TruncInt32(
        Hermite(frame, a.frame, b.frame, float(a.value), float(b.value), a.out_slope, b.in_slope)));
    return 1;
}

// ---- quaternions ---------------------------------------------------------------------------------

void kxEulerToQuaternion(float* out, int32_t x, int32_t y, int32_t z, uint32_t order) {
    // Any order other than the two named here is treated as XYZ.
    if (order == KX_ROTATION_XZY) {
        kxQuaternionFromAnglesXZY(out, x, y, z);
    } else if (order == KX_ROTATION_ZXY) {
        kxQuaternionFromAnglesZXY(out, x, y, z);
    } else {
        kxQuaternionFromAnglesXYZ(out, x, y, z);
    }
}

// The order argument is 0 because KeyQuaternion does not look at it for quaternion keys. The same
// holds for the slerp and squad versions.
int kxEvalQuatBlend(const kxKeyQuaternion* keys, uint32_t count, float frame, float* out) {
    return EvalQuaternion(QuatMode::BLEND, keys, count, frame, out, 0);
}
// The angle versions differ from the quaternion ones in the conversion of each key by order. With
// 16-bit keys the segment is also searched by the wrapped whole frame.
int kxEvalQuatBlendAngles16(const kxKeyVector16* keys, uint32_t count, float frame, float* out,
                            uint32_t order) {
    return EvalQuaternion(QuatMode::BLEND, keys, count, frame, out, order);
}
int kxEvalQuatBlendAnglesInt(const kxKeyVectorInt* keys, uint32_t count, float frame, float* out,
                             uint32_t order) {
    return EvalQuaternion(QuatMode::BLEND, keys, count, frame, out, order);
}
int kxEvalQuatSlerp(const kxKeyQuaternion* keys, uint32_t count, float frame, float* out) {
    return EvalQuaternion(QuatMode::SLERP, keys, count, frame, out, 0);
}
int kxEvalQuatSlerpAngles16(const kxKeyVector16* keys, uint32_t count, float frame, float* out,
                            uint32_t order) {
    return EvalQuaternion(QuatMode::SLERP, keys, count, frame, out, order);
}
int kxEvalQuatSlerpAnglesInt(const kxKeyVectorInt* keys, uint32_t count, float frame, float* out,
                             uint32_t order) {
    return EvalQuaternion(QuatMode::SLERP, keys, count, frame, out, order);
}
// With fewer than four keys no segment has a neighbour on both sides, so the result equals slerp.
int kxEvalQuatSquad(const kxKeyQuaternion* keys, uint32_t count, float frame, float* out) {
    return EvalQuaternion(QuatMode::SQUAD, keys, count, frame, out, 0);
}
int kxEvalQuatSquadAngles16(const kxKeyVector16* keys, uint32_t count, float frame, float* out,
                            uint32_t order) {
    return EvalQuaternion(QuatMode::SQUAD, keys, count, frame, out, order);
}
int kxEvalQuatSquadAnglesInt(const kxKeyVectorInt* keys, uint32_t count, float frame, float* out,
                             uint32_t order) {
    return EvalQuaternion(QuatMode::SQUAD, keys, count, frame, out, order);
}

// ---- event keys and user channels ----------------------------------------------------------------

int kxEvalEventWindowKey(const kxKeyInt* keys, uint32_t count, float frame, int32_t* out) {
    // Returns the latest key's value while the frame is no more than the window past it. With
    // window 1 a key at 10 answers for frames 10 to 11, both included. Otherwise, and without
    // keys, the output is set to 0, unlike the other evaluators, which leave it alone.
    if (count != 0) {
        const kxKeyInt& key = keys[SearchFloat(keys, count, frame)];
        const float past = frame - key.frame;
        // The first test is needed because the search returns key 0 for frames that lie before it.
        // A negative window matches nothing here.
        if (past >= 0.0f && past <= g_event_window) {
            *out = key.value;
            return 1;
        }
    }
    *out = 0;
    return 0;
}

// Calls back once for each key inside the window next to the frame. The end away from the frame is
// exclusive, so steps as long as the window fire a key once: with window 1, frame 10 covers keys
// above 9 up to 10, and frame 11 those above 10 up to 11. A window of 0 fires nothing. info's
// frame and value are overwritten per key and keep the last ones.
void kxFireEventKeys(const kxKeyEvent* keys, uint32_t count, float frame, float window,
                     kxMotionCallback callback, kxMotionCallbackInfo* info) {
    if (count == 0 || callback == nullptr) {
        return;
    }
    const float edge = frame - window;
    if (window > 0.0f) {
        // The last key at or before the frame, then backwards while inside the window.
        const uint32_t last = SearchFloat(keys, count, frame);
        // The search also returns 0 when no key has been reached yet, and that key must not fire.
        if (!(keys[last].frame <= frame)) {
            return;
        }
        // Testing k before decrementing lets the unsigned index go down to key 0 and stop. The
        // latest key fires first, which means descending frames.
        for (uint32_t k = last + 1; k-- > 0 && keys[k].frame > edge;) {
            info->frame = keys[k].frame;
            info->value.i = keys[k].value;
            callback(info);
        }
    } else if (window < 0.0f) {
        // The first key at or after the frame, then forwards while inside the window.
        uint32_t lo = 0;
        uint32_t hi = count;
        // Finds the first key not before the frame, so keys sharing that frame are all included,
        // whereas SearchFloat would land on the last of them. The result is count when every key
        // is earlier, and the loop below then does not run.
        while (lo < hi) {
            const uint32_t mid = lo + (hi - lo) / 2;
            if (keys[mid].frame >= frame) {
                hi = mid;
            } else {
                lo = mid + 1;
            }
        }
        // edge lies after the frame here, because the window is negative: frame 10 with window -1
        // covers keys from 10 up to but not including 11.
        for (uint32_t k = lo; k < count && keys[k].frame < edge; ++k) {
            info->frame = keys[k].frame;
            info->value.i = keys[k].value;
            callback(info);
        }
    }
}

// Puts the channel's value into info and passes it to the callback. The target flags decide the
// value type, with integer tested before float, and the key type decides the evaluator, which in
// turn fixes how the untyped key pointer is read. The two must therefore match the stored keys.
void kxEvalUserChannel(kxMotionCallbackInfo* info, const kxMotionChannel* channel, float channel_frame) {
    // The local copy keeps the same function in use for the whole call, even if a callback
    // installs another one meanwhile.
    const kxMotionCallback callback = g_motion_callback;
    if (callback == nullptr) {
        return;
    }
    const void* keys = channel->keys.get();
    const uint32_t count = channel->key_count;
    const uint32_t type = channel->key_flags & KX_KEY_TYPE_MASK;
    if (channel->target_flags & KX_TARGET_USER_INT) {
        if (type == KX_KEY_LINEAR) {
            uint32_t value;
            if (kxEvalLinearUnsigned(static_cast<const kxKeyInt*>(keys), count, channel_frame, &value)) {
                // The unsigned result is stored by its bits, so the receiver has to read values
                // above INT32_MAX as unsigned.
                info->value.i = int32_t(value);
            }
        } else if (type == KX_KEY_STEP) {
            kxEvalStep(keys, count, channel_frame, &info->value);
        } else if (type == KX_KEY_EVENT) {
            kxFireEventKeys(static_cast<const kxKeyEvent*>(keys), count, channel_frame, g_event_window,
                            callback, info);
            // Event keys have already called back once each, possibly not at all. Falling through
            // would add a call that belongs to no key.
            return;
        }
    } else if (channel->target_flags & KX_TARGET_USER_FLOAT) {
        if (type == KX_KEY_LINEAR) {
            kxEvalLinearFloat(static_cast<const kxKeyFloat*>(keys), count, channel_frame, &info->value.f);
        } else if (type == KX_KEY_STEP) {
            kxEvalStep(keys, count, channel_frame, &info->value);
        } else if (type == KX_KEY_BEZIER) {
            kxEvalBezierFloat(static_cast<const kxKeyBezierFloat*>(keys), count, channel_frame,
                              &info->value.f);
        } else if (type == KX_KEY_HERMITE) {
            kxEvalHermiteFloat(static_cast<const kxKeyHermiteFloat*>(keys), count, channel_frame,
                               &info->value.f);
        }
    }
    // This call is made even if no evaluator ran or there were no keys, and info then carries the
    // value the caller put there.
    callback(info);
}

// Gathers what the callback needs to know about the channel. channel_index must be valid for the
// motion, as it is used without a check. The value is sampled at channel_frame, while info reports
// motion_frame, except for event keys, which replace it with their own frame.
void kxCallUserChannel(kxObject* object, const kxMotion* motion, int32_t channel_index, int32_t node_index,
                       float channel_frame, float motion_frame) {
    if (g_motion_callback == nullptr) {
        return;
    }
    const kxMotionChannel* channel = motion->channels.get() + channel_index;
    kxMotionCallbackInfo info;
    info.node_index = node_index;
    info.frame = motion_frame;
    // Default for channels that yield no value, since the evaluators leave it untouched in that
    // case.
    info.value.i = 0;
    info.motion = motion;
    info.channel_index = channel_index;
    info.target_flags = channel->target_flags;
    info.key_flags = channel->key_flags;
    info.object = object;
    kxEvalUserChannel(&info, channel, channel_frame);
}

// Returns 0 when the keys are not step keys or there are none. Otherwise the value switches on
// whole frames.
int32_t kxEvalVisibilityKey(const kxMotionChannel* channel, float channel_frame) {
    int32_t value = 0;
    if ((channel->key_flags & KX_KEY_TYPE_MASK) == KX_KEY_STEP) {
        kxEvalStepWholeFrame(static_cast<const kxKeyInt*>(channel->keys.get()), channel->key_count,
                             channel_frame, &value);
    }
    return value;
}

// One callback serves every motion. Passing null turns user channels off.
void kxSetMotionCallback(kxMotionCallback callback) {
    g_motion_callback = callback;
}
kxMotionCallback kxGetMotionCallback() {
    return g_motion_callback;
}
// Applies to kxEvalEventWindowKey and to event keys in user channels. A negative value makes the
// latter look ahead, and 0 stops them from firing.
void kxSetEventWindow(float window) {
    g_event_window = window;
}
