// The mode controller: the top-level task under the task system's root that runs one mode at a
// time. This build creates the controller with no modes and no children yet; it only exists,
// answers mode 0 and takes requests. Main thread only.
#pragma once

#include "rovane/rv_task.h"

class CModeCtrl : public RvTask {
public:
    // A root task of the system; publishes itself as g_CModeCtrl.
    explicit CModeCtrl(RvTaskSystem* system);
    // Clears g_CModeCtrl when it names this controller.
    ~CModeCtrl() override;

    // When a request for mode 9 (the game) is already pending the new request is ignored;
    // otherwise `mode` becomes the pending request.
    virtual void RequestMode(int mode);
    int GetMode() const { return m_mode; }
    int GetRequestedMode() const { return m_requested; }
    bool IsRequestPending() const { return m_pending; }

private:
    int m_mode = 0;
    int m_requested = 0;
    bool m_pending = false;
};

extern CModeCtrl* g_CModeCtrl;

// Creates the controller under the task system's root when a task system exists and no
// controller does; answers the controller (null without a task system).
CModeCtrl* ModeCtrl_Create(RvTaskSystem* system);
// Kills the controller (the task system's sweep or destruction deletes it) and clears the
// global; nothing without one.
void ModeCtrl_Destroy();
// The current mode; 0 without a controller.
int ModeCtrl_GetMode();
void ModeCtrl_RequestMode(int mode);
