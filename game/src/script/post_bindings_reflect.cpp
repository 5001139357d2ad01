/*
 * Turns flat script calls into reflection manager calls: ReflectOn packs its first six numbers
 * into a plane and passes five integers along, while ReflectOff needs only the slot.
 */
#include "script/post_bindings_reflect.h"

#include "render/reflect_mgr.h"
#include "script/script_glue.h"

#include <tolua++.h>

#include <cstdint>

namespace {

using namespace script_glue;

// ReflectOn (px, py, pz, nx, ny, nz, slot, EnvId, camera, render type, kind).
int tolua_ReflectOn00(lua_State* L) {
    if (!CheckNumbers(L, "ReflectOn", 11)) {
        return 0;
    }
    ReflectPlane plane{};
    // Point and normal both get 0 as fourth component. The normal goes on as the script gave it,
    // with no normalising here.
    plane.point = ZeVector{Num(L, 1), Num(L, 2), Num(L, 3), 0.0f};
    plane.normal = ZeVector{Num(L, 4), Num(L, 5), Num(L, 6), 0.0f};
    ReflectMgr_SetReflect(&plane, Int(L, 7), Int(L, 8), Int(L, 9), Int(L, 10), Int(L, 11));
    return 0;
}

// ReflectOff (slot).
int tolua_ReflectOff00(lua_State* L) {
    if (CheckNumbers(L, "ReflectOff", 1)) {
        ReflectMgr_ClearReflect(Int(L, 1));
    }
    return 0;
}

} // namespace

void PostReflectBindings_Register(lua_State* L) {
    tolua_function(L, "ReflectOn", tolua_ReflectOn00);
    tolua_function(L, "ReflectOff", tolua_ReflectOff00);
}
