/*
 * Reads the developer keyboard for keys combined with a held D: the chord accepts either key going
 * down last, while the press and release checks look only at the other key's change.
 */
#include "ui/debug_key_chord.h"

#include "cabinet/dev_input.h"
#include "oxmere/ox_keyboard.h"
#include "platform/input.h"

bool IsDebugKeyChord(uint8_t key) {
    const OxKeybd* keyboard = g_pDevKeyboard;
    if (keyboard == nullptr || !keyboard->IsPress(plat::kDikD) || !keyboard->IsPress(key)) {
        return false;
    }
    return keyboard->IsTrigger(plat::kDikD) || keyboard->IsTrigger(key);
}

bool IsDebugKeyPress(uint8_t key) {
    const OxKeybd* keyboard = g_pDevKeyboard;
    return keyboard != nullptr && keyboard->IsPress(plat::kDikD) && keyboard->IsTrigger(key);
}

bool IsDebugKeyRelease(uint8_t key) {
    const OxKeybd* keyboard = g_pDevKeyboard;
    return keyboard != nullptr && keyboard->IsPress(plat::kDikD) && keyboard->IsRelease(key);
}
