// Sampler states belong to the texture unit, not to the texture: on the OpenGL device each unit
// samples through its own sampler object, so one texture bound to two units reads with each unit's
// addressing, and a unit's changed state holds from the next draw on.
#include "gfx_testing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using gfxtest::DeviceFixture;
using gfxtest::TexturedVertex;
using namespace plat;

// Red from unit 0's sample, green from unit 1's.
const char kTwoUnits[] = R"(
layout(location = 2) in vec4 v_TexCoord0;
layout(location = 0) out vec4 o_Color;
layout(binding = 0) uniform sampler2D s_A;
layout(binding = 1) uniform sampler2D s_B;
void main() {
    o_Color = vec4(texture(s_A, v_TexCoord0.xy).r, texture(s_B, v_TexCoord0.xy).g, 0.0, 1.0);
}
)";

TEST(GlSamplerUnits, OneTextureOnTwoUnitsSamplesWithEachUnitsStates) {
    DeviceFixture f(GfxBackend::kOpenGl, WindowBackend::kHeadless);
    ASSERT_EQ(f.result, kGfxOk);
    GfxDevice* dev = f.device;

    // Two texels: yellow on the left, black on the right. At u = 1.25 wrapping reads the left
    // texel, clamping the right one.
    GfxTexture* texture = nullptr;
    ASSERT_EQ(dev->CreateTexture(2, 1, 1, 0, kGfxFmtA8R8G8B8, kGfxPoolManaged, &texture, nullptr), kGfxOk);
    GfxLockedRect locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), kGfxOk);
    const uint32_t texels[2] = {0xFFFFFF00u, 0xFF000000u};
    std::memcpy(locked.bits, texels, sizeof texels);
    ASSERT_EQ(texture->UnlockRect(0), kGfxOk);

    GfxBlob* code = nullptr;
    ASSERT_EQ(GfxCompileShader(kTwoUnits, uint32_t(sizeof kTwoUnits - 1), nullptr, nullptr, "main", "ps_3_0",
                               0, &code, nullptr, nullptr),
              kGfxOk);
    GfxPixelShader* ps = nullptr;
    ASSERT_EQ(dev->CreatePixelShader(code->GetBufferPointer(), &ps), kGfxOk);
    code->Release();
    GfxVertexDeclaration* decl = nullptr;
    ASSERT_EQ(dev->CreateVertexDeclaration(gfxtest::TexturedDecl(), &decl), kGfxOk);
    ASSERT_EQ(dev->SetVertexDeclaration(decl), kGfxOk);
    ASSERT_EQ(dev->SetPixelShader(ps), kGfxOk);
    ASSERT_EQ(dev->SetRenderState(kRsZEnable, 0), kGfxOk);
    for (uint32_t unit : {0u, 1u}) {
        ASSERT_EQ(dev->SetTexture(unit, texture), kGfxOk);
        ASSERT_EQ(dev->SetSamplerState(unit, kSampMinFilter, kGfxTexfPoint), kGfxOk);
        ASSERT_EQ(dev->SetSamplerState(unit, kSampMagFilter, kGfxTexfPoint), kGfxOk);
    }
    const TexturedVertex quad[4] = {{-0.5f, -0.5f, 0, 1, 0xFFFFFFFFu, 1.25f, 0.5f},
                                    {63.5f, -0.5f, 0, 1, 0xFFFFFFFFu, 1.25f, 0.5f},
                                    {-0.5f, 31.5f, 0, 1, 0xFFFFFFFFu, 1.25f, 0.5f},
                                    {63.5f, 31.5f, 0, 1, 0xFFFFFFFFu, 1.25f, 0.5f}};
    const struct {
        uint32_t address_a, address_b;
        uint32_t pixel;
    } cases[] = {
        {kGfxTaddressWrap, kGfxTaddressClamp, 0xFFFF0000u},  // unit 0 yellow's red, unit 1 black
        {kGfxTaddressClamp, kGfxTaddressWrap, 0xFF00FF00u},  // the other way round
        {kGfxTaddressWrap, kGfxTaddressWrap, 0xFFFFFF00u},   // both the left texel
        {kGfxTaddressClamp, kGfxTaddressClamp, 0xFF000000u}, // both the right texel
    };
    for (const auto& c : cases) {
        ASSERT_EQ(dev->SetSamplerState(0, kSampAddressU, c.address_a), kGfxOk);
        ASSERT_EQ(dev->SetSamplerState(1, kSampAddressU, c.address_b), kGfxOk);
        ASSERT_EQ(dev->Clear(0, nullptr, kGfxClearTarget, 0xFF808080u, 1.0f, 0), kGfxOk);
        ASSERT_EQ(dev->DrawPrimitiveUP(kGfxPtTriangleStrip, 2, quad, sizeof(TexturedVertex)), kGfxOk);
        const std::vector<uint32_t> pixels = f.Pixels();
        EXPECT_EQ(pixels[16 * 64 + 32], c.pixel) << c.address_a << " " << c.address_b;
    }

    for (uint32_t unit : {0u, 1u})
        ASSERT_EQ(dev->SetTexture(unit, nullptr), kGfxOk);
    ASSERT_EQ(dev->SetPixelShader(nullptr), kGfxOk);
    ASSERT_EQ(dev->SetVertexDeclaration(nullptr), kGfxOk);
    ps->Release();
    decl->Release();
    texture->Release();
}

// The recording device keeps each unit's sampler states apart.
TEST(RecordingSamplerUnits, EachUnitKeepsItsOwnStates) {
    DeviceFixture f(GfxBackend::kRecording, WindowBackend::kHeadless);
    ASSERT_EQ(f.result, kGfxOk);
    GfxDevice* dev = f.device;
    ASSERT_EQ(dev->SetSamplerState(0, kSampAddressU, kGfxTaddressWrap), kGfxOk);
    ASSERT_EQ(dev->SetSamplerState(1, kSampAddressU, kGfxTaddressClamp), kGfxOk);
    ASSERT_EQ(dev->SetSamplerState(15, kSampMaxAnisotropy, 8), kGfxOk);
    uint32_t value = 0;
    ASSERT_EQ(dev->GetSamplerState(0, kSampAddressU, &value), kGfxOk);
    EXPECT_EQ(value, kGfxTaddressWrap);
    ASSERT_EQ(dev->GetSamplerState(1, kSampAddressU, &value), kGfxOk);
    EXPECT_EQ(value, kGfxTaddressClamp);
    ASSERT_EQ(dev->GetSamplerState(15, kSampMaxAnisotropy, &value), kGfxOk);
    EXPECT_EQ(value, 8u);
    ASSERT_EQ(dev->GetSamplerState(14, kSampMaxAnisotropy, &value), kGfxOk);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(dev->SetSamplerState(16, kSampAddressU, kGfxTaddressWrap), kGfxErrInvalidCall);
}

} // namespace
