// The single-pass techniques: sepia toning, radial blur, colour filtering, soft particles, the
// border composition, volume light and refraction. Each draws one screen-sized pass (vertex
// "PostProcessing" / "main", every input clamped and linearly filtered, every constant a pixel
// constant held in the pass). Soft particles, the border and refraction also own a layer that
// other drawing goes into (ENV_ID_GameFizmo, ENV_ID_Border, ENV_ID_RefractMap) and keep its
// camera in step with the game camera. Main thread only.
#pragma once

#include "render/compositor.h"

class ZeTextureSurface;

class SepiaPass : public CompositionPass {
public:
    explicit SepiaPass(CompositionTechnique* technique);
    void CollectInputs() override;
    float intensity = 0.12f;
    float depth = 0.08f;
    float rate = 0.0f;
};
class SepiaTechnique : public CompositionTechnique {
public:
    explicit SepiaTechnique(CompositorManager* manager);
    void BuildPasses() override;
};

class RadialBlurPass : public CompositionPass {
public:
    explicit RadialBlurPass(CompositionTechnique* technique);
    void CollectInputs() override;
    float centerX = 0.5f;
    float centerY = 0.5f;
    float sampleDist = 0.4f;
    float sampleStrength = 2.2f;
};
class RadialBlurTechnique : public CompositionTechnique {
public:
    explicit RadialBlurTechnique(CompositorManager* manager);
    void BuildPasses() override;
};

class ColorFilterPass : public CompositionPass {
public:
    explicit ColorFilterPass(CompositionTechnique* technique);
    // A changed colour-space switch rebuilds the shaders with COLORSPACE "0" (switch on) or "1"
    // (off), once; then the constants are copied.
    void Update() override;
    void CollectInputs() override;
    float red = 1.0f;
    float green = 1.0f;
    float blue = 1.0f;
    float brightness = 0.0f;
    float contrast = 0.1f;
    float gamma = 1.0f;
    float saturation = 0.3f;
    int32_t colorSpace = 0;
    int32_t builtColorSpace = 0;
};
class ColorFilterTechnique : public CompositionTechnique {
public:
    explicit ColorFilterTechnique(CompositorManager* manager);
    void BuildPasses() override;
};

class SoftParticlesPass : public CompositionPass {
public:
    explicit SoftParticlesPass(CompositionTechnique* technique);
    void CollectInputs() override;
};
// Owns ENV_ID_GameFizmo's half-size layer while it exists.
class SoftParticlesTechnique : public CompositionTechnique {
public:
    // Makes the layer (screen / 2 in whole pixels) with its rectangle and centre.
    explicit SoftParticlesTechnique(CompositorManager* manager);
    // Asks for the layer's release.
    ~SoftParticlesTechnique() override;
    // The layer's camera shares the game camera's description; its clear colour is (0, 0, 0, 0).
    void Update() override;
    void BuildPasses() override;
};
// True while the compositor has technique 5 and it is enabled.
bool SoftParticles_IsActive();

class BorderPass : public CompositionPass {
public:
    explicit BorderPass(CompositionTechnique* technique);
    void CollectInputs() override;
};
class BorderTechnique : public CompositionTechnique {
public:
    explicit BorderTechnique(CompositorManager* manager);
    ~BorderTechnique() override;
    // The game camera's near clip becomes 0.1.
    void Update() override;
    void BuildPasses() override;
};

class VLVolumeLightPass : public CompositionPass {
public:
    explicit VLVolumeLightPass(CompositionTechnique* technique);
    // The light's screen position is (0.8, 0.5) every frame.
    void Update() override;
    void CollectInputs() override;
    float screenLightPosX = 0.0f;
    float screenLightPosY = 0.0f;
    float density = 1.0f;
    float weight = 1.0f;
    float decay = 1.0f;
    float exposure = 1.0f;
    float spareA = 0.0f; // no constant name
    float spareB = 1.0f;
};
// Not part of the chain (the technique builds only the volume-light pass).
class VLBlendPass : public CompositionPass {
public:
    explicit VLBlendPass(CompositionTechnique* technique);
    void CollectInputs() override;
};
class VolumeLightTechnique : public CompositionTechnique {
public:
    explicit VolumeLightTechnique(CompositorManager* manager);
    void BuildPasses() override;
};

class RefractionPass : public CompositionPass {
public:
    explicit RefractionPass(CompositionTechnique* technique);
    // CAM_ID_RefractMap shares the game camera's description, then the constants are copied.
    void Update() override;
    // The chain input and the map; with EnableDepthWritting above 0.5 also both depth surfaces.
    void CollectInputs() override;
    float enableDepthWritting = 0.0f;
};
class RefractionTechnique : public CompositionTechnique {
public:
    explicit RefractionTechnique(CompositorManager* manager);
    ~RefractionTechnique() override;
    void BuildPasses() override;
    // Debug view (not used by the game): a 256 x 256 quad of `surface` in ENV_ID_DebugEnv at
    // x = 257 x column, y = screen height - 256, through the projective display shader.
    void DrawDebugView(ZeTextureSurface* surface, int32_t column);
    CShaderSet debugShaders;
};

// Script setters: the constants of pass 0 of technique 2 (3), in the order given; nothing without
// manager, technique or pass, or while the stage-script checker runs.
void SepiaSetParam(float intensity, float depth, float rate);
void RadialBlurSetParam(float centerX, float centerY, float sampleDist, float sampleStrength);
