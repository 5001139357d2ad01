// The cabinet's settings record: the monitor setting (1 and 2 select fixed output sizes, anything
// else the screen of the current display mode). 0 until set. Main thread only.
#pragma once

#include <cstdint>

int32_t GetMonitorSetting();
void SetMonitorSetting(int32_t setting);
