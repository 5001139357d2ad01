// The player script functions (hold mode, creating and removing the runner, distance run) and
// the player-number constants PID_*.
#pragma once

struct lua_State;

// Registers the constants and the functions in the state (called by ScriptBindings_Open).
void PlayerBindings_Register(lua_State* state);
