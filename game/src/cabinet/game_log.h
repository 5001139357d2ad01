// The game-log hooks. No mode creates a game log in this build: the hooks do nothing, and
// GameLog_AddEntry keeps its last arguments. Main thread only.
#pragma once

#include <cstdint>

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
