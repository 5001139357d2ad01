// The attract screens' sample pictures drawn on the OpenGL device into ENV_ID_UISpr2 as the
// screens draw them: the logo's picture where the sample data put it, and the title's three
// layers overlapping with layer 2 in front and layer 0 behind.
#include "app/frame_timer.h"
#include "render/env_mgr.h"
#include "render/game_framework.h"
#include "sample_screens.h"
#include "ui/logo_title.h"
#include "ui/tessaly.h"
#include "zerith/ze_camera.h"
#include "zerith/ze_env.h"
#include "zerith/ze_screen.h"
#include "zerith/ze_texture.h"

#include "gl_pixels_support.h"
#include "sprite_env_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Poses players from sample scenes, draws them through the same Screen_DrawPlayers call for one
// picture or several, and checks single pixels against each picture's flat colour. Crops prepares
// the texture, a test starts and evaluates its players, and DrawOn turns them into pixels. The
// fixture keeps the texture data alive while the players draw.
constexpr uint32_t kWidth = 1024;
constexpr uint32_t kHeight = 512;
// Sizes the sprite environment and converts positions back in At, so the two stay in step if it
// changes.
constexpr float kScale = 1.0f; // design units per pixel

class ScreenPixels : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(gl_.device, nullptr);
        ASSERT_EQ(library_.result, 1);
        ASSERT_NO_FATAL_FAILURE(sprites_.Open(float(kWidth) * kScale, float(kHeight) * kScale));
    }
    void TearDown() override {
        // The texture is released while the sprite environment and the device are still up.
        textures_.reset();
        sprites_.Close();
    }
    // The bank's crops textured from its strip.
    CTsTextureCrops* Crops(int bank, int cropEntry, int textureEntry) {
        // The strip is kept in a member so that its bytes last as long as the texture built on
        // them. The returned crops stay owned by the fixture, and another call replaces them.
        strip_ = fsgen::ScreenEntryImage(bank, textureEntry);
        textures_.reset(new ZeTexture(strip_.data(), strip_.size()));
        const std::vector<unsigned char> crops = fsgen::ScreenEntryImage(bank, cropEntry);
        crops_.reset(new CTsTextureCrops(crops.data(), crops.size()));
        crops_->SetTexture(textures_.get());
        return crops_.get();
    }
    std::vector<uint32_t> DrawOn(CTsPlayer* players, int count) {
        gl_.device->Clear(0, nullptr, plat::kGfxClearTarget | plat::kGfxClearZBuffer, 0xFF000000u, 1.0f, 0);
        Screen_DrawPlayers(players, count);
        EnvMgr_Flush(ENV_ID_UISpr2);
        // Read after the flush, which carries out the queued draws, and before the frame is ended.
        std::vector<uint32_t> pixels = gl_.Pixels();
        ZeEnvEndFrameAll();
        return pixels;
    }
    // The colour at design position (x, y).
    static uint32_t At(const std::vector<uint32_t>& pixels, float x, float y) {
        // At a scale of 1, (450, 225) reads index 225 * 1024 + 450 = 230850.
        return pixels[size_t(y / kScale) * kWidth + size_t(x / kScale)] & 0xFFFFFFu;
    }
    static uint32_t Colour(int32_t picture) { return fsgen::ScreenPictureColor(picture) & 0xFFFFFFu; }

    // Declared first, so it is destroyed last, after the texture and crops.
    glpixels::GlDevice gl_{"ScreenPixels", "screens", kWidth, kHeight, 1 << 20};
    rendertest::Library library_;
    glpixels::SpriteEnv sprites_;
    std::vector<unsigned char> strip_;
    std::unique_ptr<ZeTexture> textures_;
    std::unique_ptr<CTsTextureCrops> crops_;
};

TEST_F(ScreenPixels, TheLogoShowsItsPictureWhereTheSampleDataPutIt) {
    const std::vector<unsigned char> image = fsgen::ScreenEntryImage(5, 0);
    Tessaly::CScene scene(image.data(), image.size());
    CTsPlayer logo;
    ASSERT_TRUE(logo.Start(Crops(5, 1, 2), &scene, false, 1.0f, 5000));
    logo.SetMotion(0);
    ASSERT_TRUE(logo.Evaluate(false));
    const std::vector<uint32_t> pixels = DrawOn(&logo, 1);
    EXPECT_EQ(At(pixels, 64.0f, 64.0f), Colour(fsgen::kScrLogo)) << std::hex << At(pixels, 64.0f, 64.0f);
    // The clear colour without its alpha is 0, so this proves nothing was drawn here.
    EXPECT_EQ(At(pixels, 600.0f, 400.0f), 0u) << "nothing past the picture";
}

TEST_F(ScreenPixels, TheTitleLayersOverlapWithLayerTwoInFront) {
    CTsTextureCrops* crops = Crops(6, 3, 4);
    // All three layers share one set of crops, from entry 3, and one strip, from entry 4; entries
    // 0 to 2 are their scenes.
    std::vector<std::unique_ptr<Tessaly::CScene>> scenes;
    // Declared after the scenes, so the players are destroyed before the scenes they point to.
    // Growth of the vector moves only the owning pointers, so earlier players keep valid scene
    // addresses.
    CTsPlayer layers[3];
    for (int i = 0; i < 3; ++i) {
        const std::vector<unsigned char> image = fsgen::ScreenEntryImage(6, i);
        scenes.emplace_back(new Tessaly::CScene(image.data(), image.size()));
        // The last argument falls with the layer: 5000, 4998, 4996. The smallest value belongs to
        // the layer expected in front.
        ASSERT_TRUE(layers[i].Start(crops, scenes.back().get(), true, 1.0f, 5000 - 2 * i));
        layers[i].SetMotion(0);
        ASSERT_TRUE(layers[i].Evaluate(false));
    }
    const std::vector<uint32_t> pixels = DrawOn(layers, 3);
    // Layer 2 covers up to (400, 200), layer 1 up to (500, 250), layer 0 up to (600, 300).
    EXPECT_EQ(At(pixels, 80.0f, 80.0f), Colour(fsgen::kScrTitleFront)) << std::hex << At(pixels, 80.0f, 80.0f);
    // Each point lies outside the layers in front of the one it tests: (450, 225) is past layer 2
    // but inside layers 1 and 0, and (560, 280) is inside layer 0 alone.
    EXPECT_EQ(At(pixels, 450.0f, 225.0f), Colour(fsgen::kScrTitleMiddle)) << std::hex << At(pixels, 450.0f, 225.0f);
    EXPECT_EQ(At(pixels, 560.0f, 280.0f), Colour(fsgen::kScrTitleBack)) << std::hex << At(pixels, 560.0f, 280.0f);
    EXPECT_EQ(At(pixels, 800.0f, 400.0f), 0u);
}

} // namespace
