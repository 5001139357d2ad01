// kcyHm: the hardware-monitor driver (platform/cabinet_gpio.h): the CPU temperature.
//
// Contract
// - A handle cell is open while it holds a device. kcyHmReadCpuTemp answers the temperature in
//   degrees, refusing readings outside -22 to 105 with KCY_STATUS_ERR_READ.
// - Not thread safe on one cell.
#pragma once

#include <cstdint>

#include "kclib/kc_status.h"
#include "platform/cabinet.h"

using KcyHmHandle = plat::CabinetDevice*;

extern int32_t kcyHmReportLevel;

KcyStatus kcyHmOpen(KcyHmHandle* handle);
KcyStatus kcyHmClose(KcyHmHandle* handle);
bool kcyHmIsOpen(const KcyHmHandle* handle);
KcyStatus kcyHmReadCpuTemp(KcyHmHandle* handle, int32_t* degrees);
