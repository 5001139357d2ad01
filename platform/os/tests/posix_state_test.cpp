// Host paths in Shift_JIS, strict text conversion, file times, the program's directories,
// folder operations and named locks shared between processes.
#include "platform/os.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string FreshFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/velotrek-state-XXXXXX";
    // mkdtemp fills in the name in place; on failure the caller gets an empty string, which SetUp
    // checks.
    if (!mkdtemp(pattern.data())) {
        return std::string();
    }
    return pattern;
}

// Saves an environment variable and puts it back afterwards.
class EnvSaver {
public:
    // Keeps "unset" apart from "set but empty", because code that reads the variable may treat the
    // two differently.
    explicit EnvSaver(const char* name) : m_name(name) {
        const char* value = std::getenv(name);
        m_had = value != nullptr;
        if (m_had) {
            m_value = value;
        }
    }
    ~EnvSaver() {
        if (m_had) {
            setenv(m_name, m_value.c_str(), 1);
        } else {
            unsetenv(m_name);
        }
    }

private:
    // Only the pointer is kept and the destructor uses it again, so the name must outlive the
    // object, as a string literal does.
    const char* m_name;
    bool m_had = false;
    std::string m_value;
};

// A fresh temporary folder that the state and run-time directories point into.
class PlatformState : public ::testing::Test {
protected:
    void SetUp() override {
        // Runs before the variables change. The state and run-time folders are only named here;
        // making them is left to the calls under test.
        m_root = FreshFolder();
        ASSERT_FALSE(m_root.empty());
        setenv("VELOTREK_STATE_DIR", (m_root + "/state").c_str(), 1);
        setenv("VELOTREK_RUNTIME_DIR", (m_root + "/run").c_str(), 1);
    }
    // Runs before the members are destroyed, so the folder goes first and the variables are put
    // back after it.
    void TearDown() override {
        std::string command = "rm -rf '" + m_root + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }

    // As members, the savers read the old values while the fixture is constructed, before SetUp
    // changes them. Variables that only some tests touch are saved too, so a test may set or unset
    // them freely.
    EnvSaver m_state{"VELOTREK_STATE_DIR"};
    EnvSaver m_runtime{"VELOTREK_RUNTIME_DIR"};
    EnvSaver m_xdg_state{"XDG_STATE_HOME"};
    EnvSaver m_xdg_runtime{"XDG_RUNTIME_DIR"};
    EnvSaver m_home{"HOME"};
    EnvSaver m_tmpdir{"TMPDIR"};
    std::string m_root;
};

// Answers the permission bits alone, or 0 when the path cannot be read. stat follows links, so a
// link gives its target's mode.
mode_t ModeOf(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? (info.st_mode & 0777) : 0;
}

// ---- host paths ----------------------------------------------------------------------------

TEST(PlatformHostPath, StepsOverTheSecondByteOfTwoByteCharacters) {
    // 0x83 0x5C is a katakana whose second byte is the backslash's value; 0xE0 0x5C another
    // from the upper lead range; 0xB1 is a one-byte (half-width) katakana.
    struct Case {
        const char* path;
        const char* host;
    };
    // Only separators change: ".." and doubled separators stay as they are. "tail\x83" ends in a
    // lead byte, which must not make the scan run past the terminator.
    const Case cases[] = {
        {"..\\fs\\bank\\x.bnk", "../fs/bank/x.bnk"},
        {"data\\\x83\x5C\\file.bin", "data/\x83\x5C/file.bin"},
        {"data\\\x83\x5C.bin", "data/\x83\x5C.bin"},
        {"\x83\x5C\\..\\x.bin", "\x83\x5C/../x.bin"},
        {"\x83\x5C\\\\x", "\x83\x5C//x"},
        {"\xE0\x5C\\y", "\xE0\x5C/y"},
        {"\xB1\\z", "\xB1/z"},
        {"\x83\x65\x83\x58\\t", "\x83\x65\x83\x58/t"},
        {"tail\x83", "tail\x83"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plat::HostPath(c.path), c.host) << c.path;
    }
    // A null path gives an empty string.
    EXPECT_EQ(plat::HostPath(nullptr), "");
}

TEST_F(PlatformState, FileInAFolderWhoseNameEndsInTheBackslashByte) {
    std::string folder = m_root + "/\x83\x5C";
    ASSERT_TRUE(plat::DirectoryCreate(folder.c_str()));
    // Of the three 0x5C bytes after the root, the first and last are separators and the middle one
    // belongs to the folder's name.
    std::string windows = m_root + "\\\x83\x5C\\note.txt";
    plat::FileHandle out = plat::FileOpen(windows.c_str(), plat::kGenericWrite, plat::kCreateAlways);
    ASSERT_NE(out, plat::kInvalidFile);
    EXPECT_TRUE(plat::FileClose(out));
    // Looks with stat and plain slashes, bypassing the conversion, so it shows the name that
    // really reached the disk.
    struct stat info;
    EXPECT_EQ(stat((folder + "/note.txt").c_str(), &info), 0);
}

// ---- text conversion -----------------------------------------------------------------------

TEST(PlatformText, ShiftJisAndUtf16ConvertBothWays) {
    struct Case {
        // Strings with a length, not C strings, so that a case can hold a zero byte in the middle.
        std::string sjis;
        std::u16string utf16;
    };
    // The "b" after 0x9F is a separate literal because a hex escape would otherwise take it as a
    // further digit. The last case shows that a zero byte is converted like any other character
    // and does not end the text.
    const Case cases[] = {
        {"", u""},
        {"abc", u"abc"},
        {"\x83\x65\x83\x58\x83\x67", u"\u30C6\u30B9\u30C8"},
        {"\x83\x5C", u"\u30BD"},
        {"\xB1", u"\uFF71"},
        {"a\x88\x9F" "b", u"a\u4E9Cb"},
        {std::string("x\0y", 3), std::u16string(u"x\0y", 3)},
    };
    for (const Case& c : cases) {
        std::u16string wide;
        // The same table serves both directions, so each pair must be exact both ways.
        EXPECT_TRUE(plat::SjisToUtf16(c.sjis.data(), c.sjis.size(), &wide)) << c.sjis;
        EXPECT_EQ(wide, c.utf16) << c.sjis;
        std::string narrow;
        EXPECT_TRUE(plat::Utf16ToSjis(c.utf16.data(), c.utf16.size(), &narrow)) << c.sjis;
        EXPECT_EQ(narrow, c.sjis);
    }
}

TEST(PlatformText, UnconvertibleTextFailsAsAWhole) {
    const std::string bad_sjis[] = {
        "a\x83",       // a lead byte with nothing after it
        "\x81\x20z",   // a lead byte with a byte that cannot follow it
        "\xA0",        // no character
    };
    for (const std::string& text : bad_sjis) {
        // Old content shows that a failure empties the output, leaving neither the old text nor a
        // converted first part.
        std::u16string wide = u"stale";
        EXPECT_FALSE(plat::SjisToUtf16(text.data(), text.size(), &wide));
        EXPECT_TRUE(wide.empty());
    }
    const std::u16string bad_utf16[] = {
        u"price \u20AC",                          // not in the code page
        u"\U0001F600",                            // a pair for a character outside it
        std::u16string(1, char16_t(0xD800)) + u"a",  // a lone high surrogate
        std::u16string(1, char16_t(0xDC00)),      // a lone low surrogate
    };
    for (const std::u16string& text : bad_utf16) {
        std::string narrow = "stale";
        EXPECT_FALSE(plat::Utf16ToSjis(text.data(), text.size(), &narrow));
        EXPECT_TRUE(narrow.empty());
    }
    std::u16string wide;
    // A null pointer is accepted for zero characters but refused as soon as there is one to read.
    EXPECT_TRUE(plat::SjisToUtf16(nullptr, 0, &wide));
    EXPECT_FALSE(plat::SjisToUtf16(nullptr, 1, &wide));
}

TEST(PlatformText, EveryConvertibleCharacterComesBackTheSame) {
    // A UTF-16 character that converts gives Shift_JIS that converts back to a character that
    // gives the same Shift_JIS again (a few characters, such as U+00A2, take the code of a
    // full-width look-alike, as the code page's own conversion does).
    int converted = 0;
    // Stops before the surrogates, which are no characters on their own, so one unit is one
    // character throughout.
    for (uint32_t c = 1; c < 0xD800; ++c) {
        char16_t unit = static_cast<char16_t>(c);
        std::string narrow;
        // Most of the range has no Shift_JIS code, so a refusal here is expected and is not
        // counted.
        if (!plat::Utf16ToSjis(&unit, 1, &narrow)) {
            continue;
        }
        ++converted;
        std::u16string back;
        ASSERT_TRUE(plat::SjisToUtf16(narrow.data(), narrow.size(), &back)) << c;
        // One character must come back as one unit; more would mean its bytes were read as
        // separate characters.
        ASSERT_EQ(back.size(), 1u) << c;
        std::string again;
        ASSERT_TRUE(plat::Utf16ToSjis(back.data(), back.size(), &again)) << c;
        ASSERT_EQ(again, narrow) << c;
        // ASCII has to return unchanged, including 0x5C and 0x7E, which some Shift_JIS tables turn
        // into a yen sign and an overline.
        if (c < 0x80) {
            EXPECT_EQ(back[0], unit);
        }
    }
    // Guards the loop itself: if nearly every conversion were refused, the checks above would be
    // skipped and the test would pass for nothing.
    EXPECT_GT(converted, 7000);
}

// ---- file times ------------------------------------------------------------------------------

constexpr uint64_t kTicksPerSecond = 10000000;

// The weekday is set to -1, which no date has, so these times convert only if the weekday in the
// input is ignored.
plat::LocalTime Calendar(int year, int month, int day, int hour, int minute, int second, int ms) {
    return plat::LocalTime{year, month, day, hour, minute, second, -1, ms};
}

// An independent reference: the C library's UTC conversion, for years it covers.
uint64_t ReferenceFileTime(const plat::LocalTime& t) {
    struct tm fields = {};
    // struct tm counts years from 1900 and months from 0, so December 2026 is 126 and 11.
    fields.tm_year = t.year - 1900;
    fields.tm_mon = t.month - 1;
    fields.tm_mday = t.day;
    fields.tm_hour = t.hour;
    fields.tm_min = t.minute;
    fields.tm_sec = t.second;
    time_t seconds = timegm(&fields);
    // Seconds before 1970 are negative; as unsigned numbers they wrap, and adding the epoch wraps
    // them back to the right count. A millisecond is 10000 units of 100 nanoseconds, so 250 of
    // them add 2500000.
    return plat::kFileTimeUnixEpoch + static_cast<uint64_t>(static_cast<int64_t>(seconds) * 10000000) +
           static_cast<uint64_t>(t.milliseconds) * 10000;
}

TEST(PlatformFileTime, UtcCalendarMatchesReference) {
    struct Case {
        plat::LocalTime time;
        // Counted from Sunday as 0 and kept apart from the time, whose own weekday field is -1.
        int weekday;
    };
    // Holds both ends of the accepted range, a date before 1970, the leap day of 2000, and the
    // first of March 2100, a century year without a leap day.
    const Case cases[] = {
        {Calendar(1601, 1, 1, 0, 0, 0, 0), 1},
        {Calendar(1899, 12, 31, 23, 59, 59, 999), 0},
        {Calendar(1970, 1, 1, 0, 0, 0, 0), 4},
        {Calendar(2000, 2, 29, 12, 30, 0, 5), 2},
        {Calendar(2026, 12, 27, 5, 30, 15, 250), 0},
        {Calendar(2100, 3, 1, 0, 0, 0, 0), 1},
        {Calendar(30827, 12, 31, 23, 59, 59, 999), 5},
    };
    for (const Case& c : cases) {
        uint64_t file_time = 0;
        ASSERT_TRUE(plat::CalendarUtcToFileTime(c.time, &file_time)) << c.time.year;
        EXPECT_EQ(file_time, ReferenceFileTime(c.time)) << c.time.year;
        plat::LocalTime back{};
        // Converts back from the result, so the two directions have to agree with each other as
        // well as with the reference.
        ASSERT_TRUE(plat::FileTimeToCalendarUtc(file_time, &back));
        EXPECT_EQ(back.year, c.time.year);
        EXPECT_EQ(back.month, c.time.month);
        EXPECT_EQ(back.day, c.time.day);
        EXPECT_EQ(back.hour, c.time.hour);
        EXPECT_EQ(back.minute, c.time.minute);
        EXPECT_EQ(back.second, c.time.second);
        EXPECT_EQ(back.milliseconds, c.time.milliseconds);
        EXPECT_EQ(back.weekday, c.weekday) << c.time.year;
    }
    // Starts at 1 so that the expected 0 can only come from the call.
    uint64_t zero = 1;
    ASSERT_TRUE(plat::CalendarUtcToFileTime(Calendar(1601, 1, 1, 0, 0, 0, 0), &zero));
    EXPECT_EQ(zero, 0u);
}

TEST(PlatformFileTime, InvalidCalendarTimesAndFileTimesAreRefused) {
    // Each entry breaks one limit: the years 1601 to 30827, the month, the day for its month and
    // year, the hour, minute and second, or the milliseconds. February 29 is refused for 2023
    // because that is no leap year.
    const plat::LocalTime invalid[] = {
        Calendar(1600, 12, 31, 23, 59, 59, 999), Calendar(30828, 1, 1, 0, 0, 0, 0),
        Calendar(2023, 2, 29, 0, 0, 0, 0),       Calendar(2024, 13, 1, 0, 0, 0, 0),
        Calendar(2024, 4, 31, 0, 0, 0, 0),       Calendar(2024, 1, 0, 0, 0, 0, 0),
        Calendar(2024, 1, 1, 24, 0, 0, 0),       Calendar(2024, 1, 1, 0, 60, 0, 0),
        Calendar(2024, 1, 1, 0, 0, 60, 0),       Calendar(2024, 1, 1, 0, 0, 0, 1000),
        Calendar(2024, 1, 1, 0, 0, 0, -1),
    };
    for (const plat::LocalTime& t : invalid) {
        // The value must survive both calls: a refused time leaves the output alone, unlike the
        // text conversions, which empty theirs.
        uint64_t file_time = 7;
        EXPECT_FALSE(plat::CalendarUtcToFileTime(t, &file_time));
        EXPECT_FALSE(plat::CalendarLocalToFileTime(t, &file_time));
        EXPECT_EQ(file_time, 7u);
    }
    uint64_t last = 0;
    ASSERT_TRUE(plat::CalendarUtcToFileTime(Calendar(30827, 12, 31, 23, 59, 59, 999), &last));
    plat::LocalTime out{};
    // One second past the last accepted time falls in the year 30828, which the reverse conversion
    // refuses too.
    EXPECT_FALSE(plat::FileTimeToCalendarUtc(last + kTicksPerSecond, &out));
    EXPECT_FALSE(plat::FileTimeToCalendarUtc(~0ull, &out));
}

TEST(PlatformFileTime, LocalCalendarFollowsTheTimeZone) {
    // Puts the zone back at the end, so the changes below do not reach other tests.
    EnvSaver tz("TZ");
    struct Case {
        const char* zone;
        plat::LocalTime local;
        plat::LocalTime utc;
    };
    // In these zone strings the sign is reversed: "JST-9" is nine hours ahead of UTC, so 08:00
    // there is 23:00 of the day before. "M3.5.0" means the last Sunday of March, and "/3" moves
    // the change to 03:00 local time.
    const Case cases[] = {
        {"UTC0", Calendar(2026, 6, 1, 12, 0, 0, 0), Calendar(2026, 6, 1, 12, 0, 0, 0)},
        {"JST-9", Calendar(2026, 1, 1, 8, 0, 0, 125), Calendar(2025, 12, 31, 23, 0, 0, 125)},
        {"CET-1CEST,M3.5.0,M10.5.0/3", Calendar(2026, 1, 15, 10, 0, 0, 0), Calendar(2026, 1, 15, 9, 0, 0, 0)},
        {"CET-1CEST,M3.5.0,M10.5.0/3", Calendar(2026, 7, 15, 10, 0, 0, 0), Calendar(2026, 7, 15, 8, 0, 0, 0)},
        // 02:30 on the last Sunday of March is skipped: it counts on the winter clock.
        {"CET-1CEST,M3.5.0,M10.5.0/3", Calendar(2026, 3, 29, 2, 30, 0, 0), Calendar(2026, 3, 29, 1, 30, 0, 0)},
        // 02:30 on the last Sunday of October comes twice: the first (summer) one.
        {"CET-1CEST,M3.5.0,M10.5.0/3", Calendar(2026, 10, 25, 2, 30, 0, 0), Calendar(2026, 10, 25, 0, 30, 0, 0)},
    };
    for (const Case& c : cases) {
        // The zone changes within one process, so a conversion that kept the zone of an earlier
        // case would fail here.
        setenv("TZ", c.zone, 1);
        uint64_t from_local = 0, from_utc = 0;
        ASSERT_TRUE(plat::CalendarLocalToFileTime(c.local, &from_local)) << c.zone;
        ASSERT_TRUE(plat::CalendarUtcToFileTime(c.utc, &from_utc));
        // Compares file times rather than fields, so both calendars must mean the same instant.
        EXPECT_EQ(from_local, from_utc) << c.zone << " " << c.local.month << "-" << c.local.day;
    }
    // And back: 01:30 UTC on that day is the second 02:30, on the winter clock.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    uint64_t file_time = 0;
    ASSERT_TRUE(plat::CalendarUtcToFileTime(Calendar(2026, 10, 25, 1, 30, 0, 0), &file_time));
    plat::LocalTime local{};
    // Winter time is one hour ahead, so 01:30 UTC gives 02:30. The loop's last case reached the
    // same local time from 00:30 UTC.
    ASSERT_TRUE(plat::FileTimeToCalendarLocal(file_time, &local));
    EXPECT_EQ(local.hour, 2);
    EXPECT_EQ(local.minute, 30);
    EXPECT_EQ(local.weekday, 0);
    setenv("TZ", "JST-9", 1);
    // 15:00 UTC plus nine hours is midnight, which carries into the next day, month and year;
    // January 1, 2027 is a Friday.
    ASSERT_TRUE(plat::CalendarUtcToFileTime(Calendar(2026, 12, 31, 15, 0, 0, 0), &file_time));
    ASSERT_TRUE(plat::FileTimeToCalendarLocal(file_time, &local));
    EXPECT_EQ(local.year, 2027);
    EXPECT_EQ(local.month, 1);
    EXPECT_EQ(local.day, 1);
    EXPECT_EQ(local.hour, 0);
    EXPECT_EQ(local.weekday, 5);
}

TEST(PlatformFileTime, WallClockFollowsTheFixedLocalTime) {
    EnvSaver tz("TZ");
    setenv("TZ", "JST-9", 1);
    plat::LocalTime fixed = Calendar(2026, 12, 27, 9, 15, 0, 500);
    plat::TestLocalTimeSet(&fixed);
    uint64_t expected = 0;
    // The fixed time is local, so 09:15 in this zone is 00:15 UTC.
    ASSERT_TRUE(plat::CalendarUtcToFileTime(Calendar(2026, 12, 27, 0, 15, 0, 500), &expected));
    EXPECT_EQ(plat::GetSystemTimeAsFileTime(), expected);
    plat::LocalTime utc{};
    plat::GetSystemTime(&utc);
    EXPECT_EQ(utc.hour, 0);
    EXPECT_EQ(utc.minute, 15);
    EXPECT_EQ(utc.milliseconds, 500);
    // Must come before the next part, which reads the real clock.
    plat::TestLocalTimeSet(nullptr);

    // The real clock: within a few seconds of the C library's.
    uint64_t now = plat::GetSystemTimeAsFileTime();
    uint64_t reference = plat::kFileTimeUnixEpoch + static_cast<uint64_t>(std::time(nullptr)) * kTicksPerSecond;
    // Subtracts the smaller from the larger, because an unsigned difference would wrap. std::time
    // drops the fraction, so up to a second of difference is normal.
    EXPECT_LT(now > reference ? now - reference : reference - now, 5 * kTicksPerSecond);
}

// ---- directories and folders -------------------------------------------------------------------

TEST_F(PlatformState, StateDirectoryComesFromTheEnvironment) {
    // The override, made with its parents, mode 0700.
    setenv("VELOTREK_STATE_DIR", (m_root + "/a/b/").c_str(), 1);
    // The slash at the end of the setting is dropped from the answer.
    EXPECT_EQ(plat::StateDirectory(), m_root + "/a/b");
    EXPECT_EQ(ModeOf(m_root + "/a/b"), 0700u);
    // Each unset uncovers the next source: the program's own variable, then XDG_STATE_HOME, then
    // HOME. The last two get a "velotrek" folder of their own below them.
    unsetenv("VELOTREK_STATE_DIR");
    setenv("XDG_STATE_HOME", (m_root + "/xdg").c_str(), 1);
    EXPECT_EQ(plat::StateDirectory(), m_root + "/xdg/velotrek");
    unsetenv("XDG_STATE_HOME");
    setenv("HOME", (m_root + "/home").c_str(), 1);
    EXPECT_EQ(plat::StateDirectory(), m_root + "/home/.local/state/velotrek");
    EXPECT_TRUE(plat::DirectoryExists((m_root + "/home/.local/state/velotrek").c_str()));
    // A plain file where the folder should be.
    setenv("VELOTREK_STATE_DIR", (m_root + "/file").c_str(), 1);
    // Opening and closing at once leaves an empty plain file in the folder's place.
    plat::FileClose(plat::FileOpen((m_root + "/file").c_str(), plat::kGenericWrite, plat::kCreateAlways));
    // An empty answer means that no usable directory could be had.
    EXPECT_EQ(plat::StateDirectory(), "");
}

TEST_F(PlatformState, RuntimeDirectoryComesFromTheEnvironment) {
    // The fixture's own setting, used as it stands with no folder added.
    EXPECT_EQ(plat::RuntimeDirectory(), m_root + "/run");
    unsetenv("VELOTREK_RUNTIME_DIR");
    setenv("XDG_RUNTIME_DIR", (m_root + "/xdg").c_str(), 1);
    EXPECT_EQ(plat::RuntimeDirectory(), m_root + "/xdg/velotrek");
    EXPECT_EQ(ModeOf(m_root + "/xdg/velotrek"), 0700u);

    unsetenv("XDG_RUNTIME_DIR");
    setenv("TMPDIR", (m_root + "/tmp").c_str(), 1);
    // The temporary directory is made by the test; only the per-user folder below it is left to
    // the call.
    ASSERT_EQ(mkdir((m_root + "/tmp").c_str(), 0777), 0);
    // The user's number is part of the name, since a temporary directory is shared between users.
    std::string own = m_root + "/tmp/velotrek-" + std::to_string(getuid());
    EXPECT_EQ(plat::RuntimeDirectory(), own);
    EXPECT_EQ(ModeOf(own), 0700u);
    // A folder others may enter, or a link planted in its place, is not used.
    ASSERT_EQ(chmod(own.c_str(), 0755), 0);
    EXPECT_EQ(plat::RuntimeDirectory(), "");
    // The name has to be free before the link can take it.
    ASSERT_EQ(rmdir(own.c_str()), 0);
    // The target has the right owner and mode, so the refusal below can only be due to the link.
    ASSERT_EQ(mkdir((m_root + "/elsewhere").c_str(), 0700), 0);
    ASSERT_EQ(symlink((m_root + "/elsewhere").c_str(), own.c_str()), 0);
    EXPECT_EQ(plat::RuntimeDirectory(), "");
}

TEST_F(PlatformState, FoldersAndAtomicRename) {
    std::string folder = m_root + "/x/y";
    EXPECT_FALSE(plat::DirectoryExists(folder.c_str()));
    // Neither "x" nor "y" exists yet, so the missing parent has to be made too.
    ASSERT_TRUE(plat::DirectoryCreate(folder.c_str()));
    // A folder that is already there counts as success.
    EXPECT_TRUE(plat::DirectoryCreate(folder.c_str()));
    EXPECT_EQ(ModeOf(folder), 0700u);

    std::string a = folder + "/a", b = folder + "/b";
    plat::FileHandle file = plat::FileOpen(a.c_str(), plat::kGenericWrite, plat::kCreateNew);
    ASSERT_NE(file, plat::kInvalidFile);
    EXPECT_EQ(plat::FileWrite(file, "new", 3), 3);
    // Flushed before the rename, the usual order for replacing a file, so the new name does not
    // come to stand for unwritten content.
    EXPECT_TRUE(plat::FileSync(file));
    EXPECT_TRUE(plat::FileClose(file));
    // Create-new refuses an existing file, which lets a caller be sure that it made the file
    // itself.
    EXPECT_EQ(plat::FileOpen(a.c_str(), plat::kGenericWrite, plat::kCreateNew), plat::kInvalidFile);
    EXPECT_EQ(plat::LastErrorNumber(), EEXIST);
    EXPECT_FALSE(plat::FileSync(plat::kInvalidFile));

    // The target exists as an empty file, so the rename below has to replace it.
    plat::FileClose(plat::FileOpen(b.c_str(), plat::kGenericWrite, plat::kCreateAlways));
    ASSERT_TRUE(plat::FileRename(a.c_str(), b.c_str()));
    // The rename changes the folder, not the file's content, so it is the folder that needs
    // flushing.
    EXPECT_TRUE(plat::DirectorySync(folder.c_str()));
    std::vector<std::string> names;
    ASSERT_TRUE(plat::DirectoryList(folder.c_str(), &names));
    // Only "b" is left: "a" moved away, and the "." and ".." entries are not reported.
    EXPECT_EQ(names, std::vector<std::string>{"b"});
    file = plat::FileOpen(b.c_str(), plat::kGenericRead, plat::kOpenExisting);
    // Zero-filled, so the three bytes read form a terminated string.
    char text[8] = {};
    EXPECT_EQ(plat::FileRead(file, text, sizeof text), 3);
    EXPECT_STREQ(text, "new");
    plat::FileClose(file);

    EXPECT_TRUE(plat::FileDelete(b.c_str()));
    EXPECT_FALSE(plat::FileDelete(b.c_str()));
    EXPECT_FALSE(plat::DirectoryList((m_root + "/missing").c_str(), &names));
    // The vector held "b" from the earlier listing, so a failed listing empties it.
    EXPECT_TRUE(names.empty());
}

// ---- named locks --------------------------------------------------------------------------------

// A child process that takes `name`, reports over a pipe, then either waits for a byte from
// the parent and releases, or (abandon) ends without releasing.
class ChildHolder {
public:
    // Uses one pipe for each direction: `up` carries the child's answer, `down` the order to
    // release. If a pipe cannot be made, holding() stays false.
    ChildHolder(const char* name, bool abandon) {
        int up[2], down[2];
        if (pipe(up) != 0 || pipe(down) != 0) {
            return;
        }
        m_pid = fork();
        if (m_pid == 0) {
            // The child drops the ends it does not use. Holding on to down[1] would keep its own
            // read from ever seeing the parent close the pipe.
            close(up[0]);
            close(down[1]);
            plat::NamedLock* lock = plat::NamedLockOpen(name);
            char ok = lock && plat::NamedLockWait(lock, 0) == plat::kWaitObject0 ? 'y' : 'n';
            if (write(up[1], &ok, 1) != 1 || abandon) {
                // _exit ends the child without running destructors or exit handlers, so it neither
                // releases the lock nor cleans up the parent's test folder.
                _exit(0);
            }
            char go;
            // Blocks until the parent writes a byte, or answers 0 when the parent closes its end,
            // and then the child leaves without releasing.
            if (read(down[0], &go, 1) != 1) {
                _exit(1);
            }
            plat::NamedLockRelease(lock);
            plat::NamedLockClose(lock);
            _exit(0);
        }
        // With the parent's copy open, the read below would hang if the child died without
        // answering.
        close(up[1]);
        close(down[0]);
        m_to_child = down[1];
        char ok = 'n';
        // Waits for the child's answer, so once the constructor returns the child has already
        // taken the lock or failed to.
        m_holding = read(up[0], &ok, 1) == 1 && ok == 'y';
        close(up[0]);
    }
    ~ChildHolder() {
        // Closed before Reap, because a child still waiting for its byte ends only when the pipe
        // closes; the other order would wait forever.
        if (m_to_child >= 0) {
            close(m_to_child);
        }
        Reap();
    }
    bool holding() const { return m_holding; }
    void Release() {
        char go = 'g';
        EXPECT_EQ(write(m_to_child, &go, 1), 1);
    }
    void Reap() {
        if (m_pid > 0) {
            int status = 0;
            waitpid(m_pid, &status, 0);
            // Makes a second call do nothing, since the destructor calls Reap again after a test
            // has.
            m_pid = -1;
        }
    }

private:
    pid_t m_pid = -1;
    int m_to_child = -1;
    bool m_holding = false;
};

TEST_F(PlatformState, LockOfADeadHolderIsObtainedAsAbandoned) {
    {
        ChildHolder child("coin meter", true);
        ASSERT_TRUE(child.holding());
        // Waits for the child's end, so the holder is certainly dead before the lock is tried.
        child.Reap();
    }
    plat::NamedLock* lock = plat::NamedLockOpen("coin meter");
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(plat::NamedLockWait(lock, 1000), plat::kWaitAbandoned);
    // An abandoned answer still gives the lock to the caller, who has to release it like any
    // other.
    EXPECT_TRUE(plat::NamedLockRelease(lock));
    // Released properly this time: the next taker gets a plain success.
    EXPECT_EQ(plat::NamedLockWait(lock, 0), plat::kWaitObject0);
    plat::NamedLockClose(lock);
}

TEST_F(PlatformState, WaitsAgainstALiveHolder) {
    ChildHolder child("NextProcess", false);
    ASSERT_TRUE(child.holding());
    plat::NamedLock* lock = plat::NamedLockOpen("NextProcess");
    ASSERT_NE(lock, nullptr);
    // A timeout of 0 only tries the lock once and does not wait.
    EXPECT_EQ(plat::NamedLockWait(lock, 0), plat::kWaitTimeout);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(plat::NamedLockWait(lock, 120), plat::kWaitTimeout);
    // Only the lower bound is checked, since a busy machine may make the wait longer. The steady
    // clock is not moved by changes of the time of day.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(120));
    // A handle that does not hold the lock cannot release it, even though another process holds it
    // at this moment.
    EXPECT_FALSE(plat::NamedLockRelease(lock));

    // Another name is free meanwhile.
    plat::NamedLock* other = plat::NamedLockOpen("NextProcess2");
    EXPECT_EQ(plat::NamedLockWait(other, 0), plat::kWaitObject0);
    plat::NamedLockClose(other);

    // The holder releases while a timed wait, then one without limit, is under way.
    child.Release();
    // The child needs a moment to read its byte and release, so this wait allows up to five
    // seconds.
    EXPECT_EQ(plat::NamedLockWait(lock, 5000), plat::kWaitObject0);
    EXPECT_TRUE(plat::NamedLockRelease(lock));
    child.Reap();
    EXPECT_EQ(plat::NamedLockWait(lock, plat::kInfinite), plat::kWaitObject0);
    plat::NamedLockClose(lock);
}

TEST_F(PlatformState, HandlesInOneProcessExcludeEachOther) {
    // Both handles name the same lock, and the name holds backslashes, which must not be taken for
    // folders.
    plat::NamedLock* first = plat::NamedLockOpen("registry\\machine\\x");
    plat::NamedLock* second = plat::NamedLockOpen("registry\\machine\\x");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(plat::NamedLockWait(first, 0), plat::kWaitObject0);
    EXPECT_EQ(plat::NamedLockWait(first, 0), plat::kWaitObject0);  // the same handle counts twice
    EXPECT_EQ(plat::NamedLockWait(second, 20), plat::kWaitTimeout);
    EXPECT_TRUE(plat::NamedLockRelease(first));
    // One release of two leaves the first handle in possession.
    EXPECT_EQ(plat::NamedLockWait(second, 0), plat::kWaitTimeout);
    EXPECT_TRUE(plat::NamedLockRelease(first));
    // The count is already at 0, so a third release fails.
    EXPECT_FALSE(plat::NamedLockRelease(first));
    EXPECT_EQ(plat::NamedLockWait(second, 0), plat::kWaitObject0);
    // Closing a holding handle releases it: no abandonment.
    plat::NamedLockClose(second);
    // A plain success rather than kWaitAbandoned shows that the close counted as a proper release.
    EXPECT_EQ(plat::NamedLockWait(first, 0), plat::kWaitObject0);
    plat::NamedLockClose(first);

    // Names of any length and bytes; long ones still tell apart names that differ at the end.
    std::string long_a(600, 'a'), long_b = long_a;
    long_b.back() = 'b';
    plat::NamedLock* a = plat::NamedLockOpen(long_a.c_str());
    plat::NamedLock* b = plat::NamedLockOpen(long_b.c_str());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(plat::NamedLockWait(a, 0), plat::kWaitObject0);
    // Both locks are held at once, which would fail if the two names had been cut to the same
    // beginning.
    EXPECT_EQ(plat::NamedLockWait(b, 0), plat::kWaitObject0);
    plat::NamedLockClose(a);
    plat::NamedLockClose(b);
    // Holds a parent step, slashes, a two-byte character and a "%", none of which may lead out of
    // the lock folder.
    plat::NamedLock* odd = plat::NamedLockOpen("../\x83\x5C/.%");
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(plat::NamedLockWait(odd, 0), plat::kWaitObject0);
    plat::NamedLockClose(odd);
    std::vector<std::string> names;
    ASSERT_TRUE(plat::DirectoryList((m_root + "/run/locks").c_str(), &names));
    // One entry for each name used: the registry name, shared by two handles, the two long ones
    // and the odd one. Entries stay after their handles are closed.
    EXPECT_EQ(names.size(), 4u);

    // An empty or null name gives no lock, and waiting on a null handle fails rather than times
    // out.
    EXPECT_EQ(plat::NamedLockOpen(""), nullptr);
    EXPECT_EQ(plat::NamedLockOpen(nullptr), nullptr);
    EXPECT_EQ(plat::NamedLockWait(nullptr, 0), plat::kWaitFailed);
}

}  // namespace
