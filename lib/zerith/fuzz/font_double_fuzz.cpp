// Feeds arbitrary double-byte font data to a font on a recording device and caches glyphs over
// every lookup range (font_fuzz_common.h).
#include "font_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    static fontfuzz::Library library;
    {
        const fontfuzz::Source source(input, size);
        ZeFont font(nullptr, 0, source.data(), source.size());
        fontfuzz::CacheCodes(&font, ZE_FONT_KEY_DOUBLE);
    }
    fontfuzz::Settle();
    return 0;
}
