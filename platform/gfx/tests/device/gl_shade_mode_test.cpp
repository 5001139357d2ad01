// The shade-mode render state of the OpenGL device: flat shading gives each triangle the colour of
// its first vertex, Gouraud shading blends the vertex colours.
#include "gfx_testing.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using gfxtest::DeviceFixture;
using namespace plat;

struct VertexP {
    float x, y, z;
    uint32_t color;
};

constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint32_t kBlue = 0xFF0000FFu;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kShadeFlat = 1;
constexpr uint32_t kShadeGouraud = 2;

// Identity transforms: positions land on the 64 x 64 target as given, y up.
class ShadeModeTest : public ::testing::Test {
protected:
    ShadeModeTest() : f_(GfxBackend::kOpenGl, WindowBackend::kHeadless, 64, 64) {}

    void SetUp() override {
        ASSERT_EQ(f_.result, kGfxOk);
        dev_ = f_.device;
        ASSERT_EQ(dev_->SetRenderState(kRsCullMode, kGfxCullNone), kGfxOk);
        ASSERT_EQ(dev_->SetRenderState(kRsZEnable, 0), kGfxOk);
        ASSERT_EQ(dev_->SetRenderState(kRsLighting, 0), kGfxOk);
        ASSERT_EQ(dev_->SetFVF(kGfxFvfXyz | kGfxFvfDiffuse), kGfxOk);
        ASSERT_EQ(dev_->Clear(0, nullptr, kGfxClearTarget, 0xFF000000u, 1.0f, 0), kGfxOk);
    }

    uint32_t At(int x, int y) { return f_.Pixels()[size_t(y) * 64 + size_t(x)]; }

    DeviceFixture f_;
    GfxDevice* dev_ = nullptr;
};

// A strip over the whole target: triangle 0 is (v0, v1, v2), triangle 1 (v1, v2, v3). Its first
// triangle covers the top-left half, its second the bottom-right half.
void FillStrip(VertexP* strip, const uint32_t* colours) {
    const float corners[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    for (int i = 0; i < 4; ++i)
        strip[i] = VertexP{corners[i][0], corners[i][1], 0.5f, colours[i]};
}

TEST_F(ShadeModeTest, FlatShadingTakesEachTrianglesFirstVertexColour) {
    ASSERT_EQ(dev_->SetRenderState(kRsShadeMode, kShadeFlat), kGfxOk);
    const uint32_t colours[4] = {kRed, kGreen, kBlue, kWhite};
    VertexP strip[4];
    FillStrip(strip, colours);
    ASSERT_EQ(dev_->DrawPrimitiveUP(kGfxPtTriangleStrip, 2, strip, sizeof strip[0]), kGfxOk);
    EXPECT_EQ(At(4, 4), kRed) << "first triangle, near its first vertex";
    EXPECT_EQ(At(40, 10), kRed) << "first triangle, near its second vertex";
    EXPECT_EQ(At(59, 59), kGreen) << "second triangle: its first vertex is the strip's second";
    EXPECT_EQ(At(30, 55), kGreen);

    // A list: each triangle of three new vertices, whatever the colours of the others.
    ASSERT_EQ(dev_->Clear(0, nullptr, kGfxClearTarget, 0xFF000000u, 1.0f, 0), kGfxOk);
    VertexP list[6] = {{-1, 1, 0.5f, kBlue},  {1, 1, 0.5f, kRed},    {-1, -1, 0.5f, kGreen},
                       {1, 1, 0.5f, kWhite}, {1, -1, 0.5f, kBlue}, {-1, -1, 0.5f, kRed}};
    ASSERT_EQ(dev_->DrawPrimitiveUP(kGfxPtTriangleList, 2, list, sizeof list[0]), kGfxOk);
    EXPECT_EQ(At(4, 4), kBlue);
    EXPECT_EQ(At(59, 59), kWhite);
}

TEST_F(ShadeModeTest, GouraudShadingBlendsAndFlatCanBeTurnedOffAgain) {
    const uint32_t colours[4] = {kRed, kGreen, kBlue, kWhite};
    VertexP strip[4];
    FillStrip(strip, colours);
    for (uint32_t mode : {kShadeFlat, kShadeGouraud}) {
        ASSERT_EQ(dev_->SetRenderState(kRsShadeMode, mode), kGfxOk);
        ASSERT_EQ(dev_->DrawPrimitiveUP(kGfxPtTriangleStrip, 2, strip, sizeof strip[0]), kGfxOk);
    }
    // Inside the first triangle, between its red, green and blue corners: all three channels lit.
    const uint32_t mixed = At(20, 20);
    EXPECT_GT((mixed >> 16) & 0xFF, 0x20u) << std::hex << mixed;
    EXPECT_GT((mixed >> 8) & 0xFF, 0x20u) << std::hex << mixed;
    EXPECT_GT(mixed & 0xFF, 0x20u) << std::hex << mixed;
}

} // namespace
