// Rotation patterns, proportional scale, camera turns and direction turns on a written node.
#include "behaviour/mom_rotate.h"

#include "common/lwk_camera.h"
#include "mom_behaviour_testing.h"

#include <cmath>

using namespace momtest;

namespace {

MomChangeRotatePattern Spin(float x, float y, float z, float duration, int32_t next) {
    MomChangeRotatePattern p{};
    for (float* v : {p.speedHigh, p.speedLow}) {
        v[0] = x;
        v[1] = y;
        v[2] = z;
    }
    p.duration = duration;
    p.next = next;
    return p;
}

MomChangeRotatePattern TurnTo(int32_t axis, float target, float speed, int32_t subMode = 0) {
    MomChangeRotatePattern p{};
    p.mode = 2;
    p.axis = axis;
    p.angleHigh[axis] = target;
    p.speedHigh[axis] = speed;
    p.subMode = subMode;
    p.next = -1;
    return p;
}

MomChangeRotatePattern Fixed(float x, float y, float z, float duration, int32_t next) {
    MomChangeRotatePattern p = Spin(0, 0, 0, duration, next);
    p.angleHigh[0] = p.angleLow[0] = x;
    p.angleHigh[1] = p.angleLow[1] = y;
    p.angleHigh[2] = p.angleLow[2] = z;
    return p;
}

} // namespace

TEST_F(BehaviourTest, RotationPatternsChainAndRequests) {
    // A duration of 0 with next 2 starts pattern 2 in the same call.
    const std::vector<MomChangeRotatePattern> chain = {Fixed(10, 0, 0, 0, 2), Spin(0, 0, 0, -1, -1),
                                                       Fixed(0, 30, 0, -1, -1)};
    auto* r = Own<MomChangeRotate>(110, MomBuildRecord(MomChangeRotateParams{{}, 3, 0}, 0, chain));
    ASSERT_FALSE(r->IsFailed());
    EXPECT_EQ(r->GetCurrent(), 2);
    EXPECT_EQ(r->GetRequest(), -1);
    EXPECT_FLOAT_EQ(r->GetAngles()[1], 30.0f);

    // A spin of 10 degrees a frame for 3 frames, then pattern 1; requests of the running or the
    // last finished pattern do nothing.
    const std::vector<MomChangeRotatePattern> two = {Spin(0, 0, 10, 3, 1), Spin(0, 0, 1, -1, -1)};
    r = Own<MomChangeRotate>(110, MomBuildRecord(MomChangeRotateParams{{}, 2, 0}, 0, two));
    for (int i = 0; i < 3; ++i) {
        Step();
        EXPECT_EQ(changed, 1);
        EXPECT_EQ(r->GetCurrent(), 0);
    }
    Step(); // pattern 0 ends and its next is taken in the same frame
    ExpectRow(W(), 0, std::cos(40.0f * float(M_PI) / 180), std::sin(40.0f * float(M_PI) / 180), 0);
    EXPECT_EQ(r->GetLast(), 0);
    EXPECT_EQ(r->GetCurrent(), 1);
    r->SetParamInt(0, 1);
    Step();
    EXPECT_EQ(r->GetRequest(), 1); // the running pattern: not taken
    r->SetParamInt(0, 7);
    Step();
    EXPECT_EQ(r->GetCurrent(), 1); // out of range: ignored
    // After its end the same pattern starts again only once another ran.
    const std::vector<MomChangeRotatePattern> self = {Spin(0, 0, 10, 1, 0)};
    r = Own<MomChangeRotate>(110, MomBuildRecord(MomChangeRotateParams{{}, 1, 0}, 0, self));
    for (int i = 0; i < 4; ++i) {
        Step();
    }
    EXPECT_EQ(r->GetCurrent(), -1);
    EXPECT_EQ(r->GetLast(), 0);

    // A next outside the patterns ends the chain; a turn axis outside 0 to 2 ends its pattern.
    const std::vector<MomChangeRotatePattern> broken = {Fixed(5, 0, 0, 0, 9), TurnTo(0, 10, 1)};
    r = Own<MomChangeRotate>(110, MomBuildRecord(MomChangeRotateParams{{}, 2, 0}, 0, broken));
    EXPECT_EQ(r->GetCurrent(), 0);
    EXPECT_EQ(r->GetRequest(), -1);
    std::vector<MomChangeRotatePattern> badAxis = {TurnTo(0, 10, 1)};
    badAxis[0].axis = 3;
    r = Own<MomChangeRotate>(110, MomBuildRecord(MomChangeRotateParams{{}, 1, 0}, 0, badAxis));
    EXPECT_EQ(r->GetCurrent(), -1);
    Step();
    ExpectRow(W(), 0, 1, 0, 0);
}

TEST_F(BehaviourTest, RotationTurnsToAnglesAndBlendsSpeeds) {
    // From 350 toward 10 at speed 5: taken as -10, arriving after four frames.
    std::vector<MomChangeRotatePattern> turn = {Fixed(0, 0, 350, -1, 1), TurnTo(2, 10, 5)};
    auto* r = Own<MomChangeRotate>(110, MomBuildRecord(MomChangeRotateParams{{}, 2, 0}, 0, turn));
    r->SetParamInt(0, 1);
    Step(); // pattern 1 starts after this frame's turn
    EXPECT_FLOAT_EQ(r->GetAngles()[2], -10.0f);
    EXPECT_GT(r->GetSpeeds()[2], 0.0f);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(r->GetCurrent(), 1) << i;
        Step();
    }
    EXPECT_EQ(r->GetCurrent(), -1);
    EXPECT_FLOAT_EQ(r->GetAngles()[2], 10.0f);

    // Mode 1 blends from the previous speeds to the new over the duration.
    MomChangeRotatePattern blend = Spin(0, 0, 10, 4, -1);
    blend.mode = 1;
    std::vector<MomChangeRotatePattern> speeds = {Spin(0, 0, 2, -1, -1), blend};
    r = Own<MomChangeRotate>(110, MomBuildRecord(MomChangeRotateParams{{}, 2, 0}, 0, speeds));
    Step();
    r->SetParamInt(0, 1);
    Step();
    const float before = r->GetAngles()[2];
    Step();
    EXPECT_FLOAT_EQ(r->GetAngles()[2] - before, 2.0f); // t = 0: the previous speed
    Step();
    EXPECT_NEAR(r->GetAngles()[2] - before, 2.0f + 4.0f, 1e-4f); // t = 1: a quarter of the way

    // Sub-mode 1 swings in and arrives; sub-mode 2 bounces its half swings, then arrives.
    for (int32_t subMode : {1, 2}) {
        SCOPED_TRACE(subMode);
        MomChangeRotatePattern swing = TurnTo(0, 90, 10, subMode);
        swing.duration = subMode == 1 ? 20 : 0.5f;
        swing.swingPeriod = 3;
        swing.swingCount = 2;
        std::vector<MomChangeRotatePattern> pats = {swing};
        r = Own<MomChangeRotate>(110, MomBuildRecord(MomChangeRotateParams{{}, 1, 0}, 0, pats));
        int frames = 0;
        while (r->GetCurrent() == 0 && frames < 200) {
            Step();
            ++frames;
            ASSERT_TRUE(std::isfinite(r->GetAngles()[0]));
        }
        EXPECT_LT(frames, 200);
        EXPECT_FLOAT_EQ(r->GetAngles()[0], 90.0f);
    }
}

TEST_F(BehaviourTest, ScaleProportionalModes) {
    struct Case {
        int32_t mode;
        float expect[3];
    };
    // Bases (3, 2, 0.5) with x fixed at 3; drawn ranges fixed at y 5, z 4.
    const Case cases[] = {
        {0, {3, 6, 1.5f}}, {1, {3, 6, 4}}, {2, {3, 5, 1.5f}}, {3, {3, 5, 2.5f}}, {4, {3, 5, 4}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const MomScaleProportionalParams p{c.mode, {3, 5, 4}, 0, {3, 5, 4}};
        MomScaleProportionalParams q = p;
        q.base[1] = c.mode <= 1 ? 2.0f : 5.0f;
        q.base[2] = c.mode == 0 || c.mode == 2 || c.mode == 3 ? 0.5f : 4.0f;
        auto* sc = Own<MomScaleProportional>(108, MomBuildRecord(q));
        Step();
        for (int i = 0; i < 3; ++i) {
            EXPECT_FLOAT_EQ(sc->GetFactors()[i], c.expect[i]) << i;
        }
        ExpectRow(W(), 1, 0, c.expect[1], 0);
        ExpectRow(acc, 2, 0, 0, c.expect[2]);
    }
}

TEST_F(BehaviourTest, TurnCameraEqualsTheMatrixCameraOperations) {
    LwkCamera* camera = env->GetCamera();
    ASSERT_NE(camera, nullptr);
    camera->SetUp(0, 1, 0);
    camera->SetPosition(5, 3, -8);
    camera->SetTarget(0, 0, 0);
    for (int32_t mode = 0; mode <= 4; ++mode) {
        SCOPED_TRACE(mode);
        MomMatrixTrack t = MomMakeMatrixTrack(0, 100 + mode, 2, 0, 0);
        Matrix({t});
        Step();
        float want[16], wantAcc[16];
        std::memcpy(want, W(), sizeof(want));
        std::memcpy(wantAcc, acc, sizeof(wantAcc));
        Own<MomTurnCamera>(120, MomBuildRecord(MomTurnCameraParams{mode, 2}));
        Step();
        EXPECT_EQ(changed, 1);
        for (int i = 0; i < 16; ++i) {
            EXPECT_NEAR(W()[i], want[i], 1e-5f) << i;
            EXPECT_NEAR(acc[i], wantAcc[i], 1e-5f) << i;
        }
    }
    Own<MomTurnCamera>(120, MomBuildRecord(MomTurnCameraParams{9, 2}));
    Step();
    EXPECT_EQ(changed, 0);
}

TEST_F(BehaviourTest, TurnDirectionFollowsTheMotion) {
    // Moves the world matrix to each point in turn and runs the behaviour.
    auto run = [&](const std::vector<std::vector<float>>& path) {
        for (const std::vector<float>& p : path) {
            float* w = s->GetWorldMatrix();
            LwkMatrixIdentity(w);
            w[12] = p[0];
            w[13] = p[1];
            w[14] = p[2];
            LwkMatrixIdentity(acc);
            changed = 0;
            m->Run(s, acc, &changed);
        }
    };
    // Still: the identity, or with hold the last orientation.
    for (uint32_t hold : {0u, 1u}) {
        SCOPED_TRACE(hold);
        Own<MomTurnDirection>(121, MomBuildRecord(MomTurnDirectionParams{2, 0, hold}));
        run({{0, 0, 1}, {1, 0, 1}, {1, 0, 1}});
        const float r = std::sqrt(0.5f);
        ExpectRow(W(), 2, hold != 0 ? r : 0.0f, 0, hold != 0 ? r : 1.0f);
    }
    // Forward +Z moving along -Z: a half turn about Z.
    Own<MomTurnDirection>(121, MomBuildRecord(MomTurnDirectionParams{2, 0, 0}));
    run({{0, 0, 5}, {0, 0, 4}, {0, 0, 3}});
    ExpectRow(W(), 0, -1, 0, 0);
    ExpectRow(W(), 2, 0, 0, 1);
    ExpectRow(W(), 3, 0, 0, 3);
    // Arc turn of +X onto +Y.
    Own<MomTurnDirection>(121, MomBuildRecord(MomTurnDirectionParams{0, 0, 0}));
    run({{0, 1, 0}, {0, 2, 0}, {0, 3, 0}});
    ExpectRow(W(), 0, 0, 1, 0);

    // Two-axis turns of forward +Z. Each turn premultiplies, so the second turns about its axis as
    // the first left it (modes 2 and 3 end off the motion); mode 6 applies its turns twice.
    struct Case {
        int32_t mode;
        float d[3];
        float forward[3];
    };
    const Case cases[] = {{1, {1, 0, 0}, {1, 0, 0}}, {2, {1, 0, 0}, {0, 1, 0}}, {3, {0, 1, 0}, {-1, 0, 0}},
                          {4, {0, 1, 0}, {0, 1, 0}}, {5, {0, 1, 0}, {0, 1, 0}}, {6, {1, 0, 0}, {0, 0, -1}},
                          {7, {1, 0, 0}, {0, 0, 1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Own<MomTurnDirection>(121, MomBuildRecord(MomTurnDirectionParams{2, c.mode, 0}));
        run({{c.d[0], c.d[1], c.d[2]},
             {2 * c.d[0], 2 * c.d[1], 2 * c.d[2]},
             {3 * c.d[0], 3 * c.d[1], 3 * c.d[2]}});
        ExpectRow(W(), 2, c.forward[0], c.forward[1], c.forward[2]);
    }
    // Forward axes outside 0 to 5 fail.
    EXPECT_TRUE(Own<MomTurnDirection>(121, MomBuildRecord(MomTurnDirectionParams{6, 0, 0}))->IsFailed());
}
