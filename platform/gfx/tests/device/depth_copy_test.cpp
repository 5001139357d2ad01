// The stretch copy of a depth texture onto a G16R16F target: the depth values read back on the
// OpenGL device, the call logged on the recording device, and the depth copies still refused.
#include "gfx_testing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using gfxtest::DeviceFixture;
using namespace plat;

float HalfToFloat(uint16_t h) {
    int exponent = (h >> 10) & 0x1F;
    int mantissa = h & 0x3FF;
    float value =
        exponent == 0 ? std::ldexp(float(mantissa), -24) : std::ldexp(float(mantissa | 0x400), exponent - 25);
    return (h & 0x8000) ? -value : value;
}

struct DepthScene {
    GfxTexture* depth_texture = nullptr;
    GfxSurface* depth = nullptr;
    GfxTexture* copy_texture = nullptr;
    GfxSurface* copy = nullptr;
};

// An 8 x 4 depth texture whose four 2 x 4 columns are cleared to 0.25, 0.5, 0.75 and 1, and an
// empty 8 x 4 G16R16F target (`copy_format` to try other targets).
DepthScene MakeScene(GfxDevice* dev, uint32_t depth_format, uint32_t copy_format = kGfxFmtG16R16F) {
    DepthScene s;
    EXPECT_EQ(dev->CreateTexture(8, 4, 1, kGfxUsageDepthStencil, depth_format, kGfxPoolDefault,
                                 &s.depth_texture, nullptr),
              kGfxOk);
    EXPECT_EQ(s.depth_texture->GetSurfaceLevel(0, &s.depth), kGfxOk);
    EXPECT_EQ(dev->CreateTexture(8, 4, 1, kGfxUsageRenderTarget, copy_format, kGfxPoolDefault,
                                 &s.copy_texture, nullptr),
              kGfxOk);
    EXPECT_EQ(s.copy_texture->GetSurfaceLevel(0, &s.copy), kGfxOk);
    GfxSurface* old_depth = nullptr;
    EXPECT_EQ(dev->GetDepthStencilSurface(&old_depth), kGfxOk);
    GfxSurface* old_target = nullptr;
    EXPECT_EQ(dev->GetRenderTarget(0, &old_target), kGfxOk);
    EXPECT_EQ(dev->SetRenderTarget(0, s.copy), kGfxOk);
    EXPECT_EQ(dev->SetDepthStencilSurface(s.depth), kGfxOk);
    for (int column = 0; column < 4; ++column) {
        GfxClearRect rect{column * 2, 0, column * 2 + 2, 4};
        EXPECT_EQ(dev->Clear(1, &rect, kGfxClearZBuffer, 0, 0.25f * float(column + 1), 0), kGfxOk);
    }
    EXPECT_EQ(dev->SetRenderTarget(0, old_target), kGfxOk);
    EXPECT_EQ(dev->SetDepthStencilSurface(old_depth), kGfxOk);
    old_target->Release();
    old_depth->Release();
    return s;
}

void Release(DepthScene* s) {
    for (GfxUnknown* object :
         {static_cast<GfxUnknown*>(s->copy), static_cast<GfxUnknown*>(s->copy_texture),
          static_cast<GfxUnknown*>(s->depth), static_cast<GfxUnknown*>(s->depth_texture)})
        if (object)
            object->Release();
}

// Both half channels of every pixel of a G16R16F target.
std::vector<float> ReadRG(GfxDevice* dev, GfxSurface* target, uint32_t w, uint32_t h) {
    GfxSurface* plain = nullptr;
    std::vector<float> values;
    EXPECT_EQ(dev->CreateOffscreenPlainSurface(w, h, kGfxFmtG16R16F, kGfxPoolSystemMem, &plain, nullptr),
              kGfxOk);
    if (!plain)
        return values;
    EXPECT_EQ(dev->GetRenderTargetData(target, plain), kGfxOk);
    GfxLockedRect locked{};
    EXPECT_EQ(plain->LockRect(&locked, nullptr, kGfxLockReadOnly), kGfxOk);
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* row = static_cast<const uint8_t*>(locked.bits) + size_t(y) * uint32_t(locked.pitch);
        for (uint32_t x = 0; x < 2 * w; ++x) {
            uint16_t half;
            std::memcpy(&half, row + 2 * x, 2);
            values.push_back(HalfToFloat(half));
        }
    }
    plain->UnlockRect();
    plain->Release();
    return values;
}

TEST(DepthCopyTest, DepthTextureValuesReachBothChannelsOfTheTarget) {
    DeviceFixture fixture(GfxBackend::kOpenGl, WindowBackend::kHeadless);
    ASSERT_EQ(fixture.result, kGfxOk);
    GfxDevice* dev = fixture.device;
    for (uint32_t format : {kGfxFmtD16, kGfxFmtD24X8, kGfxFmtD24S8, kGfxFmtIntz}) {
        DepthScene s = MakeScene(dev, format);
        ASSERT_NE(s.copy, nullptr);
        ASSERT_EQ(dev->StretchRect(s.depth, nullptr, s.copy, nullptr, kGfxTexfPoint), kGfxOk) << format;
        std::vector<float> rg = ReadRG(dev, s.copy, 8, 4);
        ASSERT_EQ(rg.size(), 64u);
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 8; ++x) {
                float want = 0.25f * float(x / 2 + 1);
                EXPECT_NEAR(rg[(y * 8 + x) * 2], want, 1e-3f) << format << " at " << x << ", " << y;
                EXPECT_NEAR(rg[(y * 8 + x) * 2 + 1], want, 1e-3f) << format << " at " << x << ", " << y;
            }

        // A rectangle onto a rectangle, by nearest sampling: the depth's columns 2-5 (0.5, 0.75)
        // stretched over the target's left half; the rest keeps the earlier copy.
        GfxRect from{2, 0, 6, 4}, to{0, 0, 4, 4};
        ASSERT_EQ(dev->StretchRect(s.depth, &from, s.copy, &to, kGfxTexfLinear), kGfxOk);
        rg = ReadRG(dev, s.copy, 8, 4);
        const float row[8] = {0.5f, 0.5f, 0.75f, 0.75f, 0.75f, 0.75f, 1.0f, 1.0f};
        for (uint32_t x = 0; x < 8; ++x)
            EXPECT_NEAR(rg[(8 + x) * 2], row[x], 1e-3f) << format << " at " << x;
        // A standalone render-target surface takes the copy as well.
        GfxSurface* standalone = nullptr;
        ASSERT_EQ(dev->CreateRenderTarget(8, 4, kGfxFmtG16R16F, 0, 0, 0, &standalone, nullptr), kGfxOk);
        ASSERT_EQ(dev->StretchRect(s.depth, nullptr, standalone, nullptr, kGfxTexfPoint), kGfxOk);
        rg = ReadRG(dev, standalone, 8, 4);
        ASSERT_EQ(rg.size(), 64u);
        EXPECT_NEAR(rg[0], 0.25f, 1e-3f);
        EXPECT_NEAR(rg[2 * 7 + 1], 1.0f, 1e-3f);
        standalone->Release();
        Release(&s);
    }
}

// The refusals are the same on both backends; the recording one also shows the logged copy.
TEST(DepthCopyTest, OnlyDepthTextureToG16R16FIsCopiedAndTheCopyIsLogged) {
    for (GfxBackend backend : {GfxBackend::kRecording, GfxBackend::kOpenGl}) {
        DeviceFixture fixture(backend, WindowBackend::kHeadless);
        ASSERT_EQ(fixture.result, kGfxOk);
        GfxDevice* dev = fixture.device;
        DepthScene s = MakeScene(dev, kGfxFmtD24S8);
        DepthScene colour = MakeScene(dev, kGfxFmtD16, kGfxFmtA8R8G8B8);
        GfxSurface* automatic = nullptr;
        ASSERT_EQ(dev->GetDepthStencilSurface(&automatic), kGfxOk);
        if (backend == GfxBackend::kRecording)
            GfxClearCallLog(dev);

        EXPECT_EQ(dev->StretchRect(s.depth, nullptr, s.copy, nullptr, kGfxTexfPoint), kGfxOk);
        // Refused: a standalone depth surface, a target of another format, depth onto depth,
        // a colour target onto a depth texture, rectangles outside the depth texture.
        GfxRect outside{0, 0, 9, 4};
        EXPECT_EQ(dev->StretchRect(automatic, nullptr, s.copy, nullptr, kGfxTexfPoint), kGfxErrInvalidCall);
        EXPECT_EQ(dev->StretchRect(colour.depth, nullptr, colour.copy, nullptr, kGfxTexfPoint),
                  kGfxErrInvalidCall);
        EXPECT_EQ(dev->StretchRect(s.depth, nullptr, colour.depth, nullptr, kGfxTexfPoint),
                  kGfxErrInvalidCall);
        EXPECT_EQ(dev->StretchRect(s.copy, nullptr, s.depth, nullptr, kGfxTexfPoint), kGfxErrInvalidCall);
        EXPECT_EQ(dev->StretchRect(s.depth, &outside, s.copy, nullptr, kGfxTexfPoint), kGfxErrInvalidCall);

        if (backend == GfxBackend::kRecording) {
            const std::vector<GfxLogEntry>* log = GfxCallLog(dev);
            ASSERT_NE(log, nullptr);
            int copies = 0;
            for (const GfxLogEntry& e : *log)
                if (e.call.rfind("StretchRect(", 0) == 0 && e.state == "depth copied")
                    ++copies;
            EXPECT_EQ(copies, 1);
        }
        automatic->Release();
        Release(&colour);
        Release(&s);
    }
}

} // namespace
