/*
 * Gives access to an EEPROM device: opening, geometry, data transfers and its PCI configuration
 * block. Most calls are thin forwards to the shared kcystorage helpers, which receive the address
 * of the handle, or null when the device itself is null. The PCI configuration calls do their own
 * checks instead, and build a control transfer for kcystorage::Run. The device structure holds the
 * handle these calls share, so it must be opened before any transfer.
 */
#include "kclib/kcy_eeprom.h"

#include <cstring>

#include "kclib/kc_debug.h"
#include "kcy_storage.h"

int32_t kcyEepromReportLevel = 0;

KcyStatus kcyEepromEnumDevice(KcyDriverDeviceList* list) {
    return kcyDriverEnumDevice(&KCY_EEPROM_CLASS_ID, list);
}

// The conditional avoids forming a member address from a null device; the helper receives a null
// slot and decides the result.
KcyStatus kcyEepromOpen(KcyEepromDevice* device, const char16_t* path) {
    return kcystorage::OpenHandle(device ? &device->handle : nullptr, path);
}

KcyStatus kcyEepromClose(KcyEepromDevice* device) {
    return kcystorage::CloseHandle(device ? &device->handle : nullptr);
}

bool kcyEepromIsOpen(const KcyEepromDevice* device) {
    return device && device->handle;
}

KcyStatus kcyEepromGetGeometry(KcyEepromDevice* device, KcyEepromGeometry* geometry) {
    // Checked here because the addresses of two of its fields are taken just below.
    if (!geometry)
        return KCY_STATUS_ERR_INVALID_PARAM;
    return kcystorage::HandleGeometry(device ? &device->handle : nullptr, &geometry->total_size,
                                      &geometry->unit_size);
}

KcyStatus kcyEepromRead(KcyEepromDevice* device, uint32_t offset_low, uint32_t offset_high, uint32_t size_low,
                     uint32_t size_high, void* buffer, KcyAsyncObject* object) {
    return kcystorage::HandleTransfer(device ? &device->handle : nullptr, offset_low, offset_high, size_low,
                                      size_high, buffer, object, kcystorage::kRead, &kcyEepromReportLevel);
}

KcyStatus kcyEepromWrite(KcyEepromDevice* device, uint32_t offset_low, uint32_t offset_high, uint32_t size_low,
                      uint32_t size_high, const void* buffer, KcyAsyncObject* object) {
    return kcystorage::HandleTransfer(device ? &device->handle : nullptr, offset_low, offset_high, size_low,
                                      size_high, buffer, object, kcystorage::kWrite, &kcyEepromReportLevel);
}

namespace {

// Moves the whole block of KCY_EEPROM_PCI_CONFIG_SIZE bytes in one request; there is no partial
// access, so the buffer must be at least that large in both directions.
KcyStatus PciConfig(KcyEepromDevice* device, const void* buffer, KcyAsyncObject* object, bool write) {
    if (!device || !buffer)
        return KCY_STATUS_ERR_INVALID_PARAM;
    if (!device->handle)
        return KCY_STATUS_ERR_NO_INIT;
    kcystorage::Transfer transfer{};
    transfer.device = device->handle;
    transfer.kind = kcystorage::kControl;
    if (write) {
        transfer.code = KCY_EEPROM_IOCTL_WRITE_PCI_CONFIG;
        // A write sends a private copy, so the caller's buffer is no longer needed after the call.
        transfer.block = new uint8_t[KCY_EEPROM_PCI_CONFIG_SIZE];
        std::memcpy(transfer.block, buffer, KCY_EEPROM_PCI_CONFIG_SIZE);
        transfer.block_size = KCY_EEPROM_PCI_CONFIG_SIZE;
        transfer.expect = 0;
    } else {
        transfer.code = KCY_EEPROM_IOCTL_READ_PCI_CONFIG;
        // Casting away const is valid because the read direction is reached only from
        // kcyEepromReadPciConfig, which takes a writable buffer. That buffer is filled directly
        // and must outlive the request.
        transfer.buffer = const_cast<void*>(buffer);
        transfer.size = KCY_EEPROM_PCI_CONFIG_SIZE;
        transfer.expect = int32_t(KCY_EEPROM_PCI_CONFIG_SIZE);
    }
    // Run gets no report level, since the failure is reported below with this file's own level.
    // Statuses that kcyStatusIsFailure does not count as failures pass through unreported.
    const KcyStatus status = kcystorage::Run(object, &transfer, nullptr);
    if (kcyStatusIsFailure(status))
        KCY_REPORT(kcyEepromReportLevel, L"Error: DeviceIoControl failed. %08x\n", unsigned(transfer.error));
    return status;
}

} // namespace

KcyStatus kcyEepromReadPciConfig(KcyEepromDevice* device, void* buffer, KcyAsyncObject* object) {
    return PciConfig(device, buffer, object, false);
}

KcyStatus kcyEepromWritePciConfig(KcyEepromDevice* device, const void* buffer, KcyAsyncObject* object) {
    return PciConfig(device, buffer, object, true);
}
