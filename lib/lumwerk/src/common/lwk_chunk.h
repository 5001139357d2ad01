// The framework's chunk container and its pointer-offset lists.
//
// A container is a sequence of chunks, each a 32-byte header followed by its payload, ending with
// an "EOFC" chunk. The next chunk starts at chunk + header size + data size. Pointer words inside a
// chunk are stored in the file as byte offsets from the chunk's first byte; a "POF0" chunk right
// behind the chunk lists where those words lie. Rebasing turns every listed word into a
// self-relative pointer (Rel32: target - address of the word) and sets the chunk's flag bit 0;
// unbasing turns the words back into offsets and clears the bit. A listed word holding 0 is a null
// pointer in both forms, so no pointer can name the chunk start (offset 0) or its own word.
//
// The header accessors accept any address. The walks trust the headers: run LwkChunkCheckContainer
// over a loaded buffer before walking or rebasing it. Nothing here locks or allocates, except
// LwkPofControl, which takes its list entries from the work heap.
#pragma once

#include "common/lwk_base.h"

#include <cstddef>
#include <cstdint>

constexpr uint32_t LWK_CHUNK_TAG_END = LWK_TAG('E', 'O', 'F', 'C');
constexpr uint32_t LWK_CHUNK_TAG_POF0 = LWK_TAG('P', 'O', 'F', '0');
constexpr uint32_t LWK_CHUNK_HEADER_SIZE = 32;
// Flag bit 0: the chunk's pointer words hold pointers, not file offsets.
constexpr uint32_t LWK_CHUNK_REBASED = 1;

// The header as it lies in a file (little-endian words). Use the functions below to read or write
// it; they need no alignment.
struct LwkChunkHeader {
    uint8_t tag[4];       // four ASCII characters in reading order
    uint32_t data_size;   // payload bytes
    uint32_t header_size; // bytes from the chunk start to the payload; 32 unless extended
    uint32_t flags;       // LWK_CHUNK_REBASED
    uint32_t attribute;   // kind-specific word; 0 unless the kind says otherwise
    uint32_t sub_block1;  // offset from the chunk start to a first sub-block; 0 = none
    uint32_t sub_block2;  // offset from the chunk start to a second sub-block; 0 = none
    uint32_t spare;       // 0
};
static_assert(sizeof(LwkChunkHeader) == 32, "the chunk header is 32 bytes");

// Writes a new header: tag 0, data size 0, header size 32, every other word 0.
void LwkChunkInit(void* chunk);

// The tag as a reading-order value (LWK_TAG); stores it so that its bytes read in that order.
uint32_t LwkChunkGetTag(const void* chunk);
void LwkChunkSetTag(void* chunk, uint32_t tag);
uint32_t LwkChunkGetDataSize(const void* chunk);
void LwkChunkSetDataSize(void* chunk, uint32_t size);
uint32_t LwkChunkGetHeaderSize(const void* chunk);
void LwkChunkSetHeaderSize(void* chunk, uint32_t size);
uint32_t LwkChunkGetFlags(const void* chunk);
void LwkChunkSetFlags(void* chunk, uint32_t flags);
uint32_t LwkChunkGetAttribute(const void* chunk);
void LwkChunkSetAttribute(void* chunk, uint32_t attribute);
uint32_t LwkChunkGetSubBlock1Offset(const void* chunk);
void LwkChunkSetSubBlock1Offset(void* chunk, uint32_t offset);
uint32_t LwkChunkGetSubBlock2Offset(const void* chunk);
void LwkChunkSetSubBlock2Offset(void* chunk, uint32_t offset);
uint32_t LwkChunkGetSpare(const void* chunk);
void LwkChunkSetSpare(void* chunk, uint32_t value);
// Header size + data size: the distance to the next chunk.
uint64_t LwkChunkSize(const void* chunk);

// The payload (chunk + header size), or null when the data size is 0.
void* LwkChunkData(void* chunk);
const void* LwkChunkData(const void* chunk);
// The extended header (chunk + 32), or null when the header size is 32 or less.
void* LwkChunkGetExtHeader(void* chunk);
// chunk + the first / second sub-block offset, or null when that offset is 0.
void* LwkChunkGetSubBlock1(void* chunk);
void* LwkChunkGetSubBlock2(void* chunk);

// The walks. Each stops (answering null or counting no further) at a chunk whose header size is
// below 32, since no chunk can follow it; a null chunk answers null or 0.
//
// The chunk after this one, or null when this one or the next is the end chunk; with
// `skip_offset_lists` set, chunks whose tag begins with "POF" are passed over.
void* LwkChunkNext(void* chunk, bool skip_offset_lists);
// Chunks from this one (counted) up to the end chunk; offset-list chunks are not counted.
int LwkChunkCount(void* chunk);
// The first chunk with the tag, from this one on; null when the end chunk comes first. Asking for
// "EOFC" answers the end chunk.
void* LwkChunkFind(void* chunk, uint32_t tag);
// The n-th (from 0) chunk with the tag, from this one on, or null (also for a negative n).
void* LwkChunkFindNth(void* chunk, uint32_t tag, int n);
// Writes an end chunk at `place`: 1, or 0 for a null place.
int LwkChunkWriteEnd(void* place);

// Why a container check refused a buffer.
enum LwkContainerFault {
    LWK_CONTAINER_OK = 0,
    LWK_CONTAINER_NO_END,      // the buffer ends before an "EOFC" chunk (or is null)
    LWK_CONTAINER_HEADER_SIZE, // a header size below 32
    LWK_CONTAINER_OUTSIDE,     // a chunk reaches beyond the buffer
    LWK_CONTAINER_OFFSET_LIST, // a "POF0" list its chunk cannot take (see LwkPofCheck)
};

struct LwkContainerCheck {
    LwkContainerFault fault;
    size_t offset; // where the refused chunk starts in the buffer
};

// Checks a loaded buffer of `size` bytes before anything walks or rebases it: every chunk's header
// lies inside the buffer and has a header size of at least 32, every chunk ends inside the buffer,
// an "EOFC" chunk is reached, and every "POF0" chunk holds a list that LwkPofCheck accepts for the
// chunk in front of it (a "POF0" chunk at the start is checked on its own; a chunk that takes a
// list must start on a 4-byte boundary). 1 when the buffer passes; 0 otherwise, with the reason in
// `result` when given. Reads only.
int LwkChunkCheckContainer(const void* buffer, size_t size, LwkContainerCheck* result = nullptr);

// Pointer-offset lists. A list is a count word (its size in bytes, itself included) followed by
// entries; `list` points at the count word.
//
// 1 when `list` (or, for a null list, the "POF0" chunk right behind the chunk) can be applied to
// the chunk in the direction given (rebase true: offsets to pointers), 0 otherwise:
// - the chunk is not null and starts on a 4-byte boundary; for a null list it is not the end chunk;
// - a list taken from a "POF0" chunk has a count word of at least 4 that fits in that chunk's data
//   (a "POF0" chunk without data holds no entries);
// - the entries fit in the count, each names a word lying wholly inside the chunk (header size +
//   data size bytes) and behind its fixed 32-byte header, and no word is named twice;
// - every named word has a value in the other form: a non-zero file offset that is not the word's
//   own offset and whose distance fits in 32 bits, or a pointer that lies behind the chunk start
//   within 4 GiB; 0 stays 0 either way.
// The flag bit is not consulted: the words are checked as holding the form the direction starts from.
int LwkPofCheck(const void* chunk, const void* list, bool rebase);
// Turn the chunk's listed words from offsets into pointers, or back. A chunk already in the asked
// form answers 1 unchanged. A list that LwkPofCheck refuses answers 0 and leaves the chunk
// untouched. Otherwise every listed word changes; rebase then sets the whole flag word to 1,
// unbase clears bit 0, and the answer is 1.
int LwkPofRebase(void* chunk, const void* list);
int LwkPofUnbase(void* chunk, const void* list);
// The byte offsets from the chunk start that a list names, in list order: writes up to `capacity`
// of them and answers how many entries the list holds, or -1 for a list whose entries overrun its
// count word or whose count is below 4.
int LwkPofReadList(const void* list, uint32_t* offsets, int capacity);

// Builds the pointer-offset list of a chunk while it is written. Not thread safe.
//
// The pointer words of the chunk being built hold self-relative pointers (Rel32) into the chunk;
// AddOffset turns one into a file offset and records it. The caller then prepares the list,
// reserves 32 + GetListSize() bytes and writes the "POF0" chunk.
class LwkPofControl : public LwkBase {
public:
    explicit LwkPofControl(void* base);
    ~LwkPofControl() override;
    LwkPofControl(const LwkPofControl&) = delete;
    LwkPofControl& operator=(const LwkPofControl&) = delete;

    // The pointer word at base + offset: a word holding 0 (null) is left alone and answers 1;
    // otherwise the word becomes the offset of its target from the base and Add's answer is
    // returned. A target at or in front of the base, or one farther than 32 bits, answers 0 and
    // leaves the word unchanged; so does a missing base.
    int AddOffset(uint32_t offset);
    // Records a pointer word: 0 without a base, for a null address, an address in front of the base
    // or not a multiple of 4 bytes behind it, an address already listed or an entry that cannot be
    // allocated; otherwise 1.
    int Add(void* word);
    // Sorts the entries by address and encodes them; afterwards GetListSize is valid. An allocation
    // failure empties the list.
    void Prepare();
    // Bytes of the list (count word and entries, rounded up to 4); 0 before Prepare.
    uint32_t GetListSize() const { return m_uListSize; }
    // Writes the list into `out` (GetListSize bytes): 0 without a base or entries, else 1.
    int WriteList(void* out) const;
    // Writes a "POF0" header and the list (32 + GetListSize bytes): 0 for a null buffer or when
    // WriteList fails, else 1.
    int WriteChunk(void* out) const;

private:
    struct Entry {
        void* address;
        uint32_t value; // distance from the previous word, in 4-byte units
        int kind;       // 1, 2 or 3: the entry takes 1, 2 or 4 bytes
        int taken;      // used while sorting
        Entry* next;
    };
    void FreeList(Entry* head);

    uint8_t* m_pBase;
    uint32_t m_uListSize;
    Entry* m_pHead;
};
