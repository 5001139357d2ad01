/*
 * Draws a full-screen quad with the picture of environment 8 over the game environment, and runs a
 * one-animation screen that ends by asking for the next mode. The CrossFade_ functions reach the
 * live task through g_CCrossFadeMgr and only set its active flag and opacity, which Draw reads on
 * its next pass. The target is created with the task and released with it, so the quad has a
 * source for as long as the task lives.
 */
#include "ui/cross_fade.h"

#include "app/display_mode.h"
#include "app/mode_ctrl.h"
#include "render/blur_mgr.h"
#include "render/env_mgr.h"
#include "sound/sound_mgr.h"
#include "ui/credit_mgr.h"
#include "ui/logo_title.h"
#include "zerith/ze_env.h"
#include "zerith/ze_prim.h"
#include "zerith/ze_screen.h"
#include "zerith/ze_shader_pass.h"

#include <new>

CCrossFadeMgr* g_CCrossFadeMgr = nullptr;

CCrossFadeMgr::CCrossFadeMgr(RvTask* parent) : RvTask(parent) {
    g_CCrossFadeMgr = this;
    EnvMgr_CreateRenderTarget(kEnv, kTargetWidth, kTargetHeight);
    if (ZeEnv* env = EnvMgr_GetEnv(kEnv)) {
        if (ZeScreen* screen = env->GetScreen()) {
            int32_t width = 0;
            int32_t height = 0;
            GetScreenSize(&width, &height);
            screen->SetRect(0.0f, 0.0f, float(width), float(height));
            screen->SetCenter(float(width) * 0.5f, float(height) * 0.5f);
        }
    }
}

CCrossFadeMgr::~CCrossFadeMgr() {
    // A later instance may have replaced the global, so it is cleared only when it still names
    // this one.
    if (g_CCrossFadeMgr == this) {
        g_CCrossFadeMgr = nullptr;
    }
    EnvMgr_ReleaseRenderTarget(kEnv);
}

void CCrossFadeMgr::Draw() {
    if (!m_active) {
        return;
    }
    ZeEnv* env = EnvMgr_GetEnv(ENV_ID_Game);
    if (env == nullptr || env->GetAttr() == nullptr) {
        return;
    }
    ZeEnv* previous = ZeGetCurrentEnv();
    ZeSetCurrentEnv(env);
    ZeMatrix identity;
    ZeMatrixIdentity(&identity);
    env->LoadMatrix(&identity);
    ZeRenderAttr* attr = env->DetachAttr();
    // The attribute belongs to the game environment, so its priority is kept here and put back
    // after the quad.
    const int16_t savedWord = attr != nullptr ? attr->priority : 0;
    if (attr != nullptr) {
        attr->priority = static_cast<int16_t>(0xFFFF);
    }
    int32_t width = 0;
    int32_t height = 0;
    GetScreenSize(&width, &height);
    float opacity = m_opacity < 0.0f ? 0.0f : (m_opacity > 1.0f ? 1.0f : m_opacity);
    // The clamp above keeps the alpha byte within 0 to 255. Opacity 0.5 gives 127.5, cut to 127,
    // so the colour is 0x7FFFFFFF: white, with only the alpha changing.
    const uint32_t colour = static_cast<uint32_t>(opacity * 255.0f) << 24 | 0xFFFFFFu;
    // The captured picture fills the target's top-left width x height, row 0 at the top (as every
    // render target here); it is laid over the screen upright.
    ZePrimVertexTC quad[4];
    // Bit 0 of i picks right and bit 1 picks bottom, so the corners run top left, top right,
    // bottom left, bottom right. The texture coordinates stop where the picture ends in the
    // target: a width of 1024 gives 1024 / 2048 = 0.5.
    for (int i = 0; i < 4; ++i) {
        const bool right = (i & 1) != 0;
        const bool bottom = (i & 2) != 0;
        quad[i] = ZePrimVertexTC{right ? float(width) : 0.0f, bottom ? float(height) : 0.0f, -1.0f,
                                 right ? float(width) / float(kTargetWidth) : 0.0f,
                                 bottom ? float(height) / float(kTargetHeight) : 0.0f, colour};
    }
    ZeShaderPassBegin();
    ZeShaderPassSetSurface(EnvMgr_GetEnvView(kEnv));
    ZeShaderPassSetMode(3, 1);
    ZeShaderPassAddTexturedPrims(quad, 4, 4, &identity);
    ZeShaderPassEnd();
    if (ZeRenderAttr* restore = env->DetachAttr()) {
        restore->priority = savedWord;
    }
    ZeSetCurrentEnv(previous);
}

CCrossFadeMgr* CrossFade_Create(RvTask* parent) {
    return parent != nullptr ? new (std::nothrow) CCrossFadeMgr(parent) : nullptr;
}

int CrossFade_Start() {
    if (g_CCrossFadeMgr == nullptr) {
        return 0;
    }
    g_CCrossFadeMgr->m_active = 1;
    g_CCrossFadeMgr->m_opacity = 1.0f;
    BlurMgr_SetBlur(0.0f);
    return 1;
}

int CrossFade_Stop() {
    if (g_CCrossFadeMgr == nullptr) {
        return 0;
    }
    // The opacity stays as it was; the next start sets it back to 1.
    g_CCrossFadeMgr->m_active = 0;
    return 1;
}

int CrossFade_SetOpacity(float value) {
    if (g_CCrossFadeMgr == nullptr) {
        return 0;
    }
    g_CCrossFadeMgr->m_opacity = value;
    return 1;
}

int CrossFade_IsActive() { return g_CCrossFadeMgr != nullptr ? g_CCrossFadeMgr->m_active : 0; }

CWarnDisp::CWarnDisp(RvTask* parent) : RvTask(parent) {
    CreditMgr_SetAttractMode(0);
    SoundMgr_StopAll(1);
}

CWarnDisp::~CWarnDisp() {
    delete m_pScene;
    delete m_pCrops;
}

void CWarnDisp::Update() {
    if (!IsCreated()) {
        return;
    }
    m_player.Update(1.0f);
    m_player.Evaluate(false);
    if (m_player.GetFrame() >= static_cast<float>(m_player.GetFrameCount())) {
        ModeCtrl_GoNextMode();
    }
}

void CWarnDisp::Draw() {
    if (IsCreated()) {
        Screen_DrawPlayers(&m_player, 1);
    }
}
