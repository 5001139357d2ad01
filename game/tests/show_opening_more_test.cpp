// The opening guide a runner makes for itself: only in the game mode, and while it runs the
// runner takes no input and runs at 0.7 of its speed.
#include "app/frame_timer.h"
#include "app/mode_ctrl.h"
#include "app/pause_mgr.h"
#include "rovane/rv_task.h"
#include "runner/character.h"
#include "runner/opening_guide.h"
#include "scene/scene_mgr.h"
#include "script_test_support.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class OpeningModeTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        FrameTimer_Init(kFrameTimerGameConfig);
        FrameTimer_SetFps(60);
        PauseMgr_Reset();
        system = std::make_unique<RvTaskSystem>();
    }
    void TearDown() override {
        if (runner != nullptr) runner->Release();
        runner = nullptr;
        ModeCtrl_Destroy();
        system.reset();
        PauseMgr_Reset();
        FrameTimer_Exit();
        ScriptTest::TearDown();
    }
    // The mode controller in `mode`, then a whole runner made in it.
    void RunnerInMode(int mode) {
        ASSERT_NE(ModeCtrl_Create(system.get()), nullptr);
        ModeCtrl_RequestMode(mode);
        // The first pass takes the current mode down, the next one starts the requested mode.
        for (int i = 0; i < 3 && ModeCtrl_GetMode() != mode; ++i) {
            system->RunPreUpdate();
            system->Sweep();
        }
        ASSERT_EQ(ModeCtrl_GetMode(), mode);
        const ZeVector at = {0.0f, 0.0f, 0.0f, 1.0f};
        const ZeQuaternion turn = {0.0f, 0.0f, 0.0f, 1.0f};
        runner = new Character(false, 0, at, turn);
    }

    std::unique_ptr<RvTaskSystem> system;
    Character* runner = nullptr;
};

TEST_F(OpeningModeTest, OnlyTheGameModesRunnerMakesAnOpening) {
    struct Case {
        int mode;
        bool guide;
    } cases[] = {{9, true}, {3, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_NO_FATAL_FAILURE(RunnerInMode(c.mode));
        EXPECT_EQ(runner->openingGuide != nullptr, c.guide);
        EXPECT_EQ(OpeningGuideIsActive(), c.guide ? 1 : 0);
        if (c.guide) {
            // Until the guide is done the runner runs at 0.7 of its speed.
            runner->speedRate = 1.0f;
            runner->PreUpdate();
            EXPECT_FLOAT_EQ(runner->speedRate, 0.7f);
        }
        runner->Release();
        runner = nullptr;
        ModeCtrl_Destroy();
        system->Sweep();
    }
}

}  // namespace
