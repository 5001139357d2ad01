// The light and fog script functions (Light*, FogSetParam) and the constants ENV_ID_* and
// LIGHTSCENE_*. Each function checks its arguments ("#ferror in function '...'." on a mismatch)
// and does nothing, or gives 0, without its manager.
#pragma once

struct lua_State;

// Registers the constants and the functions in the state (called by ScriptBindings_Open).
void RenderBindings_Register(lua_State* state);
