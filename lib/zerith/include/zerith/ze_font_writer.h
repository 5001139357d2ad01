// Writers of the font data that ZeFont reads (zerith/ze_font.h): a single-byte font with an
// optional "ZFPR" width table, a double-byte Shift_JIS font with its two kanji blocks and an extra
// glyph table, and a hashed font (glyph block and bucket table).
//
// Glyphs are given as pixel values in the range of their format, one per pixel, row-major, top
// row first: 0-1 (format 2), 0-3 (4), 0-7 (8), 0-15 (16), 0-15 as luminance << 2 | alpha (5),
// 0-255 as alpha << 4 | luminance (17). Values past the range are cut to their low bits. A glyph
// of another pixel count than width x height is refused.
#pragma once

#include "zerith/ze_font.h"

#include <cstdint>
#include <map>
#include <vector>

using ZeFontBytes = std::vector<uint8_t>;

// One glyph's pixel values (see above).
using ZeFontPixels = std::vector<uint8_t>;

// Packs `pixels` of a `width` x `height` glyph in `format`: ZeFontGlyphBytes(format, width, height)
// bytes, or empty when the format has no glyphs or the pixel count is wrong.
ZeFontBytes ZeFontPackGlyph(int32_t format, int32_t width, int32_t height, const ZeFontPixels& pixels);
// The pixel value of `format` nearest to an 8-bit coverage (alpha only; luminance white for the
// formats that carry one).
uint8_t ZeFontValueFromCoverage(int32_t format, uint8_t coverage);

struct ZeFontSingleDesc {
    int32_t cell_width = 0;
    int32_t cell_height = 0;
    int32_t format = 16;
    bool full_set = false; // 224 characters (codes 32-255), else 96 (codes 32-127)
    // Glyphs by code (32 up to the set's last code); codes without one are blank.
    std::map<int32_t, ZeFontPixels> glyphs;
};

// A single-byte font, or empty when the description is refused (a glyph of the wrong size or a
// code outside the set, a cell size outside 1-65535).
ZeFontBytes ZeFontWriteSingle(const ZeFontSingleDesc& desc);
// A "ZFPR" width table: one width byte per character of the set, in code order from 32.
ZeFontBytes ZeFontWriteWidthTable(const std::vector<uint8_t>& widths);

struct ZeFontDoubleDesc {
    int32_t glyph_width = 0;
    int32_t glyph_height = 0;
    int32_t format = 16;
    // Glyphs by Shift_JIS code (lead << 8 | trail): codes 0x8140-0x839F go to the non-kanji range,
    // 0x8890-0x8FFF to the first kanji block, 0x9040-0x987F to the second; any other code goes to
    // the extra glyph table.
    std::map<uint16_t, ZeFontPixels> glyphs;
};

struct ZeFontDoubleData {
    ZeFontBytes font;        // double-byte font data
    ZeFontBytes extra_block; // glyph block of the extra table (empty without extra glyphs)
    ZeFontBytes extra_table; // the extra table (empty without extra glyphs)
};

// A double-byte font with its extra glyphs; `font` is empty when the description is refused.
ZeFontDoubleData ZeFontWriteDouble(const ZeFontDoubleDesc& desc);

struct ZeFontHashedDesc {
    int32_t glyph_width = 0;
    int32_t glyph_height = 0;
    int32_t format = 16;
    uint32_t bucket_count = 31;              // N: a glyph of code c lies in bucket c mod N
    std::map<uint16_t, ZeFontPixels> glyphs; // by any 16-bit code but 0
};

struct ZeFontHashedData {
    ZeFontBytes glyph_block;
    ZeFontBytes table;
};

// A hashed font; both parts are empty when the description is refused (N of 0, code 0, a glyph of
// the wrong size).
ZeFontHashedData ZeFontWriteHashed(const ZeFontHashedDesc& desc);
