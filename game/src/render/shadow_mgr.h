// The shadow manager: up to two shadow lights, each with one or two sub-maps drawn through the
// shadow environments 1-4. This build has the manager's records and the entry points that
// receivers and casters use while they draw; the per-frame placement of the light cameras, the
// texture matrices, clearing and publishing the maps come later, so an enabled light only sets
// render-attribute bits.
//
// Contract
// - One global instance, made by CShadowMgr::Create; every ShadowMgr_ function does nothing and
//   answers 0 or null without it.
// - Light indices 0..1 and sub-map indices 0..1; others are refused (0 or null) by the
//   functions that index the records.
// - Main thread only; receivers and casters call from the draw pass.
#pragma once

#include "rovane/rv_task.h"
#include "zerith/ze_math.h"

#include <cstdint>

class ZeEnv;

// Bits of the render-attribute flags word.
constexpr uint32_t SHADOW_RECEIVE_LIGHT0 = 0x20000;
constexpr uint32_t SHADOW_RECEIVE_LIGHT1 = 0x40000;
constexpr uint32_t SHADOW_RECEIVE_LIGHT0_SUB1 = 0x80000;
constexpr uint32_t SHADOW_RECEIVE_LIGHT1_SUB1 = 0x100000;
constexpr uint32_t SHADOW_CASTER_BIT = 0x200000;
constexpr uint32_t SHADOW_RECEIVE_KEEP = 0xFFE1FFFF; // clears the receiver bits 0x1E0000

struct ShadowLight {
    int32_t enabled;
    int32_t subMapCount; // 1 or 2
    int32_t type;        // 0 directional (orthographic sub-maps), 1 spot
    ZeMatrix view;
    ZeMatrix projection;
    ZeMatrix texMatrix[2];
    float colour[3];
    ZeVector direction;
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

    int32_t disabled = 1;
    int32_t mapsCleared = 0;
    int32_t lightCount = 0;
    uint32_t receiverBits = 0;
    ShadowLight lights[2];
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
