// The attract demo as the mode controller runs it, frame by frame on the test clock: the rotation
// of its three scripts and the cycle the runner follows, the scripted actions over fed run
// distances, the arcade boards' timeline, the closing silence and fade, the bonus digits of
// redemption play, the dispenser faults and what its destruction leaves behind.
#include "attract_run_support.h"

#include "app/stage_mgr.h"
#include "cabinet/backup_mgr.h"
#include "cabinet/panel_mgr.h"
#include "runner/cam_ctrl_mgr.h"
#include "runner/player_mgr.h"
#include "track/background_mgr.h"
#include "ui/demo.h"
#include "ui/ranking_board.h"
#include "ui/ui_fade.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using attract::SilencedRuns;

class DemoTest : public attract::AttractRunTest {
protected:
    void TearDown() override {
        attract::AttractRunTest::TearDown();
        EXPECT_EQ(Demo_IsActive(), 0);
        EXPECT_EQ(Demo_Get(), nullptr);
    }
    // Asks the controller for the demo and runs frames until its task exists.
    CDemo* EnterDemo() {
        ModeCtrl_RequestMode(MODE_DEMO);
        for (int i = 0; i < 10 && Demo_Get() == nullptr; ++i)
            Frame();
        return Demo_Get();
    }
    // A demo whose overlay is built and whose script runs.
    CDemo* StartedDemo() {
        LoadBank(CDemo::kBank);
        if (g_CUIMgr != nullptr && g_CUIMgr->m_pFade == nullptr)
            g_CUIMgr->CreateBaseWidgets(); // an inert fade: its banks are not loaded here
        CDemo* demo = EnterDemo();
        if (demo == nullptr)
            return nullptr;
        for (int i = 0; i < 10 && !demo->IsCreated(); ++i)
            Frame();
        return demo->IsCreated() ? demo : nullptr;
    }
    // Leaves the demo for the logo and sweeps it away.
    void LeaveDemo() {
        ModeCtrl_RequestMode(MODE_LOGO);
        for (int i = 0; i < 10 && Demo_IsActive() != 0; ++i)
            Frame();
    }
};

TEST_F(DemoTest, DemosInARowRunTheThreeScriptsInTurnAndTheRunnerFollowsTheCycle) {
    const int types[CDemo::kCycleLength] = {0, 1, 2, 4};
    int firstNumber = -1;
    int firstCycle = -1;
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        CDemo* demo = StartedDemo();
        ASSERT_NE(demo, nullptr);
        EXPECT_EQ(demo->m_pParent, g_CModeCtrl);
        EXPECT_EQ(ModeCtrl_GetModeTask(), demo);
        EXPECT_EQ(Demo_IsActive(), 1);
        if (k == 0) {
            firstNumber = demo->m_demoNumber;
            firstCycle = Demo_GetCycle();
        }
        const int number = (firstNumber + k) % 3;
        EXPECT_EQ(demo->m_demoNumber, number);
        EXPECT_STREQ(CDemo::ScriptName(number), (std::vector<const char*>{"StageDemo00", "StageDemo01",
                                                                          "StageDemo02"})[size_t(number)]);
        EXPECT_EQ(Demo_GetCycle(), (firstCycle + k) % 4);
        // The script built demo stage n and the runner; its scene signal set the near plane.
        EXPECT_EQ(BackgroundGetStageType(), BG_STAGE_DEMO0 + number);
        EXPECT_EQ(PlayerMgrGetCharacterType(), types[Demo_GetCycle()]);
        ASSERT_NE(g_pCamCtrlMgr, nullptr);
        EXPECT_FLOAT_EQ(g_pCamCtrlMgr->m_fixedNear, 0.1f);
        ASSERT_NE(g_pStageMgr, nullptr);
        EXPECT_EQ(static_cast<RvTask*>(g_pStageMgr)->m_pParent, demo);
        EXPECT_EQ(PanelMgr_GetLastKind(), PANEL_KIND_ADVERTISE);

        ASSERT_TRUE(ScriptMgr_RunString("DEMO_MARK = 1"));
        const int destroyed = UIMgr_GetCallLog()->destroyGameUI;
        LeaveDemo();
        EXPECT_EQ(Demo_IsActive(), 0);
        EXPECT_EQ(Demo_Get(), nullptr);
        EXPECT_EQ(g_pStageMgr, nullptr) << "the game tasks went with it";
        EXPECT_FALSE(ScriptMgr_GetGlobalBool("DEMO_MARK")) << "the script state was reset";
        EXPECT_EQ(g_ScriptMgr->listeners.count(K::UTILITY::Delegate1<int, void>(demo, &CDemo::OnScriptSignal)), 0u);
        EXPECT_EQ(UIMgr_GetCallLog()->destroyGameUI, destroyed + 1);
    }
}

// The action table's walk over fed run distances: demo 0 fires all six steps, demo 1 never its
// sixth (425 after 545), demo 2's fifth (370 again) never fires and blocks its sixth.
TEST_F(DemoTest, ScriptedActionsFireOncePerStepAtTheirDistancesInOrder) {
    const struct {
        int32_t demo;
        std::vector<float> distances;
        std::vector<int32_t> fired; // action per fed distance, 0 none
        int32_t lastStep;
    } cases[] = {
        {0, {0, 79.9f, 80, 80, 120, 258, 300, 304, 305, 500}, {0, 0, 2, 0, 2, 3, 4, 0, 4, 1}, 6},
        // A jump past two steps fires the first; the second's distance is then behind the last
        // action's and blocks the walk.
        {0, {150, 150, 150}, {2, 0, 0}, 1},
        {1, {80, 90, 530, 540, 545, 600, 1000}, {2, 3, 1, 2, 1, 0, 0}, 5},
        {2, {80, 280, 365, 370, 370, 400, 1000}, {2, 1, 1, 3, 0, 0, 0}, 4},
        {7, {80}, {0}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.demo);
        int32_t step = 0;
        float last = 0.0f;
        std::vector<int32_t> fired;
        for (float d : c.distances)
            fired.push_back(CDemo::NextAction(c.demo, &step, &last, d));
        EXPECT_EQ(fired, c.fired);
        EXPECT_EQ(step, c.lastStep);
    }
}

TEST_F(DemoTest, TheRunnersOwnRunReachesTheFirstScriptedActions) {
    CDemo* demo = StartedDemo();
    ASSERT_NE(demo, nullptr);
    ASSERT_NE(g_pFirstCharacter, nullptr);
    for (int i = 0; i < 900 && demo->m_actionStep == 0; ++i)
        Frame();
    ASSERT_EQ(demo->m_actionStep, 1) << "the runner ran " << CharacterGetRunDistance();
    EXPECT_GE(demo->m_lastActionDistance, 80.0f);
    EXPECT_LT(demo->m_lastActionDistance, 83.0f) << "one frame's run past 80 at most";
    // Held at pause level 3 the walk stands still however far the runner is.
    PauseMgr_SetTopLevel(3);
    const float last = demo->m_lastActionDistance;
    demo->Update();
    EXPECT_EQ(demo->m_actionStep, 1);
    EXPECT_FLOAT_EQ(demo->m_lastActionDistance, last);
    PauseMgr_SetTopLevel(0);
}

// Arcade play: boards 0, 1 and 2 from just past 60, 336 and 618 game-speed frames, each taking
// the place of the one before; past 900 the silence and the fade; 72 frames later the next mode.
TEST_F(DemoTest, ArcadeBoardsFollowEachOtherThenTheDemoFadesAndAsksForTheNextMode) {
    CDemo* demo = StartedDemo();
    ASSERT_NE(demo, nullptr);
    ASSERT_TRUE(demo->m_bArcade);
    for (CUIRankingBoard* b : demo->m_pBoards) {
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->m_shown, 0);
    }
    EXPECT_EQ(demo->m_pBoards[1]->m_zone, 1);
    struct Change {
        int32_t state;
        float timer;
        std::vector<int32_t> shown;
    };
    std::vector<Change> changes;
    int32_t state = demo->m_state;
    const int fadesOut = UIMgr_GetCallLog()->fadeOut;
    for (int i = 0; i < 1000 && demo->m_state < 4; ++i) {
        Frame();
        if (demo->m_state != state) {
            state = demo->m_state;
            changes.push_back({state, demo->m_timer,
                               {demo->m_pBoards[0]->m_shown, demo->m_pBoards[1]->m_shown, demo->m_pBoards[2]->m_shown}});
        }
        if (state < 4) {
            EXPECT_EQ(SilencedRuns(), 0);
        }
    }
    ASSERT_EQ(changes.size(), 4u);
    const float step = GetFrameDeltaGS(); // two 60 Hz frames a frame at 30 frames a second
    const float thresholds[] = {60.0f, 336.0f, 618.0f};
    const std::vector<int32_t> boards[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(changes[size_t(k)].state, k + 1);
        EXPECT_GT(changes[size_t(k)].timer, thresholds[k]);
        EXPECT_LE(changes[size_t(k)].timer, thresholds[k] + step);
        EXPECT_EQ(changes[size_t(k)].shown, boards[k]);
    }
    // Past 900: the last board goes, the timer restarts, effects stop and their banks fall
    // silent except the coin bank 7, the screen and the music fade.
    EXPECT_EQ(changes[3].state, 4);
    EXPECT_FLOAT_EQ(changes[3].timer, 0.0f);
    EXPECT_EQ(changes[3].shown, (std::vector<int32_t>{0, 0, 0}));
    EXPECT_EQ(SilencedRuns(), 1);
    for (int slot = 0; slot < 16; ++slot) {
        EXPECT_FLOAT_EQ(g_pSoundMgr->m_fSeBankVolume[slot], slot == 7 ? g_pSoundMgr->m_fSeBankDefault[7] : 0.0f)
            << "slot " << slot;
    }
    EXPECT_EQ(UIMgr_GetCallLog()->fadeOut, fadesOut + 1);
    const QeAdxPort* music = QeSystemGetPort(SoundMgr_GetCurrentBGM());
    ASSERT_NE(music, nullptr);
    EXPECT_EQ(music->m_uFadeLength, 60u);
    EXPECT_FLOAT_EQ(music->m_fFadeTarget, 0.0f);

    // The next mode once more than 72 frames have passed.
    float before = demo->m_timer;
    for (int i = 0; i < 100 && !ModeCtrl_IsPendingRequest(); ++i) {
        before = demo->m_timer;
        Frame();
    }
    ASSERT_TRUE(ModeCtrl_IsPendingRequest());
    EXPECT_LE(before, 72.0f);
    EXPECT_EQ(g_CModeCtrl->GetRequestedMode(), MODE_LOGO);
    // The next mode's start gives the banks their volumes back.
    Frames(3);
    EXPECT_EQ(Demo_IsActive(), 0);
    for (int slot = 0; slot < 16; ++slot)
        EXPECT_FLOAT_EQ(g_pSoundMgr->m_fSeBankVolume[slot], g_pSoundMgr->m_fSeBankDefault[slot]) << "slot " << slot;
}

// Redemption play: no boards, straight to the wait for 900; the bonus digits laid from the
// right by (4 - count) x -105 and 215 apart, units first; option 48 or the jackpot switch off
// shows the first panel only; a dispenser fault hides everything and lights LED kind 24.
TEST_F(DemoTest, RedemptionPanelShowsTheBonusDigitsAndAFaultHidesTheOverlay) {
    ASSERT_NE(g_CUIMgr, nullptr);
    g_CUIMgr->CreateBaseWidgets();
    SetSetting(kGameModeOffset, 0);
    SetSetting(68, 1); // the jackpot switch
    CDemo* demo = StartedDemo();
    ASSERT_NE(demo, nullptr);
    EXPECT_FALSE(demo->m_bArcade);
    for (CUIRankingBoard* b : demo->m_pBoards)
        EXPECT_EQ(b, nullptr);
    Frame();
    EXPECT_EQ(demo->m_state, 3);

    const struct {
        uint32_t bonus;
        int32_t count;
        std::vector<float> x;
    } digits[] = {
        {0, 0, {}},
        {21, 2, {-210.0f, -425.0f}},
        {7, 1, {-315.0f}},
        {1000, 4, {0.0f, -215.0f, -430.0f, -645.0f}},
        {98765, 4, {0.0f, -215.0f, -430.0f, -645.0f}},
    };
    for (const auto& c : digits) {
        SCOPED_TRACE(c.bonus);
        demo->BuildDigits(c.bonus);
        ASSERT_EQ(demo->m_digitCount, c.count);
        for (int32_t i = 0; i < c.count; ++i) {
            EXPECT_EQ(demo->m_digits[i].GetMotion(), 0);
            EXPECT_EQ(demo->m_digits[i].GetQueuedMotion(), 1);
        }
        Frame();
        EXPECT_EQ(demo->m_drawnPlayers, 3 + c.count);
        for (int32_t i = 0; i < c.count; ++i)
            EXPECT_FLOAT_EQ(demo->m_digitX[i], c.x[size_t(i)]) << i;
    }

    enum Fault { kNone, kEmpty, kError };
    const struct {
        const char* name;
        int32_t option48;
        int32_t jackpotSwitch;
        Fault fault;
        int32_t drawn;
        int32_t led;
    } cases[] = {
        {"panel and digits", 0, 1, kNone, 3 + 4, 2},
        {"flat tickets", 1, 1, kNone, 1, 2},
        {"jackpot switch off", 0, 0, kNone, 1, 2},
        {"empty dispenser", 0, 1, kEmpty, 0, 24},
        {"failing dispenser", 0, 1, kError, 0, 24},
        {"fault cleared", 0, 1, kNone, 3 + 4, 2},
    };
    ZeEnv* before = ZeGetCurrentEnv();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetSetting(kFlatTicketsOffset, c.option48);
        SetSetting(68, c.jackpotSwitch);
        g_pTicketQueue->empty_fault = c.fault == kEmpty ? 1 : 0;
        g_pTicketQueue->error_fault = c.fault == kError ? 1 : 0;
        Frame();
        EXPECT_EQ(demo->m_drawnPlayers, c.drawn);
        EXPECT_EQ(PanelMgr_GetLastKind(), c.led);
        EXPECT_EQ(ZeGetCurrentEnv(), before);
    }
}

// A dispenser fault during the demo lights LED kind 24 once, on the frame it is noticed, however
// long it lasts (each frame the kind is overwritten, so a second setting would show); its end
// brings the advertising kind back, and the next fault lights 24 once again.
TEST_F(DemoTest, ADispenserFaultLightsLedKind24OncePerFault) {
    ASSERT_NE(g_CUIMgr, nullptr);
    g_CUIMgr->CreateBaseWidgets();
    SetSetting(kGameModeOffset, 0);
    CDemo* demo = StartedDemo();
    ASSERT_NE(demo, nullptr);
    Frame();
    ASSERT_NE(PanelMgr_GetLastKind(), PANEL_KIND_ERROR);
    for (int fault = 0; fault < 2; ++fault) {
        SCOPED_TRACE(fault);
        g_pTicketQueue->empty_fault = 1;
        int lit = 0;
        for (int i = 0; i < 120; ++i) {
            Frame();
            if (PanelMgr_GetLastKind() == PANEL_KIND_ERROR) {
                ++lit;
                PanelMgr_PlayEvent(0);
            }
        }
        EXPECT_EQ(lit, 1);
        EXPECT_EQ(demo->m_drawnPlayers, 0) << "the overlay stays hidden";
        g_pTicketQueue->empty_fault = 0;
        Frame();
        EXPECT_EQ(PanelMgr_GetLastKind(), PANEL_KIND_ADVERTISE);
    }
    EXPECT_EQ(ModeCtrl_GetModeTask(), demo) << "still the demo";
}

TEST_F(DemoTest, RedemptionPlayWaitsForItsBankWithoutScriptOrOverlay) {
    SetSetting(kGameModeOffset, 0);
    CDemo* demo = EnterDemo();
    ASSERT_NE(demo, nullptr);
    Frames(5);
    EXPECT_FALSE(demo->IsCreated());
    EXPECT_EQ(demo->m_timer, 0.0f);
    EXPECT_NE(BackgroundGetStageType(), BG_STAGE_DEMO0 + demo->m_demoNumber);
    LoadBank(CDemo::kBank);
    Frame();
    EXPECT_TRUE(demo->IsCreated());
    EXPECT_EQ(BackgroundGetStageType(), BG_STAGE_DEMO0 + demo->m_demoNumber);
}

} // namespace
