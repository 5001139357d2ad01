/*
 * Breaks a count of seconds into larger units with unsigned integer division, so fractions of a
 * unit are cut off, never rounded.
 */
#include "app/split_time.h"

namespace {

constexpr uint32_t kSecondsPerMinute = 60;
constexpr uint32_t kSecondsPerHour = 60 * kSecondsPerMinute;
constexpr uint32_t kSecondsPerDay = 24 * kSecondsPerHour;

} // namespace

// 93,784 seconds give 1 day, 2 hours, 3 minutes and 4 seconds.
SplitDays SplitSeconds(uint32_t seconds) {
    SplitDays out;
    out.days = seconds / kSecondsPerDay;
    out.hours = seconds % kSecondsPerDay / kSecondsPerHour;
    out.minutes = seconds % kSecondsPerHour / kSecondsPerMinute;
    out.seconds = seconds % kSecondsPerMinute;
    return out;
}

SplitMins SplitMinutes(uint32_t seconds) {
    SplitMins out;
    out.minutes = seconds / kSecondsPerMinute;
    out.seconds = seconds % kSecondsPerMinute;
    return out;
}
