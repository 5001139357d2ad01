// Track entities: the common base of everything the entity managers put on the track. This is
// the part the debris pieces need: the entity's collision body and its collision-active flag,
// the hit reaction slot and the destruction order of the body. Main thread only.
#pragma once

#include "scene/entity_obj.h"

#include <cstdint>

class RigidBody;
class ZeObject3D;

class GTEntity : public EntityObj {
public:
    // The manager's context is the model the entity draws (borrowed, never owned).
    explicit GTEntity(ZeObject3D* model);
    // Flushes the world's pending removals before the body is released, so that the body has
    // left the world when the last reference goes.
    ~GTEntity() override;

    void Play() override;

    // The runner's touch; the argument is always 0.
    virtual void OnHit(int hitter) = 0;
    virtual void SetCollisionActive(int active);
    virtual int IsCollisionActive();

    // The collision body (held: one reference), null until one is built.
    RigidBody* GetCollisionBody() const { return m_collisionBody; }
    // Takes over the caller's reference; a body already held is released first.
    void SetCollisionBody(RigidBody* body);

private:
    RigidBody* m_collisionBody;
    int32_t m_collisionActive;
};
