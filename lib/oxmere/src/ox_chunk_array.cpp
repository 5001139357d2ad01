// OXCA chunk arrays: reading and relocating images in memory, and the builder that writes them.
//
// Image layout, offsets from the start of the array chunk (H = header block size):
//   0        chunk header: "OXCA", data size, header size 16 + H, flags, 0
//   16       header block
//   16 + H   group count G, 0
//   24 + H   G group entries: item-list offset (0 for no items), item count
//   ...      item list: one item offset per slot (0 for an empty slot), in group order
//   ...      the item chunks, aligned, in list order; then the end chunk
#include "oxmere/ox_chunk.h"

#include "oxmere/ox_heap.h"
#include "oxmere/ox_memory.h"
#include "oxmere/ox_rel32.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

typedef Rel32<unsigned char> Rel;

// Table words are signed, because a self-relative distance may be negative.
int32_t LoadInt(const unsigned char* address) {
    int32_t value;
    std::memcpy(&value, address, 4);
    return value;
}

void StoreInt(unsigned char* address, int32_t value) {
    std::memcpy(address, &value, 4);
}

// The flag in the chunk header tells which of two forms the table words have: offsets from the
// image start, or distances from the word itself.
bool IsRelocated(const void* image) {
    return (OxChunkGetFlags(image) & OX_CHUNK_ARRAY_RELOCATED) != 0;
}

bool IsArray(const void* image) {
    return image != nullptr && OxChunkGetTag(image) == OX_CHUNK_TAG_ARRAY;
}

// Where the group table and item list of an image lie (offsets from the image start).
struct Table {
    uint64_t groups; // first group entry
    int32_t group_count;
    uint64_t list_start; // first item-list word
    uint64_t list_end;
};

// Reads the group count without a bounds check, so CheckImage first makes sure that header size +
// 8 lies inside the image. With no header block and 2 groups, groups is 24 and list_start is 24 +
// 16 = 40.
Table TableOf(const unsigned char* image) {
    Table t;
    uint64_t header_size = OxChunkGetHeaderSize(image);
    t.group_count = LoadInt(image + header_size);
    t.groups = header_size + 8;
    // A negative count is taken as 0 here, since converting it to unsigned would give a huge start
    // offset.
    t.list_start = t.groups + 8 * uint64_t(t.group_count < 0 ? 0 : t.group_count);
    // The list is left empty at this point; only CheckImage adds up the item counts and sets the
    // real end.
    t.list_end = t.list_start;
    return t;
}

// The offset a table word at `position` stands for: 0 for null. In relocated form the word is
// self-relative. False for a word that cannot be an offset.
bool WordOffset(const unsigned char* image, uint64_t position, bool relocated, uint64_t* offset) {
    int32_t value = LoadInt(image + position);
    if (value == 0) {
        *offset = 0;
        return true;
    }
    // A relocated word at position 40 holding 12 stands for offset 52, the same result as an
    // unrelocated word holding 52.
    int64_t target = relocated ? int64_t(position) + value : int64_t(value);
    // Offset 0 is the array's own header and means null in the tables, so no word may lead to it
    // or in front of it.
    if (target <= 0) {
        return false;
    }
    *offset = uint64_t(target);
    return true;
}

// Checks every count and offset of the image against the bytes loaded; fills the table on success.
bool CheckImage(const unsigned char* image, size_t size, Table* table) {
    // The header must be present before any field is read, and the base must be 4-aligned because
    // the table words are accessed in place through Rel.
    if (image == nullptr || size < OX_CHUNK_HEADER_SIZE || reinterpret_cast<uintptr_t>(image) % 4 != 0) {
        return false;
    }
    if (OxChunkGetTag(image) != OX_CHUNK_TAG_ARRAY) {
        return false;
    }
    const bool relocated = IsRelocated(image);
    const uint64_t header_size = OxChunkGetHeaderSize(image);
    const uint64_t end = header_size + OxChunkGetDataSize(image);
    // The order of the tests does not matter for reading here, but all must hold before TableOf
    // loads the count at header_size. The sums are 64-bit, so two large 32-bit sizes cannot wrap
    // to a small end.
    if (header_size < OX_CHUNK_HEADER_SIZE || header_size % 4 != 0 || end > size || header_size + 8 > end) {
        return false;
    }
    Table t = TableOf(image);
    // Once list_start fits, every group entry lies inside the image and the loops below may read
    // them.
    if (t.group_count < 0 || t.list_start > end) {
        return false;
    }
    // Item counts: the item list must fit.
    uint64_t slots = 0;
    for (int32_t g = 0; g < t.group_count; ++g) {
        int32_t count = LoadInt(image + t.groups + 8 * uint64_t(g) + 4);
        if (count < 0) {
            return false;
        }
        slots += uint64_t(count);
        // Tested after each group, so a large count is refused as soon as the running total no
        // longer fits. Three slots starting at 40 end the list at 52.
        if (t.list_start + 4 * slots > end) {
            return false;
        }
    }
    t.list_end = t.list_start + 4 * slots;
    // Group entries: each group's run of slots lies inside the item list.
    for (int32_t g = 0; g < t.group_count; ++g) {
        const uint64_t position = t.groups + 8 * uint64_t(g);
        const int32_t count = LoadInt(image + position + 4);
        uint64_t list;
        if (!WordOffset(image, position, relocated, &list)) {
            return false;
        }
        if (list == 0) {
            // A group without a list must be empty, otherwise its items would have no slots to
            // read.
            if (count != 0) {
                return false;
            }
        } else if (list < t.list_start || (list - t.list_start) % 4 != 0 ||
                   list + 4 * uint64_t(count) > t.list_end) {
            return false;
        }
    }
    // Item chunks: whole, inside the array, behind the tables, one after another.
    uint64_t previous_end = t.list_end;
    for (uint64_t position = t.list_start; position < t.list_end; position += 4) {
        uint64_t item;
        if (!WordOffset(image, position, relocated, &item)) {
            return false;
        }
        if (item == 0) {
            continue;
        }
        // The item's header must fit before its sizes are loaded. Comparing with previous_end
        // forces the items into ascending order without overlap, so one item's callback data does
        // not share bytes with another item.
        if (item < previous_end || item % 4 != 0 || item + OX_CHUNK_HEADER_SIZE > end) {
            return false;
        }
        const uint64_t item_header = OxChunkGetHeaderSize(image + item);
        const uint64_t item_end = item + item_header + OxChunkGetDataSize(image + item);
        if (item_header < OX_CHUNK_HEADER_SIZE || item_end > end) {
            return false;
        }
        // Empty slots skip this step, so the next real item is still measured against the last
        // real one.
        previous_end = item_end;
    }
    *table = t;
    return true;
}

// The item's address with the table words read in offset or relocated form; null for an empty slot
// or an index out of range. Reads the image as it is.
unsigned char* ItemAddress(unsigned char* image, int group, int item, bool relocated) {
    Table t = TableOf(image);
    if (group < 0 || group >= t.group_count) {
        return nullptr;
    }
    unsigned char* entry = image + t.groups + 8 * uint64_t(group);
    if (item < 0 || item >= LoadInt(entry + 4)) {
        return nullptr;
    }
    if (relocated) {
        // The entry leads to the group's run of slots, and each slot then leads to its item. Both
        // steps are relative to the word being read, so the image base is not needed.
        Rel* list = reinterpret_cast<Rel*>(Rel::At(entry)->get());
        return list == nullptr ? nullptr : list[item].get();
    }
    int32_t list = LoadInt(entry);
    if (list == 0) {
        return nullptr;
    }
    int32_t offset = LoadInt(image + list + 4 * uint64_t(item));
    return offset == 0 ? nullptr : image + offset;
}

// Called through the registry for an array chunk, so the chunk's own header supplies the byte
// count. For an item of another array, CheckImage on the outer image has already confined that
// size to the outer bytes.
int RelocateCallback(void* chunk, OxChunkUtility* registry, int, int) {
    return OxChunkArrayRelocate(chunk, OxChunkSize(chunk), registry);
}

// Arrays relocating inside arrays, on this thread: nested relocation runs through the registry
// one call per level, so the outermost call checks the nesting before it changes anything.
thread_local int t_relocate_depth = 0;

// True when the arrays of an offset-form image nest at most `levels` deep (the image itself
// being one level). Items that are no valid array images do not count: their own relocation
// refuses them. Recurses at most `levels` times.
bool NestsWithin(unsigned char* image, size_t size, int levels) {
    // The image itself uses up one level. With 1 level left, an array without nested arrays
    // passes, while one holding another array calls this with 0 and fails.
    if (levels <= 0) {
        return false;
    }
    Table t;
    // A relocated image is also passed over, because OxChunkArrayRelocate returns for it before
    // visiting any items.
    if (!CheckImage(image, size, &t) || IsRelocated(image)) {
        return true;
    }
    for (uint64_t position = t.list_start; position < t.list_end; position += 4) {
        int32_t offset = LoadInt(image + position);
        if (offset == 0) {
            continue;
        }
        unsigned char* item = image + offset;
        if (IsArray(item) && !NestsWithin(item, OxChunkSize(item), levels - 1)) {
            return false;
        }
    }
    return true;
}

// True when the registry relocates nested arrays with this file's initializer.
bool RelocatesNestedArrays(const OxChunkUtility* registry) {
    if (registry == nullptr) {
        return false;
    }
    const OxChunkTypeEntry* entry = registry->Find(OX_CHUNK_TAG_ARRAY);
    return entry != nullptr && entry->type.initializer == RelocateCallback;
}

int ReleaseCallback(void* chunk, OxChunkUtility* registry, int, int) {
    return OxChunkArrayRelease(chunk, registry);
}

int ClearAddressCallback(void* chunk, OxChunkUtility* registry, int, int) {
    return OxChunkArrayClearAddress(chunk, registry);
}

// Registering this type lets the registry's single and chain calls handle array chunks, including
// arrays held as items.
const OxChunkType kArrayType = {OX_CHUNK_TAG_ARRAY, RelocateCallback, ReleaseCallback, ClearAddressCallback};

// Runs `action` on every non-empty item, group by group.
template <typename Action> void ForEachItem(unsigned char* image, bool relocated, Action action) {
    int groups = OxChunkArrayGetGroupCount(image);
    for (int g = 0; g < groups; ++g) {
        int items = OxChunkArrayGetItemCount(image, g);
        for (int i = 0; i < items; ++i) {
            if (unsigned char* item = ItemAddress(image, g, i, relocated)) {
                action(item);
            }
        }
    }
}

} // namespace

const OxChunkType* OxChunkArrayGetType() {
    return &kArrayType;
}

// Turns offsets into self-relative distances in place, after which items can be fetched with
// OxChunkArrayGetItem. Nothing is written until the checks have passed, so a 0 result leaves the
// image unchanged. Calling it again on a relocated image returns 1 without touching it.
int OxChunkArrayRelocate(void* image, size_t size, OxChunkUtility* registry) {
    unsigned char* bytes = static_cast<unsigned char*>(image);
    Table t;
    if (!CheckImage(bytes, size, &t)) {
        return 0;
    }
    if (IsRelocated(bytes)) {
        return 1;
    }
    // Only the outermost call measures the nesting; inner calls see a depth above 0. This avoids
    // repeating the walk at every level.
    if (t_relocate_depth == 0 && RelocatesNestedArrays(registry) &&
        !NestsWithin(bytes, size, OX_CHUNK_ARRAY_NESTING_LIMIT)) {
        return 0;
    }
    // Every offset is a positive 32-bit value lying behind its word, so every distance fits.
    for (int32_t g = 0; g < t.group_count; ++g) {
        unsigned char* word = bytes + t.groups + 8 * uint64_t(g);
        // A zero word stays zero, since null has the same value in both forms.
        if (int32_t offset = LoadInt(word)) {
            Rel::At(word)->set(bytes + offset);
        }
    }
    for (uint64_t position = t.list_start; position < t.list_end; position += 4) {
        unsigned char* word = bytes + position;
        // With the item list at 40 and its first item at 52, the word 52 becomes the distance 12.
        if (int32_t offset = LoadInt(word)) {
            Rel::At(word)->set(bytes + offset);
        }
    }
    // Items of registered types relocate themselves in turn.
    if (registry != nullptr) {
        ++t_relocate_depth;
        // Runs after both table loops, because the items are looked up in relocated form. The
        // result of an item's initializer does not affect the result for this array.
        ForEachItem(bytes, true, [registry](unsigned char* item) { registry->Initialize(item, 0, 0); });
        --t_relocate_depth;
    }
    // Set last, once the tables have their new form. The flag is what makes later calls read the
    // words as distances.
    OxChunkSetFlags(bytes, uint16_t(OxChunkGetFlags(bytes) | OX_CHUNK_ARRAY_RELOCATED));
    return 1;
}

// Address-clearing and release are given no byte count: the array chunk's own size bounds them. That
// size was checked when the image (or the array holding it as an item) was relocated.
int OxChunkArrayClearAddress(void* image, OxChunkUtility* registry) {
    if (!IsArray(image)) {
        return 0;
    }
    unsigned char* bytes = static_cast<unsigned char*>(image);
    if (!IsRelocated(bytes)) {
        return 1;
    }
    Table t;
    if (!CheckImage(bytes, OxChunkSize(bytes), &t)) {
        return 0;
    }
    if (registry != nullptr) {
        // Items come first, while the table words still hold the distances needed to find them.
        ForEachItem(bytes, true, [registry](unsigned char* item) { registry->ClearAddress(item, 0, 0); });
    }
    for (int32_t g = 0; g < t.group_count; ++g) {
        unsigned char* word = bytes + t.groups + 8 * uint64_t(g);
        if (int32_t distance = LoadInt(word)) {
            // The word's own position plus its distance gives the offset back: a word at 40
            // holding 12 becomes 52 again.
            StoreInt(word, int32_t(word - bytes) + distance);
        }
    }
    for (uint64_t position = t.list_start; position < t.list_end; position += 4) {
        unsigned char* word = bytes + position;
        if (int32_t distance = LoadInt(word)) {
            StoreInt(word, int32_t(position) + distance);
        }
    }
    // Cleared only after every word is an offset, so the flag and the tables agree on return.
    OxChunkSetFlags(bytes, uint16_t(OxChunkGetFlags(bytes) & ~OX_CHUNK_ARRAY_RELOCATED));
    return 1;
}

// Passes each item to its registered releaser and works on either form of the tables. The image
// bytes are not freed; they stay with the caller.
int OxChunkArrayRelease(void* image, OxChunkUtility* registry) {
    if (!IsArray(image)) {
        return 0;
    }
    unsigned char* bytes = static_cast<unsigned char*>(image);
    Table t;
    if (!CheckImage(bytes, OxChunkSize(bytes), &t)) {
        return 0;
    }
    if (registry != nullptr) {
        ForEachItem(bytes, IsRelocated(bytes),
                    [registry](unsigned char* item) { registry->Release(item, 0, 0); });
    }
    return 1;
}

int OxChunkArrayGetGroupCount(const void* image) {
    if (!IsArray(image)) {
        return 0;
    }
    return TableOf(static_cast<const unsigned char*>(image)).group_count;
}

// A chunk that is no array and a group out of range both give 0, so a loop over the items simply
// does not run.
int OxChunkArrayGetItemCount(const void* image, int group) {
    if (!IsArray(image)) {
        return 0;
    }
    const unsigned char* bytes = static_cast<const unsigned char*>(image);
    Table t = TableOf(bytes);
    if (group < 0 || group >= t.group_count) {
        return 0;
    }
    return LoadInt(bytes + t.groups + 8 * uint64_t(group) + 4);
}

// Counts slots, so empty ones are included.
int OxChunkArrayCountItems(const void* image) {
    int total = 0;
    int groups = OxChunkArrayGetGroupCount(image);
    for (int g = 0; g < groups; ++g) {
        total += OxChunkArrayGetItemCount(image, g);
    }
    return total;
}

// Works only on a relocated image; the offset form gives null even when the slot is filled. The
// result points into the image and lives only as long as it does.
void* OxChunkArrayGetItem(void* image, int group, int item) {
    if (!IsArray(image) || !IsRelocated(image)) {
        return nullptr;
    }
    return ItemAddress(static_cast<unsigned char*>(image), group, item, true);
}

// Accepts both forms of the tables. A chunk without the array tag has no groups here, so only the
// size part is printed.
int OxChunkArrayDump(const void* image) {
    if (image == nullptr) {
        return 0;
    }
    // Only reads; ItemAddress takes a mutable image.
    unsigned char* bytes = static_cast<unsigned char*>(const_cast<void*>(image));
    const bool relocated = IsRelocated(bytes);
    std::printf("//***** OXCA Informations. *****//\n");
    int groups = OxChunkArrayGetGroupCount(bytes);
    for (int g = 0; g < groups; ++g) {
        int items = OxChunkArrayGetItemCount(bytes, g);
        std::printf("List No.%03d(%3d) : ", g, items);
        for (int i = 0; i < items; ++i) {
            // Breaks the line after five tags. The blanks put the next row under the first tag.
            if (i > 0 && i % 5 == 0) {
                std::printf("\n                   ");
            }
            if (const unsigned char* item = ItemAddress(bytes, g, i, relocated)) {
                std::printf("[%c%c%c%c] ", item[0], item[1], item[2], item[3]);
            } else {
                std::printf("[----] ");
            }
        }
        std::printf("\n");
    }
    const uint32_t header_size = OxChunkGetHeaderSize(bytes);
    const uint32_t data_size = OxChunkGetDataSize(bytes);
    std::printf("\nSize\n");
    std::printf("  Header : %d\n", int(header_size));
    std::printf("  Data   : %d\n", int(data_size));
    // Reads a header directly behind the array, so the bytes there must be readable. An end chunk,
    // if found, is added to the total.
    const void* next = OxChunkNext(image);
    uint32_t end_size = 0;
    if (OxChunkIsEnd(next)) {
        end_size = uint32_t(OxChunkSize(next));
        std::printf("  EOFC   : %d\n", int(end_size));
    } else {
        std::printf("  EOFC   : none\n");
    }
    std::printf("  Total  : %d\n", int(header_size + data_size + end_size));
    return 1;
}

// ---- Builder ----

struct OxChunkArray::Item {
    Item* next;
    void* copy; // header size + data size bytes, or null for an empty slot
    uint32_t size;
    uint32_t offset;
};

// Groups form a list whose order gives their index. list_offset is set by Layout and stays 0 for a
// group without slots.
struct OxChunkArray::Group {
    Group* next;
    Item* items;
    uint32_t list_offset;
    int32_t count;
};

OxChunkArray::OxChunkArray()
    : m_iInitialised(1), m_pGroups(nullptr), m_pHeader(nullptr), m_uHeaderSize(0), m_pBuffer(nullptr),
      m_uBufferSize(0), m_iAlignment(4) {}

OxChunkArray::~OxChunkArray() {
    // Has to come before the flag is reset, because Clear returns early on an uninitialised
    // builder and would free nothing.
    Clear();
    m_iInitialised = 0;
}

// Multiples of 4 only, since CheckImage refuses items at other offsets. The value need not be a
// power of two.
int OxChunkArray::SetAlignment(int alignment) {
    if (alignment <= 0 || alignment % 4 != 0) {
        return 0;
    }
    m_iAlignment = alignment;
    return 1;
}

// Rounds up by division: with alignment 12, 50 gives 61 / 12 * 12 = 60, and 60 stays 60. It is
// applied to offsets from the image start, so the buffer's own address decides the alignment in
// memory.
uint32_t OxChunkArray::Align(uint32_t value) const {
    uint32_t a = uint32_t(m_iAlignment);
    return (value + a - 1) / a * a;
}

// Sets the header block that follows the 16 fixed header bytes. The size must be a multiple of 4
// to keep the tables behind it aligned, as CheckImage demands.
int OxChunkArray::SetHeader(const void* bytes, uint32_t size) {
    if (!m_iInitialised || bytes == nullptr || size == 0 || size % 4 != 0) {
        return 0;
    }
    // The new copy is made before the old block is freed, so a failed allocation leaves the
    // previous header in place.
    void* copy = OxHeapAlloc(size);
    if (copy == nullptr) {
        return 0;
    }
    OxMemCopy(copy, bytes, size);
    if (m_pHeader != nullptr) {
        OxHeapFree(m_pHeader);
    }
    m_pHeader = copy;
    m_uHeaderSize = size;
    return 1;
}

// Walks the list from the front and returns null for an index past the last group.
OxChunkArray::Group* OxChunkArray::GroupAt(int group) {
    if (group < 0) {
        return nullptr;
    }
    Group* g = m_pGroups;
    for (int i = 0; g != nullptr && i < group; ++i) {
        g = g->next;
    }
    return g;
}

// Creates the groups missing up to and including this index: asking for group 2 in an empty
// builder makes groups 0, 1 and 2. If an allocation fails, the groups made so far stay in the
// list.
int OxChunkArray::EnsureGroup(int group) {
    if (!m_iInitialised || group < 0) {
        return 0;
    }
    Group** link = &m_pGroups;
    for (int i = 0; i <= group; ++i) {
        if (*link == nullptr) {
            void* block = OxHeapAlloc(sizeof(Group));
            if (block == nullptr) {
                return 0;
            }
            *link = new (block) Group{nullptr, nullptr, 0, 0};
        }
        link = &(*link)->next;
    }
    return 1;
}

// Appends a copy of the whole chunk, so the caller keeps ownership of the original. A null chunk
// adds an empty slot, which still takes an item index and a word in the item list.
int OxChunkArray::AddItem(const void* chunk, int group) {
    if (!m_iInitialised || group < 0) {
        return 0;
    }
    if (chunk != nullptr && OxChunkGetHeaderSize(chunk) < OX_CHUNK_HEADER_SIZE) {
        return 0;
    }
    // Guarantees that GroupAt below finds the group, so its result is used without a null test.
    if (!EnsureGroup(group)) {
        return 0;
    }
    void* block = OxHeapAlloc(sizeof(Item));
    if (block == nullptr) {
        return 0;
    }
    Item* item = new (block) Item{nullptr, nullptr, 0, 0};
    if (chunk != nullptr) {
        item->size = uint32_t(OxChunkSize(chunk));
        item->copy = OxHeapAlloc(item->size);
        // The item is not linked yet, so freeing it is the only cleanup and the group's count
        // remains correct.
        if (item->copy == nullptr) {
            OxHeapFree(item);
            return 0;
        }
        OxMemCopy(item->copy, chunk, item->size);
    }
    Group* g = GroupAt(group);
    Item** link = &g->items;
    // Appending at the tail keeps the item index equal to the order of addition.
    while (*link != nullptr) {
        link = &(*link)->next;
    }
    *link = item;
    ++g->count;
    return 1;
}

int OxChunkArray::CountGroups() {
    if (!m_iInitialised) {
        return 0;
    }
    int count = 0;
    for (Group* g = m_pGroups; g != nullptr; g = g->next) {
        ++count;
    }
    return count;
}

int OxChunkArray::CountGroupItems(int group) {
    if (!m_iInitialised) {
        return 0;
    }
    Group* g = GroupAt(group);
    return g == nullptr ? 0 : g->count;
}

int OxChunkArray::CountItems() {
    if (!m_iInitialised) {
        return 0;
    }
    int count = 0;
    for (Group* g = m_pGroups; g != nullptr; g = g->next) {
        count += g->count;
    }
    return count;
}

// Bytes from the group count to the end of the item list: two words for the count and its zero,
// two per group, one per slot. With 2 groups and 3 slots that is (3 + 4 + 2) * 4 = 36.
uint32_t OxChunkArray::GetTableSize() {
    if (!m_iInitialised || m_pGroups == nullptr) {
        return 0;
    }
    return uint32_t(CountItems() + 2 * CountGroups() + 2) * 4;
}

// Size of the full image with its end chunk, or 0 without groups. It must follow the same steps as
// Layout, because Write places the end chunk by this value. With no header block, the 36-byte
// table above, alignment 4 and items of 20 and 24 bytes, it goes 52, 72, 96 and returns 112.
uint32_t OxChunkArray::GetSize() {
    if (!m_iInitialised || m_pGroups == nullptr) {
        return 0;
    }
    uint32_t size = Align(GetTableSize() + m_uHeaderSize + OX_CHUNK_HEADER_SIZE);
    for (Group* g = m_pGroups; g != nullptr; g = g->next) {
        for (Item* item = g->items; item != nullptr; item = item->next) {
            if (item->copy != nullptr) {
                size = Align(size + item->size);
            }
        }
    }
    return size + OX_CHUNK_HEADER_SIZE;
}

// The caller owns the buffer and must provide GetSize bytes. The size is taken at this moment, so
// the call belongs after the items, header and alignment are set; if the image grows later, Write
// refuses.
int OxChunkArray::SetBuffer(void* buffer) {
    if (!m_iInitialised || buffer == nullptr) {
        return 0;
    }
    m_pBuffer = buffer;
    m_uBufferSize = GetSize();
    OxMemFill(buffer, 0, m_uBufferSize);
    return 1;
}

int OxChunkArray::Layout() {
    if (!m_iInitialised) {
        return 0;
    }
    const uint32_t groups = uint32_t(CountGroups());
    // The 24 bytes are the fixed chunk header and the two words of the group count. With no header
    // block and 2 groups, the item list starts at 40.
    const uint32_t table = m_uHeaderSize + 8 * groups + 24;
    uint32_t before = 0;
    for (Group* g = m_pGroups; g != nullptr; g = g->next) {
        // before counts the slots of earlier groups. If group 0 has 2 slots and group 1 has 1,
        // their lists start at 40 and 48.
        g->list_offset = g->count > 0 ? table + 4 * before : 0;
        before += uint32_t(g->count);
    }
    // First item behind the whole list: 40 + 4 * 3 = 52. Each further item starts at the aligned
    // end of the one before.
    uint32_t offset = Align(table + 4 * before);
    for (Group* g = m_pGroups; g != nullptr; g = g->next) {
        for (Item* item = g->items; item != nullptr; item = item->next) {
            if (item->copy != nullptr) {
                item->offset = offset;
                offset = Align(offset + item->size);
            } else {
                item->offset = 0;
            }
        }
    }
    return 1;
}

// Produces the image in offset form with the flags at 0, so it must go through
// OxChunkArrayRelocate before items can be fetched. The builder keeps its items and can write
// again.
int OxChunkArray::Write() {
    if (!m_iInitialised || m_pGroups == nullptr || m_pBuffer == nullptr) {
        return 0;
    }
    const uint32_t size = GetSize();
    // Catches items, header bytes or alignment added since SetBuffer recorded the size.
    if (size > m_uBufferSize) {
        return 0;
    }
    // The offsets stored in groups and items may be stale after a change, so they are computed
    // anew before the tables are written.
    Layout();
    unsigned char* out = static_cast<unsigned char*>(m_pBuffer);
    // Zeroes the flags, the reserved field and the alignment gaps, which are not written
    // separately below.
    OxMemFill(out, 0, size);
    OxChunkSetTag(out, OX_CHUNK_TAG_ARRAY);
    // The data size leaves out both the header part and the end chunk: for 112 bytes without a
    // header block it is 112 - 32 = 80, so the array ends at 16 + 80 = 96, where the end chunk
    // begins.
    StoreInt(out + 4, int32_t(size - m_uHeaderSize - 2 * OX_CHUNK_HEADER_SIZE));
    StoreInt(out + 8, int32_t(m_uHeaderSize + OX_CHUNK_HEADER_SIZE));
    if (m_uHeaderSize != 0) {
        OxMemCopy(out + OX_CHUNK_HEADER_SIZE, m_pHeader, m_uHeaderSize);
    }
    unsigned char* word = out + OX_CHUNK_HEADER_SIZE + m_uHeaderSize;
    StoreInt(word, CountGroups());
    StoreInt(word + 4, 0);
    word += 8;
    for (Group* g = m_pGroups; g != nullptr; g = g->next) {
        StoreInt(word, int32_t(g->list_offset));
        StoreInt(word + 4, g->count);
        word += 8;
    }
    // word now stands just behind the last group entry, which is the start of the item list.
    // Walking the groups in the same order as Layout puts each slot where its list_offset points.
    for (Group* g = m_pGroups; g != nullptr; g = g->next) {
        for (Item* item = g->items; item != nullptr; item = item->next) {
            StoreInt(word, int32_t(item->offset));
            word += 4;
            if (item->copy != nullptr) {
                OxMemCopy(out + item->offset, item->copy, item->size);
            }
        }
    }
    OxChunkInitEnd(out + size - OX_CHUNK_HEADER_SIZE);
    return 1;
}

// Frees the groups, items, copies and header block, leaving the builder ready for new content. The
// alignment and the buffer set by SetBuffer are kept.
int OxChunkArray::Clear() {
    if (!m_iInitialised) {
        return 0;
    }
    while (m_pGroups != nullptr) {
        Group* g = m_pGroups;
        // The head moves on before the group is freed, so the list never points at freed memory.
        m_pGroups = g->next;
        while (g->items != nullptr) {
            Item* item = g->items;
            g->items = item->next;
            if (item->copy != nullptr) {
                OxHeapFree(item->copy);
            }
            OxHeapFree(item);
        }
        OxHeapFree(g);
    }
    if (m_pHeader != nullptr) {
        OxHeapFree(m_pHeader);
    }
    // Reset so that a later SetHeader or Clear does not free the block a second time.
    m_pHeader = nullptr;
    m_uHeaderSize = 0;
    return 1;
}
