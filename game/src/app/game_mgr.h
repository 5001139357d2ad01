// The game manager (mode 9). This build runs no game yet: a task under the mode controller that
// ends the game on its first update. Main thread only.
#pragma once

#include "rovane/rv_task.h"

class CGameMgr : public RvTask {
public:
    // Publishes itself as g_CGameMgr.
    explicit CGameMgr(RvTask* parent);
    // Clears g_CGameMgr when it names this manager.
    ~CGameMgr() override;

    // Requests the next mode on the first pass-B update.
    void Update() override;

    bool m_bEnded = false;
};

extern CGameMgr* g_CGameMgr;

// Mode creator: the manager under the mode controller (g_CModeCtrl), handed to
// ModeCtrl_SetModeTask; nothing without a controller.
void CGameMgr_Create();
