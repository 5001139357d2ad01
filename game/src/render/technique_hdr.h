// The high-dynamic-range technique: the chain input's average log luminance, reduced from a
// 256 x 256 log image to one pixel, adapted over time (two 1 x 1 targets that feed each other
// from frame to frame), a bloom of the bright parts (bright pass, downsample, a horizontal and a
// vertical nine-tap Gaussian) and the tone-mapped result in ENV_ID_LDR. Twelve passes in pass-id
// order; every constant is a pixel constant. Main thread only.
#pragma once

#include "render/compositor.h"

// The bloom Gaussian's globals, set by the script's Gauss setters whether or not a compositor
// exists (not while the stage-script checker runs): multiplier 0.2, mean 0, standard deviation 1.0
// at start.
extern float g_CompositorGaussMultiplier;
extern float g_CompositorGaussMean;
extern float g_CompositorGaussStdDev;
void CompositorSetGaussMultiplier(float value);
void CompositorSetGaussMean(float value);
void CompositorSetGaussStdDev(float value);
// Bloom weight i (0..8) from the globals: G((i - 4) x 0.25) x multiplier with G the normal density
// of that mean and deviation. A deviation below 0.05 in size counts as 0.05 (finite weights).
float CompositorBloomWeight(int32_t i);

// The adaptation targets' clear colour when the technique is enabled.
constexpr uint32_t kHDRAdaptClearColour = 0xFF7F3F00u;

class HDRTechnique : public CompositionTechnique {
public:
    explicit HDRTechnique(CompositorManager* manager);
    void BuildPasses() override;
    // With true, also clears the targets of passes 6 and 7 (colour 0xFF7F3F00, depth 1, stencil
    // 0) through their frame buffers, the current frame buffer bound again after; a frame buffer
    // that cannot be bound reports error 94 and stops there.
    void SetEnabled(bool flag) override;
};

// A pass whose g_size_x / g_size_y are the reciprocal size of one environment's colour target.
class HDRSizedPass : public CompositionPass {
public:
    HDRSizedPass(CompositionTechnique* technique, int32_t passId, bool withX, bool withY);
    // Sets g_size_x / g_size_y from the environment SizeSource names (0 for a missing target).
    void Update() override;
    virtual int32_t SizeSource() const = 0;

    float sizeX = 0.0f;
    float sizeY = 0.0f;
};

class BrightPassPass : public HDRSizedPass {
public:
    explicit BrightPassPass(CompositionTechnique* technique);
    int32_t SizeSource() const override;
    void CollectInputs() override;
    float threshold = 0.7f;
};

class LogPass : public HDRSizedPass {
public:
    explicit LogPass(CompositionTechnique* technique);
    int32_t SizeSource() const override;
    void CollectInputs() override;
};

// The 4:1 reductions; each reads the environment before its own.
class SmallPass : public HDRSizedPass {
public:
    SmallPass(CompositionTechnique* technique, int32_t passId, int32_t envId, uint32_t size);
    int32_t SizeSource() const override;
    void CollectInputs() override;
};
class Small64Pass : public SmallPass {
public:
    explicit Small64Pass(CompositionTechnique* technique);
};
class Small16Pass : public SmallPass {
public:
    explicit Small16Pass(CompositionTechnique* technique);
};
class Small4Pass : public SmallPass {
public:
    explicit Small4Pass(CompositionTechnique* technique);
};
class Small1Pass : public SmallPass {
public:
    explicit Small1Pass(CompositionTechnique* technique);
};

class AdaptedPass : public CompositionPass {
public:
    explicit AdaptedPass(CompositionTechnique* technique);
    void CollectInputs() override;
    float adapted = 3.0f;
};

class PrevPass : public CompositionPass {
public:
    explicit PrevPass(CompositionTechnique* technique);
    void CollectInputs() override;
};

class DownSamplePass : public HDRSizedPass {
public:
    explicit DownSamplePass(CompositionTechnique* technique);
    int32_t SizeSource() const override;
    void CollectInputs() override;
};

// The nine-tap Gaussian; "BloomWeights[0]" .. "BloomWeights[8]" are recomputed every update.
class BloomPass : public HDRSizedPass {
public:
    BloomPass(CompositionTechnique* technique, int32_t passId, int32_t envId, bool horizontal);
    void Update() override;
    float weights[9] = {};
};
class HBloomPass : public BloomPass {
public:
    explicit HBloomPass(CompositionTechnique* technique);
    int32_t SizeSource() const override;
    void CollectInputs() override;
};
class VBloomPass : public BloomPass {
public:
    explicit VBloomPass(CompositionTechnique* technique);
    int32_t SizeSource() const override;
    void CollectInputs() override;
};

class LDRPass : public CompositionPass {
public:
    explicit LDRPass(CompositionTechnique* technique);
    void Update() override;
    void CollectInputs() override;
    int32_t toneMap = 1;
    float toneMapValue = 1.0f;
    float exposure = 0.27f;
    float white = 4.0f;
    float luminanceUpper = 1.5f;
    float luminanceLower = 0.05f;
};
