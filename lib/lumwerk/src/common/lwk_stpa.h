// Tool parameter tables: an "STPA" chunk of named entries, each holding 32-bit values (integers or
// floats, as the reader asks) and a text.
//
// Payload: the entry count N, N entry offsets (from the payload start), then the entries, each
// {value count M, M values, the name and its zero, zero bytes, the text and its zero}; the text
// starts at the first non-zero byte after the name's zero. Attribute bit 0 marks names and texts
// stored one higher per byte. The chunk's flag bit 0 is set once the offsets are self-relative
// pointers and the texts are plain.
#pragma once

#include "common/lwk_base.h"

#include <cstdint>
#include <string>
#include <vector>

class LwkContainerWriter;

constexpr uint32_t LWK_CHUNK_TAG_STPA = LWK_TAG('S', 'T', 'P', 'A');
// Attribute bit 0: every byte of the names and texts is stored one higher than its value.
constexpr uint32_t LWK_STPA_SHIFTED_TEXT = 1;

// Reads a table in place; the chunk must outlive it. Keeps the tag "BASE". Flag bit 1 (failed) or
// bit 2 (ready).
//
// Construction checks the whole table against the chunk's data size before it changes anything:
// the payload starts on a 4-byte boundary, the count and offsets fit, every entry starts behind
// the offset table at a multiple of 4, and its values, name and text (with their zeros) lie inside
// the data. A table that fails is left untouched and the reader is failed. Otherwise, unless the
// chunk's flag bit 0 is set already, the offsets become self-relative pointers, shifted names and
// texts are turned back, and the chunk's flag word becomes 1: a second reader on the same chunk
// changes nothing. Every later access is bounded by the data size again, since a value written
// through one entry may change another entry that overlaps it.
class LwkStpa : public LwkBase {
public:
    explicit LwkStpa(void* chunk);
    ~LwkStpa() override = default;
    LwkStpa(const LwkStpa&) = delete;
    LwkStpa& operator=(const LwkStpa&) = delete;

    // N; 0 when failed.
    int GetEntryCount() const;
    // M of the entry; 0 when failed or for an entry out of range.
    int GetValueCount(int entry) const;
    // The value, or the default when failed, for a missing entry or an index not below M.
    int32_t GetInt(int entry, int index, int32_t fallback) const;
    float GetFloat(int entry, int index, float fallback) const;
    // Write the value in place; false when failed, for a missing entry or an index not below M.
    bool SetInt(int entry, int index, int32_t value);
    bool SetFloat(int entry, int index, float value);
    // The texts, or the empty text when failed or for a missing entry.
    const char* GetName(int entry) const;
    const char* GetText(int entry) const;

private:
    uint8_t* Entry(int entry) const;
    uint8_t* Value(int entry, int index) const;

    uint8_t* m_pChunk;
    uint8_t* m_pPayload;
};

// Writes tool parameter tables (for the tools and tests that produce effect data).
class LwkStpaWriter {
public:
    // Starts an entry; answers its index.
    int AddEntry(const std::string& name, const std::string& text);
    // Append a value to the entry (ignored for an index not given by AddEntry).
    void AddInt(int entry, int32_t value);
    void AddFloat(int entry, float value);
    // Writes one "STPA" chunk into the writer (no chunk may be open). With `shifted` the names and
    // texts are stored one higher per byte and attribute bit 0 is set. False when a text is empty
    // (a reader would take the next entry's bytes for it), when a shifted name or text holds the
    // byte 0xFF, or when the writer refuses the chunk.
    bool Write(LwkContainerWriter* writer, bool shifted) const;

private:
    struct Item {
        std::string name;
        std::string text;
        std::vector<uint32_t> values;
    };
    std::vector<Item> m_items;
};
