// The stage scripts' UI functions ("UISet..." and "UIDebugDrawString") and the UIINFO_ message
// ids. Each forwards to its UIMgr_ function, which does nothing without the UI manager.
#pragma once

struct lua_State;

// Registers the functions and constants into the open module.
void UIBindings_Register(lua_State* L);
