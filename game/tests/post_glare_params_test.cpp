// The glare pass without shaders: its Gaussian weights, the parameter setters and fades, the
// strength switch, its targets and the environments its passes draw through.
#include "post_tasks_support.h"

#include "render/env_mgr.h"
#include "render/glare_mgr.h"
#include "render/peffect_mgr.h"
#include "zerith/ze_env.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Adds up all eight taps, since the tests check a set of weights by its total: a strength of 2 has
// to give 1.0, half of it.
float Sum(const float w[8]) {
    float sum = 0.0f;
    for (int i = 0; i < 8; ++i) {
        sum += w[i];
    }
    return sum;
}

TEST(GlareWeights, SumToHalfTheStrength) {
    struct Case {
        float sigma, strength;
    };
    // The second row holds sigmas of 0, below 0 and exactly 0.05. A Gaussian divides by sigma
    // squared, so an unraised 0 would turn the centre tap into 0 / 0, which is not a number.
    const Case cases[] = {{5.0f, 1.0f}, {1.0f, 0.5f},  {2.5f, 2.0f},
                          {0.0f, 1.0f}, {-4.0f, 1.0f}, {0.05f, 3.0f}};
    for (const Case& c : cases) {
        float w[8];
        GlareMgr_ComputeWeights(c.sigma, c.strength, w);
        for (float v : w) {
            EXPECT_TRUE(std::isfinite(v)) << c.sigma;
            EXPECT_GE(v, 0.0f);
        }
        EXPECT_NEAR(Sum(w), c.strength * 0.5f, 1e-5) << c.sigma << " " << c.strength;
        EXPECT_GE(w[0], w[7]) << "falls away from the centre";
    }
    // A tiny sigma is raised to 0.05: nearly all weight on the first tap.
    float w[8];
    GlareMgr_ComputeWeights(0.0f, 1.0f, w);
    EXPECT_NEAR(w[0], 0.5f, 1e-5);
    // Zero strength must give exact zeros, so the total is compared without a tolerance.
    GlareMgr_ComputeWeights(5.0f, 0.0f, w);
    EXPECT_EQ(Sum(w), 0.0f);
}

TEST(GlareWithoutManager, EveryCallIsANoOp) {
    // Needed before the calls below: a manager left over from an earlier test would let them take
    // effect.
    ASSERT_EQ(g_CGlareMgr, nullptr);
    EXPECT_FALSE(GlareMgr_IsEnabled());
    EXPECT_FALSE(GlareMgr_IsFading());
    EXPECT_EQ(GlareMgr_SetParams(1.0f, 1.0f, 0.3f), 0.0f);
    // The -1 is a marker. When GlareMgr_GetParams finds no manager it returns 0 and must leave the
    // output as it was.
    float s = -1.0f;
    EXPECT_EQ(GlareMgr_GetParams(&s, nullptr, nullptr), 0);
    EXPECT_EQ(s, -1.0f);
    GlareMgr_FadeParams(10.0f, 1.0f, 1.0f, 1.0f);
    GlareMgr_Enable();
    GlareMgr_Disable();
    GlareMgr_StopFade();
    GlareMgr_InitConstants();
    EXPECT_FALSE(GlareMgr_IsEnabled());
}

class GlareManager : public posttest::PostTasks {
protected:
    GlareManager() : posttest::PostTasks(14) {} // 1280 x 720
    void TearDown() override {
        // The tests flip this switch through GlareMgr_Enable and GlareMgr_Disable, so it is put
        // back to off by hand and the next test starts from a known state.
        PEffect_SetPostEffectOff(true);
        posttest::PostTasks::TearDown();
        // Nothing here deletes the manager; it hangs below root_ and goes with the base teardown.
        // Its global must be cleared then, or a later CGlareMgr::Create would find a stale
        // instance.
        EXPECT_EQ(g_CGlareMgr, nullptr);
    }
};

TEST_F(GlareManager, StartsDisabledWithItsDefaultsAndTargets) {
    CGlareMgr* glare = CGlareMgr::Create(root_);
    ASSERT_NE(glare, nullptr);
    EXPECT_EQ(CGlareMgr::Create(root_), glare) << "one instance";
    EXPECT_FALSE(GlareMgr_IsEnabled());
    float sigma = 0, strength = 0, threshold = 0;
    // The result is 0 for a manager that is off, although all three values are written. Without a
    // manager it is 0 as well, so the result does not tell whether the outputs were filled.
    EXPECT_EQ(GlareMgr_GetParams(&sigma, &strength, &threshold), 0);
    EXPECT_FLOAT_EQ(sigma, 5.0f);
    EXPECT_FLOAT_EQ(strength, 1.0f);
    EXPECT_FLOAT_EQ(threshold, 0.5f);
    // Creation already computes the weights from the default strength of 1, with no setter or
    // update needed first.
    EXPECT_NEAR(Sum(glare->weights), 0.5f, 1e-5);
    for (int32_t id : {ENV_ID_Glare1, ENV_ID_Glare2, ENV_ID_Glare3}) {
        int32_t w = 0, h = 0;
        ASSERT_TRUE(EnvMgr_GetRenderTargetSize(id, &w, &h));
        EXPECT_EQ(w, 256) << id;
        EXPECT_EQ(h, 256) << id;
    }
    EXPECT_EQ(EnvMgr_GetEnvView(ENV_ID_Glare4), nullptr) << "the composition draws at the display size";
    // Corner 3 lies opposite the origin, so its x and y alone give the full width and height of
    // the quad.
    EXPECT_EQ(glare->screenQuad[3].x, 1280.0f);
    EXPECT_EQ(glare->screenQuad[3].y, 720.0f);
    EXPECT_EQ(glare->smallQuad[3].x, 256.0f);
}

TEST_F(GlareManager, SettersFadesAndTheStrengthSwitch) {
    ASSERT_NE(CGlareMgr::Create(root_), nullptr);
    CGlareMgr* glare = g_CGlareMgr;
    // The returned value equals the threshold passed in, 0.25; without a manager the same call
    // returns 0.
    EXPECT_FLOAT_EQ(GlareMgr_SetParams(0.0f, 2.0f, 0.25f), 0.25f);
    float sigma = 0;
    GlareMgr_GetParams(&sigma, nullptr, nullptr);
    EXPECT_FLOAT_EQ(sigma, 0.05f) << "sigma raised to 0.05";
    // The setter recomputes the weights itself: strength 2 gives a total of 1.0 before any Update
    // has run.
    EXPECT_NEAR(Sum(glare->weights), 1.0f, 1e-5);

    // Below a duration of 1 the target is set at once and a running fade stops.
    GlareMgr_FadeParams(20.0f, 1.0f, 1.0f, 1.0f);
    EXPECT_TRUE(GlareMgr_IsFading());
    GlareMgr_FadeParams(0.5f, 3.0f, 0.5f, 0.75f);
    EXPECT_FALSE(GlareMgr_IsFading());
    float strength = 0, threshold = 0;
    GlareMgr_GetParams(&sigma, &strength, &threshold);
    EXPECT_FLOAT_EQ(sigma, 3.0f);
    EXPECT_FLOAT_EQ(strength, 0.5f);
    EXPECT_FLOAT_EQ(threshold, 0.75f);

    // A linear fade over 10 frames.
    GlareMgr_FadeParams(10.0f, 3.0f, 1.5f, 0.75f);
    for (int frame = 0; frame < 5; ++frame) {
        glare->Update();
    }
    GlareMgr_GetParams(nullptr, &strength, nullptr);
    EXPECT_NEAR(strength, 1.0f, 1e-5);
    EXPECT_NEAR(Sum(glare->weights), 0.5f, 1e-5);
    // Six more make eleven updates for a fade of ten. The extra one must not carry the strength
    // past 1.5, and the fade has to report that it ended.
    for (int frame = 0; frame < 6; ++frame) {
        glare->Update();
    }
    GlareMgr_GetParams(nullptr, &strength, nullptr);
    EXPECT_FLOAT_EQ(strength, 1.5f);
    EXPECT_FALSE(GlareMgr_IsFading());

    // On, then a strength of 0 or less switches it off at the next update.
    for (float off : {0.0f, -1.0f}) {
        GlareMgr_Enable();
        EXPECT_TRUE(GlareMgr_IsEnabled());
        EXPECT_FALSE(PEffect_IsPostEffectOff());
        GlareMgr_SetParams(5.0f, off, 0.5f);
        // The setter alone leaves the glare on; it is Update that looks at the strength and turns
        // off both the glare and the shared post-effect switch.
        glare->Update();
        EXPECT_FALSE(GlareMgr_IsEnabled()) << off;
        EXPECT_TRUE(PEffect_IsPostEffectOff());
    }
    // The loop leaves a strength of -1 behind. With a positive one back in place, the switch-off
    // below can only come from GlareMgr_Disable.
    GlareMgr_SetParams(5.0f, 1.0f, 0.5f);
    GlareMgr_Enable();
    GlareMgr_Disable();
    EXPECT_FALSE(GlareMgr_IsEnabled());
    EXPECT_TRUE(PEffect_IsPostEffectOff());
}

TEST_F(GlareManager, DrawsItsFourPassesOnlyWhenEnabledOverTheGameTarget) {
    ASSERT_NE(CGlareMgr::Create(root_), nullptr);
    auto counts = [] {
        std::vector<int32_t> n;
        // Walks the ids as a range, so ENV_ID_Glare1 to ENV_ID_Glare4 must stay four consecutive
        // numbers.
        for (int32_t id = ENV_ID_Glare1; id <= ENV_ID_Glare4; ++id) {
            n.push_back(EnvMgr_GetEnv(id)->GetEntryCount());
        }
        return n;
    };
    g_CGlareMgr->Draw();
    EXPECT_EQ(counts(), std::vector<int32_t>(4, 0)) << "disabled";
    GlareMgr_Enable();
    g_CGlareMgr->Draw();
    EXPECT_EQ(counts(), std::vector<int32_t>(4, 0)) << "no game target yet";
    ASSERT_EQ(EnvMgr_CreateRenderTarget(ENV_ID_Game, 1280, 720), 1);
    g_CGlareMgr->Draw();
    // No frame ends between the three Draw calls, so entries would pile up. A count of 1 in each
    // environment shows that the two earlier calls added nothing.
    EXPECT_EQ(counts(), std::vector<int32_t>(4, 1));
}

} // namespace
