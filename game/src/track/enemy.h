// Enemies: the track entities that move. An enemy follows its own tracker at the run distance it
// was placed at and moves sideways between lanes by blending the tracker's transforms on two
// lanes; it keeps its track object entry at its current lane and distance. A Clawbit idles and
// walks to a neighbouring lane; a Spike turns, crawls and attacks, bouncing between the outer
// lanes. Both stop roaming once the runner comes within 70 units. Main thread only.
#pragma once

#include "track/gt_entity.h"
#include "track/spline_tracker.h"
#include "zerith/ze_math.h"

#include <cstdint>

class CollisionObj;
class KeyframeCurve;
class SceneNode;

// The lane blend over a walk or crawl (time 0..1 to blend 0..1).
const KeyframeCurve& EnemyWalkCurve();

class Enemy : public GTEntity {
public:
    // Listens to "OnNewGameStarted" and "OnSpringEnd" (priority 2); placed without a motion.
    explicit Enemy(ZeObject3D* model);
    ~Enemy() override;

    virtual void SetBehaviour(int32_t behaviour) { this->behaviour = behaviour; }
    virtual void SetLane(int32_t lane) { laneFrom = lane; }
    virtual void SetTracker(SplineTracker tracker) { this->tracker = tracker; }
    // Places the enemy between laneFrom and laneTo at laneBlend.
    virtual void UpdatePath();
    // The attack when the behaviour is 1, else the idle motion.
    virtual void PlayBehaviourMotion();
    virtual void PlayAttackMotion() = 0;
    virtual void PlayIdleMotion() = 0;
    virtual void SetCollisionBox(const ZeVector& centre, const ZeVector& halfExtents, const ZeVector3i& rotation);
    virtual void SetPlacement(const float* matrix16);
    virtual int IsWaiting() { return waiting; }
    // Clears `waiting` once the runner is less than d behind the enemy (a runner already past it
    // included); answers `waiting` as it was before the test.
    virtual int CheckTrigger(float d);
    virtual void OnNewGameStarted(void* arg);
    virtual void OnSpringEnd(void* arg);

    int32_t behaviour = 8;  // 1 attack in place, 2 roam up, other values roam down
    int32_t laneFrom = 1;
    int32_t laneTo = 1;
    float stateTime = 0.0f;
    float laneBlend = 0.0f;
    int32_t facing = 180;  // degrees about the local Y axis
    ZeMatrix placement;
    int32_t placementDirty = 0;
    int32_t waiting = 1;
    SplineTracker tracker;

protected:
    // The node's matrix from facing and placement when dirty (start of the frame's play end).
    void ApplyPlacement();
    // The track entry follows the tracker's lane and run distance.
    void MoveTrackEntry();
};

class Clawbit : public Enemy {
public:
    explicit Clawbit(ZeObject3D* model);

    void Play() override;
    // Only while collision is active, the runner not stumbling and rolling, jumping or in its
    // ball form: debris (flags 8), a kill (kind 1 ball, 0 roll, else 2), the node dies, cue
    // 0x20002 at 0.4, collision off.
    void OnHit(int hitter) override;
    void CreateCollision() override;
    void PlayAttackMotion() override;
    void PlayIdleMotion() override;
    void SetCollisionBox(const ZeVector& centre, const ZeVector& halfExtents, const ZeVector3i& rotation) override;

    // The walk target: up lane+1 below 2, else 1; down lane-1 above 0, else 1.
    static int32_t NextLane(int32_t lane, bool up);
};

class Spike : public Enemy {
public:
    explicit Spike(ZeObject3D* model);

    void Play() override;
    // As the Clawbit's, but only a rolling runner destroys it (flags 4; kind 1 ball, else 0).
    void OnHit(int hitter) override;
    void CreateCollision() override;
    void PlayAttackMotion() override;
    void PlayIdleMotion() override;
    void SetCollisionBox(const ZeVector& centre, const ZeVector& halfExtents, const ZeVector3i& rotation) override;

    // The crawl target; at an outer lane it reverses the behaviour and answers lane 1.
    int32_t NextLane(bool up);

    int32_t attackCount = 0;
};

// Debris of a destroyed enemy: a dynamic box body for 1.2 s of game-speed time.
class EnemyFragment : public Enemy {
public:
    explicit EnemyFragment(ZeObject3D* model);
    // Kills the body object's node and releases the body object.
    ~EnemyFragment() override;

    void Play() override;
    void PreDraw() override;
    void OnHit(int hitter) override;
    void PlayAttackMotion() override;
    void PlayIdleMotion() override;
    virtual void SetFragmentParams(float a, float b, float c);

    // Nothing once built (or without a scene root): the box body of mass 1.0 at the matrix, its
    // collision object on a new node under the parent, the fragment on a new node under the
    // scene root at the same position and rotation.
    void Launch(SceneNode* parent, const ZeMatrix& world, const ZeVector3& halfExtents);
    void ApplyImpulse(const ZeVector3& v);
    void ApplyTorqueImpulse(const ZeVector3& v);

    CollisionObj* GetBodyObject() const { return bodyObject; }

    float lifetime = 1.2f;
    float age = 0.0f;
    CollisionObj* bodyObject = nullptr;
};
