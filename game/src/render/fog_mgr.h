// The fog manager: distance fog of the game scene, kept in ENV_ID_Game's render attribute (fog
// on bit, start and end distance, mode, density, colour). The functions work only while the
// manager exists (and ENV_ID_Game with it); the settings outlast the manager in the attribute.
// Main thread only.
#pragma once

#include "rovane/rv_task.h"

#include <cstdint>

struct ZeRenderAttr;

class CFogMgr : public RvTask {
public:
    // A child task of `parent` published as g_pFogMgr; null for a null parent or a failed
    // allocation.
    static CFogMgr* Create(RvTask* parent);
    explicit CFogMgr(RvTask* parent);
    ~CFogMgr() override;
};

extern CFogMgr* g_pFogMgr;

// Fog on with colour (r, g, b) and alpha 0; the distances become start and end (mode 0, density
// 1.0) only when they differ. Nothing without the manager or ENV_ID_Game, or while the
// stage-script checker runs.
void FogSetParam(float r, float g, float b, float start, float end);
// Sets (non-zero) or clears the fog-on bit; nothing without the manager or ENV_ID_Game.
void FogMgr_SetFogEnable(int on);
// The fog-on bit of ENV_ID_Game: 1 or 0; 0 without the manager or the environment.
int FogMgr_GetFogEnable();

// The fog colour word of (r, g, b, a), each channel trunc(value x 255): alpha in bits 24-31, red
// 16-23, green 8-15, blue 0-7. Channels are clamped to 0..1 first.
uint32_t FogPackColor(float r, float g, float b, float a);
// Stores the packed colour in the attribute's fog colour bytes.
void FogSetAttrColor(ZeRenderAttr* attr, const float colour[4]);
// The attribute's fog colour word as FogPackColor packs it.
uint32_t FogGetAttrColor(const ZeRenderAttr* attr);
