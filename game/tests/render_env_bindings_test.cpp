// The light and fog script functions and the ENV_ID_ and LIGHTSCENE_ constants: argument checks
// with their error reports, nothing without the managers, the calls reaching the managers.
#include "render/env_mgr.h"
#include "script/resource_ids.h"
#include "render/fog_mgr.h"
#include "render/game_framework.h"
#include "render/light_mgr.h"
#include "render_test_support.h"
#include "script_binding_support.h"

#include "rovane/rv_task.h"
#include "zerith/ze_env.h"
#include "zerith/ze_light.h"

#include <memory>
#include <string>

namespace {

// A task with no behaviour of its own, used as the parent that the light and fog managers are
// created under.
class RootTask : public RvTask {
public:
    explicit RootTask(RvTaskSystem* system) : RvTask(system) {}
};

// The device and library members are built before SetUp runs, so SetUp only checks them, then
// brings up the framework, the environments, the script state and the task system in that order. A
// failed ASSERT there skips the test body, but TearDown still runs.
class RenderEnvBindings : public ScriptBindingTest {
protected:
    void SetUp() override {
        ASSERT_NE(device_.device, nullptr);
        ASSERT_EQ(library_.result, 1);
        ASSERT_EQ(LwkGameFrameworkCreate(), 1);
        EnvMgr_Create();
        // Overriding SetUp replaces the base's version, so it is called by name here, and likewise
        // in TearDown.
        ScriptTest::SetUp();
        system_ = std::make_unique<RvTaskSystem>();
        root_ = new RootTask(system_.get());
    }
    void TearDown() override {
        ScriptTest::TearDown();
        // No test destroys the managers itself; this ends the task system they were created under,
        // while the environments still exist.
        system_.reset();
        ZeEnvEndFrameAll();
        EnvMgr_Destroy();
        EXPECT_EQ(LwkGameFrameworkDestroy(), 1);
    }

    // Declared before the library so that it is built first and destroyed last.
    rendertest::RecordingDevice device_{64, 32};
    rendertest::Library library_;
    std::unique_ptr<RvTaskSystem> system_;
    RvTask* root_ = nullptr;
};

TEST_F(RenderEnvBindings, ConstantsCarryTheIds) {
    ScriptRegisterResourceIds();  // as the scene manager does
    // Values from both ends and the middle of the id range, so an entry inserted or dropped in
    // between shifts a later one and fails its check.
    const char* checks[] = {
        "assert(ENV_ID_RenderTex0 == 0)",
        "assert(ENV_ID_GamePre == 8)",
        "assert(ENV_ID_Game == 9)",
        "assert(ENV_ID_GameFizmo == 11)",
        "assert(ENV_ID_SMAA_BLENDWEIGHTCALCULATION == 47)",
        "assert(ENV_ID_UIEnv == 54)",
        "assert(ENV_ID_DebugEnv == 55)",
        "assert(LIGHTSCENE_COMMON == 0)",
        "assert(LIGHTSCENE_ETC == 4)",
        "assert(LIGHTSCENE_SKY == 5)",
    };
    for (const char* check : checks) {
        EXPECT_TRUE(Succeeds(check)) << check;
    }
}

TEST_F(RenderEnvBindings, WrongArgumentsReportTheFunction) {
    // Mostly one argument too few. LightSetParallelLight takes eight or nine, so seven and ten are
    // tried; 'red' and the table keep the right count but have the wrong type.
    const WrongCall cases[] = {
        {"LightInit(1)", "LightInit"},
        {"LightOff(1)", "LightOff"},
        {"LightSetParallelLight(1, 0, 1, 1, 1, 0, 0)", "LightSetParallelLight"},
        {"LightSetParallelLight(1, 0, 1, 1, 1, 0, 0, 0, 0, 0)", "LightSetParallelLight"},
        {"LightSetPointLight(1, 0, 1, 1, 1, 0, 0, 0, 1)", "LightSetPointLight"},
        {"LightSetGlobalAmbient(1, 'red', 1, 1)", "LightSetGlobalAmbient"},
        {"LightGetMotionFrame(1)", "LightGetMotionFrame"},
        {"LightAddEffect(1, 1, 1, 0, 0, 0, 1)", "LightAddEffect"},
        {"FogSetParam(1, 1, 1, 1)", "FogSetParam"},
        {"FogSetParam(1, 1, 1, 1, {})", "FogSetParam"},
    };
    ExpectWrongCallsReported(cases);
}

TEST_F(RenderEnvBindings, WithoutManagersTheFunctionsDoNothing) {
    // Guards the premise: a manager left over from another test would make the calls below do real
    // work.
    ASSERT_EQ(g_pLightMgr, nullptr);
    ASSERT_EQ(g_pFogMgr, nullptr);
    EXPECT_TRUE(Succeeds(
        "LightInit() LightFinish() LightSetGlobalAmbient(1, 1, 1, 1)"
        " LightSetParallelLight(1, 0, 1, 1, 1, 0, -1, 0) LightOff(0, 0)"
        " LightSetPointLight(1, 0, 1, 1, 1, 0, 0, 0, 1, 2) LightResetMotion(0, 0)"
        " LightSetMotion(0, 0, 24, 0) LightSetMotionFrame(0, 0, 3) LightAddEffect(1, 1, 1, 0, 0, 0, 1, 2)"
        " FogSetParam(1, 1, 1, 1, 2)"));
    EXPECT_TRUE(Succeeds("assert(LightGetMotionFrame(0, 0) == 0) assert(LightGetMaxMotionFrame(1, 1) == 0)"));
    EXPECT_EQ(EnvMgr_GetEnv(ENV_ID_Game)->GetAttr()->flags & ZE_ATTR_FOG, 0u);
}

TEST_F(RenderEnvBindings, CallsReachTheManagers) {
    ScriptRegisterResourceIds();  // as the scene manager does
    CLightMgr* lights = CLightMgr::Create(root_);
    ASSERT_NE(lights, nullptr);
    ASSERT_NE(CFogMgr::Create(root_), nullptr);

    // Scene 2 fades over 60 frames; scene 0 is set at once.
    EXPECT_TRUE(Succeeds("LightSetParallelLight(LIGHTSCENE_CHARA, 0, 1, 0, 0, 0, -1, 0)"));
    EXPECT_EQ(lights->GetFade(LIGHTSCENE_CHARA, 0)->active, 1);
    EXPECT_EQ(lights->GetFade(LIGHTSCENE_CHARA, 0)->duration, 60.0f);
    // Nine numbers: the direction from angles (convention 2, 90 degrees about the first axis).
    EXPECT_TRUE(Succeeds("LightSetParallelLight(LIGHTSCENE_COMMON, 1, 1, 1, 1, 2, 90, 0, 0)"));
    // The slot pointer is kept and read again after LightResetMotion at the end, where the same
    // slot must show as off.
    const LightSlot* common = lights->GetSlot(LIGHTSCENE_COMMON, 1);
    ASSERT_EQ(common->on, 1);
    ZeVector3 d{};
    common->light->GetDirection(&d);
    // The cosine of 90 degrees is not exactly zero in floats, hence the tolerance.
    EXPECT_NEAR(d.x, 0.0f, 1e-4f);
    EXPECT_NEAR(d.y, -1.0f, 1e-4f);
    EXPECT_NEAR(d.z, 0.0f, 1e-4f);
    // Compares pointers: the environment's light set must hold the slot's own light, not an equal
    // copy.
    EXPECT_EQ(EnvMgr_GetEnv(ENV_ID_Game)->GetLightSet()->lights[5], common->light);

    EXPECT_TRUE(Succeeds("LightSetPointLight(LIGHTSCENE_ETC, 3, 0, 1, 0, 5, 6, 7, 1, 9)"));
    ZeVector3 p{};
    lights->GetSlot(LIGHTSCENE_ETC, 3)->light->GetPosition(&p);
    // The position is the sixth to eighth arguments, 5, 6, 7, so y must be 6.
    EXPECT_EQ(p.y, 6.0f);
    EXPECT_TRUE(Succeeds("LightOff(LIGHTSCENE_ETC, 3)"));
    EXPECT_EQ(lights->GetSlot(LIGHTSCENE_ETC, 3)->on, 0);
    EXPECT_TRUE(Succeeds("LightAddEffect(1, 0, 0, 4, 0, 0, 1, 2)"));
    EXPECT_EQ(lights->GetEffectLights().size(), 1u);
    EXPECT_TRUE(Succeeds("LightResetMotion(LIGHTSCENE_COMMON, 1)"));
    EXPECT_EQ(common->on, 0);

    EXPECT_TRUE(Succeeds("FogSetParam(0, 0, 1, 10, 20)"));
    EXPECT_EQ(FogMgr_GetFogEnable(), 1);
    // Blue 1 becomes 255 in the lowest byte; red and green, both 0, leave theirs clear.
    EXPECT_EQ(FogGetAttrColor(EnvMgr_GetEnv(ENV_ID_Game)->GetAttr()), 0x000000FFu);
}

} // namespace
