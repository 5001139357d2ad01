// The game input manager's keyboard queries for device 0, driven by pushed SDL key events through
// the operator keyboard reader.
#include "cabinet/input_mgr.h"

#include "cabinet/dev_input.h"
#include "oxmere/ox_input.h"
#include "oxmere/ox_keyboard.h"
#include "oxmere_testing/capture.h"
#include "rovane/rv_task.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "keyboard_server_support.h"

namespace {

// Queues a key event with only its type, state and scancode set. Nothing reads it until the next
// OxKeybdServerTick, so a test must tick before it asks. The fatal assertion needs a void function
// and leaves only this helper, not the calling test.
void PushKey(SDL_Scancode scancode, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = scancode;
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

class GameInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure inside Open would return from Open alone; the wrapper makes SetUp stop
        // as well.
        ASSERT_NO_FATAL_FAILURE(keyboard_.Open());
        // No manager is made here, so that a test can first check the queries without one.
        root_ = new RvTask(&system_);
    }
    void TearDown() override {
        keyboard_.Close();
    }

    struct Queries {
        int start_t, start_p, up_t, up_p, down_t, down_p, left_t, left_p, right_t, right_p;
    };
    // The initialiser fills Queries by position and every field is an int, so a call out of the
    // declared order would compile and land in the wrong field.
    static Queries Ask(int32_t device) {
        return {InputMgr_IsStartTrigger(device), InputMgr_IsStartPress(device),
                InputMgr_IsUpTrigger(device),    InputMgr_IsUpPress(device),
                InputMgr_IsDownTrigger(device),  InputMgr_IsDownPress(device),
                InputMgr_IsLeftTrigger(device),  InputMgr_IsLeftPress(device),
                InputMgr_IsRightTrigger(device), InputMgr_IsRightPress(device)};
    }
    static int Sum(const Queries& q) {
        return q.start_t + q.start_p + q.up_t + q.up_p + q.down_t + q.down_p + q.left_t + q.left_p +
               q.right_t + q.right_p;
    }

    // Members are destroyed in reverse order: the task system goes before the keyboard, and the
    // capture goes last.
    oxtest::DebugCapture capture_;
    keyboardtest::KeyboardServer keyboard_;
    RvTaskSystem system_;
    RvTask* root_ = nullptr;
};

TEST_F(GameInputTest, EachKeyDrivesItsOwnTriggerForOneFrameAndItsPressWhileHeld) {
    ASSERT_NE(CGameInput_Create(root_), nullptr);
    EXPECT_EQ(InputMgr_Exists(), 1);

    const struct {
        SDL_Scancode key;
        // Pointers to members let one loop body pick each key's own two answers out of Queries.
        int Queries::*trigger;
        int Queries::*press;
    } keys[] = {
        {SDL_SCANCODE_RETURN, &Queries::start_t, &Queries::start_p},
        {SDL_SCANCODE_UP, &Queries::up_t, &Queries::up_p},
        {SDL_SCANCODE_DOWN, &Queries::down_t, &Queries::down_p},
        {SDL_SCANCODE_LEFT, &Queries::left_t, &Queries::left_p},
        {SDL_SCANCODE_RIGHT, &Queries::right_t, &Queries::right_p},
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(SDL_GetScancodeName(k.key));
        PushKey(k.key, true);
        OxKeybdServerTick();
        Queries q = Ask(0);
        EXPECT_EQ(q.*k.trigger, 1);
        EXPECT_EQ(q.*k.press, 1);
        // Trigger and press already gave 1 each, so a sum of 2 leaves nothing for the other eight.
        EXPECT_EQ(Sum(q), 2);      // no other query answers
        // The keyboard is device 0 only, but the direction press queries always answer for
        // device 0.
        EXPECT_EQ(Sum(Ask(1)), k.key == SDL_SCANCODE_RETURN ? 0 : 1);
        if (k.key == SDL_SCANCODE_RETURN) {
            EXPECT_EQ(InputMgr_IsStartTriggerPrimary(), 1);
        }

        OxKeybdServerTick(); // held: no new trigger
        q = Ask(0);
        EXPECT_EQ(q.*k.trigger, 0);
        EXPECT_EQ(q.*k.press, 1);

        // The key must come up before the next round, or its press would add to that key's sum of
        // 2.
        PushKey(k.key, false);
        OxKeybdServerTick();
        EXPECT_EQ(Sum(Ask(0)), 0);
    }

    // Keys that are not the game's answer nothing, nor do the buttons.
    PushKey(SDL_SCANCODE_A, true);
    PushKey(SDL_SCANCODE_SPACE, true);
    OxKeybdServerTick();
    EXPECT_EQ(Sum(Ask(0)), 0);
    EXPECT_EQ(InputMgr_IsButtonATrigger(0) + InputMgr_IsButtonAPress(0) + InputMgr_IsButtonBTrigger(0) +
                  InputMgr_IsButtonBPress(0),
              0);
}

TEST_F(GameInputTest, WithoutTheManagerOrTheKeyboardEveryQueryAnswersZero) {
    EXPECT_EQ(InputMgr_Exists(), 0);
    // A null parent makes no manager, so the query below still runs without one.
    EXPECT_EQ(CGameInput_Create(nullptr), nullptr);
    PushKey(SDL_SCANCODE_RETURN, true);
    OxKeybdServerTick();
    EXPECT_EQ(Sum(Ask(0)), 0); // the key is down but no manager exists

    CGameInput* input = CGameInput_Create(root_);
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(CGameInput_Create(root_), input); // one manager
    // Return went down before the manager existed and no tick has run since, so the held state
    // comes from the keyboard reader.
    EXPECT_EQ(InputMgr_IsStartPress(0), 1);

    DevInput_Exit(); // the keyboard reader goes away
    EXPECT_EQ(Sum(Ask(0)), 0);
    DevInput_Init();

    // The killed task is deleted by the sweep, so the global is checked after it and `input` must
    // not be used again.
    input->Kill();
    system_.Sweep();
    EXPECT_EQ(InputMgr_Exists(), 0);
    EXPECT_EQ(g_CGameInput, nullptr);
}

} // namespace
