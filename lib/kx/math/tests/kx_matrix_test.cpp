/*
 * Tests for the 4x4 matrix functions, on arrays of 16 floats stored row by row, with vectors as
 * rows and the translation in elements 12 to 14. Expected values are mostly worked by hand, and
 * general angles are checked by comparing two routes to the same matrix. Outputs are often
 * pre-filled with 99 so that an element left unwritten shows up. Many operations run both into a
 * separate matrix and in place, because the two can treat column 3 differently.
 */
#include "kx/kx_math.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>

namespace {

using Matrix = std::array<float, 16>;

// 1 .. 16: every element distinct, with column 3 not (0, 0, 0, 1), so the copying rules show.
const Matrix kSource = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const Matrix kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Gives a matrix of one repeated value, used as a marker for elements that a function leaves
// alone.
Matrix Filled(float v) {
    Matrix m;
    m.fill(v);
    return m;
}

// A tolerance of 0 demands equal values, though 0 and -0 still match, which matters for quarter
// turns that produce negated zeros.
void ExpectMatrixNear(const Matrix& actual, const Matrix& expected, float tolerance,
                      const std::string& what) {
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(actual[i], expected[i], tolerance) << what << ", element " << i;
    }
}

// Row vector times matrix, written out here so that the checks do not lean on the library's own
// point transform. Column 3 is ignored and nothing is divided by w, so it fits affine matrices.
std::array<float, 3> TransformPoint(const Matrix& m, std::array<float, 3> p) {
    std::array<float, 3> r;
    for (int c = 0; c < 3; ++c) {
        r[c] = p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + m[12 + c];
    }
    return r;
}

// The row operations, each run on kSource into a separate matrix (pre-filled with 99) and in
// place, against hand-computed results. Quarter turns have table sine 1 and cosine 0 exactly.
TEST(KxMatrix, RowOperationsCopyAndAliasByTheirRules) {
    using Op = std::function<void(float* out, const float* in)>;
    // One operation with two expectations: separate is the result written over a matrix of 99s,
    // in_place the result when input and output are the same array.
    struct Case {
        const char* name;
        Op op;
        Matrix separate;
        Matrix in_place;
    };
    // The rotations mix two rows: a quarter turn about x puts old row 2 into row 1 and minus old
    // row 1 into row 2. They write column 3 as (0, 0, 0, 1) into another matrix but leave it alone
    // in place. An integer angle of zero or a full turn copies all 16 elements instead. Scaling
    // clears elements 3, 7 and 11 even in place. Translating adds 1 x row 0, 2 x row 1 and 3 x row
    // 2 to row 3: 13 + 1 + 10 + 27 = 51.
    const Case cases[] = {
        {"rotate x quarter",
         [](float* o, const float* i) { kxRotateMatrixX(o, i, 0x4000); },
         {1, 2, 3, 0, 9, 10, 11, 0, -5, -6, -7, 0, 13, 14, 15, 1},
         {1, 2, 3, 4, 9, 10, 11, 8, -5, -6, -7, 12, 13, 14, 15, 16}},
        {"rotate y quarter",
         [](float* o, const float* i) { kxRotateMatrixY(o, i, 0x4000); },
         {-9, -10, -11, 0, 5, 6, 7, 0, 1, 2, 3, 0, 13, 14, 15, 1},
         {-9, -10, -11, 4, 5, 6, 7, 8, 1, 2, 3, 12, 13, 14, 15, 16}},
        {"rotate z quarter",
         [](float* o, const float* i) { kxRotateMatrixZ(o, i, 0x4000); },
         {5, 6, 7, 0, -1, -2, -3, 0, 9, 10, 11, 0, 13, 14, 15, 1},
         {5, 6, 7, 4, -1, -2, -3, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
        {"rotate z half by sine and cosine",
         [](float* o, const float* i) { kxRotateMatrixZSinCos(o, i, 0.0f, -1.0f); },
         {-1, -2, -3, 0, -5, -6, -7, 0, 9, 10, 11, 0, 13, 14, 15, 1},
         {-1, -2, -3, 4, -5, -6, -7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
        {"rotate x by zero: plain copy", [](float* o, const float* i) { kxRotateMatrixX(o, i, 0); }, kSource,
         kSource},
        {"rotate y by a full turn: plain copy",
         [](float* o, const float* i) { kxRotateMatrixY(o, i, 0x10000); }, kSource, kSource},
        {"rotate z by sine 0 cosine 1: still the rotation rules",
         [](float* o, const float* i) { kxRotateMatrixZSinCos(o, i, 0.0f, 1.0f); },
         {1, 2, 3, 0, 5, 6, 7, 0, 9, 10, 11, 0, 13, 14, 15, 1},
         kSource},
        {"local rotate with all angles zero",
         [](float* o, const float* i) { kxLocalRotateXYZ(o, i, 0, 0, 0); }, kSource, kSource},
        {"scale",
         [](float* o, const float* i) { kxScaleMatrix(o, i, 2, 3, 4); },
         {2, 4, 6, 0, 15, 18, 21, 0, 36, 40, 44, 0, 13, 14, 15, 1},
         {2, 4, 6, 0, 15, 18, 21, 0, 36, 40, 44, 0, 13, 14, 15, 16}},
        {"translate",
         [](float* o, const float* i) { kxTranslateMatrix(o, i, 1, 2, 3); },
         {1, 2, 3, 0, 5, 6, 7, 0, 9, 10, 11, 0, 51, 58, 65, 1},
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 51, 58, 65, 1}},
        {"pre-scale",
         [](float* o, const float* i) { kxPreScaleMatrix(o, 2, 3, 4, i); },
         {2, 6, 12, 4, 10, 18, 28, 8, 18, 30, 44, 12, 26, 42, 60, 16},
         {2, 6, 12, 4, 10, 18, 28, 8, 18, 30, 44, 12, 26, 42, 60, 16}},
        {"pre-translate",
         [](float* o, const float* i) { kxPreTranslateMatrix(o, 1, 2, 3, i); },
         {5, 10, 15, 4, 13, 22, 31, 8, 21, 34, 47, 12, 29, 46, 63, 16},
         {5, 10, 15, 4, 13, 22, 31, 8, 21, 34, 47, 12, 29, 46, 63, 16}},
    };
    for (const Case& c : cases) {
        Matrix out = Filled(99);
        c.op(out.data(), kSource.data());
        ExpectMatrixNear(out, c.separate, 0, std::string(c.name) + " into another matrix");
        // The same pointer goes in as input and output, so a row overwritten too early would spoil
        // the rows computed after it.
        Matrix m = kSource;
        c.op(m.data(), m.data());
        ExpectMatrixNear(m, c.in_place, 0, std::string(c.name) + " in place");
    }
}

// Each one-axis table rotation is R x in: the same as the full product with the rotation
// matrix built from the same sine and cosine (for an affine in).
TEST(KxMatrix, TableRotationsArePrependedRotations) {
    // An affine matrix with rotation, translation and uneven scale, so that applying the rotation
    // on the wrong side would change the result.
    Matrix in;
    kxMakeAxisRotation(in.data(), 1, 2, 3, 5000);
    kxTranslateMatrix(in.data(), in.data(), 4, 5, 6);
    kxScaleMatrix(in.data(), in.data(), 1.5f, 0.5f, 2);
    // One angle inside the first quadrant, an exact quarter turn, one in the third quadrant and a
    // negative one that wraps into the fourth.
    for (int32_t angle : {0x1234, 0x4000, 0x9ABC, -0x2000}) {
        float s, c;
        kxSinCos(angle, &s, &c);
        // Pairs the table rotation about an axis with the builder of the matrix it should be
        // equivalent to.
        struct Axis {
            const char* name;
            void (*rotate)(float*, const float*, int32_t);
            void (*make)(float*, float, float);
        };
        const Axis axes[] = {{"x", kxRotateMatrixX, kxMakeRotationXSinCos},
                             {"y", kxRotateMatrixY, kxMakeRotationYSinCos},
                             {"z", kxRotateMatrixZ, kxMakeRotationZSinCos}};
        for (const Axis& axis : axes) {
            Matrix r, expected, out;
            axis.make(r.data(), s, c);
            kxMultiplyMatrix(expected.data(), in.data(), r.data()); // r first, then in
            axis.rotate(out.data(), in.data(), angle);
            // The two routes round differently, so the match is close rather than exact.
            ExpectMatrixNear(out, expected, 1e-5f, std::string("rotate ") + axis.name);
        }
    }
}

TEST(KxMatrix, BuildersWriteTheirElements) {
    struct Case {
        const char* name;
        std::function<void(float*)> build;
        Matrix expected;
    };
    // Sine 0.6 and cosine 0.8 differ, so swapping them would show, and they satisfy s² + c² = 1.
    // With row vectors the positive sine stands in the row of the axis that turns towards the next
    // one: for z, row 0 is (c, s, 0). The axis (0, 0, 3) has to be normalized to give a clean
    // quarter turn, and a zero axis yields the identity. The identity case also checks that the
    // function returns its argument.
    const Case cases[] = {
        {"x by sine and cosine",
         [](float* m) { kxMakeRotationXSinCos(m, 0.6f, 0.8f); },
         {1, 0, 0, 0, 0, 0.8f, 0.6f, 0, 0, -0.6f, 0.8f, 0, 0, 0, 0, 1}},
        {"y by sine and cosine",
         [](float* m) { kxMakeRotationYSinCos(m, 0.6f, 0.8f); },
         {0.8f, 0, -0.6f, 0, 0, 1, 0, 0, 0.6f, 0, 0.8f, 0, 0, 0, 0, 1}},
        {"z by sine and cosine",
         [](float* m) { kxMakeRotationZSinCos(m, 0.6f, 0.8f); },
         {0.8f, 0.6f, 0, 0, -0.6f, 0.8f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        {"x quarter",
         [](float* m) { kxMakeRotationX(m, 0x4000); },
         {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1}},
        {"y quarter",
         [](float* m) { kxMakeRotationY(m, 0x4000); },
         {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1}},
        {"z quarter",
         [](float* m) { kxMakeRotationZ(m, 0x4000); },
         {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        {"z minus quarter (0xC000)",
         [](float* m) { kxMakeRotationZ(m, 0xC000); },
         {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        {"axis (0, 0, 3) quarter",
         [](float* m) { kxMakeAxisRotation(m, 0, 0, 3, 0x4000); },
         {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        {"zero axis", [](float* m) { kxMakeAxisRotation(m, 0, 0, 0, 0x4000); }, kIdentity},
        {"quaternion quarter about y",
         [](float* m) {
             // Half of a quarter turn is 45 degrees, whose sine and cosine are both 0.70710678;
             // the x diagonal becomes 1 - 2 x 0.5 = 0.
             const float q[4] = {0, 0.70710678f, 0, 0.70710678f};
             kxMatrixFromQuaternion(m, q);
         },
         {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1}},
        {"scaling",
         [](float* m) { kxMakeScaling(m, 2, 3, 4); },
         {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1}},
        {"translation",
         [](float* m) { kxMakeTranslation(m, 2, 3, 4); },
         {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, 3, 4, 1}},
        {"identity", [](float* m) { EXPECT_EQ(kxMakeIdentity(m), m); }, kIdentity},
    };
    for (const Case& c : cases) {
        Matrix m = Filled(99);
        c.build(m.data());
        ExpectMatrixNear(m, c.expected, 1e-6f, c.name);
    }
}

// Quarter turns about each axis in the three orders, traced by hand on the axes: about x,
// y -> z and z -> -y; about y, z -> x and x -> -z; about z, x -> y and y -> -x.
TEST(KxMatrix, RotationOrdersTurnAboutTheFirstNamedAxisFirst) {
    using Build = void (*)(float*, int32_t, int32_t, int32_t);
    using Local = void (*)(float*, const float*, int32_t, int32_t, int32_t);
    // Lists a builder and its local counterpart side by side, since both must turn in the same
    // order and are checked against the same rotation.
    struct Case {
        const char* name;
        Build make;
        Local local;
        int32_t ax, ay, az;
        Matrix expected; // rows: images of the x, y and z axes
    };
    const int32_t q = 0x4000;
    // Worked example for XYZ with three quarter turns: the x axis stays put about x, goes to -z
    // about y and stays there about z, so row 0 is (0, 0, -1). The y axis goes to z, then x, then
    // y, so row 1 is (0, 1, 0). The cases with one zero angle isolate the order of the other two
    // turns: x then z sends the x axis to y, while z then x sends it on to z.
    const Case cases[] = {
        {"XYZ x y z",
         kxMakeRotationXYZ,
         kxLocalRotateXYZ,
         q,
         q,
         q,
         {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1}},
        {"XZY x y z",
         kxMakeRotationXZY,
         kxLocalRotateXZY,
         q,
         q,
         q,
         {0, 1, 0, 0, 1, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}},
        {"ZXY x y z",
         kxMakeRotationZXY,
         kxLocalRotateZXY,
         q,
         q,
         q,
         {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1}},
        // x then z versus z then x
        {"XYZ x z",
         kxMakeRotationXYZ,
         kxLocalRotateXYZ,
         q,
         0,
         q,
         {0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1}},
        {"ZXY x z",
         kxMakeRotationZXY,
         kxLocalRotateZXY,
         q,
         0,
         q,
         {0, 0, 1, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, 1}},
        // z then y versus y then z
        {"XZY y z",
         kxMakeRotationXZY,
         kxLocalRotateXZY,
         0,
         q,
         q,
         {0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1}},
        {"XYZ y z",
         kxMakeRotationXYZ,
         kxLocalRotateXYZ,
         0,
         q,
         q,
         {0, 0, -1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1}},
    };
    // A pure translation by (5, 6, 7), whose upper 3x3 is the identity, so the rotation should
    // appear there unchanged.
    const Matrix move = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
    for (const Case& c : cases) {
        Matrix m = Filled(99);
        c.make(m.data(), c.ax, c.ay, c.az);
        // Exact comparison works because quarter turns take sine and cosine values of exactly 0, 1
        // or -1.
        ExpectMatrixNear(m, c.expected, 0, std::string(c.name) + " built");

        // The local form puts the rotation in front of the given matrix: R x T keeps T's
        // translation after the turn.
        Matrix local = Filled(99);
        c.local(local.data(), move.data(), c.ax, c.ay, c.az);
        Matrix expected = c.expected;
        expected[12] = 5;
        expected[13] = 6;
        expected[14] = 7;
        ExpectMatrixNear(local, expected, 0, std::string(c.name) + " local");
        // Repeats the local form on its own input, where the expected matrix is the same because
        // column 3 of move is already (0, 0, 0, 1).
        Matrix in_place = move;
        c.local(in_place.data(), in_place.data(), c.ax, c.ay, c.az);
        ExpectMatrixNear(in_place, expected, 0, std::string(c.name) + " local in place");
    }

    // Any angles: the table-built orders agree with the products of exact one-axis rotations.
    const int32_t ax = 0x1357, ay = -0x2468, az = 0x9ABC;
    // Three unrelated angles, one negative and one beyond a half turn, so sign and quadrant
    // mistakes cannot cancel as they might with quarter turns.
    Matrix rx, ry, rz, t, expected, m;
    kxMakeRotationX(rx.data(), ax);
    kxMakeRotationY(ry.data(), ay);
    kxMakeRotationZ(rz.data(), az);
    // kxMultiplyMatrix applies its last argument first, so the earlier turn goes on the right: x
    // and then y here, with z added by the next call.
    kxMultiplyMatrix(t.data(), ry.data(), rx.data()); // Rx x Ry
    kxMultiplyMatrix(expected.data(), rz.data(), t.data());
    kxMakeRotationXYZ(m.data(), ax, ay, az);
    // Each route multiplies the sines and cosines in its own order, so a few millionths of
    // rounding are allowed.
    ExpectMatrixNear(m, expected, 4e-6f, "XYZ general");
    kxMultiplyMatrix(t.data(), rz.data(), rx.data()); // Rx x Rz
    kxMultiplyMatrix(expected.data(), ry.data(), t.data());
    kxMakeRotationXZY(m.data(), ax, ay, az);
    ExpectMatrixNear(m, expected, 4e-6f, "XZY general");
    kxMultiplyMatrix(t.data(), rx.data(), rz.data()); // Rz x Rx
    kxMultiplyMatrix(expected.data(), ry.data(), t.data());
    kxMakeRotationZXY(m.data(), ax, ay, az);
    ExpectMatrixNear(m, expected, 4e-6f, "ZXY general");
}

TEST(KxMatrix, MultiplyAppliesTheSecondOperandFirst) {
    // Scale and move do not commute, which makes the order visible on the point (1, 0, 0): moving
    // first gives 2 and then 4, scaling first gives 2 and then 3.
    Matrix scale, move, out;
    kxMakeScaling(scale.data(), 2, 2, 2);
    kxMakeTranslation(move.data(), 1, 0, 0);
    kxMultiplyMatrix(out.data(), scale.data(), move.data()); // move, then scale
    EXPECT_EQ(TransformPoint(out, {1, 0, 0}), (std::array<float, 3>{4, 0, 0}));
    kxMultiplyMatrix(out.data(), move.data(), scale.data()); // scale, then move
    EXPECT_EQ(TransformPoint(out, {1, 0, 0}), (std::array<float, 3>{3, 0, 0}));

    // Output aliased with the first operand, then below with the second; both must give the same 4
    // as the separate output.
    Matrix a = scale;
    kxMultiplyMatrix(a.data(), a.data(), move.data());
    EXPECT_EQ(TransformPoint(a, {1, 0, 0}), (std::array<float, 3>{4, 0, 0}));
    Matrix b = move;
    kxMultiplyMatrix(b.data(), scale.data(), b.data());
    EXPECT_EQ(TransformPoint(b, {1, 0, 0}), (std::array<float, 3>{4, 0, 0}));

    // A quarter turn about z in front of a translation by (5, 0, 0): turn, then move.
    const float quarter_z[4] = {0, 0, 0.70710678f, 0.70710678f};
    Matrix m = Filled(99);
    kxMakeTranslation(move.data(), 5, 0, 0);
    // The quaternion turns the point first: (1, 0, 0) goes to (0, 1, 0) and the move takes it to
    // (5, 1, 0). Had the move come first, the result would be (0, 6, 0).
    kxMultiplyQuaternionMatrix(m.data(), move.data(), quarter_z);
    const auto p = TransformPoint(m, {1, 0, 0});
    EXPECT_NEAR(p[0], 5, 1e-6f);
    EXPECT_NEAR(p[1], 1, 1e-6f);
    EXPECT_NEAR(p[2], 0, 1e-6f);
    Matrix axis = move;
    // The same quarter turn given as an axis and an integer angle, this time in place, must
    // reproduce the quaternion result.
    kxMultiplyAxisRotation(axis.data(), axis.data(), 0, 0, 1, 0x4000);
    ExpectMatrixNear(axis, m, 1e-6f, "axis rotation in front, in place");
    // With no direction to turn about, the product reduces to a copy of move. The output still
    // holds the previous product, so doing nothing would fail.
    kxMultiplyAxisRotation(axis.data(), move.data(), 0, 0, 0, 0x4000);
    ExpectMatrixNear(axis, move, 0, "zero axis");
}

TEST(KxMatrix, ProjectionProductUsesOnlyTheProjectionTerms) {
    // The input is affine, with column 3 equal to (0, 0, 0, 1); the sparse product is compared
    // with the full one under that condition.
    const Matrix in = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 1};
    // Nonzero only at elements 0, 5 and 10 to 14. Row 0 of the result is (1 x 2, 2 x 3, 3 x 4,
    // -3), and row 3 also picks up the offsets: 10 x 2 + 0.5 = 20.5.
    const Matrix p = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, -1, 0.5f, 0.25f, 5, 0};
    const Matrix expected = {2, 6, 12, -3, 8, 15, 24, -6, 14, 24, 36, -9, 20.5f, 33.25f, 53, -12};
    Matrix out = Filled(99);
    kxMultiplyProjection(out.data(), p.data(), in.data());
    ExpectMatrixNear(out, expected, 0, "into another matrix");
    Matrix general;
    kxMultiplyMatrix(general.data(), p.data(), in.data()); // in, then p
    ExpectMatrixNear(general, expected, 0, "full product");
    // In place the input is also the output, so column 3 needs the old z of a row before that z is
    // scaled.
    Matrix m = in;
    kxMultiplyProjection(m.data(), p.data(), m.data());
    ExpectMatrixNear(m, expected, 0, "in place");
    // A real right-handed perspective: its zero elements are the ones the sparse product skips.
    float fov[16];
    for (float& e : fov) {
        e = 0;
    }
    // Elements 12 and 13 stay zero here, as in a centred perspective; the -1 in element 11 puts
    // minus z into w.
    fov[0] = 1.5f, fov[5] = 2, fov[10] = -1.01f, fov[11] = -1, fov[14] = -0.101f;
    kxMultiplyProjection(out.data(), fov, in.data());
    kxMultiplyMatrix(general.data(), fov, in.data());
    ExpectMatrixNear(out, general, 0, "perspective");
}

TEST(KxMatrix, Inverses) {
    Matrix out = Filled(99);
    Matrix move;
    // Without rotation, the inverse is just the negated translation.
    kxMakeTranslation(move.data(), 1, 2, 3);
    kxInvertRigidMatrix(out.data(), move.data());
    ExpectMatrixNear(out, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, -2, -3, 1}, 0, "rigid of a translation");

    // A quarter turn about z, then a move by (1, 2, 3): the inverse turns back after moving back.
    Matrix rigid;
    // Sine 1 and cosine 0 make an exact quarter turn, so the expected inverse can be compared
    // without tolerance.
    kxMakeRotationZSinCos(rigid.data(), 1, 0);
    kxSetMatrixTranslation(rigid.data(), std::array<float, 3>{1, 2, 3}.data());
    // The rotation part is the transpose. The translation is (-1, -2, -3) taken through that
    // transpose: x = -2, y = 1, z = -3.
    const Matrix rigid_inverse = {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, -2, 1, -3, 1};
    kxInvertRigidMatrix(out.data(), rigid.data());
    ExpectMatrixNear(out, rigid_inverse, 0, "rigid");
    // Putting 5 into column 3 shows that the rigid inverse neither reads these elements nor leaves
    // them behind.
    Matrix in_place = rigid;
    in_place[3] = in_place[7] = in_place[11] = 5; // ignored and cleared
    kxInvertRigidMatrix(in_place.data(), in_place.data());
    ExpectMatrixNear(in_place, rigid_inverse, 0, "rigid in place");
    // The general inverse has to agree with the rigid shortcut wherever both apply; its own
    // arithmetic is given a small tolerance.
    EXPECT_EQ(kxInvertMatrix(out.data(), rigid.data()), 1);
    ExpectMatrixNear(out, rigid_inverse, 1e-6f, "general inverse of a rigid matrix");

    // The uneven scale makes this matrix non-rigid, so transposing the rotation part would not
    // invert it.
    Matrix general;
    kxMakeAxisRotation(general.data(), 3, -1, 2, 12345);
    kxScaleMatrix(general.data(), general.data(), 2, 3, 0.5f);
    kxTranslateMatrix(general.data(), general.data(), 7, 8, 9);
    // Starts as a copy so that the inversion runs in place while general stays intact for the
    // product check.
    Matrix inverse = general, product;
    EXPECT_EQ(kxInvertMatrix(inverse.data(), inverse.data()), 1);
    kxMultiplyMatrix(product.data(), inverse.data(), general.data());
    ExpectMatrixNear(product, kIdentity, 1e-5f, "inverse x matrix");

    // Singular: still 1, and the output is left as it was.
    const Matrix singular = {1, 2, 3, 0, 2, 4, 6, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Row 1 is twice row 0, so the determinant is zero. The return value does not reveal this; the
    // surviving 99s do, and a caller that needs to know must check in some other way.
    out = Filled(99);
    EXPECT_EQ(kxInvertMatrix(out.data(), singular.data()), 1);
    ExpectMatrixNear(out, Filled(99), 0, "singular");
}

TEST(KxMatrix, CopyTransposeAndRowSetters) {
    Matrix out = Filled(99);
    kxCopyMatrix(out.data(), kSource.data());
    EXPECT_EQ(out, kSource);
    // Transposing in place swaps pairs across the diagonal, so both values of a pair must be read
    // before either is written.
    kxTransposeMatrix(out.data(), out.data());
    EXPECT_EQ(out, (Matrix{1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 4, 8, 12, 16}));
    // The fourth value tells the two setters apart: the translation setter takes three elements
    // and keeps the 16, while the row setter also writes the -4.
    const float row[4] = {-1, -2, -3, -4};
    out = kSource;
    kxSetMatrixTranslation(out.data(), row);
    EXPECT_EQ(out, (Matrix{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, -1, -2, -3, 16}));
    // Runs on the matrix left by the previous call, so only element 15 changes here.
    kxSetMatrixRow3(out.data(), row);
    EXPECT_EQ(out, (Matrix{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, -1, -2, -3, -4}));
}

} // namespace
