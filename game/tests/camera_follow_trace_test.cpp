// The look-at trace on a free camera with stopwatch channel 1 on the test clock: the capped time
// step, the dead zone and its vertical share, equal priorities, settling back when disabled, the
// raw stop.
#include "app/display_mode.h"
#include "app/mode_ctrl.h"
#include "rovane/rv_task.h"
#include "runner/cam_ctrl_mgr.h"
#include "runner/camera_table.h"
#include "runner/camera_trace.h"

#include "oxmere/ox_debug.h"
#include "platform/os.h"
#include "zerith/ze_camera.h"
#include "zerith/ze_container.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Holds a camera at the origin looking along -z and a trace driven by a test clock. Time passes
// only through Wait, so the step length seen by CamTraceStep is exact. The usual order is Enable,
// add a target, Wait, then step; the targets are used up by the step and must be added again for
// the next one.
class TraceTest : public ::testing::Test {
protected:
    // As the first member, m_managed brings up the object manager before m_camera is created; the
    // destructor goes the other way round.
    TraceTest() : m_managed(ZeObjectManagerCreate(nullptr)) {}
    ~TraceTest() override {
        if (ZeContainer* unmanaged = m_camera->Release())
            delete unmanaged;
        ZeObjectManagerDestroy();
    }
    void SetUp() override {
        // The clock counts nanoseconds, so this is 5 seconds. It is set before the stopwatch
        // starts, so that the stopwatch takes its starting time from the test clock.
        plat::TestClockSet(5000000000ull);
        OxStopwatchInit1();
        camera.SetPosition(0.0f, 0.0f, 0.0f);
        camera.SetTarget(0.0f, 0.0f, -10.0f);
        camera.SetUpVector(0.0f, 1.0f, 0.0f);
    }
    void TearDown() override {
        plat::TestClockClear();
        // Restarted once the test clock is gone, so that no starting time from it is left behind
        // for later tests.
        OxStopwatchInit1();
    }
    // The cast drops the fraction: 1/60 second becomes 16666666 ns.
    void Wait(double seconds) { plat::TestClockAdvance(uint64_t(seconds * 1e9)); }
    // A quiet step (reads the direction from the camera), then enables the trace.
    void Enable(float stiffness, float damping, float deadZone) {
        // This step also brings the trace's clock up to date, so the next step measures just the
        // Wait that follows.
        CamTraceStep(&trace, &camera);
        CamTraceSetParams(&trace, 1, stiffness, damping, deadZone, 0.5625f, false);
    }
    ZeVector Target() { return *camera.GetTarget(); }

    // A free camera, released like every container (deleted when nothing else manages it).
    int m_managed;
    ZeCamera* m_camera = new ZeCamera;
    ZeCamera& camera = *m_camera;
    CamTrace trace;
};

// The three frames lie above, below and exactly at the cap of 0.05 s.
TEST_F(TraceTest, TimeStepIsTheStopwatchTimeCappedAtFiftyMilliseconds) {
    const struct {
        double frame;
        float step;
    } cases[] = {{0.2, 0.05f}, {0.03, 0.03f}, {0.05, 0.05f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frame);
        trace = CamTrace{};
        camera.SetTarget(0.0f, 0.0f, -10.0f);
        Enable(36.0f, 12.0f, 0.0f);
        // Seen from the eye this is 45 degrees to the right, so the goal point on the unit sphere
        // is (0.707, 0, -0.707).
        const ZeVector goal{10.0f, 0.0f, -10.0f, 1.0f};
        CamTraceAddTarget(&trace, goal);
        Wait(c.frame);
        CamTraceStep(&trace, &camera);
        // e = look point - goal point, both one unit out from the eye.
        const float r = 1.0f / std::sqrt(2.0f);
        const float ex = 0.0f - r, ez = -1.0f + r;
        // The velocity starts at 0, so damping adds nothing in the first step and only stiffness *
        // error * time is left. For the capped frame that is 36 * 0.707 * 0.05 = 1.27 along x.
        EXPECT_NEAR(trace.velocity.x, -36.0f * ex * c.step, 1e-4f);
        EXPECT_NEAR(trace.velocity.z, -36.0f * ez * c.step, 1e-4f);
        const ZeVector t = Target();
        // The look point moves by the velocity just computed, not the one before the step: 1.27 *
        // 0.05 = 0.064. The target written to the camera is one unit from the eye, not the former
        // 10, hence the -1 in z.
        EXPECT_NEAR(t.x, trace.velocity.x * c.step, 1e-5f);
        EXPECT_NEAR(t.z, -1.0f + trace.velocity.z * c.step, 1e-5f);
        EXPECT_TRUE(trace.targets.empty());
        EXPECT_EQ(trace.settling, 1);
    }
}

TEST_F(TraceTest, DeadZoneShrinksWithTheVerticalShare) {
    // Look point and goal point mirror each other about the horizontal (or vertical) plane, 0.2
    // apart.
    const float c = std::sqrt(1.0f - 0.01f);
    const struct {
        const char* what;
        ZeVector look, goal;
        float zone;
    } cases[] = {
        {"vertical", {0.0f, 0.1f, -c, 1.0f}, {0.0f, -0.1f, -c, 1.0f}, 0.1f * 0.5625f},
        {"sideways", {0.1f, 0.0f, -c, 1.0f}, {-0.1f, 0.0f, -c, 1.0f}, 0.1f},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        trace = CamTrace{};
        camera.SetTarget(k.look.x, k.look.y, k.look.z);
        // Without damping the speed after one step depends on the stiffness and the error beyond
        // the dead zone alone.
        Enable(36.0f, 0.0f, 0.1f);
        // Only the direction from the eye counts, so a goal 20 units out gives the same goal point
        // as one at unit distance.
        CamTraceAddTarget(&trace, k.goal * 20.0f);
        Wait(0.05);
        CamTraceStep(&trace, &camera);
        const float moved =
            std::sqrt(trace.velocity.x * trace.velocity.x + trace.velocity.y * trace.velocity.y +
                      trace.velocity.z * trace.velocity.z);
        // The zone is subtracted from the error of 0.2. Sideways this gives 36 * 0.1 * 0.05 =
        // 0.18; vertically the zone is only 0.05625, which gives 0.259.
        EXPECT_NEAR(moved, 36.0f * (0.2f - k.zone) * 0.05f, 1e-4f);
    }
    // Inside the dead zone nothing moves.
    trace = CamTrace{};
    camera.SetTarget(0.0f, 0.0f, -10.0f);
    Enable(36.0f, 12.0f, 0.1f);
    // The goal point is about 0.05 to the side, half the zone of 0.1.
    CamTraceAddTarget(&trace, ZeVector{0.5f, 0.0f, -10.0f, 1.0f});
    Wait(0.05);
    CamTraceStep(&trace, &camera);
    EXPECT_EQ(trace.velocity.x, 0.0f);
    EXPECT_EQ(trace.velocity.z, 0.0f);
}

TEST_F(TraceTest, EqualPrioritiesAreAveraged) {
    Enable(36.0f, 12.0f, 0.0f);
    CamTraceAddTarget(&trace, ZeVector{-3.0f, 0.0f, -10.0f, 1.0f});
    CamTraceAddTarget(&trace, ZeVector{3.0f, 0.0f, -10.0f, 1.0f});
    Wait(0.05);
    CamTraceStep(&trace, &camera);
    EXPECT_NEAR(trace.goal.x, 0.0f, 1e-6f);
    EXPECT_NEAR(trace.goal.z, -1.0f, 1e-6f);
    EXPECT_EQ(trace.velocity.x, 0.0f); // already looking at the average
    // A higher priority wins over the rest.
    trace.targets.push_back(CamTraceTarget{-3.0f, 0.0f, -10.0f, 1.0f, 1});
    // Pushed directly because CamTraceAddTarget takes no priority. The target of priority 2 lies
    // straight above the eye, so the goal is (0, 1, 0); averaging both points would give a y of
    // about 0.69.
    trace.targets.push_back(CamTraceTarget{0.0f, 10.0f, 0.0f, 1.0f, 2});
    Wait(0.05);
    CamTraceStep(&trace, &camera);
    EXPECT_NEAR(trace.goal.y, 1.0f, 1e-6f);
}

TEST_F(TraceTest, DisabledItSpringsBackAndGoesQuiet) {
    Enable(36.0f, 12.0f, 0.0f);
    for (int i = 0; i < 30; ++i) {
        CamTraceAddTarget(&trace, ZeVector{10.0f, 0.0f, -10.0f, 1.0f});
        Wait(1.0 / 60.0);
        CamTraceStep(&trace, &camera);
        camera.SetTarget(0.0f, 0.0f, -10.0f); // the control mode re-places the camera
    }
    // The trace keeps its own direction from step to step, so it has turned to the right although
    // the camera's target was put back after each step. Without this turn there would be nothing
    // to spring back from.
    ASSERT_GT(trace.direction.x, 0.2f);
    CamTraceSetParams(&trace, 0, 36.0f, 12.0f, 0.0f, 0.5625f, false);
    int frames = 0;
    // The limit of 600 steps, 10 seconds of test time, keeps the loop finite if the trace does not
    // settle.
    while (trace.settling != 0 && frames < 600) {
        Wait(1.0 / 60.0);
        CamTraceStep(&trace, &camera);
        ++frames;
        if (trace.settling != 0) {
            // While settling, the trace still writes its own target one unit from the eye, so z
            // differs from the -10 of the control mode.
            EXPECT_NE(Target().z, -10.0f);
            camera.SetTarget(0.0f, 0.0f, -10.0f);
        }
    }
    EXPECT_LT(frames, 600);
    // Settled: the camera keeps the mode's target and the direction is re-read.
    EXPECT_EQ(Target().z, -10.0f);
    camera.SetTarget(2.0f, 0.0f, -10.0f);
    Wait(0.05);
    CamTraceStep(&trace, &camera);
    EXPECT_EQ(Target().x, 2.0f);
    EXPECT_NEAR(trace.direction.x, 2.0f / std::sqrt(104.0f), 1e-6f);
}

TEST_F(TraceTest, RawSetterWithFalseStopsAtOnce) {
    Enable(36.0f, 12.0f, 0.0f);
    CamTraceAddTarget(&trace, ZeVector{10.0f, 0.0f, -10.0f, 1.0f});
    Wait(0.05);
    CamTraceStep(&trace, &camera);
    camera.SetTarget(0.0f, 0.0f, -10.0f);
    // The last argument makes this the raw setter: it clears settling together with the enabled
    // flag, so there is no spring back as in the test above.
    CamTraceSetParams(&trace, 0, 36.0f, 12.0f, 0.0f, 0.5625f, true);
    EXPECT_EQ(trace.settling, 0);
    CamTraceAddTarget(&trace, ZeVector{10.0f, 0.0f, -10.0f, 1.0f});
    Wait(0.05);
    CamTraceStep(&trace, &camera);
    EXPECT_EQ(Target().x, 0.0f);
    EXPECT_EQ(Target().z, -10.0f);
    EXPECT_EQ(trace.velocity.x, 0.0f);
    // A disabled trace still empties its list on each step, so old targets cannot act once it is
    // enabled again.
    EXPECT_TRUE(trace.targets.empty());
    EXPECT_NEAR(trace.direction.z, -1.0f, 1e-6f);
}

TEST_F(TraceTest, ResetClockDropsTheTimeInBetween) {
    Enable(36.0f, 12.0f, 0.0f);
    Wait(0.04);
    CamTraceResetClock(&trace); // a paused frame
    CamTraceAddTarget(&trace, ZeVector{10.0f, 0.0f, -10.0f, 1.0f});
    Wait(0.01);
    CamTraceStep(&trace, &camera);
    const float r = 1.0f / std::sqrt(2.0f);
    // Only the 0.01 s after the reset counts, which gives 0.25; with the 0.04 s before it the
    // velocity would be 1.27.
    EXPECT_NEAR(trace.velocity.x, 36.0f * r * 0.01f, 1e-4f);
}

// The manager's step runs the trace only in the game mode; elsewhere the targets pile up until
// the next step in that mode.
TEST(TraceOutsideTheGame, ManagerStepDoesNothing) {
    plat::TestClockSet(5000000000ull);
    OxStopwatchInit1();
    DisplayModeResetForTest();
    ASSERT_EQ(ZeObjectManagerCreate(nullptr), 1);
    CameraTableCreate();
    {
        // The inner scope destroys the task system before the camera table and the object manager
        // are torn down.
        RvTaskSystem system;
        auto* top = new RvTask(&system);
        CCamCtrlMgr* mgr = CCamCtrlMgr::Create(top);
        ASSERT_NE(mgr, nullptr);
        ZeCamera* camera = mgr->GetActiveCamera();
        ASSERT_NE(camera, nullptr);
        ASSERT_NE(ModeCtrl_GetMode(), MODE_GAME);
        camera->SetPosition(0.0f, 0.0f, 0.0f);
        camera->SetTarget(0.0f, 0.0f, -10.0f);
        CameraSetTraceParams(1, 36.0f, 12.0f, 0.0f, 0.5625f);
        for (int i = 0; i < 3; ++i) {
            const ZeVector p{10.0f, 0.0f, -10.0f, 1.0f};
            CameraAddTraceTarget(&p);
            plat::TestClockAdvance(50000000);
            mgr->UpdateTrace();
        }
        // No step consumed the targets, so all three are still there, and the camera has not
        // moved.
        EXPECT_EQ(mgr->GetActiveState()->trace.targets.size(), 3u);
        EXPECT_EQ(camera->GetTarget()->x, 0.0f);
        EXPECT_EQ(camera->GetTarget()->z, -10.0f);
        system.KillAllRoots();
        system.Sweep();
    }
    CameraTableDestroy();
    ZeObjectManagerDestroy();
    DisplayModeResetForTest();
    plat::TestClockClear();
    OxStopwatchInit1();
}

} // namespace
