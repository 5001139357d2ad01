// kcyRtc: setting the clock on the clock worker (worker type 2), refusing times before
// 2010-01-01 00:00:00 UTC.
//
// Contract
// - The clock is the program's own (platform/wall_clock.h): setting it never changes the host's.
// - Results: 0; KCY_STATUS_NG a conversion or setting failed; KCY_STATUS_ERR_INVALID_PARAM a null
//   argument or a time before the origin; KCY_STATUS_ERR_NO_INIT / _ALREADY_INIT; the queueing
//   results of kcy_async.h. With a request object the setting is queued, without one it runs at
//   once on the caller's thread.
// - A local time is checked in its UTC form (in the current zone); the local fields are what is
//   set.
// - Thread safe.
#pragma once

#include <cstdint>

#include "kclib/kc_status.h"
#include "kclib/kcy_async.h"

struct KcyRtcTime {
    uint16_t year;
    uint8_t month;
    uint8_t day;
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
    uint8_t reserved;
};
static_assert(sizeof(KcyRtcTime) == 8, "a date-time record is 8 bytes");

constexpr uint32_t KCY_RTC_WORKER_TYPE = 2;
constexpr int32_t KCY_RTC_KIND_LOCAL = 128;
constexpr int32_t KCY_RTC_KIND_SYSTEM = 129;

extern int32_t kcyRtcReportLevel;

KcyStatus kcyRtcInit();
KcyStatus kcyRtcExit();
// The same without the module's lock.
KcyStatus kcyRtcInitUnlocked();
KcyStatus kcyRtcExitUnlocked();
KcyStatus kcyRtcConvertLocalTimeToSystemTime(const KcyRtcTime* local, KcyRtcTime* utc);
KcyStatus kcyRtcSetLocalTime(const KcyRtcTime* time, KcyAsyncObject* job);
KcyStatus kcyRtcSetSystemTime(const KcyRtcTime* time, KcyAsyncObject* job);
// The worker body: a 20-byte block of the calendar time (eight 16-bit fields: year, month,
// weekday, day, hour, minute, second, milliseconds) and the kind.
KcyStatus kcyRtcSetTimeThread(void* params, uint32_t size, uint32_t io_result, uint32_t transferred);
