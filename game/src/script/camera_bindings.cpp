/*
 * Lets Lua stage scripts drive the game camera through small glue functions. Each one checks its
 * Lua arguments with CheckArgs, converts any it takes, then calls the camera control functions or
 * works on the camera from GameCamera, and returns how many results it left on the Lua stack. A
 * failed check ends the call with no effect on the camera. CameraBindings_Register must run before
 * a script can use these names; it writes the constants and then the functions into the table that
 * tolua has open.
 */
#include "script/camera_bindings.h"

#include "runner/cam_ctrl_mgr.h"
#include "runner/camera_table.h"
#include "runner/camera_types.h"
#include "script/check_stage_script.h"
#include "script/script_glue.h"
#include "zerith/ze_camera.h"

#include <tolua++.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

using namespace script_glue;

// Checks the arguments against `pattern`, one letter each: n a number, b a boolean (upper case:
// optional), nothing after them. Raises the script error of `function` and answers false on a
// mismatch.
bool CheckArgs(lua_State* L, const char* function, const char* pattern) {
    // Walks the pattern and the stack slots together. For "nnBN", slots 1 and 2 must be numbers,
    // slot 3 may be missing or a boolean, slot 4 may be missing or a number, and slot 5 must be
    // empty.
    tolua_Error err;
    int index = 1;
    bool ok = true;
    // The loop stops at the first mismatch, so err still describes that argument when it is
    // reported.
    for (const char* c = pattern; *c != '\0' && ok; ++c, ++index) {
        switch (*c) {
            case 'n': ok = tolua_isnumber(L, index, 0, &err) != 0; break;
            // The third argument of tolua's checks is the optional flag: 1 accepts a slot past the
            // end of the call's arguments.
            case 'N': ok = tolua_isnumber(L, index, 1, &err) != 0; break;
            case 'b': ok = tolua_isboolean(L, index, 0, &err) != 0; break;
            case 'B': ok = tolua_isboolean(L, index, 1, &err) != 0; break;
            default: ok = false; break;
        }
    }
    if (ok) {
        // index now stands one past the last letter, so an empty pattern tests slot 1 and refuses
        // any argument.
        ok = tolua_isnoobj(L, index, &err) != 0;
    }
    if (!ok) {
        ReportError(L, function, &err);
    }
    return ok;
}

// Looked up on every call and may be null, so callers test the result before using it.
ZeCamera* GameCamera() { return CameraTableGetCamera(CAM_ID_Game); }

// One component of the game camera's eye (target false) or target; 0 without the camera.
float GameCameraComponent(bool target, int axis) {
    ZeCamera* camera = GameCamera();
    if (camera == nullptr) {
        return 0.0f;
    }
    const ZeVector* v = target ? camera->GetTarget() : camera->GetPosition();
    // A camera without the vector asked for reads as 0, the same answer as no camera; scripts
    // cannot tell either from a real 0.
    if (v == nullptr) {
        return 0.0f;
    }
    // Axis 0 is x and 1 is y; any other value gives z, so callers pass 2 for it.
    return axis == 0 ? v->x : axis == 1 ? v->y : v->z;
}

int tolua_CameraSetControlMode00(lua_State* L) {
    if (CheckArgs(L, "CameraSetControlMode", "n")) {
        // The 10.0 is fixed here; scripts choose only the mode.
        CameraChangeControlMode(ToInt(tolua_tonumber(L, 1, 0)), 10.0f);
    }
    return 0;
}

int tolua_CameraResetControlMode00(lua_State* L) {
    if (CheckArgs(L, "CameraResetControlMode", "")) {
        // Resetting is a change to CAMCTRL_SLEEP with the same fixed 10.0 as CameraSetControlMode.
        CameraChangeControlMode(CAMCTRL_SLEEP, 10.0f);
    }
    return 0;
}

// CameraSetMotion (bank, motion, interpolate = false, blend = 10.0).
int tolua_CameraSetMotion00(lua_State* L) {
    if (CheckArgs(L, "CameraSetMotion", "nnBN")) {
        // Script and native orders differ: the flag is Lua argument 3 but is passed on after the
        // blend, which is Lua argument 4. A script must therefore give the flag to be able to set
        // the blend.
        const int interpolate = tolua_toboolean(L, 3, 0) != 0 ? 1 : 0;
        CameraStartMotion(ToInt(tolua_tonumber(L, 1, 0)), ToInt(tolua_tonumber(L, 2, 0)), Num(L, 4, 10.0f),
                          interpolate, nullptr);
    }
    return 0;
}

int tolua_CameraResetMotion00(lua_State* L) {
    if (CheckArgs(L, "CameraResetMotion", "")) {
        CameraSetMotionObject(nullptr);
    }
    return 0;
}

int tolua_CameraGetMotionFrame00(lua_State* L) {
    // PushNumber's return value becomes the glue function's result count; a failed check returns 0
    // results.
    return CheckArgs(L, "CameraGetMotionFrame", "") ? PushNumber(L, CameraMotionFrame()) : 0;
}

int tolua_CameraSetMotionFrame00(lua_State* L) {
    if (CheckArgs(L, "CameraSetMotionFrame", "n")) {
        CameraJumpMotionFrame(Num(L, 1));
    }
    return 0;
}

int tolua_CameraGetMaxMotionFrame00(lua_State* L) {
    return CheckArgs(L, "CameraGetMaxMotionFrame", "") ? PushNumber(L, CameraMotionEndFrame()) : 0;
}

int tolua_CameraIsMotionEnd00(lua_State* L) {
    // True from the end frame on: with an end of 120, frame 119.5 gives false, while 120 and 121
    // give true. The >= matters because a frame that steps past the end would miss an equality
    // test.
    return CheckArgs(L, "CameraIsMotionEnd", "") ? PushBool(L, CameraMotionFrame() >= CameraMotionEndFrame()) : 0;
}

int tolua_CameraClearNextOffsetFrame00(lua_State* L) {
    if (CheckArgs(L, "CameraClearNextOffsetFrame", "")) {
        CameraClearOffsetFrame();
    }
    return 0;
}

// CameraSetOffsetMotion (bank, motion, speed = 1.0, loop = true).
int tolua_CameraSetOffsetMotion00(lua_State* L) {
    if (CheckArgs(L, "CameraSetOffsetMotion", "nnNB")) {
        // The default 1 applies when the argument is left out, so an offset motion loops unless
        // the script passes false.
        const int loop = tolua_toboolean(L, 4, 1) != 0 ? 1 : 0;
        CameraStartOffsetMotion(ToInt(tolua_tonumber(L, 1, 0)), ToInt(tolua_tonumber(L, 2, 0)), Num(L, 3, 1.0f),
                                loop);
    }
    return 0;
}

int tolua_CameraResetOffsetMotion00(lua_State* L) {
    if (CheckArgs(L, "CameraResetOffsetMotion", "")) {
        CameraStopOffsetMotion();
    }
    return 0;
}

int tolua_CameraIsOffsetMotionEnd00(lua_State* L) {
    return CheckArgs(L, "CameraIsOffsetMotionEnd", "")
               ? PushBool(L, CameraOffsetMotionFrame() >= CameraOffsetMotionEndFrame())
               : 0;
}

// CameraSetShake (x, y, z, frames, fifth, sixth): the last two are checked but not used.
int tolua_CameraSetShake00(lua_State* L) {
    // The manager is tested here because StartShake is called on it directly. The arguments are
    // checked first, so a wrong call raises its error even when there is no manager.
    if (CheckArgs(L, "CameraSetShake", "nnnnnn") && g_pCamCtrlMgr != nullptr) {
        const ZeVector amplitude{Num(L, 1), Num(L, 2), Num(L, 3), 1.0f};
        // The count passes through ToInt, so StartShake gets a whole number of frames as a float.
        const float frames = static_cast<float>(ToInt(tolua_tonumber(L, 4, 0)));
        // 512, 6 and 0.0 are fixed: scripts control only the amplitude and the length.
        g_pCamCtrlMgr->StartShake(frames, amplitude, 512, 6, 0.0f);
    }
    return 0;
}

int tolua_CameraShakeEnable00(lua_State* L) {
    if (CheckArgs(L, "CameraShakeEnable", "")) {
        CameraShakeEnable();
    }
    return 0;
}

int tolua_CameraShakeDisable00(lua_State* L) {
    if (CheckArgs(L, "CameraShakeDisable", "")) {
        CameraShakeDisable();
    }
    return 0;
}

// CameraSetTraceParams (on, stiffness = 36, damping = 12, dead zone = 0, vertical share = 0.5625).
int tolua_CameraSetTraceParams00(lua_State* L) {
    if (CheckArgs(L, "CameraSetTraceParams", "bNNNN")) {
        // Only the first argument is required. CameraSetTraceParams(true) passes 1, 36, 12, 0 and
        // 0.5625; to change a later value, a script must also give those before it.
        CameraSetTraceParams(tolua_toboolean(L, 1, 0) != 0 ? 1 : 0, Num(L, 2, 36.0f), Num(L, 3, 12.0f),
                             Num(L, 4, 0.0f), Num(L, 5, 0.5625f));
    }
    return 0;
}

int tolua_CameraSetTraceParamsRaw00(lua_State* L) {
    if (CheckArgs(L, "CameraSetTraceParamsRaw", "bNNNN")) {
        // The defaults repeat those of CameraSetTraceParams, so a change to one list needs the
        // same change in the other to keep the two alike.
        CameraSetTraceParamsRaw(tolua_toboolean(L, 1, 0) != 0 ? 1 : 0, Num(L, 2, 36.0f), Num(L, 3, 12.0f),
                                Num(L, 4, 0.0f), Num(L, 5, 0.5625f));
    }
    return 0;
}

int tolua_CameraSetCameraPos00(lua_State* L) {
    if (CheckArgs(L, "CameraSetCameraPos", "nnn")) {
        if (ZeCamera* camera = GameCamera()) camera->SetPosition(Num(L, 1), Num(L, 2), Num(L, 3));
    }
    return 0;
}

int tolua_CameraSetTargetPos00(lua_State* L) {
    if (CheckArgs(L, "CameraSetTargetPos", "nnn")) {
        if (ZeCamera* camera = GameCamera()) camera->SetTarget(Num(L, 1), Num(L, 2), Num(L, 3));
    }
    return 0;
}

int tolua_CameraSetUpVector00(lua_State* L) {
    if (CheckArgs(L, "CameraSetUpVector", "nnn")) {
        if (ZeCamera* camera = GameCamera()) camera->SetUpVector(Num(L, 1), Num(L, 2), Num(L, 3));
    }
    return 0;
}

int tolua_CameraSetFixedNearPlane00(lua_State* L) {
    if (CheckArgs(L, "CameraSetFixedNearPlane", "n")) {
        CameraSetFixedNearPlane(Num(L, 1));
    }
    return 0;
}

int tolua_CameraResetFixedNearPlane00(lua_State* L) {
    if (CheckArgs(L, "CameraResetFixedNearPlane", "")) {
        CameraClearNearPlane();
    }
    return 0;
}

int tolua_CameraSetFixedFarPlane00(lua_State* L) {
    if (CheckArgs(L, "CameraSetFixedFarPlane", "n")) {
        CameraSetFarPlane(Num(L, 1));
    }
    return 0;
}

int tolua_CameraResetFixedFarPlane00(lua_State* L) {
    if (CheckArgs(L, "CameraResetFixedFarPlane", "")) {
        CameraClearFarPlane();
    }
    return 0;
}

int tolua_CameraGetCameraPosX00(lua_State* L) {
    return CheckArgs(L, "CameraGetCameraPosX", "") ? PushNumber(L, GameCameraComponent(false, 0)) : 0;
}
int tolua_CameraGetCameraPosY00(lua_State* L) {
    return CheckArgs(L, "CameraGetCameraPosY", "") ? PushNumber(L, GameCameraComponent(false, 1)) : 0;
}
int tolua_CameraGetCameraPosZ00(lua_State* L) {
    return CheckArgs(L, "CameraGetCameraPosZ", "") ? PushNumber(L, GameCameraComponent(false, 2)) : 0;
}
int tolua_CameraGetCameraTgtX00(lua_State* L) {
    return CheckArgs(L, "CameraGetCameraTgtX", "") ? PushNumber(L, GameCameraComponent(true, 0)) : 0;
}
int tolua_CameraGetCameraTgtY00(lua_State* L) {
    if (!CheckArgs(L, "CameraGetCameraTgtY", "")) {
        return 0;
    }
    // While the checker's switch is on this answers 0 without reading the camera, unlike the other
    // five pose getters, which read it in both modes.
    return PushNumber(L, IsCheckStageScriptEnabled() ? 0.0f : GameCameraComponent(true, 1));
}
int tolua_CameraGetCameraTgtZ00(lua_State* L) {
    return CheckArgs(L, "CameraGetCameraTgtZ", "") ? PushNumber(L, GameCameraComponent(true, 2)) : 0;
}

int tolua_CameraSetMotionSpeed00(lua_State* L) {
    if (CheckArgs(L, "CameraSetMotionSpeed", "n")) {
        CameraSetMotionRate(Num(L, 1));
    }
    return 0;
}

int tolua_CameraGetMotionSpeed00(lua_State* L) {
    return CheckArgs(L, "CameraGetMotionSpeed", "") ? PushNumber(L, CameraGetMotionRate()) : 0;
}

int tolua_CameraAddTarget00(lua_State* L) {
    if (CheckArgs(L, "CameraAddTarget", "nnn")) {
        const ZeVector point{Num(L, 1), Num(L, 2), Num(L, 3), 1.0f};
        CameraAddTraceTarget(&point);
    }
    return 0;
}

// CameraSetType (type, seconds): blends over seconds x 60 frames.
int tolua_CameraSetType00(lua_State* L) {
    if (CheckArgs(L, "CameraSetType", "nn")) {
        // For example, 0.5 seconds becomes 30 and 2 seconds 120; 0 passes a length of 0.
        CameraChangeType(ToInt(tolua_tonumber(L, 1, 0)), Num(L, 2) * 60.0f);
    }
    return 0;
}

struct CameraConstant {
    const char* name;
    int value;
};

constexpr CameraConstant kCameraConstants[] = {
    {"CAMCTRL_SLEEP", CAMCTRL_SLEEP},         {"CAMCTRL_FIX", CAMCTRL_FIX},
    {"CAMCTRL_CAMMOT", CAMCTRL_CAMMOT},       {"CAMCTRL_CAMOSTMOT", CAMCTRL_CAMOSTMOT},
    {"CAMCTRL_MANUAL", CAMCTRL_MANUAL},       {"CAMCTRL_VELOTREK", CAMCTRL_VELOTREK},
};

// Render camera names in id order.
constexpr const char* kCameraIdNames[CAM_ID_COUNT] = {
    "RenderTex0", "RenderShadow0_Sub0", "RenderShadow0_Sub1", "RenderShadow1_Sub0", "RenderShadow1_Sub1",
    "Blur", "UISprBG", "GamePre", "Game", "GamePost", "GameFizmo", "DOFSelect", "DOFHBloom", "DOFVBloom",
    "DOFCompose", "SoftParticles", "Glare1", "Glare2", "Glare3", "Glare4", "PEffect1", "PEffect2", "PEffect3",
    "PostEffect", "VolumeLight", "HDR", "LOG_256", "LOG_64", "LOG_16", "LOG_4", "LOG_1", "LOG_ADAPTED",
    "LOG_PREV", "DOWNSAMPLE", "HBLOOM", "VBLOOM", "LDR", "Border", "BorderComposer", "ColorFilter", "Depth",
    "Sepia", "RadialBlur", "RefractMap", "RefractCombine", "SMAA_EDGEDETECTION", "SMAA_BLENDWEIGHTCALCULATION",
    "SMAA_NEIGHBORHOODBLENDING", "GamePostMark", "UI", "UIEnv", "DebugCam",
};

}  // namespace

void CameraBindings_Register(lua_State* L) {
    for (const CameraConstant& constant : kCameraConstants) {
        tolua_constant(L, constant.name, constant.value);
    }
    std::string name;
    // A name's position is its value: CAM_ID_RenderTex0 is 0, CAM_ID_Blur 5 and CAM_ID_Game 8.
    // Inserting or reordering a name without the same change to the C++ ids would shift what
    // scripts get. The table also needs a name for every id, since a shorter list would leave null
    // pointers here.
    for (int id = 0; id < CAM_ID_COUNT; ++id) {
        name = "CAM_ID_";
        name += kCameraIdNames[id];
        tolua_constant(L, name.c_str(), id);
    }
    // The names given here are what scripts call. The name inside each glue function serves only
    // its error message, so a rename must change both.
    tolua_function(L, "CameraSetControlMode", tolua_CameraSetControlMode00);
    tolua_function(L, "CameraResetControlMode", tolua_CameraResetControlMode00);
    tolua_function(L, "CameraSetMotion", tolua_CameraSetMotion00);
    tolua_function(L, "CameraResetMotion", tolua_CameraResetMotion00);
    tolua_function(L, "CameraGetMotionFrame", tolua_CameraGetMotionFrame00);
    tolua_function(L, "CameraSetMotionFrame", tolua_CameraSetMotionFrame00);
    tolua_function(L, "CameraGetMaxMotionFrame", tolua_CameraGetMaxMotionFrame00);
    tolua_function(L, "CameraIsMotionEnd", tolua_CameraIsMotionEnd00);
    tolua_function(L, "CameraClearNextOffsetFrame", tolua_CameraClearNextOffsetFrame00);
    tolua_function(L, "CameraSetOffsetMotion", tolua_CameraSetOffsetMotion00);
    tolua_function(L, "CameraResetOffsetMotion", tolua_CameraResetOffsetMotion00);
    tolua_function(L, "CameraIsOffsetMotionEnd", tolua_CameraIsOffsetMotionEnd00);
    tolua_function(L, "CameraSetShake", tolua_CameraSetShake00);
    tolua_function(L, "CameraShakeEnable", tolua_CameraShakeEnable00);
    tolua_function(L, "CameraShakeDisable", tolua_CameraShakeDisable00);
    tolua_function(L, "CameraSetTraceParams", tolua_CameraSetTraceParams00);
    tolua_function(L, "CameraSetTraceParamsRaw", tolua_CameraSetTraceParamsRaw00);
    tolua_function(L, "CameraSetCameraPos", tolua_CameraSetCameraPos00);
    tolua_function(L, "CameraSetTargetPos", tolua_CameraSetTargetPos00);
    tolua_function(L, "CameraSetUpVector", tolua_CameraSetUpVector00);
    tolua_function(L, "CameraSetFixedNearPlane", tolua_CameraSetFixedNearPlane00);
    tolua_function(L, "CameraResetFixedNearPlane", tolua_CameraResetFixedNearPlane00);
    tolua_function(L, "CameraSetFixedFarPlane", tolua_CameraSetFixedFarPlane00);
    tolua_function(L, "CameraResetFixedFarPlane", tolua_CameraResetFixedFarPlane00);
    tolua_function(L, "CameraGetCameraPosX", tolua_CameraGetCameraPosX00);
    tolua_function(L, "CameraGetCameraPosY", tolua_CameraGetCameraPosY00);
    tolua_function(L, "CameraGetCameraPosZ", tolua_CameraGetCameraPosZ00);
    tolua_function(L, "CameraGetCameraTgtX", tolua_CameraGetCameraTgtX00);
    tolua_function(L, "CameraGetCameraTgtY", tolua_CameraGetCameraTgtY00);
    tolua_function(L, "CameraGetCameraTgtZ", tolua_CameraGetCameraTgtZ00);
    tolua_function(L, "CameraSetMotionSpeed", tolua_CameraSetMotionSpeed00);
    tolua_function(L, "CameraGetMotionSpeed", tolua_CameraGetMotionSpeed00);
    tolua_function(L, "CameraAddTarget", tolua_CameraAddTarget00);
    tolua_function(L, "CameraSetType", tolua_CameraSetType00);
}
