#include "zerith/ze_dof.h"

#include "zerith/ze_env.h"
#include "zerith/ze_sort.h"
#include "zerith/ze_system.h"
#include "zerith/ze_texture.h"

#include "kx/kx_state.h"
#include "oxmere/ox_debug.h"
#include "platform/gfx.h"

#include <cmath>
#include <cstring>

namespace {

// The aura's history index (0 or 1): the current glow is frame buffer 3 + index.
int32_t g_auraHistory = 0;

void ClearBoundDepth() {
    plat::GfxDevice* device = kxGetDevice();
    if (device != nullptr && ZeFBOGetCurrent() != nullptr) {
        device->Clear(0, nullptr, plat::kGfxClearZBuffer, 0, 1.0f, 0);
    }
}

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

template <typename Params>
int QueueCopy(ZeEnv* env, const Params* params, ZeLwkEnvEntry::Callback callback) {
    if (env == nullptr || params == nullptr) {
        return 0;
    }
    auto* copy = static_cast<Params*>(ZeWorkAlloc(sizeof(Params)));
    if (copy == nullptr) {
        return 0;
    }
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

float ZeViewDepth(const float* proj, float x, int aura) {
    const float k = aura ? proj[14] : proj[11];
    float n = k / (proj[10] + 1.0f);
    const float e = k / proj[10];
    if (std::fabs(n - e) < 1e-7f) {
        n += 1e-7f;
    }
    const float s = aura ? 5.0f : 1.0f;
    return n / (n - e) - s * (n * e) / ((n - e) * x);
}

void ZeDofBlurRates(float a, float b, float c, float d, float* near_rate, float* far_rate) {
    *near_rate = a < b ? 1.0f / (b - a) : 1e24f;
    *far_rate = c < d ? 1.0f / (d - c) : 1e24f;
}

void ZeDofBufferSize(uint32_t width, uint32_t height, uint32_t* out_width, uint32_t* out_height) {
    *out_width = width >> 1;
    *out_height = height >> 1;
}

float ZeDepthTo16(float x, float* high, float* low) {
    // Out-of-range input saturates instead of overflowing the conversion.
    const float scaled = x * 65536.0f;
    const uint32_t q = scaled <= 0.0f ? 0u : scaled >= 4294967040.0f ? 0xFFFFFF00u : uint32_t(scaled);
    *high = float(q >> 8) / 255.0f;
    *low = float(q & 0xFF) / 255.0f;
    return float(q) / 65536.0f;
}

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

int32_t ZeAuraTakeHistory() {
    const int32_t current = 3 + g_auraHistory;
    g_auraHistory = 1 - g_auraHistory;
    return current;
}

int32_t ZeAuraHistoryIndex() {
    return g_auraHistory;
}

// The blur and composition passes over the half-size work buffers are not built yet: both
// filters check what they need and leave the frame as drawn.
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
    if (bound->GetSurface(ZE_FBO_COLOR_ATTACHMENT) == nullptr) {
        OxPrint("Can't get copy color surface.\n");
        OxPrint("Dof draw failed!!\n");
        return;
    }
}

void ZeDrawAura(const ZeAuraParams* params) {
    if (params == nullptr) {
        return;
    }
    ZeFBOFrameBuffer* bound = ZeFBOGetCurrent();
    if (bound == nullptr || bound->GetSurface(ZE_FBO_RESOLVE_ATTACHMENT) == nullptr ||
        bound->GetSurface(ZE_FBO_DEPTH_ATTACHMENT) == nullptr) {
        OxPrint("Aura draw failed!!\n");
        return;
    }
    ZeAuraTakeHistory();
}

void ZeDofReleaseTextures() {}

void ZeDofResetGlobals() {}

void ZeAuraReleaseTextures() {
    g_auraHistory = 0;
}
