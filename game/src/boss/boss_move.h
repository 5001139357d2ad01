// The boss's movement: a task that places the boss every frame. The boss keeps a tracker of its
// own that advances exactly by the runner's positive frame advance; a track-relative target is an
// offset in that tracker's frame (forward, sideways, up), any other target is in world
// coordinates. The controller glides to each target with a smoothstep ease over the target's
// duration (game-speed time), adds a hover wobble and writes the matrix into the boss's carrier
// node through the boss task. Nothing happens while disabled or while the pause level is 3 or
// more. Main thread only.
#pragma once

#include "rovane/rv_task.h"
#include "zerith/ze_math.h"

#include <cstdint>
#include <memory>

class SplineTracker;

// A move command, copied by value into the controller.
struct BossMoveTarget {
    ZeVector3 position;      // tracker frame when trackRelative, else world
    float duration;          // seconds; 0 or less jumps on the next update
    uint8_t faceTarget;      // look along the path while gliding
    ZeQuaternion rotation;   // taken when jumping, or when neither facing nor track-relative
    uint8_t trackRelative;   // make a tracker and express the position in its frame
    int32_t lane;            // the tracker's lane, 0..2
    float trackOffset;       // moves the new tracker along the track first (negative: backward)

    BossMoveTarget() { Reset(); }
    // Origin, duration 0, no facing, identity rotation, world coordinates, lane 1, offset 0.
    void Reset();
};

class BossMovementController : public RvTask {
public:
    // A default target and no tracker; disabled until SetEnabled.
    explicit BossMovementController(RvTask* parent);
    // Deletes the tracker and the target.
    ~BossMovementController() override;

    // Advance with the runner, UpdateSplineMovement, UpdateInterpolation, hand the matrix (in
    // world coordinates) to the boss, add the hover offset, mark updated.
    void Update() override;

    // The starting state: no tracker, identity transform, t = 0, hover off with k = 0 and the
    // default hover (amplitude 0.12 sideways and 0.2 up at 4 and 5 rad/s, ramp 1 per second).
    void Reset();
    void SetEnabled(bool enabled) { m_enabled = enabled ? 1 : 0; }
    bool IsEnabled() const { return m_enabled != 0; }

    // Copies the target and starts a glide there (a tracker is made or dropped on the next
    // update); a duration of 0 or less snaps. MoveTo is the same with snap off.
    void SetTarget(const BossMoveTarget& target, bool hover, bool snap);
    void MoveTo(const BossMoveTarget& target, bool hover);
    // Retargets the running glide: only the position changes, the glide restarts from the
    // current place with the same duration; no tracker is made or dropped.
    void SetTargetPosition(const ZeVector3& position, bool hover, bool snap);
    void MoveToPosition(const ZeVector3& position, bool hover);
    // Turns the boss to look along the direction (up (0, 1, 0)); with trackRelative and a tracker,
    // relative to the tracker's rotation. A direction of (almost) zero length changes nothing.
    void SetFacing(const ZeVector3& direction, bool trackRelative);
    void FaceDirection(const ZeVector3& direction);

    // The tracker, or null.
    SplineTracker* GetTracker() const { return m_tracker.get(); }
    // The target position lies within radius of the current (local) translation.
    bool IsNearTarget(float radius) const;
    // The current target (the animation controller reads its lane).
    const BossMoveTarget& GetTarget() const { return *m_target; }

    // Steps of Update, public for the owners' tests.
    void UpdateSplineMovement();
    void UpdateInterpolation();
    // The hover offset in world orientation; advances the ramp and the phase.
    ZeVector3 ComputeHover();

    // The local transform (tracker frame while a tracker exists) and the glide state.
    const ZeMatrix& GetTransform() const { return m_transform; }
    float GetProgress() const { return m_t; }
    float GetTravelled() const { return m_travelled; }
    float GetHoverFactor() const { return m_hoverK; }
    bool IsHoverOn() const { return m_hoverOn != 0; }
    bool WasUpdated() const { return m_updated != 0; }

private:
    uint8_t m_enabled;
    uint8_t m_hoverOn;
    float m_travelled;
    BossMoveTarget* m_target;
    uint8_t m_targetChanged;
    ZeMatrix m_transform;
    float m_t;
    float m_rate;
    ZeVector3 m_start;
    std::unique_ptr<SplineTracker> m_tracker;  // made by the runner as a plain tracker
    uint8_t m_snap;
    ZeVector3 m_hoverPhase;
    float m_hoverK;
    ZeVector3 m_hoverAmplitude;
    ZeVector3 m_hoverSpeed;
    float m_hoverRamp;
    uint8_t m_updated;
};
