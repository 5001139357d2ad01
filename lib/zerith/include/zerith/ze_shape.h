// Shape primitives: boxes, ellipses, discs, ellipsoids and capsules, computed into the entry work
// area (ZeWorkAlloc) and queued as immediate primitives (ze_prim.h) in the current environment.
//
// Contract
// - Angles are ZeAngle units; circle point i of n lies at angle i x (65536 / n) (integer
//   division) as (sin x rx, cos x ry, 0), so point 0 is (0, ry, 0).
// - Wire shapes draw in their record's colour by putting it into the current attribute's wire
//   colour for the call (after a copy-on-write detach) and putting the previous colour back
//   afterwards. Solid shapes put the colour into every vertex and leave the attribute alone. The
//   short forms take the current attribute's wire colour.
// - Every entry point answers 1 when all its primitives were queued, else 0 (zero radii, too few
//   segments or rings, an exhausted work area, a primitive refused); primitives already queued
//   stay queued.
// - The wide shapes use the unsupported wide 3D line kinds: error 119, nothing drawn.
// Main thread only.
#pragma once

#include "zerith/ze_math.h"

#include <cstdint>

struct ZeEllipseRec {
    float rx, ry;
    uint32_t colour;
    int32_t reserved_a, reserved_b; // 0
    int32_t segments;
};

struct ZeSphereRec {
    float rx, ry, rz;
    float reserved;
    uint32_t colour;
    int32_t rings, segments;
};

struct ZeCapsuleRec {
    ZeVector a, b;
    ZeVector radii; // x, y around the axis, z of the end caps
    uint32_t colour;
    int32_t rings, segments;
};

struct ZeBoxRec {
    ZeVector a, b;
    uint32_t colour;
};

// One ring of a disc.
struct ZeDiscRing {
    float rx, ry;
    uint32_t colour;
};

struct ZeDiscRec {
    ZeDiscRing outer;
    ZeDiscRing inner;
    int32_t segments;
};

int ZeDrawWireEllipse(const ZeVector* radii, int32_t segments, int translucent);
int ZeDrawWireEllipseRec(const ZeEllipseRec* rec, int translucent);
int ZeDrawWireBox(const ZeVector* a, const ZeVector* b, int translucent);
int ZeDrawWireBoxRec(const ZeBoxRec* rec, int translucent);
int ZeDrawWireEllipsoid(const ZeVector* radii, int32_t rings, int32_t segments, int translucent);
int ZeDrawWireEllipsoidRec(const ZeSphereRec* rec, int translucent);
int ZeDrawWireCapsule(const ZeVector* a, const ZeVector* b, const ZeVector* radii, int32_t rings,
                      int32_t segments, int translucent);
int ZeDrawWireCapsuleRec(const ZeCapsuleRec* rec, int translucent);

int ZeDrawSolidBox(const ZeVector* a, const ZeVector* b, int translucent);
int ZeDrawSolidBoxRec(const ZeBoxRec* rec, int translucent);
int ZeDrawSolidEllipsoid(const ZeVector* radii, int32_t rings, int32_t segments, int translucent);
int ZeDrawSolidEllipsoidRec(const ZeSphereRec* rec, int translucent);
int ZeDrawSolidCapsule(const ZeVector* a, const ZeVector* b, const ZeVector* radii, int32_t rings,
                       int32_t segments, int translucent);
int ZeDrawSolidCapsuleRec(const ZeCapsuleRec* rec, int translucent);

// A ring strip between the inner and the outer ellipse (through the centre when both inner radii
// are 0).
int ZeDrawDisc(float outer_rx, float outer_ry, uint32_t outer_colour, float inner_rx, float inner_ry,
               uint32_t inner_colour, int32_t segments, int translucent);
int ZeDrawDiscRec(const ZeDiscRec* rec, int translucent);
int ZeDrawDiscPair(const ZeDiscRing* outer, const ZeDiscRing* inner, int32_t segments, int translucent);

// Wide twins (unsupported kinds); the short wide ellipsoid draws the wire ellipsoid.
int ZeDrawWideEllipse(const ZeVector* radii, int32_t segments, int translucent);
int ZeDrawWideEllipseRec(const ZeEllipseRec* rec, int translucent);
int ZeDrawWideBox(const ZeVector* a, const ZeVector* b, int translucent);
int ZeDrawWideBoxRec(const ZeBoxRec* rec, int translucent);
int ZeDrawWideEllipsoid(const ZeVector* radii, int32_t rings, int32_t segments, int translucent);
int ZeDrawWideEllipsoidRec(const ZeSphereRec* rec, int translucent);

// Sphere bands of rings first .. end - 1 (ring k at polar angle k x (32768 / rings) from +Z,
// rings 0 and `rings` the poles), moved by z_offset along Z. Wire: each ring that is not a pole
// as a closed line strip of segments + 2 points and the segments + 1 meridians as line strips
// of end - first points (wide: the wide kinds). Solid: a triangle strip of 2 x segments + 4
// vertices between each pair of consecutive rings. 0 for rings or segments not positive or a
// zero radius.
int ZeWireSphereBands(const ZeSphereRec* rec, int32_t first, int32_t end, float z_offset, int wide,
                      int translucent);
int ZeSolidSphereBands(const ZeSphereRec* rec, int32_t first, int32_t end, float z_offset, int translucent);

// ---- vector utilities -----------------------------------------------------------------------

// out = (pitch, yaw, 0): yaw = ZeAtan2 (dx, dz), pitch = -ZeAtan2 (dy, sqrt (dx^2 + dz^2)).
void ZeDirToAngles(ZeVector3i* out, float dx, float dy, float dz);
void ZeAnglesFromTo(ZeVector3i* out, const ZeVector* from, const ZeVector* to);
void ZeAnglesOfVector(ZeVector3i* out, const ZeVector* v);
// from + normalised (to - from) x distance (x, y, z; w from `from`).
void ZePointTowards(ZeVector* out, const ZeVector* from, const ZeVector* to, float distance);
float ZeLength3(float x, float y, float z);
float ZeDistance(const ZeVector* a, const ZeVector* b);
float ZeLength(const ZeVector* v);
// Argument-order variants of the local rotations: (destination, angle, source).
void ZeMatrixRotateX(ZeMatrix* dst, ZeAngle angle, const ZeMatrix* src);
void ZeMatrixRotateY(ZeMatrix* dst, ZeAngle angle, const ZeMatrix* src);
void ZeMatrixRotateZ(ZeMatrix* dst, ZeAngle angle, const ZeMatrix* src);
