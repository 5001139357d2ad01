// The test root: a task under the task system's root, made on first use, that the developer test
// screens hang under and that keeps the current test screen. Main thread only.
#pragma once

#include "rovane/rv_task.h"

class TestRoot : public RvTask {
public:
    explicit TestRoot(RvTaskSystem* system);
    // Clears the global pointer.
    ~TestRoot() override;

    RvTask* m_pCurrent = nullptr; // the current test screen (a child), or null
};

// The test root of `system` (the program's task system by default), made on first use; null
// without a task system or memory.
TestRoot* TestRoot_Get(RvTaskSystem* system = nullptr);
// Keeps `screen` as the current test screen; nothing without a test root.
void TestRoot_SetCurrent(RvTask* screen);
// The current test screen; null without one (or once it was deleted).
RvTask* TestRoot_GetCurrent();
