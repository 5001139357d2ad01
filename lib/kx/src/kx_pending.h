// Steps that belong to parts of the library not written yet: the material applier, the draw
// settings and the debug drawing. Each is a no-op (or answers its start-up value) here until its
// own source replaces it.
#pragma once

#include "kx/kx_light.h"
#include "kx/kx_shader.h"

#include <cstdint>

// Draw settings: projected-texture slots, shadow-texture slots and sampler defaults.
void kxResetProjTextures();
void kxResetShadowTextures();
void kxResetSamplerDefaults();
// Debug drawing: the wire-shape tables and the vertex declarations.
void kxBuildDebugShapes();
int kxCreateDebugDeclarations();
void kxReleaseDebugDeclarations();

// Materials: reads material constant block `which` (1: block 1, else block 0) back in colour-block
// layout; the default block is four colours (0, 0, 0, 1) and shininess 1.
void kxGetMaterialColours(int32_t which, kxColourBlock* colour_block);
int32_t kxGetMaterialColourTarget();
// Materials: the texture units the applier bound for the current mesh (0).
int32_t kxGetMaterialTextureUnitCount();
// Materials: the stage kinds the draw flags leave enabled (all 20).
uint32_t kxStageKindMask(uint32_t draw_flags_low, uint32_t draw_flags_high);

// Draw settings: fog. The applied values start as fog off (colour 1, 1, 1, 1; density 0; start the
// far distance, end far + 1; scale 1).
void kxApplyFog(int32_t enable);
int32_t kxGetFogSwitch();
const float* kxGetAppliedFogColour();
float kxGetAppliedFogDensity();
float kxGetAppliedFogStart();
float kxGetAppliedFogEnd();
float kxGetAppliedFogScale();
// Draw settings: the camera matrix (identity), which the shaders receive as the dual-paraboloid
// matrix.
const float* kxGetCameraMatrix();
// Draw settings: the colour (three floats) of projected-texture slot 0 or 1 (0, 0, 0).
const float* kxGetProjTextureColour(int32_t slot);
