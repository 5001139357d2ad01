/*
 * Checks the quaternion functions and the packed colour conversions. Rotations are tested by their
 * components and also by their effect on a vector or by comparison with the matching matrix
 * functions. Quaternions are stored x, y, z, w, and q and -q describe the same rotation, so some
 * checks accept either sign. Angles are integer units with 16384 to the quarter turn, and a
 * quaternion holds the sine and cosine of half that angle.
 */
#include "zerith/ze_math.h"

#include "ze_math_testing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

using zetest::Identity;
using zetest::NearMatrix;
using zetest::NearQuat;
using zetest::NearVec;
using zetest::Vec;

// Sine and cosine of 45 degrees, the half angle of the quarter turns used throughout.
constexpr float kHalfRoot2 = 0.70710677f;

ZeQuaternion Quat(float x, float y, float z, float w) {
    ZeQuaternion q;
    q.Set(x, y, z, w);
    return q;
}

ZeQuaternion AxisAngle(float x, float y, float z, ZeAngle angle) {
    // The axis is passed on as given, without normalising it here, so tests can also supply a
    // longer one.
    ZeVector3 axis = {x, y, z};
    ZeQuaternion q;
    ZeQuatFromAxisAngle(&q, &axis, angle);
    return q;
}

ZeVector Rotate(const ZeQuaternion& q, ZeVector v) {
    ZeVector out;
    ZeQuatRotateVector(&out, &q, &v);
    return out;
}

bool SameBits(const ZeQuaternion& a, const ZeQuaternion& b) {
    // Compares bytes, so -0.0 differs from 0.0 and q differs from -q.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// q or -q: both are the same rotation.
::testing::AssertionResult SameRotation(const ZeQuaternion& got, const ZeQuaternion& q, float tolerance) {
    if (NearQuat(got, q.x, q.y, q.z, q.w, tolerance)) {
        return ::testing::AssertionSuccess();
    }
    // If neither sign matches, the message returned describes the comparison with -q.
    return NearQuat(got, -q.x, -q.y, -q.z, -q.w, tolerance);
}

TEST(ZeQuaternion, FourFloatOperations) {
    ZeQuaternion a = Quat(1, 2, 3, 4), b = Quat(0.5f, -1, 2, -2), out;
    EXPECT_EQ(ZeQuatSet(&out, 1, 2, 3, 4), &out);
    EXPECT_TRUE(SameBits(out, a));
    ZeQuatAdd(&out, &a, &b);
    // The inputs are small and exact in binary, so a tolerance of 0 is fair.
    EXPECT_TRUE(NearQuat(out, 1.5f, 1, 5, 2, 0));
    ZeQuatSub(&out, &a, &b);
    EXPECT_TRUE(NearQuat(out, 0.5f, 3, 1, 6, 0));
    ZeQuatScale(&out, &a, -2.0f);
    EXPECT_TRUE(NearQuat(out, -2, -4, -6, -8, 0));
    ZeQuatCopy(&out, &b);
    EXPECT_TRUE(SameBits(out, b));
    ZeQuatConjugate(&out, &a);
    EXPECT_TRUE(NearQuat(out, -1, -2, -3, 4, 0));
    // The terms are 1 * 0.5, 2 * -1, 3 * 2 and 4 * -2, which add up to -3.5.
    EXPECT_EQ(ZeQuatDot(&a, &b), 0.5f - 2 + 6 - 8);
    EXPECT_FLOAT_EQ(ZeQuatLength(&a), std::sqrt(30.0f));

    // Colours share them.
    ZeColor c, d, e;
    // The same function names accept ZeColor, with r, g, b and a in the places of x, y, z and w.
    EXPECT_EQ(ZeQuatSet(&c, 0.5f, 0.25f, 1.0f, 0.5f), &c);
    ZeQuatSet(&d, 0.25f, 0.25f, 0.0f, 0.5f);
    ZeQuatAdd(&e, &c, &d);
    EXPECT_EQ(e.r, 0.75f);
    EXPECT_EQ(e.a, 1.0f);
    ZeQuatSub(&e, &c, &d);
    EXPECT_EQ(e.g, 0.0f);
    ZeQuatScale(&e, &c, 0.5f);
    EXPECT_EQ(e.b, 0.5f);
    ZeQuatCopy(&e, &d);
    EXPECT_EQ(std::memcmp(&e, &d, sizeof e), 0);
}

TEST(ZeQuaternion, NormalizeAndInverse) {
    // The nines make it visible that the zero result was really written and not left over.
    ZeQuaternion out = Quat(9, 9, 9, 9);
    ZeQuaternion zero = Quat(0, 0, 0, 0);
    // A return of 0 reports that there was no length to divide by, and the output is then the zero
    // quaternion.
    EXPECT_EQ(ZeQuatNormalize(&out, &zero), 0);
    EXPECT_TRUE(SameBits(out, zero));
    out = Quat(9, 9, 9, 9);
    EXPECT_EQ(ZeQuatInverse(&out, &zero), 0);
    EXPECT_TRUE(SameBits(out, zero));

    ZeQuaternion q = Quat(0, 0, 3, 4);
    EXPECT_EQ(ZeQuatNormalize(&out, &q), 1);
    // The length of (0, 0, 3, 4) is 5, giving 0.6 and 0.8.
    EXPECT_TRUE(NearQuat(out, 0, 0, 0.6f, 0.8f));
    q = Quat(1, 2, 3, 4);
    EXPECT_EQ(ZeQuatInverse(&out, &q), 1);
    // The inverse of a quaternion that is not of unit length is its conjugate over the squared
    // length, here 1 + 4 + 9 + 16 = 30.
    EXPECT_TRUE(NearQuat(out, -1.0f / 30, -2.0f / 30, -3.0f / 30, 4.0f / 30));
    ZeQuaternion product;
    ZeQuatMultiply(&product, &q, &out);
    // Multiplying by the inverse must give the identity rotation.
    EXPECT_TRUE(NearQuat(product, 0, 0, 0, 1));
    ZeQuatInverse(&q, &q); // in place
    EXPECT_TRUE(SameBits(q, out));
}

TEST(ZeQuaternion, MultiplyAppliesTheFirstOperandFirst) {
    const ZeQuaternion about_x = AxisAngle(1, 0, 0, 16384), about_y = AxisAngle(0, 1, 0, 16384);
    ZeQuaternion q;
    // +Y turns to +Z about X, then to +X about Y.
    ZeQuatMultiply(&q, &about_x, &about_y);
    EXPECT_TRUE(NearVec(Rotate(q, Vec(0, 1, 0)), 1, 0, 0));
    // Y first leaves +Y alone, then X takes it to +Z.
    ZeQuatMultiply(&q, &about_y, &about_x);
    EXPECT_TRUE(NearVec(Rotate(q, Vec(0, 1, 0)), 0, 0, 1));
    q = about_x;
    ZeQuatMultiply(&q, &q, &about_y); // out may be an operand
    EXPECT_TRUE(NearVec(Rotate(q, Vec(0, 1, 0)), 1, 0, 0));

    ZeVector v = Vec(0, 1, 0, 5), out;
    ZeQuatRotateVector(&out, &about_x, &v);
    // The input's 5 in w is not carried through: the rotated vector gets w 1.
    EXPECT_EQ(out.w, 1.0f);
}

TEST(ZeQuaternion, AxisAngle) {
    // The axis need not be a unit vector; the half angle is an arithmetic shift.
    EXPECT_TRUE(NearQuat(AxisAngle(0, 0, 2, 16384), 0, 0, kHalfRoot2, kHalfRoot2));
    EXPECT_TRUE(NearVec(Rotate(AxisAngle(0, 0, 2, 16384), Vec(1, 0, 0)), 0, 1, 0));
    // A half turn has a half angle of 16384 units, so its sine of 1 lands on the axis and w is 0.
    EXPECT_TRUE(NearQuat(AxisAngle(1, 0, 0, 32768), 1, 0, 0, 0));
    ZeQuaternion odd = AxisAngle(1, 0, 0, -3);
    // -3 shifted right by one is -2, where a division by two would truncate to -1. The comparison
    // is exact, so the two would be told apart.
    EXPECT_EQ(odd.x, ZeSin(-2));
    EXPECT_EQ(odd.w, ZeCos(-2));
    // Full-precision sines: a quarter turn gives exactly half-root-two, not a table value.
    EXPECT_EQ(AxisAngle(0, 1, 0, 16384).y, ZeSin(8192));
}

TEST(ZeQuaternion, EulerQuaternionsMatchTheRotationMatrices) {
    // Single quarter turns isolate each axis, and the mixed triples exercise the order of the
    // turns.
    struct Case {
        int ax, ay, az;
    } cases[] = {
        {0, 0, 0},          {16384, 0, 0},         {0, 16384, 0},           {0, 0, 16384},
        {1000, 2000, 3000}, {-12000, 9000, 30000}, {20000, -16000, -32000},
    };
    const ZeMatrix identity = Identity();
    for (const Case& c : cases) {
        ZeQuaternion q;
        ZeMatrix from_quat, built;
        ZeQuatFromEulerZYX(&q, c.ax, c.ay, c.az);
        ZeMatrixFromQuat(&from_quat, &q);
        ZeMatrixRotateZYX(&built, &identity, c.ax, c.ay, c.az);
        // The quaternion and the matrix are built by separate functions from the same angles, so
        // agreement here ties their axis order and direction together.
        EXPECT_TRUE(NearMatrix(from_quat, built, 1e-5f)) << "ZYX " << c.ax << " " << c.ay << " " << c.az;
        EXPECT_FLOAT_EQ(ZeQuatLength(&q), 1.0f);
        ZeQuaternion from_vec;
        ZeVector3i angles = {c.ax, c.ay, c.az};
        ZeQuatFromEulerZYXVec(&from_vec, &angles);
        // The vector form takes the same three angles in one ZeVector3i and has to give identical
        // bits.
        EXPECT_TRUE(SameBits(from_vec, q));

        ZeQuatFromEulerYXZ(&q, c.ax, c.ay, c.az);
        ZeMatrixFromQuat(&from_quat, &q);
        ZeMatrixRotateYXZ(&built, &identity, c.ax, c.ay, c.az);
        EXPECT_TRUE(NearMatrix(from_quat, built, 1e-5f)) << "YXZ " << c.ax << " " << c.ay << " " << c.az;
        ZeQuatFromEulerYXZVec(&from_vec, &angles);
        EXPECT_TRUE(SameBits(from_vec, q));

        // And the matrix's own quaternion is the same rotation.
        ZeQuaternion from_matrix;
        // built and q both hold the YXZ rotation at this point. The matrix does not record which
        // sign the quaternion had, so either is accepted.
        ZeQuatFromMatrix(&from_matrix, &built);
        EXPECT_TRUE(SameRotation(from_matrix, q, 1e-5f)) << "YXZ " << c.ax << " " << c.ay << " " << c.az;
    }
}

TEST(ZeQuaternion, EulerFromRadians) {
    // Half angles are truncated to units: 1.0, -0.5 and -0.25 radians are 10430, -5215 and -2607
    // (where the whole -0.5 radians, -5215 units, shifted right would give -2608).
    ZeVector3 radians = {2.0f, -1.0f, -0.5f};
    ZeQuaternion by_radians, by_units;
    ZeQuatFromEulerZYXRad(&by_radians, &radians);
    // The unit form halves by shifting right: 20860 gives 10430, -10430 gives -5215 and -5214
    // gives -2607, the same half angles as the radian form.
    ZeQuatFromEulerZYX(&by_units, 20860, -10430, -5214);
    EXPECT_TRUE(SameBits(by_radians, by_units));
    ZeQuatFromEulerYXZRad(&by_radians, &radians);
    ZeQuatFromEulerYXZ(&by_units, 20860, -10430, -5214);
    EXPECT_TRUE(SameBits(by_radians, by_units));

    // The vector form is not quantised and writes three floats.
    ZeVector3 about_x = {2.0f, 0.0f, 0.0f}, v;
    ZeQuatVectorFromRadians(&v, &about_x);
    // The half angle is used directly, so x is the sine of exactly 1.0.
    EXPECT_EQ(v.x, ZeSinF(1.0f));
    EXPECT_EQ(v.y, 0.0f);
    EXPECT_EQ(v.z, 0.0f);
    ZeQuatFromEulerZYXRad(&by_radians, &about_x);
    // The quaternion form rounds the half angle to 10430 units, about 0.99996 radian, so its sine
    // is slightly different.
    EXPECT_NE(by_radians.x, v.x);
    ZeQuatVectorFromRadians(&v, &radians);
    // Half of each input angle, evaluated in double, to check the x, y and z terms of the product
    // when all three turns are present.
    const double sx = std::sin(1.0), cx = std::cos(1.0), sy = std::sin(-0.5), cy = std::cos(-0.5);
    const double sz = std::sin(-0.25), cz = std::cos(-0.25);
    EXPECT_TRUE(zetest::Near3(v.x, v.y, v.z, float(sx * cy * cz - cx * sy * sz),
                              float(cx * sy * cz + sx * cy * sz), float(cx * cy * sz - sx * sy * cz), 1e-6f));
}

TEST(ZeQuaternion, EulerAnglesOfAQuaternion) {
    struct Case {
        int ax, ay, az;
    } cases[] = {{1000, 2000, 3000}, {-12000, 9000, 30000}, {0, 0, 0}, {16000, -16000, -20000}};
    for (const Case& c : cases) {
        ZeQuaternion q;
        // The sevens show that the function writes the fourth entry too, which must become 0.
        ZeAngle out[4] = {7, 7, 7, 7};
        ZeQuatFromEulerZYX(&q, c.ax, c.ay, c.az);
        ZeQuatToEulerZYX(out, &q);
        // Plain differences are enough, since no angle in the table is near the half turn where
        // values would wrap.
        EXPECT_NEAR(out[0], c.ax, 2) << "ZYX " << c.ax << " " << c.ay << " " << c.az;
        EXPECT_NEAR(out[1], c.ay, 2) << "ZYX " << c.ax << " " << c.ay << " " << c.az;
        EXPECT_NEAR(out[2], c.az, 2) << "ZYX " << c.ax << " " << c.ay << " " << c.az;
        EXPECT_EQ(out[3], 0);

        ZeAngle yxz[4] = {7, 7, 7, 7};
        // The first two angles are exchanged so that X, the middle turn of this order, stays below
        // a quarter turn.
        ZeQuatFromEulerYXZ(&q, c.ay, c.ax, c.az);
        ZeQuatToEulerYXZ(yxz, &q);
        EXPECT_NEAR(yxz[0], c.ay, 2) << "YXZ " << c.ay << " " << c.ax << " " << c.az;
        EXPECT_NEAR(yxz[1], c.ax, 2) << "YXZ " << c.ay << " " << c.ax << " " << c.az;
        EXPECT_NEAR(yxz[2], c.az, 2) << "YXZ " << c.ay << " " << c.ax << " " << c.az;
        EXPECT_EQ(yxz[3], 0);
    }
}

TEST(ZeQuaternion, FromMatrixOfAHalfTurn) {
    ZeMatrix m = Identity();
    // The diagonal is 1, -1, -1, so w is 0 and the other components cannot be found by dividing by
    // it.
    ZeMatrixRotateXSelf(&m, 32768); // trace -1: the largest-diagonal branch
    ZeQuaternion q;
    ZeQuatFromMatrix(&q, &m);
    EXPECT_TRUE(SameRotation(q, Quat(1, 0, 0, 0), 1e-5f));
}

TEST(ZeQuaternion, FromTwoVectors) {
    // Makes (k, k, k) a unit vector.
    const float k = 1.0f / std::sqrt(3.0f);
    // For opposite inputs the smallest component picks the axis, and on a tie the earlier one is
    // used. X has y and z both 0, so Y is taken, and X cross Y gives +Z. The diagonal has three
    // equal components and uses X.
    struct Case {
        const char* what;
        ZeVector a, b;
        ZeQuaternion expected;
    } cases[] = {
        {"X to Y", Vec(1, 0, 0), Vec(0, 1, 0), Quat(0, 0, kHalfRoot2, kHalfRoot2)},
        {"Y to Z", Vec(0, 1, 0), Vec(0, 0, 1), Quat(kHalfRoot2, 0, 0, kHalfRoot2)},
        {"same", Vec(0, 0, 1), Vec(0, 0, 1), Quat(0, 0, 0, 1)},
        // Opposite: a half turn about a x (the axis of a's smallest component).
        {"X to -X", Vec(1, 0, 0), Vec(-1, 0, 0), Quat(0, 0, 1, 0)},
        {"Y to -Y", Vec(0, 1, 0), Vec(0, -1, 0), Quat(0, 0, -1, 0)},
        {"Z to -Z", Vec(0, 0, 1), Vec(0, 0, -1), Quat(0, 1, 0, 0)},
        {"diagonal to opposite", Vec(k, k, k), Vec(-k, -k, -k), Quat(0, kHalfRoot2, -kHalfRoot2, 0)},
    };
    for (const Case& c : cases) {
        ZeQuaternion q;
        ZeQuatFromTwoVectors(&q, &c.a, &c.b);
        EXPECT_TRUE(NearQuat(q, c.expected.x, c.expected.y, c.expected.z, c.expected.w)) << c.what;
        // The components alone would not show a wrong direction convention, so the rotation must
        // also carry a onto b.
        EXPECT_TRUE(NearVec(Rotate(q, c.a), c.b.x, c.b.y, c.b.z)) << c.what;
    }

    // Opposite unit vectors whose dot product rounds to either side of -1, and directions within
    // rounding of opposite, take the half turn too: never a NaN or a near-zero quaternion.
    for (ZeVector a : {Vec(1, 2, 3), Vec(-0.3f, 0.1f, 7), Vec(1, 1, 1), Vec(5, -4, 0.001f)}) {
        ZeVecNormalize(&a, nullptr);
        ZeVector b;
        ZeVecScale(&b, -1.0f, &a);
        // The nudge moves b slightly off exact opposition before it is normalised again.
        b.x += 1e-7f;
        ZeVecNormalize(&b, nullptr);
        ZeQuaternion q;
        ZeQuatFromTwoVectors(&q, &a, &b);
        // A NaN or a nearly zero quaternion would fail this length check.
        EXPECT_FLOAT_EQ(ZeQuatLength(&q), 1.0f) << a.x << " " << a.y << " " << a.z;
        // The tolerance is wider because a plain half turn lands on -a and not on the nudged b.
        EXPECT_TRUE(NearVec(Rotate(q, a), b.x, b.y, b.z, 1e-3f)) << a.x << " " << a.y << " " << a.z;
    }
    // Outside that band the formula holds, as precise as d + 1 is (here 5e-5 with a float's
    // rounding of d).
    ZeVector a = Vec(1, 0, 0), b = Vec(-1, 0.01f, 0);
    // After normalising, the dot product with a is about -0.99995, so d + 1 is about 5e-5.
    ZeVecNormalize(&b, nullptr);
    ZeQuaternion q;
    ZeQuatFromTwoVectors(&q, &a, &b);
    EXPECT_TRUE(NearVec(Rotate(q, a), b.x, b.y, b.z, 5e-3f));
    // An exact half turn would have w 0. Here w is about 0.005, the cosine of half the angle, so a
    // positive value shows that the general formula was used.
    EXPECT_GT(q.w, 0.0f);
    EXPECT_GT(q.z, 0.99f);
}

TEST(ZeQuaternion, Interpolation) {
    // The identity and a quarter turn about Z are simple end points: t = 0 must return the first
    // and t = 1 the second.
    const ZeQuaternion a = Quat(0, 0, 0, 1), b = AxisAngle(0, 0, 1, 16384);
    ZeQuaternion out;
    ZeQuatSlerp(&out, &a, &b, 0.0f);
    EXPECT_TRUE(NearQuat(out, a.x, a.y, a.z, a.w));
    ZeQuatSlerp(&out, &a, &b, 1.0f);
    EXPECT_TRUE(NearQuat(out, b.x, b.y, b.z, b.w, 1e-4f));
    const ZeQuaternion minus_b = Quat(-b.x, -b.y, -b.z, -b.w);
    ZeQuatSlerp(&out, &b, &minus_b, 0.3f); // the shorter arc: both are the same rotation
    EXPECT_TRUE(NearQuat(out, b.x, b.y, b.z, b.w, 1e-4f));

    ZeQuatNlerp(&out, &a, &b, 0.5f);
    // Halfway between no turn and a quarter turn is an eighth of a turn, 8192 units.
    EXPECT_TRUE(SameRotation(out, AxisAngle(0, 0, 1, 8192), 1e-5f));
    // No shorter-arc flip: q and -q cancel and give the zero quaternion.
    ZeQuatNlerp(&out, &b, &minus_b, 0.5f);
    // Equal parts of q and -q sum to exactly 0, which is why the tolerance can be 0.
    EXPECT_TRUE(NearQuat(out, 0, 0, 0, 0, 0));
}

TEST(ZeQuaternion, MatrixRotationByAQuaternion) {
    ZeMatrix m = Identity();
    // Gives the matrix a position, so that the order of turn and move can be seen.
    m.m[12] = 4.0f;
    ZeQuaternion q = AxisAngle(0, 0, 1, 16384), scaled;
    ZeQuatScale(&scaled, &q, 3.0f);
    ZeMatrix by_unit, by_scaled;
    ZeMatrixRotateQuat(&by_unit, &m, &q);
    ZeMatrixRotateQuat(&by_scaled, &m, &scaled); // normalised first
    EXPECT_TRUE(NearMatrix(by_scaled, by_unit, 1e-6f));
    // (1, 0, 0) turns to (0, 1, 0) and then moves by 4 in x. Moving first would have given (0, 5,
    // 0).
    EXPECT_TRUE(NearVec(zetest::Point(by_unit, Vec(1, 0, 0)), 4, 1, 0)); // the turn comes first

    ZeMatrix from_quat;
    ZeMatrixFromQuat(&from_quat, &q);
    // A quaternion holds no position, so the matrix made from it has (0, 0, 0, 1) as its last row.
    EXPECT_EQ(from_quat.m[12], 0.0f);
    EXPECT_EQ(from_quat.m[15], 1.0f);

    ZeQuaternion zero = Quat(0, 0, 0, 0);
    ZeMatrixRotateQuat(&by_unit, &m, &zero);
    // The zero quaternion cannot be normalised to a rotation, and the matrix must come through
    // with every element unchanged.
    EXPECT_TRUE(NearMatrix(by_unit, m, 0.0f));
}

TEST(ZeColor, PackedColours) {
    ZeColor c;
    ZeColorFromRGBA(&c, 0xFF000080u); // red 255, green 0, blue 0, alpha 128
    // Red is the top byte and alpha the lowest, each divided by 255: 255 gives 1.0 and 128 gives
    // about 0.50196.
    EXPECT_FLOAT_EQ(c.r, 1.0f);
    EXPECT_EQ(c.g, 0.0f);
    EXPECT_EQ(c.b, 0.0f);
    EXPECT_NEAR(c.a, 0.50196f, 1e-5f);
    ZeColorFromRGBA(&c, 0x3366CC01u);
    // The bytes 0x33, 0x66 and 0xCC are 51, 102 and 204, which over 255 are 0.2, 0.4 and 0.8. Four
    // different bytes reveal any swapped channels.
    EXPECT_NEAR(c.r, 0.2f, 1e-6f);
    EXPECT_NEAR(c.g, 0.4f, 1e-6f);
    EXPECT_NEAR(c.b, 0.8f, 1e-6f);
    EXPECT_NEAR(c.a, 1.0f / 255, 1e-7f);

    EXPECT_EQ(ZePackedArgbToRgba(0x80FF0000u), 0xFF000080u);
    // Alpha moves from the top byte to the bottom and the other three shift up by one byte, so 12
    // 34 56 78 becomes 34 56 78 12.
    EXPECT_EQ(ZePackedArgbToRgba(0x12345678u), 0x34567812u);
}

} // namespace
