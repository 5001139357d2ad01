#include "common/lwk_texture_list.h"

#include "kernel/lwk_texture_state.h"
#include "lwk_gpu_testing.h"
#include "lwk_texture_testing.h"

#include <gtest/gtest.h>

namespace {

using namespace plat;

using lwktest::DrawQuad;

LwkTextureState PointClamped() {
    LwkTextureState state;
    state.SetMagFilter(0);
    state.SetMinFilter(0);
    state.SetAddressU(1);
    state.SetAddressV(1);
    return state;
}

// Every image of a pack is a texture of the device with its own texels: texture 0 drawn through
// Bind, the others through the device layer's stage binding.
TEST(LwTextureListGpu, PackImagesDrawTheirTexels) {
    lwktest::GpuDevice gpu;
    ASSERT_TRUE(gpu.Ok());
    ASSERT_NE(gpu.Lwk(), nullptr);
    lwktest::Bytes pack = lwktest::ThreeImagePack();
    LwTextureList list;
    ASSERT_EQ(list.Load(pack.data(), pack.size(), "three.ddm"), 1);
    gpu.Lwk()->ClearShaders();
    gpu.Clear(0xFF000000u);

    LwkTextureState state = PointClamped();
    ASSERT_EQ(list.Bind(&state, 0), 1);
    DrawQuad(gpu.Gfx(), 0, 0, 16, 16);
    gpu.Lwk()->SetTexture(0, list.FindByName("green.dds"));
    DrawQuad(gpu.Gfx(), 16, 0, 16, 16);
    gpu.Lwk()->SetTexture(0, list.FindByName("blue.dds"));
    DrawQuad(gpu.Gfx(), 32, 0, 16, 16);
    gpu.Lwk()->SetTexture(0, nullptr);

    lwktest::GpuImage image = gpu.ReadRenderTarget();
    ASSERT_EQ(image.width, 64u);
    EXPECT_EQ(image.At(8, 8), 0xFFFF0000u);
    EXPECT_EQ(image.At(24, 8), 0xFF00FF00u);
    EXPECT_EQ(image.At(40, 8), 0xFF0000FFu);
    EXPECT_EQ(image.At(56, 8), 0xFF000000u) << "nothing drawn there";
}

// A frame written with WriteRGB24 reaches the sampled texture the right way up.
TEST(LwTextureListGpu, WrittenFrameIsSampledUpright) {
    lwktest::GpuDevice gpu;
    ASSERT_TRUE(gpu.Ok());
    GfxTexture* texture = nullptr;
    ASSERT_EQ(gpu.Lwk()->CreateDynamicTexture(&texture, 2, 2), 1);
    LwTextureList list;
    ASSERT_EQ(list.AllocEntries(1), 1);
    ASSERT_EQ(list.SetEntryOwned(0, texture, nullptr, 1), 1);
    // Bottom row first: blue, white; then the top row: red, green.
    const uint8_t pixels[12] = {0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0xFF, 0, 0xFF, 0};
    list.WriteRGB24(pixels, 2, 2);

    gpu.Lwk()->ClearShaders();
    gpu.Clear(0xFF000000u);
    LwkTextureState state = PointClamped();
    ASSERT_EQ(list.Bind(&state, 0), 1);
    DrawQuad(gpu.Gfx(), 0, 0, 16, 16);
    gpu.Lwk()->SetTexture(0, nullptr);
    lwktest::GpuImage image = gpu.ReadRenderTarget();
    EXPECT_EQ(image.At(4, 4), 0xFFFF0000u);
    EXPECT_EQ(image.At(12, 4), 0xFF00FF00u);
    EXPECT_EQ(image.At(4, 12), 0xFF0000FFu);
    EXPECT_EQ(image.At(12, 12), 0xFFFFFFFFu);
}

} // namespace
