// The credit display over the sample credit bank, a filled system-data block and the platform
// credit engine, under the mode controller: coins by mode, the coin and credit cues, the cells of
// a credit text, the status labels and prices by layout, lamps, the popup, the hold word and a
// paid start that asks for the game once.
#include "hud45_support.h"

#include "app/game_mgr.h"
#include "app/mode_ctrl.h"
#include "app/pause_mgr.h"
#include "cabinet/backup_mgr.h"
#include "cabinet/jvs_glue.h"
#include "cabinet/jvs_mgr.h"
#include "cabinet/panel_mgr.h"
#include "oxmere/ox_debug.h"
#include "kclib/kc_credit.h"
#include "kclib/kc_sysdata.h"
#include "render/env_mgr.h"
#include "runner/player_mgr.h"
#include "sound/se_package.h"
#include "sound/sound_mgr.h"
#include "ui/credit_mgr.h"
#include "ui/widgets.h"
#include "zerith/ze_camera.h"
#include "zerith/ze_screen.h"

#include <cstring>
#include <vector>

#include "show_gesture_support.h"
#include "sound_support.h"

namespace {

using hud45::PictureOf;
using hud45::QuadOrigins;
using hud45::SpriteBankTest;

class CreditDisplayTest : public SpriteBankTest {
protected:
    void SetUp() override {
        SpriteBankTest::SetUp();
        BackupMgr_Create(640, 480);
        std::memset(BackupMgr_GetSettingsRecord(), 0, kBackupSettingsRecordSize);
        PauseMgr_Init();
        SoundTest_Init();
        SoundTest_ClearFilters(); // the cues of one test come closer than a game's frames would
        g_pSoundMgr->m_iHandleReserved[0] = 1; // so that its requests are kept
        ASSERT_TRUE(LoadSampleBank(1));
        JvsMgr_Init(); // the output word the lamps are set in
        ArcadeSystemData* block = OxArcadeServerGetSystemData();
        std::memset(block, 0, sizeof *block);
        for (uint32_t* ok : {&block->dipsw_ok, &block->hm_ok, &block->eeprom_ok, &block->jvs_ok, &block->sram_ok,
                             &block->rtc_ok, &block->log_ok, &block->network_ok, &block->master_ok}) {
            *ok = 1;
        }
        ASSERT_EQ(ArcadeMgr_GetSystemData(), block);
        config = reinterpret_cast<KcCreditConfig*>(block->credit + KC_SYSDATA_CREDIT_CONFIG);
        kcCreditDefaultConfig(config);
    }
    void TearDown() override {
        kcCreditExit();
        if (RvTask* screen = ModeCtrl_GetModeTask()) screen->Kill();
        ModeCtrl_Destroy();
        system.Sweep();
        std::memset(OxArcadeServerGetSystemData(), 0, sizeof(ArcadeSystemData));
        SoundTest_Exit();
        JvsMgr_Exit();
        std::memset(BackupMgr_GetSettingsRecord(), 0, kBackupSettingsRecordSize);
        BackupMgr_Destroy();
        SpriteBankTest::TearDown();
    }
    // The engine on the configuration, coins of node 1 slot 0 to player 0; the controller with
    // its display, ready and loaded.
    void Start() {
        ASSERT_EQ(kcCreditInit(config, nullptr, nullptr, 99, 9, 2), 0);
        ASSERT_EQ(kcCreditSetCoinUnits(0x20, 0), 0);
        Coins(0);
        ASSERT_NE(ModeCtrl_Create(&system), nullptr);
        ASSERT_NE(g_CCreditMgr, nullptr);
        g_CCreditMgr->m_ready = 1; // the application's start-up is not run here
        g_CCreditMgr->Update();
        ASSERT_EQ(g_CCreditMgr->m_loaded, 1);
    }
    void Coins(uint16_t count) {
        words[0] = count;
        ASSERT_EQ(kcCreditSetCoinInput(1, 1, words, 0), 0);
    }
    void Frame() {
        Tick();
        system.RunPreUpdate();
        system.RunUpdate();
        system.RunDraw();
        system.RunLateUpdate();
        system.Sweep();
        ZeEnvEndFrameAll();
    }
    // Runs frames until `mode` has just been created (its screen has not run yet, no request is
    // pending); the tests then step the display alone, so the mode stays.
    bool EnterMode(int mode) {
        for (int i = 0; i < 400; ++i) {
            system.RunPreUpdate();
            if (ModeCtrl_GetMode() == mode && !ModeCtrl_IsPendingRequest() && ModeCtrl_GetModeTask() != nullptr) {
                FrameTimer_SetFps(60); // the mode's start sets frame limits; the tests step whole frames
                g_pSoundMgr->m_iHandleReserved[0] = 1; // a mode change stops and frees every handle
                return true;
            }
            if (!ModeCtrl_IsPendingRequest()) ModeCtrl_RequestMode(mode);
            system.RunUpdate();
            system.RunDraw();
            system.RunLateUpdate();
            system.Sweep();
            ZeEnvEndFrameAll();
        }
        return false;
    }
    // One frame of the display alone.
    void Step() {
        Tick();
        g_CCreditMgr->Update();
    }
    RvTaskSystem system;
    KcCreditConfig* config = nullptr;
    uint16_t words[1] = {0};
};

TEST_F(CreditDisplayTest, DigitCellsOfACreditText) {
    CTsPlayer players[CCreditMgr::kCells];
    CTsPlayer* slots[CCreditMgr::kCells] = {};
    const struct {
        const char* text;
        std::vector<int32_t> motions; // -1: slot null
    } cases[] = {
        {"1 1/2", {9, 18, 9, 19, 10, -1}},
        {"0", {8, -1, -1, -1, -1, -1}},
        {"1234567", {9, 10, 11, 12, 13, 14}},
        {"a", {8, -1, -1, -1, -1, -1}},
        {"", {-1, -1, -1, -1, -1, -1}},
    };
    for (const auto& c : cases) {
        CreditMgr_SetDigits(c.text, slots, players);
        for (int j = 0; j < CCreditMgr::kCells; ++j) {
            if (c.motions[size_t(j)] < 0) {
                EXPECT_EQ(slots[j], nullptr) << c.text << " cell " << j;
            } else {
                ASSERT_EQ(slots[j], &players[j]) << c.text << " cell " << j;
                EXPECT_EQ(players[j].GetMotion(), c.motions[size_t(j)]) << c.text << " cell " << j;
            }
        }
    }
}

TEST_F(CreditDisplayTest, ACoinRequestsTheTitleFromTheAttractModesAndPlaysItsCues) {
    const struct {
        int mode;
        bool title;
    } cases[] = {{2, true}, {4, true}, {5, true}, {6, true}, {8, true}, {3, false}};
    for (const auto& c : cases) {
        Start();
        ASSERT_TRUE(EnterMode(c.mode)) << c.mode;
        g_CCreditMgr->m_attract = 0;
        Coins(1);
        CreditMgr_WatchCoins();
        const SoundRequest* cue = SoundMgr_GetLastRequest(SoundMgr_GetCreditSEHandle());
        ASSERT_NE(cue, nullptr);
        EXPECT_EQ(cue->cueIndex, 1) << "a credit added (cue 0x70001)";
        EXPECT_EQ(g_CCreditMgr->m_creditChanged, 1);
        Step();
        EXPECT_EQ(g_CCreditMgr->m_attract, 1) << c.mode;
        EXPECT_EQ(ModeCtrl_IsPendingRequest() && g_CModeCtrl->GetRequestedMode() == 3, c.title) << c.mode;
        TearDown();
        SetUp();
    }
    // With 2 coins a credit, one coin plays the coin cue; the hold word keeps the watch still.
    config->unitsPerCredit = 2;
    Start();
    OxArcadeServerGetSystemData()->backup_dirty = 1;
    Coins(1);
    CreditMgr_WatchCoins();
    EXPECT_EQ(g_CCreditMgr->m_creditChanged, 0);
    OxArcadeServerGetSystemData()->backup_dirty = 0;
    CreditMgr_WatchCoins();
    EXPECT_EQ(SoundMgr_GetLastRequest(0)->cueIndex, 0) << "the coin cue 0x70000";
    EXPECT_EQ(g_CCreditMgr->m_creditChanged, 1);
    EXPECT_STREQ(CreditMgr_GetCreditText(0), "1/2");
}

TEST_F(CreditDisplayTest, StatusLabelsFollowTheCreditInTheFrontEnd) {
    config->playCost[0] = 2;
    Start();
    ASSERT_TRUE(EnterMode(2));
    Step();
    EXPECT_EQ(g_CCreditMgr->m_layout, 1);
    EXPECT_EQ(g_CCreditMgr->m_statusSlot, g_CCreditMgr->LabelPlayer(0, CCreditMgr::L_NOCREDIT));
    EXPECT_EQ(g_CCreditMgr->m_rateSlot, g_CCreditMgr->LabelPlayer(0, CCreditMgr::L_RATE1)) << "a start costs 2";
    EXPECT_EQ(g_CCreditMgr->LabelPlayer(0, CCreditMgr::L_RATE1)->GetMotion(), 9) << "rate 2 + 7";
    Coins(1);
    Step();
    EXPECT_EQ(g_CCreditMgr->m_statusSlot, g_CCreditMgr->LabelPlayer(0, CCreditMgr::L_PART));
    ASSERT_NE(g_CCreditMgr->m_numberCells[0], nullptr);
    EXPECT_EQ(g_CCreditMgr->m_numberCells[0]->GetMotion(), 9) << "the digit 1";
    EXPECT_EQ(g_CCreditMgr->m_numberCells[1], nullptr);
    Coins(2);
    Step();
    EXPECT_EQ(g_CCreditMgr->m_statusSlot, g_CCreditMgr->LabelPlayer(0, CCreditMgr::L_START));
    EXPECT_EQ(g_CCreditMgr->m_rateSlot, nullptr);
    EXPECT_EQ(g_CCreditMgr->m_lampRequests[0], 1) << "enough credit asks for the start lamp";
    CreditMgr_WatchCoins();
    EXPECT_EQ(g_CCreditMgr->m_lampRequests[0], 0) << "consumed by the watch";
}

TEST_F(CreditDisplayTest, FreePlayShowsTheStartAndFreePlayLabels) {
    config->freePlay = 1;
    Start();
    ASSERT_TRUE(EnterMode(2));
    Step();
    EXPECT_EQ(CreditMgr_IsFreePlay(), 1);
    EXPECT_EQ(g_CCreditMgr->m_statusSlot, g_CCreditMgr->LabelPlayer(0, CCreditMgr::L_START));
    EXPECT_EQ(g_CCreditMgr->m_numberLabelSlot, g_CCreditMgr->LabelPlayer(0, CCreditMgr::L_FREEPLAY));
    EXPECT_EQ(g_CCreditMgr->m_numberCells[0], nullptr);
}

TEST_F(CreditDisplayTest, APaidStartAsksForTheGameOnce) {
    Start();
    ASSERT_TRUE(EnterMode(2));
    Coins(1);
    Step();
    g_CCreditMgr->m_gameStarted[0] = 0;
    // The coin-start setting starts without a press once the credit covers the cost.
    std::memcpy(BackupMgr_GetSettingsRecord() + 40, "\x01\x00\x00\x00", 4);
    Step();
    EXPECT_EQ(g_CCreditMgr->m_gameStarted[0], 1);
    EXPECT_STREQ(CreditMgr_GetCreditText(0), "0") << "the credit was taken";
    EXPECT_EQ(SoundMgr_GetLastRequest(0)->cueIndex, 2) << "the start cue 0x70002";
    EXPECT_TRUE(ModeCtrl_IsPendingRequest());
    EXPECT_EQ(g_CModeCtrl->GetRequestedMode(), MODE_GAME);
    std::memset(BackupMgr_GetSettingsRecord() + 40, 0, 4);
    // Once the game mode is current, no further request.
    for (int i = 0; i < 20 && ModeCtrl_GetMode() != MODE_GAME; ++i) Frame();
    ASSERT_EQ(ModeCtrl_GetMode(), MODE_GAME);
    if (CreditMgr_IsGameStarted(0)) {
        Step();
        EXPECT_FALSE(ModeCtrl_IsPendingRequest()) << "the game is not asked for again";
    }
}

TEST_F(CreditDisplayTest, LampsBlinkAt2HzOutsideTheGameAndTheLedPanelFollowsTheCredit) {
    Start();
    ASSERT_TRUE(EnterMode(2));
    Coins(1);
    CreditMgr_WatchCoins();
    EXPECT_EQ(PanelMgr_GetLastKind(), 0) << "a coin: insert coin";
    // Where in the half second the stopwatch is.
    auto toPhase = [](uint64_t wanted) {
        const uint64_t ms = OxStopwatchToMilliseconds0(OxStopwatchElapsed0()) % 500;
        plat::TestClockAdvance(((wanted + 500 - ms) % 500) * kMs);
    };
    struct Case {
        uint64_t phase;
        bool lit;
    } cases[] = {{10, true}, {249, true}, {250, false}, {400, false}};
    for (const Case& c : cases) {
        Step(); // enough credit: the lamp request
        toPhase(c.phase);
        CreditMgr_WatchCoins();
        EXPECT_EQ((ArcadeMgr_GetOptionWord() & 0x80u) != 0, c.lit) << c.phase;
        EXPECT_EQ(ArcadeMgr_GetOptionWord() & 0x10u, 0u) << "player 1 asked for nothing";
    }
    // A paid start lowers the credit: push start.
    ASSERT_EQ(CreditMgr_PayCredit(0, 0), 1);
    CreditMgr_WatchCoins();
    EXPECT_EQ(PanelMgr_GetLastKind(), 1);
    // In the game the lamps are left alone and the requests stay.
    ASSERT_TRUE(EnterMode(MODE_GAME));
    CreditMgr_BlinkStartLamp(1);
    const uint32_t word = ArcadeMgr_GetOptionWord();
    CreditMgr_WatchCoins();
    EXPECT_EQ(ArcadeMgr_GetOptionWord(), word);
    EXPECT_EQ(g_CCreditMgr->m_lampRequests[1], 1);
}

TEST_F(CreditDisplayTest, PerPlayerPricesAlternateWithTheStatusEvery90Frames) {
    config->individual = 1;
    config->playCost[0] = 2;
    config->playCost[1] = 3;
    Start();
    ASSERT_TRUE(EnterMode(2));
    Step();
    ASSERT_EQ(g_CCreditMgr->m_layout, 2);
    CCreditMgr& m = *g_CCreditMgr;
    std::vector<int> shown; // label kind of side 0 after each cycle tick
    for (int frame = 0; frame < 4 * 90; ++frame) {
        Step();
        if (m.m_cycleTick) {
            for (int k = 0; k < CCreditMgr::L_COUNT; ++k) {
                if (m.m_sideStatus[0] == m.LabelPlayer(0, k)) shown.push_back(k);
            }
        }
    }
    EXPECT_EQ(shown, (std::vector<int>{CCreditMgr::L_RATE2, CCreditMgr::L_NOCREDIT, CCreditMgr::L_RATE1,
                                       CCreditMgr::L_NOCREDIT}));
    EXPECT_EQ(m.LabelPlayer(0, CCreditMgr::L_RATE1)->GetMotion(), 9) << "price 2: motion 2 + 7";
    EXPECT_EQ(m.LabelPlayer(1, CCreditMgr::L_RATE2)->GetMotion(), 10) << "price 3: motion 3 + 7";
}

// In the game: the display shows the popup only in the game mode (a coin in the staff roll asks
// for the title instead).
TEST_F(CreditDisplayTest, ACoinInTheGameShowsThePopupFor90Frames) {
    Start();
    ASSERT_TRUE(EnterMode(MODE_GAME));
    Step();
    ASSERT_EQ(g_CCreditMgr->m_layout, 3);
    g_CCreditMgr->m_attract = 0;
    Coins(2);
    CreditMgr_WatchCoins();
    Step();
    CCreditMgr& m = *g_CCreditMgr;
    ASSERT_NE(m.m_popupLabelSlot, nullptr);
    ASSERT_NE(m.m_popupCellSlots[0], nullptr);
    EXPECT_EQ(m.m_popupCellSlots[0]->GetMotion(), 10) << "the digit 2";
    int frames = 1;
    while (m.m_popupLabelSlot != nullptr && frames < 200) {
        CreditMgr_WatchCoins(); // as the services do between frames: no further change
        Step();
        ++frames;
    }
    EXPECT_NEAR(frames, 90, 1);
    EXPECT_EQ(m.m_popupCellSlots[0], nullptr);
}

TEST_F(CreditDisplayTest, InGameLayoutsBySharingAndPlay) {
    struct Case {
        bool individual;
        int32_t layout;
        int32_t attractAfter; // the attract flag after the layout change, from 0
    } cases[] = {{false, 3, 0}, {true, 4, 1}};
    for (const Case& c : cases) {
        config->individual = c.individual ? 1 : 0;
        Start();
        Coins(1);
        ASSERT_TRUE(EnterMode(MODE_GAME));
        g_CCreditMgr->m_attract = 0;
        Step();
        CCreditMgr& m = *g_CCreditMgr;
        EXPECT_EQ(m.m_layout, c.layout);
        EXPECT_EQ(m.m_attract, c.attractAfter) << "layout 4 shows the credit line, 3 keeps the flag";
        // The game is not in play yet: no side shows a status; the number shows player 0's credit.
        EXPECT_EQ(m.m_sideStatus[0], nullptr);
        EXPECT_EQ(m.m_sideStatus[1], nullptr);
        ASSERT_NE(m.m_sideCells[0][0], nullptr);
        EXPECT_EQ(m.m_sideCells[0][0]->GetMotion(), 9) << "the digit 1";
        EXPECT_EQ(m.LabelPlayer(0, CCreditMgr::L_NOCREDIT)->GetMotion(), 8) << "posed 4, then running";
        TearDown();
        SetUp();
    }
}

TEST_F(CreditDisplayTest, WithoutTheDisplayEveryCallAnswersItsDefault) {
    EXPECT_EQ(CreditMgr_IsFreePlay(), 1);
    EXPECT_EQ(CreditMgr_IsGameStarted(0), 0);
    EXPECT_EQ(CreditMgr_ClearGameStart(), 0);
    EXPECT_EQ(CreditMgr_PayCredit(0, 0), 0);
    EXPECT_EQ(CreditMgr_CheckCredit(0, 0), 0);
    EXPECT_EQ(CreditMgr_CheckContinueCredit(0), 0);
    EXPECT_EQ(CreditMgr_GetCreditText(0), nullptr);
    CreditMgr_BlinkStartLamp(0);
    CreditMgr_WatchCoins();
    CreditMgr_SetAttractMode(0);
}

TEST_F(CreditDisplayTest, TheLabelSettingSwapsTheNoCreditAndPartCreditPictures) {
    const struct {
        int32_t setting;
        int32_t noCredit, part;
    } cases[] = {{0, fsgen::kPicNoCredit, fsgen::kPicPartCredit}, {1, fsgen::kPicLabelSetting, fsgen::kPicLabelSetting}};
    for (const auto& c : cases) {
        std::memcpy(BackupMgr_GetSettingsRecord() + 32, &c.setting, sizeof c.setting);
        Start();
        CCreditMgr& m = *g_CCreditMgr;
        for (CTsPlayer* player : {m.LabelPlayer(0, CCreditMgr::L_NOCREDIT), m.LabelPlayer(1, CCreditMgr::L_PART),
                                  m.LabelPlayer(0, CCreditMgr::L_START), &m.m_popupLabel}) {
            player->Evaluate(false);
        }
        EXPECT_EQ(PictureOf(*m.LabelPlayer(0, CCreditMgr::L_NOCREDIT)), c.noCredit) << c.setting;
        EXPECT_EQ(PictureOf(*m.LabelPlayer(1, CCreditMgr::L_PART)), c.part) << c.setting;
        EXPECT_EQ(PictureOf(*m.LabelPlayer(0, CCreditMgr::L_START)), fsgen::kPicStart) << "not swapped";
        EXPECT_EQ(PictureOf(m.m_popupLabel), fsgen::kPicCreditLabel);
        TearDown();
        SetUp();
    }
}

// In the game, the side labels follow each side's own state: none while it runs, the credit
// against the continue price while it waits to continue, against the start price otherwise.
TEST_F(CreditDisplayTest, InGameSideLabelsWhileASidePlaysOrWaitsToContinue) {
    struct Case {
        int32_t playerState; // 3 runs, 12 waits for a continue
        int32_t coins;
        int side0, side1;    // labels before the first cycle tick; -1 for none
        std::vector<int> side0Rates, side1Rates; // labels after each of four cycle ticks
    };
    using C = CCreditMgr;
    const Case cases[] = {
        {3, 1, -1, C::L_PART, {}, {C::L_RATE2, C::L_PART, C::L_RATE1, C::L_PART}},
        {12, 1, C::L_START, C::L_PART, {C::L_RATE2, C::L_START, C::L_RATE2, C::L_START},
         {C::L_RATE2, C::L_PART, C::L_RATE1, C::L_PART}},
        {12, 0, C::L_NOCREDIT, C::L_NOCREDIT, {C::L_RATE2, C::L_NOCREDIT, C::L_RATE2, C::L_NOCREDIT},
         {C::L_RATE2, C::L_NOCREDIT, C::L_RATE1, C::L_NOCREDIT}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.playerState);
        config->playCost[0] = 2; // a start
        config->playCost[1] = 1; // a continue
        Start();
        Coins(uint16_t(c.coins));
        ASSERT_TRUE(EnterMode(MODE_GAME));
        ASSERT_NE(g_CGameMgr, nullptr);
        if (g_pPlayerMgr == nullptr) CPlayerMgr::Create(ModeCtrl_GetModeTask());
        ASSERT_NE(g_pPlayerMgr, nullptr);
        g_pPlayerMgr->GetPlayer(0)->state = c.playerState;
        g_CGameMgr->state = 1; // in play
        ASSERT_EQ(GmMgr_IsInPlay(), 1);
        CCreditMgr& m = *g_CCreditMgr;
        auto kind = [&m](int side) {
            for (int k = 0; k < CCreditMgr::L_COUNT; ++k) {
                if (m.m_sideStatus[side] == m.LabelPlayer(side, k)) return k;
            }
            return -1;
        };
        Step();
        ASSERT_EQ(m.m_layout, 3);
        EXPECT_EQ(kind(0), c.side0);
        EXPECT_EQ(kind(1), c.side1);
        std::vector<int> shown[2];
        for (int frame = 0; frame < 4 * 90; ++frame) {
            Step();
            if (!m.m_cycleTick) continue;
            for (int side = 0; side < 2; ++side) {
                if (kind(side) >= 0) shown[side].push_back(kind(side));
            }
        }
        EXPECT_EQ(shown[0], c.side0Rates) << "a side waiting to continue is not shown the start price";
        EXPECT_EQ(shown[1], c.side1Rates);
        g_CGameMgr->state = 0;
        Step();
        EXPECT_EQ(m.m_sideStatus[0], nullptr) << "out of play";
        EXPECT_EQ(m.m_sideStatus[1], nullptr);
        TearDown();
        SetUp();
    }
}

// The credit number moves left by half its width: 28 units a character, 19 in the in-game line.
TEST_F(CreditDisplayTest, TheNumberIsDrawnAtItsOffset) {
    struct Case {
        int32_t unitsPerCredit;
        uint16_t coins;
        const char* text;
        bool game;
        float x, y; // where the first cell's quad moves to, from the identity
    };
    const Case cases[] = {
        {1, 1, "1", false, -6.0f, 122.0f},
        {1, 12, "12", false, -20.0f, 122.0f},
        {2, 3, "1 1/2", false, -62.0f, 122.0f},
        {1, 1, "1", true, 337.0f, -40.0f},
        {2, 3, "1 1/2", true, 340.0f - 41.0f, -40.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        config->unitsPerCredit = uint8_t(c.unitsPerCredit);
        Start();
        Coins(c.coins);
        ASSERT_TRUE(EnterMode(c.game ? MODE_GAME : 2));
        Step();
        CCreditMgr& m = *g_CCreditMgr;
        ASSERT_STREQ(CreditMgr_GetCreditText(0), c.text);
        ASSERT_EQ(m.m_layout, c.game ? 3 : 1);
        // Only the first cell of the number is left to draw.
        CTsPlayer* cell = c.game ? m.m_sideCells[0][0] : m.m_numberCells[0];
        ASSERT_NE(cell, nullptr);
        m.m_rateSlot = m.m_statusSlot = m.m_numberLabelSlot = nullptr;
        for (int side = 0; side < 2; ++side) {
            m.m_sideStatus[side] = m.m_sideNumberLabel[side] = nullptr;
            for (CTsPlayer*& slot : m.m_sideCells[side]) slot = nullptr;
        }
        for (CTsPlayer*& slot : m.m_numberCells) slot = nullptr;
        (c.game ? m.m_sideCells[0][0] : m.m_numberCells[0]) = cell;
        m.m_attract = 1;
        ZeEnvEndFrameAll();
        ZeEnv* env = EnvMgr_GetEnv(ENV_ID_Credit);
        ZeCamera camera;
        ZeScreen screen;
        env->SetCamera(&camera);
        env->SetScreen(&screen);
        m.Draw();
        env->SetCamera(nullptr);
        env->SetScreen(nullptr);
        const std::vector<std::pair<float, float>> drawn = QuadOrigins(env);
        ASSERT_FALSE(drawn.empty());
        ZeEnvEndFrameAll();
        ASSERT_NE(EnvMgr_SetCurrentEnv(ENV_ID_Credit), nullptr);
        cell->Draw(nullptr);
        const std::vector<std::pair<float, float>> alone = QuadOrigins(env);
        ASSERT_EQ(alone.size(), drawn.size());
        EXPECT_FLOAT_EQ(drawn[0].first - alone[0].first, c.x);
        EXPECT_FLOAT_EQ(drawn[0].second - alone[0].second, c.y);
        ZeEnvEndFrameAll();
        TearDown();
        SetUp();
    }
}

} // namespace

namespace {

// In the game (mode 9) a full dash gauge blinks the dash lamps on the stopwatch and the start
// button dashes: panel kind 18 and the lamps on, then kind 8 and the lamps off when it burns out.
TEST_F(CreditDisplayTest, InTheGameAFullDashGaugeBlinksTheLampsAndTheStartButtonDashes) {
    Start();
    ASSERT_TRUE(EnterMode(MODE_GAME));
    show_gesture_test::GestureKeys keys;
    ASSERT_NO_FATAL_FAILURE(keys.Up(g_CModeCtrl));
    {
        CUIDashGauge gauge;
        gauge.AddToTarget(1.0f);
        for (int i = 0; i < 200 && gauge.IsUsable() == 0; ++i) {
            Tick();
            gauge.Update();
        }
        ASSERT_EQ(gauge.IsUsable(), 1);
        int lit = 0;
        for (int frame = 0; frame < 60; ++frame) {
            Tick();
            gauge.Update();
            const uint64_t ms = OxStopwatchToMilliseconds0(OxStopwatchElapsed0());
            const uint32_t lamps = ArcadeMgr_GetOptionWord() & 0x90u;
            EXPECT_EQ(lamps, ms % 500 < 250 ? 0x90u : 0u) << ms;
            lit += lamps != 0 ? 1 : 0;
        }
        EXPECT_GT(lit, 20);
        EXPECT_LT(lit, 40);

        inputtest::PushKey(SDL_SCANCODE_RETURN, true);
        OxKeybdServerTick();
        DevInput_Update();
        Tick();
        gauge.Update();
        inputtest::PushKey(SDL_SCANCODE_RETURN, false);
        OxKeybdServerTick();
        DevInput_Update();
        EXPECT_NE(gauge.GetState() & CUIDashGauge::kDashing, 0);
        EXPECT_EQ(PanelMgr_GetLastKind(), 18);
        EXPECT_EQ(ArcadeMgr_GetOptionWord() & 0x90u, 0x90u);
        for (int i = 0; i < 400 && (gauge.GetState() & CUIDashGauge::kDashing); ++i) {
            Tick();
            gauge.Update();
        }
        EXPECT_EQ(PanelMgr_GetLastKind(), 8);
        EXPECT_EQ(ArcadeMgr_GetOptionWord() & 0x90u, 0u);
    }
    keys.Down();
}

// Return in the attract loop, as a person's key arrives through the keyboard server: in free
// play no game starts until it is pressed; the press takes the start, plays the start cue
// 0x70002 once, lights LED kind 1 and asks for the game mode, which comes once however long the
// key is held.
TEST_F(CreditDisplayTest, ReturnInTheAttractLoopStartsOneGameWithTheStartCueAndLedKindOne) {
    config->freePlay = 1;
    Start();
    ASSERT_TRUE(EnterMode(2));
    show_gesture_test::GestureKeys keys;
    ASSERT_NO_FATAL_FAILURE(keys.Up(g_CModeCtrl));
    auto startCues = [] {
        int n = 0;
        for (const SoundRequest& r : QeSePackage_Received())
            n += r.handle == 0 && r.cueIndex == 2 ? 1 : 0;
        return n;
    };
    auto keyStep = [&] {
        OxKeybdServerTick();
        DevInput_Update();
        Step();
    };
    QeSePackage_ClearReceived();
    for (int i = 0; i < 30; ++i)
        keyStep();
    EXPECT_EQ(CreditMgr_IsGameStarted(0), 0) << "no press, no game";
    EXPECT_FALSE(ModeCtrl_IsPendingRequest());
    EXPECT_EQ(startCues(), 0);
    EXPECT_NE(PanelMgr_GetLastKind(), 1);

    inputtest::PushKey(SDL_SCANCODE_RETURN, true);
    keyStep();
    EXPECT_EQ(CreditMgr_IsGameStarted(0), 1);
    EXPECT_EQ(startCues(), 1);
    ASSERT_NE(SoundMgr_GetLastRequest(0), nullptr);
    EXPECT_EQ(SoundMgr_GetLastRequest(0)->cueIndex, 2) << "0x70002 on the credit handle";
    EXPECT_EQ(PanelMgr_GetLastKind(), 1);
    ASSERT_TRUE(ModeCtrl_IsPendingRequest());
    EXPECT_EQ(g_CModeCtrl->GetRequestedMode(), MODE_GAME);

    // Held on into the game mode: one switch, one cue.
    int switches = 0;
    int mode = ModeCtrl_GetMode();
    for (int i = 0; i < 40; ++i) {
        OxKeybdServerTick();
        DevInput_Update();
        Frame();
        switches += ModeCtrl_GetMode() == MODE_GAME && mode != MODE_GAME ? 1 : 0;
        mode = ModeCtrl_GetMode();
    }
    inputtest::PushKey(SDL_SCANCODE_RETURN, false);
    EXPECT_EQ(switches, 1);
    EXPECT_EQ(ModeCtrl_GetMode(), MODE_GAME);
    EXPECT_EQ(startCues(), 1);
    keys.Down();
}

}  // namespace
