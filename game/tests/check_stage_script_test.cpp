// The stage-script checker: its hooks fed by the script functions while the switch is on, the
// report line, the simulated answers, and the switch off leaving the game functions to act.
// Recording device; bank 3 ("se_test") is loaded, every other bank is not.
#include "app/data_bank.h"
#include "app/data_bank_writer.h"
#include "app/data_mgr.h"
#include "app/display_mode.h"
#include "app/frame_timer.h"
#include "app/game_tasks.h"
#include "app/gm_mgr_speed.h"
#include "app/job_mgr.h"
#include "app/delegate.h"
#include "app/my_app.h"
#include "app/stage_bank_info.h"
#include "render/env_mgr.h"
#include "render/game_framework.h"
#include "render/technique_hdr.h"
#include "scene/scene_mgr.h"
#include "oxmere/ox_fileserver.h"
#include "render_test_support.h"
#include "rovane/rv_task.h"
#include "runner/camera_table.h"
#include "script/check_stage_script.h"
#include "script/check_stage_script_mgr.h"
#include "script/resource_ids.h"
#include "script_test_support.h"
#include "zerith/ze_container.h"
#include "zerith/ze_debug_text.h"
#include "zerith/ze_env.h"
#include "zerith/ze_prim.h"
#include "zerith/ze_sort.h"
#include "kx/kx_debug_print.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Runs short Lua scripts and direct hook calls against a live checker task, then compares the
// captured text, the checker's records and its state with expected values. The fixture builds a
// temporary folder holding one real bank, loads it, turns the checker switch on and makes the
// checker under a root task. The switch, the checker's global pointer, the script globals and the
// captured text are shared state, so the tests clear or reset them between cases. Later tests
// drive whole frames by hand and read back what was drawn.
constexpr int kLoadedBank = 3;

// Extends the script fixture with file server, job manager, data manager and checker, brought up
// in that order. TearDown releases the tasks first and the services they rest on afterwards. The
// checker is owned by the task system through its parent, so no test deletes it.
class CheckStageScriptTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        ASSERT_NE(device.device, nullptr);
        ASSERT_EQ(library.result, 1);
        FrameTimer_Init(kFrameTimerGameConfig);
        FrameTimer_SetFps(60);
        GameSpeed = 1.0f;
        CameraTableCreate();
        // mkdtemp writes the unique suffix over the X's in place, so the template has to be a
        // writable array and not a string literal.
        char name[] = "/tmp/check_stage_XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder = name;
        ASSERT_EQ(OxFileServerCreate(), 1);
        // The data manager finds banks under "data+", so mapping that device to the temporary
        // folder lets the request below load the file written here.
        OxFileServerAssign("data+", OXFS_DEVICE_HOST, (folder + "/").c_str(), OXFS_MODE_WIN32);
        JobMgr_Init();
        DataMgr_Init();
        static const char kNote[] = "cell data";
        DataBankWriter writer;
        writer.AddFile(0, DATABANK_TAG_ZCCL, kNote, sizeof(kNote));
        ASSERT_EQ(writer.WriteFile(folder + "/se_test.bnk"), 1);
        DataMgr_RequestLoad(kLoadedBank, 0);
        Settle();
        ASSERT_TRUE(DataMgr_IsBankLoaded(kLoadedBank));
        // The switch goes on before the checker is made and the bank was loaded while it was still
        // off, so nothing from the set-up itself is under test.
        SetCheckStageScriptEnabled(true);
        top = new RvTask(&system);
        checker = new CheckStageScriptMgr(top);
        ASSERT_EQ(g_pCheckStageScriptMgr, checker);
        // The name is filled in by hand because no analysis has started yet; the report lines
        // quote it, and Line() expects exactly this text.
        std::snprintf(checker->m_scriptName, sizeof checker->m_scriptName, "Stage0.lua");
        capture.Clear();
    }
    void TearDown() override {
        // Killing the root takes the checker with it, and the global pointer is expected to be
        // null once the sweep has run. A test that has already killed the roots can still pass
        // through here.
        system.KillAllRoots();
        system.Sweep();
        EXPECT_EQ(g_pCheckStageScriptMgr, nullptr);
        SetCheckStageScriptEnabled(false);
        DataMgr_FreeAllAndWait();
        DataMgr_Exit();
        JobMgr_Delete();
        OxFileServerUnassign("data+");
        OxFileServerDestroy();
        // The bank file goes before its folder, since removing a directory that still has an entry
        // fails.
        std::remove((folder + "/se_test.bnk").c_str());
        std::remove(folder.c_str());
        CameraTableDestroy();
        for (int i = 0; i < 4; ++i) {
            ZeObjectManagerEndFrame();
        }
        GameSpeed = 1.0f;
        FrameTimer_Exit();
        ScriptTest::TearDown();
    }
    static void Settle() {
        // Steps the data manager until it reports no work left. The limit of 1000 frames keeps a
        // load that cannot finish from hanging the run; SetUp then fails on its loaded check
        // instead.
        for (int frame = 0; frame < 1000 && DataMgr_FrameStep() != 0; ++frame) {
            FrameServices();
        }
    }
    // The report lines written since the last clear.
    std::vector<std::string> Reports() {
        // Each match is cut at its line end and the search resumes there, so a second "Script "
        // inside one message does not count as another report. Text without a closing newline is
        // taken to its end, and the next find then stops the loop.
        std::vector<std::string> lines;
        const std::string text = capture.Text();
        size_t at = 0;
        while ((at = text.find("Script ", at)) != std::string::npos) {
            const size_t end = text.find('\n', at);
            lines.push_back(text.substr(at, end - at));
            at = end;
        }
        return lines;
    }
    // Builds the whole expected line. Line and scene are fixed at 0, so it fits only reports made
    // while the checker stands at those values.
    static std::string Line(const char* level, const std::string& message) {
        return std::string("Script ") + level + " in 'Stage0.lua (Line:0 SceneNo:0)': " + message + " (MAY BE...)";
    }

    rendertest::RecordingDevice device;
    rendertest::Library library;
    RvTaskSystem system;
    RvTask* top = nullptr;
    CheckStageScriptMgr* checker = nullptr;
    std::string folder;
};

TEST_F(CheckStageScriptTest, ScriptMisuseGivesOneReportLineEach) {
    // Each row gives a script, the reports it must cause and the records left afterwards. A report
    // does not imply a refused add: bank 40 is not loaded, yet entity 7 is still recorded. Adding
    // the same id twice is silent for BackgroundAdd and BackgroundAddCollision but an error for
    // BackgroundAddObj, with one record in each case.
    const struct {
        const char* script;
        std::vector<std::string> reports;
        int records;
    } cases[] = {
        {"BackgroundAdd(5, 3, 0) BackgroundAdd(5, 3, 0)", {}, 1},
        {"BackgroundAddObj(5, 3, 0) BackgroundAddObj(5, 3, 0)", {Line("ERROR", "'Entity(ID:5)' is already exist.")}, 1},
        {"BackgroundAddSky(5, 3, 0) BackgroundAddShadowCaster(5, 3, 0)", {}, 1},
        {"assert(BackgroundIsMotionEnd(9) == false)", {}, 0},
        {"BackgroundSetMotionFrame(9, 1)", {Line("ERROR", "Access inexistent 'Entity(ID:9)'.")}, 0},
        {"assert(BackgroundGetMotionFrame(9) == 0)", {Line("ERROR", "Access inexistent 'Entity(ID:9)'.")}, 0},
        {"BackgroundAdd(7, 3, 0) BackgroundRemove(7) BackgroundSetScl(7, 1, 1, 1)",
         {Line("ERROR", "Access inexistent 'Entity(ID:7)'.")}, 0},
        {"BackgroundAdd(7, 40, 0)", {Line("ERROR", "Access unloaded 'Bank(No:Grass)'.")}, 1},
        {"CameraSetMotion(500, 0)", {Line("ERROR", "Access unloaded 'Bank(No:500)'.")}, 0},
        {"EntitySetMotion('hero', 3, 0) LightSetMotion(0, 0, 3, 0)", {}, 0},
        {"assert(EntityGetMotionFrameNum(24, 0) == 1)", {Line("ERROR", "Access unloaded 'Bank(No:Background)'.")}, 0},
        {"BackgroundAddCollision(8, 'rock') BackgroundAddCollision(8, 'rock')", {}, 1},
        {"BackgroundAdd(6, 3, 0) BackgroundSetMotion(6, 24, 0)",
         {Line("ERROR", "Access unloaded 'Bank(No:Background)'.")}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        // Several rows reuse entity 5, so records left by one row would turn the next row's first
        // add into a duplicate.
        checker->ClearEntities();
        capture.Clear();
        // The script has to succeed even where an error is reported: misuse is written out and
        // does not raise a script error. This also checks the values asserted inside the scripts.
        EXPECT_TRUE(Succeeds(c.script)) << capture.Text();
        EXPECT_EQ(Reports(), c.reports) << capture.Text();
        EXPECT_EQ(static_cast<int>(checker->m_entities.size()), c.records);
    }
}

TEST_F(CheckStageScriptTest, UnloadingAUsedBankReportsItAndStillFreesIt) {
    ASSERT_TRUE(Succeeds("BackgroundAdd(7, 3, 0) BackgroundSetMatMotionLoop(7, 3, 1)"));
    capture.Clear();
    ASSERT_TRUE(Succeeds("BankReqUnload(3)"));
    // Slots 0 and 3 both hold the bank: the entity is reported once per slot holding it.
    EXPECT_EQ(Reports(), (std::vector<std::string>{
                             Line("ERROR", "Unload 'Bank(se_test)' which is being used by 'Entity(ID:7)'.")}));
    // The traceback goes through the script's console logger before the line.
    const std::string text = capture.Text();
    // A missing traceback makes find return npos, the largest value, so the comparison fails then
    // too.
    EXPECT_LT(text.find("stack traceback:"), text.find("Script ERROR"));
    // The unload is only requested by the script, so the data manager is stepped until idle before
    // the bank is checked.
    Settle();
    EXPECT_FALSE(DataMgr_IsBankLoaded(kLoadedBank));
}

TEST_F(CheckStageScriptTest, ALoggerThatMisusesTheCheckerItselfIsReportedOnce) {
    // The logger adds entities while the unload's findings are reported, and unloads again.
    ASSERT_TRUE(Succeeds("function LogPrintToConsole(text) for i = 100, 140 do BackgroundAdd(i, 3, 0) end "
                         "BankReqUnload(3) end"));
    ASSERT_TRUE(Succeeds("BackgroundAdd(7, 3, 0) BackgroundAdd(8, 3, 0)"));
    capture.Clear();
    ASSERT_TRUE(Succeeds("BankReqUnload(3)"));
    const std::vector<std::string> reports = Reports();
    ASSERT_FALSE(reports.empty());
    // Only the first line is pinned, because the logger's own unload calls can add further ones.
    // Entity 7 comes first as it was added before 8.
    EXPECT_EQ(reports.front(), Line("ERROR", "Unload 'Bank(se_test)' which is being used by 'Entity(ID:7)'."));
    // The logger's loop covers ids 100 to 140, which is 41 records, and with 7 and 8 that makes
    // 43. Running the logger again adds none, since BackgroundAdd on a known id keeps the one
    // record.
    EXPECT_EQ(static_cast<int>(checker->m_entities.size()), 43);
    Settle();
}

TEST_F(CheckStageScriptTest, EquipmentIdsFollowTheLastAndAMissingOneIsAWarning) {
    CheckStageScript_AddEntity(4, false);
    EXPECT_EQ(CheckStageScript_AddEquipment(4, kLoadedBank), 0);
    EXPECT_EQ(CheckStageScript_AddEquipment(4, kLoadedBank), 1);
    CheckStageScript_RemoveEquipment(4, 0);
    // Entity 4 now holds equipment 1 alone. The next id follows the last one held, giving 2;
    // counting the entries would give 1 and clash with the one still there.
    EXPECT_EQ(CheckStageScript_AddEquipment(4, kLoadedBank), 2);
    EXPECT_EQ(CheckStageScript_AddEquipment(4, 24), -1);  // unloaded bank: reported, nothing added
    EXPECT_EQ(CheckStageScript_AddEquipment(99, kLoadedBank), -1);
    capture.Clear();
    CheckStageScript_RemoveEquipment(4, 0);
    CheckStageScript_RemoveEquipment(99, 0);  // no record: not reported
    EXPECT_EQ(Reports(), (std::vector<std::string>{
                             Line("WARNING", "Access inexistent 'Equipment(ID:0)' of 'Entity(ID:4)'.")}));
    capture.Clear();
    // The hook is called directly. Entity 4 was added without naming a bank, so only its two
    // remaining pieces of equipment are reported, in id order.
    CheckStageScript_UnloadBank(kLoadedBank);
    EXPECT_EQ(Reports(),
              (std::vector<std::string>{
                  Line("ERROR", "Unload 'Bank(se_test)' which is being used by 'Equipment(ID:1)' of 'Entity(ID:4)'."),
                  Line("ERROR", "Unload 'Bank(se_test)' which is being used by 'Equipment(ID:2)' of 'Entity(ID:4)'.")}));
    // Marks: a record's flag, and true for an id without a record.
    EXPECT_FALSE(CheckStageScript_IsEntityMarked(4));
    CheckStageScript_MarkEntity(4);
    CheckStageScript_MarkEntity(98);
    EXPECT_TRUE(CheckStageScript_IsEntityMarked(4));
    EXPECT_TRUE(CheckStageScript_IsEntityMarked(98));
}

// With "CHECK_STAGE_SCRIPT_EXIT_UNDER_ERROR" true a WARNING (a missing equipment) is reported and
// the analysis goes on; the first ERROR ends it: nothing more is reported and the script's scene
// end is ignored. With the global false or unset an ERROR ends nothing.
TEST_F(CheckStageScriptTest, WithTheExitGlobalSetOnlyAnErrorEndsTheChecker) {
    const struct {
        const char* global;
        bool ends;
    } cases[] = {{"true", true}, {"false", false}, {"nil", false}};
    const std::string warning0 = Line("WARNING", "Access inexistent 'Equipment(ID:0)' of 'Entity(ID:4)'.");
    const std::string warning1 = Line("WARNING", "Access inexistent 'Equipment(ID:1)' of 'Entity(ID:4)'.");
    const std::string error = Line("ERROR", "Access inexistent 'Entity(ID:9)'.");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.global);
        // The "true" row leaves this flag set, and it would silence the rows after it.
        checker->m_ending = false;
        checker->ClearEntities();
        ASSERT_TRUE(Succeeds(std::string("CHECK_STAGE_SCRIPT_EXIT_UNDER_ERROR = ") + c.global));
        CheckStageScript_AddEntity(4, false);
        capture.Clear();
        CheckStageScript_RemoveEquipment(4, 0);
        CheckStageScript_RemoveEquipment(4, 1);
        EXPECT_FALSE(checker->m_ending) << "a warning goes on";
        EXPECT_EQ(Reports(), (std::vector<std::string>{warning0, warning1}));
        // Both removals failed, so the entity holds no equipment and numbering starts at 0.
        // Equipment 1 is still missing, which lets the removal further down warn again.
        EXPECT_EQ(CheckStageScript_AddEquipment(4, kLoadedBank), 0) << "the hooks still act";
        capture.Clear();
        EXPECT_TRUE(Succeeds("BackgroundSetMotionFrame(9, 1)"));
        EXPECT_EQ(checker->m_ending, c.ends);
        CheckStageScript_RemoveEquipment(4, 1);
        // Even after the checker has ended, the script call itself succeeds; only its report is
        // dropped.
        EXPECT_TRUE(Succeeds("BackgroundSetMotionFrame(9, 1)"));
        const std::vector<std::string> after =
            c.ends ? std::vector<std::string>{error} : std::vector<std::string>{error, warning1, error};
        EXPECT_EQ(Reports(), after);
        // The count carries over from row to row, so it is compared with its value just before the
        // signal and not with a fixed number.
        const int32_t finished = checker->m_finishedCount;
        ScriptMgr_RaiseScriptSignal(6);
        EXPECT_EQ(checker->m_finishedCount, c.ends ? finished : finished + 1) << "the scene end";
    }
    checker->m_ending = false;
}

TEST_F(CheckStageScriptTest, TheGameQueriesAnswerTheSimulatedValues) {
    checker->m_stageNo = 0;
    checker->m_startScene = 2;
    checker->m_frameCount = 30;
    // The two times differ on purpose, so that a query answering with the wrong one would fail.
    checker->m_gameTime = 15.0;
    checker->m_gameTimeNOGS = 30.0;
    EXPECT_TRUE(Succeeds("assert(GameGetFrameCnt() == 30 and GameGetTime() == 15 and GameGetTimeNOGS() == 30)"));
    EXPECT_TRUE(Succeeds("assert(GameGetStageNo() == 0 and GameGetStartSceneNo() == 2)"));
    EXPECT_TRUE(Succeeds("assert(CheckStageScriptIsEnabled() == true and CameraGetCameraTgtY() == 0)"));
    EXPECT_TRUE(Succeeds("GameSceneInit(3)"));
    EXPECT_EQ(checker->m_sceneNo, 3);
    EXPECT_NE(capture.Text().find("----- Scene 3 -----\n"), std::string::npos);
    EXPECT_EQ(capture.Text().find("START"), std::string::npos);
    // The one selection cell fills the layout: no lines, its label centred.
    std::vector<CheckStageScriptMgr::GridLine> lines;
    std::vector<CheckStageScriptMgr::GridLabel> labels;
    checker->SelectionGrid(&lines, &labels);
    EXPECT_TRUE(lines.empty());
    ASSERT_EQ(labels.size(), 1u);
    // The single cell spans 1280 by 720 with its centre at (640, 360). Three characters of 60 are
    // 180 wide, so the label starts 90 to the left, at 550, and 21 above the centre, at 339.
    EXPECT_FLOAT_EQ(labels[0].x, 550.0f);
    EXPECT_FLOAT_EQ(labels[0].y, 339.0f);
    EXPECT_STREQ(labels[0].text, "0-0");
    EXPECT_EQ(labels[0].colour, 0xFFFFFF00u);
    // A second column with two entries, one disabled: a separator of width 5, a row line of
    // width 1, and the labels in their cells.
    CheckStageScriptStageEntry extra{};
    std::snprintf(extra.label, sizeof extra.label, "1-0");
    // The copy is taken while enabled is still 0 from the zero initialisation. Setting
    // extra.enabled before this point would make both entries selectable.
    CheckStageScriptStageEntry off = extra;
    std::snprintf(off.label, sizeof off.label, "1-5");
    extra.enabled = 1;
    checker->m_stages.push_back({extra, off});
    lines.clear();
    labels.clear();
    checker->SelectionGrid(&lines, &labels);
    // Two columns split the width at 640, and the second column's two entries split its height at
    // 360. The first column has one entry and adds no row line.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_FLOAT_EQ(lines[0].y1, 360.0f);
    EXPECT_FLOAT_EQ(lines[0].x1, 640.0f);
    EXPECT_FLOAT_EQ(lines[0].width, 1.0f);
    EXPECT_FLOAT_EQ(lines[1].x1, 640.0f);
    EXPECT_FLOAT_EQ(lines[1].y2, 720.0f);
    EXPECT_FLOAT_EQ(lines[1].width, 5.0f);
    ASSERT_EQ(labels.size(), 3u);
    // The first column's centre is 320, less the 90 for half a label. The third label is the
    // second column's lower entry: centre 540, less 21, gives 519.
    EXPECT_FLOAT_EQ(labels[0].x, 230.0f);
    EXPECT_FLOAT_EQ(labels[2].y, 180.0f - 21.0f + 360.0f);
    EXPECT_EQ(labels[2].colour, 0xFF3F3F00u);
    // Select takes fractions of the screen: 0.75 of 1280 by 720 is (960, 540), in the second
    // column's lower cell.
    EXPECT_FALSE(checker->Select(0.75f, 0.75f));  // the disabled entry
    checker->m_stages.pop_back();
    const CheckStageScriptStageEntry* entry = checker->EntryAt(640.0f, 360.0f);
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->label, "0-0");
    // EntryAt takes pixels, and the right edge is outside the grid: valid x stops short of 1280.
    EXPECT_EQ(checker->EntryAt(1280.0f, 360.0f), nullptr);
}

TEST_F(CheckStageScriptTest, OnlyANumberForcesTheGameSpeed) {
    // A number of zero or more replaces the speed the script asks for, so 0 stands as a real
    // setting. A missing value, a boolean, a string or a negative number leaves the script's 0.75.
    const struct {
        const char* setting;
        float speed;
    } cases[] = {{"nil", 0.75f}, {"true", 0.75f}, {"'fast'", 0.75f}, {"0.5", 0.5f}, {"0", 0.0f}, {"-1", 0.75f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        ASSERT_TRUE(Succeeds(std::string("CHECK_STAGE_SCRIPT_GAME_SPEED = ") + c.setting + " GameSetSpeed(0.75)"));
        EXPECT_FLOAT_EQ(GmMgr_GetSpeed(), c.speed);
    }
}

TEST_F(CheckStageScriptTest, TheBankListSkipsARowThatDoesNotEvaluate) {
    SetCheckStageScriptEnabled(false);
    // Taken as a baseline, so the check below counts just the loads queued by this list.
    const int pending = DataMgr_GetPendingCount();
    // The cells after the name are a flag for a scene range and its bounds. For start scene 3 the
    // first row has no range, 2 to 4 contains 3, and the last range starts at 5, so two banks
    // load. The names are strings, evaluated when the list is loaded.
    ASSERT_TRUE(Succeeds("BankList_Stage0 = {{'BANK_se_boosters', false, 0, -1}, {'NO_SUCH_BANK', false, 0, -1},"
                         " {'BANK_se_boss', true, 2, 4}, {'BANK_se_hud', true, 5, -1}}"));
    ScriptRegisterResourceIds();
    capture.Clear();
    // Start scene 3: the unranged row and the first ranged row apply; the nil row is skipped
    // rather than loading the previous row's bank again.
    EXPECT_EQ(StageBankInfo_Load(0, 3), 2);
    EXPECT_NE(capture.Text().find("BankList_Stage0[2] has a cell without a value"), std::string::npos);
    EXPECT_EQ(StageBankInfo_Load(1, 3), 0);  // stage 0 only
    EXPECT_EQ(DataMgr_GetPendingCount(), pending + 2);
    Settle();
}

// Installed as a script state hook, so the speed global is in place when the analysis runs its
// stage script.
void ForceCheckedSpeed() { ScriptMgr_RunString("CHECK_STAGE_SCRIPT_GAME_SPEED = 0.5"); }

TEST_F(CheckStageScriptTest, AnAnalysisRunsFromTheSelectionToTheScenesEnd) {
    // Whole frames of exactly 1.0 (set while the switch is off: the checker leaves the rate alone).
    SetCheckStageScriptEnabled(false);
    FrameRateSetInvariableRate(5);
    SetCheckStageScriptEnabled(true);
    ScriptMgr_AddStateHook(K::UTILITY::Delegate0<void>(&ForceCheckedSpeed));
    EXPECT_EQ(checker->m_state, CheckStageScriptMgr::kSelecting);
    // A fraction above 1 lies outside the screen and selects nothing, leaving the state at
    // kSelecting for the next call.
    EXPECT_FALSE(checker->Select(1.5f, 0.5f));
    // The pointer at the screen's centre picks the one entry, "0-0".
    ASSERT_TRUE(checker->Select(0.5f, 0.5f));
    EXPECT_EQ(checker->m_state, CheckStageScriptMgr::kChosen);
    EXPECT_EQ(checker->m_startScene, 0);
    ASSERT_EQ(checker->ProgressLines().size(), 3u);
    EXPECT_EQ(checker->ProgressLines()[2].text, "Loading Stage0's banks...");
    EXPECT_STREQ(checker->m_scriptName, "Stage0.lua");
    capture.Clear();
    // One simulated frame: the task phases in order, the sweep of killed tasks, then the script
    // manager's step. The first call moves the checker from kChosen to kAnalysing.
    const auto frame = [this] {
        system.RunPreUpdate();
        system.RunUpdate();
        system.RunDraw();
        system.RunLateUpdate();
        system.Sweep();
        ScriptMgr_FrameStep();
    };
    frame();
    EXPECT_EQ(checker->m_state, CheckStageScriptMgr::kAnalysing);
    const std::string started = capture.Text();
    EXPECT_LT(started.find("----- Scene 0 -----\n"), started.find("\n========== Start Analyzing Stage0.lua ==========\n"))
        << started;
    EXPECT_FLOAT_EQ(GmMgr_GetSpeed(), 0.5f);  // the checked speed replaces the script's
    const std::vector<CheckStageScriptMgr::TextLine> progress = checker->ProgressLines();
    ASSERT_EQ(progress.size(), 10u);
    for (size_t i = 0; i < progress.size(); ++i) {
        EXPECT_EQ(progress[i].x, 960);
        EXPECT_EQ(progress[i].y, 248 + 8 * static_cast<int>(i));
    }
    EXPECT_EQ(progress[2].text, "GameSpeed: 0.50");
    EXPECT_EQ(progress[4].text, "Script: Stage0.lua");
    EXPECT_EQ(progress[5].text, "Line: 0");
    EXPECT_EQ(progress[7].text, "Stage: 0");
    EXPECT_EQ(progress[8].text, "Scene: 0");
    for (int i = 0; i < 9; ++i) {
        frame();
    }
    // The frame that started the analysis counts too: 1 + 9 = 10. At 1.0 per frame the unscaled
    // time is 10, and the forced speed of 0.5 makes the game time 5.
    EXPECT_EQ(checker->m_frameCount, 10u);
    EXPECT_DOUBLE_EQ(checker->m_gameTimeNOGS, 10.0);
    EXPECT_DOUBLE_EQ(checker->m_gameTime, 5.0);
    EXPECT_TRUE(Succeeds("assert(GameGetFrameCnt() == 10 and GameGetTime() == 5 and GameGetTimeNOGS() == 10)"));
    // The script's scene end: the finish line and back to the selection.
    ScriptMgr_RaiseScriptSignal(6);
    EXPECT_NE(capture.Text().find("========== Finish Analyzing Stage0.lua ==========\n\n"), std::string::npos);
    EXPECT_EQ(checker->m_state, CheckStageScriptMgr::kSelecting);
    EXPECT_EQ(checker->m_finishedCount, 1);
    // A second analysis ended by the checker's end writes the cancel line.
    ASSERT_TRUE(checker->Select(0.5f, 0.5f));
    frame();
    ASSERT_EQ(checker->m_state, CheckStageScriptMgr::kAnalysing);
    capture.Clear();
    // The checker is destroyed in mid-analysis here, so from this point the pointer in the fixture
    // must not be used; the checks read the global and the captured text.
    system.KillAllRoots();
    system.Sweep();
    EXPECT_EQ(g_pCheckStageScriptMgr, nullptr);
    EXPECT_NE(capture.Text().find("========== Cancel Analyzing Stage0.lua ==========\n\n"), std::string::npos);
    // Clearing drops every hook, including the startup one, so that one is added again for the
    // tests that follow.
    ScriptMgr_ClearStateHooks();
    ScriptMgr_AddStateHook(K::UTILITY::Delegate0<void>(&ScriptMgr_StartupHook));
    // The switch goes off before the frame rate is reset, just as it was off when the rate was
    // set.
    SetCheckStageScriptEnabled(false);
    FrameRateReset();
}

// What Draw hands on: the progress block's lines and the grid's labels to the debug printer (one
// character cell each, on the printer's grid), the grid's lines to environment 51 as quads.
TEST_F(CheckStageScriptTest, TheDrawingReachesThePrinterAndTheEnvironment) {
    ASSERT_EQ(LwkGameFrameworkCreate(), 1);
    EnvMgr_Create();
    ZeEnv* env = EnvMgr_GetEnv(51);
    ASSERT_NE(env, nullptr);
    ASSERT_EQ(CameraTableBindEnv(env, CAM_ID_UI), 1);  // as the mode controller binds it
    ASSERT_TRUE(EnvMgr_IsEnvReady(51));
    const int32_t before = EnvMgr_GetCurrentEnvId();
    struct Cell {
        float x, y, size;
        uint32_t colour;
        char code;
    };
    // Copies the queued character cells and then flushes the queue, so each call returns only what
    // was printed since the previous one.
    const auto drawn = [] {
        std::vector<Cell> cells;
        kxDebugPrintCell cell;
        for (int32_t i = 0; kxGetDebugPrintCell(i, &cell); ++i) {
            cells.push_back({cell.x, cell.y, cell.width, cell.colour, char(cell.code)});
        }
        ZeDebugTextFlush();
        return cells;
    };
    ZeDebugSetCharSize(8);  // the size the mode controller prints with
    ZeDebugTextFlush();

    // The selection grid of two columns, the second with an enabled and a disabled entry.
    CheckStageScriptStageEntry extra{};
    std::snprintf(extra.label, sizeof extra.label, "1-0");
    extra.enabled = 1;
    CheckStageScriptStageEntry off = extra;
    std::snprintf(off.label, sizeof off.label, "1-5");
    off.enabled = 0;
    checker->m_stages.push_back({extra, off});
    // The environment may already hold entries, so the two quads are found by their offset from
    // this count.
    const int32_t entries = env->GetEntryCount();
    checker->Draw();
    EXPECT_EQ(EnvMgr_GetCurrentEnvId(), before);
    // The row line of the second column (width 1) and the column separator (width 5), yellow.
    const struct {
        // Each quad is its line widened by half the width to both sides: 360 ± 0.5 for the row
        // line, 640 ± 2.5 for the separator.
        float left, top, right, bottom;
    } boxes[] = {{640.0f, 359.5f, 1280.0f, 360.5f}, {637.5f, 0.0f, 642.5f, 720.0f}};
    ASSERT_EQ(env->GetEntryCount() - entries, 2);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const auto* record = static_cast<const ZePrimRecord*>(env->GetEntry(entries + i)->GetUserData());
        ASSERT_NE(record, nullptr);
        ASSERT_NE(record->vertices, nullptr);
        ASSERT_EQ(record->total, 4);
        const auto* words = static_cast<const float*>(record->vertices);  // x, y, 0xRRGGBBAA
        // The corners are reduced to a bounding box, so the check does not depend on the order of
        // the four vertices.
        float left = 1e9f, top = 1e9f, right = -1e9f, bottom = -1e9f;
        for (int v = 0; v < 4; ++v) {
            left = std::min(left, words[3 * v]);
            right = std::max(right, words[3 * v]);
            top = std::min(top, words[3 * v + 1]);
            bottom = std::max(bottom, words[3 * v + 1]);
            uint32_t colour;
            // The third word of a vertex holds colour bits and not a number, so they are copied
            // out unchanged. The quads keep alpha in the low byte while the labels keep it in the
            // high one: 0xFFFF00FF and 0xFFFFFF00 are the same yellow.
            std::memcpy(&colour, &words[3 * v + 2], sizeof colour);
            EXPECT_EQ(colour, 0xFFFF00FFu);
        }
        EXPECT_FLOAT_EQ(left, boxes[i].left);
        EXPECT_FLOAT_EQ(top, boxes[i].top);
        EXPECT_FLOAT_EQ(right, boxes[i].right);
        EXPECT_FLOAT_EQ(bottom, boxes[i].bottom);
    }
    // The labels on the printer's 60-unit grid: each text from the cell its position falls in,
    // enabled ones yellow, the disabled one dim.
    std::vector<CheckStageScriptMgr::GridLine> lines;
    std::vector<CheckStageScriptMgr::GridLabel> labels;
    checker->SelectionGrid(&lines, &labels);
    const std::vector<Cell> grid = drawn();
    // Three labels of three characters each, in label order, so character k of label i is cell 3 *
    // i + k.
    ASSERT_EQ(grid.size(), 9u);
    for (size_t i = 0; i < labels.size(); ++i) {
        SCOPED_TRACE(labels[i].text);
        for (size_t k = 0; k < 3; ++k) {
            const Cell& cell = grid[3 * i + k];
            EXPECT_EQ(cell.code, labels[i].text[k]);
            EXPECT_FLOAT_EQ(cell.size, 60.0f);
            // The integer division snaps a label down to its cell: x 230 gives column 3, so its
            // characters stand at 180, 240 and 300.
            EXPECT_FLOAT_EQ(cell.x, float(int(labels[i].x) / 60 + int(k)) * 60.0f);
            EXPECT_FLOAT_EQ(cell.y, float(int(labels[i].y) / 60) * 60.0f);
            EXPECT_EQ(cell.colour, labels[i].colour);
        }
    }
    EXPECT_EQ(grid[6].colour, 0xFF3F3F00u);
    checker->m_stages.pop_back();
    // The one-cell grid: "0-0" only, no lines, from (550, 339): cells at (540, 300) on.
    const int32_t oneCell = env->GetEntryCount();
    checker->Draw();
    EXPECT_EQ(env->GetEntryCount(), oneCell);
    const std::vector<Cell> single = drawn();
    ASSERT_EQ(single.size(), 3u);
    EXPECT_EQ(std::string({single[0].code, single[1].code, single[2].code}), "0-0");
    EXPECT_FLOAT_EQ(single[0].x, 540.0f);
    EXPECT_FLOAT_EQ(single[0].y, 300.0f);
    EXPECT_EQ(single[0].colour, 0xFFFFFF00u);

    // The progress block once an entry is chosen: one printed row of 8 for each line from (960, 248).
    ASSERT_TRUE(checker->Select(0.5f, 0.5f));
    const std::vector<CheckStageScriptMgr::TextLine> progress = checker->ProgressLines();
    checker->Draw();
    const std::vector<Cell> block = drawn();
    size_t at = 0;
    for (size_t i = 0; i < progress.size(); ++i) {
        SCOPED_TRACE(progress[i].text);
        std::string text;
        // Gathers the cells of one row by their y, relying on the printer keeping the lines in
        // order. The index runs on across rows, and the check after the loop proves that no cell
        // was left over.
        for (; at < block.size() && block[at].y == 248.0f + 8.0f * float(i); ++at) {
            EXPECT_FLOAT_EQ(block[at].x, 960.0f + 8.0f * float(text.size()));
            text += block[at].code;
        }
        EXPECT_EQ(text, progress[i].text);
    }
    EXPECT_EQ(at, block.size());
    EXPECT_EQ(env->GetEntryCount(), oneCell);  // no lines while analysing

    ZeEnvEndFrameAll();
    EXPECT_EQ(EnvMgr_Destroy(), 1);
    EXPECT_EQ(LwkGameFrameworkDestroy(), 1);
}

TEST_F(CheckStageScriptTest, TheFamiliesLeaveTheGameAloneWhileTheSwitchIsOn) {
    // Each call changes a value that can be read back; on, nothing changes; off, the call acts.
    const struct {
        const char* call;
        float (*read)();
        float off;
    } cases[] = {
        {"CompositorSetGaussMultiplier(0.7)", [] { return g_CompositorGaussMultiplier; }, 0.7f},
        {"CompositorSetGaussStdDev(3)", [] { return g_CompositorGaussStdDev; }, 3.0f},
        {"SceneSetDrawFlag(SDS_MATERIAL_PALETTE_ID, 2)", [] { return float(SceneGetDrawFlag(2)); }, 2.0f},
        {"SceneSetMaterialPalette(1, 0xFF0000)", [] { return SceneGetPaletteColor(1).r; }, 1.0f},
        {"GameSetSpeed(0.25)", [] { return GmMgr_GetSpeed(); }, 0.25f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        // Every row ends with the switch off, so it is turned on again here before the value is
        // read.
        SetCheckStageScriptEnabled(true);
        const float before = c.read();
        ASSERT_TRUE(Succeeds(c.call));
        // A search limited to position 0 tests whether the call starts with this name.
        if (std::string(c.call).rfind("GameSetSpeed", 0) == 0) {
            EXPECT_FLOAT_EQ(c.read(), c.off);  // the speed is stored in checker mode too
        } else {
            EXPECT_FLOAT_EQ(c.read(), before);
        }
        SetCheckStageScriptEnabled(false);
        ASSERT_TRUE(Succeeds(c.call));
        EXPECT_FLOAT_EQ(c.read(), c.off);
    }
    // The fixture's TearDown does not touch these two globals, so the values changed by the rows
    // are set again here.
    CompositorSetGaussMultiplier(0.2f);
    CompositorSetGaussStdDev(1.0f);
    EXPECT_TRUE(Reports().empty()) << capture.Text();
}

TEST_F(CheckStageScriptTest, WithTheSwitchOffTheFunctionsActAndNothingIsReported) {
    SetCheckStageScriptEnabled(false);
    // The same kinds of call are reported as errors while the switch is on: a missing entity, an
    // unloaded bank and a duplicate add.
    EXPECT_TRUE(Succeeds("BackgroundSetMotionFrame(9, 1) CameraSetMotion(500, 0) BackgroundAddObj(5, 3, 0)"
                         " BackgroundAddObj(5, 3, 0)"));
    EXPECT_TRUE(Reports().empty()) << capture.Text();
    EXPECT_TRUE(checker->m_entities.empty());
    EXPECT_TRUE(Succeeds("assert(CheckStageScriptIsEnabled() == false)"));
    // Out-of-range banks are the binding's argument errors again.
    EXPECT_FALSE(Succeeds("EntityGetMotionFrameNum(500, 0)"));
}

}  // namespace
