// The framework's own input object: the keyboard and the mouse over the input layer, with a
// history per device (lwk_input_devices.h). The game reads its input elsewhere and never creates
// the object, so the getters answer null and their callers skip their input work; tests create
// it and feed the devices their own records.
//
// Main thread only; not thread safe.
#pragma once

#include <cstdint>

class LwkInputBase;
class LwkMouse;
class LwkKeyboard;
struct LwkMouseRecord;

// Device slots: 0-7 pads, 8 the mouse, 9 the keyboard.
constexpr int32_t LWK_INPUT_SLOT_MOUSE = 8;
constexpr int32_t LWK_INPUT_SLOT_KEYBOARD = 9;
constexpr int32_t LWK_INPUT_SLOT_COUNT = 10;

// Makes the input object for the window (may be null: the devices then read nothing from the
// layer): 1 when it exists afterwards, 0 when it cannot be allocated. The mouse and the keyboard
// objects exist even when the layer offers no device.
int LwkCreateInput(void* window);
// Deletes the input object and its devices; nothing without one.
void LwkDestroyInput();
// Once per frame: updates every device from the layer; nothing without an input object, and
// nothing while the input object's window does not hold the input focus. The mouse position is
// in render-screen units: the pointer relative to the window's client area, divided by the
// client size over the environment's screen size.
void LwkPollInput();
// Moves the system pointer to a render-screen position (the inverse of the poll's transform);
// nothing without an input object.
void LwkSetCursor(float x, float y);
// Shows (non-zero) or hides the pointer.
void LwkShowCursor(int show);

// The device in the slot, or null (no input object, a slot outside 0-9 or an absent device).
LwkInputBase* LwkGetInputDevice(int32_t slot);
// The input object's mouse and keyboard; null while there is no input object.
LwkMouse* LwkGetMouse();
LwkKeyboard* LwkGetKeyboard();
// Pads found: the attached game controllers, up to eight, in the layer's order.
int32_t LwkGetPadCount();

// The input object's reads, used by the devices. ReadKeys writes LWK_KEY_COUNT bytes (all up
// without an input object or keyboard device). ReadMouse updates the record's position, wheel
// total and buttons from the layer and answers 1; 0 (record unchanged) without an input object
// or mouse device.
// With tool-link input ReadKeys keeps the row and applies the link's pending key event (a code
// outside 0-255 is ignored), and ReadMouse takes the link's pointer and buttons. ReadPad clears
// the record and fills it from pad `number` of the layer: 1 when it was read, 0 when there is no
// such pad or its read failed.
void _lwkInputReadKeys(uint8_t* row);
struct LwkPadRecord;
int _lwkInputReadPad(int32_t number, LwkPadRecord* record);
int _lwkInputReadMouse(LwkMouseRecord* record);
