// The program's own clock offset and time zone of rules, and their keeping in the state folder.
#include "platform/os.h"
#include "platform/wall_clock.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// Sets a zone or a time through the plat clock calls and checks the conversions and the current
// time that come back, first within one process, then after a reload, then in a child process. The
// clock setting is shared by the whole process, so each fixture test gets a fresh state folder
// through VELOTREK_STATE_DIR, and TearDown restores the variable, deletes the folder and reloads,
// in that order. The same variable lets the child find what its parent stored. Expected instants
// are given in UTC, apart from the zone under test.
class WallClockTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* base = std::getenv("TMPDIR");
        m_root = std::string(base && *base ? base : "/tmp") + "/velotrek-clock-XXXXXX";
        // mkdtemp replaces the six X characters in place, so m_root holds the real folder name
        // afterwards.
        ASSERT_NE(mkdtemp(m_root.data()), nullptr);
        const char* old = std::getenv("VELOTREK_STATE_DIR");
        m_had = old != nullptr;
        if (old) {
            m_old = old;
        }
        setenv("VELOTREK_STATE_DIR", m_root.c_str(), 1);
    }
    void TearDown() override {
        if (m_had) {
            setenv("VELOTREK_STATE_DIR", m_old.c_str(), 1);
        } else {
            unsetenv("VELOTREK_STATE_DIR");
        }
        std::system(("rm -rf '" + m_root + "'").c_str());
        plat::ClockReload();
    }
    // A failed conversion is reported by EXPECT, since ASSERT needs a function returning void, and
    // the caller goes on with 0. The weekday is passed as 0 whatever the date.
    static uint64_t Utc(int y, int mo, int d, int h, int mi, int s) {
        uint64_t ft = 0;
        EXPECT_TRUE(plat::CalendarUtcToFileTime(plat::LocalTime{y, mo, d, h, mi, s, 0, 0}, &ft));
        return ft;
    }
    // Central European rules: last Sunday of March 02:00 to last Sunday of October 03:00.
    static plat::ClockTimeZone Europe() {
        // Biases are minutes to add to local time to get UTC: -60 in winter, -120 with the
        // daylight bias. The standard date comes before the daylight date. Week 5 means the last
        // one, even in October 2026, whose last Sunday, the 25th, is only the fourth.
        return plat::ClockTimeZone{-60, 0, -60, {10, 5, 0, 3, 0}, {3, 5, 0, 2, 0}};
    }
    std::string m_root, m_old;
    bool m_had = false;
};

TEST_F(WallClockTest, LocalTimesAtBothEdgesOfDaylightSaving) {
    ASSERT_TRUE(plat::ClockSetTimeZone(Europe()));
    // In March 00:59:59 UTC plus 60 minutes is 01:59:59, and one second later the shift is 120
    // minutes, giving 03:00:00. In October the shift falls from 120 to 60 at 01:00 UTC, so the
    // local clock goes from 02:59:59 back to 02:00:00.
    struct Case {
        uint64_t utc;
        plat::LocalTime local;
    } cases[] = {
        {Utc(2026, 1, 15, 12, 0, 0), {2026, 1, 15, 13, 0, 0, 4, 0}},
        {Utc(2026, 3, 29, 0, 59, 59), {2026, 3, 29, 1, 59, 59, 0, 0}},
        {Utc(2026, 3, 29, 1, 0, 0), {2026, 3, 29, 3, 0, 0, 0, 0}},
        {Utc(2026, 7, 1, 10, 0, 0), {2026, 7, 1, 12, 0, 0, 3, 0}},
        {Utc(2026, 10, 25, 0, 59, 59), {2026, 10, 25, 2, 59, 59, 0, 0}},
        {Utc(2026, 10, 25, 1, 0, 0), {2026, 10, 25, 2, 0, 0, 0, 0}},
        {Utc(2026, 12, 31, 23, 30, 0), {2027, 1, 1, 0, 30, 0, 5, 0}},
    };
    for (const Case& c : cases) {
        plat::LocalTime local{};
        ASSERT_TRUE(plat::FileTimeToCalendarLocal(c.utc, &local));
        EXPECT_EQ(std::make_tuple(local.year, local.month, local.day, local.hour, local.minute, local.second,
                                  local.weekday),
                  std::make_tuple(c.local.year, c.local.month, c.local.day, c.local.hour, c.local.minute,
                                  c.local.second, c.local.weekday))
            << c.local.month << "-" << c.local.day << " " << c.local.hour;
    }
    // The skipped 02:30 is read with the winter bias, giving 01:30 UTC, and the doubled 02:30 with
    // the summer bias, giving 00:30 UTC.
    struct Back {
        plat::LocalTime local;
        uint64_t utc;
    } backs[] = {
        {{2026, 3, 29, 1, 59, 0, 0, 0}, Utc(2026, 3, 29, 0, 59, 0)},
        {{2026, 3, 29, 2, 30, 0, 0, 0}, Utc(2026, 3, 29, 1, 30, 0)},  // skipped: 03:30 on the new clock
        {{2026, 3, 29, 3, 0, 0, 0, 0}, Utc(2026, 3, 29, 1, 0, 0)},
        {{2026, 10, 25, 2, 30, 0, 0, 0}, Utc(2026, 10, 25, 0, 30, 0)},  // twice: the earlier
        {{2026, 10, 25, 3, 0, 0, 0, 0}, Utc(2026, 10, 25, 2, 0, 0)},
    };
    for (const Back& b : backs) {
        uint64_t utc = 0;
        ASSERT_TRUE(plat::CalendarLocalToFileTime(b.local, &utc));
        EXPECT_EQ(utc, b.utc) << b.local.month << "-" << b.local.day << " " << b.local.hour << ":" << b.local.minute;
    }

    // A zone without daylight saving: bias only.
    ASSERT_TRUE(plat::ClockSetTimeZone(plat::ClockTimeZone{-540, 0, -60, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}}));
    // Month 0 in both dates turns switching off, so the daylight bias of -60 must not count: 15:00
    // UTC plus 540 minutes is midnight on the 2nd, where summer time would give 01:00.
    plat::LocalTime local{};
    ASSERT_TRUE(plat::FileTimeToCalendarLocal(Utc(2026, 7, 1, 15, 0, 0), &local));
    EXPECT_EQ(local.day, 2);
    EXPECT_EQ(local.hour, 0);
    // Both refused zones are the European one with a single number out of range: month 13, then
    // week 6.
    EXPECT_FALSE(plat::ClockSetTimeZone(plat::ClockTimeZone{-60, 0, -60, {13, 5, 0, 3, 0}, {3, 5, 0, 2, 0}}));
    EXPECT_FALSE(plat::ClockSetTimeZone(plat::ClockTimeZone{-60, 0, -60, {10, 6, 0, 3, 0}, {3, 5, 0, 2, 0}}));
}

TEST_F(WallClockTest, ASetClockAndZoneHoldAcrossARestart) {
    EXPECT_FALSE(plat::ClockGetTimeZone(nullptr));
    EXPECT_EQ(plat::ClockOffset(), 0);
    const uint64_t target = Utc(2031, 5, 6, 7, 8, 9);
    ASSERT_TRUE(plat::ClockSetSystemTime(target));
    ASSERT_TRUE(plat::ClockSetTimeZone(Europe()));
    // The clock runs on between setting and reading, so equality would fail. The larger value
    // comes first because an unsigned difference below zero would wrap.
    auto near = [](uint64_t a, uint64_t b) { return (a > b ? a - b : b - a) < 50000000ull; };  // 5 s
    EXPECT_TRUE(near(plat::GetSystemTimeAsFileTime(), target));
    plat::LocalTime local{};
    plat::GetLocalTime(&local);
    EXPECT_EQ(local.year, 2031);
    EXPECT_EQ(local.hour, 9);  // summer time, UTC + 2

    plat::ClockReload();  // as a new process reads it
    EXPECT_TRUE(near(plat::GetSystemTimeAsFileTime(), target));
    plat::ClockTimeZone zone{};
    ASSERT_TRUE(plat::ClockGetTimeZone(&zone));
    EXPECT_EQ(zone.bias, -60);
    EXPECT_EQ(zone.daylight_date.month, 3);

    // January is winter, so 12:00 local becomes 11:00 UTC, using the zone that came back from the
    // reload.
    ASSERT_TRUE(plat::ClockSetLocalTime(plat::LocalTime{2031, 1, 2, 12, 0, 0, 0, 0}));
    EXPECT_TRUE(near(plat::GetSystemTimeAsFileTime(), Utc(2031, 1, 2, 11, 0, 0)));

    // A damaged setting file is no setting.
    std::ofstream(m_root + "/clock") << "velotrek-clock 1\noffset x\n";
    // The temporary stream closed at the end of its statement, so the text is on disk before this
    // reads it.
    plat::ClockReload();
    EXPECT_EQ(plat::ClockOffset(), 0);
    EXPECT_FALSE(plat::ClockGetTimeZone(nullptr));
}

// Run by the test below in a new process of this program: prints the local time it reads.
TEST(WallClockChild, PrintsTheLocalTime) {
    // This is a plain TEST because the fixture would point the child at a new, empty state folder
    // instead of its parent's.
    if (!std::getenv("VELOTREK_CLOCK_CHILD")) {
        GTEST_SKIP() << "run by ASetClockAndZoneHoldInANewProcess";
    }
    plat::LocalTime local{};
    plat::GetLocalTime(&local);
    std::printf("local %04d-%02d-%02d %02d\n", local.year, local.month, local.day, local.hour);
}

TEST_F(WallClockTest, ASetClockAndZoneHoldInANewProcess) {
    ASSERT_TRUE(plat::ClockSetTimeZone(Europe()));
    ASSERT_TRUE(plat::ClockSetSystemTime(Utc(2031, 5, 6, 7, 8, 9)));
    char self[4096] = {};
    // readlink adds no terminator; the zeroed buffer and the byte held back supply it.
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    // The filter keeps the child to one test, so it cannot start children of its own.
    const std::string command = "VELOTREK_CLOCK_CHILD=1 VELOTREK_STATE_DIR='" + m_root + "' '" + self +
                                "' --gtest_filter=WallClockChild.PrintsTheLocalTime";
    FILE* child = popen(command.c_str(), "r");
    ASSERT_NE(child, nullptr);
    std::string out;
    char line[256];
    // Reads to the end before pclose, so that the child can finish writing. gtest prints its own
    // lines too, hence the search below instead of a comparison.
    while (std::fgets(line, sizeof line, child)) {
        out += line;
    }
    EXPECT_EQ(pclose(child), 0);
    EXPECT_NE(out.find("local 2031-05-06 09"), std::string::npos) << out;  // summer time, UTC + 2
}

}  // namespace
