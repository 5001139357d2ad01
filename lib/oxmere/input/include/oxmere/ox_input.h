// The input window shared by the keyboard, mouse and pad servers, and the window geometry the
// mouse reader needs to turn screen positions into client positions.
//
// Window handles are opaque here: they are handed on to the input layer and to the origin
// function, never dereferenced.
//
// Main thread only; nothing here is thread safe.
#pragma once

#include "oxmere/ox_keyboard.h"
#include "oxmere/ox_mouse.h"
#include "oxmere/ox_pad.h"

#include <cstdint>

// The window the pad server sets its devices up with; null until the application gives one.
void OxInputSetWindow(void* window);
void* OxInputGetWindow();

// Answers the screen position of the top-left corner of a window's client area; false when it
// cannot tell. The window layer's frames and captions lie outside the client area, so this is all
// the mouse reader subtracts from the pointer's screen position.
typedef bool (*OxInputWindowOriginFunc)(void* window, int32_t* left, int32_t* top);

// Installs the origin function (null removes it). The application installs the window layer's.
void OxInputSetWindowOriginFunc(OxInputWindowOriginFunc func);
// The window's client origin through the installed function; (0, 0) without a function, without
// a window, or when the function cannot tell.
void OxInputGetWindowOrigin(void* window, int32_t* left, int32_t* top);
