// Small vector helpers shared by the geometry sources. Results carry w = 0.
#pragma once

#include "oxmere/ox_geometry.h"

namespace oxgeom {

constexpr float kTolerance = 1e-4f;
constexpr float kNear = 0.01f;

inline ZeVector Vec(float x, float y, float z) {
    return ZeVector{x, y, z, 0.0f};
}

inline ZeVector Add(const ZeVector& a, const ZeVector& b) {
    ZeVector r = Vec(0, 0, 0);
    ZeVecAdd(&r, &a, &b);
    return r;
}

inline ZeVector Sub(const ZeVector& a, const ZeVector& b) {
    ZeVector r = Vec(0, 0, 0);
    ZeVecSub(&r, &a, &b);
    return r;
}

// The library call takes the factor before the vector, the reverse of this helper's order.
inline ZeVector Scale(const ZeVector& v, float s) {
    ZeVector r = Vec(0, 0, 0);
    ZeVecScale(&r, s, &v);
    return r;
}

// Operand order matters: swapping a and b flips the sign of the result.
inline ZeVector Cross(const ZeVector& a, const ZeVector& b) {
    ZeVector r = Vec(0, 0, 0);
    ZeVecCross(&r, &a, &b);
    return r;
}

inline float Dot(const ZeVector& a, const ZeVector& b) {
    return ZeVecDot(&a, &b);
}

// Left as it is when its squared length is 0 (a zero vector stays zero) or exactly 1.
inline ZeVector Unit(const ZeVector& v) {
    // Normalises a copy built from x, y and z, so the caller's vector is not changed.
    ZeVector r = Vec(v.x, v.y, v.z);
    ZeVecNormalize(&r, nullptr);
    return r;
}

// Exact test without tolerance: 1e-6 in one component already makes this false, while -0.0 counts
// as zero.
inline bool IsZero(const ZeVector& v) {
    return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f;
}

// Exact as well, and w is ignored; a NaN component makes a vector unequal even to itself.
inline bool Equal(const ZeVector& a, const ZeVector& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// Leaves out->w as it was; out must not be null.
inline void Store(ZeVector* out, const ZeVector& v) {
    out->x = v.x;
    out->y = v.y;
    out->z = v.z;
}

// -0.5 gives 0 and 1.5 gives 1; NaN fails both comparisons and is returned unchanged.
inline float Clamp01(float t) {
    return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
}

// The direction is passed on without being brought to unit length.
inline OxGeomSegment Segment(const ZeVector& origin, const ZeVector& direction) {
    return OxGeomSegment{origin, direction};
}

} // namespace oxgeom
