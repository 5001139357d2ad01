// The tutorial as the mode controller runs it: the wait for an empty bank queue, the event walk
// over fed run distances (pauses, signs, prompts, the end), the pause lifting once the sign has
// left, the time limit counted in unpaused frames, the ending and the next mode, dispenser faults
// and the operator log line.
#include "attract_run_support.h"

#include "app/stage_mgr.h"
#include "cabinet/panel_mgr.h"
#include "runner/cam_ctrl_mgr.h"
#include "track/background_mgr.h"
#include "ui/gesture_widgets.h"
#include "ui/tutorial.h"

#include "platform/os.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using attract::SilencedRuns;

class TutorialTest : public attract::AttractRunTest {
protected:
    void TearDown() override {
        PauseMgr_SetTopLevel(0);
        attract::AttractRunTest::TearDown();
        EXPECT_EQ(Tutorial_IsActive(), 0);
    }
    CTutorial* Current() const { return dynamic_cast<CTutorial*>(ModeCtrl_GetModeTask()); }
    CTutorial* EnterTutorial() {
        ModeCtrl_RequestMode(MODE_TUTORIAL);
        for (int i = 0; i < 10 && Current() == nullptr; ++i)
            Frame();
        return Current();
    }
    CTutorial* StartedTutorial() {
        LoadBank(46); // the sign's and the prompt's pictures
        if (g_CUIMgr != nullptr && g_CUIMgr->m_pFade == nullptr)
            g_CUIMgr->CreateBaseWidgets();
        CTutorial* tutorial = EnterTutorial();
        if (tutorial == nullptr)
            return nullptr;
        for (int i = 0; i < 10 && !tutorial->IsCreated(); ++i)
            Frame();
        return tutorial->IsCreated() ? tutorial : nullptr;
    }
    static uint16_t PauseLevel() { return PauseMgr_IsLevelBelow(1) ? 0 : 1; }
};

TEST_F(TutorialTest, RunsItsStageScriptOnlyWithAnEmptyBankQueue) {
    CTutorial* tutorial = EnterTutorial();
    ASSERT_NE(tutorial, nullptr);
    EXPECT_EQ(tutorial->m_pParent, g_CModeCtrl);
    EXPECT_EQ(Tutorial_IsActive(), 1);
    EXPECT_EQ(PanelMgr_GetLastKind(), PANEL_KIND_ADVERTISE);
    ASSERT_NE(tutorial->m_pTrackSign, nullptr);
    ASSERT_NE(tutorial->m_pPrompt, nullptr);
    ASSERT_TRUE(tutorial->IsCreated());
    EXPECT_EQ(BackgroundGetStageType(), BG_STAGE_TUTORIAL);
    ASSERT_NE(g_pCamCtrlMgr, nullptr);
    EXPECT_FLOAT_EQ(g_pCamCtrlMgr->m_fixedNear, 0.1f);
    ASSERT_NE(g_pStageMgr, nullptr);
    EXPECT_EQ(static_cast<RvTask*>(g_pStageMgr)->m_pParent, tutorial);

    // Not yet set up and a request pending: the create step waits.
    const int fadesIn = UIMgr_GetCallLog()->fadeIn;
    tutorial->m_uTaskFlags &= ~CTutorial::kCreatedFlag;
    DataMgr_RequestLoad(47, 1);
    ASSERT_GT(DataMgr_GetPendingCount(), 0);
    tutorial->PreUpdate();
    EXPECT_FALSE(tutorial->IsCreated());
    EXPECT_EQ(UIMgr_GetCallLog()->fadeIn, fadesIn);
    tutorial->m_uTaskFlags |= CTutorial::kCreatedFlag;
}

// Fed run distances: what fires, in which frame, in which order.
TEST_F(TutorialTest, EventRowsFireOnceInTableOrderAsTheirDistancesAreReached) {
    CTutorial* tutorial = StartedTutorial();
    ASSERT_NE(tutorial, nullptr);
    CUITrackSign* sign = tutorial->m_pTrackSign;
    CUIGesturePrompt* prompt = tutorial->m_pPrompt;

    tutorial->StepEvents(4.9f);
    EXPECT_EQ(tutorial->m_eventIndex, 0);
    tutorial->StepEvents(5.0f);
    EXPECT_EQ(tutorial->m_eventIndex, 1);
    EXPECT_EQ(sign->IsWarningShown(), 1) << "row 0 toggles the warning on";
    tutorial->StepEvents(47.0f);
    EXPECT_EQ(tutorial->m_eventIndex, 2);
    ASSERT_NE(sign->GetWarningPlayer(), nullptr);
    EXPECT_EQ(sign->GetWarningPlayer()->GetMotion(), 6) << "row 1 toggles it off: the warning leaves";
    EXPECT_EQ(PauseLevel(), 0);

    // Rows 2 to 4 at 48 in one frame: the pause, sign 0 and prompt 3.
    tutorial->StepEvents(48.0f);
    EXPECT_EQ(tutorial->m_eventIndex, 5);
    EXPECT_EQ(PauseLevel(), 1);
    EXPECT_EQ(sign->IsSignShown(), 1);
    EXPECT_EQ(sign->GetKind(), 0);
    EXPECT_EQ(sign->GetHoldDuration(), CTutorial::kSignFrames);
    EXPECT_EQ(prompt->IsActive(), 1);
    EXPECT_EQ(prompt->GetKind(), 3);
    EXPECT_EQ(prompt->GetBlinks(), 2);
    // The same distance again fires nothing; row 5 waits for 50.
    tutorial->StepEvents(48.0f);
    tutorial->StepEvents(49.9f);
    EXPECT_EQ(tutorial->m_eventIndex, 5);
    tutorial->StepEvents(50.0f);
    EXPECT_EQ(tutorial->m_eventIndex, 6);

    // A jump past several rows fires them all, in order: the last sign and prompt stay.
    tutorial->StepEvents(241.0f);
    EXPECT_EQ(tutorial->m_eventIndex, 13);
    EXPECT_EQ(sign->GetKind(), 3);
    EXPECT_EQ(prompt->GetKind(), 2);
    EXPECT_EQ(tutorial->m_ended, 0);

    // Row 22 at 630 starts the ending; row 23 does nothing; the sentinel is never passed.
    const int fadesOut = UIMgr_GetCallLog()->fadeOut;
    tutorial->StepEvents(700.0f);
    EXPECT_EQ(tutorial->m_eventIndex, 24);
    EXPECT_EQ(tutorial->m_ended, 1);
    EXPECT_EQ(UIMgr_GetCallLog()->fadeOut, fadesOut + 1);
    EXPECT_EQ(SilencedRuns(), 1);
    tutorial->StepEvents(2.0e9f);
    EXPECT_EQ(tutorial->m_eventIndex, 24);
}

TEST_F(TutorialTest, ThePauseHoldsUntilTheSignHasLeftAndTheTimerCountsOnlyUnpausedFrames) {
    CTutorial* tutorial = StartedTutorial();
    ASSERT_NE(tutorial, nullptr);
    tutorial->m_lastDistance = 47.0f;
    tutorial->m_eventIndex = 2;
    tutorial->StepEvents(48.0f);
    ASSERT_EQ(PauseLevel(), 1);
    const float timer = tutorial->m_timer;
    int frames = 0;
    int hiddenWhilePaused = 0;
    for (; frames < 400 && PauseLevel() == 1; ++frames) {
        hiddenWhilePaused += tutorial->m_pTrackSign->IsSignShown() ? 0 : 1;
        Frame();
    }
    EXPECT_EQ(PauseLevel(), 0);
    EXPECT_EQ(tutorial->m_pTrackSign->IsSignShown(), 0);
    EXPECT_LE(hiddenWhilePaused, 1) << "the pause lifts in the frame after the sign has gone";
    EXPECT_GT(frames, 30) << "the sign holds 120 game-speed frames";
    // Only the frame that lifted the pause counted.
    EXPECT_FLOAT_EQ(tutorial->m_timer, timer + GetFrameDeltaGS());

    // The limit: past 3600 unpaused frames the ending starts, and the next mode follows the fade.
    tutorial->m_timer = CTutorial::kTimeLimit - 1.0f;
    PauseMgr_SetTopLevel(1);
    tutorial->m_pTrackSign->HideSign();
    Frame(); // lifts the pause, counts nothing yet
    EXPECT_EQ(tutorial->m_ended, 0);
    Frames(2);
    EXPECT_EQ(tutorial->m_ended, 1);
    EXPECT_EQ(SilencedRuns(), 1);
    for (int i = 0; i < 400 && !ModeCtrl_IsPendingRequest(); ++i)
        Frame();
    EXPECT_TRUE(ModeCtrl_IsPendingRequest());
    EXPECT_EQ(UIMgr_IsFadeFinished(), 1);
}

TEST_F(TutorialTest, ADispenserFaultHidesTheSignAndThePrompt) {
    CTutorial* tutorial = StartedTutorial();
    ASSERT_NE(tutorial, nullptr);
    const struct {
        int empty, error, drawn;
    } cases[] = {{0, 0, 2}, {1, 0, 0}, {0, 1, 0}, {0, 0, 2}};
    for (const auto& c : cases) {
        g_pTicketQueue->empty_fault = c.empty;
        g_pTicketQueue->error_fault = c.error;
        Frame();
        EXPECT_EQ(tutorial->m_drawnWidgets, c.drawn);
    }
}

TEST_F(TutorialTest, TheLogAppendsOneLinePerCallToTheDatedFile) {
    const std::string drive = ::testing::TempDir() + "tutorial-log-drive";
    std::filesystem::remove_all(drive);
    std::filesystem::create_directories(drive);
    const char* previous = std::getenv("VELOTREK_DRIVE_Y");
    const std::string kept = previous != nullptr ? previous : "";
    setenv("VELOTREK_DRIVE_Y", drive.c_str(), 1);
    const plat::LocalTime when = {2026, 3, 7, 9, 5, 0, 6, 0};
    plat::TestLocalTimeSet(&when);

    CTutorial tutorial(m_system.get());
    tutorial.m_timer = 12.5f;
    tutorial.m_eventIndex = 5;
    tutorial.m_lastDistance = 49.0f;
    EXPECT_TRUE(tutorial.WriteLog());
    tutorial.m_eventIndex = 22;
    EXPECT_TRUE(tutorial.WriteLog());
    plat::TestLocalTimeSet(nullptr);
    if (previous != nullptr)
        setenv("VELOTREK_DRIVE_Y", kept.c_str(), 1);
    else
        unsetenv("VELOTREK_DRIVE_Y");

    std::ifstream in(drive + "/VTBX/VT_Log/202603/07/VT_TutorialLog_20260307.log");
    ASSERT_TRUE(in.good());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "2026:03:07:09:05, m_fCounter:12.500000,CharacterGetRunDistanceAverage(0):0.000000,"
                        "m_iEventIndex:5,m_fRunDistance:49.000000,m_Event_Name:3,");
    EXPECT_EQ(lines[1].substr(lines[1].find("m_iEventIndex")), "m_iEventIndex:22,m_fRunDistance:49.000000,m_Event_Name:4,");
    std::filesystem::remove_all(drive);
}

} // namespace
