// Whole games through the mode controller, in the frame order of the program's frame (input,
// pause toggle, script step, ticket queue and manager, then the task passes): a redemption game
// from the game mode to its booking with the payout paid from the keyboard's dispenser keys, and
// an arcade game to its booking.
#include "app/event_dispatch.h"
#include "app/frame_timer.h"
#include "app/game_mgr.h"
#include "app/mode_ctrl.h"
#include "app/mt_random.h"
#include "app/pause_mgr.h"
#include "app/payout_ctrl.h"
#include "app/script_mgr.h"
#include "app/stage_mgr.h"
#include "cabinet/backup_mgr.h"
#include "cabinet/dev_input.h"
#include "cabinet/input_mgr.h"
#include "cabinet/jvs_glue.h"
#include "cabinet/jvs_mgr.h"
#include "cabinet/panel_mgr.h"
#include "cabinet/ticket.h"
#include "runner/character.h"
#include "track/background_mgr.h"
#include "ui/ui_mgr.h"
#include "ui/widgets.h"
#include "track/track_gen.h"

#include "oxmere/ox_debug.h"
#include "oxmere/ox_input.h"
#include "platform/os.h"
#include "oxmere/ox_keyboard.h"
#include "oxmere_testing/capture.h"
#include "rovane/rv_task.h"

#include "bank_folder_support.h"
#include "input_support.h"
#include "render/game_framework.h"
#include "render_test_support.h"

#include "ui/character_select.h"
#include "ui/game_over.h"
#include "ui/name_entry.h"
#include "ui/ranking_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

namespace {

void PutSetting(int offset, uint32_t value) {
    std::memcpy(BackupMgr_GetSettingsRecord() + offset, &value, sizeof value);
}

uint32_t Bookkeeping32(int offset) {
    uint32_t value;
    std::memcpy(&value, BackupMgr_GetBookkeepingRecord() + offset, sizeof value);
    return value;
}

struct Announcements {
    void OnPhase(void* number) { seen.push_back(*static_cast<int*>(number)); }
    std::vector<int> seen;
};

class GameflowGame : public ::testing::Test {
protected:
    void SetUp() override {
        std::memcpy(saved_, BackupMgr_GetSettingsRecord(), sizeof saved_);
        std::memset(BackupMgr_GetSettingsRecord(), 0, kBackupSettingsRecordSize);
        plat::TestClockSet(1000000000ull);
        OxStopwatchInit0();
        OxStopwatchStart0();
        OxStopwatchInit1();
        FrameTimer_Init(kFrameTimerGameConfig);
        PauseMgr_Init();
        MtRandomInit(4321);
        ScriptMgr_ClearStateHooks();
        ScriptMgr_AddStateHook(K::UTILITY::Delegate0<void>(&ScriptMgr_StartupHook));
        ScriptMgr_Init();
        ASSERT_NE(ScriptMgr_GetState(), nullptr);

        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
        OxInputSetWindow(&window_);
        OxKeybdServerSetWindow(&window_);
        ASSERT_EQ(OxKeybdServerCreate(), 1);
        ASSERT_EQ(OxKeybdServerTick(), 1);
        DevInput_Init();
        JvsMgr_Init();
        ArcadeSystemData* block = OxArcadeServerGetSystemData();
        for (uint32_t* flag : {&block->dipsw_ok, &block->hm_ok, &block->eeprom_ok, &block->jvs_ok, &block->sram_ok,
                               &block->rtc_ok, &block->log_ok, &block->network_ok, &block->master_ok}) {
            *flag = 1;
        }
        std::memset(block->credit, 0, sizeof block->credit);
        TrackSetTotalLength(1800.0f);
    }
    void TearDown() override {
        if (RvTask* mode = ModeCtrl_GetModeTask()) {
            mode->Kill();
        }
        ModeCtrl_Destroy();
        system_.Sweep();
        system_.ForceSweep();
        if (runner_ != nullptr) {
            runner_->Release();
        }
        PayoutCtrl_Destroy();
        TicketMgr_Destroy();
        TicketQueue_Destroy();
        EventDispatch::Clear();
        JvsMgr_Exit();
        DevInput_Exit();
        OxKeybdServerDestroy();
        OxInputSetWindow(nullptr);
        OxKeybdServerSetWindow(nullptr);
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
        BackupMgr_Destroy();
        TrackSetTotalLength(0.0f);
        ScriptMgr_Exit();
        ScriptMgr_ClearStateHooks();
        MtRandomExit();
        FrameTimer_Exit();
        plat::TestClockClear();
        OxStopwatchInit1();
        PauseMgr_Init();
        std::memcpy(BackupMgr_GetSettingsRecord(), saved_, sizeof saved_);
    }

    // What the staged start makes before the first mode: backup, ticket queue and manager, the
    // rule scripts and the payout controller.
    void StartCabinet() {
        BackupMgr_Create(1080, 1920);
        TicketQueue_Create();
        TicketMgr_Create();
        for (const char* script : {"../fs/script/config.lua", "../fs/script/common.lua", "../fs/script/difficulty.lua",
                                   "../fs/script/score.lua"}) {
            ScriptMgr_RunFile(script);
        }
        PayoutCtrl_Create();
        EventDispatch::AddListener("OnStagePhaseChange", &phases_, &Announcements::OnPhase, 0);
        ASSERT_NE(ModeCtrl_Create(&system_), nullptr);
    }

    // One frame of 1/60 s on the test clock.
    void Frame() {
        plat::TestClockAdvance(16666667ull);
        plat::TestClockSetStep(10000ull);
        FrameTimer_Wait();
        plat::TestClockSetStep(0);
        OxKeybdServerTick();
        DevInput_Update();
        PauseMgr_FrameStep();
        ScriptMgr_FrameStep();
        TicketQueue_Update();
        TicketMgr_Update();
        system_.RunPreUpdate();
        ReportGameOverWithoutItsBank();
        system_.RunUpdate();
        system_.RunDraw();
        system_.RunLateUpdate();
        system_.Sweep();
        states_.insert(GmMgr_GetState());
    }
    // No banks are loaded here (but the name entry's in the test that sets s_nameEntryBank), so
    // the game-over, select and name-entry screens would wait for their pictures (their own tests
    // show their timing); each reports as it does at its end.
    template <typename Screen> static bool ReportWithoutBank(RvTask* child, int message) {
        auto* screen = dynamic_cast<Screen*>(child);
        if (screen == nullptr || screen->IsCreated() || (screen->GetTaskFlags() & RV_TASK_KILLED) != 0) {
            return false;
        }
        GmMgr_SendMessage(message);
        screen->Kill();
        return true;
    }
    static void ReportGameOverWithoutItsBank() {
        if (g_CGameMgr == nullptr) {
            return;
        }
        for (RvTask* child = g_CGameMgr->m_pFirstChild; child != nullptr; child = child->m_pNext) {
            ReportWithoutBank<CGameOver>(child, 14) || ReportWithoutBank<CCharacterSelect>(child, 9) ||
                ReportWithoutBank<CCharacterZoneSelect>(child, 9) ||
                (!s_nameEntryBank && ReportWithoutBank<CNameEntry>(child, 8));
        }
    }
    // Set by a test that loads the name entry's bank: the entry then runs as in the program.
    static bool s_nameEntryBank;
    bool RunUntil(bool (*done)(), int limit) {
        for (int i = 0; i < limit; ++i) {
            if (done()) {
                return true;
            }
            Frame();
        }
        return done();
    }
    bool EnterGame() {
        ModeCtrl_RequestMode(MODE_GAME);
        return RunUntil([] { return ModeCtrl_GetMode() == MODE_GAME && g_CGameMgr != nullptr; }, 600);
    }
    void PressSensor() {
        inputtest::PushKey(SDL_SCANCODE_D, true);
        inputtest::PushKey(SDL_SCANCODE_C, true);
        Frame();
        inputtest::PushKey(SDL_SCANCODE_C, false);
        inputtest::PushKey(SDL_SCANCODE_D, false);
        Frame();
    }
    // The first runner at a run distance.
    void RunAt(float distance) {
        if (runner_ == nullptr) {
            runner_ = new Character(false, 0);
        }
        runner_->runDistance = distance;
        const size_t before = phases_.seen.size();
        Frame();
        if (phases_.seen.size() != before) {
            counter_at_.push_back(TicketMgr_GetCounterA());
            distance_at_.push_back(distance);
        }
    }

    oxtest::DebugCapture capture_;
    int window_ = 0;
    RvTaskSystem system_;
    Character* runner_ = nullptr;
    Announcements phases_;
    std::vector<uint32_t> counter_at_; // ticket manager's count after each announcement's frame
    std::vector<float> distance_at_;
    std::set<int> states_;
    uint8_t saved_[kBackupSettingsRecordSize] = {};
};

bool GameflowGame::s_nameEntryBank = false;

TEST_F(GameflowGame, ARedemptionGameFromCreditToBooking) {
    // P = 10: credit price 1.00, ticket value 0.02, payout 25 %, jackpot increase 5; tickets with
    // free play.
    PutSetting(16, 0);
    PutSetting(88, 80);
    PutSetting(92, 4);
    PutSetting(100, 4);
    PutSetting(72, 5);
    PutSetting(64, 1);
    // Free play in the credit configuration.
    OxArcadeServerGetSystemData()->credit[KC_SYSDATA_CREDIT_CONFIG + 2] = 1;
    StartCabinet();
    ASSERT_NE(g_PayoutCtrl, nullptr);
    EXPECT_FLOAT_EQ(g_PayoutCtrl->expectedTickets, 10.0f);

    ASSERT_TRUE(EnterGame());
    // The dispenser's counter panel, as once the resident banks are loaded.
    ASSERT_NE(g_CUIMgr, nullptr);
    g_CUIMgr->CreateBaseWidgets();
    ASSERT_TRUE(RunUntil([] { return GmMgr_GetState() == 5; }, 60));
    // The selection screen answers in the frame it is spawned (its bank is not loaded here), so
    // states 2 to 4 pass inside one frame; the stage number shows that state 4 ran.
    for (int s : {0, 5}) {
        EXPECT_TRUE(states_.count(s) != 0) << "state " << s;
    }
    EXPECT_EQ(GmMgr_GetStageNo(), 0);
    // The stage built its run from the sample data; the distances below are chosen for a run of
    // 1,800 units.
    TrackSetTotalLength(1800.0f);

    // The run without rings: the phases announce 1 to 5 with base tickets 1, 2, 3, 4 and 8, the
    // last phase hands over at 1,621.42 (jackpot switch off), the boss battle's start draws the
    // jackpot and announcement 6 gives the last base, 12 at 40 rings or fewer.
    for (float d = 0.0f; d <= 1800.0f; d += (d >= 1600.0f && d < 1640.0f) ? 0.25f : 5.0f) {
        RunAt(d);
    }
    EXPECT_EQ(phases_.seen, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(counter_at_, (std::vector<uint32_t>{1, 2, 3, 4, 8, 12}));
    ASSERT_EQ(distance_at_.size(), 6u);
    EXPECT_GT(distance_at_[5], 1621.0f);
    EXPECT_LE(distance_at_[5], 1621.75f);
    EXPECT_FLOAT_EQ(g_PayoutCtrl->playPrice, 1.0f); // stored by the jackpot draw
    EXPECT_EQ(PayoutCtrl_GetPhaseBaseTickets(6), 12);
    const int32_t awarded = g_CGameMgr->ticketsAwarded;
    EXPECT_EQ(awarded, 12);

    // The player's game is over: the script sees the game end and asks for the final result.
    GmMgr_SendMessage(13);
    ASSERT_TRUE(RunUntil([] { return GmMgr_GetState() == 21; }, 30));

    // The won tickets go to the queue once the payout panel has counted them; it pays as tickets
    // pass the sensor.
    ASSERT_TRUE(RunUntil([] { return TicketQueue_GetLeftCount() > 0; }, 600));
    const int32_t owed = TicketQueue_GetLeftCount();
    EXPECT_GE(owed, 10); // at least the base of announcement 6 (12 or 16 with P = 10)
    for (int i = 0; i < 10 && TicketQueue_GetLeftCount() > owed - 2; ++i) {
        PressSensor();
    }
    ASSERT_EQ(TicketQueue_GetLeftCount(), owed - 2);

    // The error keys stop the payout: panel kind 24 and the fault display until the reset key.
    inputtest::PushKey(SDL_SCANCODE_D, true);
    inputtest::PushKey(SDL_SCANCODE_E, true);
    Frame();
    inputtest::PushKey(SDL_SCANCODE_E, false);
    inputtest::PushKey(SDL_SCANCODE_D, false);
    Frame();
    Frame();
    EXPECT_EQ(TicketQueue_HasFault(), 1);
    EXPECT_EQ(PanelMgr_GetLastKind(), 24);
    EXPECT_EQ(UIMgr_PayOutIsFaultShown(), 1);
    PressSensor();
    EXPECT_EQ(TicketQueue_GetLeftCount(), owed - 2);
    inputtest::PushKey(SDL_SCANCODE_A, true);
    Frame();
    Frame();
    inputtest::PushKey(SDL_SCANCODE_A, false);
    Frame();
    EXPECT_EQ(TicketQueue_HasFault(), 0);
    EXPECT_EQ(PanelMgr_GetLastKind(), 10);
    EXPECT_EQ(UIMgr_PayOutIsFaultShown(), 0);

    for (int i = 0; i < 400 && TicketQueue_GetLeftCount() > 0; ++i) {
        PressSensor();
    }
    EXPECT_EQ(TicketQueue_GetLeftCount(), 0);
    EXPECT_EQ(TicketQueue_GetPaidCount(), owed);
    Frame();
    ASSERT_NE(g_CGameMgr, nullptr);
    EXPECT_EQ(g_CGameMgr->subStep, 3);
    // 3 s of the closing wait (180 frame units), then 30 frame units, then the game over.
    const uint32_t games_before = Bookkeeping32(176);
    const uint32_t free_tickets_before = Bookkeeping32(168);
    int frames = 0;
    float elapsed = 0.0f;
    while (frames < 400 && GmMgr_GetState() != 11 && g_CGameMgr != nullptr) {
        Frame();
        elapsed += GetFrameDelta();
        ++frames;
    }
    EXPECT_GE(elapsed, 208.0f);
    EXPECT_LE(elapsed, 216.0f);

    // 3 s and 30 frames after the queue empties: game over, booking and the next mode.
    ASSERT_TRUE(RunUntil([] { return g_CGameMgr == nullptr || ModeCtrl_GetMode() != MODE_GAME; }, 600));
    EXPECT_TRUE(states_.count(10) != 0);
    EXPECT_EQ(Bookkeeping32(176), games_before + 1); // a free-play game counted at its end
    EXPECT_EQ(Bookkeeping32(168), free_tickets_before + static_cast<uint32_t>(awarded));
}

TEST_F(GameflowGame, AnArcadeGameToItsBooking) {
    PutSetting(16, 1);
    StartCabinet();
    ASSERT_TRUE(EnterGame());
    ASSERT_TRUE(RunUntil([] { return GmMgr_GetState() == 5; }, 60));
    for (float d = 0.0f; d <= 600.0f; d += 5.0f) {
        RunAt(d);
    }
    GmMgr_AddRings(13);
    const int32_t total = g_CGameMgr->GetTotalTickets();
    EXPECT_GT(total, 0);
    const uint32_t no_ticket_before = Bookkeeping32(156);
    GmMgr_SendMessage(13);
    ASSERT_TRUE(RunUntil([] { return GmMgr_GetState() == 19; }, 30));
    EXPECT_EQ(GmMgr_IsRankIn(), 1); // the zeroed ranking's tenth entry is 0
    ASSERT_TRUE(RunUntil([] { return g_CGameMgr == nullptr || ModeCtrl_GetMode() != MODE_GAME; }, 600));
    EXPECT_TRUE(states_.count(10) != 0);
    EXPECT_TRUE(states_.count(24) != 0); // a zeroed ranking takes any score: ranking shown
    EXPECT_TRUE(states_.count(22) == 0); // name entry is switched off
    EXPECT_EQ(Bookkeeping32(156), no_ticket_before + static_cast<uint32_t>(total));
}


TEST_F(GameflowGame, AnArcadeGamesResultsPlayOutBeforeTheGameManagerClosesThem) {
    PutSetting(16, 1);
    StartCabinet();
    ASSERT_TRUE(EnterGame());
    ASSERT_TRUE(RunUntil([] { return GmMgr_GetState() == 5; }, 60));
    for (float d = 0.0f; d <= 600.0f; d += 5.0f) {
        RunAt(d);
    }
    GmMgr_AddRings(13);
    GmMgr_SendMessage(13);
    ASSERT_TRUE(RunUntil([] { return GmMgr_GetState() == 19; }, 30));
    CUIMgr* ui = g_CUIMgr;
    ASSERT_NE(ui, nullptr);
    ASSERT_NE(ui->m_pResult, nullptr);
    EXPECT_EQ(ui->m_pResult->m_shown, 1);
    EXPECT_EQ(ui->m_pResult->m_values.rings, 13u);
    EXPECT_EQ(ui->m_pSectionBar->m_active, 1);
    EXPECT_EQ(ui->m_pResultBanner->m_active, 1);
    EXPECT_NE(ui->m_pResultBanner->m_verdict, CUIResultBanner::kPlaceVerdict) << "the verdict first";
    // The tally rolls its three figures, stamps the rank and finishes 3 s later; then the banner
    // brings the place with the fanfare, and the game manager closes the three.
    int frames = 0;
    float elapsed = 0.0f;
    while (!UIMgr_ResultIsFinished() && frames < 1200) {
        Frame();
        elapsed += GetFrameDelta();
        ++frames;
    }
    ASSERT_LT(frames, 1200);
    EXPECT_GE(elapsed, 40.0f + 30.0f + 180.0f) << "the rings' roll, the rank's half second and 3 s";
    ASSERT_TRUE(RunUntil([] { return g_CGameMgr != nullptr && g_CGameMgr->subStep == 2; }, 300));
    EXPECT_EQ(UIMgr_ResultBannerIsFanfarePlayed(), 1);
    EXPECT_EQ(ui->m_pResultBanner->m_verdict, CUIResultBanner::kPlaceVerdict);
    EXPECT_EQ(ui->m_pResult->m_panel[0].GetMotion(), 1) << "the tally leaves with its motions";
    EXPECT_EQ(ui->m_pResultBanner->m_finishAfterLeaving, 1);
    ASSERT_TRUE(RunUntil([] { return g_CGameMgr == nullptr || ModeCtrl_GetMode() != MODE_GAME; }, 600));
}


TEST_F(GameflowGame, StartPressesSkipAnArcadeGamesResultsAndThenCloseThemAtOnce) {
    PutSetting(16, 1);
    StartCabinet();
    ASSERT_TRUE(EnterGame());
    ASSERT_TRUE(RunUntil([] { return GmMgr_GetState() == 5; }, 60));
    for (float d = 0.0f; d <= 300.0f; d += 5.0f) {
        RunAt(d);
    }
    GmMgr_SendMessage(13);
    ASSERT_TRUE(RunUntil([] { return GmMgr_GetState() == 19; }, 30));
    for (int i = 0; i < 5; ++i) Frame();
    CUIMgr* ui = g_CUIMgr;
    ASSERT_NE(ui, nullptr);
    ASSERT_EQ(UIMgr_ResultIsComplete(), 0);
    auto press = [this] {
        inputtest::PushKey(SDL_SCANCODE_RETURN, true);
        Frame();
        inputtest::PushKey(SDL_SCANCODE_RETURN, false);
        Frame();
    };
    // The first press: the final pictures at once, the place with its fanfare, the bar filled.
    press();
    EXPECT_EQ(UIMgr_ResultIsComplete(), 1);
    EXPECT_EQ(UIMgr_ResultIsRankShown(), 1);
    EXPECT_EQ(UIMgr_ResultBannerIsFanfarePlayed(), 1);
    EXPECT_EQ(ui->m_pResultBanner->m_verdict, CUIResultBanner::kPlaceVerdict);
    EXPECT_EQ(ui->m_pSectionBar->IsFinished(), 1);
    EXPECT_EQ(g_CGameMgr->subStep, 1);
    // The second: everything goes at once and the game moves on.
    press();
    EXPECT_EQ(ui->m_pResult->m_shown, 0);
    EXPECT_EQ(ui->m_pSectionBar->m_active, 0);
    EXPECT_EQ(ui->m_pResultBanner->m_active, 0);
    ASSERT_TRUE(RunUntil([] { return g_CGameMgr == nullptr || GmMgr_GetState() != 19; }, 60));
}

// The name entry over the generated bank 89: LED kind 3, its introduction and opening, "ABC"
// entered from the keyboard and stored, then its 60 and 30 frames of leaving and message 8.
TEST_F(GameflowGame, ARankingArcadeScoreBringsTheNameEntryThenTheRankingBoard) {
    // The bank's pictures are made on the recording device under the effect framework.
    rendertest::RecordingDevice device;
    rendertest::Library library;
    ASSERT_NE(device.device, nullptr);
    ASSERT_EQ(library.result, 1);
    ASSERT_EQ(LwkGameFrameworkCreate(), 1);
    banktest::BankFolder banks;
    struct Restore {
        banktest::BankFolder& banks;
        ~Restore() {
            s_nameEntryBank = false;
            banks.Close();
            EXPECT_EQ(LwkGameFrameworkDestroy(), 1);
        }
    } restore{banks};
    ASSERT_NO_FATAL_FAILURE(banks.Open("/tmp/gameflow_entry_XXXXXX", {}));
    s_nameEntryBank = true;
    PutSetting(16, 1);
    PutSetting(24, 1); // name entry on
    StartCabinet();
    BackupMgr_InitResetDate(); // the day's reset already done: the empty tables stay
    ASSERT_TRUE(EnterGame());
    // In the game mode, as its banks come (the mode switch freed every bank).
    ASSERT_NO_FATAL_FAILURE(banktest::LoadGeneratedBanks(banks.folder, {89}));
    ASSERT_TRUE(RunUntil([] { return GmMgr_GetState() == 5; }, 60));
    for (float d = 0.0f; d <= 300.0f; d += 5.0f) {
        RunAt(d);
    }
    GmMgr_SendMessage(13);
    ASSERT_TRUE(RunUntil([] { return GmMgr_GetState() == 19; }, 30));
    ASSERT_EQ(GmMgr_IsRankIn(), 1);
    // The result, then the name entry.
    static CNameEntry* entry;
    entry = nullptr;
    ASSERT_TRUE(RunUntil(
        [] {
            for (RvTask* child = g_CGameMgr->m_pFirstChild; child != nullptr; child = child->m_pNext) {
                entry = entry != nullptr ? entry : dynamic_cast<CNameEntry*>(child);
            }
            return entry != nullptr;
        },
        900));
    EXPECT_EQ(GmMgr_GetState(), 23);
    EXPECT_EQ(PanelMgr_GetLastKind(), 3);
    std::vector<int> entryStates;
    auto note = [&] {
        if (entryStates.empty() || entryStates.back() != entry->m_state)
            entryStates.push_back(entry->m_state);
    };
    for (int i = 0; i < 400 && entry->m_state != 2; ++i) {
        Frame();
        note();
    }
    ASSERT_EQ(entry->m_state, 2) << "built from its bank and opened";
    auto tap = [&](SDL_Scancode key) {
        inputtest::PushKey(key, true);
        Frame();
        inputtest::PushKey(key, false);
        Frame();
        note();
    };
    for (SDL_Scancode key : {SDL_SCANCODE_RETURN, SDL_SCANCODE_RIGHT, SDL_SCANCODE_RETURN, SDL_SCANCODE_RIGHT,
                             SDL_SCANCODE_RETURN}) {
        tap(key);
    }
    ASSERT_EQ(entry->Cell(), CNameEntry::kEndCell) << "the third letter jumps to end";
    tap(SDL_SCANCODE_RETURN);
    int32_t a = -1, b = -1, c = -1;
    BackupMgr_GetLastInitials(&a, &b, &c);
    EXPECT_EQ(std::vector<int32_t>({a, b, c}), std::vector<int32_t>({0, 1, 2})) << "ABC";
    float leaving = 0.0f; // game-speed frames
    for (int i = 0; i < 400 && GmMgr_GetState() == 23; ++i) {
        Frame();
        leaving += GetFrameDeltaGS();
        if (GmMgr_GetState() == 23)
            note();
    }
    EXPECT_EQ(entryStates, (std::vector<int>{0, 1, 2, 4, 5})) << "introduction, opening, entry, leaving";
    EXPECT_NEAR(leaving, 60.0f + 30.0f, 4.0f) << "message 8 after the 60 and 30 frames of leaving";
    ASSERT_TRUE(RunUntil([] { return GmMgr_GetState() == 25; }, 60));
    // The ranking screen is up with the board of the difficulty and the new place 1.
    CRanking* ranking = nullptr;
    for (RvTask* child = g_CGameMgr->m_pFirstChild; child != nullptr; child = child->m_pNext) {
        ranking = ranking != nullptr ? ranking : dynamic_cast<CRanking*>(child);
    }
    ASSERT_NE(ranking, nullptr);
    EXPECT_EQ(ranking->m_newPlace, 1);
    // Its introduction and the hold pass by themselves; message 11 brings the game over.
    int frames = 0;
    while (GmMgr_GetState() == 25 && frames < 600) {
        Frame();
        ++frames;
    }
    EXPECT_EQ(GmMgr_GetState(), 10) << "message 11: the game over";
    EXPECT_GT(frames, 60) << "after the board's introduction and hold";
    ASSERT_TRUE(RunUntil([] { return g_CGameMgr == nullptr || ModeCtrl_GetMode() != MODE_GAME; }, 600));
}

} // namespace
