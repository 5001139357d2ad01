/*
 * Pins down the results of the math routines: bit patterns where a sequence or polynomial must
 * repeat exactly, tolerances where closeness is enough. Integer angles divide the full turn into
 * 0x10000 units, so 0x4000 is a quarter turn. Matrices are 16 floats applied to row vectors, with
 * the translation in elements 12 to 14. The random generator, its fixed-seed flag and the table
 * counters keep their state between calls and between tests, so a test either seeds the generator
 * first or works out the current position from what it draws.
 */
#include "common/lwk_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <vector>

namespace {

// Comparing bits is stricter than comparing floats: 0.0f and -0.0f are equal as floats but differ
// here. Copying with memcpy avoids reading a float through an integer pointer, which the language
// leaves undefined.
uint32_t Bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

TEST(LwkMath, SineAtTheQuarterTurns) {
    EXPECT_EQ(LwkSin16(0), 0.0f);
    EXPECT_EQ(LwkSin16(0x4000), 1.0f);
    EXPECT_EQ(LwkSin16(0x8000), 0.0f);
    EXPECT_EQ(LwkSin16(0xC000), -1.0f);
    EXPECT_EQ(LwkCos16(0), 1.0f);
    EXPECT_EQ(LwkCos16(0x8000), -1.0f);
    // Only the low 16 bits count.
    for (int32_t a : {0x10000, -0x10000, 0x7FFF0000, int32_t(0x80000000)}) {
        EXPECT_EQ(Bits(LwkSin16(a)), Bits(LwkSin16(0))) << a;
    }
    // The sum is 0x42345, whose low 16 bits are 0x2345.
    EXPECT_EQ(LwkSin16(0x12345 + 0x30000), LwkSin16(0x2345));
}

TEST(LwkMath, SineValuesOfTheFrameworkPolynomial) {
    // Float bit patterns of the framework's polynomial sine, worked out independently of this
    // code; they differ from the C library's sine in the last digits.
    struct Case {
        int32_t angle;
        uint32_t bits;
    } cases[] = {
        {0x2000, 0x3f3504b7}, // 0.70710319 (sin(pi/4) is 0.70710678)
        {1000, 0x3dc40c84},   // 0.095726997
        {0x1555, 0x3efffca7}, // 0.49997446: 30 degrees to the nearest unit
        {0x3000, 0x3f6c835e}, // 0.92387950
        {0x5555, 0x3f5db4e1}, // 0.86604124
        {0x9000, 0xbec3ef1f}, // -0.38268372
        {0xB000, 0xbf6c835e}, // -0.92387950
        {0xF000, 0xbec3ef1f}, // -0.38268372
        {12345, 0x3f6d0b84},  // 0.92595696
        {-1000, 0xbdc40c84},  // -0.095726997
    };
    // The table also shows the symmetry: 0x9000 and 0xF000 both lie 0x1000 from a zero of the sine
    // and share one pattern, while 1000 and -1000 differ in the sign bit alone.
    for (const Case& c : cases) {
        EXPECT_EQ(Bits(LwkSin16(c.angle)), c.bits) << std::hex << c.angle;
    }
}

TEST(LwkMath, SineAndCosineAgreeOverTheWholeTurn) {
    double worst = 0;
    for (int32_t a = 0; a < 0x10000; ++a) {
        // The starting value 2 is outside the range of both functions, so an output that was never
        // written fails the comparison.
        float s = 2, c = 2;
        LwkSinCos16(&s, &c, a);
        ASSERT_EQ(Bits(s), Bits(LwkSin16(a))) << a;
        ASSERT_EQ(Bits(c), Bits(LwkCos16(a))) << a;
        // Cosine is the sine a quarter turn ahead, bit for bit. From 0xC000 on, the sum reaches
        // 0x10000 and relies on the high bits being ignored.
        ASSERT_EQ(Bits(LwkCos16(a)), Bits(LwkSin16(a + 0x4000))) << a;
        worst = std::fmax(worst, std::fabs(s - std::sin(a * 2 * M_PI / 65536)));
    }
    EXPECT_LT(worst, 4e-5); // the odd polynomial stops at the fifth power

    float s = 2, c = 2;
    LwkSinCos16(&s, &c, 0);
    EXPECT_EQ(s, 0.0f);
    EXPECT_EQ(c, 1.0f);
    LwkSinCos16(&s, &c, 0x2000);
    EXPECT_NEAR(s, 0.70710678f, 4e-5f);
    EXPECT_NEAR(c, 0.70710678f, 4e-5f);
}

// Folding brings an angle into the range from minus to plus a quarter turn without changing its
// sine. For example, 0x6000 is 135 degrees and folds to 45, and 0xA000 is 225 degrees and folds to
// -45.
TEST(LwkMath, FoldedAnglesKeepTheirSine) {
    EXPECT_EQ(LwkFoldAngle16(0), 0.0f);
    EXPECT_FLOAT_EQ(LwkFoldAngle16(0x4000), LWK_PI / 2);
    EXPECT_FLOAT_EQ(LwkFoldAngle16(0x6000), LWK_PI / 4);
    EXPECT_FLOAT_EQ(LwkFoldAngle16(0xA000), -LWK_PI / 4);
    EXPECT_FLOAT_EQ(LwkFoldAngle16(0xE000), -LWK_PI / 4);
    // 97 shares no factor with 0x10000, so the samples do not keep landing on round angles.
    for (int32_t a = 0; a < 0x10000; a += 97) {
        float r = LwkFoldAngle16(a);
        ASSERT_GE(r, -LWK_PI / 2 - 1e-6f) << a;
        ASSERT_LE(r, LWK_PI / 2 + 1e-6f) << a;
        ASSERT_NEAR(std::sin(r), LwkSin16(a), 4e-5) << a;
    }
}

TEST(LwkMath, ArcFunctionsGiveIntegerAnglesTruncatedTowardZero) {
    EXPECT_EQ(LwkAcos16(-1.0f), 0x8000);
    EXPECT_EQ(LwkAcos16(0.0f), 0x4000);
    EXPECT_EQ(LwkAcos16(0.5f), 10922); // 10922.667
    EXPECT_EQ(LwkAtan16(1.0f), 0x2000);
    EXPECT_EQ(LwkAtan16(-0.5f), -4836); // -4836.02: toward zero, not down
    // The y argument comes first. The result is signed: (-1, -1) gives -0x6000, not the equivalent
    // 0xA000.
    EXPECT_EQ(LwkAtan2To16(1.0f, 0.0f), 0x4000);
    EXPECT_EQ(LwkAtan2To16(-1.0f, -1.0f), -0x6000);
    EXPECT_FLOAT_EQ(LwkAtan2F(1.0f, 1.0f), LWK_PI / 4);
    EXPECT_FLOAT_EQ(LwkTan16(0x2000), 1.0f);
    EXPECT_FLOAT_EQ(LwkTanF(LWK_PI / 4), 1.0f);
    // acos outside [-1, 1] is not a number; the conversion stays defined.
    EXPECT_EQ(LwkAcos16(2.0f), INT32_MIN);
}

TEST(LwkMath, ScalarFunctions) {
    EXPECT_EQ(LwkTruncF(-2.5f), -2.0f);
    EXPECT_EQ(LwkTruncF(2.5f), 2.0f);
    // The fraction is what truncation leaves, so it keeps the sign of the input: -2.25 minus -2 is
    // -0.25.
    EXPECT_EQ(LwkFractionF(-2.25f), -0.25f);
    EXPECT_EQ(LwkFractionF(2.25f), 0.25f);
    EXPECT_EQ(LwkFloorF(-2.5f), -3.0f);
    EXPECT_EQ(LwkCeilF(-2.5f), -2.0f);
    EXPECT_EQ(LwkFmodF(7.5f, 2.0f), 1.5f);
    EXPECT_EQ(LwkPowF(2.0f, 10.0f), 1024.0f);
    EXPECT_EQ(LwkSqrtF(2.25f), 1.5f);
    EXPECT_EQ(LwkFabs(-3.0f), 3.0f);
    EXPECT_EQ(LwkLerpF(10.0f, 20.0f, 0.25f), 12.5f);
    EXPECT_EQ(LwkAbsI(-7), 7);
    // The most negative integer has no positive counterpart in 32 bits and comes back unchanged.
    EXPECT_EQ(LwkAbsI(INT32_MIN), INT32_MIN);

    // The arguments run low, high, value.
    EXPECT_EQ(LwkClampI(0, 10, 11), 10);
    EXPECT_EQ(LwkClampI(0, 10, -1), 0);
    EXPECT_EQ(LwkClampI(0, 10, 4), 4);
    EXPECT_EQ(LwkClampI(10, 0, 5), 0); // high is tested first

    EXPECT_EQ(LwkFloatToInt(-3.9f), -3);
    // 3e9 is above the largest int32_t, 2147483647. A plain cast would be undefined there, so the
    // fixed answer INT32_MIN is part of the contract.
    EXPECT_EQ(LwkFloatToInt(3e9f), INT32_MIN);
    EXPECT_EQ(LwkIntToFloat(-3), -3.0f);
}

TEST(LwkMath, FixedPoint) {
    // Fixed-point values carry 12 fraction bits, so 1.0 is 4096.
    const int32_t one = 1 << 12;
    // 1.5 times -2 is 6144 * -8192 = -50331648, and shifting right by 12 gives -12288, which is
    // -3.0.
    EXPECT_EQ(LwkFixMul(3 * one / 2, -2 * one), -3 * one);
    EXPECT_EQ(LwkFixMul(0x40000000, 0x40000000), int32_t(0x00000000)); // 2^48 low 32 bits
    EXPECT_EQ(LwkFixMul(-1, 1), -1);                                   // arithmetic shift
    // The operands are plain integers, divided before the result is scaled: 7 / 2 gives 3, the
    // half is lost, and -7 / 2 truncates to -3.
    EXPECT_EQ(LwkFixDivI(7, 2), 3 * one);
    EXPECT_EQ(LwkFixDivI(-7, 2), -3 * one);
    // The remainder takes the sign of the dividend: 28677 % 8192 is 4101, and -7.0 leaves -1.0.
    EXPECT_EQ(LwkFixMod(7 * one + 5, 2 * one), one + 5);
    EXPECT_EQ(LwkFixMod(-7 * one, 2 * one), -one);
}

TEST(LwkMath, RandomSequenceFromSeedZero) {
    // The generator's first raw words after seeding with 0, worked out independently.
    const uint32_t raw[] = {0x445426ac, 0x0a6e22ae, 0x62216b2b, 0x1dc2dc17,
                            0x62b69513, 0x7b822b46, 0x595b8964, 0x0fc0520d};
    LwkSeedRandom(0);
    for (uint32_t expected : raw) {
        // The largest maximum lets the raw word through unreduced, which makes the generator
        // itself visible.
        EXPECT_EQ(uint32_t(LwkRandomI(0xFFFFFFFFu)), expected);
    }
    // A second seeding restarts the sequence; the divisor is max + 1.
    EXPECT_EQ(LwkSeedRandom(0), 0x0fc0520du); // the previous low word
    // These are the same raw words modulo 1001: 0x445426ac is 1146365612, which leaves 392.
    const int32_t modulo[] = {392, 183, 579, 781, 405, 268, 499, 159};
    for (int32_t expected : modulo) {
        EXPECT_EQ(LwkRandomI(1000), expected);
    }
    LwkSeedRandom(0);
    // The first raw word is about 0.5338 of 2^31, so a maximum of 10 gives about 5.338, the float
    // 0x40aad260.
    const uint32_t floats[] = {0x40aad260, 0x3f509ab6, 0x40f5538c, 0x4014ce4d}; // LwkRandomF (10)
    for (uint32_t expected : floats) {
        EXPECT_EQ(Bits(LwkRandomF(10.0f)), expected);
    }
}

TEST(LwkMath, RandomRangesAndSeeds) {
    LwkSeedRandom(0);
    for (int i = 0; i < 100; ++i) {
        // With a maximum of 0 the divisor is 1, which leaves no remainder but 0.
        ASSERT_EQ(LwkRandomI(0), 0);
    }
    // An empty range answers low without stepping the generator.
    LwkSeedRandom(0);
    // The unchanged seed and the first raw word drawn next both show that no step was taken.
    EXPECT_EQ(LwkRandomRangeI(5, 5), 5);
    EXPECT_EQ(LwkGetRandomSeed(), 0u);
    EXPECT_EQ(uint32_t(LwkRandomI(0xFFFFFFFFu)), 0x445426acu);

    LwkSeedRandom(0);
    // The span of 5 gives the divisor 6. The first raw word leaves remainder 2, as 392 does, so
    // the answer is -8.
    EXPECT_EQ(LwkRandomRangeI(-10, -5), -10 + 392 % 6);
    LwkSeedRandom(0);
    EXPECT_EQ(Bits(LwkRandomRangeF(2.0f, 12.0f)), Bits(2.0f + 5.3381805419921875f));

    // Both ends belong to the range, for the integers as well as the floats.
    for (int i = 0; i < 1000; ++i) {
        int32_t v = LwkRandomRangeI(-3, 3);
        ASSERT_GE(v, -3);
        ASSERT_LE(v, 3);
        float f = LwkRandomF(1.0f);
        ASSERT_GE(f, 0.0f);
        ASSERT_LE(f, 1.0f);
    }

    // A saved low word seeds the same sequence every time it is restored (the high word starts
    // again at 0, so that sequence is not the one that followed the save).
    LwkSeedRandom(1234);
    // One draw moves the state on, so the word saved next comes from the middle of a sequence.
    LwkRandomI(99);
    uint32_t saved = LwkGetRandomSeed();
    LwkSeedRandom(saved);
    std::vector<int32_t> first;
    for (int i = 0; i < 5; ++i) {
        first.push_back(LwkRandomI(1u << 30));
    }
    LwkSeedRandom(saved);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(LwkRandomI(1u << 30), first[i]);
    }

    // The fixed-seed flag only records the request.
    LwkSeedRandomFixed(0);
    EXPECT_EQ(LwkIsRandomFixed(), 1u);
    EXPECT_EQ(uint32_t(LwkRandomI(0xFFFFFFFFu)), 0x445426acu);
    // An ordinary seeding leaves the flag set, while seeding from the clock clears it.
    LwkSeedRandom(7);
    EXPECT_EQ(LwkIsRandomFixed(), 1u);
    LwkSeedRandomFromClock();
    EXPECT_EQ(LwkIsRandomFixed(), 0u);
    // Puts the shared generator back to a known seed for whatever runs next in this process.
    LwkSeedRandom(0);
}

TEST(LwkMath, TableRandomSource) {
    // 256 draws giving 256 different bytes means that every byte value occurs exactly once.
    std::set<int> seen;
    for (int i = 0; i < 256; ++i) {
        seen.insert(LwkTableRandomByte(i));
    }
    EXPECT_EQ(seen.size(), 256u); // a permutation
    EXPECT_EQ(LwkTableRandomByte(0), 6);
    EXPECT_EQ(LwkTableRandomByte(255), 32);
    // The index wraps within the 256 entries, so -1 reads entry 255 and 256 reads entry 0.
    EXPECT_EQ(LwkTableRandomByte(-1), 32);
    EXPECT_EQ(LwkTableRandomF(256), LwkTableRandomF(0));
    EXPECT_FLOAT_EQ(LwkTableRandomF(0), 6.0f / 255.0f);
    // Entries 6 and 211 hold the extremes 0 and 255. They map to exactly 0.0 and 1.0, and so to
    // the exact ends of a float range.
    EXPECT_EQ(LwkTableRandomF(6), 0.0f);
    EXPECT_EQ(LwkTableRandomF(211), 1.0f);
    EXPECT_EQ(LwkTableRandomRangeF(211, -2.0f, 4.0f), 4.0f);
    EXPECT_EQ(LwkTableRandomRangeF(6, -2.0f, 4.0f), -2.0f);

    struct Case {
        int32_t index;
        uint8_t low, high, expected;
    } cases[] = {
        {0, 10, 10, 10}, // empty range
        {0, 10, 9, 10},  // high = low - 1: no divisor, answers low
        {0, 0, 255, 6},  // the whole byte range
        {1, 10, 20, 10 + 128 % 11},
        {211, 200, 255, 200 + 255 % 56},
    };
    // The table byte is reduced modulo high - low + 1 and added to low: the case at index 1
    // expects 10 + 128 % 11 = 17, and the one at 211 expects 200 + 255 % 56 = 231.
    for (const Case& c : cases) {
        EXPECT_EQ(LwkTableRandomRangeByte(c.index, c.low, c.high), c.expected)
            << c.index << " " << int(c.low) << " " << int(c.high);
    }
}

TEST(LwkMath, TableCountersRunIndependentlyThroughThePermutation) {
    // The inverse of the permutation: it tells at which index a byte stands. The counters may
    // already have moved before this test, so positions are recovered from the drawn bytes instead
    // of assumed.
    int position[256];
    for (int i = 0; i < 256; ++i) {
        position[LwkTableRandomByte(i)] = i;
    }
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 257; ++i) {
        bytes.push_back(LwkNextTableRandomByte());
    }
    // After 256 draws the counter has gone once round and draw 257 repeats the first.
    EXPECT_EQ(bytes[256], bytes[0]);
    for (int i = 1; i < 256; ++i) {
        ASSERT_EQ(position[bytes[i]], (position[bytes[i - 1]] + 1) & 255) << i;
    }

    // Two bytes are drawn between the two floats. If both functions shared one counter, the second
    // float would come three places on instead of one.
    float f0 = LwkNextTableRandomF();
    LwkNextTableRandomByte();
    LwkNextTableRandomByte();
    float f1 = LwkNextTableRandomF();
    // A float is its byte divided by 255, so multiplying and rounding to the nearest integer
    // restores the byte.
    int p0 = position[int(std::lround(f0 * 255))];
    int p1 = position[int(std::lround(f1 * 255))];
    EXPECT_EQ(p1, (p0 + 1) & 255);
    EXPECT_EQ(f1, float(LwkTableRandomByte(p1)) / 255.0f);
}

// Taking the expected values as a reference to an array lets callers pass a braced list; more than
// 16 values do not compile, fewer are filled up with zeros. `got` has to point at 16 floats.
void ExpectMatrix(const float* got, const float (&expected)[16], float tolerance = 1e-6f) {
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(got[i], expected[i], tolerance) << "element " << i;
    }
}

TEST(LwkMath, MatrixStepsApplyBeforeTheExistingTransform) {
    // M translates by (10, 20, 30) after scaling x by 2.
    float m[16];
    LwkMatrixIdentity(m);
    ExpectMatrix(m, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    m[0] = 2;
    m[12] = 10, m[13] = 20, m[14] = 30;

    float t[16];
    std::memcpy(t, m, sizeof(m));
    // The offset passes through M's scale: 1 * 2 + 10 = 12, then 2 + 20 = 22 and 3 + 30 = 33.
    LwkMatrixPreTranslate(t, 1, 2, 3); // point p goes to (p + (1, 2, 3)) x M
    ExpectMatrix(t, {2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 12, 22, 33, 1});

    float s[16];
    std::memcpy(s, m, sizeof(m));
    const float scale[3] = {3, 4, 5};
    // Scaling first multiplies the rows, so x becomes 2 * 3 = 6 while the translation row stays.
    LwkMatrixPreScale(s, scale);
    ExpectMatrix(s, {6, 0, 0, 0, 0, 4, 0, 0, 0, 0, 5, 0, 10, 20, 30, 1});

    // A quarter turn about z sends x to y: the pre-rotation acts first.
    float r[16];
    std::memcpy(r, m, sizeof(m));
    // The new first row is M's old y row, and the second is the old x row negated, which is where
    // -2 comes from.
    LwkMatrixPreRotateZ(r, 0x4000);
    ExpectMatrix(r, {0, 1, 0, 0, -2, 0, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1});
    std::memcpy(r, m, sizeof(m));
    LwkMatrixPreRotateX(r, 0x4000); // y to z
    ExpectMatrix(r, {2, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 10, 20, 30, 1});
    std::memcpy(r, m, sizeof(m));
    LwkMatrixPreRotateY(r, 0x4000); // z to x
    ExpectMatrix(r, {0, 0, -1, 0, 0, 1, 0, 0, 2, 0, 0, 0, 10, 20, 30, 1});

    // Angle 0 leaves even a non-affine matrix alone.
    float n[16];
    for (int i = 0; i < 16; ++i) {
        n[i] = float(i);
    }
    float before[16];
    std::memcpy(before, n, sizeof(n));
    LwkMatrixPreRotateX(n, 0);
    LwkMatrixPreRotateY(n, 0);
    LwkMatrixPreRotateZ(n, 0);
    EXPECT_EQ(std::memcmp(n, before, sizeof(n)), 0);
}

TEST(LwkMath, PreMultiplyComposesAffineMatricesAndMayAlias) {
    float a[16], b[16];
    LwkMatrixIdentity(a);
    LwkMatrixPreRotateZ(a, 0x4000);
    // Being applied before the rotation, this offset of (1, 0, 0) is itself turned and ends up as
    // the translation (0, 1, 0).
    LwkMatrixPreTranslate(a, 1, 0, 0);
    LwkMatrixIdentity(b);
    LwkMatrixPreRotateXYZ(b, 0x1000, 0x2000, 0x3000);

    // The product transforms a point as first b, then a.
    float ab[16];
    std::memcpy(ab, a, sizeof(a));
    ab[3] = 7; // the last column is rewritten
    LwkMatrixPreMultiply(ab, b);
    const float p[3] = {0.5f, -1.5f, 2.0f};
    // Transforms a row vector and ignores the last column, which is enough for affine matrices.
    auto apply = [](const float* m, const float* v, float* out) {
        for (int c = 0; c < 3; ++c) {
            out[c] = v[0] * m[c] + v[1] * m[4 + c] + v[2] * m[8 + c] + m[12 + c];
        }
    };
    float pb[3], pba[3], pab[3];
    apply(b, p, pb);
    apply(a, pb, pba);
    apply(ab, p, pab);
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(pab[c], pba[c], 1e-5f);
    }
    EXPECT_EQ(ab[3], 0.0f);
    EXPECT_EQ(ab[15], 1.0f);

    // Rx x Ry x Rz, built step by step.
    float steps[16];
    LwkMatrixIdentity(steps);
    // A later step acts earlier on the point, so the calls run Z, Y, X to apply X first. The byte
    // comparison also requires the combined function to round exactly as the single steps do.
    LwkMatrixPreRotateZ(steps, 0x3000);
    LwkMatrixPreRotateY(steps, 0x2000);
    LwkMatrixPreRotateX(steps, 0x1000);
    EXPECT_EQ(std::memcmp(steps, b, sizeof(b)), 0);

    float sq[16];
    std::memcpy(sq, b, sizeof(b));
    // Both arguments are one matrix here. The product must not read elements it has already
    // overwritten, so it is compared with the product of two separate copies.
    LwkMatrixPreMultiply(sq, sq);
    float expected[16];
    std::memcpy(expected, b, sizeof(b));
    LwkMatrixPreMultiply(expected, b);
    EXPECT_EQ(std::memcmp(sq, expected, sizeof(sq)), 0);
}

TEST(LwkMath, MemoryRoutines) {
    const char text[] = "0123456789abcdef";
    char buffer[17];
    std::memcpy(buffer, text, 17);
    // The regions overlap. Copying upwards from the first byte would read bytes already replaced,
    // so the order has to depend on the direction of the move.
    LwkMemMove(buffer + 2, buffer, 10); // destination above the source
    EXPECT_STREQ(buffer, "010123456789cdef");
    std::memcpy(buffer, text, 17);
    LwkMemMove(buffer, buffer + 3, 10); // destination below the source
    EXPECT_STREQ(buffer, "3456789abcabcdef");
    std::memcpy(buffer, text, 17);
    // The length is in bytes, and the odd seventh byte is dropped: only "012345" is copied.
    LwkMemMove16(buffer + 4, buffer, 7); // three 16-bit units
    EXPECT_STREQ(buffer, "0123012345abcdef");
    // A zero length must be accepted even with a null source.
    LwkMemMove(buffer, nullptr, 0);

    std::memcpy(buffer, text, 17);
    LwkMemSet(buffer + 1, 'x', 6);
    EXPECT_STREQ(buffer, "0xxxxxx789abcdef");
    LwkMemSet(buffer, 'y', 0);
    EXPECT_EQ(buffer[0], '0');

    uint8_t raw[11] = {};
    // The counts are in units, not bytes. Of raw + 1 and raw + 6 one is always at an odd address,
    // so a fill must cope with unaligned memory. The zeros at 0, 5 and 10 catch writes outside the
    // filled spans, and the expected bytes are in little-endian order.
    LwkMemFill16(raw + 1, 0xA1B2, 2);
    LwkMemFill32(raw + 6, 0x01020304, 1);
    const uint8_t filled[11] = {0, 0xB2, 0xA1, 0xB2, 0xA1, 0, 4, 3, 2, 1, 0};
    EXPECT_EQ(std::memcmp(raw, filled, sizeof(raw)), 0);

    EXPECT_EQ(LwkSwap16(0x1234), 0x3412);
    EXPECT_EQ(LwkSwap32(0x12345678u), 0x78563412u);
}

TEST(LwkMath, MicrosecondClock) {
    uint64_t a = LwkGetTimeMicro(); // reads the frequency on first use
    EXPECT_GT(a, 0u);
    EXPECT_EQ(LwkInitTimer(), 1);
    uint64_t raw = LwkGetTimeRaw();
    uint64_t b = LwkGetTimeMicro();
    EXPECT_GE(b, a);
    // Ten seconds is a generous limit that tolerates a slow or busy machine.
    EXPECT_LT(b - a, 10u * 1000 * 1000);
    EXPECT_NEAR(double(b), double(raw) / 1000.0, 1e6); // nanosecond counter
}

} // namespace
