// Three script texts (configuration, difficulty tables and rules, score rules), separated by NUL
// bytes, run in the safe script state; the byte after the third NUL (when present) chooses the
// game mode and the next one the play streak. Then a game's difficulty choice, the stage builds
// of stage one, stage two, the boss and the redemption stage, level picks and missile sets, and
// the score rules. An instruction budget ends runaway scripts; once it is spent every further
// script step fails, so table lookups driven by metamethods end too.
#include "app/diff_mgr.h"
#include "app/mt_random.h"
#include "app/pause_mgr.h"
#include "app/score.h"
#include "app/script_mgr.h"
#include "cabinet/backup_mgr.h"
#include "rovane/rv_task.h"
#include "ui/time_bonus.h"

#include <lua.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

int g_budget = 0;

void CountHook(lua_State* state, lua_Debug*) {
    if (--g_budget <= 0) {
        // From here on every instruction fails until the next arm.
        lua_sethook(state, CountHook, LUA_MASKCOUNT, 1);
        luaL_error(state, "instruction budget exhausted");
    }
}

// Each step may run 200,000 instructions (the hook counts in steps of 1,000).
void Arm(lua_State* state) {
    g_budget = 200;
    lua_sethook(state, CountHook, LUA_MASKCOUNT, 1000);
}

class FuzzRootTask : public RvTask {
public:
    explicit FuzzRootTask(RvTaskSystem* system) : RvTask(system) {}
};

std::vector<std::string> SplitAtNul(const uint8_t* data, size_t size, size_t parts, std::string* tail) {
    std::vector<std::string> texts;
    size_t begin = 0;
    while (texts.size() < parts) {
        const void* nul = begin < size ? std::memchr(data + begin, 0, size - begin) : nullptr;
        size_t end = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - data) : size;
        texts.emplace_back(reinterpret_cast<const char*>(data) + begin, end - begin);
        begin = end < size ? end + 1 : size;
    }
    tail->assign(reinterpret_cast<const char*>(data) + begin, size - begin);
    return texts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static RvTaskSystem* const system = [] {
        ScriptMgr_SetMemoryLimit(64u << 20);
        ScriptMgr_Init();
        MtRandomInit(5489);
        PauseMgr_Init();
        BackupMgr_Create(640, 480);
        return new RvTaskSystem();
    }();
    ScriptMgr_Reset();
    lua_State* state = ScriptMgr_GetState();
    if (!state) {
        return 0;
    }
    std::string tail;
    const std::vector<std::string> texts = SplitAtNul(data, size, 3, &tail);
    for (const std::string& text : texts) {
        Arm(state);
        ScriptMgr_RunString(text);
    }
    const uint32_t gameMode = tail.size() > 0 ? static_cast<uint8_t>(tail[0]) % 3 : 0;
    const int32_t streak = tail.size() > 1 ? static_cast<int8_t>(tail[1]) : -1;
    uint8_t saved[4];
    std::memcpy(saved, BackupMgr_GetSettingsRecord() + 16, 4);
    std::memcpy(BackupMgr_GetSettingsRecord() + 16, &gameMode, 4);
    BackupMgr_SetGameResultMark(streak);

    RvTask* root = new FuzzRootTask(system);
    Arm(state);
    DiffMgr_Create(root);
    Arm(state);
    DiffMgr_UpdateDifficulty();
    DiffMgr_GetDiffMode();
    DiffMgr_GetDiffLevel();
    for (int32_t stageType : {0, 1, 2, 8}) {
        Arm(state);
        DiffMgr_BuildStage(stageType);
        if (g_CDiffMgr != nullptr) {
            for (const PhaseListEntry& entry : g_CDiffMgr->m_PhaseList) {
                DiffMgr_SetLevelMask(static_cast<uint32_t>(entry.levelMask));
                DiffMgr_PickAllowedLevel();
            }
        }
        for (int32_t i = 0; i < 3; ++i) {
            DiffMgr_GetRange(i);
            DiffMgr_GetGestureParam(i);
            DiffMgr_GetGestureParam6(i);
        }
        DiffMgr_PopMissileSet();
    }

    // The score rules, on a score task of their own.
    Arm(state);
    new CScore(root);
    for (int32_t mode = 0; mode < 4; ++mode) {
        Arm(state);
        Score_GetPointsPerMeter(mode);
        ScriptMgr_CallRuleInt("GetPointsPerRing", mode);
        ScriptMgr_CallRuleInt("GetPointsPerRemainTime", mode);
    }
    for (int32_t rank = 0; rank <= 5; ++rank) {
        Arm(state);
        Rule_GetScoreRank(rank, rank % 4);
    }
    Arm(state);
    Score_Enable();
    Score_AddRings(3, 0);
    for (int32_t i = 0; i < 24; ++i) {
        Arm(state);
        Score_AddKill(i % 3);
    }
    Arm(state);
    Score_AddRingStreak();
    Score_AddGestureRank(0);
    Score_AddGestureHit(1);
    Score_AddBossHit(40000);
    Score_AddBossClear(2);
    Score_AddDodge(1);
    Score_AddPoints(999990);
    Score_GetRank();
    for (int frame = 0; frame < 2; ++frame) {
        Arm(state);
        system->RunPreUpdate();
        system->RunUpdate();
        system->RunDraw();
        system->RunLateUpdate();
    }

    root->Kill();
    system->Sweep();
    BackupMgr_SetGameResultMark(-1);
    std::memcpy(BackupMgr_GetSettingsRecord() + 16, saved, 4);
    PauseMgr_Init();
    return 0;
}
