// The game's vector, matrix, quaternion and interpolation operations, over the rendering
// library's math types.
//
// Conventions: matrices are 16 floats row by row for row vectors (p x M); rows 0-2 are the axes
// (their lengths the scale), row 3 the translation. Quaternions are (x, y, z, w). Angles as
// ZeAngle are 65,536 units per turn. Physics transforms hold the basis as rows that are the
// columns of the game matrix's 3 x 3 part, and the origin as row 3. The smoothing functions take
// their step from GetFrameDelta in seconds.
//
// Operations write into the caller's output and return it; the output may be an input.
// Nothing here keeps state.
#pragma once

#include "zerith/ze_math.h"

#include <LinearMath/btTransform.h>

#include <cstdint>

// Constants of the static initialisation: 3 x 3 identity and zero bases, a zero 4-vector.
extern const btMatrix3x3 kBasis3Identity;
extern const btMatrix3x3 kBasis3Zero;
extern const ZeVector kZeroVector4;

ZeVector3* MakeVec3(ZeVector3* out, float x, float y, float z);
ZeVector* MakeVec4(ZeVector* out, float x, float y, float z, float w);
ZeVector3* VecFromPhysics(ZeVector3* out, const btVector3& v);
ZeVector3* VecFromLibrary(ZeVector3* out, const ZeVector& v);
ZeVector3* AngleVecToRadians(ZeVector3* out, const ZeVector3i& angles);
ZeVector* AngleVecToRadians(ZeVector* out, const ZeVector3i& angles);  // w = 0
// Truncated, masked to 16 bits; values past the integer range keep their low 16 bits, and a
// value that is not finite gives 0.
ZeVector3i* RadiansToAngleVec(ZeVector3i* out, const ZeVector3& radians);
btVector3* VecToPhysics(btVector3* out, const ZeVector3& v);
ZeVector* VecToDirection4(ZeVector* out, const ZeVector3& v);  // w = 0
ZeVector* VecToPoint4(ZeVector* out, const ZeVector3& v);      // w = 1
ZeVector3* VecAdd(ZeVector3* out, const ZeVector3& a, const ZeVector3& b);
ZeVector3* VecSub(ZeVector3* out, const ZeVector3& a, const ZeVector3& b);
ZeVector3* VecScale(ZeVector3* out, const ZeVector3& v, float s);
ZeVector3* VecAddTo(ZeVector3* a, const ZeVector3& b);
ZeVector3* VecLerp(ZeVector3* out, const ZeVector3& a, const ZeVector3& b, float t);
// A zero (or negative) squared length leaves the vector unchanged.
ZeVector3* VecNormalize(ZeVector3* v);
ZeVector* Vec4Add(ZeVector* out, const ZeVector& a, const ZeVector& b);
ZeVector* Vec4Scale(ZeVector* out, const ZeVector& v, float s);
// Each component minus 0x80000000, wrapping.
ZeVector3i* AngleVecFlip(ZeVector3i* out, const ZeVector3i& angles);

ZeMatrix* MatIdentity(ZeMatrix* out);
ZeMatrix* MatCopy(ZeMatrix* out, const ZeMatrix* m);
ZeMatrix* MatSetRow(ZeMatrix* m, int row, const ZeVector& v);
ZeMatrix* MatSetTranslation(ZeMatrix* m, const ZeVector3& v);  // row 3 x y z, w unchanged
ZeVector3* MatGetScale(ZeVector3* out, const ZeMatrix* m);
ZeMatrix* MatApplyScale(ZeMatrix* m, const ZeVector3& scale);
ZeVector* MatGetAxisX(ZeVector* out, const ZeMatrix* m);
ZeVector* MatGetAxisY(ZeVector* out, const ZeMatrix* m);
ZeVector* MatGetAxisZ(ZeVector* out, const ZeMatrix* m);
ZeVector* MatGetRowX(ZeVector* out, const ZeMatrix* m);
ZeVector* MatGetRowY(ZeVector* out, const ZeMatrix* m);
ZeVector* MatGetRowZ(ZeVector* out, const ZeMatrix* m);
ZeMatrix* MatTranslateAlongX(ZeMatrix* m, float distance);
ZeMatrix* MatTranslateAlongY(ZeMatrix* m, float distance);
ZeMatrix* MatTranslateAlongZ(ZeMatrix* m, float distance);
// Full 4 x 4 inverse; a singular matrix leaves out unchanged.
ZeMatrix* MatInverse(ZeMatrix* out, const ZeMatrix* m);
ZeVector* Vec4Transform(ZeVector* out, const ZeVector& v, const ZeMatrix* m);
ZeMatrix* MatFromPhysics(ZeMatrix* out, const btTransform& t);
btTransform* MatToPhysics(btTransform* out, const ZeMatrix* m);
// The 3 x 3 part only; the rest of out is kept.
ZeMatrix* Basis3FromPhysics(ZeMatrix* out, const btMatrix3x3& basis);
btMatrix3x3* Basis3ToPhysics(btMatrix3x3* out, const ZeMatrix* m);

float QuatLength(const ZeQuaternion& q);
float QuatDot(const ZeQuaternion& a, const ZeQuaternion& b);
ZeQuaternion* QuatScale(ZeQuaternion* out, const ZeQuaternion& q, float s);
ZeQuaternion* QuatMultiply(ZeQuaternion* out, const ZeQuaternion& a, const ZeQuaternion& b);
ZeVector3* QuatRotateVec(ZeVector3* out, const ZeQuaternion& q, const ZeVector3& v);
ZeMatrix* MatFromQuat(ZeMatrix* out, const ZeQuaternion& q);
// Writes the rotation of q into rows 0-2, keeping their lengths.
ZeMatrix* MatSetRotationQuat(ZeMatrix* m, const ZeQuaternion& q);
// Rotation slerped (scale dropped), translation mixed linearly.
ZeMatrix* MatLerp(ZeMatrix* out, const ZeMatrix* a, float t, const ZeMatrix* b);
ZeQuaternion* QuatSlerp(ZeQuaternion* out, const ZeQuaternion& q1, float t, const ZeQuaternion& q2);
// Rotation of the matrix; rows of length 0 are taken as they are, so the result stays finite.
ZeQuaternion* MatToQuat(ZeQuaternion* out, const ZeMatrix* m);
// (x, y, z) in radians; x is 0 when row 2 has length 0.
ZeVector3* MatToEuler(ZeVector3* out, const ZeMatrix* m);
ZeQuaternion* MatLookRotation(ZeQuaternion* out, const ZeVector3& forward, const ZeVector3& up);

float AbsF(float v);
float SignF(float v);  // 1, -1 or 0
float SinF(float radians);
float CosF(float radians);
float SinF(int angle);  // ZeAngle units
float CosF(int angle);
float PowF(float base, float exponent);
float AcosClamped(float v);
// Seconds between two calendar times.
double DiffTime(int64_t t1, int64_t t0);

float InverseLerpClamped(float a, float b, float v);
float Remap(float v, float a0, float a1, float b0, float b1);
float RemapClamped(float v, float a0, float a1, float b0, float b1);
float MoveTowards(float current, float target, float step);
float EaseOutPow(float v, float a0, float a1, float p);

// Critically damped smoothing toward the target over GetFrameDelta / 60 seconds; the velocity
// is carried by the caller. No overshoot; no maximum speed.
float SmoothDamp(float current, float target, float* velocity, float smooth_time);
ZeVector* SmoothDampVec(ZeVector* out, const ZeVector& current, const ZeVector& target, ZeVector* velocity,
                        float smooth_time);

ZeVector3* CatmullRom(ZeVector3* out, const ZeVector3& p0, const ZeVector3& p1, const ZeVector3& p2,
                      const ZeVector3& p3, float t);
// The derivative at t, normalised.
ZeVector3* CatmullRomTangent(ZeVector3* out, const ZeVector3& p0, const ZeVector3& p1, const ZeVector3& p2,
                             const ZeVector3& p3, float t);
// Distance along the segment (start, unit direction, length) of the point's closest point, and
// the distance from the point to it.
void PointSegmentDistance(const ZeVector3& start, const ZeVector3& direction, float length, const ZeVector3& point,
                          float* along, float* distance);
