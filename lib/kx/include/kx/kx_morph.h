// kx morphs: morph sets (the "NLMT" payload of "NLIF" files), morph motions (KX_MOTION_MORPH), the
// morph work object that gives every vertex list a morph touches its own vertex data and dynamic
// device buffer, the rebuild of those lists from the model and the weighted targets, the packed
// 10:10:10 direction format and the vertex-element offsets of a vertex format.
//
// A morph set names, per target and per vertex list of the model, a delta list: per-vertex
// positions, normals, colours, texture coordinates, tangents and binormals, absolute or as offsets.
// Targets add up: every target adds (target - base) x weight or offset x weight.
//
// Loading: relocate the "NLIF" file, then kxReadMorphSet (bounds every record against the image)
// and kxCheckMorphSet against the model the set belongs to (counts and vertex counts). The work
// functions run kxCheckMorphSet again and refuse a set that does not fit the model.
//
// The work object lives in the caller's memory and shares every untouched part of the model, so
// the model must outlive it; kxReleaseMorphWork runs before the memory is freed. Rendering thread
// only; nothing here keeps state.
#pragma once

#include "kx/kx_file.h"
#include "kx/kx_motion.h"
#include "kx/kx_object.h"
#include "oxmere/ox_rel32.h"

#include <cstddef>
#include <cstdint>

// ---- records ---------------------------------------------------------------------------------------

// Delta attribute flags; the elements of a delta vertex lie in the order listed, each present only
// when one of its bits is set.
enum : uint32_t {
    KX_MORPH_POSITION = 0x1, // absolute
    KX_MORPH_POSITION_OFFSET = 0x2,
    KX_MORPH_NORMAL = 0x4,
    KX_MORPH_NORMAL_OFFSET = 0x8,
    KX_MORPH_COLOR0 = 0x100,
    KX_MORPH_COLOR1 = 0x200,
    KX_MORPH_TEXCOORD0 = 0x10000, // sets 0-3: 0x10000 << set
    KX_MORPH_TANGENT = 0x100000,
    KX_MORPH_TANGENT_OFFSET = 0x200000,
    KX_MORPH_BINORMAL = 0x400000,
    KX_MORPH_BINORMAL_OFFSET = 0x800000,
};

// List-entry flag: this target changes this vertex list.
constexpr uint32_t KX_MORPH_LIST_CHANGED = 0x2;

struct kxMorphDelta {
    uint32_t word0;
    uint32_t attributes; // KX_MORPH_*
    int32_t stride;      // bytes per delta vertex
    int32_t vertex_count;
    Rel32<unsigned char> data;
};

struct kxMorphListEntry {
    uint32_t flags; // KX_MORPH_LIST_CHANGED
    Rel32<kxMorphDelta> delta;
};

struct kxMorphTarget {
    int32_t list_count; // the model's vertex-list count
    Rel32<kxMorphListEntry> lists;
};

struct kxMorphSet {
    int32_t target_count;
    Rel32<kxMorphTarget> targets;
};

static_assert(sizeof(kxMorphDelta) == 20 && sizeof(kxMorphListEntry) == 8 && sizeof(kxMorphTarget) == 8 &&
                  sizeof(kxMorphSet) == 8,
              "morph records keep their file sizes");

// ---- masks -----------------------------------------------------------------------------------------

// What a rebuild touches (KX_MORPH_MASK_ALL: every attribute).
enum : uint32_t {
    KX_MORPH_MASK_POSITION = 0x1,
    KX_MORPH_MASK_NORMAL = 0x2,
    KX_MORPH_MASK_TANGENT = 0x4,
    KX_MORPH_MASK_BINORMAL = 0x8,
    KX_MORPH_MASK_COLOR0 = 0x10,
    KX_MORPH_MASK_COLOR1 = 0x20,
    KX_MORPH_MASK_TEXCOORD0 = 0x40, // sets 0-3: 0x40 << set
    KX_MORPH_MASK_ALL = 1023,
    KX_MORPH_MASK_RENORMALIZE_NORMALS = 0x400,
    KX_MORPH_MASK_RENORMALIZE_TANGENTS = 0x800,
    KX_MORPH_MASK_RENORMALIZE_BINORMALS = 0x1000,
    KX_MORPH_MASK_FULL_COPY = 0x2000, // the work object is a whole clone of the model
};

// Delta attribute bits the attribute bits of `mask` select.
uint32_t kxMorphMaskDeltaBits(uint32_t mask);

// Run-time flags of a work object's own vertex list: bits 0, 4 and 7.
constexpr uint32_t KX_VL_RUNTIME_MORPH = 0x91;

// ---- element offsets and packed values ----------------------------------------------------------

// Byte offsets of the elements of a vertex format (kx_object.h), each the sum of the sizes of the
// elements before it (the position always takes the first 12 bytes); `size` is the sum of all.
struct kxVertexOffsets {
    uint32_t weights, indices, normal, colour0, colour1, texcoord, tangent, binormal, size;
};
void kxGetVertexElementOffsets(uint32_t format, kxVertexOffsets* out);

// The same for a delta vertex by its attribute flags; texcoord[k] is set k's offset.
struct kxMorphDeltaOffsets {
    uint32_t position, normal, colour0, colour1, texcoord[4], tangent, binormal, size;
};
void kxGetMorphDeltaOffsets(uint32_t attributes, kxMorphDeltaOffsets* out);

// Packed direction: x in bits 0-9, y in 10-19, z in 20-29, each the component times 511 truncated
// toward zero as a signed 10-bit field; bits 30-31 are 0. Components beyond [-1, 1] are held at
// +-511 (and a NaN packs as 0) rather than wrapping into the field's sign.
uint32_t kxPackDirection(const float* v);
// Sign-extends each field and divides by 511.
void kxUnpackDirection(float* out, uint32_t packed);

// ---- loading ---------------------------------------------------------------------------------------

enum : int {
    KX_MORPH_VALID = 1,
    KX_MORPH_BAD_RECORD = -31, // a record or array outside the image or misaligned, a negative count
    KX_MORPH_BAD_DELTA = -32,  // a delta list whose stride does not hold its elements or is not a
                               // multiple of 4, or whose data lies outside the image
    KX_MORPH_MISMATCH = -33,   // a set that does not fit its model: list counts, vertex counts, a
                               // changed list that is no vertex list
};

// Checks a relocated morph set inside its area: every record, array and the data of every changed
// list. Lists without KX_MORPH_LIST_CHANGED are not read and not checked. Answers KX_MORPH_VALID or
// a failure code with an error line.
int kxValidateMorphSet(const kxChunkArea* area, const kxMorphSet* set);
// Checks a validated set against a validated model: every target has the model's vertex-list count,
// every changed list is a vertex list of the model with the delta's vertex count.
int kxCheckMorphSet(const kxMorphSet* set, const kxObject* model);

// The morph set of an "NLIF" area: the payload of its first chunk, which must be "NLMT", validated.
// 1 with the set; 0 with null when the area holds none; a failure code with null when refused.
int kxReadMorphSet(const kxChunkArea* area, const kxMorphSet** set);
// The morph motion of an area: in an "NLIF" file the payload of the first chunk, in an "NZIF" file
// the first "NZMM" chunk, validated by kxValidateMotion. Results as kxReadMorphSet.
int kxReadMorphMotion(const kxChunkArea* area, const kxMotion** motion);

// ---- work objects ----------------------------------------------------------------------------------

// Bytes of the work object for (model, set, mask): with KX_MORPH_MASK_FULL_COPY the model's clone
// size; else the larger of the clone size and the size of a work object that shares the model's
// untouched parts (88 + 8 per vertex list + for each touched list 48 + its vertex data, padded to
// 4 bytes). A list is touched when some target changes it with attributes the mask selects. 0 for
// a set that does not fit the model.
uint32_t kxCalcMorphWorkSize(const kxObject* model, const kxMorphSet* set, uint32_t mask);
// Builds the work object in `work` (4-byte aligned, kxCalcMorphWorkSize bytes) and answers the
// bytes used, or 0 (with an error line) for a set that does not fit the model or a misaligned
// buffer. Touched lists get their own record, a copy of the model's data, a dynamic device buffer
// filled with it and a declaration; untouched lists and every other array stay the model's. A
// buffer too far from the model for its self-relative words (2 GiB) gets the full copy instead, as
// KX_MORPH_MASK_FULL_COPY does: a clone of the model with device buffers for every list. A buffer
// the device refuses is reported and leaves that list undrawn.
uint32_t kxSetUpMorphWork(void* work, const kxObject* model, const kxMorphSet* set, uint32_t mask);
// Releases the device objects the work object owns (not the model's) and clears its work-object
// flag, so that a second call does nothing. Nothing for an object that is not a work object.
void kxReleaseMorphWork(kxObject* work);

// Rebuilds every list the work object owns from the model plus the weighted targets (weights: one
// per target) for the attributes of `mask`, renormalises as the mask says, and uploads the lists
// that have a device buffer with a discarding lock.
void kxApplyMorphTargets(kxObject* work, const kxObject* model, const kxMorphSet* set, const float* weights,
                         uint32_t mask);

// ---- weights ---------------------------------------------------------------------------------------

// Sets the set's target-count weights from a morph motion at `frame`: all 0 once the motion is a
// morph motion, then each applying channel with target flag 0x1000000 and scalar float keys sets
// the weight of its target index. Nothing for another motion kind; channels naming no target are
// passed over.
void kxEvalMorphMotion(float* weights, const kxMorphSet* set, const kxMotion* motion, float frame);
// out[i] = a x[i] + b y[i] for i below *count; the arrays may be the same.
void kxBlendWeights(float* out, const float* x, float a, const float* y, float b, const int32_t* count);
