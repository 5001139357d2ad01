#include "zerith/ze_filter.h"

#include "zerith/ze_env.h"
#include "zerith/ze_post_shader.h"
#include "zerith/ze_sort.h"
#include "zerith/ze_system.h"
#include "zerith/ze_texture.h"

#include "kx/kx_prim.h"
#include "kx/kx_state.h"

#include <cmath>
#include <cstring>

namespace {

int FilterEntryDraw(ZeLwkEnvEntry* entry, ZeEnv*, int pass) {
    if (pass == 1) {
        return 1;
    }
    ZeFilterDraw(static_cast<const ZeFilterRecord*>(entry->GetUserData()));
    return 1;
}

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
    kxSetTexture(1, nullptr);
    kxEnablePrimitiveFog();
}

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
    ZeTextureSurface* resolve = bound->GetSurface(ZE_FBO_RESOLVE_ATTACHMENT);
    if (resolve == nullptr || resolve->GetTexture() == nullptr) {
        return nullptr;
    }
    bound->Resolve();
    return resolve;
}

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
    const int blend = kind == ZE_FILTER_INVERSE_BRIGHTNESS ? 0 : 1;
    DrawPostQuad(shader, blend, frame->GetTexture(), nullptr, [&](plat::GfxDevice* device, plat::GfxConstantTable* table,
                                    const ZePostShaderConstant* c) {
        if (kind == ZE_FILTER_INVERSE_BRIGHTNESS) {
            SetFloat(device, table, c[kZePostInvRatio], params != nullptr ? params[0] : 1.0f);
        } else if (params != nullptr && (kind == ZE_FILTER_MONOCHROME || kind == ZE_FILTER_SEPIA)) {
            SetFloat(device, table, c[kZePostRate], params[0]);
        } else if (params != nullptr && kind == ZE_FILTER_LAPLACIAN) {
            SetFloat(device, table, c[kZePostLaplacianWidth], 1.0f / ZeGetDisplayWidth());
            SetFloat(device, table, c[kZePostLaplacianHeight], 1.0f / ZeGetDisplayHeight());
        }
    });
}

void DrawDistortion(const ZeFilterRecord* record) {
    const auto* p = static_cast<const ZeDistortionParams*>(record->params);
    if (p == nullptr || !ZePostShaderReady(kZePostDistortion)) {
        return;
    }
    ZeTextureSurface* map = p->map;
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

} // namespace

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
        return;
    default:
        if (ZeFilterParamSize(record->kind) == 48 || record->kind == ZE_FILTER_INVERSE_BRIGHTNESS) {
            DrawSinglePass(record);
        }
        return;
    }
}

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
    if (size != 0) {
        void* copy = ZeWorkAlloc(size);
        if (copy == nullptr) {
            return 0;
        }
        std::memcpy(copy, params, size);
        if (kind == ZE_FILTER_DISTORTION) {
            auto* distortion = static_cast<ZeDistortionParams*>(copy);
            distortion->one = 1.0f;
            distortion->flag &= ~0xFF;
        }
        record->params = copy;
    }
    ZeLwkEnvEntry* entry = env->AddPrimitiveEntry();
    if (entry == nullptr) {
        return 0;
    }
    entry->SetCallback(FilterEntryDraw);
    entry->SetUserData(record);
    return 1;
}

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

float ZeBloomTapOffset(float offset, float scale) {
    if (scale == 1.0f) {
        return offset;
    }
    return std::round(offset * scale); // halves away from zero
}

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

void ZeBloomBufferSizes(uint32_t width, uint32_t height, uint32_t* sizes) {
    sizes[0] = width >> 1;
    sizes[1] = height >> 1;
    sizes[2] = width >> 2;
    sizes[3] = height >> 1;
    sizes[4] = width >> 2;
    sizes[5] = height >> 2;
}

uint32_t ZeBloomComposeColor(uint32_t color) {
    const uint32_t alpha = color & 0xFF;
    return (color & 0xFFFFFF00u) | (alpha > 96 ? 96 : alpha);
}
