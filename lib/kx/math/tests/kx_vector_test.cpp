/*
 * Checks the three-component vector functions of kx_math in their two forms, one that leaves the
 * fourth float alone and one that sets it. Odd values in the fourth slot of inputs and outputs
 * show whether a function reads or writes it. Results are compared exactly where the numbers are
 * small whole numbers or halves, and outputs are also laid over inputs, as callers may do. The
 * last test ties the vectors to matrices, with vectors as rows.
 */
#include "kx/kx_math.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

namespace {

using Vec4 = std::array<float, 4>;

// The three-float forms write x, y, z only (the sentinel 7 in the fourth slot survives); the
// W forms write w = 1.
TEST(KxVector, ArithmeticOfBothForms) {
    // The 9s in the fourth slot must not reach any result.
    const Vec4 a = {1, 2, 3, 9};
    const Vec4 b = {4, -5, 6, 9};
    using Op = std::function<void(float*, const float*, const float*)>;
    // Scale and add scaled take a number as well, so lambdas fit them to the shape of the others.
    // The cross product by hand: (2*6 - 3*(-5), 3*4 - 1*6, 1*(-5) - 2*4) = (27, 6, -13).
    struct Case {
        const char* name;
        Op three;
        Op four;
        std::array<float, 3> expected;
    };
    const Case cases[] = {
        {"add", kxAddVector, kxAddVectorW, {5, -3, 9}},
        {"subtract", kxSubtractVector, kxSubtractVectorW, {-3, 7, -3}},
        {"scale",
         [](float* o, const float* x, const float*) { kxScaleVector(o, x, -2); },
         [](float* o, const float* x, const float*) { kxScaleVectorW(o, x, -2); },
         {-2, -4, -6}},
        {"add scaled",
         [](float* o, const float* x, const float* y) { kxAddScaledVector(o, x, y, 0.5f); },
         [](float* o, const float* x, const float* y) { kxAddScaledVectorW(o, x, y, 0.5f); },
         {3, -0.5f, 6}},
        {"cross", kxCrossVector, kxCrossVectorW, {27, 6, -13}},
    };
    for (const Case& c : cases) {
        Vec4 out = {7, 7, 7, 7};
        c.three(out.data(), a.data(), b.data());
        EXPECT_EQ(out, (Vec4{c.expected[0], c.expected[1], c.expected[2], 7})) << c.name;
        out = {7, 7, 7, 7};
        c.four(out.data(), a.data(), b.data());
        EXPECT_EQ(out, (Vec4{c.expected[0], c.expected[1], c.expected[2], 1})) << c.name << " w";
        // The output may be either input.
        Vec4 first = a;
        c.four(first.data(), first.data(), b.data());
        EXPECT_EQ(first, (Vec4{c.expected[0], c.expected[1], c.expected[2], 1})) << c.name << " out = a";
        Vec4 second = b;
        c.four(second.data(), a.data(), second.data());
        EXPECT_EQ(second, (Vec4{c.expected[0], c.expected[1], c.expected[2], 1})) << c.name << " out = b";
    }
    Vec4 out = {7, 7, 7, 7};
    kxSetVectorW(out.data(), 1, 2, 3);
    EXPECT_EQ(out, (Vec4{1, 2, 3, 1}));
    // Unlike the W forms, this one carries the fourth float over as it is, here 9.
    kxCopyVector4(out.data(), a.data());
    EXPECT_EQ(out, a);
}

TEST(KxVector, ProductsLengthsAndDistances) {
    const Vec4 a = {3, 4, 12, 100}; // w never counts
    const Vec4 b = {1, 2, 3, -100};
    // 3*1 + 4*2 + 12*3 = 47; counting w would add -10000.
    EXPECT_EQ(kxDotVector(a.data(), b.data()), 47);
    EXPECT_EQ(kxDotVectorW(a.data(), b.data()), 47);
    EXPECT_EQ(kxVectorLengthSq(a.data()), 169);
    EXPECT_EQ(kxVectorLengthSqW(a.data()), 169);
    // 9 + 16 + 144 = 169 is a perfect square, so the root is exact and equality holds.
    EXPECT_EQ(kxVectorLength(a.data()), 13);
    EXPECT_EQ(kxVectorLengthW(a.data()), 13);
    EXPECT_EQ(kxVectorDistanceSq(a.data(), b.data()), 4 + 4 + 81);
    EXPECT_EQ(kxVectorDistanceSqW(a.data(), b.data()), 89);
    const float c[3] = {4, 6, 3};
    const float d[3] = {1, 2, 3};
    EXPECT_EQ(kxVectorDistance(c, d), 5);
    // The cross product is perpendicular to both and follows the right hand.
    const float x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
    float z[3];
    kxCrossVector(z, x, y);
    EXPECT_EQ(z[0], 0);
    EXPECT_EQ(z[1], 0);
    EXPECT_EQ(z[2], 1);
}

TEST(KxVector, NormaliseZeroGivesZeroAndResultZero) {
    struct Case {
        Vec4 in;
        Vec4 three; // three-float form; the fourth slot keeps the input's 5
        // w is 1 on success, but all four floats are 0 when there is no direction.
        Vec4 four;
        int result;
    };
    const Case cases[] = {
        {{3, 0, 4, 5}, {0.6f, 0, 0.8f, 5}, {0.6f, 0, 0.8f, 1}, 1},
        {{0, -2, 0, 5}, {0, -1, 0, 5}, {0, -1, 0, 1}, 1},
        {{0, 0, 0, 5}, {0, 0, 0, 5}, {0, 0, 0, 0}, 0},
        {{1e-30f, 0, 0, 5}, {0, 0, 0, 5}, {0, 0, 0, 0}, 0}, // squared length underflows to 0
    };
    for (const Case& c : cases) {
        Vec4 v = c.in;
        // In place, so the 5 that must survive is the input's own fourth float.
        EXPECT_EQ(kxNormalizeVector(v.data(), v.data()), c.result);
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(v[i], c.three[i]) << i;
        }
        Vec4 out = {7, 7, 7, 7};
        EXPECT_EQ(kxNormalizeVectorW(out.data(), c.in.data()), c.result);
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(out[i], c.four[i]) << i;
        }
    }
}

TEST(KxVector, MatrixTransforms) {
    // A quarter turn about z, then a move by (1, 2, 3).
    float m[16];
    // Sine 1 and cosine 0 take x to y and y to -x, so (1, 2, 3) becomes (-2, 1, 3).
    kxMakeRotationZSinCos(m, 1, 0);
    const float t[3] = {1, 2, 3};
    kxSetMatrixTranslation(m, t);
    using Op = void (*)(float*, const float*, const float*);
    struct Case {
        const char* name;
        Op op;
        bool writes_w;
        std::array<float, 3> expected;
    };
    // Rotating ignores the move; transforming adds it: (-2, 1, 3) + (1, 2, 3) = (-1, 3, 6).
    const Case cases[] = {
        {"rotate", kxRotateVector, false, {-2, 1, 3}},
        {"rotate w", kxRotateVectorW, true, {-2, 1, 3}},
        {"transform", kxTransformPoint, false, {-1, 3, 6}},
        {"transform w", kxTransformPointW, true, {-1, 3, 6}},
    };
    // The 7 must not act as a weight: if it scaled the move, the transformed x would be -2 + 7 =
    // 5.
    const Vec4 v = {1, 2, 3, 7};
    for (const Case& c : cases) {
        Vec4 out = {9, 9, 9, 9};
        c.op(out.data(), v.data(), m);
        // The forms without w keep what the output held: 9 in a separate buffer, and the vector's
        // own 7 in place.
        EXPECT_EQ(out, (Vec4{c.expected[0], c.expected[1], c.expected[2], c.writes_w ? 1.0f : 9.0f}))
            << c.name;
        Vec4 in_place = v;
        c.op(in_place.data(), in_place.data(), m);
        EXPECT_EQ(in_place, (Vec4{c.expected[0], c.expected[1], c.expected[2], c.writes_w ? 1.0f : 7.0f}))
            << c.name << " in place";
    }
    Vec4 out = {9, 9, 9, 9};
    kxGetMatrixTranslation(out.data(), m);
    EXPECT_EQ(out, (Vec4{1, 2, 3, 9}));
    kxGetMatrixTranslationW(out.data(), m);
    EXPECT_EQ(out, (Vec4{1, 2, 3, 1}));
}

} // namespace
