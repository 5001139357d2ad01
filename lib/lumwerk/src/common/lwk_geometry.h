// Distances and intersection tests between points, segments, lines, planes, triangles, spheres,
// axis-aligned rectangles and four-cornered polygons, in single precision.
//
// Conventions
// - Records are plain floats, four per point; only x, y and z take part (w is carried along and
//   not read). Outputs are written in x, y and z only, unless an entry says otherwise.
// - Free functions over caller records: nothing is allocated, nothing is kept, any thread may call
//   them. Pointer arguments must not be null unless an entry says "or null".
// - Tolerances: 1e-7 for parallel and zero-length tests; 0.01 for the on-the-line and near-enough
//   tests (a squared perpendicular distance of 0.01 or less reads as 0, so points within 0.1 of a
//   line lie on it); 1e-4 for vectors too short to measure an angle; an angle sum above 65516 (a
//   full turn less 20 units) for inside a polygon.
// - Angles are 16-bit angle units (65536 per turn).
// - Degenerate input has a defined answer: a segment of zero length is its start point (its
//   parameter is 0), a line without direction is its origin, a plane without normal is at distance
//   0 from every point.
#pragma once

#include <cstdint>

struct LwkGeoVector {
    float x, y, z, w;
};

// From p0 to p1.
struct LwkGeoSegment {
    LwkGeoVector p0, p1;
};

// Infinite in both directions; the direction need not be normalised.
struct LwkGeoLine {
    LwkGeoVector origin, direction;
};

// The normal need not be normalised.
struct LwkGeoPlane {
    LwkGeoVector point, normal;
};

struct LwkGeoTriangle {
    LwkGeoVector t0, t1, t2;
};

// Edges c0-c1, c1-c2, c2-c3, c3-c0.
struct LwkGeoQuad {
    LwkGeoVector c[4];
};

struct LwkGeoSphere {
    LwkGeoVector centre;
    float radius;
};

// Axis-aligned in the XY plane.
struct LwkGeoRect {
    float x, y, width, height;
};

// The collision shapes are stored in these layouts by the essences that own them.
static_assert(sizeof(LwkGeoVector) == 16, "vector record");
static_assert(sizeof(LwkGeoPlane) == 32 && sizeof(LwkGeoSegment) == 32, "plane and segment records");
static_assert(sizeof(LwkGeoSphere) == 20 && sizeof(LwkGeoRect) == 16, "sphere and rectangle records");
static_assert(sizeof(LwkGeoQuad) == 64 && sizeof(LwkGeoTriangle) == 48, "quad and triangle records");

// ---- measures ---------------------------------------------------------------------------------

// Of the first three floats of each point (any position of three floats, a matrix row among them).
float LwkDistance3(const float* a, const float* b);
float LwkDistanceSq3(const float* a, const float* b);

// The parameter t of point along the segment, measured on the dominant axis of p1 - p0 (x when
// |x| >= |y| and |x| >= |z|, else y when |y| >= |z|, else z): (point - p0) / (p1 - p0) there. p0
// gives 0 and p1 gives 1; a segment of zero length answers 0.
float LwkSegmentParam(const LwkGeoVector* point, const LwkGeoSegment* segment);

// (a - o) x (b - o) in XY.
float LwkCross2D(const LwkGeoVector* a, const LwkGeoVector* b, const LwkGeoVector* o);

// Unsigned angle between u and v, 0 to 32768; 0 when |u| |v| is below 1e-4 (a zero vector).
int32_t LwkAngleBetween(const LwkGeoVector* u, const LwkGeoVector* v);

// (T1 - T0) x (T2 - T0), not normalised.
void LwkTriangleNormal(const LwkGeoTriangle* triangle, LwkGeoVector* out);

// ---- distances --------------------------------------------------------------------------------

// Distance from the line; 0 when the squared distance is 0.01 or less. foot (or null) gets the
// foot point on the line.
float LwkPointLineDistance(const LwkGeoVector* point, const LwkGeoLine* line, LwkGeoVector* foot);
// Unsigned distance from the plane; foot (or null) gets the foot point on the plane.
float LwkPointPlaneDistance(const LwkGeoVector* point, const LwkGeoPlane* plane, LwkGeoVector* foot);
// Distance from the segment, with the line's 0.1 tolerance while the foot lies between the ends,
// else the distance to the nearer end. out (or null) gets the foot on the segment's line (p0 for a
// segment shorter than 1e-7), which lies past an end when the foot does.
float LwkPointSegmentDistance(const LwkGeoVector* point, const LwkGeoSegment* segment, LwkGeoVector* out);
// Distance between two segments; closest_a and closest_b (each or null) get the closest point on
// each. A segment shorter than 1e-7 counts as its p0 and the distance is LwkPointSegmentDistance
// from there to the other segment.
float LwkSegmentDistance(const LwkGeoSegment* a, const LwkGeoSegment* b, LwkGeoVector* closest_a,
                         LwkGeoVector* closest_b);

// ---- intersections ----------------------------------------------------------------------------

// 1 when the line meets the plane, with the meeting point in out (or null); a line parallel to the
// plane answers 0, except one lying in it, which answers 1 with out = its origin (all four floats).
int LwkIntersectLinePlane(const LwkGeoLine* line, const LwkGeoPlane* plane, LwkGeoVector* out);
// 1 when the segment meets the plane between its ends (a segment lying in the plane does).
int LwkIntersectSegmentPlane(const LwkGeoPlane* plane, const LwkGeoSegment* segment);
// 1 when the centre distance is at most the sum of the radii (touching counts).
int LwkSpheresTouch(const LwkGeoSphere* a, const LwkGeoSphere* b);

// 1 when the rectangles overlap, touching edges included. out (or null, two floats) gets per axis
// the midpoint between the later start and the end of the rectangle that starts first there (a
// starts first only when it starts strictly before b).
int LwkRectsOverlap(const LwkGeoRect* a, const LwkGeoRect* b, float* out);
// 0 when the rectangles overlap, else the smaller distance from a's two corners facing b to b's
// facing side.
float LwkRectDistance(const LwkGeoRect* a, const LwkGeoRect* b);

// 1 when the segments cross in XY; touching (a shared end point, an end on the other segment) and
// collinear segments do not count. t (or null) gets the crossing's parameter along a and out (or
// null) the crossing point, with w = 0.
int LwkSegmentsIntersect2D(const LwkGeoSegment* a, const LwkGeoSegment* b, float* t, LwkGeoVector* out);
// 1 when the angle sum of the corners around the point exceeds 65516: inside, and on an edge; a
// corner itself is outside. 0 for a count of 0.
int LwkPointInPolygon(const LwkGeoVector* point, const LwkGeoVector* corners, int count);
// 1 when any of the four points lies inside the quad (LwkPointInPolygon).
int LwkQuadContainsPoint(const LwkGeoQuad* quad, const LwkGeoVector* points);
// 1 when an edge of a crosses an edge of b, or a corner of either lies inside the other (in XY).
int LwkQuadsOverlap(const LwkGeoQuad* a, const LwkGeoQuad* b);
// 0 when the quads overlap, else the XY distance between the midpoints of their c0-c2 diagonals.
float LwkQuadDistance(const LwkGeoQuad* a, const LwkGeoQuad* b);

// 1 when the point lies inside the projection of the triangle along its normal's dominant axis;
// points on an edge count as inside.
int LwkPointInTriangle(const LwkGeoVector* point, const LwkGeoTriangle* triangle);
// 1 when the segment meets the triangle. A segment shorter than 1e-7 meets nothing; a triangle of
// one point is met within 0.01 of it, a flat one or one with an edge shorter than 0.1 within 0.01
// of its longest edge.
int LwkIntersectSegmentTriangle(const LwkGeoSegment* segment, const LwkGeoTriangle* triangle);
