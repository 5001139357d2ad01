// Feeds an arbitrary extra glyph block and extra table (two-source input, font_fuzz_common.h) to a
// font on a recording device and caches glyphs over every lookup range.
#include "font_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    static fontfuzz::Library library;
    {
        const fontfuzz::Split split(input, size);
        ZeFont font(nullptr, 0, nullptr, 0, split.first.data(), split.first.size(), split.second.data(),
                    split.second.size());
        fontfuzz::CacheCodes(&font, ZE_FONT_KEY_DOUBLE);
    }
    fontfuzz::Settle();
    return 0;
}
