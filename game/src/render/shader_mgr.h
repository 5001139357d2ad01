// The shader manager: the standard shaders' start-up (source and compiled folders, the sources
// read from "shader+", the game's standard-shader configuration and feature table, a cache of
// 512 entries, the first rebuild), the initial build that the boot screen runs a few keys per
// frame, and the per-frame creation of pending standard shaders.
//
// Contract
// - The standard shaders compile through the layer's shader compiler, which needs a graphics
//   context, also under the recording device.
// - Main thread only; one manager per program.
#pragma once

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

// Creates the standard shaders that the model library's cache holds pending (from the end of a
// frame): 0, or negative when a creation failed; 0 and nothing done when the manager is not up.
int ShaderMgr_CreatePendingStdShaders();
