// Feeds arbitrary single-byte font data and width tables (two-source input, font_fuzz_common.h)
// to a font on a recording device. Checks: a font with single-byte data that it kept has a
// texture of power-of-two sides; widths come from the table only for codes of the set.
#include "font_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    static fontfuzz::Library library;
    {
        const fontfuzz::Split split(input, size);
        ZeFont font(split.first.data(), split.first.size(), nullptr, 0, nullptr, 0, nullptr, 0,
                    split.second.data(), split.second.size());
        if (font.HasSingleByteFont()) {
            const int32_t w = font.GetTextureWidth();
            const int32_t h = font.GetTextureHeight();
            fontfuzz::Require(w > 0 && h > 0 && (w & (w - 1)) == 0 && (h & (h - 1)) == 0);
        }
        const int32_t last = font.IsFullSet() ? 255 : 127;
        for (int32_t code = -1; code <= 257; ++code) {
            const int32_t width = font.GetCharWidth(code);
            if (code < 32 || code > last || !font.HasWidthTable()) {
                fontfuzz::Require(width == font.GetCellWidth());
            }
        }
    }
    fontfuzz::Settle();
    return 0;
}
