#include "common/lwk_heap.h"
#include "common/lwk_math.h"

#include "common/lwk_log.h"

#include <cinttypes>
#include <cstring>

namespace {

constexpr uintptr_t kHeaderSize = LWK_BLOCK_HEADER_SIZE;
constexpr uintptr_t kAreaSize = LWK_BLOCK_HEAP_AREA_SIZE;
// Headers hold native pointers: every header, and so every payload, is aligned to this.
constexpr uint64_t kHeaderAlignment = alignof(LwkBlockHeader);

static_assert(alignof(LwkBlockHeapArea) == kHeaderAlignment, "both records share one alignment");
static_assert(kHeaderSize % kHeaderAlignment == 0 && kAreaSize % kHeaderAlignment == 0,
              "records keep the payloads behind them aligned");

constexpr uint8_t kInUse = 0x80;
constexpr uint32_t kAskDefault = LWK_COMPACT_MOVE | 0x01;

uintptr_t Address(const void* p) {
    return reinterpret_cast<uintptr_t>(p);
}

LwkBlockHeader* HeaderOf(const void* payload) {
    return reinterpret_cast<LwkBlockHeader*>(Address(payload) - kHeaderSize);
}

LwkBlockHeader* HeaderAt(uintptr_t address) {
    return reinterpret_cast<LwkBlockHeader*>(address);
}

void* PayloadOf(LwkBlockHeader* block) {
    return reinterpret_cast<char*>(block) + kHeaderSize;
}

uintptr_t PayloadStart(const LwkBlockHeader* block) {
    return Address(block) + kHeaderSize;
}

uintptr_t PayloadEnd(const LwkBlockHeader* block) {
    return PayloadStart(block) + block->size;
}

// The boundary a payload is placed on: a multiple of the asked alignment that also keeps the
// header in front of it aligned for its pointers.
uint64_t PlacementOf(uint32_t alignment) {
    uint64_t a = alignment ? alignment : 1;
    while (a % kHeaderAlignment != 0) {
        a *= 2;
    }
    return a;
}

bool HasSignature(const LwkBlockHeader* block) {
    return block->signature[0] == 'L' && block->signature[1] == 'W' && block->signature[2] == 'K';
}

bool IsUsed(const LwkBlockHeader* block) {
    return HasSignature(block) && block->signature[3] == kInUse;
}

bool IsFree(const LwkBlockHeader* block) {
    return HasSignature(block) && block->signature[3] == 0;
}

void SetSignature(LwkBlockHeader* block, uint8_t state) {
    block->signature[0] = 'L';
    block->signature[1] = 'W';
    block->signature[2] = 'K';
    block->signature[3] = state;
}

bool HasAreaTag(const void* area) {
    return area && std::memcmp(static_cast<const LwkBlockHeapArea*>(area)->tag, "OXHL", 4) == 0;
}

void PrintFileLine(const char* file, int line) {
    if (file) {
        LwkLog("%s(%d):\n", file, line);
    }
}

// The area, or null after the bad-area message.
LwkBlockHeapArea* CheckArea(void* area) {
    if (!HasAreaTag(area)) {
        LwkLog("[LWK]This Address is not Heap Area(Illegal Heap Area).\n");
        return nullptr;
    }
    return static_cast<LwkBlockHeapArea*>(area);
}

// The header of a payload carrying the signature, or null after the bad-block message.
LwkBlockHeader* CheckBlock(void* payload, const char* file, int line) {
    if (!payload || !HasSignature(HeaderOf(payload))) {
        LwkLog("[LWK]Illegal heap block.\n");
        PrintFileLine(file, line);
        return nullptr;
    }
    return HeaderOf(payload);
}

void AllocationFailed(const char* file, int line) {
    LwkLog("[Lwk]Heap Allocation fail.\n");
    PrintFileLine(file, line);
}

void Unlink(LwkBlockHeader*& head, LwkBlockHeader* block) {
    if (block->list_prev) {
        block->list_prev->list_next = block->list_next;
    } else if (head == block) {
        head = block->list_next;
    }
    if (block->list_next) {
        block->list_next->list_prev = block->list_prev;
    }
    block->list_prev = nullptr;
    block->list_next = nullptr;
}

void PushFront(LwkBlockHeader*& head, LwkBlockHeader* block) {
    block->list_prev = nullptr;
    block->list_next = head;
    if (head) {
        head->list_prev = block;
    }
    head = block;
}

// Into the free list in front of the first block of equal or greater size.
void InsertFree(LwkBlockHeapArea* area, LwkBlockHeader* block) {
    LwkBlockHeader* prev = nullptr;
    LwkBlockHeader* at = area->free_list;
    while (at && at->size < block->size) {
        prev = at;
        at = at->list_next;
    }
    block->list_prev = prev;
    block->list_next = at;
    if (at) {
        at->list_prev = block;
    }
    if (prev) {
        prev->list_next = block;
    } else {
        area->free_list = block;
    }
}

// Marks a block in use for an allocation (size, address links and list links stay).
void TakeBlock(LwkBlockHeapArea* area, LwkBlockHeader* block, uint32_t alignment, int line) {
    SetSignature(block, kInUse);
    block->file = nullptr;
    block->line = line;
    block->area = area;
    block->alignment = alignment;
    block->serial = area->serial++;
    std::memset(block->reserved, 0, sizeof(block->reserved));
    block->reserved2 = 0;
}

LwkHeap* g_objectHeap = nullptr;
LwkHeap* g_dataHeap = nullptr;
LwkHeap* g_stringHeap = nullptr;

} // namespace

LwkHeap* LwkWorkHeap = nullptr;

void LwkHeapStatusInit(LwkHeapStatus* status) {
    if (status) {
        std::memset(status, 0, sizeof(*status));
    }
}

// ---- block heap ---------------------------------------------------------------------------

bool LwkBlockHeapInit(void* area_memory, uint32_t size, uint32_t alignment) {
    if (!area_memory) {
        return false;
    }
    if (Address(area_memory) % kHeaderAlignment != 0) {
        LwkLog("[LWK]Heap area is not pointer aligned.\n");
        return false;
    }
    uint64_t boundary = PlacementOf(alignment);
    uint64_t first = Address(area_memory) + kAreaSize + kHeaderSize;
    uint64_t rest = first % boundary;
    uint64_t offset = rest == 0 ? kAreaSize + kHeaderSize : boundary - rest + kAreaSize + kHeaderSize;
    if (size <= offset) {
        LwkLog("[LWK]Too small heap area.\n");
        return false;
    }

    auto* area = static_cast<LwkBlockHeapArea*>(area_memory);
    std::memset(area, 0, sizeof(*area));
    std::memcpy(area->tag, "OXHL", 4);
    area->self = area;
    area->size = size;
    area->alignment = alignment;
    area->block_count = 1;
    area->used_count = 0;
    area->free_count = 1;
    area->serial = LWK_BLOCK_FIRST_SERIAL;

    LwkBlockHeader* block = HeaderAt(Address(area) + offset - kHeaderSize);
    std::memset(block, 0, sizeof(*block));
    SetSignature(block, 0);
    block->area = area;
    block->size = static_cast<uint32_t>(size - offset);
    block->alignment = alignment;
    area->first_block = block;
    area->free_list = block;
    return true;
}

void* LwkBlockHeapAlloc(void* area_memory, size_t size, uint32_t alignment, const char* file, int line) {
    LwkBlockHeapArea* area = CheckArea(area_memory);
    if (!area || size > UINT32_MAX) {
        AllocationFailed(file, line);
        return nullptr;
    }
    if (alignment == 0) {
        alignment = area->alignment;
    }
    const uint64_t boundary = PlacementOf(alignment);

    for (LwkBlockHeader* block = area->free_list; block; block = block->list_next) {
        if (block->size < size) {
            continue;
        }
        const uintptr_t start = PayloadStart(block);
        const uintptr_t end = PayloadEnd(block);
        const uintptr_t placed = (end - size) / boundary * boundary;

        if (placed >= start && placed - start > 2 * kHeaderSize) {
            // Split: the new block takes the high end, the free block keeps the rest.
            Unlink(area->free_list, block);
            LwkBlockHeader* taken = HeaderAt(placed - kHeaderSize);
            std::memset(taken, 0, sizeof(*taken));
            TakeBlock(area, taken, alignment, line);
            taken->size = static_cast<uint32_t>(end - placed);
            taken->addr_prev = block;
            taken->addr_next = block->addr_next;
            if (block->addr_next) {
                block->addr_next->addr_prev = taken;
            }
            block->addr_next = taken;
            block->size = static_cast<uint32_t>(Address(taken) - Address(block) - kHeaderSize);
            PushFront(area->used_list, taken);
            InsertFree(area, block);
            area->block_count++;
            area->used_count++;
            return PayloadOf(taken);
        }
        if (start % boundary == 0) {
            // Too little would stay free: the whole block is handed out where it lies.
            Unlink(area->free_list, block);
            TakeBlock(area, block, alignment, line);
            PushFront(area->used_list, block);
            area->used_count++;
            area->free_count--;
            return PayloadOf(block);
        }
        // No aligned payload fits in this block; try the next one.
    }
    AllocationFailed(file, line);
    return nullptr;
}

bool LwkBlockHeapFree(void* payload, const char* file, int line) {
    if (!payload || !IsUsed(HeaderOf(payload))) {
        LwkLog("[LWK]Illegal Free call.\n");
        PrintFileLine(file, line);
        return false;
    }
    LwkBlockHeader* block = HeaderOf(payload);
    LwkBlockHeapArea* area = CheckArea(block->area);
    if (!area) {
        return false;
    }

    block->signature[3] = 0;
    Unlink(area->used_list, block);

    LwkBlockHeader* next = block->addr_next;
    if (next && IsFree(next)) {
        Unlink(area->free_list, next);
        block->size = static_cast<uint32_t>(PayloadEnd(next) - PayloadStart(block));
        block->addr_next = next->addr_next;
        if (block->addr_next) {
            block->addr_next->addr_prev = block;
        }
        std::memset(next->signature, 0, sizeof(next->signature));
        area->free_count--;
        area->block_count--;
    }
    LwkBlockHeader* prev = block->addr_prev;
    if (prev && IsFree(prev)) {
        Unlink(area->free_list, prev);
        prev->size = static_cast<uint32_t>(PayloadEnd(block) - PayloadStart(prev));
        prev->addr_next = block->addr_next;
        if (prev->addr_next) {
            prev->addr_next->addr_prev = prev;
        }
        std::memset(block->signature, 0, sizeof(block->signature));
        area->free_count--;
        area->block_count--;
        block = prev;
    }
    area->used_count--;
    area->free_count++;
    InsertFree(area, block);
    return true;
}

bool LwkBlockHeapGetStatus(const LwkHeap* heap, void* area_memory, LwkHeapStatus* status) {
    LwkBlockHeapArea* area = CheckArea(area_memory);
    if (!area || !status) {
        return false;
    }
    LwkHeapStatus s;
    LwkHeapStatusInit(&s);
    s.area_size = area->size;
    for (LwkBlockHeader* block = area->first_block; block; block = block->addr_next) {
        s.block_count++;
        if (IsUsed(block)) {
            s.used_bytes += block->size;
            s.used_bytes_with_headers += block->size + kHeaderSize;
            if (block->size > s.largest_used) {
                s.largest_used = block->size;
            }
            s.used_count++;
        } else {
            s.free_bytes += block->size;
            s.free_bytes_with_headers += block->size + kHeaderSize;
            if (block->size > s.largest_free) {
                s.largest_free = block->size;
            }
            s.free_count++;
        }
    }
    s.peak_bytes = heap ? heap->GetPeakBytes() : 0;
    *status = s;
    return true;
}

void LwkBlockHeapReport(void* area_memory) {
    LwkBlockHeapArea* area = CheckArea(area_memory);
    if (!area) {
        return;
    }
    for (LwkBlockHeader* block = area->used_list; block; block = block->list_next) {
        if (block->file && block->file[0]) {
            LwkLog("%s(%d):Adr=0x%08" PRIxPTR ", Size=%d, Align=%d\n", block->file, block->line,
                   Address(PayloadOf(block)), static_cast<int>(block->size),
                   static_cast<int>(block->alignment));
        } else {
            LwkLog("Addr=0x%08" PRIxPTR ", Size=%d, Align=%d\n", Address(PayloadOf(block)),
                   static_cast<int>(block->size), static_cast<int>(block->alignment));
        }
    }
}

bool LwkBlockHeapCheck(void* area_memory, const char* file, int line) {
    auto fail = [&](const char* text) {
        LwkLog("%s", text);
        PrintFileLine(file, line);
        return false;
    };
    if (!HasAreaTag(area_memory)) {
        return fail("[LWK]Bad heap area.\n");
    }
    auto* area = static_cast<LwkBlockHeapArea*>(area_memory);
    if (area->used_count + area->free_count != area->block_count) {
        return fail("[LWK]Bad heap block count.\n");
    }
    uint32_t n = 0;
    for (LwkBlockHeader* block = area->first_block; block && n < area->block_count;
         block = block->addr_next, ++n) {
        if (!HasSignature(block)) {
            return fail("[LWK]Bad heap block chain.\n");
        }
    }
    n = 0;
    for (LwkBlockHeader* block = area->used_list; block && n < area->used_count;
         block = block->list_next, ++n) {
        if (!IsUsed(block)) {
            return fail("[LWK]Bad heap use block chain.\n");
        }
    }
    n = 0;
    for (LwkBlockHeader* block = area->free_list; block && n < area->free_count;
         block = block->list_next, ++n) {
        if (!IsFree(block)) {
            return fail("[LWK]Bad Heap Free Block Chain.\n");
        }
    }
    return true;
}

int LwkBlockHeapCompact(void* area_memory, LwkCompactAsk ask, LwkCompactMoved moved, void* user,
                        const char* file, int line) {
    LwkBlockHeapArea* area = CheckArea(area_memory);
    if (!area) {
        return 0;
    }
    LwkBlockHeader* block = area->first_block;
    while (block && block->addr_next) {
        block = block->addr_next;
    }

    int count = 0;
    while (block) {
        LwkBlockHeader* next = block->addr_next;
        if (!IsUsed(block) || !next || !IsFree(next)) {
            block = block->addr_prev;
            continue;
        }
        const uint64_t boundary = PlacementOf(block->alignment);
        const uintptr_t target = (Address(block) + 2 * kHeaderSize + next->size) / boundary * boundary;
        const uintptr_t target_header = target - kHeaderSize;
        if (target_header < Address(block) + kHeaderSize) {
            block = block->addr_prev;
            continue;
        }
        void* old_payload = PayloadOf(block);
        const uint32_t flags = ask ? ask(old_payload, reinterpret_cast<void*>(target), user) : kAskDefault;
        if (!(flags & LWK_COMPACT_MOVE)) {
            if (flags & LWK_COMPACT_STOP) {
                break;
            }
            block = block->addr_prev;
            continue;
        }

        // Take both blocks out of their lists while their headers are still in place.
        const uintptr_t free_end = PayloadEnd(next);
        LwkBlockHeader* after = next->addr_next;
        LwkBlockHeader* before = block->addr_prev;
        LwkBlockHeader* used_prev = block->list_prev;
        LwkBlockHeader* used_next = block->list_next;
        Unlink(area->free_list, next);
        LwkBlockHeader saved_free = *next;

        std::memmove(reinterpret_cast<void*>(target_header), block, kHeaderSize + block->size);
        LwkBlockHeader* moving = HeaderAt(target_header);
        LwkBlockHeader* gap = block;
        *gap = saved_free;

        moving->size = static_cast<uint32_t>(free_end - target);
        moving->addr_prev = gap;
        moving->addr_next = after;
        if (after) {
            after->addr_prev = moving;
        }
        moving->list_prev = used_prev;
        moving->list_next = used_next;
        if (used_prev) {
            used_prev->list_next = moving;
        } else {
            area->used_list = moving;
        }
        if (used_next) {
            used_next->list_prev = moving;
        }

        gap->size = static_cast<uint32_t>(target_header - Address(gap) - kHeaderSize);
        gap->addr_prev = before;
        gap->addr_next = moving;
        if (!before) {
            area->first_block = gap;
        }
        // The gap goes through the ordinary free, which merges it with a free predecessor.
        SetSignature(gap, kInUse);
        gap->line = line;
        gap->file = nullptr;
        PushFront(area->used_list, gap);
        area->free_count--;
        area->used_count++;
        LwkBlockHeapFree(PayloadOf(gap), file, line);

        if (moved) {
            moved(old_payload, PayloadOf(moving), user);
        }
        count++;
        if (flags & LWK_COMPACT_STOP) {
            break;
        }
        block = moving->addr_prev;
    }
    return count;
}

uint32_t LwkBlockHeapGetSize(void* area_memory) {
    LwkBlockHeapArea* area = CheckArea(area_memory);
    return area ? area->size : 0;
}

uint32_t LwkBlockHeapGetAlignment(void* area_memory) {
    LwkBlockHeapArea* area = CheckArea(area_memory);
    return area ? area->alignment : 0;
}

uint32_t LwkBlockHeapBlockSize(void* payload, const char* file, int line) {
    LwkBlockHeader* block = CheckBlock(payload, file, line);
    return block ? block->size : 0;
}

int LwkBlockHeapBlockLine(void* payload, const char* file, int line) {
    LwkBlockHeader* block = CheckBlock(payload, file, line);
    return block ? block->line : 0;
}

const char* LwkBlockHeapBlockFile(void* payload, const char* file, int line) {
    LwkBlockHeader* block = CheckBlock(payload, file, line);
    return block ? block->file : nullptr;
}

uint64_t LwkBlockHeapBlockSerial(void* payload, const char* file, int line) {
    LwkBlockHeader* block = CheckBlock(payload, file, line);
    return block ? block->serial : 0;
}

void* LwkBlockHeapFirstFree(void* area_memory) {
    LwkBlockHeapArea* area = CheckArea(area_memory);
    return area && area->free_list ? PayloadOf(area->free_list) : nullptr;
}

void* LwkBlockHeapFirstUsed(void* area_memory) {
    LwkBlockHeapArea* area = CheckArea(area_memory);
    return area && area->used_list ? PayloadOf(area->used_list) : nullptr;
}

void* LwkBlockHeapNextInList(void* payload, const char* file, int line) {
    LwkBlockHeader* block = CheckBlock(payload, file, line);
    return block && block->list_next ? PayloadOf(block->list_next) : nullptr;
}

void LwkBlockHeapSetCaller(LwkHeapCallerRecord* record, const char* name) {
    if (!record || !record->name) {
        return;
    }
    if (!name) {
        name = "[ERR]Cannot identify calling object.";
    }
    size_t length = std::strlen(name);
    const size_t keep = LWK_HEAP_CALLER_NAME_SIZE - 1;
    if (length > keep) {
        name += length - keep;
        length = keep;
    }
    std::memcpy(record->name, name, length);
    record->name[length] = '\0';
}

// ---- LwkHeap ------------------------------------------------------------------------------

LwkHeap::LwkHeap(void* /*area*/, uint32_t area_size, uint32_t default_alignment)
    : m_area(nullptr), m_areaSize(area_size), m_defaultAlignment(default_alignment), m_fillFlags(0),
      m_randomState(uint32_t(LwkRandomI(255))), m_bytesInUse(0), m_peakBytes(0), m_fillByte(0), m_randomMask(0) {}

LwkHeap::~LwkHeap() = default;

int LwkHeap::GetStatus(LwkHeapStatus* /*status*/) {
    return 0;
}

uint32_t LwkHeap::GetAreaSize() {
    return m_areaSize;
}

uint32_t LwkHeap::GetAlignment() {
    return m_defaultAlignment;
}

const char* LwkHeap::GetBlockFile(void* /*p*/, const char* /*file*/, int /*line*/) {
    return nullptr;
}

int LwkHeap::GetBlockLine(void* /*p*/, const char* /*file*/, int /*line*/) {
    return 0;
}

uint32_t LwkHeap::GetBlockSize(void* /*p*/, const char* /*file*/, int /*line*/) {
    return 0;
}

void LwkHeap::ReportBlocks() {}

void LwkHeap::SetFill(uint32_t flags, uint8_t fill_byte, uint8_t random_mask) {
    m_fillFlags = flags;
    m_fillByte = fill_byte;
    m_randomMask = random_mask;
}

void LwkHeap::Fill(void* p, size_t bytes, uint32_t flag) {
    if (!p || bytes == 0 || !(m_fillFlags & flag)) {
        return;
    }
    auto* out = static_cast<uint8_t*>(p);
    if (m_randomMask == 0) {
        std::memset(out, m_fillByte, bytes);
        return;
    }
    m_fillByte &= static_cast<uint8_t>(~m_randomMask);
    for (size_t i = 0; i < bytes; ++i) {
        m_randomState ^= uint32_t(LwkRandomI(255));
        out[i] = static_cast<uint8_t>((m_randomState & m_randomMask) | m_fillByte);
    }
}

// ---- LwkHeapTrace -------------------------------------------------------------------------

LwkHeapTrace::LwkHeapTrace(void* area, uint32_t area_size, uint32_t default_alignment)
    : LwkHeap(area, area_size, default_alignment) {
    if (LwkBlockHeapInit(area, area_size, default_alignment)) {
        m_area = area;
    }
}

LwkHeapTrace::~LwkHeapTrace() = default;

void* LwkHeapTrace::Alloc(size_t size) {
    return Alloc(size, nullptr, 0);
}

void* LwkHeapTrace::Alloc(size_t size, const char* file, int line) {
    return AllocAligned(size, m_defaultAlignment, file, line);
}

void* LwkHeapTrace::AllocAligned(size_t size, uint32_t alignment) {
    return AllocAligned(size, alignment, nullptr, 0);
}

void* LwkHeapTrace::AllocAligned(size_t size, uint32_t alignment, const char* file, int line) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_area) {
        return nullptr;
    }
    void* p = LwkBlockHeapAlloc(m_area, size, alignment ? alignment : m_defaultAlignment, file, line);
    if (p) {
        Fill(p, size, LWK_HEAP_FILL_NEW);
        const uint32_t in_use = m_bytesInUse + HeaderOf(p)->size + uint32_t(kHeaderSize);
        __atomic_store_n(&m_bytesInUse, in_use, __ATOMIC_RELAXED);
        if (in_use > m_peakBytes) {
            __atomic_store_n(&m_peakBytes, in_use, __ATOMIC_RELAXED);
        }
    }
    return p;
}

int LwkHeapTrace::Free(void* p) {
    return Free(p, nullptr, 0);
}

int LwkHeapTrace::Free(void* p, const char* file, int line) {
    std::lock_guard<std::mutex> hold(m_lock);
    // Only a block in use is filled and counted; anything else is refused by the block free.
    uint32_t size = 0;
    if (p && IsUsed(HeaderOf(p))) {
        size = HeaderOf(p)->size;
        Fill(p, size, LWK_HEAP_FILL_FREED);
    }
    if (!LwkBlockHeapFree(p, file, line)) {
        return 0;
    }
    __atomic_store_n(&m_bytesInUse, m_bytesInUse - (size + uint32_t(kHeaderSize)), __ATOMIC_RELAXED);
    return -static_cast<int>(size + kHeaderSize);
}

int LwkHeapTrace::GetStatus(LwkHeapStatus* status) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_area) {
        LwkBlockHeapGetStatus(this, m_area, status);
    }
    return 1;
}

uint32_t LwkHeapTrace::GetAreaSize() {
    return m_area ? LwkBlockHeapGetSize(m_area) : m_areaSize;
}

uint32_t LwkHeapTrace::GetAlignment() {
    return m_area ? LwkBlockHeapGetAlignment(m_area) : m_defaultAlignment;
}

const char* LwkHeapTrace::GetBlockFile(void* p, const char* file, int line) {
    std::lock_guard<std::mutex> hold(m_lock);
    return LwkBlockHeapBlockFile(p, file, line);
}

int LwkHeapTrace::GetBlockLine(void* p, const char* file, int line) {
    std::lock_guard<std::mutex> hold(m_lock);
    return LwkBlockHeapBlockLine(p, file, line);
}

uint32_t LwkHeapTrace::GetBlockSize(void* p, const char* file, int line) {
    std::lock_guard<std::mutex> hold(m_lock);
    return LwkBlockHeapBlockSize(p, file, line);
}

void LwkHeapTrace::ReportBlocks() {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_area) {
        LwkBlockHeapReport(m_area);
    }
}

bool LwkHeapTrace::Check(const char* file, int line) {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_area ? LwkBlockHeapCheck(m_area, file, line) : false;
}

// ---- heap slots ---------------------------------------------------------------------------

void* LwkAllocObject(size_t size, uint32_t alignment, const char* file, int line) {
    return g_objectHeap ? g_objectHeap->AllocAligned(size, alignment, file, line) : nullptr;
}

void* LwkAllocData(size_t size, uint32_t alignment, const char* file, int line) {
    return g_dataHeap ? g_dataHeap->AllocAligned(size, alignment, file, line) : nullptr;
}

void* LwkAllocString(size_t size, uint32_t alignment, const char* file, int line) {
    return g_stringHeap ? g_stringHeap->AllocAligned(size, alignment, file, line) : nullptr;
}

void LwkFreeObject(void* p, const char* file, int line) {
    if (g_objectHeap) {
        g_objectHeap->Free(p, file, line);
    }
}

void LwkFreeData(void* p, const char* file, int line) {
    if (g_dataHeap) {
        g_dataHeap->Free(p, file, line);
    }
}

void LwkFreeString(void* p, const char* file, int line) {
    if (g_stringHeap) {
        g_stringHeap->Free(p, file, line);
    }
}

void LwkSetObjectHeap(LwkHeap* heap) {
    g_objectHeap = heap;
}

void LwkSetDataHeap(LwkHeap* heap) {
    g_dataHeap = heap;
}

void LwkSetStringHeap(LwkHeap* heap) {
    g_stringHeap = heap;
}

LwkHeap* LwkGetObjectHeap() {
    return g_objectHeap;
}

LwkHeap* LwkGetDataHeap() {
    return g_dataHeap;
}

LwkHeap* LwkGetStringHeap() {
    return g_stringHeap;
}

void LwkDefaultHeaps() {
    if (!g_objectHeap) {
        return;
    }
    if (!g_dataHeap) {
        g_dataHeap = g_objectHeap;
    }
    if (!g_stringHeap) {
        g_stringHeap = g_objectHeap;
    }
}

void LwkReleaseHeaps() {
    if (g_objectHeap) {
        g_objectHeap->ReportBlocks();
    }
    if (g_dataHeap && g_dataHeap != g_objectHeap) {
        g_dataHeap->ReportBlocks();
    }
    if (g_stringHeap && g_stringHeap != g_objectHeap && g_stringHeap != g_dataHeap) {
        g_stringHeap->ReportBlocks();
    }
    g_objectHeap = nullptr;
    g_dataHeap = nullptr;
    g_stringHeap = nullptr;
}
