// The glare pass: extracts the bright areas of the game picture into a 256 x 256 target
// (ENV_ID_Glare1), blurs them with a separable Gaussian (ENV_ID_Glare2, ENV_ID_Glare3) and adds the
// glow to the picture (ENV_ID_Glare4, display size). The game's flow never creates it, so in play
// the global stays null, every GlareMgr_ function does nothing and GlareMgr_IsEnabled answers
// false (the screen post effects ask it for their target).
//
// Contract
// - One global instance, made by CGlareMgr::Create.
// - The parameters are {sigma, strength, threshold}; the blur's eight weights per side sum to
//   strength x 0.5 (sigma at least 0.05; all 0 when no positive sum results). A strength of 0 or
//   less at an update disables the pass.
// - Fades run in 60 Hz frames scaled by the game speed (GetFrameDeltaGS).
// - Main thread only; creating it compiles shaders (needs a graphics context) and makes targets
//   (needs the environment table).
#pragma once

#include "render/shader_set.h"
#include "rovane/rv_task.h"
#include "zerith/ze_prim.h"

#include <cstdint>

struct GlareParams {
    float sigma = 5.0f;
    float strength = 1.0f;
    float threshold = 0.5f;
};

enum : int32_t {
    GLARE_PASS_BRIGHT = 0,
    GLARE_PASS_GAUSS_H = 1,
    GLARE_PASS_GAUSS_V = 2,
    GLARE_PASS_COMPOSE = 3,
    GLARE_PASS_COUNT = 4,
};

class CGlareMgr : public RvTask {
public:
    // A child task of `parent` published as the global; an existing manager is answered instead.
    // Null for a null parent.
    static CGlareMgr* Create(RvTask* parent);

    // Targets of ENV_ID_Glare1..3 at 256 x 256 (ENV_ID_Glare4 draws at the display size onto the
    // current target), the four environments' screens and camera aspects, the two quads, the four
    // shader sets ("GetBrightArea", "GaussH", "GaussV", "GlareCompose", entry "main") and the
    // parameters (5, 1, 0.5). Disabled.
    explicit CGlareMgr(RvTask* parent);
    // Releases the three targets, unbinds the device's shaders, releases the sets and clears the
    // global.
    ~CGlareMgr() override;

    // The fade step; disables the pass when the strength is not positive.
    void Update() override;
    // While enabled and ENV_ID_Game has a colour target: the four passes.
    void Draw() override;

    // Stores the parameters (sigma raised to 0.05), recomputes the weights and writes the
    // constant values.
    void ApplyParams(const GlareParams& params);

    CShaderSet shaders[GLARE_PASS_COUNT];
    // Constant slots (-1: not in the shader).
    int32_t brightThreshold = -1;
    int32_t brightAdjustS = -1;
    int32_t brightAdjustT = -1;
    struct GaussSlots {
        int32_t vsWidth = -1, vsHeight = -1;
        int32_t psWidth = -1, psHeight = -1, psWidth8 = -1, psHeight8 = -1;
        int32_t factors[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    } gauss[2];
    int32_t composeWidth = -1;
    int32_t composeHeight = -1;
    ZePrimVertexTC smallQuad[4] = {};
    ZePrimVertexTC screenQuad[4] = {};
    int32_t enabled = 0;
    int32_t fading = 0;
    float fadeElapsed = 0.0f;
    float fadeDuration = 0.0f;
    GlareParams fadeStart;
    GlareParams fadeChange; // per frame
    GlareParams params;
    float weights[8] = {};
};

// The global glare manager, or null.
extern CGlareMgr* g_CGlareMgr;

// The eight weights for the parameters: g_i = exp(-(i + 0.5)^2 / (2 sigma^2)) with sigma raised
// to at least 0.05, w_i = strength x 0.5 x g_i / sum; all 0 when the sum is not positive.
void GlareMgr_ComputeWeights(float sigma, float strength, float weights[8]);

// Looks the constants up again in the four sets and writes their values.
void GlareMgr_InitConstants();
// Sets the parameters at once: the threshold, or 0 without a manager.
float GlareMgr_SetParams(float sigma, float strength, float threshold);
// Copies the current parameters (any output may be null): the enabled flag, 0 without a manager.
int32_t GlareMgr_GetParams(float* sigma, float* strength, float* threshold);
// Below a duration of 1: stops any fade and sets the target at once; else a linear fade over that
// many frames from the current parameters.
void GlareMgr_FadeParams(float duration, float sigma, float strength, float threshold);
// Sets the enabled flag and clears the shared post-effect-off flag.
void GlareMgr_Enable();
// Clears the enabled flag, sets the shared post-effect-off flag and releases ENV_ID_Game's
// target request.
void GlareMgr_Disable();
bool GlareMgr_IsFading();
void GlareMgr_StopFade();
// False without a manager.
bool GlareMgr_IsEnabled();
