// Depth of field, the depth view and the glare on the OpenGL device: a striped picture is
// blurred where the depth buffer says 80 and kept where it says 20; the depth view grows brighter
// with depth; a bright square glows through the glare's composition (ENV_ID_Glare4).
#include "post_pixels_support.h"

#include "render/compositor.h"
#include "render/glare_mgr.h"
#include "render/technique_dof.h"

#include <algorithm>

namespace {

using postpixels::Channel;
using postpixels::kHeight;
using postpixels::kWidth;

// Device depth of a view distance for near 1 and far 10000.
float DeviceDepth(double z) {
    return float(10000.0 / 9999.0 * (1.0 - 1.0 / z));
}

class DofPixels : public postpixels::PostPixels {
protected:
    void SetUp() override {
        postpixels::PostPixels::SetUp();
        g_DOFFocusDistances = DOFFocusDistances{};
        ZeCamera* camera = CameraTableGetCamera(CAM_ID_Game);
        ASSERT_NE(camera, nullptr);
        camera->SetNear(1.0f);
        camera->SetFar(10000.0f);
    }
    // Game's colour target: vertical stripes (2 pixels white, 2 black); its depth: one band per
    // view distance, left to right.
    void PaintGame(std::initializer_list<double> distances) {
        ASSERT_EQ(EnvMgr_CreateRenderTarget(ENV_ID_Game, int32_t(kWidth), int32_t(kHeight)), 1);
        ZeFBOFrameBuffer* frame = EnvMgr_GetEnvFrameBuffer(ENV_ID_Game);
        ASSERT_EQ(frame->Bind(), 1);
        gl_.device->Clear(0, nullptr, plat::kGfxClearTarget, 0xFF000000u, 1.0f, 0);
        for (int32_t x = 0; x < int32_t(kWidth); x += 4) {
            const plat::GfxClearRect stripe{x, 0, x + 2, int32_t(kHeight)};
            gl_.device->Clear(1, &stripe, plat::kGfxClearTarget, 0xFFFFFFFFu, 1.0f, 0);
        }
        const int32_t band = int32_t(kWidth) / int32_t(distances.size());
        int32_t x = 0;
        for (double z : distances) {
            const plat::GfxClearRect rect{x, 0, x + band, int32_t(kHeight)};
            gl_.device->Clear(1, &rect, plat::kGfxClearZBuffer, 0, DeviceDepth(z), 0);
            x += band;
        }
        frame->Unbind();
    }
    void RunChain(CompositorManager* manager) {
        manager->PreUpdate();
        manager->Update();
        manager->Draw();
    }
    // Max - min of the red channel over a row segment.
    static int Contrast(const std::vector<uint32_t>& p, uint32_t w, uint32_t y, uint32_t x0, uint32_t x1) {
        int lo = 255, hi = 0;
        for (uint32_t x = x0; x < x1; ++x) {
            const int r = Channel(p[size_t(y) * w + x], 16);
            lo = std::min(lo, r);
            hi = std::max(hi, r);
        }
        return hi - lo;
    }
};

TEST_F(DofPixels, AQuadAtDepth80IsBlurredMoreThanOneAt20) {
    MountShaders(
        {"PostProcessing.vs", "PostProcessing.ps", "DOFSelect.ps", "DOFCompose.vs", "DOFCompose.ps"});
    CompositorManager* manager = CreateCompositorManager(root_);
    ASSERT_NE(manager->CreateTechnique(TN_DepthOfField), nullptr);
    PaintGame({20.0, 80.0});
    RunChain(manager);
    for (int32_t id = ENV_ID_DOFSelect; id <= ENV_ID_DOFCompose; ++id) {
        EnvMgr_Flush(id);
    }
    uint32_t w = 0, h = 0;
    const std::vector<uint32_t> out = Target(ENV_ID_DOFCompose, &w, &h);
    ASSERT_EQ(w, kWidth);
    const int sharp = Contrast(out, w, 120, 40, 120);
    const int blurred = Contrast(out, w, 120, 200, 280);
    EXPECT_GE(sharp, 250) << "depth 20 lies in focus (0.01 to 35)";
    EXPECT_LT(blurred, sharp / 2) << "depth 80 lies well into the far blur (35 to 100)";
}

TEST_F(DofPixels, TheDepthViewGrowsBrighterWithDepth) {
    MountShaders({"PostProcessing.vs", "Depth.ps"});
    CompositorManager* manager = CreateCompositorManager(root_);
    ASSERT_NE(manager->CreateTechnique(TN_Depth), nullptr);
    PaintGame({5.0, 20.0, 80.0, 400.0});
    RunChain(manager);
    EnvMgr_Flush(ENV_ID_Depth);
    uint32_t w = 0, h = 0;
    const std::vector<uint32_t> out = Target(ENV_ID_Depth, &w, &h);
    ASSERT_EQ(w, kWidth);
    int previous = -1;
    for (uint32_t band = 0; band < 4; ++band) {
        const uint32_t p = out[size_t(120) * w + band * 80 + 40];
        EXPECT_GT(Channel(p, 16), previous) << "band " << band;
        EXPECT_EQ(Channel(p, 16), Channel(p, 8));
        EXPECT_EQ(Channel(p, 8), Channel(p, 0));
        previous = Channel(p, 16);
    }
    EXPECT_GT(previous, 100);
}

TEST_F(DofPixels, ABrightSquareGlowsInTheGlareComposition) {
    MountShaders({"GetBrightArea.vs", "GetBrightArea.ps", "GaussH.vs", "GaussH.ps", "GaussV.vs", "GaussV.ps",
                  "GlareCompose.vs", "GlareCompose.ps"});
    ASSERT_EQ(EnvMgr_CreateRenderTarget(ENV_ID_Game, int32_t(kWidth), int32_t(kHeight)), 1);
    FillTarget(ENV_ID_Game, 0xFF000000u);
    ZeFBOFrameBuffer* frame = EnvMgr_GetEnvFrameBuffer(ENV_ID_Game);
    ASSERT_EQ(frame->Bind(), 1);
    const plat::GfxClearRect square{140, 100, 180, 140};
    gl_.device->Clear(1, &square, plat::kGfxClearTarget, 0xFFFFFFFFu, 1.0f, 0);
    frame->Unbind();

    CGlareMgr* glare = CGlareMgr::Create(root_);
    ASSERT_NE(glare, nullptr);
    GlareMgr_SetParams(5.0f, 1.0f, 0.5f);
    GlareMgr_Enable();
    glare->Update();
    glare->Draw();
    gl_.device->Clear(0, nullptr, plat::kGfxClearTarget | plat::kGfxClearZBuffer, 0xFF000000u, 1.0f, 0);
    for (int32_t id = ENV_ID_Glare1; id <= ENV_ID_Glare4; ++id) {
        EnvMgr_Flush(id);
    }
    const std::vector<uint32_t> back = gl_.Pixels();
    auto red = [&](uint32_t x, uint32_t y) { return Channel(back[size_t(y) * kWidth + x], 16); };
    EXPECT_EQ(red(160, 120), 255) << "the square itself";
    EXPECT_GT(red(182, 120), red(300, 120) + 8) << "a glow just right of the square";
    EXPECT_GT(red(160, 97), red(160, 20) + 8) << "and just above it";
    EXPECT_LT(red(300, 120), 4) << "far away stays dark";
    EndFrame();

    // Strength 0: off at the next update, nothing drawn.
    GlareMgr_SetParams(2.0f, 0.0f, 0.5f);
    glare->Update();
    EXPECT_FALSE(GlareMgr_IsEnabled());
    glare->Draw();
    EXPECT_EQ(EnvMgr_GetEnv(ENV_ID_Glare4)->GetEntryCount(), 0);
}

} // namespace
