// A heap lent to the spangle data writer while it runs.
#pragma once

#include "common/lwk_heap.h"

#include <cstdint>
#include <cstdlib>

namespace fsgen {

// The writer takes its offset lists from the framework's heaps (the work heap follows the data
// heap slot). While alive, installs a 1 MiB heap in the object and data heap slots and as the
// work heap when the program has installed none, and takes it out again on destruction;
// otherwise does nothing. Not thread safe.
class WriterHeap {
public:
    WriterHeap() {
        if (LwkGetObjectHeap() == nullptr && LwkGetDataHeap() == nullptr) {
            m_area = std::aligned_alloc(4096, kBytes);
            if (m_area != nullptr) {
                m_heap = new LwkHeapTrace(m_area, kBytes, 32);
                LwkSetObjectHeap(m_heap);
                LwkSetDataHeap(m_heap);
                LwkWorkHeap = m_heap;
            }
        }
    }
    ~WriterHeap() {
        if (m_heap != nullptr) {
            LwkSetObjectHeap(nullptr);
            LwkSetDataHeap(nullptr);
            LwkWorkHeap = nullptr;
            delete m_heap;
        }
        std::free(m_area);
    }
    WriterHeap(const WriterHeap&) = delete;
    WriterHeap& operator=(const WriterHeap&) = delete;

private:
    static constexpr uint32_t kBytes = 1u << 20;
    void* m_area = nullptr;
    LwkHeapTrace* m_heap = nullptr;
};

} // namespace fsgen
