// Debug gizmos drawn through the immediate and shape primitives.
#include "zerith/ze_env.h"
#include "zerith/ze_model_draw.h"
#include "zerith/ze_prim.h"
#include "zerith/ze_shape.h"

#include <cmath>
#include <vector>

namespace {

constexpr uint32_t kDefaultColours[3] = {0xFFFF3333u, 0xFF33FF33u, 0xFF3333FFu};
// A full turn is 65536 units, so this is 90 degrees.
constexpr ZeAngle kQuarterTurn = 16384;

// A null array picks the defaults; otherwise it must hold an entry for i, and the callers here go
// up to 2.
uint32_t ColourAt(const uint32_t* colours, int i) {
    return colours ? colours[i] : kDefaultColours[i];
}

ZePrimVertexC Vertex(const ZeVector3& p, uint32_t colour) {
    return ZePrimVertexC{p.x, p.y, p.z, colour};
}

ZeVector3 Add(const ZeVector3& a, const ZeVector3& b, float s = 1.0f) {
    return ZeVector3{a.x + b.x * s, a.y + b.y * s, a.z + b.z * s};
}

ZeVector3 Sub(const ZeVector3& a, const ZeVector3& b) {
    return ZeVector3{a.x - b.x, a.y - b.y, a.z - b.z};
}

float Length(const ZeVector3& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

ZeVector3 Cross(const ZeVector3& a, const ZeVector3& b) {
    return ZeVector3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Two unit vectors perpendicular to the unit vector d and to each other.
void Perpendiculars(const ZeVector3& d, ZeVector3* u, ZeVector3* v) {
    // The helper must not be nearly parallel to d, or the cross product shrinks towards zero. Y
    // serves until |d.y| reaches 0.9, where X takes over, so the product's length stays above
    // 0.43.
    const ZeVector3 helper = std::fabs(d.y) < 0.9f ? ZeVector3{0, 1, 0} : ZeVector3{1, 0, 0};
    *u = Cross(d, helper);
    // Only u needs scaling: d and u are then perpendicular unit vectors, so their cross product
    // already has length 1.
    const float lu = Length(*u);
    *u = ZeVector3{u->x / lu, u->y / lu, u->z / lu};
    *v = Cross(d, *u);
}

// Sets the attribute's wire colour, answering the old one.
uint32_t SwapWireColour(ZeEnv* env, uint32_t colour) {
    ZeRenderAttr* attr = env->DetachAttr();
    // Without an attribute nothing changes, and the requested colour is answered so that the
    // caller still has a value to hand back later.
    if (!attr) {
        return colour;
    }
    const uint32_t old = attr->wire_colour;
    attr->wire_colour = colour;
    return old;
}

void Segments(const std::vector<ZePrimVertexC>& pairs, int translucent) {
    // Strips of two vertices make each pair a separate line, so the list must hold an even number.
    if (pairs.size() >= 2) {
        ZeDrawLineStripsC3(pairs.data(), int32_t(pairs.size()), 2, translucent);
    }
}

void Grid(const ZeVector3& origin, const ZeVector3& a, const ZeVector3& b, int32_t n, int32_t m, float spacing,
          uint32_t colour, int32_t value, int32_t centred) {
    if (n < 0 || m < 0) {
        return;
    }
    ZeVector3 start = origin;
    if (centred) {
        // Moves the start back by half the extent: 4 cells of spacing 2 shift it by -4 along a.
        start = Add(start, a, -0.5f * float(n) * spacing);
        start = Add(start, b, -0.5f * float(m) * spacing);
    }
    std::vector<ZePrimVertexC> lines;
    // There are n + 1 lines along b and m + 1 along a, with two vertices each: n = 2 and m = 3
    // give 7 lines and 14 vertices.
    lines.reserve(size_t(n + m) * 2 + 4);
    for (int32_t i = 0; i <= n; ++i) {
        const ZeVector3 p = Add(start, a, float(i) * spacing);
        lines.push_back(Vertex(p, colour));
        lines.push_back(Vertex(Add(p, b, float(m) * spacing), colour));
    }
    for (int32_t j = 0; j <= m; ++j) {
        const ZeVector3 p = Add(start, b, float(j) * spacing);
        lines.push_back(Vertex(p, colour));
        lines.push_back(Vertex(Add(p, a, float(n) * spacing), colour));
    }
    Segments(lines, value != 0);
}

} // namespace

void ZeDrawLine(const ZeVector3* from, const ZeVector3* to, uint32_t colour) {
    if (!from || !to) {
        return;
    }
    const ZePrimVertexC line[2] = {Vertex(*from, colour), Vertex(*to, colour)};
    ZeDrawLineStripC3(line, 2, 0);
}

// Only the direction comes from to; distance sets the length and may reach beyond it. From (0, 0,
// 0) towards (3, 4, 0) with distance 10, the scale is 10 / 5 = 2 and the line ends at (6, 8, 0).
// Equal points give no direction and draw nothing.
void ZeDrawLineTowards(const ZeVector3* from, const ZeVector3* to, float distance, uint32_t colour) {
    if (!from || !to) {
        return;
    }
    const ZeVector3 d = Sub(*to, *from);
    const float length = Length(d);
    if (length == 0.0f) {
        return;
    }
    const ZeVector3 end = Add(*from, d, distance / length);
    ZeDrawLine(from, &end, colour);
}

// A shaft plus a four-sided head whose size follows the length: for length 10 the base of the head
// lies 2 before the tip, with its corners 1.5 from the shaft.
void ZeDrawArrow(const ZeVector3* from, const ZeVector3* to, uint32_t colour) {
    if (!from || !to) {
        return;
    }
    const ZeVector3 d = Sub(*to, *from);
    const float length = Length(d);
    if (length == 0.0f) {
        return;
    }
    const ZeVector3 dir{d.x / length, d.y / length, d.z / length};
    ZeVector3 u, v;
    Perpendiculars(dir, &u, &v);
    const ZeVector3 base = Add(*to, dir, -0.2f * length);
    const float r = 0.15f * length;
    // The corners go round the shaft in order, so joining neighbours gives the outline of the
    // base; another order would draw its diagonals.
    const ZeVector3 corners[4] = {Add(base, u, r), Add(base, v, r), Add(base, u, -r), Add(base, v, -r)};
    std::vector<ZePrimVertexC> lines = {Vertex(*from, colour), Vertex(*to, colour)};
    // Each pass adds one edge from the tip and one side of the base; the modulo joins corner 3
    // back to corner 0.
    for (int k = 0; k < 4; ++k) {
        lines.push_back(Vertex(*to, colour));
        lines.push_back(Vertex(corners[k], colour));
        lines.push_back(Vertex(corners[k], colour));
        lines.push_back(Vertex(corners[(k + 1) % 4], colour));
    }
    Segments(lines, 0);
}

// The head is sized from the given distance, not from the gap between the points, since
// ZeDrawArrow measures the new end itself.
void ZeDrawArrowTowards(const ZeVector3* from, const ZeVector3* to, float distance, uint32_t colour) {
    if (!from || !to) {
        return;
    }
    const ZeVector3 d = Sub(*to, *from);
    const float length = Length(d);
    if (length == 0.0f) {
        return;
    }
    const ZeVector3 end = Add(*from, d, distance / length);
    ZeDrawArrow(from, &end, colour);
}

void ZeDrawAxes(const ZeVector3* origin, float length, const uint32_t* colours) {
    if (!origin) {
        return;
    }
    const ZeVector3 axes[3] = {{length, 0, 0}, {0, length, 0}, {0, 0, length}};
    for (int i = 0; i < 3; ++i) {
        const ZeVector3 end = Add(*origin, axes[i]);
        ZeDrawArrow(origin, &end, ColourAt(colours, i));
    }
}

// Draws the same ellipse in three orientations by turning the matrix: a quarter turn about X,
// none, and a quarter turn about Y.
void ZeDrawAxisRings(const ZeVector3* centre, float radius, const uint32_t* colours) {
    ZeEnv* env = ZeGetCurrentEnv();
    if (!env || !centre) {
        return;
    }
    const ZeVector radii{radius, radius, radius, 0.0f};
    uint32_t old = 0;
    for (int i = 0; i < 3; ++i) {
        const uint32_t previous = SwapWireColour(env, ColourAt(colours, i));
        // Only the first swap answers the caller's colour; later ones answer the ring colours set
        // here.
        if (i == 0) {
            old = previous;
        }
        ZeMatrix* top = env->PushMatrix();
        // Leaving the loop rather than the function still reaches the colour restore below.
        if (!top) {
            break;
        }
        ZeMatrixTranslateSelf(top, centre);
        if (i == 0) {
            ZeMatrixRotateXSelf(top, kQuarterTurn);
        } else if (i == 2) {
            ZeMatrixRotateYSelf(top, kQuarterTurn);
        }
        ZeDrawWireEllipse(&radii, 16, 0);
        env->PopMatrix();
    }
    SwapWireColour(env, old);
}

void ZeDrawCapsuleGizmo(const ZeVector3* from, const ZeVector3* to, float radius, const uint32_t* colours,
                        int32_t value) {
    ZeEnv* env = ZeGetCurrentEnv();
    if (!env || !from || !to) {
        return;
    }
    const ZeVector3 d = Sub(*to, *from);
    const float length = Length(d);
    const ZeVector radii{radius, radius, radius, 0.0f};
    const uint32_t old = SwapWireColour(env, ColourAt(colours, 1));
    // Points that coincide give no direction for the end ellipses; the capsules below are drawn
    // all the same.
    if (length > 0.0f) {
        ZeVector3i angles{};
        ZeDirToAngles(&angles, d.x, d.y, d.z);
        for (const ZeVector3* end : {from, to}) {
            ZeMatrix* top = env->PushMatrix();
            if (!top) {
                break;
            }
            ZeMatrixTranslateSelf(top, end);
            ZeMatrixRotateZYXSelf(top, angles.x, angles.y, angles.z);
            ZeDrawWireEllipse(&radii, 4, value != 0);
            env->PopMatrix();
        }
    }
    const ZeVector a{from->x, from->y, from->z, 0.0f};
    const ZeVector b{to->x, to->y, to->z, 0.0f};
    // This swap and the next drop their answers because old already holds the caller's colour.
    SwapWireColour(env, ColourAt(colours, 2));
    ZeDrawWireCapsule(&a, &b, &radii, 4, 8, value != 0);
    SwapWireColour(env, ColourAt(colours, 0));
    if (ZeMatrix* top = env->PushMatrix()) {
        ZeMatrixRotateZSelf(top, kQuarterTurn);
        ZeDrawWireCapsule(&a, &b, &radii, 4, 8, value != 0);
        env->PopMatrix();
    }
    SwapWireColour(env, old);
}

// The colour is read from the attribute, which is how ZeDrawGrids can pick one for each plane.
// Here n counts cells along X and m along Y.
void ZeDrawGridXY(const ZeVector3* origin, int32_t n, int32_t m, float spacing, int32_t value, int32_t centred) {
    ZeEnv* env = ZeGetCurrentEnv();
    if (origin && env && env->GetAttr()) {
        Grid(*origin, {1, 0, 0}, {0, 1, 0}, n, m, spacing, env->GetAttr()->wire_colour, value, centred);
    }
}

void ZeDrawGridXZ(const ZeVector3* origin, int32_t n, int32_t m, float spacing, int32_t value, int32_t centred) {
    ZeEnv* env = ZeGetCurrentEnv();
    if (origin && env && env->GetAttr()) {
        Grid(*origin, {1, 0, 0}, {0, 0, 1}, n, m, spacing, env->GetAttr()->wire_colour, value, centred);
    }
}

void ZeDrawGridYZ(const ZeVector3* origin, int32_t n, int32_t m, float spacing, int32_t value, int32_t centred) {
    ZeEnv* env = ZeGetCurrentEnv();
    if (origin && env && env->GetAttr()) {
        Grid(*origin, {0, 1, 0}, {0, 0, 1}, n, m, spacing, env->GetAttr()->wire_colour, value, centred);
    }
}

// Each count serves two planes, so a negative one drops both: ny = -1 leaves only the XZ grid.
// Each colour must be set before its grid is drawn, as the grid reads it from the attribute.
void ZeDrawGrids(const ZeVector3* origin, int32_t nx, int32_t ny, int32_t nz, float spacing,
                 const uint32_t* colours, int32_t value, int32_t centred) {
    ZeEnv* env = ZeGetCurrentEnv();
    if (!env || !origin) {
        return;
    }
    const uint32_t old = SwapWireColour(env, ColourAt(colours, 0));
    ZeDrawGridXY(origin, nx, ny, spacing, value, centred);
    SwapWireColour(env, ColourAt(colours, 1));
    ZeDrawGridXZ(origin, nx, nz, spacing, value, centred);
    SwapWireColour(env, ColourAt(colours, 2));
    ZeDrawGridYZ(origin, ny, nz, spacing, value, centred);
    SwapWireColour(env, old);
}
