// The camera script functions (control modes, camera and offset motions, shake, trace, the game
// camera's pose, fixed planes, camera types) and the constants CAMTYPE_*, CAMCTRL_* and CAM_ID_*.
// Each does nothing, or gives 0, without a camera control manager.
#pragma once

struct lua_State;

// Registers the constants and the functions in the state (called by ScriptBindings_Open).
void CameraBindings_Register(lua_State* state);
