/*
 * Answers distance, side and intersection questions about points, lines, segments, planes,
 * rectangles, quads and triangles. The functions keep no state; they read their arguments and
 * write through optional output pointers. The larger tests are built from the smaller ones: a
 * segment against a triangle first meets the triangle's plane, then has the hit placed along the
 * segment and checked against the triangle's sides. Directions and normals may have any length,
 * and inputs of zero or tiny extent take branches of their own so that nothing is divided by zero.
 * Results near a boundary depend on the tolerances below.
 */
#include "common/lwk_geometry.h"

#include "common/lwk_math.h"

namespace {

constexpr float kParallel = 1e-7f;   // parallel directions and zero lengths
// Compared with squares in some places and with plain distances in others: against a square it
// stands for a length of 0.1, against a distance for 0.01.
constexpr float kNear = 0.01f;       // on the line, near enough
constexpr float kShortAngle = 1e-4f; // vectors too short for an angle
constexpr int32_t kFullTurnInside = 65516;

// The result's w is 0, and Dot ignores w, so w plays no part in the measures.
LwkGeoVector Sub(const LwkGeoVector& a, const LwkGeoVector& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
}

float Dot(const LwkGeoVector& a, const LwkGeoVector& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

float LengthSq(const LwkGeoVector& v) {
    return Dot(v, v);
}

float Length(const LwkGeoVector& v) {
    return LwkSqrtF(LengthSq(v));
}

// Unit length unless the squared length is exactly 0 or exactly 1.
LwkGeoVector Normalised(const LwkGeoVector& v) {
    float length_sq = LengthSq(v);
    if (length_sq == 0.0f || length_sq == 1.0f) {
        return v;
    }
    float length = LwkSqrtF(length_sq);
    return {v.x / length, v.y / length, v.z / length, v.w};
}

void SetXyz(LwkGeoVector* out, float x, float y, float z) {
    out->x = x;
    out->y = y;
    out->z = z;
}

LwkGeoVector Point2(float x, float y) {
    return {x, y, 0.0f, 0.0f};
}

float Lerp(float a, float b, float t) {
    return a + (b - a) * t;
}

float Clamp01(float t) {
    return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
}

LwkGeoLine LineOf(const LwkGeoSegment& s) {
    return {s.p0, Sub(s.p1, s.p0)};
}

// The point of the segment at parameter t.
LwkGeoVector At(const LwkGeoSegment& s, float t) {
    return {Lerp(s.p0.x, s.p1.x, t), Lerp(s.p0.y, s.p1.y, t), Lerp(s.p0.z, s.p1.z, t), 0.0f};
}

// Side of (u, v) against the edge a-b in the coordinates kept by LwkPointInTriangle: true when
// the point lies on the centroid's side of the edge's line or on the line.
bool SameSideAsCentre(float au, float av, float bu, float bv, float cu, float cv, float pu, float pv) {
    float du = bu - au;
    // A vertical edge has no slope, so the sides are compared by u alone.
    if (du == 0.0f) {
        return cu > au ? pu >= au : pu <= au;
    }
    float k = (bv - av) / du;
    float q = av - k * au;
    return cv > k * cu + q ? pv >= k * pu + q : pv <= k * pu + q;
}

} // namespace

// ---- measures ---------------------------------------------------------------------------------

float LwkDistance3(const float* a, const float* b) {
    return LwkSqrtF(LwkDistanceSq3(a, b));
}

float LwkDistanceSq3(const float* a, const float* b) {
    float dx = a[0] - b[0];
    float dy = a[1] - b[1];
    float dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
}

// Divides along the segment's largest component, which keeps the divisor as far from 0 as
// possible. For (0,0,0)-(4,1,0) and the point (2,0.5,0) x is used: 2 / 4 = 0.5. The point should
// lie on the segment's line, since the other coordinates are not looked at. The result is not
// clamped: below 0 is before p0, above 1 beyond p1.
float LwkSegmentParam(const LwkGeoVector* point, const LwkGeoSegment* segment) {
    LwkGeoVector d = Sub(segment->p1, segment->p0);
    float ax = LwkFabs(d.x);
    float ay = LwkFabs(d.y);
    float az = LwkFabs(d.z);
    float offset;
    float extent;
    if (ax >= ay && ax >= az) {
        offset = point->x - segment->p0.x;
        extent = d.x;
    } else if (ay >= az && ay >= ax) {
        offset = point->y - segment->p0.y;
        extent = d.y;
    } else {
        offset = point->z - segment->p0.z;
        extent = d.z;
    }
    // The dominant component is 0 only for a segment of zero length: it is its start point.
    if (extent == 0.0f) {
        return 0.0f;
    }
    return offset / extent;
}

// Twice the signed area of the triangle o, a, b, from x and y only. With o at the origin, a =
// (1,0) and b = (0,1) give 1; swapping a and b gives -1. It is 0 when the three points are in
// line.
float LwkCross2D(const LwkGeoVector* a, const LwkGeoVector* b, const LwkGeoVector* o) {
    return (a->x - o->x) * (b->y - o->y) - (a->y - o->y) * (b->x - o->x);
}

// The angle is unsigned: swapping u and v does not change it.
int32_t LwkAngleBetween(const LwkGeoVector* u, const LwkGeoVector* v) {
    float m = Length(*u) * Length(*v);
    // The product of both lengths is tested, which also keeps the division below away from 0. The
    // 0 returned cannot be told from that of parallel vectors.
    if (m < kShortAngle) {
        return 0;
    }
    // Rounding can carry the cosine of (anti)parallel vectors just past 1, outside the arc
    // cosine's domain.
    float cosine = Dot(*u, *v) / m;
    if (cosine > 1.0f) {
        cosine = 1.0f;
    } else if (cosine < -1.0f) {
        cosine = -1.0f;
    }
    return LwkAcos16(cosine);
}

// The cross product (t1 - t0) x (t2 - t0), not normalised: its length is twice the area, 0 for a
// flat triangle, and its direction follows the corner order. (0,0,0), (1,0,0), (0,1,0) give
// (0,0,1). w of out is left as it was.
void LwkTriangleNormal(const LwkGeoTriangle* triangle, LwkGeoVector* out) {
    LwkGeoVector a = Sub(triangle->t1, triangle->t0);
    LwkGeoVector b = Sub(triangle->t2, triangle->t0);
    SetXyz(out, a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// ---- distances --------------------------------------------------------------------------------

float LwkPointLineDistance(const LwkGeoVector* point, const LwkGeoLine* line, LwkGeoVector* foot) {
    LwkGeoVector n = Normalised(line->direction);
    LwkGeoVector offset = Sub(*point, line->origin);
    float e = Dot(offset, n);
    float f = LengthSq(offset);
    if (foot != nullptr) {
        SetXyz(foot, line->origin.x + n.x * e, line->origin.y + n.y * e, line->origin.z + n.z * e);
    }
    // Rounding can make this slightly negative, which must not reach the root. The cut-off applies
    // to the square, so distances up to about 0.1 are reported as 0.
    float square = f - e * e;
    return square > kNear ? LwkSqrtF(square) : 0.0f;
}

float LwkPointPlaneDistance(const LwkGeoVector* point, const LwkGeoPlane* plane, LwkGeoVector* foot) {
    LwkGeoVector n = Normalised(plane->normal);
    float d = LwkFabs(Dot(Sub(*point, plane->point), n));
    if (foot != nullptr) {
        // d has lost its sign, so the foot is tried on one side first and taken on the other if
        // that is off the plane. For the plane z = 0 and a point at z = 5 the try lands at z = 10,
        // so the foot is taken at 0.
        LwkGeoVector above = {point->x + n.x * d, point->y + n.y * d, point->z + n.z * d, 0.0f};
        if (LwkFabs(Dot(Sub(above, plane->point), plane->normal)) > kNear) {
            SetXyz(foot, point->x - n.x * d, point->y - n.y * d, point->z - n.z * d);
        } else {
            SetXyz(foot, above.x, above.y, above.z);
        }
    }
    return d;
}

// Measures to the unbounded line and falls back to the nearer end when the foot lies outside. For
// (0,0,0)-(4,0,0) and the point (7,4,0) the foot is (7,0,0) at parameter 1.75, so the result is
// the distance to p1, 5. out receives the foot on the line, here (7,0,0), not the end.
float LwkPointSegmentDistance(const LwkGeoVector* point, const LwkGeoSegment* segment, LwkGeoVector* out) {
    if (Length(Sub(segment->p1, segment->p0)) < kParallel) {
        if (out != nullptr) {
            SetXyz(out, segment->p0.x, segment->p0.y, segment->p0.z);
        }
        return Length(Sub(*point, segment->p0));
    }
    LwkGeoLine line = LineOf(*segment);
    LwkGeoVector foot = {0.0f, 0.0f, 0.0f, 0.0f};
    float distance = LwkPointLineDistance(point, &line, &foot);
    if (out != nullptr) {
        SetXyz(out, foot.x, foot.y, foot.z);
    }
    float t = LwkSegmentParam(&foot, segment);
    if (t >= 0.0f && t <= 1.0f) {
        return distance;
    }
    // The squares are enough to pick the nearer end, so only one root is taken.
    float to_p0 = LengthSq(Sub(*point, segment->p0));
    float to_p1 = LengthSq(Sub(*point, segment->p1));
    return LwkSqrtF(to_p0 < to_p1 ? to_p0 : to_p1);
}

float LwkSegmentDistance(const LwkGeoSegment* a, const LwkGeoSegment* b, LwkGeoVector* closest_a,
                         LwkGeoVector* closest_b) {
    LwkGeoVector da = Sub(a->p1, a->p0);
    LwkGeoVector db = Sub(b->p1, b->p0);
    float len_a = LengthSq(da);
    float len_b = LengthSq(db);
    bool short_a = LwkSqrtF(len_a) < kParallel;
    bool short_b = LwkSqrtF(len_b) < kParallel;

    if (short_a || short_b) {
        // A point against the other segment; the closest point on the other one is its foot,
        // clamped to the ends.
        const LwkGeoSegment* point_of = short_a ? a : b;
        const LwkGeoSegment* other = short_a ? b : a;
        float t = 0.0f;
        float other_len = short_a ? len_b : len_a;
        // Both segments may be points; t then stays 0 and the other one is represented by its p0.
        if (other_len > 0.0f) {
            t = Clamp01(Dot(Sub(point_of->p0, other->p0), Sub(other->p1, other->p0)) / other_len);
        }
        LwkGeoVector on_other = At(*other, t);
        LwkGeoVector* out_point = short_a ? closest_a : closest_b;
        LwkGeoVector* out_other = short_a ? closest_b : closest_a;
        if (out_point != nullptr) {
            SetXyz(out_point, point_of->p0.x, point_of->p0.y, point_of->p0.z);
        }
        if (out_other != nullptr) {
            SetXyz(out_other, on_other.x, on_other.y, on_other.z);
        }
        return LwkPointSegmentDistance(&point_of->p0, other, nullptr);
    }

    // Closest points of the two lines, clamped to the segments: s along a, t along b.
    LwkGeoVector r = Sub(a->p0, b->p0);
    // These products come from setting the derivatives of the squared distance by s and t to 0.
    // For a = (0,0,0)-(4,0,0) and b = (2,1,0)-(2,3,0): c = -8, f = -2, k = 0, len_a = 16, len_b =
    // 4. That gives s = 32 / 64 = 0.5 and t = -0.5; t is clamped to 0, s stays 8 / 16 = 0.5, and
    // the distance is 1.
    float c = Dot(da, r);
    float f = Dot(db, r);
    float k = Dot(da, db);
    float denominator = len_a * len_b - k * k;
    float s = 0.0f;
    // Nearly parallel segments have no single closest pair: start from a's p0.
    if (denominator > kParallel * len_a * len_b) {
        s = Clamp01((k * f - c * len_b) / denominator);
    }
    float t = (k * s + f) / len_b;
    // Clamping t moves the point on b to an end, so s must be found again as that end's projection
    // on a.
    if (t < 0.0f) {
        t = 0.0f;
        s = Clamp01(-c / len_a);
    } else if (t > 1.0f) {
        t = 1.0f;
        s = Clamp01((k - c) / len_a);
    }
    LwkGeoVector on_a = At(*a, s);
    LwkGeoVector on_b = At(*b, t);
    if (closest_a != nullptr) {
        SetXyz(closest_a, on_a.x, on_a.y, on_a.z);
    }
    if (closest_b != nullptr) {
        SetXyz(closest_b, on_b.x, on_b.y, on_b.z);
    }
    return Length(Sub(on_a, on_b));
}

// ---- intersections ----------------------------------------------------------------------------

int LwkIntersectLinePlane(const LwkGeoLine* line, const LwkGeoPlane* plane, LwkGeoVector* out) {
    LwkGeoVector n = Normalised(plane->normal);
    float denominator = Dot(line->direction, n);
    // The direction is not normalised, so a very short one counts as parallel too. A parallel line
    // meets the plane only if it lies in it, and its origin then serves as the hit.
    if (LwkFabs(denominator) < kParallel) {
        if (LwkPointPlaneDistance(&line->origin, plane, nullptr) < kParallel) {
            if (out != nullptr) {
                *out = line->origin;
            }
            return 1;
        }
        return 0;
    }
    // The line is unbounded, so t may be negative. From (0,0,5) along (0,0,-2) to the plane z = 1,
    // t = (1 - 5) / -2 = 2.
    float t = (Dot(plane->point, n) - Dot(line->origin, n)) / denominator;
    if (out != nullptr) {
        SetXyz(out, line->origin.x + line->direction.x * t, line->origin.y + line->direction.y * t,
               line->origin.z + line->direction.z * t);
    }
    return 1;
}

int LwkIntersectSegmentPlane(const LwkGeoPlane* plane, const LwkGeoSegment* segment) {
    LwkGeoLine line = LineOf(*segment);
    LwkGeoVector hit = {0.0f, 0.0f, 0.0f, 0.0f};
    if (!LwkIntersectLinePlane(&line, plane, &hit)) {
        return 0;
    }
    // The line's hit counts only between the ends, both included. A segment lying in the plane
    // gives p0 as its hit, so t is 0 and the answer 1.
    float t = LwkSegmentParam(&hit, segment);
    return t >= 0.0f && t <= 1.0f ? 1 : 0;
}

int LwkSpheresTouch(const LwkGeoSphere* a, const LwkGeoSphere* b) {
    // Passing the address of x relies on x, y and z being consecutive floats. Spheres that just
    // touch count.
    return LwkDistance3(&a->centre.x, &b->centre.x) <= a->radius + b->radius ? 1 : 0;
}

int LwkRectsOverlap(const LwkGeoRect* a, const LwkGeoRect* b, float* out) {
    // The comparisons are strict, so rectangles sharing only an edge or a corner overlap. Widths
    // and heights are expected not to be negative.
    if (b->x > a->x + a->width || a->x > b->x + b->width || b->y > a->y + a->height ||
        a->y > b->y + b->height) {
        return 0;
    }
    if (out != nullptr) {
        // Halfway between the later start and the end of the rectangle that starts first: spans 0
        // to 4 and 2 to 6 give (2 + 0 + 4) / 2 = 3.
        out[0] = a->x < b->x ? (b->x + a->x + a->width) / 2.0f : (a->x + b->x + b->width) / 2.0f;
        out[1] = a->y < b->y ? (b->y + a->y + a->height) / 2.0f : (a->y + b->y + b->height) / 2.0f;
    }
    return 1;
}

float LwkRectDistance(const LwkGeoRect* a, const LwkGeoRect* b) {
    if (LwkRectsOverlap(a, b, nullptr)) {
        return 0.0f;
    }
    LwkGeoVector corner0;
    LwkGeoVector corner1;
    LwkGeoSegment side;
    // A gap in x is looked for before one in y, so rectangles apart in both are measured between
    // their facing vertical sides. Unit squares at (0,0) and (4,5) give corner (1,1) against the
    // side at x = 4, a distance of 5.
    if (a->x > b->x + b->width) {
        corner0 = Point2(a->x, a->y);
        corner1 = Point2(a->x, a->y + a->height);
        side = {Point2(b->x + b->width, b->y), Point2(b->x + b->width, b->y + b->height)};
    } else if (b->x > a->x + a->width) {
        corner0 = Point2(a->x + a->width, a->y);
        corner1 = Point2(a->x + a->width, a->y + a->height);
        side = {Point2(b->x, b->y), Point2(b->x, b->y + b->height)};
    } else if (a->y > b->y + b->height) {
        corner0 = Point2(a->x, a->y);
        corner1 = Point2(a->x + a->width, a->y);
        side = {Point2(b->x, b->y + b->height), Point2(b->x + b->width, b->y + b->height)};
    } else {
        // No test is needed: the overlap check has ruled out touching, and with the other three
        // gaps excluded b must start beyond a's y + height.
        corner0 = Point2(a->x, a->y + a->height);
        corner1 = Point2(a->x + a->width, a->y + a->height);
        side = {Point2(b->x, b->y), Point2(b->x + b->width, b->y)};
    }
    float d0 = LwkPointSegmentDistance(&corner0, &side, nullptr);
    float d1 = LwkPointSegmentDistance(&corner1, &side, nullptr);
    return d0 < d1 ? d0 : d1;
}

int LwkSegmentsIntersect2D(const LwkGeoSegment* a, const LwkGeoSegment* b, float* t, LwkGeoVector* out) {
    float s1 = LwkCross2D(&a->p0, &a->p1, &b->p1);
    float s2 = LwkCross2D(&a->p0, &a->p1, &b->p0);
    // b's ends must lie strictly on opposite sides of a's line, so touching or collinear segments
    // give 0. The negated form rejects NaN as well.
    if (!(s1 * s2 < 0.0f)) {
        return 0;
    }
    // c and d: the signed areas of a's ends against b's line.
    float c = LwkCross2D(&b->p0, &b->p1, &a->p0);
    // The area for a's p1 follows from the other three, which saves a fourth cross product. For a
    // = (0,0)-(4,4) and b = (0,4)-(4,0): s1 = -16, s2 = 16, c = -16, so d = 16 and the parameter
    // is -16 / -32 = 0.5, the point (2,2).
    float d = c + s2 - s1;
    if (!(d * c < 0.0f)) {
        return 0;
    }
    // c and d have opposite signs here, so the divisor is not 0 and the parameter lies between 0
    // and 1.
    float param = c / (c - d);
    if (t != nullptr) {
        *t = param;
    }
    if (out != nullptr) {
        *out = At(*a, param);
    }
    return 1;
}

int LwkPointInPolygon(const LwkGeoVector* point, const LwkGeoVector* corners, int count) {
    if (count <= 0) {
        return 0;
    }
    // Adds the angles under which the point sees the edges. Inside a convex polygon, in its plane,
    // they make a full turn; outside they make less. The angles are unsigned, so this reasoning
    // does not carry over to concave outlines. An edge ending at the point itself adds 0.
    int32_t sum = 0;
    for (int i = 0; i < count; ++i) {
        LwkGeoVector u = Sub(corners[i], *point);
        LwkGeoVector v = Sub(corners[(i + 1) % count], *point);
        sum += LwkAngleBetween(&u, &v);
    }
    return sum > kFullTurnInside ? 1 : 0;
}

// One contained point is enough. points must hold four entries.
int LwkQuadContainsPoint(const LwkGeoQuad* quad, const LwkGeoVector* points) {
    for (int i = 0; i < 4; ++i) {
        if (LwkPointInPolygon(&points[i], quad->c, 4)) {
            return 1;
        }
    }
    return 0;
}

int LwkQuadsOverlap(const LwkGeoQuad* a, const LwkGeoQuad* b) {
    for (int i = 0; i < 4; ++i) {
        LwkGeoSegment edge_a = {a->c[i], a->c[(i + 1) % 4]};
        for (int j = 0; j < 4; ++j) {
            LwkGeoSegment edge_b = {b->c[j], b->c[(j + 1) % 4]};
            if (LwkSegmentsIntersect2D(&edge_a, &edge_b, nullptr, nullptr)) {
                return 1;
            }
        }
    }
    // Without crossing edges one quad can still lie wholly within the other, so the corners are
    // tested both ways.
    return LwkQuadContainsPoint(a, b->c) || LwkQuadContainsPoint(b, a->c) ? 1 : 0;
}

float LwkQuadDistance(const LwkGeoQuad* a, const LwkGeoQuad* b) {
    if (LwkQuadsOverlap(a, b)) {
        return 0.0f;
    }
    // The midpoint of the diagonal from c[0] to c[2] stands for the quad, so separate quads get
    // the distance of their centres, not the gap between their sides: unit squares at x = 0 and x
    // = 5 give 5.
    LwkGeoVector ca = Point2((a->c[0].x + a->c[2].x) / 2.0f, (a->c[0].y + a->c[2].y) / 2.0f);
    LwkGeoVector cb = Point2((b->c[0].x + b->c[2].x) / 2.0f, (b->c[0].y + b->c[2].y) / 2.0f);
    return Length(Sub(ca, cb));
}

// Tests the point's projection only and ignores its distance from the plane, so the caller
// supplies a point already on it, as LwkIntersectSegmentTriangle does with its plane hit. Points
// on a side count as inside.
int LwkPointInTriangle(const LwkGeoVector* point, const LwkGeoTriangle* triangle) {
    LwkGeoVector n = {0.0f, 0.0f, 0.0f, 0.0f};
    LwkTriangleNormal(triangle, &n);
    float nx = LwkFabs(n.x);
    float ny = LwkFabs(n.y);
    float nz = LwkFabs(n.z);
    // The two coordinates left after dropping the normal's dominant axis, in axis order.
    int u_axis;
    int v_axis;
    // Dropping the largest normal component projects the triangle where its image has the greatest
    // area, so a tilted triangle does not collapse into a line.
    if (nx >= ny && nx >= nz) {
        u_axis = 1;
        v_axis = 2;
    } else if (ny >= nx && ny >= nz) {
        u_axis = 0;
        v_axis = 2;
    } else {
        u_axis = 0;
        v_axis = 1;
    }
    const LwkGeoVector* corners[3] = {&triangle->t0, &triangle->t1, &triangle->t2};
    float u[3];
    float v[3];
    for (int i = 0; i < 3; ++i) {
        // Indexes x, y and z as an array, which needs them to be consecutive floats.
        const float* c = &corners[i]->x;
        u[i] = c[u_axis];
        v[i] = c[v_axis];
    }
    float cu = (u[0] + u[1] + u[2]) / 3.0f;
    float cv = (v[0] + v[1] + v[2]) / 3.0f;
    const float* p = &point->x;
    for (int i = 0; i < 3; ++i) {
        int j = (i + 1) % 3;
        if (!SameSideAsCentre(u[i], v[i], u[j], v[j], cu, cv, p[u_axis], p[v_axis])) {
            return 0;
        }
    }
    return 1;
}

int LwkIntersectSegmentTriangle(const LwkGeoSegment* segment, const LwkGeoTriangle* triangle) {
    if (Length(Sub(segment->p1, segment->p0)) < kParallel) {
        return 0;
    }
    const LwkGeoVector& t0 = triangle->t0;
    const LwkGeoVector& t1 = triangle->t1;
    const LwkGeoVector& t2 = triangle->t2;
    // Squared lengths: an edge below kNear is shorter than 0.1.
    float e01 = LengthSq(Sub(t0, t1));
    float e12 = LengthSq(Sub(t1, t2));
    float e20 = LengthSq(Sub(t2, t0));

    // With both edges that short the corners nearly coincide, and t0 stands for the whole
    // triangle.
    if (e01 < kNear && e12 < kNear) {
        return LwkPointSegmentDistance(&t0, segment, nullptr) < kNear ? 1 : 0;
    }
    if (e01 >= kNear && e12 >= kNear && e20 >= kNear) {
        LwkGeoLine edge = {t0, Sub(t1, t0)};
        // LwkPointLineDistance reports distances up to about 0.1 as 0, so the triangle is flat
        // when t2 is about that close to the line through t0 and t1. Its normal would be too
        // unreliable for the plane test.
        bool flat = LwkPointLineDistance(&t0, &edge, nullptr) < kNear &&
                    LwkPointLineDistance(&t1, &edge, nullptr) < kNear &&
                    LwkPointLineDistance(&t2, &edge, nullptr) < kNear;
        if (!flat) {
            LwkGeoPlane plane = {t0, {0.0f, 0.0f, 0.0f, 0.0f}};
            LwkTriangleNormal(triangle, &plane.normal);
            LwkGeoLine line = LineOf(*segment);
            LwkGeoVector hit = {0.0f, 0.0f, 0.0f, 0.0f};
            if (!LwkIntersectLinePlane(&line, &plane, &hit)) {
                return 0;
            }
            // The plane test treats the segment as an unbounded line, so a hit beyond either end
            // is rejected here before the sides are checked.
            float t = LwkSegmentParam(&hit, segment);
            if (t < 0.0f || t > 1.0f) {
                return 0;
            }
            return LwkPointInTriangle(&hit, triangle);
        }
    }
    // A degenerate edge or a flat triangle: it stands for its longest edge.
    LwkGeoSegment edge;
    if (e01 > e12 && e20 < e01) {
        edge = {t0, t1};
    } else if (e01 < e12 && e20 < e12) {
        edge = {t1, t2};
    } else {
        edge = {t2, t0};
    }
    // With no usable plane, closeness replaces intersection: the edge and the segment meet when
    // they come nearer than 0.01.
    return LwkSegmentDistance(&edge, segment, nullptr, nullptr) < kNear ? 1 : 0;
}
