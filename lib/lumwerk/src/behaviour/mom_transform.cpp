/*
 * Turns degrees, time-source words and camera-space vectors into what the matrix and clock calls
 * take, holding no state of its own.
 */
#include "behaviour/mom_transform.h"

#include "behaviour/lwk_momentum.h"
#include "common/lwk_env.h"
#include "common/lwk_math.h"
#include "kernel/lwk_affine.h"

#include <cstring>

int32_t MomAngle(float degrees) {
    return LwkDegreesToAngle16(degrees) & 0xFFFF;
}

void MomPreRotateDegrees(float* m, const float* degrees) {
    LwkMatrixPreRotateXYZ(m, MomAngle(degrees[0]), MomAngle(degrees[1]), MomAngle(degrees[2]));
}

float MomSourceTime(LwkSpangle* spangle, int32_t source) {
    switch (source) {
    case 1:
        return LwkSpangleGetCoreTime(spangle);
    case 2:
        return LwkSpangleGetStampedCoreTime(spangle);
    case 3:
        return LwkSpangleGetParentCoreTime(spangle);
    default:
        return 0.0f;
    }
}

bool MomCameraPoint(const float* v, float* out) {
    LwkEnv* env = LwkGetEnv();
    if (env == nullptr) {
        return false;
    }
    float inv[16];
    // The inverse is made in a copy, because LwkInvertAffineMatrix works in place and the
    // environment's own view matrix must stay as it is.
    std::memcpy(inv, env->GetViewMatrix(), sizeof(inv));
    LwkInvertAffineMatrix(inv);
    const float x = v[0], y = v[1], z = v[2];
    for (int j = 0; j < 3; ++j) {
        out[j] = x * inv[j] + y * inv[4 + j] + z * inv[8 + j] + inv[12 + j];
    }
    return true;
}

bool MomCameraOffset(const float* v, float* out) {
    LwkEnv* env = LwkGetEnv();
    if (env == nullptr) {
        return false;
    }
    const float* view = env->GetViewMatrix();
    const float x = v[0], y = v[1], z = v[2];
    // Multiplying by the rows applies the transpose, which undoes the view's rotation without an
    // inverse as long as the view carries no scale.
    for (int i = 0; i < 3; ++i) {
        out[i] = x * view[i * 4] + y * view[i * 4 + 1] + z * view[i * 4 + 2];
    }
    return true;
}
