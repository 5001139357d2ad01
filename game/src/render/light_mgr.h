// The light manager's entry points for the objects that draw. The manager itself (light scenes,
// fades, light motions, effect lights turned into point lights) is not built yet: no manager
// exists, so every function here takes its branch for a missing manager and answers 0.
// Main thread only.
#pragma once

#include "rovane/rv_task.h"
#include "zerith/ze_math.h"

#include <cstdint>

// Light scene ids (the script constants of the same names carry the same numbers).
enum : int32_t {
    LIGHTSCENE_COMMON = 0,
    LIGHTSCENE_BG = 1,
    LIGHTSCENE_CHARA = 2,
    LIGHTSCENE_EFFECT = 3,
    LIGHTSCENE_ETC = 4,
    LIGHTSCENE_SKY = 5,
};

// Switches in the lights of a scene before an object draws; 0 without a manager (nothing
// changes).
int LightMgr_SetLightScene(int32_t scene);

// An effect's point light, keyed by its owner handle: updates the owner's record or appends one.
// `colour` is (r, g, b, a); `start` and `end` are the light's range. 0 without a manager.
int LightMgr_AddEffectLight(const void* owner, const ZeVector* colour, const ZeVector* position, float start,
                            float end);
// Removes every effect light of the owner; 0 without a manager.
int LightMgr_RemoveEffectLight(const void* owner);

// The camera light: its direction (x, y, z, w) and two colours (r, g, b each). Answers 1 with the
// outputs written, or 0 with the outputs untouched (always so without a manager); callers
// preset their defaults, (0, 1, 0, 1.0) for the direction.
int LightMgr_GetCameraLight(ZeVector* direction, ZeVector3* colour0, ZeVector3* colour1);

// The light manager task. This build creates and publishes it only: it holds no light scene yet,
// so the functions above keep their answers for a missing manager.
class CLightMgr : public RvTask {
public:
    // A child task of `parent` published as g_pLightMgr; null for a null parent or a failed
    // allocation.
    static CLightMgr* Create(RvTask* parent);
    explicit CLightMgr(RvTask* parent);
    ~CLightMgr() override;
};

extern CLightMgr* g_pLightMgr;

// Resets light `n` of a kind; the environment colours; nothing in this build.
void LightMgr_ResetLight(int32_t n, int32_t kind);
void LightMgr_SetEnvColor0(float r, float g, float b, float a);
void LightMgr_SetEnvColor1(float r, float g, float b, float w, float x);
