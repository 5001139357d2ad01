// The game manager on its own task tree: the state sequence and its messages, the pause rules,
// the random selection, the ring tickets and the end-of-game award.
#include "app/event_dispatch.h"
#include "app/frame_timer.h"
#include "app/game_mgr.h"
#include "app/mt_random.h"
#include "app/pause_mgr.h"
#include "app/payout_ctrl.h"
#include "cabinet/backup_mgr.h"
#include "cabinet/ticket.h"

#include "oxmere_testing/capture.h"
#include "rovane/rv_task.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

constexpr int kGameMode = 16;
constexpr int kRandomSelect = 44;
constexpr int kFlatTickets = 48;
constexpr int kMercyTickets = 52;
constexpr int kTicketUnit = 96;

void SetSetting(int offset, int32_t value) {
    std::memcpy(BackupMgr_GetSettingsRecord() + offset, &value, sizeof value);
}

class GameManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(BackupMgr_GetSettingsRecord(), 0, kBackupSettingsRecordSize);
        FrameTimer_Init(kFrameTimerGameConfig);
        PauseMgr_Init();
        BackupMgr_Create(640, 480);
        TicketQueue_Create();
        TicketMgr_Create();
        MtRandomInit(1234);
        root = new RvTask(&system);
    }
    void TearDown() override {
        root->KillChildren();
        root->Kill();
        system.Sweep();
        system.ForceSweep();
        PayoutCtrl_Destroy();
        TicketMgr_Destroy();
        TicketQueue_Destroy();
        BackupMgr_Destroy();
        MtRandomExit();
        EventDispatch::Clear();
        FrameTimer_Exit();
        PauseMgr_Init();
        std::memset(BackupMgr_GetSettingsRecord(), 0, kBackupSettingsRecordSize);
    }
    CGameMgr* Start() {
        CGameMgr* mgr = new CGameMgr(root);
        EXPECT_EQ(g_CGameMgr, mgr);
        EXPECT_EQ(mgr->state, 0);
        return mgr;
    }
    void Frame() {
        system.RunPreUpdate();
        system.RunUpdate();
        system.RunDraw();
        system.RunLateUpdate();
        system.Sweep();
    }
    // Frames until the manager reaches `state`; false after `limit` frames.
    bool RunUntilState(int state, int limit = 20) {
        for (int i = 0; i < limit; ++i) {
            if (GmMgr_GetState() == state) {
                return true;
            }
            Frame();
        }
        return GmMgr_GetState() == state;
    }

    oxtest::DebugCapture capture;
    RvTaskSystem system;
    RvTask* root = nullptr;
};

TEST_F(GameManagerTest, ArcadeStatesAndMessagesOutOfTheirStatesChangeNothing) {
    SetSetting(kGameMode, 1);
    CGameMgr* mgr = Start();
    Frame(); // 0 -> 2 -> 3, the selection screen spawned
    EXPECT_EQ(mgr->stageNo[0], 0);
    EXPECT_EQ(GmMgr_GetStageNo(), 0);
    EXPECT_EQ(GmMgr_GetChapterNo(), 0);
    // The selection screen waits for its bank, which is not loaded here; it sends 9 at its end,
    // and play follows.
    ASSERT_EQ(mgr->state, 3);
    EXPECT_EQ(GmMgr_SendMessage(9), 1);
    ASSERT_TRUE(RunUntilState(5));
    EXPECT_EQ(GmMgr_IsInPlay(), 1);

    // Messages that belong to other states are ignored, yet answer 1.
    for (int kind : {0, 1, 2, 3, 7, 8, 9, 11, 12, 14, 99, -1}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(GmMgr_SendMessage(kind), 1);
        EXPECT_EQ(mgr->state, 5);
    }
    EXPECT_EQ(GmMgr_SendMessage(10), 1);
    EXPECT_EQ(mgr->state, 18); // the arcade result screen
    EXPECT_EQ(GmMgr_IsInPlay(), 0);
    GmMgr_SendMessage(10); // not in play any more
    EXPECT_EQ(mgr->state, 18);
}

TEST_F(GameManagerTest, RedemptionFinalResultLeadsToThePayoutScreenAndSceneEndToTheResult) {
    CGameMgr* mgr = Start();
    ASSERT_TRUE(RunUntilState(3));
    GmMgr_SendMessage(9); // as the selection screen does at its end
    ASSERT_TRUE(RunUntilState(5));
    mgr->OnScriptSignal(12); // the final result
    EXPECT_EQ(mgr->state, 20);
    mgr->OnScriptSignal(6); // scene ended: to 18 from any state
    EXPECT_EQ(mgr->state, 18);
    mgr->OnScriptSignal(42);
    EXPECT_EQ(mgr->state, 18);
}

TEST_F(GameManagerTest, PauseLevelsFreezeStatesAndClocks) {
    SetSetting(kGameMode, 1);
    CGameMgr* mgr = Start();
    Frame();
    // Without the selection screen the manager waits in 3 for message 9.
    mgr->KillChildren();
    system.Sweep();
    mgr->state = 3;
    Frame();
    ASSERT_EQ(mgr->state, 3);

    // Level 3: nothing runs, not even the clocks.
    PauseMgr_SetTopLevel(3);
    uint64_t frames = mgr->frameCount;
    const double time = GmMgr_GetGameTimeNOGS();
    GmMgr_SendMessage(9);
    ASSERT_EQ(mgr->state, 4);
    for (int i = 0; i < 3; ++i) {
        Frame();
    }
    EXPECT_EQ(mgr->state, 4);
    EXPECT_EQ(mgr->frameCount, frames);
    EXPECT_EQ(GmMgr_GetGameTimeNOGS(), time);

    // Level 1 (and 2): the states run, the clocks stand.
    for (uint16_t level : {2, 1}) {
        SCOPED_TRACE(level);
        PauseMgr_SetTopLevel(level);
        mgr->state = 4;
        Frame();
        EXPECT_EQ(mgr->state, 5);
        EXPECT_EQ(mgr->frameCount, frames);
        // In play the top level is forced back to 0 on the next frame, which then counts.
        Frame();
        EXPECT_EQ(PauseMgr_IsLevelBelow(1), true);
        EXPECT_EQ(mgr->frameCount, frames + 1);
        frames = mgr->frameCount;
        Frame();
        EXPECT_EQ(mgr->frameCount, frames + 1);
        frames = mgr->frameCount;
    }
    EXPECT_EQ(GmMgr_GetFrameCount(), mgr->frameCount);
}

TEST_F(GameManagerTest, RandomSelectionAvoidsTheStoredCharacterAndZone) {
    SetSetting(kRandomSelect, 1);
    struct Case {
        int32_t prev_char, prev_zone, cur_char, cur_zone;
    };
    const Case cases[] = {{0, 0, 1, 1}, {8, 2, 7, 0}, {3, 1, 3, 1}, {-1, -1, 0, 2}};
    for (const Case& c : cases) {
        for (uint32_t seed = 1; seed <= 25; ++seed) {
            SCOPED_TRACE(seed);
            MtRandomExit();
            MtRandomInit(seed);
            BackupMgr_SetLastSelection(c.prev_char, c.prev_zone);
            BackupMgr_SetLastSelection(c.cur_char, c.cur_zone);
            CGameMgr* mgr = Start();
            Frame();
            EXPECT_EQ(mgr->state, 5); // the selection screen is skipped
            int32_t prev = 0;
            int32_t cur = 0;
            BackupMgr_GetCharacterSelection(&prev, &cur);
            EXPECT_EQ(prev, c.cur_char);
            EXPECT_NE(cur, c.prev_char);
            EXPECT_NE(cur, c.cur_char);
            EXPECT_GE(cur, 0);
            EXPECT_LE(cur, 8);
            BackupMgr_GetZoneSelection(&prev, &cur);
            EXPECT_NE(cur, c.cur_zone);
            EXPECT_GE(cur, 0);
            EXPECT_LE(cur, 2);
            mgr->KillChildren();
            mgr->Kill();
            system.Sweep();
            system.ForceSweep();
            ASSERT_EQ(g_CGameMgr, nullptr);
        }
    }
    // Without a random generator the draw still ends.
    MtRandomExit();
    BackupMgr_SetLastSelection(0, 0);
    BackupMgr_SetLastSelection(1, 0);
    CGameMgr* mgr = Start();
    Frame();
    int32_t cur = -1;
    BackupMgr_GetCharacterSelection(nullptr, &cur);
    EXPECT_EQ(cur, 2);
    BackupMgr_GetZoneSelection(nullptr, &cur);
    EXPECT_EQ(cur, 1);
    EXPECT_EQ(mgr->state, 5);
}

TEST_F(GameManagerTest, ArcadeEarnedAndRoundUpTickets) {
    SetSetting(kGameMode, 1);
    PayoutCtrl_Create();
    ASSERT_NE(g_PayoutCtrl, nullptr);
    g_PayoutCtrl->normalRatio = 0.25f;
    CGameMgr* mgr = Start();
    struct Case {
        int rings, earned, round_up;
    };
    const Case cases[] = {{12, 3, 0}, {13, 3, 1}, {0, 0, 0}, {15, 3, 1}, {16, 4, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rings);
        mgr->ringCount = c.rings;
        EXPECT_EQ(mgr->GetEarnedTickets(), c.earned);
        EXPECT_EQ(mgr->GetRoundUpTicket(), c.round_up);
        EXPECT_EQ(mgr->GetTotalTickets(), c.earned + c.round_up);
    }
    // Rings hand their whole tickets over as they come; 13 rings end with the round-up ticket.
    mgr->ringCount = 0;
    EXPECT_EQ(GmMgr_AddRings(12), 3);
    EXPECT_EQ(GmMgr_AddRings(1), 0);
    EXPECT_EQ(TicketMgr_GetCounterA(), 3u);
    GmMgr_SendMessage(13);
    EXPECT_EQ(TicketMgr_GetCounterA(), 4u); // the fraction: R = 1 (unit 1, no mercy outside redemption)
    GmMgr_SendMessage(13); // a second end of play adds nothing
    EXPECT_EQ(TicketMgr_GetCounterA(), 4u);
}

TEST_F(GameManagerTest, FlatTicketsHandNothingOverInPlayAndAreAwardedAtTheEnd) {
    SetSetting(kFlatTickets, 7);
    SetSetting(kTicketUnit, 1); // 2 tickets a unit
    CGameMgr* mgr = Start();
    GmMgr_SetBaseTickets(2);
    EXPECT_EQ(mgr->ticketsAwarded, 2);
    EXPECT_EQ(TicketMgr_GetCounterA(), 0u);
    GmMgr_SetBaseTickets(4);
    EXPECT_EQ(mgr->ticketsAwarded, 4);
    EXPECT_EQ(TicketMgr_GetCounterA(), 0u);
    GmMgr_SendMessage(13);
    EXPECT_EQ(TicketMgr_GetCounterA(), 8u); // 7 flat, then up to a whole unit of 2
    EXPECT_NE(capture.Text().find("[ADD TICKET] FLAT TICKETS = 7"), std::string::npos);
    GmMgr_SendMessage(13);
    EXPECT_EQ(TicketMgr_GetCounterA(), 8u);
}

TEST_F(GameManagerTest, MercyAndBaseTicketsInRedemption) {
    SetSetting(kMercyTickets, 12);
    CGameMgr* mgr = Start();
    GmMgr_SetBaseTickets(3);
    EXPECT_EQ(TicketMgr_GetCounterA(), 3u);
    GmMgr_SetBaseTickets(2); // tickets already handed over stay paid
    EXPECT_EQ(TicketMgr_GetCounterA(), 3u);
    GmMgr_SetBaseTickets(5);
    EXPECT_EQ(TicketMgr_GetCounterA(), 6u);
    EXPECT_EQ(mgr->GetEarnedTickets(), 5);
    GmMgr_SendMessage(13);
    // E = 5 below M = 12: 7 mercy tickets (unit 1: no fraction).
    EXPECT_EQ(TicketMgr_GetCounterA(), 13u);
    EXPECT_EQ(mgr->endTicketsAwarded, 1);
    GmMgr_SendMessage(13);
    EXPECT_EQ(TicketMgr_GetCounterA(), 13u);
}

} // namespace
