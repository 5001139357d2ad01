// Feeds an arbitrary hashed glyph block and table (two-source input, font_fuzz_common.h) to
// ZeFont::LoadHashedFont on a recording device. Checks: a refused load keeps the tables of the
// previous one; an accepted one gives a glyph cache, and glyphs are cached over all codes.
#include "font_fuzz_common.h"

#include "zerith/ze_font_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    static fontfuzz::Library library;
    static const ZeFontHashedData known = [] {
        ZeFontHashedDesc desc;
        desc.glyph_width = 4;
        desc.glyph_height = 4;
        desc.glyphs[0x3042] = ZeFontPixels(16, 15);
        return ZeFontWriteHashed(desc);
    }();
    {
        const fontfuzz::Split split(input, size);
        ZeFont font;
        fontfuzz::Require(font.LoadHashedFont(known.glyph_block.data(), known.glyph_block.size(),
                                              known.table.data(), known.table.size()) == 1);
        const int loaded = font.LoadHashedFont(split.first.data(), split.first.size(), split.second.data(),
                                               split.second.size());
        if (!loaded) {
            fontfuzz::Require(font.FindGlyphData(0x3042, ZE_FONT_KEY_HASHED) != nullptr);
            fontfuzz::Require(font.GetGlyphWidth() == 4 && font.GetGlyphHeight() == 4);
        }
        font.BuildGlyphCache();
        fontfuzz::CacheCodes(&font, ZE_FONT_KEY_HASHED);
    }
    fontfuzz::Settle();
    return 0;
}
