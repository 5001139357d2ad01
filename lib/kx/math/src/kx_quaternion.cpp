/*
 * Quaternion arithmetic on plain float arrays laid out x, y, z, w, with the real part last.
 * Rotations come in from an axis and angle, a matrix or three axis angles, and are then combined,
 * inverted or blended. Integer angles count 0x10000 to a full turn and go through the table sine,
 * while kxExpQuaternion works in radians. Store4 receives finished values, so a result may
 * overwrite an input array. The squad functions sit on top: control points use inverse, product,
 * log and exp, and the curve is three slerps.
 */
#include "kx/kx_math.h"

#include "kx_math_internal.h"

#include <cmath>
#include <cstdint>

namespace {

float Dot4(const float* a, const float* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
}

void Store4(float* out, float x, float y, float z, float w) {
    out[0] = x;
    out[1] = y;
    out[2] = z;
    out[3] = w;
}

// out = a wa + b wb, componentwise.
void Blend(float* out, const float* a, float wa, const float* b, float wb) {
    Store4(out, a[0] * wa + b[0] * wb, a[1] * wa + b[1] * wb, a[2] * wa + b[2] * wb, a[3] * wa + b[3] * wb);
}

// Sine and cosine of half an angle; a zero angle needs no lookup.
void HalfSinCos(int32_t angle, float* s, float* c) {
    if (angle == 0) {
        *s = 0.0f;
        *c = 1.0f;
        return;
    }
    kxSinCos(angle >> 1, s, c);
}

} // namespace

void kxMakeIdentityQuaternion(float* out) {
    Store4(out, 0.0f, 0.0f, 0.0f, 1.0f);
}

// Hamilton product a b: as a rotation it turns by b first, then by a.
void kxMultiplyQuaternion(float* out, const float* a, const float* b) {
    const float ax = a[0], ay = a[1], az = a[2], aw = a[3];
    const float bx = b[0], by = b[1], bz = b[2], bw = b[3];
    Store4(out, aw * bx + bw * ax + (ay * bz - az * by), aw * by + bw * ay + (az * bx - ax * bz),
           aw * bz + bw * az + (ax * by - ay * bx), aw * bw - (ax * bx + ay * by + az * bz));
}

int kxNormalizeQuaternion(float* out, const float* q) {
    const float norm_sq = Dot4(q, q);
    // Squares can underflow, so components around 1e-23 also count as zero here.
    if (norm_sq == 0.0f) {
        Store4(out, 0.0f, 0.0f, 0.0f, 0.0f);
        return 0;
    }
    const float scale = 1.0f / std::sqrt(norm_sq);
    Store4(out, q[0] * scale, q[1] * scale, q[2] * scale, q[3] * scale);
    return 1;
}

// Conjugate over squared length, so the input need not be unit: (0, 0, 0, 2) gives w = 2 / 4 =
// 0.5.
int kxInvertQuaternion(float* out, const float* q) {
    const float norm_sq = Dot4(q, q);
    if (norm_sq == 0.0f) {
        Store4(out, 0.0f, 0.0f, 0.0f, 0.0f);
        return 0;
    }
    Store4(out, -q[0] / norm_sq, -q[1] / norm_sq, -q[2] / norm_sq, q[3] / norm_sq);
    return 1;
}

// The length of v is half the turn in radians: (0, 0, pi/4) becomes (0, 0, 0.7071, 0.7071), a
// quarter turn about z.
void kxExpQuaternion(float* out, const float* v) {
    const float f = kxVectorLength(v);
    if (f == 0.0f) {
        Store4(out, 0.0f, 0.0f, 0.0f, std::cos(0.0f));
        return;
    }
    const float scale = std::sin(f) / f;
    Store4(out, v[0] * scale, v[1] * scale, v[2] * scale, std::cos(f));
}

void kxLogQuaternion(float* out, const float* q) {
    float w = q[3];
    // Rounding can push w of a unit quaternion just past 1, where acos would return NaN.
    if (w > 1.0f) {
        w = 1.0f;
    } else if (w < -1.0f) {
        w = -1.0f;
    }
    // Truncated to whole angle units, so a half angle below one unit (about 0.0001 radians) has
    // sine 0 and logs as zero.
    const int32_t angle = kxRadiansToAngle(std::acos(w));
    const float s = kxSin(angle);
    if (!(s > 0.0f)) {
        Store4(out, 0.0f, 0.0f, 0.0f, 0.0f);
        return;
    }
    const float scale = static_cast<float>(angle) * KX_ANGLE_TO_RADIAN / s;
    Store4(out, q[0] * scale, q[1] * scale, q[2] * scale, 0.0f);
}

void kxQuaternionFromAxisAngle(float* out, const float* axis, int32_t angle) {
    float n[3];
    if (kxNormalizeVector(n, axis) == 0) {
        kxMakeIdentityQuaternion(out);
        return;
    }
    float s, c;
    // Halved before any wrap to 16 bits: a full turn 0x10000 becomes 0x8000 and gives w = -1, the
    // identity rotation with the opposite sign.
    kxSinCos(angle >> 1, &s, &c);
    Store4(out, n[0] * s, n[1] * s, n[2] * s, c);
}

void kxQuaternionFromMatrix(float* out, const float* m) {
    const float trace = m[0] + m[5] + m[10];
    // With a positive trace s is 2w, well away from zero: the identity has trace 3, so s = 2 and w
    // = 1.
    if (trace > 0.0f) {
        const float s = std::sqrt(trace + 1.0f);
        const float f = 0.5f / s;
        Store4(out, (m[6] - m[9]) * f, (m[8] - m[2]) * f, (m[1] - m[4]) * f, s * 0.5f);
        return;
    }
    // Otherwise solve for the component with the largest diagonal element, which keeps the divisor
    // s large. A half turn about x has diagonal (1, -1, -1), so i = 0, s = 2 and x = 1.
    int i = 0;
    if (m[5] > m[0]) {
        i = 1;
    }
    if (m[10] > m[i * 5]) {
        i = 2;
    }
    const int j = (i + 1) % 3;
    const int k = (j + 1) % 3;
    auto at = [m](int r, int c) { return m[r * 4 + c]; };
    const float s = std::sqrt(at(i, i) - at(j, j) - at(k, k) + 1.0f);
    const float f = 0.5f / s;
    float q[4];
    q[i] = s * 0.5f;
    q[j] = (at(i, j) + at(j, i)) * f;
    q[k] = (at(i, k) + at(k, i)) * f;
    q[3] = (at(j, k) - at(k, j)) * f;
    Store4(out, q[0], q[1], q[2], q[3]);
}

// Expanded product qz qy qx: the turn about x comes first, then y, then z.
void kxQuaternionFromAnglesXYZ(float* out, int32_t ax, int32_t ay, int32_t az) {
    float sx, cx, sy, cy, sz, cz;
    HalfSinCos(ax, &sx, &cx);
    HalfSinCos(ay, &sy, &cy);
    HalfSinCos(az, &sz, &cz);
    Store4(out, cz * cy * sx - sz * sy * cx, cz * sy * cx + sz * cy * sx, sz * cy * cx - cz * sy * sx,
           cz * cy * cx + sz * sy * sx);
}

// Expanded product qy qz qx: x first, then z, then y.
void kxQuaternionFromAnglesXZY(float* out, int32_t ax, int32_t ay, int32_t az) {
    float sx, cx, sy, cy, sz, cz;
    HalfSinCos(ax, &sx, &cx);
    HalfSinCos(ay, &sy, &cy);
    HalfSinCos(az, &sz, &cz);
    Store4(out, sz * sy * cx + cz * cy * sx, cz * sy * cx + sz * cy * sx, sz * cy * cx - cz * sy * sx,
           cz * cy * cx - sz * sy * sx);
}

// Expanded product qy qx qz: z first, then x, then y.
void kxQuaternionFromAnglesZXY(float* out, int32_t ax, int32_t ay, int32_t az) {
    float sx, cx, sy, cy, sz, cz;
    HalfSinCos(ax, &sx, &cx);
    HalfSinCos(ay, &sy, &cy);
    HalfSinCos(az, &sz, &cz);
    Store4(out, sy * cx * sz + cy * sx * cz, sy * cx * cz - cy * sx * sz, cy * cx * sz - sy * sx * cz,
           cy * cx * cz + sy * sx * sz);
}

void kxNlerpQuaternion(float* out, const float* a, const float* b, float t) {
    // q and -q are the same rotation, so b is negated when it lies on the far side, which takes
    // the shorter arc. Perpendicular inputs are negated as well.
    const float wb = Dot4(a, b) > 0.0f ? t : -t;
    float q[4];
    Blend(q, a, 1.0f - t, b, wb);
    kxNormalizeQuaternion(out, q);
}

void kxSlerpQuaternionExact(float* out, const float* a, const float* b, float t) {
    const float d = Dot4(a, b);
    float wa = 1.0f - t;
    float wb = t;
    // Inside this range the sine of the angle is at least about 0.199, so the division is well
    // conditioned. Outside it the plain linear weights are used, without renormalizing. The sign
    // of b is kept, so a negative d follows the longer arc.
    if (d >= -0.98f && d <= 0.98f) {
        const int32_t angle = kxRadiansToAngle(std::acos(d));
        const float s = kxSin(angle);
        const float units = static_cast<float>(angle);
        wa = kxSin(kx_internal::TruncateUnits((1.0f - t) * units)) / s;
        wb = kxSin(kx_internal::TruncateUnits(t * units)) / s;
    }
    Blend(out, a, wa, b, wb);
}

void kxSlerpQuaternion(float* out, const float* a, const float* b, float t) {
    float d = Dot4(a, b);
    float sign = 1.0f;
    if (d < 0.0f) {
        d = -d;
        sign = -1.0f;
    }
    float wa;
    float wb;
    if (d < 0.99999f) {
        // Corrects t towards constant speed without acos or sine; n then restores unit length. For
        // d = 0 and t = 0.5, k is -0.414, tp and up are both 0.7071 and n is 1, the same weights
        // as a true slerp.
        const float k = (2.0f - 2.828427f / std::sqrt(d + 1.0f)) * t;
        const float tp = t - k * (1.0f - t);
        const float up = (1.0f - k) * (1.0f - t);
        const float n = 1.0f / std::sqrt(tp * tp + up * up + 2.0f * up * tp * d);
        wb = n * sign * tp;
        wa = n * up;
    } else {
        wb = sign * t;
        wa = 1.0f - t;
    }
    Blend(out, a, wa, b, wb);
}

void kxSquadControlQuaternion(float* out, const float* previous, const float* current, const float* next) {
    float inverse[4];
    kxInvertQuaternion(inverse, current);
    float to_previous[4];
    float to_next[4];
    kxMultiplyQuaternion(to_previous, inverse, previous);
    kxMultiplyQuaternion(to_next, inverse, next);
    float log_previous[4];
    float log_next[4];
    kxLogQuaternion(log_previous, to_previous);
    kxLogQuaternion(log_next, to_next);
    // Minus a quarter of the summed logs. Neighbours at equal and opposite turns from current
    // cancel, and the control point is then current itself.
    const float v[3] = {-(log_previous[0] + log_next[0]) * 0.25f, -(log_previous[1] + log_next[1]) * 0.25f,
                        -(log_previous[2] + log_next[2]) * 0.25f};
    float e[4];
    kxExpQuaternion(e, v);
    kxMultiplyQuaternion(out, current, e);
}

void kxSquadQuaternion(float* out, const float* a, const float* a_control, const float* b_control,
                       const float* b, float t) {
    float outer[4];
    float inner[4];
    kxSlerpQuaternion(outer, a, b, t);
    kxSlerpQuaternion(inner, a_control, b_control, t);
    // The weight is 0 at both ends, so the curve meets a and b (up to sign), and peaks at 0.5 for
    // t = 0.5.
    kxSlerpQuaternion(out, outer, inner, 2.0f * t * (1.0f - t));
}
