// USB device resets through the I/O management service: against a scripted service, and
// through the cabinet layer's own service over a fake device tree.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "kclib/kcy_async.h"
#include "kclib/kcy_usb.h"
#include "kclib_testing.h"
#include "platform/cabinet.h"
#include "platform/cabinet_usb.h"
#include "platform/event_log.h"
#include "platform/os.h"
#include "platform/registry.h"

namespace {

using Clock = std::chrono::steady_clock;

// Stores a property the way a client does, through the library. A failed assertion leaves just
// this helper, and the calling test goes on.
void SetValue(const char16_t* name, uint16_t value) {
    ASSERT_EQ(kcyUsbSetProperty(name, value, 5), KCY_STATUS_OK);
}

// Writes as the service does: straight to the store, without the value's lock.
void ServiceSetValue(const char16_t* name, uint64_t value) {
    plat::RegKey* key = nullptr;
    ASSERT_EQ(plat::RegCreateKey(plat::RegRootLocalMachine(), u"System\\Tavrel\\SystemProperty\\tvworker",
                                 plat::kRegOptionVolatile, plat::kRegAllAccess, &key, nullptr),
              plat::kErrorSuccess);
    // Stored as a 64-bit value, while the library hands properties out as 16-bit numbers.
    EXPECT_EQ(plat::RegSetValue(key, name, plat::kRegQword, &value, sizeof value), plat::kErrorSuccess);
    plat::RegCloseKey(key);
}

uint16_t GetValue(const char16_t* name) {
    // The starting value differs from those the tests expect, so a read that leaves it alone is
    // noticed.
    uint16_t value = 0xFFFF;
    EXPECT_EQ(kcyUsbGetProperty(name, &value, 5), KCY_STATUS_OK);
    return value;
}

// A service that answers each reset request from another thread: "STATE" 1, a pause, the
// scripted result, "STATE" 0.
class ScriptedService {
public:
    explicit ScriptedService(uint16_t result) : m_result(result) {
        // The handler only records the request and starts a thread, then returns success at once;
        // the real result arrives later through the store. It captures this, so the object must
        // live as long as requests can come in.
        plat::CabinetAddService(u"tvmanageio", [this](uint32_t code) {
            // Guards the members that the handler writes and the test reads through the accessors.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_codes.push_back(code);
            m_control_time = Clock::now();
            m_threads.emplace_back([this] {
                ServiceSetValue(u"STATE", 1);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                // The result goes in before "STATE" returns to 0, so a client that waits for 0
                // finds the result of its own request.
                ServiceSetValue(u"LAST_RESULT_CODE", m_result);
                ServiceSetValue(u"STATE", 0);
            });
            return plat::kErrorSuccess;
        });
    }
    // The threads use members of this object and must finish before it goes away.
    ~ScriptedService() {
        for (std::thread& thread : m_threads)
            thread.join();
    }
    std::vector<uint32_t> codes() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_codes;
    }
    Clock::time_point control_time() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_control_time;
    }

private:
    uint16_t m_result;
    std::mutex m_mutex;
    std::vector<uint32_t> m_codes;
    std::vector<std::thread> m_threads;
    Clock::time_point m_control_time;
};

// Opens a link for each test. Teardown closes it unless the test did, then resets the cabinet
// layer, because a registered handler refers to an object local to the test body, and clears the
// device tree override.
class KcyUsbTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(kcyUsbOpen(&m_usb), KCY_STATUS_OK); }
    void TearDown() override {
        if (m_usb.open)
            kcyUsbClose(&m_usb);
        plat::CabinetResetForTests();
        unsetenv("VELOTREK_SYSFS_ROOT");
    }
    kclibtest::FreshDirs m_dirs;
    KcyUsb m_usb{};
};

// Service result 0 means success and 3 means no such device; the other codes tried, 1 and 7, turn
// into the general failure.
TEST_F(KcyUsbTest, ServiceResultsBecomeResetResults) {
    struct Case {
        uint16_t service_result;
        KcyStatus expected;
    } cases[] = {{0, KCY_STATUS_OK}, {3, KCY_STATUS_ERR_NOT_FOUND}, {1, KCY_STATUS_NG}, {7, KCY_STATUS_NG}};
    for (const Case& c : cases) {
        // Removes the service of the previous row before another is registered under the same
        // name.
        plat::CabinetResetForTests();
        ScriptedService service(c.service_result);
        // The service must look idle, or the reset would not start at once.
        SetValue(u"STATE", 0);
        EXPECT_EQ(kcyUsbResetDevice(&m_usb, 0x0CA3, 0x0021, nullptr), c.expected) << c.service_result;
        // Each reset sends exactly one request, code 128. The device travels in the "VID" and
        // "PID" values, which stay in the store afterwards.
        EXPECT_EQ(service.codes(), std::vector<uint32_t>{128});
        EXPECT_EQ(GetValue(u"VID"), 0x0CA3);
        EXPECT_EQ(GetValue(u"PID"), 0x0021);
    }
}

// "STATE" decides what happens before a request is sent: 2 makes the reset fail at once, while 5
// makes it wait until the value becomes 0.
TEST_F(KcyUsbTest, ServiceStateGovernsTheStart) {
    ScriptedService service(0);
    SetValue(u"STATE", 2);
    EXPECT_EQ(kcyUsbResetDevice(&m_usb, 1, 2, nullptr), KCY_STATUS_NG);
    EXPECT_TRUE(service.codes().empty()); // nothing sent

    SetValue(u"STATE", 5);
    Clock::time_point released;
    std::thread busy([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Taken before "STATE" is written, so a reset that really waited cannot send its request
        // earlier than this.
        released = Clock::now();
        ServiceSetValue(u"STATE", 0);
    });
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(kcyUsbResetDevice(&m_usb, 1, 2, nullptr), KCY_STATUS_OK);
    // The join comes before released is read, since the other thread writes it.
    busy.join();
    ASSERT_EQ(service.codes().size(), 1u);
    EXPECT_GE(service.control_time(), released);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(20));
}

TEST_F(KcyUsbTest, ClosedLinkAndQueuedReset) {
    ScriptedService service(3);
    SetValue(u"STATE", 0);
    KcyAsyncObject job{};
    ASSERT_EQ(kcyAsyncCreateObject(&job), KCY_STATUS_OK);
    // With a job object the call returns OK for queuing alone. The outcome of the reset, here not
    // found, is fetched from the job after waiting for it.
    ASSERT_EQ(kcyUsbResetDevice(&m_usb, 1, 2, &job), KCY_STATUS_OK);
    ASSERT_EQ(kcyAsyncWaitForObject(&job, 5000), KCY_STATUS_OK);
    EXPECT_EQ(kcyAsyncGetResult(&job), KCY_STATUS_ERR_NOT_FOUND);
    kcyAsyncDeleteObject(&job);

    EXPECT_EQ(kcyUsbOpen(&m_usb), KCY_STATUS_ERR_ALREADY_INIT);
    EXPECT_EQ(kcyUsbIsOpen(&m_usb), 1);
    // A second open is refused without harming the link. Once closed, it accepts neither a reset
    // nor another close.
    ASSERT_EQ(kcyUsbClose(&m_usb), KCY_STATUS_OK);
    EXPECT_EQ(kcyUsbResetDevice(&m_usb, 1, 2, nullptr), KCY_STATUS_ERR_NO_INIT);
    EXPECT_EQ(kcyUsbClose(&m_usb), KCY_STATUS_ERR_NO_INIT);
    EXPECT_EQ(kcyUsbResetDevice(nullptr, 1, 2, nullptr), KCY_STATUS_ERR_INVALID_PARAM);
    EXPECT_EQ(kcyUsbOpen(nullptr), KCY_STATUS_ERR_INVALID_PARAM);
    // Still the one request of the queued job: the refused calls sent nothing.
    EXPECT_EQ(service.codes().size(), 1u);
}

// No scripted service is registered here, so the cabinet layer's own service answers, reading a
// device tree made of plain files.
TEST_F(KcyUsbTest, TheCabinetServiceResetsTheMatchingDeviceNode) {
    const std::string sysfs = m_dirs.state() + "/sys";
    struct Device {
        const char* name;
        const char* vendor;
        const char* product;
        const char* bus;
        const char* number;
    } devices[] = {{"1-1", "0ca3", "0022", "1", "3"}, {"1-2", "0ca3", "0021", "1", "4"}, {"usb2", "1d6b", "0003", "2", "1"}};
    for (const Device& d : devices) {
        const std::string dir = sysfs + "/bus/usb/devices/" + d.name;
        ASSERT_TRUE(plat::DirectoryCreate(dir.c_str()));
        std::ofstream(dir + "/idVendor") << d.vendor << "\n";
        std::ofstream(dir + "/idProduct") << d.product << "\n";
        std::ofstream(dir + "/busnum") << d.bus << "\n";
        std::ofstream(dir + "/devnum") << d.number << "\n";
    }
    setenv("VELOTREK_SYSFS_ROOT", sysfs.c_str(), 1);
    std::mutex mutex;
    std::vector<std::string> reset_nodes;
    std::atomic<int> answer{0};
    // Takes the place of the real reset: it notes the node and returns an errno value, 0 for
    // success. The mutex and the atomic allow it to run on a thread other than the test's.
    plat::CabinetUsbSetResetForTests([&](const std::string& node) {
        std::lock_guard<std::mutex> lock(mutex);
        reset_nodes.push_back(node);
        return answer.load();
    });
    SetValue(u"STATE", 0);
    EXPECT_EQ(kcyUsbResetDevice(&m_usb, 0x0CA3, 0x0021, nullptr), KCY_STATUS_OK);
    // No device has this product, so no node is reset and the list below gets no entry for it.
    EXPECT_EQ(kcyUsbResetDevice(&m_usb, 0x0CA3, 0x0099, nullptr), KCY_STATUS_ERR_NOT_FOUND);
    answer = EACCES; // no write access to the node
    EXPECT_EQ(kcyUsbResetDevice(&m_usb, 0x1D6B, 0x0003, nullptr), KCY_STATUS_NG);
    // The access error is stored as result 1, which the client sees as NG, and the service is idle
    // again afterwards.
    EXPECT_EQ(GetValue(u"LAST_RESULT_CODE"), 1);
    EXPECT_EQ(GetValue(u"STATE"), 0);
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(reset_nodes, (std::vector<std::string>{"/dev/bus/usb/001/004", "/dev/bus/usb/002/001"}));
    }
    std::vector<plat::EventRecord> records;
    ASSERT_TRUE(plat::EventLogRead("System", &records));
    // One record for each request in order, including the one that matched no device.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].source, "tvmanageio");
    EXPECT_EQ(records[0].text, "USB device 0CA3:0021 reset: done");
    EXPECT_EQ(records[1].text, "USB device 0CA3:0099 reset: no such device");
    EXPECT_EQ(records[2].type, 1u);
}

} // namespace
