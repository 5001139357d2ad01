// kx object drawing: walks an object's mesh sets and meshes, sets the matrices, runs the material
// callback, selects the vertex layout and a standard shader and draws each mesh's index list as
// triangle strips; also the per-object draw statistics.
//
// Contract
// - An object is drawn only once it is validated (kxValidateObject) and has device buffers
//   (kxCopyObject); a list without buffers is not drawn.
// - All state of the mesh being drawn lives in one library-wide draw block (kxDrawBlock,
//   kx_shader.h), which the material and post-draw callbacks, the shader matrices and the shader
//   binding read. A callback that sets the block's repeat field non-zero has the mesh drawn again
//   (it must clear the field to end the repeats); the pass field is the callbacks' own counter.
// - Node matrices: `matrices` holds one 16-float matrix per node of the object (a mesh's matrix
//   index and a skinned list's palette name them). Hide flags: one 32-bit word per node, bit 0
//   hidden; null hides nothing.
// - Type masks: a mesh set is drawn when (set flags AND mask) has a bit among 0-2 (draw kinds) and a
//   bit among 8-9 (rigid or skinned meshes). KX_TYPE_MASK_ALL stands for 0x307.
// - Strips shorter than 3 indices draw nothing; the next strip still starts after them.
// Rendering thread only; nothing here is reentrant.
#pragma once

#include "kx/kx_object.h"
#include "kx/kx_shader.h"

#include <cstdint>

constexpr uint32_t KX_TYPE_MASK_ALL = 0x80000000u;

// Draw flags, low word (the other bits belong to the material applier and the shader options).
enum : uint32_t {
    KX_DRAW_NOTHING = 0x00000001, // the draw returns at once
    KX_DRAW_NO_DEPTH_WRITE = 0x00000004,
    KX_DRAW_NO_DEPTH_TEST = 0x00000008,
    KX_DRAW_CULL_MASK = 0x00000060,     // 1 none, 2 counter-clockwise, 3 clockwise, 0 from the material
    KX_DRAW_ELEMENTS_MASK = 0x00000300, // every mesh goes to the element-line display
    KX_DRAW_NO_SPECULAR = 0x00000400,
    KX_DRAW_NO_TEXTURES = 0x00000800,
    KX_DRAW_MODE_SHIFT = 12, // bits 12-14: 0 normal, 1-7 the debug colouring modes
    KX_DRAW_MODE_MASK = 0x00007000,
};

// ---- drawing --------------------------------------------------------------------------------

// The library-wide draw block.
kxDrawBlock* kxGetDrawBlock();

// Draws one instance with its node matrices (pass 0). A mesh whose material callback answers 0 is
// left (the post-draw callback still runs once).
void kxDrawObject(const kxObject* object, const float* matrices, const uint32_t* hide_flags,
                  uint32_t type_mask, uint64_t draw_flags);
// The same, the draw flags as their low and high words.
void kxDrawObjectWords(const kxObject* object, const float* matrices, const uint32_t* hide_flags,
                       uint32_t type_mask, uint32_t draw_flags_low, uint32_t draw_flags_high);
// The same entry under its second name.
void kxDrawObjectEx(const kxObject* object, const float* matrices, const uint32_t* hide_flags,
                    uint32_t type_mask, uint64_t draw_flags);

// Every mesh with the one model matrix (null: identity) and no node matrices (pass 1: rigid
// transform, no palette).
void kxDrawObjectSingleMatrix(const kxObject* object, const float* model_matrix, const uint32_t* hide_flags,
                              uint32_t type_mask, uint32_t draw_flags_low, uint32_t draw_flags_high);

// Each mesh once per instance, meshes outside, instances inside. matrices[i] is instance i's
// node-matrix array (null skips the instance); hide_flags is null or holds one hide-flag array (or
// null) per instance.
void kxDrawObjectMulti(const kxObject* object, const float* const* matrices,
                       const uint32_t* const* hide_flags, uint32_t type_mask, uint32_t draw_flags_low,
                       uint32_t draw_flags_high, int32_t count);
// The same with one model matrix per instance (null skips the instance), as kxDrawObjectSingleMatrix.
void kxDrawObjectMultiSingleMatrix(const kxObject* object, const float* const* model_matrices,
                                   const uint32_t* const* hide_flags, uint32_t type_mask,
                                   uint32_t draw_flags_low, uint32_t draw_flags_high, int32_t count);

// Stream 0 = the vertex list's buffer with its stride, the index list's buffer, then one indexed
// triangle-strip draw per strip of 3 or more indices (vertex range 0 to the list's vertex count),
// then indices and stream 0 unbound. Nothing for entries that are not lists or lists without
// device buffers.
void kxDrawStrips(const kxEntry* vertex_list_entry, const kxEntry* index_list_entry);

// Vertex layout of a mesh: a vertex list's declaration (none when it has none); a multi-stream
// record (entry bits 16-23) the user format its streams' format words choose. In those last two
// cases the vertex and pixel shaders are unbound.
void kxSetMeshVertexFormat(const kxEntry* vertex_list_entry);
// The user format (kx_prim.h) of a multi-stream record: 2-10 by normal, colour and texture class.
uint32_t kxChooseStreamUserFormat(const kxMultiStreamList* list);

// Mesh sets the mask selects; KX_TYPE_MASK_ALL counts every set.
int32_t kxCountMeshSets(const kxObject* object, uint32_t type_mask);

// ---- statistics -----------------------------------------------------------------------------

// Totals: objects counted, mesh sets, nodes, header word 52, indices, strips, meshes, materials,
// header word 64. Drawn: objects with a strip list drawn, sets drawn, nodes not hidden, matrix
// loads, indices drawn, strips drawn, meshes drawn, material changes, texture stages of changed
// materials.
struct kxDrawStats {
    int32_t objects;
    int32_t mesh_sets;
    int32_t nodes;
    int32_t matrices; // totals: header word 52; drawn: matrix loads
    int32_t indices;
    int32_t strips;
    int32_t meshes;
    int32_t materials; // totals: materials; drawn: material changes
    int32_t stages;    // totals: header word 64; drawn: texture stages of changed materials
};
static_assert(sizeof(kxDrawStats) == 36, "nine counters");

void kxClearObjectStats(kxDrawStats* stats);
// Adds one object's counts. Totals (when given) count every set the mask selects, hidden meshes
// included; drawn (when given) counts the visible meshes of those sets. KX_TYPE_MASK_ALL counts every
// set.
void kxCountObjectStats(kxDrawStats* totals, kxDrawStats* drawn, const kxObject* object,
                        const uint32_t* hide_flags, uint32_t type_mask);
