/*
 * Chooses the difficulty mode and level, and turns script parameter tables into a stage's phase
 * list, missile sets and gesture values. Cells are read one at a time by running a small Lua
 * assignment and fetching its global; entry cells are then split at '_' into fields.
 * DiffMgr_UpdateDifficulty sets the level, which is the table row, and resets the ranges, so it
 * belongs before DiffMgr_BuildStage, which reads the row and uses its ranges to pick missile and
 * gesture rows. Results stay in the one global manager, and the phase list is also handed to the
 * stage manager.
 */
#include "app/diff_mgr.h"

#include "app/mt_random.h"
#include "app/script_mgr.h"
#include "app/stage_mgr.h"
#include "cabinet/backup_mgr.h"
#include "oxmere/ox_debug.h"
#include "runner/auto_play.h"
#include "zerith/ze_scalar.h"

#include <lua.hpp>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>

CDiffMgr* g_CDiffMgr = nullptr;

namespace {

// Indexed by the PARAM_ table ids, so the order must match theirs. The Lua table itself is the
// name with "_PARAM" appended.
const char* const kTableNames[PARAM_TABLE_COUNT] = {
    "GAME_STAGE_ONE",         "GAME_STAGE_TWO",          "GAME_STAGE_BOSS",
    "GAME_DIFFICULTY_RANDOM", "GAME_STAGE_BOSS_MISSILE", "GAME_STAGE_REDEMPTION",
};

// Fewest '_'-separated fields an entry needs to be used; further fields are ignored.
constexpr size_t kPhaseFields = 6;
constexpr size_t kRangeFields = 2;
constexpr size_t kMissileFields = 4;

bool AutoRunTest() {
    return AutoPlayIsAutoRun() != 0 && AutoPlayIsEnabled() != 0;
}

// A float to int toward zero; 0 for a value that is not finite or does not fit.
int32_t Truncate(double value) {
    // The bounds are those of the truncated result: -2147483648.5 is accepted because it truncates
    // to the lowest int32. Casting anything outside them would be undefined.
    if (!std::isfinite(value) || value >= 2147483648.0 || value <= -2147483649.0) {
        return 0;
    }
    return static_cast<int32_t>(value);
}

enum CellStatus { CELL_OK, CELL_MISSING, CELL_NOT_TEXT };

// Runs the lookup chunk for one cell and reads the result global. `text` gets the cell as text
// (a number converted), `number` as a number (text converted as Lua converts it). A cell that is
// missing or neither text nor a number leaves empty text and 0 and is reported.
CellStatus ReadCell(int32_t table, int32_t row, int32_t column, std::string* text, double* number) {
    *text = std::string();
    *number = 0.0;
    const char* name = ParamTable_GetName(table);
    lua_State* state = ScriptMgr_GetState();
    // An unknown table or an absent Lua state counts as a missing cell, without a report.
    if (name == nullptr || state == nullptr) {
        return CELL_MISSING;
    }
    char global[64];
    std::snprintf(global, sizeof global, "%s_PARAM_RETURN_VALUE", name);
    // A stale value from an earlier lookup must not stand in for a failed one.
    lua_pushnil(state);
    lua_setglobal(state, global);

    char chunk[160];
    // Table GAME_STAGE_ONE, row 3, column 1 gives "GAME_STAGE_ONE_PARAM_RETURN_VALUE =
    // GAME_STAGE_ONE_PARAM[3][1]". When the row is absent, the indexing fails before the
    // assignment, so the global stays nil and the cell reads as missing.
    std::snprintf(chunk, sizeof chunk, "%s_PARAM_RETURN_VALUE = %s_PARAM[%d][%d]", name, name, row,
                  column);
    ScriptMgr_RunString(chunk);

    CellStatus status = CELL_NOT_TEXT;
    lua_getglobal(state, global);
    int type = lua_type(state, -1);
    if (type == LUA_TNIL) {
        status = CELL_MISSING;
    } else if (type == LUA_TSTRING || type == LUA_TNUMBER) {
        size_t length = 0;
        // A copy, so converting a number leaves the global itself alone.
        lua_pushvalue(state, -1);
        const char* chars = lua_tolstring(state, -1, &length);
        if (chars != nullptr) {
            // Copied before the pop, since Lua guarantees the characters only while the string is
            // on the stack.
            text->assign(chars, length);
        }
        lua_pop(state, 1);
        *number = lua_tonumber(state, -1);
        status = CELL_OK;
    }
    // Takes the fetched global off, so the shared Lua stack ends at the height it had on entry.
    lua_pop(state, 1);
    if (status != CELL_OK) {
        char message[160];
        std::snprintf(message, sizeof message, "[DiffMgr]Parameter %s_PARAM[%d][%d] %s\n", name, row,
                      column, status == CELL_MISSING ? "is missing" : "is neither text nor a number");
        OxDebugOutput(message);
    }
    return status;
}

// False only for a missing cell: one of another kind reads as empty text.
bool HasCell(int32_t table, int32_t row, int32_t column, std::string* text) {
    double number = 0.0;
    return ReadCell(table, row, column, text, &number) != CELL_MISSING;
}

void ReportShortEntry(int32_t table, int32_t row, int32_t column, const std::string& text) {
    char message[200];
    std::snprintf(message, sizeof message, "[DiffMgr]Skipped entry %s_PARAM[%d][%d] \"%.64s\"\n",
                  ParamTable_GetName(table), row, column, text.c_str());
    OxDebugOutput(message);
}

// The parameters lie in groups of three, one per phase: group 4, phase 2 is index 14. The group is
// not checked; the getters below pass 0 to 6, so the highest index read is 20.
float GestureEntry(int32_t group, int32_t phase) {
    if (g_CDiffMgr == nullptr || phase < 0 || phase > 2) {
        return 0.0f;
    }
    return g_CDiffMgr->m_fGestureParam[group * 3 + phase];
}

}  // namespace

// The gesture values are filled for rank 1 at once, so the getters have script values before the
// first stage is built.
CDiffMgr::CDiffMgr(RvTask* parent) : RvTask(parent) {
    g_CDiffMgr = this;
    LoadGestureTable(1);
}

CDiffMgr::~CDiffMgr() {
    // Cleared only by the manager it points to, so deleting another instance leaves the current
    // one reachable.
    if (g_CDiffMgr == this) {
        g_CDiffMgr = nullptr;
    }
}

// Overrides the level just chosen from the result mark and the last three levels, then records the
// outcome. Marks below 2 keep the level but still enter the history; the early return records
// nothing. With history 4, 3, 2 and mark 2 the level becomes 6 and the history 6, 4, 3.
void CDiffMgr::AdjustLevel() {
    if (!ScriptMgr_GetGlobalBool("NEED_ADJUST_GAME_LEVEL") || AutoRunTest()) {
        return;
    }
    int32_t streak = BackupMgr_GetGameResultMark();
    if (streak == 2) {
        if (m_iLevelHistory[0] < 5) {
            m_iDiffLevel = 6;
        }
    } else if (streak == 3) {
        if (m_iLevelHistory[0] > 6 || m_iLevelHistory[1] > 6 || m_iLevelHistory[2] > 6) {
            m_iDiffLevel = 10;
        } else {
            m_iDiffMode = 2;
            // Mode 2 draws one of levels 7 to 9.
            m_iDiffLevel = DiffMgr_LevelFromMode(2);
        }
    } else if (streak > 3) {
        m_iDiffLevel = 10;
    }
    // Shifted from the oldest end, so that no level is overwritten before it has been moved.
    m_iLevelHistory[2] = m_iLevelHistory[1];
    m_iLevelHistory[1] = m_iLevelHistory[0];
    m_iLevelHistory[0] = m_iDiffLevel;
}

// The row is the current level. Column 1 holds the entry count, the entries start at column 2, and
// the range cells follow directly: a count of 4 puts entries in columns 2 to 5 and the first range
// in column 6.
void CDiffMgr::BuildPhaseList(int32_t table) {
    const int32_t row = m_iDiffLevel;
    std::string text;
    if (!HasCell(table, row, 1, &text)) {
        return;
    }
    // 64 bits wide so that count + 1 cannot overflow for the largest count.
    const int64_t count = std::atoi(text.c_str());
    int32_t column = 2;
    for (; column <= count + 1 && column < INT32_MAX; ++column) {
        if (!HasCell(table, row, column, &text)) {
            return;  // the list ends here; no range follows it
        }
        std::vector<std::string> fields = SplitText(text);
        if (fields.size() < kPhaseFields) {
            ReportShortEntry(table, row, column, text);
            // A short entry still uses up its column, so the range cells are found at the same
            // place.
            continue;
        }
        PhaseListEntry entry;
        entry.type = std::atoi(fields[0].c_str());
        entry.start = static_cast<float>(std::atof(fields[1].c_str()));
        entry.length = static_cast<float>(std::atof(fields[2].c_str()));
        // Read as a double first, so a value that does not fit an int32 becomes 0.
        entry.levelMask = Truncate(std::atof(fields[3].c_str()));
        entry.speedRate = static_cast<float>(std::atof(fields[4].c_str()));
        entry.powerupMode = std::atoi(fields[5].c_str());
        m_PhaseList.push_back(entry);
    }

    // Stage one fills range 0, the boss stage ranges 1 and 2; the other tables carry no ranges and
    // leave all of them as they were.
    int32_t first = -1;
    int32_t ranges = 0;
    if (table == PARAM_GAME_STAGE_ONE) {
        first = 0;
        ranges = 1;
    } else if (table == PARAM_GAME_STAGE_BOSS) {
        first = 1;
        ranges = 2;
    }
    for (int32_t i = 0; i < ranges && column < INT32_MAX; ++i, ++column) {
        if (!HasCell(table, row, column, &text)) {
            return;
        }
        std::vector<std::string> fields = SplitText(text);
        if (fields.size() < kRangeFields) {
            ReportShortEntry(table, row, column, text);
            continue;
        }
        m_Ranges[first + i].a = std::atoi(fields[0].c_str());
        m_Ranges[first + i].b = std::atoi(fields[1].c_str());
    }
}

// Needs range 1 from BuildPhaseList. The variants start five rows apart: with b = 3, variant 2
// reads row 3 + 6 = 9. Column 1 is the entry count, column 2 the lead, and entries start at column
// 3.
void CDiffMgr::BuildMissileSet(int32_t variant) {
    static const int32_t kRowOffset[] = {1, 6, 11};
    if (variant < 1 || variant > 3) {
        return;
    }
    const int32_t table = PARAM_GAME_STAGE_BOSS_MISSILE;
    const int32_t row = m_Ranges[1].b + kRowOffset[variant - 1];
    MissileSet set;
    const int64_t count = Truncate(ParamTable_GetNumber(table, row, 1));
    set.lead = ParamTable_GetNumber(table, row, 2);
    std::string text;
    for (int32_t column = 3; column <= count + 2 && column < INT32_MAX; ++column) {
        if (!HasCell(table, row, column, &text)) {
            // Unlike the phase list, a missing cell only ends the entries; the set is still stored
            // with those read so far.
            break;
        }
        std::vector<std::string> fields = SplitText(text);
        if (fields.size() < kMissileFields) {
            ReportShortEntry(table, row, column, text);
            continue;
        }
        MissileEntry entry;
        entry.a = static_cast<float>(std::atof(fields[0].c_str()));
        entry.b = static_cast<float>(std::atof(fields[1].c_str()));
        entry.c = Truncate(std::atof(fields[2].c_str()));
        entry.d = static_cast<float>(std::atof(fields[3].c_str()));
        set.entries.push_back(entry);
    }
    m_MissileSets.push_back(std::move(set));
}

// The script rule is asked for one value at a time with a parameter number from 1, stored at that
// number less one. Which rule is asked depends on the game mode at the time of the call.
void CDiffMgr::LoadGestureTable(int32_t rank) {
    const char* rule =
        BackupMgr_GetGameMode() == 0 ? "GetBossGestureParamRedemption" : "GetBossGestureParam";
    for (int32_t n = 1; n <= kGestureParams; ++n) {
        float value = ScriptMgr_CallRule(rule, rank, n);
        int32_t index = n - 1;
        // Indices 3 to 5 are group 1, which DiffMgr_GetGestureParam returns as integers, so they
        // are stored whole.
        m_fGestureParam[index] = (index >= 3 && index <= 5) ? static_cast<float>(Truncate(value)) : value;
    }
}

CDiffMgr* DiffMgr_Create(RvTask* parent) {
    if (parent == nullptr) {
        return nullptr;
    }
    if (g_CDiffMgr == nullptr) {
        // The result can be dropped because the constructor sets g_CDiffMgr. A failed allocation
        // leaves that null, and null is returned.
        new (std::nothrow) CDiffMgr(parent);
    }
    return g_CDiffMgr;
}

int32_t DiffMgr_GetDiffMode() {
    return g_CDiffMgr != nullptr ? g_CDiffMgr->m_iDiffMode : 0;
}

int32_t DiffMgr_GetDiffLevel() {
    return g_CDiffMgr != nullptr ? g_CDiffMgr->m_iDiffLevel : 1;
}

// Each mode maps to one fixed level here, with no draw: mode 2 gives 7. A mode outside 0 to 3 is
// stored but keeps the level.
void DiffMgr_SetDiffMode(int32_t mode) {
    if (g_CDiffMgr == nullptr || AutoRunTest()) {
        return;
    }
    static const int32_t kLevelOfMode[] = {3, 5, 7, 10};
    g_CDiffMgr->m_iDiffMode = mode;
    if (mode >= 0 && mode <= 3) {
        g_CDiffMgr->m_iDiffLevel = kLevelOfMode[mode];
    }
}

void DiffMgr_UpdateDifficulty() {
    CDiffMgr* mgr = g_CDiffMgr;
    if (mgr == nullptr) {
        return;
    }
    const int32_t gameMode = BackupMgr_GetGameMode();
    if (gameMode == 0) {
        const double rate = BackupMgr_GetPayoutRate();
        const double reached = BackupMgr_GetMeasuredPayout();
        // The rule gets the gap in percentage points: a rate of 0.75 against a measured 0.5 passes
        // 25.
        int32_t mode = DiffMgr_GetRealDifficulty(static_cast<float>((rate - reached) * 100.0));
        if (!ScriptMgr_GetGlobalBool("PATOUT_RATE_EFFECT_DIFF")) {
            mode = 1;
        }
        // Tested after the script switch, so the automatic run's mode wins over both.
        if (AutoRunTest()) {
            mode = AutoPlayGetDiffMode();
        }
        mgr->m_iDiffMode = mode;
        mgr->m_iDiffLevel = DiffMgr_LevelFromMode(mode);
        // Comes last because it may replace the level drawn above.
        mgr->AdjustLevel();
    } else if (gameMode == 1) {
        int32_t mode = ScriptMgr_CallRuleInt("GetArcadeGameDifficulty");
        if (AutoRunTest()) {
            mode = AutoPlayGetDiffMode();
        }
        mgr->m_iDiffMode = mode;
        static const int32_t kLevelOfMode[] = {3, 5, 7};
        // A mode outside 0 to 2 keeps the previous level.
        if (mode >= 0 && mode <= 2) {
            mgr->m_iDiffLevel = kLevelOfMode[mode];
        }
    }
    // With b = 0, missile rows start at 1, 6 or 11 and the gesture rank is 1 until a stage table
    // supplies ranges.
    for (CDiffMgr::Range& range : mgr->m_Ranges) {
        range = {1, 0};
    }
}

// Drops the previous stage's lists first, so an unknown stage type passes an empty phase list on.
void DiffMgr_BuildStage(int32_t stageType) {
    CDiffMgr* mgr = g_CDiffMgr;
    if (mgr == nullptr) {
        return;
    }
    mgr->m_uLevelMask = 1;
    mgr->m_MissileSets.clear();
    mgr->m_PhaseList.clear();
    switch (stageType) {
    case 0:
        mgr->BuildPhaseList(PARAM_GAME_STAGE_ONE);
        break;
    case 1:
        mgr->BuildPhaseList(PARAM_GAME_STAGE_TWO);
        break;
    case 2:
        // Must come first: it fills range 1 for the missile row and range 2 for the gesture rank.
        mgr->BuildPhaseList(PARAM_GAME_STAGE_BOSS);
        mgr->BuildMissileSet(ZeRandInt(3) + 1);
        mgr->LoadGestureTable(mgr->m_Ranges[2].b + 1);
        break;
    case 8:
        mgr->BuildPhaseList(PARAM_GAME_STAGE_REDEMPTION);
        // This table supplies no ranges, so the rank comes from what range 2 already holds, which
        // is 1 after a reset.
        mgr->LoadGestureTable(mgr->m_Ranges[2].b + 1);
        break;
    default:
        break;
    }
    std::vector<PhaseListEntry> copy = mgr->m_PhaseList;
    StageMgr_SetPhaseList(copy);
}

void DiffMgr_SetLevelMask(uint32_t mask) {
    if (g_CDiffMgr != nullptr) {
        g_CDiffMgr->m_uLevelMask = mask;
    }
}

// Bit n - 1 allows level n, for levels 1 to 11: mask 0x12 picks between 2 and 5. A full mask
// answers -1, and one without any of these bits answers 1.
int32_t DiffMgr_PickAllowedLevel() {
    if (g_CDiffMgr == nullptr) {
        return 1;
    }
    const uint32_t mask = g_CDiffMgr->m_uLevelMask;
    if (mask == 0xFFFFFFFFu) {
        return -1;
    }
    int32_t levels[11];
    int32_t count = 0;
    for (int32_t level = 1; level <= 11; ++level) {
        if ((mask >> (level - 1)) & 1u) {
            levels[count++] = level;
        }
    }
    if (count == 0) {
        return 1;
    }
    int32_t index = ZeRandInt(count);
    if (index < 0 || index >= count) {
        index = 0;
    }
    return levels[index];
}

CDiffMgr::Range DiffMgr_GetRange(int32_t index) {
    if (g_CDiffMgr == nullptr || index < 0 || index >= CDiffMgr::kRanges) {
        return {9, 5};
    }
    return g_CDiffMgr->m_Ranges[index];
}

// Takes the most recently built set and removes it, so each is handed out once; with none left the
// answer is a default-made set.
MissileSet DiffMgr_PopMissileSet() {
    MissileSet set;
    if (g_CDiffMgr != nullptr && !g_CDiffMgr->m_MissileSets.empty()) {
        set = std::move(g_CDiffMgr->m_MissileSets.back());
        g_CDiffMgr->m_MissileSets.pop_back();
    }
    return set;
}

float DiffMgr_GetGestureParam0(int32_t phase) { return GestureEntry(0, phase); }
int32_t DiffMgr_GetGestureParam(int32_t phase) { return static_cast<int32_t>(GestureEntry(1, phase)); }
float DiffMgr_GetGestureParam2(int32_t phase) { return GestureEntry(2, phase); }
float DiffMgr_GetGestureParam3(int32_t phase) { return GestureEntry(3, phase); }
float DiffMgr_GetGestureParam4(int32_t phase) { return GestureEntry(4, phase); }
float DiffMgr_GetGestureParam5(int32_t phase) { return GestureEntry(5, phase); }
float DiffMgr_GetGestureParam6(int32_t phase) { return GestureEntry(6, phase); }

// Draws a level from the mode's three, 3 * mode + 1 onward, weighted by column 2 of the first two
// rows; the third gets the remainder. For mode 1 with 0.25 and 0.5 the limits are 25 and 75: r =
// 25 gives level 4, 75 gives 5 and 76 gives 6. Unreadable cells count as 0, which leads to the
// third level.
int32_t DiffMgr_LevelFromMode(int32_t mode) {
    if (mode == 3) {
        return 10;
    }
    if (mode < 0 || mode > 2) {
        return 1;
    }
    const float r = static_cast<float>(MtRandom::RandomI(100) + 1);
    const int32_t first = mode * 3 + 1;
    const float p1 = ParamTable_GetNumber(PARAM_GAME_DIFFICULTY_RANDOM, first, 2) * 100.0f;
    const float p2 = ParamTable_GetNumber(PARAM_GAME_DIFFICULTY_RANDOM, first + 1, 2) * 100.0f + p1;
    if (p1 >= r) {
        return first;
    }
    if (p2 >= r) {
        return first + 1;
    }
    return first + 2;
}

int32_t DiffMgr_GetRealDifficulty(float x) {
    return Truncate(ScriptMgr_CallRuleNumber("GetRealDifficulty", 1.0, static_cast<double>(x)));
}

float ScriptMgr_CallRule(const char* name, int32_t a, int32_t b) {
    return ScriptMgr_CallRuleNumber(name, static_cast<double>(a), static_cast<double>(b));
}

const char* ParamTable_GetName(int32_t table) {
    return table >= 0 && table < PARAM_TABLE_COUNT ? kTableNames[table] : nullptr;
}

std::string ParamTable_GetText(int32_t table, int32_t row, int32_t column) {
    std::string text;
    double number = 0.0;
    ReadCell(table, row, column, &text, &number);
    return text;
}

// An unreadable cell answers 0 just like a stored zero; callers that must tell them apart use
// HasCell.
float ParamTable_GetNumber(int32_t table, int32_t row, int32_t column) {
    std::string text;
    double number = 0.0;
    ReadCell(table, row, column, &text, &number);
    return static_cast<float>(number);
}

// Gives at least one field, and keeps empty ones: "1__2" yields "1", "" and "2", while empty text
// yields a single empty field.
std::vector<std::string> SplitText(const std::string& text) {
    std::vector<std::string> fields;
    size_t begin = 0;
    for (;;) {
        size_t end = text.find('_', begin);
        if (end == std::string::npos) {
            fields.push_back(text.substr(begin));
            return fields;
        }
        fields.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
}

// Level n sets bit n - 1, the layout DiffMgr_PickAllowedLevel reads: 3 to 5 gives 4 + 8 + 16 = 28.
// A first level of -1 sets every bit whatever the last is, and a reversed range sets none.
int32_t DifficultyRangeMask(int32_t first, int32_t last) {
    if (first == -1) {
        return -1;
    }
    if (last < first) {
        return 0;
    }
    // Bits repeat every 32 levels, so a longer range sets no further bits.
    uint32_t mask = 0;
    // Added in 64 bits so that a first level near the int32 maximum cannot overflow.
    int64_t end = static_cast<int64_t>(first) + 31;
    if (end > last) {
        end = last;
    }
    for (int64_t level = first; level <= end; ++level) {
        mask |= 1u << (static_cast<uint32_t>(level - 1) & 31u);
    }
    return static_cast<int32_t>(mask);
}

// Only the exact value 1 marks a lane, and bit 0 is never set: left and right together give 2 + 8
// = 10.
int32_t LaneMask(int32_t left, int32_t centre, int32_t right) {
    int32_t mask = 0;
    if (left == 1) {
        mask |= 2;
    }
    if (centre == 1) {
        mask |= 4;
    }
    if (right == 1) {
        mask |= 8;
    }
    return mask;
}
