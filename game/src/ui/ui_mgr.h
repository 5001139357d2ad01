// The UI manager: an always-present child of the mode controller. This build has no HUD widgets
// and no mode resources yet. Main thread only.
#pragma once

#include "rovane/rv_task.h"

class CUIMgr : public RvTask {
public:
    // Publishes itself as g_CUIMgr.
    explicit CUIMgr(RvTask* parent);
    // Clears g_CUIMgr when it names this manager.
    ~CUIMgr() override;
};

extern CUIMgr* g_CUIMgr;

// The manager under `parent` when none exists (the existing one otherwise); null for a null
// parent.
CUIMgr* UIMgr_Create(RvTask* parent);
// Releases what the current mode's screens loaded; 0 (nothing is held in this build).
int UIMgr_ReleaseModeResources();
