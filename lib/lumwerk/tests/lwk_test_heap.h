// A tracing heap over a private area, installed in every heap slot for the life of one test, so
// that the test can check what is still allocated when it ends.
#pragma once

#include "common/lwk_heap.h"

#include <cstdint>
#include <memory>

class LwkTestHeap {
public:
    explicit LwkTestHeap(uint32_t size = 1u << 20)
        : m_area(new uint64_t[size / 8]), m_heap(m_area.get(), size, 32) {
        LwkSetObjectHeap(&m_heap);
        LwkSetDataHeap(&m_heap);
        LwkSetStringHeap(&m_heap);
        LwkWorkHeap = &m_heap;
    }
    ~LwkTestHeap() {
        LwkSetObjectHeap(nullptr);
        LwkSetDataHeap(nullptr);
        LwkSetStringHeap(nullptr);
        LwkWorkHeap = nullptr;
    }
    LwkTestHeap(const LwkTestHeap&) = delete;
    LwkTestHeap& operator=(const LwkTestHeap&) = delete;

    // Payload and header bytes of every block still allocated.
    uint32_t BytesInUse() const { return m_heap.GetBytesInUse(); }
    LwkHeapTrace& Heap() { return m_heap; }

private:
    std::unique_ptr<uint64_t[]> m_area;
    LwkHeapTrace m_heap;
};
