// The depth-of-field and depth techniques without shaders: the focus distances turned into
// device depths from the Game camera every frame (clamping, the near = far nudge, double
// precision), the asymmetric bloom weights, the passes' targets, constants and inputs.
#include "post_compositor_support.h"

#include "render/env_mgr.h"
#include "render/technique_dof.h"
#include "runner/camera_table.h"
#include "zerith/ze_camera.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Needs no fixture, as the clamp works on the struct alone.
TEST(DofFocus, DistancesClampIntoOrder) {
    struct Case {
        const char* what;
        DOFFocusDistances in;
        DOFFocusDistances out;
    };
    // The values are near blur, focus start, focus end and far blur, settled from left to right.
    // One that lies behind its predecessor is moved to 0.01 beyond it: 0.5 after 1.0 becomes 1.01.
    // Equal values stay, as the default pair 0.01 and 0.01 shows.
    const Case cases[] = {
        {"defaults stay", {0.01f, 0.01f, 35.0f, 100.0f}, {0.01f, 0.01f, 35.0f, 100.0f}},
        {"near blur behind the focus start pushes it",
         {1.0f, 0.5f, 35.0f, 100.0f},
         {1.0f, 1.01f, 35.0f, 100.0f}},
        {"near blur raised to 0.01", {-3.0f, 0.01f, 35.0f, 100.0f}, {0.01f, 0.01f, 35.0f, 100.0f}},
        {"focus start behind its end", {0.01f, 50.0f, 35.0f, 100.0f}, {0.01f, 50.0f, 50.01f, 100.0f}},
        {"everything behind the far blur", {0.01f, 0.01f, 200.0f, 100.0f}, {0.01f, 0.01f, 200.0f, 200.01f}},
    };
    for (const Case& c : cases) {
        // The clamp changes its argument in place, so it gets a copy of the row.
        DOFFocusDistances d = c.in;
        DOF_ClampFocusDistances(&d);
        EXPECT_FLOAT_EQ(d.nearBlur, c.out.nearBlur) << c.what;
        EXPECT_FLOAT_EQ(d.focusStart, c.out.focusStart) << c.what;
        EXPECT_FLOAT_EQ(d.focusEnd, c.out.focusEnd) << c.what;
        EXPECT_FLOAT_EQ(d.farBlur, c.out.farBlur) << c.what;
    }
}

TEST(DofFocus, ConstantsAreDeviceDepthsOfTheRange) {
    const DOFFocusDistances d;
    const DOFFocusConstants c = DOF_FocusConstants(d, 1.0, 10000.0);
    // Device depth of a distance z is far / (far - near) * (1 - near / z). With near 1, far 10000
    // and z = 35 that is 1.0001 * 0.971429, about 0.97153.
    EXPECT_NEAR(c.FocusDepthMax, 10000.0 / 9999.0 * (1.0 - 1.0 / 35.0), 1e-6);
    EXPECT_NEAR(c.FocusDepthMax, 0.97152, 1e-5);
    // Focus start (0.01) lies before the near plane: a negative depth, and the near ramp is empty.
    EXPECT_LT(c.FocusDepthMin, 0.0f);
    // Near blur and focus start are both 0.01, so the ramp between them has no length. The large
    // fixed rate stands in for a division by zero.
    EXPECT_FLOAT_EQ(c.BlurRateNear, 1e24f);
    const double far100 = 10000.0 / 9999.0 * (1.0 - 1.0 / 100.0);
    // The rate is one over the ramp length in device depth: 1 / (0.990099 - 0.971526), about 53.8.
    // The tolerance is wide because the small difference enlarges the rounding of the float
    // operand.
    EXPECT_NEAR(c.BlurRateFar, 1.0 / (far100 - double(c.FocusDepthMax)), 1e-2);

    // Near equal to far is nudged, at small and at large distances alike (the nudge is lost in
    // single precision at 1e6).
    for (double plane : {100.0, 1e6}) {
        // With equal planes, far - near is 0 and the depth formula would divide by it.
        const DOFFocusConstants n = DOF_FocusConstants(d, plane, plane);
        for (float v : {n.FocusDepthMin, n.FocusDepthMax, n.BlurRateNear, n.BlurRateFar}) {
            EXPECT_TRUE(std::isfinite(v)) << plane << " " << v;
        }
    }
}

TEST(DofFocus, BloomWeightsLeanTowardsTheMean) {
    float w[9];
    DOF_BloomWeights(w);
    // Index 4 is offset 0, which lies 0.1 from the mean. With deviation 0.3 (variance 0.09) and
    // scale 0.3 the weight is about 0.377.
    const double g4 = std::exp(-(0.1 * 0.1) / (2 * 0.09)) / std::sqrt(2 * M_PI * 0.09) * 0.3;
    EXPECT_NEAR(w[4], g4, 1e-6);
    EXPECT_GT(w[8], w[0]) << "mean 0.1: the positive side weighs more";
    EXPECT_GT(w[5], w[3]);
}

class DofTechnique : public comptest::CompositorTest {
protected:
    void SetUp() override {
        comptest::CompositorTest::SetUp();
        // The distances are a global that the update also writes to, so they are set to defaults
        // before a test and again after it.
        g_DOFFocusDistances = DOFFocusDistances{};
    }
    void TearDown() override {
        g_DOFFocusDistances = DOFFocusDistances{};
        comptest::CompositorTest::TearDown();
    }
};

TEST_F(DofTechnique, UpdateTurnsTheGameCameraIntoTheFocusConstants) {
    ZeCamera* camera = CameraTableGetCamera(CAM_ID_Game);
    ASSERT_NE(camera, nullptr);
    // The same planes as in the range test above, so the expected maximum depth is again about
    // 0.97152.
    camera->SetNear(1.0f);
    camera->SetFar(10000.0f);
    CompositorManager* manager = Manager();
    CompositionTechnique* dof = manager->CreateTechnique(TN_DepthOfField);
    ASSERT_NE(dof, nullptr);
    ASSERT_EQ(dof->GetPassCount(), 4);
    const int32_t envs[4] = {ENV_ID_DOFSelect, ENV_ID_DOFHBloom, ENV_ID_DOFVBloom, ENV_ID_DOFCompose};
    // Position in the list and pass id agree for this technique, so GetPassAt(i) and FindPass(i)
    // give the same pass.
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(dof->GetPassAt(i)->envId, envs[i]);
        EXPECT_EQ(dof->GetPassAt(i)->passId, i);
    }
    // Puts the focus start before the near blur on purpose, so that the update has something to
    // clamp.
    g_DOFFocusDistances.focusStart = 0.5f;
    g_DOFFocusDistances.nearBlur = 1.0f;
    manager->PreUpdate();
    manager->Update();
    // The clamped distance is written back to the global, not just used for the constants.
    EXPECT_FLOAT_EQ(g_DOFFocusDistances.focusStart, 1.01f);
    for (int32_t id : {DOF_PASS_SELECT, DOF_PASS_COMPOSE}) {
        EXPECT_NEAR(PixelValue(dof->FindPass(id), "FocusDepthMax"), 0.97152f, 1e-5) << id;
        // The clamped 1.01 is what counts: 1.0001 * (1 - 1 / 1.01) is about 0.0099. The unclamped
        // 0.5 would lie before the near plane and give a negative depth.
        EXPECT_NEAR(PixelValue(dof->FindPass(id), "FocusDepthMin"), 10000.0 / 9999.0 * (1.0 - 1.0 / 1.01),
                    1e-5);
    }
    // A constant set by name lasts until the next update.
    EXPECT_TRUE(dof->SetConstant("FocusDepthMax", 0.5f));
    manager->Update();
    EXPECT_NEAR(PixelValue(dof->FindPass(DOF_PASS_SELECT), "FocusDepthMax"), 0.97152f, 1e-5);

    // The bloom passes: the weights and the one-texel steps of their sources.
    float w[9];
    DOF_BloomWeights(w);
    for (int32_t id : {DOF_PASS_HBLOOM, DOF_PASS_VBLOOM}) {
        for (int i = 0; i < 9; ++i) {
            EXPECT_FLOAT_EQ(PixelValue(dof->FindPass(id), "BloomWeights[" + std::to_string(i) + "]"), w[i]);
        }
    }
    // Both blurs read full-size targets, so the steps are one texel of 1280 across and one of 720
    // down.
    EXPECT_FLOAT_EQ(PixelValue(dof->FindPass(DOF_PASS_HBLOOM), "g_size_x"), 1.0f / 1280.0f);
    EXPECT_FLOAT_EQ(PixelValue(dof->FindPass(DOF_PASS_VBLOOM), "g_size_y"), 1.0f / 720.0f);

    // Near equal to far: finite constants.
    camera->SetNear(100.0f);
    camera->SetFar(100.0f);
    manager->Update();
    for (const char* name : {"FocusDepthMin", "FocusDepthMax", "BlurRateNear", "BlurRateFar"}) {
        EXPECT_TRUE(std::isfinite(PixelValue(dof->FindPass(DOF_PASS_COMPOSE), name))) << name;
    }
}

TEST_F(DofTechnique, InputsOfThePassesAndTheDepthView) {
    CompositorManager* manager = Manager();
    CompositionTechnique* dof = manager->CreateTechnique(TN_DepthOfField);
    CompositionTechnique* depth = manager->CreateTechnique(TN_Depth);
    ASSERT_NE(dof, nullptr);
    ASSERT_NE(depth, nullptr);
    // The three stages are called on the manager directly, in frame order; the inputs below depend
    // on the links made first and are read after the draw.
    manager->PreUpdate();
    manager->Update();
    manager->Draw();
    const CompositionPass* select = dof->FindPass(DOF_PASS_SELECT);
    ASSERT_EQ(select->inputs.size(), 2u);
    EXPECT_EQ(select->inputs[0].surface, EnvMgr_GetEnvView(ENV_ID_Game));
    EXPECT_EQ(select->inputs[1].surface, EnvMgr_GetEnvDepth(ENV_ID_Game));
    EXPECT_EQ(dof->FindPass(DOF_PASS_HBLOOM)->inputs[0].surface, EnvMgr_GetEnvView(ENV_ID_DOFSelect));
    EXPECT_EQ(dof->FindPass(DOF_PASS_VBLOOM)->inputs[0].surface, EnvMgr_GetEnvView(ENV_ID_DOFHBloom));
    const CompositionPass* compose = dof->FindPass(DOF_PASS_COMPOSE);
    // The compose pass needs the sharp picture again beside the blurred one, so its first input
    // goes back to the source of the technique and not to the pass before it.
    ASSERT_EQ(compose->inputs.size(), 3u);
    EXPECT_EQ(compose->inputs[0].surface, EnvMgr_GetEnvView(ENV_ID_Game));
    EXPECT_EQ(compose->inputs[1].surface, EnvMgr_GetEnvDepth(ENV_ID_Game));
    EXPECT_EQ(compose->inputs[2].surface, EnvMgr_GetEnvView(ENV_ID_DOFVBloom));
    EXPECT_EQ(compose->vertexFile, "DOFCompose");

    const CompositionPass* view = depth->GetPassAt(0);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->envId, ENV_ID_Depth);
    EXPECT_EQ(view->pixelFile, "Depth");
    EXPECT_FLOAT_EQ(PixelValue(view, "Exponent"), 64.0f);
    ASSERT_EQ(view->inputs.size(), 1u);
    // The depth view reads the game's depth although depth of field stands before it in the chain.
    // It is still the last enabled technique, so its target becomes the output.
    EXPECT_EQ(view->inputs[0].surface, EnvMgr_GetEnvDepth(ENV_ID_Game));
    EXPECT_EQ(manager->GetOutputEnvId(), ENV_ID_Depth);
}

} // namespace
