/*
 * Drives depth of field as a chain of four passes, and the depth view as a single one. Each frame
 * DepthOfFieldTechnique::Update turns the global focus distances into global device-depth
 * constants and then runs the base update, which reaches the passes. The select pass reads the
 * chain input, the horizontal bloom reads its result, the vertical bloom reads the horizontal one,
 * and the compose pass joins the blurred image with the chain input again. Passes register the
 * addresses of their constants, so values must be written before the base update.
 */
#include "render/technique_dof.h"

#include "render/env_mgr.h"
#include "zerith/ze_camera.h"
#include "zerith/ze_env.h"

#include <cmath>
#include <new>
#include <string>

DOFFocusDistances g_DOFFocusDistances;
DOFFocusConstants g_DOFFocusConstants;

namespace {

// Stands in for the reciprocal of a zero-width ramp. It still fits a float, so a depth difference
// of 0 times it is 0, where infinity would give NaN.
constexpr double kEmptyRamp = 1e24;

// The colour target's size of an id (0 x 0 without one).
void TargetSize(int32_t id, float* width, float* height) {
    // The call's result is not looked at: the zero start values and the tests below turn an
    // untouched or negative size into 0.
    int32_t w = 0;
    int32_t h = 0;
    EnvMgr_GetRenderTargetSize(id, &w, &h);
    *width = w > 0 ? float(w) : 0.0f;
    *height = h > 0 ? float(h) : 0.0f;
}

// Zero marks a missing target, so the shader's sample step becomes 0 instead of infinity. A width
// of 1280 gives 0.00078125.
float Reciprocal(float v) {
    return v > 0.0f ? 1.0f / v : 0.0f;
}

void AddFocusConstants(CompositionPass* pass) {
    pass->AddPixelConstant("FocusDepthMin", &g_DOFFocusConstants.FocusDepthMin);
    pass->AddPixelConstant("FocusDepthMax", &g_DOFFocusConstants.FocusDepthMax);
    pass->AddPixelConstant("BlurRateNear", &g_DOFFocusConstants.BlurRateNear);
    pass->AddPixelConstant("BlurRateFar", &g_DOFFocusConstants.BlurRateFar);
}

} // namespace

// Works from front to back, because each raised distance is the lower bound of the next. With 50,
// 0.01, 35, 100 the start becomes 50.01, the end 50.02, and 100 stays. Equal neighbours pass
// unchanged, which leaves an empty ramp for DOF_FocusConstants to handle.
void DOF_ClampFocusDistances(DOFFocusDistances* d) {
    if (d->nearBlur < 0.01f) {
        d->nearBlur = 0.01f;
    }
    if (d->nearBlur > d->focusStart) {
        d->focusStart = d->nearBlur + 0.01f;
    }
    if (d->focusStart > d->focusEnd) {
        d->focusEnd = d->focusStart + 0.01f;
    }
    if (d->focusEnd > d->farBlur) {
        d->farBlur = d->focusEnd + 0.01f;
    }
}

DOFFocusConstants DOF_FocusConstants(const DOFFocusDistances& d, double n, double f) {
    // Equal planes would divide by zero in the depth formula below.
    if (std::fabs(f - n) < 1e-7) {
        f += 1e-7;
    }
    // Gives 0 at the near plane and 1 at the far plane. With planes 1 and 10000, distance 35 gives
    // about 0.9715 and 100 about 0.9901, while a distance in front of the near plane comes out
    // negative. Distances must not be 0, which the clamp ensures by its 0.01 minimum.
    auto depth = [&](double z) { return f / (f - n) * (1.0 - n / z); };
    const double nearBlur = depth(d.nearBlur);
    const double start = depth(d.focusStart);
    const double end = depth(d.focusEnd);
    const double farBlur = depth(d.farBlur);
    DOFFocusConstants c;
    c.FocusDepthMin = float(start);
    c.FocusDepthMax = float(end);
    c.BlurRateNear = float(start > nearBlur ? 1.0 / (start - nearBlur) : kEmptyRamp);
    // For the default 35 and 100 under planes 1 and 10000 the span is about 0.0186, so the rate is
    // about 53.8.
    c.BlurRateFar = float(end < farBlur ? 1.0 / (farBlur - end) : kEmptyRamp);
    return c;
}

void DOF_BloomWeights(float weights[9]) {
    constexpr double kMean = 0.1;
    constexpr double kDeviation = 0.3;
    constexpr double kPi = 3.14159265358979323846;
    for (int i = 0; i < 9; ++i) {
        // Offsets run from -1 to 1 in steps of 0.25. The mean of 0.1 makes the kernel lopsided:
        // weight 4 is about 0.377, weight 5 about 0.352 and weight 3 about 0.202. All nine sum to
        // about 1.2.
        const double x = (i - 4) * 0.25 - kMean;
        const double g = std::exp(-(x * x) / (2.0 * kDeviation * kDeviation)) /
                         std::sqrt(2.0 * kPi * kDeviation * kDeviation);
        weights[i] = float(g * 0.3);
    }
}

// ---- depth of field --------------------------------------------------------------------------

DepthOfFieldTechnique::DepthOfFieldTechnique(CompositorManager* manager)
    : CompositionTechnique(manager, TN_DepthOfField) {}

void DepthOfFieldTechnique::BuildPasses() {
    AddPass(new DOFSelectPass(this));
    AddPass(new DOFHBloomPass(this));
    AddPass(new DOFVBloomPass(this));
    AddPass(new DOFComposePass(this));
}

void DepthOfFieldTechnique::Update() {
    // The clamp writes back into the global, so corrected distances stay for later frames.
    DOF_ClampFocusDistances(&g_DOFFocusDistances);
    double n = 1.0;
    double f = 10000.0;
    EnvMgr_GetGameClipPlanes(&n, &f);
    g_DOFFocusConstants = DOF_FocusConstants(g_DOFFocusDistances, n, f);
    CompositionTechnique::Update();
}

DOFSelectPass::DOFSelectPass(CompositionTechnique* technique) : CompositionPass(technique, DOF_PASS_SELECT) {
    SetTarget(ENV_ID_DOFSelect, CompositorScreenWidth(), CompositorScreenHeight());
    SetVertexShader("PostProcessing", "main");
    SetPixelShader("DOFSelect", "main");
    AddFocusConstants(this);
}

void DOFSelectPass::CollectInputs() {
    AddColourInput(GetInputEnvId());
    AddDepthInput(ENV_ID_Game);
}

DOFBloomPass::DOFBloomPass(CompositionTechnique* technique, int32_t passId, int32_t env, const char* entry)
    : CompositionPass(technique, passId) {
    SetTarget(env, CompositorScreenWidth(), CompositorScreenHeight());
    SetVertexShader("PostProcessing", "main");
    SetPixelShader("PostProcessing", entry);
    for (int i = 0; i < 9; ++i) {
        AddPixelConstant("BloomWeights[" + std::to_string(i) + "]", &weights[i]);
    }
}

// UpdateSize runs every frame, so the sample step follows a source target whose size changes.
void DOFBloomPass::Update() {
    UpdateSize();
    DOF_BloomWeights(weights);
    CompositionPass::Update();
}

DOFHBloomPass::DOFHBloomPass(CompositionTechnique* technique)
    : DOFBloomPass(technique, DOF_PASS_HBLOOM, ENV_ID_DOFHBloom, "DOFHBloom") {
    // Both bloom directions share the one size field; the derived constructor decides which axis
    // constant it feeds.
    AddPixelConstant("g_size_x", &size);
}

void DOFHBloomPass::CollectInputs() {
    AddColourInput(ENV_ID_DOFSelect);
}

void DOFHBloomPass::UpdateSize() {
    float w = 0.0f;
    float h = 0.0f;
    // The step comes from the chain input's width, although the texture sampled is
    // ENV_ID_DOFSelect, which is made at the screen size.
    TargetSize(GetInputEnvId(), &w, &h);
    size = Reciprocal(w);
}

DOFVBloomPass::DOFVBloomPass(CompositionTechnique* technique)
    : DOFBloomPass(technique, DOF_PASS_VBLOOM, ENV_ID_DOFVBloom, "DOFVBloom") {
    AddPixelConstant("g_size_y", &size);
}

void DOFVBloomPass::CollectInputs() {
    AddColourInput(ENV_ID_DOFHBloom);
}

void DOFVBloomPass::UpdateSize() {
    float w = 0.0f;
    float h = 0.0f;
    TargetSize(ENV_ID_DOFHBloom, &w, &h);
    size = Reciprocal(h);
}

DOFComposePass::DOFComposePass(CompositionTechnique* technique)
    : CompositionPass(technique, DOF_PASS_COMPOSE) {
    SetTarget(ENV_ID_DOFCompose, CompositorScreenWidth(), CompositorScreenHeight());
    SetVertexShader("DOFCompose", "main");
    SetPixelShader("DOFCompose", "main");
    AddFocusConstants(this);
}

// Takes the sharp image from the chain input rather than from the select pass, whose output only
// serves the blur.
void DOFComposePass::CollectInputs() {
    AddColourInput(GetInputEnvId());
    AddDepthInput(ENV_ID_Game);
    AddPassInput(DOF_PASS_VBLOOM);
}

CompositionTechnique* CreateDepthOfFieldTechnique(CompositorManager* manager) {
    // Yields null when this allocation fails, so the caller has to test the result.
    return new (std::nothrow) DepthOfFieldTechnique(manager);
}

// ---- the depth view --------------------------------------------------------------------------

DepthTechnique::DepthTechnique(CompositorManager* manager) : CompositionTechnique(manager, TN_Depth) {}

void DepthTechnique::BuildPasses() {
    AddPass(new DepthPass(this));
}

DepthPass::DepthPass(CompositionTechnique* technique) : CompositionPass(technique, DEPTH_PASS_VIEW) {
    SetTarget(ENV_ID_Depth, CompositorScreenWidth(), CompositorScreenHeight());
    SetVertexShader("PostProcessing", "main");
    SetPixelShader("Depth", "main");
    AddPixelConstant("Exponent", &exponent);
}

// Takes no colour input, so the picture does not depend on what ran earlier in the chain.
void DepthPass::CollectInputs() {
    AddDepthInput(ENV_ID_Game);
}

CompositionTechnique* CreateDepthTechnique(CompositorManager* manager) {
    return new (std::nothrow) DepthTechnique(manager);
}
