// Debug text on the GL driver: a character printed with the basic font covers pixels inside its
// cell only.
#include "common/lwk_basic_font.h"
#include "common/lwk_device.h"
#include "common/lwk_texture_list.h"
#include "lwk_primitive_gpu_testing.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using lwktest::NearColor;

constexpr uint32_t kBackground = 0xFF202020u;

TEST(BasicFontGpu, APrintedCharacterStaysInsideItsCell) {
    lwktest::PrimitiveGpu t;
    ASSERT_TRUE(t.Ok());
    // A sheet of 16 x 15 cells of 4 x 4 texels: cell 0x41 ('A') opaque white, every other cell
    // transparent black, so only A's own texels can reach the screen.
    const uint32_t w = 64, h = 60;
    std::vector<uint32_t> texels(w * h, 0u);
    const uint32_t column = 0x41 % 16, row = 0x41 / 16 - 2;
    for (uint32_t y = row * 4; y < row * 4 + 4; ++y) {
        for (uint32_t x = column * 4; x < column * 4 + 4; ++x) {
            texels[y * w + x] = 0xFFFFFFFFu;
        }
    }
    const std::vector<uint8_t> dds = lwktest::DdsOf(w, h, texels);
    auto* sheet = new LwTextureList();
    ASSERT_EQ(sheet->Load(dds.data(), dds.size(), "sheet.dds"), 1);
    ASSERT_EQ(LwkCreateBasicFont(sheet, nullptr, nullptr, nullptr, nullptr), 1);
    LwkBasicFontSetSize(16.0f, 12.0f); // one-byte cells 8 x 12

    t.gpu.Clear(kBackground);
    LwkBasicFontPrint(2.0f, 1.0f, -1.0f, "A");
    LwkGetDevice()->EndFrame();
    const lwktest::GpuImage image = t.gpu.ReadRenderTarget();
    ASSERT_EQ(image.width, 64u);
    // The cell: x 16 to 24, y 12 + 1 to 12 + 1 + 12.
    int inside = 0;
    for (uint32_t y = 0; y < image.height; ++y) {
        for (uint32_t x = 0; x < image.width; ++x) {
            const bool inCell = x >= 16 && x < 24 && y >= 13 && y < 25;
            if (!NearColor(image.At(x, y), kBackground, 2)) {
                EXPECT_TRUE(inCell) << "pixel " << x << ", " << y;
                ++inside;
            }
        }
    }
    EXPECT_GT(inside, 8 * 12 / 2) << "most of the cell is covered";
    LwkDestroyBasicFont();
    delete sheet;
}

} // namespace
