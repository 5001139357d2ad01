// The developer key checks over pushed SDL key events through the operator keyboard reader: the
// chord, the press and the release of D with another key, frame by frame.
#include "ui/debug_key_chord.h"

#include "cabinet/dev_input.h"
#include "oxmere/ox_input.h"
#include "oxmere/ox_keyboard.h"
#include "oxmere_testing/capture.h"
#include "platform/input.h"

#include "input_support.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "keyboard_server_support.h"

#include <vector>

namespace {

using inputtest::PushKey;

// Feeds SDL key events to the keyboard server and asks the three D-key checks for their answer
// after each tick, which stands for one frame. Key state carries over from one tick to the next,
// so the order of the frames matters. The fixture opens the keyboard for each test and closes it
// afterwards.
class DebugKeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(keyboard_.Open());
    }
    void TearDown() override {
        keyboard_.Close();
    }
    oxtest::DebugCapture capture_;
    keyboardtest::KeyboardServer keyboard_;
};

TEST_F(DebugKeyTest, ChordPressAndReleaseFollowTheDKeyAndTheOtherKeyFrameByFrame) {
    struct Event {
        SDL_Scancode key;
        bool down;
    };
    const SDL_Scancode D = SDL_SCANCODE_D, K = SDL_SCANCODE_K;
    // The rows are one continuous sequence. Press needs K itself to go down while D is held, so D
    // arriving over a held K gives the chord alone. Release needs D still down, so letting both go
    // in one frame gives none.
    const struct {
        const char* name;
        std::vector<Event> events;
        bool chord, press, release;
    } frames[] = {
        {"D goes down alone", {{D, true}}, false, false, false},
        {"k goes down under D", {{K, true}}, true, true, false},
        {"both held", {}, false, false, false},
        {"k goes up under D", {{K, false}}, false, false, true},
        {"D goes up", {{D, false}}, false, false, false},
        {"k goes down without D", {{K, true}}, false, false, false},
        {"D goes down over a held k", {{D, true}}, true, false, false},
        {"k goes up and D with it", {{K, false}, {D, false}}, false, false, false},
        {"both go down in one frame", {{D, true}, {K, true}}, true, true, false},
        {"another key under D", {{K, false}, {SDL_SCANCODE_J, true}}, false, false, true},
    };
    for (const auto& f : frames) {
        SCOPED_TRACE(f.name);
        for (const Event& e : f.events)
            PushKey(e.key, e.down);
        // All events pushed for the row are taken in by this single tick, which is how two keys
        // can change in one frame.
        OxKeybdServerTick();
        EXPECT_EQ(IsDebugKeyChord(plat::kDikK), f.chord);
        EXPECT_EQ(IsDebugKeyPress(plat::kDikK), f.press);
        EXPECT_EQ(IsDebugKeyRelease(plat::kDikK), f.release);
    }
}

TEST_F(DebugKeyTest, WithoutTheKeyboardEveryCheckAnswersFalse) {
    PushKey(SDL_SCANCODE_D, true);
    PushKey(SDL_SCANCODE_K, true);
    OxKeybdServerTick();
    // Shows that the keys do register first, so the false answers below come from the keyboard
    // being gone.
    ASSERT_TRUE(IsDebugKeyChord(plat::kDikK));
    DevInput_Exit();
    EXPECT_FALSE(IsDebugKeyChord(plat::kDikK));
    EXPECT_FALSE(IsDebugKeyPress(plat::kDikK));
    EXPECT_FALSE(IsDebugKeyRelease(plat::kDikK));
}

} // namespace
