// The bounce and the pendulum on a written node: heights, rebounds, commands, swings, damping.
#include "behaviour/mom_swing.h"

#include "kernel/lwk_command.h"
#include "mom_behaviour_testing.h"

#include <cmath>

using namespace momtest;

namespace {

// The low bounds are all set to -100001, which switches off the random draw, so the expected
// numbers below can be worked out by hand. Zero initialisation leaves the command fields at 0
// until a test sets them.
MomMoveBoundParams Bounce(float height, float speed, float gravity, float restitution, float floor) {
    MomMoveBoundParams p{};
    p.height = height;
    p.heightLow = -100001.0f;
    p.speed = speed;
    p.speedLow = -100001.0f;
    p.gravity = gravity;
    p.gravityLow = -100001.0f;
    p.restitution = restitution;
    p.restitutionLow = -100001.0f;
    p.floor = floor;
    return p;
}

// Damping stays 0 here, so the amplitude holds unless a test fills in the damping fields. The
// swing is in angle units where 8192 is 45 degrees.
MomMovePendulumParams Pendulum(int32_t swing, float period, int32_t mode, float length = 0) {
    MomMovePendulumParams p{};
    p.length = length;
    p.swing = swing;
    p.period = period;
    p.mode = mode;
    return p;
}

// The cast is unchecked, so the node passed in must really be a TestNode.
int32_t Param(LwkSpangle* s, int i) {
    return static_cast<TestNode*>(s)->params()[i].GetInt();
}

} // namespace

TEST_F(BehaviourTest, BounceReboundsHalvingUntilItRests) {
    MomMoveBoundParams p = Bounce(10, 0, -1, 0.5f, 0);
    p.commandsOnBounce = 1;
    p.commandCount = 3;
    // In order: param 0 := 1, param 1 := 2, param 0 := 3.
    const std::vector<uint8_t> commands = MomCommandBytes({{LWK_CMD_SET_PARAM, 3, 0, 0, 0, 1, 0.0f},
                                                           {LWK_CMD_SET_PARAM, 3, 0, 0, 1, 2, 0.0f},
                                                           {LWK_CMD_SET_PARAM, 3, 0, 0, 0, 3, 0.0f}});
    auto* b = Own<MomMoveBound>(150, MomBuildRecord(p, 0, commands));
    ASSERT_FALSE(b->IsFailed());
    // Falling from height 10 under gravity 1 gives sqrt(2 * 1 * 10), about 4.47.
    EXPECT_NEAR(b->GetReboundSpeed(), std::sqrt(20.0f), 1e-5f);

    float expect = std::sqrt(20.0f);
    int bounces = 0;
    float h = 10;
    // The cap of 400 frames keeps a bounce that never finishes from hanging the test; the
    // assertion after the loop then reports it.
    for (int frame = 0; frame < 400 && (b->GetFlags() & LWK_MOMENTUM_DONE) == 0; ++frame) {
        // Both params are cleared before each step, so a value seen afterwards was written by that
        // frame's commands.
        static_cast<TestNode*>(s)->params()[0].SetInt(0);
        static_cast<TestNode*>(s)->params()[1].SetInt(0);
        const float v = b->GetSpeed();
        Step();
        EXPECT_EQ(changed, 1);
        // One frame moves by the speed before the step plus half the gravity: from height 10 at
        // speed 0 the first frame gives 9.5, and the next, at speed -1, gives 8.
        const float next = h + v - 0.5f;
        // Contact needs the speed after gravity to point down as well. Once a rebound is slower
        // than 0.5, next is at or below 0 straight away and each further frame is a bounce.
        if (next <= 0 && v - 1 < 0) {
            ++bounces;
            expect *= 0.5f;
            EXPECT_NEAR(b->GetSpeed(), expect, expect * 1e-4f) << "bounce " << bounces;
            EXPECT_FLOAT_EQ(W()[13], 0.0f);
            EXPECT_EQ(Param(s, 0), 3); // all three, in order, every bounce frame
            EXPECT_EQ(Param(s, 1), 2);
            // The overshoot below the floor is dropped, so the next arc starts exactly at the
            // floor.
            h = 0;
        } else {
            EXPECT_NEAR(W()[13], next, 1e-4f);
            EXPECT_NEAR(acc[13], next, 1e-4f);
            EXPECT_EQ(Param(s, 0), 0);
            h = next;
        }
    }
    ASSERT_NE(b->GetFlags() & LWK_MOMENTUM_DONE, 0);
    // Halving 4.47 takes 26 bounces to fall below 1e-7, which is why more than 20 are expected.
    EXPECT_LT(b->GetReboundSpeed(), 1e-7f);
    EXPECT_GT(bounces, 20);
    Step();
    EXPECT_FLOAT_EQ(W()[13], 0.0f); // rests on the floor
}

TEST_F(BehaviourTest, BounceBoundsFloorsAndBadRecords) {
    // Low bounds: -100001 keeps the value; -99999 draws between it and the value.
    MomMoveBoundParams p = Bounce(10, 0, -1, 0.5f, 0);
    p.heightLow = -99999.0f;
    int below = 0;
    for (int i = 0; i < 8; ++i) {
        auto* b = Own<MomMoveBound>(150, MomBuildRecord(p));
        EXPECT_GE(b->GetHeight(), -99999.0f);
        EXPECT_LE(b->GetHeight(), 10.0f);
        // The range is about 100,000 wide, so practically any draw lands below 9, while a bound
        // that was ignored would give exactly 10 each time.
        below += b->GetHeight() < 9.0f ? 1 : 0;
        EXPECT_FLOAT_EQ(b->GetGravity(), -1.0f);
    }
    EXPECT_GT(below, 0);

    // A start below the floor ends at the first contact instead of a NaN rebound.
    auto* under = Own<MomMoveBound>(150, MomBuildRecord(Bounce(-5, 0, -1, 0.5f, 0)));
    // The drop is -5, so the square root would be taken of -10.
    EXPECT_FLOAT_EQ(under->GetReboundSpeed(), 0.0f);
    Step();
    EXPECT_NE(under->GetFlags() & LWK_MOMENTUM_DONE, 0);
    EXPECT_FLOAT_EQ(W()[13], 0.0f);

    // The essence index selects a matrix essence, missing ones skip the frame.
    auto* onEssence = Own<MomMoveBound>(150, MomBuildRecord(Bounce(4, 0, 0, 0.5f, 0)), 0, 1);
    Step();
    EXPECT_FLOAT_EQ(W()[13], 0.0f);
    EXPECT_FLOAT_EQ(s->GetMatrix(0)[13], 4.0f);
    auto* missing = Own<MomMoveBound>(150, MomBuildRecord(Bounce(4, 0, 0, 0.5f, 0)), 3, 1);
    Step();
    EXPECT_EQ(changed, 0);
    (void)onEssence;
    (void)missing;

    // Commands past the node table fail the bounce.
    MomMoveBoundParams lying = Bounce(1, 0, -1, 0.5f, 0);
    // The count claims 1 << 20 commands while the record carries one.
    lying.commandCount = 1 << 20;
    EXPECT_TRUE(Own<MomMoveBound>(150, MomBuildRecord(lying, 0, MomCommandBytes({{}})))->IsFailed());
}

TEST_F(BehaviourTest, PendulumSwingsModesAndDamping) {
    auto* p = Own<MomMovePendulum>(151, MomBuildRecord(Pendulum(8192, 60, 2)));
    ASSERT_FALSE(p->IsFailed());
    std::vector<int32_t> angles;
    // The first step shows time 0, so angles[i] is the angle at time i, and a quarter of the
    // period of 60 falls at index 15.
    for (int i = 0; i <= 45; ++i) {
        Step();
        angles.push_back(p->GetAngle());
    }
    EXPECT_EQ(angles[0], 0);
    EXPECT_EQ(angles[15], 8192);
    EXPECT_EQ(angles[45], -8192);

    // At time 15 (45 degrees), length 2: mode 0 turns and hangs, mode 1 only moves onto the arc.
    const float r = std::sqrt(2.0f);
    struct Case {
        int32_t mode;
        float x, y;
        float row0[3];
    };
    const Case cases[] = {{0, r, -r, {r / 2, r / 2, 0}},
                          {1, r, -r, {1, 0, 0}},
                          {2, 0, 0, {r / 2, r / 2, 0}},
                          {5, 0, 0, {1, 0, 0}}};
    // Mode 2 turns without moving and mode 5 does neither, yet both still report a change.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Own<MomMovePendulum>(151, MomBuildRecord(Pendulum(8192, 60, c.mode, 2)));
        for (int i = 0; i <= 15; ++i) {
            Step();
        }
        ExpectRow(W(), 3, c.x, c.y, 0);
        ExpectRow(W(), 0, c.row0[0], c.row0[1], c.row0[2]);
        EXPECT_EQ(changed, 1);
    }

    // Damping 2 by 0.5 halves every half period; damping 1 over 90 steps by swing / 3.
    MomMovePendulumParams halving = Pendulum(8192, 60, 2);
    halving.damping = 2;
    halving.dampingAmount = 0.5f;
    p = Own<MomMovePendulum>(151, MomBuildRecord(halving));
    for (int32_t want : {4096, 2048, 1024}) {
        for (int i = 0; i < 30; ++i) {
            Step();
        }
        EXPECT_EQ(p->GetAmplitude(), want);
    }
    MomMovePendulumParams linear = Pendulum(8192, 60, 2);
    linear.damping = 1;
    linear.dampingAmount = 90;
    p = Own<MomMovePendulum>(151, MomBuildRecord(linear));
    // The 90 steps hold three half periods of 30, and the integer division gives 2730.
    EXPECT_EQ(p->GetAmplitudeStep(), 8192 / 3);
    // Truncation leaves 8192 - 3 * 2730 = 2 after the third half period; the fourth stops at 0
    // instead of going negative.
    for (int32_t want : {8192 - 2730, 8192 - 2 * 2730, 8192 - 3 * 2730, 0}) {
        for (int i = 0; i < 30; ++i) {
            Step();
        }
        EXPECT_EQ(p->GetAmplitude(), want);
    }
}

TEST_F(BehaviourTest, PendulumPeriodsAndTimeSteps) {
    // A period not above 1e-7 fails instead of dividing by it.
    for (float period : {0.0f, -1.0f, 1e-8f, std::nanf("")}) {
        SCOPED_TRACE(period);
        EXPECT_TRUE(Own<MomMovePendulum>(151, MomBuildRecord(Pendulum(8192, period, 2)))->IsFailed());
    }
    // The shortest period and a huge step stay defined and end.
    MomMovePendulumParams fast = Pendulum(8192, 2e-7f, 0, 1);
    fast.damping = 2;
    fast.dampingAmount = 0.9f;
    auto* p = Own<MomMovePendulum>(151, MomBuildRecord(fast));
    ASSERT_FALSE(p->IsFailed());
    // This step spans about 1e37 half periods, so the damping has to reach 0 without visiting them
    // one by one.
    s->SetTimeStep(1e30f);
    Step();
    // The first step still shows time 0; the second is the one that poses the node after the huge
    // advance.
    Step();
    EXPECT_TRUE(std::isfinite(W()[0]));
    EXPECT_EQ(p->GetAmplitude(), 0);
}
