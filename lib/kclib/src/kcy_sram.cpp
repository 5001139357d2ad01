#include "kclib/kcy_sram.h"

#include "kclib/kc_debug.h"
#include "kcy_storage.h"

int32_t kcySramReportLevel = 0;

namespace {

KcyStatus Transfer(KcySramDevice* device, uint32_t offset_low, uint32_t offset_high, uint32_t size_low,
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
    return kcystorage::Run(object, &transfer, &kcySramReportLevel);
}

} // namespace

KcyStatus kcySramEnumDevice(KcyDriverDeviceList* list) {
    return kcyDriverEnumDevice(&KCY_SRAM_CLASS_ID, list);
}

KcyStatus kcySramOpen(KcySramDevice* device, const char16_t* path) {
    if (!device || !path)
        return KCY_STATUS_ERR_INVALID_PARAM;
    if (device->handle)
        return KCY_STATUS_ERR_ALREADY_INIT;
    return kcystorage::OpenPath(path, &device->handle);
}

KcyStatus kcySramClose(KcySramDevice* device) {
    if (!device)
        return KCY_STATUS_ERR_INVALID_PARAM;
    if (!device->handle)
        return KCY_STATUS_ERR_NO_INIT;
    plat::CabinetDeviceClose(device->handle);
    device->handle = nullptr;
    return KCY_STATUS_OK;
}

bool kcySramIsOpen(const KcySramDevice* device) {
    return device && device->handle;
}

KcyStatus kcySramGetGeometry(KcySramDevice* device, KcySramGeometry* geometry) {
    if (!device || !geometry)
        return KCY_STATUS_ERR_INVALID_PARAM;
    if (!device->handle)
        return KCY_STATUS_ERR_NO_INIT;
    return kcystorage::ReadGeometry(device->handle, &geometry->total_size, &geometry->unit_size);
}

KcyStatus kcySramRead(KcySramDevice* device, uint32_t offset_low, uint32_t offset_high, uint32_t size_low,
                     uint32_t size_high, void* buffer, KcyAsyncObject* object) {
    return Transfer(device, offset_low, offset_high, size_low, size_high, buffer, object, kcystorage::kRead);
}

KcyStatus kcySramWrite(KcySramDevice* device, uint32_t offset_low, uint32_t offset_high, uint32_t size_low,
                      uint32_t size_high, const void* buffer, KcyAsyncObject* object) {
    return Transfer(device, offset_low, offset_high, size_low, size_high, buffer, object, kcystorage::kWrite);
}
