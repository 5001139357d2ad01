/*
 * Inverts the 3x3 part through its cofactors and then carries the translation through that
 * inverse, working from local copies so that the matrix can be overwritten in place.
 */
#include "kernel/lwk_affine.h"

#include <cstring>

void LwkInvertAffineMatrix(float* m) {
    const float a = m[0], b = m[1], c = m[2];
    const float d = m[4], e = m[5], f = m[6];
    const float g = m[8], h = m[9], i = m[10];
    // Cofactors of the first column of the inverse (the first row's minors).
    const float c00 = e * i - f * h;
    const float c01 = f * g - d * i;
    const float c02 = d * h - e * g;
    const float det = a * c00 + b * c01 + c * c02;
    // Compared exactly, so a very small determinant is still inverted.
    if (det == 0.0f) {
        std::memset(m, 0, 16 * sizeof(float));
        return;
    }
    const float r = 1.0f / det;
    float inv[9];
    inv[0] = c00 * r;
    inv[1] = (c * h - b * i) * r;
    inv[2] = (b * f - c * e) * r;
    inv[3] = c01 * r;
    inv[4] = (a * i - c * g) * r;
    inv[5] = (c * d - a * f) * r;
    inv[6] = c02 * r;
    inv[7] = (b * g - a * h) * r;
    inv[8] = (a * e - b * d) * r;
    // Copied first because m[12] to m[14] are overwritten one by one below. Scale 2 with
    // translation x 4: det 8, inv[0] 4 / 8 = 0.5, new m[12] -2.
    const float tx = m[12], ty = m[13], tz = m[14];
    for (int row = 0; row < 3; ++row) {
        m[row * 4 + 0] = inv[row * 3 + 0];
        m[row * 4 + 1] = inv[row * 3 + 1];
        m[row * 4 + 2] = inv[row * 3 + 2];
        m[row * 4 + 3] = 0.0f;
    }
    m[12] = -(tx * inv[0] + ty * inv[3] + tz * inv[6]);
    m[13] = -(tx * inv[1] + ty * inv[4] + tz * inv[7]);
    m[14] = -(tx * inv[2] + ty * inv[5] + tz * inv[8]);
    m[15] = 1.0f;
}
