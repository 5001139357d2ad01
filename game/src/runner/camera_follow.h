// The follow camera (CAMTYPE_FOLLOW with look-ahead 14, CAMTYPE_PRERUN with look-ahead 3): sits
// behind and above the runner, leans a little with its body, looks at a point further along the
// track, swings sideways in curves and with the lane, drops low while the runner rolls toward a
// low obstacle and pulls in with a wider field of view while it dashes. It smooths its own
// values (the manager copies them). Reads the first runner through the runner's free functions.
// Main thread only.
#pragma once

#include "runner/camera_types.h"
#include "track/keyframe_curve.h"
#include "zerith/ze_math.h"

#include <cstdint>

class CCameraTypeFollow : public CCameraTypeBase {
public:
    explicit CCameraTypeFollow(float lookAhead);
    ~CCameraTypeFollow() override;

    void Update() override;
    // Clears the smoothing velocities and the dash and roll blends, and makes the next Update
    // jump to the desired position. Distance behind, lateral offset and the held obstacle factor
    // keep their values.
    void Start() override;

    // Keeps the camera where it is at the start of a lane change: the lateral offset is taken from
    // the present position against the new lane, so the camera then eases toward that lane.
    void ReaimAfterLaneChange();

    // 0 unless the runner rolls; 1 for the nearest low object at or behind the runner's distance
    // in its lane, falling to 0 over the look range of 0.6 seconds' travel ahead.
    float ObstacleFactor() const;
    // Degrees of track turn per unit of look-ahead (positive to the left of the runner); 0 without
    // a valid ahead matrix.
    float TurnMeasure() const;
    // The sideways offset the camera eases toward: the lane's own offset plus a swing toward the
    // turn.
    float LateralTarget() const;
    // The wanted eye position from the base point and the three axes, with the present dash, roll
    // and obstacle shares.
    ZeVector DesiredPosition(const ZeVector& base, const ZeVector& axisX, const ZeVector& axisY,
                             const ZeVector& axisZ, float lateralOffset) const;

    float m_lookAhead;
    float m_height = 2.5f;
    float m_obstacleFactor = 0.0f;
    float m_heldObstacleFactor = 0.0f;
    float m_turnMeasure = 0.0f;
    float m_distanceBehind = 4.5f;
    float m_dashBlend = 0.0f; // 0..1
    float m_rollBlend = 0.0f; // 0..0.2
    float m_lateralTarget = 0.0f;
    float m_lateralOffset = 0.0f;
    int32_t m_firstFrame = 1;
    float m_lateralVelocity = 0.0f;
    ZeVector m_positionVelocity{0.0f, 0.0f, 0.0f, 0.0f};
    float m_distanceVelocity = 0.0f;
    ZeVector m_directionVelocity{0.0f, 0.0f, 0.0f, 0.0f};
    int32_t m_aheadValid = 1;
    ZeMatrix m_ahead;
    KeyframeCurve* m_distanceCurve; // owned: distance behind by |turn measure|
    KeyframeCurve* m_lateralCurve;  // owned: sideways swing by |turn measure|
};
