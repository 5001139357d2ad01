#include "script_bindings.h"

#include <tolua++.h>

// The generated module (bindings.pkg).
int tolua_velotrek_open(lua_State* tolua_S);

namespace {

// The binding library's own table ("tolua": casts, type names, ownership) reaches past every check
// of the bound functions (its cast turns any full userdata into a pointer of any type), and no
// game script uses it: scripts see it as an unset global.
void RemoveBindingLibraryTable(lua_State* state) {
    lua_pushnil(state);
    lua_setfield(state, LUA_GLOBALSINDEX, "tolua");
    lua_getfield(state, LUA_GLOBALSINDEX, "package");
    if (lua_istable(state, -1)) {
        lua_getfield(state, -1, "loaded");
        if (lua_istable(state, -1)) {
            lua_pushnil(state);
            lua_setfield(state, -2, "tolua");
        }
        lua_pop(state, 1);
    }
    lua_pop(state, 1);
}

}  // namespace

int ScriptBindings_Open(lua_State* tolua_S) {
    tolua_velotrek_open(tolua_S);
    RemoveBindingLibraryTable(tolua_S);
    return 1;
}
