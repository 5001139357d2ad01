#include "platform/gfx_image.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

using plat::GfxImageDesc;
using plat::GfxImagePixelFormat;

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kDxt1 = plat::kGfxImageFmtDxt1;
constexpr uint32_t kDxt2 = plat::kGfxImageFmtDxt2;
constexpr uint32_t kDxt3 = plat::kGfxImageFmtDxt3;
constexpr uint32_t kDxt4 = plat::kGfxImageFmtDxt4;
constexpr uint32_t kDxt5 = plat::kGfxImageFmtDxt5;

uint32_t Get32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

void Put32(Bytes& b, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) {
        b[at + k] = uint8_t(v >> (8 * k));
    }
}

Bytes Pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) {
        b[i] = uint8_t(seed + i * 7);
    }
    return b;
}

GfxImagePixelFormat PixelOf(uint32_t format) {
    GfxImagePixelFormat p{};
    EXPECT_TRUE(plat::GfxImagePixelFormatOf(format, &p)) << format;
    return p;
}

GfxImagePixelFormat Masks(uint32_t kind, uint32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    return GfxImagePixelFormat{kind, 0, bits, r, g, b, a};
}

Bytes Write(uint32_t w, uint32_t h, uint32_t levels, const GfxImagePixelFormat& pixel, const Bytes& data) {
    Bytes out;
    const char* reason = "";
    EXPECT_TRUE(plat::GfxDdsWrite(w, h, levels, pixel, data.data(), data.size(), &out, &reason)) << reason;
    return out;
}

GfxImageDesc Parse(const Bytes& image) {
    GfxImageDesc desc{};
    const char* reason = "";
    EXPECT_TRUE(plat::GfxDdsParse(image.data(), image.size(), &desc, &reason)) << reason;
    return desc;
}

// Parses a copy of exactly `size` bytes on the heap, so that any read past the end is caught.
std::string Refusal(const Bytes& image, size_t size) {
    const Bytes copy(image.begin(), image.begin() + size);
    GfxImageDesc desc{};
    const char* reason = nullptr;
    if (plat::GfxDdsParse(copy.data(), copy.size(), &desc, &reason)) {
        return "accepted";
    }
    return reason ? reason : "(no reason)";
}

std::string Refusal(const Bytes& image) {
    return Refusal(image, image.size());
}

Bytes Rgba(const GfxImageDesc& desc, const Bytes& image, uint32_t level) {
    Bytes out(size_t(desc.levels[level].width) * desc.levels[level].height * 4, 0xCD);
    EXPECT_TRUE(plat::GfxImageLevelToRgba8(desc, image.data(), image.size(), level, out.data()));
    return out;
}

// A header laid out field by field, as other writers of the format produce it.
struct RawHeader {
    uint32_t flags;
    uint32_t height;
    uint32_t width;
    uint32_t pitch;
    uint32_t mip_count;
    uint32_t pf_flags;
    uint32_t four_cc;
    uint32_t bits;
    uint32_t r, g, b, a;
    uint32_t caps;
};

Bytes Raw(const RawHeader& h, size_t data_bytes) {
    Bytes out = Pattern(128 + data_bytes, 3);
    std::memset(out.data(), 0, 128);
    std::memcpy(out.data(), "DDS ", 4);
    Put32(out, 4, 124);
    Put32(out, 8, h.flags);
    Put32(out, 12, h.height);
    Put32(out, 16, h.width);
    Put32(out, 20, h.pitch);
    Put32(out, 28, h.mip_count);
    Put32(out, 76, 32);
    Put32(out, 80, h.pf_flags);
    Put32(out, 84, h.four_cc);
    Put32(out, 88, h.bits);
    Put32(out, 92, h.r);
    Put32(out, 96, h.g);
    Put32(out, 100, h.b);
    Put32(out, 104, h.a);
    Put32(out, 108, h.caps);
    return out;
}

// ---- writing and reading back ----------------------------------------------------------------

TEST(DdsImage, WrittenHeaderCarriesTheStandardFields) {
    // Uncompressed with mips: pitch, mip-count flag, mip-map caps.
    const Bytes argb = Write(8, 4, 2, PixelOf(plat::kGfxImageFmtA8R8G8B8), Pattern(8 * 4 * 4 + 4 * 2 * 4, 1));
    ASSERT_EQ(argb.size(), 128u + 160u);
    EXPECT_EQ(std::memcmp(argb.data(), "DDS ", 4), 0);
    // clang-format off
    const std::array<std::pair<size_t, uint32_t>, 15> argb_fields = {{
        {4, 124}, {8, 0x2100F}, {12, 4}, {16, 8}, {20, 32}, {28, 2}, {76, 32}, {80, 0x41}, {84, 0},
        {88, 32}, {92, 0xFF0000}, {96, 0xFF00}, {100, 0xFF}, {104, 0xFF000000}, {108, 0x401008},
    }};
    // clang-format on
    for (const auto& field : argb_fields) {
        EXPECT_EQ(Get32(argb, field.first), field.second) << "offset " << field.first;
    }

    // Block format, one level: linear size of the top level, no mip-count flag.
    const Bytes dxt = Write(8, 8, 1, PixelOf(kDxt1), Pattern(32, 2));
    // clang-format off
    const std::array<std::pair<size_t, uint32_t>, 8> dxt_fields = {{
        {8, 0x81007}, {20, 32}, {28, 1}, {80, 0x4}, {84, kDxt1}, {88, 0}, {108, 0x1000}, {112, 0},
    }};
    // clang-format on
    for (const auto& field : dxt_fields) {
        EXPECT_EQ(Get32(dxt, field.first), field.second) << "offset " << field.first;
    }

    // Luminance and alpha forms.
    const Bytes a8l8 = Write(2, 2, 1, PixelOf(plat::kGfxImageFmtA8L8), Pattern(8, 3));
    EXPECT_EQ(Get32(a8l8, 80), 0x20001u);
    EXPECT_EQ(Get32(a8l8, 92), 0xFFu);
    EXPECT_EQ(Get32(a8l8, 104), 0xFF00u);
    const Bytes a8 = Write(2, 2, 1, PixelOf(plat::kGfxImageFmtA8), Pattern(4, 4));
    EXPECT_EQ(Get32(a8, 80), 0x2u);
    EXPECT_EQ(Get32(a8, 104), 0xFFu);
}

TEST(DdsImage, EveryDeviceFormatRoundTripsWithItsMipChain) {
    struct Case {
        uint32_t format;
        std::array<size_t, 3> sizes; // 8 x 4, 4 x 2, 2 x 1
    };
    // clang-format off
    const Case cases[] = {
        {plat::kGfxImageFmtA8R8G8B8, {128, 32, 8}}, {plat::kGfxImageFmtX8R8G8B8, {128, 32, 8}},
        {plat::kGfxImageFmtR5G6B5, {64, 16, 4}},    {plat::kGfxImageFmtX1R5G5B5, {64, 16, 4}},
        {plat::kGfxImageFmtA1R5G5B5, {64, 16, 4}},  {plat::kGfxImageFmtA4R4G4B4, {64, 16, 4}},
        {plat::kGfxImageFmtA8, {32, 8, 2}},         {plat::kGfxImageFmtA8B8G8R8, {128, 32, 8}},
        {plat::kGfxImageFmtL8, {32, 8, 2}},         {plat::kGfxImageFmtA8L8, {64, 16, 4}},
        {kDxt1, {16, 8, 8}},                        {kDxt2, {32, 16, 16}},
        {kDxt3, {32, 16, 16}},                      {kDxt4, {32, 16, 16}},
        {kDxt5, {32, 16, 16}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const GfxImagePixelFormat pixel = PixelOf(c.format);
        const Bytes data = Pattern(c.sizes[0] + c.sizes[1] + c.sizes[2], uint8_t(c.format));
        const Bytes image = Write(8, 4, 3, pixel, data);
        const GfxImageDesc desc = Parse(image);
        EXPECT_EQ(desc.format, c.format);
        EXPECT_EQ(plat::GfxImageFormatOf(desc.pixel), c.format);
        EXPECT_EQ(desc.width, 8u);
        EXPECT_EQ(desc.height, 4u);
        ASSERT_EQ(desc.level_count, 3u);
        const uint32_t dims[3][2] = {{8, 4}, {4, 2}, {2, 1}};
        size_t offset = 128;
        for (uint32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(desc.levels[i].width, dims[i][0]);
            EXPECT_EQ(desc.levels[i].height, dims[i][1]);
            EXPECT_EQ(desc.levels[i].offset, offset);
            EXPECT_EQ(desc.levels[i].size, c.sizes[i]);
            EXPECT_EQ(plat::GfxImageLevelBytes(pixel, dims[i][0], dims[i][1]), c.sizes[i]);
            EXPECT_EQ(std::memcmp(image.data() + offset, data.data() + (offset - 128), c.sizes[i]), 0);
            offset += c.sizes[i];
        }
        EXPECT_EQ(desc.levels[3].size, 0u);
    }
}

TEST(DdsImage, ReadsImagesInTheTextureConverterLayouts) {
    // The converter from raw texture data writes these headers; its buffers are sized by its own
    // rule (levels rounded up to 16 bytes, block formats at one byte per pixel), so data may follow
    // the last level, and its pitch or linear-size word is not the standard one.
    struct Case {
        const char* name;
        RawHeader header;
        size_t data_bytes;
        uint32_t format;
        uint32_t levels;
        size_t end_of_last_level; // past the header
    };
    // clang-format off
    const Case cases[] = {
        {"twiddled 565 with mips",
         {0x2100F, 64, 64, 128, 7, 0x40, 0, 16, 0xF800, 0x7E0, 0x1F, 0, 0x401008},
         10944, plat::kGfxImageFmtR5G6B5, 7, 10922},
        {"DXT1 with mips down to 4 x 4",
         {0xA1007, 256, 256, 87376, 7, 0x4, kDxt1, 0, 0, 0, 0, 0, 0x401008},
         87376, kDxt1, 7, 43688},
        {"DXT1 full chain",
         {0xA1007, 256, 256, 87376, 9, 0x4, kDxt1, 0, 0, 0, 0, 0, 0x401008},
         87380, kDxt1, 9, 43704},
        {"one level with a mip count but no mip flag",
         {0x100F, 32, 32, 128, 3, 0x41, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0x1000},
         4096, plat::kGfxImageFmtA8R8G8B8, 1, 4096},
        {"mip flag with count 0",
         {0x2100F, 4, 4, 16, 0, 0x40, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0, 0x1000},
         64, plat::kGfxImageFmtX8R8G8B8, 1, 64},
        {"32-bit with red in the low byte",
         {0x100F, 2, 2, 8, 1, 0x41, 0, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, 0x1000},
         16, plat::kGfxImageFmtA8B8G8R8, 1, 16},
        {"8-bit alpha flagged as RGB with alpha",
         {0x100F, 2, 2, 2, 0, 0x41, 0, 8, 0, 0, 0, 0xFF, 0x1000},
         4, plat::kGfxImageFmtA8, 1, 4},
        {"alpha mask ignored without the alpha flag",
         {0x100F, 2, 2, 8, 0, 0x40, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0x1000},
         16, plat::kGfxImageFmtX8R8G8B8, 1, 16},
        {"5:5:5:1 with alpha in the low bit (no device code)",
         {0x100F, 2, 2, 4, 0, 0x41, 0, 16, 0xF800, 0x7C0, 0x3E, 0x1, 0x1000},
         8, plat::kGfxImageFmtUnknown, 1, 8},
        {"16-bit alpha only (no device code)",
         {0x100F, 2, 2, 4, 0, 0x41, 0, 16, 0, 0, 0, 0xFF00, 0x1000},
         8, plat::kGfxImageFmtUnknown, 1, 8},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes image = Raw(c.header, c.data_bytes);
        const GfxImageDesc desc = Parse(image);
        EXPECT_EQ(desc.format, c.format);
        ASSERT_EQ(desc.level_count, c.levels);
        const plat::GfxImageLevel& last = desc.levels[c.levels - 1];
        EXPECT_EQ(last.offset + last.size, 128 + c.end_of_last_level);
        EXPECT_EQ(Refusal(image, 128 + c.end_of_last_level), "accepted");
        EXPECT_EQ(Refusal(image, 128 + c.end_of_last_level - 1), "pixel data truncated");
    }
}

TEST(DdsImage, MipChainsHalveEachSideDownToOne) {
    struct Count {
        uint32_t w, h, levels;
    };
    // clang-format off
    const Count counts[] = {{1, 1, 1},     {2, 1, 2},    {1, 2, 2},    {3, 3, 2},       {64, 64, 7},
                            {256, 4, 9},   {2048, 2048, 12}, {16384, 1, 15}, {0, 4, 0}};
    // clang-format on
    for (const Count& c : counts) {
        EXPECT_EQ(plat::GfxImageMaxLevelCount(c.w, c.h), c.levels) << c.w << " x " << c.h;
    }

    // 8 x 2: the short side stays at 1 while the long one goes on halving.
    const GfxImagePixelFormat l8 = PixelOf(plat::kGfxImageFmtL8);
    const GfxImageDesc desc = Parse(Write(8, 2, 4, l8, Pattern(16 + 4 + 2 + 1, 9)));
    const uint32_t dims[4][2] = {{8, 2}, {4, 1}, {2, 1}, {1, 1}};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(desc.levels[i].width, dims[i][0]) << i;
        EXPECT_EQ(desc.levels[i].height, dims[i][1]) << i;
    }
    EXPECT_EQ(desc.levels[3].offset, 128u + 22u);

    // Block levels below 4 x 4 still take a whole block.
    const GfxImageDesc dxt = Parse(Write(4, 4, 3, PixelOf(kDxt5), Pattern(48, 1)));
    EXPECT_EQ(dxt.levels[2].size, 16u);
    EXPECT_EQ(dxt.levels[2].offset, 128u + 32u);
}

// ---- refusals ----------------------------------------------------------------------------------

TEST(DdsImage, RefusesBadHeadersWithAReason) {
    // 4 x 4 A8R8G8B8 with two levels.
    const Bytes good = Write(4, 4, 2, PixelOf(plat::kGfxImageFmtA8R8G8B8), Pattern(64 + 16, 5));
    ASSERT_EQ(Refusal(good), "accepted");
    struct Case {
        const char* expected;
        std::vector<std::pair<size_t, uint32_t>> fields;
    };
    // clang-format off
    const Case cases[] = {
        {"not a DDS image", {{0, 0x00534444}}},
        {"bad DDS header size", {{4, 120}}},
        {"bad pixel-format size", {{76, 0}}},
        {"zero width or height", {{16, 0}}},
        {"zero width or height", {{12, 0}}},
        {"width or height too large", {{12, 16385}}},
        {"cube maps are not supported", {{112, 0xFE00}}},
        {"volume textures are not supported", {{112, 0x200000}}},
        {"volume textures are not supported", {{8, 0x82100F}, {24, 4}}},
        {"unsupported pixel-format flags", {{80, 0}}},   // a layout the converter does not know
        {"unsupported pixel-format flags", {{80, 0x20}}}, // palette indices
        {"unsupported four-character code", {{80, 0x4}, {84, plat::GfxImageFourCC('D', 'X', '1', '0')}}},
        {"unsupported four-character code", {{80, 0x4}, {84, 0}}},
        {"unsupported bit count", {{88, 12}}},
        {"unsupported bit count", {{88, 0}}},
        {"channel mask outside the pixel", {{88, 16}, {92, 0x1F800}, {96, 0x7E0}, {100, 0x1F}, {104, 0}}},
        {"channel mask not contiguous", {{92, 0xF0F00000}, {104, 0}}},
        {"channel masks overlap", {{96, 0xFFFF00}}},
        {"pixel format has no channel masks", {{80, 0x40}, {88, 8}, {92, 0}, {96, 0}, {100, 0}, {104, 0}}},
        {"pixel format has no channel masks", {{80, 0x20000}, {92, 0}, {104, 0}}},
        {"mip count exceeds the chain", {{28, 4}}},
        {"pixel data truncated", {{28, 3}}}, // a valid chain, but the data holds only two levels
    };
    // clang-format on
    for (const Case& c : cases) {
        Bytes bad = good;
        for (const auto& field : c.fields) {
            Put32(bad, field.first, field.second);
        }
        EXPECT_EQ(Refusal(bad), c.expected) << "first field at " << c.fields[0].first;
    }
    EXPECT_EQ(Refusal(good, 127), "image shorter than the DDS header");
    EXPECT_EQ(Refusal(good, 0), "image shorter than the DDS header");
    GfxImageDesc desc{};
    EXPECT_FALSE(plat::GfxDdsParse(nullptr, 1000, &desc, nullptr));
    EXPECT_FALSE(plat::GfxDdsParse(good.data(), good.size(), nullptr, nullptr));
}

TEST(DdsImage, EveryTruncationIsRefusedAndTrailingBytesAreIgnored) {
    const std::pair<uint32_t, size_t> images[] = {
        {plat::kGfxImageFmtA8R8G8B8, 4 * 4 * 4 + 2 * 2 * 4 + 4},
        {plat::kGfxImageFmtR5G6B5, 32 + 8 + 2},
        {plat::kGfxImageFmtL8, 16 + 4 + 1},
        {kDxt1, 8 * 3},
        {kDxt5, 16 * 3},
    };
    for (const auto& entry : images) {
        SCOPED_TRACE(entry.first);
        Bytes image = Write(4, 4, 3, PixelOf(entry.first), Pattern(entry.second, 1));
        for (size_t n = 0; n < image.size(); ++n) {
            const std::string reason = Refusal(image, n);
            EXPECT_EQ(reason, n < 128 ? "image shorter than the DDS header" : "pixel data truncated") << n;
        }
        image.resize(image.size() + 13, 0xEE);
        EXPECT_EQ(Parse(image).levels[2].offset + Parse(image).levels[2].size, image.size() - 13);
    }
}

TEST(DdsImage, WriterRefusesWhatTheReaderWouldRefuse) {
    const GfxImagePixelFormat argb = PixelOf(plat::kGfxImageFmtA8R8G8B8);
    const Bytes data = Pattern(64 + 16 + 4, 1); // 4 x 4 with three levels
    struct Case {
        const char* expected;
        uint32_t w, h, levels;
        GfxImagePixelFormat pixel;
        size_t size;
    };
    // clang-format off
    const Case cases[] = {
        {"data size does not match the levels", 4, 4, 3, argb, data.size() - 1},
        {"data size does not match the levels", 4, 4, 2, argb, data.size()},
        {"mip count exceeds the chain", 4, 4, 4, argb, data.size()},
        {"mip count exceeds the chain", 4, 4, 0, argb, 0},
        {"zero width or height", 0, 4, 1, argb, 0},
        {"width or height too large", 16385, 1, 1, argb, data.size()},
        {"unsupported bit count", 4, 4, 1, Masks(plat::kGfxImageKindRgb, 12, 0xF00, 0xF0, 0xF, 0), 24},
        {"pixel format has no channel masks", 4, 4, 1, Masks(plat::kGfxImageKindRgb, 8, 0, 0, 0, 0), 16},
        {"unsupported pixel-format flags", 4, 4, 1, Masks(0, 32, 0xFF, 0, 0, 0), 64},
        {"unsupported four-character code", 4, 4, 1,
         GfxImagePixelFormat{plat::kGfxImageKindCompressed, plat::GfxImageFourCC('A', 'T', 'I', '2'), 0, 0, 0,
                             0, 0},
         16},
    };
    // clang-format on
    for (const Case& c : cases) {
        Bytes out = {1, 2, 3};
        const char* reason = nullptr;
        EXPECT_FALSE(plat::GfxDdsWrite(c.w, c.h, c.levels, c.pixel, data.data(), c.size, &out, &reason));
        EXPECT_STREQ(reason, c.expected);
        EXPECT_TRUE(out.empty());
    }
    GfxImagePixelFormat unknown{};
    EXPECT_FALSE(plat::GfxImagePixelFormatOf(99, &unknown));
}

// ---- conversion to RGBA8 -------------------------------------------------------------------------

TEST(DdsImage, MaskLayoutsConvertToRgba8) {
    struct Case {
        const char* name;
        GfxImagePixelFormat pixel;
        uint32_t value; // one pixel, little-endian
        std::array<uint8_t, 4> rgba;
    };
    constexpr uint32_t kRgb = plat::kGfxImageKindRgb;
    // clang-format off
    const Case cases[] = {
        {"A8R8G8B8", PixelOf(plat::kGfxImageFmtA8R8G8B8), 0x80FF4020, {0xFF, 0x40, 0x20, 0x80}},
        {"X8R8G8B8 top byte", PixelOf(plat::kGfxImageFmtX8R8G8B8), 0x80FF4020, {0xFF, 0x40, 0x20, 255}},
        {"A8B8G8R8", PixelOf(plat::kGfxImageFmtA8B8G8R8), 0x80FF4020, {0x20, 0x40, 0xFF, 0x80}},
        {"R5G6B5 red", PixelOf(plat::kGfxImageFmtR5G6B5), 0xF800, {255, 0, 0, 255}},
        {"R5G6B5 green", PixelOf(plat::kGfxImageFmtR5G6B5), 0x07E0, {0, 255, 0, 255}},
        {"R5G6B5 lowest steps", PixelOf(plat::kGfxImageFmtR5G6B5), 0x0821, {8, 4, 8, 255}},
        {"R5G6B5 middle", PixelOf(plat::kGfxImageFmtR5G6B5), 0x8410, {132, 130, 132, 255}},
        {"X1R5G5B5", PixelOf(plat::kGfxImageFmtX1R5G5B5), 0xFC00, {255, 0, 0, 255}},
        {"A1R5G5B5 opaque", PixelOf(plat::kGfxImageFmtA1R5G5B5), 0x801F, {0, 0, 255, 255}},
        {"A1R5G5B5 clear", PixelOf(plat::kGfxImageFmtA1R5G5B5), 0x03E0, {0, 255, 0, 0}},
        {"A4R4G4B4", PixelOf(plat::kGfxImageFmtA4R4G4B4), 0x7F81, {255, 136, 17, 119}},
        {"L8", PixelOf(plat::kGfxImageFmtL8), 0x80, {128, 128, 128, 255}},
        {"A8L8", PixelOf(plat::kGfxImageFmtA8L8), 0x40C0, {0xC0, 0xC0, 0xC0, 0x40}},
        {"A8", PixelOf(plat::kGfxImageFmtA8), 0x7F, {0, 0, 0, 0x7F}},
        {"24-bit RGB", Masks(kRgb, 24, 0xFF0000, 0xFF00, 0xFF, 0), 0xFF4020, {0xFF, 0x40, 0x20, 255}},
        {"6:5:5", Masks(kRgb, 16, 0xFC00, 0x3E0, 0x1F, 0), 0x0400, {4, 0, 0, 255}},
        {"4:4:4:4, A low", Masks(kRgb, 16, 0xF000, 0xF00, 0xF0, 0xF), 0xF00A, {255, 0, 0, 170}},
        {"no red mask", Masks(kRgb, 16, 0, 0xFF00, 0xFF, 0), 0x1234, {0, 0x12, 0x34, 255}},
        {"16-bit alpha only", Masks(kRgb, 16, 0, 0, 0, 0xFF00), 0x80FF, {0, 0, 0, 0x80}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t bytes = c.pixel.bit_count / 8;
        Bytes data(bytes);
        for (uint32_t k = 0; k < bytes; ++k) {
            data[k] = uint8_t(c.value >> (8 * k));
        }
        const Bytes image = Write(1, 1, 1, c.pixel, data);
        const Bytes rgba = Rgba(Parse(image), image, 0);
        EXPECT_EQ(rgba, Bytes(c.rgba.begin(), c.rgba.end()));
    }
}

TEST(DdsImage, ConversionKeepsRowOrderAndLevels) {
    // 4 x 2 L8 over two levels: rows from the top, then the 2 x 1 level.
    const Bytes data = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100};
    const Bytes image = Write(4, 2, 2, PixelOf(plat::kGfxImageFmtL8), data);
    const GfxImageDesc desc = Parse(image);
    const Bytes top = Rgba(desc, image, 0);
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(top[i * 4], data[i]) << i;
        EXPECT_EQ(top[i * 4 + 3], 255) << i;
    }
    const Bytes second = Rgba(desc, image, 1);
    EXPECT_EQ(second, Bytes({90, 90, 90, 255, 100, 100, 100, 255}));
}

TEST(DdsImage, ConversionRefusesLevelsOutsideTheImage) {
    const Bytes image = Write(4, 4, 2, PixelOf(plat::kGfxImageFmtA8R8G8B8), Pattern(80, 1));
    const GfxImageDesc desc = Parse(image);
    Bytes out(64, 0xAB);
    EXPECT_FALSE(plat::GfxImageLevelToRgba8(desc, image.data(), image.size(), 2, out.data()));
    EXPECT_FALSE(plat::GfxImageLevelToRgba8(desc, image.data(), image.size() - 1, 1, out.data()));
    GfxImageDesc grown = desc;
    grown.levels[1].width = 4; // the level would need more data than the description gives it
    EXPECT_FALSE(plat::GfxImageLevelToRgba8(grown, image.data(), image.size(), 1, out.data()));
    EXPECT_EQ(out, Bytes(64, 0xAB));
    EXPECT_TRUE(plat::GfxImageLevelToRgba8(desc, image.data(), image.size(), 1, out.data()));
}

// ---- block formats --------------------------------------------------------------------------------

// A colour block: two 5:6:5 end points and 16 two-bit indices, texel 0 in the lowest bits.
Bytes ColourBlock(uint16_t c0, uint16_t c1, const std::array<uint8_t, 16>& indices) {
    uint32_t bits = 0;
    for (int i = 0; i < 16; ++i) {
        bits |= uint32_t(indices[i]) << (2 * i);
    }
    return {uint8_t(c0),   uint8_t(c0 >> 8),   uint8_t(c1),         uint8_t(c1 >> 8),
            uint8_t(bits), uint8_t(bits >> 8), uint8_t(bits >> 16), uint8_t(bits >> 24)};
}

Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

constexpr std::array<uint8_t, 16> kRamp = {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3};

Bytes DecodeOne(uint32_t four_cc, const Bytes& block) {
    const Bytes image = Write(4, 4, 1, PixelOf(four_cc), block);
    return Rgba(Parse(image), image, 0);
}

std::array<uint8_t, 4> Texel(const Bytes& rgba, size_t i) {
    return {rgba[i * 4], rgba[i * 4 + 1], rgba[i * 4 + 2], rgba[i * 4 + 3]};
}

using Rgba4 = std::array<uint8_t, 4>;

TEST(DdsImage, Dxt1DecodesBothColourModes) {
    // Red above blue: four opaque colours, two of them interpolated at thirds.
    const Bytes four = DecodeOne(kDxt1, ColourBlock(0xF800, 0x001F, kRamp));
    EXPECT_EQ(Texel(four, 0), (Rgba4{255, 0, 0, 255}));
    EXPECT_EQ(Texel(four, 1), (Rgba4{0, 0, 255, 255}));
    EXPECT_EQ(Texel(four, 2), (Rgba4{170, 0, 85, 255}));
    EXPECT_EQ(Texel(four, 3), (Rgba4{85, 0, 170, 255}));
    EXPECT_EQ(Texel(four, 15), (Rgba4{85, 0, 170, 255}));
    // Blue not above red: the midpoint and transparent black.
    const Bytes three = DecodeOne(kDxt1, ColourBlock(0x001F, 0xF800, kRamp));
    EXPECT_EQ(Texel(three, 2), (Rgba4{127, 0, 127, 255}));
    EXPECT_EQ(Texel(three, 3), (Rgba4{0, 0, 0, 0}));
    // Equal end points are the three-colour form too.
    const Bytes equal = DecodeOne(kDxt1, ColourBlock(0x07E0, 0x07E0, kRamp));
    EXPECT_EQ(Texel(equal, 2), (Rgba4{0, 255, 0, 255}));
    EXPECT_EQ(Texel(equal, 3), (Rgba4{0, 0, 0, 0}));
}

TEST(DdsImage, ExplicitAlphaBlocksDecode) {
    // Alpha nibble of texel i is i; the colour block never uses the three-colour form here.
    Bytes alpha(8);
    for (int i = 0; i < 16; ++i) {
        alpha[i / 2] |= uint8_t(i << (4 * (i & 1)));
    }
    const Bytes block = Concat(alpha, ColourBlock(0x001F, 0xF800, kRamp));
    for (uint32_t four_cc : {kDxt2, kDxt3}) {
        const Bytes rgba = DecodeOne(four_cc, block);
        for (size_t i = 0; i < 16; ++i) {
            EXPECT_EQ(rgba[i * 4 + 3], i * 17) << i;
        }
        EXPECT_EQ(Texel(rgba, 3), (Rgba4{170, 0, 85, 51}));
        EXPECT_EQ(Texel(rgba, 6), (Rgba4{85, 0, 170, 102}));
    }
}

TEST(DdsImage, InterpolatedAlphaBlocksDecodeBothModes) {
    // Three-bit index of texel i is i mod 8.
    auto alpha_block = [](uint8_t a0, uint8_t a1) {
        uint64_t bits = 0;
        for (int i = 0; i < 16; ++i) {
            bits |= uint64_t(i % 8) << (3 * i);
        }
        Bytes b = {a0, a1};
        for (int k = 0; k < 6; ++k) {
            b.push_back(uint8_t(bits >> (8 * k)));
        }
        return b;
    };
    const Bytes colour = ColourBlock(0xFFFF, 0xFFFF, {});
    const std::array<uint8_t, 8> eight = {255, 0, 218, 182, 145, 109, 72, 36};
    const std::array<uint8_t, 8> six = {40, 240, 80, 120, 160, 200, 0, 255};
    for (uint32_t four_cc : {kDxt4, kDxt5}) {
        SCOPED_TRACE(four_cc);
        const Bytes a = DecodeOne(four_cc, Concat(alpha_block(255, 0), colour));
        const Bytes b = DecodeOne(four_cc, Concat(alpha_block(40, 240), colour));
        for (size_t i = 0; i < 16; ++i) {
            EXPECT_EQ(a[i * 4 + 3], eight[i % 8]) << i;
            EXPECT_EQ(b[i * 4 + 3], six[i % 8]) << i;
            EXPECT_EQ(a[i * 4], 255) << i;
        }
    }
}

TEST(DdsImage, BlocksTileTheLevelAndClipAtItsEdges) {
    // 8 x 8: four solid blocks, row by row.
    const uint16_t colours[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    Bytes data;
    for (uint16_t c : colours) {
        data = Concat(data, ColourBlock(c, 0, {}));
    }
    const Bytes image = Write(8, 8, 1, PixelOf(kDxt1), data);
    const Bytes rgba = Rgba(Parse(image), image, 0);
    EXPECT_EQ(Texel(rgba, 0 * 8 + 3), (Rgba4{255, 0, 0, 255}));
    EXPECT_EQ(Texel(rgba, 3 * 8 + 4), (Rgba4{0, 255, 0, 255}));
    EXPECT_EQ(Texel(rgba, 4 * 8 + 0), (Rgba4{0, 0, 255, 255}));
    EXPECT_EQ(Texel(rgba, 7 * 8 + 7), (Rgba4{255, 255, 255, 255}));

    // 2 x 2 and 6 x 1 levels write only their own texels.
    const Bytes small = Write(2, 2, 1, PixelOf(kDxt1), ColourBlock(0xF800, 0x001F, kRamp));
    const GfxImageDesc desc = Parse(small);
    Bytes out(2 * 2 * 4 + 16, 0xEE);
    ASSERT_TRUE(plat::GfxImageLevelToRgba8(desc, small.data(), small.size(), 0, out.data()));
    EXPECT_EQ(Texel(out, 1), (Rgba4{0, 0, 255, 255}));
    EXPECT_EQ(Texel(out, 2), (Rgba4{255, 0, 0, 255})); // row 1, column 0: index 0
    EXPECT_EQ(Texel(out, 3), (Rgba4{0, 0, 255, 255}));
    EXPECT_EQ(Bytes(out.begin() + 16, out.end()), Bytes(16, 0xEE));

    const Bytes wide =
        Write(6, 1, 1, PixelOf(kDxt1), Concat(ColourBlock(0xF800, 0, {}), ColourBlock(0x001F, 0, {})));
    const Bytes wide_rgba = Rgba(Parse(wide), wide, 0);
    ASSERT_EQ(wide_rgba.size(), 24u);
    EXPECT_EQ(Texel(wide_rgba, 3), (Rgba4{255, 0, 0, 255}));
    EXPECT_EQ(Texel(wide_rgba, 5), (Rgba4{0, 0, 255, 255}));
}

} // namespace
