// The automatic player's missile run, its lane moves from the middle lane and its gesture
// timing, over a small stage object index and a runner without a scene whose distance, lane and
// speed the tests set.
#include "runner/auto_play.h"
#include "runner/auto_play_states.h"

#include "app/frame_timer.h"
#include "app/mt_random.h"
#include "app/script_mgr.h"
#include "boss/boss_missile.h"
#include "runner/character.h"
#include "runner/spring_gesture.h"
#include "script_test_support.h"
#include "track/testing/track_fixture.h"
#include "zerith/ze_scalar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int32_t kMissile = 2097152;

class AutoPlayMoreTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        FrameTimer_Init(kFrameTimerGameConfig);
        FrameTimer_SetFps(60);
        GameSpeed = 1.0f;
        ASSERT_TRUE(ScriptMgr_RunString("AUTOPLAY_ENABLE = true"));
        Fresh();
    }
    void TearDown() override {
        stage.reset();
        if (runner != nullptr) runner->Release();
        runner = nullptr;
        GameSpeed = 1.0f;
        FrameTimer_Exit();
        ScriptTest::TearDown();
    }
    // A new stage index, driver and runner (run distance 100, speed 35) on `lane`.
    void Fresh(int lane = 1) {
        stage.reset();
        if (runner != nullptr) runner->Release();
        stage = std::make_unique<track_testing::StageFixture>();
        runner = new Character(false, 0);
        runner->hasTracker = 1;  // the run queries answer the runner's own figures
        runner->runDistance = 100.0f;
        runner->lane = lane;
        driver = AutoPlay_Create(stage->Root());
        ASSERT_NE(driver, nullptr);
        AutoPlayRestart();
        for (int& c : driver->cooldowns) c = 0;
    }
    // A missile entry carrying a missile of that speed (the stage keeps the missiles).
    void Missile(float at, int lane, float speed) {
        missiles.push_back(std::make_unique<BossMissile>(speed));
        stage->AddEntry(at, lane, kMissile, missiles.back().get());
    }

    std::unique_ptr<track_testing::StageFixture> stage;
    std::vector<std::unique_ptr<BossMissile>> missiles;
    Character* runner = nullptr;
    AutoPlay* driver = nullptr;
};

// The missile run: a jump only when missiles fill all three lanes at the nearest one's distance
// and the closing speed c = missile speed - 35 brings it over the gap within 0.55 of the time;
// otherwise a lane change with the mirrored commands (3 moves right, 4 left).
TEST_F(AutoPlayMoreTest, MissileRunJumpsOnlyWhenEveryLaneHoldsAMissile) {
    struct Case {
        const char* name;
        int lane;
        std::vector<int> missileLanes;
        float gap;
        float speed;
        int button;  // the last command given; 0 for none
        bool waited;
    } cases[] = {
        {"all lanes, c x 0.55 covers the gap", 1, {0, 1, 2}, 5.0f, 50.0f, 1, false},
        {"all lanes, c covers it but c x 0.55 does not", 1, {0, 1, 2}, 10.0f, 50.0f, 0, true},
        {"closing slower than the gap", 1, {0, 1, 2}, 10.0f, 40.0f, 0, false},
        {"a missile no faster than the runner", 1, {0, 1, 2}, 1.0f, 35.0f, 0, false},
        {"own lane only, from the middle: towards lane 2", 1, {1}, 5.0f, 50.0f, 3, false},
        {"own lane only, from lane 0: to the middle", 0, {0}, 5.0f, 50.0f, 3, false},
        {"own lane only, from lane 2: to the middle", 2, {2}, 5.0f, 50.0f, 4, false},
        {"two lanes only still changes lanes", 0, {0, 1}, 5.0f, 50.0f, 0, false},
        {"level with the runner: ignored", 1, {0, 1, 2}, 0.0f, 80.0f, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh(c.lane);
        driver->SetState("MissileRun");
        driver->current->delay = 0;
        for (int l : c.missileLanes) Missile(100.0f - c.gap, l, c.speed);
        driver->Update();
        EXPECT_EQ(driver->m_lastButton, c.button);
        EXPECT_EQ(driver->current->wait, c.waited ? 1 : 0);
        EXPECT_EQ(driver->current, driver->FindState("MissileRun"));
    }
}

// From the middle lane the side with the better score is taken; a missile on the other side's
// lane (within 8 behind) keeps the runner where it is.
TEST_F(AutoPlayMoreTest, MissileRunEvadesTowardsTheBetterLane) {
    struct Case {
        const char* name;
        int32_t wallLane;    // a wall at the state's target on this lane lowers its score
        int blockedLane;     // a second missile behind the runner on this lane; -1 none
        int button;
    } cases[] = {
        {"lane 2 walled: towards lane 0 with command 4", 2, -1, 4},
        {"lane 0 walled: towards lane 2 with command 3", 0, -1, 3},
        {"lane 2 walled but lane 0 has a missile", 2, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh(1);
        driver->SetState("MissileRun");
        driver->current->delay = 0;
        driver->current->target = 300.0f;
        stage->AddEntry(300.0f, c.wallLane, 256);
        Missile(95.0f, 1, 50.0f);
        if (c.blockedLane >= 0) Missile(94.0f, c.blockedLane, 10.0f);
        driver->Update();
        EXPECT_EQ(driver->m_lastButton, c.button);
    }
}

// Moving off the middle lane tests the opposite button's cooldown: 4 going left, 3 going right.
TEST_F(AutoPlayMoreTest, MoveFromTheMiddleTestsTheOppositeButtonsCooldown) {
    struct Case {
        int to;
        int last;         // the button pressed before
        int sameCooldown; // left/right same-button cooldown
        int button;       // what is pressed; 0 for none (the wait runs instead)
    } cases[] = {
        {0, 3, 5, 3},  // left: button 4 is the different one, off cooldown
        {2, 3, 5, 0},  // right: button 3 is the same one, still cooling down
        {2, 4, 5, 4},
        {0, 4, 5, 0},
        {0, 3, 0, 3},
        {2, 3, 0, 4},
    };
    for (const Case& c : cases) {
        Fresh(1);
        MoveState* s = driver->FindState("SafeRun");
        s->delay = 0;
        s->wait = 0;
        driver->SetLastButton(c.last);
        driver->cooldowns[2] = c.sameCooldown;
        driver->cooldowns[5] = 0;
        s->MoveToLane(c.to);
        EXPECT_EQ(driver->m_lastButton, c.button == 0 ? c.last : c.button) << c.to << " after " << c.last;
        EXPECT_EQ(s->wait, c.button == 0 ? 1 : 0) << c.to << " after " << c.last;
    }
}

// Under automatic play each gesture succeeds on its own, once a delay drawn from the level's
// "GESTUREACTION" range has run out after its window opened.
TEST_F(AutoPlayMoreTest, GesturesSucceedAfterADelayInsideTheLevelsRange) {
    ASSERT_TRUE(ScriptMgr_RunString("function GetGestureFrame(level, s) return 40 end;"
                                    "PREPARE_GESTURE_FRAME = 60; PREPARE_GESTURE_PAUSE_FRAME_PHASE_1 = 6;"
                                    "PREPARE_GESTURE_PAUSE_FRAME_PHASE_2 = 4; PREPARE_GESTURE_PAUSE_FRAME_PHASE_3 = 3;"
                                    "SMART_GESTUREACTION_MIN = 8; SMART_GESTUREACTION_MAX = 20"));
    MtRandomInit(77);
    ZeRandSeed(77);
    driver->aiLevel = 1;
    AutoPlayRestart();
    SpringGestureSequence seq(nullptr);
    int judged = 0;
    for (int gesture = 0; gesture < 3; ++gesture) {
        int open = 0;
        while (!(seq.cursorStopped != 0 && seq.judged == 0 && seq.timeLeft > 0.0f) && open < 400) {
            seq.Update();
            ++open;
        }
        ASSERT_LT(open, 400) << gesture;
        // The frame that stops the cursor may already have counted one frame off the delay.
        const float delay = seq.autoPlayDelay;
        EXPECT_GE(delay, 8.0f - 1.0f) << gesture;
        EXPECT_LT(delay, 20.0f) << gesture;
        int frames = 0;
        while (seq.judged == 0 && frames < 100) {
            seq.Update();
            ++frames;
        }
        // The delay counts down one frame at a time from the first judged frame.
        EXPECT_NEAR(float(frames), std::ceil(delay) + 1.0f, 1.0f) << gesture;
        ++judged;
        EXPECT_EQ(seq.successes, judged);
        for (int i = 0; i < 200 && seq.judged != 0 && seq.IsFinished() == 0; ++i) seq.Update();
    }
    EXPECT_EQ(seq.successes, 3);
}

}  // namespace
