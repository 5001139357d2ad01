// The implementation records behind the library's resource classes (the model instance, the
// motion record, the texture-unit record), the checks on image data, the size of DDS data, and
// the library-wide draw state that every draw path reads.
//
// Main thread only; the draw state is plain library-wide words. A failed allocation leaves a
// record empty and its operations answer 0.
#pragma once

#include "kx/kx_state.h"
#include "kx/kx_texture.h"

#include <cstddef>
#include <cstdint>

struct kxObject;
struct kxMotion;
struct kxTexListData;

// Nine counters of the model library's object statistics (objects, mesh sets, nodes, header word
// 52, indices, strips, meshes, materials, header word 64).
struct ZeDrawStats {
    int32_t counters[9];
};
static_assert(sizeof(ZeDrawStats) == 36, "nine counters");

// The model instance behind a model resource.
struct ZeModelInstance {
    kxObject* object;             // inside the owner's data block, or an owned copy
    kxTexListData* tex_list_data; // the file's texture list, or null
    int32_t texture_count;
    ZeDrawStats stats;
    kxTextureRecord* textures; // texture_count records, or null
    int32_t per_instance_materials;
    int32_t object_owned;
    void* morph_set; // "NLMT" payload of a morph file, or null
    kxObject* material_source;
    void* material_set; // per-instance materials, owned
    void* user_data;
    int32_t user_size; // -1 at start
    int32_t layer_check_done;
    int32_t partial_layer;
    int32_t node_range_value;
    int32_t node_range_first;
    int32_t node_range_last;
    int32_t node_range_single;
    kxTexList* tex_list;      // the block that holds the texture records
    int32_t buffers_in_place; // the object's device buffers were made in place
    int32_t tex_list_owned;   // tex_list_data is the instance's own copy
};

// Relocates the chunk file (`size` bytes at `image`) in place and sets the instance up over it:
// its "NZOB" object (validated), "NZTL" texture list and "NLMT" morph set, the object's standard
// shaders, with `prepare` the object's device buffers in place, its texture records and its
// statistics. 1, or 0 with the model error reported (62 for a file that is not a valid model).
int ZeModelInstanceFromData(ZeModelInstance* instance, void* image, size_t size, int prepare);
// A copy of `object` and of the texture list (null for none) that the instance owns, with texture
// records for the list; the source may go afterwards. 1 or 0.
int ZeModelInstanceCopy(ZeModelInstance* instance, kxObject* object, kxTexListData* tex_list_data);
// Per-instance materials of `object` for the material motion. 1 or 0.
int ZeModelInstanceWithMaterials(ZeModelInstance* instance, kxObject* object, const kxMotion* motion);
// Frees an owned copy or the material set (else releases the object's device buffers), frees the
// texture records and an owned texture-list copy, resets the node-range setting.
void ZeModelInstanceRelease(ZeModelInstance* instance);
// Applies a material motion to the instance's per-instance materials: 1, or 0 without them.
int ZeModelInstanceApplyMaterialMotion(ZeModelInstance* instance, const kxMotion* motion, float frame);
// Moves the instance's pointers into a data block that moved from `old_block` to `new_block`.
void ZeModelInstanceRebase(ZeModelInstance* instance, void* old_block, void* new_block, size_t size);
// Texture records of a texture list: count x 96 bytes, with the entries' type and format words.
int ZeModelInstanceCreateTextures(ZeModelInstance* instance, const kxTexListData* data);

// The two library-wide work matrix stacks of 256 matrices that the instance draw paths use
// (`which` 0 or 1), made with the first model instance; null before that. ZeShutdown frees them.
constexpr uint32_t ZE_WORK_MATRIX_STACK_SIZE = 256;
kxMatrixStack* ZeGetWorkMatrixStack(int which);
void ZeFreeWorkMatrixStacks();

// The motion record behind a motion resource.
struct ZeMotionRecord {
    const kxMotion* motion;
};

// The texture-unit record behind a texture unit.
struct ZeTexUnitRecord {
    kxTextureRecord* record; // from ZeGraphicsAlloc, owned, or null
    uint32_t width;
    uint32_t height;
    int32_t one;
    int16_t type; // 1 at start; -1 given means 1
    int16_t format;
    int32_t created_type; // -1 until a texture is created
    int32_t created_format;
};

// Image data: "DDS " as it is, "DSCK" 16 bytes further on, "PVRT" 8 bytes further on; anything else
// reports model-layer error 8 and answers null.
const void* ZeCheckImage(const void* data);
// Bytes of DDS data from its header (128 bytes header included); 0 for an unknown format.
uint32_t ZeDdsDataSize(const void* header);
// The model library's texture type for the image's mipmap count.
int32_t ZeAdjustTextureType(int32_t type, int has_mipmaps);

void ZeTexUnitInit(ZeTexUnitRecord* unit);
// Creates the unit's texture from image data (checked first). 1, or 0.
int ZeTexUnitFromImage(ZeTexUnitRecord* unit, const void* image, const kxTextureRecord* source, int32_t type,
                       int32_t format);
int ZeTexUnitSetMipmaps(ZeTexUnitRecord* unit, const void* image);
// A cleared texture record for a render target of that size, type and format (the device texture
// is made by the caller into unit->record). 1, or 0 when the record cannot be had.
int ZeTexUnitForTarget(ZeTexUnitRecord* unit, uint32_t width, uint32_t height, int32_t type, int32_t format);
// Releases the device texture and clears the record, keeping it.
void ZeTexUnitEmpty(ZeTexUnitRecord* unit);
void ZeTexUnitRelease(ZeTexUnitRecord* unit);

// ---- library draw state ---------------------------------------------------------------------

void ZeDrawStateReset();
uint32_t ZeGetDrawFlags();
void ZeSetDrawFlags(uint32_t value);
// value = (value AND keep) OR set
void ZeModifyDrawFlags(uint32_t keep, uint32_t set);
uint64_t ZeGetMaterialFlags();
void ZeSetMaterialFlags(uint64_t value);
void ZeModifyMaterialFlags(uint64_t keep, uint64_t set);
uint32_t ZeGetDefaultMaterialBits();
void ZeGetDefaultMaterialFields(int32_t* a, int32_t* b);
void ZeSetDefaultMaterialFields(int32_t a, int32_t b);
int32_t ZeGetOpaquePass();
void ZeSetOpaquePass(int32_t on);
int32_t ZeGetCulling();
void ZeSetCulling(int32_t on);
int32_t ZeGetPassMaskCheck();
void ZeSetPassMaskCheck(int32_t on);
int32_t ZeGetTextureVariant();
void ZeSetTextureVariant(int32_t on);
void ZeSetDrawStateWordA(int32_t value);
void ZeSetDrawStateWordB(int32_t value);

void ZeClearStats();
void ZeAddStats(const ZeDrawStats* stats);
void ZeGetStats(ZeDrawStats* out);
int32_t ZeGetStatsFifth();
// Adds an object's statistics `count` times to the totals.
void ZeCountObjectStats(const kxObject* object, const uint32_t* hide_flags, uint32_t draw_flags,
                        int32_t count);

// 1, except outside the opaque pass with the pass-mask check on when the object's draw-layer bits
// include a bit that is not among the pass bits.
int ZePassMaskAllows(const ZeModelInstance* instance);
