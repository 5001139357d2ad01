// The data-transfer registry.
#include "common/lwk_data_transfer.h"

#include "common/lwk_heap.h"

#include <cstring>
#include <new>

namespace {

_lwkDataTransfer* g_dataTransfer = nullptr;

// The unsigned cast keeps the index within 0 to 19 for negative numbers too: -1 becomes 4294967295
// and falls in bucket 15, where a signed remainder would give -1 and index before the array.
uint32_t NumberBucket(int32_t number) {
    return static_cast<uint32_t>(number) % LWK_DATA_TRANSFER_BUCKETS;
}

// Names that share a first byte share a bucket, 'A' (65) going to bucket 5, so FindByName must
// still compare the whole text. The byte is made unsigned first because plain char may be signed,
// and a byte above 127 could then give a negative index.
uint32_t NameBucket(const char* name) {
    return static_cast<uint32_t>(static_cast<uint8_t>(name[0])) % LWK_DATA_TRANSFER_BUCKETS;
}

} // namespace

_lwkDataTransfer::_lwkDataTransfer() : m_numbers{}, m_names{}, m_count(0) {
    SetTag(LWK_TAG('L', 'D', 'T', 'B'));
    ClearFlags(0x0003);
}

_lwkDataTransfer::~_lwkDataTransfer() {
    for (Entry** bucket : {m_numbers, m_names}) {
        for (uint32_t i = 0; i < LWK_DATA_TRANSFER_BUCKETS; ++i) {
            // Unlink moves the bucket on to the next entry, so passing the current head each time
            // empties the list and ends the loop. The work heap must still be set for the entries'
            // memory to be returned.
            while (bucket[i] != nullptr) {
                Unlink(&bucket[i], bucket[i]);
            }
        }
    }
}

bool _lwkDataTransfer::Append(Entry** bucket, void* data, int32_t number, const char* name, int32_t first,
                              int32_t second) {
    LwkHeap* heap = LwkWorkHeap;
    void* memory = heap != nullptr ? heap->Alloc(sizeof(Entry)) : nullptr;
    if (memory == nullptr) {
        return false;
    }
    Entry* entry = new (memory) Entry{nullptr, nullptr, data, number, name, 0, first, second};
    // link ends on the null pointer that closes the list, either the bucket itself or the last
    // entry's next, so one store files the entry in both cases. last stays null for an empty
    // bucket, which is how Unlink later recognises a head.
    Entry** link = bucket;
    Entry* last = nullptr;
    while (*link != nullptr) {
        last = *link;
        link = &last->next;
    }
    entry->prev = last;
    *link = entry;
    return true;
}

// The bucket must be the one that holds the entry: a head has no predecessor, so its removal is
// written to the bucket pointer. Entry needs no destructor call, so its memory goes straight back
// to the heap.
void _lwkDataTransfer::Unlink(Entry** bucket, Entry* entry) {
    if (entry->prev != nullptr) {
        entry->prev->next = entry->next;
    } else {
        *bucket = entry->next;
    }
    if (entry->next != nullptr) {
        entry->next->prev = entry->prev;
    }
    if (LwkHeap* heap = LwkWorkHeap) {
        heap->Free(entry);
    }
}

_lwkDataTransfer::Entry* _lwkDataTransfer::FindNumbered(int32_t number) const {
    for (Entry* e = m_numbers[NumberBucket(number)]; e != nullptr; e = e->next) {
        if (e->number == number) {
            return e;
        }
    }
    return nullptr;
}

_lwkDataTransfer::Entry* _lwkDataTransfer::FindByName(const char* name) const {
    if (name == nullptr) {
        return nullptr;
    }
    for (Entry* e = m_names[NameBucket(name)]; e != nullptr; e = e->next) {
        if (std::strcmp(e->name, name) == 0) {
            return e;
        }
    }
    return nullptr;
}

bool _lwkDataTransfer::Add(void* data, int32_t number, int32_t first, int32_t second) {
    // Looking the number up first keeps keys unique, so Remove and Find can stop at the first
    // match.
    if (data == nullptr || FindNumbered(number) != nullptr) {
        return false;
    }
    if (!Append(&m_numbers[NumberBucket(number)], data, number, nullptr, first, second)) {
        return false;
    }
    ++m_count;
    return true;
}

bool _lwkDataTransfer::AddNamed(void* data, const char* name, int32_t first, int32_t second) {
    if (data == nullptr || name == nullptr || FindByName(name) != nullptr) {
        return false;
    }
    // The number 0 is only filler: named entries live in m_names, which FindNumbered does not
    // walk, so they cannot clash with a numbered entry 0.
    if (!Append(&m_names[NameBucket(name)], data, 0, name, first, second)) {
        return false;
    }
    ++m_count;
    return true;
}

bool _lwkDataTransfer::Remove(int32_t number) {
    Entry* entry = FindNumbered(number);
    if (entry == nullptr) {
        return false;
    }
    Unlink(&m_numbers[NumberBucket(number)], entry);
    --m_count;
    return true;
}

bool _lwkDataTransfer::RemoveNamed(const char* name) {
    Entry* entry = FindByName(name);
    if (entry == nullptr) {
        return false;
    }
    Unlink(&m_names[NameBucket(name)], entry);
    --m_count;
    return true;
}

void* _lwkDataTransfer::Find(int32_t number, int32_t* first, int32_t* second) const {
    const Entry* entry = FindNumbered(number);
    if (entry == nullptr) {
        return nullptr;
    }
    if (first != nullptr) {
        *first = entry->first;
    }
    if (second != nullptr) {
        *second = entry->second;
    }
    return entry->data;
}

void* _lwkDataTransfer::FindNamed(const char* name, int32_t* first, int32_t* second) const {
    const Entry* entry = FindByName(name);
    if (entry == nullptr) {
        return nullptr;
    }
    if (first != nullptr) {
        *first = entry->first;
    }
    if (second != nullptr) {
        *second = entry->second;
    }
    return entry->data;
}

// ---- global registry ----------------------------------------------------------------------

void LwkDataTransferCreate() {
    // A second call keeps the existing registry and its entries.
    if (g_dataTransfer == nullptr) {
        g_dataTransfer = new _lwkDataTransfer();
    }
}

void LwkDataTransferDestroy() {
    delete g_dataTransfer;
    g_dataTransfer = nullptr;
}

bool LwkDataTransferAdd(void* data, int32_t number, int32_t first, int32_t second) {
    return g_dataTransfer != nullptr && g_dataTransfer->Add(data, number, first, second);
}

bool LwkDataTransferAddNamed(void* data, const char* name, int32_t first, int32_t second) {
    return g_dataTransfer != nullptr && g_dataTransfer->AddNamed(data, name, first, second);
}

bool LwkDataTransferRemove(int32_t number) {
    return g_dataTransfer != nullptr && g_dataTransfer->Remove(number);
}

bool LwkDataTransferRemoveNamed(const char* name) {
    return g_dataTransfer != nullptr && g_dataTransfer->RemoveNamed(name);
}

void* LwkDataTransferFind(int32_t number, int32_t* first, int32_t* second) {
    return g_dataTransfer != nullptr ? g_dataTransfer->Find(number, first, second) : nullptr;
}

void* LwkDataTransferFindNamed(const char* name, int32_t* first, int32_t* second) {
    return g_dataTransfer != nullptr ? g_dataTransfer->FindNamed(name, first, second) : nullptr;
}
