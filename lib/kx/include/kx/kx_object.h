// kx objects: the loaded form of a model (the "NZOB" payload of a chunk file), its validation, packed
// copies and clones, the device buffers of its vertex and index lists, and the vertex-declaration
// cache.
//
// Loaded form. An object is an 88-byte header reaching arrays of 8-byte entries (materials, vertex
// lists, index lists), an array of 144-byte nodes and an array of 20-byte mesh sets, all through
// self-relative words (Rel32, kx_file.h). The structures below keep the file's byte layout exactly.
// Counts are signed; a count of 0 makes its array word irrelevant.
//
// A loader relocates the file, validates the container, finds the "NZOB" payload (kx_file.h) and
// runs kxValidateObject on it before anything else reads it. A validated object is safe to copy,
// clone, give device buffers and draw: every structure lies inside the data area, every file index
// names something that exists and every strip runs inside its index list.
//
// Device objects. A list record has 32-bit words for its device buffer and declaration; they hold
// handles into a library-wide table (0: none), read through kxGetVertexListBuffer,
// kxGetVertexListDeclaration and kxGetIndexListBuffer. A handle belongs to the record it was made
// for: a record that is moved or copied byte for byte does not take its device objects along (the
// copy reads none; the device objects stay with the table until released for the original).
//
// Main thread only; nothing here locks. Errors are printed (OxPrintError) and answered as results.
#pragma once

#include "kx/kx_file.h"
#include "oxmere/ox_rel32.h"
#include "platform/gfx.h"

#include <cstddef>
#include <cstdint>

// ---- entry flags ----------------------------------------------------------------------------------

enum : uint32_t {
    KX_ENTRY_LIST = 0x00000001,             // a vertex list or a strip index list
    KX_ENTRY_MULTISTREAM_MASK = 0x00FF0000, // without KX_ENTRY_LIST: a multi-stream vertex record
    KX_ENTRY_INDEX_STRIP_SET = 0x00030000,  // without KX_ENTRY_LIST: index strips of V indices per vertex
    KX_ENTRY_INDEX_TABLE = 0x000C0000,      // without the above: a table of 16-bit values
    KX_ENTRY_INDEX_TABLE_PAIR = 0x00100000, // without the above: two tables of 16-bit values
    KX_ENTRY_MATERIAL = 0x10000000,
    KX_ENTRY_MATERIAL_LONG = 0x20000000, // the material header carries the user-profile word
};

// ---- vertex format flags (word 0 of a vertex list) -------------------------------------------------
// Elements lie in this order, each directly after the previous one.

enum : uint32_t {
    KX_VF_NORMAL = 0x00000002,          // three floats
    KX_VF_NORMAL_PACKED = 0x00000004,   // packed 10:10:10 (without KX_VF_NORMAL)
    KX_VF_COLOR0 = 0x00000008,          // 32-bit colour
    KX_VF_COLOR1 = 0x00000010,          // 32-bit colour
    KX_VF_TANGENT = 0x00000040,         // three floats
    KX_VF_TANGENT_PACKED = 0x00000080,  // packed (without KX_VF_TANGENT)
    KX_VF_BINORMAL = 0x00000100,        // three floats
    KX_VF_BINORMAL_PACKED = 0x00000200, // packed (without KX_VF_BINORMAL)
    KX_VF_BLEND_INDICES = 0x00000400,   // skinned lists: four unsigned bytes
    KX_VF_BLEND_PACKED = 0x00000800,    // skinned lists: packed blend weights instead of three floats
    KX_VF_SKIN_MASK = 0x0000F000,
    KX_VF_SKINNED = 0x00007000,    // the skin bits of a skinned list
    KX_VF_BLEND_BITS = 0x0000FC00, // cleared from the declaration key of a layout without blend elements
    KX_VF_TEXSET_SHIFT = 16,       // bits 16-19: texture coordinate sets (1-4)
    KX_VF_TEXSET_MASK = 0x000F0000,
    KX_VF_TEXTYPE_SHIFT = 20, // bits 20-21: 0 two floats, 3 two half floats per set, 1 and 2 none
    KX_VF_TEXTYPE_MASK = 0x00300000,
    KX_VF_REVERSE_TANGENT = 0x10000000,
    KX_VF_OBJECT_NORMAL = 0x40000000,
};

// Most elements a vertex layout has, the end marker included.
constexpr uint32_t KX_MAX_VERTEX_ELEMENTS = 16;

// ---- run-time flags -----------------------------------------------------------------------------

enum : uint32_t {
    KX_VL_RUNTIME_BUFFER = 0x11, // vertex list: the device buffer exists
    KX_VL_RUNTIME_CPU_SKIN = 0x31,
    KX_IL_RUNTIME_COPY = 0x01,   // index list: made by a packed copy
    KX_IL_RUNTIME_BUFFER = 0x10, // index list: the device buffer exists
};

// ---- object flags (header word 68) --------------------------------------------------------------

enum : uint32_t {
    KX_OBJECT_DRAW_KINDS = 0x00000007,
    KX_OBJECT_CPU_SKINNED = 0x00000010,
    KX_OBJECT_MORPH_WORK = 0x00000100,
    KX_OBJECT_NO_DEVICE_BUFFERS = 0x00010000,
};

// ---- copy flags ---------------------------------------------------------------------------------

enum : uint32_t {
    KX_COPY_NO_SKINNED_BUFFERS = 0x00000001, // skinned lists get no device buffer
    KX_COPY_NO_VERTEX_DATA = 0x00000002,     // unskinned lists' vertex data stays out of the block
    KX_COPY_SHORT_SKINNED = 0x00010000,      // skinned buffers 12 bytes per vertex shorter, unfilled
};

// ---- records ------------------------------------------------------------------------------------

struct kxEntry {
    uint32_t flags;
    Rel32<void> record;
};

struct kxColourBlock {
    uint32_t flags; // bit 1: the specular colour is scaled by specular_scale
    float ambient[4];
    float diffuse[4];
    float specular[4];
    float emissive[4];
    float shininess;
    float specular_scale;
};

struct kxStateBlock {
    uint32_t flags; // bit 0 blending, bit 1 separate alpha blending, bit 3 alpha test, bit 4 depth test
    uint16_t src_blend;
    uint16_t dest_blend;
    uint16_t src_blend_alpha;
    uint16_t dest_blend_alpha;
    uint32_t blend_factor;
    uint16_t blend_op;
    uint16_t word18;
    uint16_t alpha_func;
    uint16_t depth_func;
    uint8_t alpha_ref;
    uint8_t reserved[3];
};

struct kxFilterRecord {
    uint16_t min_filter;
    uint16_t mag_filter;
    uint16_t mip_filter;
    uint16_t max_anisotropy;
};

struct kxLodRecord {
    int32_t max_mip_level;
    float mip_bias;
};

struct kxTextureStage {
    uint32_t flags;        // bits 0-19 the one-hot stage kind
    int32_t texture_index; // into the current texture list
    int32_t coord_source;  // 0-4 a coordinate set; -1, -2 generated
    float parameter;
    float offset[2];
    float scale[2];
    uint16_t address_u;
    uint16_t address_v;
    uint32_t border_colour;
    Rel32<kxFilterRecord> filter; // may be null
    Rel32<kxLodRecord> lod;       // may be null
    uint32_t replacement;         // run-time replacement of the list entry; 0 in files
    uint32_t reserved[3];
};

// 28 bytes; user_profile exists only when the entry has KX_ENTRY_MATERIAL_LONG.
struct kxMaterial {
    uint32_t flags;
    uint32_t word4;
    Rel32<kxColourBlock> colours;
    Rel32<kxStateBlock> states;
    uint32_t kinds; // the kind bits of all the stages
    int32_t stage_count;
    Rel32<kxTextureStage> stages;
    uint32_t user_profile;
};
constexpr size_t KX_MATERIAL_SHORT_SIZE = 28;

struct kxVertexList {
    uint32_t format; // KX_VF_*
    uint32_t flags2;
    int32_t stride;
    int32_t vertex_count;
    Rel32<unsigned char> vertices; // stride x vertex_count bytes
    int32_t palette_count;
    Rel32<int32_t> palette; // node-matrix indices
    uint32_t vertex_buffer; // handle (0 in files)
    uint32_t declaration;   // handle (0 in files)
    uint32_t runtime_word;  // run time: a handle (never a pointer), 0 in files; cleared by copies
    uint32_t runtime_flags; // KX_VL_RUNTIME_*
    uint32_t word44;
};

// A multi-stream vertex record (an entry without KX_ENTRY_LIST, with a bit of
// KX_ENTRY_MULTISTREAM_MASK): carried through copies, not drawn as a mesh.
struct kxVertexStream {
    uint32_t format;
    int32_t element_size;
    int32_t element_count;
    Rel32<unsigned char> data; // element_size x element_count bytes, may be null
};
struct kxMultiStreamList {
    kxVertexStream streams[4];
};

// All index lists are triangle strips.
struct kxIndexList {
    uint32_t word0; // bit 4: strip colouring in the debug drawing
    int32_t index_count;
    int32_t strip_count;
    Rel32<uint16_t> strip_lengths; // strip_count lengths
    Rel32<uint16_t> indices;       // index_count indices, strips one after another
    uint32_t index_buffer;         // handle (0 in files)
    uint32_t runtime_flags;        // KX_IL_RUNTIME_*
    uint32_t word28;
};

// The other index kinds, carried through copies only.
struct kxIndexStripSet { // KX_ENTRY_INDEX_STRIP_SET
    uint32_t word0;
    int32_t indices_per_vertex;
    int32_t strip_count;
    Rel32<uint16_t> strip_lengths;
    Rel32<uint16_t> indices; // (sum of the lengths) x indices_per_vertex
};
struct kxIndexTable { // KX_ENTRY_INDEX_TABLE
    uint32_t word0;
    int32_t width;
    int32_t count;
    Rel32<uint16_t> values; // count x width
};
struct kxIndexTablePair { // KX_ENTRY_INDEX_TABLE_PAIR
    uint32_t word0;
    int32_t width;
    int32_t count;
    Rel32<uint16_t> values; // count x width
    int32_t second_count;
    Rel32<uint16_t> second_values; // second_count x width
};

struct kxNode {
    uint32_t flags;
    int16_t matrix_index; // slot in the skinning-matrix array, -1 none
    int16_t parent;       // -1 root
    int16_t child;        // first child, -1 none
    int16_t sibling;      // next sibling, -1 none
    float translation[3];
    int32_t rotation[3]; // 65536 units per turn
    float scale[3];
    float inverse_bind[16];
    float centre[3];
    float radius;
    uint32_t word128;
    float ik_parameter; // also the box half extent along x
    float box_half_extent[2];
};

struct kxMesh {
    float sphere[4];
    int32_t node;         // the node whose hide flag hides the mesh
    int32_t matrix_index; // for an unskinned mesh; -1 the root matrix
    int32_t material;
    int32_t vertex_list;
    int32_t index_list;
    uint32_t word36;
};

struct kxMeshSet {
    uint32_t flags; // bits 0-2 draw kinds, bit 8 rigid meshes, bit 9 skinned meshes
    int32_t mesh_count;
    Rel32<kxMesh> meshes;
    int32_t word_count;
    Rel32<uint32_t> words;
};

struct kxObject {
    float sphere[4];
    int32_t material_count;
    Rel32<kxEntry> materials;
    int32_t vertex_list_count;
    Rel32<kxEntry> vertex_lists;
    int32_t index_list_count;
    Rel32<kxEntry> index_lists;
    int32_t node_count;
    uint32_t word44;
    Rel32<kxNode> nodes;
    int32_t stat_word52;
    int32_t mesh_set_count;
    Rel32<kxMeshSet> mesh_sets;
    int32_t stat_word64;
    uint32_t flags;    // KX_OBJECT_*
    uint32_t revision; // format revision
    uint32_t reserved[3];
};

static_assert(sizeof(kxEntry) == 8, "entry layout");
static_assert(sizeof(kxColourBlock) == 76, "colour block layout");
static_assert(sizeof(kxStateBlock) == 28, "state block layout");
static_assert(sizeof(kxTextureStage) == 64, "texture stage layout");
static_assert(sizeof(kxMaterial) == 32, "material layout");
static_assert(sizeof(kxVertexList) == 48, "vertex list layout");
static_assert(sizeof(kxMultiStreamList) == 64, "multi-stream layout");
static_assert(sizeof(kxIndexList) == 32, "index list layout");
static_assert(sizeof(kxIndexStripSet) == 20 && sizeof(kxIndexTable) == 16 && sizeof(kxIndexTablePair) == 24,
              "index kinds layout");
static_assert(sizeof(kxNode) == 144, "node layout");
static_assert(sizeof(kxMesh) == 40, "mesh layout");
static_assert(sizeof(kxMeshSet) == 20, "mesh set layout");
static_assert(sizeof(kxObject) == 88, "object layout");

// The records of an entry, or null when the entry is not of that kind.
inline kxMaterial* kxEntryMaterial(const kxEntry* entry) {
    return (entry->flags & KX_ENTRY_MATERIAL) ? static_cast<kxMaterial*>(entry->record.get()) : nullptr;
}
inline kxVertexList* kxEntryVertexList(const kxEntry* entry) {
    return (entry->flags & KX_ENTRY_LIST) ? static_cast<kxVertexList*>(entry->record.get()) : nullptr;
}
inline kxIndexList* kxEntryIndexList(const kxEntry* entry) {
    return (entry->flags & KX_ENTRY_LIST) ? static_cast<kxIndexList*>(entry->record.get()) : nullptr;
}
// A skinned list: skin bits KX_VF_SKINNED.
inline bool kxIsSkinnedFormat(uint32_t format) {
    return (format & KX_VF_SKIN_MASK) == KX_VF_SKINNED;
}

// ---- validation ---------------------------------------------------------------------------------

// Failure codes of kxValidateObject.
enum : int {
    KX_OBJECT_ERROR_ARGUMENT = -1, // no area or no object
    KX_OBJECT_ERROR_RANGE = -2,    // a structure outside the area or misaligned, a negative count
    KX_OBJECT_ERROR_INDEX = -3,    // a file index that names nothing
    KX_OBJECT_ERROR_STRIPS = -4,   // strip lengths adding up to more than the list's index count
    KX_OBJECT_ERROR_PALETTE = -5,  // a matrix palette longer than the vertex layout allows
    KX_OBJECT_ERROR_LAYOUT = -6,   // a stride below the vertex elements, records that overlap
    KX_OBJECT_ERROR_MEMORY = -7,   // no memory for the check's bookkeeping
};

// The deepest node hierarchy an object may have (a single node is one level).
constexpr int32_t KX_OBJECT_MAX_NODE_DEPTH = 255;

// Checks the object at `object` inside the relocated area, bounded by the area's bytes, and answers 1
// or a KX_OBJECT_ERROR_* code with an error line. Checked:
// - the header, every array, record, block, stage, palette, data and index array lies inside the area,
//   aligned for its fields; counts are not negative; a non-zero count has an array;
// - every material has its colour and state blocks; a stage's texture index is below
//   `texture_count` (the file's texture list; a negative count skips this check);
// - a vertex list's stride holds the elements of its format; its palette has at most 16 entries
//   (4 for a layout without blend indices), each below the node count;
// - a strip index list's lengths add up to at most its index count;
// - a node's matrix index is -1 or below the node count, its parent precedes it, its first child
//   and next sibling follow it (so every walk of the hierarchy ends); the hierarchy from node 0 is at
//   most KX_OBJECT_MAX_NODE_DEPTH levels deep;
// - a mesh's node, material, vertex-list and index-list indices are below their counts, its matrix
//   index is -1 or below the node count; a mesh on a vertex list names a strip index list whose
//   index values are all below the list's vertex count;
// - no vertex-list or strip index-list record shares bytes with any other structure (their run-time
//   words change after loading), though several entries may name one record.
// An object that passes gets the run-time words of its lists cleared (device buffer, declaration and
// run-time word of each vertex list, device buffer of each index list), as loaders do before any copy
// or buffer creation. A refused object is left unchanged.
int kxValidateObject(const kxChunkArea* area, kxObject* object, int32_t texture_count);

// ---- copies -------------------------------------------------------------------------------------

// The bytes of a packed copy of a validated object: the header, the materials with their blocks and
// stages, the vertex lists, the index lists, the nodes (16-byte aligned; 15 bytes are reserved for
// the alignment whatever the destination's address), then the mesh sets with their meshes and words.
// 0 when the copy would pass 2 GiB.
uint32_t kxCalcObjectCopySize(const kxObject* object, uint32_t copy_flags);

// With a null destination answers kxCalcObjectCopySize. With a destination (4-byte aligned, that many
// bytes) builds the packed copy there, fills all of it (unused alignment bytes are zero), creates the
// copy's device buffers and answers its size. With the source itself as destination creates the
// device buffers in place and answers 0. 0 also for a misaligned destination or a copy too large.
// Device buffers: a vertex buffer (write-only, default pool) filled with the list's vertices and a
// declaration from the cache, for every vertex list; a 16-bit index buffer filled with the indices,
// for every strip index list. KX_COPY_NO_SKINNED_BUFFERS leaves skinned lists without buffer and
// declaration; KX_COPY_SHORT_SKINNED makes a skinned list's buffer 12 bytes per vertex shorter than
// its stride, unfilled, with a declaration without blend elements. A creation the device refuses
// leaves that list without the object (it is then not drawn) and prints an error. In place, what a
// list already holds is released before its new buffers are made.
// In the copy: entry flags of materials are KX_ENTRY_MATERIAL (with KX_ENTRY_MATERIAL_LONG for a long
// header); a colour or state block shared by materials is shared in the copy; entries of no known kind
// keep their flags and get a null record; vertex lists have no device objects and run-time flags 0
// until their buffers are made; index lists have run-time flags KX_IL_RUNTIME_COPY; with
// KX_COPY_NO_VERTEX_DATA an unskinned list's vertex word is null.
uint32_t kxCopyObject(void* destination, kxObject* source, uint32_t copy_flags);

// The same packing without any device objects (vertex lists keep their run-time flags but lose
// their device handles and run-time word), for per-instance work copies.
uint32_t kxCalcObjectCloneSize(const kxObject* object);
uint32_t kxCloneObject(void* destination, const kxObject* object);

// ---- device objects -----------------------------------------------------------------------------

// Releases every vertex buffer, declaration and index buffer the object's lists hold, clears their
// handles and run-time bit 4 (0x10).
void kxReleaseObjectBuffers(kxObject* object);

// The device objects of a list record, null for none (no reference is added).
plat::GfxVertexBuffer* kxGetVertexListBuffer(const kxVertexList* list);
plat::GfxVertexDeclaration* kxGetVertexListDeclaration(const kxVertexList* list);
plat::GfxIndexBuffer* kxGetIndexListBuffer(const kxIndexList* list);

// ---- vertex declarations ------------------------------------------------------------------------

// The elements of a vertex format in stream 0 (position, blend weights, blend indices, normal,
// colour 0, colour 1, texture sets, tangent, binormal, then the end marker) into `elements`
// (KX_MAX_VERTEX_ELEMENTS); answers their number without the end marker. Blend elements are laid
// out only for a skinned format with `with_blend` set.
int kxBuildVertexElements(uint32_t format, int with_blend, plat::GfxVertexElement* elements);
// Bytes per vertex of those elements.
uint32_t kxCalcVertexSize(uint32_t format, int with_blend);

// Capacity of the declaration cache; a full cache hands out uncached declarations.
constexpr int KX_VERTEX_DECLARATION_CACHE_SIZE = 64;

// The declaration of a vertex format for the current device: the cached one with a reference added,
// or a new one that the cache keeps (its reference is the caller's). The cache key is the format, with
// KX_VF_BLEND_BITS cleared when `with_blend` is 0. Null when there is no device or it refuses the
// layout (an error is printed).
plat::GfxVertexDeclaration* kxGetVertexDeclaration(uint32_t format, int with_blend);
// Drops one reference; the cache forgets the declaration when its last reference goes.
void kxReleaseVertexDeclaration(plat::GfxVertexDeclaration* declaration);
// Empties the cache without releasing anything (the cache holds no references): kxInitDevice and
// kxShutdownDevice call it, so that no declaration of a device that is gone is handed out.
void kxEmptyVertexDeclarationCache();
