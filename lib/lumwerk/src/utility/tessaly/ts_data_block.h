// Sequential readers of cell-sprite data images: a 16-byte "DBLK" header (magic, block tag,
// header value, payload size) followed by the payload. Every multi-byte value is little-endian;
// nothing is aligned. A reader never reads past its read limit and never opens a file itself.
// Not thread safe.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Tessaly {

// Largest payload any reader accepts.
constexpr int32_t kMaxPayloadSize = 0x1000000;
// Size of the header in front of the payload.
constexpr int32_t kBlockHeaderSize = 16;

struct CColor {
    uint8_t r, g, b, a;
};
inline bool operator==(CColor x, CColor y) { return x.r == y.r && x.g == y.g && x.b == y.b && x.a == y.a; }
inline bool operator!=(CColor x, CColor y) { return !(x == y); }
inline bool IsWhite(CColor c) { return c.r == 255 && c.g == 255 && c.b == 255 && c.a == 255; }
// Per byte x * y / 255, truncated.
CColor MultiplyColor(CColor x, CColor y);

class CCustomDataBlock {
public:
    CCustomDataBlock() = default;
    CCustomDataBlock(const CCustomDataBlock&) = delete;
    CCustomDataBlock& operator=(const CCustomDataBlock&) = delete;
    virtual ~CCustomDataBlock() = default;

    // Copies the tag into `out` (at least five bytes); false when the stored tag is longer than
    // four characters.
    bool GetTag(char* out) const;
    // Stores a tag of at most four characters; false (tag cleared) for a longer one.
    bool SetTag(const char* tag);
    int32_t GetHeaderValue() const { return m_header; }

    // Element readers: copy up to `count` elements, never past the read limit (a partly copied
    // element included), and advance by the bytes copied. True only when all `count` elements
    // were copied; when the block is not open or is at its limit, true only for a count of 0.
    bool ReadBytes(uint8_t* out, int32_t count);
    bool ReadU16(uint16_t* out, int32_t count);
    bool ReadS32(int32_t* out, int32_t count);
    bool ReadF32(float* out, int32_t count);
    bool ReadColor(CColor* out, int32_t count);
    bool ReadFloatPair(float* out, int32_t count);
    bool ReadIntPair(int32_t* out, int32_t count);
    // Whole elements of `elementSize` bytes copied (0 when not open or at the end).
    int32_t ReadRaw(void* out, int32_t elementSize, int32_t count);
    // Reads a string ("S>", u16 length, text). A length of 0 leaves *out as it was; otherwise
    // *out is a new[] text of length + 1 bytes owned by the caller. False when the marker is
    // missing or a read fails (*out then untouched).
    bool ReadString(char** out);
    // Clears `buffer`, reads a string into it and terminates it; false when it does not fit.
    bool ReadString(char* buffer, int32_t capacity);

    // Sets the position, clamped to 0 .. payload size.
    void Seek(int32_t position);
    int32_t GetPosition() const { return m_position; }
    bool IsEnd() const { return m_position >= m_size; }
    bool IsOpen() const { return m_open; }
    int32_t GetPayloadSize() const { return m_size; }
    const uint8_t* GetPayload() const { return m_payload; }

protected:
    bool ReadElements(void* out, int32_t elementSize, int32_t count);

    char m_tag[5] = {0, 0, 0, 0, 0};
    int32_t m_header = 0;
    const uint8_t* m_payload = nullptr;
    int32_t m_size = 0;
    int32_t m_limit = 0;
    int32_t m_position = 0;
    int32_t m_mode = 0;
    bool m_open = false;
};

// Reads an image the caller owns and keeps alive while the block is open.
class CDirectDataBlock : public CCustomDataBlock {
public:
    // Points the reader at `size` bytes of `image` and checks the header. False (reader unusable)
    // for a short image, a magic other than "DBLK", or a payload size below 0, above the largest
    // payload or beyond the bytes given.
    bool Open(const void* image, size_t size);
};

// Owns its payload buffer and frees it at destruction.
class CDataBlock : public CCustomDataBlock {
public:
    ~CDataBlock() override;
    // Frees a previous buffer, allocates `size` bytes (zeroed on request), sets the payload size
    // and mode and rewinds; false when the size is out of range or allocation fails.
    bool Allocate(int32_t size, bool zeroFill, int32_t mode);
    // Frees the owned buffer; whether there was one.
    bool Release();
    uint8_t* GetBuffer() { return m_buffer; }

private:
    uint8_t* m_buffer = nullptr;
};

} // namespace Tessaly
