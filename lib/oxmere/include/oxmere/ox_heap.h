// Heaps: OxHeap over a caller-given area, and the global allocation entry of the libraries.
//
// Not thread safe: a heap and the global allocation state belong to one thread at a time.
// Every operation takes a trailing caller tag, used only in messages (the program passes 0).
#pragma once

#include "oxmere/ox_base.h"

#include <cstddef>
#include <cstdint>

// Statistics record, eight 32-bit words.
struct OxHeapStatistics {
    uint32_t area_size;
    uint32_t block_count;  // used + free
    uint32_t used_bytes;
    uint32_t largest_used;
    uint32_t used_count;
    uint32_t free_bytes;
    uint32_t largest_free;
    uint32_t free_count;
};

// Compaction callbacks: ask answers flags (0x04 move the block, 0x02 stop after this block).
typedef uint32_t (*OxHeapAskFunc)(void* old_pointer, void* new_pointer, void* user);
typedef void (*OxHeapMovedFunc)(void* old_pointer, void* new_pointer, void* user);

class OxHeap : public OxBase {
public:
    // Sets `area` up as a heap; on success the ready flag is set, else the failed flag and a null
    // heap area. The area stays the caller's and must outlive the heap.
    OxHeap(void* area, size_t size, uint32_t alignment, uint32_t caller_tag = 0);
    ~OxHeap() override;

    // Null without an area, or when no free block fits.
    void* Alloc(size_t size, uint32_t caller_tag = 0);
    void Free(void* pointer, uint32_t caller_tag = 0);
    // 1 good, 0 bad (with an information line naming what is wrong).
    int Check(uint32_t caller_tag = 0);
    // Moves used blocks to the top of the area; answers the number of moved blocks.
    int Compact(OxHeapAskFunc ask, OxHeapMovedFunc moved, void* user, uint32_t caller_tag = 0);
    void* FirstFree(uint32_t caller_tag = 0);
    void* FirstUsed(uint32_t caller_tag = 0);
    uint32_t GetAlignment(uint32_t caller_tag = 0);
    uint32_t GetSize(uint32_t caller_tag = 0);
    void GetStatistics(OxHeapStatistics* statistics, uint32_t caller_tag = 0);
};

// Global allocation: the override heap when one is set, else system blocks from malloc.
void* OxHeapAlloc(size_t size, uint32_t caller_tag = 0);
void* OxHeapAllocAligned(size_t size, uint32_t alignment, uint32_t caller_tag = 0);
void OxHeapFree(void* pointer, uint32_t caller_tag = 0);
