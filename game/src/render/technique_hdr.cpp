/*
 * Computes the tone-mapped image from two branches that meet in LDRPass. One reduces the chain
 * input's log luminance to a single pixel and adapts it over time; the other extracts bright parts
 * of ENV_ID_Game, shrinks them and blurs them in two directions. Passes find their sources by
 * literal pass ids or by environment ids, so ids, targets and BuildPasses have to be changed
 * together. Overrides of Update fill the constant fields first and call the base last. Enabling
 * the technique also resets the two targets that carry the adaptation between frames.
 */
#include "render/technique_hdr.h"
#include "script/check_stage_script.h"

#include "kx/kx_state.h"
#include "render/env_mgr.h"
#include "zerith/ze_system.h"
#include "zerith/ze_texture.h"

#include <cmath>
#include <string>

// BloomPass::Update reads these three every time, so a new value takes effect at the next update
// without rebuilding anything.
float g_CompositorGaussMultiplier = 0.2f;
float g_CompositorGaussMean = 0.0f;
float g_CompositorGaussStdDev = 1.0f;

// Stores the value unchecked, as the mean and deviation setters do; CompositorBloomWeight handles
// an unusable deviation when it reads it.
void CompositorSetGaussMultiplier(float value) {
    if (IsCheckStageScriptEnabled()) {
        return;
    }
    g_CompositorGaussMultiplier = value;
}

void CompositorSetGaussMean(float value) {
    if (IsCheckStageScriptEnabled()) {
        return;
    }
    g_CompositorGaussMean = value;
}

void CompositorSetGaussStdDev(float value) {
    if (IsCheckStageScriptEnabled()) {
        return;
    }
    g_CompositorGaussStdDev = value;
}

float CompositorBloomWeight(int32_t i) {
    constexpr double kPi = 3.14159265358979323846;
    double sigma = std::fabs(double(g_CompositorGaussStdDev));
    // Written as a negated comparison so that NaN also ends up at 0.05; a plain sigma < 0.05 would
    // let it through. The sign is already gone, so -1 acts as 1.
    if (!(sigma >= 0.05)) {
        sigma = 0.05;
    }
    // With the start values, the centre weight (i = 4, x = 0) is 0.3989 x 0.2, about 0.080, and
    // the outermost ones (x = -1 and 1) about 0.048. The nine then sum to about 0.59, so the
    // multiplier sets the bloom's strength.
    const double x = double(i - 4) * 0.25 - double(g_CompositorGaussMean);
    const double g = std::exp(-(x * x) / (2.0 * sigma * sigma)) / std::sqrt(2.0 * kPi * sigma * sigma);
    return float(g * double(g_CompositorGaussMultiplier));
}

namespace {

float Reciprocal(int32_t value) {
    return value > 0 ? 1.0f / float(value) : 0.0f;
}

} // namespace

// ---- passes ---------------------------------------------------------------------------------

HDRSizedPass::HDRSizedPass(CompositionTechnique* owner, int32_t id, bool withX, bool withY)
    : CompositionPass(owner, id) {
    // The shader file is shared; each derived constructor picks its own entry by setting
    // pixelEntry afterwards.
    SetPixelShader("PostProcessing", "");
    // The flags only decide which constants are registered. Update fills both fields either way.
    if (withX) {
        AddPixelConstant("g_size_x", &sizeX);
    }
    if (withY) {
        AddPixelConstant("g_size_y", &sizeY);
    }
}

void HDRSizedPass::Update() {
    int32_t w = 0;
    int32_t h = 0;
    // Resetting after a failure keeps a half-written size from reaching the shader.
    if (!EnvMgr_GetRenderTargetSize(SizeSource(), &w, &h)) {
        w = 0;
        h = 0;
    }
    sizeX = Reciprocal(w);
    sizeY = Reciprocal(h);
    CompositionPass::Update();
}

// Pass id 0 is what DownSamplePass looks up, both for its input and for its size.
BrightPassPass::BrightPassPass(CompositionTechnique* owner) : HDRSizedPass(owner, 0, true, true) {
    SetTarget(ENV_ID_HDR, 1024, 1024);
    pixelEntry = "BrightPass";
    AddPixelConstant("fBrightPassThreshold", &threshold);
}

int32_t BrightPassPass::SizeSource() const {
    return ENV_ID_Game;
}

// Reads ENV_ID_Game directly rather than the chain input, so techniques placed earlier in the
// chain do not change what blooms.
void BrightPassPass::CollectInputs() {
    AddColourInput(ENV_ID_Game, PASS_FILTER_LINEAR);
}

LogPass::LogPass(CompositionTechnique* owner) : HDRSizedPass(owner, 1, true, true) {
    SetTarget(ENV_ID_LOG_256, 256, 256);
    pixelEntry = "Log";
}

int32_t LogPass::SizeSource() const {
    return GetInputEnvId();
}

void LogPass::CollectInputs() {
    AddColourInput(GetInputEnvId(), PASS_FILTER_POINT);
}

SmallPass::SmallPass(CompositionTechnique* owner, int32_t id, int32_t env, uint32_t size)
    : HDRSizedPass(owner, id, true, true) {
    SetTarget(env, size, size);
    pixelEntry = "Small";
}

// Relies on the log environments having consecutive ids from ENV_ID_LOG_256 down to ENV_ID_LOG_1
// in reduction order. An id inserted between them would make a reduction read the wrong image.
int32_t SmallPass::SizeSource() const {
    return envId - 1;
}

void SmallPass::CollectInputs() {
    AddColourInput(envId - 1, PASS_FILTER_POINT);
}

// Each step divides the side by four: 256, 64, 16, 4, 1. Pass 5 thus holds the average that
// AdaptedPass reads.
Small64Pass::Small64Pass(CompositionTechnique* owner) : SmallPass(owner, 2, ENV_ID_LOG_64, 64) {}
Small16Pass::Small16Pass(CompositionTechnique* owner) : SmallPass(owner, 3, ENV_ID_LOG_16, 16) {}
Small4Pass::Small4Pass(CompositionTechnique* owner) : SmallPass(owner, 4, ENV_ID_LOG_4, 4) {}
Small1Pass::Small1Pass(CompositionTechnique* owner) : SmallPass(owner, 5, ENV_ID_LOG_1, 1) {}

AdaptedPass::AdaptedPass(CompositionTechnique* owner) : CompositionPass(owner, 6) {
    SetTarget(ENV_ID_LOG_ADAPTED, 1, 1);
    SetPixelShader("PostProcessing", "Adapted");
    AddPixelConstant("g_adapted", &adapted);
}

// Pass 7 runs after this one, so its target still holds the preceding frame's adapted value while
// pass 5 holds the current average.
void AdaptedPass::CollectInputs() {
    AddPassInput(5, PASS_FILTER_POINT);
    AddPassInput(7, PASS_FILTER_POINT);
}

// Keeps a copy of pass 6 for the next frame, since a pass cannot sample the target it is drawing
// to.
PrevPass::PrevPass(CompositionTechnique* owner) : CompositionPass(owner, 7) {
    SetTarget(ENV_ID_LOG_PREV, 1, 1);
    SetPixelShader("PostProcessing", "Through");
}

void PrevPass::CollectInputs() {
    AddPassInput(6, PASS_FILTER_POINT);
}

DownSamplePass::DownSamplePass(CompositionTechnique* owner) : HDRSizedPass(owner, 8, true, true) {
    SetTarget(ENV_ID_DOWNSAMPLE, 256, 256);
    pixelEntry = "DownSample";
}

int32_t DownSamplePass::SizeSource() const {
    const CompositionPass* source = technique != nullptr ? technique->FindPass(0) : nullptr;
    // With no source pass there is no environment to measure; a failed lookup of -1 makes Update
    // set both steps to 0.
    return source != nullptr ? source->envId : -1;
}

void DownSamplePass::CollectInputs() {
    AddPassInput(0, PASS_FILTER_LINEAR);
}

BloomPass::BloomPass(CompositionTechnique* owner, int32_t id, int32_t env, bool horizontal)
    : HDRSizedPass(owner, id, horizontal, !horizontal) {
    SetTarget(env, 256, 256);
    pixelEntry = horizontal ? "HorizontalBlur" : "VerticalBlur";
    for (int i = 0; i < 9; ++i) {
        AddPixelConstant("BloomWeights[" + std::to_string(i) + "]", &weights[i]);
    }
}

void BloomPass::Update() {
    for (int i = 0; i < 9; ++i) {
        weights[i] = CompositorBloomWeight(i);
    }
    HDRSizedPass::Update();
}

HBloomPass::HBloomPass(CompositionTechnique* owner) : BloomPass(owner, 9, ENV_ID_HBLOOM, true) {}

// The size is found through pass 8 but the image through ENV_ID_DOWNSAMPLE. Both mean the same
// target and must stay in agreement, as must pass 9 and ENV_ID_HBLOOM in VBloomPass.
int32_t HBloomPass::SizeSource() const {
    const CompositionPass* source = technique != nullptr ? technique->FindPass(8) : nullptr;
    return source != nullptr ? source->envId : -1;
}

void HBloomPass::CollectInputs() {
    AddColourInput(ENV_ID_DOWNSAMPLE, PASS_FILTER_LINEAR);
}

VBloomPass::VBloomPass(CompositionTechnique* owner) : BloomPass(owner, 10, ENV_ID_VBLOOM, false) {}

int32_t VBloomPass::SizeSource() const {
    const CompositionPass* source = technique != nullptr ? technique->FindPass(9) : nullptr;
    return source != nullptr ? source->envId : -1;
}

void VBloomPass::CollectInputs() {
    AddColourInput(ENV_ID_HBLOOM, PASS_FILTER_LINEAR);
}

LDRPass::LDRPass(CompositionTechnique* owner) : CompositionPass(owner, 11) {
    SetTarget(ENV_ID_LDR, CompositorScreenWidth(), CompositorScreenHeight());
    SetPixelShader("PostProcessing", "FinalPass");
    AddPixelConstant("g_tone_map", &toneMapValue);
    AddPixelConstant("fExposure", &exposure);
    AddPixelConstant("white", &white);
    AddPixelConstant("fLuminanceUpper", &luminanceUpper);
    AddPixelConstant("fLuminanceLower", &luminanceLower);
}

void LDRPass::Update() {
    // The switch is an integer but the constant is a float, so any nonzero value is passed on as
    // 1.
    toneMapValue = toneMap != 0 ? 1.0f : 0.0f;
    CompositionPass::Update();
}

void LDRPass::CollectInputs() {
    AddColourInput(GetInputEnvId(), PASS_FILTER_LINEAR);
    // Uses this frame's adapted luminance from pass 6, not the copy in pass 7.
    AddPassInput(6, PASS_FILTER_LINEAR);
    AddPassInput(10, PASS_FILTER_LINEAR);
}

// ---- technique ------------------------------------------------------------------------------

HDRTechnique::HDRTechnique(CompositorManager* owner) : CompositionTechnique(owner, TN_HDR) {}

void HDRTechnique::BuildPasses() {
    AddPass(new BrightPassPass(this));
    AddPass(new LogPass(this));
    AddPass(new Small64Pass(this));
    AddPass(new Small16Pass(this));
    AddPass(new Small4Pass(this));
    AddPass(new Small1Pass(this));
    AddPass(new AdaptedPass(this));
    AddPass(new PrevPass(this));
    AddPass(new DownSamplePass(this));
    AddPass(new HBloomPass(this));
    AddPass(new VBloomPass(this));
    AddPass(new LDRPass(this));
}

void HDRTechnique::SetEnabled(bool flag) {
    CompositionTechnique::SetEnabled(flag);
    if (!flag) {
        return;
    }
    // Clearing needs other frame buffers bound, so the one in use is remembered and put back at
    // the end.
    ZeFBOFrameBuffer* remembered = ZeFBOGetCurrent();
    if (remembered != nullptr) {
        remembered->Unbind();
    }
    plat::GfxDevice* device = kxGetDevice();
    // Both halves of the feedback loop are cleared, so adaptation restarts from a fixed colour
    // instead of a luminance left from when the technique last ran.
    for (int32_t passId : {6, 7}) {
        const CompositionPass* pass = FindPass(passId);
        ZeFBOFrameBuffer* frame = pass != nullptr ? EnvMgr_GetEnvFrameBuffer(pass->envId) : nullptr;
        // A missing pass counts as a failure too, so the passes and their frame buffers must exist
        // before the technique is enabled.
        if (frame == nullptr || frame->Bind() == 0) {
            ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_FRAME_SETUP);
            return;
        }
        if (device != nullptr) {
            device->Clear(0, nullptr, plat::kGfxClearTarget | plat::kGfxClearZBuffer | plat::kGfxClearStencil,
                          kHDRAdaptClearColour, 1.0f, 0);
        }
        frame->Unbind();
    }
    if (remembered != nullptr) {
        remembered->Bind();
    }
}

CompositionTechnique* CreateHDRTechnique(CompositorManager* manager) {
    return new HDRTechnique(manager);
}
