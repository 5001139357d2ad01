// The framework's heaps: the abstract heap interface, the tracing heap over a block heap that
// manages one caller-given area, and the three process-wide heap slots.
//
// Concurrency: the heap slots, LwkWorkHeap and the block-heap functions hold no lock and belong
// to the main thread. LwkHeapTrace serialises its own operations (allocation, free, status,
// block queries, reports and its consistency check), so a file worker thread may allocate from
// and free to a tracing heap that the main thread uses at the same time. A worker never reads
// the slots or LwkWorkHeap: it is handed its heap when its operation starts. Any other heap
// installed in a slot must serialise itself the same way. The block-heap functions must not be
// called on the area of a heap in use by another thread; go through the heap
// (LwkHeapTrace::Check) instead.
//
// Every size in this interface is a payload size; the block header in front of each payload
// (LWK_BLOCK_HEADER_SIZE bytes) is not included. Sizes are stored in 32 bits: a request that
// does not fit is refused like any other request that finds no block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

struct LwkBlockHeapArea;

// Header in front of every block's payload.
struct LwkBlockHeader {
    uint8_t signature[4];      // "LWK" then 0x80 in use, 0x00 free; all 0 once absorbed by a merge
    const char* file;          // source name given to the allocation (null unless set)
    int32_t line;              // line given to the allocation
    LwkBlockHeader* list_prev; // used list or free list
    LwkBlockHeader* list_next;
    LwkBlockHeader* addr_prev; // neighbours by address
    LwkBlockHeader* addr_next;
    LwkBlockHeapArea* area; // owning area
    uint32_t size;          // payload bytes
    uint32_t alignment;     // alignment the block was allocated with
    uint64_t serial;        // from the area's serial counter
    uint8_t reserved[20];   // zeroed at allocation
    uint32_t reserved2;
};

// Control record at the start of a block-heap area.
struct LwkBlockHeapArea {
    uint8_t tag[4]; // "OXHL"
    LwkBlockHeapArea* self;
    uint32_t size;               // the whole area, control record included
    uint32_t alignment;          // default alignment
    LwkBlockHeader* first_block; // lowest address
    LwkBlockHeader* free_list;   // ascending by payload size
    LwkBlockHeader* used_list;   // most recently allocated first
    uint32_t block_count;
    uint32_t used_count;
    uint32_t free_count;
    uint64_t serial; // given to the next allocated block
};

// Real record sizes: the first payload of an area lies at least LWK_BLOCK_HEAP_AREA_SIZE +
// LWK_BLOCK_HEADER_SIZE bytes into it; a free block is split only when the new header would
// begin more than 2 * LWK_BLOCK_HEADER_SIZE bytes after the free block's header.
constexpr uint32_t LWK_BLOCK_HEADER_SIZE = sizeof(LwkBlockHeader);
constexpr uint32_t LWK_BLOCK_HEAP_AREA_SIZE = sizeof(LwkBlockHeapArea);
constexpr uint64_t LWK_BLOCK_FIRST_SERIAL = 16;

// Fill flags of a heap.
enum : uint32_t {
    LWK_HEAP_FILL_NEW = 0x01,
    LWK_HEAP_FILL_FREED = 0x02,
};

// Heap status, eleven words in this order.
struct LwkHeapStatus {
    uint32_t area_size;
    uint32_t block_count;
    uint32_t used_bytes;              // payload
    uint32_t used_bytes_with_headers; // payload plus one header per used block
    uint32_t largest_used;
    uint32_t used_count;
    uint32_t free_bytes;
    uint32_t free_bytes_with_headers;
    uint32_t largest_free;
    uint32_t free_count;
    uint32_t peak_bytes; // of the tracing heap that asked
};

// Sets all eleven words to 0.
void LwkHeapStatusInit(LwkHeapStatus* status);

// Abstract heap. Allocation answers null on failure; Free answers minus the bytes released
// (payload plus header) or 0.
class LwkHeap {
public:
    LwkHeap(void* area, uint32_t area_size, uint32_t default_alignment);
    virtual ~LwkHeap();

    virtual void* Alloc(size_t size) = 0;
    virtual void* Alloc(size_t size, const char* file, int line) = 0;
    // Alignment 0 means the default alignment.
    virtual void* AllocAligned(size_t size, uint32_t alignment) = 0;
    virtual void* AllocAligned(size_t size, uint32_t alignment, const char* file, int line) = 0;
    virtual int Free(void* p) = 0;
    virtual int Free(void* p, const char* file, int line) = 0;
    // Answers 1 and fills the record, or 0 (record untouched).
    virtual int GetStatus(LwkHeapStatus* status);
    virtual uint32_t GetAreaSize();
    virtual uint32_t GetAlignment();
    virtual const char* GetBlockFile(void* p, const char* file, int line);
    virtual int GetBlockLine(void* p, const char* file, int line);
    virtual uint32_t GetBlockSize(void* p, const char* file, int line);
    // Prints one line for every block still in use.
    virtual void ReportBlocks();

    // Fill of new and freed blocks (off after construction): flags LWK_HEAP_FILL_*, the byte
    // written and the bits of each byte that come from the random state (0 = plain fill).
    void SetFill(uint32_t flags, uint8_t fill_byte, uint8_t random_mask);

    void* GetArea() const { return m_area; }
    // Counters that a tracing heap changes under its lock; readable from any thread.
    uint32_t GetBytesInUse() const { return __atomic_load_n(&m_bytesInUse, __ATOMIC_RELAXED); }
    uint32_t GetPeakBytes() const { return __atomic_load_n(&m_peakBytes, __ATOMIC_RELAXED); }

    LwkHeap(const LwkHeap&) = delete;
    LwkHeap& operator=(const LwkHeap&) = delete;

protected:
    void Fill(void* p, size_t bytes, uint32_t flag);

    void* m_area; // null in the base and when the area's set-up failed
    uint32_t m_areaSize;
    uint32_t m_defaultAlignment;
    uint32_t m_fillFlags;
    uint32_t m_randomState;
    uint32_t m_bytesInUse; // payload + header of every live block
    uint32_t m_peakBytes;
    uint8_t m_fillByte;
    uint8_t m_randomMask;
};

// Counting heap over a block heap in a caller-owned area. The area is not released by the
// destructor. When the area cannot be set up the heap has no area and every allocation
// answers null.
class LwkHeapTrace : public LwkHeap {
public:
    LwkHeapTrace(void* area, uint32_t area_size, uint32_t default_alignment);
    ~LwkHeapTrace() override;

    void* Alloc(size_t size) override;
    void* Alloc(size_t size, const char* file, int line) override;
    void* AllocAligned(size_t size, uint32_t alignment) override;
    void* AllocAligned(size_t size, uint32_t alignment, const char* file, int line) override;
    int Free(void* p) override;
    int Free(void* p, const char* file, int line) override;
    int GetStatus(LwkHeapStatus* status) override;
    uint32_t GetAreaSize() override;
    uint32_t GetAlignment() override;
    const char* GetBlockFile(void* p, const char* file, int line) override;
    int GetBlockLine(void* p, const char* file, int line) override;
    uint32_t GetBlockSize(void* p, const char* file, int line) override;
    void ReportBlocks() override;
    // LwkBlockHeapCheck of the area under the heap's lock; false without an area.
    bool Check(const char* file, int line);

private:
    std::mutex m_lock;
};

// ---- heap slots ---------------------------------------------------------------------------

// Allocate through AllocAligned (size, alignment, file, line) of the slot's heap; null when the
// slot is empty.
void* LwkAllocObject(size_t size, uint32_t alignment, const char* file, int line);
void* LwkAllocData(size_t size, uint32_t alignment, const char* file, int line);
void* LwkAllocString(size_t size, uint32_t alignment, const char* file, int line);
// Free through Free (p, file, line) of the slot's heap; nothing when the slot is empty.
void LwkFreeObject(void* p, const char* file, int line);
void LwkFreeData(void* p, const char* file, int line);
void LwkFreeString(void* p, const char* file, int line);

void LwkSetObjectHeap(LwkHeap* heap);
void LwkSetDataHeap(LwkHeap* heap);
void LwkSetStringHeap(LwkHeap* heap);
LwkHeap* LwkGetObjectHeap();
LwkHeap* LwkGetDataHeap();
LwkHeap* LwkGetStringHeap();

// With the object heap set, empty data and string slots receive the object heap.
void LwkDefaultHeaps();
// Reports the blocks still in use once for each distinct heap among the slots (object, data,
// string), then empties all three slots. The heaps are not deleted.
void LwkReleaseHeaps();

// Copy of the data heap slot, refreshed by every LwkBase constructor. Buffers that framework
// code needs for itself come from here (Alloc, AllocAligned, Free without file and line). Main
// thread only: a worker thread uses the heap its operation was given.
extern LwkHeap* LwkWorkHeap;

// ---- block heap ---------------------------------------------------------------------------
// Every function takes the area first (or a payload whose header names it) and refuses an
// area without its tag or a payload without its signature, printing through LwkLog. A refused
// operation changes nothing.

// The area must be aligned for pointers; a null or misaligned area fails without a message.
bool LwkBlockHeapInit(void* area, uint32_t size, uint32_t alignment);
// Alignment 0 means the area's default alignment. The payload is aligned as asked; file names
// appear only in the failure message.
void* LwkBlockHeapAlloc(void* area, size_t size, uint32_t alignment, const char* file, int line);
// Answers true when the block was released.
bool LwkBlockHeapFree(void* payload, const char* file, int line);
// Fills the status; `heap` supplies the peak word (0 when null). Answers false for a bad area.
bool LwkBlockHeapGetStatus(const LwkHeap* heap, void* area, LwkHeapStatus* status);
void LwkBlockHeapReport(void* area);
bool LwkBlockHeapCheck(void* area, const char* file, int line);

// Compaction callbacks: `ask` answers LWK_COMPACT_* flags for a block that can move (without
// it every block is asked LWK_COMPACT_MOVE | 1); `moved` is told every move.
enum : uint32_t {
    LWK_COMPACT_STOP = 0x02, // stop after this block
    LWK_COMPACT_MOVE = 0x04, // move this block
};
using LwkCompactAsk = uint32_t (*)(void* old_payload, void* new_payload, void* user);
using LwkCompactMoved = void (*)(void* old_payload, void* new_payload, void* user);
// Slides blocks in use towards the end of the area; answers the number of blocks moved.
int LwkBlockHeapCompact(void* area, LwkCompactAsk ask, LwkCompactMoved moved, void* user, const char* file,
                        int line);

uint32_t LwkBlockHeapGetSize(void* area);
uint32_t LwkBlockHeapGetAlignment(void* area);
// One header field of a block; 0 (null) on a bad block.
uint32_t LwkBlockHeapBlockSize(void* payload, const char* file, int line);
int LwkBlockHeapBlockLine(void* payload, const char* file, int line);
const char* LwkBlockHeapBlockFile(void* payload, const char* file, int line);
uint64_t LwkBlockHeapBlockSerial(void* payload, const char* file, int line);
// Payload of the head of the free or used list; null when the list is empty.
void* LwkBlockHeapFirstFree(void* area);
void* LwkBlockHeapFirstUsed(void* area);
// Payload of the next block in the same list; null at the end or on a bad block.
void* LwkBlockHeapNextInList(void* payload, const char* file, int line);

// Record whose second word points to a 256-byte caller-name buffer.
struct LwkHeapCallerRecord {
    void* word0;
    char* name;
};
constexpr int LWK_HEAP_CALLER_NAME_SIZE = 256;
// Copies the name (its last 255 characters when longer); null copies
// "[ERR]Cannot identify calling object.".
void LwkBlockHeapSetCaller(LwkHeapCallerRecord* record, const char* name);
