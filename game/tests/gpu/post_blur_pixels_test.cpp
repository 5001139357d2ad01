// The blur pass on the OpenGL device: the "Blur" shaders compile from the game's sources, the
// pass softens an edge of the game picture into ENV_ID_Blur, and the overlay lands over ENV_ID_Game
// with alpha 127 at strength 0.5.
#include "post_pixels_support.h"

#include "render/blur_mgr.h"

namespace {

using postpixels::Channel;
using postpixels::kHeight;
using postpixels::kWidth;

class BlurPixels : public postpixels::PostPixels {};

TEST_F(BlurPixels, HalfStrengthBlendsTheBlurredPictureAtAlpha127) {
    MountShaders({"Blur.vs", "Blur.ps"});
    CBlurMgr* mgr = CBlurMgr::Create(root_);
    ASSERT_NE(mgr, nullptr);
    ASSERT_NE(mgr->shaders.vertex_shader, nullptr);
    ASSERT_NE(mgr->shaders.pixel_shader, nullptr);
    int32_t w = 0;
    int32_t h = 0;
    ASSERT_TRUE(EnvMgr_GetRenderTargetSize(ENV_ID_Blur, &w, &h));
    ASSERT_EQ(w, 320);
    ASSERT_EQ(h, 240);

    // The game picture: white on the left half, black on the right.
    ASSERT_EQ(EnvMgr_CreateRenderTarget(ENV_ID_Game, int32_t(kWidth), int32_t(kHeight)), 1);
    FillTarget(ENV_ID_Game, 0xFF000000u);
    ZeFBOFrameBuffer* frame = EnvMgr_GetEnvFrameBuffer(ENV_ID_Game);
    ASSERT_EQ(frame->Bind(), 1);
    const plat::GfxClearRect left{0, 0, int32_t(kWidth / 2), int32_t(kHeight)};
    gl_.device->Clear(1, &left, plat::kGfxClearTarget, 0xFFFFFFFFu, 1.0f, 0);
    frame->Unbind();

    BlurMgr_SetBlur(0.5f);
    mgr->Update();
    mgr->Draw();
    gl_.device->Clear(0, nullptr, plat::kGfxClearTarget | plat::kGfxClearZBuffer, 0xFF000000u, 1.0f, 0);
    EnvMgr_Flush(ENV_ID_Blur);
    EnvMgr_Flush(ENV_ID_Game);

    uint32_t tw = 0;
    uint32_t th = 0;
    const std::vector<uint32_t> blurred = Target(ENV_ID_Blur, &tw, &th);
    ASSERT_EQ(tw, 320u);
    const auto at = [&](const std::vector<uint32_t>& p, uint32_t x, uint32_t y) { return p[size_t(y) * tw + x]; };
    EXPECT_EQ(Channel(at(blurred, 20, 120), 16), 255) << "far from the edge, white stays white";
    EXPECT_EQ(Channel(at(blurred, 300, 120), 16), 0) << "and black stays black";
    const int edgeWhite = Channel(at(blurred, 158, 120), 16);
    const int edgeBlack = Channel(at(blurred, 161, 120), 16);
    EXPECT_GT(edgeWhite, 128) << "the edge is softened on both sides";
    EXPECT_LT(edgeWhite, 255);
    EXPECT_GT(edgeBlack, 0);
    EXPECT_LT(edgeBlack, 128);

    // Over a black screen, white at alpha 127 gives 127 (within one step of rounding).
    const std::vector<uint32_t> back = gl_.Pixels();
    const uint32_t white = back[size_t(120) * kWidth + 20];
    EXPECT_NEAR(Channel(white, 16), 127, 1) << std::hex << white;
    EXPECT_NEAR(Channel(white, 8), 127, 1);
    EXPECT_EQ(Channel(back[size_t(120) * kWidth + 300], 16), 0);
    EndFrame();

    // Strength 0 draws nothing.
    BlurMgr_SetBlur(0.0f);
    mgr->Draw();
    gl_.device->Clear(0, nullptr, plat::kGfxClearTarget | plat::kGfxClearZBuffer, 0xFF000000u, 1.0f, 0);
    EnvMgr_Flush(ENV_ID_Game);
    EXPECT_EQ(Channel(gl_.Pixels()[size_t(120) * kWidth + 20], 16), 0);
}

} // namespace
