/*
 * Vector, quaternion, matrix and scalar helpers for game code, with conversions to and from the
 * physics library's types. Matrices hold their axes in rows 0 to 2 and the translation in row 3,
 * and a vector multiplies from the left; the physics side is transposed, so the basis conversions
 * swap rows and columns. Integer angles count 65536 to a full turn. Most functions write through
 * their first pointer and return it, so calls can be nested. The two damping functions take their
 * time step from the frame timer, so their result depends on the last measured frame.
 */
#include "game_math.h"

#include "frame_timer.h"
#include "platform/gfx_math.h"

#include <cmath>
#include <cstring>

const btMatrix3x3 kBasis3Identity(1, 0, 0, 0, 1, 0, 0, 0, 1);
const btMatrix3x3 kBasis3Zero(0, 0, 0, 0, 0, 0, 0, 0, 0);
const ZeVector kZeroVector4 = {0.0f, 0.0f, 0.0f, 0.0f};

namespace {

// One turn divided by 65536, in radians; the constant below is its inverse, 32768 divided by pi.
constexpr float kAngleToRadians = 9.58738e-5f;
constexpr float kRadiansToAngle = 10430.378f;

float& At(ZeMatrix* m, int r, int c) { return m->m[r * 4 + c]; }
float At(const ZeMatrix* m, int r, int c) { return m->m[r * 4 + c]; }

float RowLength(const ZeMatrix* m, int r) {
    return std::sqrt(At(m, r, 0) * At(m, r, 0) + At(m, r, 1) * At(m, r, 1) + At(m, r, 2) * At(m, r, 2));
}

// Gives an angle from 0 to 65535, so negative input wraps round: minus a quarter turn becomes
// 49152, not -16384. Infinity and NaN give 0.
int32_t RadiansToAngle(float radians) {
    // The product in single precision, as the angle type's conversion has it (pi gives 32768).
    double units = static_cast<double>(radians * kRadiansToAngle);
    if (!std::isfinite(units)) {
        return 0;
    }
    // The remainder by a whole turn keeps the low 16 bits of the truncated value.
    units = std::fmod(units, 65536.0);
    return static_cast<int32_t>(static_cast<int64_t>(units) & 0xFFFF);
}

ZeVector* RowAsPoint(ZeVector* out, const ZeMatrix* m, int r) {
    out->x = At(m, r, 0);
    out->y = At(m, r, 1);
    out->z = At(m, r, 2);
    out->w = 1.0f;
    return out;
}

// Normalizes a copy of the axis, so the distance is in world units whatever the matrix's scale. An
// axis of zero length moves nothing.
ZeMatrix* TranslateAlongRow(ZeMatrix* m, int r, float distance) {
    ZeVector3 axis = {At(m, r, 0), At(m, r, 1), At(m, r, 2)};
    VecNormalize(&axis);
    At(m, 3, 0) += axis.x * distance;
    At(m, 3, 1) += axis.y * distance;
    At(m, 3, 2) += axis.z * distance;
    return m;
}

ZeVector3 Cross(const ZeVector3& a, const ZeVector3& b) {
    return ZeVector3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float Dot(const ZeVector3& a, const ZeVector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

}  // namespace

ZeVector3* MakeVec3(ZeVector3* out, float x, float y, float z) {
    out->x = x;
    out->y = y;
    out->z = z;
    return out;
}

ZeVector* MakeVec4(ZeVector* out, float x, float y, float z, float w) {
    out->x = x;
    out->y = y;
    out->z = z;
    out->w = w;
    return out;
}

// Narrows the physics library's scalars to float, whichever precision that library is built with.
ZeVector3* VecFromPhysics(ZeVector3* out, const btVector3& v) {
    return MakeVec3(out, static_cast<float>(v.x()), static_cast<float>(v.y()), static_cast<float>(v.z()));
}

ZeVector3* VecFromLibrary(ZeVector3* out, const ZeVector& v) { return MakeVec3(out, v.x, v.y, v.z); }

ZeVector3* AngleVecToRadians(ZeVector3* out, const ZeVector3i& a) {
    return MakeVec3(out, a.x * kAngleToRadians, a.y * kAngleToRadians, a.z * kAngleToRadians);
}

ZeVector* AngleVecToRadians(ZeVector* out, const ZeVector3i& a) {
    return MakeVec4(out, a.x * kAngleToRadians, a.y * kAngleToRadians, a.z * kAngleToRadians, 0.0f);
}

ZeVector3i* RadiansToAngleVec(ZeVector3i* out, const ZeVector3& r) {
    out->x = RadiansToAngle(r.x);
    out->y = RadiansToAngle(r.y);
    out->z = RadiansToAngle(r.z);
    return out;
}

btVector3* VecToPhysics(btVector3* out, const ZeVector3& v) {
    out->setValue(v.x, v.y, v.z);
    out->setW(0);
    return out;
}

// With w = 0 a vector picks up no translation in Vec4Transform; the point form below uses w = 1
// and does.
ZeVector* VecToDirection4(ZeVector* out, const ZeVector3& v) { return MakeVec4(out, v.x, v.y, v.z, 0.0f); }
ZeVector* VecToPoint4(ZeVector* out, const ZeVector3& v) { return MakeVec4(out, v.x, v.y, v.z, 1.0f); }

ZeVector3* VecAdd(ZeVector3* out, const ZeVector3& a, const ZeVector3& b) {
    return MakeVec3(out, a.x + b.x, a.y + b.y, a.z + b.z);
}

ZeVector3* VecSub(ZeVector3* out, const ZeVector3& a, const ZeVector3& b) {
    return MakeVec3(out, a.x - b.x, a.y - b.y, a.z - b.z);
}

ZeVector3* VecScale(ZeVector3* out, const ZeVector3& v, float s) { return MakeVec3(out, v.x * s, v.y * s, v.z * s); }

// Adding in place works because VecAdd computes the three sums before MakeVec3 writes to the
// output.
ZeVector3* VecAddTo(ZeVector3* a, const ZeVector3& b) { return VecAdd(a, *a, b); }

// The factor is not limited, so values outside 0 to 1 extrapolate: t = 2 from 10 to 20 gives 30.
ZeVector3* VecLerp(ZeVector3* out, const ZeVector3& a, const ZeVector3& b, float t) {
    float u = 1.0f - t;
    return MakeVec3(out, a.x * u + b.x * t, a.y * u + b.y * t, a.z * u + b.z * t);
}

// A zero vector comes back unchanged instead of being divided by zero, so callers cannot count on
// length 1 for such input.
ZeVector3* VecNormalize(ZeVector3* v) {
    float squared = Dot(*v, *v);
    if (squared > 0.0f) {
        float inverse = 1.0f / std::sqrt(squared);
        v->x *= inverse;
        v->y *= inverse;
        v->z *= inverse;
    }
    return v;
}

ZeVector* Vec4Add(ZeVector* out, const ZeVector& a, const ZeVector& b) {
    return MakeVec4(out, a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w);
}

ZeVector* Vec4Scale(ZeVector* out, const ZeVector& v, float s) { return MakeVec4(out, v.x * s, v.y * s, v.z * s, v.w * s); }

ZeVector3i* AngleVecFlip(ZeVector3i* out, const ZeVector3i& a) {
    // The unsigned subtraction wraps where a signed one could overflow. It toggles only the top
    // bit, so a second flip restores the value.
    auto flip = [](int32_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v) - 0x80000000u); };
    out->x = flip(a.x);
    out->y = flip(a.y);
    out->z = flip(a.z);
    return out;
}

ZeMatrix* MatIdentity(ZeMatrix* out) {
    std::memset(out->m, 0, sizeof out->m);
    out->m[0] = out->m[5] = out->m[10] = out->m[15] = 1.0f;
    return out;
}

ZeMatrix* MatCopy(ZeMatrix* out, const ZeMatrix* m) {
    // Copying a matrix onto itself is skipped because memcpy must not be given overlapping memory.
    if (out != m) {
        std::memcpy(out->m, m->m, sizeof out->m);
    }
    return out;
}

ZeMatrix* MatSetRow(ZeMatrix* m, int row, const ZeVector& v) {
    At(m, row, 0) = v.x;
    At(m, row, 1) = v.y;
    At(m, row, 2) = v.z;
    At(m, row, 3) = v.w;
    return m;
}

// Leaves the corner element (3, 3) as it was, so the matrix should already hold 1 there.
ZeMatrix* MatSetTranslation(ZeMatrix* m, const ZeVector3& v) {
    At(m, 3, 0) = v.x;
    At(m, 3, 1) = v.y;
    At(m, 3, 2) = v.z;
    return m;
}

// Takes the scale as the lengths of the three axis rows. Lengths carry no sign, so a mirrored axis
// reads as a positive scale.
ZeVector3* MatGetScale(ZeVector3* out, const ZeMatrix* m) {
    return MakeVec3(out, RowLength(m, 0), RowLength(m, 1), RowLength(m, 2));
}

// Multiplies onto the scale already present rather than replacing it: an axis of length 2 scaled
// by 3 ends with length 6. Translation and the fourth column stay as they are.
ZeMatrix* MatApplyScale(ZeMatrix* m, const ZeVector3& scale) {
    const float s[3] = {scale.x, scale.y, scale.z};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            At(m, r, c) *= s[r];
        }
    }
    return m;
}

ZeVector* MatGetAxisX(ZeVector* out, const ZeMatrix* m) { return RowAsPoint(out, m, 0); }
ZeVector* MatGetAxisY(ZeVector* out, const ZeMatrix* m) { return RowAsPoint(out, m, 1); }
ZeVector* MatGetAxisZ(ZeVector* out, const ZeMatrix* m) { return RowAsPoint(out, m, 2); }
ZeVector* MatGetRowX(ZeVector* out, const ZeMatrix* m) { return RowAsPoint(out, m, 0); }
ZeVector* MatGetRowY(ZeVector* out, const ZeMatrix* m) { return RowAsPoint(out, m, 1); }
ZeVector* MatGetRowZ(ZeVector* out, const ZeMatrix* m) { return RowAsPoint(out, m, 2); }

ZeMatrix* MatTranslateAlongX(ZeMatrix* m, float distance) { return TranslateAlongRow(m, 0, distance); }
ZeMatrix* MatTranslateAlongY(ZeMatrix* m, float distance) { return TranslateAlongRow(m, 1, distance); }
ZeMatrix* MatTranslateAlongZ(ZeMatrix* m, float distance) { return TranslateAlongRow(m, 2, distance); }

ZeMatrix* MatInverse(ZeMatrix* out, const ZeMatrix* m) {
    static_assert(sizeof(plat::GfxMatrix) == sizeof(ZeMatrix), "same layout");
    plat::GfxMatrix in;
    plat::GfxMatrix result;
    std::memcpy(in.m, m->m, sizeof in.m);
    // When the inversion reports failure, the output keeps its earlier contents and the caller
    // gets no signal. Working on local copies lets the output be the same matrix as the input.
    if (plat::GfxMatrixInverse(&result, nullptr, &in)) {
        std::memcpy(out->m, result.m, sizeof out->m);
    }
    return out;
}

ZeVector* Vec4Transform(ZeVector* out, const ZeVector& v, const ZeMatrix* m) {
    // Collected in a local array first, so that the output may be the input vector itself.
    float r[4];
    for (int c = 0; c < 4; ++c) {
        r[c] = v.x * At(m, 0, c) + v.y * At(m, 1, c) + v.z * At(m, 2, c) + v.w * At(m, 3, c);
    }
    return MakeVec4(out, r[0], r[1], r[2], r[3]);
}

// Transposes, because the physics library multiplies column vectors. Only the 3x3 part is written;
// row 3 and column 3 keep what they held, and MatFromPhysics fills them.
ZeMatrix* Basis3FromPhysics(ZeMatrix* out, const btMatrix3x3& basis) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            At(out, r, c) = static_cast<float>(basis[c][r]);
        }
    }
    return out;
}

btMatrix3x3* Basis3ToPhysics(btMatrix3x3* out, const ZeMatrix* m) {
    // The arguments go in row by row, so passing (0,0), (1,0), (2,0) first makes column 0 of the
    // matrix the first row of the basis.
    out->setValue(At(m, 0, 0), At(m, 1, 0), At(m, 2, 0), At(m, 0, 1), At(m, 1, 1), At(m, 2, 1), At(m, 0, 2), At(m, 1, 2),
                  At(m, 2, 2));
    return out;
}

ZeMatrix* MatFromPhysics(ZeMatrix* out, const btTransform& t) {
    Basis3FromPhysics(out, t.getBasis());
    At(out, 0, 3) = At(out, 1, 3) = At(out, 2, 3) = 0.0f;
    const btVector3& origin = t.getOrigin();
    At(out, 3, 0) = static_cast<float>(origin.x());
    At(out, 3, 1) = static_cast<float>(origin.y());
    At(out, 3, 2) = static_cast<float>(origin.z());
    At(out, 3, 3) = 1.0f;
    return out;
}

// A scale in the axis rows is carried into the basis, as nothing here normalizes them.
btTransform* MatToPhysics(btTransform* out, const ZeMatrix* m) {
    btMatrix3x3 basis;
    Basis3ToPhysics(&basis, m);
    out->setBasis(basis);
    out->setOrigin(btVector3(At(m, 3, 0), At(m, 3, 1), At(m, 3, 2)));
    return out;
}

float QuatLength(const ZeQuaternion& q) { return std::sqrt(QuatDot(q, q)); }

float QuatDot(const ZeQuaternion& a, const ZeQuaternion& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

ZeQuaternion* QuatScale(ZeQuaternion* out, const ZeQuaternion& q, float s) {
    return &out->Set(q.x * s, q.y * s, q.z * s, q.w * s);
}

// The product a times b turns a vector by b first and then by a, when used with QuatRotateVec.
ZeQuaternion* QuatMultiply(ZeQuaternion* out, const ZeQuaternion& a, const ZeQuaternion& b) {
    return &out->Set(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                     a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
}

ZeVector3* QuatRotateVec(ZeVector3* out, const ZeQuaternion& q, const ZeVector3& v) {
    // v + 2 w (u x v) + 2 u x (u x v), u the vector part.
    const ZeVector3 u = {q.x, q.y, q.z};
    // Needs a unit quaternion. A quarter turn about z, (0, 0, 0.7071, 0.7071), applied to (1, 0,
    // 0) gives c = (0, 0.7071, 0) and cc = (-0.5, 0, 0), hence (0, 1, 0).
    const ZeVector3 c = Cross(u, v);
    const ZeVector3 cc = Cross(u, c);
    return MakeVec3(out, v.x + 2.0f * (q.w * c.x + cc.x), v.y + 2.0f * (q.w * c.y + cc.y), v.z + 2.0f * (q.w * c.z + cc.z));
}

ZeMatrix* MatFromQuat(ZeMatrix* out, const ZeQuaternion& q) {
    // MatSetRotationQuat reads the old scale from its matrix, so the identity must be there first
    // to give a scale of 1.
    MatIdentity(out);
    return MatSetRotationQuat(out, q);
}

ZeMatrix* MatSetRotationQuat(ZeMatrix* m, const ZeQuaternion& q) {
    ZeVector3 scale;
    // Has to be read before the rows are overwritten; it is multiplied back in at the end. The
    // formulas below give unit rows only for a unit quaternion.
    MatGetScale(&scale, m);
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    At(m, 0, 0) = 1.0f - 2.0f * (y * y + z * z);
    At(m, 0, 1) = 2.0f * (x * y + w * z);
    At(m, 0, 2) = 2.0f * (x * z - w * y);
    At(m, 1, 0) = 2.0f * (x * y - w * z);
    At(m, 1, 1) = 1.0f - 2.0f * (x * x + z * z);
    At(m, 1, 2) = 2.0f * (y * z + w * x);
    At(m, 2, 0) = 2.0f * (x * z + w * y);
    At(m, 2, 1) = 2.0f * (y * z - w * x);
    At(m, 2, 2) = 1.0f - 2.0f * (x * x + y * y);
    return MatApplyScale(m, scale);
}

// Blends rotation on the arc and translation on a straight line. Scale is lost: MatToQuat divides
// it out and MatFromQuat builds unit rows.
ZeMatrix* MatLerp(ZeMatrix* out, const ZeMatrix* a, float t, const ZeMatrix* b) {
    ZeQuaternion qa, qb, q;
    MatToQuat(&qa, a);
    MatToQuat(&qb, b);
    QuatSlerp(&q, qa, t, qb);
    // The translation is worked out before the output is written, so the output may be either
    // input matrix.
    const float tx = At(a, 3, 0) + (At(b, 3, 0) - At(a, 3, 0)) * t;
    const float ty = At(a, 3, 1) + (At(b, 3, 1) - At(a, 3, 1)) * t;
    const float tz = At(a, 3, 2) + (At(b, 3, 2) - At(a, 3, 2)) * t;
    MatFromQuat(out, q);
    At(out, 3, 0) = tx;
    At(out, 3, 1) = ty;
    At(out, 3, 2) = tz;
    return out;
}

ZeQuaternion* QuatSlerp(ZeQuaternion* out, const ZeQuaternion& q1, float t, const ZeQuaternion& q2) {
    // Dividing by both lengths gives the true cosine for inputs that are not of unit length. If
    // either is close to zero there is no angle to follow and the first quaternion is returned.
    const float c = QuatLength(q1) * QuatLength(q2);
    if (c < 1.1920929e-7f) {
        *out = q1;
        return out;
    }
    const float cosine = QuatDot(q1, q2) / c;
    // Parallel or opposite quaternions describe the same rotation, and the division by sin(a)
    // below would be by zero.
    if (std::fabs(cosine) >= 1.0f) {
        *out = q1;
        return out;
    }
    // q and -q are the same rotation, so a negative cosine flips the second one's share to take
    // the shorter arc. With cosine 0 and t = 0.5, the angle is a quarter turn and both weights are
    // 0.7071.
    const float s = cosine < 0.0f ? -1.0f : 1.0f;
    const float a = AcosClamped(s * cosine);
    const float k1 = std::sin((1.0f - t) * a);
    const float k2 = std::sin(s * t * a);
    const float inverse = 1.0f / std::sin(a);
    return &out->Set((q1.x * k1 + q2.x * k2) * inverse, (q1.y * k1 + q2.y * k2) * inverse,
                     (q1.z * k1 + q2.z * k2) * inverse, (q1.w * k1 + q2.w * k2) * inverse);
}

ZeQuaternion* MatToQuat(ZeQuaternion* out, const ZeMatrix* in) {
    float m[3][3];
    for (int r = 0; r < 3; ++r) {
        const float length = RowLength(in, r);
        // Removes the scale so that the formulas below see unit rows; a zero row is kept as it is.
        const float inverse = length != 0.0f ? 1.0f / length : 1.0f;
        for (int c = 0; c < 3; ++c) {
            m[r][c] = At(in, r, c) * inverse;
        }
    }
    const float trace = m[0][0] + m[1][1] + m[2][2];
    // The component found by square root must not be near zero, since the others are divided by
    // it. A positive trace makes w larger than 0.5; otherwise the largest diagonal element picks
    // x, y or z. The identity has trace 3 and gives w = 1; a half turn about x has diagonal (1,
    // -1, -1), trace -1, and gives x = 1.
    if (trace > 0.0f) {
        const float w = std::sqrt(trace + 1.0f) * 0.5f;
        const float k = 0.25f / w;
        return &out->Set((m[1][2] - m[2][1]) * k, (m[2][0] - m[0][2]) * k, (m[0][1] - m[1][0]) * k, w);
    }
    if (m[0][0] >= m[1][1] && m[0][0] >= m[2][2]) {
        const float x = std::sqrt(1.0f + 2.0f * m[0][0] - trace) * 0.5f;
        const float k = 0.25f / x;
        return &out->Set(x, (m[0][1] + m[1][0]) * k, (m[0][2] + m[2][0]) * k, (m[1][2] - m[2][1]) * k);
    }
    if (m[1][1] >= m[2][2]) {
        const float y = std::sqrt(1.0f + 2.0f * m[1][1] - trace) * 0.5f;
        const float k = 0.25f / y;
        return &out->Set((m[0][1] + m[1][0]) * k, y, (m[1][2] + m[2][1]) * k, (m[2][0] - m[0][2]) * k);
    }
    const float z = std::sqrt(1.0f + 2.0f * m[2][2] - trace) * 0.5f;
    const float k = 0.25f / z;
    return &out->Set((m[0][2] + m[2][0]) * k, (m[1][2] + m[2][1]) * k, z, (m[0][1] - m[1][0]) * k);
}

// Returns radians for a rotation applied about z first, then x, then y, in the row-vector
// convention. In that order element (2, 1) of an unscaled matrix is -sin(x).
ZeVector3* MatToEuler(ZeVector3* out, const ZeMatrix* m) {
    const float sx = RowLength(m, 0);
    const float sy = RowLength(m, 1);
    const float sz = RowLength(m, 2);
    const float pi = 3.14159265358979f;
    const float m21 = At(m, 2, 1);
    if (m21 >= 1.0f) {
        // With x at a quarter turn, y and z turn about the same axis and cannot be told apart, so
        // y is set to 0 and z takes the whole turn.
        return MakeVec3(out, -pi / 2.0f, 0.0f, -std::atan2(At(m, 0, 2), At(m, 0, 0)));
    }
    if (m21 <= -1.0f) {
        return MakeVec3(out, pi / 2.0f, 0.0f, std::atan2(At(m, 0, 2), At(m, 0, 0)));
    }
    float x = 0.0f;
    if (sz != 0.0f) {
        float s = -m21 / sz;
        // Rounding can push the ratio slightly past 1, for which asin would return NaN.
        s = s < -1.0f ? -1.0f : s > 1.0f ? 1.0f : s;
        x = std::asin(s);
    }
    // Multiplying each element by the other row's length gives atan2 the same ratio as dividing
    // each by its own, without a division by zero.
    return MakeVec3(out, x, std::atan2(At(m, 2, 0), At(m, 2, 2)), std::atan2(At(m, 0, 1) * sy, At(m, 1, 1) * sx));
}

// Expects a unit forward vector that is not parallel to up: only the right axis is normalized
// here, and a parallel pair makes it zero. Forward (0, 0, 1) with up (0, 1, 0) gives right (1, 0,
// 0) and second (0, 1, 0), the identity.
ZeQuaternion* MatLookRotation(ZeQuaternion* out, const ZeVector3& forward, const ZeVector3& up) {
    ZeVector3 right = Cross(up, forward);
    VecNormalize(&right);
    const ZeVector3 second = Cross(forward, right);
    ZeMatrix m;
    MatIdentity(&m);
    At(&m, 0, 0) = right.x;
    At(&m, 0, 1) = right.y;
    At(&m, 0, 2) = right.z;
    At(&m, 1, 0) = second.x;
    At(&m, 1, 1) = second.y;
    At(&m, 1, 2) = second.z;
    At(&m, 2, 0) = forward.x;
    At(&m, 2, 1) = forward.y;
    At(&m, 2, 2) = forward.z;
    ZeQuatFromMatrix(out, &m);
    return out;
}

float AbsF(float v) { return std::fabs(v); }
float SignF(float v) { return v > 0.0f ? 1.0f : v < 0.0f ? -1.0f : 0.0f; }
float SinF(float radians) { return static_cast<float>(std::sin(static_cast<double>(radians))); }
float CosF(float radians) { return static_cast<float>(std::cos(static_cast<double>(radians))); }
// The integer overloads take angle units, not radians: SinF(16384) is about 1, while SinF(1.0f) is
// the sine of one radian. The argument's type alone picks the overload.
float SinF(int angle) { return static_cast<float>(std::sin(static_cast<double>(angle) * kAngleToRadians)); }
float CosF(int angle) { return static_cast<float>(std::cos(static_cast<double>(angle) * kAngleToRadians)); }
float PowF(float base, float exponent) {
    return static_cast<float>(std::pow(static_cast<double>(base), static_cast<double>(exponent)));
}
// The clamp absorbs rounding such as 1.0000001, for which acos would return NaN.
float AcosClamped(float v) { return std::acos(v < -1.0f ? -1.0f : v > 1.0f ? 1.0f : v); }
// Converts before subtracting, so times far apart cannot overflow the 64-bit integer.
double DiffTime(int64_t t1, int64_t t0) { return static_cast<double>(t1) - static_cast<double>(t0); }

float InverseLerpClamped(float a, float b, float v) {
    if (a < b) {
        if (v < a) {
            return 0.0f;
        }
        if (v > b) {
            return 1.0f;
        }
        return (v - a) / (b - a);
    }
    // A descending range still answers 0 at a and 1 at b: a = 10, b = 0, v = 2 gives 1 - 2/10 =
    // 0.8. Equal ends fall through to 0.
    if (a > b) {
        if (v < b) {
            return 1.0f;
        }
        if (v > a) {
            return 0.0f;
        }
        return 1.0f - (v - b) / (a - b);
    }
    return 0.0f;
}

// Does not clamp: mapping 15 from 0..10 to 100..200 gives 250. An empty source range answers b0
// instead of dividing by zero.
float Remap(float v, float a0, float a1, float b0, float b1) {
    if (a0 == a1) {
        return b0;
    }
    return b0 + (b1 - b0) * (v - a0) / (a1 - a0);
}

float RemapClamped(float v, float a0, float a1, float b0, float b1) {
    const float r = Remap(v, a0, a1, b0, b1);
    // The ends are sorted first so that a descending target range clamps correctly: 12 mapped from
    // 0..10 to 1..0 gives -0.2, which becomes 0.
    const float lo = b0 < b1 ? b0 : b1;
    const float hi = b0 < b1 ? b1 : b0;
    return r < lo ? lo : r > hi ? hi : r;
}

float MoveTowards(float current, float target, float step) {
    if (std::fabs(target - current) <= step) {
        return target;
    }
    return current + (target > current ? step : -step);
}

float EaseOutPow(float v, float a0, float a1, float p) {
    // Clamping keeps the base of the power at 0 or above, where a fractional exponent is defined.
    // With p = 2, halfway gives 1 - 0.25 = 0.75.
    const float t = RemapClamped(v, a0, a1, 0.0f, 1.0f);
    return 1.0f - PowF(1.0f - t, p);
}

// Moves like a critically damped spring, with the velocity kept by the caller between calls; each
// smoothed value needs its own. With a smoothing time of 0.2 and a one-frame delta, omega is 10, x
// is 0.1667 and k about 0.847, so going from 0 to 1 at rest yields about 0.012 and leaves a
// velocity of about 1.41.
float SmoothDamp(float current, float target, float* velocity, float smooth_time) {
    if (smooth_time <= 0.0001f) {
        smooth_time = 0.0001f;
    }
    const float omega = 2.0f / smooth_time;
    // Frames to seconds at 60 a second, without the game-speed factor. A delta of 0, as when no
    // timer exists, makes k equal 1 and leaves the value and velocity where they were, apart from
    // rounding.
    const float dt = GetFrameDelta() / 60.0f;
    const float x = omega * dt;
    const float k = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
    const float change = current - target;
    const float temp = (*velocity + omega * change) * dt;
    *velocity = (*velocity - omega * temp) * k;
    float result = target + (change + temp) * k;
    // True when the step has passed the target from either side. Stopping there and clearing the
    // velocity prevents an overshoot from swinging back.
    if ((target - current > 0.0f) == (result > target)) {
        result = target;
        *velocity = 0.0f;
    }
    return result;
}

ZeVector* SmoothDampVec(ZeVector* out, const ZeVector& current, const ZeVector& target, ZeVector* velocity,
                        float smooth_time) {
    if (smooth_time <= 0.0001f) {
        smooth_time = 0.0001f;
    }
    const float omega = 2.0f / smooth_time;
    const float dt = GetFrameDelta() / 60.0f;
    const float x = omega * dt;
    const float k = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
    const float c[4] = {current.x, current.y, current.z, current.w};
    const float g[4] = {target.x, target.y, target.z, target.w};
    float v[4] = {velocity->x, velocity->y, velocity->z, velocity->w};
    float r[4];
    float dot = 0.0f;
    for (int i = 0; i < 4; ++i) {
        const float change = c[i] - g[i];
        const float temp = (v[i] + omega * change) * dt;
        v[i] = (v[i] - omega * temp) * k;
        r[i] = g[i] + (change + temp) * k;
        // Sums over all four components, w included. A positive total means that the result lies
        // beyond the target as seen from the start, so the whole vector stops at once rather than
        // component by component.
        dot += (g[i] - c[i]) * (r[i] - g[i]);
    }
    if (dot > 0.0f) {
        *out = target;
        *velocity = ZeVector{0.0f, 0.0f, 0.0f, 0.0f};
        return out;
    }
    MakeVec4(velocity, v[0], v[1], v[2], v[3]);
    return MakeVec4(out, r[0], r[1], r[2], r[3]);
}

ZeVector3* CatmullRom(ZeVector3* out, const ZeVector3& p0, const ZeVector3& p1, const ZeVector3& p2,
                      const ZeVector3& p3, float t) {
    // The curve runs from p1 at t = 0 to p2 at t = 1; p0 and p3 only shape the slope at those
    // ends.
    auto f = [t](float a, float b, float c, float d) {
        return 0.5f * (2.0f * b + (c - a) * t + (2.0f * a - 5.0f * b + 4.0f * c - d) * t * t +
                       (3.0f * b - a - 3.0f * c + d) * t * t * t);
    };
    return MakeVec3(out, f(p0.x, p1.x, p2.x, p3.x), f(p0.y, p1.y, p2.y, p3.y), f(p0.z, p1.z, p2.z, p3.z));
}

ZeVector3* CatmullRomTangent(ZeVector3* out, const ZeVector3& p0, const ZeVector3& p1, const ZeVector3& p2,
                             const ZeVector3& p3, float t) {
    // The derivative of the CatmullRom polynomial by t; at t = 0 it is half of p2 - p0.
    // Normalizing afterwards keeps the direction only, and a zero derivative stays a zero vector.
    auto f = [t](float a, float b, float c, float d) {
        return 0.5f * ((c - a) + 2.0f * (2.0f * a - 5.0f * b + 4.0f * c - d) * t + 3.0f * (3.0f * b - a - 3.0f * c + d) * t * t);
    };
    MakeVec3(out, f(p0.x, p1.x, p2.x, p3.x), f(p0.y, p1.y, p2.y, p3.y), f(p0.z, p1.z, p2.z, p3.z));
    return VecNormalize(out);
}

// Expects a direction of unit length. For a segment of length 10 along x from the origin and the
// point (12, 3, 0), the fraction 120/100 is clamped to 1, so along is 10 and the distance is the
// square root of 13, about 3.61.
void PointSegmentDistance(const ZeVector3& start, const ZeVector3& direction, float length, const ZeVector3& point,
                          float* along, float* distance) {
    ZeVector3 offset;
    VecSub(&offset, point, start);
    // A segment without length is treated as its start point, which avoids the division by zero
    // below.
    if (length == 0.0f) {
        *along = 0.0f;
        *distance = std::sqrt(Dot(offset, offset));
        return;
    }
    ZeVector3 segment;
    VecScale(&segment, direction, length);
    float s = Dot(offset, segment) / (length * length);
    s = s < 0.0f ? 0.0f : s > 1.0f ? 1.0f : s;
    // Turns the clamped fraction back into a distance from the start, the form in which it is
    // returned.
    s *= length;
    ZeVector3 closest;
    VecScale(&closest, direction, s);
    VecAddTo(&closest, start);
    ZeVector3 gap;
    VecSub(&gap, point, closest);
    *along = s;
    *distance = std::sqrt(Dot(gap, gap));
}
