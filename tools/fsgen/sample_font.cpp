/*
 * Renders glyphs with the platform's fonts and packs them into two sample fonts. The Latin font
 * covers codes 32 to 127 in cells of one common size, with a separate width table; the Japanese
 * font holds just the characters that occur in the sample messages. Both go through Place, which
 * turns coverage into pixel values of the shared format, and then through a font writer whose
 * result is saved as two files.
 */
#include "sample_font.h"

#include "fsgen.h"
#include "platform/font.h"
#include "platform/os.h"
#include "zerith/ze_font_writer.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <vector>

namespace fsgen {

namespace {

constexpr int32_t kLatinPixels = 14;
// Serves both as the size the face is opened with and as the width and height of the square glyph
// cell.
constexpr int32_t kJapanesePixels = 24;
constexpr int32_t kFormat = ZE_FONT_FORMAT_4BIT;

// The glyph's coverage placed in a cell of `width` x `height` with its baseline `ascent` rows
// down, as pixel values of the font format (clipped to the cell).
ZeFontPixels Place(const plat::FontGlyph& glyph, int32_t width, int32_t height, int32_t ascent) {
    ZeFontPixels pixels(size_t(width) * size_t(height), 0);
    // A glyph that starts left of its origin is moved to column 0 instead of losing its first
    // columns.
    const int32_t left = std::max(glyph.left, 0);
    // glyph.top counts rows upward from the baseline: with ascent 11 and top 9 the glyph starts at
    // row 2. It goes negative when the glyph is taller than the ascent.
    const int32_t top = ascent - glyph.top;
    for (int32_t y = 0; y < glyph.height; ++y) {
        for (int32_t x = 0; x < glyph.width; ++x) {
            const int32_t cx = left + x;
            const int32_t cy = top + y;
            // Without this test a pixel past the right edge would land in the next row, and one
            // above or below the cell would be written outside the buffer.
            if (cx < 0 || cx >= width || cy < 0 || cy >= height) {
                continue;
            }
            pixels[size_t(cy) * size_t(width) + size_t(cx)] =
                ZeFontValueFromCoverage(kFormat, glyph.coverage[size_t(y) * size_t(glyph.width) + size_t(x)]);
        }
    }
    return pixels;
}

// Works in two passes, because the common cell width is known only after all 96 glyphs have been
// rendered.
bool WriteLatin(const std::string& folder) {
    std::unique_ptr<plat::Font> font = plat::FontOpen(plat::FontFace::kLatin, kLatinPixels);
    if (!font) {
        std::fprintf(stderr, "fsgen: no Latin font face for the sample font\n");
        return false;
    }
    const plat::FontLineMetrics metrics = font->LineMetrics();
    std::vector<plat::FontGlyph> glyphs(96);
    int32_t width = 1;
    for (int32_t code = 32; code < 128; ++code) {
        plat::FontGlyph& glyph = glyphs[size_t(code - 32)];
        if (!font->RenderSjis(uint16_t(code), &glyph)) {
            // Discards whatever the failed call left in the glyph, so the second pass sees a
            // default one. A missing Latin character does not stop the font.
            glyph = plat::FontGlyph{};
            continue;
        }
        // Measures the drawn extent with the same clamped left edge that Place uses. A glyph with
        // left -1, width 9 and advance 7 needs 9 columns, not 7.
        width = std::max({width, glyph.advance, std::max(glyph.left, 0) + glyph.width});
    }
    ZeFontSingleDesc desc;
    // Glyphs wider than the 32-column limit are clipped by Place.
    desc.cell_width = std::min(width, 32);
    desc.cell_height = std::max(metrics.height, 1);
    desc.format = kFormat;
    std::vector<uint8_t> widths(96);
    for (int32_t code = 32; code < 128; ++code) {
        const plat::FontGlyph& glyph = glyphs[size_t(code - 32)];
        // Keeps the stored width between 1 and the cell width: an advance of 0 becomes 1, and 40
        // in a 32-column cell becomes 32.
        widths[size_t(code - 32)] = uint8_t(std::min(std::max(glyph.advance, 1), desc.cell_width));
        // The space gets a width but no picture, as does a glyph without columns.
        if (code > 32 && glyph.width > 0) {
            desc.glyphs[code] = Place(glyph, desc.cell_width, desc.cell_height, metrics.ascent);
        }
    }
    const ZeFontBytes data = ZeFontWriteSingle(desc);
    const ZeFontBytes table = ZeFontWriteWidthTable(widths);
    if (data.empty()) {
        std::fprintf(stderr, "fsgen: the sample Latin font was refused by its writer\n");
        return false;
    }
    return WriteFile(folder + "/" + kSampleLatinFont, data.data(), data.size()) &&
           WriteFile(folder + "/" + kSampleLatinWidths, table.data(), table.size());
}

bool WriteJapanese(const std::string& folder) {
    std::unique_ptr<plat::Font> font = plat::FontOpen(plat::FontFace::kJapanese, kJapanesePixels);
    if (!font) {
        std::fprintf(stderr, "fsgen: no Japanese font face for the sample font\n");
        return false;
    }
    // Only the ratio of ascent to height is used below: 21 of 28 rows puts the baseline at row 18
    // of the 24-row cell.
    const plat::FontLineMetrics metrics = font->LineMetrics();
    // The set renders a character once however many messages repeat it.
    std::set<char16_t> codes;
    for (const char16_t* message : kSampleMessages) {
        for (const char16_t* c = message; *c; ++c) {
            codes.insert(*c);
        }
    }
    ZeFontHashedDesc desc;
    desc.glyph_width = kJapanesePixels;
    desc.glyph_height = kJapanesePixels;
    desc.format = kFormat;
    // The face's ascent scaled into the square cell.
    const int32_t ascent =
        metrics.height > 0 ? metrics.ascent * kJapanesePixels / metrics.height : kJapanesePixels;
    for (char16_t code : codes) {
        std::string sjis;
        plat::FontGlyph glyph;
        // Only characters with a two-byte Shift-JIS form are accepted, so a plain ASCII letter in
        // a message fails the whole font. The bytes join high first, 0x82 and 0xA0 giving 0x82A0;
        // the uint8_t casts prevent sign extension where char is signed.
        if (!plat::Utf16ToSjis(&code, 1, &sjis) || sjis.size() != 2 ||
            !font->RenderSjis(uint16_t(uint8_t(sjis[0]) << 8 | uint8_t(sjis[1])), &glyph)) {
            std::fprintf(stderr, "fsgen: cannot render U+%04X for the sample Japanese font\n",
                         unsigned(code));
            return false;
        }
        // The glyph is rendered by its Shift-JIS code but stored under its UTF-16 code.
        desc.glyphs[uint16_t(code)] = Place(glyph, desc.glyph_width, desc.glyph_height, ascent);
    }
    const ZeFontHashedData data = ZeFontWriteHashed(desc);
    if (data.table.empty()) {
        std::fprintf(stderr, "fsgen: the sample Japanese font was refused by its writer\n");
        return false;
    }
    return WriteFile(folder + "/" + kSampleJapaneseGlyphs, data.glyph_block.data(),
                     data.glyph_block.size()) &&
           WriteFile(folder + "/" + kSampleJapaneseTable, data.table.data(), data.table.size());
}

} // namespace

// Stops at the first failure, so the Latin files may remain without the Japanese ones.
bool WriteSampleFonts(const std::string& folder) {
    return MakeFolders(folder) && WriteLatin(folder) && WriteJapanese(folder);
}

} // namespace fsgen
