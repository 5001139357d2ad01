// Setting the program's clock on the clock worker.
#include "kclib/kcy_rtc.h"

#include <mutex>

#include "kclib/kc_debug.h"
#include "platform/os.h"
#include "platform/wall_clock.h"

int32_t kcyRtcReportLevel = 0;

namespace {

// Serialises kcyRtcInit and kcyRtcExit. It is not recursive, so code already holding it must use
// the Unlocked forms.
std::mutex g_lock;
bool g_initialised = false;

// Parameter block passed from Queue to kcyRtcSetTimeThread. Eight 16-bit fields and one 32-bit
// kind make 16 + 4 = 20 bytes without padding; the worker refuses a block of another size.
struct SetTimeBlock {
    uint16_t year, month, weekday, day, hour, minute, second, milliseconds;
    int32_t kind;
};
static_assert(sizeof(SetTimeBlock) == 20, "the worker's block is 20 bytes");

plat::LocalTime ToCalendar(const KcyRtcTime& t) {
    return plat::LocalTime{t.year, t.month, t.day, t.hour, t.minute, t.second, 0, 0};
}

// A time that cannot be converted also counts as too early, so invalid dates are rejected by the
// same test. The limit itself is allowed: 2010-01-01 00:00:00 UTC passes, one second earlier does
// not.
bool BeforeOrigin(const plat::LocalTime& utc) {
    uint64_t time = 0, origin = 0;
    plat::CalendarUtcToFileTime(plat::LocalTime{2010, 1, 1, 0, 0, 0, 0, 0}, &origin);
    return !plat::CalendarUtcToFileTime(utc, &time) || time < origin;
}

// Weekday and milliseconds are sent as 0. The returned status is that of handing over the job; the
// result of setting the clock comes from kcyRtcSetTimeThread.
KcyStatus Queue(const KcyRtcTime& time, int32_t kind, KcyAsyncObject* job) {
    SetTimeBlock block{time.year, time.month, 0, time.day, time.hour, time.minute, time.second, 0, kind};
    return kcyAsyncSetCallbackFunc(job, KCY_RTC_WORKER_TYPE, kcyRtcSetTimeThread, &block, sizeof block);
}

} // namespace

// Takes no lock, so the caller must keep other init and exit calls out.
KcyStatus kcyRtcInitUnlocked() {
    if (g_initialised)
        return KCY_STATUS_ERR_ALREADY_INIT;
    if (kcyStatusIsFailure(kcyAsyncCreateThread(KCY_RTC_WORKER_TYPE, KCY_PRIORITY_NORMAL)))
        return KCY_STATUS_NG;
    // Set only after the worker thread exists, so a failed init can simply be tried again.
    g_initialised = true;
    return KCY_STATUS_OK;
}

KcyStatus kcyRtcExitUnlocked() {
    if (!g_initialised)
        return KCY_STATUS_ERR_NO_INIT;
    kcyAsyncDeleteThread(KCY_RTC_WORKER_TYPE);
    g_initialised = false;
    return KCY_STATUS_OK;
}

KcyStatus kcyRtcInit() {
    std::lock_guard<std::mutex> lock(g_lock);
    return kcyRtcInitUnlocked();
}

KcyStatus kcyRtcExit() {
    std::lock_guard<std::mutex> lock(g_lock);
    return kcyRtcExitUnlocked();
}

// The output is written only after both conversions succeed, and the input has been read by then,
// so both pointers may name the same object.
KcyStatus kcyRtcConvertLocalTimeToSystemTime(const KcyRtcTime* local, KcyRtcTime* utc) {
    if (!local || !utc)
        return KCY_STATUS_ERR_INVALID_PARAM;
    uint64_t file_time = 0;
    if (!plat::CalendarLocalToFileTime(ToCalendar(*local), &file_time)) {
        KCY_REPORT(kcyRtcReportLevel, L"Error: LocalFileTimeToFileTime %lu\n", 87ul);
        return KCY_STATUS_NG;
    }
    plat::LocalTime calendar;
    if (!plat::FileTimeToCalendarUtc(file_time, &calendar)) {
        KCY_REPORT(kcyRtcReportLevel, L"Error: FileTimeToSystemTime %lu\n", 87ul);
        return KCY_STATUS_NG;
    }
    *utc = KcyRtcTime{uint16_t(calendar.year), uint8_t(calendar.month), uint8_t(calendar.day), uint8_t(calendar.hour),
                      uint8_t(calendar.minute), uint8_t(calendar.second), 0};
    return KCY_STATUS_OK;
}

KcyStatus kcyRtcSetLocalTime(const KcyRtcTime* time, KcyAsyncObject* job) {
    if (!time)
        return KCY_STATUS_ERR_INVALID_PARAM;
    if (!g_initialised)
        return KCY_STATUS_ERR_NO_INIT;
    // The UTC form serves only the origin check; the job carries the original local time. In a
    // zone nine hours ahead of UTC, 08:00 on 2010-01-01 is 23:00 UTC the day before and is
    // refused.
    KcyRtcTime utc{};
    if (kcyRtcConvertLocalTimeToSystemTime(time, &utc) != KCY_STATUS_OK)
        return KCY_STATUS_NG;
    if (BeforeOrigin(ToCalendar(utc))) {
        KCY_REPORT(kcyRtcReportLevel, L"pLocalTime is older than origin time.\n");
        return KCY_STATUS_ERR_INVALID_PARAM;
    }
    return Queue(*time, KCY_RTC_KIND_LOCAL, job);
}

KcyStatus kcyRtcSetSystemTime(const KcyRtcTime* time, KcyAsyncObject* job) {
    if (!time)
        return KCY_STATUS_ERR_INVALID_PARAM;
    if (!g_initialised)
        return KCY_STATUS_ERR_NO_INIT;
    // The input is already UTC, so an impossible date ends here as ERR_INVALID_PARAM, while the
    // local variant returns NG when its conversion fails.
    if (BeforeOrigin(ToCalendar(*time))) {
        KCY_REPORT(kcyRtcReportLevel, L"pSystemTime is older than origin time.\n");
        return KCY_STATUS_ERR_INVALID_PARAM;
    }
    return Queue(*time, KCY_RTC_KIND_SYSTEM, job);
}

KcyStatus kcyRtcSetTimeThread(void* params, uint32_t size, uint32_t, uint32_t) {
    if (!params || size != sizeof(SetTimeBlock))
        return KCY_STATUS_NG;
    // Works on its own copy of the block; weekday is not passed on to the clock calls.
    const SetTimeBlock block = *static_cast<SetTimeBlock*>(params);
    const plat::LocalTime calendar{block.year, block.month, block.day, block.hour, block.minute, block.second, 0,
                                   block.milliseconds};
    bool ok = false;
    if (block.kind == KCY_RTC_KIND_SYSTEM) {
        uint64_t file_time = 0;
        // The clock is set twice in a row, and the second pass overwrites ok, so only its result
        // decides the status.
        for (int i = 0; i < 2; ++i)
            ok = plat::CalendarUtcToFileTime(calendar, &file_time) && plat::ClockSetSystemTime(file_time);
    } else if (block.kind == KCY_RTC_KIND_LOCAL) {
        for (int i = 0; i < 2; ++i)
            ok = plat::ClockSetLocalTime(calendar);
    } else {
        KCY_REPORT(kcyRtcReportLevel, L"Error : Invalid argument in kcyRtcSetTimeThread.\n");
        return KCY_STATUS_ERR_INVALID_PARAM;
    }
    if (!ok) {
        KCY_REPORT(kcyRtcReportLevel, L"Error : SetSystemTime. %08x\n", unsigned(plat::LastErrorNumber()));
        return KCY_STATUS_NG;
    }
    return KCY_STATUS_OK;
}
