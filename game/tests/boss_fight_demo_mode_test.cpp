// The boss demo as the mode controller runs it, frame by frame on the test clock: the wait for its
// bank and an empty request queue, the stage script, the overlay's display bits and digits, the
// counted time with its pauses, the closing fade and silence, the request for the next mode, the
// dispenser faults and what its destruction leaves behind.
#include "attract_run_support.h"
#include "app/data_mgr.h"
#include "sound/qe_system.h"
#include "sound_support.h"
#include "app/frame_timer.h"
#include "app/mode_ctrl.h"
#include "app/pause_mgr.h"
#include "app/script_mgr.h"
#include "app/stage_mgr.h"
#include "boss/boss_demo.h"
#include "cabinet/backup_mgr.h"
#include "env_table_support.h"
#include "cabinet/panel_mgr.h"
#include "cabinet/ticket.h"
#include "render/env_mgr.h"
#include "render/game_framework.h"
#include "render_test_support.h"
#include "runner/cam_ctrl_mgr.h"
#include "score_test_support.h"
#include "sound/se_package.h"
#include "sound/sound_mgr.h"
#include "track/background_mgr.h"
#include "ui/ui_fade.h"
#include "ui/ui_mgr.h"
#include "ui/widgets.h"

#include "platform/os.h"
#include "zerith/ze_env.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using attract::SilencedRuns;

class BossDemoTest : public attract::AttractRunTest {
protected:
    void TearDown() override {
        attract::AttractRunTest::TearDown();
        EXPECT_EQ(BossDemo_IsActive(), 0);
    }
    // Asks the controller for the boss demo and runs frames until its task exists.
    BossDemo* EnterDemo() {
        ModeCtrl_RequestMode(MODE_BOSS_DEMO);
        for (int i = 0; i < 10 && BossDemo_Get() == nullptr; ++i)
            Frame();
        return BossDemo_Get();
    }
    void LoadDemoBank() { LoadBank(kBossDemoBank); }
    // A demo past its initialisation.
    BossDemo* StartedDemo() {
        LoadDemoBank();
        if (g_CUIMgr != nullptr && g_CUIMgr->m_pFade == nullptr)
            g_CUIMgr->CreateBaseWidgets(); // an inert fade: its banks are not loaded here
        BossDemo* demo = EnterDemo();
        if (demo == nullptr)
            return nullptr;
        for (int i = 0; i < 10 && !demo->IsInitialised(); ++i)
            Frame();
        return demo->IsInitialised() ? demo : nullptr;
    }
    static void SetJackpot(uint32_t value) {
        std::memcpy(BackupMgr_GetBookkeepingRecord() + 104, &value, sizeof value);
    }
};

TEST_F(BossDemoTest, BuildsTheGameUnderItselfAndWaitsForItsBankAndAnEmptyQueue) {
    BossDemo* demo = EnterDemo();
    ASSERT_NE(demo, nullptr);
    EXPECT_EQ(demo->m_pParent, g_CModeCtrl);
    EXPECT_EQ(ModeCtrl_GetModeTask(), demo);
    EXPECT_EQ(BossDemo_IsActive(), 1);
    ASSERT_NE(g_pStageMgr, nullptr);
    EXPECT_EQ(static_cast<RvTask*>(g_pStageMgr)->m_pParent, demo);
    EXPECT_EQ(UIMgr_GetCallLog()->createGameUI, 1);
    EXPECT_EQ(PanelMgr_GetLastKind(), 2);

    // Bank 69 is not loaded: nothing starts however long it waits.
    Frames(5);
    EXPECT_FALSE(demo->IsInitialised());
    EXPECT_EQ(UIMgr_GetCallLog()->fadeIn, 0);
    EXPECT_EQ(demo->m_displayFlags, 0u);
    EXPECT_EQ(demo->m_fCounter, 0.0f);

    // The bank is loaded but another request waits in the queue.
    LoadDemoBank();
    DataMgr_RequestLoad(45, 1);
    ASSERT_NE(DataMgr_GetPendingCount(), 0);
    EXPECT_FALSE(demo->Initialise());
    EXPECT_FALSE(demo->IsInitialised());

    // Once the queue is empty the next pass A starts the demo.
    for (int i = 0; i < 2000 && DataMgr_FrameStep() != 0; ++i) {
    }
    ASSERT_EQ(DataMgr_GetPendingCount(), 0);
    Frame();
    ASSERT_TRUE(demo->IsInitialised());
    EXPECT_NE(demo->GetTaskFlags() & BossDemo::kInitialisedFlag, 0u);
    EXPECT_EQ(UIMgr_GetCallLog()->fadeIn, 1);
    EXPECT_EQ(demo->m_displayFlags, 0x106u);
    // The stage script made the boss-demo stage and announced the scene: the demo's listener
    // fixed the camera's near plane.
    EXPECT_EQ(BackgroundGetStageType(), BG_STAGE_BOSSDEMO);
    ASSERT_NE(g_pCamCtrlMgr, nullptr);
    EXPECT_FLOAT_EQ(g_pCamCtrlMgr->m_fixedNear, 0.1f);
    // The script stays suspended, resumed once a frame: no second stage script can start.
    Frames(3);
    EXPECT_FALSE(ScriptMgr_LoadCoroutine("../fs/script/StageBossDemo.lua"));
    // A second initialisation changes nothing.
    EXPECT_TRUE(demo->Initialise());
    EXPECT_EQ(UIMgr_GetCallLog()->fadeIn, 1);
}

TEST_F(BossDemoTest, CountsOnlyAtPauseLevelZeroAndInGameSpeedFrames) {
    BossDemo* demo = StartedDemo();
    ASSERT_NE(demo, nullptr);
    // The mode runs at 30 frames a second: each frame counts two 60 Hz frames at full speed.
    Frame();
    const struct {
        uint16_t level;
        float speed;
        float counted; // over 30 frames
    } cases[] = {
        {0, 1.0f, 60.0f}, {1, 1.0f, 0.0f}, {2, 1.0f, 0.0f}, {3, 1.0f, 0.0f}, {0, 0.5f, 30.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << " speed " << c.speed);
        PauseMgr_SetTopLevel(c.level);
        GameSpeed = c.speed;
        const float before = demo->m_fCounter;
        Frames(30);
        EXPECT_FLOAT_EQ(GetFrameDelta(), 2.0f);
        EXPECT_FLOAT_EQ(demo->m_fCounter - before, c.counted);
    }
    PauseMgr_SetTopLevel(0);
    GameSpeed = 1.0f;
    // Pauses lengthen the demo: the 90 paused frames above did not count.
    EXPECT_FALSE(demo->m_bEnded);
}

TEST_F(BossDemoTest, EndsAfterItsCountedTimeWithSilenceAndFadesThenAsksForTheNextMode) {
    BossDemo* demo = StartedDemo();
    ASSERT_NE(demo, nullptr);
    // The frames counted so far, summed here from the frame timer: the fade starts on the first
    // update that finds more than 1560 counted.
    float counted = demo->m_fCounter;
    EXPECT_GT(counted, 0.0f); // the initialisation frame counted itself
    float found = 0.0f;
    float previous = 0.0f;
    for (int i = 0; i < 3000 && UIMgr_GetCallLog()->fadeOut == 0; ++i) {
        previous = found;
        found = counted;
        Frame();
        counted += GetFrameDelta();
    }
    EXPECT_GT(found, 1560.0f);
    EXPECT_LE(previous, 1560.0f);
    EXPECT_TRUE(demo->m_bEnded);
    // The demo stops handles 1 to 15 in turn (the mode changes' stop-all spares 11); the system
    // bank keeps its volume (the stop-all restored its default before the silence).
    EXPECT_EQ(SilencedRuns(), 1);
    for (int slot = 0; slot < 16; ++slot) {
        EXPECT_FLOAT_EQ(g_pSoundMgr->m_fSeBankVolume[slot], slot == 7 ? g_pSoundMgr->m_fSeBankDefault[7] : 0.0f)
            << "slot " << slot;
    }
    const QeAdxPort* music = QeSystemGetPort(SoundMgr_GetCurrentBGM());
    ASSERT_NE(music, nullptr);
    EXPECT_EQ(music->m_uFadeLength, 60u);
    EXPECT_FLOAT_EQ(music->m_fFadeTarget, 0.0f);
    EXPECT_EQ(music->GetFlags() & QE_PORT_FADE_STOPS, 0u);
    EXPECT_FALSE(ModeCtrl_IsPendingRequest());

    // The closing fade counts from 0 again, its first frame included, to more than 72.
    counted = GetFrameDelta();
    EXPECT_FLOAT_EQ(demo->m_fCounter, counted);
    found = previous = 0.0f;
    for (int i = 0; i < 200 && !ModeCtrl_IsPendingRequest(); ++i) {
        previous = found;
        found = counted;
        Frame();
        counted += GetFrameDelta();
    }
    EXPECT_GT(found, 72.0f);
    EXPECT_LE(previous, 72.0f);
    EXPECT_EQ(g_CModeCtrl->GetRequestedMode(), MODE_LOGO);
    ASSERT_NE(g_CUIMgr->m_pFade, nullptr);
    EXPECT_EQ(g_CUIMgr->m_pFade->GetPlayer().GetMotion(), 1) << "fading out";
    EXPECT_EQ(g_CUIMgr->m_pFade->IsShown(), 1);
    EXPECT_EQ(SilencedRuns(), 1) << "stopped once";
}

TEST_F(BossDemoTest, ItsDestructionResetsTheScriptAndTheSceneAndDestroysTheGameUi) {
    BossDemo* demo = StartedDemo();
    ASSERT_NE(demo, nullptr);
    ASSERT_TRUE(ScriptMgr_RunString("DEMO_MARK = 1"));
    ASSERT_TRUE(ScriptMgr_GetGlobalBool("DEMO_MARK"));
    const int destroyed = UIMgr_GetCallLog()->destroyGameUI;
    const int fireworksOut = UIMgr_GetCallLog()->fireWorkFadeOut;

    ModeCtrl_RequestMode(MODE_LOGO);
    for (int i = 0; i < 10 && BossDemo_IsActive() != 0; ++i)
        Frame();
    EXPECT_EQ(BossDemo_IsActive(), 0);
    EXPECT_EQ(BossDemo_Get(), nullptr);
    EXPECT_EQ(g_pStageMgr, nullptr); // the game tasks went with it
    EXPECT_FALSE(ScriptMgr_GetGlobalBool("DEMO_MARK"));
    // The listener went too: the new state's scene signal no longer reaches a demo.
    EXPECT_EQ(g_ScriptMgr->listeners.count(K::UTILITY::Delegate1<int, void>(demo, &BossDemo::OnScriptSignal)),
              0u);
    const UIMgrCallLog* log = UIMgr_GetCallLog();
    EXPECT_EQ(log->destroyGameUI, destroyed + 1);
    EXPECT_EQ(log->fireWorkFadeOut, fireworksOut + 1);
    EXPECT_EQ(g_CUIMgr->m_pFade->IsShown(), 0) << "the demo hides the fade as it goes";
    // BossDemo_SetDisplay without a demo does nothing.
    BossDemo_SetDisplay(0x10);
    EXPECT_EQ(UIMgr_GetCallLog()->fireWorkFadeIn, 0);
}

// Which overlay players a display bit acts on, and which of them the update then advances.
TEST_F(BossDemoTest, DisplayBitsRestartStopAndAdvanceTheirPlayers) {
    SetSetting(kGameModeOffset, 0); // redemption: the digits of the jackpot
    SetSetting(80, 21);             // range 25..1000
    SetJackpot(123);
    BossDemo* demo = StartedDemo();
    ASSERT_NE(demo, nullptr);
    ASSERT_GE(demo->m_digitCount, 1);

    // 0x08 (the runner's spring): player 3 and the digits stop, 0x02, 0x04 and 0x100 are cleared
    // and player 4 restarts in its second motion.
    demo->m_players[4].SetFrame(9.0f);
    demo->SetDisplay(0x08);
    EXPECT_EQ(demo->m_displayFlags, 0x08u);
    EXPECT_EQ(demo->m_players[3].IsActive(), 0);
    for (int i = 0; i < demo->m_digitCount; ++i)
        EXPECT_EQ(demo->m_digitPlayers[i].IsActive(), 0);
    EXPECT_EQ(demo->m_players[4].GetMotion(), 1);
    EXPECT_FLOAT_EQ(demo->m_players[4].GetFrame(), 0.0f);

    // 0x10: player 1, the firework cue at full volume and the fireworks.
    QeSePackage_ClearReceived();
    demo->SetDisplay(0x10);
    ASSERT_EQ(QeSePackage_Received().size(), 1u);
    EXPECT_EQ(QeSePackage_Received()[0].cueSheetId, 100 + 0xB);
    EXPECT_EQ(QeSePackage_Received()[0].cueIndex, 0);
    EXPECT_FLOAT_EQ(QeSePackage_Received()[0].volume,
                    g_pSoundMgr->m_fSeBankVolume[0xB] * g_pSoundMgr->m_fEntireApplied);
    EXPECT_EQ(UIMgr_GetCallLog()->fireWorkFadeIn, 1);
    // Through the runner's free function: the boss reached, 0x1B0.
    BossDemo_SetDisplay(0x1B0);
    EXPECT_EQ(demo->m_displayFlags, 0x1B8u);
    EXPECT_EQ(UIMgr_GetCallLog()->fireWorkFadeIn, 2);
    for (int i = 0; i < demo->m_digitCount; ++i) {
        EXPECT_EQ(demo->m_digitPlayers[i].IsActive(), 1);
        EXPECT_EQ(demo->m_digitPlayers[i].IsVisible(), 1);
        EXPECT_EQ(demo->m_digitPlayers[i].GetMotion(), BossDemo::DigitOf(demo->m_bonusValue, i));
        EXPECT_FLOAT_EQ(demo->m_digitPlayers[i].GetFrame(), 0.0f);
    }
    EXPECT_EQ(demo->m_players[2].GetMotion(), 0); // 0x20: its first motion

    // Each bit restarts its player; the update advances exactly the players its bits select.
    const struct {
        uint32_t bits;
        int restarted; // -1: the digits
        int motion;
        std::vector<int> advanced; // 5: the digits
    } cases[] = {
        {0x02, 3, 0, {3}}, {0x04, 4, 0, {4}}, {0x08, 4, 1, {4}}, {0x10, 1, 0, {1}},
        {0x20, 2, 0, {2}}, {0x40, 2, 1, {2}}, {0x80, 0, 0, {0}}, {0x100, -1, 0, {5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "bits 0x" << std::hex << c.bits);
        for (CTsPlayer& p : demo->m_players)
            p.SetFrame(7.0f);
        for (CTsPlayer& p : demo->m_digitPlayers)
            p.SetFrame(7.0f);
        demo->m_displayFlags = 0;
        demo->SetDisplay(c.bits);
        EXPECT_EQ(demo->m_displayFlags, c.bits);
        if (c.restarted >= 0) {
            EXPECT_FLOAT_EQ(demo->m_players[c.restarted].GetFrame(), 0.0f);
            EXPECT_EQ(demo->m_players[c.restarted].GetMotion(), c.motion);
            EXPECT_EQ(demo->m_players[c.restarted].IsActive(), 1);
        } else {
            EXPECT_FLOAT_EQ(demo->m_digitPlayers[0].GetFrame(), 0.0f);
            EXPECT_EQ(demo->m_digitPlayers[0].GetMotion(), BossDemo::DigitOf(demo->m_bonusValue, 0));
        }
        float before[6];
        for (int i = 0; i < 5; ++i)
            before[i] = demo->m_players[i].GetFrame();
        before[5] = demo->m_digitPlayers[0].GetFrame();
        demo->Update();
        for (int i = 0; i < 6; ++i) {
            const float now = i < 5 ? demo->m_players[i].GetFrame() : demo->m_digitPlayers[0].GetFrame();
            bool expected = false;
            for (int a : c.advanced)
                expected = expected || a == i;
            EXPECT_EQ(now != before[i], expected) << "player " << i;
        }
    }
}

TEST(BossDemoDigitsTest, BonusValuesShowOneDigitPerPlaceUpToFour) {
    const struct {
        uint32_t value;
        int32_t digits;
    } cases[] = {{0, 0}, {7, 1}, {10, 2}, {99, 2}, {999, 3}, {1000, 4}, {9999, 4}, {12345, 4}};
    for (const auto& c : cases) {
        EXPECT_EQ(BossDemo::CountDigits(c.value), c.digits) << c.value;
    }
    const int32_t places[] = {5, 4, 3, 2};
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(BossDemo::DigitOf(12345, i), places[i]);
}

// The digits come from the stored jackpot clamped into the jackpot range of the settings.
TEST_F(BossDemoTest, TheDigitsShowTheJackpotClampedIntoItsRange) {
    const struct {
        int32_t gameMode;
        uint32_t jackpot;
        uint32_t shown;
        std::vector<int32_t> digits; // ones first
    } cases[] = {
        {0, 7, 25, {5, 2}}, // below the lowest range (index 0: 25)
        {0, 640, 640, {0, 4, 6}},
        {0, 12345, 1000, {0, 0, 0, 1}}, // above the highest (index 21: 1000)
        {1, 7, 1000, {0, 0, 0, 1}},     // arcade play: the no-ticket range
    };
    SetSetting(76, 0);
    SetSetting(80, 21);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.jackpot);
        SetSetting(kGameModeOffset, c.gameMode);
        SetJackpot(c.jackpot);
        BossDemo* demo = StartedDemo();
        ASSERT_NE(demo, nullptr);
        EXPECT_EQ(demo->m_bonusValue, c.shown);
        ASSERT_EQ(demo->m_digitCount, static_cast<int32_t>(c.digits.size()));
        for (size_t i = 0; i < c.digits.size(); ++i) {
            EXPECT_EQ(demo->m_digitPlayers[i].GetMotion(), c.digits[i]) << i;
            EXPECT_EQ(demo->m_digitPlayers[i].GetDepth(), 2000);
        }
        ModeCtrl_RequestMode(MODE_LOGO);
        for (int i = 0; i < 10 && BossDemo_IsActive() != 0; ++i)
            Frame();
        ASSERT_EQ(BossDemo_IsActive(), 0);
    }
}

// What the overlay draws, by play and option 48, and that a dispenser fault draws nothing and
// lights LED kind 24 until the fault clears.
TEST_F(BossDemoTest, DispenserFaultsDrawNothingAndLightTheFaultPanel) {
    ASSERT_NE(g_CUIMgr, nullptr);
    g_CUIMgr->CreateBaseWidgets(); // the counter panel (its bank is not loaded here)
    SetSetting(kGameModeOffset, 0);
    SetSetting(80, 21);
    SetJackpot(640);
    BossDemo* demo = StartedDemo();
    ASSERT_NE(demo, nullptr);
    ASSERT_EQ(demo->m_digitCount, 3);
    ZeEnv* before = ZeGetCurrentEnv();

    enum Fault { kNone, kEmpty, kError };
    const struct {
        const char* name;
        int32_t gameMode;
        int32_t option48;
        Fault fault;
        int32_t drawn;
        int32_t led;
    } cases[] = {
        // Player 0 (flags set), players 3 and 4 (0x02, 0x04) and the three digits.
        {"redemption", 0, 0, kNone, 6, 2},
        {"redemption, flat tickets", 0, 1, kNone, 1, 2},
        {"arcade", 1, 0, kNone, 1, 2},
        {"empty dispenser", 0, 0, kEmpty, 0, 24},
        {"failing dispenser", 0, 0, kError, 0, 24},
        {"fault cleared", 0, 0, kNone, 6, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetSetting(kGameModeOffset, c.gameMode);
        SetSetting(kFlatTicketsOffset, c.option48);
        g_pTicketQueue->empty_fault = c.fault == kEmpty ? 1 : 0;
        g_pTicketQueue->error_fault = c.fault == kError ? 1 : 0;
        Frame();
        EXPECT_EQ(demo->m_drawnPlayers, c.drawn);
        EXPECT_EQ(PanelMgr_GetLastKind(), c.led);
        EXPECT_EQ(ZeGetCurrentEnv(), before);
    }
    // Without display bits only the running players of redemption play would draw; in arcade play
    // nothing.
    SetSetting(kGameModeOffset, 1);
    demo->m_displayFlags = 0;
    Frame();
    EXPECT_EQ(demo->m_drawnPlayers, 0);
}

} // namespace
