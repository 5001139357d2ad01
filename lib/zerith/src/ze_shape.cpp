/*
 * Draws ellipses, boxes, ellipsoids, capsules and discs by turning a shape record into vertices
 * and handing them to ZeDrawPrim, and supplies a few direction, distance and rotation helpers.
 * Each draw call checks its input, takes a block of work memory, fills it and submits it as one or
 * more strips, giving 0 when the input is rejected or the allocation fails. Line shapes get their
 * colour from the current render attribute, which is swapped for the length of the draw, while
 * solid shapes carry a colour in each vertex. Ellipsoids and capsules share the same ring
 * generator, a capsule being two half spheres and a tube drawn under a pushed matrix. Variants
 * taking loose arguments pack them into a record first, reading the current wire colour where the
 * caller gives none.
 */
#include "zerith/ze_shape.h"

#include "zerith/ze_env.h"
#include "zerith/ze_prim.h"
#include "zerith/ze_system.h"

#include <cmath>

namespace {

// The colour defaults to 0 because line strips are coloured through the attribute; solid shapes
// must pass it explicitly.
ZePrimVertexC Point(float x, float y, float z, uint32_t colour = 0) {
    return ZePrimVertexC{x, y, z, colour};
}

// Callers must test for null and write each slot before drawing. The cast to size_t would turn a
// negative count into a huge size, so segment and ring counts are checked before they reach this
// point.
ZePrimVertexC* AllocPoints(int32_t count) {
    return static_cast<ZePrimVertexC*>(ZeWorkAlloc(sizeof(ZePrimVertexC) * size_t(count)));
}

// Falls back to a value with all bits set when there is no environment or attribute, so the
// loose-argument variants still get a defined colour.
uint32_t CurrentWireColour() {
    ZeEnv* env = ZeGetCurrentEnv();
    ZeRenderAttr* attr = env != nullptr ? env->GetAttr() : nullptr;
    return attr != nullptr ? attr->wire_colour : 0xFFFFFFFFu;
}

// Puts a wire colour into the current attribute for its life and the previous one back after.
class WireColour {
public:
    explicit WireColour(uint32_t colour) : env_(ZeGetCurrentEnv()) {
        if (env_ == nullptr) {
            return;
        }
        ZeRenderAttr* attr = env_->DetachAttr();
        if (attr == nullptr) {
            // Clearing env_ tells the destructor that nothing was changed, so it will not write
            // back a previous_ that was never read.
            env_ = nullptr;
            return;
        }
        previous_ = attr->wire_colour;
        attr->wire_colour = colour;
    }
    ~WireColour() {
        if (env_ == nullptr) {
            return;
        }
        // The attribute is asked for again instead of keeping the constructor's pointer, so the
        // old colour goes into whatever attribute the environment returns at this moment. Objects
        // of this class must therefore end in reverse order of creation, which block scope gives.
        ZeRenderAttr* attr = env_->DetachAttr();
        if (attr != nullptr) {
            attr->wire_colour = previous_;
        }
    }
    WireColour(const WireColour&) = delete;
    WireColour& operator=(const WireColour&) = delete;

private:
    ZeEnv* env_;
    uint32_t previous_ = 0;
};

// Point j of ring k of a sphere band.
ZePrimVertexC RingPoint(const ZeSphereRec* rec, int32_t k, int32_t j, float z_offset) {
    const int32_t c = rec->rings;
    // Poles are returned as exact points, not computed, because the integer step can fall short of
    // a half turn: with 10 rings it is 3276, and 10 * 3276 is 32760, not 32768. It also gives all
    // columns the same pole vertex.
    if (k <= 0) {
        return Point(0.0f, 0.0f, rec->rz + z_offset, rec->colour);
    }
    if (k >= c) {
        return Point(0.0f, 0.0f, z_offset - rec->rz, rec->colour);
    }
    // Angles count 65536 to a full turn, so pole to pole is 32768. With 8 rings the step is 4096
    // and ring 4 lands on 16384, the equator.
    const ZeAngle t = k * (32768 / c);
    // A sphere has segments + 1 columns, one more than the field says: segments = 7 gives 8
    // columns, 8192 apart. Ellipses and discs use segments directly.
    const ZeAngle a = j * (65536 / (rec->segments + 1));
    const float st = ZeSin(t);
    return Point(ZeSin(a) * st * rec->rx, ZeCos(a) * st * rec->ry, ZeCos(t) * rec->rz + z_offset,
                 rec->colour);
}

// Beyond rejecting flat shapes, this keeps the divisions in RingPoint from dividing by zero. Radii
// are only compared with zero, so negative ones pass and mirror the shape.
bool BandsValid(const ZeSphereRec* rec) {
    return rec->rings > 0 && rec->segments > 0 && rec->rx != 0.0f && rec->ry != 0.0f && rec->rz != 0.0f;
}

// The capsule's frame: mid-point and the turn that makes local +Z run from A to B.
ZeMatrix* PushCapsuleFrame(ZeEnv* env, const ZeVector* a, const ZeVector* b, float* half) {
    *half = ZeDistance(a, b) * 0.5f;
    ZeVector mid;
    ZePointTowards(&mid, a, b, *half);
    ZeVector3i angles;
    ZeAnglesFromTo(&angles, a, b);
    ZeMatrix* top = env->PushMatrix();
    if (top == nullptr) {
        return nullptr;
    }
    // Translation comes before rotation so that the turn happens about the mid-point and not about
    // the outer frame's origin.
    ZeMatrixTranslate(top, top, &mid);
    ZeMatrixRotateZYX(top, top, angles.x, angles.y, 0);
    return top;
}

} // namespace

// ---- sphere bands ---------------------------------------------------------------------------

int ZeWireSphereBands(const ZeSphereRec* rec, int32_t first, int32_t end, float z_offset, int wide,
                      int translucent) {
    if (!BandsValid(rec) || first < 0 || end <= first) {
        return 0;
    }
    const int32_t g = rec->segments;
    // g + 1 columns plus a repeat of the first to close the loop.
    const int32_t ring_points = g + 2;
    const int32_t strips_kind = wide ? ZE_PRIM_WIDE_LINE_STRIPS_3 : ZE_PRIM_LINE_STRIPS_3;
    int ok = 1;
    // Rings that are not poles.
    int32_t rings = 0;
    // A pole is a single point and would give a ring of no size, so it is left out of the count.
    // The fill loop below must skip exactly the same rings or it would overrun or underfill the
    // block. For 8 rings drawn from 0 to 9, seven are counted.
    for (int32_t k = first; k < end; ++k) {
        rings += (k > 0 && k < rec->rings) ? 1 : 0;
    }
    if (rings > 0) {
        ZePrimVertexC* points = AllocPoints(rings * ring_points);
        if (points == nullptr) {
            return 0;
        }
        ZePrimVertexC* out = points;
        for (int32_t k = first; k < end; ++k) {
            if (k <= 0 || k >= rec->rings) {
                continue;
            }
            for (int32_t j = 0; j <= g; ++j) {
                *out++ = RingPoint(rec, k, j, z_offset);
            }
            *out++ = RingPoint(rec, k, 0, z_offset);
        }
        ok &= ZeDrawPrim(strips_kind, points, rings * ring_points, ring_points, translucent);
    }
    // Meridians.
    const int32_t length = end - first;
    ZePrimVertexC* points = AllocPoints((g + 1) * length);
    if (points == nullptr) {
        return 0;
    }
    ZePrimVertexC* out = points;
    // One strip per column, poles included, each length points long. With segments = 7 and the
    // range 0 to 9 that is 8 strips of 9 points.
    for (int32_t j = 0; j <= g; ++j) {
        for (int32_t k = first; k < end; ++k) {
            *out++ = RingPoint(rec, k, j, z_offset);
        }
    }
    ok &= ZeDrawPrim(strips_kind, points, (g + 1) * length, length, translucent);
    return ok;
}

// Needs at least two rings, since each band is a triangle strip zigzagging between ring k and ring
// k + 1. No WireColour is needed because RingPoint puts the colour in each vertex.
int ZeSolidSphereBands(const ZeSphereRec* rec, int32_t first, int32_t end, float z_offset, int translucent) {
    if (!BandsValid(rec) || first < 0 || end - first < 2) {
        return 0;
    }
    const int32_t g = rec->segments;
    // Two vertices for each of the g + 1 columns and two more to close the band: 18 for segments =
    // 7. Drawing 0 to 9 gives 8 bands, so 144 vertices.
    const int32_t strip = 2 * g + 4;
    const int32_t bands = end - first - 1;
    ZePrimVertexC* points = AllocPoints(bands * strip);
    if (points == nullptr) {
        return 0;
    }
    ZePrimVertexC* out = points;
    for (int32_t k = first; k < end - 1; ++k) {
        for (int32_t j = 0; j <= g; ++j) {
            *out++ = RingPoint(rec, k, j, z_offset);
            *out++ = RingPoint(rec, k + 1, j, z_offset);
        }
        *out++ = RingPoint(rec, k, 0, z_offset);
        *out++ = RingPoint(rec, k + 1, 0, z_offset);
    }
    return ZeDrawPrim(ZE_PRIM_TRI_STRIPS_C3, points, bands * strip, strip, translucent);
}

// ---- ellipses -------------------------------------------------------------------------------

namespace {

// Here segments is the number of edges, and at least 3 are required. The input checks come before
// the attribute is touched.
int Ellipse(const ZeEllipseRec* rec, int32_t kind, int translucent) {
    const int32_t n = rec->segments;
    if (n <= 2 || rec->rx == 0.0f || rec->ry == 0.0f) {
        return 0;
    }
    WireColour colour(rec->colour);
    ZePrimVertexC* points = AllocPoints(n + 1);
    if (points == nullptr) {
        return 0;
    }
    for (int32_t i = 0; i < n; ++i) {
        const ZeAngle a = i * (65536 / n);
        points[i] = Point(ZeSin(a) * rec->rx, ZeCos(a) * rec->ry, 0.0f);
    }
    // Copying the first point closes the outline exactly, where computing it could miss: for n = 7
    // the step is 9362, and seven steps reach only 65534.
    points[n] = points[0];
    return ZeDrawPrim(kind, points, n + 1, n + 1, translucent);
}

// Only x and y of radii are used, as the ellipse lies in the local XY plane.
ZeEllipseRec EllipseFrom(const ZeVector* radii, int32_t segments) {
    return ZeEllipseRec{radii->x, radii->y, CurrentWireColour(), 0, 0, segments};
}

} // namespace

int ZeDrawWireEllipseRec(const ZeEllipseRec* rec, int translucent) {
    return Ellipse(rec, ZE_PRIM_LINE_STRIP_3, translucent);
}

int ZeDrawWireEllipse(const ZeVector* radii, int32_t segments, int translucent) {
    const ZeEllipseRec rec = EllipseFrom(radii, segments);
    return ZeDrawWireEllipseRec(&rec, translucent);
}

int ZeDrawWideEllipseRec(const ZeEllipseRec* rec, int translucent) {
    return Ellipse(rec, ZE_PRIM_WIDE_LINE_STRIP_3, translucent);
}

int ZeDrawWideEllipse(const ZeVector* radii, int32_t segments, int translucent) {
    const ZeEllipseRec rec = EllipseFrom(radii, segments);
    return ZeDrawWideEllipseRec(&rec, translucent);
}

// ---- boxes ----------------------------------------------------------------------------------

namespace {

int WireBox(const ZeBoxRec* rec, bool wide, int translucent) {
    WireColour colour(rec->colour);
    const float x0 = rec->a.x, y0 = rec->a.y, z0 = rec->a.z;
    const float x1 = rec->b.x, y1 = rec->b.y, z1 = rec->b.z;
    ZePrimVertexC* points = AllocPoints(16);
    if (points == nullptr) {
        return 0;
    }
    // One unbroken strip covers 9 of the 12 edges: the loop at x0, the link to x1 at y0, z0, and
    // the loop at x1.
    const ZePrimVertexC strip[10] = {
        Point(x0, y0, z0), Point(x0, y0, z1), Point(x0, y1, z1), Point(x0, y1, z0), Point(x0, y0, z0),
        Point(x1, y0, z0), Point(x1, y0, z1), Point(x1, y1, z1), Point(x1, y1, z0), Point(x1, y0, z0)};
    // The three edges along x that the strip leaves out, as separate pairs. They follow the strip
    // in the same block, hence the offset of 10 and the strip length of 2 below.
    const ZePrimVertexC lines[6] = {Point(x0, y0, z1), Point(x1, y0, z1), Point(x0, y1, z0),
                                    Point(x1, y1, z0), Point(x0, y1, z1), Point(x1, y1, z1)};
    for (int i = 0; i < 10; ++i) {
        points[i] = strip[i];
    }
    for (int i = 0; i < 6; ++i) {
        points[10 + i] = lines[i];
    }
    int ok = ZeDrawPrim(wide ? ZE_PRIM_WIDE_LINE_STRIP_3 : ZE_PRIM_LINE_STRIP_3, points, 10, 10, translucent);
    ok &=
        ZeDrawPrim(wide ? ZE_PRIM_WIDE_LINE_STRIPS_3 : ZE_PRIM_LINE_STRIPS_3, points + 10, 6, 2, translucent);
    return ok;
}

ZeBoxRec BoxFrom(const ZeVector* a, const ZeVector* b, uint32_t colour) {
    return ZeBoxRec{*a, *b, colour};
}

} // namespace

int ZeDrawWireBoxRec(const ZeBoxRec* rec, int translucent) {
    return WireBox(rec, false, translucent);
}

int ZeDrawWireBox(const ZeVector* a, const ZeVector* b, int translucent) {
    const ZeBoxRec rec = BoxFrom(a, b, CurrentWireColour());
    return WireBox(&rec, false, translucent);
}

int ZeDrawWideBoxRec(const ZeBoxRec* rec, int translucent) {
    return WireBox(rec, true, translucent);
}

int ZeDrawWideBox(const ZeVector* a, const ZeVector* b, int translucent) {
    const ZeBoxRec rec = BoxFrom(a, b, CurrentWireColour());
    return WireBox(&rec, true, translucent);
}

// a and b are used as given, without sorting them into minimum and maximum corners. The 18
// vertices form three strips: 8 triangles around the sides and 2 on each of the y0 and y1 faces,
// 12 in all.
int ZeDrawSolidBoxRec(const ZeBoxRec* rec, int translucent) {
    const float x0 = rec->a.x, y0 = rec->a.y, z0 = rec->a.z;
    const float x1 = rec->b.x, y1 = rec->b.y, z1 = rec->b.z;
    const uint32_t c = rec->colour;
    ZePrimVertexC* points = AllocPoints(18);
    if (points == nullptr) {
        return 0;
    }
    const ZePrimVertexC all[18] = {
        // the four sides
        Point(x0, y0, z0, c), Point(x0, y1, z0, c), Point(x1, y0, z0, c), Point(x1, y1, z0, c),
        Point(x1, y0, z1, c), Point(x1, y1, z1, c), Point(x0, y0, z1, c), Point(x0, y1, z1, c),
        Point(x0, y0, z0, c), Point(x0, y1, z0, c),
        // face y0
        Point(x0, y0, z0, c), Point(x1, y0, z0, c), Point(x0, y0, z1, c), Point(x1, y0, z1, c),
        // face y1
        Point(x0, y1, z0, c), Point(x1, y1, z0, c), Point(x0, y1, z1, c), Point(x1, y1, z1, c)};
    for (int i = 0; i < 18; ++i) {
        points[i] = all[i];
    }
    int ok = ZeDrawPrim(ZE_PRIM_TRI_STRIP_C3, points, 10, 10, translucent);
    ok &= ZeDrawPrim(ZE_PRIM_TRI_STRIP_C3, points + 10, 4, 4, translucent);
    ok &= ZeDrawPrim(ZE_PRIM_TRI_STRIP_C3, points + 14, 4, 4, translucent);
    return ok;
}

int ZeDrawSolidBox(const ZeVector* a, const ZeVector* b, int translucent) {
    const ZeBoxRec rec = BoxFrom(a, b, CurrentWireColour());
    return ZeDrawSolidBoxRec(&rec, translucent);
}

// ---- ellipsoids -----------------------------------------------------------------------------

namespace {

ZeSphereRec SphereFrom(const ZeVector* radii, int32_t rings, int32_t segments) {
    return ZeSphereRec{radii->x, radii->y, radii->z, 0.0f, CurrentWireColour(), rings, segments};
}

} // namespace

int ZeDrawWireEllipsoidRec(const ZeSphereRec* rec, int translucent) {
    // Checked before the colour swap, so a bad record leaves the attribute untouched. The end
    // value rings + 1 is exclusive and so takes in both poles.
    if (!BandsValid(rec)) {
        return 0;
    }
    WireColour colour(rec->colour);
    return ZeWireSphereBands(rec, 0, rec->rings + 1, 0.0f, 0, translucent);
}

int ZeDrawWireEllipsoid(const ZeVector* radii, int32_t rings, int32_t segments, int translucent) {
    const ZeSphereRec rec = SphereFrom(radii, rings, segments);
    return ZeDrawWireEllipsoidRec(&rec, translucent);
}

int ZeDrawWideEllipsoidRec(const ZeSphereRec* rec, int translucent) {
    if (!BandsValid(rec)) {
        return 0;
    }
    WireColour colour(rec->colour);
    return ZeWireSphereBands(rec, 0, rec->rings + 1, 0.0f, 1, translucent);
}

int ZeDrawWideEllipsoid(const ZeVector* radii, int32_t rings, int32_t segments, int translucent) {
    const ZeSphereRec rec = SphereFrom(radii, rings, segments);
    return ZeDrawWireEllipsoidRec(&rec, translucent);
}

// No check is needed here because ZeSolidSphereBands makes the same one before it allocates.
int ZeDrawSolidEllipsoidRec(const ZeSphereRec* rec, int translucent) {
    return ZeSolidSphereBands(rec, 0, rec->rings + 1, 0.0f, translucent);
}

int ZeDrawSolidEllipsoid(const ZeVector* radii, int32_t rings, int32_t segments, int translucent) {
    const ZeSphereRec rec = SphereFrom(radii, rings, segments);
    return ZeDrawSolidEllipsoidRec(&rec, translucent);
}

// ---- capsules -------------------------------------------------------------------------------

namespace {

// Both forms draw half a sphere at each end and join them with lines or a strip. All checks that
// can return early come before or at the matrix push; after it, a failure only clears ok so that
// control still reaches PopMatrix.
int Capsule(const ZeCapsuleRec* rec, bool solid, int translucent) {
    ZeEnv* env = ZeGetCurrentEnv();
    // Rounds an odd ring count up to the next even one, 7 to 8, so that a ring falls on the
    // equator where the sphere is split.
    const int32_t rings = (rec->rings + 1) & ~1;
    const int32_t g = rec->segments;
    const ZeSphereRec sphere{rec->radii.x, rec->radii.y, rec->radii.z, 0.0f, rec->colour, rings, g};
    if (env == nullptr || !BandsValid(&sphere)) {
        return 0;
    }
    float half = 0.0f;
    if (PushCapsuleFrame(env, &rec->a, &rec->b, &half) == nullptr) {
        return 0;
    }
    int ok = 1;
    if (!solid) {
        WireColour colour(rec->colour);
        // The equator ring belongs to both halves. With 8 rings, rings 0 to 4 are moved up by half
        // and rings 4 to 8 down by half, leaving the gap that the tube fills.
        ok &= ZeWireSphereBands(&sphere, 0, rings / 2 + 1, half, 0, translucent);
        ok &= ZeWireSphereBands(&sphere, rings / 2, rings + 1, -half, 0, translucent);
        ZePrimVertexC* points = AllocPoints(2 * (g + 1));
        if (points == nullptr) {
            ok = 0;
        } else {
            for (int32_t i = 0; i <= g; ++i) {
                // The same column step as in RingPoint, so the tube's lines meet the meridians of
                // both halves.
                const ZeAngle a = i * (65536 / (g + 1));
                const float x = ZeSin(a) * rec->radii.x;
                const float y = ZeCos(a) * rec->radii.y;
                points[2 * i] = Point(x, y, half);
                points[2 * i + 1] = Point(x, y, -half);
            }
            ok &= ZeDrawPrim(ZE_PRIM_LINE_STRIPS_3, points, 2 * (g + 1), 2, translucent);
        }
    } else {
        ok &= ZeSolidSphereBands(&sphere, 0, rings / 2 + 1, half, translucent);
        ok &= ZeSolidSphereBands(&sphere, rings / 2, rings + 1, -half, translucent);
        const int32_t count = 2 * g + 4;
        ZePrimVertexC* points = AllocPoints(count);
        if (points == nullptr) {
            ok = 0;
        } else {
            for (int32_t i = 0; i <= g; ++i) {
                const ZeAngle a = i * (65536 / (g + 1));
                const float x = ZeSin(a) * rec->radii.x;
                const float y = ZeCos(a) * rec->radii.y;
                points[2 * i] = Point(x, y, half, rec->colour);
                points[2 * i + 1] = Point(x, y, -half, rec->colour);
            }
            // Repeats the first pair to close the tube. The loop fills 2 * (g + 1) slots, which
            // leaves exactly these two.
            points[count - 2] = points[0];
            points[count - 1] = points[1];
            ok &= ZeDrawPrim(ZE_PRIM_TRI_STRIP_C3, points, count, count, translucent);
        }
    }
    env->PopMatrix();
    return ok;
}

ZeCapsuleRec CapsuleFrom(const ZeVector* a, const ZeVector* b, const ZeVector* radii, int32_t rings,
                         int32_t segments) {
    return ZeCapsuleRec{*a, *b, *radii, CurrentWireColour(), rings, segments};
}

} // namespace

int ZeDrawWireCapsuleRec(const ZeCapsuleRec* rec, int translucent) {
    return Capsule(rec, false, translucent);
}

int ZeDrawWireCapsule(const ZeVector* a, const ZeVector* b, const ZeVector* radii, int32_t rings,
                      int32_t segments, int translucent) {
    const ZeCapsuleRec rec = CapsuleFrom(a, b, radii, rings, segments);
    return Capsule(&rec, false, translucent);
}

int ZeDrawSolidCapsuleRec(const ZeCapsuleRec* rec, int translucent) {
    return Capsule(rec, true, translucent);
}

int ZeDrawSolidCapsule(const ZeVector* a, const ZeVector* b, const ZeVector* radii, int32_t rings,
                       int32_t segments, int translucent) {
    const ZeCapsuleRec rec = CapsuleFrom(a, b, radii, rings, segments);
    return Capsule(&rec, true, translucent);
}

// ---- discs ----------------------------------------------------------------------------------

int ZeDrawDiscPair(const ZeDiscRing* outer, const ZeDiscRing* inner, int32_t segments, int translucent) {
    if (segments <= 2) {
        return 0;
    }
    const int32_t count = 2 * segments + 2;
    ZePrimVertexC* points = AllocPoints(count);
    if (points == nullptr) {
        return 0;
    }
    // Both inner radii must be zero for the ring to collapse to the centre; with only one zero it
    // is flattened to a line instead.
    const bool centre = inner->rx == 0.0f && inner->ry == 0.0f;
    for (int32_t i = 0; i < segments; ++i) {
        const ZeAngle a = i * (65536 / segments);
        const float s = ZeSin(a);
        const float c = ZeCos(a);
        points[2 * i] = centre ? Point(0.0f, 0.0f, 0.0f, inner->colour)
                               : Point(s * inner->rx, c * inner->ry, 0.0f, inner->colour);
        points[2 * i + 1] = Point(s * outer->rx, c * outer->ry, 0.0f, outer->colour);
    }
    points[count - 2] = points[0];
    points[count - 1] = points[1];
    return ZeDrawPrim(ZE_PRIM_TRI_STRIP_C3, points, count, count, translucent);
}

int ZeDrawDiscRec(const ZeDiscRec* rec, int translucent) {
    return ZeDrawDiscPair(&rec->outer, &rec->inner, rec->segments, translucent);
}

int ZeDrawDisc(float outer_rx, float outer_ry, uint32_t outer_colour, float inner_rx, float inner_ry,
               uint32_t inner_colour, int32_t segments, int translucent) {
    const ZeDiscRing outer{outer_rx, outer_ry, outer_colour};
    const ZeDiscRing inner{inner_rx, inner_ry, inner_colour};
    return ZeDrawDiscPair(&outer, &inner, segments, translucent);
}

// ---- vector utilities -----------------------------------------------------------------------

void ZeDirToAngles(ZeVector3i* out, float dx, float dy, float dz) {
    const ZeAngle yaw = ZeAtan2(dx, dz);
    const ZeAngle pitch = -ZeAtan2(dy, std::sqrt(dx * dx + dz * dz));
    out->x = pitch;
    out->y = yaw;
    out->z = 0;
}

void ZeAnglesFromTo(ZeVector3i* out, const ZeVector* from, const ZeVector* to) {
    ZeDirToAngles(out, to->x - from->x, to->y - from->y, to->z - from->z);
}

void ZeAnglesOfVector(ZeVector3i* out, const ZeVector* v) {
    ZeDirToAngles(out, v->x, v->y, v->z);
}

// The direction is normalised, so distance is in coordinate units and may run past to: from the
// origin towards (0, 0, 10), a distance of 5 gives (0, 0, 5).
void ZePointTowards(ZeVector* out, const ZeVector* from, const ZeVector* to, float distance) {
    ZeVector d = *to - *from;
    ZeVecNormalize(&d, &d);
    // Together with d, this local copy means nothing is read from the inputs once out is written,
    // so out may be the same vector as from or to.
    const ZeVector start = *from;
    *out = start;
    out->x = start.x + d.x * distance;
    out->y = start.y + d.y * distance;
    out->z = start.z + d.z * distance;
}

float ZeLength3(float x, float y, float z) {
    return std::sqrt(x * x + y * y + z * z);
}

float ZeDistance(const ZeVector* a, const ZeVector* b) {
    ZeVector d;
    ZeVecSub(&d, b, a);
    return ZeVecLength(&d);
}

float ZeLength(const ZeVector* v) {
    return ZeVecLength(v);
}

// Takes the angle before the source and forwards to the overload with the source second. The
// argument types pick that overload, so this is not a call to itself; the Y and Z versions below
// work the same way.
void ZeMatrixRotateX(ZeMatrix* dst, ZeAngle angle, const ZeMatrix* src) {
    ZeMatrixRotateX(dst, src, angle);
}

void ZeMatrixRotateY(ZeMatrix* dst, ZeAngle angle, const ZeMatrix* src) {
    ZeMatrixRotateY(dst, src, angle);
}

void ZeMatrixRotateZ(ZeMatrix* dst, ZeAngle angle, const ZeMatrix* src) {
    ZeMatrixRotateZ(dst, src, angle);
}
