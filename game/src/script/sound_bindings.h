// The sound script functions (sound effects, music, voices, jingles, volumes and rate filters).
// Each reaches the sound manager's script-facing functions (sound/sound_mgr.h), which do nothing
// while the stage-script checker runs.
#pragma once

struct lua_State;

// Registers the functions in the state (called by ScriptBindings_Open).
void SoundBindings_Register(lua_State* state);
