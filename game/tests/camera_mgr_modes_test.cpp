// The camera control manager: control modes, motion clocks over the test bank, interpolation,
// pause and the camera clip.
#include "boss/camera_animation.h"
#include "camera_mgr_support.h"
#include "scene/scene_node.h"

#include <cmath>
#include <limits>

namespace camera_mgr_test {
namespace {

TEST_F(CameraMgrTest, EachControlModeAndWhatThePoseQueriesAnswer) {
    struct Case {
        int32_t mode;
        bool moves;  // the manager re-places the camera from the fixed pose
    };
    // The fixed pose is captured on the change to mode 1 from the camera's pose, so mode 1 puts
    // the target 50 ahead; modes 0, 2 (no motion), 3 and 4 leave the camera; 5 is the type's.
    const Case cases[] = {{CAMCTRL_SLEEP, false}, {CAMCTRL_FIX, true},    {CAMCTRL_CAMMOT, false},
                          {CAMCTRL_CAMOSTMOT, false}, {CAMCTRL_MANUAL, false}, {CAMCTRL_VELOTREK, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        mgr->GetStateA().mode = CAMCTRL_MANUAL;
        Place(1.0f, 2.0f, 3.0f, 1.0f, 2.0f, -7.0f);
        if (c.mode != CAMCTRL_MANUAL) {
            EXPECT_EQ(CameraChangeControlMode(c.mode, 10.0f), 1);
        }
        Frame();
        ZeVector p;
        ZeVector t;
        ZeVector u;
        ASSERT_EQ(CameraGetPosition(&p), 1);
        ASSERT_EQ(CameraGetTarget(&t), 1);
        ASSERT_EQ(CameraGetUpVector(&u), 1);
        if (c.mode == CAMCTRL_VELOTREK) {
            // The pre-run type places the camera; the outputs are copied, not eased.
            const CCameraTypeBase* type = CameraGetTypeObject(CameraGetType());
            ASSERT_NE(type, nullptr);
            ExpectNear(p, type->m_position.x, type->m_position.y, type->m_position.z);
            ExpectNear(t, type->m_target.x, type->m_target.y, type->m_target.z);
            continue;
        }
        ExpectNear(p, 1.0f, 2.0f, 3.0f);
        ExpectNear(u, 0.0f, 1.0f, 0.0f);
        if (c.mode == CAMCTRL_CAMOSTMOT) {
            ExpectNear(t, 1.0f, 2.0f, -27.0f);  // 30 ahead along the view axis
        } else if (c.moves) {
            ExpectNear(t, 1.0f, 2.0f, -47.0f);
        } else {
            ExpectNear(t, 1.0f, 2.0f, -7.0f);
        }
    }
}

TEST_F(CameraMgrTest, AChangeToTheCurrentModeTouchesNothingAndModeZeroDropsTheOffsetMotion) {
    CamCtrlState& s = mgr->GetStateA();
    ASSERT_EQ(CameraChangeControlMode(CAMCTRL_MANUAL, 10.0f), 1);
    EXPECT_EQ(s.previousMode, CAMCTRL_FIX);
    s.fixedPosition = ZeVector{7.0f, 7.0f, 7.0f, 1.0f};
    EXPECT_EQ(CameraChangeControlMode(CAMCTRL_MANUAL, 10.0f), 0);
    EXPECT_EQ(s.previousMode, CAMCTRL_FIX);
    ExpectNear(s.fixedPosition, 7.0f, 7.0f, 7.0f);

    // Leaving mode 3 does not record it.
    ASSERT_EQ(CameraChangeControlMode(CAMCTRL_CAMOSTMOT, 10.0f), 1);
    ASSERT_EQ(CameraChangeControlMode(CAMCTRL_MANUAL, 10.0f), 1);
    EXPECT_EQ(s.previousMode, CAMCTRL_MANUAL);

    const std::vector<unsigned char> file = CameraMotionFile(10.0f, 40.0f, 0.0f, 0.0f);
    ZeCameraMotion offset(file.data(), file.size());
    s.offsetMotion = &offset;
    ASSERT_EQ(CameraChangeControlMode(CAMCTRL_SLEEP, 10.0f), 1);
    EXPECT_EQ(CameraGetOffsetMotion(), nullptr);
    EXPECT_EQ(CameraOffsetMotionFrame(), 1.0f);
    EXPECT_EQ(CameraOffsetMotionEndFrame(), 1.0f);
}

TEST_F(CameraMgrTest, FixedPlanesAreAppliedAfterTheMode) {
    CkcCtrlMgrSetNearPlane(0.25f);
    CameraSetFarPlane(500.0f);
    Camera()->SetNear(3.0f);
    Frame();
    EXPECT_FLOAT_EQ(Camera()->GetNear(), 0.25f);
    EXPECT_FLOAT_EQ(Camera()->GetFar(), 500.0f);
    EXPECT_EQ(CameraClearNearPlane(), mgr);
    CameraClearFarPlane();
    Camera()->SetNear(3.0f);
    Frame();
    EXPECT_FLOAT_EQ(Camera()->GetNear(), 3.0f);
}

TEST_F(CameraMgrTest, TheMotionClockAdvancesStopsAtTheEndAndHandsTheExcessToTheNextClip) {
    LoadBank();
    EXPECT_EQ(CameraStartMotion(kBank, 3, 0.0f, 0, nullptr), 0);   // not a camera motion
    EXPECT_EQ(CameraStartMotion(kBank, 9, 0.0f, 0, nullptr), 0);   // missing
    EXPECT_EQ(CameraStartMotion(40, 0, 0.0f, 0, nullptr), 0);      // bank not loaded
    EXPECT_EQ(mgr->GetStateA().mode, CAMCTRL_FIX);

    ASSERT_EQ(CameraStartMotion(kBank, 0, 0.0f, 0, nullptr), 1);
    EXPECT_EQ(mgr->GetStateA().mode, CAMCTRL_CAMMOT);
    int32_t bank = -1;
    int32_t item = -1;
    EXPECT_EQ(CameraGetMotionId(&bank, &item), 1);
    EXPECT_EQ(bank, kBank);
    EXPECT_EQ(item, 0);
    EXPECT_FLOAT_EQ(CameraMotionFrame(), 0.0f);
    EXPECT_FLOAT_EQ(CameraMotionEndFrame(), 20.0f);

    CameraSetMotionRate(2.0f);
    Frame(3);
    EXPECT_FLOAT_EQ(CameraMotionFrame(), 6.0f);  // delta 1 x rate 2
    ExpectNear(Position(), 16.0f, 0.0f, 0.0f, 1e-3f);

    // Overrun by 0.7: the clock stops at the end, the next clip starts at 0.7.
    CameraSetMotionRate(1.0f);
    ASSERT_EQ(CameraJumpMotionFrame(19.7f), 1);
    Frame();
    EXPECT_FLOAT_EQ(CameraMotionFrame(), 20.0f);
    EXPECT_NEAR(mgr->GetStateA().nextOffsetFrame, 0.7f, 1e-4f);
    EXPECT_TRUE(CameraMotionFrame() >= CameraMotionEndFrame());
    ASSERT_EQ(CameraStartMotion(kBank, 1, 0.0f, 0, nullptr), 1);
    EXPECT_NEAR(CameraMotionFrame(), 0.7f, 1e-4f);

    // The offset is spent; after a clear the next clip starts at 0.
    ASSERT_EQ(CameraJumpMotionFrame(19.7f), 1);
    Frame();
    CameraClearOffsetFrame();
    ASSERT_EQ(CameraStartMotion(kBank, 0, 0.0f, 0, nullptr), 1);
    EXPECT_FLOAT_EQ(CameraMotionFrame(), 0.0f);

    // The base matrix moves the clip's camera.
    ZeMatrix base;
    ZeMatrixIdentity(&base);
    base.m[13] = 5.0f;  // translation y
    ASSERT_EQ(CameraStartMotion(kBank, 0, 0.0f, 0, &base), 1);
    Frame();
    ExpectNear(Position(), 11.0f, 5.0f, 0.0f, 1e-3f);
    ExpectNear(Target(), 0.0f, 5.0f, -10.0f, 1e-3f);
}

TEST_F(CameraMgrTest, ALoopingOffsetMotionWrapsIntoItsRangeAndAnotherIsDropped) {
    LoadBank();
    for (int loop = 0; loop < 2; ++loop) {
        SCOPED_TRACE(loop);
        ASSERT_EQ(CameraStartOffsetMotion(kBank, 2, 1.0f, loop), 1);
        ZeCameraMotion* offset = CameraGetOffsetMotion();
        ASSERT_NE(offset, nullptr);
        EXPECT_FLOAT_EQ(offset->GetFrame(), 0.0f);
        EXPECT_FLOAT_EQ(CameraOffsetMotionEndFrame(), 40.0f);
        offset->SetFrame(40.5f);
        CameraUpdateControl();
        if (loop != 0) {
            ASSERT_EQ(CameraGetOffsetMotion(), offset);
            EXPECT_FLOAT_EQ(offset->GetFrame(), 11.5f);
        } else {
            EXPECT_EQ(CameraGetOffsetMotion(), nullptr);
        }
    }
    EXPECT_EQ(CameraStopOffsetMotion(), 1);
    EXPECT_EQ(CameraGetOffsetMotion(), nullptr);
    EXPECT_EQ(CameraStartOffsetMotion(kBank, 3, 1.0f, 1), 0);
}

TEST_F(CameraMgrTest, InterpolationEasesInAndOutTowardTheClipAndALengthOfZeroJumps) {
    LoadBank();
    Frame();  // mode 1 at the origin looking along -z
    ASSERT_EQ(CameraStartMotion(kBank, 0, 4.0f, 1, nullptr), 1);
    EXPECT_EQ(mgr->GetStateA().interpolating, 1);
    // Weights 0, 0.146, 0.5, 0.854 at elapsed 0, h / 2, h, 3h / 2 (h = 2), then the clip itself;
    // the clip's clock stands still meanwhile, so its eye stays at x = 10. At the length the
    // interpolation is over and the clip runs on from frame 1.
    const float expected[] = {0.0f, 1.4644661f, 5.0f, 8.5355339f, 11.0f};
    for (float x : expected) {
        Frame();
        EXPECT_NEAR(Position().x, x, 1e-3f);
    }
    EXPECT_EQ(mgr->GetStateA().interpolating, 0);

    // A blend of length 0 takes the end pose at once.
    ASSERT_EQ(CameraChangeControlMode(CAMCTRL_FIX, 10.0f), 1);
    mgr->GetStateA().fixedPosition = ZeVector{0.0f, 0.0f, 0.0f, 1.0f};
    Frame();
    ASSERT_EQ(CameraStartMotion(kBank, 1, 0.0f, 1, nullptr), 1);
    EXPECT_EQ(mgr->GetStateA().interpolating, 0);
    ExpectNear(Position(), 10.0f, 0.0f, 0.0f, 1e-3f);
    Frame();
    EXPECT_TRUE(std::isfinite(Position().x));
    ExpectNear(Position(), 11.0f, 0.0f, 0.0f, 1e-3f);
}

TEST_F(CameraMgrTest, WhilePausedTheCameraHoldsItsLastUnpausedPoseAndAtThreeNothingRuns) {
    ASSERT_EQ(CameraChangeControlMode(CAMCTRL_MANUAL, 10.0f), 1);
    Place(1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f);
    Frame();
    for (uint16_t level : {uint16_t(1), uint16_t(2)}) {
        SCOPED_TRACE(level);
        PauseMgr_SetTopLevel(level);
        Place(9.0f, 9.0f, 9.0f, 0.0f, 0.0f, 0.0f);
        Frame();
        ExpectNear(Position(), 1.0f, 2.0f, 3.0f);
        ExpectNear(Target(), 4.0f, 5.0f, 6.0f);
    }
    PauseMgr_SetTopLevel(3);
    Place(9.0f, 9.0f, 9.0f, 0.0f, 0.0f, 0.0f);
    Frame();
    ExpectNear(Position(), 9.0f, 9.0f, 9.0f);

    // Only a running shake moves the held camera.
    PauseMgr_SetTopLevel(0);
    Place(1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f);
    Frame();
    ASSERT_EQ(mgr->StartShake(30.0f, ZeVector{0.0f, 5.0f, 0.0f, 1.0f}, 512, 6, 0.0f), 1);
    PauseMgr_SetTopLevel(1);
    Frame(2);
    ExpectNear(Position(), 1.0f, 2.0f, 3.0f);
    const ZeVector t = Target();
    EXPECT_GT(std::fabs(t.x - 4.0f) + std::fabs(t.y - 5.0f) + std::fabs(t.z - 6.0f), 1e-4f);
    PauseMgr_SetTopLevel(0);
}

TEST_F(CameraMgrTest, AClipOfWeightAQuarterMovesTheCameraAQuarterOfTheWayAndSetsItsFieldOfView) {
    auto* node = new SceneNode();
    node->InitWithMatrix(nullptr, nullptr);
    node->SetPosition(ZeVector{40.0f, 8.0f, -4.0f, 1.0f});
    node->UpdateWorldMatrix();
    CameraAnimation clip(node);
    clip.SetWeight(0.25f);
    clip.SetFieldOfView(40.0f);
    ASSERT_EQ(CameraChangeControlMode(CAMCTRL_VELOTREK, 10.0f), 1);
    // Replace the pre-run type by a still one so the camera's own pose is known.
    struct Still : CCameraTypeBase {
        Still() {
            m_position = ZeVector{0.0f, 4.0f, 0.0f, 1.0f};
            m_target = ZeVector{0.0f, 4.0f, -8.0f, 1.0f};
            m_smoothed = 0;
        }
    };
    delete mgr->m_types[CAMTYPE_PRERUN];
    mgr->m_types[CAMTYPE_PRERUN] = new Still();
    EXPECT_EQ(CameraSetAnimation(&clip), mgr);
    Frame();
    // The clip's frame: eye (40, 8, -4), target eye + z axis, up y.
    ExpectNear(Position(), 10.0f, 5.0f, -1.0f);
    ExpectNear(Target(), 10.0f, 5.0f, -6.75f);
    EXPECT_EQ(Camera()->GetFovy(), 7281);

    // A clip without field of view leaves the camera's.
    clip.SetFieldOfView(0.0f);
    Frame();
    EXPECT_EQ(Camera()->GetFovy(), 10922);
    CameraSetAnimation(nullptr);
    node->Release();
}

}  // namespace
}  // namespace camera_mgr_test

namespace camera_mgr_test {
namespace {

TEST_F(CameraMgrTest, TheDirectionTheDirectPoseAndTheSkyCamera) {
    ASSERT_EQ(CameraChangeControlMode(CAMCTRL_MANUAL, 10.0f), 1);
    Place(1.0f, 5.0f, 3.0f, 1.0f, 5.0f, -1.0f);
    ZeVector d;
    ASSERT_EQ(CameraGetDirection(&d), 1);
    ExpectNear(d, 0.0f, 0.0f, -1.0f);

    // The sky camera turns with the game camera but stays above the origin, far plane unbounded.
    Place(6.0f, 5.0f, 3.0f, 9.0f, 9.0f, 3.0f);
    Frame();
    ZeCamera* sky = CameraTableGetCamera(CAM_ID_GamePre);
    ZeVector eye;
    ZeVector target;
    sky->CopyPosition(&eye);
    sky->CopyTarget(&target);
    ExpectNear(eye, 0.0f, 5.0f, 0.0f);
    ExpectNear(target, 3.0f, 9.0f, 0.0f);
    EXPECT_EQ(sky->GetFar(), std::numeric_limits<float>::max());

    // A direct pose becomes the fixed pose of mode 1.
    const ZeVector p{2.0f, 0.0f, 0.0f, 1.0f};
    const ZeVector t{2.0f, 0.0f, -10.0f, 1.0f};
    ASSERT_EQ(CameraSetDirect(&p, &t, nullptr, 8191), 1);
    EXPECT_EQ(mgr->GetStateA().mode, CAMCTRL_FIX);
    Frame();
    ExpectNear(Position(), 2.0f, 0.0f, 0.0f);
    ExpectNear(Target(), 2.0f, 0.0f, -50.0f, 1e-3f);
    EXPECT_EQ(Camera()->GetFovy(), 8191);

    system.KillAllRoots();
    system.Sweep();
    ZeVector untouched{7.0f, 7.0f, 7.0f, 7.0f};
    EXPECT_EQ(CameraGetDirection(&untouched), 0);
    EXPECT_EQ(untouched.x, 7.0f);
    EXPECT_EQ(CameraSetDirect(&p, &t, nullptr, 8191), 0);
}

}  // namespace
}  // namespace camera_mgr_test
