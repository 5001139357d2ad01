// The jackpot panel and the fireworks over the sample banks: the jackpot's digits and their
// places by play kind, its ignored calls and its leaving; the fireworks' burst schedule, their
// colour ramps, their cues under the mute and the dispenser fault, and stopping and resuming.
#include "endgame_support.h"

#include "common/lwk_math.h"
#include "rovane/rv_task.h"
#include "ui/fireworks.h"
#include "ui/jackpot.h"
#include "ui/ui_mgr.h"
#include "ui/widgets.h"
#include "zerith/ze_scalar.h"

#include <memory>

namespace {

using endgametest::EndGameTest;
using fsgen::kEgDigit0;

class JackpotTest : public EndGameTest {};

TEST_F(JackpotTest, TheTicketsShowInUpToFourDigitsCentredOnTheirPlace) {
    SetGameMode(0);
    const struct {
        uint32_t tickets;
        std::vector<int32_t> figures; // units first
        std::vector<float> x;
    } cases[] = {
        {0, {0}, {-300}},
        {7, {7}, {-300}},
        {42, {2, 4}, {-200, -400}},
        {1234, {4, 3, 2, 1}, {0, -200, -400, -600}},
        {12345, {5, 4, 3, 2}, {0, -200, -400, -600}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tickets);
        CUIJackpot w;
        w.FadeInWith(c.tickets);
        ASSERT_EQ(w.m_digitCount, int32_t(c.figures.size()));
        for (size_t k = 0; k < c.figures.size(); ++k) {
            EXPECT_EQ(w.m_digits[k].GetMotion(), 0) << "entering with its figure";
            EXPECT_EQ(PictureOf(w.m_digits[k]), kEgDigit0 + c.figures[k]) << k;
        }
        w.Draw();
        ASSERT_EQ(w.m_drawnDigits, int32_t(c.x.size()));
        for (size_t k = 0; k < c.x.size(); ++k) EXPECT_EQ(w.m_drawnX[k], c.x[k]) << k;
    }
    // Arcade play, or flat tickets in redemption play: the panel without digits.
    for (int arcade : {1, 0}) {
        SetGameMode(arcade);
        const int32_t flat = arcade ? 0 : 4; // flat tickets per game

        std::memcpy(BackupMgr_GetSettingsRecord() + 48, &flat, sizeof flat);
        CUIJackpot w;
        w.FadeInWith(55);
        w.Draw();
        EXPECT_EQ(w.m_drawnDigits, 0) << arcade;
    }
}

TEST_F(JackpotTest, CallsWhileShownOrHiddenAreIgnoredAndTheDigitsLeaveLast) {
    CUIJackpot w;
    w.FadeOut(); // hidden: nothing
    EXPECT_EQ(w.m_shown, 0);
    EXPECT_EQ(w.m_panels[0].GetMotion(), 0);
    w.FadeInWith(12);
    w.FadeInWith(9999); // shown: ignored
    EXPECT_EQ(w.m_digitCount, 2);
    EXPECT_EQ(PictureOf(w.m_digits[0]), kEgDigit0 + 2);
    for (int i = 0; i < 50; ++i) {
        Tick();
        w.Update();
    }
    EXPECT_EQ(w.m_shown, 1) << "holds once entered";
    w.FadeOut();
    EXPECT_EQ(w.m_panels[0].GetMotion(), 1);
    EXPECT_EQ(w.m_digits[0].GetMotion(), 2);
    int frames = 0;
    while (w.m_shown && frames < 100) {
        Tick();
        w.Update();
        ++frames;
    }
    EXPECT_NEAR(frames, 20, 1);
}

class FireWorkTest : public EndGameTest {
protected:
    void TearDown() override {
        system_.reset();
        EndGameTest::TearDown();
    }
    static void Frame(CUIFireWork& w) {
        Tick();
        w.Update();
    }
    std::unique_ptr<RvTaskSystem> system_;
};

TEST_F(FireWorkTest, BurstsStartOnTheScheduleAndRepeatWithNewPlacesAndColours) {
    LwkSeedRandom(7);
    ZeRandIntSetState(7);
    CUIFireWork w;
    for (int k = 0; k < CUIFireWork::kBursts; ++k) {
        EXPECT_GE(w.m_x[k], 110.0f);
        EXPECT_LT(w.m_x[k], 942.0f);
        EXPECT_GE(w.m_y[k], 160.0f);
        EXPECT_LT(w.m_y[k], 1742.0f);
    }
    // Before Start: nothing runs.
    for (int i = 0; i < 20; ++i) Frame(w);
    EXPECT_EQ(w.m_clock, 0.0f);
    EXPECT_TRUE(TakeSE().empty());

    // One clock step per update whatever the frame delta: bursts at updates 1, 10 and 15, at
    // eight tenths of the volume.
    const float full = FullVolume(0xF0004);
    w.Start();
    Frame(w);
    EXPECT_FLOAT_EQ(LastVolume(), 0.8f * full);
    std::vector<std::pair<int, int>> cues;
    for (int cue : TakeSE()) cues.emplace_back(1, cue);
    for (int update = 2; update <= 20; ++update) {
        if (update % 2 == 0) Tick(); // a second tick: twice the frame delta
        Frame(w);
        for (int cue : TakeSE()) cues.emplace_back(update, cue);
    }
    EXPECT_EQ(cues, (std::vector<std::pair<int, int>>{{1, 0xF0004}, {10, 0xF0005}, {15, 0xF0006}}));
    EXPECT_EQ(w.m_burstsStarted, 3);

    // A burst's 40 frames end: a burst cue, a new place and colours, from frame 0 again.
    const float x = w.m_x[0];
    int frames = 0;
    while (w.m_counter[0] != 0.0f && frames < 100) {
        Frame(w);
        ++frames;
    }
    EXPECT_NE(w.m_x[0], x);
    EXPECT_EQ(w.m_players[0][0].GetFrame(), 0.0f);
    const std::vector<int> after = TakeSE();
    EXPECT_GE(Count(after, 0xF0004) + Count(after, 0xF0005) + Count(after, 0xF0006), 1);

    // Stop freezes the clock and the bursts; Start carries on.
    w.Stop();
    const float counter = w.m_counter[1];
    for (int i = 0; i < 10; ++i) Frame(w);
    EXPECT_EQ(w.m_counter[1], counter);
    w.Start();
    Frame(w);
    EXPECT_EQ(w.m_counter[1], counter + 1.0f);
}

TEST_F(FireWorkTest, ColourChannelsRampByWholeStepsAndStayWithinRange) {
    const struct {
        float from, to, counter, channel;
    } cases[] = {
        {255, 255, 10, 1.02f},             // equal: constant
        {40, 60, 20, 0.16f},               // a difference below 25: step 0
        {35, 255, 25, (35 + 8 * 25) * 0.004f},   // step 220 / 25 = 8
        {255, 35, 25, (255 - 8 * 25) * 0.004f},  // downwards
        {58, 255, 0, 58 * 0.004f},
        {230, 255, 500, 1.02f},            // held at the top
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(CUIFireWork::Channel(c.from, c.to, c.counter), c.channel) << c.from << " to " << c.to;
    }
    // Over whole bursts every player colour stays within 0 .. 1.02.
    ZeRandIntSetState(99);
    CUIFireWork w;
    w.Start();
    for (int i = 0; i < 200; ++i) {
        Frame(w);
        for (int k = 0; k < CUIFireWork::kBursts; ++k) {
            const CTsPlayer& p = w.m_players[k][1];
            for (float v : {p.GetColorR(), p.GetColorG(), p.GetColorB()}) {
                EXPECT_GE(v, 0.0f);
                EXPECT_LE(v, 1.02f + 1e-6f);
            }
        }
    }
}

TEST_F(FireWorkTest, TheMuteAndTheDispenserFaultSilenceOnlyTheCues) {
    system_ = std::make_unique<RvTaskSystem>();
    ASSERT_NE(UIMgr_Create(new RvTask(system_.get())), nullptr);
    g_CUIMgr->CreateGameUI();
    CUIFireWork& w = *g_CUIMgr->m_pFireWork;
    UIMgr_SetFireWorkFadeIn();
    UIMgr_PayOutSetFaultShown(1);
    for (int i = 0; i < 20; ++i) Frame(w);
    EXPECT_TRUE(TakeSE().empty());
    EXPECT_EQ(w.m_burstsStarted, 3) << "the pictures go on";
    UIMgr_PayOutSetFaultShown(0);
    for (int i = 0; i < 60; ++i) Frame(w);
    EXPECT_FALSE(TakeSE().empty());
    UIMgr_MuteFireWork();
    for (int i = 0; i < 120; ++i) Frame(w);
    EXPECT_TRUE(TakeSE().empty());
    EXPECT_GT(w.m_players[0][0].GetFrame() + w.m_players[1][0].GetFrame(), 0.0f);
}

} // namespace
