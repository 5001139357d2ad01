#include "script/scene_bindings.h"

#include "app/data_mgr.h"
#include "app/script_mgr.h"
#include "app/data_bank.h"
#include "app/job_mgr.h"
#include "scene/entity_obj.h"
#include "scene/fizmo_effect.h"
#include "scene/scene_mgr.h"
#include "script/script_glue.h"
#include "zerith/ze_container.h"
#include "zerith/ze_texture.h"

#include <tolua++.h>

#include <cstdint>
#include <string>

namespace {

using namespace script_glue;

const char* const kBankNames[SCRIPT_BANK_COUNT] = {
    "common",
    "credit",
    "primitive",
    "se_test",
    "alphabet",
    "logo",
    "title",
    "se_boosters",
    "se_boss",
    "se_entities",
    "se_hud",
    "se_menu",
    "se_pickups",
    "se_brisko",
    "se_system",
    "se_wheeloffortune",
    "se_game",
    "se_action",
    "se_jackpot",
    "se_result",
    "se_tutorial",
    "se_goal",
    "se_payout",
    "DPTex",
    "Background",
    "pemma",
    "flarix",
    "meringo",
    "gruntor",
    "vermisa",
    "noctrel",
    "pallix",
    "brisko",
    "quillet",
    "Obstacle_Grass",
    "Obstacle_Beach",
    "Obstacle_Temple",
    "Obstacle_Others",
    "Enemy",
    "Beach",
    "Grass",
    "Temple",
    "Object",
    "drovik",
    "water",
    "commonspr",
    "EN_gameui",
    "ES_gameui",
    "FR_gameui",
    "IT_gameui",
    "RU_gameui",
    "TR_gameui",
    "character_effect",
    "jvs_error",
    "EN_tserror",
    "ES_tserror",
    "FR_tserror",
    "IT_tserror",
    "RU_tserror",
    "TR_tserror",
    "drovik_effect",
    "character_select",
    "EN_gameover",
    "ES_gameover",
    "FR_gameover",
    "IT_gameover",
    "RU_gameover",
    "TR_gameover",
    "fade",
    "EN_demo",
    "ES_demo",
    "FR_demo",
    "IT_demo",
    "RU_demo",
    "TR_demo",
    "EN_highscore",
    "ES_highscore",
    "FR_highscore",
    "IT_highscore",
    "RU_highscore",
    "TR_highscore",
    "action",
    "EN_tgerror",
    "ES_tgerror",
    "FR_tgerror",
    "IT_tgerror",
    "RU_tgerror",
    "TR_tgerror",
    "fireworks",
    "EN_nameentry",
    "ES_nameentry",
    "FR_nameentry",
    "IT_nameentry",
    "RU_nameentry",
    "TR_nameentry",
    "EN_ranking",
    "ES_ranking",
    "FR_ranking",
    "IT_ranking",
    "RU_ranking",
    "TR_ranking",
    "setionbar",
    "staffroll",
};

// Raises the script error for an argument the game cannot take; does not return.
int RaiseBadValue(lua_State* L, const char* function, int argument, const char* what) {
    return luaL_error(L, "error in function '%s'.\n     argument #%d: %s.", function, argument, what);
}

// Checks a bank number argument: 0..102, else a script error.
int32_t CheckBank(lua_State* L, const char* function, int argument) {
    int32_t bank = ToInt(tolua_tonumber(L, argument, 0));
    if (bank < 0 || bank >= SCRIPT_BANK_COUNT) {
        RaiseBadValue(L, function, argument, "bank number outside 0..102");
    }
    return bank;
}

// A bank request from a script while every request record is in use: a script error (the queue
// itself stops the program when a caller in code overfills it).
void CheckRequestRoom(lua_State* L, const char* function) {
    if (DataMgr_GetPendingCount() >= JobMgr::kRequests) {
        luaL_error(L, "error in function '%s'.\n     the bank request queue is full.", function);
    }
}

// Numbers at first..last (all required).
bool CheckNumbersFrom(lua_State* L, int first, int last, tolua_Error* err) {
    for (int i = first; i <= last; ++i) {
        if (!tolua_isnumber(L, i, 0, err)) {
            return false;
        }
    }
    return true;
}

// ---- banks ---------------------------------------------------------------------------------

int tolua_BankReqLoad00(lua_State* L) {
    tolua_Error err;
    if (!tolua_isnumber(L, 1, 0, &err) || !tolua_isboolean(L, 2, 1, &err) || !tolua_isnoobj(L, 3, &err)) {
        ReportError(L, "BankReqLoad", &err);
        return 0;
    }
    int32_t bank = CheckBank(L, "BankReqLoad", 1);
    CheckRequestRoom(L, "BankReqLoad");
    bool keep = tolua_toboolean(L, 2, 1) != 0;
    SceneBankReqLoad(bank, keep);
    return 0;
}

int tolua_BankIsLoaded00(lua_State* L) {
    tolua_Error err;
    if (!tolua_isnumber(L, 1, 0, &err) || !tolua_isnoobj(L, 2, &err)) {
        ReportError(L, "BankIsLoaded", &err);
        return 0;
    }
    int32_t bank = CheckBank(L, "BankIsLoaded", 1);
    tolua_pushboolean(L, DataMgr_IsBankLoaded(bank));
    return 1;
}

int tolua_BankReqUnload00(lua_State* L) {
    tolua_Error err;
    if (!tolua_isnumber(L, 1, 0, &err) || !tolua_isnoobj(L, 2, &err)) {
        ReportError(L, "BankReqUnload", &err);
        return 0;
    }
    int32_t bank = CheckBank(L, "BankReqUnload", 1);
    CheckRequestRoom(L, "BankReqUnload");
    SceneBankReqUnload(bank);
    return 0;
}

int tolua_BankFlush00(lua_State* L) {
    tolua_Error err;
    if (!tolua_isnoobj(L, 1, &err)) {
        ReportError(L, "BankFlush", &err);
        return 0;
    }
    DataMgr_WaitIdle();
    return 0;
}

// ---- scene settings ------------------------------------------------------------------------

int tolua_SceneSetMaterialPalette00(lua_State* L) {
    tolua_Error err;
    if (!tolua_isnumber(L, 1, 0, &err) || !tolua_isnumber(L, 2, 0, &err) || !tolua_isnoobj(L, 3, &err)) {
        ReportError(L, "SceneSetMaterialPalette", &err);
        return 0;
    }
    int32_t slot = ToInt(tolua_tonumber(L, 1, 0));
    uint32_t colour = ToUint(tolua_tonumber(L, 2, 0));
    if (!SceneIsPaletteIndex(slot)) {
        return RaiseBadValue(L, "SceneSetMaterialPalette", 1, "palette slot outside 0..15");
    }
    SceneSetPaletteColor(slot, colour);
    return 0;
}

int tolua_SceneSetDrawFlag00(lua_State* L) {
    tolua_Error err;
    if (!tolua_isnumber(L, 1, 0, &err) || !tolua_isnumber(L, 2, 1, &err) || !tolua_isnoobj(L, 3, &err)) {
        ReportError(L, "SceneSetDrawFlag", &err);
        return 0;
    }
    int32_t setting = ToInt(tolua_tonumber(L, 1, 0));
    uint32_t value = ToUint(tolua_tonumber(L, 2, 0));
    if (!SceneIsDrawFlagIndex(setting)) {
        return RaiseBadValue(L, "SceneSetDrawFlag", 1, "draw setting outside 0..2");
    }
    SceneSetDrawFlag(setting, static_cast<int32_t>(value));
    return 0;
}

// ---- bank entries --------------------------------------------------------------------------

// The motion of a bank entry, or a script error for a missing entry or one of another kind.
ZeMotion* CheckMotion(lua_State* L, const char* function, int bank, int bankArg, int file) {
    ZeContainer* entry = DataMgr_GetBankFile(bank, file);
    if (!entry || DataMgr_GetBankFileKind(bank, file) != DATABANK_KIND_MOTION) {
        RaiseBadValue(L, function, bankArg + 1, "no motion in that bank entry");
    }
    return static_cast<ZeMotion*>(entry);
}

// ---- effects -------------------------------------------------------------------------------

using EffectFunction = int (*)(int, int, float, float, float, float, float, float, float);

// Both forms: (bank, file, x, y, z [, lifetime]) and (bank, file, x, y, z, rx, ry, rz [, lifetime]).
int CreateEffect(lua_State* L, const char* function, EffectFunction create, bool rotated) {
    int32_t bank = CheckBank(L, function, 1);
    int32_t file = ToInt(tolua_tonumber(L, 2, 0));
    size_t size = 0;
    if (!FizmoEffect_GetBankEffect(bank, file, &size)) {
        return RaiseBadValue(L, function, 2, "no effect in that bank entry");
    }
    float x = static_cast<float>(tolua_tonumber(L, 3, 0));
    float y = static_cast<float>(tolua_tonumber(L, 4, 0));
    float z = static_cast<float>(tolua_tonumber(L, 5, 0));
    float rx = 0.0f;
    float ry = 0.0f;
    float rz = 0.0f;
    int lifetimeArg = 6;
    if (rotated) {
        rx = static_cast<float>(tolua_tonumber(L, 6, 0));
        ry = static_cast<float>(tolua_tonumber(L, 7, 0));
        rz = static_cast<float>(tolua_tonumber(L, 8, 0));
        lifetimeArg = 9;
    }
    float lifetime = static_cast<float>(tolua_tonumber(L, lifetimeArg, 1e10));
    create(bank, file, x, y, z, lifetime, rx, ry, rz);
    return 0;
}

bool CheckNumbers(lua_State* L, int count, int optional, tolua_Error* err) {
    for (int i = 1; i <= count; ++i) {
        if (!tolua_isnumber(L, i, i > count - optional ? 1 : 0, err)) {
            return false;
        }
    }
    return tolua_isnoobj(L, count + 1, err) != 0;
}

int SceneCreateEffectCall(int bank, int file, float x, float y, float z, float lifetime, float rx, float ry,
                          float rz) {
    return SceneCreateEffect(bank, file, x, y, z, lifetime, rx, ry, rz);
}

int CameraCreateEffectCall(int bank, int file, float x, float y, float z, float lifetime, float rx, float ry,
                           float rz) {
    return CameraCreateEffect(bank, file, x, y, z, lifetime, rx, ry, rz);
}

int tolua_SceneCreateEffect00(lua_State* L) {
    tolua_Error err;
    if (!CheckNumbers(L, 6, 1, &err)) {
        ReportError(L, "SceneCreateEffect", &err);
        return 0;
    }
    return CreateEffect(L, "SceneCreateEffect", SceneCreateEffectCall, false);
}

int tolua_SceneCreateEffect01(lua_State* L) {
    tolua_Error err;
    if (!CheckNumbers(L, 9, 1, &err)) {
        return tolua_SceneCreateEffect00(L);
    }
    return CreateEffect(L, "SceneCreateEffect", SceneCreateEffectCall, true);
}

int tolua_CameraCreateEffect00(lua_State* L) {
    tolua_Error err;
    if (!CheckNumbers(L, 6, 1, &err)) {
        ReportError(L, "CameraCreateEffect", &err);
        return 0;
    }
    return CreateEffect(L, "CameraCreateEffect", CameraCreateEffectCall, false);
}

int tolua_CameraCreateEffect01(lua_State* L) {
    tolua_Error err;
    if (!CheckNumbers(L, 9, 1, &err)) {
        return tolua_CameraCreateEffect00(L);
    }
    return CreateEffect(L, "CameraCreateEffect", CameraCreateEffectCall, true);
}

// ---- entities ------------------------------------------------------------------------------

int tolua_EntityGetMotionFrameNum00(lua_State* L) {
    tolua_Error err;
    if (!CheckNumbers(L, 2, 0, &err)) {
        ReportError(L, "EntityGetMotionFrameNum", &err);
        return 0;
    }
    int32_t bank = CheckBank(L, "EntityGetMotionFrameNum", 1);
    ZeMotion* motion = CheckMotion(L, "EntityGetMotionFrameNum", bank, 1, ToInt(tolua_tonumber(L, 2, 0)));
    tolua_pushnumber(L, static_cast<lua_Number>(EntityMotionFrameCount(motion)));
    return 1;
}

int tolua_EntitySetMotion00(lua_State* L) {
    tolua_Error err;
    if (!tolua_isstring(L, 1, 0, &err) || !tolua_isnumber(L, 2, 0, &err) || !tolua_isnumber(L, 3, 0, &err) ||
        !tolua_isboolean(L, 4, 1, &err) || !tolua_isnumber(L, 5, 1, &err) || !tolua_isnoobj(L, 6, &err)) {
        ReportError(L, "EntitySetMotion", &err);
        return 0;
    }
    const char* name = tolua_tostring(L, 1, nullptr);
    int32_t bank = CheckBank(L, "EntitySetMotion", 2);
    ZeMotion* motion = CheckMotion(L, "EntitySetMotion", bank, 2, ToInt(tolua_tonumber(L, 3, 0)));
    bool loop = tolua_toboolean(L, 4, 0) != 0;
    float blend = static_cast<float>(tolua_tonumber(L, 5, 0));
    EntitySetMotionByName(name, motion, loop, blend);
    return 0;
}

int EntityGetWorldPosAxis(lua_State* L, const char* function, int axis) {
    tolua_Error err;
    if (!tolua_isstring(L, 1, 0, &err) || !tolua_isnumber(L, 2, 0, &err) || !tolua_isnoobj(L, 3, &err)) {
        ReportError(L, function, &err);
        return 0;
    }
    const char* name = tolua_tostring(L, 1, nullptr);
    int32_t node = ToInt(tolua_tonumber(L, 2, 0));
    tolua_pushnumber(L, static_cast<lua_Number>(EntityGetWorldPos(name, node, axis)));
    return 1;
}

int tolua_EntityGetWorldPosX00(lua_State* L) { return EntityGetWorldPosAxis(L, "EntityGetWorldPosX", 0); }
int tolua_EntityGetWorldPosY00(lua_State* L) { return EntityGetWorldPosAxis(L, "EntityGetWorldPosY", 1); }
int tolua_EntityGetWorldPosZ00(lua_State* L) { return EntityGetWorldPosAxis(L, "EntityGetWorldPosZ", 2); }

int tolua_EntitySetTexture00(lua_State* L) {
    tolua_Error err;
    if (!tolua_isstring(L, 1, 0, &err) || !CheckNumbersFrom(L, 2, 4, &err) || !tolua_isnoobj(L, 5, &err)) {
        ReportError(L, "EntitySetTexture", &err);
        return 0;
    }
    const char* name = tolua_tostring(L, 1, nullptr);
    int32_t slot = ToInt(tolua_tonumber(L, 2, 0));
    int32_t bank = CheckBank(L, "EntitySetTexture", 3);
    int32_t object = ToInt(tolua_tonumber(L, 4, 0));
    // The 3D object's texture list: its own file in the bank.
    ZeTexture* textures = nullptr;
    if (DataMgr_GetBankObject(bank, object)) {
        int file = DataMgr_GetBankObjectTextureIndex(bank, object);
        if (file >= 0 && DataMgr_GetBankFileKind(bank, file) == DATABANK_KIND_TEXTURE) {
            textures = static_cast<ZeTexture*>(DataMgr_GetBankFile(bank, file));
        }
    }
    if (!textures) {
        return RaiseBadValue(L, "EntitySetTexture", 4, "no 3D object with textures in that bank entry");
    }
    EntitySetTextureByName(name, slot, textures);
    return 0;
}

int tolua_EntitySetAlpha00(lua_State* L) {
    tolua_Error err;
    if (!tolua_isstring(L, 1, 0, &err) || !tolua_isnumber(L, 2, 0, &err) || !tolua_isnoobj(L, 3, &err)) {
        ReportError(L, "EntitySetAlpha", &err);
        return 0;
    }
    EntitySetAlphaByName(tolua_tostring(L, 1, nullptr), static_cast<float>(tolua_tonumber(L, 2, 0)));
    return 0;
}

int tolua_EntitySetScl00(lua_State* L) {
    tolua_Error err;
    if (!tolua_isstring(L, 1, 0, &err) || !CheckNumbersFrom(L, 2, 4, &err) || !tolua_isnoobj(L, 5, &err)) {
        ReportError(L, "EntitySetScl", &err);
        return 0;
    }
    EntitySetScaleByName(tolua_tostring(L, 1, nullptr), static_cast<float>(tolua_tonumber(L, 2, 0)),
                         static_cast<float>(tolua_tonumber(L, 3, 0)), static_cast<float>(tolua_tonumber(L, 4, 0)));
    return 0;
}

}  // namespace

const char* ScriptGetResourceBankName(int bank) {
    return bank >= 0 && bank < SCRIPT_BANK_COUNT ? kBankNames[bank] : nullptr;
}

void ScriptRegisterResourceIds() {
    std::string name;
    for (int bank = 0; bank < SCRIPT_BANK_COUNT; ++bank) {
        name = "BANK_";
        name += kBankNames[bank];
        ScriptMgr_SetGlobalNumber(name.c_str(), bank);
        ScriptMgr_SetGlobalString(kBankNames[bank], kBankNames[bank]);
    }
}

void SceneBindings_Register(lua_State* L) {
    tolua_function(L, "BankReqLoad", tolua_BankReqLoad00);
    tolua_function(L, "BankIsLoaded", tolua_BankIsLoaded00);
    tolua_function(L, "BankReqUnload", tolua_BankReqUnload00);
    tolua_function(L, "BankFlush", tolua_BankFlush00);
    tolua_function(L, "SceneSetMaterialPalette", tolua_SceneSetMaterialPalette00);
    tolua_function(L, "SceneSetDrawFlag", tolua_SceneSetDrawFlag00);
    tolua_function(L, "SceneCreateEffect", tolua_SceneCreateEffect00);
    tolua_function(L, "SceneCreateEffect", tolua_SceneCreateEffect01);
    tolua_function(L, "CameraCreateEffect", tolua_CameraCreateEffect00);
    tolua_function(L, "CameraCreateEffect", tolua_CameraCreateEffect01);
    tolua_function(L, "EntityGetMotionFrameNum", tolua_EntityGetMotionFrameNum00);
    tolua_function(L, "EntitySetMotion", tolua_EntitySetMotion00);
    tolua_function(L, "EntityGetWorldPosX", tolua_EntityGetWorldPosX00);
    tolua_function(L, "EntityGetWorldPosY", tolua_EntityGetWorldPosY00);
    tolua_function(L, "EntityGetWorldPosZ", tolua_EntityGetWorldPosZ00);
    tolua_function(L, "EntitySetTexture", tolua_EntitySetTexture00);
    tolua_function(L, "EntitySetAlpha", tolua_EntitySetAlpha00);
    tolua_function(L, "EntitySetScl", tolua_EntitySetScl00);
}
