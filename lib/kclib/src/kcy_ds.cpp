/*
 * Reads, writes and controls a storage device that is addressed in whole units. Opening reads the
 * geometry, caches the total size and unit size in the device's info bytes, and sends a setup
 * request; later transfers are checked against those cached values without asking the device
 * again. Every request is described by a Transfer and handed to kcystorage::Run together with the
 * caller's async object. A device must have a null handle before it is opened, and closing clears
 * both the handle and the cached geometry.
 */
#include "kclib/kcy_ds.h"

#include <cstring>

#include "kclib/kc_debug.h"
#include "kcy_storage.h"

int32_t kcyDsReportLevel = 0;

namespace {

// Word 0 is the total size and word 1 the unit size, both in bytes, as stored by kcyDsOpen.
// Copying with memcpy avoids any alignment demand on the info bytes.
uint64_t InfoWord(const KcyDsDevice* device, int index) {
    uint64_t value;
    std::memcpy(&value, device->info + index * 8, sizeof value);
    return value;
}

// Sends a bare control code with no input block and no data buffer. Setup, reset and the control
// command all go through here.
KcyStatus Control(KcyDsDevice* device, uint32_t code, KcyAsyncObject* object) {
    kcystorage::Transfer transfer{};
    transfer.device = device->handle;
    transfer.kind = kcystorage::kControl;
    transfer.code = code;
    return kcystorage::Run(object, &transfer, &kcyDsReportLevel);
}

// Checks a one-unit transfer's arguments; `unit_index` receives offset / unit.
KcyStatus CheckUnit(const KcyDsDevice* device, uint32_t offset_low, uint32_t offset_high, uint32_t size_low,
                    uint32_t size_high, uint32_t* unit_index) {
    // The two halves form one 64-bit byte offset. With a total of 4096 and a unit of 512, offset
    // 1024 with size 512 gives index 2, offset 1025 gives KCY_STATUS_ERR_SIZE, and offset 4096
    // gives KCY_STATUS_ERR_RANGE.
    const uint64_t offset = (uint64_t(offset_high) << 32) | offset_low;
    const uint64_t total = InfoWord(device, 0);
    const uint64_t unit = InfoWord(device, 1);
    if (offset >= total)
        return KCY_STATUS_ERR_RANGE;
    // The zero test must stay first, because the remainder would otherwise divide by zero. The
    // size has to equal one unit exactly, so a longer transfer needs one call per unit.
    if (unit == 0 || offset % unit != 0 || size_high != 0 || size_low != unit)
        return KCY_STATUS_ERR_SIZE;
    *unit_index = uint32_t(offset / unit);
    return KCY_STATUS_OK;
}

} // namespace

KcyStatus kcyDsEnumDevice(KcyDriverDeviceList* list) {
    return kcyDriverEnumDevice(&KCY_DS_CLASS_ID, list);
}

// Either leaves the device fully set up or undoes everything. A failed geometry read or setup is
// reported as KCY_STATUS_NG, and an unusable unit size as KCY_STATUS_ERR_OPEN.
KcyStatus kcyDsOpen(KcyDsDevice* device, const char16_t* path) {
    if (!device || !path)
        return KCY_STATUS_ERR_INVALID_PARAM;
    if (device->handle)
        return KCY_STATUS_ERR_ALREADY_INIT;
    KcyStatus status = kcystorage::OpenPath(path, &device->handle);
    if (status != KCY_STATUS_OK)
        return status;
    std::memset(device->info, 0, sizeof device->info);
    uint64_t total = 0;
    uint64_t unit = 0;
    status = kcystorage::ReadGeometry(device->handle, &total, &unit);
    if (status != KCY_STATUS_OK) {
        KCY_REPORT(kcyDsReportLevel, L"Error: IOCTL_DISK_GET_DRIVE_GEOMETRY failed.\n");
        // The status from the geometry read is replaced here, so callers cannot tell its causes
        // apart.
        status = KCY_STATUS_NG;
    } else if (unit == 0 || unit > KCY_DS_MAX_UNIT) {
        KCY_REPORT(kcyDsReportLevel, L"Error: get geometry info failed.\n");
        status = KCY_STATUS_ERR_OPEN;
    } else {
        // The geometry is cached before setup is sent; if setup fails, the cleanup below wipes it
        // again.
        std::memcpy(device->info, &total, sizeof total);
        std::memcpy(device->info + 8, &unit, sizeof unit);
        status = Control(device, KCY_DS_IOCTL_SETUP, nullptr);
        if (status != KCY_STATUS_OK) {
            KCY_REPORT(kcyDsReportLevel, L"Error: IOCTL_TVDS_SETUP failed.\n");
            status = KCY_STATUS_NG;
        }
    }
    // Shared cleanup for the failures after the handle was opened. Nulling the handle lets the
    // caller try kcyDsOpen again on the same structure.
    if (status != KCY_STATUS_OK) {
        plat::CabinetDeviceClose(device->handle);
        device->handle = nullptr;
        std::memset(device->info, 0, sizeof device->info);
    }
    return status;
}

KcyStatus kcyDsClose(KcyDsDevice* device) {
    if (!device)
        return KCY_STATUS_ERR_INVALID_PARAM;
    if (!device->handle)
        return KCY_STATUS_ERR_NO_INIT;
    plat::CabinetDeviceClose(device->handle);
    device->handle = nullptr;
    std::memset(device->info, 0, sizeof device->info);
    return KCY_STATUS_OK;
}

bool kcyDsIsOpen(const KcyDsDevice* device) {
    return device && device->handle;
}

// The caller's buffer must hold at least KCY_DS_INFO_SIZE bytes. The data is the cached copy, so
// no request is sent.
KcyStatus kcyDsGetInfo(const KcyDsDevice* device, void* info) {
    if (!device || !info)
        return KCY_STATUS_ERR_INVALID_PARAM;
    if (!device->handle)
        return KCY_STATUS_ERR_NO_INIT;
    std::memcpy(info, device->info, KCY_DS_INFO_SIZE);
    return KCY_STATUS_OK;
}

KcyStatus kcyDsRead(KcyDsDevice* device, uint32_t offset_low, uint32_t offset_high, uint32_t size_low,
                    uint32_t size_high, void* buffer, KcyAsyncObject* object) {
    if (!device || !buffer)
        return KCY_STATUS_ERR_INVALID_PARAM;
    if (!device->handle)
        return KCY_STATUS_ERR_NO_INIT;
    uint32_t index = 0;
    const KcyStatus checked = CheckUnit(device, offset_low, offset_high, size_low, size_high, &index);
    if (checked != KCY_STATUS_OK)
        return checked;
    kcystorage::Transfer transfer{};
    transfer.device = device->handle;
    transfer.kind = kcystorage::kControl;
    transfer.code = KCY_DS_IOCTL_READ;
    // The request's input is the unit number, not the byte offset. It goes into a heap block that
    // travels with the transfer and is not freed here.
    transfer.block = new uint8_t[sizeof index];
    std::memcpy(transfer.block, &index, sizeof index);
    transfer.block_size = sizeof index;
    // Data lands directly in the caller's buffer, which must stay valid until the transfer has
    // finished.
    transfer.buffer = buffer;
    transfer.size = size_low;
    transfer.expect = int32_t(size_low);
    return kcystorage::Run(object, &transfer, &kcyDsReportLevel);
}

KcyStatus kcyDsWrite(KcyDsDevice* device, uint32_t offset_low, uint32_t offset_high, uint32_t size_low,
                     uint32_t size_high, const void* buffer, KcyAsyncObject* object) {
    return kcyDsCommand(device, offset_low, offset_high, size_low, size_high, buffer, object,
                        KCY_DS_COMMAND_WRITE);
}

// Handles both write variants and the plain control command. For KCY_DS_COMMAND_CONTROL the
// offset, size and buffer are ignored, so the buffer may be null; the other kinds need one.
KcyStatus kcyDsCommand(KcyDsDevice* device, uint32_t offset_low, uint32_t offset_high, uint32_t size_low,
                       uint32_t size_high, const void* buffer, KcyAsyncObject* object, uint32_t kind) {
    if (!device || kind > KCY_DS_COMMAND_CONTROL || (kind != KCY_DS_COMMAND_CONTROL && !buffer))
        return KCY_STATUS_ERR_INVALID_PARAM;
    if (!device->handle)
        return KCY_STATUS_ERR_NO_INIT;
    if (kind == KCY_DS_COMMAND_CONTROL)
        return Control(device, KCY_DS_IOCTL_CONTROL, object);
    uint32_t index = 0;
    const KcyStatus checked = CheckUnit(device, offset_low, offset_high, size_low, size_high, &index);
    if (checked != KCY_STATUS_OK)
        return checked;
    KcyDsWriteBlock block_image{};
    block_image.length = sizeof(KcyDsWriteBlock);
    block_image.unit_index = index;
    // CheckUnit has forced size_low to equal the unit size, and kcyDsOpen refuses units above
    // KCY_DS_MAX_UNIT, so that limit also bounds this copy. Changing either check affects it.
    std::memcpy(block_image.data, buffer, size_low);
    auto* block = new uint8_t[sizeof(KcyDsWriteBlock)];
    std::memcpy(block, &block_image, sizeof block_image);
    kcystorage::Transfer transfer{};
    transfer.device = device->handle;
    transfer.kind = kcystorage::kControl;
    transfer.code = kind == KCY_DS_COMMAND_WRITE ? KCY_DS_IOCTL_WRITE : KCY_DS_IOCTL_WRITE2;
    transfer.block = block;
    // The full structure is sent whatever the unit size; data bytes past a smaller unit stay zero.
    // Since the payload was copied, the caller may reuse its buffer as soon as this returns.
    transfer.block_size = sizeof(KcyDsWriteBlock);
    return kcystorage::Run(object, &transfer, &kcyDsReportLevel);
}

KcyStatus kcyDsReset(KcyDsDevice* device, KcyAsyncObject* object) {
    if (!device)
        return KCY_STATUS_ERR_INVALID_PARAM;
    if (!device->handle)
        return KCY_STATUS_ERR_NO_INIT;
    return Control(device, KCY_DS_IOCTL_RESET, object);
}
