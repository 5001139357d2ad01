// platform/gfx math: the device's matrix helpers.
//
// Contract
// - A GfxMatrix is 16 floats stored row by row (element r x 4 + c) for row vectors: a point p is
//   transformed as p x M, rows 0-2 are the images of the x, y and z axes and row 3 (elements
//   12-14) holds the translation. GfxMatrixMultiply(out, a, b) is a x b: a point goes through a
//   first, then b.
// - Rotations take radians and follow the right-hand rule: about Z, +X turns toward +Y; about
//   X, +Y toward +Z; about Y, +Z toward +X.
// - Projections and views are right-handed (the camera looks down -z) unless named LH (the
//   camera looks down +z), and map the view depth range to clip depth 0..w: a point at distance
//   `zn` in front of the camera gets depth 0, at `zf` depth 1 after the divide. Degenerate
//   arguments (a zero width, height or depth range, a zero view angle or aspect, a look-at whose
//   eye and target coincide or whose up vector is zero or parallel to the view direction) give
//   the all-zero matrix.
// - Every builder returns out. Outputs may be the very same object as an input.
//
// Nothing here keeps state; everything is safe to call from any thread.
#pragma once

namespace plat {

struct GfxMatrix {
    float m[16];
};

struct GfxVector3 {
    float x, y, z;
};

struct GfxQuaternion {
    float x, y, z, w;
};

GfxMatrix* GfxMatrixIdentity(GfxMatrix* out);
// out = a x b.
GfxMatrix* GfxMatrixMultiply(GfxMatrix* out, const GfxMatrix* a, const GfxMatrix* b);
GfxMatrix* GfxMatrixTranspose(GfxMatrix* out, const GfxMatrix* m);
// General 4x4 inverse. `determinant` may be null; when given it receives m's determinant.
// Returns null and leaves out unchanged when the determinant is exactly 0.
GfxMatrix* GfxMatrixInverse(GfxMatrix* out, float* determinant, const GfxMatrix* m);
GfxMatrix* GfxMatrixScaling(GfxMatrix* out, float sx, float sy, float sz);
GfxMatrix* GfxMatrixTranslation(GfxMatrix* out, float x, float y, float z);
// X: rows (1, 0, 0), (0, c, s), (0, -s, c); Y: (c, 0, -s), (0, 1, 0), (s, 0, c);
// Z: (c, s, 0), (-s, c, 0), (0, 0, 1).
GfxMatrix* GfxMatrixRotationX(GfxMatrix* out, float radians);
GfxMatrix* GfxMatrixRotationY(GfxMatrix* out, float radians);
GfxMatrix* GfxMatrixRotationZ(GfxMatrix* out, float radians);
// Rotation about `axis`, normalised here. A zero-length axis gives the identity.
GfxMatrix* GfxMatrixRotationAxis(GfxMatrix* out, const GfxVector3* axis, float radians);
// Rotation matrix of q (x, y, z, w); q is not normalised here.
GfxMatrix* GfxMatrixRotationQuaternion(GfxMatrix* out, const GfxQuaternion* q);
// Perspective from a vertical view angle and aspect (width / height).
GfxMatrix* GfxMatrixPerspectiveFovRH(GfxMatrix* out, float fov_y, float aspect, float zn, float zf);
// Perspective from the view rectangle (left, right, bottom, top) on the near plane.
GfxMatrix* GfxMatrixPerspectiveOffCenterRH(GfxMatrix* out, float left, float right, float bottom, float top,
                                           float zn, float zf);
// Orthographic projection of the box left..right, bottom..top, -zn..-zf onto clip x, y in
// -1..1 and depth 0..1.
GfxMatrix* GfxMatrixOrthoOffCenterRH(GfxMatrix* out, float left, float right, float bottom, float top,
                                     float zn, float zf);
// As GfxMatrixOrthoOffCenterRH for the box centred on the view axis, width x height.
GfxMatrix* GfxMatrixOrthoRH(GfxMatrix* out, float width, float height, float zn, float zf);
// Orthographic projection of the box left..right, bottom..top, zn..zf (looking down +z) onto clip
// x, y in -1..1 and depth 0..1.
GfxMatrix* GfxMatrixOrthoOffCenterLH(GfxMatrix* out, float left, float right, float bottom, float top,
                                     float zn, float zf);
// View matrix of a camera at `eye` looking at `at`, `up` giving the upward direction: the eye maps
// to the origin, the view direction to -z and `up` into the y-z plane with positive y.
GfxMatrix* GfxMatrixLookAtRH(GfxMatrix* out, const GfxVector3* eye, const GfxVector3* at,
                             const GfxVector3* up);

} // namespace plat
