// Orientation and size behaviours. MomChangeRotate (type 110, "MCRT") runs rotation patterns
// (spin, speed blend, turn to an angle straight, swinging in or bouncing) switched through its
// exposed parameter 0, the pattern request. MomScaleProportional (108, "MSPP") scales by factors
// drawn once, y and z optionally tied to x. MomTurnCamera (120, "MTCM") turns the world matrix
// toward the camera as the matrix behaviour's camera operations do. MomTurnDirection (121,
// "MTDR") turns a local axis toward the direction the spangle moves in.
//
// Records and patterns are checked against the node table at construction; a record outside it,
// or a forward axis outside 0 to 5, fails the behaviour. Not thread safe.
#pragma once

#include "behaviour/lwk_momentum.h"
#include "oxmere/ox_rel32.h"

#include <cstdint>

constexpr uint32_t MOM_SCALE_PROPORTIONAL_TYPE_ID = 108;
constexpr uint32_t MOM_CHANGE_ROTATE_TYPE_ID = 110;
constexpr uint32_t MOM_TURN_CAMERA_TYPE_ID = 120;
constexpr uint32_t MOM_TURN_DIRECTION_TYPE_ID = 121;

struct MomChangeRotatePattern {
    float angleHigh[4]; // mode 2: the chosen axis's target
    float angleLow[4];
    float speedHigh[4]; // mode 2: the chosen axis's least speed
    float speedLow[4];
    float duration;     // mode 0 the end (below 0 never, 0 chains at once), 1 the blend time, 2 see the modes
    float swingPeriod;  // mode 2 sub-mode 1
    int32_t axis;       // mode 2: 0 x, 1 y, 2 z
    int32_t swingCount; // mode 2 sub-mode 2: half swings
    int32_t mode;       // 0 spin, 1 speed blend, 2 turn to angle
    int32_t subMode;    // mode 2: 0 straight, 1 swing in, 2 bounce
    int32_t next;       // requested when the pattern ends
};
static_assert(sizeof(MomChangeRotatePattern) == 92, "rotation patterns are 92 bytes");

struct MomChangeRotateParams {
    Rel32<MomChangeRotatePattern> patterns;
    int32_t patternCount;
    int32_t first; // the request's initial value
};
static_assert(sizeof(MomChangeRotateParams) == 12, "rotation parameters are 12 bytes");

struct MomScaleProportionalParams {
    int32_t mode; // 0 y and z from x, 1 y from x, 2 z from x, 3 z from y; others drawn
    float base[3];
    uint32_t spare;
    float high[3];
};
static_assert(sizeof(MomScaleProportionalParams) == 32, "proportional scale parameters are 32 bytes");

struct MomTurnCameraParams {
    int32_t mode; // 0 face, 1 screen align, 2 / 3 / 4 turn about local X / Y / Z
    float distance;
};
static_assert(sizeof(MomTurnCameraParams) == 8, "camera turn parameters are 8 bytes");

struct MomTurnDirectionParams {
    int32_t forward;  // 0 +X, 1 +Y, 2 +Z, 3 -X, 4 -Y, 5 -Z
    int32_t turnMode; // 0 arc turn, 1 to 6 two axis turns
    uint32_t flags;   // bit 0 hold the last orientation while still
};
static_assert(sizeof(MomTurnDirectionParams) == 12, "direction turn parameters are 12 bytes");

class MomChangeRotate : public LwkMomentum {
public:
    MomChangeRotate(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                    int32_t essenceCount);
    ~MomChangeRotate() override;
    uint32_t GetTypeId() override { return MOM_CHANGE_ROTATE_TYPE_ID; }
    void Apply(LwkSpangle* spangle, float* accumulator, int32_t* changed) override;

    const float* GetAngles() const { return m_angles; }
    const float* GetSpeeds() const { return m_speeds; }
    int32_t GetCurrent() const { return m_current; }
    int32_t GetLast() const { return m_last; }
    int32_t GetRequest() const;

    static LwkMomentum* Create(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                               int32_t essenceCount);
    static int32_t TypeId() { return int32_t(MOM_CHANGE_ROTATE_TYPE_ID); }

private:
    void StartPattern();
    void Spin(const MomChangeRotatePattern& p);
    void EaseSpeed(const MomChangeRotatePattern& p);
    void TurnToAngle(const MomChangeRotatePattern& p);
    void End(const MomChangeRotatePattern& p);
    void Arrive(const MomChangeRotatePattern& p);
    void SetRequest(int32_t value);
    bool InRange(int32_t k) const { return k >= 0 && k < m_pParams->patternCount; }

    const MomChangeRotateParams* m_pParams;
    const MomChangeRotatePattern* m_pPatterns;
    LwVariant* m_pParamArray;
    MomChangeRotatePattern m_previousPattern;
    float m_angles[4];
    float m_speeds[4];
    float m_time;
    float m_previousAngles[4];
    float m_previousSpeeds[4];
    int32_t m_state;
    int32_t m_direction;
    float m_swing;
    float m_swingStep;
    float m_lastPhase;
    float m_stamp;
    int32_t m_halfSwings;
    float m_swingDuration;
    float m_deceleration;
    float m_dt;
    int32_t m_current;
    int32_t m_last;
};

class MomScaleProportional : public LwkMomentum {
public:
    MomScaleProportional(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                         int32_t essenceCount);
    uint32_t GetTypeId() override { return MOM_SCALE_PROPORTIONAL_TYPE_ID; }
    void Apply(LwkSpangle* spangle, float* accumulator, int32_t* changed) override;
    const float* GetFactors() const { return m_factors; }
    static LwkMomentum* Create(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                               int32_t essenceCount);
    static int32_t TypeId() { return int32_t(MOM_SCALE_PROPORTIONAL_TYPE_ID); }

private:
    float m_factors[3];
};

class MomTurnCamera : public LwkMomentum {
public:
    MomTurnCamera(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                  int32_t essenceCount);
    uint32_t GetTypeId() override { return MOM_TURN_CAMERA_TYPE_ID; }
    void Apply(LwkSpangle* spangle, float* accumulator, int32_t* changed) override;
    static LwkMomentum* Create(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                               int32_t essenceCount);
    static int32_t TypeId() { return int32_t(MOM_TURN_CAMERA_TYPE_ID); }

private:
    const MomTurnCameraParams* m_pParams;
};

class MomTurnDirection : public LwkMomentum {
public:
    MomTurnDirection(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                     int32_t essenceCount);
    uint32_t GetTypeId() override { return MOM_TURN_DIRECTION_TYPE_ID; }
    void Apply(LwkSpangle* spangle, float* accumulator, int32_t* changed) override;
    static LwkMomentum* Create(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                               int32_t essenceCount);
    static int32_t TypeId() { return int32_t(MOM_TURN_DIRECTION_TYPE_ID); }

private:
    int32_t AxisTurn(float* matrix, const float* from, float* to, int axis);

    float m_lastOrientation[16];
    float m_lastPosition[4];
    const MomTurnDirectionParams* m_pParams;
    int32_t m_flip;
    int32_t m_firstFrame;
};
