// kcyGpio: the general-purpose I/O driver's requests (platform/cabinet_gpio.h).
//
// Contract
// - A handle is open exactly while its tag and the tag's complement match; every call checks it
//   first (KCY_STATUS_ERR_NO_INIT when closed, KCY_STATUS_ERR_INVALID_PARAM for null arguments).
// - The reads and the LED change run as overlapped requests: with a request object they answer
//   once issued, without one they wait. Their output cells and the object stay valid until the
//   request has ended. A driver without the request answers KCY_STATUS_ERR_CHARACTER; any other
//   failure, or an answer of other than 4 bytes, KCY_STATUS_NG.
// - Not thread safe on one handle.
#pragma once

#include <cstdint>

#include "kclib/kc_status.h"
#include "kclib/kcy_async.h"
#include "kclib/kcy_driver.h"

struct KcyGpioHandle {
    uint32_t tag; // "GPIO" in memory order
    plat::CabinetDevice* device;
    uint32_t complement;
};

struct KcyGpioFunctionEntry {
    uint32_t code;  // 1 LED, 2 DIP switch, 3 push switch
    uint32_t lines;
};

struct KcyGpioFunctionTable {
    uint16_t reserved;
    KcyGpioFunctionEntry entries[32];
};

extern int32_t kcyGpioReportLevel;

bool kcyGpioIsOpen(const KcyGpioHandle* handle);
KcyStatus kcyGpioGetDevicePath(KcyDriverDeviceList* list);
KcyStatus kcyGpioOpen(KcyGpioHandle* handle, const char16_t* path);
KcyStatus kcyGpioClose(KcyGpioHandle* handle);
KcyStatus kcyGpioGetFunction(KcyGpioHandle* handle, KcyGpioFunctionTable* table);
KcyStatus kcyGpioGetDipsw(KcyGpioHandle* handle, uint32_t* value, KcyAsyncObject* job);
KcyStatus kcyGpioGetPsw(KcyGpioHandle* handle, uint32_t* value, KcyAsyncObject* job);
KcyStatus kcyGpioGetBatteryStatus(KcyGpioHandle* handle, uint32_t* value, KcyAsyncObject* job);
KcyStatus kcyGpioSetLed(KcyGpioHandle* handle, uint32_t value, uint32_t mask, KcyAsyncObject* job);
