/*
 * Detects contacts between character shapes, attacks and background triangles. Character
 * collisions put themselves into the lists of the attack and body managers; a manager's frame run
 * asks them to build world-space shapes, tests those, reports contacts through OnHit, and a later
 * step frees the shapes again. Shapes of most character kinds come from a table keyed by enemy
 * number, which has to be filled before they are built. Registration goes through global manager
 * pointers, so a manager must exist before the collisions that are to join it. Background sets are
 * separate: they are moved to world space once when added and then answer segment and sweep
 * queries on demand.
 */
#include "scene/char_collision_kit.h"

#include "app/pause_mgr.h"
#include "runner/cam_ctrl_mgr.h"

#include "oxmere/ox_debug.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// These point to the manager constructed last and are null when there is none. A destructor clears
// its pointer only if it still names that object, so a newer manager is not cut off by an older
// one going away.
CAttackColliMgr* g_attackMgr = nullptr;
CBodyColliMgr* g_bodyMgr = nullptr;
CBgColliMgr* g_bgMgr = nullptr;

// ---- small vector helpers ----------------------------------------------------------------------

ZeVector3 Add(const ZeVector3& a, const ZeVector3& b) { return ZeVector3{a.x + b.x, a.y + b.y, a.z + b.z}; }
ZeVector3 Sub(const ZeVector3& a, const ZeVector3& b) { return ZeVector3{a.x - b.x, a.y - b.y, a.z - b.z}; }
ZeVector3 Scale(const ZeVector3& a, float s) { return ZeVector3{a.x * s, a.y * s, a.z * s}; }
float Dot(const ZeVector3& a, const ZeVector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
ZeVector3 Cross(const ZeVector3& a, const ZeVector3& b) {
    return ZeVector3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float LenSq(const ZeVector3& a) { return Dot(a, a); }
// A NaN fails both comparisons and comes back as NaN.
float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// Points are row vectors, so the translation sits in elements 12 to 14.
ZeVector3 TransformPoint(const ZeMatrix& m, const ZeVector3& p) {
    return ZeVector3{p.x * m.m[0] + p.y * m.m[4] + p.z * m.m[8] + m.m[12],
                     p.x * m.m[1] + p.y * m.m[5] + p.z * m.m[9] + m.m[13],
                     p.x * m.m[2] + p.y * m.m[6] + p.z * m.m[10] + m.m[14]};
}

// Leaves the translation row out, so a direction turns with the matrix but is not shifted by it.
ZeVector3 TransformVector(const ZeMatrix& m, const ZeVector3& p) {
    return ZeVector3{p.x * m.m[0] + p.y * m.m[4] + p.z * m.m[8], p.x * m.m[1] + p.y * m.m[5] + p.z * m.m[9],
                     p.x * m.m[2] + p.y * m.m[6] + p.z * m.m[10]};
}

ZeMatrix Multiply(const ZeMatrix& a, const ZeMatrix& b) {  // a then b (row vectors)
    ZeMatrix out;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            float s = 0.0f;
            for (int k = 0; k < 4; ++k) {
                s += a.m[r * 4 + k] * b.m[k * 4 + c];
            }
            out.m[r * 4 + c] = s;
        }
    }
    return out;
}

// Copying the bytes avoids reading a float through a pointer that may not be aligned.
float ReadFloat(const uint8_t* p) {
    float v = 0.0f;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

// Reads 12 bytes; the fourth float of a stored point is not looked at.
ZeVector3 ReadPoint(const uint8_t* p) { return ZeVector3{ReadFloat(p), ReadFloat(p + 4), ReadFloat(p + 8)}; }

// ---- closest points ----------------------------------------------------------------------------

// Squared distance between segments p1-q1 and p2-q2 with the closest points.
float SegmentSegment(const ZeVector3& p1, const ZeVector3& q1, const ZeVector3& p2, const ZeVector3& q2,
                     ZeVector3* c1, ZeVector3* c2) {
    // The parameters s and t say how far along each segment the closest point lies, from 0 to 1.
    // The method solves for the closest points of the two endless lines, clamps s, derives t from
    // it, and solves s again if t had to be clamped. The values a and e are squared lengths, and a
    // tiny one means that segment is treated as a point, which keeps the divisions away from zero.
    const ZeVector3 d1 = Sub(q1, p1);
    const ZeVector3 d2 = Sub(q2, p2);
    const ZeVector3 r = Sub(p1, p2);
    const float a = Dot(d1, d1);
    const float e = Dot(d2, d2);
    const float f = Dot(d2, r);
    float s = 0.0f;
    float t = 0.0f;
    constexpr float eps = 1e-12f;
    if (a <= eps && e <= eps) {
        s = t = 0.0f;
    } else if (a <= eps) {
        t = Clamp01(f / e);
    } else {
        const float c = Dot(d1, r);
        if (e <= eps) {
            s = Clamp01(-c / a);
        } else {
            const float b = Dot(d1, d2);
            const float denom = a * e - b * b;
            // Parallel segments make the denominator zero. Any s is then as good a start as
            // another, so 0 is taken and t is worked out from it.
            s = denom != 0.0f ? Clamp01((b * f - c * e) / denom) : 0.0f;
            t = (b * s + f) / e;
            // Clamping t moves the second point to an end of its segment, so s must be found again
            // for that end. Example: (0,0,0)-(4,0,0) against (1,5,0)-(1,2,0) gives s = 0.25 and t
            // = 15/9, which is cut to 1; s stays 0.25 and the squared distance is 4.
            if (t < 0.0f) {
                t = 0.0f;
                s = Clamp01(-c / a);
            } else if (t > 1.0f) {
                t = 1.0f;
                s = Clamp01((b - c) / a);
            }
        }
    }
    *c1 = Add(p1, Scale(d1, s));
    *c2 = Add(p2, Scale(d2, t));
    return LenSq(Sub(*c1, *c2));
}

// Finds which part of the triangle p is nearest to: a corner, an edge or the face. The corner and
// edge tests return early, so the face formula at the end is reached only when p lies beside none
// of them.
ZeVector3 ClosestOnTriangle(const ZeVector3& p, const ZeVector3& a, const ZeVector3& b, const ZeVector3& c) {
    const ZeVector3 ab = Sub(b, a);
    const ZeVector3 ac = Sub(c, a);
    const ZeVector3 ap = Sub(p, a);
    const float d1 = Dot(ab, ap);
    const float d2 = Dot(ac, ap);
    if (d1 <= 0.0f && d2 <= 0.0f) return a;
    const ZeVector3 bp = Sub(p, b);
    const float d3 = Dot(ab, bp);
    const float d4 = Dot(ac, bp);
    if (d3 >= 0.0f && d4 <= d3) return b;
    const float vc = d1 * d4 - d3 * d2;
    // The difference d1 - d3 equals the squared length of ab, so the quotient is the fraction
    // along that edge. With ab = (4,0,0) and p one unit along it, d1 is 4, d3 is -12 and the
    // fraction is 4/16 = 0.25.
    if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f) return Add(a, Scale(ab, d1 / (d1 - d3)));
    const ZeVector3 cp = Sub(p, c);
    const float d5 = Dot(ab, cp);
    const float d6 = Dot(ac, cp);
    if (d6 >= 0.0f && d5 <= d6) return c;
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f) return Add(a, Scale(ac, d2 / (d2 - d6)));
    // Edge b-c has no dot products of its own; its fraction is built from the differences d4 - d3
    // and d5 - d6, which add up to its squared length.
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0.0f && (d4 - d3) >= 0.0f && (d5 - d6) >= 0.0f) {
        return Add(b, Scale(Sub(c, b), (d4 - d3) / ((d4 - d3) + (d5 - d6))));
    }
    const float sum = va + vb + vc;
    // Guards the division for a triangle whose three area weights cancel to zero.
    if (sum == 0.0f) return a;
    const float denom = 1.0f / sum;
    return Add(a, Add(Scale(ab, vb * denom), Scale(ac, vc * denom)));
}

// Where the segment crosses the triangle, when it does.
bool SegmentCrossesTriangle(const ZeVector3& p, const ZeVector3& q, const ZeVector3 tri[3], ZeVector3* at) {
    // The normal is not scaled to unit length, so dp and dq are distances from the plane times its
    // length. That factor cancels in the quotient below.
    const ZeVector3 n = Cross(Sub(tri[1], tri[0]), Sub(tri[2], tri[0]));
    const float dp = Dot(n, Sub(p, tri[0]));
    const float dq = Dot(n, Sub(q, tri[0]));
    // Both ends on one side means no crossing. Equal values mean the segment runs parallel to the
    // plane or lies in it; SegmentTriangle then settles the distance with its corner and edge
    // tests.
    if ((dp > 0.0f && dq > 0.0f) || (dp < 0.0f && dq < 0.0f) || dp == dq) {
        return false;
    }
    // With dp = 3 and dq = -1 the crossing lies at 3/4 of the way from p to q.
    const float t = dp / (dp - dq);
    const ZeVector3 x = Add(p, Scale(Sub(q, p), t));
    // The crossing is inside when it lies on the same side of all three edges. A zero means it is
    // on an edge line and agrees with either sign, so the border counts as inside.
    float signs[3];
    for (int i = 0; i < 3; ++i) {
        signs[i] = Dot(Cross(Sub(tri[(i + 1) % 3], tri[i]), Sub(x, tri[i])), n);
    }
    if ((signs[0] >= 0.0f && signs[1] >= 0.0f && signs[2] >= 0.0f) ||
        (signs[0] <= 0.0f && signs[1] <= 0.0f && signs[2] <= 0.0f)) {
        *at = x;
        return true;
    }
    return false;
}

// If the segment does not pass through the face, the shortest distance involves either an end of
// the segment or an edge of the triangle, so trying both ends and the three edges is enough.
float SegmentTriangle(const ZeVector3& p, const ZeVector3& q, const ZeVector3 tri[3], ZeVector3* c1, ZeVector3* c2) {
    ZeVector3 x;
    if (SegmentCrossesTriangle(p, q, tri, &x)) {
        *c1 = *c2 = x;
        return 0.0f;
    }
    ZeVector3 cp = ClosestOnTriangle(p, tri[0], tri[1], tri[2]);
    float best = LenSq(Sub(p, cp));
    *c1 = p;
    *c2 = cp;
    cp = ClosestOnTriangle(q, tri[0], tri[1], tri[2]);
    if (LenSq(Sub(q, cp)) < best) {
        best = LenSq(Sub(q, cp));
        *c1 = q;
        *c2 = cp;
    }
    // Covers the case where the nearest point lies in the middle of the segment, which the two end
    // tests cannot find.
    for (int i = 0; i < 3; ++i) {
        ZeVector3 a;
        ZeVector3 b;
        const float d = SegmentSegment(p, q, tri[i], tri[(i + 1) % 3], &a, &b);
        if (d < best) {
            best = d;
            *c1 = a;
            *c2 = b;
        }
    }
    return best;
}

// Runs the three edges of each triangle against the other one. Both directions are needed, since
// an edge of t can pierce s while no edge of s reaches t.
float TriangleTriangle(const ZeVector3 s[3], const ZeVector3 t[3], ZeVector3* c1, ZeVector3* c2) {
    float best = INFINITY;
    for (int i = 0; i < 3; ++i) {
        ZeVector3 a;
        ZeVector3 b;
        float d = SegmentTriangle(s[i], s[(i + 1) % 3], t, &a, &b);
        if (d < best) {
            best = d, *c1 = a, *c2 = b;
        }
        // The outputs are swapped here because the segment now comes from t; c1 has to stay on s
        // and c2 on t.
        d = SegmentTriangle(t[i], t[(i + 1) % 3], s, &b, &a);
        if (d < best) {
            best = d, *c1 = a, *c2 = b;
        }
    }
    return best;
}

// A shape's core: segments (capsule, sphere) or triangles, with the radius around them.
struct Core {
    // When this is set, a and b hold the core; otherwise the first `triangles` entries of `tri`
    // do.
    bool segment;
    int triangles;
    ZeVector3 tri[2][3];
    ZeVector3 a;
    ZeVector3 b;
    // How far the surface lies from the core. CoresTouch adds the radii of both sides.
    float radius;
};

// A sphere becomes a segment of zero length, so it takes the same path as a capsule.
// SegmentSegment and the ray of ends against a triangle both cope with that.
Core CoreOf(const CharaColliShape& s) {
    Core c{};
    c.radius = s.radius;
    switch (s.kind) {
        case CHARA_SHAPE_CAPSULE:
            c.segment = true, c.a = s.p[0], c.b = s.p[1];
            break;
        case CHARA_SHAPE_SPHERE:
            c.segment = true, c.a = c.b = s.p[0];
            break;
        case CHARA_SHAPE_QUAD:
            c.triangles = 2;
            // The quad is cut along the diagonal from corner 0 to corner 2, so its corners must be
            // given in order round the outline.
            c.tri[0][0] = s.p[0], c.tri[0][1] = s.p[1], c.tri[0][2] = s.p[2];
            c.tri[1][0] = s.p[0], c.tri[1][1] = s.p[2], c.tri[1][2] = s.p[3];
            break;
        default:
            c.triangles = 1;
            c.tri[0][0] = s.p[0], c.tri[0][1] = s.p[1], c.tri[0][2] = s.p[2];
            break;
    }
    return c;
}

// Whether the cores come within their radii; the contact point is between the closest points.
bool CoresTouch(const Core& x, const Core& y, ZeVector3* point) {
    // Starts at infinity so that the first measured pair replaces it. The arguments are arranged
    // so that `ca` stays on x and `cb` on y in every branch.
    float best = INFINITY;
    ZeVector3 ca{};
    ZeVector3 cb{};
    ZeVector3 a;
    ZeVector3 b;
    if (x.segment && y.segment) {
        best = SegmentSegment(x.a, x.b, y.a, y.b, &ca, &cb);
    } else if (x.segment) {
        for (int i = 0; i < y.triangles; ++i) {
            const float d = SegmentTriangle(x.a, x.b, y.tri[i], &a, &b);
            if (d < best) best = d, ca = a, cb = b;
        }
    } else if (y.segment) {
        for (int i = 0; i < x.triangles; ++i) {
            // The segment belongs to y here, hence the swapped outputs.
            const float d = SegmentTriangle(y.a, y.b, x.tri[i], &b, &a);
            if (d < best) best = d, ca = a, cb = b;
        }
    } else {
        for (int i = 0; i < x.triangles; ++i) {
            for (int j = 0; j < y.triangles; ++j) {
                const float d = TriangleTriangle(x.tri[i], y.tri[j], &a, &b);
                if (d < best) best = d, ca = a, cb = b;
            }
        }
    }
    // Comparing squares saves a root, and exact contact counts: spheres of radius 1 and 2 whose
    // centres are 3 apart give 9 against 9 and touch. The reported point is halfway between the
    // cores, in that case 1.5 from either centre, not halfway between the surfaces. The negated
    // comparison turns a NaN distance into a miss.
    const float reach = x.radius + y.radius;
    if (!(best <= reach * reach)) {
        return false;
    }
    *point = Scale(Add(ca, cb), 0.5f);
    return true;
}

// Encloses the shape in a sphere for the cheap first test. Corners and radius have to be final
// before the call, as later changes do not reach the bound.
void SetBounds(CharaColliShape* s) {
    int count = 1;
    switch (s->kind) {
        case CHARA_SHAPE_CAPSULE:
            count = 2;
            break;
        case CHARA_SHAPE_SPHERE:
            count = 1;
            break;
        case CHARA_SHAPE_QUAD:
            count = 4;
            break;
        default:
            count = 3;
            break;
    }
    ZeVector3 centre{0.0f, 0.0f, 0.0f};
    for (int i = 0; i < count; ++i) {
        centre = Add(centre, s->p[i]);
    }
    // The average of the corners is the centre, and the farthest corner sets the size. A capsule
    // from (0,0,0) to (4,0,0) with radius 1 gets centre (2,0,0) and bound 2 + 1 = 3.
    centre = Scale(centre, 1.0f / static_cast<float>(count));
    float far = 0.0f;
    for (int i = 0; i < count; ++i) {
        far = std::max(far, LenSq(Sub(s->p[i], centre)));
    }
    s->boundCentre = centre;
    s->boundRadius = std::sqrt(far) + s->radius;
}

// Squared distance from a point to a segment.
float PointSegmentSq(const ZeVector3& p, const ZeVector3& a, const ZeVector3& b) {
    const ZeVector3 ab = Sub(b, a);
    const float l = LenSq(ab);
    // A segment without length is treated as its point a, which avoids dividing by zero.
    const float t = l > 0.0f ? Clamp01(Dot(Sub(p, a), ab) / l) : 0.0f;
    return LenSq(Sub(p, Add(a, Scale(ab, t))));
}

// First parameter in [0, 1] where the segment sa + t n enters the sphere, or -1.
float SegmentSphereEntry(const ZeVector3& sa, const ZeVector3& n, const ZeVector3& centre, float r) {
    // Solves for the t at which the moving point is exactly r from the centre. From the origin
    // along (10,0,0) towards a sphere at (5,0,0) with radius 1, c is 24, b is -50, a is 100, and t
    // = (50 - 10) / 100 = 0.4.
    const ZeVector3 m = Sub(sa, centre);
    const float c = LenSq(m) - r * r;
    // A start inside or on the sphere counts as an entry at once.
    if (c <= 0.0f) {
        return 0.0f;
    }
    const float a = LenSq(n);
    const float b = Dot(m, n);
    const float disc = b * b - a * c;
    // No entry for a segment of zero length or for a line that misses the sphere; both would
    // otherwise spoil the root or the division below.
    if (a <= 0.0f || disc < 0.0f) {
        return -1.0f;
    }
    const float t = (-b - std::sqrt(disc)) / a;
    // A negative t means the sphere is behind the start, and a t above 1 means it lies beyond the
    // end.
    return (t >= 0.0f && t <= 1.0f) ? t : -1.0f;
}

// First parameter where the segment enters the capsule p-q of radius r, or -1.
float SegmentCapsuleEntry(const ZeVector3& sa, const ZeVector3& n, const ZeVector3& p, const ZeVector3& q, float r) {
    // A capsule is two end spheres and the cylinder between them, so the earliest entry into any
    // of the three is the answer.
    float best = -1.0f;
    // Ignores the -1 of a miss, which would otherwise win as the smallest value.
    auto keep = [&best](float t) {
        if (t >= 0.0f && (best < 0.0f || t < best)) best = t;
    };
    keep(SegmentSphereEntry(sa, n, p, r));
    keep(SegmentSphereEntry(sa, n, q, r));
    const ZeVector3 d = Sub(q, p);
    const ZeVector3 m = Sub(sa, p);
    const float md = Dot(m, d);
    const float nd = Dot(n, d);
    const float dd = Dot(d, d);
    const float nn = Dot(n, n);
    const float mn = Dot(m, n);
    // The cylinder equation is multiplied through by the squared axis length, so no division by it
    // is needed. This term is zero when the segment runs along the axis, where the end spheres
    // decide.
    const float a = dd * nn - nd * nd;
    const float k = Dot(m, m) - r * r;
    const float c = dd * k - md * md;
    if (dd > 0.0f) {
        // The start is already within the cylinder and between its ends, so the entry is at 0.
        if (c <= 0.0f && md >= 0.0f && md <= dd) {
            keep(0.0f);
        } else if (std::fabs(a) > 1e-12f) {
            const float b = dd * mn - nd * md;
            const float disc = b * b - a * c;
            if (disc >= 0.0f) {
                const float t = (-b - std::sqrt(disc)) / a;
                // Position along the axis, scaled so that 0 is p and `dd` is q. A hit on the
                // endless cylinder outside that span is not on the capsule. With axis
                // (0,0,0)-(0,4,0), radius 1, start (-5,2,0) and step (10,0,0), t is 0.4 and this
                // is 8, within 0 to 16.
                const float along = md + t * nd;
                if (t >= 0.0f && t <= 1.0f && along >= 0.0f && along <= dd) keep(t);
            }
        }
    }
    return best;
}

// Without a camera position the list keeps the order in which it was gathered.
void SortByCamera(std::vector<const CharaColliShape*>* list) {
    ZeVector camera{};
    if (!CameraGetPosition(&camera)) {
        return;
    }
    const ZeVector3 cam{camera.x, camera.y, camera.z};
    for (const CharaColliShape* s : *list) {
        // The squared bound is taken off the squared distance, so large shapes come earlier and a
        // shape whose bound holds the camera gets a negative key. The cast is allowed because the
        // pointers lead to elements of the collisions' own, non-const vectors.
        const_cast<CharaColliShape*>(s)->sortKey = LenSq(Sub(s->boundCentre, cam)) - s->boundRadius * s->boundRadius;
    }
    // A stable sort keeps shapes with equal keys in gathering order, so the order of hits does not
    // vary between runs with the same input.
    std::stable_sort(list->begin(), list->end(),
                     [](const CharaColliShape* a, const CharaColliShape* b) { return a->sortKey < b->sortKey; });
}

// The table is created on first use, so it can be used while other static objects are still being
// set up. It owns the entries, whose addresses stay the same while others are added.
std::map<int32_t, std::unique_ptr<CharaColliEntry>>& Table() {
    static std::map<int32_t, std::unique_ptr<CharaColliEntry>> table;
    return table;
}

// Relies on OxErrorTrap not returning; the dereference below needs a found entry. The format must
// take one integer.
const CharaColliEntry& FindOrStop(int32_t enemyNo, const char* format) {
    const CharaColliEntry* entry = CharaColliTable_Find(enemyNo);
    if (!entry) {
        OxPrint(format, enemyNo);
        OxErrorTrap();
    }
    return *entry;
}

// These kinds build one shape from their own record or points. They join the attack manager's
// collision list but take no part in body tests.
bool IsSingleKind(int32_t kind) {
    return kind == CHARA_COLLI_SINGLE_A || kind == CHARA_COLLI_SINGLE || kind == CHARA_COLLI_SINGLE_C ||
           kind == CHARA_COLLI_THREE_POINT;
}

}  // namespace

// A shared marker, recognised by its address. Passing it as the model means the collision is
// registered but has no joints and no rag-doll data, whereas a null model skips registration too.
CharaColliModel* CharaColliNoModel() {
    static CharaColliModel none{nullptr, 0};
    return &none;
}

// ---- data parts --------------------------------------------------------------------------------

CharaColliData::CharaColliData()
    : m_values{0, 0, 0},
      m_enemyNo(0),
      m_shapeSource(nullptr),
      m_extraData(nullptr),
      m_model(nullptr),
      m_kind(0),
      m_disabled(0),
      m_passive(0),
      m_reserved(0),
      m_extraValue(0),
      m_shapesBuilt(false) {}

CharaColliData::~CharaColliData() = default;

// Starts as not owning, so the destructor leaves the arrays alone unless a constructor has filled
// them and cleared the flag.
CRagDollData::CRagDollData()
    : m_ownsNothing(1), m_count(0), m_valueA(0), m_valueB(0), m_arrayA(nullptr), m_arrayB(nullptr) {}

CRagDollData::~CRagDollData() {
    if (m_ownsNothing == 0 && m_count != 0) {
        delete[] m_arrayA;
        delete[] m_arrayB;
    }
}

void CColliHitMsg::OnHit(const CColliMsg*) {}

// ---- CCharaCollision ---------------------------------------------------------------------------

CCharaCollision::CCharaCollision(int32_t enemyNo, const void* shapeSource, CharaColliModel* model, int32_t extraValue,
                                 int32_t kind)
    : m_points{}, m_registeredAttack(false), m_registeredBoth(false), m_registeredAttackColl(false) {
    // Until a world matrix is set, shapes are built in place around the origin.
    ZeMatrixIdentity(&m_world);
    m_enemyNo = enemyNo;
    m_shapeSource = shapeSource;
    m_model = model;
    m_extraValue = extraValue;
    m_kind = kind;
    if (!model) {
        return;
    }
    RegisterByKind();
    if (model != CharaColliNoModel()) {
        m_ownsNothing = 0;
        // The rag-doll records are copied, so this object keeps its own when the table entry is
        // removed. The entry must already be in the table at this point; if it is not, the arrays
        // stay null.
        if (const CharaColliEntry* entry = CharaColliTable_Find(enemyNo)) {
            m_count = entry->ragCountA + entry->ragCountB;
            m_valueA = entry->ragCountA;
            m_valueB = entry->ragCountB;
            const size_t bytesA = static_cast<size_t>(entry->ragCountA) * kCharaColliRagSize;
            const size_t bytesB = static_cast<size_t>(entry->ragCountB) * kCharaColliRagSize;
            // An empty list still gets one byte, so both pointers are non-null whenever at least
            // one list has records.
            m_arrayA = new uint8_t[bytesA ? bytesA : 1];
            m_arrayB = new uint8_t[bytesB ? bytesB : 1];
            if (bytesA) std::memcpy(m_arrayA, entry->ragA, bytesA);
            if (bytesB) std::memcpy(m_arrayB, entry->ragB, bytesB);
            // The destructor frees nothing when the count is zero, so the two placeholder bytes
            // have to be released here.
            if (m_count == 0) {
                delete[] m_arrayA;
                delete[] m_arrayB;
                m_arrayA = m_arrayB = nullptr;
            }
        }
    }
}

// Puts the object in no list. Objects built this way, CCharaCollisionPart among them, are tested
// only after something else registers them.
CCharaCollision::CCharaCollision(int32_t kind)
    : m_points{}, m_registeredAttack(false), m_registeredBoth(false), m_registeredAttackColl(false) {
    ZeMatrixIdentity(&m_world);
    m_kind = kind;
}

CCharaCollision::CCharaCollision(const void* shapeSource)
    : m_points{}, m_registeredAttack(false), m_registeredBoth(false), m_registeredAttackColl(false) {
    ZeMatrixIdentity(&m_world);
    // Just the pointer is kept and the record is read again at each build, so the record has to
    // outlive this object or at least its use.
    m_shapeSource = shapeSource;
    m_kind = CHARA_COLLI_SINGLE;
    RegisterByKind();
}

CCharaCollision::CCharaCollision(const void* extraData, int32_t kind)
    : m_points{}, m_registeredAttack(false), m_registeredBoth(false), m_registeredAttackColl(false) {
    ZeMatrixIdentity(&m_world);
    m_extraData = extraData;
    m_kind = kind;
    // Joins the collision list whatever kind was passed; RegisterByKind is not used here.
    if (g_attackMgr) {
        CCharaColliMgrBase::Register(&g_attackMgr->CollisionList(), this);
        m_registeredAttackColl = true;
    }
}

// The points are copied in local space and are moved by the world matrix when the shape is built.
CCharaCollision::CCharaCollision(const ZeVector3& a, const ZeVector3& b, const ZeVector3& c)
    : m_points{a, b, c}, m_registeredAttack(false), m_registeredBoth(false), m_registeredAttackColl(false) {
    ZeMatrixIdentity(&m_world);
    m_kind = CHARA_COLLI_THREE_POINT;
    RegisterByKind();
}

// Chooses the lists by kind: attacks go to the attack list, single shapes to the attack manager's
// collision list, and the rest to the collision lists of both managers. A list whose manager does
// not exist is skipped, and nothing here tries again later.
void CCharaCollision::RegisterByKind() {
    if (m_kind == CHARA_COLLI_ATTACK) {
        if (g_attackMgr) {
            CCharaColliMgrBase::Register(&g_attackMgr->AttackList(), this);
            m_registeredAttack = true;
        }
    } else if (IsSingleKind(m_kind)) {
        if (g_attackMgr) {
            CCharaColliMgrBase::Register(&g_attackMgr->CollisionList(), this);
            m_registeredAttackColl = true;
        }
    } else {
        if (g_attackMgr) {
            CCharaColliMgrBase::Register(&g_attackMgr->CollisionList(), this);
        }
        if (g_bodyMgr) {
            CCharaColliMgrBase::Register(&g_bodyMgr->CollisionList(), this);
        }
        m_registeredBoth = true;
    }
}

// Asks all three lists instead of trusting the registration flags, so an object that was
// registered from outside is taken out as well. Unregister does nothing for a list that does not
// hold it.
CCharaCollision::~CCharaCollision() {
    if (g_attackMgr) {
        CCharaColliMgrBase::Unregister(&g_attackMgr->AttackList(), this);
        CCharaColliMgrBase::Unregister(&g_attackMgr->CollisionList(), this);
    }
    if (g_bodyMgr) {
        CCharaColliMgrBase::Unregister(&g_bodyMgr->CollisionList(), this);
    }
}

void CCharaCollision::AppendShapeFrom(const void* record, const ZeMatrix* joint) {
    const auto* r = static_cast<const uint8_t*>(record);
    int32_t kind = 0;
    std::memcpy(&kind, r, sizeof(kind));
    // The data layouts are known for these four kinds only, so other records are dropped before a
    // byte of data is read.
    if (kind < 1 || kind > 4) {
        return;
    }
    const uint8_t* d = r + kCharaColliShapeHeadSize;
    // The joint is applied first and the world matrix after it, since records are written in joint
    // space.
    ZeMatrix place = joint ? Multiply(*joint, m_world) : m_world;
    CharaColliShape s{};
    s.kind = kind;
    s.owner = this;
    switch (kind) {
        // The offsets step by 16 because a stored point has four floats. The radius is used as
        // stored, so a scale in the matrices does not change it.
        case 1:
            s.p[0] = TransformPoint(place, ReadPoint(d));
            s.p[1] = TransformPoint(place, ReadPoint(d + 16));
            s.radius = ReadFloat(d + 32);
            break;
        case 2:
            // The record has no centre; the sphere sits where the matrix takes the origin.
            s.p[0] = TransformPoint(place, ZeVector3{0.0f, 0.0f, 0.0f});
            s.radius = ReadFloat(d);
            break;
        case 3:
            for (int i = 0; i < 3; ++i) s.p[i] = TransformPoint(place, ReadPoint(d + 16 * i));
            break;
        case 4:
            s.p[0] = TransformPoint(place, ReadPoint(d));
            s.p[1] = TransformPoint(place, ReadPoint(d + 16));
            // One extra float follows the second and the third corner, so these two offsets are 32
            // + 4 = 36 and 36 + 16 + 4 = 56.
            s.p[2] = TransformPoint(place, ReadPoint(d + 36));
            s.p[3] = TransformPoint(place, ReadPoint(d + 56));
            break;
    }
    // Negative and NaN radii both fail this comparison and become zero. It must come before
    // SetBounds, which adds the radius to the bound.
    if (!(s.radius >= 0.0f)) {
        s.radius = 0.0f;
    }
    SetBounds(&s);
    (m_kind == CHARA_COLLI_ATTACK ? m_attackShapes : m_collisionShapes).push_back(s);
}

// Both managers may ask for the shapes in one frame; the flag lets the first request do the work.
// Changes to the world matrix or joints made after that show up only once FreeShapes has run.
void CCharaCollision::BuildShapes() {
    if (m_shapesBuilt) {
        return;
    }
    m_shapesBuilt = true;
    m_collisionShapes.clear();
    m_attackShapes.clear();
    auto& out = m_kind == CHARA_COLLI_ATTACK ? m_attackShapes : m_collisionShapes;
    switch (m_kind) {
        case CHARA_COLLI_SINGLE_A:
        case CHARA_COLLI_SINGLE:
        case CHARA_COLLI_SINGLE_C:
            // No joint is passed, so the world matrix alone places the shape.
            if (m_shapeSource) AppendShapeFrom(m_shapeSource, nullptr);
            return;
        case CHARA_COLLI_THREE_POINT: {
            CharaColliShape s{};
            s.kind = CHARA_SHAPE_TRIANGLE_B;
            s.owner = this;
            for (int i = 0; i < 3; ++i) s.p[i] = TransformPoint(m_world, m_points[i]);
            SetBounds(&s);
            out.push_back(s);
            return;
        }
        case CHARA_COLLI_FLAT: {
            CharaColliShape s{};
            s.kind = CHARA_SHAPE_QUAD;
            s.owner = this;
            // Half the side length: the quad covers 4000 by 4000 units at local height 0. The
            // corners run round the outline, as the split in CoreOf requires.
            const float e = 2000.0f;
            s.p[0] = TransformPoint(m_world, ZeVector3{-e, 0.0f, -e});
            s.p[1] = TransformPoint(m_world, ZeVector3{-e, 0.0f, e});
            s.p[2] = TransformPoint(m_world, ZeVector3{e, 0.0f, e});
            s.p[3] = TransformPoint(m_world, ZeVector3{e, 0.0f, -e});
            SetBounds(&s);
            out.push_back(s);
            return;
        }
        default:
            break;
    }
    int32_t count = 0;
    // Stops the program through FindOrStop if the enemy number is not in the table, so the entry
    // must be built before the collision is first used in a frame.
    const std::vector<CharaColliShapeSource>& shapes = CharaColliTable_GetShapes(m_enemyNo, &count);
    for (const CharaColliShapeSource& source : shapes) {
        if (source.kind < 1 || source.kind > 4 || !source.data) {
            continue;  // records of unknown kinds carry nothing to build
        }
        const ZeMatrix* joint = nullptr;
        // The first value of a record is its joint index. If there is no usable model or the index
        // lies outside 0 to count - 1, the joint stays null and the shape is placed by the world
        // matrix alone.
        if (m_model && m_model != CharaColliNoModel() && m_model->joints && source.values[0] >= 0 &&
            source.values[0] < m_model->count) {
            joint = &m_model->joints[source.values[0]];
        }
        // The parsed data pointer stands just behind the record head, while AppendShapeFrom
        // expects the start of the record, hence the step back.
        AppendShapeFrom(source.data - kCharaColliShapeHeadSize, joint);
    }
}

// Pointers to these shapes that a manager has gathered are dead after this. Calling it twice does
// no harm.
void CCharaCollision::FreeShapes() {
    m_collisionShapes.clear();
    m_attackShapes.clear();
    m_shapesBuilt = false;
}

// The world copy starts equal to the local points and changes when SetWorldCopy is called.
CCharaCollisionPart::CCharaCollisionPart(CColliHitMsg* listener, const ZeVector3& a, const ZeVector3& b)
    : CCharaCollision(CHARA_COLLI_BODY), m_listener(listener), m_local{a, b}, m_worldCopy{a, b} {}

// Passes the contact on, so another object can react for this part. A null listener is allowed.
void CCharaCollisionPart::OnHit(const CColliMsg* msg) {
    if (m_listener) {
        m_listener->OnHit(msg);
    }
}

// Works from the local points each time, so repeated calls do not pile up on one another.
void CCharaCollisionPart::SetWorldCopy(const ZeMatrix& m) {
    m_worldCopy[0] = TransformPoint(m, m_local[0]);
    m_worldCopy[1] = TransformPoint(m, m_local[1]);
}

// ---- enemy table -------------------------------------------------------------------------------

const CharaColliEntry* CharaColliTable_Find(int32_t enemyNo) {
    // Returns null for an unknown number, unlike the getters below, which stop. The pointer holds
    // until the entry is removed or the table cleared.
    auto it = Table().find(enemyNo);
    return it == Table().end() ? nullptr : it->second.get();
}

const std::vector<CharaColliShapeSource>& CharaColliTable_GetShapes(int32_t enemyNo, int32_t* count) {
    const CharaColliEntry& entry = FindOrStop(enemyNo, "ENEMY NO [%d] COLLISION MISS\n");
    if (count) *count = static_cast<int32_t>(entry.shapes.size());
    return entry.shapes;
}

const uint8_t* CharaColliTable_GetJoints(int32_t enemyNo, int32_t* count) {
    const CharaColliEntry& entry = FindOrStop(enemyNo, "ENEMY NO [%d] JOINT MISS\n");
    if (count) *count = entry.jointCount;
    return entry.joints;
}

// Returns the first rag-doll list and its count; the second one is not covered.
const uint8_t* CharaColliTable_GetRagDoll(int32_t enemyNo, int32_t* count) {
    const CharaColliEntry& entry = FindOrStop(enemyNo, "ENEMY NO [%d] RAG MISS\n");
    if (count) *count = entry.ragCountA;
    return entry.ragA;
}

bool CharaColliTable_BuildFromData(int32_t enemyNo, const void* data, size_t size) {
    // The first entry for a number wins. A later call returns true without looking at its data, so
    // the entry has to be removed before new data can take its place.
    if (CharaColliTable_Find(enemyNo)) {
        return true;
    }
    auto entry = std::make_unique<CharaColliEntry>();
    char what[48];
    std::snprintf(what, sizeof(what), "enemy %d", static_cast<int>(enemyNo));
    // The entry joins the table only after it has parsed, so bad data leaves the table as it was.
    if (!CharaColliEntry_Parse(data, size, entry.get(), what)) {
        return false;
    }
    Table()[enemyNo] = std::move(entry);
    return true;
}

bool CharaColliTable_Build(int32_t enemyNo, int bank, int entry) {
    if (CharaColliTable_Find(enemyNo)) {
        return true;
    }
    const void* data = nullptr;
    size_t size = 0;
    if (!CharaColliGetBankData(bank, entry, &data, &size)) {
        OxPrint("CharaColli: enemy %d: bank %d file %d holds no data\n", static_cast<int>(enemyNo), bank, entry);
        return false;
    }
    return CharaColliTable_BuildFromData(enemyNo, data, size);
}

// Removing an unknown number does nothing. References handed out by CharaColliTable_GetShapes for
// this entry are invalid afterwards.
void CharaColliTable_Remove(int32_t enemyNo) { Table().erase(enemyNo); }

void CharaColliTable_Clear() { Table().clear(); }

// ---- managers ----------------------------------------------------------------------------------

CCharaColliMgrBase::CCharaColliMgrBase(RvTask* parent) : RvTask(parent) {}
CCharaColliMgrBase::~CCharaColliMgrBase() = default;

// Fills the first empty slot, or appends if there is none. Duplicates are not checked: an object
// registered twice is listed twice, and Unregister removes one listing per call.
void CCharaColliMgrBase::Register(std::vector<CCharaCollision*>* list, CCharaCollision* c) {
    for (CCharaCollision*& slot : *list) {
        if (!slot) {
            slot = c;
            return;
        }
    }
    list->push_back(c);
}

void CCharaColliMgrBase::Unregister(std::vector<CCharaCollision*>* list, CCharaCollision* c) {
    auto it = std::find(list->begin(), list->end(), c);
    if (it != list->end()) {
        list->erase(it);
    }
}

CAttackColliMgr* CAttackColliMgr::Create(RvTask* parent) { return new CAttackColliMgr(parent); }

// The ray length is the reach of RayQuery in world units.
CAttackColliMgr::CAttackColliMgr(RvTask* parent) : CCharaColliMgrBase(parent), m_rayLength(300.0f), m_built(false) {
    g_attackMgr = this;
}

// The collisions may live on after the manager, so their shapes and built flags are reset here.
CAttackColliMgr::~CAttackColliMgr() {
    FreeFrame();
    if (g_attackMgr == this) g_attackMgr = nullptr;
}

void CAttackColliMgr::LateUpdate() {
    // While this test fails, no shapes are built, no hits are sent and the attack queue does not
    // move on.
    if (PauseMgr_IsLevelBelow(1)) {
        RunFrame();
    }
}

// Freeing here and not at the end of RunFrame leaves the shapes in place for RayQuery calls made
// in between.
void CAttackColliMgr::LateUpdateAfterChildren() { FreeFrame(); }

// New attacks wait in a separate list and enter the queue at the end of RunFrame, so they are
// first tested by the run after that. Kinds outside 1 to 5 are dropped.
void CAttackColliMgr::AddAttack(const CAttackRecord& attack) {
    if (attack.kind >= 1 && attack.kind <= 5) {
        m_added.push_back(attack);
    }
}

// An attack can be waiting or already queued, so both lists are searched, and every record with
// this id goes.
void CAttackColliMgr::RemoveAttack(int32_t id) {
    auto gone = [id](const CAttackRecord& a) { return a.id == id; };
    m_queue.erase(std::remove_if(m_queue.begin(), m_queue.end(), gone), m_queue.end());
    m_added.erase(std::remove_if(m_added.begin(), m_added.end(), gone), m_added.end());
}

// Works in three phases: gather and sort the shapes, test the queued attacks against them, then
// form the next queue from the attacks that stay and the newly added ones.
void CAttackColliMgr::RunFrame() {
    m_attackShapes.clear();
    m_collisionShapes.clear();
    for (CCharaCollision* c : m_attackList) {
        if (c && c->IsEnabled()) {
            c->BuildShapes();
            // Stores addresses of vector elements. They hold because BuildShapes does not touch
            // the vectors again until FreeShapes resets its flag.
            for (const CharaColliShape& s : c->m_attackShapes) m_attackShapes.push_back(&s);
        }
    }
    for (CCharaCollision* c : m_collisionList) {
        if (c && c->IsEnabled()) {
            c->BuildShapes();
            for (const CharaColliShape& s : c->m_collisionShapes) m_collisionShapes.push_back(&s);
        }
    }
    SortByCamera(&m_attackShapes);
    SortByCamera(&m_collisionShapes);
    m_built = true;

    std::vector<CAttackRecord> kept;
    for (CAttackRecord& attack : m_queue) {
        // An attack of kind 2 leaves the queue through its `done` mark, not through hitting
        // something.
        if (attack.kind == 2 && attack.done) {
            continue;
        }
        // The attack is tested as a capsule from its start to its end, so fast movement between
        // the two is covered.
        CharaColliShape probe{};
        probe.kind = CHARA_SHAPE_CAPSULE;
        probe.p[0] = attack.start;
        probe.p[1] = attack.end;
        probe.radius = attack.radius;
        const Core attackCore = CoreOf(probe);
        // Widens just the coarse bound test. CoresTouch still uses the plain radius, so the extra
        // 1.4 cannot produce a hit by itself.
        const float slack = attack.kind == 5 ? 1.4f : 0.0f;
        bool hit = false;
        // Collects targets already hit by this attack, so one with several shapes gets a single
        // message per attack and frame.
        std::vector<CCharaCollision*> struck;
        for (const CharaColliShape* s : m_collisionShapes) {
            CCharaCollision* target = s->owner;
            // The enabled state is asked again here, since an earlier OnHit in this loop may have
            // switched the target off. Attackers do not hit themselves.
            if (!target || target == attack.attacker || !target->IsEnabled() || target->m_passive) continue;
            if (std::find(struck.begin(), struck.end(), target) != struck.end()) continue;
            // Attack radius 1 and bound 3 give a reach of 4: a shape whose bound centre is more
            // than 4 from the attack's segment is skipped without the exact test.
            const float reach = attack.radius + s->boundRadius + slack;
            if (PointSegmentSq(s->boundCentre, attack.start, attack.end) > reach * reach) continue;
            ZeVector3 point;
            if (!CoresTouch(attackCore, CoreOf(*s), &point)) continue;
            struck.push_back(target);
            hit = true;
            // The message lives on the stack and refers to the queued record, so a receiver must
            // not keep either pointer after OnHit. The leading 0 marks an attack hit; body
            // contacts carry 1.
            CColliMsg msg{0, attack.attacker, &attack, point};
            target->OnHit(&msg);
        }
        // Kinds 2 and 3 stay after a hit, kind 1 stays until it hits something, and kinds 4 and 5
        // are tested once and then dropped.
        const bool stays = attack.kind == 2 || attack.kind == 3 || (attack.kind == 1 && !hit);
        if (stays) kept.push_back(attack);
    }
    // Attacks added by an OnHit handler during the loop are in this list too, so the queue does
    // not change under the loop through AddAttack.
    kept.insert(kept.end(), m_added.begin(), m_added.end());
    m_added.clear();
    m_queue.swap(kept);
}

// The manager's own lists are cleared in the same step, because they point into the vectors that
// FreeShapes has just emptied.
void CAttackColliMgr::FreeFrame() {
    for (CCharaCollision* c : m_attackList) {
        if (c) c->FreeShapes();
    }
    for (CCharaCollision* c : m_collisionList) {
        if (c) c->FreeShapes();
    }
    m_attackShapes.clear();
    m_collisionShapes.clear();
    m_built = false;
}

// Gives the nearest entry point into a sphere or capsule and ignores triangles and quads. The
// shapes exist from RunFrame to FreeFrame; outside that span the list is empty and the result is
// 0.
int CAttackColliMgr::RayQuery(const ZeVector3& origin, const ZeVector3& direction, ZeVector3* result) {
    const float len = std::sqrt(LenSq(direction));
    if (!(len > 0.0f)) {
        return 0;
    }
    // The direction may have any length above zero, since it is stretched to the ray length here.
    // At the initial length of 300, an entry at 0.4 is 120 units from the origin.
    const ZeVector3 n = Scale(direction, m_rayLength / len);
    float best = -1.0f;
    for (const CharaColliShape* s : m_collisionShapes) {
        float t = -1.0f;
        if (s->kind == CHARA_SHAPE_SPHERE) {
            t = SegmentSphereEntry(origin, n, s->p[0], s->radius);
        } else if (s->kind == CHARA_SHAPE_CAPSULE) {
            t = SegmentCapsuleEntry(origin, n, s->p[0], s->p[1], s->radius);
        }
        if (t >= 0.0f && (best < 0.0f || t < best)) best = t;
    }
    if (best < 0.0f) {
        return 0;
    }
    *result = Add(origin, Scale(n, best));
    return 1;
}

CBodyColliMgr* CBodyColliMgr::Create(RvTask* parent) { return new CBodyColliMgr(parent); }

CBodyColliMgr::CBodyColliMgr(RvTask* parent) : CCharaColliMgrBase(parent) { g_bodyMgr = this; }

CBodyColliMgr::~CBodyColliMgr() {
    if (g_bodyMgr == this) g_bodyMgr = nullptr;
}

void CBodyColliMgr::LateUpdate() {
    if (PauseMgr_IsLevelBelow(1)) {
        RunFrame();
    }
}

void CBodyColliMgr::LateUpdateAfterChildren() {
    // Collisions listed in both managers are freed by whichever gets here first; the second call
    // finds empty vectors.
    for (CCharaCollision* c : m_collisionList) {
        if (c) c->FreeShapes();
    }
}

// Gathers the collisions that have shapes, then tests them pair by pair. Messages go out as soon
// as a pair is found touching, not after all tests.
void CBodyColliMgr::RunFrame() {
    std::vector<CCharaCollision*> live;
    for (CCharaCollision* c : m_collisionList) {
        if (!c || !c->IsEnabled() || IsSingleKind(c->m_kind)) continue;
        c->BuildShapes();
        if (!c->GetShapes().empty()) live.push_back(c);
    }
    for (size_t i = 0; i < live.size(); ++i) {
        // Starting behind i tests a pair once and nothing against itself; four collisions make six
        // pairs.
        for (size_t j = i + 1; j < live.size(); ++j) {
            bool touched = false;
            ZeVector3 point{};
            for (const CharaColliShape& a : live[i]->GetShapes()) {
                for (const CharaColliShape& b : live[j]->GetShapes()) {
                    const float reach = a.boundRadius + b.boundRadius;
                    if (LenSq(Sub(a.boundCentre, b.boundCentre)) > reach * reach) continue;
                    if (CoresTouch(CoreOf(a), CoreOf(b), &point)) {
                        touched = true;
                        break;
                    }
                }
                // The inner break leaves one loop only. This one ends the search as well, so a
                // pair reports the first contact found and not one for each pair of shapes.
                if (touched) break;
            }
            if (touched) {
                // Each side is told about the other, with the same point and no attack record.
                CColliMsg toFirst{1, live[j], nullptr, point};
                CColliMsg toSecond{1, live[i], nullptr, point};
                live[i]->OnHit(&toFirst);
                live[j]->OnHit(&toSecond);
            }
        }
    }
}

// ---- background colliders ----------------------------------------------------------------------

bool BgColliFilterAccepts(int code, int32_t a) {
    // The code picks which attributes a query can hit. Code 7, for example, takes 9 and 10 and
    // nothing else, while code 2 takes 9 but refuses 5, 8 and 11.
    switch (code) {
        case 0:
            return a != 8;
        case 1:
        case 11:
            return a != 8 && a != 9 && a != 10;
        case 2:
            return a != 5 && a != 8 && a != 11;
        case 3:
            return true;
        case 4:
            return a == 8;
        case 5:
            return a == 9;
        case 6:
            return a == 10;
        case 7:
            return a == 9 || a == 10;
        case 8:
            return a == 5;
        case 9:
            return a != 8 && a != 9;
        case 10:
            return a != 5 && a != 8 && a != 9 && a != 10;
        default:
            return true;  // above 11 (and below 0) take everything
    }
}

// Finds where the segment meets the triangle's plane, then checks that the spot lies within the
// three edges. The outputs are written only when the result is true.
bool BgColliderSegmentTest(const BgCollider& c, const ZeVector3& start, const ZeVector3& end, float radius, float* t,
                           ZeVector3* point) {
    const ZeVector3 dir = Sub(end, start);
    const float dn = Dot(dir, c.normal);
    // The direction is not unit length, so `dn` is the distance travelled along the normal.
    // Segments that hardly move towards the plane, including those of zero length, never hit, and
    // a NaN is refused too.
    if (!(std::fabs(dn) >= 0.0001f)) {
        return false;
    }
    ZeVector3 planePoint = c.p[0];
    ZeVector3 push{0.0f, 0.0f, 0.0f};
    if (radius > 0.0f) {
        // A moving sphere touches the plane when its centre is one radius away, so the plane is
        // shifted by the radius towards the start. A start exactly in the plane is taken to come
        // from the side it is moving away from.
        float side = Dot(Sub(start, c.p[0]), c.normal);
        side = side > 0.0f ? 1.0f : (side < 0.0f ? -1.0f : (dn > 0.0f ? -1.0f : 1.0f));
        push = Scale(c.normal, radius * side);
        planePoint = Add(planePoint, push);
    }
    // Example: plane at y = 0 with its normal up, start at y = 5, end at y = -5, radius 1. The
    // shifted plane is y = 1 and s = -4 / -10 = 0.4.
    float s = Dot(Sub(planePoint, start), c.normal) / dn;
    // The small margin keeps a contact right at an end from being lost to rounding; the clamp then
    // brings s back into 0 to 1.
    if (!(s >= -0.001f && s <= 1.001f)) {
        return false;
    }
    s = Clamp01(s);
    // Taking the shift off again moves the point from the sphere's centre to the triangle's own
    // plane.
    const ZeVector3 contact = Sub(Add(start, Scale(dir, s)), push);
    float signs[3];
    // Same rule as in SegmentCrossesTriangle: equal signs mean inside, whichever way the corners
    // wind. The contact point itself must be on the face, so a sphere that merely brushes an edge
    // from outside does not count.
    for (int i = 0; i < 3; ++i) {
        signs[i] = Dot(Cross(Sub(c.p[(i + 1) % 3], c.p[i]), Sub(contact, c.p[i])), c.normal);
    }
    const bool inside = (signs[0] >= 0.0f && signs[1] >= 0.0f && signs[2] >= 0.0f) ||
                        (signs[0] <= 0.0f && signs[1] <= 0.0f && signs[2] <= 0.0f);
    if (!inside) {
        return false;
    }
    *t = s;
    *point = contact;
    return true;
}

CBgColliMgr* CBgColliMgr::Create(RvTask* parent) { return new CBgColliMgr(parent); }

CBgColliMgr::CBgColliMgr(RvTask* parent) : RvTask(parent), m_queryCount(0) { g_bgMgr = this; }

CBgColliMgr::~CBgColliMgr() {
    if (g_bgMgr == this) g_bgMgr = nullptr;
}

void CBgColliMgr::LateUpdateAfterChildren() {
    // Sets of type 2 with these ids under instance 0 last for one frame and have to be added again
    // by whoever needs them.
    for (int id = 0x100; id <= 0x1FF; ++id) {
        m_sets.erase(MakeKey(0, 2, id));
    }
    m_queryCount = 0;
}

bool CBgColliMgr::AddSet(int bank, int entry, int type, int id, const ZeVector3& translation, ZeAngle turnY,
                         bool anyInstance) {
    ZeMatrix placement;
    ZeMatrix identity;
    ZeMatrixIdentity(&identity);
    // The translation is set after the turn, so it is not rotated itself: the set turns about its
    // own origin and is then moved.
    ZeMatrixRotateY(&placement, &identity, turnY);
    ZeMatrixSetTranslation(&placement, &translation);
    return AddSet(bank, entry, type, id, placement, anyInstance);
}

bool CBgColliMgr::AddSet(int bank, int entry, int type, int id, const ZeMatrix& placement, bool anyInstance) {
    const void* data = nullptr;
    size_t size = 0;
    if (!CharaColliGetBankData(bank, entry, &data, &size)) {
        OxPrint("BgColli: bank %d file %d holds no data\n", bank, entry);
        return false;
    }
    return AddSetFromData(data, size, type, id, placement, anyInstance);
}

bool CBgColliMgr::AddSetFromData(const void* data, size_t size, int type, int id, const ZeMatrix& placement,
                                 bool anyInstance, uint32_t* keyOut) {
    // Type fits 8 bits and id 16; with 256 instances that makes the 32 bits of the key, so
    // distinct sets need not share one.
    if (type < 0 || type > 0xFF || id < 0 || id > 0xFFFF) {
        OxPrint("BgColli: set (%d, %d) outside the key range\n", type, id);
        return false;
    }
    auto set = std::make_unique<Set>();
    char what[48];
    std::snprintf(what, sizeof(what), "set (%d, %d)", type, id);
    if (!BgColliderSet_Parse(data, size, &set->colliders, what)) {
        return false;
    }
    // The box starts inside out, so the first corner sets both ends. A set without colliders keeps
    // it that way, which is why SweepQuery checks for an empty set first.
    set->lo = ZeVector3{INFINITY, INFINITY, INFINITY};
    set->hi = ZeVector3{-INFINITY, -INFINITY, -INFINITY};
    for (BgCollider& c : set->colliders) {
        for (ZeVector3& p : c.p) {
            // Corners are moved to world space once, so queries need no matrix. To move a set it
            // has to be removed and added again.
            p = TransformPoint(placement, p);
            set->lo = ZeVector3{std::min(set->lo.x, p.x), std::min(set->lo.y, p.y), std::min(set->lo.z, p.z)};
            set->hi = ZeVector3{std::max(set->hi.x, p.x), std::max(set->hi.y, p.y), std::max(set->hi.z, p.z)};
        }
        ZeVector3 n = TransformVector(placement, c.normal);
        // A placement with scale would stretch the normal, so it is brought back to unit length,
        // which the radius shift in BgColliderSegmentTest relies on. A zero normal stays zero.
        const float l = std::sqrt(LenSq(n));
        c.normal = l > 0.0f ? Scale(n, 1.0f / l) : n;
    }
    Set* raw = set.get();
    uint32_t key = 0;
    // This only chooses a key. The set is stored below, and if no key is granted it is released on
    // return and the key output is left untouched.
    if (!Register(raw, type, id, anyInstance, &key)) {
        return false;
    }
    m_sets[key] = std::move(set);
    if (keyOut) *keyOut = key;
    return true;
}

bool CBgColliMgr::Register(Set*, int type, int id, bool anyInstance, uint32_t* keyOut) {
    // Without `anyInstance` the set must get instance 0. An existing set is not replaced; the call
    // fails instead.
    if (!anyInstance) {
        const uint32_t key = MakeKey(0, type, id);
        if (m_sets.count(key)) {
            return false;
        }
        *keyOut = key;
        return true;
    }
    // Takes the lowest free instance: two sets of type 1 and id 5 get instances 0 and 1. A freed
    // instance is given out again, so a key kept after RemoveSet may later name another set.
    for (int instance = 0; instance < 256; ++instance) {
        const uint32_t key = MakeKey(instance, type, id);
        if (!m_sets.count(key)) {
            *keyOut = key;
            return true;
        }
    }
    OxPrint("BgColli: all 256 instances of set (%d, %d) are taken\n", type, id);
    // There is no return after this, so the method depends on the trap not coming back.
    OxErrorTrap();
}

void CBgColliMgr::RemoveSet(uint32_t key) { m_sets.erase(key); }

// The pointer holds until the set is removed; per-frame sets go in LateUpdateAfterChildren.
const CBgColliMgr::Set* CBgColliMgr::FindSet(uint32_t key) const {
    auto it = m_sets.find(key);
    return it == m_sets.end() ? nullptr : it->second.get();
}

// A sweep of radius zero, which leaves the triangle planes unshifted.
bool CBgColliMgr::SegmentQuery(const ZeVector3& start, const ZeVector3& end, int code, Hit* out, bool firstHit) {
    return SweepQuery(start, end, 0.0f, code, out, firstHit);
}

// Tests the triangles that pass the filter and keeps the hit with the smallest t. With `firstHit`
// it stops at the first one found, which need not be the nearest and suits plain yes-or-no
// questions.
bool CBgColliMgr::SweepQuery(const ZeVector3& start, const ZeVector3& end, float radius, int code, Hit* out,
                             bool firstHit) {
    ++m_queryCount;
    // Negative and NaN radii become zero, so they cannot shrink the box below.
    const float r = radius > 0.0f ? radius : 0.0f;
    const ZeVector3 lo{std::min(start.x, end.x) - r, std::min(start.y, end.y) - r, std::min(start.z, end.z) - r};
    const ZeVector3 hi{std::max(start.x, end.x) + r, std::max(start.y, end.y) + r, std::max(start.z, end.z) + r};
    bool found = false;
    Hit best{};
    for (const auto& [key, set] : m_sets) {
        // Skips a whole set when its box and the box round the sweep are apart on some axis. Boxes
        // that just touch are still tested.
        if (set->colliders.empty() || hi.x < set->lo.x || lo.x > set->hi.x || hi.y < set->lo.y || lo.y > set->hi.y ||
            hi.z < set->lo.z || lo.z > set->hi.z) {
            continue;
        }
        for (const BgCollider& c : set->colliders) {
            if (!BgColliFilterAccepts(code, c.attribute)) continue;
            float t = 0.0f;
            ZeVector3 point;
            if (!BgColliderSegmentTest(c, start, end, r, &t, &point)) continue;
            // Of hits with equal t, the one found first is kept.
            if (!found || t < best.t) {
                found = true;
                // The parameter t is a fraction of the segment, and the key lets the caller look
                // up the set with FindSet.
                best = Hit{point, c.normal, t, c.attribute, key};
                if (firstHit) {
                    if (out) *out = best;
                    return true;
                }
            }
        }
    }
    // The output may be null when just the answer matters, and it is left as it was on a miss.
    if (found && out) *out = best;
    return found;
}

// These return null when no such manager is alive, so callers have to check.
CAttackColliMgr* AttackColliMgr_Get() { return g_attackMgr; }
CBodyColliMgr* BodyColliMgr_Get() { return g_bodyMgr; }
CBgColliMgr* BgColliMgr_Get() { return g_bgMgr; }
