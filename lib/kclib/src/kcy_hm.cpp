/*
 * Reads the cabinet's CPU temperature through a device handle that the caller owns. kcyHmOpen
 * fills the handle, kcyHmReadCpuTemp sends one driver request with a time limit through it, and
 * kcyHmClose sets it back to null. A null value means closed, so the caller must set the handle to
 * null before the first open.
 */
#include "kclib/kcy_hm.h"

#include "kclib/kc_debug.h"
#include "kclib/kcy_driver.h"
#include "platform/cabinet_gpio.h"

int32_t kcyHmReportLevel = 0;

namespace {

constexpr uint32_t kReadLimitMs = 1000;
constexpr int32_t kLowest = -22;
constexpr int32_t kHighest = 105;

} // namespace

KcyStatus kcyHmOpen(KcyHmHandle* handle) {
    if (!handle) {
        KCY_REPORT(kcyHmReportLevel, L"\nError: argument(s) are NULL.\n");
        return KCY_STATUS_ERR_INVALID_PARAM;
    }
    // Opening over a non-null value would lose the device it already holds.
    if (*handle) {
        KCY_REPORT(kcyHmReportLevel, L"Error: already opened.\n");
        return KCY_STATUS_ERR_ALREADY_INIT;
    }
    const long opened = plat::CabinetDeviceOpen(plat::kCabinetHwMonitorPath, handle);
    if (opened != plat::kErrorSuccess) {
        KCY_REPORT(kcyHmReportLevel, L"Error: open driver. ErrCode %lu.\n", static_cast<unsigned long>(opened));
        *handle = nullptr;
        return KCY_STATUS_ERR_OPEN;
    }
    return KCY_STATUS_OK;
}

KcyStatus kcyHmClose(KcyHmHandle* handle) {
    if (!kcyHmIsOpen(handle)) {
        KCY_REPORT(kcyHmReportLevel, L"Error: not opened.\n");
        return KCY_STATUS_ERR_NO_INIT;
    }
    plat::CabinetDeviceClose(*handle);
    *handle = nullptr;
    return KCY_STATUS_OK;
}

bool kcyHmIsOpen(const KcyHmHandle* handle) {
    return handle && *handle;
}

KcyStatus kcyHmReadCpuTemp(KcyHmHandle* handle, int32_t* degrees) {
    if (!handle || !degrees)
        return KCY_STATUS_ERR_INVALID_PARAM;
    if (!kcyHmIsOpen(handle))
        return KCY_STATUS_ERR_NO_INIT;
    int32_t value = 0;
    const KcyDriverIoctl read{*handle, plat::kCabinetHwMonitorTemperature, nullptr, 0, &value, 4, 4, kReadLimitMs};
    const KcyStatus status = kcyDriverSyncronizeDeviceIoControl(&read);
    if (status != KCY_STATUS_OK) {
        KCY_REPORT(kcyHmReportLevel, L"Error: read temperature. ErrCode %u.\n", status);
        return KCY_STATUS_NG;
    }
    // Both bounds are valid readings: -22 and 105 pass, -23 and 106 do not. The value is tested in
    // a local, so *degrees keeps its old content on every failure.
    if (value < kLowest || value > kHighest) {
        KCY_REPORT(kcyHmReportLevel, L"Error: read invalid temperature(%d).", value);
        return KCY_STATUS_ERR_READ;
    }
    *degrees = value;
    return KCY_STATUS_OK;
}
