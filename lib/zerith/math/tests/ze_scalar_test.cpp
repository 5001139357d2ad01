/*
 * Pins down the scalar math functions: trigonometric and hyperbolic forms that take or return
 * integer angles, their radian twins, rounding, and the random generators. An angle counts 65,536
 * units to a turn, so 16384 is 90 degrees. Integer inputs are scaled to radians before evaluation,
 * and radian results are scaled back, truncated and saturated. The generators keep their state
 * between calls, so their tests run in a fixture that resets it, and each sequence starts by
 * setting a state or a seed.
 */
#include "zerith/ze_scalar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(ZeScalar, AngleArgumentsAreQuarterTurnsOf16384) {
    EXPECT_EQ(ZeSin(16384), 1.0f);
    EXPECT_EQ(ZeCos(32768), -1.0f);
    EXPECT_EQ(ZeSin(-16384), -1.0f);
    EXPECT_EQ(ZeCos(0), 1.0f);
    EXPECT_EQ(ZeSin(0), 0.0f);
    EXPECT_FLOAT_EQ(ZeSin(8192), 0.70710677f);
    EXPECT_FLOAT_EQ(ZeTan(8192), 1.0f);
    EXPECT_FLOAT_EQ(ZeCot(8192), 1.0f);
    EXPECT_NEAR(ZeSec(10923), 2.0f, 1e-3f); // 60 degrees, to the nearest unit
    EXPECT_NEAR(ZeCsc(5461), 2.0f, 1e-3f);  // 30 degrees
    EXPECT_EQ(ZeSec(32768), -1.0f);

    float s = 0, c = 0;
    ZeSinCos(-16384, &s, &c);
    EXPECT_EQ(s, -1.0f);
    // The cosine is only near zero because the float nearest to a quarter turn in radians is not
    // exactly pi / 2.
    EXPECT_NEAR(c, 0.0f, 1e-6f);
    ZeSinCos(5000, &s, &c);
    // Exact equality is intended: the paired call must give the same floats as the two single
    // calls.
    EXPECT_EQ(s, ZeSin(5000));
    EXPECT_EQ(c, ZeCos(5000));

    // The angle forms evaluate the radian forms at angle x 2 pi / 65,536.
    for (ZeAngle a : {1, 777, 10430, -20000, 70000}) {
        // The angle is not wrapped to one turn first. 70000 becomes about 6.711 radians, where
        // wrapping would give 4464 units or 0.428; sine would hardly notice, but sinh and the
        // other hyperbolic forms would give quite different values.
        float r = float(a) * ZE_ANGLE_TO_RAD;
        EXPECT_EQ(ZeSin(a), ZeSinF(r)) << a;
        EXPECT_EQ(ZeCos(a), ZeCosF(r)) << a;
        EXPECT_EQ(ZeTan(a), ZeTanF(r)) << a;
        EXPECT_EQ(ZeSinh(a), ZeSinhF(r)) << a;
        EXPECT_EQ(ZeCosh(a), ZeCoshF(r)) << a;
        EXPECT_EQ(ZeTanh(a), ZeTanhF(r)) << a;
        EXPECT_EQ(ZeCoth(a), ZeCothF(r)) << a;
        EXPECT_EQ(ZeSech(a), ZeSechF(r)) << a;
        EXPECT_EQ(ZeCsch(a), ZeCschF(r)) << a;
    }
}

TEST(ZeScalar, AngleResultsTruncateTowardZero) {
    struct Case {
        const char* what;
        ZeAngle got, expected;
    } cases[] = {
        {"acos -1", ZeAcos(-1.0f), 32768}, // pi x 10430.378 rounds to 32768.0 in float
        {"acos 0.5", ZeAcos(0.5f), 10922}, // 10922.667
        {"asin 1", ZeAsin(1.0f), 16384},
        {"asin -0.5", ZeAsin(-0.5f), -5461}, // -5461.333: toward zero, not down
        {"atan 1", ZeAtan(1.0f), 8192},
        {"atan2 (1, 0)", ZeAtan2(1.0f, 0.0f), 16384},
        {"atan2 (0, -1)", ZeAtan2(0.0f, -1.0f), 32768},
        {"atan2 (-1, -1)", ZeAtan2(-1.0f, -1.0f), -24576},
        {"acsc 2", ZeAcsc(2.0f), 5461},
        {"asec 2", ZeAsec(2.0f), 10922},
        {"acot -1", ZeAcot(-1.0f), -8192},
        {"radians 1", ZeRadToAngle(1.0f), 10430}, // 10430.378
        {"radians -1", ZeRadToAngle(-1.0f), -10430},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.got, c.expected) << c.what;
    }
}

TEST(ZeScalar, InverseHyperbolicFormulas) {
    // Positive inputs only, since acosh returns the non-negative root and could not give back a
    // negative x.
    for (float x : {0.25f, 0.5f, 2.0f}) {
        EXPECT_NEAR(ZeAsinhF(ZeSinhF(x)), x, 1e-6f) << x;
        EXPECT_NEAR(ZeAcoshF(ZeCoshF(x)), x, 2e-6f) << x;
        EXPECT_NEAR(ZeAcothF(ZeCothF(x)), x, 2e-6f) << x;
    }
    // The angle form is the radian form followed by the common conversion, so it truncates too:
    // 0.881374 x 10430.378 = 9193.06 gives 9193.
    EXPECT_EQ(ZeAsinh(1.0f), ZeRadToAngle(ZeAsinhF(1.0f)));
    EXPECT_EQ(ZeAsinh(1.0f), 9193);  // asinh 1 = 0.881374 radians
    EXPECT_EQ(ZeAcosh(2.0f), 13736); // acosh 2 = 1.316958
    EXPECT_EQ(ZeAcoth(2.0f), 5729);  // acoth 2 = 0.549306
}

TEST(ZeScalar, OutOfDomainKeepsTheCLibraryResults) {
    // A zero tangent or sine ends in a division by zero, which IEEE floats answer with infinity
    // instead of a trap.
    EXPECT_EQ(ZeCot(0), kInf);
    EXPECT_EQ(ZeCsc(0), kInf);
    EXPECT_EQ(ZeCothF(0.0f), kInf);
    // The sign of a negative zero survives into the infinity.
    EXPECT_EQ(ZeCschF(-0.0f), -kInf);
    EXPECT_EQ(ZeLn(0.0f), -kInf);
    EXPECT_EQ(ZeLog2(0.0f), -kInf);
    EXPECT_EQ(ZeRsqrt(0.0f), kInf);
    EXPECT_EQ(ZeAcothF(1.0f), kInf);
    // NaN compares unequal even to itself, so these cases need isnan rather than EXPECT_EQ.
    EXPECT_TRUE(std::isnan(ZeAsinF(2.0f)));
    EXPECT_TRUE(std::isnan(ZeSqrt(-1.0f)));
    EXPECT_TRUE(std::isnan(ZeAcoshF(0.5f)));
    EXPECT_TRUE(std::isnan(ZeFmod(1.0f, 0.0f)));
}

TEST(ZeScalar, UnrepresentableAnglesStayDefined) {
    // Casting NaN or an out-of-range float to an integer is undefined in C++, so the conversion
    // must settle these cases itself: NaN gives 0, and values too large either way saturate.
    EXPECT_EQ(ZeRadToAngle(kNaN), 0);
    EXPECT_EQ(ZeRadToAngle(kInf), INT32_MAX);
    EXPECT_EQ(ZeRadToAngle(-kInf), INT32_MIN);
    EXPECT_EQ(ZeRadToAngle(3.0e5f), INT32_MAX); // 3.1e9 units
    EXPECT_EQ(ZeRadToAngle(-3.0e5f), INT32_MIN);
    // Floats of this size are 128 apart, so the product 2086075600 is held as 2086075648, still
    // below 2^31.
    EXPECT_EQ(ZeRadToAngle(2.0e5f), 2086075648); // still representable
    // The inverse functions pass through the same conversion: asin 2 is NaN and becomes 0, while
    // acoth 1 is infinite and saturates.
    EXPECT_EQ(ZeAsin(2.0f), 0);
    EXPECT_EQ(ZeAcoth(1.0f), INT32_MAX);
    EXPECT_EQ(ZeAcosh(0.5f), 0);
}

TEST(ZeScalar, PlainFunctions) {
    EXPECT_EQ(ZeSqrt(2.25f), 1.5f);
    EXPECT_EQ(ZeRsqrt(4.0f), 0.5f);
    EXPECT_FLOAT_EQ(ZeExp(1.0f), 2.7182817f);
    EXPECT_FLOAT_EQ(ZeLn(2.7182817f), 1.0f);
    EXPECT_EQ(ZeLog10(1000.0f), 3.0f);
    EXPECT_EQ(ZeLog2(8.0f), 3.0f);
    EXPECT_EQ(ZePow(2.0f, 10.0f), 1024.0f);
    EXPECT_EQ(ZeFmod(-7.0f, 3.0f), -1.0f); // the sign of x
    EXPECT_EQ(ZeFmod(7.5f, -2.0f), 1.5f);
    EXPECT_EQ(ZeHypot(3.0f, 4.0f), 5.0f);
    EXPECT_DOUBLE_EQ(ZeHypot(3.0e200, 4.0e200), 5.0e200); // the double form does not overflow
    EXPECT_EQ(ZeAbs(-0.5f), 0.5f);
    // 16777217 is 2^24 + 1, the first integer a float cannot hold; the tie rounds to the even
    // neighbour.
    EXPECT_EQ(ZeIntToFloat(-16777217), -16777216.0f);
}

TEST(ZeScalar, Rounding) {
    struct Case {
        float x, floor, ceil, trunc, away, frac;
    } cases[] = {
        {-1.5f, -2.0f, -1.0f, -1.0f, -2.0f, -0.5f}, {-1.25f, -2.0f, -1.0f, -1.0f, -2.0f, -0.25f},
        {1.25f, 1.0f, 2.0f, 1.0f, 2.0f, 0.25f},     {2.0f, 2.0f, 2.0f, 2.0f, 2.0f, 0.0f},
        {-3.0f, -3.0f, -3.0f, -3.0f, -3.0f, 0.0f},  {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZeFloor(c.x), c.floor) << c.x;
        EXPECT_EQ(ZeCeil(c.x), c.ceil) << c.x;
        EXPECT_EQ(ZeTrunc(c.x), c.trunc) << c.x;
        // Any fraction moves the value away from zero, not just a half or more: 1.25 gives 2 and
        // -1.25 gives -2.
        EXPECT_EQ(ZeRoundAway(c.x), c.away) << c.x;
        // The fraction is what truncation removes, so it keeps the sign of x: -1.25 - (-1) =
        // -0.25.
        EXPECT_EQ(ZeFrac(c.x), c.frac) << c.x;
    }
}

// The generator states outlive a test, so they are reset on both sides: no test inherits a state
// or leaves one behind.
class ZeRandom : public ::testing::Test {
protected:
    void SetUp() override { ZeRandReset(); }
    void TearDown() override { ZeRandReset(); }
};

TEST_F(ZeRandom, FloatSequenceFromStateZero) {
    // Setting a state returns the one it replaces, here the zero left by the reset.
    EXPECT_EQ(ZeRandFloatSetState(0), 0u);
    // The first step gives the state 1, whose high word is 0.
    std::vector<float> got;
    for (int i = 0; i < 5; ++i) {
        got.push_back(ZeRandFloat(1.0f));
    }
    EXPECT_EQ(got, (std::vector<float>{0.0f, 0.6900010108947754f, 0.5054184198379517f, 0.5914905667304993f,
                                       0.554784893989563f}));
    // Setting the same state restarts the sequence; a maximum of 10 only scales it, so 0.690001
    // becomes 6.90001.
    ZeRandFloatSetState(0);
    got.clear();
    for (int i = 0; i < 3; ++i) {
        got.push_back(ZeRandFloat(10.0f));
    }
    EXPECT_EQ(got, (std::vector<float>{0.0f, 6.900010108947754f, 5.0541839599609375f}));
}

TEST_F(ZeRandom, FloatEqualToMaxByRoundingIsHalved) {
    // This state steps to 0xFFFFFFFF00000000: output 0x7FFFFFFF, which rounds to 2^31 as a float.
    ZeRandFloatSetState(0x0CC9E7D3CD61D75BULL);
    // Without the halving the result would be 1.0, equal to the maximum, which callers of a
    // half-open range must not see.
    EXPECT_EQ(ZeRandFloat(1.0f), 0.5f);
    // The halving touches the result only; the stored state is the plain stepped one.
    EXPECT_EQ(ZeRandFloatSetState(0), 0xFFFFFFFF00000000ULL);
}

TEST_F(ZeRandom, IntSequenceFromASetState) {
    ZeRandIntSetState(12345);
    std::vector<int32_t> got;
    for (int i = 0; i < 6; ++i) {
        got.push_back(ZeRandInt(100));
    }
    // Output words 134732914, 37310602, 141776306, 988986983, 942306040, 811005817.
    EXPECT_EQ(got, (std::vector<int32_t>{14, 2, 6, 83, 40, 17}));

    // Replays the same words with awkward limits. Each call consumes one word, so the fourth call
    // below sees 988986983, and its remainder by 7 is 5.
    ZeRandIntSetState(12345);
    EXPECT_EQ(ZeRandInt(1), 0);
    EXPECT_EQ(ZeRandInt(0), 0);  // no fault, and the step is still taken
    EXPECT_EQ(ZeRandInt(-7), 0); // 141776306 mod -7: the sign of the dividend
    EXPECT_EQ(ZeRandInt(-7), 5);
    // The word is below 2^31, so dividing by -2^31 leaves it whole.
    EXPECT_EQ(ZeRandInt(INT32_MIN), 942306040);
}

TEST_F(ZeRandom, StatesAreIndependentAndRestoreExactly) {
    ZeRandIntSetState(12345);
    ZeRandFloatSetState(0);
    EXPECT_EQ(ZeRandInt(100), 14);
    // Swapping in 0 hands back the state after one step; putting that back must resume at the
    // second word, 37310602, which gives 2.
    uint64_t saved = ZeRandIntSetState(0);
    EXPECT_EQ(ZeRandIntSetState(saved), 0u);
    EXPECT_EQ(ZeRandFloat(1.0f), 0.0f); // state A moved on its own
    EXPECT_EQ(ZeRandInt(100), 2);
    EXPECT_EQ(ZeRandFloat(1.0f), 0.6900010108947754f);

    ZeRandReset();
    EXPECT_EQ(ZeRandIntSetState(0), 0u);
    EXPECT_EQ(ZeRandFloatSetState(0), 0u);
}

TEST_F(ZeRandom, CrtGeneratorRangeAndSeed) {
    ZeRandSeed(77);
    std::vector<float> first;
    for (int i = 0; i < 2000; ++i) {
        float r = ZeRandCrt(3.0f);
        // ASSERT stops at the first bad draw instead of reporting up to 2000 of them.
        ASSERT_GE(r, 0.0f);
        // The largest step is 29999 of 30000, so a maximum of 3 yields at most 2.9999 and never 3
        // itself.
        ASSERT_LE(r, 3.0f * 29999.0f / 30000.0f);
        if (i < 5) {
            first.push_back(r);
        }
    }
    ZeRandSeed(77);
    for (float expected : first) {
        EXPECT_EQ(ZeRandCrt(3.0f), expected);
    }
    EXPECT_EQ(ZeRandCrt(0.0f), 0.0f);
}

} // namespace
