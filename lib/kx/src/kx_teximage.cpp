// kx texture images: the size rule, the DDS header of each format code and the untwiddling.
#include "kx/kx_teximage.h"

#include "oxmere/ox_debug.h"

#include <cstring>

namespace {

// Builds DDS images in memory from twiddled, plain or block-compressed pixel data, and works out
// the sizes and mip counts that go with them. A format code holds the pixel format in its low byte
// and the layout kind in the next, and a lookup for each drives everything else. The two build
// entry points fill a Source; Build then has MakePlan check it and count levels and bytes before
// the header is written and the pixels are copied or untwiddled. Twiddling and untwiddling share
// one index mapping. No state is kept between calls.
constexpr uint32_t kDdsTag = 0x20534444; // "DDS " read as a little-endian word
constexpr uint32_t kDdsHeaderSize = 124;
constexpr uint32_t kDdsPixelFormatSize = 32;

constexpr uint32_t kPfAlphaPixels = 0x1;
constexpr uint32_t kPfFourCC = 0x4;
constexpr uint32_t kPfRgb = 0x40;

// The bit count and masks go into the DDS header as they stand; the bit count also decides level
// sizes and the element size used for untwiddling.
struct PixelFormat {
    uint32_t bits; // 0: unsupported
    uint32_t r_mask, g_mask, b_mask, a_mask;
    bool alpha;
};

// Expects only the low byte of a format code. Several supported formats have all masks zero, so
// callers must test the bit count, not the masks, to detect an unsupported one.
PixelFormat GetPixelFormat(uint32_t format) {
    switch (format) {
    case 0:
    case 1:
    case 9:
    case 10:
        return {8, 0, 0, 0, 0, false};
    case 2:
        return {16, 0x7C00, 0x3E0, 0x1F, 0x8000, true};
    case 3:
        return {16, 0x7C00, 0x3E0, 0x1F, 0, false};
    case 4:
        return {16, 0xF00, 0xF0, 0xF, 0xF000, true};
    case 5:
    case 19:
        return {16, 0xF800, 0x7E0, 0x1F, 0, false};
    case 6:
        return {32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, true};
    case 7:
        return {32, 0xFF0000, 0xFF00, 0xFF, 0, false};
    case 8:
    case 18:
    case 26:
        return {32, 0, 0, 0, 0, false};
    case 11:
        return {16, 0, 0, 0, 0xFF00, true};
    case 12:
        return {16, 0xFC00, 0x3E0, 0x1F, 0, false};
    case 13:
    case 14:
    case 17:
    case 25:
        return {16, 0, 0, 0, 0, false};
    case 15:
        return {16, 0, 0xFF00, 0xFF, 0, false};
    case 16:
        return {16, 0xFF00, 0, 0xFF, 0, false};
    case 20:
        return {16, 0xF000, 0xF00, 0xF0, 0xF, true};
    case 21:
    case 23:
    case 24:
        return {32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, true};
    default:
        return {0, 0, 0, 0, 0, false};
    }
}

// What a layout kind writes and how its pixels are handled.
enum class Pixels { UNTWIDDLE_ONE, UNTWIDDLE_LEVELS, COPY };

// The two flag words, the four-character code and the caps are stored in the header unchanged. The
// remaining fields steer size calculation and pixel handling; block_bytes counts only for
// compressed kinds.
struct Kind {
    bool known;
    uint32_t flags;
    uint32_t pf_flags;
    uint32_t four_cc;
    uint32_t caps;
    bool pitch;      // the header carries the row pitch, else the linear size
    bool compressed; // "DXT" blocks
    bool mips;       // a mip kind: 0x71 and the even "DXT" kinds
    uint32_t block_bytes;
    Pixels pixels;
};

// Expects the second byte of a format code. An unknown kind is not refused: it comes back as COPY
// with known false, so its image is still built, but with zero pixel format flags.
Kind GetKind(uint32_t kind) {
    switch (kind) {
    case 0x70:
        return {true, 0x100F, kPfRgb, 0, 0x1000, true, false, false, 0, Pixels::UNTWIDDLE_ONE};
    case 0x71:
        return {true, 0x2100F, kPfRgb, 0, 0x401008, true, false, true, 0, Pixels::UNTWIDDLE_LEVELS};
    case 0x72:
        return {true, 0x100F, kPfRgb, 0, 0x1000, true, false, false, 0, Pixels::COPY};
    default:
        break;
    }
    // The ten codes form pairs, without and then with mips. For 0x76 the difference is 3, so step
    // is 1 and mips is true: "DXT2" with a mip chain.
    if (kind >= 0x73 && kind <= 0x7C) {
        const uint32_t step = (kind - 0x73) / 2; // 0 for "DXT1" ... 4 for "DXT5"
        const bool mips = (kind - 0x73) % 2 == 1;
        // The first character sits in the lowest byte, so a little-endian store puts the four in
        // reading order.
        const uint32_t four_cc =
            uint32_t('D') | uint32_t('X') << 8 | uint32_t('T') << 16 | uint32_t('1' + step) << 24;
        Kind k{};
        k.known = true;
        k.flags = mips ? 0xA1007u : 0x81007u;
        k.pf_flags = kPfFourCC;
        k.four_cc = four_cc;
        k.caps = mips ? 0x401008u : 0x1000u;
        k.compressed = true;
        k.mips = mips;
        k.block_bytes = step == 0 ? 8 : 16;
        k.pixels = Pixels::COPY;
        return k;
    }
    return {false, 0, 0, 0, 0, false, false, false, 0, Pixels::COPY};
}

// Zero needs its own test, since 0 & (0 - 1) is 0 as well.
bool IsPowerOfTwo(uint32_t value) {
    return value != 0 && (value & (value - 1)) == 0;
}

// Rounds down and gives 0 for 0 as well as 1, so the level counts test IsPowerOfTwo first.
uint32_t Log2(uint32_t value) {
    uint32_t n = 0;
    while (value > 1) {
        value >>= 1;
        ++n;
    }
    return n;
}

// Stopping at 1 keeps the sides of non-square chains valid: 8 x 2 becomes 4 x 1, 2 x 1, then 1 x
// 1.
uint32_t Half(uint32_t side) {
    return side > 1 ? side / 2 : 1;
}

// Bytes one level of real pixel data takes.
uint64_t LevelBytes(const Kind& kind, uint32_t bits, uint32_t width, uint32_t height) {
    // A partial block counts as a whole one: 6 x 6 pixels take 2 x 2 blocks, which is 64 bytes at
    // 16 bytes a block, and 1 x 1 still takes one block.
    if (kind.compressed) {
        return uint64_t((width + 3) / 4) * ((height + 3) / 4) * kind.block_bytes;
    }
    return uint64_t(width) * height * bits / 8;
}

// memcpy allows an unaligned address. The word is written in the machine's byte order, which suits
// DDS on a little-endian machine.
void Store32(unsigned char* at, uint32_t value) {
    std::memcpy(at, &value, 4);
}

uint32_t Load32(const unsigned char* at) {
    uint32_t value;
    std::memcpy(&value, at, 4);
    return value;
}

uint16_t Load16(const unsigned char* at) {
    uint16_t value;
    std::memcpy(&value, at, 2);
    return value;
}

// Gathers the even bits of `x` into its low half.
uint32_t Compact(uint32_t x) {
    // Each step closes the gaps between the kept bits by half. For 27 (binary 011011) the mask
    // leaves 010001 and the shifts bring that to 101, so the result is 5.
    x &= 0x55555555u;
    x = (x | (x >> 1)) & 0x33333333u;
    x = (x | (x >> 2)) & 0x0F0F0F0Fu;
    x = (x | (x >> 4)) & 0x00FF00FFu;
    x = (x | (x >> 8)) & 0x0000FFFFu;
    return x;
}

// Element i of a twiddled block of side `side` and the row-major position it stands for, for every
// block of a level; `visit(linear, twiddled)` gets element indices into the level.
template <typename Visit> void ForEachTwiddled(uint32_t width, uint32_t height, Visit visit) {
    // Both sides must be nonzero powers of two. The level is then a run of square blocks along its
    // longer side, each twiddled on its own and stored one after another.
    const bool wide = width >= height;
    const uint32_t side = wide ? height : width;
    const uint32_t blocks = wide ? width / height : height / width;
    const uint64_t block_elements = uint64_t(side) * side;
    for (uint32_t k = 0; k < blocks; ++k) {
        const uint64_t source = k * block_elements;
        for (uint64_t i = 0; i < block_elements; ++i) {
            const uint32_t column = Compact(uint32_t(i));
            const uint32_t row = Compact(uint32_t(i >> 1));
            // In a 16 x 8 level, side is 8 and there are 2 blocks. Element 27 of block 1 has
            // column 5 and row 3, so twiddled index 64 + 27 = 91 maps to linear index 3 * 16 + 8 +
            // 5 = 61.
            const uint64_t linear = wide ? uint64_t(row) * width + uint64_t(k) * side + column
                                         : (uint64_t(k) * side + row) * width + column;
            visit(linear, source + i);
        }
    }
}

template <size_t N>
void UntwiddleLevel(unsigned char* out, const unsigned char* in, uint32_t width, uint32_t height) {
    // The buffers must not overlap: elements move to scattered places, so working in place would
    // overwrite some that are still to be read.
    ForEachTwiddled(width, height, [&](uint64_t linear, uint64_t twiddled) {
        std::memcpy(out + linear * N, in + twiddled * N, N);
    });
}

template <size_t N>
void UntwiddleLevels(void* out, const void* in, uint32_t width, uint32_t height, uint32_t levels) {
    unsigned char* o = static_cast<unsigned char*>(out);
    const unsigned char* i = static_cast<const unsigned char*>(in);
    const uint32_t count = levels == 0 ? 1 : levels;
    for (uint32_t level = 0; level < count; ++level) {
        UntwiddleLevel<N>(o, i, width, height);
        // Levels lie back to back without padding on both sides, so one byte count advances both
        // pointers.
        const uint64_t bytes = uint64_t(width) * height * N;
        o += bytes;
        i += bytes;
        width = Half(width);
        height = Half(height);
    }
}

void UntwiddleByElement(void* out, const void* in, uint32_t width, uint32_t height, uint32_t levels,
                        uint32_t bits) {
    // MakePlan has already refused a bit count of 0, which leaves 32 as the only value for the
    // default case.
    switch (bits) {
    case 8:
        UntwiddleLevels<1>(out, in, width, height, levels);
        break;
    case 16:
        UntwiddleLevels<2>(out, in, width, height, levels);
        break;
    default:
        UntwiddleLevels<4>(out, in, width, height, levels);
        break;
    }
}

// Levels of a mip kind converted from a file header: one per halving of the smaller side, 2 up
// to 1024.
uint32_t HeaderMipLevels(uint32_t width, uint32_t height) {
    // A smaller side of 8 gives 3 + 1 = 4 levels. A 0 here means no chain, and MakePlan then
    // converts the top level alone.
    const uint32_t m = width < height ? width : height;
    return IsPowerOfTwo(m) && m >= 2 && m <= 1024 ? Log2(m) + 1 : 0;
}

// One conversion, as described by a record or a file header.
struct Source {
    uint32_t code;
    uint32_t width;
    uint32_t height;
    uint32_t level_bits;  // bits 0-3 of the description's word at 46
    uint32_t header_size; // the description's word at 60
    bool from_header;
    // Borrowed from the caller and read only while the call runs.
    const unsigned char* data;
    size_t data_size;
};

// What is written for a source: the header fields and the levels converted.
struct Plan {
    Kind kind;
    PixelFormat pixel;
    uint32_t written_levels; // the header's mip count
    uint32_t levels;         // levels converted, at least 1
    uint64_t pixel_bytes;    // bytes of those levels
};

// Every check that can refuse a source, apart from the buffer capacity, is made here, so Build can
// write without failing halfway. The plan is complete only when this returns true.
bool MakePlan(const Source& s, const char* caller, Plan* plan) {
    const uint32_t format = s.code & 0xFF;
    const uint32_t kind_code = (s.code >> 8) & 0xFF;
    plan->pixel = GetPixelFormat(format);
    if (plan->pixel.bits == 0) {
        OxPrintError("%s: pixel format %u is not supported", caller, format);
        return false;
    }
    // File headers give these formats other masks than records do. The bit counts stay the same,
    // so the sizes are not affected.
    if (s.from_header) {
        if (format == 19) {
            plan->pixel = {16, 0xF800, 0x7C0, 0x3E, 0x1, true};
        } else if (format == 0 || format == 1 || format == 9 || format == 10) {
            plan->pixel = {8, 0, 0, 0, 0xFF, true};
        }
    }
    plan->kind = GetKind(kind_code);
    if (s.width == 0 || s.height == 0) {
        OxPrintError("%s: a %u x %u image has no pixels", caller, s.width, s.height);
        return false;
    }
    // The index mapping holds only for powers of two; kinds that are copied may have any nonzero
    // sides.
    if (plan->kind.pixels != Pixels::COPY && (!IsPowerOfTwo(s.width) || !IsPowerOfTwo(s.height))) {
        OxPrintError("%s: twiddled sides %u x %u are not powers of two", caller, s.width, s.height);
        return false;
    }
    const uint32_t count = s.level_bits & 0xF;
    // For a mip kind the file's own level count is ignored and derived from the sides instead.
    // Otherwise the stored count is used, but has to fit the sides.
    if (s.from_header && plan->kind.mips) {
        plan->written_levels = HeaderMipLevels(s.width, s.height);
    } else {
        plan->written_levels = count;
        const uint32_t allowed = kxGetTextureImageLevels(s.width, s.height, s.code);
        // An allowance of 0 means no mip chain, for which a stored count of 0 or 1 is still
        // accepted.
        if (count > (allowed == 0 ? 1 : allowed)) {
            OxPrintError("%s: %u mip levels, but sides %u x %u of format 0x%x allow %u", caller, count,
                         s.width, s.height, s.code, allowed == 0 ? 1 : allowed);
            return false;
        }
    }
    // The header may state 0 levels, yet the top level is always converted, so the two counts are
    // kept apart.
    plan->levels =
        plan->kind.pixels == Pixels::UNTWIDDLE_ONE || plan->written_levels == 0 ? 1 : plan->written_levels;
    plan->pixel_bytes = 0;
    uint32_t w = s.width;
    uint32_t h = s.height;
    for (uint32_t i = 0; i < plan->levels; ++i) {
        // An 8 x 8 image of 16 bits with 4 levels adds up to 128 + 32 + 8 + 2 = 170 bytes.
        plan->pixel_bytes += LevelBytes(plan->kind, plan->pixel.bits, w, h);
        w = Half(w);
        h = Half(h);
    }
    // This keeps the later copy inside the input. It also refuses null data, which FromRecord
    // gives a size of 0, because at least one byte is needed.
    if (plan->pixel_bytes > s.data_size) {
        OxPrintError("%s: %zu bytes of pixel data, %llu needed", caller, s.data_size,
                     static_cast<unsigned long long>(plan->pixel_bytes));
        return false;
    }
    // The whole image must fit a signed 32-bit size, header included.
    if (plan->pixel_bytes > uint64_t(INT32_MAX) - KX_TEXIMAGE_DDS_HEADER) {
        OxPrintError("%s: a %u x %u image is too large", caller, s.width, s.height);
        return false;
    }
    return true;
}

// Returns the image size in bytes, or -1 after printing the reason.
int64_t Build(void* out, size_t capacity, const Source& s, const char* caller) {
    Plan plan;
    if (!MakePlan(s, caller, &plan)) {
        return -1;
    }
    const int64_t total = int64_t(KX_TEXIMAGE_DDS_HEADER + plan.pixel_bytes);
    // A null buffer asks for the size alone. The source has been checked in full by now, so the
    // size query needs the real data too.
    if (out == nullptr) {
        return total;
    }
    if (capacity < uint64_t(total)) {
        OxPrintError("%s: the image takes %lld bytes, the buffer holds %zu", caller,
                     static_cast<long long>(total), capacity);
        return -1;
    }
    const Kind& kind = plan.kind;
    const PixelFormat& pixel = plan.pixel;
    unsigned char* o = static_cast<unsigned char*>(out);
    // Header words that are not stored below stay zero.
    std::memset(o, 0, KX_TEXIMAGE_DDS_HEADER);
    Store32(o + 0, kDdsTag);
    Store32(o + 4, kDdsHeaderSize);
    Store32(o + 8, kind.flags);
    Store32(o + 12, s.height);
    Store32(o + 16, s.width);
    uint32_t size_word;
    // One header word has three meanings: the top level's row pitch, the size stated by the file
    // for compressed data, or a size calculated over the written levels.
    if (kind.pitch) {
        size_word = s.width * pixel.bits / 8;
    } else if (s.from_header && kind.compressed) {
        size_word = s.header_size;
    } else {
        size_word = kxCalcSurfaceBytes(s.width, s.height, pixel.bits, plan.written_levels, kind.compressed);
    }
    Store32(o + 20, size_word);
    Store32(o + 28, plan.written_levels);
    Store32(o + 76, kDdsPixelFormatSize);
    // For an unknown kind the flags stay zero, although the bit count and masks are still written.
    Store32(o + 80, kind.known ? kind.pf_flags | (pixel.alpha ? kPfAlphaPixels : 0) : 0);
    Store32(o + 84, kind.four_cc);
    Store32(o + 88, pixel.bits);
    Store32(o + 92, pixel.r_mask);
    Store32(o + 96, pixel.g_mask);
    Store32(o + 100, pixel.b_mask);
    Store32(o + 104, pixel.a_mask);
    Store32(o + 108, kind.caps);

    unsigned char* pixels = o + KX_TEXIMAGE_DDS_HEADER;
    if (kind.pixels == Pixels::COPY) {
        std::memcpy(pixels, s.data, plan.pixel_bytes);
    } else {
        UntwiddleByElement(pixels, s.data, s.width, s.height, plan.levels, pixel.bits);
    }
    return total;
}

Source FromRecord(const kxTextureRecord* record, const void* data, size_t data_size) {
    Source s;
    s.code = record->pixel_format;
    s.width = record->width;
    s.height = record->height;
    s.level_bits = record->level_bits;
    s.header_size = record->data_size;
    s.from_header = false;
    s.data = static_cast<const unsigned char*>(data);
    s.data_size = data != nullptr ? data_size : 0;
    return s;
}

} // namespace

// Wants the bare format byte. A whole code such as 0x7306 matches no case and gives 0.
uint32_t kxGetTexturePixelBits(uint32_t pixel_format) {
    return GetPixelFormat(pixel_format).bits;
}

// Gives a size with each level rounded up to 16 bytes, so it can exceed the tightly packed bytes
// that Build writes. Compressed levels count one byte per pixel, and bits is then ignored.
uint32_t kxCalcSurfaceBytes(uint32_t width, uint32_t height, uint32_t bits, uint32_t levels,
                            int block_compressed) {
    const uint32_t count = levels == 0 ? 1 : levels;
    uint64_t total = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t pixels = uint64_t(width) * height;
        const uint64_t bytes = block_compressed ? pixels : pixels * bits / 8;
        // A 2 x 2 level of 16 bits holds 8 bytes and counts as 16.
        total += (bytes + 15) & ~uint64_t(15);
        // Stops at the largest 32-bit value instead of wrapping; the image size functions turn
        // that into 0 once the header is added.
        if (total > UINT32_MAX) {
            return UINT32_MAX;
        }
        width = Half(width);
        height = Half(height);
    }
    return uint32_t(total);
}

// Returns the longest chain the sides allow, or 0 when the kind has no mips or the smaller side
// does not qualify. The larger side is not checked.
uint32_t kxGetTextureImageLevels(uint32_t width, uint32_t height, uint32_t format_code) {
    const Kind kind = GetKind((format_code >> 8) & 0xFF);
    if (!kind.mips) {
        return 0;
    }
    const uint32_t m = width < height ? width : height;
    if (!IsPowerOfTwo(m) || m > 2048) {
        return 0;
    }
    if (kind.compressed) {
        // Compressed chains end where the smaller side is 4, other chains where it is 1: a side of
        // 8 allows 2 levels here and 4 below.
        return m >= 4 ? Log2(m) - 1 : 0;
    }
    return m >= 2 ? Log2(m) + 1 : 0;
}

// Assumes the longest chain the sides allow. Returns 0 for an unsupported format or a total beyond
// 32 bits.
uint32_t kxCalcTextureImageSize(uint32_t width, uint32_t height, uint32_t format_code) {
    const uint32_t bits = kxGetTexturePixelBits(format_code & 0xFF);
    if (bits == 0) {
        return 0;
    }
    const Kind kind = GetKind((format_code >> 8) & 0xFF);
    const uint64_t surface = kxCalcSurfaceBytes(
        width, height, bits, kxGetTextureImageLevels(width, height, format_code), kind.compressed);
    const uint64_t total = surface + KX_TEXIMAGE_DDS_HEADER;
    return total > UINT32_MAX ? 0 : uint32_t(total);
}

// Uses the level count stored in the record, under the same limit as MakePlan, so the two tests
// have to stay in step.
uint32_t kxCalcTextureImageSizeFromHeader(const kxTextureRecord* record) {
    if (record == nullptr) {
        return 0;
    }
    const uint32_t code = record->pixel_format;
    const uint32_t bits = kxGetTexturePixelBits(code & 0xFF);
    const uint32_t count = record->level_bits & 0xF;
    const uint32_t allowed = kxGetTextureImageLevels(record->width, record->height, code);
    if (bits == 0 || count > (allowed == 0 ? 1 : allowed)) {
        return 0;
    }
    const Kind kind = GetKind((code >> 8) & 0xFF);
    const uint64_t total =
        uint64_t(kxCalcSurfaceBytes(record->width, record->height, bits, count, kind.compressed)) +
        KX_TEXIMAGE_DDS_HEADER;
    return total > UINT32_MAX ? 0 : uint32_t(total);
}

int64_t kxBuildTextureImage(void* out, size_t capacity, const void* data, size_t data_size,
                            const kxTextureRecord* record) {
    if (record == nullptr) {
        OxPrintError("kxBuildTextureImage: no texture record");
        return -1;
    }
    return Build(out, capacity, FromRecord(record, data, data_size), "kxBuildTextureImage");
}

int64_t kxBuildTextureImageFromHeader(void* out, size_t capacity, const void* file, size_t file_size) {
    const char* caller = "kxBuildTextureImageFromHeader";
    const unsigned char* bytes = static_cast<const unsigned char*>(file);
    // This has to come before the loads below, which read fixed offsets in the header.
    if (bytes == nullptr || file_size < KX_TEXIMAGE_HEADER_SIZE) {
        OxPrintError("%s: %zu bytes hold no texture header", caller, bytes ? file_size : 0);
        return -1;
    }
    Source s;
    s.code = Load32(bytes + 24);
    s.width = Load16(bytes + 28);
    s.height = Load16(bytes + 30);
    s.level_bits = Load16(bytes + 46);
    s.header_size = Load32(bytes + 60);
    s.from_header = true;
    // A nonzero word at 52 means the pixels follow the header directly; zero puts them at the far
    // offset.
    const size_t offset = Load32(bytes + 52) != 0 ? KX_TEXIMAGE_HEADER_SIZE : KX_TEXIMAGE_FAR_DATA;
    // Clamping keeps the pointer within the file. A file that ends too early gets a data size of
    // 0, which MakePlan refuses.
    s.data = bytes + (offset < file_size ? offset : file_size);
    s.data_size = offset < file_size ? file_size - offset : 0;
    return Build(out, capacity, s, caller);
}

void kxUntwiddle8(void* out, const void* in, uint32_t width, uint32_t height) {
    UntwiddleLevels<1>(out, in, width, height, 1);
}

void kxUntwiddle16(void* out, const void* in, uint32_t width, uint32_t height) {
    UntwiddleLevels<2>(out, in, width, height, 1);
}

void kxUntwiddle32(void* out, const void* in, uint32_t width, uint32_t height) {
    UntwiddleLevels<4>(out, in, width, height, 1);
}

// Expects a tightly packed chain, largest level first; a level count of 0 is taken as 1.
void kxUntwiddleLevels8(void* out, const void* in, uint32_t width, uint32_t height, uint32_t levels) {
    UntwiddleLevels<1>(out, in, width, height, levels);
}

void kxUntwiddleLevels16(void* out, const void* in, uint32_t width, uint32_t height, uint32_t levels) {
    UntwiddleLevels<2>(out, in, width, height, levels);
}

void kxUntwiddleLevels32(void* out, const void* in, uint32_t width, uint32_t height, uint32_t levels) {
    UntwiddleLevels<4>(out, in, width, height, levels);
}

// The inverse of untwiddling for a single level: the same index pairs with source and target
// swapped. The element size is free, but the buffers must not overlap.
void kxTwiddle(void* out, const void* in, uint32_t width, uint32_t height, uint32_t element_size) {
    unsigned char* o = static_cast<unsigned char*>(out);
    const unsigned char* i = static_cast<const unsigned char*>(in);
    ForEachTwiddled(width, height, [&](uint64_t linear, uint64_t twiddled) {
        std::memcpy(o + twiddled * element_size, i + linear * element_size, element_size);
    });
}
