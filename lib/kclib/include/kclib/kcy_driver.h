// kcyDriver / kcyService: the cabinet's device interfaces and services.
//
// Contract
// - kcyDriverEnumDevice lists the present interfaces of a class (at most 32; a path longer than
//   259 characters is left out): 0 when at least one was found, else KCY_STATUS_ERR_NOT_FOUND
//   with a count of 0. Serialised by the module's locks; thread safe.
// - kcyDriverSyncronizeDeviceIoControl issues one control and waits for it up to its time
//   limit. On a time-out it cancels the control and waits until it has finished before it
//   answers KCY_STATUS_NG, so no device writes into the caller's buffers afterwards. A control
//   with an expected output size of 0 or more fails when another size was transferred.
// - Services: a slot holds one open service. User-defined control codes are 128 to 255; any
//   other is refused with KCY_STATUS_ERR_INVALID_PARAM.
#pragma once

#include <cstdint>

#include "kclib/kc_status.h"
#include "platform/cabinet.h"

using KcyClassId = plat::CabinetClassId;

constexpr uint32_t KCY_DRIVER_MAX_DEVICES = 32;
constexpr uint32_t KCY_DRIVER_PATH_SIZE = 260;

struct KcyDriverDeviceList {
    char16_t paths[KCY_DRIVER_MAX_DEVICES][KCY_DRIVER_PATH_SIZE];
    uint8_t count;
};

struct KcyDriverIoctl {
    plat::CabinetDevice* device;
    uint32_t code;
    const void* input;
    uint32_t input_size;
    void* output;
    uint32_t output_size;
    int64_t expected_size; // negative: not checked
    uint32_t time_limit_ms;
};

extern int32_t kcyDriverReportLevel;
extern int32_t kcyServiceReportLevel;

KcyStatus kcyDriverEnumDevice(const KcyClassId* id, KcyDriverDeviceList* list);
KcyStatus kcyDriverSyncronizeDeviceIoControl(const KcyDriverIoctl* control);

using KcyServiceHandle = plat::CabinetService*;

KcyStatus kcyServiceOpen(KcyServiceHandle* slot, const char16_t* name);
KcyStatus kcyServiceClose(KcyServiceHandle* slot);
bool kcyServiceIsOpen(const KcyServiceHandle* slot);
KcyStatus kcyServiceSendUserDefinedControlCode(KcyServiceHandle* slot, uint32_t code);
