/*
 * Checks the quaternion functions of kx_math: products, normalising, inverse, exponential and
 * logarithm, conversions to and from axes, matrices and three angles, and interpolation.
 * Components run x, y, z, w, with w last. Expected values come from hand arithmetic, from turns
 * about z computed with the standard sine and cosine, and from other library functions such as the
 * matrix product. The tests share the small helpers below but no state, so they can run in any
 * order. Tables of cases go through one loop each, and where a buffer starts as 9s, a component
 * that is not written shows up as a failure.
 */
#include "kx/kx_math.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

namespace {

using Quat = std::array<float, 4>;
using Matrix = std::array<float, 16>;

const float kH = 0.70710678f; // sin and cos of 45 degrees

// The sign counts here, so q and -q do not match; use ExpectSameRotation where either may come
// back. EXPECT rather than ASSERT lets one run report all the components that are off.
void ExpectQuatNear(const Quat& actual, const Quat& expected, float tolerance, const std::string& what) {
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(actual[i], expected[i], tolerance) << what << ", component " << i;
    }
}

// q and -q are the same rotation.
void ExpectSameRotation(const Quat& actual, const Quat& expected, float tolerance, const std::string& what) {
    // The sign of the dot product tells which of the two forms came back. With actual (0, 0, 0,
    // -1) and expected (0, 0, 0, 1) the dot is -1, so the expected value is negated and the two
    // match.
    float dot = 0;
    for (int i = 0; i < 4; ++i) {
        dot += actual[i] * expected[i];
    }
    const float sign = dot < 0 ? -1.0f : 1.0f;
    ExpectQuatNear(actual,
                   Quat{sign * expected[0], sign * expected[1], sign * expected[2], sign * expected[3]},
                   tolerance, what);
}

// Element i is row i / 4, column i % 4. Vectors are rows, so a translation sits in elements 12 to
// 14.
void ExpectMatrixNear(const Matrix& actual, const Matrix& expected, float tolerance,
                      const std::string& what) {
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(actual[i], expected[i], tolerance) << what << ", element " << i;
    }
}

// A quaternion holds half the turn, so AboutZ(pi / 2) is (0, 0, sin 45, cos 45). The work is done
// in double with the standard functions and narrowed at the end, which keeps the reference apart
// from the library's own sine table.
Quat AboutZ(double radians) {
    return {0, 0, static_cast<float>(std::sin(radians / 2)), static_cast<float>(std::cos(radians / 2))};
}

// Works in place on its own copy and drops the result code, so a zero quaternion would come back
// as zero. The callers pass non-zero values.
Quat Normalised(Quat q) {
    kxNormalizeQuaternion(q.data(), q.data());
    return q;
}

Quat Negated(const Quat& q) {
    return {-q[0], -q[1], -q[2], -q[3]};
}

// Small whole numbers multiply exactly in float, so the table can be compared for equality; the
// rotation part at the end needs a tolerance.
TEST(KxQuaternion, ProductOrderMatchesTheMatrixProduct) {
    struct Case {
        Quat a, b, product;
    };
    // Last row by hand: w = 4*8 - 1*5 - 2*6 - 3*7 = -6, and x = 4*5 + 1*8 + 2*7 - 3*6 = 24.
    const Case cases[] = {
        {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}},  // i j = k
        {{0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, -1, 0}}, // j i = -k
        {{0, 0, 0, 1}, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {{1, 2, 3, 4}, {5, 6, 7, 8}, {24, 48, 48, -6}},
    };
    for (const Case& c : cases) {
        Quat out;
        kxMultiplyQuaternion(out.data(), c.a.data(), c.b.data());
        EXPECT_EQ(out, c.product);
        // Output over the first input, then over the second: a product that stored x before it had
        // read all the inputs would spoil the later components.
        Quat in_a = c.a;
        kxMultiplyQuaternion(in_a.data(), in_a.data(), c.b.data());
        EXPECT_EQ(in_a, c.product);
        Quat in_b = c.b;
        kxMultiplyQuaternion(in_b.data(), c.a.data(), in_b.data());
        EXPECT_EQ(in_b, c.product);
    }

    // As rotations of row vectors, a x b turns by b first: the same as kxMultiplyMatrix(R(a), R(b)).
    const Quat a = Normalised({0.2f, -0.5f, 0.4f, 0.7f});
    // The axes of a and b are not parallel, so the order of the two turns matters and a swapped
    // product would fail. Two turns about one axis would pass either way.
    const Quat b = Normalised({-0.6f, 0.1f, 0.3f, 0.5f});
    Quat ab;
    kxMultiplyQuaternion(ab.data(), a.data(), b.data());
    Matrix ra, rb, product, from_ab;
    kxMatrixFromQuaternion(ra.data(), a.data());
    kxMatrixFromQuaternion(rb.data(), b.data());
    kxMultiplyMatrix(product.data(), ra.data(), rb.data());
    kxMatrixFromQuaternion(from_ab.data(), ab.data());
    ExpectMatrixNear(from_ab, product, 1e-6f, "R(a x b)");
}

TEST(KxQuaternion, NormaliseAndInverse) {
    struct Case {
        Quat in;
        Quat normalised, inverse;
        int result;
    };
    // The inverse is the conjugate divided by the squared length: (0, 3, 0, 4) has squared length
    // 25, giving (0, -3 / 25, 0, 4 / 25). Zero has neither a direction nor an inverse, so both
    // functions write zeros and return 0.
    const Case cases[] = {
        {{0, 0, 0, 2}, {0, 0, 0, 1}, {0, 0, 0, 0.5f}, 1},
        {{0, 3, 0, 4}, {0, 0.6f, 0, 0.8f}, {0, -0.12f, 0, 0.16f}, 1},
        {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        Quat out = {9, 9, 9, 9};
        EXPECT_EQ(kxNormalizeQuaternion(out.data(), c.in.data()), c.result);
        ExpectQuatNear(out, c.normalised, 1e-7f, "normalised");
        Quat inverse = c.in;
        EXPECT_EQ(kxInvertQuaternion(inverse.data(), inverse.data()), c.result);
        ExpectQuatNear(inverse, c.inverse, 1e-7f, "inverse");
    }
    // Not of unit length on purpose: its squared length is 1 + 4 + 9 + 16 = 30, so a bare
    // conjugate would give w = 30 instead of 1.
    const Quat q = {1, -2, 3, 4};
    Quat inverse, product;
    kxInvertQuaternion(inverse.data(), q.data());
    kxMultiplyQuaternion(product.data(), q.data(), inverse.data());
    ExpectQuatNear(product, {0, 0, 0, 1}, 1e-6f, "q x q^-1");
}

TEST(KxQuaternion, ExponentialAndLogarithm) {
    Quat out = {9, 9, 9, 9};
    // A zero vector has no axis to divide by its length, yet the result must be exactly the
    // identity.
    const float zero[3] = {0, 0, 0};
    kxExpQuaternion(out.data(), zero);
    EXPECT_EQ(out, (Quat{0, 0, 0, 1}));

    // The length of the vector is half the turn: pi / 4 gives the sine and cosine of 45 degrees, a
    // quarter turn about z.
    const float quarter[3] = {0, 0, static_cast<float>(M_PI / 4)};
    kxExpQuaternion(out.data(), quarter);
    ExpectQuatNear(out, {0, 0, kH, kH}, 1e-6f, "exp of (0, 0, pi / 4)");

    struct Case {
        const char* name;
        Quat q;
        Quat log;
        float tolerance;
    };
    // The logarithm scales x, y, z by angle / sin(angle), with the angle cut to whole units of
    // about 9.6e-5 radians; hence the 2e-4 tolerance for the half turn. Where w is 1, -1 or just
    // past 1, the result is zero. Minus identity thus loses its sign, which is why the round trip
    // below leaves out w = -1.
    const Case cases[] = {
        // acos 0.8 = 0.6435 rad = 6711.96 units, truncated to 6711; sin 0.6435 = 0.6.
        {"turn about y", {0, 0.6f, 0, 0.8f}, {0, 0.6f * 6711 * 9.58738e-5f / kxSin(6711), 0, 0}, 1e-7f},
        {"half turn about x", {1, 0, 0, 0}, {static_cast<float>(M_PI / 2), 0, 0, 0}, 2e-4f},
        {"identity", {0, 0, 0, 1}, {0, 0, 0, 0}, 0},
        {"w past 1 by rounding", {1e-4f, 0, 0, 1.0000001f}, {0, 0, 0, 0}, 0},
        {"minus identity", {0, 0, 0, -1}, {0, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        Quat log = {9, 9, 9, 9};
        kxLogQuaternion(log.data(), c.q.data());
        ExpectQuatNear(log, c.log, c.tolerance, c.name);
    }

    // exp(log q) = q for unit quaternions with w above -1.
    const Quat samples[] = {AboutZ(0.3), Normalised({0.3f, -0.4f, 0.5f, 0.6f}),
                            Normalised({-1, 2, 0.5f, -0.2f})};
    // The last sample has w below 0, so its half angle lies past a quarter turn and the logarithm
    // must not fold it back.
    for (const Quat& q : samples) {
        Quat log, back;
        kxLogQuaternion(log.data(), q.data());
        // kxExpQuaternion takes a three-float vector, so the round trip says nothing about w and
        // it is checked here.
        EXPECT_EQ(log[3], 0.0f);
        kxExpQuaternion(back.data(), log.data());
        ExpectQuatNear(back, q, 2e-4f, "exp(log q)");
    }
}

TEST(KxQuaternion, FromAxisAngle) {
    struct Case {
        const char* name;
        std::array<float, 3> axis;
        int32_t angle;
        Quat expected;
    };
    // Angles count 65536 units to a turn. Half of 0x4000 is 0x2000, an eighth of a turn, and entry
    // 512 is its sine and also its cosine.
    const float t512 = kxSineTable[512];
    // The axis may have any length: (3, 0, 4) is divided by 5 and gives 0.6 and 0.8 of the sine. A
    // zero axis gives the identity whatever the angle.
    const Case cases[] = {
        {"quarter about z, long axis", {0, 0, 2}, 0x4000, {0, 0, t512, t512}},
        {"minus quarter about z", {0, 0, 1}, -0x4000, {0, 0, -t512, t512}},
        {"half about y", {0, 3, 0}, 0x8000, {0, 1, 0, 0}},
        {"quarter about (3, 0, 4)", {3, 0, 4}, 0x4000, {0.6f * t512, 0, 0.8f * t512, t512}},
        {"zero axis", {0, 0, 0}, 0x4000, {0, 0, 0, 1}},
        {"zero angle", {1, 0, 0}, 0, {0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        Quat out = {9, 9, 9, 9};
        kxQuaternionFromAxisAngle(out.data(), c.axis.data(), c.angle);
        ExpectQuatNear(out, c.expected, 1e-6f, c.name);
    }
}

TEST(KxQuaternion, FromMatrixCoversEveryBranch) {
    struct Case {
        const char* name;
        Matrix m;
        Quat expected;
    };
    // The sum of the first three diagonal elements picks the branch. The quarter turn about z has
    // 0 + 0 + 1 = 1; the half turns have 1 - 1 - 1 = -1, and the largest diagonal element names
    // the axis. The comparison is by sign, so half turns must come back with their axis component
    // positive.
    const Case cases[] = {
        {"trace positive: quarter about z",
         {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
         {0, 0, kH, kH}},
        {"half about x", {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}, {1, 0, 0, 0}},
        {"half about y", {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}, {0, 1, 0, 0}},
        {"half about z", {-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {0, 0, 1, 0}},
        {"translation ignored", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 7, 8, 9, 1}, {0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        Quat out;
        kxQuaternionFromMatrix(out.data(), c.m.data());
        ExpectQuatNear(out, c.expected, 1e-6f, c.name);
    }
    // Round trips through the matrix, among them turns near a half turn about each axis, where
    // the trace is negative and each diagonal element in turn is the largest.
    const Quat samples[] = {
        Normalised({0.1f, 0.2f, 0.3f, 0.9f}),   Normalised({0.95f, 0.1f, -0.2f, 0.05f}),
        Normalised({0.1f, -0.9f, 0.3f, -0.1f}), Normalised({-0.2f, 0.1f, 0.97f, 0.1f}),
        Normalised({0.5f, 0.5f, -0.5f, 0.5f}),
    };
    // For a unit quaternion that sum is 4w^2 - 1, so the last sample, with w = 0.5, lies right
    // where it changes sign. The matrix is the same for q and -q, so either may come back.
    for (const Quat& q : samples) {
        Matrix m;
        kxMatrixFromQuaternion(m.data(), q.data());
        Quat back;
        kxQuaternionFromMatrix(back.data(), m.data());
        ExpectSameRotation(back, q, 1e-5f, "matrix round trip");
    }
}

// The three-angle forms against hand values, against the quaternion products that define
// them, and round trips through matrices: angles -> quaternion -> matrix equals angles ->
// matrix, and matrix -> quaternion gives the same rotation back.
TEST(KxQuaternion, EulerOrdersRoundTrip) {
    const float t512 = kxSineTable[512];
    Quat out;
    // All three forms take their angles as x, y, z; the name gives only the order of turning. A
    // single turn therefore lands in the component of its own axis in each form.
    kxQuaternionFromAnglesXYZ(out.data(), 0x4000, 0, 0);
    EXPECT_EQ(out, (Quat{t512, 0, 0, t512}));
    kxQuaternionFromAnglesXZY(out.data(), 0, 0x4000, 0);
    EXPECT_EQ(out, (Quat{0, t512, 0, t512}));
    kxQuaternionFromAnglesZXY(out.data(), 0, 0, 0x4000);
    EXPECT_EQ(out, (Quat{0, 0, t512, t512}));
    kxQuaternionFromAnglesXYZ(out.data(), 0, 0, 0);
    EXPECT_EQ(out, (Quat{0, 0, 0, 1}));
    // Half angles shift right arithmetically: -1 halves to -1, not to 0.
    kxQuaternionFromAnglesXYZ(out.data(), -1, 0, 0);
    EXPECT_EQ(out, (Quat{kxSin(-1), 0, 0, kxCos(-1)}));
    EXPECT_LT(out[0], 0.0f);

    using FromAngles = void (*)(float*, int32_t, int32_t, int32_t);
    using MakeMatrix = void (*)(float*, int32_t, int32_t, int32_t);
    // Ties the quaternion builder of one order to the matrix builder of the same order, so that
    // both can be held against one product of single turns.
    struct Order {
        const char* name;
        FromAngles quaternion;
        MakeMatrix matrix;
        int first, second, third; // axes in the order the vertex turns: 0 x, 1 y, 2 z
    };
    const Order orders[] = {
        {"XYZ", kxQuaternionFromAnglesXYZ, kxMakeRotationXYZ, 0, 1, 2},
        {"XZY", kxQuaternionFromAnglesXZY, kxMakeRotationXZY, 0, 2, 1},
        {"ZXY", kxQuaternionFromAnglesZXY, kxMakeRotationZXY, 2, 0, 1},
    };
    // The first triple makes the middle angle a quarter turn in each of the orders, where the
    // outer two act about one line. Others bring in negative angles and 0x9000, which is past half
    // a turn.
    const std::array<int32_t, 3> triples[] = {
        // Even angles: the quaternions halve them exactly.
        {0x4000, 0x4000, 0x4000}, {0x1000, -0x2346, 0x3456}, {-0x7000, 0x0800, -0x0124},
        {0, 0x2000, 0},           {0x6000, 0x3F00, 0x9000},
    };
    for (const Order& order : orders) {
        for (const auto& angles : triples) {
            const std::string what = std::string(order.name) + " " + std::to_string(angles[0]) + " " +
                                     std::to_string(angles[1]) + " " + std::to_string(angles[2]);
            Quat q;
            order.quaternion(q.data(), angles[0], angles[1], angles[2]);

            // The product of the single-axis half-angle quaternions, last-turning axis leftmost.
            Quat single[3];
            // Indexed by axis number, not by turning order, so that first, second and third can
            // look up their factors.
            const float* unit[3] = {nullptr, nullptr, nullptr};
            const float axes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
            for (int axis = 0; axis < 3; ++axis) {
                kxQuaternionFromAxisAngle(single[axis].data(), axes[axis], angles[axis]);
                unit[axis] = single[axis].data();
            }
            Quat product;
            // a x b turns by b first, so the factors run third, second, first: for XYZ, z x y x x.
            // The second call writes over its own first input.
            kxMultiplyQuaternion(product.data(), unit[order.third], unit[order.second]);
            kxMultiplyQuaternion(product.data(), product.data(), unit[order.first]);
            ExpectQuatNear(q, product, 1e-6f, what + " as a product");

            Matrix from_q, direct;
            kxMatrixFromQuaternion(from_q.data(), q.data());
            order.matrix(direct.data(), angles[0], angles[1], angles[2]);
            ExpectMatrixNear(from_q, direct, 4e-6f, what + " as a matrix");

            Quat back;
            // The matrix has lost the sign of q, and a large angle such as 0x9000 can give q a
            // negative w, so only the rotation is compared.
            kxQuaternionFromMatrix(back.data(), direct.data());
            ExpectSameRotation(back, q, 4e-6f, what + " back from the matrix");
        }
    }
}

TEST(KxQuaternion, NormalisedLinearInterpolation) {
    const Quat a = {0, 0, 0, 1};
    const Quat b = AboutZ(M_PI / 2);
    struct Case {
        const char* name;
        Quat b;
        float t;
        Quat expected;
    };
    // Halfway between a and b the sum is (0, 0, 0.354, 0.854), of length 0.924; dividing by it
    // gives (0, 0, 0.383, 0.924), an eighth of a turn. By symmetry the midpoint is exact, while
    // other values of t would drift from the true arc. For -b the dot product is negative, so it
    // is flipped first.
    const Case cases[] = {
        {"halfway", b, 0.5f, AboutZ(M_PI / 4)},
        {"halfway to -b takes the shorter arc", Negated(b), 0.5f, AboutZ(M_PI / 4)},
        {"start", b, 0.0f, a},
        {"end", b, 1.0f, b},
    };
    for (const Case& c : cases) {
        Quat out;
        kxNlerpQuaternion(out.data(), a.data(), c.b.data(), c.t);
        ExpectQuatNear(out, c.expected, 1e-6f, c.name);
    }
}

TEST(KxQuaternion, ExactSphericalInterpolation) {
    const Quat a = {0, 0, 0, 1};
    const Quat b = {0, 0, 0.6f, 0.8f}; // a . b = 0.8, inside the spherical range
    Quat out;
    kxSlerpQuaternionExact(out.data(), a.data(), b.data(), 0.5f);
    // angle = acos 0.8 = 6711.96 units, truncated to 6711; both weights sin(3355) / sin(6711).
    const float w = kxSin(3355) / kxSin(6711);
    // Each weight is about 0.527, so z = 0.6 * 0.527 = 0.316 and w = 1.8 * 0.527 = 0.949, the sine
    // and cosine of half of 0.6435.
    ExpectQuatNear(out, {0, 0, 0.6f * w, 1 * w + 0.8f * w}, 1e-7f, "halfway, by hand");
    // acos of the dot product is the angle between the quaternions, which is half the turn between
    // the rotations.
    const double turn = 2 * std::acos(0.8);
    ExpectQuatNear(out, AboutZ(turn / 2), 2e-4f, "halfway");
    kxSlerpQuaternionExact(out.data(), a.data(), b.data(), 0.25f);
    ExpectQuatNear(out, AboutZ(turn / 4), 2e-4f, "a quarter of the way");
    kxSlerpQuaternionExact(out.data(), a.data(), b.data(), 1.0f);
    ExpectQuatNear(out, b, 1e-6f, "end");

    // Opposite quaternions fall back to the linear weights: zero at t = 0.5.
    const Quat q = Normalised({0.3f, -0.4f, 0.5f, 0.6f});
    // The temporary from Negated lives until the end of the statement, so the pointer into it
    // holds for the call.
    kxSlerpQuaternionExact(out.data(), q.data(), Negated(q).data(), 0.5f);
    EXPECT_EQ(out, (Quat{0, 0, 0, 0}));

    // Close quaternions (a . b above 0.98) blend linearly, without normalising.
    const Quat near = AboutZ(0.1);
    kxSlerpQuaternionExact(out.data(), a.data(), near.data(), 0.5f);
    // Here a . b = cos 0.05 = 0.99875 and w comes out as 0.99938; the length falls slightly short
    // of 1, and the exact comparison would fail if the result were normalised.
    EXPECT_EQ(out, (Quat{0, 0, near[2] * 0.5f, 0.5f + near[3] * 0.5f}));

    // No shorter-arc flip: towards -b the path goes the long way round.
    const Quat quarter = AboutZ(M_PI / 2);
    kxSlerpQuaternionExact(out.data(), a.data(), Negated(quarter).data(), 0.5f);
    // -quarter is the same as AboutZ(-3 pi / 2), three quarters of a turn backwards, so halfway
    // lies at -3 pi / 4 instead of pi / 4.
    ExpectQuatNear(out, AboutZ(-3 * M_PI / 4), 2e-4f, "long way");
}

TEST(KxQuaternion, FastSphericalInterpolation) {
    const Quat a = {0, 0, 0, 1};
    const Quat q = Normalised({0.3f, -0.4f, 0.5f, 0.6f});
    struct Case {
        const char* name;
        Quat a, b;
        float t;
        Quat expected;
        float tolerance;
    };
    // The result stays on the side of a: going to -b ends at b, not at -b. Going from q to -q, two
    // forms of one rotation, must hold still at q for any t instead of passing through zero as the
    // exact form does.
    const Case cases[] = {
        {"start", a, AboutZ(2.0), 0.0f, a, 1e-6f},
        {"end", a, AboutZ(2.0), 1.0f, AboutZ(2.0), 1e-6f},
        {"halfway is exact", a, AboutZ(M_PI / 2), 0.5f, AboutZ(M_PI / 4), 1e-6f},
        {"shorter arc to -b", a, Negated(AboutZ(M_PI / 2)), 0.5f, AboutZ(M_PI / 4), 1e-6f},
        {"end at -b gives b", a, Negated(AboutZ(1.0)), 1.0f, AboutZ(1.0), 1e-6f},
        {"q with -q at 0.3", q, Negated(q), 0.3f, q, 1e-6f},
        {"q with -q at 0.5", q, Negated(q), 0.5f, q, 1e-6f},
        {"q with -q at 1", q, Negated(q), 1.0f, q, 1e-6f},
        {"equal", q, q, 0.7f, q, 1e-6f},
    };
    for (const Case& c : cases) {
        Quat out;
        kxSlerpQuaternion(out.data(), c.a.data(), c.b.data(), c.t);
        ExpectQuatNear(out, c.expected, c.tolerance, c.name);
    }

    // Elsewhere it stays on the unit sphere, within 0.03 of the true arc at the widest angle
    // and much closer for near rotations.
    struct Span {
        double angle;
        float tolerance;
    };
    // The widest span stops just short of a half turn, where a . b would be about 0 and rounding
    // could pick either way round.
    for (const Span& span : {Span{M_PI * 0.999, 0.03f}, Span{M_PI / 2, 0.005f}, Span{0.5, 2e-4f}}) {
        for (float t : {0.1f, 0.25f, 0.4f, 0.75f, 0.9f}) {
            Quat out;
            const Quat b = AboutZ(span.angle);
            kxSlerpQuaternion(out.data(), a.data(), b.data(), t);
            EXPECT_NEAR(out[0] * out[0] + out[1] * out[1] + out[2] * out[2] + out[3] * out[3], 1.0f, 1e-5f);
            ExpectQuatNear(out, AboutZ(span.angle * t), span.tolerance, "against the true arc");
        }
    }
}

TEST(KxQuaternion, SplineControlAndInterpolation) {
    // Evenly spaced turns about one axis: the control point of the middle one is itself.
    const Quat previous = AboutZ(-0.4), current = AboutZ(0.2), next = AboutZ(0.8);
    Quat control;
    kxSquadControlQuaternion(control.data(), previous.data(), current.data(), next.data());
    ExpectQuatNear(control, current, 2e-4f, "evenly spaced");

    // Not evenly spaced: the control leans away from the nearer neighbour, by hand:
    // the logarithms of the relative turns are -0.3 / 2 and 0.6 / 2 about z, so
    // control = current x exp(-(0.15) / 4 about z), a turn of 0.2 - 0.075.
    const Quat near_previous = AboutZ(-0.1);
    kxSquadControlQuaternion(control.data(), near_previous.data(), current.data(), next.data());
    ExpectQuatNear(control, AboutZ(0.125), 2e-4f, "uneven");

    // The output may be one of the inputs.
    Quat in_place = current;
    kxSquadControlQuaternion(in_place.data(), previous.data(), in_place.data(), next.data());
    ExpectQuatNear(in_place, current, 2e-4f, "in place");

    const Quat a = AboutZ(0.0), b = AboutZ(1.2);
    const Quat ac = AboutZ(0.3), bc = AboutZ(0.9);
    Quat out;
    // The arguments run start, control of the start, control of the end, end. The ends must be met
    // whatever the controls are.
    kxSquadQuaternion(out.data(), a.data(), ac.data(), bc.data(), b.data(), 0.0f);
    ExpectQuatNear(out, a, 1e-6f, "start");
    kxSquadQuaternion(out.data(), a.data(), ac.data(), bc.data(), b.data(), 1.0f);
    ExpectQuatNear(out, b, 1e-6f, "end");
    // Controls on the straight path leave the curve on it: slerp(a, b, 0.5) at t = 0.5.
    kxSquadQuaternion(out.data(), a.data(), ac.data(), bc.data(), b.data(), 0.5f);
    ExpectQuatNear(out, AboutZ(0.6), 1e-5f, "middle");
    // With the controls equal to the ends it is plain slerp at every t.
    Quat slerp;
    // The curve blends slerp(a, b, t) with slerp of the controls at the same t. With the controls
    // at the ends the two are equal, so the blend has no effect.
    kxSquadQuaternion(out.data(), a.data(), a.data(), b.data(), b.data(), 0.3f);
    kxSlerpQuaternion(slerp.data(), a.data(), b.data(), 0.3f);
    ExpectQuatNear(out, slerp, 1e-6f, "controls at the ends");
}

} // namespace
