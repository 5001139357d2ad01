#include "script/game_bindings.h"

#include "app/diff_mgr.h"
#include "app/game_tasks.h"
#include "cabinet/backup_mgr.h"
#include "script/script_glue.h"
#include "track/background_mgr.h"
#include "ui/ui_mgr.h"

#include <tolua++.h>

#include <cstdint>

namespace {

using namespace script_glue;

bool CheckBool(lua_State* L, tolua_Error* err) {
    return tolua_isboolean(L, 1, 0, err) && tolua_isnoobj(L, 2, err);
}

// No arguments, a result of the given kind.
#define VT_GLUE_NOARG_BOOL(fn)                                                                     \
    int tolua_##fn##00(lua_State* L) {                                                             \
        tolua_Error err;                                                                           \
        if (!tolua_isnoobj(L, 1, &err)) VT_FAIL(L, #fn, err);                                      \
        tolua_pushboolean(L, fn() ? 1 : 0);                                                        \
        return 1;                                                                                  \
    }
#define VT_GLUE_NOARG_NUMBER(fn)                                                                   \
    int tolua_##fn##00(lua_State* L) {                                                             \
        tolua_Error err;                                                                           \
        if (!tolua_isnoobj(L, 1, &err)) VT_FAIL(L, #fn, err);                                      \
        tolua_pushnumber(L, static_cast<lua_Number>(fn()));                                        \
        return 1;                                                                                  \
    }
#define VT_GLUE_NOARG_VOID(fn)                                                                     \
    int tolua_##fn##00(lua_State* L) {                                                             \
        tolua_Error err;                                                                           \
        if (!tolua_isnoobj(L, 1, &err)) VT_FAIL(L, #fn, err);                                      \
        fn();                                                                                      \
        return 0;                                                                                  \
    }
#define VT_GLUE_BOOL_VOID(fn)                                                                      \
    int tolua_##fn##00(lua_State* L) {                                                             \
        tolua_Error err;                                                                           \
        if (!CheckBool(L, &err)) VT_FAIL(L, #fn, err);                                             \
        fn(tolua_toboolean(L, 1, 0) != 0);                                                         \
        return 0;                                                                                  \
    }

bool IsRedemptionModeScript() { return IsRedemptionMode() != 0; }

VT_GLUE_NOARG_NUMBER(GameGetSpeed)
VT_GLUE_NOARG_NUMBER(GameGetFrameCnt)
VT_GLUE_NOARG_NUMBER(GameGetTime)
VT_GLUE_NOARG_NUMBER(GameGetTimeNOGS)
VT_GLUE_NOARG_NUMBER(GameGetStageNo)
VT_GLUE_NOARG_NUMBER(GameGetStartSceneNo)
VT_GLUE_NOARG_BOOL(GameIsJenkinsTest)
VT_GLUE_NOARG_BOOL(GameIsRecordMovie)
VT_GLUE_NOARG_BOOL(GameIsRecordDemo)
VT_GLUE_NOARG_BOOL(GameIsRecordAdvMovie)
VT_GLUE_NOARG_BOOL(GameIsDebugMode)
VT_GLUE_NOARG_BOOL(GameIsJackpot)
VT_GLUE_NOARG_BOOL(GameIsGoal)
VT_GLUE_NOARG_BOOL(GameIsTimeUp)
VT_GLUE_NOARG_VOID(GameSetGoal)
VT_GLUE_NOARG_VOID(GameSetBossBattleStart)
VT_GLUE_BOOL_VOID(GameSpeedAffectHurtDeadMotion)
VT_GLUE_BOOL_VOID(GameSetPlayerDelayEnterFlag)

int tolua_GameSetSpeed00(lua_State* L) {
    tolua_Error err;
    if (!CheckNumbers(L, 1, 0, &err)) VT_FAIL(L, "GameSetSpeed", err);
    GameSetSpeed(Num(L, 1, 0));
    return 0;
}

int tolua_GameSceneInit00(lua_State* L) {
    tolua_Error err;
    if (!CheckNumbers(L, 1, 0, &err)) VT_FAIL(L, "GameSceneInit", err);
    GameSceneInit(ToInt(tolua_tonumber(L, 1, 0)));
    return 0;
}

int tolua_GameGetRotBy2Vector00(lua_State* L) {
    tolua_Error err;
    if (!CheckNumbers(L, 6, 0, &err)) VT_FAIL(L, "GameGetRotBy2Vector", err);
    GameGetRotBy2Vector(Num(L, 1, 0), Num(L, 2, 0), Num(L, 3, 0), Num(L, 4, 0),
                        Num(L, 5, 0), Num(L, 6, 0));
    return 0;
}

int tolua_GameCameraSpaceToWorldSpace00(lua_State* L) {
    tolua_Error err;
    if (!CheckNumbers(L, 3, 1, &err)) VT_FAIL(L, "GameCameraSpaceToWorldSpace", err);
    GameCameraSpaceToWorldSpace(Num(L, 1, 0), Num(L, 2, 0), Num(L, 3, 0), Num(L, 4, 1.0));
    return 0;
}

int tolua_GameWorldSpaceToCameraSpace00(lua_State* L) {
    tolua_Error err;
    if (!CheckNumbers(L, 3, 1, &err)) VT_FAIL(L, "GameWorldSpaceToCameraSpace", err);
    GameWorldSpaceToCameraSpace(Num(L, 1, 0), Num(L, 2, 0), Num(L, 3, 0), Num(L, 4, 1.0));
    return 0;
}

int tolua_UISetGameUIVisible00(lua_State* L) {
    tolua_Error err;
    if (!tolua_isnoobj(L, 1, &err)) VT_FAIL(L, "UISetGameUIVisible", err);
    UIMgr_SetGameUIVisible();
    return 0;
}

int tolua_DifficultyRange00(lua_State* L) {
    tolua_Error err;
    if (!CheckNumbers(L, 2, 0, &err)) VT_FAIL(L, "DifficultyRange", err);
    int32_t mask = DifficultyRangeMask(ToInt(tolua_tonumber(L, 1, 0)), ToInt(tolua_tonumber(L, 2, 0)));
    tolua_pushnumber(L, static_cast<lua_Number>(mask));
    return 1;
}

int tolua_Lane00(lua_State* L) {
    tolua_Error err;
    if (!CheckNumbers(L, 3, 0, &err)) VT_FAIL(L, "Lane", err);
    int32_t mask = LaneMask(ToInt(tolua_tonumber(L, 1, 0)), ToInt(tolua_tonumber(L, 2, 0)),
                            ToInt(tolua_tonumber(L, 3, 0)));
    tolua_pushnumber(L, static_cast<lua_Number>(mask));
    return 1;
}

int tolua_IsRedemptionMode00(lua_State* L) {
    tolua_Error err;
    if (!tolua_isnoobj(L, 1, &err)) VT_FAIL(L, "IsRedemptionMode", err);
    tolua_pushboolean(L, IsRedemptionModeScript() ? 1 : 0);
    return 1;
}

int tolua_BackgroundCreateStage00(lua_State* L) {
    tolua_Error err;
    if (!CheckNumbers(L, 2, 0, &err)) VT_FAIL(L, "BackgroundCreateStage", err);
    BackgroundCreateStage(ToInt(tolua_tonumber(L, 1, 0)), ToInt(tolua_tonumber(L, 2, 0)));
    return 0;
}

const struct {
    const char* name;
    int value;
} kBackgroundStages[] = {
    {"BG_STAGE_1", 0},        {"BG_STAGE_2", 1},     {"BG_STAGE_BOSS", 2},
    {"BG_STAGE_TUTORIAL", 3}, {"BG_STAGE_DEMO0", 4}, {"BG_STAGE_DEMO1", 5},
    {"BG_STAGE_DEMO2", 6},    {"BG_STAGE_BOSSDEMO", 7}, {"BG_STAGE_REDEMPTION", 8},
};

}  // namespace

void GameBindings_Register(lua_State* L) {
    for (const auto& constant : kBackgroundStages) {
        tolua_constant(L, constant.name, constant.value);
    }
    tolua_function(L, "GameSetSpeed", tolua_GameSetSpeed00);
    tolua_function(L, "GameGetSpeed", tolua_GameGetSpeed00);
    tolua_function(L, "GameGetFrameCnt", tolua_GameGetFrameCnt00);
    tolua_function(L, "GameGetTime", tolua_GameGetTime00);
    tolua_function(L, "GameGetTimeNOGS", tolua_GameGetTimeNOGS00);
    tolua_function(L, "GameSpeedAffectHurtDeadMotion", tolua_GameSpeedAffectHurtDeadMotion00);
    tolua_function(L, "GameGetStageNo", tolua_GameGetStageNo00);
    tolua_function(L, "GameSceneInit", tolua_GameSceneInit00);
    tolua_function(L, "GameGetStartSceneNo", tolua_GameGetStartSceneNo00);
    tolua_function(L, "GameIsJenkinsTest", tolua_GameIsJenkinsTest00);
    tolua_function(L, "GameGetRotBy2Vector", tolua_GameGetRotBy2Vector00);
    tolua_function(L, "GameCameraSpaceToWorldSpace", tolua_GameCameraSpaceToWorldSpace00);
    tolua_function(L, "GameWorldSpaceToCameraSpace", tolua_GameWorldSpaceToCameraSpace00);
    tolua_function(L, "GameIsRecordMovie", tolua_GameIsRecordMovie00);
    tolua_function(L, "GameIsRecordDemo", tolua_GameIsRecordDemo00);
    tolua_function(L, "GameIsRecordAdvMovie", tolua_GameIsRecordAdvMovie00);
    tolua_function(L, "GameIsDebugMode", tolua_GameIsDebugMode00);
    tolua_function(L, "GameSetPlayerDelayEnterFlag", tolua_GameSetPlayerDelayEnterFlag00);
    tolua_function(L, "GameIsJackpot", tolua_GameIsJackpot00);
    tolua_function(L, "GameSetGoal", tolua_GameSetGoal00);
    tolua_function(L, "GameSetBossBattleStart", tolua_GameSetBossBattleStart00);
    tolua_function(L, "GameIsGoal", tolua_GameIsGoal00);
    tolua_function(L, "GameIsTimeUp", tolua_GameIsTimeUp00);
    tolua_function(L, "BackgroundCreateStage", tolua_BackgroundCreateStage00);
    tolua_function(L, "UISetGameUIVisible", tolua_UISetGameUIVisible00);
    tolua_function(L, "DifficultyRange", tolua_DifficultyRange00);
    tolua_function(L, "Lane", tolua_Lane00);
    tolua_function(L, "IsRedemptionMode", tolua_IsRedemptionMode00);
}
