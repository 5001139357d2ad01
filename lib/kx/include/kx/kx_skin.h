// Processor skinning and object work records.
//
// An object with KX_OBJECT_CPU_SKINNED has its skinned vertex lists blended on the processor, once
// per instance and frame, into per-instance dynamic vertex buffers. The per-instance state is a
// work record, built in a buffer of the caller's: a copy of every vertex-list entry of the object
// whose lists point to work lists of their own (vertex-list records without blend elements, each
// with its own dynamic vertex buffer and declaration, palette and vertex data null). Colours and
// texture coordinates are copied into the work buffers once, at set-up; each skinning pass rewrites
// positions, normals, tangents and binormals from the instance's node matrices.
//
// Layout of a record: the kxWorkRecord header, then (when the object is skinned on the processor)
// the work list array (one kxEntry per vertex list of the object, entry flags as the object's, the
// record of a list entry a work list), one 32-bit node index per vertex list, and the work lists.
// The work list array uses the object's entry layout, so drawing can take a mesh's vertex-list entry
// from it in place of the object's. Records are sized to keep the next record aligned
// (kxSetUpObjectWorks lays them one after another). A record stays where it was built: its device
// handles belong to its work lists' addresses.
//
// Node matrices are the arrays drawing receives: indexed by matrix index, each the node's skinning
// matrix. Rendering thread only; the pass uses library-wide matrix tables.
#pragma once

#include "kx/kx_object.h"

#include <cstddef>
#include <cstdint>

struct kxWorkRecord {
    uint32_t word0;   // 0
    kxObject* object; // the object the record was built for
    uint32_t size;    // bytes of this record
    kxEntry* lists;   // the work list array, or null when the object is not skinned on the processor
    uint32_t word16;  // not written
};

// The alignment a work record's buffer needs.
constexpr size_t KX_WORK_RECORD_ALIGN = alignof(kxWorkRecord);

// Bytes of one work record for `object` (0 when `skip` is non-zero).
uint32_t kxCalcObjectWorkSize(const kxObject* object, int32_t skip);
// With `work` null answers kxCalcObjectWorkSize. Otherwise builds the record in `work`
// (KX_WORK_RECORD_ALIGN aligned, that many bytes), creates its work buffers and answers its size; a
// misaligned buffer gets nothing and answers 0 (an error line).
// A skinned list gets no work buffer (and is never skinned) when it has no vertices, when the device
// refuses the buffer, or when one of its blend indices is at or beyond its palette count (an error
// line names the list).
uint32_t kxSetUpObjectWork(kxWorkRecord* work, kxObject* object, int32_t skip);
// n times kxCalcObjectWorkSize.
uint32_t kxCalcObjectWorkSizeN(const kxObject* object, int32_t skip, int32_t n);
// Lays n records one after another in `buffer`, their addresses into records[0 .. n - 1]; answers
// the bytes used.
uint32_t kxSetUpObjectWorks(kxWorkRecord** records, kxObject* object, int32_t skip, void* buffer, int32_t n);

// Releases the work buffers and declarations of a record (null: nothing).
void kxReleaseObjectWorkBuffers(kxWorkRecord* work);
void kxReleaseObjectWorksBuffers(kxWorkRecord* const* records, int32_t n);

// The skinning pass: rewrites the work buffers from the node matrices. With hide flags (one word per
// node, bit 0 hidden) lists whose meshes are all hidden are passed over. `skip` non-zero does
// nothing.
void kxSkinObjectWork(kxWorkRecord* work, const float* node_matrices, const uint32_t* hide_flags,
                      int32_t skip);
void kxSkinObjectWorks(kxWorkRecord* const* records, const float* const* node_matrices, int32_t skip,
                       int32_t n);

// Packed 10:10:10 values: component i is the signed 10-bit field at bits 10i to 10i + 9, read as
// field / 511; written as value x 511 truncated toward zero (held to [-511, 511]).
void kxUnpack101010(float* out, uint32_t packed);
uint32_t kxPack101010(const float* value);

// ---- drawing (kx_draw.h) ----------------------------------------------------------------------

// Draws the skinned mesh sets (set flags bit 9) of the record's object whose draw kinds match the
// type mask's bits 0-2 (KX_TYPE_MASK_ALL: all), each mesh with its vertex list taken from the work
// record and the one model matrix (null: identity); everything else as kxDrawObjectSingleMatrix.
// The rigid sets of such an object draw with kxDrawObject (type mask without bit 9).
void kxDrawInstance(const kxWorkRecord* work, const float* model_matrix, const uint32_t* hide_flags,
                    uint32_t type_mask, uint32_t draw_flags_low, uint32_t draw_flags_high);
// `count` records at once, mesh by mesh: model_matrices[i] (null array: identity for all) and the
// hide flags in the first word of the record hide_records[i] points to (null: none).
void kxDrawInstances(const kxWorkRecord* const* works, const float* const* model_matrices,
                     const uint32_t* const* const* hide_records, uint32_t type_mask, uint32_t draw_flags_low,
                     uint32_t draw_flags_high, int32_t count);
