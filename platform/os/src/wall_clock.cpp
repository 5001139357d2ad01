/*
 * Keeps a settable clock, a tick offset from the host's real-time clock plus an optional time
 * zone, and persists both in one small text file. Queries take the mutex, load the setting if the
 * state directory has changed, and answer from the cached copy; setters build a changed copy,
 * write it to disk, and replace the cache once that succeeds. Conversions between UTC and local
 * time copy the zone under the lock and then work out daylight saving from its two yearly rules.
 * Times outside are 100 ns ticks since 1601, while the zone arithmetic runs in Unix seconds, hence
 * the recurring 11644473600.
 */
#include "platform/wall_clock.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <time.h>

#include "wall_clock_internal.h"

namespace plat {

namespace {

constexpr int64_t kTicksPerSecond = 10000000;

struct Setting {
    std::string loaded_from;  // the state directory the setting was read from
    bool loaded = false;
    // In 100 ns ticks: the set time minus the host's real time, negative when the set clock runs
    // behind.
    int64_t offset = 0;
    bool has_zone = false;
    ClockTimeZone zone{};
};

// Guards g_setting. Functions ending in Locked expect the caller to hold it, and it is not
// recursive.
std::mutex g_mutex;
Setting g_setting;

std::string ClockFile(const std::string& state) { return state + "/clock"; }

// Moves p past the five numbers on success, so a second call reads the rule that follows; on
// failure p stays put.
bool ParseRule(const char*& p, ClockZoneRule* rule) {
    int used = 0;
    if (std::sscanf(p, " %d %d %d %d %d%n", &rule->month, &rule->occurrence, &rule->weekday, &rule->hour,
                    &rule->minute, &used) != 5) {
        return false;
    }
    p += used;
    return true;
}

bool ValidRule(const ClockZoneRule& r) {
    // Month 0 means the zone has no such rule, so the other fields are not checked.
    if (r.month == 0) {
        return true;
    }
    return r.month >= 1 && r.month <= 12 && r.occurrence >= 1 && r.occurrence <= 5 && r.weekday >= 0 &&
           r.weekday <= 6 && r.hour >= 0 && r.hour <= 23 && r.minute >= 0 && r.minute <= 59;
}

bool ValidZone(const ClockTimeZone& z) {
    auto bias_ok = [](int32_t b) { return b >= -24 * 60 && b <= 24 * 60; };
    return bias_ok(z.bias) && bias_ok(z.standard_bias) && bias_ok(z.daylight_bias) && ValidRule(z.standard_date) &&
           ValidRule(z.daylight_date);
}

// Reads the stored setting; a missing or malformed file is no setting.
void LoadLocked(const std::string& state) {
    // Starting from an empty setting already marked loaded means each early return below leaves
    // "no offset, no zone", and a missing file is not looked for again on every query.
    g_setting = Setting{};
    g_setting.loaded = true;
    g_setting.loaded_from = state;
    if (state.empty()) {
        return;
    }
    FileHandle file = FileOpen(ClockFile(state).c_str(), kGenericRead, kOpenExisting);
    if (file == kInvalidFile) {
        return;
    }
    // Zero-filled and read one byte short, so the text is always terminated for sscanf.
    char text[512] = {};
    const int64_t n = FileRead(file, text, sizeof text - 1);
    FileClose(file);
    if (n <= 0) {
        return;
    }
    long long offset = 0;
    int used = 0;
    if (std::sscanf(text, "velotrek-clock 1\noffset %lld\n%n", &offset, &used) != 1 || used == 0) {
        return;
    }
    const char* p = text + used;
    ClockTimeZone zone{};
    int zone_used = 0;
    bool has_zone = false;
    if (std::sscanf(p, "zone %d %d %d%n", &zone.bias, &zone.standard_bias, &zone.daylight_bias, &zone_used) == 3) {
        p += zone_used;
        // A zone with bad rules or ranges discards the whole file, including the offset already
        // parsed, because g_setting is filled in last.
        if (!ParseRule(p, &zone.standard_date) || !ParseRule(p, &zone.daylight_date) || !ValidZone(zone)) {
            return;
        }
        has_zone = true;
    }
    g_setting.offset = offset;
    g_setting.has_zone = has_zone;
    g_setting.zone = zone;
}

// Changes to the file itself go unnoticed here; a different directory name or ClockReload causes a
// fresh read.
void EnsureLoadedLocked() {
    const std::string state = clock_internal::StateDirectoryName();
    if (!g_setting.loaded || g_setting.loaded_from != state) {
        LoadLocked(state);
    }
}

bool StoreLocked(const Setting& setting) {
    const std::string state = StateDirectory();
    if (state.empty()) {
        return false;
    }
    char text[512];
    int length = std::snprintf(text, sizeof text, "velotrek-clock 1\noffset %" PRId64 "\n", setting.offset);
    if (setting.has_zone) {
        const ClockTimeZone& z = setting.zone;
        length += std::snprintf(text + length, sizeof text - static_cast<size_t>(length),
                                "zone %d %d %d %d %d %d %d %d %d %d %d %d %d\n", z.bias, z.standard_bias,
                                z.daylight_bias, z.standard_date.month, z.standard_date.occurrence,
                                z.standard_date.weekday, z.standard_date.hour, z.standard_date.minute,
                                z.daylight_date.month, z.daylight_date.occurrence, z.daylight_date.weekday,
                                z.daylight_date.hour, z.daylight_date.minute);
    }
    const std::string path = ClockFile(state);
    // Writing a side file, syncing it and renaming it over the real one means a crash midway
    // leaves the old setting readable rather than a half-written one.
    const std::string temporary = path + ".new";
    FileHandle file = FileOpen(temporary.c_str(), kGenericWrite, kCreateAlways);
    if (file == kInvalidFile) {
        return false;
    }
    const bool written = FileWrite(file, text, static_cast<size_t>(length)) == length && FileSync(file);
    FileClose(file);
    if (!written || !FileRename(temporary.c_str(), path.c_str())) {
        FileDelete(temporary.c_str());
        return false;
    }
    DirectorySync(state.c_str());
    // The cache changes after the rename, so a failed store leaves memory and disk both on the old
    // setting.
    g_setting = setting;
    g_setting.loaded = true;
    g_setting.loaded_from = state;
    return true;
}

// Seconds of a calendar time read as UTC (the "wall" reckoning of local clocks).
bool WallSeconds(const LocalTime& t, int64_t* seconds) {
    uint64_t ft;
    if (!CalendarUtcToFileTime(t, &ft)) {
        return false;
    }
    *seconds = static_cast<int64_t>(ft / kTicksPerSecond) - static_cast<int64_t>(kFileTimeUnixEpoch / kTicksPerSecond);
    return true;
}

int DaysInMonth(int year, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// The rule's moment in `year` on the clock it is read on, as wall seconds.
bool RuleWallSeconds(const ClockZoneRule& rule, int year, int64_t* seconds) {
    LocalTime first{year, rule.month, 1, 0, 0, 0, 0, 0};
    uint64_t ft;
    LocalTime with_weekday;
    if (!CalendarUtcToFileTime(first, &ft) || !FileTimeToCalendarUtc(ft, &with_weekday)) {
        return false;
    }
    // Steps from the 1st to the first matching weekday, then adds whole weeks. If the 1st is
    // weekday 5 and the rule wants the second weekday 0, that is 1 + 2 + 7 = 10.
    int day = 1 + (rule.weekday - with_weekday.weekday + 7) % 7 + 7 * (rule.occurrence - 1);
    // Occurrence 5 thus means the last one: in a 30-day month, a computed day 31 falls back to 24.
    while (day > DaysInMonth(year, rule.month)) {
        day -= 7;
    }
    return WallSeconds(LocalTime{year, rule.month, day, rule.hour, rule.minute, 0, 0, 0}, seconds);
}

bool HasDaylight(const ClockTimeZone& z) { return z.standard_date.month != 0 && z.daylight_date.month != 0; }

// Daylight saving at UTC seconds `utc`, judged in the local year around it.
bool DaylightAt(const ClockTimeZone& z, int64_t utc) {
    if (!HasDaylight(z)) {
        return false;
    }
    // Biases are minutes to add to local time to get UTC, so they are subtracted here. Standard
    // time decides which year's rules apply.
    const int64_t standard_local = utc - int64_t(z.bias + z.standard_bias) * 60;
    LocalTime calendar;
    const uint64_t ft = static_cast<uint64_t>((standard_local + 11644473600LL) * kTicksPerSecond);
    if (standard_local < -11644473600LL || !FileTimeToCalendarUtc(ft, &calendar)) {
        return false;
    }
    int64_t begin_wall, end_wall;
    if (!RuleWallSeconds(z.daylight_date, calendar.year, &begin_wall) ||
        !RuleWallSeconds(z.standard_date, calendar.year, &end_wall)) {
        return false;
    }
    // Each change is read on the clock running just before it: the start on standard time, the end
    // on daylight time. With bias 300, standard 0 and daylight -60, a 02:00 start is 07:00 UTC and
    // a 02:00 end is 06:00 UTC.
    const int64_t begin = begin_wall + int64_t(z.bias + z.standard_bias) * 60;
    const int64_t end = end_wall + int64_t(z.bias + z.daylight_bias) * 60;
    // When the start falls later in the year than the end, daylight time spans the new year, so
    // the test is inverted to "not between end and start".
    return begin < end ? (utc >= begin && utc < end) : !(utc >= end && utc < begin);
}

// Seconds to add to UTC to get local time; bias 300 with daylight bias -60 gives -14400.
int64_t OffsetSecondsAt(const ClockTimeZone& z, int64_t utc) {
    return -int64_t(z.bias + (DaylightAt(z, utc) ? z.daylight_bias : z.standard_bias)) * 60;
}

}  // namespace

bool ClockIsDaylightTime(const ClockTimeZone& zone, uint64_t utc) {
    return DaylightAt(zone, static_cast<int64_t>(utc / kTicksPerSecond) - 11644473600LL);
}

namespace clock_internal {

bool HasZone() {
    std::lock_guard<std::mutex> lock(g_mutex);
    EnsureLoadedLocked();
    return g_setting.has_zone;
}

int64_t Offset() {
    std::lock_guard<std::mutex> lock(g_mutex);
    EnsureLoadedLocked();
    return g_setting.offset;
}

// Returns false when no zone is set, leaving ok and out untouched; otherwise returns true and
// reports through ok whether the conversion worked.
bool UtcToLocal(uint64_t file_time, LocalTime* out, bool* ok) {
    ClockTimeZone zone;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        EnsureLoadedLocked();
        if (!g_setting.has_zone) {
            return false;
        }
        zone = g_setting.zone;
    }
    *ok = false;
    if (!out || file_time > static_cast<uint64_t>(INT64_MAX)) {
        return true;
    }
    const int64_t utc = static_cast<int64_t>(file_time / kTicksPerSecond) - 11644473600LL;
    const int64_t local = utc + OffsetSecondsAt(zone, utc);
    if (local < -11644473600LL) {
        return true;
    }
    // The sub-second ticks, dropped by the division above, are put back here.
    const uint64_t local_ft =
        static_cast<uint64_t>(local + 11644473600LL) * kTicksPerSecond + file_time % kTicksPerSecond;
    *ok = FileTimeToCalendarUtc(local_ft, out);
    return true;
}

// Same return convention as UtcToLocal: false means no zone is set, and ok carries the result.
bool LocalToUtc(const LocalTime& time, uint64_t* file_time, bool* ok) {
    ClockTimeZone zone;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        EnsureLoadedLocked();
        if (!g_setting.has_zone) {
            return false;
        }
        zone = g_setting.zone;
    }
    *ok = false;
    int64_t wall;
    if (!file_time || !WallSeconds(time, &wall)) {
        return true;
    }
    // The offset depends on the UTC being sought, so the offsets a day either side of the reading
    // serve as the two candidates.
    const int64_t before = OffsetSecondsAt(zone, wall - 86400 + 0);
    const int64_t after = OffsetSecondsAt(zone, wall + 86400);
    int64_t best = 0;
    bool found = false;
    for (int64_t offset : {before, after}) {
        const int64_t utc = wall - offset;
        // A candidate counts if its UTC really has that offset. When clocks go back, 01:30 can fit
        // both -4 h (05:30 UTC) and -5 h (06:30 UTC); the earlier instant wins.
        if (OffsetSecondsAt(zone, utc) == offset && (!found || utc < best)) {
            best = utc;
            found = true;
        }
    }
    // For example, 02:30 skipped by a change from -5 h to -4 h becomes 07:30 UTC, which reads back
    // as 03:30.
    if (!found) {
        best = wall - before;  // a reading the clock skipped: on the clock as it ran before
    }
    if (best < -11644473600LL) {
        return true;
    }
    *file_time = static_cast<uint64_t>(best + 11644473600LL) * kTicksPerSecond +
                 static_cast<uint64_t>(time.milliseconds) * 10000;
    *ok = true;
    return true;
}

}  // namespace clock_internal

// The host clock is left alone; the difference from it is what gets stored, so the set time keeps
// advancing with it.
bool ClockSetSystemTime(uint64_t utc) {
    std::lock_guard<std::mutex> lock(g_mutex);
    EnsureLoadedLocked();
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    const int64_t real = (static_cast<int64_t>(ts.tv_sec) + 11644473600LL) * kTicksPerSecond + ts.tv_nsec / 100;
    // Copying the current setting carries the zone along, since StoreLocked rewrites the whole
    // file.
    Setting setting = g_setting;
    setting.offset = static_cast<int64_t>(utc) - real;
    return StoreLocked(setting);
}

bool ClockSetLocalTime(const LocalTime& local) {
    uint64_t utc;
    if (!CalendarLocalToFileTime(local, &utc)) {
        return false;
    }
    // Called without holding g_mutex, which ClockSetSystemTime locks itself.
    return ClockSetSystemTime(utc);
}

bool ClockSetTimeZone(const ClockTimeZone& zone) {
    // Checked before storing because LoadLocked would reject a file holding such a zone and lose
    // the offset with it.
    if (!ValidZone(zone)) {
        return false;
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    EnsureLoadedLocked();
    Setting setting = g_setting;
    setting.has_zone = true;
    setting.zone = zone;
    return StoreLocked(setting);
}

bool ClockGetTimeZone(ClockTimeZone* zone) {
    std::lock_guard<std::mutex> lock(g_mutex);
    EnsureLoadedLocked();
    if (!g_setting.has_zone) {
        return false;
    }
    // A null pointer is allowed and simply asks whether a zone is set.
    if (zone) {
        *zone = g_setting.zone;
    }
    return true;
}

int64_t ClockOffset() { return clock_internal::Offset(); }

// Rereads even when the directory is unchanged, picking up a file altered behind the cache.
void ClockReload() {
    std::lock_guard<std::mutex> lock(g_mutex);
    LoadLocked(clock_internal::StateDirectoryName());
}

}  // namespace plat
