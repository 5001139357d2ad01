// The blur pass's manager: blends a blurred copy of the game picture over it with a strength
// that can fade towards a target and fall back to zero after a set time. Each frame with a
// strength above 0 it renders ENV_ID_Game's colour target through the "Blur" shaders into
// ENV_ID_Blur, then draws that target over ENV_ID_Game with alpha = strength. The game's flow
// never creates it, so in play the global stays null and the entry points do nothing.
//
// Contract
// - One global instance, made by CBlurMgr::Create; every BlurMgr_ setter does nothing without it.
// - Strength, target and times are in 60 Hz frames scaled by the game speed (GetFrameDeltaGS).
// - Main thread only; creating it compiles shaders (needs a graphics context).
#pragma once

#include "render/shader_set.h"
#include "rovane/rv_task.h"

class CBlurMgr : public RvTask {
public:
    // A child task of `parent` published as g_CBlurMgr; an existing manager is answered instead.
    // Null for a null parent.
    static CBlurMgr* Create(RvTask* parent);

    // Makes ENV_ID_Blur's target at the render size with its screen and camera aspect, and
    // compiles "Blur" (entry "main") into `shaders`; becomes the global instance.
    explicit CBlurMgr(RvTask* parent);
    // A detached record: no task parent, not the global instance, no target and no shaders. Its
    // update and draw still follow the fields, so a caller can hold blur values without the pass.
    CBlurMgr();
    // The global's release of the targets of ENV_ID_Blur and ENV_ID_Game, the device's shaders
    // unbound, the shader set released.
    ~CBlurMgr() override;

    // The timer, then the strength one fade step towards the target.
    void Update() override;
    // Only while strength > 0: the blur pass into ENV_ID_Blur and its overlay on ENV_ID_Game.
    void Draw() override;

    float strength = 0.0f;
    float targetStrength = 0.0f;
    float fadeSpeed = 0.1f; // change of strength per 60 Hz frame
    int timed = 0;
    float duration = 0.0f; // 60 Hz frames
    float elapsed = 0.0f;
    CShaderSet shaders;
};

// The global blur manager, or null when none exists.
extern CBlurMgr* g_CBlurMgr;

// Every setter does nothing without a manager.
// strength = target = the value.
void BlurMgr_SetBlur(float strength);
// The strength moves towards the target by `speed` per frame.
void BlurMgr_FadeBlur(float target, float speed);
// The blur falls back to 0 after `frames` frames.
void BlurMgr_SetBlurTime(float frames);
// True while no manager exists.
bool BlurMgr_IsAbsent();
// The overlay's colour for a strength: alpha trunc(strength x 255) over white.
uint32_t BlurMgr_OverlayColour(float strength);
