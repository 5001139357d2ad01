// The score task's pop-ups and ring sparkles: caps and frames of the points, merging within a
// second, slot reuse, combo figures and the parts drawn; sparkle emission rates, bursts, rings
// taken while dashing, slot reuse and the arc's end at the ring counter in both play kinds.
#include "score_test_support.h"

#include "ui/widgets.h"
#include "zerith/ze_scalar.h"

#include <set>

namespace {

class ScoreWidgetsTest : public ScoreTest {
protected:
    void SetUp() override {
        ScoreTest::SetUp();
        m_savedRand = ZeRandFloatSetState(7);
    }
    void TearDown() override {
        ZeRandFloatSetState(m_savedRand);
        ScoreTest::TearDown();
    }
    static void Ms(uint64_t ms) { plat::TestClockAdvance(ms * kMs); }

    uint64_t m_savedRand = 0;
};

TEST_F(ScoreWidgetsTest, PointsAreCappedAndPickTheirFrame) {
    const struct {
        int points;
        uint32_t shown;
        CUIScorePopup::Frame frame;
        int drawn;  // frame and figures
    } cases[] = {
        {7, 7, CUIScorePopup::kThreeDigits, 2},       {999, 999, CUIScorePopup::kThreeDigits, 4},
        {1000, 1000, CUIScorePopup::kFourDigits, 5},  {9999, 9999, CUIScorePopup::kFourDigits, 5},
        {10000, 10000, CUIScorePopup::kFiveDigits, 6}, {99999, 99999, CUIScorePopup::kFiveDigits, 6},
        {123456, 99999, CUIScorePopup::kFiveDigits, 6},
    };
    for (const auto& c : cases) {
        CUIScorePopup p;
        p.Load();
        p.Add(c.points, 1);
        const CUIScorePopup::Slot& s = p.m_slots[p.m_lastSlot];
        EXPECT_EQ(s.points, c.shown) << c.points;
        EXPECT_EQ(CUIScorePopup::FrameOf(s.points), c.frame) << c.points;
        p.Draw();
        EXPECT_EQ(p.m_drawn, c.drawn + 1) << c.points << " (with the badge)";
    }
}

TEST_F(ScoreWidgetsTest, PlainPointsMergeWithinASecondAndBonusKindsNever) {
    CUIScorePopup p;
    p.Add(100, 0);
    Ms(500);
    p.Add(50, 0);
    EXPECT_EQ(p.LiveCount(), 1);
    EXPECT_EQ(p.m_slots[p.m_lastSlot].points, 150u);
    Ms(1001);
    p.Add(10, 0);
    EXPECT_EQ(p.LiveCount(), 2);

    CUIScorePopup q;
    q.Add(100, 1);
    q.Add(100, 1);
    q.Add(100, 2);
    EXPECT_EQ(q.LiveCount(), 3);
    // A plain addition does not merge into a bonus pop-up either.
    q.Add(5, 0);
    EXPECT_EQ(q.LiveCount(), 4);
    // Merged points saturate.
    CUIScorePopup r;
    r.Add(99990, 0);
    r.Add(50, 0);
    EXPECT_EQ(r.m_slots[r.m_lastSlot].points, 99999u);
}

TEST_F(ScoreWidgetsTest, AnEighthPopupReusesTheSlotsInTurnAndOldOnesLeave) {
    CUIScorePopup p;
    std::vector<int> slots;
    for (int i = 0; i < 9; ++i) {
        p.Add(10 + i, 1);
        slots.push_back(p.m_lastSlot);
    }
    EXPECT_EQ(p.LiveCount(), 7);
    EXPECT_EQ(slots[7], slots[0]);
    EXPECT_EQ(slots[8], slots[1]);
    EXPECT_EQ(p.m_slots[slots[0]].points, 17u);
    EXPECT_EQ(std::set<int>(slots.begin(), slots.begin() + 7).size(), 7u);
    // Each new pop-up stacks above the others.
    EXPECT_LT(p.m_slots[slots[8]].stack, p.m_slots[slots[6]].stack);

    // 2.5 of age (two per second): gone after 75 frames, kept at 74.
    CUIScorePopup q;
    q.Add(10, 1);
    for (int i = 0; i < 74; ++i) q.Update();
    EXPECT_EQ(q.LiveCount(), 1);
    q.Update();
    EXPECT_GE(q.m_slots[q.m_lastSlot].position[0], 130.0f);
    EXPECT_LE(q.m_slots[q.m_lastSlot].position[0], 700.0f);
    EXPECT_GT(q.m_slots[q.m_lastSlot].rise, 0.0f);
    q.Update();
    EXPECT_EQ(q.LiveCount(), 0);
}

TEST_F(ScoreWidgetsTest, ComboPopupsShowAtMostTwentyInOneOrTwoFigures) {
    MakeScore();
    const struct {
        uint32_t combo;
        int32_t shown;
        int drawn;  // badge, combo figures, frame, three figures
    } cases[] = {{3, 3, 1 + 1 + 1 + 3}, {12, 12, 1 + 2 + 1 + 3}, {25, 20, 1 + 2 + 1 + 3}};
    for (const auto& c : cases) {
        m_score->m_uCombo = c.combo;
        CUIScorePopup p;
        p.Load();
        p.Add(500, 2);
        EXPECT_EQ(p.m_slots[p.m_lastSlot].combo, c.shown) << c.combo;
        p.Draw();
        EXPECT_EQ(p.m_drawn, c.drawn) << c.combo;
        p.Add(500, 1);  // kind 1 carries no combo
        EXPECT_EQ(p.m_slots[p.m_lastSlot].combo, 0);
    }
}

TEST_F(ScoreWidgetsTest, TwentyRingsEmitAtMostTwentySparklesOverASecond) {
    CUIRingSparkle s;
    s.AddRings(20, 0);
    s.Update();
    EXPECT_EQ(s.m_pending, 0u);
    EXPECT_EQ(s.LiveCount(), 1);  // 20 a second: one in the first frame
    for (int i = 1; i < 29; ++i) s.Update();
    EXPECT_EQ(s.LiveCount(), 10);
    int started = 10;
    for (int i = 29; i < 90; ++i) {
        const int before = s.m_last;
        s.Update();
        started += (s.m_last - before + CUIRingSparkle::kSparkles) % CUIRingSparkle::kSparkles;
        EXPECT_LE(s.LiveCount(), 20);
    }
    EXPECT_EQ(started, 20);
    EXPECT_EQ(s.m_left[1], 0.0f);

    // Rings taken while dashing show none.
    Character* runner = Runner();
    CUIRingSparkle d;
    runner->dashing = 1;
    d.AddRings(5, 0);
    d.Update();
    runner->dashing = 0;
    d.Update();
    EXPECT_EQ(d.LiveCount(), 0);
}

TEST_F(ScoreWidgetsTest, BurstsAndRedemptionRingsAndSlotReuse) {
    CUIRingSparkle s;
    s.Burst();
    s.Update();
    EXPECT_EQ(s.LiveCount(), 10);  // at once
    s.Burst();
    s.Update();
    EXPECT_EQ(s.LiveCount(), 20);
    s.Burst();
    s.Update();
    EXPECT_EQ(s.LiveCount(), 20);  // the twenty-first takes a slot in turn
    s.Reset();
    EXPECT_EQ(s.LiveCount(), 0);

    SetSetting(kGameModeOffset, 0);  // redemption
    CUIRingSparkle r;
    r.AddRings(30, 1);  // emitted by source 2 at 20 a second
    EXPECT_EQ(r.m_pending, 0u);
    EXPECT_EQ(r.m_left[2], 20.0f);
    r.AddRings(4, 0);
    EXPECT_EQ(r.m_pending, 4u);
    SetSetting(kFlatTicketsOffset, 5);  // flat tickets: no bursts, rings count as plain
    CUIRingSparkle f;
    f.Burst();
    f.AddRings(3, 1);
    EXPECT_EQ(f.m_left[0], 0.0f);
    EXPECT_EQ(f.m_pending, 3u);
}

TEST_F(ScoreWidgetsTest, SparklesEndAtTheRingCounter) {
    const struct {
        int32_t gameMode;
        float x, y;
    } cases[] = {{1, 980.0f, 1640.0f}, {0, 655.0f, 166.0f}};
    for (const auto& c : cases) {
        SetSetting(kGameModeOffset, c.gameMode);
        CUIRingSparkle s;
        s.AddRings(1, 0);
        s.Update();
        ASSERT_EQ(s.LiveCount(), 1);
        CUIRingSparkle::Sparkle& k = s.m_sparkles[s.m_last];
        EXPECT_EQ(k.t[0], c.x);
        EXPECT_EQ(k.t[1], c.y);
        int frames = 0;
        while (k.phase == 0 && frames < 30) {
            s.Update();
            ++frames;
        }
        EXPECT_NEAR(frames, 15, 1) << "a quarter second of scatter";
        EXPECT_NEAR(k.c[0], k.a[0], 2.0f);
        EXPECT_NEAR(k.c[1], k.a[1], 2.0f);
        k.age = 0.649f;  // one frame before the end
        s.Update();
        ASSERT_EQ(k.idle, 0);
        EXPECT_NEAR(k.c[0], c.x, 2.0f);
        EXPECT_NEAR(k.c[1], c.y, 2.0f);
        s.Update();
        EXPECT_EQ(k.idle, 1);
    }
}

}  // namespace
