/*
 * Glides the boss toward a target and hands the result to the boss task. SetTarget and
 * SetTargetPosition store a command; Update then moves the tracker with the runner, lets
 * UpdateSplineMovement change the coordinate frame, lets UpdateInterpolation write m_transform,
 * and passes a world-space copy on. The frame change has to come before the interpolation, which
 * reads the m_start and m_t it resets. Hover is added to the boss's position and kept out of
 * m_transform, so it does not feed back into the glide.
 */
#include "boss/boss_move.h"

#include "app/frame_timer.h"
#include "app/game_math.h"
#include "app/pause_mgr.h"
#include "boss/battle_system.h"
#include "boss/boss.h"
#include "runner/character.h"
#include "track/spline_tracker.h"

#include "oxmere/ox_debug.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

// Pause levels from this one up stop the boss.
constexpr uint16_t kPauseLevel = 3;
// Track offsets below this magnitude are no offset.
constexpr float kMinTrackOffset = 1e-6f;

ZeVector3 Translation(const ZeMatrix& m) { return ZeVector3{m.m[12], m.m[13], m.m[14]}; }

void SetTranslation(ZeMatrix* m, const ZeVector3& v) {
    m->m[12] = v.x;
    m->m[13] = v.y;
    m->m[14] = v.z;
}

float LengthSq(const ZeVector3& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }

ZeQuaternion TrackerRotation(const SplineTracker& tracker) {
    ZeQuaternion q;
    MatToQuat(&q, &tracker.GetCurrentTransform());
    return q;
}

// (-x, -y, -z, w) / |q|^2; the zero quaternion gives zero.
ZeQuaternion QuatInverse(const ZeQuaternion& q) {
    const float n = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    if (n == 0.0f) {
        return ZeQuaternion{0.0f, 0.0f, 0.0f, 0.0f};
    }
    return ZeQuaternion{-q.x / n, -q.y / n, -q.z / n, q.w / n};
}

// Tracker frame to world.
ZeVector3 ToWorld(const SplineTracker& tracker, const ZeVector3& local) {
    ZeVector3 turned;
    QuatRotateVec(&turned, TrackerRotation(tracker), local);
    const ZeVector3 origin = Translation(tracker.GetCurrentTransform());
    return ZeVector3{turned.x + origin.x, turned.y + origin.y, turned.z + origin.z};
}

// World to the tracker frame.
ZeVector3 ToTracker(const SplineTracker& tracker, const ZeVector3& world) {
    // Undoes ToWorld in reverse order, so the origin comes off before the inverse turn. With no
    // rotation and an origin of (10, 0, 0), world (11, 2, 3) becomes (1, 2, 3).
    const ZeVector3 origin = Translation(tracker.GetCurrentTransform());
    const ZeVector3 offset{world.x - origin.x, world.y - origin.y, world.z - origin.z};
    ZeVector3 turned;
    QuatRotateVec(&turned, QuatInverse(TrackerRotation(tracker)), offset);
    return turned;
}

}  // namespace

void BossMoveTarget::Reset() {
    position = ZeVector3{0.0f, 0.0f, 0.0f};
    duration = 0.0f;
    faceTarget = 0;
    rotation = ZeQuaternion{0.0f, 0.0f, 0.0f, 1.0f};
    trackRelative = 0;
    lane = 1;
    trackOffset = 0.0f;
}

BossMovementController::BossMovementController(RvTask* parent)
    : RvTask(parent),
      m_enabled(0),
      m_hoverOn(0),
      m_travelled(0.0f),
      m_target(new BossMoveTarget()),
      m_targetChanged(0),
      m_t(0.0f),
      m_rate(0.0f),
      m_start{0.0f, 0.0f, 0.0f},
      m_snap(0),
      m_hoverPhase{0.0f, 0.0f, 0.0f},
      m_hoverK(0.0f),
      m_hoverAmplitude{0.0f, 0.0f, 0.0f},
      m_hoverSpeed{0.0f, 0.0f, 0.0f},
      m_hoverRamp(0.0f),
      m_updated(0) {
    ZeMatrixIdentity(&m_transform);
}

// m_tracker frees itself, but its destructor needs the complete SplineTracker type, which the
// header merely forward-declares; that is why this is defined here.
BossMovementController::~BossMovementController() { delete m_target; }

void BossMovementController::Reset() {
    m_tracker.reset();  // none exists when the owner resets
    m_targetChanged = 0;
    m_snap = 0;
    m_hoverPhase = ZeVector3{0.0f, 0.0f, 0.0f};
    m_hoverAmplitude = ZeVector3{0.12f, 0.2f, 0.0f};
    m_hoverSpeed = ZeVector3{4.0f, 5.0f, 0.0f};
    m_hoverRamp = 1.0f;
    m_hoverK = 0.0f;
    m_updated = 0;
    ZeMatrixIdentity(&m_transform);
    m_t = 0.0f;
    m_travelled = 0.0f;
    m_rate = 0.0f;
    m_start = ZeVector3{0.0f, 0.0f, 0.0f};
    m_hoverOn = 0;
}

// Leaves m_t and m_start alone: the start point must be expressed in the new target's frame, which
// UpdateSplineMovement sets up on the next update when it sees m_targetChanged.
void BossMovementController::SetTarget(const BossMoveTarget& target, bool hover, bool snap) {
    *m_target = target;
    m_hoverOn = hover ? 1 : 0;
    m_snap = snap ? 1 : 0;
    m_targetChanged = 1;
    if (target.duration > 0.0f) {
        m_rate = 1.0f / target.duration;
    } else {
        // The glide still runs after the jump. With this rate an ordinary frame step clamps m_t
        // straight to 1, which keeps the boss on the goal.
        m_rate = FLT_MAX;
        m_snap = 1;
    }
}

void BossMovementController::MoveTo(const BossMoveTarget& target, bool hover) { SetTarget(target, hover, false); }

// The position is taken in the frame already in use, so m_start can be set at once. m_rate is
// kept: a 2 second glide retargeted halfway takes another full 2 seconds.
void BossMovementController::SetTargetPosition(const ZeVector3& position, bool hover, bool snap) {
    m_target->position = position;
    m_t = 0.0f;
    m_start = Translation(m_transform);
    m_hoverOn = hover ? 1 : 0;
    m_snap = snap ? 1 : 0;
}

void BossMovementController::MoveToPosition(const ZeVector3& position, bool hover) {
    SetTargetPosition(position, hover, false);
}

// With a tracker and faceTarget off, the rotation set here lasts until a snap; without a tracker
// the next glide step puts the target's rotation back.
void BossMovementController::SetFacing(const ZeVector3& direction, bool trackRelative) {
    // The negated comparison also turns away a NaN length.
    if (!(LengthSq(direction) > FLT_MIN)) {
        return;
    }
    ZeQuaternion look;
    MatLookRotation(&look, direction, ZeVector3{0.0f, 1.0f, 0.0f});
    if (trackRelative && m_tracker) {
        ZeQuaternion turned;
        QuatMultiply(&turned, look, TrackerRotation(*m_tracker));
        look = turned;
    }
    MatSetRotationQuat(&m_transform, look);
}

void BossMovementController::FaceDirection(const ZeVector3& direction) { SetFacing(direction, false); }

bool BossMovementController::IsNearTarget(float radius) const {
    const ZeVector3 here = Translation(m_transform);
    const ZeVector3 d{m_target->position.x - here.x, m_target->position.y - here.y, m_target->position.z - here.z};
    return LengthSq(d) <= radius * radius;
}

void BossMovementController::Update() {
    if (!PauseMgr_IsLevelBelow(kPauseLevel) || !m_enabled) {
        return;
    }
    const float advance = CharacterGetLastAdvance();
    if (m_tracker && advance > 0.0f) {
        m_tracker->Move(advance);
        m_travelled += advance;
    }
    UpdateSplineMovement();
    UpdateInterpolation();

    // Converts a copy, because m_transform has to stay in the tracker's frame for the next glide
    // step.
    ZeMatrix placed = m_transform;
    if (m_target->trackRelative && m_tracker) {
        SetTranslation(&placed, ToWorld(*m_tracker, Translation(m_transform)));
    }
    Boss* boss = GetBoss();
    if (boss) {
        boss->SetLocalMatrix(placed);
    }
    // Comes after SetLocalMatrix because ComputeHover turns its offset by the boss's world matrix.
    // Without a boss it still runs, so the ramp and phase keep advancing.
    const ZeVector3 hover = ComputeHover();
    if (boss) {
        ZeVector position;
        boss->GetPosition(&position);
        position.x += hover.x;
        position.y += hover.y;
        position.z += hover.z;
        boss->SetPosition(position);
    }
    m_updated = 1;
}

void BossMovementController::UpdateSplineMovement() {
    if (CharacterIsAtTrackEnd()) {
        if (m_tracker) {
            m_tracker.reset();
            m_travelled = 0.0f;
            OxPrint("!!!WARNING!!!BossMovementController::UpdateSplineMovement()\r\n");
        }
        return;
    }
    if (!m_targetChanged) {
        return;
    }
    // Goes back to world coordinates while the old tracker still exists; the conversion further
    // down then enters the new frame. The boss thus keeps its world place when trackers change
    // instead of jumping.
    if (m_tracker) {
        SetTranslation(&m_transform, ToWorld(*m_tracker, Translation(m_transform)));
    }
    m_tracker.reset();
    m_travelled = 0.0f;
    if (m_target->trackRelative) {
        m_tracker.reset(CharacterCreateTracker(1));
        if (m_tracker) {
            const float offset = m_target->trackOffset;
            m_tracker->SetLaneAndSpeed(m_target->lane, 0.0f, false);
            if (std::fabs(offset) >= kMinTrackOffset) {
                // Move is given a magnitude and the flag carries the direction: an offset of -5
                // sets it to true and moves by 5. It is cleared afterwards so that later advances
                // from Update run forward.
                m_tracker->SetLaneAndSpeed(m_target->lane, 0.0f, offset < 0.0f);
                m_tracker->Move(std::fabs(offset));
                m_tracker->SetLaneAndSpeed(m_target->lane, 0.0f, false);
            }
            m_travelled = m_tracker->GetRunDistance();
        }
    }
    if (m_tracker) {
        SetTranslation(&m_transform, ToTracker(*m_tracker, Translation(m_transform)));
    }
    m_t = 0.0f;
    m_start = Translation(m_transform);
    m_targetChanged = 0;
}

void BossMovementController::UpdateInterpolation() {
    if (m_snap) {
        SetTranslation(&m_transform, m_target->position);
        MatSetRotationQuat(&m_transform, m_target->rotation);
        m_snap = 0;
        return;
    }
    // With a frame delta of 1 and a 2 second duration, step is 1 / 60 * 0.5, so the glide takes
    // about 120 updates.
    const float step = GetFrameDeltaGS() / 60.0f * m_rate;
    m_t = std::min(1.0f, std::max(0.0f, m_t + step));
    // An m_t of 0.25 gives 0.0625 * 2.5 = 0.15625 and 0.5 gives 0.5; the speed is zero at both
    // ends.
    const float s = m_t * m_t * (3.0f - 2.0f * m_t);
    const ZeVector3& goal = m_target->position;
    const ZeVector3 here{m_start.x * (1.0f - s) + goal.x * s, m_start.y * (1.0f - s) + goal.y * s,
                         m_start.z * (1.0f - s) + goal.z * s};
    SetTranslation(&m_transform, here);
    if (m_target->faceTarget) {
        const ZeVector3 d{goal.x - here.x, goal.y - here.y, goal.z - here.z};
        // On the goal no direction is left to look along, so the last rotation is kept.
        if (LengthSq(d) > FLT_MIN) {
            const ZeVector3 up{m_transform.m[4], m_transform.m[5], m_transform.m[6]};
            ZeQuaternion look;
            MatLookRotation(&look, d, up);
            MatSetRotationQuat(&m_transform, look);
        }
    } else if (!m_tracker) {
        MatSetRotationQuat(&m_transform, m_target->rotation);
    }
}

ZeVector3 BossMovementController::ComputeHover() {
    const float dt = GetFrameDeltaGS() / 60.0f;
    // A step can pass the end of the range: at ramp 1 and a frame delta of 1, 0.99 + 1 / 60 is
    // about 1.007, which the clamp below brings back to 1.
    if (m_hoverOn && m_hoverK < 1.0f) {
        m_hoverK += dt * m_hoverRamp;
    } else if (!m_hoverOn && m_hoverK > 0.0f) {
        m_hoverK -= dt * m_hoverRamp;
    }
    m_hoverK = std::min(1.0f, std::max(0.0f, m_hoverK));
    m_hoverPhase.x += m_hoverSpeed.x * dt;
    m_hoverPhase.y += m_hoverSpeed.y * dt;
    m_hoverPhase.z += m_hoverSpeed.z * dt;
    const ZeVector local{m_hoverK * m_hoverAmplitude.x * std::cos(m_hoverPhase.x),
                         m_hoverK * m_hoverAmplitude.y * std::cos(m_hoverPhase.y),
                         m_hoverK * m_hoverAmplitude.z * std::cos(m_hoverPhase.z), 1.0f};
    ZeMatrix world;
    ZeMatrixIdentity(&world);
    if (Boss* boss = GetBoss()) {
        boss->GetWorldMatrix(&world);
    }
    ZeVector turned;
    ZeMatrixTransformVector(&turned, &world, &local);
    return ZeVector3{turned.x, turned.y, turned.z};
}
