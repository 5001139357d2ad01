// Textures made from DDS file images in memory.
#include "gfx_testing.h"

#include "platform/gfx_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using gfxtest::DeviceFixture;
using namespace plat;
using Bytes = std::vector<uint8_t>;

// Rows of every level as the device locked them, without pitch padding.
Bytes Levels(GfxTexture* texture, bool blocks, uint32_t bytes_per_unit) {
    Bytes out;
    for (uint32_t level = 0; level < texture->GetLevelCount(); ++level) {
        GfxSurfaceDesc desc{};
        EXPECT_EQ(texture->GetLevelDesc(level, &desc), kGfxOk);
        GfxLockedRect locked{};
        EXPECT_EQ(texture->LockRect(level, &locked, nullptr, kGfxLockReadOnly), kGfxOk);
        // A block format stores 4 x 4 texels per block, so sizes round up to whole blocks: a level
        // 2 texels high gives (2 + 3) / 4 = 1 row of blocks. Without the rounding the smallest
        // levels would give no bytes.
        const uint32_t rows = blocks ? (desc.height + 3) / 4 : desc.height;
        const uint32_t row_bytes = (blocks ? (desc.width + 3) / 4 : desc.width) * bytes_per_unit;
        for (uint32_t row = 0; row < rows; ++row) {
            // Rows start pitch bytes apart, which may be more than row_bytes. Copying row_bytes
            // alone drops the padding, so the result can be compared with tightly packed source
            // data.
            const auto* at = static_cast<const uint8_t*>(locked.bits) + size_t(row) * locked.pitch;
            out.insert(out.end(), at, at + row_bytes);
        }
        texture->UnlockRect(level);
    }
    return out;
}

// The step of 37 is odd, so the values repeat only after 256 bytes. Seed 1 gives 1, 38, 75 and so
// on, which makes a shifted or swapped row, block or level show in a comparison.
Bytes Filler(size_t size, uint8_t seed) {
    Bytes out(size);
    for (size_t i = 0; i < size; ++i)
        out[i] = uint8_t(seed + i * 37);
    return out;
}

class TextureFileTest : public ::testing::Test {
protected:
    TextureFileTest() : f_(GfxBackend::kRecording, WindowBackend::kHeadless) {}
    // A fatal failure here makes gtest skip the test body, so the tests use f_.device without
    // checking it again.
    void SetUp() override { ASSERT_EQ(f_.result, kGfxOk); }

    // The data holds the levels one after another, largest first and without row padding, the same
    // layout that Levels returns. The checks are EXPECT because gtest's ASSERT macros need a
    // function that returns void.
    Bytes Dds(uint32_t width, uint32_t height, uint32_t levels, uint32_t format, const Bytes& data) {
        GfxImagePixelFormat pixel{};
        EXPECT_TRUE(GfxImagePixelFormatOf(format, &pixel));
        Bytes file;
        EXPECT_TRUE(GfxDdsWrite(width, height, levels, pixel, data.data(), data.size(), &file, nullptr));
        return file;
    }

    DeviceFixture f_;
};

TEST_F(TextureFileTest, EveryLevelArrivesInTheImagesFormat) {
    struct Case {
        uint32_t format, width, height, levels;
        bool blocks;
        uint32_t unit_bytes; // per texel, or per block
        // The sum over all levels. An 8 x 8 DXT1 image has 2 x 2 blocks of 8 bytes, 32 in all, and
        // its 4 x 4, 2 x 2 and 1 x 1 levels take one block of 8 each. The 3 x 5 R5G6B5 case is 3 *
        // 5 * 2 = 30.
        size_t data_bytes;
    } cases[] = {{kGfxFmtDxt1, 8, 8, 4, true, 8, 32 + 8 + 8 + 8},
                 {kGfxFmtDxt5, 16, 8, 3, true, 16, 128 + 32 + 16},
                 {kGfxFmtA8R8G8B8, 4, 2, 3, false, 4, 32 + 8 + 4},
                 {kGfxFmtR5G6B5, 3, 5, 1, false, 2, 30},
                 {kGfxFmtL8, 2, 2, 2, false, 1, 5}};
    uint8_t seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format);
        const Bytes data = Filler(c.data_bytes, seed++);
        const Bytes file = Dds(c.width, c.height, c.levels, c.format, data);
        GfxTexture* texture = nullptr;
        ASSERT_EQ(GfxCreateTextureFromDdsInMemory(f_.device, file.data(), file.size(), 0, kGfxPoolManaged,
                                                  &texture),
                  kGfxOk);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->GetLevelCount(), c.levels);
        GfxSurfaceDesc desc{};
        ASSERT_EQ(texture->GetLevelDesc(0, &desc), kGfxOk);
        EXPECT_EQ(desc.format, c.format);
        EXPECT_EQ(desc.width, c.width);
        EXPECT_EQ(desc.height, c.height);
        EXPECT_EQ(desc.pool, kGfxPoolManaged);
        EXPECT_EQ(Levels(texture, c.blocks, c.unit_bytes), data);
        texture->Release();
    }
}

TEST_F(TextureFileTest, LayoutsWithoutADeviceFormatArriveAsRgba8) {
    // 24-bit B, G, R texels: the reader knows the layout, the device has no such texture format.
    GfxImagePixelFormat pixel{kGfxImageKindRgb, 0, 24, 0xFF0000u, 0x00FF00u, 0x0000FFu, 0};
    const Bytes data = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, // level 0, 2 x 1
                        0x70, 0x80, 0x90};                  // level 1, 1 x 1
    Bytes file;
    ASSERT_TRUE(GfxDdsWrite(2, 1, 2, pixel, data.data(), data.size(), &file, nullptr));
    GfxTexture* texture = nullptr;
    ASSERT_EQ(
        GfxCreateTextureFromDdsInMemory(f_.device, file.data(), file.size(), 0, kGfxPoolManaged, &texture),
        kGfxOk);
    GfxSurfaceDesc desc{};
    ASSERT_EQ(texture->GetLevelDesc(0, &desc), kGfxOk);
    // Red is the lowest byte of this format, so memory holds R, G, B, A: the file's texel 10 20 30
    // becomes 30 20 10 FF. The source layout has no alpha mask, and the missing alpha is expected
    // as opaque.
    EXPECT_EQ(desc.format, kGfxFmtA8B8G8R8);
    EXPECT_EQ(Levels(texture, false, 4),
              (Bytes{0x30, 0x20, 0x10, 0xFF, 0x60, 0x50, 0x40, 0xFF, 0x90, 0x80, 0x70, 0xFF}));
    texture->Release();
}

TEST_F(TextureFileTest, RefusedImagesAndCallsMakeNoTexture) {
    // Level 0 has 2 x 2 blocks of 16 bytes, 64 in all, and the 4 x 4 level adds one block of 16.
    const Bytes file = Dds(8, 8, 2, kGfxFmtDxt3, Filler(64 + 16, 3));
    // Starts as a non-null pointer that is not followed, so the null check after the first refusal
    // shows that the call itself cleared it.
    GfxTexture* texture = reinterpret_cast<GfxTexture*>(&texture);
    // Truncated data, a broken magic, no bytes at all.
    EXPECT_EQ(GfxCreateTextureFromDdsInMemory(f_.device, file.data(), file.size() - 1, 0, kGfxPoolManaged,
                                              &texture),
              kGfxErrInvalidCall);
    EXPECT_EQ(texture, nullptr);
    Bytes bad = file;
    bad[0] = 'X';
    EXPECT_EQ(
        GfxCreateTextureFromDdsInMemory(f_.device, bad.data(), bad.size(), 0, kGfxPoolManaged, &texture),
        kGfxErrInvalidCall);
    EXPECT_EQ(GfxCreateTextureFromDdsInMemory(f_.device, nullptr, 0, 0, kGfxPoolManaged, &texture),
              kGfxErrInvalidCall);
    EXPECT_EQ(
        GfxCreateTextureFromDdsInMemory(nullptr, file.data(), file.size(), 0, kGfxPoolManaged, &texture),
        kGfxErrInvalidCall);
    // The device's own refusal: a block format as a render target.
    EXPECT_EQ(GfxCreateTextureFromDdsInMemory(f_.device, file.data(), file.size(), kGfxUsageRenderTarget,
                                              kGfxPoolDefault, &texture),
              kGfxErrInvalidCall);
    EXPECT_EQ(texture, nullptr);
}

} // namespace
