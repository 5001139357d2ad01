/*
 * Feeds coin counts, switch states and clock steps to the credit engine and checks the credits,
 * fractions, counters, codes and events that come out. The engine is one instance shared by the
 * whole process, so the fixture shuts it down before and after a test, and a test that wants a
 * fresh one calls kcCreditExit first. Start does the set-up in order: init, coin units, a baseline
 * reading, then a drain of queued codes. Read then passes in new counts, while Player, Counters
 * and Codes fetch the results. The clock stands still until a test advances it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "kclib/kc_credit.h"
#include "platform/os.h"

namespace {

// Fields without a parameter here, such as playCost, keep the library's default. With the default
// arguments one coin is one unit and one unit is one credit.
KcCreditConfig Config(uint8_t per_credit = 1, uint8_t chute1 = 1, uint8_t chute2 = 1, uint8_t bonus = 0,
                      uint8_t individual = 0, uint8_t service_each = 1, uint8_t free_play = 0) {
    KcCreditConfig c;
    kcyCreditDefaultConfig(&c);
    c.unitsPerCredit = per_credit;
    c.chute1Units = chute1;
    c.chute2Units = chute2;
    c.bonusUnits = bonus;
    c.individual = individual;
    c.serviceEach = service_each;
    c.freePlay = free_play;
    return c;
}

class CreditTest : public ::testing::Test {
protected:
    void SetUp() override {
        kcCreditExit();
        // The clock counts nanoseconds, so this is one second. Hold times and pulse gaps then
        // depend only on the advances a test makes.
        plat::TestClockSet(1'000'000'000ull);
    }
    void TearDown() override {
        kcCreditExit();
        plat::TestClockClear();
    }
    // Starts with `config` and one I/O board node whose chutes map to players 0, 1, ...
    void Start(KcCreditConfig config, uint8_t ceiling = 9, uint8_t players = 2, uint8_t limit = 9,
               KcCreditData* data = nullptr) {
        // Init takes a pointer and can write a replacement configuration through it, so it gets
        // the fixture's copy. A failed ASSERT in this helper leaves only the helper, and the test
        // goes on.
        m_config = config;
        ASSERT_EQ(kcCreditInit(&m_config, data, nullptr, ceiling, limit, players), 0);
        ASSERT_EQ(kcCreditSetCoinUnits(0x20, 0), 0);
        // A test may call Start several times, and m_words still holds the last reading of the run
        // before.
        m_words[0] = m_words[1] = 0;
        ASSERT_EQ(kcCreditSetCoinInput(1, 2, m_words, 0), 0); // the first reading sets the baseline
        Codes();
    }
    // Feeds one reading of node 1.
    void Read(uint16_t slot1, uint16_t slot2 = 0, uint32_t switches = 0) {
        // The words are running counts and not numbers of new coins: Read(2) after Read(1) adds
        // one coin. Leaving out `switches` means that no switch is held.
        m_words[0] = slot1;
        m_words[1] = slot2;
        ASSERT_EQ(kcCreditSetCoinInput(1, 2, m_words, switches), 0);
    }
    KcCreditPlayer Player(int p) {
        KcCreditData data;
        EXPECT_EQ(kcCreditGetCreditData(&data), 0);
        return data.players[p];
    }
    KcCreditCounter Counters() {
        KcCreditCounter counters;
        EXPECT_EQ(kcCreditGetCoinCounter(&counters), 0);
        return counters;
    }
    // A code of 0 means that the queue is empty, so the loop both collects and drains. A second
    // call returns only what was queued since.
    std::vector<uint32_t> Codes() {
        std::vector<uint32_t> codes;
        while (uint32_t code = kcCreditPopEvent())
            codes.push_back(code);
        return codes;
    }
    KcCreditConfig m_config{};
    uint16_t m_words[2] = {};
};

// In these cases code 1 marks a coin that adds only a fraction and code 2 one that adds credit.
// Coins are the difference of two counts modulo 16: from 0 to 17 reads as 1 coin, while 0 to 14 to
// 17 reads as 14 + 3 = 17. With a bonus unit every three, three coins make 3 + 1 = 4 credits. A
// word with 0x4000 set counts nothing, and neither does the step to the first plain word after it.
TEST_F(CreditTest, CoinsBecomeCreditsWithUnitsBonusAndCeiling) {
    struct Case {
        const char* what;
        KcCreditConfig config;
        uint8_t ceiling;
        std::vector<uint16_t> readings; // successive slot-1 words
        uint8_t credit;
        uint8_t fraction;
        std::vector<uint32_t> codes;
        uint32_t coins;
    } cases[] = {
        {"two units a credit, one coin", Config(2), 9, {1}, 0, 1, {1}, 1},
        {"two units a credit, two coins", Config(2), 9, {1, 2}, 1, 0, {1, 2}, 2},
        {"three units a coin, two a credit", Config(2, 3), 9, {1}, 1, 1, {2}, 1},
        {"a bonus unit every three", Config(1, 1, 1, 3), 9, {1, 2, 3}, 4, 0, {2, 2, 2}, 3},
        {"three coins in one reading", Config(), 9, {14, 17}, 17 > 9 ? 9 : 17, 0, {}, 17},
        {"a status bit counts nothing", Config(), 20, {14, 0x4003, 0x4004, 5}, 14, 0, {}, 14},
        {"at most 15 coins between readings", Config(), 50, {17}, 1, 0, {2}, 1},
    };
    for (const Case& c : cases) {
        // Init on a running engine returns KC_LIB_STATUS_ERR_ALREADY_INIT, so the previous case
        // has to be ended first.
        kcCreditExit();
        Start(c.config, c.ceiling);
        std::vector<uint32_t> codes;
        for (uint16_t word : c.readings) {
            Read(word);
            for (uint32_t code : Codes())
                codes.push_back(code);
        }
        EXPECT_EQ(Player(0).credit, c.credit) << c.what;
        EXPECT_EQ(Player(0).fraction, c.fraction) << c.what;
        EXPECT_EQ(Counters().values[KC_CREDIT_COUNTER_TOTAL_COINS], c.coins) << c.what;
        // An empty list means that the codes of this case are not compared, not that none are
        // expected.
        if (!c.codes.empty()) {
            EXPECT_EQ(codes, c.codes) << c.what;
        }
    }
}

// Credits carried in through `data` put the player at or just below the ceiling. At 9 of 9 a coin
// gives no credit and no code, yet its chute and the total still count it. The coin credit counter
// holds only credits really given: 249 + 9 is 258, cut to 250, so it rises by 1 and not by 9.
TEST_F(CreditTest, TheCeilingHoldsAndCoinsStillCount) {
    KcCreditData data{};
    data.players[0].credit = 9;
    Start(Config(), 9, 2, 9, &data);
    Read(1);
    EXPECT_EQ(Player(0).credit, 9);
    EXPECT_TRUE(Codes().empty());
    const KcCreditCounter counters = Counters();
    EXPECT_EQ(counters.values[0], 1u);
    EXPECT_EQ(counters.values[KC_CREDIT_COUNTER_TOTAL_COINS], 1u);
    EXPECT_EQ(counters.values[KC_CREDIT_COUNTER_COIN_CREDITS], 0u);

    kcCreditExit();
    data = KcCreditData{};
    data.players[0].credit = 249;
    Start(Config(1, 9), 250, 2, 9, &data);
    Read(1);
    EXPECT_EQ(Player(0).credit, 250);
    EXPECT_EQ(Counters().values[KC_CREDIT_COUNTER_COIN_CREDITS], 1u);
}

TEST_F(CreditTest, ChutesGoToTheirPlayers) {
    // Shared credit: every chute is player 0's, whatever the mode.
    ASSERT_EQ(kcCreditInit(nullptr, nullptr, nullptr, 9, 9, 2), 0);
    ASSERT_EQ(kcCreditSetCoinUnits(0x21, 0), 0);
    uint16_t words[5] = {};
    // The first reading of a node is its baseline and gives no coins, so the zeros go in before a
    // word is raised.
    ASSERT_EQ(kcCreditSetCoinInput(1, 5, words, 0), 0);
    words[0] = 1;
    ASSERT_EQ(kcCreditSetCoinInput(1, 5, words, 0), 0);
    EXPECT_EQ(Player(0).credit, 1);
    EXPECT_EQ(Player(1).credit, 0);

    // Individual credit, mode 0x20, two players: chute 4 is past the players (player 0, counter 0),
    // chute 3 too (player 0) but keeps counter slot 3.
    kcCreditExit();
    KcCreditConfig individual = Config(1, 1, 1, 0, 1);
    ASSERT_EQ(kcCreditInit(&individual, nullptr, nullptr, 9, 9, 2), 0);
    ASSERT_EQ(kcCreditSetCoinUnits(0x20, 0), 0);
    uint16_t five[5] = {};
    ASSERT_EQ(kcCreditSetCoinInput(1, 5, five, 0), 0);
    five[1] = 1; // chute 2: player 1
    five[3] = 1;
    five[4] = 1;
    ASSERT_EQ(kcCreditSetCoinInput(1, 5, five, 0), 0);
    // The two credits come from five[3] and five[4], which both fall back to player 0. Their
    // counters differ: five[3] adds to slot 3 and five[4] to slot 0, which is why slot 0 holds 1
    // though five[0] did not move.
    EXPECT_EQ(Player(0).credit, 2);
    EXPECT_EQ(Player(1).credit, 1);
    const KcCreditCounter counters = Counters();
    EXPECT_EQ(counters.values[0], 1u);
    EXPECT_EQ(counters.values[1], 1u);
    EXPECT_EQ(counters.values[3], 1u);
    EXPECT_EQ(counters.values[4], 0u);

    // Two nodes, one per player.
    kcCreditExit();
    ASSERT_EQ(kcCreditInit(&individual, nullptr, nullptr, 9, 9, 2), 0);
    ASSERT_EQ(kcCreditSetCoinUnits(0x10, 0x11), 0);
    uint16_t one[1] = {0};
    ASSERT_EQ(kcCreditSetCoinInput(2, 1, one, 0), 0);
    one[0] = 2;
    ASSERT_EQ(kcCreditSetCoinInput(2, 1, one, 0), 0);
    EXPECT_EQ(Player(1).credit, 2);
    EXPECT_EQ(Counters().values[2], 2u); // node 2's first slot
    EXPECT_EQ(kcCreditSetCoinInput(3, 1, one, 0), KC_LIB_STATUS_ERR_INVALID_PARAM);
}

// A press gives its credit once the switch has been held long enough: 50 ms is too short, 150 ms
// is enough. Time is judged when a reading arrives, so a hold takes one reading before the clock
// step and one after it. Holding on for another second adds nothing, as a press pays once.
TEST_F(CreditTest, ServiceSwitchesGiveOneCreditAPress) {
    Start(Config(), 9, 2, 9);
    const uint32_t press = 1u << 4;
    Read(0, 0, press);
    plat::TestClockAdvance(50'000'000ull);
    Read(0, 0, press);
    Read(0, 0, 0); // released after 50 ms: nothing
    EXPECT_EQ(Player(0).credit, 0);
    Read(0, 0, press);
    plat::TestClockAdvance(150'000'000ull);
    Read(0, 0, press);
    EXPECT_EQ(Player(0).credit, 1);
    plat::TestClockAdvance(1'000'000'000ull);
    Read(0, 0, press);
    EXPECT_EQ(Player(0).credit, 1);
    EXPECT_EQ(Counters().values[KC_CREDIT_COUNTER_SERVICE_CREDITS], 1u);
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{2}));

    // Individual credit, service for all, limit 9: ten presses give nine credits to each.
    kcCreditExit();
    // The ceiling of 20 lies well above the service limit of 9, so it is the limit that stops the
    // tenth press.
    Start(Config(1, 1, 1, 0, 1, 0), 20, 2, 9);
    for (int i = 0; i < 10; ++i) {
        Read(0, 0, press);
        plat::TestClockAdvance(150'000'000ull);
        Read(0, 0, press);
        // Without this release the ten rounds would be one long press and give a single credit.
        Read(0, 0, 0);
    }
    EXPECT_EQ(Player(0).credit, 9);
    EXPECT_EQ(Player(1).credit, 9);
    // A coin starts the service count again.
    Read(1);
    // The coin word stays at 1, because going back to 0 would itself be a change of the running
    // count. The result below is 9 service credits + 1 coin + 1 new service credit = 11.
    Read(1, 0, press);
    plat::TestClockAdvance(150'000'000ull);
    Read(1, 0, press);
    EXPECT_EQ(Player(0).credit, 11);
}

// kcCreditIsPlayable answers 0 without credit, 1 with some but too little, and 2 with enough. With
// two credits, kind 0 gives 2 and kind 1, priced at 3 here, gives 1.
TEST_F(CreditTest, PlaysCostCreditsAndFreePlayCostsNothing) {
    KcCreditConfig config = Config();
    config.playCost[1] = 3;
    Start(config, 9, 2);
    EXPECT_EQ(kcCreditIsPlayable(0, 0), 0);
    Read(2);
    EXPECT_EQ(kcCreditIsPlayable(0, 0), 2);
    EXPECT_EQ(kcCreditIsPlayable(0, 1), 1);
    // Reading the update flag also clears it. This call discards the change made by the coins, so
    // the check after the refused play shows that a refusal changes nothing.
    kcCreditCheckCreditDataUpdate();
    EXPECT_EQ(kcCreditConsume(0, 1), 0);
    EXPECT_EQ(Player(0).credit, 2);
    EXPECT_EQ(kcCreditCheckCreditDataUpdate(), 0);
    EXPECT_EQ(kcCreditConsume(0, 0), 1);
    EXPECT_EQ(Player(0).credit, 1);
    EXPECT_EQ(kcCreditCheckCreditDataUpdate(), 1);
    EXPECT_EQ(kcCreditCheckCreditDataUpdate(), 0);
    // Kinds past the eight the configuration prices are never playable.
    for (uint32_t kind : {8u, 25u}) {
        EXPECT_EQ(kcCreditIsPlayable(0, kind), 0);
        EXPECT_EQ(kcCreditConsume(0, kind), 0);
    }
    EXPECT_EQ(Player(0).credit, 1);
    EXPECT_EQ(kcCreditIsPlayable(2, 0), 0); // past the player count

    kcCreditExit();
    Start(Config(1, 1, 1, 0, 0, 1, 1));
    // In free play a player without credit gets the answer 2, a play succeeds without taking
    // anything, and there is no credit text. The coins read below add no credit either.
    EXPECT_EQ(kcCreditIsPlayable(0, 0), 2);
    EXPECT_EQ(kcCreditConsume(0, 0), 1);
    EXPECT_EQ(Player(0).credit, 0);
    EXPECT_EQ(kcCreditGetCreditString(0), nullptr);
    Read(3);
    EXPECT_EQ(Player(0).credit, 0);
}

TEST_F(CreditTest, CreditTexts) {
    struct Case {
        uint8_t per_credit;
        uint8_t credit;
        uint8_t fraction;
        const char* text;
    } cases[] = {
        {2, 3, 0, "3"}, {2, 3, 1, "3 1/2"}, {2, 0, 1, "1/2"}, {2, 0, 0, "0/2"}, {1, 0, 0, "0"}, {1, 7, 0, "7"},
    };
    for (const Case& c : cases) {
        kcCreditExit();
        Start(Config(c.per_credit), 9);
        // One unit goes in per reading, counting on from the last word: 3 credits of 2 units plus
        // a fraction of 1 take 7 readings and show as "3 1/2". An empty balance shows as "0/2"
        // when a credit takes several units, but as "0" when it takes one.
        for (int i = 0; i < c.credit * c.per_credit + c.fraction; ++i)
            Read(static_cast<uint16_t>(m_words[0] + 1));
        const char* text = kcCreditGetCreditString(0);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, c.text);
    }
    EXPECT_EQ(kcCreditGetCreditString(2), nullptr);
}

TEST_F(CreditTest, TheEventQueueHoldsFifteenCodes) {
    Start(Config(), 200);
    for (int i = 1; i <= 20; ++i)
        Read(static_cast<uint16_t>(i));
    // The queue was not drained during the 20 readings, so five codes found no room. The credits
    // do not depend on it and reach 20.
    EXPECT_EQ(Codes().size(), 15u);
    EXPECT_EQ(Player(0).credit, 20);
}

TEST_F(CreditTest, CabinetCoinSwitchesPulseTheMeters) {
    ASSERT_EQ(kcCreditInit(nullptr, nullptr, nullptr, 9, 9, 1), 0);
    // Switching on and off again is one coin, so three rounds make three coins without any board
    // node.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(kcCreditSetSwitch(0x1), 0);
        ASSERT_EQ(kcCreditSetSwitch(0x0), 0);
    }
    EXPECT_EQ(Player(0).credit, 3);
    EXPECT_EQ(Counters().values[0], 3u);
    int pulses = 0;
    uint64_t last = 0;
    // The loop would accept a fourth pulse, so that one too many is noticed. The 100 steps of 50
    // ms end the wait if pulses are missing.
    for (int step = 0; step < 100 && pulses < 4; ++step) {
        plat::TestClockAdvance(50'000'000ull);
        const KcCreditEvent* event = kcCreditGetEvent();
        if (!event)
            continue;
        EXPECT_EQ(event->type, 2u);
        EXPECT_EQ(event->a, 1u);
        if (pulses > 0) {
            EXPECT_GE(step - last, 4u); // more than 200 ms apart
        }
        last = static_cast<uint64_t>(step);
        ++pulses;
    }
    EXPECT_EQ(pulses, 3);
}

TEST_F(CreditTest, CounterReductionsAreAskedOnceAndNeverCounted) {
    Start(Config(), 99);
    // The count climbs in two steps because a jump from 0 to 0x13 would read as 3 coins. These
    // readings give 15 + 4 = 19 coins and take the count past 0x10, which brings the request to
    // take 0x10 off.
    Read(0x0F);
    Read(0x13);
    const KcCreditEvent* event = kcCreditGetEvent();
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->type, 1u);
    EXPECT_EQ(event->a, 1u);
    EXPECT_EQ(event->b, 1u);
    EXPECT_EQ(event->c, 0x10u);
    EXPECT_EQ(kcCreditGetEvent(), nullptr);
    Read(0x03); // the board took 0x10 off
    Read(0x05);
    // The fall from 0x13 to 0x03 is a multiple of 16 and adds nothing, then 0x05 adds 2: 19 + 2 =
    // 21, or 0x15.
    EXPECT_EQ(Player(0).credit, 0x15);
    Read(0x14);
    event = kcCreditGetEvent();
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->c, 0x10u);
}

TEST_F(CreditTest, CustomBonusTablesAndTheCoinTable) {
    const KcCreditConfig three = Config(3);
    struct Table {
        std::vector<uint8_t> entries;
        bool valid;
    } tables[] = {
        {{0, 0, 1}, false}, {{0, 0, 0, 1, 0}, false}, {{0, 0, 0, 0, 1}, true}, {{0, 0, 0, 2}, true}, {{0, 0}, false},
    };
    // At three units a credit, the accepted tables give 5 + 1 and 4 + 2 units, both 6 and so whole
    // credits. {0, 0, 1} gives 4 and {0, 0} gives 2. {0, 0, 0, 1, 0} also gives 6 but is refused:
    // its bonus comes before the last coin.
    for (const Table& t : tables)
        EXPECT_EQ(kcCreditIsValidCustomBonusAdder(&three, static_cast<uint32_t>(t.entries.size()), t.entries.data()),
                  t.valid);
    Start(three, 9);
    const uint8_t table[] = {0, 0, 0, 2};
    // The array has four entries, so a count of 33 must be refused before the entries are read.
    EXPECT_EQ(kcCreditSetCustomBonusAdder(33, table), KC_LIB_STATUS_ERR_INVALID_PARAM);
    const uint8_t bad[] = {1, 0, 0};
    EXPECT_EQ(kcCreditSetCustomBonusAdder(3, bad), KC_LIB_STATUS_ERR_INVALID_PARAM);
    ASSERT_EQ(kcCreditSetCustomBonusAdder(4, table), 0);
    Read(1);
    EXPECT_STREQ(kcCreditGetCreditString(0), "1/3");
    Read(2);
    Read(3);
    Read(4); // the fourth unit brings two extra: 6 units, 2 credits
    EXPECT_EQ(Player(0).credit, 2);
    EXPECT_EQ(Player(0).fraction, 0);

    // Four bytes belong to one number of coins: credits and fraction for chute 1, then the same
    // for chute 2. Four coins therefore start at byte 12, where 6 and 18 units at two a credit
    // give 3 and 9 credits.
    uint8_t coins[36];
    const KcCreditConfig bonus = Config(2, 1, 3, 2);
    ASSERT_EQ(kcCreditGetCoinTable(&bonus, coins), 0);
    // 1 coin: chute 1 1 unit, chute 2 3 + 1 units; 4 coins: 4 + 2 and 12 + 6.
    EXPECT_EQ(std::vector<uint8_t>(coins, coins + 4), (std::vector<uint8_t>{0, 1, 2, 0}));
    EXPECT_EQ(std::vector<uint8_t>(coins + 12, coins + 16), (std::vector<uint8_t>{3, 0, 9, 0}));
}

TEST_F(CreditTest, ThePriceKeyStepsThroughItsCycle) {
    Start(Config());
    KcCreditConfig c = Config();
    std::vector<std::string> seen;
    // The cycle has ten prices, so twelve steps pass through free play and the starting price and
    // then repeat the first two.
    for (int i = 0; i < 12; ++i) {
        ASSERT_EQ(kcCreditStepConfig(&c, 2), 0);
        seen.push_back(c.freePlay ? "free"
                                  : std::to_string(c.unitsPerCredit) + "c" + std::to_string(c.chute1Units) + "cr");
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"2c1cr", "3c1cr", "4c1cr", "5c1cr", "1c2cr", "1c3cr", "1c4cr",
                                              "1c5cr", "free", "1c1cr", "2c1cr", "3c1cr"}));
    // A price step also drops the bonus, here from 3 to 0. Key 0 switches between shared and
    // individual credit, and key 4 is refused.
    KcCreditConfig odd = Config(1, 1, 1, 3);
    ASSERT_EQ(kcCreditStepConfig(&odd, 2), 0);
    EXPECT_EQ(odd.bonusUnits, 0);
    EXPECT_EQ(kcCreditStepConfig(&odd, 4), KC_LIB_STATUS_ERR_INVALID_PARAM);
    ASSERT_EQ(kcCreditStepConfig(&odd, 0), 0);
    EXPECT_EQ(odd.individual, 1);
}

TEST_F(CreditTest, TheInterfaceBeforeAndAfterStart) {
    KcCreditData data;
    EXPECT_EQ(kcCreditGetCreditData(&data), KC_LIB_STATUS_ERR_NO_INIT);
    EXPECT_EQ(kcCreditSetCoinUnits(0x20, 0), KC_LIB_STATUS_ERR_NO_INIT);
    EXPECT_EQ(kcCreditIsPlayable(0, 0), 0);
    EXPECT_EQ(kcCreditGetCreditString(0), nullptr);
    EXPECT_EQ(kcCreditGetEvent(), nullptr);
    EXPECT_EQ(kcCreditPopEvent(), 0u);
    EXPECT_EQ(kcCreditGetBonusPosition(), nullptr);
    // Nine players are refused and the engine stays stopped, as the valid init right after it
    // succeeds.
    EXPECT_EQ(kcCreditInit(nullptr, nullptr, nullptr, 9, 9, 9), KC_LIB_STATUS_ERR_INVALID_PARAM);
    ASSERT_EQ(kcCreditInit(nullptr, nullptr, nullptr, 9, 9, 2), 0);
    EXPECT_EQ(kcCreditInit(nullptr, nullptr, nullptr, 9, 9, 2), KC_LIB_STATUS_ERR_ALREADY_INIT);
    EXPECT_EQ(kcCreditGetCreditData(nullptr), KC_LIB_STATUS_ERR_INVALID_PARAM);
    // An invalid configuration is replaced by the default in the caller's copy too; the stored
    // credits are cleared then, and clamped otherwise.
    kcCreditExit();
    KcCreditConfig broken = Config();
    broken.chute1Units = 0;
    KcCreditData stored{};
    stored.players[0] = {5, 1};
    ASSERT_EQ(kcCreditInit(&broken, &stored, nullptr, 9, 9, 2), 0);
    EXPECT_EQ(broken.chute1Units, 1);
    EXPECT_EQ(Player(0).credit, 0);
    kcCreditExit();
    KcCreditConfig good = Config(2);
    // The stored credits are set afresh for the second init. 12 is cut to the ceiling of 9, and
    // the fraction goes too, although 1 is a valid fraction at two units a credit.
    stored.players[0] = {12, 1};
    ASSERT_EQ(kcCreditInit(&good, &stored, nullptr, 9, 9, 2), 0);
    EXPECT_EQ(Player(0).credit, 9);
    EXPECT_EQ(Player(0).fraction, 0);
}

TEST_F(CreditTest, TwoThreadsLoseNoCredit) {
    plat::TestClockClear();
    Start(Config(), 250, 2);
    std::atomic<int> taken{0};
    std::atomic<bool> feeding{true};
    std::thread consumer([&] {
        // The second condition lets the consumer finish the credits left after the last coin has
        // been fed.
        while (feeding.load() || kcCreditIsPlayable(0, 0) == 2) {
            if (kcCreditConsume(0, 0))
                ++taken;
        }
    });
    uint16_t word = 0;
    for (int i = 0; i < 2000; ++i) {
        while (kcCreditIsPlayableCost(0, 200) == 2) // never near the ceiling, where coins would clamp
            std::this_thread::yield();
        // The mask keeps the count clear of the 0x4000 status bit. One coin a reading also stays
        // far below the 15 that can be told apart.
        word = static_cast<uint16_t>((word + 1) & 0x3FFF);
        uint16_t words[2] = {word, 0};
        ASSERT_EQ(kcCreditSetCoinInput(1, 2, words, 0), 0);
    }
    feeding = false;
    consumer.join();
    // Coins fed must equal plays taken plus credits left, so an update lost between the threads
    // would show as a sum other than 2000.
    EXPECT_EQ(taken.load() + Player(0).credit, 2000);
}

} // namespace
