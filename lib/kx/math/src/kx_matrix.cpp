/*
 * Builds, combines and edits 4x4 matrices for row vectors. Whole-matrix work such as products and
 * the general inverse goes through the plat::Gfx functions on local copies, and the result is
 * stored into out at the end. The row and column operations work on the float arrays directly and
 * test whether out is in to decide which untouched elements need copying. The three-angle builders
 * start from the identity and run the local rotations in place.
 */
#include "kx/kx_math.h"

#include "platform/gfx_math.h"

#include <cstring>

namespace {

// Works on a copy, so a caller may store its result over the array it loaded from.
plat::GfxMatrix Load(const float* m) {
    plat::GfxMatrix r;
    std::memcpy(r.m, m, sizeof r.m);
    return r;
}

void Store(float* out, const plat::GfxMatrix& m) {
    std::memcpy(out, m.m, sizeof m.m);
}

// Whole turns count as zero too: 0x10000 has no low bits set.
bool ZeroAngle(int32_t angle) {
    return (static_cast<uint32_t>(angle) & 0xFFFF) == 0;
}

void CopyForRotation(float* out, const float* in) {
    // In place nothing is reset, so a fourth column other than (0, 0, 0, 1) survives a rotation.
    if (out != in) {
        std::memcpy(out, in, 16 * sizeof(float));
        out[3] = out[7] = out[11] = 0.0f;
        out[15] = 1.0f;
    }
}

// Rows ra and rb (columns 0-2) become (c ra + s rb) and (c rb - s ra).
void TurnRows(float* out, const float* in, int ra, int rb, float s, float c) {
    // Both rows are read before the first write because out may be in and row rb needs the old row
    // ra. With rows 0 and 1 of the identity, s = 1 and c = 0, row 0 becomes (0, 1, 0) and row 1
    // becomes (-1, 0, 0).
    const float a0 = in[ra * 4], a1 = in[ra * 4 + 1], a2 = in[ra * 4 + 2];
    const float b0 = in[rb * 4], b1 = in[rb * 4 + 1], b2 = in[rb * 4 + 2];
    CopyForRotation(out, in);
    out[ra * 4] = c * a0 + s * b0;
    out[ra * 4 + 1] = c * a1 + s * b1;
    out[ra * 4 + 2] = c * a2 + s * b2;
    out[rb * 4] = c * b0 - s * a0;
    out[rb * 4 + 1] = c * b1 - s * a1;
    out[rb * 4 + 2] = c * b2 - s * a2;
}

} // namespace

// ---- builders -----------------------------------------------------------------------------

float* kxMakeIdentity(float* out) {
    plat::GfxMatrix m;
    plat::GfxMatrixIdentity(&m);
    Store(out, m);
    return out;
}

void kxMakeRotationX(float* out, int32_t angle) {
    plat::GfxMatrix m;
    Store(out, *plat::GfxMatrixRotationX(&m, kxAngleToRadians(angle)));
}

void kxMakeRotationY(float* out, int32_t angle) {
    plat::GfxMatrix m;
    Store(out, *plat::GfxMatrixRotationY(&m, kxAngleToRadians(angle)));
}

void kxMakeRotationZ(float* out, int32_t angle) {
    plat::GfxMatrix m;
    Store(out, *plat::GfxMatrixRotationZ(&m, kxAngleToRadians(angle)));
}

void kxMakeRotationXSinCos(float* out, float sine, float cosine) {
    kxMakeIdentity(out);
    out[5] = cosine;
    out[6] = sine;
    out[9] = -sine;
    out[10] = cosine;
}

void kxMakeRotationYSinCos(float* out, float sine, float cosine) {
    kxMakeIdentity(out);
    out[0] = cosine;
    out[2] = -sine;
    out[8] = sine;
    out[10] = cosine;
}

void kxMakeRotationZSinCos(float* out, float sine, float cosine) {
    kxMakeIdentity(out);
    out[0] = cosine;
    out[1] = sine;
    out[4] = -sine;
    out[5] = cosine;
}

void kxMakeAxisRotation(float* out, float x, float y, float z, int32_t angle) {
    const plat::GfxVector3 axis = {x, y, z};
    plat::GfxMatrix m;
    Store(out, *plat::GfxMatrixRotationAxis(&m, &axis, kxAngleToRadians(angle)));
}

void kxMatrixFromQuaternion(float* out, const float* quaternion) {
    const plat::GfxQuaternion q = {quaternion[0], quaternion[1], quaternion[2], quaternion[3]};
    plat::GfxMatrix m;
    Store(out, *plat::GfxMatrixRotationQuaternion(&m, &q));
}

void kxMakeScaling(float* out, float sx, float sy, float sz) {
    plat::GfxMatrix m;
    Store(out, *plat::GfxMatrixScaling(&m, sx, sy, sz));
}

void kxMakeTranslation(float* out, float x, float y, float z) {
    plat::GfxMatrix m;
    Store(out, *plat::GfxMatrixTranslation(&m, x, y, z));
}

void kxMakeRotationXYZ(float* out, int32_t ax, int32_t ay, int32_t az) {
    // The local rotation then runs in place, where it leaves the fourth column alone, so elements
    // 3, 7, 11 and 15 keep the values written here.
    kxMakeIdentity(out);
    kxLocalRotateXYZ(out, out, ax, ay, az);
}

void kxMakeRotationXZY(float* out, int32_t ax, int32_t ay, int32_t az) {
    kxMakeIdentity(out);
    kxLocalRotateXZY(out, out, ax, ay, az);
}

void kxMakeRotationZXY(float* out, int32_t ax, int32_t ay, int32_t az) {
    kxMakeIdentity(out);
    kxLocalRotateZXY(out, out, ax, ay, az);
}

// ---- whole-matrix operations --------------------------------------------------------------

void kxCopyMatrix(float* destination, const float* source) {
    // memcpy must not be given overlapping ranges, so copying a matrix onto itself is skipped.
    if (destination != source) {
        std::memcpy(destination, source, 16 * sizeof(float));
    }
}

void kxSetMatrixTranslation(float* matrix, const float* v) {
    matrix[12] = v[0];
    matrix[13] = v[1];
    matrix[14] = v[2];
}

void kxSetMatrixRow3(float* matrix, const float* v) {
    matrix[12] = v[0];
    matrix[13] = v[1];
    matrix[14] = v[2];
    matrix[15] = v[3];
}

void kxMultiplyMatrix(float* out, const float* a, const float* b) {
    const plat::GfxMatrix ma = Load(a);
    const plat::GfxMatrix mb = Load(b);
    plat::GfxMatrix r;
    // The operands are swapped on purpose: b is the left factor and acts on a point first. If b
    // scales by 2 and a moves x by 5, x = 1 becomes 2 and then 7.
    Store(out, *plat::GfxMatrixMultiply(&r, &mb, &ma));
}

void kxMultiplyQuaternionMatrix(float* out, const float* m, const float* quaternion) {
    float rotation[16];
    kxMatrixFromQuaternion(rotation, quaternion);
    // Passing the rotation as the second argument puts it on the left, so a point turns before m
    // applies.
    kxMultiplyMatrix(out, m, rotation);
}

void kxMultiplyAxisRotation(float* out, const float* m, float x, float y, float z, int32_t angle) {
    float rotation[16];
    kxMakeAxisRotation(rotation, x, y, z, angle);
    kxMultiplyMatrix(out, m, rotation);
}

int kxInvertMatrix(float* out, const float* in) {
    const plat::GfxMatrix m = Load(in);
    plat::GfxMatrix r;
    // r is stored only after a non-null answer, so a failed inverse in place keeps the original
    // matrix.
    if (plat::GfxMatrixInverse(&r, nullptr, &m) != nullptr) {
        Store(out, r);
    }
    return 1;
}

void kxInvertRigidMatrix(float* out, const float* in) {
    // The copy is needed because out may be in, and the transpose would overwrite elements still
    // to be read. The method holds only for an orthonormal upper 3x3: a scale of 2 would come out
    // as 2, not 0.5.
    float m[16];
    std::memcpy(m, in, sizeof m);
    const float tx = m[12], ty = m[13], tz = m[14];
    out[0] = m[0];
    out[1] = m[4];
    out[2] = m[8];
    out[3] = 0.0f;
    out[4] = m[1];
    out[5] = m[5];
    out[6] = m[9];
    out[7] = 0.0f;
    out[8] = m[2];
    out[9] = m[6];
    out[10] = m[10];
    out[11] = 0.0f;
    // Each component is minus the dot product of the translation with one original row. For rows
    // (0, 1, 0), (-1, 0, 0), (0, 0, 1) and translation (5, 0, 0) the new translation is (0, 5, 0).
    out[12] = -(tx * m[0] + ty * m[1] + tz * m[2]);
    out[13] = -(tx * m[4] + ty * m[5] + tz * m[6]);
    out[14] = -(tx * m[8] + ty * m[9] + tz * m[10]);
    out[15] = 1.0f;
}

void kxTransposeMatrix(float* out, const float* in) {
    const plat::GfxMatrix m = Load(in);
    plat::GfxMatrix r;
    Store(out, *plat::GfxMatrixTranspose(&r, &m));
}

// ---- row operations -----------------------------------------------------------------------

void kxRotateMatrixXSinCos(float* out, const float* in, float sine, float cosine) {
    TurnRows(out, in, 1, 2, sine, cosine);
}

void kxRotateMatrixYSinCos(float* out, const float* in, float sine, float cosine) {
    // row0' = c row0 - s row2, row2' = c row2 + s row0: the Z/X pattern with the sine negated.
    TurnRows(out, in, 0, 2, -sine, cosine);
}

void kxRotateMatrixZSinCos(float* out, const float* in, float sine, float cosine) {
    TurnRows(out, in, 0, 1, sine, cosine);
}

void kxRotateMatrixX(float* out, const float* in, int32_t angle) {
    // This path carries the fourth column over unchanged, while a real turn into another array
    // resets it.
    if (ZeroAngle(angle)) {
        kxCopyMatrix(out, in);
        return;
    }
    float s, c;
    kxSinCos(angle, &s, &c);
    kxRotateMatrixXSinCos(out, in, s, c);
}

void kxRotateMatrixY(float* out, const float* in, int32_t angle) {
    if (ZeroAngle(angle)) {
        kxCopyMatrix(out, in);
        return;
    }
    float s, c;
    kxSinCos(angle, &s, &c);
    kxRotateMatrixYSinCos(out, in, s, c);
}

void kxRotateMatrixZ(float* out, const float* in, int32_t angle) {
    if (ZeroAngle(angle)) {
        kxCopyMatrix(out, in);
        return;
    }
    float s, c;
    kxSinCos(angle, &s, &c);
    kxRotateMatrixZSinCos(out, in, s, c);
}

void kxLocalRotateXYZ(float* out, const float* in, int32_t ax, int32_t ay, int32_t az) {
    // Only this first call can see out differ from in; the next two work in place. Whether the
    // fourth column is reset therefore depends on az alone: with az = 0 it is carried over even if
    // ax and ay turn. Each step multiplies on the left, so the turn applied last is the first a
    // point meets.
    kxRotateMatrixZ(out, in, az);
    kxRotateMatrixY(out, out, ay);
    kxRotateMatrixX(out, out, ax);
}

void kxLocalRotateXZY(float* out, const float* in, int32_t ax, int32_t ay, int32_t az) {
    // As in kxLocalRotateXYZ, the first call does the copying, so here ay decides whether the
    // fourth column is reset.
    kxRotateMatrixY(out, in, ay);
    kxRotateMatrixZ(out, out, az);
    kxRotateMatrixX(out, out, ax);
}

void kxLocalRotateZXY(float* out, const float* in, int32_t ax, int32_t ay, int32_t az) {
    kxRotateMatrixY(out, in, ay);
    kxRotateMatrixX(out, out, ax);
    kxRotateMatrixZ(out, out, az);
}

void kxScaleMatrix(float* out, const float* in, float sx, float sy, float sz) {
    const float scale[3] = {sx, sy, sz};
    // Row 3 is left out because the scale acts before in: a translation of 5 stays 5 with sx = 2,
    // where kxPreScaleMatrix would make it 10.
    for (int r = 0; r < 3; ++r) {
        out[r * 4] = in[r * 4] * scale[r];
        out[r * 4 + 1] = in[r * 4 + 1] * scale[r];
        out[r * 4 + 2] = in[r * 4 + 2] * scale[r];
        out[r * 4 + 3] = 0.0f;
    }
    if (out != in) {
        out[12] = in[12];
        out[13] = in[13];
        out[14] = in[14];
        out[15] = 1.0f;
    }
}

void kxTranslateMatrix(float* out, const float* in, float x, float y, float z) {
    if (out != in) {
        std::memcpy(out, in, 16 * sizeof(float));
        out[3] = out[7] = out[11] = 0.0f;
    }
    for (int c = 0; c < 3; ++c) {
        // Reads rows 0-2 and writes only row 3, so no term sees a changed value. With row 0 = (2,
        // 0, 0), translation x 5 and x = 3, element 12 becomes 5 + 3 x 2 = 11.
        out[12 + c] += x * out[c] + y * out[4 + c] + z * out[8 + c];
    }
    out[15] = 1.0f;
}

void kxPreScaleMatrix(float* out, float sx, float sy, float sz, const float* in) {
    // All four rows take part, since this scale acts after in and so must stretch the translation
    // as well.
    for (int r = 0; r < 4; ++r) {
        out[r * 4] = in[r * 4] * sx;
        out[r * 4 + 1] = in[r * 4 + 1] * sy;
        out[r * 4 + 2] = in[r * 4 + 2] * sz;
        if (out != in) {
            out[r * 4 + 3] = in[r * 4 + 3];
        }
    }
}

void kxPreTranslateMatrix(float* out, float tx, float ty, float tz, const float* in) {
    for (int r = 0; r < 4; ++r) {
        // The fourth column weights the shift. In an affine matrix it is 0 for the axis rows and 1
        // for row 3, so only the translation moves: 5 with tx = 3 becomes 8, whatever the axes'
        // scale.
        const float w = in[r * 4 + 3];
        out[r * 4] = in[r * 4] + w * tx;
        out[r * 4 + 1] = in[r * 4 + 1] + w * ty;
        out[r * 4 + 2] = in[r * 4 + 2] + w * tz;
        out[r * 4 + 3] = w;
    }
}

void kxMultiplyProjection(float* out, const float* projection, const float* in) {
    // The projection is read in full before any write, because out may be the same array.
    const float p0 = projection[0], p5 = projection[5], p10 = projection[10], p11 = projection[11];
    const float p12 = projection[12], p13 = projection[13], p14 = projection[14], p15 = projection[15];
    for (int r = 0; r < 4; ++r) {
        const float c0 = in[r * 4], c1 = in[r * 4 + 1], c2 = in[r * 4 + 2];
        out[r * 4] = c0 * p0;
        out[r * 4 + 1] = c1 * p5;
        out[r * 4 + 2] = c2 * p10;
        out[r * 4 + 3] = c2 * p11;
    }
    // The fourth column of in is never read; it is taken as 0, 0, 0, 1, so the projection's last
    // row adds to row 3 alone. With p10 = 1, p11 = 1, p14 = -1, p15 = 0 and a z translation of 10,
    // element 14 becomes 9 and element 15 becomes 10.
    out[12] += p12;
    out[13] += p13;
    out[14] += p14;
    out[15] += p15;
}
