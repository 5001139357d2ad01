/*
 * Ties the game's bodies to Bullet: each RigidBody creates one btRigidBody and translates
 * positions, rotations and contacts between the two sets of math types. Both constructors end in
 * Build, which also stores the wrapper in the Bullet body's user pointer. After AddToWorld the
 * body can collide, and NotifyContact turns a Bullet contact point into a Contact seen from this
 * body's side. Pose setters write straight to the body's transform and, for a kinematic body, to
 * its motion state as well. The rotation helpers supply the Euler convention shared by the
 * constructor and SetRotation.
 */
#include "scene/rigid_body.h"

#include "app/game_math.h"
#include "scene/collision_shape.h"
#include "scene/dynamics_world.h"

#include <BulletCollision/NarrowPhaseCollision/btManifoldPoint.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <LinearMath/btDefaultMotionState.h>

#include <cmath>

namespace {

// Bits for Bullet's broadphase, where two objects pair only if each one's group is in the other's
// mask.
enum : int {
    kBroadphaseDefault = 1,
    kBroadphaseStatic = 2,
    kBroadphaseGhost = 16,
};

ZeVector3 FromBt(const btVector3& v) {
    ZeVector3 out;
    VecFromPhysics(&out, v);
    return out;
}

// Linear velocity plus spin times lever arm, in world space. With a spin of (0, 0, 2) and a point
// 3 units along x from the origin, the spin adds (0, 6, 0).
btVector3 VelocityAt(const RigidBody* body, const btVector3& point) {
    if (!body || !body->GetPhysicsBody()) {
        return btVector3(0, 0, 0);
    }
    const btRigidBody* b = body->GetPhysicsBody();
    return b->getLinearVelocity() + b->getAngularVelocity().cross(point - b->getWorldTransform().getOrigin());
}

}  // namespace

void Contact::GetRelativeVelocity(ZeVector3* out) const {
    btVector3 p;
    VecToPhysics(&p, point);
    VecFromPhysics(out, VelocityAt(self, p) - VelocityAt(other, p));
}

// ---- rotations ----

namespace {
Mat3* Identity3(Mat3* out) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            out->m[r][c] = r == c ? 1.0f : 0.0f;
        }
    }
    return out;
}
}  // namespace

// Vectors are rows, so row 1 is where the y axis lands: at 90 degrees it becomes (0, 0, 1),
// turning y towards z.
Mat3* Mat3RotX(Mat3* out, float radians) {
    const float c = std::cos(radians), s = std::sin(radians);
    Identity3(out);
    out->m[1][1] = c;
    out->m[1][2] = s;
    out->m[2][1] = -s;
    out->m[2][2] = c;
    return out;
}

// The sine signs are mirrored against the other two axes: at 90 degrees z turns to x, and x to -z.
Mat3* Mat3RotY(Mat3* out, float radians) {
    const float c = std::cos(radians), s = std::sin(radians);
    Identity3(out);
    out->m[0][0] = c;
    out->m[0][2] = -s;
    out->m[2][0] = s;
    out->m[2][2] = c;
    return out;
}

Mat3* Mat3RotZ(Mat3* out, float radians) {
    const float c = std::cos(radians), s = std::sin(radians);
    Identity3(out);
    out->m[0][0] = c;
    out->m[0][1] = s;
    out->m[1][0] = -s;
    out->m[1][1] = c;
    return out;
}

Mat3* Mat3Multiply(Mat3* out, const Mat3& a, const Mat3& b) {
    // Collected in a local because callers pass the same matrix as input and output; writing in
    // place would spoil elements still to be read.
    Mat3 r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
        }
    }
    *out = r;
    return out;
}

Mat3* Mat3FromRotX(Mat3* out, float radians) { return Mat3RotX(out, radians); }
Mat3* Mat3FromRotY(Mat3* out, float radians) { return Mat3RotY(out, radians); }
Mat3* Mat3FromRotZ(Mat3* out, float radians) { return Mat3RotZ(out, radians); }

// With row vectors the Z turn acts first, then X, then Y. The row lengths are read before the rows
// are overwritten, so scale survives: with lengths of 2 and only z at 90 degrees, row 0 becomes
// (0, 2, 0).
ZeMatrix* Matrix3FromEulerAngles(ZeMatrix* m, float x, float y, float z) {
    ZeVector3 scale;
    MatGetScale(&scale, m);
    const float lengths[3] = {scale.x, scale.y, scale.z};
    Mat3 rz, rx, ry, r;
    Mat3Multiply(&r, *Mat3RotZ(&rz, z), *Mat3RotX(&rx, x));
    Mat3Multiply(&r, r, *Mat3RotY(&ry, y));
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            m->m[i * 4 + j] = r.m[i][j] * lengths[i];
        }
    }
    return m;
}

ZeMatrix* MatFromEuler(ZeMatrix* out, const ZeVector3& euler) {
    // Needed first, since the next call reads the row lengths from this matrix and leaves the
    // translation alone.
    MatIdentity(out);
    return Matrix3FromEulerAngles(out, euler.x, euler.y, euler.z);
}

// ---- RigidBody ----

RigidBody::RigidBody(float mass, CollisionShape* shape, const ZeMatrix& world) {
    btTransform start;
    MatToPhysics(&start, &world);
    Build(mass, shape, &start);
}

RigidBody::RigidBody(float mass, CollisionShape* shape, const ZeVector3& position, const ZeVector3& euler) {
    const float hx = euler.x * 0.5f, hy = euler.y * 0.5f, hz = euler.z * 0.5f;
    const float cx = std::cos(hx), sx = std::sin(hx);
    const float cy = std::cos(hy), sy = std::sin(hy);
    const float cz = std::cos(hz), sz = std::sin(hz);
    // The product of the half-angle quaternions in the same Z, X, Y order as
    // Matrix3FromEulerAngles, so both routes give one orientation. With only z at 90 degrees it is
    // about (0, 0, 0.707, 0.707).
    const btQuaternion q(cz * sx * cy + sz * cx * sy, cz * cx * sy - sz * sx * cy, sz * cx * cy - cz * sx * sy,
                         cz * cx * cy + sz * sx * sy);
    btTransform start(q, btVector3(position.x, position.y, position.z));
    Build(mass, shape, &start);
}

// start_transform must point to a btTransform. A null shape still yields a body, but AddToWorld
// will then leave it out.
void RigidBody::Build(float mass, CollisionShape* shape, const void* start_transform) {
    const btTransform& start = *static_cast<const btTransform*>(start_transform);
    m_shape = shape;
    if (m_shape) {
        m_shape->Grab();
    }
    btCollisionShape* physics_shape = m_shape ? m_shape->GetPhysicsShape() : nullptr;
    btVector3 inertia(0, 0, 0);
    // A mass of 0 keeps the inertia at zero, which Bullet takes as immovable.
    if (mass != 0.0f && physics_shape) {
        physics_shape->calculateLocalInertia(mass, inertia);
    }
    // Bullet's constructor takes the starting pose from the motion state, so this must exist
    // before the body.
    m_motion = new btDefaultMotionState(start);
    btRigidBody::btRigidBodyConstructionInfo info(mass, m_motion, physics_shape, inertia);
    m_body = new btRigidBody(info);
    m_body->setUserPointer(this);
}

// The body must already be out of the world, which keeps only a raw pointer to it. The shape is
// released after the body that refers to it.
RigidBody::~RigidBody() {
    delete m_motion;
    delete m_body;
    GrabableSafeRelease(m_shape);
    delete m_listener;
}

void RigidBody::AddToWorld() {
    btDiscreteDynamicsWorld* world = DynamicsWorldGetWorld();
    if (!world || !m_body->getCollisionShape()) {
        return;
    }
    // Makes Bullet call the contact-added callback for new contact points on this body.
    m_body->setCollisionFlags(m_body->getCollisionFlags() | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
    // A kinematic body can also carry Bullet's static flag, so it is excluded here; otherwise it
    // would never pair with static geometry.
    const bool is_static = m_body->isStaticObject() && !m_body->isKinematicObject();
    // Static bodies mask out their own bit (2 & ~2 is 0), so static pairs are dropped early.
    world->addRigidBody(m_body, is_static ? kBroadphaseStatic : kBroadphaseDefault,
                        is_static ? ~kBroadphaseStatic : -1);
}

void RigidBody::RemoveFromWorld() {
    btDiscreteDynamicsWorld* world = DynamicsWorldGetWorld();
    // The broadphase handle exists only while the body is in a world, so removing one that was
    // never added does nothing.
    if (world && m_body->getBroadphaseHandle()) {
        world->removeRigidBody(m_body);
    }
}

void RigidBody::OnTick(float) {}
int RigidBody::GetKind() const { return 1; }
bool RigidBody::AcceptPair(RigidBody*) { return true; }
bool RigidBody::AcceptResponse(RigidBody*) { return true; }

uint32_t RigidBody::GetFlagsForPart(int part) const {
    if (m_shape && m_shape->GetType() == COLLISION_SHAPE_POLYGONS) {
        return static_cast<const PolygonsShape*>(m_shape)->GetPartFlags(part);
    }
    return m_group;
}

// Bullet's normal points from B to A, with body0 as A. It therefore fits body0 as it stands and is
// negated for body1. If body0 rests on body1 with normal (0, 1, 0), body1's listener gets (0, -1,
// 0).
void RigidBody::NotifyContact(const btManifoldPoint& p, RigidBody* body0, int part0, RigidBody* body1, int part1) {
    if (!m_listener) {
        return;
    }
    const uint32_t flags0 = body0 ? body0->GetFlagsForPart(part0) : 0;
    const uint32_t flags1 = body1 ? body1->GetFlagsForPart(part1) : 0;
    // Lives only for the call, so a listener that needs it later must copy it.
    Contact contact;
    if (this == body0) {
        contact.point = FromBt(p.getPositionWorldOnB());
        contact.normal = FromBt(p.m_normalWorldOnB);
        contact.self = body0;
        contact.self_flags = flags0;
        contact.other = body1;
        contact.other_flags = flags1;
    } else {
        contact.point = FromBt(p.getPositionWorldOnA());
        contact.normal = FromBt(-p.m_normalWorldOnB);
        contact.self = body1;
        contact.self_flags = flags1;
        contact.other = body0;
        contact.other_flags = flags0;
    }
    // Bullet's distance is negative on overlap: -0.02 gives a depth of 0.02, while a point still
    // apart gives a negative depth.
    contact.depth = -p.getDistance();
    (*m_listener)(&contact);
}

void RigidBody::SetContactListener(const ContactListener& listener) {
    delete m_listener;
    // Keeps its own copy, so the caller's delegate may go away afterwards.
    m_listener = listener.IsEmpty() ? nullptr : new ContactListener(listener);
}

void RigidBody::SetWorldMatrix(const ZeMatrix& m) {
    btTransform t;
    MatToPhysics(&t, &m);
    // Bullet re-reads a kinematic body's pose from its motion state when stepping, so a change to
    // the body alone would be lost. Velocities are left as they are.
    if (m_body->isKinematicObject()) {
        m_motion->setWorldTransform(t);
    }
    m_body->setWorldTransform(t);
}

void RigidBody::GetWorldMatrix(ZeMatrix* out) const { MatFromPhysics(out, m_body->getWorldTransform()); }

void RigidBody::SetPosition(const ZeVector3& p) {
    btVector3 origin;
    VecToPhysics(&origin, p);
    if (m_body->isKinematicObject()) {
        // Starts from the motion state's current pose so that only the origin changes.
        btTransform t;
        m_motion->getWorldTransform(t);
        t.setOrigin(origin);
        m_motion->setWorldTransform(t);
    }
    m_body->getWorldTransform().setOrigin(origin);
}

void RigidBody::GetPosition(ZeVector3* out) const { VecFromPhysics(out, m_body->getWorldTransform().getOrigin()); }

void RigidBody::SetRotation(const ZeVector3& euler) {
    ZeMatrix m;
    MatFromEuler(&m, euler);
    btMatrix3x3 basis;
    Basis3ToPhysics(&basis, &m);
    if (m_body->isKinematicObject()) {
        btTransform t;
        m_motion->getWorldTransform(t);
        t.setBasis(basis);
        m_motion->setWorldTransform(t);
    }
    m_body->getWorldTransform().setBasis(basis);
}

void RigidBody::GetRotation(ZeVector3* out) const {
    ZeMatrix m;
    MatIdentity(&m);
    Basis3FromPhysics(&m, m_body->getWorldTransform().getBasis());
    MatToEuler(out, &m);
}

// ---- GhostObject ----

GhostObject::GhostObject(CollisionShape* shape, const ZeMatrix& world) : RigidBody(0.0f, shape, world) {}

GhostObject::GhostObject(CollisionShape* shape, const ZeVector3& position, const ZeVector3& euler)
    : RigidBody(0.0f, shape, position, euler) {}

GhostObject::~GhostObject() = default;

// Added as a plain collision object, a ghost stays out of Bullet's list of moving rigid bodies and
// gets no gravity or integration. Its group 16 passes the static mask, so it also detects static
// bodies.
void GhostObject::AddToWorld() {
    btDiscreteDynamicsWorld* world = DynamicsWorldGetWorld();
    if (!world) {
        return;
    }
    btRigidBody* body = GetPhysicsBody();
    body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE |
                            btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
    if (body->getCollisionShape()) {
        world->addCollisionObject(body, kBroadphaseGhost, -1);
    }
}

void GhostObject::RemoveFromWorld() {
    btDiscreteDynamicsWorld* world = DynamicsWorldGetWorld();
    btRigidBody* body = GetPhysicsBody();
    if (world && body->getCollisionShape() && body->getBroadphaseHandle()) {
        world->removeCollisionObject(body);
    }
}

void GhostObject::OnTick(float) {}
int GhostObject::GetKind() const { return 2; }

// The velocity change is the impulse divided by the mass: 6 on a mass of 2 adds 3 when the linear
// factor is 1. Static bodies do not respond, and a sleeping body is not woken.
void RigidBody_ApplyCentralImpulse(RigidBody* body, const ZeVector3& impulse) {
    if (body == nullptr || body->GetPhysicsBody() == nullptr) {
        return;
    }
    btVector3 v;
    VecToPhysics(&v, impulse);
    body->GetPhysicsBody()->applyCentralImpulse(v);
}

// The spin gained depends on the inertia in the body's present orientation, so a body with zero
// inverse inertia does not turn.
void RigidBody_ApplyTorqueImpulse(RigidBody* body, const ZeVector3& torque) {
    if (body == nullptr || body->GetPhysicsBody() == nullptr) {
        return;
    }
    btVector3 v;
    VecToPhysics(&v, torque);
    body->GetPhysicsBody()->applyTorqueImpulse(v);
}
