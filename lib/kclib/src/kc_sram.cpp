/*
 * Reads, writes and copies whole units of the SRAM device. The device handling, checks and locking
 * come from the kcstorage templates, which work on g_state through the kOps table; only the copy
 * within the device is written out here. kcSramInit must succeed before the other calls do
 * anything but answer an error.
 */
#include "kclib/kc_sram.h"

#include "kc_storage_common.h"
#include "kclib/kc_status.h"
#include "kclib/kcy_sram.h"

int32_t kcSramReportLevel = 0;

namespace {

using kcstorage::High;
using kcstorage::Low;

// Adapts the driver's geometry struct to the two values the shared code wants. They are written
// even on failure, so the status has to be checked first.
KcyStatus Geometry(KcySramDevice* device, uint64_t* total, uint64_t* unit) {
    KcySramGeometry geometry{};
    const KcyStatus status = kcySramGetGeometry(device, &geometry);
    *total = geometry.total_size;
    *unit = geometry.unit_size;
    return status;
}

constexpr kcstorage::DeviceOps<KcySramDevice> kOps{kcySramEnumDevice, kcySramOpen, kcySramIsOpen, kcySramClose,
                                                   Geometry,          kcySramRead, kcySramWrite};
const kcstorage::Profile kProfile{
    "kcSram Build",
    "kcSramInit",
    "Global\\KC_SRAM_MUTEX",
    plat::kInfinite,
    &kcSramReportLevel,
    {KC_SRAM_ERR_DEVICE, KC_SRAM_ERR_READ, KC_SRAM_ERR_WRITE, KC_SRAM_ERR_RANGE, KC_SRAM_ERR_TIMEOUT},
    false};
kcstorage::Module<KcySramDevice> g_state{};
uint32_t g_copy_wait = 0; // meaningful while g_state is initialised

bool InRange(uint64_t offset, uint64_t size) {
    return kcstorage::InRange(g_state.total_size, offset, size);
}

} // namespace

int32_t kcSramInit() {
    // No timeout is given, but the template still needs a typed null pointer to deduce its type
    // from.
    const int32_t result = kcstorage::Init(g_state, kOps, kProfile, static_cast<const KcSramTimeout*>(nullptr));
    if (result == 0)
        g_copy_wait = plat::kInfinite;
    return result;
}

int32_t kcSramExit() {
    return kcstorage::Exit(g_state, kOps, kProfile.codes);
}

int32_t kcSramRead(uint64_t offset, void* buffer, uint64_t size) {
    return kcstorage::Transfer(g_state, kOps, kProfile, offset, buffer, nullptr, size);
}

int32_t kcSramWrite(const void* buffer, uint64_t offset, uint64_t size) {
    return kcstorage::Transfer(g_state, kOps, kProfile, offset, nullptr, buffer, size);
}

// Copies within the device and handles overlapping ranges. The lock is held for the whole copy,
// with a wait time of its own.
int32_t kcSramCopy(uint64_t source, uint64_t destination, uint64_t size) {
    if (!g_state.initialised)
        return KC_LIB_STATUS_ERR_NO_INIT;
    const uint64_t unit = g_state.unit_size;
    // The buffer below holds a single unit, hence the upper limit. Init refuses a unit of 0, so
    // the remainders are defined.
    if (size == 0 || source % unit != 0 || destination % unit != 0 || size % unit != 0 ||
        unit > KC_SRAM_COPY_UNIT_MAX)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    if (!InRange(source, size) || !InRange(destination, size))
        return KC_SRAM_ERR_RANGE;
    if (source == destination)
        return 0;
    const int32_t locked = kcstorage::Lock(g_state.lock, g_copy_wait, kProfile.codes);
    if (locked != 0)
        return locked;
    uint8_t buffer[KC_SRAM_COPY_UNIT_MAX];
    const uint64_t units = size / unit;
    // Copying to a higher address starts at the end. Moving units 0-2 to 1-3 goes 2 to 3, 1 to 2,
    // 0 to 1; starting at 0 would overwrite unit 1 before it was read.
    const bool downward = source < destination;
    bool failed = false;
    for (uint64_t step = 0; step < units && !failed; ++step) {
        const uint64_t index = downward ? units - 1 - step : step;
        const uint64_t from = source + index * unit;
        const uint64_t to = destination + index * unit;
        // A failed read skips the write and ends the loop; units already copied stay copied.
        failed = kcySramRead(&g_state.device, Low(from), High(from), Low(unit), 0, buffer, nullptr) != KCY_STATUS_OK ||
                 kcySramWrite(&g_state.device, Low(to), High(to), Low(unit), 0, buffer, nullptr) != KCY_STATUS_OK;
    }
    // Released before the result is examined, so a failed copy does not keep the lock.
    const bool released = plat::NamedLockRelease(g_state.lock);
    if (failed)
        return KC_SRAM_ERR_COPY;
    return released ? 0 : KC_SRAM_ERR_DEVICE;
}

int32_t kcSramSetTimeout(const KcSramTimeout* timeout) {
    const int32_t result = kcstorage::SetTimeout(g_state, timeout);
    // Success implies that timeout is not null, since SetTimeout refuses null.
    if (result == 0)
        g_copy_wait = timeout->copy_ms;
    return result;
}

int32_t kcSramGetUnitSize(uint32_t* unit_size) {
    return kcstorage::GetUnitSize(g_state, unit_size);
}

int32_t kcSramGetSize(uint64_t* size) {
    return kcstorage::GetSize(g_state, size);
}
