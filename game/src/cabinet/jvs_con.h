// The I/O-board connection screen (mode 0) and the I/O-board error screen (mode 10): tasks under
// the mode controller. Main thread only.
#pragma once

#include "rovane/rv_task.h"

#include <cstdint>

// Runs the remaining start-up steps behind the boot progress line, one step a frame, and ends the
// mode once they are done.
class CJvsCon : public RvTask {
public:
    // Stops the sound of every port.
    explicit CJvsCon(RvTask* parent);
    ~CJvsCon() override;

    // One boot step; the next mode is requested once the boot work is done.
    void PreUpdate() override;

    int32_t m_iFrames = 0;
    int32_t m_iStep = 0;
};

// The error screen: stays until the program ends or another mode is forced. This build shows
// nothing yet.
class CJvsErr : public RvTask {
public:
    explicit CJvsErr(RvTask* parent);
    ~CJvsErr() override;
};

// Mode creators: the new task under the mode controller (g_CModeCtrl), handed to
// ModeCtrl_SetModeTask; nothing without a controller.
void CJvsCon_Create();
void CJvsErr_Create();
