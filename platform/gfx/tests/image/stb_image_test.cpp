/*
 * Tests the decoding entry that takes PNG and TGA images and gives RGBA bytes, top row first. PNG
 * files come from stb_image_write through a callback that collects the bytes, while TGA files are
 * put together by hand so that row order and pixel depth can be chosen. Successful decodes are
 * compared byte for byte. The refusal test feeds in other kinds and broken files, and checks that
 * the image comes back empty with a reason set.
 */
#include "platform/gfx_image.h"

#include <gtest/gtest.h>

#include <stb_image_write.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void Append(void* context, void* data, int size) {
    auto* out = static_cast<Bytes*>(context);
    const auto* p = static_cast<const uint8_t*>(data);
    out->insert(out->end(), p, p + size);
}

// The fields left at 0 mean no image ID and no colour map, so pixel data can be appended right
// after these 18 bytes. Width and height are stored low byte first.
Bytes TgaHeader(uint8_t image_type, uint16_t w, uint16_t h, uint8_t depth, uint8_t descriptor) {
    Bytes b(18, 0);
    b[2] = image_type;
    b[12] = uint8_t(w);
    b[13] = uint8_t(w >> 8);
    b[14] = uint8_t(h);
    b[15] = uint8_t(h >> 8);
    b[16] = depth;
    b[17] = descriptor;
    return b;
}

TEST(StbImage, PngDecodesToRgba8) {
    // The blue pixel has alpha 0 and must keep its colour: the decoder may not premultiply or
    // clear transparent pixels.
    const Bytes rgba = {255, 0,  0,  255, 0,  255, 0,  128, 0,  0,   255, 0,
                        10,  20, 30, 40,  50, 60,  70, 80,  90, 100, 110, 120};
    Bytes png;
    ASSERT_NE(stbi_write_png_to_func(Append, &png, 3, 2, 4, rgba.data(), 3 * 4), 0);
    plat::GfxRgbaImage image;
    const char* reason = "";
    ASSERT_TRUE(plat::GfxImageDecodePngTga(png.data(), png.size(), &image, &reason)) << reason;
    EXPECT_EQ(image.width, 3u);
    EXPECT_EQ(image.height, 2u);
    EXPECT_EQ(image.pixels, rgba);

    // Grey without alpha widens to opaque RGBA.
    const Bytes grey = {0, 128, 255, 7};
    Bytes grey_png;
    ASSERT_NE(stbi_write_png_to_func(Append, &grey_png, 2, 2, 1, grey.data(), 2), 0);
    ASSERT_TRUE(plat::GfxImageDecodePngTga(grey_png.data(), grey_png.size(), &image, &reason)) << reason;
    EXPECT_EQ(image.pixels, Bytes({0, 0, 0, 255, 128, 128, 128, 255, 255, 255, 255, 255, 7, 7, 7, 255}));
}

TEST(StbImage, TgaComesOutFromTheTop) {
    // 24-bit, stored from the bottom row, blue-green-red.
    Bytes bottom_up = TgaHeader(2, 2, 2, 24, 0x00);
    const Bytes rows = {1, 2, 3, 4,  5,  6,   // bottom row
                        7, 8, 9, 10, 11, 12}; // top row
    bottom_up.insert(bottom_up.end(), rows.begin(), rows.end());
    plat::GfxRgbaImage image;
    const char* reason = "";
    ASSERT_TRUE(plat::GfxImageDecodePngTga(bottom_up.data(), bottom_up.size(), &image, &reason)) << reason;
    // The stored bottom row 1, 2, 3 comes out as 3, 2, 1 in the second half of the result: rows
    // are flipped and blue and red swapped.
    EXPECT_EQ(image.pixels, Bytes({9, 8, 7, 255, 12, 11, 10, 255, 3, 2, 1, 255, 6, 5, 4, 255}));

    // 32-bit with alpha, stored from the top.
    Bytes top_down = TgaHeader(2, 1, 2, 32, 0x28);
    const Bytes texels = {1, 2, 3, 4, 5, 6, 7, 8};
    top_down.insert(top_down.end(), texels.begin(), texels.end());
    ASSERT_TRUE(plat::GfxImageDecodePngTga(top_down.data(), top_down.size(), &image, &reason)) << reason;
    EXPECT_EQ(image.pixels, Bytes({3, 2, 1, 4, 7, 6, 5, 8}));
}

TEST(StbImage, RefusesOtherAndBrokenImages) {
    std::vector<uint8_t> dds;
    plat::GfxImagePixelFormat l8{};
    ASSERT_TRUE(plat::GfxImagePixelFormatOf(plat::kGfxImageFmtL8, &l8));
    const uint8_t texel = 0;
    ASSERT_TRUE(plat::GfxDdsWrite(1, 1, 1, l8, &texel, 1, &dds, nullptr));
    EXPECT_TRUE(plat::GfxImageIsDds(dds.data(), dds.size()));

    Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0};
    jpeg.resize(64, 0);
    // The signature is whole, but the header chunk announces 13 bytes and only 2 follow.
    Bytes bad_png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R', 1, 2};
    Bytes bad_tga = TgaHeader(7, 2, 2, 24, 0); // no such image type
    // Room for more than the 12 pixel bytes of a 2 x 2 image, so the type is what gets it refused,
    // not its length.
    bad_tga.resize(40, 0);

    struct Case {
        const char* name;
        const Bytes* bytes;
        const char* reason; // null: any reason
    };
    const Case cases[] = {
        {"DDS", &dds, "not a PNG or TGA image"},
        {"JPEG", &jpeg, "not a PNG or TGA image"},
        {"bad TGA type", &bad_tga, "not a PNG or TGA image"},
        {"truncated PNG", &bad_png, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Filled beforehand so that the checks below show the refusal clearing it.
        plat::GfxRgbaImage image{5, 5, Bytes(4)};
        const char* reason = nullptr;
        EXPECT_FALSE(plat::GfxImageDecodePngTga(c.bytes->data(), c.bytes->size(), &image, &reason));
        ASSERT_NE(reason, nullptr);
        if (c.reason) {
            EXPECT_STREQ(reason, c.reason);
        }
        EXPECT_TRUE(image.pixels.empty());
        EXPECT_EQ(image.width, 0u);
    }
    plat::GfxRgbaImage image;
    EXPECT_FALSE(plat::GfxImageDecodePngTga(nullptr, 0, &image, nullptr));
}

} // namespace
