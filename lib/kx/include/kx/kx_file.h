// KX chunk files: the container of every model-library data file (models, texture lists, motions,
// cameras, lights, morphs), its relocation and the chunk walk.
//
// File layout (little-endian, offsets in bytes):
//   0   header, 24 bytes: tag "NZIF" (or "NLIF" for morph files), a free word, chunk count (signed),
//       data offset, a free word, offset-list offset
//   data offset: the data area, up to the offset-list offset. It holds the chunk heads, one after
//       another from its first byte, and every payload structure. A chunk head is a tag, a body
//       length L and, as the body's first word, the payload's offset from the data-area base; the
//       next head lies L + 8 bytes further. "NEND" ends the list.
//   offset-list offset: two free words, entry count N (signed), a free word, then N entries, each
//       the data-area offset of one pointer slot (the low two bits are ignored). Before relocation a
//       slot holds the data-area offset of its target.
//
// Loaded form. Relocation turns every listed slot into a self-relative word (Rel32: target address
// minus the slot's address, 0 meaning null), so a relocated data area is usable wherever it lies and
// stays usable when copied as a whole. Payload structures read their pointer fields through Rel32.
// A slot the file does not list keeps the word the file wrote there; 0 (the writers' null) reads as
// null.
//
// A loader: relocates (in place with kxRelocateChunkFile, or into a buffer of its own with
// kxGetChunkCopySize and kxRelocateChunkCopy), runs kxValidateChunkFile, finds its payloads with
// kxFindChunks and runs each payload's own validation, which bounds every structure it reaches with
// kxCheckChunkRange / kxChunkFollow. Every step is bounded by the bytes given; nothing here trusts
// the file.
//
// Stricter than the format needs. A chunk whose payload offset is not a multiple of 4, a chunk body
// shorter than 4 bytes (one without room for its payload-offset word) and a slot whose target lies
// at or past the end of the data area (the one-past-end address included) are refused. Payload
// structures are read as 32-bit words through Rel32, which needs 4-aligned words; a body without
// its offset word would have the walk read that word from the next chunk; and no payload read
// through a slot may start where the data area ends. The writers beside this reader never produce
// any of these.
//
// Results: 1 success; 0 "not a chunk file" (no error is printed, outputs are cleared); a negative
// KX_CHUNK_ERROR_* code for a refused file, with an error line. Nothing here keeps state or locks;
// an image belongs to one thread at a time.
#pragma once

#include "oxmere/ox_base.h"
#include "oxmere/ox_rel32.h"

#include <cstddef>
#include <cstdint>

// File kinds.
constexpr uint32_t KX_TAG_NZIF = OX_TAG('N', 'Z', 'I', 'F');
constexpr uint32_t KX_TAG_NLIF = OX_TAG('N', 'L', 'I', 'F');
// Chunk tags.
constexpr uint32_t KX_TAG_NEND = OX_TAG('N', 'E', 'N', 'D');
constexpr uint32_t KX_TAG_NZTL = OX_TAG('N', 'Z', 'T', 'L');
constexpr uint32_t KX_TAG_NZOB = OX_TAG('N', 'Z', 'O', 'B');
constexpr uint32_t KX_TAG_NZMO = OX_TAG('N', 'Z', 'M', 'O');
constexpr uint32_t KX_TAG_NZMA = OX_TAG('N', 'Z', 'M', 'A');
constexpr uint32_t KX_TAG_NZMC = OX_TAG('N', 'Z', 'M', 'C');
constexpr uint32_t KX_TAG_NZML = OX_TAG('N', 'Z', 'M', 'L');
constexpr uint32_t KX_TAG_NZCA = OX_TAG('N', 'Z', 'C', 'A');
constexpr uint32_t KX_TAG_NZLI = OX_TAG('N', 'Z', 'L', 'I');
constexpr uint32_t KX_TAG_NZMM = OX_TAG('N', 'Z', 'M', 'M');
constexpr uint32_t KX_TAG_NZMT = OX_TAG('N', 'Z', 'M', 'T');
constexpr uint32_t KX_TAG_NZME = OX_TAG('N', 'Z', 'M', 'E');
constexpr uint32_t KX_TAG_NZNN = OX_TAG('N', 'Z', 'N', 'N');
constexpr uint32_t KX_TAG_NLMT = OX_TAG('N', 'L', 'M', 'T');
// A wanted tag of kxFindChunks that matches every chunk but "NEND".
constexpr uint32_t KX_CHUNK_TAG_ANY = 0;

constexpr size_t KX_CHUNK_FILE_HEADER_SIZE = 24;
constexpr size_t KX_CHUNK_HEAD_SIZE = 8;
constexpr size_t KX_OFFSET_LIST_HEADER_SIZE = 16;

// Failure codes.
enum : int {
    KX_CHUNK_ERROR_ARGUMENT = -1,    // null image or area, misaligned or short destination
    KX_CHUNK_ERROR_HEADER = -2,      // header, data area or offset list outside the file
    KX_CHUNK_ERROR_OFFSET_LIST = -3, // entry count runs past the file
    KX_CHUNK_ERROR_SLOT = -4,        // a slot or its target outside the data area, or a slot listed twice
    KX_CHUNK_ERROR_CHUNK = -5,       // a chunk head, body or payload offset outside the data area
    KX_CHUNK_ERROR_MEMORY = -6,      // no memory for the relocation's bookkeeping
};

// A relocated data area. All zero for a file that was not relocated.
struct kxChunkArea {
    unsigned char* base; // data-area base: the first chunk head
    uint32_t size;       // bytes of the data area
    int32_t count;       // chunk count of the header (the walk stops earlier at "NEND")
    uint32_t tag;        // KX_TAG_NZIF or KX_TAG_NLIF
};

// Fixes the data area of a loaded file (`size` bytes at `image`, 4-byte aligned) up in place and
// describes it in `area`. Accepts "NZIF" and "NLIF" files. Every header field and offset-list entry
// is checked before anything changes: a refused image is left as it was. A relocated image must not
// be relocated again (its slots are no longer offsets); use the copy form where the same image may
// be met twice.
int kxRelocateChunkFile(void* image, size_t size, kxChunkArea* area);

// Bytes of the data area of an "NZIF" file; 0 for another tag or a header that does not fit in
// `size` bytes.
uint32_t kxGetChunkCopySize(const void* image, size_t size);

// Copies the data area of an "NZIF" file into `destination` (4-byte aligned, `capacity` bytes, at
// least kxGetChunkCopySize) and fixes the copy up; `area` describes the copy. The image is only read
// and can be copied again. Checks as kxRelocateChunkFile; a refused file leaves the destination as
// it was.
int kxRelocateChunkCopy(const void* image, size_t size, void* destination, size_t capacity,
                        kxChunkArea* area);

// Walks the chunk list of a relocated area as far as any reader may (the chunk count, or "NEND"):
// every head and body lies inside the area, every chunk but "NEND" carries its payload word, and
// every payload offset is a multiple of 4 inside the area. 1, or KX_CHUNK_ERROR_CHUNK /
// KX_CHUNK_ERROR_ARGUMENT.
int kxValidateChunkFile(const kxChunkArea* area);

// kxFindChunks flags. Without KX_FIND_LAST the first occurrence of each tag counts and the walk ends
// as soon as every wanted output is filled.
enum : uint32_t {
    KX_FIND_LAST = 0x01, // the last occurrence counts (the walk runs to "NEND" or the count)
    KX_FIND_ANY = 0x02,  // the walk ends at the first chunk that fills an output
};

// Walks the chunk list and stores the payload address of each chunk whose tag is tags[i] into
// *outputs[i] (KX_CHUNK_TAG_ANY matches every tag). A null outputs[i] is not wanted. The walk ends
// at "NEND", after `count` chunks, as the flags say, or after a chunk whose tag is `stop_tag`
// (0: none) has been handled. Outputs that are not found are null. Answers the number of outputs
// filled; a walk that meets a chunk outside the area answers KX_CHUNK_ERROR_CHUNK with every output
// null. An empty area (a file that was not relocated) answers 0.
int kxFindChunks(const kxChunkArea* area, const uint32_t* tags, void** const* outputs, int count,
                 uint32_t flags = 0, uint32_t stop_tag = 0);

// 1 when `count` elements of `element_size` bytes from `address` lie inside the area and `address`
// is a multiple of `alignment` (a power of two), else 0. Payload validations bound every structure
// they reach with it.
int kxCheckChunkRange(const kxChunkArea* area, const void* address, size_t element_size, size_t count,
                      size_t alignment);

// The target of a self-relative word when `count` elements of T from it lie inside the area, aligned
// for T; null for a null word or a target out of bounds (`ok`, when given, tells the two apart).
template <typename T>
T* kxChunkFollow(const kxChunkArea* area, const Rel32<T>& word, size_t count = 1, bool* ok = nullptr) {
    T* target = word.get();
    const bool good = target == nullptr || kxCheckChunkRange(area, target, sizeof(T), count, alignof(T)) == 1;
    if (ok != nullptr) {
        *ok = good;
    }
    return good ? target : nullptr;
}
