#include "cabinet/input_mgr.h"

#include "cabinet/dev_input.h"
#include "oxmere/ox_keyboard.h"
#include "platform/input.h"

#include <new>

CGameInput* g_CGameInput = nullptr;

namespace {

constexpr uint8_t kKeyStart = plat::kDikReturn;
constexpr uint8_t kKeyUp = plat::kDikUp;
constexpr uint8_t kKeyDown = plat::kDikDown;
constexpr uint8_t kKeyLeft = plat::kDikLeft;
constexpr uint8_t kKeyRight = plat::kDikRight;
constexpr uint8_t kKeyDispenserReset = plat::kDikA;
constexpr uint8_t kKeyChord = plat::kDikD;
constexpr uint8_t kKeyDispenserError = plat::kDikE;
constexpr uint8_t kKeyTicketSensor = plat::kDikC;

// The keyboard answers for device 0 only, and only while the manager exists.
const OxKeybd* KeyboardFor(int32_t device) {
    if (device != 0 || g_CGameInput == nullptr) {
        return nullptr;
    }
    return g_pDevKeyboard;
}

int Trigger(int32_t device, uint8_t key) {
    const OxKeybd* keyboard = KeyboardFor(device);
    return keyboard != nullptr && keyboard->IsTrigger(key) ? 1 : 0;
}

int Press(int32_t device, uint8_t key) {
    const OxKeybd* keyboard = KeyboardFor(device);
    return keyboard != nullptr && keyboard->IsPress(key) ? 1 : 0;
}

// The chord key and `key` both held, one of them pressed this frame.
int Chord(uint8_t key) {
    const OxKeybd* keyboard = KeyboardFor(0);
    if (keyboard == nullptr || !keyboard->IsPress(kKeyChord) || !keyboard->IsPress(key)) {
        return 0;
    }
    return keyboard->IsTrigger(kKeyChord) || keyboard->IsTrigger(key) ? 1 : 0;
}

} // namespace

CGameInput::CGameInput(RvTask* parent) : RvTask(parent) {
    g_CGameInput = this;
}

CGameInput::~CGameInput() {
    if (g_CGameInput == this) {
        g_CGameInput = nullptr;
    }
}

CGameInput* CGameInput_Create(RvTask* parent) {
    if (parent == nullptr) {
        return nullptr;
    }
    if (g_CGameInput == nullptr) {
        new (std::nothrow) CGameInput(parent);
    }
    return g_CGameInput;
}

int InputMgr_Exists() {
    return g_CGameInput != nullptr ? 1 : 0;
}

int InputMgr_IsStartTrigger(int32_t device) {
    return Trigger(device, kKeyStart);
}

int InputMgr_IsStartPress(int32_t device) {
    return Press(device, kKeyStart);
}

int InputMgr_IsStartTriggerPrimary() {
    return Trigger(0, kKeyStart);
}

int InputMgr_IsUpTrigger(int32_t device) {
    return Trigger(device, kKeyUp);
}

int InputMgr_IsUpPress(int32_t device) {
    return Press(device, kKeyUp);
}

int InputMgr_IsDownTrigger(int32_t device) {
    return Trigger(device, kKeyDown);
}

int InputMgr_IsDownPress(int32_t device) {
    return Press(device, kKeyDown);
}

int InputMgr_IsLeftTrigger(int32_t device) {
    return Trigger(device, kKeyLeft);
}

int InputMgr_IsLeftPress(int32_t device) {
    return Press(device, kKeyLeft);
}

int InputMgr_IsRightTrigger(int32_t device) {
    return Trigger(device, kKeyRight);
}

int InputMgr_IsRightPress(int32_t device) {
    return Press(device, kKeyRight);
}

int InputMgr_IsButtonATrigger(int32_t /*device*/) {
    return 0;
}

int InputMgr_IsButtonAPress(int32_t /*device*/) {
    return 0;
}

int InputMgr_IsButtonBTrigger(int32_t /*device*/) {
    return 0;
}

int InputMgr_IsButtonBPress(int32_t /*device*/) {
    return 0;
}

int InputMgr_GetAux1() {
    return Press(0, kKeyDispenserReset);
}

int InputMgr_GetAux2() {
    return Chord(kKeyDispenserError);
}

int InputMgr_GetAux3() {
    return Chord(kKeyTicketSensor);
}
