// The anti-aliasing, depth-of-field, depth, glare and screen post-effect shaders on the OpenGL
// device: every pass and set compiles from the game's sources with its constants found; SMAA
// leaves a flat frame as it is and blends a hard diagonal edge only along it; and the
// environment table routes the chain: ENV_ID_UIObject merged into SMAA's input, the output copied
// to the current target at its flush and nothing copied when no technique is on.
#include "post_pixels_support.h"

#include "render/compositor.h"
#include "render/glare_mgr.h"
#include "render/peffect_mgr.h"
#include "render/technique_dof.h"
#include "render/technique_smaa.h"

#include <cstdlib>

namespace {

using postpixels::Channel;
using postpixels::kHeight;
using postpixels::kWidth;

// MountShaders copies just the names given here into the test's own folder, so a source that a
// pass opens through "shader+" has to be in this list. The list lives at namespace scope, which
// keeps the array behind it alive while the tests pass it by value.
const std::initializer_list<const char*> kShaderFiles = {"SMAA.vs",
                                                         "SMAA.ps",
                                                         "PostProcessing.vs",
                                                         "PostProcessing.ps",
                                                         "DOFSelect.ps",
                                                         "DOFSelect.vs",
                                                         "DOFCompose.vs",
                                                         "DOFCompose.ps",
                                                         "Depth.vs",
                                                         "Depth.ps",
                                                         "GetBrightArea.vs",
                                                         "GetBrightArea.ps",
                                                         "GaussH.vs",
                                                         "GaussH.ps",
                                                         "GaussV.vs",
                                                         "GaussV.ps",
                                                         "GlareCompose.vs",
                                                         "GlareCompose.ps",
                                                         "Monochrome.vs",
                                                         "Monochrome.ps",
                                                         "Sepia.vs",
                                                         "Sepia.ps",
                                                         "Solarization.vs",
                                                         "Solarization.ps",
                                                         "Posterization.vs",
                                                         "Posterization.ps",
                                                         "DoF.vs",
                                                         "DoF.ps",
                                                         "Laplacian.vs",
                                                         "Laplacian.ps",
                                                         "RadialBlur.vs",
                                                         "RadialBlur.ps"};

// The tests mount the shaders first, since creating a technique compiles from them, then paint
// Game's target, run the chain, flush the SMAA ids and read a target back. EndFrame separates two
// pictures within one test.
class SmaaPixels : public postpixels::PostPixels {
protected:
    // The game picture: Game's colour target filled row by row by `colourAt` (one clear per run of
    // equal colour), depth 1.
    template <typename F> void PaintGame(F colourAt) {
        // Game needs a target of its own here: the chain reads its picture from there, and the
        // frame buffer fetched next is used straight away.
        ASSERT_EQ(EnvMgr_CreateRenderTarget(ENV_ID_Game, int32_t(kWidth), int32_t(kHeight)), 1);
        ZeFBOFrameBuffer* frame = EnvMgr_GetEnvFrameBuffer(ENV_ID_Game);
        ASSERT_EQ(frame->Bind(), 1);
        // Only the depth flag is given, so the colour argument has no effect. A uniform depth of 1
        // leaves the depth detector nothing to find unless a test adds a step of its own.
        gl_.device->Clear(0, nullptr, plat::kGfxClearZBuffer, 0, 1.0f, 0);
        for (int32_t y = 0; y < int32_t(kHeight); ++y) {
            int32_t x0 = 0;
            while (x0 < int32_t(kWidth)) {
                const uint32_t c = colourAt(x0, y);
                // x1 is the exclusive end of the run and starts one past x0, so each turn of the
                // loop advances by at least one pixel. In row 50 of the diagonal picture the runs
                // are [0, 150) and [150, 320), two clears; a flat picture takes one clear per row.
                int32_t x1 = x0 + 1;
                while (x1 < int32_t(kWidth) && colourAt(x1, y) == c) {
                    ++x1;
                }
                // Right and bottom are exclusive, so y + 1 makes the rectangle one row high.
                const plat::GfxClearRect run{x0, y, x1, y + 1};
                gl_.device->Clear(1, &run, plat::kGfxClearTarget, c, 1.0f, 0);
                x0 = x1;
            }
        }
        frame->Unbind();
    }
    void RunChain(CompositorManager* manager) {
        // This only queues the passes; their pictures appear when the environments are flushed.
        // That gap lets a test still change clears and depths between the chain and the flush.
        manager->PreUpdate();
        manager->Update();
        manager->Draw();
    }
    // The order matters: the blend weights are computed from the edges, and the neighbourhood
    // blending reads those weights, so each id must be flushed after the one it depends on.
    void FlushSmaa() {
        for (int32_t id : {ENV_ID_SMAA_EDGEDETECTION, ENV_ID_SMAA_BLENDWEIGHTCALCULATION,
                           ENV_ID_SMAA_NEIGHBORHOODBLENDING}) {
            EnvMgr_Flush(id);
        }
    }
};

// Nothing is drawn or flushed here. Creating the techniques and managers is enough to compile
// their shaders and look up their constants.
TEST_F(SmaaPixels, EveryPassAndSetCompilesWithItsConstantsFound) {
    MountShaders(kShaderFiles);
    CompositorManager* manager = CreateCompositorManager(root_);
    ASSERT_NE(manager, nullptr);
    for (int32_t id : {TN_SMAA, TN_DepthOfField, TN_Depth}) {
        CompositionTechnique* technique = manager->CreateTechnique(id);
        ASSERT_NE(technique, nullptr) << id;
        for (const CompositionPass* pass : technique->passes) {
            EXPECT_NE(pass->shaders.vertex_shader, nullptr) << technique->GetName() << " " << pass->passId;
            EXPECT_NE(pass->shaders.pixel_shader, nullptr) << technique->GetName() << " " << pass->passId;
            // pixel_handles runs parallel to pixelConstants: handle k belongs to constant k, and
            // null means that the compiled shader has no such constant.
            for (size_t k = 0; k < pass->pixelConstants.size(); ++k) {
                EXPECT_NE(pass->shaders.pixel_handles[k], nullptr)
                    << technique->GetName() << " " << pass->passId << " constant " << k;
            }
        }
    }
    auto* smaa = dynamic_cast<SMAATechnique*>(manager->FindTechnique(TN_SMAA));
    ASSERT_NE(smaa, nullptr);
    // The text is compared exactly, spacing included. It is the size of one pixel of the 320 x 240
    // display row chosen in SetUp, so another display mode there changes the expected string.
    EXPECT_EQ(smaa->defineMap.at("SMAA_PIXEL_SIZE"), "float2(1.0 / 320, 1.0 / 240)");

    // The glare's and the screen post effects' sets, with the constants their shading reads.
    CGlareMgr* glare = CGlareMgr::Create(root_);
    ASSERT_NE(glare, nullptr);
    for (const CShaderSet& set : glare->shaders) {
        EXPECT_NE(set.vertex_shader, nullptr);
        EXPECT_NE(set.pixel_shader, nullptr);
    }
    // These are slot numbers, where 0 is valid and a negative value means not found. In the
    // failure message 0 to 8 are the names listed here, and the factors of gauss[0] follow from 9,
    // then those of gauss[1]. The first blur needs a width and the second a height, as they run
    // along different axes.
    std::vector<int32_t> glareSlots = {
        glare->brightThreshold,   glare->brightAdjustS,    glare->brightAdjustT,
        glare->gauss[0].vsWidth,  glare->gauss[0].psWidth, glare->gauss[1].vsHeight,
        glare->gauss[1].psHeight, glare->composeWidth,     glare->composeHeight};
    for (int32_t k = 0; k < 2; ++k) {
        glareSlots.insert(glareSlots.end(), std::begin(glare->gauss[k].factors),
                          std::end(glare->gauss[k].factors));
    }
    for (size_t i = 0; i < glareSlots.size(); ++i) {
        EXPECT_GE(glareSlots[i], 0) << "glare constant " << i;
    }
    // The manager is reached through its global, not through a return value, so the check on the
    // next line is what shows that it was created.
    PEffect_Create(root_);
    ASSERT_NE(g_CPEffectMgr, nullptr);
    for (const CShaderSet& set : g_CPEffectMgr->shaders) {
        EXPECT_NE(set.vertex_shader, nullptr);
        EXPECT_NE(set.pixel_shader, nullptr);
    }
    const CPEffectMgr::Slots& s = g_CPEffectMgr->slots;
    // The message below gives the position in this list: 0 is monoRate and 17, the last, is
    // factors[7] of the first blur.
    const int32_t effectSlots[] = {s.monoRate,
                                   s.sepiaRate,
                                   s.thresholdG1,
                                   s.thresholdB,
                                   s.divs,
                                   s.focusMin,
                                   s.focusMax,
                                   s.blurNear,
                                   s.blurFar,
                                   s.lapWidth,
                                   s.lapHeight,
                                   s.centerX,
                                   s.centerY,
                                   s.sampleDist,
                                   s.sampleStrength,
                                   s.gauss[0].psWidth,
                                   s.gauss[1].psHeight,
                                   s.gauss[0].factors[7]};
    for (size_t i = 0; i < std::size(effectSlots); ++i) {
        EXPECT_GE(effectSlots[i], 0) << "screen post-effect constant " << i;
    }
}

TEST_F(SmaaPixels, FlatFrameStaysAndADiagonalEdgeBlendsOnlyAlongIt) {
    MountShaders(kShaderFiles);
    CompositorManager* manager = CreateCompositorManager(root_);
    ASSERT_NE(manager->CreateTechnique(TN_SMAA), nullptr);

    PaintGame([](int32_t, int32_t) { return 0xFF336699u; });
    RunChain(manager);
    FlushSmaa();
    uint32_t w = 0, h = 0;
    const std::vector<uint32_t> flat = Target(ENV_ID_SMAA_NEIGHBORHOODBLENDING, &w, &h);
    ASSERT_EQ(w, kWidth);
    ASSERT_EQ(h, kHeight);
    size_t changed = 0;
    for (uint32_t p : flat) {
        // The mask drops alpha, so only a change of red, green or blue counts.
        changed += (p & 0xFFFFFFu) != 0x336699u ? 1 : 0;
    }
    EXPECT_EQ(changed, 0u) << std::hex << flat[0];
    EndFrame();

    // White above the diagonal x + y = 200, black below: a one-pixel staircase, whose pixels on
    // both sides (x + y = 199 and 200) blend and no others.
    auto white = [](int32_t x, int32_t y) { return x + y < 200; };
    PaintGame([&](int32_t x, int32_t y) { return white(x, y) ? 0xFFFFFFFFu : 0xFF000000u; });
    RunChain(manager);
    FlushSmaa();
    const std::vector<uint32_t> out = Target(ENV_ID_SMAA_NEIGHBORHOODBLENDING, &w, &h);
    size_t along = 0;
    size_t alongChanged = 0;
    size_t awayChanged = 0;
    for (int32_t y = 0; y < int32_t(kHeight); ++y) {
        for (int32_t x = 0; x < int32_t(kWidth); ++x) {
            // Red alone is enough, because both source colours are greys and a mix of them has
            // equal channels.
            const int r = Channel(out[size_t(y) * w + size_t(x)], 16);
            const int expected = white(x, y) ? 255 : 0;
            const int32_t s = x + y;
            // The sum 199 is the last white diagonal and 200 the first black one: in row 50 those
            // are x = 149 and x = 150. The four border pixels on these diagonals, such as (0, 199)
            // and (200, 0), fall through both branches and are not judged.
            if ((s == 199 || s == 200) && x > 0 && y > 0) { // the frame's border ends the staircase
                ++along;
                alongChanged += r != expected ? 1 : 0;
                EXPECT_GT(r, 0) << x << "," << y << ": a mix, not the opposite colour";
                EXPECT_LT(r, 255) << x << "," << y;
            } else if (s != 199 && s != 200) {
                awayChanged += r != expected ? 1 : 0;
            }
        }
    }
    // The staircase has 198 pixels with sum 199 and 199 with sum 200, 397 in total. This bound
    // keeps the equality below from passing on an empty count.
    EXPECT_GT(along, 300u);
    EXPECT_EQ(alongChanged, along) << "every pixel next to the edge is blended";
    EXPECT_EQ(awayChanged, 0u) << "nothing away from the edge changes";
}

// Each case gives an edge to one kind of detector only, so a detector that overwrote the target
// instead of adding to it would lose the other's result.
TEST_F(SmaaPixels, EdgesOfTheThreeDetectorsAddUp) {
    MountShaders(kShaderFiles);
    CompositorManager* manager = CreateCompositorManager(root_);
    ASSERT_NE(manager->CreateTechnique(TN_SMAA), nullptr);
    struct Case {
        const char* what;
        uint32_t right;   // colour right of x = 160
        float rightDepth; // depth right of x = 160
    };
    const Case cases[] = {
        {"a colour edge survives the depth detector drawn after it", 0xFFFFFFFFu, 1.0f},
        {"a depth edge between equal colours", 0xFF000000u, 0.5f},
    };
    for (const Case& c : cases) {
        // In the depth case both halves are the same black, so the colour detectors see a flat
        // picture.
        PaintGame([&](int32_t x, int32_t) { return x < 160 ? 0xFF000000u : c.right; });
        ZeFBOFrameBuffer* frame = EnvMgr_GetEnvFrameBuffer(ENV_ID_Game);
        ASSERT_EQ(frame->Bind(), 1);
        const plat::GfxClearRect right{160, 0, int32_t(kWidth), int32_t(kHeight)};
        // This must follow PaintGame, which resets the whole depth to 1. With only the depth flag
        // the painted colours stay, and the second case gets a step from 1 to 0.5 at x = 160.
        gl_.device->Clear(1, &right, plat::kGfxClearZBuffer, 0, c.rightDepth, 0);
        frame->Unbind();
        RunChain(manager);
        // The edges are final after the first pass, so the other two ids need no flush.
        EnvMgr_Flush(ENV_ID_SMAA_EDGEDETECTION);
        uint32_t w = 0, h = 0;
        const std::vector<uint32_t> edges = Target(ENV_ID_SMAA_EDGEDETECTION, &w, &h);
        // Red holds the left edge and green the top edge. An edge is stored in the pixel on its
        // right side, so the step between x = 159 and x = 160 shows at 160.
        EXPECT_EQ(Channel(edges[size_t(120) * w + 160], 16), 255) << c.what << ": the left edge at x = 160";
        EXPECT_EQ(Channel(edges[size_t(120) * w + 100], 16), 0) << c.what << ": none elsewhere";
        EXPECT_EQ(Channel(edges[size_t(120) * w + 160], 8), 0) << c.what << ": no top edge";
        EndFrame();
    }
}

TEST_F(SmaaPixels, TheTableMergesTheInterfaceObjectsAndCopiesTheOutput) {
    MountShaders(kShaderFiles);
    CompositorManager* manager = CreateCompositorManager(root_);
    CompositionTechnique* smaa = manager->CreateTechnique(TN_SMAA);
    ASSERT_NE(smaa, nullptr);
    ASSERT_EQ(EnvMgr_CreateRenderTarget(ENV_ID_UIObject, int32_t(kWidth), int32_t(kHeight)), 1);
    PaintGame([](int32_t, int32_t) { return 0xFF204060u; });

    // An interface object (green square) in ENV_ID_UIObject, over a transparent clear.
    EnvMgr_GetEnv(ENV_ID_UIObject)->SetOwnClearColor(1);
    // Zero alpha outside the square lets the game picture show through when the two are merged.
    EnvMgr_GetEnv(ENV_ID_UIObject)->SetClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    QueueQuad(ENV_ID_UIObject, 100.0f, 60.0f, 180.0f, 140.0f, 0xFF00FF00u);
    RunChain(manager);
    // Magenta occurs in neither the game picture nor the object, so a pixel that still has it was
    // not written by a copy.
    gl_.device->Clear(0, nullptr, plat::kGfxClearTarget | plat::kGfxClearZBuffer, 0xFFFF00FFu, 1.0f, 0);
    // The object's picture has to be finished before Game's flush below, which merges it.
    EnvMgr_Flush(ENV_ID_UIObject);
    // Game's depth at the nearest value: only a copy without depth test gets through.
    ZeFBOFrameBuffer* game = EnvMgr_GetEnvFrameBuffer(ENV_ID_Game);
    ASSERT_EQ(game->Bind(), 1);
    // This has to come after RunChain and before Game's flush, so that the merge meets this depth.
    gl_.device->Clear(0, nullptr, plat::kGfxClearZBuffer, 0, 0.0f, 0);
    game->Unbind();
    EnvMgr_Flush(ENV_ID_Game); // SMAA is first: the merge lands in Game's target
    const std::vector<uint32_t> back0 = gl_.Pixels();
    EXPECT_EQ(back0[size_t(120) * kWidth + 10] & 0xFFFFFFu, 0xFF00FFu) << "nothing copied at id 9";
    FlushSmaa();

    uint32_t w = 0, h = 0;
    const std::vector<uint32_t> out = Target(ENV_ID_SMAA_NEIGHBORHOODBLENDING, &w, &h);
    EXPECT_EQ(out[size_t(100) * w + 140] & 0xFFFFFFu, 0x00FF00u) << "the object is in SMAA's picture";
    EXPECT_EQ(out[size_t(20) * w + 20] & 0xFFFFFFu, 0x204060u) << "over the game picture";
    // The output id was copied onto the current target at its flush.
    const std::vector<uint32_t> back = gl_.Pixels();
    // One point lies inside the square, one near the top left and one near the bottom right, so a
    // flipped or partial copy would show.
    for (uint32_t at :
         {uint32_t(100) * kWidth + 140, uint32_t(20) * kWidth + 20, uint32_t(230) * kWidth + 300}) {
        EXPECT_EQ(back[at] & 0xFFFFFFu, out[at] & 0xFFFFFFu) << at;
    }
    EndFrame();

    // With the only technique off, the output is the game picture: nothing is copied.
    smaa->SetEnabled(false);
    RunChain(manager);
    gl_.device->Clear(0, nullptr, plat::kGfxClearTarget | plat::kGfxClearZBuffer, 0xFFFF00FFu, 1.0f, 0);
    // The square is queued again so that there is an object which a merge or copy could bring to
    // the screen.
    QueueQuad(ENV_ID_UIObject, 100.0f, 60.0f, 180.0f, 140.0f, 0xFF00FF00u);
    EnvMgr_Flush(ENV_ID_UIObject);
    EnvMgr_Flush(ENV_ID_Game);
    FlushSmaa();
    // The manager answers -1 when no technique provides an output.
    EXPECT_EQ(manager->GetOutputEnvId(), -1);
    // The point (140, 100) lies inside the square. Still magenta, it shows that neither the object
    // nor the game picture reached the screen.
    EXPECT_EQ(gl_.Pixels()[size_t(100) * kWidth + 140] & 0xFFFFFFu, 0xFF00FFu);
}

} // namespace
