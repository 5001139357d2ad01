// The first runner's opening: the table's rows fire in order as the tracker distance passes
// them, several in one frame when it jumps; a pause holds the table; the runner is done at 190
// and the opening finished at 235.
#include "app/pause_mgr.h"
#include "cabinet/dev_input.h"
#include "cabinet/input_mgr.h"
#include "oxmere/ox_input.h"
#include "oxmere/ox_keyboard.h"
#include "rovane/rv_task.h"
#include "runner/character.h"
#include "runner/opening_guide.h"
#include "script_test_support.h"
#include "ui/gesture_widgets.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

namespace {

class OpeningGuideTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        PauseMgr_Reset();
        runner = new Character(false, 0);
        runner->hasTracker = 1;  // the run queries answer the runner's own figures
        delete runner->openingGuide;
        runner->openingGuide = new OpeningGuide(runner);
        guide = runner->openingGuide;
    }
    void TearDown() override {
        runner->Release();
        PauseMgr_Reset();
        ScriptTest::TearDown();
    }
    void At(float total) {
        runner->totalDistance = total;
        guide->Update();
    }

    Character* runner = nullptr;
    OpeningGuide* guide = nullptr;
};

TEST_F(OpeningGuideTest, RowsFireInTableOrderAsTheDistancePassesThem) {
    EXPECT_EQ(OpeningGuideIsActive(), 1);
    At(9.9f);
    EXPECT_EQ(guide->GetNextRow(), 0);
    At(10.0f);
    EXPECT_EQ(guide->GetNextRow(), 1);
    EXPECT_EQ(guide->GetSign()->IsWarningShown(), 1);
    // A jump past 50 and 70 fires the sign, the prompt and the command together.
    At(75.0f);
    EXPECT_EQ(guide->GetNextRow(), 4);
    EXPECT_EQ(guide->GetSign()->IsSignShown(), 1);
    EXPECT_EQ(guide->GetSign()->GetKind(), 0);
    EXPECT_EQ(guide->GetSign()->GetHoldDuration(), 30);
    EXPECT_EQ(guide->GetPrompt()->GetKind(), 3);
    At(160.0f);
    EXPECT_EQ(guide->GetNextRow(), 11);
    At(165.0f);  // the sign's warning leaves on its next update
    EXPECT_EQ(guide->GetSign()->IsWarningShown(), 0) << "toggled back";
    EXPECT_EQ(guide->IsDone(), 0);
    At(190.0f);
    EXPECT_EQ(guide->IsDone(), 1);
    EXPECT_EQ(guide->IsFinished(), 0);
    EXPECT_EQ(OpeningGuideIsActive(), 1);
    At(235.0f);
    EXPECT_EQ(guide->IsFinished(), 1);
    EXPECT_EQ(OpeningGuideIsActive(), 0);
    At(300.0f);  // finished: nothing more
    EXPECT_EQ(guide->GetNextRow(), OpeningGuide::kRowCount);
}

TEST_F(OpeningGuideTest, APauseAboveLevelTwoHoldsTheTableUntilItEnds) {
    PauseMgr_SetTopLevel(3);
    At(100.0f);
    EXPECT_EQ(guide->GetNextRow(), 0);
    PauseMgr_SetTopLevel(2);
    At(100.0f);
    EXPECT_EQ(guide->GetNextRow(), 6) << "the rows passed during the pause fire together";
    EXPECT_EQ(guide->GetPrompt()->GetKind(), 2);
}

TEST_F(OpeningGuideTest, WithoutAGuideTheRunnerHasNoOpening) {
    delete runner->openingGuide;
    runner->openingGuide = nullptr;
    EXPECT_EQ(OpeningGuideIsActive(), 0);
}

// The start key through the operator keyboard, device 0.
class OpeningSkipTest : public OpeningGuideTest {
protected:
    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
        OxInputSetWindow(&window);
        OxKeybdServerSetWindow(&window);
        ASSERT_EQ(OxKeybdServerCreate(), 1);
        ASSERT_EQ(OxKeybdServerTick(), 1);
        DevInput_Init();
        root = new RvTask(&system);
        ASSERT_NE(CGameInput_Create(root), nullptr);
        OpeningGuideTest::SetUp();
        ASSERT_TRUE(ScriptMgr_RunString("TRANSFER_LENGTH = 300"));
    }
    void TearDown() override {
        OpeningGuideTest::TearDown();
        DevInput_Exit();
        OxKeybdServerDestroy();
        OxInputSetWindow(nullptr);
        OxKeybdServerSetWindow(nullptr);
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
    }
    static void Key(bool down) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = SDL_SCANCODE_RETURN;
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
        OxKeybdServerTick();
    }
    // One update at that run distance with the start key going down.
    void PressStartAt(float run) {
        runner->runDistance = run;
        Key(true);
        ASSERT_EQ(InputMgr_IsStartTriggerPrimary(), 1);
        guide->Update();
        Key(false);
    }
    int window = 0;
    RvTaskSystem system;
    RvTask* root = nullptr;
};

TEST_F(OpeningSkipTest, StartSkipsOnlyBetweenFortyAndTwentyBeforeTheTransfer) {
    struct Case {
        float run;
        int32_t state;  // after the press
    };
    const Case cases[] = {{30.0f, OpeningGuide::kSkipWaiting}, {50.0f, OpeningGuide::kSkipFading},
                          {290.0f, OpeningGuide::kSkipArmed}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "run distance " << c.run);
        delete runner->openingGuide;
        runner->openingGuide = new OpeningGuide(runner);
        guide = runner->openingGuide;
        runner->totalDistance = 0.0f;
        runner->runDistance = c.run;
        guide->Update();  // arms past 40
        PressStartAt(c.run);
        EXPECT_EQ(guide->GetSkipState(), c.state);
    }
    // The skip: once the fade has ended, only the done and finished rows remain.
    guide->Update();
    EXPECT_EQ(guide->GetSkipState(), OpeningGuide::kSkipArmed) << "at 290 it stays armed";
    delete runner->openingGuide;
    runner->openingGuide = new OpeningGuide(runner);
    guide = runner->openingGuide;
    runner->runDistance = 50.0f;
    guide->Update();
    PressStartAt(50.0f);
    guide->Update();
    EXPECT_EQ(guide->GetSkipState(), OpeningGuide::kSkipped);
    EXPECT_EQ(guide->GetNextRow(), 12);
    EXPECT_EQ(guide->GetPrompt()->IsActive(), 0);
    At(150.0f);
    EXPECT_EQ(guide->GetNextRow(), 12);
    EXPECT_EQ(guide->GetPrompt()->GetKind(), -1) << "no row before 12 fired";
    At(190.0f);
    EXPECT_EQ(guide->IsDone(), 1);
    At(235.0f);
    EXPECT_EQ(guide->IsFinished(), 1);
}

} // namespace
