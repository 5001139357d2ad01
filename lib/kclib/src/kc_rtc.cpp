// The cabinet's clock and time zone.
#include "kclib/kc_rtc.h"

#include <cstring>

#include "kclib/kc_backup.h"
#include "kclib/kc_debug.h"
#include "kclib/kc_sysdata.h"
#include "kclib/kcy_async.h"
#include "kclib/kcy_rtc.h"
#include "kclib/kcy_timer.h"

// Sets the system clock and time zone, keeps the zone settings in a backup record, and derives a
// server time and a continuous time that discounts clock changes made for location, server or
// clock settings. A change runs in two stages: the first applies a zone, where one is involved,
// and hands the new time to the driver; the second updates the offset, the record or both. The Set
// functions run both stages before they return, while the Request functions run only the first and
// leave the second to kcRtcUpdate, which the caller must poll. The shared state is g_rtc, which
// kcRtcInit has to fill first.
int32_t kcRtcReportLevel = 0;

namespace {

// Which request is pending, and so which finishing steps kcRtcUpdate runs. kNone has to stay 0,
// because kcRtcInit and kcRtcExit clear the state with memset and rely on that meaning idle.
enum Kind : int32_t { kNone = 0, kServer = 1, kLocation = 2, kStartup = 3, kSysClock = 4, kClock = 5 };

// Cleared as raw bytes by kcRtcInit and kcRtcExit, so its members must stay plain data for which
// all zero bits is a valid idle state.
struct RtcState {
    int32_t initialised;
    // Seconds added to the system clock to get continuous time; kcRtcUpdateTime moves it against
    // each clock change it is told of.
    int64_t offset;
    // The record as last read or successfully written. It keeps its sync_time while the backup
    // copy is temporarily cleared.
    KcRtcClockRecord record;
    KcyAsyncObject job;
    int32_t kind;
    // Outcome of the latest request: 1 while it runs, 0 on success, otherwise an error code. The
    // synchronous functions leave it alone.
    int32_t status;
    // UTC seconds just before the clock was changed, paired with base_stamp, the timer reading of
    // the same moment.
    int64_t base_time;
    uint64_t base_stamp;
    // The record to store once the driver has finished; only the server, clock and system clock
    // requests use it.
    KcRtcClockRecord pending_record;
    // The sync_time that kcRtcRestoreTimeZone puts back into the backup when a change fails.
    int64_t saved_sync;
};

RtcState g_rtc{};

#define RTC_REPORT(...) KC_REPORT(kcRtcReportLevel, __VA_ARGS__)

// File times count ticks of 100 ns from 1601, so kEpochSeconds is the distance in seconds from
// there to 1970, the zero point of the seconds used here.
constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kEpochSeconds = int64_t(plat::kFileTimeUnixEpoch / kTicksPerSecond);

// Checks upper bounds field by field, without regard to the length of the month. Second 60 is let
// through for leap seconds; the conversions further down turn it into 59.
bool Valid(const KcRtcTime& t) {
    if (t.month > 12 || t.day > 31 || t.hour > 23 || t.minute > 59 || t.second > 60) {
        RTC_REPORT("PARAM Error!!\n");
        return false;
    }
    return true;
}

int32_t NotInit() {
    RTC_REPORT("No Init Error!!\n");
    return KC_LIB_STATUS_ERR_NO_INIT;
}

int64_t NowUtc() {
    return int64_t(plat::GetSystemTimeAsFileTime() / kTicksPerSecond) - kEpochSeconds;
}

// The current UTC seconds; while a request is pending, counted from the moment it began.
int64_t CurrentSeconds() {
    // A pending job may change the system clock at any moment, so the time is then built from the
    // timer: a base of 1000 and 5 elapsed seconds give 1005, whatever the clock reads.
    if (g_rtc.kind == kNone)
        return NowUtc();
    const KcyTimerTime stamp = kcyTimerUnpack(g_rtc.base_stamp);
    return g_rtc.base_time + kcyTimerGetElapsedSec(stamp.seconds, stamp.microseconds, kcyTimerGet());
}

// Has to run before the clock is touched, since kcRtcUpdateTime later compares this base with the
// changed clock.
void MarkBase() {
    g_rtc.base_time = NowUtc();
    g_rtc.base_stamp = kcyTimerGet();
}

// Only looks up the descriptor of the RTC record; the contents are read or written by the caller.
// Null means the lookup failed, and that has then been reported.
const KcBackupRecord* Record8() {
    const KcBackupRecord* record = kcSysDataGetBackupRecord(KC_SYSDATA_BACKUP_RTC);
    if (!record)
        RTC_REPORT("kcSysGetBackupRecord Error!!\n");
    return record;
}

int32_t WriteRecord(const KcRtcClockRecord& record) {
    const KcBackupRecord* descriptor = Record8();
    if (!descriptor)
        return KC_RTC_ERR_BACKUP;
    // The backup call takes a pointer to non-const data, so it gets a copy and the caller's record
    // stays as it was.
    KcRtcClockRecord copy = record;
    return kcBackupRecordWriteDup(descriptor, &copy) == 0 ? 0 : KC_RTC_ERR_BACKUP;
}

plat::ClockZoneRule Rule(const KcRtcZoneRule& r) {
    return plat::ClockZoneRule{r.month, r.occurrence, r.weekday, r.hour, r.minute};
}

// Saves the stored synchronisation time and clears it in the backup, then applies the zone.
int32_t ProtectAndApply(const plat::ClockTimeZone& zone) {
    g_rtc.saved_sync = g_rtc.record.sync_time;
    // The backup loses its sync_time before the zone or clock changes, so an interruption midway
    // leaves a record that does not claim to be synchronised. With a sync_time of 0 there is
    // nothing to clear and the write is skipped.
    if (g_rtc.saved_sync != 0) {
        KcRtcClockRecord cleared = g_rtc.record;
        cleared.sync_time = 0;
        if (WriteRecord(cleared) != 0) {
            RTC_REPORT("kcBackupRecordWriteDup Error!!\n");
            return KC_RTC_ERR_BACKUP;
        }
    }
    // A zone failure answers KC_LIB_STATUS_NG, unlike the backup failure above, because by now the
    // cleared record may have been written; callers take this code as the sign to restore it.
    return kcRtcSetTimezoneInformation(&zone) == 0 ? 0 : KC_LIB_STATUS_NG;
}

int32_t Pending() {
    return g_rtc.kind != kNone ? 1 : 0;
}

// Call only after the driver has accepted the job. The record is copied because the caller's is a
// local that is gone by the time kcRtcUpdate needs it.
void StartPending(Kind kind, const KcRtcClockRecord* record) {
    if (record)
        g_rtc.pending_record = *record;
    g_rtc.status = 1;
    g_rtc.kind = kind;
}

int32_t LocationTimeInternal(int64_t seconds, const KcRtcTime* time, int32_t async) {
    if (!g_rtc.initialised)
        return NotInit();
    // A return of 1 means an earlier request is still running and nothing was changed.
    if (Pending())
        return 1;
    if (!Record8())
        return KC_RTC_ERR_BACKUP;
    if (g_rtc.record.sync_time != 0) {
        KcRtcClockRecord cleared = g_rtc.record;
        cleared.sync_time = 0;
        if (WriteRecord(cleared) != 0)
            return KC_RTC_ERR_BACKUP;
    }
    // Passes 1 for local, so the time is taken as local time in the zone already in force; this
    // path applies no zone.
    const int32_t set = kcRtcSetTime(seconds, time, 1, async);
    if (set != 0)
        return set;
    if (async) {
        StartPending(kLocation, nullptr);
        return 0;
    }
    return kcRtcUpdateTime();
}

// Takes the server's time as seconds or as a struct, the struct winning when both are given, and
// sets the clock in UTC. On success the record gets both biases and a new sync_time, while its
// standard and daylight rules stay.
int32_t ServerTimeInternal(int64_t seconds, const KcRtcTime* time, int32_t bias, int32_t server_bias,
                           int32_t async) {
    if (!g_rtc.initialised)
        return NotInit();
    if (Pending())
        return 1;
    if (time && kcRtcConvertStructToTimet(time, &seconds) != 0)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    KcRtcTime utc{};
    // The biases are minutes to add to reach UTC. With server_bias -540, a server time of 09:00
    // (32400 s) plus -32400 s gives 00:00 UTC; kcRtcGetServerTime subtracts the same amount to go
    // back.
    if (kcRtcConvertTimetToStruct(seconds + int64_t(server_bias) * 60, &utc) != 0)
        return KC_LIB_STATUS_NG;
    KcRtcClockRecord record = g_rtc.record;
    record.bias = bias;
    record.server_bias = server_bias;
    int32_t result = kcRtcSetContinuousClockAndTimeZone(utc, &record, 0, async);
    if (result != 0) {
        // Only this code can mean that the backup was already cleared, so only then is the old
        // sync_time written back. A bad parameter is refused before anything is written.
        if (result == KC_LIB_STATUS_NG)
            kcRtcRestoreTimeZone();
        return result;
    }
    if (async) {
        StartPending(kServer, &record);
        return 0;
    }
    result = kcRtcUpdateContinuousClockAndTimeZone(&record, 0);
    if (result != 0)
        kcRtcRestoreTimeZone();
    return result;
}

// Like the server path, but the time is local and the record comes from the caller. It passes 1
// for clear, so the stored record ends with a sync_time of 0: a clock set by hand no longer counts
// as synchronised.
int32_t ClockSettingInternal(KcRtcTime time, KcRtcClockRecord record, int32_t async) {
    if (!g_rtc.initialised)
        return NotInit();
    if (Pending())
        return 1;
    int32_t result = kcRtcSetContinuousClockAndTimeZone(time, &record, 1, async);
    if (result != 0) {
        if (result == KC_LIB_STATUS_NG)
            kcRtcRestoreTimeZone();
        return result;
    }
    if (async) {
        StartPending(kClock, &record);
        return 0;
    }
    result = kcRtcUpdateContinuousClockAndTimeZone(&record, 1);
    if (result != 0)
        kcRtcRestoreTimeZone();
    return result;
}

plat::LocalTime SystemTimeOf(const KcRtcTime& time) {
    return plat::LocalTime{time.year, time.month, time.day, time.hour, time.minute, time.second == 60 ? 59 : time.second,
                           0, 0};
}

// Sets clock and zone without calling kcRtcUpdateTime, so the offset stays and continuous time
// moves along with the clock, unlike in ClockSettingInternal.
int32_t SysClockSettingInternal(KcRtcTime time, KcRtcClockRecord record, int32_t async) {
    if (!g_rtc.initialised)
        return NotInit();
    if (Pending())
        return 1;
    // Checked here because SystemTimeOf does no validation, and before the backup or the zone is
    // touched.
    if (!Valid(time))
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    const plat::ClockTimeZone zone = kcRtcMakeTimeZone(&record);
    const int32_t result = kcRtcSetClockAndTimeZone(SystemTimeOf(time), &zone, async);
    if (result != 0) {
        if (result == KC_LIB_STATUS_NG)
            kcRtcRestoreTimeZone();
        return result;
    }
    if (async) {
        StartPending(kSysClock, &record);
        return 0;
    }
    record.sync_time = 0;
    if (kcRtcUpdateTimeZone(&record) != 0)
        return KC_LIB_STATUS_NG;
    g_rtc.saved_sync = 0;
    return 0;
}

// Applies the stored zone while keeping the local time on display: the local time is read under
// the old zone and set again under the new one, so the UTC time is what shifts.
int32_t StartupTimeZoneInternal(int32_t async) {
    if (!g_rtc.initialised)
        return NotInit();
    if (Pending())
        return 1;
    const plat::ClockTimeZone zone = kcRtcMakeTimeZone(&g_rtc.record);
    plat::LocalTime local;
    // Must be read before kcRtcSetClockAndTimeZone applies the zone; afterwards the same clock
    // could read a different local time.
    plat::GetLocalTime(&local);
    const int32_t result = kcRtcSetClockAndTimeZone(local, &zone, async);
    if (result != 0) {
        if (result == KC_LIB_STATUS_NG)
            kcRtcRestoreTimeZone();
        return result;
    }
    if (async) {
        StartPending(kStartup, nullptr);
        return 0;
    }
    // ProtectAndApply cleared the sync_time in the backup but not in g_rtc.record, so writing that
    // record again brings it back. If it was 0 the backup was never changed.
    if (g_rtc.record.sync_time != 0) {
        const KcRtcClockRecord record = g_rtc.record;
        if (kcRtcUpdateTimeZone(&record) != 0)
            return KC_LIB_STATUS_NG;
    }
    g_rtc.saved_sync = 0;
    return 0;
}

} // namespace

// Only the bias and the two rules come from the record; the 0 and -60 are the same for every zone
// built here. A null record gives an empty zone.
plat::ClockTimeZone kcRtcMakeTimeZone(const KcRtcClockRecord* record) {
    if (!record)
        return plat::ClockTimeZone{};
    return plat::ClockTimeZone{record->bias, 0, -60, Rule(record->standard), Rule(record->daylight)};
}

// Reads the record into a local first, since the memset further down wipes g_rtc, and sets
// initialised last, so a failed start leaves the module uninitialised and can be tried again.
int32_t kcRtcInit() {
    if (g_rtc.initialised)
        return KC_LIB_STATUS_ERR_ALREADY_INIT;
    const KcBackupRecord* descriptor = Record8();
    if (!descriptor)
        return KC_RTC_ERR_BACKUP;
    KcRtcClockRecord record{};
    const int32_t read = kcBackupRecordReadDup(descriptor, &record);
    // A damaged or foreign record is not fatal: the module starts with default settings instead.
    if (read == KC_BACKUP_ERR_CRC || read == KC_BACKUP_ERR_ID) {
        kcSysDataSetDefaultRtc(&record); // not written back
    } else if (read == KC_BACKUP_ERR_NO_INIT) {
        return KC_RTC_ERR_BACKUP_NO_INIT;
    } else if (read != 0) {
        RTC_REPORT("kcBackupRecordReadDup Error!!\n");
        return KC_RTC_ERR_BACKUP;
    }
    if (kcyRtcInit() != KCY_STATUS_OK) {
        RTC_REPORT("kcyRtcInit Error!!\n");
        return KC_RTC_ERR_BACKUP;
    }
    std::memset(&g_rtc, 0, sizeof g_rtc);
    if (kcyAsyncCreateObject(&g_rtc.job) != KCY_STATUS_OK) {
        // Undoes kcyRtcInit, which has already succeeded at this point.
        kcyRtcExit();
        RTC_REPORT("kcyAsyncCreateObject Error!!\n");
        return KC_RTC_ERR_BACKUP;
    }
    g_rtc.record = record;
    g_rtc.initialised = 1;
    return 0;
}

int32_t kcRtcExit() {
    if (!g_rtc.initialised)
        return NotInit();
    // The driver may still be using the job object, so it must not be deleted while a request is
    // pending. This blocks until the request ends; the zero-length sleeps give up the processor
    // between polls.
    while (g_rtc.kind != kNone) {
        kcRtcUpdate();
        kcyTimerSleep(0);
        plat::Sleep(0);
    }
    kcyAsyncDeleteObject(&g_rtc.job);
    kcyRtcExit();
    std::memset(&g_rtc, 0, sizeof g_rtc);
    return 0;
}

int32_t kcRtcIsInit() {
    return g_rtc.initialised;
}

// Reports the status without advancing it. A caller that never runs kcRtcUpdate keeps getting 1
// after a request.
int32_t kcRtcGetResult() {
    if (!g_rtc.initialised)
        return NotInit();
    return g_rtc.status;
}

// Polls the pending request without blocking and, once the job is done, runs the second stage for
// its kind. It answers 0 even when the request failed; the outcome is read with kcRtcGetResult.
int32_t kcRtcUpdate() {
    if (!g_rtc.initialised)
        return NotInit();
    if (g_rtc.kind == kNone)
        return 0;
    const KcyStatus wait = kcyAsyncWaitForObject(&g_rtc.job, 0);
    if (wait == KCY_STATUS_BUSY)
        return 0;
    const int32_t kind = g_rtc.kind;
    // Cleared before the outcome is examined, so the request is over on every path below and the
    // loop in kcRtcExit is sure to end.
    g_rtc.kind = kNone;
    if (wait != KCY_STATUS_OK) {
        RTC_REPORT("kcyAsyncWaitForObject Error!!\n");
        g_rtc.status = KC_RTC_ERR_BACKUP;
        return 0;
    }
    // The wait only tells that the job ended; whether the clock was really set is in the job's own
    // result.
    const bool failed = kcyStatusIsFailure(kcyAsyncGetResult(&g_rtc.job));
    switch (kind) {
    case kServer:
    case kClock:
        if (failed) {
            g_rtc.status = KC_LIB_STATUS_NG;
        } else {
            g_rtc.status = kcRtcUpdateContinuousClockAndTimeZone(&g_rtc.pending_record, kind == kClock ? 1 : 0);
            if (g_rtc.status == 0 && kind == kClock)
                g_rtc.saved_sync = 0;
        }
        if (g_rtc.status != 0)
            kcRtcRestoreTimeZone();
        break;
    case kLocation:
        g_rtc.status = failed ? KC_LIB_STATUS_NG : kcRtcUpdateTime();
        break;
    case kStartup:
        if (failed) {
            kcRtcRestoreTimeZone();
            g_rtc.status = KC_LIB_STATUS_NG;
        } else {
            // The same write-back as in StartupTimeZoneInternal: it returns the sync_time that was
            // cleared in the backup when the request began.
            g_rtc.status = g_rtc.record.sync_time != 0 ? kcRtcUpdateTimeZone(&g_rtc.record) : 0;
            g_rtc.saved_sync = 0;
        }
        break;
    case kSysClock:
        if (failed) {
            kcRtcRestoreTimeZone();
            g_rtc.status = KC_LIB_STATUS_NG;
        } else {
            KcRtcClockRecord record = g_rtc.pending_record;
            record.sync_time = 0;
            g_rtc.status = kcRtcUpdateTimeZone(&record);
            g_rtc.saved_sync = 0;
        }
        break;
    }
    return 0;
}

// Answers seconds, or -1 when not initialised or when the time does not fit the struct, which is
// then zeroed. time may be null if only the seconds are wanted.
int64_t kcRtcGetContinuousTime(KcRtcTime* time) {
    if (!g_rtc.initialised) {
        NotInit();
        return -1;
    }
    const int64_t continuous = CurrentSeconds() + g_rtc.offset;
    if (time && kcRtcConvertTimetToStruct(continuous, time) != 0) {
        std::memset(time, 0, sizeof *time);
        return -1;
    }
    return continuous;
}

// Answers the server's local time in seconds, or -1 on failure. If the conversion fails,
// synchronised is left unwritten; either pointer may be null.
int64_t kcRtcGetServerTime(KcRtcTime* time, int32_t* synchronised) {
    if (!g_rtc.initialised) {
        NotInit();
        return -1;
    }
    const int64_t server = CurrentSeconds() - int64_t(g_rtc.record.server_bias) * 60;
    if (time) {
        std::memset(time, 0, sizeof *time);
        if (kcRtcConvertTimetToStruct(server, time) != 0)
            return -1;
    }
    if (synchronised)
        *synchronised = kcRtcIsServerSync(g_rtc.record.sync_time) ? 1 : 0;
    return server;
}

int32_t kcRtcGetTimeZone(KcRtcTimeZone* zone) {
    if (!zone) {
        RTC_REPORT("PARAM Error!!\n");
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    }
    if (!g_rtc.initialised)
        return NotInit();
    *zone = KcRtcTimeZone{g_rtc.record.daylight, g_rtc.record.standard, g_rtc.record.bias, g_rtc.record.server_bias};
    return 0;
}

int32_t kcRtcIsServerSync(int64_t sync_time) {
    if (sync_time == 0)
        return 0;
    // During a request the clock may be about to change, so it is not compared and a stored
    // sync_time is enough.
    if (g_rtc.kind != kNone)
        return g_rtc.record.sync_time != 0 ? 1 : 0;
    // sync_time was taken from this clock, so a clock reading earlier has been set back since:
    // with a sync_time of 1000, a clock at 900 answers 0.
    return NowUtc() >= sync_time ? 1 : 0;
}

int32_t kcRtcSetLocationTime(int64_t seconds, const KcRtcTime* time) {
    return LocationTimeInternal(seconds, time, 0);
}
// For this and the other Request functions, 0 means only that the job was started.
int32_t kcRtcRequestLocationTime(int64_t seconds, const KcRtcTime* time) {
    return LocationTimeInternal(seconds, time, 1);
}
int32_t kcRtcSetServerTime(int64_t seconds, const KcRtcTime* time, int32_t bias, int32_t server_bias) {
    return ServerTimeInternal(seconds, time, bias, server_bias, 0);
}
int32_t kcRtcRequestServerTime(int64_t seconds, const KcRtcTime* time, int32_t bias, int32_t server_bias) {
    return ServerTimeInternal(seconds, time, bias, server_bias, 1);
}
int32_t kcRtcSetClockSetting(KcRtcTime time, KcRtcClockRecord record) {
    return ClockSettingInternal(time, record, 0);
}
int32_t kcRtcRequestClockSetting(KcRtcTime time, KcRtcClockRecord record) {
    return ClockSettingInternal(time, record, 1);
}
int32_t kcRtcSetSysClockSetting(KcRtcTime time, KcRtcClockRecord record) {
    return SysClockSettingInternal(time, record, 0);
}
int32_t kcRtcRequestSysClockSetting(KcRtcTime time, KcRtcClockRecord record) {
    return SysClockSettingInternal(time, record, 1);
}
int32_t kcRtcStartupTimeZone() {
    return StartupTimeZoneInternal(0);
}
int32_t kcRtcRequestStartupTimeZone() {
    return StartupTimeZoneInternal(1);
}

// The first stage for the system clock and startup paths. The base is marked for CurrentSeconds,
// which needs it while a request is pending.
int32_t kcRtcSetClockAndTimeZone(plat::LocalTime local, const plat::ClockTimeZone* zone, int32_t async) {
    if (!g_rtc.initialised)
        return NotInit();
    if (!Record8())
        return KC_RTC_ERR_BACKUP;
    if (!zone)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    MarkBase();
    // The zone goes first because the same local time names a different UTC time in each zone.
    const int32_t applied = ProtectAndApply(*zone);
    if (applied != 0)
        return applied;
    int64_t seconds = 0;
    KcRtcTime time{};
    KcyRtcTime kcy{};
    // The trip through seconds only changes the format: both conversions treat the fields as UTC,
    // so they cancel out and no zone shift enters. It also rejects dates the calendar conversion
    // cannot take.
    if (kcRtcConvertSystemToTimet(&local, &seconds) != 0 || kcRtcConvertTimetToStruct(seconds, &time) != 0 ||
        kcRtcConvertRtcTimeToKCY(&time, &kcy) != 0)
        return KC_LIB_STATUS_NG;
    return kcyRtcSetLocalTime(&kcy, async ? &g_rtc.job : nullptr) == KCY_STATUS_OK ? 0 : KC_LIB_STATUS_NG;
}

int32_t kcRtcSetContinuousClockAndTimeZone(KcRtcTime time, const KcRtcClockRecord* record, int32_t local,
                                           int32_t async) {
    if (!g_rtc.initialised)
        return NotInit();
    // Tested before ProtectAndApply, so bad arguments leave backup and zone untouched.
    if (!record || !Valid(time))
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    const int32_t applied = ProtectAndApply(kcRtcMakeTimeZone(record));
    if (applied != 0)
        return applied;
    // The seconds argument is ignored because a struct is passed. Every failure becomes
    // KC_LIB_STATUS_NG, which makes the callers restore the backup.
    if (kcRtcSetTime(0, &time, local, async) != 0) {
        RTC_REPORT(local ? "kcRtcSetLocationTime Error!!\n" : "kcRtcSetServerTime Error!!\n");
        return KC_LIB_STATUS_NG;
    }
    return 0;
}

// Sets the clock from the struct or, if that is null, from the seconds; local decides whether the
// fields are read as local time or UTC. With async the driver gets the shared job object, and 0
// means started, not finished.
int32_t kcRtcSetTime(int64_t seconds, const KcRtcTime* time, int32_t local, int32_t async) {
    if (!g_rtc.initialised)
        return NotInit();
    MarkBase();
    KcRtcTime given{};
    if (time) {
        given = *time;
    } else if (kcRtcConvertTimetToStruct(seconds, &given) != 0) {
        RTC_REPORT("kcRtcConvertTimetToStruct Error!!\n");
        return KC_LIB_STATUS_NG;
    }
    KcyRtcTime kcy{};
    if (kcRtcConvertRtcTimeToKCY(&given, &kcy) != 0) {
        RTC_REPORT("kcRtcConvertRtcTimeToKCY Error!!\n");
        return KC_LIB_STATUS_NG;
    }
    KcyAsyncObject* job = async ? &g_rtc.job : nullptr;
    if (local) {
        if (kcyRtcSetLocalTime(&kcy, job) != KCY_STATUS_OK) {
            RTC_REPORT("kcyRtcSetLocalTime Error!!!\n");
            return KC_LIB_STATUS_NG;
        }
    } else if (kcyRtcSetSystemTime(&kcy, job) != KCY_STATUS_OK) {
        RTC_REPORT("kcyRtcSetSystemTime Error!!!\n");
        return KC_LIB_STATUS_NG;
    }
    return 0;
}

int32_t kcRtcSetTimezoneInformation(const plat::ClockTimeZone* zone) {
    // The privilege steps of the cabinet's system always succeed here.
    return zone && plat::ClockSetTimeZone(*zone) ? 0 : KC_RTC_ERR_BACKUP;
}

// Despite its name it leaves the system's zone as it is and only rewrites the backup, with the
// record in memory and the saved sync_time.
int32_t kcRtcRestoreTimeZone() {
    if (!g_rtc.initialised)
        return NotInit();
    KcRtcClockRecord record = g_rtc.record;
    record.sync_time = g_rtc.saved_sync;
    return WriteRecord(record);
}

int32_t kcRtcUpdateTime() {
    if (!g_rtc.initialised)
        return NotInit();
    // Cancels the jump of the clock. With a base of 1000 and a clock now at 1600, the offset drops
    // by 600 and 1600 - 600 gives 1000 again. Run it once per change: a second run on the same
    // base would take off another 600.
    g_rtc.offset += g_rtc.base_time - NowUtc();
    return 0;
}

int32_t kcRtcUpdateTimeZone(const KcRtcClockRecord* record) {
    if (!record)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    const KcBackupRecord* descriptor = Record8();
    KcRtcClockRecord copy = *record;
    if (!descriptor || kcBackupRecordWriteDup(descriptor, &copy) != 0) {
        RTC_REPORT("kcBackupRecordWriteDup Error!!\n");
        return KC_LIB_STATUS_NG;
    }
    // Replaced only after the write succeeded, so a failure leaves memory with the old record.
    // Working from a copy also lets the caller pass g_rtc.record itself.
    g_rtc.record = copy;
    return 0;
}

// The second stage for server and clock settings. It writes the new sync_time into the caller's
// record: the current time when clear is 0, otherwise 0.
int32_t kcRtcUpdateContinuousClockAndTimeZone(KcRtcClockRecord* record, int32_t clear) {
    if (!record)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    if (kcRtcUpdateTime() != 0)
        return KC_LIB_STATUS_NG;
    if (clear == 0) {
        // Read after the driver has set the clock, so the stamp belongs to the new time, as
        // kcRtcIsServerSync expects.
        record->sync_time = NowUtc();
        g_rtc.saved_sync = record->sync_time;
    } else {
        record->sync_time = 0;
    }
    if (kcRtcUpdateTimeZone(record) != 0) {
        RTC_REPORT("kcRtcUpdateTimeZone Error!!\n");
        return KC_LIB_STATUS_NG;
    }
    return 0;
}

int32_t kcRtcConvertRtcTimeToKCY(const KcRtcTime* time, KcyRtcTime* out) {
    if (!g_rtc.initialised)
        return NotInit();
    if (!time || !out || !Valid(*time))
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    *out = KcyRtcTime{time->year, time->month, time->day, time->hour, time->minute,
                      uint8_t(time->second == 60 ? 59 : time->second), 0};
    return 0;
}

int32_t kcRtcConvertStructToTimet(const KcRtcTime* time, int64_t* seconds) {
    if (!g_rtc.initialised)
        return NotInit();
    if (!time || !seconds || !Valid(*time))
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    const plat::LocalTime calendar = SystemTimeOf(*time);
    return kcRtcConvertSystemToTimet(&calendar, seconds);
}

int32_t kcRtcConvertTimetToStruct(int64_t seconds, KcRtcTime* time) {
    if (!g_rtc.initialised)
        return NotInit();
    if (!time)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    plat::LocalTime calendar;
    if (kcRtcConvertTimetToSystem(seconds, &calendar) != 0)
        return KC_LIB_STATUS_NG;
    *time = KcRtcTime{uint16_t(calendar.year), uint8_t(calendar.month), uint8_t(calendar.day), uint8_t(calendar.hour),
                      uint8_t(calendar.minute), uint8_t(calendar.second), 0};
    return 0;
}

int32_t kcRtcConvertSystemToTimet(const plat::LocalTime* time, int64_t* seconds) {
    if (!time || !seconds)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    plat::LocalTime calendar = *time;
    if (calendar.second == 60)
        calendar.second = 59;
    // Whole seconds make the division below exact; otherwise times before 1970 would be rounded
    // towards zero, that is, upwards.
    calendar.milliseconds = 0;
    uint64_t file_time = 0;
    if (!plat::CalendarUtcToFileTime(calendar, &file_time)) {
        RTC_REPORT("SystemTimeToFileTime Error!!\n");
        return KC_LIB_STATUS_NG;
    }
    *seconds = (int64_t(file_time) - int64_t(plat::kFileTimeUnixEpoch)) / kTicksPerSecond;
    return 0;
}

int32_t kcRtcConvertTimetToSystem(int64_t seconds, plat::LocalTime* time) {
    if (!time)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    // The bounds keep the tick count from going below 0 or above INT64_MAX, and they are tested
    // before the addition so that it cannot overflow either.
    if (seconds < -kEpochSeconds || seconds > (INT64_MAX / kTicksPerSecond) - kEpochSeconds) {
        RTC_REPORT("FileTimeToSystemTime Error!!\n");
        return KC_LIB_STATUS_NG;
    }
    const uint64_t file_time = uint64_t(seconds + kEpochSeconds) * uint64_t(kTicksPerSecond);
    if (!plat::FileTimeToCalendarUtc(file_time, time)) {
        RTC_REPORT("FileTimeToSystemTime Error!!\n");
        return KC_LIB_STATUS_NG;
    }
    return 0;
}
