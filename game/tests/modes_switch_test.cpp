// The mode controller over the least mode screens: the attract loop from a fresh start, the two
// frames of every switch, the requests, the test switch and the hidden button sequence.
#include "boss/boss_demo.h"
#include "app/cheat_mgr.h"
#include "app/frame_timer.h"
#include "app/mode_ctrl.h"
#include "app/pause_mgr.h"
#include "cabinet/backup_mgr.h"
#include "cabinet/dev_input.h"
#include "cabinet/display_shift.h"
#include "cabinet/jvs_glue.h"
#include "cabinet/jvs_mgr.h"
#include "app/diff_mgr.h"
#include "cabinet/input_mgr.h"
#include "cabinet/panel_mgr.h"
#include "runner/auto_play.h"
#include "ui/credit_mgr.h"
#include "ui/ui_mgr.h"
#include "oxmere/ox_app.h"
#include "oxmere/ox_input.h"
#include "oxmere_testing/capture.h"
#include "rovane/rv_task.h"
#include "sound/movie_mgr.h"
#include "zerith/ze_debug_text.h"
#include "zerith/ze_system.h"

#include "input_support.h"

#include "ui/demo.h"
#include "ui/screens.h"
#include "ui/staff_roll.h"
#include "ui/tutorial.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Runs the mode controller by hand, one task pass at a time, and looks at it between passes. A
// request is acted on in the pre-update pass: one frame kills the old mode's task, the next
// creates the new one, and the fixture can stop a frame at that point with the rest of its passes
// still to run. Two derived fixtures add the cabinet's system data for the test switch and pushed
// SDL key events for the hidden sequence. Settings, game speed, frame timer and pause state are
// global, so they are set before each test and no test relies on another's leftovers.
constexpr const char* kFreeLine = "modecontrol: ReqFreeAllDataBank\n";

// Copies the four bytes with memcpy, so the offset need not be aligned for an int32_t. The offset
// has to leave room for them inside the record.
void SetSetting(int offset, int32_t value) {
    std::memcpy(BackupMgr_GetSettingsRecord() + offset, &value, sizeof value);
}

// The search goes on one character after each match, so overlapping matches count too: "aa" is
// found twice in "aaa". kFreeLine ends in a newline and cannot overlap itself.
int CountOf(const std::string& text, const std::string& needle) {
    int count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        ++count;
    }
    return count;
}

// Leaves the controller's creation to the tests or to a derived fixture, so settings can be
// written before its constructor runs.
class ModesTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(BackupMgr_GetSettingsRecord(), 0, kBackupSettingsRecordSize);
        GameSpeed = 1.0f;
        FrameTimer_Init(kFrameTimerGameConfig);
        PauseMgr_Init();
        DisplayShiftResetForTest();
    }
    void TearDown() override {
        // The controller goes first, while the frame timer is still up. A test may already have
        // ended it: EndController then finds no task to kill and can run again.
        EndController();
        FrameTimer_Exit();
        GameSpeed = 1.0f;
        std::memset(BackupMgr_GetSettingsRecord(), 0, kBackupSettingsRecordSize);
    }

    // The screens hang under the root: the current one goes with the controller here.
    void EndController() {
        // Asked for while the controller still exists, because ModeCtrl_GetModeTask answers null
        // without one. The sweep at the end deletes what was killed.
        if (RvTask* screen = ModeCtrl_GetModeTask()) {
            screen->Kill();
        }
        ModeCtrl_Destroy();
        system.Sweep();
    }
    // The passes that follow the pre-update, in their order. Sweep comes last, so a task killed
    // earlier in the frame can still be read until then.
    void RestOfFrame() {
        system.RunUpdate();
        system.RunDraw();
        system.RunLateUpdate();
        system.Sweep();
    }
    void Frame() {
        system.RunPreUpdate();
        RestOfFrame();
    }
    // Runs whole frames until `mode` has just been created: the frame stops after its pass A, so
    // the new mode's task has not run yet. False when that takes more than `limit` frames.
    bool RunUntilCreated(int mode, int limit = 3000) {
        // A true result leaves the frame open, and the caller has to close it with RestOfFrame.
        // The four conditions together tell the creation frame from the kill frame, in which the
        // old mode is still reported, the request is pending and there is no task.
        for (int frame = 0; frame < limit; ++frame) {
            system.RunPreUpdate();
            if (ModeCtrl_GetMode() == mode && !ModeCtrl_IsPendingRequest() && ModeCtrl_GetModeFrames() == 0 &&
                ModeCtrl_GetModeTask() != nullptr) {
                return true;
            }
            RestOfFrame();
        }
        return false;
    }

    oxtest::DebugCapture capture;
    RvTaskSystem system;
};

// What one switch looked like from outside.
struct Switch {
    int mode;
    // Both frame numbers are -1 for mode 0, which the constructor creates without a switch.
    int kill_frame;
    int create_frame;
};

TEST_F(ModesTest, TheAttractLoopFromAFreshStartWithEachSwitchsKillAndCreationFrames) {
    struct Case {
        const char* name;
        int32_t game_mode;
        // Written to offset 68 of the settings record. It changes the rotation in redemption
        // alone: with score play the modes are 5 and 4 although it is 1.
        int32_t option68;
        int third_rotation; // the modes after the third and fourth titles
        int fourth_rotation;
    };
    const Case cases[] = {
        {"redemption, jackpot switch on", 0, 1, 6, 5},
        {"redemption, jackpot switch off", 0, 0, 5, 4},
        {"score play, jackpot switch on", 1, 1, 5, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetSetting(16, c.game_mode);
        SetSetting(68, c.option68);
        // Sets the shift count back to zero, so that it can be compared with the local count of
        // kill frames.
        DisplayShiftResetForTest();
        capture.Clear();

        CModeCtrl* controller = ModeCtrl_Create(&system);
        ASSERT_NE(controller, nullptr);
        EXPECT_EQ(ModeCtrl_GetMode(), 0);
        EXPECT_EQ(ModeCtrl_GetModeFrames(), 0);
        ASSERT_NE(ModeCtrl_GetModeTask(), nullptr); // mode 0 is created by the constructor

        std::vector<Switch> switches;
        switches.push_back({0, -1, -1});
        int kill_frame = -1;
        int shifts = 0;
        // Nineteen entries cover the whole expected list; the limit of 4000 frames ends the loop
        // if the controller stops switching.
        for (int frame = 0; frame < 4000 && switches.size() < 19; ++frame) {
            // Disturb what a switch must put back.
            GameSpeed = 0.5f;
            PauseMgr_SetTopLevel(2);
            ZeDebugSetCharSize(16);
            ZeDebugSetColor(0x12345678u);
            const ZeColor white = {1.0f, 1.0f, 1.0f, 1.0f};
            ZeSetClearColorRGBA(&white);
            // Taken before the pass. A task that was there and is gone marks the kill frame; none
            // before and one after marks the creation frame.
            RvTask* before = ModeCtrl_GetModeTask();
            const int mode_before = ModeCtrl_GetMode();
            const int lines_before = CountOf(capture.Text(), kFreeLine);

            system.RunPreUpdate();

            if (before != nullptr && ModeCtrl_GetModeTask() == nullptr) {
                SCOPED_TRACE("kill frame of mode " + std::to_string(mode_before));
                kill_frame = frame;
                EXPECT_TRUE(ModeCtrl_IsPendingRequest());
                // The old task may still be read here, because it is marked as killed but not yet
                // swept.
                EXPECT_TRUE(before->GetTaskFlags() & RV_TASK_KILLED);
                EXPECT_EQ(ModeCtrl_GetMode(), mode_before);
                const ZeColor* clear = ZeGetClearColor();
                EXPECT_EQ(clear->r, 0.0f);
                EXPECT_EQ(clear->g, 0.0f);
                EXPECT_EQ(clear->b, 0.0f);
                EXPECT_EQ(clear->a, 0.0f);
                // The count rises by one in each kill frame, and the local counter is raised in
                // the same comparison.
                EXPECT_EQ(DisplayShiftGetCount(), ++shifts);
                EXPECT_EQ(CountOf(capture.Text(), kFreeLine), lines_before + 1);
                // The loop sets 0.5 again before each pass, so this and the same check in the
                // creation frame show that both frames restore the speed.
                EXPECT_EQ(GameSpeed, 1.0f);
            } else if (ModeCtrl_GetModeFrames() == 0 && before == nullptr && ModeCtrl_GetModeTask() != nullptr) {
                SCOPED_TRACE("creation frame of mode " + std::to_string(ModeCtrl_GetMode()));
                switches.push_back({ModeCtrl_GetMode(), kill_frame, frame});
                EXPECT_FALSE(ModeCtrl_IsPendingRequest());
                EXPECT_EQ(g_CPauseMgr.GetTopLevel(), 0);
                // The movie paces itself at (5, 20) from its construction.
                EXPECT_EQ(FrameTimer_GetSavedConfig().minimum, ModeCtrl_GetMode() == MODE_MOVIE ? 5u : 10u);
                EXPECT_EQ(FrameTimer_GetSavedConfig().maximum, 20u);
                EXPECT_EQ(ZeDebugGetCharWidth(), 8);
                EXPECT_EQ(ZeDebugGetCharHeight(), 8);
                EXPECT_EQ(ZeDebugGetColor(), 0xFFFFFFFFu);
                EXPECT_EQ(GameSpeed, 1.0f);
                // The data banks are asked to be freed once per switch, in the kill frame; the
                // creation frame must not print the line again.
                EXPECT_EQ(CountOf(capture.Text(), kFreeLine), lines_before);
            }
            // The demos, the tutorial, the tickets-owed screen, the logo, the movie and the title
            // wait for their banks and play for a while (their own tests show that); here each
            // ends as it does at its end, by asking for the next mode.
            RvTask* screen = ModeCtrl_GetModeTask();
            // In a kill frame the screen is null, and dynamic_cast of a null pointer gives null,
            // so no class matches and no mode is asked for.
            const bool waits = dynamic_cast<BossDemo*>(screen) != nullptr || dynamic_cast<CLeftTicket*>(screen) != nullptr ||
                               dynamic_cast<CLogo*>(screen) != nullptr || dynamic_cast<CTitle*>(screen) != nullptr ||
                               dynamic_cast<CMovie*>(screen) != nullptr || dynamic_cast<CDemo*>(screen) != nullptr ||
                               dynamic_cast<CTutorial*>(screen) != nullptr;
            // More than two frames lets the screen run its first updates. Without the pending
            // check the next mode would be asked for again while a switch is already under way.
            if (waits && ModeCtrl_GetModeFrames() > 2 && !ModeCtrl_IsPendingRequest()) {
                ModeCtrl_GoNextMode();
            }
            RestOfFrame();
        }

        // After 0 and 1 comes the round 2, 8, 3 and one rotating mode, four times over: 5, 4, then
        // the two modes of the case. That makes 2 + 4 * 4 = 18 entries, and the 2 that opens the
        // next round is the nineteenth.
        const std::vector<int> expected = {0, 1, 2, 8, 3, 5, 2, 8, 3, 4, 2, 8, 3, c.third_rotation, 2, 8, 3, c.fourth_rotation, 2};
        std::vector<int> seen;
        for (const Switch& s : switches) {
            seen.push_back(s.mode);
        }
        EXPECT_EQ(seen, expected);
        // Starts at 1 because entry 0 is the constructor's mode and has no frames to compare.
        for (size_t i = 1; i < switches.size(); ++i) {
            // The old task is deleted by the kill frame's sweep; the next frame creates.
            EXPECT_EQ(switches[i].create_frame, switches[i].kill_frame + 1) << "switch " << i;
        }
        EndController();
        // Nothing may be left in the task system, which the next case uses again.
        EXPECT_EQ(system.m_pFirstRoot, nullptr);
    }
}

TEST_F(ModesTest, TheChildrenInTheirOrderThenTheConnectionScreen) {
    CModeCtrl* controller = ModeCtrl_Create(&system);
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(ModeCtrl_Create(&system), controller); // one controller
    // The globals are read after ModeCtrl_Create, which fills them. The list is compared in order,
    // so a manager added or moved in the controller has to be added or moved here too.
    const std::vector<RvTask*> expected = {g_CUIMgr,     g_CDiffMgr, g_CCreditMgr, g_CGameInput, g_CSofdecMgr,
                                           g_CCheatMgr,  g_CPanelMgr, g_AutoPlay,  ModeCtrl_GetModeTask()};
    std::vector<RvTask*> children;
    for (RvTask* child = controller->m_pFirstChild; child != nullptr; child = child->GetNext()) {
        children.push_back(child);
    }
    EXPECT_EQ(children, expected);
    for (RvTask* child : expected) {
        EXPECT_NE(child, nullptr);
    }
    // Creation leaves the clear colour's alpha at 1, whereas the kill frame of a switch sets it to
    // 0.
    const ZeColor* clear = ZeGetClearColor();
    EXPECT_EQ(clear->a, 1.0f);
}

TEST_F(ModesTest, ModeFramesCountFromZeroInTheCreationFrame) {
    ModeCtrl_Create(&system);
    ModeCtrl_RequestMode(7);
    ASSERT_TRUE(RunUntilCreated(7));
    EXPECT_EQ(ModeCtrl_GetModeFrames(), 0);
    RvTask* roll = ModeCtrl_GetModeTask();
    // Keep the staff roll from ending itself so that the mode stays.
    roll->SetTaskFlags(roll->GetTaskFlags() | RV_TASK_SKIP_UPDATE);
    // Closing the creation frame brings the count from 0 to 1; the four whole frames below make it
    // 5.
    RestOfFrame();
    EXPECT_EQ(ModeCtrl_GetModeFrames(), 1);
    for (int i = 0; i < 4; ++i) {
        Frame();
    }
    EXPECT_EQ(ModeCtrl_GetMode(), 7);
    EXPECT_EQ(ModeCtrl_GetModeFrames(), 5);
    EXPECT_TRUE(ModeCtrl_IsGameOrStaffRoll());
    EXPECT_FALSE(ModeCtrl_IsAttract(true, false));
    EXPECT_TRUE(ModeCtrl_IsAttract(false, true));
}

TEST_F(ModesTest, RequestsTable) {
    struct Case {
        const char* name;
        std::vector<int> before_kill; // requests in the frame before the kill frame
        std::vector<int> during_kill; // requests after the kill frame's pass A
        int created;                  // the mode created next
    };
    // The last request within 0..10 wins, except that a pending 9 is kept whatever follows. {2}
    // then {4} creates 4, but {9} then {4} still creates 9. In the last row 7 is asked for while 7
    // is running: its task is killed and made anew.
    const Case cases[] = {
        {"9 then 2 starts the game", {9, 2}, {}, 9},
        {"2 then 9 starts the game", {2, 9}, {}, 9},
        {"a request in the kill frame replaces the target", {2}, {4}, 4},
        {"but not a pending game", {9}, {4}, 9},
        {"the game replaces a pending target", {4}, {9}, 9},
        {"a mode outside 0..10 changes nothing", {5, 11}, {-1}, 5},
        {"nor does mode 10's successor", {7, -1, 12}, {}, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModeCtrl_Create(&system);
        ModeCtrl_RequestMode(7);
        ASSERT_TRUE(RunUntilCreated(7));
        RvTask* roll = ModeCtrl_GetModeTask();
        roll->SetTaskFlags(roll->GetTaskFlags() | RV_TASK_SKIP_UPDATE);
        // Closes the creation frame that RunUntilCreated left open, so the requests below fall
        // between two frames.
        RestOfFrame();

        for (int mode : c.before_kill) {
            ModeCtrl_RequestMode(mode);
        }
        system.RunPreUpdate(); // kill frame
        EXPECT_EQ(ModeCtrl_GetModeTask(), nullptr);
        // These arrive after the old task was killed but before the new one exists, and the
        // creation frame still takes them into account.
        for (int mode : c.during_kill) {
            ModeCtrl_RequestMode(mode);
        }
        RestOfFrame();
        system.RunPreUpdate(); // creation frame
        EXPECT_EQ(ModeCtrl_GetMode(), c.created);
        EXPECT_FALSE(ModeCtrl_IsPendingRequest());
        EXPECT_NE(ModeCtrl_GetModeTask(), nullptr);
        RestOfFrame();
        // Each row starts from a new controller, so no request or mode is carried over from the
        // row before.
        EndController();
    }
    // Out-of-range requests with nothing pending leave no request behind.
    ModeCtrl_Create(&system);
    ModeCtrl_RequestMode(11);
    ModeCtrl_RequestMode(-1);
    EXPECT_FALSE(ModeCtrl_IsPendingRequest());
    // A mode number outside the table gives a limit of 0 and reads no row.
    EXPECT_EQ(g_CModeCtrl->GetFrameLimit(12), 0);
    EXPECT_EQ(g_CModeCtrl->GetFrameLimit(-1), 0);
}

TEST_F(ModesTest, AttractAndGameQueriesByMode) {
    struct Case {
        int mode;
        bool attract_title, attract_staff_roll, attract_neither, game_or_staff_roll;
    };
    // The two arguments of ModeCtrl_IsAttract matter for one mode each: the first admits mode 3,
    // the second mode 7. Modes 2, 4, 5, 6 and 8 are attract modes whatever is passed, and 0, 1, 9
    // and 10 are not.
    const Case cases[] = {
        {0, false, false, false, false}, {1, false, false, false, false}, {2, true, true, true, false},
        {3, true, false, false, false},  {4, true, true, true, false},    {5, true, true, true, false},
        {6, true, true, true, false},    {7, false, true, false, true},   {8, true, true, true, false},
        {9, false, false, false, true},  {10, false, false, false, false},
    };
    ModeCtrl_Create(&system);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        if (c.mode != 0) {
            // Closes the frame left open by the previous row before the next mode is asked for.
            // Mode 0 needs no request, being current from the creation on.
            RestOfFrame();
            ModeCtrl_RequestMode(c.mode);
            ASSERT_TRUE(RunUntilCreated(c.mode));
        }
        EXPECT_EQ(ModeCtrl_IsAttract(true, false), c.attract_title);
        EXPECT_EQ(ModeCtrl_IsAttract(false, true), c.attract_staff_roll);
        EXPECT_EQ(ModeCtrl_IsAttract(false, false), c.attract_neither);
        EXPECT_EQ(ModeCtrl_IsGameOrStaffRoll(), c.game_or_staff_roll);
    }
    RestOfFrame();
}

TEST_F(ModesTest, TheErrorScreenHasNoSuccessorAndStays) {
    ModeCtrl_Create(&system);
    ModeCtrl_RequestMode(10);
    // Both managers must exist before the switch, or finding them null afterwards would prove
    // nothing.
    ASSERT_NE(g_CSofdecMgr, nullptr);
    ASSERT_NE(g_CPanelMgr, nullptr);
    ASSERT_TRUE(RunUntilCreated(10));
    // The switch to the error screen takes the movie and panel managers with the old mode.
    EXPECT_EQ(g_CSofdecMgr, nullptr);
    EXPECT_EQ(g_CPanelMgr, nullptr);
    RvTask* error = ModeCtrl_GetModeTask();
    // The table gives -1 as the successor of mode 10, which is outside the range of modes, so no
    // request arises.
    ModeCtrl_GoNextMode();
    EXPECT_FALSE(ModeCtrl_IsPendingRequest());
    // The creation frame is still open, so each turn first closes a frame and then opens the next;
    // the RestOfFrame at the end of the test closes the last one.
    for (int i = 0; i < 5; ++i) {
        RestOfFrame();
        system.RunPreUpdate();
    }
    EXPECT_EQ(ModeCtrl_GetMode(), 10);
    EXPECT_EQ(ModeCtrl_GetModeTask(), error);
    EXPECT_FALSE(ModeCtrl_IsAttract(true, true));
    RestOfFrame();
}

TEST_F(ModesTest, ACreatorThatCouldNotAllocateLeavesNoTaskAndTheNextRequestStartsFresh) {
    ModeCtrl_Create(&system);
    ModeCtrl_RequestMode(7);
    ASSERT_TRUE(RunUntilCreated(7));
    // As a creator that could not allocate: nothing handed over.
    RvTask* roll = ModeCtrl_GetModeTask();
    roll->Kill();
    ModeCtrl_SetModeTask(nullptr);
    RestOfFrame();
    // The shift belongs to the kill frame. With no task to kill there is no such frame, so the
    // count must stay as it is here.
    const int shifts = DisplayShiftGetCount();
    ModeCtrl_RequestMode(4);
    system.RunPreUpdate(); // no task to kill: the new mode is created at once
    EXPECT_EQ(ModeCtrl_GetMode(), 4);
    EXPECT_NE(ModeCtrl_GetModeTask(), nullptr);
    EXPECT_EQ(DisplayShiftGetCount(), shifts);
    RestOfFrame();
}

TEST(ModesWithoutController, FreeFunctionsAnswerTheirDefaults) {
    // A controller left over from another test would make the checks below meaningless, so the
    // test stops here if there is one.
    ASSERT_EQ(g_CModeCtrl, nullptr);
    EXPECT_EQ(ModeCtrl_GetMode(), 0);
    EXPECT_EQ(ModeCtrl_GetModeFrames(), 0);
    EXPECT_FALSE(ModeCtrl_IsPendingRequest());
    EXPECT_FALSE(ModeCtrl_IsAttract(true, true));
    EXPECT_FALSE(ModeCtrl_IsGameOrStaffRoll());
    EXPECT_EQ(ModeCtrl_GetModeTask(), nullptr);
    // These three calls have no result to compare: the test shows that they return when there is
    // no controller.
    ModeCtrl_RequestMode(3);
    ModeCtrl_GoNextMode();
    ModeCtrl_ReapplyLights();
}

TEST(ModeTable, RowsAndEndMarker) {
    // Indexed by mode, with the same value expected in all four columns. Mode 3 has 6 here, but
    // the attract test sees 5, 4 and others after it, so the row alone does not decide what
    // follows mode 3.
    const int next[] = {1, 2, 8, 6, 2, 2, 2, 2, 3, 2, -1};
    for (int mode = 0; mode < MODE_COUNT; ++mode) {
        SCOPED_TRACE(mode);
        EXPECT_NE(g_ModeTable[mode].create, nullptr);
        EXPECT_EQ(g_ModeTable[mode].frame_limit, 0);
        for (int column = 0; column < 4; ++column) {
            EXPECT_EQ(g_ModeTable[mode].next_mode[column], next[mode]);
        }
    }
    // The table has one row more than there are modes. Its null creator tells it from the real
    // rows, so a new mode has to go in before it.
    EXPECT_EQ(g_ModeTable[MODE_COUNT].create, nullptr);
    EXPECT_EQ(g_ModeTable[MODE_COUNT].frame_limit, int32_t(0x80000001u));
}

// ---- the test switch: the quit request reaches the running application ----

class QuietApp : public OxmereApplicationBase {
public:
    // Constructing one is enough for a quit request to reach it: the tests neither run it nor pass
    // it to the controller, and they read nothing but IsQuitRequested.
    QuietApp() : OxmereApplicationBase("modes", 64, 32, 64, 32, 60, 0, nullptr, 0) {}
    int32_t OnCreate() override { return 0; }
    int32_t Initialize() override { return 0; }
    int32_t Update() override { return 0; }
    int32_t Finalize() override { return 0; }
    int32_t BeginFrame() override { return 0; }
    int32_t EndFrame() override { return 0; }
    int32_t CreateAppWindow(void*) override { return 0; }
    intptr_t WndProc(plat::Window*, uint32_t, uintptr_t, intptr_t) override { return 0; }
    void GetClearColor(uint8_t* r, uint8_t* g, uint8_t* b) override { *r = *g = *b = 0; }
};

class TestSwitchTest : public ModesTest {
protected:
    void SetUp() override {
        ModesTest::SetUp();
        block = OxArcadeServerGetSystemData();
        ASSERT_NE(block, nullptr);
        // A copy of the whole block, since PressTestSwitch writes into the live one that the
        // program reads.
        saved = *block;
    }
    void TearDown() override {
        *block = saved;
        ModesTest::TearDown();
    }
    // Every module flag set and node 0's test switch pressed this frame.
    void PressTestSwitch() {
        // With these flags set ArcadeMgr_GetSystemData gives a block instead of null, which the
        // first test asserts before it looks at any mode.
        block->dipsw_ok = block->hm_ok = block->eeprom_ok = block->jvs_ok = block->sram_ok = 1;
        block->rtc_ok = block->log_ok = block->network_ok = block->master_ok = block->backup_ok = 1;
        block->node_count = 1;
        block->nodes[0].address = 1;
        // Bit 0x80 is set in all the bytes, and GetSwitchWord1 must then show it as well. It stays
        // set until a test clears it, so the switch counts as held down.
        for (uint8_t& byte : block->nodes[0].system_sw) {
            byte = 0x80;
        }
    }

    ArcadeSystemData* block = nullptr;
    ArcadeSystemData saved{};
};

TEST_F(TestSwitchTest, EndsTheProgramInAnyModeButZero) {
    PressTestSwitch();
    ASSERT_NE(ArcadeMgr_GetSystemData(), nullptr);
    ASSERT_NE(GetSwitchWord1() & 0x80u, 0u);
    for (int mode : {0, 1, 2, 3, 7, 9, 10}) {
        SCOPED_TRACE(mode);
        // A new application for each mode, so a quit request from the round before cannot be
        // mistaken for this one's.
        QuietApp app;
        ModeCtrl_Create(&system);
        if (mode != 0) {
            ModeCtrl_RequestMode(mode);
            ASSERT_TRUE(RunUntilCreated(mode));
            EXPECT_FALSE(app.IsQuitRequested()); // mode 0 was still current at the check
            RestOfFrame();
            // The next pre-update is the first to find the new mode current at its check, and it
            // must ask the application to quit.
            system.RunPreUpdate();
            EXPECT_TRUE(app.IsQuitRequested());
        } else {
            // The other passes are left out, so the screen of mode 0 gets no update and cannot
            // move on while the switch is held.
            for (int i = 0; i < 3; ++i) {
                system.RunPreUpdate();
                ASSERT_EQ(ModeCtrl_GetMode(), 0);
                EXPECT_FALSE(app.IsQuitRequested());
            }
        }
        RestOfFrame();
        EndController();
    }
}

TEST_F(TestSwitchTest, NothingWithoutTheSwitchOrWithoutTheBlock) {
    QuietApp app;
    ModeCtrl_Create(&system);
    ModeCtrl_RequestMode(7);
    ASSERT_TRUE(RunUntilCreated(7));
    RestOfFrame();
    EXPECT_FALSE(app.IsQuitRequested()); // block not up
    // Brings the block up with its flags set; the bytes are then cleared, so the switch itself is
    // all that is missing.
    PressTestSwitch();
    for (uint8_t& byte : block->nodes[0].system_sw) {
        byte = 0;
    }
    Frame();
    EXPECT_FALSE(app.IsQuitRequested()); // block up, switch not pressed
}

// ---- the hidden sequence, from pushed keyboard events ----

class HiddenSequenceTest : public ModesTest {
public:
    void SetUp() override {
        ModesTest::SetUp();
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
        // The address of an int member stands in for a window handle. The same one goes to the
        // input layer and to the keyboard server, before the server is created.
        OxInputSetWindow(&window);
        OxKeybdServerSetWindow(&window);
        ASSERT_EQ(OxKeybdServerCreate(), 1);
        ASSERT_EQ(OxKeybdServerTick(), 1);
        DevInput_Init();
        ModeCtrl_Create(&system);
        ASSERT_NE(g_CCheatMgr, nullptr);
    }
    void TearDown() override {
        // The base class ends the controller first, so its input tasks are gone before the devices
        // and the keyboard server are taken down.
        ModesTest::TearDown();
        DevInput_Exit();
        OxKeybdServerDestroy();
        OxInputSetWindow(nullptr);
        OxKeybdServerSetWindow(nullptr);
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
    }

    // Holds the controller in `mode`: it is created and the passes stop there, so only the
    // sequence runs from now on, a frame of game time at a time (times the game speed).
    void EnterMode(int mode) {
        if (mode != 0) {
            ModeCtrl_RequestMode(mode);
            ASSERT_TRUE(RunUntilCreated(mode));
        }
        FrameTimer_SetFps(60); // every frame one 60 Hz frame
    }
    // One frame of the sequence: the keyboard read, then the sequence's update.
    void Tick() {
        // The keyboard comes first, so the sequence sees a key in the frame it was pushed. Update
        // is called directly rather than through the task system, which keeps the mode's screen
        // from running.
        ASSERT_EQ(OxKeybdServerTick(), 1);
        g_CCheatMgr->Update();
    }
    // The key is down for one frame, and its release is read in the first of the frames after. At
    // least one such frame is needed, or the release and the next press would reach the keyboard
    // in the same read.
    void Tap(SDL_Scancode key, int frames_after = 1) {
        inputtest::PushKey(key, true);
        Tick();
        inputtest::PushKey(key, false);
        for (int i = 0; i < frames_after; ++i) {
            Tick();
        }
    }
    // The thirteen inputs, `gap` frames apart; start stays down after the last one.
    void EnterSequence(int gap = 1) {
        // Twelve keys: six starts, up, three downs, left and right. The start pushed after the
        // loop is the thirteenth, and it is not released because the hold begins with it.
        const SDL_Scancode keys[] = {SDL_SCANCODE_RETURN, SDL_SCANCODE_RETURN, SDL_SCANCODE_RETURN,
                                     SDL_SCANCODE_RETURN, SDL_SCANCODE_RETURN, SDL_SCANCODE_RETURN,
                                     SDL_SCANCODE_UP,     SDL_SCANCODE_DOWN,   SDL_SCANCODE_DOWN,
                                     SDL_SCANCODE_DOWN,   SDL_SCANCODE_LEFT,   SDL_SCANCODE_RIGHT};
        for (SDL_Scancode key : keys) {
            Tap(key, gap);
        }
        inputtest::PushKey(SDL_SCANCODE_RETURN, true);
        Tick();
    }
    // Frames of holding until the staff roll is requested, or -1 within `limit`.
    int HoldUntilRequest(int limit) {
        // Counting starts at 1, so the result is the number of Tick calls up to and including the
        // one that raised the request.
        for (int frame = 1; frame <= limit; ++frame) {
            Tick();
            if (ModeCtrl_IsPendingRequest() && g_CModeCtrl->GetRequestedMode() == 7) {
                return frame;
            }
        }
        return -1;
    }
    bool StaffRollRequested() const {
        return ModeCtrl_IsPendingRequest() && g_CModeCtrl->GetRequestedMode() == 7;
    }

    int window = 0;
};

TEST_F(HiddenSequenceTest, TheSequenceAndAHoldOfThreeSecondsOfGameTimeRequestTheStaffRoll) {
    struct Case {
        int mode;
        float speed;
        int hold_frames;
    };
    // The hold lasts three seconds of game time: 3 * 60 = 180 frames at speed 1, 180 / 0.5 = 360
    // at half speed and 180 / 2 = 90 at double speed.
    for (const Case& c : {Case{2, 1.0f, 180}, Case{3, 1.0f, 180}, Case{8, 0.5f, 360}, Case{4, 2.0f, 90}}) {
        SCOPED_TRACE(c.mode);
        EnterMode(c.mode);
        // Set after EnterMode, because a mode switch puts the speed back to 1.
        GameSpeed = c.speed;
        EnterSequence();
        EXPECT_EQ(g_CCheatMgr->GetPosition(), kCheatSequenceLength - 1);
        // The frame of the last press adds nothing to the hold: the time starts at 0 here and the
        // first Tick of HoldUntilRequest is frame 1.
        EXPECT_EQ(g_CCheatMgr->GetHoldTime(), 0.0f);
        EXPECT_FALSE(StaffRollRequested());
        EXPECT_EQ(HoldUntilRequest(1000), c.hold_frames);
        EXPECT_EQ(g_CCheatMgr->GetPosition(), -1); // starts over
        // Start has to come up before the next case, whose first input must be a new press.
        inputtest::PushKey(SDL_SCANCODE_RETURN, false);
        Tick();
        GameSpeed = 1.0f;
        RestOfFrame(); // let the pending switch go on
    }
}

TEST_F(HiddenSequenceTest, GapsWrongButtonsAndLettingGoStartOver) {
    EnterMode(2);

    struct Case {
        const char* name;
        // Takes the fixture through a pointer, so Tap must be public: a test class derived from
        // the fixture may not call a protected member through a pointer to its base.
        void (*spoil)(HiddenSequenceTest*);
    };
    const Case cases[] = {
        {"a gap of 91 frames",
         [](HiddenSequenceTest* t) {
             // One frame past the limit. A gap of 90 frames, or 1.5 seconds at 60 Hz, is still
             // accepted by the last check of this test.
             t->Tap(SDL_SCANCODE_RETURN, 91);
         }},
        {"a wrong button",
         [](HiddenSequenceTest* t) {
             t->Tap(SDL_SCANCODE_RETURN);
             t->Tap(SDL_SCANCODE_LEFT);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tick();
        c.spoil(this);
        // One start less than needed: the spoiled input's start no longer counts.
        const SDL_Scancode rest[] = {SDL_SCANCODE_RETURN, SDL_SCANCODE_RETURN, SDL_SCANCODE_RETURN,
                                     SDL_SCANCODE_RETURN, SDL_SCANCODE_RETURN, SDL_SCANCODE_UP,
                                     SDL_SCANCODE_DOWN,   SDL_SCANCODE_DOWN,   SDL_SCANCODE_DOWN,
                                     SDL_SCANCODE_LEFT,   SDL_SCANCODE_RIGHT};
        // If the spoiled start still counted, 1 + 5 would make the six starts and the sequence
        // would be complete. The test fails if the position is not reset.
        for (SDL_Scancode key : rest) {
            Tap(key);
        }
        inputtest::PushKey(SDL_SCANCODE_RETURN, true);
        Tick();
        // A negative hold time means that no hold is running; a completed sequence would show 0 at
        // this point.
        EXPECT_LT(g_CCheatMgr->GetHoldTime(), 0.0f);
        EXPECT_NE(g_CCheatMgr->GetPosition(), kCheatSequenceLength - 1);
        // 200 frames are more than the 180 a valid hold needs, so a hold that had begun after all
        // would be noticed.
        EXPECT_EQ(HoldUntilRequest(200), -1);
        inputtest::PushKey(SDL_SCANCODE_RETURN, false);
        Tick();
    }

    // Letting go during the hold, and another button during the hold.
    for (SDL_Scancode other : {SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_UP}) {
        SCOPED_TRACE(other);
        for (int i = 0; i < 100; ++i) {
            Tick(); // let any running sequence time out
        }
        EnterSequence();
        // Holds for 100 of the 180 frames, so the break comes in the middle of a running hold.
        for (int i = 0; i < 100; ++i) {
            Tick();
        }
        if (other == SDL_SCANCODE_UNKNOWN) {
            inputtest::PushKey(SDL_SCANCODE_RETURN, false);
            Tick();
            inputtest::PushKey(SDL_SCANCODE_RETURN, true);
        } else {
            // Start stays down here while the other key is pressed, so the hold must end although
            // start was never released.
            inputtest::PushKey(other, true);
            Tick();
            inputtest::PushKey(other, false);
        }
        EXPECT_EQ(g_CCheatMgr->GetHoldTime(), -1.0f);
        // Start is down again or still down, yet holding it does not resume the old hold: the
        // sequence has to be entered anew.
        EXPECT_EQ(HoldUntilRequest(200), -1);
        inputtest::PushKey(SDL_SCANCODE_RETURN, false);
        Tick();
    }

    // 90 frames between two inputs still count.
    for (int i = 0; i < 100; ++i) {
        Tick();
    }
    // The longest gap allowed, used after each of the twelve keys, must leave the hold at its
    // usual 180 frames.
    EnterSequence(90);
    EXPECT_EQ(HoldUntilRequest(200), 180);
    inputtest::PushKey(SDL_SCANCODE_RETURN, false);
    Tick();
}

TEST_F(HiddenSequenceTest, NothingIsCountedOutsideTheAttractScreens) {
    for (int mode : {0, 1, 7, 9, 10}) {
        SCOPED_TRACE(mode);
        if (mode != 0) {
            // Closes the creation frame of the previous round before EnterMode asks for another
            // mode.
            RestOfFrame();
        }
        EnterMode(mode);
        EnterSequence();
        // Not even the first input may move the position from its resting value of -1.
        EXPECT_EQ(g_CCheatMgr->GetPosition(), -1);
        EXPECT_EQ(HoldUntilRequest(400), -1);
        inputtest::PushKey(SDL_SCANCODE_RETURN, false);
        Tick();
        if (mode == 10) {
            break;
        }
    }
}

} // namespace
