#include "platform/gfx_math.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace {

using plat::GfxMatrix;

constexpr float kPi = 3.14159265358979f;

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
        r[c] = p[0] * m.m[c] + p[1] * m.m[4 + c] + p[2] * m.m[8 + c] + p[3] * m.m[12 + c];
    }
    return r;
}

void ExpectMatrixNear(const GfxMatrix& actual, const GfxMatrix& expected, float tolerance) {
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(actual.m[i], expected.m[i], tolerance) << "element " << i;
    }
}

GfxMatrix Identity() {
    GfxMatrix m;
    return *plat::GfxMatrixIdentity(&m);
}

TEST(GfxMath, PerspectiveFovMapsNearAndFarToDepthZeroAndOne) {
    GfxMatrix p;
    ASSERT_EQ(plat::GfxMatrixPerspectiveFovRH(&p, kPi / 2, 2.0f, 1.0f, 10.0f), &p);
    // 90 degrees: cot(45) = 1; x scaled by 1 / aspect; depth terms zf / (zn - zf), zn zf / (zn - zf).
    ExpectMatrixNear(p, Make({0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, -10.0f / 9, -1, 0, 0, -10.0f / 9, 0}), 1e-6f);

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
        const auto clip = Apply(c.view, p);
        EXPECT_NEAR(clip[0] / clip[3], c.x, 1e-6f);
        EXPECT_NEAR(clip[1] / clip[3], c.y, 1e-6f);
        EXPECT_NEAR(clip[2] / clip[3], c.depth, 1e-6f);
        EXPECT_NEAR(clip[3], -c.view[2], 1e-6f); // w is the distance in front of the camera
    }
}

TEST(GfxMath, OffCenterProjectionsMapTheirBoxToClipSpace) {
    GfxMatrix p;
    plat::GfxMatrixPerspectiveOffCenterRH(&p, -1, 3, -1, 1, 1, 5);
    ExpectMatrixNear(p, Make({0.5f, 0, 0, 0, 0, 1, 0, 0, 0.5f, 0, -1.25f, -1, 0, 0, -1.25f, 0}), 1e-6f);
    struct Case {
        std::array<float, 4> view;
        float x, y, depth;
    };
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

    plat::GfxMatrixOrthoOffCenterRH(&p, 0, 4, 0, 2, 0, 10);
    ExpectMatrixNear(p, Make({0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, -0.1f, 0, -1, -1, 0, 1}), 1e-6f);
    const Case ortho[] = {
        {{0, 0, 0, 1}, -1, -1, 0},
        {{4, 2, -10, 1}, 1, 1, 1},
        {{2, 1, -5, 1}, 0, 0, 0.5f},
    };
    for (const Case& c : ortho) {
        const auto clip = Apply(c.view, p);
        EXPECT_FLOAT_EQ(clip[3], 1.0f);
        EXPECT_NEAR(clip[0], c.x, 1e-6f);
        EXPECT_NEAR(clip[1], c.y, 1e-6f);
        EXPECT_NEAR(clip[2], c.depth, 1e-6f);
    }
}

TEST(GfxMath, DegenerateProjectionsGiveTheZeroMatrix) {
    const GfxMatrix zero = Make({});
    GfxMatrix p;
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
    plat::GfxMatrixPerspectiveOffCenterRH(&p, 1, 1, -1, 1, 1, 2);
    ExpectMatrixNear(p, zero, 0);
    p = Identity();
    plat::GfxMatrixOrthoOffCenterRH(&p, -1, 1, 2, 2, 1, 2);
    ExpectMatrixNear(p, zero, 0);
    p = Identity();
    plat::GfxMatrixOrthoOffCenterRH(&p, -1, 1, -1, 1, 3, 3);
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
    const plat::GfxVector3 z_long = {0, 0, 2};
    plat::GfxMatrixRotationAxis(&axis_z, &z_long, kPi / 2);
    const plat::GfxVector3 diagonal = {1, 1, 1};
    plat::GfxMatrixRotationAxis(&axis_diagonal, &diagonal, 2 * kPi / 3);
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
    plat::GfxMatrixMultiply(&affine, &scale, &rotation);
    plat::GfxMatrixMultiply(&affine, &affine, &move);
    plat::GfxMatrixPerspectiveFovRH(&projection, 1.0f, 1.5f, 0.5f, 100.0f);
    const GfxMatrix general = Make({2, 1, 0, 1, 0, 3, 1, 0, 1, 0, 4, 2, 0, 1, 1, 5});
    const GfxMatrix* all[] = {&rotation, &scale, &move, &affine, &projection, &general};
    for (const GfxMatrix* m : all) {
        GfxMatrix inverse, product;
        ASSERT_EQ(plat::GfxMatrixInverse(&inverse, nullptr, m), &inverse);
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
    plat::GfxMatrixInverse(&in_place, &determinant, &in_place);
    ExpectMatrixNear(in_place, Make({0.5f, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1.0f / 3, 0, 0, 0, 0, 1}), 1e-7f);
    EXPECT_FLOAT_EQ(determinant, 3.0f);
}

TEST(GfxMath, SingularInverseFailsAndLeavesTheOutputAlone) {
    // Row 2 is twice row 0.
    const GfxMatrix singular = Make({1, 2, 3, 0, 0, 1, 0, 0, 2, 4, 6, 0, 0, 0, 0, 1});
    GfxMatrix out = Make({9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9});
    const GfxMatrix before = out;
    float determinant = 7;
    EXPECT_EQ(plat::GfxMatrixInverse(&out, &determinant, &singular), nullptr);
    EXPECT_EQ(determinant, 0.0f);
    ExpectMatrixNear(out, before, 0);
    const GfxMatrix zero = Make({});
    EXPECT_EQ(plat::GfxMatrixInverse(&out, nullptr, &zero), nullptr);
    ExpectMatrixNear(out, before, 0);
}

TEST(GfxMath, TransposeSwapsRowsAndColumnsAlsoInPlace) {
    GfxMatrix m = Make({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
    const GfxMatrix expected = Make({0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15});
    GfxMatrix out;
    plat::GfxMatrixTranspose(&out, &m);
    ExpectMatrixNear(out, expected, 0);
    plat::GfxMatrixTranspose(&m, &m);
    ExpectMatrixNear(m, expected, 0);
}

} // namespace
