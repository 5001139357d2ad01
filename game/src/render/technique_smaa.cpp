/*
 * Sets up anti-aliasing as a chain: three edge passes share one target, a weight pass turns the
 * edges and two computed lookup textures into blending weights, and a last pass combines those
 * weights with the chain's image. BuildPasses drives the set-up, since the passes exist first,
 * then the textures and definitions, and then each pass is initialised again with those
 * definitions. The technique owns both textures, and the weight pass fetches their pointers when
 * it lists its inputs. The table builders need no graphics device; only MakeLookup copies their
 * bytes into a texture.
 */
#include "render/technique_smaa.h"

#include "render/env_mgr.h"
#include "zerith/ze_env.h"
#include "zerith/ze_texture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// The order must follow the SMAA_PRESET_INDEX values, because PresetName indexes this array
// directly and checks against a literal 5.
const char* const kPresetNames[] = {"SMAA_PRESET_LOW", "SMAA_PRESET_MEDIUM", "SMAA_PRESET_HIGH",
                                    "SMAA_PRESET_ULTRA", "SMAA_PRESET_CUSTOM"};

constexpr int32_t kCell = 16;             // texels per distance axis of a pattern cell
constexpr int32_t kKinds = 5;             // crossing kinds per axis of the grid (kind 4: none)
constexpr int32_t kBand = kCell * kKinds; // 80: one grid
// Shift in pixels for each band of 80 rows. The seven entries fill the texture's height exactly (7
// x 80 = 560), so adding or removing one means changing SMAA_AREA_HEIGHT and the band loop too.
constexpr float kBandOffsets[7] = {0.0f, -0.25f, 0.25f, -0.125f, 0.125f, -0.375f, 0.375f};

// Height of the boundary at an end, positive towards the neighbour.
float EndHeight(int32_t kind) {
    // SMAA_CROSS_BOTH shares the zero of SMAA_CROSS_NONE: crossings on both sides pull the
    // boundary equally each way.
    switch (kind) {
    case SMAA_CROSS_PIXEL:
        return -0.5f;
    case SMAA_CROSS_NEIGHBOUR:
        return 0.5f;
    default:
        return 0.0f;
    }
}

// Release may hand back a container, which then has to be deleted here. The pointer is cleared
// through the reference, so a second call does nothing.
void ReleaseSurface(ZeTextureSurface*& surface) {
    if (surface != nullptr) {
        if (ZeContainer* unmanaged = surface->Release()) {
            delete unmanaged;
        }
        surface = nullptr;
    }
}

// A dynamic texture of the format (16 = one channel, 17 = two) filled with `texels` (row by
// row, `bytes` per texel); null when the texture could not be made or written.
ZeTextureSurface* MakeLookup(int32_t width, int32_t height, uint32_t format, int32_t bytes,
                             const std::vector<uint8_t>& texels) {
    auto* surface =
        new (std::nothrow) ZeTextureSurface(uint32_t(width), uint32_t(height), ZE_TEXTYPE_BUFFER | format);
    if (surface == nullptr) {
        return nullptr;
    }
    plat::GfxTexture* texture = surface->GetTexture();
    plat::GfxLockedRect locked{};
    if (surface->IsFailed() || texture == nullptr ||
        plat::GfxFailed(texture->LockRect(0, &locked, nullptr, 0)) || locked.bits == nullptr) {
        ReleaseSurface(surface);
        return nullptr;
    }
    const size_t row = size_t(width) * size_t(bytes);
    for (int32_t y = 0; y < height; ++y) {
        // Copied row by row because the locked pitch can be wider than the packed row of width x
        // bytes.
        std::memcpy(static_cast<uint8_t*>(locked.bits) + size_t(y) * size_t(locked.pitch),
                    texels.data() + size_t(y) * row, row);
    }
    texture->UnlockRect(0);
    return surface;
}

uint8_t ToByte(float v) {
    // Clamping comes first so that the cast to a byte cannot wrap; halves round up, so 0.5 becomes
    // 127.5 and then 128.
    return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

} // namespace

// ---- lookup tables ---------------------------------------------------------------------------

SMAAShares SMAA_AreaShares(int32_t e1, int32_t e2, int32_t d1, int32_t d2, float offset) {
    SMAAShares shares{0.0f, 0.0f};
    if (d1 < 0 || d2 < 0) {
        return shares;
    }
    const float hl = EndHeight(e1);
    const float hr = EndHeight(e2);
    // This test precedes the offset, so a run with two flat ends stays at zero shares in every
    // band, not only in the band with offset 0.
    if (hl == 0.0f && hr == 0.0f) {
        return shares; // a straight edge: nothing to re-vectorise
    }
    // The pixel itself counts, so d1 = 3 and d2 = 5 describe a run of 9 pixels.
    const float length = float(d1 + d2 + 1);
    // The boundary's height at x along the run (0 at its start, length at its end).
    auto height = [&](float x) {
        float h;
        // Both ends bend to the same side: the boundary falls to zero at the middle and rises
        // again. For two ends of -0.5 and length 4 it is -0.5 at x = 0, -0.25 at x = 1 and 0 at x
        // = 2.
        if (hl != 0.0f && hr != 0.0f && (hl > 0.0f) == (hr > 0.0f)) {
            const float half = length * 0.5f;
            h = x < half ? hl * (half - x) / half : hr * (x - half) / half;
        } else if (hl != 0.0f && hr != 0.0f) {
            // Ends on opposite sides give one straight line, which passes through zero at the
            // middle of the run before the offset is added.
            h = hl + (hr - hl) * x / length;
        } else if (hl != 0.0f) {
            h = hl * (length - x) / length;
        } else {
            h = hr * x / length;
        }
        return h + offset;
    };
    constexpr int kSamples = 64;
    // Averages the height over the pixel's own span, d1 to d1 + 1, at 64 midpoints. A boundary
    // crossing zero inside the pixel adds to both shares. With e1 = SMAA_CROSS_PIXEL, e2 none and
    // d1 = d2 = 0, the height runs from -0.5 to 0, so intoPixel is 0.25.
    for (int i = 0; i < kSamples; ++i) {
        const float h = height(float(d1) + (float(i) + 0.5f) / kSamples);
        if (h > 0.0f) {
            shares.intoNeighbour += std::min(h, 1.0f) / kSamples;
        } else {
            shares.intoPixel += std::min(-h, 1.0f) / kSamples;
        }
    }
    return shares;
}

std::vector<uint8_t> SMAA_BuildAreaTexture() {
    std::vector<uint8_t> texels(size_t(SMAA_AREA_WIDTH) * SMAA_AREA_HEIGHT * 2, 0);
    for (int32_t band = 0; band < 7; ++band) {
        for (int32_t y = 0; y < kBand; ++y) {
            for (int32_t x = 0; x < kBand; ++x) {
                const int32_t e1 = x / kCell;
                const int32_t e2 = y / kCell;
                // Kind 4 has no crossing.
                const SMAAShares s = SMAA_AreaShares(e1 < 4 ? e1 : 0, e2 < 4 ? e2 : 0, x % kCell, y % kCell,
                                                     kBandOffsets[band]);
                const size_t row = size_t(band * kBand + y) * SMAA_AREA_WIDTH;
                uint8_t* orthogonal = &texels[(row + size_t(x)) * 2];
                orthogonal[0] = ToByte(s.intoNeighbour);
                orthogonal[1] = ToByte(s.intoPixel);
                // A diagonal run's boundary rises half as much per pixel.
                uint8_t* diagonal = &texels[(row + size_t(kBand + x)) * 2];
                // The shares are halved after sampling, offset included: a share of 0.25 is stored
                // as 64 in the orthogonal half and as 32 here.
                diagonal[0] = ToByte(s.intoNeighbour * 0.5f);
                diagonal[1] = ToByte(s.intoPixel * 0.5f);
            }
        }
    }
    return texels;
}

std::vector<uint8_t> SMAA_BuildSearchTexture() {
    std::vector<uint8_t> texels(size_t(SMAA_SEARCH_WIDTH) * SMAA_SEARCH_HEIGHT, 0);
    for (int32_t y = 0; y < SMAA_SEARCH_HEIGHT; ++y) {
        for (int32_t x = 0; x < SMAA_SEARCH_WIDTH; ++x) {
            const float edge = float(x) / float(SMAA_SEARCH_WIDTH - 1);
            const float crossing = float(y) / float(SMAA_SEARCH_HEIGHT - 1);
            // The thresholds fall between texels: 31 / 63 is below 0.5 and 32 / 63 above it, 7 /
            // 15 below and 8 / 15 above. The 255 block is therefore columns 32 to 63 of rows 0 to
            // 7.
            texels[size_t(y) * SMAA_SEARCH_WIDTH + size_t(x)] = edge >= 0.5f && crossing < 0.5f ? 255 : 0;
        }
    }
    return texels;
}

// ---- the technique ---------------------------------------------------------------------------

SMAATechnique::SMAATechnique(CompositorManager* manager) : CompositionTechnique(manager, TN_SMAA) {}

SMAATechnique::~SMAATechnique() {
    ReleaseSurface(areaTexture);
    ReleaseSurface(searchTexture);
}

const char* SMAATechnique::PresetName(int32_t index) {
    return index >= 0 && index < 5 ? kPresetNames[index] : "";
}

void SMAATechnique::BuildPasses() {
    AddPass(new LumaEdgeDetectionPass(this));
    AddPass(new ColorEdgeDetectionPass(this));
    AddPass(new DepthEdgeDetectionPass(this));
    AddPass(new BlendWeightCalculationPass(this));
    AddPass(new NeighborhoodBlendingPass(this));
    // The weight pass already exists at this point, which is fine because it reads the texture
    // pointers in AppendInputs and not in its constructor.
    MakeLookupTextures();
    BuildDefines();
    // Relies on the pass ids being contiguous from luma edges to neighbourhood blending; a pass
    // with an id outside that span would miss the definitions.
    for (int32_t id = SMAA_PASS_LUMA_EDGES; id <= SMAA_PASS_NEIGHBORHOOD; ++id) {
        CompositionPass* pass = FindPass(id);
        if (pass == nullptr) {
            continue;
        }
        // The old state is released before the definitions change, and Initialize comes last so
        // that it sees the complete new set.
        pass->Release();
        pass->ClearDefines();
        for (const auto& define : defineMap) {
            pass->SetDefine(define.first, define.second);
        }
        pass->Initialize();
    }
}

void SMAATechnique::BuildDefines() {
    // Cleared first, otherwise the name of an earlier preset would stay defined beside the new
    // one.
    defineMap.clear();
    // The screen size is written into the shader text as a float2 expression, so a new size
    // reaches the shaders only through another BuildPasses.
    defineMap["SMAA_PIXEL_SIZE"] = "float2(1.0 / " + std::to_string(CompositorScreenWidth()) + ", 1.0 / " +
                                   std::to_string(CompositorScreenHeight()) + ")";
    const char* name = PresetName(preset);
    // A `preset` outside 0..4 adds no quality definition at all; the pixel size is still defined.
    if (*name != '\0') {
        defineMap[name] = "1";
    }
}

void SMAATechnique::MakeLookupTextures() {
    // Only a missing texture is made, so rebuilding the passes keeps the existing one, and a
    // failed attempt, which leaves null, is tried again next time.
    if (areaTexture == nullptr) {
        areaTexture = MakeLookup(SMAA_AREA_WIDTH, SMAA_AREA_HEIGHT, 17, 2, SMAA_BuildAreaTexture());
    }
    if (searchTexture == nullptr) {
        searchTexture = MakeLookup(SMAA_SEARCH_WIDTH, SMAA_SEARCH_HEIGHT, 16, 1, SMAA_BuildSearchTexture());
    }
}

CompositionTechnique* CreateSMAATechnique(CompositorManager* manager) {
    return new (std::nothrow) SMAATechnique(manager);
}

// ---- the passes ------------------------------------------------------------------------------

SMAAPass::SMAAPass(CompositionTechnique* technique, int32_t passId, int32_t env)
    : CompositionPass(technique, passId) {
    // The target size is taken once, at construction.
    SetTarget(env, CompositorScreenWidth(), CompositorScreenHeight());
}

void SMAAPass::CollectInputs() {
    // The switches are set each time inputs are collected. Without an environment or attributes
    // this step is skipped, and the inputs are still listed.
    if (ZeEnv* env = EnvMgr_GetEnv(envId)) {
        if (ZeRenderAttr* attr = env->DetachAttr()) {
            attr->switches[3] = 0;
            attr->switches[4] = 0;
            attr->switches[5] = 0;
            attr->switches[0] = 1;
        }
    }
    AppendInputs();
}

LumaEdgeDetectionPass::LumaEdgeDetectionPass(CompositionTechnique* technique)
    : SMAAPass(technique, SMAA_PASS_LUMA_EDGES, ENV_ID_SMAA_EDGEDETECTION) {
    SetVertexShader("SMAA", "SMAAEdgeDetectionVS");
    SetPixelShader("SMAA", "SMAALumaEdgeDetectionPS");
}

void LumaEdgeDetectionPass::AppendInputs() {
    AddColourInput(GetInputEnvId());
}

ColorEdgeDetectionPass::ColorEdgeDetectionPass(CompositionTechnique* technique)
    : SMAAPass(technique, SMAA_PASS_COLOR_EDGES, ENV_ID_SMAA_EDGEDETECTION) {
    SetVertexShader("SMAA", "SMAAEdgeDetectionVS");
    SetPixelShader("SMAA", "SMAAColorEdgeDetectionPS");
}

void ColorEdgeDetectionPass::AppendInputs() {
    AddColourInput(GetInputEnvId());
}

DepthEdgeDetectionPass::DepthEdgeDetectionPass(CompositionTechnique* technique)
    : SMAAPass(technique, SMAA_PASS_DEPTH_EDGES, ENV_ID_SMAA_EDGEDETECTION) {
    SetVertexShader("SMAA", "SMAAEdgeDetectionVS");
    SetPixelShader("SMAA", "SMAADepthEdgeDetectionPS");
}

void DepthEdgeDetectionPass::AppendInputs() {
    // Depth comes from the game environment itself, not from the chain input that the luma and
    // colour variants read.
    AddDepthInput(ENV_ID_Game);
}

BlendWeightCalculationPass::BlendWeightCalculationPass(CompositionTechnique* technique)
    : SMAAPass(technique, SMAA_PASS_BLEND_WEIGHTS, ENV_ID_SMAA_BLENDWEIGHTCALCULATION) {
    SetVertexShader("SMAA", "SMAABlendingWeightCalculationVS");
    SetPixelShader("SMAA", "SMAABlendingWeightCalculationPS");
}

void BlendWeightCalculationPass::AppendInputs() {
    // All three edge passes target this environment, so the weights do not depend on which of them
    // drew the edges.
    AddColourInput(ENV_ID_SMAA_EDGEDETECTION);
    if (auto* smaa = dynamic_cast<SMAATechnique*>(GetTechnique())) {
        AddInput(PassInput{smaa->areaTexture, PASS_ADDRESS_CLAMP, PASS_FILTER_LINEAR});
        // Point filtering keeps the fetched value at exactly 0 or 255; the area shares vary
        // smoothly and are filtered linearly.
        AddInput(PassInput{smaa->searchTexture, PASS_ADDRESS_CLAMP, PASS_FILTER_POINT});
    }
}

NeighborhoodBlendingPass::NeighborhoodBlendingPass(CompositionTechnique* technique)
    : SMAAPass(technique, SMAA_PASS_NEIGHBORHOOD, ENV_ID_SMAA_NEIGHBORHOODBLENDING) {
    SetVertexShader("SMAA", "SMAANeighborhoodBlendingVS");
    SetPixelShader("SMAA", "SMAANeighborhoodBlendingPS");
}

void NeighborhoodBlendingPass::AppendInputs() {
    // The unfiltered chain image goes in first, followed by the output of the weight pass.
    AddColourInput(GetInputEnvId());
    AddPassInput(SMAA_PASS_BLEND_WEIGHTS);
}
