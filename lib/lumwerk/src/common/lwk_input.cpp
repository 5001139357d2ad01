// Getters of the framework's input devices.
#include "common/lwk_input.h"

LwkMouse* LwkGetMouse() {
    return nullptr;
}

LwkKeyboard* LwkGetKeyboard() {
    return nullptr;
}
