// DDS file images: header parsing, level layout, conversion to RGBA8 and writing.
#include "platform/gfx_image.h"

#include <cstring>
#include <utility>

namespace plat {
namespace {

// Reads DDS images held in memory, expands their levels to 8-bit RGBA and builds new DDS images.
// Parsing checks the header and fills a description that records where each level lies; the pixels
// stay in the caller's bytes, so conversion needs that description together with the same bytes.
// Pixel layouts pass through Normalised and then CheckPixelFormat before sizes are computed or
// pixels decoded, and parser, converter and writer share GfxImageLevelBytes, which keeps their
// idea of a level's size the same. Nothing is kept between calls.
constexpr uint32_t kDdsMagic = GfxImageFourCC('D', 'D', 'S', ' ');
// Does not count the four bytes of the magic, which is why this field itself sits at offset 4.
constexpr uint32_t kDdsHeaderSize = 124;
constexpr uint32_t kDdsPixelFormatSize = 32;

// Byte offsets in the file image.
constexpr size_t kOffHeaderSize = 4;
// Offsets count from the start of the file, magic included, so they are 4 higher than offsets
// within the header structure.
constexpr size_t kOffFlags = 8;
constexpr size_t kOffHeight = 12;
constexpr size_t kOffWidth = 16;
constexpr size_t kOffPitch = 20;
constexpr size_t kOffDepth = 24;
constexpr size_t kOffMipCount = 28;
constexpr size_t kOffPfSize = 76;
constexpr size_t kOffPfFlags = 80;
constexpr size_t kOffFourCC = 84;
constexpr size_t kOffBitCount = 88;
constexpr size_t kOffRMask = 92;
constexpr size_t kOffGMask = 96;
constexpr size_t kOffBMask = 100;
constexpr size_t kOffAMask = 104;
constexpr size_t kOffCaps = 108;
constexpr size_t kOffCaps2 = 112;

// Header flags.
constexpr uint32_t kFlagCaps = 0x1;
constexpr uint32_t kFlagHeight = 0x2;
constexpr uint32_t kFlagWidth = 0x4;
constexpr uint32_t kFlagPitch = 0x8;
constexpr uint32_t kFlagPixelFormat = 0x1000;
constexpr uint32_t kFlagMipCount = 0x20000;
// Shares the header word at kOffPitch with kFlagPitch: the flag tells whether that word is the
// size of the whole top level or of one row. The writer sets exactly one of the two.
constexpr uint32_t kFlagLinearSize = 0x80000;
constexpr uint32_t kFlagDepth = 0x800000;

// Pixel-format flags.
constexpr uint32_t kPfAlphaPixels = 0x1;
// Marks an image that holds alpha alone; kPfAlphaPixels marks alpha that accompanies colour or
// luminance.
constexpr uint32_t kPfAlpha = 0x2;
constexpr uint32_t kPfFourCC = 0x4;
constexpr uint32_t kPfRgb = 0x40;
constexpr uint32_t kPfLuminance = 0x20000;

// Caps words.
constexpr uint32_t kCapsComplex = 0x8;
constexpr uint32_t kCapsTexture = 0x1000;
constexpr uint32_t kCapsMipMap = 0x400000;
constexpr uint32_t kCaps2CubeMap = 0x200;
constexpr uint32_t kCaps2Volume = 0x200000;

// Assembles the value byte by byte, so it works at any alignment and on hosts of either byte
// order. The caller makes sure that four bytes are there.
uint32_t ReadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void WriteU32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

bool IsBlockFormat(uint32_t four_cc) {
    return four_cc == kGfxImageFmtDxt1 || four_cc == kGfxImageFmtDxt2 || four_cc == kGfxImageFmtDxt3 ||
           four_cc == kGfxImageFmtDxt4 || four_cc == kGfxImageFmtDxt5;
}

// Call it only for codes IsBlockFormat accepts: anything other than DXT1 yields 16.
size_t BlockBytes(uint32_t four_cc) {
    return four_cc == kGfxImageFmtDxt1 ? 8 : 16;
}

// A mask is valid when it is 0 or one run of bits below `bits`.
bool MaskFits(uint32_t mask, uint32_t bits) {
    // Checks the range only; MaskContiguous checks the run. In a 16-bit pixel 0x1F000 leaves 1
    // after the shift and is refused, while 0xF800 leaves 0.
    if (bits < 32 && (uint64_t(mask) >> bits) != 0) {
        return false;
    }
    return true;
}

bool MaskContiguous(uint32_t mask) {
    if (mask == 0) {
        return true;
    }
    // Adding the lowest set bit carries through a single run and leaves one bit. For 0x7E0, low is
    // 0x20 and run 0x800, a power of two; for 0x5, run is 6, so it is refused. The carry out of
    // 0xFF000000 lands in bit 32, which the 64-bit type holds.
    const uint64_t low = uint64_t(mask) & (~uint64_t(mask) + 1); // lowest set bit
    const uint64_t run = uint64_t(mask) + low;                   // a single bit when contiguous
    return (run & (run - 1)) == 0;
}

// Zeroes the fields the layout's kind does not use.
GfxImagePixelFormat Normalised(const GfxImagePixelFormat& p) {
    // Header fields that do not apply may hold anything. A luminance file may repeat its red mask
    // in green and blue, which CheckPixelFormat would refuse as overlapping if they were not
    // cleared here; the exact comparisons with kFormatRows need the zeros too.
    GfxImagePixelFormat n{};
    n.kind = p.kind;
    switch (p.kind) {
    case kGfxImageKindCompressed:
        n.four_cc = p.four_cc;
        break;
    case kGfxImageKindRgb:
        n.bit_count = p.bit_count;
        n.r_mask = p.r_mask;
        n.g_mask = p.g_mask;
        n.b_mask = p.b_mask;
        n.a_mask = p.a_mask;
        break;
    case kGfxImageKindLuminance:
        n.bit_count = p.bit_count;
        n.r_mask = p.r_mask;
        n.a_mask = p.a_mask;
        break;
    case kGfxImageKindAlpha:
        n.bit_count = p.bit_count;
        n.a_mask = p.a_mask;
        break;
    // An unknown kind keeps its number and loses the rest, and CheckPixelFormat then refuses it.
    default:
        break;
    }
    return n;
}

// Null when the (normalised) layout is one we read, else the reason.
const char* CheckPixelFormat(const GfxImagePixelFormat& p) {
    switch (p.kind) {
    case kGfxImageKindCompressed:
        return IsBlockFormat(p.four_cc) ? nullptr : "unsupported four-character code";
    case kGfxImageKindRgb:
    case kGfxImageKindLuminance:
    case kGfxImageKindAlpha:
        break;
    default:
        return "unsupported pixel-format flags";
    }
    // Whole bytes only, because sizes and the pixel step are computed as bit_count / 8.
    if (p.bit_count != 8 && p.bit_count != 16 && p.bit_count != 24 && p.bit_count != 32) {
        return "unsupported bit count";
    }
    const uint32_t masks[4] = {p.r_mask, p.g_mask, p.b_mask, p.a_mask};
    // Collects the bits claimed so far, so that each mask is compared with all earlier ones at
    // once. Absent channels are 0 and pass every test.
    uint32_t seen = 0;
    for (uint32_t mask : masks) {
        if (!MaskFits(mask, p.bit_count)) {
            return "channel mask outside the pixel";
        }
        if (!MaskContiguous(mask)) {
            return "channel mask not contiguous";
        }
        if ((seen & mask) != 0) {
            return "channel masks overlap";
        }
        seen |= mask;
    }
    if (seen == 0) {
        return "pixel format has no channel masks";
    }
    return nullptr;
}

struct FormatRow {
    uint32_t format;
    uint32_t kind;
    uint32_t bits;
    uint32_t r, g, b, a;
};

// The first row of a code is the layout the writer uses for it.
constexpr FormatRow kFormatRows[] = {
    {kGfxImageFmtA8R8G8B8, kGfxImageKindRgb, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
    {kGfxImageFmtX8R8G8B8, kGfxImageKindRgb, 32, 0xFF0000, 0xFF00, 0xFF, 0},
    {kGfxImageFmtR5G6B5, kGfxImageKindRgb, 16, 0xF800, 0x7E0, 0x1F, 0},
    {kGfxImageFmtX1R5G5B5, kGfxImageKindRgb, 16, 0x7C00, 0x3E0, 0x1F, 0},
    {kGfxImageFmtA1R5G5B5, kGfxImageKindRgb, 16, 0x7C00, 0x3E0, 0x1F, 0x8000},
    {kGfxImageFmtA4R4G4B4, kGfxImageKindRgb, 16, 0xF00, 0xF0, 0xF, 0xF000},
    {kGfxImageFmtA8, kGfxImageKindAlpha, 8, 0, 0, 0, 0xFF},
    {kGfxImageFmtA8, kGfxImageKindRgb, 8, 0, 0, 0, 0xFF},
    {kGfxImageFmtA8B8G8R8, kGfxImageKindRgb, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000},
    {kGfxImageFmtL8, kGfxImageKindLuminance, 8, 0xFF, 0, 0, 0},
    {kGfxImageFmtA8L8, kGfxImageKindLuminance, 16, 0xFF, 0, 0, 0xFF00},
};

// Bytes of a tightly packed chain, largest level first, with sides halved and held at 1. An 8 x 2
// image of 32-bit pixels with three levels takes 64 + 16 + 8 = 88 bytes.
size_t ChainBytes(const GfxImagePixelFormat& pixel, uint32_t width, uint32_t height, uint32_t levels) {
    size_t total = 0;
    for (uint32_t i = 0; i < levels; ++i) {
        total += GfxImageLevelBytes(pixel, width, height);
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
    }
    return total;
}

// Lets a caller return false and give the reason in one statement. The texts passed here are
// string literals, so the pointer stays valid and nobody frees it; on success the reason is left
// untouched.
bool Fail(const char** reason, const char* text) {
    if (reason) {
        *reason = text;
    }
    return false;
}

// ---- conversion ---------------------------------------------------------------------------

struct Channel {
    uint32_t mask;
    uint32_t shift;
    // Largest value of the channel once shifted down: 63 for the mask 0x7E0, whose shift is 5.
    uint64_t max;
};

Channel MakeChannel(uint32_t mask) {
    Channel c{mask, 0, 0};
    // An absent channel has to leave here, since the loop below looks for a set bit and would find
    // none.
    if (mask == 0) {
        return c;
    }
    while (((mask >> c.shift) & 1u) == 0) {
        ++c.shift;
    }
    c.max = uint64_t(mask) >> c.shift;
    return c;
}

// Rescales a channel to 0..255, rounding to nearest: 16 in a 5-bit channel gives (16 * 255 + 15) /
// 31 = 132. Values are 64-bit because a channel may fill all 32 bits of the pixel. `missing`
// answers for absent channels, which also keeps their zero `max` out of the division.
uint8_t Scale(uint32_t pixel, const Channel& c, uint8_t missing) {
    if (c.mask == 0) {
        return missing;
    }
    const uint64_t v = uint64_t(pixel & c.mask) >> c.shift;
    return uint8_t((v * 255 + c.max / 2) / c.max);
}

void ConvertMasks(const GfxImagePixelFormat& p, const uint8_t* src, uint32_t width, uint32_t height,
                  uint8_t* out) {
    const size_t step = p.bit_count / 8;
    const Channel r = MakeChannel(p.r_mask);
    const Channel g = MakeChannel(p.g_mask);
    const Channel b = MakeChannel(p.b_mask);
    const Channel a = MakeChannel(p.a_mask);
    const size_t count = size_t(width) * height;
    // Source rows follow each other without padding, so the level is walked as one run of pixels.
    for (size_t i = 0; i < count; ++i, src += step, out += 4) {
        uint32_t pixel = 0;
        for (size_t k = 0; k < step; ++k) {
            // Lowest byte first, matching the little-endian masks, and no more bytes than the
            // pixel has, so 24-bit images do not read past their end.
            pixel |= uint32_t(src[k]) << (8 * k);
        }
        if (p.kind == kGfxImageKindLuminance) {
            // Luminance lives in the red mask and is repeated into the three colours.
            const uint8_t l = Scale(pixel, r, 0);
            out[0] = out[1] = out[2] = l;
        } else {
            out[0] = Scale(pixel, r, 0);
            out[1] = Scale(pixel, g, 0);
            out[2] = Scale(pixel, b, 0);
        }
        // Pixels without an alpha channel come out opaque. Alpha-only images have no colour masks,
        // so their colours come out as 0.
        out[3] = Scale(pixel, a, 255);
    }
}

void Expand565(uint16_t c, uint8_t rgb[3]) {
    const uint32_t r = (c >> 11) & 0x1F;
    const uint32_t g = (c >> 5) & 0x3F;
    const uint32_t b = c & 0x1F;
    // Repeats the top bits in the gap below, so the full range is reached: 31 gives 248 | 7 = 255,
    // and 16 gives 128 | 4 = 132.
    rgb[0] = uint8_t(r << 3 | r >> 2);
    rgb[1] = uint8_t(g << 2 | g >> 4);
    rgb[2] = uint8_t(b << 3 | b >> 2);
}

// The 16 RGBA texels of a colour block. `three_colour_mode` allows the DXT1 form with a
// transparent black fourth entry (used when the first colour is not above the second).
void DecodeColourBlock(const uint8_t* block, bool three_colour_mode, uint8_t texels[16][4]) {
    const uint16_t c0 = uint16_t(block[0] | block[1] << 8);
    const uint16_t c1 = uint16_t(block[2] | block[3] << 8);
    uint8_t palette[4][4];
    Expand565(c0, palette[0]);
    Expand565(c1, palette[1]);
    palette[0][3] = palette[1][3] = 255;
    // DXT1 signals its mode by the order of the raw 16-bit colours, so they are compared before
    // expansion; other formats always use four colours. Red 0xF800 and blue 0x001F are in falling
    // order and give a third entry of (170, 0, 85).
    if (!three_colour_mode || c0 > c1) {
        for (int k = 0; k < 3; ++k) {
            palette[2][k] = uint8_t((2 * palette[0][k] + palette[1][k]) / 3);
            palette[3][k] = uint8_t((palette[0][k] + 2 * palette[1][k]) / 3);
        }
        palette[2][3] = palette[3][3] = 255;
    } else {
        // Reached also when both colours are equal. The third entry is the plain average, and
        // index 3 means transparent black.
        for (int k = 0; k < 3; ++k) {
            palette[2][k] = uint8_t((palette[0][k] + palette[1][k]) / 2);
            palette[3][k] = 0;
        }
        palette[2][3] = 255;
        palette[3][3] = 0;
    }
    // Two bits a texel, row by row, with the first texel in the lowest bits.
    const uint32_t indices = ReadU32(block + 4);
    for (int i = 0; i < 16; ++i) {
        std::memcpy(texels[i], palette[(indices >> (2 * i)) & 3], 4);
    }
}

void DecodeExplicitAlpha(const uint8_t* block, uint8_t texels[16][4]) {
    for (int i = 0; i < 16; ++i) {
        // Two texels a byte, the even one in the low half. Multiplying by 17 maps 0..15 exactly
        // onto 0..255: 8 gives 136.
        const uint32_t a = (block[i / 2] >> (4 * (i & 1))) & 0xF;
        texels[i][3] = uint8_t(a * 17);
    }
}

void DecodeInterpolatedAlpha(const uint8_t* block, uint8_t texels[16][4]) {
    const uint32_t a0 = block[0];
    const uint32_t a1 = block[1];
    uint8_t palette[8];
    palette[0] = uint8_t(a0);
    palette[1] = uint8_t(a1);
    // The order of the end points selects the mode. With 255 and 0 there are six steps between
    // them, the first being (6 * 255) / 7 = 218.
    if (a0 > a1) {
        for (uint32_t i = 2; i < 8; ++i) {
            palette[i] = uint8_t(((8 - i) * a0 + (i - 1) * a1) / 7);
        }
    } else {
        // Only four steps in between, which frees the last two indices for exact 0 and 255. With
        // end points 0 and 255 the first step is 51.
        for (uint32_t i = 2; i < 6; ++i) {
            palette[i] = uint8_t(((6 - i) * a0 + (i - 1) * a1) / 5);
        }
        palette[6] = 0;
        palette[7] = 255;
    }
    // The sixteen 3-bit indices cross byte borders (texel 2 uses bits 6 to 8), so the six bytes
    // are gathered into one number first.
    uint64_t bits = 0;
    for (int k = 0; k < 6; ++k) {
        bits |= uint64_t(block[2 + k]) << (8 * k);
    }
    for (int i = 0; i < 16; ++i) {
        texels[i][3] = palette[(bits >> (3 * i)) & 7];
    }
}

void ConvertBlocks(uint32_t four_cc, const uint8_t* src, uint32_t width, uint32_t height, uint8_t* out) {
    // Partial blocks are stored whole, hence rounding up: a 5 x 5 level has 2 x 2 blocks.
    const uint32_t blocks_x = (width + 3) / 4;
    const uint32_t blocks_y = (height + 3) / 4;
    const size_t block_bytes = BlockBytes(four_cc);
    uint8_t texels[16][4];
    for (uint32_t by = 0; by < blocks_y; ++by) {
        for (uint32_t bx = 0; bx < blocks_x; ++bx, src += block_bytes) {
            if (four_cc == kGfxImageFmtDxt1) {
                DecodeColourBlock(src, true, texels);
            } else {
                // Alpha fills the first 8 bytes of these blocks and colour the last 8. Colour must
                // be decoded first, because it writes 255 into every alpha, which the alpha
                // decoder then replaces.
                DecodeColourBlock(src + 8, false, texels);
                if (four_cc == kGfxImageFmtDxt2 || four_cc == kGfxImageFmtDxt3) {
                    DecodeExplicitAlpha(src, texels);
                } else {
                    DecodeInterpolatedAlpha(src, texels);
                }
            }
            // Texels beyond the level's edge are dropped. A 1 x 1 level reads a full block but
            // writes only four bytes.
            for (uint32_t y = 0; y < 4 && by * 4 + y < height; ++y) {
                for (uint32_t x = 0; x < 4 && bx * 4 + x < width; ++x) {
                    const size_t at = (size_t(by * 4 + y) * width + bx * 4 + x) * 4;
                    std::memcpy(out + at, texels[y * 4 + x], 4);
                }
            }
        }
    }
}

} // namespace

// Looks at the magic alone; a true answer does not mean that GfxDdsParse will accept the image.
bool GfxImageIsDds(const void* bytes, size_t size) {
    return bytes && size >= 4 && ReadU32(static_cast<const uint8_t*>(bytes)) == kDdsMagic;
}

bool GfxImagePixelFormatOf(uint32_t format, GfxImagePixelFormat* out) {
    if (!out) {
        return false;
    }
    // Block formats are their own four-character codes and so need no table row. When no layout is
    // found, `*out` is left as it was.
    if (IsBlockFormat(format)) {
        *out = GfxImagePixelFormat{};
        out->kind = kGfxImageKindCompressed;
        out->four_cc = format;
        return true;
    }
    for (const FormatRow& row : kFormatRows) {
        if (row.format == format) {
            *out = GfxImagePixelFormat{row.kind, 0, row.bits, row.r, row.g, row.b, row.a};
            return true;
        }
    }
    return false;
}

// kGfxImageFmtUnknown does not mean unreadable: a 24-bit RGB layout has no row in the table, yet
// it parses and converts through its masks.
uint32_t GfxImageFormatOf(const GfxImagePixelFormat& pixel) {
    const GfxImagePixelFormat p = Normalised(pixel);
    if (CheckPixelFormat(p) != nullptr) {
        return kGfxImageFmtUnknown;
    }
    if (p.kind == kGfxImageKindCompressed) {
        return p.four_cc;
    }
    for (const FormatRow& row : kFormatRows) {
        if (row.kind == p.kind && row.bits == p.bit_count && row.r == p.r_mask && row.g == p.g_mask &&
            row.b == p.b_mask && row.a == p.a_mask) {
            return row.format;
        }
    }
    return kGfxImageFmtUnknown;
}

// Zero stands for a refused layout or an empty side. A 5 x 5 DXT1 level takes 2 * 2 * 8 = 32
// bytes, while 5 x 5 pixels of 32 bits take 100.
size_t GfxImageLevelBytes(const GfxImagePixelFormat& pixel, uint32_t width, uint32_t height) {
    const GfxImagePixelFormat p = Normalised(pixel);
    if (CheckPixelFormat(p) != nullptr || width == 0 || height == 0) {
        return 0;
    }
    if (p.kind == kGfxImageKindCompressed) {
        return size_t((width + 3) / 4) * ((height + 3) / 4) * BlockBytes(p.four_cc);
    }
    return size_t(width) * height * (p.bit_count / 8);
}

uint32_t GfxImageMaxLevelCount(uint32_t width, uint32_t height) {
    if (width == 0 || height == 0) {
        return 0;
    }
    // The longer side decides, since the shorter one stays at 1 once it gets there. 640 x 480 runs
    // 640, 320, 160, 80, 40, 20, 10, 5, 2, 1: ten levels.
    uint32_t side = width > height ? width : height;
    uint32_t levels = 1;
    while (side > 1) {
        side /= 2;
        ++levels;
    }
    return levels;
}

bool GfxDdsParse(const void* bytes, size_t size, GfxImageDesc* out, const char** reason) {
    if (!out) {
        return Fail(reason, "no description to fill");
    }
    // Done before any field is read, so the header reads below stay inside the image.
    if (!bytes || size < kGfxDdsHeaderBytes) {
        return Fail(reason, "image shorter than the DDS header");
    }
    const uint8_t* b = static_cast<const uint8_t*>(bytes);
    if (ReadU32(b) != kDdsMagic) {
        return Fail(reason, "not a DDS image");
    }
    if (ReadU32(b + kOffHeaderSize) != kDdsHeaderSize) {
        return Fail(reason, "bad DDS header size");
    }
    if (ReadU32(b + kOffPfSize) != kDdsPixelFormatSize) {
        return Fail(reason, "bad pixel-format size");
    }
    const uint32_t flags = ReadU32(b + kOffFlags);
    const uint32_t height = ReadU32(b + kOffHeight);
    const uint32_t width = ReadU32(b + kOffWidth);
    if (width == 0 || height == 0) {
        return Fail(reason, "zero width or height");
    }
    if (width > kGfxImageMaxSide || height > kGfxImageMaxSide) {
        return Fail(reason, "width or height too large");
    }
    const uint32_t caps2 = ReadU32(b + kOffCaps2);
    if (caps2 & kCaps2CubeMap) {
        return Fail(reason, "cube maps are not supported");
    }
    // A depth of 0 or 1 still passes as a flat image, even with the depth flag set.
    if ((caps2 & kCaps2Volume) || ((flags & kFlagDepth) && ReadU32(b + kOffDepth) > 1)) {
        return Fail(reason, "volume textures are not supported");
    }

    const uint32_t pf_flags = ReadU32(b + kOffPfFlags);
    GfxImagePixelFormat pixel{};
    pixel.four_cc = ReadU32(b + kOffFourCC);
    pixel.bit_count = ReadU32(b + kOffBitCount);
    pixel.r_mask = ReadU32(b + kOffRMask);
    pixel.g_mask = ReadU32(b + kOffGMask);
    pixel.b_mask = ReadU32(b + kOffBMask);
    // The alpha mask counts only when a flag announces it; otherwise a leftover value would turn
    // padding bits into alpha.
    pixel.a_mask = (pf_flags & (kPfAlphaPixels | kPfAlpha)) ? ReadU32(b + kOffAMask) : 0;
    // The first matching flag wins, so a four-character code overrides the mask kinds, whose
    // fields Normalised then clears.
    if (pf_flags & kPfFourCC) {
        pixel.kind = kGfxImageKindCompressed;
    } else if (pf_flags & kPfLuminance) {
        pixel.kind = kGfxImageKindLuminance;
    } else if (pf_flags & kPfRgb) {
        pixel.kind = kGfxImageKindRgb;
    } else if (pf_flags & kPfAlpha) {
        pixel.kind = kGfxImageKindAlpha;
    } else {
        return Fail(reason, "unsupported pixel-format flags");
    }
    pixel = Normalised(pixel);
    if (const char* bad = CheckPixelFormat(pixel)) {
        return Fail(reason, bad);
    }

    uint32_t levels = 1;
    if (flags & kFlagMipCount) {
        const uint32_t count = ReadU32(b + kOffMipCount);
        // A count of 0 is taken as the top level alone, the same as a missing count.
        levels = count == 0 ? 1 : count;
    }
    if (levels > GfxImageMaxLevelCount(width, height)) {
        return Fail(reason, "mip count exceeds the chain");
    }

    // Filled on the side and copied out only at the end, so a truncated image leaves `*out`
    // unchanged.
    GfxImageDesc desc{};
    desc.width = width;
    desc.height = height;
    desc.level_count = levels;
    desc.pixel = pixel;
    desc.format = GfxImageFormatOf(pixel);
    size_t offset = kGfxDdsHeaderBytes;
    uint32_t w = width;
    uint32_t h = height;
    for (uint32_t i = 0; i < levels; ++i) {
        const size_t level_bytes = GfxImageLevelBytes(pixel, w, h);
        // `offset` never passes `size`: it starts at the header length checked above and grows
        // only by levels that fit. Comparing with the remainder avoids a sum that could overflow.
        // Extra bytes after the last level are ignored.
        if (level_bytes > size - offset) {
            return Fail(reason, "pixel data truncated");
        }
        desc.levels[i] = GfxImageLevel{w, h, offset, level_bytes};
        offset += level_bytes;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    *out = desc;
    return true;
}

bool GfxImageLevelToRgba8(const GfxImageDesc& desc, const void* bytes, size_t size, uint32_t level,
                          uint8_t* out) {
    // The description comes from the caller, so the level is checked against the array's capacity
    // as well as against its own count.
    if (!bytes || !out || level >= desc.level_count || level >= kGfxImageMaxLevels) {
        return false;
    }
    const GfxImagePixelFormat pixel = Normalised(desc.pixel);
    if (CheckPixelFormat(pixel) != nullptr) {
        return false;
    }
    const GfxImageLevel& l = desc.levels[level];
    const size_t need = GfxImageLevelBytes(pixel, l.width, l.height);
    // Recomputes the size rather than relying on the description. The offset test must precede the
    // subtraction, which would wrap for an offset past the end. `out` needs width * height * 4
    // bytes; its size is not passed and so cannot be checked.
    if (need == 0 || l.size != need || l.offset > size || need > size - l.offset) {
        return false;
    }
    const uint8_t* src = static_cast<const uint8_t*>(bytes) + l.offset;
    if (pixel.kind == kGfxImageKindCompressed) {
        ConvertBlocks(pixel.four_cc, src, l.width, l.height, out);
    } else {
        ConvertMasks(pixel, src, l.width, l.height, out);
    }
    return true;
}

bool GfxDdsWrite(uint32_t width, uint32_t height, uint32_t level_count, const GfxImagePixelFormat& pixel,
                 const void* data, size_t data_size, std::vector<uint8_t>* out, const char** reason) {
    if (!out) {
        return Fail(reason, "no output");
    }
    // Emptied first, so a refused call leaves an empty vector. `data` must therefore not point
    // into `*out`.
    out->clear();
    const GfxImagePixelFormat p = Normalised(pixel);
    if (const char* bad = CheckPixelFormat(p)) {
        return Fail(reason, bad);
    }
    if (width == 0 || height == 0) {
        return Fail(reason, "zero width or height");
    }
    if (width > kGfxImageMaxSide || height > kGfxImageMaxSide) {
        return Fail(reason, "width or height too large");
    }
    if (level_count == 0 || level_count > GfxImageMaxLevelCount(width, height)) {
        return Fail(reason, "mip count exceeds the chain");
    }
    // The levels must fill the data exactly, packed without padding and largest first; surplus
    // bytes are refused as well as missing ones.
    if (data_size != ChainBytes(p, width, height, level_count) || (!data && data_size != 0)) {
        return Fail(reason, "data size does not match the levels");
    }

    // Zero-filled, so header words not written below, such as depth and the second caps word, read
    // as 0.
    std::vector<uint8_t> image(kGfxDdsHeaderBytes + data_size, 0);
    uint8_t* h = image.data();
    const bool compressed = p.kind == kGfxImageKindCompressed;
    uint32_t flags = kFlagCaps | kFlagHeight | kFlagWidth | kFlagPixelFormat;
    flags |= compressed ? kFlagLinearSize : kFlagPitch;
    uint32_t caps = kCapsTexture;
    // The mip flags are set only for a real chain, though the count itself is written either way.
    if (level_count > 1) {
        flags |= kFlagMipCount;
        caps |= kCapsComplex | kCapsMipMap;
    }
    uint32_t pf_flags = 0;
    switch (p.kind) {
    case kGfxImageKindCompressed:
        pf_flags = kPfFourCC;
        break;
    case kGfxImageKindRgb:
        pf_flags = kPfRgb;
        break;
    case kGfxImageKindLuminance:
        pf_flags = kPfLuminance;
        break;
    // Only the alpha kind gets here, as CheckPixelFormat has refused unknown kinds.
    default:
        pf_flags = kPfAlpha;
        break;
    }
    // An alpha-only image already announces its mask with kPfAlpha; GfxDdsParse reads the mask
    // when either flag is present.
    if (p.kind != kGfxImageKindAlpha && p.a_mask != 0) {
        pf_flags |= kPfAlphaPixels;
    }
    WriteU32(h, kDdsMagic);
    WriteU32(h + kOffHeaderSize, kDdsHeaderSize);
    WriteU32(h + kOffFlags, flags);
    WriteU32(h + kOffHeight, height);
    WriteU32(h + kOffWidth, width);
    // Whole top level for block formats, one row otherwise: 256 x 256 gives 64 * 64 * 8 = 32768 as
    // DXT1 and 1024 with 32-bit pixels.
    WriteU32(h + kOffPitch, compressed ? uint32_t(GfxImageLevelBytes(p, width, height))
                                       : uint32_t(size_t(width) * (p.bit_count / 8)));
    WriteU32(h + kOffMipCount, level_count);
    WriteU32(h + kOffPfSize, kDdsPixelFormatSize);
    WriteU32(h + kOffPfFlags, pf_flags);
    // The fields come from the normalised layout, so those the kind does not use are written as 0.
    WriteU32(h + kOffFourCC, p.four_cc);
    WriteU32(h + kOffBitCount, p.bit_count);
    WriteU32(h + kOffRMask, p.r_mask);
    WriteU32(h + kOffGMask, p.g_mask);
    WriteU32(h + kOffBMask, p.b_mask);
    WriteU32(h + kOffAMask, p.a_mask);
    WriteU32(h + kOffCaps, caps);
    if (data_size != 0) {
        std::memcpy(h + kGfxDdsHeaderBytes, data, data_size);
    }
    *out = std::move(image);
    return true;
}

} // namespace plat
