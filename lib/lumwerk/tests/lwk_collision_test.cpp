/*
 * Checks the collision queries, the entry list and the table of systems against shapes with
 * hand-worked results. A test describes shapes as plain float records, has the fixture turn them
 * into Shape objects it owns, and adds their entries to a system. One entry then asks the system
 * with a mask, and the test compares the answer and the marks left in hit_flag and hit_mask.
 * System 0 exists before a test body starts; afterwards all systems are destroyed and the heap
 * must be empty. Entries carry their marks from one query to the next, so the order of calls
 * within a test matters.
 */
#include "common/lwk_collision.h"

#include "lwk_test_heap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

LwkGeoVector V(float x, float y, float z = 0.0f) {
    return {x, y, z, 0.0f};
}

// A collision entry with its world shape, as a collision essence keeps them.
struct Shape {
    // The entry points at the storage of the same object, which is why the shape's address must
    // stay fixed. The two trailing fields start at 0, so a new shape carries no marks of earlier
    // hits.
    explicit Shape(uint32_t type, uint32_t mask = 1) : entry{type, &storage, mask, 0, 0} {
        std::memset(&storage, 0, sizeof(storage));
    }
    // A copied entry would still point at the storage of the shape it was copied from, and system
    // nodes refer to entries by address.
    Shape(const Shape&) = delete;
    Shape& operator=(const Shape&) = delete;

    // Make fills the whole union from the 16 floats of a ShapeDef, so its size must not exceed 64
    // bytes. The quad, with four corners of four floats, uses all of them.
    union Storage {
        LwkGeoPlane plane;
        LwkGeoSegment segment;
        LwkGeoSphere sphere;
        LwkGeoRect rect;
        LwkGeoQuad quad;
    } storage;
    LwkCollisionEntry entry;
};

// A shape as raw floats in the memory layout of its geometry type. Unlike Shape it can be copied,
// so case tables can hold it by value; floats not listed are 0.
struct ShapeDef {
    uint32_t type;
    float f[16];
};

// The point fills floats 0 to 2 and the normal floats 4 to 6; slots 3 and 7 are the unused fourth
// components. The normal is passed on as given, without being scaled to length 1.
ShapeDef Plane(LwkGeoVector p, LwkGeoVector n) {
    return {LWK_COLLISION_PLANE, {p.x, p.y, p.z, 0, n.x, n.y, n.z, 0}};
}
ShapeDef Segment(LwkGeoVector a, LwkGeoVector b) {
    return {LWK_COLLISION_SEGMENT, {a.x, a.y, a.z, 0, b.x, b.y, b.z, 0}};
}
// The radius goes in float 4, directly behind the four floats of the centre.
ShapeDef Sphere(LwkGeoVector c, float r) {
    return {LWK_COLLISION_SPHERE, {c.x, c.y, c.z, 0, r}};
}
ShapeDef Rect(float x, float y, float w, float h) {
    return {LWK_COLLISION_RECT, {x, y, w, h}};
}
// The corners run round the outline, so corners 0 and 2 are diagonal opposites. The centre checks
// depend on this order.
ShapeDef Quad(float x, float y, float w, float h) {
    // The corners a collision essence builds from a rectangle.
    return {LWK_COLLISION_QUAD, {x, y, 0, 0, x, y + h, 0, 0, x + w, y + h, 0, 0, x + w, y, 0, 0}};
}

class LwkCollisionTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(LwkCollisionSystemCreate(0), 1); }
    // Runs while m_shapes still owns the shapes, so the entries outlive the systems that refer to
    // them. Systems declared inside a test body are gone by now, so their nodes must have been
    // released too for the count to reach 0.
    void TearDown() override {
        LwkCollisionSystemDestroy(-1);
        EXPECT_EQ(m_heap.BytesInUse(), 0u) << "systems or nodes left on the heap";
    }

    // Builds a shape that lives as long as the fixture. The vector may move its owning pointers
    // when it grows, but the shapes stay where they are, so returned pointers and registered
    // entries remain valid.
    Shape* Make(const ShapeDef& def, uint32_t mask = 1) {
        m_shapes.emplace_back(new Shape(def.type, mask));
        Shape* s = m_shapes.back().get();
        std::memcpy(&s->storage, def.f, sizeof(s->storage));
        return s;
    }
    LwkCollisionSystem* System() { return LwkCollisionSystemGet(0); }

    lwktest::ScopedHeaps m_heap;
    std::vector<std::unique_ptr<Shape>> m_shapes;
};

// Runs every pair twice with the roles exchanged. Hit and distance must not depend on who asks,
// whereas the marks do: the asker gets the flag and the other entry gets the asker's mask.
TEST_F(LwkCollisionTest, PairsHitAndMeasure) {
    struct Case {
        const char* name;
        ShapeDef a, b;
        // Segments end at their endpoints: the sphere at x = 7 with radius 1.5 reaches down to
        // 5.5, so it misses the segment ending at 5 although it lies on the same line.
        bool hit;
        // A distance of 0 does not by itself mean a hit: planes that are not parallel measure 0
        // and still expect no hit.
        float distance; // -1 for pairs that are not measured
    };
    const ShapeDef floor = Plane(V(0, 0, 0), V(0, 1, 0));
    // Distances are gaps between surfaces: the spheres 4 apart give 4 - 1 - 2 = 1, and the sphere
    // centred 3 above the plane gives 3 - 1 = 2. Planes measure on both sides, so a centre at -3
    // with radius 2.5 leaves 0.5. Rectangles at x = 0 and x = 3, both 1 wide, leave 2. Quads are
    // the exception: their centres (0.5, 0.5) and (3.5, 4.5) differ by 3 and 4, hence 5.
    const Case cases[] = {
        {"spheres 4 apart, radii 1 and 2", Sphere(V(0, 0, 0), 1), Sphere(V(4, 0, 0), 2), false, 1.0f},
        {"spheres 2.5 apart", Sphere(V(0, 0, 0), 1), Sphere(V(0, 2.5f, 0), 2), true, 0.0f},
        {"spheres touching", Sphere(V(0, 0, 0), 1), Sphere(V(0, 0, 3), 2), true, 0.0f},
        {"sphere above a plane", Sphere(V(5, 3, 5), 1), floor, false, 2.0f},
        {"sphere on a plane", floor, Sphere(V(5, 3, 5), 3), true, 0.0f},
        {"sphere under a plane", floor, Sphere(V(5, -3, 5), 2.5f), false, 0.5f},
        {"segment through a sphere", Segment(V(-5, 0.5f, 0), V(5, 0.5f, 0)), Sphere(V(0, 0, 0), 1), true, -1},
        {"segment missing a sphere", Sphere(V(0, 0, 0), 1), Segment(V(-5, 1.5f, 0), V(5, 1.5f, 0)), false,
         -1},
        {"sphere past a segment's end", Sphere(V(7, 0, 0), 1.5f), Segment(V(0, 0, 0), V(5, 0, 0)), false, -1},
        {"segment crossing a plane", Segment(V(0, -1, 0), V(1, 1, 1)), floor, true, -1},
        {"segment above a plane", floor, Segment(V(0, 0.5f, 0), V(1, 2, 1)), false, -1},
        {"zero-length segment on a plane", floor, Segment(V(2, 0, 2), V(2, 0, 2)), true, -1},
        {"parallel planes 3 apart", floor, Plane(V(1, 3, 1), V(0, -1, 0)), false, 3.0f},
        {"planes that are not parallel", floor, Plane(V(0, 9, 0), V(1, 0, 0)), false, 0.0f},
        {"rectangles sharing an edge", Rect(0, 0, 1, 1), Rect(1, 0, 1, 1), true, 0.0f},
        {"rectangles apart", Rect(0, 0, 1, 1), Rect(3, 0, 1, 1), false, 2.0f},
        {"quads overlapping", Quad(0, 0, 2, 2), Quad(1, 1, 2, 2), true, 0.0f},
        {"quads apart: centre distance", Quad(0, 0, 1, 1), Quad(3, 4, 1, 1), false, 5.0f},
        // Pairs without a test.
        {"sphere and rectangle", Sphere(V(0, 0, 0), 10), Rect(0, 0, 1, 1), false, -1},
        {"segment and segment", Segment(V(0, 0, 0), V(1, 1, 0)), Segment(V(0, 1, 0), V(1, 0, 0)), false, -1},
        {"rectangle and quad", Rect(0, 0, 1, 1), Quad(0, 0, 1, 1), false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int order = 0; order < 2; ++order) {
            SCOPED_TRACE(order == 0 ? "a asks" : "b asks");
            // Shapes of earlier rounds stay alive in the fixture. Left in the list, they would
            // also match mask 0x2 and could answer in place of b.
            LwkCollisionSystemClear(0);
            Shape* a = Make(order == 0 ? c.a : c.b, 0x1);
            // Two bits, of which the query below uses one, so the test can tell whether the answer
            // is the entry's full mask or just the shared bit.
            Shape* b = Make(order == 0 ? c.b : c.a, 0x6);
            ASSERT_EQ(System()->Add(&a->entry), 1);
            ASSERT_EQ(System()->Add(&b->entry), 1);

            // Asked before Test, while both entries are unmarked. For pairs that miss, the zero
            // marks below also show that measuring leaves none.
            EXPECT_FLOAT_EQ(System()->Distance(&a->entry, 0x2), c.distance);
            // A hit returns the whole mask of the entry that was hit, 0x6, and not the overlap 0x2
            // with the query.
            EXPECT_EQ(System()->Test(&a->entry, 0x2), c.hit ? 0x6u : 0u);
            EXPECT_EQ(a->entry.hit_flag, c.hit ? 1u : 0u);
            EXPECT_EQ(b->entry.hit_mask, c.hit ? 0x1u : 0u);
            EXPECT_EQ(b->entry.hit_flag, 0u);
            EXPECT_EQ(a->entry.hit_mask, 0u);
        }
    }
}

// Gives each shape its own mask bit, so the returned value names the entry that answered. All
// spheres have radius 1 and therefore overlap when their centres are less than 2 apart.
TEST_F(LwkCollisionTest, MasksSelectTheOtherEntries) {
    Shape* me = Make(Sphere(V(0, 0, 0), 1), 0x1);
    Shape* far_one = Make(Sphere(V(10, 0, 0), 1), 0x2);
    Shape* near_one = Make(Sphere(V(3, 0, 0), 1), 0x4);
    Shape* touching = Make(Sphere(V(0, 1.5f, 0), 1), 0x8);
    for (Shape* s : {me, far_one, near_one, touching}) {
        ASSERT_EQ(System()->Add(&s->entry), 1);
    }

    // The asking entry itself never counts, whatever the mask.
    LwkCollisionSystem alone;
    // The same entry is now listed in two systems at once, which works because the links sit in
    // the nodes and not in the entry.
    ASSERT_EQ(alone.Add(&me->entry), 1);
    EXPECT_EQ(alone.Test(&me->entry, 0xFFFFFFFF), 0u);
    EXPECT_EQ(alone.Distance(&me->entry, 0xFFFFFFFF), -1.0f);

    // No other entry shares a bit with the mask.
    EXPECT_EQ(System()->Test(&me->entry, 0x10), 0u);
    EXPECT_EQ(System()->Distance(&me->entry, 0x10), -1.0f);
    EXPECT_EQ(me->entry.hit_flag, 0u);

    // The smallest distance of the selected entries.
    EXPECT_FLOAT_EQ(System()->Distance(&me->entry, 0x2), 8.0f);
    EXPECT_FLOAT_EQ(System()->Distance(&me->entry, 0x6), 1.0f);
    EXPECT_FLOAT_EQ(System()->Distance(&me->entry, 0xE), 0.0f) << "an overlap measures 0";
    EXPECT_EQ(System()->Test(&me->entry, 0x6), 0u);

    // The first hit in list order answers; later ones are not marked.
    Shape* touching_too = Make(Sphere(V(0, -1.5f, 0), 1), 0x10);
    ASSERT_EQ(System()->Add(&touching_too->entry), 1);
    // Both spheres 1.5 away from the asker overlap it and match 0x18. The one added earlier
    // answers.
    EXPECT_EQ(System()->Test(&me->entry, 0x18), 0x8u);
    EXPECT_EQ(touching->entry.hit_mask, 0x1u);
    EXPECT_EQ(touching_too->entry.hit_mask, 0u);
    // Hits by entries of other groups gather in the hit mask.
    Shape* second = Make(Sphere(V(0, 2.5f, 0), 1), 0x40);
    ASSERT_EQ(System()->Add(&second->entry), 1);
    // The centres at y = 2.5 and y = 1.5 are 1 apart, so these two overlap. The new bit 0x40 joins
    // the 0x1 left by the previous query, giving 0x41.
    EXPECT_EQ(System()->Test(&second->entry, 0x8), 0x8u);
    EXPECT_EQ(touching->entry.hit_mask, 0x41u);

    // Once hit, an entry asked with a mask that meets its hit mask answers at once, even after
    // the shapes have moved apart.
    touching->storage.sphere.centre = V(100, 100, 100);
    // The answer is the full hit mask 0x41, not just the matching bit 0x1. Geometry alone would
    // give 0, since the sphere is now far from the others.
    EXPECT_EQ(System()->Test(&touching->entry, 0x1), 0x41u);
    EXPECT_EQ(touching->entry.hit_flag, 0u) << "the early answer marks nothing";
    // Mask 0x2 shares no bit with 0x41, so the shortcut does not apply and the shapes are compared
    // again; far_one is nowhere near.
    EXPECT_EQ(System()->Test(&touching->entry, 0x2), 0u);
}

// Side gives 1 in front of the plane, where its normal points, and -1 behind it. 0 is kept for
// queries without an answer, so a centre lying exactly on the plane counts as behind.
TEST_F(LwkCollisionTest, SideOfTheFirstPlane) {
    // The normal has length 2 on purpose of the sign check: scaling it does not change which side
    // a point is on.
    Shape* floor = Make(Plane(V(0, 1, 0), V(0, 2, 0)), 0x2);    // y = 1, facing up
    Shape* ceiling = Make(Plane(V(0, 5, 0), V(0, -1, 0)), 0x4); // y = 5, facing down
    // Shares bit 0x1 with the asking shapes, so the last case, with mask 0x1, does select another
    // entry, just not a plane.
    Shape* ball = Make(Sphere(V(3, 3, 3), 0.5f), 0x1);
    for (Shape* s : {floor, ceiling, ball}) {
        ASSERT_EQ(System()->Add(&s->entry), 1);
    }
    struct Case {
        const char* name;
        ShapeDef shape;
        uint32_t mask;
        int side;
    };
    // A sphere is judged by its centre and a plane by its point. For the sphere at y = 7 the
    // offset from the ceiling is 2 upwards while the normal points down, hence -1.
    const Case cases[] = {
        {"sphere above the floor", Sphere(V(3, 3, 3), 0.5f), 0x2, 1},
        {"the first plane of the mask decides", Sphere(V(3, 3, 3), 0.5f), 0x6, 1},
        {"sphere above the ceiling, behind its normal", Sphere(V(3, 7, 3), 0.5f), 0x4, -1},
        {"sphere centred on the plane", Sphere(V(9, 1, -4), 3), 0x2, -1},
        {"plane point behind the floor", Plane(V(0, 0.5f, 0), V(1, 0, 0)), 0x2, -1},
        {"plane point in front of the ceiling", Plane(V(0, 4, 0), V(1, 0, 0)), 0x4, 1},
        {"a segment has no side", Segment(V(0, 3, 0), V(1, 3, 0)), 0x2, 0},
        {"a rectangle has no side", Rect(0, 3, 1, 1), 0x2, 0},
        {"no plane in the mask", Sphere(V(3, 3, 3), 0.5f), 0x1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shape* asking = Make(c.shape, 0x1);
        ASSERT_EQ(System()->Add(&asking->entry), 1);
        EXPECT_EQ(System()->Side(&asking->entry, c.mask), c.side);
        // Needed between cases: some asking shapes are planes with mask 0x1, and if they stayed
        // listed, the last case would find one of them.
        System()->Remove(&asking->entry, 0);
    }
    // A plane never measures its side against itself.
    LwkCollisionSystem only_floor;
    ASSERT_EQ(only_floor.Add(&floor->entry), 1);
    EXPECT_EQ(only_floor.Side(&floor->entry, 0xFFFFFFFF), 0);
}

TEST_F(LwkCollisionTest, AddRemoveAndFind) {
    LwkCollisionSystem* system = System();
    Shape* a = Make(Sphere(V(0, 0, 0), 1), 0x1);
    Shape* b = Make(Sphere(V(0, 0, 0), 1), 0x2);
    Shape* c = Make(Sphere(V(0, 0, 0), 1), 0x3);
    Shape* d = Make(Sphere(V(0, 0, 0), 1), 0x4);
    // Returns the listed entries from first to last and checks the list on the way: back links,
    // last node and count must agree. On an empty list previous stays null, so GetLast must be
    // null as well.
    auto order = [system]() {
        std::vector<LwkCollisionEntry*> entries;
        const LwkCollisionSystem::Node* previous = nullptr;
        for (auto* n = system->GetFirst(); n != nullptr; n = n->next) {
            EXPECT_EQ(n->previous, previous);
            previous = n;
            entries.push_back(n->entry);
        }
        EXPECT_EQ(system->GetLast(), previous);
        EXPECT_EQ(system->GetCount(), int32_t(entries.size()));
        return entries;
    };

    // A null entry is refused without marking the system failed, unlike the missing node at the
    // end of this test.
    EXPECT_EQ(system->Add(nullptr), 0);
    EXPECT_FALSE(system->IsFailed());
    for (Shape* s : {a, b, c, d}) {
        ASSERT_EQ(system->Add(&s->entry), 1);
    }
    EXPECT_EQ(order(), (std::vector<LwkCollisionEntry*>{&a->entry, &b->entry, &c->entry, &d->entry}));
    ASSERT_NE(system->Find(&c->entry), nullptr);
    EXPECT_EQ(system->Find(&c->entry)->entry, &c->entry);

    // By entry: the middle, the first, an unlisted one (nothing), the last.
    system->Remove(&b->entry, 0xFFFFFFFF);
    EXPECT_EQ(order(), (std::vector<LwkCollisionEntry*>{&a->entry, &c->entry, &d->entry}));
    EXPECT_EQ(system->Find(&b->entry), nullptr);
    system->Remove(&a->entry, 0);
    system->Remove(&b->entry, 0);
    EXPECT_EQ(order(), (std::vector<LwkCollisionEntry*>{&c->entry, &d->entry}));
    system->Remove(&d->entry, 0);
    EXPECT_EQ(order(), (std::vector<LwkCollisionEntry*>{&c->entry}));
    system->Remove(&c->entry, 0);
    EXPECT_EQ(order(), (std::vector<LwkCollisionEntry*>{}));
    EXPECT_EQ(system->GetFirst(), nullptr);

    // By mask: every entry whose collision mask shares a bit.
    for (Shape* s : {a, b, c, d}) {
        ASSERT_EQ(system->Add(&s->entry), 1);
    }
    // A null entry switches to removal by mask. 0x2 matches b (0x2) and c (0x3) and leaves a (0x1)
    // and d (0x4).
    system->Remove(nullptr, 0x2);
    EXPECT_EQ(order(), (std::vector<LwkCollisionEntry*>{&a->entry, &d->entry}));
    system->Remove(nullptr, 0x8);
    EXPECT_EQ(order(), (std::vector<LwkCollisionEntry*>{&a->entry, &d->entry}));
    // 0x5 combines the bits of a and d, so the first and the last node go in a single pass.
    system->Remove(nullptr, 0x5);
    EXPECT_EQ(order(), (std::vector<LwkCollisionEntry*>{}));

    // Queries on an empty list, and of no entry at all.
    EXPECT_EQ(system->Test(&a->entry, 0xFFFFFFFF), 0u);
    EXPECT_EQ(system->Distance(&a->entry, 0xFFFFFFFF), -1.0f);
    EXPECT_EQ(system->Side(&a->entry, 0xFFFFFFFF), 0);
    // The null queries below run against a list that is not empty, so their results do not come
    // from having nothing to search.
    ASSERT_EQ(system->Add(&a->entry), 1);
    EXPECT_EQ(system->Test(nullptr, 0xFFFFFFFF), 0u);
    EXPECT_EQ(system->Distance(nullptr, 0xFFFFFFFF), -1.0f);
    EXPECT_EQ(system->Side(nullptr, 0xFFFFFFFF), 0);

    // Without a node the entry stays unregistered and the system is marked failed.
    LwkHeap* work = LwkWorkHeap;
    LwkWorkHeap = nullptr;
    EXPECT_EQ(system->Add(&b->entry), 0);
    // Restored before the checks, so that the single Add above is the one call that runs without a
    // work heap.
    LwkWorkHeap = work;
    EXPECT_TRUE(system->IsFailed());
    EXPECT_EQ(order(), (std::vector<LwkCollisionEntry*>{&a->entry}));
}

TEST_F(LwkCollisionTest, TableOfSystems) {
    LwkCollisionSystem* zero = LwkCollisionSystemGet(0);
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(LwkCollisionSystemCreate(0), 1) << "an existing system is kept";
    EXPECT_EQ(LwkCollisionSystemGet(0), zero);

    // 16 is the first index past the last slot. Negative indexes are refused here, although Clear
    // and Destroy take -1 to mean all systems.
    for (int index : {16, 17, -1, -16, 1000}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(LwkCollisionSystemCreate(index), 0);
        EXPECT_EQ(LwkCollisionSystemGet(index), nullptr);
    }
    ASSERT_EQ(LwkCollisionSystemCreate(15), 1);
    ASSERT_EQ(LwkCollisionSystemCreate(3), 1);
    EXPECT_NE(LwkCollisionSystemGet(15), nullptr);
    EXPECT_NE(LwkCollisionSystemGet(3), zero);

    // The forwarding functions reach the slot's system.
    Shape* a = Make(Sphere(V(0, 0, 0), 1), 0x1);
    Shape* b = Make(Sphere(V(1, 0, 0), 1), 0x2);
    // The plane lies 5 below a's centre, so the distance is 5 - 1 = 4 and a is in front of it.
    // Spheres a and b are 1 apart and overlap.
    Shape* floor = Make(Plane(V(0, -5, 0), V(0, 1, 0)), 0x4);
    for (Shape* s : {a, b, floor}) {
        ASSERT_EQ(LwkCollisionSystemAdd(3, &s->entry), 1);
    }
    EXPECT_EQ(LwkCollisionSystemGet(3)->GetCount(), 3);
    EXPECT_EQ(LwkCollisionSystemTest(3, &a->entry, 0x2), 0x2u);
    EXPECT_FLOAT_EQ(LwkCollisionSystemDistance(3, &a->entry, 0x4), 4.0f);
    EXPECT_EQ(LwkCollisionSystemSide(3, &a->entry, 0x4), 1);
    LwkCollisionSystemRemove(3, &b->entry, 0);
    EXPECT_EQ(LwkCollisionSystemGet(3)->GetCount(), 2);

    // Clear empties the selected systems and keeps them; the entries are untouched.
    ASSERT_EQ(zero->Add(&a->entry), 1);
    LwkCollisionSystemClear(16);
    EXPECT_EQ(LwkCollisionSystemGet(3)->GetCount(), 2);
    LwkCollisionSystemClear(3);
    EXPECT_EQ(LwkCollisionSystemGet(3)->GetCount(), 0);
    EXPECT_EQ(zero->GetCount(), 1);
    ASSERT_EQ(LwkCollisionSystemAdd(3, &b->entry), 1);
    LwkCollisionSystemClear(-1);
    EXPECT_EQ(zero->GetCount(), 0);
    EXPECT_EQ(LwkCollisionSystemGet(3)->GetCount(), 0);
    EXPECT_EQ(a->entry.collision_mask, 0x1u);
    // The mark left by the Test on slot 3 survives both clears: emptying a system does not reset
    // its entries.
    EXPECT_EQ(b->entry.hit_mask, 0x1u);

    // Destroy: out of range does nothing, an index destroys its system, a negative index all.
    ASSERT_EQ(zero->Add(&a->entry), 1);
    LwkCollisionSystemDestroy(16);
    EXPECT_NE(LwkCollisionSystemGet(15), nullptr);
    LwkCollisionSystemDestroy(15);
    EXPECT_EQ(LwkCollisionSystemGet(15), nullptr);
    EXPECT_NE(LwkCollisionSystemGet(3), nullptr);
    LwkCollisionSystemDestroy(-1);
    for (int index = 0; index < LWK_COLLISION_SYSTEM_COUNT; ++index) {
        EXPECT_EQ(LwkCollisionSystemGet(index), nullptr) << index;
    }

    // Without a system the forwarding functions find nothing.
    EXPECT_EQ(LwkCollisionSystemAdd(0, &a->entry), 0);
    EXPECT_EQ(LwkCollisionSystemTest(0, &a->entry, 0xFFFFFFFF), 0u);
    EXPECT_EQ(LwkCollisionSystemDistance(0, &a->entry, 0xFFFFFFFF), -1.0f);
    EXPECT_EQ(LwkCollisionSystemSide(0, &a->entry, 0xFFFFFFFF), 0);
    LwkCollisionSystemRemove(0, &a->entry, 0);
    LwkCollisionSystemClear(0);
    LwkCollisionSystemDestroy(0);
    EXPECT_EQ(LwkCollisionSystemAdd(99, &a->entry), 0);

    // A system the object heap refuses leaves the slot empty and reports the failure.
    LwkHeap* objects = LwkGetObjectHeap();
    LwkSetObjectHeap(nullptr);
    EXPECT_EQ(LwkCollisionSystemCreate(5), 0);
    EXPECT_EQ(LwkCollisionSystemGet(5), nullptr);
    LwkSetObjectHeap(objects);
    // The same slot can be filled once the heap is back, so a failed creation leaves nothing
    // behind that blocks it.
    EXPECT_EQ(LwkCollisionSystemCreate(5), 1);
    EXPECT_NE(LwkCollisionSystemGet(5), nullptr);
}

TEST_F(LwkCollisionTest, ShapeCentres) {
    struct Case {
        const char* name;
        ShapeDef shape;
        LwkGeoVector centre;
    };
    // The rectangle's centre is its corner plus half its size: 1 + 4 / 2 = 3 and 2 + 6 / 2 = 5.
    // The quad has corners 0 and 2 at (-1, -1) and (3, 1), whose middle is (1, 0).
    const Case cases[] = {
        {"plane: its point", Plane(V(1, 2, 3), V(0, 0, 1)), V(1, 2, 3)},
        {"sphere: its centre", Sphere(V(-4, 5, 6), 2), V(-4, 5, 6)},
        {"segment: its midpoint", Segment(V(0, 2, 4), V(2, 6, -4)), V(1, 4, 0)},
        {"rectangle", Rect(1, 2, 4, 6), V(3, 5, 0)},
        {"quad: the middle of corners 0 and 2", Quad(-1, -1, 4, 2), V(1, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shape* s = Make(c.shape);
        // The odd value in w shows that the function writes x, y and z and leaves the fourth
        // component alone.
        LwkGeoVector out = {9, 9, 9, 42};
        LwkCollisionShapeCentre(&out, &s->entry);
        EXPECT_FLOAT_EQ(out.x, c.centre.x);
        EXPECT_FLOAT_EQ(out.y, c.centre.y);
        EXPECT_FLOAT_EQ(out.z, c.centre.z);
        EXPECT_EQ(out.w, 42.0f);
    }
    Shape* other = Make(Rect(1, 2, 3, 4));
    // With a type the function does not handle, out must keep the values it had before the call.
    other->entry.shape_type = 11;
    LwkGeoVector out = {9, 9, 9, 9};
    LwkCollisionShapeCentre(&out, &other->entry);
    EXPECT_EQ(out.x, 9.0f);
    EXPECT_EQ(out.y, 9.0f);
    EXPECT_EQ(out.z, 9.0f);
}

} // namespace
