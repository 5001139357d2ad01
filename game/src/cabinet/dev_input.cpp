/*
 * Creates the operator input readers, samples the mouse once a frame and answers queries from that
 * sample. DevInput_Init builds the pads before the mouse, because the mouse step also installs the
 * pads' keyboard maps. DevInput_Update refreshes the shared position and button masks, which the
 * mouse query functions read without touching the device. It also counts down to a single
 * re-creation of the pads. DevInput_Exit deletes the readers and clears the mouse state.
 */
#include "cabinet/dev_input.h"

#include "app/display_mode.h"
#include "oxmere/ox_keyboard.h"
#include "oxmere/ox_mouse.h"
#include "oxmere/ox_pad.h"
#include "platform/input.h"

OxKeybd* g_pDevKeyboard = nullptr;

namespace {

constexpr int kPadCount = 2;
constexpr int32_t kKeyRepeatDelay = 30;
constexpr int32_t kKeyRepeatInterval = 4;
constexpr float kPadRepeatDelay = 30.0f;
constexpr float kPadRepeatInterval = 4.0f;
constexpr int32_t kPadRecreateFrames = 3;
constexpr uint32_t kPadMode = 1;
constexpr int16_t kPadDeadZone = 0x20;
constexpr int kDeadZoneAxes[] = {1, 0, 3, 2};

// The first argument fills the lower half: Word(0x400, 0x500) is 0x0000050000000400.
constexpr uint64_t Word(uint32_t low, uint32_t high) {
    return uint64_t(low) | (uint64_t(high) << 32);
}

// The table is handed over as a bare pointer, so the zero row is what marks its end, and it must
// outlive the pads that point to it.
const OxPadRemap kPadRemap[] = {
    {Word(0x50, 0), Word(0x01000000, 0)},   {Word(0x20, 0), Word(0x02000000, 0)},
    {Word(0x400, 0x500), Word(0x04000000, 0)}, {Word(0x800, 0xA00), Word(0x08000000, 0)},
    {Word(1, 1), Word(0x10000000, 0)},      {Word(2, 2), Word(0x20000000, 0)},
    {Word(4, 4), Word(0x40000000, 0)},      {Word(8, 8), Word(0x80000000, 0)},
    {0, 0},
};

const OxPadKeyMap kPad0Keys[] = {
    {plat::kDikA, 0x0010},      {plat::kDikB, 0x0020},    {plat::kDikC, 0x0040},    {plat::kDikX, 0x0080},
    {plat::kDikY, 0x0100},      {plat::kDikZ, 0x0200},    {plat::kDikL, 0x0400},    {plat::kDikR, 0x0800},
    {plat::kDikUp, 0x0001},     {plat::kDikDown, 0x0002}, {plat::kDikLeft, 0x0004}, {plat::kDikRight, 0x0008},
    {plat::kDikReturn, 0x1000}, {plat::kDikBack, 0x2000}, {0, 0},
};

// The same fourteen pad bits in the same order as kPad0Keys, with a zero row at the end.
const OxPadKeyMap kPad1Keys[] = {
    {211, 0x0010}, {207, 0x0020}, {209, 0x0040}, {210, 0x0080}, {199, 0x0100}, {201, 0x0200},
    {71, 0x0400},  {73, 0x0800},  {72, 0x0001},  {80, 0x0002},  {75, 0x0004},  {77, 0x0008},
    {181, 0x1000}, {74, 0x2000},  {0, 0},
};

struct MousePoint {
    float x, y, z;
};

OxPad* g_pads[kPadCount] = {nullptr, nullptr};
int32_t g_pad_countdown = 0;
OxMouse* g_mouse = nullptr;
uint32_t g_mouse_present = 0;
uint32_t g_position_valid = 0;
MousePoint g_position = {0, 0, 0};
MousePoint g_previous = {0, 0, 0};
MousePoint g_raw = {0, 0, 0};
uint8_t g_masks[4] = {0, 0, 0, 0}; // held, pressed, released, repeating

// Deleting first lets this serve both set-up and re-creation; on the first run the pointers are
// null. The new pads have no keyboard map until DevInput_CreateMouse sets one.
void DevInput_CreatePads() {
    for (int port = 0; port < kPadCount; ++port) {
        delete g_pads[port];
        OxPad* pad = new OxPad(port);
        g_pads[port] = pad;
        pad->SetMode(kPadMode);
        for (int axis : kDeadZoneAxes) {
            pad->m_Axes[axis].dead_zone = kPadDeadZone;
        }
        pad->m_pRemap = kPadRemap;
        pad->m_fRepeatDelay = kPadRepeatDelay;
        pad->m_fRepeatInterval = kPadRepeatInterval;
    }
}

// Needs both pads to exist, and overwrites g_mouse without deleting it, so the caller deletes the
// old mouse first.
void DevInput_CreateMouse() {
    g_mouse = new OxMouse();
    g_position_valid = 0;
    g_position = g_previous = g_raw = {0, 0, 0};
    g_mouse_present = 1;
    g_pads[0]->SetKeyMap(kPad0Keys);
    g_pads[1]->SetKeyMap(kPad1Keys);
}

void DevInput_UpdateMouse() {
    g_previous = g_position;
    if (g_mouse != nullptr) {
        OxMousePoint point{0, 0, 0};
        g_mouse->GetPosition(&point);
        int32_t width = 0;
        int32_t height = 0;
        GetScreenSize(&width, &height);
        // The upper limits are exclusive: on a 640 by 480 screen x = 639 is accepted and 640 is
        // not.
        if (point.x >= 0 && point.x < width && point.y >= 0 && point.y < height) {
            g_position_valid = 1;
            g_position = {float(point.x), float(point.y), 0.0f};
            g_raw = {float(point.x), float(point.y), float(point.wheel)};
        } else {
            g_position_valid = 0; // the position stays where it was
        }
    }
    // Cleared even when there is no mouse, so no button stays held from an earlier frame.
    for (uint8_t& mask : g_masks) {
        mask = 0;
    }
    if (g_mouse != nullptr) {
        for (int button = 0; button < OX_MOUSE_BUTTON_COUNT; ++button) {
            const uint8_t bit = uint8_t(1u << button);
            g_masks[0] |= g_mouse->IsPress(button) ? bit : 0;
            g_masks[1] |= g_mouse->IsTrigger(button) ? bit : 0;
            g_masks[2] |= g_mouse->IsRelease(button) ? bit : 0;
            g_masks[3] |= g_mouse->IsRepeat(button) ? bit : 0;
        }
    }
}

// The range check keeps the shift inside the eight mask bits. With a mask of 5, buttons 0 and 2
// give 1 and button 1 gives 0.
int MaskBit(int mask, int button) {
    return button >= 0 && button < 8 && (g_masks[mask] & (1u << button)) != 0 ? 1 : 0;
}

} // namespace

void DevInput_Init() {
    DevInput_CreatePads();
    g_pad_countdown = kPadRecreateFrames;
    delete g_pDevKeyboard;
    g_pDevKeyboard = new OxKeybd();
    g_pDevKeyboard->SetRepeat(kKeyRepeatDelay, kKeyRepeatInterval);
    delete g_mouse;
    DevInput_CreateMouse();
}

void DevInput_Update() {
    DevInput_UpdateMouse();
    // The count runs 3, 2, 1, 0, so the third update replaces the pads, and it then rests at 0.
    // The old pads are deleted at that point, so pointers taken earlier from DevInput_GetPad must
    // be fetched again.
    if (g_pad_countdown > 0) {
        --g_pad_countdown;
        if (g_pad_countdown == 0) {
            // As the system has always done: the new pads get no keyboard maps.
            DevInput_CreatePads();
        }
    }
}

void DevInput_Exit() {
    // Iterates by reference so that the array itself is set to null, which DevInput_GetPad then
    // returns.
    for (OxPad*& pad : g_pads) {
        delete pad;
        pad = nullptr;
    }
    delete g_pDevKeyboard;
    g_pDevKeyboard = nullptr;
    delete g_mouse;
    g_mouse = nullptr;
    g_mouse_present = 0;
    g_position_valid = 0;
    g_position = g_previous = g_raw = {0, 0, 0};
    for (uint8_t& mask : g_masks) {
        mask = 0; // no button of a mouse that is gone reads as pressed
    }
    // Stops a later DevInput_Update from creating pads again after the exit.
    g_pad_countdown = 0;
}

OxPad* DevInput_GetPad(int port) {
    return port >= 0 && port < kPadCount ? g_pads[port] : nullptr;
}

OxMouse* DevInput_GetMouse() {
    return g_mouse;
}

int DevInput_IsMousePress(int button) {
    return MaskBit(0, button);
}

int DevInput_IsMouseTrigger(int button) {
    return MaskBit(1, button);
}

int DevInput_IsMouseRelease(int button) {
    return MaskBit(2, button);
}

void DevInput_GetMousePos(float* x, float* y) {
    if (x != nullptr) {
        *x = g_position.x;
    }
    if (y != nullptr) {
        *y = g_position.y;
    }
}

int DevInput_IsMousePosValid() {
    return g_position_valid != 0 ? 1 : 0;
}

const OxPadRemap* DevInput_GetPadRemap() {
    return kPadRemap;
}

const OxPadKeyMap* DevInput_GetPadKeyMap(int port) {
    return port == 0 ? kPad0Keys : port == 1 ? kPad1Keys : nullptr;
}
