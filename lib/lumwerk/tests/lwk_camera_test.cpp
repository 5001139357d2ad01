/*
 * Tests the camera on its own and on a recording device. The plain tests set parameters on an
 * LwkCamera and check the matrices, direction vectors and dirty and changed flags it hands back.
 * The fixture tests pass cameras to LwkCameraApply, then read the result from three places: the
 * device's call log, the device's own transform state, and the model library's global projection
 * and screen parameters. That device and library state outlives a single apply, so tests that look
 * for a change first record the old values or clear the log.
 */
#include "common/lwk_camera.h"
#include "common/lwk_device.h"
#include "common/lwk_env.h"

#include "kx/kx_state.h"
#include "kx_device_testing.h"
#include "lwk_test_heap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A recording device of 640 x 480 pixels.
kxtest::DeviceOptions ScreenOptions() {
    // The size matches the 640 x 480 that SetUp passes to LwkCreateDevice; change both together.
    kxtest::DeviceOptions options;
    options.width = 640;
    options.height = 480;
    return options;
}

// (x, y, z, 1) x m.
void Transform(const float* m, const float* p, float* out) {
    // Row vector convention: m[0..3] is the first row and the translation sits in m[12..14].
    // out[3] is the clip w, which callers divide by for a perspective matrix.
    for (int c = 0; c < 4; ++c) {
        out[c] = p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + m[12 + c];
    }
}

// Rejects infinities as well as NaN in all sixteen elements.
bool AllFinite(const float* m) {
    for (int i = 0; i < 16; ++i) {
        if (!std::isfinite(m[i])) {
            return false;
        }
    }
    return true;
}

float Dot3(const float* a, const float* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// A recording device with the model library and the framework's device layer on it.
class CameraDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes the framework skip the test body, so no test runs without a
        // device layer.
        ASSERT_TRUE(kx.device);
        ASSERT_EQ(LwkCreateDevice(kx.device, 640, 480, 0), 1);
        // Creating the layer may itself call the device; clearing the log leaves only what the
        // test body causes.
        kx.ClearLog();
    }
    // Runs before the fixture's members are destroyed, so the layer goes while the device and the
    // heaps still exist.
    void TearDown() override { LwkDestroyDevice(); }

    // Reads the matrix the device holds now, which shows the effect of an apply rather than just
    // that a call was logged.
    std::vector<float> DeviceTransform(uint32_t state) {
        std::vector<float> m(16);
        EXPECT_EQ(kx.real->GetTransform(state, m.data()), plat::kGfxOk);
        return m;
    }

    // Declared before kx, so the heaps are built first and destroyed last.
    lwktest::ScopedHeaps heaps;
    kxtest::KxDevice kx{ScreenOptions()};
};

} // namespace

TEST(LwkCameraTest, FreshCameraLooksDownNegativeZFrom200) {
    // Declared ahead of the camera so that the heaps outlive it.
    lwktest::ScopedHeaps heaps;
    LwkCamera camera;
    EXPECT_EQ(camera.GetTag(), LWK_TAG('L', 'W', 'C', 'M'));
    const float* view = camera.GetViewMatrix();
    // The eye is at (0, 0, 200) with unrotated axes, so the view only translates by -200 in z,
    // stored in the last row.
    const float expected[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -200, 1};
    for (int i = 0; i < 16; ++i) {
        EXPECT_FLOAT_EQ(view[i], expected[i]) << "element " << i;
    }
    float direction[4];
    // The eye is 200 units from the target, yet z must be exactly -1: with 1 as second argument
    // the direction comes back at unit length.
    camera.GetDirection(direction, 1);
    EXPECT_FLOAT_EQ(direction[2], -1.0f);
    EXPECT_EQ(direction[3], 0.0f);
    // The view was fetched above but the projection was not, so the second check shows that a
    // fresh camera does not report its projection as dirty.
    EXPECT_EQ(camera.IsViewDirty(), 0);
    EXPECT_EQ(camera.IsProjectionDirty(), 0);
    // Without an environment the screen rectangle is empty.
    int32_t right = -1, bottom = -1;
    // Null outputs are skipped. The others start at -1, so reading 0 proves they were written.
    camera.GetViewport(nullptr, nullptr, &right, &bottom);
    EXPECT_EQ(right, 0);
    EXPECT_EQ(bottom, 0);
}

// Roll is counted in 65536 steps per turn: 16384 is a quarter and 4000 about 22 degrees. Looking
// down -z, a quarter roll carries up from (0, 1, 0) to (1, 0, 0).
TEST(LwkCameraTest, RolledUpVector) {
    lwktest::ScopedHeaps heaps;
    struct Case {
        const char* name;
        float position[3], target[3], up[3];
        int32_t roll;
        float expected[3]; // NaN: only checked to be a unit vector perpendicular to the view
    };
    const float n = NAN;
    const Case cases[] = {
        // Roll 0 hands back the stored vector as it is, perpendicular or not.
        {"no roll", {0, 0, 200}, {0, 0, 0}, {0.3f, 2.0f, 0.5f}, 0, {0.3f, 2.0f, 0.5f}},
        {"quarter roll, fresh camera", {0, 0, 200}, {0, 0, 0}, {0, 1, 0}, 16384, {1, 0, 0}},
        {"half roll", {0, 0, 200}, {0, 0, 0}, {0, 1, 0}, 32768, {0, -1, 0}},
        {"looking down, rolled", {0, 100, 100}, {0, 0, 0}, {0, 1, 0}, 4000, {n, n, n}},
        {"looking up and sideways, rolled", {10, -50, 30}, {-40, 20, -60}, {0, 1, 0}, -9000, {n, n, n}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LwkCamera camera;
        camera.SetPosition(c.position);
        camera.SetTarget(c.target);
        camera.SetUp(c.up);
        camera.SetRoll(c.roll);
        float up[3];
        camera.GetRolledUp(up);
        // Only the first component is tested, so a row without a fixed answer must have NaN there.
        if (!std::isnan(c.expected[0])) {
            for (int i = 0; i < 3; ++i) {
                EXPECT_NEAR(up[i], c.expected[i], 1e-3f) << "component " << i;
            }
        } else {
            float d[4];
            camera.GetDirection(d, 1);
            EXPECT_NEAR(Dot3(up, up), 1.0f, 1e-4f);
            EXPECT_NEAR(Dot3(up, d), 0.0f, 1e-3f);
        }
        // The view must stay finite for every row, including the one whose up vector is neither
        // unit length nor perpendicular.
        const float* view = camera.GetViewMatrix();
        EXPECT_TRUE(AllFinite(view));
    }
}

TEST(LwkCameraTest, PerspectiveMapsNearToMinusOneAndFarToZero) {
    lwktest::ScopedHeaps heaps;
    LwkCamera camera;
    const float* m = camera.GetProjectionMatrix();
    struct Case {
        float depth, expected;
    } cases[] = {{-1.0f, -1.0f}, {-10000.0f, 0.0f}};
    // The camera looks down -z, so points in front have negative depth. The default near and far
    // planes, 1 and 10000, are the two depths tried.
    for (const Case& c : cases) {
        const float p[3] = {0.0f, 0.0f, c.depth};
        float q[4];
        Transform(m, p, q);
        EXPECT_NEAR(q[2] / q[3], c.expected, 1e-5f) << "view depth " << c.depth;
    }
    // 60 degrees vertically: a point on the top edge of the view maps to y = 1.
    const float top[3] = {0.0f, std::tan(30.0f * 3.14159265f / 180.0f) * 10.0f, -10.0f};
    float q[4];
    // At depth 10 the top edge is at y = 10 * tan(30) = 5.774. The matrix scales it by 1 / tan(30)
    // = 1.732 to 10, and dividing by w = 10 gives 1.
    Transform(m, top, q);
    EXPECT_NEAR(q[1] / q[3], 1.0f, 1e-3f);
}

// A parameter set that would divide by zero must not reach the matrix: the rebuild is given up and
// the last good matrix stays.
TEST(LwkCameraTest, DegenerateProjectionsKeepThePreviousMatrix) {
    lwktest::ScopedHeaps heaps;
    struct Case {
        const char* name;
        int32_t kind;
        // The lambdas capture nothing, so they convert to this plain function pointer.
        void (*spoil)(LwkCamera*);
    };
    // SetOrthoRect takes top, left, right, bottom, so (0, 7, 7, 100) has no width and (9, 0, 100,
    // 9) no height.
    const Case cases[] = {
        {"field of view 0", LWK_CAMERA_PERSPECTIVE, [](LwkCamera* c) { c->SetFov(0); }},
        {"field of view 1 (halves to 0)", LWK_CAMERA_PERSPECTIVE, [](LwkCamera* c) { c->SetFov(1); }},
        {"aspect 0", LWK_CAMERA_PERSPECTIVE, [](LwkCamera* c) { c->SetAspect(0.0f); }},
        {"far = near", LWK_CAMERA_PERSPECTIVE, [](LwkCamera* c) { c->SetNearFar(5.0f, 5.0f); }},
        {"ortho right = left", LWK_CAMERA_ORTHOGRAPHIC, [](LwkCamera* c) { c->SetOrthoRect(0, 7, 7, 100); }},
        {"ortho top = bottom", LWK_CAMERA_ORTHOGRAPHIC, [](LwkCamera* c) { c->SetOrthoRect(9, 0, 100, 9); }},
        {"ortho far = near", LWK_CAMERA_ORTHOGRAPHIC, [](LwkCamera* c) { c->SetNearFar(2.0f, 2.0f); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LwkCamera camera;
        camera.SetProjectionKind(c.kind);
        camera.SetOrthoRect(0, 0, 320, 240);
        float before[16];
        // Fetching the matrix before the spoiling call makes sure a valid one has been built to
        // fall back on.
        camera.CopyProjectionMatrix(before);
        ASSERT_TRUE(AllFinite(before));
        // An all-zero matrix would also pass the comparison at the end, so it is ruled out here.
        ASSERT_NE(before[0], 0.0f);
        // Takes the changed flag raised by the setup, so the 1 expected below is due to the
        // spoiling setter.
        camera.TakeChanged();
        c.spoil(&camera);
        EXPECT_EQ(camera.IsProjectionDirty(), 1);
        EXPECT_EQ(camera.TakeChanged(), 1);
        const float* after = camera.GetProjectionMatrix();
        // The dirty flag clears even though nothing was rebuilt, so a bad parameter set is not
        // retried on each fetch.
        EXPECT_EQ(camera.IsProjectionDirty(), 0);
        EXPECT_EQ(std::memcmp(before, after, sizeof before), 0);
    }
}

TEST(LwkCameraTest, OrthographicProjectionMapsTheRectangle) {
    lwktest::ScopedHeaps heaps;
    LwkCamera camera;
    camera.SetProjectionKind(LWK_CAMERA_ORTHOGRAPHIC);
    camera.SetOrthoRect(0, 0, 640, 480); // top, left, right, bottom: y grows downward
    const float* m = camera.GetProjectionMatrix();
    // Corners of the rectangle reach the corners of the clip square; depth runs from -1 at near
    // to 0 at far, as the perspective does.
    struct Case {
        // Input point, then expected clip position. For x = 640 that is 2 * 640 / 640 - 1 = 1, and
        // for y = 480 it is 1 - 2 * 480 / 480 = -1.
        float x, y, z, ex, ey, ez;
    } cases[] = {{0, 0, -1, -1, 1, -1}, {640, 480, -1, 1, -1, -1}, {320, 240, -10000, 0, 0, 0}};
    for (const Case& c : cases) {
        const float p[3] = {c.x, c.y, c.z};
        float q[4];
        Transform(m, p, q);
        EXPECT_NEAR(q[0], c.ex, 1e-5f);
        EXPECT_NEAR(q[1], c.ey, 1e-5f);
        EXPECT_NEAR(q[2], c.ez, 1e-5f);
        // An orthographic matrix leaves w at 1, which is why the checks above need no divide.
        EXPECT_FLOAT_EQ(q[3], 1.0f);
    }
}

TEST(LwkCameraTest, CopyFromTakesParametersFlagsAndChangedFlag) {
    lwktest::ScopedHeaps heaps;
    LwkCamera source;
    source.SetPosition(1, 2, 3);
    source.SetFov(5000);
    source.SetViewport(1.9f, 2.5f, 100.7f, 50.2f);
    source.EnableViewport();
    LwkCamera copy;
    // Brings the copy's view up to date first, so the dirty flag seen later must come from
    // CopyFrom.
    copy.GetViewMatrix();
    copy.CopyFrom(&source);
    EXPECT_EQ(std::memcmp(&copy.GetParams(), &source.GetParams(), sizeof(LwkCameraParams)), 0);
    EXPECT_TRUE(copy.IsViewportEnabled());
    EXPECT_EQ(copy.IsChanged(), 1);
    EXPECT_EQ(copy.IsViewDirty(), 1);
    EXPECT_EQ(copy.IsProjectionDirty(), 1);
    int32_t l, t, r, b;
    // The integer edges are truncated, not rounded: 1.9 gives 1 and 100.7 gives 100.
    copy.GetViewport(&l, &t, &r, &b);
    EXPECT_EQ(l, 1);
    EXPECT_EQ(t, 2);
    EXPECT_EQ(r, 100);
    EXPECT_EQ(b, 50);
    // A null source is ignored and the copied values stay.
    copy.CopyFrom(nullptr);
    EXPECT_EQ(copy.GetFov(), 5000);
}

TEST(LwkCameraTest, AffineHelpers) {
    const float in[4] = {3.0f, 0.0f, 4.0f, 7.0f};
    float out[4];
    // Only x, y and z count towards the length, sqrt(9 + 16) = 5, and the fourth element passes
    // through unchanged.
    LwkNormalize4(out, in);
    EXPECT_FLOAT_EQ(out[0], 0.6f);
    EXPECT_FLOAT_EQ(out[2], 0.8f);
    EXPECT_EQ(out[3], 7.0f);
    const float zero[4] = {0, 0, 0, 2};
    // A zero vector stays zero instead of turning into NaN.
    LwkNormalize4(out, zero);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[3], 2.0f);
    const float a[3] = {1, 2, 3}, b[3] = {4, 5, 6};
    float p[3];
    // The product is taken component by component, with no sum: 1 * 4, 2 * 5, 3 * 6.
    LwkMultiply3(p, a, b);
    EXPECT_EQ(p[0], 4.0f);
    EXPECT_EQ(p[1], 10.0f);
    EXPECT_EQ(p[2], 18.0f);
}

TEST_F(CameraDeviceTest, ApplySendsViewportOnlyWithItsFlag) {
    LwkCamera camera;
    // Storing a rectangle does not enable it; the apply below must send nothing.
    camera.SetViewport(10, 20, 110, 70);
    LwkCameraApply(&camera);
    EXPECT_TRUE(kx.Calls("SetViewport").empty());

    camera.EnableViewport();
    kx.ClearLog();
    LwkCameraApply(&camera);
    ASSERT_EQ(kx.Calls("SetViewport").size(), 1u);
    plat::GfxViewport viewport{};
    ASSERT_EQ(kx.real->GetViewport(&viewport), plat::kGfxOk);
    EXPECT_EQ(viewport.x, 10u);
    EXPECT_EQ(viewport.y, 20u);
    // The camera stores edges while the device takes a size: 110 - 10 = 100 wide and 70 - 20 = 50
    // high.
    EXPECT_EQ(viewport.width, 100u);
    EXPECT_EQ(viewport.height, 50u);
}

TEST_F(CameraDeviceTest, ApplySendsViewAndBothProjections) {
    LwkCamera camera;
    camera.SetPosition(30, 40, 500);
    camera.SetTarget(5, -5, 0);
    camera.SetRoll(3000);
    camera.SetFov(8000);
    camera.SetAspect(1.5f);
    camera.SetNearFar(2.0f, 3000.0f);
    LwkCameraApply(&camera);

    // The device's view is the camera's view (the layer builds the same look-at).
    const std::vector<float> view = DeviceTransform(plat::kGfxTsView);
    const float* expected = camera.GetViewMatrix();
    for (int i = 0; i < 16; ++i) {
        // A tolerance is used because the layer and the camera each compute their own look-at.
        EXPECT_NEAR(view[i], expected[i], 1e-4f) << "view element " << i;
    }
    LwkDirectXDevice* device = LwkGetDevice();
    EXPECT_FLOAT_EQ(device->GetFov(), 8000.0f);
    EXPECT_FLOAT_EQ(device->GetAspect(), 1.5f);
    EXPECT_FLOAT_EQ(device->GetZNear(), 2.0f);
    EXPECT_FLOAT_EQ(device->GetZFar(), 3000.0f);
    const std::vector<float> projection = DeviceTransform(plat::kGfxTsProjection);
    EXPECT_TRUE(AllFinite(projection.data()));
    // Element 11 at -1 makes the clip w equal to -z, which is positive for points in front of the
    // camera.
    EXPECT_EQ(projection[11], -1.0f);

    float kx_expected[16];
    kxMakePerspectiveMatrix(kx_expected, 8000, 1.5f, 2.0f, 3000.0f);
    // Compared byte for byte: the library must have been given exactly these arguments, with no
    // conversion on the way.
    EXPECT_EQ(std::memcmp(kxGetProjectionMatrix(), kx_expected, sizeof kx_expected), 0);
    EXPECT_EQ(kxGetProjectionKind(), 0);
    EXPECT_EQ(kxGetScreenParams()->near_z, 2.0f);
    EXPECT_EQ(kxGetScreenParams()->far_z, 3000.0f);
}

TEST_F(CameraDeviceTest, OrthographicApplyLeavesTheModelLibraryAlone) {
    LwkCamera perspective;
    // Puts the library into a known perspective state, with a near plane that differs from the 7
    // used below, so a leaked value would show.
    LwkCameraApply(&perspective);
    float kx_before[16];
    std::memcpy(kx_before, kxGetProjectionMatrix(), sizeof kx_before);
    const float near_before = kxGetScreenParams()->near_z;

    LwkCamera camera;
    camera.SetProjectionKind(LWK_CAMERA_ORTHOGRAPHIC);
    camera.SetOrthoRect(0, 0, 200, 100);
    camera.SetNearFar(7.0f, 70.0f);
    kx.ClearLog();
    LwkCameraApply(&camera);
    EXPECT_FALSE(kx.Calls("SetTransform(3)").empty());
    const std::vector<float> projection = DeviceTransform(plat::kGfxTsProjection);
    EXPECT_TRUE(AllFinite(projection.data()));
    // The x scale is 2 / (right - left) = 2 / 200.
    EXPECT_NEAR(projection[0], 2.0f / 200.0f, 1e-6f);
    EXPECT_EQ(std::memcmp(kxGetProjectionMatrix(), kx_before, sizeof kx_before), 0);
    EXPECT_EQ(kxGetScreenParams()->near_z, near_before);
}

TEST_F(CameraDeviceTest, DegenerateApplyKeepsProjectionsFinite) {
    struct Case {
        const char* name;
        int32_t kind;
        void (*spoil)(LwkCamera*);
    };
    const Case cases[] = {
        {"field of view 0", LWK_CAMERA_PERSPECTIVE, [](LwkCamera* c) { c->SetFov(0); }},
        {"aspect 0", LWK_CAMERA_PERSPECTIVE, [](LwkCamera* c) { c->SetAspect(0.0f); }},
        {"far = near", LWK_CAMERA_PERSPECTIVE, [](LwkCamera* c) { c->SetNearFar(5.0f, 5.0f); }},
        {"ortho width 0", LWK_CAMERA_ORTHOGRAPHIC, [](LwkCamera* c) { c->SetOrthoRect(0, 7, 7, 100); }},
        {"ortho height 0", LWK_CAMERA_ORTHOGRAPHIC, [](LwkCamera* c) { c->SetOrthoRect(9, 0, 100, 9); }},
        {"ortho far = near", LWK_CAMERA_ORTHOGRAPHIC, [](LwkCamera* c) { c->SetNearFar(2.0f, 2.0f); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LwkCamera good;
        good.SetProjectionKind(c.kind);
        good.SetOrthoRect(0, 0, 320, 240);
        // Device and library state carries over from row to row, so each row first applies a valid
        // camera of its own kind.
        LwkCameraApply(&good);
        const std::vector<float> device_before = DeviceTransform(plat::kGfxTsProjection);
        float kx_before[16];
        std::memcpy(kx_before, kxGetProjectionMatrix(), sizeof kx_before);

        c.spoil(&good);
        LwkCameraApply(&good);
        // Vector equality compares floats, so a NaN would fail here. The memcmp below would accept
        // identical NaN bytes, hence the separate finite check on the library's matrix.
        EXPECT_EQ(DeviceTransform(plat::kGfxTsProjection), device_before);
        EXPECT_EQ(std::memcmp(kxGetProjectionMatrix(), kx_before, sizeof kx_before), 0);
        EXPECT_TRUE(AllFinite(kxGetProjectionMatrix()));
    }
}

TEST_F(CameraDeviceTest, ApplyWithoutDeviceLayerStillSetsTheModelLibrary) {
    // The recording device stays alive; only the layer on top of it goes. The viewport then has no
    // route to the device even though its flag is set.
    LwkDestroyDevice();
    LwkCamera camera;
    camera.SetFov(9000);
    camera.EnableViewport();
    kx.ClearLog();
    LwkCameraApply(&camera);
    // A null camera must be ignored, leaving the library as the call before set it.
    LwkCameraApply(nullptr);
    EXPECT_TRUE(kx.Calls("SetViewport").empty());
    float expected[16];
    // The near and far planes were never set on this camera, so the defaults 1 and 10000 are
    // expected.
    kxMakePerspectiveMatrix(expected, 9000, camera.GetAspect(), 1.0f, 10000.0f);
    EXPECT_EQ(std::memcmp(kxGetProjectionMatrix(), expected, sizeof expected), 0);
    // Puts a layer back for TearDown to destroy.
    ASSERT_EQ(LwkCreateDevice(kx.device, 640, 480, 0), 1);
}
