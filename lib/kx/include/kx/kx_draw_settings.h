// kx draw settings: library-wide values that the material applier, the standard-shader binding and
// object drawing read while they draw: colour, blend, texture-offset and mip-bias overrides, the
// lighting switch, fog, the projected-texture and shadow-texture slots, the sampler defaults, the
// camera and texture-generation matrices, and the two draw callbacks.
//
// Contract
// - The library only stores these values; callers (a per-frame render-state block, effects) set them
//   and every later draw reads them until they change.
// - Override modes: 1 replace, 2 add, 3 multiply; any other mode leaves the material's value.
// - Stage kinds 0-19 (the kind numbers of kx_material.h), texture units 0-15, projected slots 0-1 and
//   shadow slots 0-5 are the valid indices; an index outside its range is ignored by setters and
//   answers the cleared record from getters.
// - Sampler states reach the device through the state cache (kx_state.h).
// - Main thread only; nothing here locks.
#pragma once

#include "kx/kx_shader.h"
#include "kx/kx_texture.h"

#include <cstdint>

enum : int32_t {
    KX_OVERRIDE_REPLACE = 1,
    KX_OVERRIDE_ADD = 2,
    KX_OVERRIDE_MULTIPLY = 3,
};

constexpr int KX_STAGE_KIND_COUNT = 20;
constexpr int KX_OVERRIDE_UNIT_COUNT = 16;
constexpr int KX_PROJ_TEXTURE_SLOTS = 2;
constexpr int KX_SHADOW_TEXTURE_SLOTS = 6;

// ---- overrides (all mode 0 at start) ----------------------------------------------------------

void kxSetAmbientOverride(int32_t mode, float r, float g, float b);
void kxSetDiffuseOverride(int32_t mode, float r, float g, float b);
void kxSetSpecularOverride(int32_t mode, float r, float g, float b);
void kxSetAlphaOverride(int32_t mode, float value);
// Kind 0, 1 or 2 (the blends are listed with kxApplyStateBlock); 0 at start.
void kxSetBlendOverride(int32_t kind);
void kxSetStageOffsetOverride(int32_t kind, int32_t mode, float u, float v);
void kxSetUnitOffsetOverride(int32_t unit, int32_t mode, float u, float v);
void kxSetStageBiasOverride(int32_t kind, int32_t mode, float bias);

// ---- lighting switch ------------------------------------------------------------------------

// The lighting render state the material applier sends for lit materials (1 at start).
void kxSetLightingSwitch(int32_t value);
int32_t kxGetLightingSwitch();

// ---- sampler parameters -----------------------------------------------------------------------

// The values of sampler states 1-13 in order.
struct kxSamplerParams {
    uint32_t address_u;
    uint32_t address_v;
    uint32_t address_w;
    uint32_t border_colour;
    uint32_t mag_filter;
    uint32_t min_filter;
    uint32_t mip_filter;
    uint32_t mip_bias; // the bits of a float
    uint32_t max_mip_level;
    uint32_t max_anisotropy;
    uint32_t srgb_texture;
    uint32_t element_index;
    uint32_t displacement_offset;
};
static_assert(sizeof(kxSamplerParams) == 52, "13 words");

// The plain form (the device defaults): 1, 1, 1, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0.
void kxInitSamplerParams(kxSamplerParams* params);
void kxInitShadowTexParam(kxSamplerParams* params);
// The projected-texture form: border addressing with a white border (4, 4, 1, 0xFFFFFFFF, then as
// the plain form).
void kxInitProjTexParam(kxSamplerParams* params);
// The sampler defaults that texture stages without a level-of-detail record take (plain at start
// and after kxResetSamplerDefaults).
void kxSetSamplerDefaults(const kxSamplerParams* params);
void kxGetSamplerDefaults(kxSamplerParams* params);
void kxResetSamplerDefaults();
// Sampler states 1-13 of the unit from the record.
void kxApplySamplerParams(uint32_t unit, const kxSamplerParams* params);

// ---- texture slots ----------------------------------------------------------------------------

struct kxProjTexParam {
    const kxTextureRecord* texture; // not owned; null binds no texture
    float matrix[16];
    float colour[3];
    kxSamplerParams sampler;
};

struct kxShadowTexParam {
    const kxTextureRecord* texture; // not owned
    float matrix[16];
    kxSamplerParams sampler;
};

// Copies everything into projected slot 0 or 1; a null matrix stores the identity, a null sampler
// record the projected form.
void kxSetProjTexture(int32_t slot, const kxTextureRecord* texture, const float* matrix, float r, float g,
                      float b, const kxSamplerParams* sampler);
void kxGetProjTexParam(int32_t slot, kxProjTexParam* out);
// The same for shadow slots 0-5 (a null sampler record stores the plain form).
void kxSetShadowTexture(int32_t slot, const kxTextureRecord* texture, const float* matrix,
                        const kxSamplerParams* sampler);
void kxGetShadowTexParam(int32_t slot, kxShadowTexParam* out);
// Every slot: no texture, identity matrix, colour 0 and the projected (or plain) sampler form.
void kxResetProjTextures();
void kxResetShadowTextures();

// ---- matrices ---------------------------------------------------------------------------------

// The inverse of the view matrix, which the shaders receive (identity at start).
void kxSetCameraMatrix(const float* matrix);
const float* kxGetCameraMatrix();
// The matrix that generated texture coordinates go through under draw flag 24, and a word stored
// with it. At start it takes clip coordinates (x, y, z, w) to (0.5x + 0.5w, -0.5y + 0.5w, w, 0),
// the word 1.
void kxSetTexGenMatrix(uint32_t word, const float* matrix);
const float* kxGetTexGenMatrix();
uint32_t kxGetTexGenWord();

// ---- fog --------------------------------------------------------------------------------------

// The fog switch (0 at start) that primitive and mesh binding hand to kxApplyFog.
void kxSetFogSwitch(int32_t value);
int32_t kxGetFogSwitch();
// Colour (1, 1, 1 at start; alpha stays 1), density (1), range (0 to 1).
void kxSetFogColour(float r, float g, float b);
void kxSetFogDensity(float density);
// Stores start, end and the scale 1 / (end - start); a range narrower than 1e-12 stores the scale
// 1e12 (fog steps from none to full at the end distance).
void kxSetFogRange(float start, float end);
// Computes the applied fog: with `enable` non-zero the settings; with 0 density 0, start the far
// distance, end far + 1 and scale 1, so that no visible surface is fogged. The colour and the
// enabled word are taken either way. Until the first call the applied fog is the disabled form.
void kxApplyFog(int32_t enable);
const float* kxGetAppliedFogColour(); // four floats
float kxGetAppliedFogDensity();
float kxGetAppliedFogStart();
float kxGetAppliedFogEnd();
float kxGetAppliedFogScale();
int32_t kxGetAppliedFogEnable();

// ---- callbacks --------------------------------------------------------------------------------

// Called before each mesh (and each repeat of it); a zero result skips the mesh's drawing.
using kxMaterialCallback = int (*)(kxDrawBlock* block);
// Called after each mesh.
using kxPostDrawCallback = int (*)(kxDrawBlock* block);

// Null restores the default material applier (kxApplyMaterial).
void kxSetMaterialCallback(kxMaterialCallback callback);
kxMaterialCallback kxGetMaterialCallback();
// The callback's result, or kxApplyMaterial's when none is set.
int kxCallMaterialCallback(kxDrawBlock* block);
// Null: none.
void kxSetPostDrawCallback(kxPostDrawCallback callback);
kxPostDrawCallback kxGetPostDrawCallback();
// The callback's result, or 1 when none is set.
int kxCallPostDrawCallback(kxDrawBlock* block);
