// The reflection script functions ReflectOn and ReflectOff and the constants REF_REND_* and
// REF_KIND_*. Each function checks its arguments ("#ferror in function '...'." on a mismatch)
// and does nothing without the reflection manager.
#pragma once

struct lua_State;

// Registers the constants and the functions in the state (called by ScriptBindings_Open).
void PostReflectBindings_Register(lua_State* state);
