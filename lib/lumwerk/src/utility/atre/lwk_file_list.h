// An ordered list of files or byte blocks packed into one "FILS" pack: the container header,
// one "FILE" chunk per entry (padded to the alignment, each naming the next chunk at word 24),
// an "FLNM" chunk with the entries' names and the end chunk. Packs loaded from a file or from
// memory are checked against their size before any entry is read; a pack that fails the check
// sets the error flag and has no entries. Not thread safe.
#pragma once

#include "common/lw_string.h"

#include <cstdint>

constexpr uint32_t LWK_FILE_LIST_TAG = LWK_TAG('F', 'I', 'L', 'S');

class LwkFileList : public LwkBase {
public:
    struct Entry {
        Entry* prev;
        Entry* next;
        const void* data; // null for a file read when the pack is built, or a placeholder
        char* name;       // owned copy, or null
        uint32_t size;
        int32_t owned;       // 1 when data is an owned copy
        int32_t placeholder; // 1 when the entry names a file whose bytes are not packed
    };

    // With a path the whole file is loaded as a pack.
    explicit LwkFileList(const char* path = nullptr);
    // A pack image in memory of `size` bytes; its entries are copied.
    LwkFileList(const void* image, uint32_t size);
    ~LwkFileList() override;
    LwkFileList(const LwkFileList&) = delete;
    LwkFileList& operator=(const LwkFileList&) = delete;

    // Each inserts before the entry at the position (negative or past the end: at the end) and
    // answers the index used, or -1 (with the error flag when memory or the file fails).
    int AddData(const void* data, uint32_t size, bool copy, const char* name, int position = -1);
    // Without the placeholder flag an entry of the same path is reused; the file must exist
    // with a non-zero size and is read when the pack is built. A placeholder is always added,
    // with size 0.
    int AddFile(const char* path, int position = -1, bool placeholder = false);
    int AddEmpty(int position = -1);
    int Find(const char* name, bool placeholder) const;
    uint32_t PlaceholderSize(const char* name) const;

    const Entry* EntryAt(int n) const;
    const void* EntryData(int n) const;
    uint32_t EntrySize(int n) const;
    const char* EntryName(int n) const; // null for an entry without name or past the end
    // Moves an entry so that it ends at index `to`; 0 for invalid positions (nothing changes).
    int MoveEntry(int from, int to);

    // 1 with the pack image, or 0 with the error flag (no image then).
    int Build();
    // Builds when there is no pack yet, then writes it; 1 on success.
    int WriteFile(const char* path);

    const uint8_t* GetImage() const { return m_image; }
    uint32_t GetImageSize() const { return m_imageSize; }
    int GetCount() const { return m_count; }
    uint32_t GetAlignment() const { return m_alignment; }
    void SetAlignment(uint32_t alignment); // a power of two from 4 up; others are ignored
    int32_t GetReserved() const { return m_reserved; }
    void SetReserved(int32_t value) { m_reserved = value; }

private:
    void Load(const uint8_t* image, uint32_t size);
    Entry* Insert(int position);
    void Unlink(Entry* e);
    void FreeEntry(Entry* e);
    void DropImage();

    uint8_t* m_image; // owned
    int32_t m_count;
    int32_t m_reserved;
    uint32_t m_alignment;
    Entry* m_first;
    Entry* m_last;
    uint32_t m_imageSize;
};
