// The UI manager's in-game widgets, the dispenser counter panel and the game's sub-screens.
#include "ui/credit_mgr.h"
#include "ui/demo.h"
#include "ui/fireworks.h"
#include "ui/jackpot.h"
#include "ui/screens.h"
#include "ui/staff_roll.h"
#include "ui/tutorial.h"
#include "ui/tessaly.h"
#include "ui/ui_mgr.h"
#include "ui/widgets.h"

#include "rovane/rv_task.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

class RootTask : public RvTask {
public:
    using RvTask::RvTask;
};

// Creates the UI manager as a task under a root. The tests steer it through the free functions and
// read the widgets' fields through the global pointer.
class UIMgrTest : public ::testing::Test {
protected:
    void SetUp() override {
        system_ = std::make_unique<RvTaskSystem>();
        root_ = new RootTask(system_.get());
        ASSERT_NE(UIMgr_Create(root_), nullptr);
    }
    void TearDown() override {
        // Destroying the task system destroys the manager too, which must clear the global pointer
        // so that later calls see that there is none.
        system_.reset();
        EXPECT_EQ(g_CUIMgr, nullptr);
    }
    void Frame() { system_->RunUpdate(); }

    std::unique_ptr<RvTaskSystem> system_;
    RootTask* root_ = nullptr;
};

TEST_F(UIMgrTest, TheEndOfGameWidgetsAreReachedThroughTheManager) {
    UIMgr_CreateGameUI();
    // This pointer stays good after UIMgr_DestroyGameUI, which removes the game widgets and leaves
    // the manager in place.
    CUIMgr* m = g_CUIMgr;
    ASSERT_NE(m->m_pResult, nullptr);
    ASSERT_NE(m->m_pPayOut, nullptr);
    ASSERT_NE(m->m_pJackpot, nullptr);
    ASSERT_NE(m->m_pFireWork, nullptr);
    ASSERT_NE(m->m_pSectionBar, nullptr);
    ASSERT_NE(m->m_pResultBanner, nullptr);
    UIMgr_ResultStart();
    EXPECT_EQ(m->m_pResult->m_shown, 1);
    UIMgr_ResultShow(0);
    EXPECT_EQ(m->m_pResult->m_shown, 0);
    UIMgr_SetFireWorkFadeIn();
    EXPECT_EQ(m->m_pFireWork->m_shown, 1);
    UIMgr_MuteFireWork();
    EXPECT_EQ(m->m_pFireWork->m_soundOn, 0);
    UIMgr_SetFireWorkFadeOut();
    EXPECT_EQ(m->m_pFireWork->m_shown, 0);
    // The log counts calls, so it is read here, before the second fade-in further down.
    EXPECT_EQ(UIMgr_GetCallLog()->fireWorkFadeIn, 1);
    EXPECT_EQ(UIMgr_GetCallLog()->fireWorkFadeOut, 1);
    UIMgr_SetJackpotFadeIn();
    EXPECT_EQ(m->m_pJackpot->m_shown, 1);
    EXPECT_EQ(m->m_pJackpot->m_digitCount, 1) << "no jackpot tickets: one zero digit";
    UIMgr_SectionBarStart();
    EXPECT_EQ(m->m_pSectionBar->m_active, 1);
    // With 0 the bar stops at once. With 1, as the next test shows, it first goes into state 5.
    UIMgr_SectionBarFinish(0);
    EXPECT_EQ(m->m_pSectionBar->m_active, 0);
    UIMgr_ResultBannerStart();
    EXPECT_EQ(m->m_pResultBanner->m_active, 1);
    // A second argument of 0 ends the banner at once; 1 sends it into phase 2 instead.
    UIMgr_ResultBannerLeave(0, 0);
    EXPECT_EQ(m->m_pResultBanner->m_active, 0);
    EXPECT_EQ(UIMgr_DestroyGameUI(), 1);
    EXPECT_EQ(m->m_pJackpot, nullptr);
    EXPECT_EQ(m->m_pFireWork, nullptr);
    UIMgr_SetFireWorkFadeIn(); // without the widgets: nothing
    UIMgr_SetJackpotFadeOut();
    UIMgr_MuteFireWork();
    // Queries answer 0 once the widget behind them is gone.
    EXPECT_EQ(UIMgr_ResultIsFinished(), 0);
}

TEST_F(UIMgrTest, WidgetsKeepWhatTheyAreTold) {
    UIMgr_CreateGameUI();
    CUIMgr* m = g_CUIMgr;
    UIMgr_PayOutFadeIn();
    EXPECT_EQ(UIMgr_PayOutSetCount(17), 1);
    UIMgr_PayOutSetFaultShown(1);
    // The count is passed as a whole number and kept as a float.
    EXPECT_EQ(m->m_pPayOut->m_count, 17.0f);
    EXPECT_EQ(UIMgr_PayOutIsFaultShown(), 1);
    UIMgr_PayOutSetFaultShown(0);
    EXPECT_EQ(UIMgr_PayOutIsFaultShown(), 0);

    UIMgr_SectionBarStart();
    UIMgr_SectionBarFinish(1);
    EXPECT_EQ(m->m_pSectionBar->m_state, 5) << "the face leaves first";

    UIMgr_ResultBannerStart();
    UIMgr_ResultBannerSetDashFlag();
    UIMgr_ResultBannerLeave(0, 1);
    // The dash flag set before the banner leaves is still readable afterwards, and setting it does
    // not touch the runner flag.
    EXPECT_EQ(UIMgr_ResultBannerGetDashFlag(), 1);
    EXPECT_EQ(UIMgr_ResultBannerGetRunnerFlag(), 0);
    EXPECT_EQ(m->m_pResultBanner->m_phase, 2) << "leaving for good";

    UIMgr_PlacePopupSetPlace(7); // no place pop-up yet: nothing
}

TEST_F(UIMgrTest, WithoutManagerEveryQueryAnswersItsDefault) {
    // Takes the manager away in the middle of the test, so each call below meets a null global.
    system_.reset();
    ASSERT_EQ(g_CUIMgr, nullptr);
    UIMgr_CreateGameUI();
    UIMgr_ResultStart();
    EXPECT_EQ(UIMgr_Exists(), 0);
    EXPECT_EQ(UIMgr_ResultIsComplete(), 0);
    EXPECT_EQ(UIMgr_PayOutFadeIn(), 0);
    EXPECT_EQ(UIMgr_CounterPanelIn(), 0);
    EXPECT_EQ(UIMgr_CounterPanelReset(), 0);
    EXPECT_EQ(UIMgr_FreeGameUI(), 0);
    // These two answer 1 where the queries above answer 0. A caller waiting for a fade to end is
    // therefore not held up when there is no manager.
    EXPECT_EQ(UIMgr_IsFadeFinished(), 1);
    EXPECT_EQ(CreditMgr_IsFreePlay(), 1);
}

// The counter panel exists only once the resident bank is loaded; the test builds it directly.
TEST_F(UIMgrTest, CounterPanelIsBuiltOnlyWithItsBank) {
    // An update pass without the bank must not build the panel.
    Frame();
    EXPECT_EQ(g_CUIMgr->m_pCounterPanel, nullptr);
    EXPECT_EQ(UIMgr_CounterPanelIn(), 0);
    // Skips the wait for the bank and builds the base widgets straight away.
    g_CUIMgr->CreateBaseWidgets();
    EXPECT_EQ(UIMgr_CounterPanelIn(), 1);
    // The game UI's teardown keeps the base widgets.
    UIMgr_CreateGameUI();
    UIMgr_DestroyGameUI();
    EXPECT_NE(g_CUIMgr->m_pCounterPanel, nullptr);
}

// The two count calls differ in the second argument of SetState: 1 for kCount, 0 for
// kCountNoFigure.
enum Call { kIn, kOut, kCount, kCountNoFigure, kReset };

// A call answers 1 when it changes the panel and 0 when it is turned down. A hidden panel takes
// any state. A shown error gives way to a count but not to the empty picture, and a shown count is
// not replaced by the empty picture either. In the row out, reset, in, the reset hides the error,
// so the last call is accepted and shows empty.
TEST(CounterPanelTest, ChangesFollowThePanelsRules) {
    const struct {
        const char* name;
        std::vector<Call> calls;
        std::vector<int> results;
        int shown;
        // Reset hides the panel but leaves its picture, and a panel that was never shown already
        // has the error picture. That is why the reset rows end with different pictures.
        int picture;
    } cases[] = {
        {"in shows empty", {kIn}, {1}, 1, COUNTERPANEL_EMPTY},
        {"out shows error", {kOut}, {1}, 1, COUNTERPANEL_ERROR},
        {"in after out keeps the error", {kOut, kIn}, {1, 0}, 1, COUNTERPANEL_ERROR},
        {"count replaces a shown error", {kOut, kCount}, {1, 1}, 1, COUNTERPANEL_COUNT},
        {"in after count keeps the count", {kCount, kIn}, {1, 0}, 1, COUNTERPANEL_COUNT},
        {"reset of a shown panel", {kIn, kReset}, {1, 1}, 0, COUNTERPANEL_EMPTY},
        {"reset twice", {kIn, kReset, kReset}, {1, 1, 0}, 0, COUNTERPANEL_EMPTY},
        {"reset of a hidden panel", {kReset}, {0}, 0, COUNTERPANEL_ERROR},
        {"in after a reset shows again", {kOut, kReset, kIn}, {1, 1, 1}, 1, COUNTERPANEL_EMPTY},
        {"count without figure", {kCountNoFigure}, {1}, 1, COUNTERPANEL_COUNT},
        {"a second count changes nothing", {kCount, kCount}, {1, 0}, 1, COUNTERPANEL_COUNT},
        {"out twice changes once", {kOut, kOut}, {1, 0}, 1, COUNTERPANEL_ERROR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CUICounterPanel panel;
        // The loop indexes the results by call number, so a table row with lists of unequal length
        // must stop here.
        ASSERT_EQ(c.calls.size(), c.results.size());
        for (size_t i = 0; i < c.calls.size(); ++i) {
            int r = 0;
            switch (c.calls[i]) {
            case kIn: r = panel.SetState(COUNTERPANEL_EMPTY, 0); break;
            case kOut: r = panel.SetState(COUNTERPANEL_ERROR, 0); break;
            case kCount: r = panel.SetState(COUNTERPANEL_COUNT, 1); break;
            case kCountNoFigure: r = panel.SetState(COUNTERPANEL_COUNT, 0); break;
            case kReset: r = panel.Reset(); break;
            }
            EXPECT_EQ(r, c.results[i]) << "call " << i;
        }
        EXPECT_EQ(panel.IsShown(), c.shown);
        EXPECT_EQ(panel.GetPicture(), c.picture);
    }
}

TEST(CounterPanelTest, FigureWithoutTicketsIsOneZeroDigit) {
    CUICounterPanel panel;
    panel.SetState(COUNTERPANEL_COUNT, 1);
    EXPECT_EQ(panel.GetFigure(), 0u);
    // Zero is still drawn as a digit, so the count does not drop to 0.
    EXPECT_EQ(panel.GetDigitCount(), 1u);
}

TEST(SpriteWrapperTest, PlayerKeepsMotionAndFrameAndBuildsNoScene) {
    Tessaly::CScene scene;
    CTsTextureCrops crops;
    CTsPlayer player;
    // -1 means no frame count is known. It stays -1 after Start, because the scene handed over
    // here is empty.
    EXPECT_EQ(player.GetFrameCount(), -1);
    EXPECT_EQ(player.Start(&crops, &scene, true, 2.0f, 4000), 1);
    EXPECT_EQ(player.GetDepth(), 4000);
    EXPECT_EQ(player.GetTextureCrops(), &crops);
    player.SetMotion(3);
    player.SetFrame(12.0f);
    EXPECT_EQ(player.GetMotion(), 3);
    EXPECT_FLOAT_EQ(player.GetFrame(), 12.0f);
    EXPECT_EQ(player.GetFrameCount(), -1);
    EXPECT_EQ(player.Draw(), 0);
    // Queuing an end motion leaves looping off, so the current motion can run out and make way for
    // motion 5.
    player.QueueEndMotion(5);
    EXPECT_FALSE(player.GetLoop());
    EXPECT_EQ(player.SkipToEnd(), -1);
    EXPECT_EQ(player.GetMotion(), 5) << "the queued motion is switched to";
    // The queue is emptied by the switch; -1 stands for no queued motion.
    EXPECT_EQ(player.GetQueuedMotion(), -1);
}

// A game manager stand-in: the screens report through the game manager's message function,
// which has no manager here; the screens keep what they sent.
class SubScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        system_ = std::make_unique<RvTaskSystem>();
        root_ = new RootTask(system_.get());
    }
    void TearDown() override { system_.reset(); }
    // Kill is recorded as a bit in the task's flags, so a screen's end can be seen while the
    // object still exists.
    static bool Killed(const RvTask* t) { return (t->GetTaskFlags() & RV_TASK_KILLED) != 0; }

    std::unique_ptr<RvTaskSystem> system_;
    RootTask* root_ = nullptr;
};

// One pass alone must not end the screen. It takes the finished mark and then another update pass,
// in that order.
TEST_F(SubScreenTest, EndingWaitsForItsEnd) {
    CEndingScreen* ending = Ending_Create(root_);
    ASSERT_NE(ending, nullptr);
    system_->RunUpdate();
    EXPECT_FALSE(Killed(ending));
    Ending_SetFinished();
    system_->RunUpdate();
    // Read through the same pointer straight after the pass, which works because killing marks the
    // task and does not free it there.
    EXPECT_TRUE(Killed(ending));
}

} // namespace
