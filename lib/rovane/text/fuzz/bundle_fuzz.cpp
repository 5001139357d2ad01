// Reads arbitrary bytes as a message bundle: every text the reader hands out must end inside the
// bundle, and laying it into a buffer without a font must stay inside the grid.
#include "rovane/rv_text.h"
#include "rovane/rv_text_bundle.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly `size` bytes, 2-aligned, so that any read past the end is caught.
    std::vector<uint16_t> copy((size + 1) / 2);
    if (size) {
        std::memcpy(copy.data(), data, size);
    }
    const void* bundle = copy.data();
    const int32_t count = RvTextBundleCount(bundle, size);
    if (count > 0 && size_t(count) > (size - RV_TEXT_BUNDLE_HEADER_SIZE) / 4) {
        std::abort();
    }
    RvText text(12, 3, nullptr);
    for (int32_t i = -1; i <= count && i < 64; ++i) {
        const uint16_t* units = RvTextBundleGet(bundle, size, i);
        if (!units) {
            continue;
        }
        if (i < 0 || i >= count) {
            std::abort();
        }
        const auto* start = reinterpret_cast<const uint8_t*>(units);
        const auto* base = static_cast<const uint8_t*>(bundle);
        size_t at = size_t(start - base);
        while (units[(at - size_t(start - base)) / 2] != 0) {
            at += 2;
        }
        if (at + 2 > size) {
            std::abort();
        }
        text.PutTextW(units);
        (void)text.MeasureW(units);
        if (text.GetCursorX() < 0 || text.GetCursorX() >= text.GetColumns() || text.GetCursorY() < 0 ||
            text.GetCursorY() >= text.GetLines()) {
            std::abort();
        }
    }
    return 0;
}
