// The launcher link: what the exit leaves for the launcher (read back by the launcher's
// stand-in), the Block operations and the log and USB maintenance.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kclib/kc_master.h"
#include "kclib/kcs_master.h"
#include "kclib/kcs_system_property.h"
#include "kclib_testing.h"
#include "platform/cabinet.h"
#include "platform/cabinet_usb.h"
#include "platform/event_log.h"
#include "platform/os.h"
#include "platform/windows_path.h"

namespace {

using kclibtest::Narrow;
using kclibtest::U16;

// Runs the launcher's stand-in on the test's store, with no other VELOTREK_* setting.
std::string RunLauncher(const kclibtest::FreshDirs& dirs) {
    // env -i drops the inherited environment, and the two directories point the child at the store
    // the test has just written. Leak detection is off, since a leak report would change the exit
    // status checked below.
    const std::string command = "env -i VELOTREK_STATE_DIR='" + dirs.state() + "' VELOTREK_RUNTIME_DIR='" +
                                dirs.runtime() + "' ASAN_OPTIONS=detect_leaks=0 '" VELOTREK_LAUNCHER "'";
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    std::string out;
    char buffer[512];
    // EXPECT_NE does not leave the function, so a failed popen has to be caught here and again
    // before pclose.
    while (pipe && std::fgets(buffer, sizeof buffer, pipe))
        out += buffer;
    if (pipe) {
        EXPECT_EQ(pclose(pipe), 0);
    }
    return out;
}

// The link and the platform settings are process-wide. TearDown ends a link that is still up, or
// the next kcMasterInit would answer -4, and it drops the USB tree one test sets up.
class KcMasterTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (char c = 'A'; c <= 'Z'; ++c)
            unsetenv((std::string("VELOTREK_DRIVE_") + c).c_str());
    }
    void TearDown() override {
        if (kcMasterIsInit())
            kcMasterExitA(0, nullptr);
        plat::CabinetResetForTests();
        unsetenv("VELOTREK_SYSFS_ROOT");
    }
    kclibtest::FreshDirs m_dirs;
};

TEST_F(KcMasterTest, ExitLeavesTheLauncherItsCommandAndMessage) {
    // Must outlive the table below, which holds just its c_str() pointer.
    const std::string long_message(200, 'x');
    // Codes 0 to 4 choose the next process; 5 and -1 are refused before anything is written. In
    // the stored list @ is the escape sign: a space becomes @_, a line break @n and @ itself @@.
    // The number comes from the first line and the message from what follows it, so "code 0042
    // 9999" gives 42 and an empty message.
    struct Case {
        int32_t code;
        const char* message;
        int32_t result;
        const char* launcher; // what the stand-in prints
    } cases[] = {
        {1, "1234\nDoor open", 0,
         "NextProcess: s:\\tvtavrelboot.exe\n"
         "SystemError: system_error=enable&error_number=1234&message=Door@_open&category=error\n"
         "Message: 1234 error \"Door open\"\n"},
        {1, "12\nx", -2, "NextProcess: s:\\tvtavrelboot.exe\nSystemError: old=1\nMessage: (none, -5)\n"},
        {3, "E-0123456\nsee manual", 0,
         "NextProcess: s:\\tvtavrelboot.exe -s test\n"
         "SystemError: system_error=enable&error_number=1234&message=see@_manual&category=error\n"
         "Message: 1234 error \"see manual\"\n"},
        {1, "A98765\nm", -2, "NextProcess: s:\\tvtavrelboot.exe\nSystemError: old=1\nMessage: (none, -5)\n"},
        {1, long_message.c_str(), -10, "NextProcess: previous\nSystemError: old=1\nMessage: (none, -5)\n"},
        {2, nullptr, 0, "NextProcess: @game\nSystemError: system_error=disable\nMessage: (none, -5)\n"},
        {4, "code 0042 9999", 0,
         "NextProcess: x:\\gametest\n"
         "SystemError: system_error=enable&error_number=42&message=&category=error\n"
         "Message: 42 error \"\"\n"},
        {0, "4321\nuser@host a\nb", 0,
         "NextProcess: \n"
         "SystemError: system_error=enable&error_number=4321&message=user@@host@_a@nb&category=error\n"
         "Message: 4321 error \"user@host a\\nb\"\n"},
        {5, nullptr, -2, "NextProcess: previous\nSystemError: old=1\nMessage: (none, -5)\n"},
        {-1, nullptr, -2, "NextProcess: previous\nSystemError: old=1\nMessage: (none, -5)\n"},
        // A message the item list cannot hold names no next process.
        {1, "1234\nDoor open!", -14, "NextProcess: \nSystemError: old=1\nMessage: (none, -5)\n"},
    };
    // The failing rows show the order of work. A message that is too long (-10) leaves the next
    // process at previous, while a bad number (-2) is found after it has been set. In the last row
    // (-14) it ends up empty. Length is not the cause there: user@@host@_a@nb is longer than
    // Door@_open! and passes, so it is the exclamation mark.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message ? c.message : "(null)");
        // Known old values, so that a row that writes nothing can be told from one that does.
        ASSERT_EQ(kcsMasterSetNextProcess(u"previous"), 0);
        ASSERT_EQ(kcsMasterSetSystemErrorText(u"old=1\r\n"), 0);
        // A row that failed has left the link up, and starting it twice is an error.
        if (!kcMasterIsInit()) {
            ASSERT_EQ(kcMasterInit(), 0);
        }
        EXPECT_EQ(kcMasterExitA(c.code, c.message), c.result);
        EXPECT_EQ(kcMasterIsInit(), c.result == 0 ? 0 : 1); // a failed exit may be tried again
        EXPECT_EQ(RunLauncher(m_dirs), c.launcher);
    }
    // The last row failed, so the link is still up and can be ended exactly once.
    EXPECT_EQ(kcMasterExitA(0, nullptr), 0);
    EXPECT_EQ(kcMasterExitA(0, nullptr), -3);
}

// Category 3 cannot be set, but reading gives 3 when the list names no category. In the same way a
// missing or malformed number, such as 12x, reads as 0xFFFFFFFF and does not fail the call.
TEST_F(KcMasterTest, SystemMessagesRoundTripAndRefuseBadText) {
    KcsMasterSystemMessage message{7, {}, KCS_MASTER_CATEGORY_CAUTION};
    // Mixes the escape sign with characters that are escaped themselves, so a wrong order of
    // unescaping would change the text. message.text starts zeroed, which terminates the copy.
    const std::u16string text = u"a@b c\n@@_";
    std::copy(text.begin(), text.end(), message.text);
    ASSERT_EQ(kcsMasterSetSystemMessage(&message), 0);
    KcsMasterSystemMessage back{};
    ASSERT_EQ(kcsMasterGetSystemMessage(&back), 0);
    EXPECT_EQ(back.error_number, 7u);
    EXPECT_EQ(back.category, KCS_MASTER_CATEGORY_CAUTION);
    EXPECT_EQ(std::u16string(back.text), text);

    message.category = 3;
    EXPECT_EQ(kcsMasterSetSystemMessage(&message), -3);
    struct Stored {
        const char* text;
        int32_t result;
        uint32_t number;
        uint32_t category;
    } stored[] = {
        {"system_error=enable\r\n", 0, 0xFFFFFFFFu, 3},
        {"system_error=enable&error_number=12x&category=info\r\n", 0, 0xFFFFFFFFu, 2},
        {"system_error=enable&message=bad@x\r\n", -1, 0, 0},
        {"system_error=enable&message=end@\r\n", -1, 0, 0},
        {"system_error=disable\r\n", -5, 0, 0},
        {"error_number=1\r\n", -5, 0, 0},
        {"system_error=enable", -5, 0, 0}, // no line end: not a list
    };
    // The setter accepts each of these texts, even the one without a line end; their form is
    // judged on reading. An unknown or cut-off escape gives -1, a list that does not enable the
    // error -5.
    for (const Stored& s : stored) {
        ASSERT_EQ(kcsMasterSetSystemErrorText(U16(s.text).c_str()), 0);
        KcsMasterSystemMessage read{};
        EXPECT_EQ(kcsMasterGetSystemMessage(&read), s.result) << s.text;
        if (s.result == 0) {
            EXPECT_EQ(read.error_number, s.number) << s.text;
            EXPECT_EQ(read.category, s.category) << s.text;
        }
    }
    EXPECT_EQ(kcsMasterSetSystemErrorText(U16(std::string(200, 'a').c_str()).c_str()), -3);
    EXPECT_EQ(kcsMasterGetSystemMessage(nullptr), -3);
    EXPECT_EQ(kcsMasterSetNextProcess(nullptr), -3);
}

// The last argument picks the mode: 0 finishes within the call, 1 starts the operation and leaves
// the rest to kcMasterUpdate, 2 is refused. In mode 1 a return of 0 means accepted. While one
// operation is open, a further call gets 1 in either mode.
TEST_F(KcMasterTest, BlockOperationsAndProcessCount) {
    int32_t active = 9;
    uint32_t backup = 0, clear = 0, interval = 0, count = 9;
    EXPECT_EQ(kcMasterGetBackupEventLogParam(&active, &backup, &clear, &interval, 0), -3);
    EXPECT_EQ(kcMasterUpdate(), -3);
    ASSERT_EQ(kcMasterInit(), 0);
    EXPECT_EQ(kcMasterInit(), -4);

    EXPECT_EQ(kcMasterGetProcessCount(&count, 1, 0), -6);
    EXPECT_EQ(kcMasterGetProcessCount(nullptr, 2, 0), -2);
    EXPECT_EQ(kcMasterGetProcessCount(&count, 2, 0), -5); // never written
    EXPECT_EQ(count, 0u);
    ASSERT_EQ(kcsMasterSetAppLoaderCount(3), 0);
    EXPECT_EQ(kcMasterGetProcessCount(&count, 2, 0), 0);
    EXPECT_EQ(count, 3u);

    EXPECT_EQ(kcMasterGetBackupEventLogParam(&active, &backup, &clear, &interval, 2), -2);
    EXPECT_EQ(kcMasterGetBackupEventLogParam(&active, nullptr, &clear, &interval, 0), -2);
    EXPECT_EQ(kcMasterSetBackupEventLogParam(2, 0, 0, 0, 0), -2);
    // The 0 for the clear count selects the default, read back as 100 below; 5 and 30 are kept as
    // given.
    ASSERT_EQ(kcMasterSetBackupEventLogParam(0, 5, 0, 30, 1), 0);
    EXPECT_EQ(kcMasterGetBackupEventLogParam(&active, &backup, &clear, &interval, 1), 1); // pending
    EXPECT_EQ(kcMasterGetProcessCount(&count, 2, 0), 1);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The result stays at 1 until kcMasterUpdate has seen the operation finish. The deadline keeps
    // a stuck one from hanging the test.
    do {
        ASSERT_EQ(kcMasterUpdate(), 0);
    } while (kcMasterGetResult() == 1 && std::chrono::steady_clock::now() < end);
    EXPECT_EQ(kcMasterGetResult(), 0);
    ASSERT_EQ(kcMasterGetBackupEventLogParam(&active, &backup, &clear, &interval, 1), 0);
    EXPECT_EQ(active, 0);
    EXPECT_EQ(backup, 5u);
    EXPECT_EQ(clear, 100u);
    EXPECT_EQ(interval, 30u);
    // The read above has already filled its values but stays open until the next update, so this
    // call is turned away; after one update the same call is accepted.
    EXPECT_EQ(kcMasterGetProcessCount(&count, 2, 1), 1);
    ASSERT_EQ(kcMasterUpdate(), 0);
    EXPECT_EQ(kcMasterGetProcessCount(&count, 2, 1), 0);
    ASSERT_EQ(kcMasterUpdate(), 0);
    EXPECT_EQ(kcMasterGetResult(), 0);
}

// K is both the labelled log drive, where the background backup writes, and the mount path, where
// output and erase look for files.
TEST_F(KcMasterTest, LogOutputAndEraseWorkInTheMountPath) {
    const plat::LocalTime now{2026, 3, 1, 10, 0, 0, 0, 0};
    plat::TestLocalTimeSet(&now);
    std::ofstream(plat::DriveDirectory('K', true) + "/.volume-label") << "TAVREL_KC_LOG\n";
    ASSERT_EQ(kcsSystemPropertySetMountKcfs(u"K:\\"), 0);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(plat::EventLogReport("Application", plat::EventRecord{0, "kc", 1, 0, 0, "entry"}));
    ASSERT_EQ(kcMasterInit(), 0);
    ASSERT_EQ(kcMasterSetBackupEventLogParam(1, 0, 0, 0, 0), 0);
    const std::string backup = m_dirs.state() + "/drive/k/application20260301100000.evt";
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!std::ifstream(backup).good() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(std::ifstream(backup).good());
    // Switches the backup off, so that it does not write again while the files are copied and
    // erased.
    ASSERT_EQ(kcMasterSetBackupEventLogParam(0, 0, 0, 0, 0), 0);

    // The 9 is a status that no call here is expected to give, so an untouched field would show.
    // The second field picks the log: 0 for application, 1 for system.
    KcMasterLogFile file{9, 0, {}};
    ASSERT_EQ(kcMasterOutputLog(&file, 0), 0);
    EXPECT_EQ(file.status, 0);
    EXPECT_STREQ(file.path, "C:\\LOG\\application20260301100000.evt");
    EXPECT_TRUE(std::ifstream(m_dirs.state() + "/drive/c/LOG/application20260301100000.evt").good());
    KcMasterLogFile system{9, 1, {}};
    ASSERT_EQ(kcMasterOutputLog(&system, 1), 0);
    while (kcMasterGetResult() == 1)
        kcMasterUpdate();
    // The operation as a whole succeeds although nothing was copied; the missing file shows in the
    // status alone.
    EXPECT_EQ(kcMasterGetResult(), 0);
    EXPECT_EQ(system.status, 2); // no system backup to copy
    file.log = 2;
    EXPECT_EQ(kcMasterOutputLog(&file, 0), -2);

    int32_t erased = 9;
    ASSERT_EQ(kcMasterEraseLog(&erased, 0), 0);
    EXPECT_EQ(erased, 1);
    EXPECT_FALSE(std::ifstream(backup).good());
    // The fixture's TearDown does not reset the local time, so the test does it here.
    plat::TestLocalTimeSet(nullptr);
}

TEST_F(KcMasterTest, LogOperationsNeedAMountPathThatFits) {
    // Without a mount path, or with one that does not fit, nothing is looked at or deleted.
    ASSERT_EQ(kcMasterInit(), 0);
    KcMasterLogFile file{9, 0, {}};
    int32_t erased = 9;
    EXPECT_EQ(kcMasterOutputLog(&file, 0), -14);
    EXPECT_EQ(kcMasterEraseLog(&erased, 0), -14);
    EXPECT_EQ(erased, 9);
    // 3 + 37 = 40 characters: the property stores the path, but the log operations find it too
    // long.
    ASSERT_EQ(kcsSystemPropertySetMountKcfs(U16(("K:\\" + std::string(37, 'd')).c_str()).c_str()), 0);
    EXPECT_EQ(kcMasterOutputLog(&file, 0), -14);
    EXPECT_EQ(kcMasterEraseLog(&erased, 1), -14);
    // The call refused just above in mode 1 has started nothing, so the update has no failure to
    // report.
    EXPECT_EQ(kcMasterUpdate(), 0);
    EXPECT_EQ(kcMasterEraseLog(nullptr, 0), -2);
}

// The device is looked up by vendor and product, and its node built from busnum and devnum padded
// to three digits: 3 and 9 give /dev/bus/usb/003/009. The reset function set here returns 0 for
// that node alone, so state 0 shows that the right one was reached.
TEST_F(KcMasterTest, UsbReconnectStates) {
    const std::string sysfs = m_dirs.state() + "/sys/bus/usb/devices/1-4";
    ASSERT_TRUE(plat::DirectoryCreate(sysfs.c_str()));
    std::ofstream(sysfs + "/idVendor") << "0ca3\n";
    std::ofstream(sysfs + "/idProduct") << "0021\n";
    std::ofstream(sysfs + "/busnum") << "3\n";
    std::ofstream(sysfs + "/devnum") << "9\n";
    // Takes the place of /sys, which is why the tree made above repeats bus/usb/devices below it.
    setenv("VELOTREK_SYSFS_ROOT", (m_dirs.state() + "/sys").c_str(), 1);
    plat::CabinetUsbSetResetForTests([](const std::string& node) { return node == "/dev/bus/usb/003/009" ? 0 : 5; });
    ASSERT_EQ(kcMasterInit(), 0);
    int32_t state = 9;
    ASSERT_EQ(kcMasterReconnectUsbDevice(&state, 0x0CA3, 0x0021, 0), 0);
    EXPECT_EQ(state, 0);
    // Product 0x0022 is not in the tree. The call is accepted all the same, and the absence shows
    // up as state 2 once the operation has finished.
    ASSERT_EQ(kcMasterReconnectUsbDevice(&state, 0x0CA3, 0x0022, 1), 0);
    // This device exists, but the call is turned away because the one above is still open.
    EXPECT_EQ(kcMasterReconnectUsbDevice(&state, 0x0CA3, 0x0021, 1), 1);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    do {
        ASSERT_EQ(kcMasterUpdate(), 0);
    } while (kcMasterGetResult() == 1 && std::chrono::steady_clock::now() < end);
    EXPECT_EQ(state, 2); // no such device
    EXPECT_EQ(kcMasterReconnectUsbDevice(nullptr, 1, 2, 0), -2);
}

} // namespace
