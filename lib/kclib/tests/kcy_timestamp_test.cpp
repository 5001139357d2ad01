/*
 * Checks timestamps from validity rules through text forms to comparison and conversion into other
 * time formats. The calls share a status scheme: 0 for success, -1 for a timestamp that is not
 * acceptable and -2 for a bad argument or malformed text. Conversions are mostly tested as round
 * trips, comparing whole structs byte for byte. Tests that depend on the time zone hold a UtcZone
 * object, which changes the environment of the process until it goes out of scope.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstring>
#include <string>

#include "kclib/kcy_timestamp.h"
#include "kclib_testing.h"

namespace {

// Builds a timestamp without checking it, so tests can make invalid ones. The arguments are
// narrowed to the field widths and have to fit them. The last field is set to 0, which the byte
// comparisons below count on.
KcyTimestamp Ts(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return KcyTimestamp{uint16_t(y), uint8_t(mo), uint8_t(d), uint8_t(h), uint8_t(mi), uint8_t(s), 0};
}

// Keeps the process's zone at UTC for the test's life.
class UtcZone {
public:
    // The old value is copied into a string because setenv may invalidate the pointer from getenv.
    // The flag tells an unset variable from one that was set, and the destructor restores either
    // state. tzset makes the C library take up the change.
    UtcZone() {
        const char* old = getenv("TZ");
        m_had = old != nullptr;
        if (m_had)
            m_old = old;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    ~UtcZone() {
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool m_had = false;
    std::string m_old;
};

TEST(KcyTimestamp, ValidityRules) {
    struct Case {
        KcyTimestamp ts;
        int valid;
        const char* message;
    };
    // Years from 2012 to 2099 are valid, and the day is checked against its month: 29 February
    // passes in 2012 but not in 2013. Each invalid row breaks one field, so the message must name
    // that field.
    const Case cases[] = {
        {Ts(2012, 2, 29), 1, ""},
        {Ts(2013, 2, 29), 0, "day 29 is invalid"},
        {Ts(2011, 12, 31), 0, "year 2011 is invalid"},
        {Ts(2100, 1, 1), 0, "year 2100 is invalid"},
        {Ts(2099, 12, 31, 23, 59, 59), 1, ""},
        {Ts(2015, 0, 1), 0, "month 0 is invalid"},
        {Ts(2015, 4, 31), 0, "day 31 is invalid"},
        {Ts(2015, 5, 0), 0, "day 0 is invalid"},
        {Ts(2015, 5, 1, 24), 0, "hour 24 is invalid"},
        {Ts(2015, 5, 1, 0, 60), 0, "minute 60 is invalid"},
        {Ts(2015, 5, 1, 0, 0, 60), 0, "second 60 is invalid"},
    };
    kcyTimestampReportLevel = 1;
    for (const Case& c : cases) {
        // A new capture for each row keeps a message from an earlier row from satisfying this one.
        kclibtest::ReportCapture capture;
        EXPECT_EQ(kcyTimestampIsValid(&c.ts), c.valid) << c.message;
        EXPECT_NE(capture.Text().find(c.message), std::string::npos) << capture.Text();
    }
    kcyTimestampReportLevel = 0;
    EXPECT_EQ(kcyTimestampIsValid(nullptr), 0);
    const KcyTimestamp cleared{};
    // Cleared means that the fields are all zero; a single second already ends that. Null counts
    // as neither valid nor cleared.
    EXPECT_EQ(kcyTimestampIsCleared(&cleared), 1);
    const KcyTimestamp one = Ts(0, 0, 0, 0, 0, 1);
    EXPECT_EQ(kcyTimestampIsCleared(&one), 0);
    EXPECT_EQ(kcyTimestampIsCleared(nullptr), 0);
}

TEST(KcyTimestamp, TextForms) {
    struct Case {
        const char16_t* text;
        int32_t format;
        int32_t result;
    };
    // Format 0 uses slashes and a space, 1 uses dashes and a T, 2 is digits alone. The text must
    // match in full: 13 or 15 digits, a trailing Z or a one-digit month all give -2. A text that
    // matches but names no real date gives -1.
    const Case cases[] = {
        {u"20150204020740", 2, 0},
        {u"2015020402074", 2, -2},
        {u"201502040207401", 2, -2},
        {u"2015-02-04T02:07:40", 1, 0},
        {u"2015-02-04T02:07:40Z", 1, -2},
        {u"2015/02/04 02:07:40", 0, 0},
        {u"2015/02/04T02:07:40", 0, -2},
        {u"2015-02-04 02:07:40", 1, -2},
        {u"20150204020740", 3, -2},
        {u"20150204020740", -1, -2},
        {u"20130229000000", 2, -1},  // well formed, not a date
        {u"2015/2/04 02:07:40", 0, -2},
    };
    for (const Case& c : cases) {
        KcyTimestamp ts{};
        EXPECT_EQ(kcyTimestampConvertFromString(c.text, &ts, c.format), c.result)
            << kclibtest::Narrow(c.text) << " format " << c.format;
        if (c.result == 0) {
            const KcyTimestamp want = Ts(2015, 2, 4, 2, 7, 40);
            // Compares the whole struct, so the last field has to come out as 0 as well.
            EXPECT_EQ(std::memcmp(&ts, &want, sizeof ts), 0);
        }
    }
    KcyTimestamp ts{};
    EXPECT_EQ(kcyTimestampConvertFromString(nullptr, &ts, 2), -2);
    EXPECT_EQ(kcyTimestampConvertFromString(u"20150204020740", nullptr, 2), -2);
}

// Buffer sizes here count characters, not bytes, and include the terminator: formats 0 and 1 take
// 19 + 1 = 20, format 2 takes 14 + 1 = 15. One less is refused.
TEST(KcyTimestamp, FormatsIntoBuffersOfTheirSize) {
    const KcyTimestamp ts = Ts(2015, 2, 4, 2, 7, 40);
    char16_t buffer[32];
    EXPECT_EQ(kcyTimestampConvertToString(&ts, buffer, 19, 0), -2);
    ASSERT_EQ(kcyTimestampConvertToString(&ts, buffer, 20, 0), 0);
    EXPECT_EQ(std::u16string(buffer), u"2015/02/04 02:07:40");
    ASSERT_EQ(kcyTimestampConvertToString(&ts, buffer, 20, 1), 0);
    EXPECT_EQ(std::u16string(buffer), u"2015-02-04T02:07:40");
    EXPECT_EQ(kcyTimestampConvertToString(&ts, buffer, 14, 2), -2);
    ASSERT_EQ(kcyTimestampConvertToString(&ts, buffer, 15, 2), 0);
    EXPECT_EQ(std::u16string(buffer), u"20150204020740");
    // An unknown format is a bad argument however large the buffer is.
    EXPECT_EQ(kcyTimestampConvertToString(&ts, buffer, 32, 3), -2);
    const KcyTimestamp bad = Ts(2013, 2, 29);
    // The timestamp is validated before it is formatted, so 29 February 2013 is not written out.
    EXPECT_EQ(kcyTimestampConvertToString(&bad, buffer, 32, 2), -1);
    EXPECT_EQ(kcyTimestampConvertToString(nullptr, buffer, 32, 2), -2);
}

TEST(KcyTimestamp, CompareDiffAndWeekday) {
    // Fixes the zone so that the expected second counts do not depend on the machine.
    UtcZone zone;
    const KcyTimestamp a = Ts(2015, 1, 1, 0, 0, 0);
    const KcyTimestamp b = Ts(2015, 1, 1, 0, 0, 1);
    int32_t result = 99;
    ASSERT_EQ(kcyTimestampCompare(&a, &b, &result), 0);
    // The sign speaks for the second argument: 1 when it is later than the first, -1 when it is
    // earlier.
    EXPECT_EQ(result, 1);
    ASSERT_EQ(kcyTimestampCompare(&b, &a, &result), 0);
    EXPECT_EQ(result, -1);
    ASSERT_EQ(kcyTimestampCompare(&a, &a, &result), 0);
    EXPECT_EQ(result, 0);
    const KcyTimestamp invalid = Ts(2011, 1, 1);
    // An invalid timestamp gives -1 and a null pointer -2, whatever the other argument holds.
    EXPECT_EQ(kcyTimestampCompare(&a, &invalid, &result), -1);
    EXPECT_EQ(kcyTimestampCompare(&a, nullptr, &result), -2);

    const KcyTimestamp later = Ts(2015, 3, 1, 0, 0, 0);
    int64_t seconds = 0;
    ASSERT_EQ(kcyTimestampDiff(&a, &later, &seconds), 0);
    // January has 31 days and February 2015 has 28, which makes 59 days. As with the comparison,
    // the result is the second argument minus the first.
    EXPECT_EQ(seconds, int64_t{59} * 86400);
    ASSERT_EQ(kcyTimestampDiff(&later, &a, &seconds), 0);
    EXPECT_EQ(seconds, -int64_t{59} * 86400);

    struct Day {
        KcyTimestamp ts;
        int32_t weekday;
    };
    // Weekdays count from 0 for Sunday, so Thursday, 1 January 2015, is 4.
    const Day days[] = {{Ts(2015, 1, 1), 4}, {Ts(2012, 2, 29), 3}, {Ts(2015, 2, 4), 3}, {Ts(2016, 1, 3), 0}};
    for (const Day& d : days) {
        int32_t weekday = -1;
        ASSERT_EQ(kcyTimestampGetDayOfWeek(&d.ts, &weekday), 0);
        EXPECT_EQ(weekday, d.weekday) << d.ts.year << "-" << int(d.ts.month) << "-" << int(d.ts.day);
    }
    int32_t weekday = 0;
    EXPECT_EQ(kcyTimestampGetDayOfWeek(&invalid, &weekday), -1);
}

TEST(KcyTimestamp, FileAndErrorTimes) {
    UtcZone zone;
    const KcyTimestamp ts = Ts(2015, 2, 4, 2, 7, 40);
    uint64_t filetime = 0;
    ASSERT_EQ(kcyTimestampConvertToFileTime(&ts, &filetime), 0);
    // 2015-02-04 02:07:40 UTC is 1423015660 seconds after 1970.
    EXPECT_EQ(filetime, plat::kFileTimeUnixEpoch + uint64_t{1423015660} * 10000000u);
    KcyTimestamp back{};
    ASSERT_EQ(kcyTimestampConvertFromFileTime(filetime, &back), 0);
    EXPECT_EQ(std::memcmp(&back, &ts, sizeof ts), 0);

    // A record the system refuses leaves the output alone.
    const KcyTimestamp refused[] = {Ts(2015, 1, 32), Ts(1600, 1, 1), Ts(2015, 13, 1), Ts(2015, 1, 1, 24)};
    for (const KcyTimestamp& r : refused) {
        // The preset value shows whether a refused conversion touched its output.
        uint64_t out = 1234;
        EXPECT_EQ(kcyTimestampConvertToFileTime(&r, &out), -1);
        EXPECT_EQ(out, 1234u);
    }
    // A leap second reads as second 59.
    const KcyTimestamp leap = Ts(2015, 6, 30, 23, 59, 60);
    // This conversion is looser than the validity check, which rejects second 60.
    ASSERT_EQ(kcyTimestampConvertToFileTime(&leap, &filetime), 0);
    ASSERT_EQ(kcyTimestampConvertFromFileTime(filetime, &back), 0);
    EXPECT_EQ(back.second, 59);

    uint64_t error_time = 0;
    ASSERT_EQ(kcyTimestampConvertToErrorTime(&ts, &error_time), 0);
    ASSERT_EQ(kcyTimestampConvertFromErrorTime(error_time, &back), 0);
    EXPECT_EQ(std::memcmp(&back, &ts, sizeof ts), 0);
    const KcyTimestamp invalid = Ts(2013, 2, 29);
    // Unlike the file time conversion, this one applies the validity rules to its input.
    EXPECT_EQ(kcyTimestampConvertToErrorTime(&invalid, &error_time), -1);
    // 2001 is a real time but not a valid timestamp.
    EXPECT_EQ(kcyTimestampConvertFromErrorTime(plat::kFileTimeUnixEpoch + uint64_t{978307200} * 10000000u, &back),
              -1);
    EXPECT_EQ(kcyTimestampConvertFromErrorTime(0, nullptr), -2);
}

TEST(KcyTimestamp, SystemTimeCopies) {
    plat::LocalTime st{};
    // The conversion has no weekday to give, so the old one must stay; the milliseconds are reset
    // to 0. The second, 60, is brought down to 59.
    st.weekday = 6;
    st.milliseconds = 500;
    const KcyTimestamp ts = Ts(2015, 2, 4, 2, 7, 60);
    ASSERT_EQ(kcyTimestampConvertToSystemTime(&ts, &st), 0);
    EXPECT_EQ(st.second, 59);
    EXPECT_EQ(st.weekday, 6);
    EXPECT_EQ(st.milliseconds, 0);
    KcyTimestamp back{};
    ASSERT_EQ(kcyTimestampConvertFromSystemTime(&st, &back), 0);
    EXPECT_EQ(back.year, 2015);
    EXPECT_EQ(back.second, 59);
}

} // namespace
