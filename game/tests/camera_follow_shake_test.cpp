// The camera tremor on a free camera at a fixed 60 Hz frame delta: the enabled gate, shakes
// without end, the stop and its restore, the delay, accumulation in the modes that do not re-place
// the camera.
#include "app/frame_timer.h"
#include "runner/cam_ctrl_mgr.h"
#include "runner/camera_shake.h"
#include "zerith/ze_camera.h"
#include "zerith/ze_container.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

const ZeVector kTilt{0.0f, 5.0f, 0.0f, 1.0f}; // 5 degrees, no decay

// Holds one camera and one shake, with the frame delta pinned to 1, so durations and delays passed
// to CamShakeStart can be read as frame counts. Nothing re-places the camera between steps, so a
// displacement comes from the shake or from the test itself.
class ShakeTest : public ::testing::Test {
protected:
    // m_managed is declared before m_camera, and members are initialised in declaration order, so
    // the object manager exists before the camera is constructed.
    ShakeTest() : m_managed(ZeObjectManagerCreate(nullptr)) {}
    ~ShakeTest() override {
        // Release hands the camera back when nothing else manages it, and then it is deleted here.
        // This has to come before the manager is destroyed.
        if (ZeContainer* unmanaged = m_camera->Release())
            delete unmanaged;
        ZeObjectManagerDestroy();
    }
    void SetUp() override {
        FrameTimer_Init(kFrameTimerGameConfig);
        FrameTimer_SetFps(60);
        GameSpeed = 1.0f;
        ASSERT_FLOAT_EQ(GetFrameDeltaGS(), 1.0f);
        camera.SetPosition(1.0f, 2.0f, 3.0f);
        camera.SetTarget(1.0f, 2.0f, -7.0f);
        camera.SetUpVector(0.0f, 1.0f, 0.0f);
    }
    void TearDown() override {
        GameSpeed = 1.0f;
        FrameTimer_Exit();
    }
    ZeVector Target() { return *camera.GetTarget(); }
    // Compares exactly, without a tolerance: a restore has to bring back the very same values, and
    // even a tiny leftover tilt counts as moved. The up vector is not looked at.
    bool AtStart() {
        const ZeVector t = Target();
        const ZeVector p = *camera.GetPosition();
        return p.x == 1.0f && p.y == 2.0f && p.z == 3.0f && t.x == 1.0f && t.y == 2.0f && t.z == -7.0f;
    }
    void Run(int mode, int frames) {
        for (int i = 0; i < frames; ++i)
            CamShakeUpdate(&shake, &camera, mode);
    }

    // A free camera, released like every container (deleted when nothing else manages it).
    int m_managed;
    ZeCamera* m_camera = new ZeCamera;
    ZeCamera& camera = *m_camera;
    CamShake shake;
};

TEST_F(ShakeTest, EnabledFlagGatesStartsOnly) {
    shake.enabled = 0;
    // The start answers 1 even with the gate closed, so the return value does not tell whether a
    // shake is running; shake.active does.
    EXPECT_EQ(CamShakeStart(&shake, &camera, CAMCTRL_MANUAL, 30.0f, kTilt, 512, 6, 0.0f), 1);
    EXPECT_EQ(shake.active, 0);
    Run(CAMCTRL_MANUAL, 10);
    EXPECT_TRUE(AtStart());

    shake.enabled = 1;
    CamShakeStart(&shake, &camera, CAMCTRL_MANUAL, 30.0f, kTilt, 512, 6, 0.0f);
    Run(CAMCTRL_MANUAL, 3);
    shake.enabled = 0; // disabling does not stop a running shake
    Run(CAMCTRL_MANUAL, 3);
    EXPECT_EQ(shake.active, 1);
    EXPECT_FALSE(AtStart());
}

TEST_F(ShakeTest, EndlessShakeStaysActiveWithoutMovingTheCamera) {
    // A negative duration means no end. Such a shake stays active, but its elapsed time stands at
    // 0 and the camera is left alone.
    CamShakeStart(&shake, &camera, CAMCTRL_MANUAL, -1.0f, kTilt, 512, 6, 0.0f);
    Run(CAMCTRL_MANUAL, 120);
    EXPECT_EQ(shake.active, 1);
    EXPECT_EQ(shake.elapsed, 0.0f);
    EXPECT_TRUE(AtStart());
}

TEST_F(ShakeTest, StopRestoresOnlyForATiltKindAndAFiniteShake) {
    const struct {
        const char* what;
        float duration;
        int stopKind;
        int mode;
        bool restored;
    } cases[] = {
        {"tilt, finite", 60.0f, 6, CAMCTRL_MANUAL, true},
        {"stop of kind 2", 60.0f, 2, CAMCTRL_MANUAL, false},
        {"endless", -1.0f, 6, CAMCTRL_MANUAL, false},
        {"motion mode", 60.0f, 6, CAMCTRL_CAMMOT, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Three of the four cases leave the camera displaced, so each one begins by placing it at
        // the start pose again.
        SetUp();
        shake = CamShake{};
        CamShakeStart(&shake, &camera, CAMCTRL_MANUAL, c.duration, kTilt, 512, 6, 0.0f);
        Run(CAMCTRL_MANUAL, 7);
        // moved by hand as well, so an endless shake leaves a mark to compare with
        camera.SetTarget(5.0f, 5.0f, 5.0f);
        shake.active = 1;
        // A duration of 0 is the stop. Every case was started with kind 6 in manual mode, so the
        // kind and mode that decide about the restore here are those of the stop call.
        CamShakeStart(&shake, &camera, c.mode, 0.0f, ZeVector{}, 0, c.stopKind, 0.0f);
        EXPECT_EQ(shake.active, 0);
        EXPECT_EQ(AtStart(), c.restored);
        TearDown();
    }
}

TEST_F(ShakeTest, DelayHoldsTheTremorForItsGameSpeedFrames) {
    const struct {
        float speed;
        // The delay of 30 counts down by the game-speed delta: at speed 0.5 each step takes off
        // 0.5, so it lasts 30 / 0.5 = 60 steps.
        int holdFrames;
    } cases[] = {{1.0f, 30}, {0.5f, 60}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speed);
        shake = CamShake{};
        GameSpeed = c.speed;
        CamShakeStart(&shake, &camera, CAMCTRL_MANUAL, 20.0f, kTilt, 512, 6, 30.0f);
        Run(CAMCTRL_MANUAL, c.holdFrames);
        EXPECT_EQ(shake.elapsed, 0.0f);
        EXPECT_TRUE(AtStart());
        Run(CAMCTRL_MANUAL, 2);
        EXPECT_FLOAT_EQ(shake.elapsed, 2.0f * c.speed);
        EXPECT_FALSE(AtStart());
        // Stopping with kind 6 restores the pose, which the next case needs as its starting point.
        CamShakeStart(&shake, &camera, CAMCTRL_MANUAL, 0.0f, ZeVector{}, 0, 6, 0.0f);
        ASSERT_TRUE(AtStart());
    }
}

TEST_F(ShakeTest, TiltsAccumulateAndTheEndPutsTheCameraBack) {
    for (int mode : {CAMCTRL_SLEEP, CAMCTRL_MANUAL}) {
        SCOPED_TRACE(mode);
        shake = CamShake{};
        CamShakeStart(&shake, &camera, mode, 20.0f, ZeVector{0.0f, 10.0f, 0.25f, 1.0f}, 512, 6, 0.0f);
        float lowest = 0.0f, highest = 0.0f;
        // With a delta of 1 and a duration of 20, the shake is still active after 19 steps; the
        // step after the loop ends it.
        for (int i = 0; i < 19; ++i) {
            Run(mode, 1);
            lowest = std::min(lowest, Target().y - 2.0f);
            highest = std::max(highest, Target().y - 2.0f);
            EXPECT_EQ(shake.active, 1);
        }
        // One frame tilts by at most 10 degrees; together the tilts go further.
        EXPECT_GT(highest - lowest, 10.0f * std::tan(10.0f * 3.14159265f / 180.0f));
        EXPECT_LT(shake.amplitude.y, 10.0f); // decays
        // Step 20 reaches the duration: the shake goes inactive, its duration becomes -1 and the
        // summed tilts are undone exactly.
        Run(mode, 1);
        EXPECT_EQ(shake.active, 0);
        EXPECT_EQ(shake.duration, -1.0f);
        EXPECT_TRUE(AtStart());
    }
}

} // namespace
