// The operator logs: the game log's injury, redemption and payout lines, the boss test log and
// the bookkeeping log, written into the log drive of a state folder of the test's own.
#include "cabinet/game_log.h"

#include "app/script_mgr.h"
#include "cabinet/backup_mgr.h"
#include "cabinet/jvs_glue.h"
#include "cabinet/operator_log.h"
#include "kclib/kc_credit.h"
#include "kclib/kc_sysdata.h"
#include "platform/os.h"
#include "rovane/rv_task.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

// A file that cannot be opened reads as an empty string, so a missing log shows up as a mismatch
// against the expected text.
std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Text that already fills the width comes back whole, never cut: "UNREACHED," takes its 10 columns
// exactly, while "T01," gets 32 spaces in a field of 36.
std::string Pad(const std::string& text, size_t width) {
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

class OperatorLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the unique name over the X's in place, so this has to be a writable
        // array.
        char dir[] = "/tmp/velotrek-oplog-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        root_ = dir;
        setenv("VELOTREK_STATE_DIR", root_.c_str(), 1);
        unsetenv("VELOTREK_DRIVE_Y");
        // The folders, file names and dates expected below follow from this fixed clock: it gives
        // the folder 202603/07 and the stamp 202603070905.
        const plat::LocalTime when = {2026, 3, 7, 9, 5, 30, 0, 0};
        plat::TestLocalTimeSet(&when);
        // The settings record outlives a test, so its bytes are kept and put back in TearDown; the
        // default image then gives each test the same starting settings.
        std::memcpy(saved_settings_, BackupMgr_GetSettingsRecord(), sizeof saved_settings_);
        std::memcpy(BackupMgr_GetSettingsRecord(), BackupMgr_GetDefaultImage(kBackupRecordSettings, 1),
                    kBackupSettingsRecordSize);
        BackupMgr_Create(1080, 1920);
        BackupMgr_SetLastSelection(0, 1); // the beach
        ScriptMgr_Init();
        ScriptMgr_SetGlobalNumber("GAMELOG_SWITCH_ALL", 1);
        OpLog_SetGameModeForTests(true);
        // Tests create their logs under this root with a bare new and leave them there; TearDown
        // kills the root and sweeps.
        task_root_ = new RvTask(&system_);
    }
    void TearDown() override {
        task_root_->Kill();
        system_.Sweep();
        OpLog_SetGameModeForTests(false);
        ScriptMgr_Exit();
        BackupMgr_Destroy();
        std::memcpy(BackupMgr_GetSettingsRecord(), saved_settings_, sizeof saved_settings_);
        plat::TestLocalTimeSet(nullptr);
        unsetenv("VELOTREK_STATE_DIR");
        std::filesystem::remove_all(root_);
    }
    std::filesystem::path LogDir() const { return std::filesystem::path(root_) / "VTBX/VT_Log"; }
    std::filesystem::path DayDir() const { return LogDir() / "202603/07"; }
    std::string Log(const char* kind) const {
        return ReadAll(DayDir() / (std::string(kind) + "202603070905.log"));
    }

    std::string root_;
    RvTaskSystem system_;
    RvTask* task_root_ = nullptr;
    uint8_t saved_settings_[kBackupSettingsRecordSize];
};

TEST_F(OperatorLogTest, WithoutTheSwitchOrTheTaskEveryHookDoesNothing) {
    // Each pass lacks one of the two conditions: the first has the switch on but no task, the
    // second has the task but the switch off.
    for (bool with_task : {false, true}) {
        SCOPED_TRACE(with_task);
        CGameLog* log = with_task ? new CGameLog(task_root_) : nullptr;
        ScriptMgr_SetGlobalNumber("GAMELOG_SWITCH_ALL", with_task ? 0 : 1);
        const int32_t before = GameLog_GetLastEntry().count;
        GameLog_BeginGame();
        GameLog_SetGroupResult(0, 1);
        GameLog_AddEntry("T01", "L2", 1.0f, 2.0f, 4, 5, 6);
        GameLog_WriteGameEnd();
        EXPECT_EQ(GameLog_GetLastEntry().count, before + 1); // the argument record is kept
        EXPECT_STREQ(GameLog_GetLastEntry().template_name, "T01");
        if (log != nullptr) {
            EXPECT_EQ(log->group_results[0], 0);
            EXPECT_TRUE(log->template_name.empty());
            log->Kill();
            system_.Sweep();
        }
        // Not even the folder may appear, so a hook that merely opened an empty file would fail
        // here too.
        EXPECT_FALSE(std::filesystem::exists(LogDir()));
    }
}

TEST_F(OperatorLogTest, RedemptionAndPayoutLinesForFixedInputs) {
    new CGameLog(task_root_);
    GameLog_BeginGame();
    GameLog_SetGroupResult(0, 1);
    GameLog_SetGroupResult(1, 2);
    GameLog_SetGroupResult(2, 0);
    GameLog_SetGroupResult(7, 1); // no such group
    GameLog_AddEntry("T01", "L2", 1.0f, 2.0f, 0, 0, 0);
    GameLog_WriteGameEnd();
    // Result 1 prints as O and 2 as X, while 0 leaves the group blank, as for C here and for D and
    // E, which were never set. The trailing spaces belong to the line.
    const std::string redemption =
        "0000,  Rings: 000,  A:O B:X C: D: E: GL: JP:,  Stage:  Beach,  Template: " + Pad("T01,", 36) +
        "  T/O: O,  Dif: Easy,    Lv: 1,  G/T: 00m00s,  P/O: 0.00,  Human   \n";
    EXPECT_EQ(Log("VT_RedemptionLog_"), redemption);
    const std::string payout =
        "Expected Diff Mode: NORMAL,  PayOutPercentage: 0.00,  AI: Stupid,   Ticket: 0000,  "
        "Final Diff Mode: Easy,    Final Diff : 1,  \n";
    EXPECT_EQ(Log("VT_PayoutLog_"), payout);

    // Outside the game mode nothing is written.
    OpLog_SetGameModeForTests(false);
    GameLog_WriteGameEnd();
    EXPECT_EQ(Log("VT_PayoutLog_"), payout);
}

TEST_F(OperatorLogTest, InjuryLinesWriteTheHeaderOnceForGamesAlike) {
    // This has to follow the loading of the defaults in SetUp; TearDown restores the byte with the
    // rest of the record.
    std::memset(BackupMgr_GetSettingsRecord() + 16, 1, 1); // the no-ticket mode
    new CGameLog(task_root_);
    ScriptMgr_SetGlobalNumber("GAMELOG_SWITCH_DATE", 1);
    // The fifth argument of AddEntry settles both columns: 5 gives SUCCESS for the missile but
    // FAIL for the jackpot, and 0 gives UNREACHED for both.
    const struct {
        int32_t jackpot;
        const char* missile;
        const char* result;
    } games[] = {{5, "SUCCESS,", "FAIL,"}, {0, "UNREACHED,", "UNREACHED,"}};
    // The header is added once, outside the loop: both games share zone and difficulty mode, so
    // the second must not repeat it.
    std::string expected = "\n--------------------------------------------------------------------------- "
                           "  Zone: Beach   DiffMode: Easy "
                           "--------------------------------------------------------------------------\n";
    for (const auto& g : games) {
        GameLog_BeginGame();
        GameLog_AddEntry("T01", "L2", 0.0f, 0.0f, g.jackpot, 0, 0);
        GameLog_WriteGameEnd();
        expected += "Rings: 000,  Goal: NO,   Missile: " + Pad(g.missile, 10) +
                    "  Jackpot: " + Pad(g.result, 10) + "  Template: " + Pad("T01,", 36) +
                    "  Level: L2,    Time Out: O,  Game Time: 00m00s,  "
                    "Date: 2026-03-07,  \n";
    }
    EXPECT_EQ(Log("VT_InjuredLog_"), expected);
}

TEST_F(OperatorLogTest, TheBossTestLogBeginsAddsFlushesAndEnds) {
    CTestLog* log = new CTestLog(task_root_);
    EXPECT_EQ(g_CTestLog, log);
    log->Add(1.0f, "ignored"); // not recording yet
    log->Begin();
    // Each Add appends the name, the value with four decimals and a space to a pending line. Flush
    // ends it with a space and a newline and empties it, so the second Flush writes only those two
    // characters.
    log->Add(1.5f, "speed");
    log->Add(-2.25f, "hp");
    log->Flush();
    log->Flush(); // an empty line
    log->End();
    // This log has one fixed name directly in the log folder, with no day folder, which is why a
    // later Begin meets the old text and has to truncate it.
    EXPECT_EQ(ReadAll(LogDir() / "VT_BossTestLog.log"),
              "2026_03_07_09_05 \nspeed1.5000 hp-2.2500  \n \n2026_03_07_09_05 \n--------------------\n");
    log->Begin(); // truncates
    EXPECT_EQ(ReadAll(LogDir() / "VT_BossTestLog.log"), "2026_03_07_09_05 \n");
}

TEST_F(OperatorLogTest, TheBookkeepingLogLineForAFixedRecord) {
    uint8_t* books = BackupMgr_GetBookkeepingRecord();
    // Times are stored in milliseconds: 86400 + 7200 + 180 + 4 = 93784 seconds print as
    // 0001:02:03:04.
    const uint64_t power_on = (86400ull + 2 * 3600 + 3 * 60 + 4) * 1000; // 1 day 02:03:04
    const uint64_t play = (3600ull + 60 + 1) * 1000;
    const uint64_t longest = 125000, shortest = 30000;
    const uint32_t games = 4, out = 27, bonuses = 1, bonus_out = 500, average = 6, ratio = 27;
    std::memcpy(books + 16, &power_on, 8);
    std::memcpy(books + 24, &games, 4);
    std::memcpy(books + 32, &play, 8);
    std::memcpy(books + 40, &longest, 8);
    std::memcpy(books + 48, &shortest, 8);
    std::memcpy(books + 108, &out, 4);
    std::memcpy(books + 120, &bonuses, 4);
    std::memcpy(books + 152, &bonus_out, 4);
    std::memcpy(books + 124, &average, 4);
    std::memcpy(books + 148, &ratio, 4);
    // The coin counters in the BACKUP record's copy, every word different, so that each field
    // shows which word it took; the block is handed out only with every module up.
    ArcadeSystemData* block = OxArcadeServerGetSystemData();
    // The block is shared by the whole process, so a copy is taken before flags and counters
    // change. The checks up to the restore are EXPECTs, which do not return early, so the restore
    // is reached even when one fails.
    std::unique_ptr<ArcadeSystemData> saved(new ArcadeSystemData(*block));
    for (uint32_t* flag : {&block->dipsw_ok, &block->hm_ok, &block->eeprom_ok, &block->jvs_ok, &block->sram_ok,
                           &block->rtc_ok, &block->log_ok, &block->network_ok, &block->master_ok}) {
        *flag = 1;
    }
    KcCreditCounter counters{};
    // Word i holds 1000 + i, so TOTAL COINS:1032 in the line means that the field was read from
    // word 32.
    for (uint32_t i = 0; i < 36; ++i) {
        counters.values[i] = 1000 + i;
    }
    std::memcpy(block->backup + KC_SYSDATA_BACKUP_COUNTER, &counters, sizeof counters);
    // The average play time is not stored above: 3661000 ms over 4 games is 915250 ms, printed as
    // 0015:15 with the quarter second dropped.
    const std::string rest =
        "NUMBER OF GAMES:4,TOTAL TIME:0001:02:03:04,PLAY TIME:0000:01:01:01,AVERAGE PLAY TIME:0015:15,"
        "LONGEST TIME:0002:05,SHORTEST TIME:0000:30,TOTAL TICKETS_OUT:27,BONUSES WON:1,"
        "BONUSES TICKETS OUT:500,AVERAGE TICKETS PER PLAY:6,PAYOUT RATIO:27,\n";
    BackupMgr_WriteBookkeepingLog();
    std::string expected = "2026:03:07:09:05,COIN1:1000,COIN2:1001,TOTAL COINS:1032,COIN CREDITS:1033,"
                           "SERVICE CREDITS:1034,TOTAL CREDITS:1035," +
                           rest;
    // The name carries the day and not the minute, and the second write below adds its line to the
    // same file.
    EXPECT_EQ(ReadAll(DayDir() / "VT_BookkeepingLog_20260307.log"), expected);
    // A module down withholds the block: the coin fields read 0, the line is appended.
    block->network_ok = 0;
    BackupMgr_WriteBookkeepingLog();
    expected += "2026:03:07:09:05,COIN1:0,COIN2:0,TOTAL COINS:0,COIN CREDITS:0,SERVICE CREDITS:0,TOTAL CREDITS:0," +
                rest;
    EXPECT_EQ(ReadAll(DayDir() / "VT_BookkeepingLog_20260307.log"), expected);
    *block = *saved;
    // Only in the game mode.
    OpLog_SetGameModeForTests(false);
    BackupMgr_WriteBookkeepingLog();
    EXPECT_EQ(ReadAll(DayDir() / "VT_BookkeepingLog_20260307.log"), expected);
}

} // namespace
