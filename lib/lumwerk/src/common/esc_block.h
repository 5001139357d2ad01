// Range checks that essences run on the parameter blocks and arrays they read from loaded
// spangle data: everything an essence reads at construction or later must lie inside the node
// table of its data control.
#pragma once

#include "common/lwk_essence.h"
#include "common/lwk_sgl_data.h"

#include <cstddef>
#include <cstdint>

// The essence reference's parameter block when `size` bytes of it lie inside the node table of
// `dataControl`; null for a null reference, a null block, a missing data control or a block that
// leaves the table. Blocks and arrays must be 4-byte aligned, as the writer lays them out.
inline const void* LwkEscCheckedBlock(const LwkSglDataControl* dataControl, const LwkEssenceRef* ref,
                                      size_t size) {
    if (ref == nullptr || dataControl == nullptr) {
        return nullptr;
    }
    const void* block = ref->params.get();
    if (block == nullptr || reinterpret_cast<uintptr_t>(block) % 4 != 0 ||
        dataControl->ContainsRange(block, size) == 0) {
        return nullptr;
    }
    return block;
}

// True when `count` records of `recordSize` bytes from `start` lie inside the node table. A
// negative count, a null start or a product that overflows is refused.
inline bool LwkEscArrayInData(const LwkSglDataControl* dataControl, const void* start, int64_t count,
                              size_t recordSize) {
    if (dataControl == nullptr || start == nullptr || count < 0 ||
        reinterpret_cast<uintptr_t>(start) % 4 != 0) {
        return false;
    }
    if (recordSize != 0 && uint64_t(count) > SIZE_MAX / recordSize) {
        return false;
    }
    return dataControl->ContainsRange(start, size_t(count) * recordSize) != 0;
}
