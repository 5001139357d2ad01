// kcyTimer / kcTimer: the library's time base.
//
// Contract
// - A time stamp is seconds and microseconds (0 to 999,999) since the performance counter's
//   origin; as one 64-bit value the seconds are the low half and the microseconds the high half.
//   When the counter has no frequency, kcyTimerGet answers 0 seconds and 0xFFFFFFFF
//   microseconds (and asks again next time).
// - kcyTimerGetElapsedUs answers the microseconds between two stamps, computed in 64 bits and
//   saturated to the 32-bit signed range.
// - kcyTimerSleep sleeps at least the asked milliseconds, sleeping again after an early wake-up.
// - kcyTimerMakeTime normalises a UTC calendar record in place (day of week and day of year
//   included) and answers the seconds since 1970-01-01, or -1 for a year before 1970. No time
//   zone is applied.
// - Thread safe.
#pragma once

#include <cstdint>

struct KcyTimerTime {
    uint32_t seconds;
    uint32_t microseconds;
};

// Broken-down calendar time, the standard library's field order (month 0-11, year - 1900).
struct KcyTimerCalendar {
    int32_t second;
    int32_t minute;
    int32_t hour;
    int32_t day;
    int32_t month;
    int32_t year;
    int32_t weekday; // output, 0 = Sunday
    int32_t yearday; // output, 0-based
};

extern int32_t kcyTimerReportLevel;

uint64_t kcyTimerGet();
int32_t kcyTimerGetElapsedSec(uint32_t start_seconds, uint32_t start_microseconds, uint64_t now);
int32_t kcyTimerGetElapsedUs(uint64_t start, uint64_t now);
void kcyTimerSleep(uint32_t milliseconds);
int64_t kcyTimerMakeTime(KcyTimerCalendar* calendar);
// `year` is the full year (2015).
bool kcyTimerIsLeapYear(int32_t year);
// Days of `month` (0-11) of the full year `year`; 0 for a month out of range.
int32_t kcyTimerGetDaysInMonth(int32_t year, int32_t month);

inline uint64_t kcyTimerPack(const KcyTimerTime& time) {
    return uint64_t(time.seconds) | (uint64_t(time.microseconds) << 32);
}
inline KcyTimerTime kcyTimerUnpack(uint64_t value) {
    return KcyTimerTime{uint32_t(value), uint32_t(value >> 32)};
}

// Public wrappers. kcTimerGetTime stores the current stamp and answers `time` (null for null);
// the elapsed functions answer -1 when either pointer is null.
KcyTimerTime* kcTimerGetTime(KcyTimerTime* time);
int32_t kcTimerGetElapsedSec(const KcyTimerTime* start, const KcyTimerTime* now);
int32_t kcTimerGetElapsedUs(const KcyTimerTime* start, const KcyTimerTime* now);
void kcTimerSleep(uint32_t milliseconds);
uint64_t kcTimerToUint64(const KcyTimerTime* time);
