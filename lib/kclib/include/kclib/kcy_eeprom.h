// kcyEeprom: the device layer of the EEPROM (system data), a disk-like device interface of the cabinet.
//
// Contract
// - The device record is the caller's (zeroed before first use); one record has one open
//   device. Opening an open record answers KCY_STATUS_ERR_ALREADY_INIT, a path that cannot be
//   opened KCY_STATUS_ERR_OPEN.
// - Transfers take 64-bit offsets and sizes as low and high words. A null record or buffer
//   answers KCY_STATUS_ERR_INVALID_PARAM, a closed record KCY_STATUS_ERR_NO_INIT, a size of 0
//   or one that does not fit 32 bits KCY_STATUS_ERR_SIZE. A refused range (the device's invalid
//   parameter or invalid block length) answers KCY_STATUS_ERR_RANGE, a refused alignment or
//   access KCY_STATUS_ERR_SIZE, a short transfer KCY_STATUS_ERR_READ / KCY_STATUS_ERR_WRITE,
//   any other failure KCY_STATUS_NG.
// - With a null request object every transfer completes before it returns; with one it returns
//   after starting and is finished by kcyAsyncWaitForObject (a failed transfer then answers
//   KCY_STATUS_NG without the finer codes). The buffer stays in use until then.
// - Not thread safe for one record; the public module serialises its use.
#pragma once

#include <cstdint>

#include "kclib/kc_status.h"
#include "kclib/kcy_async.h"
#include "kclib/kcy_driver.h"
#include "platform/cabinet_memory.h"

constexpr KcyClassId KCY_EEPROM_CLASS_ID = plat::kCabinetEepromClass;

struct KcyEepromDevice {
    plat::CabinetDevice* handle; // null while closed
};

struct KcyEepromGeometry {
    uint64_t total_size;
    uint64_t unit_size;
};

extern int32_t kcyEepromReportLevel;

KcyStatus kcyEepromEnumDevice(KcyDriverDeviceList* list);
KcyStatus kcyEepromOpen(KcyEepromDevice* device, const char16_t* path);
KcyStatus kcyEepromClose(KcyEepromDevice* device);
bool kcyEepromIsOpen(const KcyEepromDevice* device);
// Sends the disk geometry request (synchronous, 1,000 ms limit).
KcyStatus kcyEepromGetGeometry(KcyEepromDevice* device, KcyEepromGeometry* geometry);
KcyStatus kcyEepromRead(KcyEepromDevice* device, uint32_t offset_low, uint32_t offset_high, uint32_t size_low,
                     uint32_t size_high, void* buffer, KcyAsyncObject* object);
KcyStatus kcyEepromWrite(KcyEepromDevice* device, uint32_t offset_low, uint32_t offset_high, uint32_t size_low,
                      uint32_t size_high, const void* buffer, KcyAsyncObject* object);

// The device's configuration space: 1,024 bytes read into or written from `buffer`. A failed
// command answers KCY_STATUS_NG, a wrong byte count KCY_STATUS_ERR_READ.
constexpr uint32_t KCY_EEPROM_PCI_CONFIG_SIZE = 1024;
constexpr uint32_t KCY_EEPROM_IOCTL_READ_PCI_CONFIG = 0x80006004u;
constexpr uint32_t KCY_EEPROM_IOCTL_WRITE_PCI_CONFIG = 0x8000A008u;
KcyStatus kcyEepromReadPciConfig(KcyEepromDevice* device, void* buffer, KcyAsyncObject* object);
KcyStatus kcyEepromWritePciConfig(KcyEepromDevice* device, const void* buffer, KcyAsyncObject* object);
