// Tickets still owed over the sample bank 54 and the game-over and ending screens: the start-up
// resume, the hold released once per run and never under the limit hold, the status picture by
// fault and limit, the owed and paid digits, the fault's LED kind once and the reset input; the
// game over's timing after its bank, its cue, LED kind and music fade; the ending's wait; the
// black clear colour of the ending and the title.
#include "screens47_support.h"

#include "cabinet/input_mgr.h"
#include "sound/se_package.h"
#include "ui/game_over.h"
#include "ui/left_ticket.h"
#include "ui/logo_title.h"
#include "zerith/ze_system.h"

#include <vector>

namespace {

using OwedTest = screens47::ScreenModeTest;

// Game mode 0 is redemption; tickets may be paid under free play.
void Redemption() {
    const uint32_t on = 1;
    std::memcpy(BackupMgr_GetSettingsRecord() + 64, &on, sizeof on);
}

TEST_F(OwedTest, StartUpResumeQueuesWhatTheRecordOwes) {
    const struct {
        const char* name;
        uint32_t owed;
        uint32_t limitIndex; // 1 = 100 tickets
        uint32_t unitIndex;  // 1 = 2 tickets a unit
        int result, resuming, limitHold, queued;
    } cases[] = {
        {"nothing owed", 0, 0, 0, 0, 0, 0, 0},
        {"37 owed, no limit", 37, 0, 0, 1, 1, 0, 37},
        {"99 owed under 100", 99, 1, 0, 1, 1, 0, 99},
        {"100 owed reach 100", 100, 1, 0, 1, 1, 1, 100},
        {"50 units of 2 reach 100", 50, 1, 1, 1, 1, 1, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TicketMgr_Destroy();
        TicketQueue_Destroy();
        TicketQueue_Create();
        TicketMgr_Create();
        Redemption();
        SetSetting(56, c.limitIndex);
        SetSetting(96, c.unitIndex);
        BackupMgr_SetTicketsOwed(c.owed);
        EXPECT_EQ(TicketMgr_ResumeOwed(), c.result);
        EXPECT_EQ(TicketMgr_GetOwedAtStart(), int32_t(c.owed));
        EXPECT_EQ(TicketMgr_IsResuming(), c.resuming);
        EXPECT_EQ(TicketMgr_IsLimitHold(), c.limitHold);
        EXPECT_EQ(TicketQueue_GetLeftCount(), c.queued);
        EXPECT_EQ(g_pTicketQueue->hold, c.result);
    }
    // In arcade play nothing is resumed.
    SetSetting(16, 1);
    TicketMgr_Destroy();
    TicketMgr_Create();
    BackupMgr_SetTicketsOwed(37);
    EXPECT_EQ(TicketMgr_ResumeOwed(), 0);
    EXPECT_EQ(TicketMgr_IsResuming(), 0);
}

TEST_F(OwedTest, NothingOwedMovesOnAtTheFirstCheckDrawingNothing) {
    LeftTicket_ResetFirstCheck();
    ASSERT_TRUE(EnterMode(MODE_LEFT_TICKET));
    auto* screen = dynamic_cast<CLeftTicket*>(ModeCtrl_GetModeTask());
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->m_pParent, g_CModeCtrl);
    ASSERT_TRUE(FramesUntilCreated(screen));
    EXPECT_TRUE(NextModeAsked());
    EXPECT_EQ(g_CModeCtrl->GetRequestedMode(), MODE_LOGO);
    EXPECT_EQ(screen->m_shownDigits, 0u);
    EXPECT_EQ(screen->m_statusPlayer.GetMotion(), 2);
}

TEST_F(OwedTest, OnlyTheFirstScreenOfARunReleasesTheHoldAndNeverUnderTheLimitHold) {
    const struct {
        const char* name;
        int limitHold;
        bool first;
        int hold; // after the first update
    } cases[] = {
        {"first screen", 0, true, 0},
        {"first screen under the limit hold", 1, true, 1},
        {"a later screen", 0, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.first) LeftTicket_ResetFirstCheck();
        g_pTicketMgr->resuming = 1;
        g_pTicketMgr->owed_at_start = 5;
        g_pTicketMgr->limit_hold = c.limitHold;
        TicketQueue_SetHold(1);
        ModeCtrl_RequestMode(MODE_LOGO);
        ASSERT_TRUE(EnterMode(MODE_LEFT_TICKET));
        ASSERT_TRUE(FramesUntilCreated(dynamic_cast<CLeftTicket*>(ModeCtrl_GetModeTask())));
        Frame();
        EXPECT_EQ(g_pTicketQueue->hold, c.hold);
        EXPECT_FALSE(NextModeAsked()); // still paying
        ModeCtrl_RequestMode(MODE_LOGO);
        Frame();
    }
}

TEST_F(OwedTest, StatusPictureFollowsFaultAndLimitAndTheDigitsShowOwedAndPaid) {
    LeftTicket_ResetFirstCheck();
    g_pTicketMgr->resuming = 1;
    ASSERT_TRUE(EnterMode(MODE_LEFT_TICKET));
    auto* screen = dynamic_cast<CLeftTicket*>(ModeCtrl_GetModeTask());
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(FramesUntilCreated(screen));

    const struct {
        const char* name;
        int empty, error, limit;
        int motion;
    } statuses[] = {
        {"paying", 0, 0, 0, 2}, {"empty", 1, 0, 0, 0}, {"error", 0, 1, 0, 1},
        {"both faults: error", 1, 1, 0, 1}, {"limit over a fault", 1, 0, 1, 3},
    };
    for (const auto& c : statuses) {
        SCOPED_TRACE(c.name);
        g_pTicketQueue->empty_fault = c.empty;
        g_pTicketQueue->error_fault = c.error;
        g_pTicketMgr->limit_hold = c.limit;
        Frame();
        EXPECT_EQ(screen->m_statusPlayer.GetMotion(), c.motion);
    }
    g_pTicketQueue->empty_fault = g_pTicketQueue->error_fault = 0;
    g_pTicketMgr->limit_hold = 0;

    // Digit player -> digit shown; other players show nothing.
    const struct {
        const char* name;
        int32_t owed, paid;
        std::vector<std::pair<int, int>> digits;
    } figures[] = {
        {"owed 1205", 1205, 0, {{3, 1}, {2, 2}, {1, 0}, {0, 5}}},
        {"owed 37", 37, 0, {{3, 3}, {2, 7}}},
        {"paid 37", 0, 37, {{4, 7}, {5, 3}}},
        {"paid 1000, owed 1", 1, 1000, {{3, 1}, {4, 0}, {5, 0}, {6, 0}, {7, 1}}},
        {"nothing", 0, 0, {}},
    };
    for (const auto& c : figures) {
        SCOPED_TRACE(c.name);
        g_pTicketMgr->owed_at_start = c.owed;
        g_pTicketQueue->paid_count = c.paid;
        Frame();
        uint32_t expected = 0;
        for (const auto& [player, digit] : c.digits) {
            expected |= 1u << player;
            EXPECT_EQ(screen->m_digitPlayers[player].GetFrame(), float(digit)) << player;
        }
        EXPECT_EQ(screen->m_shownDigits, expected);
    }
}

TEST_F(OwedTest, AFaultSetsTheLedKindOnce) {
    LeftTicket_ResetFirstCheck();
    g_pTicketMgr->resuming = 1;
    ASSERT_TRUE(EnterMode(MODE_LEFT_TICKET));
    ASSERT_TRUE(FramesUntilCreated(dynamic_cast<CLeftTicket*>(ModeCtrl_GetModeTask())));
    g_pTicketQueue->empty_fault = 1;
    int raised = 0;
    for (int i = 0; i < 5; ++i) {
        g_CPanelMgr->last_event = -1;
        Frame();
        raised += PanelMgr_GetLastKind() == PANEL_KIND_ERROR;
    }
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(dynamic_cast<CLeftTicket*>(ModeCtrl_GetModeTask())->m_faultNotice, 1);
    // Paid off: the screen moves on.
    g_pTicketMgr->resuming = 0;
    Frame();
    EXPECT_TRUE(NextModeAsked());
}

// The dispenser's reset input as the only source of the input manager.
class ResetInput : public CInputBase {
public:
    int GetAux1() override { return held; }
    int held = 0;
};

// After the fault's notice, the reset input clears the fault and lights the advertising kind; the
// next fault is noticed again. Without the press the fault stays.
TEST_F(OwedTest, TheResetInputClearsANoticedFaultAndLightsTheAdvertisingKind) {
    LeftTicket_ResetFirstCheck();
    g_pTicketMgr->resuming = 1;
    ASSERT_TRUE(EnterMode(MODE_LEFT_TICKET));
    auto* screen = dynamic_cast<CLeftTicket*>(ModeCtrl_GetModeTask());
    ASSERT_TRUE(FramesUntilCreated(screen));
    ASSERT_NE(g_pInputMgr, nullptr);
    ResetInput reset;
    CInputBase* const saved = g_pInputMgr->m_pActive;
    g_pInputMgr->m_pActive = &reset;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        g_pTicketQueue->empty_fault = 1;
        g_CPanelMgr->last_event = -1;
        screen->Update();
        EXPECT_EQ(PanelMgr_GetLastKind(), PANEL_KIND_ERROR);
        EXPECT_EQ(screen->m_faultNotice, 1);
        for (int i = 0; i < 3; ++i) {
            g_CPanelMgr->last_event = -1;
            screen->Update();
            EXPECT_EQ(PanelMgr_GetLastKind(), -1) << "no press: nothing new";
            EXPECT_NE(TicketQueue_HasFault(), 0);
        }
        reset.held = 1;
        screen->Update();
        reset.held = 0;
        EXPECT_EQ(PanelMgr_GetLastKind(), PANEL_KIND_ADVERTISE);
        EXPECT_EQ(TicketQueue_HasFault(), 0);
        EXPECT_EQ(screen->m_faultNotice, 0);
        EXPECT_FALSE(NextModeAsked()) << "still owed";
    }
    g_pInputMgr->m_pActive = saved;
}

// A root task standing in for the game manager.
class Holder : public RvTask {
public:
    explicit Holder(RvTaskSystem* s) : RvTask(s) {}
};

TEST_F(OwedTest, GameOverWaitsForItsBankThenEndsAfterItsShowAndLeaveTimes) {
    // Only the screen runs: no controller to start the program's modes.
    ModeCtrl_Destroy();
    system.Sweep();
    FrameTimer_SetFps(60);
    const struct {
        const char* name;
        bool bank;
        int music;
    } cases[] = {{"without its bank", false, 1}, {"with music", true, 1}, {"without music", true, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.bank && !DataMgr_IsBankLoaded(62)) {
            ASSERT_TRUE(LoadBank(62, fsgen::ScreenBankImage(62)));
        }
        SoundTest_HoldPlaying(SoundMgr_GetCurrentBGM(), c.music != 0);
        Frame();
        ASSERT_EQ(SoundMgr_IsBGMPlaying(), c.music);
        auto* holder = new Holder(&system);
        CGameOver* over = GameOver_Create(holder);
        ASSERT_NE(over, nullptr);
        int frames = 0;
        // The killed screen leaves its holder at the frame's sweep.
        for (; frames < 400 && holder->m_pFirstChild != nullptr; ++frames) {
            Frame();
        }
        if (!c.bank) {
            EXPECT_EQ(frames, 400);
            EXPECT_FALSE(over->IsCreated());
            EXPECT_EQ(over->m_timer, 0.0f); // no time counted
        } else {
            EXPECT_NEAR(frames, 150 + 72, 3);
            if (c.music) {
                EXPECT_EQ(SoundMgr_IsBGMPlaying(), 0) << "the music faded out and stopped";
            }
        }
        holder->Kill();
        system.Sweep();
    }
}

// The game over's cue 0xD0000 once its bank is there, and its LED kind 12, which lights only in
// the game mode where the game over runs.
TEST_F(OwedTest, GameOverPlaysItsCueWithItsPicturesAndLightsItsKindInTheGameMode) {
    ASSERT_TRUE(LoadBank(62, fsgen::ScreenBankImage(62)));
    for (int slot = 0; slot < 16; ++slot) {
        g_pSoundMgr->m_SeBanks[slot].cueSheetId = 100 + slot;
    }
    const struct {
        const char* name;
        int mode;
        int32_t kind;
    } cases[] = {{"in the game", MODE_GAME, 12}, {"outside it", MODE_LOGO, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(EnterMode(c.mode));
        g_CPanelMgr->last_event = -1;
        auto* holder = new Holder(&system);
        CGameOver* over = GameOver_Create(holder);
        ASSERT_NE(over, nullptr);
        EXPECT_EQ(PanelMgr_GetLastKind(), c.kind);
        QeSePackage_ClearReceived();
        over->PreUpdate();
        ASSERT_TRUE(over->IsCreated());
        int cues = 0;
        for (const SoundRequest& r : QeSePackage_Received()) {
            cues += r.cueSheetId == 100 + 0xD && r.cueIndex == 0;
        }
        EXPECT_EQ(cues, 1);
        QeSePackage_ClearReceived();
        over->PreUpdate();
        EXPECT_TRUE(QeSePackage_Received().empty()) << "once";
        holder->Kill();
        system.Sweep();
    }
}

// The ending clears to black at once; the title leaves black behind at its end (after the
// movie's white).
TEST_F(OwedTest, TheEndingAndTheTitleLeaveABlackClearColour) {
    const ZeColor white = {1.0f, 1.0f, 1.0f, 1.0f};
    auto isBlack = [] {
        const ZeColor* c = ZeGetClearColor();
        return c->r == 0.0f && c->g == 0.0f && c->b == 0.0f && c->a == 1.0f;
    };
    ZeSetClearColor(&white);
    auto* holder = new Holder(&system);
    ASSERT_NE(Ending_Create(holder), nullptr);
    EXPECT_TRUE(isBlack());
    holder->Kill();
    system.Sweep();

    ZeSetClearColor(&white);
    holder = new Holder(&system);
    new CTitle(holder);
    EXPECT_FALSE(isBlack()) << "the title's own frames keep the colour";
    holder->Kill();
    system.Sweep();
    EXPECT_TRUE(isBlack());
}

TEST_F(OwedTest, EndingWaitsForItsFinishAndKillsItself) {
    auto* holder = new Holder(&system);
    CEndingScreen* ending = Ending_Create(holder);
    ASSERT_NE(ending, nullptr);
    for (int i = 0; i < 10; ++i) {
        Frame();
    }
    EXPECT_EQ(ending->GetTaskFlags() & RV_TASK_KILLED, 0u);
    Ending_SetFinished();
    system.RunUpdate();
    EXPECT_NE(ending->GetTaskFlags() & RV_TASK_KILLED, 0u);
    EXPECT_EQ(Ending_Create(nullptr), nullptr);
    EXPECT_EQ(GameOver_Create(nullptr), nullptr);
    holder->Kill();
    system.Sweep();
}

} // namespace
