/*
 * Wraps the SRAM device calls thinly around kcystorage, which does the checking, opening, closing
 * and transfers. The handle field of KcySramDevice is the device state: kcySramOpen fills it,
 * kcySramClose sets it back to null, and the geometry, read and write calls need it open.
 */
#include "kclib/kcy_sram.h"

#include "kcy_storage.h"

int32_t kcySramReportLevel = 0;

KcyStatus kcySramEnumDevice(KcyDriverDeviceList* list) {
    return kcyDriverEnumDevice(&KCY_SRAM_CLASS_ID, list);
}

// The handle must be null beforehand, or OpenHandle answers KCY_STATUS_ERR_ALREADY_INIT, so a new
// device struct has to start zeroed.
KcyStatus kcySramOpen(KcySramDevice* device, const char16_t* path) {
    return kcystorage::OpenHandle(device ? &device->handle : nullptr, path);
}

KcyStatus kcySramClose(KcySramDevice* device) {
    return kcystorage::CloseHandle(device ? &device->handle : nullptr);
}

bool kcySramIsOpen(const KcySramDevice* device) {
    return device && device->handle;
}

KcyStatus kcySramGetGeometry(KcySramDevice* device, KcySramGeometry* geometry) {
    // Tested here because the addresses of its fields are taken below, before HandleGeometry can
    // check them.
    if (!geometry)
        return KCY_STATUS_ERR_INVALID_PARAM;
    return kcystorage::HandleGeometry(device ? &device->handle : nullptr, &geometry->total_size,
                                      &geometry->unit_size);
}

KcyStatus kcySramRead(KcySramDevice* device, uint32_t offset_low, uint32_t offset_high, uint32_t size_low,
                     uint32_t size_high, void* buffer, KcyAsyncObject* object) {
    return kcystorage::HandleTransfer(device ? &device->handle : nullptr, offset_low, offset_high, size_low,
                                      size_high, buffer, object, kcystorage::kRead, &kcySramReportLevel);
}

KcyStatus kcySramWrite(KcySramDevice* device, uint32_t offset_low, uint32_t offset_high, uint32_t size_low,
                      uint32_t size_high, const void* buffer, KcyAsyncObject* object) {
    return kcystorage::HandleTransfer(device ? &device->handle : nullptr, offset_low, offset_high, size_low,
                                      size_high, buffer, object, kcystorage::kWrite, &kcySramReportLevel);
}
