/*
 * Turns the runner's state and a point further along the track into an eye position, a target, an
 * up vector and a field of view, once per Update. The order inside Update matters: the frame ahead
 * feeds the turn measure, which feeds both the distance behind and the sideways target, and these
 * meet in DesiredPosition together with the dash, roll and obstacle shares. The eye is then damped
 * toward that position, and the line of sight is worked out from the damped eye. The smoothing
 * velocities live in members and carry over from frame to frame, so Start has to clear them before
 * the camera is used afresh.
 */
#include "runner/camera_follow.h"

#include "app/frame_timer.h"
#include "app/game_math.h"
#include "runner/character.h"
#include "track/track_info.h"

#include <cmath>
#include <vector>

namespace {

constexpr float kRadToDeg = 57.29578f;
// Mode bits of a key with slope-driven cubic segments on both sides.
constexpr int32_t kSlopeKey = 10;

float Dot3(const ZeVector& a, const ZeVector& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

ZeVector Cross3(const ZeVector& a, const ZeVector& b) {
    return ZeVector{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}

// Unit vector of v; the zero vector stays zero.
ZeVector Normalized(const ZeVector& v) {
    const float len = std::sqrt(Dot3(v, v));
    // Written as a negated test so that a NaN length also ends in the zero vector instead of being
    // divided by.
    if (!(len > 0.0f)) {
        return ZeVector{0.0f, 0.0f, 0.0f, 0.0f};
    }
    return ZeVector{v.x / len, v.y / len, v.z / len, 0.0f};
}

// Rows 0, 1 and 2 are used throughout as the sideways, up and forward axes, and row 3 as the
// position.
ZeVector Row(const ZeMatrix& m, int r) {
    return ZeVector{m.m[r * 4 + 0], m.m[r * 4 + 1], m.m[r * 4 + 2], 0.0f};
}

ZeVector Translation(const ZeMatrix& m) {
    return ZeVector{m.m[12], m.m[13], m.m[14], 1.0f};
}

ZeVector3 To3(const ZeVector& v) {
    return ZeVector3{v.x, v.y, v.z};
}

ZeMatrix IdentityMatrix() {
    ZeMatrix m;
    MatIdentity(&m);
    return m;
}

float Clamp(float v, float lo, float hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// The camera rises with a runner more than 50 units above the track.
float HeightBoost() {
    const float arc = CharacterGetArcHeight();
    return arc - 50.0f > 0.0f ? arc - 50.0f : 0.0f;
}

// Both keys share one slope, which lies close to the straight line between them (0.5 / 0.65 is
// about 0.77 for the distance curve), so the curve is nearly linear from 0 to 0.65.
void BuildCurve(KeyframeCurve* curve, float v0, float v1, float slope) {
    KeyframeCurve::Build(curve, 2, new CurveKey(slope, slope, kSlopeKey, 0.0f, v0),
                         new CurveKey(slope, slope, kSlopeKey, 0.65f, v1));
}

} // namespace

CCameraTypeFollow::CCameraTypeFollow(float lookAhead)
    : m_lookAhead(lookAhead), m_ahead(IdentityMatrix()), m_distanceCurve(new KeyframeCurve),
      m_lateralCurve(new KeyframeCurve) {
    m_smoothed = 0;
    BuildCurve(m_distanceCurve, 4.5f, 5.0f, 0.76f);
    BuildCurve(m_lateralCurve, 0.0f, 1.0f, 1.533f);
}

CCameraTypeFollow::~CCameraTypeFollow() {
    delete m_distanceCurve;
    delete m_lateralCurve;
}

void CCameraTypeFollow::Start() {
    m_positionVelocity = ZeVector{0.0f, 0.0f, 0.0f, 0.0f};
    m_directionVelocity = ZeVector{0.0f, 0.0f, 0.0f, 0.0f};
    m_distanceVelocity = 0.0f;
    m_lateralVelocity = 0.0f;
    m_dashBlend = 0.0f;
    m_rollBlend = 0.0f;
    m_firstFrame = 1;
}

// The window starts 3 units behind the runner, so an obstacle just passed still counts and the
// camera does not rise too early. At speed 20 the range is 12 and the window runs from 3 behind to
// 9 ahead; an object 3 ahead gives 1 - 3/12 = 0.75.
float CCameraTypeFollow::ObstacleFactor() const {
    if (CharacterIsRolling() == 0) {
        return 0.0f;
    }
    const float s = CharacterGetRunDistance();
    const float range = CharacterGetCurrentSpeed() * 0.6f;
    const std::vector<TrackObjectHit> hits =
        CharacterQueryTrackEntities(s - 3.0f, s - 3.0f + range, CharacterGetLane());
    if (hits.empty()) {
        return 0.0f;
    }
    bool havePositive = false;
    float nearestAhead = 0.0f;
    float latestBehind = 0.0f;
    bool haveBehind = false;
    for (const TrackObjectHit& hit : hits) {
        const float diff = hit.distance - s;
        if (diff > 0.0f) {
            if (!havePositive || diff < nearestAhead) {
                nearestAhead = diff;
                havePositive = true;
            }
        } else if (!haveBehind || diff > latestBehind) {
            latestBehind = diff;
            haveBehind = true;
        }
    }
    // Everything found is level with the runner or up to 3 units behind, which counts as fully
    // under the obstacle. An object ahead takes precedence over one behind.
    if (!havePositive) {
        return 1.0f;
    }
    return RemapClamped(nearestAhead, 0.0f, range, 1.0f, 0.0f);
}

// Measures the flat angle between the runner's forward axis and the direction to the point ahead,
// so slopes do not count as turns. With a look-ahead of 14, a point 7 degrees off to the side
// gives 0.5. Reads m_ahead and m_aheadValid, so Update must refresh those first.
float CCameraTypeFollow::TurnMeasure() const {
    if (m_aheadValid == 0) {
        return 0.0f;
    }
    const ZeMatrix joint = CharacterGetJointMatrix();
    const ZeVector axisX = Row(joint, 0);
    const ZeVector axisZ = Row(joint, 2);
    ZeVector q = Translation(m_ahead) - CharacterGetJointPosition(0);
    q.y = 0.0f;
    q = Normalized(q);
    // The point ahead lies straight above or below the joint, so there is no flat direction; the
    // forward axis stands in for it.
    if (Dot3(q, q) == 0.0f) {
        q = axisZ;
    }
    const ZeVector f = Normalized(ZeVector{axisZ.x, 0.0f, axisZ.z, 0.0f});
    // Rounding can push the dot product of two unit vectors slightly past 1, where acos would
    // return NaN.
    float angle = std::acos(Clamp(Dot3(q, f), -1.0f, 1.0f)) * kRadToDeg;
    if (Dot3(q, axisX) > 0.0f) {
        angle = -angle;
    }
    return angle / m_lookAhead;
}

// The swing is weighted by lane: 1.5 in the outer lane on the side it goes toward, 1 in the
// middle, 0.5 in the opposite lane. At a turn measure of 0.65 the curve gives 1, so lane 2 ends at
// 0.5 + 1.5 = 2, lane 1 at 1 and lane 0 at -0.5 + 0.5 = 0.
float CCameraTypeFollow::LateralTarget() const {
    const float t = m_turnMeasure;
    const int lane = CharacterGetLane();
    float c = 0.5f;
    if ((t > 0.0f && lane == 2) || (t <= 0.0f && lane == 0)) {
        c = 1.5f;
    } else if (lane == 1) {
        c = 1.0f;
    }
    const float laneOffset = lane == 0 ? -0.5f : lane == 2 ? 0.5f : 0.0f;
    return laneOffset + m_lateralCurve->Evaluate(std::fabs(t)) * c * (t > 0.0f ? 1.0f : -1.0f);
}

ZeVector CCameraTypeFollow::DesiredPosition(const ZeVector& base, const ZeVector& axisX,
                                            const ZeVector& axisY, const ZeVector& axisZ,
                                            float lateralOffset) const {
    // The blends can add up to 1.2, hence the cap. At full share h is 0.35, so a distance of 4.5
    // shrinks to 1.575 and a height of 2.5 to 0.875; the sideways offset shrinks alike.
    const float e = std::fmin(1.0f, m_dashBlend + m_rollBlend);
    const float h = 1.0f - 0.65f * e;
    const float g = m_heldObstacleFactor;
    const float height = ((1.0f - g) * m_height + g * 0.36f) * h;
    ZeVector p = base - axisZ * (m_distanceBehind * h) + axisY * height + axisX * (lateralOffset * h);
    p.w = 1.0f;
    return p;
}

void CCameraTypeFollow::Update() {
    const float d = GetFrameDelta() / 60.0f;
    // Taken before the eye moves, because the direction smoothing further down starts from last
    // frame's line of sight.
    const ZeVector previousLook = m_target - m_position;

    // Dash and roll shares.
    m_rollBlend += CharacterIsRolling() != 0 ? 0.5f * d : -0.5f * d;
    // The dash share needs 2 seconds to fill but only 0.4 to empty; a jump during a dash counts as
    // not dashing.
    if (CharacterIsDashing() != 0 && CharacterIsJumping() == 0) {
        m_dashBlend += 0.5f * d;
    } else {
        m_dashBlend -= 2.5f * d;
    }
    if (CharacterIsInSpring() != 0) {
        m_dashBlend = 0.0f;
        m_rollBlend = 0.0f;
    }
    m_dashBlend = Clamp(m_dashBlend, 0.0f, 1.0f);
    m_rollBlend = Clamp(m_rollBlend, 0.0f, 0.2f);

    // The point ahead; past the run's end the last valid one stays.
    ZeMatrix ahead = IdentityMatrix();
    m_aheadValid = CharacterGetTrackTransformAt(&ahead, m_lookAhead, 0) != 0 ? 1 : 0;
    if (m_aheadValid != 0) {
        m_ahead = ahead;
    }

    m_obstacleFactor = ObstacleFactor();
    // Rises at once with a new obstacle but sinks by at most 1 per 0.6 seconds, so the camera does
    // not snap upward when the roll ends.
    m_heldObstacleFactor = std::fmax(m_obstacleFactor, m_heldObstacleFactor - d / 0.6f);
    m_turnMeasure = TurnMeasure();
    m_distanceBehind = SmoothDamp(m_distanceBehind, m_distanceCurve->Evaluate(std::fabs(m_turnMeasure)),
                                  &m_distanceVelocity, 0.15f);

    // Uses the sideways offset as the previous frame left it, since it is eased only further down.
    const ZeVector aheadPoint = Translation(m_ahead) + Row(m_ahead, 0) * m_lateralOffset;

    ZeMatrix here = IdentityMatrix();
    CharacterGetTrackTransformAt(&here, 0.0f, 0);
    ZeVector base = Translation(here);
    base.y += HeightBoost();

    // A frame without elapsed time leaves the sideways target and offset as they are.
    if (d > 0.0f) {
        m_lateralTarget = LateralTarget();
        m_lateralOffset = SmoothDamp(m_lateralOffset, m_lateralTarget, &m_lateralVelocity, 0.175f);
    }

    const ZeMatrix joint = CharacterGetJointMatrix();
    const ZeVector axisX = Row(joint, 0);
    const ZeVector axisY = Row(joint, 1);
    const ZeVector axisZ = Row(joint, 2);
    const ZeVector desired = DesiredPosition(base, axisX, axisY, axisZ, m_lateralOffset);

    if (m_firstFrame != 0) {
        m_position = desired;
        m_firstFrame = 0;
    } else {
        SmoothDampVec(&m_position, m_position, desired, &m_positionVelocity, 0.02f);
    }
    m_position.w = 1.0f;

    // Lean with the runner's body.
    const ZeVector w = Normalized(ZeVector{axisX.x, 0.0f, axisX.z, 0.0f});
    // The up vector the runner would have without any sideways tilt; its angle to the real up axis
    // is the lean.
    const ZeVector a = Normalized(Cross3(axisZ, w));
    const ZeVector y = Normalized(axisY);
    float lean = std::acos(Clamp(Dot3(a, y), -1.0f, 1.0f));
    if (Dot3(y, w) > 0.0f) {
        lean = -lean;
    }
    // The camera takes over 15 percent of the lean, halved again because a quaternion holds the
    // half angle: a lean of 40 degrees tilts the view by 6.
    const float half = 0.15f * lean * 0.5f;
    const ZeQuaternion leanRotation{0.0f, 0.0f, std::sin(half), std::cos(half)};

    // Line of sight toward the point ahead.
    ZeVector dir = previousLook;
    ZeVector toAhead = aheadPoint - m_position;
    toAhead.w = 0.0f;
    // With the eye exactly on the point ahead there is no direction to aim at, so last frame's
    // line of sight stays.
    if (Dot3(toAhead, toAhead) > 0.0f) {
        SmoothDampVec(&dir, Normalized(previousLook), Normalized(toAhead), &m_directionVelocity, 0.0f);
    }
    dir.w = 0.0f;

    ZeQuaternion look;
    MatLookRotation(&look, To3(dir), To3(y));
    ZeQuaternion orientation;
    QuatMultiply(&orientation, look, leanRotation);
    ZeMatrix frame;
    MatFromQuat(&frame, orientation);
    m_target = m_position + Row(frame, 2) * 5.0f;
    m_target.w = 1.0f;
    m_up = Row(frame, 1);

    const float e = std::fmin(1.0f, m_dashBlend + m_rollBlend);
    // A linear mix by the same capped share that pulls the camera in; a share of 0.5 gives 17293
    // after truncation.
    m_fov = static_cast<int32_t>((1.0f - e) * 10922.0f + e * 23665.0f);
}

// Solves for the offset instead of moving the eye: the wanted position is computed with offset 0,
// and the eye's distance from it along the sideways axis becomes the present offset. The target
// uses the turn measure of the last Update.
void CCameraTypeFollow::ReaimAfterLaneChange() {
    m_lateralTarget = LateralTarget();
    ZeMatrix here = IdentityMatrix();
    CharacterGetTrackTransformAt(&here, 0.0f, 0);
    ZeVector base = Translation(here);
    base.y += HeightBoost();
    const ZeVector axisX = Row(here, 0);
    const ZeVector desired = DesiredPosition(base, axisX, Row(here, 1), Row(here, 2), 0.0f);
    m_lateralOffset = Dot3(axisX, m_position - desired);
}
