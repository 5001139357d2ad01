// The anti-aliasing technique without shaders: its own lookup tables (the area under the
// re-vectorised boundary, the search rule), the definitions its passes compile with, its pass
// targets in drawing order and the inputs each pass reads at the head of the chain and behind
// another technique.
#include "post_compositor_support.h"

#include "render/env_mgr.h"
#include "render/technique_smaa.h"
#include "zerith/ze_env.h"
#include "zerith/ze_texture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(SmaaAreaShares, FollowTheShapeOfTheRun) {
    struct Case {
        const char* what;
        // e1 and e2 are the crossing kinds at the two ends, and d1 and d2 count the pixels between
        // this one and each end. The run is therefore d1 + d2 + 1 pixels long.
        int32_t e1, e2, d1, d2;
        float offset;
        float intoNeighbour, intoPixel;
    };
    // Heights: a crossing on the pixel's side pulls the boundary to -0.5 at that end, one on the
    // neighbour's side to +0.5.
    const Case cases[] = {
        {"straight run, no crossing", SMAA_CROSS_NONE, SMAA_CROSS_NONE, 3, 4, 0.0f, 0.0f, 0.0f},
        {"crossings on both sides at both ends cancel", SMAA_CROSS_BOTH, SMAA_CROSS_BOTH, 2, 2, 0.0f, 0.0f,
         0.0f},
        {"one-pixel step (45 degrees): an eighth each way", SMAA_CROSS_NEIGHBOUR, SMAA_CROSS_PIXEL, 0, 0,
         0.0f, 0.125f, 0.125f},
        {"L run, pixel at the crossing end", SMAA_CROSS_PIXEL, SMAA_CROSS_NONE, 0, 3, 0.0f, 0.0f, 0.4375f},
        {"L run, pixel at the far end", SMAA_CROSS_PIXEL, SMAA_CROSS_NONE, 3, 0, 0.0f, 0.0f, 0.0625f},
        {"U run centre pixel of five", SMAA_CROSS_PIXEL, SMAA_CROSS_PIXEL, 2, 2, 0.0f, 0.0f, 0.05f},
        {"U run end pixel of five", SMAA_CROSS_PIXEL, SMAA_CROSS_PIXEL, 0, 4, 0.0f, 0.0f, 0.4f},
        {"offset moves a straight run's boundary nowhere", SMAA_CROSS_NONE, SMAA_CROSS_NONE, 1, 1, 0.25f,
         0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        // In an L run of four, the height goes from -0.5 to 0. The first pixel spans 0.5 to 0.375
        // and averages 0.4375, and the last spans 0.125 to 0 and averages 0.0625. A U run of five
        // returns to 0 in its middle, so its end pixel averages 0.5 and 0.3, which is 0.4.
        const SMAAShares s = SMAA_AreaShares(c.e1, c.e2, c.d1, c.d2, c.offset);
        EXPECT_NEAR(s.intoNeighbour, c.intoNeighbour, 1e-3) << c.what;
        EXPECT_NEAR(s.intoPixel, c.intoPixel, 1e-3) << c.what;
    }
    // Turning the run upside down swaps the shares; reversing it keeps them.
    for (int32_t d1 = 0; d1 < 6; ++d1) {
        // d2 is 5 - d1, so the run stays six pixels long while the loop visits each pixel in it.
        // At d1 0 the height falls from 0.5 to 0.333, giving about 0.417 into the neighbour and
        // nothing into the pixel.
        const SMAAShares a = SMAA_AreaShares(SMAA_CROSS_NEIGHBOUR, SMAA_CROSS_PIXEL, d1, 5 - d1, 0.0f);
        const SMAAShares flipped = SMAA_AreaShares(SMAA_CROSS_PIXEL, SMAA_CROSS_NEIGHBOUR, d1, 5 - d1, 0.0f);
        // Swapping the crossing kinds alone mirrors the heights, as above. Swapping the distances
        // too reads the same run from its other end, so both shares must stay as they were.
        const SMAAShares reversed = SMAA_AreaShares(SMAA_CROSS_PIXEL, SMAA_CROSS_NEIGHBOUR, 5 - d1, d1, 0.0f);
        EXPECT_NEAR(a.intoNeighbour, flipped.intoPixel, 1e-5) << d1;
        EXPECT_NEAR(a.intoPixel, flipped.intoNeighbour, 1e-5) << d1;
        EXPECT_NEAR(a.intoNeighbour, reversed.intoNeighbour, 1e-5) << d1;
        EXPECT_NEAR(a.intoPixel, reversed.intoPixel, 1e-5) << d1;
    }
    // A negative distance is no run.
    const SMAAShares none = SMAA_AreaShares(SMAA_CROSS_PIXEL, SMAA_CROSS_PIXEL, -1, 2, 0.0f);
    EXPECT_EQ(none.intoNeighbour + none.intoPixel, 0.0f);
}

TEST(SmaaLookupTextures, HaveThePublishedSizesAndHoldTheShares) {
    const std::vector<uint8_t> area = SMAA_BuildAreaTexture();
    // The width is two halves of 80 texels, each five crossing kinds of 16 distances, and the
    // height is seven bands of 80 rows. Each texel takes two bytes, the share into the neighbour
    // first and the share into the pixel second.
    ASSERT_EQ(area.size(), size_t(160) * 560 * 2);
    auto texel = [&](int32_t x, int32_t y, int channel) {
        return int(area[(size_t(y) * 160 + size_t(x)) * 2 + channel]);
    };
    // Cell (e1, e2) at (16 e1 + d1, 16 e2 + d2) of band 0.
    struct Probe {
        int32_t e1, e2, d1, d2;
    };
    const Probe probes[] = {{0, 0, 5, 5}, {2, 1, 0, 0}, {1, 0, 0, 3},
                            {1, 1, 2, 2}, {3, 2, 7, 9}, {2, 2, 15, 15}};
    for (const Probe& p : probes) {
        const SMAAShares s = SMAA_AreaShares(p.e1, p.e2, p.d1, p.d2, 0.0f);
        // The probe 3, 2, 7, 9 reads column 16 * 3 + 7 = 55 and row 16 * 2 + 9 = 41.
        const int32_t x = 16 * p.e1 + p.d1;
        const int32_t y = 16 * p.e2 + p.d2;
        // Storing a share as a byte can move it by up to 0.5, so the tolerance of 0.6 allows for
        // rounding and a little float error.
        EXPECT_NEAR(texel(x, y, 0), s.intoNeighbour * 255.0f, 0.6f) << x << "," << y;
        EXPECT_NEAR(texel(x, y, 1), s.intoPixel * 255.0f, 0.6f) << x << "," << y;
        // The diagonal half holds half of it.
        EXPECT_NEAR(texel(80 + x, y, 1), s.intoPixel * 0.5f * 255.0f, 0.6f) << x << "," << y;
    }
    // Kind 4 counts as no crossing.
    for (int channel = 0; channel < 2; ++channel) {
        // Column 67 is kind 4 at distance 3, and it must equal column 3, which is kind 0 at the
        // same distance.
        EXPECT_EQ(texel(16 * 4 + 3, 16 + 2, channel), texel(3, 16 + 2, channel)) << channel;
    }
    // A later band shifts the boundary: the one-pixel step is no longer balanced there.
    const int32_t stepX = 16 * SMAA_CROSS_NEIGHBOUR;
    // Both distances are 0 in this cell, so band 0 holds the balanced one-pixel step with equal
    // bytes. Band 2 starts at row 160, and its offset raises the boundary and enlarges the
    // neighbour's share.
    const int32_t stepY = 16 * SMAA_CROSS_PIXEL;
    EXPECT_EQ(texel(stepX, stepY, 0), texel(stepX, stepY, 1));
    EXPECT_GT(texel(stepX, 80 * 2 + stepY, 0), texel(stepX, 80 * 2 + stepY, 1)) << "offset +0.25 band";

    const std::vector<uint8_t> search = SMAA_BuildSearchTexture();
    // This table has one byte for each texel, so the index is simply y * 64 + x.
    ASSERT_EQ(search.size(), size_t(64) * 16);
    struct Rule {
        int32_t x, y;
        uint8_t value;
    };
    // The probes sit on both sides of each limit: 255 is expected from column 32 onwards in rows 0
    // to 7, and 0 at column 31 or from row 8 down.
    const Rule rules[] = {{63, 0, 255}, {32, 7, 255}, {31, 0, 0}, {63, 8, 0}, {0, 15, 0}, {63, 15, 0}};
    for (const Rule& r : rules) {
        EXPECT_EQ(search[size_t(r.y) * 64 + size_t(r.x)], r.value) << r.x << "," << r.y;
    }
}

class SmaaTechnique : public comptest::CompositorTest {};

TEST_F(SmaaTechnique, DefinitionsCarryThePixelSizeAndOnlyThePreset) {
    CompositorManager* manager = Manager();
    auto* smaa = dynamic_cast<SMAATechnique*>(manager->CreateTechnique(TN_SMAA));
    ASSERT_NE(smaa, nullptr);
    EXPECT_EQ(smaa->preset, SMAA_PRESET_INDEX_HIGH);
    // The pixel size is text because it is pasted into the shader source as a definition, so the
    // string must match exactly, spaces included.
    const std::map<std::string, std::string> expected = {{"SMAA_PIXEL_SIZE", "float2(1.0 / 1280, 1.0 / 720)"},
                                                         {"SMAA_PRESET_HIGH", "1"}};
    EXPECT_EQ(smaa->defineMap, expected);
    ASSERT_EQ(smaa->GetPassCount(), 5);
    for (const CompositionPass* pass : smaa->passes) {
        EXPECT_EQ(pass->defines, expected) << pass->passId;
        EXPECT_EQ(pass->vertexFile, "SMAA");
        EXPECT_EQ(pass->pixelFile, "SMAA");
        EXPECT_EQ(pass->width, 1280u);
        EXPECT_EQ(pass->height, 720u);
        EXPECT_TRUE(pass->vertexConstants.empty() && pass->pixelConstants.empty());
    }
    // Another preset takes effect at the next build only.
    smaa->preset = SMAA_PRESET_INDEX_ULTRA;
    // Passes keep the definitions they were built with, so changing the preset leaves the existing
    // ones alone.
    EXPECT_EQ(smaa->passes[0]->defines.count("SMAA_PRESET_ULTRA"), 0u);
    // The technique is released before its passes are deleted. The list is then emptied, since it
    // would otherwise still hold the deleted pointers and passes[0] is read after the rebuild.
    smaa->Release();
    for (CompositionPass* pass : smaa->passes) {
        delete pass;
    }
    smaa->passes.clear();
    smaa->BuildPasses();
    EXPECT_EQ(smaa->passes[0]->defines.count("SMAA_PRESET_ULTRA"), 1u);
    // The rebuild must also drop the old preset, so that the shader sees a single one.
    EXPECT_EQ(smaa->passes[0]->defines.count("SMAA_PRESET_HIGH"), 0u);
    // An index with no preset gives an empty string, not null.
    EXPECT_STREQ(SMAATechnique::PresetName(5), "");
}

TEST_F(SmaaTechnique, PassesDrawInOrderAndReadTheChainInput) {
    CompositorManager* manager = Manager();
    CompositionTechnique* smaa = manager->CreateTechnique(TN_SMAA);
    ASSERT_NE(smaa, nullptr);
    struct Expect {
        int32_t env;
        const char* vertex;
        const char* pixel;
    };
    const Expect order[] = {
        {ENV_ID_SMAA_EDGEDETECTION, "SMAAEdgeDetectionVS", "SMAALumaEdgeDetectionPS"},
        {ENV_ID_SMAA_EDGEDETECTION, "SMAAEdgeDetectionVS", "SMAAColorEdgeDetectionPS"},
        {ENV_ID_SMAA_EDGEDETECTION, "SMAAEdgeDetectionVS", "SMAADepthEdgeDetectionPS"},
        {ENV_ID_SMAA_BLENDWEIGHTCALCULATION, "SMAABlendingWeightCalculationVS",
         "SMAABlendingWeightCalculationPS"},
        {ENV_ID_SMAA_NEIGHBORHOODBLENDING, "SMAANeighborhoodBlendingVS", "SMAANeighborhoodBlendingPS"},
    };
    for (int32_t i = 0; i < 5; ++i) {
        const CompositionPass* pass = smaa->GetPassAt(i);
        ASSERT_NE(pass, nullptr);
        // The pass id is also the position in the list, so GetPassAt and FindPass agree on these
        // five.
        EXPECT_EQ(pass->passId, i);
        EXPECT_EQ(pass->envId, order[i].env) << i;
        EXPECT_EQ(pass->vertexEntry, order[i].vertex) << i;
        EXPECT_EQ(pass->pixelEntry, order[i].pixel) << i;
    }
    // The frame steps run before the inputs are examined, because the surfaces are checked as the
    // frame left them.
    manager->PreUpdate();
    manager->Update();
    manager->Draw();
    // The three edge passes all went into the edge environment.
    EXPECT_EQ(EnvMgr_GetEnv(ENV_ID_SMAA_EDGEDETECTION)->GetEntryCount(), 3);
    EXPECT_EQ(EnvMgr_GetEnv(ENV_ID_SMAA_BLENDWEIGHTCALCULATION)->GetEntryCount(), 1);
    EXPECT_EQ(EnvMgr_GetEnv(ENV_ID_SMAA_NEIGHBORHOODBLENDING)->GetEntryCount(), 1);
    const ZeRenderAttr* attr = EnvMgr_GetEnv(ENV_ID_SMAA_EDGEDETECTION)->GetAttr();
    ASSERT_NE(attr, nullptr);
    EXPECT_EQ(attr->switches[0], 1) << "the anti-aliasing switch";
    EXPECT_EQ(attr->switches[3] + attr->switches[4] + attr->switches[5], 0) << "the post-pass switches";

    // As the first technique, the colour passes read the game picture.
    ZeTextureSurface* game = EnvMgr_GetEnvView(ENV_ID_Game);
    // Without this check a missing game picture could equal a missing input, and the comparisons
    // below would pass with null on both sides.
    ASSERT_NE(game, nullptr);
    for (int32_t id : {SMAA_PASS_LUMA_EDGES, SMAA_PASS_COLOR_EDGES, SMAA_PASS_NEIGHBORHOOD}) {
        ASSERT_FALSE(smaa->FindPass(id)->inputs.empty());
        EXPECT_EQ(smaa->FindPass(id)->inputs[0].surface, game) << id;
    }
    // Depth edges come from the depth surface of the Game environment, unlike the colour passes,
    // which take its picture.
    EXPECT_EQ(smaa->FindPass(SMAA_PASS_DEPTH_EDGES)->inputs[0].surface, EnvMgr_GetEnvDepth(ENV_ID_Game));
    const CompositionPass* weights = smaa->FindPass(SMAA_PASS_BLEND_WEIGHTS);
    // The weights pass reads the edges drawn before it, then the area table and the search table,
    // told apart below by their sizes.
    ASSERT_EQ(weights->inputs.size(), 3u);
    EXPECT_EQ(weights->inputs[0].surface, EnvMgr_GetEnvView(ENV_ID_SMAA_EDGEDETECTION));
    ASSERT_NE(weights->inputs[1].surface, nullptr);
    ASSERT_NE(weights->inputs[2].surface, nullptr);
    EXPECT_EQ(weights->inputs[1].surface->GetUnit()->GetWidth(), 160u);
    EXPECT_EQ(weights->inputs[1].surface->GetUnit()->GetHeight(), 560u);
    EXPECT_EQ(weights->inputs[2].surface->GetUnit()->GetWidth(), 64u);
    EXPECT_EQ(weights->inputs[2].surface->GetUnit()->GetHeight(), 16u);
    EXPECT_EQ(weights->inputs[1].filter, PASS_FILTER_LINEAR);
    // The search table jumps between 0 and 255, and linear filtering would invent values in
    // between. The area table holds gradual shares, which can be interpolated.
    EXPECT_EQ(weights->inputs[2].filter, PASS_FILTER_POINT);
    const CompositionPass* blend = smaa->FindPass(SMAA_PASS_NEIGHBORHOOD);
    // The final pass combines the picture in input 0 with the blend weights in input 1.
    ASSERT_EQ(blend->inputs.size(), 2u);
    EXPECT_EQ(blend->inputs[1].surface, EnvMgr_GetEnvView(ENV_ID_SMAA_BLENDWEIGHTCALCULATION));
}

TEST_F(SmaaTechnique, BehindAnotherTechniqueItReadsThatOutput) {
    CompositorManager* manager = Manager();
    CompositionTechnique* colour = manager->CreateTechnique(TN_ColorFilter);
    CompositionTechnique* smaa = manager->CreateTechnique(TN_SMAA);
    ASSERT_NE(colour, nullptr);
    ASSERT_NE(smaa, nullptr);
    manager->PreUpdate();
    manager->Draw();
    // The colour filter is created first and so stands ahead in the chain. Its last pass gives the
    // picture that the edge and blending passes must read in place of the game picture, while the
    // chain's output becomes the final pass of the technique behind it.
    const int32_t before = colour->GetLastPass()->envId;
    EXPECT_EQ(smaa->GetPassAt(0)->GetInputEnvId(), before);
    EXPECT_EQ(smaa->FindPass(SMAA_PASS_NEIGHBORHOOD)->inputs[0].surface, EnvMgr_GetEnvView(before));
    EXPECT_EQ(manager->GetOutputEnvId(), ENV_ID_SMAA_NEIGHBORHOODBLENDING);
}

} // namespace
