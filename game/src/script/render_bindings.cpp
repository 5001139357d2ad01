/*
 * Connects scripts to the light manager and the fog, and publishes the environment and light scene
 * ids as Lua constants. A wrapper checks its arguments before it reads them, and the light
 * wrappers also need g_pLightMgr: without it the setters do nothing and the two motion frame
 * getters answer 0. Colours, positions and directions arrive as separate numbers and are gathered
 * into local arrays of three floats that live only for the call.
 */
#include "script/render_bindings.h"

#include "render/env_mgr.h"
#include "render/fog_mgr.h"
#include "render/light_mgr.h"
#include "script/script_glue.h"
#include "zerith/ze_scalar.h"

#include <tolua++.h>

#include <cstdint>
#include <string>

namespace {

using namespace script_glue;

// Fade length for a parallel light: the common scene changes at once with 0 frames, other scenes
// take LIGHT_SCRIPT_FADE_FRAMES. LightSetGlobalAmbient does not use this and passes the fade
// length for the common scene too.
float SceneFrames(int32_t scene) {
    return scene == LIGHTSCENE_COMMON ? 0.0f : LIGHT_SCRIPT_FADE_FRAMES;
}

int tolua_LightInit00(lua_State* L) {
    if (CheckNumbers(L, "LightInit", 0) && g_pLightMgr != nullptr) {
        g_pLightMgr->Init();
    }
    return 0;
}

int tolua_LightFinish00(lua_State* L) {
    if (CheckNumbers(L, "LightFinish", 0) && g_pLightMgr != nullptr) {
        g_pLightMgr->Finish();
    }
    return 0;
}

int tolua_LightSetGlobalAmbient00(lua_State* L) {
    if (CheckNumbers(L, "LightSetGlobalAmbient", 4) && g_pLightMgr != nullptr) {
        const float colour[3] = {Num(L, 2), Num(L, 3), Num(L, 4)};
        g_pLightMgr->SetAmbient(Int(L, 1), colour, LIGHT_SCRIPT_FADE_FRAMES);
    }
    return 0;
}

// LightSetParallelLight (scene, slot, r, g, b, dx, dy, dz) or, with nine numbers, (scene, slot,
// r, g, b, convention, ax, ay, az) with the direction made from angles in degrees.
int tolua_LightSetParallelLight00(lua_State* L) {
    tolua_Error err;
    // The nine-number form is tried first, and its failure is not reported because the call may
    // still fit the eight-number form. Both checks share err, so the reported error is the one
    // from the second check.
    const bool angles = CheckNumbers(L, 9, 0, &err);
    if (!angles && !CheckNumbers(L, 8, 0, &err)) {
        ReportError(L, "LightSetParallelLight", &err);
        return 0;
    }
    if (g_pLightMgr == nullptr) {
        return 0;
    }
    const int32_t scene = Int(L, 1);
    const float colour[3] = {Num(L, 3), Num(L, 4), Num(L, 5)};
    // With nine numbers this first holds the convention and two angles, for example {1, 90, 0},
    // which is no direction. The conversion below has to replace it before SetDirectional, so a
    // false result leaves the light unchanged.
    float direction[3] = {Num(L, 6), Num(L, 7), Num(L, 8)};
    if (angles && !LightMgr_DirectionFromAngles(Int(L, 6), Num(L, 7), Num(L, 8), Num(L, 9), direction)) {
        return 0; // no direction for another convention
    }
    g_pLightMgr->SetDirectional(scene, Int(L, 2), colour, direction, SceneFrames(scene));
    return 0;
}

int tolua_LightSetPointLight00(lua_State* L) {
    if (CheckNumbers(L, "LightSetPointLight", 10) && g_pLightMgr != nullptr) {
        const float colour[3] = {Num(L, 3), Num(L, 4), Num(L, 5)};
        const float position[3] = {Num(L, 6), Num(L, 7), Num(L, 8)};
        g_pLightMgr->SetPoint(Int(L, 1), Int(L, 2), colour, position, Num(L, 9), Num(L, 10));
    }
    return 0;
}

int tolua_LightOff00(lua_State* L) {
    if (CheckNumbers(L, "LightOff", 2) && g_pLightMgr != nullptr) {
        g_pLightMgr->LightOff(Int(L, 1), Int(L, 2));
    }
    return 0;
}

int tolua_LightSetMotion00(lua_State* L) {
    if (CheckNumbers(L, "LightSetMotion", 4) && g_pLightMgr != nullptr) {
        g_pLightMgr->SetMotion(Int(L, 1), Int(L, 2), Int(L, 3), Int(L, 4));
    }
    return 0;
}

int tolua_LightResetMotion00(lua_State* L) {
    if (CheckNumbers(L, "LightResetMotion", 2) && g_pLightMgr != nullptr) {
        g_pLightMgr->ResetMotion(Int(L, 1), Int(L, 2));
    }
    return 0;
}

int tolua_LightGetMotionFrame00(lua_State* L) {
    if (!CheckNumbers(L, "LightGetMotionFrame", 2)) {
        return 0;
    }
    // A script that calculates with the result gets a number even when there is no light manager;
    // only a failed argument check returns nothing.
    return PushNumber(L, g_pLightMgr != nullptr ? g_pLightMgr->GetMotionFrame(Int(L, 1), Int(L, 2)) : 0.0f);
}

int tolua_LightSetMotionFrame00(lua_State* L) {
    if (CheckNumbers(L, "LightSetMotionFrame", 3) && g_pLightMgr != nullptr) {
        g_pLightMgr->SetMotionFrame(Int(L, 1), Int(L, 2), Num(L, 3));
    }
    return 0;
}

int tolua_LightGetMaxMotionFrame00(lua_State* L) {
    if (!CheckNumbers(L, "LightGetMaxMotionFrame", 2)) {
        return 0;
    }
    return PushNumber(L,
                      g_pLightMgr != nullptr ? g_pLightMgr->GetMaxMotionFrame(Int(L, 1), Int(L, 2)) : 0.0f);
}

int tolua_LightAddEffect00(lua_State* L) {
    if (CheckNumbers(L, "LightAddEffect", 8) && g_pLightMgr != nullptr) {
        const float colour[3] = {Num(L, 1), Num(L, 2), Num(L, 3)};
        const float position[3] = {Num(L, 4), Num(L, 5), Num(L, 6)};
        // The owner is a random number cast to a pointer. It serves only as an identity and must
        // not be dereferenced. It is not returned, so the script has no handle to this light.
        const intptr_t owner = ZeRandInt(32767);
        g_pLightMgr->AddEffectLight(reinterpret_cast<const void*>(owner), colour, position, Num(L, 7),
                                    Num(L, 8));
    }
    return 0;
}

int tolua_FogSetParam00(lua_State* L) {
    if (CheckNumbers(L, "FogSetParam", 5)) {
        FogSetParam(Num(L, 1), Num(L, 2), Num(L, 3), Num(L, 4), Num(L, 5));
    }
    return 0;
}

// The position in this list is the id: entry 0 becomes ENV_ID_RenderTex0 = 0 and entry 5 becomes
// ENV_ID_Blur = 5. A new id therefore needs its name at the same position. Too few names would
// leave null pointers at the end, which the registration loop would append to a string; too many
// do not compile.
const char* const kEnvIdNames[ENV_ID_COUNT] = {
    "RenderTex0",
    "RenderShadow0_Sub0",
    "RenderShadow0_Sub1",
    "RenderShadow1_Sub0",
    "RenderShadow1_Sub1",
    "Blur",
    "UIObject",
    "UISprBG",
    "GamePre",
    "Game",
    "GamePost",
    "GameFizmo",
    "DOFSelect",
    "DOFHBloom",
    "DOFVBloom",
    "DOFCompose",
    "SoftParticles",
    "Glare1",
    "Glare2",
    "Glare3",
    "Glare4",
    "PEffect1",
    "PEffect2",
    "PEffect3",
    "PostEffect",
    "VolumeLight",
    "HDR",
    "LOG_256",
    "LOG_64",
    "LOG_16",
    "LOG_4",
    "LOG_1",
    "LOG_ADAPTED",
    "LOG_PREV",
    "DOWNSAMPLE",
    "HBLOOM",
    "VBLOOM",
    "LDR",
    "Border",
    "BorderComposer",
    "ColorFilter",
    "Depth",
    "Sepia",
    "RadialBlur",
    "RefractMap",
    "RefractCombine",
    "SMAA_EDGEDETECTION",
    "SMAA_BLENDWEIGHTCALCULATION",
    "SMAA_NEIGHBORHOODBLENDING",
    "GamePostMark",
    "UINoSpr",
    "UISpr",
    "UISpr2",
    "Credit",
    "UIEnv",
    "DebugEnv",
};

struct SceneConstant {
    const char* name;
    int32_t value;
};

constexpr SceneConstant kLightScenes[] = {
    {"LIGHTSCENE_COMMON", LIGHTSCENE_COMMON}, {"LIGHTSCENE_BG", LIGHTSCENE_BG},
    {"LIGHTSCENE_CHARA", LIGHTSCENE_CHARA},   {"LIGHTSCENE_EFFECT", LIGHTSCENE_EFFECT},
    {"LIGHTSCENE_ETC", LIGHTSCENE_ETC},       {"LIGHTSCENE_SKY", LIGHTSCENE_SKY},
};

} // namespace

void RenderBindings_Register(lua_State* L) {
    // One string is reused for all the names. Lua copies the text during tolua_constant, so
    // overwriting it in the next round does no harm.
    std::string name;
    for (int32_t id = 0; id < ENV_ID_COUNT; ++id) {
        name = "ENV_ID_";
        name += kEnvIdNames[id];
        tolua_constant(L, name.c_str(), id);
    }
    for (const SceneConstant& constant : kLightScenes) {
        tolua_constant(L, constant.name, constant.value);
    }
    // Registration does not touch g_pLightMgr, so it may run before the light manager exists; the
    // wrappers test the pointer at each call.
    tolua_function(L, "LightInit", tolua_LightInit00);
    tolua_function(L, "LightFinish", tolua_LightFinish00);
    tolua_function(L, "LightSetGlobalAmbient", tolua_LightSetGlobalAmbient00);
    tolua_function(L, "LightSetParallelLight", tolua_LightSetParallelLight00);
    tolua_function(L, "LightSetPointLight", tolua_LightSetPointLight00);
    tolua_function(L, "LightOff", tolua_LightOff00);
    tolua_function(L, "LightSetMotion", tolua_LightSetMotion00);
    tolua_function(L, "LightResetMotion", tolua_LightResetMotion00);
    tolua_function(L, "LightGetMotionFrame", tolua_LightGetMotionFrame00);
    tolua_function(L, "LightSetMotionFrame", tolua_LightSetMotionFrame00);
    tolua_function(L, "LightGetMaxMotionFrame", tolua_LightGetMaxMotionFrame00);
    tolua_function(L, "LightAddEffect", tolua_LightAddEffect00);
    tolua_function(L, "FogSetParam", tolua_FogSetParam00);
}
