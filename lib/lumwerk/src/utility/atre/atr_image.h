// "ATRB" attribute images: the compact binary form of an attribute tree, read inside the game
// (a text node's attribute data) and built by the authoring side. Images are little-endian
// with a 48-byte header; a 32-byte header marks a compiled structure image, which the reader
// refuses. Not thread safe; a converter serves one build or one read.
#pragma once

#include "utility/atre/atr_tree.h"

#include <cstdint>

constexpr uint32_t ATR_IMAGE_TAG = LWK_TAG('A', 'T', 'R', 'B');
constexpr uint32_t ATR_IMAGE_HEADER_SIZE = 48;
constexpr int32_t ATR_IMAGE_VERSION = 61005;
constexpr int ATR_IMAGE_MAX_DEPTH = 256;

// Record control words.
enum : uint16_t {
    ATR_REC_NODE = 0x0001,
    ATR_REC_ATTRIBUTE = 0x0002,
    ATR_REC_DATA = 0x0004,
    ATR_REC_END = 0x0008,
    ATR_REC_KIND = 0x000F,
    ATR_REC_SINT = 0x0020,
    ATR_REC_UINT = 0x0040,
    ATR_REC_FLOAT = 0x0080,
    ATR_REC_STRING = 0x0100,
    ATR_REC_BUF = 0x2000,
    ATR_REC_TYPE = 0x21E0,
    ATR_REC_WIDTH1 = 0x0200,
    ATR_REC_WIDTH2 = 0x0400,
    ATR_REC_WIDTH3 = 0x0800,
    ATR_REC_WIDTH4 = 0x1000,
};

// Bytes the builder gives a value: the smallest signed width that holds it.
int AtrValueWidth(int32_t value);
// The payload scramble with a one-byte key, and its inverse.
void AtrScramble(uint8_t* bytes, uint32_t count, uint8_t key);
void AtrDescramble(uint8_t* bytes, uint32_t count, uint8_t key);

class AtrConverter : public LwkBase {
public:
    AtrConverter();
    ~AtrConverter() override;
    AtrConverter(const AtrConverter&) = delete;
    AtrConverter& operator=(const AtrConverter&) = delete;

    // The root of a new tree that owns copies of everything, or null (with the error flag
    // for a nesting deeper than ATR_IMAGE_MAX_DEPTH or no memory). `size` bounds every read:
    // the header and payload must fit it, and names, strings and buffers that point outside
    // their tables read as absent. A scrambled image is descrambled in place once (its
    // scrambled bit is cleared); nothing else is written.
    AtrNode* Read(void* image, uint32_t size);
    AtrNode* ReadFile(const char* path);
    // 1 and the image (GetImage, GetImageSize) on success; 0 with the error flag when the image
    // would not fit `capacity` (nothing is written to `buffer` then) or memory runs out. With a
    // buffer the image is also left in it. Without one the capacity is EstimateSize. Versions
    // before 61005 get their layout: no alignment before the tables and no buffer table.
    int Build(const AtrNode* root, bool scramble, void* buffer, uint32_t capacity,
              int32_t version = ATR_IMAGE_VERSION);
    // An upper bound of the image size.
    uint32_t EstimateSize(const AtrNode* root) const;

    const uint8_t* GetImage() const { return m_image; }
    int32_t GetImageSize() const { return m_imageSize; }
    int32_t GetStringCount() const { return m_stringCount; }

private:
    struct StringEntry;
    struct BufferEntry;
    struct Source;
    struct Sink;

    int32_t Intern(const LwString& text);
    void AddBuffer(const void* data, uint32_t size);
    void WriteNode(Sink& out, const AtrNode* node);
    void WriteValue(Sink& out, uint16_t kind, const LwVariant& value, const char* name);
    uint32_t NodeBound(const AtrNode* node) const;
    int ReadNode(Source& in, AtrNode* parent, int depth);
    void ReadMember(Source& in, AtrNode* node, uint16_t control);
    void Reset();

    uint8_t* m_image; // work-heap block, owned
    int32_t m_imageSize;
    int32_t m_stringCount;
    int32_t m_bufferCount;
    StringEntry* m_buckets[64];
    BufferEntry* m_buffers;
    BufferEntry* m_lastBuffer;
};

// File forms, each with a fresh converter: the tree of an image file (its size stored, 0 on
// failure), the size estimate, and an image built and written to a file (non-zero on success).
AtrNode* AtrLoadImageFile(const char* path, uint32_t* size);
uint32_t AtrEstimateImageSize(const AtrNode* root);
int AtrWriteImageFile(const AtrNode* root, const char* path, bool scramble, void* buffer, uint32_t capacity);
