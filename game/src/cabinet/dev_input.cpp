#include "cabinet/dev_input.h"

#include "oxmere/ox_keyboard.h"
#include "oxmere/ox_mouse.h"
#include "oxmere/ox_pad.h"

OxKeybd* g_pDevKeyboard = nullptr;

namespace {

constexpr int kPadCount = 2;
constexpr int32_t kKeyRepeatDelay = 30;
constexpr int32_t kKeyRepeatInterval = 4;

OxPad* g_pads[kPadCount] = {nullptr, nullptr};
OxMouse* g_mouse = nullptr;

} // namespace

void DevInput_Init() {
    for (int port = 0; port < kPadCount; ++port) {
        delete g_pads[port];
        g_pads[port] = new OxPad(port);
    }
    delete g_pDevKeyboard;
    g_pDevKeyboard = new OxKeybd();
    g_pDevKeyboard->SetRepeat(kKeyRepeatDelay, kKeyRepeatInterval);
    delete g_mouse;
    g_mouse = new OxMouse();
}

void DevInput_Update() {
    // The readers are polled by their servers; the mouse bookkeeping comes later.
}

void DevInput_Exit() {
    for (OxPad*& pad : g_pads) {
        delete pad;
        pad = nullptr;
    }
    delete g_pDevKeyboard;
    g_pDevKeyboard = nullptr;
    delete g_mouse;
    g_mouse = nullptr;
}

OxPad* DevInput_GetPad(int port) {
    return port >= 0 && port < kPadCount ? g_pads[port] : nullptr;
}

OxMouse* DevInput_GetMouse() {
    return g_mouse;
}

int DevInput_IsMouseTrigger(int button) {
    return g_mouse != nullptr ? g_mouse->IsTrigger(button) : 0;
}

void DevInput_GetMousePos(float* x, float* y) {
    OxMousePoint point{0, 0, 0};
    if (g_mouse != nullptr) {
        g_mouse->GetPosition(&point);
    }
    if (x != nullptr) {
        *x = float(point.x);
    }
    if (y != nullptr) {
        *y = float(point.y);
    }
}
