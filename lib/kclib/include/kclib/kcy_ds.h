// kcyDs: the device layer of the second EEPROM ("DS"), a small memory reached by its own
// command set, one unit per command.
//
// Contract
// - The device record is the caller's (zeroed before first use). kcyDsOpen opens the path,
//   reads the geometry into the record's information block and sends the set-up command; any
//   failure closes the device again: KCY_STATUS_ERR_OPEN for a path that cannot be opened, a
//   unit size of 0 or one above KCY_DS_MAX_UNIT (the write block's data), KCY_STATUS_NG for a
//   failed geometry or set-up command, KCY_STATUS_ERR_ALREADY_INIT for an open record.
// - A transfer is exactly one unit at a multiple of the unit below the total size:
//   KCY_STATUS_ERR_RANGE for an offset at or past the size, KCY_STATUS_ERR_SIZE for a misaligned
//   offset or another size, KCY_STATUS_ERR_INVALID_PARAM for a null record or buffer,
//   KCY_STATUS_ERR_NO_INIT for a closed record. A failed command answers KCY_STATUS_NG; a read
//   that does not bring back exactly one unit, or another command that brings back bytes,
//   KCY_STATUS_ERR_READ.
// - Request objects as for the other memories (kcy_eeprom.h). Not thread safe for one record.
#pragma once

#include <cstdint>

#include "kclib/kc_status.h"
#include "kclib/kcy_async.h"
#include "kclib/kcy_driver.h"
#include "platform/cabinet_memory.h"

constexpr KcyClassId KCY_DS_CLASS_ID = plat::kCabinetDsClass;

constexpr uint32_t KCY_DS_IOCTL_SETUP = 0x80006004u;
constexpr uint32_t KCY_DS_IOCTL_READ = 0x80006010u;
constexpr uint32_t KCY_DS_IOCTL_WRITE = 0x8000A00Cu;
constexpr uint32_t KCY_DS_IOCTL_WRITE2 = 0x8000E014u;
constexpr uint32_t KCY_DS_IOCTL_CONTROL = 0x8000A018u;
constexpr uint32_t KCY_DS_IOCTL_RESET = 0x8000E008u;

// The write commands' input: block length, unit index, the unit's bytes and zeros.
constexpr uint32_t KCY_DS_MAX_UNIT = 1024;
struct KcyDsWriteBlock {
    uint32_t length; // sizeof(KcyDsWriteBlock)
    uint32_t unit_index;
    uint8_t data[KCY_DS_MAX_UNIT];
};
static_assert(sizeof(KcyDsWriteBlock) == 1032, "the write block is 1,032 bytes");

constexpr uint32_t KCY_DS_INFO_SIZE = 128;

struct KcyDsDevice {
    plat::CabinetDevice* handle; // null while closed
    // Total size and unit size (64-bit each), then zeros.
    uint8_t info[KCY_DS_INFO_SIZE];
};

// Command kinds of kcyDsCommand.
enum : uint32_t { KCY_DS_COMMAND_WRITE = 0, KCY_DS_COMMAND_WRITE2 = 1, KCY_DS_COMMAND_CONTROL = 2 };

extern int32_t kcyDsReportLevel;

KcyStatus kcyDsEnumDevice(KcyDriverDeviceList* list);
KcyStatus kcyDsOpen(KcyDsDevice* device, const char16_t* path);
KcyStatus kcyDsClose(KcyDsDevice* device);
bool kcyDsIsOpen(const KcyDsDevice* device);
// Copies the 128-byte information block.
KcyStatus kcyDsGetInfo(const KcyDsDevice* device, void* info);
KcyStatus kcyDsRead(KcyDsDevice* device, uint32_t offset_low, uint32_t offset_high, uint32_t size_low,
                    uint32_t size_high, void* buffer, KcyAsyncObject* object);
KcyStatus kcyDsWrite(KcyDsDevice* device, uint32_t offset_low, uint32_t offset_high, uint32_t size_low,
                     uint32_t size_high, const void* buffer, KcyAsyncObject* object);
// The write forms, or the data-less control (which needs no buffer).
KcyStatus kcyDsCommand(KcyDsDevice* device, uint32_t offset_low, uint32_t offset_high, uint32_t size_low,
                       uint32_t size_high, const void* buffer, KcyAsyncObject* object, uint32_t kind);
KcyStatus kcyDsReset(KcyDsDevice* device, KcyAsyncObject* object);
