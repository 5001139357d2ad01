// Chunk headers, walks, the container check and pointer-offset lists.
#include "common/lwk_chunk.h"

#include "oxmere/ox_rel32.h"

#include <cstring>
#include <new>

namespace {

// Goes through memcpy because chunk headers and list count words may lie at any address; a direct
// uint32_t read would need 4-byte alignment.
uint32_t Load32(const void* address) {
    uint32_t value;
    std::memcpy(&value, address, 4);
    return value;
}

void Store32(void* address, uint32_t value) {
    std::memcpy(address, &value, 4);
}

uint32_t Word(const void* chunk, size_t offset) {
    return Load32(static_cast<const uint8_t*>(chunk) + offset);
}

void SetWord(void* chunk, size_t offset, uint32_t value) {
    Store32(static_cast<uint8_t*>(chunk) + offset, value);
}

// The end chunk is recognised by its tag alone, so its size words play no part in stopping a walk.
bool IsEnd(const void* chunk) {
    return LwkChunkGetTag(chunk) == LWK_CHUNK_TAG_END;
}

// Compares only the first three characters, so a tag such as "POF1" is also skipped by the walks,
// while ListEntries and the container check act on "POF0" alone.
bool IsOffsetList(const void* chunk) {
    const uint8_t* b = static_cast<const uint8_t*>(chunk);
    return b[0] == 'P' && b[1] == 'O' && b[2] == 'F';
}

// A header no chunk can follow.
bool IsBroken(const void* chunk) {
    // The walks step by header size plus data size. With both at 0 a walk would stay on the same
    // chunk forever, so a header size below 32 has to stop it.
    return LwkChunkGetHeaderSize(chunk) < LWK_CHUNK_HEADER_SIZE;
}

uint8_t* Following(void* chunk) {
    return static_cast<uint8_t*>(chunk) + LwkChunkSize(chunk);
}

// Walks the entries of a list whose entry bytes are `bytes` long (count word - 4), calling
// visit(offset) with each named word's byte offset from the chunk start. False for an entry that
// overruns the bytes or for a visitor that refuses.
template <typename Visit> bool WalkList(const uint8_t* entries, uint32_t bytes, Visit visit) {
    // Kept in 64 bits because the distances add up: a 4-byte entry alone can advance almost 4 GiB,
    // so a 32-bit sum could wrap round to an offset that looks valid.
    uint64_t offset = 0;
    uint32_t at = 0;
    while (at < bytes) {
        uint8_t lead = entries[at];
        uint32_t length;
        switch (lead >> 6) {
        case 1:
            length = 1;
            break;
        case 2:
            length = 2;
            break;
        case 3:
            length = 4;
            break;
        default:
            return true; // a byte with top bits 00 ends the list
        }
        // Written as a subtraction because `at` is below `bytes` here, so it can't wrap, and no
        // byte past the list is read for a truncated last entry.
        if (length > bytes - at) {
            return false;
        }
        // The following bytes are appended most significant first, which keeps the length bits in
        // the first byte a reader meets.
        uint32_t value = lead & 0x3Fu;
        for (uint32_t i = 1; i < length; ++i) {
            value = (value << 8) | entries[at + i];
        }
        at += length;
        offset += uint64_t(value) * 4;
        if (!visit(offset)) {
            return false;
        }
    }
    return true;
}

// The entry bytes of a "POF0" chunk's list: none for a chunk without data; false when its count
// word is below 4 or does not fit its data.
bool ChunkList(const void* pof, const uint8_t** entries, uint32_t* bytes) {
    uint32_t data_size = LwkChunkGetDataSize(pof);
    // Succeeds with zero entry bytes, so WalkList never touches the null pointer and the chunk in
    // front is treated as having no pointer words to convert.
    if (data_size == 0) {
        *entries = nullptr;
        *bytes = 0;
        return true;
    }
    const uint8_t* list = static_cast<const uint8_t*>(pof) + LwkChunkGetHeaderSize(pof);
    // A payload shorter than 4 bytes can't hold the count word; using 0 instead avoids reading
    // past it and fails the test below.
    uint32_t count = data_size < 4 ? 0 : Load32(list);
    if (count < 4 || count > data_size) {
        return false;
    }
    *entries = list + 4;
    *bytes = count - 4;
    return true;
}

// The entry bytes of the list to apply to `chunk`: the given list, or the list of the "POF0"
// chunk right behind it. False when there is no usable list.
bool ListEntries(const void* chunk, const void* list, const uint8_t** entries, uint32_t* bytes) {
    if (list == nullptr) {
        // Both cases must be ruled out before the next header is read: nothing belongs behind an
        // end chunk, and a broken header gives no usable distance to the next one.
        if (IsEnd(chunk) || IsBroken(chunk)) {
            return false;
        }
        const void* next = static_cast<const uint8_t*>(chunk) + LwkChunkSize(chunk);
        return LwkChunkGetTag(next) == LWK_CHUNK_TAG_POF0 && ChunkList(next, entries, bytes);
    }
    // An explicit list has no surrounding chunk to bound its count word, so the caller must make
    // sure that many bytes are readable.
    uint32_t count = Load32(list);
    if (count < 4) {
        return false;
    }
    *entries = static_cast<const uint8_t*>(list) + 4;
    *bytes = count - 4;
    return true;
}

// The value a listed word at `offset` takes in the other form; false when it has none. A word
// holding 0 is a null pointer in both forms. A file word naming itself, or a pointer to the chunk
// start (file offset 0), cannot be told from null in the other form.
bool Converted(uint32_t word, uint64_t offset, bool rebase, uint32_t* result) {
    // Null needs no conversion and no special mark, since 0 means null in both forms.
    if (word == 0) {
        *result = 0;
        return true;
    }
    if (rebase) {
        // A file word of 100 at offset 40 becomes 60, the distance from the word to its target;
        // the other branch computes 60 + 40 = 100 again. The 64-bit arithmetic lets the range
        // tests see results that don't fit the 32-bit word.
        int64_t relative = int64_t(word) - int64_t(offset);
        if (relative == 0 || relative < INT32_MIN || relative > INT32_MAX) {
            return false;
        }
        *result = uint32_t(int32_t(relative));
    } else {
        int64_t back = int64_t(int32_t(word)) + int64_t(offset);
        if (back <= 0 || back > int64_t(UINT32_MAX)) {
            return false;
        }
        *result = uint32_t(back);
    }
    return true;
}

// Shared by both directions. It validates the entire list first and writes only afterwards, so a
// refused list never leaves a chunk half converted.
int Apply(void* chunk, const void* list, bool rebase) {
    if (chunk == nullptr) {
        return 0;
    }
    bool rebased = (LwkChunkGetFlags(chunk) & LWK_CHUNK_REBASED) != 0;
    // The flag bit makes the call repeatable: converting a chunk twice would treat distances as
    // offsets and spoil every pointer. This answer comes before the list is looked at, so an
    // unusable list still gives 1 here.
    if (rebased == rebase) {
        return 1;
    }
    if (!LwkPofCheck(chunk, list, rebase)) {
        return 0;
    }
    const uint8_t* entries;
    uint32_t bytes;
    // The result can be ignored because LwkPofCheck has just accepted the same chunk and list.
    ListEntries(chunk, list, &entries, &bytes);
    uint8_t* base = static_cast<uint8_t*>(chunk);
    WalkList(entries, bytes, [&](uint64_t offset) {
        Rel32<void>* word = Rel32<void>::At(base + offset);
        uint32_t value = 0;
        // Can't fail here: LwkPofCheck tried each word in this direction, and as no word is named
        // twice, each still holds the value that was tested.
        Converted(uint32_t(word->Raw()), offset, rebase, &value);
        word->SetRaw(int32_t(value));
        return true;
    });
    // Changed only after all words are converted, so the flag describes the form the words really
    // have. Rebasing replaces the whole flag word, while unbasing keeps the other bits.
    if (rebase) {
        LwkChunkSetFlags(chunk, LWK_CHUNK_REBASED);
    } else {
        LwkChunkSetFlags(chunk, LwkChunkGetFlags(chunk) & ~LWK_CHUNK_REBASED);
    }
    return 1;
}

} // namespace

// ---- Header ----

void LwkChunkInit(void* chunk) {
    // Needs 32 writable bytes. Only the header is cleared; a payload already in place behind it is
    // kept.
    std::memset(chunk, 0, LWK_CHUNK_HEADER_SIZE);
    LwkChunkSetHeaderSize(chunk, LWK_CHUNK_HEADER_SIZE);
}

// Built byte by byte, so the value compares equal to the LWK_TAG constants whatever the machine's
// byte order.
uint32_t LwkChunkGetTag(const void* chunk) {
    const uint8_t* b = static_cast<const uint8_t*>(chunk);
    return LWK_TAG(b[0], b[1], b[2], b[3]);
}

void LwkChunkSetTag(void* chunk, uint32_t tag) {
    uint8_t* b = static_cast<uint8_t*>(chunk);
    b[0] = uint8_t(tag >> 24);
    b[1] = uint8_t(tag >> 16);
    b[2] = uint8_t(tag >> 8);
    b[3] = uint8_t(tag);
}

uint32_t LwkChunkGetDataSize(const void* chunk) {
    return Word(chunk, offsetof(LwkChunkHeader, data_size));
}

void LwkChunkSetDataSize(void* chunk, uint32_t size) {
    SetWord(chunk, offsetof(LwkChunkHeader, data_size), size);
}

uint32_t LwkChunkGetHeaderSize(const void* chunk) {
    return Word(chunk, offsetof(LwkChunkHeader, header_size));
}

void LwkChunkSetHeaderSize(void* chunk, uint32_t size) {
    SetWord(chunk, offsetof(LwkChunkHeader, header_size), size);
}

uint32_t LwkChunkGetFlags(const void* chunk) {
    return Word(chunk, offsetof(LwkChunkHeader, flags));
}

void LwkChunkSetFlags(void* chunk, uint32_t flags) {
    SetWord(chunk, offsetof(LwkChunkHeader, flags), flags);
}

uint32_t LwkChunkGetAttribute(const void* chunk) {
    return Word(chunk, offsetof(LwkChunkHeader, attribute));
}

void LwkChunkSetAttribute(void* chunk, uint32_t attribute) {
    SetWord(chunk, offsetof(LwkChunkHeader, attribute), attribute);
}

uint32_t LwkChunkGetSubBlock1Offset(const void* chunk) {
    return Word(chunk, offsetof(LwkChunkHeader, sub_block1));
}

void LwkChunkSetSubBlock1Offset(void* chunk, uint32_t offset) {
    SetWord(chunk, offsetof(LwkChunkHeader, sub_block1), offset);
}

uint32_t LwkChunkGetSubBlock2Offset(const void* chunk) {
    return Word(chunk, offsetof(LwkChunkHeader, sub_block2));
}

void LwkChunkSetSubBlock2Offset(void* chunk, uint32_t offset) {
    SetWord(chunk, offsetof(LwkChunkHeader, sub_block2), offset);
}

uint32_t LwkChunkGetSpare(const void* chunk) {
    return Word(chunk, offsetof(LwkChunkHeader, spare));
}

void LwkChunkSetSpare(void* chunk, uint32_t value) {
    SetWord(chunk, offsetof(LwkChunkHeader, spare), value);
}

uint64_t LwkChunkSize(const void* chunk) {
    // Widened before adding, since two 32-bit words can exceed 32 bits: a data size of 0xFFFFFFF0
    // plus 32 would wrap to 16 and point back into the chunk.
    return uint64_t(LwkChunkGetHeaderSize(chunk)) + LwkChunkGetDataSize(chunk);
}

void* LwkChunkData(void* chunk) {
    if (LwkChunkGetDataSize(chunk) == 0) {
        return nullptr;
    }
    return static_cast<uint8_t*>(chunk) + LwkChunkGetHeaderSize(chunk);
}

const void* LwkChunkData(const void* chunk) {
    // Casting const away is harmless because the other overload only reads the header, and the
    // result becomes const again on return.
    return LwkChunkData(const_cast<void*>(chunk));
}

void* LwkChunkGetExtHeader(void* chunk) {
    if (LwkChunkGetHeaderSize(chunk) <= LWK_CHUNK_HEADER_SIZE) {
        return nullptr;
    }
    return static_cast<uint8_t*>(chunk) + LWK_CHUNK_HEADER_SIZE;
}

void* LwkChunkGetSubBlock1(void* chunk) {
    uint32_t offset = LwkChunkGetSubBlock1Offset(chunk);
    return offset == 0 ? nullptr : static_cast<uint8_t*>(chunk) + offset;
}

void* LwkChunkGetSubBlock2(void* chunk) {
    uint32_t offset = LwkChunkGetSubBlock2Offset(chunk);
    return offset == 0 ? nullptr : static_cast<uint8_t*>(chunk) + offset;
}

// ---- Walks ----

void* LwkChunkNext(void* chunk, bool skip_offset_lists) {
    if (chunk == nullptr || IsEnd(chunk) || IsBroken(chunk)) {
        return nullptr;
    }
    void* next = Following(chunk);
    // Several offset lists in a row are all passed over. The end test comes first so that the loop
    // never steps beyond the end chunk.
    while (skip_offset_lists && !IsEnd(next) && IsOffsetList(next)) {
        if (IsBroken(next)) {
            return nullptr;
        }
        next = Following(next);
    }
    return IsEnd(next) ? nullptr : next;
}

int LwkChunkCount(void* chunk) {
    int count = 0;
    while (chunk != nullptr && !IsEnd(chunk)) {
        // Counting comes before the broken-header test, so a chunk with a bad header size is still
        // counted, but nothing behind it is.
        if (!IsOffsetList(chunk)) {
            ++count;
        }
        if (IsBroken(chunk)) {
            break;
        }
        chunk = Following(chunk);
    }
    return count;
}

void* LwkChunkFind(void* chunk, uint32_t tag) {
    return LwkChunkFindNth(chunk, tag, 0);
}

void* LwkChunkFindNth(void* chunk, uint32_t tag, int n) {
    if (n < 0) {
        return nullptr;
    }
    while (chunk != nullptr) {
        // The order matters twice: n drops only when the tag matches, so other chunks don't use up
        // the count, and the tag is compared before the end test, so a search for "EOFC" can
        // succeed.
        if (LwkChunkGetTag(chunk) == tag && n-- == 0) {
            return chunk;
        }
        if (IsEnd(chunk) || IsBroken(chunk)) {
            return nullptr;
        }
        chunk = Following(chunk);
    }
    return nullptr;
}

int LwkChunkWriteEnd(void* place) {
    if (place == nullptr) {
        return 0;
    }
    LwkChunkInit(place);
    LwkChunkSetTag(place, LWK_CHUNK_TAG_END);
    return 1;
}

// ---- Container check ----

int LwkChunkCheckContainer(const void* buffer, size_t size, LwkContainerCheck* result) {
    LwkContainerCheck check{LWK_CONTAINER_NO_END, 0};
    const uint8_t* start = static_cast<const uint8_t*>(buffer);
    const uint8_t* previous = nullptr;
    uint64_t offset = 0;
    // Each pass relies on the tests before it: the header must fit before its words are read, and
    // the header size must be valid before the chunk's end is computed. A header size of at least
    // 32 also guarantees progress. For a null buffer the loop is skipped and the initial fault and
    // offset 0 stand.
    while (buffer != nullptr) {
        // Set before any test, so every exit reports the chunk being examined; on success that is
        // the start of the end chunk.
        check.offset = size_t(offset);
        if (offset + LWK_CHUNK_HEADER_SIZE > size) {
            check.fault = LWK_CONTAINER_NO_END;
            break;
        }
        const uint8_t* chunk = start + offset;
        if (LwkChunkGetHeaderSize(chunk) < LWK_CHUNK_HEADER_SIZE) {
            check.fault = LWK_CONTAINER_HEADER_SIZE;
            break;
        }
        uint64_t end = offset + LwkChunkSize(chunk);
        if (end > size) {
            check.fault = LWK_CONTAINER_OUTSIDE;
            break;
        }
        // Tested after the bounds, so the end chunk itself must fit in the buffer too. Bytes
        // behind it are not examined.
        if (IsEnd(chunk)) {
            check.fault = LWK_CONTAINER_OK;
            break;
        }
        if (LwkChunkGetTag(chunk) == LWK_CHUNK_TAG_POF0) {
            bool good;
            if (previous != nullptr) {
                bool rebased = (LwkChunkGetFlags(previous) & LWK_CHUNK_REBASED) != 0;
                // The direction is the one the chunk could take next: words in file form are
                // tested for rebasing, words already rebased for unbasing. With a null list,
                // LwkPofCheck finds the current chunk by itself, since it starts where `previous`
                // ends.
                good = LwkPofCheck(previous, nullptr, !rebased) != 0;
            } else {
                // Nothing lies in front of it to take the list: check its form only.
                const uint8_t* entries;
                uint32_t bytes;
                good = ChunkList(chunk, &entries, &bytes) &&
                       WalkList(entries, bytes, [](uint64_t offset) { return offset <= UINT32_MAX; });
            }
            if (!good) {
                check.fault = LWK_CONTAINER_OFFSET_LIST;
                break;
            }
        }
        previous = chunk;
        offset = end;
    }
    if (result != nullptr) {
        *result = check;
    }
    return check.fault == LWK_CONTAINER_OK ? 1 : 0;
}

// ---- Offset lists ----

int LwkPofCheck(const void* chunk, const void* list, bool rebase) {
    // Listed offsets are multiples of 4, so an aligned chunk start makes every named word aligned
    // for the Rel32 access in Apply.
    if (chunk == nullptr || reinterpret_cast<uintptr_t>(chunk) % 4 != 0) {
        return 0;
    }
    const uint8_t* entries;
    uint32_t bytes;
    if (!ListEntries(chunk, list, &entries, &bytes)) {
        return 0;
    }
    uint64_t size = LwkChunkSize(chunk);
    uint64_t previous = 0;
    bool first = true;
    bool good = WalkList(entries, bytes, [&](uint64_t offset) {
        // Distances are never negative, so offsets can't decrease and a repeated word always
        // directly follows its first mention; comparing with the previous offset finds every
        // duplicate. The lower bound protects the header fields that Apply and the walks depend
        // on.
        if (offset < LWK_CHUNK_HEADER_SIZE || offset + 4 > size || (!first && offset == previous)) {
            return false;
        }
        uint32_t value;
        if (!Converted(Word(chunk, size_t(offset)), offset, rebase, &value)) {
            return false;
        }
        previous = offset;
        first = false;
        return true;
    });
    return good ? 1 : 0;
}

int LwkPofRebase(void* chunk, const void* list) {
    return Apply(chunk, list, true);
}

int LwkPofUnbase(void* chunk, const void* list) {
    return Apply(chunk, list, false);
}

int LwkPofReadList(const void* list, uint32_t* offsets, int capacity) {
    if (list == nullptr) {
        return -1;
    }
    uint32_t count = Load32(list);
    if (count < 4) {
        return -1;
    }
    int n = 0;
    bool good = WalkList(static_cast<const uint8_t*>(list) + 4, count - 4, [&](uint64_t offset) {
        if (offset > UINT32_MAX) {
            return false;
        }
        // Counting goes on past the capacity, so a caller can pass null offsets to learn how many
        // are needed. When the answer is -1, offsets decoded before the fault may already have
        // been written.
        if (offsets != nullptr && n < capacity) {
            offsets[n] = uint32_t(offset);
        }
        ++n;
        return true;
    });
    return good ? n : -1;
}

// ---- LwkPofControl ----

LwkPofControl::LwkPofControl(void* base)
    : m_pBase(static_cast<uint8_t*>(base)), m_uListSize(0), m_pHead(nullptr) {}

LwkPofControl::~LwkPofControl() {
    FreeList(m_pHead);
    m_pHead = nullptr;
}

// Frees the nodes only; callers must replace their own head pointer afterwards. The next pointer
// is read before its node is released.
void LwkPofControl::FreeList(Entry* head) {
    while (head != nullptr && LwkWorkHeap != nullptr) {
        Entry* next = head->next;
        LwkWorkHeap->Free(head);
        head = next;
    }
}

int LwkPofControl::AddOffset(uint32_t offset) {
    if (m_pBase == nullptr) {
        return 0;
    }
    uint8_t* word = m_pBase + offset;
    // The word still holds a distance from itself. At offset 64, a value of -24 means target 40,
    // and 40 is what gets stored.
    int32_t relative = int32_t(Load32(word));
    if (relative == 0) {
        return 1;
    }
    int64_t target = int64_t(offset) + relative;
    if (target <= 0 || target > int64_t(UINT32_MAX)) {
        return 0;
    }
    // Recorded before the word is overwritten: if Add refuses, for example because the word is
    // already listed, the word keeps its old value and isn't converted a second time.
    int added = Add(word);
    if (added) {
        Store32(word, uint32_t(target));
    }
    return added;
}

// New entries have no distance or length yet, so Prepare must run after the last Add and before
// anything is written. The word itself is neither read nor changed here.
int LwkPofControl::Add(void* word) {
    if (m_pBase == nullptr || word == nullptr) {
        return 0;
    }
    // A list can only name words at a multiple of 4 bytes behind the chunk start.
    uintptr_t address = uintptr_t(word);
    if (address < uintptr_t(m_pBase) || (address - uintptr_t(m_pBase)) % 4 != 0) {
        return 0;
    }
    Entry** tail = &m_pHead;
    // One pass both looks for a duplicate and finds the tail to append to. The cost grows with the
    // list, so adding many words takes quadratic time.
    for (Entry* e = m_pHead; e != nullptr; e = e->next) {
        if (e->address == word) {
            return 0;
        }
        tail = &e->next;
    }
    void* memory = LwkWorkHeap != nullptr ? LwkWorkHeap->Alloc(sizeof(Entry)) : nullptr;
    if (memory == nullptr) {
        return 0;
    }
    *tail = new (memory) Entry{word, 0, 0, 0, nullptr};
    return 1;
}

// Distances between entries can't be negative, so words must be in address order before encoding,
// whatever order they were added in. Calling it again after more additions sorts and encodes the
// list afresh.
void LwkPofControl::Prepare() {
    // Selection sort into a new list, so that the entries run by ascending address.
    for (Entry* e = m_pHead; e != nullptr; e = e->next) {
        e->taken = 0;
    }
    Entry* sorted = nullptr;
    Entry** tail = &sorted;
    for (;;) {
        Entry* smallest = nullptr;
        for (Entry* e = m_pHead; e != nullptr; e = e->next) {
            if (!e->taken && (smallest == nullptr || uintptr_t(e->address) < uintptr_t(smallest->address))) {
                smallest = e;
            }
        }
        if (smallest == nullptr) {
            break;
        }
        smallest->taken = 1;
        void* memory = LwkWorkHeap != nullptr ? LwkWorkHeap->Alloc(sizeof(Entry)) : nullptr;
        // Both the partial copy and the original go, so WriteList then answers 0 rather than
        // writing an incomplete list.
        if (memory == nullptr) {
            FreeList(sorted);
            FreeList(m_pHead);
            m_pHead = nullptr;
            m_uListSize = 0;
            return;
        }
        *tail = new (memory) Entry{smallest->address, 0, 0, 0, nullptr};
        tail = &(*tail)->next;
    }
    FreeList(m_pHead);
    m_pHead = sorted;

    // The first distance is measured from the chunk start, matching WalkList, which begins at
    // offset 0.
    uintptr_t previous = uintptr_t(m_pBase);
    uint32_t bytes = 0;
    for (Entry* e = m_pHead; e != nullptr; e = e->next) {
        uintptr_t distance = uintptr_t(e->address) - previous;
        e->value = uint32_t(distance / 4);
        // The limits are in bytes but the stored value is in words: at most 255 / 4 = 63 fits 6
        // bits, and 65535 / 4 = 16383 fits 14 bits. Words at 32, 36 and 1060 give distances 32, 4
        // and 1024, so 1 + 1 + 2 = 4 entry bytes.
        if (distance <= 255) {
            e->kind = 1;
            bytes += 1;
        } else if (distance > 65535) {
            e->kind = 3;
            bytes += 4;
        } else {
            e->kind = 2;
            bytes += 2;
        }
        previous = uintptr_t(e->address);
    }
    // Adds the count word and rounds up to 4: 4 entry bytes give 8, and 5 give 12 with three bytes
    // of padding.
    m_uListSize = (bytes + 4 + 3) & ~3u;
}

int LwkPofControl::WriteList(void* out) const {
    if (m_pBase == nullptr || m_pHead == nullptr || out == nullptr) {
        return 0;
    }
    uint8_t* p = static_cast<uint8_t*>(out);
    // Zeroing first matters for the padding: a byte with top bits 00 ends the list in WalkList.
    // Without padding, the count word ends it.
    std::memset(p, 0, m_uListSize);
    Store32(p, m_uListSize);
    p += 4;
    for (const Entry* e = m_pHead; e != nullptr; e = e->next) {
        switch (e->kind) {
        case 1:
            *p++ = uint8_t(e->value | 0x40);
            break;
        case 2: {
            // A value of 256 becomes 0x8100 and is written as 81 00, high byte first, so that the
            // length bits lead.
            uint32_t v = (e->value & 0x3FFF) | 0x8000;
            *p++ = uint8_t(v >> 8);
            *p++ = uint8_t(v);
            break;
        }
        default: {
            uint32_t v = (e->value & 0x3FFFFFFF) | 0xC0000000u;
            *p++ = uint8_t(v >> 24);
            *p++ = uint8_t(v >> 16);
            *p++ = uint8_t(v >> 8);
            *p++ = uint8_t(v);
            break;
        }
        }
    }
    return 1;
}

int LwkPofControl::WriteChunk(void* out) const {
    if (out == nullptr) {
        return 0;
    }
    // The header is written before WriteList is asked, so it is already in the buffer even when
    // the answer is 0. The list size comes from Prepare, which must have run first.
    LwkChunkInit(out);
    LwkChunkSetTag(out, LWK_CHUNK_TAG_POF0);
    LwkChunkSetDataSize(out, m_uListSize);
    return WriteList(static_cast<uint8_t*>(out) + LWK_CHUNK_HEADER_SIZE);
}
