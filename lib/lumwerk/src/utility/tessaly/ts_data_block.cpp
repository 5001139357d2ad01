/*
 * Reads tagged binary images out of memory, one value after another. Open checks the header and
 * sets payload, limit and position; from then on the typed readers pass through ReadElements,
 * which shares the one position with ReadRaw, Seek and both string readers. A failed read is not
 * rewound, so a caller that wants to try again has to seek back itself. The owning block differs
 * in that its payload is a buffer it allocates and frees.
 */
#include "utility/tessaly/ts_data_block.h"

#include <cstring>
#include <new>

namespace Tessaly {

// The products are taken in int, so 255 * 255 = 65025 cannot overflow, and 255 leaves the other
// factor unchanged: 200 and 128 give 25600 / 255 = 100.
CColor MultiplyColor(CColor x, CColor y) {
    return CColor{static_cast<uint8_t>(x.r * y.r / 255), static_cast<uint8_t>(x.g * y.g / 255),
                  static_cast<uint8_t>(x.b * y.b / 255), static_cast<uint8_t>(x.a * y.a / 255)};
}

bool CCustomDataBlock::GetTag(char* out) const {
    if (std::strlen(m_tag) > 4) {
        return false;
    }
    // Five bytes take the terminator along, even behind a full four-character tag.
    std::memcpy(out, m_tag, 5);
    return true;
}

bool CCustomDataBlock::SetTag(const char* tag) {
    std::memset(m_tag, 0, sizeof m_tag);
    const size_t length = std::strlen(tag);
    if (length > 4) {
        return false;
    }
    std::memcpy(m_tag, tag, length);
    return true;
}

bool CCustomDataBlock::ReadElements(void* out, int32_t elementSize, int32_t count) {
    // This comes before the open and limit tests, so an empty array at the very end of the payload
    // still loads. A negative count fails.
    if (count <= 0) {
        return count == 0;
    }
    if (!m_open || m_position >= m_limit || m_payload == nullptr) {
        return false;
    }
    // Computed in 64 bits because a count read from data can be huge: 8 * 0x20000000 no longer
    // fits in 32 bits. With 10 bytes left, a request for three 4-byte elements copies 10 bytes,
    // moves to the limit and returns false.
    const int64_t wanted = int64_t(elementSize) * count;
    const int64_t left = int64_t(m_limit) - m_position;
    const int64_t copied = wanted < left ? wanted : left;
    std::memcpy(out, m_payload + m_position, static_cast<size_t>(copied));
    m_position += static_cast<int32_t>(copied);
    return copied == wanted;
}

bool CCustomDataBlock::ReadBytes(uint8_t* out, int32_t count) { return ReadElements(out, 1, count); }
bool CCustomDataBlock::ReadU16(uint16_t* out, int32_t count) { return ReadElements(out, 2, count); }
bool CCustomDataBlock::ReadS32(int32_t* out, int32_t count) { return ReadElements(out, 4, count); }
bool CCustomDataBlock::ReadF32(float* out, int32_t count) { return ReadElements(out, 4, count); }
bool CCustomDataBlock::ReadColor(CColor* out, int32_t count) { return ReadElements(out, 4, count); }
bool CCustomDataBlock::ReadFloatPair(float* out, int32_t count) { return ReadElements(out, 8, count); }
bool CCustomDataBlock::ReadIntPair(int32_t* out, int32_t count) { return ReadElements(out, 8, count); }

int32_t CCustomDataBlock::ReadRaw(void* out, int32_t elementSize, int32_t count) {
    if (!m_open || m_position >= m_limit || elementSize <= 0 || count <= 0 || m_payload == nullptr) {
        return 0;
    }
    const int64_t left = int64_t(m_limit) - m_position;
    // Rounds down to complete elements, unlike ReadElements: with 10 bytes left and 4-byte
    // elements, 2 are copied and the position stays 2 bytes before the limit.
    int64_t whole = left / elementSize;
    if (whole > count) {
        whole = count;
    }
    const int64_t bytes = whole * elementSize;
    std::memcpy(out, m_payload + m_position, static_cast<size_t>(bytes));
    m_position += static_cast<int32_t>(bytes);
    return static_cast<int32_t>(whole);
}

bool CCustomDataBlock::ReadString(char** out) {
    uint8_t marker[2] = {0, 0};
    uint16_t length = 0;
    if (!ReadBytes(marker, 2) || marker[0] != 'S' || marker[1] != '>' || !ReadU16(&length, 1)) {
        return false;
    }
    if (length == 0) {
        return true;
    }
    char* text = new (std::nothrow) char[length + 1u];
    if (text == nullptr) {
        return false;
    }
    if (!ReadBytes(reinterpret_cast<uint8_t*>(text), length)) {
        // The text is handed over only once complete, so on failure it must be freed here.
        delete[] text;
        return false;
    }
    text[length] = '\0';
    *out = text;
    return true;
}

bool CCustomDataBlock::ReadString(char* buffer, int32_t capacity) {
    if (capacity <= 0) {
        return false;
    }
    std::memset(buffer, 0, static_cast<size_t>(capacity));
    uint8_t marker[2] = {0, 0};
    uint16_t length = 0;
    if (!ReadBytes(marker, 2) || marker[0] != 'S' || marker[1] != '>' || !ReadU16(&length, 1)) {
        return false;
    }
    // The terminator needs a byte too: a text of 15 characters fits a capacity of 16, one of 16
    // does not. On refusal the position stays at the start of the text.
    if (int32_t(length) + 1 > capacity) {
        return false;
    }
    if (!ReadBytes(reinterpret_cast<uint8_t*>(buffer), length)) {
        return false;
    }
    buffer[length] = '\0';
    return true;
}

void CCustomDataBlock::Seek(int32_t position) {
    m_position = position < 0 ? 0 : (position > m_size ? m_size : position);
}

bool CDirectDataBlock::Open(const void* image, size_t size) {
    // Closing first makes a failed Open leave a reader that refuses data instead of one still
    // pointing at the previous image.
    m_open = false;
    m_payload = nullptr;
    m_size = m_limit = m_position = 0;
    if (image == nullptr || size < size_t(kBlockHeaderSize)) {
        return false;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(image);
    if (std::memcmp(bytes, "DBLK", 4) != 0) {
        return false;
    }
    int32_t payload = 0;
    std::memcpy(&payload, bytes + 12, 4);
    // The sign is tested before the unsigned cast, and the subtraction cannot wrap because size is
    // at least the header size here. An image of 116 bytes may declare up to 100; extra bytes
    // behind the payload are accepted.
    if (payload < 0 || payload > kMaxPayloadSize || uint64_t(payload) > size - kBlockHeaderSize) {
        return false;
    }
    std::memset(m_tag, 0, sizeof m_tag);
    std::memcpy(m_tag, bytes + 4, 4);
    std::memcpy(&m_header, bytes + 8, 4);
    m_payload = bytes + kBlockHeaderSize;
    m_size = m_limit = payload;
    m_position = 0;
    m_mode = 1;
    m_open = true;
    return true;
}

CDataBlock::~CDataBlock() { Release(); }

bool CDataBlock::Allocate(int32_t size, bool zeroFill, int32_t mode) {
    // The old buffer goes before the size is checked, so a refused size also loses the previous
    // contents.
    if (m_open) {
        Release();
    }
    if (size < 0 || size > kMaxPayloadSize) {
        return false;
    }
    m_buffer = new (std::nothrow) uint8_t[size > 0 ? size : 1];
    if (m_buffer == nullptr) {
        return false;
    }
    if (zeroFill) {
        std::memset(m_buffer, 0, static_cast<size_t>(size > 0 ? size : 1));
    }
    m_payload = m_buffer;
    m_size = size;
    m_mode = mode;
    m_open = true;
    m_position = 0;
    return true;
}

// May be called repeatedly: the pointer is nulled, so a second call deletes nothing and returns
// false.
bool CDataBlock::Release() {
    const bool had = m_buffer != nullptr;
    delete[] m_buffer;
    m_buffer = nullptr;
    m_payload = nullptr;
    m_open = false;
    m_size = 0;
    m_position = 0;
    return had;
}

} // namespace Tessaly
