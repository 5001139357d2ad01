/*
 * Reads the performance counter as seconds and microseconds, measures and sleeps by it, and
 * normalises calendar fields into seconds since 1970. kcyTimerGet packs both parts into one 64-bit
 * value, and the elapsed-time functions unpack such values again. The kcTimer functions offer the
 * same on a KcyTimerTime struct and add null checks. The counter frequency is the only timing
 * state kept between calls.
 */
#include "kclib/kcy_timer.h"

#include <atomic>
#include <limits>

#include "kclib/kc_debug.h"
#include "platform/os.h"

int32_t kcyTimerReportLevel = 0;

namespace {

// Zero means not read yet. Relaxed order is enough because no other data is published through this
// value.
std::atomic<uint64_t> g_frequency{0};

// Rounds down for a positive divisor, where C++ division rounds toward zero: -1 by 60 gives -1
// with remainder 59, not 0 with remainder -1.
int64_t FloorDiv(int64_t value, int64_t divisor, int64_t* remainder) {
    int64_t quotient = value / divisor;
    int64_t rest = value % divisor;
    if (rest < 0) {
        rest += divisor;
        --quotient;
    }
    *remainder = rest;
    return quotient;
}

} // namespace

uint64_t kcyTimerGet() {
    uint64_t frequency = g_frequency.load(std::memory_order_relaxed);
    if (frequency == 0) {
        if (!plat::QueryPerformanceFrequency(&frequency))
            frequency = 0;
        if (frequency == 0) {
            if (kcyTimerReportLevel > 0)
                kcyDebugPrintf(L"kc_misc Cannot get QueryPerformanceFrequency !! \n");
            // Marks a failed reading, since real microseconds stay below 1,000,000. The frequency
            // stays 0, so the next call asks again.
            return kcyTimerPack(KcyTimerTime{0, 0xFFFFFFFFu});
        }
        g_frequency.store(frequency, std::memory_order_relaxed);
    }
    uint64_t count = 0;
    plat::QueryPerformanceCounter(&count);
    const uint64_t seconds = count / frequency;
    const uint64_t rest = count % frequency;
    // The product is formed in 128 bits so that a high frequency cannot overflow it. At 10,000,000
    // Hz a count of 25,000,005 gives 2 s and 500,000 us.
    const uint64_t microseconds = uint64_t((unsigned __int128)rest * 1000000u / frequency);
    return kcyTimerPack(KcyTimerTime{uint32_t(seconds), uint32_t(microseconds)});
}

// Counts whole seconds, borrowing one when the microseconds run backwards: 5 s 900,000 us to 7 s
// 100,000 us gives 2 - 1 = 1. The unsigned subtraction also carries over a wrap of the seconds, so
// 0xFFFFFFFF to 1 gives 2.
int32_t kcyTimerGetElapsedSec(uint32_t start_seconds, uint32_t start_microseconds, uint64_t now) {
    const KcyTimerTime n = kcyTimerUnpack(now);
    int32_t elapsed = int32_t(n.seconds - start_seconds);
    if (int32_t(n.microseconds) < int32_t(start_microseconds))
        --elapsed;
    return elapsed;
}

int32_t kcyTimerGetElapsedUs(uint64_t start, uint64_t now) {
    const KcyTimerTime s = kcyTimerUnpack(start);
    const KcyTimerTime n = kcyTimerUnpack(now);
    const int64_t elapsed = (int64_t(n.seconds) - int64_t(s.seconds)) * 1000000 +
                            (int64_t(n.microseconds) - int64_t(s.microseconds));
    // The result saturates instead of wrapping; the int32_t limit is reached after about 2,147
    // seconds.
    if (elapsed > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (elapsed < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return int32_t(elapsed);
}

void kcyTimerSleep(uint32_t milliseconds) {
    const uint64_t start = kcyTimerGet();
    int64_t remaining = milliseconds;
    while (remaining > 0) {
        plat::Sleep(uint32_t(remaining));
        // Elapsed time is rounded down to whole milliseconds, so 9,999 us of a 10 ms sleep counts
        // as 9 and leads to 1 ms more.
        remaining = int64_t(milliseconds) - kcyTimerGetElapsedUs(start, kcyTimerGet()) / 1000;
    }
}

bool kcyTimerIsLeapYear(int32_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int32_t kcyTimerGetDaysInMonth(int32_t year, int32_t month) {
    static const int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 0 || month > 11)
        return 0;
    if (month == 1 && kcyTimerIsLeapYear(year))
        return 29;
    return kDays[month];
}

// Carries out-of-range fields upward from seconds to years and writes the normalised result back.
// The month is zero-based and the year counts from 1900. Beyond the year limit the calendar stays
// untouched; before 1970 the fields are written except weekday, yet the answer is -1.
int64_t kcyTimerMakeTime(KcyTimerCalendar* calendar) {
    if (!calendar)
        return -1;
    int64_t rest = 0;
    int64_t minute = int64_t(calendar->minute) + FloorDiv(calendar->second, 60, &rest);
    const int64_t second = rest;
    int64_t hour = int64_t(calendar->hour) + FloorDiv(minute, 60, &rest);
    minute = rest;
    int64_t day = int64_t(calendar->day) + FloorDiv(hour, 24, &rest);
    hour = rest;
    int64_t year = int64_t(calendar->year) + 1900 + FloorDiv(calendar->month, 12, &rest);
    int64_t month = rest;
    const int64_t kYearLimit = 1000000;
    if (year > kYearLimit || year < -kYearLimit)
        return -1;
    // Whole 400-year cycles first, so that a large day count does not step month by month.
    const int64_t kCycleDays = 146097;
    if (day > kCycleDays || day < -kCycleDays) {
        // For example day 146,098 becomes day 1, 400 years later; the calendar repeats exactly
        // after that cycle.
        int64_t cycles = day / kCycleDays;
        day -= cycles * kCycleDays;
        year += cycles * 400;
        if (year > kYearLimit || year < -kYearLimit)
            return -1;
    }
    // Day 0 means the last day of the previous month, so the month steps back before its length is
    // added.
    while (day <= 0) {
        if (--month < 0) {
            month = 11;
            --year;
        }
        day += kcyTimerGetDaysInMonth(int32_t(year), int32_t(month));
    }
    while (day > kcyTimerGetDaysInMonth(int32_t(year), int32_t(month))) {
        day -= kcyTimerGetDaysInMonth(int32_t(year), int32_t(month));
        if (++month > 11) {
            month = 0;
            ++year;
        }
    }
    int64_t yearday = day - 1;
    for (int32_t m = 0; m < month; ++m)
        yearday += kcyTimerGetDaysInMonth(int32_t(year), m);
    calendar->second = int32_t(second);
    calendar->minute = int32_t(minute);
    calendar->hour = int32_t(hour);
    calendar->day = int32_t(day);
    calendar->month = int32_t(month);
    calendar->year = int32_t(year - 1900);
    calendar->yearday = int32_t(yearday);
    if (year < 1970)
        return -1;
    int64_t days = yearday;
    for (int64_t y = 1970; y < year; ++y)
        days += kcyTimerIsLeapYear(int32_t(y)) ? 366 : 365;
    // Day 0, 1 January 1970, was a Thursday, which is 4 when Sunday is 0.
    calendar->weekday = int32_t((days + 4) % 7);
    return days * 86400 + hour * 3600 + minute * 60 + second;
}

KcyTimerTime* kcTimerGetTime(KcyTimerTime* time) {
    if (!time)
        return nullptr;
    *time = kcyTimerUnpack(kcyTimerGet());
    return time;
}

int32_t kcTimerGetElapsedSec(const KcyTimerTime* start, const KcyTimerTime* now) {
    if (!start || !now)
        return -1;
    return kcyTimerGetElapsedSec(start->seconds, start->microseconds, kcyTimerPack(*now));
}

int32_t kcTimerGetElapsedUs(const KcyTimerTime* start, const KcyTimerTime* now) {
    if (!start || !now)
        return -1;
    return kcyTimerGetElapsedUs(kcyTimerPack(*start), kcyTimerPack(*now));
}

void kcTimerSleep(uint32_t milliseconds) {
    kcyTimerSleep(milliseconds);
}

uint64_t kcTimerToUint64(const KcyTimerTime* time) {
    return time ? kcyTimerPack(*time) : 0;
}
