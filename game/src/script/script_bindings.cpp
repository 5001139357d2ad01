#include "script_bindings.h"

#include "app/app_flags.h"
#include "app/frame_timer.h"
#include "app/mt_random.h"
#include "app/script_mgr.h"
#include "script/boss_bindings.h"
#include "script/background_bindings.h"
#include "script/camera_bindings.h"
#include "script/check_stage_script.h"
#include "script/game_bindings.h"
#include "script/player_bindings.h"
#include "script/post_bindings.h"
#include "script/post_bindings_reflect.h"
#include "script/render_bindings.h"
#include "script/scene_bindings.h"
#include "script/ui_bindings.h"
#include "script/script_glue.h"
#include "script/sound_bindings.h"

#include <tolua++.h>

#include <cstdint>

namespace {

using namespace script_glue;

// ---- glue ----------------------------------------------------------------------------------

int tolua_SendSignal00(lua_State* tolua_S) {
    tolua_Error tolua_err;
    if (!tolua_isnumber(tolua_S, 1, 0, &tolua_err) || !tolua_isnoobj(tolua_S, 2, &tolua_err)) {
        tolua_error(tolua_S, "#ferror in function 'SendSignal'.", &tolua_err);
        return 0;
    }
    int signal = ToInt(tolua_tonumber(tolua_S, 1, 0));
    ScriptMgr_RaiseScriptSignal(signal);
    return 0;
}

int tolua_CheckDebugFlag00(lua_State* tolua_S) {
    tolua_Error tolua_err;
    if (!tolua_isnoobj(tolua_S, 1, &tolua_err)) {
        tolua_error(tolua_S, "#ferror in function 'CheckDebugFlag'.", &tolua_err);
        return 0;
    }
    tolua_pushboolean(tolua_S, CheckDebugFlag());
    return 1;
}

int tolua_CheckSignal00(lua_State* tolua_S) {
    tolua_Error tolua_err;
    if (!tolua_isnumber(tolua_S, 1, 0, &tolua_err) || !tolua_isnoobj(tolua_S, 2, &tolua_err)) {
        tolua_error(tolua_S, "#ferror in function 'CheckSignal'.", &tolua_err);
        return 0;
    }
    int signal = ToInt(tolua_tonumber(tolua_S, 1, 0));
    tolua_pushboolean(tolua_S, ScriptMgr_CheckSignal(signal));
    return 1;
}

int tolua_CheckStageScriptIsEnabled00(lua_State* tolua_S) {
    tolua_Error tolua_err;
    if (!tolua_isnoobj(tolua_S, 1, &tolua_err)) {
        tolua_error(tolua_S, "#ferror in function 'CheckStageScriptIsEnabled'.", &tolua_err);
        return 0;
    }
    tolua_pushboolean(tolua_S, IsCheckStageScriptEnabled());
    return 1;
}

int tolua_FrameRateSetInvariableRate00(lua_State* tolua_S) {
    tolua_Error tolua_err;
    if (!tolua_isnumber(tolua_S, 1, 0, &tolua_err) || !tolua_isnoobj(tolua_S, 2, &tolua_err)) {
        tolua_error(tolua_S, "#ferror in function 'FrameRateSetInvariableRate'.", &tolua_err);
        return 0;
    }
    uint32_t rate = ToUint(tolua_tonumber(tolua_S, 1, 0));
    FrameRateSetInvariableRate(rate);
    return 0;
}

int tolua_FrameRateReset00(lua_State* tolua_S) {
    tolua_Error tolua_err;
    if (!tolua_isnoobj(tolua_S, 1, &tolua_err)) {
        tolua_error(tolua_S, "#ferror in function 'FrameRateReset'.", &tolua_err);
        return 0;
    }
    FrameRateReset();
    return 0;
}

int tolua_MtRandomRandomI00(lua_State* tolua_S) {
    tolua_Error tolua_err;
    if (!tolua_isnumber(tolua_S, 1, 0, &tolua_err) || !tolua_isnoobj(tolua_S, 2, &tolua_err)) {
        tolua_error(tolua_S, "#ferror in function 'MtRandomRandomI'.", &tolua_err);
        return 0;
    }
    uint32_t n = ToUint(tolua_tonumber(tolua_S, 1, 0));
    tolua_pushnumber(tolua_S, static_cast<lua_Number>(MtRandom::RandomI(n)));
    return 1;
}

}  // namespace

int ScriptBindings_Open(lua_State* tolua_S) {
    tolua_open(tolua_S);
    tolua_module(tolua_S, nullptr, 0);
    tolua_beginmodule(tolua_S, nullptr);
    // Functions, family by family.
    tolua_function(tolua_S, "SendSignal", tolua_SendSignal00);
    tolua_function(tolua_S, "CheckDebugFlag", tolua_CheckDebugFlag00);
    tolua_function(tolua_S, "CheckSignal", tolua_CheckSignal00);
    tolua_function(tolua_S, "CheckStageScriptIsEnabled", tolua_CheckStageScriptIsEnabled00);
    SceneBindings_Register(tolua_S);
    GameBindings_Register(tolua_S);
    PlayerBindings_Register(tolua_S);
    CameraBindings_Register(tolua_S);
    BackgroundBindings_Register(tolua_S);
    BossBindings_Register(tolua_S);
    RenderBindings_Register(tolua_S);
    PostReflectBindings_Register(tolua_S);
    PostBindings_Register(tolua_S);
    UIBindings_Register(tolua_S);
    SoundBindings_Register(tolua_S);
    tolua_function(tolua_S, "FrameRateSetInvariableRate", tolua_FrameRateSetInvariableRate00);
    tolua_function(tolua_S, "FrameRateReset", tolua_FrameRateReset00);
    tolua_function(tolua_S, "MtRandomRandomI", tolua_MtRandomRandomI00);
    tolua_endmodule(tolua_S);
    return 1;
}
