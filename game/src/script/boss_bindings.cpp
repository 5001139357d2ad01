/*
 * Exposes one battle command to Lua: registration binds the name, and each call looks up the
 * current battle system afresh.
 */
#include "script/boss_bindings.h"

#include "boss/battle_system.h"

#include <tolua++.h>

namespace {

int tolua_BossBattleSystem_Enable00(lua_State* tolua_S) {
    tolua_Error tolua_err;
    // The function takes no arguments, so anything in slot 1 raises the error.
    if (!tolua_isnoobj(tolua_S, 1, &tolua_err)) {
        tolua_error(tolua_S, "#ferror in function 'BossBattleSystem_Enable'.", &tolua_err);
        return 0;
    }
    if (BossBattleSystem* battle = GetBossBattleSystem()) {
        battle->Enable();
    }
    return 0;
}

}  // namespace

void BossBindings_Register(lua_State* tolua_S) {
    tolua_function(tolua_S, "BossBattleSystem_Enable", tolua_BossBattleSystem_Enable00);
}
