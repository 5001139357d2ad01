// The board's switches and LEDs, and the temperature watch.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "kc_memory_testing.h"
#include "kclib/kc_dipsw.h"
#include "kclib/kc_hm.h"
#include "kclib/kcs_system_property.h"
#include "platform/cabinet_gpio.h"
#include "platform/os.h"
#include "platform/registry.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr plat::CabinetClassId kMonitorClass{0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};

// Leaves kcDipswInit to the tests, because some of them need the module closed, or the board
// changed, before it is opened.
class DipswTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::CabinetResetForTests();
        m_gpio = std::make_shared<plat::CabinetGpioDevice>();
        // The simulated board of the environment is replaced by one the test steers.
        plat::CabinetRemoveDevice(u"\\\\?\\gpio#board0");
        ASSERT_TRUE(plat::CabinetAddDevice(plat::kCabinetGpioClass, u"\\\\?\\gpio#test", m_gpio));
    }
    // The module is closed before the simulated devices are reset, so it holds no handle to a
    // board that is gone. Tests that closed it themselves only get a no-init code here, which is
    // ignored.
    void TearDown() override {
        kcDipswExit();
        plat::CabinetResetForTests();
    }
    std::shared_ptr<plat::CabinetGpioDevice> m_gpio;
};

TEST_F(DipswTest, SwitchesAndLedsSynchronously) {
    m_gpio->SetDipSwitches(0xA5);
    // Only the two lowest bits are push switches: 0xFE is 1111 1110 in binary, which leaves 0x02.
    // The dip switches above use the whole byte.
    m_gpio->SetPushSwitches(0xFE);
    uint8_t value = 0;
    EXPECT_EQ(kcDipswGetDipsw(&value), KC_LIB_STATUS_ERR_NO_INIT);
    ASSERT_EQ(kcDipswInit(), 0);
    EXPECT_EQ(kcDipswInit(), KC_LIB_STATUS_ERR_ALREADY_INIT);
    ASSERT_EQ(kcDipswGetDipsw(&value), 0);
    EXPECT_EQ(value, 0xA5);
    ASSERT_EQ(kcDipswGetPushsw(&value), 0);
    EXPECT_EQ(value, 0x02);
    EXPECT_EQ(kcDipswGetDipsw(nullptr), KC_LIB_STATUS_ERR_INVALID_PARAM);

    // Flag bits 0 and 1 turn LED 1 on and off, bits 2 and 3 do the same for LED 2. Asking for on
    // and off of one LED (0x3, 0xC) is refused. The rows build on each other: 0x4 leaves 0x2, then
    // 0x1 makes it 0x3, then 0x8 leaves 0x1.
    struct Led {
        uint32_t flags;
        int32_t result;
        uint32_t leds;
    } leds[] = {
        {0x3, KC_LIB_STATUS_ERR_INVALID_PARAM, 0x0}, {0xC, KC_LIB_STATUS_ERR_INVALID_PARAM, 0x0},
        {0x4, 0, 0x2}, // LED 2 on, LED 1 left alone
        {0x1, 0, 0x3}, {0x8, 0, 0x1}, {0x2, 0, 0x0}, {0x5, 0, 0x3}, {0xA, 0, 0x0},
    };
    for (const Led& l : leds) {
        EXPECT_EQ(kcDipswSetLed(l.flags), l.result) << l.flags;
        // Checked after refused flags as well, which must not change the LEDs.
        EXPECT_EQ(m_gpio->Leds(), l.leds) << l.flags;
    }
}

// The module keeps a single request slot for switches and LEDs together. A request is started,
// polled with its own result call and collected once; until then other calls are turned away.
TEST_F(DipswTest, RequestsArePolledOneAtATime) {
    m_gpio->SetPushSwitches(0x1);
    ASSERT_EQ(kcDipswInit(), 0);
    uint8_t value = 0xFF;
    EXPECT_EQ(kcDipswGetPushswResult(&value, 0), KC_DIPSW_ERR_NOT_PENDING);
    m_gpio->HoldRequests(true);
    ASSERT_EQ(kcDipswRequestGetPushsw(), 0);
    // With a wait of 0 the call only polls, and 1 means the request is still running.
    EXPECT_EQ(kcDipswGetPushswResult(&value, 0), 1);
    EXPECT_EQ(kcDipswGetDipsw(&value), KC_DIPSW_ERR_PENDING);
    EXPECT_EQ(kcDipswRequestSetLed(0x1), KC_DIPSW_ERR_PENDING);
    // Asking for the result of another kind of request answers pending and does not use up the
    // push switch request, which is collected below.
    EXPECT_EQ(kcDipswGetDipswResult(&value, 0), KC_DIPSW_ERR_PENDING);
    m_gpio->HoldRequests(false);
    // A wait of -1 blocks until the request ends, so the hold has to be lifted first.
    ASSERT_EQ(kcDipswGetPushswResult(&value, -1), 0);
    EXPECT_EQ(value, 0x1);
    EXPECT_EQ(kcDipswGetPushswResult(&value, 0), KC_DIPSW_ERR_NOT_PENDING);

    // With 1 as second argument the call only starts the request, so it needs no place for the
    // value; that is handed over with the result call.
    ASSERT_EQ(kcDipswGetDipswEx(nullptr, 1), 0);
    EXPECT_EQ(kcDipswGetDipswResult(&value, -1), 0);
    ASSERT_EQ(kcDipswRequestSetLed(0x4), 0);
    EXPECT_EQ(kcDipswSetLedResult(-1), 0);
    EXPECT_EQ(m_gpio->Leds(), 0x2u);
}

TEST_F(DipswTest, AFailedRequestIsAnsweredOnceAndTheNextWorks) {
    ASSERT_EQ(kcDipswInit(), 0);
    uint8_t value = 0;
    m_gpio->FailNext(plat::kErrorIoDevice);
    // Starting the request succeeds even though the device will fail it; the error comes with the
    // result.
    ASSERT_EQ(kcDipswRequestGetPushsw(), 0);
    EXPECT_EQ(kcDipswGetPushswResult(&value, -1), KC_DIPSW_ERR_DEVICE);
    // Collecting the failure frees the slot just as a good answer does, otherwise no later request
    // could start.
    EXPECT_EQ(kcDipswGetPushswResult(&value, 0), KC_DIPSW_ERR_NOT_PENDING);
    m_gpio->SetPushSwitches(0x3);
    ASSERT_EQ(kcDipswRequestGetPushsw(), 0);
    EXPECT_EQ(kcDipswGetPushswResult(&value, -1), 0);
    EXPECT_EQ(value, 0x3);
    // An answer of the wrong size is a device failure too.
    m_gpio->ShortNext(2);
    EXPECT_EQ(kcDipswGetDipsw(&value), KC_DIPSW_ERR_DEVICE);
    EXPECT_EQ(kcDipswGetDipsw(&value), 0);
}

TEST_F(DipswTest, ExitCancelsAReadThatNeverEnds) {
    ASSERT_EQ(kcDipswInit(), 0);
    m_gpio->HoldRequests(true);
    ASSERT_EQ(kcDipswRequestGetPushsw(), 0);
    const auto start = Clock::now();
    EXPECT_EQ(kcDipswExit(), 0);
    // The held read would never finish by itself, so a quick return shows that exit does not wait
    // for it to complete.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
    // No request may stay behind at the device after the module has closed.
    EXPECT_EQ(m_gpio->Pending(), 0);
    // The device was closed: it opens again.
    m_gpio->HoldRequests(false);
    ASSERT_EQ(kcDipswInit(), 0);
    uint8_t value = 0;
    EXPECT_EQ(kcDipswGetPushsw(&value), 0);
}

TEST_F(DipswTest, MissingFunctionsAndDevices) {
    // This function list leaves out the dip switches. Init still succeeds, and only the dip switch
    // calls answer KC_LIB_STATUS_NG, whether they wait or just start a request.
    m_gpio->SetFunctions({{2, 7}, {3, 2}, {1, 2}});
    ASSERT_EQ(kcDipswInit(), 0);
    uint8_t value = 0;
    EXPECT_EQ(kcDipswGetDipsw(&value), KC_LIB_STATUS_NG);
    EXPECT_EQ(kcDipswRequestGetDipsw(), KC_LIB_STATUS_NG);
    EXPECT_EQ(kcDipswGetDipswEx(&value, 0), KC_LIB_STATUS_NG);
    EXPECT_EQ(kcDipswGetPushsw(&value), 0);
    EXPECT_EQ(kcDipswSetJvsIoctl(1), 0);
    EXPECT_EQ(kcDipswGetJvsIoctl(), 0);
    ASSERT_EQ(kcDipswExit(), 0);
    EXPECT_EQ(kcDipswExit(), KC_LIB_STATUS_ERR_NO_INIT);

    // One handle at a time; no device at all.
    plat::CabinetDevice* holder = nullptr;
    // The test takes the only handle itself, so init finds the board but cannot open it. A busy
    // board and a missing one give the same code.
    ASSERT_EQ(plat::CabinetDeviceOpen(u"\\\\?\\gpio#test", &holder), plat::kErrorSuccess);
    EXPECT_EQ(kcDipswInit(), KC_DIPSW_ERR_DEVICE);
    plat::CabinetDeviceClose(holder);
    plat::CabinetRemoveDevice(u"\\\\?\\gpio#test");
    EXPECT_EQ(kcDipswInit(), KC_DIPSW_ERR_DEVICE);
}

// ---- the temperature watch ----------------------------------------------------------------------

class HmTest : public kclibtest::MemoryTest {
protected:
    // The limits are written before a test calls kcHmInit, which takes them from there: 75 shows
    // up later as error_temperature. The clock is fixed as well, so time passes only when a test
    // advances it.
    void SetUp() override {
        MemoryTest::SetUp();
        kclibtest::OpenMemoryModules();
        SetStatic(u"CpuTempWarning", 70);
        SetStatic(u"CpuTempError", 75);
        plat::CabinetRemoveDevice(plat::kCabinetHwMonitorPath);
        m_monitor = std::make_shared<plat::CabinetHwMonitorDevice>();
        ASSERT_TRUE(plat::CabinetAddDevice(kMonitorClass, plat::kCabinetHwMonitorPath, m_monitor));
        plat::TestClockSet(1'000'000'000ull);
    }
    void TearDown() override {
        kcHmExit();
        plat::TestClockClear();
        MemoryTest::TearDown();
    }
    void SetStatic(const char16_t* name, uint32_t value) {
        KcyRegistry group{};
        ASSERT_FALSE(kcyStatusIsFailure(kcyRegistryOpen(&group, kcyRegistryRootLocalMachine(),
                                                        u"System\\Tavrel\\SystemProperty\\Static",
                                                        plat::kRegAllAccess, true)));
        ASSERT_EQ(kcyRegistrySetEntryDataDword(&group, name, value), KCY_STATUS_OK);
        kcyRegistryClose(&group);
    }
    // A minute of the timer later, with the next reading.
    int32_t Cycle(int32_t degrees) {
        // The reading is set before the clock moves, because the update right after the advance is
        // the one that takes it. 61 seconds is safely past the one-minute interval.
        m_monitor->SetReading(degrees);
        plat::TestClockAdvance(61'000'000'000ull);
        return kcHmUpdate(0);
    }
    kclibtest::FreshDirs m_dirs;
    std::shared_ptr<plat::CabinetHwMonitorDevice> m_monitor;
};

// A limit must be passed in two checks running before the result changes, and the reading taken by
// kcHmInit counts as the first: starting at 80, one more 80 is an error. In 80, 72, 80 all three
// are above 70, so caution is raised, but the 72 breaks the error run. In 72, 60, 72 no run
// reaches two.
TEST_F(HmTest, TwoChecksInARowRaiseTheResult) {
    struct Case {
        const char* what;
        int32_t at_init;
        std::vector<int32_t> readings;
        std::vector<int32_t> results; // of the first call of each cycle
        uint32_t flag;
    } cases[] = {
        {"caution", 60, {72, 72}, {0, 0}, 1},  // the raised result comes with the save's call
        {"error", 60, {80, 80}, {0, 0}, 0},
        {"error from the start", 80, {80}, {0}, 0},
        {"caution resets the error run", 60, {80, 72, 80}, {0, 0, 0}, 1},
        {"back below", 60, {72, 60, 72}, {0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        kcHmExit();
        m_monitor->SetReading(c.at_init);
        ASSERT_EQ(kcHmInit(), 0) << c.what;
        // The caution flag is stored and outlives exit and init, so without this reset one case
        // would pass its flag on to the next.
        ASSERT_EQ(kcHmResetCautionFlag(), 0);
        std::vector<int32_t> raised;
        for (size_t i = 0; i < c.readings.size(); ++i) {
            EXPECT_EQ(Cycle(c.readings[i]), c.results[i]) << c.what << " " << i;
            raised.push_back(kcHmUpdate(0)); // the save step of a raised check, or the last result
        }
        // Starts at a value the flag never has here, so the comparison also shows that the call
        // wrote it.
        uint32_t flag = 9;
        ASSERT_EQ(kcHmGetCautionFlag(&flag), 0);
        EXPECT_EQ(flag, c.flag) << c.what;
        if (std::string(c.what) == "caution" || std::string(c.what) == "caution resets the error run")
            EXPECT_EQ(raised.back(), KC_HM_RESULT_CAUTION) << c.what;
        else if (std::string(c.what) == "back below")
            EXPECT_EQ(raised.back(), 0) << c.what;
        else
            EXPECT_EQ(raised.back(), KC_HM_RESULT_ERROR) << c.what;
    }
}

TEST_F(HmTest, ResultsHoldBetweenCyclesAndFailuresShow) {
    m_monitor->SetReading(60);
    ASSERT_EQ(kcHmInit(), 0);
    EXPECT_EQ(kcHmInit(), KC_LIB_STATUS_ERR_ALREADY_INIT);
    Cycle(80);
    Cycle(80);
    EXPECT_EQ(kcHmUpdate(0), KC_HM_RESULT_ERROR);
    const int reads = m_monitor->Reads();
    // Five steps of 5 seconds make 25, less than the minute between checks, so the last result is
    // repeated without asking the monitor again.
    for (int i = 0; i < 5; ++i) {
        plat::TestClockAdvance(5'000'000'000ull);
        EXPECT_EQ(kcHmUpdate(0), KC_HM_RESULT_ERROR);
    }
    EXPECT_EQ(m_monitor->Reads(), reads);

    // A reading of 200 is refused as a device failure and not taken as a very hot CPU.
    EXPECT_EQ(Cycle(200), KC_HM_ERR_DEVICE);
    m_monitor->FailNext(plat::kErrorIoDevice);
    EXPECT_EQ(Cycle(60), KC_HM_ERR_DEVICE);
    // One good reading below both limits clears the failure and the earlier error result too.
    EXPECT_EQ(Cycle(60), 0);

    // The error limit comes first and the caution limit second. An error limit of 70 below a
    // caution limit of 75 is refused and changes nothing, while 90 and 85 are accepted.
    EXPECT_EQ(kcHmSetThreshold(70, 75), KC_LIB_STATUS_ERR_INVALID_PARAM);
    EXPECT_EQ(kcHmGetState()->error_temperature, 75);
    EXPECT_EQ(kcHmSetThreshold(90, 85), 0);
    EXPECT_EQ(kcHmGetCautionFlag(nullptr), KC_LIB_STATUS_ERR_INVALID_PARAM);
    EXPECT_EQ(kcHmReadFan(nullptr), 0);
}

TEST_F(HmTest, TheCautionFlagSurvivesAPowerCycle) {
    m_monitor->SetReading(60);
    ASSERT_EQ(kcHmInit(), 0);
    Cycle(72);
    Cycle(72);
    // The check and the save are separate calls: the second Cycle does the check, this update
    // stores the flag that is read back after the restart.
    EXPECT_EQ(kcHmUpdate(0), KC_HM_RESULT_CAUTION); // the save
    ASSERT_EQ(kcHmExit(), 0);
    Restart();
    ASSERT_EQ(kcHmInit(), 0);
    uint32_t flag = 0;
    ASSERT_EQ(kcHmGetCautionFlag(&flag), 0);
    EXPECT_EQ(flag, 1u);
    ASSERT_EQ(kcHmResetCautionFlag(), 0);
    ASSERT_EQ(kcHmExit(), 0);
    Restart();
    ASSERT_EQ(kcHmInit(), 0);
    // `flag` still holds 1 from the first restart, so the 0 expected next must come from the
    // store.
    ASSERT_EQ(kcHmGetCautionFlag(&flag), 0);
    EXPECT_EQ(flag, 0u);
}

TEST_F(HmTest, InitNeedsTheStoreAndTheDriver) {
    ASSERT_EQ(kcHmExit(), KC_LIB_STATUS_ERR_NO_INIT);
    m_monitor->SetReading(200);
    EXPECT_EQ(kcHmInit(), KC_HM_ERR_DEVICE);
    // A plausible reading again, so the next init can fail only because the device is gone.
    m_monitor->SetReading(40);
    plat::CabinetRemoveDevice(plat::kCabinetHwMonitorPath);
    EXPECT_EQ(kcHmInit(), KC_HM_ERR_DEVICE);
    // Neither failed init may leave the module half open.
    EXPECT_EQ(kcHmUpdate(0), KC_LIB_STATUS_ERR_NO_INIT);
}

} // namespace
