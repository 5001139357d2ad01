#include "script/post_bindings_reflect.h"

#include "render/reflect_mgr.h"

#include <tolua++.h>

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

// Script numbers to integers: truncated toward zero, keeping the low 32 bits (a number that is
// not finite gives 0).
int32_t ToInt(lua_Number value) {
    if (!std::isfinite(value)) {
        return 0;
    }
    double wrapped = std::fmod(std::trunc(value), 4294967296.0);
    if (wrapped < 0) {
        wrapped += 4294967296.0;
    }
    return static_cast<int32_t>(static_cast<uint32_t>(wrapped));
}

// Checks for exactly `count` numbers; raises the script error of `function` otherwise.
bool CheckNumbers(lua_State* L, const char* function, int count) {
    tolua_Error err;
    bool ok = true;
    for (int index = 1; ok && index <= count; ++index) {
        ok = tolua_isnumber(L, index, 0, &err) != 0;
    }
    if (ok) {
        ok = tolua_isnoobj(L, count + 1, &err) != 0;
    }
    if (!ok) {
        static char message[128];
        std::snprintf(message, sizeof message, "#ferror in function '%s'.", function);
        tolua_error(L, message, &err);
    }
    return ok;
}

float Num(lua_State* L, int index) {
    return static_cast<float>(tolua_tonumber(L, index, 0));
}

int32_t Int(lua_State* L, int index) {
    return ToInt(tolua_tonumber(L, index, 0));
}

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
