// kcyJvs: the I/O board bus driver's three requests (platform/cabinet_jvs.h).
//
// Contract
// - kcyJvsOpen opens the driver at a path and runs its open-time query (2 bytes within
//   1,000 ms); any failure closes it again and answers KCY_STATUS_NG.
// - kcyJvsAccess exchanges one escaped packet for one raw reply of at most `capacity` bytes:
//   with a request object it answers once the exchange is issued (its result comes through the
//   object), without one it waits and answers the result. The buffers stay in use until the
//   exchange has ended. Results: 0 with the reply's length, KCY_STATUS_ERR_NOT_FOUND when no
//   node answered, KCY_STATUS_ERR_HARDWARE for a line fault (CRC or device error, reported),
//   KCY_STATUS_NG otherwise.
// - kcyJvsGetSense reads the bus sense byte the same way; anything but one byte is KCY_STATUS_NG.
// - One exchange at a time per handle. Not thread safe on one handle.
#pragma once

#include <cstdint>

#include "kclib/kc_status.h"
#include "kclib/kcy_async.h"
#include "kclib/kcy_driver.h"

struct KcyJvsHandle {
    int32_t open;
    plat::CabinetDevice* device;
    uint16_t query; // the open-time query's answer
};

extern int32_t kcyJvsReportLevel;

KcyStatus kcyJvsGetDevicePath(KcyDriverDeviceList* list);
KcyStatus kcyJvsOpen(KcyJvsHandle* handle, const char16_t* path);
KcyStatus kcyJvsClose(KcyJvsHandle* handle);
KcyStatus kcyJvsAccess(KcyJvsHandle* handle, const uint8_t* wire, uint32_t wire_length, uint8_t* reply,
                       uint32_t capacity, uint32_t* reply_length, KcyAsyncObject* job);
KcyStatus kcyJvsGetSense(KcyJvsHandle* handle, uint8_t* sense, KcyAsyncObject* job);
