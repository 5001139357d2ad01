// Script text run as a configuration script in the safe script state, with a scene manager up
// and every generated script function reachable (the stage-script checker's switch on or off by
// the input's first byte), then every parameter reader and rule call the game
// makes on such scripts, and scene frames. An instruction budget ends runaway
// scripts; a memory limit ends runaway allocations.
#include "app/mt_random.h"
#include "app/pause_mgr.h"
#include "app/script_mgr.h"
#include "rovane/rv_task.h"
#include "scene/scene_mgr.h"
#include "script/check_stage_script.h"

#include <lua.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

int g_budget = 0;

void CountHook(lua_State* state, lua_Debug*) {
    if (--g_budget <= 0) {
        luaL_error(state, "instruction budget exhausted");
    }
}

// Each step may run 100,000 instructions (the hook counts in steps of 1,000).
void Arm() { g_budget = 100; }

class FuzzRootTask : public RvTask {
public:
    explicit FuzzRootTask(RvTaskSystem* system) : RvTask(system) {}
};

// One scene frame's passes, as the task tree runs them.
void SceneFrame(RvTaskSystem* system) {
    system->RunPreUpdate();
    system->RunUpdate();
    system->RunDraw();
    system->RunLateUpdate();
    system->Sweep();
}

const char* const kGlobals[] = {
    "GAMELOG_SWITCH_ALL", "GAMELOG_SWITCH_DATE", "GAMELOG_SWITCH_TIME", "AUTOPLAY_ENABLE",
    "AUTOPLAY_AUTORUN_ENABLE", "AUTOPLAY_AUTORUN_COUNT", "AUTOPLAY_AUTOLEVEL_ENABLE", "AUTOPLAY_AUTOLEVEL_COUNT",
    "AUTOPLAY_INCLUDE_ADV", "PATOUT_RATE_EFFECT_DIFF", "NEED_ADJUST_GAME_LEVEL", "SPRING_ASCENT_SPEED_RATE",
    "SPRING_DESCENT_SPEED_RATE", "STUMBLE_REDUCE_SPEED_RATE", "TRANSFER_LENGTH", "DUCKDIS_MIN_JUMP",
    "DUCKDIS_MAX_LR", "PREPARE_GESTURE_FRAME", "PREPARE_GESTURE_PAUSE_FRAME_PHASE_1", "DASH_BURN_DOWN_TIME",
    "PAYOUT_BASE_VALUE_NORMAL", "GENIUS_STANDARD_MIN", "STUPID_BOSSACTION_MAX",
    "SMART_SAMEBUTTON_UP_INTERVAL_MIN", "NORMAL_DIFFERENTBUTTON_LR_INTERVAL_MAX", "POINTS_PER_DUCK_OBSTACLE_UP",
    "RING_STREAK_POINTS", "GESTURE_RANK_S_POINTS", "BOSS_HIT_MULTIPLIER", "COMBO_MULTIPLIER", "EX_PARAM_NUM",
    "RETURN_VALUE1", "STAGE_BANK_INFO_RETURN_VALUE", "GAME_STAGE_ONE_PARAM_RETURN_VALUE", "CHARACTER_brisko",
    "SIGNAL_GAME_END", "INFINITY",
};

const char* const kRules[] = {
    "GetGestureFrame", "GetMagnetDuration", "GetShieldDuration", "GetItemRatio", "GetPerRingPickUpValue",
    "GetDeltaRings", "GetRealDifficulty", "GetArcadeGameDifficulty", "GetPointsPerRing", "GetPointsPerMeter",
    "GetBossGestureParam", "GetBossGestureParamRedemption", "GetStageScriptCurrentLine", "eval",
};

const char* const kChunks[] = {
    "GAME_STAGE_ONE_PARAM_RETURN_VALUE = GAME_STAGE_ONE_PARAM[1][1]",
    "STAGE_BANK_INFO_RETURN_VALUE = table.getn(BankList_Stage0)",
    "RETURN_VALUE1=1.000000; RETURN_VALUE2=2.000000; RETURN_VALUE3=3.000000",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // No request queue: bank requests from scripts are refused quietly, so a script cannot fill it.
    static RvTaskSystem* const system = [] {
        ScriptMgr_SetMemoryLimit(64u << 20);
        ScriptMgr_Init();
        MtRandomInit(5489);
        PauseMgr_Init();
        RvTaskSystem* tasks = new RvTaskSystem();
        SceneMgr::Create(new FuzzRootTask(tasks));
        return tasks;
    }();
    // The game functions' checker branches with no checker behind them, or their normal work.
    SetCheckStageScriptEnabled(size > 0 && (data[0] & 1) != 0);
    ScriptMgr_Reset();
    SceneRegisterResourceIds();
    lua_State* state = ScriptMgr_GetState();
    if (!state) {
        return 0;
    }
    lua_sethook(state, CountHook, LUA_MASKCOUNT, 1000);
    const std::string text(reinterpret_cast<const char*>(data), size);
    Arm();
    ScriptMgr_RunString(text);
    for (const char* name : kGlobals) {
        Arm();
        ScriptMgr_GetGlobalBool(name);
        ScriptMgr_GetGlobalNumber(name);
        ScriptMgr_GetGlobalInt(name);
        ScriptMgr_IsGlobalNil(name);
    }
    Arm();
    ScriptMgr_GetExParamNum();
    for (const char* rule : kRules) {
        Arm();
        ScriptMgr_CallRuleInt(rule);
        ScriptMgr_CallRuleInt(rule, 3);
        ScriptMgr_CallRuleNumber(rule, 1, 2);
    }
    for (const char* chunk : kChunks) {
        Arm();
        ScriptMgr_RunString(chunk);
    }
    for (int frame = 0; frame < 3; ++frame) {
        Arm();
        ScriptMgr_FrameStep();
        SceneFrame(system);
    }
    SceneReset();
    PauseMgr_Init();
    SetCheckStageScriptEnabled(false);
    return 0;
}
