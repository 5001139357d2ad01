// Image files of every kind: decoding, image information, and our BMP writer.
#include "platform/gfx_image.h"

#include <gtest/gtest.h>

#include <stb_image_write.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace plat;
using Bytes = std::vector<uint8_t>;

// stb_image_write hands over a file in pieces, and some formats arrive in many of them, so each
// piece goes after those already there. `context` is the Bytes object whose address the helpers
// below pass to the writer.
void Append(void* context, void* data, int size) {
    auto* out = static_cast<Bytes*>(context);
    const auto* p = static_cast<const uint8_t*>(data);
    out->insert(out->end(), p, p + size);
}

// 0xAARRGGBB words to R, G, B, A bytes.
Bytes Rgba(const std::vector<uint32_t>& argb) {
    // Shifts fix the byte order whatever the host's is: 0x40102030 becomes the bytes 10 20 30 40
    // in hex, alpha last.
    Bytes out;
    for (uint32_t w : argb) {
        out.push_back(uint8_t(w >> 16));
        out.push_back(uint8_t(w >> 8));
        out.push_back(uint8_t(w));
        out.push_back(uint8_t(w >> 24));
    }
    return out;
}

// Reads four bytes, lowest first, without a bounds check, so `at + 3` must lie inside `b`. Each
// byte is widened before its shift, because a byte promoted to signed int and shifted by 24 could
// reach the sign bit.
uint32_t Le32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// Rows are tightly packed, so the stride is w * channels bytes. Failures are recorded with EXPECT
// because ASSERT returns without a value and does not compile in a function that returns one.
Bytes Png(uint32_t w, uint32_t h, int channels, const Bytes& pixels) {
    Bytes out;
    EXPECT_NE(
        stbi_write_png_to_func(Append, &out, int(w), int(h), channels, pixels.data(), int(w) * channels), 0);
    return out;
}

Bytes Tga(uint32_t w, uint32_t h, int channels, const Bytes& pixels, bool rle) {
    // The run-length switch is a global of stb_image_write, shared by the whole test program. It
    // is put back after the write so that later TGA writes keep their setting; EXPECT carries on
    // after a failure, so the restore is still reached.
    const int saved = stbi_write_tga_with_rle;
    stbi_write_tga_with_rle = rle ? 1 : 0;
    Bytes out;
    EXPECT_NE(stbi_write_tga_to_func(Append, &out, int(w), int(h), channels, pixels.data()), 0);
    stbi_write_tga_with_rle = saved;
    return out;
}

Bytes Jpeg(uint32_t w, uint32_t h, const Bytes& rgb, int quality) {
    Bytes out;
    EXPECT_NE(stbi_write_jpg_to_func(Append, &out, int(w), int(h), 3, rgb.data(), quality), 0);
    return out;
}

// The pitch argument counts 32-bit words, not bytes; passing w means rows that follow each other
// without a gap.
Bytes Bmp(uint32_t w, uint32_t h, const std::vector<uint32_t>& argb) {
    Bytes out;
    EXPECT_TRUE(GfxBmpWrite(w, h, argb.data(), w, &out));
    return out;
}

Bytes Truncated(Bytes b, size_t drop) {
    // `drop` must not exceed the size, since the unsigned subtraction would wrap to a huge length.
    // `b` is a copy, so the caller's file stays whole.
    b.resize(b.size() - drop);
    return b;
}

// Six pixels of distinct colours and alphas, 3 x 2, top row first.
const std::vector<uint32_t> kSix = {0xFFFF0000u, 0x8000FF00u, 0x000000FFu,
                                    0x40102030u, 0xC0405060u, 0xFF708090u};

// A paletted BMP (1, 4 or 8 bits, 40-byte header) of `width` x `height` indices given top row
// first, with `palette` entries of 0x00RRGGBB.
Bytes PalettedBmp(uint32_t bits, uint32_t width, uint32_t height, const std::vector<uint32_t>& palette,
                  const std::vector<uint8_t>& indices) {
    // BMP rows are rounded up to whole 32-bit words. Three 4-bit pixels take 12 bits, (12 + 31) /
    // 32 = 1 word, so 4 bytes.
    const size_t row_bytes = (size_t(width) * bits + 31) / 32 * 4;
    // The pixels follow the 14-byte file header, the 40-byte information header and four bytes per
    // palette entry: three entries give 54 + 12 = 66. This offset is the only place where the
    // palette's length shows, as the header's colour count stays 0.
    const size_t offset = 54 + palette.size() * 4;
    // The zero fill matters: header fields not set below, such as the compression, must read 0,
    // and the pixel loop ORs its bits into the rows.
    Bytes b(offset + row_bytes * height, 0);
    auto put32 = [&b](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, uint32_t(b.size()));
    put32(10, uint32_t(offset));
    put32(14, 40);
    put32(18, width);
    put32(22, height);
    // The number of planes, which the format fixes at 1. This and the bit count are 16-bit fields
    // whose high bytes stay 0.
    b[26] = 1;
    b[28] = uint8_t(bits);
    for (size_t i = 0; i < palette.size(); ++i)
        put32(54 + i * 4, palette[i]);
    for (uint32_t y = 0; y < height; ++y) {
        // A positive height means the bottom row is stored first, so input row 0 goes to the last
        // row of the array.
        uint8_t* row = b.data() + offset + size_t(height - 1 - y) * row_bytes;
        for (uint32_t x = 0; x < width; ++x) {
            const size_t bit = size_t(x) * bits;
            // The leftmost pixel takes the highest bits of its byte. With 4 bits, x = 0 shifts by
            // 4, x = 1 by 0, and x = 2 starts the next byte, so the indices 0, 1, 2 become 0x01,
            // 0x20. An index must fit in `bits`, or it would spill into its neighbour.
            row[bit / 8] |= uint8_t(indices[y * width + x] << (8 - bits - bit % 8));
        }
    }
    return b;
}

// Checks the header fields at their byte offsets first, then decodes the file again, so a mistake
// shared by writer and decoder would still show in the raw bytes.
TEST(ImageFile, BmpWriterStoresRowsBottomUpAndDecodesBack) {
    const Bytes bmp = Bmp(3, 2, kSix);
    ASSERT_EQ(bmp.size(), 54u + 3 * 2 * 4);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    EXPECT_EQ(Le32(bmp, 2), bmp.size());
    EXPECT_EQ(Le32(bmp, 10), 54u); // pixel data offset
    EXPECT_EQ(Le32(bmp, 14), 40u); // information header
    EXPECT_EQ(Le32(bmp, 18), 3u);  // width
    EXPECT_EQ(Le32(bmp, 22), 2u);  // height, positive: bottom-up
    // The bit count is a 16-bit field at 28; the mask drops the low half of the compression field
    // at 30, which the 32-bit read also picks up.
    EXPECT_EQ(Le32(bmp, 28) & 0xFFFF, 32u);
    EXPECT_EQ(Le32(bmp, 30), 0u);      // no compression
    EXPECT_EQ(Le32(bmp, 54), kSix[3]); // the bottom row comes first, blue byte first
    // One row is 3 pixels of 4 bytes, so the top row starts 12 bytes after the bottom one.
    EXPECT_EQ(Le32(bmp, 54 + 12), kSix[0]);

    GfxRgbaImage image;
    const char* reason = "";
    ASSERT_TRUE(GfxImageDecode(bmp.data(), bmp.size(), &image, &reason)) << reason;
    EXPECT_EQ(image.width, 3u);
    EXPECT_EQ(image.height, 2u);
    EXPECT_EQ(image.pixels, Rgba(kSix));

    // Rows `pitch_words` apart: the words past the width are not written.
    std::vector<uint32_t> padded = {0x80000001u, 0x80000002u, 0xDEADBEEFu,
                                    0x80000003u, 0x80000004u, 0xDEADBEEFu};
    Bytes out;
    // Width 2 with pitch 3: the second row is read from word 3. A writer that ignored the pitch
    // would start it with 0xDEADBEEF, and the comparison below would fail.
    ASSERT_TRUE(GfxBmpWrite(2, 2, padded.data(), 3, &out));
    ASSERT_TRUE(GfxImageDecode(out.data(), out.size(), &image, &reason)) << reason;
    EXPECT_EQ(image.pixels, Rgba({0x80000001u, 0x80000002u, 0x80000003u, 0x80000004u}));
}

TEST(ImageFile, BmpWriterRefusesBadArguments) {
    const uint32_t pixel = 0;
    struct Case {
        const char* name;
        uint32_t width, height;
        const uint32_t* pixels;
        size_t pitch;
    };
    // Each case breaks one rule and keeps the others, so a refusal points to that rule. The widest
    // case passes a pitch equal to its width for this reason. A single pixel is enough storage
    // because the writer has to refuse before reading any.
    const Case cases[] = {
        {"zero width", 0, 1, &pixel, 1},
        {"zero height", 1, 0, &pixel, 1},
        {"pitch below width", 2, 1, &pixel, 1},
        {"no pixels", 1, 1, nullptr, 1},
        {"too wide", kGfxImageMaxSide + 1, 1, &pixel, kGfxImageMaxSide + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The output starts with three bytes in it, so finding it empty afterwards shows that a
        // refusal clears it.
        Bytes out(3, 7);
        EXPECT_FALSE(GfxBmpWrite(c.width, c.height, c.pixels, c.pitch, &out));
        EXPECT_TRUE(out.empty());
    }
    EXPECT_FALSE(GfxBmpWrite(1, 1, &pixel, 1, nullptr));
}

// Runs the same six pixels through several writers and expects the same rows, top first, whatever
// order or channel layout the file uses.
TEST(ImageFile, DecodesEveryKindToRgbaFromTheTop) {
    const Bytes rgba = Rgba(kSix);
    Bytes rgb;
    // Copies three bytes of every four, which drops the alpha.
    for (size_t i = 0; i < rgba.size(); i += 4)
        rgb.insert(rgb.end(), rgba.begin() + long(i), rgba.begin() + long(i) + 3);
    // What a file without alpha must decode to: the same colours with every alpha at 255.
    Bytes opaque = rgba;
    for (size_t i = 3; i < opaque.size(); i += 4)
        opaque[i] = 255;
    // 24-bit bottom-up BMP as another writer makes it: rows padded to 4 bytes.
    Bytes bmp24;
    // Three pixels of 3 bytes make 9, so each row is stored as 12 bytes; a decoder that did not
    // skip the padding would shift the second row.
    ASSERT_NE(stbi_write_bmp_to_func(Append, &bmp24, 3, 2, 3, rgb.data()), 0);

    struct Case {
        const char* name;
        Bytes file;
        Bytes expect;
    };
    const Case cases[] = {
        {"PNG with alpha", Png(3, 2, 4, rgba), rgba}, {"PNG without alpha", Png(3, 2, 3, rgb), opaque},
        {"TGA", Tga(3, 2, 4, rgba, false), rgba},     {"TGA run-length", Tga(3, 2, 4, rgba, true), rgba},
        {"BMP 32-bit", Bmp(3, 2, kSix), rgba},        {"BMP 24-bit", bmp24, opaque},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GfxRgbaImage image;
        const char* reason = "";
        ASSERT_TRUE(GfxImageDecode(c.file.data(), c.file.size(), &image, &reason)) << reason;
        EXPECT_EQ(image.width, 3u);
        EXPECT_EQ(image.height, 2u);
        EXPECT_EQ(image.pixels, c.expect);
    }
}

TEST(ImageFile, PalettedBmpsDecodeThroughTheirPalette) {
    const std::vector<uint32_t> palette = {0x102030u, 0x405060u, 0x708090u};
    const std::vector<uint8_t> indices = {0, 1, 2, 2, 1, 0}; // 3 x 2
    // Builds the expected RGBA bytes by looking each index up. Alpha is 255 although the palette
    // words hold 0 in their top byte.
    auto colours = [&palette](const std::vector<uint8_t>& of) {
        Bytes out;
        for (uint8_t i : of)
            out.insert(out.end(),
                       {uint8_t(palette[i] >> 16), uint8_t(palette[i] >> 8), uint8_t(palette[i]), 255});
        return out;
    };
    // Only 0 and 1, as a 1-bit pixel can hold nothing else. The 1 also makes a one-entry palette
    // too short.
    const std::vector<uint8_t> bits = {0, 1, 1, 1, 0, 0};
    struct Case {
        const char* name;
        Bytes file;
        Bytes expect; // empty: refused
    };
    const Case cases[] = {
        {"4-bit, odd width", PalettedBmp(4, 3, 2, palette, indices), colours(indices)},
        {"8-bit", PalettedBmp(8, 3, 2, palette, indices), colours(indices)},
        {"1-bit", PalettedBmp(1, 3, 2, {palette[0], palette[1]}, bits), colours(bits)},
        // The decoder would look index 2 up past the two entries it read.
        {"8-bit index past the palette", PalettedBmp(8, 3, 2, {palette[0], palette[1]}, indices), {}},
        {"1-bit with one entry", PalettedBmp(1, 3, 2, {palette[0]}, bits), {}},
        {"no palette", PalettedBmp(8, 3, 2, {}, {0, 0, 0, 0, 0, 0}), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The expected bytes double as the verdict: an empty list means that the file must be
        // refused and that the decoder must leave no pixels behind.
        const bool ok = !c.expect.empty();
        GfxRgbaImage image;
        const char* reason = "";
        EXPECT_EQ(GfxImageDecode(c.file.data(), c.file.size(), &image, &reason), ok) << reason;
        EXPECT_EQ(image.pixels, c.expect);
        GfxImageInfo info{};
        // The information call has to agree with the decoder, so a file it describes is one that
        // can also be decoded.
        EXPECT_EQ(GfxImageGetInfo(c.file.data(), c.file.size(), &info, &reason), ok) << reason;
    }
}

// 16 x 8 of the colour (40, 160, 220) as a progressive JPEG with optimised Huffman tables: a DC
// scan of all three components, then AC scans per component and refinement scans, each with
// tables defined just before it (made once with another encoder; stb_image writes baseline only).
const uint8_t kProgressiveJpeg[] = {
    0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00, 0x03, 0x02, 0x02, 0x03, 0x02, 0x02, 0x03, 0x03, 0x03, 0x03,
    0x04, 0x03, 0x03, 0x04, 0x05, 0x08, 0x05, 0x05, 0x04, 0x04, 0x05, 0x0A, 0x07, 0x07, 0x06, 0x08, 0x0C,
    0x0A, 0x0C, 0x0C, 0x0B, 0x0A, 0x0B, 0x0B, 0x0D, 0x0E, 0x12, 0x10, 0x0D, 0x0E, 0x11, 0x0E, 0x0B, 0x0B,
    0x10, 0x16, 0x10, 0x11, 0x13, 0x14, 0x15, 0x15, 0x15, 0x0C, 0x0F, 0x17, 0x18, 0x16, 0x14, 0x18, 0x12,
    0x14, 0x15, 0x14, 0xFF, 0xDB, 0x00, 0x43, 0x01, 0x03, 0x04, 0x04, 0x05, 0x04, 0x05, 0x09, 0x05, 0x05,
    0x09, 0x14, 0x0D, 0x0B, 0x0D, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14,
    0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14,
    0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14,
    0x14, 0x14, 0x14, 0x14, 0xFF, 0xC2, 0x00, 0x11, 0x08, 0x00, 0x08, 0x00, 0x10, 0x03, 0x01, 0x22, 0x00,
    0x02, 0x11, 0x01, 0x03, 0x11, 0x01, 0xFF, 0xC4, 0x00, 0x15, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0xFF, 0xC4, 0x00, 0x14, 0x01,
    0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07,
    0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00, 0x02, 0x10, 0x03, 0x10, 0x00, 0x00, 0x01, 0xA0, 0x42, 0x28,
    0xFF, 0xC4, 0x00, 0x14, 0x10, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x10, 0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x01, 0x05, 0x02, 0x3F, 0xFF,
    0xC4, 0x00, 0x14, 0x11, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0xFF, 0xDA, 0x00, 0x08, 0x01, 0x03, 0x01, 0x01, 0x3F, 0x01, 0x7F, 0xFF, 0xC4,
    0x00, 0x14, 0x11, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0xFF, 0xDA, 0x00, 0x08, 0x01, 0x02, 0x01, 0x01, 0x3F, 0x01, 0x7F, 0xFF, 0xC4, 0x00,
    0x14, 0x10, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x10, 0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x06, 0x3F, 0x02, 0x3F, 0xFF, 0xC4, 0x00, 0x14,
    0x10, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x10, 0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x01, 0x3F, 0x21, 0x3F, 0xFF, 0xDA, 0x00, 0x0C, 0x03,
    0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x00, 0x00, 0x10, 0x0F, 0xFF, 0xC4, 0x00, 0x14, 0x11, 0x01, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xDA,
    0x00, 0x08, 0x01, 0x03, 0x01, 0x01, 0x3F, 0x10, 0x7F, 0xFF, 0xC4, 0x00, 0x14, 0x11, 0x01, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xDA, 0x00,
    0x08, 0x01, 0x02, 0x01, 0x01, 0x3F, 0x10, 0x7F, 0xFF, 0xC4, 0x00, 0x14, 0x10, 0x01, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0xFF, 0xDA, 0x00, 0x08,
    0x01, 0x01, 0x00, 0x01, 0x3F, 0x10, 0x3F, 0xFF, 0xD9,
};

// Compares each channel with a tolerance, since JPEG is lossy. The baseline file is encoded here,
// while the progressive one comes from the byte array above and so has its own colour.
TEST(ImageFile, JpegOfOneColourDecodesWithinTolerance) {
    // 16 x 8 of one colour; lossy coding of a flat block stays within a few steps.
    const uint8_t colour[3] = {200, 60, 30};
    Bytes rgb;
    for (int i = 0; i < 16 * 8; ++i)
        rgb.insert(rgb.end(), colour, colour + 3);
    struct Case {
        const char* name;
        Bytes file;
        uint8_t colour[3];
    };
    const Case cases[] = {
        {"baseline", Jpeg(16, 8, rgb, 95), {200, 60, 30}},
        {"progressive", Bytes(std::begin(kProgressiveJpeg), std::end(kProgressiveJpeg)), {40, 160, 220}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GfxRgbaImage image;
        const char* reason = "";
        ASSERT_TRUE(GfxImageDecode(c.file.data(), c.file.size(), &image, &reason)) << reason;
        // The size is checked exactly, because the tolerance applies to the colours alone.
        ASSERT_EQ(image.width, 16u);
        ASSERT_EQ(image.height, 8u);
        for (size_t i = 0; i < image.pixels.size(); i += 4) {
            for (int k = 0; k < 3; ++k)
                ASSERT_LE(std::abs(int(image.pixels[i + k]) - int(c.colour[k])), 4) << "byte " << i + k;
            // JPEG carries no alpha, so it must be exactly 255, with no tolerance.
            ASSERT_EQ(image.pixels[i + 3], 255);
        }
    }
}

// Where the data of the first segment with `marker` starts (after its length).
size_t SegmentData(const Bytes& jpeg, uint8_t marker) {
    // Starts after the two-byte start marker. Each segment is 0xFF, the marker, then a big-endian
    // length that counts its own two bytes but not the marker's, hence the step of 2 + length: a
    // length of 0x0043 at offset 2 leads to 71. Entropy-coded data has no length, so the walk can
    // reach segments up to the first scan header, not beyond it.
    size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at + 1] != marker)
        at += 2 + (size_t(jpeg[at + 2]) << 8 | jpeg[at + 3]);
    // When the marker is not found the loop ends too close to the end of the file, and this
    // reports it.
    EXPECT_LT(at + 4, jpeg.size());
    return at + 4;
}

// Files cut short or not images at all are refused, never decoded with made-up pixels.
TEST(ImageFile, RefusesTruncatedAndForeignFiles) {
    const Bytes rgba = Rgba(kSix);
    Bytes rgb(16 * 16 * 3);
    // Multiplying by 7 and wrapping at 256 gives varied pixels instead of flat blocks, so the scan
    // has real content. The cut at 3/4 of the file further down relies on the scan filling more
    // than the last quarter.
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = uint8_t(i * 7);
    const Bytes jpeg = Jpeg(16, 16, rgb, 90);
    const Bytes png = Png(3, 2, 4, rgba);
    const Bytes tga_rle = Tga(3, 2, 4, rgba, true);
    // A valid 1 x 1 DDS file. The decoder must refuse it as a foreign kind although the
    // information call accepts it.
    Bytes dds;
    GfxImagePixelFormat l8{};
    ASSERT_TRUE(GfxImagePixelFormatOf(kGfxImageFmtL8, &l8));
    const uint8_t texel = 0;
    ASSERT_TRUE(GfxDdsWrite(1, 1, 1, l8, &texel, 1, &dds, nullptr));
    // A GIF signature with a 1 x 1 screen size, padded with zeros to 40 bytes so that it is not
    // refused merely for being short.
    Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0};
    gif.resize(40, 0);
    Bytes bmp_rle = Bmp(3, 2, kSix);
    bmp_rle[28] = 8;
    bmp_rle[30] = 1; // 8-bit run-length: not read
    Bytes bmp_offset = Bmp(3, 2, kSix);
    // The file has 78 bytes, 24 of them pixels. Moving the offset from 54 to 60 asks for bytes up
    // to 84.
    bmp_offset[10] = 60; // pixel array would pass the end
    // The chroma components use quantisation and Huffman tables 1; renumbered, only tables 0 are
    // defined, and the decoder would read tables it never filled.
    Bytes jpeg_no_quant = jpeg;
    // One segment holds both quantisation tables, each a number byte followed by 64 entries, so
    // the second number lies 65 bytes in. The ASSERT checks that layout before the byte is
    // changed.
    const size_t dqt = SegmentData(jpeg, 0xDB);
    ASSERT_EQ(jpeg_no_quant[dqt + 65], 1); // the second table's number
    jpeg_no_quant[dqt + 65] = 0;
    Bytes jpeg_no_huffman = jpeg;
    // A Huffman table is a class and number byte, 16 counts of codes per length, then one symbol
    // per code. Adding up the counts gives the step to the next table: one with 12 codes takes 17
    // + 12 = 29 bytes.
    size_t table = SegmentData(jpeg, 0xC4);
    for (int n = 0; n < 3; ++n) { // past DC 0, AC 0, DC 1
        size_t codes = 0;
        for (int k = 1; k <= 16; ++k)
            codes += jpeg[table + size_t(k)];
        table += 17 + codes;
    }
    // The high half of this byte is the class, 1 for AC, and the low half the table number. With
    // 0x10 the file defines AC table 0 twice and AC table 1 not at all.
    ASSERT_EQ(jpeg_no_huffman[table], 0x11); // AC table 1
    jpeg_no_huffman[table] = 0x10;
    // A progressive image whose first scan is a DC refinement: no component has its DC values.
    Bytes progressive_refined(std::begin(kProgressiveJpeg), std::end(kProgressiveJpeg));
    // The scan header holds a component count, two bytes for each of the 3 components, and the
    // first and last coefficient, so the approximation byte is at 1 + 6 + 2 = 9. A non-zero high
    // half marks a refinement scan.
    const size_t sos = SegmentData(progressive_refined, 0xDA);
    ASSERT_EQ(progressive_refined[sos + 1 + 3 * 2 + 2], 0x01); // successive approximation 0, 1
    progressive_refined[sos + 1 + 3 * 2 + 2] = 0x11;
    Bytes jpeg_scan_cut = jpeg;
    jpeg_scan_cut.resize(jpeg.size() * 3 / 4); // inside the entropy-coded scan

    struct Case {
        const char* name;
        Bytes file;
        const char* reason; // null: stb_image's own
    };
    // The cuts match the formats' layouts. Dropping 24 bytes from the BMP removes its whole pixel
    // array; a PNG end chunk is 12 bytes, so dropping 20 also reaches into the image data; a JPEG
    // end marker is 2 bytes.
    const Case cases[] = {
        {"empty", {}, "not a PNG, TGA, BMP or JPEG image"},
        {"garbage", Bytes(64, 0x5A), "not a PNG, TGA, BMP or JPEG image"},
        {"GIF", gif, "not a PNG, TGA, BMP or JPEG image"},
        {"DDS", dds, "not a PNG, TGA, BMP or JPEG image"},
        {"BMP short by one byte", Truncated(Bmp(3, 2, kSix), 1), "truncated BMP pixel data"},
        {"BMP header only", Truncated(Bmp(3, 2, kSix), 24), "truncated BMP pixel data"},
        {"BMP run-length", bmp_rle, nullptr},
        {"BMP data offset past the end", bmp_offset, "truncated BMP pixel data"},
        {"TGA short by one byte", Truncated(Tga(3, 2, 4, rgba, false), 1), "truncated TGA pixel data"},
        {"TGA run-length short", Truncated(tga_rle, 2), "truncated TGA pixel data"},
        {"PNG without its end chunk", Truncated(png, 12), "truncated PNG chunk"},
        {"PNG cut in its data", Truncated(png, 20), "truncated PNG chunk"},
        {"JPEG without its end marker", Truncated(jpeg, 2), "truncated JPEG: no end marker"},
        {"JPEG cut in its scan", jpeg_scan_cut, "truncated JPEG: no end marker"},
        {"JPEG header only", Bytes(jpeg.begin(), jpeg.begin() + 20), nullptr},
        {"JPEG using an undefined quantisation table", jpeg_no_quant, "JPEG scan uses an undefined table"},
        {"JPEG using an undefined Huffman table", jpeg_no_huffman, "JPEG scan uses an undefined table"},
        {"progressive JPEG refining what it never had", progressive_refined,
         "JPEG component without scan data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts with a size and pixels from an imagined earlier decode, to show that a refusal
        // resets the image instead of leaving stale contents.
        GfxRgbaImage image{5, 5, Bytes(4)};
        const char* reason = nullptr;
        EXPECT_FALSE(GfxImageDecode(c.file.data(), c.file.size(), &image, &reason));
        // Has to stop the test here, because building a std::string from a null pointer below is
        // undefined.
        ASSERT_NE(reason, nullptr);
        EXPECT_NE(std::string(reason), "");
        if (c.reason) {
            EXPECT_STREQ(reason, c.reason);
        }
        EXPECT_TRUE(image.pixels.empty());
        EXPECT_EQ(image.width, 0u);
        GfxImageInfo info{1, 1, 1, 1, 1, 1, 1};
        // DDS is the one kind in this table that the information call can describe, so it is left
        // out here.
        if (c.file != dds) {
            EXPECT_FALSE(GfxImageGetInfo(c.file.data(), c.file.size(), &info, &reason));
            EXPECT_EQ(info.width, 0u);
            EXPECT_EQ(info.file_format, 0u);
        }
    }
    GfxRgbaImage image;
    // Null data, a null image and a null reason pointer must be answered with false, not followed.
    EXPECT_FALSE(GfxImageDecode(nullptr, 0, &image, nullptr));
    EXPECT_FALSE(GfxImageDecode(png.data(), png.size(), nullptr, nullptr));
    // The older PNG and TGA entry keeps refusing the other kinds.
    const Bytes bmp = Bmp(3, 2, kSix);
    const char* reason = nullptr;
    EXPECT_FALSE(GfxImageDecodePngTga(bmp.data(), bmp.size(), &image, &reason));
    EXPECT_STREQ(reason, "not a PNG or TGA image");
    EXPECT_FALSE(GfxImageDecodePngTga(jpeg.data(), jpeg.size(), &image, nullptr));
}

// Checks each field for one file of every kind. The kinds other than DDS report one level, depth 1
// and A8R8G8B8, the layout they decode to, even for a JPEG without alpha.
TEST(ImageFile, InfoDescribesEveryKind) {
    const Bytes rgba = Rgba(kSix);
    Bytes rgb(5 * 4 * 3, 90);
    GfxImagePixelFormat dxt1{kGfxImageKindCompressed, kGfxImageFmtDxt1, 0, 0, 0, 0, 0};
    // A DXT1 block covers 4 x 4 pixels in 8 bytes. The levels take 2 + 1 + 1 + 1 = 5 blocks, 40
    // bytes in all.
    Bytes dxt1_dds;
    // 8 x 4 with all four levels: 8x4, 4x2, 2x1, 1x1, two blocks then one block each.
    ASSERT_TRUE(GfxDdsWrite(8, 4, 4, dxt1, Bytes(8 * 5).data(), 8 * 5, &dxt1_dds, nullptr));
    // A mask layout without a device code (red and blue swapped in 24 bits) goes through A8B8G8R8.
    GfxImagePixelFormat bgr24{kGfxImageKindRgb, 0, 24, 0x0000FF, 0x00FF00, 0xFF0000, 0};
    Bytes bgr_dds;
    ASSERT_TRUE(GfxDdsWrite(2, 3, 1, bgr24, Bytes(2 * 3 * 3).data(), 2 * 3 * 3, &bgr_dds, nullptr));

    struct Case {
        const char* name;
        Bytes file;
        GfxImageInfo expect;
    };
    const uint32_t tex = kGfxImageResourceTexture;
    const Case cases[] = {
        {"PNG", Png(3, 2, 4, rgba), {3, 2, 1, 1, kGfxImageFmtA8R8G8B8, tex, kGfxImageFilePng}},
        {"TGA", Tga(3, 2, 4, rgba, true), {3, 2, 1, 1, kGfxImageFmtA8R8G8B8, tex, kGfxImageFileTga}},
        {"BMP", Bmp(3, 2, kSix), {3, 2, 1, 1, kGfxImageFmtA8R8G8B8, tex, kGfxImageFileBmp}},
        {"JPEG", Jpeg(5, 4, rgb, 80), {5, 4, 1, 1, kGfxImageFmtA8R8G8B8, tex, kGfxImageFileJpg}},
        {"DDS DXT1 with levels", dxt1_dds, {8, 4, 1, 4, kGfxImageFmtDxt1, tex, kGfxImageFileDds}},
        {"DDS without a device format", bgr_dds, {2, 3, 1, 1, kGfxImageFmtA8B8G8R8, tex, kGfxImageFileDds}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GfxImageInfo info{};
        const char* reason = "";
        ASSERT_TRUE(GfxImageGetInfo(c.file.data(), c.file.size(), &info, &reason)) << reason;
        EXPECT_EQ(info.width, c.expect.width);
        EXPECT_EQ(info.height, c.expect.height);
        EXPECT_EQ(info.depth, c.expect.depth);
        EXPECT_EQ(info.mip_levels, c.expect.mip_levels);
        EXPECT_EQ(info.format, c.expect.format);
        EXPECT_EQ(info.resource_type, c.expect.resource_type);
        EXPECT_EQ(info.file_format, c.expect.file_format);
    }

    // A DDS image the reader refuses gives the reader's reason.
    GfxImageInfo info{};
    const char* reason = nullptr;
    // One byte less than the file needs is enough for the reader to refuse it.
    EXPECT_FALSE(GfxImageGetInfo(dxt1_dds.data(), dxt1_dds.size() - 1, &info, &reason));
    ASSERT_NE(reason, nullptr);
    EXPECT_EQ(info.width, 0u);
    EXPECT_FALSE(GfxImageGetInfo(nullptr, 0, &info, &reason));
    EXPECT_FALSE(GfxImageGetInfo(dxt1_dds.data(), dxt1_dds.size(), nullptr, nullptr));
}

} // namespace
