// USB device resets through the I/O management service.
#include "kclib/kcy_usb.h"

#include <cstring>

#include "kclib/kc_debug.h"
#include "kclib/kcy_driver.h"
#include "platform/os.h"
#include "platform/registry.h"

int32_t kcyUsbReportLevel = 0;

namespace {

const char16_t kKeyPath[] = u"System\\Tavrel\\SystemProperty\\tvworker";
constexpr int32_t kRetry = 5;

// Passed to the worker by address and size; ResetImpl compares that size with sizeof(ResetParams),
// so both sides must keep using this one type.
struct ResetParams {
    uint16_t vendor;
    uint16_t product;
};

// Reads "STATE"; false when the read fails.
bool ReadState(uint16_t* state) {
    return kcyUsbGetProperty(u"STATE", state, kRetry) == KCY_STATUS_OK;
}

// Runs one reset as a handshake through registry values: store PID and VID, wait for STATE 0, send
// the control code, wait for STATE to become 1 and then to leave 1, and read LAST_RESULT_CODE. The
// ids go in before the control code, so they are in place when the service receives it.
KcyStatus ResetImpl(void* params, uint32_t size, uint32_t, uint32_t) {
    if (!params || size != sizeof(ResetParams))
        return KCY_STATUS_NG;
    const ResetParams p = *static_cast<ResetParams*>(params);
    if (kcyUsbSetProperty(u"PID", p.product, kRetry) != KCY_STATUS_OK ||
        kcyUsbSetProperty(u"VID", p.vendor, kRetry) != KCY_STATUS_OK)
        return KCY_STATUS_NG;
    uint16_t state = 0;
    // STATE 0 lets the reset go on and 2 fails it; another value, such as 1 from a reset still
    // running, is polled again after a sleep. The service is not open yet, so these returns have
    // nothing to release.
    for (;;) {
        if (!ReadState(&state))
            return KCY_STATUS_NG;
        if (state == 2)
            return KCY_STATUS_NG;
        plat::Sleep(1);
        if (state == 0)
            break;
    }
    KcyServiceHandle service = nullptr;
    if (kcyServiceOpen(&service, u"tvmanageio") != KCY_STATUS_OK)
        return KCY_STATUS_NG;
    // From here on the handle is open, so each way out has to pass through kcyServiceClose.
    if (kcyServiceSendUserDefinedControlCode(&service, KCY_USB_CONTROL_RESET) != KCY_STATUS_OK) {
        kcyServiceClose(&service);
        return KCY_STATUS_NG;
    }
    KcyStatus result = KCY_STATUS_NG;
    bool read_failed = false;
    // STATE was 0 just before the request, so a 0 seen here means not started rather than
    // finished. Only after a 1 has been seen can a change of STATE count as the end.
    do {
        if (!ReadState(&state)) {
            read_failed = true;
            break;
        }
        if (state != 1)
            plat::Sleep(1);
    } while (state != 1);
    // Whatever value other than 1 ends this wait; STATE itself does not decide the outcome,
    // LAST_RESULT_CODE does. A failed read also ends it and leaves `result` at KCY_STATUS_NG.
    while (!read_failed && state == 1) {
        plat::Sleep(1);
        read_failed = !ReadState(&state);
    }
    uint16_t code = 0;
    // Code 0 gives KCY_STATUS_OK, 3 gives KCY_STATUS_ERR_NOT_FOUND and other codes give
    // KCY_STATUS_NG.
    if (!read_failed && kcyUsbGetProperty(u"LAST_RESULT_CODE", &code, kRetry) == KCY_STATUS_OK)
        result = code == 0 ? KCY_STATUS_OK : code == 3 ? KCY_STATUS_ERR_NOT_FOUND : KCY_STATUS_NG;
    // A failed close is reported but does not replace the outcome of the reset.
    const KcyStatus closed = kcyServiceClose(&service);
    if (closed != KCY_STATUS_OK)
        KCY_REPORT(kcyUsbReportLevel, L"Error: close service. ErrCode %08X.\n", unsigned(closed));
    return result;
}

} // namespace

// Zeroes `key` before opening, so it must not hold an open key on entry. `write` widens the access
// rights and is also handed to kcyRegistryOpen. After KCY_STATUS_OK the caller owes a
// kcyUsbCloseProperty.
KcyStatus kcyUsbOpenProperty(KcyRegistry* key, int32_t retry_count, bool write) {
    if (!key)
        return KCY_STATUS_ERR_INVALID_PARAM;
    std::memset(key, 0, sizeof *key);
    const uint32_t access = write ? plat::kRegRead | plat::kRegSetValue | plat::kRegCreateSubKey : plat::kRegRead;
    const KcyStatus status = kcyRegistryOpen(key, kcyRegistryRootLocalMachine(), kKeyPath, access, write);
    if (kcyStatusIsFailure(status))
        return status;
    kcyRegistrySetRetryOption(key, retry_count);
    return KCY_STATUS_OK;
}

KcyStatus kcyUsbCloseProperty(KcyRegistry* key) {
    return kcyRegistryClose(key);
}

// Opens and closes the key around each read, so polling callers see the current value and hold
// nothing in between. Failures of the registry all come back as KCY_STATUS_NG, with the detailed
// status only in the report, and `*value` is then left as it was.
KcyStatus kcyUsbGetProperty(const char16_t* name, uint16_t* value, int32_t retry_count) {
    if (!name || !value)
        return KCY_STATUS_ERR_INVALID_PARAM;
    KcyRegistry key{};
    const KcyStatus opened = kcyUsbOpenProperty(&key, retry_count, false);
    if (opened != KCY_STATUS_OK) {
        KCY_REPORT(kcyUsbReportLevel, L"Error: open registry. ErrCode %08X.\n", unsigned(opened));
        return KCY_STATUS_NG;
    }
    // Read as 64 bits and cut to the low 16: stored data of 0x10002 would come back as 2.
    uint64_t data = 0;
    const KcyStatus status = kcyRegistryGetEntryDataLargeInteger(&key, name, &data);
    kcyUsbCloseProperty(&key);
    if (status != KCY_STATUS_OK) {
        KCY_REPORT(kcyUsbReportLevel, L"Error: get value. ErrCode %08X.\n", unsigned(status));
        return KCY_STATUS_NG;
    }
    *value = uint16_t(data & 0xFFFF);
    return KCY_STATUS_OK;
}

KcyStatus kcyUsbSetProperty(const char16_t* name, uint16_t value, int32_t retry_count) {
    if (!name)
        return KCY_STATUS_ERR_INVALID_PARAM;
    KcyRegistry key{};
    const KcyStatus opened = kcyUsbOpenProperty(&key, retry_count, true);
    if (opened != KCY_STATUS_OK) {
        KCY_REPORT(kcyUsbReportLevel, L"Error: open registry. ErrCode %08X.\n", unsigned(opened));
        return KCY_STATUS_NG;
    }
    const KcyStatus status = kcyRegistrySetEntryDataInteger(&key, name, value);
    // Closed before the status is looked at, so the failing path releases the key too.
    kcyUsbCloseProperty(&key);
    if (status != KCY_STATUS_OK) {
        KCY_REPORT(kcyUsbReportLevel, L"Error: set value. ErrCode %08X.\n", unsigned(status));
        return KCY_STATUS_NG;
    }
    return KCY_STATUS_OK;
}

// Creates the worker thread that kcyUsbResetDevice hands its jobs to. `open` is set last, so a
// failed thread creation leaves the record closed and the call can be repeated.
KcyStatus kcyUsbOpen(KcyUsb* record) {
    if (!record) {
        KCY_REPORT(kcyUsbReportLevel, L"Error: Invalid param\n");
        return KCY_STATUS_ERR_INVALID_PARAM;
    }
    if (record->open) {
        KCY_REPORT(kcyUsbReportLevel, L"Error: already opened.\n");
        return KCY_STATUS_ERR_ALREADY_INIT;
    }
    const KcyStatus status = kcyAsyncCreateThread(KCY_USB_WORKER_TYPE, KCY_PRIORITY_NORMAL);
    if (kcyStatusIsFailure(status)) {
        KCY_REPORT(kcyUsbReportLevel, L"Error: create thread. ErrCode %d.\n", int(status));
        return KCY_STATUS_NG;
    }
    // The platform's service runs from the link's opening on, as a cabinet's does from boot.
    KcyServiceHandle service = nullptr;
    // The outcome is not passed on: the link counts as open even when the service cannot be
    // opened. The handle is dropped at once because ResetImpl opens its own for each reset.
    if (kcyServiceOpen(&service, u"tvmanageio") == KCY_STATUS_OK)
        kcyServiceClose(&service);
    record->open = 1;
    return KCY_STATUS_OK;
}

KcyStatus kcyUsbClose(KcyUsb* record) {
    if (!record) {
        KCY_REPORT(kcyUsbReportLevel, L"Error: Invalid param\n");
        return KCY_STATUS_ERR_INVALID_PARAM;
    }
    if (!record->open) {
        KCY_REPORT(kcyUsbReportLevel, L"Error: Uninitialized.\n");
        return KCY_STATUS_ERR_NO_INIT;
    }
    // When the thread cannot be deleted, `open` stays set, so the record still matches the running
    // thread and the close can be tried again.
    const KcyStatus status = kcyAsyncDeleteThread(KCY_USB_WORKER_TYPE);
    if (kcyStatusIsFailure(status)) {
        KCY_REPORT(kcyUsbReportLevel, L"Error: delete thread. ErrCode %d.\n", int(status));
        return KCY_STATUS_NG;
    }
    record->open = 0;
    return KCY_STATUS_OK;
}

int32_t kcyUsbIsOpen(const KcyUsb* record) {
    return record ? record->open : 0;
}

// Hands ResetImpl to the worker type that kcyUsbOpen created, hence the check of `open`. The
// status returned is the one from kcyAsyncSetCallbackFunc, and `job` is passed on unchecked.
KcyStatus kcyUsbResetDevice(KcyUsb* record, uint16_t vendor, uint16_t product, KcyAsyncObject* job) {
    if (!record)
        return KCY_STATUS_ERR_INVALID_PARAM;
    if (!record->open)
        return KCY_STATUS_ERR_NO_INIT;
    ResetParams params{vendor, product};
    return kcyAsyncSetCallbackFunc(job, KCY_USB_WORKER_TYPE, ResetImpl, &params, sizeof params);
}
