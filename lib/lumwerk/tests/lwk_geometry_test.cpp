/*
 * Checks geometry functions against tables of small cases whose answers can be worked out by hand:
 * distances, intersections, containment, overlaps and angles. A test walks its table, names the
 * row with SCOPED_TRACE so that a failure points to it, and often repeats the call with operands
 * swapped or output pointers null. Outputs are preset to odd values such as -99 or 42, which shows
 * whether a call wrote them. Small builders keep the rows short, and two reference functions
 * recompute answers in double precision. The tests share no state, so their order does not matter.
 */
#include "common/lwk_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// z and w default to 0, so the planar tests can write a point as two numbers; a row that cares
// about w has to give all four.
LwkGeoVector V(float x, float y, float z = 0.0f, float w = 0.0f) {
    return {x, y, z, w};
}

LwkGeoSegment S(LwkGeoVector p0, LwkGeoVector p1) {
    return {p0, p1};
}

// An axis-aligned square as a quad, corners counter-clockwise from (x, y).
LwkGeoQuad Square(float x, float y, float size) {
    return {{V(x, y), V(x + size, y), V(x + size, y + size), V(x, y + size)}};
}

// Double-precision references.
double RefDistance(const LwkGeoVector& a, const LwkGeoVector& b) {
    // Widening the first operand makes the whole subtraction run in double, so the reference does
    // not inherit the float rounding it is meant to judge.
    double dx = double(a.x) - b.x, dy = double(a.y) - b.y, dz = double(a.z) - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Parameter along a of the crossing of the lines through a and b, in XY.
double RefCrossingParam(const LwkGeoSegment& a, const LwkGeoSegment& b) {
    double rx = double(a.p1.x) - a.p0.x, ry = double(a.p1.y) - a.p0.y;
    double sx = double(b.p1.x) - b.p0.x, sy = double(b.p1.y) - b.p0.y;
    double qx = double(b.p0.x) - a.p0.x, qy = double(b.p0.y) - a.p0.y;
    // Solves a.p0 + t * r = b.p0 + u * s by taking the cross product with s, which removes u. For
    // the X-shaped case r = (4, 4), s = (4, -4), q = (0, 4), so t = -16 / -32 = 0.5. Parallel
    // lines make the divisor zero, so call it only for segments known to cross.
    return (qx * sy - qy * sx) / (rx * sy - ry * sx);
}

TEST(LwkGeometryTest, DistancesAndSpheres) {
    struct Case {
        const char* name;
        LwkGeoSphere a, b;
        int touch;
    };
    // Touching is inclusive: radii 1 and 1 with centres 2.0 apart count, 2.001 do not. Off the
    // axes the offset (3, 4, 0) gives exactly 5 = 2 + 3, while raising z by 0.5 gives sqrt(25.25),
    // about 5.02, and a miss.
    const Case cases[] = {
        {"unit spheres 2.0 apart touch", {V(0, 0, 0), 1}, {V(2, 0, 0), 1}, 1},
        {"just apart", {V(0, 0, 0), 1}, {V(2.001f, 0, 0), 1}, 0},
        {"overlapping", {V(1, 1, 1), 1}, {V(1.5f, 1, 1), 0.25f}, 1},
        {"one inside the other", {V(0, 0, 0), 5}, {V(1, 1, 1), 0.5f}, 1},
        {"touching off the axes (3-4-0 is 5)", {V(1, 2, 3), 2}, {V(4, 6, 3), 3}, 1},
        {"apart off the axes", {V(1, 2, 3), 2}, {V(4, 6, 3.5f), 3}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LwkSpheresTouch(&c.a, &c.b), c.touch);
        EXPECT_EQ(LwkSpheresTouch(&c.b, &c.a), c.touch);
        // The function takes a pointer to the first of three consecutive floats, so passing the
        // address of x relies on y and z following it in LwkGeoVector.
        EXPECT_NEAR(LwkDistance3(&c.a.centre.x, &c.b.centre.x), RefDistance(c.a.centre, c.b.centre), 1e-6);
    }
    // Three floats are read; the fourth never is.
    const float a[3] = {1, 2, 3};
    // The difference is (-3, 4, 0), hence 5 and its square 25. The arrays hold exactly three
    // floats, so a read of a fourth would leave them.
    const float b[3] = {-2, 6, 3};
    EXPECT_FLOAT_EQ(LwkDistance3(a, b), 5.0f);
    EXPECT_FLOAT_EQ(LwkDistanceSq3(a, b), 25.0f);
    // The w values differ by 200; if w entered the sum the result would be about 200 instead of 1.
    LwkGeoVector p = V(0, 0, 0, 100), q = V(0, 0, 1, -100);
    EXPECT_FLOAT_EQ(LwkDistance3(&p.x, &q.x), 1.0f);
}

TEST(LwkGeometryTest, SegmentParameterOnTheDominantAxis) {
    struct Case {
        const char* name;
        LwkGeoSegment s;
        LwkGeoVector p;
        float t;
    };
    // The parameter is (p - p0) / (p1 - p0) on the axis where the segment is longest, and it is
    // not clamped to 0..1. In the z row that is -1 / -4 = 0.25, with the large x and y of the
    // point ignored; past the end, 3 / 2 = 1.5.
    const Case cases[] = {
        {"start", S(V(1, 2, 3), V(5, 4, 3)), V(1, 2, 3), 0.0f},
        {"end", S(V(1, 2, 3), V(5, 4, 3)), V(5, 4, 3), 1.0f},
        {"past the end", S(V(0, 0, 0), V(2, 0, 0)), V(3, 7, 7), 1.5f},
        {"before the start", S(V(0, 0, 0), V(0, 4, 0)), V(0, -2, 0), -0.5f},
        {"z dominates", S(V(0, 0, 0), V(1, 1, -4)), V(9, 9, -1), 0.25f},
        // |x| = |y|: x decides, where y would give -2.5.
        {"tie goes to x", S(V(0, 0, 0), V(2, -2, 1)), V(1, 5, 0), 0.5f},
        // |y| = |z| > |x|: y decides, where z would give 2.
        {"tie of y and z goes to y", S(V(0, 0, 0), V(1, 2, 2)), V(0, 1, 4), 0.5f},
        // The segment is its start point: no division by its zero length.
        {"zero-length segment", S(V(3, 3, 3), V(3, 3, 3)), V(7, 1, 0), 0.0f},
        {"zero-length segment at its point", S(V(3, 3, 3), V(3, 3, 3)), V(3, 3, 3), 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        float t = LwkSegmentParam(&c.p, &c.s);
        // Dividing zero by the zero length would give NaN, so this check names that failure
        // directly instead of leaving it to the comparison below.
        EXPECT_FALSE(std::isnan(t));
        EXPECT_FLOAT_EQ(t, c.t);
    }
}

TEST(LwkGeometryTest, PointToLinePlaneAndSegment) {
    // The direction has length 3 on purpose: the foot has to be scaled by the squared length. For
    // x = 2 that is 6 / 9 of the direction, which lands on 2 again.
    const LwkGeoLine x_axis = {V(0, 0, 0), V(3, 0, 0)};
    struct LineCase {
        const char* name;
        LwkGeoLine line;
        LwkGeoVector p;
        float distance;
        LwkGeoVector foot;
    };
    // A distance of 0.05 is reported as 0 while 0.2 is reported as it is, and the foot is computed
    // in both rows. In the slanted row the point is (5, -2, 0); its offset (4, -3) is
    // perpendicular to (0.6, 0.8), so the foot is the line's origin and the distance is 5.
    const LineCase line_cases[] = {
        {"0.05 off reads as on the line", x_axis, V(2, 0.05f, 0), 0.0f, V(2, 0, 0)},
        {"0.2 off", x_axis, V(2, 0, 0.2f), 0.2f, V(2, 0, 0)},
        {"behind the origin", x_axis, V(-4, 3, 0), 3.0f, V(-4, 0, 0)},
        {"slanted unit direction",
         {V(1, 1, 0), V(0.6f, 0.8f, 0)},
         V(1 + 0.8f * 5, 1 - 0.6f * 5, 0),
         5.0f,
         V(1, 1, 0)},
        {"no direction: the origin", {V(1, 2, 3), V(0, 0, 0)}, V(1, 2, 5), 2.0f, V(1, 2, 3)},
    };
    for (const LineCase& c : line_cases) {
        SCOPED_TRACE(c.name);
        LwkGeoVector foot = V(9, 9, 9, 42);
        EXPECT_NEAR(LwkPointLineDistance(&c.p, &c.line, &foot), c.distance, 1e-5);
        EXPECT_NEAR(foot.x, c.foot.x, 1e-5);
        EXPECT_NEAR(foot.y, c.foot.y, 1e-5);
        EXPECT_NEAR(foot.z, c.foot.z, 1e-5);
        EXPECT_EQ(foot.w, 42.0f) << "w is not an output";
        // The foot is optional: a null pointer must give the same distance.
        EXPECT_NEAR(LwkPointLineDistance(&c.p, &c.line, nullptr), c.distance, 1e-5);
    }

    // The plane z = 1 with a normal of length 2.
    const LwkGeoPlane plane = {V(5, 5, 1), V(0, 0, 2)};
    struct PlaneCase {
        const char* name;
        LwkGeoVector p;
        float distance;
    };
    // The distance is unsigned and in real units although the normal has length 2: for z = 4 the
    // dot product is 3 * 2 = 6, and dividing by 2 gives 3. Below the plane, z = -1.5 gives 2.5,
    // not -2.5.
    const PlaneCase plane_cases[] = {
        {"above", V(1, 2, 4), 3.0f},
        {"below", V(1, 2, -1.5f), 2.5f},
        {"on", V(-7, 3, 1), 0.0f},
    };
    for (const PlaneCase& c : plane_cases) {
        SCOPED_TRACE(c.name);
        LwkGeoVector foot = V(9, 9, 9);
        EXPECT_FLOAT_EQ(LwkPointPlaneDistance(&c.p, &plane, &foot), c.distance);
        EXPECT_FLOAT_EQ(foot.x, c.p.x);
        EXPECT_FLOAT_EQ(foot.y, c.p.y);
        EXPECT_FLOAT_EQ(foot.z, 1.0f) << "the foot lies on the plane from either side";
    }

    const LwkGeoSegment seg = S(V(0, 0, 0), V(4, 0, 0));
    struct SegmentCase {
        const char* name;
        LwkGeoSegment s;
        LwkGeoVector p;
        float distance;
        LwkGeoVector out;
    };
    // The distance and the output point can refer to different places. For (7, 4, 0) the distance
    // is measured to the end (4, 0, 0), a 3-4-5 triangle, while the point written is (7, 0, 0),
    // beyond the segment. Code that wants the nearest point on the segment cannot use the output
    // as it stands.
    const SegmentCase segment_cases[] = {
        {"beside the middle", seg, V(1, 3, 0), 3.0f, V(1, 0, 0)},
        {"within 0.1 of it", seg, V(2, 0.08f, 0), 0.0f, V(2, 0, 0)},
        // Past an end: the nearer end, while out keeps the foot on the line.
        {"past the end", seg, V(7, 4, 0), 5.0f, V(7, 0, 0)},
        {"before the start", seg, V(-3, 0, 4), 5.0f, V(-3, 0, 0)},
        {"zero-length segment", S(V(1, 1, 1), V(1, 1, 1)), V(1, 4, 5), 5.0f, V(1, 1, 1)},
    };
    for (const SegmentCase& c : segment_cases) {
        SCOPED_TRACE(c.name);
        LwkGeoVector out = V(9, 9, 9);
        EXPECT_NEAR(LwkPointSegmentDistance(&c.p, &c.s, &out), c.distance, 1e-5);
        EXPECT_NEAR(out.x, c.out.x, 1e-5);
        EXPECT_NEAR(out.y, c.out.y, 1e-5);
        EXPECT_NEAR(out.z, c.out.z, 1e-5);
    }
}

TEST(LwkGeometryTest, LinesAndSegmentsAgainstPlanes) {
    const LwkGeoPlane floor = {V(0, 2, 0), V(0, 3, 0)}; // y = 2, normal not normalised
    struct LineCase {
        const char* name;
        LwkGeoLine line;
        int meets;
        LwkGeoVector at;
    };
    // The line runs both ways from its origin, so a direction pointing away from the plane still
    // meets it. In the slanted row y reaches 2 at twice the direction, giving (2, 2, 4). A line
    // lying in the plane counts as meeting it, and its origin is the reported point.
    const LineCase line_cases[] = {
        {"straight down", {V(1, 5, 1), V(0, -1, 0)}, 1, V(1, 2, 1)},
        {"the line is infinite both ways", {V(1, 5, 1), V(0, 1, 0)}, 1, V(1, 2, 1)},
        {"slanted", {V(0, 0, 0), V(1, 1, 2)}, 1, V(2, 2, 4)},
        {"parallel, off the plane", {V(0, 3, 0), V(1, 0, 1)}, 0, V(0, 0, 0)},
        {"lying in the plane", {V(4, 2, -1, 7), V(1, 0, 0)}, 1, V(4, 2, -1, 7)},
    };
    for (const LineCase& c : line_cases) {
        SCOPED_TRACE(c.name);
        LwkGeoVector out = V(-9, -9, -9, -9);
        // ASSERT rather than EXPECT, because the branch below picks its checks by the expected
        // result and would mislead if the actual one differed.
        ASSERT_EQ(LwkIntersectLinePlane(&c.line, &floor, &out), c.meets);
        EXPECT_EQ(LwkIntersectLinePlane(&c.line, &floor, nullptr), c.meets);
        if (c.meets) {
            EXPECT_NEAR(out.x, c.at.x, 1e-5);
            EXPECT_NEAR(out.y, c.at.y, 1e-5);
            EXPECT_NEAR(out.z, c.at.z, 1e-5);
        } else {
            EXPECT_EQ(out.x, -9.0f) << "no point is written";
        }
    }
    // Lying in the plane copies the origin with its w; a crossing writes x, y and z only.
    LwkGeoVector out = V(0, 0, 0, -9);
    // These two calls pick rows by index: 4 is the line lying in the plane with w = 7, 0 is the
    // one straight down. Reordering or inserting rows in line_cases means changing the indices
    // too.
    LwkIntersectLinePlane(&line_cases[4].line, &floor, &out);
    EXPECT_EQ(out.w, 7.0f);
    out.w = -9;
    LwkIntersectLinePlane(&line_cases[0].line, &floor, &out);
    EXPECT_EQ(out.w, -9.0f);

    struct SegmentCase {
        const char* name;
        LwkGeoSegment s;
        int meets;
    };
    // A segment meets the plane when its ends lie on opposite sides or one of them lies on it. The
    // first row has ends 2 below and 2 above; the one stopping at y = 1.9 is 0.1 short and must
    // miss, so no slack of that size applies here.
    const SegmentCase segment_cases[] = {
        {"crossing", S(V(0, 0, 0), V(1, 4, 1)), 1},
        {"crossing downwards", S(V(0, 4, 0), V(1, 0, 1)), 1},
        {"ending on the plane", S(V(3, 0, 3), V(3, 2, 3)), 1},
        {"starting on the plane", S(V(3, 2, 3), V(3, 9, 3)), 1},
        {"stopping short", S(V(0, 0, 0), V(0, 1.9f, 0)), 0},
        {"wholly above", S(V(0, 2.5f, 0), V(5, 8, 0)), 0},
        {"parallel, off the plane", S(V(0, 1, 0), V(5, 1, 5)), 0},
        {"lying in the plane", S(V(0, 2, 0), V(5, 2, 5)), 1},
        // A zero-length segment is its point: on the plane it meets it, off it it does not.
        {"zero length on the plane", S(V(6, 2, 6), V(6, 2, 6)), 1},
        {"zero length off the plane", S(V(6, 3, 6), V(6, 3, 6)), 0},
    };
    for (const SegmentCase& c : segment_cases) {
        SCOPED_TRACE(c.name);
        // The plane comes first here, whereas LwkIntersectLinePlane takes the line first.
        EXPECT_EQ(LwkIntersectSegmentPlane(&floor, &c.s), c.meets);
    }
}

TEST(LwkGeometryTest, Rectangles) {
    struct Case {
        const char* name;
        LwkGeoRect a, b;
        int overlap;
        float mid_x, mid_y; // the midpoints, when they overlap
        float distance;
    };
    // A rectangle is given as start x, start y, width, height. In the first row x spans 0 to 4 and
    // 2 to 6, so the shared part 2 to 4 has midpoint 3. Shared edges and corners count as overlap.
    // For the nested row the midpoint is likewise taken to the end of the outer one: (2 + 10) / 2
    // = 6 and (3 + 10) / 2 = 6.5.
    const Case cases[] = {
        // y: from b's start 1 to the end 4 of a, which starts first (not to b's own end 3).
        {"overlapping", {0, 0, 4, 4}, {2, 1, 4, 2}, 1, 3.0f, 2.5f, 0.0f},
        {"overlapping, b first on both axes", {2, 1, 4, 2}, {0, 0, 4, 4}, 1, 3.0f, 2.5f, 0.0f},
        {"sharing an edge", {0, 0, 1, 1}, {1, 0, 1, 1}, 1, 1.0f, 0.5f, 0.0f},
        {"sharing a corner", {0, 0, 1, 1}, {1, 1, 1, 1}, 1, 1.0f, 1.0f, 0.0f},
        {"one inside the other", {0, 0, 10, 10}, {2, 3, 1, 1}, 1, 6.0f, 6.5f, 0.0f},
        {"b to the right", {0, 0, 1, 1}, {3, 0, 1, 1}, 0, 0, 0, 2.0f},
        {"b to the left", {3, 0, 1, 1}, {0, 0, 1, 1}, 0, 0, 0, 2.0f},
        {"b below (smaller y)", {0, 5, 2, 1}, {0, 0, 2, 2}, 0, 0, 0, 3.0f},
        {"b above", {0, 0, 2, 2}, {1, 4.5f, 2, 2}, 0, 0, 0, 2.5f},
        // Corner (1, 1) of a to the end (3, 5) of b's left side: sqrt (4 + 16).
        {"b to the right and higher", {0, 0, 1, 1}, {3, 5, 1, 1}, 0, 0, 0, float(std::sqrt(20.0))},
        {"a thin gap", {0, 0, 1, 1}, {1.5f, 0, 1, 1}, 0, 0, 0, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        float mid[2] = {-99, -99};
        ASSERT_EQ(LwkRectsOverlap(&c.a, &c.b, &mid[0]), c.overlap);
        // Overlap must not depend on the argument order, and the midpoint output may be null.
        EXPECT_EQ(LwkRectsOverlap(&c.b, &c.a, nullptr), c.overlap);
        if (c.overlap) {
            EXPECT_FLOAT_EQ(mid[0], c.mid_x);
            EXPECT_FLOAT_EQ(mid[1], c.mid_y);
        } else {
            EXPECT_EQ(mid[0], -99.0f);
        }
        // Overlapping or touching rectangles are at distance 0. With a gap on one axis only, that
        // gap is the distance: y from 5 to 6 against 0 to 2 gives 3.
        EXPECT_NEAR(LwkRectDistance(&c.a, &c.b), c.distance, 1e-5);
        EXPECT_NEAR(LwkRectDistance(&c.b, &c.a), c.distance, 1e-5);
    }
}

TEST(LwkGeometryTest, SegmentsCrossingInTheXYPlane) {
    struct Case {
        const char* name;
        LwkGeoSegment a, b;
        int cross;
    };
    // Only a crossing strictly inside both segments counts; shared ends, a T and collinear overlap
    // all give 0. For the row where the lines cross past b's end, the lines meet at (2, 2), but b
    // covers x from 0 to 1 only.
    const Case cases[] = {
        {"an X", S(V(0, 0), V(4, 4)), S(V(0, 4), V(4, 0)), 1},
        {"off-centre crossing", S(V(-1, 0), V(3, 1)), S(V(1, -2), V(0.5f, 3)), 1},
        {"z is ignored", S(V(0, 0, 5), V(4, 4, -5)), S(V(0, 4, 1), V(4, 0, 2)), 1},
        {"sharing an end point", S(V(0, 0), V(2, 2)), S(V(2, 2), V(4, 0)), 0},
        {"sharing the start point", S(V(0, 0), V(2, 2)), S(V(0, 0), V(4, 0)), 0},
        {"an end on the other segment (a T)", S(V(0, 0), V(4, 0)), S(V(2, 0), V(2, 3)), 0},
        {"collinear and overlapping", S(V(0, 0), V(4, 0)), S(V(2, 0), V(6, 0)), 0},
        {"parallel", S(V(0, 0), V(4, 0)), S(V(0, 1), V(4, 1)), 0},
        {"the lines cross past b's end", S(V(0, 0), V(4, 4)), S(V(0, 4), V(1, 3)), 0},
        {"the lines cross past a's end", S(V(0, 0), V(1, 1)), S(V(0, 4), V(4, 0)), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        float t = -99;
        LwkGeoVector at = V(-99, -99, -99, -99);
        ASSERT_EQ(LwkSegmentsIntersect2D(&c.a, &c.b, &t, &at), c.cross);
        EXPECT_EQ(LwkSegmentsIntersect2D(&c.b, &c.a, nullptr, nullptr), c.cross);
        if (!c.cross) {
            EXPECT_EQ(t, -99.0f);
            // The reference must not be computed for these rows: for parallel lines it would
            // divide by zero.
            continue;
        }
        double ref = RefCrossingParam(c.a, c.b);
        EXPECT_NEAR(t, ref, 1e-6);
        EXPECT_NEAR(at.x, c.a.p0.x + ref * (double(c.a.p1.x) - c.a.p0.x), 1e-5);
        EXPECT_NEAR(at.y, c.a.p0.y + ref * (double(c.a.p1.y) - c.a.p0.y), 1e-5);
        // The height comes from a alone: in the row with z from 5 to -5 and t = 0.5 it is 0,
        // although b is at 1.5 there.
        EXPECT_NEAR(at.z, c.a.p0.z + ref * (double(c.a.p1.z) - c.a.p0.z), 1e-5);
        EXPECT_EQ(at.w, 0.0f);
    }
    // The cross product is taken relative to o: (2, 0) and (0, 3) give 2 * 3 = 6. Swapping the two
    // points flips the sign, which tells a left turn from a right one.
    LwkGeoVector a = V(3, 1), b = V(1, 4), o = V(1, 1);
    EXPECT_FLOAT_EQ(LwkCross2D(&a, &b, &o), 6.0f);
    EXPECT_FLOAT_EQ(LwkCross2D(&b, &a, &o), -6.0f);
}

TEST(LwkGeometryTest, AnglesAndPointInPolygon) {
    struct AngleCase {
        const char* name;
        LwkGeoVector u, v;
        int32_t low, high;
    };
    // Half a turn is 32768 units, so a right angle is 16384 and sixty degrees is about 10922.7.
    // The ranges leave room for rounding down. Vectors that are too short give 0 even when
    // perpendicular, as in the second row.
    const AngleCase angles[] = {
        {"zero vector", V(0, 0, 0), V(1, 2, 3), 0, 0},
        {"too short to measure", V(1e-3f, 0, 0), V(0, 1e-2f, 0), 0, 0},
        {"perpendicular", V(2, 0, 0), V(0, 0, 5), 16383, 16384},
        {"opposite", V(1, 1, 0), V(-3, -3, 0), 32767, 32768},
        // Rounding puts these cosines just outside [-1, 1].
        {"equal diagonals", V(1, 1, 0), V(1, 1, 0), 0, 0},
        {"opposite halves of a diagonal", V(-0.5f, -0.5f, 0), V(0.5f, 0.5f, 0), 32767, 32768},
        {"sixty degrees", V(1, 0, 0), V(0.5f, float(std::sqrt(0.75)), 0), 10921, 10923},
    };
    for (const AngleCase& c : angles) {
        SCOPED_TRACE(c.name);
        int32_t angle = LwkAngleBetween(&c.u, &c.v);
        EXPECT_GE(angle, c.low);
        EXPECT_LE(angle, c.high);
    }

    const LwkGeoQuad square = Square(0, 0, 2);
    // A square standing on a corner: its edges are diagonal.
    const LwkGeoVector diamond[4] = {V(0, 0), V(1, 1), V(0, 2), V(-1, 1)};
    const LwkGeoVector triangle[3] = {V(0, 0), V(4, 0), V(0, 4)};
    struct Case {
        const char* name;
        const LwkGeoVector* corners;
        int count;
        LwkGeoVector p;
        int inside;
    };
    // A point on an edge is inside but a corner is not, so callers cannot treat the border as one
    // case. The test is three-dimensional: a point 2 above the square's plane is outside. The
    // triangle's slanted edge is x + y = 4, so (2.1, 2.1), with sum 4.2, falls beyond it. A count
    // of 0 gives 0 even with a valid corner pointer.
    const Case cases[] = {
        {"square's centre", square.c, 4, V(1, 1), 1},
        {"square, off centre", square.c, 4, V(1.9f, 0.3f), 1},
        {"on an edge", square.c, 4, V(2, 1), 1},
        {"on the diagonal edge of a diamond", diamond, 4, V(0.5f, 0.5f), 1},
        {"diamond's centre", diamond, 4, V(0, 1), 1},
        {"a corner is not inside", square.c, 4, V(2, 2), 0},
        {"1e-4 outside an edge is within the tolerance", square.c, 4, V(2.0001f, 1), 1},
        {"0.01 outside an edge", square.c, 4, V(2.01f, 1), 0},
        {"far outside", square.c, 4, V(5, -3), 0},
        {"above the square's plane", square.c, 4, V(1, 1, 2), 0},
        {"inside a triangle", triangle, 3, V(1, 1), 1},
        {"past a triangle's slanted edge", triangle, 3, V(2.1f, 2.1f), 0},
        {"no corners", square.c, 0, V(1, 1), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LwkPointInPolygon(&c.p, c.corners, c.count), c.inside);
    }

    // The function asks whether at least one of four points lies in the quad. The first set
    // includes the square's own corner (2, 2), which does not count as inside; the second replaces
    // that point with (1.5, 0.5), which does.
    const LwkGeoVector outside[4] = {V(5, 5), V(-1, 0), V(2, 2), V(0, 3)};
    LwkGeoVector one_in[4] = {V(5, 5), V(-1, 0), V(1.5f, 0.5f), V(0, 3)};
    EXPECT_EQ(LwkQuadContainsPoint(&square, outside), 0);
    EXPECT_EQ(LwkQuadContainsPoint(&square, one_in), 1);
}

TEST(LwkGeometryTest, Quads) {
    const LwkGeoQuad unit = Square(0, 0, 1);
    LwkGeoQuad diamond = {{V(3, 2), V(4, 3), V(3, 4), V(2, 3)}};
    struct Case {
        const char* name;
        LwkGeoQuad a, b;
        int overlap;
        float distance;
    };
    // For quads that do not overlap the expected distance is between their centres, not their
    // borders. The squares at (0, 0) and (3, 4) have centres (0.5, 0.5) and (3.5, 4.5), so 5,
    // although their nearest corners are closer. Squares that share a whole edge do not overlap
    // and are therefore at 1, not 0.
    const Case cases[] = {
        {"edges crossing", unit, Square(0.5f, 0.5f, 1), 1, 0.0f},
        {"one inside the other, no edge crossing", Square(0, 0, 10), Square(4, 4, 1), 1, 0.0f},
        {"a corner on the other's edge", unit, Square(1, 0.5f, 1), 1, 0.0f},
        // The shared corners are corners of both quads, not inside either; the edges only touch.
        {"sharing an edge corner to corner", unit, Square(1, 0, 1), 0, 1.0f},
        {"apart", unit, Square(3, 4, 1), 0, 5.0f},
        {"a square and a diamond apart", unit, diamond, 0, float(std::sqrt(2.5 * 2.5 + 2.5 * 2.5))},
        {"a diamond's corner crossing into a square", Square(3.5f, 2.5f, 2), diamond, 1, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LwkQuadsOverlap(&c.a, &c.b), c.overlap);
        EXPECT_EQ(LwkQuadsOverlap(&c.b, &c.a), c.overlap);
        EXPECT_NEAR(LwkQuadDistance(&c.a, &c.b), c.distance, 1e-5);
    }
}

TEST(LwkGeometryTest, Triangles) {
    const LwkGeoTriangle xy = {V(0, 0, 0), V(4, 0, 0), V(0, 4, 0)};
    // In the plane x = 2: the normal's x dominates and y, z are kept.
    const LwkGeoTriangle yz = {V(2, 0, 0), V(2, 3, 0), V(2, 0, 3)};
    // Tilted towards y: y is dropped.
    const LwkGeoTriangle tilted = {V(0, 0, 0), V(4, 1, 0), V(0, 1, 4)};

    // The normal is the plain cross product of the edges from the first corner and is not
    // normalised: (4, 0, 0) and (0, 4, 0) give z = 16, twice the area. The preset w = 5 has to
    // survive both calls.
    LwkGeoVector n = V(0, 0, 0, 5);
    LwkTriangleNormal(&xy, &n);
    EXPECT_FLOAT_EQ(n.x, 0.0f);
    EXPECT_FLOAT_EQ(n.y, 0.0f);
    EXPECT_FLOAT_EQ(n.z, 16.0f);
    EXPECT_FLOAT_EQ(n.w, 5.0f);
    LwkTriangleNormal(&tilted, &n);
    EXPECT_FLOAT_EQ(n.x, 4.0f);
    EXPECT_FLOAT_EQ(n.y, -16.0f);
    EXPECT_FLOAT_EQ(n.z, 4.0f);

    struct InCase {
        const char* name;
        const LwkGeoTriangle* t;
        LwkGeoVector p;
        int inside;
    };
    // The point is tested in two dimensions after dropping the axis where the normal is largest.
    // The tilted triangle's normal is (4, -16, 4), so x and z remain: (1, 1) is within the legs of
    // 4, (3, 3) is not. Here corners count as inside, unlike in LwkPointInPolygon.
    const InCase in_cases[] = {
        {"inside", &xy, V(1, 1, 0), 1},
        {"inside, off the plane (a projection)", &xy, V(1, 1, 7), 1},
        {"on the slanted edge", &xy, V(2, 2, 0), 1},
        {"on the vertical edge", &xy, V(0, 3, 0), 1},
        {"a corner", &xy, V(4, 0, 0), 1},
        {"past the slanted edge", &xy, V(2.1f, 2.1f, 0), 0},
        {"left of the vertical edge", &xy, V(-0.1f, 1, 0), 0},
        {"below", &xy, V(1, -0.1f, 0), 0},
        {"in the yz triangle", &yz, V(2, 1, 1), 1},
        {"x does not count in the yz triangle", &yz, V(-50, 1, 1), 1},
        {"outside the yz triangle", &yz, V(2, 2, 2), 0},
        {"in the tilted triangle", &tilted, V(1, 0.5f, 1), 1},
        {"outside the tilted triangle", &tilted, V(3, 0.5f, 3), 0},
    };
    for (const InCase& c : in_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LwkPointInTriangle(&c.p, c.t), c.inside);
    }

    // The edges are 0.05, 0.05 and about 0.07 long, all below 0.1, so this triangle is expected to
    // behave as a single point.
    const LwkGeoTriangle point = {V(1, 1, 1), V(1.05f, 1, 1), V(1, 1.05f, 1)};
    const LwkGeoTriangle flat = {V(0, 0, 0), V(2, 0, 0), V(4, 0, 0)};       // collinear corners
    const LwkGeoTriangle sliver = {V(0, 0, 0), V(0.05f, 0, 0), V(0, 4, 0)}; // one edge below 0.1
    struct HitCase {
        const char* name;
        const LwkGeoTriangle* t;
        LwkGeoSegment s;
        int hit;
    };
    // Degenerate triangles fall back to simpler shapes. The flat one is hit at x = 3, which its
    // first edge (0 to 2) does not reach but its longest (0 to 4) does. The sliver is hit by a
    // segment passing 0.005 above it, so a small gap is allowed. A zero-length segment gives 0
    // even when its point lies in the triangle.
    const HitCase hit_cases[] = {
        {"through the middle", &xy, S(V(1, 1, -1), V(1, 1, 1)), 1},
        {"through an edge", &xy, S(V(2, 2, -1), V(2, 2, 1)), 1},
        {"beside it", &xy, S(V(3, 3, -1), V(3, 3, 1)), 0},
        {"stopping short", &xy, S(V(1, 1, -2), V(1, 1, -0.5f)), 0},
        {"parallel above", &xy, S(V(0, 0, 1), V(4, 4, 1)), 0},
        {"zero length in the triangle", &xy, S(V(1, 1, 0), V(1, 1, 0)), 0},
        {"through the yz triangle", &yz, S(V(0, 1, 1), V(5, 1, 1)), 1},
        {"through a point triangle", &point, S(V(1, 1, 0), V(1, 1, 3)), 1},
        {"past a point triangle", &point, S(V(1.5f, 1, 0), V(1.5f, 1, 3)), 0},
        {"crossing a flat triangle's longest edge", &flat, S(V(3, -1, 0), V(3, 1, 0)), 1},
        {"missing a flat triangle", &flat, S(V(5, -1, 0), V(5, 1, 0)), 0},
        {"crossing a sliver's long edge", &sliver, S(V(-1, 2, 0.005f), V(1, 2, 0.005f)), 1},
        {"missing a sliver", &sliver, S(V(-1, 5, 0), V(1, 5, 0)), 0},
    };
    for (const HitCase& c : hit_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LwkIntersectSegmentTriangle(&c.s, c.t), c.hit);
    }
}

TEST(LwkGeometryTest, SegmentToSegment) {
    struct Case {
        const char* name;
        LwkGeoSegment a, b;
        float distance;
        LwkGeoVector on_a, on_b;
    };
    // Closest points are limited to the segments: end to end, (1, 0, 0) to (4, 4, 0) is a 3-4-5
    // triangle. Parallel overlapping segments have many closest pairs; the row fixes the one at
    // b's start, x = 1, so a change in how ties are settled shows up here.
    const Case cases[] = {
        {"skew, crossing above each other", S(V(-1, 0, 0), V(1, 0, 0)), S(V(0, -1, 2), V(0, 1, 2)), 2.0f,
         V(0, 0, 0), V(0, 0, 2)},
        {"sharing an end point", S(V(0, 0, 0), V(1, 1, 1)), S(V(1, 1, 1), V(3, 0, 0)), 0.0f, V(1, 1, 1),
         V(1, 1, 1)},
        {"end to end", S(V(0, 0, 0), V(1, 0, 0)), S(V(4, 4, 0), V(4, 9, 0)), 5.0f, V(1, 0, 0), V(4, 4, 0)},
        {"end to the middle", S(V(0, 0, 0), V(0, 3, 0)), S(V(-2, 5, 0), V(2, 5, 0)), 2.0f, V(0, 3, 0),
         V(0, 5, 0)},
        {"parallel, overlapping", S(V(0, 0, 0), V(4, 0, 0)), S(V(1, 3, 0), V(6, 3, 0)), 3.0f, V(1, 0, 0),
         V(1, 3, 0)},
        {"parallel, end to end", S(V(0, 0, 0), V(4, 0, 0)), S(V(7, 4, 0), V(9, 4, 0)), 5.0f, V(4, 0, 0),
         V(7, 4, 0)},
        {"a zero-length segment", S(V(2, 3, 0), V(2, 3, 0)), S(V(0, 0, 0), V(4, 0, 0)), 3.0f, V(2, 3, 0),
         V(2, 0, 0)},
        {"against a zero-length segment", S(V(0, 0, 0), V(4, 0, 0)), S(V(7, 4, 0), V(7, 4, 0)), 5.0f,
         V(4, 0, 0), V(7, 4, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LwkGeoVector on_a = V(-9, -9, -9), on_b = V(-9, -9, -9);
        EXPECT_NEAR(LwkSegmentDistance(&c.a, &c.b, &on_a, &on_b), c.distance, 1e-5);
        EXPECT_NEAR(RefDistance(on_a, on_b), c.distance, 1e-5) << "the closest points lie that far apart";
        EXPECT_NEAR(on_a.x, c.on_a.x, 1e-5);
        EXPECT_NEAR(on_a.y, c.on_a.y, 1e-5);
        EXPECT_NEAR(on_a.z, c.on_a.z, 1e-5);
        EXPECT_NEAR(on_b.x, c.on_b.x, 1e-5);
        EXPECT_NEAR(on_b.y, c.on_b.y, 1e-5);
        EXPECT_NEAR(on_b.z, c.on_b.z, 1e-5);
        // Both point outputs may be null, and swapping the segments must not change the distance.
        EXPECT_NEAR(LwkSegmentDistance(&c.b, &c.a, nullptr, nullptr), c.distance, 1e-5);
    }
}

} // namespace
