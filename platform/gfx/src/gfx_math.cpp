/*
 * Builds and combines 4x4 float matrices for transforms, cameras and projections. Elements are
 * stored row by row for row vectors multiplied from the left, so translation sits in m[12] to
 * m[14] and the product a * b applies a first, then b. Results go into the caller's out, which is
 * also returned so calls can be nested. Degenerate projection or camera input gives an all-zero
 * matrix rather than a null return; only the inverse signals failure with nullptr. Projections map
 * near to depth 0 and far to depth 1, and the RH ones look down negative z.
 */
#include "platform/gfx_math.h"

#include <cmath>
#include <cstring>

namespace plat {

namespace {

// Clears all 16 elements and hands out back, so the builders below can use it both as a starting
// point and as their one-line failure result.
GfxMatrix* Zero(GfxMatrix* out) {
    std::memset(out->m, 0, sizeof out->m);
    return out;
}

} // namespace

GfxMatrix* GfxMatrixIdentity(GfxMatrix* out) {
    Zero(out);
    out->m[0] = out->m[5] = out->m[10] = out->m[15] = 1.0f;
    return out;
}

GfxMatrix* GfxMatrixMultiply(GfxMatrix* out, const GfxMatrix* a, const GfxMatrix* b) {
    // The product is built in a local because each element needs a whole row of a and a column of
    // b. Writing straight to out would corrupt later elements when out is the same matrix as a or
    // b.
    GfxMatrix r;
    for (int row = 0; row < 4; ++row) {
        const float* ar = &a->m[row * 4];
        for (int col = 0; col < 4; ++col) {
            r.m[row * 4 + col] =
                ar[0] * b->m[col] + ar[1] * b->m[4 + col] + ar[2] * b->m[8 + col] + ar[3] * b->m[12 + col];
        }
    }
    *out = r;
    return out;
}

GfxMatrix* GfxMatrixTranspose(GfxMatrix* out, const GfxMatrix* m) {
    // The local copy lets out and m be the same matrix; swapping in place through out would
    // overwrite elements not yet read.
    GfxMatrix r;
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
            r.m[row * 4 + col] = m->m[col * 4 + row];
        }
    }
    *out = r;
    return out;
}

// Returns nullptr and leaves out untouched when the determinant is exactly zero. The determinant
// pointer is optional and is filled in even on that failure. out may be the same matrix as m,
// since the input is copied first.
GfxMatrix* GfxMatrixInverse(GfxMatrix* out, float* determinant, const GfxMatrix* m) {
    // Adjugate over the determinant, in double precision.
    double a[16];
    for (int i = 0; i < 16; ++i) {
        a[i] = m->m[i];
    }
    // Each entry is a signed 3x3 cofactor, already placed in transposed position, so only a
    // division by the determinant remains.
    double inv[16];
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
             a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
             a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
             a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
              a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
             a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
             a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
             a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
              a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
             a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
             a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
              a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
              a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
             a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
             a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
              a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
              a[8] * a[1] * a[6] - a[8] * a[2] * a[5];

    // Expansion along the first row: inv[0], inv[4], inv[8] and inv[12] are the cofactors of a[0]
    // to a[3], so the determinant costs just four more products.
    const double det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    if (determinant != nullptr) {
        *determinant = static_cast<float>(det);
    }
    // The test uses the double value, not the float handed to the caller. A uniform scaling by
    // 1e-20 has a determinant near 1e-60, which is reported as 0 in float, yet the inverse is
    // still produced.
    if (det == 0.0) {
        return nullptr;
    }
    const double scale = 1.0 / det;
    for (int i = 0; i < 16; ++i) {
        out->m[i] = static_cast<float>(inv[i] * scale);
    }
    return out;
}

GfxMatrix* GfxMatrixScaling(GfxMatrix* out, float sx, float sy, float sz) {
    Zero(out);
    out->m[0] = sx;
    out->m[5] = sy;
    out->m[10] = sz;
    out->m[15] = 1.0f;
    return out;
}

// The offsets go in the last row, where the row vector's w of 1 picks them up; a vector with w of
// 0 is not moved.
GfxMatrix* GfxMatrixTranslation(GfxMatrix* out, float x, float y, float z) {
    GfxMatrixIdentity(out);
    out->m[12] = x;
    out->m[13] = y;
    out->m[14] = z;
    return out;
}

// Positive angles turn +y towards +z: at a quarter turn the second row becomes about (0, 0, 1).
GfxMatrix* GfxMatrixRotationX(GfxMatrix* out, float radians) {
    const float s = std::sin(radians);
    const float c = std::cos(radians);
    GfxMatrixIdentity(out);
    out->m[5] = c;
    out->m[6] = s;
    out->m[9] = -s;
    out->m[10] = c;
    return out;
}

// The sine signs are mirrored compared with the X and Z versions, because a positive turn about y
// carries +z towards +x, and +x towards -z.
GfxMatrix* GfxMatrixRotationY(GfxMatrix* out, float radians) {
    const float s = std::sin(radians);
    const float c = std::cos(radians);
    GfxMatrixIdentity(out);
    out->m[0] = c;
    out->m[2] = -s;
    out->m[8] = s;
    out->m[10] = c;
    return out;
}

// Positive angles turn +x towards +y.
GfxMatrix* GfxMatrixRotationZ(GfxMatrix* out, float radians) {
    const float s = std::sin(radians);
    const float c = std::cos(radians);
    GfxMatrixIdentity(out);
    out->m[0] = c;
    out->m[1] = s;
    out->m[4] = -s;
    out->m[5] = c;
    return out;
}

// Axis-angle rotation about an axis of any nonzero length, normalised here. With axis (0, 0, 1)
// the terms reduce to the same matrix as GfxMatrixRotationZ.
GfxMatrix* GfxMatrixRotationAxis(GfxMatrix* out, const GfxVector3* axis, float radians) {
    const float length = std::sqrt(axis->x * axis->x + axis->y * axis->y + axis->z * axis->z);
    // Written as a negated comparison so that a NaN length is caught along with zero; both give
    // the identity, meaning no rotation.
    if (!(length > 0.0f)) {
        return GfxMatrixIdentity(out);
    }
    const float x = axis->x / length;
    const float y = axis->y / length;
    const float z = axis->z / length;
    const float s = std::sin(radians);
    const float c = std::cos(radians);
    const float t = 1.0f - c;
    float* m = out->m;
    m[0] = t * x * x + c;
    m[1] = t * x * y + s * z;
    m[2] = t * x * z - s * y;
    m[3] = 0.0f;
    m[4] = t * x * y - s * z;
    m[5] = t * y * y + c;
    m[6] = t * y * z + s * x;
    m[7] = 0.0f;
    m[8] = t * x * z + s * y;
    m[9] = t * y * z - s * x;
    m[10] = t * z * z + c;
    m[11] = 0.0f;
    m[12] = m[13] = m[14] = 0.0f;
    m[15] = 1.0f;
    return out;
}

// Expects a unit quaternion and does not normalise it; other lengths distort the result. For a
// quarter turn about z, z and w are both about 0.7071, so m[0] = 1 - 2 * 0.5 = 0 and m[1] = 2 *
// 0.5 = 1, matching GfxMatrixRotationZ.
GfxMatrix* GfxMatrixRotationQuaternion(GfxMatrix* out, const GfxQuaternion* q) {
    const float x = q->x, y = q->y, z = q->z, w = q->w;
    float* m = out->m;
    m[0] = 1.0f - 2.0f * (y * y + z * z);
    m[1] = 2.0f * (x * y + z * w);
    m[2] = 2.0f * (x * z - y * w);
    m[3] = 0.0f;
    m[4] = 2.0f * (x * y - z * w);
    m[5] = 1.0f - 2.0f * (x * x + z * z);
    m[6] = 2.0f * (y * z + x * w);
    m[7] = 0.0f;
    m[8] = 2.0f * (x * z + y * w);
    m[9] = 2.0f * (y * z - x * w);
    m[10] = 1.0f - 2.0f * (x * x + y * y);
    m[11] = 0.0f;
    m[12] = m[13] = m[14] = 0.0f;
    m[15] = 1.0f;
    return out;
}

GfxMatrix* GfxMatrixPerspectiveFovRH(GfxMatrix* out, float fov_y, float aspect, float zn, float zf) {
    const float tangent = std::tan(fov_y * 0.5f);
    // Rejects inputs that would divide by zero, and an angle whose tangent is NaN or infinite.
    if (tangent == 0.0f || aspect == 0.0f || zn == zf || !std::isfinite(tangent)) {
        return Zero(out);
    }
    const float y_scale = 1.0f / tangent;
    Zero(out);
    // aspect is width over height: a 90 degree fov_y with aspect 2 gives a y scale of 1 and an x
    // scale of 0.5.
    out->m[0] = y_scale / aspect;
    out->m[5] = y_scale;
    out->m[10] = zf / (zn - zf);
    // Copies -z into w, so the later divide by w shrinks distant points. With zn 1 and zf 11,
    // m[10] and m[14] are both -1.1: z = -1 gives 0 / 1 = 0, and z = -11 gives 11 / 11 = 1.
    out->m[11] = -1.0f;
    out->m[14] = zn * zf / (zn - zf);
    return out;
}

// The four edges are measured on the near plane, hence the factor zn in the scales.
GfxMatrix* GfxMatrixPerspectiveOffCenterRH(GfxMatrix* out, float left, float right, float bottom, float top,
                                           float zn, float zf) {
    if (left == right || bottom == top || zn == zf) {
        return Zero(out);
    }
    Zero(out);
    out->m[0] = 2.0f * zn / (right - left);
    out->m[5] = 2.0f * zn / (top - bottom);
    // The off-centre shift multiplies z rather than sitting in the last row, so it survives the
    // divide by w. With left -1, right 3 and zn 1, x = 3 at z = -1 gives 1.5 - 0.5 = 1.
    out->m[8] = (left + right) / (right - left);
    out->m[9] = (top + bottom) / (top - bottom);
    out->m[10] = zf / (zn - zf);
    out->m[11] = -1.0f;
    out->m[14] = zn * zf / (zn - zf);
    return out;
}

GfxMatrix* GfxMatrixOrthoOffCenterRH(GfxMatrix* out, float left, float right, float bottom, float top,
                                     float zn, float zf) {
    if (left == right || bottom == top || zn == zf) {
        return Zero(out);
    }
    Zero(out);
    out->m[0] = 2.0f / (right - left);
    out->m[5] = 2.0f / (top - bottom);
    out->m[10] = 1.0f / (zn - zf);
    // Moves the centre of the box to zero. With left 0 and right 800 the scale is 0.0025 and the
    // shift -1, so 0 maps to -1 and 800 to 1. Passing bottom larger than top is accepted and flips
    // y.
    out->m[12] = (left + right) / (left - right);
    out->m[13] = (top + bottom) / (bottom - top);
    out->m[14] = zn / (zn - zf);
    out->m[15] = 1.0f;
    return out;
}

// Same mapping as the off-centre version for a box centred on the view axis, so no x or y shift is
// needed.
GfxMatrix* GfxMatrixOrthoRH(GfxMatrix* out, float width, float height, float zn, float zf) {
    if (width == 0.0f || height == 0.0f || zn == zf) {
        return Zero(out);
    }
    Zero(out);
    out->m[0] = 2.0f / width;
    out->m[5] = 2.0f / height;
    out->m[10] = 1.0f / (zn - zf);
    out->m[14] = zn / (zn - zf);
    out->m[15] = 1.0f;
    return out;
}

GfxMatrix* GfxMatrixOrthoOffCenterLH(GfxMatrix* out, float left, float right, float bottom, float top,
                                     float zn, float zf) {
    if (left == right || bottom == top || zn == zf) {
        return Zero(out);
    }
    Zero(out);
    out->m[0] = 2.0f / (right - left);
    out->m[5] = 2.0f / (top - bottom);
    // The opposite sign to the RH version, since visible z is positive here: z = zn gives 0 and z
    // = zf gives 1. m[14] is the same in both.
    out->m[10] = 1.0f / (zf - zn);
    out->m[12] = (left + right) / (left - right);
    out->m[13] = (top + bottom) / (bottom - top);
    out->m[14] = zn / (zn - zf);
    out->m[15] = 1.0f;
    return out;
}

GfxMatrix* GfxMatrixLookAtRH(GfxMatrix* out, const GfxVector3* eye, const GfxVector3* at,
                             const GfxVector3* up) {
    // Camera axes: z points from the target back to the eye, x = up x z, y = z x x.
    double z[3] = {double(eye->x) - at->x, double(eye->y) - at->y, double(eye->z) - at->z};
    const double z_length = std::sqrt(z[0] * z[0] + z[1] * z[1] + z[2] * z[2]);
    // Catches eye and target at the same point, as well as NaN or infinite coordinates, before the
    // division.
    if (!(z_length > 0.0) || !std::isfinite(z_length)) {
        return Zero(out);
    }
    for (double& v : z) {
        v /= z_length;
    }
    double x[3] = {up->y * z[2] - up->z * z[1], up->z * z[0] - up->x * z[2], up->x * z[1] - up->y * z[0]};
    const double x_length = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
    // The cross product vanishes when up is zero or parallel to the view direction, leaving no way
    // to choose a sideways axis. Otherwise up needs neither unit length nor a right angle to the
    // view.
    if (!(x_length > 0.0) || !std::isfinite(x_length)) {
        return Zero(out);
    }
    for (double& v : x) {
        v /= x_length;
    }
    // Needs no normalising, because z and x are already unit length and perpendicular.
    const double y[3] = {z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2], z[0] * x[1] - z[1] * x[0]};
    const double e[3] = {eye->x, eye->y, eye->z};
    float* m = out->m;
    // The axes fill columns, not rows, which makes this the inverse of the camera's own rotation.
    for (int row = 0; row < 3; ++row) {
        m[row * 4 + 0] = float(x[row]);
        m[row * 4 + 1] = float(y[row]);
        m[row * 4 + 2] = float(z[row]);
        m[row * 4 + 3] = 0.0f;
    }
    // Negated dot products bring the eye to the origin. With eye (0, 0, 5) looking at the origin
    // and up +y, m[14] is -5, so the target lands at z = -5, in front of an RH camera.
    m[12] = float(-(x[0] * e[0] + x[1] * e[1] + x[2] * e[2]));
    m[13] = float(-(y[0] * e[0] + y[1] * e[1] + y[2] * e[2]));
    m[14] = float(-(z[0] * e[0] + z[1] * e[1] + z[2] * e[2]));
    m[15] = 1.0f;
    return out;
}

} // namespace plat
