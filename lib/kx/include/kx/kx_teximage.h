// kx texture images: raw pixel data of the "GBIX" texture files turned into DDS images that
// texture creation (kx_texture.h) loads.
//
// A raw texture file is a 64-byte header followed by pixel data. The header (and a texture record,
// which copies it) describes the data:
//   0   tag "GBIX"
//   24  format code: bits 0-7 the pixel format (0-26), bits 8-15 the layout kind (0x70-0x7C)
//   28  width, 30 height (16-bit)
//   46  bits 0-3: mip-level count (0 means one level)
//   52  data position: non-zero, the pixel data follows the header; 0, it starts 2048 bytes in
//   60  byte size of the pixel data
// Layout kinds: 0x70 twiddled, one level; 0x71 twiddled with mip levels, largest first; 0x72
// linear, one level; 0x73/0x74 "DXT1" blocks without/with mip levels; 0x75/0x76 "DXT2"; 0x77/0x78
// "DXT3"; 0x79/0x7A "DXT4"; 0x7B/0x7C "DXT5". Twiddled data stores each square block of the level
// in interleaved-bit order: element i lies at column = the even bits of i, row = the odd bits; a
// level wider than high is w / h such blocks side by side, one higher than wide h / w blocks
// stacked.
//
// Converted images: the 128-byte DDS header, then the levels packed one after another, largest
// first (rows untwiddled for the twiddled kinds; 8 bytes per 4 x 4 block for "DXT1", 16 for the
// others). Pixel formats 22 and 27-255 are not supported. Twiddled kinds need sides that are
// powers of two. A record is refused when its level count exceeds the count that
// kxGetTextureImageLevels allows for its sides (at least one).
//
// Nothing here keeps state.
#pragma once

#include "kx/kx_texture.h"

#include <cstddef>
#include <cstdint>

constexpr size_t KX_TEXIMAGE_HEADER_SIZE = 64; // the raw file's header
constexpr size_t KX_TEXIMAGE_FAR_DATA = 2048;  // where the data starts when the position word is 0
constexpr size_t KX_TEXIMAGE_DDS_HEADER = 128; // "DDS " and its 124-byte header

// Bits per pixel of a pixel format (8, 16 or 32); 0 for an unsupported one.
uint32_t kxGetTexturePixelBits(uint32_t pixel_format);

// The surface size rule: one level is w x h x bits / 8 (w x h for block-compressed data) plus 15,
// rounded down to a multiple of 16; `levels` > 0 sums that many levels, halving w and h after each
// (never below 1); 0 means a single level. Saturates at UINT32_MAX.
uint32_t kxCalcSurfaceBytes(uint32_t width, uint32_t height, uint32_t bits, uint32_t levels,
                            int block_compressed);

// The level count the sides allow for a format code: kind 0x71 one level per halving of the
// smaller side down to 1 (2 -> 2 ... 2048 -> 12), the "DXT" mip kinds down to 4 (4 -> 1 ... 2048
// -> 10), 0 (a single level) for other kinds and for smaller sides that are not such a power of two.
uint32_t kxGetTextureImageLevels(uint32_t width, uint32_t height, uint32_t format_code);

// Bytes of the DDS image for raw data of these sides and code: the 128-byte header plus the surface
// size over kxGetTextureImageLevels levels. 0 for an unsupported pixel format or a size that does
// not fit 32 bits. It covers what kxBuildTextureImage writes, except for block data whose sides
// are not multiples of 4: ask kxBuildTextureImage there (a null output answers its size).
uint32_t kxCalcTextureImageSize(uint32_t width, uint32_t height, uint32_t format_code);
// The same with the record's own level count; 0 also for a record kxBuildTextureImage refuses.
uint32_t kxCalcTextureImageSizeFromHeader(const kxTextureRecord* record);

// Writes the DDS image of the raw pixel data `data` (`data_size` bytes) that `record` describes
// into `out` (`capacity` bytes). Answers the bytes written; with a null `out`, the bytes it would
// write. -1 (nothing written, an error line printed) for an unsupported pixel format, a level
// count above the sides' count, twiddled sides that are not powers of two, data shorter than its
// levels, or a short `out`.
int64_t kxBuildTextureImage(void* out, size_t capacity, const void* data, size_t data_size,
                            const kxTextureRecord* record);
// The same from a raw texture file in memory (`file_size` bytes: the 64-byte header and its data).
// The description comes from the header; mip kinds write and convert the level count of their
// smaller side (2 -> 2 ... 1024 -> 11, else one level) whatever the header says; compressed kinds
// write the header's data size as the linear size; pixel format 19 is written as 16-bit 1:5:5:5
// with alpha in the low bit, formats 0, 1, 9 and 10 as 8-bit alpha.
int64_t kxBuildTextureImageFromHeader(void* out, size_t capacity, const void* file, size_t file_size);

// Untwiddles one level of width x height elements of 1, 2 or 4 bytes from `in` to `out` (rows
// packed). Sides must be powers of two; `out` and `in` must not overlap.
void kxUntwiddle8(void* out, const void* in, uint32_t width, uint32_t height);
void kxUntwiddle16(void* out, const void* in, uint32_t width, uint32_t height);
void kxUntwiddle32(void* out, const void* in, uint32_t width, uint32_t height);
// `levels` levels, largest first: after each, both sides halve (never below 1) and source and
// destination advance by the level's elements. 0 levels untwiddle one.
void kxUntwiddleLevels8(void* out, const void* in, uint32_t width, uint32_t height, uint32_t levels);
void kxUntwiddleLevels16(void* out, const void* in, uint32_t width, uint32_t height, uint32_t levels);
void kxUntwiddleLevels32(void* out, const void* in, uint32_t width, uint32_t height, uint32_t levels);
// The inverse, for writers: rows packed in `in`, twiddled order out.
void kxTwiddle(void* out, const void* in, uint32_t width, uint32_t height, uint32_t element_size);
