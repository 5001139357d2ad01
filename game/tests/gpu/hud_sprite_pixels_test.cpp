// Sprite players drawn on the OpenGL device into ENV_ID_UISpr2: a sample picture covers the
// pixels of its quad in its own colour, and the sample fade darkens the frame, at half alpha
// halfway through a timed fade, both as raw players and through the fade widget on the generated
// banks.
// The I/O board error scene fills the frame with the message of the board state.
#include "app/data_mgr.h"
#include "app/frame_timer.h"
#include "app/job_mgr.h"
#include "cabinet/jvs_con.h"
#include "oxmere/ox_debug.h"
#include "platform/os.h"
#include "render/env_mgr.h"
#include "render/game_framework.h"
#include "sample_sprites.h"
#include "ui/gesture_widgets.h"
#include "ui/tessaly.h"
#include "ui/ui_fade.h"
#include "utility/tessaly/ts_writer.h"
#include "zerith/ze_camera.h"
#include "zerith/ze_env.h"
#include "zerith/ze_screen.h"
#include "zerith/ze_texture.h"

#include "../bank_folder_support.h"
#include "gl_pixels_support.h"
#include "sprite_env_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 32;

class SpritePixels : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(gl_.device, nullptr);
        ASSERT_EQ(library_.result, 1);
        ASSERT_NO_FATAL_FAILURE(sprites_.Open(float(kWidth), float(kHeight)));
        strip_ = fsgen::SpriteStripTexture();
        textures_.reset(new ZeTexture(strip_.data(), strip_.size()));
        const std::vector<unsigned char> crops = fsgen::SpriteStripCrops();
        crops_.reset(new CTsTextureCrops(crops.data(), crops.size()));
        crops_->SetTexture(textures_.get());
    }
    void TearDown() override {
        textures_.reset();
        sprites_.Close();
    }
    // Clears the frame to `background`, draws the player into the environment and reads back.
    std::vector<uint32_t> DrawOn(CTsPlayer& player, uint32_t background) {
        gl_.device->Clear(0, nullptr, plat::kGfxClearTarget | plat::kGfxClearZBuffer, background, 1.0f, 0);
        EXPECT_NE(EnvMgr_SetCurrentEnv(ENV_ID_UISpr2), nullptr);
        EXPECT_EQ(player.Draw(), 1);
        EnvMgr_Flush(ENV_ID_UISpr2);
        std::vector<uint32_t> pixels = gl_.Pixels();
        ZeEnvEndFrameAll();
        return pixels;
    }

    glpixels::GlDevice gl_{"SpritePixels", "sprites", kWidth, kHeight, 65536};
    rendertest::Library library_;
    glpixels::SpriteEnv sprites_;
    std::vector<unsigned char> strip_;
    std::unique_ptr<ZeTexture> textures_;
    std::unique_ptr<CTsTextureCrops> crops_;
};

TEST_F(SpritePixels, APictureCoversItsQuadInItsColour) {
    using namespace Tessaly;
    CScene scene;
    CFamily& family = *scene.GetFamily(scene.AddFamily());
    CCast cast;
    cast.id = 1;
    cast.faceId = 1;
    cast.flags = 0x1F;
    AddCast(family, cast);
    AddQuadFace(family, 1, 16, 8, {{0, fsgen::kPicGo}});
    CMotion& motion = AddMotion(*scene.GetAnimBank(scene.AddAnimBank(30)), 1);
    motion.x.AddKey(0, 8.0f);
    motion.y.AddKey(0, 12.0f);
    motion.pattern.AddKey(0, 0, kKeyStep);
    CTsPlayer player;
    ASSERT_TRUE(player.Start(crops_.get(), &scene, false, 1.0f, 5000));
    ASSERT_TRUE(player.Evaluate(false));
    const std::vector<uint32_t> pixels = DrawOn(player, 0xFF000000u);
    glpixels::ExpectCoverage(pixels, kWidth, kHeight, 0xFF000000u, 10.0, 22.0, "the picture");
    const uint32_t inside = pixels[size_t(16) * kWidth + 16];
    EXPECT_EQ(inside & 0xFFFFFFu, fsgen::SpritePictureColor(fsgen::kPicGo) & 0xFFFFFFu) << std::hex << inside;
    EXPECT_EQ(pixels[size_t(16) * kWidth + 40] & 0xFFFFFFu, 0u) << "nothing right of the quad";
}

TEST_F(SpritePixels, TheFadeDarkensTheFrameAndHalfwayThroughATimedFadeHalfOfIt) {
    const std::vector<unsigned char> image = fsgen::SpriteEntryImage(68, 0);
    Tessaly::CScene scene(image.data(), image.size());
    ASSERT_EQ(scene.GetAnimBankCount(), 2);
    CTsPlayer player;
    ASSERT_TRUE(player.Start(crops_.get(), &scene, false, 1.0f, 2000));
    player.SetMotion(1); // fade out: to black over 30 frames
    player.SetFrame(30.0f);
    ASSERT_TRUE(player.Evaluate(false));
    std::vector<uint32_t> pixels = DrawOn(player, 0xFFFFFFFFu);
    for (size_t at : {size_t(0), pixels.size() / 2 + 7, pixels.size() - 1}) {
        EXPECT_EQ(pixels[at] & 0xFFFFFFu, 0u) << std::hex << pixels[at];
    }
    // A timed fade at half its time draws the held picture at alpha 0.5.
    player.SetMotion(0);
    player.SetFrame(0.0f);
    ASSERT_TRUE(player.Evaluate(false));
    player.SetColorA(0.5f);
    pixels = DrawOn(player, 0xFFFFFFFFu);
    const uint32_t p = pixels[pixels.size() / 2 + 7];
    EXPECT_NEAR(int((p >> 16) & 0xFF), 128, 3) << std::hex << p;
    EXPECT_NEAR(int(p & 0xFF), 128, 3) << std::hex << p;
}

// The fade widget itself, built from the generated fade and common-sprite banks loaded through
// the data manager on this device.
TEST_F(SpritePixels, TheFadeWidgetDarkensTheFrameAndATimedFadeDrawsAtHalfAlphaHalfway) {
    constexpr uint64_t kFrameTicks = 16666667; // a 60 Hz frame of the test clock
    plat::TestClockSet(1000000000000ull);
    OxStopwatchInit0();
    OxStopwatchStart0();
    std::string folder;
    banktest::MountTempDataFolder("/tmp/hudfade_XXXXXX", folder);
    JobMgr_Init();
    DataMgr_Init();
    banktest::LoadGeneratedBanks(folder, {45, 68});
    auto frames = [&](CUIFade& fade, int n) {
        for (int i = 0; i < n; ++i) {
            plat::TestClockAdvance(kFrameTicks);
            fade.Update();
        }
    };
    auto drawn = [&](CUIFade& fade) {
        gl_.device->Clear(0, nullptr, plat::kGfxClearTarget | plat::kGfxClearZBuffer, 0xFFFFFFFFu, 1.0f, 0);
        fade.Draw();
        EnvMgr_Flush(ENV_ID_UISpr2);
        std::vector<uint32_t> pixels = gl_.Pixels();
        ZeEnvEndFrameAll();
        return pixels;
    };
    {
        CUIFade fade;
        fade.FadeOut();
        frames(fade, 40);
        ASSERT_EQ(fade.IsFinished(), 1);
        std::vector<uint32_t> pixels = drawn(fade);
        for (size_t at : {size_t(0), pixels.size() / 2 + 7, pixels.size() - 1}) {
            EXPECT_EQ(pixels[at] & 0xFFFFFFu, 0u) << std::hex << pixels[at];
        }
        fade.StartTimed(1.0f);
        frames(fade, 30);
        ASSERT_NEAR(fade.GetAlpha(), 0.5f, 0.02f);
        pixels = drawn(fade);
        const uint32_t p = pixels[pixels.size() / 2 + 7];
        EXPECT_NEAR(int((p >> 16) & 0xFF), 128, 6) << std::hex << p;
        EXPECT_NEAR(int(p & 0xFF), 128, 6) << std::hex << p;
        frames(fade, 31);
        EXPECT_EQ(fade.IsShown(), 0);
        pixels = drawn(fade);
        EXPECT_EQ(pixels[pixels.size() / 2 + 7] & 0xFFFFFFu, 0xFFFFFFu) << "hidden once its time is up";
    }
    DataMgr_FreeAllAndWait();
    DataMgr_Exit();
    JobMgr_Delete();
    OxFileServerUnassign("data+");
    OxFileServerDestroy();
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    plat::TestClockClear();
    OxStopwatchInit0();
    OxStopwatchStart0();
}

TEST_F(SpritePixels, TheErrorScreenSceneFillsTheFrameWithTheMessageOfTheBoardState) {
    const std::vector<unsigned char> image = fsgen::SpriteEntryImage(53, 0);
    Tessaly::CScene scene(image.data(), image.size());
    ASSERT_EQ(scene.GetAnimBankCount(), 1);
    CTsPlayer player;
    ASSERT_TRUE(player.Start(crops_.get(), &scene, false, 1.0f, 5000));
    const int32_t cases[][2] = {{0, 0}, {1, 1}, {2, 6}, {4, 5}, {5, 3}, {6, 4}};
    for (const auto& c : cases) {
        player.SetMotion(0);
        player.SetFrame(float(JvsErr_FrameOfBoardState(c[0])));
        ASSERT_TRUE(player.Evaluate(false));
        const std::vector<uint32_t> pixels = DrawOn(player, 0xFFFFFFFFu);
        const uint32_t colour = fsgen::SpritePictureColor(fsgen::kPicBoardError0 + c[1]) & 0xFFFFFFu;
        for (size_t at : {size_t(0), pixels.size() / 2 + 7, pixels.size() - 1}) {
            EXPECT_EQ(pixels[at] & 0xFFFFFFu, colour) << "state " << c[0] << std::hex << " " << pixels[at];
        }
    }
}

} // namespace

namespace {

// The in-play HUD's sample pictures as a frame selects them, read back at the centre of the
// place the sample gives them.
TEST_F(SpritePixels, InPlayPicturesFollowTheirFrames) {
    const struct {
        int bank, entry;
        int32_t motion;
        float frame;
        int32_t picture;
    } cases[] = {
        {45, 2, 3, 0.0f, fsgen::kPicGaugeFill0},       {45, 2, 3, 55.0f, fsgen::kPicGaugeFill0 + 5},
        {45, 2, 3, 100.0f, fsgen::kPicGaugeFill0 + 10}, {45, 2, 4, 0.0f, fsgen::kPicGaugeFull},
        {45, 4, 2, 19.0f, fsgen::kPicPromptBar0 + 1},  {46, 72, 2, 3.0f, fsgen::kPicSign0 + 3},
        {46, 70, 0, 1.0f, fsgen::kPicSwipeLit},        {45, 67, 2, 20.0f, fsgen::kPicCallFirst},
    };
    for (const auto& c : cases) {
        const std::vector<unsigned char> image = fsgen::SpriteEntryImage(c.bank, c.entry);
        Tessaly::CScene scene(image.data(), image.size());
        CTsPlayer player;
        ASSERT_TRUE(player.Start(crops_.get(), &scene, false, 1.0f, 5000)) << c.entry;
        player.SetMotion(c.motion);
        player.SetFrame(c.frame);
        ASSERT_TRUE(player.Evaluate(false));
        ZeMatrix m;
        ZeMatrixIdentity(&m);
        // Brought from where the sample places it to the middle of the frame.
        const fsgen::HudPlace place = fsgen::HudPicturePlace(c.bank, c.entry);
        ZeVector3 at{32.0f - place.x, 16.0f - place.y, 0.0f};
        ZeMatrixTranslate(&m, &m, &at);
        gl_.device->Clear(0, nullptr, plat::kGfxClearTarget | plat::kGfxClearZBuffer, 0xFF000000u, 1.0f, 0);
        ASSERT_NE(EnvMgr_SetCurrentEnv(ENV_ID_UISpr2), nullptr);
        EXPECT_EQ(player.Draw(&m), 1);
        EnvMgr_Flush(ENV_ID_UISpr2);
        const std::vector<uint32_t> pixels = gl_.Pixels();
        ZeEnvEndFrameAll();
        const uint32_t centre = pixels[size_t(16) * kWidth + 32];
        EXPECT_EQ(centre & 0xFFFFFFu, fsgen::SpritePictureColor(c.picture) & 0xFFFFFFu)
            << c.bank << "/" << c.entry << " motion " << c.motion << " frame " << c.frame << " " << std::hex << centre;
    }
}

}  // namespace

namespace {

// The gesture HUD's countdown ring on the sample action bank's white ring picture, coloured as
// the HUD colours it at ring frames 12, 36, 60 and 84: the frame shows the countdown's colour
// within 1 of each channel.
TEST_F(SpritePixels, TheGestureRingShowsTheCountdownsColour) {
    const std::vector<unsigned char> strip = fsgen::PictureStripTexture(fsgen::kHudPictureCount, fsgen::HudPictureColor);
    ZeTexture textures(strip.data(), strip.size());
    const std::vector<unsigned char> cropImage = fsgen::PictureStripCrops(fsgen::kHudPictureCount);
    CTsTextureCrops crops(cropImage.data(), cropImage.size());
    crops.SetTexture(&textures);
    const std::vector<unsigned char> image = fsgen::SpriteEntryImage(81, 9);
    Tessaly::CScene scene(image.data(), image.size());
    CTsPlayer ring;
    ASSERT_TRUE(ring.Start(&crops, &scene, false, 1.0f, 5000));

    // Without its bank the HUD still counts down and colours its ring.
    CUIGesture hud;
    hud.Open();
    for (int i = 0; i < 30 && hud.IsSettled() == 0; ++i) hud.Update();
    hud.StartCountdown(96.0f, 0);
    for (int i = 0; i < 20 && hud.IsCountdownRunning() == 0; ++i) hud.Update();
    ASSERT_EQ(hud.IsCountdownRunning(), 1);
    for (float at : {12.0f, 36.0f, 60.0f, 84.0f}) {
        while (hud.GetRingFrame() < at) hud.Update();
        const float f = hud.GetRingFrame();
        float want[3];
        if (f < 24.0f) {
            want[0] = 85.0f + 2.5f * f, want[1] = 185.0f + 2.7916667f * f, want[2] = 255.0f - 8.958333f * f;
        } else if (f < 48.0f) {
            const float g = f - 24.0f;
            want[0] = 145.0f + 4.4583335f * g, want[1] = 252.0f - 0.9166667f * g, want[2] = 40.0f + 0.75f * g;
        } else if (f < 72.0f) {
            const float g = f - 48.0f;
            want[0] = 255.0f / 0.004f, want[1] = 230.0f - 8.125f * g, want[2] = 58.0f - 0.9583333f * g;
        } else {
            want[0] = 255.0f / 0.004f, want[1] = 35.0f, want[2] = 35.0f;
        }
        const float* c = hud.GetRingColour();
        ring.SetColor(c[0], c[1], c[2], c[3]);
        ring.SetMotion(0);
        ring.SetFrame(static_cast<float>(static_cast<int>(f)));
        ASSERT_TRUE(ring.Evaluate(false));
        ZeMatrix m;
        ZeMatrixIdentity(&m);
        ZeVector3 to{32.0f - 540.0f, 16.0f - 1260.0f, 0.0f};
        ZeMatrixTranslate(&m, &m, &to);
        gl_.device->Clear(0, nullptr, plat::kGfxClearTarget | plat::kGfxClearZBuffer, 0xFF000000u, 1.0f, 0);
        ASSERT_NE(EnvMgr_SetCurrentEnv(ENV_ID_UISpr2), nullptr);
        EXPECT_EQ(ring.Draw(&m), 1);
        EnvMgr_Flush(ENV_ID_UISpr2);
        const std::vector<uint32_t> pixels = gl_.Pixels();
        ZeEnvEndFrameAll();
        const uint32_t centre = pixels[size_t(16) * kWidth + 32];
        const int got[3] = {int(centre >> 16 & 0xFF), int(centre >> 8 & 0xFF), int(centre & 0xFF)};
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(got[k], std::fmin(255.0f, want[k] * 0.004f * 255.0f), 1.0f)
                << "ring frame " << at << " channel " << k << std::hex << " " << centre;
        }
    }
}

}  // namespace
