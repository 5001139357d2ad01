#include "runner/player_mgr.h"

#include <new>

CPlayerMgr* g_pPlayerMgr = nullptr;

CPlayerMgr* CPlayerMgr::Create(RvTask* parent) {
    if (parent == nullptr) {
        return nullptr;
    }
    return new (std::nothrow) CPlayerMgr(parent);
}

CPlayerMgr::CPlayerMgr(RvTask* parent) : RvTask(parent) { g_pPlayerMgr = this; }

CPlayerMgr::~CPlayerMgr() {
    if (g_pPlayerMgr == this) {
        g_pPlayerMgr = nullptr;
    }
}

int PlayerMgrGetPlayingSide(bool) { return -1; }
int PlayerMgrIsPlaying(int, bool) { return 0; }
int PlayerMgrGetLives(int) { return 0; }
void PlayerMgrSetLives(int, int) {}
void PlayerMgrApplyEvent(int, int, int) {}
int PlayerMgrGetValue(int, int, int) { return 0; }
int PlayerMgrGetCharacterType() { return 0; }
void PlayerMgrCreateCharacter(int, int) {}
void PlayerMgrDestroyCharacter(int) {}
float PlayerMgrGetDistance(int) { return 0.0f; }

void PlayerMgrSetHoldMode(int kind) {
    if (g_pPlayerMgr != nullptr) {
        g_pPlayerMgr->holdMode = 1;
        g_pPlayerMgr->holdKind = kind;
    }
}

void PlayerMgrResetHoldMode() {
    if (g_pPlayerMgr != nullptr) {
        g_pPlayerMgr->holdMode = 0;
        g_pPlayerMgr->holdKind = 0;
    }
}

void PlayerMgrPrepareForPlay() {}
void PlayerMgrEndWait() {}

int PlayerMgrEnterStaffRoll() {
    if (g_pPlayerMgr != nullptr) {
        g_pPlayerMgr->staffRoll = 1;
    }
    return 0;
}

void PlayerMgrClearScores() {}
void PlayerMgrMarkEntered(int) {}
