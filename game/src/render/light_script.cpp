/*
 * Forwards script light calls to the one light manager, packing loose floats into the arrays its
 * methods take. Most calls first ask ScriptLights for the manager and do nothing, or answer 0,
 * when it gives null. Groups and indices go through unchecked, since the manager itself refuses
 * scenes outside 0..5 and slots outside 0..3. Nothing is stored here; all light state lives in the
 * manager.
 */
#include "render/light_script.h"

#include "render/light_mgr.h"
#include "script/check_stage_script.h"
#include "zerith/ze_scalar.h"

namespace {

// COMMON changes at once, while scenes 1..5 fade. The manager steps fades three times per update,
// so 60 frames last 20 updates at game speed 1.
float SceneFrames(int32_t scene) { return scene == LIGHTSCENE_COMMON ? 0.0f : LIGHT_SCRIPT_FADE_FRAMES; }

// The light manager when the script may change the lights; null otherwise.
CLightMgr* ScriptLights() { return IsCheckStageScriptEnabled() ? nullptr : g_pLightMgr; }

}  // namespace

void LightInit() {
    if (CLightMgr* lights = ScriptLights()) {
        lights->Init();
    }
}

void LightFinish() {
    if (CLightMgr* lights = ScriptLights()) {
        lights->Finish();
    }
}

void LightSetGlobalAmbient(int32_t group, float r, float g, float b) {
    if (CLightMgr* lights = ScriptLights()) {
        const float colour[3] = {r, g, b};
        lights->SetAmbient(group, colour, LIGHT_SCRIPT_FADE_FRAMES);
    }
}

void LightSetParallelLight(int32_t group, int32_t index, float r, float g, float b, float x, float y, float z) {
    if (CLightMgr* lights = ScriptLights()) {
        const float colour[3] = {r, g, b};
        const float direction[3] = {x, y, z};
        lights->SetDirectional(group, index, colour, direction, SceneFrames(group));
    }
}

void LightSetParallelLight(int32_t group, int32_t index, float r, float g, float b, int32_t order, int32_t rx,
                           int32_t ry, int32_t rz) {
    if (g_pLightMgr == nullptr) {
        return;
    }
    float direction[3] = {0.0f, 0.0f, 0.0f};
    // An order other than 0, 1 or 2 yields no direction, so the slot keeps its light and any
    // running fade instead of receiving the zero vector above.
    if (!LightMgr_DirectionFromAngles(order, static_cast<float>(rx), static_cast<float>(ry),
                                      static_cast<float>(rz), direction)) {
        return;
    }
    const float colour[3] = {r, g, b};
    g_pLightMgr->SetDirectional(group, index, colour, direction, SceneFrames(group));
}

void LightSetPointLight(int32_t group, int32_t index, float r, float g, float b, float x, float y, float z,
                        float a1, float a2) {
    if (CLightMgr* lights = ScriptLights()) {
        const float colour[3] = {r, g, b};
        const float position[3] = {x, y, z};
        // SetPoint takes no frame count, unlike SetDirectional; a1 and a2 are the start and end of
        // the light's range.
        lights->SetPoint(group, index, colour, position, a1, a2);
    }
}

void LightOff(int32_t group, int32_t index) {
    if (CLightMgr* lights = ScriptLights()) {
        lights->LightOff(group, index);
    }
}

void LightSetMotion(int32_t group, int32_t index, int32_t bank, int32_t motion) {
    // Tested here rather than through ScriptLights because the check run still has to note which
    // bank the script uses, even though no motion is set.
    if (IsCheckStageScriptEnabled()) {
        CheckStageScript_AccessBank(bank);
        return;
    }
    if (g_pLightMgr != nullptr) {
        g_pLightMgr->SetMotion(group, index, bank, motion);
    }
}

void LightResetMotion(int32_t group, int32_t index) {
    if (CLightMgr* lights = ScriptLights()) {
        lights->ResetMotion(group, index);
    }
}

float LightGetMotionFrame(int32_t group, int32_t index) {
    CLightMgr* lights = ScriptLights();
    // 0 is also a valid frame, so callers cannot tell a missing manager from a motion at frame 0.
    return lights != nullptr ? lights->GetMotionFrame(group, index) : 0.0f;
}

void LightSetMotionFrame(int32_t group, int32_t index, float frame) {
    if (CLightMgr* lights = ScriptLights()) {
        lights->SetMotionFrame(group, index, frame);
    }
}

float LightGetMaxMotionFrame(int32_t group, int32_t index) {
    CLightMgr* lights = ScriptLights();
    return lights != nullptr ? lights->GetMaxMotionFrame(group, index) : 0.0f;
}

// Scene 4 shows only the last three effect lights, in slots 0..2 with the newest first, so a
// fourth pushes the oldest out of the slots.
void LightAddEffect(float r, float g, float b, float x, float y, float z, float a1, float a2) {
    if (CLightMgr* lights = ScriptLights()) {
        const float colour[3] = {r, g, b};
        const float position[3] = {x, y, z};
        // Each effect light gets an owner token of its own.
        const intptr_t owner = ZeRandInt(32767);
        // The pointer is just a number used as the record's key, not an address to read through.
        lights->AddEffectLight(reinterpret_cast<const void*>(owner), colour, position, a1, a2);
    }
}
