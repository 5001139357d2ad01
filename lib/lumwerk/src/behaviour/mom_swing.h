// Bounce (type 150, "MMBD"): the target falls along its local Y axis under gravity onto a floor
// height and rebounds with a restitution factor until the bounce dies out, optionally running
// spangle commands at every bounce. Pendulum (151, "MMPD"): the target swings about its local Z
// axis with a sine, hanging below the pivot, on the arc or turning only, optionally damped every
// half period. Both work on the world matrix or the matrix essence of the record's index.
//
// Records and command lists are checked against the node table at construction; a record
// outside it, or a pendulum period not above 1e-7, fails the behaviour. Not thread safe.
#pragma once

#include "behaviour/lwk_momentum.h"
#include "oxmere/ox_rel32.h"

#include <cstdint>

struct LwkSpangleCommand;

constexpr uint32_t MOM_MOVE_BOUND_TYPE_ID = 150;
constexpr uint32_t MOM_MOVE_PENDULUM_TYPE_ID = 151;

// Values with a low bound: below -100000 the value is fixed, else drawn between low and value.
struct MomMoveBoundParams {
    Rel32<LwkSpangleCommand> commands; // 28 bytes each
    int32_t commandCount;
    float height;
    float heightLow;
    float speed;
    float speedLow;
    float gravity;
    float gravityLow;
    float restitution;
    float restitutionLow;
    float floor;
    int32_t commandsOnBounce;
};
static_assert(sizeof(MomMoveBoundParams) == 48, "bounce parameters are 48 bytes");

struct MomMovePendulumParams {
    float length;
    int32_t baseAngle; // 16-bit angle units
    int32_t swing;     // 16-bit angle units
    float phase;       // degrees
    float period;
    int32_t mode;    // 0 turn and hang, 1 arc position, 2 turn only
    int32_t damping; // 1 linear over the amount's time, 2 the amount's factor each half period
    float dampingAmount;
};
static_assert(sizeof(MomMovePendulumParams) == 32, "pendulum parameters are 32 bytes");

class MomMoveBound : public LwkMomentum {
public:
    MomMoveBound(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                 int32_t essenceCount);
    uint32_t GetTypeId() override { return MOM_MOVE_BOUND_TYPE_ID; }
    void Apply(LwkSpangle* spangle, float* accumulator, int32_t* changed) override;

    float GetHeight() const { return m_height; }
    float GetSpeed() const { return m_speed; }
    float GetReboundSpeed() const { return m_rebound; }
    float GetGravity() const { return m_gravity; }
    float GetRestitution() const { return m_restitution; }

    static LwkMomentum* Create(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                               int32_t essenceCount);
    static int32_t TypeId() { return int32_t(MOM_MOVE_BOUND_TYPE_ID); }

private:
    const MomMoveBoundParams* m_pParams;
    LwkSpangleCommand* m_pCommands;
    float m_speed;
    float m_rebound;
    float m_height;
    float m_gravity;
    float m_restitution;
};

class MomMovePendulum : public LwkMomentum {
public:
    MomMovePendulum(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                    int32_t essenceCount);
    uint32_t GetTypeId() override { return MOM_MOVE_PENDULUM_TYPE_ID; }
    void Apply(LwkSpangle* spangle, float* accumulator, int32_t* changed) override;

    int32_t GetAmplitude() const { return m_amplitude; }
    int32_t GetAmplitudeStep() const { return m_step; }
    // The angle of the last frame (16-bit units, not reduced).
    int32_t GetAngle() const { return m_angle; }

    static LwkMomentum* Create(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                               int32_t essenceCount);
    static int32_t TypeId() { return int32_t(MOM_MOVE_PENDULUM_TYPE_ID); }

private:
    const MomMovePendulumParams* m_pParams;
    int32_t m_amplitude;
    int32_t m_step;
    float m_halfPeriod;
    float m_halfTimer;
    float m_time;
    int32_t m_angle;
};
