/*
 * Exposes BackgroundCreateStage to Lua through a wrapper that checks two numeric arguments,
 * converts both to integers, forwards them in script order and hands no result back.
 */
#include "script/game_bindings.h"

#include "script/script_glue.h"
#include "track/background_mgr.h"

#include <tolua++.h>

namespace {

using namespace script_glue;

int tolua_BackgroundCreateStage00(lua_State* L) {
    tolua_Error err;
    if (!CheckNumbers(L, 2, 0, &err)) VT_FAIL(L, "BackgroundCreateStage", err);
    BackgroundCreateStage(ToInt(tolua_tonumber(L, 1, 0)), ToInt(tolua_tonumber(L, 2, 0)));
    return 0;
}

}  // namespace

void GameBindings_Register(lua_State* L) {
    tolua_function(L, "BackgroundCreateStage", tolua_BackgroundCreateStage00);
}
