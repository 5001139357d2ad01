// The arcade glue against emulated I/O boards on a pseudo-terminal, with file-backed memories in
// a state folder of the test's own: the bring-up finds the boards, the exchange carries switches,
// coins and outputs each frame, coins become credits saved in the BACKUP record, and a restart
// brings the credits back.
#include "cabinet/jvs_glue.h"
#include "cabinet/jvs_mgr.h"

#include "app/my_app.h"
#include "cabinet/backup_mgr.h"
#include "cabinet/input_mgr.h"
#include "cabinet/ticket.h"
#include "rovane/rv_task.h"

#include "jvs_board.h"
#include "kclib/kc_backup.h"
#include "kclib/kc_credit.h"
#include "kclib/kc_jvs.h"
#include "kclib/kc_sysdata.h"
#include "oxmere_testing/capture.h"
#include "platform/cabinet.h"
#include "platform/cabinet_jvs.h"
#include "platform/os.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr char16_t kPath[] = u"\\\\?\\jvs#game";

class JvsBoardTest : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/velotrek-board-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        root_ = dir;
        setenv("VELOTREK_STATE_DIR", (root_ + "/state").c_str(), 1);
        setenv("VELOTREK_RUNTIME_DIR", (root_ + "/run").c_str(), 1);
        waits_[0] = kcJvsResetWaitMs;
        waits_[1] = kcJvsAddressWaitMs;
        waits_[2] = kcJvsNextAddressWaitMs;
        kcJvsResetWaitMs = 5;
        kcJvsAddressWaitMs = 5;
        kcJvsNextAddressWaitMs = 1;
        plat::CabinetResetForTests();
    }
    void TearDown() override {
        JvsMgr_Exit();
        kcCreditExit();
        emulator_.reset();
        plat::CabinetResetForTests();
        kcJvsResetWaitMs = waits_[0];
        kcJvsAddressWaitMs = waits_[1];
        kcJvsNextAddressWaitMs = waits_[2];
        unsetenv("VELOTREK_STATE_DIR");
        unsetenv("VELOTREK_RUNTIME_DIR");
        std::filesystem::remove_all(root_);
    }

    jvsboard::Emulator& Boards(int boards) {
        emulator_ = std::make_unique<jvsboard::Emulator>(boards);
        EXPECT_TRUE(emulator_->Start());
        plat::CabinetJvsOptions options;
        options.port = emulator_->Path();
        options.boards = boards;
        options.reply_wait_ms = 150;
        options.gap_ms = 40;
        EXPECT_TRUE(plat::CabinetAddJvsDevice(kPath, options));
        return *emulator_;
    }

    // The program's start: pre-initialisation, then the bring-up stepped by sends.
    void BringUp() {
        JvsMgr_Init();
        JvsMgr_StartArcadeInit();
        const auto until = Clock::now() + std::chrono::seconds(20);
        while (OxArcadeServerGetPhase() != ARCADE_PHASE_READY && Clock::now() < until) {
            JvsMgr_Send();
            plat::Sleep(2);
        }
        ASSERT_EQ(OxArcadeServerGetPhase(), ARCADE_PHASE_READY);
    }

    // One frame's exchange: the replies, then the next sends.
    static void Frame() {
        JvsMgr_Receive();
        JvsMgr_RequestOutput();
        JvsMgr_Send();
        plat::Sleep(3);
    }

    // Frames until `done` holds (at most `limit`); whether it did.
    static bool FramesUntil(const std::function<bool()>& done, int limit = 400) {
        for (int i = 0; i < limit; ++i) {
            Frame();
            if (done()) {
                return true;
            }
        }
        return false;
    }

    std::vector<uint8_t> SramFile() const {
        std::ifstream in(root_ + "/state/sram.bin", std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    bool SawCommand(uint8_t code) const {
        for (const std::vector<uint8_t>& request : emulator_->Requests()) {
            for (size_t i = 3; i + 1 < request.size(); ++i) {
                if (request[i] == code) {
                    return true;
                }
            }
        }
        return false;
    }

    std::string root_;
    uint32_t waits_[3] = {};
    std::unique_ptr<jvsboard::Emulator> emulator_;
};

TEST_F(JvsBoardTest, OneBoardsSwitchesCoinsAndCreditsReachTheGameAndSurviveARestart) {
    jvsboard::Emulator& board = Boards(1);
    oxtest::DebugCapture capture;
    BringUp();
    EXPECT_TRUE(capture.Contains("(I)ArcadeInit: 1 JVS node(s) found.\n")) << capture.Text();
    ArcadeSystemData* block = OxArcadeServerGetSystemData();
    ASSERT_EQ(block->node_count, 1);
    EXPECT_EQ(block->nodes[0].address, 1);
    EXPECT_EQ(block->nodes[0].info.feature.switchPlayers, 2);
    JvsMgr_InitCredit(9);
    EXPECT_EQ(block->coin_node[0], 1);

    // Start pressed on the board: pressed in exactly one frame, then held.
    Frame();
    board.SetSwitches(0, {0x00, 0x80, 0x00, 0x00, 0x00});
    ASSERT_TRUE(FramesUntil([&] { return (block->nodes[0].player_sw[0][0][2] & 0x80) != 0; }));
    EXPECT_EQ(block->nodes[0].player_sw[0][0][0] & 0x80, 0x80);
    ASSERT_TRUE(FramesUntil([&] { return (block->nodes[0].player_sw[0][0][2] & 0x80) == 0; }));
    EXPECT_EQ(block->nodes[0].player_sw[0][0][0] & 0x80, 0x80) << "still held";
    board.SetSwitches(0, {0x00, 0x00, 0x00, 0x00, 0x00});
    ASSERT_TRUE(FramesUntil([&] { return (block->nodes[0].player_sw[0][0][3] & 0x80) != 0; }));

    // A coin becomes a credit, saved in the BACKUP record of the SRAM file.
    const std::vector<uint8_t> before = SramFile();
    capture.Clear();
    board.AddCoins(0, 1, 1);
    KcCreditData data{};
    ASSERT_TRUE(FramesUntil([&] {
        kcCreditGetCreditData(&data);
        return data.players[0].credit == 1;
    }));
    ASSERT_TRUE(FramesUntil([&] { return capture.Contains("backup updated\n"); }, 5));
    EXPECT_NE(SramFile(), before);
    uint8_t stored[KC_SYSDATA_SRAM_RECORD_SIZE] = {};
    ASSERT_EQ(kcBackupRecordReadDup(kcSysDataGetBackupRecord(KC_SYSDATA_BACKUP), stored), 0);
    EXPECT_EQ(stored[KC_SYSDATA_BACKUP_CREDIT], 1) << "player 0's credit";

    // The service switch (bit 6 of player 0's first byte) gives a service credit.
    kcCreditGetCreditData(&data);
    const uint8_t before_service = data.players[0].credit;
    board.SetSwitches(0, {0x00, 0x40, 0x00, 0x00, 0x00});
    ASSERT_TRUE(FramesUntil([&] {
        kcCreditGetCreditData(&data);
        return data.players[0].credit > before_service;
    })) << "service";
    board.SetSwitches(0, {0x00, 0x00, 0x00, 0x00, 0x00});
    FramesUntil([] { return false; }, 5);

    // Sixteen coins: the engine asks for a coin decrease, which reaches the board.
    board.AddCoins(0, 1, 15);
    ASSERT_TRUE(FramesUntil([&] { return SawCommand(0x30); })) << capture.Text();
    EXPECT_TRUE(capture.Contains("Credit Event - CoinDecrement [1][1][10]\n")) << capture.Text();

    // A restart takes the credits back from the record.
    kcCreditGetCreditData(&data);
    const uint8_t credits = data.players[0].credit;
    EXPECT_GT(credits, 1);
    FramesUntil([] { return false; }, 5);
    JvsMgr_Exit();
    kcCreditExit();
    BringUp();
    JvsMgr_InitCredit(9);
    kcCreditGetCreditData(&data);
    EXPECT_EQ(data.players[0].credit, credits);
}

TEST_F(JvsBoardTest, ThreeBoardsAreNumberedFromTheEndAndOnlyTwoAreExchanged) {
    jvsboard::Emulator& board = Boards(3);
    BringUp();
    ArcadeSystemData* block = OxArcadeServerGetSystemData();
    ASSERT_EQ(block->node_count, 3);
    EXPECT_EQ(block->nodes[0].address, 3);
    EXPECT_EQ(block->nodes[1].address, 2);
    EXPECT_EQ(block->nodes[2].address, 1);
    JvsMgr_InitCredit(9);
    EXPECT_EQ(block->coin_node[0], 2);
    EXPECT_EQ(block->coin_node[1], 1);
    board.ClearRequests();
    for (int i = 0; i < 30; ++i) {
        Frame();
    }
    bool to[4] = {};
    for (const std::vector<uint8_t>& request : board.Requests()) {
        if (request.size() > 1 && request[1] <= 3) {
            to[request[1]] = true;
        }
    }
    EXPECT_TRUE(to[3]);
    EXPECT_TRUE(to[2]);
    EXPECT_FALSE(to[1]) << "the third record is not exchanged";
}

// A pulse bit reaches the board in one output command; a steady bit stays on.
TEST_F(JvsBoardTest, OutputPulseBitsReachTheBoardOnce) {
    jvsboard::Emulator& board = Boards(1);
    BringUp();
    ArcadeSystemData* block = OxArcadeServerGetSystemData();
    // Every module counted as up, so the block is handed out and the output word is sent.
    for (uint32_t* flag : {&block->dipsw_ok, &block->hm_ok, &block->eeprom_ok, &block->jvs_ok, &block->sram_ok,
                           &block->rtc_ok, &block->log_ok, &block->network_ok, &block->master_ok}) {
        *flag = 1;
    }
    ASSERT_NE(ArcadeMgr_GetSystemData(), nullptr);
    for (int i = 0; i < 5; ++i) {
        Frame();
    }
    board.ClearRequests();
    ArcadeMgr_SetOptionWord(0xC0);
    FramesUntil([] { return false; }, 40);
    int with_pulse = 0;
    int with_steady = 0;
    for (const std::vector<uint8_t>& request : board.Requests()) {
        for (size_t i = 3; i + 4 < request.size(); ++i) {
            if (request[i] == 0x32 && request[i + 1] == 3) {
                with_pulse += (request[i + 2] & 0x40) != 0 ? 1 : 0;
                with_steady += (request[i + 2] & 0x80) != 0 ? 1 : 0;
                break;
            }
        }
    }
    EXPECT_EQ(with_pulse, 1);
    EXPECT_GT(with_steady, 10);
    EXPECT_EQ(ArcadeMgr_GetOptionWord(), 0x80u);
    EXPECT_EQ(board.Outputs(0).at(0) & 0x80, 0x80);
}

// Consecutive exchanges, each sent, answered and received in turn: the four values of player 0's
// first switch byte (current, previous, pressed, released) follow the board; a bad reply and a
// time-out clear the edges and keep the current value, and the next good reply shows the change
// against the value kept.
TEST_F(JvsBoardTest, SwitchValuesAndEdgesFollowConsecutiveExchanges) {
    jvsboard::Emulator& board = Boards(1);
    oxtest::DebugCapture capture;
    BringUp();
    ArcadeSystemData* block = OxArcadeServerGetSystemData();
    FramesUntil([] { return false; }, 3);
    JvsMgr_Receive(); // takes the last frame's reply: nothing is pending
    enum Step { kReply, kBadSum, kNoReply, kGiveUp };
    struct Row {
        const char* what;
        Step step;
        uint8_t byte; // what the board holds in player 0's first byte
        uint8_t sw[4];
    };
    const Row rows[] = {
        {"idle", kReply, 0x00, {0x00, 0x00, 0x00, 0x00}},
        {"start pressed", kReply, 0x80, {0x80, 0x00, 0x80, 0x00}},
        {"start held", kReply, 0x80, {0x80, 0x80, 0x00, 0x00}},
        {"a second button with start held", kReply, 0xA0, {0xA0, 0x80, 0x20, 0x00}},
        {"a bad reply", kBadSum, 0x00, {0xA0, 0xA0, 0x00, 0x00}},
        {"start released, the other held", kReply, 0x20, {0x20, 0xA0, 0x00, 0x80}},
        {"no reply in time", kNoReply, 0x00, {0x20, 0x20, 0x00, 0x00}},
        {"the line gives up", kGiveUp, 0x00, {0x20, 0x20, 0x00, 0x00}},
        {"the release after the time-out", kReply, 0x00, {0x00, 0x20, 0x00, 0x20}},
        {"start pressed again", kReply, 0x80, {0x80, 0x00, 0x80, 0x00}},
    };
    const uint8_t* sw = block->nodes[0].player_sw[0][0];
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.step != kGiveUp) {
            if (row.step == kBadSum) {
                board.QueueFault(jvsboard::Fault::kBadSum);
            } else if (row.step == kNoReply) {
                board.QueueFault(jvsboard::Fault::kNoReply);
            }
            board.SetSwitches(0, {0x00, row.byte, 0x00, 0x00, 0x00});
            const int answered = board.Answered();
            ASSERT_EQ(block->nodes[0].request_pending, 0);
            JvsMgr_RequestOutput();
            JvsMgr_Send();
            ASSERT_EQ(block->nodes[0].request_pending, 1);
            const auto until = Clock::now() + std::chrono::seconds(5);
            while (row.step != kNoReply && board.Answered() == answered && Clock::now() < until) {
                plat::Sleep(1);
            }
            ASSERT_TRUE(row.step == kNoReply || board.Answered() > answered);
            capture.Clear();
            JvsMgr_Receive();
        } else {
            const auto until = Clock::now() + std::chrono::seconds(5);
            while (block->nodes[0].request_pending != 0 && Clock::now() < until) {
                JvsMgr_Receive();
                plat::Sleep(5);
            }
        }
        switch (row.step) {
        case kReply:
            EXPECT_EQ(block->fail_run, 0);
            break;
        case kBadSum:
            EXPECT_TRUE(capture.Contains("JvsReceive: err=")) << capture.Text();
            EXPECT_EQ(block->fail_run, 1);
            break;
        case kNoReply:
            EXPECT_TRUE(capture.Contains("JvsReceive: time out (")) << capture.Text();
            EXPECT_EQ(block->nodes[0].request_pending, 1) << "still waiting";
            break;
        case kGiveUp:
            EXPECT_TRUE(capture.Contains("JvsReceive: err=")) << capture.Text();
            EXPECT_EQ(block->nodes[0].request_pending, 0);
            EXPECT_EQ(block->fail_run, 1);
            break;
        }
        EXPECT_EQ(sw[0], row.sw[0]) << "current";
        EXPECT_EQ(sw[1], row.sw[1]) << "previous";
        EXPECT_EQ(sw[2], row.sw[2]) << "pressed";
        EXPECT_EQ(sw[3], row.sw[3]) << "released";
    }
}

// A reply that never comes: the request stays pending while each frame's receive times out, the
// node is skipped by the send and the input request, edges are cleared with the values kept, and
// the exchange counts one failure once the line gives up.
TEST_F(JvsBoardTest, AMissingReplyTimesOutEachFrameAndCountsOneFailure) {
    jvsboard::Emulator& board = Boards(1);
    oxtest::DebugCapture capture;
    BringUp();
    ArcadeSystemData* block = OxArcadeServerGetSystemData();
    board.SetSwitches(0, {0x00, 0x20, 0x00, 0x00, 0x00});
    ASSERT_TRUE(FramesUntil([&] { return (block->nodes[0].player_sw[0][0][0] & 0x20) != 0; }));
    FramesUntil([] { return false; }, 3);
    capture.Clear();
    board.QueueFault(jvsboard::Fault::kNoReply);
    board.SetSwitches(0, {0x00, 0x00, 0x00, 0x00, 0x00});
    int timeouts = 0;
    for (int frame = 0; frame < 200 && !capture.Contains("JvsReceive: err="); ++frame) {
        const size_t before = capture.Text().size();
        Frame();
        const std::string lines = capture.Text().substr(before);
        if (lines.find("JvsReceive: time out (") != std::string::npos) {
            ++timeouts;
            EXPECT_EQ(lines.find("JvsReceive: time out (", lines.find("JvsReceive: time out (") + 1), std::string::npos)
                << "one time-out line a frame";
            EXPECT_NE(lines.find("JvsSend: already requested.(node1 skipped)\n"), std::string::npos);
            EXPECT_EQ(block->nodes[0].player_sw[0][0][2] | block->nodes[0].player_sw[0][0][3], 0);
            EXPECT_EQ(block->nodes[0].player_sw[0][0][0] & 0x20, 0x20) << "the current value stays";
        }
    }
    EXPECT_GT(timeouts, 0);
    ASSERT_TRUE(capture.Contains("JvsReceive: err="));
    EXPECT_EQ(block->fail_run, 1);
    EXPECT_EQ(JvsIsErrorRateHigh(), 0);
    // The next exchanges go through again and see the release.
    ASSERT_TRUE(FramesUntil([&] { return (block->nodes[0].player_sw[0][0][0] & 0x20) == 0; }));
    EXPECT_EQ(block->fail_run, 0);
}

// The board restarts mid-game and loses its address: every exchange fails, their edges are
// cleared, ten failures latch the error rate and the board state, and nothing is credited.
TEST_F(JvsBoardTest, ABoardThatLosesItsAddressLatchesTheErrorRateAndCreditsNothing) {
    jvsboard::Emulator& board = Boards(1);
    oxtest::DebugCapture capture;
    BringUp();
    ArcadeSystemData* block = OxArcadeServerGetSystemData();
    JvsMgr_InitCredit(9);
    board.SetSwitches(0, {0x00, 0x80, 0x00, 0x00, 0x00});
    ASSERT_TRUE(FramesUntil([&] { return (block->nodes[0].player_sw[0][0][0] & 0x80) != 0; }));
    FramesUntil([] { return false; }, 5);
    uint8_t saved[KC_SYSDATA_SRAM_RECORD_SIZE] = {};
    ASSERT_EQ(kcBackupRecordReadDup(kcSysDataGetBackupRecord(KC_SYSDATA_BACKUP), saved), 0);

    capture.Clear();
    board.QueueFault(jvsboard::Fault::kReset);
    board.AddCoins(0, 1, 2);
    const auto until = Clock::now() + std::chrono::seconds(30);
    while (JvsIsErrorRateHigh() == 0 && Clock::now() < until) {
        Frame();
        EXPECT_EQ(block->nodes[0].player_sw[0][0][2], 0) << "no edge from stale data";
    }
    ASSERT_EQ(JvsIsErrorRateHigh(), 1);
    EXPECT_EQ(JvsMgr_GetBoardState(), 4);
    EXPECT_EQ(JvsMgr_IsBoardError(), 1);
    EXPECT_TRUE(capture.Contains("JvsReceive: err=")) << capture.Text();
    EXPECT_TRUE(capture.Contains("JvsReceive: time out (")) << capture.Text();
    EXPECT_TRUE(capture.Contains("JvsSend: already requested.(node1 skipped)\n"));
    EXPECT_EQ(block->nodes[0].player_sw[0][0][0] & 0x80, 0x80) << "the current value stays";
    const int32_t history_index = block->history_index;
    FramesUntil([] { return false; }, 3);
    EXPECT_EQ(block->history_index, history_index) << "the history is frozen";

    KcCreditData data{};
    kcCreditGetCreditData(&data);
    EXPECT_EQ(data.players[0].credit, 0);
    uint8_t stored[KC_SYSDATA_SRAM_RECORD_SIZE] = {};
    ASSERT_EQ(kcBackupRecordReadDup(kcSysDataGetBackupRecord(KC_SYSDATA_BACKUP), stored), 0);
    EXPECT_EQ(std::memcmp(stored + 8, saved + 8, KC_SYSDATA_SRAM_RECORD_SIZE - 8), 0);
}

// One exchange in ten fails: never ten in a row, but the sixtieth failure within the last 600
// exchanges latches the error rate and freezes the history.
TEST_F(JvsBoardTest, SixtyFailedExchangesInSixHundredLatchTheErrorRate) {
    jvsboard::Emulator& board = Boards(1);
    oxtest::DebugCapture capture;
    BringUp();
    ArcadeSystemData* block = OxArcadeServerGetSystemData();
    ASSERT_TRUE(FramesUntil([&] { return block->history_index != 0; }));
    int32_t last = block->history_index;
    int exchanges = 0, faults = 0, longest_run = 0;
    const auto until = Clock::now() + std::chrono::seconds(120);
    while (JvsIsErrorRateHigh() == 0 && Clock::now() < until) {
        if (exchanges % 10 == 0 && faults * 10 <= exchanges) {
            board.QueueFault(jvsboard::Fault::kBadSum);
            ++faults;
        }
        Frame();
        exchanges += (block->history_index - last + kArcadeHistorySize) % kArcadeHistorySize;
        last = block->history_index;
        longest_run = std::max(longest_run, int(block->fail_run));
        capture.Clear();
    }
    ASSERT_EQ(JvsIsErrorRateHigh(), 1) << exchanges << " exchanges, " << faults << " faults";
    EXPECT_LT(longest_run, 10) << "latched by the rate, not by a run";
    int failures = 0;
    for (uint32_t entry : block->history) {
        failures += entry != 0 ? 1 : 0;
    }
    EXPECT_EQ(failures, 60);
    EXPECT_LE(exchanges, 600);
    EXPECT_EQ(JvsMgr_IsBoardError(), 1);
    const int32_t frozen = block->history_index;
    FramesUntil([] { return false; }, 5);
    EXPECT_EQ(block->history_index, frozen) << "the history is frozen";
}

// Boards whose inputs the node records cannot hold: the matching check's line, -1, the modules
// after the nodes left down, the phase at 3 with the node record kept, and board state 5 at
// readiness. A board at every limit, and one whose function list does not decode (a failed
// exchange, so no check line), for comparison.
TEST_F(JvsBoardTest, ABoardBeyondTheNodeRecordsEndsTheBringUp) {
    const struct {
        int players, bits, analog, rotary;
        const char* line; // nullptr: no check fails
        int32_t result;
    } cases[] = {
        {3, 13, 0, 0, "(I)ArcadeInit: I/O Board is Unexcepted Spac: SwitchInput.Player(3) > 2.\n", -1},
        {2, 25, 0, 0, "(I)ArcadeInit: I/O Board is unexcepted Spec: SwitchInput.Button(25) > 3*8.\n", -1},
        {2, 13, 9, 0, "(I)ArcadeInit: I/O Board is unexcepted Spec: AnalogInput.Channel > 8.\n", -1},
        {2, 13, 0, 5, "(I)ArcadeInit: I/O Board is unexcepted Spec: RotaryInput.Channel > 4.\n", -1},
        {3, 25, 9, 5, "(I)ArcadeInit: I/O Board is Unexcepted Spac: SwitchInput.Player(3) > 2.\n", -1},
        {2, 24, 8, 4, nullptr, 0},
        {-1, 0, 0, 0, nullptr, -1}, // an unknown function record
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.players << " players, " << c.bits << " switches, " << c.analog
                                        << " analog, " << c.rotary << " rotary");
        JvsMgr_Exit();
        kcCreditExit();
        emulator_.reset();
        plat::CabinetResetForTests();
        std::filesystem::remove_all(root_ + "/state");
        jvsboard::Emulator& board = Boards(1);
        jvsboard::BoardSetup setup;
        setup.functions = c.players < 0 ? std::vector<uint8_t>{0x7F, 1, 0, 0}
                                        : jvsboard::BoardFunctions(c.players, c.bits, c.analog, c.rotary);
        board.SetBoard(0, setup);
        oxtest::DebugCapture capture;
        BringUp();
        EXPECT_EQ(OxArcadeServerGetInitResult(), c.result);
        EXPECT_EQ(OxArcadeServerGetPhase(), ARCADE_PHASE_READY);
        const std::string text = capture.Text();
        if (c.line != nullptr) {
            EXPECT_TRUE(capture.Contains(c.line)) << text;
        }
        size_t lines = 0;
        for (size_t at = text.find("nexcepted Sp"); at != std::string::npos; at = text.find("nexcepted Sp", at + 1)) {
            ++lines;
        }
        EXPECT_EQ(lines, c.line != nullptr ? 1u : 0u) << "the first failing check only";
        const ArcadeSystemData* block = OxArcadeServerGetSystemData();
        ASSERT_EQ(block->node_count, 1);
        EXPECT_EQ(block->nodes[0].address, 1);
        EXPECT_EQ(block->jvs_ok, 1u);
        const uint32_t later = block->sram_ok | block->backup_ok | block->hm_ok | block->rtc_ok | block->network_ok |
                               block->master_ok;
        if (c.result == -1) {
            EXPECT_EQ(later, 0u) << "nothing after the nodes is started";
            EXPECT_FALSE(capture.Contains("KC_SYSDATA")) << "no record restored";
        } else {
            EXPECT_EQ(block->sram_ok & block->backup_ok, 1u);
        }
        if (c.players > 2) {
            EXPECT_EQ(block->nodes[0].info.feature.switchPlayers, c.players) << "the record as it was read";
        }
        // The exchange runs over the record as filled (one without a function list asks nothing).
        if (c.players >= 0) {
            const int answered = board.Answered();
            EXPECT_TRUE(FramesUntil([&] { return board.Answered() > answered + 2; }, 100));
        }

        SetAppInitializedForTests(true);
        EXPECT_EQ(JvsMgr_IsArcadeInitDone(), 1);
        EXPECT_EQ(JvsMgr_GetBoardState(), c.result == -1 ? 5 : -1);
        SetAppInitializedForTests(false);
    }
}

// Every module counted as up, so the block is handed out (the input record and the output word
// need it), as on a cabinet whose network, monitor and launcher link came up.
void AllModulesUp() {
    ArcadeSystemData* block = OxArcadeServerGetSystemData();
    for (uint32_t* flag : {&block->dipsw_ok, &block->hm_ok, &block->eeprom_ok, &block->jvs_ok, &block->sram_ok,
                           &block->rtc_ok, &block->log_ok, &block->network_ok, &block->master_ok}) {
        *flag = 1;
    }
    ASSERT_NE(ArcadeMgr_GetSystemData(), nullptr);
}

// One exchange at a time: the frame's sends (after the frame is shown), the board's answer, then
// the next frame's receive. The last request the board saw.
std::vector<uint8_t> ExchangeOnce(jvsboard::Emulator& board) {
    const int answered = board.Answered();
    board.ClearRequests();
    JvsMgr_Send();
    const auto until = Clock::now() + std::chrono::seconds(5);
    while (board.Answered() == 0 && Clock::now() < until) {
        plat::Sleep(1);
    }
    EXPECT_GT(board.Answered(), 0) << "after " << answered;
    const std::vector<std::vector<uint8_t>> requests = board.Requests();
    return requests.empty() ? std::vector<uint8_t>() : requests.back();
}

// Start pressed on the board shows as the input manager's start trigger in the frame whose
// receive takes the reply that carries it, and as held after.
TEST_F(JvsBoardTest, StartOnTheBoardTriggersInTheFrameThatTakesTheReply) {
    jvsboard::Emulator& board = Boards(1);
    BringUp();
    AllModulesUp();
    RvTaskSystem system;
    RvTask* root = new RvTask(&system);
    ASSERT_NE(CGameInput_Create(root), nullptr);
    FramesUntil([] { return false; }, 3);
    JvsMgr_Receive(); // the last frame's reply: nothing pending
    ASSERT_EQ(OxArcadeServerGetSystemData()->nodes[0].request_pending, 0);
    const struct {
        const char* what;
        uint8_t byte;
        int trigger, press;
    } frames[] = {
        {"idle", 0x00, 0, 0},
        {"start pressed", 0x80, 1, 1},
        {"start held", 0x80, 0, 1},
        {"released", 0x00, 0, 0},
        {"pressed again", 0x80, 1, 1},
    };
    for (const auto& f : frames) {
        SCOPED_TRACE(f.what);
        board.SetSwitches(0, {0x00, f.byte, 0x00, 0x00, 0x00});
        JvsMgr_RequestOutput();
        ExchangeOnce(board);
        // The next frame: nothing shows before its receive takes the reply.
        g_pInputMgr->Update();
        if (f.trigger != 0) {
            EXPECT_EQ(InputMgr_IsStartTrigger(0), 0) << "before the receive";
        }
        JvsMgr_Receive();
        g_pInputMgr->Update();
        EXPECT_EQ(InputMgr_IsStartTrigger(0), f.trigger);
        EXPECT_EQ(InputMgr_IsStartPress(0), f.press);
    }
    root->Kill();
    system.RunPreUpdate();
}

// An output change made in frame N is latched at the end of N, added to the request in frame
// N + 1 and so sent at the end of N + 1.
TEST_F(JvsBoardTest, AnOutputChangeOfOneFrameIsSentAtTheEndOfTheNext) {
    jvsboard::Emulator& board = Boards(1);
    BringUp();
    AllModulesUp();
    FramesUntil([] { return false; }, 3);
    // The first output byte of a request's 32 command, or -1 without one.
    auto output = [](const std::vector<uint8_t>& request) {
        for (size_t i = 3; i + 3 < request.size(); ++i) {
            if (request[i] == 0x32 && request[i + 1] == 3) {
                return int(request[i + 2]);
            }
        }
        return -1;
    };
    const struct {
        const char* what;
        int set; // the word set during the frame, -1 none
        int sent;
    } frames[] = {
        {"frame N - 1", -1, 0x00},
        {"frame N: lamp on", 0x80, 0x00},
        {"frame N + 1", -1, 0x80},
        {"frame N + 2", -1, 0x80},
        {"frame M: lamp off", 0x00, 0x80},
        {"frame M + 1", -1, 0x00},
    };
    for (const auto& f : frames) {
        SCOPED_TRACE(f.what);
        if (f.set >= 0) {
            ArcadeMgr_SetOptionWord(static_cast<uint32_t>(f.set)); // the game's update
        }
        JvsMgr_Receive();
        JvsMgr_RequestOutput();
        EXPECT_EQ(output(ExchangeOnce(board)), f.sent);
        ASSERT_FALSE(board.Outputs(0).empty());
        EXPECT_EQ(board.Outputs(0)[0], f.sent) << "what the board holds";
    }
}

// The ticket payout over the board's dispenser, with the game's records in the state folder's
// memories: tickets counted and the owed count saved after each, a restart in the middle of a
// payout, and a limit hold released by the dispenser's reset input.
class TicketBoardTest : public JvsBoardTest {
protected:
    void TearDown() override {
        StopProgram();
        SetAppInitializedForTests(false);
        JvsBoardTest::TearDown();
    }
    // The program's start over the board: bring-up, records, input, the two ticket managers.
    void StartProgram() {
        BringUp();
        // The modules this machine has no device for (network, monitor, launcher link) count as
        // up, as on a cabinet: the game's services read the block only when all are.
        ArcadeSystemData* block = OxArcadeServerGetSystemData();
        for (uint32_t* flag : {&block->dipsw_ok, &block->hm_ok, &block->rtc_ok, &block->log_ok, &block->network_ok,
                               &block->master_ok}) {
            *flag = 1;
        }
        ASSERT_NE(ArcadeMgr_GetSystemData(), nullptr);
        SetAppInitializedForTests(true);
        BackupMgr_Create(1080, 1920);
        BackupMgr_Load();
        // Redemption; tickets paid in free play (no credit display: free play).
        const uint32_t with_free_play = 1;
        std::memcpy(BackupMgr_GetSettingsRecord() + 64, &with_free_play, 4);
        system_ = std::make_unique<RvTaskSystem>();
        RvTask* root = new RvTask(system_.get());
        ASSERT_NE(CGameInput_Create(root), nullptr);
        TicketQueue_Create();
        TicketMgr_Create();
        TicketMgr_ResumeOwed();
    }
    // As a killed process leaves things: nothing flushed, the platform taken down.
    void StopProgram() {
        TicketMgr_Destroy();
        TicketQueue_Destroy();
        system_.reset();
        BackupMgr_Destroy();
        JvsMgr_Exit();
        kcCreditExit();
    }
    void GameFrame() {
        Frame();
        g_pInputMgr->Update();
        TicketQueue_Update();
        TicketMgr_Update();
        BackupMgr_Service();
    }
    // The owed count as the bookkeeping record holds it in the memory.
    static uint32_t StoredOwed() {
        uint8_t record[kBackupBookkeepingRecordSize];
        EXPECT_EQ(kcBackupRecordReadDup(BackupMgr_GetRecordDescriptor(kBackupRecordBookkeeping), record), 0);
        uint32_t owed;
        std::memcpy(&owed, record + 100, 4);
        return owed;
    }
    static uint32_t TicketsOut() {
        uint32_t out;
        std::memcpy(&out, BackupMgr_GetBookkeepingRecord() + 108, 4);
        return out;
    }

    std::unique_ptr<RvTaskSystem> system_;
};

TEST_F(TicketBoardTest, ARedemptionPayoutIsDispensedCountedAndResumedAfterARestart) {
    jvsboard::Emulator& board = Boards(1);
    board.SetDispenser(0, 2);
    StartProgram();
    ASSERT_EQ(BackupMgr_GetTicketsOwed(), 0u);

    TicketQueue_AddOwed(5);
    int last = 5;
    std::vector<uint32_t> saved;
    ASSERT_TRUE(FramesUntil([&] {
        g_pInputMgr->Update();
        TicketQueue_Update();
        TicketMgr_Update();
        BackupMgr_Service();
        if (TicketQueue_GetLeftCount() != last) {
            last = TicketQueue_GetLeftCount();
            saved.push_back(StoredOwed());
        }
        return TicketQueue_GetLeftCount() == 0;
    }));
    EXPECT_EQ(saved, (std::vector<uint32_t>{4, 3, 2, 1, 0}));
    EXPECT_EQ(board.Dispensed(0), 5);
    EXPECT_EQ(TicketsOut(), 5u);

    // Seven more; the program stops after three of them.
    TicketQueue_AddOwed(7);
    for (int i = 0; i < 400 && TicketQueue_GetLeftCount() > 4; ++i) {
        GameFrame();
    }
    ASSERT_EQ(TicketQueue_GetLeftCount(), 4);
    GameFrame(); // the owed count of the last ticket is written
    const uint32_t owed = StoredOwed();
    const int dispensed = board.Dispensed(0);
    StopProgram();

    // Started again: the saved count comes back held; nothing is paid until the release.
    StartProgram();
    EXPECT_EQ(TicketMgr_GetOwedAtStart(), static_cast<int32_t>(owed));
    EXPECT_EQ(TicketQueue_GetLeftCount(), static_cast<int32_t>(owed));
    EXPECT_EQ(TicketMgr_IsResuming(), 1);
    for (int i = 0; i < 20; ++i) {
        GameFrame();
    }
    EXPECT_EQ(board.Dispensed(0), dispensed);
    TicketQueue_SetHold(0); // as the owed-tickets screen does
    ASSERT_TRUE(FramesUntil([&] {
        g_pInputMgr->Update();
        TicketQueue_Update();
        TicketMgr_Update();
        BackupMgr_Service();
        return TicketQueue_GetLeftCount() == 0;
    }));
    EXPECT_EQ(board.Dispensed(0), dispensed + static_cast<int>(owed));
    EXPECT_EQ(TicketMgr_IsResuming(), 0);
    EXPECT_EQ(StoredOwed(), 0u);
    EXPECT_EQ(TicketsOut(), 12u);
}

TEST_F(TicketBoardTest, OwedUnitsAtTheLimitAreHeldAndTheResetInputBooksThem) {
    jvsboard::Emulator& board = Boards(1);
    board.SetDispenser(0, 2);
    StartProgram();
    // 120 units owed from an earlier run, limit 100 (index 1).
    const uint32_t limit_index = 1;
    std::memcpy(BackupMgr_GetSettingsRecord() + 56, &limit_index, 4);
    BackupMgr_SetTicketsOwed(120);
    GameFrame();
    StopProgram();

    StartProgram();
    std::memcpy(BackupMgr_GetSettingsRecord() + 56, &limit_index, 4);
    TicketMgr_Destroy();
    TicketQueue_Destroy();
    TicketQueue_Create();
    TicketMgr_Create();
    TicketMgr_ResumeOwed();
    ASSERT_EQ(TicketMgr_IsLimitHold(), 1);
    const uint32_t out_before = TicketsOut();
    for (int i = 0; i < 10; ++i) {
        GameFrame();
    }
    EXPECT_EQ(board.Dispensed(0), 0);
    board.SetDispenserReset(0, true);
    ASSERT_TRUE(FramesUntil([&] {
        g_pInputMgr->Update();
        TicketQueue_Update();
        TicketMgr_Update();
        BackupMgr_Service();
        return TicketMgr_IsLimitHold() == 0;
    }));
    board.SetDispenserReset(0, false);
    GameFrame();
    EXPECT_EQ(TicketQueue_GetLeftCount(), 0);
    EXPECT_EQ(TicketsOut(), out_before + 120);
    EXPECT_EQ(StoredOwed(), 0u);
    EXPECT_EQ(board.Dispensed(0), 0);
}

} // namespace
