// Helpers shared by the math sources; not part of the library's interface.
#pragma once

#include <cmath>
#include <cstdint>

namespace kx_internal {

// Square root that answers minus the root of the magnitude for a negative input.
inline float SignedSqrt(float x) {
    return x < 0.0f ? -std::sqrt(-x) : std::sqrt(x);
}

} // namespace kx_internal

namespace kx_internal {

// Truncates a count of angle units toward zero; a NaN gives 0 and values past the 32-bit range
// saturate.
inline int32_t TruncateUnits(float units) {
    if (std::isnan(units)) {
        return 0;
    }
    if (units >= 2147483648.0f) {
        return INT32_MAX;
    }
    if (units <= -2147483648.0f) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(units);
}

} // namespace kx_internal
