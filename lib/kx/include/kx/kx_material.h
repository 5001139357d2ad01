// kx materials: the material applier, the default material callback of object drawing. Before each
// mesh it compares the mesh's material with the one applied last and pushes only what changed: render
// states, sampler states and textures through the state cache (kx_state.h), the four colours into the
// material constant blocks that the standard-shader upload reads back (kxGetMaterialColours), with the
// draw settings' overrides (kx_draw_settings.h) applied under the draw flags.
//
// The material records (kxMaterial, kxColourBlock, kxStateBlock, kxTextureStage) are declared with the
// object layout (kx_object.h); loaded records are file data and are only read here.
//
// Main thread only; nothing here locks.
#pragma once

#include "kx/kx_object.h"
#include "kx/kx_shader.h"
#include "kx/kx_texture.h"

#include <cstdint>

// ---- material flags (word 0 of a material) ----------------------------------------------------

enum : uint32_t {
    KX_MATERIAL_TWO_SIDED = 0x00000001,       // no culling when the draw leaves culling to the material
    KX_MATERIAL_LIGHTING_TYPE = 0x00000002,   // read by the standard-shader options
    KX_MATERIAL_UNLIT = 0x00000004,           // lighting off for the mesh
    KX_MATERIAL_TWO_SIDED_LIGHT = 0x00000008, // read by the standard-shader options
    KX_MATERIAL_NO_DEPTH_WRITE = 0x00000100,
    KX_MATERIAL_NO_RED = 0x00000200, // bits 9-12 suppress colour writes of red, green, blue, alpha
    KX_MATERIAL_NO_GREEN = 0x00000400,
    KX_MATERIAL_NO_BLUE = 0x00000800,
    KX_MATERIAL_NO_ALPHA = 0x00001000,
};

// ---- state-block flags ------------------------------------------------------------------------

enum : uint32_t {
    KX_STATES_BLEND = 0x01,
    KX_STATES_SEPARATE_ALPHA = 0x02,
    KX_STATES_ALPHA_TEST = 0x08,
    KX_STATES_DEPTH_TEST = 0x10,
};

// Colour-block flag: the specular colour is scaled by specular_scale.
constexpr uint32_t KX_COLOURS_SCALED_SPECULAR = 0x02;

// ---- texture stages -----------------------------------------------------------------------------

enum : uint32_t {
    KX_STAGE_KIND_MASK = 0x000FFFFF, // one-hot stage kind
    KX_STAGE_NORMAL_MAP = 0x00000001,
    KX_STAGE_BASE = 0x00000002,
    KX_STAGE_DECAL = 0x00000004,
    KX_STAGE_SPECULAR = 0x00000008,
    KX_STAGE_MODULATE = 0x00000010,
    KX_STAGE_ADD = 0x00000020,
    KX_STAGE_OPACITY = 0x00000040,
    KX_STAGE_DECAL2 = 0x00000080,
    KX_STAGE_DECAL3 = 0x00000100,
    KX_STAGE_SHININESS = 0x00000200,
    KX_STAGE_DUAL_PARABOLOID = 0x00000400,
    KX_STAGE_ENVIRONMENT_MASK = 0x00000800,
    KX_STAGE_USER1 = 0x00001000, // user textures 1-8 in bits 12-19
    KX_STAGE_NORMAL_MAP2 = 0x10000000,
    KX_STAGE_SCALE = 0x20000000,     // scale the coordinates
    KX_STAGE_NO_OFFSET = 0x40000000, // ignore the offset
};

// The kind number (the index of the per-kind overrides) of a stage's kind bit 0-19; -1 for a flags
// word without a kind bit. For several kind bits the lowest counts.
int32_t kxStageKindNumber(uint32_t stage_flags);

// The texture record that replaces the stage's list entry while the stage is bound; null clears it.
// The stage's run-time word holds a handle that belongs to this stage's address: a stage copied byte
// for byte does not take the replacement along (the copy reads none), and a word that is not such a
// handle reads as none.
void kxSetStageTexture(kxTextureStage* stage, const kxTextureRecord* record);
const kxTextureRecord* kxGetStageTexture(const kxTextureStage* stage);

// ---- the applier --------------------------------------------------------------------------------

// The default material callback; answers 1.
int kxApplyMaterial(kxDrawBlock* block);
// Forwards to kxApplyMaterial and answers its result: a per-mesh material callback of a host ends
// with it.
int kxApplyMaterialForward(kxDrawBlock* block);

// Writes the material constant blocks from the colour block with the overrides the block's draw flags
// select: `which` 0 block 0 only (block 1 back to the default), 1 block 1 only (block 0 back to the
// default), any other value both. Remembers `which` and the colour block.
void kxSetMaterialColours(int32_t which, const kxDrawBlock* block, const kxColourBlock* colours);
// Block 1 (which = 1) or block 0 in colour-block layout (colour flags 0, scale 0). The default block
// is four colours (0, 0, 0, 1) and shininess 1.
void kxGetMaterialColours(int32_t which, kxColourBlock* colours);
// The last `which` of kxSetMaterialColours (0 at start).
int32_t kxGetMaterialColourTarget();

// Cull mode, lighting, depth writes and colour write mask of the material flags under the draw flags.
void kxApplyMaterialStates(const kxDrawBlock* block, uint32_t material_flags);
// Blending, alpha test and depth test of the state block under the draw flags.
void kxApplyStateBlock(const kxDrawBlock* block, const kxStateBlock* states);
// Binds one unit per enabled stage (at most the device's texture-unit count), then the projected and
// shadow slots the draw flags ask for; the remaining units get no texture. Answers the units used.
int32_t kxApplyTextureStages(const kxDrawBlock* block, const kxTextureStage* stages, int32_t count);
// Texture, texture matrix and sampler states of one unit; a null stage unbinds the unit's texture.
void kxApplyTextureStage(uint32_t unit, const kxDrawBlock* block, const kxTextureStage* stage);

// Marks the cached material flags, colour block, state block and texture settings unknown.
void kxResetMaterialCache();
// Lighting off, depth writes on, all colour writes, source alpha / inverse source alpha blending with
// add, alpha blending one / zero with add, alpha test off, depth test on with less-equal.
void kxResetBlendStates();
// Unbinds every texture unit of the device.
void kxClearTextureUnits();

// The 20-bit mask of stage kinds the high draw word leaves enabled (the low word does not count).
uint32_t kxStageKindMask(uint32_t draw_flags_low, uint32_t draw_flags_high);
// The texture units the applier bound for the current mesh (0 at start and with no textures).
int32_t kxGetMaterialTextureUnitCount();
