/*
 * Emulates a pad from keyboard state and buffered mouse events, all held in the file-wide g_pad
 * and g_table. HxlInitDebugInput creates the devices, after which each HxlPollDebugInput reads the
 * keys, rebuilds record 1 and only then fetches new mouse events. Mouse movement therefore reaches
 * the sticks one poll later than the keys. LwkUpdateKeyPadFrom does the conversion and takes its
 * input as arguments, but it still keeps the mouse-button flags in g_pad.
 */
#include "kx/kx_g20/hxl_key_pad.h"

#include "kx/kx_g20/hxl_shader_cache.h"

#include <cstring>

const LwkKeyPadMapRow LwkKeyPadMap[LWK_KEY_PAD_MAP_ROWS] = {
    {0x10, 0xC8},  {0x20, 0xD0},  {0x40, 0xCB}, {0x80, 0xCD}, {0x100, 0x1C}, {0x1, 0x1C}, {0x2, 0x01},
    {0x2, 0x0E},   {0x200, 0x10}, {0x400, 0x12}, {0x1, 0x2C}, {0x2, 0x2D},  {0x4, 0x1E}, {0x8, 0x1F},
};

namespace {

constexpr uint8_t kNumpad4 = 0x4B;
constexpr uint8_t kNumpad6 = 0x4D;
constexpr uint8_t kNumpad2 = 0x50;
constexpr uint8_t kNumpad8 = 0x48;
constexpr uint8_t kKeyK = 0x25;
constexpr uint8_t kKeySemicolon = 0x27;
constexpr uint8_t kKeyL = 0x26;
constexpr uint8_t kKeyO = 0x18;

// Device pointers here are owned by the layer: HxlInitDebugInput fills them in and
// HxlShutdownDebugInput releases them. A null keyboard or mouse means that part of the poll is
// skipped.
struct PadLayer {
    plat::InputSystem* system = nullptr;
    plat::InputDevice* keyboard = nullptr;
    plat::InputDevice* mouse = nullptr;
    uint8_t keys[256] = {};
    plat::DeviceObjectData events[HXL_KEY_PAD_MOUSE_EVENTS] = {};
    uint32_t eventCount = 0;
    // Last known mouse-button states. Events report changes only, so a held button must be
    // remembered across polls that bring no button event.
    bool left = false;
    bool right = false;
};
PadLayer g_pad;
HxlKeyPadTable g_table = {};

bool Down(const uint8_t* keys, uint8_t key) {
    // The high bit of a key's state byte marks it as held; the other bits are ignored.
    return (keys[key] & 0x80) != 0;
}

// 5 x delta in 32 bits, clamped to the stick range.
int16_t Stick(int32_t delta, int32_t factor) {
    // A delta of 12 with factor 5 gives 60, and with factor -5 gives -60; a delta of 30 with
    // factor 5 gives 150 and is cut to 100.
    int32_t value = delta * factor;
    if (value > 100) {
        value = 100;
    } else if (value < -100) {
        value = -100;
    }
    return int16_t(value);
}

int16_t KeyAxis(const uint8_t* keys, uint8_t minus, uint8_t plus) {
    // The minus key is tested first, so it wins when both keys are held.
    if (Down(keys, minus)) {
        return -100;
    }
    return Down(keys, plus) ? 100 : 0;
}

plat::InputResult Reacquire(plat::InputDevice* device) {
    plat::InputResult result;
    // Repeats only while the device reports kErrInputLost; success or another error ends the loop
    // and goes to the caller.
    do {
        result = device->Acquire();
    } while (result == plat::kErrInputLost);
    return result;
}

plat::InputResult SetBuffer(plat::InputDevice* device, uint32_t elements) {
    plat::PropDword property{};
    // The property carries both its full size and the size of its header. Object 0 together with
    // kPhDevice addresses the device as a whole, not one key or axis.
    property.header.size = sizeof property;
    property.header.header_size = sizeof property.header;
    property.header.obj = 0;
    property.header.how = plat::kPhDevice;
    property.data = elements;
    return device->SetProperty(plat::kPropBufferSize, &property.header);
}

} // namespace

uint32_t LwkUpdateKeyPadFrom(LwkKeyPadRecord* pad, const uint8_t* keys, const plat::DeviceObjectData* events,
                             uint32_t count) {
    if (pad == nullptr || keys == nullptr) {
        return 0;
    }
    uint32_t bits = 0;
    for (const LwkKeyPadMapRow& row : LwkKeyPadMap) {
        if (Down(keys, row.key)) {
            bits |= row.bits;
        } else {
            bits &= ~row.bits;
        }
    }
    const uint32_t previous = pad->buttons;
    // With 0x3 held before and 0x6 now, pressed is 0x4 and released is 0x1. Both need the old
    // buttons, so these lines must come before pad->buttons is overwritten.
    pad->pressed = bits & ~previous;
    pad->released = previous & ~bits;
    pad->buttons = bits;
    pad->stick1X = pad->stick1Y = pad->stick2X = pad->stick2Y = 0;

    int32_t dx = 0;
    int32_t dy = 0;
    for (uint32_t i = 0; events != nullptr && i < count; ++i) {
        const plat::DeviceObjectData& event = events[i];
        if (event.ofs == plat::kMouseOffsetX) {
            // Takes the low 16 bits as a signed number, so 0xFFFD becomes -3. Each X event
            // replaces the one before it; deltas within a batch are not summed.
            dx = int16_t(uint16_t(event.data));
        } else if (event.ofs == plat::kMouseOffsetY) {
            dy = int16_t(uint16_t(event.data));
        } else if (event.ofs == plat::kMouseOffsetButton0) {
            g_pad.left = (event.data & 0x80) != 0;
        } else if (event.ofs == plat::kMouseOffsetButton0 + 1) {
            g_pad.right = (event.data & 0x80) != 0;
        }
    }
    // Runs after the whole batch, so the final button states apply to the movement whatever the
    // event order. A non-zero dx shuts out the X keys for both sticks, and a stick whose button is
    // up stays at 0.
    if (dx != 0) {
        if (g_pad.left) {
            pad->stick1X = Stick(dx, 5);
        }
        if (g_pad.right) {
            pad->stick2X = Stick(dx, 5);
        }
    } else {
        pad->stick1X = KeyAxis(keys, kNumpad4, kNumpad6);
        pad->stick2X = KeyAxis(keys, kKeyK, kKeySemicolon);
    }
    if (dy != 0) {
        // The negative factor reverses the sign of the mouse's Y delta.
        if (g_pad.left) {
            pad->stick1Y = Stick(dy, -5);
        }
        if (g_pad.right) {
            pad->stick2Y = Stick(dy, -5);
        }
    } else {
        pad->stick1Y = KeyAxis(keys, kNumpad2, kNumpad8);
        pad->stick2Y = KeyAxis(keys, kKeyL, kKeyO);
    }
    return pad->buttons;
}

uint32_t LwkUpdateKeyPad(LwkKeyPadRecord* pad) {
    return LwkUpdateKeyPadFrom(pad, g_pad.keys, g_pad.events, g_pad.eventCount);
}

int32_t HxlInitDebugInput() {
    // Releases what an earlier call created, so initialising again does not leak devices.
    HxlShutdownDebugInput();
    std::memset(&g_table.pads[1], 0, sizeof g_table.pads[1]);
    std::memset(&g_table.pads[2], 0, sizeof g_table.pads[2]);
    g_pad.left = g_pad.right = false;
    plat::InputResult result = plat::InputCreate(0x0800, &g_pad.system);
    if (result < 0) {
        g_pad.system = nullptr;
        return result;
    }
    void* window = HxlGetKxWindow();
    const uint32_t level = plat::kSclNonExclusive | plat::kSclBackground;
    plat::InputDevice* keyboard = nullptr;
    result = g_pad.system->CreateDevice(plat::kGuidSysKeyboard, &keyboard);
    if (result < 0) {
        // From here on a failure leaves the objects made so far in g_pad; the next shutdown or
        // initialisation releases them.
        return result;
    }
    g_pad.keyboard = keyboard;
    if ((result = keyboard->SetDataFormat(&plat::kDataFormatKeyboard)) < 0 ||
        (result = keyboard->SetCooperativeLevel(window, level)) < 0 || (result = SetBuffer(keyboard, 8)) < 0) {
        return result;
    }
    keyboard->Acquire();
    plat::InputDevice* mouse = nullptr;
    result = g_pad.system->CreateDevice(plat::kGuidSysMouse, &mouse);
    if (result < 0) {
        return result;
    }
    g_pad.mouse = mouse;
    if ((result = mouse->SetDataFormat(&plat::kDataFormatMouse)) < 0) {
        return result;
    }
    result = mouse->SetCooperativeLevel(window, level);
    // Only these three codes end the setup here. Another failure of SetCooperativeLevel falls
    // through, and the result of SetBuffer decides.
    if (result == plat::InputCode(0x80070006u) || result == plat::InputCode(0x80070015u) ||
        result == plat::InputCode(0x80070057u)) {
        return result;
    }
    // The layer has no event notification and the poll never waits, so no event is made.
    if ((result = SetBuffer(mouse, HXL_KEY_PAD_MOUSE_EVENTS)) < 0) {
        return result;
    }
    mouse->Acquire();
    return 0;
}

int32_t HxlPollDebugInput() {
    if (g_pad.keyboard == nullptr) {
        return 0;
    }
    std::memset(g_pad.keys, 0, sizeof g_pad.keys);
    if (g_pad.keyboard->GetDeviceState(sizeof g_pad.keys, g_pad.keys) < 0) {
        Reacquire(g_pad.keyboard);
    } else {
        // Must run before the events are cleared below, since it uses the mouse records of the
        // previous poll.
        LwkUpdateKeyPad(&g_table.pads[1]);
    }
    std::memset(g_pad.events, 0, sizeof g_pad.events);
    g_pad.eventCount = 0;
    if (g_pad.mouse == nullptr) {
        return 0;
    }
    // Goes in as the capacity of the event array and comes back as the number of records
    // delivered.
    uint32_t count = HXL_KEY_PAD_MOUSE_EVENTS;
    if (g_pad.mouse->GetDeviceData(sizeof(plat::DeviceObjectData), g_pad.events, &count, 0) < 0) {
        return Reacquire(g_pad.mouse);
    }
    g_pad.eventCount = count <= HXL_KEY_PAD_MOUSE_EVENTS ? count : HXL_KEY_PAD_MOUSE_EVENTS;
    return 0;
}

void HxlShutdownDebugInput() {
    // Devices go before the system that created them. The null tests and the resets below let this
    // run before any initialisation or twice in a row.
    if (g_pad.mouse != nullptr) {
        g_pad.mouse->Unacquire();
        g_pad.mouse->Release();
    }
    if (g_pad.keyboard != nullptr) {
        g_pad.keyboard->Unacquire();
        g_pad.keyboard->Release();
    }
    if (g_pad.system != nullptr) {
        g_pad.system->Release();
    }
    g_pad.mouse = nullptr;
    g_pad.keyboard = nullptr;
    g_pad.system = nullptr;
    g_pad.eventCount = 0;
}

LwkKeyPadRecord* HxlGetKeyPad(int32_t n) {
    return n >= 0 && n < HXL_KEY_PAD_RECORDS ? &g_table.pads[n] : nullptr;
}

plat::InputDevice* HxlGetDebugInputDevice(int32_t which) {
    return which == 0 ? g_pad.keyboard : which == 1 ? g_pad.mouse : nullptr;
}
