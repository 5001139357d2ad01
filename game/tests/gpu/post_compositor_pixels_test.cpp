// The compositor's techniques on the OpenGL device (320 x 240): every pass of the HDR and the
// single-pass techniques compiles from the game's shader sources with all its constants found,
// and the pictures follow our shaders' formulas within a stated tolerance: sepia and the colour
// filter over a known frame, the radial blur keeping the centre and smearing an edge, HDR keeping
// a uniform frame uniform and blooming a bright square, and the adaptation targets cleared each
// time HDR is enabled.
#include "post_pixels_support.h"

#include "render/compositor.h"
#include "render/technique_hdr.h"
#include "render/technique_single.h"

#include <algorithm>
#include <cmath>

namespace {

using postpixels::Channel;
using postpixels::kHeight;
using postpixels::kWidth;

const std::initializer_list<const char*> kShaderFiles = {
    "PostProcessing.vs", "PostProcessing.ps", "Sepia.vs",  "Sepia.ps",        "RadialBlur.ps",
    "ColorFilter.ps",    "SoftParticles.ps",  "Border.ps", "VolumeLight.ps",  "Refraction.ps",
    "Blend.ps",
};

class CompositorPixels : public postpixels::PostPixels {
protected:
    void SetUp() override {
        postpixels::PostPixels::SetUp();
        MountShaders(kShaderFiles);
        manager_ = CreateCompositorManager(root_);
        ASSERT_NE(manager_, nullptr);
    }
    // One frame of the chain: link, update, draw, then the flush of the given environments.
    void RunChain(std::initializer_list<int32_t> flush) {
        manager_->PreUpdate();
        manager_->Update();
        manager_->Draw();
        for (int32_t id : flush) {
            EnvMgr_Flush(id);
        }
        EndFrame();
    }
    // The game picture: one colour with an optional rectangle of another.
    void GamePicture(uint32_t colour, const plat::GfxClearRect* rect = nullptr, uint32_t rectColour = 0) {
        FillTarget(ENV_ID_Game, colour);
        if (rect != nullptr) {
            ZeFBOFrameBuffer* frame = EnvMgr_GetEnvFrameBuffer(ENV_ID_Game);
            ASSERT_EQ(frame->Bind(), 1);
            gl_.device->Clear(1, rect, plat::kGfxClearTarget, rectColour, 1.0f, 0);
            frame->Unbind();
        }
    }
    std::vector<uint32_t> Read(int32_t id, uint32_t* w = nullptr) {
        uint32_t tw = 0;
        uint32_t th = 0;
        std::vector<uint32_t> pixels = Target(id, &tw, &th);
        if (w != nullptr) {
            *w = tw;
        }
        return pixels;
    }

    CompositorManager* manager_ = nullptr;
};

TEST_F(CompositorPixels, EveryPassCompilesWithItsConstantsFound) {
    const int32_t ids[] = {TN_HDR,         TN_Sepia,  TN_RadialBlur,  TN_ColorFilter,
                           TN_SoftParticles, TN_Border, TN_VolumeLight, TN_Refraction};
    auto check = [](const CompositionPass* pass) {
        EXPECT_NE(pass->shaders.vertex_shader, nullptr);
        EXPECT_NE(pass->shaders.pixel_shader, nullptr);
        int slot = 0;
        for (const auto& constant : pass->pixelConstants) {
            EXPECT_NE(pass->shaders.pixel_handles[slot++], nullptr) << constant.first;
        }
    };
    for (int32_t id : ids) {
        CompositionTechnique* technique = manager_->CreateTechnique(id, -1);
        ASSERT_NE(technique, nullptr) << id;
        for (const CompositionPass* pass : technique->passes) {
            SCOPED_TRACE(std::string(technique->GetName()) + " pass " + std::to_string(pass->passId));
            check(pass);
        }
    }
    // The volume light's blend pass is not in the chain but builds the same way.
    CompositionTechnique* light = manager_->FindTechnique(TN_VolumeLight);
    VLBlendPass blend(light);
    blend.BuildShaders();
    SCOPED_TRACE("Blend");
    check(&blend);
}

// Our sepia: grey = (0.299, 0.587, 0.114) . c; (grey + Intensity, grey, grey - Depth), mixed
// with c by Rate.
TEST_F(CompositorPixels, SepiaAndColourFilterFollowTheirFormulas) {
    const float r = 200.0f / 255.0f;
    const float g = 100.0f / 255.0f;
    const float b = 50.0f / 255.0f;
    GamePicture(0xFFC86432u);
    ASSERT_NE(manager_->CreateTechnique(TN_Sepia, -1), nullptr);
    RunChain({ENV_ID_Sepia});
    const std::vector<uint32_t> sepia = Read(ENV_ID_Sepia);
    ASSERT_EQ(sepia.size(), size_t(kWidth) * kHeight);
    const float grey = 0.299f * r + 0.587f * g + 0.114f * b;
    const auto near = [](uint32_t pixel, float red, float green, float blue) {
        constexpr int kTolerance = 2; // 8-bit rounding of the source and the target
        EXPECT_NEAR(Channel(pixel, 16), std::lround(std::clamp(red, 0.0f, 1.0f) * 255.0f), kTolerance)
            << std::hex << pixel;
        EXPECT_NEAR(Channel(pixel, 8), std::lround(std::clamp(green, 0.0f, 1.0f) * 255.0f), kTolerance);
        EXPECT_NEAR(Channel(pixel, 0), std::lround(std::clamp(blue, 0.0f, 1.0f) * 255.0f), kTolerance);
    };
    for (uint32_t at : {0u, kWidth * kHeight / 2 + kWidth / 2, kWidth * kHeight - 1}) {
        near(sepia[at], grey + 0.12f, grey, grey - 0.08f);
    }
    SepiaSetParam(0.2f, 0.1f, 0.5f);
    RunChain({ENV_ID_Sepia});
    near(Read(ENV_ID_Sepia)[1000], (grey + 0.2f + r) * 0.5f, (grey + g) * 0.5f, (grey - 0.1f + b) * 0.5f);

    // Our colour filter after the sepia: gains and brightness, contrast about 0.5, gamma, then
    // saturation away from grey.
    manager_->CreateTechnique(TN_Sepia, -1)->SetEnabled(false);
    CompositionTechnique* filter = manager_->CreateTechnique(TN_ColorFilter, -1);
    ASSERT_NE(filter, nullptr);
    ASSERT_TRUE(filter->SetConstant("Red", 0.5f));
    ASSERT_TRUE(filter->SetConstant("Gamma", 2.0f));
    RunChain({ENV_ID_ColorFilter});
    float c[3] = {r * 0.5f, g, b};
    for (float& v : c) {
        v = (v - 0.5f) * 1.1f + 0.5f;
        v = std::pow(std::max(v, 0.0f), 0.5f);
    }
    const float cg = 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2];
    for (float& v : c) {
        v = cg + (v - cg) * 1.3f;
    }
    const std::vector<uint32_t> filtered = Read(ENV_ID_ColorFilter);
    near(filtered[5000], c[0], c[1], c[2]);
    near(filtered[kWidth * kHeight - 7], c[0], c[1], c[2]);
}

TEST_F(CompositorPixels, RadialBlurKeepsTheCentreAndSmearsAnEdge) {
    // Black with a white 4 x 4 dot at the centre and white from x = 240 rightwards.
    const plat::GfxClearRect dot{158, 118, 162, 122};
    GamePicture(0xFF000000u, &dot, 0xFFFFFFFFu);
    ZeFBOFrameBuffer* frame = EnvMgr_GetEnvFrameBuffer(ENV_ID_Game);
    ASSERT_EQ(frame->Bind(), 1);
    const plat::GfxClearRect right{240, 0, int32_t(kWidth), int32_t(kHeight)};
    gl_.device->Clear(1, &right, plat::kGfxClearTarget, 0xFFFFFFFFu, 1.0f, 0);
    frame->Unbind();
    ASSERT_NE(manager_->CreateTechnique(TN_RadialBlur, -1), nullptr);
    RunChain({ENV_ID_RadialBlur});
    uint32_t w = 0;
    const std::vector<uint32_t> blurred = Read(ENV_ID_RadialBlur, &w);
    ASSERT_EQ(w, kWidth);
    const auto at = [&](uint32_t x, uint32_t y) { return Channel(blurred[size_t(y) * w + x], 16); };
    EXPECT_GE(at(160, 120), 250) << "at the centre the blur has no length";
    EXPECT_GE(at(159, 119), 245);
    EXPECT_GT(at(237, 120), 20) << "white smears in towards the centre";
    EXPECT_LT(at(237, 120), 235);
    EXPECT_LT(at(243, 120), 235) << "and black into the white";
    EXPECT_EQ(at(200, 120), 0) << "beyond the taps' reach the picture stays";
    EXPECT_EQ(at(300, 120), 255);
}

TEST_F(CompositorPixels, HdrKeepsAUniformFrameUniformAndBloomsABrightSquare) {
    GamePicture(0xFF808080u);
    CompositionTechnique* hdr = manager_->CreateTechnique(TN_HDR, -1);
    ASSERT_NE(hdr, nullptr);
    const std::initializer_list<int32_t> chain = {26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37};
    RunChain(chain);
    const std::vector<uint32_t> ldr = Read(ENV_ID_LDR);
    ASSERT_EQ(ldr.size(), size_t(kWidth) * kHeight);
    const auto [lo, hi] = std::minmax_element(ldr.begin(), ldr.end(), [](uint32_t a, uint32_t b) {
        return Channel(a, 8) < Channel(b, 8);
    });
    EXPECT_LE(Channel(*hi, 8) - Channel(*lo, 8), 1) << "a uniform frame stays uniform";
    EXPECT_GT(Channel(*lo, 8), 0);
    EXPECT_EQ(Channel(ldr[100], 16), Channel(ldr[100], 0)) << "grey stays grey";

    // A white square on black: its bright part spreads in the vertical bloom target.
    const plat::GfxClearRect square{140, 100, 180, 140};
    GamePicture(0xFF000000u, &square, 0xFFFFFFFFu);
    RunChain(chain);
    uint32_t w = 0;
    const std::vector<uint32_t> bloom = Read(ENV_ID_VBLOOM, &w);
    ASSERT_EQ(w, 256u);
    const auto at = [&](uint32_t x, uint32_t y) { return Channel(bloom[size_t(y) * w + x], 8); };
    // The square covers about x 112..144 and y 107..149 of the 256 x 256 bloom.
    EXPECT_GT(at(128, 128), 0);
    EXPECT_GT(at(146, 128), 0) << "the glow reaches past the square's edge";
    EXPECT_GT(at(128, 128), at(146, 128));
    EXPECT_EQ(at(10, 10), 0);
    EXPECT_EQ(at(200, 128), 0);
}

TEST_F(CompositorPixels, EnablingHdrClearsTheAdaptationTargetsEachTime) {
    GamePicture(0xFFFFFFFFu);
    CompositionTechnique* hdr = manager_->CreateTechnique(TN_HDR, -1);
    ASSERT_NE(hdr, nullptr);
    const auto adaptation = [&]() {
        return std::pair<uint32_t, uint32_t>(Read(ENV_ID_LOG_ADAPTED)[0], Read(ENV_ID_LOG_PREV)[0]);
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        hdr->SetEnabled(true);
        EXPECT_EQ(adaptation().first, kHDRAdaptClearColour);
        EXPECT_EQ(adaptation().second, kHDRAdaptClearColour);
        RunChain({26, 27, 28, 29, 30, 31, 32, 33});
        const auto after = adaptation();
        EXPECT_NE(after.first, kHDRAdaptClearColour) << "a white frame moves the adapted value";
        EXPECT_EQ(after.first, after.second) << "the previous value copies the adapted one";
    }
}

} // namespace
