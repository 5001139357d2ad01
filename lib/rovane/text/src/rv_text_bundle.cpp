/*
 * Finds texts inside a bundle held in memory: a header, a table of little-endian 32-bit offsets,
 * then 16-bit units closed by a 0 unit. Each lookup validates the count again, and a text comes
 * back as a pointer into the caller's bytes, not a copy.
 */
#include "rovane/rv_text_bundle.h"

#include <cstring>

namespace {

int32_t ReadInt32(const uint8_t* p) {
    uint32_t value = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    int32_t result;
    std::memcpy(&result, &value, 4);
    return result;
}

}  // namespace

int32_t RvTextBundleCount(const void* bundle, size_t size) {
    if (!bundle || size < RV_TEXT_BUNDLE_HEADER_SIZE) {
        return 0;
    }
    const auto* bytes = static_cast<const uint8_t*>(bundle);
    if (std::memcmp(bytes, "MBUN", 4) != 0) {
        return 0;
    }
    const int32_t count = ReadInt32(bytes + 16);
    // In 64 bits 0x40000000 * 4 is 0x100000000; in 32 bits it would wrap to 0 and pass.
    if (count <= 0 || uint64_t(count) * 4 > size - RV_TEXT_BUNDLE_HEADER_SIZE) {
        return 0;
    }
    return count;
}

const uint16_t* RvTextBundleGet(const void* bundle, size_t size, int32_t index) {
    const int32_t count = RvTextBundleCount(bundle, size);
    if (index < 0 || index >= count) {
        return nullptr;
    }
    const auto* bytes = static_cast<const uint8_t*>(bundle);
    const int32_t offset = ReadInt32(bytes + RV_TEXT_BUNDLE_HEADER_SIZE + 4 * size_t(index));
    // Offsets count from the end of the table, not from the header.
    const int64_t start = int64_t(RV_TEXT_BUNDLE_HEADER_SIZE) + 4 * int64_t(count) + offset;
    if (offset < 0 || uint64_t(start) >= size || (reinterpret_cast<uintptr_t>(bytes + start) & 1) != 0) {
        return nullptr;
    }
    // Callers read up to the 0 unit, so a text without one inside the size is refused.
    for (size_t at = size_t(start); at + 2 <= size; at += 2) {
        if (bytes[at] == 0 && bytes[at + 1] == 0) {
            return reinterpret_cast<const uint16_t*>(bytes + start);
        }
    }
    return nullptr;
}
