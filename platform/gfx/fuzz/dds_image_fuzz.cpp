// Reads arbitrary bytes as a DDS image. An image that parses has every level converted to RGBA8;
// its levels written back must parse to the same description and the same level data.
#include "platform/gfx_image.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Offsets count as part of the description, so a rewritten file must also place its levels at the
// same positions. The level counts are compared first, which keeps the loop's index valid for both
// descriptions.
bool SameDesc(const plat::GfxImageDesc& a, const plat::GfxImageDesc& b) {
    if (a.width != b.width || a.height != b.height || a.level_count != b.level_count ||
        a.format != b.format || std::memcmp(&a.pixel, &b.pixel, sizeof a.pixel) != 0) {
        return false;
    }
    for (uint32_t i = 0; i < a.level_count; ++i) {
        if (a.levels[i].width != b.levels[i].width || a.levels[i].height != b.levels[i].height ||
            a.levels[i].offset != b.levels[i].offset || a.levels[i].size != b.levels[i].size) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    plat::GfxImageDesc desc;
    // Refused input is an ordinary outcome; only a broken promise after a successful parse aborts.
    if (!plat::GfxDdsParse(data, size, &desc, nullptr)) {
        return 0;
    }
    std::vector<uint8_t> rgba;
    for (uint32_t i = 0; i < desc.level_count; ++i) {
        // Four bytes per pixel, so an 8 x 4 level needs 128. The cast comes first to make the
        // whole product size_t.
        rgba.assign(size_t(desc.levels[i].width) * desc.levels[i].height * 4, 0);
        if (!plat::GfxImageLevelToRgba8(desc, data, size, i, rgba.data())) {
            std::abort();
        }
    }
    const plat::GfxImageLevel& last = desc.levels[desc.level_count - 1];
    // The levels are treated as one run from the start of level 0 to the end of the last: sizes
    // 64, 16 and 4 from offset 128 give end 212 and 84 bytes to write.
    const size_t first = desc.levels[0].offset;
    const size_t end = last.offset + last.size;
    std::vector<uint8_t> written;
    if (!plat::GfxDdsWrite(desc.width, desc.height, desc.level_count, desc.pixel, data + first, end - first,
                           &written, nullptr)) {
        std::abort();
    }
    plat::GfxImageDesc again;
    // The order matters: equal descriptions mean equal offsets and sizes, so the same range can
    // then be compared in both buffers.
    if (!plat::GfxDdsParse(written.data(), written.size(), &again, nullptr) || !SameDesc(desc, again) ||
        std::memcmp(written.data() + first, data + first, end - first) != 0) {
        std::abort();
    }
    return 0;
}
