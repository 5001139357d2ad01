/*
 * Checks how a collision object ties a physics body to a scene node in both directions. When the
 * body leads, the node's local matrix is rewritten from the body's pose; when the node leads, the
 * body takes the node's world position during the scene passes. A test builds a body, wraps it,
 * attaches the object to a node, moves one side by hand and compares the other. World, object and
 * test hold counted references to the body, so the order of releases and of the removal flush
 * matters.
 */
#include "physics_obj_test_support.h"

#include "scene/collision_obj.h"

#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <BulletCollision/BroadphaseCollision/btBroadphaseProxy.h>

namespace {

using physics_obj_test::ExpectMatrixNear;
using physics_obj_test::Translation;
using physics_test::V;

class CollisionObjTest : public physics_obj_test::SceneWorld {
protected:
    // A body of the mass at the position, turned about y; the test keeps its reference.
    RigidBody* Body(float mass, const ZeVector3& pos, float turnY = 0.0f) {
        // The body holds the shape once it is built, so the local reference is dropped straight
        // away.
        BoxShape* shape = new BoxShape(V(0.5f, 0.5f, 0.5f));
        RigidBody* body = new RigidBody(mass, shape, pos, V(0.0f, turnY, 0.0f));
        shape->Release();
        return body;
    }
};

TEST_F(CollisionObjTest, BodyDrivenUnderTheRootMirrorsItsBody) {
    RigidBody* body = Body(1.0f, V(1, 2, 3), 0.7f);
    CollisionObj* obj = new CollisionObj(body, false, false);
    EXPECT_TRUE(obj->IsInWorld());
    EXPECT_TRUE(DynamicsWorldIsBodyInWorld(body));
    EXPECT_EQ(body->GetOwner(), obj);

    SceneNode* node = Node(SceneGetRootNode());
    node->AttachObject(obj);
    ZeMatrix bodyWorld;
    body->GetWorldMatrix(&bodyWorld);
    ExpectMatrixNear(node->GetLocalMatrix(), bodyWorld);  // placed when attached

    // The world steps before the scene passes because the node copies the body's pose. In the
    // other order the node would lag one step behind and the comparison would fail.
    for (int frame = 0; frame < 5; ++frame) {
        world->StepFrames(1.0f);
        ScenePasses();
        body->GetWorldMatrix(&bodyWorld);
        ExpectMatrixNear(node->GetLocalMatrix(), bodyWorld);
    }
    // Element 13 is the y translation, which began at 2. Without this check the loop would also
    // pass for a body that never moved.
    EXPECT_LT(bodyWorld.m[13], 2.0f);  // it fell: the node followed a moving body
    obj->Release();
    body->Release();
}

TEST_F(CollisionObjTest, BodyDrivenUnderAMovingParentIsCarriedBeforeTheNodeFollows) {
    RigidBody* body = Body(1.0f, V(0, 5, 0));
    body->GetPhysicsBody()->setGravity(btVector3(0, 0, 0));
    CollisionObj* obj = new CollisionObj(body, false, false);
    SceneNode* parent = Node(SceneGetRootNode());
    SceneNode* node = Node(parent);
    node->AttachObject(obj);  // the first sync only records the parent

    ZeVector3 pos;
    body->GetPosition(&pos);
    EXPECT_FLOAT_EQ(pos.x, 0.0f);
    const ZeMatrix localBefore = node->GetLocalMatrix();
    ExpectMatrixNear(localBefore, Translation(0, 5, 0));

    ZeVector moved = {1.0f, 0.0f, 0.0f, 1.0f};
    parent->SetPosition(moved);
    // No scene pass runs here, so the parent's world matrix is refreshed by hand before Play reads
    // it. Play then adds the parent's shift to the body: x goes from 0 to 1 and y stays 5.
    parent->UpdateWorldMatrix();
    obj->Play();
    body->GetPosition(&pos);
    EXPECT_NEAR(pos.x, 1.0f, 1e-5f);
    EXPECT_NEAR(pos.y, 5.0f, 1e-5f);
    // Carried with the parent: the node keeps its place in the parent's space.
    ExpectMatrixNear(node->GetLocalMatrix(), localBefore);

    obj->Release();
    body->Release();
}

TEST_F(CollisionObjTest, NodeDrivenStaticBodiesGetTheirFlags) {
    struct Case {
        bool freeKinematic;
        bool staticFlag;
        bool characterFlag;
        int broadphaseGroup;
        int broadphaseMask;
    };
    // Group 2 with mask -3 is Bullet's static filter and everything except static, so static
    // bodies do not pair with each other. Group 1 with mask -1 is the default filter against
    // everything.
    const Case cases[] = {
        {false, true, false, 2, -3},
        {true, false, true, 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.freeKinematic ? "free-kinematic" : "static");
        RigidBody* body = Body(0.0f, V(0, 0, 0));
        CollisionObj* obj = new CollisionObj(body, true, c.freeKinematic);
        btRigidBody* physics = body->GetPhysicsBody();
        EXPECT_EQ((physics->getCollisionFlags() & btCollisionObject::CF_STATIC_OBJECT) != 0, c.staticFlag);
        EXPECT_EQ((physics->getCollisionFlags() & btCollisionObject::CF_CHARACTER_OBJECT) != 0, c.characterFlag);
        EXPECT_EQ(physics->getActivationState(), DISABLE_DEACTIVATION);
        ASSERT_NE(physics->getBroadphaseHandle(), nullptr);
        EXPECT_EQ(physics->getBroadphaseHandle()->m_collisionFilterGroup, c.broadphaseGroup);
        EXPECT_EQ(physics->getBroadphaseHandle()->m_collisionFilterMask, c.broadphaseMask);
        // Releasing the object only queues the removal. The flush takes the body out of the world
        // before the next case adds its own.
        obj->Release();
        world->FlushRemovals();
        body->Release();
    }
}

TEST_F(CollisionObjTest, NodeDrivenBodiesFollowTheirNodeAfterTheTransformPass) {
    RigidBody* body = Body(0.0f, V(0, 0, 0));
    CollisionObj* obj = new CollisionObj(body, true, true);
    SceneNode* parent = Node(SceneGetRootNode());
    SceneNode* node = Node(parent);
    node->AttachObject(obj);
    ZeVector3 pos;
    body->GetPosition(&pos);
    EXPECT_FLOAT_EQ(pos.y, 0.0f);  // attaching moves nothing

    ZeVector at = {2.0f, 3.0f, 4.0f, 1.0f};
    // The parent is moved, not the node, so the node's local matrix stays unchanged and the body
    // can only get (2, 3, 4) from the node's world matrix.
    parent->SetPosition(at);
    ScenePasses();
    body->GetPosition(&pos);
    EXPECT_NEAR(pos.x, 2.0f, 1e-5f);
    EXPECT_NEAR(pos.y, 3.0f, 1e-5f);
    EXPECT_NEAR(pos.z, 4.0f, 1e-5f);
    obj->Release();
    body->Release();
}

TEST_F(CollisionObjTest, DestructionQueuesTheRemovalAndTheBodyLivesUntilItIsOut) {
    RigidBody* body = Body(1.0f, V(0, 0, 0));
    CollisionObj* obj = new CollisionObj(body, false, false);
    obj->SetInWorld(true);  // no second add
    EXPECT_EQ(world->GetBodies().size(), 1u);
    // The test's reference goes first, so that after the object's release the count of 1 below can
    // only be the world's.
    body->Release();  // the object and the world hold it now
    obj->Release();
    EXPECT_EQ(body->GetWorldState(), RIGID_BODY_REMOVAL_QUEUED);
    EXPECT_EQ(body->GetCount(), 1);  // the world's reference
    // The flush drops the last reference. The body must not be touched afterwards, so only the
    // world's list is read.
    world->FlushRemovals();
    EXPECT_TRUE(world->GetBodies().empty());
}

TEST_F(CollisionObjTest, WithoutABodyOnlyTheFieldsAreSet) {
    // A null body is accepted even with both flags set, and the scene passes below must get
    // through without one.
    CollisionObj* obj = new CollisionObj(nullptr, true, true);
    EXPECT_FALSE(obj->IsInWorld());
    SceneNode* node = Node(SceneGetRootNode());
    node->AttachObject(obj);
    ScenePasses();
    EXPECT_TRUE(world->GetBodies().empty());
    obj->Release();
}

}  // namespace
