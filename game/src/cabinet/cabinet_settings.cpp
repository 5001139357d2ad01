/*
 * Keeps one setting in memory, stored and returned without range checks.
 */
#include "cabinet/cabinet_settings.h"

namespace {

int32_t g_monitor_setting = 0;

} // namespace

int32_t GetMonitorSetting() {
    return g_monitor_setting;
}

void SetMonitorSetting(int32_t setting) {
    g_monitor_setting = setting;
}
