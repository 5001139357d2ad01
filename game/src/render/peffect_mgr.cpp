/*
 * Screen effects are drawn by one manager object that copies the game picture through a chosen
 * shader set into a target environment. The setter functions only store values in the manager.
 * Update advances the rate fade and the radial-blur animation, and Draw writes the stored values
 * to the shaders and runs one to three passes, depending on the mode. PEffect_Create has to come
 * first, since the functions that work on the manager do nothing while its global pointer is null.
 * Only the post-effect-off flag lives outside the manager and can be read and set without it.
 */
#include "render/peffect_mgr.h"

#include "app/display_mode.h"
#include "app/frame_timer.h"
#include "kx/kx_state.h"
#include "render/env_mgr.h"
#include "render/glare_mgr.h"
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

// Set at the start of the constructor and cleared by the destructor, so it is already valid while
// the constructor is still setting things up.
CPEffectMgr* g_CPEffectMgr = nullptr;

namespace {

// Kept apart from the manager, so it has a meaning even when no manager exists. Enable and Disable
// change it only when there is a manager; PEffect_SetPostEffectOff changes it regardless.
bool g_postEffectOff = true;

// Side in pixels of the two intermediate blur targets; quad512 must have the same size to cover
// them.
constexpr int32_t kSide = 512;
// Indexed by the PEFFECT_SET_ values, so the order here must follow that enum. Each name is used
// for both the vertex and the pixel shader.
const char* const kSetFiles[PEFFECT_SET_COUNT] = {"Monochrome",    "Sepia",     "Solarization",
                                                  "Posterization", "GaussH",    "GaussV",
                                                  "DoF",           "Laplacian", "RadialBlur"};

// A render target of w x h for environment `id`, set up as PostPass_SetUpEnv does.
void SetUpTarget(int32_t id, int32_t camera, int32_t w, int32_t h) {
    EnvMgr_CreateRenderTarget(id, w, h);
    PostPass_SetUpEnv(id, camera, float(w), float(h));
}

// ENV_ID_Game's screen size (the display size without a screen).
void GameScreenSize(int32_t* w, int32_t* h) {
    // The display size goes in first as the fallback. The game screen replaces it only when both
    // of its sides are positive, so the result never mixes the two sources.
    GetScreenSize(w, h);
    const ZeEnv* game = EnvMgr_GetEnv(ENV_ID_Game);
    if (const ZeScreen* screen = game != nullptr ? game->GetScreen() : nullptr) {
        if (screen->GetWidth() > 0.0f && screen->GetHeight() > 0.0f) {
            *w = int32_t(screen->GetWidth());
            *h = int32_t(screen->GetHeight());
        }
    }
}

// One pass of `set` from `source`'s colour into `target` over `quad`, with optional stage
// textures (null: none).
void DrawPass(CShaderSet* set, int32_t source, int32_t target, const ZePrimVertexTC* quad,
              ZeTextureSurface* stage0 = nullptr, ZeTextureSurface* stage1 = nullptr) {
    // The target becomes the current environment before anything is drawn. If it is missing the
    // whole pass is dropped, and a later pass of the same effect still runs.
    ZeEnv* env = EnvMgr_SetCurrentEnv(target);
    if (env == nullptr) {
        return;
    }
    if (ZeRenderAttr* attr = env->DetachAttr()) {
        attr->shading_mode = uint8_t(-1);
    }
    ZeMatrix identity;
    ZeMatrixIdentity(&identity);
    env->LoadMatrix(&identity);
    ZeShaderPassBegin();
    ZeShaderPassSetAddressMode(3);
    ZeShaderPassSetShaderBlock(set);
    ZeShaderPassSetMode(ZE_PASS_MODE_SHADER, 0);
    ZeShaderPassSetSurface(EnvMgr_GetEnvView(source));
    // Only the depth-of-field pass hands in stage textures: the game's depth as stage 0 and the
    // blurred picture as stage 1. The highest stage is 1 when stage1 is given, otherwise 0.
    if (stage0 != nullptr || stage1 != nullptr) {
        ZeShaderPassSetMaxStage(stage1 != nullptr ? 1 : 0);
        ZeShaderPassSetTexture(stage0, 0);
        ZeShaderPassSetTexture(stage1, 1);
    }
    ZeShaderPassAddTexturedPrims(quad, 4, 4, &identity);
    ZeShaderPassEnd();
}

} // namespace

void PEffect_ComputeWeights(float sigma, float strength, float weights[8]) {
    // Without the floor a sigma of 0 would divide by zero below. At 0.05 the first term is
    // exp(-50), tiny but still positive in double, so the sum can be divided by.
    sigma = std::max(sigma, 0.05f);
    double g[8] = {};
    double sum = 0.0;
    for (int i = 0; i < 8; ++i) {
        // Samples lie at half steps, 0.5 to 7.5. With sigma 1 the first two terms are about 0.882
        // and 0.325 and the sum of all eight about 1.253.
        const double x = i + 0.5;
        g[i] = std::exp(-(x * x) / (2.0 * double(sigma) * double(sigma)));
        sum += g[i];
    }
    for (int i = 0; i < 8; ++i) {
        // Dividing by 2 leaves half the strength for these eight weights, one side of the blur.
        // For sigma 1 and strength 1 the first two come out at about 0.352 and 0.130. A NaN sigma
        // passes through the max above, fails the sum test and gives zeros.
        weights[i] = sum > 0.0 ? float(g[i] * double(strength) / sum / 2.0) : 0.0f;
    }
}

void PEffect_DepthOfFieldConstants(const float params[5], double n, double f, float out[4]) {
    // params[0] is sigma and is not used here; d holds the near ramp in d[0] and d[1] and the far
    // ramp in d[2] and d[3].
    double d[4] = {params[1], params[2], params[3], params[4]};
    d[0] = std::max(d[0], 1.0);
    // Runs upwards so that each distance is compared with its already corrected neighbour.
    // Distances 0, 10, 5, 50 become 1, 10, 10.01, 50. Equal neighbours are left equal and give an
    // empty ramp.
    for (int i = 1; i < 4; ++i) {
        if (d[i] < d[i - 1]) {
            d[i] = d[i - 1] + 0.01;
        }
    }
    // Keeps the divisions by f - n below from dividing by zero when both planes coincide.
    if (std::fabs(f - n) < 1e-7) {
        f += 1e-7;
    }
    const double q = -f * n / (f - n);
    const double r = -f / (f - n);
    double depth[4];
    for (int i = 0; i < 4; ++i) {
        // Turns a view distance into a depth that is 0 at the near plane and 1 at the far plane.
        // With planes 1 and 10000 a distance of 2 already gives about 0.5, and 10 gives about 0.9,
        // which is why the ramps are measured in depth and not in distance.
        depth[i] = q / d[i] - r;
    }
    out[0] = float(depth[1]);
    out[1] = float(depth[2]);
    // The rate is what a depth difference is multiplied by to run from 0 to 1 across the ramp.
    // Near distances 1 and 10 under planes 1 and 10000 give a span of about 0.9 and a rate of
    // about 1.11. The huge value for an empty ramp stands in for a division by zero and acts as a
    // hard step.
    out[2] = float(depth[1] > depth[0] ? 1.0 / (depth[1] - depth[0]) : 1e24);
    out[3] = float(depth[2] < depth[3] ? 1.0 / (depth[3] - depth[2]) : 1e24);
}

CPEffectMgr::CPEffectMgr(RvTask* parent) : RvTask(parent) {
    // Must come before PEffect_InitConstants at the end of the constructor, which reaches the
    // manager through this pointer and would otherwise return without binding anything.
    g_CPEffectMgr = this;
    for (int32_t k = 0; k < PEFFECT_SET_COUNT; ++k) {
        ShaderSet_LoadVertexShader(&shaders[k], kSetFiles[k], "main", nullptr);
        ShaderSet_LoadPixelShader(&shaders[k], kSetFiles[k], "main", nullptr);
    }
    int32_t sw = 0;
    int32_t sh = 0;
    GetScreenSize(&sw, &sh);
    int32_t gw = 0;
    int32_t gh = 0;
    GameScreenSize(&gw, &gh);
    // Each target's size matches one of the quads built below: 512 x 512 for the two blur steps,
    // the display size for ENV_ID_PEffect3 and the game screen's size for ENV_ID_PostEffect.
    // Change a size in both places.
    SetUpTarget(ENV_ID_PEffect1, CAM_ID_PEffect1, kSide, kSide);
    SetUpTarget(ENV_ID_PEffect2, CAM_ID_PEffect2, kSide, kSide);
    SetUpTarget(ENV_ID_PEffect3, CAM_ID_PEffect3, sw, sh);
    SetUpTarget(ENV_ID_PostEffect, CAM_ID_PostEffect, gw, gh);
    PostPass_MakeQuad(quad512, float(kSide), float(kSide));
    PostPass_MakeQuad(postQuad, float(gw), float(gh));
    PostPass_MakeQuad(screenQuad, float(sw), float(sh));
    currentQuad = screenQuad;
    // The weights need values before the next call, because PEffect_InitConstants ends by writing
    // all constants to the shaders.
    PEffect_ComputeWeights(1.0f, 1.0f, weights);
    PEffect_InitConstants();
}

CPEffectMgr::~CPEffectMgr() {
    // Cleared only when it points at this object, so destroying another instance does not take
    // away the published one.
    if (g_CPEffectMgr == this) {
        g_CPEffectMgr = nullptr;
    }
    // The device may still have one of these shaders bound, so both halves are unbound before the
    // sets are released.
    if (plat::GfxDevice* device = kxGetDevice()) {
        device->SetVertexShader(nullptr);
        device->SetPixelShader(nullptr);
    }
    for (CShaderSet& set : shaders) {
        ShaderSet_Release(&set);
    }
    // Walks the ids from first to last, so the four environments must keep consecutive ids with no
    // unrelated one between them.
    for (int32_t id = ENV_ID_PEffect1; id <= ENV_ID_PostEffect; ++id) {
        EnvMgr_ReleaseRenderTarget(id);
    }
}

void CPEffectMgr::WriteConstants() {
    // Shortens the calls below; `index` picks the shader set and `slot` is the one that
    // PEffect_InitConstants bound for that constant.
    auto set = [this](int32_t index, ShaderHalf half, int32_t slot, float value) {
        ShaderSet_SetConstantValue(&shaders[index], half, slot, value);
    };
    set(PEFFECT_SET_MONOCHROME, SHADER_HALF_PIXEL, slots.monoRate, rate);
    set(PEFFECT_SET_SEPIA, SHADER_HALF_PIXEL, slots.sepiaRate, rate);
    set(PEFFECT_SET_SOLARIZATION, SHADER_HALF_PIXEL, slots.thresholdG1, thresholds[0]);
    set(PEFFECT_SET_SOLARIZATION, SHADER_HALF_PIXEL, slots.thresholdG2, thresholds[1]);
    set(PEFFECT_SET_SOLARIZATION, SHADER_HALF_PIXEL, slots.thresholdB, thresholds[2]);
    set(PEFFECT_SET_POSTERIZATION, SHADER_HALF_PIXEL, slots.divs, paramA);
    // The horizontal and vertical sets take the same values, and k relies on PEFFECT_SET_GAUSS_V
    // following PEFFECT_SET_GAUSS_H directly. The WIDTH8 and HEIGHT8 constants are the span of
    // eight texels: a game screen 1280 wide has a texel of 0.00078125 and a span of 0.00625.
    for (int32_t k = 0; k < 2; ++k) {
        const Slots::Gauss& g = slots.gauss[k];
        const int32_t index = PEFFECT_SET_GAUSS_H + k;
        set(index, SHADER_HALF_VERTEX, g.vsWidth, texelWidth);
        set(index, SHADER_HALF_VERTEX, g.vsHeight, texelHeight);
        set(index, SHADER_HALF_PIXEL, g.psWidth, texelWidth);
        set(index, SHADER_HALF_PIXEL, g.psHeight, texelHeight);
        set(index, SHADER_HALF_PIXEL, g.psWidth8, texelWidth * 8.0f);
        set(index, SHADER_HALF_PIXEL, g.psHeight8, texelHeight * 8.0f);
        for (int i = 0; i < 8; ++i) {
            set(index, SHADER_HALF_PIXEL, g.factors[i], weights[i]);
        }
    }
    set(PEFFECT_SET_DOF, SHADER_HALF_PIXEL, slots.focusMin, focusDepthMin);
    set(PEFFECT_SET_DOF, SHADER_HALF_PIXEL, slots.focusMax, focusDepthMax);
    set(PEFFECT_SET_DOF, SHADER_HALF_PIXEL, slots.blurNear, blurRateNear);
    set(PEFFECT_SET_DOF, SHADER_HALF_PIXEL, slots.blurFar, blurRateFar);
    set(PEFFECT_SET_LAPLACIAN, SHADER_HALF_PIXEL, slots.lapWidth, texelWidth);
    set(PEFFECT_SET_LAPLACIAN, SHADER_HALF_PIXEL, slots.lapHeight, texelHeight);
    set(PEFFECT_SET_RADIAL_BLUR, SHADER_HALF_PIXEL, slots.centerX, radialCenterX);
    set(PEFFECT_SET_RADIAL_BLUR, SHADER_HALF_PIXEL, slots.centerY, radialCenterY);
    set(PEFFECT_SET_RADIAL_BLUR, SHADER_HALF_PIXEL, slots.sampleDist, radialDist);
    set(PEFFECT_SET_RADIAL_BLUR, SHADER_HALF_PIXEL, slots.sampleStrength, radialStrength);
    set(PEFFECT_SET_RADIAL_BLUR, SHADER_HALF_PIXEL, slots.radialRate, rate);
}

void CPEffectMgr::Update() {
    // The step is in frames, the unit of the fade duration and the radial limits. Both animations
    // advance whether or not the effect is enabled.
    const float delta = GetFrameDeltaGS();
    if (fade.active) {
        fade.elapsed += delta;
        // At the end the rate is set to the exact target, so neither an overshooting step nor
        // rounding shows. Before that it is linear: from 0 to 1 over 60 frames, 15 elapsed frames
        // give 0.25.
        if (fade.elapsed >= fade.duration) {
            fade.active = 0;
            rate = fade.to;
        } else {
            rate = fade.from + (fade.to - fade.from) * fade.elapsed / fade.duration;
        }
    }
    // Runs after the fade and also writes the rate, so while both are active the radial
    // animation's rate wins.
    if (radial.active) {
        float values[3];
        for (int i = 0; i < 3; ++i) {
            // Each timer stops at its own limit, so a value holds at its maximum once reached.
            // With limit 30 and maximum 0.4, 15 frames give 0.2. A limit of 0 gives the maximum at
            // once and avoids the division.
            radial.timers[i] = std::min(radial.timers[i] + delta, radial.limits[i]);
            values[i] = radial.limits[i] > 0.0f ? radial.timers[i] / radial.limits[i] * radial.maxima[i]
                                                : radial.maxima[i];
        }
        // The centre is put back to the middle on each update, so a centre, distance or strength
        // from PEffect_SetRadialBlur lasts only while this animation is not running.
        radial.centerX = 0.5f;
        radial.centerY = 0.5f;
        radialCenterX = radial.centerX;
        radialCenterY = radial.centerY;
        radialDist = values[0];
        radialStrength = values[1];
        rate = values[2];
    }
    WriteConstants();
}

void CPEffectMgr::Draw() {
    // PEffect_SetMode stores any number, so the range test here is what keeps the kSetOfMode
    // lookup inside its table.
    if (!enabled || mode < 0 || mode >= PEFFECT_MODE_COUNT || EnvMgr_GetEnvView(ENV_ID_Game) == nullptr) {
        return;
    }
    // Written again although Update has done so, so that values set between Update and Draw
    // already count in this picture.
    WriteConstants();
    const bool glare = GlareMgr_IsEnabled();
    const int32_t target = glare ? ENV_ID_PostEffect : ENV_ID_PEffect3;
    // The quad must match the size of the chosen target: the game screen's for ENV_ID_PostEffect,
    // the display's for ENV_ID_PEffect3.
    currentQuad = glare ? postQuad : screenQuad;
    switch (mode) {
    case PEFFECT_GAUSS:
        // Two steps, horizontal then vertical. The intermediate picture is 512 x 512, and the
        // second pass stretches it to the final target.
        DrawPass(&shaders[PEFFECT_SET_GAUSS_H], ENV_ID_Game, ENV_ID_PEffect2, quad512);
        DrawPass(&shaders[PEFFECT_SET_GAUSS_V], ENV_ID_PEffect2, target, currentQuad);
        break;
    case PEFFECT_DEPTH_OF_FIELD:
        // The blurred copy is finished in ENV_ID_PEffect2 first, because the last pass takes it
        // together with the sharp game picture and the game's depth.
        DrawPass(&shaders[PEFFECT_SET_GAUSS_H], ENV_ID_Game, ENV_ID_PEffect1, quad512);
        DrawPass(&shaders[PEFFECT_SET_GAUSS_V], ENV_ID_PEffect1, ENV_ID_PEffect2, quad512);
        DrawPass(&shaders[PEFFECT_SET_DOF], ENV_ID_Game, target, currentQuad, EnvMgr_GetEnvDepth(ENV_ID_Game),
                 EnvMgr_GetEnvView(ENV_ID_PEffect2));
        break;
    default: {
        // Modes and shader sets stop sharing numbers after the Gaussian, which has one mode but
        // two sets: mode 6 is set 7 and mode 7 is set 8.
        static const int32_t kSetOfMode[PEFFECT_MODE_COUNT] = {
            PEFFECT_SET_MONOCHROME, PEFFECT_SET_SEPIA, PEFFECT_SET_SOLARIZATION, PEFFECT_SET_POSTERIZATION,
            PEFFECT_SET_GAUSS_H,    PEFFECT_SET_DOF,   PEFFECT_SET_LAPLACIAN,    PEFFECT_SET_RADIAL_BLUR};
        DrawPass(&shaders[kSetOfMode[mode]], ENV_ID_Game, target, currentQuad);
        break;
    }
    }
}

void PEffect_Create(RvTask* parent) {
    if (parent != nullptr && g_CPEffectMgr == nullptr) {
        // The pointer is not kept here because the constructor publishes it. If the allocation
        // fails the global stays null and a later call can try again.
        new (std::nothrow) CPEffectMgr(parent);
    }
}

void PEffect_InitConstants() {
    CPEffectMgr* m = g_CPEffectMgr;
    if (m == nullptr) {
        return;
    }
    int32_t w = 0;
    int32_t h = 0;
    GameScreenSize(&w, &h);
    // Texel sizes are worked out here and not on each draw, so after a change of the game screen's
    // size this function has to run again. A size of 0 gives 0 instead of a division by zero.
    m->texelWidth = w > 0 ? 1.0f / float(w) : 0.0f;
    m->texelHeight = h > 0 ? 1.0f / float(h) : 0.0f;
    auto bind = [m](int32_t index, ShaderHalf half, const char* name) {
        return ShaderSet_BindConstant(&m->shaders[index], half, name);
    };
    CPEffectMgr::Slots& s = m->slots;
    s.monoRate = bind(PEFFECT_SET_MONOCHROME, SHADER_HALF_PIXEL, "Rate");
    s.sepiaRate = bind(PEFFECT_SET_SEPIA, SHADER_HALF_PIXEL, "Rate");
    // Both slots are bound to the same shader constant. WriteConstants writes G1 before G2, so the
    // second threshold is the one that remains.
    s.thresholdG1 = bind(PEFFECT_SET_SOLARIZATION, SHADER_HALF_PIXEL, "ThresholdG");
    s.thresholdG2 = bind(PEFFECT_SET_SOLARIZATION, SHADER_HALF_PIXEL, "ThresholdG");
    s.thresholdB = bind(PEFFECT_SET_SOLARIZATION, SHADER_HALF_PIXEL, "ThresholdB");
    s.divs = bind(PEFFECT_SET_POSTERIZATION, SHADER_HALF_PIXEL, "Divs");
    for (int32_t k = 0; k < 2; ++k) {
        const int32_t index = PEFFECT_SET_GAUSS_H + k;
        CPEffectMgr::Slots::Gauss& g = s.gauss[k];
        g.vsWidth = bind(index, SHADER_HALF_VERTEX, "WIDTH");
        g.vsHeight = bind(index, SHADER_HALF_VERTEX, "HEIGHT");
        g.psWidth = bind(index, SHADER_HALF_PIXEL, "WIDTH");
        g.psHeight = bind(index, SHADER_HALF_PIXEL, "HEIGHT");
        g.psWidth8 = bind(index, SHADER_HALF_PIXEL, "WIDTH8");
        g.psHeight8 = bind(index, SHADER_HALF_PIXEL, "HEIGHT8");
        for (int i = 0; i < 8; ++i) {
            // Array elements are bound one at a time under names such as GaussFactor[3].
            const std::string name = "GaussFactor[" + std::to_string(i) + "]";
            g.factors[i] = bind(index, SHADER_HALF_PIXEL, name.c_str());
        }
    }
    s.focusMin = bind(PEFFECT_SET_DOF, SHADER_HALF_PIXEL, "FocusDepthMin");
    s.focusMax = bind(PEFFECT_SET_DOF, SHADER_HALF_PIXEL, "FocusDepthMax");
    s.blurNear = bind(PEFFECT_SET_DOF, SHADER_HALF_PIXEL, "BlurRateNear");
    s.blurFar = bind(PEFFECT_SET_DOF, SHADER_HALF_PIXEL, "BlurRateFar");
    s.lapWidth = bind(PEFFECT_SET_LAPLACIAN, SHADER_HALF_PIXEL, "Width");
    s.lapHeight = bind(PEFFECT_SET_LAPLACIAN, SHADER_HALF_PIXEL, "Height");
    s.centerX = bind(PEFFECT_SET_RADIAL_BLUR, SHADER_HALF_PIXEL, "CenterX");
    s.centerY = bind(PEFFECT_SET_RADIAL_BLUR, SHADER_HALF_PIXEL, "CenterY");
    s.sampleDist = bind(PEFFECT_SET_RADIAL_BLUR, SHADER_HALF_PIXEL, "SampleDist");
    s.sampleStrength = bind(PEFFECT_SET_RADIAL_BLUR, SHADER_HALF_PIXEL, "SampleStrength");
    s.radialRate = bind(PEFFECT_SET_RADIAL_BLUR, SHADER_HALF_PIXEL, "Rate");
    m->WriteConstants();
}

void PEffect_Enable() {
    if (g_CPEffectMgr != nullptr) {
        g_CPEffectMgr->enabled = 1;
        g_postEffectOff = false;
    }
}

void PEffect_Disable() {
    if (g_CPEffectMgr != nullptr) {
        g_CPEffectMgr->enabled = 0;
        // The fade ends where it is and the rate keeps its last value; enabling again does not
        // resume it.
        g_CPEffectMgr->fade.active = 0;
        g_postEffectOff = true;
    }
}

void PEffect_SetMode(int32_t mode) {
    if (g_CPEffectMgr != nullptr) {
        g_CPEffectMgr->mode = mode;
    }
}

void PEffect_SetRate(float rate) {
    if (g_CPEffectMgr != nullptr) {
        g_CPEffectMgr->rate = rate;
    }
}

// Always switches to the monochrome effect, whatever mode was selected before.
void PEffect_FadeRate(float frames, float from, float to) {
    CPEffectMgr* m = g_CPEffectMgr;
    if (m == nullptr) {
        return;
    }
    m->mode = PEFFECT_MONOCHROME;
    PEffect_Enable();
    // Stopping an older fade keeps the next Update from overwriting the rate set here. It also
    // means that a running fade has a duration of at least 1, so Update can divide by it.
    if (frames < 1.0f) {
        m->fade.active = 0;
        m->rate = to;
        return;
    }
    m->fade.active = 1;
    m->fade.from = from;
    m->fade.to = to;
    m->fade.elapsed = 0.0f;
    m->fade.duration = frames;
    // Set at once, so a draw before the next Update shows the start of the fade and not the
    // previous rate.
    m->rate = from;
}

void PEffect_SetParamA(float value) {
    if (g_CPEffectMgr != nullptr) {
        g_CPEffectMgr->paramA = value;
    }
}

void PEffect_SetParamB(float value) {
    if (g_CPEffectMgr != nullptr) {
        g_CPEffectMgr->paramB = value;
    }
}

void PEffect_SetThresholds(float a, float b, float c) {
    if (g_CPEffectMgr != nullptr) {
        g_CPEffectMgr->thresholds[0] = a;
        g_CPEffectMgr->thresholds[1] = b;
        g_CPEffectMgr->thresholds[2] = c;
    }
}

void PEffect_SetGauss(float sigma, float strength) {
    if (g_CPEffectMgr != nullptr) {
        // These weights are shared with depth of field, so this call and PEffect_SetDepthOfField
        // replace each other's blur.
        PEffect_ComputeWeights(sigma, strength, g_CPEffectMgr->weights);
    }
}

void PEffect_SetDepthOfField(const float params[5]) {
    CPEffectMgr* m = g_CPEffectMgr;
    if (m == nullptr || params == nullptr) {
        return;
    }
    PEffect_ComputeWeights(params[0], 1.0f, m->weights);
    // Defaults that stand when the call below supplies no planes. The constants fit the planes of
    // this moment, so a change of the camera's near or far distance needs a new call.
    double n = 1.0;
    double f = 10000.0;
    EnvMgr_GetGameClipPlanes(&n, &f);
    float out[4];
    PEffect_DepthOfFieldConstants(params, n, f, out);
    m->focusDepthMin = out[0];
    m->focusDepthMax = out[1];
    m->blurRateNear = out[2];
    m->blurRateFar = out[3];
}

void PEffect_SetRadialBlur(float centerX, float centerY, float dist, float strength) {
    if (g_CPEffectMgr != nullptr) {
        g_CPEffectMgr->radialCenterX = centerX;
        g_CPEffectMgr->radialCenterY = centerY;
        g_CPEffectMgr->radialDist = dist;
        g_CPEffectMgr->radialStrength = strength;
    }
}

void PEffect_StartRadialBlur(const float limits[3], const float maxima[3]) {
    CPEffectMgr* m = g_CPEffectMgr;
    if (m == nullptr) {
        return;
    }
    PEffect_Enable();
    m->mode = PEFFECT_RADIAL_BLUR;
    // A repeated call while the animation runs only enables the effect and selects the mode again;
    // the timers go on and the new limits and maxima are ignored.
    if (m->radial.active) {
        return;
    }
    m->radial.active = 1;
    for (int i = 0; i < 3; ++i) {
        m->radial.timers[i] = 0.0f;
        // A null array keeps the values already stored. After a reset those are limits of 0, with
        // which Update goes straight to the maxima.
        if (limits != nullptr) {
            m->radial.limits[i] = limits[i];
        }
        if (maxima != nullptr) {
            m->radial.maxima[i] = maxima[i];
        }
    }
}

void PEffect_StopRadialBlur() {
    CPEffectMgr* m = g_CPEffectMgr;
    if (m == nullptr) {
        return;
    }
    // Disabling also stops a running rate fade and sets the shared off flag.
    PEffect_Disable();
    m->radial = CPEffectMgr::RadialBlur{};
    m->radial.centerX = 0.0f;
    m->radial.centerY = 0.0f;
}

bool PEffect_IsActive() {
    return g_CPEffectMgr != nullptr && g_CPEffectMgr->enabled != 0;
}

int32_t PEffect_GetTargetEnv() {
    if (g_CPEffectMgr == nullptr) {
        return -1;
    }
    // The same choice as in Draw, so a caller finds the environment the effect is drawn into as
    // long as the glare setting does not change in between.
    return GlareMgr_IsEnabled() ? ENV_ID_PostEffect : ENV_ID_PEffect3;
}

bool PEffect_IsPostEffectOff() {
    return g_postEffectOff;
}

void PEffect_SetPostEffectOff(bool off) {
    g_postEffectOff = off;
}
