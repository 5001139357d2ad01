// Camera types: the switches, the blend, the smoothing and the simple types.
#include "app/game_math.h"
#include "camera_mgr_support.h"

#include <cmath>

namespace camera_mgr_test {
namespace {

// A type with fixed outputs that counts its calls.
struct Spy : CCameraTypeBase {
    Spy(float x, int32_t fov, int32_t smoothed) {
        m_position = ZeVector{x, 0.0f, 0.0f, 1.0f};
        m_target = ZeVector{x, 0.0f, -10.0f, 1.0f};
        m_fov = fov;
        m_smoothed = smoothed;
    }
    void Update() override { ++updates; }
    void Start() override { ++starts; }
    void CaptureCamera() override { ++captures; }
    int updates = 0;
    int starts = 0;
    int captures = 0;
};

class CameraTypesTest : public CameraMgrTest {
protected:
    void SetUp() override {
        CameraMgrTest::SetUp();
        ASSERT_EQ(CameraChangeControlMode(CAMCTRL_VELOTREK, 10.0f), 1);
    }
    // Puts a spy in the slot (the manager owns it).
    Spy* Install(int32_t type, float x, int32_t fov = 10922, int32_t smoothed = 0) {
        delete mgr->m_types[type];
        auto* spy = new Spy(x, fov, smoothed);
        mgr->m_types[type] = spy;
        return spy;
    }
};

TEST_F(CameraTypesTest, TheRegistryAndItsStartingState) {
    EXPECT_EQ(CameraGetType(), CAMTYPE_PRERUN);
    EXPECT_EQ(mgr->m_previousType, CAMTYPE_MAX);
    EXPECT_EQ(Camera()->GetFovy(), 10922);
    const int32_t smoothed[CAMTYPE_MAX] = {0, 0, 0, 1, 0, 0, 1, 0, 0, 0};
    for (int32_t type = 0; type < CAMTYPE_MAX; ++type) {
        ASSERT_NE(CameraGetTypeObject(type), nullptr) << type;
        EXPECT_EQ(CameraGetTypeObject(type)->m_smoothed, smoothed[type]) << type;
    }
    EXPECT_EQ(CameraGetTypeObject(CAMTYPE_MAX), nullptr);
    EXPECT_EQ(CameraGetTypeObject(-1), nullptr);
}

TEST_F(CameraTypesTest, SwitchesBetweenTypes) {
    Spy* follow = Install(CAMTYPE_FOLLOW, 0.0f);
    Spy* prerun = Install(CAMTYPE_PRERUN, 1.0f);
    Spy* side = Install(CAMTYPE_SIDE, 4.0f);

    // To the current type: nothing, not even the blend.
    mgr->m_blendLength = 5.0f;
    CameraChangeType(CAMTYPE_PRERUN, 60.0f);
    EXPECT_EQ(mgr->m_previousType, CAMTYPE_MAX);
    EXPECT_EQ(mgr->m_blendLength, 5.0f);
    EXPECT_EQ(prerun->starts, 0);

    // While the pre-run camera is current the follow camera keeps tracking.
    Frame();
    EXPECT_EQ(prerun->updates, 1);
    EXPECT_EQ(follow->updates, 1);

    // 1 to 0 calls no Start; 0 to 1 does.
    CameraChangeType(CAMTYPE_FOLLOW, 90.0f);
    EXPECT_EQ(follow->starts, 0);
    EXPECT_EQ(mgr->m_previousType, CAMTYPE_PRERUN);
    CameraChangeType(CAMTYPE_PRERUN, 90.0f);
    EXPECT_EQ(prerun->starts, 1);
    // Leaving the pre-run camera starts nobody, and while it is the previous type restart and
    // capture do nothing.
    CameraChangeType(CAMTYPE_SIDE, 10.0f);
    EXPECT_EQ(side->starts, 0);
    CameraRestartType();
    CameraCaptureType();
    EXPECT_EQ(side->starts, 0);
    EXPECT_EQ(side->captures, 0);
    CameraChangeType(CAMTYPE_FOLLOW, 10.0f);
    EXPECT_EQ(follow->starts, 1);
    CameraRestartType();
    CameraCaptureType();
    EXPECT_EQ(follow->starts, 2);
    EXPECT_EQ(follow->captures, 1);
}

TEST_F(CameraTypesTest, ABlendWithoutLengthJumpsAtOnceAlsoAtGameSpeedZero) {
    Install(CAMTYPE_PRERUN, 1.0f);
    Install(CAMTYPE_SIDE, 4.0f, 14563);
    Frame();
    GameSpeed = 0.0f;
    CameraChangeType(CAMTYPE_SIDE, 0.0f);
    Frame();
    EXPECT_TRUE(std::isfinite(Position().x));
    ExpectNear(Position(), 4.0f, 0.0f, 0.0f);
    ExpectNear(Target(), 4.0f, 0.0f, -10.0f);
    EXPECT_EQ(Camera()->GetFovy(), 14563);
    EXPECT_EQ(mgr->m_previousType, CAMTYPE_MAX);
}

TEST_F(CameraTypesTest, ABlendStartsAtTheCamerasLastPoseAndKeepsUpdatingThePreviousType) {
    Spy* prerun = Install(CAMTYPE_PRERUN, 0.0f, 10000);
    Install(CAMTYPE_SIDE, 10.0f, 20000);
    Frame();
    // The camera sits 2 off the pre-run output when the switch comes.
    Camera()->SetPosition(2.0f, 0.0f, 0.0f);
    CameraChangeType(CAMTYPE_SIDE, 10.0f);
    ExpectNear(mgr->m_positionOffset, 2.0f, 0.0f, 0.0f);
    const int before = prerun->updates;
    for (int frame = 1; frame <= 10; ++frame) {
        Frame();
        const float t = float(frame) / 10.0f;
        EXPECT_NEAR(Position().x, 2.0f * (1.0f - t) + 10.0f * t, 1e-4f) << frame;
        EXPECT_EQ(Camera()->GetFovy(), ZeAngle(10000.0f * (1.0f - t) + 20000.0f * t)) << frame;
    }
    EXPECT_EQ(prerun->updates - before, 10);
    Frame();  // the elapsed time passes the length: the blend is over
    EXPECT_EQ(mgr->m_previousType, CAMTYPE_MAX);
    ExpectNear(Position(), 10.0f, 0.0f, 0.0f);
}

TEST_F(CameraTypesTest, ASmoothedTypeEasesTheCameraWithSmoothTimeATenth) {
    Install(CAMTYPE_PRERUN, 0.0f);
    Install(CAMTYPE_DEATH, 10.0f, 7281, 1);
    Frame();
    CameraChangeType(CAMTYPE_DEATH, 0.0f);
    const ZeVector before = Position();
    ZeVector velocity = mgr->m_lastPositionVelocity;
    ZeVector expected;
    SmoothDampVec(&expected, before, ZeVector{10.0f, 0.0f, 0.0f, 1.0f}, &velocity, 0.1f);
    Frame();
    ExpectNear(Position(), expected.x, expected.y, expected.z);
    EXPECT_GT(Position().x, 0.0f);
    EXPECT_LT(Position().x, 10.0f);
    Frame(120);
    ExpectNear(Position(), 10.0f, 0.0f, 0.0f, 1e-2f);
}

TEST_F(CameraTypesTest, TheDeathFrontAndSideCamerasForAnIdentityJointFrame) {
    // Without a runner the joint frame is the identity at the origin and the track frame stays
    // the identity.
    struct Case {
        int32_t type;
        ZeVector position;
        ZeVector target;
        int32_t fov;
    };
    const float d = std::sqrt(0.6f * 0.6f + 0.75f * 0.75f);
    const Case cases[] = {
        {CAMTYPE_DEATH, ZeVector{0.0f, 6.0f / d, -7.5f / d, 1.0f}, ZeVector{0.0f, 0.0f, 0.0f, 1.0f}, 7281},
        {CAMTYPE_FRONT, ZeVector{-5.0f * SinF(1638), 3.0f, 5.0f * CosF(1638), 1.0f}, ZeVector{}, 14563},
        {CAMTYPE_PRESHOW1, ZeVector{0.0f, 0.5f, 3.0f, 1.0f}, ZeVector{}, 14563},
        {CAMTYPE_SIDE, ZeVector{-8.0f * SinF(14563), 6.4f, 8.0f * CosF(14563), 1.0f},
         ZeVector{0.0f, 2.0f, 0.0f, 1.0f}, 10922},
        {CAMTYPE_PRESHOW2, ZeVector{-5.0f * SinF(16383), 2.3f, 5.0f * CosF(16383), 1.0f},
         ZeVector{0.0f, 2.0f, 0.0f, 1.0f}, 10922},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        CCameraTypeBase* type = CameraGetTypeObject(c.type);
        ASSERT_NE(type, nullptr);
        type->Start();
        type->Update();
        ExpectNear(type->m_position, c.position.x, c.position.y, c.position.z);
        EXPECT_EQ(type->m_fov, c.fov);
        if (c.type == CAMTYPE_FRONT || c.type == CAMTYPE_PRESHOW1) {
            // The target eases from the joint toward the aim point above it.
            EXPECT_GT(type->m_target.y, 0.0f);
            EXPECT_LT(type->m_target.y, c.type == CAMTYPE_FRONT ? 2.0f : 1.0f);
        } else {
            ExpectNear(type->m_target, c.target.x, c.target.y, c.target.z);
        }
    }
}

}  // namespace
}  // namespace camera_mgr_test
