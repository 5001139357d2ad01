/*
 * Turns Lua arguments into C++ values and argument mismatches into Lua errors. A binding first
 * runs a check, which walks the argument list from index 1, and only then reads values with the
 * conversion helpers. The push helpers return the result count that a Lua C function must answer.
 */
#include "script/script_glue.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace script_glue {

// Works modulo 2^32: 4294967298 gives 2, and -1.5 is cut to -1 and wraps to 4294967295.
uint32_t ToUint(lua_Number value) {
    if (!std::isfinite(value)) {
        return 0;
    }
    // The remainder keeps the sign of the value, hence the correction for negatives below; casting
    // a negative double to unsigned would be undefined.
    double wrapped = std::fmod(std::trunc(value), 4294967296.0);
    if (wrapped < 0) {
        wrapped += 4294967296.0;
    }
    return static_cast<uint32_t>(wrapped);
}

// Reads the wrapped bits as signed, so both -1 and 4294967295 give -1.
int32_t ToInt(lua_Number value) {
    return static_cast<int32_t>(ToUint(value));
}

float ToFloat(lua_Number value) {
    if (std::isnan(value)) {
        return std::nanf("");
    }
    // Past the largest float by half a step or more rounds to infinity; up to there, to FLT_MAX.
    const lua_Number limit = static_cast<lua_Number>(FLT_MAX) + std::ldexp(1.0, 103);
    // A double beyond the float range must not reach the plain cast, whose result would be
    // undefined.
    if (std::fabs(value) > static_cast<lua_Number>(FLT_MAX)) {
        const float magnitude = std::fabs(value) < limit ? FLT_MAX : INFINITY;
        return value < 0 ? -magnitude : magnitude;
    }
    return static_cast<float>(value);
}

float Num(lua_State* L, int index, float fallback) {
    return static_cast<float>(tolua_tonumber(L, index, fallback));
}

int32_t Int(lua_State* L, int index) {
    return ToInt(tolua_tonumber(L, index, 0));
}

// With one required and one optional number, indexes 1 and 2 are tested and index 3 must be empty.
// The first mismatch ends the walk, so err describes the leftmost bad argument.
bool CheckNumbers(lua_State* L, int numbers, int optional, tolua_Error* err) {
    int index = 1;
    for (int i = 0; i < numbers; ++i, ++index) {
        if (!tolua_isnumber(L, index, 0, err)) {
            return false;
        }
    }
    for (int i = 0; i < optional; ++i, ++index) {
        if (!tolua_isnumber(L, index, 1, err)) {
            return false;
        }
    }
    return tolua_isnoobj(L, index, err) != 0;
}

bool CheckNumbers(lua_State* L, const char* function, int required, int optional) {
    tolua_Error err;
    if (!CheckNumbers(L, required, optional, &err)) {
        ReportError(L, function, &err);
        return false;
    }
    return true;
}

// The leading "#f" makes tolua_error add the argument's index and types. A long function name is
// cut to fit the buffer.
void ReportError(lua_State* L, const char* function, tolua_Error* err) {
    static char message[128];
    std::snprintf(message, sizeof message, "#ferror in function '%s'.", function);
    tolua_error(L, message, err);
}

void RaiseArgError(lua_State* L, const char* function, int argument, const char* what) {
    luaL_error(L, "error in function '%s'.\n     argument #%d: %s.", function, argument, what);
    // luaL_error does not come back; the abort only satisfies the compiler.
    std::abort();
}

int PushNumber(lua_State* L, float value) {
    tolua_pushnumber(L, static_cast<lua_Number>(value));
    return 1;
}

int PushBool(lua_State* L, bool value) {
    tolua_pushboolean(L, value ? 1 : 0);
    return 1;
}

} // namespace script_glue
