// The speed sequence and the erase behaviour on a written node.
#include "behaviour/mom_speed.h"

#include "mom_behaviour_testing.h"

#include <cmath>

using namespace momtest;

namespace {

MomMatrixSpeedStep SpeedStep(int32_t operation, float x, float y, float z, float start, float duration,
                             int32_t easing = 0, float exponent = 1) {
    return MomMatrixSpeedStep{{x, y, z, 0}, operation, easing, start, duration, exponent};
}

MomMatrixSpeedParams Speed(int32_t count, int32_t repeat = 0, int32_t keep = 0, float endTime = -1,
                           float startOffset = 0) {
    return MomMatrixSpeedParams{{}, count, -1, repeat, keep, 0, startOffset, endTime};
}

} // namespace

TEST_F(BehaviourTest, SpeedStepsEaseSpeedsIntoTotals) {
    // Speeds 0, 0.5, 1, 1.5, then 2 for ever; the total grows by them. A chained step eases back
    // to 0 and the total then stays.
    const std::vector<MomMatrixSpeedStep> steps = {SpeedStep(0, 2, 0, 0, 0, 4), SpeedStep(0, 0, 0, 0, -1, 2)};
    auto* m = Own<MomMatrixSpeed>(107, MomBuildRecord(Speed(2), 0, steps));
    ASSERT_FALSE(m->IsFailed());
    const float speeds[] = {0, 0.5f, 1, 1.5f, 2, 1, 0, 0}; // the chained step starts as the first ends
    float total = 0;
    for (float v : speeds) {
        Step();
        total += v;
        EXPECT_FLOAT_EQ(m->GetSpeed(0)[0], v);
        EXPECT_FLOAT_EQ(m->GetTotal(0)[0], total);
        EXPECT_FLOAT_EQ(W()[12], total);
        EXPECT_FLOAT_EQ(acc[12], total);
        EXPECT_EQ(changed, 1);
    }
    EXPECT_NE(m->GetFlags() & LWK_MOMENTUM_DONE, 0);
    Step();
    EXPECT_FLOAT_EQ(W()[12], total); // finished: the totals hold
}

TEST_F(BehaviourTest, SpeedRepeatsScalesEndTimesAndTimedSteps) {
    // Repeat 1: a second cycle from clock 0 that keeps the totals.
    auto* m = Own<MomMatrixSpeed>(
        107, MomBuildRecord(Speed(1, 1), 0, std::vector<MomMatrixSpeedStep>{SpeedStep(0, 1, 0, 0, 0, 0)}));
    Step();
    EXPECT_FLOAT_EQ(m->GetClock(), 0.0f); // the cycle completed and restarted
    EXPECT_EQ(m->GetFlags() & LWK_MOMENTUM_DONE, 0);
    Step();
    EXPECT_NE(m->GetFlags() & LWK_MOMENTUM_DONE, 0);
    EXPECT_FLOAT_EQ(m->GetTotal(0)[0], 2.0f);

    // Scale totals start from 0: 0.1, 0.2, 0.3 (kept moving after the step).
    m = Own<MomMatrixSpeed>(
        107, MomBuildRecord(Speed(1, 0, 1), 0,
                            std::vector<MomMatrixSpeedStep>{SpeedStep(2, 0.1f, 0.1f, 0.1f, 0, 0)}));
    for (float f : {0.1f, 0.2f, 0.3f}) {
        Step();
        ExpectRow(W(), 0, f, 0, 0);
    }

    // End time 0 stops on the first running frame; keep moving grows the totals after it.
    for (int32_t keep : {0, 1}) {
        SCOPED_TRACE(keep);
        m = Own<MomMatrixSpeed>(
            107, MomBuildRecord(Speed(1, 0, keep, 0), 0,
                                std::vector<MomMatrixSpeedStep>{SpeedStep(0, 3, 0, 0, 0, 10, 2, 0)}));
        Step();
        EXPECT_NE(m->GetFlags() & LWK_MOMENTUM_DONE, 0);
        EXPECT_FLOAT_EQ(W()[12], 3.0f);
        Step();
        Step();
        EXPECT_FLOAT_EQ(W()[12], keep != 0 ? 9.0f : 3.0f);
    }

    // Every step with a start of 0 or more begins at once, whatever its start.
    m = Own<MomMatrixSpeed>(107,
                            MomBuildRecord(Speed(2), 0,
                                           std::vector<MomMatrixSpeedStep>{SpeedStep(0, 1, 0, 0, 0, 0),
                                                                           SpeedStep(1, 0, 0, 90, 50, 0)}));
    Step();
    EXPECT_EQ(m->GetStepState(1)->phase, 2);
    ExpectRow(W(), 0, 0, 1, 0); // a quarter turn about z
    ExpectRow(W(), 3, 1, 0, 0);
}

TEST_F(BehaviourTest, SpeedPreRollAndTargets) {
    // The pre-roll ages steps up to the start offset with totals 0.
    auto* m = Own<MomMatrixSpeed>(
        107, MomBuildRecord(Speed(1, 0, 0, -1, 2), 0,
                            std::vector<MomMatrixSpeedStep>{SpeedStep(0, 2, 0, 0, 0, 4)}));
    Step();
    EXPECT_FLOAT_EQ(m->GetClock(), 3.0f);
    EXPECT_FLOAT_EQ(m->GetSpeed(0)[0], 1.0f); // the third frame's speed
    EXPECT_FLOAT_EQ(m->GetTotal(0)[0], 1.0f); // only the applied frame counts
    // Never at a time step of 0 or less; a tiny step cannot hang it.
    for (float dt : {0.0f, -1.0f, 1e-30f, 1e-3f}) {
        SCOPED_TRACE(dt);
        m = Own<MomMatrixSpeed>(107,
                                MomBuildRecord(Speed(1, 0, 0, -1, 1e9f), 0,
                                               std::vector<MomMatrixSpeedStep>{SpeedStep(0, 2, 0, 0, 0, 4)}));
        s->SetTimeStep(dt);
        Step();
        EXPECT_LE(m->GetClock(), dt > 0 ? 65600 * dt : 0.0f); // at most 65,536 pre-rolled frames
    }

    // A matrix essence as the target; a missing one fails for good.
    MomMatrixSpeedParams onEssence = Speed(1);
    onEssence.target = 0;
    Own<MomMatrixSpeed>(
        107, MomBuildRecord(onEssence, 0, std::vector<MomMatrixSpeedStep>{SpeedStep(0, 1, 0, 0, 0, 0)}), -1,
        1);
    Step();
    EXPECT_FLOAT_EQ(s->GetMatrix(0)[12], 1.0f);
    EXPECT_FLOAT_EQ(W()[12], 0.0f);
    onEssence.target = 4;
    m = Own<MomMatrixSpeed>(
        107, MomBuildRecord(onEssence, 0, std::vector<MomMatrixSpeedStep>{SpeedStep(0, 1, 0, 0, 0, 0)}), -1,
        1);
    Step();
    EXPECT_TRUE(m->IsFailed());
}

TEST_F(BehaviourTest, EraseStripsRotationAndAxes) {
    struct Case {
        const char* what;
        MomMatrixEraseParams p;
        float world[3];
        float acc[3];
        bool turned; // the world keeps its rotation
    };
    const Case cases[] = {
        {"rotation only", {1, {0, 0, 0}}, {3, 5, 7}, {0, 0, 0}, false},
        {"y only", {0, {0, 1, 0}}, {3, 0, 7}, {0, -5, 0}, true},
        {"rotation, x and z", {1, {1, 0, 1}}, {0, 5, 0}, {-3, 0, -7}, false},
        {"nothing", {0, {0, 0, 0}}, {3, 5, 7}, {0, 0, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Own<MomMatrixErase>(105, MomBuildRecord(c.p));
        // A world matrix under a parent turned a quarter about z, at (3, 5, 7).
        float* w = s->GetWorldMatrix();
        LwkMatrixIdentity(w);
        LwkMatrixPreRotateZ(w, 0x4000);
        w[12] = 3;
        w[13] = 5;
        w[14] = 7;
        LwkMatrixIdentity(acc);
        changed = 0;
        m->Run(s, acc, &changed);
        ExpectRow(w, 3, c.world[0], c.world[1], c.world[2]);
        ExpectRow(acc, 3, c.acc[0], c.acc[1], c.acc[2]);
        ExpectRow(w, 0, c.turned ? 0 : 1, c.turned ? 1 : 0, 0);
        if (c.p.rotation != 0) {
            ExpectRow(acc, 0, 0, 1, 0); // the rotation taken off moves into the accumulator
        }
        EXPECT_EQ(changed, c.p.rotation != 0 || c.p.axis[0] != 0 || c.p.axis[1] != 0 || c.p.axis[2] != 0);
    }
}
