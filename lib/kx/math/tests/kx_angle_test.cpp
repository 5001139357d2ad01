/*
 * Checks the table-driven sine and cosine and the conversions between integer angles and radians.
 * The tests build on one another: first the table entries, then quadrant mirroring and
 * interpolation, then the error over a whole turn, and last that kxSinCos agrees bit for bit with
 * the separate calls.
 */
#include "kx/kx_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

// Compares representations, since == treats 0.0f and -0.0f as equal.
uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

TEST(KxAngle, TableHoldsTheQuarterWaveToSixDecimals) {
    EXPECT_EQ(kxSineTable[0], 0.0f);
    EXPECT_EQ(kxSineTable[1024], 1.0f);
    EXPECT_EQ(kxSineTable[512], 0.707107f);
    // There are 1025 entries because the quarter turn itself is stored too; 1024 steps of pi/2048
    // make pi/2.
    for (int i = 0; i <= 1024; ++i) {
        EXPECT_NEAR(kxSineTable[i], std::sin(i * M_PI / 2048), 1e-6) << "entry " << i;
    }
}

TEST(KxAngle, SineQuadrantsAndInterpolation) {
    const float t1 = kxSineTable[1];
    const float t1023 = kxSineTable[1023];
    struct Case {
        int32_t angle;
        float sine;
    };
    // A quarter turn of 0x4000 units spans 1024 table steps, so one step is 16 units and 0x0008
    // lies halfway.
    const Case cases[] = {
        {0x0000, 0.0f},
        {0x4000, 1.0f},
        {0xC000, -1.0f},
        {0x2000, 0.707107f},                    // table[512] exactly
        {0x0008, t1 * 0.5f},                    // halfway between table[0] and table[1]: 0.000767
        {0x0004, t1 * 0.25f},                   // a quarter of the way
        {0x4008, 1.0f + (t1023 - 1.0f) * 0.5f}, // second quadrant reads the table backwards
        {0x8008, -(t1 * 0.5f)},                 // third quadrant: the first one negated
        {0xC008, -(1.0f + (t1023 - 1.0f) * 0.5f)},
        {0x7FF8, t1 * 0.5f}, // just below a half turn: table[0] side again
        {0xFFF8, -(t1 * 0.5f)},
        {0x10000 + 0x4000, 1.0f}, // only the low 16 bits count
        {-0x4000, -1.0f},
        {-0x0008, -(t1 * 0.5f)},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(kxSin(c.angle), c.sine) << std::hex << c.angle;
    }
    // The tolerance is tight enough to tell the interpolated six-decimal entry from the true sine,
    // 0.00076699.
    EXPECT_NEAR(kxSin(0x0008), 0.000767f, 1e-9f);
    // A half turn is negative zero.
    EXPECT_EQ(Bits(kxSin(0x8000)), Bits(-0.0f));
    EXPECT_EQ(kxCos(0), 1.0f);
    EXPECT_EQ(kxCos(0x8000), -1.0f);
    EXPECT_EQ(kxCos(0x4000), 0.0f);
}

TEST(KxAngle, TableSineStaysWithinTwoMillionthsOfTheTrueSine) {
    double worst = 0;
    for (int32_t a = 0; a < 0x10000; ++a) {
        const double radians = a * (2 * M_PI / 65536);
        worst = std::fmax(worst, std::fabs(kxSin(a) - std::sin(radians)));
        worst = std::fmax(worst, std::fabs(kxCos(a) - std::cos(radians)));
    }
    // Interpolating across a step of 0.001534 costs up to about 3e-7 and six-decimal entries
    // another 5e-7, which leaves some room for float rounding.
    EXPECT_LT(worst, 1.5e-6);
}

TEST(KxAngle, SinCosIsBitIdenticalToSinAndCos) {
    // Three full turns, one of them negative, so wrapping is compared as well.
    for (int32_t a = -0x10000; a < 0x20000; ++a) {
        // 2 is no possible sine or cosine, so an output left unwritten would show.
        float s = 2, c = 2;
        kxSinCos(a, &s, &c);
        ASSERT_EQ(Bits(s), Bits(kxSin(a))) << std::hex << a;
        ASSERT_EQ(Bits(c), Bits(kxCos(a))) << std::hex << a;
    }
    float s, c;
    kxSinCos(-0x4000, &s, &c);
    EXPECT_EQ(s, -1.0f);
    EXPECT_EQ(c, 0.0f);
    kxSinCos(0xC000, &s, &c);
    EXPECT_EQ(s, -1.0f);
    EXPECT_EQ(c, 0.0f);
}

TEST(KxAngle, ConversionsToAndFromRadians) {
    EXPECT_FLOAT_EQ(kxAngleToRadians(0x4000), 16384 * 9.58738e-5f);
    EXPECT_NEAR(kxAngleToRadians(0x4000), M_PI / 2, 1e-5);
    EXPECT_NEAR(kxAngleToRadians(0xC000), -M_PI / 2, 1e-5); // low 16 bits, read signed
    EXPECT_NEAR(kxAngleToRadians(0x14000), M_PI / 2, 1e-5);
    EXPECT_EQ(kxAngleToRadians(0x10000), 0.0f);

    // One radian is about 10430.38 units. NaN maps to 0 and values beyond int32_t saturate, where
    // a bare cast would be undefined.
    struct Case {
        float radians;
        int32_t angle;
    };
    const Case cases[] = {
        {1.0f, 10430}, // truncated, not rounded to 10431
        {-1.0f, -10430},    {0.0f, 0},           {std::numeric_limits<float>::quiet_NaN(), 0},
        {1e30f, INT32_MAX}, {-1e30f, INT32_MIN}, {std::numeric_limits<float>::infinity(), INT32_MAX},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kxRadiansToAngle(c.radians), c.angle) << c.radians;
    }
}

} // namespace
