// kcSram: the cabinet's battery-backed SRAM, 524,288 bytes in units of 4.
//
// Contract
// - Results: 0; -2 bad argument (null buffer, size 0, offset or size not a multiple of the
//   unit, for a copy also a unit above 2,048 bytes); -3 not initialised; -4 already
//   initialised; -6 device error (also a failed lock wait or release); -7 read error; -8 write
//   error; -9 a copy failed part-way; -10 outside the device (offset + size against the size, in
//   64 bits, checked before the lock); -11 the lock was not obtained within the wait (device
//   untouched); -1 another failure.
// - Accesses are serialised with all processes of the user through the named lock
//   "Global\KC_SRAM_MUTEX", waited for without limit unless set.
// - kcSramInit: a missing device, failed open or geometry, or a unit of 0 leaves the module
//   closed and answers -6.
// - Not thread safe against Init and Exit.
#pragma once

#include <cstdint>

struct KcSramTimeout {
    uint32_t read_ms;
    uint32_t write_ms;
    uint32_t copy_ms;
};

constexpr int32_t KC_SRAM_ERR_DEVICE = -6;
constexpr int32_t KC_SRAM_ERR_READ = -7;
constexpr int32_t KC_SRAM_ERR_WRITE = -8;
constexpr int32_t KC_SRAM_ERR_COPY = -9;
constexpr int32_t KC_SRAM_ERR_RANGE = -10;
constexpr int32_t KC_SRAM_ERR_TIMEOUT = -11;

// The largest unit kcSramCopy moves.
constexpr uint32_t KC_SRAM_COPY_UNIT_MAX = 2048;

extern int32_t kcSramReportLevel;

int32_t kcSramInit();
int32_t kcSramExit();
int32_t kcSramRead(uint64_t offset, void* buffer, uint64_t size);
int32_t kcSramWrite(const void* buffer, uint64_t offset, uint64_t size);
// Moves `size` bytes inside the SRAM; overlapping areas copy as if through a buffer. A source
// equal to the destination answers 0 at once.
int32_t kcSramCopy(uint64_t source, uint64_t destination, uint64_t size);
int32_t kcSramSetTimeout(const KcSramTimeout* timeout);
int32_t kcSramGetUnitSize(uint32_t* unit_size);
int32_t kcSramGetSize(uint64_t* size);
