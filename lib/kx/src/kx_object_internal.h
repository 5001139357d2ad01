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

// Device objects of a vertex-list record made at run time: stores handles for `buffer` and
// `declaration` (either may be null) in `list`, which then owns one reference to each. False when
// the handle table cannot take them (nothing is stored; the caller still owns its references).
bool kxAttachVertexListObjects(kxVertexList* list, plat::GfxVertexBuffer* buffer,
                               plat::GfxVertexDeclaration* declaration);
// Releases what kxAttachVertexListObjects stored and clears the handles.
void kxReleaseVertexListObjects(kxVertexList* list);
