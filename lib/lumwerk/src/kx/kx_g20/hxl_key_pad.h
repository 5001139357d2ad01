// The development pad emulation: one pad record filled each poll from the keyboard and from the
// mouse events buffered in the previous poll.
//
// Not thread safe: main thread.
#pragma once

#include "platform/input.h"

#include <cstddef>
#include <cstdint>

struct LwkKeyPadRecord {
    uint32_t buttons;  // bits down now
    uint32_t reserved; // not touched
    uint32_t pressed;  // down now and not before
    uint32_t released; // down before and not now
    int16_t stick1X;   // -100 to 100
    int16_t stick1Y;
    int16_t stick2X;
    int16_t stick2Y;
};
static_assert(sizeof(LwkKeyPadRecord) == 24, "pad records are 24 bytes");

// The pad table: a head of two words, then the records; the poll fills record 1.
constexpr int32_t HXL_KEY_PAD_RECORDS = 3;
struct HxlKeyPadTable {
    uint32_t head[2];
    LwkKeyPadRecord pads[HXL_KEY_PAD_RECORDS];
};

struct LwkKeyPadMapRow {
    uint32_t bits;
    uint8_t key; // keyboard scan code
};
constexpr int32_t LWK_KEY_PAD_MAP_ROWS = 14;
extern const LwkKeyPadMapRow LwkKeyPadMap[LWK_KEY_PAD_MAP_ROWS];

constexpr uint32_t HXL_KEY_PAD_MOUSE_EVENTS = 16;

// Fills `pad` from a 256-byte keyboard state and `count` buffered mouse records (sizeof
// plat::DeviceObjectData each) and answers the buttons. The mouse-button flags persist between
// calls (HxlInitDebugInput clears them).
uint32_t LwkUpdateKeyPadFrom(LwkKeyPadRecord* pad, const uint8_t* keys, const plat::DeviceObjectData* events,
                             uint32_t count);
// The same from the layer's keyboard state and the mouse records of its previous poll.
uint32_t LwkUpdateKeyPad(LwkKeyPadRecord* pad);

// Creates the input system, the keyboard and the mouse over the window of HxlInitKxPlatform and
// clears pad records 1 and 2: 0, or the first error of the input layer.
int32_t HxlInitDebugInput();
// Reads the keyboard (a failed read re-acquires and leaves the pad alone), updates pad record 1
// and fetches the mouse records for the next poll: 0, or the result of re-acquiring the mouse.
// Nothing happens before HxlInitDebugInput.
int32_t HxlPollDebugInput();
// Releases the devices and the input system.
void HxlShutdownDebugInput();
// The emulation's keyboard (0) or mouse (1) device, null before HxlInitDebugInput; for tests.
plat::InputDevice* HxlGetDebugInputDevice(int32_t which);
// Pad record n (0 to HXL_KEY_PAD_RECORDS - 1), null otherwise.
LwkKeyPadRecord* HxlGetKeyPad(int32_t n);
