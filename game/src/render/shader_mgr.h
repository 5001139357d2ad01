// The shader manager: the standard shaders' start-up (compiled-cache options, source and compiled
// folders, the sources read from "shader+", the game's standard-shader configuration and feature
// table, a cache of 512 entries, the first rebuild, the user constants, the depth-format probe),
// the initial build of 72 keys that the boot screen runs three keys per frame with its progress
// display, and the per-frame creation of pending standard shaders.
//
// Contract
// - The standard shaders compile through the layer's shader compiler, which needs a graphics
//   context, also under the recording device.
// - Main thread only; one manager per program.
#pragma once

#include "kx/kx_shader.h"
#include "zerith/ze_stdshader.h"

#include <cstdint>

// Size of the initial build list and keys registered per ShaderMgr_BuildInitialShaders call.
constexpr int32_t SHADER_MGR_INITIAL_KEY_COUNT = 72;
constexpr int32_t SHADER_MGR_KEYS_PER_CALL = 3;
// Entries of the standard-shader cache.
constexpr int32_t SHADER_MGR_CACHE_ENTRIES = 512;

// What the boot screen's progress bar shows.
struct ShaderMgrBuildProgress {
    int32_t done; // non-zero when the initial build is complete
    float ratio;  // keys registered / 72
};

// Start-up, once: 1, or 0 when the sources could not be read, the cache could not be set up or
// the first rebuild failed (the manager is then still up, with whatever was set; the failure is
// printed). The build state starts at 0 keys.
int ShaderMgrInit();
// Releases the standard-shader cache and the kept sources and ends the manager; nothing when it
// is not up.
void ShaderMgr_Shutdown();
// True between ShaderMgrInit and ShaderMgr_Shutdown.
bool ShaderMgr_IsUp();

// Registers the next keys of the initial build list (at most 3, up to 72) and rebuilds; answers
// ShaderMgr_IsInitialBuildDone. Nothing is registered after the 72nd key.
bool ShaderMgr_BuildInitialShaders();
// True when all 72 keys are registered.
bool ShaderMgr_IsInitialBuildDone();
// Keys registered so far, 0..72.
int32_t ShaderMgr_GetRegisteredKeyCount();
// Writes {done, registered / 72}; nothing for null.
void ShaderMgr_GetBuildProgress(ShaderMgrBuildProgress* out);

// Key `index` (0..71) of the initial build list, or null. The list holds every combination of
// lighting 0/1 (vertex normals with it), base texture 0/1, transform mode 0..2, shadow textures
// 0..2 and vertex colour 0/1, nested in that order (the first the outermost).
const kxStdShaderKey* ShaderMgr_GetInitialKey(int32_t index);
// Debug text of the build: "Building Initial Shader", ten progress cells and a blinking mark
// while the build runs.
void ShaderMgr_DrawBuildProgress();
// The default feature table (reinstalled after each bank load) and the per-bank tables 0..2
// (null for another index); each ends with the pair (-1, -1).
const ZeStdShaderFeature* ShaderMgr_GetFeatureTable();
const ZeStdShaderFeature* ShaderMgr_GetBankFeatureTable(int32_t index);

// Creates the standard shaders that the model library's cache holds pending (from the end of a
// frame): 0, or negative when a creation failed; 0 and nothing done when the manager is not up.
int ShaderMgr_CreatePendingStdShaders();
