/*
 * Queues full-screen post effects as entries in a render environment and draws them when the
 * environment runs its callbacks. ZeEnvQueueFilter copies kind and parameters into work memory;
 * FilterEntryDraw later hands that record to ZeFilterDraw, which picks a single-quad pass, a
 * distortion pass or the bloom chain. Bloom extracts bright or dark pixels from the scene, blurs
 * them across and then down through three shrinking buffers, and blends the result back.
 * ZeBloomFilterKXGL owns those buffers and must outlive the entries it queued, because a queued
 * block points at its texture set.
 */
#include "zerith/ze_filter.h"

#include "zerith/ze_env.h"
#include "zerith/ze_post_shader.h"
#include "zerith/ze_renderstate.h"
#include "zerith/ze_sort.h"
#include "zerith/ze_system.h"
#include "zerith/ze_texture.h"

#include "kx/kx_prim.h"
#include "kx/kx_state.h"
#include "oxmere/ox_debug.h"

#include <cmath>
#include <cstring>

namespace {

// Environment callback for a queued filter. Pass 1 reports success without drawing, so that the
// effect is not applied again there; other pass numbers draw the record that ZeEnvQueueFilter
// stored as user data.
int FilterEntryDraw(ZeLwkEnvEntry* entry, ZeEnv*, int pass) {
    if (pass == 1) {
        return 1;
    }
    ZeFilterDraw(static_cast<const ZeFilterRecord*>(entry->GetUserData()));
    return 1;
}

// Handed to kxDrawPrimitive as raw vertices under KX_PRIM_2D_TEX, so the order and size of the
// fields are part of the vertex format and must not change on their own.
struct QuadVertex {
    float x, y;
    uint32_t colour;
    float u, v;
};

// One full-screen strip through `record`'s shaders with the constants already set by `set`.
template <typename SetConstants>
void DrawPostQuad(int32_t record, int blend, plat::GfxTexture* texture0, plat::GfxTexture* texture1,
                  SetConstants set) {
    ZePostShaderEntry* entry = ZePostShaderRecord(record);
    plat::GfxDevice* device = kxGetDevice();
    const float w = ZeGetDisplayWidth(), h = ZeGetDisplayHeight();
    // Strip order is top left, top right, bottom left, bottom right, which gives two triangles
    // covering the display. White leaves the vertex colour neutral.
    const QuadVertex quad[4] = {
        {0.0f, 0.0f, 0xFFFFFFFFu, 0.0f, 0.0f},
        {w, 0.0f, 0xFFFFFFFFu, 1.0f, 0.0f},
        {0.0f, h, 0xFFFFFFFFu, 0.0f, 1.0f},
        {w, h, 0xFFFFFFFFu, 1.0f, 1.0f},
    };
    kxDisablePrimitiveFog();
    kxSetPrimitiveTextureMode(1, 0, 1, 1);
    kxBeginPrimitive(KX_PRIM_2D_TEX, blend);
    kxSetTexture(0, texture0);
    kxSetTexture(1, texture1);
    device->SetVertexShader(entry->vertex_shader);
    device->SetPixelShader(entry->pixel_shader);
    set(device, entry->pixel_table, entry->pixel_constants);
    kxDrawPrimitive(KX_PRIM_TRIANGLE_STRIP, quad, 4, -1.0f);
    kxEndPrimitive();
    // Texture 1 is released here so that the distortion map does not stay bound for later
    // primitives, which set up stage 0 themselves.
    kxSetTexture(1, nullptr);
    kxEnablePrimitiveFog();
}

// A missing constant table or an unset handle is skipped silently, so callers can pass a constant
// without first checking that the loaded shader has it.
void SetFloat(plat::GfxDevice* device, plat::GfxConstantTable* table, const ZePostShaderConstant& c, float v) {
    if (table != nullptr && c.handle != plat::GfxHandle()) {
        table->SetFloat(device, c.handle, v);
    }
}

void SetFloats(plat::GfxDevice* device, plat::GfxConstantTable* table, const ZePostShaderConstant& c,
               const float* v, uint32_t n) {
    if (table != nullptr && c.handle != plat::GfxHandle()) {
        table->SetFloatArray(device, c.handle, v, n);
    }
}

// The bound frame buffer resolved, its resolve surface as texture 0: the surface, or null.
ZeTextureSurface* ResolveBound() {
    ZeFBOFrameBuffer* bound = ZeFBOGetCurrent();
    if (bound == nullptr) {
        return nullptr;
    }
    // Both the surface and its texture are checked before resolving, so a frame buffer without a
    // usable resolve attachment costs no copy and the caller simply skips its effect.
    ZeTextureSurface* resolve = bound->GetSurface(ZE_FBO_RESOLVE_ATTACHMENT);
    if (resolve == nullptr || resolve->GetTexture() == nullptr) {
        return nullptr;
    }
    // The frame buffer stays bound after the resolve. The pass therefore samples the resolved copy
    // while drawing over the image it came from, instead of reading the surface it writes.
    bound->Resolve();
    return resolve;
}

// Draws the filters that need one pass over the resolved frame. The shader record is found by
// adding 3 to the kind, so kind 5 uses record 8; the two numberings have to stay in step.
// Readiness is tested first, which avoids a resolve for a shader that cannot be used.
void DrawSinglePass(const ZeFilterRecord* record) {
    const int32_t kind = record->kind;
    const int32_t shader = kind + 3;
    ZeTextureSurface* frame = ZePostShaderReady(shader) ? ResolveBound() : nullptr;
    if (frame == nullptr) {
        return;
    }
    const float* params = static_cast<const float*>(record->params);
    if (kind == ZE_FILTER_INVERSE_BRIGHTNESS) {
        kxSetSamplerState(0, plat::kSampAddressU, plat::kGfxTaddressClamp);
        kxSetSamplerState(0, plat::kSampAddressV, plat::kGfxTaddressClamp);
    }
    // Inverse brightness replaces the frame and so draws with blending off; the other kinds draw
    // with it on.
    const int blend = kind == ZE_FILTER_INVERSE_BRIGHTNESS ? 0 : 1;
    DrawPostQuad(shader, blend, frame->GetTexture(), nullptr, [&](plat::GfxDevice* device, plat::GfxConstantTable* table,
                                    const ZePostShaderConstant* c) {
        if (kind == ZE_FILTER_INVERSE_BRIGHTNESS) {
            // Null parameters mean a ratio of 1.0. ZeEnvQueueFilter relies on this when it drops a
            // ratio of exactly 1.0 instead of storing it.
            SetFloat(device, table, c[kZePostInvRatio], params != nullptr ? params[0] : 1.0f);
        } else if (params != nullptr && (kind == ZE_FILTER_MONOCHROME || kind == ZE_FILTER_SEPIA)) {
            SetFloat(device, table, c[kZePostRate], params[0]);
        } else if (params != nullptr && kind == ZE_FILTER_LAPLACIAN) {
            // The size of one display pixel in texture coordinates: a width of 1280 gives 1/1280 =
            // 0.00078125.
            SetFloat(device, table, c[kZePostLaplacianWidth], 1.0f / ZeGetDisplayWidth());
            SetFloat(device, table, c[kZePostLaplacianHeight], 1.0f / ZeGetDisplayHeight());
        }
    });
}

// Draws the frame through a distortion map, with the frame on stage 0 and the map on stage 1.
// Without parameters, shader, map texture or a resolvable frame it leaves the picture as it is.
void DrawDistortion(const ZeFilterRecord* record) {
    const auto* p = static_cast<const ZeDistortionParams*>(record->params);
    if (p == nullptr || !ZePostShaderReady(kZePostDistortion)) {
        return;
    }
    ZeTextureSurface* map = p->map;
    // The map is tested before ResolveBound is called, so a missing map does not cause a needless
    // resolve.
    ZeTextureSurface* frame = map != nullptr && map->GetTexture() != nullptr ? ResolveBound() : nullptr;
    if (frame == nullptr) {
        return;
    }
    const float scale[2] = {p->scale_u, p->scale_v};
    float trans[6];
    ZeDistortionTransUV(p->corners, trans);
    kxSetSamplerState(1, plat::kSampAddressU, plat::kGfxTaddressClamp);
    kxSetSamplerState(1, plat::kSampAddressV, plat::kGfxTaddressClamp);
    DrawPostQuad(kZePostDistortion, 0, frame->GetTexture(), map->GetTexture(), [&](plat::GfxDevice* device, plat::GfxConstantTable* table,
                                           const ZePostShaderConstant* c) {
        SetFloat(device, table, c[kZePostScaleU], scale[0]);
        SetFloat(device, table, c[kZePostScaleV], scale[1]);
        SetFloats(device, table, c[kZePostTransUV], trans, 6);
    });
}

// Shade-mode values of the render state.
constexpr uint32_t kShadeFlat = 1;
constexpr uint32_t kShadeGouraud = 2;

ZeBloomTextureSet* g_bloom_sets = nullptr;

// Viewport and scissor set to a target's size for one pass; restored when it ends.
class TargetArea {
public:
    TargetArea(uint32_t width, uint32_t height) : device_(kxGetDevice()) {
        device_->GetViewport(&viewport_);
        device_->GetScissorRect(&scissor_);
        const plat::GfxViewport viewport = {0, 0, width, height, 0.0f, 1.0f};
        const plat::GfxRect scissor = {0, 0, int32_t(width), int32_t(height)};
        device_->SetViewport(&viewport);
        device_->SetScissorRect(&scissor);
    }
    ~TargetArea() {
        device_->SetViewport(&viewport_);
        device_->SetScissorRect(&scissor_);
    }
    // A copy would restore the saved rectangles a second time, possibly in the middle of a later
    // pass.
    TargetArea(const TargetArea&) = delete;
    TargetArea& operator=(const TargetArea&) = delete;

private:
    plat::GfxDevice* device_;
    plat::GfxViewport viewport_{};
    plat::GfxRect scissor_{};
};

// The render states of a bloom pass: depth, stencil and alpha test off, flat shading, no fog;
// sampler 0 point filtered without mipmaps (or bilinear with mipmaps).
void BloomPassStates(bool bilinear, uint32_t shade) {
    kxSetRenderState(plat::kRsZEnable, 0);
    kxSetRenderState(plat::kRsZWriteEnable, 0);
    kxSetRenderState(plat::kRsStencilEnable, 0);
    kxSetRenderState(plat::kRsAlphaTestEnable, 0);
    kxSetRenderState(plat::kRsShadeMode, shade);
    kxSetPrimitiveDepthTest(0);
    kxSetPrimitiveDepthWrite(0);
    kxSetPrimitiveAlphaTest(0);
    const uint32_t filter = bilinear ? plat::kGfxTexfLinear : plat::kGfxTexfPoint;
    kxSetSamplerState(0, plat::kSampMinFilter, filter);
    kxSetSamplerState(0, plat::kSampMagFilter, filter);
    kxSetSamplerState(0, plat::kSampMipFilter, bilinear ? plat::kGfxTexfLinear : plat::kGfxTexfNone);
}

// Sets the three switches to 1 and does not bring back earlier values, so code that runs after a
// bloom pass finds them on, whatever they were before.
void RestorePrimitiveStates() {
    kxSetPrimitiveDepthTest(1);
    kxSetPrimitiveDepthWrite(1);
    kxSetPrimitiveAlphaTest(1);
}

// One strip through `record`'s shaders over the bound target, texture coordinates `uv` (left,
// top, right, bottom), without blending.
template <typename SetConstants>
void DrawBloomPass(int32_t record, plat::GfxTexture* source, const float* uv, SetConstants set) {
    ZePostShaderEntry* entry = ZePostShaderRecord(record);
    plat::GfxDevice* device = kxGetDevice();
    const float w = ZeGetDisplayWidth(), h = ZeGetDisplayHeight();
    const QuadVertex quad[4] = {
        {0.0f, 0.0f, 0xFFFFFFFFu, uv[0], uv[1]},
        {w, 0.0f, 0xFFFFFFFFu, uv[2], uv[1]},
        {0.0f, h, 0xFFFFFFFFu, uv[0], uv[3]},
        {w, h, 0xFFFFFFFFu, uv[2], uv[3]},
    };
    kxDisablePrimitiveFog();
    kxSetPrimitiveTextureMode(1, 0, 1, 1);
    kxBeginPrimitive(KX_PRIM_2D_TEX, 0);
    kxSetTexture(0, source);
    device->SetVertexShader(entry->vertex_shader);
    device->SetPixelShader(entry->pixel_shader);
    set(device, entry->pixel_table, entry->pixel_constants);
    kxDrawPrimitive(KX_PRIM_TRIANGLE_STRIP, quad, 4, -1.0f);
    kxEndPrimitive();
    kxEnablePrimitiveFog();
}

// One blur pass of `taps` from `source` into the bound `target` (index into the set).
int BloomBlur(const ZeBloomTextureSet* set, int32_t target, plat::GfxTexture* source, const float* taps,
              int32_t count, float scale, int vertical) {
    if (count < 1) {
        return 1;
    }
    uint32_t sizes[6];
    ZeBloomBufferSizes(set->width, set->height, sizes);
    const float w = ZeGetDisplayWidth(), h = ZeGetDisplayHeight();
    // Our pass sources place the quad by its texture coordinates and sample at texel centres, so
    // the quad keeps 0-1: a half-texel shift would move it and leave one row and column uncovered.
    const float uv[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    TargetArea area(sizes[2 * target], sizes[2 * target + 1]);
    BloomPassStates(false, kShadeFlat);
    for (int32_t first = 0; first < count; first += 4) {
        float tex_offset[8], gauss[4];
        // The tap offsets are divided by the display size, not the target size, so they count
        // display pixels. At a width of 1280 an offset of 4 is 1/320, which is one texel of the
        // quarter-width buffer.
        ZeBloomTapGroup(taps + 2 * first, count - first, scale, vertical, w, h, tex_offset, gauss);
        ZeClearFrame(nullptr);
        DrawBloomPass(kZePostSupersample4Tap, source, uv,
                      [&](plat::GfxDevice* device, plat::GfxConstantTable* table, const ZePostShaderConstant* c) {
                          SetFloats(device, table, c[kZePostTapTexOffset], tex_offset, 8);
                          SetFloats(device, table, c[kZePostTapGaussFactor], gauss, 4);
                      });
    }
    kxSetRenderState(plat::kRsShadeMode, kShadeGouraud);
    RestorePrimitiveStates();
    return 1;
}

// Runs the whole bloom chain and leaves the scene frame buffer bound again. Checks come before the
// first switch, so an incomplete block or an unready shader returns with the bindings as they
// were.
void DrawBloom(const ZeFilterRecord* record) {
    const auto* p = static_cast<const ZeBloomBlock*>(record->params);
    const int32_t extract = p != nullptr && p->settings.dark ? kZePostGetDarkPixel : kZePostGetBrightPixel;
    if (p == nullptr || p->textures == nullptr || p->textures->fbo[0] == nullptr || !ZePostShaderReady(extract) ||
        !ZePostShaderReady(kZePostSupersample4Tap)) {
        return;
    }
    ZeBloomTextureSet* set = p->textures;
    ZeFBOFrameBuffer* scene = nullptr;
    // Remembers the frame buffer in use as the scene and binds the first bloom buffer. A failed
    // switch has already rebound the scene, so returning here is enough.
    if (!ZeFBOSwitchTo(&scene, set->fbo[0])) {
        return;
    }
    ZeTextureSurface* image = scene->GetSurface(ZE_FBO_RESOLVE_ATTACHMENT);
    // Prefers the resolved copy of the scene. Without a resolve surface, or when the resolve
    // fails, the colour surface is sampled directly; that is possible because the scene is no
    // longer bound.
    if (image == nullptr || scene->Resolve() == 0) {
        image = scene->GetSurface(0);
    }
    const float w = ZeGetDisplayWidth(), h = ZeGetDisplayHeight();
    uint32_t sizes[6];
    ZeBloomBufferSizes(set->width, set->height, sizes);

    // Extraction into FBO1.
    if (image != nullptr && image->GetTexture() != nullptr) {
        ZeClearFrame(nullptr);
        // The inner block ends before the next switch, so the saved viewport and scissor return
        // while the first buffer is still bound.
        TargetArea area(sizes[0], sizes[1]);
        BloomPassStates(false, kShadeFlat);
        // The source rectangle as it stands (see BloomBlur on texel centres).
        const float* uv = p->source;
        const float bias = p->settings.lum_bias;
        DrawBloomPass(extract, image->GetTexture(), uv,
                      [&](plat::GfxDevice* device, plat::GfxConstantTable* table, const ZePostShaderConstant* c) {
                          SetFloat(device, table, c[kZePostLumBias], bias);
                      });
        kxSetRenderState(plat::kRsShadeMode, kShadeGouraud);
        RestorePrimitiveStates();
    }

    // Horizontal pass into FBO2, vertical into FBO3.
    if (ZeFBOSwitchTo(nullptr, set->fbo[1])) {
        // The blur samples the resolve surface, so the buffer just drawn has to be resolved first,
        // after the switch has unbound it.
        set->fbo[0]->Resolve();
        BloomBlur(set, 1, set->resolve[0]->GetTexture(), p->settings.h_taps, p->settings.h_count, p->h_scale, 0);
    }
    if (ZeFBOSwitchTo(nullptr, set->fbo[2])) {
        set->fbo[1]->Resolve();
        BloomBlur(set, 2, set->resolve[1]->GetTexture(), p->settings.v_taps, p->settings.v_count, p->v_scale, 1);
    }

    // A nonzero value skips the composition and reports an error, though extraction and blur have
    // already run by then.
    if (p->unsupported != 0) {
        ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_NOT_IMPLEMENTED);
    } else if (ZeFBOSwitchTo(nullptr, scene)) {
        set->fbo[2]->Resolve();
        // Turns 0-1 fractions into display pixels, moved back by half a pixel: a full-width
        // destination on a 1280 display runs from -0.5 to 1279.5. The extraction and blur quads
        // carry no such shift.
        const float x0 = p->destination[0] * w - 0.5f, y0 = p->destination[1] * h - 0.5f;
        const float x1 = p->destination[2] * w - 0.5f, y1 = p->destination[3] * h - 0.5f;
        const uint32_t colour = ZeBloomComposeColor(p->settings.color);
        const QuadVertex quad[4] = {
            {x0, y0, colour, 0.0f, 0.0f},
            {x1, y0, colour, 1.0f, 0.0f},
            {x0, y1, colour, 0.0f, 1.0f},
            {x1, y1, colour, 1.0f, 1.0f},
        };
        BloomPassStates(true, kShadeGouraud);
        kxDisablePrimitiveFog();
        kxSetPrimitiveTextureMode(0, 0, 1, 1);
        // Blend mode 4 selects primitive blend 0 and other modes select 1. It is set back to 1
        // after the draw so that later primitives do not inherit the choice.
        kxSetPrimitiveBlend(p->blend_mode == 4 ? 0 : 1);
        kxBeginPrimitive(KX_PRIM_2D_TEX, 1);
        kxSetTexture(0, set->resolve[2]->GetTexture());
        kxDrawPrimitive(KX_PRIM_TRIANGLE_STRIP, quad, 4, -1.0f);
        kxEndPrimitive();
        kxEnablePrimitiveFog();
        kxSetPrimitiveBlend(1);
        RestorePrimitiveStates();
    }
    // Covers the paths that skipped the composition. When the scene is already bound this returns
    // at once.
    ZeFBOSwitchTo(nullptr, scene);
}

} // namespace

int ZeFBOBind(ZeFBOFrameBuffer* frame_buffer) {
    if (frame_buffer == nullptr || frame_buffer->Bind() == 0) {
        ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_FRAME_SETUP);
        return 0;
    }
    return 1;
}

// Binds the target in place of the current frame buffer and returns 1 on success. The previous
// pointer is written even when the call fails, and is null when nothing was bound, which itself
// counts as failure. Asking for the buffer already bound does nothing.
int ZeFBOSwitchTo(ZeFBOFrameBuffer** previous, ZeFBOFrameBuffer* target) {
    ZeFBOFrameBuffer* current = ZeFBOGetCurrent();
    if (previous != nullptr) {
        *previous = current;
    }
    if (current == nullptr) {
        return 0;
    }
    if (current == target) {
        return 1;
    }
    current->Unbind();
    if (ZeFBOBind(target) == 0) {
        // ZeFBOBind failed or the target was null, so the old buffer is bound again and drawing
        // can go on where it was.
        current->Bind();
        return 0;
    }
    return 1;
}

// Builds three buffers, each with a colour surface, a resolve surface and a frame buffer over
// both. The set is cleared first without releasing anything, so it must not be live already. It is
// linked into a list by address and must therefore stay in place until destroyed.
int ZeBloomCreateTextures(ZeBloomTextureSet* set, uint32_t width, uint32_t height, uint32_t format) {
    if (set == nullptr) {
        return 0;
    }
    *set = ZeBloomTextureSet{};
    uint32_t sizes[6];
    ZeBloomBufferSizes(width, height, sizes);
    bool ok = true;
    for (int i = 0; i < 3 && ok; ++i) {
        // Shifting can bring a small size to zero. A width of 3 gives a first buffer 1 wide and a
        // second 0 wide, so the failure may come after some surfaces exist.
        if (sizes[2 * i] == 0 || sizes[2 * i + 1] == 0) {
            ok = false;
            break;
        }
        set->color[i] = new ZeTextureSurface(sizes[2 * i], sizes[2 * i + 1], ZE_TEXTYPE_RENDER);
        set->resolve[i] = new ZeTextureSurface(sizes[2 * i], sizes[2 * i + 1], ZE_TEXTYPE_RENDER);
        ok = set->color[i]->GetTexture() != nullptr && set->resolve[i]->GetTexture() != nullptr;
        if (ok) {
            set->fbo[i] = new ZeFBOFrameBuffer(set->color[i], nullptr, 0, set->resolve[i]);
        }
    }
    if (!ok) {
        OxDebugOutput("qvbCreateBloomTexture: Cannot CreateTexture().\n");
        // Handles a set that is only partly built: members not reached are still null, and
        // deleting null does nothing. The frame buffer goes before the surfaces it was built over.
        for (int i = 0; i < 3; ++i) {
            delete set->fbo[i];
            delete set->resolve[i];
            delete set->color[i];
        }
        *set = ZeBloomTextureSet{};
        return 0;
    }
    set->width = width;
    set->height = height;
    set->format = format;
    set->next = g_bloom_sets;
    if (g_bloom_sets != nullptr) {
        g_bloom_sets->prev = set;
    }
    g_bloom_sets = set;
    return 1;
}

// A null first frame buffer marks a set that was not built or is already destroyed, so a repeated
// call does nothing. Clearing the set at the end restores that mark.
void ZeBloomDestroyTextures(ZeBloomTextureSet* set) {
    if (set == nullptr || set->fbo[0] == nullptr) {
        return;
    }
    if (set->prev != nullptr) {
        set->prev->next = set->next;
    } else if (g_bloom_sets == set) {
        g_bloom_sets = set->next;
    }
    if (set->next != nullptr) {
        set->next->prev = set->prev;
    }
    for (int i = 0; i < 3; ++i) {
        delete set->fbo[i];
        delete set->resolve[i];
        delete set->color[i];
    }
    *set = ZeBloomTextureSet{};
}

// Dispatches by kind at draw time. Kinds 2 and 3 can be queued but report an error here, and kinds
// without a drawing path are ignored silently.
void ZeFilterDraw(const ZeFilterRecord* record) {
    if (record == nullptr) {
        return;
    }
    switch (record->kind) {
    case ZE_FILTER_DISTORTION:
        DrawDistortion(record);
        return;
    case 2:
    case 3:
        ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_NOT_IMPLEMENTED);
        return;
    case ZE_FILTER_BLOOM:
        DrawBloom(record);
        return;
    default:
        // A parameter size of 48 doubles as the test for a single-pass kind. Giving another kind
        // that size in ZeFilterParamSize would also send it to DrawSinglePass, with kind + 3 as
        // its shader.
        if (ZeFilterParamSize(record->kind) == 48 || record->kind == ZE_FILTER_INVERSE_BRIGHTNESS) {
            DrawSinglePass(record);
        }
        return;
    }
}

// Number of bytes to copy when a filter is queued; 0 means that the kind stores no parameters, as
// for 28. Bloom does not rely on this, since its size depends on the number of taps and
// ZeEnvQueueFilter works it out.
uint32_t ZeFilterParamSize(int32_t kind) {
    switch (kind) {
    case 0:
        return 4;
    case 1:
    case 2:
    case 3:
        return sizeof(ZeDistortionParams);
    case 5:
    case 6:
    case 7:
    case 8:
    case 27:
    case 29:
        return 48;
    default:
        return kind >= 18 && kind <= 26 ? 48 : 0;
    }
}

// Returns 1 once the entry is queued, and 0 for a null environment or a failed allocation. The
// parameters are copied, so the caller may reuse its own block at once, but pointers inside them,
// such as the distortion map or the bloom texture set, must stay valid until the entry is drawn.
int ZeEnvQueueFilter(ZeEnv* env, int32_t kind, const void* params) {
    if (env == nullptr) {
        return 0;
    }
    auto* record = static_cast<ZeFilterRecord*>(ZeWorkAlloc(sizeof(ZeFilterRecord)));
    if (record == nullptr) {
        return 0;
    }
    record->kind = kind;
    record->params = nullptr;
    uint32_t size = params != nullptr ? ZeFilterParamSize(kind) : 0;
    if (kind == ZE_FILTER_INVERSE_BRIGHTNESS && size != 0) {
        float ratio;
        std::memcpy(&ratio, params, sizeof ratio);
        if (ratio == 1.0f) {
            size = 0;
        }
    }
    if (kind == ZE_FILTER_BLOOM && params != nullptr) {
        const auto* block = static_cast<const ZeBloomBlock*>(params);
        if (block->unsupported != 0) {
            ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_NOT_IMPLEMENTED);
        }
        // A null tap pointer or a count below 1 becomes zero taps, so that pointer and count agree
        // in the stored copy.
        const int32_t h = block->settings.h_taps != nullptr && block->settings.h_count > 0 ? block->settings.h_count : 0;
        const int32_t v = block->settings.v_taps != nullptr && block->settings.v_count > 0 ? block->settings.v_count : 0;
        // Block and taps share one allocation, two floats per tap. With 3 horizontal and 2
        // vertical taps, 40 bytes follow the block and the vertical taps start at float 6.
        auto* copy = static_cast<ZeBloomBlock*>(ZeWorkAlloc(uint32_t(sizeof(ZeBloomBlock) + sizeof(float) * 2 * (h + v))));
        if (copy == nullptr) {
            return 0;
        }
        *copy = *block;
        float* taps = reinterpret_cast<float*>(copy + 1);
        if (h != 0) {
            std::memcpy(taps, block->settings.h_taps, sizeof(float) * 2 * h);
        }
        if (v != 0) {
            std::memcpy(taps + 2 * h, block->settings.v_taps, sizeof(float) * 2 * v);
        }
        copy->settings.h_count = h;
        // The pointers are moved to the copied taps; otherwise the draw would read the caller's
        // arrays, which may be gone by then.
        copy->settings.h_taps = h != 0 ? taps : nullptr;
        copy->settings.v_count = v;
        copy->settings.v_taps = v != 0 ? taps + 2 * h : nullptr;
        record->params = copy;
    } else if (size != 0) {
        void* copy = ZeWorkAlloc(size);
        if (copy == nullptr) {
            return 0;
        }
        std::memcpy(copy, params, size);
        if (kind == ZE_FILTER_DISTORTION) {
            auto* distortion = static_cast<ZeDistortionParams*>(copy);
            // These fields are fixed in the copy whatever the caller passed: the scalar becomes
            // 1.0 and the low byte of the flag is cleared, so 0x1FF becomes 0x100.
            distortion->one = 1.0f;
            distortion->flag &= ~0xFF;
        }
        record->params = copy;
    }
    // The entry is added last, so a failed allocation above leaves no half-filled entry in the
    // environment.
    ZeLwkEnvEntry* entry = env->AddPrimitiveEntry();
    if (entry == nullptr) {
        return 0;
    }
    entry->SetCallback(FilterEntryDraw);
    entry->SetUserData(record);
    return 1;
}

// Turns three corners, as u and v pairs, into an affine map: two edge vectors from the first
// corner, and that corner as the translation. Corners (0,0), (1,0), (0,1) give 1, 0, 0, 0, 1, 0,
// the identity. A fourth corner is implied and not read.
void ZeDistortionTransUV(const float* corners, float* out) {
    const float u0 = corners[0], v0 = corners[1];
    const float u1 = corners[2], v1 = corners[3];
    const float u2 = corners[4], v2 = corners[5];
    out[0] = u1 - u0; // T00
    out[1] = u2 - u0; // T10
    out[2] = u0;      // T20
    out[3] = v1 - v0; // T01
    out[4] = v2 - v0; // T11
    out[5] = v0;      // T21
}

// Scaled offsets snap to whole numbers: 1.25 at scale 2 is 2.5 and becomes 3, and -1.25 becomes
// -3. A scale of exactly 1 keeps the fraction.
float ZeBloomTapOffset(float offset, float scale) {
    if (scale == 1.0f) {
        return offset;
    }
    return std::round(offset * scale); // halves away from zero
}

// Fills the four shader slots from taps stored as offset and weight pairs. The count may be more
// than 4, but just the first four are read; slots past the count get zero offset and zero weight
// and add nothing. A horizontal tap (2, 0.25) at width 1280 gives the offset (0.0015625, 0) and
// weight 0.25.
void ZeBloomTapGroup(const float* taps, int32_t count, float scale, int vertical, float width, float height,
                     float* tex_offset, float* gauss) {
    for (int32_t i = 0; i < 4; ++i) {
        float weight = 0.0f, dx = 0.0f, dy = 0.0f;
        if (i < count) {
            const float offset = ZeBloomTapOffset(taps[2 * i], scale);
            weight = taps[2 * i + 1];
            (vertical ? dy : dx) = offset;
        }
        tex_offset[2 * i] = dx / width;
        tex_offset[2 * i + 1] = dy / height;
        gauss[i] = weight;
    }
}

// Width and height pairs for the three buffers, rounded down: 1280x720 gives 640x360, 320x360 and
// 320x180. Width shrinks for the horizontal blur and height for the vertical one.
void ZeBloomBufferSizes(uint32_t width, uint32_t height, uint32_t* sizes) {
    sizes[0] = width >> 1;
    sizes[1] = height >> 1;
    sizes[2] = width >> 2;
    sizes[3] = height >> 1;
    sizes[4] = width >> 2;
    sizes[5] = height >> 2;
}

// Caps the low byte at 96 and keeps the upper three: 0x11223380 becomes 0x11223360, while a low
// byte of 0x40 passes unchanged.
uint32_t ZeBloomComposeColor(uint32_t color) {
    const uint32_t alpha = color & 0xFF;
    return (color & 0xFFFFFF00u) | (alpha > 96 ? 96 : alpha);
}

// No buffers are created here, so the block's texture pointer stays null and both queue methods
// return 0.
ZeBloomFilterKXGL::ZeBloomFilterKXGL() {
    SetDefaults();
    ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_NOT_IMPLEMENTED);
}

// Sizes the buffers from level 0 of the colour surface of ZeGetFrameBuffer, once, at construction.
// A nonzero flag is reported but does not stop the setup. If the size cannot be read or the
// buffers cannot be made, the object is marked failed.
ZeBloomFilterKXGL::ZeBloomFilterKXGL(int32_t flag) {
    SetDefaults();
    if (flag != 0) {
        ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_NOT_IMPLEMENTED);
    }
    ZeFBOFrameBuffer* frame = ZeGetFrameBuffer();
    ZeTextureSurface* colour = frame != nullptr ? frame->GetSurface(0) : nullptr;
    plat::GfxSurfaceDesc desc{};
    plat::GfxTexture* texture = colour != nullptr ? colour->GetTexture() : nullptr;
    if (texture == nullptr || plat::GfxFailed(texture->GetLevelDesc(0, &desc)) ||
        ZeBloomCreateTextures(&m_Textures, desc.width, desc.height, desc.format) == 0) {
        AddFlags(OX_BASE_FAILED);
        return;
    }
    // Set only after success, since the queue methods take a null pointer here as a sign that
    // there is nothing to draw with.
    m_Block.textures = &m_Textures;
}

ZeBloomFilterKXGL::~ZeBloomFilterKXGL() {
    ZeBloomDestroyTextures(&m_Textures);
    SetTag(OX_TAG('D', 'E', 'A', 'D'));
}

// Neutral state: scales of 1 and whole 0-1 rectangles, whose left and top are zero from the
// initialisation. It clears the texture set without freeing it, so it belongs in construction
// only.
void ZeBloomFilterKXGL::SetDefaults() {
    m_Textures = ZeBloomTextureSet{};
    m_Block = ZeBloomBlock{};
    m_Block.h_scale = 1.0f;
    m_Block.v_scale = 1.0f;
    m_Block.source[2] = m_Block.source[3] = 1.0f;
    m_Block.destination[2] = m_Block.destination[3] = 1.0f;
}

// Queues bloom from a part of the scene given as left, top, right, bottom in 0-1; null means the
// whole. A null environment falls back to the current one. The destination and the unsupported
// value stay as the block holds them.
int ZeBloomFilterKXGL::Queue(const ZeBloomSettings* settings, int32_t blend_mode, ZeEnv* env, const float* source,
                             const float* scales) {
    if (IsFailed() || m_Block.textures == nullptr || settings == nullptr) {
        return 0;
    }
    if (env == nullptr) {
        env = ZeGetCurrentEnv();
    }
    if (env == nullptr) {
        return 0;
    }
    m_Block.settings = *settings;
    m_Block.blend_mode = blend_mode;
    const float whole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    std::memcpy(m_Block.source, source != nullptr ? source : whole, sizeof m_Block.source);
    m_Block.h_scale = scales != nullptr ? scales[0] : 1.0f;
    m_Block.v_scale = scales != nullptr ? scales[1] : 1.0f;
    // The block is copied on queuing, so one filter can be queued several times with different
    // settings.
    return ZeEnvQueueFilter(env, ZE_FILTER_BLOOM, &m_Block);
}

// Counterpart of Queue that chooses where the result lands. The source rectangle and scales are
// not touched and keep the values of the last Queue call, or the defaults.
int ZeBloomFilterKXGL::QueueTo(const ZeBloomSettings* settings, int32_t blend_mode, ZeEnv* env, int32_t unsupported,
                               const float* destination) {
    if (IsFailed() || m_Block.textures == nullptr || settings == nullptr) {
        return 0;
    }
    if (env == nullptr) {
        env = ZeGetCurrentEnv();
    }
    if (env == nullptr) {
        return 0;
    }
    m_Block.settings = *settings;
    m_Block.blend_mode = blend_mode;
    m_Block.unsupported = unsupported;
    const float whole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    std::memcpy(m_Block.destination, destination != nullptr ? destination : whole, sizeof m_Block.destination);
    return ZeEnvQueueFilter(env, ZE_FILTER_BLOOM, &m_Block);
}
