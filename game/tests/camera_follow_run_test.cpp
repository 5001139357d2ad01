// The follow camera on a hand-built run: the jump to the desired position after Start, the dash
// widening and pull-in, the rise with a high runner, the drop in front of a low obstacle while
// rolling, curves, the end of the run and the lane change.
#include "runnertrack_support.h"

#include "runner/camera_follow.h"
#include "runner/camera_types.h"

#include <cmath>

using namespace runnertrack_test;

namespace {

ZeVector Row(const ZeMatrix& m, int r) {
    return ZeVector{m.m[r * 4], m.m[r * 4 + 1], m.m[r * 4 + 2], 0.0f};
}

ZeVector At(const ZeMatrix& m) {
    return ZeVector{m.m[12], m.m[13], m.m[14], 1.0f};
}

float Dot(const ZeVector& a, const ZeVector& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

void ExpectNear(const ZeVector& a, const ZeVector& b, float tol) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

class FollowCameraTest : public RunnerTrackTest {
protected:
    // A runner with a body on a straight run, a few frames in, on lane 1.
    void StartStraight(float length = 400.0f) {
        run->AddStraight(length);
        Start(60.0f); // 1 unit a frame
        GiveBody();
        Advance(10);
        ASSERT_EQ(CharacterGetLane(), 1);
    }
    ZeMatrix TrackHere() const {
        ZeMatrix m;
        EXPECT_EQ(CharacterGetTrackTransformAt(&m, 0.0f, 0), 1);
        return m;
    }
    // The camera's offset from the track point, in the runner's axes (side, up, forward).
    ZeVector LocalOffset(const CCameraTypeFollow& cam) const {
        const ZeMatrix j = CharacterGetJointMatrix();
        const ZeVector d = cam.m_position - At(TrackHere());
        return ZeVector{Dot(d, Row(j, 0)), Dot(d, Row(j, 1)), Dot(d, Row(j, 2)), 0.0f};
    }
    // One frame of runner and camera.
    void Frame(CCameraTypeFollow& cam, int frames = 1) {
        for (int i = 0; i < frames; ++i) {
            Advance();
            cam.Update();
        }
    }
};

TEST_F(FollowCameraTest, FirstUpdateAfterStartSitsAtTheDesiredPosition) {
    StartStraight();
    CCameraTypeFollow cam(14.0f);
    EXPECT_EQ(cam.m_smoothed, 0);
    cam.Start();
    cam.Update();
    ExpectNear(LocalOffset(cam), ZeVector{0.0f, 2.5f, -4.5f, 0.0f}, 1e-4f);
    EXPECT_EQ(cam.m_fov, 10922);
    // Looks along the track, toward the point ahead.
    const ZeVector look = cam.m_target - cam.m_position;
    EXPECT_NEAR(std::sqrt(Dot(look, look)), 5.0f, 1e-3f);
    EXPECT_GT(Dot(look, Row(CharacterGetJointMatrix(), 2)), 4.0f);

    // A later Start jumps again, even after the camera was moved away.
    Frame(cam, 5);
    cam.m_position = ZeVector{100.0f, 100.0f, 100.0f, 1.0f};
    cam.Start();
    Advance();
    cam.Update();
    ExpectNear(LocalOffset(cam), ZeVector{0.0f, 2.5f, -4.5f, 0.0f}, 1e-4f);
}

TEST_F(FollowCameraTest, DashWidensTheViewAndPullsTheCameraIn) {
    StartStraight();
    CCameraTypeFollow cam(14.0f);
    cam.Start();
    Frame(cam);
    runner->dashing = 1;
    Frame(cam, 60);
    EXPECT_NEAR(cam.m_dashBlend, 0.5f, 1e-4f);
    EXPECT_GT(cam.m_fov, 10922);
    EXPECT_LT(cam.m_fov, 23665);
    Frame(cam, 61); // two seconds and the frame that clamps the rounding
    EXPECT_EQ(cam.m_dashBlend, 1.0f);
    EXPECT_EQ(cam.m_fov, 23665);
    // The desired position at full dash: 35 % of the offsets.
    cam.m_firstFrame = 1;
    Frame(cam);
    ExpectNear(LocalOffset(cam), ZeVector{0.0f, 2.5f * 0.35f, -4.5f * 0.35f, 0.0f}, 1e-4f);

    // Dash and roll together never go past the widest view.
    runner->rolling = 1;
    Frame(cam, 30);
    EXPECT_EQ(cam.m_fov, 23665);
    // A jump or a spring takes the dash back.
    runner->rolling = 0;
    runner->jumping = 1;
    Frame(cam);
    EXPECT_NEAR(cam.m_dashBlend, 1.0f - 2.5f / 60.0f, 1e-4f);
    runner->inSpring = 1;
    Frame(cam);
    EXPECT_EQ(cam.m_dashBlend, 0.0f);
    EXPECT_EQ(cam.m_rollBlend, 0.0f);
    EXPECT_EQ(cam.m_fov, 10922);
}

TEST_F(FollowCameraTest, HighRunnerRaisesTheCameraByTheExcessOverFifty) {
    StartStraight();
    const struct {
        float arc;
        float raise;
    } cases[] = {{0.0f, 0.0f}, {50.0f, 0.0f}, {60.0f, 10.0f}, {80.5f, 30.5f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arc);
        CCameraTypeFollow cam(14.0f);
        runner->arcHeight = c.arc;
        cam.Start();
        cam.Update();
        ExpectNear(LocalOffset(cam), ZeVector{0.0f, 2.5f + c.raise, -4.5f, 0.0f}, 1e-4f);
    }
}

TEST_F(FollowCameraTest, RollingTowardALowObstacleDropsTheCameraAtOnce) {
    stage = std::make_unique<StageFixture>();
    StartStraight();
    const float s = CharacterGetRunDistance();
    stage->AddEntry(s, 1, 128);
    CCameraTypeFollow cam(14.0f);
    cam.Start();
    cam.Update();
    EXPECT_EQ(cam.m_obstacleFactor, 0.0f); // not rolling: no drop

    runner->rolling = 1;
    cam.m_firstFrame = 1;
    cam.Update();
    EXPECT_EQ(cam.m_obstacleFactor, 1.0f);
    EXPECT_EQ(cam.m_heldObstacleFactor, 1.0f);
    const float h = 1.0f - 0.65f * cam.m_rollBlend;
    ExpectNear(LocalOffset(cam), ZeVector{0.0f, 0.36f * h, -4.5f * h, 0.0f}, 1e-4f);

    // After the roll the held share falls back to 0 within 0.6 seconds.
    runner->rolling = 0;
    for (int i = 0; i < 35; ++i)
        cam.Update();
    EXPECT_GT(cam.m_heldObstacleFactor, 0.0f);
    cam.Update();
    EXPECT_NEAR(cam.m_heldObstacleFactor, 0.0f, 1e-5f);
    for (int i = 0; i < 30; ++i)
        cam.Update(); // the roll share is gone too
    cam.m_firstFrame = 1;
    cam.Update();
    ExpectNear(LocalOffset(cam), ZeVector{0.0f, 2.5f, -4.5f, 0.0f}, 1e-4f);
}

TEST_F(FollowCameraTest, ObstacleFactorByDistanceAhead) {
    stage = std::make_unique<StageFixture>();
    StartStraight();
    runner->rolling = 1;
    const float s = CharacterGetRunDistance();
    const float r = CharacterGetCurrentSpeed() * 0.6f; // 36
    const struct {
        const char* what;
        std::vector<float> at; // distances from the runner
        int lane;
        float factor;
    } cases[] = {
        {"nothing", {}, 1, 0.0f},
        {"other lane", {0.0f}, 2, 0.0f},
        {"just behind", {-2.0f}, 1, 1.0f},
        {"halfway ahead", {r / 2}, 1, 0.5f},
        {"nearest ahead counts over behind", {-1.0f, r * 0.75f, r / 4}, 1, 0.75f},
        {"beyond the range", {r}, 1, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        stage = std::make_unique<StageFixture>();
        for (float at : c.at)
            stage->AddEntry(s + at, c.lane, 128);
        CCameraTypeFollow cam(14.0f);
        EXPECT_NEAR(cam.ObstacleFactor(), c.factor, 1e-4f);
    }
}

TEST_F(FollowCameraTest, CurveSwingsTheCameraTowardTheTurn) {
    run->AddStraight(20.0f);
    run->Add(MakeBend());
    run->AddStraight(200.0f);
    Start(60.0f);
    GiveBody();
    CCameraTypeFollow cam(14.0f);
    cam.Start();
    float biggest = 0.0f;
    for (int i = 0; i < 60; ++i) {
        Frame(cam);
        if (std::fabs(cam.m_turnMeasure) > std::fabs(biggest))
            biggest = cam.m_turnMeasure;
        if (cam.m_turnMeasure != 0.0f) {
            // lane 1: the lateral target lies on the side of the turn
            EXPECT_EQ(cam.m_lateralTarget > 0.0f, cam.m_turnMeasure > 0.0f);
        }
    }
    ASSERT_NE(biggest, 0.0f);
    // Turning pushes the camera further back along the distance curve.
    EXPECT_GT(cam.m_distanceBehind + 1e-3f, 4.5f);
}

TEST_F(FollowCameraTest, PastTheRunsEndTheLastAheadMatrixStays) {
    StartStraight(30.0f);
    CCameraTypeFollow cam(14.0f);
    cam.Start();
    Frame(cam);
    ASSERT_EQ(cam.m_aheadValid, 1);
    ZeMatrix last = cam.m_ahead;
    for (int i = 0; i < 40 && cam.m_aheadValid != 0; ++i) {
        last = cam.m_ahead;
        Frame(cam);
    }
    ASSERT_EQ(cam.m_aheadValid, 0);
    EXPECT_EQ(cam.m_turnMeasure, 0.0f);
    Frame(cam);
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(cam.m_ahead.m[k], last.m[k]) << k;
}

TEST_F(FollowCameraTest, LaneChangeKeepsThePlaceThenEasesToTheNewLane) {
    StartStraight();
    CCameraTypeFollow cam(14.0f);
    cam.Start();
    Frame(cam, 5);
    const ZeVector before = cam.m_position;
    ASSERT_EQ(tracker->ChangeLane(1), 1);
    cam.ReaimAfterLaneChange();
    // The desired position with the re-aimed lateral offset is where the camera already is,
    // sideways.
    const ZeMatrix here = TrackHere();
    ZeVector base = At(here);
    const ZeVector desired =
        cam.DesiredPosition(base, Row(here, 0), Row(here, 1), Row(here, 2), cam.m_lateralOffset);
    EXPECT_NEAR(Dot(desired - before, Row(here, 0)), 0.0f, 1e-3f);
    // Then it eases toward the new lane's offset.
    const float start = cam.m_lateralOffset;
    Frame(cam, 120);
    EXPECT_NEAR(cam.m_lateralOffset, cam.m_lateralTarget, 0.05f);
    EXPECT_NE(start, cam.m_lateralOffset);
}

} // namespace
