// The screen post-effect manager: when enabled, redraws the game picture (ENV_ID_Game's colour
// target) through one of eight screen effects into ENV_ID_PEffect3 (or ENV_ID_PostEffect while the
// glare pass is enabled): 0 monochrome, 1 sepia, 2 solarisation, 3 posterisation, 4 Gaussian blur
// (through ENV_ID_PEffect2), 5 depth of field (blurred through ENV_ID_PEffect1 and ENV_ID_PEffect2),
// 6 edge detection, 7 radial blur. The game's flow never creates it, so in play the global stays
// null, every PEffect_ function does nothing and PEffect_GetTargetEnv answers -1.
//
// Contract
// - One global instance, made by PEffect_Create.
// - The Gaussian weights sum to strength x 0.5 per side; sigma is raised to at least 0.05 and the
//   weights are 0 when no positive sum results.
// - The shared post-effect-off flag (PEffect_IsPostEffectOff) is set while no screen post effect
//   runs; it starts set. The glare pass sets and clears it too.
// - Fades and the radial-blur animation run in 60 Hz frames scaled by the game speed.
// - Main thread only; creating it compiles shaders (needs a graphics context) and makes targets
//   (needs the environment table).
#pragma once

#include "render/shader_set.h"
#include "rovane/rv_task.h"
#include "zerith/ze_prim.h"

#include <cstdint>

// Effect modes.
enum : int32_t {
    PEFFECT_MONOCHROME = 0,
    PEFFECT_SEPIA = 1,
    PEFFECT_SOLARIZATION = 2,
    PEFFECT_POSTERIZATION = 3,
    PEFFECT_GAUSS = 4,
    PEFFECT_DEPTH_OF_FIELD = 5,
    PEFFECT_LAPLACIAN = 6,
    PEFFECT_RADIAL_BLUR = 7,
    PEFFECT_MODE_COUNT = 8,
};

// Shader sets by index.
enum : int32_t {
    PEFFECT_SET_MONOCHROME = 0,
    PEFFECT_SET_SEPIA = 1,
    PEFFECT_SET_SOLARIZATION = 2,
    PEFFECT_SET_POSTERIZATION = 3,
    PEFFECT_SET_GAUSS_H = 4,
    PEFFECT_SET_GAUSS_V = 5,
    PEFFECT_SET_DOF = 6,
    PEFFECT_SET_LAPLACIAN = 7,
    PEFFECT_SET_RADIAL_BLUR = 8,
    PEFFECT_SET_COUNT = 9,
};

class CPEffectMgr : public RvTask {
public:
    // The nine sets ("Monochrome", "Sepia", "Solarization", "Posterization", "GaussH", "GaussV",
    // "DoF", "Laplacian", "RadialBlur", entry "main"), the targets of ENV_ID_PEffect1 and 2 at
    // 512 x 512, ENV_ID_PEffect3 at the screen size and ENV_ID_PostEffect at the size of
    // ENV_ID_Game's screen (each environment's screen and camera aspect set to its size), the
    // three quads; publishes the global. Disabled, mode 0.
    explicit CPEffectMgr(RvTask* parent);
    // Unbinds the device's shaders, releases the sets, asks for the release of the four targets
    // and clears the global.
    ~CPEffectMgr() override;

    // The rate fade and the radial-blur animation.
    void Update() override;
    // While enabled with a mode 0..7 and ENV_ID_Game's colour target: the mode's passes.
    void Draw() override;

    // Writes every constant value from the fields.
    void WriteConstants();

    CShaderSet shaders[PEFFECT_SET_COUNT];
    ZePrimVertexTC quad512[4] = {};
    ZePrimVertexTC postQuad[4] = {};   // ENV_ID_PostEffect's size
    ZePrimVertexTC screenQuad[4] = {}; // the screen size
    const ZePrimVertexTC* currentQuad = nullptr;

    // Constant slots (-1: not in the shader).
    struct Slots {
        int32_t monoRate = -1;
        int32_t sepiaRate = -1;
        int32_t thresholdG1 = -1, thresholdG2 = -1, thresholdB = -1;
        int32_t divs = -1;
        struct Gauss {
            int32_t vsWidth = -1, vsHeight = -1;
            int32_t psWidth = -1, psHeight = -1, psWidth8 = -1, psHeight8 = -1;
            int32_t factors[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
        } gauss[2];
        int32_t focusMin = -1, focusMax = -1, blurNear = -1, blurFar = -1;
        int32_t lapWidth = -1, lapHeight = -1;
        int32_t centerX = -1, centerY = -1, sampleDist = -1, sampleStrength = -1, radialRate = -1;
    } slots;
    float texelWidth = 0.0f;  // 1 / width of ENV_ID_Game's screen
    float texelHeight = 0.0f; // 1 / height

    int32_t enabled = 0;
    int32_t mode = PEFFECT_MONOCHROME;
    float rate = 0.0f;
    struct Fade {
        int32_t active = 0;
        float from = 0.0f;
        float to = 0.0f;
        float elapsed = 0.0f;
        float duration = 0.0f;
    } fade;
    float paramA = 0.0f;
    float paramB = 0.0f;
    float thresholds[3] = {0.0f, 0.0f, 0.0f};
    struct RadialBlur {
        int32_t active = 0;
        float timers[3] = {0.0f, 0.0f, 0.0f};
        float limits[3] = {0.0f, 0.0f, 0.0f};
        float maxima[3] = {0.4f, 2.2f, 0.0f}; // sample distance, sample strength, rate
        float centerX = 0.5f;
        float centerY = 0.5f;
    } radial;
    // The radial blur's constants: centre, sample distance and strength.
    float radialCenterX = 0.5f;
    float radialCenterY = 0.5f;
    float radialDist = 0.0f;
    float radialStrength = 0.0f;
    // The depth-of-field constants.
    float focusDepthMin = 0.0f;
    float focusDepthMax = 0.0f;
    float blurRateNear = 0.0f;
    float blurRateFar = 0.0f;
    float weights[8] = {};
};

// The global manager, or null.
extern CPEffectMgr* g_CPEffectMgr;

// The eight Gaussian weights: exp(-(i + 0.5)^2 / (2 sigma^2)) with sigma raised to at least 0.05,
// each x strength / sum / 2; all 0 when the sum is not positive.
void PEffect_ComputeWeights(float sigma, float strength, float weights[8]);
// The depth-of-field constants for params {sigma, near0, near1, far0, far1} under a camera with
// these planes: near0 raised to 1, each later distance below the one before it raised to that
// one + 0.01, every distance turned into its device depth (double precision; far nudged by 1e-7
// when the planes are closer than that); out = {depth(near1), depth(far0), near rate, far rate},
// a rate being the reciprocal depth span of its ramp, or 1e24 for an empty ramp.
void PEffect_DepthOfFieldConstants(const float params[5], double nearPlane, double farPlane, float out[4]);

// Makes the manager as a child of `parent` when none exists (nothing for a null parent).
void PEffect_Create(RvTask* parent);
// Looks the constants up in the nine sets and writes their values.
void PEffect_InitConstants();
// Enabled (the shared off flag cleared) / disabled (the flag set, the fade stopped).
void PEffect_Enable();
void PEffect_Disable();
// Selects the effect mode (0..7; others are kept and draw nothing).
void PEffect_SetMode(int32_t mode);
void PEffect_SetRate(float rate);
// Mode 0, enabled; frames below 1 set the rate to `to` at once, else a fade from `from` to `to`.
void PEffect_FadeRate(float frames, float from, float to);
// Effect parameters: A feeds the posterisation's levels; B is kept for the shaders.
void PEffect_SetParamA(float value);
void PEffect_SetParamB(float value);
// The solarisation's thresholds: a and b for red and green (the later one is the shader's),
// c for blue.
void PEffect_SetThresholds(float a, float b, float c);
void PEffect_SetGauss(float sigma, float strength);
// params = {sigma, near0, near1, far0, far1}: weights from sigma with strength 1, then the focus
// constants under ENV_ID_Game's camera (near 1, far 10000 without one).
void PEffect_SetDepthOfField(const float params[5]);
void PEffect_SetRadialBlur(float centerX, float centerY, float dist, float strength);
// Enables, mode 7, and unless the animation runs starts it with its timers at 0: each value
// (distance, strength, rate) grows to its maximum over its limit in frames.
void PEffect_StartRadialBlur(const float limits[3], const float maxima[3]);
// Disables and resets the animation (maxima back to 0.4, 2.2 and 0).
void PEffect_StopRadialBlur();
// The enabled flag; false without a manager.
bool PEffect_IsActive();
// 24 (ENV_ID_PostEffect) while the glare pass is enabled, else 23 (ENV_ID_PEffect3); -1 without a
// manager.
int32_t PEffect_GetTargetEnv();

// The shared post-effect-off flag.
bool PEffect_IsPostEffectOff();
void PEffect_SetPostEffectOff(bool off);
