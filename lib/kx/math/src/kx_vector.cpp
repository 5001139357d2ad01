/*
 * Three-component vector helpers on raw float arrays, plus the products of a vector with a 4x4
 * matrix. Vectors are rows multiplied from the left, so matrix elements 12 to 14 hold the
 * translation. The W functions that produce a vector fill a fourth element, normally 1, after the
 * same three-component work; those that return a number forward to the plain version and ignore
 * the fourth element of their inputs.
 */
#include "kx/kx_math.h"

#include "kx_math_internal.h"

#include <cmath>

void kxAddVector(float* out, const float* a, const float* b) {
    out[0] = a[0] + b[0];
    out[1] = a[1] + b[1];
    out[2] = a[2] + b[2];
}

void kxAddVectorW(float* out, const float* a, const float* b) {
    kxAddVector(out, a, b);
    out[3] = 1.0f;
}

void kxSubtractVector(float* out, const float* a, const float* b) {
    out[0] = a[0] - b[0];
    out[1] = a[1] - b[1];
    out[2] = a[2] - b[2];
}

void kxSubtractVectorW(float* out, const float* a, const float* b) {
    kxSubtractVector(out, a, b);
    out[3] = 1.0f;
}

void kxScaleVector(float* out, const float* v, float s) {
    out[0] = v[0] * s;
    out[1] = v[1] * s;
    out[2] = v[2] * s;
}

void kxScaleVectorW(float* out, const float* v, float s) {
    kxScaleVector(out, v, s);
    out[3] = 1.0f;
}

// Computes a + v s one component at a time, so out may be the same array as a or v.
void kxAddScaledVector(float* out, const float* a, const float* v, float s) {
    out[0] = a[0] + v[0] * s;
    out[1] = a[1] + v[1] * s;
    out[2] = a[2] + v[2] * s;
}

void kxAddScaledVectorW(float* out, const float* a, const float* v, float s) {
    kxAddScaledVector(out, a, v, s);
    out[3] = 1.0f;
}

void kxSetVectorW(float* out, float x, float y, float z) {
    out[0] = x;
    out[1] = y;
    out[2] = z;
    out[3] = 1.0f;
}

void kxCrossVector(float* out, const float* a, const float* b) {
    // The three results wait in locals because each one needs components that an aliased out would
    // already have overwritten.
    const float x = a[1] * b[2] - a[2] * b[1];
    const float y = a[2] * b[0] - a[0] * b[2];
    const float z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

void kxCrossVectorW(float* out, const float* a, const float* b) {
    kxCrossVector(out, a, b);
    out[3] = 1.0f;
}

float kxDotVector(const float* a, const float* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

float kxDotVectorW(const float* a, const float* b) {
    return kxDotVector(a, b);
}

float kxVectorLengthSq(const float* v) {
    return kxDotVector(v, v);
}

float kxVectorLength(const float* v) {
    // The argument is a sum of squares, so it cannot be negative.
    return kx_internal::SignedSqrt(kxVectorLengthSq(v));
}

float kxVectorLengthSqW(const float* v) {
    return kxVectorLengthSq(v);
}

float kxVectorLengthW(const float* v) {
    return kxVectorLength(v);
}

float kxVectorDistanceSq(const float* a, const float* b) {
    const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return kxDotVector(d, d);
}

float kxVectorDistanceSqW(const float* a, const float* b) {
    return kxVectorDistanceSq(a, b);
}

float kxVectorDistance(const float* a, const float* b) {
    return kx_internal::SignedSqrt(kxVectorDistanceSq(a, b));
}

// Scales by the reciprocal length: (3, 0, 4) has squared length 25, so the factor is 0.2 and the
// result (0.6, 0, 0.8). A zero vector gives zeros and returns 0, which callers such as
// kxQuaternionFromAxisAngle use to detect a missing axis.
int kxNormalizeVector(float* out, const float* v) {
    const float length_sq = kxVectorLengthSq(v);
    if (length_sq == 0.0f) {
        out[0] = out[1] = out[2] = 0.0f;
        return 0;
    }
    kxScaleVector(out, v, 1.0f / std::sqrt(length_sq));
    return 1;
}

int kxNormalizeVectorW(float* out, const float* v) {
    const int result = kxNormalizeVector(out, v);
    // Unlike the other W functions, the fourth element follows the result: a zero vector comes out
    // as four zeros.
    out[3] = result != 0 ? 1.0f : 0.0f;
    return result;
}

void kxGetMatrixTranslation(float* out, const float* m) {
    out[0] = m[12];
    out[1] = m[13];
    out[2] = m[14];
}

void kxGetMatrixTranslationW(float* out, const float* m) {
    kxGetMatrixTranslation(out, m);
    out[3] = 1.0f;
}

// Uses the upper 3x3 part without the translation, which suits directions. The input is read first
// so that out may be v.
void kxRotateVector(float* out, const float* v, const float* m) {
    const float x = v[0], y = v[1], z = v[2];
    out[0] = x * m[0] + y * m[4] + z * m[8];
    out[1] = x * m[1] + y * m[5] + z * m[9];
    out[2] = x * m[2] + y * m[6] + z * m[10];
}

void kxRotateVectorW(float* out, const float* v, const float* m) {
    kxRotateVector(out, v, m);
    out[3] = 1.0f;
}

// Like kxRotateVector plus the translation row, which amounts to an input w of 1. Column 3 of m is
// not read and there is no perspective divide.
void kxTransformPoint(float* out, const float* v, const float* m) {
    const float x = v[0], y = v[1], z = v[2];
    out[0] = x * m[0] + y * m[4] + z * m[8] + m[12];
    out[1] = x * m[1] + y * m[5] + z * m[9] + m[13];
    out[2] = x * m[2] + y * m[6] + z * m[10] + m[14];
}

void kxTransformPointW(float* out, const float* v, const float* m) {
    kxTransformPoint(out, v, m);
    out[3] = 1.0f;
}

void kxCopyVector4(float* out, const float* v) {
    // Reading all four elements before writing keeps the copy correct even when the two ranges
    // partly overlap.
    const float x = v[0], y = v[1], z = v[2], w = v[3];
    out[0] = x;
    out[1] = y;
    out[2] = z;
    out[3] = w;
}
