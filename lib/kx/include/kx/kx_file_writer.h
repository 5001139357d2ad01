// Writes KX chunk files as kx_file.h reads them: the header, a data area of chunks whose last chunk is
// "NEND", then the offset list naming every pointer slot.
//
// Positions are data-area offsets. Each chunk's data goes into its own body; any slot may point at
// any position of the data area, in its own chunk or another. The writer lays the file out as:
//   0   header: tag, file size, chunk count (the chunks and "NEND"), data offset 32, 0, offset-list offset
//   24  8 zero bytes, so that data-area positions aligned to 32 stay so in a 32-byte aligned image
//   32  the chunks: head (tag, body length), payload word, the data appended for the chunk (its body
//       padded to 4 bytes); then "NEND" with an empty body
//   ... offset list: two zero words, entry count, 0, the slot positions in ascending order
//
// Not thread safe: a writer belongs to one thread at a time.
#pragma once

#include "kx/kx_file.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The position answered for data that could not be placed.
constexpr uint32_t KX_WRITER_NO_POSITION = 0xFFFFFFFFu;

class kxChunkWriter {
public:
    // `file_tag`: KX_TAG_NZIF, or KX_TAG_NLIF for morph files.
    explicit kxChunkWriter(uint32_t file_tag = KX_TAG_NZIF);

    // Opens a chunk; data appended until the next BeginChunk lies in its body. Its payload is the
    // first data appended to it unless SetPayload says otherwise (a chunk without data gets the
    // position behind its payload word). Answers the chunk's index, or -1 for "NEND" (the writer
    // ends the list itself).
    int BeginChunk(uint32_t tag);
    // Appends `size` bytes (zeros for null bytes) to the open chunk at the next multiple of
    // `alignment` (a power of two); answers their position, or KX_WRITER_NO_POSITION without an open
    // chunk, for a bad alignment or when the data area would pass 2 GiB.
    uint32_t Append(const void* bytes, size_t size, uint32_t alignment = 4);
    // Makes `position` (a multiple of 4) the open chunk's payload. 0 without an open chunk.
    int SetPayload(uint32_t position);
    // Overwrites data appended earlier. 0 when the bytes were not all appended.
    int Patch(uint32_t position, const void* bytes, size_t size);
    int Patch32(uint32_t position, uint32_t value);
    // The word at `slot` (a multiple of 4, in data appended earlier) will point at `target`: it gets
    // the target's position and the offset list an entry. A second call for a slot replaces its
    // target. 0 for a bad slot, or a target equal to the slot (which the loaded form cannot express).
    int SetPointer(uint32_t slot, uint32_t target);

    // Bytes of the data area so far (the "NEND" chunk not counted).
    uint32_t GetDataSize() const { return uint32_t(m_data.size()); }
    int GetChunkCount() const { return int(m_chunks.size()); }

    // Writes the whole file and answers its size; with a null output answers the size only. 0 when
    // the output is shorter than that, a pointer target lies outside the data area or a payload is
    // not a multiple of 4 inside it.
    size_t Write(void* output, size_t capacity) const;
    // The file as a byte vector; empty when Write would answer 0.
    std::vector<unsigned char> Build() const;

private:
    struct Chunk {
        uint32_t head;
        uint32_t payload; // KX_WRITER_NO_POSITION until set or data arrives
    };
    struct Pointer {
        uint32_t slot;
        uint32_t target;
    };

    // The body length of the chunk at `index` in a data area of `end` bytes.
    uint32_t BodyLength(size_t index, uint32_t end) const;

    uint32_t m_uFileTag;
    std::vector<unsigned char> m_data;
    std::vector<Chunk> m_chunks;
    std::vector<Pointer> m_pointers; // ascending slots
};
