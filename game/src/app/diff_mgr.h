// The difficulty manager: an always-present child of the mode controller that keeps the
// difficulty mode, the level and the history of recent levels across games. It chooses each
// game's difficulty, builds each stage's phase list (and a boss stage's missile set) from the
// level-indexed script tables, keeps the allowed-level mask of the running phase and the
// boss-gesture table. Main thread only.
//
// Parameter tables are the script globals "<NAME>_PARAM", read as [row][column] from 1. A missing
// cell, or one that is neither text nor a number, reads as empty text and 0 and is reported with
// the table, row and column; a list stops at its first missing cell; an entry with fewer "_"
// fields than its kind needs is skipped and reported.
#pragma once

#include "app/stage_mgr.h"
#include "rovane/rv_task.h"

#include <cstdint>
#include <string>
#include <vector>

// A phase list entry is the stage manager's StagePhaseEntry.
using PhaseListEntry = StagePhaseEntry;
static_assert(sizeof(PhaseListEntry) == 24, "phase list entry layout");

struct MissileEntry {
    float a;
    float b;
    int32_t c;
    float d;
};

struct MissileSet {
    float lead = 0.0f;
    std::vector<MissileEntry> entries;
};

// The parameter tables, by index.
enum ParamTable : int32_t {
    PARAM_GAME_STAGE_ONE = 0,
    PARAM_GAME_STAGE_TWO = 1,
    PARAM_GAME_STAGE_BOSS = 2,
    PARAM_GAME_DIFFICULTY_RANDOM = 3,
    PARAM_GAME_STAGE_BOSS_MISSILE = 4,
    PARAM_GAME_STAGE_REDEMPTION = 5,
    PARAM_TABLE_COUNT = 6,
};

class CDiffMgr : public RvTask {
public:
    // Publishes itself as g_CDiffMgr and fills the boss-gesture table with rank 1.
    explicit CDiffMgr(RvTask* parent);
    // Clears g_CDiffMgr when it names this manager.
    ~CDiffMgr() override;

    struct Range {
        int32_t a, b;
    };
    static constexpr int kRanges = 3;
    static constexpr int kGestureParams = 21;

    // Redemption play only: the streak raise and the level history (see DiffMgr_UpdateDifficulty).
    void AdjustLevel();
    // Appends the phases of `table` at the current level's row; stage one and the boss stage also
    // set their ranges.
    void BuildPhaseList(int32_t table);
    // Pushes the missile set of variant 1..3 for range 1.
    void BuildMissileSet(int32_t variant);
    // Refills the boss-gesture table from the score or redemption rule with `rank`.
    void LoadGestureTable(int32_t rank);

    int32_t m_iDiffMode = 0;   // 0 easy, 1 normal, 2 hard, 3 highest
    int32_t m_iDiffLevel = 1;  // 1..10
    uint32_t m_uLevelMask = 0; // level L as bit L-1; all ones: every level
    int32_t m_iLevelHistory[3] = {};  // newest first
    Range m_Ranges[kRanges] = {{9, 5}, {9, 5}, {9, 5}};
    std::vector<PhaseListEntry> m_PhaseList;
    std::vector<MissileSet> m_MissileSets;  // a stack, newest last
    float m_fGestureParam[kGestureParams] = {};
};

extern CDiffMgr* g_CDiffMgr;

// The manager under `parent` when none exists (the existing one otherwise); null for a null parent.
CDiffMgr* DiffMgr_Create(RvTask* parent);

// The difficulty mode; 0 without the manager.
int32_t DiffMgr_GetDiffMode();
// The difficulty level; 1 without the manager.
int32_t DiffMgr_GetDiffLevel();
// Ignored while the automatic-play auto-run test runs. Mode 0..3 sets the mode and the level 3,
// 5, 7 or 10; any other value sets only the mode. Nothing without the manager.
void DiffMgr_SetDiffMode(int32_t mode);
// Chooses the mode and level of a new game by the operator's game mode; the ranges become (1, 0).
// Nothing without the manager.
void DiffMgr_UpdateDifficulty();
// Builds the phase list of stage type 0 (stage one), 1 (stage two), 2 (boss), 8 (redemption)
// and hands a copy to the stage manager; other types hand over an empty list. The level mask
// becomes 1 first. Nothing without the manager.
void DiffMgr_BuildStage(int32_t stageType);
// Nothing without the manager.
void DiffMgr_SetLevelMask(uint32_t mask);
// A random level among levels 1..11 allowed by the mask; -1 for an all-ones mask, 1 for none
// allowed or without the manager.
int32_t DiffMgr_PickAllowedLevel();
// The (a, b) pair of range 0..2; (9, 5) without the manager or for an index outside 0..2.
CDiffMgr::Range DiffMgr_GetRange(int32_t index);
// The newest missile set, removed; an empty set when none (or without the manager).
MissileSet DiffMgr_PopMissileSet();
// The boss-gesture table's groups 0..6 for boss phase 0..2; group 1 is an integer. 0 without
// the manager or for a phase outside 0..2.
float DiffMgr_GetGestureParam0(int32_t phase);
int32_t DiffMgr_GetGestureParam(int32_t phase);
float DiffMgr_GetGestureParam2(int32_t phase);
float DiffMgr_GetGestureParam3(int32_t phase);
float DiffMgr_GetGestureParam4(int32_t phase);
float DiffMgr_GetGestureParam5(int32_t phase);
float DiffMgr_GetGestureParam6(int32_t phase);

// Level 1..3 (mode 0), 4..6 (1) or 7..9 (2) drawn with the chances of "GAME_DIFFICULTY_RANDOM";
// 10 for mode 3, 1 for any other mode.
int32_t DiffMgr_LevelFromMode(int32_t mode);
// The difficulty mode the rule "GetRealDifficulty" (1, x) gives; 0 when it is missing or fails.
int32_t DiffMgr_GetRealDifficulty(float x);

// The rule `name` called with (a, b); its first result as a number, 0 when missing or failing,
// a number global's own value.
float ScriptMgr_CallRule(const char* name, int32_t a, int32_t b);

// The cell [row][column] of a parameter table as text or as a number; empty text and 0 (reported)
// when the cell is missing or neither text nor a number, or for a table index outside 0..5.
std::string ParamTable_GetText(int32_t table, int32_t row, int32_t column);
float ParamTable_GetNumber(int32_t table, int32_t row, int32_t column);
// The table's name ("GAME_STAGE_ONE" ...); null for an index outside 0..5.
const char* ParamTable_GetName(int32_t table);

// The fields of `text` between "_" separators, in order, empty ones included; at least one.
std::vector<std::string> SplitText(const std::string& text);

// Levels first..last as bits (level L as bit L-1, rotating within 32 bits); -1 for first -1,
// 0 for last below first. The body of the script function "DifficultyRange".
int32_t DifficultyRangeMask(int32_t first, int32_t last);
// 2 for left, 4 for centre, 8 for right (each 1 = on), or-ed. The body of the script function
// "Lane".
int32_t LaneMask(int32_t left, int32_t centre, int32_t right);
