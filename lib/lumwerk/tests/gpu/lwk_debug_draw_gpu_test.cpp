// Debug shapes on the GL driver with an identity projection (world x, y in -1..1 across the
// screen): a segment and a circle light the pixels where they are projected and nothing far
// from them.
#include "common/lwk_debug_draw.h"
#include "common/lwk_device.h"
#include "common/lwk_env.h"
#include "lwk_primitive_gpu_testing.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using lwktest::NearColor;

constexpr uint32_t kBackground = 0xFF000000u;

// Whether a pixel within one of (x, y) differs from the background.
bool LitNear(const lwktest::GpuImage& image, int x, int y) {
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            if (!NearColor(image.At(uint32_t(x + dx), uint32_t(y + dy)), kBackground, 8)) {
                return true;
            }
        }
    }
    return false;
}

TEST(DebugDrawGpu, ASegmentAndACircleLandWhereProjected) {
    lwktest::PrimitiveGpu t;
    ASSERT_TRUE(t.Ok());
    t.env->SetDrawColor(0xFFFFFFFFu);

    t.gpu.Clear(kBackground);
    const float a[3] = {-0.5f, 0.5f, 0.5f};
    const float b[3] = {0.5f, 0.5f, 0.5f};
    ASSERT_EQ(LwkDebugDrawSegment(a, b), 1);
    LwkGetDevice()->EndFrame();
    lwktest::GpuImage image = t.gpu.ReadRenderTarget();
    // y 0.5 is a quarter of the way down from the top; x from 16 to 48.
    EXPECT_TRUE(LitNear(image, 32, 16));
    EXPECT_TRUE(LitNear(image, 20, 16));
    EXPECT_FALSE(LitNear(image, 32, 48)) << "nothing in the lower half";
    EXPECT_FALSE(LitNear(image, 6, 16)) << "nothing past the segment's end";

    t.gpu.Clear(kBackground);
    ASSERT_EQ(LwkDebugDrawCircle(0.5f, 64, 0xFFFFFFFFu, -1.0f, -1.0f), 1);
    LwkGetDevice()->EndFrame();
    image = t.gpu.ReadRenderTarget();
    for (int k = 0; k < 8; ++k) {
        const float angle = float(k) * 3.14159265f / 4.0f;
        const int x = int(std::lround(32.0f + 16.0f * std::sin(angle)));
        const int y = int(std::lround(32.0f - 16.0f * std::cos(angle)));
        EXPECT_TRUE(LitNear(image, x, y)) << "point " << k;
    }
    EXPECT_FALSE(LitNear(image, 32, 32)) << "the centre stays empty";
}

} // namespace
