/*
 * Owns the Bullet world, steps it and answers ray, sweep and contact queries. The proxy task's
 * Update calls Step, which runs fixed substeps; after a substep OnInternalTick takes out queued
 * bodies and ticks the others and the listeners. A body's world state links these parts: pair
 * tests and world queries refuse a body that is not fully in, so a queued removal takes effect for
 * collisions at once, while the object leaves Bullet later. The free functions forward to the
 * current world and do nothing, or answer false or null, without one.
 */
#include "scene/dynamics_world.h"

#include "app/frame_timer.h"
#include "app/game_math.h"
#include "app/gm_hurt_dead.h"
#include "app/pause_mgr.h"
#include "scene/collision_shape.h"

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>
#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletDynamics/ConstraintSolver/btSequentialImpulseConstraintSolver.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <LinearMath/btQuickprof.h>

#include <algorithm>

namespace {

// Both pointers are set by the constructors. A destructor clears its pointer only if it still
// names the object being destroyed, so a newer one is not lost.
DynamicsWorldProxy* g_proxy = nullptr;
PhysicsWorld* g_world = nullptr;

constexpr float kFixedStep = 1.0f / 60.0f;
constexpr int kMaxSubSteps = 5;

// Relies on the user pointer of a collision object being null or its RigidBody; another kind of
// pointer there would be misread by the cast.
RigidBody* BodyOf(const btCollisionObject* object) {
    return object ? static_cast<RigidBody*>(object->getUserPointer()) : nullptr;
}

ZeVector3 FromBt(const btVector3& v) {
    ZeVector3 out;
    VecFromPhysics(&out, v);
    return out;
}

btVector3 ToBt(const ZeVector3& v) { return btVector3(v.x, v.y, v.z); }

// The game's part of the pair test, after the physics library's own.
bool PairPasses(RigidBody* a, RigidBody* b, bool response) {
    // A body whose removal is queued fails here, though Bullet still holds it.
    if (!a || !b || a->GetWorldState() != RIGID_BODY_IN || b->GetWorldState() != RIGID_BODY_IN) {
        return false;
    }
    // Both directions must match. With group 1 and mask 2 against group 2 and mask 4, the second
    // body's mask does not take group 1, so the pair is refused.
    if ((a->GetCollisionGroup() & b->GetCollisionMask()) == 0 || (b->GetCollisionGroup() & a->GetCollisionMask()) == 0) {
        return false;
    }
    // Both bodies have to agree. Response decides whether a touching pair pushes apart; the other
    // question decides whether the pair is tested at all.
    if (response) {
        return a->AcceptResponse(b) && b->AcceptResponse(a);
    }
    return a->AcceptPair(b) && b->AcceptPair(a);
}

// Bullet passes no shape info for simple convex shapes, and -1 then stands for no part.
int PartOf(const btCollisionWorld::LocalShapeInfo* info) { return info ? info->m_shapePart : -1; }

class MyCollisionFilterCallback : public btOverlapFilterCallback {
public:
    bool needBroadphaseCollision(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1) const override {
        // Installing a filter callback replaces Bullet's own group and mask test, so that test is
        // repeated here.
        if ((proxy0->m_collisionFilterGroup & proxy1->m_collisionFilterMask) == 0 ||
            (proxy1->m_collisionFilterGroup & proxy0->m_collisionFilterMask) == 0) {
            return false;
        }
        return PairPasses(BodyOf(static_cast<const btCollisionObject*>(proxy0->m_clientObject)),
                          BodyOf(static_cast<const btCollisionObject*>(proxy1->m_clientObject)), false);
    }
};

// The query's broadphase test plus the game's: the body is in the world and the filter takes
// its group.
bool QueryNeedsCollision(const btBroadphaseProxy* proxy, int group, int mask, ContactFilter* filter) {
    if ((group & proxy->m_collisionFilterMask) == 0 || (proxy->m_collisionFilterGroup & mask) == 0) {
        return false;
    }
    RigidBody* body = BodyOf(static_cast<const btCollisionObject*>(proxy->m_clientObject));
    return body && body->GetWorldState() == RIGID_BODY_IN && filter->AcceptBody(body, body->GetCollisionGroup());
}

// Keeps the nearest ray hit that the filter accepts, with its body and part flags. Refused hits
// return 1, which leaves the ray at full length, so a body behind a refused one can still be
// found.
class FirstContactNotMeRayesultCallback : public btCollisionWorld::ClosestRayResultCallback {
public:
    FirstContactNotMeRayesultCallback(const btVector3& from, const btVector3& to, ContactFilter* filter)
        : ClosestRayResultCallback(from, to), m_filter(filter) {
        m_collisionFilterGroup = 1;
        m_collisionFilterMask = -1;
    }

    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return QueryNeedsCollision(proxy, m_collisionFilterGroup, m_collisionFilterMask, m_filter);
    }

    btScalar addSingleResult(btCollisionWorld::LocalRayResult& result, bool normal_in_world) override {
        // Because refused hits do not shorten the ray, hits can arrive in any order; one farther
        // than the kept hit is dropped.
        if (result.m_hitFraction >= m_closestHitFraction) {
            return 1.0f;
        }
        if (!btRigidBody::upcast(result.m_collisionObject)) {
            return 1.0f;
        }
        RigidBody* body = BodyOf(result.m_collisionObject);
        if (!body) {
            return 1.0f;
        }
        const uint32_t flags = body->GetFlagsForPart(PartOf(result.m_localShapeInfo));
        if (!m_filter->AcceptBody(body, flags)) {
            return 1.0f;
        }
        // Some shapes report the normal in their own space; the body's rotation then turns it into
        // world space for the filter.
        const btVector3 normal = normal_in_world
                                     ? result.m_hitNormalLocal
                                     : result.m_collisionObject->getWorldTransform().getBasis() * result.m_hitNormalLocal;
        // The point is not stored yet, so it is computed for the filter: a ray from x 0 to 10 with
        // fraction 0.25 hits at 2.5.
        const btVector3 point = m_rayFromWorld.lerp(m_rayToWorld, result.m_hitFraction);
        if (!m_filter->AcceptContact(body, flags, FromBt(point), FromBt(normal))) {
            return 1.0f;
        }
        m_hit_body = body;
        m_hit_flags = flags;
        // The base class stores the fraction, point and normal. The body and flags above are set
        // only together with them, so they describe the same hit.
        return ClosestRayResultCallback::addSingleResult(result, normal_in_world);
    }

    ContactFilter* m_filter;
    RigidBody* m_hit_body = nullptr;
    uint32_t m_hit_flags = 0;
};

// The counterpart for swept shapes. It also ignores surfaces that the motion does not approach, so
// a sweep that starts in contact can leave or slide along the surface.
class ClosestNotMeConvexResultCallback : public btCollisionWorld::ClosestConvexResultCallback {
public:
    ClosestNotMeConvexResultCallback(const btVector3& from, const btVector3& to, ContactFilter* filter,
                                     btOverlappingPairCache* pairs, btDispatcher* dispatcher)
        : ClosestConvexResultCallback(from, to), m_filter(filter), m_pairs(pairs), m_dispatcher(dispatcher) {
        m_collisionFilterGroup = 1;
        m_collisionFilterMask = -1;
    }

    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return QueryNeedsCollision(proxy, m_collisionFilterGroup, m_collisionFilterMask, m_filter);
    }

    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& result, bool normal_in_world) override {
        if (result.m_hitFraction >= m_closestHitFraction) {
            return 1.0f;
        }
        const btRigidBody* hit = btRigidBody::upcast(result.m_hitCollisionObject);
        if (!hit) {
            return 1.0f;
        }
        RigidBody* body = BodyOf(result.m_hitCollisionObject);
        if (!body) {
            return 1.0f;
        }
        const uint32_t flags = body->GetFlagsForPart(PartOf(result.m_localShapeInfo));
        if (!m_filter->AcceptBody(body, flags)) {
            return 1.0f;
        }
        const btVector3 normal = normal_in_world
                                     ? result.m_hitNormalLocal
                                     : hit->getWorldTransform().getBasis() * result.m_hitNormalLocal;
        // The motion is taken relative to the body hit, over one fixed step. A sweep of 1 down
        // onto a resting floor with its normal up gives a dot product of -1 and counts. If the
        // floor itself falls at 90 units per second, it moves 1.5, the product is 0.5 and the hit
        // is dropped.
        const btVector3 motion = (m_convexToWorld - m_convexFromWorld) - hit->getLinearVelocity() * kFixedStep;
        if (normal.dot(motion) >= -m_allowed_penetration) {
            return 1.0f;
        }
        // Despite its name, Bullet gives m_hitPointLocal of a convex sweep in world space, so it
        // needs no transform.
        if (!m_filter->AcceptContact(body, flags, FromBt(result.m_hitPointLocal), FromBt(normal))) {
            return 1.0f;
        }
        m_hit_body = body;
        m_hit_flags = flags;
        return ClosestConvexResultCallback::addSingleResult(result, normal_in_world);
    }

    ContactFilter* m_filter;
    btScalar m_allowed_penetration = 0.0f;
    btOverlappingPairCache* m_pairs;
    btDispatcher* m_dispatcher;
    RigidBody* m_hit_body = nullptr;
    uint32_t m_hit_flags = 0;
};

// Collects contacts of one body with the rest of the world. Accepted contacts overwrite each
// other, so the result is the last one reported, not the deepest or the nearest.
class ContactResultCallback : public btCollisionWorld::ContactResultCallback {
public:
    ContactResultCallback(const btCollisionObject* self, ContactFilter* filter) : m_self(self), m_filter(filter) {
        m_collisionFilterGroup = 1;
        m_collisionFilterMask = -1;
        m_closestDistanceThreshold = 0;
    }

    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return QueryNeedsCollision(proxy, m_collisionFilterGroup, m_collisionFilterMask, m_filter);
    }

    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* wrap0, int part0, int,
                             const btCollisionObjectWrapper* wrap1, int part1, int) override {
        const btCollisionObject* other;
        int part;
        btVector3 point, normal;
        // Bullet may pass the tested body on either side. The point is taken on the other body,
        // and the normal, which Bullet gives from the second object towards the first, is negated
        // where needed so that it points towards the tested body.
        if (wrap0->getCollisionObject() == m_self) {
            other = wrap1->getCollisionObject();
            part = part1;
            point = cp.getPositionWorldOnB();
            normal = cp.m_normalWorldOnB;
        } else {
            other = wrap0->getCollisionObject();
            part = part0;
            point = cp.getPositionWorldOnA();
            normal = -cp.m_normalWorldOnB;
        }
        if (!btRigidBody::upcast(other)) {
            return 0;
        }
        RigidBody* body = BodyOf(other);
        if (!body) {
            return 0;
        }
        const uint32_t flags = body->GetFlagsForPart(part);
        if (!m_filter->AcceptBody(body, flags) || !m_filter->AcceptContact(body, flags, FromBt(point), FromBt(normal))) {
            return 0;
        }
        m_hit_body = body;
        m_hit_flags = flags;
        m_point = point;
        m_normal = normal;
        return 0;
    }

    const btCollisionObject* m_self;
    ContactFilter* m_filter;
    RigidBody* m_hit_body = nullptr;
    uint32_t m_hit_flags = 0;
    btVector3 m_point{0, 0, 0};
    btVector3 m_normal{0, 0, 0};
};

void FillContact(Contact* out, const btVector3& point, const btVector3& normal, float depth, RigidBody* other,
                 uint32_t other_flags) {
    // A caller that only wants a yes or no passes null.
    if (!out) {
        return;
    }
    out->point = FromBt(point);
    out->normal = FromBt(normal);
    // Rays and sweeps pass the hit fraction from 0 to 1 as the depth, and the contact test passes
    // 0; it is not a penetration distance.
    out->depth = depth;
    out->self = nullptr;
    out->self_flags = 0;
    out->other = other;
    out->other_flags = other_flags;
}

bool CustomContactAddedCallback(btManifoldPoint& cp, const btCollisionObjectWrapper* wrap0, int part0, int,
                                const btCollisionObjectWrapper* wrap1, int part1, int index1) {
    CProfileSample sample("CustomContactAddedCallback");
    // The mesh side is passed first, as the function expects. The normal is corrected before the
    // bodies are notified, so they see the adjusted contact.
    btAdjustInternalEdgeContacts(cp, wrap1, wrap0, part1, index1);
    RigidBody* body0 = BodyOf(wrap0->getCollisionObject());
    RigidBody* body1 = BodyOf(wrap1->getCollisionObject());
    if (body0 && body1 && body0->GetWorldState() == RIGID_BODY_IN && body1->GetWorldState() == RIGID_BODY_IN) {
        // Both bodies get the arguments in the same order, so a receiver has to find out which of
        // the two it is.
        body0->NotifyContact(cp, body0, part0, body1, part1);
        body1->NotifyContact(cp, body0, part0, body1, part1);
    }
    // Done after the notifications, so a value changed there is limited as well. Bullet multiplies
    // the two restitutions by default: 1.5 and 0.8 give 1.2, cut to 1, which keeps a bounce from
    // adding energy.
    cp.m_combinedRestitution = std::min(1.0f, std::max(0.0f, cp.m_combinedRestitution));
    return true;
}

void InternalTickCallback(btDynamicsWorld* world, btScalar step) {
    // The user info is the PhysicsWorld passed to setInternalTickCallback in its constructor.
    static_cast<PhysicsWorld*>(world->getWorldUserInfo())->OnInternalTick(step);
}

// The clamp's filter: another body that this body's mask takes and the dispatcher lets collide
// and respond.
class CcdNotMeFilter : public ContactFilter {
public:
    CcdNotMeFilter(RigidBody* self, btDispatcher* dispatcher) : m_self(self), m_dispatcher(dispatcher) {}
    bool AcceptBody(RigidBody* body, uint32_t flags) override {
        // Called with the body's group first and with the part's flags later, so both must share a
        // bit with the mask.
        if (body == m_self || (m_self->GetCollisionMask() & flags) == 0) {
            return false;
        }
        // Asks the same dispatcher as normal contacts, so a fast body is not stopped by something
        // it would pass through when slow.
        return m_dispatcher->needsCollision(m_self->GetPhysicsBody(), body->GetPhysicsBody()) &&
               m_dispatcher->needsResponse(m_self->GetPhysicsBody(), body->GetPhysicsBody());
    }

private:
    RigidBody* m_self;
    btDispatcher* m_dispatcher;
};

}  // namespace

namespace physics_detail {

// Repeats the game's test in the narrow phase. The broadphase filter is asked when a pair is
// formed, but a body's state, masks or answers may change while the pair stays in the cache.
class CollisionDispatcher : public btCollisionDispatcher {
public:
    explicit CollisionDispatcher(btCollisionConfiguration* configuration) : btCollisionDispatcher(configuration) {}

    bool needsCollision(const btCollisionObject* body0, const btCollisionObject* body1) override {
        return btCollisionDispatcher::needsCollision(body0, body1) && PairPasses(BodyOf(body0), BodyOf(body1), false);
    }
    bool needsResponse(const btCollisionObject* body0, const btCollisionObject* body1) override {
        return btCollisionDispatcher::needsResponse(body0, body1) && PairPasses(BodyOf(body0), BodyOf(body1), true);
    }
};

class DiscreteDynamicsWorld : public btDiscreteDynamicsWorld {
public:
    DiscreteDynamicsWorld(btDispatcher* dispatcher, btBroadphaseInterface* broadphase, btConstraintSolver* solver,
                          btCollisionConfiguration* configuration, PhysicsWorld* owner)
        : btDiscreteDynamicsWorld(dispatcher, broadphase, solver, configuration), m_owner(owner) {}

protected:
    // Replaces Bullet's integration: the end position of a moving body is predicted, shortened if
    // it moved far enough to pass through something, and then applied.
    void integrateTransforms(btScalar step) override {
        CProfileSample sample("integrateTransforms");
        btTransform predicted;
        for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i) {
            btRigidBody* body = m_nonStaticRigidBodies[i];
            // Reset before the skip below, so the 0 that ClampCcdMotion leaves behind does not
            // carry over into another step.
            body->setHitFraction(1.0f);
            const int state = body->getActivationState();
            if (state == ISLAND_SLEEPING || state == DISABLE_SIMULATION || body->isStaticOrKinematicObject()) {
                continue;
            }
            body->predictIntegratedTransform(step, predicted);
            const btScalar motion = (predicted.getOrigin() - body->getWorldTransform().getOrigin()).length2();
            // Compares squares to save a root: with a threshold of 0.5, a motion of 0.6 gives 0.36
            // against 0.25 and is clamped. A threshold of 0 turns the clamp off for the body.
            if (body->getCcdMotionThreshold() != 0.0f && motion > body->getCcdSquareMotionThreshold()) {
                CProfileSample clamp("CCD motion clamping");
                // A set handler replaces the built-in clamp. Either one may rewrite predicted,
                // which is applied afterwards in both cases.
                if (m_owner->GetCcdHandler()) {
                    m_owner->GetCcdHandler()(predicted, step, body, this);
                } else {
                    ClampCcdMotion(predicted, step, body, this);
                }
            }
            body->proceedToTransform(predicted);
        }
    }

    // The clamp in integrateTransforms is the one response to fast bodies: no predictive contacts.
    void createPredictiveContacts(btScalar) override { releasePredictiveContacts(); }

private:
    PhysicsWorld* m_owner;
};

}  // namespace physics_detail

// ---- filters ----

bool ContactFilter::AcceptContact(RigidBody*, uint32_t, const ZeVector3&, const ZeVector3&) { return true; }

// Flags need one bit in common with the mask. A null m_excluded leaves no body out, as in
// RayTestBody.
bool ContactFilterNotMe::AcceptBody(RigidBody* body, uint32_t flags) {
    return body != m_excluded && (flags & m_mask) != 0;
}

// ---- PhysicsWorld ----

PhysicsWorld::PhysicsWorld() {
    g_world = this;
    m_configuration = new btDefaultCollisionConfiguration();
    m_dispatcher = new physics_detail::CollisionDispatcher(m_configuration);
    m_broadphase = new btDbvtBroadphase();
    m_solver = new btSequentialImpulseConstraintSolver();
    // Built last, as it needs the four objects above, and deleted before them in the destructor.
    m_world = new physics_detail::DiscreteDynamicsWorld(m_dispatcher, m_broadphase, m_solver, m_configuration, this);
    m_pair_filter = new MyCollisionFilterCallback();
    // The filter must outlive its use by the pair cache, which is why the destructor detaches it
    // before deleting it.
    m_broadphase->getOverlappingPairCache()->setOverlapFilterCallback(m_pair_filter);
    m_world->setGravity(btVector3(0, -20, 0));
    m_world->setInternalTickCallback(InternalTickCallback, this);
    // This is one global hook of Bullet, shared by every world in the process.
    gContactAddedCallback = CustomContactAddedCallback;
}

PhysicsWorld::~PhysicsWorld() {
    // Done first, while the Bullet world still exists and g_world still points here, so that the
    // bodies can leave it properly.
    RemoveAllBodies();
    m_broadphase->getOverlappingPairCache()->setOverlapFilterCallback(nullptr);
    delete m_pair_filter;
    delete m_world;
    delete m_solver;
    delete m_broadphase;
    delete m_dispatcher;
    delete m_configuration;
    if (g_world == this) {
        g_world = nullptr;
    }
}

btDiscreteDynamicsWorld* PhysicsWorld::GetDynamicsWorld() const { return m_world; }

void PhysicsWorld::Step() {
    if (!PauseMgr_IsLevelBelow(1)) {
        return;
    }
    StepFrames(GmMgr_IsSpeedAffectsHurtDeadMotion() ? GetFrameDeltaGS() : GetFrameDelta());
}

// Deltas count frames at 60 per second: a delta of 2 is 2/60 of a second and normally two
// substeps.
void PhysicsWorld::StepFrames(float frames) { m_world->stepSimulation(frames / 60.0f, kMaxSubSteps, kFixedStep); }

// Keeps the rule that a body has one entry in m_bodies and one reference for it, from joining
// until TakeOut.
void PhysicsWorld::AddBody(RigidBody* body) {
    if (!body) {
        return;
    }
    switch (body->GetWorldState()) {
        case RIGID_BODY_OUT:
            body->AddToWorld();
            body->SetWorldState(RIGID_BODY_IN);
            body->Grab();
            m_bodies.push_back(body);
            break;
        case RIGID_BODY_REMOVAL_QUEUED:
            // Cancels the queued removal. The body never left Bullet or the list and its reference
            // is still held, so a second Grab would leak one.
            body->SetWorldState(RIGID_BODY_IN);
            break;
        default:
            break;
    }
}

// Only marks the body, so it can be called during a step, when Bullet may be walking its own
// lists. The next tick or FlushRemovals does the rest.
void PhysicsWorld::QueueRemoveBody(RigidBody* body) {
    if (body && body->GetWorldState() == RIGID_BODY_IN) {
        body->SetWorldState(RIGID_BODY_REMOVAL_QUEUED);
    }
}

void PhysicsWorld::TakeOut(RigidBody* body) {
    body->RemoveFromWorld();
    body->SetWorldState(RIGID_BODY_OUT);
    // Comes last because it may destroy the body; callers have already dropped their list entry.
    body->Release();
}

void PhysicsWorld::FlushRemovals() {
    for (auto it = m_bodies.begin(); it != m_bodies.end();) {
        RigidBody* body = *it;
        if (body->GetWorldState() == RIGID_BODY_REMOVAL_QUEUED) {
            it = m_bodies.erase(it);
            TakeOut(body);
        } else {
            ++it;
        }
    }
}

// Runs after a substep, when Bullet has finished with its contacts, so bodies can be taken out
// here. A body's OnTick may queue removals or add bodies; added ones go to the end of the list and
// are ticked in the same pass. It must not flush removals, since that could erase the entry the
// loop stands on.
void PhysicsWorld::OnInternalTick(float step) {
    for (auto it = m_bodies.begin(); it != m_bodies.end();) {
        RigidBody* body = *it;
        if (body->GetWorldState() == RIGID_BODY_REMOVAL_QUEUED) {
            it = m_bodies.erase(it);
            TakeOut(body);
        } else {
            body->OnTick(step);
            ++it;
        }
    }
    // Works on a copy, so a listener can add or remove listeners, itself included. One removed by
    // another during the loop may still be called in this tick, so it has to stay alive until the
    // tick ends.
    const std::set<PhysicsTickListener*> listeners = m_tick_listeners;
    for (PhysicsTickListener* listener : listeners) {
        listener->OnTick(m_world, step);
    }
}

// Answers false for a queued body even though Bullet still holds it.
bool PhysicsWorld::IsBodyInWorld(const RigidBody* body) const {
    return body && body->GetWorldState() == RIGID_BODY_IN && body->GetPhysicsBody()->getBroadphaseHandle() != nullptr;
}

void PhysicsWorld::RemoveAllBodies() {
    std::list<RigidBody*> bodies;
    // Empties the member before bodies are released, so a call back into this world during a
    // release does not disturb the list being walked.
    bodies.swap(m_bodies);
    for (RigidBody* body : bodies) {
        TakeOut(body);
    }
}

void PhysicsWorld::AddTickListener(PhysicsTickListener* listener) {
    if (listener) {
        // The set holds a listener once, however often it is added.
        m_tick_listeners.insert(listener);
    }
}

void PhysicsWorld::RemoveTickListener(PhysicsTickListener* listener) {
    m_tick_listeners.erase(listener);
}

void PhysicsWorld::AddAction(btActionInterface* action) { m_world->addAction(action); }
void PhysicsWorld::RemoveAction(btActionInterface* action) { m_world->removeAction(action); }

// Takes the object out of Bullet and puts it back, so that Bullet looks at its settings anew and
// forms its pairs again through the broadphase filter. The world state, the list entry and the
// reference do not change.
void PhysicsWorld::RefreshBody(RigidBody* body) {
    if (!body) {
        return;
    }
    btRigidBody* object = body->GetPhysicsBody();
    btBroadphaseProxy* proxy = object->getBroadphaseHandle();
    if (!proxy) {
        return;
    }
    // Read before the removal, which destroys the proxy that holds them.
    const int group = proxy->m_collisionFilterGroup;
    const int mask = proxy->m_collisionFilterMask;
    if (body->GetKind() == 2) {
        m_world->removeCollisionObject(object);
        m_world->addCollisionObject(object, group, mask);
    } else {
        m_world->removeRigidBody(object);
        m_world->addRigidBody(object, group, mask);
    }
}

// Null brings back ClampCcdMotion.
void PhysicsWorld::SetCcdHandler(PhysicsCcdHandler handler) { m_ccd_handler = handler; }

// ---- queries ----

bool PhysicsWorld::RayTest(const ZeVector3& from, const ZeVector3& offset, ContactFilter* filter, Contact* out) {
    const btVector3 a = ToBt(from);
    // The second argument is an offset from the start, not an end point: from x 3 with offset 4
    // the ray ends at 7.
    const btVector3 b = a + ToBt(offset);
    FirstContactNotMeRayesultCallback callback(a, b, filter);
    m_world->rayTest(a, b, callback);
    if (!callback.hasHit() || !callback.m_hit_body) {
        return false;
    }
    FillContact(out, callback.m_hitPointWorld, callback.m_hitNormalWorld, callback.m_closestHitFraction,
                callback.m_hit_body, callback.m_hit_flags);
    return true;
}

// Sweeps a sphere without rotation and keeps the nearest accepted hit. The point in the result
// lies on the surface hit, not at the sphere's centre.
bool PhysicsWorld::SphereSweep(const ZeVector3& from, const ZeVector3& offset, float radius, ContactFilter* filter,
                               Contact* out) {
    const btVector3 a = ToBt(from);
    const btVector3 b = a + ToBt(offset);
    btSphereShape sphere(radius);
    ClosestNotMeConvexResultCallback callback(a, b, filter, m_broadphase->getOverlappingPairCache(), m_dispatcher);
    btTransform start(btQuaternion::getIdentity(), a), end(btQuaternion::getIdentity(), b);
    m_world->convexSweepTest(&sphere, start, end, callback, 0.0f);
    if (callback.m_closestHitFraction >= 1.0f || !callback.m_hit_body) {
        return false;
    }
    FillContact(out, callback.m_hitPointWorld, callback.m_hitNormalWorld, callback.m_closestHitFraction,
                callback.m_hit_body, callback.m_hit_flags);
    return true;
}

// Approximates a cone with 21 short sweeps, each covering a twentieth of the offset with a growing
// radius. With an offset of 10 and max_radius 2, sweep 10 starts at 5, covers 0.5 and has radius
// 1.
bool PhysicsWorld::ExpandingSphereSweep(const ZeVector3& from, const ZeVector3& offset, float max_radius,
                                        ContactFilter* filter, Contact* out) {
    const btVector3 step = ToBt(offset) * 0.05f;
    // Step 20 starts at the end of the offset with the full radius and reaches one step beyond it.
    for (int i = 0; i <= 20; ++i) {
        const ZeVector3 start = FromBt(ToBt(from) + step * static_cast<float>(i));
        // The first sweep that hits ends the search. The depth is then the fraction of that short
        // step: 0.4 in sweep 10 of the example means 5.2 along the offset.
        if (SphereSweep(start, FromBt(step), static_cast<float>(i) * max_radius / 20.0f, filter, out)) {
            return true;
        }
    }
    return false;
}

bool PhysicsWorld::RayTestBody(const ZeVector3& from, const ZeVector3& offset, RigidBody* target, uint32_t mask,
                               Contact* out) {
    if (!target || !target->GetPhysicsBody()->getCollisionShape()) {
        return false;
    }
    const btVector3 a = ToBt(from);
    const btVector3 b = a + ToBt(offset);
    ContactFilterNotMe filter(mask, nullptr);
    FirstContactNotMeRayesultCallback callback(a, b, &filter);
    const btTransform ta(btQuaternion::getIdentity(), a), tb(btQuaternion::getIdentity(), b);
    btRigidBody* object = target->GetPhysicsBody();
    // Tests this one object directly, without the broadphase and needsCollision. The target need
    // not be in the world, and its group is not tested, only the flags of the part hit.
    btCollisionWorld::rayTestSingle(ta, tb, object, object->getCollisionShape(), object->getWorldTransform(), callback);
    if (!callback.hasHit() || !callback.m_hit_body) {
        return false;
    }
    FillContact(out, callback.m_hitPointWorld, callback.m_hitNormalWorld, callback.m_closestHitFraction,
                callback.m_hit_body, callback.m_hit_flags);
    return true;
}

// Tests the body where it stands now, without a step. Which of several accepted contacts is
// returned depends on the order in which Bullet reports them.
bool PhysicsWorld::ContactTest(RigidBody* body, ContactFilter* filter, Contact* out) {
    if (!body || !body->GetPhysicsBody()->getCollisionShape()) {
        return false;
    }
    ContactResultCallback callback(body->GetPhysicsBody(), filter);
    m_world->contactTest(body->GetPhysicsBody(), callback);
    if (!callback.m_hit_body) {
        return false;
    }
    FillContact(out, callback.m_point, callback.m_normal, 0.0f, callback.m_hit_body, callback.m_hit_flags);
    return true;
}

// ---- continuous collision ----

void ClampCcdMotion(btTransform& predicted, float step, btRigidBody* body, btDiscreteDynamicsWorld* world) {
    if (!body->getCollisionShape() || !body->getCollisionShape()->isConvex()) {
        return;
    }
    RigidBody* self = BodyOf(body);
    if (!self) {
        return;
    }
    btDispatcher* dispatcher = world->getDispatcher();
    CcdNotMeFilter filter(self, dispatcher);
    const btTransform& current = body->getWorldTransform();
    ClosestNotMeConvexResultCallback callback(current.getOrigin(), predicted.getOrigin(), &filter,
                                              world->getBroadphase()->getOverlappingPairCache(), dispatcher);
    // Replaces the query defaults of 1 and -1 with the body's own filter values, so the sweep
    // meets what the body itself would meet.
    if (body->getBroadphaseHandle()) {
        callback.m_collisionFilterGroup = body->getBroadphaseHandle()->m_collisionFilterGroup;
        callback.m_collisionFilterMask = body->getBroadphaseHandle()->m_collisionFilterMask;
    }
    // The sweep uses a sphere of the CCD radius around the body's origin in place of the real
    // shape, so parts that stick out farther are not covered.
    btSphereShape sphere(body->getCcdSweptSphereRadius());
    world->convexSweepTest(&sphere, current, predicted, callback, 0.0f);
    const btScalar f = callback.m_closestHitFraction;
    if (f >= 1.0f || !callback.m_hit_body) {
        return;
    }
    const btVector3 n = callback.m_hitNormalWorld;
    const btVector3 d = predicted.getOrigin() - current.getOrigin();
    const btVector3 v = body->getLinearVelocity();
    const btVector3 z = current.getBasis().getColumn(2);
    btVector3 tangential;
    // Splits the velocity into a part along the surface and one along the normal. p is the body's
    // Z axis laid into the surface and q is perpendicular to it there; together they keep the
    // sliding part of v.
    btVector3 p = z - n * n.dot(z);
    if (p.length2() > SIMD_EPSILON) {
        p.normalize();
        const btVector3 q = n.cross(p);
        tangential = p * v.dot(p) + q * v.dot(q);
    } else {
        // The body's Z axis is along the normal: the same split without it.
        tangential = v - n * n.dot(v);
    }
    // The speed along the normal that covers 0.618 of the way to the hit in this step. With n.d of
    // -2, a step of 1/60 and f of 0.5 it is about -37, which moves the body 0.618 where the
    // surface is 1 away.
    const btScalar g = n.dot(d) * 0.618f / step * f;
    body->setLinearVelocity(tangential + n * g);
    body->setHitFraction(1.0f);
    // Predicted again from the new velocity, because integrateTransforms applies predicted after
    // this returns.
    body->predictIntegratedTransform(step, predicted);
    body->setHitFraction(0.0f);
}

// ---- the task and the free functions ----

DynamicsWorldProxy* DynamicsWorldProxy::Create(RvTask* parent) { return new DynamicsWorldProxy(parent); }

DynamicsWorldProxy::DynamicsWorldProxy(RvTask* parent) : RvTask(parent), m_world(nullptr) {
    g_proxy = this;
    m_world = new PhysicsWorld();
}

DynamicsWorldProxy::~DynamicsWorldProxy() {
    delete m_world;
    m_world = nullptr;
    if (g_proxy == this) {
        g_proxy = nullptr;
    }
}

void DynamicsWorldProxy::Update() {
    if (m_world) {
        m_world->Step();
    }
}

void DynamicsWorldProxy::ResetWorld() {
    // The old world goes first, so its bodies leave while g_world still names it; the new
    // constructor then sets g_world. Bodies, tick listeners, actions and the CCD handler are not
    // carried over and must be added again.
    delete m_world;
    m_world = new PhysicsWorld();
}

DynamicsWorldProxy* DynamicsWorldGetProxy() { return g_proxy; }
PhysicsWorld* DynamicsWorldGetPhysicsWorld() { return g_world; }

void DynamicsWorldReset() {
    if (g_proxy && g_proxy->GetWorld()) {
        g_proxy->ResetWorld();
    }
}

btDiscreteDynamicsWorld* DynamicsWorldGetWorld() { return g_world ? g_world->GetDynamicsWorld() : nullptr; }

void DynamicsWorldAddBody(RigidBody* body) {
    // Without a world the request is dropped, not stored: a world created later does not know the
    // body.
    if (g_world) {
        g_world->AddBody(body);
    }
}

void DynamicsWorldRemoveBody(RigidBody* body) {
    if (g_world) {
        g_world->QueueRemoveBody(body);
    }
}

void DynamicsWorldFlushRemovals() {
    if (g_world) {
        g_world->FlushRemovals();
    }
}

bool DynamicsWorldIsBodyInWorld(const RigidBody* body) { return g_world && g_world->IsBodyInWorld(body); }

bool DynamicsWorldRayTest(const ZeVector3& from, const ZeVector3& offset, ContactFilter* filter, Contact* out) {
    // The query callbacks use the filter without a check of their own, so a null filter is turned
    // away here.
    return g_world && filter && g_world->RayTest(from, offset, filter, out);
}

bool DynamicsWorldSphereCast(const ZeVector3& from, const ZeVector3& offset, float radius, ContactFilter* filter,
                             Contact* out) {
    // Written as a negation so that NaN, like zero and negative radii, falls back to the ray.
    if (!(radius > 0.0f)) {
        return DynamicsWorldRayTest(from, offset, filter, out);
    }
    return g_world && filter && g_world->SphereSweep(from, offset, radius, filter, out);
}

bool DynamicsWorldExpandingSphereCast(const ZeVector3& from, const ZeVector3& offset, float max_radius,
                                      ContactFilter* filter, Contact* out) {
    return g_world && filter && g_world->ExpandingSphereSweep(from, offset, max_radius, filter, out);
}

bool DynamicsWorldRayTestBody(const ZeVector3& from, const ZeVector3& offset, RigidBody* target, uint32_t mask,
                              Contact* out) {
    // Takes no filter, as RayTestBody builds its own from the mask; a null target is also handled
    // there.
    return g_world && g_world->RayTestBody(from, offset, target, mask, out);
}

bool DynamicsWorldContactTest(RigidBody* body, ContactFilter* filter, Contact* out) {
    return g_world && filter && g_world->ContactTest(body, filter, out);
}
