// The credit display: an always-present child of the mode controller. This build shows no credit
// and counts no coin yet. Main thread only.
#pragma once

#include "rovane/rv_task.h"

class CCreditMgr : public RvTask {
public:
    // Publishes itself as g_CCreditMgr.
    explicit CCreditMgr(RvTask* parent);
    // Clears g_CCreditMgr when it names this display.
    ~CCreditMgr() override;
};

extern CCreditMgr* g_CCreditMgr;

// The display under `parent` when none exists (the existing one otherwise); null for a null parent.
CCreditMgr* CreditMgr_Create(RvTask* parent);

// The coin watch step, run at most once every 8 ms by the application's services: nothing
// without a credit display; the display counts no coin yet.
void CreditMgr_WatchCoins();

// Free play: 1 in this build (the credit engine is not attached).
int CreditMgr_IsFreePlay();
// Attract flag, start flags: nothing in this build.
void CreditMgr_SetAttractMode(int flag);
void CreditMgr_ClearPlayerFlag(int player);
void CreditMgr_ClearGameStart();
// Whether player `player` (0 or 1) paid for this game: the started flag; 0 for other players.
int CreditMgr_IsGameStarted(int player);
// Whether player `player` may start (or continue) with a credit: the start flag; 0 for others.
int CreditMgr_PayCredit(int player, int isContinue);
// Set the two flags until CreditMgr_ClearGameStart clears them (the credit engine is not attached
// in this build); nothing for players other than 0 and 1.
void CreditMgr_SetStartedFlag(int player, int flag);
void CreditMgr_SetTryStartFlag(int player, int flag);
