/*
 * Runs a short-lived physics box with a model that follows it. CreatePhysics builds the body and
 * two nodes, one under the given parent for the collision object and one under the scene root for
 * the fragment itself. Play then copies the collision node's world matrix to the fragment's node
 * and ends the fragment when its time is up, and PreDraw sets the position again from the body.
 * The impulse calls act on that body, so CreatePhysics comes first.
 */
#include "scene/obstacle_fragment.h"

#include "app/frame_timer.h"
#include "app/game_math.h"
#include "scene/collision_obj.h"
#include "scene/collision_shape.h"
#include "scene/rigid_body.h"
#include "scene/scene_mgr.h"
#include "scene/scene_node.h"

namespace {

// The caller receives the creator's reference and has to release it once the parent holds the
// node.
SceneNode* MakeTurnedNode(SceneNode* parent, const ZeQuaternion& q) {
    ZeMatrix local;
    MatFromQuat(&local, q);
    ZeVector origin = {0.0f, 0.0f, 0.0f, 1.0f};
    ZeMatrixSetTranslation(&local, &origin);
    auto* node = new SceneNode();
    node->InitWithMatrix(parent, &local);
    return node;
}

}  // namespace

ObstacleFragment::ObstacleFragment(ZeObject3D* model)
    : Obstacle(model), m_lifetime(1.3f), m_elapsed(0.0f), m_collisionObj(nullptr) {}

ObstacleFragment::~ObstacleFragment() {
    if (m_collisionObj) {
        // The collision object hangs on a node of its own, apart from the fragment's, so that node
        // has to be taken down here too.
        if (SceneNode* node = m_collisionObj->GetNode()) {
            node->Kill();
            node->DetachObject();
        }
        GrabableSafeRelease(m_collisionObj);
    }
}

void ObstacleFragment::OnHit(int) {}

void ObstacleFragment::CreatePhysics(SceneNode* parent, const ZeQuaternion& q, const ZeMatrix& world,
                                     const ZeVector3& halfExtents) {
    // The active flag is set only at the very end, so a call that found no scene root can be
    // repeated later.
    if (IsCollisionActive() == 1) {
        return;
    }
    SceneNode* root = SceneGetRootNode();
    if (!root) {
        return;
    }
    BoxShape* shape = CreateBoxShape(halfExtents);
    auto* body = new RigidBody(1.0f, shape, world);
    SetCollisionBody(body);
    m_collisionObj = new CollisionObj(body, false, false);

    SceneNode* nodeA = MakeTurnedNode(parent, q);
    nodeA->AttachObject(m_collisionObj);
    SceneNode* nodeB = MakeTurnedNode(root, q);
    nodeB->AttachObject(this);

    nodeB->Release();
    nodeA->Release();
    shape->Release();
    SetCollisionActive(1);
}

void ObstacleFragment::ApplyImpulse(const ZeVector3& impulse) {
    RigidBody_ApplyCentralImpulse(GetCollisionBody(), impulse);
}

void ObstacleFragment::ApplyTorqueImpulse(const ZeVector3& torque) {
    RigidBody_ApplyTorqueImpulse(GetCollisionBody(), torque);
}

void ObstacleFragment::Play() {
    SceneNode* own = GetNode();
    if (m_collisionObj && own) {
        if (SceneNode* bodyNode = m_collisionObj->GetNode()) {
            own->SetLocalMatrix(bodyNode->GetWorldMatrix());
        }
    }
    // Turns frames into seconds: at a delta of one frame per update, the 1.3 limit is reached
    // after about 78 updates.
    m_elapsed += GetFrameDeltaGS() / 60.0f;
    if (!(m_elapsed < m_lifetime)) {
        DetachFromScene();
        return;
    }
    GTEntity::Play();
}

void ObstacleFragment::PreDraw() {
    SceneNode* own = GetNode();
    RigidBody* body = GetCollisionBody();
    if (body && own) {
        ZeMatrix world;
        body->GetWorldMatrix(&world);
        // The body's origin is in world space, but the node's position is relative to its parent:
        // under an unrotated, unscaled parent at x = 10, a body at x = 12 gives local x = 2.
        ZeVector origin = {world.m[12], world.m[13], world.m[14], 1.0f};
        ZeMatrix parentWorld;
        ZeMatrix inverse;
        MatIdentity(&inverse);
        own->GetParentWorldMatrix(&parentWorld);
        MatInverse(&inverse, &parentWorld);
        ZeVector local;
        ZeMatrixTransformPoint(&local, &inverse, &origin);
        local.w = 1.0f;
        own->SetPosition(local);
        own->UpdateWorldMatrix();
    }
    EntityObj::PreDraw();
}
