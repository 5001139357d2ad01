/*
 * Follows an obstacle fragment from launch to the end of its life. CreatePhysics gives it a body
 * that leads a collision node under the given parent, while the fragment itself sits on a second
 * node under the scene root. World steps move the body, scene passes carry the pose to the nodes
 * and run the lifetime, and the fragment's node is dropped when the time is up. Releasing the last
 * reference then takes down the collision node, its object and the body.
 */
#include "physics_obj_test_support.h"

#include "scene/collision_obj.h"
#include "scene/obstacle_fragment.h"

#include <BulletDynamics/Dynamics/btRigidBody.h>

namespace {

using physics_obj_test::Translation;
using physics_test::V;

class FragmentTest : public physics_obj_test::SceneWorld {
protected:
    // A launched fragment under the parent at (x, 10, 0); the scene holds it.
    ObstacleFragment* Launch(SceneNode* parent, float x = 0.0f) {
        ObstacleFragment* fragment = new ObstacleFragment(nullptr);
        const ZeQuaternion q = {0.0f, 0.0f, 0.0f, 1.0f};
        fragment->CreatePhysics(parent, q, Translation(x, 10.0f, 0.0f), V(0.25f, 0.25f, 0.25f));
        // The fragment's node keeps it alive from here, so the returned pointer is good only as
        // long as that node is. A test that looks at the fragment after its end must Grab it
        // first, as the lifetime test does.
        fragment->Release();
        return fragment;
    }
    // Frames (world step and scene passes) until the fragment's node is dropped; the caller
    // holds a reference to the fragment.
    int FramesToEnd(ObstacleFragment* fragment) {
        int frames = 0;
        // The cap of 1000 lies far above the 157 frames expected at most, so a fragment that never
        // ends fails the caller's bounds instead of hanging the run.
        while (fragment->GetNode() && frames < 1000) {
            world->Step();
            ScenePasses();
            ++frames;
        }
        return frames;
    }
};

TEST_F(FragmentTest, CreatePhysicsBuildsTheBodyAndBothNodesOnce) {
    SceneNode* parent = Node(SceneGetRootNode());
    ObstacleFragment* fragment = Launch(parent);
    ASSERT_NE(fragment->GetCollisionObj(), nullptr);
    RigidBody* body = fragment->GetCollisionBody();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(fragment->IsCollisionActive(), 1);
    EXPECT_TRUE(DynamicsWorldIsBodyInWorld(body));
    // An inverse mass of 1 means a mass of 1, which is why the impulse test can read impulses
    // directly as velocities.
    EXPECT_FLOAT_EQ(body->GetPhysicsBody()->getInvMass(), 1.0f);
    EXPECT_EQ(fragment->GetNode()->GetParent(), SceneGetRootNode());
    EXPECT_EQ(fragment->GetCollisionObj()->GetNode()->GetParent(), parent);
    EXPECT_FALSE(fragment->GetCollisionObj()->IsNodeDriven());

    CollisionObj* first = fragment->GetCollisionObj();
    const int bodyCount = body->GetCount();
    const ZeQuaternion q = {0.0f, 0.0f, 0.0f, 1.0f};
    // The position and size differ from the first call on purpose. A second call must change
    // nothing: same object, same body and reference count, one body in the world and one child
    // under the parent.
    fragment->CreatePhysics(parent, q, Translation(5, 5, 5), V(1, 1, 1));
    EXPECT_EQ(fragment->GetCollisionObj(), first);
    EXPECT_EQ(fragment->GetCollisionBody(), body);
    EXPECT_EQ(body->GetCount(), bodyCount);
    EXPECT_EQ(world->GetBodies().size(), 1u);
    EXPECT_EQ(parent->GetLiveChildCount(), 1u);
}

TEST_F(FragmentTest, ImpulsesOfAUnitMassBecomeTheVelocity) {
    ObstacleFragment* fragment = Launch(Node(SceneGetRootNode()));
    fragment->ApplyImpulse(V(1.0f, 2.0f, -3.0f));
    // The body starts at rest and an impulse adds impulse / mass to the velocity, so (1, 2, -3) /
    // 1 comes back unchanged.
    const btVector3 v = fragment->GetCollisionBody()->GetPhysicsBody()->getLinearVelocity();
    EXPECT_FLOAT_EQ(v.x(), 1.0f);
    EXPECT_FLOAT_EQ(v.y(), 2.0f);
    EXPECT_FLOAT_EQ(v.z(), -3.0f);
    fragment->ApplyTorqueImpulse(V(0.0f, 1.0f, 0.0f));
    EXPECT_GT(fragment->GetCollisionBody()->GetPhysicsBody()->getAngularVelocity().y(), 0.0f);

    ObstacleFragment* bare = new ObstacleFragment(nullptr);
    bare->ApplyImpulse(V(1, 1, 1));  // no body: nothing
    bare->ApplyTorqueImpulse(V(1, 1, 1));
    bare->Release();
}

TEST_F(FragmentTest, TheFragmentFollowsItsBody) {
    SceneNode* parent = Node(SceneGetRootNode(), nullptr);
    ObstacleFragment* fragment = Launch(parent, 3.0f);
    for (int i = 0; i < 10; ++i) {
        world->Step();
        ScenePasses();
    }
    ZeMatrix bodyWorld;
    fragment->GetCollisionBody()->GetWorldMatrix(&bodyWorld);
    EXPECT_LT(bodyWorld.m[13], 10.0f);
    // ScenePasses runs only Update and PostUpdate, so PreDraw is called by hand before the
    // fragment's own matrix is read.
    fragment->PreDraw();
    const ZeMatrix& own = fragment->GetNode()->GetWorldMatrix();
    EXPECT_NEAR(own.m[12], bodyWorld.m[12], 1e-4f);
    EXPECT_NEAR(own.m[13], bodyWorld.m[13], 1e-4f);
    EXPECT_NEAR(own.m[14], bodyWorld.m[14], 1e-4f);
}

TEST_F(FragmentTest, LifetimeRunsOnGameSpeedTimeAndTheChainEndsClean) {
    struct Case {
        float speed;
        int low;
        int high;
    };
    // 1.3 s at 60 frames a second, and twice as many frames at half speed.
    const Case cases[] = {{1.0f, 78, 79}, {0.5f, 156, 157}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        GameSpeed = c.speed;
        // This parent is outside the scene tree, so ScenePasses does not reach it. The dead
        // collision node therefore stays in its child list, and can still be read after the
        // fragment is gone, until the Update below.
        SceneNode* parent = new SceneNode();
        parent->InitWithMatrix(nullptr, nullptr);
        ObstacleFragment* fragment = Launch(parent);
        fragment->Grab();
        const int frames = FramesToEnd(fragment);
        EXPECT_GE(frames, c.low);
        EXPECT_LE(frames, c.high);
        EXPECT_GE(fragment->GetElapsed(), fragment->GetLifetime());
        // Still alive through the test's reference: collision node dead, body leaving.
        ASSERT_NE(fragment->GetCollisionObj(), nullptr);
        SceneNode* collisionNode = fragment->GetCollisionObj()->GetNode();
        ASSERT_NE(collisionNode, nullptr);
        fragment->Release();  // destructor: collision node killed, object released, body out
        EXPECT_TRUE(collisionNode->IsDead());
        // No flush is called here, so the list has to be empty as soon as the release returns.
        EXPECT_TRUE(world->GetBodies().empty());
        parent->Update();  // drops the dead collision node
        EXPECT_EQ(parent->GetLiveChildCount(), 0u);
        parent->Release();
    }
}

}  // namespace
