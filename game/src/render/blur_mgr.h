// The blur pass's manager: blends a blurred copy of the game picture over it with a strength
// that can fade and time out. The game's flow never creates it, so the global stays null and
// the entry points below do nothing. Main thread only.
#pragma once

class CBlurMgr {
public:
    float strength = 0.0f;
    float targetStrength = 0.0f;
    float fadeSpeed = 0.1f; // change of strength per 60 Hz frame
    int timed = 0;
    float duration = 0.0f; // 60 Hz frames
    float elapsed = 0.0f;
};

// The global blur manager, or null when none exists (always null in this build).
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
