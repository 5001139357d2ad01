// Event-log entries, their backups on the log drive and the maintenance of backup files.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "kclib/kc_log.h"
#include "kclib/kcy_log.h"
#include "kclib_testing.h"
#include "platform/event_log.h"
#include "platform/os.h"
#include "platform/windows_path.h"

namespace {

// A backup holds one line per record in these tests, so this is its record count. A file that
// cannot be opened counts as 0, which lets callers poll before it exists.
size_t LineCount(const std::string& path) {
    std::ifstream file(path);
    size_t lines = 0;
    std::string line;
    while (std::getline(file, line))
        ++lines;
    return lines;
}

// Takes a pattern with a drive letter and gives file names without their directory; an empty list
// means that nothing matched.
std::vector<std::string> Backups(const char* pattern) {
    std::vector<std::string> names;
    plat::WindowsPathList(pattern, &names);
    return names;
}

// ASSERT_TRUE leaves this helper alone, so after a failed report the calling test runs on, marked
// as failed.
void AddRecords(const char* log, int n) {
    for (int i = 0; i < n; ++i)
        ASSERT_TRUE(plat::EventLogReport(log, plat::EventRecord{0, "test", 1, 0, uint32_t(i), "record"}));
}

// Polls until `done` holds or five seconds pass.
template <typename F> bool Eventually(F done) {
    // The deadline uses real time, because the platform clock is pinned by the fixture and would
    // not reach it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Pins the clock and the local time, so intervals pass and file names change just when a test says
// so. The backup works in the background once its parameters are set; tests therefore move the
// clock and then poll, or wait 100 ms to show that nothing was written.
class KcLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A drive letter mapped by the environment could lead outside the fresh directories.
        for (char c = 'A'; c <= 'Z'; ++c)
            unsetenv((std::string("VELOTREK_DRIVE_") + c).c_str());
        // 1000 seconds in nanoseconds. The local time below is separate and supplies the
        // 20260301100000 in the file names.
        plat::TestClockSet(1000ull * 1000000000ull);
        const plat::LocalTime first{2026, 3, 1, 10, 0, 0, 0, 0};
        plat::TestLocalTimeSet(&first);
    }
    void TearDown() override {
        // The background work is stopped first, while the pinned times still hold.
        if (m_record.initialised)
            kcyLogExit(&m_record);
        if (kcLogIsInit())
            kcLogExit();
        plat::TestClockClear();
        plat::TestLocalTimeSet(nullptr);
    }
    // The log drive is found by its volume label and not by a fixed letter; Y and E both serve in
    // these tests.
    void LabelDrive(char letter) {
        const std::string dir = plat::DriveDirectory(letter, true);
        std::ofstream(dir + "/.volume-label") << "TAVREL_KC_LOG\n";
    }
    kclibtest::FreshDirs m_dirs;
    // Zeroed, so that TearDown finds initialised unset when a test does not call kcyLogInit.
    KcyLogBackup m_record{};
};

TEST_F(KcLogTest, EntriesKeepTheirTypeCategoryAndSource) {
    EXPECT_EQ(kcLogReportEvent("x"), -3);
    ASSERT_EQ(kcLogInit(), 0);
    EXPECT_EQ(kcLogInit(), -4);
    ASSERT_EQ(kcLogReportEvent("default option"), 0);
    for (uint32_t type = 0; type <= 5; ++type) {
        // The category keeps its low 16 bits: 0x12345 is read back as 0x2345. The id differs for
        // each type, so entries in the wrong order would show.
        const KcLogEventOption option{"cabinet", type, 40 + type, 0x12345};
        ASSERT_EQ(kcLogSetEventOption(&option), 0);
        ASSERT_EQ(kcLogReportEvent("door\nopen"), 0);
    }
    std::vector<plat::EventRecord> records;
    ASSERT_TRUE(plat::EventLogRead("Application", &records));
    // One entry with the default option, plus six for the types 0 to 5.
    ASSERT_EQ(records.size(), 7u);
    EXPECT_EQ(records[0].source, "kc");
    EXPECT_EQ(records[0].type, 1u);
    for (uint32_t type = 0; type <= 5; ++type) {
        EXPECT_EQ(records[1 + type].type, type);
        EXPECT_EQ(records[1 + type].id, 40 + type);
        EXPECT_EQ(records[1 + type].category, 0x2345u);
        EXPECT_EQ(records[1 + type].source, "cabinet");
        EXPECT_EQ(records[1 + type].text, "door\nopen");
    }

    // Marks both sides of the length limit: a source name of 63 characters is accepted, one of 64
    // refused.
    const std::string name63(63, 's'), name64(64, 's');
    const KcLogEventOption bad[] = {{nullptr, 1, 0, 0}, {"kc", 6, 0, 0}, {name64.c_str(), 1, 0, 0}};
    for (const KcLogEventOption& option : bad)
        EXPECT_EQ(kcLogSetEventOption(&option), -2);
    EXPECT_EQ(kcLogSetEventOption(nullptr), -2);
    EXPECT_EQ(kcLogReportEvent(nullptr), -2);
    const KcLogEventOption longest{name63.c_str(), 3, 0, 0};
    EXPECT_EQ(kcLogSetEventOption(&longest), 0);
    EXPECT_EQ(kcLogExit(), 0);
    EXPECT_EQ(kcLogExit(), -3);
}

// Follows the log through its counts: 10 records are saved at once, the 11th waits for the
// interval, and 90 more make 101. That is past the clear count of 100, so the log is emptied and a
// new file begun.
TEST_F(KcLogTest, BackupIsWrittenAtOnceThenAfterTheIntervalAndANewRecord) {
    LabelDrive('Y');
    AddRecords("Application", 10);
    ASSERT_EQ(kcyLogInit(&m_record), KCY_STATUS_OK);
    EXPECT_EQ(kcyLogInit(&m_record), KCY_STATUS_ERR_ALREADY_INIT);
    // The zeros select defaults, read back below as a backup count of 1, a clear count of 100 and
    // an interval of 60 seconds.
    ASSERT_EQ(kcyLogSetBackupEventLogParam(&m_record, 1, 0, 0, 0, nullptr), KCY_STATUS_OK);
    int32_t active = 0;
    uint32_t backup_count = 0, clear_count = 0, interval = 0;
    ASSERT_EQ(kcyLogGetBackupEventLogParam(&m_record, &active, &backup_count, &clear_count, &interval), 0u);
    EXPECT_EQ(active, 1);
    EXPECT_EQ(backup_count, 1u);
    EXPECT_EQ(clear_count, 100u);
    EXPECT_EQ(interval, 60u);

    // Drive Y maps to the state directory itself, while K and C lie below its drive directory. The
    // name carries the local time at which the file was begun.
    const std::string file = m_dirs.state() + "/application20260301100000.evt";
    ASSERT_TRUE(Eventually([&] { return LineCount(file) == 10; }));
    EXPECT_TRUE(Backups("Y:\\system*.evt").empty()); // an empty log has no new record to back up
    AddRecords("Application", 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(LineCount(file), 10u); // the interval has not passed
    // One second short of the interval; the further second below completes the 60.
    plat::TestClockAdvance(59ull * 1000000000ull);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(LineCount(file), 10u);
    plat::TestClockAdvance(1ull * 1000000000ull);
    EXPECT_TRUE(Eventually([&] { return LineCount(file) == 11; }));

    // Past the clear count the log is emptied into the current file at once, and a new name
    // is begun.
    const plat::LocalTime later{2026, 3, 1, 10, 5, 0, 0, 0};
    // Set before the records arrive, because clearing the log begins the next file, whose name
    // takes this time: 10:05:00.
    plat::TestLocalTimeSet(&later);
    AddRecords("Application", 90);
    EXPECT_TRUE(Eventually([&] { return LineCount(file) == 101; }));
    // Starts away from 0, so a count that was not filled in cannot pass for an emptied log.
    uint64_t count = 99;
    EXPECT_TRUE(Eventually([&] { return plat::EventLogCount("Application", &count) && count == 0; }));
    AddRecords("Application", 2);
    plat::TestClockAdvance(61ull * 1000000000ull);
    EXPECT_TRUE(Eventually([&] { return LineCount(m_dirs.state() + "/application20260301100500.evt") == 2; }));
    EXPECT_EQ(LineCount(file), 101u);
    EXPECT_EQ(kcyLogExit(&m_record), KCY_STATUS_OK);
    EXPECT_EQ(kcyLogExit(&m_record), KCY_STATUS_ERR_NO_INIT);
}

TEST_F(KcLogTest, WithoutALogDriveNothingIsWritten) {
    const std::string dir = plat::DriveDirectory('E', true);
    std::ofstream(dir + "/.volume-label") << "tavrel_kc_log\n"; // the label compares exactly
    char root[8] = "?";
    EXPECT_EQ(kcyLogFindLogDrive(root, sizeof root), 0);
    AddRecords("System", 3);
    ASSERT_EQ(kcyLogInit(&m_record), KCY_STATUS_OK);
    ASSERT_EQ(kcyLogSetBackupEventLogParam(&m_record, 1, 0, 0, 0, nullptr), KCY_STATUS_OK);
    // Gives the background work time to write, without which the empty lists below would prove
    // little.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(Backups("Y:\\*.evt").empty());
    EXPECT_TRUE(Backups("E:\\*.evt").empty());

    // The drive appears: setting the parameters again finds it.
    LabelDrive('E');
    EXPECT_EQ(kcyLogFindLogDrive(root, sizeof root), 1);
    EXPECT_STREQ(root, "E:\\");
    ASSERT_EQ(kcyLogSetBackupEventLogParam(&m_record, 1, 0, 0, 0, nullptr), KCY_STATUS_OK);
    EXPECT_TRUE(Eventually([&] { return Backups("E:\\system*.evt").size() == 1; }));
}

// Takes drive K through save, copy and erase. The texts A and B end up in the file name, and
// saving leaves one file per log: the application2020.evt put there beforehand is gone afterwards.
TEST_F(KcLogTest, SaveOutputAndEraseOfBackupFiles) {
    AddRecords("Application", 4);
    AddRecords("System", 2);
    ASSERT_EQ(kcyLogInit(&m_record), KCY_STATUS_OK);
    std::ofstream(plat::DriveDirectory('K', true) + "/application2020.evt") << "old\n";
    ASSERT_EQ(kcyLogSaveEventLog("K:\\", "A", "B", nullptr), KCY_STATUS_OK);
    EXPECT_EQ(Backups("K:\\application*.evt"), std::vector<std::string>{"application20260301100000_A_B.evt"});
    EXPECT_EQ(Backups("K:\\system*.evt"), std::vector<std::string>{"system20260301100000_A_B.evt"});
    EXPECT_EQ(LineCount(m_dirs.state() + "/drive/k/application20260301100000_A_B.evt"), 4u);

    // Written after the saved file but with an earlier year in its name. Output and erase both
    // pick the 2026 file, so neither goes for the file written last.
    std::ofstream(m_dirs.state() + "/drive/k/application2019.evt") << "older\n";
    char paths[2][KCY_LOG_PATH_SIZE] = {};
    uint32_t count = 9;
    KcyAsyncObject job{};
    ASSERT_EQ(kcyAsyncCreateObject(&job), KCY_STATUS_OK);
    ASSERT_EQ(kcyLogOutput("K:\\", "C:\\LOG\\", KCY_LOG_APPLICATION, paths, 2, &count, &job), KCY_STATUS_OK);
    // The job fills paths and count, so they are read after it has finished.
    ASSERT_EQ(kcyAsyncWaitForObject(&job, 5000), KCY_STATUS_OK);
    EXPECT_EQ(kcyAsyncGetResult(&job), KCY_STATUS_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_STREQ(paths[0], "C:\\LOG\\application20260301100000_A_B.evt");
    EXPECT_EQ(LineCount(m_dirs.state() + "/drive/c/LOG/application20260301100000_A_B.evt"), 4u);
    kcyAsyncDeleteObject(&job);

    ASSERT_EQ(kcyLogErase("K:\\", 1, nullptr), KCY_STATUS_OK);
    EXPECT_EQ(Backups("K:\\application*.evt"), std::vector<std::string>{"application2019.evt"});
    EXPECT_TRUE(Backups("K:\\system*.evt").empty());

    // Paths the drive map refuses touch nothing.
    EXPECT_EQ(kcyLogErase("K:\\..\\..", 1, nullptr), KCY_STATUS_NG);
    EXPECT_EQ(kcyLogOutput("K:\\", "C:\\..\\x", KCY_LOG_APPLICATION, paths, 2, &count, nullptr), KCY_STATUS_NG);
    EXPECT_EQ(kcyLogSaveEventLog("relative", "A", "B", nullptr), KCY_STATUS_NG);
}

} // namespace
