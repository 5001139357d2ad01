// The morphological anti-aliasing technique (TN_SMAA): edge detection (luma, colour and depth,
// all into ENV_ID_SMAA_EDGEDETECTION), blending weights (ENV_ID_SMAA_BLENDWEIGHTCALCULATION) and
// neighbourhood blending (ENV_ID_SMAA_NEIGHBORHOODBLENDING), every pass compiled from "SMAA" with
// the screen's pixel size and the quality preset as definitions. The blending-weight pass reads two
// lookup textures that the technique computes itself when its passes are built: the area texture
// (160 x 560, two channels) and the search texture (64 x 16, one channel).
//
// Contract
// - The definitions are fixed when the passes are built: a changed `preset` takes effect at the
//   next BuildPasses.
// - The lookup textures are made once, at the first BuildPasses, and released with the technique.
// - The environment table merges ENV_ID_UIObject into this technique's chain input while it
//   exists (render/env_mgr.h).
// - Main thread only; building needs the graphics device and the environment table.
#pragma once

#include "render/compositor.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class ZeTextureSurface;

// Pass ids of the technique.
enum : int32_t {
    SMAA_PASS_LUMA_EDGES = 0,
    SMAA_PASS_COLOR_EDGES = 1,
    SMAA_PASS_DEPTH_EDGES = 2,
    SMAA_PASS_BLEND_WEIGHTS = 3,
    SMAA_PASS_NEIGHBORHOOD = 4,
};

// Presets (the index into the preset definition names).
enum : int32_t {
    SMAA_PRESET_INDEX_LOW = 0,
    SMAA_PRESET_INDEX_MEDIUM = 1,
    SMAA_PRESET_INDEX_HIGH = 2,
    SMAA_PRESET_INDEX_ULTRA = 3,
    SMAA_PRESET_INDEX_CUSTOM = 4,
};

// Sizes of the lookup textures.
constexpr int32_t SMAA_AREA_WIDTH = 160;
constexpr int32_t SMAA_AREA_HEIGHT = 560;
constexpr int32_t SMAA_SEARCH_WIDTH = 64;
constexpr int32_t SMAA_SEARCH_HEIGHT = 16;

class SMAATechnique : public CompositionTechnique {
public:
    explicit SMAATechnique(CompositorManager* manager);
    // Releases the lookup textures.
    ~SMAATechnique() override;

    // Passes 0..4 at the screen size, the lookup textures when not made yet, then the
    // definitions rebuilt and handed to every pass (each pass released, its defines replaced and
    // initialised again).
    void BuildPasses() override;

    // The preset definition name of `preset` ("SMAA_PRESET_HIGH" for 2); "" outside 0..4.
    static const char* PresetName(int32_t preset);

    int32_t preset = SMAA_PRESET_INDEX_HIGH;
    int32_t settingA = 2; // read by nothing
    int32_t settingB = 1; // read by nothing
    ZeTextureSurface* areaTexture = nullptr;
    ZeTextureSurface* searchTexture = nullptr;
    std::map<std::string, std::string> defineMap;

private:
    void BuildDefines();
    void MakeLookupTextures();
};

// A pass of the technique: before listing its inputs it detaches its environment's render
// attributes, turns off the three post-pass switches and turns on the anti-aliasing switch.
class SMAAPass : public CompositionPass {
public:
    SMAAPass(CompositionTechnique* technique, int32_t passId, int32_t env);
    void CollectInputs() override;

protected:
    virtual void AppendInputs() = 0;
};

class LumaEdgeDetectionPass : public SMAAPass {
public:
    explicit LumaEdgeDetectionPass(CompositionTechnique* technique);

protected:
    void AppendInputs() override;
};

class ColorEdgeDetectionPass : public SMAAPass {
public:
    explicit ColorEdgeDetectionPass(CompositionTechnique* technique);

protected:
    void AppendInputs() override;
};

class DepthEdgeDetectionPass : public SMAAPass {
public:
    explicit DepthEdgeDetectionPass(CompositionTechnique* technique);

protected:
    void AppendInputs() override;
};

// Reads the edges, then the area and search textures when its technique is an SMAATechnique.
class BlendWeightCalculationPass : public SMAAPass {
public:
    explicit BlendWeightCalculationPass(CompositionTechnique* technique);

protected:
    void AppendInputs() override;
};

class NeighborhoodBlendingPass : public SMAAPass {
public:
    explicit NeighborhoodBlendingPass(CompositionTechnique* technique);

protected:
    void AppendInputs() override;
};

// ---- the lookup tables ------------------------------------------------------------------------

// Crossing kinds at an end of an edge run: none, one on the pixel's side of the edge, one on the
// neighbour's side, both.
enum : int32_t {
    SMAA_CROSS_NONE = 0,
    SMAA_CROSS_PIXEL = 1,
    SMAA_CROSS_NEIGHBOUR = 2,
    SMAA_CROSS_BOTH = 3,
};

// The two shares of a pixel that lies d1 pixels from the start and d2 from the end of an edge
// run whose ends have the crossing kinds e1 and e2, under the re-vectorised boundary shifted by
// `offset` pixels towards the neighbour: `intoNeighbour` is the part of the neighbour's side
// that the boundary gives to the pixel's colour, `intoPixel` the part of the pixel that it gives
// to the neighbour's colour (both 0..1 of a pixel).
struct SMAAShares {
    float intoNeighbour;
    float intoPixel;
};
SMAAShares SMAA_AreaShares(int32_t e1, int32_t e2, int32_t d1, int32_t d2, float offset);

// The area texture, row by row, two bytes a texel (first channel intoNeighbour, second
// intoPixel, each x 255): columns 0..79 the orthogonal cells (cell (e1, e2) at column 16 e1 + d1,
// row 16 e2 + d2 for kinds 0..4, kind 4 meaning none), seven bands of 80 rows for the offsets
// 0, -0.25, 0.25, -0.125, 0.125, -0.375, 0.375; columns 80..159 the same cells at half the
// boundary's height (diagonal runs).
std::vector<uint8_t> SMAA_BuildAreaTexture();
// The search texture, row by row, one byte a texel: column x is the fetched edge value x / 63,
// row y the crossing value y / 15; 255 where the run continues (edge at least 0.5, crossing
// below 0.5), else 0.
std::vector<uint8_t> SMAA_BuildSearchTexture();
