// Vector, matrix, quaternion and colour types of the rendering library and their operations.
//
// Conventions
// - Vectors are row vectors multiplied on the left of a matrix: a point p becomes p x M.
// - A matrix is 16 floats stored row by row, element [r][c] at index 4r + c. Rows 0, 1, 2 are the
//   images of the X, Y and Z axes, row 3 is the translation; the library's affine matrices have
//   column 3 = (0, 0, 0, 1). A x B applies A first, then B. A "local" operation puts the new
//   transform in front: rotating M locally by R gives R x M (the turn happens in M's own frame).
// - Positive rotations follow the right-hand rule (c, s the cosine and sine of the angle):
//   about X rows (1, 0, 0), (0, c, s), (0, -s, c); about Y (c, 0, -s), (0, 1, 0), (s, 0, c);
//   about Z (c, s, 0), (-s, c, 0), (0, 0, 1).
// - Angles are ZeAngle (65,536 per turn) unless a name ends in Rad. Radians are converted with
//   ZeRadToAngle, so radian forms have the same 1/65,536-turn resolution. Matrix rotations take
//   their sines from the model library's table; quaternion builders use the exact sine.
// - Quaternions are (x, y, z, w), w the cosine of half the angle; a quaternion and the matrix
//   made from it turn row vectors the same way.
// - Operations take pointers, output first, and the output may be the same object as an input
//   unless an entry says otherwise. Vector operations on ZeVector read and write x, y, z only;
//   w is written only where an entry says so.
//
// Nothing here keeps state.
#pragma once

#include "zerith/ze_scalar.h"

#include <cstdint>

struct ZeMatrix;

struct ZeVector3 {
    float x, y, z;

    ZeVector3& Set(float x_, float y_, float z_);
    void Clear();
    // (this x other) and (this / other), component by component, into out.
    void MultiplyInto(ZeVector3* out, const ZeVector3& other) const;
    void DivideInto(ZeVector3* out, const ZeVector3& other) const;
    ZeVector3& operator*=(const ZeVector3& other);
    ZeVector3& operator/=(const ZeVector3& other);
    // Component by component with three scalars, in place.
    void Add(float dx, float dy, float dz);
    void Sub(float dx, float dy, float dz);
    void Mul(float sx, float sy, float sz);
    void Div(float sx, float sy, float sz);
    // Multiplies by 1 / s.
    ZeVector3& operator/=(float s);
    // As ZeVecNormalize on a copy with w = 1.0: a squared length of exactly 0.0 or 1.0 is kept.
    void Normalize();
};

// Integer triples, mostly of ZeAngle. Sums and differences wrap around at 32 bits.
struct ZeVector3i {
    int32_t x, y, z;

    void Difference(ZeVector3i* out, const ZeVector3i& other) const; // this - other
    void Sum(ZeVector3i* out, const ZeVector3i& other) const;        // this + other
    void Negate(ZeVector3i* out) const;
    ZeVector3i& operator+=(const ZeVector3i& other);
    ZeVector3i& operator-=(const ZeVector3i& other);
    // In place with three integers; each answers its third argument.
    int32_t Add(int32_t dx, int32_t dy, int32_t dz);
    int32_t Sub(int32_t dx, int32_t dy, int32_t dz);
};

struct ZeVector2 {
    float x, y;

    void Set(float x_, float y_);
};

struct ZeVector {
    float x, y, z, w;

    // New values start as a copy of the left operand, so they carry its w.
    ZeVector operator+(const ZeVector& other) const;
    ZeVector operator-(const ZeVector& other) const;
    ZeVector operator*(float s) const;
    ZeVector operator/(float s) const; // times 1 / s
    ZeVector Negated() const;          // x, y, z with their sign bits flipped
    ZeVector& operator+=(const ZeVector& other);
    ZeVector& operator-=(const ZeVector& other);
    ZeVector& operator*=(float s);
    void Set(float x_, float y_, float z_);
    void Clear(); // all four words 0
    float Length() const;
    float LengthSq() const;
    void Normalize();                                         // ZeVecNormalize in place
    void Lerp(const ZeVector* a, const ZeVector* b, float t); // this = ZeVecLerp (a, b, t)
    // Turns both 3-float halves of a six-float record (x, y, z, x, y, z) in place by the
    // rotation part of m (no translation).
    static void RotatePair(float* pair, const ZeMatrix* m);
};

struct ZeQuaternion {
    float x, y, z, w;

    ZeQuaternion& Set(float x_, float y_, float z_, float w_);
};

// Nominally 0.0 to 1.0 per channel. Shares the four-float operations with ZeQuaternion.
struct ZeColor {
    float r, g, b, a;
};

struct ZeMatrix {
    float m[16];

    // The elements in row order; returns this.
    ZeMatrix* Set(float m00, float m01, float m02, float m03, float m10, float m11, float m12, float m13,
                  float m20, float m21, float m22, float m23, float m30, float m31, float m32, float m33);
};

static_assert(sizeof(ZeMatrix) == 64, "ZeMatrix is 16 floats");
static_assert(sizeof(ZeVector) == 16 && sizeof(ZeQuaternion) == 16 && sizeof(ZeColor) == 16,
              "four-float types share one layout");
static_assert(sizeof(ZeVector3) == 12 && sizeof(ZeVector3i) == 12 && sizeof(ZeVector2) == 8,
              "small vectors are packed");

// ---- matrices -------------------------------------------------------------------------------

ZeMatrix* ZeMatrixIdentity(ZeMatrix* m);
ZeMatrix* ZeMatrixUnit(ZeMatrix* m); // same as ZeMatrixIdentity
void ZeMatrixCopy(ZeMatrix* dst, const ZeMatrix* src);
void ZeMatrixFill(ZeMatrix* m, float value);
// Element by element; return out.
ZeMatrix* ZeMatrixAdd(ZeMatrix* out, const ZeMatrix* a, const ZeMatrix* b);
ZeMatrix* ZeMatrixSub(ZeMatrix* out, const ZeMatrix* a, const ZeMatrix* b);
// out = a x b, computed as if column 3 of both were (0, 0, 0, 1).
void ZeMatrixMultiplyAffine(ZeMatrix* out, const ZeMatrix* a, const ZeMatrix* b);

void ZeMatrixCopyRotation(ZeMatrix* dst, const ZeMatrix* src);    // rows 0-2, row 3 kept
void ZeMatrixCopyTranslation(ZeMatrix* dst, const ZeMatrix* src); // row 3
void ZeMatrixClearRotation(ZeMatrix* m);                          // rows 0-2 = identity rows
void ZeMatrixClearTranslation(ZeMatrix* m);                       // row 3 = (0, 0, 0, 1)
void ZeMatrixGetTranslation(ZeVector3* out, const ZeMatrix* m);
void ZeMatrixGetTranslation(ZeVector* out, const ZeMatrix* m); // x, y, z only
void ZeMatrixSetTranslation(ZeMatrix* m, const ZeVector3* v);  // row 3 = (x, y, z, 1)
void ZeMatrixSetTranslation(ZeMatrix* m, const ZeVector* v);
// out = (m[row][0], m[row][1], m[row][2], 0); row 0-3.
void ZeMatrixGetRow(ZeVector* out, const ZeMatrix* m, int row);
// out = (m[0][column], m[1][column], m[2][column], 0); column 0-3.
void ZeMatrixGetColumn(ZeVector* out, const ZeMatrix* m, int column);
// m[row][0..2] = v.x, v.y, v.z; column 3 untouched.
void ZeMatrixSetRow(ZeMatrix* m, int row, const ZeVector* v);
// m[0..2][column] = v.x, v.y, v.z; row 3 untouched.
void ZeMatrixSetColumn(ZeMatrix* m, int column, const ZeVector* v);

// dst = T(v) x src: a move along src's own axes. Rows 0-2 as in src, row 3 += v.x row0 + v.y
// row1 + v.z row2, dst[3][3] = 1.
void ZeMatrixTranslate(ZeMatrix* dst, const ZeMatrix* src, const ZeVector3* v);
void ZeMatrixTranslate(ZeMatrix* dst, const ZeMatrix* src, const ZeVector* v);
void ZeMatrixTranslateSelf(ZeMatrix* m, const ZeVector3* v);
void ZeMatrixTranslateSelf(ZeMatrix* m, const ZeVector* v);

// Local rotations: dst = R(angle) x src. An angle of 0 copies src into dst.
void ZeMatrixRotateX(ZeMatrix* dst, const ZeMatrix* src, ZeAngle angle);
void ZeMatrixRotateY(ZeMatrix* dst, const ZeMatrix* src, ZeAngle angle);
void ZeMatrixRotateZ(ZeMatrix* dst, const ZeMatrix* src, ZeAngle angle);
void ZeMatrixRotateXRad(ZeMatrix* dst, const ZeMatrix* src, float radians);
void ZeMatrixRotateYRad(ZeMatrix* dst, const ZeMatrix* src, float radians);
void ZeMatrixRotateZRad(ZeMatrix* dst, const ZeMatrix* src, float radians);
void ZeMatrixRotateXSelf(ZeMatrix* m, ZeAngle angle);
void ZeMatrixRotateYSelf(ZeMatrix* m, ZeAngle angle);
void ZeMatrixRotateZSelf(ZeMatrix* m, ZeAngle angle);
// Z by az, then Y by ay, then X by ax applied to the matrix: dst = Rx x Ry x Rz x src, so a
// row vector turns about X first.
void ZeMatrixRotateZYX(ZeMatrix* dst, const ZeMatrix* src, ZeAngle ax, ZeAngle ay, ZeAngle az);
void ZeMatrixRotateZYXRad(ZeMatrix* dst, const ZeMatrix* src, float ax, float ay, float az);
void ZeMatrixRotateZYXSelf(ZeMatrix* m, ZeAngle ax, ZeAngle ay, ZeAngle az);
// Y by ay, then X by ax, then Z by az applied to the matrix: dst = Rz x Rx x Ry x src.
void ZeMatrixRotateYXZ(ZeMatrix* dst, const ZeMatrix* src, ZeAngle ax, ZeAngle ay, ZeAngle az);
void ZeMatrixRotateYXZSelf(ZeMatrix* m, ZeAngle ax, ZeAngle ay, ZeAngle az);
void ZeMatrixRotateYXZSelfRad(ZeMatrix* m, float ax, float ay, float az);
// out = R(q normalised) x m. A zero quaternion turns nothing.
void ZeMatrixRotateQuat(ZeMatrix* out, const ZeMatrix* m, const ZeQuaternion* q);
// Rotation matrix of q as given (not normalised); translation zero, [3][3] = 1.
void ZeMatrixFromQuat(ZeMatrix* out, const ZeQuaternion* q);

// Euler angles in radians, quantised to ZeAngle steps, for the axis order (i, j, k):
// x = atan2 (m[j][k], m[k][k]), y = atan2 (-m[i][k], f), z = atan2 (m[i][j], m[i][i]) with
// f = sqrt (m[i][i]^2 + m[i][j]^2); when f <= 2^-19 (gimbal lock) x = atan2 (-m[k][j], m[j][j])
// and z = 0.
void ZeMatrixToEuler(ZeVector3* out, const ZeMatrix* m, int i, int j, int k);
// The inverses of ZeMatrixRotateZYX and ZeMatrixRotateYXZ from the identity: out = (ax, ay, az)
// within one ZeAngle step while |ay| (ZYX) or |ax| (YXZ) is below a quarter turn.
void ZeMatrixToEulerZYX(ZeVector3* out, const ZeMatrix* m);
void ZeMatrixToEulerYXZ(ZeVector3* out, const ZeMatrix* m);

// out.xyz = in x M with the translation; out.w = 1.
void ZeMatrixTransformPoint(ZeVector* out, const ZeMatrix* m, const ZeVector* in);
// out.xyz = in x the upper 3x3; out.w = 1.
void ZeMatrixTransformVector(ZeVector* out, const ZeMatrix* m, const ZeVector* in);
// The full four-column product of (in.x, in.y, in.z, w) with m, where w is in.w when out is a
// different object and 1.0 when out is in. Then out.x and out.y are scaled by g = 1 / out.w when
// out.w >= 1, else by g = 2 - out.w (an approximation that never divides by a small or negative
// w); out.z and out.w keep the undivided values.
void ZeMatrixProject(ZeVector* out, const ZeMatrix* m, const ZeVector* in);
// The three above over count elements; out may be in.
void ZeMatrixTransformPoints(ZeVector* out, const ZeMatrix* m, const ZeVector* in, int count);
void ZeMatrixTransformVectors(ZeVector* out, const ZeMatrix* m, const ZeVector* in, int count);
void ZeMatrixProjectPoints(ZeVector* out, const ZeMatrix* m, const ZeVector* in, int count);

// ---- vectors (x, y, z of ZeVector) ----------------------------------------------------------

void ZeVecAdd(ZeVector* out, const ZeVector* a, const ZeVector* b);   // b null: out += a
void ZeVecSub(ZeVector* out, const ZeVector* a, const ZeVector* b);   // b null: out -= a
void ZeVecScale(ZeVector* out, float s, const ZeVector* in);          // in null: out x= s
void ZeVecCross(ZeVector* out, const ZeVector* a, const ZeVector* b); // b null: out = out x a
float ZeVecDot(const ZeVector* a, const ZeVector* b);
float ZeVecLength(const ZeVector* v);
void ZeVecLerp(ZeVector* out, const ZeVector* a, const ZeVector* b, float t); // a (1 - t) + b t
// out = in / |in|; in null normalises out. A squared length of exactly 0.0 or 1.0 is not
// divided: in is copied whole (all four words) when it is not out, else out is left as it is.
void ZeVecNormalize(ZeVector* out, const ZeVector* in);
void ZeVecCopy(ZeVector* dst, const ZeVector* src); // all four words

// ---- quaternions and colours (four floats) -------------------------------------------------

ZeQuaternion* ZeQuatSet(ZeQuaternion* q, float x, float y, float z, float w);
ZeColor* ZeQuatSet(ZeColor* c, float r, float g, float b, float a);
void ZeQuatAdd(ZeQuaternion* out, const ZeQuaternion* a, const ZeQuaternion* b);
void ZeQuatAdd(ZeColor* out, const ZeColor* a, const ZeColor* b);
void ZeQuatSub(ZeQuaternion* out, const ZeQuaternion* a, const ZeQuaternion* b);
void ZeQuatSub(ZeColor* out, const ZeColor* a, const ZeColor* b);
void ZeQuatScale(ZeQuaternion* out, const ZeQuaternion* in, float s);
void ZeQuatScale(ZeColor* out, const ZeColor* in, float s);
void ZeQuatCopy(ZeQuaternion* dst, const ZeQuaternion* src);
void ZeQuatCopy(ZeColor* dst, const ZeColor* src);
void ZeQuatConjugate(ZeQuaternion* dst, const ZeQuaternion* src); // (-x, -y, -z, w)
float ZeQuatDot(const ZeQuaternion* a, const ZeQuaternion* b);    // all four components
float ZeQuatLength(const ZeQuaternion* q);
// q / |q|. A zero quaternion gives all zeros and 0; else 1.
int ZeQuatNormalize(ZeQuaternion* out, const ZeQuaternion* q);
// conjugate / |q|^2. A zero quaternion gives all zeros and 0; else 1.
int ZeQuatInverse(ZeQuaternion* out, const ZeQuaternion* q);
// The rotation of a followed by that of b (the Hamilton product b a).
void ZeQuatMultiply(ZeQuaternion* out, const ZeQuaternion* a, const ZeQuaternion* b);
// (axis sin (h) / |axis|, cos (h)) with the half angle h = angle >> 1 (arithmetic shift), exact
// sine and cosine. The axis needs a non-zero length.
void ZeQuatFromAxisAngle(ZeQuaternion* out, const ZeVector3* axis, ZeAngle angle);
// The quaternions of the matrices that ZeMatrixRotateZYX / ZeMatrixRotateYXZ build from the
// identity: ZYX = qz qy qx, YXZ = qy qx qz, each of half its angle (angle >> 1), exact sines.
void ZeQuatFromEulerZYX(ZeQuaternion* out, ZeAngle ax, ZeAngle ay, ZeAngle az);
void ZeQuatFromEulerYXZ(ZeQuaternion* out, ZeAngle ax, ZeAngle ay, ZeAngle az);
void ZeQuatFromEulerZYXVec(ZeQuaternion* out, const ZeVector3i* angles);
void ZeQuatFromEulerYXZVec(ZeQuaternion* out, const ZeVector3i* angles);
// From radians: each half angle is converted to ZeAngle units (ZeRadToAngle) first.
void ZeQuatFromEulerZYXRad(ZeQuaternion* out, const ZeVector3* radians);
void ZeQuatFromEulerYXZRad(ZeQuaternion* out, const ZeVector3* radians);
// x, y, z of the ZYX quaternion of unquantised radians (no w).
void ZeQuatVectorFromRadians(ZeVector3* out, const ZeVector3* radians);
// Euler angles of q as four ZeAngle words (x, y, z, 0), through ZeMatrixFromQuat and
// ZeMatrixToEulerZYX / ZeMatrixToEulerYXZ.
void ZeQuatToEulerZYX(ZeAngle out[4], const ZeQuaternion* q);
void ZeQuatToEulerYXZ(ZeAngle out[4], const ZeQuaternion* q);
// Rotation quaternion of the matrix's upper 3x3.
void ZeQuatFromMatrix(ZeQuaternion* out, const ZeMatrix* m);
// Shortest-arc rotation taking the unit direction a to the unit direction b (x, y, z of each):
// with c = a x b, d = a . b, s = sqrt (2 (d + 1)): (c / s, s / 2). Opposite directions have no
// single shortest arc: when d + 1 < 1e-6 (opposite within rounding, about 0.08 degrees) the
// result is the half turn (axis, 0) about axis = a x e normalised, e the coordinate axis of a's
// smallest component (the first on ties).
void ZeQuatFromTwoVectors(ZeQuaternion* out, const ZeVector* a, const ZeVector* b);
// ZeMatrixFromQuat, then ZeMatrixTransformVector (out.w = 1).
void ZeQuatRotateVector(ZeVector* out, const ZeQuaternion* q, const ZeVector* v);
// The model library's fast spherical interpolation along the shorter arc (not renormalised).
void ZeQuatSlerp(ZeQuaternion* out, const ZeQuaternion* a, const ZeQuaternion* b, float t);
// a + (b - a) t, then ZeQuatNormalize; no shorter-arc flip.
void ZeQuatNlerp(ZeQuaternion* out, const ZeQuaternion* a, const ZeQuaternion* b, float t);

// Packed 0xRRGGBBAA to channels of byte / 255 (red from the top byte).
void ZeColorFromRGBA(ZeColor* out, uint32_t rgba);
// 0xAARRGGBB to 0xRRGGBBAA: a left rotation by 8 bits.
uint32_t ZePackedArgbToRgba(uint32_t argb);
