/*
 * Drives the physics world through the shared fixture and checks what comes out of it: world
 * states, reference counts, contact reports and heights after a number of frames. Bodies made by
 * the fixture's helpers are held by the world alone, so a test that reads one after it has left
 * the world must grab it first. Removal goes through a queue, emptied by a step or an explicit
 * flush, and contact listeners run inside the step. Expected falls are worked out with a gravity
 * of 20 and 60 steps a second.
 */
#include "physics_test_support.h"

#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <LinearMath/btQuickprof.h>

#include <cmath>
#include <set>
#include <string>

using namespace physics_test;

namespace {

class PhysicsWorldTest : public WorldFixture {};

// Reports its own destruction through a flag owned by the test, which can still be read when the
// object is gone. The flag has to outlive the body.
struct Tracked : RigidBody {
    Tracked(CollisionShape* shape, bool* gone) : RigidBody(0.0f, shape, ZeVector3{0, 0, 0}, ZeVector3{0, 0, 0}), gone(gone) {}
    ~Tracked() override { *gone = true; }
    bool* gone;
};

TEST_F(PhysicsWorldTest, WorldStates) {
    bool gone = false;
    BoxShape* shape = new BoxShape(V(1, 1, 1));
    Tracked* body = new Tracked(shape, &gone);
    shape->Release();
    body->SetCollisionGroup(1);
    body->SetCollisionMask(1);

    // Removing a body that is not in the world changes nothing.
    DynamicsWorldRemoveBody(body);
    EXPECT_EQ(body->GetWorldState(), RIGID_BODY_OUT);

    // The rows run in order on one body, each starting from the state the row before left. Count 2
    // is the test's reference plus the world's. Queuing a removal keeps that second reference and
    // the Bullet registration, though DynamicsWorldIsBodyInWorld answers false at once; the flush
    // then gives up both. Adding again while queued cancels the removal without taking another
    // reference.
    const struct Step {
        const char* name;
        void (*act)(RigidBody*);
        int32_t state;
        int32_t count;
        bool in_bullet;
        bool in_world;
    } steps[] = {
        {"add", DynamicsWorldAddBody, RIGID_BODY_IN, 2, true, true},
        {"add again", DynamicsWorldAddBody, RIGID_BODY_IN, 2, true, true},
        {"queue", DynamicsWorldRemoveBody, RIGID_BODY_REMOVAL_QUEUED, 2, true, false},
        {"queue again", DynamicsWorldRemoveBody, RIGID_BODY_REMOVAL_QUEUED, 2, true, false},
        {"add cancels", DynamicsWorldAddBody, RIGID_BODY_IN, 2, true, true},
        {"flush keeps a listed body", [](RigidBody*) { DynamicsWorldFlushRemovals(); }, RIGID_BODY_IN, 2, true, true},
        {"queue", DynamicsWorldRemoveBody, RIGID_BODY_REMOVAL_QUEUED, 2, true, false},
        {"flush", [](RigidBody*) { DynamicsWorldFlushRemovals(); }, RIGID_BODY_OUT, 1, false, false},
        {"add after out", DynamicsWorldAddBody, RIGID_BODY_IN, 2, true, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.act(body);
        EXPECT_EQ(body->GetWorldState(), s.state);
        EXPECT_EQ(body->GetCount(), s.count);
        // Bullet sets the broadphase handle when an object is added to its world and clears it on
        // removal, so the handle tells whether Bullet itself still has the body.
        EXPECT_EQ(body->GetPhysicsBody()->getBroadphaseHandle() != nullptr, s.in_bullet);
        EXPECT_EQ(DynamicsWorldIsBodyInWorld(body), s.in_world);
    }
    // Queued and released by its owner: alive until it is out, then gone.
    DynamicsWorldRemoveBody(body);
    // The count falls from 2 to 1, and the world's reference keeps the queued body alive. The next
    // step flushes the queue and drops that last reference, so body must not be touched after it.
    body->Release();
    EXPECT_FALSE(gone);
    world->StepFrames(1.0f);
    EXPECT_TRUE(gone);
    EXPECT_TRUE(world->GetBodies().empty());
}

TEST_F(PhysicsWorldTest, WithoutAWorldEverythingIsQuiet) {
    delete world;
    // TearDown deletes this pointer again, which is harmless only when it is null.
    world = nullptr;
    EXPECT_EQ(DynamicsWorldGetWorld(), nullptr);
    SphereShape* shape = new SphereShape(1.0f);
    RigidBody* body = new RigidBody(1.0f, shape, V(0, 0, 0), V(0, 0, 0));
    shape->Release();
    DynamicsWorldAddBody(body);
    EXPECT_EQ(body->GetWorldState(), RIGID_BODY_OUT);
    EXPECT_FALSE(DynamicsWorldIsBodyInWorld(body));
    ContactFilterNotMe filter(0xFFFFFFFF, nullptr);
    Contact out;
    EXPECT_FALSE(DynamicsWorldRayTest(V(0, 5, 0), V(0, -10, 0), &filter, &out));
    EXPECT_FALSE(DynamicsWorldSphereCast(V(0, 5, 0), V(0, -10, 0), 1.0f, &filter, &out));
    EXPECT_FALSE(DynamicsWorldContactTest(body, &filter, &out));
    DynamicsWorldFlushRemovals();
    DynamicsWorldReset();
    body->Release();
}

// Removes itself from the world on its first contact.
struct SelfRemover {
    // Runs while the world is stepping. The call just queues the body, which therefore stays valid
    // for the rest of the step and leaves the world before StepFrames returns.
    void OnContact(const Contact* c) {
        ++count;
        DynamicsWorldRemoveBody(c->self);
    }
    int count = 0;
};

TEST_F(PhysicsWorldTest, BodyRemovingItselfInItsListener) {
    AddBox(0.0f, V(5, 0.5f, 5), V(0, -0.5f, 0), 0x808000, 0x2000000);
    // With radius 0.5 and its centre at 0.45 the ball starts 0.05 deep in the ground, whose top is
    // at y = 0, so the first step already has a contact.
    RigidBody* ball = AddSphere(1.0f, 0.5f, V(0, 0.45f, 0), 0x2000000, 0x808000);
    SelfRemover remover;
    ball->SetContactListener(ContactListener(&remover, &SelfRemover::OnContact));
    // AddSphere has released the test's reference. Without this one the ball would be destroyed on
    // leaving the world, before the checks below read it.
    ball->Grab();
    world->StepFrames(1.0f);
    EXPECT_EQ(remover.count, 1);
    EXPECT_EQ(ball->GetWorldState(), RIGID_BODY_OUT);
    EXPECT_EQ(ball->GetPhysicsBody()->getBroadphaseHandle(), nullptr);
    world->StepFrames(3.0f);
    EXPECT_EQ(remover.count, 1);
    ball->Release();
}

// Advances through Step, which the pause level and game speed act on, whereas StepFrames is handed
// its frame count by the caller. The body must still be alive after the last frame, because its
// position is read then.
float HeightAfter(PhysicsWorld* w, RigidBody* body, int frames) {
    for (int i = 0; i < frames; ++i) {
        w->Step();
    }
    ZeVector3 p;
    body->GetPosition(&p);
    return p.y;
}

TEST_F(PhysicsWorldTest, PauseLevelStopsTheWorld) {
    AddBox(0.0f, V(5, 0.5f, 5), V(0, -0.5f, 0), 0x808000, 0x2000000);
    RigidBody* ball = AddSphere(1.0f, 0.5f, V(0, 0.45f, 0), 0x2000000, 0x808000);
    ContactLog log;
    ball->SetContactListener(ContactListener(&log, &ContactLog::OnContact));
    PauseMgr_SetTopLevel(1);
    // Exact equality is right here: a single step would move the ball by gravity or push it out of
    // the ground it overlaps.
    EXPECT_EQ(HeightAfter(world, ball, 10), 0.45f);
    EXPECT_EQ(log.count, 0);
    PauseMgr_SetTopLevel(0);
    HeightAfter(world, ball, 1);
    EXPECT_GT(log.count, 0);
}

TEST_F(PhysicsWorldTest, HurtAndDeadFlagLetsGameSpeedSlowTheWorld) {
    RigidBody* ball = AddSphere(1.0f, 0.5f, V(0, 100, 0), 0x2000000, 0x808000);
    EXPECT_FALSE(GmMgr_IsSpeedAffectsHurtDeadMotion());
    GameSpeed = 0.5f;
    // Without the flag the game speed does not matter: 20 frames are 20 steps.
    const float plain = HeightAfter(world, ball, 20);
    // Each step changes the velocity first and then moves the body, so n steps fall g * n * (n +
    // 1) / 2 / 60². With g = 20 and n = 20 that is 0.5 * 20 * 0.333 * 0.35 = 1.167.
    EXPECT_NEAR(100.0f - plain, 0.5f * 20.0f * (20.0f / 60.0f) * (21.0f / 60.0f) / 1.0f, 0.2f);

    // Starts at the same height of 100 as the first ball, so the two end heights can be compared
    // directly.
    RigidBody* slow = AddSphere(1.0f, 0.5f, V(50, 100, 0), 0x2000000, 0x808000);
    ball->GetPhysicsBody()->setActivationState(DISABLE_SIMULATION);
    GmMgr_SetSpeedAffectsHurtDeadMotion(true);
    EXPECT_TRUE(GmMgr_IsSpeedAffectsHurtDeadMotion());
    // 40 frames at half speed advance as far as 20 at full speed.
    EXPECT_NEAR(HeightAfter(world, slow, 40), plain, 1e-3f);
}

TEST_F(PhysicsWorldTest, GroupsAndMasksMustMeetBothWays) {
    // A pair touches when each side's group shares a bit with the other's mask. In the first row
    // 0x2000000 meets the ground's mask and 0x8000 meets 0x808000; in the second 0x2000000 &
    // 0x1000000 is 0, and one failed side is enough. A group or mask of 0 shares no bit with
    // anything.
    const struct Case {
        const char* name;
        uint32_t ball_group, ball_mask, ground_group, ground_mask;
        bool touch;
    } cases[] = {
        {"both ways", 0x2000000, 0x808000, 0x8000, 0x2000000, true},
        {"ground does not take the ball", 0x2000000, 0x808000, 0x8000, 0x1000000, false},
        {"ball does not take the ground", 0x2000000, 0x800000, 0x8000, 0x2000000, false},
        {"group 0", 0, 0xFFFFFFFF, 0x8000, 0xFFFFFFFF, false},
        {"mask 0", 0x2000000, 0, 0x8000, 0xFFFFFFFF, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RigidBody* ground = AddBox(0.0f, V(5, 0.5f, 5), V(0, -0.5f, 0), c.ground_group, c.ground_mask);
        RigidBody* ball = AddSphere(1.0f, 0.5f, V(0, 0.45f, 0), c.ball_group, c.ball_mask);
        ContactLog log;
        ball->SetContactListener(ContactListener(&log, &ContactLog::OnContact));
        // Thirty frames of free fall cover about 0.5 * 20 * (30 / 60) * (31 / 60) = 2.6 units,
        // well past the -0.5 limit, while a ball held by the ground stays near its radius of 0.5.
        const float y = HeightAfter(world, ball, 30);
        EXPECT_EQ(log.count > 0, c.touch);
        if (c.touch) {
            EXPECT_GT(y, 0.3f);
        } else {
            EXPECT_LT(y, -0.5f);  // fell through
        }
        // The log ends with this pass of the loop, so the ball must let go of it first. The flush
        // then empties the world for the next case; it also drops the last references, after which
        // both pointers are dead.
        ball->SetContactListener(ContactListener());
        DynamicsWorldRemoveBody(ball);
        DynamicsWorldRemoveBody(ground);
        DynamicsWorldFlushRemovals();
    }
}

TEST_F(PhysicsWorldTest, MeshWithoutGeometryTouchesNothing) {
    // Nothing writes this file, so the shape is built from a path that cannot be opened and ends
    // up without geometry.
    PolygonsShape* shape = new PolygonsShape(ScratchPath("absent.col").c_str(), 0xFFFFFFFF);
    RigidBody* ground = new RigidBody(0.0f, shape, V(0, 0, 0), V(0, 0, 0));
    shape->Release();
    Enter(ground, 0x808000, 0x7000000);
    EXPECT_FALSE(DynamicsWorldIsBodyInWorld(ground));
    RigidBody* ball = AddSphere(1.0f, 0.5f, V(0, 0.45f, 0), 0x2000000, 0x808000);
    ContactLog log;
    ball->SetContactListener(ContactListener(&log, &ContactLog::OnContact));
    EXPECT_LT(HeightAfter(world, ball, 30), -1.0f);
    EXPECT_EQ(log.count, 0);
    ContactFilterNotMe filter(0xFFFFFFFF, nullptr);
    // The filter accepts the ball's group too, so the ray goes down at x = 3, clear of the ball
    // falling at x = 0.
    EXPECT_FALSE(DynamicsWorldRayTest(V(3, 5, 0), V(0, -10, 0), &filter, nullptr));
}

TEST_F(PhysicsWorldTest, InternalEdgesKeepFaceNormalsAndRestitutionIsClamped) {
    // A 20 x 20 quad: two coplanar triangles sharing the diagonal from (-10, -10) to (10, 10).
    ColMeshWriter writer;
    AddQuad(writer, writer.AddGroup(0x8000), 10.0f, 0.0f);
    const std::string path = WriteMesh(writer, "quad.col");
    PolygonsShape* shape = new PolygonsShape(path.c_str(), 0x808000);
    RigidBody* ground = new RigidBody(0.0f, shape, V(0, 0, 0), V(0, 0, 0));
    shape->Release();
    Enter(ground, 0x808000, 0x7000000);
    // Bullet multiplies the two restitutions. With 1 on the ground the product is the ball's own
    // value, 3 or -2, so a contact value within 0 to 1 can only come from clamping.
    ground->GetPhysicsBody()->setRestitution(1.0f);

    const struct Case {
        const char* name;
        float restitution;
    } cases[] = {{"above one", 3.0f}, {"negative", -2.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rolling across the diagonal, sunk a little into the surface.
        RigidBody* ball = AddSphere(1.0f, 0.5f, V(-0.5f, 0.45f, 0.5f), 0x2000000, 0x808000);
        ball->GetPhysicsBody()->setRestitution(c.restitution);
        // The ball starts at x - z = -1 and gains 2.4 a second. Forty frames are 0.67 s, which
        // would bring it to about 0.6 without friction, so the check for 0.1 leaves room for some
        // loss.
        ball->GetPhysicsBody()->setLinearVelocity(btVector3(1.2f, 0, -1.2f));
        ContactLog log;
        ball->SetContactListener(ContactListener(&log, &ContactLog::OnContact));
        for (int i = 0; i < 40; ++i) {
            world->StepFrames(1.0f);
            btDispatcher* dispatcher = world->GetDynamicsWorld()->getDispatcher();
            for (int m = 0; m < dispatcher->getNumManifolds(); ++m) {
                btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(m);
                for (int k = 0; k < manifold->getNumContacts(); ++k) {
                    const btScalar r = manifold->getContactPoint(k).m_combinedRestitution;
                    EXPECT_GE(r, 0.0f);
                    EXPECT_LE(r, 1.0f);
                }
            }
        }
        ZeVector3 p;
        ball->GetPosition(&p);
        EXPECT_GT(p.x - p.z, 0.1f);  // it crossed the diagonal x = z
        // Without contacts the loops over contact points and normals would pass with nothing
        // checked.
        ASSERT_GT(log.count, 1);
        for (const ZeVector3& n : log.normals) {
            // A y of 0.999 allows a tilt of about 2.6 degrees, so a normal bent by the shared
            // diagonal would show.
            EXPECT_GT(n.y, 0.999f) << n.x << " " << n.y << " " << n.z;
        }
        EXPECT_EQ(log.last.other, ground);
        // This is the flag of the mesh group that was hit, not the body's collision group
        // 0x808000.
        EXPECT_EQ(log.last.other_flags, 0x8000u);
        ball->SetContactListener(ContactListener());
        DynamicsWorldRemoveBody(ball);
        DynamicsWorldFlushRemovals();
    }
}

// Bullet's zone hook is a plain function pointer without a user argument, so the set to fill is
// passed through this global. While it is null, zone names are dropped.
std::set<std::string>* g_zones = nullptr;
void RecordZone(const char* name) {
    if (g_zones) {
        g_zones->insert(name);
    }
}

TEST_F(PhysicsWorldTest, ProfileZonesReachACustomFunction) {
    AddBox(0.0f, V(5, 0.5f, 5), V(0, -0.5f, 0), 0x808000, 0x2000000);
    AddSphere(1.0f, 0.5f, V(0, 0.45f, 0), 0x2000000, 0x808000);
    RigidBody* fast = AddSphere(1.0f, 0.5f, V(2, 3, 0), 0x2000000, 0x808000);
    fast->GetPhysicsBody()->setCcdMotionThreshold(0.001f);
    fast->GetPhysicsBody()->setCcdSweptSphereRadius(0.2f);
    // At 60 units a second the ball moves 1 unit a step, far over the motion threshold of 0.001,
    // which makes Bullet enter its clamping code. It is still above the ground after two frames;
    // the other ball, overlapping the ground, supplies the contact.
    fast->GetPhysicsBody()->setLinearVelocity(btVector3(0, -60, 0));
    std::set<std::string> zones;
    g_zones = &zones;
    // The hook is global to the process, so the previous one is kept and put back for the tests
    // that follow.
    btEnterProfileZoneFunc* previous = btGetCurrentEnterProfileZoneFunc();
    btSetCustomEnterProfileZoneFunc(RecordZone);
    world->StepFrames(2.0f);
    btSetCustomEnterProfileZoneFunc(previous);
    g_zones = nullptr;
    EXPECT_TRUE(zones.count("CustomContactAddedCallback"));
    EXPECT_TRUE(zones.count("integrateTransforms"));
    EXPECT_TRUE(zones.count("CCD motion clamping"));
}

struct TickCounter : PhysicsTickListener {
    void OnTick(btDynamicsWorld*, float step) override {
        ++ticks;
        last_step = step;
    }
    int ticks = 0;
    float last_step = 0;
};

struct TickingBody : RigidBody {
    explicit TickingBody(CollisionShape* shape) : RigidBody(1.0f, shape, ZeVector3{0, 0, 0}, ZeVector3{0, 0, 0}) {}
    void OnTick(float) override { ++ticks; }
    int ticks = 0;
};

TEST_F(PhysicsWorldTest, FixedStepsReachBodiesAndTickListeners) {
    SphereShape* shape = new SphereShape(1.0f);
    TickingBody* body = new TickingBody(shape);
    shape->Release();
    Enter(body, 1, 1);
    TickCounter listener;
    world->AddTickListener(&listener);
    // Adding the same listener twice registers it once: three frames give 3 ticks, not 6.
    world->AddTickListener(&listener);
    world->StepFrames(3.0f);
    EXPECT_EQ(listener.ticks, 3);
    EXPECT_EQ(body->ticks, 3);
    EXPECT_FLOAT_EQ(listener.last_step, 1.0f / 60.0f);
    // Nine frames are cut to five steps, so the counters go from 3 to 8 and the other four steps
    // are not made up later.
    world->StepFrames(9.0f);  // at most five steps a frame
    EXPECT_EQ(listener.ticks, 8);
    // The listener is a local of the test while the world lasts until TearDown, so it has to leave
    // the list before the test returns.
    world->RemoveTickListener(&listener);
    world->StepFrames(1.0f);
    EXPECT_EQ(listener.ticks, 8);
    EXPECT_EQ(body->ticks, 9);
}

TEST_F(PhysicsWorldTest, ProxyStepsItsWorldAndResetReplacesIt) {
    delete world;
    world = nullptr;
    RvTaskSystem system;
    RvTask* root = new RvTask(&system);
    DynamicsWorldProxy* proxy = DynamicsWorldProxy::Create(root);
    EXPECT_EQ(DynamicsWorldGetProxy(), proxy);
    PhysicsWorld* first = DynamicsWorldGetPhysicsWorld();
    ASSERT_NE(first, nullptr);
    // The fixture's own pointer is null here, but its helper adds through the free function, which
    // reaches the proxy's world.
    RigidBody* ball = AddSphere(1.0f, 0.5f, V(0, 10, 0), 1, 1);
    // The reset takes the ball out and drops the world's reference; this one keeps it readable,
    // hence the count of 1 afterwards.
    ball->Grab();
    system.RunUpdate();
    ZeVector3 p;
    ball->GetPosition(&p);
    EXPECT_LT(p.y, 10.0f);
    DynamicsWorldReset();
    EXPECT_EQ(ball->GetWorldState(), RIGID_BODY_OUT);
    EXPECT_EQ(ball->GetCount(), 1);
    EXPECT_NE(DynamicsWorldGetPhysicsWorld(), nullptr);
    ball->Release();
    root->Kill();
    // Killing the root and sweeping also ends the proxy below it, and the proxy's world goes with
    // it.
    system.Sweep();
    EXPECT_EQ(DynamicsWorldGetProxy(), nullptr);
    EXPECT_EQ(DynamicsWorldGetPhysicsWorld(), nullptr);
}

}  // namespace
