// kx objects: what the validation, the copies and the device code share.
#pragma once

#include "kx/kx_object.h"

enum class kxVertexEntryKind { kList, kMultiStream, kOther };
enum class kxIndexEntryKind { kList, kStripSet, kTable, kTablePair, kOther };

// The kind of record an entry holds; the first matching kind counts.
inline kxVertexEntryKind kxGetVertexEntryKind(uint32_t flags) {
    if (flags & KX_ENTRY_LIST) {
        return kxVertexEntryKind::kList;
    }
    return (flags & KX_ENTRY_MULTISTREAM_MASK) ? kxVertexEntryKind::kMultiStream : kxVertexEntryKind::kOther;
}

inline kxIndexEntryKind kxGetIndexEntryKind(uint32_t flags) {
    if (flags & KX_ENTRY_LIST) {
        return kxIndexEntryKind::kList;
    }
    if (flags & KX_ENTRY_INDEX_STRIP_SET) {
        return kxIndexEntryKind::kStripSet;
    }
    if (flags & KX_ENTRY_INDEX_TABLE) {
        return kxIndexEntryKind::kTable;
    }
    return (flags & KX_ENTRY_INDEX_TABLE_PAIR) ? kxIndexEntryKind::kTablePair : kxIndexEntryKind::kOther;
}

// Sum of `count` strip lengths.
inline uint64_t kxSumStripLengths(const uint16_t* lengths, int32_t count) {
    uint64_t total = 0;
    for (int32_t i = 0; i < count; ++i) {
        total += lengths[i];
    }
    return total;
}

// Creates the device buffers of every list of `object`; `source` (the object itself, or the object it
// was copied from, with the same lists) supplies the vertex data. Used by kxCopyObject.
void kxCreateObjectBuffers(kxObject* object, const kxObject* source, uint32_t copy_flags, const char* caller);

// The device objects of single list records, for work objects that own some of their lists.
// Attaching takes over the caller's references (the buffer, and the declaration when not null) and
// sets run-time bits 0 and 4; answers 0, releasing both, when the handle table cannot grow.
int kxAttachVertexListDevice(kxVertexList* list, plat::GfxVertexBuffer* buffer,
                             plat::GfxVertexDeclaration* declaration);
// Release what the record's handles hold and clear them (the run-time flags are the caller's).
void kxReleaseVertexListDevice(kxVertexList* list);
void kxReleaseIndexListDevice(kxIndexList* list);
