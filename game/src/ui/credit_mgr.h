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
