/*
 * Keeps an ordered, doubly linked list of byte blocks with optional names and converts it to and
 * from one binary image of tagged chunks. Loading checks an image and turns its chunks into
 * entries; Build lays the entries out again as header, one chunk per entry, a name chunk and an
 * end chunk. An entry owns a copy of its bytes, borrows the caller's pointer, or holds just a name
 * and size whose file is read during Build. The finished image is cached in m_image, edits of the
 * list drop it, and WriteFile builds a new one when none is cached. Build refuses to run while the
 * failure flag is set.
 */
#include "utility/atre/lwk_file_list.h"

#include "common/lwk_chunk.h"
#include "common/lwk_file.h"
#include "utility/atre/atr_defs.h"

#include <cstring>

namespace {

constexpr uint32_t kFile = LWK_TAG('F', 'I', 'L', 'E');
constexpr uint32_t kNames = LWK_TAG('F', 'L', 'N', 'M');

// Rounds n up to a multiple of a, so Align(33, 16) is 48.
uint32_t Align(uint32_t n, uint32_t a) {
    return (n + a - 1) / a * a;
}

// Goes through memcpy because p need not be aligned for a uint32_t; the byte order is the
// machine's own.
uint32_t Word(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void PutWord(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, 4);
}

// Space a name takes in the name chunk: text and terminator rounded up to 4, so "abc" takes 4
// bytes and "abcd" 8. A missing or empty name still takes 4 zero bytes, which keeps names and
// entries in step when Load walks them.
uint32_t NameBytes(const char* name) {
    return name && *name ? Align(uint32_t(std::strlen(name)) + 1, 4) : 4;
}

// Null means either no name or no memory, so callers test the name itself to tell the two apart.
char* CopyName(const char* name) {
    if (!name || !*name) {
        return nullptr;
    }
    const size_t n = std::strlen(name) + 1;
    auto* copy = static_cast<char*>(LwkAllocData(n, 0, __FILE__, __LINE__));
    if (copy) {
        std::memcpy(copy, name, n);
    }
    return copy;
}

// Also enforces the accepted range of 4 to 65536. A power of two has a single bit set, so a & (a -
// 1) clears it to 0: 16 & 15 is 0, but 24 & 23 is 16.
bool IsPowerOfTwo(uint32_t a) {
    return a >= 4 && a <= 65536 && (a & (a - 1)) == 0;
}

} // namespace

LwkFileList::LwkFileList(const char* path)
    : m_image(nullptr), m_count(0), m_reserved(-1), m_alignment(16), m_first(nullptr), m_last(nullptr),
      m_imageSize(0) {
    SetTag(LWK_FILE_LIST_TAG);
    if (path) {
        uint32_t size = 0;
        uint8_t* block = AtrLoadWholeFile(path, &size);
        if (!block) {
            SetFailed();
            return;
        }
        Load(block, size);
        // Load has copied the data, the names and the image itself, so nothing points into the
        // block any more.
        LwkFreeData(block, __FILE__, __LINE__);
    }
}

LwkFileList::LwkFileList(const void* image, uint32_t size)
    : m_image(nullptr), m_count(0), m_reserved(-1), m_alignment(16), m_first(nullptr), m_last(nullptr),
      m_imageSize(0) {
    SetTag(LWK_FILE_LIST_TAG);
    Load(static_cast<const uint8_t*>(image), size);
}

LwkFileList::~LwkFileList() {
    for (Entry* e = m_first; e;) {
        Entry* next = e->next;
        FreeEntry(e);
        e = next;
    }
    DropImage();
}

// Must follow every change that affects the layout, because WriteFile takes a non-null m_image as
// up to date.
void LwkFileList::DropImage() {
    if (m_image) {
        LwkFreeData(m_image, __FILE__, __LINE__);
    }
    m_image = nullptr;
    m_imageSize = 0;
}

// Releases the bytes only when the entry owns them; borrowed data stays with the caller. The entry
// is not unlinked here, so a caller walking the list has to read next beforehand.
void LwkFileList::FreeEntry(Entry* e) {
    if (e->owned && e->data) {
        LwkFreeData(const_cast<void*>(e->data), __FILE__, __LINE__);
    }
    if (e->name) {
        LwkFreeData(e->name, __FILE__, __LINE__);
    }
    LwkFreeObject(e, __FILE__, __LINE__);
}

// An unsuitable value is ignored and the old alignment stays.
void LwkFileList::SetAlignment(uint32_t alignment) {
    if (IsPowerOfTwo(alignment)) {
        m_alignment = alignment;
        DropImage();
    }
}

// All or nothing: a malformed image or a failed allocation leaves an empty list with the failure
// flag set.
void LwkFileList::Load(const uint8_t* image, uint32_t size) {
    // Every offset is checked against the size before it is followed.
    auto fail = [this]() {
        for (Entry* e = m_first; e;) {
            Entry* next = e->next;
            FreeEntry(e);
            e = next;
        }
        m_first = m_last = nullptr;
        m_count = 0;
        SetFailed();
    };
    if (!image || size < 48 || LwkChunkGetTag(image) != LWK_FILE_LIST_TAG) {
        fail();
        return;
    }
    const uint32_t header = Word(image + 8);
    const uint32_t first = Word(image + 20);
    const uint32_t names_at = Word(image + 24);
    const uint32_t count = Word(image + 32);
    const uint32_t alignment = Word(image + 40);
    // Each entry needs a chunk header of at least 32 bytes, so a count above size / 32 cannot be
    // genuine and is turned down before the loop.
    if (header < 48 || header > size || first < header || first > size || names_at > size ||
        !IsPowerOfTwo(alignment) || count > size / 32) {
        fail();
        return;
    }
    uint32_t at = first;
    for (uint32_t i = 0; i < count; ++i) {
        if (size - at < 32 || LwkChunkGetTag(image + at) != kFile) {
            fail();
            return;
        }
        const uint32_t hs = Word(image + at + 8);
        const uint32_t ds = Word(image + at + 4);
        const uint32_t next = Word(image + at + 24);
        // The order matters: hs is bounded first so that size - at - hs cannot wrap. next may
        // exceed hs + ds by padding, and since it is at least 32 the walk moves forward and at
        // stays within size.
        if (hs < 32 || hs > size - at || ds > size - at - hs || next < hs + ds || next > size - at) {
            fail();
            return;
        }
        // Appended without a name, because the names sit in a later chunk and are filled in by the
        // second pass below.
        const int index = AddData(ds ? image + at + hs : nullptr, ds, ds != 0, nullptr, -1);
        if (index < 0) {
            fail();
            return;
        }
        // m_last is the entry just appended. A chunk without data is how Build writes a
        // placeholder, so an ordinary entry of size 0 also comes back as one.
        m_last->placeholder = ds == 0 ? 1 : 0;
        at += next;
    }
    // The walk over the entries has to end exactly where the header says the name chunk starts.
    if (at != names_at || size - at < 32 || LwkChunkGetTag(image + at) != kNames) {
        fail();
        return;
    }
    const uint32_t hs = Word(image + at + 8);
    const uint32_t ds = Word(image + at + 4);
    const uint32_t total = Word(image + at + 24);
    if (hs < 32 || total < hs || total > size - at || ds > total - hs || size - at - total < 32 ||
        LwkChunkGetTag(image + at + total) != LWK_CHUNK_TAG_END) {
        fail();
        return;
    }
    uint32_t p = at + hs;
    const uint32_t names_end = at + hs + ds;
    for (Entry* e = m_first; e; e = e->next) {
        if (names_end - p < 4) {
            fail();
            return;
        }
        // Finding the terminator inside the chunk first keeps the strlen in CopyName from running
        // past names_end.
        const void* zero = std::memchr(image + p, 0, names_end - p);
        if (!zero) {
            fail();
            return;
        }
        const char* name = reinterpret_cast<const char*>(image + p);
        const uint32_t length = uint32_t(static_cast<const uint8_t*>(zero) - (image + p));
        if (length > 0) {
            e->name = CopyName(name);
            if (!e->name) {
                fail();
                return;
            }
        }
        // Same step as NameBytes, so reader and writer agree on where the next name begins.
        p += length > 0 ? Align(length + 1, 4) : 4;
        if (p > names_end) {
            fail();
            return;
        }
    }
    // Counts up to the end of the 32-byte end chunk; bytes after it are not kept. The copy has to
    // wait until here, since each Insert above drops the cached image.
    const uint32_t used = at + total + 32;
    m_image = static_cast<uint8_t*>(LwkAllocData(used, 16, __FILE__, __LINE__));
    if (!m_image) {
        fail();
        return;
    }
    std::memcpy(m_image, image, used);
    m_imageSize = used;
    m_alignment = alignment;
    m_reserved = int32_t(Word(image + 36));
}

// ---- the entry list ---------------------------------------------------------------------

LwkFileList::Entry* LwkFileList::Insert(int position) {
    auto* e = static_cast<Entry*>(LwkAllocObject(sizeof(Entry), 0, __FILE__, __LINE__));
    if (!e) {
        SetFailed();
        return nullptr;
    }
    std::memset(e, 0, sizeof *e);
    Entry* before = position >= 0 && position < m_count ? m_first : nullptr;
    for (int i = 0; before && i < position; ++i) {
        before = before->next;
    }
    if (before) {
        e->next = before;
        e->prev = before->prev;
        (before->prev ? before->prev->next : m_first) = e;
        before->prev = e;
    } else {
        e->prev = m_last;
        (m_last ? m_last->next : m_first) = e;
        m_last = e;
    }
    ++m_count;
    DropImage();
    return e;
}

// Takes the entry out without freeing it or dropping the cached image; MoveEntry does the latter
// once the entry is linked in again.
void LwkFileList::Unlink(Entry* e) {
    (e->prev ? e->prev->next : m_first) = e->next;
    (e->next ? e->next->prev : m_last) = e->prev;
    e->prev = e->next = nullptr;
    --m_count;
}

namespace {

int IndexOf(const LwkFileList::Entry* first, const LwkFileList::Entry* e) {
    int i = 0;
    for (const LwkFileList::Entry* x = first; x; x = x->next, ++i) {
        if (x == e) {
            return i;
        }
    }
    return -1;
}

} // namespace

// Answers the index of the new entry, or -1 with the failure flag set. With copy, null data gives
// a zeroed block; without it the pointer is borrowed and must stay valid while the entry may be
// read. Both allocations come before Insert, so a failure leaves the list and the cached image as
// they were.
int LwkFileList::AddData(const void* data, uint32_t size, bool copy, const char* name, int position) {
    void* bytes = nullptr;
    if (copy && size > 0) {
        bytes = LwkAllocData(size, 16, __FILE__, __LINE__);
        if (!bytes) {
            SetFailed();
            return -1;
        }
        if (data) {
            std::memcpy(bytes, data, size);
        } else {
            std::memset(bytes, 0, size);
        }
    }
    char* name_copy = CopyName(name);
    if (name && *name && !name_copy) {
        LwkFreeData(bytes, __FILE__, __LINE__);
        SetFailed();
        return -1;
    }
    Entry* e = Insert(position);
    if (!e) {
        LwkFreeData(bytes, __FILE__, __LINE__);
        LwkFreeData(name_copy, __FILE__, __LINE__);
        return -1;
    }
    e->data = copy ? bytes : data;
    e->owned = bytes ? 1 : 0;
    e->name = name_copy;
    e->size = size;
    // Searched for rather than taken from position, which may be negative or past the end.
    return IndexOf(m_first, e);
}

// Records the path and current size; the contents are read in Build. A path already listed as a
// real file answers its existing index and ignores position. Placeholders skip that check and
// never touch the file. A missing or empty file sets the failure flag, a null or empty path does
// not.
int LwkFileList::AddFile(const char* path, int position, bool placeholder) {
    if (!path || !*path) {
        return -1;
    }
    uint32_t size = 0;
    if (!placeholder) {
        const int found = Find(path, false);
        if (found >= 0) {
            return found;
        }
        LwkFile file(path);
        size = file.HasError() ? 0 : file.GetSize();
        if (size == 0 || file.HasError()) {
            SetFailed();
            return -1;
        }
    }
    const int index = AddData(nullptr, size, false, path, position);
    if (index >= 0 && placeholder) {
        const_cast<Entry*>(EntryAt(index))->placeholder = 1;
    }
    return index;
}

// Stores four zero bytes instead of none, so the entry is not taken for a placeholder when the
// image is loaded again.
int LwkFileList::AddEmpty(int position) {
    static const uint8_t kZero[4] = {0, 0, 0, 0};
    return AddData(kZero, 4, true, nullptr, position);
}

// A placeholder and a real entry may share a name; the second argument picks which kind matches.
// Unnamed entries never match.
int LwkFileList::Find(const char* name, bool placeholder) const {
    int i = 0;
    for (const Entry* e = m_first; e; e = e->next, ++i) {
        if (e->name && name && std::strcmp(e->name, name) == 0 && (e->placeholder != 0) == placeholder) {
            return i;
        }
    }
    return -1;
}

uint32_t LwkFileList::PlaceholderSize(const char* name) const {
    const Entry* e = EntryAt(Find(name, true));
    return e ? e->size : 0;
}

// Null for a negative or too large index, so the -1 of a failed Find can be passed straight in.
const LwkFileList::Entry* LwkFileList::EntryAt(int n) const {
    if (n < 0) {
        return nullptr;
    }
    const Entry* e = m_first;
    for (int i = 0; e && i < n; ++i) {
        e = e->next;
    }
    return e;
}

// Also null for an entry from AddFile, whose bytes are not held in memory.
const void* LwkFileList::EntryData(int n) const {
    const Entry* e = EntryAt(n);
    return e ? e->data : nullptr;
}

uint32_t LwkFileList::EntrySize(int n) const {
    const Entry* e = EntryAt(n);
    return e ? e->size : 0;
}

const char* LwkFileList::EntryName(int n) const {
    const Entry* e = EntryAt(n);
    return e ? e->name : nullptr;
}

// to is the index the entry has afterwards. Moving 0 to 2 in A B C first leaves B C, where index 2
// does not exist, so A is appended: B C A.
int LwkFileList::MoveEntry(int from, int to) {
    if (from < 0 || from >= m_count || to < 0 || to >= m_count) {
        return 0;
    }
    if (from == to) {
        return 1;
    }
    Entry* e = const_cast<Entry*>(EntryAt(from));
    Unlink(e);
    Entry* before = const_cast<Entry*>(EntryAt(to)); // null: at the end
    if (before) {
        e->next = before;
        e->prev = before->prev;
        (before->prev ? before->prev->next : m_first) = e;
        before->prev = e;
    } else {
        e->prev = m_last;
        (m_last ? m_last->next : m_first) = e;
        m_last = e;
    }
    ++m_count;
    DropImage();
    return 1;
}

// ---- building ---------------------------------------------------------------------------

int LwkFileList::Build() {
    DropImage();
    if (IsFailed()) {
        return 0;
    }
    // With alignment 16, one entry of 5 bytes named "ab" gives header 48, entry chunk 32 + 16, so
    // names_at is 96; the name chunk is 32 + 4 rounded up to 48, and the end chunk makes the total
    // 176.
    const uint32_t a = m_alignment;
    const uint32_t header = Align(48, a);
    const uint32_t chunk = Align(32, a);
    uint64_t total = header;
    uint32_t names = 0;
    for (const Entry* e = m_first; e; e = e->next) {
        total += chunk + Align(e->placeholder ? 0 : e->size, a);
        names += NameBytes(e->name);
    }
    const uint64_t names_at = total;
    const uint32_t names_total = Align(chunk + names, a);
    total += names_total + 32;
    if (total > 0x7FFFFFFF) {
        SetFailed();
        return 0;
    }
    auto* image = static_cast<uint8_t*>(LwkAllocData(size_t(total), 16, __FILE__, __LINE__));
    if (!image) {
        SetFailed();
        return 0;
    }
    // Padding, name terminators and the slots of unnamed entries are not written later and rely on
    // this clearing.
    std::memset(image, 0, size_t(total));
    LwkChunkSetTag(image, LWK_FILE_LIST_TAG);
    PutWord(image + 4, uint32_t(names_at - header));
    PutWord(image + 8, header);
    PutWord(image + 20, header);
    PutWord(image + 24, uint32_t(names_at));
    PutWord(image + 32, uint32_t(m_count));
    PutWord(image + 36, uint32_t(m_reserved));
    PutWord(image + 40, a);
    uint32_t at = header;
    for (const Entry* e = m_first; e; e = e->next) {
        const uint32_t size = e->placeholder ? 0 : e->size;
        uint8_t* c = image + at;
        LwkChunkSetTag(c, kFile);
        PutWord(c + 4, size);
        PutWord(c + 8, chunk);
        // Distance to the next chunk, padding included, while the word at 4 holds the exact data
        // size.
        PutWord(c + 24, chunk + Align(size, a));
        if (size > 0 && e->data) {
            std::memcpy(c + chunk, e->data, size);
        } else if (size > 0) {
            LwkFile file(e->name ? e->name : "");
            // The layout was fixed with the size seen by AddFile, so a file that has since changed
            // size fails the build.
            if (file.HasError() || file.GetSize() != size || !file.Read(c + chunk, 0, size)) {
                SetFailed();
                LwkFreeData(image, __FILE__, __LINE__);
                return 0;
            }
        }
        at += chunk + Align(size, a);
    }
    uint8_t* n = image + at;
    LwkChunkSetTag(n, kNames);
    PutWord(n + 4, names_total - chunk);
    PutWord(n + 8, chunk);
    PutWord(n + 24, names_total);
    uint32_t p = chunk;
    for (const Entry* e = m_first; e; e = e->next) {
        if (e->name) {
            std::memcpy(n + p, e->name, std::strlen(e->name));
        }
        p += NameBytes(e->name);
    }
    LwkChunkWriteEnd(n + names_total);
    m_image = image;
    m_imageSize = uint32_t(total);
    return 1;
}

// A loaded list that was not edited is written from the image kept by Load, without a rebuild.
int LwkFileList::WriteFile(const char* path) {
    if (!m_image && !Build()) {
        return 0;
    }
    return AtrSaveWholeFile(path, m_image, m_imageSize);
}
