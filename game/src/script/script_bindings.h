// The game's script interface: the generated binding module (bindings.pkg and the family .pkg
// files beside it) registers the constants and script functions in a state's global table. Each
// glue function checks its Lua arguments (numbers: a number or a numeric string; nothing after the
// last argument), converts them, calls one game function and pushes its result. A wrong argument
// list raises the Lua error "error in function '<name>'." with the argument's index, the type
// found and the type expected; the game function is then not called.
#pragma once

struct lua_State;

// Registers every script constant and function in the state and leaves no "tolua" global behind;
// answers 1.
int ScriptBindings_Open(lua_State* state);
