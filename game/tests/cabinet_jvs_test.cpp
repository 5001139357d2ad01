// The I/O-board manager over the arcade glue: the bring-up over a platform whose results the
// tests choose, the records it restores and writes, the shutdown with its retries, readiness
// only for an initialised application, the credit set-up and the output latch.
#include "cabinet/jvs_glue.h"
#include "cabinet/jvs_mgr.h"

#include "app/my_app.h"
#include "cabinet/input_mgr.h"
#include "cabinet/backup_mgr.h"
#include "cabinet/jvs_con.h"
#include "kclib/kc_credit.h"
#include "oxmere_testing/capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// The platform the glue sees: every call is logged, every init answers what the test put in
// `result`, record reads answer from `reads` (one entry per read, the last one repeating).
struct FakePlatform {
    std::map<std::string, int32_t> result;
    std::map<uint32_t, std::vector<int32_t>> reads;
    std::vector<std::string> calls;
    std::vector<uint32_t> written; // record ids
    int32_t node_count = 0;
    int sleeps = 0;

    int32_t Call(const std::string& name) {
        calls.push_back(name);
        auto it = result.find(name);
        return it != result.end() ? it->second : 0;
    }
};
FakePlatform* g_fake = nullptr;

uint32_t RecordId(const KcBackupRecord* record) {
    for (uint32_t id = 0; id < KC_SYSDATA_RECORD_COUNT; ++id) {
        if (kcSysDataGetBackupRecord(id) == record) {
            return id;
        }
    }
    return 99;
}

const ArcadePlatformCalls kFakeCalls = {
    [] { return g_fake->Call("dipsw_init"); },
    [](uint8_t* v) { *v = 0x5A; return 0; },
    [](uint8_t* v) { *v = 0x2; return 0; },
    [] { return g_fake->Call("log_init"); },
    [](const KcEepromTimeout*) { return g_fake->Call("eeprom_init"); },
    [](int32_t) { return g_fake->Call("jvs_init"); },
    [] { return g_fake->Call("jvs_setup_bus"); },
    [] { return g_fake->node_count; },
    [](const KcJvspRequest*) { return g_fake->Call("jvs_send"); },
    [](const KcJvspRequest*, KcJvspAck*) { return g_fake->Call("jvs_receive"); },
    [] { return g_fake->Call("sram_init"); },
    [] { return g_fake->Call("backup_init"); },
    [](const KcBackupRecord* record, void*) {
        const uint32_t id = RecordId(record);
        g_fake->calls.push_back("read " + std::to_string(id));
        std::vector<int32_t>& answers = g_fake->reads[id];
        if (answers.empty()) {
            return 0;
        }
        const int32_t answer = answers.front();
        if (answers.size() > 1) {
            answers.erase(answers.begin());
        }
        return answer;
    },
    [](const KcBackupRecord* record, void*) {
        g_fake->written.push_back(RecordId(record));
        return g_fake->Call("write");
    },
    [] { return g_fake->Call("hm_init"); },
    [] { return g_fake->Call("rtc_init"); },
    [] { return g_fake->Call("network_init"); },
    [] { return g_fake->Call("master_init"); },
    [] { return g_fake->Call("network_exit"); },
    [] { return g_fake->Call("jvs_exit"); },
    [] { return g_fake->Call("dipsw_exit"); },
    [] { return g_fake->Call("log_exit"); },
    [] { return g_fake->Call("rtc_exit"); },
    [] { return g_fake->Call("hm_exit"); },
    [] { return g_fake->Call("backup_exit"); },
    [] { return g_fake->Call("sram_exit"); },
    [] { return g_fake->Call("eeprom_exit"); },
    [](int32_t code, const char*) { return g_fake->Call("master_exit " + std::to_string(code)); },
    [](uint32_t) { ++g_fake->sleeps; },
    [](const char*, uint8_t) { return g_fake->Call("save_app_history"); },
};

class JvsMgrTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The marker file goes into a state folder of the test's own.
        char dir[] = "/tmp/velotrek-jvs-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_state = dir;
        setenv("VELOTREK_STATE_DIR", m_state.c_str(), 1);
        g_fake = &m_fake;
        OxArcadeServerSetPlatformCalls(&kFakeCalls);
        JvsMgr_SetReadySendCount(3);
        JvsMgr_Init();
    }
    void TearDown() override {
        m_fake.result.clear();
        JvsMgr_Exit();
        kcCreditExit();
        JvsMgr_SetReadySendCount(3);
        OxArcadeServerSetPlatformCalls(nullptr);
        g_fake = nullptr;
        unsetenv("VELOTREK_STATE_DIR");
        std::filesystem::remove_all(m_state);
    }

    // Sends until the glue reaches phase 3 (at most `limit` sends), recording the bring-up state
    // after each.
    std::vector<int32_t> SendUntilReady(int limit) {
        std::vector<int32_t> states;
        for (int i = 0; i < limit && OxArcadeServerGetPhase() != ARCADE_PHASE_READY; ++i) {
            JvsMgr_Send();
            states.push_back(OxArcadeServerGetInitState());
        }
        return states;
    }
    void BringUp() {
        JvsMgr_StartArcadeInit();
        SendUntilReady(20);
        ASSERT_EQ(OxArcadeServerGetPhase(), ARCADE_PHASE_READY);
    }
    static std::vector<uint32_t> Flags() {
        const ArcadeSystemData* b = OxArcadeServerGetSystemData();
        return {b->dipsw_ok, b->log_ok, b->eeprom_ok, b->jvs_ok, b->sram_ok,   b->backup_ok,
                b->hm_ok,    b->rtc_ok, b->network_ok, b->master_ok};
    }

    FakePlatform m_fake;
    std::string m_state;
    uint8_t saved_settings_[kBackupSettingsRecordSize];
};

TEST_F(JvsMgrTest, InitRunsThePreInitialisationToPhaseTwo) {
    ASSERT_NE(g_pJvsMgr, nullptr);
    EXPECT_EQ(OxArcadeServerGetPhase(), ARCADE_PHASE_PREINIT_DONE);
    EXPECT_EQ(OxArcadeServerGetInitState(), 0);
    const ArcadeSystemData* block = OxArcadeServerGetSystemData();
    EXPECT_EQ(block->dipsw, 0x5A) << "read at pre-initialisation";
    EXPECT_EQ(m_fake.calls, (std::vector<std::string>{"dipsw_init", "log_init"}));
    // Without the start the sends step nothing.
    for (int i = 0; i < 5; ++i) {
        JvsMgr_Send();
    }
    EXPECT_EQ(OxArcadeServerGetPhase(), ARCADE_PHASE_PREINIT_DONE);
    EXPECT_EQ(OxArcadeServerGetInitState(), 0);
    EXPECT_EQ(g_pJvsMgr->send_count, 5u);
}

TEST_F(JvsMgrTest, BringUpStepsThroughItsStatesWhileTheBusSetUpRuns) {
    struct Case {
        int32_t count;
        int busy_polls; // the bus set-up answers 1 this many times
        std::vector<int32_t> states;
    };
    const Case cases[] = {
        {3, 0, {2, 3, 3}}, {5, 0, {2, 2, 2, 3, 3}}, {1, 0, {2, 3, 3}}, {3, 2, {2, 2, 2, 3, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        JvsMgr_Exit();
        JvsMgr_SetReadySendCount(c.count);
        JvsMgr_Init();
        JvsMgr_StartArcadeInit();
        EXPECT_EQ(OxArcadeServerGetInitState(), 1);
        std::vector<int32_t> states;
        for (int i = 0; i < 20 && OxArcadeServerGetPhase() != ARCADE_PHASE_READY; ++i) {
            m_fake.result["jvs_setup_bus"] = i >= 1 && i <= c.busy_polls ? 1 : 0;
            JvsMgr_Send();
            states.push_back(OxArcadeServerGetInitState());
        }
        EXPECT_EQ(states, c.states);
        EXPECT_EQ(OxArcadeServerGetPhase(), ARCADE_PHASE_READY);
    }
}

// A failing init leaves only its own flag clear; without a JVS device no node is counted and
// the rest still starts.
TEST_F(JvsMgrTest, AFailingInitLeavesOnlyItsFlagClearAndPrintsItsCode) {
    struct Case {
        const char* call;
        int flag; // index into Flags()
        const char* line;
    };
    const Case cases[] = {
        {"eeprom_init", 2, "Error kcEepromInit!! -5\n"}, {"jvs_init", 3, "Error kcJvsInit!! -5\n"},
        {"sram_init", 4, "Error kcSramInit!! -5\n"},     {"backup_init", 5, "Error kcBackupInit!! -5\n"},
        {"hm_init", 6, "Error kcHmInit!! -5\n"},         {"rtc_init", 7, "Error kcRtcInit!! -5\n"},
        {"network_init", 8, "Error kcNetworkInit!! -5\n"}, {"master_init", 9, "Error kcMasterInit!!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        JvsMgr_Exit();
        m_fake.result.clear();
        m_fake.result[c.call] = -5;
        JvsMgr_Init();
        oxtest::DebugCapture capture;
        BringUp();
        std::vector<uint32_t> expected(10, 1);
        expected[c.flag] = 0;
        EXPECT_EQ(Flags(), expected);
        EXPECT_TRUE(capture.Contains(c.line)) << capture.Text();
        EXPECT_EQ(OxArcadeServerGetInitResult(), 0);
        EXPECT_EQ(OxArcadeServerGetSystemData()->node_count, 0);
        m_fake.result.clear();
    }
}

// A node exchange that fails at bring-up ends it with -1: the modules after the nodes are not
// started, the phase still reaches 3 with the node records filled so far, and readiness then
// sets board state 5.
TEST_F(JvsMgrTest, AFailedNodeExchangeEndsTheBringUpBeforeTheLaterModules) {
    const struct {
        const char* name;
        const char* call; // answers -5, or nothing fails but the reply does not decode
    } cases[] = {{"the send fails", "jvs_send"}, {"the receive fails", "jvs_receive"}, {"an empty reply", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JvsMgr_Exit();
        m_fake = FakePlatform();
        m_fake.node_count = 1;
        if (c.call != nullptr) {
            m_fake.result[c.call] = -5;
        }
        JvsMgr_Init();
        oxtest::DebugCapture capture;
        BringUp();
        EXPECT_EQ(OxArcadeServerGetInitResult(), -1);
        EXPECT_EQ(OxArcadeServerGetPhase(), ARCADE_PHASE_READY);
        EXPECT_EQ(Flags(), (std::vector<uint32_t>{1, 1, 1, 1, 0, 0, 0, 0, 0, 0}));
        // Only the opening steps and the node exchange are called: no SRAM, backup, record read,
        // monitor, clock, network or master link.
        const std::vector<std::string> opening = {"dipsw_init", "log_init",  "eeprom_init", "jvs_init",
                                                  "jvs_setup_bus", "jvs_send", "jvs_receive"};
        for (const std::string& call : m_fake.calls) {
            EXPECT_NE(std::find(opening.begin(), opening.end(), call), opening.end()) << call;
        }
        EXPECT_TRUE(capture.Contains("(I)ArcadeInit: 1 JVS node(s) found.\n"));
        EXPECT_FALSE(capture.Contains("nexcepted Sp")) << "no board check without the function list";
        const ArcadeSystemData* block = OxArcadeServerGetSystemData();
        EXPECT_EQ(block->node_count, 1);
        EXPECT_EQ(block->nodes[0].address, 1);

        EXPECT_EQ(JvsMgr_GetBoardState(), -1) << "nothing before readiness";
        SetAppInitializedForTests(true);
        EXPECT_EQ(JvsMgr_IsArcadeInitDone(), 1);
        EXPECT_EQ(JvsMgr_GetBoardState(), 5);
        EXPECT_EQ(JvsMgr_IsBoardError(), 1);
        SetAppInitializedForTests(false);
    }
}

// The board states readiness sets from the bring-up's outcome: 5 after a failed bring-up, 6 with
// the bus module up but no board, none without a bus device (a development machine). They are
// set when readiness is first reported, and only then.
TEST_F(JvsMgrTest, ReadinessSetsTheBoardStateOfTheBringUpOnce) {
    const struct {
        const char* name;
        int32_t jvs_init;
        int32_t node_count;
        int32_t state;
    } cases[] = {
        {"no board on the bus", 0, 0, 6},
        {"the bus set-up failed", 0, -3, 6},
        {"a node that does not answer", 0, 1, 5},
        {"no bus device", -5, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JvsMgr_Exit();
        m_fake = FakePlatform();
        m_fake.result["jvs_init"] = c.jvs_init;
        m_fake.result["jvs_receive"] = -5;
        m_fake.node_count = c.node_count;
        JvsMgr_Init();
        BringUp();
        EXPECT_EQ(JvsMgr_IsArcadeInitDone(), 0) << "the application is not initialised";
        EXPECT_EQ(JvsMgr_GetBoardState(), -1);
        SetAppInitializedForTests(true);
        EXPECT_EQ(JvsMgr_IsArcadeInitDone(), 1);
        EXPECT_TRUE(IsPlatformReady());
        EXPECT_EQ(JvsMgr_GetBoardState(), c.state);
        EXPECT_EQ(JvsMgr_IsBoardError(), c.state != -1 ? 1 : 0);
        // Set on the first report only: a state cleared afterwards stays cleared.
        JvsMgr_SetBoardStateForTests(-1);
        EXPECT_EQ(JvsMgr_IsArcadeInitDone(), 1);
        EXPECT_EQ(JvsMgr_GetBoardState(), -1);
        SetAppInitializedForTests(false);
    }
}

TEST_F(JvsMgrTest, WithoutEepromEveryRecordIsSkippedDefaultedAndNothingIsWritten) {
    m_fake.result["eeprom_init"] = -5;
    oxtest::DebugCapture capture;
    BringUp();
    for (const char* name : {"KC_SYSDATA_RECORD_STATIC", "KC_SYSDATA_RECORD_NETWORK_ETH0",
                             "KC_SYSDATA_RECORD_NETWORK_ETH1", "KC_SYSDATA_RECORD_CREDIT", "KC_SYSDATA_BACKUP"}) {
        EXPECT_TRUE(capture.Contains(std::string("ArcadeInit: kcBackupRecordReadDup(") + name + ") skipped.\n"))
            << name;
    }
    EXPECT_TRUE(m_fake.written.empty());
    const ArcadeSystemData* block = OxArcadeServerGetSystemData();
    EXPECT_EQ(std::memcmp(block->static_record + KC_SYSDATA_STATIC_SERIAL, "INVALID_SERIALNO", 16), 0);
}

// Only a record whose copies are both damaged is replaced and written back (STATIC never is);
// a storage failure is retried twice, and a record that stays unreadable is held for the run.
TEST_F(JvsMgrTest, RecordReadResultsDecideWhatIsPrintedFilledAndWritten) {
    struct Case {
        std::vector<int32_t> reads;
        int reads_made;
        bool broken_line;
        bool written;
        bool held;
    };
    const Case cases[] = {
        {{0}, 1, false, false, false},
        {{-23}, 1, true, true, false},
        {{-24}, 1, true, true, false},
        {{-1}, 3, true, false, true},       // a held EEPROM lock
        {{-5}, 3, true, false, true},       // a device failure
        {{-5, 0}, 2, false, false, false},  // a failure that passes on the retry
        {{-28}, 1, true, false, true},      // misuse
    };
    for (const Case& c : cases) {
        for (uint32_t id : {uint32_t(KC_SYSDATA_RECORD_CREDIT), uint32_t(KC_SYSDATA_BACKUP),
                            uint32_t(KC_SYSDATA_RECORD_STATIC)}) {
            SCOPED_TRACE(testing::Message() << "record " << id << " first read " << c.reads[0]);
            JvsMgr_Exit();
            m_fake.calls.clear();
            m_fake.written.clear();
            m_fake.reads.clear();
            m_fake.reads[id] = c.reads;
            JvsMgr_Init();
            oxtest::DebugCapture capture;
            BringUp();
            int reads = 0;
            for (const std::string& call : m_fake.calls) {
                reads += call == "read " + std::to_string(id) ? 1 : 0;
            }
            EXPECT_EQ(reads, c.reads_made);
            EXPECT_EQ(capture.Contains("broken.(code=" + std::to_string(c.reads[0]) + ", use default)"),
                      c.broken_line);
            const bool written = !m_fake.written.empty();
            EXPECT_EQ(written, c.written && id != KC_SYSDATA_RECORD_STATIC);
            EXPECT_EQ(OxArcadeServerIsRecordHeld(id), c.held ? 1 : 0);

            // The fake's reads leave the CREDIT data zero, which the set-up defaults and writes,
            // then writes again with the engine's configuration (a defaulted CREDIT record only
            // the second time); a held record is never written.
            m_fake.written.clear();
            JvsMgr_InitCredit(9);
            const bool credit = id == KC_SYSDATA_RECORD_CREDIT;
            EXPECT_EQ(m_fake.written.size(), credit && c.held ? 0u : credit && c.broken_line ? 1u : 2u);
            kcCreditExit();
        }
    }
}

TEST_F(JvsMgrTest, ExitTakesTheModulesDownInOrderAndRetriesAFailure) {
    BringUp();
    m_fake.calls.clear();
    m_fake.result["network_exit"] = -1;
    int threes = 0;
    int last = 0;
    for (int i = 0; i < 100; ++i) {
        last = OxArcadeServerFinish(nullptr);
        if (last == 3) {
            ++threes;
        }
    }
    EXPECT_EQ(threes, 99);
    EXPECT_EQ(last, -1);
    m_fake.result.clear();
    m_fake.calls.clear();
    const ArcadeNextProcess next = {2, nullptr};
    EXPECT_EQ(OxArcadeServerFinish(&next), 0);
    EXPECT_EQ(m_fake.calls,
              (std::vector<std::string>{"network_exit", "jvs_exit", "dipsw_exit", "log_exit", "rtc_exit", "hm_exit",
                                        "backup_exit", "sram_exit", "eeprom_exit", "master_exit 2"}));
    // A not-initialised answer counts as done.
    JvsMgr_Exit();
    JvsMgr_Init();
    BringUp();
    m_fake.result["backup_exit"] = -28;
    m_fake.result["jvs_exit"] = -3;
    EXPECT_EQ(OxArcadeServerFinish(&next), 0);
}

TEST_F(JvsMgrTest, ReadinessNeedsAnInitialisedApplication) {
    ASSERT_FALSE(IsAppInitialized());
    EXPECT_EQ(JvsMgr_IsArcadeInitDone(), 0) << "not started";
    BringUp();
    EXPECT_EQ(JvsMgr_IsArcadeInitDone(), 0);
    EXPECT_FALSE(IsPlatformReady());
}

TEST_F(JvsMgrTest, CreditSetUpAssignsCoinUnitsByNodeCount) {
    struct Case {
        int32_t nodes;
        int32_t coin1, coin2;
    };
    for (const Case& c : {Case{0, 0, 0}, Case{1, 1, 0}, Case{2, 2, 1}, Case{3, 2, 1}}) {
        SCOPED_TRACE(c.nodes);
        BringUp();
        ArcadeSystemData* block = OxArcadeServerGetSystemData();
        block->node_count = c.nodes;
        block->coin_node[0] = block->coin_node[1] = 0;
        std::memset(block->credit, 0, sizeof(block->credit)); // invalid: defaulted and written
        m_fake.written.clear();
        JvsMgr_InitCredit(9);
        EXPECT_EQ(block->coin_node[0], c.coin1);
        EXPECT_EQ(block->coin_node[1], c.coin2);
        EXPECT_EQ(m_fake.written, (std::vector<uint32_t>{KC_SYSDATA_RECORD_CREDIT, KC_SYSDATA_RECORD_CREDIT}));
        EXPECT_EQ(kcCreditGetMaxCredit(), 9);
        kcCreditExit();
    }
}

TEST_F(JvsMgrTest, StaticInfoAndMonitorWithoutTheirModulesLeaveTheBoardState) {
    BringUp();
    m_fake.result["hm_init"] = -5;
    OxArcadeServerGetSystemData()->hm_ok = 0;
    JvsMgr_InitHardwareMonitor();
    EXPECT_EQ(g_pJvsMgr->monitor_enabled, 0u) << "no monitor module";
    EXPECT_EQ(g_pJvsMgr->caution_flag, 0u);
    EXPECT_EQ(JvsMgr_CheckHardwareMonitor(), 1);
    EXPECT_EQ(JvsMgr_GetBoardState(), -1);
    EXPECT_EQ(JvsMgr_IsBoardError(), 0);
    {
        oxtest::DebugCapture capture;
        JvsMgr_Exit();
        EXPECT_FALSE(capture.Contains("Can not create")) << capture.Text();
    }
    EXPECT_TRUE(std::filesystem::exists(m_state + "/drive/c/Users/AppUser/gametest"));
    EXPECT_EQ(g_pJvsMgr, nullptr);
    EXPECT_EQ(OxArcadeServerGetPhase(), ARCADE_PHASE_NONE);
    EXPECT_EQ(OxArcadeServerGetNextProcess()->code, 2) << "the launcher starts the game again";
    JvsMgr_Exit(); // a second exit finds no manager
    JvsMgr_Init();
    // The marker is never deleted: a second shutdown cannot create it.
    oxtest::DebugCapture capture;
    JvsMgr_Exit();
    EXPECT_TRUE(capture.Contains("Can not create C:\\Users\\AppUser\\gametest\n"));
    JvsMgr_Init();
}

// Ten failures in a row, or 60 of 600, latch the error rate; the history then stops changing.
TEST_F(JvsMgrTest, ErrorRateLatchesAndFreezesTheHistory) {
    BringUp();
    ArcadeSystemData* block = OxArcadeServerGetSystemData();
    EXPECT_EQ(JvsIsErrorRateHigh(), 0);
    block->fail_run = 10;
    EXPECT_EQ(JvsIsErrorRateHigh(), 1);
    block->fail_run = 9;
    EXPECT_EQ(JvsIsErrorRateHigh(), 0);
    for (int i = 0; i < 59; ++i) {
        block->history[i * 10] = 1;
    }
    EXPECT_EQ(JvsIsErrorRateHigh(), 0);
    block->history[599] = 1;
    EXPECT_EQ(JvsIsErrorRateHigh(), 1);
}

// Without the system-data block nothing reaches the board: the latched word stays 0 and the
// pulse bits stay set in the output word.
TEST_F(JvsMgrTest, OutputWordIsNotLatchedWithoutTheSystemData) {
    m_fake.result["hm_init"] = -5;
    BringUp();
    ArcadeMgr_SetOptionWord(0xC8);
    JvsMgr_Receive();
    EXPECT_EQ(JvsMgr_RequestOutput(), 0);
    JvsMgr_Send();
    EXPECT_EQ(g_pJvsMgr->latched_output_word, 0u);
    EXPECT_EQ(ArcadeMgr_GetOptionWord(), 0xC8u);
    EXPECT_EQ(JvsMgr_GetNode(0), nullptr);
}

// A coin decrease for a unit without a coin node is kept and retried every frame, holding back
// every later event.
TEST_F(JvsMgrTest, ACoinDecreaseWithoutACoinNodeIsRetriedEveryFrame) {
    BringUp();
    JvsMgr_InitCredit(9);
    kcCreditSetCoinUnits(0x20, 0);
    const uint16_t baseline[2] = {0, 0};
    kcCreditSetCoinInput(1, 1, baseline, KC_CREDIT_RESYNCHRONISE);
    const uint16_t sixteen[2] = {16, 0};
    kcCreditSetCoinInput(1, 1, sixteen, 0);
    oxtest::DebugCapture capture;
    for (int frame = 0; frame < 3; ++frame) {
        JvsMgr_Receive();
    }
    const std::string text = capture.Text();
    size_t lines = 0;
    for (size_t at = text.find("Err: JVS node was not found\n"); at != std::string::npos;
         at = text.find("Err: JVS node was not found\n", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, 3u) << text;
    EXPECT_TRUE(capture.Contains("Credit Event - CoinDecrement [1][1][10]\n"));
    EXPECT_EQ(OxArcadeServerGetCreditEvent()->kind, KC_CREDIT_EVENT_COIN) << "kept";
    EXPECT_FALSE(capture.Contains("CoinCounter")) << "no later event is taken";
}

TEST(JvsErrTest, TheBoardStateChoosesTheErrorScreensFrame) {
    const int32_t cases[][2] = {{-1, 0}, {0, 0}, {1, 1}, {2, 6}, {3, 0}, {4, 5}, {5, 3}, {6, 4}, {7, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(JvsErr_FrameOfBoardState(c[0]), c[1]) << c[0];
    }
}

// The game's records after a bring-up that could not read the STATIC record: its region byte is
// not trusted, so no history is registered, the variant is 1 and no stamp test resets anything.
TEST_F(JvsMgrTest, AStaticRecordHeldUnreadableLeavesTheGameRecordsAlone) {
    const struct {
        int32_t static_read;
        bool trusted;
    } cases[] = {{-1, false}, {0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.static_read);
        JvsMgr_Exit();
        m_fake = FakePlatform();
        m_fake.reads[KC_SYSDATA_RECORD_STATIC] = {c.static_read};
        m_fake.reads[99] = {0}; // the game's records
        m_fake.result["save_app_history"] = 0;
        JvsMgr_Init();
        BringUp();
        EXPECT_EQ(OxArcadeServerIsRecordHeld(KC_SYSDATA_RECORD_STATIC), c.trusted ? 0 : 1);
        SetAppInitializedForTests(true);
        std::memcpy(saved_settings_, BackupMgr_GetSettingsRecord(), sizeof saved_settings_);
        m_fake.written.clear();
        BackupMgr_Create(1080, 1920);
        BackupMgr_Load(); // the fake's reads leave the records zeroed: stamp 0
        const bool history = std::find(m_fake.calls.begin(), m_fake.calls.end(), "save_app_history") != m_fake.calls.end();
        EXPECT_EQ(history, c.trusted);
        // Trusted: region byte 0 gives variant 0 and the stamp 0 matches; untrusted: variant 1
        // and no stamp test. Either way nothing is reset.
        EXPECT_EQ(BackupMgr_GetRegionVariant(), c.trusted ? 0 : 1);
        EXPECT_TRUE(m_fake.written.empty());
        BackupMgr_Destroy();

        // Damaged game records reset all three; the variant is stamped only when it is known.
        m_fake.reads[99] = {-23, 0};
        BackupMgr_Create(1080, 1920);
        BackupMgr_Load();
        EXPECT_EQ(std::count(m_fake.written.begin(), m_fake.written.end(), 99u), 3);
        EXPECT_EQ(BackupMgr_GetSettingsRecord()[36], c.trusted ? 0 : 255);
        BackupMgr_Destroy();
        SetAppInitializedForTests(false);
        std::memcpy(BackupMgr_GetSettingsRecord(), saved_settings_, sizeof saved_settings_);
    }
}

} // namespace
