// The credit engine through its interface: start-up checks, coins counted from JVS coin words
// into credits and events, the credit texts, play checks and consumption, and the calls made
// before the engine is started.
#include "kclib/kc_credit.h"
#include "kclib/kc_status.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

class CreditDisplayFeedTest : public ::testing::Test {
protected:
    void TearDown() override { kcCreditExit(); }
    // Starts with `config` (shared credit unless changed) and node 1 crediting chute k to
    // player k; the first reading of node 1 sets the baseline at 0.
    void Start(KcCreditConfig config, uint8_t players = 2) {
        ASSERT_EQ(kcCreditInit(&config, nullptr, nullptr, 99, 9, players), KC_LIB_STATUS_OK);
        ASSERT_EQ(kcCreditSetCoinUnits(0x20, 0), KC_LIB_STATUS_OK);
        Feed(0, 0);
    }
    void Feed(uint16_t slot0, uint16_t slot1) {
        words[0] = slot0;
        words[1] = slot1;
        ASSERT_EQ(kcCreditSetCoinInput(1, 2, words, 0), KC_LIB_STATUS_OK);
    }
    static KcCreditConfig Config(uint8_t unitsPerCredit = 1, uint8_t chute1 = 1) {
        KcCreditConfig c;
        kcCreditDefaultConfig(&c);
        c.unitsPerCredit = unitsPerCredit;
        c.chute1Units = chute1;
        return c;
    }
    static std::string Text(int player) {
        const char* text = kcCreditGetCreditString(player);
        return text != nullptr ? text : "(null)";
    }
    uint16_t words[2] = {0, 0};
};

TEST_F(CreditDisplayFeedTest, EveryCallBeforeTheStartAnswersItsDefault) {
    KcCreditData data;
    EXPECT_EQ(kcCreditExit(), KC_LIB_STATUS_ERR_NO_INIT);
    EXPECT_EQ(kcCreditSetCoinUnits(0x20, 0), KC_LIB_STATUS_ERR_NO_INIT);
    EXPECT_EQ(kcCreditSetCoinInput(1, 2, words, 0), KC_LIB_STATUS_ERR_NO_INIT);
    EXPECT_EQ(kcCreditGetCreditData(&data), KC_LIB_STATUS_ERR_NO_INIT);
    EXPECT_EQ(kcCreditIsPlayable(0, 0), 0);
    EXPECT_EQ(kcCreditConsume(0, 0), 0);
    EXPECT_EQ(kcCreditGetCreditString(0), nullptr);
    EXPECT_EQ(kcCreditPopEvent(), 0);
    EXPECT_EQ(kcCreditInit(nullptr, nullptr, nullptr, 9, 9, 9), KC_LIB_STATUS_ERR_INVALID_PARAM);
    EXPECT_EQ(kcCreditInit(nullptr, nullptr, nullptr, 0, 9, 2), KC_LIB_STATUS_ERR_INVALID_PARAM);
    ASSERT_EQ(kcCreditInit(nullptr, nullptr, nullptr, 9, 9, 2), KC_LIB_STATUS_OK);
    EXPECT_EQ(kcCreditInit(nullptr, nullptr, nullptr, 9, 9, 2), KC_LIB_STATUS_ERR_ALREADY_INIT);
    EXPECT_EQ(kcCreditSetCoinInput(3, 2, words, 0), KC_LIB_STATUS_ERR_INVALID_PARAM);
    EXPECT_EQ(kcCreditGetCreditData(nullptr), KC_LIB_STATUS_ERR_INVALID_PARAM);
    // An invalid configuration given is replaced by the default.
    kcCreditExit();
    KcCreditConfig bad = Config();
    bad.unitsPerCredit = 0;
    ASSERT_EQ(kcCreditInit(&bad, nullptr, nullptr, 9, 9, 2), KC_LIB_STATUS_OK);
    EXPECT_EQ(bad.unitsPerCredit, 1);
}

TEST_F(CreditDisplayFeedTest, CoinsBecomeCreditsEventsAndTexts) {
    struct Step {
        uint16_t word; // node 1 slot 0
        int32_t event;
        const char* text;
        int32_t playable;
    };
    struct Case {
        const char* name;
        KcCreditConfig config;
        std::vector<Step> steps;
    } cases[] = {
        {"1 coin 1 credit", Config(1), {{1, 2, "1", 2}, {3, 2, "3", 2}}},
        {"2 coins 1 credit", Config(2), {{0, 0, "0/2", 0}, {1, 1, "1/2", 1}, {2, 2, "1", 2}, {3, 1, "1 1/2", 2}}},
        {"3 units a coin, 2 a credit", Config(2, 3), {{1, 2, "1 1/2", 2}}},
        {"14 to 17 counts 3", Config(1), {{14, 2, "14", 2}, {17, 2, "17", 2}}},
        {"a status bit counts nothing", Config(1), {{14, 2, "14", 2}, {0x4003, 0, "14", 2}}},
    };
    for (const Case& c : cases) {
        Start(c.config);
        for (const Step& s : c.steps) {
            Feed(s.word, 0);
            int32_t last = 0;
            for (int32_t e = kcCreditPopEvent(); e != 0; e = kcCreditPopEvent()) last = e;
            EXPECT_EQ(last, s.event) << c.name << " at " << s.word;
            EXPECT_EQ(Text(0), s.text) << c.name << " at " << s.word;
            EXPECT_EQ(kcCreditIsPlayable(0, 0), s.playable) << c.name << " at " << s.word;
        }
        kcCreditExit();
    }
    // Two coins with 1 unit per credit: byte 0 of the credit block is 2, byte 1 is 0.
    Start(Config(1));
    Feed(2, 0);
    KcCreditData data;
    ASSERT_EQ(kcCreditGetCreditData(&data), KC_LIB_STATUS_OK);
    EXPECT_EQ(data.players[0].credit, 2);
    EXPECT_EQ(data.players[0].fraction, 0);
}

TEST_F(CreditDisplayFeedTest, ConsumeTakesTheCostOrNothingAndFreePlayAlwaysPlays) {
    KcCreditConfig config = Config(1);
    config.playCost[1] = 3;
    Start(config);
    Feed(2, 0);
    EXPECT_EQ(kcCreditIsPlayable(0, 1), 1) << "2 credits, a continue costs 3";
    EXPECT_EQ(kcCreditConsume(0, 1), 0);
    EXPECT_EQ(Text(0), "2");
    EXPECT_EQ(kcCreditConsume(0, 0), 1);
    EXPECT_EQ(Text(0), "1");
    EXPECT_EQ(kcCreditIsPlayable(0, 8), 0) << "no play kind 8";
    EXPECT_EQ(kcCreditIsPlayable(5, 0), 0) << "past the player count";
    // Individual credit: chute 1 credits player 1.
    kcCreditExit();
    config.individual = 1;
    Start(config);
    Feed(0, 2);
    EXPECT_EQ(Text(0), "0");
    EXPECT_EQ(Text(1), "2");
    // Free play: no text, always playable, nothing taken.
    kcCreditExit();
    config = Config(1);
    config.freePlay = 1;
    Start(config);
    EXPECT_EQ(kcCreditGetCreditString(0), nullptr);
    EXPECT_EQ(kcCreditIsPlayable(0, 0), 2);
    EXPECT_EQ(kcCreditConsume(0, 0), 1);
    // The queue holds 15 codes and drops the rest.
    kcCreditExit();
    Start(Config(1));
    for (uint16_t w = 1; w <= 20; ++w) Feed(w, 0);
    int events = 0;
    while (kcCreditPopEvent() != 0) ++events;
    EXPECT_EQ(events, 15);
}

} // namespace
