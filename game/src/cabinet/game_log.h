// The operator's game logs: the game log task writes an injury line (no-ticket mode) or a
// redemption line (redemption mode) and a payout line per game; the boss test log task writes
// named measurements. No mode creates either task: without one (or while the script global
// "GAMELOG_SWITCH_ALL" reads 0) every hook does nothing, except that GameLog_AddEntry always
// keeps its last arguments. Lines go to the day folder of the operator logs, only in the game
// mode; a file that cannot be opened is skipped. Main thread only.
#pragma once

#include "rovane/rv_task.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class CGameLog : public RvTask {
public:
    // Publishes itself as g_CGameLog; the files carry the creation minute.
    explicit CGameLog(RvTask* parent);
    ~CGameLog() override;

    void BeginGame();
    void SetGroupResult(int32_t group, int32_t value);
    void AddEntry(const char* template_name, const char* level_name, float value0, float value1,
                  int32_t jackpot_result, int32_t value2, int32_t value3);
    void WriteGameEnd();

    int32_t created[5] = {0, 0, 0, 0, 0}; // year, month, day, hour, minute
    std::string folder;
    std::string stamp;
    float entry_values[2] = {0.0f, 0.0f};
    std::string template_name;
    std::string level_name;
    int32_t jackpot_result = 0;
    int32_t entry_ints[2] = {0, 0};
    float score_mark = 0.0f;
    std::string rings_text;
    std::string missile_text;
    int32_t header_changed = 1;
    int32_t last_zone = -1;
    int32_t last_ai_level = 3;
    int32_t last_diff_mode = 4;
    std::string header_line;
    int32_t auto_play = 0;
    int32_t ai_level = 3;
    int32_t group_results[7] = {0, 0, 0, 0, 0, 0, 0}; // A..E, goal, jackpot: 0 none, 1 success

private:
    void WriteInjuryLine();
    void WriteRedemptionLine();
    void WritePayoutLine();
    std::string FilePath(const char* kind) const;
};

class CTestLog : public RvTask {
public:
    // Publishes itself as g_CTestLog and makes the log folder.
    explicit CTestLog(RvTask* parent);
    ~CTestLog() override;
    // Truncates the file and writes the local time; recording on.
    void Begin();
    void Add(float value, const char* name);
    // One line of every pair recorded since the last flush.
    void Flush();
    // The local time and a rule; recording off.
    void End();
    static std::string FilePath();

    std::vector<std::pair<std::string, float>> pairs;
    int32_t recording = 0;
    std::string folder;
};

extern CGameLog* g_CGameLog;
extern CTestLog* g_CTestLog;

void GameLog_BeginGame();
void GameLog_SetGroupResult(int32_t group, int32_t value);
void GameLog_AddEntry(const char* template_name, const char* level_name, float value0, float value1,
                      int32_t jackpot_result, int32_t value2, int32_t value3);
void GameLog_WriteGameEnd();

// The arguments of the last GameLog_AddEntry (texts copied, at most 15 characters); count is the
// number of calls since the start.
struct GameLogEntryRecord {
    int32_t count;
    char template_name[16];
    char level_name[16];
    float value0, value1;
    int32_t jackpot_result, value2, value3;
};
const GameLogEntryRecord& GameLog_GetLastEntry();
