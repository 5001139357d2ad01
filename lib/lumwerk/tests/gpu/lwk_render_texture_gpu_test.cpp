// The render-texture spangle on the GL driver: its children draw into its texture, which a later
// quad samples through the external-texture manager; without render-target data it fails and its
// children draw to the screen.
#include "common/lwk_device.h"
#include "common/lwk_ext_texture.h"
#include "common/lwk_primitive.h"
#include "common/lwk_render_target.h"
#include "common/lwk_sgl_writer_blocks.h"
#include "common/lwk_texture_list.h"
#include "kernel/lwk_render_texture.h"
#include "kernel/lwk_texture_state.h"
#include "lwk_kernel_draw_testing.h"
#include "lwk_primitive_gpu_testing.h"

#include <gtest/gtest.h>

namespace {

using drawtest::SglFile;
using drawtest::TestSpangle;
using lwktest::NearColor;

constexpr int32_t kTargetNode = 77;
constexpr uint32_t kRed = 0xFFE02010u;
constexpr uint32_t kGreen = 0xFF10C030u;
constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kBackground = 0xFF2040A0u;

// Fills (x0, y0)-(x1, y1) of clip space ([-1, 1], y up) under the identity projection.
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

class RenderTextureGpu : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(t.Ok());
        ASSERT_EQ(LwkCreateExtTextureManager(), 1);
    }
    void TearDown() override { LwkDestroyExtTextureManager(); }

    // A render-texture node (with or without its data) and two child nodes.
    static LwkSglWriter Writer(bool withData) {
        LwkSglWriter w;
        uint32_t rt = w.AddNode(SGL_RENDER_TEXTURE_TYPE_ID, kTargetNode, "rt");
        uint32_t a = w.AddNode(100, 1, "a");
        uint32_t b = w.AddNode(100, 2, "b");
        w.AddChild(rt, a);
        w.AddChild(rt, b);
        if (withData) {
            const std::vector<uint8_t> data = LwkBuildRenderTextureData(32, 32, 21);
            w.SetTypeData(rt, data.data(), data.size());
        }
        return w;
    }

    // The two children paint the upper-left quarter red and the lower-right quarter green.
    static void AddChildren(LwkSpangle* parent, const SglFile& file) {
        auto* a = new TestSpangle(parent, file.data(), file.Node(1));
        auto* b = new TestSpangle(parent, file.data(), file.Node(2));
        a->onDraw = [](TestSpangle*, LwkSpangleSortManager*) { FillClipRect(-1, 0, 0, 1, kRed); };
        b->onDraw = [](TestSpangle*, LwkSpangleSortManager*) { FillClipRect(0, -1, 1, 0, kGreen); };
    }

    lwktest::PrimitiveGpu t;
};

TEST_F(RenderTextureGpu, ChildrenDrawIntoTheTextureThatALaterQuadSamples) {
    SglFile file(Writer(true));
    SglRenderTexture rt(nullptr, file.data(), file.Node(0), nullptr);
    ASSERT_FALSE(rt.IsFailed());
    EXPECT_EQ(rt.IsEnvironmentNode(), 1);
    EXPECT_STREQ(rt.GetDisplayName(), "Render Texture");
    ASSERT_NE(rt.GetRenderTarget(), nullptr);
    EXPECT_EQ(rt.GetRenderTarget()->GetIdentifier(), kTargetNode);
    EXPECT_EQ(rt.GetRenderTarget()->GetWidth(), 32);
    ASSERT_EQ(LwkFindExtTexture(2, kTargetNode), rt.GetRenderTarget()->GetTextureList());
    AddChildren(&rt, file);

    t.gpu.Clear(kBackground);
    rt.UpdateTree(nullptr);
    rt.DrawTree(nullptr, nullptr, nullptr);
    EXPECT_FALSE(rt.IsFailed());
    EXPECT_FALSE(rt.GetRenderTarget()->IsActive()) << "the target was not ended after the children";

    const lwktest::GpuImage target = t.gpu.ReadTexture(rt.GetRenderTarget()->GetTextureList()->GetTexture(0));
    ASSERT_EQ(target.width, 32u);
    EXPECT_TRUE(NearColor(target.At(8, 8), kRed, 0));
    EXPECT_TRUE(NearColor(target.At(24, 24), kGreen, 0));
    EXPECT_TRUE(NearColor(target.At(24, 8), kBlack, 0));
    // The screen was left alone.
    EXPECT_TRUE(NearColor(t.gpu.ReadRenderTarget().At(10, 10), kBackground, 0));

    // A screen quad over (0, 0)-(48, 48) samples the texture as external kind 2 of the node id.
    ASSERT_NO_FATAL_FAILURE(lwktest::DrawExternalScreenQuad(kTargetNode));

    const lwktest::GpuImage screen = t.gpu.ReadRenderTarget();
    EXPECT_TRUE(NearColor(screen.At(12, 12), kRed, 1));
    EXPECT_TRUE(NearColor(screen.At(36, 36), kGreen, 1));
    EXPECT_TRUE(NearColor(screen.At(36, 12), kBlack, 1));
    EXPECT_TRUE(NearColor(screen.At(56, 56), kBackground, 0));
    LwkGetDevice()->EndFrame();
}

TEST_F(RenderTextureGpu, WithoutTargetDataItFailsAndItsChildrenDrawToTheScreen) {
    SglFile file(Writer(false));
    SglRenderTexture rt(nullptr, file.data(), file.Node(0), nullptr);
    EXPECT_TRUE(rt.IsFailed());
    EXPECT_EQ(rt.GetRenderTarget(), nullptr);
    EXPECT_EQ(LwkFindExtTexture(2, kTargetNode), nullptr);
    AddChildren(&rt, file);

    t.gpu.Clear(kBackground);
    rt.UpdateTree(nullptr);
    rt.DrawTree(nullptr, nullptr, nullptr);
    const lwktest::GpuImage screen = t.gpu.ReadRenderTarget();
    EXPECT_TRUE(NearColor(screen.At(16, 16), kRed, 0));
    EXPECT_TRUE(NearColor(screen.At(48, 48), kGreen, 0));
    EXPECT_TRUE(NearColor(screen.At(48, 16), kBackground, 0));
    LwkGetDevice()->EndFrame();
}

// A target that refuses to begin (another one is current) fails the spangle in its Draw, so it
// does not end anything after its children, which draw into the current target.
TEST_F(RenderTextureGpu, RefusedBeginFailsTheSpangleWithoutEndingATarget) {
    SglFile file(Writer(true));
    SglRenderTexture rt(nullptr, file.data(), file.Node(0), nullptr);
    ASSERT_FALSE(rt.IsFailed());
    AddChildren(&rt, file);
    LwkRenderTarget outer(5, 32, 32);
    ASSERT_EQ(outer.Begin(), 1);
    rt.UpdateTree(nullptr);
    rt.DrawTree(nullptr, nullptr, nullptr);
    EXPECT_TRUE(rt.IsFailed());
    EXPECT_TRUE(outer.IsActive());
    EXPECT_FALSE(rt.GetRenderTarget()->IsActive());
    ASSERT_EQ(outer.End(), 1);
    const lwktest::GpuImage image = t.gpu.ReadTexture(outer.GetTextureList()->GetTexture(0));
    ASSERT_EQ(image.width, 32u);
    EXPECT_TRUE(NearColor(image.At(8, 8), kRed, 0));
    LwkGetDevice()->EndFrame();
}

} // namespace
