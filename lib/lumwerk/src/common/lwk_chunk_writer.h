// Writes chunk containers: chunks with their payload, the "POF0" list of every chunk that holds
// pointer words, and the closing "EOFC" chunk. It serves the tools and tests that produce effect
// data; the framework itself never writes a container at run time.
//
// Pointer words are written in file form (offsets from the chunk start); their lists are built
// with LwkPofControl, so a writer needs the framework's work heap. Not thread safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class LwkContainerWriter {
public:
    LwkContainerWriter() = default;

    // Starts a chunk with the tag (a reading-order value) at the end of the container; the header
    // size covers the 32-byte header and a zeroed extended header. False while a chunk is open or
    // for a header size below 32.
    bool BeginChunk(uint32_t tag, uint32_t header_size = 32);

    // Payload of the open chunk. Each answers the byte offset from the chunk start where its
    // bytes went (0 when no chunk is open).
    uint32_t Append(const void* bytes, size_t size);
    uint32_t AppendWord(uint32_t value);
    uint32_t AppendFloat(float value);
    // The text and its terminating zero.
    uint32_t AppendText(const char* text);
    uint32_t AppendZeros(size_t count);
    // Pads the payload with zeros until the chunk offset is a multiple of `alignment`.
    void Align(uint32_t alignment);
    // The chunk offset the next appended byte goes to.
    uint32_t Position() const;

    // Changes a word of the open chunk (its header included); false when no chunk is open or the
    // word is not wholly inside it.
    bool SetWord(uint32_t chunk_offset, uint32_t value);
    // Makes the word at `chunk_offset` a pointer to `target_offset` of the same chunk and lists it
    // in the chunk's "POF0" chunk. False when no chunk is open, the word is not inside the payload
    // or extended header at a multiple of 4, or the target is the chunk start or the word itself
    // (neither can be told from a null pointer once rebased).
    bool SetPointer(uint32_t chunk_offset, uint32_t target_offset);

    // Header words of the open chunk.
    bool SetFlags(uint32_t flags);
    bool SetAttribute(uint32_t attribute);
    bool SetSubBlocks(uint32_t first_offset, uint32_t second_offset);

    // Closes the open chunk: its data size becomes the bytes appended. A chunk with pointers is
    // followed by its "POF0" chunk. False when no chunk is open, or when the list cannot be built
    // (no work heap, or a chunk with pointers that does not start on a 4-byte boundary).
    bool EndChunk();

    // Appends bytes outside any chunk (for containers made broken on purpose); false while a chunk
    // is open.
    bool AppendRaw(const void* bytes, size_t size);

    // Closes an open chunk, appends the end chunk and hands out the container; the writer is then
    // empty. An empty vector when closing the open chunk failed.
    std::vector<uint8_t> Finish();

private:
    std::vector<uint8_t> m_bytes;
    std::vector<uint32_t> m_pointers; // chunk offsets of the open chunk's pointer words
    size_t m_chunkStart = 0;
    bool m_open = false;
};
