// kcDs: the second EEPROM ("DS", the cabinet's static information), 64 bytes in units of 32.
//
// Contract
// - Results as kcEeprom's (kc_eeprom.h): 0; -2 (null buffer, a size other than exactly one
//   unit, an offset not a multiple of the unit); -3; -4; -5 device error; -6 read error or an
//   offset outside the device; -7 write error or an offset outside the device; -1 lock wait
//   timed out (device untouched) or another failure.
// - Accesses are serialised through the named lock "Global\KC_DS_EEPROM_MUTEX" (6 ms waits
//   unless set). Checks come before the lock.
// - kcDsInit opens and sets up the first device of the class; any failure there (no device, a
//   failed open, geometry or set-up, a unit of 0 or above 1,024 bytes) leaves the module closed
//   and answers -5.
// - Not thread safe against Init and Exit.
#pragma once

#include <cstdint>

struct KcDsTimeout {
    uint32_t read_ms;
    uint32_t write_ms;
};

constexpr int32_t KC_DS_ERR_DEVICE = -5;
constexpr int32_t KC_DS_ERR_READ = -6;
constexpr int32_t KC_DS_ERR_WRITE = -7;

extern int32_t kcDsReportLevel;

int32_t kcDsInit(const KcDsTimeout* timeout);
void kcDsExit();
int32_t kcDsRead(uint64_t offset, void* buffer, uint64_t size);
int32_t kcDsWrite(const void* buffer, uint64_t offset, uint64_t size);
int32_t kcDsSetTimeout(const KcDsTimeout* timeout);
