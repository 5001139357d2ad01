/*
 * Carries reads, writes and control requests to a storage device, either waiting on the spot or
 * leaving them to an async object. HandleTransfer checks the arguments and builds a Transfer, Run
 * passes it to the request machinery with Start and End as callbacks, Start issues the cabinet
 * request, and End turns the outcome into a status code. OpenHandle and CloseHandle keep a handle
 * null while it is closed, and the other handle calls rely on that.
 */
#include "kcy_storage.h"

#include "kclib/kc_debug.h"
#include "kclib/kcy_driver.h"

namespace kcystorage {

namespace {

void FreeBlock(Transfer* transfer) {
    delete[] transfer->block;
    transfer->block = nullptr;
}

// With wait_here set, even a failure to issue goes through kcyOverlappedComplete and answers
// KCY_STATUS_OK, which leaves the final status to End. Without it, a failure to issue is answered
// with KCY_STATUS_NG directly.
KcyStatus Start(void* params, uint32_t size, KcyOverlapped* overlapped) {
    if (size != sizeof(Transfer))
        return KCY_STATUS_NG;
    auto* transfer = static_cast<Transfer*>(params);
    overlapped->offset = transfer->offset;
    plat::CabinetRequest* request = nullptr;
    long issued;
    switch (transfer->kind) {
    case kRead:
        issued = plat::CabinetRead(transfer->device, transfer->offset, transfer->buffer, transfer->size, &request);
        break;
    case kWrite:
        issued = plat::CabinetWrite(transfer->device, transfer->offset, transfer->buffer, transfer->size, &request);
        break;
    default:
        issued = plat::CabinetIoControl(transfer->device, transfer->code, transfer->block, transfer->block_size,
                                        transfer->buffer, transfer->size, &request);
        break;
    }
    // A success code without a request still counts as a failure, stored as -1, since there would
    // be nothing to wait on.
    if (issued != plat::kErrorSuccess || !request) {
        transfer->error = issued != plat::kErrorSuccess ? int32_t(issued) : -1;
        if (request)
            plat::CabinetRequestRelease(request);
        if (transfer->wait_here) {
            kcyOverlappedComplete(overlapped, KCY_STATUS_NG, 0);
            return KCY_STATUS_OK;
        }
        FreeBlock(transfer);
        return KCY_STATUS_NG;
    }
    if (!transfer->wait_here) {
        overlapped->request = request;
        return KCY_STATUS_OK;
    }
    plat::CabinetRequestWait(request, plat::kInfinite);
    long error = -1;
    uint32_t transferred = 0;
    if (!plat::CabinetRequestResult(request, &error, &transferred))
        error = -1;
    plat::CabinetRequestRelease(request);
    transfer->error = int32_t(error);
    kcyOverlappedComplete(overlapped, error == plat::kErrorSuccess ? 0 : KCY_STATUS_NG, transferred);
    return KCY_STATUS_OK;
}

// The finer codes depend on transfer->error, which Start fills in when it waits or fails to issue.
// An async read that fails after a good start still holds the -1 set by Run and ends as
// KCY_STATUS_NG, while the same failure with a null object can give KCY_STATUS_ERR_RANGE or
// KCY_STATUS_ERR_SIZE.
KcyStatus End(void* params, uint32_t size, uint32_t io_result, uint32_t transferred) {
    if (size != sizeof(Transfer))
        return KCY_STATUS_NG;
    auto* transfer = static_cast<Transfer*>(params);
    FreeBlock(transfer);
    transfer->transferred = transferred;
    if (io_result != 0) {
        if (transfer->kind == kControl)
            return KCY_STATUS_NG;
        switch (transfer->error) {
        case plat::kErrorInvalidParameter:
        case plat::kErrorInvalidBlockLength:
            return KCY_STATUS_ERR_RANGE;
        case plat::kErrorOffsetAlignmentViolation:
        case plat::kErrorInvalidAccess:
            return KCY_STATUS_ERR_SIZE;
        default:
            return KCY_STATUS_NG;
        }
    }
    // Both sides are widened to 64 bits so that a negative expect cannot match a large count: -1
    // and 0xFFFFFFFF stay different.
    if (transfer->kind == kControl)
        return int64_t(transferred) == int64_t(transfer->expect) ? KCY_STATUS_OK : KCY_STATUS_ERR_READ;
    if (transferred < transfer->size)
        return transfer->kind == kRead ? KCY_STATUS_ERR_READ : KCY_STATUS_ERR_WRITE;
    return KCY_STATUS_OK;
}

} // namespace

KcyStatus Run(KcyAsyncObject* object, Transfer* transfer, const int32_t* report_level) {
    transfer->error = -1;
    transfer->transferred = 0;
    transfer->wait_here = object ? 0 : 1;
    const KcyStatus status = kcyAsyncSetAsyncFunc(object, Start, End, transfer, sizeof *transfer);
    if (object && kcyStatusIsFailure(status))
        FreeBlock(transfer); // a refused start may leave the block behind
    // A short transfer whose cabinet error is success still fails, but prints nothing here.
    if (!object && kcyStatusIsFailure(status) && report_level && transfer->error != plat::kErrorSuccess) {
        const unsigned error = unsigned(transfer->error);
        if (transfer->kind == kRead)
            KCY_REPORT(*report_level, L"Error: ReadFile failed. %08x\n", error);
        else if (transfer->kind == kWrite)
            KCY_REPORT(*report_level, L"Error: WriteFile failed. %08x\n", error);
        else
            KCY_REPORT(*report_level, L"Error: DeviceIoControl (CMD %08x) failed. %08x\n", unsigned(transfer->code),
                       error);
    }
    return status;
}

// The total is the product of the four geometry numbers, widened to 64 bits before the first
// multiplication. For example 2 cylinders, 255 tracks, 63 sectors and 512 bytes give 16,450,560
// bytes with a unit of 512. Both outputs stay untouched on failure.
KcyStatus ReadGeometry(plat::CabinetDevice* device, uint64_t* total, uint64_t* unit) {
    plat::CabinetDiskGeometry geometry{};
    KcyDriverIoctl control{};
    control.device = device;
    control.code = plat::kCabinetDiskGetGeometry;
    control.output = &geometry;
    control.output_size = sizeof geometry;
    control.expected_size = sizeof geometry;
    control.time_limit_ms = 1000;
    const KcyStatus status = kcyDriverSyncronizeDeviceIoControl(&control);
    if (status != KCY_STATUS_OK)
        return status;
    *total = uint64_t(geometry.cylinders) * geometry.tracks_per_cylinder * geometry.sectors_per_track *
             geometry.bytes_per_sector;
    *unit = geometry.bytes_per_sector;
    return KCY_STATUS_OK;
}

KcyStatus OpenPath(const char16_t* path, plat::CabinetDevice** out) {
    plat::CabinetDevice* device = nullptr;
    if (!path || plat::CabinetDeviceOpen(path, &device) != plat::kErrorSuccess || !device)
        return KCY_STATUS_ERR_OPEN;
    *out = device;
    return KCY_STATUS_OK;
}

KcyStatus OpenHandle(plat::CabinetDevice** handle, const char16_t* path) {
    if (!handle || !path)
        return KCY_STATUS_ERR_INVALID_PARAM;
    if (*handle)
        return KCY_STATUS_ERR_ALREADY_INIT;
    return OpenPath(path, handle);
}

KcyStatus CloseHandle(plat::CabinetDevice** handle) {
    if (!handle)
        return KCY_STATUS_ERR_INVALID_PARAM;
    if (!*handle)
        return KCY_STATUS_ERR_NO_INIT;
    plat::CabinetDeviceClose(*handle);
    *handle = nullptr;
    return KCY_STATUS_OK;
}

KcyStatus HandleGeometry(plat::CabinetDevice* const* handle, uint64_t* total, uint64_t* unit) {
    if (!handle || !total || !unit)
        return KCY_STATUS_ERR_INVALID_PARAM;
    if (!*handle)
        return KCY_STATUS_ERR_NO_INIT;
    return ReadGeometry(*handle, total, unit);
}

KcyStatus HandleTransfer(plat::CabinetDevice* const* handle, uint32_t offset_low, uint32_t offset_high,
                         uint32_t size_low, uint32_t size_high, const void* buffer, KcyAsyncObject* object,
                         TransferKind kind, const int32_t* report_level) {
    if (!handle || !buffer)
        return KCY_STATUS_ERR_INVALID_PARAM;
    if (!*handle)
        return KCY_STATUS_ERR_NO_INIT;
    // Transfer holds the size in 32 bits, so a non-zero high half is refused rather than cut off.
    if (size_low == 0 || size_high != 0)
        return KCY_STATUS_ERR_SIZE;
    // A local is enough because the request object takes a copy, but the buffer is kept by pointer
    // only and must outlive an async transfer.
    Transfer transfer{};
    transfer.device = *handle;
    // For example offset_high 1 and offset_low 0x200 give 0x100000200.
    transfer.offset = (uint64_t(offset_high) << 32) | offset_low;
    transfer.buffer = const_cast<void*>(buffer);
    transfer.size = size_low;
    transfer.kind = kind;
    return Run(object, &transfer, report_level);
}

} // namespace kcystorage
