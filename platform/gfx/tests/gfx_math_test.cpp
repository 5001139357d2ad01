/*
 * Checks the matrix builders and operations against hand-computed elements and against points sent
 * through the matrices. Points are row vectors multiplied from the left, so translation sits in
 * elements 12 to 14 and the left factor of a product acts first. Projections are checked by where
 * the corners and centres of their box land in clip space, with x and y from -1 to 1 and depth
 * from 0 to 1. Degenerate input has its own tests, where the output is filled beforehand so that a
 * result that was not written shows.
 */
#include "platform/gfx_math.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace {

using plat::GfxMatrix;

constexpr float kPi = 3.14159265358979f;

// The elements are listed row by row, so row r, column c is m[r * 4 + c]. Elements that are not
// given are zero, which makes Make({}) the zero matrix.
GfxMatrix Make(std::array<float, 16> e) {
    GfxMatrix m;
    for (int i = 0; i < 16; ++i) {
        m.m[i] = e[i];
    }
    return m;
}

// p x M for a row vector of four components.
std::array<float, 4> Apply(const std::array<float, 4>& p, const GfxMatrix& m) {
    std::array<float, 4> r{};
    for (int c = 0; c < 4; ++c) {
        // Elements 12 to 15 are scaled by p[3], so a point with a fourth component of 1 is moved
        // by the translation, while 0 would turn it into a plain direction.
        r[c] = p[0] * m.m[c] + p[1] * m.m[4 + c] + p[2] * m.m[8 + c] + p[3] * m.m[12 + c];
    }
    return r;
}

// Goes on after a mismatch, so one run lists all the elements that differ. A tolerance of 0 asks
// for equal values, though 0 and -0 still count as equal.
void ExpectMatrixNear(const GfxMatrix& actual, const GfxMatrix& expected, float tolerance) {
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(actual.m[i], expected.m[i], tolerance) << "element " << i;
    }
}

// Also used to fill an output before a call that should give the zero matrix, so that a call that
// wrote nothing is noticed.
GfxMatrix Identity() {
    GfxMatrix m;
    return *plat::GfxMatrixIdentity(&m);
}

TEST(GfxMath, PerspectiveFovMapsNearAndFarToDepthZeroAndOne) {
    GfxMatrix p;
    // The builders return their output pointer, which lets calls be nested, as in the look-at and
    // inverse tests.
    ASSERT_EQ(plat::GfxMatrixPerspectiveFovRH(&p, kPi / 2, 2.0f, 1.0f, 10.0f), &p);
    // 90 degrees: cot(45) = 1; x scaled by 1 / aspect; depth terms zf / (zn - zf), zn zf / (zn - zf).
    ExpectMatrixNear(p, Make({0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, -10.0f / 9, -1, 0, 0, -10.0f / 9, 0}), 1e-6f);

    // The view point goes in before the projection. The x, y and depth are what is expected after
    // the division by w.
    struct Case {
        std::array<float, 4> view;
        float x, y, depth;
    };
    const Case cases[] = {
        {{0, 0, -1, 1}, 0, 0, 0},  // on the near plane
        {{0, 0, -10, 1}, 0, 0, 1}, // on the far plane
        {{2, 1, -1, 1}, 1, 1, 0},  // top right corner of the near rectangle (width 2 x aspect)
        {{-20, -10, -10, 1}, -1, -1, 1},
    };
    for (const Case& c : cases) {
        // Traced for {-20, -10, -10, 1}: x is -20 * 0.5 = -10, y is -10, z is 100 / 9 - 10 / 9 =
        // 10 and w is 10, so after the division the point is at -1, -1, 1.
        const auto clip = Apply(c.view, p);
        EXPECT_NEAR(clip[0] / clip[3], c.x, 1e-6f);
        EXPECT_NEAR(clip[1] / clip[3], c.y, 1e-6f);
        EXPECT_NEAR(clip[2] / clip[3], c.depth, 1e-6f);
        EXPECT_NEAR(clip[3], -c.view[2], 1e-6f); // w is the distance in front of the camera
    }
}

TEST(GfxMath, OffCenterProjectionsMapTheirBoxToClipSpace) {
    GfxMatrix p;
    // The arguments are left, right, bottom, top, near and far. The x scale is 2 / (3 + 1) = 0.5,
    // the shift for the off-centre box is (-1 + 3) / 4 = 0.5 and the depth term is 5 / (1 - 5) =
    // -1.25.
    plat::GfxMatrixPerspectiveOffCenterRH(&p, -1, 3, -1, 1, 1, 5);
    ExpectMatrixNear(p, Make({0.5f, 0, 0, 0, 0, 1, 0, 0, 0.5f, 0, -1.25f, -1, 0, 0, -1.25f, 0}), 1e-6f);
    struct Case {
        std::array<float, 4> view;
        float x, y, depth;
    };
    // The box is given on the near plane and grows with distance: at far 5 its top right corner is
    // 5 * (3, 1), the point {15, 5, -5}.
    const Case perspective[] = {
        {{3, 1, -1, 1}, 1, 1, 0},
        {{-1, -1, -1, 1}, -1, -1, 0},
        {{15, 5, -5, 1}, 1, 1, 1},
        {{1, 0, -1, 1}, 0, 0, 0}, // the centre of the off-centre rectangle
    };
    for (const Case& c : perspective) {
        const auto clip = Apply(c.view, p);
        EXPECT_NEAR(clip[0] / clip[3], c.x, 1e-6f);
        EXPECT_NEAR(clip[1] / clip[3], c.y, 1e-6f);
        EXPECT_NEAR(clip[2] / clip[3], c.depth, 1e-6f);
    }

    // The depth scale is 1 / (0 - 10) = -0.1, so z = -5 lands at 0.5. The box 0 to 4 by 0 to 2 is
    // moved by -1 on both axes to centre it.
    plat::GfxMatrixOrthoOffCenterRH(&p, 0, 4, 0, 2, 0, 10);
    ExpectMatrixNear(p, Make({0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, -0.1f, 0, -1, -1, 0, 1}), 1e-6f);
    const Case ortho[] = {
        {{0, 0, 0, 1}, -1, -1, 0},
        {{4, 2, -10, 1}, 1, 1, 1},
        {{2, 1, -5, 1}, 0, 0, 0.5f},
    };
    for (const Case& c : ortho) {
        const auto clip = Apply(c.view, p);
        // An orthographic matrix leaves w at 1, so the checks below compare x, y and depth without
        // dividing.
        EXPECT_FLOAT_EQ(clip[3], 1.0f);
        EXPECT_NEAR(clip[0], c.x, 1e-6f);
        EXPECT_NEAR(clip[1], c.y, 1e-6f);
        EXPECT_NEAR(clip[2], c.depth, 1e-6f);
    }
}

TEST(GfxMath, DegenerateProjectionsGiveTheZeroMatrix) {
    const GfxMatrix zero = Make({});
    GfxMatrix p;
    // The output is set to identity before each call, so a builder that returned early without
    // writing would fail. The three calls below pass a zero angle, a zero aspect and equal near
    // and far planes.
    p = Identity();
    plat::GfxMatrixPerspectiveFovRH(&p, 0.0f, 1.0f, 1.0f, 10.0f);
    ExpectMatrixNear(p, zero, 0);
    p = Identity();
    plat::GfxMatrixPerspectiveFovRH(&p, 1.0f, 0.0f, 1.0f, 10.0f);
    ExpectMatrixNear(p, zero, 0);
    p = Identity();
    plat::GfxMatrixPerspectiveFovRH(&p, 1.0f, 1.0f, 4.0f, 4.0f);
    ExpectMatrixNear(p, zero, 0);
    p = Identity();
    // Left equals right here, and the two orthographic calls after it use bottom equal to top and
    // near equal to far. Each would mean a division by zero.
    plat::GfxMatrixPerspectiveOffCenterRH(&p, 1, 1, -1, 1, 1, 2);
    ExpectMatrixNear(p, zero, 0);
    p = Identity();
    plat::GfxMatrixOrthoOffCenterRH(&p, -1, 1, 2, 2, 1, 2);
    ExpectMatrixNear(p, zero, 0);
    p = Identity();
    plat::GfxMatrixOrthoOffCenterRH(&p, -1, 1, -1, 1, 3, 3);
    ExpectMatrixNear(p, zero, 0);
}

TEST(GfxMath, OrthoBuildersMapTheirBoxToClipSpace) {
    struct Case {
        std::array<float, 4> view;
        float x, y, depth;
    };
    // Takes the cases as a braced list so that each of the three matrices below can bring its own
    // points.
    auto check = [](const GfxMatrix& p, std::initializer_list<Case> cases) {
        for (const Case& c : cases) {
            const auto clip = Apply(c.view, p);
            EXPECT_FLOAT_EQ(clip[3], 1.0f);
            EXPECT_NEAR(clip[0], c.x, 1e-6f);
            EXPECT_NEAR(clip[1], c.y, 1e-6f);
            EXPECT_NEAR(clip[2], c.depth, 1e-6f);
        }
    };
    // Centred, right-handed: the same as the off-centre box -2..2, -1..1.
    GfxMatrix centred;
    // Takes a width and a height, not edges: 4 and 2 stand for the box -2 to 2 by -1 to 1, which
    // is passed to the off-centre builder below.
    ASSERT_EQ(plat::GfxMatrixOrthoRH(&centred, 4, 2, 1, 11), &centred);
    GfxMatrix off_centre;
    plat::GfxMatrixOrthoOffCenterRH(&off_centre, -2, 2, -1, 1, 1, 11);
    // With tolerance 0 the two builders have to agree exactly, not just within rounding.
    ExpectMatrixNear(centred, off_centre, 0);
    check(centred, {{{2, 1, -1, 1}, 1, 1, 0}, {{-2, -1, -11, 1}, -1, -1, 1}, {{0, 0, -6, 1}, 0, 0, 0.5f}});

    // Left-handed looks down +z.
    GfxMatrix lh;
    ASSERT_EQ(plat::GfxMatrixOrthoOffCenterLH(&lh, -1, 3, 0, 2, 1, 11), &lh);
    // Compared with the right-handed form, the depth scale is positive: 1 / (11 - 1) = 0.1 with an
    // offset of -0.1, so z = 6 gives 0.6 - 0.1 = 0.5.
    ExpectMatrixNear(lh, Make({0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.1f, 0, -0.5f, -1, -0.1f, 1}), 1e-6f);
    check(lh, {{{-1, 0, 1, 1}, -1, -1, 0}, {{3, 2, 11, 1}, 1, 1, 1}, {{1, 1, 6, 1}, 0, 0, 0.5f}});

    // A screen box with y growing down and the depth range reversed (0 to -10000): pixel corners
    // reach the clip corners, z 0 depth 0 and z -10000 depth 1.
    GfxMatrix screen;
    // Bottom is 480 and top is 0, which makes the y scale 2 / (0 - 480) negative, so y = 0 lands
    // at 1 and y = 480 at -1. The builder therefore has to accept edges and planes in descending
    // order and refuse only equal ones.
    plat::GfxMatrixOrthoOffCenterLH(&screen, 0, 640, 480, 0, 0, -10000);
    check(screen,
          {{{0, 0, 0, 1}, -1, 1, 0}, {{640, 480, -10000, 1}, 1, -1, 1}, {{320, 240, -5000, 1}, 0, 0, 0.5f}});
}

TEST(GfxMath, LookAtPutsTheEyeAtTheOriginLookingDownMinusZ) {
    struct Case {
        const char* name;
        plat::GfxVector3 eye, at, up;
        std::array<float, 3> world, view; // a world point and where it lands
    };
    const Case cases[] = {
        // Looking down +z from behind the origin: world +x is the camera's left.
        {"eye", {0, 0, -200}, {0, 0, 0}, {0, 1, 0}, {0, 0, -200}, {0, 0, 0}},
        {"target", {0, 0, -200}, {0, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, -200}},
        {"world x", {0, 0, -200}, {0, 0, 0}, {0, 1, 0}, {1, 0, -200}, {-1, 0, 0}},
        {"world y", {0, 0, -200}, {0, 0, 0}, {0, 1, 0}, {0, 1, -200}, {0, 1, 0}},
        // Down -z from +z: the view is a translation only.
        {"translation", {1, 2, 10}, {1, 2, 0}, {0, 1, 0}, {3, 5, 4}, {2, 3, -6}},
        // Looking down -y with +z as up, and an up vector that is not perpendicular (only its
        // direction in the view plane counts).
        {"from above", {0, 10, 0}, {0, 0, 0}, {0, 0, 1}, {1, 0, 1}, {-1, 1, -10}},
        {"slanted up", {0, 10, 0}, {0, 0, 0}, {0, 5, 1}, {1, 0, 1}, {-1, 1, -10}},
        // The light view of the device layer: target at distance sqrt(5000).
        {"diagonal", {50, 50, 0}, {0, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, -70.7106781f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GfxMatrix v;
        ASSERT_EQ(plat::GfxMatrixLookAtRH(&v, &c.eye, &c.at, &c.up), &v);
        // For the translation case the view only subtracts the eye: (3, 5, 4) - (1, 2, 10) = (2,
        // 3, -6). The negative z means that the point lies in front of the camera.
        const auto p = Apply({c.world[0], c.world[1], c.world[2], 1}, v);
        EXPECT_NEAR(p[0], c.view[0], 1e-4f);
        EXPECT_NEAR(p[1], c.view[1], 1e-4f);
        EXPECT_NEAR(p[2], c.view[2], 1e-4f);
        EXPECT_FLOAT_EQ(p[3], 1.0f);
        // The rotation part is orthonormal and right-handed.
        GfxMatrix t, product;
        // Each of the first three elements is the dot product of two rows, so 1 on the diagonal
        // and 0 elsewhere means unit length and right angles. The fourth row is left out because
        // it holds the translation.
        plat::GfxMatrixMultiply(&product, &v, plat::GfxMatrixTranspose(&t, &v));
        for (int r = 0; r < 3; ++r)
            for (int col = 0; col < 3; ++col)
                EXPECT_NEAR(product.m[r * 4 + col], r == col ? 1.0f : 0.0f, 1e-6f);
        // The row check above also passes for a mirrored view. The determinant tells them apart:
        // it is 1 for a rotation and -1 for a mirror image, and the translation does not change
        // it.
        float det = 0;
        GfxMatrix inverse;
        plat::GfxMatrixInverse(&inverse, &det, &v);
        EXPECT_NEAR(det, 1.0f, 1e-5f);
    }
}

TEST(GfxMath, DegenerateViewsAndOrthosGiveTheZeroMatrix) {
    const GfxMatrix zero = Make({});
    const plat::GfxVector3 origin{0, 0, 0}, eye{0, 0, 5}, y{0, 1, 0}, z{0, 0, 3};
    struct Case {
        const char* name;
        plat::GfxVector3 eye, at, up;
    };
    // The first case has no view direction and the second has no up. In the last two up lies on
    // the view line, so their cross product is zero and no sideways axis can be found.
    const Case views[] = {
        {"eye on the target", eye, eye, y},
        {"zero up", eye, origin, origin},
        {"up along the view", eye, origin, z},
        {"up against the view", origin, eye, z},
    };
    for (const Case& c : views) {
        SCOPED_TRACE(c.name);
        GfxMatrix v = Identity();
        plat::GfxMatrixLookAtRH(&v, &c.eye, &c.at, &c.up);
        ExpectMatrixNear(v, zero, 0);
    }
    // Zero width, zero height, then equal planes. The left-handed calls further down repeat this
    // with equal edges, the last with both planes at -3, so it is the difference that counts and
    // not a zero value.
    GfxMatrix p = Identity();
    plat::GfxMatrixOrthoRH(&p, 0, 1, 1, 2);
    ExpectMatrixNear(p, zero, 0);
    p = Identity();
    plat::GfxMatrixOrthoRH(&p, 1, 0, 1, 2);
    ExpectMatrixNear(p, zero, 0);
    p = Identity();
    plat::GfxMatrixOrthoRH(&p, 1, 1, 2, 2);
    ExpectMatrixNear(p, zero, 0);
    p = Identity();
    plat::GfxMatrixOrthoOffCenterLH(&p, 1, 1, 0, 1, 0, 1);
    ExpectMatrixNear(p, zero, 0);
    p = Identity();
    plat::GfxMatrixOrthoOffCenterLH(&p, 0, 1, 1, 1, 0, 1);
    ExpectMatrixNear(p, zero, 0);
    p = Identity();
    plat::GfxMatrixOrthoOffCenterLH(&p, 0, 1, 0, 1, -3, -3);
    ExpectMatrixNear(p, zero, 0);
}

TEST(GfxMath, RotationsTurnAxesByTheRightHandRule) {
    struct Case {
        const char* name;
        GfxMatrix m;
        std::array<float, 4> from, to;
    };
    GfxMatrix rx, ry, rz, axis_z, axis_diagonal, quat_z;
    plat::GfxMatrixRotationX(&rx, kPi / 2);
    plat::GfxMatrixRotationY(&ry, kPi / 2);
    plat::GfxMatrixRotationZ(&rz, kPi / 2);
    // Length 2 on purpose: the builder has to normalise the axis, or the result would be scaled
    // and not match the plain rotation about z.
    const plat::GfxVector3 z_long = {0, 0, 2};
    plat::GfxMatrixRotationAxis(&axis_z, &z_long, kPi / 2);
    const plat::GfxVector3 diagonal = {1, 1, 1};
    // A third of a turn about the diagonal moves x to y, y to z and z to x, so the expected points
    // are whole axes.
    plat::GfxMatrixRotationAxis(&axis_diagonal, &diagonal, 2 * kPi / 3);
    // A quaternion holds half the angle. For a quarter turn that is 45 degrees, where sine and
    // cosine are both the square root of 0.5, so z and w get the same value.
    const float h = std::sqrt(0.5f);
    const plat::GfxQuaternion qz = {0, 0, h, h};
    plat::GfxMatrixRotationQuaternion(&quat_z, &qz);
    const Case cases[] = {
        {"x", rx, {0, 1, 0, 1}, {0, 0, 1, 1}},
        {"x", rx, {0, 0, 1, 1}, {0, -1, 0, 1}},
        {"y", ry, {0, 0, 1, 1}, {1, 0, 0, 1}},
        {"y", ry, {1, 0, 0, 1}, {0, 0, -1, 1}},
        {"z", rz, {1, 0, 0, 1}, {0, 1, 0, 1}},
        {"z", rz, {0, 1, 0, 1}, {-1, 0, 0, 1}},
        {"axis z (not unit)", axis_z, {1, 0, 0, 1}, {0, 1, 0, 1}},
        {"axis (1,1,1) by 120", axis_diagonal, {1, 0, 0, 1}, {0, 1, 0, 1}},
        {"axis (1,1,1) by 120", axis_diagonal, {0, 1, 0, 1}, {0, 0, 1, 1}},
        {"quaternion z", quat_z, {1, 0, 0, 1}, {0, 1, 0, 1}},
        {"quaternion z", quat_z, {0, 0, 1, 1}, {0, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        const auto r = Apply(c.from, c.m);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(r[i], c.to[i], 1e-6f) << c.name << " component " << i;
        }
    }
    // The quaternion and the axis form agree with the plain rotation element by element.
    ExpectMatrixNear(quat_z, rz, 1e-6f);
    ExpectMatrixNear(axis_z, rz, 1e-6f);

    const plat::GfxVector3 none = {0, 0, 0};
    // An axis of zero length gives identity, not the zero matrix that the degenerate projections
    // give. Starting from zeros shows that the identity was really written.
    GfxMatrix m = Make({});
    plat::GfxMatrixRotationAxis(&m, &none, 1.0f);
    ExpectMatrixNear(m, Identity(), 0);
}

TEST(GfxMath, MultiplyAppliesTheLeftOperandFirst) {
    GfxMatrix scale, move, product;
    plat::GfxMatrixScaling(&scale, 2, 3, 4);
    plat::GfxMatrixTranslation(&move, 1, 0, 0);
    ExpectMatrixNear(scale, Make({2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1}), 0);
    ExpectMatrixNear(move, Make({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1}), 0);

    plat::GfxMatrixMultiply(&product, &scale, &move); // scale, then move
    auto r = Apply({1, 1, 1, 1}, product);
    // Scaling gives (2, 3, 4) and the move adds 1 to x, so x is 3. In the other order below, x is
    // moved to 2 first and then doubled to 4. These small whole numbers are exact in float, so
    // EXPECT_EQ is enough.
    EXPECT_EQ(r, (std::array<float, 4>{3, 3, 4, 1}));
    plat::GfxMatrixMultiply(&product, &move, &scale); // move, then scale
    r = Apply({1, 1, 1, 1}, product);
    EXPECT_EQ(r, (std::array<float, 4>{4, 3, 4, 1}));

    // The output may be either operand.
    GfxMatrix a = scale;
    plat::GfxMatrixMultiply(&a, &a, &move);
    ExpectMatrixNear(a, Make({2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 1, 0, 0, 1}), 0);
    GfxMatrix b = move;
    plat::GfxMatrixMultiply(&b, &scale, &b);
    ExpectMatrixNear(b, a, 0);
    // Both operands and the output are the same matrix. Row 0 is 1 * 1 + 2 * 3 = 7 and 1 * 2 + 2 *
    // 4 = 10. If the 7 were stored before the 10 was worked out, the second sum would read it in
    // place of the 1.
    GfxMatrix square = Make({1, 2, 0, 0, 3, 4, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    plat::GfxMatrixMultiply(&square, &square, &square);
    ExpectMatrixNear(square, Make({7, 10, 0, 0, 15, 22, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}), 0);
}

TEST(GfxMath, InverseTimesMatrixIsIdentity) {
    GfxMatrix rotation, scale, move, affine, projection;
    const plat::GfxVector3 axis = {1, 2, 3};
    plat::GfxMatrixRotationAxis(&rotation, &axis, 0.7f);
    plat::GfxMatrixScaling(&scale, 2, 0.5f, 3);
    plat::GfxMatrixTranslation(&move, 4, -5, 6);
    // Scales, rotates and then moves. The second product reuses affine as both operand and output,
    // which the multiply test shows to be allowed.
    plat::GfxMatrixMultiply(&affine, &scale, &rotation);
    plat::GfxMatrixMultiply(&affine, &affine, &move);
    plat::GfxMatrixPerspectiveFovRH(&projection, 1.0f, 1.5f, 0.5f, 100.0f);
    // The last column is not 0, 0, 0, 1, so an inverse that handled only affine matrices would
    // fail here and on the projection.
    const GfxMatrix general = Make({2, 1, 0, 1, 0, 3, 1, 0, 1, 0, 4, 2, 0, 1, 1, 5});
    const GfxMatrix* all[] = {&rotation, &scale, &move, &affine, &projection, &general};
    for (const GfxMatrix* m : all) {
        GfxMatrix inverse, product;
        ASSERT_EQ(plat::GfxMatrixInverse(&inverse, nullptr, m), &inverse);
        // The inverse is tried on both sides, and the tolerance leaves room for float rounding
        // over the two operations.
        ExpectMatrixNear(*plat::GfxMatrixMultiply(&product, &inverse, m), Identity(), 2e-5f);
        ExpectMatrixNear(*plat::GfxMatrixMultiply(&product, m, &inverse), Identity(), 2e-5f);
    }

    // Hand-computed: the inverse of a translation and a scaling, and the determinant.
    GfxMatrix inverse;
    float determinant = 0;
    plat::GfxMatrixInverse(&inverse, &determinant, &move);
    ExpectMatrixNear(inverse, Make({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -4, 5, -6, 1}), 0);
    EXPECT_FLOAT_EQ(determinant, 1.0f);
    GfxMatrix in_place = scale;
    // Input and output are the same matrix. The determinant of the scaling is 2 * 0.5 * 3 = 3.
    plat::GfxMatrixInverse(&in_place, &determinant, &in_place);
    ExpectMatrixNear(in_place, Make({0.5f, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1.0f / 3, 0, 0, 0, 0, 1}), 1e-7f);
    EXPECT_FLOAT_EQ(determinant, 3.0f);
}

TEST(GfxMath, SingularInverseFailsAndLeavesTheOutputAlone) {
    // Row 2 is twice row 0.
    const GfxMatrix singular = Make({1, 2, 3, 0, 0, 1, 0, 0, 2, 4, 6, 0, 0, 0, 0, 1});
    // The nines and the 7 are marks: a failed inverse must leave the matrix as it was but still
    // set the determinant to 0. The return value is then null instead of the output pointer.
    GfxMatrix out = Make({9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9});
    const GfxMatrix before = out;
    float determinant = 7;
    EXPECT_EQ(plat::GfxMatrixInverse(&out, &determinant, &singular), nullptr);
    EXPECT_EQ(determinant, 0.0f);
    ExpectMatrixNear(out, before, 0);
    const GfxMatrix zero = Make({});
    // The determinant pointer may also be null when the inverse fails.
    EXPECT_EQ(plat::GfxMatrixInverse(&out, nullptr, &zero), nullptr);
    ExpectMatrixNear(out, before, 0);
}

TEST(GfxMath, TransposeSwapsRowsAndColumnsAlsoInPlace) {
    // Each element holds its own index, so the expected list reads as the source position of each
    // value: element 1 comes from 4 and element 4 from 1.
    GfxMatrix m = Make({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
    const GfxMatrix expected = Make({0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15});
    GfxMatrix out;
    plat::GfxMatrixTranspose(&out, &m);
    ExpectMatrixNear(out, expected, 0);
    // In place, a plain copy loop would overwrite element 1 with 4 before element 4 was filled
    // from it, and the value 1 would be lost.
    plat::GfxMatrixTranspose(&m, &m);
    ExpectMatrixNear(m, expected, 0);
}

} // namespace
