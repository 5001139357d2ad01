// Argument glue shared by the script bindings: number conversion, argument checks and the
// "#ferror in function '...'." script error. Not thread safe: a failed check formats its message
// into one static buffer.
#pragma once

#include <tolua++.h>

#include <cstdint>

// Raises the script error of the literal function `name` from a failed check of `err` and returns
// 0 from the calling binding.
#define VT_FAIL(L, name, err)                                                                                \
    do {                                                                                                     \
        tolua_error(L, "#ferror in function '" name "'.", &err);                                             \
        return 0;                                                                                            \
    } while (0)

namespace script_glue {

// Script numbers to integers: truncated toward zero, keeping the low 32 bits (negative numbers
// and numbers past 32 bits wrap; a number that is not finite gives 0).
uint32_t ToUint(lua_Number value);
int32_t ToInt(lua_Number value);
// Script numbers to single precision: nearest float, an infinity of the same sign beyond the float
// range, NaN stays NaN.
float ToFloat(lua_Number value);

// The argument at `index` as a float (`fallback` when it is left off) or as an integer (0 when
// left off).
float Num(lua_State* L, int index, float fallback = 0.0f);
int32_t Int(lua_State* L, int index);

// True when the arguments are `numbers` required numbers from index 1, then `optional` numbers
// that may be left off, then nothing more; on false `err` holds the mismatch.
bool CheckNumbers(lua_State* L, int numbers, int optional, tolua_Error* err);

// As above, but raises the script error of `function` on a mismatch.
bool CheckNumbers(lua_State* L, const char* function, int required, int optional = 0);

// Raises the script error of `function` for the failed check `err`; does not return. The message
// lives in a fixed buffer because the error leaves the calling frame without unwinding it.
void ReportError(lua_State* L, const char* function, tolua_Error* err);

// Raises the script error "error in function '<function>'." for argument `argument`, whose value
// the game cannot take (`what` says why); does not return. For the game functions behind the
// script interface that refuse a value, called with the calling script's state.
[[noreturn]] void RaiseArgError(lua_State* L, const char* function, int argument, const char* what);

// Push one result and answer the result count (1).
int PushNumber(lua_State* L, float value);
int PushBool(lua_State* L, bool value);

} // namespace script_glue
