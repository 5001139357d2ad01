// The shadow manager: up to two shadow lights, each with one or two sub-maps of 1024 x 1024
// drawn through the shadow environments 1-4 and their cameras 1-4. Once a receiver has enabled a
// light, every frame places each sub-map's orthographic light camera around a point in front of
// the Game camera, looking along the main light, builds the matrix from Game-camera view space
// into the map's texture space and publishes depth surface, matrix and shadow colour into
// ENV_ID_Game's four projected-texture records (light 0 sub-map 0, light 1 sub-map 0, light 0
// sub-map 1, light 1 sub-map 1), which the standard shaders read for receivers whose attribute
// carries the matching receiver bit. Casters draw themselves again into the sub-map environments
// with the caster bit set.
//
// Contract
// - One global instance, made by CShadowMgr::Create; every ShadowMgr_ function does nothing and
//   answers 0 or null without it.
// - Light indices 0..1 and sub-map indices 0..1; others are refused (0 or null) by the
//   functions that index the records.
// - The light camera never gets a degenerate frame: the light vector starts straight down, a
//   missing or zero main light keeps the last one, and a light along the world up axis takes the
//   world Z axis as its up reference.
// - Main thread only; receivers and casters call from the draw pass.
#pragma once

#include "render/shader_set.h"
#include "rovane/rv_task.h"
#include "zerith/ze_math.h"

#include <cstdint>

class ZeEnv;
class ZeTextureSurface;

// Bits of the render-attribute flags word.
constexpr uint32_t SHADOW_RECEIVE_LIGHT0 = 0x20000;
constexpr uint32_t SHADOW_RECEIVE_LIGHT1 = 0x40000;
constexpr uint32_t SHADOW_RECEIVE_LIGHT0_SUB1 = 0x80000;
constexpr uint32_t SHADOW_RECEIVE_LIGHT1_SUB1 = 0x100000;
constexpr uint32_t SHADOW_CASTER_BIT = 0x200000;
constexpr uint32_t SHADOW_RECEIVE_KEEP = 0xFFE1FFFF; // clears the receiver bits 0x1E0000

// Side of every shadow map in pixels.
constexpr int32_t SHADOW_MAP_SIZE = 1024;
// Depth bias of the texture matrix.
constexpr float SHADOW_DEPTH_BIAS = -0.00025f;
// The value the map clear writes into the first two float values of the attribute.
constexpr float SHADOW_CLEAR_VALUE = -15.0f;

// Per sub-map j: square side in view units, distance of the centre in front of the Game camera,
// distance of the eye behind the centre (the far plane lies 50 beyond it).
struct ShadowSubMapInfo {
    float side;
    float centreDistance;
    float eyeDistance;
};
constexpr ShadowSubMapInfo kShadowSubMapDefaults[2] = {{64.0f, 30.0f, 150.0f}, {256.0f, 150.0f, 750.0f}};

// The record ShadowMgr_SetLight takes.
struct ShadowLightParams {
    int32_t type; // 1 spot, anything else directional
    ZeVector position;
    ZeVector direction;
    int32_t fovy; // angle units, 65536 a turn
    float near_;
    float far_;
    float r, g, b;
};

struct ShadowLight {
    int32_t enabled;
    int32_t subMapCount; // 1 or 2
    int32_t type;        // 0 directional (orthographic sub-maps), 1 spot
    ZeMatrix view;
    ZeMatrix projection;
    ZeMatrix texMatrix[2];
    float colour[3];
    ZeVector direction; // v: the unit vector the light travels along (the eye sits behind the centre)
    float far_;
    float near_;
};

class CShadowMgr : public RvTask {
public:
    // Creates the manager as a child task of `parent` and makes it the global instance; answers
    // it. Disabled until the first ShadowMgr_EnableLight.
    static CShadowMgr* Create(RvTask* parent);

    explicit CShadowMgr(RvTask* parent);
    // Resets both lights and clears the global when it names this manager.
    ~CShadowMgr() override;

    // Recomputes lightCount and receiverBits after light i was switched.
    void UpdateReceiverBits(int32_t i);

    // Nothing while disabled or without the Game camera; else clears the maps once, places the
    // light cameras, builds the matrices of both lights and publishes them.
    void Update() override;

    int32_t disabled = 1;
    int32_t mapsCleared = 0;
    int32_t lightCount = 0;
    uint32_t receiverBits = 0;
    ShadowLight lights[2];
    CShaderSet debugShaders[2]; // depth and compared views of the maps
    ShadowSubMapInfo subMaps[2] = {kShadowSubMapDefaults[0], kShadowSubMapDefaults[1]};
    float clearValue = SHADOW_CLEAR_VALUE;
};

extern CShadowMgr* g_CShadowMgr;

// Environment id of light i, sub-map j: j + 1 for light 0, j + 3 for light 1, 1 for any other
// light.
int32_t ShadowEnvId(int32_t i, int32_t j);

// Matrices to identity, enabled 0, one sub-map, receiver bits recomputed; 1.
int ShadowMgr_ResetLight(int32_t i);
// enabled 1, one sub-map, the manager no longer disabled, receiver bits recomputed; 1.
int ShadowMgr_EnableLight(int32_t i);
int ShadowMgr_IsLightEnabled(int32_t i);
int ShadowMgr_GetSubMapCount(int32_t i);
// The environment of light i, sub-map j (both 0..1); null otherwise.
ZeEnv* ShadowMgr_GetShadowEnv(int32_t i, int32_t j);
// While shadows are on: the environment's attribute flags get the receiver bits (under
// SHADOW_RECEIVE_KEEP); answers 1 (also when shadows are off and nothing changed).
int ShadowMgr_ApplyReceiverBits(ZeEnv* env);
// The environment's receiver bits cleared; 1.
int ShadowMgr_ClearReceiverBits(ZeEnv* env);
// The caster bit set, and cleared again; 1.
int ShadowMgr_BeginCaster(ZeEnv* env);
int ShadowMgr_EndCaster(ZeEnv* env);
// The manager exists and is not disabled.
bool ShadowMgr_IsShadowOn();
uint32_t ShadowMgr_GetReceiverBits();

// Camera-table id of light i, sub-map j: the same numbers as ShadowEnvId.
int32_t ShadowCameraId(int32_t i, int32_t j);
// The depth surface of light i, sub-map j (null before its target exists or out of range).
ZeTextureSurface* ShadowMgr_GetDepthSurface(int32_t i, int32_t j);
// The texture matrix of light i, sub-map j; null out of range.
ZeMatrix* ShadowMgr_GetTextureMatrix(int32_t i, int32_t j);
// Shadow colour (r, g, b) of both lights.
void ShadowMgr_SetColor(float r, float g, float b);
// Side and centre distance of sub-map j (0..1) on both lights; the sub-map screens span side x
// side view units over their 1024 pixels. 1, or 0 out of range.
int ShadowMgr_SetSubMap(float side, float centreDistance, int32_t j);
// Places light i's first camera from the record: a spot (type 1) at the position looking along
// the direction with the record's field of view; any other type 150 units back along the
// direction from the point ahead of the Game camera, with a 45-degree field of view. Both get a
// perspective projection, sub-map 0's texture matrix and the record's colour. 0 without light
// i's first camera or the Game camera, else 1. The per-frame update replaces everything of it
// but the colour.
int ShadowMgr_SetLight(const ShadowLightParams* params, int32_t i);
// Makes the four render targets (1024 x 1024), sets their clear colour white and their clear
// value, and queues one depth-clearing quad in each: 1, or 0 without the manager.
int ShadowMgr_ClearMaps();
// Fills ENV_ID_Game's projected-texture record a + 2j for each light a and sub-map j below its
// count: depth surface, texture matrix, the light's colour (white while the light is off). 1,
// or 0 without the manager or the environment.
int ShadowMgr_Publish();
// Shows the depth of light i, sub-map j as a 256 x 256 quad in ENV_ID_DebugEnv at grid cell
// (column, row) counted from the lower left. For inspection only; 0 when nothing was queued.
int ShadowMgr_DrawDebugView(int32_t i, int32_t j, int32_t column, int32_t row);

// out = T x S x E x projection x lightView x inverse(cameraView) (column-vector order: the
// inverse of the camera view applies first), S scaling by (0.5, -0.5, 1) and T translating by
// (0.5, 0.5, SHADOW_DEPTH_BIAS); E is left out when null. Maps Game-camera view space to the
// map's u, v and biased depth.
void ShadowTextureMatrix(ZeMatrix* out, const ZeMatrix* cameraView, const ZeMatrix* lightView,
                         const ZeMatrix* lightProjection, const ZeMatrix* extra);
