/*
 * Reads switches and battery status, sets LEDs and fetches the function table of a GPIO device.
 * Opening marks the handle with a tag and its complement, and the other device calls test both
 * before touching the device. Switch, battery and LED requests pack their arguments into a Control
 * block and queue it with kcyAsyncSetAsyncFunc, with ControlStart issuing the request and
 * ControlEnd judging its outcome. The function table is fetched synchronously with a time limit
 * instead.
 */
#include "kclib/kcy_gpio.h"

#include <cstring>

#include "kclib/kc_debug.h"
#include "platform/cabinet_gpio.h"

int32_t kcyGpioReportLevel = 0;

namespace {

// The characters are packed lowest byte first, giving 0x4F495047.
constexpr uint32_t kTag = 'G' | ('P' << 8) | ('I' << 16) | (uint32_t('O') << 24);
constexpr uint32_t kTableLimitMs = 1000;
// One leading byte plus 32 entries of 4 bytes: 1 + 32 * 4 = 129.
constexpr uint32_t kTableSize = 129;

// The block of one overlapped request, copied into the request object.
struct Control {
    plat::CabinetDevice* device;
    uint32_t code;
    uint8_t input[8];
    uint32_t input_size;
    // Points at the caller's variable, or is null for a request that returns nothing. Because only
    // the pointer is copied, the variable must stay alive until the request is done.
    uint32_t* output;
    KcyOverlapped* overlapped;
};
static_assert(sizeof(Control) <= KCY_ASYNC_PARAM_SIZE, "the block fits a request object");

KcyStatus ControlStart(void* params, uint32_t size, KcyOverlapped* overlapped) {
    // The block arrives as untyped bytes, so its size is the one check that it really is a
    // Control.
    if (size != sizeof(Control))
        return KCY_STATUS_NG;
    auto* control = static_cast<Control*>(params);
    control->overlapped = overlapped;
    plat::CabinetRequest* request = nullptr;
    const long issued =
        plat::CabinetIoControl(control->device, control->code, control->input_size ? control->input : nullptr,
                               control->input_size, control->output, control->output ? 4 : 0, &request);
    if (issued != plat::kErrorSuccess || !request) {
        KCY_REPORT(kcyGpioReportLevel, L"Error: DeviceIoControl failed. %08lx\n", issued);
        // A function the device does not support gets its own status, so callers can tell it from
        // a general failure.
        return issued == plat::kErrorInvalidFunction ? KCY_STATUS_ERR_CHARACTER : KCY_STATUS_NG;
    }
    // Publishes the issued request through the overlapped structure, whose owner can then follow
    // it.
    overlapped->request = request;
    return KCY_STATUS_OK;
}

KcyStatus ControlEnd(void* params, uint32_t size, uint32_t io_result, uint32_t transferred) {
    if (size != sizeof(Control))
        return KCY_STATUS_NG;
    const auto* control = static_cast<const Control*>(params);
    if (io_result != 0)
        return KCY_STATUS_NG;
    // A read must deliver exactly 4 bytes and an LED request exactly 0; any other count is treated
    // as an error even though the request itself succeeded.
    const uint32_t expected = control->output ? 4 : 0;
    if (transferred != expected) {
        KCY_REPORT(kcyGpioReportLevel, L"Error: Maybe library bug.\n");
        return KCY_STATUS_NG;
    }
    return KCY_STATUS_OK;
}

KcyStatus Read(KcyGpioHandle* handle, uint32_t code, uint32_t* value, KcyAsyncObject* job) {
    if (!handle || !value)
        return KCY_STATUS_ERR_INVALID_PARAM;
    if (!kcyGpioIsOpen(handle))
        return KCY_STATUS_ERR_NO_INIT;
    Control control{handle->device, code, {}, 0, value, nullptr};
    return kcyAsyncSetAsyncFunc(job, ControlStart, ControlEnd, &control, sizeof control);
}

} // namespace

bool kcyGpioIsOpen(const KcyGpioHandle* handle) {
    // Requiring both values makes a zeroed or uninitialised structure very unlikely to pass as
    // open: with a tag of 0 the first comparison already fails.
    return handle && handle->tag == kTag && handle->complement == ~kTag;
}

KcyStatus kcyGpioGetDevicePath(KcyDriverDeviceList* list) {
    if (!list)
        return KCY_STATUS_ERR_INVALID_PARAM;
    return kcyDriverEnumDevice(&plat::kCabinetGpioClass, list);
}

KcyStatus kcyGpioOpen(KcyGpioHandle* handle, const char16_t* path) {
    if (!handle || !path)
        return KCY_STATUS_ERR_INVALID_PARAM;
    if (kcyGpioIsOpen(handle))
        return KCY_STATUS_ERR_ALREADY_INIT;
    plat::CabinetDevice* device = nullptr;
    const long opened = plat::CabinetDeviceOpen(path, &device);
    if (opened != plat::kErrorSuccess) {
        KCY_REPORT(kcyGpioReportLevel, L"Error: CreateFileW failed. %08lx\n", opened);
        return KCY_STATUS_NG;
    }
    // The handle is written only after the device has opened, so a failed open leaves it
    // unchanged.
    handle->device = device;
    handle->tag = kTag;
    handle->complement = ~kTag;
    return KCY_STATUS_OK;
}

KcyStatus kcyGpioClose(KcyGpioHandle* handle) {
    if (!handle)
        return KCY_STATUS_ERR_INVALID_PARAM;
    if (!kcyGpioIsOpen(handle))
        return KCY_STATUS_ERR_NO_INIT;
    plat::CabinetDeviceClose(handle->device);
    // Zeroing removes the tag as well as the device pointer, so a second close returns
    // KCY_STATUS_ERR_NO_INIT.
    std::memset(handle, 0, sizeof *handle);
    return KCY_STATUS_OK;
}

// Fetches the table into a local buffer and decodes it only after the request has succeeded with
// the full length, so the caller's table is untouched on failure.
KcyStatus kcyGpioGetFunction(KcyGpioHandle* handle, KcyGpioFunctionTable* table) {
    if (!handle || !table)
        return KCY_STATUS_ERR_INVALID_PARAM;
    if (!kcyGpioIsOpen(handle))
        return KCY_STATUS_ERR_NO_INIT;
    uint8_t input[kTableSize] = {};
    uint8_t output[kTableSize] = {};
    plat::CabinetRequest* request = nullptr;
    const long issued = plat::CabinetIoControl(handle->device, plat::kCabinetGpioFunctionTable, input, kTableSize,
                                               output, kTableSize, &request);
    if (issued != plat::kErrorSuccess) {
        KCY_REPORT(kcyGpioReportLevel, L"Error: DeviceIoControl failed. %08lx\n", issued);
        return KCY_STATUS_NG;
    }
    if (plat::CabinetRequestWait(request, kTableLimitMs) != plat::kWaitObject0) {
        KCY_REPORT(kcyGpioReportLevel, L"Error: WaitForSingleObject failed. %08x\n", 0x102u);
        plat::CabinetRequestRelease(request); // cancels and waits
        return KCY_STATUS_NG;
    }
    long error = 0;
    uint32_t transferred = 0;
    plat::CabinetRequestResult(request, &error, &transferred);
    plat::CabinetRequestRelease(request);
    if (error != plat::kErrorSuccess) {
        KCY_REPORT(kcyGpioReportLevel, L"Error: GetOverlappedResult failed. %08lx\n", error);
        return KCY_STATUS_NG;
    }
    if (transferred != kTableSize) {
        KCY_REPORT(kcyGpioReportLevel, L"Error: Maybe library bug.\n");
        return KCY_STATUS_NG;
    }
    std::memset(table, 0, sizeof *table);
    for (int i = 0; i < 32; ++i) {
        // Skips the leading byte, then steps 4 bytes per entry. Entry 2 starts at byte 9, and
        // entry 31 covers bytes 125 to 128, the end of the buffer.
        const uint8_t* entry = output + 1 + 4 * i;
        table->entries[i].lines = entry[1];
        // The code is stored low byte first: bytes 0x34 and 0x12 give 0x1234. Byte 0 of the entry
        // is not used.
        table->entries[i].code = static_cast<uint32_t>(entry[2] | (entry[3] << 8));
    }
    return KCY_STATUS_OK;
}

KcyStatus kcyGpioGetDipsw(KcyGpioHandle* handle, uint32_t* value, KcyAsyncObject* job) {
    return Read(handle, plat::kCabinetGpioDipSwitches, value, job);
}

KcyStatus kcyGpioGetPsw(KcyGpioHandle* handle, uint32_t* value, KcyAsyncObject* job) {
    return Read(handle, plat::kCabinetGpioPushSwitches, value, job);
}

KcyStatus kcyGpioGetBatteryStatus(KcyGpioHandle* handle, uint32_t* value, KcyAsyncObject* job) {
    return Read(handle, plat::kCabinetGpioBattery, value, job);
}

// Value and mask are passed on as given, without being combined here.
KcyStatus kcyGpioSetLed(KcyGpioHandle* handle, uint32_t value, uint32_t mask, KcyAsyncObject* job) {
    if (!handle)
        return KCY_STATUS_ERR_INVALID_PARAM;
    if (!kcyGpioIsOpen(handle))
        return KCY_STATUS_ERR_NO_INIT;
    Control control{handle->device, plat::kCabinetGpioLeds, {}, 8, nullptr, nullptr};
    // The 8 input bytes hold the value in bytes 0 to 3 and the mask in bytes 4 to 7, so their
    // order must not change.
    std::memcpy(control.input, &value, 4);
    std::memcpy(control.input + 4, &mask, 4);
    return kcyAsyncSetAsyncFunc(job, ControlStart, ControlEnd, &control, sizeof control);
}
