// Drive and share paths mapped to our own folders, volume labels, listings and the event logs.
#include "platform/event_log.h"
#include "platform/os.h"
#include "platform/windows_path.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A fresh state directory with no drive or share variables for the test's life.
class PathTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* base = std::getenv("TMPDIR");
        m_root = std::string(base && *base ? base : "/tmp") + "/velotrek-winpath-XXXXXX";
        ASSERT_NE(mkdtemp(m_root.data()), nullptr);
        Save("VELOTREK_STATE_DIR");
        Save("VELOTREK_SHARE_ROOT");
        // Drive variables from the caller's environment would redirect the paths these tests
        // expect, so each is saved first and then removed.
        for (char c = 'A'; c <= 'Z'; ++c) {
            Save((std::string("VELOTREK_DRIVE_") + c).c_str());
            unsetenv((std::string("VELOTREK_DRIVE_") + c).c_str());
        }
        unsetenv("VELOTREK_SHARE_ROOT");
        // The state folder is only named here, not made, so tests can check which calls create
        // folders.
        setenv("VELOTREK_STATE_DIR", (m_root + "/state").c_str(), 1);
    }
    void TearDown() override {
        for (auto& [name, value] : m_saved) {
            if (value.first) {
                setenv(name.c_str(), value.second.c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
        std::system(("rm -rf '" + m_root + "'").c_str());
    }
    // Records whether the variable was set as well as its value, because TearDown must tell an
    // empty variable from a missing one. It has to run before the variable is changed.
    void Save(const char* name) {
        const char* value = std::getenv(name);
        m_saved.emplace_back(name, std::make_pair(value != nullptr, value ? std::string(value) : std::string()));
    }
    static void Touch(const std::string& path, const std::string& content = "x") {
        std::ofstream(path) << content;
    }
    std::string state() const { return m_root + "/state"; }
    std::string m_root;
    std::vector<std::pair<std::string, std::pair<bool, std::string>>> m_saved;
};

TEST_F(PathTest, DriveAndSharePathsMapIntoOurFolders) {
    // The trailing slash is deliberate input: the joined path for K: must still have a single
    // slash.
    setenv("VELOTREK_DRIVE_K", (m_root + "/kcfs/").c_str(), 1);
    // Y: is the state folder itself, K: follows its variable, and C: goes to a folder named by the
    // lower-case letter, while the case of the remaining path is kept. Empty and "." parts drop
    // out, so C:\LOG\\.\app.evt ends as LOG/app.evt.
    struct Case {
        const char* path;
        std::string host;
    } cases[] = {
        {"Y:\\VTBX\\Velotrek_R.log", state() + "/VTBX/Velotrek_R.log"},
        {"y:\\", state()},
        {"c:\\LOG\\app.evt", state() + "/drive/c/LOG/app.evt"},
        {"C:\\LOG\\\\.\\app.evt", state() + "/drive/c/LOG/app.evt"},
        {"k:/a/b", m_root + "/kcfs/a/b"},
        {"\\\\cab2\\kcfs_share$\\x\\y.pack", state() + "/shares/cab2/kcfs_share$/x/y.pack"},
        {"\\\\cab2\\kcfs_share$", state() + "/shares/cab2/kcfs_share$"},
    };
    for (const Case& c : cases) {
        std::string host;
        EXPECT_TRUE(plat::WindowsPathToHost(c.path, &host)) << c.path;
        EXPECT_EQ(host, c.host) << c.path;
    }
    EXPECT_TRUE(plat::DirectoryExists((state() + "/drive/c").c_str()));  // made on first use

    // Set after earlier mappings have run, so the variable must be read afresh and not remembered.
    // Host and share then sit directly below it, without the "shares" part.
    setenv("VELOTREK_SHARE_ROOT", (m_root + "/net").c_str(), 1);
    std::string host;
    ASSERT_TRUE(plat::WindowsPathToHost("\\\\h\\s\\f", &host));
    EXPECT_EQ(host, m_root + "/net/h/s/f");
}

TEST_F(PathTest, PathsThatCouldLeaveTheirFolderAreRefused) {
    // Besides ".." steps, this covers a slash inside a host or share name, which would add a
    // folder level, an empty or absent host or share, a drive path without its root slash, a path
    // with no drive, and a drive that is not a letter.
    const char* refused[] = {
        "C:\\..\\secret", "C:\\LOG\\..\\..\\x", "Y:\\a/../../b", "\\\\..\\share\\x", "\\\\host\\..\\x",
        "\\\\ho/st\\share", "\\\\host\\sh/are\\x", "\\\\\\share", "\\\\host\\\\x", "C:relative",
        "relative\\path", "/etc/passwd", "1:\\x", "", "\\\\host",
    };
    for (const char* path : refused) {
        std::string host = "unchanged";
        EXPECT_FALSE(plat::WindowsPathToHost(path, &host)) << path;
    }
    // The refusal has to come before any drive folder is made.
    EXPECT_FALSE(plat::DirectoryExists((state() + "/drive").c_str()));
}

TEST_F(PathTest, VolumeLabelComesFromTheLabelFile) {
    std::string label;
    EXPECT_FALSE(plat::DriveVolumeLabel('E', &label));  // no folder: no drive, nothing made
    EXPECT_FALSE(plat::DirectoryExists((state() + "/drive/e").c_str()));
    // Passing true makes the folder. A drive that exists but has no label file still has no label,
    // and once the file is there only its first line counts.
    ASSERT_FALSE(plat::DriveDirectory('e', true).empty());
    EXPECT_FALSE(plat::DriveVolumeLabel('e', &label));
    Touch(state() + "/drive/e/.volume-label", "TAVREL_KC_LOG\nsecond line\n");
    ASSERT_TRUE(plat::DriveVolumeLabel('E', &label));
    EXPECT_EQ(label, "TAVREL_KC_LOG");
    EXPECT_TRUE(plat::DriveDirectory('1', true).empty());
}

TEST_F(PathTest, ListingsMatchPatternsInByteOrder) {
    const std::string dir = plat::DriveDirectory('K', true) + "/logs";
    ASSERT_TRUE(plat::DirectoryCreate(dir.c_str()));
    // The names with a backslash or a tab fit application*.evt but must not be listed. A backslash
    // would read as a separator: K:\logs\application\bad.evt means bad.evt in a folder called
    // application.
    for (const char* name : {"application20261227.evt", "application2025.evt", "system1.evt", "applicationX.txt",
                             "application\\bad.evt", "application\tbad.evt"}) {
        Touch(dir + "/" + name);
    }
    // A folder whose name fits the pattern must be left out too.
    ASSERT_EQ(mkdir((dir + "/application_dir.evt").c_str(), 0700), 0);
    std::vector<std::string> names;
    ASSERT_TRUE(plat::WindowsPathList("K:\\logs\\application*.evt", &names));
    // The files were created in the opposite order. At the fourth digit '5' sorts before '6', so
    // 2025 comes before 20261227.
    EXPECT_EQ(names, (std::vector<std::string>{"application2025.evt", "application20261227.evt"}));
    // The vector still holds the two earlier names, so the call must replace its content, not
    // append.
    ASSERT_TRUE(plat::WindowsPathList("K:\\logs\\system?.evt", &names));
    EXPECT_EQ(names, std::vector<std::string>{"system1.evt"});
    EXPECT_FALSE(plat::WindowsPathList("K:\\..\\logs\\*", &names));

    // The whole name has to match. For a*b against axxbxb the star must pass over the first b and
    // stretch to the last, while axxbx fails on its final x.
    struct Match {
        const char* pattern;
        const char* name;
        bool match;
    } matches[] = {{"*", "", true}, {"a*b", "ab", true}, {"a*b", "axxbxb", true}, {"a*b", "axxbx", false},
                   {"?", "", false}, {"a?c", "abc", true}, {"*.evt", "x.evt.bak", false}, {"**x", "x", true}};
    for (const Match& m : matches) {
        EXPECT_EQ(plat::WildcardMatch(m.pattern, m.name), m.match) << m.pattern << " " << m.name;
    }
}

TEST_F(PathTest, EventLogRecordsReadBackAndCount) {
    for (uint32_t type = 0; type <= 5; ++type) {
        // Tabs separate the fields of a line and newlines the records, so this text only survives
        // if both are escaped. The ids 100 to 105 show below that records come back in the order
        // written.
        plat::EventRecord record{0, "kc", type, 7, 100 + type, "line\tone\nline \\two\x01"};
        ASSERT_TRUE(plat::EventLogReport("Application", record));
    }
    uint64_t count = 0;
    // Log names ignore case, and a log with nothing written yet counts as 0 instead of failing.
    ASSERT_TRUE(plat::EventLogCount("application", &count));
    EXPECT_EQ(count, 6u);
    ASSERT_TRUE(plat::EventLogCount("System", &count));
    EXPECT_EQ(count, 0u);
    std::vector<plat::EventRecord> records;
    ASSERT_TRUE(plat::EventLogRead("Application", &records));
    ASSERT_EQ(records.size(), 6u);
    for (uint32_t type = 0; type <= 5; ++type) {
        EXPECT_EQ(records[type].type, type);
        EXPECT_EQ(records[type].id, 100 + type);
        EXPECT_EQ(records[type].category, 7u);
        EXPECT_EQ(records[type].text, "line\tone\nline \\two\x01");
    }
    // A log name that is not known has an empty path, and reporting to it fails.
    EXPECT_EQ(plat::EventLogPath("Security"), "");
    EXPECT_FALSE(plat::EventLogReport("Security", records[0]));
}

TEST_F(PathTest, EventLogLinesRefuseMalformedText) {
    // File times count 100 ns steps, so 10000000 * 86400 is one day and the line starts with 2
    // January 1970. The type, category and id follow the source in that order, and the backslash
    // in the text is doubled.
    const plat::EventRecord record{plat::kFileTimeUnixEpoch + 10000000ull * 86400, "src", 3, 1, 2, "a\\b"};
    const std::string line = plat::EventLogFormatLine(record);
    EXPECT_EQ(line, "1970-01-02T00:00:00Z\tsrc\t3\t1\t2\ta\\\\b");
    plat::EventRecord back;
    ASSERT_TRUE(plat::EventLogParseLine(line, &back));
    EXPECT_EQ(back.time, record.time);
    // Each line breaks one rule: no fields, five fields, a raw tab making a seventh, month 13, a
    // space for the T, a negative number, a number above 4294967295, an unknown escape, and a \x
    // escape with a single digit.
    const char* bad[] = {"", "1970-01-02T00:00:00Z\tsrc\t3\t1\t2", "1970-01-02T00:00:00Z\tsrc\t3\t1\t2\ta\tb",
                         "1970-13-02T00:00:00Z\ts\t3\t1\t2\tt", "1970-01-02 00:00:00Z\ts\t3\t1\t2\tt",
                         "1970-01-02T00:00:00Z\ts\t-3\t1\t2\tt", "1970-01-02T00:00:00Z\ts\t3\t1\t99999999999\tt",
                         "1970-01-02T00:00:00Z\ts\t3\t1\t2\tbad \\q escape", "1970-01-02T00:00:00Z\ts\t3\t1\t2\tend\\x4"};
    for (const char* text : bad) {
        EXPECT_FALSE(plat::EventLogParseLine(text, &back)) << text;
    }
}

TEST_F(PathTest, EventLogBackupAndClear) {
    const plat::EventRecord record{0, "kc", 1, 0, 0, "entry"};
    ASSERT_TRUE(plat::EventLogReport("System", record));
    ASSERT_TRUE(plat::EventLogReport("System", record));
    const std::string target = plat::DriveDirectory('Y', true) + "/system.evt";
    // The target already exists, and the backup must still succeed.
    Touch(target, "old");
    ASSERT_TRUE(plat::EventLogBackup("System", target.c_str()));
    std::ifstream copy(target);
    std::string first;
    std::getline(copy, first);
    EXPECT_NE(first.find("\tentry"), std::string::npos);
    // Clearing writes the backup first and empties the log only if that worked. Here the folder
    // "missing" does not exist, so the backup cannot be written.
    EXPECT_FALSE(plat::EventLogClear("System", (m_root + "/missing/x.evt").c_str()));
    uint64_t count = 0;
    ASSERT_TRUE(plat::EventLogCount("System", &count));
    EXPECT_EQ(count, 2u);  // a failed backup empties nothing
    ASSERT_TRUE(plat::EventLogClear("System", (m_root + "/cleared.evt").c_str()));
    ASSERT_TRUE(plat::EventLogCount("System", &count));
    EXPECT_EQ(count, 0u);
    // A non-empty file shows that the records were copied out before the log was emptied.
    struct stat info;
    ASSERT_EQ(stat((m_root + "/cleared.evt").c_str(), &info), 0);
    EXPECT_GT(info.st_size, 0);
}

}  // namespace
