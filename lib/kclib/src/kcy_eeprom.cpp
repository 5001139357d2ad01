#include "kclib/kcy_eeprom.h"

#include <cstring>

#include "kclib/kc_debug.h"
#include "kcy_storage.h"

int32_t kcyEepromReportLevel = 0;

namespace {

KcyStatus Transfer(KcyEepromDevice* device, uint32_t offset_low, uint32_t offset_high, uint32_t size_low,
                   uint32_t size_high, const void* buffer, KcyAsyncObject* object, uint32_t kind) {
    if (!device || !buffer)
        return KCY_STATUS_ERR_INVALID_PARAM;
    if (!device->handle)
        return KCY_STATUS_ERR_NO_INIT;
    if (size_low == 0 || size_high != 0)
        return KCY_STATUS_ERR_SIZE;
    kcystorage::Transfer transfer{};
    transfer.device = device->handle;
    transfer.offset = (uint64_t(offset_high) << 32) | offset_low;
    transfer.buffer = const_cast<void*>(buffer);
    transfer.size = size_low;
    transfer.kind = kind;
    return kcystorage::Run(object, &transfer, &kcyEepromReportLevel);
}

} // namespace

KcyStatus kcyEepromEnumDevice(KcyDriverDeviceList* list) {
    return kcyDriverEnumDevice(&KCY_EEPROM_CLASS_ID, list);
}

KcyStatus kcyEepromOpen(KcyEepromDevice* device, const char16_t* path) {
    if (!device || !path)
        return KCY_STATUS_ERR_INVALID_PARAM;
    if (device->handle)
        return KCY_STATUS_ERR_ALREADY_INIT;
    return kcystorage::OpenPath(path, &device->handle);
}

KcyStatus kcyEepromClose(KcyEepromDevice* device) {
    if (!device)
        return KCY_STATUS_ERR_INVALID_PARAM;
    if (!device->handle)
        return KCY_STATUS_ERR_NO_INIT;
    plat::CabinetDeviceClose(device->handle);
    device->handle = nullptr;
    return KCY_STATUS_OK;
}

bool kcyEepromIsOpen(const KcyEepromDevice* device) {
    return device && device->handle;
}

KcyStatus kcyEepromGetGeometry(KcyEepromDevice* device, KcyEepromGeometry* geometry) {
    if (!device || !geometry)
        return KCY_STATUS_ERR_INVALID_PARAM;
    if (!device->handle)
        return KCY_STATUS_ERR_NO_INIT;
    return kcystorage::ReadGeometry(device->handle, &geometry->total_size, &geometry->unit_size);
}

KcyStatus kcyEepromRead(KcyEepromDevice* device, uint32_t offset_low, uint32_t offset_high, uint32_t size_low,
                     uint32_t size_high, void* buffer, KcyAsyncObject* object) {
    return Transfer(device, offset_low, offset_high, size_low, size_high, buffer, object, kcystorage::kRead);
}

KcyStatus kcyEepromWrite(KcyEepromDevice* device, uint32_t offset_low, uint32_t offset_high, uint32_t size_low,
                      uint32_t size_high, const void* buffer, KcyAsyncObject* object) {
    return Transfer(device, offset_low, offset_high, size_low, size_high, buffer, object, kcystorage::kWrite);
}

namespace {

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
        transfer.block = new uint8_t[KCY_EEPROM_PCI_CONFIG_SIZE];
        std::memcpy(transfer.block, buffer, KCY_EEPROM_PCI_CONFIG_SIZE);
        transfer.block_size = KCY_EEPROM_PCI_CONFIG_SIZE;
        transfer.expect = 0;
    } else {
        transfer.code = KCY_EEPROM_IOCTL_READ_PCI_CONFIG;
        transfer.buffer = const_cast<void*>(buffer);
        transfer.size = KCY_EEPROM_PCI_CONFIG_SIZE;
        transfer.expect = int32_t(KCY_EEPROM_PCI_CONFIG_SIZE);
    }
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
