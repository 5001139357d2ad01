/*
 * Checks the vector types through their free functions and their members, with small inputs whose
 * results can be worked out by hand. The four-float type gets the closest look at w: arithmetic
 * leaves the destination's w alone or carries it from the left operand, while copying and clearing
 * cover the whole vector. Several free functions take a null last operand to mean that the
 * destination is also an input. Many steps reuse the result of the step before, so their order
 * matters. The small float and integer types are checked last, including integer wraparound.
 */
#include "zerith/ze_math.h"

#include "ze_math_testing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

using zetest::Identity;
using zetest::NearVec;
using zetest::Vec;

// Compares raw memory, so it covers w and tells -0.0 from 0.0, which a float comparison would not.
bool SameBits(const ZeVector& a, const ZeVector& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(ZeVector, FreeFunctionsAndTheirInPlaceForms) {
    const ZeVector a = Vec(1, 2, 3, 5), b = Vec(4, -1, 0.5f, 6);
    ZeVector out = Vec(0, 0, 0, 9);
    ZeVecAdd(&out, &a, &b);
    EXPECT_TRUE(NearVec(out, 5, 1, 3.5f, 0));
    ZeVecAdd(&out, &a, nullptr); // out += a
    EXPECT_TRUE(NearVec(out, 6, 3, 6.5f, 0));
    ZeVecSub(&out, &b, nullptr); // out -= b
    EXPECT_TRUE(NearVec(out, 2, 4, 6, 0));
    ZeVecSub(&out, &a, &b);
    EXPECT_TRUE(NearVec(out, -3, 3, 2.5f, 0));
    // With no source given, out itself is scaled: (-3, 3, 2.5) becomes (-6, 6, 5).
    ZeVecScale(&out, 2.0f, nullptr);
    EXPECT_TRUE(NearVec(out, -6, 6, 5, 0));
    ZeVecScale(&out, -1.0f, &a);
    EXPECT_TRUE(NearVec(out, -1, -2, -3, 0));
    EXPECT_EQ(out.w, 9.0f); // w is never written by these

    const ZeVector x = Vec(1, 0, 0), y = Vec(0, 1, 0);
    ZeVecCross(&out, &x, &y);
    EXPECT_TRUE(NearVec(out, 0, 0, 1, 0));
    out = x;
    ZeVecCross(&out, &y, nullptr); // out = out x y, from a copy of out
    EXPECT_TRUE(NearVec(out, 0, 0, 1, 0));
    ZeVecCross(&out, &a, &b); // (2 0.5 - (-1) 3, 4 3 - 1 0.5, 1 (-1) - 4 2)
    EXPECT_TRUE(NearVec(out, 4, 11.5f, -9, 0));

    // 1 x 4 + 2 x (-1) + 3 x 0.5 = 3.5; counting w would add 5 x 6 = 30.
    EXPECT_EQ(ZeVecDot(&a, &b), 3.5f); // w takes no part
    const ZeVector three_four = Vec(3, 0, 4, 100);
    EXPECT_EQ(ZeVecLength(&three_four), 5.0f);
    // Each component is a + (b - a) x t, so x is 1 + 3 x 0.25 = 1.75.
    ZeVecLerp(&out, &a, &b, 0.25f);
    EXPECT_TRUE(NearVec(out, 1.75f, 1.25f, 2.375f));
    ZeVecCopy(&out, &b);
    EXPECT_TRUE(SameBits(out, b));
}

// Normalizing has two paths. Lengths of zero and one copy the source with its w, and other lengths
// divide x, y and z and leave the destination's w as it was.
TEST(ZeVector, NormalizeLeavesZeroAndUnitLengthsUndivided) {
    struct Case {
        const char* what;
        ZeVector in;
        bool in_place;
        ZeVector expected; // all four words
    } cases[] = {
        {"zero: copied whole", Vec(0, 0, 0, 7), false, Vec(0, 0, 0, 7)},
        {"unit: copied whole", Vec(0, -1, 0, 7), false, Vec(0, -1, 0, 7)},
        {"divided: w of out kept", Vec(3, 0, 4, 7), false, Vec(0.6f, 0, 0.8f, -5)},
        {"zero in place", Vec(0, 0, 0, 7), true, Vec(0, 0, 0, 7)},
        {"divided in place", Vec(0, 0, -2, 7), true, Vec(0, 0, -1, 7)},
    };
    for (const Case& c : cases) {
        // The -5 fill shows which path ran: w stays -5 after a division and becomes 7 after a
        // whole copy.
        ZeVector v = c.in, out = Vec(-5, -5, -5, -5);
        if (c.in_place) {
            ZeVecNormalize(&v, nullptr);
            out = v;
        } else {
            ZeVecNormalize(&out, &v);
        }
        EXPECT_TRUE(NearVec(out, c.expected.x, c.expected.y, c.expected.z, 1e-6f)) << c.what;
        EXPECT_EQ(out.w, c.expected.w) << c.what;
        // Dividing a zero vector by its length would give 0 / 0, which is NaN.
        EXPECT_FALSE(std::isnan(out.x)) << c.what;
    }
    // A squared length of exactly 1.0 is not touched by a division either.
    ZeVector unit = Vec(1.0f, 0.0f, 0.0f, 2);
    ZeVector out;
    ZeVecNormalize(&out, &unit);
    EXPECT_TRUE(SameBits(out, unit));
}

TEST(ZeVector, Members) {
    const ZeVector a = Vec(1, 2, 3, 5), b = Vec(4, -1, 0.5f, 6);
    ZeVector r = a + b;
    EXPECT_TRUE(NearVec(r, 5, 1, 3.5f, 0));
    EXPECT_EQ(r.w, 5.0f); // carried from the left operand
    EXPECT_TRUE(NearVec(a - b, -3, 3, 2.5f, 0));
    EXPECT_TRUE(NearVec(a * 2.0f, 2, 4, 6, 0));
    r = a / 3.0f; // a reciprocal multiply
    EXPECT_EQ(r.y, 2.0f * (1.0f / 3.0f));
    ZeVector zero = Vec(0, 0, 0, 1);
    ZeVector negated = zero.Negated();
    // -0.0 equals 0.0 in a comparison, so only the sign bits can show that x, y and z were negated
    // and w was not.
    EXPECT_TRUE(std::signbit(negated.x) && std::signbit(negated.y) && std::signbit(negated.z));
    EXPECT_FALSE(std::signbit(negated.w));

    r = a;
    r += b;
    r -= a;
    r *= 2.0f;
    // Adding b and taking a away again leaves b, doubled to (8, -2, 1); w is still the one copied
    // from a.
    EXPECT_TRUE(NearVec(r, 8, -2, 1, 0));
    EXPECT_EQ(r.w, 5.0f);
    r.Set(3, 4, 0);
    EXPECT_EQ(r.Length(), 5.0f);
    EXPECT_EQ(r.LengthSq(), 25.0f);
    r.Normalize();
    EXPECT_TRUE(NearVec(r, 0.6f, 0.8f, 0));
    r.Lerp(&a, &b, 0.5f);
    EXPECT_TRUE(NearVec(r, 2.5f, 0.5f, 1.75f));
    r.Clear();
    // Unlike the arithmetic, clearing zeroes w as well.
    EXPECT_TRUE(SameBits(r, Vec(0, 0, 0, 0)));

    // Both halves of a six-float record turn by the rotation part only.
    ZeMatrix m = Identity();
    ZeMatrixRotateZSelf(&m, 16384);
    // A translation of 10 along x, which would show up in both results if it were applied.
    m.m[12] = 10.0f;
    float pair[6] = {1, 0, 0, 0, 2, 5};
    // A quarter turn about z takes (x, y) to (-y, x): (1, 0, 0) becomes (0, 1, 0) and (0, 2, 5)
    // becomes (-2, 0, 5).
    ZeVector::RotatePair(pair, &m);
    EXPECT_TRUE(zetest::Near3(pair[0], pair[1], pair[2], 0, 1, 0, 1e-6f));
    EXPECT_TRUE(zetest::Near3(pair[3], pair[4], pair[5], -2, 0, 5, 1e-6f));
}

TEST(ZeVector, SmallVectorTypes) {
    ZeVector3 v;
    ZeVector3& same = v.Set(2, 4, 8);
    // Set returns the vector itself, which allows the chained Normalize further down.
    EXPECT_EQ(&same, &v);
    ZeVector3 other = {2, 8, -4}, out;
    v.MultiplyInto(&out, other);
    EXPECT_TRUE(zetest::Near3(out.x, out.y, out.z, 4, 32, -32, 0));
    v.DivideInto(&out, other);
    EXPECT_TRUE(zetest::Near3(out.x, out.y, out.z, 1, 0.5f, -2, 0));
    // Multiplying and dividing by powers of two is exact, so v is back at (2, 4, 8). The steps
    // then give (3, 5, 9), (3, 4, 7), (6, 8, 14) and (3, 8, 2).
    v *= other;
    v /= other;
    v.Add(1, 1, 1);
    v.Sub(0, 1, 2);
    v.Mul(2, 2, 2);
    v.Div(2, 1, 7);
    EXPECT_TRUE(zetest::Near3(v.x, v.y, v.z, 3, 8, 2, 0));
    v /= 4.0f;
    EXPECT_EQ(v.x, 3.0f * 0.25f);
    v.Set(0, 3, 4).Normalize();
    EXPECT_TRUE(zetest::Near3(v.x, v.y, v.z, 0, 0.6f, 0.8f, 1e-6f));
    v.Clear();
    v.Normalize(); // no division by zero
    EXPECT_TRUE(zetest::Near3(v.x, v.y, v.z, 0, 0, 0, 0));

    ZeVector3i i = {INT32_MAX, 10, -20}, j = {1, 2, 3}, k;
    i.Sum(&k, j);
    EXPECT_EQ(k.x, INT32_MIN); // wraps like the angles it holds
    EXPECT_EQ(k.z, -17);
    i.Difference(&k, j);
    EXPECT_EQ(k.y, 8);
    ZeVector3i low = {INT32_MIN, 5, 0};
    low.Negate(&k);
    // 2^31 does not fit in 32 bits, so the negation of INT32_MIN wraps to itself.
    EXPECT_EQ(k.x, INT32_MIN);
    EXPECT_EQ(k.y, -5);
    // x wraps to INT32_MIN here and the subtraction wraps it back.
    i += j;
    i -= j;
    EXPECT_EQ(i.x, INT32_MAX);
    EXPECT_EQ(i.Add(1, 1, 7), 7); // the three-integer forms answer the third integer
    EXPECT_EQ(i.Sub(0, 0, -3), -3);
    // The returned integer is the argument, but the vector changed too: x wrapped past INT32_MAX,
    // y is 10 + 1 and z is -20 + 7 + 3.
    EXPECT_EQ(i.x, INT32_MIN);
    EXPECT_EQ(i.y, 11);
    EXPECT_EQ(i.z, -10);

    ZeVector2 p;
    p.Set(1.5f, -2.5f);
    ZeVector2 q = p;
    EXPECT_EQ(q.x, 1.5f);
    EXPECT_EQ(q.y, -2.5f);
}

} // namespace
