#include "render/blur_mgr.h"

CBlurMgr* g_CBlurMgr = nullptr;

void BlurMgr_SetBlur(float strength) {
    if (g_CBlurMgr) {
        g_CBlurMgr->strength = strength;
        g_CBlurMgr->targetStrength = strength;
    }
}

void BlurMgr_FadeBlur(float target, float speed) {
    if (g_CBlurMgr) {
        g_CBlurMgr->targetStrength = target;
        g_CBlurMgr->fadeSpeed = speed;
    }
}

void BlurMgr_SetBlurTime(float frames) {
    if (g_CBlurMgr) {
        g_CBlurMgr->timed = 1;
        g_CBlurMgr->duration = frames;
    }
}

bool BlurMgr_IsAbsent() {
    return g_CBlurMgr == nullptr;
}
