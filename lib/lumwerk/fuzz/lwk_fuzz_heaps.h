// Heap set-up shared by the framework's fuzz targets.
#pragma once

#include "common/lwk_heap.h"

#include <cstdint>
#include <cstdlib>

namespace lwkfuzz {

// Installs a tracing heap over a fresh 4096-aligned area of `bytes` in the object, data and
// string slots and as the work heap, for the rest of the process. Returns null, installing
// nothing, when the area cannot be had.
inline LwkHeapTrace* InstallHeaps(uint32_t bytes) {
    void* area = std::aligned_alloc(4096, bytes);
    if (area == nullptr) {
        return nullptr;
    }
    auto* heap = new LwkHeapTrace(area, bytes, 32);
    LwkSetObjectHeap(heap);
    LwkSetDataHeap(heap);
    LwkSetStringHeap(heap);
    LwkWorkHeap = heap;
    return heap;
}

} // namespace lwkfuzz
