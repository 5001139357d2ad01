/*
 * Checks values coming from Lua scripts and forwards them to the bank, scene and entity functions.
 * Most functions first ask whether the stage-script checker is running and, if so, report the bank
 * number or do nothing. Otherwise the checks follow, and the call that changes the game comes
 * last. A failed check raises a Lua error and does not return, so the code after it relies on the
 * check having passed. The bank load, query and release functions differ: they do their work in
 * both modes.
 */
#include "scene/scene_script.h"

#include "app/data_bank.h"
#include "app/data_mgr.h"
#include "app/job_mgr.h"
#include "scene/entity_obj.h"
#include "scene/fizmo_effect.h"
#include "scene/scene_mgr.h"
#include "script/check_stage_script.h"
#include "script/resource_ids.h"
#include "script/script_glue.h"
#include "zerith/ze_container.h"
#include "zerith/ze_texture.h"

using script_glue::RaiseArgError;

namespace {

// A bank number the bank manager can take: 0..102, else a script error.
void CheckBank(lua_State* L, const char* function, int argument, int32_t bank) {
    // The message spells out the range that SCRIPT_BANK_COUNT sets, so the two have to change
    // together: with a count of 103, bank 102 passes and 103 is refused.
    if (bank < 0 || bank >= SCRIPT_BANK_COUNT) {
        RaiseArgError(L, function, argument, "bank number outside 0..102");
    }
}

// A bank request from a script while every request record is in use: a script error (the queue
// itself stops the program when a caller in code overfills it).
void CheckRequestRoom(lua_State* L, const char* function) {
    // Called before the new request is queued, so one record must still be free: kRequests - 1
    // pending requests pass, kRequests do not.
    if (DataMgr_GetPendingCount() >= JobMgr::kRequests) {
        luaL_error(L, "error in function '%s'.\n     the bank request queue is full.", function);
    }
}

// The motion of a bank entry, or a script error for a missing entry or one of another kind.
ZeMotion* CheckMotion(lua_State* L, const char* function, int argument, int32_t bank, int32_t file) {
    ZeContainer* entry = DataMgr_GetBankFile(bank, file);
    // The kind has to be compared before the cast below, since static_cast does no check of its
    // own at run time.
    if (entry == nullptr || DataMgr_GetBankFileKind(bank, file) != DATABANK_KIND_MOTION) {
        RaiseArgError(L, function, argument, "no motion in that bank entry");
    }
    return static_cast<ZeMotion*>(entry);
}

using EffectFunction = int (*)(int, int, float, float, float, float, float, float, float);

void CreateEffect(lua_State* L, const char* function, EffectFunction create, int32_t bank, int32_t file, float x,
                  float y, float z, float rx, float ry, float rz, float lifetime) {
    if (IsCheckStageScriptEnabled()) {
        // The checker gets the number before CheckBank sees it, so a bank outside the range
        // reaches it too.
        CheckStageScript_AccessBank(bank);
        return;
    }
    CheckBank(L, function, 1, bank);
    size_t size = 0;
    // Called only to learn whether the effect exists; the size it fills in is not used.
    if (FizmoEffect_GetBankEffect(bank, file, &size) == nullptr) {
        RaiseArgError(L, function, 2, "no effect in that bank entry");
    }
    // The order changes here: this function takes the rotation before the lifetime, the create
    // functions take the lifetime first. All of them are floats, so a mix-up would compile without
    // complaint.
    create(bank, file, x, y, z, lifetime, rx, ry, rz);
}

// Gives CreateEffect one function to point to. The nine arguments passed on cannot select the
// script overloads of the same name, which take seven or ten.
int CreateInScene(int bank, int file, float x, float y, float z, float lifetime, float rx, float ry, float rz) {
    return SceneCreateEffect(bank, file, x, y, z, lifetime, rx, ry, rz);
}

int CreateOnCamera(int bank, int file, float x, float y, float z, float lifetime, float rx, float ry, float rz) {
    return CameraCreateEffect(bank, file, x, y, z, lifetime, rx, ry, rz);
}

}  // namespace

void BankReqLoad(lua_State* L, int32_t bank, bool keep) {
    CheckBank(L, "BankReqLoad", 1, bank);
    CheckRequestRoom(L, "BankReqLoad");
    SceneBankReqLoad(bank, keep);
}

bool BankIsLoaded(lua_State* L, int32_t bank) {
    CheckBank(L, "BankIsLoaded", 1, bank);
    return DataMgr_IsBankLoaded(bank);
}

void BankReqUnload(lua_State* L, int32_t bank) {
    if (IsCheckStageScriptEnabled()) {
        // Only reports; the function then goes on to check the number and queue the release as
        // usual.
        CheckStageScript_UnloadBank(bank);
    }
    CheckBank(L, "BankReqUnload", 1, bank);
    CheckRequestRoom(L, "BankReqUnload");
    SceneBankReqUnload(bank);
}

void SceneSetMaterialPalette(lua_State* L, int32_t slot, uint32_t colour) {
    if (IsCheckStageScriptEnabled()) {
        return;
    }
    if (!SceneIsPaletteIndex(slot)) {
        RaiseArgError(L, "SceneSetMaterialPalette", 1, "palette slot outside 0..15");
    }
    SceneSetPaletteColor(slot, colour);
}

void SceneSetDrawFlag(lua_State* L, int32_t setting, uint32_t value) {
    if (IsCheckStageScriptEnabled()) {
        return;
    }
    if (!SceneIsDrawFlagIndex(setting)) {
        RaiseArgError(L, "SceneSetDrawFlag", 1, "draw setting outside 0..2");
    }
    // Two arguments select the scene manager's function, not this one again. The cast turns
    // 0xFFFFFFFF into -1.
    SceneSetDrawFlag(setting, static_cast<int32_t>(value));
}

void SceneCreateEffect(lua_State* L, int32_t bank, int32_t file, float x, float y, float z, float lifetime) {
    // The form without rotation passes zero angles, so both overloads go through the same checks.
    CreateEffect(L, "SceneCreateEffect", CreateInScene, bank, file, x, y, z, 0.0f, 0.0f, 0.0f, lifetime);
}

void SceneCreateEffect(lua_State* L, int32_t bank, int32_t file, float x, float y, float z, float rx, float ry,
                       float rz, float lifetime) {
    CreateEffect(L, "SceneCreateEffect", CreateInScene, bank, file, x, y, z, rx, ry, rz, lifetime);
}

void CameraCreateEffect(lua_State* L, int32_t bank, int32_t file, float x, float y, float z, float lifetime) {
    CreateEffect(L, "CameraCreateEffect", CreateOnCamera, bank, file, x, y, z, 0.0f, 0.0f, 0.0f, lifetime);
}

void CameraCreateEffect(lua_State* L, int32_t bank, int32_t file, float x, float y, float z, float rx, float ry,
                        float rz, float lifetime) {
    CreateEffect(L, "CameraCreateEffect", CreateOnCamera, bank, file, x, y, z, rx, ry, rz, lifetime);
}

float EntityGetMotionFrameNum(lua_State* L, int32_t bank, int32_t file) {
    if (IsCheckStageScriptEnabled()) {
        CheckStageScript_AccessBank(bank);
        return 1.0f;
    }
    CheckBank(L, "EntityGetMotionFrameNum", 1, bank);
    return EntityMotionFrameCount(CheckMotion(L, "EntityGetMotionFrameNum", 2, bank, file));
}

void EntitySetMotion(lua_State* L, const char* name, int32_t bank, int32_t file, bool loop, float blend) {
    if (IsCheckStageScriptEnabled()) {
        CheckStageScript_AccessBank(bank);
        return;
    }
    // Argument numbers in the errors count from 1 and leave out the Lua state: name is 1, bank 2,
    // file 3.
    CheckBank(L, "EntitySetMotion", 2, bank);
    ZeMotion* motion = CheckMotion(L, "EntitySetMotion", 3, bank, file);
    EntitySetMotionByName(name, motion, loop, blend);
}

float EntityGetWorldPosX(const char* name, int32_t node) {
    // The last argument picks the axis: 0 for x, 1 for y, 2 for z.
    return IsCheckStageScriptEnabled() ? 0.0f : EntityGetWorldPos(name, node, 0);
}

float EntityGetWorldPosY(const char* name, int32_t node) {
    return IsCheckStageScriptEnabled() ? 0.0f : EntityGetWorldPos(name, node, 1);
}

float EntityGetWorldPosZ(const char* name, int32_t node) {
    return IsCheckStageScriptEnabled() ? 0.0f : EntityGetWorldPos(name, node, 2);
}

void EntitySetTexture(lua_State* L, const char* name, int32_t slot, int32_t bank, int32_t object) {
    if (IsCheckStageScriptEnabled()) {
        CheckStageScript_AccessBank(bank);
        return;
    }
    CheckBank(L, "EntitySetTexture", 3, bank);
    // The 3D object's texture list: its own file in the bank.
    ZeTexture* textures = nullptr;
    if (DataMgr_GetBankObject(bank, object) != nullptr) {
        const int file = DataMgr_GetBankObjectTextureIndex(bank, object);
        // A negative index is taken as no texture list. A missing object, a missing index and an
        // entry of another kind all leave textures null, so the single error below covers them.
        if (file >= 0 && DataMgr_GetBankFileKind(bank, file) == DATABANK_KIND_TEXTURE) {
            textures = static_cast<ZeTexture*>(DataMgr_GetBankFile(bank, file));
        }
    }
    if (textures == nullptr) {
        RaiseArgError(L, "EntitySetTexture", 4, "no 3D object with textures in that bank entry");
    }
    EntitySetTextureByName(name, slot, textures);
}

void EntitySetAlpha(const char* name, float alpha) {
    // There is no Lua state here to raise an error in, so the name and value are passed on
    // unchecked.
    if (!IsCheckStageScriptEnabled()) {
        EntitySetAlphaByName(name, alpha);
    }
}

void EntitySetScl(const char* name, float x, float y, float z) {
    if (!IsCheckStageScriptEnabled()) {
        EntitySetScaleByName(name, x, y, z);
    }
}
