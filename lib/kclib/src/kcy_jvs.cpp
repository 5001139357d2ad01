/*
 * Opens a JVS device and sets up asynchronous requests on it. kcyJvsOpen fills a handle whose open
 * field must be zero beforehand; kcyJvsAccess and kcyJvsGetSense pack their arguments into an
 * Access block and register it on the job with a start and an end callback. The start issues the
 * driver request, and the end turns its result into a status. The caller's buffers are held by
 * pointer, so they must stay valid until the end callback has run.
 */
#include "kclib/kcy_jvs.h"

#include <cstring>

#include "kclib/kc_debug.h"
#include "platform/cabinet_jvs.h"

int32_t kcyJvsReportLevel = 0;

namespace {

constexpr uint32_t kOpenQueryLimitMs = 1000;

// The exchange's block, copied into the request object.
struct Access {
    plat::CabinetDevice* device;
    uint32_t code;
    const uint8_t* wire;
    uint32_t wire_length;
    uint8_t* reply;
    uint32_t capacity;
    uint32_t* reply_length;
    KcyOverlapped* overlapped; // set by the start, read by the end
};
static_assert(sizeof(Access) <= KCY_ASYNC_PARAM_SIZE, "the block fits a request object");

// The overlapped pointer is stored before the request is issued, because FailureOf later takes the
// system error from it. A successful issue that yields no request object counts as a failure too.
KcyStatus AccessStart(void* params, uint32_t size, KcyOverlapped* overlapped) {
    if (size != sizeof(Access))
        return KCY_STATUS_NG;
    auto* access = static_cast<Access*>(params);
    access->overlapped = overlapped;
    plat::CabinetRequest* request = nullptr;
    const long issued = plat::CabinetIoControl(access->device, access->code, access->wire, access->wire_length,
                                               access->reply, access->capacity, &request);
    if (issued != plat::kErrorSuccess || !request)
        return KCY_STATUS_NG;
    overlapped->request = request;
    return KCY_STATUS_OK;
}

// With no overlapped recorded the error reads as 0, which falls through to KCY_STATUS_NG.
KcyStatus FailureOf(const Access& access) {
    const long error = access.overlapped ? access.overlapped->system_error : 0;
    if (error == plat::kErrorCrc || error == plat::kErrorIoDevice) {
        KCY_REPORT(kcyJvsReportLevel, L"Jvs hardware error occured. error code = 0x%08lx.\n", error);
        return KCY_STATUS_ERR_HARDWARE;
    }
    if (error == plat::kErrorNoDataDetected)
        return KCY_STATUS_ERR_NOT_FOUND;
    return KCY_STATUS_NG;
}

KcyStatus AccessEnd(void* params, uint32_t size, uint32_t io_result, uint32_t transferred) {
    if (size != sizeof(Access))
        return KCY_STATUS_NG;
    const auto* access = static_cast<const Access*>(params);
    if (io_result != 0)
        return FailureOf(*access);
    // Up to 255 bytes are accepted, and the caller's length is written only on this success path.
    if (transferred >= 256)
        return KCY_STATUS_NG;
    *access->reply_length = transferred;
    return KCY_STATUS_OK;
}

// Sense requests need their own end callback because their block has a null reply_length, which
// AccessEnd would write through. Exactly one byte counts as an answer.
KcyStatus SenseEnd(void* params, uint32_t size, uint32_t io_result, uint32_t transferred) {
    if (size != sizeof(Access))
        return KCY_STATUS_NG;
    const auto* access = static_cast<const Access*>(params);
    if (io_result != 0)
        return FailureOf(*access);
    return transferred == 1 ? KCY_STATUS_OK : KCY_STATUS_NG;
}

} // namespace

KcyStatus kcyJvsGetDevicePath(KcyDriverDeviceList* list) {
    if (!list)
        return KCY_STATUS_ERR_INVALID_PARAM;
    return kcyDriverEnumDevice(&plat::kCabinetJvsClass, list);
}

KcyStatus kcyJvsOpen(KcyJvsHandle* handle, const char16_t* path) {
    if (!handle || !path)
        return KCY_STATUS_ERR_INVALID_PARAM;
    if (handle->open)
        return KCY_STATUS_ERR_ALREADY_INIT;
    plat::CabinetDevice* device = nullptr;
    if (plat::CabinetDeviceOpen(path, &device) != plat::kErrorSuccess)
        return KCY_STATUS_NG;
    uint8_t answer[2] = {};
    const KcyDriverIoctl query{device, plat::kCabinetJvsOpenQuery, nullptr, 0, answer, 2, 2, kOpenQueryLimitMs};
    // The handle is still untouched here, so the device has to be closed through the local pointer
    // or nothing would refer to it.
    if (kcyDriverSyncronizeDeviceIoControl(&query) != KCY_STATUS_OK) {
        plat::CabinetDeviceClose(device);
        return KCY_STATUS_NG;
    }
    handle->open = 1;
    handle->device = device;
    // The low byte comes first: 0x34 then 0x12 gives 0x1234.
    handle->query = static_cast<uint16_t>(answer[0] | (answer[1] << 8));
    return KCY_STATUS_OK;
}

KcyStatus kcyJvsClose(KcyJvsHandle* handle) {
    if (!handle)
        return KCY_STATUS_ERR_INVALID_PARAM;
    if (!handle->open)
        return KCY_STATUS_ERR_NO_INIT;
    plat::CabinetDeviceClose(handle->device);
    // Zeroing resets open, so a second close returns KCY_STATUS_ERR_NO_INIT and the handle can be
    // opened again. Access blocks already set up keep their own copy of the device pointer, so
    // their requests must have ended before the close.
    std::memset(handle, 0, sizeof *handle);
    return KCY_STATUS_OK;
}

KcyStatus kcyJvsAccess(KcyJvsHandle* handle, const uint8_t* wire, uint32_t wire_length, uint8_t* reply,
                       uint32_t capacity, uint32_t* reply_length, KcyAsyncObject* job) {
    if (!handle || !wire || !reply || !reply_length)
        return KCY_STATUS_ERR_INVALID_PARAM;
    if (!handle->open)
        return KCY_STATUS_ERR_NO_INIT;
    Access access{handle->device, plat::kCabinetJvsExchange, wire, wire_length, reply, capacity, reply_length,
                  nullptr};
    return kcyAsyncSetAsyncFunc(job, AccessStart, AccessEnd, &access, sizeof access);
}

KcyStatus kcyJvsGetSense(KcyJvsHandle* handle, uint8_t* sense, KcyAsyncObject* job) {
    if (!handle || !sense)
        return KCY_STATUS_ERR_INVALID_PARAM;
    if (!handle->open)
        return KCY_STATUS_ERR_NO_INIT;
    Access access{handle->device, plat::kCabinetJvsSense, nullptr, 0, sense, 1, nullptr, nullptr};
    return kcyAsyncSetAsyncFunc(job, AccessStart, SenseEnd, &access, sizeof access);
}
