// A box turned so that three of its faces show, for the lit-box pixel tests: which faces face the
// screen (projection and view are the identity, the screen 64 x 64, looking down -z), the pixel
// at each one's centre, and the check that those faces are lit in the order of the light.
#pragma once

#include "common/lwk_math.h"
#include "lwk_gpu_testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace litbox {

// Turned 40 degrees about y, then 30 degrees about x (row vectors: the y turn first). The faces
// towards the screen are -x, +y and +z, each at its own slant.
inline void TurnedBoxMatrix(float* m) {
    const float a = 40.0f * 3.14159265f / 180.0f, b = 30.0f * 3.14159265f / 180.0f;
    const float ry[16] = {std::cos(a), 0, -std::sin(a), 0, 0, 1, 0, 0, std::sin(a), 0, std::cos(a), 0, 0, 0, 0, 1};
    const float rx[16] = {1, 0, 0, 0, 0, std::cos(b), std::sin(b), 0, 0, -std::sin(b), std::cos(b), 0, 0, 0, 0, 1};
    std::memcpy(m, rx, sizeof(rx));
    LwkMatrixPreMultiply(m, ry);
}

struct Face {
    float normal[3]; // in the world
    uint32_t x, y;   // the pixel at its centre
};

// The faces of a box of half size `half` under the matrix `m` that face the screen (+z).
inline std::vector<Face> FacesTowardsTheScreen(const float* m, float half) {
    std::vector<Face> faces;
    for (int f = 0; f < 6; ++f) {
        const float sign = f % 2 == 0 ? 1.0f : -1.0f;
        const float* axis = m + 4 * (f / 2);
        Face face{{sign * axis[0], sign * axis[1], sign * axis[2]}, 0, 0};
        if (face.normal[2] <= 0.05f) {
            continue;
        }
        face.x = uint32_t((half * face.normal[0] + m[12] + 1.0f) * 32.0f);
        face.y = uint32_t((1.0f - (half * face.normal[1] + m[13])) * 32.0f);
        faces.push_back(face);
    }
    return faces;
}

inline int Brightness(uint32_t c) {
    return int((c >> 16) & 0xFF) + int((c >> 8) & 0xFF) + int(c & 0xFF);
}

// Each face takes texel x (the ambient share + its facing to the light, at most 1): the brighter
// the more it faces the light, the ambient share alone when it faces away. `direction` is the
// light's travel (unit length).
inline void ExpectLitInTheLightsOrder(const lwktest::GpuImage& image, const std::vector<Face>& faces,
                                      const float* direction, uint32_t texel, float ambientShare) {
    std::vector<float> facing;
    std::vector<int> seen;
    for (const Face& f : faces) {
        const float d = -(f.normal[0] * direction[0] + f.normal[1] * direction[1] + f.normal[2] * direction[2]);
        facing.push_back(std::max(d, 0.0f));
        const float share = std::min(1.0f, ambientShare + facing.back());
        uint32_t want = 0xFF000000u;
        for (int shift = 0; shift < 24; shift += 8) {
            want |= uint32_t(std::lround(float((texel >> shift) & 0xFF) * share)) << shift;
        }
        const uint32_t got = image.At(f.x, f.y);
        seen.push_back(Brightness(got));
        char where[80];
        std::snprintf(where, sizeof(where), "face (%.2f, %.2f, %.2f) at %u, %u", f.normal[0], f.normal[1],
                      f.normal[2], f.x, f.y);
        EXPECT_TRUE(lwktest::NearColor(got, want, 4)) << where;
    }
    for (size_t i = 0; i < faces.size(); ++i) {
        for (size_t j = 0; j < faces.size(); ++j) {
            if (facing[i] > facing[j] + 0.05f) {
                EXPECT_GT(seen[i], seen[j] + 8) << "face " << i << " faces the light more than face " << j;
            }
        }
    }
}

} // namespace litbox
