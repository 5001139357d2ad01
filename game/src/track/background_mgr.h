// The stage background manager: the ground, sky and scenery parts around the track. This build
// creates the task only; it does nothing yet. Main thread only.
#pragma once

#include "rovane/rv_task.h"

class CBackgroundMgr : public RvTask {
public:
    // A child task of the parent (the scene manager's task); null when allocation fails.
    static CBackgroundMgr* Create(RvTask* parent);

    explicit CBackgroundMgr(RvTask* parent);
    ~CBackgroundMgr() override;
};

// Set by the constructor, cleared by the destructor.
extern CBackgroundMgr* g_pBackgroundMgr;
