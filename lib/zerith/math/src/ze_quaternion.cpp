/*
 * Builds, combines and converts rotation quaternions (x, y, z, w with w the cosine of the half
 * angle) and does four-float arithmetic on colours. Euler angles are halved, turned into a
 * HalfAngles set of sines and cosines, and multiplied out by QuatZYX or QuatYXZ. The way back goes
 * through a matrix and the Euler extraction of the matrix code, then ToAngles. Normalising,
 * inversion, products and slerp are left to the kx model library.
 */
#include "zerith/ze_math.h"

#include "kx/kx_math.h"

#include <cmath>

namespace {

// Four-float operations shared by quaternions and colours (same layout).
template <typename T> const float* F4(const T* v) {
    // Holds only while T is four consecutive floats, so a member added to the quaternion or colour
    // type ahead of or between them would break the helpers below.
    return reinterpret_cast<const float*>(v);
}
template <typename T> float* F4(T* v) {
    return reinterpret_cast<float*>(v);
}

// Each element is read before it is written, so out may be a or b.
template <typename T> void Add4(T* out, const T* a, const T* b) {
    for (int i = 0; i < 4; ++i) {
        F4(out)[i] = F4(a)[i] + F4(b)[i];
    }
}

template <typename T> void Sub4(T* out, const T* a, const T* b) {
    for (int i = 0; i < 4; ++i) {
        F4(out)[i] = F4(a)[i] - F4(b)[i];
    }
}

template <typename T> void Scale4(T* out, const T* in, float s) {
    for (int i = 0; i < 4; ++i) {
        F4(out)[i] = F4(in)[i] * s;
    }
}

// The half angle of a radian angle in whole ZeAngle units.
ZeAngle HalfAngleOfRadians(float radians) {
    // Halving comes before the truncation toward zero, so negative odd angles differ from the
    // shift in FromAngles: -3 units give -1.5 and then -1 here, but -2 there.
    return ZeRadToAngle(radians * 0.5f);
}

// Directions whose dot product lies within this of -1 count as opposite: there a x b and d + 1 are
// no larger than the rounding of unit vectors (about 0.08 degrees from opposite).
constexpr float kOppositeBand = 1e-6f;

// Sine and cosine of half the X, Y and Z angles, the common input of both Euler products.
struct HalfAngles {
    float sx, cx, sy, cy, sz, cz;
};

// Exact sines and cosines of half angles given in ZeAngle units.
HalfAngles FromHalfUnits(ZeAngle hx, ZeAngle hy, ZeAngle hz) {
    HalfAngles h;
    ZeSinCos(hx, &h.sx, &h.cx);
    ZeSinCos(hy, &h.sy, &h.cy);
    ZeSinCos(hz, &h.sz, &h.cz);
    return h;
}

// Half of each angle by an arithmetic shift.
HalfAngles FromAngles(ZeAngle ax, ZeAngle ay, ZeAngle az) {
    // The shift rounds toward minus infinity and drops the odd unit: 16,384 gives 8,192, 3 gives 1
    // and -3 gives -2.
    return FromHalfUnits(ax >> 1, ay >> 1, az >> 1);
}

// qz qy qx: the vector turns about X first.
void QuatZYX(ZeQuaternion* out, const HalfAngles& h) {
    // The product multiplied out. With only a right angle about X, sx = cx = 0.7071 and cy = cz =
    // 1, which gives (0.7071, 0, 0, 0.7071).
    out->x = h.sx * h.cy * h.cz - h.cx * h.sy * h.sz;
    out->y = h.cx * h.sy * h.cz + h.sx * h.cy * h.sz;
    out->z = h.cx * h.cy * h.sz - h.sx * h.sy * h.cz;
    out->w = h.cx * h.cy * h.cz + h.sx * h.sy * h.sz;
}

// qy qx qz: the vector turns about Z first.
void QuatYXZ(ZeQuaternion* out, const HalfAngles& h) {
    // Differs from QuatZYX only in the signs of the second terms of x and y, so the two orders
    // agree whenever at most one angle is nonzero.
    out->x = h.sx * h.cy * h.cz + h.cx * h.sy * h.sz;
    out->y = h.cx * h.sy * h.cz - h.sx * h.cy * h.sz;
    out->z = h.cx * h.cy * h.sz - h.sx * h.sy * h.cz;
    out->w = h.cx * h.cy * h.cz + h.sx * h.sy * h.sz;
}

// out needs room for four angles; the fourth is padding set to 0.
void ToAngles(ZeAngle out[4], const ZeVector3& radians) {
    out[0] = ZeRadToAngle(radians.x);
    out[1] = ZeRadToAngle(radians.y);
    out[2] = ZeRadToAngle(radians.z);
    out[3] = 0;
}

} // namespace

ZeQuaternion& ZeQuaternion::Set(float x_, float y_, float z_, float w_) {
    x = x_;
    y = y_;
    z = z_;
    w = w_;
    return *this;
}

ZeQuaternion* ZeQuatSet(ZeQuaternion* q, float x, float y, float z, float w) {
    q->Set(x, y, z, w);
    return q;
}

ZeColor* ZeQuatSet(ZeColor* c, float r, float g, float b, float a) {
    c->r = r;
    c->g = g;
    c->b = b;
    c->a = a;
    return c;
}

void ZeQuatAdd(ZeQuaternion* out, const ZeQuaternion* a, const ZeQuaternion* b) {
    Add4(out, a, b);
}
void ZeQuatAdd(ZeColor* out, const ZeColor* a, const ZeColor* b) {
    Add4(out, a, b);
}
void ZeQuatSub(ZeQuaternion* out, const ZeQuaternion* a, const ZeQuaternion* b) {
    Sub4(out, a, b);
}
void ZeQuatSub(ZeColor* out, const ZeColor* a, const ZeColor* b) {
    Sub4(out, a, b);
}
void ZeQuatScale(ZeQuaternion* out, const ZeQuaternion* in, float s) {
    Scale4(out, in, s);
}
void ZeQuatScale(ZeColor* out, const ZeColor* in, float s) {
    Scale4(out, in, s);
}
void ZeQuatCopy(ZeQuaternion* dst, const ZeQuaternion* src) {
    kxCopyVector4(F4(dst), F4(src));
}
void ZeQuatCopy(ZeColor* dst, const ZeColor* src) {
    kxCopyVector4(F4(dst), F4(src));
}

// For a unit quaternion this is the inverse rotation; for other lengths ZeQuatInverse is the one
// to use. dst may be src, since the values are passed before any is stored.
void ZeQuatConjugate(ZeQuaternion* dst, const ZeQuaternion* src) {
    dst->Set(-src->x, -src->y, -src->z, src->w);
}

float ZeQuatDot(const ZeQuaternion* a, const ZeQuaternion* b) {
    return a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w;
}

float ZeQuatLength(const ZeQuaternion* q) {
    return std::sqrt(ZeQuatDot(q, q));
}

// The return value is the kx library's own, passed on unchanged, as in ZeQuatInverse.
int ZeQuatNormalize(ZeQuaternion* out, const ZeQuaternion* q) {
    return kxNormalizeQuaternion(F4(out), F4(q));
}

int ZeQuatInverse(ZeQuaternion* out, const ZeQuaternion* q) {
    return kxInvertQuaternion(F4(out), F4(q));
}

// Turns by a and then by b, the same operand order as ZeMatrixMultiplyAffine.
void ZeQuatMultiply(ZeQuaternion* out, const ZeQuaternion* a, const ZeQuaternion* b) {
    // The Hamilton product b a: a's rotation first.
    kxMultiplyQuaternion(F4(out), F4(b), F4(a));
}

// The axis may have any nonzero length, as it is divided out. Axis (0, 2, 0) with angle 16,384 has
// s = c = 0.7071 and length 2, giving (0, 0.7071, 0, 0.7071).
void ZeQuatFromAxisAngle(ZeQuaternion* out, const ZeVector3* axis, ZeAngle angle) {
    float s, c;
    ZeSinCos(angle >> 1, &s, &c);
    const float length = kxVectorLength(&axis->x);
    out->Set(axis->x * s / length, axis->y * s / length, axis->z * s / length, c);
}

void ZeQuatFromEulerZYX(ZeQuaternion* out, ZeAngle ax, ZeAngle ay, ZeAngle az) {
    QuatZYX(out, FromAngles(ax, ay, az));
}

void ZeQuatFromEulerYXZ(ZeQuaternion* out, ZeAngle ax, ZeAngle ay, ZeAngle az) {
    QuatYXZ(out, FromAngles(ax, ay, az));
}

void ZeQuatFromEulerZYXVec(ZeQuaternion* out, const ZeVector3i* angles) {
    ZeQuatFromEulerZYX(out, angles->x, angles->y, angles->z);
}

void ZeQuatFromEulerYXZVec(ZeQuaternion* out, const ZeVector3i* angles) {
    ZeQuatFromEulerYXZ(out, angles->x, angles->y, angles->z);
}

// Halves in radians and then converts, so a result can differ by a unit of half angle from
// converting first and calling ZeQuatFromEulerZYX.
void ZeQuatFromEulerZYXRad(ZeQuaternion* out, const ZeVector3* radians) {
    QuatZYX(out, FromHalfUnits(HalfAngleOfRadians(radians->x), HalfAngleOfRadians(radians->y),
                               HalfAngleOfRadians(radians->z)));
}

void ZeQuatFromEulerYXZRad(ZeQuaternion* out, const ZeVector3* radians) {
    QuatYXZ(out, FromHalfUnits(HalfAngleOfRadians(radians->x), HalfAngleOfRadians(radians->y),
                               HalfAngleOfRadians(radians->z)));
}

// Gives only the x, y, z part of the ZYX quaternion; w is dropped. The sines and cosines are taken
// from the radians directly, without rounding to angle units. out may be radians, which is fully
// read before the store.
void ZeQuatVectorFromRadians(ZeVector3* out, const ZeVector3* radians) {
    HalfAngles h;
    h.sx = ZeSinF(radians->x * 0.5f);
    h.cx = ZeCosF(radians->x * 0.5f);
    h.sy = ZeSinF(radians->y * 0.5f);
    h.cy = ZeCosF(radians->y * 0.5f);
    h.sz = ZeSinF(radians->z * 0.5f);
    h.cz = ZeCosF(radians->z * 0.5f);
    ZeQuaternion q;
    QuatZYX(&q, h);
    out->Set(q.x, q.y, q.z);
}

// The Z angle comes out as 0 when Y is at a quarter turn, because the matrix extraction then puts
// the whole turn into X.
void ZeQuatToEulerZYX(ZeAngle out[4], const ZeQuaternion* q) {
    ZeMatrix m;
    ZeMatrixFromQuat(&m, q);
    ZeVector3 radians;
    ZeMatrixToEulerZYX(&radians, &m);
    ToAngles(out, radians);
}

// Here X is the middle angle: at a quarter turn of X the Y angle comes out as 0 and Z takes the
// combined turn.
void ZeQuatToEulerYXZ(ZeAngle out[4], const ZeQuaternion* q) {
    ZeMatrix m;
    ZeMatrixFromQuat(&m, q);
    ZeVector3 radians;
    ZeMatrixToEulerYXZ(&radians, &m);
    ToAngles(out, radians);
}

void ZeQuatFromMatrix(ZeQuaternion* out, const ZeMatrix* m) {
    kxQuaternionFromMatrix(F4(out), m->m);
}

// The shortest turn that takes a to b; both must be unit vectors, because the dot product is used
// as the cosine of the angle between them.
void ZeQuatFromTwoVectors(ZeQuaternion* out, const ZeVector* a, const ZeVector* b) {
    const float d = kxDotVector(&a->x, &b->x);
    // Written as a negated comparison so that a NaN dot product takes this branch as well.
    if (!(d + 1.0f >= kOppositeBand)) {
        // Opposite (or as near as rounding can tell): a half turn about an axis perpendicular
        // to a. The formula below would divide by zero or by a rounding residue.
        const float size[3] = {std::fabs(a->x), std::fabs(a->y), std::fabs(a->z)};
        int smallest = 0;
        // The coordinate axis along a's smallest component is never parallel to a, so the cross
        // product below cannot vanish. Ties keep the lower index: a = (1, 0, 0) picks Y, and the
        // half turn is about Z.
        for (int i = 1; i < 3; ++i) {
            if (size[i] < size[smallest]) {
                smallest = i;
            }
        }
        float e[3] = {0.0f, 0.0f, 0.0f};
        e[smallest] = 1.0f;
        float axis[3];
        kxCrossVector(axis, &a->x, e);
        kxNormalizeVector(axis, axis);
        out->Set(axis[0], axis[1], axis[2], 0.0f);
        return;
    }
    float c[3];
    kxCrossVector(c, &a->x, &b->x);
    // s is twice the cosine of the half angle and the cross product has the sine of the full angle
    // as length, so dividing leaves the half-angle sine. For a = X and b = Y, d = 0 and s =
    // 1.4142, giving (0, 0, 0.7071, 0.7071).
    const float s = std::sqrt((d + 1.0f) * 2.0f);
    out->Set(c[0] / s, c[1] / s, c[2] / s, s * 0.5f);
}

// Builds a matrix on every call. For many vectors, one ZeMatrixFromQuat followed by
// ZeMatrixTransformVectors does the same work with a single conversion.
void ZeQuatRotateVector(ZeVector* out, const ZeQuaternion* q, const ZeVector* v) {
    ZeMatrix m;
    ZeMatrixFromQuat(&m, q);
    ZeMatrixTransformVector(out, &m, v);
}

void ZeQuatSlerp(ZeQuaternion* out, const ZeQuaternion* a, const ZeQuaternion* b, float t) {
    kxSlerpQuaternion(F4(out), F4(a), F4(b), t);
}

// Blends the components in a straight line and rescales to unit length, so the turning speed is
// not constant in t as with a slerp. The signs of a and b are used as given: q and -q are the same
// rotation but lead to different paths. The local r lets out be a or b.
void ZeQuatNlerp(ZeQuaternion* out, const ZeQuaternion* a, const ZeQuaternion* b, float t) {
    ZeQuaternion r;
    r.Set(a->x + (b->x - a->x) * t, a->y + (b->y - a->y) * t, a->z + (b->z - a->z) * t,
          a->w + (b->w - a->w) * t);
    ZeQuatNormalize(out, &r);
}

void ZeColorFromRGBA(ZeColor* out, uint32_t rgba) {
    // About 1 / 255, which maps a byte to 0 through 1. Red is the top byte: 0xFF8000FF gives r =
    // 1, g = 0.502, b = 0, a = 1.
    const float k = 0.003921569f;
    out->r = float((rgba >> 24) & 0xFF) * k;
    out->g = float((rgba >> 16) & 0xFF) * k;
    out->b = float((rgba >> 8) & 0xFF) * k;
    out->a = float(rgba & 0xFF) * k;
}

// Rotates the word left by one byte, moving alpha from the top to the bottom: 0x80112233 becomes
// 0x11223380, the byte order ZeColorFromRGBA reads.
uint32_t ZePackedArgbToRgba(uint32_t argb) {
    return (argb << 8) | (argb >> 24);
}
