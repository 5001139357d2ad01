// platform/os: the program's own setting of the wall clock and time zone.
//
// Contract
// - Setting the clock never changes the host's clock: the program keeps an offset that
//   GetSystemTimeAsFileTime (and everything that reads the wall clock) adds to the system's
//   real-time clock. A fixed test local time (TestLocalTimeSet) still wins over both.
// - A time zone of rules in the cabinet's form: UTC = local time + bias (minutes) + the bias of
//   the period (standard_bias outside daylight saving, daylight_bias inside). Daylight saving
//   begins when the standard clock reads the daylight rule's time and ends when the daylight
//   clock reads the standard rule's time; a rule is a month (0: no daylight saving), an
//   occurrence of a weekday in that month (1-5, 5 the last), the weekday (0 Sunday), an hour
//   and a minute. Once a zone is set, every local-time conversion of platform/os uses it (before
//   that, the zone of `TZ`).
// - The setting is kept in `<state dir>/clock`, written atomically, and read when the clock is
//   first used in a process (and again after the state directory changes, or ClockReload), so
//   a set clock and zone hold across restarts.
// - Thread safe.
#pragma once

#include <cstdint>

#include "platform/os.h"

namespace plat {

struct ClockZoneRule {
    int month;       // 1-12, 0 none
    int occurrence;  // 1-5, 5 the last
    int weekday;     // 0 Sunday
    int hour;
    int minute;
};

struct ClockTimeZone {
    int32_t bias;  // minutes, UTC = local + bias
    int32_t standard_bias;
    int32_t daylight_bias;
    ClockZoneRule standard_date;  // when daylight saving ends
    ClockZoneRule daylight_date;  // when it begins
};

// Sets the clock so that it now reads `utc` (a file time). False when the setting cannot be
// stored (nothing changes then).
bool ClockSetSystemTime(uint64_t utc);
// Sets the clock from a local calendar time in the current zone. False for an invalid time.
bool ClockSetLocalTime(const LocalTime& local);
// Sets the zone. False for a rule out of range or when it cannot be stored.
bool ClockSetTimeZone(const ClockTimeZone& zone);
// False while no zone was set (conversions then follow `TZ`).
bool ClockGetTimeZone(ClockTimeZone* zone);
// The offset added to the system's clock, in 100-nanosecond units.
int64_t ClockOffset();
// Reads the stored setting again, as a new process would.
void ClockReload();
// Whether daylight saving applies at UTC file time `utc` in `zone`.
bool ClockIsDaylightTime(const ClockTimeZone& zone, uint64_t utc);

}  // namespace plat
