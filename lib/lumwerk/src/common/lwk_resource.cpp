// The resource server.
#include "common/lwk_resource.h"

#include "common/lwk_file.h"
#include "common/lwk_heap.h"
#include "common/lwk_log.h"

#include <cstring>
#include <new>

namespace {

const char kNoName[] = "none";

// Copies the text with its terminating zero into the work heap, so "abc" takes 4 bytes. Null when
// there is no heap or no room. The text itself must not be null.
char* CopyText(const char* text) {
    LwkHeap* heap = LwkWorkHeap;
    if (heap == nullptr) {
        return nullptr;
    }
    size_t length = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(heap->Alloc(length));
    if (copy != nullptr) {
        std::memcpy(copy, text, length);
    }
    return copy;
}

void FreeBlock(void* p) {
    LwkHeap* heap = LwkWorkHeap;
    if (p != nullptr && heap != nullptr) {
        heap->Free(p);
    }
}

// Frees the name and the entry itself, but the data only when the owned flag is set, because a
// block filed through Add stays with its caller. It does not unlink, so the caller must have read
// or bypassed `next` first.
void FreeEntry(LwkResourceServer::Entry* entry) {
    if ((entry->flags & LWK_RESOURCE_ENTRY_OWNED) != 0) {
        FreeBlock(entry->data);
    }
    FreeBlock(entry->name);
    FreeBlock(entry);
}

} // namespace

LwkResourceServer::LwkResourceServer() : m_buckets{}, m_pQueue(nullptr), m_pFile(nullptr), m_delay(0) {
    SetTag(LWK_TAG('L', 'K', 'R', 'S'));
    AddFlags(0x000C);
    ClearFlags(LWK_RESOURCE_PENDING);
}

LwkResourceServer::~LwkResourceServer() {
    Clear();
}

bool LwkResourceServer::Enqueue(uint32_t number, const char* path, const void* owner, int32_t group) {
    if (path == nullptr) {
        return false;
    }
    LwkHeap* heap = LwkWorkHeap;
    void* memory = heap != nullptr ? heap->Alloc(sizeof(Pending)) : nullptr;
    if (memory == nullptr) {
        return false;
    }
    // The path is copied before anything is linked, so a failed allocation leaves the queue as it
    // was.
    char* copy = CopyText(path);
    if (copy == nullptr) {
        FreeBlock(memory);
        return false;
    }
    Pending* request = new (memory) Pending{number, group, copy, owner, nullptr};
    // `link` points at the pointer to change, so an empty queue and the end of a long one are
    // handled by the same assignment.
    Pending** link = &m_pQueue;
    while (*link != nullptr) {
        link = &(*link)->next;
    }
    *link = request;
    AddFlags(LWK_RESOURCE_PENDING);
    return true;
}

bool LwkResourceServer::IsPending(const void* owner) const {
    for (const Pending* p = m_pQueue; p != nullptr; p = p->next) {
        if (p->owner == owner) {
            return true;
        }
    }
    return false;
}

void LwkResourceServer::DropHead() {
    Pending* head = m_pQueue;
    if (head == nullptr) {
        return;
    }
    m_pQueue = head->next;
    FreeBlock(head->path);
    FreeBlock(head);
}

// Works on the head request, which is the one m_pFile was opened for: Enqueue only appends, and
// Update drops the head only once its read has ended. The bytes are copied because Update deletes
// the file object straight afterwards.
bool LwkResourceServer::FileCurrent() {
    Pending* head = m_pQueue;
    if (head == nullptr) {
        return false;
    }
    const void* data = m_pFile->GetData();
    uint32_t size = m_pFile->GetLoadedSize();
    if (data == nullptr || size == 0) {
        return false;
    }
    LwkHeap* heap = LwkWorkHeap;
    void* copy = heap != nullptr ? heap->Alloc(size) : nullptr;
    if (copy == nullptr) {
        return false;
    }
    std::memcpy(copy, data, size);
    Entry* entry = AddEntry(copy, size, head->number, head->path, head->group);
    if (entry == nullptr) {
        FreeBlock(copy);
        return false;
    }
    // AddEntry files with flags 0, meaning the caller owns the block. Ownership passes to the
    // server only here, after filing has succeeded; on failure the copy is freed above instead.
    entry->flags |= LWK_RESOURCE_ENTRY_OWNED;
    DropHead();
    return true;
}

// With files A and B queued, the first call opens A. The call that sees A finished files it, sets
// the delay to 1 and counts it down to 0 in the same pass; the call after that opens B.
void LwkResourceServer::Update() {
    if (m_pFile != nullptr) {
        if (m_pFile->IsBusy()) {
            return;
        }
        bool failed = m_pFile->HasError() || m_pFile->GetData() == nullptr;
        if (failed) {
            // A file that cannot be opened or read is given up, so later requests are not held
            // behind it for ever.
            if (m_pQueue != nullptr) {
                LwkLog("LwkResourceServer: cannot read \"%s\"; request dropped\n", m_pQueue->path);
                DropHead();
            }
        } else {
            // When the copy cannot be filed the request stays at the head and is read again.
            FileCurrent();
        }
        delete m_pFile;
        m_pFile = nullptr;
        m_delay = 1;
    }
    if (m_pQueue == nullptr) {
        ClearFlags(LWK_RESOURCE_PENDING);
        return;
    }
    if (m_delay > 0) {
        --m_delay;
        return;
    }
    // The path belongs to the head request, which stays queued until this read has finished.
    m_pFile = new LwkFile(m_pQueue->path);
    if (m_pFile == nullptr) {
        return; // no room for the file object: tried again on the next update
    }
    m_pFile->ReadAsync(nullptr, 0, 0);
}

LwkResourceServer::Entry* LwkResourceServer::FindEntry(uint32_t number, int32_t group) const {
    // Number 27 lives in bucket 7 together with 7 and 17, so the number has to be compared as well
    // as the group.
    for (Entry* e = m_buckets[number % LWK_RESOURCE_BUCKETS]; e != nullptr; e = e->next) {
        if (e->number == number && e->group == group) {
            return e;
        }
    }
    return nullptr;
}

bool LwkResourceServer::Add(void* data, uint32_t size, uint32_t number, const char* name, int32_t group) {
    return AddEntry(data, size, number, name, group) != nullptr;
}

LwkResourceServer::Entry* LwkResourceServer::AddEntry(void* data, uint32_t size, uint32_t number,
                                                      const char* name, int32_t group) {
    if (data == nullptr || size == 0) {
        return nullptr;
    }
    // Copied before any entry is touched, so a failure leaves an existing entry intact. It also
    // lets `name` point at the entry's own name, which is freed below.
    char* copy = CopyText(name != nullptr ? name : kNoName);
    if (copy == nullptr) {
        return nullptr;
    }
    Entry* entry = FindEntry(number, group);
    if (entry != nullptr) {
        FreeBlock(entry->name);
        // Refiling the block the entry already owns must not free it under the caller.
        if ((entry->flags & LWK_RESOURCE_ENTRY_OWNED) != 0 && entry->data != data) {
            FreeBlock(entry->data);
        }
        entry->data = data;
        entry->size = size;
        entry->name = copy;
        entry->flags = 0;
        return entry;
    }
    LwkHeap* heap = LwkWorkHeap;
    void* memory = heap != nullptr ? heap->Alloc(sizeof(Entry)) : nullptr;
    if (memory == nullptr) {
        FreeBlock(copy);
        return nullptr;
    }
    entry = new (memory) Entry{data, size, number, group, copy, 0, nullptr};
    Entry** link = &m_buckets[number % LWK_RESOURCE_BUCKETS];
    while (*link != nullptr) {
        link = &(*link)->next;
    }
    *link = entry;
    return entry;
}

void* LwkResourceServer::Find(uint32_t number, uint32_t* size, int32_t group) const {
    const Entry* entry = FindEntry(number, group);
    if (entry == nullptr) {
        return nullptr;
    }
    if (size != nullptr) {
        *size = entry->size;
    }
    return entry->data;
}

void* LwkResourceServer::FindByName(const char* name, uint32_t* size) const {
    if (name == nullptr) {
        return nullptr;
    }
    const Entry* found = nullptr;
    // Buckets are chosen by number, so a search by name has to walk them all. The break leaves
    // only the inner loop: a match in bucket 8 replaces one found in bucket 3.
    for (uint32_t i = 0; i < LWK_RESOURCE_BUCKETS; ++i) {
        for (const Entry* e = m_buckets[i]; e != nullptr; e = e->next) {
            if (std::strcmp(e->name, name) == 0) {
                found = e;
                break;
            }
        }
    }
    if (found == nullptr) {
        return nullptr;
    }
    if (size != nullptr) {
        *size = found->size;
    }
    return found->data;
}

bool LwkResourceServer::Remove(uint32_t number, int32_t group) {
    // `link` is the pointer that leads to the entry, so the first entry of a bucket needs no
    // special case. The function returns right after freeing, so the loop step never reads the
    // freed entry.
    for (Entry** link = &m_buckets[number % LWK_RESOURCE_BUCKETS]; *link != nullptr; link = &(*link)->next) {
        Entry* e = *link;
        if (e->number == number && e->group == group) {
            *link = e->next;
            FreeEntry(e);
            return true;
        }
    }
    return false;
}

// The file goes first, as it was opened for the head request that is dropped next.
// LWK_RESOURCE_PENDING is left set; the next Update finds the queue empty and clears it.
void LwkResourceServer::Clear() {
    delete m_pFile;
    m_pFile = nullptr;
    while (m_pQueue != nullptr) {
        DropHead();
    }
    for (Entry*& bucket : m_buckets) {
        while (bucket != nullptr) {
            Entry* next = bucket->next;
            FreeEntry(bucket);
            bucket = next;
        }
    }
}
