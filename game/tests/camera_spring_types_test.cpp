#include "camera_spring_support.h"

#include "app/event_dispatch.h"
#include "boss/battle_system.h"
#include "cabinet/backup_mgr.h"
#include "runner/camera_spring.h"
#include "runner/camera_types.h"

#include <gtest/gtest.h>

#include <cmath>

namespace camera_spring_test {
namespace {

constexpr float kPi = 3.14159265358979f;

float Horizontal(const ZeVector& p) { return std::hypot(p.x, p.z); }

class CameraSpringTest : public CameraRunTest {
protected:
    // A spring camera started with the game camera at the point; the runner at the origin
    // facing +z (orbit point at t = 0: (0, 0, -2.2)).
    void StartAt(float x, float y, float z) {
        if (runner == nullptr) StartRunner();
        GameCamera()->SetPosition(x, y, z);
        GameCamera()->SetTarget(0.0f, 0.0f, 0.0f);
        spring.Start();
    }
    CCameraTypeSpring spring;
};

TEST_F(CameraSpringTest, StartPointAboveTheOrbitIsNeverUndercutDuringTheApproach) {
    StartAt(4.0f, 10.0f, -30.0f);
    EXPECT_EQ(spring.m_fov, 13653);
    EXPECT_EQ(spring.m_smoothed, 0);
    int frames = 0;
    for (; frames < 600 && spring.m_phase == CCameraTypeSpring::kApproach; ++frames) {
        spring.Update();
        if (spring.m_phase == CCameraTypeSpring::kApproach) {
            ASSERT_GE(spring.m_position.y, 10.0f) << frames;
        }
        // The target is the runner's joint 7 (the body position without a model).
        EXPECT_EQ(spring.m_target.y, 0.0f);
    }
    // The camera point itself did go down toward the risen goal.
    EXPECT_LT(spring.m_cameraPoint.y, 10.0f);
}

TEST_F(CameraSpringTest, ApproachWithinReachOrbitsInTheSameFrame) {
    // Exactly on the approach goal at t = 0: the orbit point lowered by the approach rise (-20).
    StartAt(0.0f, -20.0f, -2.2f);
    spring.Update();
    ASSERT_EQ(spring.m_phase, CCameraTypeSpring::kOrbit);
    // Placed by the orbit rule: 2.2 around joint 0 at orbit height, not at the approach point.
    EXPECT_NEAR(Horizontal(spring.m_position), 2.2f, 1e-4f);
    EXPECT_NEAR(spring.m_position.y, 0.0f, 1e-5f);
    // The orbit turns: after a second it has moved around the runner at the same distance.
    for (int i = 0; i < 60; ++i) spring.Update();
    EXPECT_NEAR(Horizontal(spring.m_position), 2.2f, 1e-4f);
    EXPECT_GT(std::fabs(spring.m_position.x), 0.5f);
    // Far from the goal, it stays in the approach.
    StartAt(0.0f, 0.0f, -30.0f);
    spring.Update();
    EXPECT_EQ(spring.m_phase, CCameraTypeSpring::kApproach);
}

TEST_F(CameraSpringTest, RestartShakeOnlyAfterTheJoltHasRunOut) {
    StartAt(0.0f, -20.0f, -2.2f);
    EXPECT_EQ(spring.m_joltTimer, 100.0f);
    spring.RestartShake();
    EXPECT_EQ(spring.m_joltTimer, 0.0f);
    spring.Update();  // orbit: the jolt runs
    ASSERT_EQ(spring.m_phase, CCameraTypeSpring::kOrbit);
    for (int i = 0; i < 5; ++i) spring.Update();
    const float running = spring.m_joltTimer;
    ASSERT_GT(running, 0.0f);
    ASSERT_LT(running, 0.277f);
    spring.RestartShake();
    EXPECT_EQ(spring.m_joltTimer, running);
    // The jolt swings the target sideways of the view.
    EXPECT_NE(spring.m_joltAmount, 0.0f);
    for (int i = 0; i < 30; ++i) spring.Update();
    ASSERT_GE(spring.m_joltTimer, 0.277f);
    spring.RestartShake();
    EXPECT_EQ(spring.m_joltTimer, 0.0f);
}

TEST_F(CameraSpringTest, DescentEntryNearTheEndOfTheCircleStartsBehindIt) {
    StartAt(0.0f, -20.0f, -2.2f);
    spring.Update();
    spring.m_orbitTime = 3.8f;
    runner->springPhase = 2;
    spring.Update();
    ASSERT_EQ(spring.m_phase, CCameraTypeSpring::kDescent);
    // The frame's orbit step moved t on by one frame (at most 1/60) before the descent began.
    EXPECT_LT(spring.m_descentStart, -0.18f);
    EXPECT_GE(spring.m_descentStart, -0.2f);
    for (int i = 0; i < 600; ++i) spring.Update();
    // The circle closes and is held; the aim slides forward.
    EXPECT_EQ(spring.m_orbitTime, 4.0f);
    EXPECT_GT(spring.m_descentPull, 0.0f);
    EXPECT_TRUE(std::isfinite(spring.m_target.x) && std::isfinite(spring.m_position.y));
}

class CameraBossSpringTest : public CameraRunTest {
protected:
    void SetUp() override {
        CameraRunTest::SetUp();
        StartRunner();
        GameCamera()->SetPosition(6.0f, 3.0f, -8.0f);
        GameCamera()->SetTarget(0.0f, 0.0f, 0.0f);
        boss = std::make_unique<CCameraTypeBossSpring>();
        boss->Start();
    }
    void TearDown() override {
        boss.reset();
        CameraRunTest::TearDown();
    }
    // The orbit point at distance d, angle a x time around the runner at the origin facing +z.
    static ZeVector Orbit(float d, float degrees) {
        const float r = degrees * kPi / 180.0f;
        return ZeVector{-std::sin(r) * d, -0.5f, -std::cos(r) * d, 1.0f};
    }
    std::unique_ptr<CCameraTypeBossSpring> boss;
};

TEST_F(CameraBossSpringTest, CirclesWithTheApproachStepAtTheModesAngle) {
    EXPECT_EQ(boss->m_fov, 13653);
    EXPECT_NEAR(boss->m_position.x, 6.0f, 1e-5f);
    struct Case {
        bool modeFlag;
        float angle;
    } cases[] = {{false, -10.0f}, {true, -35.0f}};
    BossBattleSystem* battle = BossBattleSystem::Create(top);
    ASSERT_NE(battle, nullptr);
    ASSERT_EQ(BackupMgr_GetGameMode(), 0);  // redemption play without the cabinet's settings
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        battle->m_modeFlag = c.modeFlag ? 1 : 0;
        boss->Start();
        for (int i = 0; i < 240; ++i) boss->Update();
        EXPECT_EQ(boss->m_phase, CCameraTypeBossSpring::kCircling);
        EXPECT_GE(boss->m_approachTime, 0.8f);
        const ZeVector q = Orbit(3.5f, c.angle * boss->m_approachTime);
        EXPECT_NEAR(boss->m_position.x, q.x, 1e-3f);
        EXPECT_NEAR(boss->m_position.z, q.z, 1e-3f);
        EXPECT_NEAR(boss->m_position.y, 0.0f, 1e-3f);  // raised to joint 7
        EXPECT_NEAR(boss->m_target.z, 1.5f, 1e-5f);
    }
}

TEST_F(CameraBossSpringTest, GestureResultJumpsOnSuccessAndEasesOnFailure) {
    for (int i = 0; i < 10; ++i) boss->Update();
    EventDispatch::GenerateEventNoArg("BossSpringGestureSuccess");
    EXPECT_EQ(boss->m_phase, CCameraTypeBossSpring::kResult);
    boss->Update();
    const ZeVector o = Orbit(1.5f, 0.0f);
    EXPECT_NEAR(boss->m_position.x, o.x, 1e-5f);
    EXPECT_NEAR(boss->m_position.y, o.y, 1e-5f);
    EXPECT_NEAR(boss->m_position.z, o.z, 1e-5f);
    EXPECT_EQ(boss->m_failure, 0);

    boss->Start();
    EventDispatch::GenerateEventNoArg("BossSpringGestureFailure");
    EXPECT_EQ(boss->m_phase, CCameraTypeBossSpring::kResult);
    EXPECT_EQ(boss->m_failure, 1);
    boss->Update();
    const float away = std::hypot(boss->m_position.x - o.x, boss->m_position.z - o.z);
    EXPECT_GT(away, 0.1f);  // eased, not jumped
    for (int i = 0; i < 60; ++i) boss->Update();
    EXPECT_EQ(boss->m_failure, 0);  // cleared once the orbit time reaches 0.2
}

TEST_F(CameraBossSpringTest, StopsListeningWhenDestroyed) {
    boss.reset();
    EventDispatch::GenerateEventNoArg("BossSpringGestureSuccess");  // no listener left to call
    SUCCEED();
}

} // namespace
} // namespace camera_spring_test
