// Test helper: routes every global allocation to a small heap while alive.
#pragma once

#include "oxmere/ox_heap.h"

#include <cstdint>
#include <vector>

class SmallHeap {
public:
    // A heap whose area has `bytes` left after its own header.
    explicit SmallHeap(size_t bytes)
        : m_area(OX_HEAP_HEADER_SIZE + bytes), m_heap(m_area.data(), m_area.size(), 16) {
        OxHeapSetOverride(&m_heap);
    }
    ~SmallHeap() { Release(); }
    SmallHeap(const SmallHeap&) = delete;
    SmallHeap& operator=(const SmallHeap&) = delete;

    // Global allocations go to the system again; blocks of this heap still return to it.
    void Release() {
        if (OxHeapGetOverride() == &m_heap) {
            OxHeapSetOverride(nullptr);
        }
    }
    uint32_t UsedBlocks() {
        OxHeapStatistics statistics;
        m_heap.GetStatistics(&statistics);
        return statistics.used_count;
    }

private:
    std::vector<unsigned char> m_area;
    OxHeap m_heap;
};
