// The environment table's routing of the compositor on the OpenGL device: the chain's output
// environment is copied onto the current target at its flush, and with SMAA created the
// interface objects' picture is merged into SMAA's input target without a depth test.
#include "post_pixels_support.h"

#include "render/compositor.h"

namespace {

using postpixels::Channel;
using postpixels::kHeight;
using postpixels::kWidth;

class CompositorRouting : public postpixels::PostPixels {
protected:
    void SetUp() override {
        postpixels::PostPixels::SetUp();
        MountShaders({"PostProcessing.vs", "Sepia.ps", "SMAA.vs", "SMAA.ps"});
        manager_ = CreateCompositorManager(root_);
        ASSERT_NE(manager_, nullptr);
    }
    CompositorManager* manager_ = nullptr;
};

TEST_F(CompositorRouting, TheOutputEnvironmentLandsOnTheCurrentTargetAtItsFlush) {
    FillTarget(ENV_ID_Game, 0xFF808080u);
    ASSERT_NE(manager_->CreateTechnique(TN_Sepia, -1), nullptr);
    ASSERT_EQ(manager_->GetOutputEnvId(), ENV_ID_Sepia);
    manager_->PreUpdate();
    manager_->Update();
    manager_->Draw();
    gl_.device->Clear(0, nullptr, plat::kGfxClearTarget | plat::kGfxClearZBuffer, 0xFF000000u, 1.0f, 0);
    EnvMgr_Flush(ENV_ID_Sepia);
    const std::vector<uint32_t> screen = gl_.Pixels();
    ASSERT_EQ(screen.size(), size_t(kWidth) * kHeight);
    const uint32_t centre = screen[size_t(kHeight / 2) * kWidth + kWidth / 2];
    // Our sepia of mid grey: red warmer than green, blue cooler.
    EXPECT_GT(Channel(centre, 16), Channel(centre, 8)) << std::hex << centre;
    EXPECT_LT(Channel(centre, 0), Channel(centre, 8));
    EXPECT_GT(Channel(centre, 8), 100);
    EndFrame();
}

TEST_F(CompositorRouting, InterfaceObjectsMergeIntoTheAntiAliasingInputWithoutDepthTest) {
    if (manager_->CreateTechnique(TN_SMAA, -1) == nullptr) {
        GTEST_SKIP() << "no SMAA technique in this build";
    }
    // The game picture blue with its depth at the nearest value, so that a depth-tested merge
    // would leave it alone; the interface layer red in its left half and transparent elsewhere.
    FillTarget(ENV_ID_Game, 0xFF0000FFu);
    ZeFBOFrameBuffer* game = EnvMgr_GetEnvFrameBuffer(ENV_ID_Game);
    ASSERT_EQ(game->Bind(), 1);
    gl_.device->Clear(0, nullptr, plat::kGfxClearZBuffer, 0, 0.0f, 0);
    game->Unbind();
    ASSERT_EQ(EnvMgr_CreateRenderTarget(ENV_ID_UIObject, int32_t(kWidth), int32_t(kHeight)), 1);
    ZeEnv* ui = EnvMgr_GetEnv(ENV_ID_UIObject);
    ui->SetClearColor(0.0f, 0.0f, 0.0f, 0.0f); // its flush clears the layer to transparent black
    ui->SetOwnClearColor(1);
    QueueQuad(ENV_ID_UIObject, 0.0f, 0.0f, float(kWidth / 2), float(kHeight), 0xFFFF0000u);
    EnvMgr_Flush(ENV_ID_UIObject);
    EnvMgr_Flush(ENV_ID_Game);
    uint32_t w = 0;
    uint32_t h = 0;
    const std::vector<uint32_t> merged = Target(ENV_ID_Game, &w, &h);
    ASSERT_EQ(w, kWidth);
    const uint32_t left = merged[size_t(h / 2) * w + w / 4];
    const uint32_t right = merged[size_t(h / 2) * w + 3 * w / 4];
    EXPECT_EQ(Channel(left, 16), 255) << std::hex << left;
    EXPECT_EQ(Channel(left, 0), 0);
    EXPECT_EQ(Channel(right, 0), 255) << "transparent parts keep the game picture";
    EXPECT_EQ(Channel(right, 16), 0);
    EndFrame();
}

} // namespace
