// The goal sequence on a written node: eased, speed and velocity steps, chains, cycles, delays,
// position modes and follows.
#include "behaviour/mom_goal.h"

#include "mom_behaviour_testing.h"

#include <cmath>

using namespace momtest;

namespace {

MomMatrixGoalStep GoalStep(int32_t operation, float x, float y, float z, float start, float duration,
                           int32_t motion = 0, int32_t easing = 0, float exponent = 1) {
    MomMatrixGoalStep st{};
    st.goal[0] = x;
    st.goal[1] = y;
    st.goal[2] = z;
    st.start = start;
    st.operation = operation;
    st.motion = motion;
    st.duration = duration;
    st.durationLow = -1;
    st.easing = easing;
    st.exponent = exponent;
    st.matrixIndex = -1;
    return st;
}

MomMatrixGoalParams Goal(int32_t count, int32_t repeat = 0, int32_t keep = 0) {
    MomMatrixGoalParams p{};
    p.stepCount = count;
    p.target = -1;
    p.repeat = repeat;
    p.keep = keep;
    p.cycleLength = -1;
    return p;
}

} // namespace

TEST_F(BehaviourTest, GoalStepsEaseChainAndReachTheirGoals) {
    struct Case {
        const char* what;
        std::vector<MomMatrixGoalStep> steps;
        std::vector<std::vector<float>> frames; // world translation after each frame
    };
    const Case cases[] = {
        {"one eased step",
         {GoalStep(0, 100, 0, 0, 0, 10)},
         {{0, 0, 0},
          {10, 0, 0},
          {20, 0, 0},
          {30, 0, 0},
          {40, 0, 0},
          {50, 0, 0},
          {60, 0, 0},
          {70, 0, 0},
          {80, 0, 0},
          {90, 0, 0},
          {100, 0, 0}}},
        {"a chained step goes on from the first goal",
         {GoalStep(0, 100, 0, 0, 0, 2), GoalStep(0, 100, 100, 0, -1, 2)},
         {{0, 0, 0}, {50, 0, 0}, {100, 0, 0}, {100, 50, 0}, {100, 100, 0}}},
        {"speed 5 lands on the goal",
         {GoalStep(0, 20, 0, 0, 0, 5, 1)},
         {{0, 0, 0}, {5, 0, 0}, {10, 0, 0}, {15, 0, 0}, {20, 0, 0}}},
        {"velocity for a duration, then endless cycles",
         {GoalStep(0, 2, 0, 0, 0, 3, 2)},
         {{0, 0, 0}, {2, 0, 0}, {4, 0, 0}, {6, 0, 0}, {0, 0, 0}, {2, 0, 0}}},
        {"a timed step waits for its start",
         {GoalStep(0, 10, 0, 0, 2, 1)},
         {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {10, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* g = Own<MomMatrixGoal>(106, MomBuildRecord(Goal(int32_t(c.steps.size()), -1), 0, c.steps));
        ASSERT_FALSE(g->IsFailed());
        for (size_t f = 0; f < c.frames.size(); ++f) {
            SCOPED_TRACE(f);
            Step();
            ExpectRow(W(), 3, c.frames[f][0], c.frames[f][1], c.frames[f][2]);
            ExpectRow(acc, 3, c.frames[f][0], c.frames[f][1], c.frames[f][2]);
            EXPECT_EQ(changed, 1);
        }
    }

    // Easings at t = 0.5 (elapsed 5 of 10) toward 100.
    const float half[] = {
        50, 100 * std::sqrt(0.5f), 100 * (1 - std::sqrt(0.5f)), 25, 100 * std::sqrt(0.5f), 25, 0};
    for (int32_t easing = 0; easing <= 6; ++easing) {
        SCOPED_TRACE(easing);
        Own<MomMatrixGoal>(
            106, MomBuildRecord(Goal(1, -1), 0,
                                std::vector<MomMatrixGoalStep>{GoalStep(0, 100, 0, 0, 0, 10, 0, easing, 2)}));
        for (int i = 0; i < 6; ++i) {
            Step();
        }
        EXPECT_NEAR(W()[12], half[easing], 0.05f);
    }

    // Rotation and scale steps build the frame matrix: a quarter turn about z, then scale 2.
    Own<MomMatrixGoal>(106, MomBuildRecord(Goal(2, -1), 0,
                                           std::vector<MomMatrixGoalStep>{GoalStep(1, 0, 0, 90, 0, 0),
                                                                          GoalStep(2, 2, 2, 2, 0, 0)}));
    Step();
    ExpectRow(W(), 0, 0, 2, 0);
    ExpectRow(W(), 1, -2, 0, 0);
}

TEST_F(BehaviourTest, GoalCyclesRepeatKeepAndFinish) {
    // Repeat 2 without keep: three cycles of two frames, then it holds the final matrix.
    const std::vector<MomMatrixGoalStep> one = {GoalStep(0, 10, 0, 0, 0, 1)};
    auto* g = Own<MomMatrixGoal>(106, MomBuildRecord(Goal(1, 2), 0, one));
    int frames = 0;
    while ((g->GetFlags() & LWK_MOMENTUM_DONE) == 0 && frames < 20) {
        Step();
        ++frames;
    }
    EXPECT_EQ(frames, 6);
    EXPECT_EQ(g->GetRepeatCounter(), -1);
    Step();
    EXPECT_FLOAT_EQ(W()[12], 10.0f);

    // Keep with repeat 2: each cycle starts from the last one's end, ending at 30.
    g = Own<MomMatrixGoal>(106, MomBuildRecord(Goal(1, 2, 1), 0, one));
    for (int i = 0; i < 10; ++i) {
        Step();
    }
    EXPECT_NE(g->GetFlags() & LWK_MOMENTUM_DONE, 0);
    EXPECT_FLOAT_EQ(W()[12], 30.0f);
    EXPECT_FLOAT_EQ(acc[12], 30.0f);

    // A cycle length ends it without the loop flag.
    MomMatrixGoalParams limited = Goal(1, -1);
    limited.cycleLength = 3;
    g = Own<MomMatrixGoal>(
        106, MomBuildRecord(limited, 0, std::vector<MomMatrixGoalStep>{GoalStep(0, 100, 0, 0, 0, 10)}));
    for (int i = 0; i < 6; ++i) {
        Step();
    }
    EXPECT_NE(g->GetFlags() & LWK_MOMENTUM_DONE, 0);
    EXPECT_FLOAT_EQ(W()[12], 30.0f);

    // A delay fast-forwards the steps at set-up: 3 of 10 frames done before the first.
    MomMatrixGoalParams delayed = Goal(2, -1);
    delayed.delay = 3;
    g = Own<MomMatrixGoal>(106, MomBuildRecord(delayed, 0,
                                               std::vector<MomMatrixGoalStep>{GoalStep(0, 100, 0, 0, 0, 10),
                                                                              GoalStep(0, 0, 0, 0, 5, 1)}));
    EXPECT_FLOAT_EQ(g->GetClock(), 3.0f);
    EXPECT_FLOAT_EQ(g->GetStepState(0)->elapsed, 3.0f);
    EXPECT_FLOAT_EQ(g->GetStepState(1)->start, 2.0f); // a later start moves closer by the delay
    Step();
    EXPECT_FLOAT_EQ(W()[12], 30.0f);
}

TEST_F(BehaviourTest, GoalPositionModesFollowsAndTargets) {
    // Position mode 1 starts from the target's translation, which is cleared before the frame.
    MomMatrixGoalParams fromTarget = Goal(1, -1);
    fromTarget.positionMode = 1;
    Own<MomMatrixGoal>(
        106, MomBuildRecord(fromTarget, 0, std::vector<MomMatrixGoalStep>{GoalStep(0, 14, 0, 0, 0, 10)}));
    for (int i = 0; i < 6; ++i) {
        float* w = s->GetWorldMatrix();
        LwkMatrixIdentity(w);
        w[12] = 4;
        LwkMatrixIdentity(acc);
        m->Run(s, acc, &changed);
    }
    EXPECT_FLOAT_EQ(W()[12], 9.0f);

    // Position mode 3: goals relative to the previous goal.
    MomMatrixGoalParams relative = Goal(2, -1);
    relative.positionMode = 3;
    Own<MomMatrixGoal>(106, MomBuildRecord(relative, 0,
                                           std::vector<MomMatrixGoalStep>{GoalStep(0, 5, 0, 0, 0, 0),
                                                                          GoalStep(0, 0, 5, 0, -1, 0)}));
    Step();
    ExpectRow(W(), 3, 5, 5, 0);

    // A follow of node 10 from the root finds the node itself; a missing node gives (0, 0, 0).
    MomMatrixGoalStep follow = GoalStep(0, 1, 2, 3, 0, 0);
    follow.follow = 1;
    follow.searchOrigin = 2;
    follow.nodeId = 10;
    Own<MomMatrixGoal>(106, MomBuildRecord(Goal(1, -1), 0, std::vector<MomMatrixGoalStep>{follow}));
    Step();
    ExpectRow(W(), 3, 1, 2, 3);
    follow.nodeId = 77;
    Own<MomMatrixGoal>(106, MomBuildRecord(Goal(1, -1), 0, std::vector<MomMatrixGoalStep>{follow}));
    Step();
    ExpectRow(W(), 3, 0, 0, 0);

    // A proportional random goal with equal x bounds stays finite.
    MomMatrixGoalStep drawn = GoalStep(0, 4, 10, 20, 0, 0);
    drawn.random = 1;
    drawn.proportional = 1;
    drawn.goalLow[0] = 4;
    drawn.goalLow[1] = 0;
    drawn.goalLow[2] = 0;
    Own<MomMatrixGoal>(106, MomBuildRecord(Goal(1, -1), 0, std::vector<MomMatrixGoalStep>{drawn}));
    Step();
    ExpectRow(W(), 3, 4, 0, 0);

    // A matrix essence as the target; a missing target fails for good.
    MomMatrixGoalParams onEssence = Goal(1, -1);
    onEssence.target = 0;
    Own<MomMatrixGoal>(
        106, MomBuildRecord(onEssence, 0, std::vector<MomMatrixGoalStep>{GoalStep(0, 7, 0, 0, 0, 0)}), -1, 1);
    Step();
    EXPECT_FLOAT_EQ(s->GetMatrix(0)[12], 7.0f);
    onEssence.target = 3;
    auto* g = Own<MomMatrixGoal>(
        106, MomBuildRecord(onEssence, 0, std::vector<MomMatrixGoalStep>{GoalStep(0, 7, 0, 0, 0, 0)}), -1, 1);
    Step();
    EXPECT_TRUE(g->IsFailed());
    EXPECT_EQ(changed, 0);
}
