/*
 * Passes hold and removal requests on to the player manager; the hold calls are dropped while the
 * stage-script checker is enabled, but a removal is not.
 */
#include "runner/player_script.h"

#include "oxmere/ox_debug.h"
#include "runner/player_mgr.h"
#include "script/check_stage_script.h"

void PlayerSetHoldMode(bool hold) {
    if (!IsCheckStageScriptEnabled()) {
        PlayerMgrSetHoldMode(hold ? 1 : 0);
    }
}

void PlayerResetHoldMode() {
    if (!IsCheckStageScriptEnabled()) {
        PlayerMgrResetHoldMode();
    }
}

void PlayerDestroyCharacter(int player) {
    PlayerMgrDestroyCharacter(player);
    OxDebugOutput("\r\n!!!!!!!!!!ERROR!!PlayerDestroyCharacter!!!!!!!!!!\r\n");
}
