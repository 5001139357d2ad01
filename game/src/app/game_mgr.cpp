#include "app/game_mgr.h"

#include "app/mode_ctrl.h"

#include <new>

CGameMgr* g_CGameMgr = nullptr;

CGameMgr::CGameMgr(RvTask* parent) : RvTask(parent) {
    g_CGameMgr = this;
}

CGameMgr::~CGameMgr() {
    if (g_CGameMgr == this) {
        g_CGameMgr = nullptr;
    }
}

void CGameMgr::Update() {
    if (!m_bEnded) {
        m_bEnded = true;
        ModeCtrl_GoNextMode();
    }
}

void CGameMgr_Create() {
    if (g_CModeCtrl == nullptr) {
        return;
    }
    ModeCtrl_SetModeTask(new (std::nothrow) CGameMgr(g_CModeCtrl));
}
