/*
 * Runs the library's start and stop against two module tables. The first fixture swaps in fakes
 * that record their calls in one global, g, and return whatever result a test has put there, so
 * step states, call order and error codes can be checked. kcLibInit drives the fakes,
 * kcLibGetStepState shows what came up, and kcLibExit takes it down in reverse with the master
 * link last. The second fixture uses the library's own table over test memories and an emulated
 * I/O board. Library state outlives a test, so both fixtures stop what is still running.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kclib/kc_lib.h"
#include "kclib/kc_sysdata.h"

namespace {

// Indexed by KcLibStep, so the order must follow the enum. The digits of States() run in the same
// order.
const char* const kNames[KC_LIB_STEP_COUNT] = {"eeprom", "sram",  "backup",   "rtc",      "log",   "credit",
                                               "dipsw",  "jvs",   "network",  "appimage", "master"};

// Tests fill the result fields before a call and read the calls and flags after it. The defaults
// make each step succeed, so a test sets just the failure it is after.
struct Fake {
    int32_t init[KC_LIB_STEP_COUNT] = {};
    int32_t exit[KC_LIB_STEP_COUNT] = {};
    std::vector<std::string> calls;
    std::vector<int32_t> backupReads;  // answers of record 6's reads, in order (then 0)
    std::vector<int32_t> creditReads;  // answers of record 1's reads
    int backupAttempts = 0;
    int32_t regionResult = 0;
    uint8_t region = 0;
    uint8_t maxCredit = 0, serviceLimit = 0;
    bool creditCalled = false;
    bool hadCounters = false, hadData = false, hadConfig = false;
    int32_t masterUpdate = 0, networkUpdate = 0;
    bool eepromTimeout = false;
};
Fake g;

int32_t Log(KcLibStep step) {
    g.calls.push_back(std::string("init ") + kNames[step]);
    return g.init[step];
}
// The table entries take no argument that names their step, so the step is fixed as a template
// parameter.
template <KcLibStep S>
int32_t Init() {
    return Log(S);
}
template <KcLibStep S>
int32_t Exit() {
    g.calls.push_back(std::string("exit ") + kNames[S]);
    return g.exit[S];
}
int32_t EepromInit(const KcEepromTimeout* timeout) {
    g.eepromTimeout = timeout != nullptr;
    return Log(KC_LIB_STEP_EEPROM);
}
int32_t StaticInfo() {
    g.calls.push_back("static");
    return 0;
}
// Keeps whether each block was null, not its contents. A null block means that its backup record
// gave nothing usable or, for the data, that restoring was off.
int32_t CreditInit(const void* config, const void* data, const void* counters, uint8_t max_credit, uint8_t service,
                   uint8_t) {
    g.creditCalled = true;
    g.hadConfig = config != nullptr;
    g.hadData = data != nullptr;
    g.hadCounters = counters != nullptr;
    g.maxCredit = max_credit;
    g.serviceLimit = service;
    return Log(KC_LIB_STEP_CREDIT);
}
int32_t MasterExit(int32_t, const char*) {
    g.calls.push_back("exit master");
    return g.exit[KC_LIB_STEP_MASTER];
}
int32_t MasterUpdate() {
    return g.masterUpdate;
}
int32_t NetworkUpdate() {
    return g.networkUpdate;
}
// Answers are taken from the front, one per attempt, and an empty queue answers 0. So {-19, -19}
// means two time-outs and then a success. A record other than number 6 draws from creditReads.
int32_t ReadDup(const KcBackupRecord* record, void*) {
    std::vector<int32_t>& answers = record == kcSysDataGetBackupRecord(KC_SYSDATA_BACKUP) ? g.backupReads : g.creditReads;
    if (record == kcSysDataGetBackupRecord(KC_SYSDATA_BACKUP))
        ++g.backupAttempts;
    if (answers.empty())
        return 0;
    const int32_t r = answers.front();
    answers.erase(answers.begin());
    return r;
}
// The region is written even when the result is a failure. The "no static information" row relies
// on this: 0x01 would give a ceiling of 9, but 99 is wanted, so the result must be checked first.
int32_t Region(uint8_t* region) {
    *region = g.region;
    return g.regionResult;
}

// Works on a copy of the default table, so entries not replaced here keep the library's own
// functions.
KcLibModules Modules() {
    KcLibModules m = *kcLibDefaultModules();
    m.eepromInit = EepromInit;
    m.sramInit = Init<KC_LIB_STEP_SRAM>;
    m.backupInit = Init<KC_LIB_STEP_BACKUP>;
    m.readStaticInfo = StaticInfo;
    m.rtcInit = Init<KC_LIB_STEP_RTC>;
    m.logInit = Init<KC_LIB_STEP_LOG>;
    m.creditInit = CreditInit;
    m.dipswInit = Init<KC_LIB_STEP_DIPSW>;
    m.jvsInit = Init<KC_LIB_STEP_JVS>;
    m.networkInit = Init<KC_LIB_STEP_NETWORK>;
    m.appImageInit = Init<KC_LIB_STEP_APP_IMAGE>;
    m.masterInit = Init<KC_LIB_STEP_MASTER>;
    // Indexed in step order. The master link is not among these; its exit takes arguments and has
    // its own entry.
    m.exits[0] = Exit<KC_LIB_STEP_EEPROM>;
    m.exits[1] = Exit<KC_LIB_STEP_SRAM>;
    m.exits[2] = Exit<KC_LIB_STEP_BACKUP>;
    m.exits[3] = Exit<KC_LIB_STEP_RTC>;
    m.exits[4] = Exit<KC_LIB_STEP_LOG>;
    m.exits[5] = Exit<KC_LIB_STEP_CREDIT>;
    m.exits[6] = Exit<KC_LIB_STEP_DIPSW>;
    m.exits[7] = Exit<KC_LIB_STEP_JVS>;
    m.exits[8] = Exit<KC_LIB_STEP_NETWORK>;
    m.exits[9] = Exit<KC_LIB_STEP_APP_IMAGE>;
    m.masterExitA = MasterExit;
    m.masterUpdate = MasterUpdate;
    m.networkUpdate = NetworkUpdate;
    m.backupReadDup = ReadDup;
    m.getStaticRegion = Region;
    return m;
}

// SetUp hands the library the address of modules, so TearDown must take it back before the fixture
// is destroyed.
class KcLibInitTest : public ::testing::Test {
protected:
    KcLibModules modules = Modules();
    KcLibInitParam param{0, 0, 0, 1, 0, 0, 2};
    void SetUp() override {
        g = Fake();
        kcLibSetModules(&modules);
    }
    void TearDown() override {
        // Bring every state back to 0 for the next test.
        std::memset(g.init, 0, sizeof g.init);
        std::memset(g.exit, 0, sizeof g.exit);
        // A partly started library reports kcLibIsInit() as 0 while some steps are still at 2.
        // Completing the start with the failures cleared lets the exit stop them all.
        if (kcLibIsInit()) {
            const int32_t next = 0;
            kcLibExit(&next, "");
        } else if (kcLibInit(&param) == 0) {
            const int32_t next = 0;
            kcLibExit(&next, "");
        }
        kcLibSetModules(nullptr);
    }
    // One digit per step, eeprom first: 0 is stopped, 1 is running but owned elsewhere, 2 is
    // started by the library.
    std::string States() {
        std::string s;
        for (uint32_t i = 0; i < KC_LIB_STEP_COUNT; ++i)
            s += char('0' + kcLibGetStepState(KcLibStep(i)));
        return s;
    }
    std::string Calls() {
        std::string s;
        for (const std::string& c : g.calls)
            s += (s.empty() ? "" : ",") + c;
        return s;
    }
};

// The first six steps form a chain: a failure leaves that step and the later ones of the chain at
// 0. The last five start regardless of the chain and of each other. A failing rtc, the fourth
// step, gives 222 000 22222: three up, then rtc, log and credit down, then the five independent
// ones.
TEST_F(KcLibInitTest, AFailureAtEachStep) {
    // code is what the fake step returns, result what kcLibInit makes of it. An ordinary failure
    // becomes -1 whatever its code. With -4 from eeprom or -29 from backup the module counts as
    // running already, so the start goes on and the step is marked 1.
    struct Case {
        KcLibStep step;
        int32_t code;
        int32_t result;
        const char* states;  // eeprom .. master
        bool static_read;
    };
    const Case cases[] = {
        {KC_LIB_STEP_EEPROM, -1, -1, "00000022222", false},
        {KC_LIB_STEP_SRAM, -1, -1, "20000022222", false},
        {KC_LIB_STEP_BACKUP, -1, -1, "22000022222", false},
        {KC_LIB_STEP_RTC, -5, -1, "22200022222", true},
        {KC_LIB_STEP_LOG, -1, -1, "22220022222", true},
        {KC_LIB_STEP_CREDIT, -1, -1, "22222022222", true},
        {KC_LIB_STEP_DIPSW, -1, -1, "22222202222", true},
        {KC_LIB_STEP_JVS, -1, -1, "22222220222", true},
        {KC_LIB_STEP_NETWORK, -1, -1, "22222222022", true},
        {KC_LIB_STEP_APP_IMAGE, -6, -1, "22222222202", true},
        {KC_LIB_STEP_MASTER, -1, -1, "22222222220", true},
        {KC_LIB_STEP_EEPROM, -4, 0, "12222222222", true},
        {KC_LIB_STEP_BACKUP, -29, 0, "22122222222", true},
    };
    for (const Case& c : cases) {
        g = Fake();
        g.init[c.step] = c.code;
        EXPECT_EQ(kcLibInit(&param), c.result) << kNames[c.step] << " " << c.code;
        EXPECT_EQ(States(), c.states) << kNames[c.step] << " " << c.code;
        // Static information is read once the backup step is up, so the first three rows leave it
        // unread, while the -29 row still reads it.
        EXPECT_EQ(Calls().find("static") != std::string::npos, c.static_read) << Calls();
        EXPECT_EQ(kcLibIsInit(), c.result == 0 ? 1 : 0);
        // Clean up: the failed step now succeeds; a later init starts only what is missing.
        g.init[c.step] = 0;
        g.calls.clear();
        if (c.result != 0) {
            ASSERT_EQ(kcLibInit(&param), 0);
            EXPECT_EQ(Calls().find("init eeprom") != std::string::npos, c.step == KC_LIB_STEP_EEPROM) << Calls();
        }
        const int32_t next = 0;
        ASSERT_EQ(kcLibExit(&next, "bye"), 0);
        // A module owned elsewhere is never stopped.
        if (c.code == -4 || c.code == -29) {
            EXPECT_EQ(Calls().find(std::string("exit ") + kNames[c.step]), std::string::npos) << Calls();
        }
        EXPECT_EQ(States(), "00000000000");
    }
    EXPECT_EQ(kcLibInit(nullptr), -2);
}

// Follows one stop through three calls: the first is held up by the log, the second lacks the next
// process, the third finishes. Each call carries on with the steps still running.
TEST_F(KcLibInitTest, SecondInitAndTheExitOrder) {
    param.useEepromTimeout = 1;
    ASSERT_EQ(kcLibInit(&param), 0);
    EXPECT_TRUE(g.eepromTimeout);
    g.calls.clear();
    EXPECT_EQ(kcLibInit(&param), -4);
    EXPECT_TRUE(g.calls.empty());
    g.exit[KC_LIB_STEP_LOG] = -1;
    const int32_t next = 3;
    EXPECT_EQ(kcLibExit(&next, ""), -1);
    // Stopping goes backwards and ends at the first failure, so rtc, backup, sram and eeprom are
    // not touched while the log is still up.
    EXPECT_EQ(Calls(), "exit appimage,exit network,exit jvs,exit dipsw,exit credit,exit log");
    EXPECT_EQ(States(), "22222000002");
    EXPECT_EQ(kcLibGetExitFailureCount(), 1);
    g.exit[KC_LIB_STEP_LOG] = -3;  // not initialised counts as stopped
    g.calls.clear();
    // Without the next-process pointer: everything but the master link stops, then -2.
    EXPECT_EQ(kcLibExit(nullptr, ""), -2);
    EXPECT_EQ(Calls(), "exit log,exit rtc,exit backup,exit sram,exit eeprom");
    EXPECT_EQ(States(), "00000000002");
    // The master link alone is enough for the library to count as initialised.
    EXPECT_EQ(kcLibIsInit(), 1);
    g.calls.clear();
    EXPECT_EQ(kcLibExit(&next, ""), 0);
    EXPECT_EQ(Calls(), "exit master");
    EXPECT_EQ(kcLibIsInit(), 0);
    EXPECT_EQ(kcLibExit(&next, ""), -3);
    ASSERT_EQ(kcLibInit(&param), 0);
    EXPECT_EQ(kcLibGetExitFailureCount(), 0);
}

TEST_F(KcLibInitTest, CreditCeilingAndRecords) {
    struct Case {
        const char* what;
        uint8_t region;
        int32_t region_result;
        uint8_t max_credit;
        uint8_t want;
    };
    // A ceiling of 0 leaves the choice to the region: 9, 24 or 99 in the rows for bits 0, 2 and 4.
    // Without a readable region it is 99, and a nonzero ceiling from the caller, here 50, beats
    // the region's 9.
    const Case cases[] = {
        {"region bit 0", 0x01, 0, 0, 9},  {"region bit 2", 0x04, 0, 0, 24}, {"region bit 4", 0x10, 0, 0, 99},
        {"no static information", 0x01, -5, 0, 99}, {"set by the caller", 0x01, 0, 50, 50},
    };
    for (const Case& c : cases) {
        g = Fake();
        g.region = c.region;
        g.regionResult = c.region_result;
        param.maxCredit = c.max_credit;
        ASSERT_EQ(kcLibInit(&param), 0) << c.what;
        EXPECT_EQ(g.maxCredit, c.want) << c.what;
        EXPECT_EQ(g.serviceLimit, 9);
        const int32_t next = 0;
        ASSERT_EQ(kcLibExit(&next, ""), 0);
    }
    param.maxCredit = 0;

    struct Reads {
        const char* what;
        std::vector<int32_t> backup, credit;
        int32_t result;
        bool credit_called, counters, config;
        int attempts;
    };
    // Missing or foreign contents (-23, -24) do not fail the start; credit runs without that
    // block. A lock time-out (-19) is tried up to three times, so two of them still pass and three
    // give -1. Misuse (-28) ends after one attempt.
    const Reads reads[] = {
        {"both valid", {}, {}, 0, true, true, true, 1},
        {"record 6 never written", {-23}, {}, 0, true, false, true, 1},
        {"record 1 with a wrong identifier", {}, {-24}, 0, true, true, false, 1},
        {"a lock time-out that clears", {-19, -19}, {}, 0, true, true, true, 3},
        {"a lock time-out that persists", {-19, -19, -19}, {}, -1, false, false, false, 3},
        {"a device failure on record 1", {}, {-1, -1, -1}, -1, false, false, false, 1},
        {"misuse", {-28}, {}, -1, false, false, false, 1},
    };
    for (const Reads& r : reads) {
        g = Fake();
        g.backupReads = r.backup;
        g.creditReads = r.credit;
        EXPECT_EQ(kcLibInit(&param), r.result) << r.what;
        EXPECT_EQ(g.creditCalled, r.credit_called) << r.what;
        EXPECT_EQ(g.hadCounters, r.counters) << r.what;
        EXPECT_EQ(g.hadData, r.counters) << r.what;
        EXPECT_EQ(g.hadConfig, r.config) << r.what;
        EXPECT_EQ(g.backupAttempts, r.attempts) << r.what;
        EXPECT_EQ(kcLibGetStepState(KC_LIB_STEP_CREDIT), r.result == 0 ? 2u : 0u) << r.what;
        if (r.result != 0) {
            // Once the scripted answers are used up the reads give 0, so this second start can
            // complete and the exit below can stop every step.
            ASSERT_EQ(kcLibInit(&param), 0);
        }
        const int32_t next = 0;
        ASSERT_EQ(kcLibExit(&next, ""), 0);
    }
    // Without restoring, the credit data stays absent.
    g = Fake();
    param.restoreCredit = 0;
    ASSERT_EQ(kcLibInit(&param), 0);
    EXPECT_TRUE(g.hadCounters);
    EXPECT_FALSE(g.hadData);
}

// A nonzero module result sets a bit: 4 for master, 8 for network. Negative counts like positive,
// so 5 and 5 give 4 + 8 = 12.
TEST_F(KcLibInitTest, UpdateMask) {
    struct Case {
        int32_t master, network;
        uint32_t mask;
    };
    const Case cases[] = {{0, 0, 0}, {1, 0, 4}, {0, -1, 8}, {5, 5, 12}};
    for (const Case& c : cases) {
        g.masterUpdate = c.master;
        g.networkUpdate = c.network;
        EXPECT_EQ(kcLibUpdate(), c.mask);
    }
}

} // namespace

#include "jvs_board.h"
#include "kc_key_testing.h"
#include "kc_memory_testing.h"
#include "platform/cabinet_jvs.h"
#include "kclib/kc_app_image.h"
#include "kclib/kc_jvs.h"
#include "kclib/kcs_installer.h"
#include "kcs_image_testing.h"

namespace {

// The library's own table over the test memories: every module really starts and stops, the
// I/O board bus over the emulator on a pseudo-terminal.
class KcLibOwnModulesTest : public kclibtest::MemoryTest {
protected:
    // The emulator must be running and registered as a device before a test calls kcLibInit,
    // because the jvs step reaches its board through this path.
    void SetUp() override {
        kclibtest::MemoryTest::SetUp();
        kclibtest::ProvisionKcfs(m_dirs.state());
        kcLibSetModules(nullptr);
        ASSERT_TRUE(m_boards.Start());
        plat::CabinetJvsOptions options;
        options.port = m_boards.Path();
        options.reply_wait_ms = 150;
        ASSERT_TRUE(plat::CabinetAddJvsDevice(u"\\\\?\\jvs#lib", options));
    }
    void TearDown() override {
        if (kcLibIsInit()) {
            const int32_t next = 0;
            kcLibExit(&next, nullptr);
        }
        // After a failed start kcLibIsInit() is 0 and the exit above is skipped, though the image
        // module may still be running.
        if (kcAppImageIsInit())
            kcAppImageExit();
        kclibtest::MemoryTest::TearDown();
    }
    kclibtest::TestKeys keys;
    jvsboard::Emulator m_boards{1};
};

TEST_F(KcLibOwnModulesTest, StartsAndStopsTheRealModules) {
    const KcLibInitParam param{0, 0, 0, 1, 0, 0, 2};
    ASSERT_EQ(kcLibInit(&param), 0);
    for (int step = 0; step < static_cast<int>(KC_LIB_STEP_COUNT); ++step)
        EXPECT_EQ(kcLibGetStepState(KcLibStep(step)), 2u) << step;
    EXPECT_EQ(kcJvsIsInit(), 1);
    for (KcLibStep step : {KC_LIB_STEP_EEPROM, KC_LIB_STEP_SRAM, KC_LIB_STEP_BACKUP, KC_LIB_STEP_APP_IMAGE})
        EXPECT_EQ(kcLibGetStepState(step), 2u) << step;
    EXPECT_EQ(kcAppImageIsInit(), 1);
    const int32_t next = 0;
    ASSERT_EQ(kcLibExit(&next, nullptr), 0);
    EXPECT_EQ(kcAppImageIsInit(), 0);
    // Asks the modules themselves rather than the library's states: a further exit must answer
    // that they are not initialised.
    EXPECT_EQ(kcEepromExit(), -3);
    EXPECT_EQ(kcBackupExit(), KC_BACKUP_ERR_NO_INIT);
}

// Stores a base OS image, an update built on it and an app that needs the updated version. The
// image step refuses this and the start fails, yet master comes up, since it does not depend on
// the image step.
TEST_F(KcLibOwnModulesTest, AnInstalledOsUpdateChainFailsTheStart) {
    KcsImageInfo os0{}, os1{}, app{};
    os0.status = os1.status = app.status = KCS_ICF_STATUS_INSTALLED;
    os0.slot = os1.slot = app.slot = KCS_ICF_SLOT_FOREGROUND;
    os0.type = os1.type = KCS_IMAGE_TYPE_OS;
    os0.version = 0x07DF0101;
    os0.timestamp = os1.timestamp = app.timestamp = KcyTimestamp{2015, 2, 4, 2, 7, 40, 0};
    os1.version = 0x07DF0201;
    os1.generation = 1;
    os1.baseVersion = os0.version;
    os1.baseTimestamp = os0.timestamp;
    app.type = KCS_IMAGE_TYPE_APP;
    app.version = 0x010000;
    app.requiredOsVersion = os1.version;
    const KcsImageInfo entries[] = {os0, os1, app};
    ASSERT_EQ(kcsInstallerSaveIcfFile(entries, 3), 0);
    const KcLibInitParam param{0, 0, 0, 1, 0, 0, 2};
    EXPECT_EQ(kcLibInit(&param), -1);
    EXPECT_EQ(kcLibGetStepState(KC_LIB_STEP_APP_IMAGE), 0u);
    EXPECT_EQ(kcLibGetStepState(KC_LIB_STEP_MASTER), 2u);
    EXPECT_EQ(kcLibIsInit(), 0);
    // Without the chain the next start runs only the image step.
    ASSERT_EQ(kcsInstallerSaveIcfFile(&app, 0), 0);
    // The list saved above has a count of 0, so app is not an entry in it and the image step has
    // nothing to refuse.
    ASSERT_EQ(kcLibInit(&param), 0);
    EXPECT_EQ(kcLibGetStepState(KC_LIB_STEP_APP_IMAGE), 2u);
    const int32_t next = 0;
    ASSERT_EQ(kcLibExit(&next, nullptr), 0);
}

} // namespace
