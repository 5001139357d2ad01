// The material applier: material states, state blocks, material colours with their overrides, texture
// stages with their matrices and sampler states, and the run-time texture of a stage.
#include "kx/kx_material.h"

#include "kx/kx_draw_settings.h"
#include "kx/kx_math.h"
#include "kx/kx_shader.h"
#include "kx/kx_state.h"
#include "kx/kx_texture.h"
#include "kx_draw_settings_internal.h"

#include <cstring>
#include <vector>

using namespace plat;

namespace {

// ---- draw flags the applier reads ---------------------------------------------------------------

enum : uint32_t {
    kDrawNoDepthWrite = 1u << 2,
    kDrawNoDepthTest = 1u << 3,
    kDrawCullShift = 5,
    kDrawNoLighting = 1u << 7,
    kDrawDebugDispatch = 0x300u, // bits 8-9
    kDrawNoSpecular = 1u << 10,
    kDrawNoTextures = 1u << 11,
    kDrawModeMask = 0x7000u, // bits 12-14
    kDrawModeShift = 12,
    kDrawDiffuseOverride = 1u << 20,
    kDrawAmbientOverride = 1u << 21,
    kDrawSpecularOverride = 1u << 22,
    kDrawAlphaOverride = 1u << 23,
    kDrawTexGen = 1u << 24,
    kDrawBlendOverride = 1u << 25,
    kDrawBiasOverride = 1u << 26,
    kDrawOffsetOverride = 1u << 28,
    kDrawProjShift = 29, // bits 29-30
    kDrawNoColourWrite = 1u << 31,
    // Any of these makes the colours go through the overrides.
    kDrawColourOverrides = (1u << 7) | (1u << 10) | (1u << 11) | 0x03F00000u | 0x70000000u,
};

enum : uint32_t {
    kHighNoAlphaTest = 1u << 0,
    kHighKindsOff = 0x03FFFC00u, // bits 10-25
    kHighShadowShift = 26,       // bits 26-31
};

constexpr uint32_t kAllKinds = KX_STAGE_KIND_MASK;

// Stage-kind bit -> kind number.
const int8_t kKindNumbers[20] = {0, 1, 2, 5, 8, 9, 10, 3, 4, 6, 19, 7, 11, 12, 13, 14, 15, 16, 17, 18};

// One constant block: diffuse, ambient, specular, emissive, shininess, three zero words.
struct ConstantBlock {
    float diffuse[4];
    float ambient[4];
    float specular[4];
    float emissive[4];
    float shininess;
    float zero[3];
};
// Four colours of 16 bytes, 4 for shininess and 12 of padding make 80, or five rows of four
// floats.
static_assert(sizeof(ConstantBlock) == 80, "80-byte constant block");

const ConstantBlock kDefaultBlock = {{0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, 1.0f, {0, 0, 0}};

// What the applier last set, so that kxApplyMaterial can skip equal work. Colour and state blocks
// are compared by address, so a block edited in place counts as unchanged until
// kxResetMaterialCache runs.
struct Applier {
    ConstantBlock blocks[2] = {kDefaultBlock, kDefaultBlock};
    // 0 fills only the first block, 1 only the second, and other values fill both.
    int32_t colour_target = 0;
    bool known = false; // false: the cached values below are unknown
    uint32_t flags = 0;
    const kxColourBlock* colours = nullptr;
    const kxStateBlock* states = nullptr;
    int32_t texture_units = 0;
};

Applier g;

// ---- run-time textures of stages ----------------------------------------------------------------

struct StageTexture {
    // Compared with the asking stage's address, so a stage that holds an entry must not move in
    // memory.
    const kxTextureStage* owner; // null: free
    const kxTextureRecord* record;
    uint32_t next_free; // handle of the next free entry, 0 for none
};

// A handle is an index plus one, which leaves 0 to mean no entry. Freed entries are chained
// through next_free and reused; the vector itself does not shrink. Growing it can move the
// entries, so a pointer from FindStageTexture must not be kept across a push_back.
std::vector<StageTexture> g_stage_textures;
uint32_t g_free_stage_texture = 0;

// The owner test turns down a handle that came along when a stage was copied, or whose entry has
// since gone to another stage. The copy then simply has no run-time texture.
StageTexture* FindStageTexture(const kxTextureStage* stage) {
    const uint32_t handle = stage->replacement;
    if (handle == 0 || handle > g_stage_textures.size())
        return nullptr;
    StageTexture* entry = &g_stage_textures[handle - 1];
    return entry->owner == stage ? entry : nullptr;
}

// With no device caps this gives 0, and the loops over units do nothing.
uint32_t DeviceUnits() {
    const GfxCaps* caps = kxGetDeviceCaps();
    return caps ? caps->max_simultaneous_textures : 0;
}

// Bits 5-6 of the draw flags win over the material: 0x20 gives 1, no culling. Only 0 leaves the
// choice to the material's two-sided flag.
uint32_t CullMode(uint32_t draw_flags_low, uint32_t material_flags) {
    switch ((draw_flags_low >> kDrawCullShift) & 3) {
    case 1:
        return kGfxCullNone;
    case 2:
        return kGfxCullCcw;
    case 3:
        return kGfxCullCw;
    default:
        return (material_flags & KX_MATERIAL_TWO_SIDED) ? kGfxCullNone : kGfxCullCw;
    }
}

// An unknown mode returns the value unchanged, so a flagged override with no valid mode does no
// harm to the colour.
float Override(int32_t mode, float value, float with) {
    switch (mode) {
    case KX_OVERRIDE_REPLACE:
        return with;
    case KX_OVERRIDE_ADD:
        return value + with;
    case KX_OVERRIDE_MULTIPLY:
        return value * with;
    default:
        return value;
    }
}

void OverrideRgb(const kxColourOverride& o, float* rgb) {
    for (int i = 0; i < 3; ++i)
        rgb[i] = Override(o.mode, rgb[i], o.rgb[i]);
}

bool ModeApplies(int32_t mode) {
    return mode >= KX_OVERRIDE_REPLACE && mode <= KX_OVERRIDE_MULTIPLY;
}

void Copy4(float* out, const float* in) {
    std::memcpy(out, in, 4 * sizeof(float));
}

// The specular colour, its RGB scaled when the colour block says so.
void ScaledSpecular(const kxColourBlock& c, float* out) {
    Copy4(out, c.specular);
    if (c.flags & KX_COLOURS_SCALED_SPECULAR)
        for (int i = 0; i < 3; ++i)
            out[i] *= c.specular_scale;
}

// Works out the final colours of a draw: the material's own values, then the overrides that the
// draw flags ask for. A null block counts as no flags.
void MakeBlock(const kxDrawBlock* block, const kxColourBlock& c, ConstantBlock* out) {
    const uint32_t low = block ? block->draw_flags_low : 0;
    *out = ConstantBlock{};
    Copy4(out->ambient, c.ambient);
    Copy4(out->diffuse, c.diffuse);
    Copy4(out->emissive, c.emissive);
    out->shininess = c.shininess;
    // Flags in this mask without a branch below, such as the one for no lighting, end with the
    // same colours as this short path.
    if (!(low & kDrawColourOverrides)) {
        ScaledSpecular(c, out->specular);
        return;
    }
    const kxDrawOverrides& o = kxGetDrawOverrides();
    if (low & kDrawAmbientOverride) {
        OverrideRgb(o.ambient, out->ambient);
        // The override carries RGB only, so a replaced colour gets alpha 1. Add and multiply keep
        // the material's alpha.
        if (o.ambient.mode == KX_OVERRIDE_REPLACE)
            out->ambient[3] = 1.0f;
    }
    if (low & kDrawDiffuseOverride)
        OverrideRgb(o.diffuse, out->diffuse);
    // Diffuse alpha has its own override and is therefore not forced to 1 when the RGB is
    // replaced.
    if (low & kDrawAlphaOverride)
        out->diffuse[3] = Override(o.alpha.mode, out->diffuse[3], o.alpha.value);
    // The block was zeroed at the start, so nothing needs writing. This flag also beats a specular
    // override.
    if (low & kDrawNoSpecular) {
        // all four zero
    } else {
        // Scaling comes before the override: 0.5 scaled by 2 with 0.25 added gives 1.25, not 1.5.
        ScaledSpecular(c, out->specular);
        if (low & kDrawSpecularOverride) {
            OverrideRgb(o.specular, out->specular);
            if (o.specular.mode == KX_OVERRIDE_REPLACE)
                out->specular[3] = 1.0f;
        }
    }
}

// Binds a slot's texture as it stands: the slot's own sampler record holds for the unit.
void BindSlot(uint32_t unit, const float* matrix, const kxSamplerParams& sampler,
              const kxTextureRecord* record) {
    kxSetTextureMatrix(unit, matrix);
    kxApplySamplerParams(unit, &sampler);
    kxSetTexture(unit, record ? record->texture : nullptr);
}

// The coordinate offset of a stage under the offset overrides.
void StageOffset(uint32_t unit, const kxDrawBlock* block, const kxTextureStage* stage, int32_t kind,
                 float* offset, bool* use) {
    // The stage flag turns its own offset off, but an override that applies turns it on again
    // further down.
    const bool ignore = (stage->flags & KX_STAGE_NO_OFFSET) != 0;
    offset[0] = stage->offset[0];
    offset[1] = stage->offset[1];
    *use = !ignore;
    if (!(block && (block->draw_flags_low & kDrawOffsetOverride)))
        return;
    const kxDrawOverrides& o = kxGetDrawOverrides();
    const kxOffsetOverride* chosen = nullptr;
    // An override for the stage's kind goes before one for its unit. A kind of -1 has no table
    // entry, and units past the end of the table are skipped, so both indexes stay in range.
    if (kind >= 0 && ModeApplies(o.stage_offset[kind].mode))
        chosen = &o.stage_offset[kind];
    else if (unit < uint32_t(KX_OVERRIDE_UNIT_COUNT) && ModeApplies(o.unit_offset[unit].mode))
        chosen = &o.unit_offset[unit];
    if (!chosen)
        return;
    // Starts from the stage's own offset even if the stage flags it as ignored: 0.25 with 0.5
    // added gives 0.75.
    for (int i = 0; i < 2; ++i)
        offset[i] = Override(chosen->mode, offset[i], chosen->offset[i]);
    *use = true;
}

void StageMatrix(uint32_t unit, const kxDrawBlock* block, const kxTextureStage* stage, int32_t kind,
                 float* m) {
    // The translation is kept in the fourth row while the products are formed and moved to the
    // third only at the end. A further product has to go before that copy.
    kxMakeIdentity(m);
    float offset[2];
    bool use = false;
    StageOffset(unit, block, stage, kind, offset, &use);
    if (use) {
        m[12] = offset[0];
        m[13] = offset[1];
    }
    if (stage->flags & KX_STAGE_SCALE) {
        float s[16];
        kxMakeScaling(s, stage->scale[0], stage->scale[1], 1.0f);
        // m is both an input and the output, here and in the products below, so kxMultiplyMatrix
        // has to allow that.
        kxMultiplyMatrix(m, s, m);
    }
    const bool tex_gen = block && (block->draw_flags_low & kDrawTexGen);
    // Sources -1 and -2 both take the generated-coordinate matrix when the draw asks for it; only
    // -1 also flips V. Other sources get just offset and scale.
    if (stage->coord_source == -1 || stage->coord_source == -2) {
        if (tex_gen)
            kxMultiplyMatrix(m, kxGetTexGenMatrix(), m);
        if (stage->coord_source == -1) {
            float flip[16];
            kxMakeIdentity(flip);
            // Together with the translation below this maps v to 1 - v, so 0.25 becomes 0.75.
            flip[5] = -1.0f;
            flip[13] = 1.0f;
            kxMultiplyMatrix(m, flip, m);
        }
    }
    // A two-dimensional texture transform keeps its translation in the third row.
    std::memcpy(m + 8, m + 12, 4 * sizeof(float));
}

void StageSamplers(uint32_t unit, const kxDrawBlock* block, const kxTextureStage* stage, int32_t kind) {
    const kxSamplerParams& defaults = kxSamplerDefaultsRecord();
    kxSetSamplerState(unit, kSampAddressU, stage->address_u);
    kxSetSamplerState(unit, kSampAddressV, stage->address_v);
    kxSetSamplerState(unit, kSampBorderColor, stage->border_colour);
    // Without a filter record the four filter states are not written here and keep what the unit
    // already has.
    if (const kxFilterRecord* filter = stage->filter.get()) {
        kxSetSamplerState(unit, kSampMinFilter, filter->min_filter);
        kxSetSamplerState(unit, kSampMagFilter, filter->mag_filter);
        kxSetSamplerState(unit, kSampMipFilter, filter->mip_filter);
        kxSetSamplerState(unit, kSampMaxAnisotropy, filter->max_anisotropy);
    }
    uint32_t max_level = defaults.max_mip_level;
    float bias = 0.0f;
    // The default bias is stored as the bits of a float; it is turned back into a number so that
    // an override can do arithmetic on it.
    std::memcpy(&bias, &defaults.mip_bias, sizeof bias);
    // A level-of-detail record replaces both defaults together, the highest level and the bias.
    if (const kxLodRecord* lod = stage->lod.get()) {
        max_level = uint32_t(lod->max_mip_level);
        bias = lod->mip_bias;
    }
    kxSetSamplerState(unit, kSampMaxMipLevel, max_level);
    // The bias table is indexed by kind, so a stage with no known kind keeps its bias.
    if (block && (block->draw_flags_low & kDrawBiasOverride) && kind >= 0) {
        const kxValueOverride& o = kxGetDrawOverrides().stage_bias[kind];
        bias = Override(o.mode, bias, o.value);
    }
    uint32_t bias_bits = 0;
    // The sampler state takes a 32-bit integer, so the float goes over bit for bit: 1.0 is passed
    // as 0x3F800000, not as 1.
    std::memcpy(&bias_bits, &bias, sizeof bias_bits);
    kxSetSamplerState(unit, kSampMipMapLodBias, bias_bits);
    kxSetSamplerState(unit, kSampSrgbTexture, defaults.srgb_texture);
    kxSetSamplerState(unit, kSampElementIndex, defaults.element_index);
    kxSetSamplerState(unit, kSampDmapOffset, defaults.displacement_offset);
}

} // namespace

// ---- stages -------------------------------------------------------------------------------------

int32_t kxStageKindNumber(uint32_t stage_flags) {
    // The lowest set bit decides. Flags with bits 3 and 5 set give entry 3 of the table, kind 5.
    // Bits above 19 are not looked at, and a stage with none of the 20 gives -1.
    for (int bit = 0; bit < 20; ++bit)
        if (stage_flags & (1u << bit))
            return kKindNumbers[bit];
    return -1;
}

// Gives a stage a texture that stands in for its list entry, or takes it away when record is null.
// The record is kept as a plain pointer and must outlive its use here. Pass null before a stage
// goes away, so that its entry returns to the free list.
void kxSetStageTexture(kxTextureStage* stage, const kxTextureRecord* record) {
    StageTexture* entry = FindStageTexture(stage);
    if (!record) {
        // The freed entry links to the old head of the free list, and the stage's handle becomes
        // the new head. This has to happen before the handle is cleared below. The null owner
        // makes leftover copies of the handle fail the lookup.
        if (entry) {
            *entry = StageTexture{nullptr, nullptr, g_free_stage_texture};
            g_free_stage_texture = stage->replacement;
        }
        // Cleared even when no entry was found, which also drops a handle that belongs to another
        // stage.
        stage->replacement = 0;
        return;
    }
    // The stage already owns an entry, so its handle stays the same and only the record changes.
    if (entry) {
        entry->record = record;
        return;
    }
    // The entry freed last is used first, and the table grows only when the free list is empty.
    // After a push the size is the new handle: the first entry has index 0 and handle 1.
    uint32_t handle = g_free_stage_texture;
    if (handle != 0) {
        g_free_stage_texture = g_stage_textures[handle - 1].next_free;
    } else {
        g_stage_textures.push_back(StageTexture{});
        handle = uint32_t(g_stage_textures.size());
    }
    g_stage_textures[handle - 1] = StageTexture{stage, record, 0};
    stage->replacement = handle;
}

const kxTextureRecord* kxGetStageTexture(const kxTextureStage* stage) {
    const StageTexture* entry = FindStageTexture(stage);
    return entry ? entry->record : nullptr;
}

// ---- the applier --------------------------------------------------------------------------------

int kxApplyMaterial(kxDrawBlock* block) {
    // Set on each call because the wireframe branch below may have changed it for an earlier draw.
    kxSetRenderState(kRsFillMode, kGfxFillSolid);
    const uint32_t low = block->draw_flags_low;
    // These draws do without the material's colours, states and textures. Only its flags are read,
    // for culling, and not even those under debug dispatch.
    if (low & (kDrawDebugDispatch | kDrawModeMask)) {
        kxClearTextureUnits();
        kxResetBlendStates();
        if (!(low & kDrawDebugDispatch)) {
            const kxMaterial* material =
                block->material_entry ? kxEntryMaterial(block->material_entry) : nullptr;
            kxSetRenderState(kRsCullMode, CullMode(low, material ? material->flags : 0));
            // Mode 1, draw flag 0x1000, is the wireframe mode; the other modes stay solid.
            if (((low & kDrawModeMask) >> kDrawModeShift) == 1)
                kxSetRenderState(kRsFillMode, kGfxFillWireframe);
        }
        return 1;
    }
    // With no previous material, or in a pass after the first, nothing cached may be relied on, so
    // everything is set again even if the index is the same. Otherwise an equal index means that
    // the work is already done.
    if (block->previous_material_index == -1 || block->pass != 0)
        kxResetMaterialCache();
    else if (block->material_index == block->previous_material_index)
        return 1;

    const kxMaterial* material = block->material_entry ? kxEntryMaterial(block->material_entry) : nullptr;
    if (!material)
        return 1;
    if (!g.known || material->flags != g.flags) {
        kxApplyMaterialStates(block, material->flags);
        g.flags = material->flags;
    }
    const kxColourBlock* colours = material->colours.get();
    // The 2 fills both constant blocks. The cached pointer is updated inside kxSetMaterialColours,
    // unlike the flags and states, which are recorded here.
    if (colours && (!g.known || colours != g.colours))
        kxSetMaterialColours(2, block, colours);
    // A material without a state block leaves the previous block's states on the device and in the
    // cache, so the two still agree.
    const kxStateBlock* states = material->states.get();
    if (states && (!g.known || states != g.states)) {
        kxApplyStateBlock(block, states);
        g.states = states;
    }
    // Must come after the three checks above: each reads it to learn whether its cached value
    // counts.
    g.known = true;

    // Textures are not compared with the cache; a material that gets this far has its units bound
    // or cleared each time.
    if (low & kDrawNoTextures) {
        kxClearTextureUnits();
        g.texture_units = 0;
    } else {
        g.texture_units = kxApplyTextureStages(block, material->stages.get(), material->stage_count);
    }
    return 1;
}

// Fills the constant blocks chosen by which and resets the other to the default, so no colours of
// an earlier material remain there. colours must not be null. Since the pointer is cached, a later
// kxApplyMaterial with the same block can skip this step.
void kxSetMaterialColours(int32_t which, const kxDrawBlock* block, const kxColourBlock* colours) {
    ConstantBlock made;
    MakeBlock(block, *colours, &made);
    g.blocks[0] = which == 1 ? kDefaultBlock : made;
    g.blocks[1] = which == 0 ? kDefaultBlock : made;
    g.colour_target = which;
    g.colours = colours;
}

// Returns the colours as they were made, with overrides and specular scaling already in them. The
// scaling flag is not filled in, so passing the result back does not scale the specular twice.
void kxGetMaterialColours(int32_t which, kxColourBlock* colours) {
    const ConstantBlock& b = g.blocks[which == 1 ? 1 : 0];
    *colours = kxColourBlock{};
    Copy4(colours->ambient, b.ambient);
    Copy4(colours->diffuse, b.diffuse);
    Copy4(colours->specular, b.specular);
    Copy4(colours->emissive, b.emissive);
    colours->shininess = b.shininess;
}

int32_t kxGetMaterialColourTarget() {
    return g.colour_target;
}

void kxApplyMaterialStates(const kxDrawBlock* block, uint32_t material_flags) {
    const uint32_t low = block->draw_flags_low;
    kxSetRenderState(kRsCullMode, CullMode(low, material_flags));
    // Lighting needs both the global switch and a material that is not marked unlit.
    const bool lit = kxGetLightingSwitch() != 0 && !(material_flags & KX_MATERIAL_UNLIT);
    kxSetRenderState(kRsLighting, lit ? 1 : 0);
    const bool depth_write = !(low & kDrawNoDepthWrite) && !(material_flags & KX_MATERIAL_NO_DEPTH_WRITE);
    kxSetRenderState(kRsZWriteEnable, depth_write ? 1 : 0);
    // Material bits 9-12 each turn one colour channel off, hence the inversion: with only bit 9
    // set, ~1 & 0xF gives 0xE. The draw flag turns off all four.
    const uint32_t mask = (low & kDrawNoColourWrite) ? 0 : (~(material_flags >> 9)) & 0xF;
    kxSetRenderState(kRsColorWriteEnable, mask);
}

void kxApplyStateBlock(const kxDrawBlock* block, const kxStateBlock* states) {
    const uint32_t low = block->draw_flags_low;
    // A blend override from the draw hides the block's own blending completely, even for a block
    // that does not blend.
    if (low & kDrawBlendOverride) {
        kxSetRenderState(kRsAlphaBlendEnable, 1);
        kxSetRenderState(kRsSrcBlendAlpha, kGfxBlendOne);
        kxSetRenderState(kRsBlendOpAlpha, kGfxBlendOpAdd);
        kxSetRenderState(kRsDestBlendAlpha, kGfxBlendZero);
        // Kind 0 is ordinary alpha blending, 1 adds and 2 subtracts the source from the target: a
        // target of 0.8 with source 0.5 at alpha 0.4 gives 0.8 - 0.2 = 0.6.
        switch (kxGetDrawOverrides().blend_kind) {
        case 0:
            kxSetRenderState(kRsSrcBlend, kGfxBlendSrcAlpha);
            kxSetRenderState(kRsDestBlend, kGfxBlendInvSrcAlpha);
            kxSetRenderState(kRsBlendOp, kGfxBlendOpAdd);
            break;
        case 1:
            kxSetRenderState(kRsSrcBlend, kGfxBlendSrcAlpha);
            kxSetRenderState(kRsDestBlend, kGfxBlendOne);
            kxSetRenderState(kRsBlendOp, kGfxBlendOpAdd);
            break;
        case 2:
            kxSetRenderState(kRsSrcBlend, kGfxBlendSrcAlpha);
            kxSetRenderState(kRsDestBlend, kGfxBlendOne);
            kxSetRenderState(kRsBlendOp, kGfxBlendOpRevSubtract);
            break;
        // Another kind keeps the factors and operation already set, with blending still on.
        default:
            break;
        }
        kxSetRenderState(kRsSeparateAlphaBlendEnable, 0);
    } else if (states->flags & KX_STATES_BLEND) {
        kxSetRenderState(kRsAlphaBlendEnable, 1);
        kxSetRenderState(kRsSrcBlend, states->src_blend);
        kxSetRenderState(kRsDestBlend, states->dest_blend);
        kxSetRenderState(kRsBlendOp, states->blend_op);
        if (states->flags & KX_STATES_SEPARATE_ALPHA) {
            kxSetRenderState(kRsSeparateAlphaBlendEnable, 1);
            kxSetRenderState(kRsSrcBlendAlpha, states->src_blend_alpha);
            kxSetRenderState(kRsDestBlendAlpha, states->dest_blend_alpha);
            // The block has separate alpha factors but a single operation, which serves colour and
            // alpha alike.
            kxSetRenderState(kRsBlendOpAlpha, states->blend_op);
        } else {
            kxSetRenderState(kRsSrcBlendAlpha, kGfxBlendOne);
            kxSetRenderState(kRsDestBlendAlpha, kGfxBlendZero);
            kxSetRenderState(kRsBlendOpAlpha, kGfxBlendOpAdd);
            kxSetRenderState(kRsSeparateAlphaBlendEnable, 0);
        }
        kxSetRenderState(kRsBlendFactor, states->blend_factor);
    } else {
        // The factors are reset as well as the switch, so a later draw that only turns blending on
        // does not pick up those of an earlier material.
        kxSetRenderState(kRsAlphaBlendEnable, 0);
        kxSetRenderState(kRsSrcBlend, kGfxBlendOne);
        kxSetRenderState(kRsDestBlend, kGfxBlendZero);
        kxSetRenderState(kRsBlendOp, kGfxBlendOpAdd);
        kxSetRenderState(kRsSrcBlendAlpha, kGfxBlendOne);
        kxSetRenderState(kRsDestBlendAlpha, kGfxBlendZero);
        kxSetRenderState(kRsBlendOpAlpha, kGfxBlendOpAdd);
        kxSetRenderState(kRsSeparateAlphaBlendEnable, 0);
        kxSetRenderState(kRsBlendFactor, states->blend_factor);
    }
    // The draw flag can only take the alpha test away; the block has to ask for it. Reference and
    // function are left alone when the test is off.
    if (!(block->draw_flags_high & kHighNoAlphaTest) && (states->flags & KX_STATES_ALPHA_TEST)) {
        kxSetRenderState(kRsAlphaTestEnable, 1);
        kxSetRenderState(kRsAlphaRef, states->alpha_ref);
        kxSetRenderState(kRsAlphaFunc, states->alpha_func);
    } else {
        kxSetRenderState(kRsAlphaTestEnable, 0);
    }
    // Same rule for depth: the test runs only if the block wants it and the draw does not forbid
    // it.
    if (!(low & kDrawNoDepthTest) && (states->flags & KX_STATES_DEPTH_TEST)) {
        kxSetRenderState(kRsZEnable, 1);
        kxSetRenderState(kRsZFunc, states->depth_func);
    } else {
        kxSetRenderState(kRsZEnable, 0);
    }
}

// Fills the units without gaps: material stages first, then projected textures, then shadow
// textures. When units run out, the later groups lose. Returns how many units were used.
int32_t kxApplyTextureStages(const kxDrawBlock* block, const kxTextureStage* stages, int32_t count) {
    const uint32_t units = DeviceUnits();
    const uint32_t low = block->draw_flags_low;
    const uint32_t high = block->draw_flags_high;
    const uint32_t mask = kxStageKindMask(low, high);
    uint32_t i = 0;
    for (int32_t s = 0; stages && s < count && i < units; ++s) {
        // A stage whose kind is masked out takes no unit: if the second of three is left out, the
        // third goes to unit 1. Stages and units therefore need not share an index.
        if (stages[s].flags & mask) {
            kxApplyTextureStage(i, block, &stages[s]);
            ++i;
        }
    }
    // Bits 29-30 hold the number of projected textures; 0 and 3 bind none.
    const uint32_t projected = (low >> kDrawProjShift) & 3;
    if (projected == 1 || projected == 2) {
        for (int32_t slot = 0; slot < int32_t(projected) && i < units; ++slot, ++i) {
            const kxProjTexParam* p = kxProjTextureSlot(slot);
            BindSlot(i, p->matrix, p->sampler, p->texture);
        }
    }
    for (int32_t slot = 0; slot < KX_SHADOW_TEXTURE_SLOTS && i < units; ++slot) {
        // Shadow slot 0 is asked for by bit 26, slot 1 by bit 27 and so on; a slot not asked for
        // leaves no hole.
        if (high & (1u << (kHighShadowShift + uint32_t(slot)))) {
            const kxShadowTexParam* p = kxShadowTextureSlot(slot);
            BindSlot(i, p->matrix, p->sampler, p->texture);
            ++i;
        }
    }
    // Unbinds what an earlier draw with more textures left on the remaining units.
    for (uint32_t unit = i; unit < units; ++unit)
        kxSetTexture(unit, nullptr);
    return int32_t(i);
}

void kxApplyTextureStage(uint32_t unit, const kxDrawBlock* block, const kxTextureStage* stage) {
    if (!stage) {
        kxSetTexture(unit, nullptr);
        return;
    }
    // A run-time texture set with kxSetStageTexture goes before the stage's entry in the texture
    // list.
    if (const kxTextureRecord* replacement = kxGetStageTexture(stage))
        kxBindTextureRecord(unit, replacement);
    else
        kxBindTexListEntry(unit, stage->texture_index);

    const uint32_t low = block ? block->draw_flags_low : 0;
    // The kind matters only to the bias and offset overrides, so the search is skipped without
    // them. The -1 then keeps the helpers away from the tables indexed by kind.
    const int32_t kind =
        (low & (kDrawBiasOverride | kDrawOffsetOverride)) ? kxStageKindNumber(stage->flags) : -1;
    // For a dual-paraboloid stage the unit's texture matrix is not written here.
    if (!(stage->flags & KX_STAGE_DUAL_PARABOLOID)) {
        float m[16];
        StageMatrix(unit, block, stage, kind, m);
        kxSetTextureMatrix(unit, m);
    }
    // Comes after the bind, so the stage's own sampler values stand over those the bind may set.
    StageSamplers(unit, block, stage, kind);
}

// Makes the next material set its flags, colours and states in full. The device, the constant
// blocks and the texture unit count are not touched.
void kxResetMaterialCache() {
    g.known = false;
    g.flags = 0;
    g.colours = nullptr;
    g.states = nullptr;
}

// Plain states for draws that bypass the material: unlit, depth tested and written, all colour
// channels on, no alpha test. Culling and fill mode are left to the caller.
void kxResetBlendStates() {
    kxSetRenderState(kRsLighting, 0);
    kxSetRenderState(kRsZWriteEnable, 1);
    kxSetRenderState(kRsColorWriteEnable, 0xF);
    kxSetRenderState(kRsSrcBlend, kGfxBlendSrcAlpha);
    kxSetRenderState(kRsBlendOp, kGfxBlendOpAdd);
    kxSetRenderState(kRsDestBlend, kGfxBlendInvSrcAlpha);
    kxSetRenderState(kRsSrcBlendAlpha, kGfxBlendOne);
    kxSetRenderState(kRsBlendOpAlpha, kGfxBlendOpAdd);
    kxSetRenderState(kRsDestBlendAlpha, kGfxBlendZero);
    kxSetRenderState(kRsAlphaTestEnable, 0);
    kxSetRenderState(kRsZEnable, 1);
    kxSetRenderState(kRsZFunc, kGfxCmpLessEqual);
}

void kxClearTextureUnits() {
    const uint32_t units = DeviceUnits();
    for (uint32_t unit = 0; unit < units; ++unit)
        kxSetTexture(unit, nullptr);
}

uint32_t kxStageKindMask(uint32_t, uint32_t draw_flags_high) {
    // Quick way out when no kind is switched off.
    if (!(draw_flags_high & kHighKindsOff))
        return kAllKinds;
    // Entry n is the stage bit cleared by draw flag bit 10 + n. Flag 0x1000 is bit 12, so entry 2
    // clears stage bit 9. Stage bits 1, 2, 7 and 8 are not in the table and cannot be switched off
    // this way.
    static const uint8_t kCleared[16] = {0, 3, 9, 10, 11, 4, 5, 6, 12, 13, 14, 15, 16, 17, 18, 19};
    uint32_t mask = kAllKinds;
    for (uint32_t bit = 10; bit <= 25; ++bit)
        if (draw_flags_high & (1u << bit))
            mask &= ~(1u << kCleared[bit - 10]);
    return mask;
}

// Recorded by kxApplyMaterial when it reaches its texture step; a direct call to
// kxApplyTextureStages returns its count without changing this one.
int32_t kxGetMaterialTextureUnitCount() {
    return g.texture_units;
}

int kxApplyMaterialForward(kxDrawBlock* block) {
    return kxApplyMaterial(block);
}
