/*
 * Tests how motions are played, sampled, stored and checked. A running frame is first mapped by
 * the motion's play mode, then by the channel's window and own play mode, and the result is handed
 * to the evaluator for that channel's key type. The early tests call those steps on small key
 * arrays with values worked out by hand; the later ones write a motion file, relocate it in
 * memory, read it back and run the same steps on it. Callback tests share two global lists that
 * Record fills, so their fixture clears them before each test and puts the callback and event
 * window back afterwards. Validation tests damage a loaded file in place, which is why each case
 * loads its own copy.
 */
#include "kx/kx_motion.h"

#include "kx/kx_file.h"
#include "kx/kx_motion_writer.h"
#include "kx/kx_math.h"
#include "oxmere_testing/capture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using Quat = std::array<float, 4>;

// Comparisons with NaN are false, so a range or key order check has to be written so that a failed
// comparison refuses the motion. The validation cases use this value to pin that down.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Compares component by component, so q and -q count as different although they are the same
// rotation. A tolerance of 0 demands equal numbers, which the tests use where a key must be
// returned without any blending.
void ExpectQuatNear(const float* actual, const Quat& expected, float tolerance, const std::string& what) {
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(actual[i], expected[i], tolerance) << what << ", component " << i;
    }
}

// The vector part takes the sine and w the cosine of half the angle. A quarter turn about axis 1
// gives {0, 0.7071, 0, 0.7071}. The axis must be 0, 1 or 2, as index 3 would overwrite w.
Quat AboutAxis(int axis, double radians) {
    Quat q = {0, 0, 0, float(std::cos(radians / 2))};
    q[axis] = float(std::sin(radians / 2));
    return q;
}

// Normalised (1 - u) a + u b, in doubles.
Quat Nlerp(const Quat& a, const Quat& b, double u) {
    // This reference does not turn either input to the shorter arc, so callers must pass
    // quaternions whose dot product is not negative. With b = -a and u = 0.5 the sum would be zero
    // and the division below would have no meaning.
    double q[4];
    double length = 0;
    for (int i = 0; i < 4; ++i) {
        q[i] = (1 - u) * a[i] + u * b[i];
        length += q[i] * q[i];
    }
    length = std::sqrt(length);
    return {float(q[0] / length), float(q[1] / length), float(q[2] / length), float(q[3] / length)};
}

constexpr double kPi = 3.14159265358979323846;

// ---- frame check ------------------------------------------------------------------------------

TEST(KxMotionFrame, PlayModes) {
    // The field applies is the expected return value, while expected is the frame written to the
    // output. The output is checked even when the return value is 0, because the frame is then
    // passed through.
    struct Case {
        uint32_t flags;
        float start, end, frame;
        int applies;
        float expected;
    };
    // Repeat folds by the length: 95 over 0 to 30 is three turns plus 5, and 5 over 10 to 20 wraps
    // to 15. Mirror folds by twice the length: 40 is 10 past the end and gives 30 - 10 = 20, while
    // 75 is 60 + 15 and gives 15 on the next forward run.
    const Case cases[] = {
        // Repeat: the end is exclusive, frames before the start wrap from the end.
        {KX_MOTION_REPEAT, 0, 30, 10, 1, 10},
        {KX_MOTION_REPEAT, 0, 30, 30, 1, 0},
        {KX_MOTION_REPEAT, 0, 30, 45, 1, 15},
        {KX_MOTION_REPEAT, 0, 30, -1, 1, 29},
        {KX_MOTION_REPEAT, 0, 30, -30, 1, 0}, // a whole number of turns back lands on the start
        {KX_MOTION_REPEAT, 0, 30, 95, 1, 5},
        {KX_MOTION_REPEAT, 10, 20, 5, 1, 15},
        // Mirror: forward, then backward, in turns.
        {KX_MOTION_MIRROR, 0, 30, 10, 1, 10},
        {KX_MOTION_MIRROR, 0, 30, 40, 1, 20},
        {KX_MOTION_MIRROR, 0, 30, 60, 1, 0},
        {KX_MOTION_MIRROR, 0, 30, 75, 1, 15},
        {KX_MOTION_MIRROR, 0, 30, -10, 1, 10},
        {KX_MOTION_MIRROR, 10, 20, 25, 1, 15},
        // Once: [start, end), otherwise not at all (the frame is passed through).
        {KX_MOTION_ONCE, 0, 30, 29.9f, 1, 29.9f},
        {KX_MOTION_ONCE, 0, 30, 30, 0, 30},
        {KX_MOTION_ONCE, 0, 30, -1, 0, -1},
        // Clamp: held at both ends, the end reached.
        {KX_MOTION_CLAMP, 0, 30, -5, 1, 0},
        {KX_MOTION_CLAMP, 0, 30, 31, 1, 30},
        {KX_MOTION_CLAMP, 0, 30, 30, 1, 30},
        {KX_MOTION_CLAMP, 0, 30, 12.5f, 1, 12.5f},
        // No valid play mode: never applies.
        {0, 0, 30, 10, 0, 10},
        {KX_MOTION_REPEAT | KX_MOTION_CLAMP, 0, 30, 10, 0, 10},
        {0x100000, 0, 30, 10, 0, 10},
        // Unchecked: the frame as it is, whatever the mode field holds.
        {KX_MOTION_UNCHECKED, 0, 30, 99, 1, 99},
        {KX_MOTION_UNCHECKED | KX_MOTION_ONCE, 0, 30, -7, 1, -7},
        // Other bits do not disturb the mode.
        {KX_MOTION_NODE | KX_KEY_LINEAR | KX_MOTION_REPEAT, 0, 30, 45, 1, 15},
    };
    for (const Case& c : cases) {
        // Starts at a number that no row expects, so a call that leaves the output unwritten fails
        // the comparison below.
        float out = -1234;
        EXPECT_EQ(kxCheckMotionFrame(&out, c.flags, c.start, c.end, c.frame), c.applies)
            << "flags " << std::hex << c.flags << std::dec << " frame " << c.frame;
        EXPECT_FLOAT_EQ(out, c.expected)
            << "flags " << std::hex << c.flags << std::dec << " frame " << c.frame;
    }
}

TEST(KxMotionFrame, EmptyLoopRangesHoldTheStart) {
    // A repeat or mirror range of length 0 would divide by zero; it holds its one frame.
    for (uint32_t mode : {KX_MOTION_REPEAT, KX_MOTION_MIRROR}) {
        // One frame before the range, one on it and two after it, the last far away, so that
        // neither the sign nor the size of the distance matters.
        for (float frame : {-3.0f, 7.0f, 8.0f, 1e6f}) {
            float out = -1;
            EXPECT_EQ(kxCheckMotionFrame(&out, mode, 7, 7, frame), 1);
            EXPECT_EQ(out, 7.0f) << "mode " << std::hex << mode << std::dec << " frame " << frame;
        }
    }
}

// Only the flags and the windows are filled in; there are no keys. The frame check has to decide
// from these fields alone, before an evaluator looks at the key array.
TEST(KxMotionFrame, ChannelWindowAndClampRule) {
    kxMotion motion = {};
    motion.flags = KX_MOTION_NODE | KX_MOTION_CLAMP;
    kxMotionChannel channel = {};
    // A channel keeps its play mode in the same word as its key type, separate from the play mode
    // of the motion.
    channel.key_flags = KX_KEY_LINEAR | KX_MOTION_REPEAT;
    // The active window decides whether the channel applies at all, while the range is what its
    // play mode wraps over. They are equal here, so frame 30 is both the last active frame and the
    // exclusive end of the repeat.
    channel.active_from = 0;
    channel.active_to = 30;
    channel.range_start = 0;
    channel.range_end = 30;

    float out = -1;
    // At active-to a clamping motion checks the channel in clamp mode, so its last key is held.
    EXPECT_EQ(kxCheckChannelFrame(&out, &motion, &channel, 30, 1), 1);
    EXPECT_EQ(out, 30.0f);
    // Without the rule (or without a clamping motion) the channel's own repeat wraps to 0.
    EXPECT_EQ(kxCheckChannelFrame(&out, &motion, &channel, 30, 0), 1);
    EXPECT_EQ(out, 0.0f);
    // The last argument is 1 again, yet a repeating motion does not trigger the rule. Both the
    // argument and a clamping motion are needed to hold the end.
    motion.flags = KX_MOTION_NODE | KX_MOTION_REPEAT;
    EXPECT_EQ(kxCheckChannelFrame(&out, &motion, &channel, 30, 1), 1);
    EXPECT_EQ(out, 0.0f);
    // Inside the window the channel's own mode decides.
    EXPECT_EQ(kxCheckChannelFrame(&out, &motion, &channel, 12, 1), 1);
    EXPECT_EQ(out, 12.0f);
    // Outside the active window the channel does not apply.
    EXPECT_EQ(kxCheckChannelFrame(&out, &motion, &channel, 30.5f, 1), 0);
    EXPECT_EQ(kxCheckChannelFrame(&out, &motion, &channel, -0.5f, 1), 0);
    // A channel whose own mode field is empty never applies.
    channel.key_flags = KX_KEY_LINEAR;
    // Frame 12 was accepted just above with the repeat bit set, so only the missing play mode can
    // make the difference here.
    EXPECT_EQ(kxCheckChannelFrame(&out, &motion, &channel, 12, 1), 0);
}

// ---- linear keys ------------------------------------------------------------------------------

TEST(KxMotionKeys, LinearFloatFormsAcrossTheKeyArray) {
    // The three arrays share their frames but not their values, and the slopes change at frame 10.
    // Reading the wrong segment or component therefore gives a visibly wrong number.
    const kxKeyFloat scalar[] = {{0, 10}, {10, 20}, {20, 0}};
    const kxKeyVector vector[] = {{0, {10, 0, -4}}, {10, {20, 5, -4}}, {20, {0, 0, 6}}};
    const kxKeyPair pair[] = {{0, {10, 1}}, {10, {20, 2}}, {20, {0, 3}}};
    struct Case {
        float frame;
        float value;
        std::array<float, 3> vector;
        std::array<float, 2> pair;
    };
    // Frame 15 is half way through the second segment: 20 to 0 gives 10, and -4 to 6 gives 1. At
    // frame -5 the weight in the first segment is -0.5, so 10 to 20 continues down to 5. The two
    // ends differ, as frames after the last key do not extrapolate.
    const Case cases[] = {
        {-5, 5, {5, -2.5f, -4}, {5, 0.5f}}, // before the first key: the first segment continued
        {0, 10, {10, 0, -4}, {10, 1}},      {2.5f, 12.5f, {12.5f, 1.25f, -4}, {12.5f, 1.25f}},
        {10, 20, {20, 5, -4}, {20, 2}},     {15, 10, {10, 2.5f, 1}, {10, 2.5f}},
        {20, 0, {0, 0, 6}, {0, 3}},         {25, 0, {0, 0, 6}, {0, 3}}, // after the last key: held
    };
    for (const Case& c : cases) {
        float value = -1;
        std::array<float, 3> v = {};
        std::array<float, 2> p = {};
        EXPECT_EQ(kxEvalLinearFloat(scalar, 3, c.frame, &value), 1);
        EXPECT_EQ(kxEvalLinearVector(vector, 3, c.frame, v.data()), 1);
        EXPECT_EQ(kxEvalLinearPair(pair, 3, c.frame, p.data()), 1);
        EXPECT_FLOAT_EQ(value, c.value) << "frame " << c.frame;
        for (int i = 0; i < 3; ++i) {
            EXPECT_FLOAT_EQ(v[i], c.vector[i]) << "frame " << c.frame << " component " << i;
        }
        for (int i = 0; i < 2; ++i) {
            EXPECT_FLOAT_EQ(p[i], c.pair[i]) << "frame " << c.frame << " component " << i;
        }
    }
}

// Integer results drop the fraction toward zero rather than rounding down, so rising and falling
// keys give results of equal size. The later parts cover the signed and unsigned readings of one
// key word, wide vectors and the limits of 32 bits.
TEST(KxMotionKeys, LinearIntegerFormsTruncate) {
    const kxKeyInt up[] = {{0, 0}, {10, 7}};
    const kxKeyInt down[] = {{0, 0}, {10, -7}};
    int32_t value = 0;
    kxEvalLinearInt(up, 2, 5, &value);
    EXPECT_EQ(value, 3); // 3.5 toward zero
    kxEvalLinearInt(down, 2, 5, &value);
    EXPECT_EQ(value, -3);

    // The unsigned form reads the words as unsigned numbers.
    const kxKeyInt high[] = {{0, INT32_MIN}, {10, 0}};
    // The word of INT32_MIN is 0x80000000. Read as unsigned it is 2147483648, and half way to 0 is
    // 0x40000000; read as signed the same keys give -0x40000000. The key array is shared, so only
    // the evaluator chosen decides the reading.
    uint32_t unsigned_value = 0;
    kxEvalLinearUnsigned(high, 2, 5, &unsigned_value);
    EXPECT_EQ(unsigned_value, 0x40000000u);
    kxEvalLinearInt(high, 2, 5, &value);
    EXPECT_EQ(value, -0x40000000);
    kxEvalLinearUnsigned(high, 2, 0, &unsigned_value);
    EXPECT_EQ(unsigned_value, 0x80000000u);

    // Vectors of integers: per component, no wrap at 16 bits.
    const kxKeyVectorInt angles[] = {{0, {32000, 100, 0}}, {1, {-32000, 200, 65536}}};
    int32_t v[3] = {};
    kxEvalLinearVectorInt(angles, 2, 0.5f, v);
    // Blended as plain numbers, 32000 and -32000 meet at 0. The 16-bit form would take the short
    // way through the half turn and give -32768, so the two forms are not interchangeable for
    // angles.
    EXPECT_EQ(v[0], 0);
    EXPECT_EQ(v[1], 150);
    EXPECT_EQ(v[2], 32768);

    // Results beyond the 32-bit range saturate instead of overflowing the conversion.
    const kxKeyInt top[] = {{0, INT32_MAX}, {1, INT32_MAX}};
    // INT32_MAX has no exact float and rounds up to 2147483648, one above the range. A blend done
    // in floats can therefore leave the range even between two equal keys.
    kxEvalLinearInt(top, 2, 0.5f, &value);
    EXPECT_EQ(value, INT32_MAX);
    // Before the first key the first segment is extended, so a far negative frame gives a huge
    // negative value, which must stop at the lowest int.
    kxEvalLinearInt(up, 2, -1e30f, &value);
    EXPECT_EQ(value, INT32_MIN);
    // Five spans before the first key, a rise of 7 per span gives -35. The unsigned form holds
    // this at 0 instead of wrapping to a large number.
    kxEvalLinearUnsigned(up, 2, -50, &unsigned_value);
    EXPECT_EQ(unsigned_value, 0u);
}

// The difference between the keys is itself wrapped to 16 bits. From 32000 to -32000 it is -64000,
// which wraps to 1536. Half of that added to 32000 is 32768, stored as -32768, and a quarter gives
// 32384.
TEST(KxMotionKeys, Linear16BitAnglesTakeTheShorterWay) {
    struct Case {
        int16_t y0, y1;
        float frame;
        int16_t expected;
    };
    // Keys at frames 0 and 1 (and 10 for the plain blend).
    const Case cases[] = {
        {32000, -32000, 0, 32000},     {32000, -32000, 0.5f, -32768}, // through the half turn, not through 0
        {32000, -32000, 0.25f, 32384}, {32000, -32000, 1, -32000},    {-32000, 32000, 0.5f, -32768},
        {0, 16384, 0.5f, 8192},        {100, -100, 0.5f, 0},
    };
    for (const Case& c : cases) {
        const kxKey16 keys[] = {{0, c.y0}, {1, c.y1}};
        // No row expects 1, so an unwritten output shows up.
        int16_t out = 1;
        EXPECT_EQ(kxEvalLinear16(keys, 2, c.frame, &out), 1);
        EXPECT_EQ(out, c.expected) << c.y0 << " to " << c.y1 << " at " << c.frame;
    }

    // The key search truncates the frame to 16 bits; the blend uses the whole frame.
    const kxKey16 keys[] = {{0, 0}, {10, 1000}, {20, 0}};
    int16_t out = 0;
    // Frame 9.9 is searched as 9 and so stays in the first segment, but the weight is taken from
    // 9.9 itself: 0.99 of 1000 is 990. With the truncated frame the result would be 900.
    kxEvalLinear16(keys, 3, 9.9f, &out);
    EXPECT_EQ(out, 990);
    // Searched as frame 10, which selects the second segment. The exact blend is 950; the
    // fixed-point weight and the shift bring it one lower, so this value pins the integer
    // arithmetic and not just the formula.
    kxEvalLinear16(keys, 3, 10.5f, &out);
    EXPECT_EQ(out, 949); // weight 62259 / 65536 of 1000, rounded down by the shift

    // Vectors: per component, each wrapping.
    const kxKeyVector16 vector[] = {{0, {32000, 0, -100}}, {2, {-32000, 2000, 100}}};
    int16_t v[3] = {};
    // Frame 1 is half way between the keys at 0 and 2. The first component wraps through the half
    // turn as in the scalar case, and the other two blend plainly to 1000 and 0.
    kxEvalLinearVector16(vector, 2, 1, v);
    EXPECT_EQ(v[0], -32768);
    EXPECT_EQ(v[1], 1000);
    EXPECT_EQ(v[2], 0);
}

// ---- step keys ----------------------------------------------------------------------------------

TEST(KxMotionKeys, StepCopiesTheKeyAtOrBeforeTheFrame) {
    // Bit patterns survive: -0.0 and a NaN payload.
    const uint32_t minus_zero = 0x80000000u;
    const uint32_t payload = 0x7FC01234u;
    // The words go in through the integer key type, although they could be floats to the
    // evaluator. A step must copy the 32 bits and do no arithmetic on them.
    kxKeyInt scalar[3] = {{0, 1}, {10, int32_t(minus_zero)}, {20, int32_t(payload)}};
    struct Case {
        float frame;
        uint32_t bits;
    };
    // Frame -5 gives the first key's value unchanged. Steps have no slope to extend, unlike the
    // linear forms before their first key.
    for (const Case& c : {Case{-5, 1}, Case{0, 1}, Case{9.99f, 1}, Case{10, minus_zero}, Case{19, minus_zero},
                          Case{20, payload}, Case{1e9f, payload}}) {
        uint32_t out = 0;
        EXPECT_EQ(kxEvalStep(scalar, 3, c.frame, &out), 1);
        // Compared as integers on purpose: as floats a NaN would not equal itself, and -0.0 would
        // equal 0.0 and hide a lost sign bit.
        EXPECT_EQ(out, c.bits) << "frame " << c.frame;
    }

    const kxKeyVector vector[] = {{0, {1, 2, 3}}, {5, {4, 5, 6}}};
    float v[3] = {};
    kxEvalStepVector(vector, 2, 4.9f, v);
    EXPECT_EQ(v[2], 3.0f);
    kxEvalStepVector(vector, 2, 5, v);
    EXPECT_EQ(v[0], 4.0f);
    EXPECT_EQ(v[2], 6.0f);

    const kxKeyQuaternion quats[] = {{0, {0, 0, 0, 1}}, {5, {1, 0, 0, 0}}};
    float q[4] = {};
    // Frame 6 lies past the last key, which is held, so the whole quaternion of that key must come
    // out.
    kxEvalStepQuaternion(quats, 2, 6, q);
    EXPECT_EQ(q[0], 1.0f);
    EXPECT_EQ(q[3], 0.0f);

    const kxKeyPair pairs[] = {{0, {1, 2}}, {5, {3, 4}}};
    float p[2] = {};
    kxEvalStepPair(pairs, 2, 2, p);
    EXPECT_EQ(p[1], 2.0f);

    // 16-bit frames: the frame is truncated toward zero.
    const kxKey16 short_keys[] = {{-2, 7}, {3, 8}};
    int16_t s = 0;
    // 2.9 becomes 2, which is still before the key at 3, so the first key's value stays in force.
    kxEvalStep16(short_keys, 2, 2.9f, &s);
    EXPECT_EQ(s, 7);
    kxEvalStep16(short_keys, 2, 3.0f, &s);
    EXPECT_EQ(s, 8);
    kxEvalStep16(short_keys, 2, -1.9f, &s); // truncates to -1, after the key at -2
    EXPECT_EQ(s, 7);
    const kxKeyVector16 short_vectors[] = {{0, {1, 2, 3}}, {4, {5, 6, 7}}};
    int16_t sv[3] = {};
    // 4.2 becomes 4 and lands exactly on the second key. A key counts from its own frame onward.
    kxEvalStepVector16(short_vectors, 2, 4.2f, sv);
    EXPECT_EQ(sv[1], 6);
}

// The frame is cut to a whole number before the search, but the keys keep their fractions. A key
// at 0.5 is therefore not seen at frame 0.9, which is searched as 0, and first takes effect at
// frame 1.
TEST(KxMotionKeys, WholeFrameStepSearchesTheTruncatedFrame) {
    const kxKeyInt keys[] = {{0, 10}, {0.5f, 20}, {3, 30}};
    int32_t whole = 0;
    uint32_t plain = 0;
    kxEvalStepWholeFrame(keys, 3, 0.9f, &whole);
    kxEvalStep(keys, 3, 0.9f, &plain);
    EXPECT_EQ(whole, 10); // searched at frame 0
    EXPECT_EQ(plain, 20u);
    kxEvalStepWholeFrame(keys, 3, 3.99f, &whole);
    EXPECT_EQ(whole, 30);
    // Searched at frame 2, so the key at 3 is not reached and the one at 0.5 is the latest before
    // it.
    kxEvalStepWholeFrame(keys, 3, 2.99f, &whole);
    EXPECT_EQ(whole, 20);
}

// ---- Hermite and Bezier ---------------------------------------------------------------------------

TEST(KxMotionKeys, HermiteSegments) {
    // Out-slope 2 at the first key, in-slope 0 at the second, over 10 frames rising by 10:
    // value(s) = (20 - 10 s) s with s = frame / 10 (hand-expanded).
    const kxKeyHermiteFloat keys[] = {{0, 0, 0, 2}, {10, 10, 0, 0}};
    // At frame 5, s is 0.5 and (20 - 5) * 0.5 = 7.5; at frame 2, (20 - 2) * 0.2 = 3.6. Frame 12 is
    // past the last key and holds its 10.
    struct Case {
        float frame, value;
    };
    for (const Case& c : {Case{0, 0}, Case{5, 7.5f}, Case{2, 3.6f}, Case{10, 10}, Case{12, 10}}) {
        float out = -1;
        kxEvalHermiteFloat(keys, 2, c.frame, &out);
        EXPECT_NEAR(out, c.value, 1e-5f) << "frame " << c.frame;
    }
    // Slopes equal to the chord give the straight line.
    const kxKeyHermiteFloat straight[] = {{0, 0, 1, 1}, {10, 10, 1, 1}};
    // A key holds its in-slope before its out-slope. Here both are 1, the rise of 10 over 10
    // frames.
    float out = 0;
    kxEvalHermiteFloat(straight, 2, 3, &out);
    EXPECT_NEAR(out, 3.0f, 1e-5f);

    const kxKeyHermiteInt ints[] = {{0, 0, 0, 2}, {10, 10, 0, 0}};
    int32_t i = 0;
    kxEvalHermiteInt(ints, 2, 5, &i);
    EXPECT_EQ(i, 7); // 7.5 truncated

    // 16-bit: truncated and kept to 16 bits. 32767 + 2500 wraps.
    const kxKeyHermite16 shorts[] = {{0, 32767, 0, 2000}, {10, 32767, 0, 0}};
    int16_t s = 0;
    // Both keys hold 32767, so only the slope moves the value: 2000 per frame times 10 frames
    // times 0.125 at the middle is 2500. The sum 35267 does not saturate; it wraps to -30269, as
    // suits an angle.
    kxEvalHermite16(shorts, 2, 5, &s);
    EXPECT_EQ(s, int16_t(32767 + 2500 - 65536));
    kxEvalHermite16(shorts, 2, 10, &s);
    EXPECT_EQ(s, 32767);
}

// The frame of a Bezier segment's time curve at t, in doubles.
double BezierX(double a, double p, double c, double q, double t) {
    // The handles p and q are offsets from their own keys, so the inner control points are a + p
    // and c + q. This is the same meaning as in the arguments of kxSolveBezierTime, which lets the
    // test pass identical numbers to both.
    const double u = 1 - t;
    return a * u * u * u + 3 * (a + p) * t * u * u + 3 * (c + q) * t * t * u + c * t * t * t;
}

TEST(KxMotionKeys, BezierTimeSolves) {
    // Handles at a third of the span: the time curve is a straight line.
    EXPECT_NEAR(kxSolveBezierTime(0, 10.0f / 3, 10, -10.0f / 3, 2.5f), 0.25f, 1e-5f);
    // Easing handles: t found by bisection in doubles for reference.
    for (float frame : {0.5f, 2.0f, 5.0f, 7.0f, 9.5f}) {
        // Bisection needs a curve that only rises. The control points here are 0, 6, 4 and 10, and
        // the slope 3 (6 u u - 4 u t + 6 t t) stays above 0, so there is a single t for each
        // frame.
        double low = 0, high = 1;
        for (int i = 0; i < 60; ++i) {
            const double mid = (low + high) / 2;
            (BezierX(0, 6, 10, -6, mid) < frame ? low : high) = mid;
        }
        EXPECT_NEAR(kxSolveBezierTime(0, 6, 10, -6, frame), low, 1e-4) << "frame " << frame;
    }
    // A time curve that runs backwards in places: t still lies in [0, 1].
    for (float frame = 0; frame <= 10; frame += 0.25f) {
        // The control points are 0, -20, 30 and 10, so the curve first goes below 0 and later
        // passes 10 before coming back. Only the limits of t are checked, not its value, because a
        // frame may be met more than once.
        const float t = kxSolveBezierTime(0, -20, 10, 20, frame);
        EXPECT_GE(t, 0.0f) << "frame " << frame;
        EXPECT_LE(t, 1.0f) << "frame " << frame;
    }
    // A segment of length 0 answers its end (no division).
    EXPECT_EQ(kxSolveBezierTime(4, 1, 4, -1, 4), 1.0f);
}

TEST(KxMotionKeys, BezierSegments) {
    // Time handles at a third of the span (t = u); value handles +4 and +2 make the value curve
    // 0, 4, 12, 10: value = 12 t (1 - t)^2 + 36 t^2 (1 - t) + 10 t^3.
    const kxKeyBezierFloat keys[] = {{0, 0, 0, 0, 20.0f / 3, 4}, {20, 10, -20.0f / 3, 2, 0, 0}};
    // At frame 5, t is 0.25 and the three terms are 1.6875, 1.6875 and 0.15625, together 3.53125.
    // At frame 15 they are 0.5625, 5.0625 and 4.21875, together 9.84375.
    struct Case {
        float frame, value;
    };
    for (const Case& c : {Case{0, 0}, Case{5, 3.53125f}, Case{15, 9.84375f}, Case{20, 10}, Case{30, 10}}) {
        float out = -1;
        kxEvalBezierFloat(keys, 2, c.frame, &out);
        EXPECT_NEAR(out, c.value, 1e-4f) << "frame " << c.frame;
    }
    // The same curve with integer values and float handles. 3.53 and 9.84 become 3 and 9, so the
    // result is cut and not rounded.
    const kxKeyBezierInt ints[] = {{0, 0, 0, 0, 20.0f / 3, 4}, {20, 10, -20.0f / 3, 2, 0, 0}};
    int32_t i = 0;
    kxEvalBezierInt(ints, 2, 5, &i);
    EXPECT_EQ(i, 3);
    kxEvalBezierInt(ints, 2, 15, &i);
    EXPECT_EQ(i, 9);
}

// ---- quaternion keys ------------------------------------------------------------------------------

TEST(KxMotionKeys, QuaternionBlendAndSlerp) {
    const Quat quarter = AboutAxis(1, kPi / 2);
    const kxKeyQuaternion keys[] = {{0, {0, 0, 0, 1}},
                                    {20, {quarter[0], quarter[1], quarter[2], quarter[3]}}};
    float q[4] = {};
    kxEvalQuatBlend(keys, 2, 5, q);
    ExpectQuatNear(q, Nlerp({0, 0, 0, 1}, quarter, 0.25), 1e-6f, "blend");
    kxEvalQuatSlerp(keys, 2, 5, q);
    // A quarter of the quarter turn is a turn of pi / 8. The tolerance is wide but still tells the
    // two methods apart: slerp gives y = 0.1951, while the normalised blend gives 0.1874, a
    // distance of 0.0077.
    ExpectQuatNear(q, AboutAxis(1, kPi / 8), 5e-3f, "slerp");
    kxEvalQuatSlerp(keys, 2, 20, q);
    // At the last key the result must be the stored key, with no rounding from a blend, hence the
    // tolerance of 0.
    ExpectQuatNear(q, quarter, 0, "last key");

    // The blend takes the shorter arc: the second key's sign does not matter.
    const kxKeyQuaternion flipped[] = {{0, {0, 0, 0, 1}},
                                       {20, {-quarter[0], -quarter[1], -quarter[2], -quarter[3]}}};
    // The negated key makes the dot product of the two keys negative. Without a sign change the
    // blend would go the long way round and not match the reference.
    kxEvalQuatBlend(flipped, 2, 5, q);
    ExpectQuatNear(q, Nlerp({0, 0, 0, 1}, quarter, 0.25), 1e-6f, "blend, flipped key");

    // q and -q are one rotation: the blend between them stays on it.
    const kxKeyQuaternion same[] = {{0, {0, 0, 0, 1}}, {2, {0, 0, 0, -1}}};
    // Half way between q and -q a plain blend adds up to the zero quaternion, which cannot be
    // normalised. Choosing the sign first makes both ends equal.
    kxEvalQuatBlend(same, 2, 1, q);
    ExpectQuatNear(q, {0, 0, 0, 1}, 0, "q to -q");
}

// The spline needs a neighbour key on both sides of a segment. With five keys only the two middle
// segments have that, and the first and last must give exactly what the slerp gives.
TEST(KxMotionKeys, SquadUsesSlerpOnTheOuterSegments) {
    // Uneven turns about z so that the spline differs from slerp where it applies.
    const double turns[] = {0.0, 0.2, 1.0, 1.3, 2.0};
    kxKeyQuaternion keys[5];
    for (int i = 0; i < 5; ++i) {
        const Quat q = AboutAxis(2, turns[i]);
        keys[i] = {float(10 * i), {q[0], q[1], q[2], q[3]}};
    }
    for (float frame : {2.5f, 7.5f, 32.5f, 37.5f}) { // segments 0 and 3 (the second-to-last)
        float squad[4];
        float slerp[4];
        kxEvalQuatSquad(keys, 5, frame, squad);
        kxEvalQuatSlerp(keys, 5, frame, slerp);
        for (int i = 0; i < 4; ++i) {
            // Exact equality is intended here: on the outer segments the squad has to do the same
            // arithmetic as the slerp, not merely come close to it.
            EXPECT_EQ(squad[i], slerp[i]) << "frame " << frame;
        }
    }
    // Inner segments run the spline: it meets the keys but not the slerp in between.
    float q[4];
    // Frame 10 begins an inner segment, so the key is met by evaluating the spline and a small
    // rounding error is allowed. The last key at frame 40 is returned as stored and gets no
    // tolerance.
    kxEvalQuatSquad(keys, 5, 10, q);
    ExpectQuatNear(q, AboutAxis(2, 0.2), 1e-5f, "key 1");
    kxEvalQuatSquad(keys, 5, 40, q);
    ExpectQuatNear(q, AboutAxis(2, 2.0), 0, "last key");
    float slerp[4];
    kxEvalQuatSquad(keys, 5, 15, q);
    kxEvalQuatSlerp(keys, 5, 15, slerp);
    // Without this check an evaluator that used slerp everywhere would pass the test. All turns
    // are about z, so a different turn shows in component z.
    EXPECT_GT(std::fabs(q[2] - slerp[2]), 1e-3f);
    // Still a turn about z of unit length.
    EXPECT_NEAR(q[0], 0.0f, 1e-6f);
    EXPECT_NEAR(q[2] * q[2] + q[3] * q[3], 1.0f, 1e-4f);
}

// Checks that the order code selects the conversion and that each of the evaluators tried here
// passes it on. The rows for 0x500 and 0x200 must give the XYZ result, as must the code 0 used at
// the end of the test.
TEST(KxMotionKeys, AngleKeysTurnIntoQuaternionsInTheirOrder) {
    struct Order {
        uint32_t code;
        void (*reference)(float*, int32_t, int32_t, int32_t);
    };
    const Order orders[] = {{KX_ROTATION_XYZ, kxQuaternionFromAnglesXYZ},
                            {KX_ROTATION_XZY, kxQuaternionFromAnglesXZY},
                            {KX_ROTATION_ZXY, kxQuaternionFromAnglesZXY},
                            {0x500, kxQuaternionFromAnglesXYZ},
                            {0x200, kxQuaternionFromAnglesXYZ}};
    const kxKeyVector16 short_keys[] = {{0, {0, 0, 0}}, {10, {0x1000, 0x2000, 0x3000}}};
    const kxKeyVectorInt int_keys[] = {{0, {0, 0, 0}}, {10, {0x1000, 0x2000, 0x3000}}};
    // Frames 10 and 12 lie on and past the last key, so no blending takes place. Each result must
    // equal the direct conversion of that key's angles exactly, which separates a wrong order from
    // a blend error.
    for (const Order& order : orders) {
        float expected[4];
        order.reference(expected, 0x1000, 0x2000, 0x3000);
        const Quat e = {expected[0], expected[1], expected[2], expected[3]};
        float q[4];
        kxEulerToQuaternion(q, 0x1000, 0x2000, 0x3000, order.code);
        ExpectQuatNear(q, e, 0, "conversion");
        kxEvalQuatBlendAngles16(short_keys, 2, 10, q, order.code);
        ExpectQuatNear(q, e, 0, "16-bit blend");
        kxEvalQuatSlerpAnglesInt(int_keys, 2, 12, q, order.code);
        ExpectQuatNear(q, e, 0, "int slerp");
        kxEvalQuatSquadAngles16(short_keys, 2, 10, q, order.code);
        ExpectQuatNear(q, e, 0, "16-bit squad");
    }
    // Half way between 0 and a quarter turn about z: an eighth of a turn.
    const kxKeyVector16 about_z[] = {{0, {0, 0, 0}}, {10, {0, 0, 0x4000}}};
    float q[4];
    // 0x4000 is a quarter of the 65536 steps in a full turn. The keys are turned into quaternions
    // first and blended as such, and half way the blend and the true rotation agree.
    kxEvalQuatBlendAngles16(about_z, 2, 5, q, 0);
    ExpectQuatNear(q, AboutAxis(2, kPi / 4), 1e-4f, "blend of angles");
    const kxKeyVectorInt about_x[] = {{0, {0, 0, 0}}, {10, {0x4000, 0, 0}}};
    kxEvalQuatBlendAnglesInt(about_x, 2, 5, q, 0);
    ExpectQuatNear(q, AboutAxis(0, kPi / 4), 1e-4f, "blend of int angles");
}

// ---- guarded cases: no keys, keys with equal frames -----------------------------------------------

TEST(KxMotionKeys, NoKeysWriteNothing) {
    // The value 42 marks the outputs as untouched. Evaluators must return 0 for a count of 0
    // without reading the null key pointer and must leave the output alone, so that a caller can
    // keep an earlier value.
    float f = 42;
    int32_t i = 42;
    uint32_t u = 42;
    int16_t s = 42;
    float v[4] = {42, 42, 42, 42};
    int32_t iv[3] = {42, 42, 42};
    int16_t sv[3] = {42, 42, 42};
    EXPECT_EQ(kxEvalLinearFloat(nullptr, 0, 1, &f), 0);
    EXPECT_EQ(kxEvalLinearInt(nullptr, 0, 1, &i), 0);
    EXPECT_EQ(kxEvalLinearUnsigned(nullptr, 0, 1, &u), 0);
    EXPECT_EQ(kxEvalLinear16(nullptr, 0, 1, &s), 0);
    EXPECT_EQ(kxEvalLinearVector(nullptr, 0, 1, v), 0);
    EXPECT_EQ(kxEvalLinearVectorInt(nullptr, 0, 1, iv), 0);
    EXPECT_EQ(kxEvalLinearVector16(nullptr, 0, 1, sv), 0);
    EXPECT_EQ(kxEvalLinearPair(nullptr, 0, 1, v), 0);
    EXPECT_EQ(kxEvalStep(nullptr, 0, 1, &u), 0);
    EXPECT_EQ(kxEvalStep16(nullptr, 0, 1, &s), 0);
    EXPECT_EQ(kxEvalStepVector(nullptr, 0, 1, v), 0);
    EXPECT_EQ(kxEvalStepVector16(nullptr, 0, 1, sv), 0);
    EXPECT_EQ(kxEvalStepQuaternion(nullptr, 0, 1, v), 0);
    EXPECT_EQ(kxEvalStepPair(nullptr, 0, 1, v), 0);
    EXPECT_EQ(kxEvalStepWholeFrame(nullptr, 0, 1, &i), 0);
    EXPECT_EQ(kxEvalBezierFloat(nullptr, 0, 1, &f), 0);
    EXPECT_EQ(kxEvalBezierInt(nullptr, 0, 1, &i), 0);
    EXPECT_EQ(kxEvalHermiteFloat(nullptr, 0, 1, &f), 0);
    EXPECT_EQ(kxEvalHermiteInt(nullptr, 0, 1, &i), 0);
    EXPECT_EQ(kxEvalHermite16(nullptr, 0, 1, &s), 0);
    EXPECT_EQ(kxEvalQuatBlend(nullptr, 0, 1, v), 0);
    EXPECT_EQ(kxEvalQuatSlerpAngles16(nullptr, 0, 1, v, 0), 0);
    EXPECT_EQ(kxEvalQuatSquadAnglesInt(nullptr, 0, 1, v, 0), 0);
    // The outputs are shared by several calls above and checked once here, so a failure points to
    // the group of calls using that variable and not to a single one.
    EXPECT_EQ(f, 42.0f);
    EXPECT_EQ(i, 42);
    EXPECT_EQ(u, 42u);
    EXPECT_EQ(s, 42);
    EXPECT_EQ(v[0], 42.0f);
    EXPECT_EQ(v[3], 42.0f);
    EXPECT_EQ(iv[0], 42);
    EXPECT_EQ(sv[0], 42);
}

TEST(KxMotionKeys, KeysWithEqualFramesGiveTheLaterValue) {
    // Before the first key the first segment is used; when its keys share a frame the later key
    // wins instead of a division by zero. Behind them the search finds the later key anyway.
    for (float frame : {-3.0f, 5.0f}) {
        SCOPED_TRACE(frame);
        // At frame -3 the first segment runs from 5 to 5 and has no length, so its second value,
        // 2, is the answer. At frame 5 the last key at or before the frame is also the second one.
        // The same three-key pattern is repeated below for each type.
        const kxKeyFloat f[] = {{5, 1}, {5, 2}, {10, 3}};
        float fo = 0;
        kxEvalLinearFloat(f, 3, frame, &fo);
        EXPECT_EQ(fo, 2.0f);
        const kxKeyInt i[] = {{5, 1}, {5, 2}, {10, 3}};
        int32_t io = 0;
        kxEvalLinearInt(i, 3, frame, &io);
        EXPECT_EQ(io, 2);
        const kxKey16 s[] = {{5, 1}, {5, 2}, {10, 3}};
        int16_t so = 0;
        kxEvalLinear16(s, 3, frame, &so);
        EXPECT_EQ(so, 2);
        const kxKeyVector v[] = {{5, {1, 1, 1}}, {5, {2, 2, 2}}, {10, {3, 3, 3}}};
        float vo[3] = {};
        kxEvalLinearVector(v, 3, frame, vo);
        EXPECT_EQ(vo[2], 2.0f);
        const kxKeyVector16 sv[] = {{5, {1, 1, 1}}, {5, {2, 2, 2}}, {10, {3, 3, 3}}};
        int16_t svo[3] = {};
        kxEvalLinearVector16(sv, 3, frame, svo);
        EXPECT_EQ(svo[1], 2);
        const kxKeyHermiteFloat h[] = {{5, 1, 0, 1}, {5, 2, 1, 0}, {10, 3, 0, 0}};
        float ho = 0;
        kxEvalHermiteFloat(h, 3, frame, &ho);
        EXPECT_EQ(ho, 2.0f);
        const kxKeyHermite16 h16[] = {{5, 1, 0, 1}, {5, 2, 1, 0}, {10, 3, 0, 0}};
        int16_t h16o = 0;
        kxEvalHermite16(h16, 3, frame, &h16o);
        EXPECT_EQ(h16o, 2);
        // The time handles are not 0, so the control points differ although both keys lie at frame
        // 5. The guard has to test the key frames and not the shape of the curve.
        const kxKeyBezierFloat b[] = {{5, 1, 0, 0, 1, 0}, {5, 2, -1, 0, 1, 0}, {10, 3, -1, 0, 0, 0}};
        float bo = 0;
        kxEvalBezierFloat(b, 3, frame, &bo);
        EXPECT_EQ(bo, 2.0f);
        // Differs clearly from the identity in the keys around it, so both a wrong key and a blend
        // would be noticed at tolerance 0.
        const Quat later = AboutAxis(0, 1.0);
        const kxKeyQuaternion q[] = {
            {5, {0, 0, 0, 1}}, {5, {later[0], later[1], later[2], later[3]}}, {10, {0, 0, 0, 1}}};
        float qo[4] = {};
        kxEvalQuatSlerp(q, 3, frame, qo);
        ExpectQuatNear(qo, later, 0, "slerp");
        kxEvalQuatSquad(q, 3, frame, qo);
        ExpectQuatNear(qo, later, 0, "squad");
    }
}

// ---- event keys, user channels, visibility ---------------------------------------------------------

struct Fired {
    float frame;
    int32_t value;
};
// Global because the callback is a plain function that receives nothing but the record, with no
// place for a pointer to the test.
std::vector<Fired> g_fired;
// Holds copies of the whole records, so tests can look at each report after the call that made it
// has returned.
std::vector<kxMotionCallbackInfo> g_calls;

// The value is taken here as an integer whatever the channel holds. Tests of float channels read
// value.f from the copy in g_calls instead.
void Record(kxMotionCallbackInfo* info) {
    g_fired.push_back({info->frame, info->value.i});
    g_calls.push_back(*info);
}

// Sets the callback and window for one test and restores the start-up state after it.
class KxMotionCallback : public ::testing::Test {
protected:
    // The lists outlive a single test, so reports left by the previous one would otherwise be
    // counted again.
    void SetUp() override {
        g_fired.clear();
        g_calls.clear();
        kxSetMotionCallback(Record);
    }
    // GoogleTest also runs this after a failed ASSERT, so a test that stops early cannot pass its
    // callback or window on to the next one.
    void TearDown() override {
        kxSetMotionCallback(nullptr);
        kxSetEventWindow(1.0f);
    }
};

// Calls the reporting function directly with its own window argument, so the global event window
// plays no part here. Two keys share frame 11 to show that both are reported and in which order.
TEST_F(KxMotionCallback, EventKeysInTheirWindow) {
    const kxKeyEvent keys[] = {{10, 100}, {11, 110}, {11, 111}, {20, 200}};
    struct Case {
        float frame, window;
        std::vector<int32_t> values; // in reporting order
    };
    // A positive window covers the frames after frame - window up to and including frame, so steps
    // of 1 with window 1 meet each key once. A negative window covers frame up to but not
    // including frame - window: from 10 with -1.5 it reaches to 11.5 and takes in both keys at 11.
    const Case cases[] = {
        {11, 1, {111, 110}}, // keys exactly at the frame, latest first; 10 lies on the window edge
        {11.5f, 1, {111, 110}},
        {10.5f, 1, {100}},
        {11, 2, {111, 110, 100}}, // a wider window reaches back to 10
        {9.99f, 1, {}},
        {5, 100, {}}, // nothing at or before the frame
        {30, 1, {}},
        {30, 10.5f, {200}},
        {10, -1, {100}}, // a negative window looks ahead, earliest first
        {10, -1.5f, {100, 110, 111}},
        {10.5f, -1, {110, 111}},
        {25, -10, {}},
        {11, 0, {}}, // an empty window
    };
    for (const Case& c : cases) {
        g_fired.clear();
        kxMotionCallbackInfo info = {};
        info.node_index = 3;
        kxFireEventKeys(keys, 4, c.frame, c.window, Record, &info);
        std::vector<int32_t> values;
        for (const Fired& f : g_fired) {
            values.push_back(f.value);
        }
        EXPECT_EQ(values, c.values) << "frame " << c.frame << " window " << c.window;
    }
    // Each report carries its key's frame; the rest of the record is left as given.
    g_calls.clear();
    kxMotionCallbackInfo info = {};
    info.node_index = 3;
    kxFireEventKeys(keys, 4, 11, 2, Record, &info);
    // Stops the test here on a wrong count, because the lines below index into the list.
    ASSERT_EQ(g_calls.size(), 3u);
    // Reports run from the latest key back, so the key at 10 comes last although it is the first
    // in the array.
    EXPECT_EQ(g_calls[2].frame, 10.0f);
    EXPECT_EQ(g_calls[0].frame, 11.0f);
    EXPECT_EQ(g_calls[2].node_index, 3);

    // Keys at 10 and 11 with window 1: at 11 only the key at 11.
    const kxKeyEvent pair[] = {{10, 1}, {11, 2}};
    g_fired.clear();
    kxFireEventKeys(pair, 2, 11, 1, Record, &info);
    ASSERT_EQ(g_fired.size(), 1u);
    EXPECT_EQ(g_fired[0].frame, 11.0f);
    // No keys or no callback: nothing.
    g_fired.clear();
    // The key pointer is valid in this call; the count of 0 alone must stop the reporting.
    kxFireEventKeys(pair, 0, 11, 1, Record, &info);
    kxFireEventKeys(pair, 2, 11, 1, nullptr, &info);
    EXPECT_TRUE(g_fired.empty());
}

// Unlike the event keys above, the far edge of the window counts: the key at 10 is still in force
// at frame 11 with window 1. Only the latest key at or before the frame is looked at, so frame 14
// with window 5 finds 7 at a distance of 4.
TEST_F(KxMotionCallback, EventWindowKeyOfMaterialChannels) {
    const kxKeyInt keys[] = {{10, 7}, {20, 9}};
    struct Case {
        float frame, window;
        int result;
        int32_t value;
    };
    const Case cases[] = {
        {10, 1, 1, 7}, {10.5f, 1, 1, 7}, {11, 1, 1, 7}, {11.5f, 1, 0, 0}, {9, 1, 0, 0}, // before the key
        {14, 5, 1, 7}, {25, 5, 1, 9},    {26, 5, 0, 0},
    };
    for (const Case& c : cases) {
        // This evaluator has no window argument and takes the global one, which TearDown sets
        // back.
        kxSetEventWindow(c.window);
        // Starts at -1 so that the 0 expected on a miss proves that a value was written.
        int32_t value = -1;
        EXPECT_EQ(kxEvalEventWindowKey(keys, 2, c.frame, &value), c.result) << "frame " << c.frame;
        EXPECT_EQ(value, c.value) << "frame " << c.frame;
    }
    int32_t value = -1;
    // Having no keys writes 0 as well. The evaluators in NoKeysWriteNothing leave the output alone
    // in that case, so callers cannot treat the two alike.
    EXPECT_EQ(kxEvalEventWindowKey(keys, 0, 10, &value), 0);
    EXPECT_EQ(value, 0);
}

// ---- written motions: writer, relocation, reader ----------------------------------------------------

// A chunk file relocated in place in 4-byte aligned storage, with its motion payload found (not
// yet checked) so that tests can damage it before the check.
struct LoadedFile {
    // Whole 32-bit words give the alignment that the records need. The area and the payload point
    // into this buffer, so a copied LoadedFile would still refer to the buffer of the first.
    std::vector<uint32_t> storage;
    // The length in bytes, kept apart because the storage is rounded up. A file of 10 bytes takes
    // 3 words, and the extra 2 bytes must not be counted as part of the file.
    size_t size = 0;
    kxChunkArea area = {};
    kxMotion* payload = nullptr;

    explicit LoadedFile(const std::vector<unsigned char>& file)
        : storage(file.size() / 4 + 1), size(file.size()) {
        std::memcpy(storage.data(), file.data(), file.size());
        // Relocation has to come first, as it fills in the area that the second check reads. Fatal
        // assertions cannot be used in a constructor, so a failure is only recorded and payload
        // stays null.
        if (kxRelocateChunkFile(storage.data(), size, &area) != 1 || kxValidateChunkFile(&area) != 1) {
            ADD_FAILURE() << "the written file does not load";
            return;
        }
        // Takes a chunk of any tag. The motion inside is not validated at this point, which is
        // what lets a test damage it and then see the motion check refuse it.
        const uint32_t any = KX_CHUNK_TAG_ANY;
        void* found = nullptr;
        void** const outputs[] = {&found};
        kxFindChunks(&area, &any, outputs, 1, KX_FIND_ANY);
        payload = static_cast<kxMotion*>(found);
    }
    // Does no range check and follows the current channel pointer, so it must be used before a
    // test damages that pointer.
    kxMotionChannel* Channel(int i) { return payload->channels.get() + i; }
    // Expects success and records a failure otherwise, so it is only for files that hold a valid
    // motion. Callers still have to test the result for null before they use it.
    const kxMotion* Read() {
        const kxMotion* motion = nullptr;
        EXPECT_EQ(kxReadMotion(&area, &motion), 1);
        return motion;
    }
};

kxMotionChannelDesc Desc(uint32_t target, uint32_t key_flags, int32_t index = 0) {
    // The last four numbers are active_from, active_to, range_start and range_end, so the channel
    // is active and wraps over the same frames 0 to 20.
    return {target, key_flags, index, 0, 20, 0, 20};
}

// A node motion over frames 0 to 20 with one channel of each kind of key. Each channel repeats
// over 0 to 20 by its own flags.
enum FixtureChannel {
    // The names are indices into the channel array, so their order must follow the AddChannel
    // calls in FixtureFile. The validation cases also use plain channel numbers, which have to be
    // changed together with this list.
    TX_LINEAR,
    RX_16BIT,
    SX_HERMITE,
    TY_BEZIER,
    QUAT_BLEND,
    RY_STEP,
    // Must stay the last channel added: a validation case raises its key count on the assumption
    // that its key array is the last one.
    HIDE,
    FIXTURE_CHANNELS
};

// Shared by the keys in FixtureFile and the reference in Expected, so both start from the same
// rounded floats.
const Quat kQuarterAboutY = AboutAxis(1, kPi / 2);

// The play mode goes to the motion only; the channels repeat whatever it is. This lets a clamping
// motion be tested against channels that would wrap to frame 0 at its end.
std::vector<unsigned char> FixtureFile(uint32_t play_mode) {
    kxMotionWriter writer(KX_MOTION_NODE | play_mode, 0, 20);
    const uint32_t repeat = KX_MOTION_REPEAT;
    writer.AddChannel(Desc(0x100, KX_KEY_LINEAR | repeat),
                      std::vector<kxKeyFloat>{{0, 0}, {10, 10}, {20, 0}});
    // Crosses the half turn in the first segment and stays level in the second, so the wrap is
    // visible only before frame 10.
    writer.AddChannel(Desc(0x800 | KX_TARGET_INT16, KX_KEY_LINEAR | repeat),
                      std::vector<kxKey16>{{0, 32000}, {10, -32000}, {20, -32000}});
    writer.AddChannel(Desc(0x8000, KX_KEY_HERMITE | repeat),
                      std::vector<kxKeyHermiteFloat>{{0, 0, 0, 2}, {20, 10, 0, 0}});
    writer.AddChannel(
        Desc(0x200, KX_KEY_BEZIER | repeat),
        std::vector<kxKeyBezierFloat>{{0, 0, 0, 0, 20.0f / 3, 4}, {20, 10, -20.0f / 3, 2, 0, 0}});
    const Quat& q = kQuarterAboutY;
    writer.AddChannel(Desc(0x4000, KX_KEY_QUAT_BLEND | repeat),
                      std::vector<kxKeyQuaternion>{{0, {0, 0, 0, 1}}, {20, {q[0], q[1], q[2], q[3]}}});
    // There is no key at the end, so the second value has to hold from frame 10 through to the
    // end.
    writer.AddChannel(Desc(0x1000, KX_KEY_STEP | repeat), std::vector<kxKeyInt>{{0, 100}, {10, 200}});
    writer.AddChannel(Desc(0x100000, KX_KEY_STEP | repeat), std::vector<kxKeyInt>{{0, 0}, {8, 1}, {12, 0}});
    return writer.BuildFile(KX_TAG_NZMO);
}

// The fixture's values at channel frame c, by hand.
struct FixtureValues {
    float tx;
    int16_t rx;
    float sx, ty;
    Quat rotation;
    int32_t ry, hide;
};

FixtureValues Expected(float c) {
    const double s = c / 20.0;
    const double mt = 1 - s;
    // Right only at frame 0, 2.5, 5 or from 10 on. A new case at another frame between 0 and 10
    // needs its own branch here, or the test will compare with the wrong angle.
    int16_t rx = -32000;
    if (c == 0) {
        rx = 32000;
    } else if (c == 2.5f) {
        rx = 32384; // a quarter of the way from 32000 up through the half turn to -32000
    } else if (c == 5) {
        rx = -32768;
    }
    // For sx the out-slope 2 over 20 frames is 40, which with a rise of 10 expands to 20 s^3 - 50
    // s^2 + 40 s; ty is the curve from BezierSegments. At frame 5, s is 0.25, giving tx 5, sx
    // 7.1875, ty 3.53125, ry 100 and hide 0.
    return {c <= 10 ? c : 20 - c,
            rx,
            float(((20 * s - 50) * s + 40) * s),
            float(12 * s * mt * mt + 36 * s * s * mt + 10 * s * s * s),
            Nlerp({0, 0, 0, 1}, kQuarterAboutY, s),
            c < 10 ? 100 : 200,
            (int(c) >= 8 && int(c) < 12) ? 1 : 0};
}

// Applies the evaluation protocol to every channel of the fixture at the motion frame.
FixtureValues Evaluate(const kxMotion* motion, float motion_frame) {
    FixtureValues v = {};
    const kxMotionChannel* channels = motion->channels.get();
    // Each channel gets its own frame, since its play mode may map the motion frame to something
    // different from its neighbours.
    float frame[FIXTURE_CHANNELS];
    for (int i = 0; i < FIXTURE_CHANNELS; ++i) {
        // This has to run before the evaluators, which know nothing of play modes or active
        // windows. The final 1 switches on the rule that holds the last key at the end of a
        // clamping motion.
        EXPECT_EQ(kxCheckChannelFrame(&frame[i], motion, &channels[i], motion_frame, 1), 1)
            << "channel " << i;
    }
    auto keys = [&](int i) { return channels[i].keys.get(); };
    auto count = [&](int i) { return channels[i].key_count; };
    kxEvalLinearFloat(static_cast<const kxKeyFloat*>(keys(TX_LINEAR)), count(TX_LINEAR), frame[TX_LINEAR],
                      &v.tx);
    kxEvalLinear16(static_cast<const kxKey16*>(keys(RX_16BIT)), count(RX_16BIT), frame[RX_16BIT], &v.rx);
    kxEvalHermiteFloat(static_cast<const kxKeyHermiteFloat*>(keys(SX_HERMITE)), count(SX_HERMITE),
                       frame[SX_HERMITE], &v.sx);
    kxEvalBezierFloat(static_cast<const kxKeyBezierFloat*>(keys(TY_BEZIER)), count(TY_BEZIER),
                      frame[TY_BEZIER], &v.ty);
    kxEvalQuatBlend(static_cast<const kxKeyQuaternion*>(keys(QUAT_BLEND)), count(QUAT_BLEND),
                    frame[QUAT_BLEND], v.rotation.data());
    // No cast is needed because this evaluator takes untyped keys and output. It copies the 32-bit
    // word, so a signed variable serves here as well as an unsigned one does in the step test.
    kxEvalStep(keys(RY_STEP), count(RY_STEP), frame[RY_STEP], &v.ry);
    v.hide = kxEvalVisibilityKey(&channels[HIDE], frame[HIDE]);
    return v;
}

TEST(KxMotionFile, WrittenMotionsEvaluateInEveryPlayMode) {
    // The field running is the frame before the motion's play mode, and motion_frame is what that
    // mode should make of it. The second is not used when applies is 0.
    struct Case {
        uint32_t mode;
        float running;
        int applies;
        float motion_frame;
    };
    // The motion frames here are kept to 0, 2.5, 5, 15 and 20, which Expected can answer. For
    // example, 42.5 repeats to 42.5 - 40 = 2.5, and 37.5 mirrors to 40 - 37.5 = 2.5.
    const Case cases[] = {
        {KX_MOTION_REPEAT, 15, 1, 15},
        {KX_MOTION_REPEAT, 25, 1, 5},
        {KX_MOTION_REPEAT, -5, 1, 15},
        {KX_MOTION_REPEAT, 42.5f, 1, 2.5f},
        {KX_MOTION_REPEAT, 20, 1, 0},
        {KX_MOTION_MIRROR, 25, 1, 15},
        {KX_MOTION_MIRROR, 35, 1, 5},
        {KX_MOTION_MIRROR, -5, 1, 5},
        {KX_MOTION_MIRROR, 37.5f, 1, 2.5f},
        {KX_MOTION_MIRROR, 40, 1, 0},
        {KX_MOTION_ONCE, 5, 1, 5},
        {KX_MOTION_ONCE, 15, 1, 15},
        {KX_MOTION_ONCE, 20, 0, 0},
        {KX_MOTION_ONCE, -1, 0, 0},
        {KX_MOTION_CLAMP, -3, 1, 0},
        {KX_MOTION_CLAMP, 15, 1, 15},
        // At the end a clamping motion holds every channel's last key, although the channels
        // repeat on their own.
        {KX_MOTION_CLAMP, 20, 1, 20},
        {KX_MOTION_CLAMP, 25, 1, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "mode " << std::hex << c.mode << std::dec << " frame " << c.running);
        LoadedFile file(FixtureFile(c.mode));
        const kxMotion* motion = file.Read();
        ASSERT_NE(motion, nullptr);
        float motion_frame = -1;
        ASSERT_EQ(kxCheckMotionFrame(&motion_frame, motion->flags, motion->start_frame, motion->end_frame,
                                     c.running),
                  c.applies);
        // A frame that the motion refuses has no pose, so there is nothing to evaluate or compare.
        if (!c.applies) {
            continue;
        }
        EXPECT_EQ(motion_frame, c.motion_frame);
        const FixtureValues expected = Expected(c.motion_frame);
        const FixtureValues actual = Evaluate(motion, motion_frame);
        EXPECT_FLOAT_EQ(actual.tx, expected.tx);
        EXPECT_EQ(actual.rx, expected.rx);
        EXPECT_NEAR(actual.sx, expected.sx, 1e-5f);
        // Looser than the Hermite check above, because the Bezier value depends on a time
        // parameter that is itself found approximately.
        EXPECT_NEAR(actual.ty, expected.ty, 1e-4f);
        ExpectQuatNear(actual.rotation.data(), expected.rotation, 1e-6f, "rotation");
        EXPECT_EQ(actual.ry, expected.ry);
        EXPECT_EQ(actual.hide, expected.hide);
    }
}

TEST(KxMotionFile, WriterStoresTheRecordsAsGiven) {
    kxMotionWriter writer(KX_MOTION_LIGHT | KX_MOTION_ONCE, -2.5f, 40);
    // Nearly all fields hold different numbers, so two of them swapped by the writer or the record
    // layout would be found below.
    const kxMotionChannelDesc desc = {0x2000000, KX_KEY_STEP | KX_MOTION_CLAMP, 7, 1, 30, 2, 29};
    // The return value is the index of the new channel, counted from 0; a refused channel gives -1
    // instead.
    EXPECT_EQ(writer.AddChannel(desc, std::vector<kxKeyFloat>{{1, 0.5f}, {2, 0.25f}}), 0);
    EXPECT_EQ(writer.AddChannel(Desc(0x700, KX_KEY_LINEAR | KX_MOTION_CLAMP),
                                std::vector<kxKeyVector>{{0, {1, 2, 3}}}),
              1);
    // Key sizes must be whole 16-bit units; keys must be given.
    EXPECT_EQ(writer.AddChannel(desc, nullptr, 1, 8), -1);
    EXPECT_EQ(writer.AddChannel(desc, "abc", 1, 3), -1);
    EXPECT_EQ(writer.AddChannel(desc, "abcd", 1, 0), -1);
    // The three refused calls must leave no trace, neither a channel nor a gap in the numbering.
    EXPECT_EQ(writer.GetChannelCount(), 2);

    LoadedFile file(writer.BuildFile(KX_TAG_NZML));
    const kxMotion* motion = file.Read();
    ASSERT_NE(motion, nullptr);
    EXPECT_EQ(motion->flags, KX_MOTION_LIGHT | KX_MOTION_ONCE);
    EXPECT_EQ(motion->start_frame, -2.5f);
    EXPECT_EQ(motion->end_frame, 40.0f);
    ASSERT_EQ(motion->channel_count, 2);
    const kxMotionChannel& c = motion->channels.get()[0];
    EXPECT_EQ(c.target_flags, 0x2000000u);
    EXPECT_EQ(c.key_flags, KX_KEY_STEP | KX_MOTION_CLAMP);
    EXPECT_EQ(c.target_index, 7);
    EXPECT_EQ(c.active_from, 1.0f);
    EXPECT_EQ(c.active_to, 30.0f);
    EXPECT_EQ(c.range_start, 2.0f);
    EXPECT_EQ(c.range_end, 29.0f);
    EXPECT_EQ(c.key_count, 2u);
    EXPECT_EQ(c.reserved, 0u);
    const auto* keys = static_cast<const kxKeyFloat*>(c.keys.get());
    EXPECT_EQ(keys[1].frame, 2.0f);
    // 0.25 and the other numbers used here are exact in binary, so they can be compared without a
    // tolerance.
    EXPECT_EQ(keys[1].value, 0.25f);
    const auto* vector = static_cast<const kxKeyVector*>(motion->channels.get()[1].keys.get());
    EXPECT_EQ(vector[0].value[2], 3.0f);

    // A motion without channels has a null channel array and is valid.
    LoadedFile empty(kxMotionWriter(KX_MOTION_NODE | KX_MOTION_REPEAT, 0, 10).BuildFile(KX_TAG_NZMO));
    const kxMotion* none = empty.Read();
    ASSERT_NE(none, nullptr);
    // The null array is accepted because the count is 0. The same null with channels counted is
    // refused in the validation cases.
    EXPECT_EQ(none->channel_count, 0);
    EXPECT_EQ(none->channels.get(), nullptr);
}

TEST(KxMotionFile, ReaderTakesTheFirstMotionChunk) {
    kxMotionWriter camera(KX_MOTION_CAMERA | KX_MOTION_CLAMP, 0, 10);
    kxMotionWriter node(KX_MOTION_NODE | KX_MOTION_CLAMP, 0, 20);
    kxChunkWriter writer;
    // A chunk that is not a motion comes first, so the reader has to search by tag and cannot
    // simply take the first chunk.
    writer.BeginChunk(KX_TAG_NZCA);
    writer.Append("\0\0\0\0\0\0\0\0", 8);
    // Write returns where the motion record starts, counted from the base of the area, which is
    // used below to prove which of the two motions was read.
    const uint32_t first = camera.Write(&writer, KX_TAG_NZMC);
    node.Write(&writer, KX_TAG_NZMO);
    LoadedFile file(writer.Build());
    const kxMotion* motion = file.Read();
    ASSERT_NE(motion, nullptr);
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(motion), file.area.base + first);
    EXPECT_EQ(motion->flags & KX_MOTION_KIND_MASK, KX_MOTION_CAMERA);

    // The same node motion is stored under each of these tags and read every time, so the reader
    // accepts it by chunk tag without comparing it with the kind in the flags.
    for (uint32_t tag : {KX_TAG_NZMA, KX_TAG_NZML, KX_TAG_NZMO}) {
        LoadedFile one(node.BuildFile(tag));
        EXPECT_NE(one.Read(), nullptr);
    }
    // A morph-motion file: the payload of its first chunk, whatever its tag.
    LoadedFile morph(
        kxMotionWriter(KX_MOTION_MORPH | KX_MOTION_REPEAT, 0, 5).BuildFile(KX_TAG_NZMM, KX_TAG_NLIF));
    const kxMotion* morph_motion = morph.Read();
    ASSERT_NE(morph_motion, nullptr);
    EXPECT_EQ(morph_motion->flags & KX_MOTION_KIND_MASK, KX_MOTION_MORPH);

    // No motion chunk, or no relocated file: nothing, and no error.
    kxChunkWriter plain;
    plain.BeginChunk(KX_TAG_NZCA);
    plain.Append("\0\0\0\0\0\0\0\0", 8);
    LoadedFile without(plain.Build());
    // Any address that is not null will do, as it is never followed. It shows that the reader
    // itself clears the output when there is no motion.
    const kxMotion* out = reinterpret_cast<const kxMotion*>(&out);
    EXPECT_EQ(kxReadMotion(&without.area, &out), 0);
    EXPECT_EQ(out, nullptr);
    const kxChunkArea unloaded = {};
    EXPECT_EQ(kxReadMotion(&unloaded, &out), 0);
    EXPECT_EQ(out, nullptr);
}

// ---- validation ------------------------------------------------------------------------------------

TEST(KxMotionFile, ValidationRefusesBadMotions) {
    // Collects the debug messages, so the test can demand silence for a valid motion and a message
    // for each refused one.
    oxtest::DebugCapture capture;
    // Each damage function changes the loaded motion after the chunk file as a whole has been
    // accepted, so only the motion check can notice it. A null message means that the wording is
    // not checked, though some text is still required for a refusal.
    struct Case {
        const char* name;
        void (*damage)(LoadedFile&);
        int expected;
        const char* message;
    };
    const Case cases[] = {
        {"untouched", [](LoadedFile&) {}, KX_MOTION_VALID, nullptr},
        {"repeat range of length 0", [](LoadedFile& f) { f.payload->end_frame = f.payload->start_frame; },
         KX_MOTION_BAD_RANGE, "kxValidateMotion: play range"},
        {"mirror range backwards",
         [](LoadedFile& f) {
             // The start is 0, so an end of -1 makes the length negative. Mirror needs a positive
             // length just as repeat does.
             f.payload->flags = KX_MOTION_NODE | KX_MOTION_MIRROR;
             f.payload->end_frame = -1;
         },
         KX_MOTION_BAD_RANGE, nullptr},
        {"repeat range to infinity", [](LoadedFile& f) { f.payload->end_frame = INFINITY; },
         KX_MOTION_BAD_RANGE, nullptr},
        {"repeat range of NaN", [](LoadedFile& f) { f.payload->start_frame = kNaN; }, KX_MOTION_BAD_RANGE,
         nullptr},
        {"once range of length 0 (no division)",
         [](LoadedFile& f) {
             // Once only compares the frame with its limits and never divides by the length. An
             // empty range then simply never applies and is not an error.
             f.payload->flags = KX_MOTION_NODE | KX_MOTION_ONCE;
             f.payload->end_frame = 0;
         },
         KX_MOTION_VALID, nullptr},
        {"unchecked repeat range of length 0",
         [](LoadedFile& f) {
             // The repeat bit stays set beside the new one. The unchecked bit has to win, because
             // the range is then not used to fold the frame.
             f.payload->flags |= KX_MOTION_UNCHECKED;
             f.payload->end_frame = 0;
         },
         KX_MOTION_VALID, nullptr},
        {"channel repeat range of length 0", [](LoadedFile& f) { f.Channel(3)->range_end = 0; },
         KX_MOTION_BAD_RANGE, "kxValidateMotion: channel 3: play range"},
        {"channel clamp range of length 0",
         [](LoadedFile& f) {
             // The assignment replaces the whole word, so the Bezier key type has to be given
             // again or the channel would be refused for having none.
             f.Channel(3)->key_flags = KX_KEY_BEZIER | KX_MOTION_CLAMP;
             f.Channel(3)->range_end = 0;
         },
         KX_MOTION_VALID, nullptr},
        {"negative channel count", [](LoadedFile& f) { f.payload->channel_count = -1; }, KX_MOTION_BAD_RECORD,
         nullptr},
        {"channel count past the file", [](LoadedFile& f) { f.payload->channel_count = 1000; },
         KX_MOTION_BAD_RECORD, "channel array outside"},
        {"channel array before the file", [](LoadedFile& f) { f.payload->channels.SetRaw(-4096); },
         KX_MOTION_BAD_RECORD, nullptr},
        {"null channel array", [](LoadedFile& f) { f.payload->channels.SetRaw(0); }, KX_MOTION_BAD_RECORD,
         nullptr},
        {"no keys", [](LoadedFile& f) { f.Channel(2)->key_count = 0; }, KX_MOTION_NO_KEYS,
         "kxValidateMotion: channel 2: no keys"},
        {"key count past the file", [](LoadedFile& f) { f.Channel(2)->key_count = 0xFFFFFFFFu; },
         KX_MOTION_BAD_KEY_ARRAY, "channel 2: key array outside"},
        {"one key too many for the last array", [](LoadedFile& f) { f.Channel(HIDE)->key_count = 5; },
         KX_MOTION_BAD_KEY_ARRAY, nullptr},
        {"null key array", [](LoadedFile& f) { f.Channel(0)->keys.SetRaw(0); }, KX_MOTION_BAD_KEY_ARRAY,
         nullptr},
        {"key array past the file", [](LoadedFile& f) { f.Channel(0)->keys.SetRaw(1 << 20); },
         KX_MOTION_BAD_KEY_ARRAY, nullptr},
        {"misaligned float keys",
         [](LoadedFile& f) { f.Channel(0)->keys.SetRaw(f.Channel(0)->keys.Raw() + 2); },
         KX_MOTION_BAD_KEY_ARRAY, nullptr},
        {"unknown key type", [](LoadedFile& f) { f.Channel(1)->key_flags = 8 | KX_MOTION_REPEAT; },
         KX_MOTION_BAD_KEY_TYPE, "channel 1: unknown key type"},
        {"two key types", [](LoadedFile& f) { f.Channel(1)->key_flags |= KX_KEY_STEP; },
         KX_MOTION_BAD_KEY_TYPE, nullptr},
        {"no key type", [](LoadedFile& f) { f.Channel(1)->key_flags = KX_MOTION_REPEAT; },
         KX_MOTION_BAD_KEY_TYPE, nullptr},
        {"float frames out of order",
         [](LoadedFile& f) { static_cast<kxKeyFloat*>(f.Channel(0)->keys.get())[2].frame = 9; },
         KX_MOTION_BAD_KEY_ORDER, "channel 0: key frames out of order"},
        {"NaN frame",
         [](LoadedFile& f) { static_cast<kxKeyFloat*>(f.Channel(0)->keys.get())[1].frame = kNaN; },
         KX_MOTION_BAD_KEY_ORDER, nullptr},
        {"16-bit frames out of order",
         [](LoadedFile& f) { static_cast<kxKey16*>(f.Channel(1)->keys.get())[0].frame = 11; },
         KX_MOTION_BAD_KEY_ORDER, nullptr},
        {"equal frames",
         [](LoadedFile& f) { static_cast<kxKeyFloat*>(f.Channel(0)->keys.get())[1].frame = 0; },
         KX_MOTION_VALID, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Loaded afresh for each case because the damage is done in place and would add up
        // otherwise.
        LoadedFile file(FixtureFile(KX_MOTION_REPEAT));
        ASSERT_NE(file.payload, nullptr);
        c.damage(file);
        // Any text checked below must come from this case and not from loading the file or from an
        // earlier case.
        capture.Clear();
        EXPECT_EQ(kxValidateMotion(&file.area, file.payload), c.expected);
        // Starts as some address other than null, so the comparison below shows that the reader
        // clears it on refusal and sets it on success.
        const kxMotion* motion = reinterpret_cast<const kxMotion*>(&file);
        EXPECT_EQ(kxReadMotion(&file.area, &motion), c.expected);
        EXPECT_EQ(motion == nullptr, c.expected != KX_MOTION_VALID);
        if (c.expected == KX_MOTION_VALID) {
            EXPECT_TRUE(capture.Text().empty()) << capture.Text();
        } else {
            EXPECT_FALSE(capture.Text().empty());
        }
        if (c.message != nullptr) {
            EXPECT_TRUE(capture.Contains(c.message)) << capture.Text();
        }
    }
    // Header and arguments.
    LoadedFile file(FixtureFile(KX_MOTION_REPEAT));
    EXPECT_EQ(kxValidateMotion(nullptr, file.payload), KX_MOTION_BAD_RECORD);
    EXPECT_EQ(kxValidateMotion(&file.area, nullptr), KX_MOTION_BAD_RECORD);
    // Starts 16 bytes before the end of the area. The flags, two frames and channel count fill
    // those bytes, so the channel array field would lie outside and the header itself must be
    // refused.
    const kxMotion* outside = reinterpret_cast<const kxMotion*>(file.area.base + file.area.size - 16);
    EXPECT_EQ(kxValidateMotion(&file.area, outside), KX_MOTION_BAD_RECORD);
}

TEST(KxMotionFile, KeyArraysAreBoundedByTheirOwnLayout) {
    oxtest::DebugCapture capture;
    // Three 16-bit keys (12 bytes) as the last bytes of the area pass; read as 32-bit keys
    // (8 bytes each) they would not fit.
    kxMotionWriter writer(KX_MOTION_NODE | KX_MOTION_REPEAT, 0, 20);
    writer.AddChannel(Desc(0x800 | KX_TARGET_INT16, KX_KEY_LINEAR | KX_MOTION_REPEAT),
                      std::vector<kxKey16>{{0, 1}, {5, 2}, {10, 3}});
    LoadedFile file(writer.BuildFile(KX_TAG_NZMO));
    kxMotionChannel* channel = file.Channel(0);
    kxChunkArea area = file.area;
    // A copy of the area is cut off right after the 12 bytes of keys, while the buffer keeps its
    // full length. The check must go by the area it is given.
    area.size = uint32_t(static_cast<unsigned char*>(channel->keys.get()) + 12 - area.base);
    EXPECT_EQ(kxValidateMotion(&area, file.payload), KX_MOTION_VALID);
    // The same bytes now count as three keys of 8 bytes, 24 in all, twice what is left in the
    // area.
    channel->target_flags = 0x800 | KX_TARGET_INT32;
    EXPECT_EQ(kxValidateMotion(&area, file.payload), KX_MOTION_BAD_KEY_ARRAY);
    // A channel no evaluator reads (a Bezier key on 16-bit angles) still needs 4 bytes a key.
    channel->target_flags = 0x800 | KX_TARGET_INT16;
    channel->key_flags = KX_KEY_BEZIER | KX_MOTION_REPEAT;
    EXPECT_EQ(kxValidateMotion(&area, file.payload), KX_MOTION_VALID);
    // At the lowest size of 4 bytes a key, three keys fill the 12 bytes exactly and passed above;
    // four would need 16.
    channel->key_count = 4;
    EXPECT_EQ(kxValidateMotion(&area, file.payload), KX_MOTION_BAD_KEY_ARRAY);
}

// Validation depends on these sizes to find where a key array ends, so the table ties each kind,
// target and key type to the layout its evaluator reads. A size of 0 marks a combination that has
// no key layout.
TEST(KxMotionFile, KeySizesByMotionKindAndTarget) {
    struct Case {
        uint32_t kind, target, key_type, size;
    };
    const uint32_t i16 = KX_TARGET_INT16;
    // The sizes follow from the key structs: a 16-bit frame and value make 4 bytes, 16-bit Hermite
    // adds two float slopes for 12, a Bezier key has six words for 24, and a quaternion with its
    // frame has five for 20. 0x3800 is the three single angle bits 0x800, 0x1000 and 0x2000
    // together.
    const Case cases[] = {
        // Node rotation: single angles, all three, quaternions.
        {KX_MOTION_NODE, 0x800 | i16, KX_KEY_LINEAR, 4},
        {KX_MOTION_NODE, 0x1000 | i16, KX_KEY_HERMITE, 12},
        {KX_MOTION_NODE, 0x2000 | i16, KX_KEY_BEZIER, 0},
        {KX_MOTION_NODE, 0x2000, KX_KEY_BEZIER, 24},
        {KX_MOTION_NODE, 0x800 | KX_TARGET_INT32, KX_KEY_STEP, 8},
        {KX_MOTION_NODE, 0x3800 | i16, KX_KEY_QUAT_SQUAD, 8},
        {KX_MOTION_NODE, 0x3800, KX_KEY_QUAT_SLERP, 16},
        {KX_MOTION_NODE, 0x3800, KX_KEY_HERMITE, 0},
        {KX_MOTION_NODE, 0x4000, KX_KEY_QUAT_BLEND, 20},
        {KX_MOTION_NODE, 0x4000, KX_KEY_LINEAR, 0},
        {KX_MOTION_NODE, 0x1800 | i16, KX_KEY_STEP, 20}, // no listed pattern: the widest rotation key
        // Translation, scale, user and hide channels.
        {KX_MOTION_NODE, 0x100, KX_KEY_BEZIER, 24},
        {KX_MOTION_NODE, 0x700, KX_KEY_LINEAR, 16},
        {KX_MOTION_NODE, 0x700, KX_KEY_HERMITE, 0},
        {KX_MOTION_NODE, 0x20000, KX_KEY_HERMITE, 16},
        {KX_MOTION_NODE, 0x38000, KX_KEY_STEP, 16},
        {KX_MOTION_NODE, 0x40000, KX_KEY_EVENT, 8},
        {KX_MOTION_NODE, 0x80000, KX_KEY_BEZIER, 24},
        {KX_MOTION_NODE, 0x80000, KX_KEY_EVENT, 0},
        {KX_MOTION_NODE, 0x100000, KX_KEY_STEP, 8},
        {KX_MOTION_NODE, 0x100000, KX_KEY_LINEAR, 0},
        // Cameras, lights, morphs, materials.
        {KX_MOTION_CAMERA, 0x10000000 | i16, KX_KEY_HERMITE, 12},
        {KX_MOTION_CAMERA, 0x10000000 | KX_TARGET_INT32, KX_KEY_BEZIER, 24},
        {KX_MOTION_CAMERA, 0x1C0000, KX_KEY_LINEAR, 16},
        {KX_MOTION_CAMERA, 0x80000000, KX_KEY_HERMITE, 16},
        {KX_MOTION_CAMERA, 0x3800 | i16, KX_KEY_QUAT_SLERP, 8},
        {KX_MOTION_LIGHT, 0xE00000, KX_KEY_STEP, 16},
        {KX_MOTION_LIGHT, 0x2000000, KX_KEY_BEZIER, 24},
        {KX_MOTION_LIGHT, 0x20000000 | i16, KX_KEY_LINEAR, 4},
        {KX_MOTION_MORPH, 0x1000000, KX_KEY_HERMITE, 16},
        {KX_MOTION_MORPH, 0x100, KX_KEY_LINEAR, 0},
        {KX_MOTION_MATERIAL, 0x1800000, KX_KEY_LINEAR, 12},
        {KX_MOTION_MATERIAL, 0x800000, KX_KEY_BEZIER, 24},
        {KX_MOTION_MATERIAL, 0xE00, KX_KEY_STEP, 16},
        {KX_MOTION_MATERIAL, 0x200000, KX_KEY_STEP, 8},
        {KX_MOTION_MATERIAL, 0x200000, KX_KEY_LINEAR, 0},
        {KX_MOTION_MATERIAL, 0x100 | 0x200, KX_KEY_LINEAR, 0}, // switched off
        // Several kind bits: the widest reading.
        {KX_MOTION_NODE | KX_MOTION_CAMERA, 0x1C0000, KX_KEY_LINEAR, 16}, // a user channel to nodes
        {0, 0x100, KX_KEY_LINEAR, 0},
    };
    for (const Case& c : cases) {
        // Repeat is added to each key type to show that play mode bits in the same word do not
        // affect the size.
        EXPECT_EQ(kxGetMotionKeySize(c.kind, c.target, c.key_type | KX_MOTION_REPEAT), c.size)
            << "kind " << c.kind << " target " << std::hex << c.target << " key type " << std::dec
            << c.key_type;
    }
}

// ---- user channels on written motions ---------------------------------------------------------------

TEST_F(KxMotionCallback, UserChannelsCallBackWithTheirValue) {
    kxMotionWriter writer(KX_MOTION_NODE | KX_MOTION_REPEAT, 0, 20);
    writer.AddChannel(Desc(KX_TARGET_USER_INT, KX_KEY_LINEAR | KX_MOTION_REPEAT, 4),
                      std::vector<kxKeyInt>{{0, INT32_MIN}, {20, 0}});
    writer.AddChannel(Desc(KX_TARGET_USER_INT, KX_KEY_STEP | KX_MOTION_REPEAT, 4),
                      std::vector<kxKeyInt>{{0, 5}, {10, 6}});
    writer.AddChannel(Desc(KX_TARGET_USER_FLOAT, KX_KEY_LINEAR | KX_MOTION_REPEAT, 5),
                      std::vector<kxKeyFloat>{{0, 1}, {20, 3}});
    writer.AddChannel(Desc(KX_TARGET_USER_FLOAT, KX_KEY_HERMITE | KX_MOTION_REPEAT, 5),
                      std::vector<kxKeyHermiteFloat>{{0, 0, 0, 2}, {20, 10, 0, 0}});
    writer.AddChannel(Desc(KX_TARGET_USER_FLOAT, KX_KEY_QUAT_SLERP | KX_MOTION_REPEAT, 5),
                      std::vector<kxKeyFloat>{{0, 1}, {20, 3}});
    LoadedFile file(writer.BuildFile(KX_TAG_NZMO));
    const kxMotion* motion = file.Read();
    ASSERT_NE(motion, nullptr);
    int object_storage = 0;
    // This is not a real object. The test only compares its address with the one handed to the
    // callback, so nothing may read through it.
    kxObject* object = reinterpret_cast<kxObject*>(&object_storage);

    for (int i = 0; i < motion->channel_count; ++i) {
        // Node 9, channel frame 10 and motion frame 12.5 are all different on purpose. The value
        // must be taken at the channel frame while the record reports the motion frame, and equal
        // numbers would hide a mix-up.
        kxCallUserChannel(object, motion, i, 9, 10, 12.5f);
    }
    ASSERT_EQ(g_calls.size(), 5u);
    // Half way from 0x80000000 to 0 when read as unsigned. A signed blend of the same keys would
    // give the word 0xC0000000.
    EXPECT_EQ(uint32_t(g_calls[0].value.i), 0x40000000u); // read as unsigned
    EXPECT_EQ(g_calls[1].value.i, 6);
    EXPECT_EQ(g_calls[2].value.f, 2.0f);
    // The fixture's Hermite curve at s = 0.5: ((10 - 50) * 0.5 + 40) * 0.5 = 10.
    EXPECT_EQ(g_calls[3].value.f, 10.0f);
    EXPECT_EQ(g_calls[4].value.i, 0); // a key type user channels do not take
    for (int i = 0; i < 5; ++i) {
        const kxMotionCallbackInfo& info = g_calls[i];
        EXPECT_EQ(info.node_index, 9);
        EXPECT_EQ(info.frame, 12.5f); // the motion frame
        EXPECT_EQ(info.motion, motion);
        EXPECT_EQ(info.channel_index, i);
        EXPECT_EQ(info.target_flags, motion->channels.get()[i].target_flags);
        EXPECT_EQ(info.key_flags, motion->channels.get()[i].key_flags);
        EXPECT_EQ(info.object, object);
    }

    // Without a callback nothing is evaluated or called.
    g_calls.clear();
    kxSetMotionCallback(nullptr);
    EXPECT_EQ(kxGetMotionCallback(), nullptr);
    for (int i = 0; i < motion->channel_count; ++i) {
        kxCallUserChannel(object, motion, i, 9, 10, 12.5f);
    }
    EXPECT_TRUE(g_calls.empty());
}

// Runs the full chain from running frame to motion frame, channel frame and callback, using the
// start-up window of 1. Whole steps of 1 then neither miss a key nor report it twice.
TEST_F(KxMotionCallback, EventChannelsReportEachKeyOnceAsPlaybackPasses) {
    for (uint32_t mode : {KX_MOTION_REPEAT, KX_MOTION_MIRROR}) {
        SCOPED_TRACE(mode == KX_MOTION_REPEAT ? "repeat" : "mirror");
        kxMotionWriter writer(KX_MOTION_NODE | mode, 0, 20);
        writer.AddChannel(Desc(KX_TARGET_USER_INT, KX_KEY_EVENT),
                          std::vector<kxKeyEvent>{{5, 100}, {15, 200}});
        LoadedFile file(writer.BuildFile(KX_TAG_NZMO));
        const kxMotion* motion = file.Read();
        ASSERT_NE(motion, nullptr);
        std::vector<std::pair<int, int32_t>> reports;
        // Forty frames are two turns of the repeat, or one run forward and one back for mirror, so
        // each key is passed twice in both modes.
        for (int running = 0; running < 40; ++running) {
            g_calls.clear();
            float motion_frame;
            float channel_frame;
            ASSERT_EQ(kxCheckMotionFrame(&motion_frame, motion->flags, motion->start_frame, motion->end_frame,
                                         float(running)),
                      1);
            if (kxCheckChannelFrame(&channel_frame, motion, motion->channels.get(), motion_frame, 1)) {
                kxCallUserChannel(nullptr, motion, 0, 2, channel_frame, motion_frame);
            }
            for (const kxMotionCallbackInfo& info : g_calls) {
                reports.emplace_back(running, info.value.i);
                // Event reports carry the key's own frame. The other user channels report the
                // motion frame, as the previous test checks.
                EXPECT_EQ(info.frame, float(info.value.i == 100 ? 5 : 15)); // the key's frame
            }
        }
        // On the way back in mirror mode the keys come in reverse: running frame 25 maps to 15 and
        // reports 200, and 35 maps to 5 and reports 100. In repeat mode both turns report 100
        // first.
        const std::vector<std::pair<int, int32_t>> expected =
            mode == KX_MOTION_REPEAT
                ? std::vector<std::pair<int, int32_t>>{{5, 100}, {15, 200}, {25, 100}, {35, 200}}
                : std::vector<std::pair<int, int32_t>>{{5, 100}, {15, 200}, {25, 200}, {35, 100}};
        EXPECT_EQ(reports, expected);
    }
    // A wider window reports the keys it covers, latest first.
    kxSetEventWindow(12);
    kxMotionWriter writer(KX_MOTION_NODE | KX_MOTION_REPEAT, 0, 20);
    writer.AddChannel(Desc(KX_TARGET_USER_INT, KX_KEY_EVENT), std::vector<kxKeyEvent>{{5, 100}, {15, 200}});
    LoadedFile file(writer.BuildFile(KX_TAG_NZMO));
    const kxMotion* motion = file.Read();
    ASSERT_NE(motion, nullptr);
    g_calls.clear();
    // At frame 16 a window of 12 covers the frames after 4 up to 16, so both keys are reported in
    // one call.
    kxCallUserChannel(nullptr, motion, 0, 2, 16, 16);
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[0].value.i, 200);
    EXPECT_EQ(g_calls[1].value.i, 100);
}

// The hide channel has keys at 0, 8 and 12, and the frames tried lie just before and exactly on
// the changes. The frame is used with its fraction, so 7.9 is still before the key at 8.
TEST(KxMotionFile, VisibilityReadsStepChannelsOnly) {
    LoadedFile file(FixtureFile(KX_MOTION_REPEAT));
    const kxMotion* motion = file.Read();
    ASSERT_NE(motion, nullptr);
    const kxMotionChannel* channels = motion->channels.get();
    EXPECT_EQ(kxEvalVisibilityKey(&channels[HIDE], 7.9f), 0);
    EXPECT_EQ(kxEvalVisibilityKey(&channels[HIDE], 8.0f), 1);
    EXPECT_EQ(kxEvalVisibilityKey(&channels[HIDE], 11.99f), 1);
    EXPECT_EQ(kxEvalVisibilityKey(&channels[HIDE], 12.0f), 0);
    // The stored word comes back as it is and is not reduced to 0 or 1, so a caller should test
    // for non-zero instead of comparing with 1.
    EXPECT_EQ(kxEvalVisibilityKey(&channels[RY_STEP], 12.0f), 200);
    // Other key types read as 0.
    EXPECT_EQ(kxEvalVisibilityKey(&channels[TX_LINEAR], 5.0f), 0);
}

} // namespace
