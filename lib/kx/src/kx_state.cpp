/*
 * Keeps one global record of the graphics device together with a shadow of its render, sampler and
 * texture state, so that a repeated setting does not reach the device. kxInitDevice fills the
 * record and brings shadow and device into agreement; while there is no device, the state setters
 * return without effect. Shadowed state must be changed through these setters, because a direct
 * device call leaves the shadow out of date. Saving and restoring, the setters taking OpenGL
 * codes, and the projection and vertex declaration calls work on the same record, which has no
 * locking. The matrix stack is separate and lives in caller memory.
 */
#include "kx/kx_state.h"

#include "kx/kx_cull.h"
#include "kx/kx_math.h"
#include "kx/kx_object.h"
#include "kx/kx_prim.h"
#include "kx/kx_draw_settings.h"
#include "kx/kx_debug_draw.h"
#include "platform/gfx_math.h"
#include "platform/os.h"

#include <cstdarg>
#include <cstring>

namespace {

constexpr uint32_t kRenderStateCount = 210;     // render states 0-209
constexpr uint32_t kSamplerStageCount = 16;     // stages 0-15
constexpr uint32_t kSamplerStatesPerStage = 13; // states 1-13; entry = stage x 13 + state
// States count from 1, so the last entry is 15 x 13 + 13 = 208 and the array needs 209. Entry 0 is
// not used.
constexpr uint32_t kSamplerShadowCount = kSamplerStageCount * kSamplerStatesPerStage + 1;
constexpr uint32_t kTextureShadowCount = 8; // stages 0-7
constexpr uint32_t kSavedStateCount = 11;

struct ShaderProfile {
    const char* vertex;
    const char* pixel;
};

// Indexed by shader level. Row 2 differs from row 1 only in its pixel profile, and
// kxSetShaderLevels accepts level 2 for pixel shaders only.
const ShaderProfile kProfiles[4] = {
    {"vs_2_0", "ps_2_0"}, {"vs_2_a", "ps_2_a"}, {"vs_2_a", "ps_2_b"}, {"vs_3_0", "ps_3_0"}};

struct SavedState {
    uint32_t state;
    uint32_t value;
};

// The list decides which render states a save and restore cover; the values are what a restore
// applies before the first save.
const SavedState kInitialSavedStates[kSavedStateCount] = {
    {plat::kRsAlphaBlendEnable, 1}, {plat::kRsSrcBlend, 5},        {plat::kRsDestBlend, 6},
    {plat::kRsBlendOp, 1},          {plat::kRsAlphaTestEnable, 1}, {plat::kRsAlphaFunc, 5},
    {plat::kRsAlphaRef, 0},         {plat::kRsZEnable, 1},         {plat::kRsZFunc, 4},
    {plat::kRsZWriteEnable, 1},     {plat::kRsCullMode, 3}};

// Render-state defaults of the shadow (number, value). The float-valued states hold plain
// integers here, not float bits.
const SavedState kRenderStateDefaults[] = {
    {7, 1},           {8, 3},           {9, 2},           {14, 1},    {15, 0},           {16, 1},  {19, 2},
    {20, 1},          {22, 3},          {23, 4},          {24, 0},    {25, 8},           {26, 0},  {27, 0},
    {28, 0},          {29, 0},          {34, 0},          {35, 0},    {36, 0},           {37, 1},  {38, 1},
    {48, 0},          {52, 0},          {53, 1},          {54, 1},    {55, 1},           {56, 8},  {57, 0},
    {58, 0xFFFFFFFF}, {59, 0xFFFFFFFF}, {60, 0xFFFFFFFF}, {128, 0},   {129, 0},          {130, 0}, {131, 0},
    {132, 0},         {133, 0},         {134, 0},         {135, 0},   {136, 1},          {137, 1}, {139, 0},
    {140, 0},         {141, 1},         {142, 1},         {143, 0},   {145, 1},          {146, 2}, {147, 0},
    {148, 0},         {151, 0},         {152, 0},         {154, 64},  {155, 1},          {156, 0}, {157, 0},
    {158, 1},         {159, 0},         {160, 0},         {161, 1},   {162, 0xFFFFFFFF}, {163, 0}, {165, 0},
    {166, 64},        {167, 0},         {168, 0xF},       {170, 0},   {171, 1},          {172, 3}, {173, 1},
    {174, 0},         {175, 0},         {176, 0},         {178, 1},   {179, 1},          {180, 0}, {181, 0},
    {182, 1},         {183, 0},         {184, 0},         {185, 0},   {186, 1},          {187, 1}, {188, 1},
    {189, 8},         {190, 0xF},       {191, 0xF},       {192, 0xF}, {193, 0xFFFFFFFF}, {194, 0}, {195, 0},
    {198, 0},         {199, 0},         {200, 0},         {201, 0},   {202, 0},          {203, 0}, {204, 0},
    {205, 0},         {206, 0},         {207, 2},         {208, 1},   {209, 1}};

// Sampler states 1-13 of every stage.
const uint32_t kSamplerDefaults[kSamplerStatesPerStage] = {1, 1, 1, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0};

// The single instance `g` holds all of this file's changeable state, and several getters return
// pointers straight into it.
struct DeviceState {
    plat::GfxDevice* device;
    plat::GfxCaps caps;
    plat::GfxPresentParams present;
    void* include;
    const char* vertex_profile;
    const char* pixel_profile;
    int vertex_level;
    int pixel_level;

    uint32_t render_states[kRenderStateCount];
    uint32_t sampler_states[kSamplerShadowCount];
    plat::GfxBaseTexture* textures[kTextureShadowCount]; // not reference counted

    SavedState saved[kSavedStateCount];
    plat::GfxBaseTexture* saved_textures[kTextureShadowCount]; // each holds a reference

    float view[16];
    float projection[16];
    int32_t projection_kind;
    kxScreenParams screen;

    plat::GfxVertexDeclaration* declaration; // the current one, not reference counted
    // A separate flag is needed because null in `declaration` cannot tell "none set" from "not
    // known".
    bool declaration_known;                  // false: the device's current one is not known
};

// Gives the getters usable values before a device exists: level 3 profiles and identity matrices.
// The state shadow is still all zero here and gets real contents in kxInitDevice.
DeviceState MakeInitialState() {
    DeviceState s = {};
    s.vertex_profile = kProfiles[3].vertex;
    s.pixel_profile = kProfiles[3].pixel;
    s.vertex_level = 3;
    s.pixel_level = 3;
    std::memcpy(s.saved, kInitialSavedStates, sizeof(s.saved));
    kxMakeIdentity(s.view);
    kxMakeIdentity(s.projection);
    return s;
}

DeviceState g = MakeInitialState();

bool InRenderShadow(uint32_t state) {
    return state < kRenderStateCount;
}

bool InSamplerShadow(uint32_t stage, uint32_t state) {
    // State 0 has to be kept out: stage 1, state 0 would land on entry 13, which belongs to stage
    // 0, state 13.
    return stage < kSamplerStageCount && state >= 1 && state <= kSamplerStatesPerStage;
}

// Stage 2, state 5 is entry 2 x 13 + 5 = 31. Check with InSamplerShadow first.
uint32_t SamplerEntry(uint32_t stage, uint32_t state) {
    return stage * kSamplerStatesPerStage + state;
}

// The level of a listed version (the low 16 bits: major << 8 | minor); `listed` tells whether it is
// one of the listed versions.
int VersionLevel(uint32_t version, const uint32_t (*table)[2], int rows, bool* listed) {
    // Drops the high half, so 0xFFFE0300 is looked up as 0x0300.
    const uint32_t v = version & 0xFFFF;
    for (int i = 0; i < rows; ++i) {
        if (table[i][0] == v) {
            *listed = true;
            return int(table[i][1]);
        }
    }
    *listed = false;
    // A version above 3.0 is treated as level 3 and any other unlisted one, such as 0x0104, as
    // level 0.
    return v > 0x0300 ? 3 : 0;
}

// Copies from the platform matrix into a plain array, so `out` needs room for the whole matrix.
void ToGfx(float* out, const plat::GfxMatrix& m) {
    std::memcpy(out, m.m, sizeof(m.m));
}

// The shadow takes the device's own values, so that it describes the device as it is.
void AdoptDeviceState() {
    // A value the device does not report keeps what the shadow held before, which is why
    // kxInitDevice loads the defaults first.
    for (uint32_t state = 0; state < kRenderStateCount; ++state) {
        uint32_t value = 0;
        if (!plat::GfxFailed(g.device->GetRenderState(state, &value))) {
            g.render_states[state] = value;
        }
    }
    for (uint32_t stage = 0; stage < kSamplerStageCount; ++stage) {
        for (uint32_t state = 1; state <= kSamplerStatesPerStage; ++state) {
            uint32_t value = 0;
            if (!plat::GfxFailed(g.device->GetSamplerState(stage, state, &value))) {
                g.sampler_states[SamplerEntry(stage, state)] = value;
            }
        }
    }
    for (uint32_t stage = 0; stage < kTextureShadowCount; ++stage) {
        plat::GfxBaseTexture* texture = nullptr;
        if (!plat::GfxFailed(g.device->GetTexture(stage, &texture))) {
            g.textures[stage] = texture;
            if (texture) {
                // GetTexture adds a reference for its caller. The shadow keeps the pointer only
                // for comparison, so that reference is given back at once.
                texture->Release();
            }
        }
    }
}

void ReleaseSavedTextures() {
    // Iterates by reference so that each slot is really set to null; a second call then finds
    // nothing to release.
    for (plat::GfxBaseTexture*& texture : g.saved_textures) {
        if (texture) {
            texture->Release();
            texture = nullptr;
        }
    }
}

} // namespace

// ---- matrix stack -------------------------------------------------------------------------

void kxInitMatrixStack(kxMatrixStack* stack, float* buffer, uint32_t capacity) {
    // The buffer stays the caller's and must hold capacity x 16 floats, with a capacity of at
    // least 1, since the reset writes an identity into the first matrix.
    stack->capacity = capacity;
    stack->base = buffer;
    kxResetMatrixStack(stack);
}

void kxResetMatrixStack(kxMatrixStack* stack) {
    stack->depth = 0;
    stack->top = stack->base;
    kxMakeIdentity(stack->base);
}

float* kxGetMatrixStackTop(kxMatrixStack* stack) {
    return stack->top;
}

void kxPushMatrix(kxMatrixStack* stack, const float* matrix) {
    // The base matrix takes one place, so a capacity of 4 allows three pushes. A push on a full
    // stack is ignored without notice, and the pop paired with it would then remove an earlier
    // matrix; callers must stay within the capacity.
    if (stack->depth + 1 >= stack->capacity) {
        return;
    }
    float* next = stack->top + 16;
    // A null matrix duplicates the current top, ready to be changed without touching the one
    // below.
    kxCopyMatrix(next, matrix ? matrix : stack->top);
    stack->depth += 1;
    stack->top = next;
}

void kxPopMatrix(kxMatrixStack* stack) {
    // The base matrix cannot be popped, so the top stays valid.
    if (stack->depth == 0) {
        return;
    }
    stack->depth -= 1;
    stack->top -= 16;
}

void kxLoadMatrix(kxMatrixStack* stack, const float* matrix) {
    kxCopyMatrix(stack->top, matrix);
}

// ---- device -------------------------------------------------------------------------------

int kxInitDevice(plat::GfxDevice* device, const plat::GfxPresentParams* params, int vertex_level_request,
                 int pixel_level_request) {
    // An unlisted shader version or missing primitive resources turn the result into -1, but
    // set-up still runs to its end.
    int result = 0;
    g.device = device;
    g.caps = plat::GfxCaps{};
    // Must come before kxCheckShaderVersions, which reads the versions from g.caps.
    device->GetDeviceCaps(&g.caps);
    g.present = *params;
    // Declarations belong to the device that made them, so those remembered or cached from an
    // earlier one are dropped.
    kxForgetVertexDeclaration();
    kxEmptyVertexDeclarationCache();

    int vertex_level = 0;
    int pixel_level = 0;
    if (!kxCheckShaderVersions(&vertex_level, &pixel_level)) {
        result = -1;
    }
    // A request can lower the level but not raise it, and 4 means no limit. On a level 3 device a
    // request of 1 gives 1; on a level 1 device a request of 3 still gives 1.
    if (vertex_level_request != 4 && vertex_level_request < vertex_level) {
        vertex_level = vertex_level_request;
    }
    if (pixel_level_request != 4 && pixel_level_request < pixel_level) {
        pixel_level = pixel_level_request;
    }
    kxSetShaderLevels(vertex_level, pixel_level);

    g.include = nullptr;
    const uint32_t width = g.present.back_buffer_width;
    const uint32_t height = g.present.back_buffer_height;
    kxScreenParams& screen = g.screen;
    screen.width = float(width);
    screen.height = float(height);
    screen.centre_x = screen.width / 2.0f;
    screen.centre_y = screen.height / 2.0f;
    screen.left = 0.0f;
    screen.top = 0.0f;
    // Right and bottom name the last pixel, not the edge behind it. A width of 640 gives right
    // 639, centred_left -320 and centred_right 319.
    screen.right = screen.width - 1.0f;
    screen.bottom = screen.height - 1.0f;
    screen.centred_left = -screen.centre_x;
    screen.centred_top = -screen.centre_y;
    screen.centred_right = screen.right - screen.centre_x;
    screen.centred_bottom = screen.bottom - screen.centre_y;
    screen.near_z = 1.0f;
    screen.far_z = 10000.0f;
    screen.shader_near_z = 1.0f;
    screen.shader_far_z = 10000.0f;

    float projection[16];
    // Uses the same near and far distances as the screen parameters above, so change them
    // together.
    kxMakePerspectiveMatrix(projection, 8191, screen.width / screen.height, 1.0f, 10000.0f);
    kxSetProjectionMatrix(projection, 0);

    // The shadow is reset to the device's state first; the saved-state list (as set-up finds it
    // before any save) then goes through the cache, so shadow and device agree afterwards.
    kxResetStateShadow();
    AdoptDeviceState();
    std::memcpy(g.saved, kInitialSavedStates, sizeof(g.saved));
    // Must happen before the restore below, which would otherwise bind textures left from an
    // earlier save. With the slots empty, the restore sets stages 0-7 to no texture.
    ReleaseSavedTextures();
    kxRestoreRenderStates();

    kxBuildDebugShapes();
    kxResetProjTextures();
    kxResetShadowTextures();
    kxResetSamplerDefaults();
    if (kxCreatePrimitiveResources() < 0) {
        result = -1;
    }
    kxCreateDebugDeclarations();
    return result;
}

// Gives up what was created on or held from the device and clears the pointer last, after which
// the state setters do nothing. The device itself is not released here.
void kxShutdownDevice() {
    kxReleasePrimitiveResources();
    kxReleaseDebugDeclarations();
    kxForgetVertexDeclaration();
    kxEmptyVertexDeclarationCache();
    ReleaseSavedTextures();
    g.device = nullptr;
}

plat::GfxDevice* kxGetDevice() {
    return g.device;
}

const plat::GfxPresentParams* kxGetPresentParams() {
    return &g.present;
}

const plat::GfxCaps* kxGetDeviceCaps() {
    return &g.caps;
}

// Both levels are written in either case; the return value is 1 only if both versions are in the
// tables. It relies on g.caps being filled.
int kxCheckShaderVersions(int* vertex_level, int* pixel_level) {
    static const uint32_t kVertex[][2] = {{0x0200, 0}, {0x0201, 1}, {0x0300, 3}};
    static const uint32_t kPixel[][2] = {{0x0200, 0}, {0x0201, 1}, {0x0202, 2}, {0x0300, 3}};
    bool vertex_listed = false;
    bool pixel_listed = false;
    *vertex_level = VersionLevel(g.caps.vertex_shader_version, kVertex, 3, &vertex_listed);
    *pixel_level = VersionLevel(g.caps.pixel_shader_version, kPixel, 4, &pixel_listed);
    return vertex_listed && pixel_listed ? 1 : 0;
}

// A level outside the accepted values is ignored and the previous one stays, separately for vertex
// and pixel. Profile name and level change together, so the getters agree.
void kxSetShaderLevels(int vertex_level, int pixel_level) {
    if (vertex_level == 0 || vertex_level == 1 || vertex_level == 3) {
        g.vertex_profile = kProfiles[vertex_level].vertex;
        g.vertex_level = vertex_level;
    }
    if (pixel_level >= 0 && pixel_level <= 3) {
        g.pixel_profile = kProfiles[pixel_level].pixel;
        g.pixel_level = pixel_level;
    }
}

const char* kxGetVertexShaderProfile() {
    return g.vertex_profile;
}

const char* kxGetPixelShaderProfile() {
    return g.pixel_profile;
}

int kxGetVertexShaderLevel() {
    return g.vertex_level;
}

int kxGetPixelShaderLevel() {
    return g.pixel_level;
}

void kxSetShaderInclude(void* handler) {
    g.include = handler;
}

void* kxGetShaderInclude() {
    return g.include;
}

void kxDebugPrint(const char* format, ...) {
    // The buffer size is passed on to the formatter, so messages have to fit in 128 bytes with
    // their terminator.
    char buffer[128];
    va_list args;
    va_start(args, format);
    plat::VsnPrintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    plat::DebugOutput(buffer);
}

// ---- cached state -------------------------------------------------------------------------

void kxSetRenderState(uint32_t state, uint32_t value) {
    if (!g.device) {
        return;
    }
    // There is no slot to compare with for such a state, so it goes to the device on each call.
    if (!InRenderShadow(state)) {
        g.device->SetRenderState(state, value);
        return;
    }
    if (g.render_states[state] != value) {
        g.device->SetRenderState(state, value);
        g.render_states[state] = value;
    }
}

void kxSetSamplerState(uint32_t stage, uint32_t state, uint32_t value) {
    if (!g.device) {
        return;
    }
    if (!InSamplerShadow(stage, state)) {
        g.device->SetSamplerState(stage, state, value);
        return;
    }
    // A reference into the shadow, so the assignment below updates the stored entry itself.
    uint32_t& shadow = g.sampler_states[SamplerEntry(stage, state)];
    if (shadow != value) {
        g.device->SetSamplerState(stage, state, value);
        shadow = value;
    }
}

// Compares pointers only and takes no reference for the shadow. Stages from 8 up are passed on
// uncompared.
void kxSetTexture(uint32_t stage, plat::GfxBaseTexture* texture) {
    if (!g.device) {
        return;
    }
    if (stage >= kTextureShadowCount) {
        g.device->SetTexture(stage, texture);
        return;
    }
    if (g.textures[stage] != texture) {
        g.device->SetTexture(stage, texture);
        g.textures[stage] = texture;
    }
}

// Not shadowed: each call reaches the device.
void kxSetTextureStageState(uint32_t stage, uint32_t state, uint32_t value) {
    if (g.device) {
        g.device->SetTextureStageState(stage, state, value);
    }
}

// Changes only the shadow and tells the device nothing, so it fits a device known to be at these
// defaults, or must be followed by reading the device as kxInitDevice does. Render states without
// a row in the table keep their shadow value.
void kxResetStateShadow() {
    for (const SavedState& entry : kRenderStateDefaults) {
        g.render_states[entry.state] = entry.value;
    }
    for (uint32_t stage = 0; stage < kSamplerStageCount; ++stage) {
        for (uint32_t state = 1; state <= kSamplerStatesPerStage; ++state) {
            g.sampler_states[SamplerEntry(stage, state)] = kSamplerDefaults[state - 1];
        }
    }
    for (plat::GfxBaseTexture*& texture : g.textures) {
        texture = nullptr;
    }
}

// Reads the device rather than the shadow, so it also catches changes made directly. If a render
// state cannot be read, its earlier saved value remains. There is one set of slots, so saves do
// not nest.
void kxSaveRenderStates() {
    if (!g.device) {
        return;
    }
    for (SavedState& entry : g.saved) {
        uint32_t value = 0;
        if (!plat::GfxFailed(g.device->GetRenderState(entry.state, &value))) {
            entry.value = value;
        }
    }
    // References of an earlier save that was never restored are dropped first.
    ReleaseSavedTextures();
    for (uint32_t stage = 0; stage < kTextureShadowCount; ++stage) {
        plat::GfxBaseTexture* texture = nullptr;
        if (plat::GfxFailed(g.device->GetTexture(stage, &texture))) {
            texture = nullptr;
        }
        // The reference that GetTexture added is kept, so the texture stays alive until the
        // restore.
        g.saved_textures[stage] = texture;
    }
}

// Goes through the cached setters, so only differences reach the device and the shadow stays in
// step. The texture slots are emptied on the way: a second restore without a new save applies the
// same render states but unbinds stages 0-7.
void kxRestoreRenderStates() {
    for (const SavedState& entry : g.saved) {
        kxSetRenderState(entry.state, entry.value);
    }
    for (uint32_t stage = 0; stage < kTextureShadowCount; ++stage) {
        // Bind first, release afterwards: the saved reference may be the last one until the device
        // takes its own.
        kxSetTexture(stage, g.saved_textures[stage]);
        if (g.saved_textures[stage]) {
            g.saved_textures[stage]->Release();
            g.saved_textures[stage] = nullptr;
        }
    }
}

// ---- OpenGL-style setters -----------------------------------------------------------------

void kxSetDepthTest(uint32_t enable, uint32_t compare_function, uint32_t write_enable) {
    kxSetRenderState(plat::kRsZEnable, enable);
    // An unknown comparison code leaves the current function in place, while the enable and write
    // flags still apply.
    kxSetCompareFunc(plat::kRsZFunc, compare_function);
    kxSetRenderState(plat::kRsZWriteEnable, write_enable);
}

void kxSetAlphaTest(uint32_t enable, uint32_t compare_function, uint32_t reference) {
    kxSetRenderState(plat::kRsAlphaTestEnable, enable);
    kxSetCompareFunc(plat::kRsAlphaFunc, compare_function);
    kxSetRenderState(plat::kRsAlphaRef, reference);
}

// The factors and the equation are OpenGL codes and are translated one by one; a code that is not
// recognised leaves just its own state unchanged.
void kxSetBlend(uint32_t enable, uint32_t source_factor, uint32_t destination_factor, uint32_t equation) {
    kxSetRenderState(plat::kRsAlphaBlendEnable, enable);
    kxSetBlendFactor(plat::kRsSrcBlend, source_factor);
    kxSetBlendFactor(plat::kRsDestBlend, destination_factor);
    kxSetBlendOp(plat::kRsBlendOp, equation);
}

// Unlike its neighbours, this takes the device's own value and passes it on untranslated.
void kxSetCullMode(uint32_t cull) {
    kxSetRenderState(plat::kRsCullMode, cull);
}

// The eight OpenGL comparison codes are in the same order as the device's, which start at 1:
// 0x0203, less or equal, becomes 4.
void kxSetCompareFunc(uint32_t state, uint32_t code) {
    if (code >= 0x0200 && code <= 0x0207) {
        kxSetRenderState(state, code - 0x0200 + 1);
    }
}

void kxSetBlendFactor(uint32_t state, uint32_t code) {
    uint32_t value;
    if (code == 0) {
        value = plat::kGfxBlendZero;
    } else if (code == 1) {
        value = plat::kGfxBlendOne;
    } else if (code >= 0x0300 && code <= 0x0308) {
        // Both sides list these nine factors in the same order, so an offset is enough: 0x0302,
        // source alpha, becomes kGfxBlendSrcColor + 2.
        value = code - 0x0300 + plat::kGfxBlendSrcColor;
    } else if (code >= 0x8001 && code <= 0x8004) {
        // The four constant-colour factors all act as a factor of one.
        value = plat::kGfxBlendOne;
    } else {
        return;
    }
    kxSetRenderState(state, value);
}

// Needs a table, since the OpenGL equation codes follow a different order. An unknown code leaves
// the state alone.
void kxSetBlendOp(uint32_t state, uint32_t code) {
    uint32_t value;
    switch (code) {
    case 0x8006:
        value = plat::kGfxBlendOpAdd;
        break;
    case 0x800A:
        value = plat::kGfxBlendOpSubtract;
        break;
    case 0x800B:
        value = plat::kGfxBlendOpRevSubtract;
        break;
    case 0x8007:
        value = plat::kGfxBlendOpMin;
        break;
    case 0x8008:
        value = plat::kGfxBlendOpMax;
        break;
    default:
        return;
    }
    kxSetRenderState(state, value);
}

// ---- view and projection ------------------------------------------------------------------

void kxSetViewMatrix(const float* matrix) {
    // Stores a copy only; unlike kxSetProjectionMatrix, it does not update the view planes or the
    // shaders.
    kxCopyMatrix(g.view, matrix);
}

const float* kxGetViewMatrix() {
    return g.view;
}

// kxUpdateViewPlanes takes no matrix, so it is called after the new projection has been stored.
// `kind` is only kept for kxGetProjectionKind.
void kxSetProjectionMatrix(const float* matrix, int32_t kind) {
    kxCopyMatrix(g.projection, matrix);
    kxSetShaderProjection(g.projection);
    g.projection_kind = kind;
    kxUpdateViewPlanes();
}

const float* kxGetProjectionMatrix() {
    return g.projection;
}

int32_t kxGetProjectionKind() {
    return g.projection_kind;
}

// view_angle is in the library's integer angle units and is converted to radians here. The result
// is right-handed and goes to `out` only; kxSetProjectionMatrix makes it current.
void kxMakePerspectiveMatrix(float* out, int32_t view_angle, float aspect, float near_z, float far_z) {
    plat::GfxMatrix m;
    plat::GfxMatrixPerspectiveFovRH(&m, float(view_angle) * KX_ANGLE_TO_RADIAN, aspect, near_z, far_z);
    ToGfx(out, m);
}

void kxMakeOrthoMatrix(float* out, float left, float right, float bottom, float top, float near_z,
                       float far_z) {
    plat::GfxMatrix m;
    plat::GfxMatrixOrthoOffCenterRH(&m, left, right, bottom, top, near_z, far_z);
    ToGfx(out, m);
}

void kxMakePerspectiveOffCenter(float* out, float left, float right, float bottom, float top, float near_z,
                                float far_z) {
    plat::GfxMatrix m;
    plat::GfxMatrixPerspectiveOffCenterRH(&m, left, right, bottom, top, near_z, far_z);
    ToGfx(out, m);
}

// Points at the live values, so writes through it are seen by all later readers, until
// kxInitDevice computes them afresh.
kxScreenParams* kxGetScreenParams() {
    return &g.screen;
}

// ---- vertex declarations ------------------------------------------------------------------

void kxSetVertexDeclaration(plat::GfxVertexDeclaration* declaration) {
    if (!g.device) {
        return;
    }
    // While the current declaration is unknown the call goes through even for an equal pointer,
    // including null.
    if (!g.declaration_known || g.declaration != declaration) {
        g.device->SetVertexDeclaration(declaration);
        g.declaration = declaration;
        g.declaration_known = true;
    }
}

// Makes the next kxSetVertexDeclaration reach the device whatever it is given. Needed whenever the
// remembered pointer may no longer match, as before the declaration cache is emptied.
void kxForgetVertexDeclaration() {
    g.declaration = nullptr;
    g.declaration_known = false;
}
