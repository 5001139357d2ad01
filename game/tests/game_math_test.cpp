/*
 * Checks the math helpers for smoothing, quaternions, Euler angles, interpolation, angle units,
 * curves, matrices and physics conversion against values worked out by hand or by small reference
 * functions. Matrices are 16 floats in rows: rows 0 to 2 are the scaled axes and elements 12 to 14
 * the translation. The smoothing functions depend on the frame delta, so their tests run in a
 * fixture that drives the frame timer from a test clock. The others need no set-up. Edge cases
 * such as zero lengths, empty ranges, singular matrices and NaN are tested beside the ordinary
 * ones.
 */
#include "app/frame_timer.h"
#include "app/game_math.h"

#include "oxmere/ox_debug.h"
#include "platform/os.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr float kPi = 3.14159265358979f;

// Compares all 16 elements, so the translation and the last column count too. A tolerance of 0
// demands equal values.
void ExpectMatrixNear(const ZeMatrix& a, const ZeMatrix& b, float tolerance) {
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(a.m[i], b.m[i], tolerance) << "element " << i;
    }
}

// Builds the usual test pose. The fixed translation (1, -2, 3) lets a check notice a function that
// loses or moves it, and some later expectations use these numbers directly.
ZeMatrix RotationScaleTranslation(const ZeQuaternion& q, float sx, float sy, float sz) {
    ZeMatrix m;
    MatFromQuat(&m, q);
    MatApplyScale(&m, ZeVector3{sx, sy, sz});
    MatSetTranslation(&m, ZeVector3{1.0f, -2.0f, 3.0f});
    return m;
}

// Plain reference product, kept apart from the helpers being tested. The result must start at zero
// because the inner loop adds to it.
ZeMatrix Multiply(const ZeMatrix& a, const ZeMatrix& b) {
    ZeMatrix out{};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            for (int k = 0; k < 4; ++k) {
                out.m[r * 4 + c] += a.m[r * 4 + k] * b.m[k * 4 + c];
            }
        }
    }
    return out;
}

// Divides by the axis length, so callers can pass an axis such as (1, 2, 3) as it is. The axis
// must not be zero.
ZeQuaternion AxisAngle(float x, float y, float z, float radians) {
    float s = std::sin(radians / 2) / std::sqrt(x * x + y * y + z * z);
    return ZeQuaternion{x * s, y * s, z * s, std::cos(radians / 2)};
}

// One frame of 1.0 delta on the test clock, for the smoothing functions.
class SmoothTest : public ::testing::Test {
protected:
    // The test clock must be set before the stopwatch and the timer start from it. The advance of
    // 16,665,000 ns is five timer units of 3,333 us, which makes a delta of 1.0. It also covers
    // the minimum frame, so the wait need not spin on a clock that stands still.
    void SetUp() override {
        plat::TestClockSet(5000000000ull);
        OxStopwatchInit1();
        FrameTimer_Init(kFrameTimerGameConfig);
        plat::TestClockAdvance(16665000);
        FrameTimer_Wait();
        ASSERT_FLOAT_EQ(GetFrameDelta(), 1.0f);
    }
    // The stopwatch is set up again last, after the test clock has been cleared, so it does not
    // keep a start time taken from that clock.
    void TearDown() override {
        FrameTimer_Exit();
        plat::TestClockClear();
        OxStopwatchInit1();
    }
};

TEST_F(SmoothTest, SmoothDampReachesWithoutOvershoot) {
    // kArrives means close to the target within this frame, kClamped exactly on it because the
    // step would have passed it, and kApproaches part of the way.
    enum Outcome { kArrives, kClamped, kApproaches };
    struct Case {
        float current, target, velocity, smooth_time;
        Outcome outcome;
    };
    const Case cases[] = {
        {0.0f, 10.0f, 0.0f, 0.0f, kArrives},  // smooth time 0 acts as 0.0001
        {10.0f, 0.0f, 0.0f, -1.0f, kArrives},
        {0.0f, 10.0f, 0.0f, 0.0001f, kArrives},
        {0.0f, 10.0f, 0.0f, 1.0f, kApproaches},   // a slow approach from below
        {10.0f, 0.0f, 0.0f, 1.0f, kApproaches},   // and from above
        {0.0f, 10.0f, 1000.0f, 0.5f, kClamped},   // a velocity that would carry it past
        {10.0f, 0.0f, -1000.0f, 0.5f, kClamped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.current << " -> " << c.target << " in " << c.smooth_time);
        // SmoothDamp writes the new velocity back through the pointer, so each case works on a
        // copy.
        float velocity = c.velocity;
        const float result = SmoothDamp(c.current, c.target, &velocity, c.smooth_time);
        const float gap = std::fabs(c.target - c.current);
        // Never past the target, seen from where it started.
        EXPECT_LE((result - c.target) * SignF(c.target - c.current), 0.0f);
        switch (c.outcome) {
            case kArrives:
                // The tolerance scales with the distance: a gap of 10 allows an error of 0.001.
                EXPECT_NEAR(result, c.target, gap * 1e-4f);
                break;
            case kClamped:
                EXPECT_EQ(result, c.target);
                // The velocity must be dropped along with the overshoot. If 1000 were kept, the
                // next frame would start by pushing past the target again.
                EXPECT_EQ(velocity, 0.0f);
                break;
            case kApproaches:
                EXPECT_GT(std::fabs(result - c.current), 0.0f);
                EXPECT_LT(std::fabs(result - c.current), gap);
                break;
        }
    }
    // Vector form: the same decisions by the direction of travel.
    ZeVector velocity = {0, 0, 0, 0};
    ZeVector out;
    SmoothDampVec(&out, ZeVector{0, 0, 0, 0}, ZeVector{3, 4, 0, 0}, &velocity, 0.0f);
    EXPECT_NEAR(out.x, 3.0f, 1e-3f);
    EXPECT_NEAR(out.y, 4.0f, 1e-3f);
    EXPECT_LE(out.x, 3.0f);
    // This is (3, 4) times 200, a speed of 1000 straight at the target. It would overshoot, so the
    // result must be the target itself with the velocity cleared.
    velocity = ZeVector{600, 800, 0, 0};
    SmoothDampVec(&out, ZeVector{0, 0, 0, 0}, ZeVector{3, 4, 0, 0}, &velocity, 0.5f);
    EXPECT_EQ(out.x, 3.0f);
    EXPECT_EQ(out.y, 4.0f);
    EXPECT_EQ(velocity.x, 0.0f);
    velocity = ZeVector{0, 0, 0, 0};
    SmoothDampVec(&out, ZeVector{0, 0, 0, 0}, ZeVector{3, 4, 0, 0}, &velocity, 1.0f);
    EXPECT_GT(out.x, 0.0f);
    EXPECT_LT(out.x, 3.0f);
    // The components must move by the same fraction, which keeps the path on the straight line to
    // (3, 4).
    EXPECT_NEAR(out.y / out.x, 4.0f / 3.0f, 1e-5f);
    EXPECT_GT(velocity.x, 0.0f);
}

TEST(GameMath, SlerpTakesTheShorterArc) {
    const ZeQuaternion q = AxisAngle(0, 1, 0, 1.0f);
    const ZeQuaternion minus_q = {-q.x, -q.y, -q.z, -q.w};
    ZeQuaternion out;
    // The angle between equal inputs is 0, where weights divided by its sine would be undefined.
    // The comparison is exact, so the input has to come back unchanged.
    QuatSlerp(&out, q, 0.3f, q);
    EXPECT_EQ(out.y, q.y);
    EXPECT_EQ(out.w, q.w);
    QuatSlerp(&out, q, 0.5f, minus_q);  // the same rotation: no turn at all
    EXPECT_EQ(out.y, q.y);
    EXPECT_EQ(out.w, q.w);
    // Halfway from identity to 90 degrees about y is 45 degrees; given as the far sign it
    // still turns the short way.
    const ZeQuaternion identity = {0, 0, 0, 1};
    const ZeQuaternion quarter = AxisAngle(0, 1, 0, kPi / 2);
    const ZeQuaternion far_quarter = {-quarter.x, -quarter.y, -quarter.z, -quarter.w};
    const ZeQuaternion eighth = AxisAngle(0, 1, 0, kPi / 4);
    for (const ZeQuaternion& target : {quarter, far_quarter}) {
        QuatSlerp(&out, identity, 0.5f, target);
        // Expected are sin and cos of 22.5 degrees, about 0.383 and 0.924. The long way round to
        // the negated target would swap the two. Absolute values are compared because q and -q are
        // one rotation; the product below then checks the direction of the turn.
        EXPECT_NEAR(std::fabs(out.y), eighth.y, 1e-6f);
        EXPECT_NEAR(std::fabs(out.w), eighth.w, 1e-6f);
        EXPECT_GT(out.y * out.w, 0.0f);
    }
    // A zero quaternion gives the first.
    QuatSlerp(&out, quarter, 0.5f, ZeQuaternion{0, 0, 0, 0});
    EXPECT_EQ(out.w, quarter.w);
}

TEST(GameMath, QuaternionAndEulerConversions) {
    // Round trips on scaled, translated matrices.
    const ZeQuaternion rotations[] = {AxisAngle(1, 2, 3, 0.7f), AxisAngle(0, 0, 1, 3.0f), AxisAngle(1, 0, 0, -2.5f),
                                      AxisAngle(0, 1, 0, kPi), ZeQuaternion{0, 0, 0, 1}};
    for (const ZeQuaternion& q : rotations) {
        // Uneven scales give the rows different lengths, so MatToQuat has to take the scale out
        // before it reads the rotation.
        ZeMatrix m = RotationScaleTranslation(q, 2.0f, 0.5f, 3.0f);
        ZeQuaternion back;
        MatToQuat(&back, &m);
        // The conversion may return q or -q. Flipping by the sign of the dot product lets one
        // comparison serve both, which matters most for the half turn about y, where w is almost
        // 0.
        const float sign = QuatDot(back, q) < 0 ? -1.0f : 1.0f;
        EXPECT_NEAR(back.x * sign, q.x, 1e-5f);
        EXPECT_NEAR(back.y * sign, q.y, 1e-5f);
        EXPECT_NEAR(back.z * sign, q.z, 1e-5f);
        EXPECT_NEAR(back.w * sign, q.w, 1e-5f);
        ZeMatrix rebuilt = m;
        MatSetRotationQuat(&rebuilt, back);  // keeps the rows' lengths and the translation
        ExpectMatrixNear(rebuilt, m, 1e-5f);
    }

    // A node scaled to 0 along one axis stays finite.
    ZeMatrix flat = RotationScaleTranslation(AxisAngle(1, 1, 0, 0.4f), 1.0f, 1.0f, 0.0f);
    ZeQuaternion q;
    MatToQuat(&q, &flat);
    // The third row has length 0 here, so dividing by it unguarded would give NaN or infinity.
    EXPECT_TRUE(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w));
    ZeVector3 euler;
    MatToEuler(&euler, &flat);
    // The x angle is read from the third row, which is all zeros, so it has to be exactly 0.
    EXPECT_EQ(euler.x, 0.0f);
    EXPECT_TRUE(std::isfinite(euler.y) && std::isfinite(euler.z));
    ZeMatrix zero{};
    MatToQuat(&q, &zero);
    EXPECT_TRUE(std::isfinite(q.x) && std::isfinite(q.w));

    // m21 exactly 1 and -1.
    ZeMatrix up;
    MatIdentity(&up);
    // Only this element changes, so row 2 becomes (0, 1, 1) and the matrix is no pure rotation.
    // The expected quarter turn follows from the raw element; divided by the row length, about
    // 1.414, it would give 45 degrees. The x angle has the opposite sign to the element.
    up.m[9] = 1.0f;
    MatToEuler(&euler, &up);
    EXPECT_FLOAT_EQ(euler.x, -kPi / 2);
    EXPECT_EQ(euler.y, 0.0f);
    up.m[9] = -1.0f;
    MatToEuler(&euler, &up);
    EXPECT_FLOAT_EQ(euler.x, kPi / 2);
    // A plain turn about y of 0.5 radians.
    ZeMatrix turn;
    MatFromQuat(&turn, AxisAngle(0, 1, 0, 0.5f));
    // The y angle depends on the ratio of two elements of row 2, so that row's scale of 4 cancels
    // out and 0.5 remains.
    MatApplyScale(&turn, ZeVector3{2, 3, 4});
    MatToEuler(&euler, &turn);
    EXPECT_NEAR(euler.x, 0.0f, 1e-6f);
    EXPECT_NEAR(euler.y, 0.5f, 1e-6f);
    EXPECT_NEAR(euler.z, 0.0f, 1e-6f);
}

TEST(GameMath, LookRotationTurnsZOntoForward) {
    struct Case {
        ZeVector3 forward, up;
    };
    // The third case is a half turn, where w is 0 and a conversion that divides by w would fail.
    // The last one is not of unit length, which is why the loop normalises it first.
    const Case cases[] = {{{0, 0, 1}, {0, 1, 0}}, {{1, 0, 0}, {0, 1, 0}}, {{0, 0, -1}, {0, 1, 0}}, {{1, 1, 0}, {0, 0, 1}}};
    for (const Case& c : cases) {
        ZeVector3 forward = c.forward;
        VecNormalize(&forward);
        ZeQuaternion q;
        MatLookRotation(&q, forward, c.up);
        ZeMatrix m;
        MatFromQuat(&m, q);
        EXPECT_NEAR(m.m[8], forward.x, 1e-5f);  // row 2 is the forward axis
        EXPECT_NEAR(m.m[9], forward.y, 1e-5f);
        EXPECT_NEAR(m.m[10], forward.z, 1e-5f);
        EXPECT_NEAR(QuatLength(q), 1.0f, 1e-5f);
    }
    ZeQuaternion q;
    MatLookRotation(&q, ZeVector3{0, 0, 1}, ZeVector3{0, 1, 0});
    EXPECT_NEAR(q.w, 1.0f, 1e-6f);
}

TEST(GameMath, ScalarInterpolation) {
    struct Case {
        float a, b, v, expected;
    };
    // Ranges may run downwards: for 10 to 0, the value 2.5 gives (2.5 - 10) / (0 - 10) = 0.75. A
    // range without width answers 0, whatever the value, instead of dividing by zero.
    const Case inverse[] = {
        {0, 10, -1, 0}, {0, 10, 11, 1}, {0, 10, 2.5f, 0.25f},
        {10, 0, -1, 1}, {10, 0, 11, 0}, {10, 0, 2.5f, 0.75f},
        {4, 4, 4, 0}, {4, 4, 100, 0},
    };
    for (const Case& c : inverse) {
        EXPECT_FLOAT_EQ(InverseLerpClamped(c.a, c.b, c.v), c.expected) << c.a << " " << c.b << " " << c.v;
    }
    EXPECT_FLOAT_EQ(Remap(5, 0, 10, 100, 200), 150);
    // An input range without width gives the start of the output range.
    EXPECT_FLOAT_EQ(Remap(123, 3, 3, 7, 9), 7);
    EXPECT_FLOAT_EQ(RemapClamped(20, 0, 10, 100, 200), 200);
    // With a falling output range the clamp must still choose the right end: 20 lies past the
    // input's end and gives 100, -5 lies before its start and gives 200.
    EXPECT_FLOAT_EQ(RemapClamped(20, 0, 10, 200, 100), 100);
    EXPECT_FLOAT_EQ(RemapClamped(-5, 0, 10, 200, 100), 200);
    EXPECT_FLOAT_EQ(MoveTowards(0, 10, 3), 3);
    EXPECT_FLOAT_EQ(MoveTowards(10, 0, 3), 7);
    // A step of 3 from 9 would reach 12, so it stops on the target.
    EXPECT_FLOAT_EQ(MoveTowards(9, 10, 3), 10);
    // Halfway through the range this is 1 - (1 - 0.5)^2 = 0.75. Input past the end is held at 1.
    EXPECT_FLOAT_EQ(EaseOutPow(5, 0, 10, 2), 0.75f);
    EXPECT_FLOAT_EQ(EaseOutPow(50, 0, 10, 2), 1.0f);
    EXPECT_EQ(SignF(-3), -1.0f);
    EXPECT_EQ(SignF(0), 0.0f);
    EXPECT_EQ(SignF(2), 1.0f);
    // Rounding can push a cosine slightly outside -1 to 1, where plain acos returns NaN. The input
    // is clamped to that range first.
    EXPECT_FLOAT_EQ(AcosClamped(2.0f), 0.0f);
    EXPECT_FLOAT_EQ(AcosClamped(-2.0f), kPi);
    EXPECT_FLOAT_EQ(SinF(16384), 1.0f);  // a quarter turn in angle units
    // CosF takes radians, while SinF above takes angle units of 65536 to a turn. Mixing them up
    // gives wrong results without an error.
    EXPECT_NEAR(CosF(kPi), -1.0f, 1e-7f);
    EXPECT_DOUBLE_EQ(DiffTime(1700000100, 1700000000), 100.0);
}

TEST(GameMath, AnglesAndVectors) {
    struct Case {
        float radians;
        int32_t units;
    };
    // A full turn is 65536 units and results wrap into 0 to 65535, so -pi/2 gives -16384, stored
    // as 49152. The product for 1e30 does not fit 64 bits and must be reduced with fmod before the
    // cast, while the one for 40000 can be cast directly. NaN gives 0.
    const Case cases[] = {
        {kPi, 32768}, {kPi / 2, 16384}, {-kPi / 2, 49152}, {0.0f, 0}, {2 * kPi, 0},
        {1e30f, static_cast<int32_t>(static_cast<int64_t>(std::fmod(double(1e30f * 10430.378f), 65536.0)) & 0xFFFF)},
        {40000.0f, static_cast<int32_t>(static_cast<int64_t>(40000.0f * 10430.378f) & 0xFFFF)},
        {NAN, 0},
    };
    for (const Case& c : cases) {
        ZeVector3i out;
        RadiansToAngleVec(&out, ZeVector3{c.radians, c.radians, c.radians});
        EXPECT_EQ(out.x, c.units) << c.radians;
        EXPECT_EQ(out.z, c.units);
    }
    ZeVector3 radians;
    AngleVecToRadians(&radians, ZeVector3i{32768, 16384, -16384});
    EXPECT_NEAR(radians.x, kPi, 1e-4f);
    // The way back keeps the sign: -16384 becomes -pi/2 and not three quarters of a turn.
    EXPECT_NEAR(radians.z, -kPi / 2, 1e-4f);

    ZeVector3i flipped;
    // Flipping subtracts 0x80000000 with unsigned wrap-around. So 0 and INT32_MIN change places,
    // with no signed overflow.
    AngleVecFlip(&flipped, ZeVector3i{0, INT32_MIN, 5});
    EXPECT_EQ(flipped.x, INT32_MIN);
    EXPECT_EQ(flipped.y, 0);
    EXPECT_EQ(flipped.z, static_cast<int32_t>(5u - 0x80000000u));

    ZeVector3 zero = {0, 0, 0};
    // A vector of length 0 stays zero instead of turning into NaN.
    VecNormalize(&zero);
    EXPECT_EQ(zero.x, 0.0f);
    EXPECT_EQ(zero.y, 0.0f);
    EXPECT_EQ(zero.z, 0.0f);
    ZeVector3 v = {3, 0, 4};
    VecNormalize(&v);
    EXPECT_FLOAT_EQ(v.x, 0.6f);
    EXPECT_FLOAT_EQ(v.z, 0.8f);

    ZeVector3 lerp;
    VecLerp(&lerp, ZeVector3{0, 2, 4}, ZeVector3{10, 2, 0}, 0.25f);
    EXPECT_FLOAT_EQ(lerp.x, 2.5f);
    EXPECT_FLOAT_EQ(lerp.z, 3.0f);

    ZeVector3 rotated;
    QuatRotateVec(&rotated, AxisAngle(0, 0, 1, kPi / 2), ZeVector3{1, 0, 0});
    EXPECT_NEAR(rotated.x, 0.0f, 1e-6f);
    EXPECT_NEAR(rotated.y, 1.0f, 1e-6f);
    // Rotating by a product is rotating by each in turn.
    const ZeQuaternion a = AxisAngle(1, 0, 0, 0.3f), b = AxisAngle(0, 1, 0, 1.1f);
    ZeQuaternion ab;
    // The right-hand factor acts first: rotating by ab equals rotating by b and then by a.
    QuatMultiply(&ab, a, b);
    ZeVector3 one, two, both;
    QuatRotateVec(&one, b, ZeVector3{0.2f, 0.5f, 1.0f});
    QuatRotateVec(&two, a, one);
    QuatRotateVec(&both, ab, ZeVector3{0.2f, 0.5f, 1.0f});
    EXPECT_NEAR(both.x, two.x, 1e-5f);
    EXPECT_NEAR(both.y, two.y, 1e-5f);
    EXPECT_NEAR(both.z, two.z, 1e-5f);
}

TEST(GameMath, CurvesAndDistances) {
    // The curve runs from p1 to p2, and the outer points just shape it. At 0.5 the weights are -1,
    // 9, 9 and -1 sixteenths, so x = (0 + 9 + 18 - 3) / 16 = 1.5.
    const ZeVector3 p0 = {0, 0, 0}, p1 = {1, 0, 0}, p2 = {2, 1, 0}, p3 = {3, 1, 0};
    ZeVector3 out;
    CatmullRom(&out, p0, p1, p2, p3, 0.0f);
    EXPECT_FLOAT_EQ(out.x, 1.0f);
    EXPECT_FLOAT_EQ(out.y, 0.0f);
    CatmullRom(&out, p0, p1, p2, p3, 1.0f);
    EXPECT_FLOAT_EQ(out.x, 2.0f);
    EXPECT_FLOAT_EQ(out.y, 1.0f);
    CatmullRom(&out, p0, p1, p2, p3, 0.5f);
    EXPECT_FLOAT_EQ(out.x, 1.5f);
    EXPECT_FLOAT_EQ(out.y, 0.5f);
    CatmullRomTangent(&out, p0, p1, p2, p3, 0.0f);  // (p2 - p0) / 2 = (1, 0.5), normalised
    EXPECT_NEAR(out.x, 2.0f / std::sqrt(5.0f), 1e-6f);
    EXPECT_NEAR(out.y, 1.0f / std::sqrt(5.0f), 1e-6f);

    // Starting at -1, a value no result can have, shows an output that was never written.
    float along = -1, distance = -1;
    // A segment of length 0 is just its start point: the offset (3, 4, 0) gives a distance of 5.
    PointSegmentDistance(ZeVector3{1, 1, 1}, ZeVector3{1, 0, 0}, 0.0f, ZeVector3{4, 5, 1}, &along, &distance);
    EXPECT_EQ(along, 0.0f);
    EXPECT_FLOAT_EQ(distance, 5.0f);
    struct Case {
        ZeVector3 point;
        float along, distance;
    };
    // Outside the segment the nearest end counts. The point (-4, 3) is held at 0 and (13, 4) at
    // 10, and each is then 5 away from that end.
    const Case cases[] = {{{5, 3, 0}, 5, 3}, {{-4, 3, 0}, 0, 5}, {{13, 4, 0}, 10, 5}};
    for (const Case& c : cases) {
        PointSegmentDistance(ZeVector3{0, 0, 0}, ZeVector3{1, 0, 0}, 10.0f, c.point, &along, &distance);
        EXPECT_FLOAT_EQ(along, c.along);
        EXPECT_FLOAT_EQ(distance, c.distance);
    }
}

TEST(GameMath, MatrixOperations) {
    ZeMatrix m = RotationScaleTranslation(AxisAngle(1, 2, 3, 0.9f), 2.0f, 1.0f, 0.5f);
    ZeMatrix inverse, product, identity;
    MatIdentity(&identity);
    MatInverse(&inverse, &m);
    product = Multiply(inverse, m);
    ExpectMatrixNear(product, identity, 1e-5f);
    // An all-zero matrix has determinant 0 and so no inverse. Callers must not expect the output
    // to be written in that case.
    ZeMatrix singular{};
    ZeMatrix untouched = m;
    MatInverse(&untouched, &singular);  // singular: the output stays as it was
    ExpectMatrixNear(untouched, m, 0.0f);

    ZeVector3 scale;
    MatGetScale(&scale, &m);
    EXPECT_NEAR(scale.x, 2.0f, 1e-6f);
    EXPECT_NEAR(scale.z, 0.5f, 1e-6f);

    ZeVector point = {1, 0, 0, 1}, moved;
    Vec4Transform(&moved, point, &m);
    ZeVector axis;
    MatGetAxisX(&axis, &m);
    // A point is multiplied as a row from the left, so (1, 0, 0, 1) yields row 0 plus the
    // translation row.
    EXPECT_FLOAT_EQ(moved.x, axis.x + 1.0f);
    EXPECT_FLOAT_EQ(moved.y, axis.y - 2.0f);
    EXPECT_EQ(axis.w, 1.0f);

    ZeMatrix along = m;
    MatTranslateAlongZ(&along, 4.0f);
    ZeVector row;
    MatGetRowZ(&row, &m);
    // The distance is in world units: the row is divided by its scale of 0.5 before the 4 is
    // applied.
    EXPECT_NEAR(along.m[12] - m.m[12], row.x / 0.5f * 4.0f, 1e-5f);

    // Physics round trip: the basis rows are the matrix's columns.
    btTransform physics;
    MatToPhysics(&physics, &m);
    EXPECT_FLOAT_EQ(static_cast<float>(physics.getBasis()[0][1]), m.m[4]);
    EXPECT_FLOAT_EQ(static_cast<float>(physics.getOrigin().z()), 3.0f);
    ZeMatrix back;
    MatFromPhysics(&back, physics);
    // An exact match means the scale passes through the physics basis as it is, without being
    // normalised away.
    ExpectMatrixNear(back, m, 0.0f);
    btVector3 pv;
    VecToPhysics(&pv, ZeVector3{1, 2, 3});
    ZeVector3 v;
    VecFromPhysics(&v, pv);
    EXPECT_EQ(v.y, 2.0f);
    EXPECT_EQ(pv.w(), 0.0f);

    // Interpolating between two poses: the rotation halfway, the translation mixed.
    ZeMatrix a, b, mid;
    // No translation is set on a, so the 5.0 expected below relies on MatFromQuat leaving it at
    // zero.
    MatFromQuat(&a, ZeQuaternion{0, 0, 0, 1});
    MatFromQuat(&b, AxisAngle(0, 1, 0, kPi / 2));
    MatSetTranslation(&b, ZeVector3{10, 0, 0});
    MatLerp(&mid, &a, 0.5f, &b);
    ZeQuaternion q;
    MatToQuat(&q, &mid);
    // Halfway is a turn of 45 degrees, and a quaternion stores the sine of half of that, about
    // 0.383.
    EXPECT_NEAR(q.y, std::sin(kPi / 8), 1e-5f);
    EXPECT_FLOAT_EQ(mid.m[12], 5.0f);
}

}  // namespace
