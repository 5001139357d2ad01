// The stage scripts' Background functions (all but BackgroundCreateStage and the BG_STAGE_
// constants, which the game bindings register).
#pragma once

struct lua_State;

// Registers the functions into the open module.
void BackgroundBindings_Register(lua_State* L);
