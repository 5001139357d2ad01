// What the mode controller makes of the render environments when it is built: the 56 ids bound to
// their cameras and views, the UI lights, the framework's light 0 and the shader constants; and
// the lights attached again after a game changed them.
#include "app/display_mode.h"
#include "app/mode_ctrl.h"
#include "cabinet/cabinet_settings.h"
#include "common/lwk_device.h"
#include "common/lwk_env.h"
#include "oxmere_testing/capture.h"
#include "render/env_mgr.h"
#include "render/game_framework.h"
#include "rovane/rv_task.h"
#include "runner/camera_table.h"
#include "zerith/ze_camera.h"
#include "zerith/ze_container.h"
#include "zerith/ze_env.h"
#include "zerith/ze_light.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Creates the mode controller over a fresh framework, object manager, environment manager and
// camera table, then compares what the environments hold with tables of expected values. The
// fixture builds those parts before the controller and takes them down after it, in the reverse
// order. The first test walks the camera bindings id by id and hands the lights to the Expect
// helpers; the second strips the lights by hand and expects ModeCtrl_ReapplyLights to bring the
// same objects back. Lights are compared by pointer, with environment 6 as the reference, so
// sharing a light matters as much as its values.
class ModesEnvTest : public ::testing::Test {
protected:
    void SetUp() override {
        DisplayModeResetForTest();
        SetMonitorSetting(0);
        ASSERT_EQ(LwkGameFrameworkCreate(), 1);
        ASSERT_EQ(ZeObjectManagerCreate(nullptr), 1);
        EnvMgr_Create();
        CameraTableCreate();
        ASSERT_TRUE(EnvMgr_Exists());
        ASSERT_NE(g_pCameraTable, nullptr);
    }
    void TearDown() override {
        // The screen has to be fetched before ModeCtrl_Destroy, because without a controller
        // ModeCtrl_GetModeTask answers null. Kill marks the task and Sweep deletes it, while the
        // camera table and the environments still exist.
        if (RvTask* screen = ModeCtrl_GetModeTask()) {
            screen->Kill();
        }
        ModeCtrl_Destroy();
        system.Sweep();
        CameraTableDestroy();
        EnvMgr_Destroy();
        ZeObjectManagerDestroy();
        LwkGameFrameworkDestroy();
        DisplayModeResetForTest();
    }

    oxtest::DebugCapture capture;
    RvTaskSystem system;
};

// The camera of every environment id, as ranges: ids first..last bound to camera base + (id -
// first), or to `base` itself when `same` is set.
struct Binding {
    int first, last, base;
    bool same;
};
// The ranges run from id 0 to 53 without a gap. Id 14 lies in {12, 15, 11, false} and gets camera
// 11 + (14 - 12) = 13, while ids 50 to 53 all get camera 49, as 6 and 7 do.
const Binding kBindings[] = {
    {0, 5, 0, false},   {6, 7, 49, true},   {8, 8, 7, true},    {9, 9, 8, true},    {10, 10, 9, true},
    {11, 11, 10, true}, {12, 15, 11, false}, {16, 16, 15, true}, {17, 24, 16, false}, {25, 25, 24, true},
    {26, 26, 25, true}, {27, 37, 26, false}, {38, 38, 8, true},  {39, 48, 38, false}, {49, 49, 48, true},
    {50, 53, 49, true},
};

// The unit length is checked apart from the components and more tightly than they are. The ASSERT
// on a null light leaves just this helper: the calling test goes on with its next check.
void ExpectDirection(ZeLight* light, float x, float y, float z) {
    ASSERT_NE(light, nullptr);
    ZeVector3 d{};
    light->GetDirection(&d);
    EXPECT_NEAR(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), 1.0f, 1e-5f);
    EXPECT_NEAR(d.x, x, 1e-4f);
    EXPECT_NEAR(d.y, y, 1e-4f);
    EXPECT_NEAR(d.z, z, 1e-4f);
}

// A grey is expected: red, green and blue all equal the level, and alpha is not compared.
void ExpectColour(ZeLight* light, float level) {
    ASSERT_NE(light, nullptr);
    ZeColor c{};
    light->GetColor(&c);
    EXPECT_FLOAT_EQ(c.r, level);
    EXPECT_FLOAT_EQ(c.g, level);
    EXPECT_FLOAT_EQ(c.b, level);
}

// Ids 6 and 50 to 52 also share the UI light pair, which 7 and 9 do not. Id 53 has the same camera
// as 50 to 52 but stays unlit.
bool IsFrameworkLit(int id) {
    return id == 6 || id == 7 || id == 9 || id == 50 || id == 51 || id == 52;
}

void ExpectFrameworkLight(int id, bool lit) {
    LwkEnv* lwk = EnvMgr_GetLwkEnv(id);
    ASSERT_NE(lwk, nullptr);
    LwkLightRecord* light = lwk->GetLight(0);
    ASSERT_NE(light, nullptr);
    // An unlit record is judged by inUse alone; its other fields may hold anything.
    if (!lit) {
        EXPECT_EQ(light->inUse, 0u);
        return;
    }
    EXPECT_EQ(light->inUse, 1u);
    EXPECT_EQ(light->kind, LWK_LIGHT_DIRECTIONAL);
    EXPECT_FLOAT_EQ(light->intensity, 1.0f);
    // The direction is compared as stored, (0, -1, -1) with length sqrt(2), so the unit-length
    // check of ExpectDirection would not fit here.
    EXPECT_FLOAT_EQ(light->direction[0], 0.0f);
    EXPECT_FLOAT_EQ(light->direction[1], -1.0f);
    EXPECT_FLOAT_EQ(light->direction[2], -1.0f);
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(light->diffuse[i], 1.0f);
        EXPECT_FLOAT_EQ(light->specular[i], 0.2f);
    }
    const float* ambient = lwk->GetAmbientColor();
    EXPECT_FLOAT_EQ(ambient[0], 0.2f);
    EXPECT_FLOAT_EQ(ambient[3], 0.0f);
}

TEST_F(ModesEnvTest, EveryEnvironmentAfterConstruction) {
    ASSERT_NE(ModeCtrl_Create(&system), nullptr);
    // 55040 / 65536 of a turn is about 302.3 degrees, so c is about 0.535 and s about -0.845. The
    // UI light is then expected along (0, 0.535, 0.845), the sign of s being turned.
    const float c = std::cos(55040.0f / 65536.0f * 6.2831853f);
    const float s = std::sin(55040.0f / 65536.0f * 6.2831853f);
    const float third = 1.0f / std::sqrt(3.0f);

    ZeLight* ui_ambient = EnvMgr_GetEnv(6)->GetLightSet()->ambient;
    ZeLight* ui_directional = EnvMgr_GetEnv(6)->GetLightSet()->lights[0];
    for (const Binding& b : kBindings) {
        for (int id = b.first; id <= b.last; ++id) {
            SCOPED_TRACE(id);
            const int camera = b.same ? b.base : b.base + (id - b.first);
            ZeEnv* env = EnvMgr_GetEnv(id);
            ASSERT_NE(env, nullptr);
            EXPECT_EQ(env->GetCamera(), CameraTableGetCamera(camera));
            EXPECT_EQ(env->GetScreen(), CameraTableGetView(camera));
            // The comparison with the table would also hold if both sides were null; this line
            // rules that out.
            EXPECT_NE(env->GetCamera(), nullptr);

            ZeLightSet* set = env->GetLightSet();
            ASSERT_NE(set, nullptr);
            // Environment 49 has a pair of its own: a weaker directional light, 0.3 against the
            // UI's 1.0, pointing equally along the three axes at about 0.577 each.
            if (id == 49) {
                ExpectColour(set->ambient, 0.7f);
                ExpectColour(set->lights[0], 0.3f);
                ExpectDirection(set->lights[0], third, third, third);
                EXPECT_NE(set->ambient, ui_ambient);
            } else if (id == 6 || (id >= 50 && id <= 52)) {
                EXPECT_EQ(set->ambient, ui_ambient);
                EXPECT_EQ(set->lights[0], ui_directional);
                ExpectColour(set->ambient, 0.7f);
                ExpectColour(set->lights[0], 1.0f);
                ExpectDirection(set->lights[0], 0.0f, c, -s);
            } else {
                EXPECT_NE(set->ambient, ui_ambient);
                EXPECT_NE(set->lights[0], ui_directional);
            }
            ExpectFrameworkLight(id, IsFrameworkLit(id));

            const int32_t count = env->GetShaderConstCount();
            const ZeVector* consts = env->GetShaderConsts();
            // An index is read after a check that the count goes past it, so an environment with
            // fewer constants is not read beyond its end: consts[10] needs a count of at least 11.
            if (count > 0) {
                EXPECT_EQ(consts[0].x, 1.0f);
                EXPECT_EQ(consts[0].w, 1.0f);
            }
            if (count > 1) {
                EXPECT_EQ(consts[1].z, 1.0f);
                EXPECT_EQ(consts[1].w, 4.0f);
            }
            if (count > 10) {
                EXPECT_FLOAT_EQ(consts[10].x, 0.56f);
                EXPECT_FLOAT_EQ(consts[10].y, 0.86f);
            }
        }
    }

    for (int camera : {CAM_ID_GamePostMark, CAM_ID_UI}) {
        SCOPED_TRACE(camera);
        ZeCamera* cam = CameraTableGetCamera(camera);
        ASSERT_NE(cam, nullptr);
        EXPECT_EQ(cam->GetPosition()->z, 200.0f);
        EXPECT_EQ(cam->GetTarget()->z, 0.0f);
        EXPECT_EQ(cam->GetUpVector()->y, 1.0f);
        EXPECT_EQ(cam->GetFovy(), 8191);
    }
    EXPECT_FLOAT_EQ(CameraTableGetCamera(CAM_ID_UI)->GetNear(), 0.1f);
    // The current environment is what it was.
    EXPECT_EQ(EnvMgr_GetCurrentEnvId(), 9);
}

TEST_F(ModesEnvTest, ReapplyLightsAttachesTheLightsAgain) {
    ASSERT_NE(ModeCtrl_Create(&system), nullptr);
    // Both pointers are kept before the sets are emptied, since afterwards the environments could
    // not supply them for the comparison.
    ZeLight* ambient = EnvMgr_GetEnv(6)->GetLightSet()->ambient;
    ZeLight* directional = EnvMgr_GetEnv(6)->GetLightSet()->lights[0];
    ASSERT_NE(ambient, nullptr);
    ASSERT_NE(directional, nullptr);
    // A game took the lights off and changed the framework's light 0.
    for (int id : {6, 50, 51, 52}) {
        ZeLightSet* set = EnvMgr_GetEnv(id)->DetachLightSet();
        set->SetAmbientLight(nullptr);
        set->SetLight(0, nullptr);
    }
    for (int id : {6, 7, 9, 50, 51, 52}) {
        LwkEnv* lwk = EnvMgr_GetLwkEnv(id);
        lwk->ResetLights();
        // White differs from the expected ambient of 0.2 with alpha 0, so an ambient colour that
        // was not written again would fail below.
        lwk->SetAmbientColor(1.0f, 1.0f, 1.0f, 1.0f);
    }

    ModeCtrl_ReapplyLights();
    for (int id : {6, 50, 51, 52}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(EnvMgr_GetEnv(id)->GetLightSet()->ambient, ambient);
        EXPECT_EQ(EnvMgr_GetEnv(id)->GetLightSet()->lights[0], directional);
    }
    for (int id : {6, 7, 9, 50, 51, 52}) {
        SCOPED_TRACE(id);
        ExpectFrameworkLight(id, true);
    }
}

} // namespace
