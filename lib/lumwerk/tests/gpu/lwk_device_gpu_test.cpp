// The device layer on the OpenGL device: screen capture and list draws land on known pixels.
#include "lwk_gpu_testing.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using lwktest::GpuDevice;
using lwktest::GpuImage;
using lwktest::GpuOptions;
using lwktest::NearColor;

// Three floats and a packed colour, 16 bytes with no padding. The list test writes these straight
// into the memory of an LWK_VERTEX_P list, so the field order and size must match that format.
struct PVertex {
    float x, y, z;
    uint32_t color;
};

// A 32-bit BMP file read into 0xAARRGGBB words, rows from the top.
bool ReadBmp32(const std::string& path, GpuImage* image) {
    std::ifstream file(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Copies byte by byte because the header fields sit at offsets such as 10, 18 and 22, which
    // are not 4-byte aligned. The caller must have checked the size first, as nothing here does.
    auto u32 = [&](size_t at) {
        uint32_t v = 0;
        std::memcpy(&v, &bytes[at], 4);
        return v;
    };
    // 54 bytes are the 14-byte file header plus the 40-byte info header. The size test comes
    // first, so a missing or empty file returns false before any byte is indexed.
    if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M') {
        return false;
    }
    const uint32_t offset = u32(10);
    const int32_t width = int32_t(u32(18));
    const int32_t height = int32_t(u32(22));
    uint16_t bpp = 0;
    std::memcpy(&bpp, &bytes[28], 2);
    const uint32_t rows = uint32_t(height < 0 ? -height : height);
    // Rows of 32-bit pixels need no padding, so the data size is simply width x rows x 4: a 32 x
    // 16 image needs 2048 bytes after the offset.
    if (bpp != 32 || width <= 0 || size_t(offset) + size_t(width) * rows * 4 > bytes.size()) {
        return false;
    }
    image->width = uint32_t(width);
    image->height = rows;
    image->pixels.resize(size_t(width) * rows);
    for (uint32_t y = 0; y < rows; ++y) {
        // A negative height marks rows stored from the top; a positive one means bottom first, so
        // with 16 rows, output row 0 comes from stored row 15.
        const uint32_t source = height < 0 ? y : rows - 1 - y;
        std::memcpy(&image->pixels[size_t(y) * uint32_t(width)],
                    &bytes[offset + size_t(source) * uint32_t(width) * 4], size_t(width) * 4);
    }
    return true;
}

TEST(LwkDeviceGpu, SaveScreenWritesTheBackBufferAsBmp) {
    GpuDevice gpu(GpuOptions{32, 16});
    ASSERT_TRUE(gpu.Ok());
    ASSERT_NE(gpu.Lwk(), nullptr);
    gpu.Clear(0xFF204080u);
    // A red rectangle in the top left corner tells rows apart.
    plat::GfxSurface* back = nullptr;
    ASSERT_EQ(gpu.Gfx()->GetBackBuffer(0, 0, plat::kGfxBackBufferTypeMono, &back), plat::kGfxOk);
    // Right and bottom are exclusive: the fill covers x 0 to 3 and y 0 to 1, which is why the
    // probes below pair (3, 1) with (4, 0) and (0, 2).
    const plat::GfxRect corner{0, 0, 4, 2};
    ASSERT_EQ(gpu.Gfx()->ColorFill(back, &corner, 0xFFFF0000u), plat::kGfxOk);
    back->Release();

    char path[] = "/tmp/lwk_screen_XXXXXX";
    // mkstemp creates the file to reserve a unique name. Only the name is needed, so the
    // descriptor is closed before SaveScreen writes to the path.
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(gpu.Lwk()->SaveScreen(path), 1);
    GpuImage saved;
    const bool read = ReadBmp32(path, &saved);
    // Removed before the assertions, since a failing ASSERT leaves the test at once and would
    // leave the file behind.
    std::remove(path);
    ASSERT_TRUE(read);
    ASSERT_EQ(saved.width, 32u);
    ASSERT_EQ(saved.height, 16u);
    EXPECT_TRUE(NearColor(saved.At(0, 0), 0xFFFF0000u, 0));
    EXPECT_TRUE(NearColor(saved.At(3, 1), 0xFFFF0000u, 0));
    EXPECT_TRUE(NearColor(saved.At(4, 0), 0xFF204080u, 0));
    EXPECT_TRUE(NearColor(saved.At(0, 2), 0xFF204080u, 0));
    EXPECT_TRUE(NearColor(saved.At(31, 15), 0xFF204080u, 0));
}

// Screen projection and identity view: a list of screen-pixel vertices lands where it says.
class LwkDeviceGpuDraw : public ::testing::TestWithParam<uint32_t> {};

TEST_P(LwkDeviceGpuDraw, ScreenSpaceListLandsOnItsPixels) {
    const uint32_t kind = GetParam();
    GpuDevice gpu(GpuOptions{64, 64});
    ASSERT_TRUE(gpu.Ok());
    LwkDirectXDevice* dev = gpu.Lwk();
    ASSERT_NE(dev, nullptr);
    gpu.Clear(0xFF000000u);

    LwkVertexList list{};
    ASSERT_EQ(dev->CreateScratchList(&list, LWK_VERTEX_P, 0, 4, 0), 1);
    auto* v = static_cast<PVertex*>(list.data);
    const uint32_t green = 0xFF00FF00u;
    if (kind == LWK_PRIM_TRIANGLE_LIST) {
        // Upper-left half of the square (8, 8) - (40, 40): the corner (8, 8) with its two neighbours.
        v[0] = {8, 8, -10, green};
        v[1] = {40, 8, -10, green};
        v[2] = {8, 40, -10, green};
        // Four vertices were requested but only three are written, so the end is lowered to keep
        // the fourth out of the draw.
        list.end = 3;
    } else {
        // A fan covering the whole square.
        v[0] = {8, 8, -10, green};
        v[1] = {40, 8, -10, green};
        v[2] = {40, 40, -10, green};
        v[3] = {8, 40, -10, green};
    }
    dev->SetFixedFunctionDefaults();
    // Without lighting the vertex colour reaches the target unchanged, which lets the probes use a
    // tolerance of 0.
    dev->SetLighting(0);
    dev->SetBlendMode(3);
    dev->UseScreenProjection();
    dev->PushIdentityView();
    dev->SetWorldMatrix(nullptr);
    dev->DrawList(&list, kind, 0);
    dev->PopView();
    dev->UsePerspectiveProjection();

    const GpuImage image = gpu.ReadRenderTarget();
    ASSERT_EQ(image.width, 64u);
    EXPECT_TRUE(NearColor(image.At(12, 12), green, 0)) << "inside both";
    EXPECT_TRUE(NearColor(image.At(4, 4), 0xFF000000u, 0)) << "outside the square";
    EXPECT_TRUE(NearColor(image.At(44, 20), 0xFF000000u, 0)) << "right of the square";
    // Below the diagonal: only the fan covers it.
    EXPECT_TRUE(NearColor(image.At(36, 36), kind == LWK_PRIM_TRIANGLE_FAN ? green : 0xFF000000u, 0));
}

INSTANTIATE_TEST_SUITE_P(Kinds, LwkDeviceGpuDraw,
                         ::testing::Values(uint32_t(LWK_PRIM_TRIANGLE_LIST),
                                           uint32_t(LWK_PRIM_TRIANGLE_FAN)));

} // namespace
