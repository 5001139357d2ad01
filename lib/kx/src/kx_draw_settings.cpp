// Draw settings: overrides, the lighting switch, sampler records and defaults, texture slots, the
// camera and texture-generation matrices, fog and the draw callbacks.
#include "kx/kx_draw_settings.h"

#include "kx/kx_material.h"
#include "kx/kx_math.h"
#include "kx/kx_state.h"
#include "kx_draw_settings_internal.h"

#include <cmath>
#include <cstring>

namespace {

// Below this width a fog range gets the scale of an equal range.
constexpr float kNarrowFogRange = 1e-12f;
constexpr float kNarrowFogScale = 1e12f;

// Values as the setters leave them. They reach the applied getters only through kxApplyFog.
struct FogSettings {
    int32_t fog_switch = 0;
    float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float density = 1.0f;
    float start = 0.0f;
    float end = 1.0f;
    // Derived from start and end by kxSetFogRange, so it must change together with them.
    float scale = 1.0f;
};

// Snapshot taken by kxApplyFog and read by the kxGetApplied functions; later setter calls do not
// alter it.
struct AppliedFog {
    bool computed = false; // false: the disabled form at the current far distance
    int32_t enable = 0;
    float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float density = 0.0f;
    float start = 0.0f;
    float end = 0.0f;
    float scale = 1.0f;
};

struct Settings {
    kxDrawOverrides overrides{};
    int32_t lighting_switch = 1;
    kxSamplerParams sampler_defaults{};
    kxProjTexParam proj[KX_PROJ_TEXTURE_SLOTS]{};
    kxShadowTexParam shadow[KX_SHADOW_TEXTURE_SLOTS]{};
    // Has no initialiser of its own; MakeSettings fills in the identity.
    float camera[16];
    // Read as rows times (x, y, z, 1), this maps -1..1 to 0..1 with the second axis flipped: (-1,
    // 1) gives (0, 0) and (1, -1) gives (1, 1).
    float tex_gen[16] = {0.5f, 0, 0, 0.5f, 0, -0.5f, 0, 0.5f, 0, 0, 0, 1, 0, 0, 0, 0};
    uint32_t tex_gen_word = 1;
    FogSettings fog;
    AppliedFog applied;
    kxMaterialCallback material_callback = nullptr;
    kxPostDrawCallback post_draw_callback = nullptr;
};

// Fills in the defaults that plain member initialisers do not give: identity matrices and the
// sampler records for each kind of slot.
Settings MakeSettings() {
    Settings s;
    kxInitSamplerParams(&s.sampler_defaults);
    kxMakeIdentity(s.camera);
    for (kxProjTexParam& slot : s.proj) {
        kxMakeIdentity(slot.matrix);
        kxInitProjTexParam(&slot.sampler);
    }
    for (kxShadowTexParam& slot : s.shadow) {
        kxMakeIdentity(slot.matrix);
        kxInitShadowTexParam(&slot.sampler);
    }
    return s;
}

Settings g = MakeSettings();

bool KindInRange(int32_t kind) {
    return kind >= 0 && kind < KX_STAGE_KIND_COUNT;
}

// The parameter g is the green component and hides the file's settings object in here. The public
// setters need that object, so their parameter is called green.
void SetColourOverride(kxColourOverride* o, int32_t mode, float r, float g, float b) {
    o->mode = mode;
    o->rgb[0] = r;
    o->rgb[1] = g;
    o->rgb[2] = b;
}

// Puts the range just past the far distance: with far_z 1000 it runs from 1000 to 1001, whose
// scale is 1. Colour and enable are left as they are.
void DisabledFog(AppliedFog* applied) {
    const float far_z = kxGetScreenParams()->far_z;
    applied->density = 0.0f;
    applied->start = far_z;
    applied->end = far_z + 1.0f;
    applied->scale = 1.0f;
}

// Until the first kxApplyFog the disabled values are worked out again on each read, so they follow
// changes of the far distance. After that the snapshot is returned unchanged.
const AppliedFog& Applied() {
    if (!g.applied.computed)
        DisabledFog(&g.applied);
    return g.applied;
}

// A texture slot's matrix: a copy of `matrix`, or identity for null.
void SetSlotMatrix(float (&out)[16], const float* matrix) {
    if (matrix)
        std::memcpy(out, matrix, sizeof out);
    else
        kxMakeIdentity(out);
}

} // namespace

// Refers to the live settings, so later setter calls show through the reference.
const kxDrawOverrides& kxGetDrawOverrides() {
    return g.overrides;
}

const kxProjTexParam* kxProjTextureSlot(int32_t slot) {
    return slot >= 0 && slot < KX_PROJ_TEXTURE_SLOTS ? &g.proj[slot] : nullptr;
}

const kxShadowTexParam* kxShadowTextureSlot(int32_t slot) {
    return slot >= 0 && slot < KX_SHADOW_TEXTURE_SLOTS ? &g.shadow[slot] : nullptr;
}

const kxSamplerParams& kxSamplerDefaultsRecord() {
    return g.sampler_defaults;
}

// ---- overrides ----------------------------------------------------------------------------------

void kxSetAmbientOverride(int32_t mode, float r, float green, float b) {
    // The mode is stored as given; neither it nor the colour is checked here. The same holds for
    // the diffuse and specular setters.
    SetColourOverride(&g.overrides.ambient, mode, r, green, b);
}

void kxSetDiffuseOverride(int32_t mode, float r, float green, float b) {
    SetColourOverride(&g.overrides.diffuse, mode, r, green, b);
}

void kxSetSpecularOverride(int32_t mode, float r, float green, float b) {
    SetColourOverride(&g.overrides.specular, mode, r, green, b);
}

void kxSetAlphaOverride(int32_t mode, float value) {
    g.overrides.alpha = kxValueOverride{mode, value};
}

void kxSetBlendOverride(int32_t kind) {
    g.overrides.blend_kind = kind;
}

// An override for a kind outside the table is ignored without a message.
void kxSetStageOffsetOverride(int32_t kind, int32_t mode, float u, float v) {
    if (KindInRange(kind))
        g.overrides.stage_offset[kind] = kxOffsetOverride{mode, {u, v}};
}

void kxSetUnitOffsetOverride(int32_t unit, int32_t mode, float u, float v) {
    if (unit >= 0 && unit < KX_OVERRIDE_UNIT_COUNT)
        g.overrides.unit_offset[unit] = kxOffsetOverride{mode, {u, v}};
}

void kxSetStageBiasOverride(int32_t kind, int32_t mode, float bias) {
    if (KindInRange(kind))
        g.overrides.stage_bias[kind] = kxValueOverride{mode, bias};
}

// ---- lighting switch ------------------------------------------------------------------------

void kxSetLightingSwitch(int32_t value) {
    g.lighting_switch = value;
}

int32_t kxGetLightingSwitch() {
    return g.lighting_switch;
}

// ---- sampler parameters -----------------------------------------------------------------------

void kxInitSamplerParams(kxSamplerParams* params) {
    *params = kxSamplerParams{1, 1, 1, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0};
}

void kxInitShadowTexParam(kxSamplerParams* params) {
    kxInitSamplerParams(params);
}

// Differs from the plain record in three values: the first two are 4 instead of 1, and the fourth
// is 0xFFFFFFFF instead of 0.
void kxInitProjTexParam(kxSamplerParams* params) {
    *params = kxSamplerParams{4, 4, 1, 0xFFFFFFFFu, 1, 1, 0, 0, 0, 1, 0, 0, 0};
}

// Copies the record, so the caller's may go away afterwards. The pointer must not be null.
void kxSetSamplerDefaults(const kxSamplerParams* params) {
    g.sampler_defaults = *params;
}

void kxGetSamplerDefaults(kxSamplerParams* params) {
    *params = g.sampler_defaults;
}

void kxResetSamplerDefaults() {
    kxInitSamplerParams(&g.sampler_defaults);
}

// Relies on the record being 13 consecutive 32-bit values in the order of the sampler state
// numbers: the first goes to state 1 and the last to state 13. Reordering the fields would send
// values to the wrong states.
void kxApplySamplerParams(uint32_t unit, const kxSamplerParams* params) {
    uint32_t values[13];
    std::memcpy(values, params, sizeof values);
    for (uint32_t state = 1; state <= 13; ++state)
        kxSetSamplerState(unit, state, values[state - 1]);
}

// ---- texture slots ----------------------------------------------------------------------------

void kxSetProjTexture(int32_t slot, const kxTextureRecord* texture, const float* matrix, float r, float green,
                      float b, const kxSamplerParams* sampler) {
    // A slot outside the range is ignored. Otherwise the whole slot is replaced, with nothing kept
    // from its earlier contents.
    if (slot < 0 || slot >= KX_PROJ_TEXTURE_SLOTS)
        return;
    kxProjTexParam& p = g.proj[slot];
    // Only the pointer is kept, so the texture record must stay valid for as long as the slot is
    // used.
    p.texture = texture;
    SetSlotMatrix(p.matrix, matrix);
    p.colour[0] = r;
    p.colour[1] = green;
    p.colour[2] = b;
    if (sampler)
        p.sampler = *sampler;
    else
        kxInitProjTexParam(&p.sampler);
}

// For a slot outside the range the output is a zeroed record, whose matrix is all zeros and not
// the identity.
void kxGetProjTexParam(int32_t slot, kxProjTexParam* out) {
    if (slot < 0 || slot >= KX_PROJ_TEXTURE_SLOTS) {
        *out = kxProjTexParam{};
        return;
    }
    *out = g.proj[slot];
}

// Follows the same rules as kxSetProjTexture: null matrix means identity, null sampler means the
// default, and the texture is held by pointer.
void kxSetShadowTexture(int32_t slot, const kxTextureRecord* texture, const float* matrix,
                        const kxSamplerParams* sampler) {
    if (slot < 0 || slot >= KX_SHADOW_TEXTURE_SLOTS)
        return;
    kxShadowTexParam& s = g.shadow[slot];
    s.texture = texture;
    SetSlotMatrix(s.matrix, matrix);
    if (sampler)
        s.sampler = *sampler;
    else
        kxInitShadowTexParam(&s.sampler);
}

void kxGetShadowTexParam(int32_t slot, kxShadowTexParam* out) {
    if (slot < 0 || slot >= KX_SHADOW_TEXTURE_SLOTS) {
        *out = kxShadowTexParam{};
        return;
    }
    *out = g.shadow[slot];
}

// Passing nulls through the setter gives each slot the same contents MakeSettings gave it: no
// texture, identity matrix, black colour and the default sampler.
void kxResetProjTextures() {
    for (int32_t slot = 0; slot < KX_PROJ_TEXTURE_SLOTS; ++slot)
        kxSetProjTexture(slot, nullptr, nullptr, 0.0f, 0.0f, 0.0f, nullptr);
}

void kxResetShadowTextures() {
    for (int32_t slot = 0; slot < KX_SHADOW_TEXTURE_SLOTS; ++slot)
        kxSetShadowTexture(slot, nullptr, nullptr, nullptr);
}

// ---- matrices ---------------------------------------------------------------------------------

void kxSetCameraMatrix(const float* matrix) {
    std::memcpy(g.camera, matrix, sizeof g.camera);
}

const float* kxGetCameraMatrix() {
    return g.camera;
}

// The word is stored beside the matrix without being interpreted here, and the two are always
// replaced together.
void kxSetTexGenMatrix(uint32_t word, const float* matrix) {
    g.tex_gen_word = word;
    std::memcpy(g.tex_gen, matrix, sizeof g.tex_gen);
}

const float* kxGetTexGenMatrix() {
    return g.tex_gen;
}

uint32_t kxGetTexGenWord() {
    return g.tex_gen_word;
}

// ---- fog --------------------------------------------------------------------------------------

void kxSetFogSwitch(int32_t value) {
    // Only stored. kxApplyFog goes by its own argument and does not look at this switch.
    g.fog.fog_switch = value;
}

int32_t kxGetFogSwitch() {
    return g.fog.fog_switch;
}

// The fourth component is not touched and keeps its starting value of 1.
void kxSetFogColour(float r, float green, float b) {
    g.fog.colour[0] = r;
    g.fog.colour[1] = green;
    g.fog.colour[2] = b;
}

void kxSetFogDensity(float density) {
    g.fog.density = density;
}

// A range from 10 to 110 gives a scale of 0.01, and a reversed one from 110 to 10 gives -0.01.
// Equal or nearly equal ends take the fixed large scale, which avoids dividing by zero and is
// positive whichever end is larger.
void kxSetFogRange(float start, float end) {
    g.fog.start = start;
    g.fog.end = end;
    const float width = end - start;
    g.fog.scale = std::fabs(width) < kNarrowFogRange ? kNarrowFogScale : 1.0f / width;
}

// Call it again after changing any fog setting, since the getters read the snapshot made here. The
// colour is copied even when fog is being disabled.
void kxApplyFog(int32_t enable) {
    AppliedFog& a = g.applied;
    a.computed = true;
    std::memcpy(a.colour, g.fog.colour, sizeof a.colour);
    a.enable = enable;
    if (enable) {
        a.density = g.fog.density;
        a.start = g.fog.start;
        a.end = g.fog.end;
        a.scale = g.fog.scale;
    } else {
        // The far distance is read at this moment; a later change shows only after another call.
        DisabledFog(&a);
    }
}

// The pointer stays valid, but its contents change with the next kxApplyFog. Before the first one
// the colour is white whatever kxSetFogColour stored.
const float* kxGetAppliedFogColour() {
    return Applied().colour;
}

float kxGetAppliedFogDensity() {
    return Applied().density;
}

float kxGetAppliedFogStart() {
    return Applied().start;
}

float kxGetAppliedFogEnd() {
    return Applied().end;
}

float kxGetAppliedFogScale() {
    return Applied().scale;
}

int32_t kxGetAppliedFogEnable() {
    return Applied().enable;
}

// ---- callbacks --------------------------------------------------------------------------------

void kxSetMaterialCallback(kxMaterialCallback callback) {
    g.material_callback = callback;
}

kxMaterialCallback kxGetMaterialCallback() {
    return g.material_callback;
}

// A callback replaces kxApplyMaterial altogether; one that still wants the standard behaviour has
// to call it itself.
int kxCallMaterialCallback(kxDrawBlock* block) {
    return g.material_callback ? g.material_callback(block) : kxApplyMaterial(block);
}

void kxSetPostDrawCallback(kxPostDrawCallback callback) {
    g.post_draw_callback = callback;
}

kxPostDrawCallback kxGetPostDrawCallback() {
    return g.post_draw_callback;
}

// Without a callback the result is 1.
int kxCallPostDrawCallback(kxDrawBlock* block) {
    return g.post_draw_callback ? g.post_draw_callback(block) : 1;
}
