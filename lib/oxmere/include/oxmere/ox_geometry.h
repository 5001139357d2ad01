// Collision geometry on the rendering library's vectors: measures, closest points, and touch tests
// between points, lines, segments, planes, triangles, spheres and capsules, with axis-aligned bounds.
//
// Conventions
// - Only x, y and z of a ZeVector take part. Outputs are written in x, y and z only; their w keeps
//   whatever the caller had there. An output may be the same object as an input.
// - Every function is a free function on plain records: nothing is allocated, no state is kept, and
//   any thread may call them. Pointer arguments must not be null unless an entry says "optional".
// - Tolerances: 1e-4 decides degenerate lengths, parallel directions and zero components; 0.01 is
//   the squared distance below which OxGeomPointLineDistance answers 0, and the distance below which
//   the segment and point tests on degenerate triangles count as touching.
// - Touch tests answer 1 when the shapes touch or overlap, else 0.
//
// Degenerate input has a defined result everywhere; no function divides by zero:
// - a zero direction makes a segment or line its origin (OxGeomSegmentParam answers 0);
// - a plane with a zero normal stands for its point alone (OxGeomPointPlaneDistance);
// - a triangle with a zero normal has no inside (OxGeomPointInTriangle answers 0).
#pragma once

#include "zerith/ze_math.h"

// The points origin + t direction: a segment for t in [0, 1], a line where an entry says line.
struct OxGeomSegment {
    ZeVector origin;
    ZeVector direction;
};

// The plane through point with the given normal (of any non-zero length).
struct OxGeomPlane {
    ZeVector point;
    ZeVector normal;
};

struct OxGeomTriangle {
    ZeVector a, b, c;
};

struct OxGeomSphere {
    ZeVector centre;
    float radius;
};

// The points within radius of the segment a-b.
struct OxGeomCapsule {
    ZeVector a, b;
    float radius;
};

// ---- measures and conversions ------------------------------------------------------------------

float OxGeomDistance(const ZeVector* a, const ZeVector* b);
float OxGeomDistanceSquared(const ZeVector* a, const ZeVector* b);
// The t of point along segment, measured on the direction's dominant axis (x when |x| >= |y| and
// |x| >= |z|, else y when |y| >= |z|, else z): (point - origin) / direction on that axis. A zero
// direction answers 0.
float OxGeomSegmentParam(const ZeVector* point, const OxGeomSegment* segment);
// Distance of point from the infinite line; a squared distance of 0.01 or less answers 0, so
// anything within 0.1 of the line counts as on it. foot (optional) gets the foot point. A zero
// direction makes the line its origin (the foot is the origin).
float OxGeomPointLineDistance(const ZeVector* point, const OxGeomSegment* line, ZeVector* foot = nullptr);
// Unsigned distance of point from the plane; foot (optional) gets the foot point on the plane. A
// zero normal (one whose squared length is 0 in float) makes the plane its point: the distance
// from that point, and that point as the foot.
float OxGeomPointPlaneDistance(const ZeVector* point, const OxGeomPlane* plane, ZeVector* foot = nullptr);
// 1 when a and b are parallel, either way round. Per axis: a component below 1e-4 against one that
// is not exactly 0 (or the reverse) answers 0; two exact zeros skip the axis; elsewhere the ratios
// a / b must agree within 1e-4 over the axes that are not skipped. Two or more skipped axes (and so
// two zero vectors) answer 1.
int OxGeomIsParallel(const ZeVector* a, const ZeVector* b);
int OxGeomLinesParallel(const OxGeomSegment* a, const OxGeomSegment* b); // of the directions
int OxGeomPlanesParallel(const OxGeomPlane* a, const OxGeomPlane* b);    // of the normals
// 1 when |a.direction . b.direction| is below 1e-4.
int OxGeomLinesPerpendicular(const OxGeomSegment* a, const OxGeomSegment* b);
// (b - a) x (c - a), not normalised.
void OxGeomTriangleNormal(ZeVector* out, const OxGeomTriangle* triangle);
ZeVector* OxGeomNormal3(ZeVector* out, const ZeVector* a, const ZeVector* b, const ZeVector* c);
// 1 when point, taken to lie in the triangle's plane, is inside the triangle or exactly on an edge.
// Works in the two coordinates left after dropping the normal's dominant axis. A triangle whose
// normal is exactly zero (corners on one line or coinciding) answers 0.
int OxGeomPointInTriangle(const ZeVector* point, const OxGeomTriangle* triangle);
// origin = start, direction = end - start.
void OxGeomPointsToSegment(OxGeomSegment* out, const ZeVector* start, const ZeVector* end);
// origin = a, direction = b - a.
void OxGeomCapsuleToSegment(OxGeomSegment* out, const OxGeomCapsule* capsule);
// Sets a; b only when b is given; c only when b and c are both given.
void OxGeomSetPoints(OxGeomTriangle* triangle, const ZeVector* a, const ZeVector* b = nullptr,
                     const ZeVector* c = nullptr);

// ---- closest points ----------------------------------------------------------------------------

// Distance from point to the segment; out (optional) gets the closest point.
float OxGeomPointSegmentClosest(ZeVector* out, const ZeVector* point, const OxGeomSegment* segment);
// Distance of the two segments; out1 and out2 (each optional) get the closest point on each. A
// segment shorter than 0.01 counts as its origin; nearly parallel segments (or segments too short
// for their angle to be measured) are matched end to end or end to foot. The result does not
// depend on which way round the second segment is given.
float OxGeomSegmentSegmentClosest(ZeVector* out1, ZeVector* out2, const OxGeomSegment* segment1,
                                  const OxGeomSegment* segment2);
// Distance of the two infinite lines; out1 and out2 (optional) get their closest points. For
// parallel lines the answer is OxGeomPointLineDistance of line 1's origin from line 2 and no point
// is written.
float OxGeomLineLineClosest(const OxGeomSegment* line1, const OxGeomSegment* line2, ZeVector* out1 = nullptr,
                            ZeVector* out2 = nullptr);
// 0 and the intersection point in out (optional). For a line parallel to the plane (within 1e-4):
// the distance of the line's origin from the plane, and out is not written; a line lying in the
// plane therefore answers 0 without a point.
float OxGeomLinePlane(const OxGeomSegment* line, const OxGeomPlane* plane, ZeVector* out = nullptr);
// Planes that meet in a line: 0, and line (optional) gets that line: direction = N1 x N2, origin =
// its point nearest the world origin. Parallel planes, and planes whose line has no direction (a
// zero normal, or normals parallel beyond the 1e-4 test so that N1 x N2 is zero): the distance of
// plane 1's point from plane 2, and line gets a zero origin and a zero direction.
float OxGeomPlanePlane(const OxGeomPlane* plane1, const OxGeomPlane* plane2, OxGeomSegment* line = nullptr);

// ---- touch tests -------------------------------------------------------------------------------

int OxGeomSphereSphere(const OxGeomSphere* a, const OxGeomSphere* b);
// On a touch, out (optional) gets the position for a's centre at which it just touches b: from b's
// centre along (a's centre - b's centre), straight up (0, 1, 0) when the centres are equal. Not
// written when they do not touch.
int OxGeomSphereSpherePush(const OxGeomSphere* a, const OxGeomSphere* b, ZeVector* out = nullptr);
int OxGeomSphereCapsule(const OxGeomSphere* sphere, const OxGeomCapsule* capsule);
// On a touch, out (optional) gets the position for the sphere's centre at which it just touches the
// capsule: from the nearest axis point P along (centre - P), straight up when the centre is P. Not
// written when they do not touch.
int OxGeomSphereCapsulePush(const OxGeomSphere* sphere, const OxGeomCapsule* capsule,
                            ZeVector* out = nullptr);
int OxGeomCapsuleCapsule(const OxGeomCapsule* a, const OxGeomCapsule* b);
// out (required) gets the vector that moves a out of b: along the line between the closest axis
// points, as long as the overlap; zero when they do not touch, and zero when the axes meet.
int OxGeomCapsuleCapsulePush(ZeVector* out, const OxGeomCapsule* a, const OxGeomCapsule* b);
// A point equal to the origin is on the segment; any other must be parallel to the direction
// (OxGeomIsParallel) and have a parameter in [0, 1].
int OxGeomPointOnSegment(const ZeVector* point, const OxGeomSegment* segment);
// A proper triangle needs the point exactly in its plane and inside it. A degenerate one (an edge
// shorter than 0.1, or its corners within 0.1 of one line) stands for its longest edge, and one
// whose first two edges are shorter than 0.01 for its corner a (touched within 0.01).
int OxGeomPointTriangle(const ZeVector* point, const OxGeomTriangle* triangle);
// A proper triangle is touched when the segment meets its plane at a parameter in [0, 1] inside it;
// a segment lying in the plane touches it when its origin is inside or it passes within 0.01 of an
// edge. A degenerate triangle (as above) is touched when the segment passes within 0.01 of its
// longest edge, one whose first two edges are shorter than 0.1 when its corner a is on the segment.
int OxGeomSegmentTriangle(const OxGeomSegment* segment, const OxGeomTriangle* triangle);

// ---- bounds ------------------------------------------------------------------------------------

// Per axis the larger end coordinate + radius and the smaller end coordinate - radius.
void OxGeomCapsuleBounds(ZeVector* maximum, ZeVector* minimum, const OxGeomCapsule* capsule);
// centre + radius and centre - radius per axis, into the outputs that are given; answers sphere.
const OxGeomSphere* OxGeomSphereBounds(ZeVector* maximum, ZeVector* minimum, const OxGeomSphere* sphere);
// Per-axis maximum and minimum over eight corners, into the outputs that are given.
void OxGeomCornerBounds(ZeVector* maximum, ZeVector* minimum, const ZeVector corners[8]);
