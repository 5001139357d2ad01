// The I/O-board manager's cabinet checks over the platform's test memories and monitor device:
// the region byte, the temperature watch's set-up and its per-frame check, and the shutdown
// with the monitor switched off.
#include "cabinet/jvs_glue.h"
#include "cabinet/jvs_mgr.h"

#include "kclib/kc_backup.h"
#include "kclib/kc_credit.h"
#include "kclib/kc_eeprom.h"
#include "kclib/kc_hm.h"
#include "kclib/kc_lib.h"
#include "kclib/kc_sram.h"
#include "kclib/kc_sysdata.h"
#include "kclib/kcy_registry.h"
#include "oxmere_testing/capture.h"
#include "platform/cabinet.h"
#include "platform/cabinet_gpio.h"
#include "platform/cabinet_memory.h"
#include "platform/os.h"
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

constexpr plat::CabinetClassId kMonitorClass{0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};

// Fixture that runs the real platform modules over memories, a clock and a monitor device the test
// controls. A fatal assertion in SetUp skips the test body, but TearDown still runs.
class JvsMonitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the template has to be a writable array
        // and not a string literal.
        char dir[] = "/tmp/velotrek-monitor-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        root_ = dir;
        setenv("VELOTREK_STATE_DIR", (root_ + "/state").c_str(), 1);
        setenv("VELOTREK_RUNTIME_DIR", (root_ + "/run").c_str(), 1);
        plat::CabinetResetForTests();
        memories_ = plat::CabinetInstallTestMemories();
        ASSERT_EQ(kcEepromInit(nullptr), 0);
        ASSERT_EQ(kcSramInit(), 0);
        ASSERT_EQ(kcBackupInit(), 0);
        // The set-up test expects thresholds of 70 and 75, each ten above the values stored here.
        SetStatic(u"CpuTempWarning", 60);
        SetStatic(u"CpuTempError", 65);
        // The path is cleared first so that the fixture's own device can take it.
        plat::CabinetRemoveDevice(plat::kCabinetHwMonitorPath);
        monitor_ = std::make_shared<plat::CabinetHwMonitorDevice>();
        ASSERT_TRUE(plat::CabinetAddDevice(kMonitorClass, plat::kCabinetHwMonitorPath, monitor_));
        plat::TestClockSet(1'000'000'000ull);
        JvsMgr_Init();
    }
    // The manager goes down while its modules are still up, and the modules follow. The folder is
    // deleted last because the manager's exit writes its marker file below it.
    void TearDown() override {
        JvsMgr_Exit();
        kcHmExit();
        kcCreditExit();
        kcBackupExit();
        kcSramExit();
        kcEepromExit();
        kcLibStaticInfoReset();
        plat::TestClockClear();
        plat::CabinetResetForTests();
        unsetenv("VELOTREK_STATE_DIR");
        unsetenv("VELOTREK_RUNTIME_DIR");
        std::filesystem::remove_all(root_);
    }
    // A fatal assertion here returns from this helper only; the calling test carries on.
    static void SetStatic(const char16_t* name, uint32_t value) {
        KcyRegistry group{};
        ASSERT_FALSE(kcyStatusIsFailure(kcyRegistryOpen(&group, kcyRegistryRootLocalMachine(),
                                                        u"System\\Tavrel\\SystemProperty\\Static",
                                                        plat::kRegAllAccess, true)));
        ASSERT_EQ(kcyRegistrySetEntryDataDword(&group, name, value), KCY_STATUS_OK);
        kcyRegistryClose(&group);
    }
    // The monitor module up, as the bring-up leaves it.
    void MonitorUp() {
        ASSERT_EQ(kcHmInit(), 0);
        // The fixture never runs the bring-up, so the flag that normally records a working monitor
        // is set by hand.
        OxArcadeServerGetSystemData()->hm_ok = 1;
    }
    // Gives one check a new reading at a later clock time. The result is 1 while nothing is wrong
    // and 0 once a board state has been set.
    int32_t Cycle(int32_t degrees) {
        monitor_->SetReading(degrees);
        plat::TestClockAdvance(61'000'000'000ull);
        return JvsMgr_CheckHardwareMonitor();
    }

    std::string root_;
    plat::CabinetTestMemories memories_;
    // Shared with the platform, so a test can change the reading after the device is registered.
    std::shared_ptr<plat::CabinetHwMonitorDevice> monitor_;
};

TEST_F(JvsMonitorTest, RegionByteEightGivesBoardStateTwo) {
    struct Case {
        uint8_t region;
        int32_t state;
    };
    for (const Case& c : {Case{0, -1}, Case{4, -1}, Case{8, 2}}) {
        SCOPED_TRACE(int(c.region));
        // A new manager for each row keeps the board state of one region from carrying over to the
        // next.
        JvsMgr_Exit();
        JvsMgr_Init();
        uint8_t record[KC_SYSDATA_STATIC_SIZE] = {};
        kcSysDataSetDefaultStatic(record);
        record[KC_SYSDATA_STATIC_REGION] = c.region;
        // The platform's identity is written at the factory: straight into both copies.
        const KcBackupRecord* descriptor = kcSysDataGetBackupRecord(KC_SYSDATA_RECORD_STATIC);
        for (const KcBackupCopy* copy : {&descriptor->first, &descriptor->second}) {
            // The stamp is made for the copy about to be written, so it has to come before that
            // copy's bytes are poked.
            ASSERT_EQ(kcBackupRecordStamp(copy, record), 0);
            memories_.ds->Poke(copy->offset, record, copy->size);
        }
        // Comes after the pokes and before the check, so that the check works from the new bytes.
        kcLibStaticInfoReset();
        JvsMgr_CheckStaticInfo();
        EXPECT_EQ(JvsMgr_GetBoardState(), c.state);
    }
}

TEST_F(JvsMonitorTest, MonitorSetUpSetsItsThresholdsAndAnErrorReadingSetsStateOne) {
    MonitorUp();
    JvsMgr_InitHardwareMonitor();
    EXPECT_EQ(g_pJvsMgr->monitor_enabled, 1u);
    EXPECT_EQ(g_pJvsMgr->caution_flag, 0u);
    EXPECT_EQ(kcHmGetState()->error_temperature, 75);
    EXPECT_EQ(kcHmGetState()->caution_temperature, 70);
    EXPECT_EQ(Cycle(40), 1);
    EXPECT_EQ(JvsMgr_GetBoardState(), -1);
    int32_t result = 1;
    // 80 is above the error threshold of 75. The loop stops at the first 0, so the test requires
    // only that six readings are enough, not an exact number.
    for (int i = 0; i < 6 && result == 1; ++i) {
        result = Cycle(80);
    }
    EXPECT_EQ(result, 0) << "readings past the error temperature";
    EXPECT_EQ(JvsMgr_GetBoardState(), 1);
    EXPECT_EQ(JvsMgr_IsBoardError(), 1);

    // Shutdown switches the monitor off and leaves the marker.
    oxtest::DebugCapture capture;
    JvsMgr_Exit();
    EXPECT_TRUE(std::filesystem::exists(root_ + "/state/drive/c/Users/AppUser/gametest"));
    uint32_t enabled = 1;
    // A failed query is accepted here; the value counts only when the module still answers.
    // Starting from 1 means an untouched variable would fail the check.
    if (kcHmIsEnable(&enabled) == 0) {
        EXPECT_EQ(enabled, 0u);
    }
    JvsMgr_Init();
}

TEST_F(JvsMonitorTest, ACautionFlagAtStartUpIsResetAndGivesStateZero) {
    MonitorUp();
    // A caution raised in an earlier run: the flag kept in backup memory.
    SetStatic(u"CpuTempWarning", 30);
    kcHmExit();
    ASSERT_EQ(kcHmInit(), 0);
    // With error at 75 and caution at 30, the reading of 50 raises a caution but no error.
    kcHmSetThreshold(75, 30);
    monitor_->SetReading(50);
    // The module is updated directly, so the flag is already set before the manager's set-up first
    // looks at it.
    for (int i = 0; i < 4; ++i) {
        plat::TestClockAdvance(61'000'000'000ull);
        kcHmUpdate(0);
    }
    uint32_t flag = 0;
    ASSERT_EQ(kcHmGetCautionFlag(&flag), 0);
    ASSERT_NE(flag, 0u);

    JvsMgr_InitHardwareMonitor();
    EXPECT_NE(g_pJvsMgr->caution_flag, 0u) << "the manager keeps its copy";
    ASSERT_EQ(kcHmGetCautionFlag(&flag), 0);
    EXPECT_EQ(flag, 0u) << "reset in the platform";
    EXPECT_EQ(Cycle(40), 0);
    // State 0 is a reported condition; -1 is the value when none is set.
    EXPECT_EQ(JvsMgr_GetBoardState(), 0);
}

TEST_F(JvsMonitorTest, WithTheMonitorDownTheSetUpDoesNothing) {
    oxtest::DebugCapture capture;
    JvsMgr_InitHardwareMonitor();
    EXPECT_EQ(g_pJvsMgr->monitor_enabled, 0u);
    EXPECT_EQ(g_pJvsMgr->caution_flag, 0u);
    // A missing monitor gives the same 1 as a good reading, so it does not count as an error.
    EXPECT_EQ(JvsMgr_CheckHardwareMonitor(), 1);
}

} // namespace
