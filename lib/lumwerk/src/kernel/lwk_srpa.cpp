/*
 * Reads and writes a table of 32-bit words held inside a chunk, and keeps one such table as the
 * global. The data is a header count, the headers, an entry count, one word per entry, then the
 * entries, each a count followed by its values. An entry word is a byte offset from the data start
 * or, once the chunk is marked LWK_CHUNK_REBASED, a signed distance from the word itself. The
 * constructor checks the layout and converts the words in place, and Unrelocate turns them back.
 * Accessors work directly on the chunk's memory, so the chunk must outlive the table.
 */
#include "kernel/lwk_srpa.h"

#include "common/lwk_chunk.h"

#include "oxmere/ox_rel32.h"

#include <cstring>

namespace {

LwkSrpa* g_srpa = nullptr;

uint8_t* DataOf(void* chunk) {
    return static_cast<uint8_t*>(chunk) + LwkChunkGetHeaderSize(chunk);
}

// Copied bytewise, so the read needs no typed pointer into the raw data.
uint32_t ReadWord(const uint8_t* data, uint64_t offset) {
    uint32_t w;
    std::memcpy(&w, data + offset, 4);
    return w;
}

// The offset of the target of entry word `wordOffset`, in either form; false when a marked word
// points before the data or out of 32-bit range.
bool EntryTargetOffset(const uint8_t* data, uint64_t wordOffset, bool marked, uint64_t* out) {
    uint32_t w = ReadWord(data, wordOffset);
    if (!marked) {
        *out = w;
        return true;
    }
    // The distance counts from the word's own position: a word at offset 12 holding 4 targets
    // offset 16. Zero would target the word itself and is refused.
    int64_t target = int64_t(wordOffset) + int64_t(int32_t(w));
    if (int32_t(w) == 0 || target < 0) {
        return false;
    }
    *out = uint64_t(target);
    return true;
}

// The layout checks of the chunk's data: every table and entry lies wholly inside it.
bool CheckLayout(void* chunk) {
    if (LwkChunkGetHeaderSize(chunk) < LWK_CHUNK_HEADER_SIZE ||
        (reinterpret_cast<uintptr_t>(chunk) & 3) != 0 || (LwkChunkGetHeaderSize(chunk) & 3) != 0) {
        return false;
    }
    // Sizes and offsets are kept in 64 bits so that four times a huge 32-bit count cannot wrap
    // round and pass the comparisons below.
    const uint64_t size = LwkChunkGetDataSize(chunk);
    const uint8_t* data = DataOf(chunk);
    const bool marked = (LwkChunkGetFlags(chunk) & LWK_CHUNK_REBASED) != 0;
    if (size < 4) {
        return false;
    }
    const uint64_t headerCount = ReadWord(data, 0);
    // With one header the entry count sits at 4 + 4 * 1 = 8; with one entry its word is at 12 and
    // the entries start at 16.
    const uint64_t entryTable = 4 + 4 * headerCount;
    if (entryTable + 4 > size) {
        return false;
    }
    const uint64_t entryCount = ReadWord(data, entryTable);
    if (entryTable + 4 + 4 * entryCount > size) {
        return false;
    }
    // Entries lie behind the two tables, so relocating the entry words never changes an entry.
    const uint64_t entriesStart = entryTable + 4 + 4 * entryCount;
    for (uint64_t i = 0; i < entryCount; ++i) {
        const uint64_t word = entryTable + 4 + 4 * i;
        uint64_t offset = 0;
        if (!EntryTargetOffset(data, word, marked, &offset)) {
            return false;
        }
        // An entry is word aligned, lies behind the tables and holds its count and values.
        if ((offset & 3) != 0 || offset < entriesStart || offset + 4 > size) {
            return false;
        }
        // The count word is known to be inside the data by now, so it can be read. An entry at 16
        // with two values ends at 16 + 4 + 8 = 28, which may equal the size.
        if (offset + 4 + 4 * uint64_t(ReadWord(data, offset)) > size) {
            return false;
        }
    }
    return true;
}

} // namespace

// On failure both table pointers stay null, which is why the accessors test IsFailed before
// touching them.
LwkSrpa::LwkSrpa(void* chunk) : m_pChunk(chunk), m_pHeaderTable(nullptr), m_pEntryTable(nullptr) {
    SetTag(LWK_TAG_SRPA);
    if (chunk == nullptr || LwkChunkGetTag(chunk) != LWK_TAG_SRPA || !CheckLayout(chunk)) {
        SetFailed();
        return;
    }
    uint8_t* data = DataOf(chunk);
    m_pHeaderTable = reinterpret_cast<uint32_t*>(data);
    m_pEntryTable = m_pHeaderTable + 1 + m_pHeaderTable[0];
    // The mark keeps a chunk from being converted twice when a second table is built over it; its
    // words would otherwise be taken for offsets again.
    if ((LwkChunkGetFlags(chunk) & LWK_CHUNK_REBASED) == 0) {
        const uint32_t count = m_pEntryTable[0];
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t* word = &m_pEntryTable[1 + i];
            Rel32<uint32_t>::At(word)->set(reinterpret_cast<uint32_t*>(data + *word));
        }
        LwkChunkSetFlags(chunk, LwkChunkGetFlags(chunk) | LWK_CHUNK_REBASED);
    }
    AddFlags(0x4);
}

LwkSrpa::~LwkSrpa() {
    if (g_srpa == this) {
        g_srpa = nullptr;
    }
}

// Gives the words back their offset form, for example 4 at offset 12 becomes 16. A second call
// returns early because the mark is gone, and the constructor can convert the chunk again later.
void LwkSrpa::Unrelocate() {
    if (IsFailed() || (LwkChunkGetFlags(m_pChunk) & LWK_CHUNK_REBASED) == 0) {
        return;
    }
    uint8_t* data = DataOf(m_pChunk);
    const uint32_t count = m_pEntryTable[0];
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t* word = &m_pEntryTable[1 + i];
        // The target is resolved before the word is overwritten, since the distance is stored in
        // that same word.
        const uint8_t* target = reinterpret_cast<const uint8_t*>(Rel32<uint32_t>::At(word)->get());
        *word = uint32_t(target - data);
    }
    LwkChunkSetFlags(m_pChunk, LwkChunkGetFlags(m_pChunk) & ~LWK_CHUNK_REBASED);
}

uint32_t LwkSrpa::GetHeaderCount() const {
    return IsFailed() ? 0 : m_pHeaderTable[0];
}

uint32_t LwkSrpa::GetHeaderValue(int32_t i) const {
    // The sign is tested before the cast, which would turn a negative index into a large one. A
    // result of 0 can also be a stored value.
    if (IsFailed() || i < 0 || uint32_t(i) >= m_pHeaderTable[0]) {
        return 0;
    }
    return m_pHeaderTable[1 + i];
}

uint32_t LwkSrpa::GetEntryCount() const {
    return IsFailed() ? 0 : m_pEntryTable[0];
}

uint32_t* LwkSrpa::GetEntry(int32_t i) const {
    if (IsFailed() || i < 0 || uint32_t(i) >= m_pEntryTable[0]) {
        return nullptr;
    }
    // Unrelocated tables hold offsets; the table is read in the form construction made.
    if ((LwkChunkGetFlags(m_pChunk) & LWK_CHUNK_REBASED) == 0) {
        return reinterpret_cast<uint32_t*>(DataOf(m_pChunk) + m_pEntryTable[1 + i]);
    }
    return Rel32<uint32_t>::At(&m_pEntryTable[1 + i])->get();
}

// An absent entry and an empty one both give 0; GetEntry tells them apart.
uint32_t LwkSrpa::GetEntryLength(int32_t i) const {
    const uint32_t* entry = GetEntry(i);
    return entry != nullptr ? entry[0] : 0;
}

// The shared bounds check of the getters and setters. Values start one word past the entry's
// count, so value 0 is entry[1].
uint32_t* LwkSrpa::ValueWord(int32_t i, int32_t j) const {
    uint32_t* entry = GetEntry(i);
    if (entry == nullptr || j < 0 || uint32_t(j) >= entry[0]) {
        return nullptr;
    }
    return entry + 1 + j;
}

int32_t LwkSrpa::GetInt(int32_t i, int32_t j, int32_t defaultValue) const {
    const uint32_t* w = ValueWord(i, j);
    return w != nullptr ? int32_t(*w) : defaultValue;
}

float LwkSrpa::GetFloat(int32_t i, int32_t j, float defaultValue) const {
    const uint32_t* w = ValueWord(i, j);
    if (w == nullptr) {
        return defaultValue;
    }
    float f;
    // The word's bits are taken as a float, not converted from an integer; SetFloat stores them
    // the same way.
    std::memcpy(&f, w, 4);
    return f;
}

// Writes into the chunk itself and returns 1, or returns 0 and changes nothing when the value does
// not exist. An entry cannot grow.
int LwkSrpa::SetInt(int32_t i, int32_t j, int32_t value) {
    uint32_t* w = ValueWord(i, j);
    if (w == nullptr) {
        return 0;
    }
    *w = uint32_t(value);
    return 1;
}

int LwkSrpa::SetFloat(int32_t i, int32_t j, float value) {
    uint32_t* w = ValueWord(i, j);
    if (w == nullptr) {
        return 0;
    }
    std::memcpy(w, &value, 4);
    return 1;
}

int LwkLoadSrpa(void* chunk) {
    // The old table goes first, so a load that fails leaves no global table at all.
    LwkDestroySrpa();
    if (chunk == nullptr || LwkChunkGetTag(chunk) != LWK_TAG_SRPA) {
        return 0;
    }
    LwkSrpa* table = new LwkSrpa(chunk);
    if (table == nullptr) {
        return 0;
    }
    // The failed table was never made global, so deleting it here leaves g_srpa as it was.
    if (table->IsFailed()) {
        delete table;
        return 0;
    }
    g_srpa = table;
    return 1;
}

LwkSrpa* LwkGetSrpa() {
    return g_srpa;
}

void LwkDestroySrpa() {
    delete g_srpa; // the destructor clears the global
    g_srpa = nullptr;
}

std::vector<uint8_t> LwkWriteSrpaChunk(const std::vector<uint32_t>& headers,
                                       const std::vector<std::vector<uint32_t>>& entries) {
    std::vector<uint32_t> words;
    words.push_back(uint32_t(headers.size()));
    words.insert(words.end(), headers.begin(), headers.end());
    words.push_back(uint32_t(entries.size()));
    // Kept as an index because later growth may move the vector's storage.
    const size_t offsets = words.size();
    words.resize(words.size() + entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        // The current length in bytes is where this entry will begin. For one header and one
        // entry, four words precede it, giving 16. An empty entry still takes its count word.
        words[offsets + i] = uint32_t(words.size() * 4);
        words.push_back(uint32_t(entries[i].size()));
        words.insert(words.end(), entries[i].begin(), entries[i].end());
    }
    std::vector<uint8_t> out(LWK_CHUNK_HEADER_SIZE + words.size() * 4);
    LwkChunkInit(out.data());
    LwkChunkSetTag(out.data(), LWK_TAG_SRPA);
    LwkChunkSetDataSize(out.data(), uint32_t(words.size() * 4));
    std::memcpy(out.data() + LWK_CHUNK_HEADER_SIZE, words.data(), words.size() * 4);
    return out;
}
