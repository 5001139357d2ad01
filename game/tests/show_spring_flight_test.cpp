// The runner's spring: the height curve, the next-track signal by stage type, the wait at the
// top, the power-ups that end there, the landing with its catch-up speed, the flight rates that
// are read safely and the clouds.
#include "runnertrack_support.h"

#include "app/game_mgr.h"
#include "runner/powerups.h"
#include "scene/rigid_body.h"
#include "scene/scene_mgr.h"

#include <limits>

using namespace runnertrack_test;

namespace {

constexpr int kSignalCreateNextTrack = 10;

class SpringTest : public RunnerTrackTest {
protected:
    void SetUp() override {
        RunnerTrackTest::SetUp();
        stage = std::make_unique<StageFixture>();
        gameMgr = new CGameMgr(stage->Root());
        if (SceneGetRootNode() == nullptr) SceneMgr::Create(stage->Root());
        SetNumber("SPRING_ASCENT_SPEED_RATE", 1.0f);
        SetNumber("SPRING_DESCENT_SPEED_RATE", 1.0f);
        // A run whose last straight ends in a spring across the three lanes.
        run->AddStraight(200.0f);
        run->AddStraight(200.0f);
        for (int lane = 0; lane < 3; ++lane) stage->AddEntry(390.0f, lane, 1024);
    }
    // The whole runner (scene, curve and cloud node) with a tracker on the run.
    void StartWhole(float speed) {
        run->Build();
        const ZeVector at = {0.0f, 0.0f, 0.0f, 1.0f};
        const ZeQuaternion turn = {0.0f, 0.0f, 0.0f, 1.0f};
        runner = new Character(false, 0, at, turn);
        runner->hasTracker = 0;
        tracker = new CharacterTracker(runner);
        runner->tracker = tracker;
        runner->trackerCreated = 1;
        runner->currentSpeed = speed;
    }
    void Launch(int stageType) {
        GmMgr_SetStageType(stageType);
        StartWhole(35.0f * 60.0f);
        runner->SpringStart();
    }
    // Frames of UpdateSpring until the phase is `phase` (at most `limit`); -1 when never.
    int RunUntilPhase(int32_t phase, int limit = 2000) {
        for (int frame = 0; frame < limit; ++frame) {
            if (runner->springPhase == phase) return frame;
            runner->UpdateSpring();
        }
        return runner->springPhase == phase ? limit : -1;
    }

    CGameMgr* gameMgr = nullptr;
};

TEST_F(SpringTest, HeightFollowsTheCurveAndStaysOnItsEndAfterTheFlight) {
    Launch(7);
    const struct {
        float seconds;
        float height;
    } keys[] = {{0.0f, 0.0f}, {0.50765f, 70.111f}, {3.44787f, 42.322f}, {4.49911f, -0.166f}};
    for (const auto& k : keys) {
        EXPECT_NEAR(runner->springHeightCurve.Evaluate(k.seconds), k.height, 2e-3f) << k.seconds;
    }
    // The flight clock never passes 270 frames and holds the last height there.
    runner->springPhase = 2;
    runner->arcTime = 269.5f;
    for (int i = 0; i < 5; ++i) runner->UpdateSpring();
    EXPECT_EQ(runner->arcTime, 271.0f);  // clamped to 270, then one step
    runner->UpdateSpring();
    EXPECT_NEAR(runner->arcHeight, -0.166f, 2e-3f);
    EXPECT_LE(runner->arcTime, 271.0f);
}

TEST_F(SpringTest, ContactWhileInTheSpringStateDoesNothing) {
    GmMgr_SetStageType(7);
    StartWhole(35.0f * 60.0f);
    runner->SetMoveState(RUNNER_STATE_SPRING);
    runner->SpringStart();
    EXPECT_EQ(runner->inSpring, 0);
    EXPECT_EQ(runner->springPhase, 0);
}

TEST_F(SpringTest, NextTrackSignalAtTheTopAndForStageTypeSixAlsoAtTheStart) {
    const struct {
        int stageType;
        bool atStart;
    } cases[] = {{0, false}, {1, false}, {6, true}, {7, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stageType);
        while (ScriptMgr_CheckSignal(kSignalCreateNextTrack)) {
        }
        run = std::make_unique<RunFixture>();
        run->AddStraight(400.0f);
        if (runner != nullptr) runner->Release();
        if (bodyNode != nullptr) {
            bodyNode->DetachObject();
            bodyNode->Release();
            bodyNode = nullptr;
        }
        Launch(c.stageType);
        EXPECT_EQ(runner->moveState, RUNNER_STATE_SPRING);
        EXPECT_EQ(runner->springPhase, 1);
        EXPECT_EQ(ScriptMgr_CheckSignal(kSignalCreateNextTrack), c.atStart);
        const int top = RunUntilPhase(5);
        ASSERT_GT(top, 0);
        EXPECT_TRUE(ScriptMgr_CheckSignal(kSignalCreateNextTrack));
        // The top is the first frame whose height falls below the peak kept so far.
        EXPECT_GT(runner->springPeakHeight, 70.111f);
        EXPECT_LT(runner->arcHeight, runner->springPeakHeight);
        EXPECT_GT(runner->arcTime, 0.50765f * 60.0f);
        EXPECT_EQ(runner->springGesture != nullptr, c.stageType == 0);
    }
}

TEST_F(SpringTest, StageTypeOneWaitsTwoHundredFortyFramesAtTheTopThenLands) {
    Launch(1);
    ASSERT_GT(RunUntilPhase(5), 0);
    const int wait = RunUntilPhase(2);
    // 240 frames of waiting, the step into phase 7 and the landing frame.
    EXPECT_GE(wait, 240);
    EXPECT_LE(wait, 242);
    EXPECT_EQ(runner->springPhase, 2);
}

TEST_F(SpringTest, MagnetAndShieldEndAtTheTop) {
    Launch(7);
    MagnetState* magnet = MagnetGet();
    ShieldState* shield = ShieldGet();
    ASSERT_NE(magnet, nullptr);
    ASSERT_NE(shield, nullptr);
    magnet->Request();
    shield->Request();
    ASSERT_GT(RunUntilPhase(5), 0);
    EXPECT_EQ(magnet->IsActive(), 0);
    EXPECT_EQ(shield->IsActive(), 0);
}

TEST_F(SpringTest, LandingRestartsTheTrackerAtTheCatchUpSpeed) {
    Launch(7);
    ASSERT_GT(RunUntilPhase(5), 0);
    const float s = runner->GetSpeedAt(runner->runTime);
    const float remaining = 270.0f - (runner->arcTime - 1.0f);
    ASSERT_GT(RunUntilPhase(2), 0);
    const float expected = std::max(0.0f, 253.4752f / (runner->springRemainingFrames / 60.0f) - s);
    EXPECT_NEAR(runner->springRemainingFrames, remaining, 1.5f);
    EXPECT_NEAR(runner->currentSpeed, expected, 1e-3f);
    EXPECT_EQ(runner->tracker->GetPieceIndex(), 0);
    EXPECT_NEAR(runner->tracker->GetTotalDistance(), 0.0f, 1e-3f);
    // The descent, then the end of the spring with the collision mask it leaves.
    runner->SpringApexLoop();
    EXPECT_EQ(runner->springPhase, 3);
    runner->SpringDescent();
    EXPECT_EQ(runner->springPhase, 4);
    runner->SpringEnd();
    runner->SpringEndRun();
    EXPECT_EQ(runner->inSpring, 0);
    EXPECT_EQ(runner->springPhase, 0);
    EXPECT_EQ(runner->cloudsOn, 0);
    EXPECT_EQ(runner->moveState, RUNNER_STATE_SPRING_END);
    if (runner->body != nullptr) {
        EXPECT_EQ(runner->body->GetCollisionMask(), 0xFD808000u);
    }
}

TEST_F(SpringTest, CatchUpSpeedIsZeroWhenTheRunCoversItOrNoFramesRemain) {
    const struct {
        float remaining;
        float runSpeed;
        float expected;
    } cases[] = {
        {240.0f, 20.0f, 253.4752f / 4.0f - 20.0f},
        {240.0f, 70.0f, 0.0f},  // the running speed covers it
        {0.0f, 10.0f, 0.0f},    // a large rate put the peak at the end of the flight
        {-3.0f, 10.0f, 0.0f},
        {std::numeric_limits<float>::quiet_NaN(), 10.0f, 0.0f},
    };
    for (const auto& c : cases) {
        const float v = Character::SpringCatchUpSpeed(c.remaining, c.runSpeed);
        EXPECT_TRUE(std::isfinite(v)) << c.remaining;
        EXPECT_NEAR(v, c.expected, 1e-3f) << c.remaining;
    }
}

TEST_F(SpringTest, FlightRatesReadAsOneUnlessPositiveAndFinite) {
    const struct {
        const char* script;
        float expected;
    } cases[] = {
        {"SPRING_ASCENT_SPEED_RATE = nil", 1.0f},
        {"SPRING_ASCENT_SPEED_RATE = 0", 1.0f},
        {"SPRING_ASCENT_SPEED_RATE = -2", 1.0f},
        {"SPRING_ASCENT_SPEED_RATE = 0/0", 1.0f},
        {"SPRING_ASCENT_SPEED_RATE = math.huge", 1.0f},
        {"SPRING_ASCENT_SPEED_RATE = 2.5", 2.5f},
    };
    for (const auto& c : cases) {
        ScriptMgr_RunString(c.script);
        EXPECT_EQ(Character::ReadSpeedRate("SPRING_ASCENT_SPEED_RATE"), c.expected) << c.script;
    }
}

TEST_F(SpringTest, AscentAndDescentEachUseTheirOwnRate) {
    SetNumber("SPRING_ASCENT_SPEED_RATE", 0.5f);
    SetNumber("SPRING_DESCENT_SPEED_RATE", 2.0f);
    Launch(7);
    const struct {
        int32_t phase;
        float step;
    } cases[] = {{1, 0.5f}, {2, 2.0f}, {3, 2.0f}, {4, 2.0f}};
    for (const auto& c : cases) {
        runner->springPhase = c.phase;
        runner->arcTime = 100.0f;
        runner->springDescentAt = runner->runTime + 1000.0f;
        runner->UpdateSpring();
        EXPECT_NEAR(runner->arcTime, 100.0f + c.step, 1e-4f) << c.phase;
    }
}

TEST_F(SpringTest, MissingRatesStillFlyToTheTopAndLand) {
    ScriptMgr_RunString("SPRING_ASCENT_SPEED_RATE = nil SPRING_DESCENT_SPEED_RATE = nil");
    Launch(7);
    ASSERT_GT(RunUntilPhase(5), 0);
    ASSERT_GT(RunUntilPhase(2), 0);
    const float before = runner->arcTime;
    runner->UpdateSpring();
    EXPECT_GT(runner->arcTime, before);
    EXPECT_TRUE(std::isfinite(runner->currentSpeed));
}

TEST_F(SpringTest, AtMostElevenCloudsAndTheyGoWithTheRunner) {
    Launch(7);
    EXPECT_EQ(runner->cloudsOn, 1);
    // One cloud every 0.125 s of unscaled time, whatever the game speed.
    GameSpeed = 0.25f;
    for (int frame = 0; frame < 30; ++frame) runner->UpdateClouds();
    EXPECT_EQ(runner->cloudCount, 3);
    EXPECT_GT(runner->cloudAngle, 0.0f);
    GameSpeed = 1.0f;
    for (int frame = 0; frame < 600; ++frame) runner->UpdateClouds();
    EXPECT_EQ(runner->cloudCount, 11);
    EXPECT_NEAR(runner->cloudAngle, 75.0f, 0.5f);
    for (int i = 0; i < 5; ++i) runner->SpawnCloud();
    EXPECT_EQ(runner->cloudCount, 11);
    // Releasing the runner takes its clouds out of the scene first (AddressSanitizer).
}

} // namespace
