/*
 * Checks the conversion of texture records and whole texture files into DDS images, along with the
 * size rule and the untwiddling routines beneath it. The low byte of a texture code picks the
 * pixel format and the next byte the layout kind: twiddled, linear or block-compressed, with or
 * without mips. Most conversion tests build a record or have the file writer make a file, convert
 * it, then compare header words and pixel bytes with values worked out by hand. Conversion takes
 * two calls, a size query with a null output and then the real one, and both must agree. Several
 * results are also passed to the platform's DDS parser as a second opinion.
 */
#include "kx/kx_teximage.h"
#include "kx/kx_texture_writer.h"

#include "oxmere_testing/capture.h"
#include "platform/gfx_image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

typedef std::vector<unsigned char> Bytes;

// Copies the bytes instead of casting the pointer, so the offset needs no alignment. The value
// comes out in host byte order, so the expected header words assume a little-endian machine.
uint32_t Get32(const unsigned char* at) {
    uint32_t value;
    std::memcpy(&value, at, 4);
    return value;
}

// Bit k of x becomes bit 2k.
uint32_t Spread(uint32_t x) {
    uint32_t out = 0;
    for (uint32_t bit = 0; bit < 16; ++bit) {
        out |= ((x >> bit) & 1u) << (2 * bit);
    }
    return out;
}

// Index inside a twiddled square block of the element at (row, column).
uint32_t TwiddledIndex(uint32_t row, uint32_t column) {
    return Spread(column) | Spread(row) << 1;
}

// Fields that have no parameter stay zero, data_size among them; the builder is told the size of
// the data through its own argument. A level count of 0 is what kinds without mips use.
kxTextureRecord Record(uint32_t code, uint16_t width, uint16_t height, uint16_t levels = 0) {
    kxTextureRecord record;
    std::memset(&record, 0, sizeof record);
    record.pixel_format = code;
    record.width = width;
    record.height = height;
    record.level_bits = levels;
    return record;
}

// Fills a vector with a repeatable scrambled sequence, so that misplaced or swapped data is very
// likely to show up in a memcmp. The multiplication binds tighter than the shift, and the cast to
// T then keeps the low bits. Element 0 is 0.
template <typename T> std::vector<T> Ramp(size_t count) {
    std::vector<T> values(count);
    for (size_t i = 0; i < count; ++i) {
        values[i] = T(i * 2654435761u >> 7);
    }
    return values;
}

// Runs the size query first and returns an empty vector if the record is refused, so callers
// should assert the image size before reading from it. The second call gets a buffer of exactly
// the queried size and must report that same size. EXPECT is used because gtest's ASSERT macros
// need a function returning void.
Bytes Convert(const kxTextureRecord& record, const void* data, size_t size) {
    const int64_t need = kxBuildTextureImage(nullptr, 0, data, size, &record);
    if (need < 0) {
        return {};
    }
    Bytes image(size_t(need), 0xEE);
    EXPECT_EQ(kxBuildTextureImage(image.data(), image.size(), data, size, &record), need);
    return image;
}

// The DDS header words, by byte offset.
struct DdsHeader {
    uint32_t flags, height, width, size_word, mips, pf_flags, four_cc, bits, r, g, b, a, caps;
};

// The braces fill DdsHeader by position, so the offsets here must stay in the order of its fields.
// Offsets count from the "DDS " magic, which puts the flags at 8 rather than 4. The image must
// hold at least 112 bytes, as the last word read starts at 108.
DdsHeader ReadHeader(const Bytes& image) {
    const unsigned char* o = image.data();
    return {Get32(o + 8),   Get32(o + 12),  Get32(o + 16), Get32(o + 20), Get32(o + 28),
            Get32(o + 80),  Get32(o + 84),  Get32(o + 88), Get32(o + 92), Get32(o + 96),
            Get32(o + 100), Get32(o + 104), Get32(o + 108)};
}

// ---- the size rule --------------------------------------------------------------------------

TEST(KxTexImageSize, LevelCountsAndImageSizesFollowTheSidesAndTheKind) {
    struct Case {
        uint32_t width, height, code;
        // Zero means the texture has no mip chain, and the size is then that of a single level.
        // The shorter side sets the count: 512 x 256 gives 9, for 256 down to 1. The pixel format
        // plays no part, so 0x71FF still reports 9 levels although its size is 0.
        uint32_t levels; // kxGetTextureImageLevels
        // Includes the 128 header bytes. Each level is padded to at least 16 bytes, so a 3 x 3
        // level of 9 bytes counts as 16. Zero is the answer for a size that can't be given,
        // including 65535 x 65535 x 4, which overflows 32 bits.
        uint32_t bytes;  // kxCalcTextureImageSize
    };
    const Case cases[] = {
        // one twiddled 16-bit level: 128 + 256 x 256 x 2
        {256, 256, 0x7005, 0, 131200},
        // twiddled mips, 64 down to 1: levels of 8192 ... 32, then 8 and 2 bytes padded to 16
        {64, 64, 0x7105, 7, 128 + 8192 + 2048 + 512 + 128 + 32 + 16 + 16},
        {512, 256, 0x7106, 9, 128 + 4 * (131072 + 32768 + 8192 + 2048 + 512 + 128 + 32 + 8) + 16},
        {2, 2, 0x7106, 2, 128 + 16 + 16},
        {2048, 2048, 0x7101, 12, 128 + 5592432},
        {4096, 4096, 0x7101, 0, 128 + 4096 * 4096},
        {48, 48, 0x7105, 0, 128 + 48 * 48 * 2},
        {1, 8, 0x7105, 0, 128 + 16},
        // "DXT" mips stop at 4, sized at one byte per pixel
        {256, 256, 0x7401, 7, 128 + 65536 + 16384 + 4096 + 1024 + 256 + 64 + 16},
        {4, 4, 0x7C01, 1, 128 + 16},
        {2048, 1024, 0x7801, 9, 128 + 2796192},
        {2, 2, 0x7601, 0, 128 + 16},
        // kinds without mips
        {256, 256, 0x7301, 0, 128 + 65536},
        {256, 128, 0x7206, 0, 128 + 256 * 128 * 4},
        {3, 3, 0x7200, 0, 128 + 16},
        // unsupported pixel formats, and a size past 32 bits
        {256, 256, 0x7016, 0, 0},
        {256, 256, 0x701B, 0, 0},
        {256, 256, 0x71FF, 9, 0},
        {65535, 65535, 0x7206, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " code 0x" << std::hex << c.code);
        EXPECT_EQ(kxGetTextureImageLevels(c.width, c.height, c.code), c.levels);
        EXPECT_EQ(kxCalcTextureImageSize(c.width, c.height, c.code), c.bytes);
    }
}

// Unlike the form that takes sides and a code, this one sums just the levels the record claims: 3
// of the 7 that 64 x 64 could have. A count of 0 is read as one level, and a count above the
// possible 7 gives 0.
TEST(KxTexImageSize, TheRecordFormUsesTheRecordsOwnCount) {
    kxTextureRecord record = Record(0x7105, 64, 64, 3);
    EXPECT_EQ(kxCalcTextureImageSizeFromHeader(&record), 128u + 8192 + 2048 + 512);
    record.level_bits = 0xFFF0; // only bits 0-3 count: one level
    EXPECT_EQ(kxCalcTextureImageSizeFromHeader(&record), 128u + 8192);
    record.level_bits = 8; // more than 64 x 64 allows
    EXPECT_EQ(kxCalcTextureImageSizeFromHeader(&record), 0u);
    record = Record(0x7016, 8, 8);
    EXPECT_EQ(kxCalcTextureImageSizeFromHeader(&record), 0u);
}

// ---- untwiddling ----------------------------------------------------------------------------

TEST(KxTexImageUntwiddle, ATwiddled256SquareConvertsToItsRowOrder) {
    // Element i of the twiddled data holds i: each pixel of the image names where it came from.
    std::vector<uint16_t> twiddled(256 * 256);
    for (uint32_t i = 0; i < twiddled.size(); ++i) {
        twiddled[i] = uint16_t(i);
    }
    const kxTextureRecord record = Record(0x7005, 256, 256);
    const Bytes image = Convert(record, twiddled.data(), twiddled.size() * 2);
    ASSERT_EQ(image.size(), 131200u);
    EXPECT_EQ(std::memcmp(image.data(), "DDS ", 4), 0);
    EXPECT_EQ(Get32(image.data() + 4), 124u);

    const DdsHeader h = ReadHeader(image);
    EXPECT_EQ(h.flags, 0x100Fu);
    EXPECT_EQ(h.height, 256u);
    EXPECT_EQ(h.width, 256u);
    // 256 pixels of 2 bytes each.
    EXPECT_EQ(h.size_word, 512u); // the row pitch
    EXPECT_EQ(h.mips, 0u);
    EXPECT_EQ(Get32(image.data() + 76), 32u);
    EXPECT_EQ(h.pf_flags, 0x40u);
    EXPECT_EQ(h.four_cc, 0u);
    EXPECT_EQ(h.bits, 16u);
    EXPECT_EQ(h.r, 0xF800u);
    EXPECT_EQ(h.g, 0x7E0u);
    EXPECT_EQ(h.b, 0x1Fu);
    EXPECT_EQ(h.a, 0u);
    EXPECT_EQ(h.caps, 0x1000u);
    // Words that DdsHeader leaves out, plus samples of the reserved ones; nothing may leak into
    // them. A failure prints the offset.
    for (size_t at : {24, 32, 40, 72, 112, 116, 120, 124}) {
        EXPECT_EQ(Get32(image.data() + at), 0u) << at;
    }

    std::vector<uint16_t> pixels(256 * 256);
    std::memcpy(pixels.data(), image.data() + 128, pixels.size() * 2);
    // The first row: 0, 1, 4, 5, 16, 17, ...
    EXPECT_EQ(pixels[0], 0);
    EXPECT_EQ(pixels[1], 1);
    EXPECT_EQ(pixels[2], 4);
    EXPECT_EQ(pixels[3], 5);
    EXPECT_EQ(pixels[4], 16);
    EXPECT_EQ(pixels[256], 2); // row 1 starts with the odd bit
    // Mismatches are counted and checked once, so a broken untwiddle gives one failure instead of
    // up to 65536.
    size_t wrong = 0;
    for (uint32_t r = 0; r < 256; ++r) {
        for (uint32_t c = 0; c < 256; ++c) {
            wrong += pixels[r * 256 + c] != TwiddledIndex(r, c);
        }
    }
    EXPECT_EQ(wrong, 0u);
}

TEST(KxTexImageUntwiddle, RectanglesAreSquareBlocksSideBySideOrStacked) {
    // 512 x 256: two 256 x 256 blocks, the second at columns 256-511.
    std::vector<uint32_t> wide(512 * 256);
    for (uint32_t i = 0; i < wide.size(); ++i) {
        wide[i] = i;
    }
    std::vector<uint32_t> out(wide.size());
    kxUntwiddle32(out.data(), wide.data(), 512, 256);
    size_t wrong = 0;
    for (uint32_t r = 0; r < 256; ++r) {
        for (uint32_t c = 0; c < 512; ++c) {
            const uint32_t block = c / 256;
            wrong += out[r * 512 + c] != block * 65536 + TwiddledIndex(r, c % 256);
        }
    }
    EXPECT_EQ(wrong, 0u);

    // 4 x 8: two 4 x 4 blocks, the second at rows 4-7.
    uint8_t tall[32];
    for (uint8_t i = 0; i < 32; ++i) {
        tall[i] = i;
    }
    uint8_t stacked[32];
    kxUntwiddle8(stacked, tall, 4, 8);
    // Read it as eight rows of four. Row 1 is 2, 3, 6, 7, since the row bit is worth 2 in the
    // index, and rows 4 to 7 repeat rows 0 to 3 with 16 added for the second block.
    const uint8_t expected[32] = {0,  1,  4,  5,  2,  3,  6,  7,  8,  9,  12, 13, 10, 11, 14, 15,
                                  16, 17, 20, 21, 18, 19, 22, 23, 24, 25, 28, 29, 26, 27, 30, 31};
    EXPECT_EQ(std::memcmp(stacked, expected, 32), 0);
}

TEST(KxTexImageUntwiddle, SidesOf2048UseAll22IndexBits) {
    const uint32_t side = 2048;
    // With 11 bits per side the index needs bits 0 to 21. A few marked elements are enough to
    // probe the top bits, and the zero background lets the final count show that no mark was lost
    // or written twice.
    std::vector<uint8_t> in(side * side, 0);
    in[1u << 20] = 1;        // bit 20: column 1024
    in[1u << 21] = 2;        // bit 21: row 1024
    in[side * side - 1] = 3; // every bit: the last pixel
    in[0x155555] = 4;        // the even bits: column 2047 of row 0
    std::vector<uint8_t> out(in.size(), 0);
    kxUntwiddle8(out.data(), in.data(), side, side);
    EXPECT_EQ(out[1024], 1);
    EXPECT_EQ(out[1024 * side], 2);
    EXPECT_EQ(out[side * side - 1], 3);
    EXPECT_EQ(out[2047], 4);
    size_t marked = 0;
    for (uint8_t v : out) {
        marked += v != 0;
    }
    EXPECT_EQ(marked, 4u);
}

TEST(KxTexImageUntwiddle, LevelsAdvanceByEachLevelsElements) {
    // 4 x 4, 2 x 2 and 1 x 1 levels of 16-bit elements, each numbered from 100 x level.
    std::vector<uint16_t> in;
    // The side is halved along with the level, giving 16, 4 and 1 elements. A side of 1 would
    // halve to 0, but the level limit ends the loop first.
    for (uint16_t level = 0, side = 4; level < 3; ++level, side /= 2) {
        for (uint16_t i = 0; i < side * side; ++i) {
            in.push_back(uint16_t(100 * level + i));
        }
    }
    // The fill value occurs nowhere in the input, so an element left unwritten stands out.
    std::vector<uint16_t> out(in.size(), 0xFFFF);
    kxUntwiddleLevels16(out.data(), in.data(), 4, 4, 3);
    // Only the 4 x 4 level changes order. In a 2 x 2 block the twiddled order is already the row
    // order, so 100 to 103 show that the second level starts at element 16, and 200 that the third
    // starts at 20.
    const std::vector<uint16_t> expected = {0,  1,  4,  5,  2,  3,   6,   7,   8,   9,  12,
                                            13, 10, 11, 14, 15, 100, 101, 102, 103, 200};
    EXPECT_EQ(out, expected);
}

// ---- conversion of each kind --------------------------------------------------------------

TEST(KxTexImageBuild, TwiddledMipLevelsComeOutAsTheRowsTheWriterTookIn) {
    // 64 x 32 A8R8G8B8 with 6 levels (64 x 32 down to 2 x 1), written by the file writer.
    const uint32_t levels_bytes = 4 * (2048 + 512 + 128 + 32 + 8 + 2);
    const std::vector<uint8_t> rows = Ramp<uint8_t>(levels_bytes);
    const Bytes file = kxWriteTextureFile(0x7106, 64, 32, 6, rows.data(), rows.size());
    ASSERT_EQ(file.size(), 64u + levels_bytes);
    // Without this check, a writer and a converter that both just copied the data would pass the
    // round trip below.
    EXPECT_NE(std::memcmp(file.data() + 64, rows.data(), rows.size()), 0); // stored twiddled

    kxTextureRecord record = Record(0, 0, 0);
    kxSetTextureRecordHeader(&record, file.data());
    EXPECT_EQ(record.pixel_format, 0x7106u);
    EXPECT_EQ(record.width, 64);
    EXPECT_EQ(record.height, 32);
    EXPECT_EQ(record.level_bits, 6);
    // The word is 1 for a file whose pixels start at byte 64. Files written with the data at byte
    // 2048 carry 0 instead.
    EXPECT_EQ(record.data_position, 1u);
    EXPECT_EQ(record.data_size, levels_bytes);
    const Bytes image = Convert(record, file.data() + 64, file.size() - 64);
    ASSERT_EQ(image.size(), 128u + levels_bytes);
    // The size rule is an upper bound here, not the exact length: it counts the last 2 x 1 level
    // as 16 bytes where the image holds 8. A buffer sized by the rule is therefore large enough.
    EXPECT_LE(image.size(), kxCalcTextureImageSize(64, 32, 0x7106));

    const DdsHeader h = ReadHeader(image);
    // The one-level value 0x100F plus 0x20000, the DDS bit saying that the mip count is valid. The
    // caps likewise gain the mipmap and complex bits.
    EXPECT_EQ(h.flags, 0x2100Fu);
    EXPECT_EQ(h.mips, 6u);
    EXPECT_EQ(h.size_word, 256u);
    EXPECT_EQ(h.pf_flags, 0x41u);
    EXPECT_EQ(h.a, 0xFF000000u);
    EXPECT_EQ(h.caps, 0x401008u);
    EXPECT_EQ(std::memcmp(image.data() + 128, rows.data(), rows.size()), 0);

    plat::GfxImageDesc desc;
    const char* reason = nullptr;
    ASSERT_TRUE(plat::GfxDdsParse(image.data(), image.size(), &desc, &reason)) << reason;
    EXPECT_EQ(desc.format, plat::kGfxImageFmtA8R8G8B8);
    EXPECT_EQ(desc.level_count, 6u);
    EXPECT_EQ(desc.levels[5].width, 2u);
    EXPECT_EQ(desc.levels[5].height, 1u);
}

// Two sizes are at work for block formats. The image holds the real blocks, while the header's
// size word follows the one-byte-per-pixel rule. For 8 x 8 "DXT1" that is 4 blocks of 8 bytes, 32
// in total, against a size word of 64; with 16-byte blocks the two agree.
TEST(KxTexImageBuild, BlockDataIsCopiedAtItsRealSize) {
    struct Case {
        uint32_t code;
        uint16_t width, height, levels;
        uint32_t data_bytes; // real block data
        uint32_t size_word;  // the surface rule, one byte per pixel
        uint32_t four_cc_digit;
        // A count of 1 gets the same flags and caps as a count of 0; the mip bits appear from two
        // levels up, even though the count word itself is written as given.
        uint32_t flags, caps;
    };
    const Case cases[] = {
        {0x7301, 8, 8, 0, 4 * 8, 64, '1', 0x81007, 0x1000},
        {0x7401, 16, 16, 3, 128 + 32 + 8, 256 + 64 + 16, '1', 0xA1007, 0x401008},
        {0x7505, 8, 4, 1, 2 * 16, 32, '2', 0x81007, 0x1000},
        {0x7806, 32, 8, 2, 16 * 16 + 4 * 16, 256 + 64, '3', 0xA1007, 0x401008},
        {0x7B06, 4, 4, 0, 16, 16, '5', 0x81007, 0x1000},
        {0x7C06, 16, 16, 3, 256 + 64 + 16, 256 + 64 + 16, '5', 0xA1007, 0x401008},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code 0x" << std::hex << c.code);
        // The data vector holds exactly the real blocks: a copy sized at one byte per pixel would
        // read past it.
        const std::vector<uint8_t> blocks = Ramp<uint8_t>(c.data_bytes);
        const kxTextureRecord record = Record(c.code, c.width, c.height, c.levels);
        const Bytes image = Convert(record, blocks.data(), blocks.size());
        ASSERT_EQ(image.size(), 128u + c.data_bytes);
        const DdsHeader h = ReadHeader(image);
        EXPECT_EQ(h.flags, c.flags);
        EXPECT_EQ(h.caps, c.caps);
        EXPECT_EQ(h.pf_flags & 0x4u, 0x4u);
        // The constant is "DXT" in little-endian order, 'D' in the lowest byte, and the digit
        // fills the top byte.
        EXPECT_EQ(h.four_cc, 0x00545844u | c.four_cc_digit << 24);
        EXPECT_EQ(h.size_word, c.size_word);
        EXPECT_EQ(h.mips, c.levels);
        EXPECT_EQ(std::memcmp(image.data() + 128, blocks.data(), blocks.size()), 0);
        plat::GfxImageDesc desc;
        const char* reason = nullptr;
        EXPECT_TRUE(plat::GfxDdsParse(image.data(), image.size(), &desc, &reason)) << reason;
    }
}

TEST(KxTexImageBuild, LinearDataIsCopiedAndOtherKindsGetNoPixelFormat) {
    const std::vector<uint16_t> rows = Ramp<uint16_t>(6 * 3);
    // Linear data has no power-of-two rule, so 6 x 3 converts. The pitch is 6 x 2 = 12 bytes,
    // without row padding.
    kxTextureRecord record = Record(0x7204, 6, 3);
    Bytes image = Convert(record, rows.data(), rows.size() * 2);
    ASSERT_EQ(image.size(), 128u + 36);
    DdsHeader h = ReadHeader(image);
    EXPECT_EQ(h.flags, 0x100Fu);
    EXPECT_EQ(h.size_word, 12u);
    EXPECT_EQ(h.pf_flags, 0x41u);
    EXPECT_EQ(h.a, 0xF000u);
    EXPECT_EQ(std::memcmp(image.data() + 128, rows.data(), 36), 0);

    // A layout kind outside the table: no flags, pixel-format flags or caps, a plain copy; the
    // image reader refuses it.
    record = Record(0x6006, 4, 4);
    const std::vector<uint32_t> pixels = Ramp<uint32_t>(16);
    image = Convert(record, pixels.data(), 64);
    ASSERT_EQ(image.size(), 128u + 64);
    h = ReadHeader(image);
    EXPECT_EQ(h.flags, 0u);
    EXPECT_EQ(h.pf_flags, 0u);
    EXPECT_EQ(h.caps, 0u);
    EXPECT_EQ(h.bits, 32u);
    EXPECT_EQ(std::memcmp(image.data() + 128, pixels.data(), 64), 0);
    plat::GfxImageDesc desc;
    EXPECT_FALSE(plat::GfxDdsParse(image.data(), image.size(), &desc, nullptr));
}

TEST(KxTexImageBuild, BadRecordsAreRefusedWithoutWriting) {
    oxtest::DebugCapture capture;
    // The source byte differs from the 0xEE of the output, so a partial copy would be visible.
    std::vector<uint8_t> data(1 << 16, 0x5A);
    struct Case {
        const char* what;
        kxTextureRecord record;
        size_t data_size;
        size_t capacity; // 0: what a good conversion of the record would need
    };
    // Each row should break one rule and meet the others, so that the refusal can be pinned on the
    // rule it names. The short rows miss by a single byte: 8 x 8 with 4 levels needs 128 + 32 + 8
    // + 2 = 170 bytes and is given 169.
    const Case cases[] = {
        {"format 22", Record(0x7016, 8, 8), data.size(), 4096},
        {"format 27", Record(0x721B, 8, 8), data.size(), 4096},
        {"twiddled mips above the sides' count", Record(0x7105, 64, 64, 8), data.size(), 0},
        {"one-level kind with mips", Record(0x7005, 16, 16, 2), data.size(), 0},
        {"linear kind with mips", Record(0x7206, 16, 16, 2), data.size(), 0},
        {"DXT mips below 4 x 4", Record(0x7401, 256, 256, 8), data.size(), 0},
        {"twiddled, not a power of two", Record(0x7005, 48, 48), data.size(), 0},
        {"twiddled, one side not a power of two", Record(0x7106, 64, 24, 1), data.size(), 0},
        {"no pixels", Record(0x7206, 0, 16), data.size(), 0},
        {"short data", Record(0x7206, 16, 16), 16 * 16 * 4 - 1, 0},
        {"short twiddled levels", Record(0x7105, 8, 8, 4), 128 + 32 + 8 + 1, 0},
        {"short block data", Record(0x7B06, 8, 8), 63, 0},
        {"short output", Record(0x7206, 16, 16), data.size(), 128 + 16 * 16 * 4 - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the log left by the previous case, whose message would otherwise satisfy the
        // check at the end of this one.
        capture.Clear();
        // 131072 bytes is more than any of these images would take, so lack of room can't be the
        // cause of a refusal unless the case sets its own capacity.
        Bytes out(c.capacity != 0 ? c.capacity : 1 << 17, 0xEE);
        EXPECT_EQ(kxBuildTextureImage(out.data(), out.size(), data.data(), c.data_size, &c.record), -1);
        EXPECT_EQ(out, Bytes(out.size(), 0xEE));
        EXPECT_TRUE(capture.Contains("kxBuildTextureImage")) << capture.Text();
    }
    // The size query refuses alike.
    const kxTextureRecord bad = Record(0x7105, 64, 64, 8);
    EXPECT_EQ(kxBuildTextureImage(nullptr, 0, data.data(), data.size(), &bad), -1);
    EXPECT_EQ(kxBuildTextureImage(nullptr, 0, data.data(), data.size(), nullptr), -1);
}

// ---- conversion from a file header --------------------------------------------------------

TEST(KxTexImageBuild, FromAHeaderTheMipCountComesFromTheSides) {
    // The header says 3 levels; 16 x 16 gives 5 (16 down to 1), which the data holds.
    std::vector<uint16_t> rows = Ramp<uint16_t>(256 + 64 + 16 + 4 + 1);
    // The last argument moves the pixel data to byte 2048 of the file, leaving the header at the
    // front.
    Bytes file = kxWriteTextureFile(0x7113, 16, 16, 5, rows.data(), rows.size() * 2, true);
    ASSERT_EQ(file.size(), 2048u + rows.size() * 2);
    EXPECT_EQ(Get32(file.data() + 52), 0u);
    // Overwrites the level count in the header after writing, since the writer was given the true
    // count of 5. The conversion must still give 5.
    file[46] = 3;
    const int64_t need = kxBuildTextureImageFromHeader(nullptr, 0, file.data(), file.size());
    ASSERT_EQ(need, int64_t(128 + rows.size() * 2));
    Bytes image(static_cast<size_t>(need));
    ASSERT_EQ(kxBuildTextureImageFromHeader(image.data(), image.size(), file.data(), file.size()), need);
    const DdsHeader h = ReadHeader(image);
    EXPECT_EQ(h.mips, 5u);
    EXPECT_EQ(std::memcmp(image.data() + 128, rows.data(), rows.size() * 2), 0);
    // Format 19 is 1:5:5:5 with alpha in the low bit here.
    EXPECT_EQ(h.bits, 16u);
    EXPECT_EQ(h.r, 0xF800u);
    EXPECT_EQ(h.g, 0x7C0u);
    EXPECT_EQ(h.b, 0x3Eu);
    EXPECT_EQ(h.a, 0x1u);
    EXPECT_EQ(h.pf_flags, 0x41u);

    // Sides past 1024 give no mip count: one level is converted.
    const std::vector<uint8_t> big(2048 * 2048, 7);
    file = kxWriteTextureFile(0x7101, 2048, 2048, 12, big.data(), big.size());
    ASSERT_TRUE(file.empty()); // the writer wants all 12 levels
    file = kxWriteTextureFile(0x7001, 2048, 2048, 0, big.data(), big.size());
    ASSERT_FALSE(file.empty());
    // Byte 25 is the layout byte of the code word at 24, so this turns 0x7001 into 0x7101. The
    // writer refused to make such a file from one level of data, hence the patch.
    // kxGetTextureImageLevels gives 12 for these sides, but the header route converts just the
    // first level.
    file[25] = 0x71;
    EXPECT_EQ(kxBuildTextureImageFromHeader(nullptr, 0, file.data(), file.size()), int64_t(128 + big.size()));
}

TEST(KxTexImageBuild, FromAHeaderEightBitFormatsAreAlphaAndBlocksTakeTheDataSize) {
    const std::vector<uint8_t> alpha = Ramp<uint8_t>(8 * 8);
    Bytes file = kxWriteTextureFile(0x7209, 8, 8, 0, alpha.data(), alpha.size());
    Bytes image(128 + alpha.size());
    ASSERT_EQ(kxBuildTextureImageFromHeader(image.data(), image.size(), file.data(), file.size()),
              int64_t(image.size()));
    DdsHeader h = ReadHeader(image);
    EXPECT_EQ(h.bits, 8u);
    EXPECT_EQ(h.a, 0xFFu);
    EXPECT_EQ(h.pf_flags, 0x41u);
    plat::GfxImageDesc desc;
    const char* reason = nullptr;
    ASSERT_TRUE(plat::GfxDdsParse(image.data(), image.size(), &desc, &reason)) << reason;
    EXPECT_EQ(desc.format, plat::kGfxImageFmtA8);

    // The same data through a record keeps the table's 8-bit layout (no masks).
    kxTextureRecord record = Record(0, 0, 0);
    kxSetTextureRecordHeader(&record, file.data());
    const Bytes from_record = Convert(record, file.data() + 64, file.size() - 64);
    EXPECT_EQ(ReadHeader(from_record).a, 0u);
    EXPECT_EQ(ReadHeader(from_record).pf_flags, 0x40u);

    // "DXT1" with mips from a header: 8 x 8 gives 4 levels (8 down to 1), the linear size is the
    // header's data size.
    const std::vector<uint8_t> blocks = Ramp<uint8_t>(32 + 8 + 8 + 8);
    file = kxWriteTextureFile(0x7401, 8, 8, 4, blocks.data(), blocks.size());
    ASSERT_EQ(file.size(), 64 + blocks.size());
    image.assign(128 + blocks.size(), 0);
    ASSERT_EQ(kxBuildTextureImageFromHeader(image.data(), image.size(), file.data(), file.size()),
              int64_t(image.size()));
    h = ReadHeader(image);
    EXPECT_EQ(h.mips, 4u);
    EXPECT_EQ(h.size_word, uint32_t(blocks.size()));
    EXPECT_EQ(std::memcmp(image.data() + 128, blocks.data(), blocks.size()), 0);
}

TEST(KxTexImageBuild, FromAHeaderShortFilesAreRefused) {
    oxtest::DebugCapture capture;
    const std::vector<uint32_t> pixels = Ramp<uint32_t>(16 * 16);
    const Bytes file = kxWriteTextureFile(0x7006, 16, 16, 0, pixels.data(), pixels.size() * 4);
    ASSERT_FALSE(file.empty());
    Bytes out(4096, 0xEE);
    // An empty file, a header cut by one byte, a complete header with no pixels, and pixels short
    // by one byte.
    for (size_t size : {size_t(0), size_t(63), size_t(64), file.size() - 1}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(kxBuildTextureImageFromHeader(out.data(), out.size(), file.data(), size), -1);
    }
    EXPECT_EQ(kxBuildTextureImageFromHeader(out.data(), out.size(), nullptr, file.size()), -1);
    EXPECT_EQ(out, Bytes(out.size(), 0xEE));
    // Data 2048 bytes in, and a file that ends before it.
    Bytes far = kxWriteTextureFile(0x7006, 16, 16, 0, pixels.data(), pixels.size() * 4, true);
    EXPECT_EQ(kxBuildTextureImageFromHeader(nullptr, 0, far.data(), far.size()), 128 + 1024);
    // 1024 bytes hold the whole header and equal the pixel data's size, so the refusal depends on
    // adding the data's start at 2048 to the length needed.
    EXPECT_EQ(kxBuildTextureImageFromHeader(nullptr, 0, far.data(), 1024), -1);
}

// ---- the file writer ----------------------------------------------------------------------

TEST(KxTexImageWriter, WritesTheHeaderAndRefusesWhatNoReaderTakes) {
    const std::vector<uint16_t> rows = Ramp<uint16_t>(8 * 4);
    const Bytes file = kxWriteTextureFile(0x7205, 8, 4, 0, rows.data(), rows.size() * 2);
    ASSERT_EQ(file.size(), 64u + 64);
    EXPECT_EQ(std::memcmp(file.data(), "GBIX", 4), 0);
    EXPECT_EQ(Get32(file.data() + 24), 0x7205u);
    // Width in the low half of the word and height in the high half.
    EXPECT_EQ(Get32(file.data() + 28), 8u | 4u << 16);
    EXPECT_EQ(Get32(file.data() + 52), 1u);
    EXPECT_EQ(Get32(file.data() + 60), 64u);
    EXPECT_EQ(std::memcmp(file.data() + 64, rows.data(), 64), 0); // linear data is copied

    EXPECT_TRUE(kxWriteTextureFile(0x7216, 8, 4, 0, rows.data(), 64).empty()); // format 22
    // 6 x 4 needs just 48 of the 64 bytes given, so it is the side that isn't a power of two that
    // causes the refusal.
    EXPECT_TRUE(kxWriteTextureFile(0x7005, 6, 4, 0, rows.data(), 64).empty()); // twiddled 6 wide
    EXPECT_TRUE(kxWriteTextureFile(0x7205, 8, 4, 0, rows.data(), 63).empty()); // short
    EXPECT_TRUE(kxWriteTextureFile(0x7205, 8, 4, 0, nullptr, 64).empty());
}

} // namespace
