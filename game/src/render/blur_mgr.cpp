/*
 * Draws a filtered copy of the game picture back over it, with an opacity that Update moves over
 * time. The constructor prepares the extra target and the shaders and publishes the object; the
 * BlurMgr_ functions then only write its fields, which Update and Draw read later. Draw works in
 * two passes that swap roles: the game target is first the source and then the destination.
 */
#include "render/blur_mgr.h"

#include "app/display_mode.h"
#include "app/frame_timer.h"
#include "kx/kx_state.h"
#include "render/env_mgr.h"
#include "runner/camera_table.h"
#include "zerith/ze_camera.h"
#include "zerith/ze_env.h"
#include "zerith/ze_prim.h"
#include "zerith/ze_screen.h"
#include "zerith/ze_shader_pass.h"

#include <algorithm>
#include <new>

CBlurMgr* g_CBlurMgr = nullptr;

namespace {

// A quad over the window (x0, y0)-(x1, y1) at z = -1, vertex k at x1 when bit 0 is set, y1 when
// bit 1 is set, with u and v following the same bits.
void WindowQuad(ZePrimVertexTC quad[4], const ZeScreen* screen, uint32_t colour) {
    // Without a screen all corners stay at 0, which gives a quad of no area.
    float x0 = 0.0f;
    float y0 = 0.0f;
    float x1 = 0.0f;
    float y1 = 0.0f;
    if (screen != nullptr) {
        screen->GetViewport(&x0, &y0, &x1, &y1);
    }
    for (int k = 0; k < 4; ++k) {
        const bool right = (k & 1) != 0;
        const bool low = (k & 2) != 0;
        quad[k] = ZePrimVertexTC{right ? x1 : x0, low ? y1 : y0, -1.0f, right ? 1.0f : 0.0f, low ? 1.0f : 0.0f,
                                 colour};
    }
}

} // namespace

CBlurMgr* CBlurMgr::Create(RvTask* parent) {
    if (parent == nullptr) {
        return nullptr;
    }
    if (g_CBlurMgr != nullptr) {
        return g_CBlurMgr;
    }
    // The constructor sets the global itself; a failed allocation answers null and leaves the
    // global null.
    return new (std::nothrow) CBlurMgr(parent);
}

CBlurMgr::CBlurMgr(RvTask* parent) : RvTask(parent) {
    g_CBlurMgr = this;
    int32_t width = 0;
    int32_t height = 0;
    GetRenderSizeLimited(&width, &height);
    EnvMgr_CreateRenderTarget(ENV_ID_Blur, width, height);
    ZeEnv* env = EnvMgr_GetEnv(ENV_ID_Blur);
    if (ZeScreen* screen = env != nullptr ? env->GetScreen() : nullptr) {
        screen->SetRect(0.0f, 0.0f, float(width), float(height));
        screen->SetCenter(float(width) * 0.5f, float(height) * 0.5f);
    }
    if (ZeCamera* camera = CameraTableGetCamera(CAM_ID_Blur)) {
        // The float quotient: the whole-number one is 0 on the portrait display.
        camera->SetAspect(height > 0 ? float(width) / float(height) : 1.0f);
    }
    ShaderSet_LoadVertexShader(&shaders, "Blur", "main", nullptr);
    ShaderSet_LoadPixelShader(&shaders, "Blur", "main", nullptr);
}

CBlurMgr::CBlurMgr() : RvTask(static_cast<RvTask*>(nullptr)) {}

CBlurMgr::~CBlurMgr() {
    // Only the published manager gives back the targets and unbinds shaders; a detached record
    // just releases its own shader set.
    if (g_CBlurMgr == this) {
        g_CBlurMgr = nullptr;
        EnvMgr_ReleaseRenderTarget(ENV_ID_Blur);
        EnvMgr_ReleaseRenderTarget(ENV_ID_Game);
        // The device lets go of its current shaders before the set that may own them is released
        // below.
        if (plat::GfxDevice* device = kxGetDevice()) {
            device->SetVertexShader(nullptr);
            device->SetPixelShader(nullptr);
        }
    }
    ShaderSet_Release(&shaders);
}

void CBlurMgr::Update() {
    const float d = GetFrameDeltaGS();
    if (timed) {
        elapsed += d;
        // The comparison is strict: at one frame per update, a duration of 60 ends on the 61st.
        // Strength and target both become 0, so neither fade step below runs afterwards.
        if (elapsed > duration) {
            strength = 0.0f;
            targetStrength = 0.0f;
            timed = 0;
            duration = 0.0f;
            elapsed = 0.0f;
        }
    }
    if (targetStrength < strength) {
        // Limited at the target, so a step cannot overshoot and the rising step below cannot undo
        // it. From 0.25 towards 0 at 0.1 a frame: 0.15, 0.05, 0.
        strength = std::max(strength - d * fadeSpeed, targetStrength);
    }
    if (targetStrength > strength) {
        strength = std::min(strength + d * fadeSpeed, targetStrength);
    }
}

void CBlurMgr::Draw() {
    // Written as a negated comparison so that a NaN strength also draws nothing.
    if (!(strength > 0.0f)) {
        return;
    }
    ZeEnv* blur = EnvMgr_SetCurrentEnv(ENV_ID_Blur);
    if (blur != nullptr) {
        ZePrimVertexTC quad[4];
        WindowQuad(quad, blur->GetScreen(), 0xFFFFFFFFu);
        ZeShaderPassBegin();
        ZeShaderPassSetShaderBlock(&shaders);
        ZeShaderPassSetSurface(EnvMgr_GetEnvView(ENV_ID_Game));
        ZeShaderPassSetMode(ZE_PASS_MODE_SHADER, 1);
        ZeShaderPassAddTexturedPrims(quad, 4, 4, nullptr);
        ZeShaderPassEnd();
    }
    ZeEnv* game = EnvMgr_SetCurrentEnv(ENV_ID_Game);
    if (game == nullptr) {
        return;
    }
    // The mode is remembered here, replaced for the overlay and put back at the end, so later
    // drawing in this environment finds its own value; 3 is the fallback without attributes.
    const uint8_t blend = game->GetAttr() != nullptr ? game->GetAttr()->shading_mode : 3;
    if (ZeRenderAttr* attr = game->DetachAttr()) {
        attr->shading_mode = uint8_t(-1);
    }
    // The quad is already in viewport coordinates, so a matrix left by earlier drawing must not
    // move it.
    ZeMatrix identity;
    ZeMatrixIdentity(&identity);
    game->LoadMatrix(&identity);
    ZePrimVertexTC quad[4];
    WindowQuad(quad, game->GetScreen(), BlurMgr_OverlayColour(strength));
    ZeShaderPassBegin();
    ZeShaderPassSetShadeMode(6);
    ZeShaderPassSetSurface(EnvMgr_GetEnvView(ENV_ID_Blur));
    ZeShaderPassSetMode(ZE_PASS_MODE_SCREEN_TEXTURED, 1);
    ZeShaderPassAddTexturedPrims(quad, 4, 4, nullptr);
    ZeShaderPassEnd();
    if (ZeRenderAttr* attr = game->DetachAttr()) {
        attr->shading_mode = blend;
    }
}

void BlurMgr_SetBlur(float strength) {
    if (g_CBlurMgr) {
        // Writing both values also ends a fade in progress; a running timer carries on.
        g_CBlurMgr->strength = strength;
        g_CBlurMgr->targetStrength = strength;
    }
}

void BlurMgr_FadeBlur(float target, float speed) {
    if (g_CBlurMgr) {
        g_CBlurMgr->targetStrength = target;
        // The speed is a size, not a direction: Update picks the sign by comparing strength with
        // target, so it should be positive.
        g_CBlurMgr->fadeSpeed = speed;
    }
}

void BlurMgr_SetBlurTime(float frames) {
    if (g_CBlurMgr) {
        g_CBlurMgr->timed = 1;
        g_CBlurMgr->duration = frames;
    }
}

bool BlurMgr_IsAbsent() {
    return g_CBlurMgr == nullptr;
}

uint32_t BlurMgr_OverlayColour(float strength) {
    // Clamping keeps the alpha within one byte: 0.5 gives 127.5, cut to 127, so 0x7FFFFFFF, and
    // 2.0 gives 0xFFFFFFFF.
    const float scaled = std::clamp(strength, 0.0f, 1.0f) * 255.0f;
    return (uint32_t(scaled) << 24) | 0xFFFFFFu;
}
