/*
 * Converts between angle units and radians and reads sines and cosines from a quarter-wave table.
 * In a lookup, bits 14-15 of the angle pick the quarter turn, bits 4-13 the entry and bits 0-3 the
 * weight toward its neighbour. Mirroring and negation supply the other three quarters.
 */
#include "kx/kx_math.h"

#include "kx_math_internal.h"

#include <cstdint>

namespace {

// Interpolation weights between neighbouring table entries: k / 16.
const float kWeights[16] = {0.0f, 0.0625f, 0.125f, 0.1875f, 0.25f, 0.3125f, 0.375f, 0.4375f,
                            0.5f, 0.5625f, 0.625f, 0.6875f, 0.75f, 0.8125f, 0.875f, 0.9375f};

} // namespace

float kxAngleToRadians(int32_t angle) {
    // The int16_t step makes 0xC000 count as -16384, so it gives about -pi/2 rather than 3 pi/2.
    return static_cast<float>(static_cast<int16_t>(static_cast<uint16_t>(angle))) * KX_ANGLE_TO_RADIAN;
}

int32_t kxRadiansToAngle(float radians) {
    return kx_internal::TruncateUnits(radians * KX_RADIAN_TO_ANGLE);
}

float kxSin(int32_t angle) {
    const uint32_t a = static_cast<uint32_t>(angle);
    const uint32_t i = (a >> 4) & 1023;
    const uint32_t k = a & 15;
    const uint32_t quadrant = (a >> 14) & 3;
    float v;
    float next;
    if ((quadrant & 1) == 0) {
        v = kxSineTable[i];
        next = kxSineTable[i + 1];
    } else {
        // Odd quarters read the table backwards: 0x4010 has i = 1, so it starts at entry 1023 and
        // interpolates toward 1022.
        v = kxSineTable[1024 - i];
        next = kxSineTable[1023 - i];
    }
    if (k != 0) {
        v = v + (next - v) * kWeights[k];
    }
    return quadrant >= 2 ? -v : v;
}

float kxCos(int32_t angle) {
    return kxSin(static_cast<int32_t>(static_cast<uint32_t>(angle) + 0x4000u));
}

void kxSinCos(int32_t angle, float* sine, float* cosine) {
    const uint32_t u = static_cast<uint32_t>(angle) & 0xFFFF;
    const uint32_t i = (u >> 4) & 1023;
    const uint32_t k = u & 15;
    float s = kxSineTable[i];
    // The first-quarter cosine is the same table read from its far end.
    float c = kxSineTable[1024 - i];
    if (k != 0) {
        s += (kxSineTable[i + 1] - s) * kWeights[k];
        c += (kxSineTable[1023 - i] - c) * kWeights[k];
    }
    switch (u >> 14) {
    case 0:
        *sine = s;
        *cosine = c;
        break;
    case 1:
        *sine = c;
        *cosine = -s;
        break;
    case 2:
        *sine = -s;
        *cosine = -c;
        break;
    default:
        *sine = -c;
        *cosine = s;
        break;
    }
}
