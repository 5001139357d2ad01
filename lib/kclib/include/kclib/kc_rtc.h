// kcRtc: the cabinet's clock and time zone, kept in system-data record 8, with a continuous time
// that does not jump when the clock is set.
//
// Contract
// - Results: 0; 1 a request is pending (nothing done); -1 a conversion or the clock layer
//   failed; -2 bad argument; -3 not initialised; -4 already initialised; -5 backup, record or
//   zone failure; -8 the backup layer is not initialised (kcRtcInit only).
// - Time values are seconds since 1970-01-01 in the reckoning of the clock in question (UTC for
//   the system clock). KcRtcTime: second 60 stands for a leap second and counts as 59; month at
//   most 12, day 31, hour 23, minute 59 pass validation (0 fails in the conversion).
// - The clock and zone are the program's own (platform/wall_clock.h): setting them never
//   changes the host's. A set zone is the record's bias with standard bias 0 and daylight bias
//   -60; the server bias never reaches the clock.
// - Settings come as synchronous calls and as requests that kcRtcUpdate finishes; while one is
//   pending every setting answers 1, and the time readers count from the moment it began.
// - Not thread safe: all calls from one thread (the game's main thread).
#pragma once

#include <cstdint>

#include "kclib/kc_status.h"
#include "kclib/kcy_rtc.h"
#include "platform/os.h"
#include "platform/wall_clock.h"

struct KcRtcTime {
    uint16_t year;
    uint8_t month;
    uint8_t day;
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
    uint8_t reserved;
};
static_assert(sizeof(KcRtcTime) == 8, "a date-time record is 8 bytes");

struct KcRtcZoneRule {
    uint8_t month; // 0: no daylight saving
    uint8_t occurrence;
    uint8_t weekday;
    uint8_t hour;
    uint8_t minute;
    uint8_t reserved[3];
};

struct KcRtcTimeZone {
    KcRtcZoneRule daylight;
    KcRtcZoneRule standard;
    int32_t bias;
    int32_t server_bias;
};
static_assert(sizeof(KcRtcTimeZone) == 24, "the zone record is 24 bytes");

// System-data record 8.
struct KcRtcClockRecord {
    uint32_t crc;
    uint32_t zero;
    KcRtcZoneRule daylight;
    KcRtcZoneRule standard;
    int32_t bias;        // UTC = local + bias (minutes)
    int32_t server_bias; // UTC = server time + server bias
    int64_t sync_time;   // UTC seconds of the last server setting, 0 none
    uint8_t reserved[472];
};
static_assert(sizeof(KcRtcClockRecord) == 512, "the clock record is 512 bytes");

constexpr int32_t KC_RTC_ERR_BACKUP = -5;
constexpr int32_t KC_RTC_ERR_BACKUP_NO_INIT = -8;

extern int32_t kcRtcReportLevel;

int32_t kcRtcInit();
int32_t kcRtcExit();
int32_t kcRtcUpdate();
int32_t kcRtcGetResult();
int32_t kcRtcIsInit();

int64_t kcRtcGetContinuousTime(KcRtcTime* time);
int64_t kcRtcGetServerTime(KcRtcTime* time, int32_t* synchronised);
int32_t kcRtcGetTimeZone(KcRtcTimeZone* zone);
int32_t kcRtcIsServerSync(int64_t sync_time);

int32_t kcRtcSetLocationTime(int64_t seconds, const KcRtcTime* time);
int32_t kcRtcRequestLocationTime(int64_t seconds, const KcRtcTime* time);
int32_t kcRtcSetServerTime(int64_t seconds, const KcRtcTime* time, int32_t bias, int32_t server_bias);
int32_t kcRtcRequestServerTime(int64_t seconds, const KcRtcTime* time, int32_t bias, int32_t server_bias);
int32_t kcRtcSetClockSetting(KcRtcTime time, KcRtcClockRecord record);
int32_t kcRtcRequestClockSetting(KcRtcTime time, KcRtcClockRecord record);
int32_t kcRtcSetSysClockSetting(KcRtcTime time, KcRtcClockRecord record);
int32_t kcRtcRequestSysClockSetting(KcRtcTime time, KcRtcClockRecord record);
int32_t kcRtcStartupTimeZone();
int32_t kcRtcRequestStartupTimeZone();

// Building blocks.
int32_t kcRtcSetClockAndTimeZone(plat::LocalTime local, const plat::ClockTimeZone* zone, int32_t async);
int32_t kcRtcSetContinuousClockAndTimeZone(KcRtcTime time, const KcRtcClockRecord* record, int32_t local,
                                           int32_t async);
int32_t kcRtcSetTime(int64_t seconds, const KcRtcTime* time, int32_t local, int32_t async);
int32_t kcRtcSetTimezoneInformation(const plat::ClockTimeZone* zone);
int32_t kcRtcRestoreTimeZone();
int32_t kcRtcUpdateTime();
int32_t kcRtcUpdateTimeZone(const KcRtcClockRecord* record);
int32_t kcRtcUpdateContinuousClockAndTimeZone(KcRtcClockRecord* record, int32_t clear);
// The zone a record sets.
plat::ClockTimeZone kcRtcMakeTimeZone(const KcRtcClockRecord* record);

// Conversions. The calendar ones of KcRtcTime need the module; the last two do not.
int32_t kcRtcConvertRtcTimeToKCY(const KcRtcTime* time, KcyRtcTime* out);
int32_t kcRtcConvertStructToTimet(const KcRtcTime* time, int64_t* seconds);
int32_t kcRtcConvertTimetToStruct(int64_t seconds, KcRtcTime* time);
int32_t kcRtcConvertSystemToTimet(const plat::LocalTime* time, int64_t* seconds);
int32_t kcRtcConvertTimetToSystem(int64_t seconds, plat::LocalTime* time);
