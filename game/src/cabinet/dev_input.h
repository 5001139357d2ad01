// The operator input devices: the keyboard, two pads and the mouse over the base library's
// readers. The readers exist between DevInput_Init and DevInput_Exit. Main thread only.
#pragma once

class OxKeybd;
class OxMouse;
class OxPad;

// The keyboard reader every keyboard query of the game uses; null outside Init and Exit.
extern OxKeybd* g_pDevKeyboard;

// Pads 0 and 1, the keyboard (repeat delay 30, interval 4) and the mouse.
void DevInput_Init();
// Once a frame.
void DevInput_Update();
// Deletes the pads, the keyboard and the mouse.
void DevInput_Exit();

// Null outside Init and Exit; the pad of port 0 or 1 (null for any other).
OxPad* DevInput_GetPad(int port);
OxMouse* DevInput_GetMouse();

// Mouse button 0 to 2 went down in this frame; 0 without the mouse or for another button.
int DevInput_IsMouseTrigger(int button);
// The mouse position in screen pixels; (0, 0) without the mouse. Null outputs are skipped.
void DevInput_GetMousePos(float* x, float* y);
