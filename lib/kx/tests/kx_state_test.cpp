/*
 * Checks the layer between the kx setters and the graphics device: a matrix stack, a shadow copy
 * of device states that filters repeated sets, translation of OpenGL codes, shader profile choice,
 * set-up and shut-down. Most tests clear the device's call log, call setters and compare the log
 * with exact text, so a call that should have been filtered fails as surely as a missing one. The
 * shadow and the current device are global to kx, so each test makes its own KxDevice. Expected
 * calls depend on what the shadow held before, which is why many tests first set differing values.
 */
#include "kx/kx_math.h"
#include "kx/kx_prim.h"
#include "kx/kx_state.h"
#include "kx/kx_texture.h"
#include "kx_device_testing.h"
#include "platform/os.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using kxtest::DeviceOptions;
using kxtest::KxDevice;
using namespace plat;

// Builds the text the device logs for a render state, with both numbers in decimal: Rs(27, 1) is
// "SetRenderState(27, 1)".
std::string Rs(uint32_t state, uint32_t value) {
    return "SetRenderState(" + std::to_string(state) + ", " + std::to_string(value) + ")";
}

// ---- matrix stack -------------------------------------------------------------------------

TEST(KxMatrixStack, PushesUpToTheCapacityAndIgnoresOverflowAndUnderflow) {
    // Room for 256 matrices. The fill of -1 shows that the bottom entry is written as identity by
    // the set-up of the stack.
    std::vector<float> buffer(256 * 16, -1.0f);
    kxMatrixStack stack;
    kxInitMatrixStack(&stack, buffer.data(), 256);
    float identity[16];
    kxMakeIdentity(identity);
    EXPECT_EQ(kxGetMatrixStackTop(&stack), buffer.data());
    EXPECT_EQ(std::vector<float>(buffer.begin(), buffer.begin() + 16),
              std::vector<float>(identity, identity + 16));

    // A pop at depth 0 changes nothing.
    kxPopMatrix(&stack);
    // Depth counts the entries above the bottom one, so an empty stack still has a top to read.
    EXPECT_EQ(stack.depth, 0u);
    EXPECT_EQ(kxGetMatrixStackTop(&stack), buffer.data());

    float m[16];
    // The bottom entry takes one of the 256 places, which leaves 255 pushes. The last one pushes x
    // = 254 and lands in entry 255.
    for (uint32_t i = 0; i < 255; ++i) {
        kxMakeTranslation(m, float(i), 0.0f, 0.0f);
        kxPushMatrix(&stack, m);
    }
    EXPECT_EQ(stack.depth, 255u);
    EXPECT_EQ(kxGetMatrixStackTop(&stack), buffer.data() + 255 * 16);
    EXPECT_EQ(kxGetMatrixStackTop(&stack)[12], 254.0f);

    // Full: a further push leaves depth, top and the buffer unchanged.
    const std::vector<float> before = buffer;
    // An x of 1000 occurs nowhere else in the buffer, so a stray write would show in the
    // comparison below.
    kxMakeTranslation(m, 1000.0f, 0.0f, 0.0f);
    kxPushMatrix(&stack, m);
    // A null push copies the top one entry up, so it needs the same capacity check as a push with
    // a matrix.
    kxPushMatrix(&stack, nullptr);
    EXPECT_EQ(stack.depth, 255u);
    EXPECT_EQ(kxGetMatrixStackTop(&stack), buffer.data() + 255 * 16);
    EXPECT_EQ(buffer, before);

    kxPopMatrix(&stack);
    // One pop reaches 253, so the refused pushes were not counted; otherwise more pops would be
    // needed to get back.
    EXPECT_EQ(kxGetMatrixStackTop(&stack)[12], 253.0f);

    kxResetMatrixStack(&stack);
    EXPECT_EQ(stack.depth, 0u);
    EXPECT_EQ(kxGetMatrixStackTop(&stack), buffer.data());
}

TEST(KxMatrixStack, NullPushDuplicatesTheTopAndLoadOverwritesIt) {
    float buffer[4 * 16];
    kxMatrixStack stack;
    kxInitMatrixStack(&stack, buffer, 4);
    float m[16];
    kxMakeScaling(m, 2.0f, 3.0f, 4.0f);
    // A load replaces the top in place and leaves the depth alone, so the scaling now sits in the
    // bottom entry.
    kxLoadMatrix(&stack, m);
    kxPushMatrix(&stack, nullptr);
    EXPECT_EQ(stack.depth, 1u);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(kxGetMatrixStackTop(&stack)[i], m[i]);
        // The bottom entry keeps the scaling as well: the push copied it and did not move it.
        EXPECT_EQ(buffer[i], m[i]);
    }
    float t[16];
    kxMakeTranslation(t, 5.0f, 6.0f, 7.0f);
    // This overwrites the copy at depth 1 only, so the pop that follows must bring the scaling
    // back, with no translation.
    kxLoadMatrix(&stack, t);
    kxPopMatrix(&stack);
    // The entry below the loaded one is untouched.
    EXPECT_EQ(kxGetMatrixStackTop(&stack)[0], 2.0f);
    EXPECT_EQ(kxGetMatrixStackTop(&stack)[12], 0.0f);
}

// ---- state cache --------------------------------------------------------------------------

class KxStateTest : public ::testing::Test {
protected:
    // The assertions stop a test here when the device or the kx set-up failed, since every later
    // check relies on a working shadow.
    void SetUp() override {
        ASSERT_EQ(dev_.created, kGfxOk);
        ASSERT_EQ(dev_.init_result, 0);
    }
    // The test framework builds a new fixture for each test, so every test starts with the states
    // that set-up leaves.
    KxDevice dev_;
};

TEST_F(KxStateTest, ASetThatRepeatsTheShadowIsNotSent) {
    kxSetRenderState(kRsFogColor, 0x00FF0000u);
    kxSetRenderState(kRsFogColor, 0x00FF0000u);
    kxSetSamplerState(3, kSampMaxAnisotropy, 4);
    kxSetSamplerState(3, kSampMaxAnisotropy, 4);
    GfxTexture* texture = nullptr;
    ASSERT_EQ(dev_.real->CreateTexture(4, 4, 1, 0, kGfxFmtA8R8G8B8, kGfxPoolManaged, &texture, nullptr),
              kGfxOk);
    dev_.ClearLog();
    kxSetTexture(2, texture);
    kxSetTexture(2, texture);
    kxSetTexture(2, nullptr);
    kxSetTexture(2, nullptr);
    std::vector<std::string> calls = dev_.Calls();
    ASSERT_EQ(calls.size(), 2u);
    // Only the first 13 characters are compared, because the rest of the text depends on the
    // texture.
    EXPECT_EQ(calls[0].compare(0, 13, "SetTexture(2,"), 0);
    EXPECT_EQ(calls[1], "SetTexture(2, none)");
    // The texture is unbound by now, so this gives up the caller's reference without leaving it on
    // a stage.
    texture->Release();

    // The stored values reached the device once each.
    EXPECT_EQ(dev_.RenderState(kRsFogColor), 0x00FF0000u);
    EXPECT_EQ(dev_.SamplerState(3, kSampMaxAnisotropy), 4u);

    // A different value is sent; texture-stage states are never cached.
    dev_.ClearLog();
    kxSetRenderState(kRsFogColor, 0x0000FF00u);
    kxSetTextureStageState(0, kTssColorOp, kGfxTopSelectArg1);
    kxSetTextureStageState(0, kTssColorOp, kGfxTopSelectArg1);
    EXPECT_EQ(dev_.Calls(),
              (std::vector<std::string>{Rs(kRsFogColor, 0x0000FF00u), "SetTextureStageState(0, 1, 2)",
                                        "SetTextureStageState(0, 1, 2)"}));
}

TEST_F(KxStateTest, NumbersOutsideTheShadowGoStraightToTheDevice) {
    // Texture stage 8 and sampler stage 16 lie outside the shadow: every call reaches the device.
    kxSetTexture(8, nullptr);
    kxSetTexture(8, nullptr);
    kxSetSamplerState(16, kSampAddressU, 3);
    // Stage 0 is inside the shadow but state 14 is not, as cached sampler states end at 13. Both
    // numbers have to be in range before the shadow is used.
    kxSetSamplerState(0, 14, 3);
    EXPECT_EQ(dev_.Calls(),
              (std::vector<std::string>{"SetTexture(8, none)", "SetTexture(8, none)",
                                        "SetSamplerState(16, 1, 3)", "SetSamplerState(0, 14, 3)"}));
    // The cached entries of neighbouring numbers were not touched.
    dev_.ClearLog();
    // Both values are already in the shadow from set-up. If one of the calls above had written its
    // 3 into either entry, the matching set here would be sent.
    kxSetSamplerState(15, kSampDmapOffset, 0);
    kxSetSamplerState(1, kSampAddressU, 1);
    EXPECT_TRUE(dev_.Calls().empty());
}

TEST_F(KxStateTest, AfterSetUpTheShadowAgreesWithTheDeviceOnEveryState) {
    // Setting every state to the value the device holds sends nothing.
    for (uint32_t state = 0; state < kRsCount; ++state)
        kxSetRenderState(state, dev_.RenderState(state));
    // These ranges cover the shadow: 16 sampler stages with states 1 to 13, and 8 texture stages.
    for (uint32_t stage = 0; stage < 16; ++stage)
        for (uint32_t state = 1; state <= 13; ++state)
            kxSetSamplerState(stage, state, dev_.SamplerState(stage, state));
    for (uint32_t stage = 0; stage < 8; ++stage)
        kxSetTexture(stage, nullptr);
    EXPECT_EQ(dev_.Calls(), std::vector<std::string>{});

    // The saved-state list is on the device: blending and the alpha test are on.
    EXPECT_EQ(dev_.RenderState(kRsAlphaBlendEnable), 1u);
    EXPECT_EQ(dev_.RenderState(kRsSrcBlend), kGfxBlendSrcAlpha);
    EXPECT_EQ(dev_.RenderState(kRsDestBlend), kGfxBlendInvSrcAlpha);
    EXPECT_EQ(dev_.RenderState(kRsAlphaTestEnable), 1u);
    EXPECT_EQ(dev_.RenderState(kRsAlphaFunc), kGfxCmpGreater);

    // So the first calls that turn them off reach the device.
    kxSetAlphaTest(0, 0x0207, 0);
    // Factor codes 1 and 0 become device values 2 and 1. The operation 0x8006 becomes 1, which the
    // shadow already holds, so state 171 does not appear among the calls.
    kxSetBlend(0, 1, 0, 0x8006);
    EXPECT_EQ(dev_.Calls(),
              (std::vector<std::string>{Rs(15, 0), Rs(25, 8), Rs(27, 0), Rs(19, 2), Rs(20, 1)}));
    EXPECT_EQ(dev_.RenderState(kRsAlphaTestEnable), 0u);
    EXPECT_EQ(dev_.RenderState(kRsAlphaBlendEnable), 0u);
}

TEST(KxStateSetUp, ShadowAgreesWithADeviceWithoutDepthBuffer) {
    DeviceOptions options;
    // Without a depth buffer the device may start from other values, and the shadow has to match
    // those too.
    options.depth_buffer = false;
    KxDevice dev(options);
    ASSERT_EQ(dev.init_result, 0);
    for (uint32_t state = 0; state < kRsCount; ++state)
        kxSetRenderState(state, dev.RenderState(state));
    EXPECT_EQ(dev.Calls(), std::vector<std::string>{});
    // The saved-state list turned depth testing on through the cache.
    EXPECT_EQ(dev.RenderState(kRsZEnable), 1u);
}

TEST_F(KxStateTest, ResetLoadsTheDefaultsAndKeepsUnlistedStates) {
    kxSetRenderState(kRsFogEnd, 1); // fog end holds the integer 1 by default
    kxSetRenderState(kRsPointSize, 64);
    kxSetRenderState(kRsWrap0, 5);
    kxSetRenderState(0, 9); // not a listed state
    kxSetSamplerState(7, kSampMipFilter, 2);
    // The reset changes the shadow and sends nothing. Wrap 0 is now 0 in the shadow while the
    // device still holds 5.
    kxResetStateShadow();
    dev_.ClearLog();
    // Listed defaults are filtered even where the device now differs (wrap 0 holds 5).
    kxSetRenderState(kRsWrap0, 0);
    kxSetRenderState(kRsFogEnd, 1);
    kxSetRenderState(kRsCullMode, kGfxCullCcw);
    // State 0 is not in the list of defaults, so the shadow still holds the 9 set before the reset
    // and this repeat is filtered.
    kxSetRenderState(0, 9);
    kxSetSamplerState(7, kSampMipFilter, 0);
    EXPECT_EQ(dev_.Calls(), std::vector<std::string>{});
}

TEST_F(KxStateTest, OpenGlSettersSendExactlyTheirStates) {
    // Start from values that differ from everything set below.
    kxSetBlend(0, 0, 0, 0x800A);
    // Each starting value has to differ from what is set later, or the filter would swallow part
    // of the expected calls.
    kxSetAlphaTest(0, 0x0200, 99);
    kxSetDepthTest(0, 0x0200, 0);
    dev_.ClearLog();

    kxSetBlend(1, 0x0302, 0x0303, 0x8006);
    // The codes 0x0302, 0x0303 and 0x8006 become 5, 6 and 1. The order of the calls is checked as
    // well as their values.
    EXPECT_EQ(dev_.Calls(), (std::vector<std::string>{Rs(27, 1), Rs(19, 5), Rs(20, 6), Rs(171, 1)}));
    dev_.ClearLog();
    kxSetAlphaTest(1, 0x0204, 10);
    EXPECT_EQ(dev_.Calls(), (std::vector<std::string>{Rs(15, 1), Rs(25, 5), Rs(24, 10)}));
    dev_.ClearLog();
    // The last argument goes to state 14, separate from the enable in state 7; the compare code
    // 0x0203 becomes 4.
    kxSetDepthTest(1, 0x0203, 1);
    EXPECT_EQ(dev_.Calls(), (std::vector<std::string>{Rs(7, 1), Rs(23, 4), Rs(14, 1)}));
    dev_.ClearLog();
    // The cull mode is passed as the device's own value and goes through no code table.
    kxSetCullMode(kGfxCullCw);
    EXPECT_EQ(dev_.Calls(), (std::vector<std::string>{Rs(22, 2)}));

    // An unlisted compare code sets 15 and 24 and leaves 25 alone.
    dev_.ClearLog();
    kxSetAlphaTest(0, 0x0999, 11);
    EXPECT_EQ(dev_.Calls(), (std::vector<std::string>{Rs(15, 0), Rs(24, 11)}));
    // The compare function is still the one from the call with 0x0204 above.
    EXPECT_EQ(dev_.RenderState(kRsAlphaFunc), kGfxCmpGreater);
}

TEST_F(KxStateTest, CodeTranslationTables) {
    struct Case {
        // The three translators share this signature: the render state to write, then the code to
        // translate. The caller chooses the state, so one table can test them all.
        void (*setter)(uint32_t, uint32_t);
        uint32_t code;
        // Wider than the device's 32-bit values, so that -1 cannot be mistaken for one of them.
        int64_t expected; // -1: nothing is sent
    };
    const Case cases[] = {
        {kxSetCompareFunc, 0x0200, 1},  {kxSetCompareFunc, 0x0201, 2},  {kxSetCompareFunc, 0x0202, 3},
        {kxSetCompareFunc, 0x0203, 4},  {kxSetCompareFunc, 0x0204, 5},  {kxSetCompareFunc, 0x0205, 6},
        {kxSetCompareFunc, 0x0206, 7},  {kxSetCompareFunc, 0x0207, 8},  {kxSetCompareFunc, 0x0208, -1},
        {kxSetCompareFunc, 0x01FF, -1}, {kxSetCompareFunc, 0, -1},

        {kxSetBlendFactor, 0, 1},       {kxSetBlendFactor, 1, 2},       {kxSetBlendFactor, 0x0300, 3},
        {kxSetBlendFactor, 0x0301, 4},  {kxSetBlendFactor, 0x0302, 5},  {kxSetBlendFactor, 0x0303, 6},
        {kxSetBlendFactor, 0x0304, 7},  {kxSetBlendFactor, 0x0305, 8},  {kxSetBlendFactor, 0x0306, 9},
        {kxSetBlendFactor, 0x0307, 10}, {kxSetBlendFactor, 0x0308, 11}, {kxSetBlendFactor, 0x8001, 2},
        {kxSetBlendFactor, 0x8002, 2},  {kxSetBlendFactor, 0x8003, 2},  {kxSetBlendFactor, 0x8004, 2},
        {kxSetBlendFactor, 0x0309, -1}, {kxSetBlendFactor, 0x8005, -1}, {kxSetBlendFactor, 2, -1},

        {kxSetBlendOp, 0x8006, 1},      {kxSetBlendOp, 0x800A, 2},      {kxSetBlendOp, 0x800B, 3},
        {kxSetBlendOp, 0x8007, 4},      {kxSetBlendOp, 0x8008, 5},      {kxSetBlendOp, 0xF005, -1},
        {kxSetBlendOp, 0xF006, -1},     {kxSetBlendOp, 0x8009, -1},     {kxSetBlendOp, 1, -1},
    };
    // Render state 60 (texture factor) serves as the target: it holds none of the results.
    const uint32_t state = kRsTextureFactor;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "code 0x" << std::hex << c.code);
        // The odd value is put back before each case. Codes 0x8001 to 0x8004 all give 2, for
        // instance, and without this the filter would drop the second of two equal results.
        kxSetRenderState(state, 0xABCDu);
        dev_.ClearLog();
        c.setter(state, c.code);
        if (c.expected < 0) {
            // An unknown code leaves the state as it was and does not fall back to a default.
            EXPECT_EQ(dev_.Calls(), std::vector<std::string>{});
            EXPECT_EQ(dev_.RenderState(state), 0xABCDu);
        } else {
            EXPECT_EQ(dev_.Calls(), (std::vector<std::string>{Rs(state, uint32_t(c.expected))}));
        }
    }
}

TEST_F(KxStateTest, SavedStatesRoundTripWithTheirTextures) {
    GfxTexture* a = nullptr;
    GfxTexture* b = nullptr;
    ASSERT_EQ(dev_.real->CreateTexture(4, 4, 1, 0, kGfxFmtA8R8G8B8, kGfxPoolManaged, &a, nullptr), kGfxOk);
    ASSERT_EQ(dev_.real->CreateTexture(4, 4, 1, 0, kGfxFmtA8R8G8B8, kGfxPoolManaged, &b, nullptr), kGfxOk);

    kxSetBlend(1, 0x0302, 1, 0x800B);
    kxSetAlphaTest(1, 0x0206, 77);
    kxSetDepthTest(0, 0x0201, 0);
    kxSetCullMode(kGfxCullCw);
    kxSetTexture(0, a);
    kxSetTexture(5, b);
    // The order matters: it is the order in which the restore sends the states, namely four for
    // blending, three for the alpha test, three for depth and one for culling.
    const uint32_t listed[11] = {27, 19, 20, 171, 15, 25, 24, 7, 23, 14, 22};
    uint32_t saved[11];
    // The values are read from the device and not from the shadow, so the later comparison does
    // not depend on the cache under test.
    for (int i = 0; i < 11; ++i)
        saved[i] = dev_.RenderState(listed[i]);

    kxSaveRenderStates();
    EXPECT_EQ(kxtest::RefCount(a), 3u); // the caller, the device and the saved list
    EXPECT_EQ(kxtest::RefCount(b), 3u);

    // Everything listed changes, and so do the textures.
    kxSetBlend(0, 0x0300, 0x0301, 0x8008);
    kxSetAlphaTest(0, 0x0200, 1);
    kxSetDepthTest(1, 0x0207, 1);
    kxSetCullMode(kGfxCullNone);
    kxSetTexture(0, b);
    kxSetTexture(5, nullptr);
    // Every listed state has to differ at this point; otherwise the restore would be filtered for
    // it and the count of calls below would fall short.
    for (int i = 0; i < 11; ++i)
        EXPECT_NE(dev_.RenderState(listed[i]), saved[i]) << "state " << listed[i];

    dev_.ClearLog();
    kxRestoreRenderStates();
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(dev_.RenderState(listed[i]), saved[i]) << "state " << listed[i];
    EXPECT_EQ(dev_.Texture(0), a);
    EXPECT_EQ(dev_.Texture(5), b);
    // Restoring goes in list order through the cache, then the textures.
    std::vector<std::string> calls = dev_.Calls();
    // Eleven states and two textures. The other stages are null both in the saved list and in the
    // shadow, so setting them is filtered.
    ASSERT_EQ(calls.size(), 13u);
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(calls[i], Rs(listed[i], saved[i]));
    EXPECT_EQ(calls[11].compare(0, 13, "SetTexture(0,"), 0);
    EXPECT_EQ(calls[12].compare(0, 13, "SetTexture(5,"), 0);
    // The saved references are gone; the device still holds the bound ones.
    EXPECT_EQ(kxtest::RefCount(a), 2u);
    // The caller and the stage it is bound to again hold one reference each; the saved list has
    // given up its own.
    EXPECT_EQ(kxtest::RefCount(b), 2u);

    // A second restore changes nothing: the list keeps its values, the textures are cleared.
    dev_.ClearLog();
    kxRestoreRenderStates();
    EXPECT_EQ(dev_.Calls(), (std::vector<std::string>{"SetTexture(0, none)", "SetTexture(5, none)"}));

    // A save that is never restored does not pile up references.
    kxSetTexture(1, a);
    // The second save drops the reference taken by the first before it keeps a new one, so the
    // count is 3: caller, device and one saved list.
    kxSaveRenderStates();
    kxSaveRenderStates();
    EXPECT_EQ(kxtest::RefCount(a), 3u);
    kxRestoreRenderStates();
    // The restore has bound the texture to stage 1 again, so it must be unbound before only the
    // caller's reference remains.
    kxSetTexture(1, nullptr);
    EXPECT_EQ(kxtest::RefCount(a), 1u);
    a->Release();
    b->Release();
}

// ---- shader levels ------------------------------------------------------------------------

struct Versions {
    uint32_t vertex, pixel;
};

// A device that reports other shader versions.
class VersionDevice : public kxtest::ForwardingDevice {
public:
    VersionDevice(GfxDevice* inner, Versions versions) : ForwardingDevice(inner), versions_(versions) {}
    // The wrapped device fills in the whole structure first and the two versions are replaced
    // afterwards; the other way round they would be overwritten. Every other capability stays that
    // of the wrapped device.
    GfxResult GetDeviceCaps(GfxCaps* caps) override {
        GfxResult result = inner->GetDeviceCaps(caps);
        caps->vertex_shader_version = versions_.vertex;
        caps->pixel_shader_version = versions_.pixel;
        return result;
    }

private:
    Versions versions_;
};

// The hook that the device options call with the user pointer, which must point to a Versions. The
// wrapper keeps a copy, so the pointer is needed only during this call.
GfxDevice* WrapVersions(GfxDevice* device, void* user) {
    return new VersionDevice(device, *static_cast<Versions*>(user));
}

TEST(KxShaderLevels, DeviceVersionsSelectTheProfiles) {
    struct Case {
        Versions versions;
        int init_result;
        const char* vertex_profile;
        const char* pixel_profile;
        // Levels run from 0 to 3. The cases show pixel version 2.0 as level 0, 2.1 as 1, 2.2 as 2
        // and 3.0 as 3.
        int vertex_level, pixel_level;
    };
    const Case cases[] = {
        {{GfxVsVersion(3, 0), GfxPsVersion(3, 0)}, 0, "vs_3_0", "ps_3_0", 3, 3},
        {{GfxVsVersion(3, 0), GfxPsVersion(2, 2)}, 0, "vs_3_0", "ps_2_b", 3, 2},
        {{GfxVsVersion(2, 1), GfxPsVersion(2, 1)}, 0, "vs_2_a", "ps_2_a", 1, 1},
        {{GfxVsVersion(2, 0), GfxPsVersion(2, 0)}, 0, "vs_2_0", "ps_2_0", 0, 0},
        // Unlisted versions fail the check; above 3.0 counts as 3, below as 0.
        {{GfxVsVersion(4, 0), GfxPsVersion(3, 0)}, -1, "vs_3_0", "ps_3_0", 3, 3},
        {{GfxVsVersion(1, 1), GfxPsVersion(1, 4)}, -1, "vs_2_0", "ps_2_0", 0, 0},
        {{GfxVsVersion(3, 0), GfxPsVersion(2, 3)}, -1, "vs_3_0", "ps_2_0", 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.versions.vertex << " " << c.versions.pixel);
        // The options take a pointer to modifiable data, hence the copy of the constant case.
        Versions versions = c.versions;
        DeviceOptions options;
        options.wrap = WrapVersions;
        options.wrap_user = &versions;
        KxDevice dev(options);
        // One unlisted version is enough to fail the set-up, as in the last case, where only the
        // pixel version 2.3 is unknown.
        EXPECT_EQ(dev.init_result, c.init_result);
        // Starting from -1 shows that the check writes both levels even when it reports failure.
        int vertex = -1, pixel = -1;
        EXPECT_EQ(kxCheckShaderVersions(&vertex, &pixel), c.init_result == 0 ? 1 : 0);
        EXPECT_EQ(vertex, c.vertex_level);
        EXPECT_EQ(pixel, c.pixel_level);
        // Profiles are chosen after a failed check too, so callers that go on regardless still get
        // a usable name.
        EXPECT_STREQ(kxGetVertexShaderProfile(), c.vertex_profile);
        EXPECT_STREQ(kxGetPixelShaderProfile(), c.pixel_profile);
        EXPECT_EQ(kxGetVertexShaderLevel(), c.vertex_level);
        EXPECT_EQ(kxGetPixelShaderLevel(), c.pixel_level);
    }
}

TEST(KxShaderLevels, RequestsCapTheLevelsAndLevelTwoLeavesTheVertexProfile) {
    KxDevice dev;
    kxSetShaderLevels(3, 3);
    // Level 2 exists for pixel shaders only. The vertex request is ignored, and both the profile
    // and the reported level stay at 3.
    kxSetShaderLevels(2, 2);
    EXPECT_STREQ(kxGetVertexShaderProfile(), "vs_3_0");
    EXPECT_EQ(kxGetVertexShaderLevel(), 3);
    EXPECT_STREQ(kxGetPixelShaderProfile(), "ps_2_b");
    // A pixel level of -1 leaves the pixel profile as it was.
    kxSetShaderLevels(1, -1);
    EXPECT_STREQ(kxGetVertexShaderProfile(), "vs_2_a");
    EXPECT_STREQ(kxGetPixelShaderProfile(), "ps_2_b");
    // Here 4 is out of range and leaves the pixel profile alone, whereas kxInitDevice below takes
    // 4 as a request that it caps to the device's level 3.
    kxSetShaderLevels(0, 4);
    EXPECT_STREQ(kxGetVertexShaderProfile(), "vs_2_0");
    EXPECT_STREQ(kxGetPixelShaderProfile(), "ps_2_b");

    // Set-up with requests below the device's 3.0 caps them.
    kxShutdownDevice();
    EXPECT_EQ(kxInitDevice(dev.device, &dev.params, 1, 0), 0);
    EXPECT_STREQ(kxGetVertexShaderProfile(), "vs_2_a");
    EXPECT_STREQ(kxGetPixelShaderProfile(), "ps_2_0");
    kxShutdownDevice();
    // The vertex profile is still the one chosen by the previous set-up, so it outlives the
    // shut-down. That is why the result here depends on the order of these calls.
    EXPECT_EQ(kxInitDevice(dev.device, &dev.params, 2, 4), 0);
    EXPECT_STREQ(kxGetVertexShaderProfile(), "vs_2_a"); // level 2 selects no vertex profile
    EXPECT_STREQ(kxGetPixelShaderProfile(), "ps_3_0");
    kxShutdownDevice();
    EXPECT_EQ(kxInitDevice(dev.device, &dev.params, 4, 4), 0);
    EXPECT_STREQ(kxGetVertexShaderProfile(), "vs_3_0");
}

// ---- set-up details -----------------------------------------------------------------------

TEST(KxStateSetUp, ScreenParametersProjectionAndIncludeHandler) {
    DeviceOptions options;
    // A target twice as wide as high gives every half and edge below a different value for x and
    // y.
    options.width = 80;
    options.height = 40;
    KxDevice dev(options);
    ASSERT_EQ(dev.init_result, 0);
    const kxScreenParams* s = kxGetScreenParams();
    EXPECT_EQ(s->width, 80.0f);
    EXPECT_EQ(s->height, 40.0f);
    EXPECT_EQ(s->centre_x, 40.0f);
    EXPECT_EQ(s->centre_y, 20.0f);
    // Right and bottom name the last pixel and not the size: 80 - 1 = 79.
    EXPECT_EQ(s->right, 79.0f);
    EXPECT_EQ(s->bottom, 39.0f);
    // The centred values are the plain ones less the centre: 0 - 40 = -40 on the left and 79 - 40
    // = 39 on the right.
    EXPECT_EQ(s->centred_left, -40.0f);
    EXPECT_EQ(s->centred_top, -20.0f);
    EXPECT_EQ(s->centred_right, 39.0f);
    EXPECT_EQ(s->centred_bottom, 19.0f);
    EXPECT_EQ(s->near_z, 1.0f);
    EXPECT_EQ(s->far_z, 10000.0f);
    EXPECT_EQ(kxGetPresentParams()->back_buffer_width, 80u);
    EXPECT_EQ(kxGetDevice(), dev.device);
    EXPECT_EQ(kxGetShaderInclude(), nullptr);

    // The default projection: just under 45 degrees, aspect 2, depth 0 at the near plane and 1 at
    // the far plane (right-handed: the camera looks down -z).
    EXPECT_EQ(kxGetProjectionKind(), 0);
    const float* p = kxGetProjectionMatrix();
    // An angle of 8192 units would be exactly 45 degrees, and the default is one unit less. The
    // vertical scale is 1 over the tangent of half that angle.
    EXPECT_FLOAT_EQ(p[5], 1.0f / std::tan(8191 * KX_ANGLE_TO_RADIAN / 2.0f));
    // The horizontal scale is the vertical one divided by the aspect, 80 / 40 = 2.
    EXPECT_FLOAT_EQ(p[0], p[5] / 2.0f);
    EXPECT_FLOAT_EQ(kxProjectDepth(-1.0f), 0.0f);
    EXPECT_FLOAT_EQ(kxProjectDepth(-10000.0f), 1.0f);
    // At the camera itself the perspective divisor is 0, so the function answers with the far
    // depth.
    EXPECT_EQ(kxProjectDepth(0.0f), 1.0f);
}

TEST(KxDebugPrint, CutsTheTextToItsFirst127Characters) {
    std::vector<std::string> texts;
    // The sink gets the address of the vector as its user pointer and appends a copy of each text.
    SetDebugSink(
        [](const char* text, void* user) { static_cast<std::vector<std::string>*>(user)->push_back(text); },
        &texts);
    const std::string long_text(200, 'x');
    kxDebugPrint("%s", long_text.c_str());
    kxDebugPrint("frame %d of %s", 7, "ten");
    // The sink has to go before the vector does, and before the assertion below, which may leave
    // the test early.
    SetDebugSink(nullptr, nullptr);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], std::string(127, 'x'));
    EXPECT_EQ(texts[1], "frame 7 of ten");
}

// ---- textures and declarations ------------------------------------------------------------

TEST_F(KxStateTest, TextureRecordsBindThroughTheCache) {
    // The caller provides the memory. The list is built at its very start, so the buffer needs an
    // alignment that suits the pointers in it.
    alignas(8) unsigned char buffer[512];
    ASSERT_GE(sizeof(buffer), kxCalcTexListSize(3));
    kxTexList* list = nullptr;
    // The fill shows that the zeros and nulls checked below were written and were not there by
    // chance.
    std::memset(buffer, 0xCD, sizeof(buffer));
    kxInitTexList(&list, 3, buffer);
    ASSERT_EQ(static_cast<void*>(list), static_cast<void*>(buffer));
    EXPECT_EQ(list->count, 3u);
    // The first record alone starts with -1 in this word; the one after it has 0.
    EXPECT_EQ(list->records[0].user_word_a, -1);
    EXPECT_EQ(list->records[1].user_word_a, 0);
    EXPECT_EQ(list->records[2].texture, nullptr);

    GfxTexture* texture = nullptr;
    ASSERT_EQ(dev_.real->CreateTexture(4, 4, 1, 0, kGfxFmtA8R8G8B8, kGfxPoolManaged, &texture, nullptr),
              kGfxOk);
    kxTextureRecord& record = list->records[1];
    record.texture = texture;
    record.min_filter = kGfxTexfLinear;
    record.mag_filter = kGfxTexfLinear;
    record.mip_filter = kGfxTexfPoint;
    record.max_anisotropy = 2;

    dev_.ClearLog();
    EXPECT_EQ(kxBindTextureRecord(3, &record), 1);
    EXPECT_EQ(dev_.Texture(3), texture);
    EXPECT_EQ(dev_.SamplerState(3, kSampMinFilter), kGfxTexfLinear);
    EXPECT_EQ(dev_.SamplerState(3, kSampMagFilter), kGfxTexfLinear);
    EXPECT_EQ(dev_.SamplerState(3, kSampMipFilter), kGfxTexfPoint);
    EXPECT_EQ(dev_.SamplerState(3, kSampMaxAnisotropy), 2u);
    const size_t first = dev_.Calls().size();
    // One call for the texture and four for the sampler: the three filters and the anisotropy.
    EXPECT_EQ(first, 5u);
    EXPECT_EQ(kxBindTextureRecord(3, &record), 1);
    EXPECT_EQ(dev_.Calls().size(), first); // all filtered

    // With the filter lock the sampler filters stay; a 0x72 format clamps the addresses.
    kxSetTextureFilterLock(1);
    record.min_filter = kGfxTexfPoint;
    // The upper byte, 0x72, is what selects clamping.
    record.pixel_format = 0x7200;
    EXPECT_EQ(kxBindTextureRecord(4, &record), 1);
    // The lock is global and would affect later binds, so it is lifted as soon as the call is
    // done.
    kxSetTextureFilterLock(0);
    EXPECT_EQ(dev_.SamplerState(4, kSampMinFilter), kGfxTexfPoint); // the device default, untouched
    // The record asks for 2, so a value of 1 shows that the lock held it back.
    EXPECT_EQ(dev_.SamplerState(4, kSampMaxAnisotropy), 1u);
    EXPECT_EQ(dev_.SamplerState(4, kSampAddressU), kGfxTaddressClamp);
    EXPECT_EQ(dev_.SamplerState(4, kSampAddressV), kGfxTaddressClamp);
    EXPECT_EQ(dev_.Texture(4), texture);

    // A record never created binds a null texture; null unbinds; units past 7 are refused.
    EXPECT_EQ(kxBindTextureRecord(3, &list->records[2]), 1);
    EXPECT_EQ(dev_.Texture(3), nullptr);
    EXPECT_EQ(kxBindTextureRecord(4, nullptr), 1);
    EXPECT_EQ(dev_.Texture(4), nullptr);
    dev_.ClearLog();
    // The unit is refused before anything is sent: the log stays empty even though plain
    // kxSetTexture passes such numbers on.
    EXPECT_EQ(kxBindTextureRecord(8, &record), -1);
    EXPECT_EQ(kxBindTextureRecord(16, &record), -1);
    EXPECT_EQ(dev_.Calls(), std::vector<std::string>{});
    texture->Release();
}

TEST_F(KxStateTest, DeclarationSetterSkipsTheCurrentOne) {
    const GfxVertexElement elements[] = {{0, 0, kDeclTypeFloat3, 0, kDeclUsagePosition, 0}, kGfxDeclEnd};
    GfxVertexDeclaration* a = nullptr;
    GfxVertexDeclaration* b = nullptr;
    ASSERT_EQ(dev_.real->CreateVertexDeclaration(elements, &a), kGfxOk);
    // Both declarations are made from the same elements. The setter compares pointers and not
    // contents, so changing from one to the other is still sent.
    ASSERT_EQ(dev_.real->CreateVertexDeclaration(elements, &b), kGfxOk);
    dev_.ClearLog();
    kxSetVertexDeclaration(a);
    kxSetVertexDeclaration(a);
    kxSetVertexDeclaration(b);
    EXPECT_EQ(dev_.Calls("SetVertexDeclaration").size(), 2u);
    // Once forgotten, the next set reaches the device even when it names the same one.
    kxForgetVertexDeclaration();
    kxSetVertexDeclaration(b);
    kxSetVertexDeclaration(b);
    // The log was not cleared in between: two calls from before and one after the forgetting. The
    // final repeat is filtered again.
    EXPECT_EQ(dev_.Calls("SetVertexDeclaration").size(), 3u);
    // Unbinds the declaration, so that the setter does not go on remembering one that is released
    // next.
    kxSetVertexDeclaration(nullptr);
    a->Release();
    b->Release();
}

TEST_F(KxStateTest, ShutdownForgetsTheDeviceAndSettersWaitForTheNextOne) {
    GfxTexture* texture = nullptr;
    ASSERT_EQ(dev_.real->CreateTexture(4, 4, 1, 0, kGfxFmtA8R8G8B8, kGfxPoolManaged, &texture, nullptr),
              kGfxOk);
    kxSetTexture(0, texture);
    kxSaveRenderStates(); // a save never restored holds a reference until shutdown
    // The caller, stage 0 and the saved list hold one reference each. Unbinding leaves two, and
    // the shut-down must drop the saved one.
    EXPECT_EQ(kxtest::RefCount(texture), 3u);
    kxSetTexture(0, nullptr);

    kxShutdownDevice();
    EXPECT_EQ(kxGetDevice(), nullptr);
    EXPECT_EQ(kxtest::RefCount(texture), 1u);

    // Without a device every setter does nothing: no call reaches the old device, nothing crashes.
    dev_.ClearLog();
    // Read from the device directly, which still exists; only kx has let go of it. Adding 5 makes
    // sure that the value differs and would be noticed.
    const uint32_t before = dev_.RenderState(kRsStencilRef);
    kxSetRenderState(kRsStencilRef, before + 5);
    kxSetRenderState(300, 1); // outside the shadow
    kxSetSamplerState(0, kSampMinFilter, kGfxTexfLinear);
    kxSetSamplerState(20, 1, 1);
    kxSetTexture(0, texture);
    kxSetTexture(9, texture);
    kxSetTextureStageState(0, 1, 1);
    kxSetVertexDeclaration(nullptr);
    // Saving without a device must take no texture references, which the count of 1 below
    // confirms.
    kxSaveRenderStates();
    kxRestoreRenderStates();
    kxSetDepthTest(1, 0x0203, 1);
    EXPECT_EQ(dev_.Calls(), std::vector<std::string>{});
    EXPECT_EQ(kxtest::RefCount(texture), 1u);

    // The next set-up takes the device again, and a value refused meanwhile is sent then.
    ASSERT_EQ(kxInitDevice(dev_.device, &dev_.params, 4, 4), 0);
    EXPECT_EQ(kxGetDevice(), dev_.device);
    // The same value was refused while there was no device. Had it stayed in the shadow, this call
    // would be filtered and the device would keep the old value.
    kxSetRenderState(kRsStencilRef, before + 5);
    EXPECT_EQ(dev_.RenderState(kRsStencilRef), before + 5);
    texture->Release();
}

} // namespace
