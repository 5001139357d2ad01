/*
 * Exposes the background functions to Lua through tolua++. Each wrapper follows the same path:
 * check the argument count and types, convert the arguments from the Lua stack, call the function
 * of the same name and return how many results it pushed. The wrappers hold no state of their own.
 * BackgroundBindings_Register ties them to their script names, so a new function needs both a
 * wrapper and an entry there.
 */
#include "script/background_bindings.h"

#include "script/script_glue.h"
#include "track/background_mgr.h"

#include <tolua++.h>

#include <cstdint>

namespace {

using namespace script_glue;

// An id, then a boolean (optional when `optional`), then nothing.
bool CheckIdBool(lua_State* L, bool optional, tolua_Error* err) {
    // The checks run left to right and stop at the first failure, so err describes the first bad
    // argument. The last one rejects surplus arguments.
    return tolua_isnumber(L, 1, 0, err) && tolua_isboolean(L, 2, optional ? 1 : 0, err) &&
           tolua_isnoobj(L, 3, err);
}

// The position and rotation that follow `first` - 1 leading numbers; each may be left off from
// the end and defaults to 0.
void ReadPlacement(lua_State* L, int first, ZeVector* position, ZeVector* degrees) {
    *position = ZeVector{Num(L, first), Num(L, first + 1), Num(L, first + 2), 1.0f};
    *degrees = ZeVector{Num(L, first + 3), Num(L, first + 4), Num(L, first + 5), 0.0f};
}

// A part creator: id, bank, object, then the optional placement.
#define VT_GLUE_ADD_PART(fn)                                                                                 \
    int tolua_##fn##00(lua_State * L) {                                                                      \
        tolua_Error err;                                                                                     \
        if (!CheckNumbers(L, 3, 6, &err))                                                                    \
            VT_FAIL(L, #fn, err);                                                                            \
        ZeVector position, degrees;                                                                          \
        ReadPlacement(L, 4, &position, &degrees);                                                            \
        fn(Int(L, 1), Int(L, 2), Int(L, 3), position, degrees);                                        \
        return 0;                                                                                            \
    }

// The four wrappers take three leading numbers and up to six placement numbers. BackgroundAdd(1,
// 2, 3, 10, 0, 5) places the part at (10, 0, 5) with no rotation.
VT_GLUE_ADD_PART(BackgroundAdd)
VT_GLUE_ADD_PART(BackgroundAddObj)
VT_GLUE_ADD_PART(BackgroundAddShadowCaster)
VT_GLUE_ADD_PART(BackgroundAddSky)

int tolua_BackgroundAddReflectObject00(lua_State* L) {
    tolua_Error err;
    // One leading number more than the plain creators, so the placement starts at argument 5. The
    // count here and the start index below have to change together.
    if (!CheckNumbers(L, 4, 6, &err))
        VT_FAIL(L, "BackgroundAddReflectObject", err);
    ZeVector position, degrees;
    ReadPlacement(L, 5, &position, &degrees);
    BackgroundAddReflectObject(Int(L, 1), Int(L, 2), Int(L, 3), Int(L, 4), position, degrees);
    return 0;
}

int tolua_BackgroundAddChangeTexObject00(lua_State* L) {
    tolua_Error err;
    // Five leading numbers, so the placement starts at argument 6 and a full call has eleven
    // arguments.
    if (!CheckNumbers(L, 5, 6, &err))
        VT_FAIL(L, "BackgroundAddChangeTexObject", err);
    ZeVector position, degrees;
    ReadPlacement(L, 6, &position, &degrees);
    BackgroundAddChangeTexObject(Int(L, 1), Int(L, 2), Int(L, 3), Int(L, 4), Int(L, 5), position,
                                 degrees);
    return 0;
}

int tolua_BackgroundDestroyStage00(lua_State* L) {
    tolua_Error err;
    // Even an explicit nil counts as an argument here and makes the call fail.
    if (!tolua_isnoobj(L, 1, &err))
        VT_FAIL(L, "BackgroundDestroyStage", err);
    BackgroundDestroyStage();
    return 0;
}

int tolua_BackgroundRemove00(lua_State* L) {
    tolua_Error err;
    if (!CheckNumbers(L, 1, 0, &err))
        VT_FAIL(L, "BackgroundRemove", err);
    // Reading the argument relies on VT_FAIL not coming back after a failed check.
    BackgroundRemove(Int(L, 1));
    return 0;
}

int tolua_BackgroundSetMotion00(lua_State* L) {
    tolua_Error err;
    // Checked one by one because a boolean sits among the numbers. Arguments 4 and 5 may be left
    // off from the end; to give the fifth, a script has to fill the fourth.
    if (!tolua_isnumber(L, 1, 0, &err) || !tolua_isnumber(L, 2, 0, &err) || !tolua_isnumber(L, 3, 0, &err) ||
        !tolua_isboolean(L, 4, 1, &err) || !tolua_isnumber(L, 5, 1, &err) || !tolua_isnoobj(L, 6, &err)) {
        VT_FAIL(L, "BackgroundSetMotion", err);
    }
    // A missing flag reads as false, and so does an explicit nil, which passes the boolean check.
    // The missing number reads as 0.
    BackgroundSetMotion(Int(L, 1), Int(L, 2), Int(L, 3), tolua_toboolean(L, 4, 0) != 0, Num(L, 5));
    return 0;
}

int tolua_BackgroundSetMatMotionLoop00(lua_State* L) {
    tolua_Error err;
    if (!CheckNumbers(L, 3, 0, &err))
        VT_FAIL(L, "BackgroundSetMatMotionLoop", err);
    BackgroundSetMatMotionLoop(Int(L, 1), Int(L, 2), Int(L, 3));
    return 0;
}

int tolua_BackgroundSetMotionFrame00(lua_State* L) {
    tolua_Error err;
    if (!CheckNumbers(L, 2, 0, &err))
        VT_FAIL(L, "BackgroundSetMotionFrame", err);
    // The frame is read with Num, unlike the id, so a fraction of a frame gets through.
    BackgroundSetMotionFrame(Int(L, 1), Num(L, 2));
    return 0;
}

int tolua_BackgroundGetMotionFrame00(lua_State* L) {
    tolua_Error err;
    if (!CheckNumbers(L, 1, 0, &err))
        VT_FAIL(L, "BackgroundGetMotionFrame", err);
    // Lua has its own number type, hence the cast. The 1 returned below tells Lua that one result
    // lies on the stack; setters return 0.
    tolua_pushnumber(L, static_cast<lua_Number>(BackgroundGetMotionFrame(Int(L, 1))));
    return 1;
}

int tolua_BackgroundGetMaxMotionFrame00(lua_State* L) {
    tolua_Error err;
    if (!CheckNumbers(L, 1, 0, &err))
        VT_FAIL(L, "BackgroundGetMaxMotionFrame", err);
    tolua_pushnumber(L, static_cast<lua_Number>(BackgroundGetMaxMotionFrame(Int(L, 1))));
    return 1;
}

int tolua_BackgroundSetMotionSpeed00(lua_State* L) {
    tolua_Error err;
    if (!CheckNumbers(L, 2, 0, &err))
        VT_FAIL(L, "BackgroundSetMotionSpeed", err);
    BackgroundSetMotionSpeed(Int(L, 1), Num(L, 2));
    return 0;
}

int tolua_BackgroundIsMotionEnd00(lua_State* L) {
    tolua_Error err;
    if (!CheckNumbers(L, 1, 0, &err))
        VT_FAIL(L, "BackgroundIsMotionEnd", err);
    // Pushed as a Lua boolean and not as a number, because 0 counts as true in a Lua condition.
    tolua_pushboolean(L, BackgroundIsMotionEnd(Int(L, 1)) ? 1 : 0);
    return 1;
}

int tolua_BackgroundSetEnableDraw00(lua_State* L) {
    tolua_Error err;
    // The flag is required here, unlike in the two Enable setters further down, so a call with the
    // id alone fails.
    if (!CheckIdBool(L, false, &err))
        VT_FAIL(L, "BackgroundSetEnableDraw", err);
    // An explicit nil passes the check and reads as false.
    BackgroundSetEnableDraw(Int(L, 1), tolua_toboolean(L, 2, 0) != 0);
    return 0;
}

int tolua_BackgroundSetSortGroup00(lua_State* L) {
    tolua_Error err;
    if (!CheckNumbers(L, 2, 0, &err))
        VT_FAIL(L, "BackgroundSetSortGroup", err);
    // Both values are whole numbers to the callee, so both go through Int.
    BackgroundSetSortGroup(Int(L, 1), Int(L, 2));
    return 0;
}

int tolua_BackgroundSetScl00(lua_State* L) {
    tolua_Error err;
    // All three factors are required; there is no short form for an even scale.
    if (!CheckNumbers(L, 4, 0, &err))
        VT_FAIL(L, "BackgroundSetScl", err);
    BackgroundSetScl(Int(L, 1), Num(L, 2), Num(L, 3), Num(L, 4));
    return 0;
}

int tolua_BackgroundSetCameraPosXZEnable00(lua_State* L) {
    tolua_Error err;
    // The optional flag in this check and the default in the read below belong together: a call
    // with the id alone passes and switches the setting on.
    if (!CheckIdBool(L, true, &err))
        VT_FAIL(L, "BackgroundSetCameraPosXZEnable", err);
    // The default of 1 applies only when the argument is absent; an explicit nil still reads as
    // false.
    BackgroundSetCameraPosXZEnable(Int(L, 1), tolua_toboolean(L, 2, 1) != 0);
    return 0;
}

int tolua_BackgroundSetIgnoreLightEnable00(lua_State* L) {
    tolua_Error err;
    if (!CheckIdBool(L, true, &err))
        VT_FAIL(L, "BackgroundSetIgnoreLightEnable", err);
    // As above, the id alone means on, and false has to be passed to switch it off.
    BackgroundSetIgnoreLightEnable(Int(L, 1), tolua_toboolean(L, 2, 1) != 0);
    return 0;
}

int tolua_BackgroundAddCollision00(lua_State* L) {
    tolua_Error err;
    // tolua_isstring also accepts a number, which Lua converts to its text.
    if (!tolua_isnumber(L, 1, 0, &err) || !tolua_isstring(L, 2, 0, &err) || !tolua_isnoobj(L, 3, &err)) {
        VT_FAIL(L, "BackgroundAddCollision", err);
    }
    // The characters belong to Lua and are only sure to live while the argument is on the stack,
    // that is, during this call. The nullptr default is not reached, since the check demands the
    // argument.
    BackgroundAddCollision(Int(L, 1), tolua_tostring(L, 2, nullptr));
    return 0;
}

int tolua_BackgroundRemoveCollision00(lua_State* L) {
    tolua_Error err;
    if (!CheckNumbers(L, 1, 0, &err))
        VT_FAIL(L, "BackgroundRemoveCollision", err);
    BackgroundRemoveCollision(Int(L, 1));
    return 0;
}

int tolua_BackgroundAddReef00(lua_State* L) {
    tolua_Error err;
    // Takes no id, so a script that passes one gets an error instead of having it ignored.
    if (!tolua_isnoobj(L, 1, &err))
        VT_FAIL(L, "BackgroundAddReef", err);
    BackgroundAddReef();
    return 0;
}

int tolua_BackgroundRemoveReef00(lua_State* L) {
    tolua_Error err;
    if (!tolua_isnoobj(L, 1, &err))
        VT_FAIL(L, "BackgroundRemoveReef", err);
    BackgroundRemoveReef();
    return 0;
}

int tolua_BackgroundGetWaterHeight00(lua_State* L) {
    tolua_Error err;
    // A query without an id: the height is one value for the whole background, not one per part.
    if (!tolua_isnoobj(L, 1, &err))
        VT_FAIL(L, "BackgroundGetWaterHeight", err);
    tolua_pushnumber(L, static_cast<lua_Number>(BackgroundGetWaterHeight()));
    return 1;
}

} // namespace

// tolua_function stores each entry in the table on top of the Lua stack, so the caller must have
// the receiving table there. The strings are the names scripts call; the name in a wrapper's
// VT_FAIL is separate text and has to be changed along with them.
void BackgroundBindings_Register(lua_State* L) {
    tolua_function(L, "BackgroundDestroyStage", tolua_BackgroundDestroyStage00);
    tolua_function(L, "BackgroundAdd", tolua_BackgroundAdd00);
    tolua_function(L, "BackgroundAddObj", tolua_BackgroundAddObj00);
    tolua_function(L, "BackgroundAddShadowCaster", tolua_BackgroundAddShadowCaster00);
    tolua_function(L, "BackgroundAddSky", tolua_BackgroundAddSky00);
    tolua_function(L, "BackgroundAddReflectObject", tolua_BackgroundAddReflectObject00);
    tolua_function(L, "BackgroundAddChangeTexObject", tolua_BackgroundAddChangeTexObject00);
    tolua_function(L, "BackgroundRemove", tolua_BackgroundRemove00);
    tolua_function(L, "BackgroundSetMotion", tolua_BackgroundSetMotion00);
    tolua_function(L, "BackgroundSetMatMotionLoop", tolua_BackgroundSetMatMotionLoop00);
    tolua_function(L, "BackgroundSetMotionFrame", tolua_BackgroundSetMotionFrame00);
    tolua_function(L, "BackgroundGetMotionFrame", tolua_BackgroundGetMotionFrame00);
    tolua_function(L, "BackgroundGetMaxMotionFrame", tolua_BackgroundGetMaxMotionFrame00);
    tolua_function(L, "BackgroundSetMotionSpeed", tolua_BackgroundSetMotionSpeed00);
    tolua_function(L, "BackgroundIsMotionEnd", tolua_BackgroundIsMotionEnd00);
    tolua_function(L, "BackgroundSetEnableDraw", tolua_BackgroundSetEnableDraw00);
    tolua_function(L, "BackgroundSetSortGroup", tolua_BackgroundSetSortGroup00);
    tolua_function(L, "BackgroundSetScl", tolua_BackgroundSetScl00);
    tolua_function(L, "BackgroundSetCameraPosXZEnable", tolua_BackgroundSetCameraPosXZEnable00);
    tolua_function(L, "BackgroundSetIgnoreLightEnable", tolua_BackgroundSetIgnoreLightEnable00);
    tolua_function(L, "BackgroundAddCollision", tolua_BackgroundAddCollision00);
    tolua_function(L, "BackgroundRemoveCollision", tolua_BackgroundRemoveCollision00);
    tolua_function(L, "BackgroundAddReef", tolua_BackgroundAddReef00);
    tolua_function(L, "BackgroundRemoveReef", tolua_BackgroundRemoveReef00);
    tolua_function(L, "BackgroundGetWaterHeight", tolua_BackgroundGetWaterHeight00);
}
