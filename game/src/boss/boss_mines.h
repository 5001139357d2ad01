// The boss's mine deployment: the boss's switch for the mine phases (kinds 5 and 6); it has no
// behaviour of its own. Main thread only.
#pragma once

#include "rovane/rv_task.h"

#include <cstdint>

class BossMineDeployment : public RvTask {
public:
    explicit BossMineDeployment(RvTask* parent) : RvTask(parent) {}

    void SetEnabled(bool enabled) { m_enabled = enabled ? 1 : 0; }
    bool IsEnabled() const { return m_enabled != 0; }

private:
    uint8_t m_enabled = 0;
};
