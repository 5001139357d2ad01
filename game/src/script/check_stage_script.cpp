#include "check_stage_script.h"

bool IsCheckStageScriptEnabled() { return false; }
