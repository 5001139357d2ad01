// The container writer.
#include "common/lwk_chunk_writer.h"

#include "common/lwk_chunk.h"

#include <algorithm>
#include <cstring>

// The header bytes are laid down zeroed at once, so an offset inside an open chunk that payload
// goes to is at least 32, and 0 can stand for "no chunk open".
bool LwkContainerWriter::BeginChunk(uint32_t tag, uint32_t header_size) {
    if (m_open || header_size < LWK_CHUNK_HEADER_SIZE) {
        return false;
    }
    m_chunkStart = m_bytes.size();
    m_bytes.resize(m_chunkStart + header_size, 0);
    uint8_t* chunk = m_bytes.data() + m_chunkStart;
    LwkChunkInit(chunk);
    LwkChunkSetTag(chunk, tag);
    LwkChunkSetHeaderSize(chunk, header_size);
    m_pointers.clear();
    m_open = true;
    return true;
}

uint32_t LwkContainerWriter::Append(const void* bytes, size_t size) {
    if (!m_open) {
        return 0;
    }
    uint32_t at = Position();
    const uint8_t* b = static_cast<const uint8_t*>(bytes);
    m_bytes.insert(m_bytes.end(), b, b + size);
    return at;
}

uint32_t LwkContainerWriter::AppendWord(uint32_t value) {
    uint8_t b[4];
    // The word goes in with the machine's own byte order.
    std::memcpy(b, &value, 4);
    return Append(b, 4);
}

uint32_t LwkContainerWriter::AppendFloat(float value) {
    uint32_t word;
    // Copying the bits keeps the float exact; 1.0f is stored as the word 0x3F800000.
    std::memcpy(&word, &value, 4);
    return AppendWord(word);
}

uint32_t LwkContainerWriter::AppendText(const char* text) {
    return Append(text, std::strlen(text) + 1);
}

uint32_t LwkContainerWriter::AppendZeros(size_t count) {
    if (!m_open) {
        return 0;
    }
    uint32_t at = Position();
    m_bytes.resize(m_bytes.size() + count, 0);
    return at;
}

void LwkContainerWriter::Align(uint32_t alignment) {
    if (!m_open || alignment == 0) {
        return;
    }
    uint32_t at = Position();
    // The outer remainder turns a full step into none: at offset 37 with alignment 16 this adds 11
    // zeros and reaches 48, while at 48 it adds 0. Offsets count from the chunk start, not from
    // the container start.
    AppendZeros((alignment - at % alignment) % alignment);
}

uint32_t LwkContainerWriter::Position() const {
    return m_open ? uint32_t(m_bytes.size() - m_chunkStart) : 0;
}

bool LwkContainerWriter::SetWord(uint32_t chunk_offset, uint32_t value) {
    // The sum is made in 64 bits because an offset such as 0xFFFFFFFC plus 4 would wrap to 0 in 32
    // bits and pass the check.
    if (!m_open || uint64_t(chunk_offset) + 4 > Position()) {
        return false;
    }
    std::memcpy(m_bytes.data() + m_chunkStart + chunk_offset, &value, 4);
    return true;
}

bool LwkContainerWriter::SetPointer(uint32_t chunk_offset, uint32_t target_offset) {
    // SetWord stands last so that nothing is written unless the other checks pass. The target is
    // not compared with Position, so a pointer may name payload that is appended later.
    if (!m_open || chunk_offset < LWK_CHUNK_HEADER_SIZE || chunk_offset % 4 != 0 || target_offset == 0 ||
        chunk_offset == target_offset || !SetWord(chunk_offset, target_offset)) {
        return false;
    }
    // A word that is pointed somewhere else later is still listed once.
    if (std::find(m_pointers.begin(), m_pointers.end(), chunk_offset) == m_pointers.end()) {
        m_pointers.push_back(chunk_offset);
    }
    return true;
}

bool LwkContainerWriter::SetFlags(uint32_t flags) {
    return SetWord(offsetof(LwkChunkHeader, flags), flags);
}

bool LwkContainerWriter::SetAttribute(uint32_t attribute) {
    return SetWord(offsetof(LwkChunkHeader, attribute), attribute);
}

bool LwkContainerWriter::SetSubBlocks(uint32_t first_offset, uint32_t second_offset) {
    return SetWord(offsetof(LwkChunkHeader, sub_block1), first_offset) &&
           SetWord(offsetof(LwkChunkHeader, sub_block2), second_offset);
}

bool LwkContainerWriter::EndChunk() {
    if (!m_open) {
        return false;
    }
    // This address holds only until m_bytes grows, so the list is built in a vector of its own and
    // inserted after the last use of the address.
    uint8_t* chunk = m_bytes.data() + m_chunkStart;
    // With a 48-byte header and 20 bytes of payload the chunk spans 68 bytes and the data size is
    // 20.
    LwkChunkSetDataSize(chunk, uint32_t(m_bytes.size() - m_chunkStart - LwkChunkGetHeaderSize(chunk)));
    if (!m_pointers.empty()) {
        // Failing from here on leaves the chunk open with its pointers still recorded; Finish then
        // drops the whole container.
        if (m_chunkStart % 4 != 0) {
            return false;
        }
        std::vector<uint8_t> list;
        {
            LwkPofControl control(chunk);
            for (uint32_t offset : m_pointers) {
                if (!control.Add(chunk + offset)) {
                    return false;
                }
            }
            control.Prepare();
            if (control.GetListSize() == 0) {
                return false;
            }
            list.resize(LWK_CHUNK_HEADER_SIZE + control.GetListSize());
            if (!control.WriteChunk(list.data())) {
                return false;
            }
        }
        m_bytes.insert(m_bytes.end(), list.begin(), list.end());
    }
    m_pointers.clear();
    m_open = false;
    return true;
}

bool LwkContainerWriter::AppendRaw(const void* bytes, size_t size) {
    if (m_open) {
        return false;
    }
    const uint8_t* b = static_cast<const uint8_t*>(bytes);
    m_bytes.insert(m_bytes.end(), b, b + size);
    return true;
}

std::vector<uint8_t> LwkContainerWriter::Finish() {
    std::vector<uint8_t> out;
    if (m_open && !EndChunk()) {
        m_bytes.clear();
        m_pointers.clear();
        m_open = false;
        return out;
    }
    size_t end = m_bytes.size();
    m_bytes.resize(end + LWK_CHUNK_HEADER_SIZE);
    LwkChunkWriteEnd(m_bytes.data() + end);
    // The swap leaves m_bytes empty, so the writer can start another container.
    out.swap(m_bytes);
    return out;
}
