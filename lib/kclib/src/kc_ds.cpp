#include "kclib/kc_ds.h"

#include "kclib/kc_debug.h"
#include "kclib/kc_status.h"
#include "kclib/kcy_ds.h"
#include "platform/os.h"

int32_t kcDsReportLevel = 0;

namespace {

struct State {
    KcyDsDevice device;
    plat::NamedLock* lock;
    uint64_t unit_size;
    uint64_t total_size;
    uint32_t read_wait;
    uint32_t write_wait;
    int32_t initialised;
};
State g_state{};

int32_t MapStatus(KcyStatus status, bool write) {
    if (!kcyStatusIsFailure(status))
        return 0;
    switch (status) {
    case KCY_STATUS_NG:
        return KC_DS_ERR_DEVICE;
    case KCY_STATUS_ERR_INVALID_PARAM:
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    case KCY_STATUS_ERR_NO_INIT:
        return KC_LIB_STATUS_ERR_NO_INIT;
    case KCY_STATUS_ERR_ALREADY_INIT:
        return KC_LIB_STATUS_ERR_ALREADY_INIT;
    case KCY_STATUS_ERR_SIZE:
    case KCY_STATUS_ERR_RANGE:
        return write ? KC_DS_ERR_WRITE : KC_DS_ERR_READ;
    case KCY_STATUS_ERR_WRITE:
        return KC_DS_ERR_WRITE;
    case KCY_STATUS_ERR_READ:
        return KC_DS_ERR_READ;
    default:
        return KC_LIB_STATUS_NG;
    }
}

void CloseAll() {
    if (kcyDsIsOpen(&g_state.device))
        kcyDsClose(&g_state.device);
    plat::NamedLockClose(g_state.lock);
    g_state = State{};
}

int32_t Transfer(uint64_t offset, void* read_buffer, const void* write_buffer, uint64_t size) {
    const bool write = write_buffer != nullptr;
    if (!g_state.initialised)
        return KC_LIB_STATUS_ERR_NO_INIT;
    const uint64_t unit = g_state.unit_size;
    if ((!read_buffer && !write_buffer) || size != unit || unit > 0xFFFFFFFFu || offset % unit != 0)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    if (size > g_state.total_size || offset > g_state.total_size - size)
        return write ? KC_DS_ERR_WRITE : KC_DS_ERR_READ;
    const int wait = plat::NamedLockWait(g_state.lock, write ? g_state.write_wait : g_state.read_wait);
    if (wait == plat::kWaitTimeout)
        return KC_LIB_STATUS_NG;
    if (wait != plat::kWaitObject0 && wait != plat::kWaitAbandoned)
        return KC_DS_ERR_DEVICE;
    const auto low = [](uint64_t value) { return uint32_t(value); };
    const auto high = [](uint64_t value) { return uint32_t(value >> 32); };
    const KcyStatus status =
        write ? kcyDsWrite(&g_state.device, low(offset), high(offset), low(size), high(size), write_buffer,
                               nullptr)
              : kcyDsRead(&g_state.device, low(offset), high(offset), low(size), high(size), read_buffer,
                              nullptr);
    if (!plat::NamedLockRelease(g_state.lock))
        return KC_DS_ERR_DEVICE;
    return MapStatus(status, write);
}

} // namespace

int32_t kcDsInit(const KcDsTimeout* timeout) {
    kcDebugBanner("kcDs Build");
    if (g_state.initialised)
        return KC_LIB_STATUS_ERR_ALREADY_INIT;
    g_state = State{};
    g_state.lock = plat::NamedLockOpen("Global\\KC_DS_EEPROM_MUTEX");
    if (!g_state.lock)
        return KC_DS_ERR_DEVICE;
    g_state.read_wait = 6;
    g_state.write_wait = 6;
    KcyDriverDeviceList list{};
    if (kcyDsEnumDevice(&list) != KCY_STATUS_OK || list.count == 0) {
        KC_REPORT(kcDsReportLevel, "Error: device not found.\n");
        CloseAll();
        return KC_DS_ERR_DEVICE;
    }
    if (kcyDsOpen(&g_state.device, list.paths[0]) != KCY_STATUS_OK) {
        CloseAll();
        return KC_DS_ERR_DEVICE;
    }
    uint64_t info[KCY_DS_INFO_SIZE / 8] = {};
    kcyDsGetInfo(&g_state.device, info);
    if (info[1] == 0) {
        KC_REPORT(kcDsReportLevel, "Error: IOCTL_DISK_GET_DRIVE_GEOMETRY failed.\n");
        CloseAll();
        return KC_DS_ERR_DEVICE;
    }
    g_state.unit_size = info[1];
    g_state.total_size = info[0];
    g_state.initialised = 1;
    if (timeout) {
        g_state.read_wait = timeout->read_ms;
        g_state.write_wait = timeout->write_ms;
    }
    return 0;
}

void kcDsExit() {
    if (!g_state.initialised)
        return;
    if (kcyStatusIsFailure(kcyDsClose(&g_state.device)))
        return;
    CloseAll();
}

int32_t kcDsRead(uint64_t offset, void* buffer, uint64_t size) {
    if (g_state.initialised && !buffer)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    return Transfer(offset, buffer, nullptr, size);
}

int32_t kcDsWrite(const void* buffer, uint64_t offset, uint64_t size) {
    if (g_state.initialised && !buffer)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    return Transfer(offset, nullptr, buffer, size);
}

int32_t kcDsSetTimeout(const KcDsTimeout* timeout) {
    if (!g_state.initialised)
        return KC_LIB_STATUS_ERR_NO_INIT;
    if (!timeout)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    g_state.read_wait = timeout->read_ms;
    g_state.write_wait = timeout->write_ms;
    return 0;
}
