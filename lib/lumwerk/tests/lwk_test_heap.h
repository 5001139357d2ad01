// Test helper: a tracing heap over a private area, installed in all three heap slots for the
// helper's lifetime (the slots and the work heap are emptied again afterwards).
#pragma once

#include "common/lwk_heap.h"

#include <cstdint>
#include <cstdlib>

namespace lwktest {

class ScopedHeaps {
public:
    explicit ScopedHeaps(uint32_t area_size = 8u << 20, uint32_t alignment = 32)
        : m_area(std::aligned_alloc(4096, (area_size + 4095) / 4096 * 4096)),
          m_heap(m_area, area_size, alignment) {
        LwkSetObjectHeap(&m_heap);
        LwkSetDataHeap(&m_heap);
        LwkSetStringHeap(&m_heap);
        LwkWorkHeap = &m_heap;
    }
    ~ScopedHeaps() {
        LwkSetObjectHeap(nullptr);
        LwkSetDataHeap(nullptr);
        LwkSetStringHeap(nullptr);
        LwkWorkHeap = nullptr;
        std::free(m_area);
    }
    ScopedHeaps(const ScopedHeaps&) = delete;
    ScopedHeaps& operator=(const ScopedHeaps&) = delete;

    LwkHeapTrace& heap() { return m_heap; }
    // Payload plus header bytes of every block still in use.
    uint32_t BytesInUse() const { return m_heap.GetBytesInUse(); }

private:
    void* m_area;
    LwkHeapTrace m_heap;
};

} // namespace lwktest
