/*
 * Checks, parses, prints, compares and converts calendar timestamps with one-second resolution.
 * Text passes a strict form check before its numbers are read, and kcyTimestampIsValid then
 * decides whether they make a date from 2012 to 2099. Conversions go either through mktime or
 * through the platform calendar type by way of ToCalendar and FromCalendar. Functions that answer
 * with an error code use 0 for success, -2 for bad arguments and -1 for a bad timestamp or failed
 * conversion, while the checks answer 1 or 0.
 */
#include "kclib/kcy_timestamp.h"

#include <cstdio>

#include "kclib/kc_debug.h"

int32_t kcyTimestampReportLevel = 0;

namespace {

const KcyTimestampFormat kFormats[3] = {
    {u"%04u/%02u/%02u %02u:%02u:%02u", 19},
    {u"%04u-%02u-%02uT%02u:%02u:%02u", 19},
    {u"%04u%02u%02u%02u%02u%02u", 14},
};

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// Testing for a multiple of 4 is exact for 2012 to 2099, the years kcyTimestampIsValid lets
// through; widening that range to 2100 would need the century rule. The month must be 1 to 12, as
// it indexes the table.
int DaysInMonth(unsigned year, unsigned month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && year % 4 == 0)
        return 29;
    return kDays[month - 1];
}

// Reads the six numbers of an accepted text: the digits in order, groups of 4, 2, 2, 2, 2, 2.
void ReadNumbers(const char16_t* text, KcyTimestamp* ts) {
    unsigned values[6] = {};
    static const int kWidths[6] = {4, 2, 2, 2, 2, 2};
    const char16_t* p = text;
    for (int i = 0; i < 6; ++i) {
        // Skips separators without watching for the terminator, so the text must already have
        // passed one of the form checks. "2024/03/05 ..." yields 2024, then 3, then 5.
        while (!IsDigit(*p))
            ++p;
        for (int d = 0; d < kWidths[i]; ++d)
            values[i] = values[i] * 10 + static_cast<unsigned>(*p++ - u'0');
    }
    ts->year = static_cast<uint16_t>(values[0]);
    ts->month = static_cast<uint8_t>(values[1]);
    ts->day = static_cast<uint8_t>(values[2]);
    ts->hour = static_cast<uint8_t>(values[3]);
    ts->minute = static_cast<uint8_t>(values[4]);
    ts->second = static_cast<uint8_t>(values[5]);
    ts->pad = 0;
}

// Shared gate for functions that take two timestamps and an output. kcyTimestampGetDayOfWeek
// passes its single timestamp twice.
int32_t CheckPair(const KcyTimestamp* a, const KcyTimestamp* b, const void* out) {
    if (a == nullptr || b == nullptr || out == nullptr) {
        KCY_REPORT(kcyTimestampReportLevel, L"Error: invalid arg.\n");
        return -2;
    }
    if (!kcyTimestampIsValid(a) || !kcyTimestampIsValid(b)) {
        KCY_REPORT(kcyTimestampReportLevel, L"Error: invalid timestamp.\n");
        return -1;
    }
    return 0;
}

plat::LocalTime ToCalendar(const KcyTimestamp& ts) {
    plat::LocalTime t{};
    t.year = ts.year;
    t.month = ts.month;
    t.day = ts.day;
    t.hour = ts.hour;
    t.minute = ts.minute;
    // A leap second of 60 is folded into 59 here and in FromCalendar, since kcyTimestampIsValid
    // accepts seconds only up to 59.
    t.second = ts.second == 60 ? 59 : ts.second;
    return t;
}

void FromCalendar(const plat::LocalTime& t, KcyTimestamp* ts) {
    ts->year = static_cast<uint16_t>(t.year);
    ts->month = static_cast<uint8_t>(t.month);
    ts->day = static_cast<uint8_t>(t.day);
    ts->hour = static_cast<uint8_t>(t.hour);
    ts->minute = static_cast<uint8_t>(t.minute);
    ts->second = static_cast<uint8_t>(t.second == 60 ? 59 : t.second);
    ts->pad = 0;
}

} // namespace

const KcyTimestampFormat* kcyTimestampGetFormat(int32_t id) {
    if (id < 0 || id > 2)
        return nullptr;
    return &kFormats[id];
}

int32_t kcyTimestampIsValid(const KcyTimestamp* ts) {
    if (ts == nullptr) {
        KCY_REPORT(kcyTimestampReportLevel, L"Error: invalid arg.\n");
        return 0;
    }
    if (!(ts->year > 2011 && ts->year < 2100)) {
        KCY_REPORT(kcyTimestampReportLevel, L"Error: year %d is invalid.\n", ts->year);
        return 0;
    }
    if (ts->month < 1 || ts->month > 12) {
        KCY_REPORT(kcyTimestampReportLevel, L"Error: month %d is invalid.\n", ts->month);
        return 0;
    }
    // Has to follow the month check, because DaysInMonth uses the month as an index.
    if (ts->day < 1 || ts->day > DaysInMonth(ts->year, ts->month)) {
        KCY_REPORT(kcyTimestampReportLevel, L"Error: day %d is invalid.\n", ts->day);
        return 0;
    }
    if (ts->hour >= 24) {
        KCY_REPORT(kcyTimestampReportLevel, L"Error: hour %d is invalid.\n", ts->hour);
        return 0;
    }
    if (ts->minute >= 60) {
        KCY_REPORT(kcyTimestampReportLevel, L"Error: minute %d is invalid.\n", ts->minute);
        return 0;
    }
    if (ts->second >= 60) {
        KCY_REPORT(kcyTimestampReportLevel, L"Error: second %d is invalid.\n", ts->second);
        return 0;
    }
    return 1;
}

// Cleared means all six fields are zero, with pad ignored. Such a timestamp is not valid, as its
// year is 0, so callers must test for it separately.
int32_t kcyTimestampIsCleared(const KcyTimestamp* ts) {
    if (ts == nullptr) {
        KCY_REPORT(kcyTimestampReportLevel, L"Error: invalid arg.\n");
        return 0;
    }
    return ts->year == 0 && ts->month == 0 && ts->day == 0 && ts->hour == 0 && ts->minute == 0 &&
                   ts->second == 0
               ? 1
               : 0;
}

// Matches three digit groups joined by the separator, the first of 4 digits or 2: "2024/03/05" or
// "12:34:56". The cursor moves past the match only on success. Since a terminator is no digit, a
// short text ends the scan there instead of being read past.
int32_t kcyTimestampScanDigits(const char16_t** cursor, int32_t long_first, char16_t separator) {
    if (cursor == nullptr || *cursor == nullptr)
        return 0;
    const char16_t* p = *cursor;
    const int first = long_first ? 4 : 2;
    for (int i = 0; i < first; ++i)
        if (!IsDigit(*p++))
            return 0;
    for (int group = 0; group < 2; ++group) {
        if (*p++ != separator)
            return 0;
        for (int i = 0; i < 2; ++i)
            if (!IsDigit(*p++))
                return 0;
    }
    *cursor = p;
    return 1;
}

int32_t kcyTimestampCheckForm(const char16_t* text, char16_t date_separator, char16_t middle_separator,
                              char16_t time_separator) {
    if (text == nullptr)
        return 0;
    const char16_t* p = text;
    if (!kcyTimestampScanDigits(&p, 1, date_separator))
        return 0;
    if (*p++ != middle_separator)
        return 0;
    if (!kcyTimestampScanDigits(&p, 0, time_separator))
        return 0;
    // Anything after the seconds, even a space, makes the text unacceptable.
    return *p == 0 ? 1 : 0;
}

int32_t kcyTimestampCheckSlashForm(const char16_t* text) {
    return kcyTimestampCheckForm(text, u'/', u' ', u':');
}

int32_t kcyTimestampCheckIsoForm(const char16_t* text) {
    return kcyTimestampCheckForm(text, u'-', u'T', u':');
}

int32_t kcyTimestampCheckDigitForm(const char16_t* text) {
    if (text == nullptr)
        return 0;
    // Stops at the first non-digit, terminator included, so text[14] is read only after 14 digits.
    for (int i = 0; i < 14; ++i)
        if (!IsDigit(text[i]))
            return 0;
    return text[14] == 0 ? 1 : 0;
}

int32_t kcyTimestampConvertFromString(const char16_t* text, KcyTimestamp* ts, int32_t format_id) {
    if (text == nullptr || ts == nullptr) {
        KCY_REPORT(kcyTimestampReportLevel, L"Error: invalid arg.\n");
        return -2;
    }
    int32_t accepted = 0;
    switch (format_id) {
    case 0:
        accepted = kcyTimestampCheckSlashForm(text);
        break;
    case 1:
        accepted = kcyTimestampCheckIsoForm(text);
        break;
    case 2:
        accepted = kcyTimestampCheckDigitForm(text);
        break;
    default:
        KCY_REPORT(kcyTimestampReportLevel, L"Error: invalid arg.\n");
        return -2;
    }
    if (!accepted) {
        KCY_REPORT(kcyTimestampReportLevel, L"Error: wszSrc format is invalid.\n");
        return -2;
    }
    // Fills ts before the validity check, so a well-formed but impossible date such as 2024/02/30
    // returns -1 and leaves those numbers in ts. A rejected form leaves ts unchanged.
    ReadNumbers(text, ts);
    if (!kcyTimestampIsValid(ts)) {
        KCY_REPORT(kcyTimestampReportLevel, L"Error: invalid timestamp.\n");
        return -1;
    }
    return 0;
}

// Validity is required because it also fixes the printed width: a four-digit year and two-digit
// fields always fill exactly format->length characters. The buffer is left untouched on failure.
int32_t kcyTimestampConvertToString(const KcyTimestamp* ts, char16_t* buffer, uint32_t buffer_length,
                                    int32_t format_id) {
    const KcyTimestampFormat* format = kcyTimestampGetFormat(format_id);
    if (ts == nullptr || buffer == nullptr || format == nullptr) {
        KCY_REPORT(kcyTimestampReportLevel, L"Error: invalid arg.\n");
        return -2;
    }
    if (!kcyTimestampIsValid(ts)) {
        KCY_REPORT(kcyTimestampReportLevel, L"Error: invalid timestamp.\n");
        return -1;
    }
    // buffer_length counts char16_t units including the terminator, so formats 0 and 1 need 20 and
    // format 2 needs 15.
    if (buffer_length < format->length + 1) {
        KCY_REPORT(kcyTimestampReportLevel, L"Error: buf size is too small. need size id %d.\n",
                   static_cast<int>(format->length));
        return -2;
    }
    // snprintf cannot take the char16_t patterns in kFormats, so these repeat them in plain char.
    // Both tables must keep the same order and lengths, and the order must match the cases in
    // kcyTimestampConvertFromString.
    static const char* const kNarrow[3] = {"%04u/%02u/%02u %02u:%02u:%02u", "%04u-%02u-%02uT%02u:%02u:%02u",
                                           "%04u%02u%02u%02u%02u%02u"};
    char text[32];
    std::snprintf(text, sizeof text, kNarrow[format_id], static_cast<unsigned>(ts->year),
                  static_cast<unsigned>(ts->month), static_cast<unsigned>(ts->day),
                  static_cast<unsigned>(ts->hour), static_cast<unsigned>(ts->minute),
                  static_cast<unsigned>(ts->second));
    // The text is plain ASCII, so widening each char gives the right UTF-16 unit.
    uint32_t i = 0;
    for (; i < format->length; ++i)
        buffer[i] = static_cast<char16_t>(text[i]);
    buffer[i] = 0;
    return 0;
}

// The sign tells where b lies relative to a: 1 when b is later, -1 when it is earlier, the same
// direction as kcyTimestampDiff.
int32_t kcyTimestampCompare(const KcyTimestamp* a, const KcyTimestamp* b, int32_t* result) {
    const int32_t check = CheckPair(a, b, result);
    if (check != 0)
        return check;
    // Packs the fields with the year highest and the seconds lowest, each in its own bits, so one
    // integer comparison orders the dates.
    const uint64_t ka = (uint64_t{a->year} << 40) | (uint64_t{a->month} << 32) | (uint64_t{a->day} << 24) |
                        (uint64_t{a->hour} << 16) | (uint64_t{a->minute} << 8) | a->second;
    const uint64_t kb = (uint64_t{b->year} << 40) | (uint64_t{b->month} << 32) | (uint64_t{b->day} << 24) |
                        (uint64_t{b->hour} << 16) | (uint64_t{b->minute} << 8) | b->second;
    *result = kb < ka ? -1 : (kb == ka ? 0 : 1);
    return 0;
}

// Gives b minus a in seconds. Both are read as local time, so a daylight saving change between
// them counts: noon to noon across it is 23 or 25 hours where the clock shifts by one hour.
int32_t kcyTimestampDiff(const KcyTimestamp* a, const KcyTimestamp* b, int64_t* seconds) {
    const int32_t check = CheckPair(a, b, seconds);
    if (check != 0)
        return check;
    int64_t ta = 0;
    int64_t tb = 0;
    kcyTimestampConvertToTime(a, nullptr, &ta);
    kcyTimestampConvertToTime(b, nullptr, &tb);
    *seconds = tb - ta;
    return 0;
}

int32_t kcyTimestampGetDayOfWeek(const KcyTimestamp* ts, int32_t* day) {
    const int32_t check = CheckPair(ts, ts, day);
    if (check != 0)
        return check;
    int y = ts->year;
    int m = ts->month;
    // January and February count as months 13 and 14 of the previous year, which puts the leap day
    // at the end of the counted year. For 1 January 2024, y = 2023 and m = 13 give 1 + 2023 + 505
    // - 20 + 5 + 35 = 2549, and 2549 % 7 = 1, Monday, with Sunday as 0.
    if (m < 3) {
        y -= 1;
        m += 12;
    }
    *day = (ts->day + y + y / 4 - y / 100 + y / 400 + (13 * m + 8) / 5) % 7;
    return 0;
}

// Reads the timestamp as local time; either output may be null. There is no validity check, and
// mktime normalises fields that are out of range, so calendar can differ from ts. It also receives
// the weekday and day of the year that mktime works out.
int32_t kcyTimestampConvertToTime(const KcyTimestamp* ts, struct tm* calendar, int64_t* seconds) {
    if (ts == nullptr)
        return -2;
    struct tm t {};
    t.tm_year = ts->year - 1900;
    t.tm_mon = ts->month - 1;
    t.tm_mday = ts->day;
    t.tm_hour = ts->hour;
    t.tm_min = ts->minute;
    t.tm_sec = ts->second;
    // A negative value lets mktime decide whether daylight saving applies on that date.
    t.tm_isdst = -1;
    tzset();
    const time_t value = mktime(&t);
    if (calendar != nullptr)
        *calendar = t;
    if (seconds != nullptr)
        *seconds = static_cast<int64_t>(value);
    return 0;
}

// Takes the timestamp as UTC and leaves range checking to the platform call, unlike
// kcyTimestampConvertToErrorTime, which takes it as local time and validates it first.
int32_t kcyTimestampConvertToFileTime(const KcyTimestamp* ts, uint64_t* filetime) {
    if (ts == nullptr || filetime == nullptr) {
        KCY_REPORT(kcyTimestampReportLevel, L"Error: invalid arg.\n");
        return -2;
    }
    uint64_t value = 0;
    if (!plat::CalendarUtcToFileTime(ToCalendar(*ts), &value)) {
        KCY_REPORT(kcyTimestampReportLevel, L"Error: convert system time to file time.\n");
        return -1;
    }
    *filetime = value;
    return 0;
}

// The result is not checked against the 2012 to 2099 range, so callers that need a valid timestamp
// must call kcyTimestampIsValid themselves.
int32_t kcyTimestampConvertFromFileTime(uint64_t filetime, KcyTimestamp* ts) {
    if (ts == nullptr) {
        KCY_REPORT(kcyTimestampReportLevel, L"Error: invalid arg.\n");
        return -2;
    }
    plat::LocalTime t{};
    if (!plat::FileTimeToCalendarUtc(filetime, &t)) {
        KCY_REPORT(kcyTimestampReportLevel, L"Error: convert file time to system time. ErrCode %u.\n",
                   static_cast<unsigned>(plat::kErrorInvalidParameter));
        return -1;
    }
    FromCalendar(t, ts);
    return 0;
}

// The result is a UTC file time made from local time; kcyTimestampConvertFromErrorTime goes the
// other way.
int32_t kcyTimestampConvertToErrorTime(const KcyTimestamp* ts, uint64_t* error_time) {
    if (ts == nullptr || error_time == nullptr) {
        KCY_REPORT(kcyTimestampReportLevel, L"Error: invalid arg.\n");
        return -2;
    }
    if (!kcyTimestampIsValid(ts)) {
        KCY_REPORT(kcyTimestampReportLevel, L"Error: invalid timestamp.\n");
        return -1;
    }
    uint64_t value = 0;
    if (!plat::CalendarLocalToFileTime(ToCalendar(*ts), &value)) {
        KCY_REPORT(kcyTimestampReportLevel, L"Error: convert local time to UTC. ErrCode %u.\n",
                   static_cast<unsigned>(plat::kErrorInvalidParameter));
        return -1;
    }
    *error_time = value;
    return 0;
}

int32_t kcyTimestampConvertFromErrorTime(uint64_t error_time, KcyTimestamp* ts) {
    if (ts == nullptr) {
        KCY_REPORT(kcyTimestampReportLevel, L"Error: invalid arg.\n");
        return -2;
    }
    plat::LocalTime t{};
    if (!plat::FileTimeToCalendarLocal(error_time, &t)) {
        KCY_REPORT(kcyTimestampReportLevel, L"Error: convert UTC to local time. ErrCode %u.\n",
                   static_cast<unsigned>(plat::kErrorInvalidParameter));
        return -1;
    }
    FromCalendar(t, ts);
    // ts has already been overwritten here, so after this -1 it holds the out-of-range date.
    if (!kcyTimestampIsValid(ts)) {
        KCY_REPORT(kcyTimestampReportLevel, L"Error: invalid timestamp.\n");
        return -1;
    }
    return 0;
}

int32_t kcyTimestampConvertFromSystemTime(const plat::LocalTime* system_time, KcyTimestamp* ts) {
    if (system_time == nullptr || ts == nullptr)
        return -2;
    FromCalendar(*system_time, ts);
    return 0;
}

int32_t kcyTimestampConvertToSystemTime(const KcyTimestamp* ts, plat::LocalTime* system_time) {
    if (ts == nullptr || system_time == nullptr)
        return -2;
    // ToCalendar builds a fresh struct and a timestamp carries no weekday, so the caller's value
    // is saved and put back rather than computed from the date.
    const int weekday = system_time->weekday;
    *system_time = ToCalendar(*ts);
    system_time->weekday = weekday;
    system_time->milliseconds = 0;
    return 0;
}
