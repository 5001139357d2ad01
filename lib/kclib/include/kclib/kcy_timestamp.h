// kcyTimestamp: the compact second-resolution calendar record of the application-image code,
// its range check, its three text forms and its conversions to and from the system's times.
//
// Contract
// - A timestamp is valid when its year lies from 2012 to 2099, its month from 1 to 12, its day
//   within the month (February has 29 days in years divisible by 4), its hour below 24 and its
//   minute and second below 60. It is cleared when all six fields are 0.
// - Texts are UTF-16. Format 0 is "YYYY/MM/DD hh:mm:ss", 1 "YYYY-MM-DDThh:mm:ss" (both 19
//   characters), 2 fourteen digits "YYYYMMDDhhmmss"; any other format id answers -2.
// - Results: 0 success; -1 invalid timestamp or refused system conversion; -2 bad argument,
//   text in the wrong form or buffer too small. Nothing changes on failure except the output
//   record of a text conversion, which keeps what was read before the check failed.
// - File times count 100 ns from 1601-01-01 UTC; error times are the UTC file time of a local
//   timestamp. Conversions take the time zone of `TZ` at each call.
// - Stateless and thread safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "platform/os.h"

struct KcyTimestamp {
    uint16_t year;
    uint8_t month;
    uint8_t day;
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
    uint8_t pad;
};
static_assert(sizeof(KcyTimestamp) == 8, "timestamp record layout");

struct KcyTimestampFormat {
    const char16_t* form;  // print form with %04u/%02u conversions
    uint32_t length;       // characters of the text, without the terminator
};

extern int32_t kcyTimestampReportLevel;

// The row of a format id, or null for an id outside 0 to 2.
const KcyTimestampFormat* kcyTimestampGetFormat(int32_t id);

int32_t kcyTimestampIsValid(const KcyTimestamp* ts);
int32_t kcyTimestampIsCleared(const KcyTimestamp* ts);
int32_t kcyTimestampConvertFromString(const char16_t* text, KcyTimestamp* ts, int32_t format_id);
// `buffer_length` counts characters.
int32_t kcyTimestampConvertToString(const KcyTimestamp* ts, char16_t* buffer, uint32_t buffer_length,
                                    int32_t format_id);
// result: -1 when b is earlier than a, 0 when equal, 1 when b is later.
int32_t kcyTimestampCompare(const KcyTimestamp* a, const KcyTimestamp* b, int32_t* result);
// seconds = b - a, both read as local times.
int32_t kcyTimestampDiff(const KcyTimestamp* a, const KcyTimestamp* b, int64_t* seconds);
// 0 = Sunday to 6 = Saturday.
int32_t kcyTimestampGetDayOfWeek(const KcyTimestamp* ts, int32_t* day);
// The local calendar record normalised by mktime and the seconds since 1970 UTC, to whichever
// pointer is not null. No validity check; always 0.
int32_t kcyTimestampConvertToTime(const KcyTimestamp* ts, struct tm* calendar, int64_t* seconds);
// The fields taken as they are (no zone conversion). -1, output unchanged, when the system
// refuses the record (year before 1601, month, day, hour or minute out of range; a second of 60
// counts as 59).
int32_t kcyTimestampConvertToFileTime(const KcyTimestamp* ts, uint64_t* filetime);
int32_t kcyTimestampConvertFromFileTime(uint64_t filetime, KcyTimestamp* ts);
int32_t kcyTimestampConvertToErrorTime(const KcyTimestamp* ts, uint64_t* error_time);
int32_t kcyTimestampConvertFromErrorTime(uint64_t error_time, KcyTimestamp* ts);
// Field copies (milliseconds 0 on the way out, the weekday left as it is, a second of 60
// becomes 59); always 0 for non-null pointers, -2 otherwise.
int32_t kcyTimestampConvertFromSystemTime(const plat::LocalTime* system_time, KcyTimestamp* ts);
int32_t kcyTimestampConvertToSystemTime(const KcyTimestamp* ts, plat::LocalTime* system_time);

// Text checks of formats 0, 1 and 2 (1 accepted, 0 refused), and the general form of 0 and 1.
int32_t kcyTimestampCheckSlashForm(const char16_t* text);
int32_t kcyTimestampCheckIsoForm(const char16_t* text);
int32_t kcyTimestampCheckDigitForm(const char16_t* text);
int32_t kcyTimestampCheckForm(const char16_t* text, char16_t date_separator, char16_t middle_separator,
                              char16_t time_separator);
// Reads 4 digits (long_first) or 2, then twice the separator followed by 2 digits; advances the
// cursor and answers 1, or 0 when the text does not have that form.
int32_t kcyTimestampScanDigits(const char16_t** cursor, int32_t long_first, char16_t separator);
