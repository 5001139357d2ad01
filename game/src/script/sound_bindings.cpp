/*
 * Connects Lua calls to the sound manager. Each binding checks its argument list, converts the
 * numbers, makes one sound call and returns how many results it left on the Lua stack. A failed
 * check raises a Lua error before the sound call, so a bad list has no effect on playback.
 */
#include "script/sound_bindings.h"

#include "script/script_glue.h"
#include "sound/sound_mgr.h"

#include <tolua++.h>

namespace {

using namespace script_glue;

int tolua_SoundPlaySE00(lua_State* L) {
    if (CheckNumbers(L, "SoundPlaySE", 1, 1)) {
        SoundPlaySE(Int(L, 1), Num(L, 2, 1.0f));
    }
    return 0;
}

int tolua_SoundPlaySEWithGetPlayHandle00(lua_State* L) {
    if (!CheckNumbers(L, "SoundPlaySEWithGetPlayHandle", 1, 1)) {
        return 0;
    }
    // The handle goes straight to lua_Number, not through PushNumber: that takes a float, which
    // cannot hold every whole number above 16777216, and a rounded handle would no longer match.
    tolua_pushnumber(L, lua_Number(SoundPlaySEWithGetPlayHandle(Int(L, 1), Num(L, 2, 1.0f))));
    return 1;
}

int tolua_SoundIsSEPortUsing00(lua_State* L) {
    if (!CheckNumbers(L, "SoundIsSEPortUsing", 1)) {
        return 0;
    }
    // Pushes a real Lua boolean. A number would not do, because Lua treats 0 as true in a
    // condition.
    return PushBool(L, SoundIsSEPortUsing(Int(L, 1)));
}

int tolua_SoundStopSE00(lua_State* L) {
    if (CheckNumbers(L, "SoundStopSE", 1)) {
        SoundStopSE(Int(L, 1));
    }
    return 0;
}

// Zero required numbers still means a check: a stray argument raises the error and nothing is
// stopped.
int tolua_SoundStopAllSE00(lua_State* L) {
    if (CheckNumbers(L, "SoundStopAllSE", 0)) {
        SoundStopAllSE();
    }
    return 0;
}

// Only the id is required. Each of the two numbers left off is passed as -1.0, so the sound
// manager cannot tell an omitted value from an explicit -1.
int tolua_SoundPlayBGM00(lua_State* L) {
    if (CheckNumbers(L, "SoundPlayBGM", 1, 2)) {
        SoundPlayBGM(Int(L, 1), Num(L, 2, -1.0f), Num(L, 3, -1.0f));
    }
    return 0;
}

// Can be called with no argument at all; the number then defaults to 1.0, as in SoundStopJingle.
int tolua_SoundStopBGM00(lua_State* L) {
    if (CheckNumbers(L, "SoundStopBGM", 0, 1)) {
        SoundStopBGM(Num(L, 1, 1.0f));
    }
    return 0;
}

int tolua_SoundPlayVoice00(lua_State* L) {
    if (CheckNumbers(L, "SoundPlayVoice", 1)) {
        SoundPlayVoice(Int(L, 1));
    }
    return 0;
}

int tolua_SoundPlayJingle00(lua_State* L) {
    if (CheckNumbers(L, "SoundPlayJingle", 1)) {
        SoundPlayJingle(Int(L, 1));
    }
    return 0;
}

int tolua_SoundStopJingle00(lua_State* L) {
    if (CheckNumbers(L, "SoundStopJingle", 0, 1)) {
        SoundStopJingle(Num(L, 1, 1.0f));
    }
    return 0;
}

int tolua_SoundSetSEBankVolume00(lua_State* L) {
    if (CheckNumbers(L, "SoundSetSEBankVolume", 2)) {
        SoundSetSEBankVolume(Int(L, 1), Num(L, 2));
    }
    return 0;
}

// Both numbers are required here, so no default applies.
int tolua_SoundStreamAutoFadeStart00(lua_State* L) {
    if (CheckNumbers(L, "SoundStreamAutoFadeStart", 2)) {
        SoundStreamAutoFadeStart(Num(L, 1), Num(L, 2));
    }
    return 0;
}

int tolua_SoundSetEntireVolume00(lua_State* L) {
    if (CheckNumbers(L, "SoundSetEntireVolume", 1)) {
        SoundSetEntireVolume(Num(L, 1));
    }
    return 0;
}

// All three values are cut toward zero to integers, so fractions are lost.
int tolua_SoundSetSoundFilter00(lua_State* L) {
    if (CheckNumbers(L, "SoundSetSoundFilter", 3)) {
        SoundSetSoundFilter(Int(L, 1), Int(L, 2), Int(L, 3));
    }
    return 0;
}

int tolua_SoundClearSoundFilter00(lua_State* L) {
    if (CheckNumbers(L, "SoundClearSoundFilter", 1)) {
        SoundClearSoundFilter(Int(L, 1));
    }
    return 0;
}

} // namespace

// The name given here is what scripts call, while the one in an error message comes from the
// string inside the binding. The two are separate literals and have to be changed together.
void SoundBindings_Register(lua_State* L) {
    tolua_function(L, "SoundPlaySE", tolua_SoundPlaySE00);
    tolua_function(L, "SoundPlaySEWithGetPlayHandle", tolua_SoundPlaySEWithGetPlayHandle00);
    tolua_function(L, "SoundIsSEPortUsing", tolua_SoundIsSEPortUsing00);
    tolua_function(L, "SoundStopSE", tolua_SoundStopSE00);
    tolua_function(L, "SoundStopAllSE", tolua_SoundStopAllSE00);
    tolua_function(L, "SoundPlayBGM", tolua_SoundPlayBGM00);
    tolua_function(L, "SoundStopBGM", tolua_SoundStopBGM00);
    tolua_function(L, "SoundPlayVoice", tolua_SoundPlayVoice00);
    tolua_function(L, "SoundPlayJingle", tolua_SoundPlayJingle00);
    tolua_function(L, "SoundStopJingle", tolua_SoundStopJingle00);
    tolua_function(L, "SoundSetSEBankVolume", tolua_SoundSetSEBankVolume00);
    tolua_function(L, "SoundStreamAutoFadeStart", tolua_SoundStreamAutoFadeStart00);
    tolua_function(L, "SoundSetEntireVolume", tolua_SoundSetEntireVolume00);
    tolua_function(L, "SoundSetSoundFilter", tolua_SoundSetSoundFilter00);
    tolua_function(L, "SoundClearSoundFilter", tolua_SoundClearSoundFilter00);
}
