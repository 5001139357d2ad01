#include "app/gm_mgr_speed.h"

#include "app/frame_timer.h"
#include "app/script_mgr.h"
#include "script/check_stage_script.h"

float GmMgr_GetSpeed() {
    return GameSpeed;
}

void GameSetSpeed(float speed) {
    // Only a number counts: a missing setting (or one of another type) leaves the speed alone.
    if (IsCheckStageScriptEnabled() && ScriptMgr_IsGlobalNumber("CHECK_STAGE_SCRIPT_GAME_SPEED")) {
        float checked = ScriptMgr_GetGlobalNumber("CHECK_STAGE_SCRIPT_GAME_SPEED");
        if (checked >= 0.0f) {
            speed = checked;
        }
    }
    GameSpeed = speed;
}
