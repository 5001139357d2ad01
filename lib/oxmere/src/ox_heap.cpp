#include "oxmere/ox_heap.h"

#include "oxmere/ox_debug.h"
#include "oxmere/ox_memory.h"
#include "platform/os.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace {

// A tag word holding four characters in memory order.
constexpr uint32_t MemoryTag(char a, char b, char c, char d) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16) |
           (uint32_t(uint8_t(d)) << 24);
#else
    return OX_TAG(a, b, c, d);
#endif
}

constexpr uint32_t kHeapTag = MemoryTag('O', 'X', 'H', 'L');
constexpr uint32_t kUsedTag = MemoryTag('O', 'X', 'H', '\x80');
constexpr uint32_t kFreeTag = MemoryTag('O', 'X', 'H', '\0');
constexpr uint32_t kSystemUseTag = MemoryTag('!', 'U', 'S', 'E');
constexpr uint32_t kSystemFreeTag = MemoryTag('F', 'R', 'E', 'E');
// The first three characters, common to used and free heap blocks.
constexpr uint32_t kHeapPrefixMask = MemoryTag('\xFF', '\xFF', '\xFF', '\0');

constexpr uintptr_t kHeapHeaderSize = OX_HEAP_HEADER_SIZE;
constexpr uintptr_t kBlockHeaderSize = OX_HEAP_BLOCK_HEADER_SIZE;
// Headers hold native pointers: every header, and so every user pointer, is aligned to this.
constexpr uint64_t kHeaderAlignment = alignof(OxHeapBlockHeader);

static_assert(alignof(OxHeapHeader) == kHeaderAlignment, "both headers share one alignment");
static_assert(kHeapHeaderSize % kHeaderAlignment == 0 && kBlockHeaderSize % kHeaderAlignment == 0,
              "headers keep the user areas behind them aligned");

constexpr uint32_t kAskDefault = 0x05;

// ---- block and list helpers ---------------------------------------------------------------

OxHeapBlockHeader* HeaderOf(const void* user) {
    return reinterpret_cast<OxHeapBlockHeader*>(reinterpret_cast<uintptr_t>(user) - kBlockHeaderSize);
}

void* UserOf(OxHeapBlockHeader* block) {
    return reinterpret_cast<char*>(block) + kBlockHeaderSize;
}

uintptr_t Address(const void* pointer) {
    return reinterpret_cast<uintptr_t>(pointer);
}

uintptr_t BlockEnd(OxHeapBlockHeader* block) {
    return Address(UserOf(block)) + block->size;
}

uintptr_t AreaEnd(const OxHeapHeader* heap) {
    return Address(heap->area_start) + heap->area_size;
}

uint64_t RoundDown(uint64_t value, uint64_t alignment) {
    return value - value % alignment;
}

// The alignment in force for a requested one: its least common multiple with the header
// alignment (0 asks for no particular alignment).
uint64_t EffectiveAlignment(uint32_t requested) {
    if (requested == 0) {
        return kHeaderAlignment;
    }
    uint64_t a = requested, b = kHeaderAlignment;
    while (b != 0) {
        uint64_t t = a % b;
        a = b;
        b = t;
    }
    return uint64_t(requested) / a * kHeaderAlignment;
}

bool IsHeapBlockTag(uint32_t tag) {
    return (tag & kHeapPrefixMask) == (kUsedTag & kHeapPrefixMask);
}

void Unlink(OxHeapBlockHeader** head, OxHeapBlockHeader* block) {
    if (block->list_previous) {
        block->list_previous->list_next = block->list_next;
    } else {
        *head = block->list_next;
    }
    if (block->list_next) {
        block->list_next->list_previous = block->list_previous;
    }
    block->list_previous = nullptr;
    block->list_next = nullptr;
}

void PushUsed(OxHeapHeader* heap, OxHeapBlockHeader* block) {
    block->list_previous = nullptr;
    block->list_next = heap->used_list;
    if (heap->used_list) {
        heap->used_list->list_previous = block;
    }
    heap->used_list = block;
}

// Inserts before the first block whose size is not smaller, so that of equal sizes the last
// inserted is found first.
void InsertFree(OxHeapHeader* heap, OxHeapBlockHeader* block) {
    OxHeapBlockHeader* previous = nullptr;
    OxHeapBlockHeader* current = heap->free_list;
    while (current && current->size < block->size) {
        previous = current;
        current = current->list_next;
    }
    block->list_previous = previous;
    block->list_next = current;
    if (previous) {
        previous->list_next = block;
    } else {
        heap->free_list = block;
    }
    if (current) {
        current->list_previous = block;
    }
}

// Lets `lower` take in its address-order neighbour `upper` (which leaves no header behind).
void Absorb(OxHeapBlockHeader* lower, OxHeapBlockHeader* upper) {
    lower->size = uint32_t(BlockEnd(upper) - Address(UserOf(lower)));
    lower->block_next = upper->block_next;
    if (lower->block_next) {
        lower->block_next->block_previous = lower;
    }
    upper->tag = 0;
}

// ---- debug fill -----------------------------------------------------------------------------

struct FillControl {
    uint32_t flags;
    uint32_t* state;
    uint8_t byte;
    uint8_t mask;
};

void FillBytes(void* user, uint32_t bytes, const FillControl& fill) {
    if (fill.mask == 0) {
        OxMemFill(user, fill.byte, bytes);
        return;
    }
    uint8_t* out = static_cast<uint8_t*>(user);
    uint32_t state = *fill.state;
    for (uint32_t i = 0; i < bytes; ++i) {
        state ^= OxRandom();
        out[i] = uint8_t((fill.byte & ~fill.mask) | (fill.mask & uint8_t(state)));
    }
    *fill.state = state;
}

uint32_t g_fill_flags = 0;
uint32_t g_fill_state = 0;
uint8_t g_fill_byte = 0;
uint8_t g_fill_mask = 0;
OxHeap* g_override = nullptr;

FillControl GlobalFill() {
    return FillControl{g_fill_flags, &g_fill_state, g_fill_byte, g_fill_mask};
}

// ---- registry of heap areas and live system blocks --------------------------------------------
//
// Lets the global functions tell a block of ours from any other pointer without reading memory
// that is not ours (a released system block, a foreign pointer). It allocates nothing and takes no
// lock common to all allocations, so that system blocks stay as safe and as parallel to use from
// several threads as malloc itself:
// - live system blocks are chained through their own headers (the list links, which only heap
//   blocks use otherwise) into a fixed table of buckets by address; each bucket has a lock of
//   its own. A chain holds live headers only: a block leaves it before it is released.
// - heap areas sit in a fixed table of slots that readers copy without a lock (each slot carries
//   a sequence number, odd while it is rewritten); only setting a heap up and taking it down lock
//   the table, against each other.

struct AreaEntry {
    uintptr_t start;
    uintptr_t end;
    uint64_t alignment;
    OxHeapHeader* header;
    const OxHeap* owner;
};

// A bucket, its lock and its chain's first block share a cache line of their own, so that threads
// working on blocks of different buckets do not disturb one another.
constexpr size_t kSystemBucketBits = 14;
constexpr size_t kSystemBuckets = size_t(1) << kSystemBucketBits;

struct alignas(64) SystemBucket {
    std::mutex mutex;
    OxHeapBlockHeader* first = nullptr;
};

SystemBucket g_system_buckets[kSystemBuckets];

size_t BucketOf(uintptr_t user) {
    return size_t((uint64_t(user) >> 3) * 0x9E3779B97F4A7C15ull >> (64 - kSystemBucketBits));
}

// The live system block whose user area is `user`, or null; the caller holds the bucket's lock.
OxHeapBlockHeader* FindSystemBlock(size_t bucket, uintptr_t user) {
    for (OxHeapBlockHeader* block = g_system_buckets[bucket].first; block; block = block->list_next) {
        if (Address(UserOf(block)) == user) {
            return block;
        }
    }
    return nullptr;
}

void AddSystemBlock(OxHeapBlockHeader* block) {
    const size_t bucket = BucketOf(Address(UserOf(block)));
    std::lock_guard<std::mutex> lock(g_system_buckets[bucket].mutex);
    block->list_previous = nullptr;
    block->list_next = g_system_buckets[bucket].first;
    if (block->list_next) {
        block->list_next->list_previous = block;
    }
    g_system_buckets[bucket].first = block;
}

// What a release of `user` does to a live system block: none found, one reference dropped, or
// the block taken out of the registry (the caller then releases it).
enum class SystemRelease { kNotFound, kReferenceDropped, kTaken };

SystemRelease TakeSystemBlock(uintptr_t user, OxHeapBlockHeader** taken) {
    const size_t bucket = BucketOf(user);
    std::lock_guard<std::mutex> lock(g_system_buckets[bucket].mutex);
    OxHeapBlockHeader* block = FindSystemBlock(bucket, user);
    if (!block) {
        return SystemRelease::kNotFound;
    }
    if (block->references > 0) {
        block->references--;
        return SystemRelease::kReferenceDropped;
    }
    Unlink(&g_system_buckets[bucket].first, block);
    *taken = block;
    return SystemRelease::kTaken;
}

bool IsSystemBlock(uintptr_t user) {
    const size_t bucket = BucketOf(user);
    std::lock_guard<std::mutex> lock(g_system_buckets[bucket].mutex);
    return FindSystemBlock(bucket, user) != nullptr;
}

constexpr size_t kAreaSlots = 1024;

struct AreaSlot {
    std::atomic<uint32_t> sequence{0};
    std::atomic<uintptr_t> start{0};
    std::atomic<uintptr_t> end{0};
    std::atomic<uint64_t> alignment{0};
    std::atomic<OxHeapHeader*> header{nullptr};
    std::atomic<const OxHeap*> owner{nullptr}; // null: a free slot
};

AreaSlot g_area_slots[kAreaSlots];
std::atomic<size_t> g_area_slots_used{0}; // every slot in use lies below
std::mutex g_area_writer;                 // setting up and taking down only

// A consistent copy of the slot; false for a free slot.
bool ReadSlot(const AreaSlot& slot, AreaEntry* out) {
    for (;;) {
        const uint32_t before = slot.sequence.load(std::memory_order_acquire);
        if (before & 1) {
            continue;
        }
        AreaEntry e{slot.start.load(std::memory_order_relaxed), slot.end.load(std::memory_order_relaxed),
                    slot.alignment.load(std::memory_order_relaxed), slot.header.load(std::memory_order_relaxed),
                    slot.owner.load(std::memory_order_relaxed)};
        std::atomic_thread_fence(std::memory_order_acquire);
        if (slot.sequence.load(std::memory_order_relaxed) == before) {
            *out = e;
            return e.owner != nullptr;
        }
    }
}

// Under g_area_writer.
void WriteSlot(AreaSlot& slot, const AreaEntry& e) {
    const uint32_t sequence = slot.sequence.load(std::memory_order_relaxed);
    slot.sequence.store(sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    slot.start.store(e.start, std::memory_order_relaxed);
    slot.end.store(e.end, std::memory_order_relaxed);
    slot.alignment.store(e.alignment, std::memory_order_relaxed);
    slot.header.store(e.header, std::memory_order_relaxed);
    slot.owner.store(e.owner, std::memory_order_relaxed);
    slot.sequence.store(sequence + 2, std::memory_order_release);
}

// Runs `visit` on a copy of every registered area until it answers true; true when one did.
template <typename Visit> bool ForEachArea(Visit visit) {
    const size_t used = g_area_slots_used.load(std::memory_order_acquire);
    for (size_t i = 0; i < used; ++i) {
        AreaEntry e;
        if (ReadSlot(g_area_slots[i], &e) && visit(e)) {
            return true;
        }
    }
    return false;
}

void RegisterArea(const OxHeap* owner, OxHeapHeader* header, uint64_t alignment) {
    std::lock_guard<std::mutex> lock(g_area_writer);
    const AreaEntry entry{Address(header), AreaEnd(header), alignment, header, owner};
    const AreaEntry none{0, 0, 0, nullptr, nullptr};
    const size_t used = g_area_slots_used.load(std::memory_order_relaxed);
    size_t free_slot = kAreaSlots;
    for (size_t i = 0; i < used; ++i) {
        AreaEntry e;
        if (!ReadSlot(g_area_slots[i], &e)) {
            free_slot = std::min(free_slot, i);
        } else if (e.start < entry.end && entry.start < e.end) {
            // An area set up again replaces whatever was registered over the same memory.
            WriteSlot(g_area_slots[i], none);
            free_slot = std::min(free_slot, i);
        }
    }
    if (free_slot == kAreaSlots && used < kAreaSlots) {
        free_slot = used;
        WriteSlot(g_area_slots[free_slot], entry);
        g_area_slots_used.store(used + 1, std::memory_order_release);
        return;
    }
    if (free_slot < kAreaSlots) {
        WriteSlot(g_area_slots[free_slot], entry);
    }
    // With every slot taken the heap still works for its own calls except release, and the global
    // functions do not know its blocks.
}

void UnregisterArea(const OxHeap* owner) {
    std::lock_guard<std::mutex> lock(g_area_writer);
    const AreaEntry none{0, 0, 0, nullptr, nullptr};
    const size_t used = g_area_slots_used.load(std::memory_order_relaxed);
    for (size_t i = 0; i < used; ++i) {
        AreaEntry e;
        if (ReadSlot(g_area_slots[i], &e) && e.owner == owner) {
            WriteSlot(g_area_slots[i], none);
        }
    }
}

bool FindOwnArea(const OxHeap* owner, AreaEntry* out) {
    return ForEachArea([&](const AreaEntry& e) {
        if (e.owner != owner) {
            return false;
        }
        *out = e;
        return true;
    });
}

// Whether `user` can be the user pointer of a block in the area: room for a header after the
// heap header, inside the area, on the area's alignment.
bool CouldBeBlockOf(const AreaEntry& e, uintptr_t user) {
    return user >= e.start + kHeapHeaderSize + kBlockHeaderSize && user <= e.end && user % e.alignment == 0;
}

// What a pointer is, found without touching memory that is not ours.
struct Located {
    enum Where { kNowhere, kSystem, kHeapArea } where;
    OxHeapBlockHeader* block; // the header before the pointer (kSystem, kHeapArea)
    OxHeapHeader* area;       // kHeapArea: the heap whose area holds the pointer
};

// Where a pointer that is not a live system block lies.
Located LocateInAreas(const void* user) {
    Located found{Located::kNowhere, nullptr, nullptr};
    const uintptr_t address = Address(user);
    ForEachArea([&](const AreaEntry& e) {
        if (!CouldBeBlockOf(e, address)) {
            return false;
        }
        found.where = Located::kHeapArea;
        found.block = HeaderOf(user);
        found.area = e.header;
        return true;
    });
    return found;
}

Located Locate(const void* user) {
    if (!user) {
        return Located{Located::kNowhere, nullptr, nullptr};
    }
    if (IsSystemBlock(Address(user))) {
        return Located{Located::kSystem, HeaderOf(user), nullptr};
    }
    return LocateInAreas(user);
}

// The block's kind (OX_HEAP_BLOCK_*); its header in *block when it is one.
int Classify(const void* user, OxHeapBlockHeader** block) {
    Located found = Locate(user);
    *block = found.block;
    if (found.where == Located::kSystem) {
        return OX_HEAP_BLOCK_USED;
    }
    if (found.where == Located::kHeapArea && found.block->heap == found.area) {
        if (found.block->tag == kUsedTag) {
            return OX_HEAP_BLOCK_USED;
        }
        if (found.block->tag == kFreeTag) {
            return OX_HEAP_BLOCK_FREE;
        }
    }
    return OX_HEAP_BLOCK_NONE;
}

// A used or system block (or also a free heap block), else the warning and the fatal stop.
OxHeapBlockHeader* QueryBlock(const void* user, bool accept_free, uint32_t caller_tag) {
    OxHeapBlockHeader* block = nullptr;
    int kind = Classify(user, &block);
    if (kind == OX_HEAP_BLOCK_USED || (accept_free && kind == OX_HEAP_BLOCK_FREE)) {
        return block;
    }
    OxPrintWarning("Illegal heap block @ %x", caller_tag);
    OxErrorTrap(2);
}

// ---- heap areas -----------------------------------------------------------------------------

void VerifyArea(const OxHeapHeader* heap, uint32_t caller_tag) {
    if (!heap || heap->tag != kHeapTag) {
        OxPrintWarning("Illegal heap area @ %x", caller_tag);
        OxErrorTrap(2);
    }
}

OxHeapHeader* SetUpArea(void* area, size_t size, uint32_t alignment, uint32_t owner_tag, uint32_t caller_tag,
                        uint64_t* alignment_in_force) {
    if (!area) {
        OxPrintError("Illegal memory area @ %x", caller_tag);
        OxErrorTrap(2);
    }
    uintptr_t start = Address(area);
    uint64_t align = EffectiveAlignment(alignment);
    uint64_t offset = kHeapHeaderSize + kBlockHeaderSize;
    uint64_t misalignment = (start + offset) % align;
    if (misalignment != 0) {
        offset += align - misalignment;
    }
    if (size <= offset) {
        OxPrintWarning("too small heap area @ %x", caller_tag);
        return nullptr;
    }
    if (size > UINT32_MAX || align > UINT32_MAX) {
        OxPrintWarning("too large heap area @ %x", caller_tag);
        return nullptr;
    }
    if (start % kHeaderAlignment != 0) {
        OxPrintWarning("misaligned heap area @ %x", caller_tag);
        return nullptr;
    }

    OxHeapHeader* heap = new (area) OxHeapHeader{};
    OxHeapBlockHeader* block =
        new (reinterpret_cast<char*>(area) + offset - kBlockHeaderSize) OxHeapBlockHeader{};
    heap->tag = kHeapTag;
    heap->header_constant = OX_HEAP_HEADER_CONSTANT;
    heap->area_start = area;
    heap->area_size = uint32_t(size);
    heap->alignment = uint32_t(align);
    heap->first_block = block;
    heap->free_list = block;
    heap->used_list = nullptr;
    heap->block_count = 1;
    heap->used_count = 0;
    heap->free_count = 1;
    heap->owner_tag = owner_tag;
    heap->next_serial = OX_HEAP_FIRST_SERIAL;

    block->tag = kFreeTag;
    block->caller_tag = caller_tag;
    block->heap = heap;
    block->size = uint32_t(size - offset);
    *alignment_in_force = align;
    return heap;
}

// Best fit from the size-ordered free list, carved from the top of the block.
void* AllocateFrom(OxHeapHeader* heap, size_t size, uint32_t caller_tag) {
    OxHeapBlockHeader* block = heap->free_list;
    while (block && block->size < size) {
        block = block->list_next;
    }
    if (!block) {
        OxPrintInfo("oxheap alloc fail @ %x", caller_tag);
        return nullptr;
    }
    Unlink(&heap->free_list, block);
    uintptr_t end = BlockEnd(block);
    uintptr_t user = uintptr_t(RoundDown(end - size, heap->alignment));
    uintptr_t header = user - kBlockHeaderSize;
    if (Address(block) + 2 * kBlockHeaderSize < header) {
        OxHeapBlockHeader* carved = new (reinterpret_cast<void*>(header)) OxHeapBlockHeader{};
        carved->tag = kUsedTag;
        carved->caller_tag = caller_tag;
        carved->heap = heap;
        carved->size = uint32_t(end - user);
        carved->serial = heap->next_serial++;
        carved->references = 0;
        carved->block_previous = block;
        carved->block_next = block->block_next;
        if (carved->block_next) {
            carved->block_next->block_previous = carved;
        }
        block->block_next = carved;
        PushUsed(heap, carved);
        block->size = uint32_t(header - Address(UserOf(block)));
        InsertFree(heap, block);
        heap->block_count++;
        heap->used_count++;
        return UserOf(carved);
    }
    block->tag = kUsedTag;
    block->caller_tag = caller_tag;
    block->serial = heap->next_serial++;
    block->references = 0;
    PushUsed(heap, block);
    heap->used_count++;
    heap->free_count--;
    return UserOf(block);
}

// Release steps of a used heap block whose last reference goes: merge with free neighbours in
// address order and insert the result into the free list.
void ReleaseUsed(OxHeapBlockHeader* block) {
    OxHeapHeader* heap = block->heap;
    block->tag = kFreeTag;
    Unlink(&heap->used_list, block);
    OxHeapBlockHeader* next = block->block_next;
    if (next && next->tag == kFreeTag) {
        Unlink(&heap->free_list, next);
        Absorb(block, next);
        heap->free_count--;
        heap->block_count--;
    }
    OxHeapBlockHeader* previous = block->block_previous;
    if (previous && previous->tag == kFreeTag) {
        Unlink(&heap->free_list, previous);
        Absorb(previous, block);
        heap->free_count--;
        heap->block_count--;
        block = previous;
    }
    heap->used_count--;
    heap->free_count++;
    InsertFree(heap, block);
}

// Release of a heap block after the null check: the used tag is required (a double release is
// an error line, nothing more); an extra reference is dropped first.
void ReleaseHeapBlock(OxHeapBlockHeader* block, const FillControl& fill, uint32_t caller_tag) {
    if (block->tag != kUsedTag) {
        OxPrintError("Illegal free call @ %x.", caller_tag);
        return;
    }
    if (block->references > 0) {
        block->references--;
        return;
    }
    if (fill.flags & OX_HEAP_FILL_ON_FREE) {
        FillBytes(UserOf(block), block->size, fill);
    }
    ReleaseUsed(block);
}

// ---- system blocks ----------------------------------------------------------------------------

void PrintMemoryReport(size_t size, int error_number, uint32_t caller_tag) {
    plat::MemoryStatus status;
    plat::GetMemoryStatus(&status);
    auto mb = [](uint64_t bytes) { return unsigned(bytes >> 20); };
    auto used = [](uint64_t total, uint64_t available) { return total > available ? total - available : 0; };
    OxPrintError("lHighWaterCount = %" PRIx64 " (%" PRIu64 "MB)", status.total_virtual,
                 status.total_virtual >> 20);
    OxPrintError("lTotalCount     = %" PRIx64 " (%" PRIu64 "MB)", status.avail_virtual,
                 status.avail_virtual >> 20);
    OxPrintError("[Win32]Available virtual address space is %uMB", mb(status.avail_virtual));
    OxPrintError("MemoryLoad %d/100", int(status.memory_load));
    OxPrintError("TotalPhys %5uMB - AvailPhys %5uMB = UsedPhys %5uMB", mb(status.total_phys),
                 mb(status.avail_phys), mb(used(status.total_phys, status.avail_phys)));
    OxPrintError("TotalVrt  %5uMB - AvailVrtl %5uMB = UsedVrtl %5uMB", mb(status.total_virtual),
                 mb(status.avail_virtual), mb(used(status.total_virtual, status.avail_virtual)));
    OxPrintError("TotalPage %5uMB - AvailPage %5uMB = UsedPage %5uMB", mb(status.total_page),
                 mb(status.avail_page), mb(used(status.total_page, status.avail_page)));
    OxPrintError("Allocsize = %zx  (%zuMB) \n", size, size >> 20);
    OxPrintError("_sys_errlist[%d]= %s\n", error_number, plat::ErrorText(error_number));
    OxPrintError("oxheap alloc fail @ %x", caller_tag);
}

void* AllocateSystem(size_t size, uint32_t alignment, bool report, uint32_t caller_tag) {
    uint64_t align = EffectiveAlignment(alignment);
    void* raw = nullptr;
    int error_number = ENOMEM;
    // The block's size field is 32-bit: larger requests fail as malloc would.
    if (size <= UINT32_MAX) {
        errno = 0;
        raw = std::malloc(size + align + kBlockHeaderSize);
        error_number = errno;
    }
    if (raw) {
        uintptr_t user = uintptr_t(RoundDown(Address(raw) + kBlockHeaderSize + align, align));
        OxHeapBlockHeader* block = new (reinterpret_cast<void*>(user - kBlockHeaderSize)) OxHeapBlockHeader{};
        block->tag = kSystemUseTag;
        block->caller_tag = caller_tag;
        block->block_previous = static_cast<OxHeapBlockHeader*>(raw);
        block->heap = nullptr;
        block->size = uint32_t(size);
        if (g_fill_flags & OX_HEAP_FILL_ON_ALLOC) {
            FillBytes(UserOf(block), block->size, GlobalFill());
        }
        AddSystemBlock(block);
        return UserOf(block);
    }
    if (report) {
        PrintMemoryReport(size, error_number, caller_tag);
    } else {
        OxPrintInfo("oxheap alloc fail @ %x", caller_tag);
    }
    return nullptr;
}

} // namespace

// ---- OxHeap -----------------------------------------------------------------------------------

OxHeap::OxHeap(void* area, size_t size, uint32_t alignment, uint32_t caller_tag)
    : m_pArea(nullptr), m_uFillFlags(0), m_uFillState(0), m_uFillByte(0), m_uFillMask(0) {
    SetTag(OX_TAG('H', 'E', 'A', 'P'));
    uint64_t alignment_in_force = 0;
    m_pArea = SetUpArea(area, size, alignment, 0, caller_tag, &alignment_in_force);
    if (m_pArea) {
        RegisterArea(this, m_pArea, alignment_in_force);
        AddFlags(OX_BASE_READY);
    } else {
        AddFlags(OX_BASE_FAILED);
    }
}

OxHeap::~OxHeap() {
    if (m_pArea) {
        UnregisterArea(this);
    }
}

void* OxHeap::Alloc(size_t size, uint32_t caller_tag) {
    if (!m_pArea) {
        return nullptr;
    }
    VerifyArea(m_pArea, caller_tag);
    void* user = AllocateFrom(m_pArea, size, caller_tag);
    if (user && (m_uFillFlags & OX_HEAP_FILL_ON_ALLOC)) {
        FillBytes(user, HeaderOf(user)->size,
                  FillControl{m_uFillFlags, &m_uFillState, m_uFillByte, m_uFillMask});
    }
    return user;
}

void OxHeap::Free(void* pointer, uint32_t caller_tag) {
    if (!pointer) {
        OxPrintInfo("INFO: pointer is NULL. @ %x.", caller_tag);
        return;
    }
    AreaEntry own;
    if (!m_pArea || !FindOwnArea(this, &own) || !CouldBeBlockOf(own, Address(pointer))) {
        OxPrintError("Illegal free call @ %x.", caller_tag);
        return;
    }
    ReleaseHeapBlock(HeaderOf(pointer), FillControl{m_uFillFlags, &m_uFillState, m_uFillByte, m_uFillMask},
                     caller_tag);
}

int OxHeap::Check(uint32_t caller_tag) {
    OxHeapHeader* heap = m_pArea;
    if (!heap || heap->tag != kHeapTag) {
        OxPrintInfo("Bad heap area @ %x", caller_tag);
        return 0;
    }
    if (uint64_t(heap->used_count) + heap->free_count != heap->block_count) {
        OxPrintInfo("Bad heap block count @ %x", caller_tag);
        return 0;
    }
    // Links are followed only where they point at a possible header inside the area, and no
    // further than the number of headers the area can hold, so that a corrupted heap is
    // reported rather than crashed on.
    AreaEntry own;
    if (!FindOwnArea(this, &own)) {
        own = AreaEntry{Address(heap), AreaEnd(heap), heap->alignment, heap, this};
    }
    auto inside = [&](const OxHeapBlockHeader* block) {
        uintptr_t address = Address(block);
        return address >= own.start + kHeapHeaderSize && address + kBlockHeaderSize <= own.end &&
               address % kHeaderAlignment == 0;
    };
    const uint64_t most = (own.end - own.start) / kBlockHeaderSize;

    OxHeapBlockHeader* block = heap->first_block;
    for (uint64_t i = 0; i < heap->block_count && i < most && block; ++i, block = block->block_next) {
        if (!inside(block) || !IsHeapBlockTag(block->tag)) {
            OxPrintInfo("Bad heap block chain @ %x", caller_tag);
            return 0;
        }
    }
    block = heap->used_list;
    for (uint64_t i = 0; i < heap->used_count && i < most && block; ++i, block = block->list_next) {
        if (!inside(block) || block->tag != kUsedTag) {
            OxPrintInfo("Bad heap use block chain @ %x", caller_tag);
            return 0;
        }
    }
    block = heap->free_list;
    for (uint64_t i = 0; i < heap->free_count && i < most && block; ++i, block = block->list_next) {
        if (!inside(block) || block->tag != kFreeTag) {
            OxPrintInfo("Bad heap free block chain @ %x", caller_tag);
            return 0;
        }
    }
    return 1;
}

int OxHeap::Compact(OxHeapAskFunc ask, OxHeapMovedFunc moved, void* user, uint32_t caller_tag) {
    OxHeapHeader* heap = m_pArea;
    VerifyArea(heap, caller_tag);
    OxHeapBlockHeader* block = heap->first_block;
    while (block && block->block_next) {
        block = block->block_next;
    }
    int count = 0;
    for (; block; block = block->block_previous) {
        OxHeapBlockHeader* above = block->block_next;
        if (block->tag != kUsedTag || !above || above->tag != kFreeTag) {
            continue;
        }
        uintptr_t base = Address(block);
        uintptr_t target_user =
            uintptr_t(RoundDown(base + 2 * kBlockHeaderSize + above->size, heap->alignment));
        uintptr_t target = target_user - kBlockHeaderSize;
        if (target < base + kBlockHeaderSize) {
            continue;
        }
        void* old_user = UserOf(block);
        uint32_t flags = ask ? ask(old_user, reinterpret_cast<void*>(target_user), user) : kAskDefault;
        if (flags & OX_HEAP_COMPACT_MOVE) {
            // Everything needed of the two blocks is read before the data moves over them.
            OxHeapBlockHeader used = *block;
            OxHeapBlockHeader* beyond = above->block_next;
            uintptr_t end = beyond ? Address(beyond) : AreaEnd(heap);
            Unlink(&heap->free_list, above);
            heap->free_count--;

            OxMemCopy(reinterpret_cast<void*>(target_user), old_user, used.size);
            OxHeapBlockHeader* moved_block = new (reinterpret_cast<void*>(target)) OxHeapBlockHeader(used);
            moved_block->size = uint32_t(end - target_user);
            moved_block->block_next = beyond;
            if (beyond) {
                beyond->block_previous = moved_block;
            }
            if (used.list_previous) {
                used.list_previous->list_next = moved_block;
            } else {
                heap->used_list = moved_block;
            }
            if (used.list_next) {
                used.list_next->list_previous = moved_block;
            }

            // The space left below becomes a block of its own, released as any used block is.
            OxHeapBlockHeader* gap = new (reinterpret_cast<void*>(base)) OxHeapBlockHeader{};
            gap->tag = kUsedTag;
            gap->caller_tag = caller_tag;
            gap->heap = heap;
            gap->size = uint32_t(target - Address(UserOf(gap)));
            gap->block_previous = used.block_previous;
            gap->block_next = moved_block;
            moved_block->block_previous = gap;
            if (gap->block_previous) {
                gap->block_previous->block_next = gap;
            } else {
                heap->first_block = gap;
            }
            PushUsed(heap, gap);
            heap->used_count++;
            ReleaseUsed(gap);

            if (moved) {
                moved(old_user, reinterpret_cast<void*>(target_user), user);
            }
            ++count;
            block = moved_block;
        }
        if (flags & OX_HEAP_COMPACT_STOP) {
            break;
        }
    }
    return count;
}

void* OxHeap::FirstFree(uint32_t caller_tag) {
    VerifyArea(m_pArea, caller_tag);
    return m_pArea->free_list ? UserOf(m_pArea->free_list) : nullptr;
}

void* OxHeap::FirstUsed(uint32_t caller_tag) {
    VerifyArea(m_pArea, caller_tag);
    return m_pArea->used_list ? UserOf(m_pArea->used_list) : nullptr;
}

uint32_t OxHeap::GetAlignment(uint32_t caller_tag) {
    VerifyArea(m_pArea, caller_tag);
    return m_pArea->alignment;
}

uint32_t OxHeap::GetSize(uint32_t caller_tag) {
    VerifyArea(m_pArea, caller_tag);
    return m_pArea->area_size;
}

void OxHeap::GetStatistics(OxHeapStatistics* statistics, uint32_t caller_tag) {
    VerifyArea(m_pArea, caller_tag);
    OxHeapStatistics s{};
    s.area_size = m_pArea->area_size;
    for (OxHeapBlockHeader* block = m_pArea->first_block; block; block = block->block_next) {
        s.block_count++;
        if (block->tag == kUsedTag) {
            s.used_bytes += block->size;
            s.largest_used = std::max(s.largest_used, block->size);
            s.used_count++;
        } else {
            s.free_bytes += block->size;
            s.largest_free = std::max(s.largest_free, block->size);
            s.free_count++;
        }
    }
    if (statistics) {
        *statistics = s;
    }
}

void OxHeap::SetFillFlags(uint32_t flags, uint32_t) {
    m_uFillFlags = flags;
}

uint32_t OxHeap::GetFillFlags(uint32_t) const {
    return m_uFillFlags;
}

void OxHeap::SetFill(uint8_t byte, uint8_t mask, uint32_t) {
    m_uFillByte = byte;
    m_uFillMask = mask;
}

// ---- global functions -------------------------------------------------------------------------

void* OxHeapAlloc(size_t size, uint32_t caller_tag) {
    if (g_override) {
        return g_override->Alloc(size, caller_tag);
    }
    return AllocateSystem(size, OX_HEAP_SYSTEM_ALIGNMENT, true, caller_tag);
}

void* OxHeapAllocAligned(size_t size, uint32_t alignment, uint32_t caller_tag) {
    if (g_override) {
        return g_override->Alloc(size, caller_tag);
    }
    return AllocateSystem(size, alignment, false, caller_tag);
}

void OxHeapFree(void* pointer, uint32_t caller_tag) {
    if (g_override) {
        g_override->Free(pointer, caller_tag);
        return;
    }
    OxHeapBlockHeader* block = nullptr;
    const SystemRelease release = pointer ? TakeSystemBlock(Address(pointer), &block) : SystemRelease::kNotFound;
    if (release == SystemRelease::kReferenceDropped) {
        return;
    }
    if (release == SystemRelease::kTaken) {
        if (g_fill_flags & OX_HEAP_FILL_ON_FREE) {
            FillBytes(pointer, block->size, GlobalFill());
        }
        block->tag = kSystemFreeTag;
        std::free(block->block_previous);
        return;
    }
    Located found = pointer ? LocateInAreas(pointer) : Located{Located::kNowhere, nullptr, nullptr};
    if (found.where == Located::kHeapArea && found.block->heap == found.area) {
        ReleaseHeapBlock(found.block, GlobalFill(), caller_tag);
        return;
    }
    OxPrintError("Illegal free call @ %x.", caller_tag);
    OxErrorTrap(2);
}

void* OxHeapAddRef(void* pointer, uint32_t caller_tag) {
    OxHeapBlockHeader* block = QueryBlock(pointer, false, caller_tag);
    if (block->references == UINT32_MAX) {
        OxPrintInfo("INFO: Too many references. @ %x", caller_tag);
        return nullptr;
    }
    block->references++;
    return pointer;
}

void* OxHeapNextBlock(void* pointer, uint32_t caller_tag) {
    OxHeapBlockHeader* block = QueryBlock(pointer, true, caller_tag);
    if (!block->heap || !block->list_next) {
        return nullptr;
    }
    return UserOf(block->list_next);
}

uint32_t OxHeapBlockOwner(void* pointer, uint32_t caller_tag) {
    return QueryBlock(pointer, false, caller_tag)->caller_tag;
}

uint64_t OxHeapBlockSerial(void* pointer, uint32_t caller_tag) {
    return QueryBlock(pointer, false, caller_tag)->serial;
}

uint32_t OxHeapBlockSize(void* pointer, uint32_t caller_tag) {
    return QueryBlock(pointer, true, caller_tag)->size;
}

uint32_t OxHeapBlockRefCount(void* pointer, uint32_t caller_tag) {
    return QueryBlock(pointer, false, caller_tag)->references;
}

int OxHeapBlockKind(const void* pointer, uint32_t) {
    OxHeapBlockHeader* block = nullptr;
    return Classify(pointer, &block);
}

void OxHeapSetFillFlags(uint32_t flags, uint32_t) {
    g_fill_flags = flags;
}

void OxHeapSetFill(uint8_t byte, uint8_t mask, uint32_t) {
    g_fill_byte = byte;
    g_fill_mask = mask;
}

void OxHeapSetOverride(OxHeap* heap, uint32_t) {
    g_override = heap;
}

OxHeap* OxHeapGetOverride(uint32_t) {
    return g_override;
}

void OxHeapGetStatistics(OxHeapStatistics* statistics, uint32_t caller_tag) {
    if (g_override) {
        g_override->GetStatistics(statistics, caller_tag);
    } else if (statistics) {
        *statistics = OxHeapStatistics{};
    }
}

void OxHeapReset(uint32_t) {
    g_fill_flags = 0;
    g_fill_state = 0;
    g_fill_byte = 0;
    g_fill_mask = 0;
    g_override = nullptr;
}
