// The game's script interface: one binding table that registers the script functions in a
// state's global table. Each glue function checks its Lua arguments (numbers: a number or a
// numeric string; nothing after the last argument), converts them, calls one game function and
// pushes its result. A wrong argument list raises the Lua error "error in function '<name>'."
// with the argument's index, the type found and the type expected; the game function is then not
// called.
#pragma once

struct lua_State;

// Registers every script function in the state; answers 1.
int ScriptBindings_Open(lua_State* state);
