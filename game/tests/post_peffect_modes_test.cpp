// The screen post-effect manager without shaders: its target environment, the environments each
// mode draws through, the Gaussian weights (with sigma 0 among them), the depth-of-field
// constants, the rate fade and the radial-blur animation.
#include "post_tasks_support.h"

#include "render/env_mgr.h"
#include "render/glare_mgr.h"
#include "render/peffect_mgr.h"
#include "zerith/ze_env.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Sigma 0 and -1 are included because callers may pass them. Whatever the sigma, strength 0.25 has
// to total 0.125.
TEST(PEffectWeights, FiniteForAnySigmaAndSummingToHalfTheStrength) {
    for (float sigma : {0.0f, -1.0f, 0.01f, 1.0f, 4.0f}) {
        for (float strength : {1.0f, 0.25f}) {
            float w[8];
            PEffect_ComputeWeights(sigma, strength, w);
            float sum = 0.0f;
            for (float v : w) {
                EXPECT_TRUE(std::isfinite(v)) << sigma;
                sum += v;
            }
            EXPECT_NEAR(sum, strength * 0.5f, 1e-5) << sigma;
        }
    }
}

TEST(PEffectDepthOfField, DistancesClampAndBecomeDeviceDepths) {
    // Device depth for a near plane of 1 and a far plane of 10000: distance 1 maps to 0, distance
    // 10000 to 1, and distance 10 to about 0.90009.
    auto depth = [](double d) { return 10000.0 / 9999.0 * (1.0 - 1.0 / d); };
    // The leading 2.0 enters none of the four expected values; the distances are the last four
    // entries, near pair first and far pair second.
    const float params[5] = {2.0f, 0.5f, 10.0f, 50.0f, 200.0f};
    float out[4];
    PEffect_DepthOfFieldConstants(params, 1.0, 10000.0, out);
    EXPECT_NEAR(out[0], depth(10.0), 1e-6);
    EXPECT_NEAR(out[1], depth(50.0), 1e-6);
    // The 0.5 becomes 1, whose depth is 0, so the result is 1 / 0.90009, about 1.111.
    EXPECT_NEAR(out[2], 1.0 / (depth(10.0) - depth(1.0)), 1e-3) << "near0 raised to 1";
    // The depths at 50 and 200 differ by only about 0.015, which makes the rate about 66.7. At
    // that size a wider tolerance is needed than for the near rate.
    EXPECT_NEAR(out[3], 1.0 / (depth(200.0) - depth(50.0)), 1e-2);
    // Out of order: each later distance becomes the one before it + 0.01.
    const float crossed[5] = {1.0f, 5.0f, 3.0f, 2.0f, 1.0f};
    PEffect_DepthOfFieldConstants(crossed, 1.0, 10000.0, out);
    EXPECT_NEAR(out[0], depth(5.01), 1e-6);
    EXPECT_NEAR(out[1], depth(5.02), 1e-6);
    // Near equal to far (far nudged): finite at any distance.
    for (double plane : {1.0, 100.0, 1e6}) {
        PEffect_DepthOfFieldConstants(params, plane, plane, out);
        for (float v : out) {
            EXPECT_TRUE(std::isfinite(v)) << plane;
        }
    }
}

TEST(PEffectWithoutManager, AnswersItsDefaults) {
    // The calls below must meet no manager; with one, PEffect_Enable alone would make the last
    // check fail.
    ASSERT_EQ(g_CPEffectMgr, nullptr);
    EXPECT_EQ(PEffect_GetTargetEnv(), -1);
    EXPECT_FALSE(PEffect_IsActive());
    PEffect_Enable();
    PEffect_FadeRate(10.0f, 0.0f, 1.0f);
    PEffect_SetGauss(0.0f, 1.0f);
    const float limits[3] = {1, 1, 1};
    PEffect_StartRadialBlur(limits, limits);
    EXPECT_FALSE(PEffect_IsActive());
}

class PEffectManager : public posttest::PostTasks {
protected:
    PEffectManager() : posttest::PostTasks(14) {} // 1280 x 720
    void SetUp() override {
        posttest::PostTasks::SetUp();
        PEffect_Create(root_);
        // A fatal failure in SetUp keeps the test body from running, so the tests may use
        // g_CPEffectMgr without checking it again.
        ASSERT_NE(g_CPEffectMgr, nullptr);
    }
    void TearDown() override {
        // The base teardown goes first because it destroys the task tree, and with it both
        // managers; only then can their globals be checked for null.
        posttest::PostTasks::TearDown();
        EXPECT_EQ(g_CPEffectMgr, nullptr);
        EXPECT_EQ(g_CGlareMgr, nullptr);
        PEffect_SetPostEffectOff(true);
    }
    static std::vector<int32_t> Counts() {
        std::vector<int32_t> n;
        // The range runs from ENV_ID_PEffect1 to ENV_ID_PostEffect, so those four ids must stay
        // consecutive and in the order used by the expected count lists.
        for (int32_t id = ENV_ID_PEffect1; id <= ENV_ID_PostEffect; ++id) {
            n.push_back(EnvMgr_GetEnv(id)->GetEntryCount());
        }
        return n;
    }
    // Ending the frame empties the entry lists of the environments, so the next counts start from
    // 0 again.
    static void EndFrame() { ZeEnvEndFrameAll(); }
};

TEST_F(PEffectManager, TargetFollowsTheGlareAndTheTargetsHaveTheirSizes) {
    EXPECT_EQ(PEffect_GetTargetEnv(), ENV_ID_PEffect3);
    ASSERT_NE(CGlareMgr::Create(root_), nullptr);
    // A glare manager that merely exists changes nothing; the target moves only while the glare is
    // enabled, and moves back when it is disabled.
    EXPECT_EQ(PEffect_GetTargetEnv(), ENV_ID_PEffect3) << "glare made but off";
    GlareMgr_Enable();
    EXPECT_EQ(PEffect_GetTargetEnv(), ENV_ID_PostEffect);
    GlareMgr_Disable();
    EXPECT_EQ(PEffect_GetTargetEnv(), ENV_ID_PEffect3);

    struct Size {
        int32_t id, w, h;
    };
    for (const Size& s : {Size{ENV_ID_PEffect1, 512, 512}, Size{ENV_ID_PEffect2, 512, 512},
                          Size{ENV_ID_PEffect3, 1280, 720}, Size{ENV_ID_PostEffect, 1280, 720}}) {
        int32_t w = 0, h = 0;
        ASSERT_TRUE(EnvMgr_GetRenderTargetSize(s.id, &w, &h));
        EXPECT_EQ(w, s.w) << s.id;
        EXPECT_EQ(h, s.h) << s.id;
    }
}

TEST_F(PEffectManager, EachModeDrawsThroughItsEnvironments) {
    // The game target exists before the first Draw, so the zero counts that follow come from the
    // disabled state and not from a missing source.
    ASSERT_EQ(EnvMgr_CreateRenderTarget(ENV_ID_Game, 1280, 720), 1);
    g_CPEffectMgr->Draw();
    EXPECT_EQ(Counts(), std::vector<int32_t>(4, 0)) << "disabled";
    PEffect_Enable();
    EXPECT_TRUE(PEffect_IsActive());
    EXPECT_FALSE(PEffect_IsPostEffectOff());
    struct Case {
        int32_t mode;
        std::vector<int32_t> counts; // PEffect1, PEffect2, PEffect3, PostEffect
    };
    // Most modes draw once, straight into the target environment. Gauss goes through PEffect2
    // first, and depth of field through both PEffect1 and PEffect2. Modes 8 and -1 lie outside the
    // known range and draw nothing, although the effect is enabled.
    const Case cases[] = {
        {PEFFECT_MONOCHROME, {0, 0, 1, 0}},
        {PEFFECT_SEPIA, {0, 0, 1, 0}},
        {PEFFECT_SOLARIZATION, {0, 0, 1, 0}},
        {PEFFECT_POSTERIZATION, {0, 0, 1, 0}},
        {PEFFECT_GAUSS, {0, 1, 1, 0}},
        {PEFFECT_DEPTH_OF_FIELD, {1, 1, 1, 0}},
        {PEFFECT_LAPLACIAN, {0, 0, 1, 0}},
        {PEFFECT_RADIAL_BLUR, {0, 0, 1, 0}},
        {8, {0, 0, 0, 0}},
        {-1, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        PEffect_SetMode(c.mode);
        g_CPEffectMgr->Draw();
        EXPECT_EQ(Counts(), c.counts) << "mode " << c.mode;
        // Without this the counts of one mode would be added to those of the next.
        EndFrame();
    }
    // With the glare on, the picture goes to ENV_ID_PostEffect.
    ASSERT_NE(CGlareMgr::Create(root_), nullptr);
    GlareMgr_Enable();
    PEffect_SetMode(PEFFECT_GAUSS);
    g_CPEffectMgr->Draw();
    // Only the last pass moves, from PEffect3 to PostEffect; the blur in PEffect2 stays where it
    // was.
    EXPECT_EQ(Counts(), (std::vector<int32_t>{0, 1, 0, 1}));
    // Draw also selects the quad that belongs to the target, and currentQuad points at the one it
    // used.
    EXPECT_EQ(g_CPEffectMgr->currentQuad, g_CPEffectMgr->postQuad);
    EndFrame();
    PEffect_Disable();
    EXPECT_TRUE(PEffect_IsPostEffectOff());
    g_CPEffectMgr->Draw();
    EXPECT_EQ(Counts(), std::vector<int32_t>(4, 0));
}

TEST_F(PEffectManager, RateFadeAndRadialBlurAnimation) {
    // A mode other than monochrome is set first, so that the switch made by PEffect_FadeRate
    // shows. The fade also activates the effect without a call to PEffect_Enable.
    PEffect_SetMode(PEFFECT_LAPLACIAN);
    PEffect_FadeRate(10.0f, 0.0f, 1.0f);
    EXPECT_EQ(g_CPEffectMgr->mode, PEFFECT_MONOCHROME);
    EXPECT_TRUE(PEffect_IsActive());
    // From 0 to 1 over 10 frames is 0.1 for each update, so four give 0.4.
    for (int frame = 0; frame < 4; ++frame) {
        g_CPEffectMgr->Update();
    }
    EXPECT_NEAR(g_CPEffectMgr->rate, 0.4f, 1e-5);
    // Twelve updates in all, two more than the fade lasts: the rate has to stop at exactly 1 and
    // the fade has to mark itself as finished.
    for (int frame = 0; frame < 8; ++frame) {
        g_CPEffectMgr->Update();
    }
    EXPECT_FLOAT_EQ(g_CPEffectMgr->rate, 1.0f);
    EXPECT_EQ(g_CPEffectMgr->fade.active, 0);
    // A duration below 1 skips the fade and sets the end value at once, as the glare fade does.
    PEffect_FadeRate(0.5f, 0.0f, 0.3f);
    EXPECT_FLOAT_EQ(g_CPEffectMgr->rate, 0.3f);

    // Switched off first, so that the activation seen below is the work of
    // PEffect_StartRadialBlur.
    PEffect_Disable();
    // One frame count for each of distance, strength and rate, each paired with the maximum at the
    // same index. A value grows as maximum * frames / limit and then holds.
    const float limits[3] = {4.0f, 8.0f, 2.0f};
    const float maxima[3] = {0.8f, 4.0f, 1.0f};
    PEffect_StartRadialBlur(limits, maxima);
    EXPECT_TRUE(PEffect_IsActive());
    EXPECT_EQ(g_CPEffectMgr->mode, PEFFECT_RADIAL_BLUR);
    for (int frame = 0; frame < 2; ++frame) {
        g_CPEffectMgr->Update();
    }
    // After two frames the distance is 0.8 * 2 / 4 = 0.4, the strength 4 * 2 / 8 = 1, and the rate
    // has reached its limit of 2 frames.
    EXPECT_FLOAT_EQ(g_CPEffectMgr->radialDist, 0.4f);
    EXPECT_FLOAT_EQ(g_CPEffectMgr->radialStrength, 1.0f);
    EXPECT_FLOAT_EQ(g_CPEffectMgr->rate, 1.0f) << "capped at its limit";
    EXPECT_FLOAT_EQ(g_CPEffectMgr->radialCenterX, 0.5f);
    // A second start while it runs keeps the timers.
    PEffect_StartRadialBlur(limits, maxima);
    g_CPEffectMgr->Update();
    // The third frame gives 0.8 * 3 / 4 = 0.6. Had the second start reset the timers, this would
    // be 0.2.
    EXPECT_FLOAT_EQ(g_CPEffectMgr->radialDist, 0.6f);
    PEffect_StopRadialBlur();
    EXPECT_FALSE(PEffect_IsActive());
    EXPECT_EQ(g_CPEffectMgr->radial.active, 0);
    // Stopping replaces the maxima given at the start, 0.8 and 4.0, with 0.4 and 2.2, so a
    // caller's values do not remain in the manager.
    EXPECT_FLOAT_EQ(g_CPEffectMgr->radial.maxima[0], 0.4f);
    EXPECT_FLOAT_EQ(g_CPEffectMgr->radial.maxima[1], 2.2f);

    // Sigma 0 through the setters: finite weights.
    PEffect_SetGauss(0.0f, 1.0f);
    // Same layout as in the constants test: a leading value, here 0, followed by four distances in
    // rising order.
    const float dof[5] = {0.0f, 1.0f, 10.0f, 50.0f, 100.0f};
    PEffect_SetDepthOfField(dof);
    for (float v : g_CPEffectMgr->weights) {
        EXPECT_TRUE(std::isfinite(v));
    }
    EXPECT_TRUE(std::isfinite(g_CPEffectMgr->blurRateFar));
}

} // namespace
