// The render-effect pieces entities reach: the shadow manager's receiver and caster entry points,
// the light manager, compositor and blur manager as absent, and the game speed.
#include "app/frame_timer.h"
#include "app/gm_mgr_speed.h"
#include "render/blur_mgr.h"
#include "render/compositor.h"
#include "render/env_mgr.h"
#include "render/game_framework.h"
#include "render/light_mgr.h"
#include "render/shadow_mgr.h"
#include "render_test_support.h"
#include "rovane/rv_task.h"
#include "zerith/ze_env.h"

#include <gtest/gtest.h>

namespace {

TEST(EntityRenderPieces, WithoutAShadowManagerEverythingAnswersZero) {
    // The assertion ends the test here if a manager is still alive, since the zeros below describe
    // only the case where the global pointer is null.
    ASSERT_EQ(g_CShadowMgr, nullptr);
    EXPECT_EQ(ShadowMgr_EnableLight(0), 0);
    EXPECT_EQ(ShadowMgr_ResetLight(0), 0);
    EXPECT_EQ(ShadowMgr_IsLightEnabled(0), 0);
    EXPECT_EQ(ShadowMgr_GetSubMapCount(0), 0);
    EXPECT_EQ(ShadowMgr_GetShadowEnv(0, 0), nullptr);
    EXPECT_EQ(ShadowMgr_ApplyReceiverBits(nullptr), 0);
    EXPECT_EQ(ShadowMgr_BeginCaster(nullptr), 0);
    EXPECT_FALSE(ShadowMgr_IsShadowOn());
    EXPECT_EQ(ShadowMgr_GetReceiverBits(), 0u);
}

TEST(EntityRenderPieces, ReceiverBitsDescribeTheLightSwitchedLast) {
    // Locals are destroyed in reverse order, so the library goes before the device it was declared
    // after.
    rendertest::RecordingDevice device;
    rendertest::Library library;
    ASSERT_EQ(LwkGameFrameworkCreate(), 1);
    EnvMgr_Create();
    {
        RvTaskSystem tasks;
        // The manager hangs under a task of the block's task system, so leaving the block deletes
        // it. That is why g_CShadowMgr is null again before the environments are destroyed.
        CShadowMgr* mgr = CShadowMgr::Create(new RvTask(&tasks));
        ASSERT_EQ(g_CShadowMgr, mgr);
        EXPECT_EQ(mgr->disabled, 1);
        ZeEnv* game = EnvMgr_GetEnv(ENV_ID_Game);
        const uint32_t flags = game->GetAttr()->flags;
        // Disabled: applying changes nothing.
        EXPECT_EQ(ShadowMgr_ApplyReceiverBits(game), 1);
        EXPECT_EQ(game->GetAttr()->flags, flags);

        struct Case {
            const char* what;
            int first, second; // lights enabled in order (-1: none)
            uint32_t bits;
            int count;
        };
        // The bits follow only the light enabled last, while the count covers both: enabling 0
        // then 1 gives LIGHT1 alone with a count of 2.
        const Case cases[] = {
            {"light 0", 0, -1, SHADOW_RECEIVE_LIGHT0, 1},
            {"light 1", 1, -1, SHADOW_RECEIVE_LIGHT1, 1},
            {"0 then 1", 0, 1, SHADOW_RECEIVE_LIGHT1, 2},
            {"1 then 0", 1, 0, SHADOW_RECEIVE_LIGHT0, 2},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            // Both lights are reset because the manager lives through all cases. Otherwise "light
            // 1" would start with light 0 still on and count 2 instead of 1.
            ShadowMgr_ResetLight(0);
            ShadowMgr_ResetLight(1);
            EXPECT_EQ(ShadowMgr_EnableLight(c.first), 1);
            if (c.second >= 0) {
                ShadowMgr_EnableLight(c.second);
            }
            EXPECT_EQ(ShadowMgr_GetReceiverBits(), c.bits);
            EXPECT_EQ(mgr->lightCount, c.count);
            EXPECT_EQ(ShadowMgr_GetSubMapCount(c.first), 1);
            // Starting from all ones shows which bits the call clears: the result is the keep mask
            // plus the current light's bit.
            game->DetachAttr()->flags = 0xFFFFFFFFu;
            ShadowMgr_ApplyReceiverBits(game);
            EXPECT_EQ(game->GetAttr()->flags, SHADOW_RECEIVE_KEEP | c.bits);
            ShadowMgr_ClearReceiverBits(game);
            EXPECT_EQ(game->GetAttr()->flags, SHADOW_RECEIVE_KEEP);
            ShadowMgr_BeginCaster(game);
            EXPECT_EQ(game->GetAttr()->flags, SHADOW_RECEIVE_KEEP); // the caster bit is inside the mask
            // With the keep mask set, the caster bit was already on and its setting could not be
            // seen. From 0 it shows alone, and EndCaster must remove it again.
            game->DetachAttr()->flags = 0;
            ShadowMgr_BeginCaster(game);
            EXPECT_EQ(game->GetAttr()->flags, SHADOW_CASTER_BIT);
            ShadowMgr_EndCaster(game);
            EXPECT_EQ(game->GetAttr()->flags, 0u);
        }
        // The last case, "1 then 0", leaves both lights on, and the lookups below rely on that.
        EXPECT_TRUE(ShadowMgr_IsShadowOn());
        EXPECT_EQ(ShadowMgr_GetShadowEnv(0, 0), EnvMgr_GetEnv(1));
        EXPECT_EQ(ShadowMgr_GetShadowEnv(1, 1), EnvMgr_GetEnv(4));
        EXPECT_EQ(ShadowMgr_GetShadowEnv(2, 0), nullptr);
        EXPECT_EQ(ShadowMgr_GetShadowEnv(0, 2), nullptr);
        EXPECT_EQ(ShadowEnvId(1, 1), 4);
        // An out-of-range light gets id 1, the same as light 0 with map 0, so the id cannot reveal
        // a bad index. ShadowMgr_GetShadowEnv answers null instead.
        EXPECT_EQ(ShadowEnvId(5, 0), 1);
        EXPECT_EQ(ShadowMgr_EnableLight(2), 0);
        // Puts back the flags saved before the loop overwrote them.
        game->DetachAttr()->flags = flags;
    }
    EXPECT_EQ(g_CShadowMgr, nullptr);
    EnvMgr_Destroy();
    LwkGameFrameworkDestroy();
}

TEST(EntityRenderPieces, AbsentManagersAndTheGameSpeed) {
    // The inputs are non-zero so that a call that cleared or overwrote them would show in the
    // checks below.
    ZeVector direction{0, 1, 0, 1};
    ZeVector3 c0{0.5f, 0.5f, 0.5f}, c1{0.25f, 0.25f, 0.25f};
    EXPECT_EQ(LightMgr_GetCameraLight(&direction, &c0, &c1), 0);
    EXPECT_EQ(direction.y, 1.0f);
    EXPECT_EQ(c0.x, 0.5f);
    EXPECT_EQ(c1.x, 0.25f);
    const ZeVector colour{1, 1, 1, 1};
    EXPECT_EQ(LightMgr_AddEffectLight(&direction, &colour, &colour, 0.0f, 10.0f), 0);
    EXPECT_EQ(LightMgr_RemoveEffectLight(&direction), 0);
    EXPECT_EQ(LightMgr_SetLightScene(LIGHTSCENE_CHARA), 0);
    EXPECT_EQ(GetCompositorManager(), nullptr);
    EXPECT_TRUE(BlurMgr_IsAbsent());
    BlurMgr_SetBlur(0.5f); // nothing to act on
    BlurMgr_FadeBlur(1.0f, 0.1f);
    BlurMgr_SetBlurTime(30.0f);
    EXPECT_TRUE(BlurMgr_IsAbsent());
    // Zero is included to show that a stopped game is reported as 0, not replaced by a default.
    for (float speed : {1.0f, 0.5f, 0.0f}) {
        GameSpeed = speed;
        EXPECT_EQ(GmMgr_GetSpeed(), speed);
    }
    // GameSpeed is a global that outlives this test, so the normal speed is restored for later
    // ones.
    GameSpeed = 1.0f;
}

} // namespace
