// The goal translation behaviour (type 102, "MTRG"): carries a value from a start to a goal over
// a whole number of frames with easing, optional gravity and arc offsets and looping, and uses it
// as an offset or position of the world matrix (optionally facing the direction of travel), as
// Euler degrees or as scale factors.
//
// The record is checked against the node table at construction; a record outside it fails the
// behaviour. A frame count below 0 counts as 0. Not thread safe.
#pragma once

#include "behaviour/lwk_momentum.h"

#include <cstdint>

constexpr uint32_t MOM_TRANSLATE_GOAL_TYPE_ID = 102;

struct MomTranslateGoalParams {
    int32_t easing;    // 0 linear, 1 sine, 2 power; above 2 the value does not move
    int32_t placement; // 0 a local offset, 1 the position, above 1 the position blended toward the origin
    int32_t spare0;
    int32_t operation; // 0 translate, 1 rotate (degrees), 2 scale
    int32_t goalSource; // 0 fixed, 1 random
    int32_t randomFrames;
    int32_t easeIn;
    int32_t frames;
    int32_t framesMin;
    int32_t framesMax;
    int32_t spare1;
    int32_t loop;
    int32_t gravity;
    int32_t arc;
    int32_t faceDirection;
    float exponent;
    float arcHeight;
    uint32_t spare2;
    float arcAngle; // degrees
    float goal[4];
    float goalHigh[4];
    float goalLow[4];
    float gravityStep[4]; // acceleration a frame
};
static_assert(sizeof(MomTranslateGoalParams) == 140, "goal translation parameters are 140 bytes");

class MomTranslateGoal : public LwkMomentum {
public:
    MomTranslateGoal(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences, int32_t essenceCount);
    uint32_t GetTypeId() override { return MOM_TRANSLATE_GOAL_TYPE_ID; }
    void Apply(LwkSpangle* spangle, float* accumulator, int32_t* changed) override;

    const float* GetCurrent() const { return m_current; }
    const float* GetEnd() const { return m_end; }
    int32_t GetFrames() const { return m_frames; }
    int32_t GetCounter() const { return m_counter; }

    static LwkMomentum* Create(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                               int32_t essenceCount);
    static int32_t TypeId() { return int32_t(MOM_TRANSLATE_GOAL_TYPE_ID); }

private:
    float Ease(int32_t k) const;
    void Begin(const float* target);
    void Value(float a, float* out) const;

    const MomTranslateGoalParams* m_pParams;
    int32_t m_captured;
    int32_t m_frames;
    int32_t m_counter;
    float m_start[4];
    float m_current[4];
    float m_goal[4];
    float m_end[4];
    float m_offset[3];
    float m_velocity[3];
    float m_deceleration[3];
    float m_lastPosition[3];
    int32_t m_pitch;
    int32_t m_yaw;
    int32_t m_roll;
};
