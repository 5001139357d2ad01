// Bookkeeping over the play clocks with the players' sides: non-play scenes left out of a
// play's length, both sides playing, the payout ratios with the credit display's free-play
// byte, the summary, and the operator's clear and resume of the power-on clock.
#include "cabinet/backup_mgr.h"

#include "cabinet/jvs_glue.h"
#include "cabinet/jvs_mgr.h"
#include "oxmere/ox_debug.h"
#include "platform/os.h"
#include "rovane/rv_task.h"
#include "runner/player_mgr.h"
#include "ui/credit_mgr.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

constexpr uint64_t kNsPerMs = 1000000;

// The record is raw bytes addressed by offset, so memcpy reads the value without needing an
// aligned address or breaking aliasing rules. The offset is not range-checked here.
uint32_t Books32(int offset) {
    uint32_t v;
    std::memcpy(&v, BackupMgr_GetBookkeepingRecord() + offset, 4);
    return v;
}

uint64_t Books64(int offset) {
    uint64_t v;
    std::memcpy(&v, BackupMgr_GetBookkeepingRecord() + offset, 8);
    return v;
}

void PutBooks32(int offset, uint32_t v) {
    std::memcpy(BackupMgr_GetBookkeepingRecord() + offset, &v, 4);
}

void Advance(uint64_t ms) {
    plat::TestClockAdvance(ms * kNsPerMs);
}

// Puts every test on a controlled clock with fresh books. The stopwatch starts at 1000 ms and runs
// one second before the manager is created, so power-on totals in the tests include that extra
// second.
class BookkeepingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The settings record outlives a single test, and some tests write into it, so its bytes
        // are kept here and put back in TearDown.
        std::memcpy(saved_settings_, BackupMgr_GetSettingsRecord(), sizeof saved_settings_);
        plat::TestClockSet(1000 * kNsPerMs);
        OxStopwatchInit0();
        OxStopwatchStart0();
        Advance(1000);
        BackupMgr_Create(1080, 1920);
        BackupMgr_Load(); // no platform: the defaults in memory
        root_ = new RvTask(&system_);
        // A fatal failure here skips the test body, but TearDown still runs, so root_ has to be
        // set before this point.
        ASSERT_NE(CPlayerMgr::Create(root_), nullptr);
    }
    void TearDown() override {
        root_->Kill();
        system_.Sweep();
        BackupMgr_Destroy();
        plat::TestClockClear();
        std::memcpy(BackupMgr_GetSettingsRecord(), saved_settings_, sizeof saved_settings_);
    }
    // Side 0, 1 or both (2) playing.
    void Playing(int side) {
        g_pPlayerMgr->players[0]->state = side == 0 || side == 2 ? 1 : 0;
        if (side >= 1 && g_pPlayerMgr->players[1] == nullptr) {
            g_pPlayerMgr->players[1] = new CPlayer(g_pPlayerMgr, 1);
        }
        if (g_pPlayerMgr->players[1] != nullptr) {
            g_pPlayerMgr->players[1]->state = side >= 1 ? 1 : 0;
        }
    }

    RvTaskSystem system_;
    RvTask* root_ = nullptr;
    uint8_t saved_settings_[kBackupSettingsRecordSize];
};

TEST_F(BookkeepingTest, NonPlayScenesAreLeftOutOfRedemptionPlaysOnly) {
    // Each row plays 90 s with a 30 s scene in the middle. Mode 0 drops the scene and books 60 s
    // in length counter 2; mode 1 books the full 90 s in counter 3.
    const struct {
        uint8_t mode;
        uint64_t added_ms;
        int counter;
    } cases[] = {{0, 60000, 2}, {1, 90000, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        BackupMgr_GetSettingsRecord()[16] = c.mode;
        Playing(0);
        // Both rows add to the same books, so the checks compare against values taken before the
        // play.
        const uint64_t before = Books64(32);
        const uint32_t in_counter = Books32(56 + 4 * c.counter);
        BackupMgr_StartGameClock();
        BackupMgr_StartPlayer(0);
        Advance(20000);
        BackupMgr_NoteTimeSpanA(3);
        Advance(30000);
        BackupMgr_NoteTimeSpanB(3);
        Advance(40000);
        BackupMgr_AddPlayTime(0);
        EXPECT_EQ(Books64(32) - before, c.added_ms);
        EXPECT_EQ(Books32(56 + 4 * c.counter), in_counter + 1);
        // The net time is 60 s in both modes, even where the books receive 90 s.
        EXPECT_EQ(g_pBackupMgr->real_game_time_ms[0], 60000u);
        BackupMgr_EndGameClock();
    }
}

TEST_F(BookkeepingTest, SpansOpenPerPlayingSideAndRestartWithoutCountingTwice) {
    const struct {
        const char* name;
        int side;
        int32_t scene;
        uint64_t sum[2];
        int32_t requests[2];
    } cases[] = {
        {"first side, two starts and an end", 0, 2, {20000, 0}, {0, 0}},
        {"both sides", 2, 6, {20000, 20000}, {0, 0}},
        {"second side", 1, 1, {0, 20000}, {0, 0}},
        {"scene type 0 is no span", 2, 0, {0, 0}, {0, 0}},
        {"scene type 7 is no span", 2, 7, {0, 0}, {0, 0}},
        {"no side playing", -1, 3, {0, 0}, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Playing(c.side);
        // Starting a side clears its earlier span sum. The rows share one manager, so without this
        // the second row would read 40000 for the first side instead of 20000.
        BackupMgr_StartPlayer(0);
        BackupMgr_StartPlayer(1);
        BackupMgr_NoteTimeSpanA(c.scene);
        Advance(10000);
        BackupMgr_NoteTimeSpanA(c.scene); // restarts: the first 10 s count once
        // Looks at the second slot only when that side plays alone. The restart must leave one
        // open request, not two, or the single end below would not bring it back to 0.
        const int32_t open = g_pBackupMgr->non_play_requests[c.side == 1 ? 1 : 0];
        EXPECT_EQ(open, c.sum[c.side == 1 ? 1 : 0] != 0 ? 1 : 0);
        Advance(10000);
        BackupMgr_NoteTimeSpanB(c.scene);
        for (int slot = 0; slot < 2; ++slot) {
            EXPECT_EQ(g_pBackupMgr->non_play_sum_ms[slot], c.sum[slot]) << slot;
            EXPECT_EQ(g_pBackupMgr->non_play_requests[slot], c.requests[slot]) << slot;
            EXPECT_EQ(g_pBackupMgr->non_play_start_ms[slot], 0u) << slot;
        }
        // The scene type is noted even when it opens no span, as with types 0 and 7 or with nobody
        // playing.
        EXPECT_EQ(g_pBackupMgr->scene_type_start[1], c.scene);
        EXPECT_EQ(g_pBackupMgr->scene_type_end[1], c.scene);
    }
}

// The order of the two AddPlayTime calls matters: the first takes the 90 s since the start,
// leaving 0 s for the second. The lengths are unsigned, so taking 30 s from 0 must stop at zero or
// it would wrap to a huge longest play.
TEST_F(BookkeepingTest, TheSecondSideMeasuresFromTheFirstAndNeverGoesBelowZero) {
    Playing(2);
    BackupMgr_StartGameClock();
    BackupMgr_StartPlayer(0);
    BackupMgr_StartPlayer(1);
    Advance(10000);
    BackupMgr_NoteTimeSpanA(4);
    Advance(30000);
    BackupMgr_NoteTimeSpanB(4);
    Advance(50000);
    BackupMgr_AddPlayTime(0); // 90 s less 30 s
    BackupMgr_AddPlayTime(1); // 0 s less 30 s: no length left
    EXPECT_EQ(Books64(32), 60000u);
    EXPECT_EQ(Books64(40), 60000u);
    EXPECT_EQ(Books64(48), 0u);
    EXPECT_EQ(Books32(56), 1u);     // the second side's play
    EXPECT_EQ(Books32(56 + 8), 1u); // the first side's, 60 s
    EXPECT_EQ(BackupMgr_GetGameCount(), 2u);
    EXPECT_EQ(g_pBackupMgr->real_game_time_ms[1], 0u);
}

TEST_F(BookkeepingTest, PayoutRatiosStopAtZeroWhenWonExceedsPaid) {
    JvsMgr_Init();
    ArcadeSystemData* block = OxArcadeServerGetSystemData();
    for (uint32_t* flag :
         {&block->dipsw_ok, &block->hm_ok, &block->eeprom_ok, &block->jvs_ok, &block->sram_ok, &block->rtc_ok,
          &block->log_ok, &block->network_ok, &block->master_ok}) {
        *flag = 1;
    }
    ASSERT_NE(CreditMgr_Create(root_), nullptr);
    ASSERT_EQ(CreditMgr_IsFreePlay(), 0);
    // Normal rows take the flat and free-play shares off both tickets and games: 60 - 20 - 13 = 27
    // tickets over 3 - 1 - 1 = 1 game gives 27. The flat row divides 54 tickets by 2 games, also
    // 27, and stores it at 184 instead of 148.
    const struct {
        const char* name;
        uint32_t flat_setting;
        uint32_t out, flat_won, free_won, games, free_games, flat_games, flat_tickets;
        int destination;
        uint32_t ratio;
    } cases[] = {
        {"normal games", 0, 27, 0, 0, 1, 0, 0, 0, 148, 27},
        {"normal with the other kinds taken out", 0, 60, 20, 13, 3, 1, 1, 0, 148, 27},
        {"flat tickets won but still owed", 0, 5, 80, 0, 3, 0, 1, 0, 148, 0},
        {"more free-play games than games", 0, 27, 0, 0, 1, 2, 0, 0, 148, 0},
        {"flat-ticket games", 4, 0, 0, 0, 0, 0, 2, 54, 184, 27},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::memcpy(BackupMgr_GetSettingsRecord() + 48, &c.flat_setting, 4);
        PutBooks32(108, c.out);
        PutBooks32(116, c.flat_won);
        PutBooks32(112, c.free_won);
        PutBooks32(24, c.games);
        PutBooks32(176, c.free_games);
        PutBooks32(140, c.flat_games);
        PutBooks32(172, c.flat_tickets);
        // A leftover 99 shows that the ratio is really written, including in the rows that expect
        // 0.
        PutBooks32(c.destination, 99);
        BackupMgr_UpdatePayoutRatio();
        EXPECT_EQ(Books32(c.destination), c.ratio);
        EXPECT_FLOAT_EQ(BackupMgr_GetMeasuredPayout(), static_cast<float>(c.ratio) / 100.0f);
    }
    ArcadePreInit();
    JvsMgr_Exit();
}

TEST_F(BookkeepingTest, TheSummaryAndTheOperatorsClearAndResume) {
    BookkeepingSummary none{};
    BackupMgr_GetSummary(&none);
    EXPECT_EQ(none.games, 0u);
    // With no plays the record holds the all-ones marker checked after the clear below, which the
    // summary turns into 0.
    EXPECT_EQ(none.shortest_seconds, 0u); // none yet
    Playing(0);
    for (uint64_t play : {45000u, 125000u}) {
        BackupMgr_StartGameClock();
        BackupMgr_StartPlayer(0);
        Advance(play);
        BackupMgr_AddPlayTime(0);
        BackupMgr_EndGameClock();
    }
    Advance(5000);
    BackupMgr_Service();
    BookkeepingSummary s{};
    BackupMgr_GetSummary(&s);
    EXPECT_EQ(s.games, 2u);
    // One second from SetUp, plays of 45 s and 125 s, and 5 s idle make 176.
    EXPECT_EQ(s.power_on_seconds, 176u); // without the platform the clock counts from the stopwatch start
    EXPECT_EQ(s.play_seconds, 170u);
    EXPECT_EQ(s.average_play_seconds, 85u);
    EXPECT_EQ(s.longest_seconds, 125u);
    EXPECT_EQ(s.shortest_seconds, 45u);
    EXPECT_EQ(s.histogram[1], 1u);
    EXPECT_EQ(s.histogram[4], 1u);

    // The clear: defaults, the power-on clock from 0 and paused until the resume.
    BackupMgr_RecordScore(500);
    BackupMgr_ClearBookkeeping();
    EXPECT_EQ(BackupMgr_GetGameCount(), 0u);
    // All ones stands for no shortest play yet, so the first real length is smaller and replaces
    // it.
    EXPECT_EQ(Books64(48), ~0ull);
    // The recorded 500 is gone and the default best score is back.
    EXPECT_EQ(BackupMgr_GetBestScoreEver(), 70u);
    Advance(4000);
    BackupMgr_Service();
    // The 4 s spent paused are dropped, not saved up: after the resume only the next 3 s are
    // counted.
    EXPECT_EQ(Books64(16), 0u);
    BackupMgr_ResumeClock();
    Advance(3000);
    BackupMgr_Service();
    EXPECT_EQ(Books64(16), 3000u);
    EXPECT_EQ(g_pBackupMgr->game_running, 0);
}

} // namespace
