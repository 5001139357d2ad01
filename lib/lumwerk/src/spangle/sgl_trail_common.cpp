/*
 * Moves a world matrix by the camera's position, brought to a given length and turned into the
 * matrix's axes, and cuts a float down to a 0-255 alpha factor.
 */
#include "spangle/sgl_trail_common.h"

#include "common/lwk_camera.h"
#include "common/lwk_env.h"
#include "spangle/sgl_particle_common.h"

#include <cmath>

void SglApplyCameraOffset(float* world, float offset) {
    LwkEnv* env = LwkGetEnv();
    // The test is negated so that a NaN offset also returns here.
    if (!(std::fabs(offset) > kSglTiny) || env == nullptr || env->GetCamera() == nullptr) {
        return;
    }
    float v[4];
    env->GetCamera()->GetPosition(v);
    SglUnit3(v);
    v[0] *= offset, v[1] *= offset, v[2] *= offset;
    float moved[3];
    SglRotateVector(world, v, moved);
    world[12] += moved[0];
    world[13] += moved[1];
    world[14] += moved[2];
    world[15] = 1.0f;
}

uint32_t SglAlphaFactor(float value) {
    if (!(value > 0.0f)) {
        return 0;
    }
    return value >= 255.0f ? 255u : uint32_t(value);
}
