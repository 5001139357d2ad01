// The HDR and single-pass techniques without a graphics context: per-frame constants, the bloom
// weights, constants set by name, the colour-space rebuild, the owned layers, the inputs, and the
// effect object's soft-particle layer.
#include "post_compositor_support.h"

#include "render/technique_hdr.h"
#include "render/technique_single.h"
#include "scene/fizmo_effect.h"
#include "zerith/ze_camera.h"

#include <cmath>

namespace {

using comptest::CompositorTest;

class CompositorTechniques : public CompositorTest {
protected:
    // Appends to the chain, so the order of Create calls in a test decides which technique reads
    // which target. The manager is made on the first call and reused afterwards.
    CompositionTechnique* Create(int32_t id) {
        CompositorManager* manager = Manager();
        return manager != nullptr ? manager->CreateTechnique(id, -1) : nullptr;
    }
};

// Expects the default Gauss globals: multiplier 0.2, mean 0 and deviation 1. A test that changes
// them has to restore them.
TEST_F(CompositorTechniques, HdrBloomWeightsAreTheScaledNormalDensity) {
    CompositionTechnique* hdr = Create(TN_HDR);
    ASSERT_NE(hdr, nullptr);
    ASSERT_EQ(hdr->GetPassCount(), 12);
    system_->RunPreUpdate();
    system_->RunUpdate();
    // Passes 9 and 10 are the two bloom blurs. Both compute the same nine weights, with index 4 as
    // the centre sample.
    for (int32_t id : {9, 10}) {
        const CompositionPass* bloom = hdr->FindPass(id);
        SCOPED_TRACE(id);
        // At the centre the offset equals the mean, so the exponential is 1 and the weight is 0.2
        // / sqrt(2 pi), about 0.0797885.
        EXPECT_NEAR(PixelValue(bloom, "BloomWeights[4]"), 0.2 / std::sqrt(2.0 * M_PI), 1e-6);
        // With a mean of 0 the curve is symmetric, so weight 0 equals weight 8, 1 equals 7, and so
        // on.
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(PixelValue(bloom, "BloomWeights[" + std::to_string(i) + "]"),
                            PixelValue(bloom, "BloomWeights[" + std::to_string(8 - i) + "]"));
        }
        EXPECT_LT(PixelValue(bloom, "BloomWeights[0]"), PixelValue(bloom, "BloomWeights[4]"));
    }
    // A weight set by name lasts until the next update recomputes it.
    EXPECT_TRUE(hdr->SetConstant("BloomWeights[4]", 9.0f));
    // The name reaches the pass's own weight array at once. The shader set is not involved until
    // an update, and that update computes the weights again and discards the 9.
    EXPECT_EQ(static_cast<BloomPass*>(hdr->FindPass(9))->weights[4], 9.0f);
    system_->RunUpdate();
    EXPECT_NEAR(PixelValue(hdr->FindPass(9), "BloomWeights[4]"), 0.0797885, 1e-6);

    // The globals feed the next update; a deviation of 0 still gives finite weights.
    CompositorSetGaussStdDev(0.0f);
    CompositorSetGaussMultiplier(1.0f);
    system_->RunUpdate();
    for (int i = 0; i < 9; ++i) {
        EXPECT_TRUE(std::isfinite(PixelValue(hdr->FindPass(10), "BloomWeights[" + std::to_string(i) + "]"))) << i;
    }
    // Puts the changed globals back, since they outlive this test's manager and fixture.
    CompositorSetGaussStdDev(1.0f);
    CompositorSetGaussMultiplier(0.2f);
}

TEST_F(CompositorTechniques, HdrConstantsByNameAndPerFrameSizes) {
    CompositionTechnique* hdr = Create(TN_HDR);
    ASSERT_NE(hdr, nullptr);
    // Both values are set before the first update and must survive it, unlike the bloom weights,
    // which are computed anew.
    EXPECT_TRUE(Succeeds("CompositorSetConstant(TN_HDR, 'g_adapted', 1.5)"
                         " CompositorSetConstant(TN_HDR, 'fExposure', 0.5)"));
    system_->RunPreUpdate();
    system_->RunUpdate();
    EXPECT_FLOAT_EQ(PixelValue(hdr->FindPass(6), "g_adapted"), 1.5f);
    EXPECT_FLOAT_EQ(PixelValue(hdr->FindPass(11), "fExposure"), 0.5f);
    EXPECT_FLOAT_EQ(PixelValue(hdr->FindPass(11), "g_tone_map"), 1.0f);
    // The flag is an integer in the pass and arrives in the shader set as a float, so 0 becomes
    // 0.0 at the next update.
    static_cast<LDRPass*>(hdr->FindPass(11))->toneMap = 0;
    system_->RunUpdate();
    EXPECT_FLOAT_EQ(PixelValue(hdr->FindPass(11), "g_tone_map"), 0.0f);

    // Each reduction reads the environment before its own; the bright pass and the log pass the
    // game picture as the first technique.
    struct Case {
        int32_t passId;
        float sizeX;
        float sizeY;
    };
    // The sizes are one texel of the source, not of the pass's own target. Passes 0 and 1 read the
    // 1280 x 720 game picture, pass 2 a 256 x 256 target, pass 5 a 4 x 4 one and pass 8 a 1024 x
    // 1024 one.
    const Case cases[] = {
        {0, 1.0f / 1280.0f, 1.0f / 720.0f}, {1, 1.0f / 1280.0f, 1.0f / 720.0f}, {2, 1.0f / 256.0f, 1.0f / 256.0f},
        {5, 1.0f / 4.0f, 1.0f / 4.0f},      {8, 1.0f / 1024.0f, 1.0f / 1024.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.passId);
        EXPECT_FLOAT_EQ(PixelValue(hdr->FindPass(c.passId), "g_size_x"), c.sizeX);
        EXPECT_FLOAT_EQ(PixelValue(hdr->FindPass(c.passId), "g_size_y"), c.sizeY);
    }
    EXPECT_FLOAT_EQ(PixelValue(hdr->FindPass(9), "g_size_x"), 1.0f / 256.0f);
    // PixelValue answers NaN for a name the pass does not have, so NaN here means that the
    // constant is absent, not that it is badly computed.
    EXPECT_TRUE(std::isnan(PixelValue(hdr->FindPass(9), "g_size_y"))) << "the horizontal blur has no y size";

    // The input lists are examined after a draw, once the passes have bound their sources.
    system_->RunDraw();
    const CompositionPass* log = hdr->FindPass(1);
    const CompositionPass* ldr = hdr->FindPass(11);
    const CompositionPass* adapted = hdr->FindPass(6);
    ASSERT_EQ(log->inputs.size(), 1u);
    EXPECT_EQ(log->inputs[0].surface, EnvMgr_GetEnvView(ENV_ID_Game));
    EXPECT_EQ(log->inputs[0].filter, PASS_FILTER_POINT);
    // The order matters, as it fixes the texture slot: game picture first, then the adapted value
    // from pass 6, then the vertical bloom.
    ASSERT_EQ(ldr->inputs.size(), 3u);
    EXPECT_EQ(ldr->inputs[0].surface, EnvMgr_GetEnvView(ENV_ID_Game));
    EXPECT_EQ(ldr->inputs[1].surface, EnvMgr_GetEnvView(ENV_ID_LOG_ADAPTED));
    EXPECT_EQ(ldr->inputs[2].surface, EnvMgr_GetEnvView(ENV_ID_VBLOOM));
    ASSERT_EQ(adapted->inputs.size(), 2u);
    EXPECT_EQ(adapted->inputs[0].surface, EnvMgr_GetEnvView(ENV_ID_LOG_1));
    EXPECT_EQ(adapted->inputs[1].surface, EnvMgr_GetEnvView(ENV_ID_LOG_PREV));
    int32_t w = 0;
    int32_t h = 0;
    ASSERT_TRUE(EnvMgr_GetRenderTargetSize(ENV_ID_LDR, &w, &h));
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 720);
}

TEST_F(CompositorTechniques, SepiaAndRadialBlurSettersAndPerFrameLightPosition) {
    CompositionTechnique* sepia = Create(TN_Sepia);
    CompositionTechnique* blur = Create(TN_RadialBlur);
    CompositionTechnique* light = Create(TN_VolumeLight);
    ASSERT_TRUE(sepia && blur && light);
    // The arguments map by position: intensity, depth and rate for Sepia; centre x, centre y,
    // sample distance and sample strength for the blur.
    EXPECT_TRUE(Succeeds("SepiaSetParam(0.3, 0.1, 0.5) RadialBlurSetParam(0.25, 0.75, 0.2, 1.5)"));
    // Constants do not depend on the chain links, so an update without a PreUpdate is enough here.
    system_->RunUpdate();
    const CompositionPass* sp = sepia->FindPass(0);
    EXPECT_FLOAT_EQ(PixelValue(sp, "Intensity"), 0.3f);
    EXPECT_FLOAT_EQ(PixelValue(sp, "Depth"), 0.1f);
    EXPECT_FLOAT_EQ(PixelValue(sp, "Rate"), 0.5f);
    // The setter and the by-name route write the same stored value, so the later call wins.
    EXPECT_TRUE(Succeeds("CompositorSetConstant(TN_Sepia, 'Rate', 0.75)"));
    system_->RunUpdate();
    EXPECT_FLOAT_EQ(PixelValue(sp, "Rate"), 0.75f);
    const CompositionPass* bp = blur->FindPass(0);
    EXPECT_FLOAT_EQ(PixelValue(bp, "CenterX"), 0.25f);
    EXPECT_FLOAT_EQ(PixelValue(bp, "CenterY"), 0.75f);
    EXPECT_FLOAT_EQ(PixelValue(bp, "SampleDist"), 0.2f);
    EXPECT_FLOAT_EQ(PixelValue(bp, "SampleStrength"), 1.5f);

    CompositionPass* vl = light->FindPass(1);
    ASSERT_NE(vl, nullptr);
    EXPECT_EQ(light->FindPass(0), nullptr) << "the volume-light pass has id 1";
    EXPECT_TRUE(light->SetConstant("ScreenLightPosX", 0.1f));
    // The name is accepted and the member changes, but the next update writes the light position
    // again: 0.1 becomes 0.8. Density below is not rewritten per frame and keeps its 0.5.
    EXPECT_EQ(static_cast<VLVolumeLightPass*>(vl)->screenLightPosX, 0.1f);
    system_->RunUpdate();
    EXPECT_FLOAT_EQ(PixelValue(vl, "ScreenLightPosX"), 0.8f);
    EXPECT_FLOAT_EQ(PixelValue(vl, "ScreenLightPosY"), 0.5f);
    EXPECT_TRUE(light->SetConstant("Density", 0.5f));
    system_->RunUpdate();
    EXPECT_FLOAT_EQ(PixelValue(vl, "Density"), 0.5f) << "the other constants keep what was set";
}

TEST_F(CompositorTechniques, ColourSpaceSwitchRebuildsOnceWithTheDefinition) {
    CompositionTechnique* filter = Create(TN_ColorFilter);
    ASSERT_NE(filter, nullptr);
    auto* pass = static_cast<ColorFilterPass*>(filter->FindPass(0));
    ASSERT_NE(pass, nullptr);
    // The definition is the inverse of the member: colorSpace 0 gives "1" and colorSpace 1 gives
    // "0".
    EXPECT_EQ(pass->defines.at("COLORSPACE"), "1");
    // Counts are compared with this starting value, so the builds made during creation do not
    // matter.
    const int32_t builds = pass->buildCount;
    system_->RunUpdate();
    EXPECT_EQ(pass->buildCount, builds) << "no change, no rebuild";
    // Assigning the member is enough: the update notices the difference, sets the definition and
    // rebuilds. The following update finds no difference and leaves the count alone.
    pass->colorSpace = 1;
    system_->RunUpdate();
    EXPECT_EQ(pass->buildCount, builds + 1);
    // The size stays 1 because the new definition replaces the old one under the same name.
    EXPECT_EQ(pass->defines.size(), 1u);
    EXPECT_EQ(pass->defines.at("COLORSPACE"), "0");
    system_->RunUpdate();
    EXPECT_EQ(pass->buildCount, builds + 1) << "once";
    pass->colorSpace = 0;
    system_->RunUpdate();
    EXPECT_EQ(pass->defines.at("COLORSPACE"), "1");
}

TEST_F(CompositorTechniques, OwnedLayersAndTheirCameras) {
    ZeCamera* game = EnvMgr_GetEnv(ENV_ID_Game)->GetCamera();
    ASSERT_NE(game, nullptr);
    CompositionTechnique* soft = Create(TN_SoftParticles);
    ASSERT_NE(soft, nullptr);
    int32_t w = 0;
    int32_t h = 0;
    // The particle layer is half the display in both directions, 1280 / 2 by 720 / 2, and its
    // screen centre is halved with it.
    ASSERT_TRUE(EnvMgr_GetRenderTargetSize(ENV_ID_GameFizmo, &w, &h));
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 360);
    ZeEnv* fizmo = EnvMgr_GetEnv(ENV_ID_GameFizmo);
    ZeVector2 centre{};
    fizmo->GetScreen()->GetCenter(&centre);
    EXPECT_EQ(centre.x, 320.0f);
    EXPECT_EQ(centre.y, 180.0f);
    // Starts from opaque white so that the zeros checked after the update prove that the technique
    // sets the clear colour itself.
    fizmo->SetClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    game->SetPosition(1.0f, 2.0f, 3.0f);
    game->SetTarget(4.0f, 5.0f, 6.0f);
    system_->RunUpdate();
    // The layer takes the game camera's description every frame.
    const ZeCameraBlock* layerView = fizmo->GetCamera()->GetKxCamera();
    ASSERT_NE(layerView, nullptr);
    // Position (1, 2, 3) and target (4, 5, 6) differ in every component, so a mixed-up axis or a
    // swapped eye and target would show.
    EXPECT_EQ(layerView->eye[1], 2.0f);
    EXPECT_EQ(layerView->target[2], 6.0f);
    EXPECT_EQ(fizmo->m_fClearR, 0.0f);
    EXPECT_EQ(fizmo->m_fClearA, 0.0f);

    ZeCamera* gameCam = CameraTableGetCamera(CAM_ID_Game);
    // A marker value: the Border technique's update must bring the game camera's near distance
    // back to 0.1.
    gameCam->SetNear(2.0f);
    ASSERT_NE(Create(TN_Border), nullptr);
    ASSERT_TRUE(EnvMgr_GetRenderTargetSize(ENV_ID_Border, &w, &h));
    EXPECT_EQ(w, 1280);
    system_->RunUpdate();
    EXPECT_FLOAT_EQ(gameCam->GetNear(), 0.1f);

    ASSERT_NE(Create(TN_Refraction), nullptr);
    ASSERT_TRUE(EnvMgr_GetRenderTargetSize(ENV_ID_RefractMap, &w, &h));
    EXPECT_EQ(h, 720);
    system_->RunUpdate();
    // Compares the two cameras with each other. The check after the move to -7 then shows that the
    // copy is repeated on later updates and not made once at creation.
    EXPECT_EQ(CameraTableGetCamera(CAM_ID_RefractMap)->GetKxCamera()->eye[0], gameCam->GetKxCamera()->eye[0]);
    gameCam->SetPosition(-7.0f, 0.0f, 0.0f);
    system_->RunUpdate();
    EXPECT_EQ(CameraTableGetCamera(CAM_ID_RefractMap)->GetKxCamera()->eye[0], -7.0f);
}

TEST_F(CompositorTechniques, InputsOfTheLayeredPasses) {
    // Creation order is chain order here: refraction reads the game picture, the border reads
    // refraction's result, and the soft particles read the border's.
    CompositionTechnique* refraction = Create(TN_Refraction);
    CompositionTechnique* border = Create(TN_Border);
    CompositionTechnique* soft = Create(TN_SoftParticles);
    ASSERT_TRUE(refraction && border && soft);
    auto* pass = static_cast<RefractionPass*>(refraction->FindPass(0));
    struct Case {
        const char* value;
        size_t inputs;
    };
    // A null value leaves the initial setting, which gives two inputs. The rows run on the same
    // pass, so they also show the depth inputs being dropped again. 0.6 must count as on; cutting
    // it to a whole number would give 0 and two inputs.
    const Case cases[] = {{nullptr, 2}, {"1.0", 4}, {"0.0", 2}, {"0.6", 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value != nullptr ? c.value : "initial");
        if (c.value != nullptr) {
            EXPECT_TRUE(Succeeds(std::string("CompositorSetConstant(TN_Refraction, 'EnableDepthWritting', ") +
                                 c.value + ")"));
        }
        system_->RunPreUpdate();
        system_->RunUpdate();
        system_->RunDraw();
        ZeEnvEndFrameAll();
        // The list is filled anew for a frame. If inputs piled up, the count would not fall from 4
        // back to 2.
        EXPECT_EQ(pass->inputs.size(), c.inputs);
    }
    ASSERT_EQ(pass->inputs.size(), 4u);
    // Refraction is first: it reads the game picture; the border follows it.
    EXPECT_EQ(pass->inputs[0].surface, EnvMgr_GetEnvView(ENV_ID_Game));
    EXPECT_EQ(pass->inputs[1].surface, EnvMgr_GetEnvView(ENV_ID_RefractMap));
    EXPECT_EQ(pass->inputs[2].surface, EnvMgr_GetEnvDepth(ENV_ID_Game));
    EXPECT_EQ(pass->inputs[3].surface, EnvMgr_GetEnvDepth(ENV_ID_RefractMap));
    const CompositionPass* bp = border->FindPass(0);
    ASSERT_EQ(bp->inputs.size(), 4u);
    // The colour comes from the technique before it, but the depth still comes from the game
    // environment, since the chained pictures carry colour alone between these passes.
    EXPECT_EQ(bp->inputs[0].surface, EnvMgr_GetEnvView(ENV_ID_RefractCombine));
    EXPECT_EQ(bp->inputs[1].surface, EnvMgr_GetEnvDepth(ENV_ID_Game));
    EXPECT_EQ(bp->inputs[2].surface, EnvMgr_GetEnvView(ENV_ID_Border));
    EXPECT_EQ(bp->inputs[3].surface, EnvMgr_GetEnvDepth(ENV_ID_Border));
    const CompositionPass* sp = soft->FindPass(0);
    ASSERT_EQ(sp->inputs.size(), 2u);
    EXPECT_EQ(sp->inputs[0].surface, EnvMgr_GetEnvView(ENV_ID_BorderComposer));
    EXPECT_EQ(sp->inputs[1].surface, EnvMgr_GetEnvView(ENV_ID_GameFizmo));
    for (const PassInput& input : sp->inputs) {
        EXPECT_EQ(input.addressMode, PASS_ADDRESS_CLAMP);
        EXPECT_EQ(input.filter, PASS_FILTER_LINEAR);
    }
}

TEST_F(CompositorTechniques, EffectObjectsUseTheSoftParticleLayerOnlyWhileItIsOn) {
    // Makes a new effect object per call, so the layer is chosen under the compositor's state at
    // that moment. The requested layer stays as given even when another is used for drawing.
    auto layerFor = [](int32_t requested) {
        auto* effect = new FizmoEffect(nullptr, nullptr, 0);
        effect->SetDrawLayer(requested);
        const int32_t layer = effect->GetDrawLayer();
        EXPECT_EQ(effect->GetRequestedLayer(), requested);
        // The layer was read into a local first, because the object must not be used after its
        // release.
        effect->Release();
        return layer;
    };
    EXPECT_EQ(layerFor(FIZMO_SOFT_PARTICLE_LAYER), FIZMO_EFFECT_LAYER) << "no compositor";
    CompositionTechnique* soft = Create(TN_SoftParticles);
    ASSERT_NE(soft, nullptr);
    EXPECT_EQ(layerFor(FIZMO_SOFT_PARTICLE_LAYER), ENV_ID_GameFizmo);
    soft->SetEnabled(false);
    // The technique still exists but is disabled, so existence alone is not enough. No PreUpdate
    // is needed for the flag to count.
    EXPECT_EQ(layerFor(FIZMO_SOFT_PARTICLE_LAYER), FIZMO_EFFECT_LAYER);
    EXPECT_EQ(layerFor(FIZMO_EFFECT_LAYER), FIZMO_EFFECT_LAYER);
}

} // namespace
