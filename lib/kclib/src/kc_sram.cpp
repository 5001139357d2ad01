#include "kclib/kc_sram.h"

#include "kclib/kc_debug.h"
#include "kclib/kc_status.h"
#include "kclib/kcy_sram.h"
#include "platform/os.h"

int32_t kcSramReportLevel = 0;

namespace {

struct State {
    KcySramDevice device;
    plat::NamedLock* lock;
    uint64_t unit_size;
    uint64_t total_size;
    uint32_t read_wait;
    uint32_t write_wait;
    uint32_t copy_wait;
    int32_t initialised;
};
State g_state{};

int32_t MapStatus(KcyStatus status) {
    if (!kcyStatusIsFailure(status))
        return 0;
    switch (status) {
    case KCY_STATUS_NG:
        return KC_SRAM_ERR_DEVICE;
    case KCY_STATUS_ERR_INVALID_PARAM:
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    case KCY_STATUS_ERR_NO_INIT:
        return KC_LIB_STATUS_ERR_NO_INIT;
    case KCY_STATUS_ERR_ALREADY_INIT:
        return KC_LIB_STATUS_ERR_ALREADY_INIT;
    case KCY_STATUS_ERR_SIZE:
    case KCY_STATUS_ERR_RANGE:
        return KC_SRAM_ERR_RANGE;
    case KCY_STATUS_ERR_WRITE:
        return KC_SRAM_ERR_WRITE;
    case KCY_STATUS_ERR_READ:
        return KC_SRAM_ERR_READ;
    default:
        return KC_LIB_STATUS_NG;
    }
}

void CloseAll() {
    if (kcySramIsOpen(&g_state.device))
        kcySramClose(&g_state.device);
    plat::NamedLockClose(g_state.lock);
    g_state = State{};
}

bool InRange(uint64_t offset, uint64_t size) {
    return size <= g_state.total_size && offset <= g_state.total_size - size;
}

// 0 when the lock is held, else the module's code.
int32_t Lock(uint32_t wait_ms) {
    const int wait = plat::NamedLockWait(g_state.lock, wait_ms);
    if (wait == plat::kWaitTimeout)
        return KC_SRAM_ERR_TIMEOUT;
    if (wait != plat::kWaitObject0 && wait != plat::kWaitAbandoned)
        return KC_SRAM_ERR_DEVICE;
    return 0;
}

uint32_t Low(uint64_t value) {
    return uint32_t(value);
}
uint32_t High(uint64_t value) {
    return uint32_t(value >> 32);
}

int32_t Transfer(uint64_t offset, void* read_buffer, const void* write_buffer, uint64_t size) {
    const bool write = write_buffer != nullptr;
    if (!g_state.initialised)
        return KC_LIB_STATUS_ERR_NO_INIT;
    const uint64_t unit = g_state.unit_size;
    if ((!read_buffer && !write_buffer) || size == 0 || offset % unit != 0 || size % unit != 0)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    if (!InRange(offset, size))
        return KC_SRAM_ERR_RANGE;
    const int32_t locked = Lock(write ? g_state.write_wait : g_state.read_wait);
    if (locked != 0)
        return locked;
    const KcyStatus status =
        write ? kcySramWrite(&g_state.device, Low(offset), High(offset), Low(size), High(size), write_buffer,
                             nullptr)
              : kcySramRead(&g_state.device, Low(offset), High(offset), Low(size), High(size), read_buffer,
                            nullptr);
    if (!plat::NamedLockRelease(g_state.lock))
        return KC_SRAM_ERR_DEVICE;
    return MapStatus(status);
}

} // namespace

int32_t kcSramInit() {
    kcDebugBanner("kcSram Build");
    if (g_state.initialised)
        return KC_LIB_STATUS_ERR_ALREADY_INIT;
    g_state = State{};
    g_state.lock = plat::NamedLockOpen("Global\\KC_SRAM_MUTEX");
    if (!g_state.lock)
        return KC_SRAM_ERR_DEVICE;
    g_state.read_wait = plat::kInfinite;
    g_state.write_wait = plat::kInfinite;
    g_state.copy_wait = plat::kInfinite;
    KcyDriverDeviceList list{};
    if (kcySramEnumDevice(&list) != KCY_STATUS_OK || list.count == 0) {
        KC_REPORT(kcSramReportLevel, "Error: device not found.\n");
        CloseAll();
        return KC_SRAM_ERR_DEVICE;
    }
    if (kcySramOpen(&g_state.device, list.paths[0]) != KCY_STATUS_OK) {
        CloseAll();
        return KC_SRAM_ERR_DEVICE;
    }
    KcySramGeometry geometry{};
    if (kcySramGetGeometry(&g_state.device, &geometry) != KCY_STATUS_OK || geometry.unit_size == 0) {
        KC_REPORT(kcSramReportLevel, "Error: IOCTL_DISK_GET_DRIVE_GEOMETRY failed.\n");
        CloseAll();
        return KC_SRAM_ERR_DEVICE;
    }
    g_state.unit_size = geometry.unit_size;
    g_state.total_size = geometry.total_size;
    g_state.initialised = 1;
    return 0;
}

int32_t kcSramExit() {
    if (!g_state.initialised)
        return KC_LIB_STATUS_ERR_NO_INIT;
    const KcyStatus closed = kcySramClose(&g_state.device);
    if (kcyStatusIsFailure(closed))
        return MapStatus(closed);
    CloseAll();
    return 0;
}

int32_t kcSramRead(uint64_t offset, void* buffer, uint64_t size) {
    if (g_state.initialised && !buffer)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    return Transfer(offset, buffer, nullptr, size);
}

int32_t kcSramWrite(const void* buffer, uint64_t offset, uint64_t size) {
    if (g_state.initialised && !buffer)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    return Transfer(offset, nullptr, buffer, size);
}

int32_t kcSramCopy(uint64_t source, uint64_t destination, uint64_t size) {
    if (!g_state.initialised)
        return KC_LIB_STATUS_ERR_NO_INIT;
    const uint64_t unit = g_state.unit_size;
    if (size == 0 || source % unit != 0 || destination % unit != 0 || size % unit != 0 ||
        unit > KC_SRAM_COPY_UNIT_MAX)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    if (!InRange(source, size) || !InRange(destination, size))
        return KC_SRAM_ERR_RANGE;
    if (source == destination)
        return 0;
    const int32_t locked = Lock(g_state.copy_wait);
    if (locked != 0)
        return locked;
    uint8_t buffer[KC_SRAM_COPY_UNIT_MAX];
    const uint64_t units = size / unit;
    const bool downward = source < destination;
    bool failed = false;
    for (uint64_t step = 0; step < units && !failed; ++step) {
        const uint64_t index = downward ? units - 1 - step : step;
        const uint64_t from = source + index * unit;
        const uint64_t to = destination + index * unit;
        failed = kcySramRead(&g_state.device, Low(from), High(from), Low(unit), 0, buffer, nullptr) != KCY_STATUS_OK ||
                 kcySramWrite(&g_state.device, Low(to), High(to), Low(unit), 0, buffer, nullptr) != KCY_STATUS_OK;
    }
    const bool released = plat::NamedLockRelease(g_state.lock);
    if (failed)
        return KC_SRAM_ERR_COPY;
    return released ? 0 : KC_SRAM_ERR_DEVICE;
}

int32_t kcSramSetTimeout(const KcSramTimeout* timeout) {
    if (!g_state.initialised)
        return KC_LIB_STATUS_ERR_NO_INIT;
    if (!timeout)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    g_state.read_wait = timeout->read_ms;
    g_state.write_wait = timeout->write_ms;
    g_state.copy_wait = timeout->copy_ms;
    return 0;
}

int32_t kcSramGetUnitSize(uint32_t* unit_size) {
    if (!g_state.initialised)
        return KC_LIB_STATUS_ERR_NO_INIT;
    if (!unit_size)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    *unit_size = uint32_t(g_state.unit_size);
    return 0;
}

int32_t kcSramGetSize(uint64_t* size) {
    if (!g_state.initialised)
        return KC_LIB_STATUS_ERR_NO_INIT;
    if (!size)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    *size = g_state.total_size;
    return 0;
}
