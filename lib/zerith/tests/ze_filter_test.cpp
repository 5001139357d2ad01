#include "zerith/ze_filter.h"

#include "zerith/ze_dof.h"
#include "zerith/ze_env.h"
#include "zerith/ze_post_shader.h"
#include "zerith/ze_texture.h"
#include "kx/kx_state.h"
#include "oxmere/ox_adxfile.h"
#include "oxmere/ox_fileserver.h"

#include <filesystem>
#include "zerith/ze_sort.h"
#include "ze_filter_testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

using zetest::FilterWorld;

// Work-buffer sizes and blur offsets follow the back-buffer size; shifts truncate odd sizes.
TEST(ZeFilterTest, SetUpValuesFollowTheBackBufferSize) {
    struct Case {
        uint32_t w, h;
        uint32_t bloom[6];
        uint32_t dof_w, dof_h;
    };
    const Case cases[] = {
        {640, 480, {320, 240, 160, 240, 160, 120}, 320, 240},
        {1280, 720, {640, 360, 320, 360, 320, 180}, 640, 360},
        {1080, 1920, {540, 960, 270, 960, 270, 480}, 540, 960},
        {3, 7, {1, 3, 0, 3, 0, 1}, 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        uint32_t sizes[6];
        ZeBloomBufferSizes(c.w, c.h, sizes);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(sizes[i], c.bloom[i]) << i;
        }
        uint32_t dw = 0, dh = 0;
        ZeDofBufferSize(c.w, c.h, &dw, &dh);
        EXPECT_EQ(dw, c.dof_w);
        EXPECT_EQ(dh, c.dof_h);

        // Two horizontal and two vertical taps over the frame: offsets become texture steps.
        const float taps[] = {1.5f, 0.25f, -1.5f, 0.75f};
        float offset[8], gauss[4];
        ZeBloomTapGroup(taps, 2, 2.0f, 0, float(c.w), float(c.h), offset, gauss);
        const float horizontal[8] = {3.0f / c.w, 0, -3.0f / c.w, 0, 0, 0, 0, 0};
        for (int i = 0; i < 8; ++i) {
            EXPECT_FLOAT_EQ(offset[i], horizontal[i]) << i;
        }
        EXPECT_FLOAT_EQ(gauss[0], 0.25f);
        EXPECT_FLOAT_EQ(gauss[1], 0.75f);
        EXPECT_EQ(gauss[2], 0.0f);
        EXPECT_EQ(gauss[3], 0.0f);
        ZeBloomTapGroup(taps, 2, 1.0f, 1, float(c.w), float(c.h), offset, gauss);
        EXPECT_EQ(offset[0], 0.0f);
        EXPECT_FLOAT_EQ(offset[1], 1.5f / c.h);
        EXPECT_FLOAT_EQ(offset[3], -1.5f / c.h);
    }
}

TEST(ZeFilterTest, TapOffsetsRoundHalvesAwayFromZeroUnlessTheScaleIsOne) {
    struct Case {
        float offset, scale, expected;
    };
    const Case cases[] = {
        {1.5f, 2.0f, 3.0f},   {-1.5f, 2.0f, -3.0f}, {1.5f, 1.0f, 1.5f},  {-1.5f, 1.0f, -1.5f},
        {0.25f, 2.0f, 1.0f},  {-0.25f, 2.0f, -1.0f}, {1.2f, 1.5f, 2.0f}, {0.7f, 0.5f, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZeBloomTapOffset(c.offset, c.scale), c.expected) << c.offset << " x " << c.scale;
    }
}

TEST(ZeFilterTest, ComposeAlphaIsLimitedTo96) {
    EXPECT_EQ(ZeBloomComposeColor(0x102030FFu), 0x10203060u);
    EXPECT_EQ(ZeBloomComposeColor(0x10203061u), 0x10203060u);
    EXPECT_EQ(ZeBloomComposeColor(0x10203020u), 0x10203020u);
}

// The map must send each of the three used screen corners to its map corner; (1, 1) plays no part.
TEST(ZeFilterTest, TransUVIsTheAffineMapThroughThreeCorners) {
    const float identity[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    const float shifted[8] = {0.25f, 0.125f, 0.75f, 0.0f, 0.5f, 1.0f, 9.0f, -9.0f};
    for (const float* corners : {identity, shifted}) {
        float t[6];
        ZeDistortionTransUV(corners, t);
        const float screen[3][2] = {{0, 0}, {1, 0}, {0, 1}};
        for (int k = 0; k < 3; ++k) {
            const float x = screen[k][0], y = screen[k][1];
            EXPECT_FLOAT_EQ(t[0] * x + t[1] * y + t[2], corners[2 * k]) << k;
            EXPECT_FLOAT_EQ(t[3] * x + t[4] * y + t[5], corners[2 * k + 1]) << k;
        }
    }
    float t[6];
    ZeDistortionTransUV(identity, t);
    const float expected[6] = {1, 0, 0, 0, 1, 0};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(t[i], expected[i]) << i;
    }
}

TEST(ZeFilterTest, QueuedFiltersCopyTheirParameters) {
    FilterWorld world;
    ASSERT_EQ(world.library.result, 1);
    ZeEnv env(8);
    ASSERT_FALSE(env.IsFailed());

    const float one = 1.0f, half = 0.5f;
    ASSERT_EQ(ZeEnvQueueFilter(&env, ZE_FILTER_INVERSE_BRIGHTNESS, &one), 1);
    ASSERT_EQ(ZeEnvQueueFilter(&env, ZE_FILTER_INVERSE_BRIGHTNESS, &half), 1);
    float mono[12] = {0.75f};
    ASSERT_EQ(ZeEnvQueueFilter(&env, ZE_FILTER_MONOCHROME, mono), 1);
    mono[0] = 0.0f;
    ZeDistortionParams distortion{};
    distortion.scale_u = 2.0f;
    distortion.one = 7.0f;
    distortion.flag = 0x1FF;
    ASSERT_EQ(ZeEnvQueueFilter(&env, ZE_FILTER_DISTORTION, &distortion), 1);
    ASSERT_EQ(ZeEnvQueueFilter(&env, 99, mono), 1);
    ASSERT_EQ(env.GetEntryCount(), 5);

    auto record = [&](int i) { return static_cast<const ZeFilterRecord*>(env.GetEntry(i)->GetUserData()); };
    EXPECT_EQ(record(0)->kind, ZE_FILTER_INVERSE_BRIGHTNESS);
    EXPECT_EQ(record(0)->params, nullptr);
    ASSERT_NE(record(1)->params, nullptr);
    EXPECT_EQ(*static_cast<const float*>(record(1)->params), 0.5f);
    ASSERT_NE(record(2)->params, nullptr);
    EXPECT_EQ(*static_cast<const float*>(record(2)->params), 0.75f);
    const auto* d = static_cast<const ZeDistortionParams*>(record(3)->params);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->scale_u, 2.0f);
    EXPECT_EQ(d->one, 1.0f);
    EXPECT_EQ(d->flag, 0x100);
    EXPECT_EQ(record(4)->kind, 99);
    EXPECT_EQ(record(4)->params, nullptr);

    // Without a bound frame buffer every filter draws nothing and the entry still succeeds.
    for (int i = 0; i < env.GetEntryCount(); ++i) {
        EXPECT_EQ(env.GetEntry(i)->DrawEntry(0), 1);
    }
    env.EndFrame();
}

// A queued bloom keeps its own copy of the block and of both tap arrays; a filter made without
// textures queues nothing.
TEST(ZeFilterTest, QueuedBloomCopiesItsTaps) {
    FilterWorld world;
    ASSERT_EQ(world.library.result, 1);
    ZeEnv env(4);
    float h_taps[4] = {1.0f, 0.5f, -1.0f, 0.5f};
    float v_taps[2] = {2.0f, 1.0f};
    ZeBloomTextureSet set{};
    ZeBloomBlock block{};
    block.settings = {0, 0.25f, 0xFFFFFF40u, 2, h_taps, 1, v_taps};
    block.textures = &set;
    ASSERT_EQ(ZeEnvQueueFilter(&env, ZE_FILTER_BLOOM, &block), 1);
    h_taps[0] = v_taps[0] = 99.0f;
    block.settings.lum_bias = 0.0f;
    const auto* record = static_cast<const ZeFilterRecord*>(env.GetEntry(0)->GetUserData());
    ASSERT_EQ(record->kind, ZE_FILTER_BLOOM);
    const auto* copy = static_cast<const ZeBloomBlock*>(record->params);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->settings.lum_bias, 0.25f);
    EXPECT_EQ(copy->textures, &set);
    ASSERT_EQ(copy->settings.h_count, 2);
    ASSERT_EQ(copy->settings.v_count, 1);
    EXPECT_EQ(copy->settings.h_taps[0], 1.0f);
    EXPECT_EQ(copy->settings.h_taps[3], 0.5f);
    EXPECT_EQ(copy->settings.v_taps[0], 2.0f);

    ZeBloomFilterKXGL unsupported;
    EXPECT_EQ(unsupported.Queue(&block.settings, 4, &env, nullptr, nullptr), 0);
    ZeBloomFilterKXGL filter(0);
    EXPECT_EQ(filter.Queue(nullptr, 4, &env, nullptr, nullptr), 0);
    EXPECT_EQ(env.GetEntryCount(), 1);
    env.EndFrame();
}

TEST(ZeFilterTest, QueueFailsWhenTheDrawListIsFull) {
    FilterWorld world;
    ASSERT_EQ(world.library.result, 1);
    ZeEnv env(1);
    const float half = 0.5f;
    EXPECT_EQ(ZeEnvQueueFilter(nullptr, 0, &half), 0);
    EXPECT_EQ(ZeEnvQueueFilter(&env, 0, &half), 1);
    EXPECT_EQ(ZeEnvQueueFilter(&env, 0, &half), 0);
    env.EndFrame();
}

// Filters on the OpenGL device over a 64 x 32 frame buffer with a colour and a resolve surface,
// the shader set loaded from its source folder.
class ZeFilterPixelTest : public ::testing::Test {
protected:
    static constexpr uint32_t kW = 64, kH = 32;

    ZeFilterPixelTest() : device_(zetest::GlFilterDeviceOptions(kW, kH)), library_(zetest::FilterConfig()) {}

    void SetUp() override {
        ASSERT_FALSE(plat::GfxFailed(device_.created));
        ASSERT_EQ(library_.result, 1);
        ZeSetDisplayWidth(float(kW));
        ZeSetDisplayHeight(float(kH));
        ASSERT_EQ(zetest::StartPostShadersFromSources(), 15);
        colour_ = new ZeTextureSurface(kW, kH, ZE_TEXTYPE_RENDER);
        resolve_ = new ZeTextureSurface(kW, kH, ZE_TEXTYPE_RENDER);
        frame_ = new ZeFBOFrameBuffer(colour_, nullptr, 0, resolve_);
        ASSERT_EQ(frame_->Bind(), 1);
    }
    void TearDown() override {
        if (frame_ != nullptr) {
            frame_->Unbind();
        }
        delete frame_;
        delete resolve_;
        delete colour_;
        zetest::StopPostShaders();
    }

    // Clears columns [x1, x2) of the bound target to `argb`.
    static void FillColumns(int32_t x1, int32_t x2, uint32_t argb) {
        const plat::GfxClearRect rect = {x1, 0, x2, int32_t(kH)};
        kxGetDevice()->Clear(1, &rect, plat::kGfxClearTarget, argb, 1.0f, 0);
    }

    static std::vector<uint32_t> Pixels() {
        std::vector<uint32_t> pixels;
        uint32_t w = 0, h = 0;
        EXPECT_EQ(plat::GfxReadRenderTarget(kxGetDevice(), &pixels, &w, &h), plat::kGfxOk);
        EXPECT_EQ(pixels.size(), size_t(kW) * kH);
        pixels.resize(size_t(kW) * kH);
        return pixels;
    }

    kxtest::KxDevice device_;
    zetest::FrameworkHeaps heaps_;
    zetest::Library library_;
    ZeTextureSurface* colour_ = nullptr;
    ZeTextureSurface* resolve_ = nullptr;
    ZeFBOFrameBuffer* frame_ = nullptr;
};

// A monochrome pass over a frame cleared to one colour: each channel moves towards the frame's
// luminance grey by Rate, as the shader defines it.
TEST_F(ZeFilterPixelTest, MonochromeMatchesTheShaderFormula) {
    const int r = 200, g = 100, b = 50;
    const double grey = 0.299 * r + 0.587 * g + 0.114 * b;
    for (float rate : {0.0f, 0.5f, 1.0f}) {
        SCOPED_TRACE(rate);
        FillColumns(0, kW, 0xFF000000u | (r << 16) | (g << 8) | b);
        float params[12] = {rate};
        const ZeFilterRecord record = {ZE_FILTER_MONOCHROME, params};
        ZeFilterDraw(&record);
        const std::vector<uint32_t> pixels = Pixels();
        for (size_t at : {size_t(0), size_t(16 * kW + 31), pixels.size() - 1}) {
            const uint32_t p = pixels[at];
            EXPECT_NEAR(int((p >> 16) & 0xFF), r + (grey - r) * rate, 2.0) << at;
            EXPECT_NEAR(int((p >> 8) & 0xFF), g + (grey - g) * rate, 2.0) << at;
            EXPECT_NEAR(int(p & 0xFF), b + (grey - b) * rate, 2.0) << at;
        }
    }
}

// The map moves the frame by (red - 0.5) x ScaleU; its left half (red 1.0) moves by a quarter of
// the frame, its right half (red 0.5) not at all. Which screen pixels read which half of the map
// is what TransUV decides.
TEST_F(ZeFilterPixelTest, DistortionReadsTheMapThroughTheCornerMap) {
    ZeTextureSurface map_colour(kW, kH, ZE_TEXTYPE_RENDER);
    ZeFBOFrameBuffer map(&map_colour, nullptr, 0, nullptr);
    const uint32_t red = 0xFFFF0000u, green = 0xFF00FF00u, blue = 0xFF0000FFu;
    auto draw = [&](const float* corners, bool split_map) {
        frame_->Unbind();
        EXPECT_EQ(map.Bind(), 1);
        FillColumns(0, kW, 0xFF808000u);
        if (split_map) {
            FillColumns(0, kW / 2, 0xFFFF8000u);
        }
        map.Unbind();
        EXPECT_EQ(frame_->Bind(), 1);
        FillColumns(0, 16, red);
        FillColumns(16, 48, green);
        FillColumns(48, kW, blue);
        ZeDistortionParams params{};
        params.scale_u = 0.5f;
        params.scale_v = 0.5f;
        std::copy(corners, corners + 8, params.corners);
        params.map = &map_colour;
        const ZeFilterRecord record = {ZE_FILTER_DISTORTION, &params};
        ZeFilterDraw(&record);
        return Pixels();
    };
    const float identity[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    const float mirrored[8] = {1, 0, 0, 0, 1, 1, 0, 1};
    auto at = [](const std::vector<uint32_t>& pixels, uint32_t x) { return pixels[size_t(16) * kW + x] & 0xFFFFFFu; };

    // A neutral map leaves every pixel where it was.
    const std::vector<uint32_t> still = draw(identity, false);
    for (uint32_t x = 0; x < kW; ++x) {
        const uint32_t expected = (x < 16 ? red : x < 48 ? green : blue) & 0xFFFFFFu;
        EXPECT_EQ(at(still, x), expected) << x;
    }
    // Identity corners: the left half of the screen reads the moving half of the map.
    const std::vector<uint32_t> left = draw(identity, true);
    EXPECT_EQ(at(left, 8), green & 0xFFFFFFu);  // reads x = 24
    EXPECT_EQ(at(left, 40), green & 0xFFFFFFu); // unmoved
    EXPECT_EQ(at(left, 56), blue & 0xFFFFFFu);  // unmoved
    // Mirrored corners: the right half of the screen reads it instead.
    const std::vector<uint32_t> right = draw(mirrored, true);
    EXPECT_EQ(at(right, 8), red & 0xFFFFFFu);   // unmoved
    EXPECT_EQ(at(right, 40), blue & 0xFFFFFFu); // reads x = 56
}

// Bloom over the frame with the work textures for its size: a threshold of 0.5, additive
// compose of white at alpha 96, four taps each way spread over a few pixels.
class ZeBloomPixelTest : public ZeFilterPixelTest {
protected:
    void SetUp() override {
        ZeFilterPixelTest::SetUp();
        ASSERT_EQ(ZeBloomCreateTextures(&set_, kW, kH, 0), 1);
        block_.settings = {0, 0.5f, 0xFFFFFFFFu, 4, taps_, 4, taps_};
        block_.textures = &set_;
        block_.blend_mode = 4;
        block_.h_scale = block_.v_scale = 1.0f;
        const float whole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
        std::copy(whole, whole + 4, block_.source);
        std::copy(whole, whole + 4, block_.destination);
    }
    void TearDown() override {
        ZeBloomDestroyTextures(&set_);
        ZeFilterPixelTest::TearDown();
    }

    // A black frame with a white square over [28, 36) x [12, 20).
    static void DrawSquare() {
        FillColumns(0, kW, 0xFF000000u);
        const plat::GfxClearRect rect = {28, 12, 36, 20};
        kxGetDevice()->Clear(1, &rect, plat::kGfxClearTarget, 0xFFFFFFFFu, 1.0f, 0);
    }
    static int Grey(uint32_t pixel) { return int(pixel & 0xFF); }

    const float taps_[8] = {-6.0f, 0.25f, -3.0f, 0.25f, 3.0f, 0.25f, 6.0f, 0.25f};
    ZeBloomTextureSet set_{};
    ZeBloomBlock block_{};
};

TEST_F(ZeBloomPixelTest, TexturesFollowTheFrameSize) {
    EXPECT_EQ(set_.width, kW);
    EXPECT_EQ(set_.height, kH);
    const uint32_t expected[6] = {kW / 2, kH / 2, kW / 4, kH / 2, kW / 4, kH / 4};
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(set_.fbo[i], nullptr);
        plat::GfxSurfaceDesc desc{};
        ASSERT_EQ(set_.color[i]->GetTexture()->GetLevelDesc(0, &desc), plat::kGfxOk);
        EXPECT_EQ(desc.width, expected[2 * i]);
        EXPECT_EQ(desc.height, expected[2 * i + 1]);
    }
    ZeBloomTextureSet tiny{};
    EXPECT_EQ(ZeBloomCreateTextures(&tiny, 2, 2, 0), 0); // a quarter of 2 is no surface
    EXPECT_EQ(tiny.fbo[0], nullptr);
}

// The glow reaches pixels next to the square, leaves the far corner black and the scene's frame
// buffer bound.
TEST_F(ZeBloomPixelTest, BrightSquareBrightensItsSurroundings) {
    DrawSquare();
    const std::vector<uint32_t> before = Pixels();
    const ZeFilterRecord record = {ZE_FILTER_BLOOM, &block_};
    ZeFilterDraw(&record);
    EXPECT_EQ(ZeFBOGetCurrent(), frame_);
    const std::vector<uint32_t> after = Pixels();
    auto at = [](const std::vector<uint32_t>& pixels, uint32_t x, uint32_t y) { return pixels[size_t(y) * kW + x]; };
    for (auto [x, y] : {std::pair<uint32_t, uint32_t>{38, 16}, {25, 16}, {32, 22}, {32, 9}}) {
        SCOPED_TRACE(testing::Message() << x << ", " << y);
        EXPECT_EQ(Grey(at(before, x, y)), 0);
        EXPECT_GT(Grey(at(after, x, y)), 4);
    }
    EXPECT_EQ(Grey(at(after, 1, 1)), 0);
    EXPECT_EQ(Grey(at(after, 62, 30)), 0);
    EXPECT_EQ(Grey(at(after, 32, 16)), 0xFF);
}

// With no vertical taps the vertical pass draws nothing, so the compose adds what the third buffer
// already held; the "unsupported" word stops the compose instead.
TEST_F(ZeBloomPixelTest, ZeroVerticalTapsStillComposes) {
    struct Case {
        int32_t unsupported;
        bool composed;
    };
    for (const Case& c : {Case{0, true}, Case{1, false}}) {
        SCOPED_TRACE(c.unsupported);
        frame_->Unbind();
        ASSERT_EQ(set_.fbo[2]->Bind(), 1);
        FillColumns(0, kW, 0xFF808080u);
        set_.fbo[2]->Unbind();
        ASSERT_EQ(frame_->Bind(), 1);
        FillColumns(0, kW, 0xFF000000u);
        block_.settings.v_count = 0;
        block_.unsupported = c.unsupported;
        const ZeFilterRecord record = {ZE_FILTER_BLOOM, &block_};
        ZeFilterDraw(&record);
        EXPECT_EQ(ZeFBOGetCurrent(), frame_);
        const uint32_t pixel = Pixels()[size_t(16) * kW + 32];
        if (c.composed) {
            // 0x80 at alpha 96 / 255, added to black
            EXPECT_NEAR(Grey(pixel), 0x80 * 96 / 255, 3);
        } else {
            EXPECT_EQ(Grey(pixel), 0);
        }
    }
}

} // namespace
