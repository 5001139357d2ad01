/*
 * Loads the sample track's collision mesh into a world as one body of mass 0 and fires rays at it.
 * Rays pointing down check the road's height, part flags and gap, and one sideways ray finds the
 * wall. No frame is stepped, so the queries have to work as soon as the body has been added.
 */
#include "physics_test_support.h"

using namespace physics_test;

namespace {

class PhysicsSampleTrack : public WorldFixture {};

// The generated data folder's track mesh, read as the stage backgrounds read theirs.
TEST_F(PhysicsSampleTrack, RoadWallsBankAndGap) {
    PolygonsShape* shape = new PolygonsShape("../fs/collision/sample_track.col", 0x808000);
    ASSERT_EQ(shape->GetMesh()->GetPartCount(), 2);
    EXPECT_EQ(shape->GetPartFlags(0), 0x8000u);
    EXPECT_EQ(shape->GetPartFlags(1), 0x800000u);
    RigidBody* track = new RigidBody(0.0f, shape, V(0, 0, 0), V(0, 0, 0));
    shape->Release();
    Enter(track, 0x808000, 0x7000000);

    ContactFilterNotMe road(0x808000, nullptr);
    const struct Case {
        const char* name;
        float x, z;
        bool hit;
        float y;
    } cases[] = {
        {"flat, middle lane", 0.0f, -20.0f, true, 0.0f},
        {"bank, right edge raised", 2.9f, -80.0f, true, 1.5f * 5.9f / 6.0f},
        {"bank, left edge flat", -2.9f, -80.0f, true, 1.5f * 0.1f / 6.0f},
        {"gap", 0.0f, -135.0f, false, 0},
        {"after the gap", 0.0f, -150.0f, true, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Contact out = {};
        // The second vector is a displacement, so each ray runs from y = 10 to y = -10. The bank
        // climbs 1.5 between x = -3 and x = 3: at 2.9 that gives 1.5 * 5.9 / 6 = 1.475.
        ASSERT_EQ(DynamicsWorldRayTest(V(c.x, 10, c.z), V(0, -20, 0), &road, &out), c.hit);
        if (c.hit) {
            EXPECT_NEAR(out.point.y, c.y, 1e-3f);
            EXPECT_EQ(out.other_flags, 0x8000u);
            EXPECT_GT(out.normal.y, 0.7f);
        }
    }
    // Sideways from the middle lane: the wall part.
    Contact out = {};
    ASSERT_TRUE(DynamicsWorldRayTest(V(0, 1, -20), V(10, 0, 0), &road, &out));
    EXPECT_EQ(out.other_flags, 0x800000u);
    EXPECT_NEAR(out.point.x, 3.0f, 1e-3f);
}

}  // namespace
