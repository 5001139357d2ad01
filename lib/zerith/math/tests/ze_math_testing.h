// Helpers shared by the math tests.
#pragma once

#include "zerith/ze_math.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zetest {

// Returns by value so that a test can initialise a const matrix with it.
inline ZeMatrix Identity() {
    ZeMatrix m;
    ZeMatrixIdentity(&m);
    return m;
}

// w defaults to 1, and tests pass another value where they check how an input w is treated.
inline ZeVector Vec(float x, float y, float z, float w = 1.0f) {
    return ZeVector{x, y, z, w};
}

// p x m with the translation.
inline ZeVector Point(const ZeMatrix& m, ZeVector p) {
    // p is a copy, so out never shares storage with the input here.
    ZeVector out;
    ZeMatrixTransformPoint(&out, &m, &p);
    return out;
}

inline ::testing::AssertionResult Near3(float gx, float gy, float gz, float x, float y, float z,
                                        float tolerance) {
    // The bounds are inclusive, so a tolerance of 0 asks for equal values. A NaN makes a
    // comparison false and fails the check.
    if (std::fabs(gx - x) <= tolerance && std::fabs(gy - y) <= tolerance && std::fabs(gz - z) <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "(" << gx << ", " << gy << ", " << gz << ") is not within "
                                         << tolerance << " of (" << x << ", " << y << ", " << z << ")";
}

inline ::testing::AssertionResult NearVec(const ZeVector& v, float x, float y, float z,
                                          float tolerance = 1e-5f) {
    // w is not compared, so tests that care about it check it separately.
    return Near3(v.x, v.y, v.z, x, y, z, tolerance);
}

inline ::testing::AssertionResult NearQuat(const ZeQuaternion& q, float x, float y, float z, float w,
                                           float tolerance = 1e-5f) {
    if (std::fabs(q.w - w) > tolerance) {
        // w is reported on its own because Near3 prints three components.
        return ::testing::AssertionFailure() << "w " << q.w << " is not within " << tolerance << " of " << w;
    }
    return Near3(q.x, q.y, q.z, x, y, z, tolerance);
}

inline ::testing::AssertionResult NearMatrix(const ZeMatrix& a, const ZeMatrix& b, float tolerance) {
    for (int i = 0; i < 16; ++i) {
        // Written as a negated <= so that a NaN element counts as a mismatch. Reporting stops at
        // the first element that differs.
        if (!(std::fabs(a.m[i] - b.m[i]) <= tolerance)) {
            return ::testing::AssertionFailure() << "element " << i << ": " << a.m[i] << " vs " << b.m[i];
        }
    }
    return ::testing::AssertionSuccess();
}

} // namespace zetest
