/*
 * Adds a glow to the game picture in four passes, each drawing one quad into its own environment
 * with the previous pass's target as input. ApplyParams turns the parameters into eight blur
 * weights and writes them to the constant slots that GlareMgr_InitConstants has looked up, so the
 * lookup has to come first. Update advances a running fade and switches the pass off once the
 * strength is no longer positive. Draw does nothing until GlareMgr_Enable has set the flag. The
 * parameter, fade and enable functions work on the single global manager.
 */
#include "render/glare_mgr.h"

#include "app/display_mode.h"
#include "app/frame_timer.h"
#include "kx/kx_state.h"
#include "render/env_mgr.h"
#include "render/peffect_mgr.h"
#include "render/post_pass.h"
#include "render/shader_constants.h"
#include "runner/camera_table.h"
#include "zerith/ze_camera.h"
#include "zerith/ze_env.h"
#include "zerith/ze_screen.h"
#include "zerith/ze_shader_pass.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>

CGlareMgr* g_CGlareMgr = nullptr;

namespace {

// Side length of the square targets that the first three passes draw into.
constexpr int32_t kSmall = 256;
const char* const kPassFiles[GLARE_PASS_COUNT] = {"GetBrightArea", "GaussH", "GaussV", "GlareCompose"};

void Set(CShaderSet* set, ShaderHalf half, int32_t slot, float value) {
    ShaderSet_SetConstantValue(set, half, slot, value);
}

// While a post effect is active its target takes the place of the plain game picture as the
// glare's input.
int32_t SceneSource() {
    return PEffect_IsActive() ? ENV_ID_PostEffect : ENV_ID_Game;
}

} // namespace

void GlareMgr_ComputeWeights(float sigma, float strength, float weights[8]) {
    sigma = std::max(sigma, 0.05f);
    double g[8] = {};
    double sum = 0.0;
    if (sigma > 0.0001f) {
        for (int i = 0; i < 8; ++i) {
            // The samples sit at half steps, 0.5 to 7.5, on one side of the centre. With sigma 5
            // the first term is exp(-0.005), about 0.995, and the last exp(-1.125), about 0.325.
            const double x = i + 0.5;
            g[i] = std::exp(-(x * x) / (2.0 * double(sigma) * double(sigma)));
            sum += g[i];
        }
    }
    for (int i = 0; i < 8; ++i) {
        // Dividing by the sum makes the weights independent of the curve's height. At the lowest
        // sigma, 0.05, the first term is exp(-50), tiny but positive, so weight 0 receives
        // practically the whole strength x 0.5.
        weights[i] = sum > 0.0 ? float(double(strength) * 0.5 * g[i] / sum) : 0.0f;
    }
}

CGlareMgr* CGlareMgr::Create(RvTask* parent) {
    if (parent == nullptr) {
        return nullptr;
    }
    // The constructor overwrites the global, so a second manager would hide the first.
    if (g_CGlareMgr != nullptr) {
        return g_CGlareMgr;
    }
    return new (std::nothrow) CGlareMgr(parent);
}

CGlareMgr::CGlareMgr(RvTask* parent) : RvTask(parent) {
    // Published before the rest of the set-up, because GlareMgr_InitConstants below finds the
    // manager through the global.
    g_CGlareMgr = this;
    int32_t width = 0;
    int32_t height = 0;
    GetScreenSize(&width, &height);
    for (int32_t id = ENV_ID_Glare1; id <= ENV_ID_Glare3; ++id) {
        EnvMgr_CreateRenderTarget(id, kSmall, kSmall);
    }
    EnvMgr_ReleaseRenderTarget(ENV_ID_Glare4);
    // Each screen covers its own target: the passes' quads are placed through the viewport.
    for (int32_t k = 0; k < 3; ++k) {
        PostPass_SetUpEnv(ENV_ID_Glare1 + k, CAM_ID_Glare1 + k, float(kSmall), float(kSmall));
    }
    PostPass_SetUpEnv(ENV_ID_Glare4, CAM_ID_Glare4, float(width), float(height));
    PostPass_MakeQuad(smallQuad, float(kSmall), float(kSmall));
    PostPass_MakeQuad(screenQuad, float(width), float(height));
    for (int32_t k = 0; k < GLARE_PASS_COUNT; ++k) {
        ShaderSet_LoadVertexShader(&shaders[k], kPassFiles[k], "main", nullptr);
        ShaderSet_LoadPixelShader(&shaders[k], kPassFiles[k], "main", nullptr);
    }
    // Binds the slots that ApplyParams then writes to. The weights are still 0 at this point, so
    // the factors written here are replaced by the next call.
    GlareMgr_InitConstants();
    ApplyParams(GlareParams{});
}

CGlareMgr::~CGlareMgr() {
    if (g_CGlareMgr == this) {
        g_CGlareMgr = nullptr;
    }
    for (int32_t id = ENV_ID_Glare1; id <= ENV_ID_Glare3; ++id) {
        EnvMgr_ReleaseRenderTarget(id);
    }
    // The device may still have one of these shaders bound, so it lets go of them before the sets
    // are released.
    if (plat::GfxDevice* device = kxGetDevice()) {
        device->SetVertexShader(nullptr);
        device->SetPixelShader(nullptr);
    }
    for (CShaderSet& set : shaders) {
        ShaderSet_Release(&set);
    }
}

void CGlareMgr::ApplyParams(const GlareParams& p) {
    params = p;
    // The raised value is also the one stored, so GlareMgr_GetParams and a later fade start from
    // the sigma really in use.
    params.sigma = std::max(params.sigma, 0.05f);
    GlareMgr_ComputeWeights(params.sigma, params.strength, weights);
    // Both blur passes use the same weights, but each has its own slots because the shader sets
    // are separate.
    for (int32_t k = 0; k < 2; ++k) {
        for (int i = 0; i < 8; ++i) {
            Set(&shaders[GLARE_PASS_GAUSS_H + k], SHADER_HALF_PIXEL, gauss[k].factors[i], weights[i]);
        }
    }
    Set(&shaders[GLARE_PASS_BRIGHT], SHADER_HALF_PIXEL, brightThreshold, params.threshold);
}

void CGlareMgr::Update() {
    if (fading) {
        fadeElapsed += GetFrameDeltaGS();
        // Limiting the elapsed time to the duration makes the last step land on the target and not
        // beyond it.
        if (fadeElapsed >= fadeDuration) {
            fadeElapsed = fadeDuration;
            fading = 0;
        }
        // Each step is computed from the start values, so rounding errors do not add up. A
        // strength going from 1 to 0 over 4 frames has a change of -0.25 per frame and stands at
        // 0.25 after 3.
        GlareParams p;
        p.sigma = fadeStart.sigma + fadeChange.sigma * fadeElapsed;
        p.strength = fadeStart.strength + fadeChange.strength * fadeElapsed;
        p.threshold = fadeStart.threshold + fadeChange.threshold * fadeElapsed;
        ApplyParams(p);
    }
    // Tested at each update, with or without a fade. Enabling the pass at a strength of 0
    // therefore lasts only until the next update.
    if (params.strength <= 0.0f) {
        enabled = 0;
        PEffect_SetPostEffectOff(true);
    }
}

void CGlareMgr::Draw() {
    const int32_t source = SceneSource();
    if (!enabled || EnvMgr_GetEnvView(ENV_ID_Game) == nullptr) {
        return;
    }
    ZeMatrix identity;
    ZeMatrixIdentity(&identity);
    // Pass k draws into ENV_ID_Glare1 + k and reads entry k here. The table, the GLARE_PASS_
    // values and the environment numbers must stay in the same order.
    const int32_t mains[GLARE_PASS_COUNT] = {source, ENV_ID_Glare1, ENV_ID_Glare2, ENV_ID_Glare3};
    for (int32_t k = 0; k < GLARE_PASS_COUNT; ++k) {
        ZeEnv* env = EnvMgr_SetCurrentEnv(ENV_ID_Glare1 + k);
        if (env == nullptr) {
            // A missing environment skips only its own pass; the others still run.
            continue;
        }
        if (ZeRenderAttr* attr = env->DetachAttr()) {
            attr->shading_mode = uint8_t(-1);
        }
        env->LoadMatrix(&identity);
        ZeShaderPassBegin();
        ZeShaderPassSetAddressMode(3);
        ZeShaderPassSetShaderBlock(&shaders[k]);
        ZeShaderPassSetMode(ZE_PASS_MODE_SHADER, 0);
        ZeShaderPassSetSurface(EnvMgr_GetEnvView(mains[k]));
        // The compose pass needs two pictures: the blurred one as its surface and the unblurred
        // source as a texture. It is also the one pass that uses the display-sized quad.
        if (k == GLARE_PASS_COMPOSE) {
            ZeShaderPassSetMaxStage(1);
            ZeShaderPassSetTexture(EnvMgr_GetEnvView(source), 0);
        }
        ZeShaderPassAddTexturedPrims(k == GLARE_PASS_COMPOSE ? screenQuad : smallQuad, 4, 4, &identity);
        ZeShaderPassEnd();
    }
}

// Writes the manager's present threshold and weights along with the fixed values, so calling it
// again does not lose the current parameters.
void GlareMgr_InitConstants() {
    CGlareMgr* m = g_CGlareMgr;
    if (m == nullptr) {
        return;
    }
    // A size of 1 x 1 is kept when the screen is missing or has no positive size, which gives an
    // aspect of 1 and avoids a division by zero.
    float w = 1.0f;
    float h = 1.0f;
    const ZeEnv* game = EnvMgr_GetEnv(ENV_ID_Game);
    if (const ZeScreen* screen = game != nullptr ? game->GetScreen() : nullptr) {
        if (screen->GetWidth() > 0.0f && screen->GetHeight() > 0.0f) {
            w = screen->GetWidth();
            h = screen->GetHeight();
        }
    }
    const float aspect = w / h;
    const float stepY = 1.0f / 256.0f;
    // The horizontal step shrinks with the aspect so that the blur reaches equally far both ways
    // on the displayed picture. At 1280 x 720 the aspect is 1.778 and the step is 0.0039 / 1.778,
    // about 0.0022.
    const float stepX = stepY / aspect;
    // Eight single steps: 8 / 256 = 1 / 32.
    const float step8Y = 1.0f / 32.0f;
    const float step8X = step8Y / aspect;

    CShaderSet* bright = &m->shaders[GLARE_PASS_BRIGHT];
    m->brightThreshold = ShaderSet_BindConstant(bright, SHADER_HALF_PIXEL, "SpecThreshold");
    m->brightAdjustS = ShaderSet_BindConstant(bright, SHADER_HALF_VERTEX, "adjustS");
    m->brightAdjustT = ShaderSet_BindConstant(bright, SHADER_HALF_VERTEX, "adjustT");
    Set(bright, SHADER_HALF_PIXEL, m->brightThreshold, m->params.threshold);
    Set(bright, SHADER_HALF_VERTEX, m->brightAdjustS, 1.0f);
    Set(bright, SHADER_HALF_VERTEX, m->brightAdjustT, 1.0f);
    for (int32_t k = 0; k < 2; ++k) {
        CShaderSet* set = &m->shaders[GLARE_PASS_GAUSS_H + k];
        CGlareMgr::GaussSlots& s = m->gauss[k];
        s.vsWidth = ShaderSet_BindConstant(set, SHADER_HALF_VERTEX, "WIDTH");
        s.vsHeight = ShaderSet_BindConstant(set, SHADER_HALF_VERTEX, "HEIGHT");
        s.psWidth = ShaderSet_BindConstant(set, SHADER_HALF_PIXEL, "WIDTH");
        s.psHeight = ShaderSet_BindConstant(set, SHADER_HALF_PIXEL, "HEIGHT");
        s.psWidth8 = ShaderSet_BindConstant(set, SHADER_HALF_PIXEL, "WIDTH8");
        s.psHeight8 = ShaderSet_BindConstant(set, SHADER_HALF_PIXEL, "HEIGHT8");
        Set(set, SHADER_HALF_VERTEX, s.vsWidth, stepX);
        Set(set, SHADER_HALF_VERTEX, s.vsHeight, stepY);
        Set(set, SHADER_HALF_PIXEL, s.psWidth, stepX);
        Set(set, SHADER_HALF_PIXEL, s.psHeight, stepY);
        Set(set, SHADER_HALF_PIXEL, s.psWidth8, step8X);
        Set(set, SHADER_HALF_PIXEL, s.psHeight8, step8Y);
        for (int i = 0; i < 8; ++i) {
            // The array elements are looked up one at a time by their indexed names, from
            // GaussFactor[0] to GaussFactor[7].
            const std::string name = "GaussFactor[" + std::to_string(i) + "]";
            s.factors[i] = ShaderSet_BindConstant(set, SHADER_HALF_PIXEL, name.c_str());
            Set(set, SHADER_HALF_PIXEL, s.factors[i], m->weights[i]);
        }
    }
    CShaderSet* compose = &m->shaders[GLARE_PASS_COMPOSE];
    m->composeWidth = ShaderSet_BindConstant(compose, SHADER_HALF_PIXEL, "Width");
    m->composeHeight = ShaderSet_BindConstant(compose, SHADER_HALF_PIXEL, "Height");
    Set(compose, SHADER_HALF_PIXEL, m->composeWidth, stepX);
    Set(compose, SHADER_HALF_PIXEL, m->composeHeight, stepY);
}

float GlareMgr_SetParams(float sigma, float strength, float threshold) {
    if (g_CGlareMgr == nullptr) {
        return 0.0f;
    }
    // A running fade is not stopped, and its next step writes its own values over these. Call
    // GlareMgr_StopFade first if they are to last.
    g_CGlareMgr->ApplyParams(GlareParams{sigma, strength, threshold});
    return threshold;
}

int32_t GlareMgr_GetParams(float* sigma, float* strength, float* threshold) {
    const CGlareMgr* m = g_CGlareMgr;
    if (m == nullptr) {
        return 0;
    }
    if (sigma != nullptr) {
        *sigma = m->params.sigma;
    }
    if (strength != nullptr) {
        *strength = m->params.strength;
    }
    if (threshold != nullptr) {
        *threshold = m->params.threshold;
    }
    return m->enabled;
}

void GlareMgr_FadeParams(float duration, float sigma, float strength, float threshold) {
    CGlareMgr* m = g_CGlareMgr;
    if (m == nullptr) {
        return;
    }
    // This branch also keeps a zero or negative duration away from the divisions below.
    if (duration < 1.0f) {
        m->fading = 0;
        m->ApplyParams(GlareParams{sigma, strength, threshold});
        return;
    }
    m->fading = 1;
    m->fadeElapsed = 0.0f;
    m->fadeDuration = duration;
    // The start is the present state, even in the middle of another fade, so the new fade takes
    // over without a jump.
    m->fadeStart = m->params;
    m->fadeChange.sigma = (sigma - m->params.sigma) / duration;
    m->fadeChange.strength = (strength - m->params.strength) / duration;
    m->fadeChange.threshold = (threshold - m->params.threshold) / duration;
}

void GlareMgr_Enable() {
    if (g_CGlareMgr != nullptr) {
        g_CGlareMgr->enabled = 1;
        PEffect_SetPostEffectOff(false);
    }
}

void GlareMgr_Disable() {
    if (g_CGlareMgr != nullptr) {
        g_CGlareMgr->enabled = 0;
        PEffect_SetPostEffectOff(true);
        EnvMgr_ReleaseRenderTarget(ENV_ID_Game);
    }
}

bool GlareMgr_IsFading() {
    return g_CGlareMgr != nullptr && g_CGlareMgr->fading != 0;
}

void GlareMgr_StopFade() {
    if (g_CGlareMgr != nullptr) {
        // The parameters stay where the last step left them; the fade's target is not applied.
        g_CGlareMgr->fading = 0;
    }
}

bool GlareMgr_IsEnabled() {
    return g_CGlareMgr != nullptr && g_CGlareMgr->enabled != 0;
}
