// Heaps: OxHeap over a caller-given area, and the global allocation entry of the libraries.
//
// Not thread safe: a heap and the global allocation state belong to one thread at a time.
// Every operation takes a trailing caller tag, used only in messages (the program passes 0).
//
// Sizes held in heap and block headers are 32-bit: a heap area or a request that does not fit
// in 32 bits is refused, never truncated.
#pragma once

#include "oxmere/ox_base.h"

#include <cstddef>
#include <cstdint>

struct OxHeapBlockHeader;

// Heap header, at the start of a heap's area. Tags are four characters in memory order.
struct OxHeapHeader {
    uint32_t tag;             // "OXHL"
    uint32_t header_constant; // 12
    void* area_start;
    uint32_t area_size;
    uint32_t alignment;             // of every user pointer
    OxHeapBlockHeader* first_block; // lowest block in address order
    OxHeapBlockHeader* free_list;   // ascending order of size
    OxHeapBlockHeader* used_list;   // most recent first
    uint32_t block_count;           // used + free
    uint32_t used_count;
    uint32_t free_count;
    uint32_t owner_tag;
    uint64_t next_serial; // starts at 16
    uint32_t reserved[2];
};

// Block header, directly before each user area. Tags: used heap block "OXH" 0x80, free heap
// block "OXH" 0x00, system block in use "!USE", released system block "FREE".
struct OxHeapBlockHeader {
    uint32_t tag;
    uint32_t caller_tag;
    OxHeapBlockHeader* list_previous; // free list or used list
    OxHeapBlockHeader* list_next;
    OxHeapBlockHeader* block_previous; // address order; a system block's malloc address
    OxHeapBlockHeader* block_next;
    OxHeapHeader* heap; // null for a system block
    uint32_t size;      // bytes of the user area
    uint64_t serial;
    uint32_t references; // extra references: 0 means one owner
    uint32_t reserved;
};

// Real header sizes. The first user area of a heap lies at least OX_HEAP_HEADER_SIZE +
// OX_HEAP_BLOCK_HEADER_SIZE bytes into its area; a free block is split only when more than
// two block headers remain below the carved block; a system block's user area lies at least
// OX_HEAP_BLOCK_HEADER_SIZE + 1 bytes above its malloc address.
constexpr size_t OX_HEAP_HEADER_SIZE = sizeof(OxHeapHeader);
constexpr size_t OX_HEAP_BLOCK_HEADER_SIZE = sizeof(OxHeapBlockHeader);

// Value of the heap header's header-constant field.
constexpr uint32_t OX_HEAP_HEADER_CONSTANT = 12;
// Serial of the first allocation of a fresh heap.
constexpr uint64_t OX_HEAP_FIRST_SERIAL = 16;
// Alignment of the system blocks of OxHeapAlloc.
constexpr uint32_t OX_HEAP_SYSTEM_ALIGNMENT = 32;

// Fill flags, of a heap and of the global functions.
enum : uint32_t {
    OX_HEAP_FILL_ON_ALLOC = 0x01,
    OX_HEAP_FILL_ON_FREE = 0x02,
};

// Answers of OxHeapBlockKind.
enum : int {
    OX_HEAP_BLOCK_NONE = 0,
    OX_HEAP_BLOCK_FREE = 1,
    OX_HEAP_BLOCK_USED = 2, // a used heap block or a system block in use
};

// Flags answered by the compaction's ask callback; without a callback every block is asked
// 0x05 (move).
enum : uint32_t {
    OX_HEAP_COMPACT_STOP = 0x02, // stop after this block
    OX_HEAP_COMPACT_MOVE = 0x04, // move this block
};

// Statistics record, eight 32-bit words.
struct OxHeapStatistics {
    uint32_t area_size;
    uint32_t block_count; // used + free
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
    // heap area. The area stays the caller's and must outlive the heap. A null area is a fatal
    // stop. User pointers are aligned to `alignment` and never to less than a pointer's size
    // (GetAlignment answers the alignment in force).
    OxHeap(void* area, size_t size, uint32_t alignment, uint32_t caller_tag = 0);
    ~OxHeap() override;
    OxHeap(const OxHeap&) = delete;
    OxHeap& operator=(const OxHeap&) = delete;

    // Null without an area, or when no free block fits.
    void* Alloc(size_t size, uint32_t caller_tag = 0);
    // Releases a block of this heap; a pointer that is not a used block of this heap gets an
    // error line and changes nothing.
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

    // Debug fill of this heap's blocks: OX_HEAP_FILL_* flags, and the fill byte and mask (mask 0
    // writes the byte; otherwise the mask's bits come from OxRandom).
    void SetFillFlags(uint32_t flags, uint32_t caller_tag = 0);
    uint32_t GetFillFlags(uint32_t caller_tag = 0) const;
    void SetFill(uint8_t byte, uint8_t mask, uint32_t caller_tag = 0);

private:
    OxHeapHeader* m_pArea; // null when set-up failed
    uint32_t m_uFillFlags;
    uint32_t m_uFillState;
    uint8_t m_uFillByte;
    uint8_t m_uFillMask;
};

// Global allocation: the override heap when one is set, else system blocks from malloc.
// OxHeapAlloc prints a memory report when a system block cannot be had.
void* OxHeapAlloc(size_t size, uint32_t caller_tag = 0);
void* OxHeapAllocAligned(size_t size, uint32_t alignment, uint32_t caller_tag = 0);
// A pointer that is neither a live system block nor a block of a heap is a fatal stop.
void OxHeapFree(void* pointer, uint32_t caller_tag = 0);

// Block queries, on heap blocks and system blocks alike. A pointer that is not a block (null
// included) gets the warning "Illegal heap block" and the fatal stop; OxHeapBlockKind answers
// OX_HEAP_BLOCK_NONE instead.
// Adds one reference to a used or system block; answers the pointer, or null when the count is
// at its maximum.
void* OxHeapAddRef(void* pointer, uint32_t caller_tag = 0);
// The next block in the same list (free or used), or null; null for a system block.
void* OxHeapNextBlock(void* pointer, uint32_t caller_tag = 0);
uint32_t OxHeapBlockOwner(void* pointer, uint32_t caller_tag = 0);
uint64_t OxHeapBlockSerial(void* pointer, uint32_t caller_tag = 0);
// Also of a free heap block.
uint32_t OxHeapBlockSize(void* pointer, uint32_t caller_tag = 0);
uint32_t OxHeapBlockRefCount(void* pointer, uint32_t caller_tag = 0);
int OxHeapBlockKind(const void* pointer, uint32_t caller_tag = 0);

// Debug fill of the system blocks (and of heap blocks released through OxHeapFree).
void OxHeapSetFillFlags(uint32_t flags, uint32_t caller_tag = 0);
void OxHeapSetFill(uint8_t byte, uint8_t mask, uint32_t caller_tag = 0);

// The override heap receives every global allocation and release while set.
void OxHeapSetOverride(OxHeap* heap, uint32_t caller_tag = 0);
OxHeap* OxHeapGetOverride(uint32_t caller_tag = 0);
// The override heap's statistics; all zero without one.
void OxHeapGetStatistics(OxHeapStatistics* statistics, uint32_t caller_tag = 0);
// Clears the global fill controls and the override heap (start-up and teardown).
void OxHeapReset(uint32_t caller_tag = 0);
