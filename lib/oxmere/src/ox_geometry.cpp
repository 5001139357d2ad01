/*
 * Answers distance, closest-point, touch and bounding-box queries on points, lines, segments,
 * planes, triangles, spheres and capsules, keeping no state between calls. A segment is an origin
 * plus an unnormalised direction, so parameter 0 is its start and 1 its end; the line functions
 * read the same struct as an infinite line. The touch tests build on the measuring functions:
 * capsules are reduced to axis segments compared against summed radii, and triangles are first
 * sorted into point-like, line-like or proper ones. Results come back through pointers, and
 * several functions leave them unwritten when they report no hit or a parallel case.
 */
#include "oxmere/ox_geometry.h"

#include "oxmere/ox_debug.h"

#include "ox_geometry_internal.h"

namespace {

using namespace oxgeom;

// OxGeomLinePlane, also telling whether the line ran parallel to the plane.
float LinePlane(const OxGeomSegment* line, const OxGeomPlane* plane, ZeVector* out, bool* parallel) {
    const ZeVector n = Unit(plane->normal);
    const float k = Dot(n, line->direction);
    // A line nearly parallel to the plane would make the division by k below blow up, so this
    // branch reports the distance from the line's origin instead and leaves out unwritten. A
    // result of 0 here means the line lies in the plane, which is why callers need the flag to
    // tell it from a crossing.
    if (ZeAbs(k) < kTolerance) {
        *parallel = true;
        return OxGeomPointPlaneDistance(&line->origin, plane, nullptr);
    }
    *parallel = false;
    if (out != nullptr) {
        // Solves n . (origin + t * direction) = n . point for t. The direction is not normalised,
        // so t is also the segment parameter of the crossing.
        const float t = (Dot(n, plane->point) - Dot(n, line->origin)) / k;
        Store(out, Add(line->origin, Scale(line->direction, t)));
    }
    return 0.0f;
}

// How a triangle is read by the point and segment tests.
struct TriangleShape {
    float e1, e2, e3; // |a - b|^2, |b - c|^2, |c - a|^2
    bool proper;      // every edge at least 0.1 long and the corners not on one line
    OxGeomSegment longest;
};

// Measures the edges, then tests all three corners against one line to find triangles that have no
// usable plane. The point and segment tests call this first, because a proper triangle is the only
// kind whose normal they may rely on.
TriangleShape Classify(const OxGeomTriangle* t) {
    TriangleShape s;
    s.e1 = OxGeomDistanceSquared(&t->a, &t->b);
    s.e2 = OxGeomDistanceSquared(&t->b, &t->c);
    s.e3 = OxGeomDistanceSquared(&t->c, &t->a);
    OxGeomSegment reference;
    // The reference line needs a direction with some length, so the first edge that is not tiny
    // supplies it. With a and b at the same place, for instance, the line is taken through b and
    // c.
    if (s.e1 > kTolerance) {
        reference = Segment(t->a, Sub(t->a, t->b));
    } else if (s.e2 > kTolerance) {
        reference = Segment(t->b, Sub(t->b, t->c));
    } else {
        reference = Segment(t->c, Sub(t->c, t->a));
    }
    // OxGeomPointLineDistance returns exactly 0 once the squared distance is no more than kNear,
    // so corners slightly off the line still count as on it.
    const bool collinear = OxGeomPointLineDistance(&t->a, &reference) < kNear &&
                           OxGeomPointLineDistance(&t->b, &reference) < kNear &&
                           OxGeomPointLineDistance(&t->c, &reference) < kNear;
    s.proper = s.e1 >= kNear && s.e2 >= kNear && s.e3 >= kNear && !collinear;
    if (s.e1 > s.e2 && s.e1 > s.e3) {
        s.longest = Segment(t->a, Sub(t->b, t->a));
    } else if (s.e2 > s.e1 && s.e2 > s.e3) {
        s.longest = Segment(t->b, Sub(t->c, t->b));
    } else {
        s.longest = Segment(t->c, Sub(t->a, t->c));
    }
    return s;
}

} // namespace

// ---- measures and conversions ------------------------------------------------------------------

float OxGeomDistance(const ZeVector* a, const ZeVector* b) {
    const ZeVector d = Sub(*a, *b);
    return ZeVecLength(&d);
}

// Skips the square root. Results must be compared with squared limits, as Classify does.
float OxGeomDistanceSquared(const ZeVector* a, const ZeVector* b) {
    const ZeVector d = Sub(*a, *b);
    return Dot(d, d);
}

// Expects a point already on the line and does not project it; OxGeomPointSegmentClosest passes
// the foot for that reason. Dividing by the largest direction component keeps the quotient away
// from tiny divisors. With direction (0, 4, 1) and a point offset of (0, 2, 0.5), y is used and
// the result is 2 / 4 = 0.5. Values below 0 or above 1 lie beyond the ends.
float OxGeomSegmentParam(const ZeVector* point, const OxGeomSegment* segment) {
    const ZeVector& d = segment->direction;
    const ZeVector v = Sub(*point, segment->origin);
    const float ax = ZeAbs(d.x), ay = ZeAbs(d.y), az = ZeAbs(d.z);
    float along, step;
    if (ax >= ay && ax >= az) {
        along = v.x;
        step = d.x;
    } else if (ay >= az) {
        along = v.y;
        step = d.y;
    } else {
        along = v.z;
        step = d.z;
    }
    if (step == 0.0f) {
        return 0.0f; // the dominant component is zero only for a zero direction
    }
    return along / step;
}

// Treats the segment as an infinite line. The squared distance comes from Pythagoras: the squared
// length of v less the squared part of it that runs along the line.
float OxGeomPointLineDistance(const ZeVector* point, const OxGeomSegment* line, ZeVector* foot) {
    const ZeVector v = Sub(*point, line->origin);
    const ZeVector u = Unit(line->direction);
    const float k = Dot(v, u);
    const float s = Dot(v, v) - k * k;
    if (foot != nullptr) {
        Store(foot, Add(line->origin, Scale(u, k)));
    }
    // Rounding can push s slightly below zero for a point on the line, so small and negative
    // values both give 0 and never reach the square root.
    return s > kNear ? ZeSqrt(s) : 0.0f;
}

float OxGeomPointPlaneDistance(const ZeVector* point, const OxGeomPlane* plane, ZeVector* foot) {
    // A zero normal gives no direction to measure along, so the plane is treated as the single
    // point it is anchored at.
    if (Dot(plane->normal, plane->normal) == 0.0f) {
        const float distance = OxGeomDistance(point, &plane->point);
        if (foot != nullptr) {
            Store(foot, plane->point);
        }
        return distance;
    }
    const ZeVector n = Unit(plane->normal);
    // The side is taken from the sign of the offset itself, so that the foot stays on the plane
    // however far away the point is.
    const float signed_distance = Dot(Sub(*point, plane->point), n);
    if (foot != nullptr) {
        Store(foot, Sub(*point, Scale(n, signed_distance)));
    }
    return ZeAbs(signed_distance);
}

// Compares the component ratios a / b, so lengths do not matter and opposite directions count as
// parallel. (2, 0, 4) and (1, 0, 2) skip y and give ratios 2 and 2, so the answer is 1. A zero
// vector against one with a nonzero component gives 0, while two zero vectors give 1.
int OxGeomIsParallel(const ZeVector* a, const ZeVector* b) {
    const float as[3] = {a->x, a->y, a->z};
    const float bs[3] = {b->x, b->y, b->z};
    float ratio[3];
    bool used[3];
    int skipped = 0;
    for (int i = 0; i < 3; ++i) {
        const bool a_small = ZeAbs(as[i]) < kTolerance, b_small = ZeAbs(bs[i]) < kTolerance;
        // One component vanishes while the other does not, so the directions differ. Returning
        // here also guarantees that the division below only sees divisors of at least kTolerance
        // in size.
        if ((a_small && bs[i] != 0.0f) || (as[i] != 0.0f && b_small)) {
            return 0;
        }
        used[i] = !(a_small && b_small);
        if (used[i]) {
            ratio[i] = as[i] / bs[i];
        } else {
            ++skipped;
        }
    }
    // With at most one component left there is no second ratio to disagree with it.
    if (skipped >= 2) {
        return 1;
    }
    if (skipped == 1) {
        // Only the two ratios that exist are compared.
        const int i = used[0] ? 0 : 1;
        const int j = used[2] ? 2 : 1;
        return ZeAbs(ratio[i] - ratio[j]) < kTolerance ? 1 : 0;
    }
    return ZeAbs(ratio[0] - ratio[1]) < kTolerance && ZeAbs(ratio[1] - ratio[2]) < kTolerance ? 1 : 0;
}

int OxGeomLinesParallel(const OxGeomSegment* a, const OxGeomSegment* b) {
    return OxGeomIsParallel(&a->direction, &b->direction);
}

int OxGeomPlanesParallel(const OxGeomPlane* a, const OxGeomPlane* b) {
    return OxGeomIsParallel(&a->normal, &b->normal);
}

int OxGeomLinesPerpendicular(const OxGeomSegment* a, const OxGeomSegment* b) {
    return OxAbsDot3(&a->direction.x, &b->direction.x) < kTolerance ? 1 : 0;
}

void OxGeomTriangleNormal(ZeVector* out, const OxGeomTriangle* triangle) {
    OxGeomNormal3(out, &triangle->a, &triangle->b, &triangle->c);
}

// The result is not normalised: its length is twice the triangle's area, and it is zero when the
// corners are on one line. Swapping b and c flips it.
ZeVector* OxGeomNormal3(ZeVector* out, const ZeVector* a, const ZeVector* b, const ZeVector* c) {
    Store(out, Cross(Sub(*b, *a), Sub(*c, *a)));
    return out;
}

// Flattens the triangle to two coordinates and requires the point to be on the centroid's side of
// each edge; a point exactly on an edge counts as inside. The distance from the plane is not
// examined, so callers must establish that the point lies in it.
int OxGeomPointInTriangle(const ZeVector* point, const OxGeomTriangle* triangle) {
    ZeVector n = Vec(0, 0, 0);
    OxGeomTriangleNormal(&n, triangle);
    if (IsZero(n)) {
        return 0;
    }
    const float ax = ZeAbs(n.x), ay = ZeAbs(n.y), az = ZeAbs(n.z);
    int first, second; // the coordinates kept: 0 = x, 1 = y, 2 = z
    // Dropping the axis where the normal is largest keeps the flattened triangle as wide as
    // possible. Dropping another could squash it to a line, as happens when a triangle in the xy
    // plane loses x or y.
    if (ax >= ay && ax >= az) {
        first = 1;
        second = 2;
    } else if (ay >= az) {
        first = 0;
        second = 2;
    } else {
        first = 0;
        second = 1;
    }
    struct Flat {
        float f, s;
    };
    auto flat = [&](const ZeVector& v) {
        const float c[3] = {v.x, v.y, v.z};
        return Flat{c[first], c[second]};
    };
    const Flat corners[3] = {flat(triangle->a), flat(triangle->b), flat(triangle->c)};
    const Flat p = flat(*point);
    // The centroid is strictly inside a triangle with area, so it shows which side of an edge is
    // the inner one whatever the winding.
    const Flat g{(corners[0].f + corners[1].f + corners[2].f) / 3.0f,
                 (corners[0].s + corners[1].s + corners[2].s) / 3.0f};
    for (int i = 0; i < 3; ++i) {
        const Flat& e1 = corners[i];
        const Flat& e2 = corners[(i + 1) % 3];
        // An edge with equal first coordinates has no finite slope, so the sides are compared
        // directly on that coordinate.
        if (e1.f == e2.f) {
            if ((p.f < e1.f && g.f > e1.f) || (p.f > e1.f && g.f < e1.f)) {
                return 0;
            }
            continue;
        }
        // Edge (4, 0) to (0, 4) of a triangle with its third corner at (0, 0) gives k = -1 and m =
        // 4. The centroid (1.33, 1.33) is below the line, whose height there is 2.67, but point
        // (3, 3) is above its height of 1, so the point is outside.
        const float k = (e2.s - e1.s) / (e2.f - e1.f);
        const float m = e1.s - k * e1.f;
        const float line_p = k * p.f + m, line_g = k * g.f + m;
        if (g.s <= line_g && p.s > line_p) {
            return 0;
        }
        if (g.s > line_g && p.s < line_p) {
            return 0;
        }
    }
    return 1;
}

void OxGeomPointsToSegment(OxGeomSegment* out, const ZeVector* start, const ZeVector* end) {
    // Both values are computed before anything is stored, so out may share memory with start or
    // end.
    const ZeVector origin = *start, direction = Sub(*end, *start);
    Store(&out->origin, origin);
    Store(&out->direction, direction);
}

void OxGeomCapsuleToSegment(OxGeomSegment* out, const OxGeomCapsule* capsule) {
    OxGeomPointsToSegment(out, &capsule->a, &capsule->b);
}

// Replaces corners from the front: a null b leaves both b and c as they were, even if c is given.
// The pointer a is required.
void OxGeomSetPoints(OxGeomTriangle* triangle, const ZeVector* a, const ZeVector* b, const ZeVector* c) {
    Store(&triangle->a, *a);
    if (b != nullptr) {
        Store(&triangle->b, *b);
        if (c != nullptr) {
            Store(&triangle->c, *c);
        }
    }
}

// ---- closest points ----------------------------------------------------------------------------

float OxGeomPointSegmentClosest(ZeVector* out, const ZeVector* point, const OxGeomSegment* segment) {
    ZeVector foot = Vec(0, 0, 0);
    OxGeomPointLineDistance(point, segment, &foot);
    const float t = OxGeomSegmentParam(&foot, segment);
    ZeVector closest = foot;
    if (t < 0.0f) {
        closest = segment->origin;
    } else if (t > 1.0f) {
        closest = Add(segment->origin, segment->direction);
    }
    const float distance = OxGeomDistance(point, &closest);
    if (out != nullptr) {
        Store(out, closest);
    }
    return distance;
}

float OxGeomSegmentSegmentClosest(ZeVector* out1, ZeVector* out2, const OxGeomSegment* segment1,
                                  const OxGeomSegment* segment2) {
    const ZeVector p = segment1->origin, q = segment1->direction;
    ZeVector r = segment2->origin, s = segment2->direction;
    // Turning the second segment round so that both point the same way covers the same points, and
    // lets the parallel branch tell before from behind by the sign of t1 alone.
    if (Dot(q, s) < 0.0f) {
        r = Add(r, s);
        s = Scale(s, -1.0f);
    }
    const OxGeomSegment first = Segment(p, q), second = Segment(r, s);
    const float a = Dot(q, q), c = Dot(s, s), b = Dot(q, s);
    const ZeVector pr = Sub(p, r);
    const float e = Dot(pr, s), g = Dot(pr, q);

    ZeVector x1 = p, x2 = r;
    // a and c are squared lengths. A segment with almost no length is handled as a point, since
    // the general case divides by both.
    if (a < kTolerance && c < kTolerance) {
        // both are points
    } else if (a < kTolerance) {
        OxGeomPointSegmentClosest(&x2, &p, &second);
    } else if (c < kTolerance) {
        OxGeomPointSegmentClosest(&x1, &r, &first);
    } else {
        const float d = a * c - b * b;
        // Parallel segments have no single closest pair, so one end is matched to the other
        // segment. If neither start projects onto the other segment, they lie apart: t1 < 0 pairs
        // the second's end with the first's start, otherwise the first's end with the second's
        // start. On one axis, 0 to 1 and 3 to 5 give t1 = 3, t2 = -1.5 and a distance of 2.
        if (OxGeomIsParallel(&q, &s) || ZeAbs(d) < kTolerance) {
            const float t1 = Dot(Sub(r, p), q) / a;
            if (t1 >= 0.0f && t1 <= 1.0f) {
                x1 = Add(p, Scale(q, t1));
            } else {
                const float t2 = e / c;
                if (t2 >= 0.0f && t2 <= 1.0f) {
                    x2 = Add(r, Scale(s, t2));
                } else if (t1 < 0.0f) {
                    x2 = Add(r, s);
                } else {
                    x1 = Add(p, q);
                }
            }
        } else {
            // The closest point of the two infinite lines, as a parameter on the first. When it
            // falls off the first segment, x1 is held at that end and t is worked out again from
            // there.
            const float s1 = (b * e - g * c) / d;
            float t;
            if (s1 < 0.0f) {
                t = Dot(Sub(x1, r), s) / c;
            } else if (s1 <= 1.0f) {
                x1 = Add(p, Scale(q, s1));
                t = (a * e - g * b) / d;
            } else {
                x1 = Add(p, q);
                t = Dot(Sub(x1, r), s) / c;
            }
            // Clamping t moves x2, so x1 must be projected again from the new place. For (0,0,0)
            // to (2,0,0) and (1,1,0) to (1,2,0), t = -1 becomes 0, x2 is (1,1,0), x1 is (1,0,0)
            // and the distance is 1.
            if (t < 0.0f || t > 1.0f) {
                x2 = Add(r, Scale(s, Clamp01(t)));
                x1 = Add(p, Scale(q, Clamp01(Dot(Sub(x2, p), q) / a)));
            } else {
                x2 = Add(r, Scale(s, t));
            }
        }
    }
    const float distance = OxGeomDistance(&x1, &x2);
    if (out1 != nullptr) {
        Store(out1, x1);
    }
    if (out2 != nullptr) {
        Store(out2, x2);
    }
    return distance;
}

// Works on infinite lines, finding the two points whose connecting vector is perpendicular to both
// directions. For near-parallel lines den approaches zero, so only the distance is returned and
// out1 and out2 stay unwritten.
float OxGeomLineLineClosest(const OxGeomSegment* line1, const OxGeomSegment* line2, ZeVector* out1,
                            ZeVector* out2) {
    const ZeVector u1 = Unit(line1->direction), u2 = Unit(line2->direction);
    const ZeVector& o1 = line1->origin;
    const ZeVector& o2 = line2->origin;
    const float k = Dot(u1, u2);
    const float den = ZeAbs(1.0f - k * k);
    if (den < kTolerance) {
        return OxGeomPointLineDistance(&o1, line2);
    }
    const float d = Dot(Sub(o2, o1), u1);
    const float c = Dot(Sub(o1, o2), u2);
    const float s = (c * k + d) / den, t = (d * k + c) / den;
    const ZeVector x1 = Add(o1, Scale(u1, s)), x2 = Add(o2, Scale(u2, t));
    const float distance = OxGeomDistance(&x1, &x2);
    if (out1 != nullptr) {
        Store(out1, x1);
    }
    if (out2 != nullptr) {
        Store(out2, x2);
    }
    return distance;
}

// Returns 0 both for a crossing and for a line lying in the plane, and writes out only for a
// crossing.
float OxGeomLinePlane(const OxGeomSegment* line, const OxGeomPlane* plane, ZeVector* out) {
    bool parallel;
    return LinePlane(line, plane, out, &parallel);
}

float OxGeomPlanePlane(const OxGeomPlane* plane1, const OxGeomPlane* plane2, OxGeomSegment* line) {
    const ZeVector& n1 = plane1->normal;
    const ZeVector& n2 = plane2->normal;
    const ZeVector direction = Cross(n1, n2);
    // Determinant of the rows (N1, N2, direction): (N1 x N2) . direction.
    const float det = Dot(direction, direction);
    // Parallel planes share no single line, so the distance is returned and line is zeroed. The
    // det test also keeps the 1 / det below from dividing by zero.
    if (OxGeomIsParallel(&n1, &n2) || det == 0.0f) {
        const float distance = OxGeomPointPlaneDistance(&plane1->point, plane2);
        if (line != nullptr) {
            Store(&line->origin, Vec(0, 0, 0));
            Store(&line->direction, Vec(0, 0, 0));
        }
        return distance;
    }
    if (line != nullptr) {
        // Cramer's rule for N1 . x = N1 . p1, N2 . x = N2 . p2, direction . x = 0, in vector form.
        const float h1 = Dot(n1, plane1->point), h2 = Dot(n2, plane2->point);
        // Since direction . x = 0, this is the point of the line nearest the coordinate origin.
        // Planes x = 2 and y = 3 with unit normals (1, 0, 0) and (0, 1, 0) give direction (0, 0,
        // 1), det 1 and origin (2, 3, 0).
        const ZeVector origin =
            Scale(Add(Scale(Cross(n2, direction), h1), Scale(Cross(direction, n1), h2)), 1.0f / det);
        Store(&line->origin, origin);
        Store(&line->direction, direction);
    }
    return 0.0f;
}

// ---- touch tests -------------------------------------------------------------------------------

int OxGeomSphereSphere(const OxGeomSphere* a, const OxGeomSphere* b) {
    return OxGeomDistance(&a->centre, &b->centre) <= a->radius + b->radius ? 1 : 0;
}

// Gives the position, not the offset, that a's centre must take to just touch b. With a at (1, 0,
// 0), radius 1, and b at the origin, radius 2, out becomes (3, 0, 0). Without contact out is left
// alone.
int OxGeomSphereSpherePush(const OxGeomSphere* a, const OxGeomSphere* b, ZeVector* out) {
    if (!OxGeomSphereSphere(a, b)) {
        return 0;
    }
    if (out != nullptr) {
        ZeVector direction = Sub(a->centre, b->centre);
        // Coinciding centres give no direction to push in, so +y is used.
        if (Equal(a->centre, b->centre)) {
            direction = Vec(0, 1, 0);
        }
        Store(out, Add(b->centre, Scale(Unit(direction), a->radius + b->radius)));
    }
    return 1;
}

namespace {

// The sphere-capsule test; *t gets the parameter of the axis point nearest the centre.
int SphereCapsule(const OxGeomSphere* sphere, const OxGeomCapsule* capsule, float* t) {
    OxGeomSegment axis;
    OxGeomCapsuleToSegment(&axis, capsule);
    const float reach = sphere->radius + capsule->radius;
    ZeVector foot = Vec(0, 0, 0);
    // The infinite axis line is never farther away than the capsule's own axis, so a miss here is
    // final. *t is not set on this path.
    if (OxGeomPointLineDistance(&sphere->centre, &axis, &foot) > reach) {
        return 0;
    }
    *t = OxGeomSegmentParam(&foot, &axis);
    if (*t >= 0.0f && *t <= 1.0f) {
        return 1;
    }
    // The foot is past an end, so the round cap there decides. The end must be picked before *t is
    // clamped, because the clamped value no longer shows which side was overshot.
    const ZeVector& end = *t < 0.0f ? capsule->a : capsule->b;
    *t = *t < 0.0f ? 0.0f : 1.0f;
    return OxGeomDistance(&sphere->centre, &end) <= reach ? 1 : 0;
}

} // namespace

int OxGeomSphereCapsule(const OxGeomSphere* sphere, const OxGeomCapsule* capsule) {
    float t;
    return SphereCapsule(sphere, capsule, &t);
}

int OxGeomSphereCapsulePush(const OxGeomSphere* sphere, const OxGeomCapsule* capsule, ZeVector* out) {
    float t = 0.0f;
    if (!SphereCapsule(sphere, capsule, &t)) {
        return 0;
    }
    if (out != nullptr) {
        ZeVector p = Vec(0, 0, 0);
        // t is already clamped to 0 to 1, so p is on the capsule's axis. As in the sphere version,
        // out receives a new centre position.
        ZeVecLerp(&p, &capsule->a, &capsule->b, t);
        ZeVector direction = Sub(sphere->centre, p);
        if (Equal(sphere->centre, p)) {
            direction = Vec(0, 1, 0);
        }
        Store(out, Add(p, Scale(Unit(direction), sphere->radius + capsule->radius)));
    }
    return 1;
}

int OxGeomCapsuleCapsule(const OxGeomCapsule* a, const OxGeomCapsule* b) {
    OxGeomSegment axis_a, axis_b;
    OxGeomCapsuleToSegment(&axis_a, a);
    OxGeomCapsuleToSegment(&axis_b, b);
    return OxGeomSegmentSegmentClosest(nullptr, nullptr, &axis_a, &axis_b) <= a->radius + b->radius ? 1 : 0;
}

// Unlike the sphere pushes, out receives an offset: it points from b's axis towards a's and is as
// long as the overlap. Radii of 1 each with axes 1.5 apart give a length of 0.5. It is zeroed on a
// miss, and the pointer is required.
int OxGeomCapsuleCapsulePush(ZeVector* out, const OxGeomCapsule* a, const OxGeomCapsule* b) {
    OxGeomSegment axis_a, axis_b;
    OxGeomCapsuleToSegment(&axis_a, a);
    OxGeomCapsuleToSegment(&axis_b, b);
    ZeVector x1 = Vec(0, 0, 0), x2 = Vec(0, 0, 0);
    const float distance = OxGeomSegmentSegmentClosest(&x1, &x2, &axis_a, &axis_b);
    const float overlap = a->radius + b->radius - distance;
    if (overlap < 0.0f) {
        Store(out, Vec(0, 0, 0));
        return 0;
    }
    Store(out, Scale(Unit(Sub(x1, x2)), overlap));
    return 1;
}

int OxGeomPointOnSegment(const ZeVector* point, const OxGeomSegment* segment) {
    // At the origin v would be zero, which OxGeomIsParallel rejects against a nonzero direction,
    // so this case has to be settled first.
    if (Equal(*point, segment->origin)) {
        return 1;
    }
    const ZeVector v = Sub(*point, segment->origin);
    if (!OxGeomIsParallel(&v, &segment->direction)) {
        return 0;
    }
    const float t = OxGeomSegmentParam(point, segment);
    return t >= 0.0f && t <= 1.0f ? 1 : 0;
}

int OxGeomPointTriangle(const ZeVector* point, const OxGeomTriangle* triangle) {
    const TriangleShape shape = Classify(triangle);
    // Two tiny edges sharing b mean that all three corners sit together, so the triangle is
    // compared as a point.
    if (shape.e1 < kTolerance && shape.e2 < kTolerance) {
        return OxGeomDistance(point, &triangle->a) < kNear ? 1 : 0;
    }
    if (!shape.proper) {
        return OxGeomPointOnSegment(point, &shape.longest);
    }
    OxGeomPlane plane{triangle->a, Vec(0, 0, 0)};
    OxGeomTriangleNormal(&plane.normal, triangle);
    // This has to precede OxGeomPointInTriangle, which ignores height above the plane and would
    // accept points over the triangle.
    if (OxGeomPointPlaneDistance(point, &plane) > 0.0f) {
        return 0;
    }
    return OxGeomPointInTriangle(point, triangle);
}

int OxGeomSegmentTriangle(const OxGeomSegment* segment, const OxGeomTriangle* triangle) {
    const TriangleShape shape = Classify(triangle);
    if (shape.e1 < kNear && shape.e2 < kNear) {
        return OxGeomPointOnSegment(&triangle->a, segment);
    }
    if (!shape.proper) {
        return OxGeomSegmentSegmentClosest(nullptr, nullptr, &shape.longest, segment) < kNear ? 1 : 0;
    }
    OxGeomPlane plane{triangle->a, Vec(0, 0, 0)};
    OxGeomTriangleNormal(&plane.normal, triangle);
    ZeVector crossing = Vec(0, 0, 0);
    bool parallel;
    // The value is positive only for a parallel segment that is off the plane. A 0 means either a
    // crossing or a segment within the plane, and the flag separates the two.
    if (LinePlane(segment, &plane, &crossing, &parallel) > 0.0f) {
        return 0;
    }
    if (parallel) {
        // The segment lies in the plane: it touches when it starts inside or reaches an edge.
        if (OxGeomPointInTriangle(&segment->origin, triangle)) {
            return 1;
        }
        const OxGeomSegment edges[3] = {Segment(triangle->a, Sub(triangle->b, triangle->a)),
                                        Segment(triangle->b, Sub(triangle->c, triangle->b)),
                                        Segment(triangle->c, Sub(triangle->a, triangle->c))};
        // A segment in the plane that starts outside can only get in by passing an edge, so
        // checking the three edges completes the test.
        for (const OxGeomSegment& edge : edges) {
            if (OxGeomSegmentSegmentClosest(nullptr, nullptr, &edge, segment) < kNear) {
                return 1;
            }
        }
        return 0;
    }
    // The crossing belongs to the infinite line, so it counts only if it falls between the
    // segment's ends.
    const float t = OxGeomSegmentParam(&crossing, segment);
    if (t < 0.0f || t > 1.0f) {
        return 0;
    }
    return OxGeomPointInTriangle(&crossing, triangle);
}

// ---- bounds ------------------------------------------------------------------------------------

void OxGeomCapsuleBounds(ZeVector* maximum, ZeVector* minimum, const OxGeomCapsule* capsule) {
    const ZeVector& a = capsule->a;
    const ZeVector& b = capsule->b;
    const float r = capsule->radius;
    const ZeVector hi =
        Vec((a.x > b.x ? a.x : b.x) + r, (a.y > b.y ? a.y : b.y) + r, (a.z > b.z ? a.z : b.z) + r);
    const ZeVector lo =
        Vec((a.x < b.x ? a.x : b.x) - r, (a.y < b.y ? a.y : b.y) - r, (a.z < b.z ? a.z : b.z) - r);
    Store(maximum, hi);
    Store(minimum, lo);
}

// Either output may be null. The sphere pointer passed in is returned unchanged.
const OxGeomSphere* OxGeomSphereBounds(ZeVector* maximum, ZeVector* minimum, const OxGeomSphere* sphere) {
    const ZeVector& c = sphere->centre;
    const float r = sphere->radius;
    const ZeVector hi = Vec(c.x + r, c.y + r, c.z + r), lo = Vec(c.x - r, c.y - r, c.z - r);
    if (maximum != nullptr) {
        Store(maximum, hi);
    }
    if (minimum != nullptr) {
        Store(minimum, lo);
    }
    return sphere;
}

void OxGeomCornerBounds(ZeVector* maximum, ZeVector* minimum, const ZeVector corners[8]) {
    // Starting from a real corner rather than zero keeps the box from being stretched to the
    // coordinate origin when all corners lie to one side of it.
    ZeVector hi = corners[0], lo = corners[0];
    for (int i = 1; i < 8; ++i) {
        const ZeVector& v = corners[i];
        hi = Vec(v.x > hi.x ? v.x : hi.x, v.y > hi.y ? v.y : hi.y, v.z > hi.z ? v.z : hi.z);
        lo = Vec(v.x < lo.x ? v.x : lo.x, v.y < lo.y ? v.y : lo.y, v.z < lo.z ? v.z : lo.z);
    }
    if (maximum != nullptr) {
        Store(maximum, hi);
    }
    if (minimum != nullptr) {
        Store(minimum, lo);
    }
}
