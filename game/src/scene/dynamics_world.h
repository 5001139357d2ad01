// The physics world: the one dynamics world in which a game's bodies live, stepped in fixed
// 1/60 s steps at pause level 0 by its task. Bodies join through AddBody and leave through a
// removal queue emptied between internal steps, so that a body never leaves during a step. Pairs
// meet only when both bodies are in the world (state 1) and their collision groups and masks
// meet both ways; contacts reach the bodies' listeners, corrected on internal mesh edges. Fast
// bodies with a motion threshold are clamped against what they would pass through.
//
// Queries answer through a caller's ContactFilter and fill a Contact (self null). The free
// functions work on the current world and do nothing, or answer false, without one.
//
// Main thread only; callbacks run inside Step.
#pragma once

#include "scene/rigid_body.h"

#include "rovane/rv_task.h"

#include <LinearMath/btTransform.h>

#include <cstdint>
#include <list>
#include <set>

class btActionInterface;
class btBroadphaseInterface;
class btCollisionConfiguration;
class btConstraintSolver;
class btDiscreteDynamicsWorld;
class btDynamicsWorld;
class btOverlapFilterCallback;
class btRigidBody;

namespace physics_detail {
class DiscreteDynamicsWorld;
class CollisionDispatcher;
}  // namespace physics_detail

// Built on the stack by the caller for one query; never deleted through this type.
class ContactFilter {
public:
    // True in the base.
    virtual bool AcceptContact(RigidBody* body, uint32_t flags, const ZeVector3& point, const ZeVector3& normal);
    virtual bool AcceptBody(RigidBody* body, uint32_t flags) = 0;

protected:
    ~ContactFilter() = default;
};

// Accepts a body that is not the excluded one (may be null) whose flags meet the mask.
class ContactFilterNotMe : public ContactFilter {
public:
    ContactFilterNotMe(uint32_t mask, RigidBody* excluded) : m_mask(mask), m_excluded(excluded) {}
    bool AcceptBody(RigidBody* body, uint32_t flags) override;

private:
    uint32_t m_mask;
    RigidBody* m_excluded;
};

// Called after every internal step, after the bodies' OnTick, in the order of the set.
class PhysicsTickListener {
public:
    virtual ~PhysicsTickListener() = default;
    virtual void OnTick(btDynamicsWorld* world, float step) = 0;
};

class PhysicsWorld;
// Replaces the clamp of fast bodies: (predicted transform to correct, step, body, world).
using PhysicsCcdHandler = void (*)(btTransform& predicted, float step, btRigidBody* body, btDiscreteDynamicsWorld* world);

class PhysicsWorld {
public:
    // Becomes the current world.
    PhysicsWorld();
    // Takes every body out and releases it; the current world becomes none.
    ~PhysicsWorld();
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    // One game frame: nothing unless the pause level is 0; the frame delta (with the game speed
    // when the hurt-and-dead flag is set) in fixed 1/60 s steps, at most 5.
    void Step();
    // Runs the simulation for `frames` 60 Hz frames, as Step does after its pause test.
    void StepFrames(float frames);

    // State 0: in, grabbed, listed; state 2: the removal is cancelled; state 1: nothing.
    void AddBody(RigidBody* body);
    // State 1 becomes 2; the body leaves at the next internal step or flush.
    void QueueRemoveBody(RigidBody* body);
    void FlushRemovals();
    bool IsBodyInWorld(const RigidBody* body) const;
    void RemoveAllBodies();

    bool RayTest(const ZeVector3& from, const ZeVector3& offset, ContactFilter* filter, Contact* out);
    bool SphereSweep(const ZeVector3& from, const ZeVector3& offset, float radius, ContactFilter* filter,
                     Contact* out);
    // 21 sweeps of one twentieth of the offset each, the radius growing from 0 to the maximum;
    // the first hit is the answer.
    bool ExpandingSphereSweep(const ZeVector3& from, const ZeVector3& offset, float max_radius,
                              ContactFilter* filter, Contact* out);
    bool RayTestBody(const ZeVector3& from, const ZeVector3& offset, RigidBody* target, uint32_t mask, Contact* out);
    // The last accepted contact of the body with the world.
    bool ContactTest(RigidBody* body, ContactFilter* filter, Contact* out);

    void AddTickListener(PhysicsTickListener* listener);
    void RemoveTickListener(PhysicsTickListener* listener);
    void AddAction(btActionInterface* action);
    void RemoveAction(btActionInterface* action);
    // Re-adds the body's object with its current broadphase group and mask.
    void RefreshBody(RigidBody* body);
    // Null restores the built-in clamp.
    void SetCcdHandler(PhysicsCcdHandler handler);
    PhysicsCcdHandler GetCcdHandler() const { return m_ccd_handler; }

    btDiscreteDynamicsWorld* GetDynamicsWorld() const;
    const std::list<RigidBody*>& GetBodies() const { return m_bodies; }

    // The world's internal-step callback.
    void OnInternalTick(float step);

private:
    void TakeOut(RigidBody* body);

    std::list<RigidBody*> m_bodies;
    std::set<PhysicsTickListener*> m_tick_listeners;
    btCollisionConfiguration* m_configuration = nullptr;
    physics_detail::CollisionDispatcher* m_dispatcher = nullptr;
    btBroadphaseInterface* m_broadphase = nullptr;
    btConstraintSolver* m_solver = nullptr;
    physics_detail::DiscreteDynamicsWorld* m_world = nullptr;
    btOverlapFilterCallback* m_pair_filter = nullptr;
    PhysicsCcdHandler m_ccd_handler = nullptr;
};

// The clamp of a fast convex body: sweeps its swept sphere over the step and, on a hit at
// fraction f with normal n, keeps the tangential velocity, sets the normal velocity to
// 0.618 f (n . d) / dt and predicts the transform again.
void ClampCcdMotion(btTransform& predicted, float step, btRigidBody* body, btDiscreteDynamicsWorld* world);

// The task that owns and steps the world (pass B); its draw pass does nothing.
class DynamicsWorldProxy : public RvTask {
public:
    static DynamicsWorldProxy* Create(RvTask* parent);
    explicit DynamicsWorldProxy(RvTask* parent);
    ~DynamicsWorldProxy() override;
    void Update() override;

    PhysicsWorld* GetWorld() const { return m_world; }
    // Replaces the world with a new, empty one.
    void ResetWorld();

private:
    PhysicsWorld* m_world;
};

// The proxy last created, or null.
DynamicsWorldProxy* DynamicsWorldGetProxy();
// The current world, or null.
PhysicsWorld* DynamicsWorldGetPhysicsWorld();
// Nothing without a proxy holding a world.
void DynamicsWorldReset();
btDiscreteDynamicsWorld* DynamicsWorldGetWorld();

void DynamicsWorldAddBody(RigidBody* body);
void DynamicsWorldRemoveBody(RigidBody* body);
void DynamicsWorldFlushRemovals();
bool DynamicsWorldIsBodyInWorld(const RigidBody* body);

// A radius not above 0 makes the sphere cast a ray test.
bool DynamicsWorldRayTest(const ZeVector3& from, const ZeVector3& offset, ContactFilter* filter, Contact* out);
bool DynamicsWorldSphereCast(const ZeVector3& from, const ZeVector3& offset, float radius, ContactFilter* filter,
                             Contact* out);
bool DynamicsWorldExpandingSphereCast(const ZeVector3& from, const ZeVector3& offset, float max_radius,
                                      ContactFilter* filter, Contact* out);
bool DynamicsWorldRayTestBody(const ZeVector3& from, const ZeVector3& offset, RigidBody* target, uint32_t mask,
                              Contact* out);
bool DynamicsWorldContactTest(RigidBody* body, ContactFilter* filter, Contact* out);
