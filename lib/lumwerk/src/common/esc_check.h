// Range checks of the essences over the spangle data they read. Internal to the essences.
#pragma once

#include "common/lwk_sgl_data.h"

#include <cstddef>
#include <cstdint>

// True when `count` records of `size` bytes from a 4-byte aligned `start` lie inside the node
// table of the data control. A count of 0 or less reads nothing and passes; without a data control nothing passes.
inline bool EscHolds(const LwkSglDataControl* dataControl, const void* start, int64_t count, size_t size) {
    if (count <= 0) {
        return true;
    }
    if (dataControl == nullptr || start == nullptr || reinterpret_cast<uintptr_t>(start) % 4 != 0) {
        return false;
    }
    uint64_t bytes = uint64_t(count) * uint64_t(size);
    if (bytes > uint64_t(SIZE_MAX) || bytes / uint64_t(size == 0 ? 1 : size) != uint64_t(count)) {
        return false;
    }
    return dataControl->ContainsRange(start, size_t(bytes)) != 0;
}

// The essence reference's parameter block when its first `size` bytes lie in the node table;
// null (with *failed set) otherwise.
inline const void* EscBlock(const LwkSglDataControl* dataControl, const void* block, size_t size, bool* failed) {
    if (block == nullptr || !EscHolds(dataControl, block, 1, size)) {
        *failed = true;
        return nullptr;
    }
    return block;
}

inline bool EscKeyIn(int32_t key, uint32_t first) {
    return key >= int32_t(first) && key <= int32_t(first + 0x3FFFF);
}
