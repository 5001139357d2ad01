/*
 * Lets scripts drive the UI manager. Most bindings are generated by two macros, one for calls
 * without arguments and one for a single boolean; the two with other argument lists are written
 * out. Each checks its arguments, forwards to one UIMgr_ function and returns no result to Lua.
 * Registration then places the message ids and the bindings in the module that is open on the Lua
 * stack.
 */
#include "script/ui_bindings.h"

#include "script/script_glue.h"
#include "ui/ui_info.h"
#include "ui/ui_mgr.h"

#include <tolua++.h>

namespace {

using namespace script_glue;

// A function without arguments that forwards to `fn`.
#define VT_GLUE_UI_CALL(name, fn)                                                                            \
    int tolua_##name##00(lua_State * L) {                                                                    \
        tolua_Error err;                                                                                     \
        if (!tolua_isnoobj(L, 1, &err))                                                                      \
            VT_FAIL(L, #name, err);                                                                          \
        fn();                                                                                                \
        return 0;                                                                                            \
    }

// A function of one script boolean; the low byte of its value is passed on.
#define VT_GLUE_UI_BOOL(name, fn)                                                                            \
    int tolua_##name##00(lua_State * L) {                                                                    \
        tolua_Error err;                                                                                     \
        if (!tolua_isboolean(L, 1, 0, &err) || !tolua_isnoobj(L, 2, &err))                                   \
            VT_FAIL(L, #name, err);                                                                          \
        fn(tolua_toboolean(L, 1, 0) & 0xFF);                                                                 \
        return 0;                                                                                            \
    }

// The first macro argument does two jobs: it is pasted into the C++ name (tolua_UISetFadeIn00) and
// turned into the text of the error message. It should therefore be spelled exactly as the script
// name registered below. The second argument is the function called, and may be named differently.
// The last two lines use the boolean form, which demands one argument and nothing after it.
VT_GLUE_UI_CALL(UISetInfoFadeOut, UIMgr_SetInfoFadeOut)
VT_GLUE_UI_CALL(UISetDistancePromptFadeIn, UIMgr_SetDistancePromptFadeIn)
VT_GLUE_UI_CALL(UISetDistancePromptFadeOut, UIMgr_SetDistancePromptFadeOut)
VT_GLUE_UI_CALL(UISetJackpotFadeIn, UIMgr_SetJackpotFadeIn)
VT_GLUE_UI_CALL(UISetJackpotFadeOut, UIMgr_SetJackpotFadeOut)
VT_GLUE_UI_CALL(UISetFadeIn, UIMgr_SetFadeIn)
VT_GLUE_UI_CALL(UISetCharacterIntroStart, UIMgr_SetCharacterIntroStart)
VT_GLUE_UI_CALL(UISetCharacterIntroEnd, UIMgr_SetCharacterIntroEnd)
VT_GLUE_UI_CALL(UISetCharacterBorderHide, UIMgr_SetCharacterBorderHide)
VT_GLUE_UI_CALL(UISetFireWorkFadeIn, UIMgr_SetFireWorkFadeIn)
VT_GLUE_UI_CALL(UISetFireWorkFadeOut, UIMgr_SetFireWorkFadeOut)
VT_GLUE_UI_CALL(UISetRingResultFadeIn, UIMgr_SetRingResultFadeIn)
VT_GLUE_UI_BOOL(UISetDistanceCharIconChange, UIMgr_SetDistanceCharIconChange)
VT_GLUE_UI_BOOL(UISetFadeVisible, UIMgr_SetFadeVisible)

// UISetInfoFadeIn (message, parameter = 0).
int tolua_UISetInfoFadeIn00(lua_State* L) {
    // Filled by the failing check and read by VT_FAIL, so it has to be declared before the test.
    tolua_Error err;
    // This overload only reports the mismatch and leaves raising the error to VT_FAIL. The message
    // there is joined from literals at compile time, so the shared static buffer is not used.
    if (!CheckNumbers(L, 1, 1, &err))
        VT_FAIL(L, "UISetInfoFadeIn", err);
    // A missing second argument is read as 0, which is the default named above.
    UIMgr_SetInfoFadeIn(Int(L, 1), Int(L, 2));
    return 0;
}

// UIDebugDrawString (text, x, y, size [, colour]): checked, then nothing.
int tolua_UIDebugDrawString00(lua_State* L) {
    // The tests are chained with ||, so they run from left to right and stop at the first
    // mismatch; err then describes that argument. Only index 5 carries the flag 1 that lets it be
    // absent, and index 6 must be empty.
    tolua_Error err;
    if (!tolua_isstring(L, 1, 0, &err) || !tolua_isnumber(L, 2, 0, &err) || !tolua_isnumber(L, 3, 0, &err) ||
        !tolua_isnumber(L, 4, 0, &err) || !tolua_isnumber(L, 5, 1, &err) || !tolua_isnoobj(L, 6, &err))
        VT_FAIL(L, "UIDebugDrawString", err);
    // The text, position, size and colour are not passed on. The checks still matter to a script:
    // a wrong list raises an error here as in the other bindings.
    UIMgr_DebugDrawString();
    return 0;
}

// Pairs the name a script sees with the enum value from the UI headers. Each row carries its own
// value, so rows may be reordered freely, but a new message id is visible to scripts only once it
// has a row here.
const struct {
    const char* name;
    int value;
} kInfoIds[] = {
    {"UIINFO_READY", UIINFO_READY}, {"UIINFO_ACTION", UIINFO_ACTION},     {"UIINFO_GOAL", UIINFO_GOAL},
    {"UIINFO_TIMEOVER", UIINFO_TIMEOVER}, {"UIINFO_3", UIINFO_3},         {"UIINFO_2", UIINFO_2},
    {"UIINFO_1", UIINFO_1},         {"UIINFO_GO", UIINFO_GO},             {"UIINFO_CAUTION", UIINFO_CAUTION},
    {"UIINFO_TICKETS", UIINFO_TICKETS},
};

} // namespace

// tolua_constant and tolua_function both store into the table on top of the Lua stack, so a module
// must have been opened before this call. Without one they would write to whatever lies there.
void UIBindings_Register(lua_State* L) {
    for (const auto& constant : kInfoIds) {
        tolua_constant(L, constant.name, constant.value);
    }
    // The functions ending in 00 come partly from the macros above. Defining one is not enough: a
    // script can call it only through the name bound here.
    tolua_function(L, "UISetInfoFadeIn", tolua_UISetInfoFadeIn00);
    tolua_function(L, "UISetInfoFadeOut", tolua_UISetInfoFadeOut00);
    tolua_function(L, "UISetDistancePromptFadeIn", tolua_UISetDistancePromptFadeIn00);
    tolua_function(L, "UISetDistancePromptFadeOut", tolua_UISetDistancePromptFadeOut00);
    tolua_function(L, "UISetDistanceCharIconChange", tolua_UISetDistanceCharIconChange00);
    tolua_function(L, "UISetJackpotFadeIn", tolua_UISetJackpotFadeIn00);
    tolua_function(L, "UISetJackpotFadeOut", tolua_UISetJackpotFadeOut00);
    tolua_function(L, "UISetFadeVisible", tolua_UISetFadeVisible00);
    tolua_function(L, "UISetFadeIn", tolua_UISetFadeIn00);
    tolua_function(L, "UISetCharacterIntroStart", tolua_UISetCharacterIntroStart00);
    tolua_function(L, "UISetCharacterIntroEnd", tolua_UISetCharacterIntroEnd00);
    tolua_function(L, "UISetCharacterBorderHide", tolua_UISetCharacterBorderHide00);
    tolua_function(L, "UISetFireWorkFadeIn", tolua_UISetFireWorkFadeIn00);
    tolua_function(L, "UISetFireWorkFadeOut", tolua_UISetFireWorkFadeOut00);
    tolua_function(L, "UISetRingResultFadeIn", tolua_UISetRingResultFadeIn00);
    tolua_function(L, "UIDebugDrawString", tolua_UIDebugDrawString00);
}
