// The compositor's script functions (CompositorEnable, CompositorDisable, CompositorSetConstant,
// the three Gauss setters, RadialBlurSetParam, SepiaSetParam) and the TN_ technique constants.
// Each function checks its arguments ("#ferror in function '...'." on a mismatch), does nothing
// while the stage-script check is on, and nothing without the compositor, except that the Gauss
// setters always write their globals.
#pragma once

struct lua_State;

// Registers the constants and the functions in the state (called by ScriptBindings_Open).
void PostBindings_Register(lua_State* state);
