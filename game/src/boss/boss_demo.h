// The boss demo (mode 6). This build has no demo yet: a task under the task system's root that
// ends its mode on its first update. Main thread only.
#pragma once

#include "rovane/rv_task.h"

class BossDemo : public RvTask {
public:
    // Publishes itself as the active demo.
    explicit BossDemo(RvTaskSystem* system);
    ~BossDemo() override;

    // Requests the next mode on the first pass-B update.
    void Update() override;

    bool m_bEnded = false;
};

// Mode creator: the demo under the root of the mode controller's task system, handed to
// ModeCtrl_SetModeTask; nothing without a controller.
void BossDemo_Create();
// 1 while a boss demo task exists, else 0.
int BossDemo_IsActive();
// Starts the demo screen's panel animations chosen by `flags`; nothing in this build.
void BossDemo_SetDisplay(int flags);
