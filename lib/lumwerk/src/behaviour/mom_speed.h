// The speed-sequence behaviour (type 107, "MMSD"): steps ease translation, rotation (degrees a
// time unit) and scale speeds toward target speeds; each frame the speeds add to running totals
// that transform the target (the world matrix or a matrix essence) and the accumulator. Cycles
// repeat while the repeat count lasts; a finished behaviour keeps applying its totals, growing
// them with the last speeds when it keeps moving.
//
// The erase behaviour (105, "MMER") strips the world matrix of its rotation and scale and of the
// chosen translation axes.
//
// Records and steps are checked against the node table at construction; a record outside it
// fails the behaviour. Not thread safe.
#pragma once

#include "behaviour/lwk_momentum.h"
#include "oxmere/ox_rel32.h"

#include <cstdint>

constexpr uint32_t MOM_MATRIX_SPEED_TYPE_ID = 107;
constexpr uint32_t MOM_MATRIX_ERASE_TYPE_ID = 105;

struct MomMatrixSpeedStep {
    float targetSpeed[4];
    int32_t operation; // 0 translation, 1 rotation, 2 scale speed
    int32_t easing;    // 0 linear, 1 sine in, 2 and 4 power, 3 sine out, 5 inverse power
    float start;       // below 0: when the previous step has finished
    float duration;
    float exponent;
};
static_assert(sizeof(MomMatrixSpeedStep) == 36, "speed steps are 36 bytes");

struct MomMatrixSpeedParams {
    Rel32<MomMatrixSpeedStep> steps;
    int32_t stepCount;
    int32_t target; // below 0 the world matrix, else a matrix essence's index
    int32_t repeat; // further cycles
    int32_t keepMoving;
    int32_t timeSource;
    float startOffset; // pre-rolled up to this plus the time source's time
    float endTime;     // 0 or more: finishes once a running step sees the clock at or past it
};
static_assert(sizeof(MomMatrixSpeedParams) == 32, "speed parameters are 32 bytes");

struct MomMatrixEraseParams {
    int32_t rotation;
    int32_t axis[3];
};
static_assert(sizeof(MomMatrixEraseParams) == 16, "erase parameters are 16 bytes");

class MomMatrixSpeed : public LwkMomentum {
public:
    struct StepState {
        float change[4];
        int32_t phase; // 0 waiting, 1 running, 2 finished
        float elapsed;
    };

    MomMatrixSpeed(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                   int32_t essenceCount);
    ~MomMatrixSpeed() override;
    uint32_t GetTypeId() override { return MOM_MATRIX_SPEED_TYPE_ID; }
    void Apply(LwkSpangle* spangle, float* accumulator, int32_t* changed) override;

    // Operation 0 translation, 1 rotation, 2 scale: the running total and the last frame's speed.
    const float* GetTotal(int operation) const { return m_total[operation]; }
    const float* GetSpeed(int operation) const { return m_speed[operation]; }
    float GetClock() const { return m_clock; }
    const StepState* GetStepState(int32_t i) const;

    static LwkMomentum* Create(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                               int32_t essenceCount);
    static int32_t TypeId() { return int32_t(MOM_MATRIX_SPEED_TYPE_ID); }

private:
    void Evaluate(LwkSpangle* spangle, float* accumulator, int32_t* changed, bool applying);
    void ApplyTotals(float* m) const;
    void ResetSteps();

    float m_total[3][4];
    float m_speed[3][4];
    const MomMatrixSpeedParams* m_pParams;
    const MomMatrixSpeedStep* m_pSteps;
    StepState* m_pStates;
    float m_clock;
    bool m_has[3];
    bool m_preRolled;
    int32_t m_repeat;
};

class MomMatrixErase : public LwkMomentum {
public:
    MomMatrixErase(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                   int32_t essenceCount);
    uint32_t GetTypeId() override { return MOM_MATRIX_ERASE_TYPE_ID; }
    void Apply(LwkSpangle* spangle, float* accumulator, int32_t* changed) override;
    static LwkMomentum* Create(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                               int32_t essenceCount);
    static int32_t TypeId() { return int32_t(MOM_MATRIX_ERASE_TYPE_ID); }

private:
    const MomMatrixEraseParams* m_pParams;
};
