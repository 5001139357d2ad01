/*
 * Tests solids for overlap, returning 1 for a hit and 0 for a miss. A box, given as a corner and
 * three edge vectors, is turned into a Frame, and its tests compare extents along chosen axes,
 * taking the edges as perpendicular. A hexahedron, given as eight corners, is tested through index
 * tables that pick triangles for each face, with FaceNormal coping with collapsed corners. Its
 * corners 0 to 3 must form a ring, with 4 to 7 opposite them in the same order. The segment to
 * triangle distance serves the hexahedron and capsule test.
 */
#include "oxmere/ox_box.h"

#include "oxmere/ox_debug.h"

#include "ox_geometry_internal.h"

namespace {

using namespace oxgeom;

// A box as centre, unit axes, half edges and half extents.
struct Frame {
    ZeVector centre;
    ZeVector axis[3];
    ZeVector half_edge[3];
    float half[3];
};

// An edge of (4, 0, 0) gives axis (1, 0, 0), half edge (2, 0, 0) and half extent 2. The centre is
// the corner plus half the sum of the edges, since all three start at that corner.
Frame MakeFrame(const OxGeomBox* box) {
    Frame f;
    const ZeVector* edges[3] = {&box->edge1, &box->edge2, &box->edge3};
    f.centre = Add(box->corner, Scale(Add(Add(box->edge1, box->edge2), box->edge3), 0.5f));
    for (int i = 0; i < 3; ++i) {
        f.axis[i] = Unit(*edges[i]);
        f.half_edge[i] = Scale(*edges[i], 0.5f);
        f.half[i] = ZeVecLength(edges[i]) * 0.5f;
    }
    return f;
}

float AbsDot(const ZeVector& a, const ZeVector& b) {
    return OxAbsDot3(&a.x, &b.x);
}

// Half the length of the box's shadow on the unit direction l.
float Radius(const Frame& f, const ZeVector& l) {
    return f.half[0] * AbsDot(f.axis[0], l) + f.half[1] * AbsDot(f.axis[1], l) +
           f.half[2] * AbsDot(f.axis[2], l);
}

// The smallest half extent is the radius of the largest sphere that fits in the box, which
// OxGeomBoxBox uses to accept early.
float Smallest(const float v[3]) {
    const float m = v[0] < v[1] ? v[0] : v[1];
    return m < v[2] ? m : v[2];
}

// The parameter of v along direction on the direction's first non-zero axis (x, then y, then z);
// false for a zero direction.
bool FirstAxisParam(const ZeVector& v, const ZeVector& direction, float* t) {
    // One component is enough as long as v lies along direction: (2, 4, 0) on (4, 8, 0) gives 2 /
    // 4 = 0.5. For any other v the result would depend on the axis picked.
    if (direction.x != 0.0f) {
        *t = v.x / direction.x;
    } else if (direction.y != 0.0f) {
        *t = v.y / direction.y;
    } else if (direction.z != 0.0f) {
        *t = v.z / direction.z;
    } else {
        return false;
    }
    return true;
}

// Clears components that are close to zero. Otherwise FirstAxisParam could pick such an axis and
// divide by a tiny number.
ZeVector Snapped(const ZeVector& v) {
    auto snap = [](float c) { return ZeAbs(c) < kTolerance ? 0.0f : c; };
    return Vec(snap(v.x), snap(v.y), snap(v.z));
}

// Distance of point from the plane when its projection along the normal lies inside the
// triangle, else -1.
float OverTriangle(const ZeVector& point, const OxGeomPlane& plane, const OxGeomTriangle* triangle) {
    ZeVector foot = Vec(0, 0, 0);
    const float d = OxGeomPointPlaneDistance(&point, &plane, &foot);
    return OxGeomPointInTriangle(&foot, triangle) ? d : -1.0f;
}

// Distance of point from the edge's line when its foot lies within the edge, else -1.
float EdgeDistance(const ZeVector& point, const OxGeomSegment& edge) {
    ZeVector foot = Vec(0, 0, 0);
    const float d = OxGeomPointLineDistance(&point, &edge, &foot);
    float t;
    if (!FirstAxisParam(Sub(foot, edge.origin), edge.direction, &t)) {
        return -1.0f; // a zero-length edge: its corner distances stand for it
    }
    return t >= 0.0f && t <= 1.0f ? d : -1.0f;
}

// ---- hexahedra -----------------------------------------------------------------------------------

const int kFaceRing[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4},
                             {2, 3, 7, 6}, {0, 3, 7, 4}, {1, 2, 6, 5}};

int RingPosition(int face, int corner) {
    for (int k = 0; k < 4; ++k) {
        if (kFaceRing[face][k] == corner) {
            return k;
        }
    }
    // Reached only for a corner that is not on the face; the tables below pair each face with its
    // own corners.
    return 0;
}

// The normal of the triangle (i, j, k) of face. When the three corners lie on one line, the cross
// product of the face's diagonals, wound as the triangle; zero when the whole face is on one line.
ZeVector FaceNormal(const ZeVector* h, int face, int i, int j, int k) {
    const ZeVector n = Cross(Sub(h[j], h[i]), Sub(h[k], h[i]));
    if (Dot(n, n) != 0.0f) {
        return n;
    }
    const int* r = kFaceRing[face];
    const ZeVector d = Cross(Sub(h[r[2]], h[r[0]]), Sub(h[r[3]], h[r[1]]));
    // The diagonals' product follows the ring order; a triangle going the other way round the
    // ring takes it negated.
    const int pi = RingPosition(face, i), pj = RingPosition(face, j), pk = RingPosition(face, k);
    // Adds up the forward steps round the ring. On face 0, triangle (0, 1, 2) takes 1 + 1 + 2 = 4,
    // one lap in ring order, while (0, 2, 1) takes 2 + 3 + 3 = 8, so it runs backwards.
    const int steps = (pj - pi + 4) % 4 + (pk - pj + 4) % 4 + (pi - pk + 4) % 4;
    return steps == 4 ? d : Scale(d, -1.0f);
}

OxGeomTriangle Triangle(const ZeVector* h, const int t[3]) {
    return OxGeomTriangle{h[t[0]], h[t[1]], h[t[2]]};
}

// One triangle for each face, in the order of kFaceRing because the same index goes to FaceNormal.
// Corner order decides which way the normal points, so swapping two corners turns that face's test
// round.
const int kHexaHexaTriangles[6][3] = {{0, 2, 1}, {4, 5, 6}, {0, 1, 4}, {2, 3, 6}, {0, 4, 3}, {1, 2, 5}};
// Four edges round corners 0 to 3, four round 4 to 7, then the four that join corner n to n + 4.
const int kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                           {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

struct HexaPlanes {
    ZeVector point[6];
    ZeVector normal[6]; // unit, or zero for a face that bounds nothing
};

HexaPlanes MakePlanes(const ZeVector* h) {
    HexaPlanes p;
    for (int f = 0; f < 6; ++f) {
        const int* t = kHexaHexaTriangles[f];
        p.point[f] = h[t[0]];
        p.normal[f] = Unit(FaceNormal(h, f, t[0], t[1], t[2]));
    }
    return p;
}

// A point on a plane counts as inside. A zero normal makes the product 0, so a collapsed face
// rejects nothing.
bool Inside(const HexaPlanes& planes, const ZeVector& point) {
    for (int f = 0; f < 6; ++f) {
        if (Dot(Sub(point, planes.point[f]), planes.normal[f]) > 0.0f) {
            return false;
        }
    }
    return true;
}

// Whether a corner, then an edge midpoint, of h lies inside planes.
bool AnyPointInside(const HexaPlanes& planes, const ZeVector* h) {
    for (int i = 0; i < 8; ++i) {
        if (Inside(planes, h[i])) {
            return true;
        }
    }
    for (const auto& e : kEdges) {
        if (Inside(planes, Scale(Add(h[e[0]], h[e[1]]), 0.5f))) {
            return true;
        }
    }
    return false;
}

// The same corners as kHexaHexaTriangles wound the other way, so the normals are reversed and the
// tables are not interchangeable. kSphereSecond holds the other half of each face.
const int kSphereFirst[6][3] = {{0, 1, 2}, {4, 6, 5}, {0, 4, 1}, {2, 6, 3}, {0, 3, 4}, {1, 5, 2}};
const int kSphereSecond[6][3] = {{0, 3, 2}, {4, 6, 7}, {1, 5, 4}, {3, 7, 6}, {3, 4, 7}, {2, 6, 5}};

const int kCapsuleTriangles[12][3] = {{0, 1, 2}, {0, 2, 3}, {0, 1, 4}, {1, 4, 5}, {0, 3, 4}, {3, 4, 7},
                                      {1, 2, 5}, {2, 5, 6}, {2, 3, 6}, {3, 6, 7}, {4, 5, 6}, {4, 6, 7}};

// One bounding plane of the capsule test's inside check: the triangle (i, j, k) of face, turned
// toward corner `toward` as seen from corner `from`.
struct InsideSide {
    int face, i, j, k, toward, from;
};

// Corner 0 lies on the first three faces and corner 6 on the other three, so each gives a point on
// its planes. The `toward` corner is the neighbour along the edge that leaves the face, so it
// marks the inner side whatever the winding.
const InsideSide kInsideSides[6] = {{0, 0, 1, 2, 4, 0}, {2, 0, 1, 4, 3, 0}, {4, 0, 3, 4, 1, 0},
                                    {5, 1, 2, 5, 7, 6}, {3, 2, 3, 6, 5, 6}, {1, 4, 5, 6, 2, 6}};

} // namespace

void OxGeomBoxCorners(const OxGeomBox* box, ZeVector out[8]) {
    const ZeVector& c = box->corner;
    const ZeVector& e1 = box->edge1;
    const ZeVector& e2 = box->edge2;
    const ZeVector& e3 = box->edge3;
    // This is not the ring order of the hexahedron functions: corners 1 and 2 here share no edge,
    // while kEdges joins 1 and 2. Reorder the corners before passing them there.
    const ZeVector corners[8] = {c,
                                 Add(c, e1),
                                 Add(c, e2),
                                 Add(c, e3),
                                 Add(Add(c, e1), e2),
                                 Add(Add(c, e2), e3),
                                 Add(Add(c, e3), e1),
                                 Add(Add(Add(c, e1), e2), e3)};
    for (int i = 0; i < 8; ++i) {
        Store(&out[i], corners[i]);
    }
}

void OxGeomBoxBounds(ZeVector* maximum, ZeVector* minimum, const OxGeomBox* box) {
    ZeVector corners[8];
    for (ZeVector& v : corners) {
        v = Vec(0, 0, 0);
    }
    OxGeomBoxCorners(box, corners);
    OxGeomCornerBounds(maximum, minimum, corners);
}

// Returns 1 only when the segment crosses the triangle; otherwise 0, with the distance stored.
// Pass a null distance when only the crossing matters.
int OxGeomSegmentTriangleDistance(const ZeVector* a, const ZeVector* b, const OxGeomTriangle* triangle,
                                  float* distance) {
    const OxGeomSegment line = Segment(*a, Sub(*b, *a));
    OxGeomPlane plane{triangle->a, Vec(0, 0, 0)};
    OxGeomTriangleNormal(&plane.normal, triangle);
    const OxGeomSegment edges[3] = {Segment(triangle->a, Snapped(Sub(triangle->b, triangle->a))),
                                    Segment(triangle->b, Snapped(Sub(triangle->c, triangle->b))),
                                    Segment(triangle->c, Snapped(Sub(triangle->a, triangle->c)))};

    // A line running within the plane gives no crossing; it then stays at a, whose parameter 0
    // sends the test to the end points.
    ZeVector crossing = *a;
    const float value = OxGeomLinePlane(&line, &plane, &crossing);
    if (value < kTolerance) {
        ZeVector candidates[2] = {*a, *b};
        int count = 2;
        float t;
        // Parameter 0 is a and 1 is b. Outside this range the line meets the plane beyond the
        // segment, or practically at a, so both end points stay candidates; inside it the crossing
        // replaces them.
        if (FirstAxisParam(Sub(crossing, *a), line.direction, &t) && t >= kTolerance && t <= 1.0f) {
            if (OxGeomPointInTriangle(&crossing, triangle)) {
                if (distance != nullptr) {
                    *distance = 0.0f;
                }
                return 1;
            }
            candidates[0] = crossing;
            count = 1;
        }
        if (distance != nullptr) {
            const float over_a = OverTriangle(*a, plane, triangle);
            const float over_b = OverTriangle(*b, plane, triangle);
            // Seeded with a real corner distance, so there is a result even when every helper
            // returns -1, which `consider` skips.
            float best = OxGeomDistance(&candidates[0], &triangle->c);
            auto consider = [&best](float v) {
                if (v >= 0.0f && v < best) {
                    best = v;
                }
            };
            for (int i = 0; i < count; ++i) {
                const ZeVector& v = candidates[i];
                for (const OxGeomSegment& edge : edges) {
                    consider(EdgeDistance(v, edge));
                }
                consider(over_a);
                consider(over_b);
                consider(OxGeomDistance(&v, &triangle->a));
                consider(OxGeomDistance(&v, &triangle->b));
                consider(OxGeomDistance(&v, &triangle->c));
            }
            *distance = best;
        }
        return 0;
    }
    if (distance != nullptr) {
        float d = OverTriangle(*a, plane, triangle);
        if (d < 0.0f) {
            d = OverTriangle(*b, plane, triangle);
        }
        if (d < 0.0f) {
            for (int i = 0; i < 3; ++i) {
                const float e = OxGeomSegmentSegmentClosest(nullptr, nullptr, &line, &edges[i]);
                // The first edge must replace the -1 left in d, since no distance could be smaller
                // than that.
                if (i == 0 || e < d) {
                    d = e;
                }
            }
        }
        *distance = d;
    }
    return 0;
}

// Looks for an axis on which the projections leave a gap: three face directions of each box, then
// the nine cross products of their axes. One gap proves a miss, and touching counts as a hit
// because the comparisons are strict.
int OxGeomBoxBox(const OxGeomBox* a, const OxGeomBox* b) {
    const Frame fa = MakeFrame(a), fb = MakeFrame(b);
    const ZeVector t = Sub(fb.centre, fa.centre);
    // Overlapping inner spheres settle the hit early: smallest half extents of 1 and 2 accept
    // centres up to 3 apart.
    if (Smallest(fa.half) + Smallest(fb.half) >= ZeVecLength(&t)) {
        return 1;
    }
    for (int i = 0; i < 3; ++i) {
        if (AbsDot(t, fa.axis[i]) > fa.half[i] + Radius(fb, fa.axis[i])) {
            return 0;
        }
    }
    for (int j = 0; j < 3; ++j) {
        if (AbsDot(t, fb.axis[j]) > fb.half[j] + Radius(fa, fb.axis[j])) {
            return 0;
        }
    }
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            const ZeVector l = Unit(Cross(fa.axis[i], fb.axis[j])); // zero for parallel axes
            // For parallel axes l is zero and both sides are 0, so the strict comparison reports
            // no gap.
            if (AbsDot(t, l) > Radius(fa, l) + Radius(fb, l)) {
                return 0;
            }
        }
    }
    return 1;
}

int OxGeomBoxCapsule(const OxGeomBox* box, const OxGeomCapsule* capsule) {
    const Frame f = MakeFrame(box);
    const float r = capsule->radius;
    const ZeVector middle = Scale(Add(capsule->a, capsule->b), 0.5f);
    const ZeVector half = Scale(Sub(capsule->b, capsule->a), 0.5f);
    const ZeVector t = Sub(middle, f.centre);
    for (int i = 0; i < 3; ++i) {
        // On a box axis the capsule reaches half its segment's projection plus the radius from its
        // middle.
        if (AbsDot(f.axis[i], t) > AbsDot(f.axis[i], half) + r + f.half[i]) {
            return 0;
        }
    }
    const OxGeomSegment line = Segment(capsule->a, half);
    ZeVector foot = Vec(0, 0, 0);
    // One more axis runs from the box centre to the nearest point on the capsule's line. It is
    // perpendicular to that line, so the segment's length adds nothing to reach. If the line
    // passes through the centre, d is zero and no gap is found.
    OxGeomPointLineDistance(&f.centre, &line, &foot);
    const ZeVector d = Unit(Sub(foot, f.centre));
    const float reach = AbsDot(f.half_edge[0], d) + AbsDot(f.half_edge[1], d) + AbsDot(f.half_edge[2], d) + r;
    return AbsDot(t, d) > reach ? 0 : 1;
}

int OxGeomBoxSphere(const OxGeomBox* box, const OxGeomSphere* sphere) {
    const Frame f = MakeFrame(box);
    const ZeVector v = Sub(sphere->centre, f.centre);
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i) {
        // Measures how far the sphere's centre lies beyond the box on each axis: with half extent
        // 1, an offset of 3 gives 2 and an offset of -0.5 gives 0. Excesses of 3, 4 and 0 make a
        // distance of 5.
        const float offset = Dot(v, f.axis[i]);
        float excess = 0.0f;
        if (offset < -f.half[i]) {
            excess = -f.half[i] - offset;
        } else if (offset > f.half[i]) {
            excess = offset - f.half[i];
        }
        sum += excess * excess;
    }
    return sphere->radius >= ZeSqrt(sum) ? 1 : 0;
}

int OxGeomHexaHexa(const ZeVector a[8], const ZeVector b[8]) {
    // Run both ways, because a small body wholly inside a large one contains none of the large
    // one's points.
    return AnyPointInside(MakePlanes(a), b) || AnyPointInside(MakePlanes(b), a) ? 1 : 0;
}

int OxGeomHexaSphere(const ZeVector hexa[8], const OxGeomSphere* sphere) {
    const ZeVector& c = sphere->centre;
    const float r = sphere->radius;
    for (int i = 0; i < 8; ++i) {
        if (OxGeomDistance(&hexa[i], &c) <= r) {
            return 1;
        }
    }
    int behind = 0;
    float remembered[3] = {0.0f, 0.0f, 0.0f};
    int count = 0;
    for (int f = 0; f < 6; ++f) {
        const int* t = kSphereFirst[f];
        const ZeVector n = Unit(FaceNormal(hexa, f, t[0], t[1], t[2]));
        if (Dot(n, n) == 0.0f || Dot(Sub(c, hexa[t[0]]), n) < 0.0f) {
            ++behind; // a face on one line bounds nothing and counts as passed
            continue;
        }
        const OxGeomPlane plane{hexa[t[0]], n};
        ZeVector foot = Vec(0, 0, 0);
        const float d = OxGeomPointPlaneDistance(&c, &plane, &foot);
        if (d > r) {
            return 0;
        }
        const OxGeomTriangle first = Triangle(hexa, t), second = Triangle(hexa, kSphereSecond[f]);
        // The two triangles together cover the face, so a foot in either one means the sphere
        // touches the face itself.
        if (OxGeomPointInTriangle(&foot, &first) || OxGeomPointInTriangle(&foot, &second)) {
            return 1;
        }
        // Keeps the plane distances of up to three faces whose foot missed the face, for the edge
        // and corner estimate at the end.
        if (count < 3) {
            remembered[count++] = d;
        }
    }
    if (behind == 6) {
        return 1;
    }
    // Treats the remembered faces as perpendicular: plane distances 3 and 4 sum to 25, so a radius
    // of 5 hits and 4.9 does not. Unused slots stay 0 and add nothing.
    const float sum =
        remembered[0] * remembered[0] + remembered[1] * remembered[1] + remembered[2] * remembered[2];
    return r * r >= sum ? 1 : 0;
}

int OxGeomHexaCapsule(const ZeVector hexa[8], const OxGeomCapsule* capsule) {
    const ZeVector& a = capsule->a;
    // A segment this short has no usable direction for the triangle test, so the capsule is
    // handled as a sphere.
    if (OxGeomDistance(&a, &capsule->b) < kTolerance) {
        const OxGeomSphere sphere{a, capsule->radius};
        return OxGeomHexaSphere(hexa, &sphere);
    }
    for (const auto& t : kCapsuleTriangles) {
        const OxGeomTriangle triangle = Triangle(hexa, t);
        float d = 0.0f;
        // The return value is not needed: a crossing stores 0, which passes the radius check
        // below.
        OxGeomSegmentTriangleDistance(&a, &capsule->b, &triangle, &d);
        if (d <= capsule->radius) {
            return 1;
        }
    }
    // No face is within the radius, so the segment does not cross the surface and lies wholly
    // inside or wholly outside. Testing end a alone therefore decides it.
    for (const InsideSide& s : kInsideSides) {
        ZeVector n = FaceNormal(hexa, s.face, s.i, s.j, s.k);
        // Turns the normal inward, so that a negative product below means a is outside this face.
        if (Dot(n, Sub(hexa[s.toward], hexa[s.from])) < 0.0f) {
            n = Scale(n, -1.0f);
        }
        if (Dot(Sub(a, hexa[s.from]), n) < 0.0f) {
            return 0;
        }
    }
    return 1;
}
