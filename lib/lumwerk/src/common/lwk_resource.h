// The resource server: a cache of resource files keyed by resource number and group. Files are
// queued by path and read one at a time on the file layer's worker thread; each read file is
// copied into the work heap and filed under its number. Blocks may also be filed directly.
//
// Not thread safe: only the main thread calls the server; the reads themselves run on worker
// threads and are observed through the file's flags.
#pragma once

#include "common/lwk_base.h"

#include <cstdint>

class LwkFile;

// Flag bits of LwkResourceServer.
enum : uint16_t {
    LWK_RESOURCE_PENDING = 0x0001, // loads are queued; Update should be called every frame
};

// Flag bits of a loaded entry.
enum : uint32_t {
    LWK_RESOURCE_ENTRY_OWNED = 0x0001, // the server owns the data and frees it
};

// Number of loaded-entry buckets; an entry lives in bucket (number % LWK_RESOURCE_BUCKETS).
constexpr uint32_t LWK_RESOURCE_BUCKETS = 10;

// Tag "LKRS". The constructor clears all fields and sets flag bits 2 and 3 (bit 0 clear). Entries,
// path and name copies and the copies of read files come from the work heap; the file objects
// from the object heap.
class LwkResourceServer : public LwkBase {
public:
    // A filed block.
    struct Entry {
        void* data;
        uint32_t size;   // bytes
        uint32_t number; // resource number
        int32_t group;
        char* name;     // own copy; "none" when filed without a name
        uint32_t flags; // LWK_RESOURCE_ENTRY_*
        Entry* next;
    };

    LwkResourceServer();
    // Runs Clear.
    ~LwkResourceServer() override;
    LwkResourceServer(const LwkResourceServer&) = delete;
    LwkResourceServer& operator=(const LwkResourceServer&) = delete;

    // Queues the file at `path` (copied) for loading under the number and group, behind every
    // earlier request, and sets LWK_RESOURCE_PENDING. `owner` is the caller's tag for IsPending
    // (may be null). False for a null path or when the request or the copy cannot be allocated.
    bool Enqueue(uint32_t number, const char* path, const void* owner, int32_t group);
    // True while a queued request carries the tag `owner`.
    bool IsPending(const void* owner) const;

    // Advances the queue by one step; call once per frame while LWK_RESOURCE_PENDING is set. The
    // first request opens on the first call; a finished read is filed (server-owned, named by its
    // path) by the call that sees it finished, and the next file opens on the call after that. The
    // call that finds the queue empty clears LWK_RESOURCE_PENDING. A file that cannot be opened or
    // read is dropped from the queue with one log line naming its path.
    void Update();

    // Files a block the caller keeps owning under the number and group with a copy of `name`
    // ("none" for null). An entry with the same number and group is reused: its name is replaced
    // and its data, when the server owned it, freed. False for null data, size 0 or when an entry
    // or the name copy cannot be allocated (an existing entry is then left as it was).
    bool Add(void* data, uint32_t size, uint32_t number, const char* name, int32_t group);
    // As Add; answers the entry filed (flags 0), or null.
    Entry* AddEntry(void* data, uint32_t size, uint32_t number, const char* name, int32_t group);

    // The data of the first entry of the number's bucket with that number and group, and its size
    // in *size (when given); null when there is none (*size is then left alone).
    void* Find(uint32_t number, uint32_t* size, int32_t group) const;
    // The data of the entry named `name`: the first match within a bucket, a match in a later
    // bucket taking over from an earlier one. Null when none matches or for a null name; *size as
    // for Find.
    void* FindByName(const char* name, uint32_t* size) const;
    // Unlinks and frees the entry with that number and group (its data too when owned); false
    // when there is none.
    bool Remove(uint32_t number, int32_t group);
    // Deletes the file being read (waiting for its worker), and frees every queued request and
    // every entry with its name and owned data.
    void Clear();

    // The file being read, or null.
    LwkFile* GetCurrentFile() const { return m_pFile; }
    // Updates still to wait before the next file opens.
    int32_t GetDelay() const { return m_delay; }

private:
    struct Pending {
        uint32_t number;
        int32_t group;
        char* path;        // own copy
        const void* owner; // caller's tag
        Pending* next;
    };

    Entry* FindEntry(uint32_t number, int32_t group) const;
    void DropHead();
    // Files the finished current file under the head request; false when the head stays queued.
    bool FileCurrent();

    Entry* m_buckets[LWK_RESOURCE_BUCKETS];
    Pending* m_pQueue; // first in, first out
    LwkFile* m_pFile;
    int32_t m_delay;
};
