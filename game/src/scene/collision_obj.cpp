/*
 * Ties a rigid body to a scene node, with one side leading. A node-driven object copies the node's
 * world matrix to the body in OnTransform; a body-driven one computes the node's local matrix from
 * the body in Play and SetNode. The object holds its own reference to the body, next to the one
 * the physics world takes, so a queued removal can outlive the object.
 */
#include "scene/collision_obj.h"

#include "app/game_math.h"
#include "kx/kx_math.h"
#include "scene/collision_shape.h"
#include "scene/dynamics_world.h"
#include "scene/rigid_body.h"
#include "scene/scene_mgr.h"
#include "scene/scene_node.h"

#include <BulletDynamics/Dynamics/btRigidBody.h>

CollisionObj::CollisionObj(RigidBody* body, bool nodeDriven, bool freeKinematic)
    : SceneObj(nullptr), m_body(body), m_nodeDriven(nodeDriven ? 1 : 0), m_inWorld(0), m_invParentKnown(0) {
    MatIdentity(&m_invParent);
    if (!m_body) {
        return;
    }
    m_body->Grab();
    m_body->SetOwner(this);
    btRigidBody* physics = m_body->GetPhysicsBody();
    // The flags are changed before SetInWorld, so the body enters the world with them.
    if (m_nodeDriven && physics && physics->getInvMass() == 0.0f) {
        int flags = physics->getCollisionFlags();
        if (freeKinematic) {
            flags &= ~btCollisionObject::CF_STATIC_OBJECT;
            flags |= btCollisionObject::CF_CHARACTER_OBJECT;
        } else {
            flags |= btCollisionObject::CF_STATIC_OBJECT;
        }
        physics->setCollisionFlags(flags);
        physics->forceActivationState(DISABLE_DEACTIVATION);
    }
    SetInWorld(true);
}

CollisionObj::~CollisionObj() {
    // The removal is only queued here; the world's own reference keeps the body alive after this
    // release.
    if (m_body) {
        SetInWorld(false);
        GrabableSafeRelease(m_body);
    }
}

void CollisionObj::SetInWorld(bool inWorld) {
    const int32_t flag = inWorld ? 1 : 0;
    // m_inWorld starts at 0, so the constructor's call counts as a change. Repeated calls with the
    // same value reach the world once.
    if (flag == m_inWorld) {
        return;
    }
    m_inWorld = flag;
    if (!m_body) {
        return;
    }
    if (inWorld) {
        DynamicsWorldAddBody(m_body);
    } else {
        DynamicsWorldRemoveBody(m_body);
    }
}

void CollisionObj::Play() {
    if (!m_body || !GetNode() || m_nodeDriven) {
        return;
    }
    btRigidBody* physics = m_body->GetPhysicsBody();
    if (physics && physics->isStaticObject()) {
        return;
    }
    SyncNodeFromBody();
}

void CollisionObj::OnTransform() {
    if (m_body && GetNode() && m_nodeDriven) {
        SyncBodyFromNode();
    }
}

void CollisionObj::SetNode(SceneNode* node) {
    // The base call comes first because SyncNodeFromBody reads the node back through GetNode.
    SceneObj::SetNode(node);
    if (!m_nodeDriven && node) {
        SyncNodeFromBody();
    }
}

void CollisionObj::SyncNodeFromBody() {
    SceneNode* node = GetNode();
    if (!node || !m_body) {
        return;
    }
    SceneNode* parent = node->GetParent();
    ZeMatrix local;
    if (parent && parent == SceneGetRootNode()) {
        m_body->GetWorldMatrix(&local);
    } else if (!parent) {
        return;
    } else {
        const ZeMatrix& parentWorld = parent->GetWorldMatrix();
        ZeMatrix bodyWorld;
        m_body->GetWorldMatrix(&bodyWorld);
        // Example with x offsets: the parent was at 10 and the body at 12; the parent is now at
        // 15. Undoing the old parent gives 2, applying the new one gives 17, and the node's local
        // offset stays 2.
        if (m_invParentKnown) {
            // Carry the body along with the parent's motion since the last call.
            ZeMatrix undone;
            ZeMatrix carried;
            kxMultiplyMatrix(undone.m, m_invParent.m, bodyWorld.m);
            kxMultiplyMatrix(carried.m, parentWorld.m, undone.m);
            btTransform transform;
            MatToPhysics(&transform, &carried);
            if (btRigidBody* physics = m_body->GetPhysicsBody()) {
                physics->setWorldTransform(transform);
            }
            bodyWorld = carried;
        }
        // Replaced only after the carry above, which needs the inverse from the previous call.
        kxInvertMatrix(m_invParent.m, parentWorld.m);
        m_invParentKnown = 1;
        kxMultiplyMatrix(local.m, m_invParent.m, bodyWorld.m);
    }
    node->SetLocalMatrix(local);
}

void CollisionObj::SyncBodyFromNode() {
    SceneNode* node = GetNode();
    if (node && m_body) {
        m_body->SetWorldMatrix(node->GetWorldMatrix());
    }
}

BoxShape* CreateBoxShape(const ZeVector3& halfExtents) { return new BoxShape(halfExtents); }
