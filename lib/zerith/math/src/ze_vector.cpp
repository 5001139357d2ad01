/*
 * Implements the vector types' arithmetic, with the float geometry going through free functions
 * that wrap the kx routines. Those routines receive a pointer to x, so x, y and z have to be
 * consecutive floats. A null last operand makes the output double as an input, and the compound
 * operators and Normalize of ZeVector are built on that. Integer triples take their own path
 * through 64-bit sums that wrap back to 32 bits.
 */
#include "zerith/ze_math.h"

#include "kx/kx_math.h"

namespace {

// Wrapping 32-bit arithmetic for angle triples.
int32_t Wrap(int64_t value) {
    // Going through unsigned keeps just the low 32 bits: 2147483647 + 1 comes back as -2147483648.
    return int32_t(uint32_t(uint64_t(value)));
}

} // namespace

// ---- free vector functions ------------------------------------------------------------------

void ZeVecAdd(ZeVector* out, const ZeVector* a, const ZeVector* b) {
    if (b == nullptr) {
        // With b null this is out = out + a, which is what operator+= asks for.
        kxAddVector(&out->x, &out->x, &a->x);
    } else {
        kxAddVector(&out->x, &a->x, &b->x);
    }
}

void ZeVecSub(ZeVector* out, const ZeVector* a, const ZeVector* b) {
    if (b == nullptr) {
        // The order matters here: a is taken away from out, not out from a.
        kxSubtractVector(&out->x, &out->x, &a->x);
    } else {
        kxSubtractVector(&out->x, &a->x, &b->x);
    }
}

void ZeVecScale(ZeVector* out, float s, const ZeVector* in) {
    kxScaleVector(&out->x, in == nullptr ? &out->x : &in->x, s);
}

void ZeVecCross(ZeVector* out, const ZeVector* a, const ZeVector* b) {
    if (b == nullptr) {
        // Swapping the operands would flip the sign of the result, so out stays on the left.
        kxCrossVector(&out->x, &out->x, &a->x);
    } else {
        kxCrossVector(&out->x, &a->x, &b->x);
    }
}

float ZeVecDot(const ZeVector* a, const ZeVector* b) {
    return kxDotVector(&a->x, &b->x);
}

float ZeVecLength(const ZeVector* v) {
    return kxVectorLength(&v->x);
}

void ZeVecLerp(ZeVector* out, const ZeVector* a, const ZeVector* b, float t) {
    const float u = 1.0f - t;
    // All three results are computed before the first store, so out may be a or b. t is not
    // clamped, and w is not written. With a.x = 0, b.x = 8 and t = 0.25 the x result is 2.
    const float x = a->x * u + b->x * t;
    const float y = a->y * u + b->y * t;
    const float z = a->z * u + b->z * t;
    out->x = x;
    out->y = y;
    out->z = z;
}

void ZeVecNormalize(ZeVector* out, const ZeVector* in) {
    const ZeVector* source = in == nullptr ? out : in;
    const float squared = kxVectorLengthSq(&source->x);
    // A zero vector has no direction and is passed through as it is, which also covers vectors so
    // short that their squared length underflows to 0. A squared length of exactly 1 needs no
    // scaling. In place, both cases leave the vector untouched.
    if (squared == 0.0f || squared == 1.0f) {
        if (source != out) {
            ZeVecCopy(out, source);
        }
        return;
    }
    kxNormalizeVector(&out->x, &source->x);
}

void ZeVecCopy(ZeVector* dst, const ZeVector* src) {
    kxCopyVector4(&dst->x, &src->x);
}

// ---- ZeVector ---------------------------------------------------------------------------------

ZeVector ZeVector::operator+(const ZeVector& other) const {
    // Starting from a copy gives r this vector's value in any component the kx call does not
    // write.
    ZeVector r = *this;
    ZeVecAdd(&r, this, &other);
    return r;
}

ZeVector ZeVector::operator-(const ZeVector& other) const {
    ZeVector r = *this;
    ZeVecSub(&r, this, &other);
    return r;
}

ZeVector ZeVector::operator*(float s) const {
    ZeVector r = *this;
    ZeVecScale(&r, s, nullptr);
    return r;
}

ZeVector ZeVector::operator/(float s) const {
    // One reciprocal serves all components, so the last bit can differ from a true division, and s
    // = 0 scales by infinity.
    return *this * (1.0f / s);
}

ZeVector ZeVector::Negated() const {
    // The copy carries w over with its sign unchanged.
    ZeVector r = *this;
    r.x = -x;
    r.y = -y;
    r.z = -z;
    return r;
}

ZeVector& ZeVector::operator+=(const ZeVector& other) {
    ZeVecAdd(this, &other, nullptr);
    return *this;
}

ZeVector& ZeVector::operator-=(const ZeVector& other) {
    ZeVecSub(this, &other, nullptr);
    return *this;
}

ZeVector& ZeVector::operator*=(float s) {
    ZeVecScale(this, s, nullptr);
    return *this;
}

void ZeVector::Set(float x_, float y_, float z_) {
    // w keeps its old value, whereas Clear zeroes it too.
    x = x_;
    y = y_;
    z = z_;
}

void ZeVector::Clear() {
    x = y = z = w = 0.0f;
}

float ZeVector::Length() const {
    return ZeVecLength(this);
}

float ZeVector::LengthSq() const {
    return ZeVecDot(this, this);
}

void ZeVector::Normalize() {
    ZeVecNormalize(this, nullptr);
}

void ZeVector::Lerp(const ZeVector* a, const ZeVector* b, float t) {
    ZeVecLerp(this, a, b, t);
}

void ZeVector::RotatePair(float* pair, const ZeMatrix* m) {
    // pair is six consecutive floats holding two vectors, each rotated in place.
    kxRotateVector(pair, pair, m->m);
    kxRotateVector(pair + 3, pair + 3, m->m);
}

// ---- ZeVector3 --------------------------------------------------------------------------------

ZeVector3& ZeVector3::Set(float x_, float y_, float z_) {
    x = x_;
    y = y_;
    z = z_;
    return *this;
}

void ZeVector3::Clear() {
    x = y = z = 0.0f;
}

void ZeVector3::MultiplyInto(ZeVector3* out, const ZeVector3& other) const {
    // The products are evaluated before Set stores anything, so out may be this object, as
    // operator*= needs.
    out->Set(x * other.x, y * other.y, z * other.z);
}

void ZeVector3::DivideInto(ZeVector3* out, const ZeVector3& other) const {
    out->Set(x / other.x, y / other.y, z / other.z);
}

ZeVector3& ZeVector3::operator*=(const ZeVector3& other) {
    MultiplyInto(this, other);
    return *this;
}

ZeVector3& ZeVector3::operator/=(const ZeVector3& other) {
    DivideInto(this, other);
    return *this;
}

void ZeVector3::Add(float dx, float dy, float dz) {
    Set(x + dx, y + dy, z + dz);
}

void ZeVector3::Sub(float dx, float dy, float dz) {
    Set(x - dx, y - dy, z - dz);
}

void ZeVector3::Mul(float sx, float sy, float sz) {
    Set(x * sx, y * sy, z * sz);
}

void ZeVector3::Div(float sx, float sy, float sz) {
    // Divides each component directly, unlike the scalar operator/=, which multiplies by a
    // reciprocal.
    Set(x / sx, y / sy, z / sz);
}

ZeVector3& ZeVector3::operator/=(float s) {
    const float r = 1.0f / s;
    return Set(x * r, y * r, z * r);
}

void ZeVector3::Normalize() {
    // ZeVecNormalize works on a ZeVector, so the components travel through a temporary whose w is
    // dropped afterwards.
    ZeVector v = {x, y, z, 1.0f};
    ZeVecNormalize(&v, nullptr);
    Set(v.x, v.y, v.z);
}

// ---- ZeVector3i -------------------------------------------------------------------------------

void ZeVector3i::Difference(ZeVector3i* out, const ZeVector3i& other) const {
    *out = {Wrap(int64_t(x) - other.x), Wrap(int64_t(y) - other.y), Wrap(int64_t(z) - other.z)};
}

// The temporary triple is complete before it is assigned, so out may be either operand.
void ZeVector3i::Sum(ZeVector3i* out, const ZeVector3i& other) const {
    *out = {Wrap(int64_t(x) + other.x), Wrap(int64_t(y) + other.y), Wrap(int64_t(z) + other.z)};
}

// Negating -2147483648 wraps back to the same value.
void ZeVector3i::Negate(ZeVector3i* out) const {
    *out = {Wrap(-int64_t(x)), Wrap(-int64_t(y)), Wrap(-int64_t(z))};
}

ZeVector3i& ZeVector3i::operator+=(const ZeVector3i& other) {
    Sum(this, other);
    return *this;
}

ZeVector3i& ZeVector3i::operator-=(const ZeVector3i& other) {
    Difference(this, other);
    return *this;
}

int32_t ZeVector3i::Add(int32_t dx, int32_t dy, int32_t dz) {
    *this += ZeVector3i{dx, dy, dz};
    // Returns the argument, not the new z: adding (1, 2, 3) to (10, 20, 30) leaves z at 33 and
    // returns 3.
    return dz;
}

int32_t ZeVector3i::Sub(int32_t dx, int32_t dy, int32_t dz) {
    *this -= ZeVector3i{dx, dy, dz};
    // As in Add, the return value is the step in z and not the difference.
    return dz;
}

// ---- ZeVector2 --------------------------------------------------------------------------------

void ZeVector2::Set(float x_, float y_) {
    x = x_;
    y = y_;
}
