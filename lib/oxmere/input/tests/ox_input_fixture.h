// Shared set-up of the input server tests: SDL's event and controller subsystems for pushed events
// and virtual controllers, the input windows, and a clean slate of servers afterwards.
#pragma once

#include "input_support.h"
#include "oxmere/ox_input.h"
#include "oxmere_testing/capture.h"

#include <gtest/gtest.h>

namespace oxinputtest {

class InputServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS | SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER), 0)
            << SDL_GetError();
        OxInputSetWindow(&window_);
        OxKeybdServerSetWindow(&window_);
        OxMouseServerSetWindow(&window_);
    }

    void TearDown() override {
        if (OxPadServerGet()) {
            OxPadServerDestroy();
        }
        if (OxMouseServerGet()) {
            OxMouseServerDestroy();
        }
        if (OxKeybdServerGet()) {
            OxKeybdServerDestroy();
        }
        OxInputSetWindow(nullptr);
        OxKeybdServerSetWindow(nullptr);
        OxMouseServerSetWindow(nullptr);
        OxInputSetWindowOriginFunc(nullptr);
        SDL_QuitSubSystem(SDL_INIT_EVENTS | SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
    }

    oxtest::DebugCapture capture_;
    int window_ = 0; // stands for the window handle
};

} // namespace oxinputtest
