// The fog manager: FogSetParam and the fog switch write ENV_ID_Game's render attribute while the
// manager exists, and nothing without it.
#include "render/env_mgr.h"
#include "render/fog_mgr.h"
#include "render/game_framework.h"
#include "render_test_support.h"

#include "oxmere_testing/capture.h"
#include "rovane/rv_task.h"
#include "zerith/ze_env.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Checks the fog functions against the environment table on a recording device. The fixture brings
// up the framework, the environments and a task system with a root task, and a test that needs the
// fog manager creates it under that root. Writes go through the free fog functions and are read
// back from the live render attribute of ENV_ID_Game. Colour packing is tested apart because it
// needs none of this.
class RootTask : public RvTask {
public:
    explicit RootTask(RvTaskSystem* system) : RvTask(system) {}
};

class RenderEnvFog : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(device_.device, nullptr);
        ASSERT_EQ(library_.result, 1);
        ASSERT_EQ(LwkGameFrameworkCreate(), 1);
        EnvMgr_Create();
        system_ = std::make_unique<RvTaskSystem>();
        root_ = new RootTask(system_.get());
    }
    void TearDown() override {
        // Tasks go first, so a fog manager that is still alive ends while the environment it
        // writes to exists; the rest undoes SetUp in reverse order.
        system_.reset();
        ZeEnvEndFrameAll();
        EnvMgr_Destroy();
        EXPECT_EQ(LwkGameFrameworkDestroy(), 1);
    }
    const ZeRenderAttr* Attr() const { return EnvMgr_GetEnv(ENV_ID_Game)->GetAttr(); }

    oxtest::DebugCapture capture_;
    rendertest::RecordingDevice device_{64, 32};
    rendertest::Library library_;
    std::unique_ptr<RvTaskSystem> system_;
    RvTask* root_ = nullptr;
};

TEST(RenderEnvFogColour, ChannelsPackTruncatedWithAlphaOnTop) {
    struct Case {
        float r, g, b, a;
        uint32_t word;
    };
    // Each word is alpha, red, green, blue from the top byte down. In the third row 0.999 * 255 is
    // 254.745, which gives 0xFE; rounding would give 0xFF.
    const Case cases[] = {
        {1.0f, 1.0f, 1.0f, 1.0f, 0xFFFFFFFFu},
        {1.0f, 0.5f, 0.25f, 0.0f, 0x00FF7F3Fu}, // 127.5 and 63.75 truncate
        {0.999f, 0.0f, 0.0f, 0.0f, 0x00FE0000u},
        {0.0f, 0.0f, 1.0f, 0.5f, 0x7F0000FFu},
        {2.0f, -1.0f, 0.0f, 0.0f, 0x00FF0000u}, // out of range clamps
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FogPackColor(c.r, c.g, c.b, c.a), c.word) << std::hex << c.word;
    }
}

TEST_F(RenderEnvFog, SetParamSwitchesTheFogOnAndKeepsDistancesWhenStartEqualsEnd) {
    ASSERT_NE(CFogMgr::Create(root_), nullptr);
    EXPECT_EQ(FogMgr_GetFogEnable(), 0);
    FogSetParam(1.0f, 0.5f, 0.25f, 10.0f, 100.0f);
    EXPECT_EQ(FogMgr_GetFogEnable(), 1);
    EXPECT_NE(Attr()->flags & ZE_ATTR_FOG, 0u);
    EXPECT_EQ(Attr()->fog_a, 10.0f);
    EXPECT_EQ(Attr()->fog_b, 100.0f);
    EXPECT_EQ(Attr()->fog_value_a, 0.0f);
    EXPECT_EQ(Attr()->fog_value_b, 1.0f);
    EXPECT_EQ(FogGetAttrColor(Attr()), 0x00FF7F3Fu);
    EXPECT_EQ(Attr()->fog_blue, 0x3F) << "the colour bytes run blue, green, red, alpha";

    FogMgr_SetFogEnable(0);
    EXPECT_EQ(FogMgr_GetFogEnable(), 0);
    // Equal distances hold back the distances only: the call still switches the fog on again and
    // takes the new blue, with an alpha byte of 0.
    FogSetParam(0.0f, 0.0f, 1.0f, 50.0f, 50.0f);
    EXPECT_EQ(FogMgr_GetFogEnable(), 1);
    EXPECT_EQ(Attr()->fog_a, 10.0f) << "equal distances keep the previous ones";
    EXPECT_EQ(Attr()->fog_b, 100.0f);
    EXPECT_EQ(FogGetAttrColor(Attr()), 0x000000FFu);
}

TEST_F(RenderEnvFog, WithoutTheManagerNothingChanges) {
    // A copy by value, because Attr() points at the live attribute and a pointer would compare it
    // with itself.
    const ZeRenderAttr before = *Attr();
    FogSetParam(1.0f, 1.0f, 1.0f, 1.0f, 2.0f);
    FogMgr_SetFogEnable(1);
    EXPECT_EQ(FogMgr_GetFogEnable(), 0);
    EXPECT_EQ(Attr()->flags, before.flags);
    EXPECT_EQ(Attr()->fog_b, before.fog_b);
    EXPECT_EQ(FogGetAttrColor(Attr()), FogGetAttrColor(&before));

    // The settings outlast the manager.
    CFogMgr* fog = CFogMgr::Create(root_);
    ASSERT_NE(fog, nullptr);
    FogSetParam(0.0f, 1.0f, 0.0f, 5.0f, 6.0f);
    fog->Kill();
    // The manager is expected to be gone only after the sweep that follows Kill.
    system_->Sweep();
    EXPECT_EQ(g_pFogMgr, nullptr);
    EXPECT_NE(Attr()->flags & ZE_ATTR_FOG, 0u);
    EXPECT_EQ(FogMgr_GetFogEnable(), 0) << "read through the manager";
}

} // namespace
