// Script argument types of the generated glue. The generator converts a script number with a cast
// to the declared type; these types make that cast a defined conversion for every number a script
// can pass (out-of-range values, infinities and NaN included) before the game function sees it.
#pragma once

#include "script/script_glue.h"

#include <cfloat>
#include <cmath>
#include <cstdint>

// A signed 32-bit script integer: truncated toward zero, the low 32 bits of the whole value; NaN
// and infinities give 0.
struct script_int {
    script_int(lua_Number value) : value(script_glue::ToInt(value)) {}
    operator int32_t() const { return value; }
    int32_t value;
};

// An unsigned 32-bit script integer: as script_int, read as unsigned (-1 gives 4294967295).
struct script_uint {
    script_uint(lua_Number value) : value(script_glue::ToUint(value)) {}
    operator uint32_t() const { return value; }
    uint32_t value;
};

// A single-precision script number: rounded to the nearest float; beyond the float range it
// becomes an infinity of the same sign, NaN stays NaN.
struct script_float {
    script_float(lua_Number value) : value(script_glue::ToFloat(value)) {}
    operator float() const { return value; }
    float value;
};
