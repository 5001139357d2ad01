// The render-state block, the frame clear, colour packing and the frame hooks.
#include "zerith/ze_renderstate.h"

#include "kx/kx_draw_settings.h"
#include "kx/kx_file.h"
#include "kx/kx_state.h"
#include "platform/gfx.h"
#include "zerith/ze_env.h"
#include "zerith/ze_debug_text.h"
#include "zerith/ze_impl.h"
#include "zerith/ze_system.h"
#include "zerith/ze_texture.h"

#include <cmath>
#include <cstring>

namespace {

// Setters write here and not to the device; ZeRenderStateApply later sends the whole block in one
// go.
ZeRenderState g_state;
// 1 while nothing in the block has changed since the last apply. A setter that stores something
// must end in Dirty(), or ZeRenderStateApply returns early and the new value stays unsent.
int g_applied = 0;

// Low material-flag bits driven by the block.
constexpr uint64_t kOffsetsActive = 1ull << 28;
constexpr uint64_t kBiasActive = 1ull << 26;
constexpr uint64_t kLowBit11 = 0x800;
// 0x3FFFC00 covers bits 10 to 25 of the high word, so this mask covers bits 42 to 57. kHighByte
// takes bits 34 to 41, so the two fields touch without overlapping.
constexpr uint64_t kHighBits = uint64_t(0x3FFFC00) << 32;
constexpr uint64_t kHighByte = uint64_t(0xFF) << (32 + 2);

void Dirty() {
    g_applied = 0;
}

// Device compare function of a library stencil code.
uint32_t StencilFunction(int32_t code) {
    // Codes 0 to 6 have their own compare function; 7, negative codes and larger ones pass every
    // pixel. The defaults use 7.
    switch (code) {
    case 0:
        return plat::kGfxCmpNever;
    case 1:
        return plat::kGfxCmpLess;
    case 2:
        return plat::kGfxCmpLessEqual;
    case 3:
        return plat::kGfxCmpGreater;
    case 4:
        return plat::kGfxCmpGreaterEqual;
    case 5:
        return plat::kGfxCmpEqual;
    case 6:
        return plat::kGfxCmpNotEqual;
    default:
        return plat::kGfxCmpAlways;
    }
}

// Numbering of the block's stencil_op. It differs from that of ZeStencilOpCode: 1 increments here
// but writes zero there, so codes must not be passed from one to the other.
uint32_t StencilWriteOp(int32_t code) {
    switch (code) {
    case 1:
        return plat::kGfxStencilOpIncr;
    case 2:
        return plat::kGfxStencilOpDecr;
    case 3:
        return plat::kGfxStencilOpReplace;
    default:
        return plat::kGfxStencilOpKeep;
    }
}

uint8_t Byte255(float component) {
    // The product is cut towards zero, then its low eight bits are kept: 0.5 gives 127.5 and so
    // 127, 1.0 gives 255. Components are expected in 0 to 1, since 2.0 gives 510 and wraps to 254.
    return uint8_t(int32_t(component * 255.0f) & 0xFF);
}

// ---- frame hooks ----

struct FrameHookSlot {
    // Position in g_hooks plus one, which leaves 0 free to mean "no slot" in AddHook's result.
    uint16_t id;
    uint16_t list; // 0 free, 1 or 2
    ZeFrameHook hook;
    FrameHookSlot* previous;
    // Links the slot into its hook list while in use and into the free list otherwise, so a slot
    // can be in one of them at a time.
    FrameHookSlot* next;
};

constexpr int kHookSlots = 32;
FrameHookSlot g_hooks[kHookSlots];
FrameHookSlot* g_free_hooks = nullptr;
FrameHookSlot* g_hook_lists[2] = {nullptr, nullptr};

// Takes a slot off the free list and puts it at the head of the list, so the newest hook runs
// first. Returns the slot's id, or 0 when no slot is free.
int32_t AddHook(int list, ZeFrameHook hook) {
    FrameHookSlot* slot = g_free_hooks;
    if (!slot) {
        return 0;
    }
    // The free-list link has to be read before slot->next is reused for the hook list below.
    g_free_hooks = slot->next;
    slot->list = uint16_t(list);
    slot->hook = hook;
    slot->previous = nullptr;
    slot->next = g_hook_lists[list - 1];
    if (slot->next) {
        slot->next->previous = slot;
    }
    g_hook_lists[list - 1] = slot;
    return slot->id;
}

void RunHooks(int list) {
    for (FrameHookSlot* slot = g_hook_lists[list - 1]; slot;) {
        // Read before the call because a hook may remove itself, and ZeRemoveFrameHook then points
        // slot->next into the free list.
        FrameHookSlot* next = slot->next;
        if (slot->hook) {
            slot->hook();
        }
        slot = next;
    }
}

} // namespace

// Hands out the live block, not a copy. It is const so that changes go through the setters, which
// also clear g_applied.
const ZeRenderState* ZeGetRenderState() {
    return &g_state;
}

int ZeRenderStateIsApplied() {
    return g_applied;
}

// Packs the colour as 0x00RRGGBB and drops alpha: red 1.0, green 0.5, blue 0 becomes 0xFF7F00.
void ZeSetFogColor(const ZeColor* colour) {
    g_state.fog_colour =
        uint32_t(Byte255(colour->r)) << 16 | uint32_t(Byte255(colour->g)) << 8 | Byte255(colour->b);
    Dirty();
}

void ZeSetFogColorRGB(int32_t r, int32_t g, int32_t b) {
    g_state.fog_colour = uint32_t(r & 0xFF) << 16 | uint32_t(g & 0xFF) << 8 | uint32_t(b & 0xFF);
    Dirty();
}

void ZeFogOn() {
    // Switching on what is already on leaves g_applied alone and so avoids a needless resend.
    if (g_state.fog_on != 1) {
        g_state.fog_on = 1;
        Dirty();
    }
}

void ZeFogOff() {
    if (g_state.fog_on != 0) {
        g_state.fog_on = 0;
        Dirty();
    }
}

// Draws a line through value c at distance |a| and value d at distance |b|. The start is where
// that line reaches zero. For 100, 300, 0.25 and 0.75 the scale is 0.5 / 200 = 0.0025, the start
// 100 - 100 = 0 and the end 100 + 300 = 400.
void ZeSetFogRange(float a, float b, float c, float d) {
    const float f = std::fabs(a);
    const float e = std::fabs(b);
    const float span = e - f;
    // Equal or reversed distances have no usable span to divide by; they are stored as given, with
    // a scale of 1.
    if (span > 0.0f) {
        const float scale = (d - c) / span;
        g_state.fog_scale = scale;
        if (scale != 0.0f) {
            g_state.fog_start = f - c / scale;
            g_state.fog_end = f + d / scale;
        } else {
            // Equal values give no slope to place the ends by: keep the distances themselves.
            g_state.fog_start = f;
            g_state.fog_end = e;
        }
    } else {
        g_state.fog_start = f;
        g_state.fog_end = e;
        g_state.fog_scale = 1.0f;
    }
    Dirty();
}

// Takes effect only while stencil_op is 0, because ZeRenderStateApply forces the compare to
// "always" for other operations.
void ZeSetStencilFunc(int32_t code) {
    g_state.stencil_func = code;
    Dirty();
}

void ZeSetStencilOp(int32_t code) {
    g_state.stencil_op = code;
    Dirty();
}

void ZeSetStencilRef(uint32_t value) {
    g_state.stencil_ref = value;
    Dirty();
}

void ZeSetStencilMask(uint32_t mask) {
    g_state.stencil_mask = mask;
    Dirty();
}

void ZeSetMaterialCallback(ZeMeshCallback callback) {
    g_state.material_callback = callback;
    Dirty();
}

void ZeSetRejectedMeshCallback(ZeMeshCallback callback) {
    g_state.rejected_mesh_callback = callback;
    Dirty();
}

void ZeSetMipmapBias(float bias) {
    g_state.mipmap_bias = bias;
    Dirty();
}

// Keeps bit 11 of the low word and bits 10 to 25 of the high word; other bits are dropped, so a
// caller cannot disturb material flags owned elsewhere.
void ZeSetDrawFlagBits(uint32_t low, uint32_t high) {
    g_state.draw_flag_low = low & 0x800u;
    g_state.draw_flag_high = high & 0x3FFFC00u;
    Dirty();
}

void ZeSetDrawFlagByte(uint32_t value) {
    g_state.draw_flag_byte = value & 0xFFu;
    Dirty();
}

void ZeSetTextureOffset(int32_t channel, float u, float v) {
    // A channel out of range changes nothing and leaves g_applied as it was.
    if (channel < 0 || channel >= ZE_TEXTURE_CHANNELS) {
        return;
    }
    g_state.texture_offsets[channel][0] = u;
    g_state.texture_offsets[channel][1] = v;
    Dirty();
}

void ZeSetAllTextureOffsets(float u, float v) {
    for (auto& pair : g_state.texture_offsets) {
        pair[0] = u;
        pair[1] = v;
    }
    Dirty();
}

void ZeSetSwitch(int32_t index, int32_t flag) {
    if (index < 0 || index > 2) {
        return;
    }
    // Switches 0 to 2 are stored inverted, so a nonzero flag stores 0. Switches 3 to 5 are stored
    // straight and are out of reach here; ZeSetSwitchesB sets them.
    g_state.switches[index] = !flag;
    Dirty();
}

void ZeSetSwitches(int32_t a, int32_t b, int32_t c) {
    g_state.switches[0] = !a;
    g_state.switches[1] = !b;
    g_state.switches[2] = !c;
    Dirty();
}

void ZeSetSwitchesB(int32_t a, int32_t b, int32_t c) {
    g_state.switches[3] = a != 0;
    g_state.switches[4] = b != 0;
    g_state.switches[5] = c != 0;
    Dirty();
}

// Makes the next ZeRenderStateApply send everything again, for use after device state was changed
// without going through the block.
void ZeRenderStateInvalidate() {
    Dirty();
}

void ZeRenderStateReset() {
    // Clears the whole block first, so that a field ZeRenderStateSetDefaults does not set cannot
    // keep an old value.
    g_state = ZeRenderState{};
    g_applied = 0;
    ZeRenderStateSetDefaults();
}

void ZeRenderStateSetDefaults() {
    ZeSetSwitches(1, 1, 0);
    ZeSetSwitchesB(1, 1, 1);
    ZeSetAllTextureOffsets(0.0f, 0.0f);
    ZeSetFogColorRGB(255, 255, 255);
    // Works out to a scale of 0.5 / 1000 = 0.0005, a start of 0 and an end of 1000.
    ZeSetFogRange(0.0f, 1000.0f, 0.0f, 0.5f);
    g_state.fog_on = 0;
    ZeSetStencilMask(0xFFFFFFFFu);
    ZeSetStencilOp(0);
    ZeSetStencilRef(0);
    ZeSetStencilFunc(7);
    ZeSetMaterialCallback(nullptr);
    ZeSetRejectedMeshCallback(nullptr);
    ZeSetMipmapBias(0.0f);
    ZeSetDrawFlagBits(0, 0);
    ZeSetDrawFlagByte(0);
    Dirty();
}

// Neither reads nor sets g_applied, so it can be called alone to send just the fog. The packed
// colour is split back into 0 to 1 floats.
void ZeRenderStateApplyFog() {
    kxSetFogSwitch(g_state.fog_on);
    const uint32_t colour = g_state.fog_colour;
    kxSetFogColour(float((colour >> 16) & 0xFF) / 255.0f, float((colour >> 8) & 0xFF) / 255.0f,
                   float(colour & 0xFF) / 255.0f);
    kxSetFogRange(g_state.fog_start, g_state.fog_end);
    kxSetFogDensity(g_state.fog_scale);
}

void ZeRenderStateApply() {
    if (g_applied) {
        return;
    }
    ZeRenderStateApplyFog();

    // One nonzero offset turns the feature on for all channels. Every channel is then written,
    // zeros included, so that no override from an earlier apply survives.
    bool any_offset = false;
    for (const auto& pair : g_state.texture_offsets) {
        any_offset = any_offset || pair[0] != 0.0f || pair[1] != 0.0f;
    }
    if (any_offset) {
        for (int32_t channel = 0; channel < ZE_TEXTURE_CHANNELS; ++channel) {
            kxSetStageOffsetOverride(channel, KX_OVERRIDE_ADD, g_state.texture_offsets[channel][0],
                                     g_state.texture_offsets[channel][1]);
        }
        ZeModifyMaterialFlags(~uint64_t(0), kOffsetsActive);
    } else {
        // The stage overrides keep their old values here; dropping the flag is what turns them
        // off.
        ZeModifyMaterialFlags(~kOffsetsActive, 0);
    }

    kxSetRenderState(plat::kRsStencilRef, g_state.stencil_ref);
    kxSetRenderState(plat::kRsStencilMask, g_state.stencil_mask);
    kxSetRenderState(plat::kRsStencilWriteMask, 0xFFFFFFFFu);
    kxSetRenderState(plat::kRsStencilFunc,
                     g_state.stencil_op != 0 ? plat::kGfxCmpAlways : StencilFunction(g_state.stencil_func));
    // Both failure cases keep the stored value, so only pixels that pass the stencil and depth
    // tests change the stencil buffer.
    kxSetRenderState(plat::kRsStencilFail, plat::kGfxStencilOpKeep);
    kxSetRenderState(plat::kRsStencilZFail, plat::kGfxStencilOpKeep);
    kxSetRenderState(plat::kRsStencilPass, StencilWriteOp(g_state.stencil_op));

    // The rejected-mesh callback is the drawer's post-draw callback: it runs after every mesh, a
    // mesh the material callback rejected included.
    kxSetMaterialCallback(g_state.material_callback);
    kxSetPostDrawCallback(g_state.rejected_mesh_callback);

    if (g_state.mipmap_bias == 0.0f) {
        ZeModifyMaterialFlags(~kBiasActive, 0);
    } else {
        ZeModifyMaterialFlags(~uint64_t(0), kBiasActive);
        for (int32_t channel = 0; channel < ZE_TEXTURE_CHANNELS; ++channel) {
            kxSetStageBiasOverride(channel, KX_OVERRIDE_ADD, g_state.mipmap_bias);
        }
    }

    const bool flag_bits = g_state.draw_flag_low != 0 || g_state.draw_flag_high != 0;
    // The byte lands in bits 34 to 41: a value of 1 sets bit 34.
    uint64_t set = uint64_t(g_state.draw_flag_byte & 0xFF) << (32 + 2);
    if (flag_bits) {
        set |= uint64_t(g_state.draw_flag_low & 0x800u) | uint64_t(g_state.draw_flag_high & 0x3FFFC00u) << 32;
    }
    // All three fields are cleared before the new bits go in, so a value set back to 0 also
    // removes its old bits.
    ZeModifyMaterialFlags(~(kLowBit11 | kHighBits | kHighByte), set);
    g_applied = 1;
}

uint32_t ZeStencilOpCode(int32_t code) {
    switch (code) {
    case 1:
        return plat::kGfxStencilOpZero;
    case 2:
        return plat::kGfxStencilOpReplace;
    case 3:
        return plat::kGfxStencilOpIncr;
    case 4:
        return plat::kGfxStencilOpDecr;
    case 5:
        return plat::kGfxStencilOpInvert;
    default:
        return plat::kGfxStencilOpKeep;
    }
}

// Writes to the device without recording anything in the block, so a later ZeRenderStateApply that
// has something to send replaces these operations.
void ZeApplyStencilOps(int32_t fail, int32_t zfail, int32_t pass) {
    kxSetRenderState(plat::kRsStencilFail, ZeStencilOpCode(fail));
    kxSetRenderState(plat::kRsStencilZFail, ZeStencilOpCode(zfail));
    kxSetRenderState(plat::kRsStencilPass, ZeStencilOpCode(pass));
}

// Packs as 0xAARRGGBB: alpha 1, red 0.5, green 0, blue 1 gives 0xFF7F00FF.
uint32_t ZeColorToARGB(const ZeColor* colour) {
    return uint32_t(Byte255(colour->a)) << 24 | uint32_t(Byte255(colour->r)) << 16 |
           uint32_t(Byte255(colour->g)) << 8 | Byte255(colour->b);
}

void ZeClearFrame(ZeFBOFrameBuffer* frame_buffer) {
    // Has to be read before the bind below replaces the current frame buffer.
    ZeFBOFrameBuffer* previous = ZeGetFrameBuffer();
    // A null frame_buffer clears whatever is bound now. If the bind fails the function leaves
    // before clearing, so the contents of another target are not wiped.
    if (frame_buffer && !ZeFrameBufferBind(frame_buffer)) {
        ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_FRAME_SETUP);
        return;
    }
    kxSetRenderState(plat::kRsStencilEnable, 1);
    kxSetRenderState(plat::kRsZEnable, 1);
    kxSetRenderState(plat::kRsZWriteEnable, 1);
    kxSetRenderState(plat::kRsStencilMask, 0xFFFFFFFFu);
    if (plat::GfxDevice* device = kxGetDevice()) {
        device->Clear(0, nullptr, plat::kGfxClearTarget | plat::kGfxClearZBuffer | plat::kGfxClearStencil,
                      ZeColorToARGB(ZeGetClearColor()), 1.0f, 0);
    }
    if (frame_buffer) {
        if (previous) {
            ZeFrameBufferBind(previous);
        } else {
            ZeFrameBufferRestoreDefault(frame_buffer);
        }
    }
}

// Must run before the first hook is added, since the free list is empty until then. Each slot is
// pushed on top of the previous one, so the first hook added gets id 32 and the next 31.
void ZeInitFrameHooks() {
    g_free_hooks = nullptr;
    g_hook_lists[0] = g_hook_lists[1] = nullptr;
    // Slot 32 heads the free list.
    for (int i = 0; i < kHookSlots; ++i) {
        FrameHookSlot& slot = g_hooks[i];
        slot = FrameHookSlot{uint16_t(i + 1), 0, nullptr, nullptr, g_free_hooks};
        g_free_hooks = &slot;
    }
}

// Leaves the free list empty too: adding a hook returns 0 until ZeInitFrameHooks runs again, and
// ids handed out earlier are refused.
void ZeClearFrameHooks() {
    for (FrameHookSlot& slot : g_hooks) {
        slot = FrameHookSlot{};
    }
    g_free_hooks = nullptr;
    g_hook_lists[0] = g_hook_lists[1] = nullptr;
}

int32_t ZeAddFrameHookA(ZeFrameHook hook) {
    return AddHook(1, hook);
}

int32_t ZeAddFrameHookB(ZeFrameHook hook) {
    return AddHook(2, hook);
}

// Returns 1 if a hook was removed, otherwise 0. The freed slot is the next to be reused, id
// included, so a caller must forget the id after removal.
int32_t ZeRemoveFrameHook(int32_t slot_id) {
    if (slot_id < 1 || slot_id > kHookSlots) {
        return 0;
    }
    FrameHookSlot& slot = g_hooks[slot_id - 1];
    if (slot.list != 1 && slot.list != 2) {
        return 0;
    }
    if (slot.previous) {
        slot.previous->next = slot.next;
    } else {
        g_hook_lists[slot.list - 1] = slot.next;
    }
    if (slot.next) {
        slot.next->previous = slot.previous;
    }
    // Marks the slot as free, so removing the same id twice returns 0 and does not put the slot on
    // the free list a second time.
    slot.list = 0;
    slot.hook = nullptr;
    slot.previous = nullptr;
    slot.next = g_free_hooks;
    g_free_hooks = &slot;
    return 1;
}

void ZeRunFrameHooksA() {
    RunHooks(1);
}

void ZeRunFrameHooksB() {
    RunHooks(2);
}

// Accepts only an area tagged KX_TAG_NLIF and asks for one chunk of any tag inside it. A null
// area, another tag or a failed search all report ZE_ERR_MORPH_DATA and return null.
void* ZeMorphDataFromChunk(const kxChunkArea* area) {
    void* payload = nullptr;
    if (area && area->tag == KX_TAG_NLIF) {
        const uint32_t any = KX_CHUNK_TAG_ANY;
        void** const outputs[1] = {&payload};
        if (kxFindChunks(area, &any, outputs, 1) < 0) {
            payload = nullptr;
        }
    }
    if (!payload) {
        ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_MORPH_DATA);
    }
    return payload;
}
