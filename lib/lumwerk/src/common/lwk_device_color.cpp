// Colour operations of the device layer.
#include "common/lwk_device.h"

#include "common/lwk_math.h"

#include <cmath>

namespace {

uint32_t Channel(uint32_t colour, int shift) {
    return (colour >> shift) & 0xFFu;
}

// A float channel truncated toward zero, low 8 bits kept. Values no 32-bit integer holds (and
// NaN) give 0 instead of an undefined conversion.
uint32_t TruncByte(float value) {
    // The test is negated because NaN fails comparisons, so it lands in the return 0 branch with
    // the oversized values.
    if (!(std::fabs(value) < 2147483648.0f))
        return 0;
    return uint32_t(int32_t(value)) & 0xFFu;
}

constexpr int kShifts[4] = {24, 16, 8, 0}; // A, R, G, B

} // namespace

// t isn't clamped here. A channel that leaves 0..255 wraps instead of saturating: 300 comes out as
// 44, and -1 as 255.
uint32_t LwkColorLerp(uint32_t a, uint32_t b, float t) {
    uint32_t out = 0;
    for (int shift : kShifts)
        out |= TruncByte(LwkLerpF(float(Channel(a, shift)), float(Channel(b, shift)), t)) << shift;
    return out;
}

uint32_t LwkColorBlend(uint32_t a, uint32_t b, int32_t mode) {
    switch (mode) {
    case 0:
        return b;
    case 5:
        return a;
    case 6:
        return (b & 0xFF000000u) | (a & 0x00FFFFFFu);
    case 7:
        return (a & 0xFF000000u) | (b & 0x00FFFFFFu);
    case 1:
    case 2:
    case 3:
    case 4:
        break;
    // Rejecting unknown modes here means the default case of the inner switch can only be mode 4.
    default:
        return 0xFFFFFFFFu;
    }
    uint32_t out = 0;
    for (int shift : kShifts) {
        uint32_t ca = Channel(a, shift), cb = Channel(b, shift), c = 0;
        switch (mode) {
        case 1:
            c = ca + cb > 255 ? 255 : ca + cb;
            break;
        case 2:
            c = ca > cb ? ca - cb : 0;
            break;
        case 3:
            c = (ca + cb) / 2;
            break;
        default:
            // Multiply scaled so that 255 leaves the other channel unchanged: 128 with 128 gives
            // 16384 / 255 = 64.
            c = ca * cb / 255;
            break;
        }
        out |= c << shift;
    }
    return out;
}

uint32_t LwkColorRandom(uint32_t a, uint32_t b) {
    uint32_t out = 0;
    // The mask keeps a drawn value from spilling into the neighbouring channels.
    for (int shift : {16, 8, 0, 24}) // drawn R, G, B, then A
        out |= (uint32_t(LwkRandomRangeI(int32_t(Channel(a, shift)), int32_t(Channel(b, shift)))) & 0xFFu) << shift;
    return out;
}

uint32_t LwkColorWave(uint32_t a, uint32_t b, int32_t angle) {
    float s = LwkSin16(angle);
    uint32_t out = 0;
    for (int shift : kShifts) {
        float ca = float(Channel(a, shift)), cb = float(Channel(b, shift));
        // s moves each channel about the midpoint: -1 gives a, 1 gives b, and 0 with channels 0
        // and 255 gives 127.5, cut to 127.
        out |= TruncByte((cb - ca) * 0.5f * s + (ca + cb) * 0.5f) << shift;
    }
    return out;
}
