/*
 * Draws two screen effects, depth of field and an aura glow, as chains of textured quads over work
 * buffers made on demand to suit the bound colour surface. The queue functions store a copy of the
 * parameters in an environment entry, whose callback later runs the draw and then clears depth.
 * Off-screen passes swap their target in for the bound frame buffer and swap it back afterwards,
 * while the compose passes draw straight into the bound one. The work buffers, the cached depth
 * surfaces and the aura's history index are shared by all draws and persist between them until
 * released or remade.
 */
#include "zerith/ze_dof.h"

#include "zerith/ze_env.h"
#include "zerith/ze_post_shader.h"
#include "zerith/ze_renderstate.h"
#include "zerith/ze_sort.h"
#include "zerith/ze_system.h"
#include "zerith/ze_texture.h"

#include "kx/kx_prim.h"
#include "kx/kx_state.h"
#include "oxmere/ox_debug.h"
#include "platform/gfx.h"

#include <cmath>
#include <cstring>

namespace {

// The aura's history index (0 or 1): the current glow is frame buffer 3 + index.
int32_t g_auraHistory = 0;

// Slot 0 takes the horizontal blur, slot 1 the vertical blur and slot 2 the copy that the compose
// pass samples. All three have half the colour surface's size.
ZeWorkBuffer g_dof[3] = {};
ZeTextureSurface* g_dofDepthCopy = nullptr;
plat::GfxSurface* g_dofDepthLevel = nullptr;  // owned reference
plat::GfxSurface* g_dofSourceLevel = nullptr; // owned reference
// Compared with the current depth texture to tell whether g_dofSourceLevel still belongs to it. No
// reference is held through this pointer.
plat::GfxBaseTexture* g_dofSourceTexture = nullptr;
// Slot 0 holds the full-size depth mask, slots 1 and 2 the two blur steps, and slots 3 and 4 the
// glows that swap roles at each draw.
ZeWorkBuffer g_aura[5] = {};

void ClearBoundDepth() {
    plat::GfxDevice* device = kxGetDevice();
    if (device != nullptr && ZeFBOGetCurrent() != nullptr) {
        // Depth goes back to 1.0, the far end, so that under a usual less-or-equal test the scene
        // drawn before the effect doesn't hide what is drawn after it.
        device->Clear(0, nullptr, plat::kGfxClearZBuffer, 0, 1.0f, 0);
    }
}

// The user data is the ZeDofParams copy made by QueueCopy. Pass 1 draws nothing; any other pass
// value draws the effect.
int DofEntryDraw(ZeLwkEnvEntry* entry, ZeEnv*, int pass) {
    if (pass == 1) {
        return 1;
    }
    ZeDrawDepthOfField(static_cast<const ZeDofParams*>(entry->GetUserData()));
    ClearBoundDepth();
    return 1;
}

int AuraEntryDraw(ZeLwkEnvEntry* entry, ZeEnv*, int pass) {
    if (pass == 1) {
        return 1;
    }
    ZeDrawAura(static_cast<const ZeAuraParams*>(entry->GetUserData()));
    ClearBoundDepth();
    return 1;
}

// Shared by both queue functions. Params is copied bytewise, so it must stay a plain struct; a
// pointer in it would still refer to the caller's data.
template <typename Params>
int QueueCopy(ZeEnv* env, const Params* params, ZeLwkEnvEntry::Callback callback) {
    if (env == nullptr || params == nullptr) {
        return 0;
    }
    auto* copy = static_cast<Params*>(ZeWorkAlloc(sizeof(Params)));
    if (copy == nullptr) {
        return 0;
    }
    // The callback runs later, when the caller's own parameters may be gone, so the entry gets a
    // copy.
    std::memcpy(copy, params, sizeof(Params));
    ZeLwkEnvEntry* entry = env->AddPrimitiveEntry();
    if (entry == nullptr) {
        return 0;
    }
    entry->SetCallback(callback);
    entry->SetUserData(copy);
    return 1;
}

} // namespace

int ZeEnvQueueDepthOfField(ZeEnv* env, const ZeDofParams* params) {
    return QueueCopy(env, params, DofEntryDraw);
}

int ZeEnvQueueAura(ZeEnv* env, const ZeAuraParams* params) {
    return QueueCopy(env, params, AuraEntryDraw);
}

// Turns a view distance into the depth value the projection gives it, so it can be compared with
// the depth buffer. With proj[10] = -2 and k = -2, n is 2 (far plane) and e is 1 (near plane): x =
// 1 gives 2 - 2/1 = 0 and x = 2 gives 2 - 2/2 = 1. For the aura, k comes from another matrix slot
// and s = 5 stretches the distances, so x = 5 gives 0 and x = 10 gives 1. x must not be zero.
float ZeViewDepth(const float* proj, float x, int aura) {
    const float k = aura ? proj[14] : proj[11];
    float n = k / (proj[10] + 1.0f);
    const float e = k / proj[10];
    // Both terms of the result divide by n - e, so nearly equal planes are nudged apart first.
    if (std::fabs(n - e) < 1e-7f) {
        n += 1e-7f;
    }
    const float s = aura ? 5.0f : 1.0f;
    return n / (n - e) - s * (n * e) / ((n - e) * x);
}

// Each rate is the reciprocal of a blur ramp's length: a = 0.25 and b = 0.75 give a near rate of
// 2. An empty or reversed range would divide by zero or turn negative, so it gets a huge rate, in
// effect a hard step.
void ZeDofBlurRates(float a, float b, float c, float d, float* near_rate, float* far_rate) {
    *near_rate = a < b ? 1.0f / (b - a) : 1e24f;
    *far_rate = c < d ? 1.0f / (d - c) : 1e24f;
}

// Halves with rounding down, so 641 becomes 320 and a side of 1 becomes 0.
void ZeDofBufferSize(uint32_t width, uint32_t height, uint32_t* out_width, uint32_t* out_height) {
    *out_width = width >> 1;
    *out_height = height >> 1;
}

// Splits a depth into two byte-sized parts, each scaled by 1/255. For x = 0.5, q is 32768, so high
// is 128/255, low is 0 and the result is 0.5. For x = 1, q is 65536 and high is 256/255, just
// above 1.
float ZeDepthTo16(float x, float* high, float* low) {
    // Out-of-range input saturates instead of overflowing the conversion.
    const float scaled = x * 65536.0f;
    // 4294967040 is the largest float below 2^32; converting a larger value to uint32_t would be
    // undefined.
    const uint32_t q = scaled <= 0.0f ? 0u : scaled >= 4294967040.0f ? 0xFFFFFF00u : uint32_t(scaled);
    *high = float(q >> 8) / 255.0f;
    *low = float(q & 0xFF) / 255.0f;
    // Answers the depth rounded down to a step of 1/65536, so that ZeFocusParams works out its
    // slope from the same quantised values as the parts.
    return float(q) / 65536.0f;
}

// Describes a depth ramp by its start, split into high and low parts, and its slope in two
// scalings. The ends may come in either order and are clamped to 0..1. For 0.25 and 0.75 the slope
// is 1 / 0.5 = 2, so the outputs are 64/255, 2/16, 0 and 2/255.
void ZeFocusParams(float near_depth, float far_depth, float* out1, float* out2, float* out3, float* out4) {
    float n = std::fmin(std::fmax(near_depth, 0.0f), 1.0f);
    float f = std::fmin(std::fmax(far_depth, 0.0f), 1.0f);
    if (n > f) {
        std::swap(n, f);
    }
    float high = 0.0f, low = 0.0f, unused_h = 0.0f, unused_l = 0.0f;
    const float qf = ZeDepthTo16(f, &unused_h, &unused_l);
    const float qn = ZeDepthTo16(n, &high, &low);
    // Equal quantised ends give an infinite slope, which the clamp below catches.
    float slope = qf > qn ? 1.0f / (qf - qn) : INFINITY;
    // A slope of 16 means a ramp 1/16 wide, the narrowest allowed. A narrower one is replaced by a
    // ramp of that width around the midpoint: for n = f = 0.5 it starts at 0.5 - 0.03125 =
    // 0.46875, so high becomes 120/255 and low 0. A start below zero saturates to 0 in
    // ZeDepthTo16.
    if (slope > 16.0f) {
        const float m = (n + f) / 2.0f - 0.5f / 16.0f;
        ZeDepthTo16(m, &high, &low);
        slope = 16.0f;
    }
    *out1 = high;
    *out2 = slope / 16.0f;
    *out3 = low;
    *out4 = slope / 255.0f;
}

// Answers 3 and 4 by turns. The index flips at once, so each call uses up a turn even if the draw
// fails later.
int32_t ZeAuraTakeHistory() {
    const int32_t current = 3 + g_auraHistory;
    g_auraHistory = 1 - g_auraHistory;
    return current;
}

// Between draws, 3 plus this value is the buffer that the next ZeDrawAura overwrites.
int32_t ZeAuraHistoryIndex() {
    return g_auraHistory;
}

namespace {

// DrawQuad passes these to KX as they are in memory, so the order and size of the fields must
// match what KX_PRIM_2D_TEX reads.
struct QuadVertex {
    float x, y;
    uint32_t colour;
    float u, v;
};

// A missing table or an unset handle is skipped, so the passes can set their constants without
// checking which ones the shader has.
void SetFloat(plat::GfxConstantTable* table, const ZePostShaderConstant& c, float v) {
    if (table != nullptr && c.handle != plat::GfxHandle()) {
        table->SetFloat(kxGetDevice(), c.handle, v);
    }
}

void SetFloats(plat::GfxConstantTable* table, const ZePostShaderConstant& c, const float* v, uint32_t n) {
    if (table != nullptr && c.handle != plat::GfxHandle()) {
        table->SetFloatArray(kxGetDevice(), c.handle, v, n);
    }
}

// `mipmaps` only picks the mip filter: without it sampling stays on the top level.
void Linear(uint32_t stage, int mipmaps) {
    kxSetSamplerState(stage, plat::kSampMagFilter, plat::kGfxTexfLinear);
    kxSetSamplerState(stage, plat::kSampMinFilter, plat::kGfxTexfLinear);
    kxSetSamplerState(stage, plat::kSampMipFilter, mipmaps ? plat::kGfxTexfLinear : plat::kGfxTexfNone);
}

void Clamp(uint32_t stage) {
    kxSetSamplerState(stage, plat::kSampAddressU, plat::kGfxTaddressClamp);
    kxSetSamplerState(stage, plat::kSampAddressV, plat::kGfxTaddressClamp);
}

// Flat shading and no fog around one pass; both restored by the destructor.
struct PassState {
    uint32_t shade = 2;
    PassState() {
        // Has to be read before the next line sets flat shading, or the destructor would put back
        // flat shading instead of the caller's mode.
        kxGetDevice()->GetRenderState(plat::kRsShadeMode, &shade);
        kxSetRenderState(plat::kRsShadeMode, 1);
        kxDisablePrimitiveFog();
    }
    ~PassState() {
        kxEnablePrimitiveFog();
        kxSetRenderState(plat::kRsShadeMode, shade);
    }
};

// The viewport and scissor set to (0, 0, w, h); restored by the destructor.
struct TargetArea {
    plat::GfxViewport saved = {};
    TargetArea(uint32_t w, uint32_t h) {
        plat::GfxDevice* device = kxGetDevice();
        device->GetViewport(&saved);
        const plat::GfxViewport viewport = {0, 0, w, h, 0.0f, 1.0f};
        device->SetViewport(&viewport);
        const plat::GfxRect rect = {0, 0, int32_t(w), int32_t(h)};
        device->SetScissorRect(&rect);
    }
    ~TargetArea() {
        plat::GfxDevice* device = kxGetDevice();
        device->SetViewport(&saved);
        // Only the viewport was saved, so the scissor is rebuilt from it: x = 10 with width 100
        // gives a right edge of 110.
        const plat::GfxRect rect = {int32_t(saved.x), int32_t(saved.y), int32_t(saved.x + saved.width),
                                    int32_t(saved.y + saved.height)};
        device->SetScissorRect(&rect);
    }
};

// The texture spans the whole quad whatever w and h are. The corners go left to right along the
// top, then along the bottom, which is the order a triangle strip needs to fill the rectangle.
void DrawQuad(float w, float h) {
    const QuadVertex quad[4] = {
        {0.0f, 0.0f, 0xFFFFFFFFu, 0.0f, 0.0f},
        {w, 0.0f, 0xFFFFFFFFu, 1.0f, 0.0f},
        {0.0f, h, 0xFFFFFFFFu, 0.0f, 1.0f},
        {w, h, 0xFFFFFFFFu, 1.0f, 1.0f},
    };
    kxDrawPrimitive(KX_PRIM_TRIANGLE_STRIP, quad, 4, -1.0f);
}

// The KX default pipeline's shaders: none of the set.
void NoRecord() {
    // Passes also call this after drawing with a record, so that later KX primitives don't run
    // through the effect's shaders.
    plat::GfxDevice* device = kxGetDevice();
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
}

// The entry is used without a null check, so the callers test ZePostShaderReady for the record
// first.
void UseRecord(int32_t record) {
    ZePostShaderEntry* entry = ZePostShaderRecord(record);
    plat::GfxDevice* device = kxGetDevice();
    device->SetVertexShader(entry->vertex_shader);
    device->SetPixelShader(entry->pixel_shader);
}

// For the off-screen passes, where each pixel of the quad must reach the target whatever tests the
// scene left on.
void NoTests() {
    kxSetPrimitiveDepthTest(0);
    kxSetPrimitiveDepthWrite(0);
    kxSetPrimitiveAlphaTest(0);
    kxSetRenderState(plat::kRsStencilEnable, 0);
}

// Answers 0 for a null surface, one without a texture, or a failed query. SurfaceWidth and
// SurfaceHeight turn that into a size of 0.
int SurfaceSize(ZeTextureSurface* surface, plat::GfxSurfaceDesc* desc) {
    plat::GfxTexture* texture = surface != nullptr ? surface->GetTexture() : nullptr;
    return texture != nullptr && !plat::GfxFailed(texture->GetLevelDesc(0, desc));
}

float SurfaceWidth(ZeTextureSurface* surface) {
    plat::GfxSurfaceDesc desc = {};
    return SurfaceSize(surface, &desc) ? float(desc.width) : 0.0f;
}

float SurfaceHeight(ZeTextureSurface* surface) {
    plat::GfxSurfaceDesc desc = {};
    return SurfaceSize(surface, &desc) ? float(desc.height) : 0.0f;
}

// The render-texture type word of a surface format.
uint32_t RenderType(uint32_t format) {
    // A format not listed here falls back to the bare render type.
    switch (format) {
    case plat::kGfxFmtX8R8G8B8:
        return ZE_TEXTYPE_RENDER | 8u;
    case plat::kGfxFmtA16B16G16R16F:
        return ZE_TEXTYPE_RENDER | 20u;
    case plat::kGfxFmtA32B32G32R32F:
        return ZE_TEXTYPE_RENDER | 21u;
    default:
        return ZE_TEXTYPE_RENDER;
    }
}

// The frame goes first because it was built on the two surfaces. Resetting the struct makes a
// second release harmless, as deleting null does nothing.
void ReleaseBuffer(ZeWorkBuffer* b) {
    delete b->frame;
    delete b->color;
    delete b->resolve;
    *b = ZeWorkBuffer();
}

// Creates what is missing of `b` at w x h of `type`: 1, or 0 when a surface failed.
int MakeBuffer(ZeWorkBuffer* b, uint32_t w, uint32_t h, uint32_t type) {
    // The frame is created last, so a non-null frame means the whole buffer is complete.
    if (b->frame != nullptr) {
        return 1;
    }
    b->color = new ZeTextureSurface(w, h, type);
    b->resolve = new ZeTextureSurface(w, h, type);
    // The surfaces made so far stay in `b` on failure; the callers then release the whole set.
    if (b->color->GetTexture() == nullptr || b->resolve->GetTexture() == nullptr) {
        return 0;
    }
    b->frame = new ZeFBOFrameBuffer(b->color, nullptr, 0, b->resolve);
    return 1;
}

// 1 when `b` exists but its colour surface is no longer w x h of `format`.
int Differs(const ZeWorkBuffer& b, uint32_t w, uint32_t h, uint32_t format) {
    plat::GfxSurfaceDesc have = {};
    if (b.frame == nullptr) {
        return 0;
    }
    // A buffer whose size can't be read counts as different, so it is remade rather than kept.
    return !SurfaceSize(b.color, &have) || have.width != w || have.height != h || have.format != format;
}

// Binds `target` in place of the bound frame buffer (answered through `previous`): 1, or 0 after
// reporting error 94 and rebinding the previous one.
int SwitchTo(ZeFBOFrameBuffer* target, ZeFBOFrameBuffer** previous) {
    *previous = ZeFBOGetCurrent();
    if (*previous != nullptr) {
        (*previous)->Unbind();
    }
    if (target == nullptr || target->Bind() == 0) {
        ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_FRAME_SETUP);
        if (*previous != nullptr) {
            (*previous)->Bind();
        }
        return 0;
    }
    // Has to follow the bind, so that the clear acts on the target and not on the previous frame
    // buffer.
    ZeClearFrame(nullptr);
    return 1;
}

// Undoes a successful SwitchTo. If nothing was bound before, nothing is bound afterwards.
void SwitchBack(ZeFBOFrameBuffer* target, ZeFBOFrameBuffer* previous) {
    target->Unbind();
    if (previous != nullptr) {
        previous->Bind();
    }
}

int MakeDofTextures(ZeTextureSurface* colour) {
    plat::GfxSurfaceDesc desc = {};
    if (!SurfaceSize(colour, &desc)) {
        return 0;
    }
    uint32_t w = 0, h = 0;
    ZeDofBufferSize(desc.width, desc.height, &w, &h);
    // Comparing slot 0 is enough, as the three buffers are always made and released together at
    // one size.
    if (Differs(g_dof[0], w, h, desc.format)) {
        OxPrint("Remake Dof Texture!!\n");
        // This also drops the depth copy, which has the colour surface's full size and so must be
        // remade with the rest.
        ZeDofReleaseTextures();
    }
    // Buffers that already exist pass straight through MakeBuffer, so an unchanged size costs no
    // allocation.
    for (ZeWorkBuffer& b : g_dof) {
        if (!MakeBuffer(&b, w, h, RenderType(desc.format))) {
            ZeDofReleaseTextures();
            return 0;
        }
    }
    if (g_dofDepthCopy == nullptr) {
        g_dofDepthCopy = new ZeTextureSurface(desc.width, desc.height, ZE_TEXTYPE_DEPTHSTENCIL | 0x13u);
        plat::GfxTexture* texture = g_dofDepthCopy->GetTexture();
        // Success hands out a reference, which ZeDofReleaseTextures gives back. On failure the
        // pointer is nulled first, so that the release doesn't touch it.
        if (texture == nullptr || plat::GfxFailed(texture->GetSurfaceLevel(0, &g_dofDepthLevel))) {
            g_dofDepthLevel = nullptr;
            if (texture != nullptr) {
                ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_UNEXPECTED);
            }
            ZeDofReleaseTextures();
            return 0;
        }
    }
    return 1;
}

int MakeAuraTextures(ZeTextureSurface* colour) {
    plat::GfxSurfaceDesc desc = {};
    if (!SurfaceSize(colour, &desc)) {
        return 0;
    }
    // Slot 0 is the one at full size, so it is compared with the unhalved size. For a 1280x720
    // surface it is 1280x720 and the other four are 640x360.
    if (Differs(g_aura[0], desc.width, desc.height, desc.format)) {
        OxPrint("Remake Aura Texture!!\n");
        ZeAuraReleaseTextures();
    }
    uint32_t w = 0, h = 0;
    ZeDofBufferSize(desc.width, desc.height, &w, &h);
    for (int i = 0; i < 5; ++i) {
        if (!MakeBuffer(&g_aura[i], i == 0 ? desc.width : w, i == 0 ? desc.height : h, RenderType(desc.format))) {
            ZeAuraReleaseTextures();
            return 0;
        }
    }
    return 1;
}

// Null stands for a failed resolve, which lets ZeDrawAura stop its chain there.
ZeTextureSurface* Resolved(ZeWorkBuffer& b) {
    return b.frame->Resolve() ? b.resolve : nullptr;
}

// ZeGaussPass with the failure message of depth of field (`aura` 0) or aura.
int Gauss(ZeFBOFrameBuffer* target, ZeTextureSurface* source, const float* weights, int32_t record, int aura) {
    if (ZeGaussPass(target, source, weights, record)) {
        return 1;
    }
    OxPrint(aura ? "Gaussian create failed!!\n" : "Dof draw failed!!\n");
    return 0;
}

} // namespace

// One pass of a two-pass blur; `record` chooses the horizontal or vertical shader and the rest is
// the same for both. The source and shader are checked before the target is switched, so those
// failures leave the binding untouched.
int ZeGaussPass(ZeFBOFrameBuffer* target, ZeTextureSurface* source, const float* weights, int32_t record) {
    if (source == nullptr || source->GetTexture() == nullptr || !ZePostShaderReady(record)) {
        return 0;
    }
    ZeFBOFrameBuffer* previous = nullptr;
    if (!SwitchTo(target, &previous)) {
        return 0;
    }
    ZeTextureSurface* colour = target->GetSurface(ZE_FBO_COLOR_ATTACHMENT);
    const float tw = SurfaceWidth(colour), th = SurfaceHeight(colour);
    {
        // These two objects end with the block, so viewport, scissor, shading and fog are restored
        // before SwitchBack binds the previous frame buffer.
        TargetArea area{uint32_t(tw), uint32_t(th)};
        PassState state;
        NoTests();
        kxSetPrimitiveTextureMode(1, 0, 1, 1);
        kxBeginPrimitive(KX_PRIM_2D_TEX, 0);
        kxSetTexture(0, source->GetTexture());
        Clamp(0);
        Linear(0, 0);
        UseRecord(record);
        ZePostShaderEntry* entry = ZePostShaderRecord(record);
        const ZePostShaderConstant* c = entry->pixel_constants;
        // The steps are in texture coordinates of the target: at a width of 640, one texel is
        // 1/640 and eight are 8/640 = 0.0125.
        SetFloat(entry->pixel_table, c[kZePostGaussWidth], 1.0f / tw);
        SetFloat(entry->pixel_table, c[kZePostGaussHeight], 1.0f / th);
        SetFloat(entry->pixel_table, c[kZePostGaussWidth8], 8.0f / tw);
        SetFloat(entry->pixel_table, c[kZePostGaussHeight8], 8.0f / th);
        // When given, `weights` must hold eight floats. Null leaves the shader's factors as they
        // are.
        if (weights != nullptr) {
            SetFloats(entry->pixel_table, c[kZePostGaussFactor], weights, 8);
        }
        SetFloat(entry->vertex_table, entry->vertex_constants[kZePostGaussVertexWidth], 1.0f / tw);
        SetFloat(entry->vertex_table, entry->vertex_constants[kZePostGaussVertexHeight], 1.0f / th);
        DrawQuad(SurfaceWidth(source), SurfaceHeight(source));
        kxEndPrimitive();
        NoRecord();
    }
    SwitchBack(target, previous);
    return 1;
}

// Draws the source over the target without a shader. The quad is given in display size while the
// viewport has the target's size, and linear filtering smooths a change of scale.
int ZeCopySurface(ZeFBOFrameBuffer* target, ZeTextureSurface* source) {
    if (source == nullptr || source->GetTexture() == nullptr) {
        OxPrint("Aura copy failed!!\n");
        return 0;
    }
    ZeFBOFrameBuffer* previous = nullptr;
    if (!SwitchTo(target, &previous)) {
        OxPrint("Aura copy failed!!\n");
        return 0;
    }
    ZeTextureSurface* colour = target->GetSurface(ZE_FBO_COLOR_ATTACHMENT);
    {
        TargetArea area{uint32_t(SurfaceWidth(colour)), uint32_t(SurfaceHeight(colour))};
        PassState state;
        NoTests();
        kxSetPrimitiveTextureMode(1, 0, 1, 1);
        kxBeginPrimitive(KX_PRIM_2D_TEX, 0);
        kxSetTexture(0, source->GetTexture());
        Linear(0, 1);
        NoRecord();
        DrawQuad(ZeGetDisplayWidth(), ZeGetDisplayHeight());
        kxEndPrimitive();
        NoRecord();
    }
    SwitchBack(target, previous);
    return 1;
}

// Mixes the blurred picture into the bound frame buffer. The four depths must already be depth
// buffer values, as ZeViewDepth gives them: b to c is in focus, and blur grows from b towards a
// and from c towards d. If a surface or the shader is missing, it draws nothing and reports no
// result.
void ZeDofCompose(ZeTextureSurface* blurred, float a, float b, float c, float d) {
    ZeFBOFrameBuffer* bound = ZeFBOGetCurrent();
    if (bound == nullptr || g_dofDepthCopy == nullptr || g_dofDepthLevel == nullptr || blurred == nullptr) {
        return;
    }
    ZeTextureSurface* depth = bound->GetSurface(ZE_FBO_DEPTH_ATTACHMENT);
    ZeTextureSurface* frame = bound->GetSurface(ZE_FBO_RESOLVE_ATTACHMENT);
    if (depth == nullptr || depth->GetTexture() == nullptr || frame == nullptr || !ZePostShaderReady(kZePostDoF)) {
        return;
    }
    // The quad samples the frame's resolve surface, so the scene drawn so far has to be resolved
    // into it first.
    bound->Resolve();
    plat::GfxTexture* depth_texture = depth->GetTexture();
    // The depth surface is fetched again only when the depth texture has changed. The old
    // reference is released first, and both cached pointers stay null if the fetch fails.
    if (g_dofSourceTexture != depth_texture || g_dofSourceLevel == nullptr) {
        if (g_dofSourceLevel != nullptr) {
            g_dofSourceLevel->Release();
            g_dofSourceLevel = nullptr;
        }
        g_dofSourceTexture = nullptr;
        if (plat::GfxFailed(depth_texture->GetSurfaceLevel(0, &g_dofSourceLevel))) {
            g_dofSourceLevel = nullptr;
            ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_UNEXPECTED);
            return;
        }
        g_dofSourceTexture = depth_texture;
    }
    plat::GfxDevice* device = kxGetDevice();
    // The shader reads a copy because the original is still attached to the bound frame buffer.
    // Point filtering keeps depths from being averaged.
    if (plat::GfxFailed(
            device->StretchRect(g_dofSourceLevel, nullptr, g_dofDepthLevel, nullptr, plat::kGfxTexfPoint))) {
        return;
    }
    PassState state;
    kxSetPrimitiveTextureMode(0, 0, 1, 1);
    // Gives source + destination * (1 - source alpha): with alpha 1 the shader's output replaces
    // the scene, with alpha 0 it is added to it.
    kxSetPrimitiveBlendFunc(plat::kGfxBlendOne, plat::kGfxBlendInvSrcAlpha, plat::kGfxBlendOpAdd);
    kxBeginPrimitive(KX_PRIM_2D_TEX, 1);
    kxSetPrimitiveDepthTest(0);
    kxSetRenderState(plat::kRsStencilEnable, 0);
    kxSetTexture(0, frame->GetTexture());
    Linear(0, 1);
    kxSetTexture(1, blurred->GetTexture());
    Clamp(1);
    Linear(1, 0);
    kxSetTexture(2, g_dofDepthCopy->GetTexture());
    Clamp(2);
    UseRecord(kZePostDoF);
    ZePostShaderEntry* entry = ZePostShaderRecord(kZePostDoF);
    float near_rate = 0.0f, far_rate = 0.0f;
    ZeDofBlurRates(a, b, c, d, &near_rate, &far_rate);
    // Only the inner depths are passed as they are; a and d reach the shader through the two
    // rates.
    SetFloat(entry->pixel_table, entry->pixel_constants[kZePostFocusDepthMin], b);
    SetFloat(entry->pixel_table, entry->pixel_constants[kZePostFocusDepthMax], c);
    SetFloat(entry->pixel_table, entry->pixel_constants[kZePostBlurRateNear], near_rate);
    SetFloat(entry->pixel_table, entry->pixel_constants[kZePostBlurRateFar], far_rate);
    DrawQuad(ZeGetDisplayWidth(), ZeGetDisplayHeight());
    kxEndPrimitive();
    NoRecord();
    // Otherwise the work textures would stay bound for sampling when a later draw renders or
    // copies into them.
    kxSetTexture(1, nullptr);
    kxSetTexture(2, nullptr);
}

// Draws the depth texture through the kZePostGetDepth shader into `target`. `border` must already
// be a depth value, converted with the aura form of ZeViewDepth.
int ZeAuraDepthMask(ZeFBOFrameBuffer* target, ZeTextureSurface* depth, float border) {
    if (depth == nullptr || depth->GetTexture() == nullptr || !ZePostShaderReady(kZePostGetDepth)) {
        return 0;
    }
    ZeFBOFrameBuffer* previous = nullptr;
    if (!SwitchTo(target, &previous)) {
        OxPrint("Depth create failed!!\n");
        return 0;
    }
    ZeTextureSurface* colour = target->GetSurface(ZE_FBO_COLOR_ATTACHMENT);
    const float tw = SurfaceWidth(colour), th = SurfaceHeight(colour);
    {
        TargetArea area{uint32_t(tw), uint32_t(th)};
        PassState state;
        NoTests();
        kxSetPrimitiveTextureMode(1, 0, 1, 1);
        kxBeginPrimitive(KX_PRIM_2D_TEX, 0);
        kxSetTexture(0, depth->GetTexture());
        Linear(0, 1);
        UseRecord(kZePostGetDepth);
        ZePostShaderEntry* entry = ZePostShaderRecord(kZePostGetDepth);
        SetFloat(entry->pixel_table, entry->pixel_constants[kZePostDepthBorder], border);
        DrawQuad(tw, th);
        kxEndPrimitive();
        NoRecord();
    }
    SwitchBack(target, previous);
    return 1;
}

// Draws the aura into the bound frame buffer from the sharp scene, the depth mask and two glows,
// weighted by rate_cur and rate_old. All inputs are checked before any state changes, so a result
// of 0 means that nothing was drawn.
int ZeAuraCompose(ZeTextureSurface* sharp, ZeTextureSurface* mask, ZeTextureSurface* current,
                  ZeTextureSurface* previous, const ZeAuraParams* params) {
    ZeFBOFrameBuffer* bound = ZeFBOGetCurrent();
    if (bound == nullptr || bound->GetSurface(ZE_FBO_COLOR_ATTACHMENT) == nullptr || sharp == nullptr ||
        mask == nullptr || current == nullptr || previous == nullptr || params == nullptr ||
        !ZePostShaderReady(kZePostAuraCompose)) {
        return 0;
    }
    TargetArea area{uint32_t(ZeGetDisplayWidth()), uint32_t(ZeGetDisplayHeight())};
    PassState state;
    kxSetPrimitiveBlend(1);
    kxSetPrimitiveTextureMode(0, 0, 1, 1);
    kxSetPrimitiveBlendFunc(plat::kGfxBlendOne, plat::kGfxBlendInvSrcAlpha, plat::kGfxBlendOpAdd);
    kxBeginPrimitive(KX_PRIM_2D_TEX, 1);
    kxSetPrimitiveDepthTest(0);
    kxSetRenderState(plat::kRsStencilEnable, 0);
    kxSetTexture(0, sharp->GetTexture());
    Linear(0, 1);
    kxSetTexture(1, mask->GetTexture());
    Clamp(1);
    // Point sampling keeps the mask's values from being averaged across its edges, while the glows
    // at stages 2 and 3 are smoothed on purpose when enlarged.
    kxSetSamplerState(1, plat::kSampMagFilter, plat::kGfxTexfPoint);
    kxSetSamplerState(1, plat::kSampMinFilter, plat::kGfxTexfPoint);
    kxSetSamplerState(1, plat::kSampMipFilter, plat::kGfxTexfPoint);
    kxSetTexture(2, current->GetTexture());
    Clamp(2);
    Linear(2, 1);
    kxSetTexture(3, previous->GetTexture());
    Clamp(3);
    Linear(3, 1);
    UseRecord(kZePostAuraCompose);
    ZePostShaderEntry* entry = ZePostShaderRecord(kZePostAuraCompose);
    const ZePostShaderConstant* c = entry->pixel_constants;
    SetFloat(entry->pixel_table, c[kZePostAuraR], params->r);
    SetFloat(entry->pixel_table, c[kZePostAuraG], params->g);
    SetFloat(entry->pixel_table, c[kZePostAuraB], params->b);
    SetFloat(entry->pixel_table, c[kZePostRateCur], params->rate_cur);
    SetFloat(entry->pixel_table, c[kZePostRateOld], params->rate_old);
    DrawQuad(ZeGetDisplayWidth(), ZeGetDisplayHeight());
    kxEndPrimitive();
    NoRecord();
    // The next aura draw renders into the mask and one of the glows, so they must not stay bound
    // as textures.
    for (uint32_t stage = 1; stage < 4; ++stage) {
        kxSetTexture(stage, nullptr);
    }
    return 1;
}

// Draws into whatever is bound, without switching targets, and ignores a surface that has no
// texture.
void ZeShowSurface(ZeTextureSurface* surface) {
    if (surface == nullptr || surface->GetTexture() == nullptr) {
        return;
    }
    PassState state;
    kxSetPrimitiveTextureMode(1, 0, 1, 1);
    kxBeginPrimitive(KX_PRIM_2D_TEX, 0);
    kxSetTexture(0, surface->GetTexture());
    Clamp(0);
    Linear(0, 0);
    NoRecord();
    DrawQuad(ZeGetDisplayWidth(), ZeGetDisplayHeight());
    kxEndPrimitive();
}

// A single-pass blur that gives the shader four diagonal sample offsets, `radius` source texels
// away on each axis.
int ZeBlurPass4(ZeFBOFrameBuffer* target, ZeTextureSurface* source, float radius) {
    if (source == nullptr || source->GetTexture() == nullptr || !ZePostShaderReady(kZePostBlur)) {
        return 0;
    }
    ZeFBOFrameBuffer* previous = nullptr;
    if (!SwitchTo(target, &previous)) {
        return 0;
    }
    const float sw = SurfaceWidth(source), sh = SurfaceHeight(source);
    const float k[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    float offsets[8];
    for (int i = 0; i < 4; ++i) {
        // Texels become texture coordinates: radius 2 on a 640x480 source gives offsets of 2/640 =
        // 0.003125 across and 2/480, about 0.0042, down.
        offsets[2 * i] = k[i][0] * radius / sw;
        offsets[2 * i + 1] = k[i][1] * radius / sh;
    }
    ZeTextureSurface* colour = target->GetSurface(ZE_FBO_COLOR_ATTACHMENT);
    {
        TargetArea area{uint32_t(SurfaceWidth(colour)), uint32_t(SurfaceHeight(colour))};
        PassState state;
        NoTests();
        kxSetPrimitiveTextureMode(1, 0, 1, 1);
        kxBeginPrimitive(KX_PRIM_2D_TEX, 0);
        kxSetTexture(0, source->GetTexture());
        Clamp(0);
        Linear(0, 0);
        UseRecord(kZePostBlur);
        ZePostShaderEntry* entry = ZePostShaderRecord(kZePostBlur);
        SetFloats(entry->pixel_table, entry->pixel_constants[kZePostBlurTexOffset], offsets, 8);
        DrawQuad(ZeGetDisplayWidth(), ZeGetDisplayHeight());
        kxEndPrimitive();
        NoRecord();
    }
    SwitchBack(target, previous);
    return 1;
}

// Blurs the bound colour surface into the work buffers, then composes the result over the same
// frame buffer. Each failure ends the draw before the compose step, which leaves the scene
// unblurred.
void ZeDrawDepthOfField(const ZeDofParams* params) {
    if (params == nullptr) {
        return;
    }
    ZeFBOFrameBuffer* bound = ZeFBOGetCurrent();
    if (bound == nullptr) {
        OxPrint("ZeFBOGetCurrent() failed.\n");
        OxPrint("Dof draw failed!!\n");
        return;
    }
    ZeTextureSurface* colour = bound->GetSurface(ZE_FBO_COLOR_ATTACHMENT);
    if (colour == nullptr) {
        OxPrint("Can't get copy color surface.\n");
        OxPrint("Dof draw failed!!\n");
        return;
    }
    if (!MakeDofTextures(colour)) {
        OxPrint("Can't create Dof Texture.\n");
        OxPrint("Dof draw failed!!\n");
        return;
    }
    // The vertical pass reads what the horizontal one wrote, so the order matters. Both use the
    // same eight weights.
    if (!Gauss(g_dof[0].frame, colour, params->gauss, kZePostGaussH, 0) ||
        !Gauss(g_dof[1].frame, g_dof[0].color, params->gauss, kZePostGaussV, 0)) {
        return;
    }
    if (!ZeCopySurface(g_dof[2].frame, g_dof[1].color)) {
        OxPrint("Dof draw failed!!\n");
        return;
    }
    // The matrix is read at draw time, so a queued effect uses the projection set when its
    // callback runs, not the one at queueing.
    const float* proj = kxGetProjectionMatrix();
    const float a = ZeViewDepth(proj, params->a, 0), b = ZeViewDepth(proj, params->b, 0);
    const float c = ZeViewDepth(proj, params->c, 0), d = ZeViewDepth(proj, params->d, 0);
    // Compose samples the resolve surface, which only holds the copied blur after this call.
    g_dof[2].frame->Resolve();
    ZeDofCompose(g_dof[2].resolve, a, b, c, d);
}

// Builds the mask, blurs it into this draw's glow, and composes that with the glow of the draw
// before.
void ZeDrawAura(const ZeAuraParams* params) {
    if (params == nullptr) {
        return;
    }
    const float border = ZeViewDepth(kxGetProjectionMatrix(), params->border, 1);
    ZeFBOFrameBuffer* bound = ZeFBOGetCurrent();
    ZeTextureSurface* frame = bound != nullptr ? bound->GetSurface(ZE_FBO_RESOLVE_ATTACHMENT) : nullptr;
    ZeTextureSurface* depth = bound != nullptr ? bound->GetSurface(ZE_FBO_DEPTH_ATTACHMENT) : nullptr;
    if (frame == nullptr || depth == nullptr || !MakeAuraTextures(bound->GetSurface(ZE_FBO_COLOR_ATTACHMENT))) {
        OxPrint("Aura draw failed!!\n");
        return;
    }
    // Has to come after MakeAuraTextures: remaking the buffers sets the index back to 0, and a
    // failed setup should not use up a turn.
    const int32_t current = ZeAuraTakeHistory();
    // The glow slots are 3 and 4, so 7 - current names the other one.
    const int32_t older = 7 - current;
    ZeTextureSurface* s = nullptr;
    // Each step reads the resolved output of the one before through `s`, and the first failure
    // skips the rest. The path is mask, horizontal blur, vertical blur, then the copy into this
    // draw's glow slot.
    int ok = ZeAuraDepthMask(g_aura[0].frame, depth, border) && (s = Resolved(g_aura[0])) != nullptr &&
             Gauss(g_aura[1].frame, s, params->gauss, kZePostGaussH, 1) && (s = Resolved(g_aura[1])) != nullptr &&
             Gauss(g_aura[2].frame, s, params->gauss, kZePostGaussV, 1) && (s = Resolved(g_aura[2])) != nullptr &&
             ZeCopySurface(g_aura[current].frame, s) && Resolved(g_aura[current]) != nullptr;
    if (ok) {
        // The passes above have bound this frame buffer again, and compose samples its resolve
        // surface, so that surface is brought up to date here.
        bound->Resolve();
        ok = ZeAuraCompose(frame, g_aura[0].resolve, g_aura[current].resolve, g_aura[older].resolve, params);
    }
    if (!ok) {
        OxPrint("Aura draw failed!!\n");
    }
}

// Null for an index outside 0..2. The pointer refers to the shared slot itself, so its contents
// change when the buffers are released or remade.
const ZeWorkBuffer* ZeDofWorkBuffer(int32_t index) {
    return index >= 0 && index < 3 ? &g_dof[index] : nullptr;
}

const ZeWorkBuffer* ZeAuraWorkBuffer(int32_t index) {
    return index >= 0 && index < 5 ? &g_aura[index] : nullptr;
}

// Can be called at any time, also after a partly failed creation, since each pointer is either
// null or owned. The level references are given back before the depth copy is deleted.
void ZeDofReleaseTextures() {
    for (ZeWorkBuffer& b : g_dof) {
        ReleaseBuffer(&b);
    }
    if (g_dofDepthLevel != nullptr) {
        g_dofDepthLevel->Release();
    }
    if (g_dofSourceLevel != nullptr) {
        g_dofSourceLevel->Release();
    }
    delete g_dofDepthCopy;
    ZeDofResetGlobals();
}

// Only forgets the pointers and frees nothing, so whatever they own must be released first, as
// ZeDofReleaseTextures does.
void ZeDofResetGlobals() {
    for (ZeWorkBuffer& b : g_dof) {
        b = ZeWorkBuffer();
    }
    g_dofDepthCopy = nullptr;
    g_dofDepthLevel = nullptr;
    g_dofSourceLevel = nullptr;
    g_dofSourceTexture = nullptr;
}

void ZeAuraReleaseTextures() {
    for (ZeWorkBuffer& b : g_aura) {
        ReleaseBuffer(&b);
    }
    // The next draw starts again with slot 3 as its current glow.
    g_auraHistory = 0;
}

// Makes the set without a bound colour surface: slot 0 at 640x480 and the others at half that. A
// later ZeDrawAura keeps them only if its colour surface matches slot 0 in size and format;
// otherwise it remakes them. If one buffer fails, all are released.
void ZeAuraCreateFixedTextures() {
    ZeAuraReleaseTextures();
    for (int i = 0; i < 5; ++i) {
        if (!MakeBuffer(&g_aura[i], i == 0 ? 640 : 320, i == 0 ? 480 : 240, ZE_TEXTYPE_RENDER)) {
            ZeAuraReleaseTextures();
            return;
        }
    }
}
