// The bank, scene-setting, effect and entity functions behind the script interface. Those that
// take the calling script's state refuse values the game cannot take (a bank outside 0..102, a
// bank entry of another kind, a full bank request queue, a table index outside its table) with a
// script error raised in that state, and change nothing then. While the stage-script checker
// runs they leave the game alone: bank numbers go to the checker's bank check instead, and the
// getters give their checker answers. Main thread only.
#pragma once

#include <cstdint>

struct lua_State;

// Queues the load of `bank` with its own load flag; `keep` also records it among the scene
// manager's script banks.
void BankReqLoad(lua_State* L, int32_t bank, bool keep);
bool BankIsLoaded(lua_State* L, int32_t bank);
// Removes `bank` from the script banks and queues its release, in every mode; the checker first
// hears of the unload.
void BankReqUnload(lua_State* L, int32_t bank);

// Material palette entry `slot` from a 0xRRGGBB colour; draw setting `setting` = `value`.
void SceneSetMaterialPalette(lua_State* L, int32_t slot, uint32_t colour);
void SceneSetDrawFlag(lua_State* L, int32_t setting, uint32_t value);

// An effect from file `file` of `bank` at (x, y, z), rotation in degrees, living `lifetime`
// frames, under the scene root (SceneCreateEffect) or the camera node (CameraCreateEffect).
void SceneCreateEffect(lua_State* L, int32_t bank, int32_t file, float x, float y, float z, float lifetime);
void SceneCreateEffect(lua_State* L, int32_t bank, int32_t file, float x, float y, float z, float rx, float ry,
                       float rz, float lifetime);
void CameraCreateEffect(lua_State* L, int32_t bank, int32_t file, float x, float y, float z, float lifetime);
void CameraCreateEffect(lua_State* L, int32_t bank, int32_t file, float x, float y, float z, float rx, float ry,
                        float rz, float lifetime);

// The length of the motion in file `file` of `bank`; 1.0 while the checker runs.
float EntityGetMotionFrameNum(lua_State* L, int32_t bank, int32_t file);
// The named entity's motion from a bank file, looping or not, blended over `blend` frames.
void EntitySetMotion(lua_State* L, const char* name, int32_t bank, int32_t file, bool loop, float blend);
// World position of model node `node` of the named entity; 0 when not found or in checker mode.
float EntityGetWorldPosX(const char* name, int32_t node);
float EntityGetWorldPosY(const char* name, int32_t node);
float EntityGetWorldPosZ(const char* name, int32_t node);
// The textures of 3D object `object` of `bank` into material slot `slot` of the named entity.
void EntitySetTexture(lua_State* L, const char* name, int32_t slot, int32_t bank, int32_t object);
void EntitySetAlpha(const char* name, float alpha);
void EntitySetScl(const char* name, float x, float y, float z);
