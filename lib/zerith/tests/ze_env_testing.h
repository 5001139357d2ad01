// Test helper shared by the environment, primitive and scene tests: the framework's heap slots
// over a private area.
#pragma once

#include "common/lwk_heap.h"

#include <cstdint>
#include <cstdlib>

namespace zetest {

// Points the framework's object, data, string and work heaps at one private 4 MiB area for the
// object's lifetime (environments make their framework environment there) and clears them again
// on destruction. Only one may be alive at a time.
class FrameworkHeaps {
public:
    FrameworkHeaps() : m_area(std::aligned_alloc(4096, kSize)), m_heap(m_area, kSize, 32) {
        LwkSetObjectHeap(&m_heap);
        LwkSetDataHeap(&m_heap);
        LwkSetStringHeap(&m_heap);
        LwkWorkHeap = &m_heap;
    }
    ~FrameworkHeaps() {
        LwkSetObjectHeap(nullptr);
        LwkSetDataHeap(nullptr);
        LwkSetStringHeap(nullptr);
        LwkWorkHeap = nullptr;
        std::free(m_area);
    }
    FrameworkHeaps(const FrameworkHeaps&) = delete;
    FrameworkHeaps& operator=(const FrameworkHeaps&) = delete;

private:
    static constexpr uint32_t kSize = 4u << 20;
    void* m_area;
    LwkHeapTrace m_heap;
};

}  // namespace zetest
