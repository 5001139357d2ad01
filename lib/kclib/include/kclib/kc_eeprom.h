// kcEeprom: the cabinet's EEPROM (system data), 8,192 bytes in units of 1 byte.
//
// Contract
// - Results: 0; -2 bad argument (null buffer, size 0, offset or size not a multiple of the
//   unit); -3 not initialised; -4 already initialised; -5 device error (also a failed lock
//   wait); -6 read error or a read outside the device; -7 write error or a write outside the
//   device; -1 the lock was not obtained within the wait (the device is not touched) or another
//   failure.
// - Every access is serialised with all processes of the user through the named lock
//   "Global\KC_EEPROM_MUTEX", waited for at most the read or write wait (6 ms unless set;
//   0xFFFFFFFF waits without limit). Argument and range checks (offset + size against the size,
//   in 64 bits) come before the lock; the lock is released after every transfer.
// - kcEepromInit opens the first device of the class and learns its geometry. A missing device,
//   a failed open or geometry answer, or a unit size of 0 leaves the module closed (lock and
//   device too) and answers -5.
// - Not thread safe against Init and Exit; transfers from several threads are serialised by the
//   lock.
#pragma once

#include <cstdint>

struct KcEepromTimeout {
    uint32_t read_ms;
    uint32_t write_ms;
};

constexpr int32_t KC_EEPROM_ERR_DEVICE = -5;
constexpr int32_t KC_EEPROM_ERR_READ = -6;
constexpr int32_t KC_EEPROM_ERR_WRITE = -7;

extern int32_t kcEepromReportLevel;

// `timeout` may be null (6 ms each).
int32_t kcEepromInit(const KcEepromTimeout* timeout);
int32_t kcEepromExit();
int32_t kcEepromRead(uint64_t offset, void* buffer, uint64_t size);
int32_t kcEepromWrite(const void* buffer, uint64_t offset, uint64_t size);
int32_t kcEepromSetTimeout(const KcEepromTimeout* timeout);
int32_t kcEepromGetUnitSize(uint32_t* unit_size);
int32_t kcEepromGetSize(uint64_t* size);
