// Shared transfer machinery of the storage device layer (kcyEeprom, kcySram, kcyDs). Private to
// the library.
#pragma once

#include <cstdint>

#include "kclib/kc_status.h"
#include "kclib/kcy_async.h"
#include "platform/cabinet.h"
#include "platform/cabinet_memory.h"

namespace kcystorage {

enum TransferKind : uint32_t { kRead = 0, kWrite = 1, kControl = 2 };

// One transfer as the request machinery carries it (copied into a request object, so at most
// the object's parameter size).
struct Transfer {
    plat::CabinetDevice* device;
    uint64_t offset;
    void* buffer;   // read target, write source, or control output
    uint8_t* block; // control input, owned by the transfer (freed at its end), or null
    uint32_t size;  // bytes to read or write; for a control the output size
    uint32_t kind;
    uint32_t code;       // control code
    uint32_t block_size; // control input size
    int32_t wait_here;   // 1: the start waits for the request and keeps its error
    int32_t error;       // the cabinet error once known, -1 while unknown
    uint32_t transferred;
    int32_t expect; // control: the byte count that must come back
};
static_assert(sizeof(Transfer) <= KCY_ASYNC_PARAM_SIZE, "a transfer must fit a request object");

// Runs the transfer through the request machinery: with a null object it completes before
// returning; otherwise it is started and finished by kcyAsyncWaitForObject. The answer is the
// transfer's device-layer code (KCY_STATUS_OK, the range and size codes from the cabinet
// error, KCY_STATUS_ERR_READ / KCY_STATUS_ERR_WRITE for a short transfer, KCY_STATUS_NG).
// `report_level` is the calling module's level.
KcyStatus Run(KcyAsyncObject* object, Transfer* transfer, const int32_t* report_level);

// Sends the geometry request (synchronous, 1,000 ms limit): total size and unit size.
KcyStatus ReadGeometry(plat::CabinetDevice* device, uint64_t* total, uint64_t* unit);

// Opens the device path. KCY_STATUS_ERR_OPEN when it cannot be opened.
KcyStatus OpenPath(const char16_t* path, plat::CabinetDevice** out);

// The flat interfaces of the storage devices over their handle. `handle` is the device's
// handle field, or null when the device itself is null (KCY_STATUS_ERR_INVALID_PARAM).

// KCY_STATUS_ERR_ALREADY_INIT when the handle is already open.
KcyStatus OpenHandle(plat::CabinetDevice** handle, const char16_t* path);

// KCY_STATUS_ERR_NO_INIT when the handle is not open; leaves it null.
KcyStatus CloseHandle(plat::CabinetDevice** handle);

// The geometry of an open handle; a null `total` or `unit` is KCY_STATUS_ERR_INVALID_PARAM.
KcyStatus HandleGeometry(plat::CabinetDevice* const* handle, uint64_t* total, uint64_t* unit);

// One read or write of `size_low` bytes (at most 4 GiB less one, never 0: KCY_STATUS_ERR_SIZE)
// through Run, with the calling module's report level.
KcyStatus HandleTransfer(plat::CabinetDevice* const* handle, uint32_t offset_low, uint32_t offset_high,
                         uint32_t size_low, uint32_t size_high, const void* buffer, KcyAsyncObject* object,
                         TransferKind kind, const int32_t* report_level);

} // namespace kcystorage
