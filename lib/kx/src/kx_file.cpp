// KX chunk files: header and offset-list checks, the fix-up into self-relative words, the bounded
// chunk walk.
#include "kx/kx_file.h"

#include "oxmere/ox_debug.h"
#include "oxmere/ox_heap.h"
#include "oxmere/ox_memory.h"

#include <climits>
#include <cstring>

namespace {

typedef Rel32<unsigned char> Rel;

// Copies the bytes, so the address needs no alignment.
uint32_t Load32(const unsigned char* address) {
    uint32_t value;
    std::memcpy(&value, address, 4);
    return value;
}

// Where the parts of a file lie, from its header.
struct Layout {
    uint32_t tag;
    int32_t count;
    // Counted from the start of the file, as is list_offset. Slots and targets are counted from
    // the start of the data area.
    uint32_t data_offset;
    uint32_t data_size;
    uint32_t list_offset;
    uint32_t entry_count; // 0 for a count <= 0
};

void ClearArea(kxChunkArea* area) {
    if (area != nullptr) {
        area->base = nullptr;
        area->size = 0;
        area->count = 0;
        area->tag = 0;
    }
}

// Accepts both file tags, while the copying functions take only KX_TAG_NZIF.
bool IsChunkFile(const unsigned char* image, size_t size, uint32_t* tag) {
    if (size < 4) {
        return false;
    }
    *tag = OxReadTag(image);
    return *tag == KX_TAG_NZIF || *tag == KX_TAG_NLIF;
}

// Header checks: the data area lies behind the header and before the offset list, whose own header
// lies inside the file. The data area is at most 2 GiB so that every self-relative distance fits.
bool ReadHeader(const unsigned char* image, size_t size, Layout* layout) {
    // Must come first, since the loads below read inside the header.
    if (size < KX_CHUNK_FILE_HEADER_SIZE) {
        return false;
    }
    layout->tag = OxReadTag(image);
    layout->count = int32_t(Load32(image + 8));
    layout->data_offset = Load32(image + 12);
    layout->list_offset = Load32(image + 20);
    if (layout->data_offset < KX_CHUNK_FILE_HEADER_SIZE || layout->data_offset % 4 != 0 ||
        layout->list_offset < layout->data_offset ||
        uint64_t(layout->list_offset) + KX_OFFSET_LIST_HEADER_SIZE > size) {
        return false;
    }
    // Cannot go below zero, because the check above puts the list at or behind the data.
    layout->data_size = layout->list_offset - layout->data_offset;
    if (layout->data_size > uint32_t(INT32_MAX)) {
        return false;
    }
    const int32_t entries = int32_t(Load32(image + layout->list_offset + 8));
    // A negative count is treated as an empty list.
    layout->entry_count = entries > 0 ? uint32_t(entries) : 0;
    return true;
}

// Checks every offset-list entry against the data area at `data` (the file's own bytes): the slot
// lies inside the area, its offset names a byte of the area other than the slot itself, and no slot
// is listed twice.
int CheckEntries(const unsigned char* image, size_t size, const Layout& layout, const char* caller) {
    const uint64_t entries_at = uint64_t(layout.list_offset) + KX_OFFSET_LIST_HEADER_SIZE;
    // The sum is done in 64 bits so that a huge entry count cannot wrap around and pass.
    if (entries_at + 4 * uint64_t(layout.entry_count) > size) {
        OxPrintError("%s: %u offset-list entries run past the end of the file", caller, layout.entry_count);
        return KX_CHUNK_ERROR_OFFSET_LIST;
    }
    if (layout.entry_count == 0) {
        return 1;
    }
    const unsigned char* data = image + layout.data_offset;
    const unsigned char* entries = image + entries_at;
    const uint32_t slots = layout.data_size / 4;
    unsigned char* seen = nullptr;
    // One bit per 4-byte slot. A single entry cannot be a duplicate, so it needs no bitmap.
    if (layout.entry_count > 1) {
        seen = static_cast<unsigned char*>(OxHeapAlloc(slots / 8 + 1));
        if (seen == nullptr) {
            OxPrintError("%s: no memory to check %u offset-list entries", caller, layout.entry_count);
            return KX_CHUNK_ERROR_MEMORY;
        }
        OxMemFill(seen, 0, slots / 8 + 1);
    }
    int result = 1;
    for (uint32_t i = 0; i < layout.entry_count; ++i) {
        // Drops the low two bits, so entries 0x10 and 0x13 both name slot 0x10. FixUp must mask in
        // the same way.
        const uint32_t slot = Load32(entries + 4 * uint64_t(i)) & ~3u;
        // The whole word must fit: in an area of 0x22 bytes slot 0x1c is accepted, but slot 0x20
        // would need 0x24 bytes.
        if (uint64_t(slot) + 4 > layout.data_size) {
            OxPrintError("%s: entry %u names slot 0x%x outside the data area (0x%x bytes)", caller, i, slot,
                         layout.data_size);
            result = KX_CHUNK_ERROR_SLOT;
            break;
        }
        const uint32_t target = Load32(data + slot);
        // A slot naming itself would turn into a distance of zero.
        if (target >= layout.data_size || target == slot) {
            OxPrintError("%s: slot 0x%x points at 0x%x, not elsewhere inside the data area (0x%x bytes)",
                         caller, slot, target, layout.data_size);
            result = KX_CHUNK_ERROR_SLOT;
            break;
        }
        if (seen != nullptr) {
            // Slot 0x28 has index 10, which is bit 2 of byte 1. Duplicates matter for the in-place
            // form, where a second pass over a slot would read the converted distance as an
            // offset.
            const uint32_t index = slot / 4;
            const unsigned char bit = static_cast<unsigned char>(1u << (index % 8));
            if (seen[index / 8] & bit) {
                OxPrintError("%s: slot 0x%x is listed twice", caller, slot);
                result = KX_CHUNK_ERROR_SLOT;
                break;
            }
            seen[index / 8] |= bit;
        }
    }
    // Errors leave the loop with break instead of returning, so the bitmap is freed on every path.
    if (seen != nullptr) {
        OxHeapFree(seen);
    }
    return result;
}

// Turns each listed slot of the area at `base` into a self-relative word; `source` holds the file's
// data area (the same bytes for the in-place form). The entries were checked.
void FixUp(unsigned char* base, const unsigned char* source, const unsigned char* image,
           const Layout& layout) {
    const unsigned char* entries = image + layout.list_offset + KX_OFFSET_LIST_HEADER_SIZE;
    for (uint32_t i = 0; i < layout.entry_count; ++i) {
        const uint32_t slot = Load32(entries + 4 * uint64_t(i)) & ~3u;
        // Read before the write, since source and base are the same memory in the in-place form. A
        // slot at 0x10 holding 0x40 ends up with the distance 0x30.
        const uint32_t target = Load32(source + slot);
        Rel::At(base + slot)->set(base + target);
    }
}

// Keeps a failed call from leaving a half-described area behind.
int Refuse(int code, kxChunkArea* area) {
    ClearArea(area);
    return code;
}

// The area only points at the bytes; whoever owns the image or the destination must keep them
// alive while it is used.
void Describe(kxChunkArea* area, unsigned char* base, const Layout& layout) {
    area->base = base;
    area->size = layout.data_size;
    area->count = layout.count;
    area->tag = layout.tag;
}

// Where the chunk at `head` (an offset inside the area) sends the walk.
enum class Step { END, NEXT, BAD };

// Reads the chunk at `head`: its tag, its payload offset (not for "NEND") and the next head.
Step ReadChunk(const kxChunkArea* area, uint64_t head, uint32_t* tag, uint32_t* payload, uint64_t* next) {
    // The 64-bit sums here and below cannot wrap, so an oversized length is caught rather than
    // leading back into the area.
    if (head + KX_CHUNK_HEAD_SIZE > area->size) {
        return Step::BAD;
    }
    const unsigned char* at = area->base + head;
    *tag = OxReadTag(at);
    if (*tag == KX_TAG_NEND) {
        return Step::END;
    }
    const uint32_t length = Load32(at + 4);
    const uint64_t end = head + KX_CHUNK_HEAD_SIZE + length;
    // A length of at least 4 covers the payload offset read next, and it also makes each step move
    // forward, so a walk cannot stay on one chunk.
    if (length < 4 || end > area->size) {
        return Step::BAD;
    }
    *payload = Load32(at + 8);
    // The payload offset counts from the start of the area, not from the chunk, and need not point
    // into the chunk itself.
    if (*payload >= area->size || *payload % 4 != 0) {
        return Step::BAD;
    }
    *next = end;
    return Step::NEXT;
}

// The public functions take the area from the caller, so its basic rules are tested again before
// any byte is read.
bool UsableArea(const kxChunkArea* area) {
    return area != nullptr && area->base != nullptr && reinterpret_cast<uintptr_t>(area->base) % 4 == 0 &&
           area->size <= uint32_t(INT32_MAX);
}

} // namespace

// Returns 1 when done, 0 for data that is not a chunk file, and an error code otherwise. It
// rewrites the image, so run it once per loaded image: a second run would take the converted
// distances for offsets.
int kxRelocateChunkFile(void* image, size_t size, kxChunkArea* area) {
    if (area == nullptr) {
        return KX_CHUNK_ERROR_ARGUMENT;
    }
    // Cleared first, so every result other than 1 leaves an empty area.
    ClearArea(area);
    unsigned char* bytes = static_cast<unsigned char*>(image);
    uint32_t tag;
    if (bytes == nullptr || !IsChunkFile(bytes, size, &tag)) {
        return 0;
    }
    // The data offset is a multiple of 4, so an aligned image also makes every slot aligned.
    if (reinterpret_cast<uintptr_t>(bytes) % 4 != 0) {
        OxPrintError("kxRelocateChunkFile: image at %p is not 4-byte aligned", image);
        return KX_CHUNK_ERROR_ARGUMENT;
    }
    Layout layout;
    if (!ReadHeader(bytes, size, &layout)) {
        OxPrintError("kxRelocateChunkFile: header does not fit a file of %zu bytes", size);
        return KX_CHUNK_ERROR_HEADER;
    }
    // All entries are checked before the first one is changed, so a refused file keeps its
    // original bytes.
    const int checked = CheckEntries(bytes, size, layout, "kxRelocateChunkFile");
    if (checked != 1) {
        return Refuse(checked, area);
    }
    unsigned char* base = bytes + layout.data_offset;
    FixUp(base, base, bytes, layout);
    Describe(area, base, layout);
    return 1;
}

// Gives the capacity kxRelocateChunkCopy needs. 0 can mean a wrong tag, a bad header or an empty
// data area.
uint32_t kxGetChunkCopySize(const void* image, size_t size) {
    const unsigned char* bytes = static_cast<const unsigned char*>(image);
    Layout layout;
    if (bytes == nullptr || size < 4 || OxReadTag(bytes) != KX_TAG_NZIF ||
        !ReadHeader(bytes, size, &layout)) {
        return 0;
    }
    return layout.data_size;
}

// Leaves the image unchanged and needs no alignment for it, so the same file can be copied out
// repeatedly. The image may be dropped afterwards, as the area points into the destination. The
// two must not overlap, because the fix-up still reads offsets from the image.
int kxRelocateChunkCopy(const void* image, size_t size, void* destination, size_t capacity,
                        kxChunkArea* area) {
    if (area == nullptr) {
        return KX_CHUNK_ERROR_ARGUMENT;
    }
    ClearArea(area);
    const unsigned char* bytes = static_cast<const unsigned char*>(image);
    if (bytes == nullptr || size < 4 || OxReadTag(bytes) != KX_TAG_NZIF) {
        return 0;
    }
    Layout layout;
    if (!ReadHeader(bytes, size, &layout)) {
        OxPrintError("kxRelocateChunkCopy: header does not fit a file of %zu bytes", size);
        return KX_CHUNK_ERROR_HEADER;
    }
    // Checked before anything is written, so a destination that is too small stays untouched.
    if (destination == nullptr || reinterpret_cast<uintptr_t>(destination) % 4 != 0 ||
        capacity < layout.data_size) {
        OxPrintError("kxRelocateChunkCopy: destination %p of %zu bytes cannot take 0x%x aligned bytes",
                     destination, capacity, layout.data_size);
        return KX_CHUNK_ERROR_ARGUMENT;
    }
    const int checked = CheckEntries(bytes, size, layout, "kxRelocateChunkCopy");
    if (checked != 1) {
        return Refuse(checked, area);
    }
    unsigned char* base = static_cast<unsigned char*>(destination);
    const unsigned char* source = bytes + layout.data_offset;
    OxMemCopy(base, source, layout.data_size);
    FixUp(base, source, bytes, layout);
    Describe(area, base, layout);
    return 1;
}

// Walks the chunks in file order without looking into payloads. A count of zero or less passes
// without reading a chunk.
int kxValidateChunkFile(const kxChunkArea* area) {
    if (!UsableArea(area)) {
        OxPrintError("kxValidateChunkFile: no relocated data area");
        return KX_CHUNK_ERROR_ARGUMENT;
    }
    uint64_t head = 0;
    for (int32_t i = 0; i < area->count; ++i) {
        uint32_t tag = 0;
        uint32_t payload = 0;
        uint64_t next = 0;
        const Step step = ReadChunk(area, head, &tag, &payload, &next);
        // An end chunk before the count is used up is a normal end, not an error.
        if (step == Step::END) {
            break;
        }
        if (step == Step::BAD) {
            OxPrintError("kxValidateChunkFile: chunk %d at 0x%llx does not fit the data area (0x%x bytes)", i,
                         static_cast<unsigned long long>(head), area->size);
            return KX_CHUNK_ERROR_CHUNK;
        }
        head = next;
    }
    return 1;
}

// For each tag, stores the payload address of a matching chunk in the output of the same index and
// returns how many outputs were filled. Null outputs are skipped. For chunks A, B, A and tags A,
// B, the plain search takes the first A and stops after B; with KX_FIND_LAST it goes on and keeps
// the second A. Both return 2.
int kxFindChunks(const kxChunkArea* area, const uint32_t* tags, void** const* outputs, int count,
                 uint32_t flags, uint32_t stop_tag) {
    if (tags == nullptr || outputs == nullptr || count <= 0) {
        return 0;
    }
    int wanted = 0;
    for (int i = 0; i < count; ++i) {
        if (outputs[i] != nullptr) {
            *outputs[i] = nullptr;
            ++wanted;
        }
    }
    // The outputs are already null here, so callers can test them even when the area cannot be
    // searched.
    if (!UsableArea(area) || wanted == 0) {
        return 0;
    }
    int filled = 0;
    uint64_t head = 0;
    for (int32_t c = 0; c < area->count; ++c) {
        uint32_t tag = 0;
        uint32_t payload = 0;
        uint64_t next = 0;
        const Step step = ReadChunk(area, head, &tag, &payload, &next);
        if (step == Step::END) {
            break;
        }
        if (step == Step::BAD) {
            // Takes back results found before the bad chunk, so an error never comes with partly
            // filled outputs.
            for (int i = 0; i < count; ++i) {
                if (outputs[i] != nullptr) {
                    *outputs[i] = nullptr;
                }
            }
            OxPrintError("kxFindChunks: chunk %d at 0x%llx does not fit the data area (0x%x bytes)", c,
                         static_cast<unsigned long long>(head), area->size);
            return KX_CHUNK_ERROR_CHUNK;
        }
        bool stored = false;
        for (int i = 0; i < count; ++i) {
            if (outputs[i] == nullptr || (tags[i] != KX_CHUNK_TAG_ANY && tags[i] != tag)) {
                continue;
            }
            // A stored address is never null, since base is not, so null reliably means not yet
            // filled. Each output is thus counted once, even when a later match replaces it.
            if (*outputs[i] == nullptr) {
                ++filled;
            } else if (!(flags & KX_FIND_LAST)) {
                continue;
            }
            *outputs[i] = area->base + payload;
            stored = true;
        }
        // Stops after the first chunk that matched, though that chunk may have filled several
        // outputs.
        if (stored && (flags & KX_FIND_ANY)) {
            break;
        }
        // Not taken with KX_FIND_LAST, because a later chunk could still replace a result.
        if (!(flags & KX_FIND_LAST) && filled == wanted) {
            break;
        }
        // Tested after matching, so the stop chunk itself can still be found.
        if (stop_tag != 0 && tag == stop_tag) {
            break;
        }
        head = next;
    }
    return filled;
}

int kxCheckChunkRange(const kxChunkArea* area, const void* address, size_t element_size, size_t count,
                      size_t alignment) {
    if (!UsableArea(area) || address == nullptr) {
        return 0;
    }
    const uintptr_t start = reinterpret_cast<uintptr_t>(area->base);
    const uintptr_t at = reinterpret_cast<uintptr_t>(address);
    // Testing for an address below the area first keeps the subtraction from wrapping. The address
    // just past the end is allowed, which lets an empty array sit there.
    if (at < start || at - start > area->size) {
        return 0;
    }
    if (alignment > 1 && at % alignment != 0) {
        return 0;
    }
    const uint64_t room = area->size - (at - start);
    // Dividing the room avoids overflow in count times size. At offset 0xF0 of a 0x100-byte area
    // 16 bytes remain, so two 8-byte elements pass and three do not. An element size of 0 passes
    // with any count.
    if (element_size != 0 && count > room / element_size) {
        return 0;
    }
    return 1;
}
