// The UI manager's fade and info message over the sample sprite banks, the manager's base
// widgets, game UI, event handlers and free functions, and the stage scripts' UI functions.
#include "hud45_support.h"

#include "app/event_dispatch.h"
#include "app/game_mgr.h"
#include "app/pause_mgr.h"
#include "app/script_mgr.h"
#include "cabinet/backup_mgr.h"
#include "cabinet/game_log.h"
#include "kx/kx_debug_print.h"
#include "rovane/rv_task.h"
#include "track/background_mgr.h"
#include "sound/sound_mgr.h"
#include "ui/ui_fade.h"
#include "ui/ui_info.h"
#include "ui/demo.h"
#include "ui/screens.h"
#include "ui/tutorial.h"
#include "ui/ui_mgr.h"
#include "ui/widgets.h"
#include "zerith/ze_debug_text.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using hud45::SpriteBankTest;

using hud45::PictureOf;

// Copies four raw bytes into the settings record, so the offset needs no alignment. It must leave
// room for four bytes within kBackupSettingsRecordSize, and BackupMgr_Create must have run before.
void SetSetting(int offset, int32_t value) { std::memcpy(BackupMgr_GetSettingsRecord() + offset, &value, sizeof value); }

// Byte offset of the play mode in the settings record: the tests store 1 for arcade play and 0 for
// redemption play.
constexpr int kGameModeOffset = 16;
constexpr int kTicketsWithFreePlayOffset = 64;

// Adds the settings record, the pause level, the HUD's sprite banks and a task system to the bank
// fixture. Tests hang their managers under a root task in `m_system`, and resetting it destroys
// them.
class HudTest : public SpriteBankTest {
protected:
    void SetUp() override {
        // The base comes first: it starts the data manager and the clock that the bank loads below
        // depend on.
        SpriteBankTest::SetUp();
        BackupMgr_Create(640, 480);
        // Zeroed and set to arcade play for each test, so a test that needs redemption play
        // switches the mode itself.
        std::memset(BackupMgr_GetSettingsRecord(), 0, kBackupSettingsRecordSize);
        SetSetting(kGameModeOffset, 1); // arcade play
        PauseMgr_Reset();
        // Bank 82 is not among the sample banks, so LoadSampleBank writes and loads an empty one
        // for it.
        for (int bank : {1, 45, 46, 68, 82}) {
            ASSERT_TRUE(LoadSampleBank(bank)) << bank;
        }
    }
    void TearDown() override {
        // The task tree goes first, while the settings, banks and environments that its widgets
        // use still exist. The base TearDown, which frees the banks, runs last.
        m_system.reset();
        std::memset(BackupMgr_GetSettingsRecord(), 0, kBackupSettingsRecordSize);
        BackupMgr_Destroy();
        PauseMgr_Reset();
        SpriteBankTest::TearDown();
    }
    void Updates(CUIFade& fade, int n) {
        for (int i = 0; i < n; ++i) {
            // The clock moves before each update, so n calls cover n sixtieths of a second: 30
            // calls are half a second.
            Tick();
            fade.Update();
        }
    }
    // Created with the fixture object, so it exists before SetUp. Root tasks are made with `new`
    // and never deleted by the tests; they go with the system.
    std::unique_ptr<RvTaskSystem> m_system = std::make_unique<RvTaskSystem>();
};

// Mode 0 is the animated fade at depth 2000 and mode 1 the timed one at depth 8000; motion 0 fades
// in and motion 1 fades out. FadeOut changes the motion alone, while FadeIn also returns a timed
// fade to mode 0 and depth 2000.
TEST_F(HudTest, FadeModesDepthsAndEnds) {
    struct Case {
        const char* name;
        std::vector<int> calls; // 0 FadeIn, 1 FadeOut, 2 StartTimed(2 s)
        int32_t mode;
        int32_t depth;
        int32_t motion;
    } cases[] = {
        {"fade in", {0}, 0, 2000, 0},
        {"fade out while hidden", {1}, 0, 2000, 1},
        {"timed", {2}, 1, 8000, 0},
        {"fade out keeps the timed mode", {2, 1}, 1, 8000, 1},
        {"fade in after timed", {2, 0}, 0, 2000, 0},
    };
    for (const Case& c : cases) {
        CUIFade fade;
        // The calls run in order on a fresh fade without any update between them, so the checks
        // see the state the calls themselves leave.
        for (int call : c.calls) {
            if (call == 0) fade.FadeIn();
            if (call == 1) fade.FadeOut();
            if (call == 2) fade.StartTimed(2.0f);
        }
        EXPECT_EQ(fade.IsShown(), 1) << c.name;
        EXPECT_EQ(fade.GetMode(), c.mode) << c.name;
        EXPECT_EQ(fade.GetPlayer().GetDepth(), c.depth) << c.name;
        EXPECT_EQ(fade.GetPlayer().GetMotion(), c.motion) << c.name;
        EXPECT_EQ(fade.IsFinished(), 0) << c.name;
    }
    // The animation holds its last frame, still shown; the second picture at frame 12.
    CUIFade fade;
    EXPECT_EQ(fade.GetSecondPlayer().GetFrame(), 12.0f);
    EXPECT_EQ(fade.GetSecondPlayer().GetDepth(), 4502);
    EXPECT_EQ(PictureOf(fade.GetSecondPlayer()), fsgen::kPicSecond);
    fade.FadeIn();
    // The checks bracket the end of the animation: not finished after 29 updates, finished after
    // 31. The exact last frame is left open.
    Updates(fade, 29);
    EXPECT_EQ(fade.IsFinished(), 0);
    Updates(fade, 2);
    EXPECT_EQ(fade.IsFinished(), 1);
    EXPECT_EQ(fade.IsShown(), 1);
    EXPECT_EQ(PictureOf(fade.GetPlayer()), fsgen::kPicFadeBlack);
    // A timed fade of 1 s is at half alpha after 30 frames and gone after 61.
    fade.StartTimed(1.0f);
    Updates(fade, 30);
    EXPECT_NEAR(fade.GetAlpha(), 0.5f, 1e-4f);
    EXPECT_EQ(fade.GetPlayer().GetFrame(), 0.0f) << "the timed fade does not animate";
    // With the 30 before, this makes 61 updates, one more than the 60 that one second takes, so
    // the fade is past its end and hidden.
    Updates(fade, 31);
    EXPECT_EQ(fade.IsShown(), 0);
}

// A duration of 0 would make the alpha a division by zero. The first half lets a frame pass, which
// ends the fade; the second takes the frame delta away, so no time passes and the fade stays shown
// with alpha 0.
TEST_F(HudTest, TimedFadeOfNoDurationHidesOrStaysAtAlphaZero) {
    CUIFade fade;
    fade.StartTimed(0.0f);
    fade.Update();
    EXPECT_EQ(fade.IsShown(), 0) << "hidden on the next update";
    fade.StartTimed(0.0f);
    FrameTimer_Exit(); // no frame delta
    fade.Update();
    EXPECT_EQ(fade.IsShown(), 1);
    EXPECT_EQ(fade.GetAlpha(), 0.0f);
    fade.Draw(); // alpha 0 draws with a transparent colour, no NaN
    // The timer is started again with the fixture's settings, because TearDown expects to be the
    // one that stops it.
    FrameTimer_Init(kFrameTimerGameConfig);
    FrameTimer_SetFps(60);
}

// `current` is the index of the player a message uses: 0 for action, goal and time over, 1 for
// ready and go, 2 for the countdown and 3 for the caution. An unknown id falls back to player 0.
TEST_F(HudTest, InfoMessagesPickTheirPlayersAndPictures) {
    struct Case {
        const char* name;
        int32_t id;
        int32_t current;
        int32_t picture; // of the current player, -1 unchecked
    } cases[] = {
        {"ready", UIINFO_READY, 1, fsgen::kPicReady},
        {"go", UIINFO_GO, 1, fsgen::kPicGo},
        {"action", UIINFO_ACTION, 0, fsgen::kPicAction},
        {"goal", UIINFO_GOAL, 0, fsgen::kPicGoal},
        {"time over", UIINFO_TIMEOVER, 0, fsgen::kPicTimeOver},
        {"three", UIINFO_3, 2, fsgen::kPicThree},
        {"one", UIINFO_1, 2, fsgen::kPicOne},
        {"caution, arcade", UIINFO_CAUTION, 3, fsgen::kPicCaution},
        {"id 1 shows player 0", 1, 0, fsgen::kPicAction},
        {"unknown id", 42, 0, -1},
    };
    for (const Case& c : cases) {
        CUIInfo info;
        info.FadeIn(c.id, 0);
        EXPECT_EQ(info.IsShown(), 1) << c.name;
        EXPECT_EQ(info.GetCurrent(), c.current) << c.name;
        EXPECT_EQ(info.GetPlayer(c.current).GetMotion(), 0) << c.name;
        if (c.picture >= 0) {
            EXPECT_EQ(PictureOf(info.GetPlayer(c.current)), c.picture) << c.name;
        }
        // GO would pick player 1, so in the rows that use another player an unchanged index shows
        // that the second call was refused.
        info.FadeIn(UIINFO_GO, 0);
        EXPECT_EQ(info.GetCurrent(), c.current) << c.name << ": refused while shown";
    }
    // The caution plays once, then loops motion 1 until it leaves by motion 2.
    CUIInfo info;
    info.FadeIn(UIINFO_CAUTION, 0);
    // The loop is set up in advance: motion 0 plays with motion 1 queued behind it, and the switch
    // happens inside Update.
    EXPECT_EQ(info.GetPlayer(3).GetQueuedMotion(), 1);
    for (int i = 0; i < 40; ++i) info.Update();
    EXPECT_EQ(info.GetPlayer(3).GetMotion(), 1);
    EXPECT_TRUE(info.GetPlayer(3).GetLoop());
    // Far more updates than the entry took. Still being shown proves that the caution leaves on
    // FadeOut and not by running out.
    for (int i = 0; i < 100; ++i) info.Update();
    EXPECT_EQ(info.IsShown(), 1);
    info.FadeOut();
    EXPECT_EQ(info.GetPlayer(3).GetMotion(), 2);
    for (int i = 0; i < 31; ++i) info.Update();
    EXPECT_EQ(info.IsShown(), 0);
    // Any other message leaves by motion 1.
    info.FadeIn(UIINFO_GO, 0);
    for (int i = 0; i < 40; ++i) info.Update();
    EXPECT_EQ(info.IsShown(), 1) << "held on its last frame";
    info.FadeOut();
    for (int i = 0; i < 31; ++i) info.Update();
    EXPECT_EQ(info.IsShown(), 0);
}

// The count comes from the game manager, so the test creates one and changes its fields before
// each message. Panels are picked by the number of digits: index 8 for one digit, 5 for two and 14
// for four.
TEST_F(HudTest, TicketMessagesShowTheirCountAndLeaveByThemselves) {
    SetSetting(kGameModeOffset, 0); // redemption play
    SetSetting(kTicketsWithFreePlayOffset, 1);
    RvTask* root = new RvTask(m_system.get());
    CGameMgr* game = new CGameMgr(root);
    // Digits are listed units first, so 10 is {0, 1}. The 10000 row expects four zeros, since the
    // widest panel shows the low four digits. A count of 0 takes the singular word, as 1 does.
    struct Case {
        int32_t tickets;
        int32_t panel;
        std::vector<int32_t> digits; // units first
        int32_t wordPicture;        // of the 1-digit panel, -1 unchecked
    } cases[] = {
        {0, 8, {0}, fsgen::kPicTicketSingular}, {1, 8, {1}, fsgen::kPicTicketSingular},
        {2, 8, {2}, fsgen::kPicTicketPlural},   {10, 5, {0, 1}, -1},
        {1234, 14, {4, 3, 2, 1}, -1},           {10000, 14, {0, 0, 0, 0}, -1},
    };
    for (const Case& c : cases) {
        game->baseTickets = c.tickets;
        // Ring tickets are held at zero so that the base count alone decides the panel and digits.
        game->ringTickets = 0.0f;
        CUIInfo info;
        info.FadeIn(UIINFO_TICKETS, 1); // stage 1: no earlier stage to compare with
        EXPECT_EQ(info.GetCurrent(), c.panel) << c.tickets;
        for (size_t j = 0; j < c.digits.size(); ++j) {
            // The digit players follow their panel directly: for panel 5, player 6 shows the units
            // and player 7 the tens.
            EXPECT_EQ(PictureOf(info.GetPlayer(c.panel + 1 + int(j))), fsgen::kPicDigit0 + c.digits[j])
                << c.tickets << " digit " << j;
        }
        if (c.wordPicture >= 0) {
            // On the one-digit panel the word picture belongs to the panel's own player, index 8,
            // which also picks between singular and plural.
            EXPECT_EQ(PictureOf(info.GetPlayer(8)), c.wordPicture) << c.tickets;
        }
        // The stage caption's motion x - 2 is past its list: it stays unposed.
        EXPECT_FALSE(info.GetPlayer(20).GetDrawRecord(0)->written) << c.tickets;
        int frames = 0;
        // The cap of 200 makes a panel that never leaves fail the check below instead of hanging
        // the test.
        while (info.IsShown() && frames < 200) {
            info.Update();
            ++frames;
        }
        EXPECT_EQ(info.IsShown(), 0) << c.tickets << ": the panel enters, then leaves by itself";
        // A lower bound too: a panel that hid at once would pass the check above, yet the player
        // could not have read it.
        EXPECT_GT(frames, 50);
    }
    // Arcade play shows the stage panel; stage 7 leaves the caption unposed.
    SetSetting(kGameModeOffset, 1);
    // The stages cover both branches of the caption index: stage 2 gives motion 0, while 5 and 6
    // subtract three and give 2 and 3.
    for (int32_t stage : {2, 5, 6, 7}) {
        CUIInfo info;
        info.FadeIn(UIINFO_TICKETS, stage);
        EXPECT_EQ(info.GetCurrent(), 21);
        const CTsPlayer& caption = info.GetPlayer(22);
        if (stage <= 6) {
            EXPECT_EQ(caption.GetMotion(), stage >= 5 ? stage - 3 : stage - 2);
            EXPECT_EQ(PictureOf(caption), fsgen::kPicStage2 + caption.GetMotion());
        } else {
            EXPECT_FALSE(caption.GetDrawRecord(0)->written);
        }
    }
}

// The base widgets are built lazily in the pre-update, not by UIMgr_Create, so the test has to run
// the task system before it can look at them.
TEST_F(HudTest, ManagerBuildsBaseWidgetsBelowPauseOneAndSparesThemOnDestroy) {
    RvTask* root = new RvTask(m_system.get());
    ASSERT_NE(UIMgr_Create(root), nullptr);
    PauseMgr_SetTopLevel(1);
    m_system->RunPreUpdate();
    EXPECT_EQ(g_CUIMgr->m_pFade, nullptr) << "not at pause level 1";
    PauseMgr_SetTopLevel(0);
    m_system->RunPreUpdate();
    ASSERT_NE(g_CUIMgr->m_pFade, nullptr);
    ASSERT_NE(g_CUIMgr->m_pCounterPanel, nullptr);
    EXPECT_NE(g_CUIMgr->GetTaskFlags() & UIMGR_BASE_BUILT, 0u);
    CUIFade* fade = g_CUIMgr->m_pFade;
    // A second pre-update must keep the same pointer. Rebuilding would leak or invalidate widgets
    // that others already hold.
    m_system->RunPreUpdate();
    EXPECT_EQ(g_CUIMgr->m_pFade, fade) << "built once";

    UIMgr_CreateGameUI();
    EXPECT_NE(g_CUIMgr->m_pInfo, nullptr);
    EXPECT_NE(g_CUIMgr->m_pCharacterIntro, nullptr);
    EXPECT_NE(g_CUIMgr->m_pDistancePrompt, nullptr);
    EXPECT_NE(g_CUIMgr->m_pRainRing, nullptr);
    EXPECT_NE(g_CUIMgr->m_pJackpot, nullptr);
    EXPECT_NE(g_CUIMgr->m_pFireWork, nullptr);
    // At pause level 3 nothing updates; everything still draws.
    UIMgr_SetFadeIn();
    PauseMgr_SetTopLevel(3);
    m_system->RunUpdate();
    // The frame is still 0 after an update at level 3, although the fade has been started, which
    // shows the pause holding it. The same call at level 0 then moves it.
    EXPECT_EQ(fade->GetPlayer().GetFrame(), 0.0f);
    PauseMgr_SetTopLevel(0);
    Tick();
    m_system->RunUpdate();
    EXPECT_GT(fade->GetPlayer().GetFrame(), 0.0f);
    // Returns 1 when there was a game UI to destroy and 0 on the second call. The base fade keeps
    // its address through it.
    EXPECT_EQ(UIMgr_DestroyGameUI(), 1);
    EXPECT_EQ(g_CUIMgr->m_pInfo, nullptr);
    EXPECT_EQ(g_CUIMgr->m_pFade, fade);
    EXPECT_EQ(UIMgr_DestroyGameUI(), 0);
}

// The same phase means different things in the two play modes. Phase 3 advances the prompt in
// redemption play alone, and phase 4 advances it there but adds the spring listener in arcade
// play. The prompt finishes at phase 7 in arcade play and at phase 6 in redemption play.
TEST_F(HudTest, StagePhasesMoveTheDistancePrompt) {
    RvTask* root = new RvTask(m_system.get());
    ASSERT_NE(UIMgr_Create(root), nullptr);
    CBackgroundMgr* background = CBackgroundMgr::Create(root);
    ASSERT_NE(background, nullptr);
    struct Case {
        int phase;
        bool arcade;
        int32_t count; // segments advanced
        int32_t finished;
        bool springListener;
    } cases[] = {
        {1, true, 0, 0, false},  {1, false, 0, 0, false}, {2, true, 1, 0, false}, {2, false, 1, 0, false},
        {3, true, 0, 0, false},  {3, false, 1, 0, false}, {4, true, 0, 0, true},  {4, false, 1, 0, false},
        {5, true, 1, 0, false},  {5, false, 1, 0, false}, {6, true, 1, 0, false}, {6, false, 0, 1, false},
        {7, true, 0, 1, false},  {7, false, 0, 0, false}, {9, true, 0, 0, false},
    };
    for (const Case& c : cases) {
        SetSetting(kGameModeOffset, c.arcade ? 1 : 0);
        // The arcade phase 4 row leaves a listener registered on the manager. Without this removal
        // the rows after it would find it and fail their listener check.
        EventDispatch::RemoveListener("OnSpringStart", g_CUIMgr);
        // Builds a new prompt for each row, so the advance and finish counts start from zero and
        // show this row's event alone.
        UIMgr_CreateGameUI();
        // The event carries a pointer to the phase. The handler runs inside GenerateEvent, so a
        // local variable lives long enough and the result can be checked right after.
        int phase = c.phase;
        // The event is fired first with the background not ready, where the handler must do
        // nothing, and then again with it ready. The counts below therefore come from the second
        // event.
        background->m_ready = 0;
        EventDispatch::GenerateEvent("OnStagePhaseChange", &phase);
        EXPECT_EQ(g_CUIMgr->m_pDistancePrompt->m_advanced, 0) << "no stage ready";
        background->m_ready = 1;
        EventDispatch::GenerateEvent("OnStagePhaseChange", &phase);
        const CUIDistancePrompt& prompt = *g_CUIMgr->m_pDistancePrompt;
        EXPECT_EQ(prompt.m_advanced, c.count) << c.phase << (c.arcade ? " arcade" : " redemption");
        EXPECT_EQ(prompt.m_finished, c.finished) << c.phase;
        EXPECT_EQ(prompt.m_segmentStart, 235.0f) << "no start without a known length";
        const EventListenerList* spring = EventDispatch::Find("OnSpringStart");
        // Find may return null for an event nobody has listened to, so the null test comes before
        // HasOwner.
        EXPECT_EQ(spring != nullptr && spring->HasOwner(g_CUIMgr), c.springListener) << c.phase;
    }
    // Phase 4 twice in arcade play listens once; the spring start fades the prompt from 4 segments.
    SetSetting(kGameModeOffset, 1);
    UIMgr_CreateGameUI();
    int four = 4;
    EventDispatch::GenerateEvent("OnStagePhaseChange", &four);
    EventDispatch::GenerateEvent("OnStagePhaseChange", &four);
    // The listener of the phase 4 row was removed by the rows after it, so the count of 1 comes
    // from the two events just fired.
    EXPECT_EQ(EventDispatch::Find("OnSpringStart")->Count(), 1u);
    UIMgr_SetDistancePromptFadeIn();
    CUIDistancePrompt& shown = *g_CUIMgr->m_pDistancePrompt;
    // Both sides of the limit are tried on the same prompt: with 3 segments the bar stays in
    // motion 0, with 4 it changes to its leaving motion 1.
    shown.m_segmentCount = 3;
    EventDispatch::GenerateEvent("OnSpringStart", nullptr);
    EXPECT_EQ(shown.GetPlayer(CUIDistancePrompt::kBar)->GetMotion(), 0) << "fewer than four segments";
    shown.m_segmentCount = 4;
    EventDispatch::GenerateEvent("OnSpringStart", nullptr);
    EXPECT_EQ(shown.GetPlayer(CUIDistancePrompt::kBar)->GetMotion(), 1) << "leaving";
}

// Fires the four boss events in game order and follows the character intro through them. The outro
// start also writes a log entry, which is checked first, while no game UI exists.
TEST_F(HudTest, BossHandlersAndTheLogEntry) {
    RvTask* root = new RvTask(m_system.get());
    ASSERT_NE(UIMgr_Create(root), nullptr);
    // The log outlives a single test, so the check is on an increase of one and not on a fixed
    // number.
    const int before = GameLog_GetLastEntry().count;
    EventDispatch::GenerateEvent("OnBossBattleOutroStart", nullptr);
    EXPECT_EQ(GameLog_GetLastEntry().count, before + 1) << "written without the intro widget";
    EXPECT_STREQ(GameLog_GetLastEntry().template_name, "CLEAR");
    EXPECT_STREQ(GameLog_GetLastEntry().level_name, "NG");
    EXPECT_EQ(GameLog_GetLastEntry().jackpot_result, 5) << "no boss: not beaten";
    EXPECT_EQ(GameLog_GetLastEntry().value3, -1);
    UIMgr_CreateGameUI();
    EventDispatch::GenerateEvent("OnBossBattleIntroStart", nullptr);
    EXPECT_EQ(g_CUIMgr->m_pCharacterIntro->m_shown, 1);
    EventDispatch::GenerateEvent("OnBossBattleIntroEnd", nullptr);
    // The intro's end starts a leaving animation, so the widget is updated until it hides, for at
    // most 100 frames.
    for (int i = 0; i < 100 && g_CUIMgr->m_pCharacterIntro->m_shown; ++i) g_CUIMgr->m_pCharacterIntro->Update();
    EXPECT_EQ(g_CUIMgr->m_pCharacterIntro->m_shown, 0);
    EventDispatch::GenerateEvent("OnBossBattleOutroStart", nullptr);
    EXPECT_EQ(g_CUIMgr->m_pCharacterIntro->m_shown, 1);
    EXPECT_EQ(g_CUIMgr->m_pCharacterIntro->m_digitCount, 1) << "arcade play: the boss points, 0";
    EventDispatch::GenerateEvent("OnBossBattleOutroEnd", nullptr);
    EXPECT_EQ(g_CUIMgr->m_pCharacterIntro->m_digitMotion, 1);
    // Destroyed, the manager leaves no listener behind.
    m_system.reset();
    EXPECT_EQ(g_CUIMgr, nullptr);
    // With the manager gone, an event that still reached its handlers would call into a destroyed
    // object. Firing two of them shows that the destructor removed its listeners.
    EventDispatch::GenerateEvent("OnBossBattleIntroStart", nullptr);
    int phase = 2;
    EventDispatch::GenerateEvent("OnStagePhaseChange", &phase);
    for (const char* name : {"OnBossBattleIntroStart", "OnBossBattleIntroEnd", "OnBossBattleOutroStart",
                             "OnBossBattleOutroEnd", "OnStagePhaseChange", "OnSpringStart"}) {
        const EventListenerList* list = EventDispatch::Find(name);
        // Both a missing list and an empty one are accepted: what counts is that nobody listens.
        EXPECT_TRUE(list == nullptr || list->Count() == 0) << name;
    }
    m_system = std::make_unique<RvTaskSystem>();
}

// Runs one table twice, first with no manager and then with a manager that has no widgets yet, so
// both null checks in the free functions are exercised.
TEST_F(HudTest, FreeFunctionsAnswerTheirDefaultsWithoutManagerOrWidget) {
    struct Case {
        const char* name;
        // A plain function pointer. The functions that take an argument or return a float are
        // wrapped in lambdas without captures, which convert to it.
        int (*call)();
        int expected;
    } cases[] = {
        {"exists", UIMgr_Exists, 0},
        {"fade finished", UIMgr_IsFadeFinished, 1},
        {"destroy game UI", UIMgr_DestroyGameUI, 0},
        {"free game UI", UIMgr_FreeGameUI, 0},
        {"create number display", [] { return UIMgr_CreateNumberDisplay(3); }, 0},
        {"destroy number display", UIMgr_DestroyNumberDisplay, 0},
        {"number value", [] { return int(UIMgr_GetNumberDisplayValue()); }, 0},
        {"set number value", [] { return UIMgr_SetNumberDisplayValue(5.0f); }, 0},
        {"result complete", UIMgr_ResultIsComplete, 0},
        {"counter panel in", UIMgr_CounterPanelIn, 0},
        {"payout done", UIMgr_PayOutIsDone, 0},
        {"banner dash flag", UIMgr_ResultBannerGetDashFlag, 0},
    };
    for (int withManager = 0; withManager < 2; ++withManager) {
        if (withManager) {
            ASSERT_NE(UIMgr_Create(new RvTask(m_system.get())), nullptr);
        }
        for (const Case& c : cases) {
            // Four rows answer 1 once a manager exists: "exists", "free game UI", and the two
            // whose name contains "number display". The order of the rows matters: the display is
            // created and destroyed before the value rows, so those still find no widget and
            // answer 0.
            const int expected = withManager && std::strcmp(c.name, "exists") == 0 ? 1
                                 : withManager && std::strcmp(c.name, "free game UI") == 0 ? 1
                                 : withManager && std::strstr(c.name, "number display") ? 1
                                                                                         : c.expected;
            EXPECT_EQ(c.call(), expected) << c.name << (withManager ? " (manager, no widget)" : "");
        }
        // Calls that forward to absent widgets do nothing.
        UIMgr_SetInfoFadeIn(UIINFO_GO, 0);
        UIMgr_SetFadeIn();
        UIMgr_StartTimedFade(1.0f);
        UIMgr_SetFadeVisible(1);
        UIMgr_DistancePromptNextSegment();
        UIMgr_SetCharacterIntroStart();
    }
    // The manager of the second pass is still alive here, so the display can now be created and
    // its value set and read back.
    ASSERT_EQ(UIMgr_CreateNumberDisplay(3), 1);
    EXPECT_EQ(UIMgr_SetNumberDisplayValue(2.5f), 1);
    EXPECT_EQ(UIMgr_GetNumberDisplayValue(), 2.5f);
}

// Runs UI functions through the script manager instead of calling them from C++. The script passes
// just the message id, by the name UIINFO_GO, and no stage number.
TEST_F(HudTest, AStageScriptShowsGo) {
    ScriptMgr_Init();
    RvTask* root = new RvTask(m_system.get());
    ASSERT_NE(UIMgr_Create(root), nullptr);
    UIMgr_CreateGameUI();
    ASSERT_TRUE(ScriptMgr_RunString("UISetInfoFadeIn(UIINFO_GO)"));
    EXPECT_EQ(g_CUIMgr->m_pInfo->IsShown(), 1);
    EXPECT_EQ(PictureOf(g_CUIMgr->m_pInfo->GetPlayer(1)), fsgen::kPicGo);
    ASSERT_TRUE(ScriptMgr_RunString("UISetInfoFadeOut()"));
    EXPECT_EQ(g_CUIMgr->m_pInfo->GetPlayer(1).GetMotion(), 1);
    // A string in place of the id must make RunString return false, so a faulty stage script is
    // reported to its caller.
    EXPECT_FALSE(ScriptMgr_RunString("UISetInfoFadeIn('x')")) << "a script error, not a crash";
    ScriptMgr_Exit();
}

} // namespace

namespace {

// Reads the print queue from index `first` until the getter reports no more cells. Taking the
// count before a draw and passing it here leaves out what was printed earlier. The cells are
// appended, so the caller supplies an empty vector.
std::string QueuedSince(int32_t first, std::vector<kxDebugPrintCell>* cells) {
    std::string text;
    kxDebugPrintCell cell{};
    for (int32_t i = first; kxGetDebugPrintCell(i, &cell); ++i) {
        text += char(cell.code);
        cells->push_back(cell);
    }
    return text;
}

} // namespace

// The four lines differ in lifetime: 2 frames, 1 frame, half a frame, and a null text with 5. A
// drawn line loses one frame, so after the first draw "AB" has 1 left, "C" and "D" are gone and
// the null line, stored as an empty string, remains.
TEST_F(HudTest, DebugTextsPrintWithTheirOwnStateUntilTheirFramesRunOut) {
    RvTask* root = new RvTask(m_system.get());
    ASSERT_NE(UIMgr_Create(root), nullptr);
    // A known size and colour are set first, because the drawing changes this shared state and the
    // test checks that it comes back.
    ZeDebugSetCharSize(8);
    ZeDebugSetColor(0xFFFFFFFFu);
    g_CUIMgr->AddDebugText("AB", 24, 26, 12, 0x80FF0000u, 2.0f);
    g_CUIMgr->AddDebugText("C", 0, 0, 1, 0xFF00FF00u, 1.0f);
    g_CUIMgr->AddDebugText("D", 0, 0, 4, 0xFF0000FFu, 0.5f);
    g_CUIMgr->AddDebugText(nullptr, 0, 0, 4, 0xFF0000FFu, 5.0f);
    ASSERT_EQ(g_CUIMgr->GetDebugTexts().size(), 4u);

    std::vector<kxDebugPrintCell> cells;
    int32_t first = kxGetDebugPrintCount();
    g_CUIMgr->Draw();
    ASSERT_EQ(QueuedSince(first, &cells), "ABCD");
    // "AB" sits on the 12 x 13 grid at column 2, row 2 in its own colour; size 1 keeps a 1 x 1 cell.
    EXPECT_EQ(cells[0].x, 24.0f);
    EXPECT_EQ(cells[0].y, 26.0f);
    // Size 12 gives cells 12 wide and 13 high, so x = 24 is column 2 and y = 26 is row 2. Size 4
    // gives a height of 5 in the same way, whereas size 1 stays at 1.
    EXPECT_EQ(cells[0].width, 12.0f);
    EXPECT_EQ(cells[0].height, 13.0f);
    EXPECT_EQ(cells[0].colour, 0x80FF0000u);
    // Index 2 is "C", because "AB" takes two cells.
    EXPECT_EQ(cells[2].width, 1.0f);
    EXPECT_EQ(cells[2].height, 1.0f);
    EXPECT_EQ(cells[2].colour, 0xFF00FF00u);
    EXPECT_EQ(cells[3].height, 5.0f);
    // The caller's state is put back after every line.
    EXPECT_EQ(ZeDebugGetCharWidth(), 8);
    EXPECT_EQ(ZeDebugGetCharHeight(), 8);
    EXPECT_EQ(ZeDebugGetColor(), 0xFFFFFFFFu);
    // Lines whose frames ran out are gone; the others keep their order.
    ASSERT_EQ(g_CUIMgr->GetDebugTexts().size(), 2u);
    EXPECT_EQ(g_CUIMgr->GetDebugTexts()[0].text, "AB");
    EXPECT_EQ(g_CUIMgr->GetDebugTexts()[0].framesLeft, 1.0f);
    EXPECT_EQ(g_CUIMgr->GetDebugTexts()[1].text, "");

    // Nothing is printed or counted down while the tutorial runs.
    auto* tutorial = new CTutorial(m_system.get());
    ASSERT_EQ(Tutorial_IsActive(), 1);
    first = kxGetDebugPrintCount();
    g_CUIMgr->Draw();
    EXPECT_EQ(kxGetDebugPrintCount(), first);
    EXPECT_EQ(g_CUIMgr->GetDebugTexts()[0].framesLeft, 1.0f);
    tutorial->Kill();
    delete tutorial;

    // This draw uses up the last frame of "AB". The empty line is left, since its 5 frames have
    // been counted down twice.
    g_CUIMgr->Draw();
    ASSERT_EQ(g_CUIMgr->GetDebugTexts().size(), 1u);
    // The character size is global, so the 8 set at the start would otherwise carry over into
    // later tests of the same process.
    ZeDebugSetCharSize(12);
}
