// Containers, their data blocks and the object manager with its deferred deletion.
#include "zerith/ze_container.h"

#include "kx/kx_file.h"
#include "oxmere/ox_heap.h"
#include "zerith/ze_system.h"

#include <cstring>
#include <new>

namespace {

// The one manager that new containers register with, set by ZeObjectManagerCreate and cleared by
// ZeObjectManagerDestroy.
ZeObjectManager* g_manager = nullptr;

// Copies the bytes because the address may not be aligned for a word. The value is in the
// machine's byte order, unlike a tag.
uint32_t ReadWord(const unsigned char* bytes) {
    uint32_t value;
    std::memcpy(&value, bytes, 4);
    return value;
}

// Puts the first byte highest whatever the machine's byte order: the letters NZIF give 0x4E5A4946.
uint32_t ReadTag(const unsigned char* bytes) {
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

// Bytes of the block at `data` that a copy takes, bounded by `size`; 0 when the block is refused.
//
// A chunk file's copy runs from its start to the end of its offset list or to 16 bytes past the
// start of its "NEND" chunk, whichever lies further, so that the header, the data area and the
// offset list all come along.
size_t MeasureBlock(const unsigned char* data, size_t size) {
    if (size < 16) {
        return 0;
    }
    const uint32_t tag = ReadTag(data);
    if (tag == KX_TAG_NZIF || tag == KX_TAG_NLIF) {
        if (size < KX_CHUNK_FILE_HEADER_SIZE) {
            return 0;
        }
        // Offsets are widened to 64 bits so that the sums below cannot wrap round and slip past
        // the size checks.
        const uint64_t data_offset = ReadWord(data + 12);
        const uint64_t list_offset = ReadWord(data + 20);
        if (data_offset < KX_CHUNK_FILE_HEADER_SIZE) {
            return 0;
        }
        uint64_t position = data_offset;
        uint64_t chunk_end = 0;
        for (;;) {
            // Checked before each chunk head is read. Every step moves on by at least a head, so
            // the loop ends even with chunks of length zero.
            if (position + KX_CHUNK_HEAD_SIZE > size) {
                return 0;
            }
            if (ReadTag(data + position) == KX_TAG_NEND) {
                chunk_end = position + 16;
                break;
            }
            position += KX_CHUNK_HEAD_SIZE + uint64_t(ReadWord(data + position + 4));
        }
        if (list_offset + KX_OFFSET_LIST_HEADER_SIZE > size) {
            return 0;
        }
        const int32_t entries = int32_t(ReadWord(data + list_offset + 8));
        if (entries < 0) {
            return 0;
        }
        const uint64_t list_end = list_offset + KX_OFFSET_LIST_HEADER_SIZE + uint64_t(entries) * 4;
        const uint64_t end = list_end > chunk_end ? list_end : chunk_end;
        return end <= size ? size_t(end) : 0;
    }
    // Other blocks give their payload size in the second word and the payload's offset in the
    // third. A header from AllocEmptyData with 32 and 16 measures 48 bytes.
    const uint64_t end = uint64_t(ReadWord(data + 4)) + uint64_t(ReadWord(data + 8));
    return end >= 16 && end <= size ? size_t(end) : 0;
}

uint32_t AskMove(void* old_pointer, void* new_pointer, void* user);
void Moved(void* old_pointer, void* new_pointer, void* user);

// Released containers are searched too, since they keep their data until a release pass deletes
// them.
ZeContainer* FindOwner(ZeObjectManager* manager, void* data) {
    for (ZeContainer* list : {manager->m_pLive, manager->m_pReleased}) {
        for (ZeContainer* c = list; c; c = c->m_pNext) {
            if (c->m_pData == data) {
                return c;
            }
        }
    }
    return nullptr;
}

uint32_t AskMove(void* old_pointer, void* new_pointer, void* user) {
    ZeContainer* owner = FindOwner(static_cast<ZeObjectManager*>(user), old_pointer);
    // Blocks from ZeObjectManagerAlloc belong to no container, so they get this answer.
    if (!owner) {
        return 9;
    }
    owner->CanRelocate(old_pointer, new_pointer);
    return 5;
}

void Moved(void* old_pointer, void* new_pointer, void* user) {
    ZeContainer* owner = FindOwner(static_cast<ZeObjectManager*>(user), old_pointer);
    if (!owner) {
        ZeReportError(ZE_LEVEL_FATAL, ZE_ERR_UNEXPECTED);
        return;
    }
    // The container's pointer is replaced only after the call, so an override has to use the new
    // pointer it is given. FindOwner also needs the old value to find the container.
    owner->OnRelocated(old_pointer, new_pointer);
    owner->m_pData = new_pointer;
}

int64_t CountList(const ZeContainer* head) {
    int64_t n = 0;
    for (const ZeContainer* c = head; c; c = c->m_pNext) {
        ++n;
    }
    return n;
}

} // namespace

// ---- containers ------------------------------------------------------------------------------

ZeContainer::ZeContainer(const void* data, size_t size)
    : m_pPrevious(nullptr), m_pNext(nullptr), m_iKeepAlive(0), m_pData(nullptr), m_pManager(nullptr),
      m_iListState(ZE_LIST_NONE), m_iWordA(0), m_iWordB(0), m_iLoadState(0), m_pImpl(nullptr),
      m_bImplOwned(0), m_uDataSize(0) {
    m_pManager = g_manager;
    if (!m_pManager) {
        ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_NO_OBJECT_MANAGER);
        AddFlags(ZE_CONTAINER_FAILED);
        return;
    }
    // Registered before the copy, so a container whose copy fails is still on the live list and
    // its destructor takes it off as usual.
    m_pManager->Register(this);
    if (data && !CopyData(data, size)) {
        AddFlags(ZE_CONTAINER_FAILED);
    }
}

ZeContainer::~ZeContainer() {
    if (!m_pManager) {
        ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_NO_OBJECT_MANAGER);
        AddFlags(ZE_CONTAINER_FAILED);
    } else {
        if (m_pData) {
            m_pManager->Free(m_pData);
            m_pData = nullptr;
        }
        // Works for either list, so a container may be deleted directly or by a release pass.
        m_pManager->Unlink(this);
    }
    SetTag(OX_TAG('D', 'E', 'A', 'D'));
}

// Expects a container without data, because the pointer is overwritten and a former block would
// not be freed.
int ZeContainer::CopyData(const void* data, size_t size) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    const size_t copy_size = MeasureBlock(bytes, size);
    if (copy_size == 0) {
        // A model file that does not hold together is bad model data; any other block that
        // cannot be copied is a failed container copy.
        const bool model = size >= 4 && (ReadTag(bytes) == KX_TAG_NZIF || ReadTag(bytes) == KX_TAG_NLIF);
        ZeReportError(ZE_LEVEL_ERROR, model ? ZE_ERR_BAD_MODEL_CHUNK : ZE_ERR_CONTAINER_ALLOC);
        return 0;
    }
    void* block = m_pManager->Alloc(copy_size);
    if (!block) {
        ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_CONTAINER_ALLOC);
        return 0;
    }
    std::memcpy(block, bytes, copy_size);
    m_pData = block;
    m_uDataSize = copy_size;
    return 1;
}

// Returns null once the manager has taken the container over, so a caller can write the result
// back to its own pointer. Without a manager it returns the container, which then remains the
// caller's to delete. Deletion waits for a release pass.
ZeContainer* ZeContainer::Release() {
    if (!m_pManager) {
        return this;
    }
    m_pManager->ReleaseContainer(this);
    return nullptr;
}

int32_t ZeContainer::GetDataType() {
    if (!m_pData) {
        return 0;
    }
    uint16_t word;
    std::memcpy(&word, static_cast<unsigned char*>(m_pData) + 12, 2);
    // The type is the low four bits of the 16-bit word at byte 12: 0x0123 gives 3.
    return word & 0xF;
}

int32_t ZeContainer::GetClassValue() {
    return 0;
}

int ZeContainer::AllocEmptyData(uint32_t payload_size) {
    if (m_pData || !m_pManager) {
        return 0;
    }
    // Rounds up to a multiple of 16, with a 16-byte header added below: a request for 20 gives a
    // payload of 32 and a block of 48.
    const size_t payload = (size_t(payload_size) + 15) & ~size_t(15);
    unsigned char* block = static_cast<unsigned char*>(m_pManager->Alloc(payload + 16));
    if (!block) {
        ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_CONTAINER_ALLOC);
        return 0;
    }
    std::memset(block, 0, payload + 16);
    // The payload size and its offset stand in the words that MeasureBlock reads, so the block can
    // itself be copied into another container. The first word is overwritten by the tag.
    const uint32_t header[4] = {0, uint32_t(payload), 16, 0};
    std::memcpy(block, header, sizeof header);
    std::memcpy(block, "TPME", 4);
    m_pData = block;
    m_uDataSize = payload + 16;
    return 1;
}

// ---- the manager -----------------------------------------------------------------------------

ZeObjectManager::ZeObjectManager(OxHeap* heap)
    : m_pHeap(heap), m_pLive(nullptr), m_pReleased(nullptr), m_uCount(0), m_bCompactionRequested(0) {
    SetTag(OX_TAG('Z', 'O', 'M', 'N'));
}

ZeObjectManager::~ZeObjectManager() {
    // Passes as frame ends run them, so a container still goes before what it was released after
    // (an object before its model).
    while (m_pReleased) {
        RunReleasePass();
    }
    if (m_pLive || m_uCount != 0) {
        ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_CONTAINERS_REMAIN);
    }
    // Containers left alive lose their manager: their later deletion reports it instead of
    // reaching a manager that is gone.
    for (ZeContainer* c = m_pLive; c;) {
        ZeContainer* next = c->m_pNext;
        c->m_pManager = nullptr;
        c->m_pPrevious = c->m_pNext = nullptr;
        c->m_iListState = ZE_LIST_NONE;
        c = next;
    }
    m_pLive = nullptr;
    SetTag(OX_TAG('D', 'E', 'A', 'D'));
}

// New containers go to the front, so the list runs from newest to oldest. One already on a list is
// ignored.
void ZeObjectManager::Register(ZeContainer* container) {
    if (container->m_iListState != ZE_LIST_NONE) {
        return;
    }
    container->m_pPrevious = nullptr;
    container->m_pNext = m_pLive;
    if (m_pLive) {
        m_pLive->m_pPrevious = container;
    }
    m_pLive = container;
    container->m_iListState = ZE_LIST_LIVE;
    ++m_uCount;
}

// The list state tells which head to correct when the container is first. A container on no list
// is left alone, so a second call does not lower the count again.
void ZeObjectManager::Unlink(ZeContainer* container) {
    ZeContainer** head = nullptr;
    if (container->m_iListState == ZE_LIST_LIVE) {
        head = &m_pLive;
    } else if (container->m_iListState == ZE_LIST_RELEASED) {
        head = &m_pReleased;
    } else {
        return;
    }
    if (container->m_pPrevious) {
        container->m_pPrevious->m_pNext = container->m_pNext;
    } else {
        *head = container->m_pNext;
    }
    if (container->m_pNext) {
        container->m_pNext->m_pPrevious = container->m_pPrevious;
    }
    container->m_pPrevious = container->m_pNext = nullptr;
    container->m_iListState = ZE_LIST_NONE;
    --m_uCount;
}

void ZeObjectManager::ReleaseContainer(ZeContainer* container) {
    // A second release does nothing, so the container cannot be queued twice.
    if (container->m_iListState != ZE_LIST_LIVE) {
        return;
    }
    Unlink(container);
    ++m_uCount; // Unlink counted it out; it stays registered
    container->m_pPrevious = nullptr;
    // Goes to the front, so within a pass the container released last is looked at first.
    container->m_pNext = m_pReleased;
    if (m_pReleased) {
        m_pReleased->m_pPrevious = container;
    }
    m_pReleased = container;
    container->m_iListState = ZE_LIST_RELEASED;
}

// A keep-alive count of 0 drops to -1 and the container goes in the first pass; a count of 2 lasts
// two passes and goes in the third. The next pointer is read before the deletion, so a destructor
// must not delete that neighbour directly. A container it releases instead joins the front and
// waits for the next pass.
void ZeObjectManager::RunReleasePass() {
    for (ZeContainer* c = m_pReleased; c;) {
        ZeContainer* next = c->m_pNext;
        if (--c->m_iKeepAlive < 0) {
            delete c; // the destructor unlinks it and counts it out
        }
        c = next;
    }
}

void ZeObjectManager::EndFrame() {
    // Runs before the compaction, so blocks of containers deleted now are already free when the
    // heap closes its gaps.
    RunReleasePass();
    if (m_bCompactionRequested) {
        // The request is used up even when the manager has no heap of its own to compact.
        m_bCompactionRequested = 0;
        if (m_pHeap) {
            m_pHeap->Compact(AskMove, Moved, this);
        }
    }
}

// Without a heap of its own the manager uses the general one. Free makes the same choice, so a
// block must go back to the manager it came from.
void* ZeObjectManager::Alloc(size_t bytes) {
    return m_pHeap ? m_pHeap->Alloc(bytes) : OxHeapAlloc(bytes);
}

void ZeObjectManager::Free(void* pointer) {
    if (!pointer) {
        return;
    }
    if (m_pHeap) {
        m_pHeap->Free(pointer);
    } else {
        OxHeapFree(pointer);
    }
}

int ZeObjectManagerCreate(OxHeap* heap) {
    // A second call fails and leaves the existing manager in use.
    if (g_manager) {
        ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_OBJECT_MANAGER_EXISTS);
        return 0;
    }
    g_manager = new (std::nothrow) ZeObjectManager(heap);
    if (!g_manager) {
        ZeReportError(ZE_LEVEL_FATAL, ZE_ERR_OBJECT_MANAGER_INIT);
        return 0;
    }
    return 1;
}

void ZeObjectManagerDestroy() {
    if (!g_manager) {
        ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_NO_OBJECT_MANAGER);
        return;
    }
    ZeObjectManager* manager = g_manager;
    // The global pointer is cleared only afterwards, so destructors run by the last passes still
    // reach the manager through the global functions.
    delete manager;
    g_manager = nullptr;
}

// Succeeds when there is no manager; one that still exists is reported and gives 0.
int ZeObjectManagerCheckEmpty() {
    if (g_manager) {
        ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_OBJECT_MANAGER_REMAINS);
        return 0;
    }
    return 1;
}

ZeObjectManager* ZeGetObjectManager() {
    return g_manager;
}

OxHeap* ZeObjectManagerGetHeap() {
    return g_manager ? g_manager->m_pHeap : nullptr;
}

void* ZeObjectManagerAlloc(size_t bytes) {
    return g_manager ? g_manager->Alloc(bytes) : nullptr;
}

void ZeObjectManagerFree(void* pointer) {
    if (g_manager) {
        g_manager->Free(pointer);
    } else if (pointer) {
        // With the manager gone, the pointer is taken to come from the general heap, which a
        // manager without its own heap uses.
        OxHeapFree(pointer);
    }
}

void ZeObjectManagerGetInfo(OxHeapStatistics* statistics) {
    // The figures cover only a heap given to the manager; with the general heap they are all zero.
    if (g_manager && g_manager->m_pHeap) {
        g_manager->m_pHeap->GetStatistics(statistics);
    } else {
        std::memset(statistics, 0, sizeof *statistics);
    }
}

// Walks the whole list on each call, so the cost grows with the number of containers.
int64_t ZeObjectManagerCountLive() {
    return g_manager ? CountList(g_manager->m_pLive) : 0;
}

int64_t ZeObjectManagerCountReleased() {
    return g_manager ? CountList(g_manager->m_pReleased) : 0;
}

// Only leaves a request, which the next EndFrame carries out, so this call itself moves no blocks.
void ZeObjectManagerRequestCompaction() {
    if (g_manager) {
        g_manager->m_bCompactionRequested = 1;
    }
}

void ZeObjectManagerEndFrame() {
    if (g_manager) {
        g_manager->EndFrame();
    }
}
