// The payout panel over the sample bank: enter, rollers stopping one by one with their cues,
// the count-up to the total and its settling, the caps and labels, a second fade-in, a count at
// the total, the dispenser's figure and the leaving; the settled figure and the rollers' figures
// as tables.
#include "endgame_support.h"

#include "app/game_mgr.h"
#include "app/script_mgr.h"
#include "cabinet/ticket.h"
#include "rovane/rv_task.h"
#include "ui/payout.h"

#include <climits>
#include <memory>

namespace {

using endgametest::EndGameTest;

class PayOutTest : public EndGameTest {
protected:
    void SetUp() override {
        EndGameTest::SetUp();
        SetGameMode(0);
        TicketQueue_Create();
        TicketMgr_Create();
    }
    void TearDown() override {
        TicketMgr_Destroy();
        TicketQueue_Destroy();
        EndGameTest::TearDown();
    }
    static void Frame(CUIPayOut& w) {
        Tick();
        w.Update();
    }
    // Frames until `done` answers true (at most `limit`).
    template <typename F>
    static int FramesUntil(CUIPayOut& w, F done, int limit = 1000) {
        int n = 0;
        while (!done() && n < limit) {
            Frame(w);
            ++n;
        }
        return n;
    }
};

TEST_F(PayOutTest, RollersStopOneByOneThenTheCountRisesToTheTotalAndSettles) {
    TicketMgr_AddTickets(1234);
    const float full = FullVolume(0xF0000);
    CUIPayOut w;
    w.FadeIn();
    EXPECT_FLOAT_EQ(LastVolume(), 0.4f * full);
    EXPECT_EQ(TakeSE(), std::vector<int>{0xF0000});
    EXPECT_EQ(w.m_shown, 1);
    EXPECT_EQ(w.m_total, 1234u);
    EXPECT_EQ(w.m_rollers[0].IsVisible(), 0) << "hidden while the panel enters";

    // Visible after 30 frames of entering; the frame player reaches 15 on the way.
    EXPECT_NEAR(FramesUntil(w, [&] { return w.m_rollers[0].IsVisible() != 0; }), 30, 1);
    EXPECT_EQ(w.m_ready, 1);
    TakeSE();
    // 0.8 s of rolling, then a stop every 0.1 s: three ticks and the landing.
    const int rolling = FramesUntil(w, [&] { return w.m_rolling != 0; });
    EXPECT_NEAR(rolling, 48, 2);
    std::vector<int> stopFrames;
    std::vector<int> stopCues;
    int frame = 0;
    while (w.m_stopStage < 4 && frame < 200) {
        const int32_t stage = w.m_stopStage;
        Frame(w);
        ++frame;
        const std::vector<int> cues = TakeSE();
        if (w.m_stopStage != stage) {
            stopFrames.push_back(frame);
            ASSERT_GT(Count(cues, 0xC0002) + Count(cues, 0xC0003), 0);
            stopCues.push_back(Count(cues, 0xC0002) != 0 ? 0xC0002 : 0xC0003);
        }
    }
    ASSERT_EQ(stopFrames.size(), 4u);
    EXPECT_NEAR(stopFrames[0], 6, 1);
    for (size_t i = 1; i < stopFrames.size(); ++i) EXPECT_NEAR(stopFrames[i] - stopFrames[i - 1], 6, 1) << i;
    EXPECT_EQ(stopCues, (std::vector<int>{0xC0003, 0xC0003, 0xC0003, 0xC0002}));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(w.m_digit[i], 4 - i) << "roller " << i << " shows its target";
        EXPECT_EQ(w.m_rollers[i * 2 + 1].IsVisible(), 0) << "no neighbour once stopped";
    }
    // Roller 3's stop motion releases the count at its frame 20; the count climbs without
    // passing the total, settles 1 s and reports done.
    EXPECT_NEAR(FramesUntil(w, [&] { return w.m_counting != 0; }), 21, 2);
    float last = w.m_count;
    int counting = 0;
    while (w.m_count < 1234.0f && counting < 1000) {
        Frame(w);
        ++counting;
        EXPECT_GE(w.m_count, last);
        EXPECT_LE(w.m_count, 1234.0f);
        last = w.m_count;
    }
    EXPECT_GT(counting, 3);
    EXPECT_EQ(w.IsDone(), 0);
    EXPECT_NEAR(FramesUntil(w, [&] { return w.IsDone() != 0; }), 60, 2);
    EXPECT_EQ(w.m_count, 1234.0f) << "won less owed: nothing owed";
    const float figures[4] = {4, 3, 2, 1};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(w.m_countDigits[i].GetMotion(), 1);
        EXPECT_EQ(w.m_countDigits[i].GetFrame(), figures[i]);
    }

    // While the dispenser pays the panel shows what it is given.
    w.SetCount(37);
    Frame(w);
    EXPECT_EQ(w.m_countDigits[0].GetFrame(), 7.0f);
    EXPECT_EQ(w.m_countDigits[1].GetFrame(), 3.0f);
    EXPECT_EQ(w.m_countDigits[2].GetFrame(), 0.0f);

    // Leaving: the frame's motion 1, rollers and digits hidden, gone after 30 frames.
    w.FadeOut();
    EXPECT_EQ(w.m_frame.GetMotion(), 1);
    EXPECT_EQ(w.m_rollers[0].IsVisible() + w.m_countDigits[0].IsVisible() + w.m_flash.IsVisible(), 0);
    EXPECT_NEAR(FramesUntil(w, [&] { return w.m_shown == 0; }), 30, 1);
}

TEST_F(PayOutTest, TotalsAreCappedAndPickTheirLabel) {
    const struct {
        uint32_t won;
        uint32_t total;
        float label;
    } cases[] = {{0, 0, 0}, {1, 1, 0}, {2, 2, 1}, {9999, 9999, 1}, {10000, 9999, 1}, {123456, 9999, 1}};
    for (const auto& c : cases) {
        TicketMgr_Destroy();
        TicketMgr_Create();
        TicketMgr_AddTickets(c.won);
        CUIPayOut w;
        w.FadeIn();
        Frame(w);
        EXPECT_EQ(w.m_total, c.total) << c.won;
        EXPECT_EQ(w.m_label.GetMotion(), 2);
        EXPECT_EQ(w.m_label.GetFrame(), c.label) << c.won;
        EXPECT_EQ(w.m_target[3], int32_t(c.total / 1000 % 10));
    }
}

TEST_F(PayOutTest, ASecondFadeInRestartsTheTimersButNotTheVisibility) {
    TicketMgr_AddTickets(20);
    CUIPayOut w;
    w.FadeIn();
    for (int i = 0; i < 40; ++i) Frame(w);
    EXPECT_LT(w.m_enterTimer, 0.0f);
    w.m_countDigits[0].SetVisible(0);
    w.FadeIn();
    EXPECT_EQ(w.m_enterTimer, 0.0f);
    EXPECT_EQ(w.m_done, 0);
    EXPECT_EQ(w.m_countDigits[0].IsVisible(), 0) << "not shown again";
    EXPECT_FLOAT_EQ(w.m_countStep, (20 / 2 + 1) * 0.3f);
}

TEST_F(PayOutTest, ACountAlreadyAtTheTotalSettlesForASecond) {
    TicketMgr_AddTickets(5);
    CUIPayOut w;
    w.FadeIn();
    w.SetCount(900);
    FramesUntil(w, [&] { return w.m_counting != 0; });
    ASSERT_EQ(w.m_counting, 1);
    EXPECT_NEAR(FramesUntil(w, [&] { return w.IsDone() != 0; }), 60, 2);
    EXPECT_EQ(w.m_count, 5.0f);
}

TEST_F(PayOutTest, AJackpotGameCountsOnFromTheJackpotsTickets) {
    ScriptMgr_Init();
    auto system = std::make_unique<RvTaskSystem>();
    RvTask* root = new RvTask(system.get());
    new CGameMgr(root);
    ASSERT_NE(g_CGameMgr, nullptr);
    TicketMgr_AddTickets(300);
    g_pTicketMgr->counter_c = 100;
    // Flat tickets per game (setting 48) keep the count where it was.
    const struct {
        int jackpot;
        int32_t flat;
        bool fromJackpot;
    } cases[] = {{1, 0, true}, {0, 0, false}, {1, 4, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.jackpot * 10 + c.flat);
        g_CGameMgr->jackpot = c.jackpot;
        std::memcpy(BackupMgr_GetSettingsRecord() + 48, &c.flat, sizeof c.flat);
        CUIPayOut w;
        w.SetCount(7);
        w.FadeIn();
        EXPECT_EQ(w.m_count, c.fromJackpot ? 100.0f : 7.0f);
        EXPECT_FLOAT_EQ(w.m_countStep, c.fromJackpot ? ((300.0f - 100.0f) * 0.5f + 1.0f) * 0.3f : (300 / 2 + 1) * 0.3f);
    }
    system.reset();
    ScriptMgr_Exit();
}

TEST(PayOutRules, TheSettledFigureAndTheRollersFigures) {
    const struct {
        uint32_t a, b;
        int32_t unit, left;
        uint32_t settled;
    } settled[] = {
        {5, 0, 1, 0, 5},   {5, 3, 2, 2, 4},   {1, 0, 2, 5, 0}, // owing more than was won: 0
        {0, 0, 1, 0, 0},   {UINT32_MAX, UINT32_MAX, 1, 0, UINT32_MAX},
    };
    for (const auto& c : settled) {
        EXPECT_EQ(CUIPayOut::SettledCount(c.a, c.b, c.unit, c.left), c.settled) << c.a << " " << c.left;
    }
    const struct {
        int32_t digit, advanced, below, above;
    } rollers[] = {{0, 2, 9, 1}, {7, 9, 6, 8}, {8, 0, 7, 9}, {9, 0, 8, 0}};
    for (const auto& c : rollers) {
        EXPECT_EQ(CUIPayOut::AdvanceDigit(c.digit), c.advanced) << c.digit;
        EXPECT_EQ(CUIPayOut::NeighbourDigit(c.digit, false), c.below) << c.digit;
        EXPECT_EQ(CUIPayOut::NeighbourDigit(c.digit, true), c.above) << c.digit;
    }
}

} // namespace
