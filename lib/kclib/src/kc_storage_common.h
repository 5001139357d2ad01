// Module state, init and exit, range checks and locked transfers shared by the storage modules
// (kcEeprom, kcSram, kcDs). Private to the library; each module keeps its own state, device,
// lock name and result codes and passes them in. Not thread safe: a module's calls must not
// overlap; the named lock orders processes, not threads.
#pragma once

#include <cstdint>

#include "kclib/kc_debug.h"
#include "kclib/kc_status.h"
#include "kclib/kcy_async.h"
#include "kclib/kcy_driver.h"
#include "platform/os.h"

namespace kcstorage {

// The module's own result codes for what the shared code reports.
struct Codes {
    int32_t device;  // device or lock failure
    int32_t read;    // failed read
    int32_t write;   // failed write
    int32_t range;   // out of range; 0: the read or write code by direction
    int32_t timeout; // the lock was not had in time
};

// How a module opens and checks its transfers.
struct Profile {
    const char* banner;
    const char* init_name; // the module's init function, for its reports
    const char* lock_name;
    uint32_t wait_ms; // read and write wait until a timeout is given
    const int32_t* report_level;
    Codes codes;
    bool single_unit; // a transfer is exactly one unit (of at most 4 GiB less one)
};

// The device layer calls of a module's device. `geometry` fills the total and unit size.
template <class Device>
struct DeviceOps {
    KcyStatus (*enumerate)(KcyDriverDeviceList* list);
    KcyStatus (*open)(Device* device, const char16_t* path);
    bool (*is_open)(const Device* device);
    KcyStatus (*close)(Device* device);
    KcyStatus (*geometry)(Device* device, uint64_t* total, uint64_t* unit);
    KcyStatus (*read)(Device* device, uint32_t offset_low, uint32_t offset_high, uint32_t size_low,
                      uint32_t size_high, void* buffer, KcyAsyncObject* object);
    KcyStatus (*write)(Device* device, uint32_t offset_low, uint32_t offset_high, uint32_t size_low,
                       uint32_t size_high, const void* buffer, KcyAsyncObject* object);
};

template <class Device>
struct Module {
    Device device;
    plat::NamedLock* lock;
    uint64_t unit_size;
    uint64_t total_size;
    uint32_t read_wait;
    uint32_t write_wait;
    int32_t initialised;
};

// The module's code for a device-layer status (0 for success).
int32_t MapStatus(KcyStatus status, bool write, const Codes& codes);

// The out-of-range code of a transfer in the given direction.
inline int32_t RangeCode(bool write, const Codes& codes) {
    return codes.range != 0 ? codes.range : write ? codes.write : codes.read;
}

// True when [offset, offset + size) lies within `total`.
inline bool InRange(uint64_t total, uint64_t offset, uint64_t size) {
    return size <= total && offset <= total - size;
}

inline uint32_t Low(uint64_t value) {
    return uint32_t(value);
}
inline uint32_t High(uint64_t value) {
    return uint32_t(value >> 32);
}

// 0 when the lock is held, else the module's timeout or device code.
int32_t Lock(plat::NamedLock* lock, uint32_t wait_ms, const Codes& codes);

// Closes the device and the lock and clears the state, whatever state it is in.
template <class Device>
void CloseAll(Module<Device>& module, const DeviceOps<Device>& ops) {
    if (ops.is_open(&module.device))
        ops.close(&module.device);
    plat::NamedLockClose(module.lock);
    module = Module<Device>{};
}

// Opens the lock and the first device of the module's class and reads its geometry; then
// applies `timeout` when given. On failure nothing stays open.
template <class Device, class Timeout>
int32_t Init(Module<Device>& module, const DeviceOps<Device>& ops, const Profile& profile, const Timeout* timeout) {
    kcDebugBanner(profile.banner);
    if (module.initialised)
        return KC_LIB_STATUS_ERR_ALREADY_INIT;
    module = Module<Device>{};
    module.lock = plat::NamedLockOpen(profile.lock_name);
    if (!module.lock)
        return profile.codes.device;
    module.read_wait = profile.wait_ms;
    module.write_wait = profile.wait_ms;
    KcyDriverDeviceList list{};
    if (ops.enumerate(&list) != KCY_STATUS_OK || list.count == 0) {
        if (*profile.report_level > 0)
            kcDebugReport(profile.init_name, __LINE__, "Error: device not found.\n");
        CloseAll(module, ops);
        return profile.codes.device;
    }
    if (ops.open(&module.device, list.paths[0]) != KCY_STATUS_OK) {
        CloseAll(module, ops);
        return profile.codes.device;
    }
    uint64_t total = 0;
    uint64_t unit = 0;
    if (ops.geometry(&module.device, &total, &unit) != KCY_STATUS_OK || unit == 0) {
        if (*profile.report_level > 0)
            kcDebugReport(profile.init_name, __LINE__, "Error: IOCTL_DISK_GET_DRIVE_GEOMETRY failed.\n");
        CloseAll(module, ops);
        return profile.codes.device;
    }
    module.unit_size = unit;
    module.total_size = total;
    module.initialised = 1;
    if (timeout) {
        module.read_wait = timeout->read_ms;
        module.write_wait = timeout->write_ms;
    }
    return 0;
}

// KC_LIB_STATUS_ERR_NO_INIT when not initialised; a failed device close keeps the module open
// and answers the mapped code.
template <class Device>
int32_t Exit(Module<Device>& module, const DeviceOps<Device>& ops, const Codes& codes) {
    if (!module.initialised)
        return KC_LIB_STATUS_ERR_NO_INIT;
    const KcyStatus closed = ops.close(&module.device);
    if (kcyStatusIsFailure(closed))
        return MapStatus(closed, false, codes);
    CloseAll(module, ops);
    return 0;
}

// Runs `transfer` (returning a KcyStatus) under the lock and maps its status.
template <class Op>
int32_t LockedTransfer(plat::NamedLock* lock, uint32_t wait_ms, bool write, const Codes& codes, Op transfer) {
    const int32_t locked = Lock(lock, wait_ms, codes);
    if (locked != 0)
        return locked;
    const KcyStatus status = transfer();
    if (!plat::NamedLockRelease(lock))
        return codes.device;
    return MapStatus(status, write, codes);
}

// One read (into `read_buffer`) or write (from `write_buffer`) of whole units within the device,
// under the lock.
template <class Device>
int32_t Transfer(Module<Device>& module, const DeviceOps<Device>& ops, const Profile& profile, uint64_t offset,
                 void* read_buffer, const void* write_buffer, uint64_t size) {
    const bool write = write_buffer != nullptr;
    if (!module.initialised)
        return KC_LIB_STATUS_ERR_NO_INIT;
    const uint64_t unit = module.unit_size;
    if ((!read_buffer && !write_buffer) || size == 0 || offset % unit != 0 || size % unit != 0 ||
        (profile.single_unit && (size != unit || unit > 0xFFFFFFFFu)))
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    if (!InRange(module.total_size, offset, size))
        return RangeCode(write, profile.codes);
    return LockedTransfer(module.lock, write ? module.write_wait : module.read_wait, write, profile.codes, [&] {
        return write ? ops.write(&module.device, Low(offset), High(offset), Low(size), High(size), write_buffer,
                                 nullptr)
                     : ops.read(&module.device, Low(offset), High(offset), Low(size), High(size), read_buffer,
                                nullptr);
    });
}

template <class Device, class Timeout>
int32_t SetTimeout(Module<Device>& module, const Timeout* timeout) {
    if (!module.initialised)
        return KC_LIB_STATUS_ERR_NO_INIT;
    if (!timeout)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    module.read_wait = timeout->read_ms;
    module.write_wait = timeout->write_ms;
    return 0;
}

template <class Device>
int32_t GetUnitSize(const Module<Device>& module, uint32_t* unit_size) {
    if (!module.initialised)
        return KC_LIB_STATUS_ERR_NO_INIT;
    if (!unit_size)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    *unit_size = uint32_t(module.unit_size);
    return 0;
}

template <class Device>
int32_t GetSize(const Module<Device>& module, uint64_t* size) {
    if (!module.initialised)
        return KC_LIB_STATUS_ERR_NO_INIT;
    if (!size)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    *size = module.total_size;
    return 0;
}

} // namespace kcstorage
