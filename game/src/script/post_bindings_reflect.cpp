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

struct ReflectConstant {
    const char* name;
    int32_t value;
};

const ReflectConstant kReflectConstants[] = {
    {"REF_REND_PRIM", REF_REND_PRIM},     {"REF_REND_OBJ", REF_REND_OBJ},
    {"REF_REND_OBJ_HI", REF_REND_OBJ_HI}, {"REF_REND_CYLINDER", REF_REND_CYLINDER},
    {"REF_REND_THROUGH", REF_REND_THROUGH}, {"REF_REND_MIRROR", REF_REND_MIRROR},
    {"REF_REND_MAX", REF_REND_MAX},       {"REF_KIND_CHARA", REF_KIND_CHARA},
    {"REF_KIND_BG", REF_KIND_BG},         {"REF_KIND_ENEMY", REF_KIND_ENEMY},
    {"REF_KIND_FZM", REF_KIND_FZM},       {"REF_KIND_BOSS", REF_KIND_BOSS},
    {"REF_KIND_ALL", REF_KIND_ALL},
};

} // namespace

void PostReflectBindings_Register(lua_State* L) {
    for (const ReflectConstant& constant : kReflectConstants) {
        tolua_constant(L, constant.name, constant.value);
    }
    tolua_function(L, "ReflectOn", tolua_ReflectOn00);
    tolua_function(L, "ReflectOff", tolua_ReflectOff00);
}
