/*
 * Builds, combines, rotates, decomposes and applies 4 x 4 float matrices. A point is a row vector
 * multiplied from the left, so rows 0-2 carry the axes and row 3 the translation. Products,
 * rotations and plain transforms are handed to the kx model library, while Euler extraction,
 * projection and element access are worked out here. The Self and Rad forms only adapt their
 * arguments and forward to a base form, and the array forms call the single-vector form once per
 * element, so a change to a base form reaches its variants too.
 */
#include "zerith/ze_math.h"

#include "kx/kx_math.h"

#include <cmath>

namespace {

// The bare float pointer the kx calls take: 16 floats row by row, element (r, c) at index 4 r + c.
float* F(ZeMatrix* m) {
    return m->m;
}
const float* F(const ZeMatrix* m) {
    return m->m;
}

// A copy of m with column 3 = (0, 0, 0, 1).
ZeMatrix Affine(const ZeMatrix* m) {
    // Working on a copy leaves the caller's matrix untouched and lets a product write over its own
    // operand.
    ZeMatrix c = *m;
    c.m[3] = c.m[7] = c.m[11] = 0.0f;
    c.m[15] = 1.0f;
    return c;
}

// dst = T(x, y, z) x src with rows 0-2 copied whole.
void Translate(ZeMatrix* dst, const ZeMatrix* src, float x, float y, float z) {
    // The Self forms pass the same matrix twice and need no copy; otherwise dst must hold src
    // before the in-place translation below.
    if (dst != src) {
        ZeMatrixCopy(dst, src);
    }
    kxTranslateMatrix(F(dst), F(dst), x, y, z);
}

// atan2 through the ZeAngle arc tangent, back in radians.
float QuantisedAtan2(float y, float x) {
    // The trip through whole angle units drops anything finer than one unit, about 0.0000959
    // radians: 0.00015 radians is 1.56 units, becomes 1, and returns as 0.0000959.
    return float(ZeAtan2(y, x)) * ZE_ANGLE_TO_RAD;
}

} // namespace

// Arguments come row by row, so m30, m31 and m32 land in elements 12 to 14, the translation.
ZeMatrix* ZeMatrix::Set(float m00, float m01, float m02, float m03, float m10, float m11, float m12,
                        float m13, float m20, float m21, float m22, float m23, float m30, float m31,
                        float m32, float m33) {
    const float values[16] = {m00, m01, m02, m03, m10, m11, m12, m13, m20, m21, m22, m23, m30, m31, m32, m33};
    for (int i = 0; i < 16; ++i) {
        m[i] = values[i];
    }
    return this;
}

ZeMatrix* ZeMatrixIdentity(ZeMatrix* m) {
    kxMakeIdentity(F(m));
    return m;
}

ZeMatrix* ZeMatrixUnit(ZeMatrix* m) {
    return ZeMatrixIdentity(m);
}

void ZeMatrixCopy(ZeMatrix* dst, const ZeMatrix* src) {
    kxCopyMatrix(F(dst), F(src));
}

void ZeMatrixFill(ZeMatrix* m, float value) {
    for (float& e : m->m) {
        e = value;
    }
}

// Adds all 16 elements, the corner included: two affine matrices give m[15] = 1 + 1 = 2, so the
// sum needs rescaling before use as a transform. out may be a or b.
ZeMatrix* ZeMatrixAdd(ZeMatrix* out, const ZeMatrix* a, const ZeMatrix* b) {
    for (int i = 0; i < 16; ++i) {
        out->m[i] = a->m[i] + b->m[i];
    }
    return out;
}

ZeMatrix* ZeMatrixSub(ZeMatrix* out, const ZeMatrix* a, const ZeMatrix* b) {
    for (int i = 0; i < 16; ++i) {
        out->m[i] = a->m[i] - b->m[i];
    }
    return out;
}

// a acts first, then b. Column 3 of both inputs is replaced by (0, 0, 0, 1), so a projection held
// there does not reach the product.
void ZeMatrixMultiplyAffine(ZeMatrix* out, const ZeMatrix* a, const ZeMatrix* b) {
    ZeMatrix first = Affine(a);
    ZeMatrix second = Affine(b);
    // The model library's product takes its operands in application order reversed.
    kxMultiplyMatrix(F(out), F(&second), F(&first));
}

// Copies rows 0-2 whole, so their column 3 elements (3, 7 and 11) come along with the 3 x 3 part.
void ZeMatrixCopyRotation(ZeMatrix* dst, const ZeMatrix* src) {
    for (int i = 0; i < 12; ++i) {
        dst->m[i] = src->m[i];
    }
}

// Copies row 3 whole, including the corner element 15.
void ZeMatrixCopyTranslation(ZeMatrix* dst, const ZeMatrix* src) {
    for (int i = 12; i < 16; ++i) {
        dst->m[i] = src->m[i];
    }
}

// Indices 0, 5 and 10 are the diagonal of rows 0-2, the multiples of 5 below 12. Elements 3, 7 and
// 11 become 0 as well; row 3 keeps its values.
void ZeMatrixClearRotation(ZeMatrix* m) {
    for (int i = 0; i < 12; ++i) {
        m->m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    }
}

void ZeMatrixClearTranslation(ZeMatrix* m) {
    m->m[12] = m->m[13] = m->m[14] = 0.0f;
    m->m[15] = 1.0f;
}

void ZeMatrixGetTranslation(ZeVector3* out, const ZeMatrix* m) {
    kxGetMatrixTranslation(&out->x, F(m));
}

void ZeMatrixGetTranslation(ZeVector* out, const ZeMatrix* m) {
    kxGetMatrixTranslation(&out->x, F(m));
}

void ZeMatrixSetTranslation(ZeMatrix* m, const ZeVector3* v) {
    const float row[4] = {v->x, v->y, v->z, 1.0f};
    kxSetMatrixRow3(F(m), row);
}

void ZeMatrixSetTranslation(ZeMatrix* m, const ZeVector* v) {
    const float row[4] = {v->x, v->y, v->z, 1.0f};
    kxSetMatrixRow3(F(m), row);
}

// row must be 0 to 3. w is set to 0 rather than read from column 3, so row 3 gives the translation
// as a direction, not as a point.
void ZeMatrixGetRow(ZeVector* out, const ZeMatrix* m, int row) {
    const float* r = m->m + 4 * row;
    out->x = r[0];
    out->y = r[1];
    out->z = r[2];
    out->w = 0.0f;
}

void ZeMatrixGetColumn(ZeVector* out, const ZeMatrix* m, int column) {
    out->x = m->m[column];
    out->y = m->m[4 + column];
    out->z = m->m[8 + column];
    out->w = 0.0f;
}

// Leaves the row's fourth element as it was, so writing an axis or the translation does not
// disturb column 3.
void ZeMatrixSetRow(ZeMatrix* m, int row, const ZeVector* v) {
    float* r = m->m + 4 * row;
    r[0] = v->x;
    r[1] = v->y;
    r[2] = v->z;
}

void ZeMatrixSetColumn(ZeMatrix* m, int column, const ZeVector* v) {
    m->m[column] = v->x;
    m->m[4 + column] = v->y;
    m->m[8 + column] = v->z;
}

void ZeMatrixTranslate(ZeMatrix* dst, const ZeMatrix* src, const ZeVector3* v) {
    Translate(dst, src, v->x, v->y, v->z);
}

void ZeMatrixTranslate(ZeMatrix* dst, const ZeMatrix* src, const ZeVector* v) {
    Translate(dst, src, v->x, v->y, v->z);
}

void ZeMatrixTranslateSelf(ZeMatrix* m, const ZeVector3* v) {
    Translate(m, m, v->x, v->y, v->z);
}

void ZeMatrixTranslateSelf(ZeMatrix* m, const ZeVector* v) {
    Translate(m, m, v->x, v->y, v->z);
}

void ZeMatrixRotateX(ZeMatrix* dst, const ZeMatrix* src, ZeAngle angle) {
    kxRotateMatrixX(F(dst), F(src), angle);
}

void ZeMatrixRotateY(ZeMatrix* dst, const ZeMatrix* src, ZeAngle angle) {
    kxRotateMatrixY(F(dst), F(src), angle);
}

void ZeMatrixRotateZ(ZeMatrix* dst, const ZeMatrix* src, ZeAngle angle) {
    kxRotateMatrixZ(F(dst), F(src), angle);
}

// The angle is cut to whole units toward zero first, so a turn smaller than one unit, in either
// direction, is a turn by 0.
void ZeMatrixRotateXRad(ZeMatrix* dst, const ZeMatrix* src, float radians) {
    ZeMatrixRotateX(dst, src, ZeRadToAngle(radians));
}

void ZeMatrixRotateYRad(ZeMatrix* dst, const ZeMatrix* src, float radians) {
    ZeMatrixRotateY(dst, src, ZeRadToAngle(radians));
}

void ZeMatrixRotateZRad(ZeMatrix* dst, const ZeMatrix* src, float radians) {
    ZeMatrixRotateZ(dst, src, ZeRadToAngle(radians));
}

void ZeMatrixRotateXSelf(ZeMatrix* m, ZeAngle angle) {
    ZeMatrixRotateX(m, m, angle);
}

void ZeMatrixRotateYSelf(ZeMatrix* m, ZeAngle angle) {
    ZeMatrixRotateY(m, m, angle);
}

void ZeMatrixRotateZSelf(ZeMatrix* m, ZeAngle angle) {
    ZeMatrixRotateZ(m, m, angle);
}

// The angles are passed in x, y, z order whatever the axis order in the name.
void ZeMatrixRotateZYX(ZeMatrix* dst, const ZeMatrix* src, ZeAngle ax, ZeAngle ay, ZeAngle az) {
    kxLocalRotateXYZ(F(dst), F(src), ax, ay, az);
}

void ZeMatrixRotateZYXRad(ZeMatrix* dst, const ZeMatrix* src, float ax, float ay, float az) {
    ZeMatrixRotateZYX(dst, src, ZeRadToAngle(ax), ZeRadToAngle(ay), ZeRadToAngle(az));
}

void ZeMatrixRotateZYXSelf(ZeMatrix* m, ZeAngle ax, ZeAngle ay, ZeAngle az) {
    ZeMatrixRotateZYX(m, m, ax, ay, az);
}

void ZeMatrixRotateYXZ(ZeMatrix* dst, const ZeMatrix* src, ZeAngle ax, ZeAngle ay, ZeAngle az) {
    kxLocalRotateZXY(F(dst), F(src), ax, ay, az);
}

void ZeMatrixRotateYXZSelf(ZeMatrix* m, ZeAngle ax, ZeAngle ay, ZeAngle az) {
    ZeMatrixRotateYXZ(m, m, ax, ay, az);
}

void ZeMatrixRotateYXZSelfRad(ZeMatrix* m, float ax, float ay, float az) {
    ZeMatrixRotateYXZ(m, m, ZeRadToAngle(ax), ZeRadToAngle(ay), ZeRadToAngle(az));
}

// q is normalised into a local, so it may have a length other than 1 and is itself left unchanged.
void ZeMatrixRotateQuat(ZeMatrix* out, const ZeMatrix* m, const ZeQuaternion* q) {
    float unit[4];
    kxNormalizeQuaternion(unit, &q->x);
    kxMultiplyQuaternionMatrix(F(out), F(m), unit);
}

// Hands q over as it stands, without the normalising step of ZeMatrixRotateQuat.
void ZeMatrixFromQuat(ZeMatrix* out, const ZeQuaternion* q) {
    kxMatrixFromQuaternion(F(out), &q->x);
}

// Reads the angles about axes i, j and k, with i applied first, from a pure rotation; scale in the
// rows would distort them. f is the cosine of the middle angle and never negative, which keeps
// that angle within a quarter turn either way. For a turn by t about Z with axes 0, 1, 2, row 0 is
// (cos t, sin t, 0), so z = atan2 (sin t, cos t) = t, while x and y are 0.
void ZeMatrixToEuler(ZeVector3* out, const ZeMatrix* m, int i, int j, int k) {
    auto e = [m](int r, int c) { return m->m[4 * r + c]; };
    float f = std::sqrt(e(i, i) * e(i, i) + e(i, j) * e(i, j));
    float x, y, z;
    if (f > 1.9073486e-6f) {
        x = QuantisedAtan2(e(j, k), e(k, k));
        y = QuantisedAtan2(-e(i, k), f);
        z = QuantisedAtan2(e(i, j), e(i, i));
    } else {
        // With the middle angle at a quarter turn the first and last axes coincide and only their
        // combined turn can be read. It all goes to x, and z is fixed at 0.
        x = QuantisedAtan2(-e(k, j), e(j, j));
        y = QuantisedAtan2(-e(i, k), f);
        z = 0.0f;
    }
    out->x = x;
    out->y = y;
    out->z = z;
}

void ZeMatrixToEulerZYX(ZeVector3* out, const ZeMatrix* m) {
    ZeMatrixToEuler(out, m, 0, 1, 2);
}

void ZeMatrixToEulerYXZ(ZeVector3* out, const ZeMatrix* m) {
    ZeVector3 e;
    // Axes 2, 0, 1 put the Z angle in e.x, X in e.y and Y in e.z, so the lines below sort them
    // back by axis. X is the middle angle here, the one limited to a quarter turn.
    ZeMatrixToEuler(&e, m, 2, 0, 1);
    out->x = e.y;
    out->y = e.z;
    out->z = e.x;
}

void ZeMatrixTransformPoint(ZeVector* out, const ZeMatrix* m, const ZeVector* in) {
    kxTransformPointW(&out->x, &in->x, F(m));
}

void ZeMatrixTransformVector(ZeVector* out, const ZeMatrix* m, const ZeVector* in) {
    kxRotateVectorW(&out->x, &in->x, F(m));
}

void ZeMatrixProject(ZeVector* out, const ZeMatrix* m, const ZeVector* in) {
    const float* e = m->m;
    const float x = in->x, y = in->y, z = in->z;
    // In place, the input's w is ignored and taken as 1; with a separate output it takes part in
    // the product. The two uses agree only for inputs whose w is 1.
    const float w = (out == in) ? 1.0f : in->w;
    float r[4];
    for (int c = 0; c < 4; ++c) {
        r[c] = x * e[c] + y * e[4 + c] + z * e[8 + c] + w * e[12 + c];
    }
    // Below w = 1 the reciprocal gives way to its tangent at 1, which meets it there in value and
    // slope and cannot divide by zero. w = 4 gives 0.25, w = 1 gives 1, w = 0 gives 2 and w = -1
    // gives 3.
    const float g = (r[3] >= 1.0f) ? 1.0f / r[3] : 2.0f - r[3];
    out->x = r[0] * g;
    out->y = r[1] * g;
    // z and w are stored undivided; only x and y are scaled by g.
    out->z = r[2];
    out->w = r[3];
}

// A count of 0 or less does nothing. out may equal in, but an output starting partway into the
// input would overwrite elements not yet read.
void ZeMatrixTransformPoints(ZeVector* out, const ZeMatrix* m, const ZeVector* in, int count) {
    for (int n = 0; n < count; ++n) {
        ZeMatrixTransformPoint(out + n, m, in + n);
    }
}

void ZeMatrixTransformVectors(ZeVector* out, const ZeMatrix* m, const ZeVector* in, int count) {
    for (int n = 0; n < count; ++n) {
        ZeMatrixTransformVector(out + n, m, in + n);
    }
}

// The in-place test of ZeMatrixProject applies per element, so projecting an array onto itself
// takes each w as 1.
void ZeMatrixProjectPoints(ZeVector* out, const ZeMatrix* m, const ZeVector* in, int count) {
    for (int n = 0; n < count; ++n) {
        ZeMatrixProject(out + n, m, in + n);
    }
}
