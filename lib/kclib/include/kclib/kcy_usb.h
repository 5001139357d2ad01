// kcyUsb: USB device resets asked of the I/O management service "tvmanageio".
//
// Contract
// - A reset writes "PID" and "VID" to the machine key "System\Tavrel\SystemProperty\tvworker",
//   waits while "STATE" is neither 0 nor 2 (2 fails at once, nothing sent), sends the service
//   control code 128, waits for "STATE" 1 and then for its end, and answers from
//   "LAST_RESULT_CODE": 0 done, KCY_STATUS_ERR_NOT_FOUND (3, no such device), else KCY_STATUS_NG.
//   A failed registry access or service call answers KCY_STATUS_NG. The waits sleep 1 ms between
//   reads and have no limit: a service that never finishes keeps worker type 6 busy.
// - Opening the link starts the platform's I/O management service when it does not run yet.
// - Each value access opens the key on its own with a retry count of 5 and closes it again.
// - A reset runs on worker type 6: queued with a request object (the result arrives through
//   it), at once without one. Only one program may run a reset at a time.
#pragma once

#include <cstdint>

#include "kclib/kc_status.h"
#include "kclib/kcy_async.h"
#include "kclib/kcy_registry.h"

constexpr uint32_t KCY_USB_WORKER_TYPE = 6;
constexpr uint32_t KCY_USB_CONTROL_RESET = 128;

struct KcyUsb {
    int32_t open;
};

extern int32_t kcyUsbReportLevel;

KcyStatus kcyUsbOpen(KcyUsb* record);
KcyStatus kcyUsbClose(KcyUsb* record);
int32_t kcyUsbIsOpen(const KcyUsb* record);
KcyStatus kcyUsbResetDevice(KcyUsb* record, uint16_t vendor, uint16_t product, KcyAsyncObject* job);
KcyStatus kcyUsbGetProperty(const char16_t* name, uint16_t* value, int32_t retry_count);
KcyStatus kcyUsbSetProperty(const char16_t* name, uint16_t value, int32_t retry_count);
KcyStatus kcyUsbOpenProperty(KcyRegistry* key, int32_t retry_count, bool write);
KcyStatus kcyUsbCloseProperty(KcyRegistry* key);
