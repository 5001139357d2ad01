// platform/gfx image files: our DDS reader and writer, our BMP writer, PNG, TGA, BMP and JPEG
// decoding, and the image information of all five.
//
// Contract
// - GfxDdsParse reads a DDS file image held in memory (bytes, size) into a GfxImageDesc: the top
//   level's width and height, the number of mip levels, the pixel layout and the device format
//   code, and where each level's data lies in the image. It never reads outside [bytes, bytes +
//   size). An image it cannot describe exactly is refused: it answers false and sets `reason` to
//   a fixed text naming what is wrong (truncated header or data, bad sizes, unsupported or
//   inconsistent pixel format, a mip count beyond the chain, cube maps, volume textures).
// - Layouts read: uncompressed by channel masks (8, 16, 24 or 32 bits per pixel, each mask one
//   run of bits inside the pixel, masks not overlapping), luminance with or without alpha, alpha
//   only (flagged as alpha, or as RGB with an alpha mask and no colour masks), and the block
//   formats "DXT1" to "DXT5". Plain 2D textures only.
// - The alpha mask counts only when the pixel format says it holds alpha; a luminance layout
//   takes its luminance from the red mask. Fields a layout does not use are zero in the
//   description.
// - Mip levels: the header's mip count holds when its flags carry the mip-count bit (0x20000)
//   (a count of 0 reads as 1); without that bit the image has one level. A count beyond the
//   full chain down to 1 x 1 is refused. Levels follow one another from the end of the 128-byte
//   header, largest first, each side halving down to 1 and never below; rows are packed (no
//   padding), block levels hold whole 4 x 4 blocks (8 bytes each for "DXT1", 16 for the others).
//   The header's pitch or linear-size word is neither trusted nor checked. Bytes after the last
//   level are allowed and ignored. Sides above kGfxImageMaxSide are refused.
// - `format` is the device's format code: A8R8G8B8 21, X8R8G8B8 22, R5G6B5 23, X1R5G5B5 24,
//   A1R5G5B5 25, A4R4G4B4 26, A8 28, A8B8G8R8 32, L8 50, A8L8 51, or the four-character code for
//   the block formats. A mask layout that is valid but has no device code gets
//   kGfxImageFmtUnknown: such an image is still read, and reaches the device through
//   GfxImageLevelToRgba8.
// - GfxImageLevelToRgba8 converts one level to 8-bit R, G, B, A bytes per pixel, rows from the
//   top, width x 4 bytes per row (the memory order of A8B8G8R8). Channels scale to 0-255 by
//   rounding v x 255 / (2^bits - 1); a missing colour channel is 0, a missing alpha 255;
//   luminance fills red, green and blue. Block formats are decoded (5:6:5 colours widened by
//   repeating their top bits, interpolated colours and alphas truncated); "DXT2" and "DXT4" are
//   decoded as stored, their colours left premultiplied.
// - GfxDdsWrite builds a DDS image that GfxDdsParse reads back to the same description: the
//   header with the pitch (uncompressed) or the top level's byte size (block formats), the
//   mip-count bit and the mip-map caps when there is more than one level, then the level data
//   as given. It refuses a description GfxDdsParse would refuse and data whose size is not the
//   chain's exact size.
// - GfxImageDecodePngTga decodes a PNG or TGA file image to RGBA8 as above (a TGA stored from
//   the bottom comes out from the top). Other image kinds are refused.
// - GfxImageDecode decodes a PNG, TGA, BMP or JPEG file image to RGBA8 as above (rows from the
//   top whatever the file's row order; images without alpha come out with alpha 255). The kind
//   is told by the file's signature (TGA, which has none, by a header that makes sense); DDS and
//   every other kind are refused. A file image that ends before its pixel data does (a BMP pixel
//   array, an uncompressed or run-length TGA, a JPEG without its end marker, a PNG without its
//   end chunk) is refused rather than decoded with made-up pixels, and so are images the decoder
//   would fill from memory it never set: a paletted BMP with an index past its palette, a JPEG
//   whose scans use a quantisation or Huffman table not defined before them or that leaves a
//   component of its frame without scan data. BMPs are read uncompressed or with bit-field
//   masks (16 and 32 bits), in 1, 4, 8, 16, 24 or 32 bits a pixel, with a 12, 40, 56, 108 or
//   124-byte information header.
// - GfxImageGetInfo describes a file image of the five kinds from its header: width, height,
//   depth 1, the mip levels (a DDS image's own count, 1 for the others), the device format code
//   GfxCreateTextureFromFileInMemory makes the texture in (a DDS image's own code, A8B8G8R8 for a
//   DDS layout without one, A8R8G8B8 for the decoded kinds), resource type
//   kGfxImageResourceTexture and the kind (kGfxImageFile*). It checks what GfxDdsParse checks of
//   a DDS image and what GfxImageDecode checks short of decoding for the others, so an image it
//   accepts may still fail to decode (corrupt compressed data).
// - GfxBmpWrite builds a 32-bit BMP (40-byte information header, no compression, rows stored
//   bottom-up as BMP stores them, each pixel the 0xAARRGGBB word in little-endian order: blue,
//   green, red, alpha) from `height` rows of `width` 0xAARRGGBB words, top row first, `pitch_words`
//   words apart. GfxImageDecode reads it back to the same pixels, alpha included, except that
//   an image whose alpha bytes are all zero reads back opaque.
//
// Nothing here keeps state; everything is safe to call from any thread (the failure reasons of
// the decoders are stb_image's own texts for data it refuses, which concurrent failures may
// share).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace plat {

constexpr uint32_t GfxImageFourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}

// Device format codes of the images read here.
constexpr uint32_t kGfxImageFmtUnknown = 0;
constexpr uint32_t kGfxImageFmtA8R8G8B8 = 21;
constexpr uint32_t kGfxImageFmtX8R8G8B8 = 22;
constexpr uint32_t kGfxImageFmtR5G6B5 = 23;
constexpr uint32_t kGfxImageFmtX1R5G5B5 = 24;
constexpr uint32_t kGfxImageFmtA1R5G5B5 = 25;
constexpr uint32_t kGfxImageFmtA4R4G4B4 = 26;
constexpr uint32_t kGfxImageFmtA8 = 28;
constexpr uint32_t kGfxImageFmtA8B8G8R8 = 32;
constexpr uint32_t kGfxImageFmtL8 = 50;
constexpr uint32_t kGfxImageFmtA8L8 = 51;
constexpr uint32_t kGfxImageFmtDxt1 = GfxImageFourCC('D', 'X', 'T', '1');
constexpr uint32_t kGfxImageFmtDxt2 = GfxImageFourCC('D', 'X', 'T', '2');
constexpr uint32_t kGfxImageFmtDxt3 = GfxImageFourCC('D', 'X', 'T', '3');
constexpr uint32_t kGfxImageFmtDxt4 = GfxImageFourCC('D', 'X', 'T', '4');
constexpr uint32_t kGfxImageFmtDxt5 = GfxImageFourCC('D', 'X', 'T', '5');

// Pixel layout kinds.
constexpr uint32_t kGfxImageKindRgb = 1;        // red, green, blue masks, optional alpha mask
constexpr uint32_t kGfxImageKindLuminance = 2;  // luminance in r_mask, optional alpha mask
constexpr uint32_t kGfxImageKindAlpha = 3;      // alpha mask only
constexpr uint32_t kGfxImageKindCompressed = 4; // four_cc names the block format

// Sides above this are refused; a full chain then has at most 15 levels.
constexpr uint32_t kGfxImageMaxSide = 16384;
constexpr uint32_t kGfxImageMaxLevels = 15;
constexpr size_t kGfxDdsHeaderBytes = 128; // "DDS " and the 124-byte header

struct GfxImagePixelFormat {
    uint32_t kind;
    uint32_t four_cc;   // block formats only
    uint32_t bit_count; // mask layouts only: 8, 16, 24 or 32
    uint32_t r_mask;
    uint32_t g_mask;
    uint32_t b_mask;
    uint32_t a_mask; // 0: no alpha
};

struct GfxImageLevel {
    uint32_t width;
    uint32_t height;
    size_t offset; // from the start of the file image
    size_t size;
};

struct GfxImageDesc {
    uint32_t width;
    uint32_t height;
    uint32_t level_count; // 1 .. kGfxImageMaxLevels
    uint32_t format;      // device format code, kGfxImageFmtUnknown, or a block format's code
    GfxImagePixelFormat pixel;
    GfxImageLevel levels[kGfxImageMaxLevels]; // level_count entries are set, the rest are zero
};

// True when the image starts with "DDS ".
bool GfxImageIsDds(const void* bytes, size_t size);

// See the contract. `reason` may be null. On failure `out` is left unspecified.
bool GfxDdsParse(const void* bytes, size_t size, GfxImageDesc* out, const char** reason);

// The pixel layout a device format code is written with (alpha-only as kGfxImageKindAlpha).
// Returns false for a code not listed in the contract.
bool GfxImagePixelFormatOf(uint32_t format, GfxImagePixelFormat* out);
// The device format code of a layout; kGfxImageFmtUnknown when it has none or is invalid.
uint32_t GfxImageFormatOf(const GfxImagePixelFormat& pixel);

// Bytes of one level of width x height (both at least 1) in the layout; 0 for an invalid layout.
size_t GfxImageLevelBytes(const GfxImagePixelFormat& pixel, uint32_t width, uint32_t height);
// Levels of a full chain down to 1 x 1; 0 when a side is 0.
uint32_t GfxImageMaxLevelCount(uint32_t width, uint32_t height);

// Converts level `level` of the image (bytes, size) that `desc` describes into `out`, which holds
// the level's width x height x 4 bytes. Returns false, writing nothing, when the level does not
// exist or the description does not fit the image.
bool GfxImageLevelToRgba8(const GfxImageDesc& desc, const void* bytes, size_t size, uint32_t level,
                          uint8_t* out);

// Builds a DDS image into `out` (replacing its contents). `data` holds the level_count levels
// packed one after the other, largest first, GfxImageLevelBytes each. On failure answers false
// with a reason (`reason` may be null) and leaves `out` empty.
bool GfxDdsWrite(uint32_t width, uint32_t height, uint32_t level_count, const GfxImagePixelFormat& pixel,
                 const void* data, size_t data_size, std::vector<uint8_t>* out, const char** reason);

struct GfxRgbaImage {
    uint32_t width;
    uint32_t height;
    std::vector<uint8_t> pixels; // width x height x 4 bytes, R, G, B, A, rows from the top
};

// See the contract. On failure answers false with a reason (`reason` may be null) and leaves
// `out` empty.
bool GfxImageDecodePngTga(const void* bytes, size_t size, GfxRgbaImage* out, const char** reason);

// File kinds of GfxImageInfo::file_format.
constexpr uint32_t kGfxImageFileBmp = 0, kGfxImageFileJpg = 1, kGfxImageFileTga = 2, kGfxImageFilePng = 3,
                   kGfxImageFileDds = 4;
// The device's texture resource type (kGfxRtypeTexture), the only kind described here.
constexpr uint32_t kGfxImageResourceTexture = 3;

struct GfxImageInfo {
    uint32_t width, height, depth, mip_levels, format, resource_type, file_format;
};

// See the contract. `reason` may be null. On failure answers false with a reason and leaves `out`
// zeroed.
bool GfxImageGetInfo(const void* bytes, size_t size, GfxImageInfo* out, const char** reason);
// PNG, TGA, BMP, JPEG; see the contract. On failure answers false with a reason (`reason` may be
// null) and leaves `out` empty.
bool GfxImageDecode(const void* bytes, size_t size, GfxRgbaImage* out, const char** reason);
// See the contract. Replaces the contents of `out`; answers false, leaving `out` empty, for a zero
// or oversized (above kGfxImageMaxSide) side, a pitch below the width or null pixels.
bool GfxBmpWrite(uint32_t width, uint32_t height, const uint32_t* argb_top_down, size_t pitch_words,
                 std::vector<uint8_t>* out);

} // namespace plat
