// The blur pass's manager over frames: its target and camera on the portrait display, fades up
// and down, the timed blur that ends itself, what a frame with a strength draws, the overlay's
// alpha, and setters that do nothing without a manager.
#include "render/blur_mgr.h"
#include "post_tasks_support.h"

namespace {

// Puts a blur manager under the task tree of the base fixture for each test. The manager is never
// deleted here: it has to go with that tree.
class BlurStrength : public posttest::PostTasks {
protected:
    void SetUp() override {
        PostTasks::SetUp();
        mgr_ = CBlurMgr::Create(root_);
        ASSERT_NE(mgr_, nullptr);
        ASSERT_EQ(g_CBlurMgr, mgr_);
    }
    void TearDown() override {
        // The base goes first because its teardown is what ends the manager. From here on mgr_ is
        // dangling, and the global must have been cleared.
        PostTasks::TearDown();
        EXPECT_EQ(g_CBlurMgr, nullptr);
    }
    // Tests compare this count before and after a Draw to see whether anything was entered.
    int32_t Entries(int32_t id) { return EnvMgr_GetEnv(id)->GetEntryCount(); }

    CBlurMgr* mgr_ = nullptr;
};

TEST_F(BlurStrength, ThePortraitTargetAndAFractionalCameraAspect) {
    int32_t w = 0;
    int32_t h = 0;
    ASSERT_TRUE(EnvMgr_GetRenderTargetSize(ENV_ID_Blur, &w, &h));
    EXPECT_EQ(w, 1080);
    EXPECT_EQ(h, 1920);
    float x0, y0, x1, y1;
    EnvMgr_GetEnv(ENV_ID_Blur)->GetScreen()->GetViewport(&x0, &y0, &x1, &y1);
    EXPECT_FLOAT_EQ(x1, 1080.0f);
    EXPECT_FLOAT_EQ(y1, 1920.0f);
    ZeVector2 centre{};
    EnvMgr_GetEnv(ENV_ID_Blur)->GetScreen()->GetCenter(&centre);
    EXPECT_FLOAT_EQ(centre.x, 540.0f);
    EXPECT_FLOAT_EQ(centre.y, 960.0f);
    // The aspect is 0.5625; a division of whole numbers would give 0.
    EXPECT_FLOAT_EQ(CameraTableGetCamera(CAM_ID_Blur)->GetAspect(), 1080.0f / 1920.0f);
    EXPECT_EQ(CBlurMgr::Create(root_), mgr_) << "one manager";
    EXPECT_FALSE(BlurMgr_IsAbsent());
}

TEST_F(BlurStrength, FadesStepTowardsTheTargetAndStopThere) {
    BlurMgr_FadeBlur(1.0f, 0.1f);
    // Ten float additions of 0.1 do not land exactly on 1, so the exact comparison after the loop
    // holds only because the last step is cut at the target.
    for (int update = 1; update <= 9; ++update) {
        mgr_->Update();
        EXPECT_LT(mgr_->strength, 1.0f) << update;
    }
    mgr_->Update();
    EXPECT_EQ(mgr_->strength, 1.0f) << "ten updates at 0.1";
    mgr_->Update();
    EXPECT_EQ(mgr_->strength, 1.0f);

    BlurMgr_FadeBlur(0.25f, 0.5f);
    mgr_->Update();
    EXPECT_FLOAT_EQ(mgr_->strength, 0.5f);
    // A full step would go from 0.5 to 0, past the target, so the strength is held at 0.25.
    mgr_->Update();
    EXPECT_EQ(mgr_->strength, 0.25f) << "not below the target";
    mgr_->Update();
    EXPECT_EQ(mgr_->strength, 0.25f);

    GameSpeed = 2.0f; // twice the step per update
    // One update adds 0.125 * 2, taking 0.25 to 0.5.
    BlurMgr_FadeBlur(1.0f, 0.125f);
    mgr_->Update();
    EXPECT_FLOAT_EQ(mgr_->strength, 0.5f);
}

TEST_F(BlurStrength, ATimedBlurDrawsUntilItsTimeIsExceeded) {
    BlurMgr_SetBlur(0.5f);
    BlurMgr_SetBlurTime(30.0f);
    EXPECT_EQ(mgr_->strength, 0.5f);
    EXPECT_EQ(mgr_->targetStrength, 0.5f);
    // The end needs more than the set time: after 30 updates the elapsed 30 only equals it, and
    // the 31st update exceeds it.
    for (int update = 1; update <= 30; ++update) {
        mgr_->Update();
        ASSERT_EQ(mgr_->strength, 0.5f) << update;
    }
    const int32_t blur = Entries(ENV_ID_Blur);
    const int32_t game = Entries(ENV_ID_Game);
    mgr_->Draw();
    EXPECT_EQ(Entries(ENV_ID_Blur), blur + 1) << "the 30th update still draws";
    EXPECT_EQ(Entries(ENV_ID_Game), game + 1);

    mgr_->Update();
    EXPECT_EQ(mgr_->strength, 0.0f);
    EXPECT_EQ(mgr_->targetStrength, 0.0f);
    EXPECT_EQ(mgr_->timed, 0);
    EXPECT_EQ(mgr_->duration, 0.0f);
    EXPECT_EQ(mgr_->elapsed, 0.0f);
    mgr_->Draw();
    EXPECT_EQ(Entries(ENV_ID_Blur), blur + 1) << "the 31st ended it";
    EXPECT_EQ(Entries(ENV_ID_Game), game + 1);
}

TEST_F(BlurStrength, TheDrawLeavesTheGameEnvironmentsBlendWordAsItWas) {
    ZeEnv* game = EnvMgr_GetEnv(ENV_ID_Game);
    // Gives the attribute a known value, so that a Draw which changes it without putting it back
    // is noticed.
    game->DetachAttr()->shading_mode = 4;
    BlurMgr_SetBlur(0.5f);
    mgr_->Draw();
    EXPECT_EQ(game->GetAttr()->shading_mode, 4);
    EXPECT_EQ(EnvMgr_GetCurrentEnvId(), ENV_ID_Game);
}

TEST(BlurOverlay, AlphaIsTheTruncatedStrengthOverWhite) {
    struct Case {
        float strength;
        uint32_t colour;
    };
    // The alpha is strength * 255 with the fraction dropped: 0.5 gives 127.5 and so 0x7F, and 0.1
    // gives 25.5 and so 0x19, where rounding would give 0x80 and 0x1A. A strength of 2 is held at
    // 0xFF instead of spilling over 8 bits.
    const Case cases[] = {
        {0.5f, 0x7FFFFFFFu}, {1.0f, 0xFFFFFFFFu}, {0.0f, 0x00FFFFFFu}, {0.1f, 0x19FFFFFFu}, {2.0f, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BlurMgr_OverlayColour(c.strength), c.colour) << c.strength;
    }
}

// Uses no fixture, so no manager is created, and the first check needs earlier tests to have left
// the global null. The last one shows that the setters did not create a manager either.
TEST(BlurAbsent, EverySetterIsHarmlessWithoutAManager) {
    ASSERT_EQ(g_CBlurMgr, nullptr);
    EXPECT_TRUE(BlurMgr_IsAbsent());
    BlurMgr_SetBlur(0.5f);
    BlurMgr_FadeBlur(1.0f, 0.1f);
    BlurMgr_SetBlurTime(30.0f);
    EXPECT_TRUE(BlurMgr_IsAbsent());
}

} // namespace
