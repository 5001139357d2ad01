// The operator input devices: the keyboard, two pads and the mouse over the base library's
// readers, the pads with their combination table and (until they are first re-created, three
// frames after set-up) a keyboard emulation; the mouse kept in screen pixels with per-button
// masks. The readers exist between DevInput_Init and DevInput_Exit. Main thread only.
#pragma once

#include <cstdint>

class OxKeybd;
class OxMouse;
class OxPad;
struct OxPadKeyMap;
struct OxPadRemap;

// The keyboard reader every keyboard query of the game uses; null outside Init and Exit.
extern OxKeybd* g_pDevKeyboard;

// Pads 0 and 1 (with keyboard maps), the keyboard (repeat delay 30, interval 4) and the mouse.
void DevInput_Init();
// Once a frame: the mouse's position and masks; three frames after Init the pads are made anew,
// without keyboard maps.
void DevInput_Update();
// Deletes the pads, the keyboard and the mouse and clears the mouse state.
void DevInput_Exit();

// Null outside Init and Exit; the pad of port 0 or 1 (null for any other).
OxPad* DevInput_GetPad(int port);
OxMouse* DevInput_GetMouse();

// Bit `button` of the held, pressed-this-frame and released-this-frame masks (buttons 0 to 2 as
// bits 1, 2 and 4); 0 for a button outside 0 to 7.
int DevInput_IsMousePress(int button);
int DevInput_IsMouseTrigger(int button);
int DevInput_IsMouseRelease(int button);
// The mouse position in screen pixels: the last one that lay inside the screen ((0, 0) before
// any). Null outputs are skipped.
void DevInput_GetMousePos(float* x, float* y);
// 1 when the last mouse reading lay inside the screen.
int DevInput_IsMousePosValid();
// The pads' combination table (rows ended by a zero row) and the two keyboard maps.
const OxPadRemap* DevInput_GetPadRemap();
const OxPadKeyMap* DevInput_GetPadKeyMap(int port);
