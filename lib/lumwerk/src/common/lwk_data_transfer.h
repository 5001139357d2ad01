// The data-transfer registry: one process-wide table that publishes data blocks under a number or
// a name, so that framework parts can share data without knowing each other. The registry never
// owns the data. It exists between LwkDataTransferCreate and LwkDataTransferDestroy.
//
// Not thread safe: main thread only.
#pragma once

#include "common/lwk_base.h"

#include <cstdint>

// Number of buckets of each kind; a numbered entry lives in number bucket (number % 20), a named
// entry in name bucket (first byte of the name % 20), both taken as unsigned.
constexpr uint32_t LWK_DATA_TRANSFER_BUCKETS = 20;

// Tag "LDTB". Entries come from the work heap.
class _lwkDataTransfer : public LwkBase {
public:
    _lwkDataTransfer();
    // Frees every entry (not the data).
    ~_lwkDataTransfer() override;
    _lwkDataTransfer(const _lwkDataTransfer&) = delete;
    _lwkDataTransfer& operator=(const _lwkDataTransfer&) = delete;

    // Appends an entry at the end of its bucket. False for null data (or a null name), for a key
    // already present, or when the entry cannot be allocated. The name is not copied: it must
    // outlive the entry.
    bool Add(void* data, int32_t number, int32_t first, int32_t second);
    bool AddNamed(void* data, const char* name, int32_t first, int32_t second);
    // Unlinks and frees the first entry with that key; false when there is none.
    bool Remove(int32_t number);
    bool RemoveNamed(const char* name);
    // The data of the entry with that key and its two values (each out pointer may be null); null
    // when there is none (the values are then left alone).
    void* Find(int32_t number, int32_t* first, int32_t* second) const;
    void* FindNamed(const char* name, int32_t* first, int32_t* second) const;

private:
    struct Entry {
        Entry* prev;
        Entry* next;
        void* data;
        int32_t number;
        const char* name; // the caller's text; null for a numbered entry
        int32_t reserved; // 0
        int32_t first;
        int32_t second;
    };

    static bool Append(Entry** bucket, void* data, int32_t number, const char* name, int32_t first,
                       int32_t second);
    static void Unlink(Entry** bucket, Entry* entry);
    Entry* FindNumbered(int32_t number) const;
    Entry* FindByName(const char* name) const;

    Entry* m_numbers[LWK_DATA_TRANSFER_BUCKETS];
    Entry* m_names[LWK_DATA_TRANSFER_BUCKETS];
    int32_t m_count; // entries filed
};

// Makes the global registry when there is none.
void LwkDataTransferCreate();
// Deletes the global registry; nothing when there is none.
void LwkDataTransferDestroy();

// Forwarders to the global registry. The add and remove functions answer whether they changed the
// registry (false, doing nothing, when there is no registry); the finds answer null then.
bool LwkDataTransferAdd(void* data, int32_t number, int32_t first, int32_t second);
bool LwkDataTransferAddNamed(void* data, const char* name, int32_t first, int32_t second);
bool LwkDataTransferRemove(int32_t number);
bool LwkDataTransferRemoveNamed(const char* name);
void* LwkDataTransferFind(int32_t number, int32_t* first, int32_t* second);
void* LwkDataTransferFindNamed(const char* name, int32_t* first, int32_t* second);
