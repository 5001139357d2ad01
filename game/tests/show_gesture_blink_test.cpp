// The runner's blink after a stumble: its body node hidden on frames 13..23 and 37..47 of the
// second, shown again from 48, left as it was once the second has passed, and shown by
// ShowRunner; a stumble in a set piece blinks without a new motion.
#include "runnertrack_support.h"
#include "score_test_support.h"

#include "runner/stumble_blink.h"

#include <vector>

using namespace runnertrack_test;

namespace {

class StumbleBlinkTest : public RunnerTrackTest {
protected:
    void SetUp() override {
        RunnerTrackTest::SetUp();
        run->AddStraight(500.0f);
        Start(0.0f);
        GiveBody();
    }
    bool Visible() const { return bodyNode->IsVisible(); }
};

TEST_F(StumbleBlinkTest, HiddenOnTheSecondHalfOfEachPeriod) {
    StumbleBlink blink(runner);
    std::vector<int> hidden;
    for (int frame = 1; frame <= 59; ++frame) {
        blink.Update();
        ASSERT_EQ(blink.time, float(frame));
        if (!Visible()) hidden.push_back(frame);
        EXPECT_EQ(blink.IsDone(), 0) << frame;
    }
    std::vector<int> expected;
    for (int f = 13; f <= 23; ++f) expected.push_back(f);
    for (int f = 37; f <= 47; ++f) expected.push_back(f);
    EXPECT_EQ(hidden, expected);
    blink.Update();
    EXPECT_EQ(blink.IsDone(), 1);
    EXPECT_TRUE(Visible());
}

TEST_F(StumbleBlinkTest, PastTheEndTheFlagStaysUntilShowRunner) {
    // The last update inside the second sets the flag at `last`; the next one jumps to 61.
    struct Case {
        float last;
        bool visible;
    } const cases[] = {{59.5f, true}, {47.5f, false}, {23.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.last);
        StumbleBlink blink(runner);
        blink.time = c.last - 1.0f;
        blink.Update();
        ASSERT_EQ(blink.time, c.last);
        ASSERT_EQ(Visible(), c.visible);
        blink.time = 60.0f;  // with this frame's delta of 1: 61
        blink.Update();
        ASSERT_EQ(blink.time, 61.0f);
        EXPECT_EQ(blink.IsDone(), 1);
        EXPECT_EQ(Visible(), c.visible);
        blink.ShowRunner();
        EXPECT_TRUE(Visible());
    }
}

TEST_F(StumbleBlinkTest, WithoutABodyNothingBreaks) {
    StumbleBlink none(nullptr);
    none.Update();
    none.ShowRunner();
    EntityObj* holder = runner->holderEntity;
    runner->holderEntity = nullptr;
    StumbleBlink bodiless(runner);
    for (int i = 0; i < 70; ++i) bodiless.Update();
    bodiless.ShowRunner();
    EXPECT_EQ(bodiless.IsDone(), 1);
    runner->holderEntity = holder;
}

// The held rings are gone once the blink starts, in a set piece as on the run, and a set piece
// keeps the runner's motion state.
class StumbleRingsTest : public ScoreTest {};

TEST_F(StumbleRingsTest, RingsClearedOnTheRunAndInASetPiece) {
    MakeScore();
    for (int32_t setPiece : {0, 1}) {
        SCOPED_TRACE(setPiece);
        Character* runner = Runner();
        runner->inSetPiece = setPiece;
        runner->moveState = RUNNER_STATE_RUN;
        Score_AddRings(7, 0);
        ASSERT_EQ(Score_GetRingCount(), 7);
        StumbleBlink blink(runner);
        EXPECT_EQ(Score_GetRingCount(), 0);
        EXPECT_EQ(runner->moveState, RUNNER_STATE_RUN);
        EXPECT_EQ(runner->inSetPiece, setPiece);
    }
}

}  // namespace
