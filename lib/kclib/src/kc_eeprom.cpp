#include "kclib/kc_eeprom.h"

#include "kclib/kc_debug.h"
#include "kclib/kc_status.h"
#include "kclib/kcy_eeprom.h"
#include "platform/os.h"

int32_t kcEepromReportLevel = 0;

namespace {

struct State {
    KcyEepromDevice device;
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
        return KC_EEPROM_ERR_DEVICE;
    case KCY_STATUS_ERR_INVALID_PARAM:
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    case KCY_STATUS_ERR_NO_INIT:
        return KC_LIB_STATUS_ERR_NO_INIT;
    case KCY_STATUS_ERR_ALREADY_INIT:
        return KC_LIB_STATUS_ERR_ALREADY_INIT;
    case KCY_STATUS_ERR_SIZE:
    case KCY_STATUS_ERR_RANGE:
        return write ? KC_EEPROM_ERR_WRITE : KC_EEPROM_ERR_READ;
    case KCY_STATUS_ERR_WRITE:
        return KC_EEPROM_ERR_WRITE;
    case KCY_STATUS_ERR_READ:
        return KC_EEPROM_ERR_READ;
    default:
        return KC_LIB_STATUS_NG;
    }
}

void CloseAll() {
    if (kcyEepromIsOpen(&g_state.device))
        kcyEepromClose(&g_state.device);
    plat::NamedLockClose(g_state.lock);
    g_state = State{};
}

int32_t Transfer(uint64_t offset, void* read_buffer, const void* write_buffer, uint64_t size) {
    const bool write = write_buffer != nullptr;
    if (!g_state.initialised)
        return KC_LIB_STATUS_ERR_NO_INIT;
    const uint64_t unit = g_state.unit_size;
    if ((!read_buffer && !write_buffer) || size == 0 || offset % unit != 0 || size % unit != 0)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    if (size > g_state.total_size || offset > g_state.total_size - size)
        return write ? KC_EEPROM_ERR_WRITE : KC_EEPROM_ERR_READ;
    const int wait = plat::NamedLockWait(g_state.lock, write ? g_state.write_wait : g_state.read_wait);
    if (wait == plat::kWaitTimeout)
        return KC_LIB_STATUS_NG;
    if (wait != plat::kWaitObject0 && wait != plat::kWaitAbandoned)
        return KC_EEPROM_ERR_DEVICE;
    const auto low = [](uint64_t value) { return uint32_t(value); };
    const auto high = [](uint64_t value) { return uint32_t(value >> 32); };
    const KcyStatus status =
        write ? kcyEepromWrite(&g_state.device, low(offset), high(offset), low(size), high(size), write_buffer,
                               nullptr)
              : kcyEepromRead(&g_state.device, low(offset), high(offset), low(size), high(size), read_buffer,
                              nullptr);
    if (!plat::NamedLockRelease(g_state.lock))
        return KC_EEPROM_ERR_DEVICE;
    return MapStatus(status, write);
}

} // namespace

int32_t kcEepromInit(const KcEepromTimeout* timeout) {
    kcDebugBanner("kcEeprom Build");
    if (g_state.initialised)
        return KC_LIB_STATUS_ERR_ALREADY_INIT;
    g_state = State{};
    g_state.lock = plat::NamedLockOpen("Global\\KC_EEPROM_MUTEX");
    if (!g_state.lock)
        return KC_EEPROM_ERR_DEVICE;
    g_state.read_wait = 6;
    g_state.write_wait = 6;
    KcyDriverDeviceList list{};
    if (kcyEepromEnumDevice(&list) != KCY_STATUS_OK || list.count == 0) {
        KC_REPORT(kcEepromReportLevel, "Error: device not found.\n");
        CloseAll();
        return KC_EEPROM_ERR_DEVICE;
    }
    if (kcyEepromOpen(&g_state.device, list.paths[0]) != KCY_STATUS_OK) {
        CloseAll();
        return KC_EEPROM_ERR_DEVICE;
    }
    KcyEepromGeometry geometry{};
    if (kcyEepromGetGeometry(&g_state.device, &geometry) != KCY_STATUS_OK || geometry.unit_size == 0) {
        KC_REPORT(kcEepromReportLevel, "Error: IOCTL_DISK_GET_DRIVE_GEOMETRY failed.\n");
        CloseAll();
        return KC_EEPROM_ERR_DEVICE;
    }
    g_state.unit_size = geometry.unit_size;
    g_state.total_size = geometry.total_size;
    g_state.initialised = 1;
    if (timeout) {
        g_state.read_wait = timeout->read_ms;
        g_state.write_wait = timeout->write_ms;
    }
    return 0;
}

int32_t kcEepromExit() {
    if (!g_state.initialised)
        return KC_LIB_STATUS_ERR_NO_INIT;
    const KcyStatus closed = kcyEepromClose(&g_state.device);
    if (kcyStatusIsFailure(closed))
        return MapStatus(closed, false);
    CloseAll();
    return 0;
}

int32_t kcEepromRead(uint64_t offset, void* buffer, uint64_t size) {
    if (g_state.initialised && !buffer)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    return Transfer(offset, buffer, nullptr, size);
}

int32_t kcEepromWrite(const void* buffer, uint64_t offset, uint64_t size) {
    if (g_state.initialised && !buffer)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    return Transfer(offset, nullptr, buffer, size);
}

int32_t kcEepromSetTimeout(const KcEepromTimeout* timeout) {
    if (!g_state.initialised)
        return KC_LIB_STATUS_ERR_NO_INIT;
    if (!timeout)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    g_state.read_wait = timeout->read_ms;
    g_state.write_wait = timeout->write_ms;
    return 0;
}

int32_t kcEepromGetUnitSize(uint32_t* unit_size) {
    if (!g_state.initialised)
        return KC_LIB_STATUS_ERR_NO_INIT;
    if (!unit_size)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    *unit_size = uint32_t(g_state.unit_size);
    return 0;
}

int32_t kcEepromGetSize(uint64_t* size) {
    if (!g_state.initialised)
        return KC_LIB_STATUS_ERR_NO_INIT;
    if (!size)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    *size = g_state.total_size;
    return 0;
}
