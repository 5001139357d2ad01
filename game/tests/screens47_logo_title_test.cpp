// The logo and the title over the sample banks under the mode controller: the logo's hold, its
// single play and its request for the next mode; the title's layers in depth order, its music,
// its five unscaled seconds, the music fade and the next mode only after the fade; and the
// dispenser notice both keep with the LED panel.
#include "screens47_support.h"

#include "app/game_mgr.h"
#include "app/mode_ctrl.h"
#include "app/pause_mgr.h"
#include "cabinet/backup_mgr.h"
#include "cabinet/panel_mgr.h"
#include "cabinet/ticket.h"
#include "sample_screens.h"
#include "sound/sound_mgr.h"
#include "sound/movie_mgr.h"
#include "ui/high_score.h"
#include "ui/logo_title.h"
#include "zerith/ze_system.h"
#include "ui/ui_mgr.h"
#include "ui/widgets.h"

#include <cstring>
#include <vector>

namespace {

using LogoTitleTest = screens47::ScreenModeTest;

TEST_F(LogoTitleTest, LogoHoldsTwelveFramesPlaysOnceAndAsksForTheMovie) {
    ASSERT_TRUE(EnterMode(MODE_LOGO));
    auto* logo = dynamic_cast<CLogo*>(ModeCtrl_GetModeTask());
    ASSERT_NE(logo, nullptr);
    int frames = 0;
    for (; frames < 200 && !NextModeAsked(); ++frames) {
        Frame();
        ASSERT_TRUE(logo->IsCreated());
        if (frames < 12) {
            EXPECT_EQ(logo->m_player.GetFrame(), 0.0f) << frames; // the first frame is held
        }
    }
    ASSERT_TRUE(NextModeAsked());
    // 12 held frames, then one frame per update to the end of the motion.
    EXPECT_NEAR(frames, 12 + fsgen::kLogoFrames, 2);
    EXPECT_EQ(g_CModeCtrl->GetRequestedMode(), MODE_MOVIE);
    EXPECT_EQ(logo->m_player.GetFrame(), float(fsgen::kLogoFrames)); // it ends on its last frame
}

TEST_F(LogoTitleTest, TitleShowsItsLayersFiveSecondsFadesItsMusicAndMovesOnAfterTheFade) {
    ASSERT_TRUE(EnterMode(MODE_TITLE));
    auto* title = dynamic_cast<CTitle*>(ModeCtrl_GetModeTask());
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(g_pSoundMgr->m_iCurrentBGMId, 3);
    Frame();
    ASSERT_TRUE(title->IsCreated());
    EXPECT_GT(title->m_players[0].GetDepth(), title->m_players[1].GetDepth());
    EXPECT_GT(title->m_players[1].GetDepth(), title->m_players[2].GetDepth()); // layer 2 in front
    for (int i = 0; i < 3; ++i) {
        EXPECT_NE(title->m_pScenes[i], nullptr) << i;
    }
    int frames = 1;
    for (; frames < 400 && title->m_state == 0; ++frames) {
        Frame();
    }
    EXPECT_NEAR(frames, 300, 2);
    EXPECT_EQ(SoundMgr_IsStreamFading(SoundMgr_GetCurrentBGM()), 1) << "the music fades out";
    EXPECT_FALSE(NextModeAsked()); // the fade has just started
    int fade = 0;
    for (; fade < 200 && !NextModeAsked(); ++fade) {
        EXPECT_EQ(UIMgr_IsFadeFinished() != 0, false) << fade;
        Frame();
    }
    ASSERT_TRUE(NextModeAsked());
    EXPECT_GT(fade, 10);
    EXPECT_EQ(g_CModeCtrl->GetRequestedMode(), MODE_TUTORIAL);
}

TEST_F(LogoTitleTest, MoviePagesTheTableThroughTheZonesAndEndsOnItsLimitWithAWhiteClearColour) {
    SetSetting(16, 1); // arcade play
    {
        // Pacing (5, 20) while a movie exists, (10, 20) after.
        FrameTimer_SetLimits(10, 20);
        auto* alone = new CMovie(g_CModeCtrl);
        EXPECT_EQ(FrameTimer_GetSavedConfig().minimum, 5u);
        EXPECT_EQ(FrameTimer_GetSavedConfig().maximum, 20u);
        alone->Kill();
        system.Sweep();
        EXPECT_EQ(FrameTimer_GetSavedConfig().minimum, 10u);
        FrameTimer_SetFps(60);
    }
    ASSERT_TRUE(EnterMode(MODE_MOVIE));
    auto* movie = dynamic_cast<CMovie*>(ModeCtrl_GetModeTask());
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(movie->m_pParent, g_CModeCtrl);
    EXPECT_EQ(SofdecMgr_IsPlaying(), 1); // opened, never started by this build
    Frame();
    ASSERT_TRUE(movie->IsCreated());
    auto* table = dynamic_cast<CUIHighScoreArcade*>(movie->m_pHighScore);
    ASSERT_NE(table, nullptr);
    std::vector<int> zones;
    int lastStep = -1;
    int frames = 1;
    for (; frames < 8000 && !NextModeAsked(); ++frames) {
        if (table->m_step != lastStep) {
            lastStep = table->m_step;
            zones.push_back(table->GetZone() * 10 + table->m_page);
        }
        Frame();
    }
    EXPECT_EQ(zones, (std::vector<int>{0, 1, 10, 11, 20, 21}));
    EXPECT_EQ(table->m_frame.GetMotion(), 1) << "off for good";
    EXPECT_NEAR(frames, 7200, 3);
    const ZeColor* clear = ZeGetClearColor();
    EXPECT_EQ(clear->r, 1.0f);
    EXPECT_EQ(clear->a, 1.0f);
}

// The dispenser notice over both screens: the fault's picture, LED kind 24 once, the picture kept
// through a change of fault, and the panel down with kind 2 once the fault clears.
TEST_F(LogoTitleTest, DispenserNoticeFollowsTheFaultAndSetsTheLedKindOnce) {
    const struct {
        const char* name;
        int mode;
        bool error; // else the empty fault
        int picture;
    } cases[] = {
        {"logo, empty", MODE_LOGO, false, COUNTERPANEL_EMPTY},
        {"logo, error", MODE_LOGO, true, COUNTERPANEL_ERROR},
        {"title, empty", MODE_TITLE, false, COUNTERPANEL_EMPTY},
        {"title, error", MODE_TITLE, true, COUNTERPANEL_ERROR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_pTicketQueue->empty_fault = 0;
        g_pTicketQueue->error_fault = 0;
        UIMgr_CounterPanelReset();
        ASSERT_TRUE(EnterMode(c.mode));
        EXPECT_EQ(PanelMgr_GetLastKind(), PANEL_KIND_ADVERTISE); // a start without fault
        (c.error ? g_pTicketQueue->error_fault : g_pTicketQueue->empty_fault) = 1;
        int raised = 0;
        for (int i = 0; i < 5; ++i) {
            g_CPanelMgr->last_event = -1;
            Frame();
            raised += PanelMgr_GetLastKind() == PANEL_KIND_ERROR;
        }
        EXPECT_EQ(raised, 1);
        EXPECT_EQ(g_CUIMgr->m_pCounterPanel->IsShown(), 1);
        EXPECT_EQ(g_CUIMgr->m_pCounterPanel->GetPicture(), c.picture);
        // The other fault while shown keeps the picture and the LED kind.
        (c.error ? g_pTicketQueue->empty_fault : g_pTicketQueue->error_fault) = 1;
        (c.error ? g_pTicketQueue->error_fault : g_pTicketQueue->empty_fault) = 0;
        g_CPanelMgr->last_event = -1;
        Frame();
        EXPECT_EQ(g_CUIMgr->m_pCounterPanel->GetPicture(), c.picture);
        EXPECT_EQ(PanelMgr_GetLastKind(), -1);
        g_pTicketQueue->empty_fault = 0;
        g_pTicketQueue->error_fault = 0;
        Frame();
        EXPECT_EQ(g_CUIMgr->m_pCounterPanel->IsShown(), 0);
        EXPECT_EQ(PanelMgr_GetLastKind(), PANEL_KIND_ADVERTISE);
        // Back to a fresh mode for the next row.
        ModeCtrl_RequestMode(MODE_LEFT_TICKET);
        Frame();
        Frame();
    }
}

// The panel outside play: the backdrop, the message and its layer at (540, 1430), and with the
// counting notice the label and the figure's digits from x = -20 x (4 - count) leftwards by 40.
TEST_F(LogoTitleTest, CounterPanelDrawsItsBackdropMessageAndFigureOutsidePlay) {
    ASSERT_TRUE(EnterMode(MODE_LOGO));
    CUICounterPanel* panel = g_CUIMgr->m_pCounterPanel;
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(panel->m_pScenes[0], nullptr) << "built from bank 82";
    const struct {
        const char* name;
        uint32_t won;
        int32_t owed;
        std::vector<float> digitX;
    } cases[] = {
        {"7 paid", 7, 0, {-60}},
        {"37 paid", 37, 0, {-40, -80}},
        {"12345 won: the four low digits", 12345, 0, {0, -40, -80, -120}},
        {"10 won, 4 owed", 10, 4, {-60}},
        {"owed above won: 0", 3, 9, {-60}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UIMgr_CounterPanelReset();
        g_pTicketMgr->counter_a = c.won;
        g_pTicketQueue->left_count = c.owed;
        EXPECT_EQ(UIMgr_CounterPanelShowCount(1), 1);
        g_CUIMgr->m_pCounterPanel->Update();
        panel->Draw();
        ZeEnvEndFrameAll();
        EXPECT_EQ(panel->m_drawnBackdrop, 1);
        EXPECT_EQ(panel->m_messageAt[0], 540.0f);
        EXPECT_EQ(panel->m_messageAt[1], 1430.0f);
        ASSERT_EQ(panel->m_drawnDigits, int(c.digitX.size()));
        for (size_t i = 0; i < c.digitX.size(); ++i) {
            EXPECT_EQ(panel->m_drawnDigitX[i], c.digitX[i]) << i;
        }
    }
    g_pTicketQueue->left_count = 0;
    // The empty notice draws no figure.
    UIMgr_CounterPanelReset();
    UIMgr_CounterPanelIn();
    panel->Draw();
    ZeEnvEndFrameAll();
    EXPECT_EQ(panel->m_drawnDigits, 0);
    EXPECT_EQ(panel->m_players[0].GetMotion(), COUNTERPANEL_EMPTY);
}

// In play (the game mode in the game manager's state 5) the panel shows only its message, at
// (815, 288), or at (760, 288) while counting: no backdrop, no figure. Other states of the game
// mode draw it as outside play.
TEST_F(LogoTitleTest, CounterPanelInPlayShowsOnlyItsMessageBesideTheHud) {
    ASSERT_TRUE(EnterMode(MODE_GAME));
    ASSERT_NE(g_CGameMgr, nullptr);
    CUICounterPanel* panel = g_CUIMgr->m_pCounterPanel;
    ASSERT_NE(panel, nullptr);
    const int32_t savedState = g_CGameMgr->state;
    const struct {
        const char* name;
        int32_t state;
        bool counting;
        float x, y;
        int backdrop;
    } cases[] = {
        {"in play, empty", 5, false, 815.0f, 288.0f, 0},
        {"in play, counting", 5, true, 760.0f, 288.0f, 0},
        {"another state", 4, true, 540.0f, 1430.0f, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_CGameMgr->state = c.state;
        g_pTicketMgr->counter_a = 37;
        UIMgr_CounterPanelReset();
        if (c.counting) {
            EXPECT_EQ(UIMgr_CounterPanelShowCount(1), 1);
        } else {
            UIMgr_CounterPanelIn();
        }
        panel->Update();
        panel->Draw();
        ZeEnvEndFrameAll();
        EXPECT_EQ(panel->m_messageAt[0], c.x);
        EXPECT_EQ(panel->m_messageAt[1], c.y);
        EXPECT_EQ(panel->m_drawnBackdrop, c.backdrop);
        EXPECT_EQ(panel->m_drawnDigits, c.backdrop != 0 && c.counting ? 2 : 0);
    }
    g_CGameMgr->state = savedState;
}

} // namespace
