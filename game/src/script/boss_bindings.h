// The boss battle's script function: BossBattleSystem_Enable, which starts the battle on the
// current battle system (nothing without one).
#pragma once

struct lua_State;

// Registers the function in the state (called by ScriptBindings_Open).
void BossBindings_Register(lua_State* state);
