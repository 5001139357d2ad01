// kx math: 16-bit angles, the table sine, 4x4 matrix operations, vector and quaternion helpers.
//
// Conventions
// - Angles are 32-bit integers of which only the low 16 bits count: 65536 units are one turn
//   (0x4000 = 90 degrees). Radians = angle x KX_ANGLE_TO_RADIAN; angle = radians x
//   KX_RADIAN_TO_ANGLE truncated toward zero.
// - A matrix is 16 floats stored row by row (element r x 4 + c). A point is a row vector and is
//   transformed as p x M: rows 0-2 are the images of the x, y and z axes, row 3 (elements 12-14)
//   is the translation. "A x B" is the ordinary product of the stored arrays; in p x A x B the
//   point goes through A first.
// - Three-float vectors are (x, y, z). The four-float ("W") forms read x, y, z and write w = 1.0
//   unless an entry says otherwise. Quaternions are (x, y, z, w), w the cosine of half the angle.
// - Every function takes its output first. The output may be the very same array as an input
//   unless an entry says otherwise; partly overlapping arrays are not supported.
// - Sines and cosines of integer angles come from a quarter-wave table (kxSin, kxSinCos), not
//   from the floating-point library, wherever an entry says "table".
//
// Nothing here keeps state; everything is safe to call from any thread.
#pragma once

#include <cstdint>

// ---- angles and the sine table ------------------------------------------------------------

constexpr float KX_ANGLE_TO_RADIAN = 9.58738e-5f; // 2 pi / 65536
constexpr float KX_RADIAN_TO_ANGLE = 10430.378f;  // 65536 / 2 pi

// sin(i x pi / 2048) for i = 0..1024, rounded to six decimals (entry 1024 is exactly 1.0).
extern const float kxSineTable[1025];

// Radians of the angle's low 16 bits read as a signed value (-pi to just below pi).
float kxAngleToRadians(int32_t angle);
// radians x KX_RADIAN_TO_ANGLE truncated toward zero. A NaN gives 0; values beyond the
// 32-bit range give INT32_MIN or INT32_MAX.
int32_t kxRadiansToAngle(float radians);

// Table sine: two lookups and a linear interpolation in 1/16 steps between table entries.
// kxSin(0x8000) is -0.0.
float kxSin(int32_t angle);
// kxSin(angle + 0x4000).
float kxCos(int32_t angle);
// Both at once; bit-identical to kxSin and kxCos of the same angle.
void kxSinCos(int32_t angle, float* sine, float* cosine);

// ---- matrix builders (output first) -------------------------------------------------------

float* kxMakeIdentity(float* out); // returns out
// Rotations about one axis by an angle (converted to radians; exact sine, not the table):
// X: rows (1, 0, 0), (0, c, s), (0, -s, c); Y: (c, 0, -s), (0, 1, 0), (s, 0, c);
// Z: (c, s, 0), (-s, c, 0), (0, 0, 1). Positive angles follow the right-hand rule.
void kxMakeRotationX(float* out, int32_t angle);
void kxMakeRotationY(float* out, int32_t angle);
void kxMakeRotationZ(float* out, int32_t angle);
// The same from a given sine and cosine (identity with the four rotation terms written).
void kxMakeRotationXSinCos(float* out, float sine, float cosine);
void kxMakeRotationYSinCos(float* out, float sine, float cosine);
void kxMakeRotationZSinCos(float* out, float sine, float cosine);
// Rotation about the axis (x, y, z), normalised here. A zero-length axis gives the identity.
void kxMakeAxisRotation(float* out, float x, float y, float z, int32_t angle);
// Rotation matrix of a quaternion (not normalised here); q and the matrix turn row vectors alike.
void kxMatrixFromQuaternion(float* out, const float* quaternion);
void kxMakeScaling(float* out, float sx, float sy, float sz);
void kxMakeTranslation(float* out, float x, float y, float z);
// The rotation that turns a point about x, then y, then z (Rx x Ry x Rz); XZY: x, z, y;
// ZXY: z, x, y. Table sines; a zero angle skips its turn.
void kxMakeRotationXYZ(float* out, int32_t ax, int32_t ay, int32_t az);
void kxMakeRotationXZY(float* out, int32_t ax, int32_t ay, int32_t az);
void kxMakeRotationZXY(float* out, int32_t ax, int32_t ay, int32_t az);

// ---- matrix operations --------------------------------------------------------------------

void kxCopyMatrix(float* destination, const float* source);
// Elements 12-14 = v[0..2].
void kxSetMatrixTranslation(float* matrix, const float* v);
// Elements 12-15 = v[0..3].
void kxSetMatrixRow3(float* matrix, const float* v);

// out = b x a: a point goes through b first, then a. out may be a or b.
void kxMultiplyMatrix(float* out, const float* a, const float* b);
// out = R x m, R the quaternion's rotation matrix.
void kxMultiplyQuaternionMatrix(float* out, const float* m, const float* quaternion);
// out = R x m, R the axis rotation of kxMakeAxisRotation (a zero axis makes out a copy of m).
void kxMultiplyAxisRotation(float* out, const float* m, float x, float y, float z, int32_t angle);
// General 4x4 inverse. Returns 1 whatever the outcome; a singular matrix (determinant exactly
// 0) leaves out unchanged.
int kxInvertMatrix(float* out, const float* in);
// Inverse of a rotation-plus-translation matrix: the upper 3x3 transposed, translation
// -(t x the transposed 3x3), elements 3, 7, 11 = 0, 15 = 1.
void kxInvertRigidMatrix(float* out, const float* in);
void kxTransposeMatrix(float* out, const float* in);

// Row operations. Each computes only the columns 0-2 of the rows it names; out may be in.
// When out is a different matrix the rows not named are copied from in; the rotations then
// also set elements 3, 7, 11 to 0 and 15 to 1 (in place they leave them).
//
// out = R x in, R the table rotation of the angle about the axis (the rotation happens in
// in's own frame, before in). An angle whose low 16 bits are 0 makes a plain copy of all 16
// elements (nothing at all in place).
//   X: row1' = c row1 + s row2, row2' = c row2 - s row1
//   Y: row0' = c row0 - s row2, row2' = s row0 + c row2
//   Z: row0' = c row0 + s row1, row1' = c row1 - s row0
void kxRotateMatrixX(float* out, const float* in, int32_t angle);
void kxRotateMatrixY(float* out, const float* in, int32_t angle);
void kxRotateMatrixZ(float* out, const float* in, int32_t angle);
// The same with a given sine and cosine (no plain-copy shortcut).
void kxRotateMatrixXSinCos(float* out, const float* in, float sine, float cosine);
void kxRotateMatrixYSinCos(float* out, const float* in, float sine, float cosine);
void kxRotateMatrixZSinCos(float* out, const float* in, float sine, float cosine);
// Local rotations in three orders, so that a point turns in the named order before in
// applies: XYZ applies Z, then Y, then X to the matrix (out = Rx x Ry x Rz x in); XZY applies
// Y, Z, X (Rx x Rz x Ry x in); ZXY applies Y, X, Z (Rz x Rx x Ry x in). Built from the three
// table rotations above, with their copying rules.
void kxLocalRotateXYZ(float* out, const float* in, int32_t ax, int32_t ay, int32_t az);
void kxLocalRotateXZY(float* out, const float* in, int32_t ax, int32_t ay, int32_t az);
void kxLocalRotateZXY(float* out, const float* in, int32_t ax, int32_t ay, int32_t az);
// out = S x in: row 0 x sx, row 1 x sy, row 2 x sz. Always writes 0 to elements 3, 7, 11;
// when out differs from in, copies row 3 and sets element 15 to 1.
void kxScaleMatrix(float* out, const float* in, float sx, float sy, float sz);
// out = T x in: elements 12-14 += x row0 + y row1 + z row2. When out differs from in, in is
// copied first with elements 3, 7, 11 set to 0. Element 15 is always set to 1.
void kxTranslateMatrix(float* out, const float* in, float x, float y, float z);
// out = in x S: columns 0, 1, 2 (all four rows) times sx, sy, sz; column 3 is copied when out
// differs from in.
void kxPreScaleMatrix(float* out, float sx, float sy, float sz, const float* in);
// out = in x T: element (r, c) += element (r, 3) x t_c for every row r and c < 3; column 3 is
// copied when out differs from in.
void kxPreTranslateMatrix(float* out, float tx, float ty, float tz, const float* in);
// out = in x P for an affine in (column 3 = 0, 0, 0, 1) and a projection P whose only non-zero
// elements are 0, 5, 10, 11, 12, 13, 14, 15. out may be in or projection.
void kxMultiplyProjection(float* out, const float* projection, const float* in);

// ---- vectors ------------------------------------------------------------------------------

void kxAddVector(float* out, const float* a, const float* b);
void kxAddVectorW(float* out, const float* a, const float* b);
void kxSubtractVector(float* out, const float* a, const float* b); // a - b
void kxSubtractVectorW(float* out, const float* a, const float* b);
void kxScaleVector(float* out, const float* v, float s);
void kxScaleVectorW(float* out, const float* v, float s);
void kxAddScaledVector(float* out, const float* a, const float* v, float s); // a + v x s
void kxAddScaledVectorW(float* out, const float* a, const float* v, float s);
void kxSetVectorW(float* out, float x, float y, float z);       // (x, y, z, 1)
void kxCrossVector(float* out, const float* a, const float* b); // a x b
void kxCrossVectorW(float* out, const float* a, const float* b);
float kxDotVector(const float* a, const float* b);
float kxDotVectorW(const float* a, const float* b); // x, y, z only
float kxVectorLengthSq(const float* v);
float kxVectorLength(const float* v);
float kxVectorLengthSqW(const float* v);
float kxVectorLengthW(const float* v);
float kxVectorDistanceSq(const float* a, const float* b);
float kxVectorDistanceSqW(const float* a, const float* b);
float kxVectorDistance(const float* a, const float* b);
// v / length. When the squared length is exactly 0 the output is all zero (w too for the W
// form) and the result is 0; else the result is 1.
int kxNormalizeVector(float* out, const float* v);
int kxNormalizeVectorW(float* out, const float* v);
// The matrix's fourth row (translation).
void kxGetMatrixTranslation(float* out, const float* m);
void kxGetMatrixTranslationW(float* out, const float* m);
// x, y, z of v x the upper 3x3 of m (no translation). The three-float form writes x, y, z only.
void kxRotateVector(float* out, const float* v, const float* m);
void kxRotateVectorW(float* out, const float* v, const float* m);
// v x m including the translation.
void kxTransformPoint(float* out, const float* v, const float* m);
void kxTransformPointW(float* out, const float* v, const float* m);
void kxCopyVector4(float* out, const float* v);

// ---- quaternions --------------------------------------------------------------------------

void kxMakeIdentityQuaternion(float* out); // (0, 0, 0, 1)
// Hamilton product a x b: vector part aw b + bw a + a x b, scalar aw bw - a . b. As rotations
// of row vectors: b first, then a (kxMatrixFromQuaternion(a x b) = R(b) x R(a)).
void kxMultiplyQuaternion(float* out, const float* a, const float* b);
// q / |q|. A zero quaternion gives all zeros and result 0, else the result is 1.
int kxNormalizeQuaternion(float* out, const float* q);
// (-x, -y, -z, w) / |q|^2. A zero quaternion gives all zeros and result 0, else 1.
int kxInvertQuaternion(float* out, const float* q);
// Exponential of a three-float vector v: (v sin f / f, cos f) with f = |v|; (0, 0, 0, 1) for f = 0.
void kxExpQuaternion(float* out, const float* v);
// Logarithm: a = acos w in angle units (truncated), s = table sine of a; out = ((x, y, z) x a /
// s with a in radians, 0). All zero when s is not above 0. w is clamped to [-1, 1] first, so a
// quaternion whose w drifted past 1 by rounding gives all zero (the logarithm of the identity).
void kxLogQuaternion(float* out, const float* q);
// (axis x sin(angle / 2), cos(angle / 2)), the axis normalised first, the half angle the angle
// shifted right by one (arithmetic), table sines. A zero-length axis gives the identity.
void kxQuaternionFromAxisAngle(float* out, const float* axis, int32_t angle);
// Rotation quaternion of the matrix's upper 3x3 (trace method).
void kxQuaternionFromMatrix(float* out, const float* m);
// Quaternions of the three rotation orders (the vertex turns about the first named axis first):
// XYZ = qz x qy x qx, XZY = qy x qz x qx, ZXY = qy x qx x qz, each q of half its angle (arithmetic
// shift), table sines. They match kxMakeRotationXYZ, kxMakeRotationXZY and kxMakeRotationZXY.
void kxQuaternionFromAnglesXYZ(float* out, int32_t ax, int32_t ay, int32_t az);
void kxQuaternionFromAnglesXZY(float* out, int32_t ax, int32_t ay, int32_t az);
void kxQuaternionFromAnglesZXY(float* out, int32_t ax, int32_t ay, int32_t az);
// Normalised linear interpolation along the shorter arc: a(1 - t) + b t when a . b > 0, else
// a(1 - t) - b t, then kxNormalizeQuaternion (a zero result stays zero).
void kxNlerpQuaternion(float* out, const float* a, const float* b, float t);
// Exact spherical interpolation, no shorter-arc flip. For -0.98 <= a . b <= 0.98 the weights
// are table sines of angles in angle units; otherwise the linear weights 1 - t and t (so
// opposite quaternions can give a zero quaternion at t = 0.5).
void kxSlerpQuaternionExact(float* out, const float* a, const float* b, float t);
// The library's fast spherical interpolation along the shorter arc (every motion and pose
// blend uses it). Not normalised afterwards. t = 0 gives a, t = 1 gives b (or -b).
void kxSlerpQuaternion(float* out, const float* a, const float* b, float t);
// Spline control point: current x exp(-(log(current^-1 x previous) + log(current^-1 x next)) / 4).
void kxSquadControlQuaternion(float* out, const float* previous, const float* current, const float* next);
// Spline interpolation: slerp(slerp(a, b, t), slerp(a_control, b_control, t), 2t(1 - t)),
// all with kxSlerpQuaternion.
void kxSquadQuaternion(float* out, const float* a, const float* a_control, const float* b_control,
                       const float* b, float t);
