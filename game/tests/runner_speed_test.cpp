// The runner's speed model: the intro run's fixed 30 ending at run time 300 whatever the speed
// rate, and the dash raising the target from 35 to 77 over 18 frames and back, at full and at
// half game speed.
#include "runnertrack_support.h"

#include "runner/powerups.h"
#include "scene/scene_mgr.h"
#include "scene/scene_node.h"

#include "rovane/rv_task.h"

#include <memory>

using namespace runnertrack_test;

namespace {

// A bare parent task under which the scene manager can be created.
class RootTask : public RvTask {
public:
    explicit RootTask(RvTaskSystem* system) : RvTask(system) {}
};

// Adds an optional scene to the track fixture. Tests can start a runner on the bare track with
// Start, or inside a scene with StartInScene.
class RunnerSpeedModelTest : public RunnerTrackTest {
protected:
    void TearDown() override {
        // The runner is released while its scene still exists, and both pointers are cleared
        // before the base class cleans up, so it does not release the runner again. The null check
        // also lets the tests call this by hand between cases.
        if (runner != nullptr) runner->Release();
        runner = nullptr;
        tracker = nullptr;
        system_.reset();
        RunnerTrackTest::TearDown();
    }
    // A player's runner in a scene, its tracker on a long straight.
    void StartInScene() {
        system_ = std::make_unique<RvTaskSystem>();
        auto* root = new RootTask(system_.get());
        ASSERT_NE(SceneMgr::Create(root), nullptr);
        // Long enough that no test gets near the end: 600 frames at 30 units a second would be 300
        // units.
        run->AddStraight(100000.0f);
        run->Build();
        runner = new Character(false, 0, ZeVector{0, 0, 0, 1}, ZeQuaternion{0, 0, 0, 1});
        ASSERT_NE(runner->model, nullptr);
        // The tracker is attached by hand, so the pointer and the trackerCreated flag have to be
        // set together.
        tracker = new CharacterTracker(runner);
        runner->tracker = tracker;
        runner->trackerCreated = 1;
        // Sent only once the runner exists, so that it can receive the event.
        EventDispatch::GenerateEventNoArg("OnNewGameStarted");
    }
    void Frame() {
        runner->PreUpdate();
        runner->Play();
    }
    // The speed steps of a frame.
    void SpeedFrame() {
        // Play is left out here, so the frame runs only the preparation and the speed calculation.
        runner->PreUpdate();
        runner->UpdateSpeed();
    }

    std::unique_ptr<RvTaskSystem> system_;
};

TEST_F(RunnerSpeedModelTest, IntroRunsAtThirtyUntilRunTime300WhateverTheSpeedRate) {
    // Run time grows by the game speed each frame, so 300 takes 300 frames at full speed and 300 /
    // 0.5 = 600 at half. The speed rate does not enter into it.
    const struct {
        float gameSpeed;
        float rate;
        int introFrames;  // frames until run time reaches 300
    } cases[] = {{1.0f, 1.0f, 300}, {1.0f, 0.6f, 300}, {1.0f, 1.4f, 300}, {0.5f, 1.2f, 600}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.gameSpeed << " " << c.rate);
        // Each case gets a fresh runner and track. The framework's own SetUp and TearDown surround
        // the whole loop, so the cases have to rebuild things themselves.
        TearDown();
        SetUp();
        StartInScene();
        GameSpeed = c.gameSpeed;
        int frames = 0;
        while (runner->introRun && frames < 2000) {
            runner->speedRate = c.rate;
            Frame();
            ++frames;
            // The frame that ends the intro is left out. One more frame follows the loop, after
            // which a rate of 1.4 gives 1.4 x 35 = 49 where it was held at 30.
            if (runner->introRun) {
                ASSERT_FLOAT_EQ(runner->baseSpeed, 30.0f) << frames;
            }
        }
        EXPECT_EQ(frames, c.introFrames);
        EXPECT_NEAR(runner->runTime, 300.0f, 1e-2f);
        Frame();
        EXPECT_FLOAT_EQ(runner->baseSpeed, c.rate * 35.0f);
        EXPECT_FLOAT_EQ(CharacterGetSpeed(), c.rate * 35.0f);
    }
}

TEST_F(RunnerSpeedModelTest, DashRaisesTheTargetTo77OverEighteenFramesAndBlendsBack) {
    for (float gameSpeed : {1.0f, 0.5f}) {
        SCOPED_TRACE(gameSpeed);
        TearDown();
        SetUp();
        run->AddStraight(100000.0f);
        Start(35.0f);
        EventDispatch::GenerateEventNoArg("OnNewGameStarted");
        GameSpeed = gameSpeed;
        // The blend lasts 18 frames at full game speed and 36 at half, so it covers the same game
        // time in both.
        const int blend = int(18.0f / gameSpeed);
        // Ends the intro by hand; otherwise its fixed 30 would stand in for the run speed of 35.
        runner->introRun = 0;
        runner->targetSpeed = 35.0f;
        SpeedFrame();
        EXPECT_FLOAT_EQ(runner->currentSpeed, 35.0f);

        ASSERT_NE(DashGet(), nullptr);
        DashGet()->active = 1;
        SpeedFrame();  // the first dash frame: the blend starts at 0
        EXPECT_EQ(runner->dashing, 1);
        EXPECT_FLOAT_EQ(runner->targetSpeed, 35.0f);
        for (int f = 1; f <= blend; ++f) {
            const float before = runner->currentSpeed;
            SpeedFrame();
            // The target rises in a straight line over 77 - 35 = 42 units. Halfway, at frame 9 of
            // 18, it is 35 + 21 = 56.
            EXPECT_NEAR(runner->targetSpeed, 35.0f + 42.0f * float(f) / float(blend), 1e-3f) << f;
            // The speed itself climbs at only 10 units a second, about 0.167 a frame at full game
            // speed, so it trails far behind the target.
            EXPECT_NEAR(runner->currentSpeed - before, 10.0f / 60.0f * gameSpeed, 1e-4f) << f;
        }
        EXPECT_FLOAT_EQ(runner->targetSpeed, 77.0f);
        for (int f = 0; f < 5; ++f) SpeedFrame();
        EXPECT_FLOAT_EQ(runner->targetSpeed, 77.0f);
        // Held at a speed above the falling target for the fall-back.
        runner->currentSpeed = 70.0f;
        DashGet()->active = 0;
        SpeedFrame();
        EXPECT_EQ(runner->dashing, 0);
        EXPECT_FLOAT_EQ(runner->targetSpeed, 77.0f);
        EXPECT_NEAR(runner->currentSpeed, 70.0f + 10.0f / 60.0f * gameSpeed, 1e-4f);  // below the target: climbs
        for (int f = 1; f <= blend; ++f) {
            SpeedFrame();
            EXPECT_NEAR(runner->targetSpeed, 77.0f - 42.0f * float(f) / float(blend), 1e-3f) << f;
        }
        EXPECT_FLOAT_EQ(runner->targetSpeed, 35.0f);
        const float above = runner->currentSpeed;
        // The gap has to exceed one frame's braking step, or that step would be cut short at 35
        // and the 2 units expected below would not show.
        ASSERT_GT(above, 35.0f + 4.0f);
        SpeedFrame();
        EXPECT_NEAR(above - runner->currentSpeed, 2.0f * gameSpeed, 1e-4f);
        // Braking takes 2 units a frame, or 1 at half game speed, so 200 frames are ample to
        // settle on exactly 35.
        for (int f = 0; f < 200; ++f) SpeedFrame();
        EXPECT_FLOAT_EQ(runner->currentSpeed, 35.0f);
    }
}

TEST_F(RunnerSpeedModelTest, HeldTargetAndOverriddenAccelerationLastOneFrame) {
    run->AddStraight(1000.0f);
    Start(20.0f);
    runner->introRun = 0;
    // Both the held target and the override are one-shot. 60 units a second over one frame takes
    // the speed from 20 to 21, and the same frame clears both flags.
    runner->SetTargetSpeed(22.0f);
    runner->accelOverride = 1;
    runner->accelOverrideValue = 60.0f;  // one unit a frame
    SpeedFrame();
    EXPECT_FLOAT_EQ(runner->currentSpeed, 21.0f);
    EXPECT_FLOAT_EQ(runner->targetSpeed, 22.0f);
    EXPECT_EQ(runner->targetSpeedHeld, 0);
    EXPECT_EQ(runner->accelOverride, 0);
    SpeedFrame();  // back to the run speed at 10 a second
    EXPECT_FLOAT_EQ(runner->targetSpeed, 35.0f);
    EXPECT_NEAR(runner->currentSpeed, 21.0f + 10.0f / 60.0f, 1e-4f);
    // The ratio is measured against the normal run speed of 35, not against the current target.
    EXPECT_NEAR(runner->speedRatio, runner->currentSpeed / 35.0f, 1e-6f);
}

} // namespace
