/*
 * Checks the geometry functions of ox_geometry.h against small shapes whose answers can be worked
 * out by hand. Most tests loop over a local table of inputs and expected results, and print a name
 * or a coordinate when a row fails. Segments and infinite lines share one type, an origin with a
 * direction vector, so the called function decides whether the ends count. Outputs are usually
 * filled with a marker before the call; afterwards Near compares x, y and z, while separate checks
 * show that w, or a whole unused output, kept the marker. Where an output may be omitted, the call
 * is often repeated without it and must give the same answer.
 */
#include "oxmere/ox_geometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

ZeVector V(float x, float y, float z, float w = 0.0f) {
    return ZeVector{x, y, z, w};
}

// The second argument is the offset to the far end, not the far end itself: Seg(V(1, 0, 0), V(4,
// 0, 0)) runs from x = 1 to x = 5.
OxGeomSegment Seg(const ZeVector& origin, const ZeVector& direction) {
    return OxGeomSegment{origin, direction};
}

// Covers the same points from the other end: origin (1, -1, 3) with direction (0, 2, 0) becomes
// origin (1, 1, 3) with direction (0, -2, 0). A zero direction gives the same point back.
OxGeomSegment Reversed(const OxGeomSegment& s) {
    return Seg(V(s.origin.x + s.direction.x, s.origin.y + s.direction.y, s.origin.z + s.direction.z),
               V(-s.direction.x, -s.direction.y, -s.direction.z));
}

OxGeomTriangle Tri(const ZeVector& a, const ZeVector& b, const ZeVector& c) {
    return OxGeomTriangle{a, b, c};
}

// An output's marker: functions that write nothing leave it, and w always keeps it.
constexpr float kMark = 77.0f;
// Has to be copied into an output again before each check for an untouched value, because earlier
// calls may have overwritten it. An expected result of 77 on all three axes would defeat the
// check, so the tables must avoid it.
const ZeVector kUnwritten = V(kMark, kMark, kMark, kMark);

::testing::AssertionResult Near(const ZeVector& v, const ZeVector& e, float eps = 1e-5f) {
    // The tolerance is absolute and applies per axis, not to the distance between the points. A
    // NaN component makes its comparison false and so ends in the failure below. The w component
    // is left out on purpose, since callers check it separately.
    if (std::fabs(v.x - e.x) <= eps && std::fabs(v.y - e.y) <= eps && std::fabs(v.z - e.z) <= eps) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "(" << v.x << ", " << v.y << ", " << v.z << ") is not (" << e.x
                                         << ", " << e.y << ", " << e.z << ")";
}

// Exact comparison is right here because the marker is only ever copied, never computed.
bool Unwritten(const ZeVector& v) {
    return v.x == kMark && v.y == kMark && v.z == kMark && v.w == kMark;
}

const float kRoot2 = std::sqrt(2.0f);

// ---- measures ----------------------------------------------------------------------------------

TEST(OxGeometry, SegmentParamIsMeasuredOnTheDominantAxis) {
    struct Case {
        ZeVector origin, direction, point;
        float t;
    } cases[] = {
        {V(1, 1, 1), V(2, 1, 0), V(2, 100, 5), 0.5f},    // x dominant; y and z ignored
        {V(0, 0, 0), V(1, -3, 2), V(7, 1.5f, 9), -0.5f}, // y
        {V(0, 0, 0), V(1, 1, -4), V(9, 9, -8), 2.0f},    // z
        {V(0, 0, 0), V(2, -2, 1), V(1, 7, 7), 0.5f},     // x and y tie: x
        {V(0, 0, 0), V(0, 3, 3), V(5, 1.5f, 9), 0.5f},   // y and z tie: y
        {V(1, 2, 3), V(0, 0, 0), V(3, 4, 5), 0.0f},      // zero direction: 0, no division
    };
    for (const Case& c : cases) {
        const OxGeomSegment s = Seg(c.origin, c.direction);
        // The parameter is (point - origin) / direction on the axis where the direction is largest
        // in magnitude. In the first row that is x, (2 - 1) / 2 = 0.5, although the point is far
        // from the line. Each expected value is exact in binary, so no tolerance is needed.
        EXPECT_EQ(OxGeomSegmentParam(&c.point, &s), c.t) << c.point.x;
    }
}

// The first two rows bracket the threshold: 0.05 off the line is reported as 0, while 0.2 comes
// back unchanged. Only the distance is snapped; the foot is still the projection. In the third row
// the parameter is (-2 - 1) / 4 = -0.75, which is not clamped, so the foot is at x = 1 - 3 = -2.
TEST(OxGeometry, PointLineDistanceCountsPointsWithinATenthAsOnTheLine) {
    struct Case {
        OxGeomSegment line;
        ZeVector point;
        float distance;
        ZeVector foot;
    } cases[] = {
        {Seg(V(1, 0, 0), V(4, 0, 0)), V(3, 0.05f, 0), 0.0f, V(3, 0, 0)},
        {Seg(V(1, 0, 0), V(4, 0, 0)), V(3, 0.2f, 0), 0.2f, V(3, 0, 0)},
        {Seg(V(1, 0, 0), V(4, 0, 0)), V(-2, 0, 3), 3.0f, V(-2, 0, 0)}, // behind the origin: a line
        {Seg(V(0, 0, 0), V(1, 1, 0)), V(0, 2, 0), kRoot2, V(1, 1, 0)},
        {Seg(V(1, 2, 3), V(0, 0, 0)), V(1, 2, 7), 4.0f, V(1, 2, 3)}, // zero direction: the origin
    };
    for (const Case& c : cases) {
        ZeVector foot = kUnwritten;
        EXPECT_NEAR(OxGeomPointLineDistance(&c.point, &c.line, &foot), c.distance, 1e-5f) << c.point.y;
        EXPECT_TRUE(Near(foot, c.foot));
        EXPECT_EQ(foot.w, kMark);
        // The foot is an optional last argument, and leaving it out must not change the distance.
        EXPECT_NEAR(OxGeomPointLineDistance(&c.point, &c.line), c.distance, 1e-5f);
    }
}

// Normals need not have unit length. For the first row the offset (1, 1, 3) dotted with (0, 0, 5)
// is 15; dividing by the length 5 gives the distance 3, and moving the point back by 15 / 25 of
// the normal puts the foot at z = 5 - 3 = 2.
TEST(OxGeometry, PointPlaneDistanceIsUnsignedWithTheFootOnThePlane) {
    struct Case {
        OxGeomPlane plane;
        ZeVector point;
        float distance;
        ZeVector foot;
    } cases[] = {
        {{V(0, 0, 2), V(0, 0, 5)}, V(1, 1, 5), 3.0f, V(1, 1, 2)},  // normal of length 5
        {{V(0, 0, 2), V(0, 0, 5)}, V(1, 1, -1), 3.0f, V(1, 1, 2)}, // the other side
        {{V(0, 0, 2), V(0, 0, 5)}, V(4, 5, 2), 0.0f, V(4, 5, 2)},
        {{V(0, 0, 0), V(1, 1, 0)}, V(2, 0, 0), kRoot2, V(1, -1, 0)},
        {{V(0, 0, 0), V(0, -1, 0)}, V(3, -4000, 1), 4000.0f, V(3, 0, 1)},
        // A zero normal leaves only the plane's point.
        {{V(1, 2, 3), V(0, 0, 0)}, V(1, 2, 7), 4.0f, V(1, 2, 3)},
    };
    for (const Case& c : cases) {
        ZeVector foot = kUnwritten;
        // Near 4000 neighbouring floats are about 0.00024 apart, so for that row this tolerance
        // accepts only the exact value.
        EXPECT_NEAR(OxGeomPointPlaneDistance(&c.point, &c.plane, &foot), c.distance, 1e-5f) << c.point.x;
        EXPECT_TRUE(Near(foot, c.foot));
        EXPECT_EQ(foot.w, kMark);
    }
}

// Two vectors are parallel when the ratios of their components agree on the axes that are
// compared; an axis where both are zero is skipped. For (1, 2, 3) and (2, 4, 6) the ratios all
// match, while a last component of 3.01 against 3 is already too different. Two zero vectors have
// every axis skipped and count as parallel.
TEST(OxGeometry, ParallelTestsComparePerAxisRatios) {
    struct Case {
        ZeVector a, b;
        int parallel;
    } cases[] = {
        {V(1, 0, 0), V(-2, 0, 0), 1},     // opposite directions
        {V(1, 0, 0), V(1, 0.001f, 0), 0}, // a zero against a small non-zero
        {V(5e-5f, 1, 0), V(0, 1, 0), 0},  // a small non-zero against a zero
        {V(1, 2, 3), V(2, 4, 6), 1},
        {V(1, 2, 3), V(-0.5f, -1, -1.5f), 1},
        {V(1, 2, 3), V(1, 2, 3.01f), 0},
        {V(0, 2, 4), V(0, 1, 2), 1}, // x skipped
        {V(0, 2, 4), V(0, 1, 3), 0},
        // One axis skipped: the two remaining ratios (1 and 5e-5) must agree; the skipped axis is
        // not a ratio of 0 to compare with.
        {V(1, 1.5e-4f, 0), V(1, 3, 0), 0},
        {V(0, 0, 0), V(0, 0, 0), 1},
        {V(0, 0, 0), V(1, 0, 0), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OxGeomIsParallel(&c.a, &c.b), c.parallel) << c.a.x << " " << c.a.y << " " << c.a.z;
        // The origins are arbitrary and differ, so the line and plane versions must give the
        // answer of the bare vectors, whatever the positions.
        const OxGeomSegment l1 = Seg(V(9, 9, 9), c.a), l2 = Seg(V(-3, 0, 1), c.b);
        EXPECT_EQ(OxGeomLinesParallel(&l1, &l2), c.parallel);
        const OxGeomPlane p1{V(9, 9, 9), c.a}, p2{V(-3, 0, 1), c.b};
        EXPECT_EQ(OxGeomPlanesParallel(&p1, &p2), c.parallel);
    }

    // The second and third rows bracket the tolerance: a dot product of 5e-5 still counts as
    // perpendicular, 0.001 does not.
    struct Perpendicular {
        ZeVector a, b;
        int perpendicular;
    } perpendicular[] = {
        {V(1, 0, 0), V(0, 3, 0), 1},
        {V(1, 0, 0), V(5e-5f, 1, 0), 1},
        {V(1, 0, 0), V(0.001f, 1, 0), 0},
        {V(1, 0, 0), V(-1, 0, 0), 0},
    };
    for (const Perpendicular& c : perpendicular) {
        const OxGeomSegment l1 = Seg(V(0, 0, 0), c.a), l2 = Seg(V(0, 0, 0), c.b);
        EXPECT_EQ(OxGeomLinesPerpendicular(&l1, &l2), c.perpendicular) << c.b.x;
    }
}

TEST(OxGeometry, NormalsAndConversionsWriteOnlyXyz) {
    const OxGeomTriangle t = Tri(V(1, 1, 1), V(3, 1, 1), V(1, 4, 1));
    ZeVector n = kUnwritten;
    // The normal is the cross product (b - a) x (c - a), not scaled to unit length: (2, 0, 0) x
    // (0, 3, 0) = (0, 0, 6), whose length is twice the triangle's area.
    OxGeomTriangleNormal(&n, &t);
    EXPECT_TRUE(Near(n, V(0, 0, 6)));
    EXPECT_EQ(n.w, kMark);
    ZeVector m = kUnwritten;
    // Swapping two corners turns the normal round, so the order of the corners decides which side
    // it faces. The function also returns its output pointer.
    EXPECT_EQ(OxGeomNormal3(&m, &t.a, &t.c, &t.b), &m);
    EXPECT_TRUE(Near(m, V(0, 0, -6)));

    // Both points carry a w of 9, so copying a whole vector instead of x, y and z would show up in
    // the w check on the segment's origin.
    const ZeVector start = V(1, 2, 3, 9), end = V(4, 6, 3, 9);
    OxGeomSegment s{kUnwritten, kUnwritten};
    OxGeomPointsToSegment(&s, &start, &end);
    EXPECT_TRUE(Near(s.origin, start));
    EXPECT_TRUE(Near(s.direction, V(3, 4, 0)));
    EXPECT_EQ(s.origin.w, kMark);
    // The capsule's ends are given in the opposite order from the points above, so the expected
    // direction is negated. That also proves the second conversion really overwrote the reused
    // segment.
    const OxGeomCapsule capsule{end, start, 0.5f};
    OxGeomCapsuleToSegment(&s, &capsule);
    EXPECT_TRUE(Near(s.origin, end));
    EXPECT_TRUE(Near(s.direction, V(-3, -4, 0)));

    const ZeVector a = V(1, 0, 0), b = V(0, 1, 0), c = V(0, 0, 1);
    OxGeomTriangle u{kUnwritten, kUnwritten, kUnwritten};
    // The three calls build on one triangle and their order matters: the corners must still hold
    // the marker when a call is expected to skip them. The full call, which fills c, therefore
    // comes last.
    OxGeomSetPoints(&u, &a, nullptr, &c); // c needs b as well
    EXPECT_TRUE(Near(u.a, a));
    EXPECT_TRUE(Unwritten(u.b));
    EXPECT_TRUE(Unwritten(u.c));
    OxGeomSetPoints(&u, &c, &b);
    EXPECT_TRUE(Near(u.a, c));
    EXPECT_TRUE(Near(u.b, b));
    EXPECT_TRUE(Unwritten(u.c));
    OxGeomSetPoints(&u, &a, &b, &c);
    EXPECT_TRUE(Near(u.c, c));
}

// The test projects along the largest component of the normal and works in the two axes that
// remain. Edges and corners count as inside. For the xy triangle the sloping edge is x + y = 4, so
// (2, 2) is in and (3, 3) is out.
TEST(OxGeometry, PointInTriangleWorksInTheTrianglesDominantPlane) {
    const OxGeomTriangle xy = Tri(V(0, 0, 1), V(4, 0, 1), V(0, 4, 1));     // drops z
    const OxGeomTriangle yz = Tri(V(2, 0, 0), V(2, 0, 4), V(2, 4, 0));     // drops x
    // With y dropped, the corners become (0, 0), (4, 0) and (0, 4) in x and z. The point (1, 0.5,
    // 1) falls inside as (1, 1), and (3, 0.75, 3) falls outside as (3, 3).
    const OxGeomTriangle tilted = Tri(V(0, 0, 0), V(4, 1, 0), V(0, 1, 4)); // normal (4, -16, 4): drops y
    const OxGeomTriangle collinear = Tri(V(0, 0, 0), V(1, 1, 1), V(2, 2, 2));
    // Corners a and b are equal, so the normal is zero and there is no plane to project into; even
    // a point equal to a corner is not inside.
    const OxGeomTriangle coinciding = Tri(V(1, 1, 1), V(1, 1, 1), V(1, 2, 3));
    struct Case {
        const OxGeomTriangle* triangle;
        ZeVector point;
        int inside;
    } cases[] = {
        {&xy, V(1, 1, 1), 1},         {&xy, V(1, 1, 50), 1}, // the dropped coordinate plays no part
        {&xy, V(2, 2, 1), 1},                                // on the sloping edge
        {&xy, V(0, 2, 1), 1},                                // on the edge parallel to the second coordinate
        {&xy, V(4, 0, 1), 1},                                // a corner
        {&xy, V(3, 3, 1), 0},                                // beyond the sloping edge
        {&xy, V(-1, 1, 1), 0},                               // beyond the vertical edge
        {&xy, V(1, -1, 1), 0},                               // beyond a-b
        {&yz, V(2, 1, 1), 1},         {&yz, V(2, 3, 3), 0},        {&tilted, V(1, 0.5f, 1), 1},
        {&tilted, V(3, 0.75f, 3), 0}, {&collinear, V(1, 1, 1), 0}, // no inside, even on the corners' line
        {&coinciding, V(1, 1, 1), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OxGeomPointInTriangle(&c.point, c.triangle), c.inside)
            << c.point.x << " " << c.point.y << " " << c.point.z;
    }
}

// ---- closest points ----------------------------------------------------------------------------

TEST(OxGeometry, PointSegmentClosestClampsToTheEnds) {
    const OxGeomSegment s = Seg(V(1, 0, 0), V(4, 0, 0));
    struct Case {
        OxGeomSegment segment;
        ZeVector point;
        float distance;
        ZeVector closest;
    } cases[] = {
        {s, V(3, 2, 0), 2.0f, V(3, 0, 0)},
        {s, V(-1, 0, 2), std::sqrt(8.0f), V(1, 0, 0)},
        {s, V(8, 3, 0), std::sqrt(18.0f), V(5, 0, 0)},
        {s, V(2, 0.05f, 0), 0.05f, V(2, 0, 0)}, // the true distance, not the line test's 0
        {Seg(V(1, 1, 1), V(0, 0, 0)), V(1, 1, 4), 3.0f, V(1, 1, 1)},
    };
    for (const Case& c : cases) {
        ZeVector closest = kUnwritten;
        EXPECT_NEAR(OxGeomPointSegmentClosest(&closest, &c.point, &c.segment), c.distance, 1e-5f)
            << c.point.x;
        EXPECT_TRUE(Near(closest, c.closest));
        EXPECT_EQ(closest.w, kMark);
        // The output comes first in this function, so omitting it takes an explicit null.
        EXPECT_NEAR(OxGeomPointSegmentClosest(nullptr, &c.point, &c.segment), c.distance, 1e-5f);
    }
}

// Parallel segments that overlap have many equally near pairs. The table fixes which one is
// wanted: for the overlap from x = 2 to x = 4 it is x = 2, the end nearer the first segment's
// origin, whichever way the second segment runs.
TEST(OxGeometry, SegmentSegmentClosestWhicheverWayTheSecondRuns) {
    const OxGeomSegment x4 = Seg(V(0, 0, 0), V(4, 0, 0));
    struct Case {
        const char* name;
        OxGeomSegment s1, s2;
        float distance;
        ZeVector p1, p2;
    } cases[] = {
        {"crossing", x4, Seg(V(2, -2, 0), V(0, 4, 0)), 0.0f, V(2, 0, 0), V(2, 0, 0)},
        {"skew above", x4, Seg(V(1, -1, 3), V(0, 2, 0)), 3.0f, V(1, 0, 0), V(1, 0, 3)},
        {"parallel overlapping", x4, Seg(V(2, 1, 0), V(4, 0, 0)), 1.0f, V(2, 0, 0), V(2, 1, 0)},
        {"parallel beyond the end", x4, Seg(V(6, 1, 0), V(2, 0, 0)), std::sqrt(5.0f), V(4, 0, 0), V(6, 1, 0)},
        {"parallel before the start", x4, Seg(V(-3, 1, 0), V(2, 0, 0)), kRoot2, V(0, 0, 0), V(-1, 1, 0)},
        {"first clamped", x4, Seg(V(6, -1, 1), V(0, 2, 0)), std::sqrt(5.0f), V(4, 0, 0), V(6, 0, 1)},
        {"second clamped", x4, Seg(V(2, 1, 1), V(0, 2, 0)), kRoot2, V(2, 0, 0), V(2, 1, 1)},
        // The lines meet nearest at the first's origin, beyond the second's start: once the second
        // is clamped, the first point moves to the foot of that start.
        {"second clamped, first moved", x4, Seg(V(1, 1, 1), V(1, 1, 0)), kRoot2, V(1, 0, 0), V(1, 1, 1)},
        {"point and segment", Seg(V(1, 5, 0), V(0, 0, 0)), x4, 5.0f, V(1, 5, 0), V(1, 0, 0)},
        {"segment and point", x4, Seg(V(2, 3, 0), V(0, 0, 0)), 3.0f, V(2, 0, 0), V(2, 3, 0)},
        {"two points", Seg(V(1, 1, 1), V(0, 0, 0)), Seg(V(1, 1, 3), V(0, 0, 0)), 2.0f, V(1, 1, 1),
         V(1, 1, 3)},
    };
    for (const Case& c : cases) {
        // Turning the second segment round moves a clamp from one end to the other, while the
        // points must stay the same. In "second clamped" the lines come nearest at parameter -0.5,
        // which is limited to 0; reversed, the origin is (2, 3, 1) and the parameter 1.5 is
        // limited to 1. Both give (2, 1, 1).
        for (int reversed = 0; reversed < 2; ++reversed) {
            const OxGeomSegment s2 = reversed ? Reversed(c.s2) : c.s2;
            ZeVector p1 = kUnwritten, p2 = kUnwritten;
            EXPECT_NEAR(OxGeomSegmentSegmentClosest(&p1, &p2, &c.s1, &s2), c.distance, 1e-5f)
                << c.name << (reversed ? " reversed" : "");
            EXPECT_TRUE(Near(p1, c.p1)) << c.name << (reversed ? " reversed" : "");
            EXPECT_TRUE(Near(p2, c.p2)) << c.name << (reversed ? " reversed" : "");
            EXPECT_EQ(p1.w, kMark);
            EXPECT_NEAR(OxGeomSegmentSegmentClosest(nullptr, nullptr, &c.s1, &s2), c.distance, 1e-5f);
        }
    }
}

// Nothing is clamped here. The skew pair comes nearest at parameter 5 / 2 = 2.5 on the first line
// and 3 on the second, both outside 0..1.
TEST(OxGeometry, LineLineClosestOnInfiniteLines) {
    const OxGeomSegment x2 = Seg(V(0, 0, 0), V(2, 0, 0));
    ZeVector p1 = kUnwritten, p2 = kUnwritten;
    const OxGeomSegment skew = Seg(V(5, -3, 2), V(0, 1, 0));
    EXPECT_NEAR(OxGeomLineLineClosest(&x2, &skew, &p1, &p2), 2.0f, 1e-5f);
    EXPECT_TRUE(Near(p1, V(5, 0, 0))); // beyond the direction's end: lines have none
    EXPECT_TRUE(Near(p2, V(5, 0, 2)));

    const OxGeomSegment diagonal = Seg(V(0, 0, 0), V(1, 1, 0)), upright = Seg(V(2, 0, 0), V(0, 3, 0));
    EXPECT_NEAR(OxGeomLineLineClosest(&diagonal, &upright, &p1, &p2), 0.0f, 1e-5f);
    EXPECT_TRUE(Near(p1, V(2, 2, 0)));
    EXPECT_TRUE(Near(p2, V(2, 2, 0)));

    // Parallel: line 1's origin from line 2, and no point.
    p1 = p2 = kUnwritten;
    const OxGeomSegment parallel = Seg(V(0, 3, 4), V(-3, 0, 0));
    EXPECT_NEAR(OxGeomLineLineClosest(&x2, &parallel, &p1, &p2), 5.0f, 1e-5f);
    EXPECT_TRUE(Unwritten(p1));
    EXPECT_TRUE(Unwritten(p2));
    EXPECT_NEAR(OxGeomLineLineClosest(&x2, &skew), 2.0f, 1e-5f);
}

// An answer of 0 has two meanings: the line crosses the plane, or it lies in it. Only a crossing
// writes the output, so a caller needs a marker like this one to tell them apart. In "beyond the
// direction" z reaches 1 at parameter 1 / 0.25 = 4, which is allowed because the line is infinite.
TEST(OxGeometry, LinePlaneAnswersZeroAndTheCrossingOrTheDistance) {
    const OxGeomPlane z1{V(0, 0, 1), V(0, 0, 3)};
    struct Case {
        const char* name;
        OxGeomSegment line;
        OxGeomPlane plane;
        float answer;
        bool written;
        ZeVector crossing;
    } cases[] = {
        {"straight", Seg(V(1, 2, 5), V(0, 0, -2)), z1, 0.0f, true, V(1, 2, 1)},
        {"beyond the direction", Seg(V(0, 0, 0), V(0.25f, 0.25f, 0.25f)), z1, 0.0f, true, V(1, 1, 1)},
        {"parallel", Seg(V(0, 0, 5), V(1, 0, 0)), z1, 4.0f, false, V(0, 0, 0)},
        {"in the plane", Seg(V(0, 0, 1), V(1, 1, 0)), z1, 0.0f, false, V(0, 0, 0)},
        {"zero normal", Seg(V(1, 1, 4), V(1, 0, 0)), {V(1, 1, 1), V(0, 0, 0)}, 3.0f, false, V(0, 0, 0)},
    };
    for (const Case& c : cases) {
        ZeVector crossing = kUnwritten;
        EXPECT_NEAR(OxGeomLinePlane(&c.line, &c.plane, &crossing), c.answer, 1e-5f) << c.name;
        if (c.written) {
            EXPECT_TRUE(Near(crossing, c.crossing)) << c.name;
            EXPECT_EQ(crossing.w, kMark);
        } else {
            EXPECT_TRUE(Unwritten(crossing)) << c.name;
        }
    }
}

// The direction is the cross product of the normals, unscaled, so normals of length 2 give (0, 4,
// 0) instead of (0, 1, 0). The origin is the point of the common line nearest the world origin:
// the planes z = 2 and x = 3 give (3, 0, 2). If there is no such line, the distance is returned
// and origin and direction are set to zero, unlike the line functions, which leave their outputs
// alone.
TEST(OxGeometry, PlanePlaneGivesTheLineNearestTheOriginOrTheDistance) {
    struct Case {
        const char* name;
        OxGeomPlane p1, p2;
        float answer;
        ZeVector origin, direction;
    } cases[] = {
        {"perpendicular", {V(7, 7, 2), V(0, 0, 1)}, {V(3, -5, 9), V(1, 0, 0)}, 0.0f, V(3, 0, 2), V(0, 1, 0)},
        {"long normals", {V(7, 7, 2), V(0, 0, 2)}, {V(3, -5, 9), V(2, 0, 0)}, 0.0f, V(3, 0, 2), V(0, 4, 0)},
        {"oblique", {V(0, 0, 0), V(0, 0, 1)}, {V(2, 0, 0), V(1, 0, 1)}, 0.0f, V(2, 0, 0), V(0, 1, 0)},
        {"parallel", {V(0, 0, 2), V(0, 0, 1)}, {V(5, 5, -1), V(0, 0, -4)}, 3.0f, V(0, 0, 0), V(0, 0, 0)},
        // No direction for a line (the determinant is 0): handled as parallel planes.
        {"second normal zero",
         {V(0, 0, 2), V(0, 0, 1)},
         {V(0, 0, 5), V(0, 0, 0)},
         3.0f,
         V(0, 0, 0),
         V(0, 0, 0)},
        {"first normal zero",
         {V(1, 0, 7), V(0, 0, 0)},
         {V(0, 0, 2), V(0, 0, 1)},
         5.0f,
         V(0, 0, 0),
         V(0, 0, 0)},
        {"too short to compare",
         {V(4, 0, 0), V(1, 0, 0)},
         {V(1, 0, 0), V(5e-5f, 0, 0)},
         3.0f,
         V(0, 0, 0),
         V(0, 0, 0)},
    };
    for (const Case& c : cases) {
        OxGeomSegment line{kUnwritten, kUnwritten};
        EXPECT_NEAR(OxGeomPlanePlane(&c.p1, &c.p2, &line), c.answer, 1e-5f) << c.name;
        EXPECT_TRUE(Near(line.origin, c.origin)) << c.name;
        EXPECT_TRUE(Near(line.direction, c.direction)) << c.name;
        EXPECT_EQ(line.origin.w, kMark);
        // The line is optional, and the answer must be the same without it.
        EXPECT_NEAR(OxGeomPlanePlane(&c.p1, &c.p2), c.answer, 1e-5f) << c.name;
    }
}

// ---- spheres and capsules ----------------------------------------------------------------------

TEST(OxGeometry, SpheresTouchUpToTheSumOfTheirRadii) {
    struct Case {
        OxGeomSphere a, b;
        int touch;
        ZeVector pushed;
    } cases[] = {
        {{V(2, 0, 0), 1}, {V(0, 0, 0), 1}, 1, V(2, 0, 0)}, // exactly touching
        {{V(2.0001f, 0, 0), 1}, {V(0, 0, 0), 1}, 0, V(0, 0, 0)},
        {{V(1, 0, 0), 1}, {V(0, 0, 0), 1}, 1, V(2, 0, 0)},
        {{V(1, 1, 0), 1}, {V(0, 0, 0), 1}, 1, V(kRoot2, kRoot2, 0)},
        {{V(1, 2, 3), 1}, {V(1, 2, 3), 2}, 1, V(1, 5, 3)}, // equal centres: straight up
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OxGeomSphereSphere(&c.a, &c.b), c.touch) << c.a.centre.x;
        // A fresh marker for each row is what lets the last branch show that spheres apart leave
        // the output untouched.
        ZeVector pushed = kUnwritten;
        EXPECT_EQ(OxGeomSphereSpherePush(&c.a, &c.b, &pushed), c.touch);
        if (c.touch) {
            EXPECT_TRUE(Near(pushed, c.pushed)) << c.a.centre.x;
            EXPECT_EQ(pushed.w, kMark);
        } else {
            EXPECT_TRUE(Unwritten(pushed));
        }
        EXPECT_EQ(OxGeomSphereSpherePush(&c.a, &c.b), c.touch);
    }
}

// The sphere's radius is 0.5 throughout, so contact begins at 1.5 from the nearest point of the
// axis. For "above b" the offset from b is (0.6, 0.8) with length 1; stretched to 1.5 it is (0.9,
// 1.2), which puts the centre at (0.9, 5.2). The point (1.2, -1) is only 1.2 from the infinite
// line but about 1.56 from a, so it must not touch.
TEST(OxGeometry, SphereCapsuleAlongTheAxisAndAroundTheEnds) {
    const OxGeomCapsule upright{V(0, 0, 0), V(0, 4, 0), 1.0f};
    const OxGeomCapsule ball{V(0, 0, 0), V(0, 0, 0), 1.0f};
    struct Case {
        const char* name;
        const OxGeomCapsule* capsule;
        ZeVector centre;
        int touch;
        ZeVector pushed;
    } cases[] = {
        {"beside", &upright, V(1.4f, 2, 0), 1, V(1.5f, 2, 0)},
        {"too far beside", &upright, V(1.6f, 2, 0), 0, V(0, 0, 0)},
        {"below a", &upright, V(0, -1.4f, 0), 1, V(0, -1.5f, 0)},
        {"above b", &upright, V(0.6f, 4.8f, 0), 1, V(0.9f, 5.2f, 0)},
        {"too far above b", &upright, V(0, 5.6f, 0), 0, V(0, 0, 0)},
        {"near the line, far from a", &upright, V(1.2f, -1, 0), 0, V(0, 0, 0)},
        {"near the line and a", &upright, V(1, -1, 0), 1, V(1.5f / kRoot2, -1.5f / kRoot2, 0)},
        {"on the axis", &upright, V(0, 2, 0), 1, V(0, 3.5f, 0)},
        {"zero length", &ball, V(0, 1.4f, 0), 1, V(0, 1.5f, 0)},
        {"zero length, far", &ball, V(0, 1.6f, 0), 0, V(0, 0, 0)},
    };
    for (const Case& c : cases) {
        const OxGeomSphere sphere{c.centre, 0.5f};
        EXPECT_EQ(OxGeomSphereCapsule(&sphere, c.capsule), c.touch) << c.name;
        ZeVector pushed = kUnwritten;
        EXPECT_EQ(OxGeomSphereCapsulePush(&sphere, c.capsule, &pushed), c.touch) << c.name;
        if (c.touch) {
            EXPECT_TRUE(Near(pushed, c.pushed)) << c.name;
        } else {
            EXPECT_TRUE(Unwritten(pushed)) << c.name;
        }
    }
}

// Here the output is an offset for the first capsule, not a position. In "overlapping" the axes
// are 0.8 apart and the radii add up to 1, so the first moves 0.2 away from the second, towards
// negative z.
TEST(OxGeometry, CapsulePushSeparatesAlongTheClosestPoints) {
    const OxGeomCapsule along_x{V(0, 0, 0), V(4, 0, 0), 0.5f};
    struct Case {
        const char* name;
        OxGeomCapsule other;
        int touch;
        ZeVector push;
    } cases[] = {
        {"apart", {V(2, -2, 1.5f), V(2, 2, 1.5f), 0.5f}, 0, V(0, 0, 0)},
        {"overlapping", {V(2, -2, 0.8f), V(2, 2, 0.8f), 0.5f}, 1, V(0, 0, -0.2f)},
        {"just touching", {V(2, -2, 1), V(2, 2, 1), 0.5f}, 1, V(0, 0, 0)},
        {"axes crossing", {V(2, -2, 0), V(2, 2, 0), 0.5f}, 1, V(0, 0, 0)},
        {"parallel", {V(2, 0.6f, 0), V(6, 0.6f, 0), 0.5f}, 1, V(0, -0.4f, 0)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OxGeomCapsuleCapsule(&along_x, &c.other), c.touch) << c.name;
        ZeVector push = kUnwritten;
        EXPECT_EQ(OxGeomCapsuleCapsulePush(&push, &along_x, &c.other), c.touch) << c.name;
        // This output is written in every row, and it is zero when the capsules are apart, just
        // touching or have crossing axes. Only the return value tells those cases apart.
        EXPECT_TRUE(Near(push, c.push)) << c.name;
        EXPECT_EQ(push.w, kMark);
    }
}

// ---- points, segments and triangles ------------------------------------------------------------

TEST(OxGeometry, PointOnSegment) {
    const OxGeomSegment s = Seg(V(1, 1, 0), V(2, 2, 0));
    const OxGeomSegment none = Seg(V(1, 1, 0), V(0, 0, 0));
    struct Case {
        const OxGeomSegment* segment;
        ZeVector point;
        int on;
    } cases[] = {
        {&s, V(1, 1, 0), 1}, {&s, V(2, 2, 0), 1},    {&s, V(3, 3, 0), 1},    {&s, V(4, 4, 0), 0},
        {&s, V(0, 0, 0), 0}, {&s, V(2, 2.1f, 0), 0}, {&none, V(1, 1, 0), 1}, {&none, V(1, 2, 0), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OxGeomPointOnSegment(&c.point, c.segment), c.on) << c.point.x << " " << c.point.y;
    }
}

// A right triangle in the plane z = 0 whose sloping edge is x + y = 4; both triangle tests below
// use it.
const OxGeomTriangle kFloor = Tri(V(0, 0, 0), V(4, 0, 0), V(0, 4, 0));
const OxGeomTriangle kCollinear = Tri(V(0, 0, 0), V(1, 0, 0), V(3, 0, 0)); // longest edge c-a

// A proper triangle is tested by where the segment meets its plane: "slanting through" reaches z =
// 0 halfway, at (1, 1, 0), which is inside. Corners in a line are replaced by their longest edge
// with a margin of 0.01, and corners that nearly coincide by the point a.
TEST(OxGeometry, SegmentTriangleOnProperAndDegenerateTriangles) {
    // The segment aimed at this triangle passes through (0.025, 1.5, 0), the middle of b-c, which
    // is the longest edge.
    const OxGeomTriangle sliver = Tri(V(0, 0, 0), V(0.05f, 0, 0), V(0, 3, 0)); // a-b too short
    // All edges are 0.05 or a little more. The second segment aimed at it passes about 0.08 from a
    // and must miss.
    const OxGeomTriangle dot = Tri(V(1, 1, 1), V(1.05f, 1, 1), V(1, 1.05f, 1));
    struct Case {
        const char* name;
        const OxGeomTriangle* triangle;
        OxGeomSegment segment;
        int touch;
    } cases[] = {
        {"through", &kFloor, Seg(V(1, 1, 2), V(0, 0, -4)), 1},
        {"ending on the plane", &kFloor, Seg(V(1, 1, 2), V(0, 0, -2)), 1},
        {"starting on the plane", &kFloor, Seg(V(1, 1, 0), V(0, 0, 3)), 1},
        {"stopping short", &kFloor, Seg(V(1, 1, 2), V(0, 0, -1)), 0},
        {"through the plane outside", &kFloor, Seg(V(3, 3, 2), V(0, 0, -4)), 0},
        {"slanting through", &kFloor, Seg(V(0, 0, 2), V(2, 2, -4)), 1},
        {"parallel above", &kFloor, Seg(V(0, 0, 1), V(4, 4, 0)), 0},
        {"in the plane, starting inside", &kFloor, Seg(V(1, 1, 0), V(0.5f, 0, 0)), 1},
        {"in the plane, crossing an edge", &kFloor, Seg(V(-1, 1, 0), V(3, 0, 0)), 1},
        {"in the plane, outside", &kFloor, Seg(V(5, 5, 0), V(1, 0, 0)), 0},
        {"collinear, within 0.01 of the longest edge", &kCollinear, Seg(V(2, -1, 0.005f), V(0, 2, 0)), 1},
        {"collinear, 0.02 from it", &kCollinear, Seg(V(2, -1, 0.02f), V(0, 2, 0)), 0},
        {"collinear, past its end", &kCollinear, Seg(V(4, -1, 0), V(0, 2, 0)), 0},
        {"short edge, across b-c", &sliver, Seg(V(0.025f, 1.5f, -1), V(0, 0, 2)), 1},
        {"point-like, through a", &dot, Seg(V(0, 0, 0), V(2, 2, 2)), 1},
        {"point-like, past a", &dot, Seg(V(0, 0, 0), V(2, 2, 2.2f)), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OxGeomSegmentTriangle(&c.segment, c.triangle), c.touch) << c.name;
    }
}

// Tolerances are tighter here than for segments: 0.001 off the plane, or beside the longest edge
// of collinear corners, is already a miss. Only a point-like triangle allows 0.01, so 0.005 from a
// touches and 0.02 does not.
TEST(OxGeometry, PointTriangleOnProperAndDegenerateTriangles) {
    // The corners are only 5e-5 from a, a thousand times closer than in the segment test's
    // point-like triangle.
    const OxGeomTriangle dot = Tri(V(1, 1, 1), V(1.00005f, 1, 1), V(1, 1.00005f, 1));
    struct Case {
        const char* name;
        const OxGeomTriangle* triangle;
        ZeVector point;
        int touch;
    } cases[] = {
        {"inside", &kFloor, V(1, 1, 0), 1},
        {"on an edge", &kFloor, V(2, 2, 0), 1},
        {"outside", &kFloor, V(3, 3, 0), 0},
        {"just off the plane", &kFloor, V(1, 1, 0.001f), 0},
        {"collinear, on the longest edge", &kCollinear, V(2, 0, 0), 1},
        {"collinear, beside it", &kCollinear, V(2, 0.001f, 0), 0},
        {"collinear, past its end", &kCollinear, V(4, 0, 0), 0},
        {"point-like, within 0.01", &dot, V(1.005f, 1, 1), 1},
        {"point-like, farther", &dot, V(1.02f, 1, 1), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OxGeomPointTriangle(&c.point, c.triangle), c.touch) << c.name;
    }
}

// ---- bounds ------------------------------------------------------------------------------------

TEST(OxGeometry, Bounds) {
    const OxGeomCapsule capsule{V(1, 5, -2), V(3, -1, 0), 0.5f};
    ZeVector hi = kUnwritten, lo = kUnwritten;
    // The greater corner comes first, the lesser second. Each axis takes the larger or smaller of
    // the two ends and then adds or subtracts the radius, so in y the ends 5 and -1 give 5.5 and
    // -1.5.
    OxGeomCapsuleBounds(&hi, &lo, &capsule);
    EXPECT_TRUE(Near(hi, V(3.5f, 5.5f, 0.5f)));
    EXPECT_TRUE(Near(lo, V(0.5f, -1.5f, -2.5f)));
    EXPECT_EQ(hi.w, kMark);

    const OxGeomSphere sphere{V(1, 2, 3), 2.0f};
    EXPECT_EQ(OxGeomSphereBounds(&hi, &lo, &sphere), &sphere);
    EXPECT_TRUE(Near(hi, V(3, 4, 5)));
    EXPECT_TRUE(Near(lo, V(-1, 0, 1)));
    // The first call already left the expected corner in hi; without this reset the check after
    // the call with a null lesser corner would pass even if nothing were written.
    hi = kUnwritten;
    EXPECT_EQ(OxGeomSphereBounds(nullptr, &lo, &sphere), &sphere);
    EXPECT_EQ(OxGeomSphereBounds(&hi, nullptr, &sphere), &sphere);
    EXPECT_TRUE(Near(hi, V(3, 4, 5)));

    // The extremes come from different corners, and corner 0 holds none of them, so the later
    // entries have to be examined axis by axis.
    const ZeVector corners[8] = {V(1, 1, 1),  V(2, -3, 0), V(0, 0, 9),  V(1, 1, 1),
                                 V(-4, 2, 1), V(1, 7, 1),  V(1, 1, -5), V(3, 1, 1)};
    OxGeomCornerBounds(&hi, &lo, corners);
    EXPECT_TRUE(Near(hi, V(3, 7, 9)));
    EXPECT_TRUE(Near(lo, V(-4, -3, -5)));
    const ZeVector same[8] = {V(-1, -2, -3), V(-1, -2, -3), V(-1, -2, -3), V(-1, -2, -3),
                              V(-1, -2, -3), V(-1, -2, -3), V(-1, -2, -3), V(-1, -2, -3)};
    lo = kUnwritten;
    OxGeomCornerBounds(nullptr, &lo, same); // starts from corner 0, not from zero
    EXPECT_TRUE(Near(lo, V(-1, -2, -3)));
    // Every coordinate is negative, so a maximum that started from zero would stay at (0, 0, 0)
    // instead of reaching (-1, -2, -3).
    OxGeomCornerBounds(&hi, nullptr, same);
    EXPECT_TRUE(Near(hi, V(-1, -2, -3)));
}

} // namespace
