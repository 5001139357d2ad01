// The depth-of-field technique (TN_DepthOfField) and the depth view (TN_Depth), both reading
// ENV_ID_Game's depth surface. Depth of field selects the out-of-focus parts of the chain input
// (ENV_ID_DOFSelect), blurs them with a nine-tap Gaussian in two passes (ENV_ID_DOFHBloom,
// ENV_ID_DOFVBloom) and mixes blurred and sharp by depth (ENV_ID_DOFCompose). The focus range is
// four view distances, turned into device depths every frame from the Game camera's near and far
// planes. The depth view draws the depth surface as grey (ENV_ID_Depth).
//
// Contract
// - The four distances and the four focus constants are process-wide (the select and compose
//   passes point at the same constants); the technique's Update clamps the distances and
//   recomputes the constants before the passes copy them, so a constant set by name lasts one
//   frame at most.
// - Depths are computed in double precision, so near and far stay apart at any distance.
// - Main thread only; building needs the graphics device and the environment table.
#pragma once

#include "render/compositor.h"

#include <cstdint>

// Pass ids.
enum : int32_t {
    DOF_PASS_SELECT = 0,
    DOF_PASS_HBLOOM = 1,
    DOF_PASS_VBLOOM = 2,
    DOF_PASS_COMPOSE = 3,
    DEPTH_PASS_VIEW = 0,
};

// View-space distances of the focus range.
struct DOFFocusDistances {
    float nearBlur = 0.01f;   // fully blurred in front of this
    float focusStart = 0.01f; // sharp from here ...
    float focusEnd = 35.0f;   // ... to here
    float farBlur = 100.0f;   // fully blurred behind this
};

// The device-depth constants of the select and compose passes.
struct DOFFocusConstants {
    float FocusDepthMin = 0.0f;
    float FocusDepthMax = 0.0f;
    float BlurRateNear = 0.0f;
    float BlurRateFar = 0.0f;
};

extern DOFFocusDistances g_DOFFocusDistances;
extern DOFFocusConstants g_DOFFocusConstants;

// Near blur at least 0.01; each later distance not above the one before it becomes that one
// plus 0.01.
void DOF_ClampFocusDistances(DOFFocusDistances* distances);
// The constants for the distances under a camera with these planes (far nudged by 1e-7 when the
// two are closer than that): the device depths f / (f - n) x (1 - n / z) of the focus start and
// end, and the reciprocal depth spans of the two blur ramps (1e24 for an empty ramp).
DOFFocusConstants DOF_FocusConstants(const DOFFocusDistances& distances, double nearPlane, double farPlane);
// The nine bloom weights: G((i - 4) x 0.25) x 0.3 with G the normal density of mean 0.1 and
// deviation 0.3.
void DOF_BloomWeights(float weights[9]);

class DepthOfFieldTechnique : public CompositionTechnique {
public:
    explicit DepthOfFieldTechnique(CompositorManager* manager);
    // Passes 0..3 at the screen size.
    void BuildPasses() override;
    // Clamps the distances, recomputes the constants from ENV_ID_Game's camera (near 1 and far
    // 10000 without one), then the passes' updates.
    void Update() override;
};

class DOFSelectPass : public CompositionPass {
public:
    explicit DOFSelectPass(CompositionTechnique* technique);
    void CollectInputs() override;
};

// The nine weights "BloomWeights[0]" .. "BloomWeights[8]", recomputed at every update.
class DOFBloomPass : public CompositionPass {
public:
    DOFBloomPass(CompositionTechnique* technique, int32_t passId, int32_t env, const char* entry);
    void Update() override;

    float weights[9] = {};
    float size = 0.0f; // g_size_x or g_size_y

protected:
    // The pass's step before the weights.
    virtual void UpdateSize() = 0;
};

// g_size_x = 1 / width of the chain input's colour target.
class DOFHBloomPass : public DOFBloomPass {
public:
    explicit DOFHBloomPass(CompositionTechnique* technique);
    void CollectInputs() override;

protected:
    void UpdateSize() override;
};

// g_size_y = 1 / height of ENV_ID_DOFHBloom's colour target.
class DOFVBloomPass : public DOFBloomPass {
public:
    explicit DOFVBloomPass(CompositionTechnique* technique);
    void CollectInputs() override;

protected:
    void UpdateSize() override;
};

class DOFComposePass : public CompositionPass {
public:
    explicit DOFComposePass(CompositionTechnique* technique);
    void CollectInputs() override;
};

class DepthTechnique : public CompositionTechnique {
public:
    explicit DepthTechnique(CompositorManager* manager);
    void BuildPasses() override;
};

// ENV_ID_Game's depth as grey; pixel constant "Exponent" (64).
class DepthPass : public CompositionPass {
public:
    explicit DepthPass(CompositionTechnique* technique);
    void CollectInputs() override;

    float exponent = 64.0f;
};
