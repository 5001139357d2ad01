#include "zerith/ze_dof.h"

#include "zerith/ze_env.h"
#include "zerith/ze_sort.h"
#include "ze_filter_testing.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using zetest::FilterWorld;

// Focus-band encoding and the composition's blur rates, including the degenerate bands.
TEST(ZeDofTest, FocusEncodingAndBlurRates) {
    float high = -1, low = -1;
    EXPECT_FLOAT_EQ(ZeDepthTo16(0.5f, &high, &low), 0.5f);
    EXPECT_FLOAT_EQ(high, 128.0f / 255.0f);
    EXPECT_EQ(low, 0.0f);
    EXPECT_FLOAT_EQ(ZeDepthTo16(0.25f + 3.0f / 65536.0f, &high, &low), 0.25f + 3.0f / 65536.0f);
    EXPECT_FLOAT_EQ(high, 64.0f / 255.0f);
    EXPECT_FLOAT_EQ(low, 3.0f / 255.0f);
    EXPECT_EQ(ZeDepthTo16(-2.0f, &high, &low), 0.0f); // no overflow on out-of-range input

    struct Focus {
        float near_depth, far_depth;
        float out[4];
    };
    const Focus cases[] = {
        // Equal ends: slope clamped to 16, band centred at 0.5 - 1/32.
        {0.5f, 0.5f, {120.0f / 255.0f, 1.0f, 0.0f, 16.0f / 255.0f}},
        {0.25f, 0.75f, {64.0f / 255.0f, 2.0f / 16.0f, 0.0f, 2.0f / 255.0f}},
        // Reversed and out-of-range ends are ordered and clamped first.
        {0.75f, 0.25f, {64.0f / 255.0f, 2.0f / 16.0f, 0.0f, 2.0f / 255.0f}},
        {-1.0f, 0.5f, {0.0f, 2.0f / 16.0f, 0.0f, 2.0f / 255.0f}},
    };
    for (const Focus& c : cases) {
        SCOPED_TRACE(std::to_string(c.near_depth) + ".." + std::to_string(c.far_depth));
        float out[4];
        ZeFocusParams(c.near_depth, c.far_depth, &out[0], &out[1], &out[2], &out[3]);
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(out[i], c.out[i]) << i;
        }
    }

    struct Rates {
        float a, b, c, d, near_rate, far_rate;
    };
    const Rates rates[] = {
        {0.1f, 0.3f, 0.5f, 0.9f, 5.0f, 2.5f},
        {0.3f, 0.3f, 0.5f, 0.5f, 1e24f, 1e24f}, // hard edges
        {0.4f, 0.3f, 0.6f, 0.5f, 1e24f, 1e24f}, // reversed ends
    };
    for (const Rates& r : rates) {
        float n = 0, f = 0;
        ZeDofBlurRates(r.a, r.b, r.c, r.d, &n, &f);
        EXPECT_FLOAT_EQ(n, r.near_rate);
        EXPECT_FLOAT_EQ(f, r.far_rate);
    }
}

// A projection whose depth term is zero would divide 0 by 0; the guard keeps the depth finite.
TEST(ZeDofTest, ViewDepthStaysFiniteForADegenerateProjection) {
    float proj[16] = {};
    proj[10] = 1.0f;
    for (int aura : {0, 1}) {
        const float depth = ZeViewDepth(proj, 10.0f, aura);
        EXPECT_TRUE(std::isfinite(depth)) << aura;
        EXPECT_FLOAT_EQ(depth, 1.0f) << aura;
    }
}

TEST(ZeDofTest, QueuedFiltersCopyTheirParameters) {
    FilterWorld world;
    ASSERT_EQ(world.library.result, 1);
    ZeEnv env(2);
    ASSERT_FALSE(env.IsFailed());

    ZeDofParams dof{};
    dof.b = 3.0f;
    ZeAuraParams aura{};
    aura.rate_cur = 0.25f;
    EXPECT_EQ(env.QueueDepthOfField(nullptr), 0);
    ASSERT_EQ(env.QueueDepthOfField(&dof), 1);
    ASSERT_EQ(env.QueueAura(&aura), 1);
    EXPECT_EQ(env.QueueAura(&aura), 0); // draw list full
    dof.b = 0.0f;
    aura.rate_cur = 0.0f;
    EXPECT_EQ(static_cast<const ZeDofParams*>(env.GetEntry(0)->GetUserData())->b, 3.0f);
    EXPECT_EQ(static_cast<const ZeAuraParams*>(env.GetEntry(1)->GetUserData())->rate_cur, 0.25f);
    // No bound frame buffer: both filters give up and the entries still answer 1.
    EXPECT_EQ(env.GetEntry(0)->DrawEntry(0), 1);
    EXPECT_EQ(env.GetEntry(1)->DrawEntry(0), 1);
    env.EndFrame();
}

TEST(ZeDofTest, AuraHistoryAlternatesFromBufferThree) {
    ZeAuraReleaseTextures();
    EXPECT_EQ(ZeAuraTakeHistory(), 3);
    EXPECT_EQ(ZeAuraTakeHistory(), 4);
    EXPECT_EQ(ZeAuraTakeHistory(), 3);
    ZeAuraReleaseTextures();
    EXPECT_EQ(ZeAuraHistoryIndex(), 0);
}

} // namespace
