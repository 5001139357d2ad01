// KX chunk-file writer.
#include "kx/kx_file_writer.h"

#include "oxmere/ox_memory.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// Positions handed out by the writer count from the start of the data block, so position 12 lies
// at file offset 44.
constexpr uint32_t kDataOffset = 32;

void Store32(unsigned char* address, uint32_t value) {
    std::memcpy(address, &value, 4);
}

void StoreTag(unsigned char* address, uint32_t tag) {
    Store32(address, OxSwap32(tag));
}

} // namespace

kxChunkWriter::kxChunkWriter(uint32_t file_tag) : m_uFileTag(file_tag) {}

// Returns the new chunk's index, or -1 for the end tag, which Write adds itself, and for data that
// would outgrow the limit. Later Append and SetPayload calls act on the chunk begun last.
int kxChunkWriter::BeginChunk(uint32_t tag) {
    if (tag == KX_TAG_NEND) {
        return -1;
    }
    // The previous chunk's body is padded so that every head is 4-byte aligned.
    const size_t head = (m_data.size() + 3) / 4 * 4;
    if (head + KX_CHUNK_HEAD_SIZE + 4 > size_t(INT32_MAX)) {
        return -1;
    }
    // The zero fill covers the padding and also the length and payload words, which Write fills in
    // once the sizes are known. With 13 bytes stored, the head lands at 16.
    m_data.resize(head + KX_CHUNK_HEAD_SIZE + 4, 0);
    StoreTag(m_data.data() + head, tag);
    m_chunks.push_back(Chunk{uint32_t(head), KX_WRITER_NO_POSITION});
    return int(m_chunks.size()) - 1;
}

// Alignment counts from the start of the data block and must be a power of two: at size 13 with
// alignment 8 the bytes go to 16. A null `bytes` reserves zeroed space that Patch can fill later.
uint32_t kxChunkWriter::Append(const void* bytes, size_t size, uint32_t alignment) {
    if (m_chunks.empty() || alignment == 0 || (alignment & (alignment - 1)) != 0) {
        return KX_WRITER_NO_POSITION;
    }
    const size_t position = (m_data.size() + alignment - 1) / alignment * alignment;
    // Testing the position first keeps the subtraction from wrapping below zero.
    if (position > size_t(INT32_MAX) || size > size_t(INT32_MAX) - position) {
        return KX_WRITER_NO_POSITION;
    }
    m_data.resize(position + size, 0);
    if (bytes != nullptr && size != 0) {
        std::memcpy(m_data.data() + position, bytes, size);
    }
    Chunk& chunk = m_chunks.back();
    // The first non-empty append becomes the chunk's payload unless SetPayload has already chosen
    // one.
    if (chunk.payload == KX_WRITER_NO_POSITION && size != 0) {
        chunk.payload = uint32_t(position);
    }
    return uint32_t(position);
}

// The range is checked in Write, so the position may lie in data that has not been appended yet.
int kxChunkWriter::SetPayload(uint32_t position) {
    if (m_chunks.empty() || position % 4 != 0) {
        return 0;
    }
    m_chunks.back().payload = position;
    return 1;
}

// Overwrites stored bytes and does not grow the data. Changes to a chunk's length or payload word,
// or to a registered pointer slot, are lost, because Write stores those after copying the data.
int kxChunkWriter::Patch(uint32_t position, const void* bytes, size_t size) {
    if (bytes == nullptr || position > m_data.size() || size > m_data.size() - position) {
        return 0;
    }
    std::memcpy(m_data.data() + position, bytes, size);
    return 1;
}

int kxChunkWriter::Patch32(uint32_t position, uint32_t value) {
    return Patch(position, &value, 4);
}

int kxChunkWriter::SetPointer(uint32_t slot, uint32_t target) {
    if (slot % 4 != 0 || uint64_t(slot) + 4 > m_data.size() || target == slot) {
        return 0;
    }
    // A chunk's head and payload word are the writer's own.
    auto chunk = std::upper_bound(m_chunks.begin(), m_chunks.end(), slot,
                                  [](uint32_t s, const Chunk& c) { return s < c.head; });
    // upper_bound finds the first chunk that starts after the slot, so the one before it holds the
    // slot.
    if (chunk != m_chunks.begin() && slot < (chunk - 1)->head + KX_CHUNK_HEAD_SIZE + 4) {
        return 0;
    }
    // Keeping the pointers sorted by slot makes the offset list ascend, and setting a slot again
    // replaces its target instead of listing it twice.
    auto at = std::lower_bound(m_pointers.begin(), m_pointers.end(), slot,
                               [](const Pointer& p, uint32_t s) { return p.slot < s; });
    if (at != m_pointers.end() && at->slot == slot) {
        at->target = target;
    } else {
        m_pointers.insert(at, Pointer{slot, target});
    }
    return 1;
}

uint32_t kxChunkWriter::BodyLength(size_t index, uint32_t end) const {
    const uint32_t next = index + 1 < m_chunks.size() ? m_chunks[index + 1].head : end;
    // The length runs up to the next head, so it includes the payload word and the padding.
    return next - m_chunks[index].head - uint32_t(KX_CHUNK_HEAD_SIZE);
}

// With a null `output` it runs the checks and returns the size needed. A return of 0 means
// failure, and nothing has been written then.
size_t kxChunkWriter::Write(void* output, size_t capacity) const {
    // The last chunk's body is padded to 4 bytes; "NEND" follows.
    const uint64_t chunks_end = (m_data.size() + 3) / 4 * 4;
    const uint64_t data_size = chunks_end + KX_CHUNK_HEAD_SIZE;
    const uint64_t list_offset = kDataOffset + data_size;
    const uint64_t file_size = list_offset + KX_OFFSET_LIST_HEADER_SIZE + 4 * uint64_t(m_pointers.size());
    if (data_size > uint64_t(INT32_MAX) || file_size > uint64_t(UINT32_MAX)) {
        return 0;
    }
    for (const Pointer& p : m_pointers) {
        if (p.target >= data_size) {
            return 0;
        }
    }
    for (const Chunk& chunk : m_chunks) {
        if (chunk.payload != KX_WRITER_NO_POSITION &&
            (chunk.payload % 4 != 0 || chunk.payload >= data_size)) {
            return 0;
        }
    }
    if (output == nullptr) {
        return size_t(file_size);
    }
    if (capacity < file_size) {
        return 0;
    }
    unsigned char* out = static_cast<unsigned char*>(output);
    OxMemFill(out, 0, size_t(file_size));

    StoreTag(out, m_uFileTag);
    Store32(out + 4, uint32_t(file_size));
    Store32(out + 8, uint32_t(m_chunks.size() + 1));
    Store32(out + 12, kDataOffset);
    Store32(out + 20, uint32_t(list_offset));

    unsigned char* data = out + kDataOffset;
    if (!m_data.empty()) {
        OxMemCopy(data, m_data.data(), m_data.size());
    }
    for (size_t i = 0; i < m_chunks.size(); ++i) {
        const Chunk& chunk = m_chunks[i];
        Store32(data + chunk.head + 4, BodyLength(i, uint32_t(chunks_end)));
        const uint32_t payload = chunk.payload == KX_WRITER_NO_POSITION
                                     ? chunk.head + uint32_t(KX_CHUNK_HEAD_SIZE) + 4
                                     : chunk.payload;
        Store32(data + chunk.head + 8, payload);
    }
    StoreTag(data + chunks_end, KX_TAG_NEND);

    unsigned char* list = out + list_offset;
    Store32(list + 8, uint32_t(m_pointers.size()));
    for (size_t i = 0; i < m_pointers.size(); ++i) {
        Store32(data + m_pointers[i].slot, m_pointers[i].target);
        Store32(list + KX_OFFSET_LIST_HEADER_SIZE + 4 * i, m_pointers[i].slot);
    }
    return size_t(file_size);
}

std::vector<unsigned char> kxChunkWriter::Build() const {
    std::vector<unsigned char> file(Write(nullptr, 0));
    if (file.empty() || Write(file.data(), file.size()) == 0) {
        file.clear();
    }
    return file;
}
