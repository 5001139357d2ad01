#include "cabinet/game_log.h"

#include <cstdio>

namespace {

GameLogEntryRecord g_lastEntry = {};

} // namespace

void GameLog_BeginGame() {}

void GameLog_SetGroupResult(int32_t /*group*/, int32_t /*value*/) {}

void GameLog_AddEntry(const char* template_name, const char* level_name, float value0, float value1,
                      int32_t jackpot_result, int32_t value2, int32_t value3) {
    const int32_t count = g_lastEntry.count + 1;
    g_lastEntry = GameLogEntryRecord{count, {}, {}, value0, value1, jackpot_result, value2, value3};
    std::snprintf(g_lastEntry.template_name, sizeof g_lastEntry.template_name, "%s", template_name ? template_name : "");
    std::snprintf(g_lastEntry.level_name, sizeof g_lastEntry.level_name, "%s", level_name ? level_name : "");
}

const GameLogEntryRecord& GameLog_GetLastEntry() { return g_lastEntry; }

void GameLog_WriteGameEnd() {}
