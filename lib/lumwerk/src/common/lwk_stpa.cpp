// Tool parameter tables.
#include "common/lwk_stpa.h"

#include "common/lwk_chunk.h"
#include "common/lwk_chunk_writer.h"
#include "oxmere/ox_rel32.h"

#include <cstring>

namespace {

// Added to the flag word as the constructor's last step, once the offsets are pointers and the
// texts are plain.
constexpr uint16_t kReady = 0x04;

uint32_t Load32(const uint8_t* p) {
    uint32_t value;
    std::memcpy(&value, p, 4);
    return value;
}

// Where one entry's parts lie, as byte offsets from the payload start.
struct EntryLayout {
    uint64_t values_end; // behind the last value
    uint64_t name_end;   // the name's zero
    uint64_t text;       // the text's first byte
    uint64_t text_end;   // the text's zero
};

// The offset of the first zero byte at or after `from`, or `size` when there is none.
uint64_t FindZero(const uint8_t* data, uint64_t from, uint64_t size) {
    while (from < size && data[from] != 0) {
        ++from;
    }
    return from;
}

// Lays out the entry at payload offset `offset`; false when it does not lie inside the data.
bool LayOut(const uint8_t* data, uint64_t size, uint64_t table_end, uint64_t offset, EntryLayout* out) {
    // Passing this test makes the count word at `offset` readable, so Load32 below stays inside
    // the data. The constructor passes the real table end; GetText passes 0 because its entry has
    // already been checked against the table.
    if (offset < table_end || offset % 4 != 0 || offset + 4 > size) {
        return false;
    }
    // The sum is 64-bit, so a huge count cannot wrap round to a small offset. An entry at 12 with
    // 2 values has values_end 12 + 4 + 8 = 24; the name "ab" then puts name_end at 26, and with a
    // zero at 27 the text starts at 28.
    uint64_t values_end = offset + 4 + uint64_t(Load32(data + offset)) * 4;
    if (values_end > size) {
        return false;
    }
    uint64_t name_end = FindZero(data, values_end, size);
    if (name_end >= size) {
        return false;
    }
    uint64_t text = name_end + 1;
    while (text < size && data[text] == 0) {
        ++text;
    }
    uint64_t text_end;
    if (text >= size) {
        // Zeros up to the end of the data: the text is empty.
        text = text_end = size - 1;
    } else {
        text_end = FindZero(data, text, size);
        if (text_end >= size) {
            return false;
        }
    }
    *out = EntryLayout{values_end, name_end, text, text_end};
    return true;
}

} // namespace

// ---- LwkStpa ----

LwkStpa::LwkStpa(void* chunk) : m_pChunk(static_cast<uint8_t*>(chunk)), m_pPayload(nullptr) {
    // Failed until proven otherwise: every early return below leaves this flag set and m_pPayload
    // null, and the accessors take the null payload as their sign to answer defaults.
    SetFailed();
    if (chunk == nullptr || LwkChunkGetTag(chunk) != LWK_CHUNK_TAG_STPA) {
        return;
    }
    uint8_t* data = static_cast<uint8_t*>(LwkChunkData(chunk));
    uint64_t size = LwkChunkGetDataSize(chunk);
    if (data == nullptr || size < 4 || reinterpret_cast<uintptr_t>(data) % 4 != 0) {
        return;
    }
    uint64_t count = Load32(data);
    // Computed in 64 bits so that a count near 2^32 fails the size test instead of wrapping. A
    // count of 3 gives 4 + 12 = 16, the lowest offset an entry may have.
    uint64_t table_end = 4 + count * 4;
    if (table_end > size) {
        return;
    }
    // A plain word counts from the payload start, a rebased one from the word itself. For entry 1,
    // whose word lies at 8, an entry at 20 is stored as 20 before and as 12 after.
    bool rebased = (LwkChunkGetFlags(chunk) & LWK_CHUNK_REBASED) != 0;
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t word = 4 + i * 4;
        int64_t offset =
            rebased ? int64_t(word) + int32_t(Load32(data + word)) : int64_t(Load32(data + word));
        EntryLayout layout;
        // The distance from word to entry must fit a signed 32-bit word, since that is what the
        // rebased table stores. The sign test comes first because the offset is cast to unsigned
        // for LayOut.
        if (offset < 0 || offset - int64_t(word) > INT32_MAX ||
            !LayOut(data, size, table_end, uint64_t(offset), &layout)) {
            return;
        }
    }
    // From here on the chunk is modified. The flag keeps this block from running on a rebased
    // chunk, where a second pass would lower the texts again and misread the distances as payload
    // offsets.
    if (!rebased) {
        bool shifted = (LwkChunkGetAttribute(chunk) & LWK_STPA_SHIFTED_TEXT) != 0;
        // Entry by entry: turning bytes back only ever makes texts shorter, so every later entry
        // still lays out inside the data.
        for (uint64_t i = 0; i < count && shifted; ++i) {
            EntryLayout layout;
            if (!LayOut(data, size, table_end, Load32(data + 4 + i * 4), &layout)) {
                continue;
            }
            // LayOut ran before these bytes change, so both loops use the stored ends. The
            // terminating zeros lie outside both ranges and stay zero.
            for (uint64_t b = layout.values_end; b < layout.name_end; ++b) {
                data[b] = uint8_t(data[b] - 1);
            }
            for (uint64_t b = layout.text; b < layout.text_end; ++b) {
                data[b] = uint8_t(data[b] - 1);
            }
        }
        // This must follow the text pass, which still reads these words as offsets from the
        // payload start.
        for (uint64_t i = 0; i < count; ++i) {
            Rel32<uint8_t>* word = Rel32<uint8_t>::At(data + 4 + i * 4);
            word->set(data + Load32(data + 4 + i * 4));
        }
        LwkChunkSetFlags(chunk, LWK_CHUNK_REBASED);
    }
    // Set only after the whole table has passed, so a payload that is not null means every entry
    // offset was checked.
    m_pPayload = data;
    ClearFlags(LWK_BASE_FAILED);
    AddFlags(kReady);
}

uint8_t* LwkStpa::Entry(int entry) const {
    if (m_pPayload == nullptr || entry < 0 || entry >= GetEntryCount()) {
        return nullptr;
    }
    // The stored word is a distance from its own place, so the table word's address is needed to
    // resolve it, not just its content.
    return Rel32<uint8_t>::At(m_pPayload + 4 + size_t(entry) * 4)->get();
}

uint8_t* LwkStpa::Value(int entry, int index) const {
    // Bounded on every call: a value written through one entry may change another entry's count
    // where the table's entries overlap.
    uint8_t* e = Entry(entry);
    // The sign is tested before the cast, which would otherwise turn -1 into a large unsigned
    // index.
    if (e == nullptr || index < 0 || uint32_t(index) >= Load32(e)) {
        return nullptr;
    }
    // Index 2 of an entry at payload offset 16 lies at 16 + 4 + 8 = 28, and all four of its bytes
    // must end within the data size.
    uint64_t at = uint64_t(e - m_pPayload) + 4 + uint64_t(index) * 4;
    return at + 4 <= LwkChunkGetDataSize(m_pChunk) ? m_pPayload + at : nullptr;
}

int LwkStpa::GetEntryCount() const {
    return m_pPayload == nullptr ? 0 : int(Load32(m_pPayload));
}

int LwkStpa::GetValueCount(int entry) const {
    uint8_t* e = Entry(entry);
    return e == nullptr ? 0 : int(Load32(e));
}

int32_t LwkStpa::GetInt(int entry, int index, int32_t fallback) const {
    uint8_t* v = Value(entry, index);
    if (v == nullptr) {
        return fallback;
    }
    int32_t value;
    std::memcpy(&value, v, 4);
    return value;
}

// The table keeps no type per value: the same four bytes are copied out unconverted. A word
// 0x3F800000 reads as 1.0 here and as 1065353216 through GetInt.
float LwkStpa::GetFloat(int entry, int index, float fallback) const {
    uint8_t* v = Value(entry, index);
    if (v == nullptr) {
        return fallback;
    }
    float value;
    std::memcpy(&value, v, 4);
    return value;
}

bool LwkStpa::SetInt(int entry, int index, int32_t value) {
    uint8_t* v = Value(entry, index);
    if (v == nullptr) {
        return false;
    }
    std::memcpy(v, &value, 4);
    return true;
}

bool LwkStpa::SetFloat(int entry, int index, float value) {
    uint8_t* v = Value(entry, index);
    if (v == nullptr) {
        return false;
    }
    std::memcpy(v, &value, 4);
    return true;
}

const char* LwkStpa::GetName(int entry) const {
    uint8_t* e = Entry(entry);
    if (e == nullptr) {
        return "";
    }
    uint64_t size = LwkChunkGetDataSize(m_pChunk);
    // The name starts right behind the values, so the current value count decides where it is. Its
    // zero is searched for again, so the caller gets a string that ends inside the data or the
    // empty one.
    uint64_t name = uint64_t(e - m_pPayload) + 4 + uint64_t(Load32(e)) * 4;
    if (name >= size || FindZero(m_pPayload, name, size) >= size) {
        return "";
    }
    return reinterpret_cast<const char*>(m_pPayload + name);
}

const char* LwkStpa::GetText(int entry) const {
    uint8_t* e = Entry(entry);
    if (e == nullptr) {
        return "";
    }
    uint64_t size = LwkChunkGetDataSize(m_pChunk);
    EntryLayout layout;
    // The layout is worked out anew on each call rather than kept, because SetInt and SetFloat can
    // alter the bytes it depends on.
    if (!LayOut(m_pPayload, size, 0, uint64_t(e - m_pPayload), &layout)) {
        return "";
    }
    return reinterpret_cast<const char*>(m_pPayload + layout.text);
}

// ---- LwkStpaWriter ----

int LwkStpaWriter::AddEntry(const std::string& name, const std::string& text) {
    // The index is the position in m_items. Nothing removes items, so an index stays valid, and a
    // repeated name simply makes another entry.
    m_items.push_back(Item{name, text, {}});
    return int(m_items.size()) - 1;
}

void LwkStpaWriter::AddInt(int entry, int32_t value) {
    if (entry >= 0 && size_t(entry) < m_items.size()) {
        m_items[size_t(entry)].values.push_back(uint32_t(value));
    }
}

// Stores the float's bit pattern; the casts to int32_t and back in AddInt leave the bits as they
// are.
void LwkStpaWriter::AddFloat(int entry, float value) {
    uint32_t word;
    std::memcpy(&word, &value, 4);
    AddInt(entry, int32_t(word));
}

bool LwkStpaWriter::Write(LwkContainerWriter* writer, bool shifted) const {
    // All entries are checked before BeginChunk, so a refused table puts nothing into the writer.
    // A zero inside a name or text would end it early for a reader.
    for (const Item& item : m_items) {
        if (item.text.empty() || item.name.find('\0') != std::string::npos ||
            item.text.find('\0') != std::string::npos) {
            return false;
        }
        // 0xFF plus one wraps to 0 in a byte, which would be read as the end of the string.
        if (shifted &&
            (item.name.find('\xFF') != std::string::npos || item.text.find('\xFF') != std::string::npos)) {
            return false;
        }
    }
    if (writer == nullptr || !writer->BeginChunk(LWK_CHUNK_TAG_STPA)) {
        return false;
    }
    writer->SetAttribute(shifted ? LWK_STPA_SHIFTED_TEXT : 0);
    const uint32_t payload = writer->Position();
    writer->AppendWord(uint32_t(m_items.size()));
    // Reserves the offset table, whose words are filled in as each entry's position becomes known.
    uint32_t table = writer->AppendZeros(m_items.size() * 4);
    auto text = [&](const std::string& s) {
        std::string stored = s;
        for (char& c : stored) {
            c = shifted ? char(uint8_t(c) + 1) : c;
        }
        writer->AppendText(stored.c_str());
        // An entry begins right after the previous text, and LayOut refuses one that is not at a
        // multiple of 4.
        writer->Align(4);
    };
    for (size_t i = 0; i < m_items.size(); ++i) {
        const Item& item = m_items[i];
        uint32_t at = writer->AppendWord(uint32_t(item.values.size()));
        // Offsets count from the entry count word. With two entries the table fills payload bytes
        // 4 to 11, so the first entry's offset is 12.
        writer->SetWord(table + uint32_t(i) * 4, at - payload);
        for (uint32_t value : item.values) {
            writer->AppendWord(value);
        }
        text(item.name);
        text(item.text);
    }
    return writer->EndChunk();
}
