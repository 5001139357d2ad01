/*
 * Checks the timer's stamps, elapsed times, sleep and calendar arithmetic. A stamp packs seconds
 * and microseconds into 64 bits, and the elapsed-time calls are run on both the packed and the
 * struct form with the same expected results. Stamp tests drive a settable clock that the whole
 * process shares, so it has to be cleared before real time is measured. The calendar tests need no
 * clock.
 */
#include <gtest/gtest.h>

#include <climits>

#include "kclib/kcy_timer.h"
#include "platform/os.h"

namespace {

uint64_t Stamp(uint32_t seconds, uint32_t microseconds) {
    return kcyTimerPack(KcyTimerTime{seconds, microseconds});
}

TEST(KcyTimer, ElapsedTimes) {
    struct Case {
        KcyTimerTime start, now;
        int32_t us;
        int32_t sec;
    };
    // Seconds are whole elapsed seconds, not the difference of the seconds fields: from 5.9 to 6.1
    // the fields differ by 1, but 200,000 microseconds have passed, so the result is 0. A start
    // later than now gives negative results.
    const Case cases[] = {
        {{5, 900000}, {6, 100000}, 200000, 0},
        {{5, 100000}, {7, 100000}, 2000000, 2},
        {{7, 0}, {5, 0}, -2000000, -2},
        // Past 2,147 seconds the microseconds no longer fit: they saturate instead of wrapping.
        {{0, 0}, {2148, 0}, INT32_MAX, 2148},
        {{100, 0}, {3700, 500}, INT32_MAX, 3600},
        {{5000, 0}, {0, 0}, INT32_MIN, -5000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kcyTimerGetElapsedUs(kcyTimerPack(c.start), kcyTimerPack(c.now)), c.us)
            << c.start.seconds << " -> " << c.now.seconds;
        // This form takes the start as two separate numbers and now as a packed stamp.
        EXPECT_EQ(kcyTimerGetElapsedSec(c.start.seconds, c.start.microseconds, kcyTimerPack(c.now)), c.sec);
        EXPECT_EQ(kcTimerGetElapsedUs(&c.start, &c.now), c.us);
        EXPECT_EQ(kcTimerGetElapsedSec(&c.start, &c.now), c.sec);
    }
    const KcyTimerTime t{1, 2};
    EXPECT_EQ(kcTimerGetElapsedUs(nullptr, &t), -1);
    EXPECT_EQ(kcTimerGetElapsedSec(&t, nullptr), -1);
    EXPECT_EQ(kcTimerGetTime(nullptr), nullptr);
    EXPECT_EQ(kcTimerToUint64(&t), Stamp(1, 2));
}

TEST(KcyTimer, StampFollowsTheTestClockWithMicrosecondsBelowOneMillion) {
    struct Case {
        uint64_t ns;
        uint32_t seconds, microseconds;
    };
    // Nanoseconds are cut off, not rounded: 999,999,999 stays in second 0 with 999,999
    // microseconds. The last row is the largest value that 32-bit seconds can hold.
    const Case cases[] = {
        {0, 0, 0},
        {999999999, 0, 999999},
        {1000000000, 1, 0},
        {5000000999, 5, 0},
        {4294967295999999999ull, 4294967295u, 999999},
    };
    for (const Case& c : cases) {
        plat::TestClockSet(c.ns);
        KcyTimerTime now{};
        ASSERT_EQ(kcTimerGetTime(&now), &now);
        EXPECT_EQ(now.seconds, c.seconds) << c.ns;
        EXPECT_EQ(now.microseconds, c.microseconds) << c.ns;
    }
    // Stepping across second boundaries a little at a time.
    plat::TestClockSet(2999000000ull, 0);
    // The clock starts at 2.999 seconds. After 1,287 steps it is at 2.999999999 and the
    // microseconds are 999,999; the next step passes second 3 and they must fall to 0, not reach
    // 1,000,000.
    for (int i = 0; i < 3000; ++i) {
        plat::TestClockAdvance(777);
        const KcyTimerTime now = kcyTimerUnpack(kcyTimerGet());
        ASSERT_LT(now.microseconds, 1000000u);
    }
    plat::TestClockClear();
}

TEST(KcyTimer, SleepWaitsAtLeastTheAskedTime) {
    // Sleeping needs the real clock. The test before may have stopped at a failed assertion
    // without clearing its own.
    plat::TestClockClear();
    const uint64_t start = kcyTimerGet();
    kcyTimerSleep(30);
    // Only the lower bound is checked, since a busy machine may wake the thread later.
    EXPECT_GE(kcyTimerGetElapsedUs(start, kcyTimerGet()), 30000);
}

TEST(KcyTimer, MakeTimeNormalisesTheCalendar) {
    struct Case {
        KcyTimerCalendar in;
        int64_t seconds;
        int32_t day, month, year, weekday, yearday;
    };
    // Months count from 0 and years from 1900, so {29, 1, 115} means 29 February 2015. Weekday 0
    // is Sunday. The -1 inputs show that weekday and yearday are computed, not read.
    const Case cases[] = {
        // 2015-02-29 is 2015-03-01, a Sunday.
        {{0, 0, 0, 29, 1, 115, -1, -1}, 1425168000, 1, 2, 115, 0, 59},
        {{0, 0, 0, 1, 0, 70, -1, -1}, 0, 1, 0, 70, 4, 0},
        {{0, 0, 0, 29, 1, 116, -1, -1}, 1456704000, 29, 1, 116, 1, 59}, // a real leap day
        // Day 0 steps back a month; month 12 is next January; negative seconds borrow.
        {{0, 0, 0, 0, 2, 115, -1, -1}, 1425081600, 28, 1, 115, 6, 58},
        {{0, 0, 0, 1, 12, 115, -1, -1}, 1451606400, 1, 0, 116, 5, 0},
        {{-1, 0, 0, 1, 0, 116, -1, -1}, 1451606399, 31, 11, 115, 4, 364},
        {{0, 0, 0, 1, 1, 100, -1, -1}, 949363200, 1, 1, 100, 2, 31},
    };
    for (const Case& c : cases) {
        // The call rewrites its argument, so it works on a copy.
        KcyTimerCalendar calendar = c.in;
        EXPECT_EQ(kcyTimerMakeTime(&calendar), c.seconds);
        EXPECT_EQ(calendar.day, c.day);
        EXPECT_EQ(calendar.month, c.month);
        EXPECT_EQ(calendar.year, c.year);
        EXPECT_EQ(calendar.weekday, c.weekday);
        EXPECT_EQ(calendar.yearday, c.yearday);
    }
    KcyTimerCalendar before{0, 0, 0, 31, 11, 69, 0, 0};
    EXPECT_EQ(kcyTimerMakeTime(&before), -1);
    // The fields name 1970, but borrowing one second leads to 1969, and times before 1970 return
    // -1.
    KcyTimerCalendar borrow_into_1969{-1, 0, 0, 1, 0, 70, 0, 0};
    EXPECT_EQ(kcyTimerMakeTime(&borrow_into_1969), -1);
    // Fields at their limits must give -1 and not a wrapped date.
    KcyTimerCalendar huge{0, 0, 0, INT32_MAX, INT32_MAX, INT32_MAX, 0, 0};
    EXPECT_EQ(kcyTimerMakeTime(&huge), -1);
    EXPECT_EQ(kcyTimerMakeTime(nullptr), -1);
}

TEST(KcyTimer, LeapYearsAndMonthLengths) {
    EXPECT_TRUE(kcyTimerIsLeapYear(2016));
    EXPECT_TRUE(kcyTimerIsLeapYear(2000));
    // A century is a leap year only when 400 divides it: 2000 is, 1900 is not.
    EXPECT_FALSE(kcyTimerIsLeapYear(1900));
    EXPECT_FALSE(kcyTimerIsLeapYear(2015));
    EXPECT_EQ(kcyTimerGetDaysInMonth(2016, 1), 29);
    EXPECT_EQ(kcyTimerGetDaysInMonth(2015, 1), 28);
    EXPECT_EQ(kcyTimerGetDaysInMonth(2015, 11), 31);
    // Months run from 0 to 11; 12 is out of range and has 0 days.
    EXPECT_EQ(kcyTimerGetDaysInMonth(2015, 12), 0);
}

} // namespace
