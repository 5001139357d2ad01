// Chunks, chunk chains, OXCA chunk arrays and the registry of chunk types.
//
// A chunk is a 16-byte little-endian header (tag, data size, header size, flags, a second 16-bit
// word) followed by its own bytes; chunks of a chain follow one another and the chain ends with an
// "EOFC" chunk. Tags are handled as 32-bit values in reading order (OX_TAG('O','X','C','A')).
//
// Chain walks stop at the end chunk. A chunk other than the end chunk whose header size is below 16
// is broken: every walk stops in front of it, without looking at it, and answers as if nothing
// further were found (null; a chain size of 0, since the chain has no end).
//
// Nothing here locks: a chunk, image, builder or registry belongs to one thread at a time.
#pragma once

#include "oxmere/ox_base.h"

#include <cstddef>
#include <cstdint>

constexpr uint32_t OX_CHUNK_TAG_END = OX_TAG('E', 'O', 'F', 'C');
constexpr uint32_t OX_CHUNK_TAG_ARRAY = OX_TAG('O', 'X', 'C', 'A');
constexpr uint32_t OX_CHUNK_HEADER_SIZE = 16;
// OXCA flag: the image's offsets have been resolved (self-relative form).
constexpr uint16_t OX_CHUNK_ARRAY_RELOCATED = 0x0100;

// The chunk header as it lies in memory. Its operations need a 4-byte aligned header; the flat
// functions below accept any address.
struct OxChunkHeader {
    uint32_t tag;         // four characters in reading order
    uint32_t data_size;   // bytes behind the header
    uint32_t header_size; // offset of the data from the chunk start, at least 16
    uint16_t flags;
    uint16_t reserved; // written 0

    uint32_t GetTag() const;
    void SetTag(uint32_t tag);
    size_t GetSize() const;
    bool IsEnd() const;
    OxChunkHeader* Next();
    const OxChunkHeader* Next() const;
    // As OxChunkFind / OxChunkFindNth / OxChunkInitEnd with this header as the chain.
    OxChunkHeader* Find(uint32_t tag, uint32_t limit = 0);
    OxChunkHeader* FindNth(uint32_t tag, int index, uint32_t limit = 0);
    int InitEnd();
};
static_assert(sizeof(OxChunkHeader) == 16, "the chunk header is 16 bytes");

// Header accessors. None checks its pointer.
uint32_t OxChunkGetTag(const void* chunk);
void OxChunkSetTag(void* chunk, uint32_t tag);
uint32_t OxChunkGetDataSize(const void* chunk);
uint32_t OxChunkGetHeaderSize(const void* chunk);
uint16_t OxChunkGetFlags(const void* chunk);
void OxChunkSetFlags(void* chunk, uint16_t flags);
void OxChunkSetReserved(void* chunk, uint16_t value);
// Header size + data size.
size_t OxChunkSize(const void* chunk);
// The chunk right behind this one.
void* OxChunkNext(void* chunk);
const void* OxChunkNext(const void* chunk);
bool OxChunkIsEnd(const void* chunk);

// First chunk of the chain with the tag, comparing the end chunk too and stopping behind it; with a
// non-zero limit only chunks whose headers lie within the first `limit` bytes are looked at. Null
// when none, for a null chain, or when a broken chunk comes first.
void* OxChunkFind(void* chain, uint32_t tag, uint32_t limit = 0);
// The index-th (from 0) chunk with the tag, as OxChunkFind; null for a negative index.
void* OxChunkFindNth(void* chain, uint32_t tag, int index, uint32_t limit = 0);
// Writes an end chunk (tag "EOFC", data size 0, header size 16, flags 0); 1, or 0 for null.
int OxChunkInitEnd(void* chunk);

class OxChunkUtility;

// A chunk-type callback: (chunk, registry, a, b); every caller here passes 0 for a and b.
typedef int (*OxChunkCallback)(void* chunk, OxChunkUtility* registry, int a, int b);

// A chunk-type descriptor. Any callback may be null.
struct OxChunkType {
    uint32_t tag; // reading-order value
    OxChunkCallback initializer;
    OxChunkCallback releaser;
    OxChunkCallback clear_address;
};

struct OxChunkTypeEntry {
    OxChunkTypeEntry* previous;
    OxChunkTypeEntry* next;
    OxChunkType type;
};

// Registry of chunk types: five hash lists of descriptor copies. Keeps the tag "BASE".
class OxChunkUtility : public OxBase {
public:
    static constexpr int LIST_COUNT = 5;

    // Registers the end chunk's type (no callbacks).
    OxChunkUtility();
    ~OxChunkUtility() override;
    OxChunkUtility(const OxChunkUtility&) = delete;
    OxChunkUtility& operator=(const OxChunkUtility&) = delete;

    // Appends a copy to list (tag mod 5). 0 for null, else 1. A tag may be registered twice; Find
    // answers the earlier entry.
    int Register(const OxChunkType* type);
    // The first entry with the tag, searching every list in order; its list number goes to `list`
    // when given. Null when none.
    OxChunkTypeEntry* Find(uint32_t tag, int* list = nullptr) const;
    // Unlinks and frees the entry Find answers; 0 when the tag is not registered.
    int Unregister(uint32_t tag);

    // Runs the matching callback of the chunk's type with (chunk, this, a, b) when the type and the
    // callback exist. 0 for a null chunk, else 1 (whatever the callback answered).
    int Initialize(void* chunk, int a = 0, int b = 0);
    int Release(void* chunk, int a = 0, int b = 0);
    int ClearAddress(void* chunk, int a = 0, int b = 0);
    // The same for every chunk from `chunk` up to, not including, the end chunk (or a broken
    // chunk). 0 for a null chunk, else 1.
    int InitializeChain(void* chunk, int a = 0, int b = 0);
    int ReleaseChain(void* chunk, int a = 0, int b = 0);
    int ClearAddressChain(void* chunk, int a = 0, int b = 0);

    // The next chunk, or null when it is the end chunk, the chunk is broken or null.
    static void* Next(void* chunk);
    // Bytes of every chunk from `chunk` up to and including the end chunk; 0 for null or a chain
    // with a broken chunk before its end.
    static size_t GetChainSize(const void* chunk);
    // The n-th (from 0) chunk with the tag before the end chunk; null when none.
    static void* FindInChain(void* chunk, uint32_t tag, int n);
    // Copies the chain with its end chunk to `destination` (GetChainSize bytes) in offset form: the
    // source's addresses are cleared for the copy and its initializers run again afterwards, so the
    // source stays usable. 0 when either is null or the chain is broken, else 1.
    int CopyChain(void* destination, void* source);

    // Prints the registry with the C library's console print.
    void Dump() const;

private:
    enum Action { INITIALIZE, RELEASE, CLEAR_ADDRESS };
    int Run(Action action, void* chunk, int a, int b);
    int RunChain(Action action, void* chunk, int a, int b);

    OxChunkTypeEntry* m_apLists[LIST_COUNT];
};

// The OXCA chunk type: initializer relocates (bounded by the chunk's own size), releaser runs each
// item's releaser, address-clearing returns the image to offset form (see below).
const OxChunkType* OxChunkArrayGetType();

// Reading an OXCA image in memory. An image must be 4-byte aligned.
//
// Relocation checks the image against `size` (the bytes loaded) before changing anything: the
// header, the group table, the item list and every item chunk must lie inside the array chunk
// (header size + data size bytes, which must fit in `size`), items must follow one another without
// overlapping, and header size and item offsets must be multiples of 4. A bad image answers 0 and
// is left unchanged. A good image gets self-relative words, then, with a registry, every non-empty
// item's initializer runs, and the relocated flag is set; 1. An image that already carries the flag
// is checked in that form and answers 1 unchanged. When the registry holds this file's array type,
// arrays nested (as items, at any depth) more than OX_CHUNK_ARRAY_NESTING_LIMIT levels deep, the
// image itself being the first, make the image bad as well.
constexpr int OX_CHUNK_ARRAY_NESTING_LIMIT = 256;
int OxChunkArrayRelocate(void* image, size_t size, OxChunkUtility* registry = nullptr);
// Returns a relocated image to offset form, running each item's address-clearing callback through
// the registry when one is given. 1 (nothing to do when not relocated); 0 for null, a wrong tag, or
// an image whose tables do not hold within its own chunk size (checked as relocation checks).
int OxChunkArrayClearAddress(void* image, OxChunkUtility* registry = nullptr);
// Runs each non-empty item's releaser through the registry. 0 as OxChunkArrayClearAddress, else 1.
int OxChunkArrayRelease(void* image, OxChunkUtility* registry);

// The counts read the image as it is: use them on an image relocation accepted. 0 for null or a
// wrong tag.
int OxChunkArrayGetGroupCount(const void* image);
// 0 for a group index out of range.
int OxChunkArrayGetItemCount(const void* image, int group);
int OxChunkArrayCountItems(const void* image);
// The item's address; null for an empty slot, an index out of range, or an image not relocated.
void* OxChunkArrayGetItem(void* image, int group, int item);
// Prints the image's statistics with the C library's console print; reads the chunk behind the
// array, so the image must be whole. 0 for a null image, else 1.
int OxChunkArrayDump(const void* image);

// Builds an OXCA image. Keeps the tag "BASE". Every operation but SetAlignment and Align answers 0
// once the builder is no longer initialised.
class OxChunkArray : public OxBase {
public:
    OxChunkArray();
    ~OxChunkArray() override;
    OxChunkArray(const OxChunkArray&) = delete;
    OxChunkArray& operator=(const OxChunkArray&) = delete;

    // Accepts a non-zero multiple of 4 (answer 1); else 0 and unchanged. The default is 4.
    int SetAlignment(int alignment);
    // Stores a copy of the header block. 0 for null bytes or a size that is 0 or not a multiple of 4.
    int SetHeader(const void* bytes, uint32_t size);
    // Creates empty groups up to index `group`; 0 for a negative index.
    int EnsureGroup(int group);
    // Appends to the group a slot holding a copy of the chunk, or an empty slot for null. 0 for a
    // negative group.
    int AddItem(const void* chunk, int group);
    // Bytes of the image including its end chunk; 0 without groups.
    uint32_t GetSize();
    // Stores the buffer, which must hold GetSize() bytes, and clears them. 0 for null.
    int SetBuffer(void* buffer);
    // Gives every group and item its offset.
    int Layout();
    // Lays out and writes the image into the buffer. 0 without groups, without a buffer, or when the
    // image has grown beyond the size the buffer was set for.
    int Write();

    int CountGroups();
    int CountGroupItems(int group);
    int CountItems();
    // (N + 2 G + 2) x 4 bytes; 0 without groups.
    uint32_t GetTableSize();
    uint32_t Align(uint32_t value) const;
    // Frees every record, item copy and the header copy.
    int Clear();

private:
    struct Item;
    struct Group;
    Group* GroupAt(int group);

    int32_t m_iInitialised;
    Group* m_pGroups;
    void* m_pHeader;
    uint32_t m_uHeaderSize;
    void* m_pBuffer;
    uint32_t m_uBufferSize;
    int32_t m_iAlignment;
};
