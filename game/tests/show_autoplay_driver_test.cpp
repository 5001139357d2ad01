// The automatic-play driver and its move states over a small stage object index. No runner is
// made: the runner queries answer run distance 0, lane 0 and speed 35.
#include "runner/auto_play.h"
#include "runner/auto_play_states.h"

#include "app/event_dispatch.h"
#include "app/frame_timer.h"
#include "boss/battle_system.h"
#include "cabinet/jvs_glue.h"
#include "cabinet/jvs_mgr.h"
#include "app/script_mgr.h"
#include "script_test_support.h"
#include "track/testing/track_fixture.h"
#include "track/track_info.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Adds a 60 fps frame timer, normal game speed and a fresh stage to the script fixture. Each test
// makes its own driver, so it can change script settings before the driver is created.
class AutoPlayTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        FrameTimer_Init(kFrameTimerGameConfig);
        FrameTimer_SetFps(60);
        GameSpeed = 1.0f;
        ASSERT_TRUE(ScriptMgr_RunString("AUTOPLAY_ENABLE = true"));
        stage.reset();
        stage = std::make_unique<track_testing::StageFixture>();
    }
    void TearDown() override {
        // The stage goes first, taking the driver with it, while the script manager is still
        // running.
        stage.reset();
        GameSpeed = 1.0f;
        ScriptTest::TearDown();
    }
    // The driver hangs under the stage root and disappears when the stage is reset, so callers
    // must not delete it or use the pointer after that. The check is an EXPECT because ASSERT
    // macros cannot be used in a function that returns a value.
    AutoPlay* Make() {
        AutoPlay* a = AutoPlay_Create(stage->Root());
        EXPECT_NE(a, nullptr);
        return a;
    }
    std::unique_ptr<track_testing::StageFixture> stage;
};

TEST_F(AutoPlayTest, FreeFunctionsWithoutDriver) {
    stage.reset();
    // Without a stage there is no driver. The queries must then answer fixed defaults, such as AI
    // level 3 and permission to start a game, and the commands must do nothing.
    ASSERT_EQ(g_AutoPlay, nullptr);
    EXPECT_EQ(AutoPlayIsEnabled(), 0);
    EXPECT_EQ(AutoPlayGetAILevel(), 3);
    EXPECT_EQ(AutoPlayMayStartGame(), 1);
    EXPECT_EQ(AutoPlaySetState("SafeRun"), 0);
    EXPECT_EQ(AutoPlayGetParamRange(0), std::make_pair(0, 0));
    AutoPlayRestart();
    AutoPlayOnGameEnd();
    stage = std::make_unique<track_testing::StageFixture>();
}

TEST_F(AutoPlayTest, LogoCountGatesTheStartWithAdvertising) {
    AutoPlay* a = Make();
    ASSERT_TRUE(a->enabled);
    EXPECT_EQ(AutoPlayMayStartGame(), 1);
    // The setting changes after the driver was made and still affects the next query, so it is not
    // fixed at creation. With it on, one logo is not enough; the second opens the gate, and
    // resetting the count closes it again.
    ASSERT_TRUE(ScriptMgr_RunString("AUTOPLAY_INCLUDE_ADV = true"));
    EXPECT_EQ(AutoPlayMayStartGame(), 0);
    AutoPlayCountLogo();
    EXPECT_EQ(AutoPlayMayStartGame(), 0);
    AutoPlayCountLogo();
    EXPECT_EQ(AutoPlayMayStartGame(), 1);
    AutoPlayResetLogoCount();
    EXPECT_EQ(AutoPlayMayStartGame(), 0);
}

TEST_F(AutoPlayTest, AutoRunSeriesVisitsEveryLevelAndModeThenStops) {
    // With a count of 2, each step lasts two games. Three steps make six games per level, and
    // three levels in three modes make 54 games. Within one level, i / 2 runs 0, 0, 1, 1, 2, 2.
    ASSERT_TRUE(ScriptMgr_RunString("AUTOPLAY_AUTORUN_ENABLE = true; AUTOPLAY_AUTORUN_COUNT = 2"));
    Make();
    ASSERT_EQ(AutoPlayIsAutoRun(), 1);
    const int levels[] = {3, 2, 1};
    int game = 0;
    for (int mode = 0; mode < 3; ++mode) {
        for (int level : levels) {
            for (int i = 0; i < 6; ++i, ++game) {
                ASSERT_EQ(AutoPlayIsEnabled(), 1) << game;
                EXPECT_EQ(AutoPlayGetDiffMode(), mode) << game;
                EXPECT_EQ(AutoPlayGetAILevel(), level) << game;
                EXPECT_EQ(AutoPlayGetAutoRunStep(), i / 2) << game;
                AutoPlayOnGameEnd();
            }
        }
    }
    EXPECT_EQ(game, 54);
    // The end of the 54th game switches off both the series and automatic play itself.
    EXPECT_EQ(AutoPlayIsEnabled(), 0);
    EXPECT_EQ(AutoPlayIsAutoRun(), 0);
}

TEST_F(AutoPlayTest, CooldownsTruncateAndStopAtZero) {
    AutoPlay* a = Make();
    AutoPlayRestart();
    // The remaining time is cut to a whole number: 5 - 0.5 = 4.5 is stored as 4, so even half
    // speed costs a full count per update. 1 - 2 would be negative and is held at 0.
    struct Case { int start; float speed; int expected; } cases[] = {{5, 0.5f, 4}, {1, 2.0f, 0}, {3, 1.0f, 2}};
    for (const Case& c : cases) {
        for (int& cd : a->cooldowns) cd = c.start;
        GameSpeed = c.speed;
        ASSERT_FLOAT_EQ(GetFrameDeltaGS(), c.speed);
        a->Update();
        for (int cd : a->cooldowns) EXPECT_EQ(cd, c.expected) << c.start << " - " << c.speed;
    }
}

TEST_F(AutoPlayTest, StateSwitchesAndUnknownNames) {
    AutoPlay* a = Make();
    // A new driver has no current state until AutoPlayRestart selects SafeRun, so code that reads
    // current must restart first.
    EXPECT_EQ(a->current, nullptr);
    AutoPlayRestart();
    MoveState* safe = a->FindState("SafeRun");
    ASSERT_NE(safe, nullptr);
    EXPECT_EQ(a->current, safe);
    EXPECT_EQ(a->registry.size(), 12u);
    AutoPlaySetState("PreJumpOver");
    EXPECT_EQ(a->current, a->FindState("PreJumpOver"));
    // A name that is not registered answers 0 and leaves the current state in place.
    EXPECT_EQ(AutoPlaySetState("MissileJump"), 0);
    EXPECT_EQ(a->current, a->FindState("PreJumpOver"));
    a->SetTarget(42.0f);
    EXPECT_FLOAT_EQ(a->current->target, 42.0f);
    // A disabled driver ignores even a valid state name.
    a->enabled = 0;
    AutoPlaySetState("SafeRun");
    EXPECT_EQ(a->current, a->FindState("PreJumpOver"));
}

TEST_F(AutoPlayTest, SameAndDifferentButtonCooldowns) {
    AutoPlay* a = Make();
    AutoPlayRestart();
    // With button 3 as the last one, only kind 3 counts as the same button. Buttons 3 and 4 share
    // the left/right slots, index 2 for the same button and index 5 for a different one, so a 5 in
    // slot 2 blocks 3 but not 4.
    a->SetLastButton(3);
    // same-button: up, down, lr; different-button: up, down, lr
    struct Case { int cooldowns[6]; int kind; int expected; } cases[] = {
        {{0, 0, 5, 0, 0, 0}, 3, 0}, // same button, its cooldown runs
        {{0, 0, 5, 0, 0, 0}, 4, 1}, // other left/right button: only the different-button one
        {{0, 0, 0, 0, 0, 5}, 4, 0},
        {{0, 0, 0, 0, 0, 5}, 3, 1},
        {{5, 0, 0, 0, 0, 0}, 1, 1},
        {{0, 0, 0, 5, 0, 0}, 1, 0},
        {{0, 0, 0, 0, 0, 0}, 0, 0}, // kinds outside 1..4
        {{0, 0, 0, 0, 0, 0}, 5, 0},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < 6; ++i) a->cooldowns[i] = c.cooldowns[i];
        EXPECT_EQ(a->CanPress(c.kind), c.expected) << c.kind;
    }
}

TEST_F(AutoPlayTest, ReactionParametersDrawInsideTheirRanges) {
    ASSERT_TRUE(ScriptMgr_RunString("STUPID_STANDARD_MIN = 4; STUPID_STANDARD_MAX = 9.7;"
                                    "STUPID_SAMEBUTTON_LR_INTERVAL_MIN = 7; STUPID_SAMEBUTTON_LR_INTERVAL_MAX = 8;"
                                    "STUPID_DIFFERENTBUTTON_UP_INTERVAL_MIN = 2; STUPID_DIFFERENTBUTTON_UP_INTERVAL_MAX = 3;"
                                    // missing keys read as 0
                                    "STUPID_GESTUREACTION_MIN = nil; STUPID_GESTUREACTION_MAX = nil;"
                                    "STUPID_SAMEBUTTON_UP_INTERVAL_MIN = nil; STUPID_SAMEBUTTON_UP_INTERVAL_MAX = nil"));
    AutoPlay* a = Make();
    // Level 3 reads the STUPID_ settings, so it has to be set before the restart for those values
    // to be used.
    a->aiLevel = 3;
    AutoPlayRestart();
    // The maximum 9.7 is cut to 9, and draws exclude it, so RandomParam(0) gives 4 to 8. An empty
    // range of 0 to 0 gives 0.
    EXPECT_EQ(AutoPlayGetParamRange(0), std::make_pair(4, 9));
    EXPECT_EQ(AutoPlayGetParamRange(1), std::make_pair(0, 0));
    for (int i = 0; i < 50; ++i) {
        const int r = a->RandomParam(0);
        EXPECT_GE(r, 4);
        EXPECT_LT(r, 9);
        EXPECT_EQ(a->RandomParam(1), 0);
    }
    a->RestartCooldowns();
    // Because the maximum is excluded, a range from 7 to 8 can only give 7 and one from 2 to 3
    // only 2, which makes these random cooldowns predictable.
    EXPECT_EQ(a->cooldowns[2], 7);
    EXPECT_EQ(a->cooldowns[3], 2);
    EXPECT_EQ(a->cooldowns[0], 0);
}

// Lane scores by the refined kind at the target.
TEST_F(AutoPlayTest, LaneScoresByRefinedKind) {
    AutoPlay* a = Make();
    AutoPlayRestart();
    MoveState* s = a->FindState("SafeRun");
    struct Case { int32_t kind; int score; } cases[] = {
        {256, 1}, {131072, 2}, {524288, 3}, {1048576, 4}, {262144, 5}, {8, 6}, {128, 7},
        {32, 8},  {16, 9},     {64, 10},    {1, 12},   {2, 12},
        {2097152, 13}};  // the lane query's mask leaves missiles out
    // Entries sit 100 apart and the target moves along with them, so each lookup meets only its
    // own entry.
    float at = 100.0f;
    for (const Case& c : cases) {
        stage->AddEntry(at, 0, c.kind);
        s->target = at;
        EXPECT_EQ(s->ClassifyLane(0), c.score) << c.kind;
        at += 100.0f;
    }
    // An empty lane scores 13, the same as one that holds only a kind the mask leaves out.
    EXPECT_EQ(s->ClassifyLane(1), 13);
    // A kind-8 first hit with a wall behind it inside six metres is refined to the wall.
    stage->AddEntry(2000.0f, 2, 8);
    stage->AddEntry(2004.0f, 2, 256);
    s->target = 2000.0f;
    // The wall is 4 metres behind the first hit, so the lane gets the wall's score of 1 instead of
    // the 6 that kind 8 earns alone.
    EXPECT_EQ(s->ClassifyLane(2), 1);
}

// Free run from lane 0 at distance 0 (no runner): what it hands over to. The stupid level never
// starts a dash, so the full dash gauge (no score task) does not stop it.
TEST_F(AutoPlayTest, FreeRunHandsOverByKind) {
    // Distance matters as well as kind: 16 hands over to PreJumpOver at 12 but leaves SafeRun in
    // charge at 3.
    struct Case { int32_t kind; float at; const char* next; int level = 3; } cases[] = {
        {8, 12.0f, "PreJumpOver"},  {16, 12.0f, "PreJumpOver"}, {512, 5.0f, "PreJumpOver"},
        {128, 10.0f, "PreRollThrough"}, {32, 10.0f, "PreRollThrough"}, {1, 10.0f, "PreAttack"},
        {262144, 10.0f, "PreGapJump"}, {16, 3.0f, "SafeRun"}, {2097152, 5.0f, "SafeRun"},
        {8, 12.0f, "SafeRun", 0},  // a smarter level dashes instead
    };
    for (const Case& c : cases) {
        // The old stage is dropped explicitly because make_unique builds the new one before the
        // assignment would destroy the old, and two stages would exist at once.
        stage.reset();
        stage = std::make_unique<track_testing::StageFixture>();
        AutoPlay* a = Make();
        a->aiLevel = c.level;
        AutoPlayRestart();
        stage->AddEntry(c.at, 0, c.kind);
        if (c.kind == 262144) stage->AddEntry(c.at, 1, 4);  // lane 1 not free: no sidestep
        a->Update();
        EXPECT_EQ(a->current, a->FindState(c.next)) << c.kind << " at " << c.at;
        // Only a handover passes the obstacle's distance on as the new state's target, so it is
        // not checked when free run continues.
        if (std::string(c.next) != "SafeRun") {
            ASSERT_NE(a->current, nullptr);
            EXPECT_FLOAT_EQ(a->current->target, c.at) << c.kind;
        }
    }
}

// The approach state presses once both its delay and the cooldown allow it.
TEST_F(AutoPlayTest, ApproachWaitsForDelayThenPresses) {
    AutoPlay* a = Make();
    AutoPlayRestart();
    AutoPlaySetState("PreRollThrough");
    // The pointer is kept so that the wait counter of the approach state can still be read after
    // the driver has moved on.
    MoveState* s = a->current;
    s->target = 1.0f;
    s->delay = 3;
    // With a delay of 3, three updates only raise wait to 1, 2 and 3. The fourth presses button 2,
    // clears wait and passes the target on to RollThrough.
    for (int frame = 0; frame < 3; ++frame) {
        a->Update();
        ASSERT_EQ(a->current, s) << frame;
        EXPECT_EQ(s->wait, frame + 1);
    }
    a->Update();
    EXPECT_EQ(a->current, a->FindState("RollThrough"));
    EXPECT_FLOAT_EQ(a->current->target, 1.0f);
    EXPECT_EQ(s->wait, 0);
    EXPECT_EQ(a->m_lastButton, 2);
}

// RollThrough jumps at once, without waiting for its delay, over a following 8 or 16.
TEST_F(AutoPlayTest, RollThroughJumpsAtOnce) {
    for (int32_t kind : {8, 16}) {
        stage.reset();
        stage = std::make_unique<track_testing::StageFixture>();
        AutoPlay* a = Make();
        AutoPlayRestart();
        stage->AddEntry(10.0f, 0, kind);
        AutoPlaySetState("RollThrough");
        // The target is already behind the runner at distance 0. With a delay of 100, a press on
        // the first update can only come from the path that skips the wait.
        a->current->target = -1.0f;
        a->current->delay = 100;
        a->Update();
        EXPECT_EQ(a->m_lastButton, 1) << kind;
        EXPECT_EQ(a->current, a->FindState("NormalJumping")) << kind;
        EXPECT_FLOAT_EQ(a->current->target, 10.0f);
    }
}

// Set-piece pickup: the last lane holding an item wins; free run takes the nearest.
TEST_F(AutoPlayTest, ItemLanes) {
    AutoPlay* a = Make();
    AutoPlayRestart();
    stage->AddEntry(5.0f, 0, 1024);
    stage->AddEntry(3.0f, 2, 2048);
    // The items are added before the switch because the state picks its lane on entry, as the
    // parameter check right after it shows.
    AutoPlaySetState("SetPiecePickup");
    MoveState* pick = a->current;
    EXPECT_EQ(pick->parameter, 2);
    pick->delay = 2;
    for (int frame = 0; frame < 2; ++frame) {
        a->Update();
        EXPECT_EQ(a->m_lastButton, 0) << frame;  // the delay runs first
    }
    a->Update();
    EXPECT_FLOAT_EQ(pick->target, 3.0f);  // lane 2's item taken
    EXPECT_EQ(a->current, pick);
    EXPECT_EQ(a->m_lastButton, 4);  // from lane 0 towards lane 2: right
}

TEST_F(AutoPlayTest, FreeRunSteersToTheNearestItem) {
    // The comparison is strict: the runner changes lane only if the other item is nearer, so 3
    // against 3 presses nothing. Steering happens within SafeRun, without a change of state.
    struct Case { float own; float middle; int button; } cases[] = {
        {5.0f, 3.0f, 4},  // the middle lane's item is nearer
        {3.0f, 3.0f, 0},  // a tie keeps the runner's own lane
        {3.0f, 5.0f, 0},
    };
    for (const Case& c : cases) {
        stage.reset();
        stage = std::make_unique<track_testing::StageFixture>();
        AutoPlay* a = Make();
        AutoPlayRestart();
        stage->AddEntry(c.own, 0, 1024);
        stage->AddEntry(c.middle, 1, 4096);
        a->Update();
        EXPECT_EQ(a->m_lastButton, c.button) << c.own << " " << c.middle;
        EXPECT_EQ(a->current, a->FindState("SafeRun"));
    }
}

// The cabinet's status bit 0 turns automatic play on without the setting.
TEST_F(AutoPlayTest, StatusBitEnablesWithoutTheSetting) {
    ASSERT_TRUE(ScriptMgr_RunString("AUTOPLAY_ENABLE = false"));
    JvsMgr_Init();
    ArcadeSystemData* block = OxArcadeServerGetSystemData();
    // With these flags raised, the assertion below confirms that the status query passes on bit 0
    // of the block, before any driver is judged by it.
    for (uint32_t* flag : {&block->dipsw_ok, &block->hm_ok, &block->eeprom_ok, &block->jvs_ok, &block->sram_ok,
                           &block->rtc_ok, &block->log_ok, &block->network_ok, &block->master_ok}) {
        *flag = 1;
    }
    // Only bit 0 counts: 0x1 enables the driver, while 0x4 leaves it off. The status is written
    // before a new driver is made for each case.
    struct Case { uint32_t status; int enabled; } cases[] = {{0x1, 1}, {0x4, 0}};
    for (const Case& c : cases) {
        block->status = c.status;
        ASSERT_EQ(GetSystemStatusBit0(), c.status & 1u);
        stage.reset();
        stage = std::make_unique<track_testing::StageFixture>();
        EXPECT_EQ(Make()->enabled, c.enabled) << c.status;
    }
    stage.reset();
    JvsMgr_Exit();
}

// Boss phases of kind 4 switch to the missile run and kind 5 back; other kinds change nothing.
TEST_F(AutoPlayTest, BossPhaseListenerSwitchesStates) {
    AutoPlay* a = Make();
    AutoPlayRestart();
    BossBattleSystem* boss = BossBattleSystem::Create(stage->Root());
    ASSERT_NE(boss, nullptr);
    boss->m_phases.resize(3);
    boss->m_phases[0].kind = 4;
    boss->m_phases[1].kind = 2;
    boss->m_phases[2].kind = 5;
    // The cases build on each other. Phase 1 has kind 2 and keeps the MissileRun set by phase 0,
    // and index 7 lies outside the three phases, so SafeRun stays.
    struct Case { int32_t index; const char* state; } cases[] = {
        {0, "MissileRun"}, {1, "MissileRun"}, {2, "SafeRun"}, {7, "SafeRun"}};
    for (const Case& c : cases) {
        // The event takes a pointer to a writable index, so the constant case value is copied
        // first.
        int32_t index = c.index;
        EventDispatch::GenerateEvent("OnBossBattlePhaseStart", &index);
        EXPECT_EQ(a->current, a->FindState(c.state)) << c.index;
    }
    stage.reset();
    EXPECT_EQ(g_AutoPlay, nullptr);
    int32_t index = 0;
    EventDispatch::GenerateEvent("OnBossBattlePhaseStart", &index);  // the listener left with the driver
}

}  // namespace
