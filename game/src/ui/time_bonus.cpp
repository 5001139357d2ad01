#include "time_bonus.h"

#include "../app/script_mgr.h"

int Rule_GetScoreRank(int rank, int difficulty)
{
    return ScriptMgr_CallRuleInt("GetScoreRank", rank, difficulty);
}
