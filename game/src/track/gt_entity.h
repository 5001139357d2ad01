// Track entities: the common base of everything the entity managers put on the track. This is
// the part the debris pieces need: the entity's collision body and its collision-active flag,
// the hit reaction slot and the destruction order of the body. Main thread only.
#pragma once

#include "scene/entity_obj.h"

#include <cstdint>
#include <vector>

class RigidBody;
struct TrackObjectEntry;
class ZeObject3D;

class GTEntity : public EntityObj {
public:
    // The manager's context is the model the entity draws (borrowed, never owned).
    // Takes the owner tag counter's current value and listens to "OnClearTrackForRespawn".
    explicit GTEntity(ZeObject3D* model);
    // Flushes the world's pending removals before the body is released, so that the body has
    // left the world when the last reference goes.
    ~GTEntity() override;

    void Play() override;

    // The runner's touch; the argument is always 0.
    virtual void OnHit(int hitter) = 0;
    virtual void SetCollisionActive(int active);
    virtual int IsCollisionActive();

    // What the runner's contact handler does on contact (one bit); set by each concrete class.
    int32_t collisionKind = 0;

    // Track object kind (one bit), set by the manager; the runner passes it on with a hit.
    void SetTrackKind(int32_t kind) { m_trackKind = kind; }
    int32_t GetTrackKind() const { return m_trackKind; }
    // Key of this entity's entries in the stage's track object tree.
    void SetOwnerTag(int32_t tag) { m_ownerTag = tag; }
    int32_t GetOwnerTag() const { return m_ownerTag; }
    // True once the entity was cleared from the track or its scene node is dead.
    bool IsRemoved();
    // "OnClearTrackForRespawn": `entries` is a std::vector<TrackObjectEntry>*. When one of them
    // carries this entity's owner tag, its entries leave the stage's tree, `removed` is set and
    // its scene node dies. A null argument does nothing.
    void OnClearTrackForRespawn(void* entries);

    // The collision body (held: one reference), null until one is built.
    RigidBody* GetCollisionBody() const { return m_collisionBody; }
    // Takes over the caller's reference; a body already held is released first.
    void SetCollisionBody(RigidBody* body);

private:
    RigidBody* m_collisionBody;
    int32_t m_ownerTag;
    int32_t m_removed = 0;
    int32_t m_trackKind = 0;
    int32_t m_collisionActive;
};
