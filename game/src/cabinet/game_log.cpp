#include "cabinet/game_log.h"

void GameLog_BeginGame() {}

void GameLog_SetGroupResult(int32_t /*group*/, int32_t /*value*/) {}

void GameLog_AddEntry(const char* /*template_name*/, const char* /*level_name*/, float /*value0*/,
                      float /*value1*/, int32_t /*jackpot_result*/, int32_t /*value2*/, int32_t /*value3*/) {}

void GameLog_WriteGameEnd() {}
