// Arrow keys pushed through the keyboard server into device 0's triggers, and a frame driver
// for the spring gesture game at a frame delta of 1.
#pragma once

#include "cabinet/dev_input.h"
#include "cabinet/input_mgr.h"
#include "oxmere/ox_input.h"
#include "oxmere/ox_keyboard.h"
#include "rovane/rv_task.h"
#include "runner/spring_gesture.h"
#include "ui/gesture_widgets.h"

#include "input_support.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <initializer_list>

namespace show_gesture_test {

class GestureKeys {
public:
    void Up(RvTask* root) {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
        OxInputSetWindow(&window_);
        OxKeybdServerSetWindow(&window_);
        ASSERT_EQ(OxKeybdServerCreate(), 1);
        ASSERT_EQ(OxKeybdServerTick(), 1);
        DevInput_Init();
        ASSERT_NE(CGameInput_Create(root), nullptr);
    }
    void Down() {
        DevInput_Exit();
        OxKeybdServerDestroy();
        OxInputSetWindow(nullptr);
        OxKeybdServerSetWindow(nullptr);
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
    }

    static SDL_Scancode Scancode(int32_t kind) {
        switch (kind) {
        case SpringGestureSequence::kUp: return SDL_SCANCODE_UP;
        case SpringGestureSequence::kDown: return SDL_SCANCODE_DOWN;
        case SpringGestureSequence::kLeft: return SDL_SCANCODE_LEFT;
        default: return SDL_SCANCODE_RIGHT;
        }
    }

    // One frame of the sequence with the given directions going down this frame.
    static void Frame(SpringGestureSequence& seq, std::initializer_list<int32_t> kinds = {}) {
        for (int32_t k : kinds) inputtest::PushKey(Scancode(k), true);
        OxKeybdServerTick();
        DevInput_Update();
        for (int32_t k : kinds) inputtest::PushKey(Scancode(k), false);
        seq.Update();
        if (kinds.size() != 0) {
            OxKeybdServerTick();
            DevInput_Update();
        }
    }

    // Frames until the current gesture's input window is open (at most `limit`).
    static bool RunToWindow(SpringGestureSequence& seq, int limit = 400) {
        for (int i = 0; i < limit; ++i) {
            if (seq.cursorStopped != 0 && seq.judged == 0 && seq.timeLeft > 0.0f) return true;
            Frame(seq);
        }
        return false;
    }

private:
    int window_ = 0;
};

// A direction other than `kind`.
inline int32_t Other(int32_t kind) { return (kind + 1) % 4; }

}  // namespace show_gesture_test
