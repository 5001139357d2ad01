#include "zerith/ze_dof.h"

#include "zerith/ze_env.h"
#include "zerith/ze_post_shader.h"
#include "zerith/ze_texture.h"
#include "kx/kx_state.h"
#include "oxmere/ox_adxfile.h"
#include "oxmere/ox_fileserver.h"
#include "zerith/ze_sort.h"
#include "ze_filter_testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using zetest::FilterWorld;

// Focus-band encoding and the composition's blur rates, including the degenerate bands.
TEST(ZeDofTest, FocusEncodingAndBlurRates) {
    float high = -1, low = -1;
    EXPECT_FLOAT_EQ(ZeDepthTo16(0.5f, &high, &low), 0.5f);
    EXPECT_FLOAT_EQ(high, 128.0f / 255.0f);
    EXPECT_EQ(low, 0.0f);
    EXPECT_FLOAT_EQ(ZeDepthTo16(0.25f + 3.0f / 65536.0f, &high, &low), 0.25f + 3.0f / 65536.0f);
    EXPECT_FLOAT_EQ(high, 64.0f / 255.0f);
    EXPECT_FLOAT_EQ(low, 3.0f / 255.0f);
    EXPECT_EQ(ZeDepthTo16(-2.0f, &high, &low), 0.0f); // no overflow on out-of-range input

    struct Focus {
        float near_depth, far_depth;
        float out[4];
    };
    const Focus cases[] = {
        // Equal ends: slope clamped to 16, band centred at 0.5 - 1/32.
        {0.5f, 0.5f, {120.0f / 255.0f, 1.0f, 0.0f, 16.0f / 255.0f}},
        {0.25f, 0.75f, {64.0f / 255.0f, 2.0f / 16.0f, 0.0f, 2.0f / 255.0f}},
        // Reversed and out-of-range ends are ordered and clamped first.
        {0.75f, 0.25f, {64.0f / 255.0f, 2.0f / 16.0f, 0.0f, 2.0f / 255.0f}},
        {-1.0f, 0.5f, {0.0f, 2.0f / 16.0f, 0.0f, 2.0f / 255.0f}},
    };
    for (const Focus& c : cases) {
        SCOPED_TRACE(std::to_string(c.near_depth) + ".." + std::to_string(c.far_depth));
        float out[4];
        ZeFocusParams(c.near_depth, c.far_depth, &out[0], &out[1], &out[2], &out[3]);
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(out[i], c.out[i]) << i;
        }
    }

    struct Rates {
        float a, b, c, d, near_rate, far_rate;
    };
    const Rates rates[] = {
        {0.1f, 0.3f, 0.5f, 0.9f, 5.0f, 2.5f},
        {0.3f, 0.3f, 0.5f, 0.5f, 1e24f, 1e24f}, // hard edges
        {0.4f, 0.3f, 0.6f, 0.5f, 1e24f, 1e24f}, // reversed ends
    };
    for (const Rates& r : rates) {
        float n = 0, f = 0;
        ZeDofBlurRates(r.a, r.b, r.c, r.d, &n, &f);
        EXPECT_FLOAT_EQ(n, r.near_rate);
        EXPECT_FLOAT_EQ(f, r.far_rate);
    }
}

// A projection whose depth term is zero would divide 0 by 0; the guard keeps the depth finite.
TEST(ZeDofTest, ViewDepthStaysFiniteForADegenerateProjection) {
    float proj[16] = {};
    proj[10] = 1.0f;
    for (int aura : {0, 1}) {
        const float depth = ZeViewDepth(proj, 10.0f, aura);
        EXPECT_TRUE(std::isfinite(depth)) << aura;
        EXPECT_FLOAT_EQ(depth, 1.0f) << aura;
    }
}

TEST(ZeDofTest, QueuedFiltersCopyTheirParameters) {
    FilterWorld world;
    ASSERT_EQ(world.library.result, 1);
    ZeEnv env(2);
    ASSERT_FALSE(env.IsFailed());

    ZeDofParams dof{};
    dof.b = 3.0f;
    ZeAuraParams aura{};
    aura.rate_cur = 0.25f;
    EXPECT_EQ(env.QueueDepthOfField(nullptr), 0);
    ASSERT_EQ(env.QueueDepthOfField(&dof), 1);
    ASSERT_EQ(env.QueueAura(&aura), 1);
    EXPECT_EQ(env.QueueAura(&aura), 0); // draw list full
    dof.b = 0.0f;
    aura.rate_cur = 0.0f;
    EXPECT_EQ(static_cast<const ZeDofParams*>(env.GetEntry(0)->GetUserData())->b, 3.0f);
    EXPECT_EQ(static_cast<const ZeAuraParams*>(env.GetEntry(1)->GetUserData())->rate_cur, 0.25f);
    // No bound frame buffer: both filters give up and the entries still answer 1.
    EXPECT_EQ(env.GetEntry(0)->DrawEntry(0), 1);
    EXPECT_EQ(env.GetEntry(1)->DrawEntry(0), 1);
    env.EndFrame();
}

TEST(ZeDofTest, AuraHistoryAlternatesFromBufferThree) {
    ZeAuraReleaseTextures();
    EXPECT_EQ(ZeAuraTakeHistory(), 3);
    EXPECT_EQ(ZeAuraTakeHistory(), 4);
    EXPECT_EQ(ZeAuraTakeHistory(), 3);
    ZeAuraReleaseTextures();
    EXPECT_EQ(ZeAuraHistoryIndex(), 0);
}

// The filters on the OpenGL device over a 64 x 32 frame buffer with colour, depth texture and
// resolve surfaces, the shader set loaded from its source folder. The projection maps view
// distance x to depth 1.1 - 1 / x for depth of field and 1.1 - 5 / x for aura.
class ZeDofPixelTest : public ::testing::Test {
protected:
    static constexpr uint32_t kW = 64, kH = 32;

    ZeDofPixelTest() : device_(zetest::GlFilterDeviceOptions(kW, kH)), library_(zetest::FilterConfig()) {}

    void SetUp() override {
        ASSERT_FALSE(plat::GfxFailed(device_.created));
        ASSERT_EQ(library_.result, 1);
        ZeSetDisplayWidth(float(kW));
        ZeSetDisplayHeight(float(kH));
        ASSERT_EQ(zetest::StartPostShadersFromSources(), 15);
        std::copy(kxGetProjectionMatrix(), kxGetProjectionMatrix() + 16, saved_proj_);
        float proj[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1.1f, -1.0f, 0, 0, -1.0f, 0};
        kxSetProjectionMatrix(proj, 0);
        colour_ = new ZeTextureSurface(kW, kH, ZE_TEXTYPE_RENDER);
        depth_ = new ZeTextureSurface(kW, kH, ZE_TEXTYPE_DEPTH);
        resolve_ = new ZeTextureSurface(kW, kH, ZE_TEXTYPE_RENDER);
        frame_ = new ZeFBOFrameBuffer(colour_, depth_, 0, resolve_);
        ASSERT_EQ(frame_->Bind(), 1);
    }
    void TearDown() override {
        if (frame_ != nullptr) {
            frame_->Unbind();
        }
        ZeDofReleaseTextures();
        ZeAuraReleaseTextures();
        delete frame_;
        delete resolve_;
        delete depth_;
        delete colour_;
        kxSetProjectionMatrix(saved_proj_, 0);
        zetest::StopPostShaders();
    }

    static void Fill(int32_t x1, int32_t x2, uint32_t flags, uint32_t argb, float z) {
        const plat::GfxClearRect rect = {x1, 0, x2, int32_t(kH)};
        kxGetDevice()->Clear(1, &rect, flags, argb, z, 0);
    }

    static std::vector<uint32_t> Pixels(uint32_t w, uint32_t h) {
        std::vector<uint32_t> pixels;
        uint32_t rw = 0, rh = 0;
        EXPECT_EQ(plat::GfxReadRenderTarget(kxGetDevice(), &pixels, &rw, &rh), plat::kGfxOk);
        EXPECT_EQ(pixels.size(), size_t(w) * h);
        pixels.resize(size_t(w) * h);
        return pixels;
    }

    // The green channel of the middle of work buffer `b`'s colour surface.
    uint32_t MiddleGreen(const ZeWorkBuffer* b) {
        frame_->Unbind();
        EXPECT_EQ(b->frame->Bind(), 1);
        const std::vector<uint32_t> pixels = Pixels(kW / 2, kH / 2);
        b->frame->Unbind();
        EXPECT_EQ(frame_->Bind(), 1);
        return (pixels[(kH / 4) * (kW / 2) + kW / 4] >> 8) & 0xFF;
    }

    kxtest::KxDevice device_;
    zetest::FrameworkHeaps heaps_;
    zetest::Library library_;
    float saved_proj_[16] = {};
    ZeTextureSurface* colour_ = nullptr;
    ZeTextureSurface* depth_ = nullptr;
    ZeTextureSurface* resolve_ = nullptr;
    ZeFBOFrameBuffer* frame_ = nullptr;
};

// 4-pixel black and white stripes over the whole frame; the left half lies inside the sharp band
// (distance 2.5, depth 0.7), the right half far behind it (depth 1.0). The left half keeps its
// stripes, the right half is blurred towards grey.
TEST_F(ZeDofPixelTest, DepthOfFieldBlursTheOutOfFocusHalf) {
    for (int32_t x = 0; x < int32_t(kW); x += 8) {
        Fill(x, x + 4, plat::kGfxClearTarget, 0xFFFFFFFFu, 1.0f);
        Fill(x + 4, x + 8, plat::kGfxClearTarget, 0xFF000000u, 1.0f);
    }
    Fill(0, kW / 2, plat::kGfxClearZBuffer, 0, 1.1f - 1.0f / 2.5f);
    Fill(kW / 2, kW, plat::kGfxClearZBuffer, 0, 1.0f);
    ZeDofParams params{};
    params.a = 1.25f; // depth 0.3
    params.b = 2.0f;  // 0.6
    params.c = 4.0f;  // 0.85
    params.d = 5.0f;  // 0.9
    for (float& w : params.gauss) {
        w = 1.0f;
    }
    ZeDrawDepthOfField(&params);
    ASSERT_NE(ZeDofWorkBuffer(0)->frame, nullptr);
    const std::vector<uint32_t> pixels = Pixels(kW, kH);
    auto contrast = [&](int32_t x1, int32_t x2) {
        int lo = 255, hi = 0;
        for (int32_t x = x1; x < x2; ++x) {
            const int g = int((pixels[(kH / 2) * kW + x] >> 8) & 0xFF);
            lo = std::min(lo, g);
            hi = std::max(hi, g);
        }
        return hi - lo;
    };
    const int sharp = contrast(4, 26), blurred = contrast(40, 60);
    EXPECT_GT(sharp, 240);
    EXPECT_LT(blurred, 120);
    // Blurred, not replaced: half white and half black average to mid grey.
    EXPECT_NEAR(int((pixels[(kH / 2) * kW + 50] >> 8) & 0xFF), 128, 40);
    // A second draw at the same size keeps its work buffers.
    const ZeFBOFrameBuffer* kept = ZeDofWorkBuffer(0)->frame;
    ZeDrawDepthOfField(&params);
    EXPECT_EQ(ZeDofWorkBuffer(0)->frame, kept);

    // A frame of another size remakes them at half its size.
    ZeTextureSurface colour(16, 8, ZE_TEXTYPE_RENDER), depth(16, 8, ZE_TEXTYPE_DEPTH);
    ZeTextureSurface resolve(16, 8, ZE_TEXTYPE_RENDER);
    ZeFBOFrameBuffer small(&colour, &depth, 0, &resolve);
    frame_->Unbind();
    ASSERT_EQ(small.Bind(), 1);
    ZeDrawDepthOfField(&params);
    small.Unbind();
    ASSERT_EQ(frame_->Bind(), 1);
    plat::GfxSurfaceDesc desc = {};
    ASSERT_FALSE(plat::GfxFailed(ZeDofWorkBuffer(0)->color->GetTexture()->GetLevelDesc(0, &desc)));
    EXPECT_EQ(desc.width, 8u);
    EXPECT_EQ(desc.height, 4u);
    ZeDofReleaseTextures();
    EXPECT_EQ(ZeDofWorkBuffer(0)->frame, nullptr);
}

// Two aura draws: the first over a frame wholly nearer than the border (the glow mask is white),
// the second over one wholly behind it. The first glow lands in history buffer 3, the second in
// buffer 4, and the white glow of the first survives the second.
TEST_F(ZeDofPixelTest, TwoAuraDrawsUseHistoryBuffersThreeThenFour) {
    ZeAuraParams params{};
    params.border = 10.0f; // depth 0.6
    params.rate_cur = 0.5f;
    params.rate_old = 0.5f;
    params.r = params.g = params.b = 1.0f;
    params.gauss[0] = 1.0f;
    ASSERT_EQ(ZeAuraHistoryIndex(), 0);
    Fill(0, kW, plat::kGfxClearTarget | plat::kGfxClearZBuffer, 0xFF000000u, 0.2f);
    ZeDrawAura(&params);
    EXPECT_EQ(ZeAuraHistoryIndex(), 1);
    ASSERT_NE(ZeAuraWorkBuffer(3)->frame, nullptr);
    EXPECT_GT(MiddleGreen(ZeAuraWorkBuffer(3)), 240u);

    Fill(0, kW, plat::kGfxClearTarget | plat::kGfxClearZBuffer, 0xFF000000u, 1.0f);
    ZeDrawAura(&params);
    EXPECT_EQ(ZeAuraHistoryIndex(), 0);
    EXPECT_GT(MiddleGreen(ZeAuraWorkBuffer(3)), 240u);
    EXPECT_LT(MiddleGreen(ZeAuraWorkBuffer(4)), 16u);
    // Outside the (now empty) mask the frame gets the mix of both glows: half of white.
    const std::vector<uint32_t> pixels = Pixels(kW, kH);
    EXPECT_NEAR(int((pixels[(kH / 2) * kW + kW / 2] >> 8) & 0xFF), 128, 8);
}

} // namespace
