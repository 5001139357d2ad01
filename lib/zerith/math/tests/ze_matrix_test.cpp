/*
 * Checks the matrix functions against hand-worked results and against each other. Vectors are rows
 * multiplied from the left, the sixteen floats are stored row by row, and the translation sits in
 * elements 12 to 14. Angles are integer units with 16384 to the quarter turn. Each test builds its
 * own matrices from the helpers below, comparing bits where two routes must agree exactly and
 * using a tolerance where rounding may differ.
 */
#include "zerith/ze_math.h"

#include "ze_math_testing.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using zetest::Identity;
using zetest::NearMatrix;
using zetest::NearVec;
using zetest::Point;
using zetest::Vec;

ZeMatrix Translation(float x, float y, float z) {
    // Beginning from the identity leaves the rotation part neutral, so only the move affects a
    // point.
    ZeMatrix m = Identity();
    ZeVector3 v = {x, y, z};
    ZeMatrixSetTranslation(&m, &v);
    return m;
}

ZeMatrix Numbered() {
    ZeMatrix m;
    // Every element equals its own index, so a value read from the wrong place names the place it
    // came from.
    m.Set(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    return m;
}

bool SameBits(const ZeMatrix& a, const ZeMatrix& b) {
    // Stricter than comparing floats: 0.0 and -0.0 count as different.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Shortest distance between two angles in units, around the turn.
int AngleDistance(float radians, int expected) {
    // Rounds to the nearest unit first, so float noise in the radians does not count as a whole
    // unit.
    int got = int(std::lround(radians / ZE_ANGLE_TO_RAD));
    // Reducing to 16 bits wraps at 65536 units, a full turn. For 32767 against -32768 the
    // difference 65535 becomes -1, a distance of 1.
    return std::abs(int16_t(uint16_t(got - expected)));
}

// A radian result that is a whole number of angle units.
bool Quantised(float radians) {
    // Rounds to whole units and multiplies back. The exact comparison holds when the radians are a
    // unit count times the scale, not merely close to one.
    return float(std::lround(radians / ZE_ANGLE_TO_RAD)) * ZE_ANGLE_TO_RAD == radians;
}

TEST(ZeMatrix, ElementAccess) {
    ZeMatrix m = Numbered();
    for (int i = 0; i < 16; ++i) {
        ASSERT_EQ(m.m[i], float(i));
    }
    ZeVector v;
    // Row 2 holds 8, 9, 10 and 11. The 11 belongs to column 3 and must not reach w, which is set
    // to 0.
    ZeMatrixGetRow(&v, &m, 2);
    EXPECT_EQ(v.x, 8.0f);
    EXPECT_EQ(v.z, 10.0f);
    EXPECT_EQ(v.w, 0.0f);
    // Column 1 is elements 1, 5 and 9. Element 13 lies in the translation row and is left out.
    ZeMatrixGetColumn(&v, &m, 1);
    EXPECT_TRUE(NearVec(v, 1.0f, 5.0f, 9.0f, 0.0f));
    EXPECT_EQ(v.w, 0.0f);
    ZeVector3 t;
    ZeMatrixGetTranslation(&t, &m);
    EXPECT_EQ(t.x, 12.0f);
    EXPECT_EQ(t.z, 14.0f);
    // The 7 is a marker: reading the translation into a ZeVector must leave w alone.
    ZeVector tw = Vec(0, 0, 0, 7.0f);
    ZeMatrixGetTranslation(&tw, &m);
    EXPECT_TRUE(NearVec(tw, 12.0f, 13.0f, 14.0f, 0.0f));
    EXPECT_EQ(tw.w, 7.0f);

    ZeVector r = Vec(-1, -2, -3, -4);
    ZeMatrixSetRow(&m, 1, &r);    // column 3 untouched
    ZeMatrixSetColumn(&m, 3, &r); // row 3 untouched
    ZeMatrix expected;
    // Element 7 shows both rules at once. The row call skips it, then the column call changes it
    // to -2. Element 15 keeps its 15.
    expected.Set(0, 1, 2, -1, -1, -2, -3, -2, 8, 9, 10, -3, 12, 13, 14, 15);
    EXPECT_TRUE(SameBits(m, expected));
    ZeMatrixSetTranslation(&m, &r);
    EXPECT_EQ(m.m[12], -1.0f);
    // Setting the translation also resets the corner element, which held 15 until now, to 1.
    EXPECT_EQ(m.m[15], 1.0f);

    ZeMatrix a = Numbered(), b;
    ZeMatrixFill(&b, 2.0f);
    ZeMatrix sum, difference;
    // Add and Sub return their output pointer. The last and first elements are then checked: 15 +
    // 2 = 17 and 0 - 2 = -2.
    EXPECT_EQ(ZeMatrixAdd(&sum, &a, &b), &sum);
    EXPECT_EQ(ZeMatrixSub(&difference, &a, &b), &difference);
    EXPECT_EQ(sum.m[15], 17.0f);
    EXPECT_EQ(difference.m[0], -2.0f);

    ZeMatrix rotation = Numbered();
    ZeMatrix other;
    ZeMatrixFill(&other, 9.0f);
    ZeMatrixCopyRotation(&rotation, &other); // rows 0-2
    // Element 11 shows that column 3 of the upper rows is copied along with the rotation, while
    // element 12 stays.
    EXPECT_EQ(rotation.m[11], 9.0f);
    EXPECT_EQ(rotation.m[12], 12.0f);
    ZeMatrixCopyTranslation(&rotation, &a); // row 3
    EXPECT_EQ(rotation.m[15], 15.0f);
    // Rows 0 to 2 become those of the identity, column 3 included, and row 3 keeps 12 to 15.
    ZeMatrixClearRotation(&rotation);
    expected.Set(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 12, 13, 14, 15);
    EXPECT_TRUE(SameBits(rotation, expected));
    // Row 3 becomes (0, 0, 0, 1), so the 15 in the corner turns into 1 and the whole matrix is the
    // identity.
    ZeMatrixClearTranslation(&rotation);
    EXPECT_TRUE(SameBits(rotation, Identity()));

    ZeMatrix copy;
    ZeMatrixCopy(&copy, &a);
    EXPECT_TRUE(SameBits(copy, a));
    // ZeMatrixUnit returns a pointer to the matrix, which is dereferenced here to compare what it
    // wrote.
    EXPECT_TRUE(SameBits(*ZeMatrixUnit(&copy), Identity()));
}

TEST(ZeMatrix, ProductAppliesTheLeftOperandFirst) {
    ZeMatrix turn = Identity();
    ZeMatrixRotateZSelf(&turn, 16384); // X to Y
    ZeMatrix move = Translation(1, 0, 0);

    ZeMatrix out;
    ZeMatrixMultiplyAffine(&out, &turn, &move);
    // The turn takes (1, 0, 0) to (0, 1, 0), and the move then adds 1 to x.
    EXPECT_TRUE(NearVec(Point(out, Vec(1, 0, 0)), 1, 1, 0));
    ZeMatrixMultiplyAffine(&out, &move, &turn);
    // In the other order the point first moves to (2, 0, 0), and the turn carries it to (0, 2, 0).
    EXPECT_TRUE(NearVec(Point(out, Vec(1, 0, 0)), 0, 2, 0));

    // Column 3 of both operands is taken as (0, 0, 0, 1), and out may be an operand.
    ZeMatrix dirty_turn = turn, dirty_move = move;
    // These values would show up in a full 4x4 product: the 2 in the corner, for one, would make
    // element 15 of the result 2.
    dirty_turn.m[3] = 5.0f;
    dirty_move.m[7] = 3.0f;
    dirty_move.m[15] = 2.0f;
    ZeMatrix clean;
    ZeMatrixMultiplyAffine(&clean, &turn, &move);
    ZeMatrixMultiplyAffine(&dirty_turn, &dirty_turn, &dirty_move);
    // A tolerance of 0 demands equal elements, so neither the odd column 3 nor writing over the
    // left operand may change anything.
    EXPECT_TRUE(NearMatrix(dirty_turn, clean, 0.0f));
    EXPECT_EQ(clean.m[3], 0.0f);
    EXPECT_EQ(clean.m[15], 1.0f);
}

TEST(ZeMatrix, LocalRotationsTurnInTheMatrixFrame) {
    // Each row names a function and a vector lying on one axis, with the axis that a quarter turn
    // must bring it to.
    struct Case {
        const char* what;
        void (*rotate)(ZeMatrix*, const ZeMatrix*, ZeAngle);
        ZeVector from, to;
    } cases[] = {
        {"X: +Y toward +Z", ZeMatrixRotateX, Vec(0, 1, 0), Vec(0, 0, 1)},
        {"Y: +Z toward +X", ZeMatrixRotateY, Vec(0, 0, 1), Vec(1, 0, 0)},
        {"Z: +X toward +Y", ZeMatrixRotateZ, Vec(1, 0, 0), Vec(0, 1, 0)},
    };
    const ZeMatrix placed = Translation(5, 0, 0);
    for (const Case& c : cases) {
        ZeMatrix m;
        c.rotate(&m, &placed, 16384); // R x placed: the turn comes before the move
        // The vector turns about the origin and is then shifted by 5 in x, hence the 5 added to
        // the expected x.
        EXPECT_TRUE(NearVec(Point(m, c.from), c.to.x + 5, c.to.y, c.to.z)) << c.what;
        // The position itself is not turned. A Y or Z turn applied after the move would have swung
        // the 5 away from the X axis.
        EXPECT_EQ(m.m[12], 5.0f) << c.what;
    }

    ZeMatrix self = placed, out;
    ZeMatrixRotateYSelf(&self, 3000);
    ZeMatrixRotateY(&out, &placed, 3000);
    // The Self form has to match the two-matrix form bit for bit, not just closely.
    EXPECT_TRUE(SameBits(self, out));
    ZeMatrixRotateXSelf(&self, 700);
    ZeMatrixRotateZSelf(&self, -900);
    // Source and destination are the same matrix here, so this also exercises in-place use of the
    // two-matrix forms.
    ZeMatrixRotateX(&out, &out, 700);
    ZeMatrixRotateZ(&out, &out, -900);
    EXPECT_TRUE(SameBits(self, out));

    // A radian angle is truncated to whole units: 1.0 is 10430 (10430.378), not 10431.
    ZeMatrix by_radians, by_units, by_next;
    const ZeMatrix identity = Identity();
    ZeMatrixRotateXRad(&by_radians, &identity, 1.0f);
    ZeMatrixRotateX(&by_units, &identity, 10430);
    // The neighbouring unit guards the check: if 10430 and 10431 gave equal matrices, the match
    // with 10430 would prove nothing.
    ZeMatrixRotateX(&by_next, &identity, 10431);
    EXPECT_TRUE(SameBits(by_radians, by_units));
    EXPECT_FALSE(SameBits(by_radians, by_next));
    // Truncation is toward zero, so -10430.378 becomes -10430 and not -10431.
    ZeMatrixRotateYRad(&by_radians, &identity, -1.0f);
    ZeMatrixRotateY(&by_units, &identity, -10430);
    EXPECT_TRUE(SameBits(by_radians, by_units));
    ZeMatrixRotateZRad(&by_radians, &identity, 0.5f);
    ZeMatrixRotateZ(&by_units, &identity, 5215);
    EXPECT_TRUE(SameBits(by_radians, by_units));

    // An angle of 0 is a plain copy, whatever src holds.
    ZeMatrix src = Numbered(), dst;
    // Filling with -1 first makes any element the copy misses stand out.
    ZeMatrixFill(&dst, -1.0f);
    ZeMatrixRotateX(&dst, &src, 0);
    EXPECT_TRUE(SameBits(dst, src));
    ZeMatrixRotateZYX(&dst, &src, 0, 0, 0);
    EXPECT_TRUE(SameBits(dst, src));
}

TEST(ZeMatrix, CombinedRotationOrders) {
    const ZeMatrix identity = Identity();
    ZeMatrix zyx, yxz;
    // ZYX turns a vector about X first: +Y goes to +Z, then about Y to +X.
    ZeMatrixRotateZYX(&zyx, &identity, 16384, 16384, 0);
    EXPECT_TRUE(NearVec(Point(zyx, Vec(0, 1, 0)), 1, 0, 0));
    // YXZ turns it about Z first, then X, then Y: +X goes to +Y, then to +Z, then to +X.
    ZeMatrixRotateYXZ(&yxz, &identity, 16384, 16384, 16384);
    EXPECT_TRUE(NearVec(Point(yxz, Vec(1, 0, 0)), 1, 0, 0));
    // With three quarter turns +X ends where it started, just as the identity would leave it.
    // Leaving out the Y turn stops the vector at +Z and shows that the Z and X turns really
    // happen.
    ZeMatrixRotateYXZ(&yxz, &identity, 16384, 0, 16384);
    EXPECT_TRUE(NearVec(Point(yxz, Vec(1, 0, 0)), 0, 0, 1));

    // Each equals its three single rotations applied to src in turn.
    ZeMatrix src = Translation(1, 2, 3);
    // The source has both a translation and a turn, so the combined forms are tested on more than
    // the identity.
    ZeMatrixRotateXSelf(&src, 1234);
    const ZeAngle ax = 5000, ay = -7000, az = 20000;
    ZeMatrix steps;
    // Each call puts its turn before those already in the matrix. Applying Z, then Y, then X
    // therefore makes X act on a vector first.
    ZeMatrixRotateZ(&steps, &src, az);
    ZeMatrixRotateYSelf(&steps, ay);
    ZeMatrixRotateXSelf(&steps, ax);
    ZeMatrixRotateZYX(&zyx, &src, ax, ay, az);
    // The combined form may round differently from three separate products, so this comparison has
    // a tolerance, while the Self form below must match exactly.
    EXPECT_TRUE(NearMatrix(zyx, steps, 1e-6f));
    ZeMatrix self = src;
    ZeMatrixRotateZYXSelf(&self, ax, ay, az);
    EXPECT_TRUE(SameBits(self, zyx));

    // Building Y, then X, then Z makes Z act first on a vector.
    ZeMatrixRotateY(&steps, &src, ay);
    ZeMatrixRotateXSelf(&steps, ax);
    ZeMatrixRotateZSelf(&steps, az);
    ZeMatrixRotateYXZ(&yxz, &src, ax, ay, az);
    EXPECT_TRUE(NearMatrix(yxz, steps, 1e-6f));
    self = src;
    ZeMatrixRotateYXZSelf(&self, ax, ay, az);
    EXPECT_TRUE(SameBits(self, yxz));

    // The radian forms truncate each angle to units first.
    ZeMatrixRotateZYXRad(&self, &src, 1.0f, -0.5f, 2.0f);
    // -0.5 radians is about -5215.19 units and 2.0 is about 20860.76, and both lose their
    // fraction.
    ZeMatrixRotateZYX(&zyx, &src, 10430, -5215, 20860);
    EXPECT_TRUE(SameBits(self, zyx));
    self = src;
    ZeMatrixRotateYXZSelfRad(&self, 1.0f, -0.5f, 2.0f);
    ZeMatrixRotateYXZ(&yxz, &src, 10430, -5215, 20860);
    EXPECT_TRUE(SameBits(self, yxz));
}

TEST(ZeMatrix, EulerAnglesRoundTrip) {
    // The middle angle ay stays below a quarter turn in size, because beyond that a different
    // triple describes the same rotation and the comparison would fail.
    struct Case {
        int ax, ay, az;
    } cases[] = {
        {0, 0, 0},        {1000, 2000, 3000}, {-12000, 16000, 30000}, {20000, -16000, -32000},
        {32767, 100, -5}, {-1, 1, -1},        {8192, -8192, 16384},   {-30000, 12345, 100},
    };
    const ZeMatrix identity = Identity();
    for (const Case& c : cases) {
        ZeMatrix m;
        ZeVector3 e;
        ZeMatrixRotateZYX(&m, &identity, c.ax, c.ay, c.az);
        ZeMatrixToEulerZYX(&e, &m);
        // One unit of slack covers rounding, and AngleDistance copes with results on the other
        // side of the half turn.
        EXPECT_LE(AngleDistance(e.x, c.ax), 1) << "ZYX " << c.ax << " " << c.ay << " " << c.az;
        EXPECT_LE(AngleDistance(e.y, c.ay), 1) << "ZYX " << c.ax << " " << c.ay << " " << c.az;
        EXPECT_LE(AngleDistance(e.z, c.az), 1) << "ZYX " << c.ax << " " << c.ay << " " << c.az;
        EXPECT_TRUE(Quantised(e.x) && Quantised(e.y) && Quantised(e.z));

        // The same triple with the roles of ax and ay exchanged keeps |ax| below a quarter turn.
        ZeMatrixRotateYXZ(&m, &identity, c.ay, c.ax, c.az);
        ZeMatrixToEulerYXZ(&e, &m);
        // The arguments were exchanged above, so the X result is compared with c.ay and the Y
        // result with c.ax.
        EXPECT_LE(AngleDistance(e.x, c.ay), 1) << "YXZ " << c.ay << " " << c.ax << " " << c.az;
        EXPECT_LE(AngleDistance(e.y, c.ax), 1) << "YXZ " << c.ay << " " << c.ax << " " << c.az;
        EXPECT_LE(AngleDistance(e.z, c.az), 1) << "YXZ " << c.ay << " " << c.ax << " " << c.az;
    }
}

TEST(ZeMatrix, EulerAnglesAtGimbalLock) {
    const ZeMatrix identity = Identity();
    ZeMatrix m, rebuilt;
    ZeVector3 e;
    // A quarter turn about Y leaves only ax - az: z becomes 0.
    ZeMatrixRotateZYX(&m, &identity, 1000, 16384, 3000);
    ZeMatrixToEulerZYX(&e, &m);
    // Only the difference 1000 - 3000 survives, and it is all reported in x.
    EXPECT_LE(AngleDistance(e.x, -2000), 1);
    EXPECT_LE(AngleDistance(e.y, 16384), 1);
    EXPECT_EQ(e.z, 0.0f);
    ZeMatrixRotateZYXRad(&rebuilt, &identity, e.x, e.y, e.z);
    // The triple differs from the input but must describe the same rotation. The angles are whole
    // units of about 1e-4 radian, which is why the tolerance is wide.
    EXPECT_TRUE(NearMatrix(rebuilt, m, 1e-3f));

    // For YXZ a quarter turn about X leaves az - ay, reported as z with y = 0.
    ZeMatrixRotateYXZ(&m, &identity, 16384, 2000, 5000);
    ZeMatrixToEulerYXZ(&e, &m);
    EXPECT_LE(AngleDistance(e.x, 16384), 1);
    EXPECT_EQ(e.y, 0.0f);
    // 5000 - 2000 leaves 3000.
    EXPECT_LE(AngleDistance(e.z, 3000), 1);

    // The general axis form with the ZYX indices is ZeMatrixToEulerZYX.
    ZeVector3 general;
    ZeMatrixRotateZYX(&m, &identity, 300, -400, 500);
    ZeMatrixToEuler(&general, &m, 0, 1, 2);
    ZeMatrixToEulerZYX(&e, &m);
    // The bitwise comparison requires both extraction functions to agree in every component, not
    // only within a unit.
    EXPECT_EQ(std::memcmp(&general, &e, sizeof e), 0);
}

TEST(ZeMatrix, TranslateMovesAlongTheMatrixAxes) {
    ZeMatrix m = Identity();
    ZeMatrixRotateYSelf(&m, 16384); // +X now points to -Z
    m.m[3] = 0.5f;                  // rows 0-2 are copied whole
    ZeMatrix out;
    ZeVector3 along_x = {1, 0, 0};
    // The offset is measured along the matrix's own rows: row 0 is now (0, 0, -1), so one step
    // along X lowers z by 1.
    ZeMatrixTranslate(&out, &m, &along_x);
    EXPECT_TRUE(zetest::Near3(out.m[12], out.m[13], out.m[14], 0, 0, -1, 1e-6f));
    EXPECT_EQ(out.m[15], 1.0f);
    EXPECT_EQ(out.m[3], 0.5f);

    // The 99 in w must have no effect on the result.
    ZeVector up = Vec(0, 2, 0, 99);
    ZeMatrixTranslateSelf(&out, &up);
    ZeMatrixTranslateSelf(&out, &along_x);
    // Two units along Y, which the turn left in place, and a second step along X bring the
    // position to (0, 2, -2).
    EXPECT_TRUE(zetest::Near3(out.m[12], out.m[13], out.m[14], 0, 2, -2, 1e-6f));
    ZeMatrix again;
    ZeMatrixTranslate(&again, &out, &up);
    EXPECT_TRUE(zetest::Near3(again.m[12], again.m[13], again.m[14], 0, 4, -2, 1e-6f));
}

TEST(ZeMatrix, TransformAndProject) {
    ZeMatrix m = Translation(1, 2, 3);
    // The new turn acts before the existing move, so a point is turned first and then shifted by
    // (1, 2, 3).
    ZeMatrixRotateZSelf(&m, 16384);
    ZeVector in = Vec(1, 0, 0, 7), out;
    ZeMatrixTransformPoint(&out, &m, &in);
    // (1, 0, 0) turns to (0, 1, 0) and moves to (1, 3, 3). The 7 in the input w is ignored and w
    // is written as 1.
    EXPECT_TRUE(NearVec(out, 1, 3, 3));
    EXPECT_EQ(out.w, 1.0f);
    ZeMatrixTransformVector(&out, &m, &in);
    // A direction is turned but not moved, though its w is written as 1 as well.
    EXPECT_TRUE(NearVec(out, 0, 1, 0));
    EXPECT_EQ(out.w, 1.0f);

    struct Case {
        const char* what;
        int element; // set in an identity matrix
        float value;
        ZeVector in;
        bool in_place;
        ZeVector expected;
    } cases[] = {
        // w below 1: x and y times 2 - w, not divided by w.
        {"w 0.5", 15, 0.5f, Vec(2, 4, 6), false, Vec(3, 6, 6, 0.5f)},
        {"w 2", 15, 2.0f, Vec(2, 4, 6), false, Vec(1, 2, 6, 2)},
        {"w from z", 11, 1.0f, Vec(2, 4, 6, 0), false, Vec(2.0f / 6, 4.0f / 6, 6, 6)},
        {"in's own w", 15, 2.0f, Vec(2, 4, 6, 0), false, Vec(4, 8, 6, 0)},
        {"in place: w 1.0", 15, 2.0f, Vec(2, 4, 6, 0), true, Vec(1, 2, 6, 2)},
        {"negative w", 15, -1.0f, Vec(1, 1, 1), false, Vec(3, 3, 1, -1)},
    };
    for (const Case& c : cases) {
        ZeMatrix p = Identity();
        // Overwriting one element of column 3 controls the projected w. For "w from z" it is 6 * 1
        // + 0 * 1 = 6, so x and y are divided by 6. A w of 0.5 multiplies them by 1.5 instead, and
        // z is not scaled in any case.
        p.m[c.element] = c.value;
        ZeVector v = c.in, r;
        // In place, the input's own w is replaced by 1. The same input with w 0 therefore projects
        // to w 2 here but to 0 when the output is separate.
        ZeVector* target = c.in_place ? &v : &r;
        ZeMatrixProject(target, &p, &v);
        EXPECT_TRUE(NearVec(*target, c.expected.x, c.expected.y, c.expected.z)) << c.what;
        EXPECT_FLOAT_EQ(target->w, c.expected.w) << c.what;
    }

    // The array forms: element by element, in place allowed.
    ZeVector points[3] = {Vec(1, 0, 0), Vec(0, 1, 0), Vec(0, 0, 1, 0)};
    ZeVector single[3];
    for (int i = 0; i < 3; ++i) {
        ZeMatrixTransformPoint(&single[i], &m, &points[i]);
    }
    ZeVector many[3];
    ZeMatrixTransformPoints(many, &m, points, 3);
    // Comparing bytes includes w, so the array form must give exactly what the single calls give.
    EXPECT_EQ(std::memcmp(many, single, sizeof many), 0);
    ZeMatrixTransformVectors(many, &m, points, 3);
    // The second input (0, 1, 0) turns to (-1, 0, 0), with no translation added.
    EXPECT_TRUE(NearVec(many[1], -1, 0, 0));
    ZeMatrix p = Identity();
    p.m[15] = 2.0f;
    ZeMatrixProjectPoints(points, &p, points, 3); // in place: every w taken as 1.0
    EXPECT_TRUE(NearVec(points[2], 0, 0, 1));
    // This point went in with w 0, so a w of 2 shows that 1 was used in its place.
    EXPECT_EQ(points[2].w, 2.0f);
}

} // namespace
