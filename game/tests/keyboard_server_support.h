// The operator keyboard as pushed SDL key events reach it: the event subsystem, the input window,
// the keyboard server and the debug devices over it. Open in SetUp, Close in the tear-down. Not
// thread safe.
#pragma once

#include "cabinet/dev_input.h"
#include "oxmere/ox_input.h"
#include "oxmere/ox_keyboard.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

namespace keyboardtest {

struct KeyboardServer {
    void Open() {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
        OxInputSetWindow(&window);
        OxKeybdServerSetWindow(&window);
        ASSERT_EQ(OxKeybdServerCreate(), 1);
        ASSERT_EQ(OxKeybdServerTick(), 1);
        DevInput_Init();
        ASSERT_NE(g_pDevKeyboard, nullptr);
    }
    void Close() {
        DevInput_Exit();
        OxKeybdServerDestroy();
        OxInputSetWindow(nullptr);
        OxKeybdServerSetWindow(nullptr);
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
    }

    int window = 0;
};

}  // namespace keyboardtest
