// The game script functions (clock, speed, flags, stage, vectors), the interface, difficulty,
// lane, redemption and background-stage functions, and the background-stage constants.
#pragma once

struct lua_State;

// Registers the constants BG_STAGE_* and the functions in the state (called by
// ScriptBindings_Open).
void GameBindings_Register(lua_State* state);
