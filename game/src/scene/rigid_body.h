// Rigid bodies: the game's handle on one physics body, with its shape, the game's own collision
// filter (group and mask, independent of the broadphase filter), its place in the physics world
// and one bound contact listener. Ghost objects are bodies found by queries and contacts only:
// no response, no simulation.
//
// Bodies start with a count of 1, outside the world (state 0). The world's body list holds one
// reference from the add to the removal; the destructor does not leave the world. Main thread
// only.
#pragma once

#include "app/delegate.h"
#include "scene/grabable.h"

#include "zerith/ze_math.h"

#include <cstdint>

class btRigidBody;
class btDefaultMotionState;
class btManifoldPoint;
class CollisionShape;
class RigidBody;

// A contact given to listeners or filled by the world's queries (which leave self null and self
// flags 0). The point lies on the other body; the normal points from the other body to self.
// The flags of a body are its collision group, or for a triangle-mesh body the flags of the part
// touched.
struct Contact {
    ZeVector3 point;
    ZeVector3 normal;
    float depth;  // penetration for a contact, hit fraction for a ray or sweep, 0 for a contact test
    RigidBody* self;
    uint32_t self_flags;
    RigidBody* other;
    uint32_t other_flags;

    // Velocity of self at the point minus that of other; a missing body counts as still.
    void GetRelativeVelocity(ZeVector3* out) const;
};

using ContactListener = K::UTILITY::Delegate1<const Contact*, void>;

// World states.
enum : int32_t {
    RIGID_BODY_OUT = 0,
    RIGID_BODY_IN = 1,
    RIGID_BODY_REMOVAL_QUEUED = 2,
};

class RigidBody : public Grabable {
public:
    // From a world matrix. A mass of 0 makes a static body with zero inertia; the shape is grabbed.
    RigidBody(float mass, CollisionShape* shape, const ZeMatrix& world);
    // From a position and Euler angles (radians, the rotation of Matrix3FromEulerAngles).
    RigidBody(float mass, CollisionShape* shape, const ZeVector3& position, const ZeVector3& euler);
    ~RigidBody() override;

    // Called by the world's body list only; nothing without a world.
    virtual void AddToWorld();
    virtual void RemoveFromWorld();
    // After every internal step while in the world. Empty.
    virtual void OnTick(float step);
    // 1 for a rigid body, 2 for a ghost.
    virtual int GetKind() const;
    virtual bool AcceptPair(RigidBody* other);
    virtual bool AcceptResponse(RigidBody* other);

    // Builds the record for this body's side of a new contact and calls the listener (nothing
    // without one).
    void NotifyContact(const btManifoldPoint& point, RigidBody* body0, int part0, RigidBody* body1, int part1);
    // The body's flags for a part id of a contact or hit.
    uint32_t GetFlagsForPart(int part) const;

    void SetWorldMatrix(const ZeMatrix& m);
    void GetWorldMatrix(ZeMatrix* out) const;
    void SetPosition(const ZeVector3& p);
    void GetPosition(ZeVector3* out) const;
    // Euler angles in radians; the origin stays.
    void SetRotation(const ZeVector3& euler);
    void GetRotation(ZeVector3* out) const;

    // Replaces the listener (an empty delegate removes it).
    void SetContactListener(const ContactListener& listener);

    btRigidBody* GetPhysicsBody() const { return m_body; }
    CollisionShape* GetShape() const { return m_shape; }
    uint32_t GetCollisionGroup() const { return m_group; }
    uint32_t GetCollisionMask() const { return m_mask; }
    void SetCollisionGroup(uint32_t group) { m_group = group; }
    void SetCollisionMask(uint32_t mask) { m_mask = mask; }
    int32_t GetWorldState() const { return m_state; }
    void SetWorldState(int32_t state) { m_state = state; }
    void* GetOwner() const { return m_owner; }
    void SetOwner(void* owner) { m_owner = owner; }

protected:
    btDefaultMotionState* GetMotionState() const { return m_motion; }

private:
    void Build(float mass, CollisionShape* shape, const void* start_transform);

    btRigidBody* m_body = nullptr;
    CollisionShape* m_shape = nullptr;
    uint32_t m_group = 0;
    uint32_t m_mask = 0;
    int32_t m_state = RIGID_BODY_OUT;
    void* m_owner = nullptr;
    ContactListener* m_listener = nullptr;
    btDefaultMotionState* m_motion = nullptr;
};

// A central impulse, or a torque impulse, on the body's physics body (the vector converted by
// VecToPhysics); nothing for a null body or one without a physics body.
void RigidBody_ApplyCentralImpulse(RigidBody* body, const ZeVector3& impulse);
void RigidBody_ApplyTorqueImpulse(RigidBody* body, const ZeVector3& torque);

// In the world as a plain collision object with no contact response (broadphase group 16).
class GhostObject : public RigidBody {
public:
    GhostObject(CollisionShape* shape, const ZeMatrix& world);
    GhostObject(CollisionShape* shape, const ZeVector3& position, const ZeVector3& euler);
    ~GhostObject() override;

    void AddToWorld() override;
    void RemoveFromWorld() override;
    void OnTick(float step) override;
    int GetKind() const override;
};

// 3 x 3 rotations of game matrices (rows, row vectors).
struct Mat3 {
    float m[3][3];
};
Mat3* Mat3RotX(Mat3* out, float radians);
Mat3* Mat3RotY(Mat3* out, float radians);
Mat3* Mat3RotZ(Mat3* out, float radians);
// a x b; out may be an input.
Mat3* Mat3Multiply(Mat3* out, const Mat3& a, const Mat3& b);
Mat3* Mat3FromRotX(Mat3* out, float radians);
Mat3* Mat3FromRotY(Mat3* out, float radians);
Mat3* Mat3FromRotZ(Mat3* out, float radians);
// Writes RotZ(z) x RotX(x) x RotY(y) into the upper 3 x 3, each row keeping its length; the
// fourth column and the translation stay.
ZeMatrix* Matrix3FromEulerAngles(ZeMatrix* m, float x, float y, float z);
// An identity matrix given the rotation of Matrix3FromEulerAngles.
ZeMatrix* MatFromEuler(ZeMatrix* out, const ZeVector3& euler);
