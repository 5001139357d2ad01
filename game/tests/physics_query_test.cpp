/*
 * Checks the world's queries (ray, sphere cast, expanding sphere cast, ray against one body,
 * contact test) and the clamp that keeps fast bodies from tunnelling. The query tests share a
 * two-part ground mesh and a sphere standing for the caller, and place further boxes where needed.
 * A filter decides by group bits and by body what a query may hit, and the result comes back in a
 * Contact. The clamp tests fire a ball at a thin wall, with and without a motion threshold.
 */
#include "physics_test_support.h"

#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <cmath>
#include <vector>

using namespace physics_test;

namespace {

// Gives each query test a static mesh whose two parts carry different group bits, and a body that
// plays the caller and is usually left out by the filter.
class PhysicsQuery : public WorldFixture {
protected:
    // A ground mesh (road 0x8000) at y = 0 and the caller's capsule-like sphere at y = 1.
    void SetUp() override {
        WorldFixture::SetUp();
        ColMeshWriter writer;
        AddQuad(writer, writer.AddGroup(0x8000), 10.0f, 0.0f);
        // An upright triangle in the plane x = 5, in a group of its own. Its top edge slopes from
        // y = 4 at z = -5 to y = 0 at z = 5, so at z = 0 it is 2 high and a ray at y = 1 meets it.
        writer.AddTriangle(writer.AddGroup(0x800000), V(5, 0, -5), V(5, 4, -5), V(5, 0, 5));
        PolygonsShape* shape = new PolygonsShape(WriteMesh(writer, "ground.col").c_str(), 0x808000);
        ground = new RigidBody(0.0f, shape, V(0, 0, 0), V(0, 0, 0));
        shape->Release();
        // The body's bits 0x808000 cover both mesh parts (0x8000 and 0x800000). A query still has
        // to tell the parts apart by the group of the triangle it hits.
        Enter(ground, 0x808000, 0x7000000);
        me = AddSphere(0.0f, 0.5f, V(0, 1, 0), 0x2000000, 0xFD808000);
    }

public:
    RigidBody* ground = nullptr;
    RigidBody* me = nullptr;
};

TEST_F(PhysicsQuery, RayThroughOwnBodyFindsTheGround) {
    const struct Case {
        const char* name;
        uint32_t mask;
        bool exclude_me;
        bool hit;
        // A pointer to member, because the table names a body of the fixture that is looked up
        // through this only when the case runs.
        RigidBody* PhysicsQuery::*other;
        float y;
        uint32_t flags;
    } cases[] = {
        {"not me, ground kinds", 0x808000, true, true, &PhysicsQuery::ground, 0.0f, 0x8000},
        {"me included", 0x2808000, false, true, &PhysicsQuery::me, 1.5f, 0x2000000},
        {"only the wall kind", 0x800000, true, false, nullptr, 0, 0},
    };
    // The third case shows that the mask works per mesh part: the ground under the ray belongs to
    // 0x8000 and is refused, and the wall at x = 5 is off the ray, so nothing is hit.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ContactFilterNotMe filter(c.mask, c.exclude_me ? me : nullptr);
        Contact out = {};
        ASSERT_EQ(DynamicsWorldRayTest(V(0, 5, 0), V(0, -10, 0), &filter, &out), c.hit);
        if (!c.hit) {
            continue;
        }
        EXPECT_EQ(out.other, this->*c.other);
        EXPECT_EQ(out.other_flags, c.flags);
        EXPECT_NEAR(out.point.y, c.y, 1e-4f);
        // For a ray, depth is the fraction of the cast and not a distance. The ground gives 5 / 10
        // = 0.5, and the top of the sphere at y = 1.5 gives 3.5 / 10 = 0.35.
        EXPECT_NEAR(out.depth, (5.0f - c.y) / 10.0f, 1e-4f);
        EXPECT_NEAR(out.normal.y, 1.0f, 1e-4f);
        EXPECT_EQ(out.self, nullptr);
        EXPECT_EQ(out.self_flags, 0u);
    }
    // The wall part reports its own flags.
    ContactFilterNotMe walls(0x800000, me);
    Contact out;
    ASSERT_TRUE(DynamicsWorldRayTest(V(0, 1, 0), V(10, 0, 0), &walls, &out));
    EXPECT_EQ(out.other_flags, 0x800000u);
    EXPECT_NEAR(out.point.x, 5.0f, 1e-4f);
}

TEST_F(PhysicsQuery, SphereCastWithoutRadiusIsARay) {
    ContactFilterNotMe filter(0x808000, me);
    Contact ray = {};
    ASSERT_TRUE(DynamicsWorldRayTest(V(1, 5, 1), V(0, -10, 0), &filter, &ray));
    // A zero or negative radius must give the ray's own result, so the comparisons below are exact
    // and have no tolerance.
    for (float radius : {0.0f, -1.0f}) {
        SCOPED_TRACE(radius);
        Contact cast = {};
        ASSERT_TRUE(DynamicsWorldSphereCast(V(1, 5, 1), V(0, -10, 0), radius, &filter, &cast));
        EXPECT_EQ(cast.point.y, ray.point.y);
        EXPECT_EQ(cast.depth, ray.depth);
    }
    Contact cast = {};
    ASSERT_TRUE(DynamicsWorldSphereCast(V(1, 5, 1), V(0, -10, 0), 1.0f, &filter, &cast));
    EXPECT_NEAR(cast.depth, 0.4f, 1e-3f);  // the sphere's bottom meets y = 0 after 4 units
    EXPECT_EQ(cast.other, ground);
}

TEST_F(PhysicsQuery, SweepIgnoresASurfaceMovingAwayAsFast) {
    // A lift platform below the cast; the cast moves down 1 unit.
    const struct Case {
        const char* name;
        float platform_speed;  // per second, downwards
        bool hit;
    } cases[] = {{"still", 0.0f, true}, {"slower", 30.0f, true}, {"as fast", 60.0f, false}, {"faster", 90.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RigidBody* platform = AddBox(1.0f, V(1, 0.1f, 1), V(20, 2, 0), 0x4000000, 0x2000000);
        // The speed is per second and a frame is 1/60 s: 60 moves the platform 1 unit a frame, as
        // far as the cast itself, so the surface is never caught. At 30 it moves only 0.5 and the
        // gap of 0.4 (2.5 to 2.1) is closed.
        platform->GetPhysicsBody()->setLinearVelocity(btVector3(0, -c.platform_speed, 0));
        ContactFilterNotMe filter(0x4000000, me);
        EXPECT_EQ(DynamicsWorldSphereCast(V(20, 3, 0), V(0, -1, 0), 0.5f, &filter, nullptr), c.hit);
        // Removal is only queued, so the flush is needed to take this platform out before the next
        // case puts one in the same place.
        DynamicsWorldRemoveBody(platform);
        DynamicsWorldFlushRemovals();
    }
}

TEST_F(PhysicsQuery, ExpandingSweepStopsAtTheFirstGrowingSegment) {
    // Segment i starts at x = i / 2, runs half a unit and has radius i / 10 (maximum 2 over 10).
    const struct Case {
        const char* name;
        float wall_x;
        bool hit;
        float fraction;
    } cases[] = {
        {"segment 17", 10.6f, true, 0.8f},   // centre at 10.6 - 1.7 = 8.9, from 8.5
        {"segment 20 past the end", 12.2f, true, 0.4f},  // centre at 12.2 - 2.0 = 10.2, from 10.0
        {"out of reach", 12.6f, false, 0},
    };
    // Segment 16 ends at centre 8.5 with radius 1.6 and reaches 10.1, short of 10.6, so segment 17
    // is the first to touch. The last one, segment 20, ends at 10.5 with radius 2.0 and reaches
    // 12.5, which misses a wall at 12.6.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The box is half a unit thick on each side of its centre, so adding 0.5 puts its near
        // face exactly at wall_x.
        RigidBody* wall = AddBox(0.0f, V(0.5f, 20, 20), V(c.wall_x + 0.5f, 30, 0), 0x4000000, 0x2000000);
        ContactFilterNotMe filter(0x4000000, me);
        Contact out = {};
        ASSERT_EQ(DynamicsWorldExpandingSphereCast(V(0, 30, 0), V(10, 0, 0), 2.0f, &filter, &out), c.hit);
        if (c.hit) {
            EXPECT_EQ(out.other, wall);
            // The depth is the fraction within the segment that hit, not within the whole cast:
            // (8.9 - 8.5) / 0.5 = 0.8 and (10.2 - 10.0) / 0.5 = 0.4.
            EXPECT_NEAR(out.depth, c.fraction, 0.01f);
            EXPECT_NEAR(out.normal.x, -1.0f, 1e-3f);
        }
        DynamicsWorldRemoveBody(wall);
        DynamicsWorldFlushRemovals();
    }
}

TEST_F(PhysicsQuery, QueriesPassOverQueuedBodiesAndRefusedGroups) {
    RigidBody* near_box = AddBox(0.0f, V(1, 0.5f, 1), V(-5, 3, 0), 0x4000000, 0x2000000);
    // This box is above near_box and so first in the ray's path, but group 0 shares no bit with
    // any mask and the query has to pass through it.
    RigidBody* zero_group = AddBox(0.0f, V(1, 0.5f, 1), V(-5, 5, 0), 0, 0x2000000);
    ContactFilterNotMe filter(0x4808000, me);
    Contact out = {};
    ASSERT_TRUE(DynamicsWorldRayTest(V(-5, 10, 0), V(0, -20, 0), &filter, &out));
    EXPECT_EQ(out.other, near_box);
    // No flush follows, so the box is still waiting for removal while both queries below must
    // already look past it to the ground.
    DynamicsWorldRemoveBody(near_box);
    ASSERT_TRUE(DynamicsWorldRayTest(V(-5, 10, 0), V(0, -20, 0), &filter, &out));
    EXPECT_EQ(out.other, ground);
    ASSERT_TRUE(DynamicsWorldSphereCast(V(-5, 10, 0), V(0, -20, 0), 0.3f, &filter, &out));
    EXPECT_EQ(out.other, ground);
    (void)zero_group;
}

TEST_F(PhysicsQuery, RayAgainstOneBody) {
    RigidBody* box = AddBox(0.0f, V(1, 1, 1), V(0, 5, 8), 0x4000000, 0x2000000);
    // It fills z = 3 to 5, between the ray's start and the near face of the tested box at z = 7.
    // An ordinary ray would stop on it.
    AddBox(0.0f, V(1, 3, 1), V(0, 5, 4), 0x4000000, 0x2000000);  // in front, never looked at
    Contact out = {};
    ASSERT_TRUE(DynamicsWorldRayTestBody(V(0, 5, 0), V(0, 0, 20), box, 0x4000000, &out));
    EXPECT_EQ(out.other, box);
    EXPECT_NEAR(out.point.z, 7.0f, 1e-4f);
    EXPECT_NEAR(out.depth, 7.0f / 20.0f, 1e-4f);
    // The mask must contain the body's own group 0x4000000, even though the body is named
    // directly. The next check uses a ray of 5 units that ends before the face at z = 7.
    EXPECT_FALSE(DynamicsWorldRayTestBody(V(0, 5, 0), V(0, 0, 20), box, 0x1000000, &out));
    EXPECT_FALSE(DynamicsWorldRayTestBody(V(0, 5, 0), V(0, 0, 5), box, 0x4000000, &out));
}

// Records what it accepts; refuses bodies of one group.
struct RecordingFilter : ContactFilter {
    bool AcceptBody(RigidBody* body, uint32_t flags) override { return body != excluded && (flags & refused) == 0; }
    // Accepts each contact offered and keeps the order, so the last entry is the body that the
    // query should report.
    bool AcceptContact(RigidBody* body, uint32_t, const ZeVector3&, const ZeVector3&) override {
        accepted.push_back(body);
        return true;
    }
    RigidBody* excluded = nullptr;
    uint32_t refused = 0;
    std::vector<RigidBody*> accepted;
};

TEST_F(PhysicsQuery, ContactTestKeepsTheLastAcceptedContact) {
    // The sphere spans x = 29 to 31. The left box ends at 29.5 and the right one starts at 30.5,
    // so it overlaps each by 0.5.
    RigidBody* probe = AddSphere(0.0f, 1.0f, V(30, 5, 0), 0x2000000, 0xFFFFFFFF);
    RigidBody* left = AddBox(0.0f, V(0.5f, 0.5f, 0.5f), V(29.0f, 5, 0), 0x4000000, 0x2000000);
    RigidBody* right = AddBox(0.0f, V(0.5f, 0.5f, 0.5f), V(31.0f, 5, 0), 0x1000000, 0x2000000);
    RecordingFilter all;
    all.excluded = probe;
    Contact out = {};
    ASSERT_TRUE(DynamicsWorldContactTest(probe, &all, &out));
    ASSERT_GE(all.accepted.size(), 2u);
    // The order in which the two boxes are visited is not fixed, so the result is compared with
    // the last recorded body, and the sign of the normal is chosen from it.
    EXPECT_EQ(out.other, all.accepted.back());
    EXPECT_EQ(out.depth, 0.0f);
    // The normal points from the other body to the probe.
    EXPECT_NEAR(out.normal.x, out.other == left ? 1.0f : -1.0f, 1e-3f);

    RecordingFilter no_enemies;
    no_enemies.excluded = probe;
    no_enemies.refused = 0x1000000;
    ASSERT_TRUE(DynamicsWorldContactTest(probe, &no_enemies, &out));
    EXPECT_EQ(out.other, left);
    EXPECT_EQ(out.other_flags, 0x4000000u);
    // The point lies on the other body's surface, here the left box's face at 29.0 + 0.5.
    EXPECT_NEAR(out.point.x, 29.5f, 0.01f);
    DynamicsWorldRemoveBody(left);
    // The left box is queued for removal and the right one is in the refused group, so no contact
    // is left.
    EXPECT_FALSE(DynamicsWorldContactTest(probe, &no_enemies, &out));
    (void)right;
}

// ---- continuous collision ----

class PhysicsCcd : public WorldFixture {};

struct ClampRecord {
    btVector3 before, after, d;
    float f = -1;
    int calls = 0;
};
// The handler is a plain function without a user argument, so the record reaches it through this
// pointer. It must be set before the handler is installed.
ClampRecord* g_clamp = nullptr;

void RecordingClamp(btTransform& predicted, float step, btRigidBody* body, btDiscreteDynamicsWorld* world) {
    ClampRecord& r = *g_clamp;
    // Only the first call is recorded, since later steps start from a velocity that is already
    // clamped. The counter goes up inside the test, so the same call sees 1 further down.
    if (r.calls++ == 0) {
        r.before = body->getLinearVelocity();
        r.d = predicted.getOrigin() - body->getWorldTransform().getOrigin();
    }
    ClampCcdMotion(predicted, step, body, world);
    if (r.calls == 1) {
        r.after = body->getLinearVelocity();
    }
}

TEST_F(PhysicsCcd, FastSphereDoesNotPassAThinBox) {
    const struct Case {
        const char* name;
        bool record;
    } cases[] = {{"built-in clamp", false}, {"handler around the clamp", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world->GetDynamicsWorld()->setGravity(btVector3(0, 0, 0));
        RigidBody* wall = AddBox(0.0f, V(0.05f, 5, 5), V(0, 0, 0), 0x4000000, 0x2000000);
        RigidBody* ball = AddSphere(1.0f, 0.1f, V(-6, 0, 0), 0x2000000, 0x4000000);
        btRigidBody* b = ball->GetPhysicsBody();
        // Bullet sweeps a body only if it moves further than this in a step; at 600 a second the
        // ball covers 10 units a step.
        b->setCcdMotionThreshold(0.05f);
        b->setCcdSweptSphereRadius(0.2f);
        // The sideways speeds 3 and -2 are there to show that the clamp changes only the part
        // along the wall's normal.
        b->setLinearVelocity(btVector3(600, 3, -2));
        ClampRecord record;
        g_clamp = &record;
        world->SetCcdHandler(c.record ? RecordingClamp : nullptr);
        for (int i = 0; i < 30; ++i) {
            world->StepFrames(1.0f);
            ZeVector3 p;
            ball->GetPosition(&p);
            ASSERT_LT(p.x, 0.0f) << "frame " << i;
        }
        if (c.record) {
            ASSERT_GT(record.calls, 0);
            // Swept sphere 0.2 meets the face x = -0.05 at centre -0.25: f = 5.75 / 10.
            const float f = 5.75f / 10.0f;
            const float dt = 1.0f / 60.0f;
            EXPECT_NEAR(record.d.x(), 10.0f, 1e-3f);
            // The sweep's normal is (-1, 0, 0) to within its tolerance.
            EXPECT_NEAR(record.after.y(), record.before.y(), 0.01f);
            EXPECT_NEAR(record.after.z(), record.before.z(), 0.01f);
            // n = (-1, 0, 0): n . d = -10, normal velocity -0.618 f (n . d) / dt along +x.
            EXPECT_NEAR(record.after.x(), 0.618f * f * 10.0f / dt, 1.0f);
        }
        // The handler is taken off before the record goes out of scope, or a later step would
        // write through a dangling pointer.
        world->SetCcdHandler(nullptr);
        g_clamp = nullptr;
        DynamicsWorldRemoveBody(ball);
        DynamicsWorldRemoveBody(wall);
        DynamicsWorldFlushRemovals();
    }
}

TEST_F(PhysicsCcd, WithoutAThresholdTheSpherePassesThrough) {
    world->GetDynamicsWorld()->setGravity(btVector3(0, 0, 0));
    AddBox(0.0f, V(0.05f, 5, 5), V(0, 0, 0), 0x4000000, 0x2000000);
    RigidBody* ball = AddSphere(1.0f, 0.1f, V(-6, 0, 0), 0x2000000, 0x4000000);
    ball->GetPhysicsBody()->setLinearVelocity(btVector3(600, 0, 0));
    world->StepFrames(1.0f);
    ZeVector3 p;
    ball->GetPosition(&p);
    // One step takes the ball from -6 to about 4. The wall is only 0.1 thick and overlaps neither
    // the start nor the end position, so a check without a sweep finds nothing.
    EXPECT_GT(p.x, 3.9f);
}

}  // namespace
