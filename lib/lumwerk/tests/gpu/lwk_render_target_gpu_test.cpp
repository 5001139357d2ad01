// Render targets on the GL driver: a subtree drawn into the target and sampled through the
// external-texture manager, and the target's fresh opaque black at every Begin.
#include "common/lwk_device.h"
#include "common/lwk_ext_texture.h"
#include "common/lwk_primitive.h"
#include "common/lwk_render_target.h"
#include "common/lwk_texture_list.h"
#include "kernel/lwk_texture_state.h"
#include "lwk_primitive_gpu_testing.h"

#include <gtest/gtest.h>

namespace {

using lwktest::NearColor;

constexpr int32_t kTargetId = 7;
constexpr uint32_t kRed = 0xFFE02010u;
constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kBackground = 0xFF2040A0u;

// Fills the part (x0, y0)-(x1, y1) of clip space ([-1, 1], y up) with a colour: a fan drawn
// under the identity projection.
void FillClipRect(float x0, float y0, float x1, float y1, uint32_t colour) {
    LwkDynamicPrimitive prim;
    prim.SetColor(colour);
    ASSERT_EQ(prim.Begin(LWK_VERTEX_P, 4, 0, 0, LWK_PRIM_TRIANGLE_FAN, nullptr, 0), 1);
    prim.AddVertex(x0, y0, 0.5f);
    prim.AddVertex(x1, y0, 0.5f);
    prim.AddVertex(x1, y1, 0.5f);
    prim.AddVertex(x0, y1, 0.5f);
    prim.Draw();
}

class RenderTargetGpu : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(t.Ok());
        ASSERT_EQ(LwkCreateExtTextureManager(), 1);
    }
    void TearDown() override { LwkDestroyExtTextureManager(); }

    lwktest::PrimitiveGpu t;
};

// The subtree paints the upper-left quarter of a 32 x 32 target; a static screen quad then
// samples the target through its texture state (external kind 2, the target's identifier; no
// list of its own). The back buffer shows the quarter where the target has it, the rest in the
// target's black, and what was outside the quad keeps the back buffer's clear colour.
TEST_F(RenderTargetGpu, SubtreeDrawnIntoTheTargetIsSampledThroughTheManager) {
    LwkRenderTarget rt(kTargetId, 32, 32);
    ASSERT_FALSE(rt.IsFailed());
    ASSERT_EQ(LwkFindExtTexture(2, kTargetId), rt.GetTextureList());
    t.gpu.Clear(kBackground);

    ASSERT_EQ(rt.Begin(), 1);
    FillClipRect(-1, 0, 0, 1, kRed); // upper left in clip space
    ASSERT_EQ(rt.End(), 1);

    const lwktest::GpuImage target = t.gpu.ReadTexture(rt.GetTextureList()->GetTexture(0));
    ASSERT_EQ(target.width, 32u);
    EXPECT_TRUE(NearColor(target.At(8, 8), kRed, 0));
    EXPECT_TRUE(NearColor(target.At(24, 8), kBlack, 0));
    EXPECT_TRUE(NearColor(target.At(8, 24), kBlack, 0));

    // The back buffer was left as it was.
    EXPECT_TRUE(NearColor(t.gpu.ReadRenderTarget().At(10, 10), kBackground, 0));

    // The quad covers (0, 0)-(48, 48) of the 64 x 64 screen; a state of its own is applied
    // through an empty list.
    ASSERT_NO_FATAL_FAILURE(lwktest::DrawExternalScreenQuad(kTargetId));

    const lwktest::GpuImage screen = t.gpu.ReadRenderTarget();
    EXPECT_TRUE(NearColor(screen.At(12, 12), kRed, 1));
    EXPECT_TRUE(NearColor(screen.At(36, 12), kBlack, 1));
    EXPECT_TRUE(NearColor(screen.At(12, 36), kBlack, 1));
    EXPECT_TRUE(NearColor(screen.At(36, 36), kBlack, 1));
    EXPECT_TRUE(NearColor(screen.At(56, 56), kBackground, 0));
    EXPECT_TRUE(NearColor(screen.At(56, 8), kBackground, 0));
    LwkGetDevice()->EndFrame();
}

// Every Begin starts the target in opaque black, whatever an earlier frame drew into it.
TEST_F(RenderTargetGpu, EachBeginStartsInOpaqueBlack) {
    LwkRenderTarget rt(kTargetId, 16, 16);
    ASSERT_FALSE(rt.IsFailed());
    ASSERT_EQ(rt.Begin(), 1);
    FillClipRect(-1, -1, 1, 1, kRed);
    ASSERT_EQ(rt.End(), 1);
    EXPECT_TRUE(NearColor(t.gpu.ReadTexture(rt.GetTextureList()->GetTexture(0)).At(5, 5), kRed, 0));

    ASSERT_EQ(rt.Begin(), 1);
    ASSERT_EQ(rt.End(), 1);
    const lwktest::GpuImage image = t.gpu.ReadTexture(rt.GetTextureList()->GetTexture(0));
    ASSERT_EQ(image.pixels.size(), 256u);
    int wrong = 0;
    for (uint32_t pixel : image.pixels)
        wrong += pixel != kBlack;
    EXPECT_EQ(wrong, 0);
    LwkGetDevice()->EndFrame();
}

} // namespace
