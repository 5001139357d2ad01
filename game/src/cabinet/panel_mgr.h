// The cabinet LED panel manager: an always-present child of the mode controller. This build drives
// no panel yet. Main thread only.
#pragma once

#include "rovane/rv_task.h"

class CPanelMgr : public RvTask {
public:
    // Publishes itself as g_CPanelMgr.
    explicit CPanelMgr(RvTask* parent);
    // Clears g_CPanelMgr when it names this manager.
    ~CPanelMgr() override;
};

extern CPanelMgr* g_CPanelMgr;

// The manager under `parent` when none exists (the existing one otherwise); null for a null parent.
CPanelMgr* CPanelMgr_Create(RvTask* parent);
// Before-delete hook on the manager's descendants, then kills it and clears the global; nothing
// without the manager.
void PanelMgr_Kill();
