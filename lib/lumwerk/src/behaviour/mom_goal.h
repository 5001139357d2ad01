// The goal-sequence behaviour (type 106, "MMTG"): steps drive a translation, a rotation in degrees
// and a scale toward goals (eased over a duration, at a speed, or at a velocity), evaluated from
// scratch every frame on top of a base matrix, so the steps of one operation chain as key values.
// Cycles can keep their result as the new base, repeat, loop with a delay, or finish holding the
// final matrix. The target is the world matrix or a matrix essence; a missing target fails the
// behaviour for good.
//
// The record and its steps are checked against the node table at construction; a record outside
// it fails the behaviour. Not thread safe.
#pragma once

#include "behaviour/lwk_momentum.h"
#include "oxmere/ox_rel32.h"

#include <cstdint>

constexpr uint32_t MOM_MATRIX_GOAL_TYPE_ID = 106;

struct MomMatrixGoalStep {
    float goal[4];         // with random: the upper bounds
    float goalLow[4];      // with random: the lower bounds
    float start;           // below 0: when the previous step has finished
    int32_t operation;     // 0 translate, 1 rotate (degrees), 2 scale
    int32_t motion;        // 0 timed with easing, 1 constant speed, 2 velocity
    float duration;        // the speed for motion 1
    float durationLow;     // 0 or more: the duration drawn between this and duration
    int32_t goalReference; // position mode 3: 0 previous goal, 1 world point, 2 absolute, 3 camera point, 4
                           // camera offset
    int32_t easing;        // 0 linear, 1 sine out, 2 sine in, 3 and 5 power, 4 inverse power
    float exponent;
    int32_t follow; // non-zero (translate): the goal comes from another spangle every frame
    uint32_t spare;
    int32_t nodeId;
    int32_t searchOrigin; // 0 self, 1 parent, 2 root
    int32_t matrixIndex;  // below 0 the followed world matrix, else its coordinate by index
    int32_t random;
    int32_t proportional;
};
static_assert(sizeof(MomMatrixGoalStep) == 92, "goal steps are 92 bytes");

struct MomMatrixGoalParams {
    Rel32<MomMatrixGoalStep> steps;
    int32_t stepCount;
    int32_t target;       // below 0 the world matrix, else a matrix essence's index
    int32_t positionMode; // 1 from the target's translation, 2 camera-space translation, 3 relative goals
    int32_t repeat;       // below 0 without end
    int32_t keep;
    int32_t loop;
    int32_t timeSource;
    float delay;
    float cycleLength; // below 0: no limit
};
static_assert(sizeof(MomMatrixGoalParams) == 40, "goal parameters are 40 bytes");

class MomMatrixGoal : public LwkMomentum {
public:
    struct StepState {
        float goal[4];
        float duration;
        float elapsed;
        int32_t phase; // 0 waiting, 1 running, 2 finished
        float start;
    };
    // LwkBase flag: a cycle has been set up once.
    static constexpr uint16_t SET_UP = 4;

    MomMatrixGoal(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                  int32_t essenceCount);
    ~MomMatrixGoal() override;
    uint32_t GetTypeId() override { return MOM_MATRIX_GOAL_TYPE_ID; }
    void Apply(LwkSpangle* spangle, float* accumulator, int32_t* changed) override;

    float GetClock() const { return m_clock; }
    int32_t GetRepeatCounter() const { return m_repeat; }
    const float* GetBaseMatrix() const { return m_base; }
    const float* GetFrameMatrix() const { return m_frame; }
    const StepState* GetStepState(int32_t i) const;

    static LwkMomentum* Create(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                               int32_t essenceCount);
    static int32_t TypeId() { return int32_t(MOM_MATRIX_GOAL_TYPE_ID); }

private:
    float* Target(LwkSpangle* spangle) const;
    float DrawDuration(const MomMatrixGoalStep& step) const;
    void ResolveGoals(LwkSpangle* spangle);
    void FollowGoal(LwkSpangle* spangle, const MomMatrixGoalStep& step, const float* goal, float* out) const;
    void Restart(LwkSpangle* spangle);
    bool Advance(const MomMatrixGoalStep& step, float* v, const float* goal, StepState& st) const;
    void ResetSteps();

    const MomMatrixGoalParams* m_pParams;
    const MomMatrixGoalStep* m_pSteps;
    StepState* m_pStates;
    float m_base[16];
    float m_frame[16];
    int32_t m_repeat;
    float m_clock;
    float m_startOffset;
    int32_t m_complete;
    int32_t m_delayed;
    int32_t m_resolved;
};
