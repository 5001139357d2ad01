// The cross-fade on the OpenGL device: the picture captured in environment 8 is laid over the game
// picture of environment 9 at the fade's opacity, upright and unscaled, and nothing is drawn while
// the fade is stopped.
#include "post_pixels_support.h"

#include "ui/cross_fade.h"

namespace {

using postpixels::Channel;
using postpixels::kHeight;
using postpixels::kWidth;

constexpr uint32_t kGameBlue = 0xFF0000FFu;

class CrossFadePixels : public postpixels::PostPixels {
protected:
    void SetUp() override {
        postpixels::PostPixels::SetUp();
        fade_ = CrossFade_Create(root_);
        ASSERT_NE(fade_, nullptr);
        ASSERT_NE(EnvMgr_GetEnvView(CCrossFadeMgr::kEnv), nullptr);
    }
    // Environment 8's picture: red top left, green top right, white bottom left, black bottom right.
    void CapturePicture() {
        const float w = float(kWidth);
        const float h = float(kHeight);
        QueueQuad(CCrossFadeMgr::kEnv, 0.0f, 0.0f, w / 2, h / 2, 0xFFFF0000u);
        QueueQuad(CCrossFadeMgr::kEnv, w / 2, 0.0f, w, h / 2, 0xFF00FF00u);
        QueueQuad(CCrossFadeMgr::kEnv, 0.0f, h / 2, w / 2, h, 0xFFFFFFFFu);
        QueueQuad(CCrossFadeMgr::kEnv, w / 2, h / 2, w, h, 0xFF000000u);
        EnvMgr_Flush(CCrossFadeMgr::kEnv);
    }
    // The game picture (blue, the game drawing straight onto the screen) with the fade drawn into
    // it, read back.
    std::vector<uint32_t> GameWithFade() {
        gl_.device->Clear(0, nullptr, plat::kGfxClearTarget | plat::kGfxClearZBuffer, kGameBlue, 1.0f, 0);
        fade_->Draw();
        EnvMgr_Flush(ENV_ID_Game);
        std::vector<uint32_t> pixels = gl_.Pixels();
        EndFrame();
        return pixels;
    }
    CCrossFadeMgr* fade_ = nullptr;
};

TEST_F(CrossFadePixels, TheCapturedPictureLiesOverTheGameAtTheOpacity) {
    // Quadrant centres in screen rows from the top, as the picture was drawn.
    struct Spot {
        const char* what;
        uint32_t x, y;
        int r, g, b; // the captured colour
    } const spots[] = {
        {"top left", kWidth / 4, kHeight / 4, 255, 0, 0},
        {"top right", 3 * kWidth / 4, kHeight / 4, 0, 255, 0},
        {"bottom left", kWidth / 4, 3 * kHeight / 4, 255, 255, 255},
        {"bottom right", 3 * kWidth / 4, 3 * kHeight / 4, 0, 0, 0},
    };
    struct Case {
        const char* what;
        bool start;
        float opacity;
        float shown; // share of the captured picture
    } const cases[] = {
        {"stopped", false, 1.0f, 0.0f},
        {"started", true, 1.0f, 1.0f},
        {"half", true, 0.5f, 0.5f},
        {"a quarter", true, 0.25f, 0.25f},
        {"above one clamps", true, 3.0f, 1.0f},
        {"below zero clamps", true, -1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CapturePicture();
        if (c.start) {
            ASSERT_EQ(CrossFade_Start(), 1);
            ASSERT_EQ(CrossFade_SetOpacity(c.opacity), 1);
        } else {
            ASSERT_EQ(CrossFade_Stop(), 1);
        }
        const std::vector<uint32_t> pixels = GameWithFade();
        ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight);
        for (const Spot& s : spots) {
            SCOPED_TRACE(s.what);
            const uint32_t colour = pixels[size_t(s.y) * kWidth + s.x];
            const float keep = 1.0f - c.shown;
            EXPECT_NEAR(Channel(colour, 16), s.r * c.shown, 3.0f) << std::hex << colour;
            EXPECT_NEAR(Channel(colour, 8), s.g * c.shown, 3.0f) << std::hex << colour;
            EXPECT_NEAR(Channel(colour, 0), s.b * c.shown + 255 * keep, 3.0f) << std::hex << colour;
        }
    }
}

} // namespace
