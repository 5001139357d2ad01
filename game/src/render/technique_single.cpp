/*
 * Implements seven full-screen techniques, each of which adds one pass that draws into its own
 * screen-sized target. Soft particles, border and refraction also own an extra layer that other
 * drawing fills: their constructors create its target, their destructors release it, and the pass
 * combines it with the chain input. Before the base update, overrides refresh whatever must follow
 * the frame, such as shared cameras, clear colours or a rebuilt shader. Script setters find the
 * live pass through the compositor and write its fields, whose addresses are registered as pixel
 * constants.
 */
#include "render/technique_single.h"
#include "script/check_stage_script.h"

#include "render/env_mgr.h"
#include "runner/camera_table.h"
#include "zerith/ze_camera.h"
#include "zerith/ze_env.h"
#include "zerith/ze_prim.h"
#include "zerith/ze_screen.h"
#include "zerith/ze_shader_pass.h"

namespace {

// A screen-sized pass at `env` with pixel shader file / entry.
void ScreenPass(CompositionPass* pass, int32_t env, const char* file, const char* entry) {
    // The screen size is read when the pass is constructed, so the target keeps that size until
    // SetTarget is called again.
    pass->SetTarget(env, CompositorScreenWidth(), CompositorScreenHeight());
    pass->SetVertexShader("PostProcessing", "main");
    pass->SetPixelShader(file, entry);
}

// Makes `env`'s target of w x h with the screen rectangle (0, 0, w, h) and centre (w / 2, h / 2).
void MakeLayer(int32_t env, int32_t w, int32_t h) {
    EnvMgr_CreateRenderTarget(env, w, h);
    ZeEnv* layer = EnvMgr_GetEnv(env);
    // A layer without an environment or screen is passed over: the target has been requested, but
    // there is no rectangle to set.
    if (ZeScreen* screen = layer != nullptr ? layer->GetScreen() : nullptr) {
        screen->SetRect(0.0f, 0.0f, float(w), float(h));
        screen->SetCenter(float(w) * 0.5f, float(h) * 0.5f);
    }
}

// `to` looks through `from`'s camera description (nothing when either is missing).
void ShareCamera(ZeCamera* to, const ZeCamera* from) {
    // A source camera without a description leaves the target camera with what it had, rather than
    // replacing it with null. Kind and description are handed over together because they belong to
    // each other.
    if (to != nullptr && from != nullptr && from->GetKxCamera() != nullptr) {
        to->SetKxCamera(from->GetKxCameraKind(), from->GetKxCamera());
    }
}

// Null covers both a missing environment and one without a camera, and ShareCamera accepts it, so
// callers need no test.
ZeCamera* EnvCamera(int32_t env) {
    ZeEnv* e = EnvMgr_GetEnv(env);
    return e != nullptr ? e->GetCamera() : nullptr;
}

// Searches for pass id 0 only, so a pass registered under another id, such as the volume light's
// 1, is not found. The dynamic_cast gives null if that pass has a different type, which turns a
// setter into a no-op instead of writing into the wrong object.
template <class Pass> Pass* PassOf(int32_t techniqueId) {
    CompositorManager* manager = GetCompositorManager();
    CompositionTechnique* technique = manager != nullptr ? manager->FindTechnique(techniqueId) : nullptr;
    return technique != nullptr ? dynamic_cast<Pass*>(technique->FindPass(0)) : nullptr;
}

} // namespace

// ---- sepia ----------------------------------------------------------------------------------

SepiaPass::SepiaPass(CompositionTechnique* owner) : CompositionPass(owner, 0) {
    ScreenPass(this, ENV_ID_Sepia, "Sepia", "SepiaPS");
    // Registering addresses lets SepiaSetParam change the effect by writing the fields; nothing
    // has to be registered again.
    AddPixelConstant("Intensity", &intensity);
    AddPixelConstant("Depth", &depth);
    AddPixelConstant("Rate", &rate);
}

void SepiaPass::CollectInputs() {
    AddColourInput(GetInputEnvId());
}

SepiaTechnique::SepiaTechnique(CompositorManager* owner) : CompositionTechnique(owner, TN_Sepia) {}

void SepiaTechnique::BuildPasses() {
    AddPass(new SepiaPass(this));
}

// ---- radial blur ----------------------------------------------------------------------------

RadialBlurPass::RadialBlurPass(CompositionTechnique* owner) : CompositionPass(owner, 0) {
    ScreenPass(this, ENV_ID_RadialBlur, "RadialBlur", "main");
    AddPixelConstant("CenterX", &centerX);
    AddPixelConstant("CenterY", &centerY);
    AddPixelConstant("SampleDist", &sampleDist);
    AddPixelConstant("SampleStrength", &sampleStrength);
}

void RadialBlurPass::CollectInputs() {
    AddColourInput(GetInputEnvId());
}

RadialBlurTechnique::RadialBlurTechnique(CompositorManager* owner) : CompositionTechnique(owner, TN_RadialBlur) {}

void RadialBlurTechnique::BuildPasses() {
    AddPass(new RadialBlurPass(this));
}

// ---- colour filter --------------------------------------------------------------------------

ColorFilterPass::ColorFilterPass(CompositionTechnique* owner) : CompositionPass(owner, 0) {
    ScreenPass(this, ENV_ID_ColorFilter, "ColorFilter", "main");
    AddPixelConstant("Red", &red);
    AddPixelConstant("Green", &green);
    AddPixelConstant("Blue", &blue);
    AddPixelConstant("Brightness", &brightness);
    AddPixelConstant("Contrast", &contrast);
    AddPixelConstant("Gamma", &gamma);
    AddPixelConstant("Saturation", &saturation);
    // The define is the inverse of the field: a nonzero colorSpace gives "0" and zero gives "1".
    // This choice is compiled into the shader, unlike the constants above, so builtColorSpace
    // records which value the shader was set up for.
    SetDefine("COLORSPACE", colorSpace != 0 ? "0" : "1");
    builtColorSpace = colorSpace;
}

void ColorFilterPass::Update() {
    // Rebuilding is costly, so it happens only when the field has changed. The raw values are
    // compared, so going from 1 to 2 rebuilds as well, although the define stays "0".
    if (colorSpace != builtColorSpace) {
        ClearDefines();
        SetDefine("COLORSPACE", colorSpace != 0 ? "0" : "1");
        BuildShaders();
        // Recorded right after the build, so one change causes one rebuild and not one per frame.
        builtColorSpace = colorSpace;
    }
    CompositionPass::Update();
}

void ColorFilterPass::CollectInputs() {
    AddColourInput(GetInputEnvId());
}

ColorFilterTechnique::ColorFilterTechnique(CompositorManager* owner) : CompositionTechnique(owner, TN_ColorFilter) {}

void ColorFilterTechnique::BuildPasses() {
    AddPass(new ColorFilterPass(this));
}

// ---- soft particles -------------------------------------------------------------------------

SoftParticlesPass::SoftParticlesPass(CompositionTechnique* owner) : CompositionPass(owner, 0) {
    ScreenPass(this, ENV_ID_SoftParticles, "SoftParticles", "main");
}

void SoftParticlesPass::CollectInputs() {
    AddColourInput(GetInputEnvId());
    // The second colour input is the separate particle layer, which is laid over the chain input
    // here.
    AddColourInput(ENV_ID_GameFizmo);
}

SoftParticlesTechnique::SoftParticlesTechnique(CompositorManager* owner)
    : CompositionTechnique(owner, TN_SoftParticles) {
    // The layer has half the screen's width and height, a quarter of the pixels: 1280 x 720 gives
    // 640 x 360. Odd sizes round down.
    const int32_t w = int32_t(CompositorScreenWidth()) / 2;
    const int32_t h = int32_t(CompositorScreenHeight()) / 2;
    MakeLayer(ENV_ID_GameFizmo, w, h);
}

SoftParticlesTechnique::~SoftParticlesTechnique() {
    EnvMgr_ReleaseRenderTarget(ENV_ID_GameFizmo);
}

void SoftParticlesTechnique::Update() {
    // Repeated each frame so that the layer is seen from the same viewpoint as the game even after
    // the Game camera's description has been replaced.
    ShareCamera(EnvCamera(ENV_ID_GameFizmo), EnvCamera(ENV_ID_Game));
    if (ZeEnv* layer = EnvMgr_GetEnv(ENV_ID_GameFizmo)) {
        // Clearing to black with zero alpha keeps pixels without particles distinguishable from
        // drawn ones when the layer is combined.
        layer->SetClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        layer->SetOwnClearColor(1);
    }
    CompositionTechnique::Update();
}

void SoftParticlesTechnique::BuildPasses() {
    AddPass(new SoftParticlesPass(this));
}

// False without a compositor, without the technique, or while it is disabled, so callers can ask
// at any time.
bool SoftParticles_IsActive() {
    CompositorManager* manager = GetCompositorManager();
    const CompositionTechnique* technique = manager != nullptr ? manager->FindTechnique(TN_SoftParticles) : nullptr;
    return technique != nullptr && technique->enabled;
}

// ---- border ---------------------------------------------------------------------------------

BorderPass::BorderPass(CompositionTechnique* owner) : CompositionPass(owner, 0) {
    ScreenPass(this, ENV_ID_BorderComposer, "Border", "main");
}

void BorderPass::CollectInputs() {
    // Inputs come as two colour and depth pairs, the chain input with ENV_ID_Game's depth and then
    // the border layer with its own, so the shader can compare the two depths.
    AddColourInput(GetInputEnvId());
    AddDepthInput(ENV_ID_Game);
    AddColourInput(ENV_ID_Border);
    AddDepthInput(ENV_ID_Border);
}

BorderTechnique::BorderTechnique(CompositorManager* owner) : CompositionTechnique(owner, TN_Border) {
    MakeLayer(ENV_ID_Border, int32_t(CompositorScreenWidth()), int32_t(CompositorScreenHeight()));
}

BorderTechnique::~BorderTechnique() {
    EnvMgr_ReleaseRenderTarget(ENV_ID_Border);
}

void BorderTechnique::Update() {
    // Changes the Game camera itself, so everything drawn or computed with that camera sees the
    // new near plane. It is applied at each update, so a value set elsewhere lasts only until the
    // next one.
    if (ZeCamera* camera = CameraTableGetCamera(CAM_ID_Game)) {
        camera->SetNear(0.1f);
    }
    CompositionTechnique::Update();
}

void BorderTechnique::BuildPasses() {
    AddPass(new BorderPass(this));
}

// ---- volume light ---------------------------------------------------------------------------

VLVolumeLightPass::VLVolumeLightPass(CompositionTechnique* owner) : CompositionPass(owner, 1) {
    ScreenPass(this, ENV_ID_VolumeLight, "VolumeLight", "VolumeLight");
    AddPixelConstant("ScreenLightPosX", &screenLightPosX);
    AddPixelConstant("ScreenLightPosY", &screenLightPosY);
    AddPixelConstant("Density", &density);
    AddPixelConstant("Weight", &weight);
    AddPixelConstant("Decay", &decay);
    AddPixelConstant("Exposure", &exposure);
}

void VLVolumeLightPass::Update() {
    // Both coordinates are overwritten at each update, so the light position is fixed and a value
    // written from outside never reaches the shader.
    screenLightPosX = 0.8f;
    screenLightPosY = 0.5f;
    CompositionPass::Update();
}

void VLVolumeLightPass::CollectInputs() {
    AddColourInput(GetInputEnvId());
}

VLBlendPass::VLBlendPass(CompositionTechnique* owner) : CompositionPass(owner, 2) {
    ScreenPass(this, ENV_ID_VolumeLight, "Blend", "main");
}

void VLBlendPass::CollectInputs() {
    AddColourInput(GetInputEnvId());
}

VolumeLightTechnique::VolumeLightTechnique(CompositorManager* owner) : CompositionTechnique(owner, TN_VolumeLight) {}

void VolumeLightTechnique::BuildPasses() {
    AddPass(new VLVolumeLightPass(this));
}

// ---- refraction -----------------------------------------------------------------------------

RefractionPass::RefractionPass(CompositionTechnique* owner) : CompositionPass(owner, 0) {
    ScreenPass(this, ENV_ID_RefractCombine, "Refraction", "main");
    AddPixelConstant("EnableDepthWritting", &enableDepthWritting);
}

void RefractionPass::Update() {
    // The refraction map must be drawn from the game's viewpoint, or its pixels would not line up
    // with the chain input they distort.
    ShareCamera(CameraTableGetCamera(CAM_ID_RefractMap), CameraTableGetCamera(CAM_ID_Game));
    CompositionPass::Update();
}

void RefractionPass::CollectInputs() {
    AddColourInput(GetInputEnvId());
    AddColourInput(ENV_ID_RefractMap);
    // The switch is a float because it is also a shader constant, hence the comparison with 0.5.
    // The two depth surfaces are bound only when it is on, and always as a pair.
    if (enableDepthWritting > 0.5f) {
        AddDepthInput(ENV_ID_Game);
        AddDepthInput(ENV_ID_RefractMap);
    }
}

RefractionTechnique::RefractionTechnique(CompositorManager* owner) : CompositionTechnique(owner, TN_Refraction) {
    // Full screen size, unlike the half-size particle layer, so map and chain input match pixel
    // for pixel.
    MakeLayer(ENV_ID_RefractMap, int32_t(CompositorScreenWidth()), int32_t(CompositorScreenHeight()));
}

RefractionTechnique::~RefractionTechnique() {
    EnvMgr_ReleaseRenderTarget(ENV_ID_RefractMap);
    // The debug shaders belong to this technique: DrawDebugView creates them on first use and they
    // are given back here.
    ShaderSet_Release(&debugShaders);
}

void RefractionTechnique::BuildPasses() {
    AddPass(new RefractionPass(this));
}

void RefractionTechnique::DrawDebugView(ZeTextureSurface* surface, int32_t column) {
    // Created on demand, so a run that never shows the debug view does not build this shader. The
    // null pixel shader is the sign that it is still to be made.
    if (debugShaders.pixel_shader == nullptr) {
        ShaderSet_CreateDisplayShader(&debugShaders, SHADER_DISPLAY_TEX_PCF);
    }
    ZeEnv* env = EnvMgr_SetCurrentEnv(ENV_ID_DebugEnv);
    if (env == nullptr) {
        return;
    }
    // Each view is 256 wide with a one-pixel gap, aligned to the bottom edge. On a screen 720
    // high, column 2 covers x 514 to 770 and y 464 to 720.
    const float x = 257.0f * float(column);
    const float y = float(CompositorScreenHeight()) - 256.0f;
    ZePrimVertexTC quad[4];
    for (int k = 0; k < 4; ++k) {
        // Bit 0 of k selects right and bit 1 selects the lower edge, giving top left, top right,
        // bottom left, bottom right, the zigzag order of a triangle strip. Texture coordinates use
        // the same bits, so the image is not mirrored.
        const bool right = (k & 1) != 0;
        const bool low = (k & 2) != 0;
        quad[k] = ZePrimVertexTC{x + (right ? 256.0f : 0.0f), y + (low ? 256.0f : 0.0f), -1.0f, right ? 1.0f : 0.0f,
                                 low ? 1.0f : 0.0f, 0xFFFFFFFFu};
    }
    ZeShaderPassBegin();
    ZeShaderPassSetShaderBlock(&debugShaders);
    ZeShaderPassSetSurface(surface);
    ZeShaderPassSetMode(ZE_PASS_MODE_SHADER, 0);
    ZeShaderPassAddTexturedPrims(quad, 4, 4, nullptr);
    ZeShaderPassEnd();
}

// ---- factories and script setters -----------------------------------------------------------

CompositionTechnique* CreateSepiaTechnique(CompositorManager* manager) {
    return new SepiaTechnique(manager);
}
CompositionTechnique* CreateRadialBlurTechnique(CompositorManager* manager) {
    return new RadialBlurTechnique(manager);
}
CompositionTechnique* CreateColorFilterTechnique(CompositorManager* manager) {
    return new ColorFilterTechnique(manager);
}
// Creating this technique already makes its layer target, because the constructor does so; the
// border and refraction factories behave alike. The environment manager therefore has to be ready
// before the call, not just before BuildPasses.
CompositionTechnique* CreateSoftParticlesTechnique(CompositorManager* manager) {
    return new SoftParticlesTechnique(manager);
}
CompositionTechnique* CreateBorderTechnique(CompositorManager* manager) {
    return new BorderTechnique(manager);
}
CompositionTechnique* CreateVolumeLightTechnique(CompositorManager* manager) {
    return new VolumeLightTechnique(manager);
}
CompositionTechnique* CreateRefractionTechnique(CompositorManager* manager) {
    return new RefractionTechnique(manager);
}

// Values are stored as given, without a range check. If no sepia pass exists at the time of the
// call they are dropped, not kept for a pass created later.
void SepiaSetParam(float intensity, float depth, float rate) {
    // While a stage script is only being checked, its calls must not alter the running effect.
    if (IsCheckStageScriptEnabled()) {
        return;
    }
    if (SepiaPass* pass = PassOf<SepiaPass>(TN_Sepia)) {
        pass->intensity = intensity;
        pass->depth = depth;
        pass->rate = rate;
    }
}

void RadialBlurSetParam(float centerX, float centerY, float sampleDist, float sampleStrength) {
    if (IsCheckStageScriptEnabled()) {
        return;
    }
    // Follows the same path as SepiaSetParam: all four values are replaced together, so a script
    // has to pass the ones it wants to keep as well.
    if (RadialBlurPass* pass = PassOf<RadialBlurPass>(TN_RadialBlur)) {
        pass->centerX = centerX;
        pass->centerY = centerY;
        pass->sampleDist = sampleDist;
        pass->sampleStrength = sampleStrength;
    }
}
