/*
 * Stores strength, target and timing values in the blur manager.
 */
#include "scene/scene_blur.h"

#include "render/blur_mgr.h"

void SceneBlurSetStrength(CBlurMgr* mgr, float strength) {
    if (!mgr) {
        return;
    }
    mgr->strength = strength;
    // Matching the target keeps an earlier fade from pulling the new strength away.
    mgr->targetStrength = strength;
}

void SceneBlurSetTarget(float target, float rate) {
    if (!g_CBlurMgr) {
        return;
    }
    g_CBlurMgr->targetStrength = target;
    g_CBlurMgr->fadeSpeed = rate;
}

void SceneBlurStartTimed(float frames) {
    if (!g_CBlurMgr) {
        return;
    }
    g_CBlurMgr->timed = 1;
    g_CBlurMgr->duration = frames;
}
