// The player manager: the task that owns the cabinet's player slots. This build has no player
// slot yet: the manager exists and publishes itself, and every query answers as for an empty
// slot; the game manager learns of the last life from whoever sends its message 13. Main thread
// only.
#pragma once

#include "rovane/rv_task.h"

#include <cstdint>

class CPlayerMgr : public RvTask {
public:
    // A child task of the parent; null when allocation fails.
    static CPlayerMgr* Create(RvTask* parent);

    // Publishes itself as g_pPlayerMgr.
    explicit CPlayerMgr(RvTask* parent);
    // Clears g_pPlayerMgr when it names this manager.
    ~CPlayerMgr() override;

    int32_t holdMode = 0;
    int32_t holdKind = 0;
    int32_t staffRoll = 0;
};

extern CPlayerMgr* g_pPlayerMgr;

// -1: no slot is playing.
int PlayerMgrGetPlayingSide(bool wide);
// 0: slot i (2 = both) is not playing.
int PlayerMgrIsPlaying(int i, bool wide);
// 0 lives.
int PlayerMgrGetLives(int kind);
void PlayerMgrSetLives(int i, int n);
void PlayerMgrApplyEvent(int i, int kind, int value);
// 0.
int PlayerMgrGetValue(int i, int kind, int index);
// 0 (no character was created).
int PlayerMgrGetCharacterType();
void PlayerMgrCreateCharacter(int i, int type);
void PlayerMgrDestroyCharacter(int i);
// 0.
float PlayerMgrGetDistance(int i);
// The hold flags on the manager (no player to hold); nothing without a manager.
void PlayerMgrSetHoldMode(int kind);
void PlayerMgrResetHoldMode();
void PlayerMgrPrepareForPlay();
void PlayerMgrEndWait();
// Sets the manager's staff-roll flag; 0.
int PlayerMgrEnterStaffRoll();
void PlayerMgrClearScores();
void PlayerMgrMarkEntered(int i);
