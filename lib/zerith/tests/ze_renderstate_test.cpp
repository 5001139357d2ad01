// The render-state block, its push into the state layer and the draw settings, colour packing and
// the frame hooks.
#include "zerith/ze_renderstate.h"

#include "kx/kx_draw.h"
#include "kx/kx_draw_settings.h"
#include "kx/kx_file.h"
#include "kx/kx_file_writer.h"
#include "kx/kx_material.h"
#include "kx/kx_shader.h"
#include "kx_device_testing.h"
#include "oxmere_testing/capture.h"
#include "platform/gfx.h"
#include "ze_testing.h"
#include "zerith/ze_container.h"
#include "zerith/ze_impl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Both bits lie in the low 32 bits of the material flags, so they survive the cut to
// `draw_flags_low` in the override test below.
constexpr uint64_t kOffsetsActive = 1ull << 28;
constexpr uint64_t kBiasActive = 1ull << 26;

// Sampler states are 32-bit integers, so a float state is compared by its bit pattern: -0.5f is
// 0xBF000000.
uint32_t Bits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// The model library's draw settings that a push changes, back at their start-up values when the
// test ends (they are library-wide and outlive the rendering library).
struct KxDrawSettingsGuard {
    // The tests declare this guard after the device and the library, so it is destroyed first,
    // while both are still up. kxApplyFog comes after the fog setters so that the applied values
    // are refreshed from the restored ones.
    ~KxDrawSettingsGuard() {
        kxSetFogSwitch(0);
        kxSetFogColour(1.0f, 1.0f, 1.0f);
        kxSetFogDensity(1.0f);
        kxSetFogRange(0.0f, 1.0f);
        kxApplyFog(0);
        for (int32_t kind = 0; kind < KX_STAGE_KIND_COUNT; ++kind) {
            kxSetStageOffsetOverride(kind, 0, 0.0f, 0.0f);
            kxSetStageBiasOverride(kind, 0, 0.0f);
        }
        kxSetMaterialCallback(nullptr);
        kxSetPostDrawCallback(nullptr);
    }
};

TEST(ZeRenderStateTest, DefaultsAfterTheLibraryReset) {
    zetest::Library library;
    const ZeRenderState* s = ZeGetRenderState();
    EXPECT_EQ(ZeRenderStateIsApplied(), 0);
    EXPECT_EQ(s->switches[0], 0); // stored inverted
    EXPECT_EQ(s->switches[1], 0);
    EXPECT_EQ(s->switches[2], 1);
    // The second group of switches is stored as given, not inverted, so three switches that are on
    // add up to 3.
    EXPECT_EQ(s->switches[3] + s->switches[4] + s->switches[5], 3);
    EXPECT_EQ(s->fog_colour, 0xFFFFFFu);
    EXPECT_EQ(s->fog_on, 0);
    EXPECT_EQ(s->fog_start, 0.0f);
    EXPECT_FLOAT_EQ(s->fog_end, 1000.0f);
    // The start-up fog equals the first row of the range test below: a value of 0.5 reached over
    // 1000 units gives 0.5 / 1000 = 0.0005.
    EXPECT_FLOAT_EQ(s->fog_scale, 0.0005f);
    EXPECT_EQ(s->stencil_mask, 0xFFFFFFFFu);
    EXPECT_EQ(s->stencil_func, 7);
    EXPECT_EQ(s->stencil_op, 0);
    EXPECT_EQ(s->material_callback, nullptr);
    EXPECT_EQ(s->mipmap_bias, 0.0f);
}

TEST(ZeRenderStateTest, FogRangeGivesScaleAndEndsWithoutDividingByZero) {
    zetest::Library library;
    // Inputs are two distances and the fog values at them. In the third row the slope is (0.75 -
    // 0.25) / 200 = 0.0025, and 0.25 / 0.0025 = 100 moves the start from 100 down to 0 and the end
    // from 300 up to 400. Rows without a positive span expect a slope of 1, as if the span were 1.
    const struct {
        float a, b, c, d;
        float start, end, scale;
    } cases[] = {
        {0, 1000, 0, 0.5f, 0, 1000, 0.0005f},
        {100, 100, 0, 1, 100, 100, 1},
        {-100, 300, 0.25f, 0.75f, 0, 400, 0.0025f}, // |a| = 100, span 200
        {500, 100, 0, 1, 500, 100, 1},              // no positive span
        {0, 1000, 0, 0, 0, 1000, 0},                // equal values: the distances stand
        {10, 20, 0.5f, 0.5f, 10, 20, 0},
    };
    for (const auto& c : cases) {
        ZeSetFogRange(c.a, c.b, c.c, c.d);
        const ZeRenderState* s = ZeGetRenderState();
        EXPECT_FLOAT_EQ(s->fog_start, c.start) << c.a << " " << c.b << " " << c.c << " " << c.d;
        EXPECT_FLOAT_EQ(s->fog_end, c.end) << c.a << " " << c.b << " " << c.c << " " << c.d;
        EXPECT_FLOAT_EQ(s->fog_scale, c.scale) << c.a << " " << c.b << " " << c.c << " " << c.d;
        // With equal values the slope is 0, so dividing by it would give 0 / 0 in the fifth row
        // and infinity in the sixth. The distances must come through untouched instead.
        EXPECT_FALSE(std::isnan(s->fog_start) || std::isnan(s->fog_end));
    }
}

TEST(ZeRenderStateTest, ColoursPackAsBytes) {
    const ZeColor orange = {1.0f, 0.5f, 0.0f, 1.0f};
    // Channels are scaled by 255 and truncated, not rounded: 0.5 gives 127.5, stored as 0x7F.
    // Alpha takes the top byte, then red, green and blue.
    EXPECT_EQ(ZeColorToARGB(&orange), 0xFFFF7F00u);
    // Nothing is clamped. Red is 510 = 0x1FE, cut to 0xFE; green is -25.5, truncated to -25, whose
    // low byte is 0xE7; blue is 254.7, stored as 0xFE.
    const ZeColor over = {2.0f, -0.1f, 0.999f, 0.5f}; // each channel masked to its byte
    EXPECT_EQ(ZeColorToARGB(&over), 0x7FFEE7FEu);

    zetest::Library library;
    ZeSetFogColor(&orange);
    // The fog colour is kept without alpha, so the top byte of the packed colour is dropped.
    EXPECT_EQ(ZeGetRenderState()->fog_colour, 0xFF7F00u);
    // Each component is masked to a byte here too: 0x112 becomes 0x12.
    ZeSetFogColorRGB(0x112, 0x34, 0x56);
    EXPECT_EQ(ZeGetRenderState()->fog_colour, 0x123456u);
}

TEST(ZeRenderStateTest, ApplyPushesTheStencilStateOnceUntilTheNextChange) {
    kxtest::KxDevice device;
    zetest::Library library;
    KxDrawSettingsGuard settings;
    // The comparison code counts only while the operation is 0. A non-zero operation forces the
    // comparison to Always, which is why function 5 gives Equal in one row and Always in the last
    // four. Codes outside the known range fall back to Always and Keep, as functions 9 and
    // operation 4 show.
    const struct {
        int32_t func;
        int32_t op;
        uint32_t device_func;
        uint32_t device_pass;
    } cases[] = {
        {0, 0, plat::kGfxCmpNever, plat::kGfxStencilOpKeep},
        {1, 0, plat::kGfxCmpLess, plat::kGfxStencilOpKeep},
        {2, 0, plat::kGfxCmpLessEqual, plat::kGfxStencilOpKeep},
        {3, 0, plat::kGfxCmpGreater, plat::kGfxStencilOpKeep},
        {4, 0, plat::kGfxCmpGreaterEqual, plat::kGfxStencilOpKeep},
        {5, 0, plat::kGfxCmpEqual, plat::kGfxStencilOpKeep},
        {6, 0, plat::kGfxCmpNotEqual, plat::kGfxStencilOpKeep},
        {9, 0, plat::kGfxCmpAlways, plat::kGfxStencilOpKeep},
        {5, 1, plat::kGfxCmpAlways, plat::kGfxStencilOpIncr},
        {5, 2, plat::kGfxCmpAlways, plat::kGfxStencilOpDecr},
        {5, 3, plat::kGfxCmpAlways, plat::kGfxStencilOpReplace},
        {5, 4, plat::kGfxCmpAlways, plat::kGfxStencilOpKeep},
    };
    // Each row differs from the one before in its function or its operation, so the setters have a
    // real change to record and the applied mark must drop before every push.
    for (const auto& c : cases) {
        ZeSetStencilFunc(c.func);
        ZeSetStencilOp(c.op);
        ZeSetStencilRef(7);
        EXPECT_EQ(ZeRenderStateIsApplied(), 0);
        ZeRenderStateApply();
        EXPECT_EQ(ZeRenderStateIsApplied(), 1);
        EXPECT_EQ(device.RenderState(plat::kRsStencilFunc), c.device_func) << c.func << " " << c.op;
        EXPECT_EQ(device.RenderState(plat::kRsStencilPass), c.device_pass) << c.func << " " << c.op;
        EXPECT_EQ(device.RenderState(plat::kRsStencilRef), 7u);
        EXPECT_EQ(device.RenderState(plat::kRsStencilFail), plat::kGfxStencilOpKeep);
    }

    // Once applied, a second apply sends nothing, even when the device changed underneath.
    device.real->SetRenderState(plat::kRsStencilRef, 99);
    // The reference value was written to the real device, below the state layer. Without this
    // reset the layer could still believe 7 is set and filter a repeated write, and 99 would
    // survive for the wrong reason.
    kxResetStateShadow();
    ZeRenderStateApply();
    EXPECT_EQ(device.RenderState(plat::kRsStencilRef), 99u);
    // Invalidating changes no value; it only drops the applied mark, so the next apply sends the
    // same block again.
    ZeRenderStateInvalidate();
    ZeRenderStateApply();
    EXPECT_EQ(device.RenderState(plat::kRsStencilRef), 7u);
}

TEST(ZeRenderStateTest, OffsetsBiasAndDrawBitsReachTheMaterialFlags) {
    kxtest::KxDevice device;
    zetest::Library library;
    KxDrawSettingsGuard settings;
    ZeRenderStateApply();
    // Zero offsets and a zero bias count as inactive, so the defaults raise neither bit.
    EXPECT_EQ(ZeGetMaterialFlags() & (kOffsetsActive | kBiasActive), 0u);

    ZeSetTextureOffset(7, 0.25f, 0.0f);
    ZeSetMipmapBias(-0.5f);
    // All-ones input shows which bits the setter lets through, as the checks on both halves of the
    // flag word below spell out.
    ZeSetDrawFlagBits(0xFFFFFFFFu, 0xFFFFFFFFu);
    ZeSetDrawFlagByte(0x1A5);
    ZeRenderStateApply();
    const uint64_t flags = ZeGetMaterialFlags();
    EXPECT_EQ(flags & (kOffsetsActive | kBiasActive), kOffsetsActive | kBiasActive);
    EXPECT_EQ(flags & 0x800u, 0x800u);
    // In the high word the byte sits at bits 2 to 9 and the draw bits at 10 to 25, so they do not
    // overlap. 0x1A5 is cut to 0xA5, which shifted by two is 0x294, and the whole word is
    // 0x3FFFE94.
    EXPECT_EQ(uint32_t(flags >> 32), 0x3FFFC00u | (0xA5u << 2));
    EXPECT_EQ(flags & 0xF0000u, 0xF0000u); // the default material bits stay

    ZeSetTextureOffset(7, 0.0f, 0.0f);
    // If this channel were accepted, its non-zero pair would raise the offsets bit and break the
    // exact comparison at the end.
    ZeSetTextureOffset(25, 1.0f, 1.0f); // no such channel
    ZeSetMipmapBias(0.0f);
    ZeSetDrawFlagBits(0, 0);
    ZeSetDrawFlagByte(0);
    ZeRenderStateApply();
    // Comparing the whole word proves that bit 0x800 and the high half go away again, not just the
    // two active bits.
    EXPECT_EQ(ZeGetMaterialFlags(), 0xF0000u);
}

TEST(ZeRenderStateTest, ApplyHandsTheFogToTheModelLibrary) {
    kxtest::KxDevice device;
    zetest::Library library;
    KxDrawSettingsGuard settings;
    ZeSetFogColorRGB(0x33, 0x66, 0x99);
    ZeFogOn();
    // The end lies beyond the start in each row, which the expected scale 1 / (end - start) below
    // depends on.
    const struct {
        float a, b, c, d;
        float start, end, density;
    } cases[] = {
        {100, 300, 0.25f, 0.75f, 0, 400, 0.0025f},
        {0, 1000, 0, 0.5f, 0, 1000, 0.0005f},
        {10, 20, 0.5f, 0.5f, 10, 20, 0}, // equal values: the distances, no slope
    };
    for (const auto& c : cases) {
        ZeSetFogRange(c.a, c.b, c.c, c.d);
        ZeRenderStateApply();
        ASSERT_EQ(kxGetFogSwitch(), 1);
        // The apply above only hands the settings over. The applied getters report what this call
        // computes from them, so it has to come before the checks.
        kxApplyFog(kxGetFogSwitch());
        SCOPED_TRACE(c.a);
        EXPECT_EQ(kxGetAppliedFogEnable(), 1);
        EXPECT_FLOAT_EQ(kxGetAppliedFogStart(), c.start);
        EXPECT_FLOAT_EQ(kxGetAppliedFogEnd(), c.end);
        // The model library derives this scale from the distances alone, while the slope travels
        // separately as the density. In the second row the scale is 1 / 1000 = 0.001 but the
        // density 0.0005; in the third they are 0.1 and 0.
        EXPECT_FLOAT_EQ(kxGetAppliedFogScale(), 1.0f / (c.end - c.start));
        EXPECT_FLOAT_EQ(kxGetAppliedFogDensity(), c.density);
        const float* colour = kxGetAppliedFogColour();
        // Bytes become fractions of 255: 0x33 is 51 / 255 = 0.2, 0x66 is 0.4 and 0x99 is 0.6.
        // Alpha is set to 1 because the fog colour carries none.
        EXPECT_FLOAT_EQ(colour[0], 0.2f);
        EXPECT_FLOAT_EQ(colour[1], 0.4f);
        EXPECT_FLOAT_EQ(colour[2], 0.6f);
        EXPECT_FLOAT_EQ(colour[3], 1.0f);
    }
    ZeFogOff();
    ZeRenderStateApply();
    EXPECT_EQ(kxGetFogSwitch(), 0);
}

TEST(ZeRenderStateTest, ApplyHandsOffsetAndBiasOverridesToEveryStageKind) {
    kxtest::KxDevice device;
    zetest::Library library;
    KxDrawSettingsGuard settings;
    kxTextureStage base{};
    base.flags = KX_STAGE_BASE;
    kxTextureStage decal{};
    decal.flags = KX_STAGE_DECAL;
    decal.offset[0] = 0.125f;
    const int32_t base_kind = kxStageKindNumber(KX_STAGE_BASE);
    // The two stages must be of different kinds, or the decal would pick up the base offset and
    // the second row would prove nothing.
    ASSERT_NE(base_kind, kxStageKindNumber(KX_STAGE_DECAL));

    // The texture channel number is the stage kind number, so this offset is meant for base stages
    // alone.
    ZeSetTextureOffset(base_kind, 0.25f, 0.5f);
    ZeSetMipmapBias(-0.5f);
    ZeRenderStateApply();
    kxDrawBlock block{};
    // The stage code reads the active bits from the draw block, so the flags pushed by the apply
    // have to be carried over by hand when no draw is made.
    block.draw_flags_low = uint32_t(ZeGetMaterialFlags());

    // The channel's pair is added to the stage's own offset; every other kind adds its zero pair.
    const struct {
        const kxTextureStage* stage;
        float u, v;
    } cases[] = {{&base, 0.25f, 0.5f}, {&decal, 0.125f, 0.0f}};
    for (const auto& c : cases) {
        kxApplyTextureStage(1, &block, c.stage);
        // Stage 1 is used, so the results are read from texture matrix 1 and sampler 1. The
        // offsets land in elements 8 and 9.
        const float* matrix = kxGetShaderMatrices()->texture[1];
        SCOPED_TRACE(c.stage->flags);
        EXPECT_FLOAT_EQ(matrix[8], c.u);
        EXPECT_FLOAT_EQ(matrix[9], c.v);
        // The bias is not tied to a channel: the decal stage gets the same -0.5 as the base stage.
        EXPECT_EQ(device.SamplerState(1, plat::kSampMipMapLodBias), Bits(-0.5f));
    }
}

// The mesh callbacks are plain function pointers and cannot carry state, so their calls are
// counted in globals.
int g_refused = 0;
int g_rejected = 0;

// Answering 0 refuses the mesh: the drawer then issues no draw call for it but still runs the
// post-draw callback.
int32_t RefuseMesh(kxDrawBlock*) {
    ++g_refused;
    return 0;
}

int32_t CountRejected(kxDrawBlock*) {
    ++g_rejected;
    return 1;
}

TEST(ZeRenderStateTest, ApplyInstallsBothMeshCallbacksInTheDrawer) {
    kxtest::KxDevice device;
    zetest::Library library;
    KxDrawSettingsGuard settings;
    const zetest::Bytes file = zetest::ModelFile(zetest::OneTriangleObject());
    ZeModel model(file.data(), file.size(), 0);
    ASSERT_TRUE(model.IsReady());

    ZeSetMaterialCallback(RefuseMesh);
    ZeSetRejectedMeshCallback(CountRejected);
    ZeRenderStateApply();
    EXPECT_EQ(kxGetMaterialCallback(), RefuseMesh);
    EXPECT_EQ(kxGetPostDrawCallback(), CountRejected);

    // The globals keep their values between runs in one process, so they are cleared before
    // counting.
    g_refused = g_rejected = 0;
    // Two identity matrices lie back to back, and the drawer gets the address of the first.
    float matrices[2][16] = {};
    for (auto& matrix : matrices) {
        matrix[0] = matrix[5] = matrix[10] = matrix[15] = 1.0f;
    }
    device.ClearLog();
    kxDrawObject(model.GetObject(), matrices[0], nullptr, KX_TYPE_MASK_ALL, 0);
    EXPECT_EQ(g_refused, 1);
    EXPECT_EQ(g_rejected, 1);
    // The log was cleared just before the draw, so an empty list means the refused mesh never
    // reached the device.
    EXPECT_TRUE(device.Calls("DrawIndexedPrimitive").empty());

    // Null hands the drawer back its own behaviour.
    ZeSetMaterialCallback(nullptr);
    ZeSetRejectedMeshCallback(nullptr);
    ZeRenderStateApply();
    EXPECT_EQ(kxGetMaterialCallback(), nullptr);
    EXPECT_EQ(kxGetPostDrawCallback(), nullptr);
}

TEST(ZeRenderStateTest, SwitchSettersStoreTheirForms) {
    kxtest::KxDevice device;
    zetest::Library library;
    KxDrawSettingsGuard settings;
    // The first group is stored inverted: turning switch 1 on stores 0, and the three zeros passed
    // to ZeSetSwitches further down store three ones.
    ZeSetSwitch(1, 1);
    ZeSetSwitch(3, 0); // no such switch
    EXPECT_EQ(ZeGetRenderState()->switches[1], 0);
    ZeSetSwitches(0, 0, 0);
    // The second group is reduced to 0 or 1 without inversion, so 5, 0, 2 is stored as 1, 0, 1.
    ZeSetSwitchesB(5, 0, 2);
    const ZeRenderState* s = ZeGetRenderState();
    EXPECT_EQ(s->switches[0] + s->switches[1] + s->switches[2], 3);
    EXPECT_EQ(s->switches[3], 1);
    EXPECT_EQ(s->switches[4], 0);
    EXPECT_EQ(s->switches[5], 1);
    ZeFogOn();
    // `s` was fetched before this call, so the check also relies on the pointer naming the live
    // block rather than a snapshot.
    EXPECT_EQ(s->fog_on, 1);
    ZeRenderStateApply();
    ZeFogOn(); // unchanged: stays applied
    EXPECT_EQ(ZeRenderStateIsApplied(), 1);
    ZeFogOff();
    EXPECT_EQ(ZeRenderStateIsApplied(), 0);
}

TEST(ZeRenderStateTest, StencilOperationCodesMapToDeviceOperations) {
    kxtest::KxDevice device;
    // These codes are numbered differently from those of ZeSetStencilOp. Code 1 is Zero here but
    // Increment there, and code 3 is Increment here but Replace there, so the two must not be
    // mixed. Code 6 is out of range and gives Keep.
    const uint32_t expected[] = {plat::kGfxStencilOpKeep, plat::kGfxStencilOpZero, plat::kGfxStencilOpReplace,
                                 plat::kGfxStencilOpIncr, plat::kGfxStencilOpDecr, plat::kGfxStencilOpInvert,
                                 plat::kGfxStencilOpKeep};
    for (int32_t code = 0; code < 7; ++code) {
        EXPECT_EQ(ZeStencilOpCode(code), expected[code]) << code;
    }
    // The arguments go in the order stencil fail, depth fail, pass; three different codes make a
    // swap visible.
    ZeApplyStencilOps(1, 5, 3);
    EXPECT_EQ(device.RenderState(plat::kRsStencilFail), plat::kGfxStencilOpZero);
    EXPECT_EQ(device.RenderState(plat::kRsStencilZFail), plat::kGfxStencilOpInvert);
    EXPECT_EQ(device.RenderState(plat::kRsStencilPass), plat::kGfxStencilOpIncr);
}

TEST(ZeRenderStateTest, ClearFrameClearsToTheLibraryClearColour) {
    kxtest::KxDevice device;
    zetest::Library library;
    const ZeColor colour = {1.0f, 0.5f, 0.0f, 1.0f};
    ZeSetClearColor(&colour);
    device.ClearLog();
    ZeClearFrame(nullptr);
    const std::vector<std::string> clears = device.Calls("Clear");
    ASSERT_EQ(clears.size(), 1u);
    // The clear colour goes through the same truncating conversion as the fog colour, so green 0.5
    // appears as 7F.
    EXPECT_NE(clears[0].find("0xFFFF7F00"), std::string::npos) << clears[0];
    EXPECT_EQ(device.RenderState(plat::kRsStencilEnable), 1u);
    EXPECT_EQ(device.RenderState(plat::kRsZWriteEnable), 1u);
}

// The hooks are lambdas without captures, so they record their order in a global.
std::vector<int> g_calls;

TEST(ZeFrameHookTest, HooksRunHeadFirstAndThe33rdIsRefused) {
    g_calls.clear();
    ZeInitFrameHooks();
    const int32_t first = ZeAddFrameHookA([] { g_calls.push_back(1); });
    const int32_t second = ZeAddFrameHookA([] { g_calls.push_back(2); });
    const int32_t other = ZeAddFrameHookB([] { g_calls.push_back(3); });
    EXPECT_EQ(first, 32); // slot 32 heads the free list
    EXPECT_EQ(second, 31);
    ZeRunFrameHooksA();
    ZeRunFrameHooksB();
    // A new hook goes to the head of its chain, so the second one added runs before the first.
    // Chain B is separate and runs only from its own call.
    EXPECT_EQ(g_calls, (std::vector<int>{2, 1, 3}));

    EXPECT_EQ(ZeRemoveFrameHook(second), 1);
    // A slot that is no longer in use is refused with 0, so a repeated removal does no harm to the
    // chains.
    EXPECT_EQ(ZeRemoveFrameHook(second), 0);
    g_calls.clear();
    ZeRunFrameHooksA();
    EXPECT_EQ(g_calls, (std::vector<int>{1}));

    int added = 0;
    // Null hooks take up slots as real ones do. Slot numbers start at 1, which leaves 0 free to
    // mean that the pool is exhausted.
    while (ZeAddFrameHookB(nullptr) != 0) {
        ++added;
    }
    EXPECT_EQ(added, 30); // 32 slots, two in use
    EXPECT_EQ(ZeAddFrameHookA(nullptr), 0);
    ZeRemoveFrameHook(other);
    // Both chains draw on one pool: the slot freed from chain B is the next one handed to chain A.
    EXPECT_EQ(ZeAddFrameHookA(nullptr), other);
    ZeClearFrameHooks();
    // Clearing the chains does not return their slots, so the full pool stays full.
    EXPECT_EQ(ZeAddFrameHookA(nullptr), 0);
}

// A relocated chunk file of `tag` whose first chunk carries four words; `payload` gets that chunk's
// payload position.
std::vector<unsigned char> RelocatedFile(uint32_t tag, kxChunkArea* area, uint32_t* payload,
                                         bool with_chunk = true) {
    kxChunkWriter writer(tag);
    if (with_chunk) {
        writer.BeginChunk(KX_TAG_NLMT);
        const uint32_t words[4] = {1, 2, 3, 4};
        *payload = writer.Append(words, sizeof words);
        // A second chunk with the same words makes the pointer check meaningful: matching content
        // alone would not show which payload was returned.
        writer.BeginChunk(KX_TAG_NZOB);
        writer.Append(words, sizeof words);
    }
    std::vector<unsigned char> file = writer.Build();
    // The returned vector must be kept alive while `area` is in use, because the file is relocated
    // in place. Returning it moves or elides the vector, so the buffer keeps its address.
    EXPECT_EQ(kxRelocateChunkFile(file.data(), file.size(), area), 1);
    return file;
}

TEST(ZeMorphDataTest, MorphFilesGiveTheirFirstPayloadOthersAreRefused) {
    oxtest::DebugCapture capture;
    zetest::Library library;
    // Drops whatever the library logged while starting, so that the later comparisons see the
    // refusals alone.
    capture.Clear();

    kxChunkArea morph{};
    uint32_t position = 0;
    std::vector<unsigned char> file = RelocatedFile(KX_TAG_NLIF, &morph, &position);
    EXPECT_EQ(ZeMorphDataFromChunk(&morph), morph.base + position);
    EXPECT_EQ(capture.Text(), "");

    // The same text is expected for each refusal in this test: a file with another tag, a file
    // without chunks and a null area.
    const std::string refused = "00000000/Zerith error : Palette system found some remaining palette-unit on "
                                "memory.\n\n";
    kxChunkArea model{};
    std::vector<unsigned char> other = RelocatedFile(KX_TAG_NZIF, &model, &position);
    EXPECT_EQ(ZeMorphDataFromChunk(&model), nullptr);
    EXPECT_EQ(capture.Text(), refused);

    capture.Clear();
    kxChunkArea empty{};
    std::vector<unsigned char> bare = RelocatedFile(KX_TAG_NLIF, &empty, &position, false);
    EXPECT_EQ(ZeMorphDataFromChunk(&empty), nullptr);
    EXPECT_EQ(ZeMorphDataFromChunk(nullptr), nullptr);
    // The two refused calls since the last clear log one message each, so the text appears twice.
    EXPECT_EQ(capture.Text(), refused + refused);
}

} // namespace
