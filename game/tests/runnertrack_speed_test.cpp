// The runner's speed on a straight run at 60 Hz: the intro climb, the climb to the run speed
// after it, both at half game speed, and the tracker's distance growing by speed x delta / 60.
#include "runnertrack_support.h"

using namespace runnertrack_test;

namespace {

class RunnerSpeedTest : public RunnerTrackTest {
protected:
    // The speed steps of the runner's frame, then the tracker's advance.
    void SpeedFrame() {
        runner->PreUpdate();
        runner->UpdateSpeed();
        const float speed = runner->currentSpeed;
        const float before = tracker->GetTotalDistance();
        tracker->Advance();
        EXPECT_NEAR(tracker->GetTotalDistance() - before, speed * GetFrameDeltaGS() / 60.0f, 1e-4f);
    }
    // Frames until the current speed reaches `target`, or -1 within `limit`.
    int FramesTo(float target, int limit) {
        for (int frame = 1; frame <= limit; ++frame) {
            SpeedFrame();
            if (std::fabs(runner->currentSpeed - target) < 2e-3f) return frame;  // float sums drift
        }
        return -1;
    }
};

TEST_F(RunnerSpeedTest, IntroClimbsToThirtyThenTheRunSpeedAtEitherGameSpeed) {
    struct Case {
        float gameSpeed;
        int introFrames;  // 10 to 30 at 5 a second
        int runFrames;    // 30 to 35 at 10 a second
    } cases[] = {{1.0f, 240, 30}, {0.5f, 480, 60}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gameSpeed);
        if (runner != nullptr) runner->Release();
        runner = nullptr;
        run = std::make_unique<RunFixture>();
        run->AddStraight(100000.0f);
        Start(0.0f);
        runner->currentSpeed = 10.0f;
        GameSpeed = c.gameSpeed;
        EXPECT_EQ(runner->introRun, 1);
        SpeedFrame();
        EXPECT_NEAR(runner->currentSpeed, 10.0f + 5.0f / 60.0f * c.gameSpeed, 1e-4f);
        EXPECT_EQ(FramesTo(30.0f, 2000), c.introFrames - 1);
        for (int i = 0; i < 10; ++i) SpeedFrame();
        EXPECT_NEAR(runner->currentSpeed, 30.0f, 1e-4f);
        runner->introRun = 0;  // what the frame does at runTime 300
        EXPECT_EQ(FramesTo(35.0f, 2000), c.runFrames);
        SpeedFrame();
        EXPECT_NEAR(runner->currentSpeed, 35.0f, 1e-4f);
    }
}

TEST_F(RunnerSpeedTest, ConstructedRunnerStartsAtTen) {
    run->AddStraight(100.0f);
    Start(0.0f);
    Character fresh(false, 0);
    EXPECT_FLOAT_EQ(fresh.currentSpeed, 10.0f);
    EXPECT_FLOAT_EQ(fresh.targetSpeed, 35.0f);
}

} // namespace
