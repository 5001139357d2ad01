// The gesture HUD's countdown and state words, the prompt's blinks and the track sign's hold.
#include "app/frame_timer.h"
#include "ui/gesture_widgets.h"

#include <gtest/gtest.h>

namespace {

// These tests step frame-counted widgets by hand and read their state back after an exact number
// of updates. The fixture starts the frame timer at 60 fps with GameSpeed 1, so the frame counts
// in the tests hold. The gesture HUD must first be opened and updated until it is settled;
// StartCountdown then leads through the arrow's blinks to the ring and the countdown. The prompt
// and the sign are driven straight from their Show calls.
class GestureWidgetTest : public ::testing::Test {
protected:
    void SetUp() override {
        FrameTimer_Init(kFrameTimerGameConfig);
        FrameTimer_SetFps(60);
        GameSpeed = 1.0f;
    }
    void TearDown() override { FrameTimer_Exit(); }
};

TEST_F(GestureWidgetTest, CountdownRunsDownToZeroAndSetsTimeUp) {
    CUIGesture hud;
    hud.Open();
    while (hud.IsSettled() == 0) hud.Update();
    hud.SetArrowState(4, 1);  // ignored
    hud.StartCountdown(12.0f, 2);
    EXPECT_EQ(hud.GetArrowState(2), 1);
    EXPECT_EQ(hud.GetArrowState(4), 0);
    // The arrow blinks 10 frames before the ring and the countdown start.
    int blinkFrames = 0;
    while (hud.IsCountdownRunning() == 0 && blinkFrames < 20) {
        hud.Update();
        ++blinkFrames;
    }
    EXPECT_EQ(blinkFrames, 10);
    for (int i = 0; i < 10; ++i) hud.Update();
    // One is left here, not two: of the 12 frames, one was already spent when the blink loop
    // ended, and these ten updates take 11 down to 1.
    EXPECT_NEAR(hud.GetCountdownLeft(), 1.0f, 1e-3f);
    EXPECT_EQ(hud.IsTimeUp(), 0);
    hud.Update();
    hud.Update();
    // Two updates from 1.0 would pass below zero, so the exact 0 shows that the count is clamped.
    EXPECT_EQ(hud.GetCountdownLeft(), 0.0f);
    hud.Update();  // the ring passes its end
    EXPECT_EQ(hud.IsTimeUp(), 1);
    hud.ShowInputResult(1);
    EXPECT_EQ(hud.GetVerdict(), 1);
    hud.ShowGrade(3);
    EXPECT_EQ(hud.IsGradeShown(), 1);
    hud.HideGrade();
    for (int i = 0; i < 41; ++i) hud.Update();
    EXPECT_EQ(hud.IsGradeShown(), 0);
}

TEST_F(GestureWidgetTest, TheWarningShowsFromRingFrame72UntilTheVerdict) {
    CUIGesture hud;
    hud.Open();
    while (hud.IsSettled() == 0) hud.Update();
    hud.StartCountdown(96.0f, 0);  // one ring frame per update
    while (hud.IsCountdownRunning() == 0) hud.Update();
    int firstShown = -1;
    // The cap keeps a warning that fails to appear from hanging the test; firstShown then stays -1
    // and the check below fails.
    for (int i = 0; i < 90 && firstShown < 0; ++i) {
        hud.Update();
        if (hud.IsWarningShown()) firstShown = static_cast<int>(hud.GetRingFrame());
    }
    EXPECT_EQ(firstShown, 72);
    hud.ShowInputResult(0);
    EXPECT_EQ(hud.IsWarningShown(), 0);
}

TEST_F(GestureWidgetTest, AWindowOfNoLengthEndsOnTheCountdownsFirstUpdate) {
    for (float length : {0.0f, -5.0f}) {
        CUIGesture hud;
        hud.Open();
        while (hud.IsSettled() == 0) hud.Update();
        hud.StartCountdown(length, 0);
        int frames = 0;
        // A window of no length may reach its end without being seen to run, so either state ends
        // the loop. The cap of 20 leaves room for the ten blink frames before it.
        while (hud.IsCountdownRunning() == 0 && hud.IsTimeUp() == 0 && frames < 20) {
            hud.Update();
            ++frames;
        }
        EXPECT_EQ(hud.IsTimeUp(), 1) << length << ": ended on the countdown's first update";
        EXPECT_EQ(hud.GetRingFrame(), 96.0f) << length;
        EXPECT_EQ(hud.GetCountdownLeft(), 0.0f) << length;
        EXPECT_EQ(hud.IsCountdownRunning(), 0) << length;
    }
}

TEST_F(GestureWidgetTest, PromptWithNoBlinksLightsOnceThenGoesInactive) {
    CUIGesturePrompt prompt;
    EXPECT_EQ(prompt.GetKind(), -1);
    prompt.Show(3, 0);
    EXPECT_EQ(prompt.IsActive(), 1);
    int frames = 0;
    while (prompt.IsActive() != 0 && frames < 100) {
        prompt.Update();
        ++frames;
    }
    EXPECT_GE(frames, 25);
    EXPECT_LE(frames, 27);
    EXPECT_EQ(prompt.GetKind(), 3);
}

TEST_F(GestureWidgetTest, SignRepeatingItsKindOnlyChangesTheHold) {
    CUITrackSign sign;
    sign.ShowSign(2, 30);
    EXPECT_EQ(sign.IsSignShown(), 1);
    sign.Update();  // entered
    for (int i = 0; i < 30; ++i) sign.Update();
    EXPECT_EQ(sign.IsSignShown(), 1);
    sign.ShowSign(2, 60);
    EXPECT_EQ(sign.GetHoldDuration(), 60);
    // The second ShowSign changes the limit to 60 but keeps the frames already held: 30 + 29 = 59
    // still shows the sign, and two more updates take it away. A restarted hold would still show
    // it after these 31 updates.
    for (int i = 0; i < 29; ++i) sign.Update();
    EXPECT_EQ(sign.IsSignShown(), 1);
    for (int i = 0; i < 2; ++i) sign.Update();
    EXPECT_EQ(sign.IsSignShown(), 0);
    sign.SetWarning(1);
    EXPECT_EQ(sign.IsWarningShown(), 1);
    sign.SetWarning(0);
    sign.Update();
    EXPECT_EQ(sign.IsWarningShown(), 0);
}

} // namespace
