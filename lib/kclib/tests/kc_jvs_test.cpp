#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "jvs_board.h"
#include "kclib/kc_jvs.h"
#include "kclib/kc_jvsp.h"
#include "platform/cabinet_jvs.h"
#include "platform/os.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr char16_t kPath[] = u"\\\\?\\jvs#test";

// The bus over the emulator on a pseudo-terminal, with the set-up's pauses shortened. The reply
// window is wider than the cabinet's 10 ms so that a loaded test machine answers in time.
class JvsBusTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_waits[0] = kcJvsResetWaitMs;
        m_waits[1] = kcJvsAddressWaitMs;
        m_waits[2] = kcJvsNextAddressWaitMs;
        kcJvsResetWaitMs = 5;
        kcJvsAddressWaitMs = 5;
        kcJvsNextAddressWaitMs = 1;
    }
    void TearDown() override {
        kcJvsExit();
        plat::CabinetResetForTests();
        kcJvsResetWaitMs = m_waits[0];
        kcJvsAddressWaitMs = m_waits[1];
        kcJvsNextAddressWaitMs = m_waits[2];
    }

    // Starts `boards` emulated boards and the device, the count mode told `sensed` boards.
    jvsboard::Emulator& Boards(int boards, int sensed = -1) {
        m_emulator = std::make_unique<jvsboard::Emulator>(boards);
        EXPECT_TRUE(m_emulator->Start());
        plat::CabinetJvsOptions options;
        options.port = m_emulator->Path();
        options.boards = sensed < 0 ? boards : sensed;
        options.reply_wait_ms = 150;
        options.gap_ms = 40;
        EXPECT_TRUE(plat::CabinetAddJvsDevice(kPath, options));
        return *m_emulator;
    }

    static int32_t SetUpBus() {
        int32_t result = 1;
        const auto until = Clock::now() + std::chrono::seconds(20);
        while ((result = kcJvsSetupBus()) == 1 && Clock::now() < until)
            plat::Sleep(2);
        return result;
    }

    // Sends and polls until the exchange ends.
    static int32_t Round(const KcJvspRequest& request, KcJvspAck* reply) {
        const int32_t sent = kcJvsSend(&request);
        if (sent != 0)
            return sent;
        int32_t result = 1;
        const auto until = Clock::now() + std::chrono::seconds(5);
        while ((result = kcJvsReceive(&request, reply)) == 1 && Clock::now() < until)
            plat::Sleep(1);
        return result;
    }

    static KcJvspRequest Inputs(uint8_t node) {
        KcJvspRequest request;
        kcJvspInitPacket(&request, node);
        kcJvspReqSwInput(&request, 2, 2);
        kcJvspReqCoinInput(&request, 2);
        kcJvspFinishPacket(&request);
        return request;
    }

    // The command bytes of each request the boards saw (sync, node and length left out).
    Bytes Commands(size_t i) const {
        const auto requests = m_emulator->Requests();
        if (i >= requests.size())
            return {};
        const Bytes& r = requests[i];
        return Bytes(r.begin() + 3, r.end() - 1);
    }

    std::unique_ptr<jvsboard::Emulator> m_emulator;
    uint32_t m_waits[3] = {};
};

TEST_F(JvsBusTest, SetUpResetsAddressesAndIdentifiesOverTheWire) {
    jvsboard::Emulator& boards = Boards(1);
    EXPECT_EQ(kcJvsGetNodeCount(), KC_LIB_STATUS_ERR_NO_INIT);
    ASSERT_EQ(kcJvsInit(2), 0);
    EXPECT_EQ(kcJvsInit(2), KC_LIB_STATUS_ERR_ALREADY_INIT);
    EXPECT_EQ(kcJvsGetNodeCount(), KC_JVS_ERR_NOT_READY);
    EXPECT_EQ(kcJvsSetupBus(), 1);
    ASSERT_EQ(SetUpBus(), 0);
    EXPECT_EQ(kcJvsIsReady(), 1);
    EXPECT_EQ(kcJvsGetNodeCount(), 1);
    EXPECT_EQ(kcJvsSetupBus(), 0);

    const auto requests = boards.Requests();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[0], (Bytes{0xE0, 0xFF, 0x03, 0xF0, 0xD9, 0xCB}));
    EXPECT_EQ(requests[1], requests[0]);
    EXPECT_EQ(Commands(2), (Bytes{0xF1, 0x01}));
    EXPECT_EQ(Commands(3), (Bytes{0x14, 0x11, 0x12, 0x13}));
    EXPECT_EQ(Commands(4), (Bytes{0x10}));
    EXPECT_EQ(boards.Address(0), 1);

    KcJvsNodeInfo info;
    EXPECT_EQ(kcJvsGetNodeInfo(0, &info), KC_LIB_STATUS_ERR_INVALID_PARAM);
    EXPECT_EQ(kcJvsGetNodeInfo(2, &info), KC_LIB_STATUS_ERR_INVALID_PARAM);
    ASSERT_EQ(kcJvsGetNodeInfo(1, &info), 0);
    EXPECT_STREQ(info.ident, jvsboard::BoardSetup{}.ident.c_str());
    EXPECT_EQ(info.feature.switchPlayers, 2);
    EXPECT_EQ(info.feature.switchesPerPlayer, 13);
    EXPECT_EQ(info.feature.coinSlots, 2);
    EXPECT_EQ(info.feature.outputSlots, 16);
    EXPECT_EQ(info.commandRevision, 0x13);
    EXPECT_EQ(info.jvsRevision, 0x30);
    EXPECT_EQ(info.communicationVersion, 0x10);
}

TEST_F(JvsBusTest, BusSizesAndFailedSetUps) {
    {
        jvsboard::Emulator& boards = Boards(3);
        ASSERT_EQ(kcJvsInit(2), 0);
        ASSERT_EQ(SetUpBus(), 0);
        EXPECT_EQ(kcJvsGetNodeCount(), 3);
        EXPECT_EQ(Commands(2), (Bytes{0xF1, 0x01}));
        EXPECT_EQ(Commands(3), (Bytes{0xF1, 0x02}));
        EXPECT_EQ(Commands(4), (Bytes{0xF1, 0x03}));
        EXPECT_EQ(boards.Address(2), 3);
        KcJvsNodeInfo info;
        EXPECT_EQ(kcJvsGetNodeInfo(3, &info), 0);
        TearDown();
        SetUp();
    }
    {
        // No board: ready with none, and a node has no slot.
        Boards(0);
        ASSERT_EQ(kcJvsInit(2), 0);
        ASSERT_EQ(SetUpBus(), 0);
        EXPECT_EQ(kcJvsGetNodeCount(), 0);
        const KcJvspRequest request = Inputs(1);
        EXPECT_EQ(kcJvsSend(&request), KC_LIB_STATUS_ERR_INVALID_PARAM);
        TearDown();
        SetUp();
    }
    {
        // 31 boards answer, yet the sense never says every node has its address.
        Boards(31, 32);
        ASSERT_EQ(kcJvsInit(2), 0);
        EXPECT_EQ(SetUpBus(), KC_LIB_STATUS_NG);
        EXPECT_EQ(kcJvsIsReady(), 0);
        EXPECT_EQ(m_emulator->Requests().size(), 33u);
        TearDown();
        SetUp();
    }
    {
        // A reset that is answered fails the set-up.
        auto answering = plat::CabinetMakeImmediateDevice([](const plat::CabinetRequestInfo& info, uint32_t* n) {
            const Bytes reply{0xE0, 0x00, 0x02, 0x01, 0x03};
            *n = 0;
            if (info.code == plat::kCabinetJvsOpenQuery) {
                std::memset(info.output, 0, 2);
                *n = 2;
            } else if (info.code == plat::kCabinetJvsExchange) {
                std::memcpy(info.output, reply.data(), reply.size());
                *n = static_cast<uint32_t>(reply.size());
            }
            return plat::kErrorSuccess;
        });
        ASSERT_TRUE(plat::CabinetAddDevice(plat::kCabinetJvsClass, kPath, answering));
        ASSERT_EQ(kcJvsInit(2), 0);
        EXPECT_EQ(SetUpBus(), KC_LIB_STATUS_NG);
    }
}

TEST_F(JvsBusTest, NoDriverNoInit) {
    EXPECT_EQ(kcJvsInit(2), KC_LIB_STATUS_NG);
    EXPECT_EQ(kcJvsIsInit(), 0);
    EXPECT_EQ(kcJvsExit(), KC_LIB_STATUS_ERR_NO_INIT);
}

TEST_F(JvsBusTest, ExitDuringAddressingReturnsWithinAStep) {
    jvsboard::Emulator& boards = Boards(2);
    kcJvsAddressWaitMs = 3000;
    ASSERT_EQ(kcJvsInit(2), 0);
    ASSERT_EQ(kcJvsSetupBus(), 1);
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (boards.Requests().size() < 3 && Clock::now() < until)
        plat::Sleep(1);
    ASSERT_EQ(boards.Requests().size(), 3u); // the first address is out
    const auto start = Clock::now();
    EXPECT_EQ(kcJvsExit(), 0);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000));
    EXPECT_EQ(kcJvsIsInit(), 0);
}

TEST_F(JvsBusTest, ExchangesPollUntilTheReplyAndCheckIt) {
    jvsboard::Emulator& boards = Boards(1);
    ASSERT_EQ(kcJvsInit(2), 0);
    ASSERT_EQ(SetUpBus(), 0);
    boards.SetSwitches(0, {0x80, 0x12, 0x34, 0x56, 0x78});
    boards.AddCoins(0, 1, 0xE0); // counts that escape on the wire
    boards.AddCoins(0, 2, 0xD0);
    const KcJvspRequest request = Inputs(1);
    KcJvspAck reply;
    EXPECT_EQ(kcJvsReceive(&request, &reply), KC_JVS_ERR_NOT_SENT);

    ASSERT_EQ(kcJvsSend(&request), 0);
    int32_t result;
    while ((result = kcJvsReceive(&request, &reply)) == 1)
        plat::Sleep(1);
    ASSERT_EQ(result, 0);
    uint16_t coins[2] = {};
    ASSERT_EQ(kcJvspAckCoinInput(&request, &reply, 1, &coins[0]), 0);
    ASSERT_EQ(kcJvspAckCoinInput(&request, &reply, 2, &coins[1]), 0);
    EXPECT_EQ(coins[0], 0xE0);
    EXPECT_EQ(coins[1], 0xD0);
    uint8_t sw[2];
    ASSERT_EQ(kcJvspAckSwInput(&request, &reply, 1, 2, sw), 0);
    EXPECT_EQ(sw[0], 0x56);
    EXPECT_EQ(sw[1], 0x78);
    EXPECT_EQ(kcJvsReceive(&request, &reply), KC_JVS_ERR_NOT_SENT);

    // Broadcasts go through slot 0 whatever the node count.
    KcJvspRequest broadcast;
    kcJvspInitPacket(&broadcast, 0xFF);
    kcJvspReqReset(&broadcast);
    kcJvspFinishPacket(&broadcast);
    EXPECT_EQ(Round(broadcast, &reply), KC_JVS_ERR_NO_ANSWER);
    KcJvspRequest zero = request;
    zero.node = 0;
    EXPECT_EQ(kcJvsSend(&zero), KC_LIB_STATUS_ERR_INVALID_PARAM);
}

TEST_F(JvsBusTest, FaultsReachTheCallerAsTheirCodes) {
    jvsboard::Emulator& boards = Boards(1);
    ASSERT_EQ(kcJvsInit(2), 0);
    ASSERT_EQ(SetUpBus(), 0);
    boards.AddCoins(0, 1, 3);
    const KcJvspRequest request = Inputs(1);
    struct Case {
        jvsboard::Fault fault;
        int32_t result;
    } cases[] = {
        {jvsboard::Fault::kBadSum, KC_JVS_ERR_NO_ANSWER}, {jvsboard::Fault::kTorn, KC_JVS_ERR_HARDWARE},
        {jvsboard::Fault::kNoReply, KC_JVS_ERR_NO_ANSWER}, {jvsboard::Fault::kNoise, 0},
        {jvsboard::Fault::kStatus2, KC_JVS_ERR_UNKNOWN},   {jvsboard::Fault::kStatus3, KC_JVS_ERR_NODE_SUM},
        {jvsboard::Fault::kStatus4, KC_JVS_ERR_NO_ANSWER},
    };
    for (const Case& c : cases) {
        boards.QueueFault(c.fault);
        KcJvspAck reply;
        EXPECT_EQ(Round(request, &reply), c.result) << static_cast<int>(c.fault);
        if (c.result != 0) {
            // The slot stays failed until the next send.
            EXPECT_EQ(kcJvsReceive(&request, &reply), KC_JVS_ERR_BUSY);
        } else {
            uint16_t coins = 0;
            EXPECT_EQ(kcJvspAckCoinInput(&request, &reply, 1, &coins), 0);
            EXPECT_EQ(coins, 3);
        }
        // A clean exchange follows every fault.
        EXPECT_EQ(Round(request, &reply), 0);
    }

    // A board whose bus interface restarted no longer answers its address.
    boards.QueueFault(jvsboard::Fault::kReset);
    KcJvspAck reply;
    EXPECT_EQ(Round(request, &reply), KC_JVS_ERR_NO_ANSWER);
    EXPECT_EQ(boards.Coins(0, 1), 3);
    EXPECT_EQ(Round(request, &reply), KC_JVS_ERR_NO_ANSWER);

    // A pulled adapter.
    boards.Close();
    EXPECT_EQ(Round(request, &reply), KC_JVS_ERR_HARDWARE);
}

TEST_F(JvsBusTest, ASlotInFlightKeepsItsRequest) {
    jvsboard::Emulator& boards = Boards(1);
    ASSERT_EQ(kcJvsInit(2), 0);
    ASSERT_EQ(SetUpBus(), 0);
    const KcJvspRequest first = Inputs(1);
    KcJvspRequest second;
    kcJvspInitPacket(&second, 1);
    kcJvspReqCmdRev(&second);
    kcJvspFinishPacket(&second);

    boards.QueueFault(jvsboard::Fault::kNoReply);
    ASSERT_EQ(kcJvsSend(&first), 0);
    KcJvspAck reply;
    EXPECT_EQ(kcJvsReceive(&first, &reply), 1); // the board stays silent for the whole window
    EXPECT_EQ(kcJvsSend(&second), KC_JVS_ERR_BUSY);
    int32_t result;
    while ((result = kcJvsReceive(&first, &reply)) == 1)
        plat::Sleep(1);
    EXPECT_EQ(result, KC_JVS_ERR_NO_ANSWER);
    // The ended slot takes the new request, and its reply is checked against it.
    ASSERT_EQ(Round(second, &reply), 0);
    uint8_t rev = 0;
    EXPECT_EQ(kcJvspAckCmdRev(&second, &reply, &rev), 0);
    EXPECT_EQ(rev, 0x13);
}

TEST_F(JvsBusTest, UnexpectedIdentificationsStillCountTheNode) {
    jvsboard::Emulator& boards = Boards(3);
    jvsboard::BoardSetup long_text;
    long_text.ident = std::string(150, 'X');
    boards.SetBoard(0, long_text);
    jvsboard::BoardSetup unterminated_list;
    unterminated_list.terminate_functions = false;
    unterminated_list.functions = {0x01, 4, 16, 0, 0x02, 4, 0, 0};
    boards.SetBoard(1, unterminated_list);
    jvsboard::BoardSetup unknown_function;
    unknown_function.functions = {0x09, 1, 0, 0};
    boards.SetBoard(2, unknown_function);
    ASSERT_EQ(kcJvsInit(2), 0);
    ASSERT_EQ(SetUpBus(), 0);
    EXPECT_EQ(kcJvsGetNodeCount(), 3);
    KcJvsNodeInfo info;
    ASSERT_EQ(kcJvsGetNodeInfo(1, &info), 0);
    EXPECT_EQ(std::string(info.ident), std::string(100, 'X'));
    ASSERT_EQ(kcJvsGetNodeInfo(2, &info), 0);
    EXPECT_STREQ(info.ident, "");
    EXPECT_EQ(info.feature.switchPlayers, 0);
    ASSERT_EQ(kcJvsGetNodeInfo(3, &info), 0);
    EXPECT_STREQ(info.ident, "");
    EXPECT_EQ(info.commandRevision, 0);
}

TEST_F(JvsBusTest, EchoingAdaptersAreHeardPast) {
    m_emulator = std::make_unique<jvsboard::Emulator>(1);
    ASSERT_TRUE(m_emulator->Start());
    m_emulator->SetEcho(true);
    plat::CabinetJvsOptions options;
    options.port = m_emulator->Path();
    options.echo = true;
    options.reply_wait_ms = 150;
    options.gap_ms = 40;
    ASSERT_TRUE(plat::CabinetAddJvsDevice(kPath, options));
    ASSERT_EQ(kcJvsInit(2), 0);
    ASSERT_EQ(SetUpBus(), 0);
    KcJvspAck reply;
    EXPECT_EQ(Round(Inputs(1), &reply), 0);
}

} // namespace
