#include "oxmere/ox_box.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace {

ZeVector V(float x, float y, float z) {
    return ZeVector{x, y, z, 0.0f};
}

::testing::AssertionResult Near(const ZeVector& v, const ZeVector& e, float eps = 1e-5f) {
    if (std::fabs(v.x - e.x) <= eps && std::fabs(v.y - e.y) <= eps && std::fabs(v.z - e.z) <= eps) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "(" << v.x << ", " << v.y << ", " << v.z << ") is not (" << e.x
                                         << ", " << e.y << ", " << e.z << ")";
}

constexpr float kC = 0.70710678f; // cos 45 degrees

OxGeomBox Cube(float x, float y, float z, float side = 1.0f) {
    return OxGeomBox{V(x, y, z), V(side, 0, 0), V(0, side, 0), V(0, 0, side)};
}

// A box of the given centre and right-handed edges.
OxGeomBox Centred(const ZeVector& centre, const ZeVector& e1, const ZeVector& e2, const ZeVector& e3) {
    return OxGeomBox{V(centre.x - (e1.x + e2.x + e3.x) / 2, centre.y - (e1.y + e2.y + e3.y) / 2,
                       centre.z - (e1.z + e2.z + e3.z) / 2),
                     e1, e2, e3};
}

using Hexa = std::array<ZeVector, 8>;

// A right-handed box as a hexahedron: corners 0-1-2-3 round the face at the corner, clockwise seen
// from outside, as OxGeomHexaHexa wants them. Mirrored swaps the two rings, as OxGeomHexaSphere
// wants them.
Hexa HexaOf(const OxGeomBox& box, bool mirrored = false) {
    ZeVector c[8] = {};
    OxGeomBoxCorners(&box, c);
    const Hexa ring = {c[0], c[1], c[4], c[2], c[3], c[6], c[7], c[5]};
    if (!mirrored) {
        return ring;
    }
    return Hexa{ring[4], ring[5], ring[6], ring[7], ring[0], ring[1], ring[2], ring[3]};
}

Hexa SphereOrder(const OxGeomBox& box) {
    return HexaOf(box, true);
}

// The unit cube with its corner `from` moved onto corner `onto`.
Hexa Collapsed(bool mirrored, int from, int onto) {
    Hexa h = HexaOf(Cube(0, 0, 0), mirrored);
    h[from] = h[onto];
    return h;
}

// Two cubes of side 1 centred at the origin and above it: the first turned 45 degrees about x
// (its top is an edge along x), the second turned 45 degrees about y (its bottom is an edge along
// y), offset in x and y so that the edges cross away from their midpoints.
OxGeomBox EdgeUpAlongX() {
    return Centred(V(0, 0, 0), V(1, 0, 0), V(0, kC, kC), V(0, -kC, kC));
}

OxGeomBox EdgeDownAlongY(float height) {
    return Centred(V(0.3f, 0.3f, height), V(kC, 0, -kC), V(0, 1, 0), V(kC, 0, kC));
}

TEST(OxBox, CornersInTheirOwnOrderAndBounds) {
    const OxGeomBox box{V(1, 2, 3), V(-2, 0, 0), V(1, 1, 0), V(0, 1, 3)};
    ZeVector corners[8];
    OxGeomBoxCorners(&box, corners);
    const ZeVector expected[8] = {V(1, 2, 3), V(-1, 2, 3), V(2, 3, 3),  V(1, 3, 6),
                                  V(0, 3, 3), V(2, 4, 6),  V(-1, 3, 6), V(0, 4, 6)};
    for (int i = 0; i < 8; ++i) {
        EXPECT_TRUE(Near(corners[i], expected[i])) << i;
    }
    ZeVector hi, lo;
    OxGeomBoxBounds(&hi, &lo, &box);
    EXPECT_TRUE(Near(hi, V(2, 4, 6)));
    EXPECT_TRUE(Near(lo, V(-1, 2, 3)));
}

TEST(OxBox, BoxBoxSeparatingAxes) {
    const OxGeomBox unit = Cube(0, 0, 0);
    // Turned 45 degrees about z, its centre out along the diagonal from the unit cube's centre:
    // only its own face axis can separate the two.
    auto diagonal = [](float distance) {
        const float d = distance * kC;
        return Centred(V(0.5f + d, 0.5f + d, 0.5f), V(kC, kC, 0), V(-kC, kC, 0), V(0, 0, 1));
    };
    struct Case {
        const char* name;
        OxGeomBox a, b;
        int touch;
    } cases[] = {
        {"sharing a face", unit, Cube(1, 0, 0), 1},
        {"a face apart by 0.001", unit, Cube(1.001f, 0, 0), 0},
        {"sharing half a face", unit, Cube(1, 0.5f, 0), 1},
        {"half a face apart by 0.001", unit, Cube(1.001f, 0.5f, 0), 0},
        {"small one inside", unit, Cube(0.4f, 0.4f, 0.4f, 0.2f), 1},
        {"inside a large one", unit, Cube(-1, -1, -1, 3), 1},
        {"far apart", unit, Cube(5, 5, 5), 0},
        {"turned, overlapping", unit, diagonal(1.1f), 1},
        {"turned, apart on its own axis", unit, diagonal(1.3f), 0},
        {"crossing edges overlap", EdgeUpAlongX(), EdgeDownAlongY(1.40f), 1},
        {"crossing edges apart on their product axis", EdgeUpAlongX(), EdgeDownAlongY(1.42f), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OxGeomBoxBox(&c.a, &c.b), c.touch) << c.name;
        EXPECT_EQ(OxGeomBoxBox(&c.b, &c.a), c.touch) << c.name << ", swapped";
    }
}

TEST(OxBox, BoxCapsule) {
    const OxGeomBox unit = Cube(0, 0, 0);
    struct Case {
        const char* name;
        OxGeomCapsule capsule;
        int touch;
    } cases[] = {
        {"through", {V(0.5f, 0.5f, -1), V(0.5f, 0.5f, 2), 0.1f}, 1},
        {"beside, out of reach", {V(1.3f, 0.5f, -1), V(1.3f, 0.5f, 2), 0.25f}, 0},
        {"beside, in reach", {V(1.3f, 0.5f, -1), V(1.3f, 0.5f, 2), 0.35f}, 1},
        {"above, out of reach", {V(-1, 0.5f, 1.2f), V(2, 0.5f, 1.2f), 0.1f}, 0},
        {"above, in reach", {V(-1, 0.5f, 1.2f), V(2, 0.5f, 1.2f), 0.25f}, 1},
        // Off a vertical edge by 0.283: the box axes pass it, the direction to the axis decides.
        {"off an edge, out of reach", {V(1.2f, 1.2f, -1), V(1.2f, 1.2f, 2), 0.25f}, 0},
        {"off an edge, in reach", {V(1.2f, 1.2f, -1), V(1.2f, 1.2f, 2), 0.3f}, 1},
        {"zero length, in reach", {V(0.5f, 0.5f, 1.4f), V(0.5f, 0.5f, 1.4f), 0.5f}, 1},
        {"zero length, out of reach", {V(0.5f, 0.5f, 1.4f), V(0.5f, 0.5f, 1.4f), 0.35f}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OxGeomBoxCapsule(&unit, &c.capsule), c.touch) << c.name;
    }
}

TEST(OxBox, BoxSphere) {
    const OxGeomBox box = Cube(0, 0, 0, 2); // centre (1, 1, 1), half extents 1
    // The same box size turned 45 degrees about z around the origin; its corner on +x is at x = sqrt 2.
    const OxGeomBox turned = Centred(V(0, 0, 0), V(2 * kC, 2 * kC, 0), V(-2 * kC, 2 * kC, 0), V(0, 0, 2));
    struct Case {
        const char* name;
        const OxGeomBox* box;
        OxGeomSphere sphere;
        int touch;
    } cases[] = {
        {"3 beyond a face, radius 3", &box, {V(5, 1, 1), 3.0f}, 1},
        {"3 beyond a face, radius 2.9", &box, {V(5, 1, 1), 2.9f}, 0},
        {"inside", &box, {V(1.5f, 1, 1), 0.1f}, 1},
        {"0.625 off an edge, radius 0.625", &box, {V(2.375f, 2.5f, 1), 0.625f}, 1},
        {"0.625 off an edge, radius 0.62", &box, {V(2.375f, 2.5f, 1), 0.62f}, 0},
        {"3 off a corner, radius 3", &box, {V(-1, -2, 4), 3.0f}, 1},
        {"3 off a corner, radius 2.99", &box, {V(-1, -2, 4), 2.99f}, 0},
        {"1.0858 off a turned corner, radius 1.09", &turned, {V(2.5f, 0, 0), 1.09f}, 1},
        {"1.0858 off a turned corner, radius 1.08", &turned, {V(2.5f, 0, 0), 1.08f}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OxGeomBoxSphere(c.box, &c.sphere), c.touch) << c.name;
    }
}

TEST(OxBox, SegmentTriangleDistance) {
    const OxGeomTriangle floor{V(0, 0, 0), V(4, 0, 0), V(0, 4, 0)};
    const OxGeomTriangle collinear{V(0, 0, 0), V(1, 0, 0), V(3, 0, 0)};
    struct Case {
        const char* name;
        const OxGeomTriangle* triangle;
        ZeVector a, b;
        int through;
        float distance;
    } cases[] = {
        {"through", &floor, V(1, 1, 2), V(1, 1, -2), 1, 0.0f},
        {"through the plane beside an edge", &floor, V(2, -1, 1), V(2, -1, -1), 0, 1.0f},
        {"stopping short above", &floor, V(1, 1, 3), V(1, 1, 1), 0, 1.0f},
        {"parallel above", &floor, V(1, 1, 2), V(2, 1, 2), 0, 2.0f},
        {"parallel beside", &floor, V(-1, -1, 1), V(-1, 5, 1), 0, std::sqrt(2.0f)},
        {"in the plane beside", &floor, V(5, 1, 0), V(6, 1, 0), 0, std::sqrt(2.0f)},
        // No plane: the segment's distance from the corners' line.
        {"collinear corners", &collinear, V(2, -1, 1), V(2, 1, 1), 0, 1.0f},
    };
    for (const Case& c : cases) {
        float distance = -5.0f;
        EXPECT_EQ(OxGeomSegmentTriangleDistance(&c.a, &c.b, c.triangle, &distance), c.through) << c.name;
        EXPECT_NEAR(distance, c.distance, 1e-5f) << c.name;
        EXPECT_EQ(OxGeomSegmentTriangleDistance(&c.a, &c.b, c.triangle), c.through) << c.name;
    }
}

TEST(OxBox, HexaHexaFindsCornersAndEdgeMidpointsInside) {
    const Hexa unit = HexaOf(Cube(0, 0, 0));
    // Corner 2 on corner 1: face 0 becomes a triangle and its triangle (0, 2, 1) a line.
    const Hexa wedge = Collapsed(false, 2, 1);
    struct Case {
        const char* name;
        Hexa a, b;
        int touch;
    } cases[] = {
        {"a corner inside", unit, HexaOf(Cube(0.5f, 0.5f, 0.5f)), 1},
        {"apart", unit, HexaOf(Cube(2, 2, 2)), 0},
        {"sharing a face", unit, HexaOf(Cube(1, 0, 0)), 1},
        {"only edge midpoints inside", unit,
         HexaOf(OxGeomBox{V(-0.5f, 0.25f, 0.25f), V(2, 0, 0), V(0, 0.5f, 0), V(0, 0, 0.5f)}), 1},
        {"crossing edges are not found", HexaOf(EdgeUpAlongX()), HexaOf(EdgeDownAlongY(1.40f)), 0},
        {"collapsed face still bounds: inside", wedge, HexaOf(Cube(0.15f, 0.15f, 0.45f, 0.1f)), 1},
        {"collapsed face still bounds: below it", wedge, HexaOf(Cube(0.15f, 0.15f, -0.55f, 0.1f)), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OxGeomHexaHexa(c.a.data(), c.b.data()), c.touch) << c.name;
        EXPECT_EQ(OxGeomHexaHexa(c.b.data(), c.a.data()), c.touch) << c.name << ", swapped";
    }
}

TEST(OxBox, HexaSphere) {
    const Hexa unit = SphereOrder(Cube(0, 0, 0));
    // Corner 2 on corner 1: face 0 (the top, z = 1) is a triangle whose first triangle is a line,
    // and the cut-off side lies in the plane x + y + z = 2.
    const Hexa wedge = Collapsed(true, 2, 1);
    // Corners 2 and 3 on 1 and 0 as well: face 0 is a line and bounds nothing; the rest is a prism
    // under the plane y + z = 1.
    Hexa prism = wedge;
    prism[3] = prism[0];
    struct Case {
        const char* name;
        const Hexa* hexa;
        OxGeomSphere sphere;
        int touch;
    } cases[] = {
        {"centre inside, small radius", &unit, {V(0.5f, 0.5f, 0.5f), 0.1f}, 1},
        {"a corner within the radius", &unit, {V(1.2f, 1.2f, 1.2f), 0.35f}, 1},
        {"over a face, in reach", &unit, {V(0.5f, 0.5f, 1.3f), 0.35f}, 1},
        {"over a face, out of reach", &unit, {V(0.5f, 0.5f, 1.3f), 0.25f}, 0},
        {"far", &unit, {V(3, 3, 3), 1.0f}, 0},
        // 0.283 off an edge: two face distances of 0.2 together.
        {"off an edge, in reach", &unit, {V(1.2f, 0.5f, 1.2f), 0.3f}, 1},
        {"off an edge, out of reach", &unit, {V(1.2f, 0.5f, 1.2f), 0.28f}, 0},
        {"collapsed face, above it", &wedge, {V(0.2f, 0.2f, 1.5f), 0.3f}, 0},
        {"collapsed face, in reach", &wedge, {V(0.2f, 0.2f, 1.2f), 0.3f}, 1},
        {"collapsed face, centre inside", &wedge, {V(0.2f, 0.2f, 0.5f), 0.1f}, 1},
        {"beyond the cut-off side", &wedge, {V(0.8f, 0.8f, 1.1f), 0.2f}, 0},
        {"face on a line, centre inside", &prism, {V(0.5f, 0.2f, 0.3f), 0.05f}, 1},
        {"face on a line, beyond the slope", &prism, {V(0.5f, 0.7f, 0.7f), 0.2f}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OxGeomHexaSphere(c.hexa->data(), &c.sphere), c.touch) << c.name;
    }
    // The faces must be wound as the test expects: the mirrored order has its inside outside.
    const Hexa mirrored = HexaOf(Cube(0, 0, 0));
    const OxGeomSphere inside{V(0.5f, 0.5f, 0.5f), 0.1f};
    EXPECT_EQ(OxGeomHexaSphere(mirrored.data(), &inside), 0);
}

TEST(OxBox, HexaCapsuleInEitherWinding) {
    struct Case {
        const char* name;
        OxGeomCapsule capsule;
        int touch;
    } cases[] = {
        {"through a face", {V(0.5f, 0.5f, 0.5f), V(0.5f, 0.5f, 2), 0.1f}, 1},
        {"inside", {V(0.3f, 0.5f, 0.5f), V(0.7f, 0.5f, 0.5f), 0.1f}, 1},
        {"beside, out of reach", {V(1.3f, 0.5f, -1), V(1.3f, 0.5f, 2), 0.2f}, 0},
        {"beside, in reach of an edge", {V(1.3f, 0.5f, -1), V(1.3f, 0.5f, 2), 0.35f}, 1},
        {"far", {V(3, 3, 3), V(4, 4, 4), 0.5f}, 0},
    };
    for (const Case& c : cases) {
        for (int mirrored = 0; mirrored < 2; ++mirrored) {
            const Hexa h = HexaOf(Cube(0, 0, 0), mirrored != 0);
            EXPECT_EQ(OxGeomHexaCapsule(h.data(), &c.capsule), c.touch)
                << c.name << (mirrored ? ", mirrored" : "");
        }
    }
    // Shorter than 1e-4: the sphere test at a, with its winding.
    const Hexa h = SphereOrder(Cube(0, 0, 0));
    const OxGeomCapsule point_inside{V(0.5f, 0.5f, 0.5f), V(0.5f, 0.5f, 0.5f), 0.1f};
    const OxGeomCapsule point_near{V(0.5f, 0.5f, 1.3f), V(0.5f, 0.5f, 1.3f), 0.35f};
    const OxGeomCapsule point_far{V(0.5f, 0.5f, 1.3f), V(0.5f, 0.5f, 1.3f), 0.25f};
    EXPECT_EQ(OxGeomHexaCapsule(h.data(), &point_inside), 1);
    EXPECT_EQ(OxGeomHexaCapsule(h.data(), &point_near), 1);
    EXPECT_EQ(OxGeomHexaCapsule(h.data(), &point_far), 0);
}

} // namespace
