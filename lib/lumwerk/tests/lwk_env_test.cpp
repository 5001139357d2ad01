/*
 * Checks the environment object that holds the drawing state (matrix and camera stacks, screen
 * size, lights, fog, error reports and remote input) together with the colour and matrix helpers
 * around it. One fixture creates an environment on its own heaps and makes it current. A second
 * adds a recording device, so that a camera set on the environment can be followed to the device's
 * view transform and call log. The device layer is created after the environment and destroyed
 * before it. Projections are checked through values left in the outputs beforehand, which must
 * survive when nothing can be projected.
 */
#include "common/lwk_env.h"

#include "common/lwk_camera.h"
#include "common/lwk_device.h"
#include "common/lwk_file_server.h"
#include "common/lwk_math.h"
#include "common/lwk_pontivo.h"
#include "kernel/lwk_affine.h"
#include "kernel/lwk_message.h"
#include "kernel/lwk_scratch_polynomials.h"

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
    kxtest::DeviceOptions options;
    // The same size is passed to LwkCreateDevice below. It differs from the environment's default
    // of 1024 x 768, so a test that compares viewports sets the screen size first.
    options.width = 640;
    options.height = 480;
    return options;
}

// An environment made current for the test's lifetime.
class EnvTest : public ::testing::Test {
protected:
    void SetUp() override {
        env = new LwkEnv(-1, 4);
        ASSERT_NE(env, nullptr);
        ASSERT_FALSE(env->IsFailed());
        LwkSetEnv(env);
    }
    void TearDown() override {
        // The test does not clear the current environment itself: deleting it has to reset the
        // global pointer, or the next test would find a dangling one.
        delete env;
        EXPECT_EQ(LwkGetEnv(), nullptr);
    }

    // Built before SetUp and destroyed after TearDown, so the environment is freed while its heaps
    // still exist.
    lwktest::ScopedHeaps heaps;
    LwkEnv* env = nullptr;
};

// The same with a recording device and the framework's device layer on it.
class EnvDeviceTest : public EnvTest {
protected:
    void SetUp() override {
        EnvTest::SetUp();
        ASSERT_TRUE(kx.device);
        ASSERT_EQ(LwkCreateDevice(kx.device, 640, 480, 0), 1);
        // Creating the layer may already call the device; the log is emptied so that the tests see
        // their own calls alone.
        kx.ClearLog();
    }
    void TearDown() override {
        // The layer goes before the environment it was created under.
        LwkDestroyDevice();
        EnvTest::TearDown();
    }
    // Reads the matrix back from the device, so a view that changed in the environment but was
    // never sent is noticed.
    std::vector<float> DeviceView() {
        std::vector<float> m(16);
        EXPECT_EQ(kx.real->GetTransform(plat::kGfxTsView, m.data()), plat::kGfxOk);
        return m;
    }
    // Returns a copy, because the tests compare it after the camera behind the pointer has been
    // replaced or popped.
    std::vector<float> CameraView(LwkCamera* camera) {
        const float* m = camera->GetViewMatrix();
        return std::vector<float>(m, m + 16);
    }

    kxtest::KxDevice kx{ScreenOptions()};
};

void ExpectNear(const std::vector<float>& a, const std::vector<float>& b, float tolerance) {
    // A failed assertion leaves this function, which keeps the loop from reading past the shorter
    // vector.
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_NEAR(a[i], b[i], tolerance) << "element " << i;
    }
}

std::string Hex(const LwString& s) {
    std::string out;
    char buffer[4];
    for (int i = 0; i < s.GetLength(); ++i) {
        // Without the cast a byte above 7F would be a negative char where char is signed, and
        // would print as eight digits instead of two.
        std::snprintf(buffer, sizeof buffer, "%02X", uint8_t(s.GetAt(i)));
        out += buffer;
    }
    return out;
}

// The error handler is a free function, so it leaves what it received in these globals. The test
// sets the counter back to 0 before each round.
int g_reports = 0;
int32_t g_reportType = 0;
std::string g_reportBytes;
void RecordReport(int32_t type, const LwString& message) {
    ++g_reports;
    g_reportType = type;
    g_reportBytes = Hex(message);
}

// The same for a plain string, up to its terminating zero: " 42 " gives 20343220.
std::string HexOf(const char* bytes) {
    std::string out;
    char buffer[4];
    for (const char* p = bytes; *p; ++p) {
        std::snprintf(buffer, sizeof buffer, "%02X", uint8_t(*p));
        out += buffer;
    }
    return out;
}

} // namespace

// ---- construction ---------------------------------------------------------------------------

TEST_F(EnvTest, DefaultsAndServers) {
    EXPECT_EQ(env->GetTag(), LWK_TAG('L', 'W', 'S', 'B'));
    EXPECT_EQ(env->GetDrawColor(), 0xFFFFFFFFu);
    EXPECT_EQ(env->GetScreenWidth(), 1024u);
    EXPECT_EQ(env->GetScreenHeight(), 768u);
    EXPECT_EQ(env->GetFogStart(), 300.0f);
    EXPECT_EQ(env->GetFogEnd(), 1000.0f);
    EXPECT_EQ(env->GetFogFourth(), 1.0f);
    EXPECT_NE(env->GetFileServer(), nullptr);
    EXPECT_NE(env->GetFontServer(), nullptr);
    EXPECT_NE(env->GetSearchServer(), nullptr);
    ASSERT_NE(env->GetCamera(), nullptr);
    // The base camera covers this environment's screen.
    int32_t right = 0, bottom = 0;
    // Outputs that are not wanted may be null.
    env->GetCamera()->GetViewport(nullptr, nullptr, &right, &bottom);
    EXPECT_EQ(right, 1024);
    EXPECT_EQ(bottom, 768);
    EXPECT_EQ(env->GetCameraFov(), LWK_CAMERA_DEFAULT_FOV);
    EXPECT_EQ(env->GetCameraAspect(), LWK_CAMERA_DEFAULT_ASPECT);
    EXPECT_EQ(std::memcmp(env->GetWorldMatrix(), LWK_IDENTITY_MATRIX, 64), 0);
}

TEST(LwkEnvScratchTest, ScratchPolynomialsLiveWhileAnEnvironmentDoes) {
    lwktest::ScopedHeaps heaps;
    // The scratch polynomials are globals shared by all environments. They have degree 3 while one
    // exists and -1, meaning empty, once the last is gone.
    LwkEnv* first = new LwkEnv(-1, 4);
    EXPECT_EQ(LwkValueScratchPolynomial.GetDegree(), 3);
    EXPECT_EQ(LwkTimeScratchPolynomial.GetDegree(), 3);
    LwkEnv* second = new LwkEnv(8, 0);
    // Deleting one environment while another lives must leave the polynomials alone; freeing them
    // here would break the first one's key evaluation.
    delete second;
    // The first environment still evaluates weighted keys.
    EXPECT_EQ(LwkValueScratchPolynomial.GetDegree(), 3);
    delete first;
    EXPECT_EQ(LwkValueScratchPolynomial.GetDegree(), -1);
    EXPECT_EQ(LwkTimeScratchPolynomial.GetDegree(), -1);
    EXPECT_EQ(heaps.BytesInUse(), 0u);
}

TEST(LwkEnvFailureTest, AMissingStackFailsTheEnvironment) {
    // A heap too small for the stacks and servers.
    lwktest::ScopedHeaps heaps(16u << 10);
    LwkEnv* env = new LwkEnv(300, 4);
    // Failure shows in IsFailed and not in a null pointer, so the object has to be tested after
    // construction.
    ASSERT_NE(env, nullptr);
    EXPECT_TRUE(env->IsFailed());
    const float centre[3] = {0, 0, 0};
    float x = -5.0f, y = -5.0f;
    // A failed environment still has to answer its calls: the sphere counts as not visible, the
    // output keeps its 7 and the push returns null.
    EXPECT_FALSE(env->IsSphereVisible(centre, 1.0f, &x, &y));
    float out[3] = {7, 7, 7};
    const float screen[2] = {0, 0};
    env->ScreenToWorld(out, screen);
    EXPECT_EQ(out[0], 7.0f);
    EXPECT_EQ(env->PushMatrix(), nullptr);
    // The destructor must cope with whatever part of the set-up succeeded and give all of it back.
    delete env;
    EXPECT_EQ(heaps.BytesInUse(), 0u);
}

// ---- matrices -------------------------------------------------------------------------------

TEST_F(EnvTest, MatrixStackRefusesItsSixtyFourthPush) {
    float base[16];
    LwkMatrixIdentity(base);
    // Makes the matrix differ from the identity, so a push that loads a fresh matrix instead of
    // copying the top is noticed.
    base[12] = 5.0f;
    env->SetWorldMatrix(base);
    // At the bottom of the stack a pop returns null and keeps the matrix.
    EXPECT_EQ(env->PopMatrix(), nullptr);
    EXPECT_EQ(std::memcmp(env->GetWorldMatrix(), base, 64), 0);

    // The base and 63 pushes make 64 matrices, which fills the stack.
    for (int i = 1; i <= 63; ++i) {
        float* top = env->PushMatrix();
        ASSERT_NE(top, nullptr) << "push " << i;
        EXPECT_EQ(std::memcmp(top, base, 64), 0);
    }
    float* top = env->GetWorldMatrix();
    // Marks the top matrix, so that the refused push can be seen to neither move the top nor
    // overwrite it.
    top[13] = 9.0f;
    EXPECT_EQ(env->PushMatrix(), nullptr);
    EXPECT_EQ(env->GetWorldMatrix(), top);
    EXPECT_EQ(top[13], 9.0f);

    for (int i = 1; i <= 63; ++i) {
        ASSERT_NE(env->PopMatrix(), nullptr) << "pop " << i;
    }
    EXPECT_EQ(env->PopMatrix(), nullptr);
    // The mark in element 13 was made on the top copy, so the base must come back without it.
    EXPECT_EQ(std::memcmp(env->GetWorldMatrix(), base, 64), 0);
}

TEST_F(EnvTest, CameraStackAcceptsSevenPushes) {
    // With the base camera this makes eight; the next push returns null and leaves the top where
    // it is.
    for (int i = 1; i <= 7; ++i) {
        ASSERT_NE(env->PushCamera(), nullptr) << "push " << i;
    }
    LwkCamera* top = env->GetCamera();
    EXPECT_EQ(env->PushCamera(), nullptr);
    EXPECT_EQ(env->GetCamera(), top);
}

// ---- cameras --------------------------------------------------------------------------------

TEST_F(EnvDeviceTest, PushChangePopRestoresAndAppliesTheCamera) {
    LwkCamera first;
    first.SetPosition(0, 50, 300);
    env->SetCamera(&first);
    // Kept as a copy to compare with after the pop. The camera, the environment and the device
    // must all hold this same view.
    const std::vector<float> first_view = CameraView(env->GetCamera());
    ExpectNear(DeviceView(), first_view, 1e-4f);
    EXPECT_EQ(std::memcmp(env->GetViewMatrix(), first_view.data(), 64), 0);

    LwkCamera* pushed = env->PushCamera();
    ASSERT_NE(pushed, nullptr);
    LwkCamera second;
    second.SetPosition(100, 0, -40);
    second.SetTarget(0, 0, -400);
    env->SetCamera(&second);
    ExpectNear(DeviceView(), CameraView(env->GetCamera()), 1e-4f);
    // Shows that the second view really differs. If both were alike, the comparison after the pop
    // would prove nothing.
    EXPECT_GT(std::fabs(DeviceView()[12] - first_view[12]), 1.0f);

    kx.ClearLog();
    env->PopCamera();
    float position[4];
    env->GetCamera()->GetPosition(position);
    EXPECT_EQ(position[1], 50.0f);
    EXPECT_EQ(position[2], 300.0f);
    ExpectNear(DeviceView(), first_view, 1e-4f);
    EXPECT_EQ(std::memcmp(env->GetViewMatrix(), first_view.data(), 64), 0);
    // No viewport was enabled on either camera, so the pop has none to put back.
    EXPECT_TRUE(kx.Calls("SetViewport").empty());

    // Popping at depth 0 does nothing.
    kx.ClearLog();
    env->PopCamera();
    EXPECT_TRUE(kx.Calls("SetTransform").empty());
}

TEST_F(EnvDeviceTest, PopAfterAViewportCameraResetsTheViewportOnce) {
    // The screen takes the device's size before the camera is reset, so the full viewport expected
    // after the pop is 640 x 480 and not the default 1024 x 768.
    env->SetScreenSize(640, 480);
    env->GetCamera()->Reset();
    ASSERT_NE(env->PushCamera(), nullptr);
    LwkCamera windowed;
    windowed.SetViewport(10, 10, 110, 60);
    windowed.EnableViewport();
    env->SetCamera(&windowed);
    kx.ClearLog();
    env->PopCamera();
    // The popped camera had its own window, so the full viewport must be sent again, and not more
    // than once.
    EXPECT_EQ(kx.Calls("SetViewport").size(), 1u);
    plat::GfxViewport viewport{};
    ASSERT_EQ(kx.real->GetViewport(&viewport), plat::kGfxOk);
    EXPECT_EQ(viewport.x, 0u);
    EXPECT_EQ(viewport.width, 640u);
    EXPECT_EQ(viewport.height, 480u);
    EXPECT_FALSE(env->GetCamera()->IsViewportEnabled());
}

TEST_F(EnvDeviceTest, SetCameraNoApplyLeavesTheDeviceAlone) {
    LwkCamera camera;
    camera.SetPosition(1, 2, 3);
    env->SetCameraNoApply(&camera);
    EXPECT_TRUE(kx.Calls("SetTransform").empty());
    // The environment's own view follows the camera even though nothing was sent.
    EXPECT_EQ(std::memcmp(env->GetViewMatrix(), env->GetCamera()->GetViewMatrix(), 64), 0);
}

TEST_F(EnvDeviceTest, AmbientColourReachesTheDevice) {
    env->SetAmbientColor(1.0f, 0.5f, 0.0f, 1.0f);
    EXPECT_EQ(env->GetAmbientColor()[1], 0.5f);
    // Alpha takes the top byte, then red, green and blue; 0.5 x 255 = 127.5 is cut to 7F.
    EXPECT_EQ(kx.RenderState(plat::kRsAmbient), 0xFFFF7F00u);
}

// ---- projection helpers ---------------------------------------------------------------------

TEST_F(EnvTest, IsSphereVisible) {
    struct Case {
        const char* name;
        float centre[3];
        float radius;
        int32_t fov;
        bool visible;
        // Separate from visible, as the two can differ: a sphere off the screen is projected but
        // not visible, and one that reaches the eye plane is visible but cannot be projected.
        bool projected; // the outputs were written
        float x, y;
    };
    const float w = 1024.0f, h = 768.0f;
    // A fresh camera stands at z = 200 and looks towards the origin. The sphere at z = 210 with
    // radius 10 reaches back to 210 - 10 = 200, just the eye plane, and counts as visible. The one
    // at z = 400 ends at 390, wholly behind the camera.
    const Case cases[] = {
        {"centred sphere", {0, 0, 0}, 10.0f, LWK_CAMERA_DEFAULT_FOV, true, true, w / 2, h / 2},
        {"centred point", {0, 0, -500}, 0.0f, LWK_CAMERA_DEFAULT_FOV, true, true, w / 2, h / 2},
        {"off to the right", {2000, 0, 0}, 10.0f, LWK_CAMERA_DEFAULT_FOV, false, true, 0, 0},
        {"far above", {0, 5000, 0}, 1.0f, LWK_CAMERA_DEFAULT_FOV, false, true, 0, 0},
        {"behind the camera", {0, 0, 400}, 10.0f, LWK_CAMERA_DEFAULT_FOV, false, false, 0, 0},
        {"field of view 0", {0, 0, 0}, 10.0f, 0, true, false, 0, 0},
        {"sphere reaching the eye plane", {0, 0, 210}, 10.0f, LWK_CAMERA_DEFAULT_FOV, true, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LwkCamera camera;
        camera.SetFov(c.fov);
        // This fixture has no device, so the camera is set without applying it.
        env->SetCameraNoApply(&camera);
        // Neither value is a position on the screen, so an output that was not written can be
        // recognised.
        float x = -123.0f, y = -456.0f;
        EXPECT_EQ(env->IsSphereVisible(c.centre, c.radius, &x, &y), c.visible);
        // For a sphere outside the screen the outputs are written but not compared, so the zeros
        // in those rows mean nothing.
        if (c.projected && c.visible) {
            EXPECT_NEAR(x, c.x, 1e-3f);
            EXPECT_NEAR(y, c.y, 1e-3f);
        }
        if (!c.projected) {
            EXPECT_EQ(x, -123.0f);
            EXPECT_EQ(y, -456.0f);
        }
        EXPECT_FALSE(std::isnan(x) || std::isnan(y));
    }
}

TEST_F(EnvTest, IsSphereVisibleFollowsTheScreenSize) {
    env->SetScreenSize(320, 200);
    const float right_of_centre[3] = {20.0f, 0.0f, 0.0f};
    float x = 0, y = 0;
    ASSERT_TRUE(env->IsSphereVisible(right_of_centre, 0.0f, &x, &y));
    // 200 units away with a 60-degree view: 1 unit is (H / 2) / (200 tan 30) pixels.
    const float scale = 100.0f / (200.0f * std::tan(30.0f * 3.14159265f / 180.0f));
    EXPECT_NEAR(x, 160.0f + 20.0f * scale, 0.05f);
    EXPECT_NEAR(y, 100.0f, 1e-3f);
}

TEST_F(EnvTest, ScreenToWorldOfTheCentreLiesOnTheViewAxis) {
    struct Case {
        const char* name;
        float position[3], target[3];
        int32_t roll;
    };
    const Case cases[] = {
        {"fresh camera", {0, 0, 200}, {0, 0, 0}, 0},
        {"tilted camera", {100, 80, 40}, {-20, 0, -300}, 0},
        {"rolled camera", {-50, 10, 90}, {30, 40, -100}, 7000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LwkCamera camera;
        camera.SetPosition(c.position);
        camera.SetTarget(c.target);
        camera.SetRoll(c.roll);
        env->SetCameraNoApply(&camera);
        // Half of the default screen of 1024 x 768.
        const float centre[2] = {512.0f, 384.0f};
        // An output that stays NaN fails the comparisons below, since a comparison with NaN is
        // false.
        float world[3] = {NAN, NAN, NAN};
        env->ScreenToWorld(world, centre);
        float d[4];
        env->GetCamera()->GetDirection(d, 1);
        const float v[3] = {world[0] - c.position[0], world[1] - c.position[1], world[2] - c.position[2]};
        // With a direction of length 1 this is the distance of the point ahead of the camera; it
        // must be positive, or the point would lie behind.
        const float along = v[0] * d[0] + v[1] * d[1] + v[2] * d[2];
        EXPECT_GT(along, 0.0f);
        // Taking away the part along the axis leaves the distance from the axis, which is 0 for
        // the middle of the screen.
        const float off[3] = {v[0] - along * d[0], v[1] - along * d[1], v[2] - along * d[2]};
        EXPECT_NEAR(std::sqrt(off[0] * off[0] + off[1] * off[1] + off[2] * off[2]), 0.0f, 1e-2f);
        // The roll survives the conversion.
        EXPECT_EQ(env->GetCamera()->GetRoll(), c.roll);
    }
}

TEST_F(EnvTest, ScreenToWorldLeavesItsOutputWithoutAProjection) {
    struct Case {
        const char* name;
        int32_t fov;
        float zNear, zFar;
    } cases[] = {{"field of view 0", 0, 1.0f, 10000.0f},
                 {"far = near", LWK_CAMERA_DEFAULT_FOV, 50.0f, 50.0f}};
    // A field of view of 0 and a depth range of 50 - 50 = 0 both leave no projection to invert, so
    // the values 1, 2 and 3 must survive.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LwkCamera camera;
        camera.SetFov(c.fov);
        camera.SetNearFar(c.zNear, c.zFar);
        env->SetCameraNoApply(&camera);
        float out[3] = {1, 2, 3};
        const float screen[2] = {100, 100};
        env->ScreenToWorld(out, screen);
        EXPECT_EQ(out[0], 1.0f);
        EXPECT_EQ(out[1], 2.0f);
        EXPECT_EQ(out[2], 3.0f);
    }
}

// ---- error report ---------------------------------------------------------------------------

TEST_F(EnvTest, ReportErrorHandsOverTheShiftJisMessage) {
    // Shift_JIS bytes of the three messages, with the placeholder replaced.
    const std::string head = "91B68DDD82B582C882A2";
    struct Case {
        int32_t type;
        const char* p1;
        std::string expected;
    };
    const Case cases[] = {
        {3, "42",
         head + HexOf(" 42 ") + "94D482CC83478362835A8393835882AA8CC482D18F6F82B382EA82DC82B582BD8142"},
        {1, "1234",
         head + HexOf(" 1234 ") + "94D482CC8358837083938352815B838B82AA8CC482D18F6F82B382EA82DC82B582BD8142"},
        {2, "7",
         head + HexOf(" 7 ") + "94D482CC8382815B83818393835E838082AA8CC482D18F6F82B382EA82DC82B582BD8142"},
        // Without the first text the placeholder stays.
        {3, nullptr,
         head + HexOf(" {Param1} ") + "94D482CC83478362835A8393835882AA8CC482D18F6F82B382EA82DC82B582BD8142"},
    };
    env->SetErrorHandler(RecordReport);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        g_reports = 0;
        // The second text appears in no expected message: these types have a single placeholder.
        env->ReportError(c.type, c.p1, "unused", nullptr, nullptr);
        EXPECT_EQ(g_reports, 1);
        EXPECT_EQ(g_reportType, c.type);
        EXPECT_EQ(g_reportBytes, c.expected);
    }
    g_reports = 0;
    // Types outside 1 to 3 have no message, so the handler is not called.
    env->ReportError(4, "42");
    env->ReportError(0, "42");
    EXPECT_EQ(g_reports, 0);
    env->SetErrorHandler(nullptr);
    // A valid type without a handler is dropped silently.
    env->ReportError(3, "42");
    EXPECT_EQ(g_reports, 0);
}

// ---- lights, fog, colours -------------------------------------------------------------------

TEST_F(EnvTest, LightTable) {
    // The second constructor argument, 4 in the fixture, is the size of the table; indices outside
    // 0 to 3 give null.
    ASSERT_EQ(env->GetLightCount(), 4);
    EXPECT_EQ(env->GetLight(4), nullptr);
    EXPECT_EQ(env->GetLight(-1), nullptr);
    for (int32_t i = 0; i < 4; ++i) {
        const LwkLightRecord* light = env->GetLight(i);
        ASSERT_NE(light, nullptr);
        EXPECT_EQ(light->index, i);
        EXPECT_EQ(light->inUse, 0u);
        EXPECT_EQ(light->intensity, 1.0f);
        EXPECT_EQ(light->rangeStart, 1000.0f);
        EXPECT_EQ(light->rangeEnd, 10000.0f);
        EXPECT_EQ(light->diffuse[3], 1.0f);
        EXPECT_EQ(light->specular[0], 1.0f);
    }
    // Light 0 keeps the directional kind. With light 1 in use as a point light, light 2 unused and
    // light 3 of the view kind, each count below comes to 1: unused lights are left out and a view
    // light belongs to neither.
    env->GetLight(0)->inUse = 1;
    env->GetLight(1)->inUse = 1;
    env->GetLight(1)->kind = LWK_LIGHT_POINT;
    env->GetLight(2)->kind = LWK_LIGHT_POINT; // not in use
    env->GetLight(3)->inUse = 1;
    env->GetLight(3)->kind = LWK_LIGHT_VIEW;
    EXPECT_EQ(env->FindFreeLight(), env->GetLight(2));
    EXPECT_EQ(env->CountDirectionalLights(), 1);
    EXPECT_EQ(env->CountPointLights(), 1);
    env->GetLight(2)->inUse = 1;
    // A full table gives null, so callers have to test the result.
    EXPECT_EQ(env->FindFreeLight(), nullptr);
    env->GetLight(2)->target[0] = 42.0f;
    env->ResetLights();
    EXPECT_EQ(env->FindFreeLight(), env->GetLight(0));
    EXPECT_EQ(env->GetLight(3)->kind, LWK_LIGHT_DIRECTIONAL);
    // The reset frees the lights and puts their kind back, but it does not clear the target.
    EXPECT_EQ(env->GetLight(2)->target[0], 42.0f);
}

TEST_F(EnvTest, FogIsStored) {
    env->SetFog(10.0f, 20.0f, 0.5f, 2.0f);
    env->SetFogColor(1.0f, 0.0f, 1.0f, 0.5f);
    env->SetFogEnable(1);
    env->SetFogMode(3);
    EXPECT_EQ(env->GetFogStart(), 10.0f);
    EXPECT_EQ(env->GetFogEnd(), 20.0f);
    EXPECT_EQ(env->GetFogDensity(), 0.5f);
    EXPECT_EQ(env->GetFogFourth(), 2.0f);
    // The colour is kept packed, with alpha on top: 0.5 x 255 is cut to 7F.
    EXPECT_EQ(env->GetFogColor(), 0x7FFF00FFu);
    EXPECT_EQ(env->GetFogEnable(), 1);
    EXPECT_EQ(env->GetFogMode(), 3);
}

TEST(LwkColorToArgbTest, ChannelsTimes255Truncated) {
    struct Case {
        float r, g, b, a;
        uint32_t expected;
    } cases[] = {
        {1, 0, 0, 1, 0xFFFF0000u}, {0.5f, 0.5f, 0.5f, 1, 0xFF7F7F7Fu},
        {0, 0, 0, 0, 0x00000000u}, {0, 1, 0, 0.25f, 0x3F00FF00u},
        {0, 0, 1, 0, 0x000000FFu}, {0.999f, 0.004f, 0.25f, 1, 0xFFFE013Fu},
    };
    // The last row tells cutting from rounding: 0.999 x 255 = 254.7 gives FE, 0.004 x 255 = 1.02
    // gives 01 and 0.25 x 255 = 63.75 gives 3F, where rounding would give FF and 40.
    for (const Case& c : cases) {
        EXPECT_EQ(LwkColorToArgb(c.r, c.g, c.b, c.a), c.expected)
            << c.r << " " << c.g << " " << c.b << " " << c.a;
        const float rgba[4] = {c.r, c.g, c.b, c.a};
        EXPECT_EQ(LwkColorToArgb(rgba), c.expected);
    }
}

TEST(LwkMatrixSetTest, RowOrder) {
    float m[16];
    // The function returns its output array, so a call can be used as an argument.
    EXPECT_EQ(LwkMatrixSet(m, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15), m);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(m[i], float(i));
    }
}

// ---- tool-link feed -------------------------------------------------------------------------

TEST_F(EnvTest, RemoteInputFromTheToolLink) {
    LwkPontivo* link = new LwkPontivo(4, 16);
    ASSERT_FALSE(link->IsFailed());
    env->SetLink(link);
    env->SetScreenSize(100, 50);
    // The test writes to the receive buffer itself, in place of a connected tool.
    LwkMessageBuffer* in = link->GetReceiveBuffer();
    auto post = [&](int32_t id, int32_t a, int32_t b) {
        // A failed assertion leaves just this lambda; the test goes on to the next message.
        ASSERT_TRUE(in->PushMessage(LWK_PONTIVO_KIND_REMOTE_INPUT, id, 0, LwVariant(a), LwVariant(b),
                                    LwVariant(), LwVariant(), LwVariant()));
    };
    post(2300, 1, 0);
    post(2301, 30, 20);
    post(2301, 500, -400); // clamped to the screen
    post(2302, 1, 0);
    post(2303, 0, 0);
    post(2304, 1, 0);
    post(2305, 65, 1);
    // A message of another kind stays in the buffer.
    ASSERT_TRUE(in->PushMessage(LWK_PONTIVO_KIND_REPLY, 1501, 0, LwVariant(), LwVariant(), LwVariant(),
                                LwVariant(), LwVariant()));

    EXPECT_FALSE(env->IsRemoteInput());
    // One call takes every waiting remote-input message, in the order they were posted.
    env->LinkReceive(0);
    EXPECT_EQ(env->GetToggle(), 1);
    EXPECT_TRUE(env->IsRemoteInput());
    int32_t x = -1, y = -1, z = -1;
    env->GetRemoteMouse(&x, &y, &z);
    // The later of the two moves counts: 500 is held to 100 - 1 = 99 and -400 to 0. Both are still
    // included in the message count.
    EXPECT_EQ(x, 99);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(z, 0);
    EXPECT_EQ(env->GetRemoteInput().mouseMessages, 2);
    EXPECT_EQ(env->GetRemoteInput().buttonLeft, 1);
    EXPECT_EQ(env->GetRemoteInput().buttonMiddle, 0);
    EXPECT_EQ(env->GetRemoteInput().buttonRight, 1);
    int32_t key = 0, state = 0;
    ASSERT_TRUE(env->TakeRemoteKey(&key, &state));
    EXPECT_EQ(key, 65);
    EXPECT_EQ(state, 1);
    // A key is handed out once; with none left the call returns false.
    EXPECT_FALSE(env->TakeRemoteKey(&key, &state));

    int32_t position = 0;
    // The remote-input messages have been removed from the buffer, not just read.
    EXPECT_EQ(in->FindMessage(LWK_PONTIVO_KIND_REMOTE_INPUT, &position), nullptr);
    position = 0;
    EXPECT_NE(in->FindMessage(LWK_PONTIVO_KIND_REPLY, &position), nullptr);

    env->LinkReceive(1);
    EXPECT_EQ(env->GetToggle(), 1);
    env->LinkBeginFrame();
    env->LinkUpdate();
    env->LinkEndFrame();
    // The environment lives until TearDown, so it must let go of the link before the link is
    // deleted.
    env->SetLink(nullptr);
    delete link;
}

TEST_F(EnvTest, LinkOperationsWithoutALink) {
    env->LinkReceive(0);
    env->LinkBeginFrame();
    env->LinkUpdate();
    env->LinkEndFrame();
    EXPECT_EQ(env->GetToggle(), 1);
    EXPECT_FALSE(env->IsRemoteInput());
    // With no key waiting the null outputs must not be written to.
    EXPECT_FALSE(env->TakeRemoteKey(nullptr, nullptr));
}

// ---- affine inverse -------------------------------------------------------------------------

namespace {

// Full 4x4 inverse by Gauss-Jordan elimination in double precision.
bool ReferenceInverse(const float* in, double* out) {
    double a[4][8];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            a[r][c] = in[r * 4 + c];
            a[r][c + 4] = r == c ? 1.0 : 0.0;
        }
    }
    for (int c = 0; c < 4; ++c) {
        // The largest entry in the column becomes the pivot, which avoids dividing by a zero on
        // the diagonal and keeps rounding errors small.
        int pivot = c;
        for (int r = c + 1; r < 4; ++r) {
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) {
                pivot = r;
            }
        }
        // No usable pivot means the matrix is singular; out is left as it was.
        if (std::fabs(a[pivot][c]) < 1e-12) {
            return false;
        }
        for (int k = 0; k < 8; ++k) {
            std::swap(a[c][k], a[pivot][k]);
        }
        // Copied first, because the loop changes a[c][c] itself to 1 on the way; f below is copied
        // for the same reason.
        const double d = a[c][c];
        for (int k = 0; k < 8; ++k) {
            a[c][k] /= d;
        }
        // Rows above the pivot are cleared as well, so no back substitution is needed afterwards.
        for (int r = 0; r < 4; ++r) {
            if (r != c) {
                const double f = a[r][c];
                for (int k = 0; k < 8; ++k) {
                    a[r][k] -= f * a[c][k];
                }
            }
        }
    }
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            out[r * 4 + c] = a[r][c + 4];
        }
    }
    return true;
}

} // namespace

TEST(LwkInvertAffineMatrixTest, MatchesAnIndependentInverse) {
    struct Case {
        const char* name;
        float m[16];
    };
    // The mirror has determinant -1 and the shear has rows that are not at right angles, so
    // neither a transposed rotation nor a positive determinant can be assumed.
    const Case cases[] = {
        {"identity", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        {"translation", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, -7, 9, 1}},
        {"rotation and translation",
         {0.36f, 0.48f, -0.8f, 0, -0.8f, 0.6f, 0, 0, 0.48f, 0.64f, 0.6f, 0, 10, 20, 30, 1}},
        {"scale and shear", {2, 0.5f, 0, 0, 0, 3, 0.25f, 0, 1, 0, 0.5f, 0, -4, 2, 8, 1}},
        {"mirror", {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 3, 3, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double expected[16];
        ASSERT_TRUE(ReferenceInverse(c.m, expected));
        float m[16];
        // The inverse is made in place, so each case works on a copy.
        std::memcpy(m, c.m, sizeof m);
        LwkInvertAffineMatrix(m);
        for (int i = 0; i < 16; ++i) {
            EXPECT_NEAR(m[i], expected[i], 1e-5) << "element " << i;
        }
    }
}

TEST(LwkInvertAffineMatrixTest, LastColumnIsIgnoredAndSingularGivesZeros) {
    // A view matrix with a stray last column still inverts as an affine matrix.
    float view[16] = {1, 0, 0, 7, 0, 1, 0, 7, 0, 0, 1, 7, 0, 0, -200, 3};
    LwkInvertAffineMatrix(view);
    // The stray 7, 7, 7 and 3 are replaced by 0, 0, 0 and 1, and the shift of -200 turns into 200.
    const float expected[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 200, 1};
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(view[i], expected[i]) << "element " << i;
    }

    struct Case {
        const char* name;
        float m[16];
    };
    const Case singular[] = {
        {"flattened z", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 4, 5, 6, 1}},
        {"two equal rows", {1, 2, 3, 0, 1, 2, 3, 0, 0, 0, 1, 0, 4, 5, 6, 1}},
        {"all zero", {}},
    };
    for (const Case& c : singular) {
        SCOPED_TRACE(c.name);
        float m[16];
        std::memcpy(m, c.m, sizeof m);
        LwkInvertAffineMatrix(m);
        for (int i = 0; i < 16; ++i) {
            // Element 15 is 0 too, where a successful inverse has 1, so a caller can tell the two
            // apart by it.
            EXPECT_EQ(m[i], 0.0f) << "element " << i;
        }
    }
}
