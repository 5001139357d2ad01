/*
 * Gives Lua scripts control of the runner through wrappers that check the argument types on the
 * Lua stack, convert the values and call the player manager. A mismatch goes through Fail before
 * anything is forwarded. The hold-mode wrappers leave the manager alone while the stage-script
 * check is on; creating, destroying and reading the distance reach it in either mode.
 */
#include "script/player_bindings.h"

#include "runner/player_mgr.h"
#include "script/check_stage_script.h"
#include "script/script_glue.h"

#include "oxmere/ox_debug.h"

#include <tolua++.h>

#include <cstdint>

namespace {

using namespace script_glue;

// tolua_error raises a Lua error and does not come back, so the return value only lets a wrapper
// fail in one statement. The "#f" prefix of the message makes tolua add the argument position and
// types recorded in err.
int Fail(lua_State* L, const char* message, tolua_Error* err) {
    tolua_error(L, message, err);
    return 0;
}

// PlayerSetHoldMode (hold = true); also without any argument.
int tolua_PlayerSetHoldMode00(lua_State* L) {
    tolua_Error err;
    if (!tolua_isboolean(L, 1, 1, &err) || !tolua_isnoobj(L, 2, &err)) {
        return Fail(L, "#ferror in function 'PlayerSetHoldMode'.", &err);
    }
    // The default of 1 applies when the argument is absent, so PlayerSetHoldMode() passes 1 to the
    // manager and PlayerSetHoldMode(false) passes 0.
    const bool hold = tolua_toboolean(L, 1, 1) != 0;
    if (!IsCheckStageScriptEnabled()) {
        PlayerMgrSetHoldMode(hold ? 1 : 0);
    }
    return 0;
}

int tolua_PlayerResetHoldMode00(lua_State* L) {
    tolua_Error err;
    if (!tolua_isnoobj(L, 1, &err)) {
        return Fail(L, "#ferror in function 'PlayerResetHoldMode'.", &err);
    }
    if (!IsCheckStageScriptEnabled()) {
        PlayerMgrResetHoldMode();
    }
    return 0;
}

// PlayerCreateCharacter (player, character = -1).
int tolua_PlayerCreateCharacter00(lua_State* L) {
    tolua_Error err;
    if (!tolua_isnumber(L, 1, 0, &err) || !tolua_isnumber(L, 2, 1, &err) || !tolua_isnoobj(L, 3, &err)) {
        return Fail(L, "#ferror in function 'PlayerCreateCharacter'.", &err);
    }
    const int player = ToInt(tolua_tonumber(L, 1, 0));
    const int character = ToInt(tolua_tonumber(L, 2, -1));
    PlayerMgrCreateCharacter(player, character);
    return 0;
}

int tolua_PlayerDestroyCharacter00(lua_State* L) {
    tolua_Error err;
    if (!tolua_isnumber(L, 1, 0, &err) || !tolua_isnoobj(L, 2, &err)) {
        return Fail(L, "#ferror in function 'PlayerDestroyCharacter'.", &err);
    }
    PlayerMgrDestroyCharacter(ToInt(tolua_tonumber(L, 1, 0)));
    OxDebugOutput("\r\n!!!!!!!!!!ERROR!!PlayerDestroyCharacter!!!!!!!!!!\r\n");
    return 0;
}

int tolua_PlayerDistance00(lua_State* L) {
    tolua_Error err;
    if (!tolua_isnumber(L, 1, 0, &err) || !tolua_isnoobj(L, 2, &err)) {
        return Fail(L, "#ferror in function 'PlayerDistance'.", &err);
    }
    tolua_pushnumber(L, static_cast<lua_Number>(PlayerMgrGetDistance(ToInt(tolua_tonumber(L, 1, 0)))));
    return 1;
}

struct PlayerConstant {
    const char* name;
    int value;
};

// Scripts pass these values back as the player argument and they are forwarded unchanged:
// PlayerCreateCharacter(PID_Two) calls the manager with player 1 and character -1.
constexpr PlayerConstant kPlayerConstants[] = {
    {"PID_Non", -1}, {"PID_One", 0}, {"PID_Two", 1}, {"PID_Both", 2}, {"PID_MAX", 3},
};

} // namespace

// tolua stores each entry in the table on top of the Lua stack, so the caller must have a module
// open.
void PlayerBindings_Register(lua_State* L) {
    for (const PlayerConstant& constant : kPlayerConstants) {
        tolua_constant(L, constant.name, constant.value);
    }
    tolua_function(L, "PlayerSetHoldMode", tolua_PlayerSetHoldMode00);
    tolua_function(L, "PlayerResetHoldMode", tolua_PlayerResetHoldMode00);
    tolua_function(L, "PlayerCreateCharacter", tolua_PlayerCreateCharacter00);
    tolua_function(L, "PlayerDestroyCharacter", tolua_PlayerDestroyCharacter00);
    tolua_function(L, "PlayerDistance", tolua_PlayerDistance00);
}
