// Collision objects: the scene object that puts a rigid body into the scene graph and keeps node
// and body in step. A node-driven object moves its body to the node after every transform pass
// (bodies moved by game logic); a body-driven one moves its node to the body in its update pass
// and when it is attached (bodies moved by the physics). The body is in the physics world from
// the construction to the destruction; on the way out it stays there until the world's next
// internal step or flush. Main thread only.
#pragma once

#include "scene/scene_obj.h"

#include "zerith/ze_math.h"

#include <cstdint>
#include <map>

class BoxShape;
class RigidBody;

class CollisionObj : public SceneObj {
public:
    // Grabs the body and becomes its owner. Node-driven with a body of inverse mass 0: with
    // free-kinematic the body loses its static flag and becomes a character object, otherwise it
    // gets the static flag; either way it never sleeps. Then joins the world. A null body only
    // sets the fields.
    CollisionObj(RigidBody* body, bool nodeDriven, bool freeKinematic);
    // Leaves the world (queued removal) and releases the body.
    ~CollisionObj() override;

    void Play() override;
    void OnTransform() override;
    // A body-driven object places its node at once.
    void SetNode(SceneNode* node) override;

    // Joins (true) or leaves (false) the physics world when the flag changes.
    void SetInWorld(bool inWorld);
    bool IsInWorld() const { return m_inWorld != 0; }

    void SyncNodeFromBody();
    void SyncBodyFromNode();

    RigidBody* GetBody() const { return m_body; }
    bool IsNodeDriven() const { return m_nodeDriven != 0; }

private:
    std::map<int32_t, int32_t> m_map;
    RigidBody* m_body;
    int32_t m_nodeDriven;
    int32_t m_inWorld;
    ZeMatrix m_invParent;
    int32_t m_invParentKnown;
};

// A new box shape with one reference for the caller.
BoxShape* CreateBoxShape(const ZeVector3& halfExtents);
