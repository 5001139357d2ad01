/*
 * Lists device paths for a class identifier, runs device control requests to completion, and
 * opens, controls and closes system services. The control call blocks until its request has
 * finished or been cancelled, so nothing of it outlives the call. A service handle lives in a slot
 * owned by the caller: it must be null before opening, is filled only on success, and returns to
 * null on close. Two locks guard enumeration, an outer one for the whole walk and an inner one for
 * each query.
 */
#include "kclib/kcy_driver.h"

#include <cstring>
#include <mutex>

#include "kclib/kc_debug.h"

int32_t kcyDriverReportLevel = 0;
int32_t kcyServiceReportLevel = 0;

namespace {

std::mutex g_enum_lock;  // taken first
std::mutex g_query_lock; // then this one

} // namespace

// Walks interface indexes from 0 and packs the usable paths together. If index 0 fits, index 1 is
// too long, index 2 fits and index 3 is past the end, paths[0] and paths[1] hold devices 0 and 2
// and count is 2. A skipped path still uses up one of the KCY_DRIVER_MAX_DEVICES tries, so found
// can never pass the end of the list.
KcyStatus kcyDriverEnumDevice(const KcyClassId* id, KcyDriverDeviceList* list) {
    if (!id || !list)
        return KCY_STATUS_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> enum_lock(g_enum_lock);
    std::memset(list, 0, sizeof *list);
    uint32_t found = 0;
    for (uint32_t index = 0; index < KCY_DRIVER_MAX_DEVICES; ++index) {
        char16_t path[KCY_DRIVER_PATH_SIZE];
        size_t length = 0;
        long error;
        {
            std::lock_guard<std::mutex> query_lock(g_query_lock);
            error = plat::CabinetEnumDeviceInterface(*id, index, path, KCY_DRIVER_PATH_SIZE, &length);
        }
        if (error == plat::kErrorNoMoreItems)
            break;
        if (error == plat::kErrorInsufficientBuffer)
            continue; // a path too long to keep
        // An unexpected error ends the walk but keeps what was already found, so the caller still
        // gets KCY_STATUS_OK if at least one path was stored.
        if (error != plat::kErrorSuccess) {
            KCY_REPORT(kcyDriverReportLevel, L"Error SetupDiEnumDeviceInterfaces error=0x%08x\n",
                       unsigned(error));
            break;
        }
        // The one extra unit carries the string terminator.
        std::memcpy(list->paths[found], path, (length + 1) * sizeof(char16_t));
        ++found;
    }
    list->count = uint8_t(found);
    return found ? KCY_STATUS_OK : KCY_STATUS_ERR_NOT_FOUND;
}

// A null input or output pointer is accepted only when its size is zero.
KcyStatus kcyDriverSyncronizeDeviceIoControl(const KcyDriverIoctl* control) {
    if (!control || !control->device || (control->input_size && !control->input) ||
        (control->output_size && !control->output))
        return KCY_STATUS_ERR_INVALID_PARAM;
    plat::CabinetRequest* request = nullptr;
    const long issued =
        plat::CabinetIoControl(control->device, control->code, control->input, control->input_size,
                               control->output, control->output_size, &request);
    if (issued != plat::kErrorSuccess || !request) {
        KCY_REPORT(kcyDriverReportLevel, L"Error: DeviceIoControl failed. %08x\n", unsigned(issued));
        return KCY_STATUS_NG;
    }
    const int wait = plat::CabinetRequestWait(request, control->time_limit_ms);
    if (wait != plat::kWaitObject0) {
        KCY_REPORT(kcyDriverReportLevel, L"Error: WaitForSingleObject failed. %08x %08x\n", unsigned(wait),
                   unsigned(plat::kErrorSuccess));
        // Cancelling only asks for the request to stop. The unlimited wait that follows makes sure
        // it has ended before it is released and before the caller gets its buffers back.
        plat::CabinetRequestCancel(request);
        plat::CabinetRequestWait(request, plat::kInfinite);
        plat::CabinetRequestRelease(request);
        return KCY_STATUS_NG;
    }
    long error = 0;
    uint32_t transferred = 0;
    plat::CabinetRequestResult(request, &error, &transferred);
    plat::CabinetRequestRelease(request);
    if (error != plat::kErrorSuccess) {
        KCY_REPORT(kcyDriverReportLevel, L"Error: GetOverlappedResult failed. %08x\n", unsigned(error));
        return KCY_STATUS_NG;
    }
    // A negative expected_size turns this check off. The 64-bit comparison keeps a large unsigned
    // count from wrapping to a negative number.
    if (control->expected_size >= 0 && int64_t(transferred) != control->expected_size) {
        KCY_REPORT(kcyDriverReportLevel, L"Error: Maybe library bug.\n");
        return KCY_STATUS_NG;
    }
    return KCY_STATUS_OK;
}

KcyStatus kcyServiceOpen(KcyServiceHandle* slot, const char16_t* name) {
    if (!slot || !name) {
        KCY_REPORT(kcyServiceReportLevel, L"\nError: argument(s) are NULL.\n");
        return KCY_STATUS_ERR_INVALID_PARAM;
    }
    if (*slot) {
        KCY_REPORT(kcyServiceReportLevel, L"Error: already opened.\n");
        return KCY_STATUS_ERR_ALREADY_INIT;
    }
    plat::CabinetService* service = nullptr;
    const long error = plat::CabinetServiceOpen(name, &service);
    if (error != plat::kErrorSuccess) {
        KCY_REPORT(kcyServiceReportLevel, L"Error: OpenServiceW %08x\n", unsigned(error));
        // Only a missing service gets its own status; other failures collapse into KCY_STATUS_NG.
        return error == plat::kErrorServiceDoesNotExist ? KCY_STATUS_ERR_NOT_FOUND : KCY_STATUS_NG;
    }
    *slot = service;
    return KCY_STATUS_OK;
}

KcyStatus kcyServiceClose(KcyServiceHandle* slot) {
    if (!slot) {
        KCY_REPORT(kcyServiceReportLevel, L"\nError: argument(s) are NULL.\n");
        return KCY_STATUS_ERR_INVALID_PARAM;
    }
    if (!*slot) {
        KCY_REPORT(kcyServiceReportLevel, L"Error: not opened.\n");
        return KCY_STATUS_ERR_NO_INIT;
    }
    plat::CabinetServiceClose(*slot);
    *slot = nullptr;
    return KCY_STATUS_OK;
}

bool kcyServiceIsOpen(const KcyServiceHandle* slot) {
    return slot && *slot;
}

KcyStatus kcyServiceSendUserDefinedControlCode(KcyServiceHandle* slot, uint32_t code) {
    if (!slot) {
        KCY_REPORT(kcyServiceReportLevel, L"\nError: argument(s) are NULL.\n");
        return KCY_STATUS_ERR_INVALID_PARAM;
    }
    // Windows reserves 128 to 255 for codes a service defines itself, so 127 and 256 are both
    // refused. This comes before the open check, so a bad code on a closed slot reports an invalid
    // parameter.
    if (code < 128 || code > 255)
        return KCY_STATUS_ERR_INVALID_PARAM;
    if (!*slot) {
        KCY_REPORT(kcyServiceReportLevel, L"Error: not opened.\n");
        return KCY_STATUS_ERR_NO_INIT;
    }
    const long error = plat::CabinetServiceControl(*slot, code);
    if (error != plat::kErrorSuccess) {
        KCY_REPORT(kcyServiceReportLevel, L"Error: ControlService %08x\n", unsigned(error));
        return KCY_STATUS_NG;
    }
    return KCY_STATUS_OK;
}
