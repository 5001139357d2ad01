// Input fed to the framework's devices by the behaviour tests: a virtual pad in slot 0, and the
// mouse and keyboard of the framework input fed records frame by frame.
#pragma once

#include "common/lwk_input.h"
#include "common/lwk_input_devices.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstring>

namespace momtest {

// A virtual joystick attached before the framework input, so that it becomes pad slot 0.
class PadScope {
public:
    PadScope() {
        EXPECT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS | SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER), 0)
            << SDL_GetError();
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_UNKNOWN;
        desc.naxes = 6;
        desc.nbuttons = 12;
        desc.nhats = 1;
        desc.name = "Stick";
        index = SDL_JoystickAttachVirtualEx(&desc);
        EXPECT_GE(index, 0) << SDL_GetError();
        stick = SDL_JoystickOpen(index);
        EXPECT_NE(stick, nullptr);
        EXPECT_EQ(LwkCreateInput(nullptr), 1);
        pad = dynamic_cast<LwkPad*>(LwkGetInputDevice(0));
        EXPECT_NE(pad, nullptr);
    }
    ~PadScope() {
        LwkDestroyInput();
        SDL_JoystickClose(stick);
        SDL_JoystickDetachVirtual(index);
        SDL_QuitSubSystem(SDL_INIT_EVENTS | SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
    }
    int index = -1;
    SDL_Joystick* stick = nullptr;
    LwkPad* pad = nullptr;
};

// One frame of the mouse at (x, y) with the buttons down (bit n: button n).
inline void FeedMouse(float x, float y, uint32_t buttons) {
    LwkMouseRecord r;
    r.x = x;
    r.y = y;
    r.buttons = buttons;
    LwkGetMouse()->UpdateFrom(r);
}

// One frame of the keyboard with the key down (-1: none).
inline void FeedKey(int32_t down) {
    uint8_t row[LWK_KEY_COUNT];
    std::memset(row, 0, sizeof(row));
    if (down >= 0 && down < LWK_KEY_COUNT) {
        row[down] = 0x80;
    }
    LwkGetKeyboard()->UpdateFrom(row);
}

// The framework input for the test's life, with the mouse and keyboard fed by the test.
class FedInput {
public:
    FedInput() { EXPECT_EQ(LwkCreateInput(nullptr), 1); }
    ~FedInput() { LwkDestroyInput(); }
    void Mouse(float x, float y, uint32_t buttons) { FeedMouse(x, y, buttons); }
    void Key(int32_t down) { FeedKey(down); }
};

} // namespace momtest
