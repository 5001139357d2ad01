// The score task's play clock on the test clock: the 60-second limit, the warning digits and
// their blink, pauses, time over and the stage types that let a spring restart the clock.
#include "score_test_support.h"
#include "ui/ui_script.h"


namespace {

using ScoreClockTest = ScoreTest;

TEST_F(ScoreClockTest, DigitsSwitchToTheWarningWidgetsAtTenSeconds) {
    MakeScore();
    Frame(0);
    EXPECT_EQ(Score_GetTimeLeft(), 6000);
    EXPECT_EQ(m_score->GetClockDisplay(), 1);
    Frame(49990);
    EXPECT_EQ(Score_GetTimeLeft(), 1001);  // 10.01 s: the normal digits
    EXPECT_EQ(m_score->GetClockDisplay(), 1);
    EXPECT_FLOAT_EQ(m_score->m_fBlinkFrame, -1.0f);
    Frame(10);
    EXPECT_EQ(Score_GetTimeLeft(), 1000);  // 10.00 s: the warning widgets
    EXPECT_EQ(m_score->GetClockDisplay(), 2);
    EXPECT_EQ(Score_GetPlayTime(), 5000u);
    m_score->Draw();  // draws the warning set without a scene
}

// The stage script's "UISetGameUIVisible" is what starts a game's play: before it no point counts
// and the clock stands; after it both run and the dash gauge is full for the start's dash.
TEST_F(ScoreClockTest, TheStageScriptsGameInterfaceStartsScoringTheClockAndAFullGauge) {
    MakeScore(false);
    Frame(0);
    Score_AddPoints(100);
    Frame(1000);
    EXPECT_EQ(Score_GetPoints(), 0u);
    EXPECT_EQ(Score_GetTimeLeft(), 6000);
    EXPECT_EQ(Score_IsDashGaugeFull(), 0);
    UISetGameUIVisible();
    Score_AddPoints(100);
    Frame(1000);
    EXPECT_EQ(Score_GetPoints(), 100u);
    EXPECT_EQ(Score_GetTimeLeft(), 5900);
    for (int i = 0; i < 120 && Score_IsDashGaugeFull() == 0; ++i) Frame(16);
    EXPECT_EQ(Score_IsDashGaugeFull(), 1);
}

TEST_F(ScoreClockTest, BlinkRestartsEachShownSecondOfTheLastTen) {
    MakeScore();
    Frame(0);
    Frame(49990);
    int restarts = 0;
    float last = m_score->m_fBlinkFrame;
    while (Score_GetTimeLeft() > 0) {
        Frame(16);
        const float now = m_score->m_fBlinkFrame;
        if (now >= 0.0f && (last < 0.0f || now < last)) ++restarts;
        EXPECT_LE(now, 20.0f);
        last = now;
    }
    EXPECT_EQ(restarts, 10);  // seconds 9 down to 0
}

TEST_F(ScoreClockTest, PausedOrStoppedTimeIsNeverCounted) {
    MakeScore();
    Frame(0);
    Frame(1000);
    EXPECT_EQ(Score_GetPlayTime(), 100u);
    PauseMgr_SetTopLevel(1);
    for (int i = 0; i < 100; ++i) Frame(1000);
    PauseMgr_SetTopLevel(0);
    Frame(20);
    EXPECT_EQ(Score_GetPlayTime(), 102u);  // only the step after the pause
    Score_SetVisible(1);                   // hiding stops the clock
    Frame(5000);
    EXPECT_EQ(Score_GetPlayTime(), 102u);
    Score_Enable();
    Score_Disable();
    Frame(5000);
    EXPECT_EQ(Score_GetPlayTime(), 102u);
}

TEST_F(ScoreClockTest, UnbuiltWidgetsHoldTheClock) {
    DataMgr_Exit();
    DataMgr_Init();
    ASSERT_FALSE(DataMgr_IsBankLoaded(45));
    m_score = new CScore(m_root);
    m_score->PreUpdate();
    Score_Enable();
    Frame(3000);
    EXPECT_FALSE(m_score->IsBuilt());
    EXPECT_EQ(Score_GetPlayTime(), 0u);
}

TEST_F(ScoreClockTest, TimeOverRetriesARefusedKillButNotAfterAFinishedDeath) {
    MakeGameMgr();
    MakeScore();
    Frame(0);
    Frame(60000);
    EXPECT_EQ(Score_GetTimeLeft(), 0);
    EXPECT_EQ(GmMgr_IsTimeUp(), 1);
    EXPECT_EQ(m_score->m_bTimeOverHandled, 0);  // the runner refused the kill
    m_gameMgr->timeUp = 0;
    Frame();
    EXPECT_EQ(GmMgr_IsTimeUp(), 1);  // so it is tried again
    EXPECT_EQ(m_score->m_bTimeOverHandled, 0);

    Character* runner = Runner();
    runner->dead = 1;
    runner->deathFinished = 1;
    m_gameMgr->timeUp = 0;
    Frame();
    EXPECT_EQ(GmMgr_IsTimeUp(), 0);  // a finished death gets no time-over kill
}

TEST_F(ScoreClockTest, SpringResumeRestartsTheClockOnlyOnStageTypeOne) {
    MakeGameMgr();
    MakeScore();
    Frame(0);
    struct Case {
        int stageType;
        int32_t runsAfterSuspend;
        int32_t runsAfterResume;
    };
    const Case cases[] = {{0, 0, 0}, {1, 0, 1}, {2, 1, 1}, {3, 0, 0}, {6, 0, 0}};
    for (const Case& c : cases) {
        GmMgr_SetStageType(c.stageType);
        Score_Enable();
        Score_SuspendPlay();
        EXPECT_EQ(m_score->m_bClockRunning, c.runsAfterSuspend) << c.stageType;
        Score_ResumePlay();
        EXPECT_EQ(m_score->m_bClockRunning, c.runsAfterResume) << c.stageType;
    }
    // A run reset restarts the clock unless the goal was reached.
    Score_Disable();
    Score_ResetRun();
    EXPECT_EQ(m_score->m_bClockRunning, 1);
    GmMgr_SetGoal();
    Score_Disable();
    Score_ResetRun();
    EXPECT_EQ(m_score->m_bClockRunning, 0);
}

}  // namespace
