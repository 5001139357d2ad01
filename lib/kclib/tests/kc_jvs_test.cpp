#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <random>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "jvs_board.h"
#include "kclib/kc_jvs.h"
#include "kclib/kc_credit.h"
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

// ---- coins over the bus -------------------------------------------------------------------------

namespace {

// The per-frame glue between the bus and the credit engine: an input request with the coin
// decreases the engine asked for, the coin words into the engine, its records into the next
// request.
struct CoinGlue {
    struct Decrease {
        uint8_t slot;
        uint16_t amount;
    };
    std::vector<Decrease> decreases;
    bool resynchronise = false;

    // One frame's exchange; true when the board answered.
    bool Frame() {
        KcJvspRequest request;
        kcJvspInitPacket(&request, 1);
        kcJvspReqSwInput(&request, 2, 2);
        kcJvspReqCoinInput(&request, 2);
        for (const Decrease& d : decreases)
            kcJvspReqCoinDecrease(&request, d.slot, d.amount);
        decreases.clear(); // answered once, in this request
        kcJvspFinishPacket(&request);
        if (kcJvsSend(&request) != 0)
            return false;
        KcJvspAck reply;
        int32_t result;
        const auto until = Clock::now() + std::chrono::seconds(5);
        while ((result = kcJvsReceive(&request, &reply)) == 1 && Clock::now() < until)
            plat::Sleep(1);
        if (result != 0)
            return false;
        uint16_t words[2];
        if (kcJvspAckCoinInput(&request, &reply, 1, &words[0]) != 0 ||
            kcJvspAckCoinInput(&request, &reply, 2, &words[1]) != 0)
            return false;
        EXPECT_EQ(kcCreditSetCoinInput(1, 2, words, resynchronise ? KC_CREDIT_RESYNCHRONISE : 0), 0);
        resynchronise = false;
        while (const KcCreditEvent* event = kcCreditGetEvent()) {
            if (event->type == 1)
                decreases.push_back({static_cast<uint8_t>(event->b), static_cast<uint16_t>(event->c)});
        }
        return true;
    }
};

} // namespace

TEST_F(JvsBusTest, NoCoinIsLostThroughFaultsAndResets) {
    jvsboard::Emulator& boards = Boards(1);
    // A shorter window: hundreds of faults each wait it out.
    plat::CabinetResetForTests();
    plat::CabinetJvsOptions options;
    options.port = boards.Path();
    options.reply_wait_ms = 60;
    options.gap_ms = 15;
    ASSERT_TRUE(plat::CabinetAddJvsDevice(kPath, options));
    ASSERT_EQ(kcJvsInit(2), 0);
    ASSERT_EQ(SetUpBus(), 0);
    kcCreditExit();
    KcCreditConfig config;
    kcyCreditDefaultConfig(&config);
    ASSERT_EQ(kcCreditInit(&config, nullptr, nullptr, 250, 9, 1), 0);
    ASSERT_EQ(kcCreditSetCoinUnits(0x20, 0), 0);

    std::mt19937 random(20261227);
    const jvsboard::Fault faults[] = {jvsboard::Fault::kBadSum,  jvsboard::Fault::kTorn,
                                      jvsboard::Fault::kNoReply, jvsboard::Fault::kNoise,
                                      jvsboard::Fault::kStatus2, jvsboard::Fault::kStatus3,
                                      jvsboard::Fault::kStatus4};
    CoinGlue glue;
    int dropped = 0;
    int unseen[2] = {0, 0}; // coins dropped since the engine's last reading, per slot
    int failures = 0;
    int spent = 0;
    int setups = 0;
    auto frame = [&](bool with_faults, bool with_coins) {
        if (with_coins) {
            // At most 15 coins between two readings the engine sees; a reply that comes too late
            // for its window can be taken by the next exchange, so the engine may see a reading one
            // frame old: a frame drops at most 5 and the coins unseen stay at 10 or fewer.
            for (int slot = 0; slot < 2; ++slot) {
                const int room = std::min(5, 10 - unseen[slot]);
                const int coins = room > 0 ? static_cast<int>(random() % (room + 1)) : 0;
                boards.AddCoins(0, slot + 1, coins);
                unseen[slot] += coins;
                dropped += coins;
            }
        }
        if (with_faults && random() % 20 == 0)
            boards.QueueFault(faults[random() % 7]);
        if (glue.Frame()) {
            unseen[0] = unseen[1] = 0;
            failures = 0;

        } else if (++failures >= 3) {
            // The board stopped answering: the bus is set up again (its counters were kept).
            ASSERT_EQ(kcJvsExit(), 0);
            ASSERT_EQ(kcJvsInit(2), 0);
            ASSERT_EQ(SetUpBus(), 0);
            failures = 0;
            ++setups;
        }
        const KcCreditPlayer credit = [] {
            KcCreditData data;
            kcCreditGetCreditData(&data);
            return data.players[0];
        }();
        if (credit.credit > 0 && kcCreditConsumeCost(0, credit.credit))
            spent += credit.credit;
    };
    ASSERT_TRUE(glue.Frame()); // the first reading is the baseline
    for (int i = 0; i < 1200; ++i) {
        if (i == 600)
            boards.QueueFault(jvsboard::Fault::kReset);
        frame(true, true);
    }
    // Quiet frames: coins still come until every counter has been taken back, then none.
    for (int i = 0; i < 200 && (boards.Coins(0, 1) >= 16 || boards.Coins(0, 2) >= 16); ++i)
        frame(false, true);
    for (int i = 0; i < 5; ++i)
        frame(false, false);

    KcCreditCounter counters;
    ASSERT_EQ(kcCreditGetCoinCounter(&counters), 0);
    EXPECT_GT(dropped, 1000);
    EXPECT_GE(setups, 1); // the board's restart was seen and the bus set up again
    EXPECT_EQ(counters.values[KC_CREDIT_COUNTER_TOTAL_COINS], static_cast<uint32_t>(dropped));
    EXPECT_EQ(counters.values[KC_CREDIT_COUNTER_COIN_CREDITS], static_cast<uint32_t>(dropped));
    EXPECT_EQ(spent, dropped);
    EXPECT_LT(boards.Coins(0, 1), 16);
    EXPECT_LT(boards.Coins(0, 2), 16);
    kcCreditExit();
}

TEST_F(JvsBusTest, ABoardPowerCutIsTakenAsANewBaseline) {
    jvsboard::Emulator& boards = Boards(1);
    ASSERT_EQ(kcJvsInit(2), 0);
    ASSERT_EQ(SetUpBus(), 0);
    kcCreditExit();
    ASSERT_EQ(kcCreditInit(nullptr, nullptr, nullptr, 250, 9, 1), 0);
    ASSERT_EQ(kcCreditSetCoinUnits(0x20, 0), 0);
    CoinGlue glue;
    ASSERT_TRUE(glue.Frame()); // the baseline
    boards.AddCoins(0, 1, 10);
    ASSERT_TRUE(glue.Frame());
    boards.AddCoins(0, 1, 2); // dropped, never reported: gone with the board's power
    boards.QueueFault(jvsboard::Fault::kPowerCut);
    EXPECT_FALSE(glue.Frame());
    EXPECT_EQ(boards.Coins(0, 1), 0);
    ASSERT_EQ(kcJvsExit(), 0);
    ASSERT_EQ(kcJvsInit(2), 0);
    ASSERT_EQ(SetUpBus(), 0);
    // Without the resynchronise bit the counter's fall from 10 to 0 would read as 6 coins.
    glue.resynchronise = true;
    ASSERT_TRUE(glue.Frame());
    boards.AddCoins(0, 1, 3);
    ASSERT_TRUE(glue.Frame());
    KcCreditCounter counters;
    ASSERT_EQ(kcCreditGetCoinCounter(&counters), 0);
    EXPECT_EQ(counters.values[KC_CREDIT_COUNTER_TOTAL_COINS], 13u); // 10 + 3; the 2 unreported are lost
    kcCreditExit();
}
