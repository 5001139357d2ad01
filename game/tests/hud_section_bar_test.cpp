// The section progress bar over the sample bank: the reached length over play kind and phase
// (with the missing or empty phase data counting as the whole section), the fill to the target
// slowing near its end with the goal animation, skipping, both ways of closing, and a target that
// adds up.
#include "endgame_support.h"

#include "ui/section_bar.h"

#include <cmath>
#include <limits>

namespace {

using endgametest::EndGameTest;

// Progress through the current section by `fraction`, from phase data of 1000 left with 400 net.
CUISectionProgress At(int arcade, int phase, float fraction, bool data = true) {
    CUISectionProgress p;
    p.arcade = arcade;
    p.phase = phase;
    p.haveData = data ? 1 : 0;
    p.remaining = 1000.0f;
    p.remainingNet = 400.0f;
    p.distance = 600.0f + fraction * 400.0f;
    return p;
}

TEST(SectionBarRules, TheReachedLengthFollowsPlayKindAndPhase) {
    const struct {
        const char* name;
        CUISectionProgress progress;
        float length;
    } cases[] = {
        {"arcade 1, half", At(1, 1, 0.5f), 166 + 0.5f * 174},
        {"arcade 1, no data", At(1, 1, 0.5f, false), 340},
        {"arcade 2, quarter", At(1, 2, 0.25f), 340 + 0.25f * 131},
        {"arcade 3", At(1, 3, 0.5f), 0},
        {"arcade 4, half", At(1, 4, 0.5f), 471 + 0.5f * 131},
        {"arcade 5, none", At(1, 5, 0.0f), 602},
        {"arcade 6, three quarters", At(1, 6, 0.75f), 733 + 0.5f * 192},
        {"arcade 6, quarter", At(1, 6, 0.25f), 733 + 0.25f * 192},
        {"arcade 6, no data", At(1, 6, 0.25f, false), 925},
        {"arcade 7", At(1, 7, 0.5f), 0},
        {"redemption 1, half", At(0, 1, 0.5f), 166 + 0.5f * 174},
        {"redemption 3, half", At(0, 3, 0.5f), 471 + 0.5f * 131},
        {"redemption 5, 0.6", At(0, 5, 0.6f), 733 + 0.5f * 192},
        {"redemption 5, 0.4", At(0, 5, 0.4f), 733 + 0.4f * 192},
        {"redemption 6", At(0, 6, 0.5f), 0},
        {"past the section end", At(1, 2, 1.5f), 471},
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(CUISectionBar::ReachedLength(c.progress), c.length) << c.name;
    }
    // No net length left (the end of a game) or a broken distance: the whole section.
    CUISectionProgress empty = At(1, 2, 0.5f);
    for (float net : {0.0f, -5.0f}) {
        empty.remainingNet = net;
        EXPECT_FLOAT_EQ(CUISectionBar::ReachedLength(empty), 471.0f) << net;
    }
    CUISectionProgress broken = At(0, 4, 0.5f);
    broken.distance = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FLOAT_EQ(CUISectionBar::ReachedLength(broken), 733.0f);
    CUISectionProgress goal = At(1, 3, 0.0f);
    goal.goal = 1;
    EXPECT_FLOAT_EQ(CUISectionBar::ReachedLength(goal), 925.0f);
}

class SectionBarTest : public EndGameTest {
protected:
    static void Frame(CUISectionBar& w) {
        Tick();
        w.Update();
    }
    template <typename F>
    static int FramesUntil(CUISectionBar& w, F done, int limit = 2000) {
        int n = 0;
        while (!done() && n < limit) {
            Frame(w);
            ++n;
        }
        return n;
    }
};

TEST_F(SectionBarTest, TheFillSlowsNearItsEndAndTheGoalPlaysItsAnimation) {
    CUISectionBar w;
    CUISectionProgress goal;
    goal.goal = 1;
    w.StartWith(goal);
    EXPECT_FLOAT_EQ(w.m_target, 925.0f);
    EXPECT_EQ(w.m_state, 0);
    // 11 frames of waiting, the bar's entry (20) and the face's (20).
    EXPECT_NEAR(FramesUntil(w, [&] { return w.m_state == 3; }), 11 + 20 + 20, 2);
    EXPECT_EQ(w.m_face.GetMotion(), 2);
    EXPECT_EQ(w.m_bar.GetMotion(), 2);
    float lastX = w.m_faceX;
    float firstStep = -1.0f;
    float lastStep = -1.0f;
    int frames = 0;
    while (!w.IsFinished() && frames < 2000) {
        Frame(w);
        ++frames;
        const float step = w.m_faceX - lastX;
        if (step > 0.0f && firstStep < 0.0f) firstStep = step;
        if (step > 0.0f && !w.IsFinished()) lastStep = step;
        EXPECT_LE(w.m_faceX, 925.0f);
        lastX = w.m_faceX;
    }
    ASSERT_EQ(w.IsFinished(), 1);
    EXPECT_LT(lastStep, firstStep) << "slower near the end";
    EXPECT_FLOAT_EQ(w.m_faceX, 925.0f);
    EXPECT_FLOAT_EQ(w.m_fillFrame, (925.0f - 166.0f) / 8.56f + 6.0f);
    EXPECT_EQ(PictureOf(w.m_bar), fsgen::kEgBarFill0 + int32_t(w.m_fillFrame) / 10);
    EXPECT_EQ(w.m_state, 4);
    EXPECT_EQ(w.m_bar.GetMotion(), 3);
    Frame(w);
    EXPECT_EQ(PictureOf(w.m_bar), fsgen::kEgBarGoal);
    // Finished: skipping changes nothing.
    w.SkipToEnd();
    EXPECT_EQ(w.m_state, 4);
    EXPECT_GT(w.m_bar.GetFrame(), 0.0f);
}

TEST_F(SectionBarTest, SkippingJumpsToTheTargetAndClosingGoesAtOnceOrLeaves) {
    for (int goal : {0, 1}) {
        SCOPED_TRACE(goal);
        CUISectionBar w;
        CUISectionProgress p = At(1, 2, 0.5f);
        p.goal = goal;
        w.StartWith(p);
        Frame(w);
        w.SkipToEnd();
        EXPECT_EQ(w.IsFinished(), 1);
        EXPECT_FLOAT_EQ(w.m_faceX, w.m_target);
        EXPECT_FLOAT_EQ(w.m_fillFrame, (w.m_target - 166.0f) / 8.56f + 6.0f);
        EXPECT_EQ(w.m_face.GetMotion(), 2);
        EXPECT_EQ(w.m_state, goal ? 4 : 3);
        EXPECT_EQ(w.m_bar.GetMotion(), goal ? 3 : 2);
        // The face leaves (20 frames), then the bar (20).
        w.Finish(1);
        EXPECT_EQ(w.m_state, 5);
        EXPECT_NEAR(FramesUntil(w, [&] { return w.m_active == 0; }), 40, 2);
        EXPECT_EQ(w.m_state, CUISectionBar::kIdle);
    }
    CUISectionBar w;
    w.StartWith(At(1, 1, 0.5f));
    w.Finish(0);
    EXPECT_EQ(w.m_active, 0);
}

TEST_F(SectionBarTest, TheTargetAddsUpAndAnEmptyLengthFillsNothing) {
    CUISectionBar w;
    w.StartWith(At(1, 1, 0.5f));
    w.StartWith(At(0, 1, 0.0f));
    EXPECT_FLOAT_EQ(w.m_target, 253.0f + 166.0f);
    // A phase that adds nothing leaves the fill at its start.
    CUISectionBar none;
    none.StartWith(At(1, 3, 0.5f));
    FramesUntil(none, [&] { return none.IsFinished() != 0; }, 300);
    EXPECT_EQ(none.IsFinished(), 1);
    EXPECT_FLOAT_EQ(none.m_faceX, 166.0f);
    EXPECT_FLOAT_EQ(none.m_fillFrame, 6.0f);
}

} // namespace
