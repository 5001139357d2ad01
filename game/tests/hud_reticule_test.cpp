// The boss attack reticule over a prepared battle: the appearing scale, the marker's travel per
// attack type with its bounces, the arc of type 2, the centre zone and the snaps of an outcome,
// the colours, the record of "AttackBossRankSet", the input of automatic play and the frame
// counter's wrap.
#include "boss_fight_support.h"

#include "app/diff_mgr.h"
#include "boss/boss.h"
#include "runner/auto_play.h"
#include "ui/boss_widgets.h"

#include <cmath>
#include <string>
#include <vector>

namespace boss_fight_test {
namespace {

// Marker distances are measured along this bar: 0 is the outer end, kL the centre. Checks that
// need the way still to go use kL - distance.
constexpr float kL = CUIBossAttackRank::kBarLength;
constexpr float kPi = 3.14159265f;
// Screen units per bar unit, 1080 / 450 = 2.4. Distances, zones and tolerances are kept in bar
// units and multiplied by this before they are compared with drawn positions, so a zone of 12
// reaches 28.8 to either side of the target.
constexpr float kC = 1080.0f / 450.0f;

// The marker parameters of one attack type: zone, step, increase, decrease, maximum, minimum.
struct Params {
    float zone, step, increase, decrease, maximum, minimum;
};

// A test sets the attack with Use, brings the marker to its travelling state with Appear, then
// moves one frame at a time with Step and compares the getters with a formula worked out from the
// distance before that step.
class ReticuleTest : public BossFightTest {
protected:
    void SetUp() override {
        BossFightTest::SetUp();
        PrepareBattle(kArcade, false, 0, 1, 0);
    }
    void Use(int32_t type, const Params& p, float progress = 1.0f, int32_t divisor = 4) {
        // The order here is type, divisor, progress, unlike the order of the parameters. The
        // defaults give progress 1 over divisor 4, the 0.25 blend that the zone test expects in
        // the colours.
        boss->SetAttackRecord(BossAttackRecord{type, divisor, progress});
        const float values[6] = {p.zone, p.step, p.increase, p.decrease, p.maximum, p.minimum};
        // The table holds groups of three, one entry per attack type, and the first group is left
        // alone. For type 2 the zone lands at (0 + 1) * 3 + 2 = 5 and the minimum at (5 + 1) * 3 +
        // 2 = 20. The order of `values` must therefore match the order of the groups.
        for (int g = 0; g < 6; ++g) g_CDiffMgr->m_fGestureParam[(g + 1) * 3 + type] = values[g];
    }
    // Starts the reticule with its window open and runs it through its 20 appearing frames.
    void Appear(CUIBossAttackRank& rank) {
        rank.Start(1.0f, 1);
        rank.OpenWindow(1);
        // Phase 0 is the appearing phase. The bound of 40 only keeps a reticule that never leaves
        // it from looping forever. The assertion after the loop ends this helper alone, so the
        // calling test would still run on.
        for (int i = 0; i < 40 && rank.GetMarkerPhase() == 0; ++i) Step(rank);
        ASSERT_NE(rank.GetMarkerPhase(), 0);
    }
    // One frame is Update followed by Draw. The drawn positions follow Draw: the outcome checks
    // below call it alone to see the markers snap.
    void Step(CUIBossAttackRank& rank) {
        rank.Update();
        rank.Draw(target);
    }
    // The sound effects played since the last call.
    static std::vector<int> TakeSE() {
        std::vector<int> out = PlayedSE();
        // Clearing after the copy makes each call return just the sounds since the previous one,
        // so a test can pin a sound to a single step.
        QeSePackage_ClearReceived();
        return out;
    }
    ZeVector target{0.0f, 0.0f, 0.0f, 1.0f};
};

TEST_F(ReticuleTest, TheReticuleGrowsOverTheAppearingFramesByAttackType) {
    const float factor[3] = {0.8f, 0.7f, 0.6f};
    for (int32_t type = 0; type < 3; ++type) {
        SCOPED_TRACE(type);
        Use(type, Params{12, 3, 0.3f, 0.15f, 4, 2});
        CUIBossAttackRank rank;
        rank.Start(1.0f, 1);
        rank.OpenWindow(1);
        // Type 0 starts 50 units along the bar, the other types at its outer end. The same values
        // are where the marker turns back in the bounce test.
        EXPECT_FLOAT_EQ(rank.GetMarkerDistance(), type == 0 ? 50.0f : 0.0f);
        for (int k = 1; k < 20; ++k) {
            Step(rank);
            ASSERT_EQ(rank.GetMarkerPhase(), 0);
            // The scale grows linearly to half of kC times the type's factor. For type 0 at k = 10
            // that is 10 * 0.5 / 20 * 2.4 * 0.8 = 0.48, and the full size is 0.96.
            EXPECT_NEAR(rank.GetReticuleScale(), k * 0.5f / 20.0f * kC * factor[type], 1e-4f) << k;
        }
        Step(rank);
        // The phase numbers do not mean the same direction for every type: in phase 1 types 0 and
        // 1 move towards the centre, while type 2 does so in phase 2.
        EXPECT_EQ(rank.GetMarkerPhase(), type == 0 ? 1 : 2) << "travel starts on the 20th frame";
        EXPECT_EQ(rank.GetFrameCounter(), 0);
        EXPECT_EQ(rank.GetSide(), 0);
    }
}

// The appearing time comes from the scripts; missing, zero, negative or not finite, the reticule
// appears in one frame instead of dividing by it.
TEST_F(ReticuleTest, AnAppearingTimeMissingOrNotPositiveIsOneFrame) {
    const struct {
        // Lua source pasted behind the assignment, so "0/0" yields a NaN and "math.huge" an
        // infinity.
        const char* value;
        int frames;
    } cases[] = {{"nil", 1}, {"0", 1}, {"-5", 1}, {"0/0", 1}, {"math.huge", 1}, {"5", 5}, {"20", 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        ASSERT_TRUE(ScriptMgr_RunString((std::string("UITARGET_APPEAR_FRAME = ") + c.value).c_str()));
        Use(0, Params{12, 3, 0.3f, 0.15f, 4, 2});
        CUIBossAttackRank rank;
        rank.Start(1.0f, 1);
        rank.OpenWindow(1);
        int steps = 0;
        // The bound must stay above 20, the longest case in the table, or that case would be cut
        // short.
        while (rank.GetMarkerPhase() == 0 && steps < 40) {
            Step(rank);
            ++steps;
            EXPECT_TRUE(std::isfinite(rank.GetReticuleScale()));
        }
        EXPECT_EQ(steps, c.frames);
    }
    // Leaves the global at the 20 frames that the scale test divides by, whatever the last case of
    // the table is.
    ASSERT_TRUE(ScriptMgr_RunString("UITARGET_APPEAR_FRAME = 20"));
}

TEST_F(ReticuleTest, TypesZeroAndOneStepOnTheSineClampedAndBounceAtTheCentre) {
    for (int32_t type = 0; type < 2; ++type) {
        SCOPED_TRACE(type);
        const Params p{12, 3, 0.3f, 0.15f, 4, 2};
        Use(type, p);
        CUIBossAttackRank rank;
        Appear(rank);
        TakeSE();
        int bounces = 0;
        int returns = 0;
        int32_t side = rank.GetSide();
        for (int i = 0; i < 400; ++i) {
            const float before = rank.GetMarkerDistance();
            const int32_t phase = rank.GetMarkerPhase();
            Step(rank);
            const float m = rank.GetMarkerDistance();
            // A quarter sine over the bar: the step nears the maximum of 4 at the centre and
            // shrinks towards the outer end, where the minimum of 2 takes over. The added 20 keeps
            // the sine above zero at distance 0. The step, increase and decrease parameters play
            // no part for these types.
            const float sine = std::sin((before + 20.0f) / (kL + 20.0f) * kPi / 2.0f) * p.maximum;
            const float step = std::fmin(std::fmax(sine, p.minimum), p.maximum);
            // The speed depends on the distance before the step, so `before` has to be read ahead
            // of Step. The absolute value lets one check serve both directions.
            EXPECT_NEAR(std::fabs(m - before), step, 1e-3f) << i;
            // The marker is not clamped here: it may stand slightly past kL on the bounce frame,
            // which makes `off` below negative for that frame.
            if (phase == 1 && m > kL) {
                ++bounces;
                EXPECT_EQ(rank.GetMarkerPhase(), 2);
                EXPECT_EQ(rank.WasBounceFrame(), 1);
                EXPECT_NE(rank.GetSide(), side) << "the side flips at the centre";
                side = rank.GetSide();
                EXPECT_EQ(TakeSE(), std::vector<int>{0x10002});
            } else if (phase == 2 && m <= (type == 0 ? 50.0f : 0.0f)) {
                ++returns;
                EXPECT_EQ(rank.GetMarkerPhase(), 1);
            } else {
                EXPECT_EQ(rank.GetMarkerPhase(), phase);
                EXPECT_TRUE(TakeSE().empty());
            }
            // Type 0: one marker on its side, the other point at the centre; type 1 mirrored.
            const float x0 = rank.GetTargetX();
            // The remaining way to the centre in screen units. For type 0 the side picks which
            // marker shows it, left for side 0 and right otherwise; type 1 applies it to both.
            const float off = (kL - m) * kC;
            if (type == 0 && rank.GetSide() == 0) {
                EXPECT_NEAR(rank.GetLeftX(), x0 - off, 1e-2f);
                EXPECT_NEAR(rank.GetRightX(), x0, 1e-2f);
            } else if (type == 0) {
                EXPECT_NEAR(rank.GetLeftX(), x0, 1e-2f);
                EXPECT_NEAR(rank.GetRightX(), x0 + off, 1e-2f);
            } else {
                EXPECT_NEAR(rank.GetLeftX(), x0 - off, 1e-2f);
                EXPECT_NEAR(rank.GetRightX(), x0 + off, 1e-2f);
            }
            EXPECT_FLOAT_EQ(rank.GetMarkerY(), rank.GetTargetY());
            EXPECT_NEAR(rank.GetReticuleScale(), kC * 0.5f * (type == 0 ? 0.8f : 0.7f), 1e-4f);
        }
        EXPECT_GE(bounces, 3);
        EXPECT_GE(returns, 3);
    }
}

TEST_F(ReticuleTest, TypeTwoAcceleratesCountsItsBouncesAndArcsAboveGoingInBelowComingBack) {
    const Params p{12, 1, 0.5f, 0.25f, 5, 1};
    Use(2, p);
    CUIBossAttackRank rank;
    Appear(rank);
    TakeSE();
    float step = rank.GetStep();
    int bounces = 0;
    for (int i = 0; i < 600; ++i) {
        const float before = rank.GetMarkerDistance();
        const int32_t phase = rank.GetMarkerPhase();
        Step(rank);
        const float m = rank.GetMarkerDistance();
        // The step changes before the marker moves, and by position rather than direction: it
        // grows in the half next to the centre and shrinks in the outer half. From 1 it goes 1.5,
        // 2, 2.5 up to 5 past the middle, then falls by 0.25 a frame down to 1.
        step = before > kL / 2.0f ? std::fmin(step + p.increase, p.maximum) : std::fmax(step - p.decrease, p.minimum);
        EXPECT_NEAR(rank.GetStep(), step, 1e-4f) << i;
        if (phase == 2 && before + step > kL) {
            ++bounces;
            // Unlike types 0 and 1, type 2 is held exactly at the centre on its bounce.
            EXPECT_FLOAT_EQ(m, kL);
            EXPECT_EQ(rank.GetMarkerPhase(), 1);
            EXPECT_EQ(rank.GetBounceCount(), bounces);
            EXPECT_EQ(TakeSE(), std::vector<int>{0x10002});
        } else if (phase == 1 && before - step <= 0.0f) {
            // The overshoot at the outer end is reflected: from 0.5 with a step of 1 the marker
            // lands at 0.5 again, now moving inwards.
            EXPECT_FLOAT_EQ(m, -(before - step));
            EXPECT_EQ(rank.GetMarkerPhase(), 2);
        } else {
            EXPECT_NEAR(m, phase == 2 ? before + step : before - step, 1e-3f);
            EXPECT_TRUE(TakeSE().empty());
        }
        // A bounce frame shows the centre target: the next step would pass the centre.
        EXPECT_EQ(rank.WasBounceFrame() != 0,
                  (phase == 2 && before + step > kL) || (rank.GetMarkerPhase() == 2 && rank.GetStep() > kL - m));
        // The arc is flat at both ends and highest halfway, 100 * 2.4 = 240 screen units. Its sign
        // follows the phase after the step, and as the height is zero at the centre the marker
        // does not jump when the phase turns there.
        const float arc = std::sin(m / kL * kPi) * 100.0f * kC;
        EXPECT_NEAR(rank.GetMarkerY(), rank.GetTargetY() + (rank.GetMarkerPhase() == 2 ? -arc : arc), 1e-2f);
        // Full size of 0.72 over the outer half, then shrinking linearly to 0.36 at the centre.
        // Both branches give 0.72 at the middle, so there is no step in size.
        const float scale = m <= kL / 2.0f ? kC * 0.3f : kC * 0.15f * ((kL - m) / (kL / 2.0f) + 1.0f);
        EXPECT_NEAR(rank.GetReticuleScale(), scale, 1e-4f);
    }
    EXPECT_GE(bounces, 3);
}

TEST_F(ReticuleTest, TheZoneIsStrictlyInsideAndOutcomesSnapAndAreRecorded) {
    const Params p{12, 3, 0.3f, 0.15f, 4, 2};
    Use(1, p, 1.0f, 4);
    CUIBossAttackRank rank;
    Appear(rank);
    bool sawIn = false;
    bool sawOut = false;
    // Seeing both states is not enough to stop: the loop must also end on a frame inside the zone,
    // because the outcomes below start from there.
    for (int i = 0; i < 200 && !(sawIn && sawOut && rank.IsInZone()); ++i) {
        Step(rank);
        const float away = std::fabs(rank.GetLeftX() - rank.GetTargetX());
        EXPECT_EQ(rank.IsInZone() != 0, away < p.zone * kC) << away;
        // Pieces yellow in the zone, else the blend (1 - v, v, 0) of progress 1 / divisor 4.
        if (rank.WasBounceFrame() == 0) {
            const CTsPlayer& piece = rank.GetPlayer(CUIBossAttackRank::kPiece0);
            EXPECT_FLOAT_EQ(piece.GetColorR(), rank.IsInZone() ? 1.0f : 0.75f);
            EXPECT_FLOAT_EQ(piece.GetColorG(), rank.IsInZone() ? 1.0f : 0.25f);
            EXPECT_FLOAT_EQ(piece.GetColorB(), 0.0f);
        }
        (rank.IsInZone() ? sawIn : sawOut) = true;
    }
    ASSERT_EQ(rank.IsInZone(), 1);
    const float m = rank.GetMarkerDistance();
    // Dropped so that the counts below belong to the outcomes alone. The list is not cleared
    // between them, so the miss is expected as the second record.
    rankRecords.clear();
    rank.SetOutcome(0);
    ASSERT_EQ(rankRecords.size(), 1u);
    EXPECT_FLOAT_EQ(rankRecords[0].value, m);
    EXPECT_FLOAT_EQ(rankRecords[0].target, kL);
    EXPECT_FLOAT_EQ(rankRecords[0].range, p.zone);
    EXPECT_EQ(rankRecords[0].success, 1);
    // Draw without Update: the outcome has to show in the positions without another frame of
    // travel.
    rank.Draw(target);
    EXPECT_FLOAT_EQ(rank.GetMarkerDistance(), m) << "a hit stops the marker";
    EXPECT_FLOAT_EQ(rank.GetLeftX(), rank.GetTargetX());
    EXPECT_FLOAT_EQ(rank.GetRightX(), rank.GetTargetX());

    // A miss inside the zone: the markers stand (tolerance + 6) x c off the centre, grey.
    rank.SetOutcome(1);
    EXPECT_GE(rank.GetHitTolerance(), 0.0f);
    EXPECT_LE(rank.GetHitTolerance(), p.zone);
    rank.Draw(target);
    // The tolerance may be anything from 0 to the zone's 12, so the markers stand between 14.4 and
    // 43.2 screen units off the centre. The test reads the value back instead of expecting a fixed
    // one.
    const float off = (rank.GetHitTolerance() + 6.0f) * kC;
    EXPECT_NEAR(rank.GetLeftX(), rank.GetTargetX() - off, 1e-3f);
    EXPECT_NEAR(rank.GetRightX(), rank.GetTargetX() + off, 1e-3f);
    for (int part : {int(CUIBossAttackRank::kPiece3), int(CUIBossAttackRank::kMarker)}) {
        EXPECT_FLOAT_EQ(rank.GetPlayer(part).GetColorR(), 0.15f);
        EXPECT_FLOAT_EQ(rank.GetPlayer(part).GetColorG(), 0.15f);
    }
    ASSERT_EQ(rankRecords.size(), 2u);
    EXPECT_EQ(rankRecords[1].success, 0);
}

TEST_F(ReticuleTest, AutomaticPlaySwipesOnceNearTheCentre) {
    AutoPlay* driver = AutoPlay_Create(root_);
    ASSERT_NE(driver, nullptr);
    driver->enabled = 1;
    // Entry 4 in the row of the current AI level. With this range the swipe distance is expected
    // from 0 to below 5 bar units.
    driver->ranges[driver->aiLevel * AutoPlay::kParamCount + 4] = {0, 9};
    Use(0, Params{12, 3, 0.3f, 0.15f, 4, 2});
    // The second pass uses a fresh reticule with the same driver, to show that one swipe does not
    // use up the next window's.
    for (int window = 0; window < 2; ++window) {
        SCOPED_TRACE(window);
        CUIBossAttackRank rank;
        Appear(rank);
        EXPECT_GE(rank.GetAutoPlayDistance(), 0.0f);
        EXPECT_LT(rank.GetAutoPlayDistance(), 5.0f);
        inputs.clear();
        // The remaining way before each step. The swipe must come on the very step that crosses
        // the chosen distance: at or above it before, below it after.
        float left = kL - rank.GetMarkerDistance();
        for (int i = 0; i < 200; ++i) {
            const size_t before = inputs.size();
            Step(rank);
            if (inputs.size() != before) {
                EXPECT_EQ(before, 0u) << "once a window";
                EXPECT_LT((kL - rank.GetMarkerDistance()) * kC, rank.GetAutoPlayDistance() * kC);
                EXPECT_GE(left, rank.GetAutoPlayDistance());
            }
            left = kL - rank.GetMarkerDistance();
        }
        // Checked after all 200 steps, so a missing swipe fails here, and so does any input other
        // than a single 0.
        EXPECT_EQ(inputs, std::vector<int32_t>{0});
    }
}

TEST_F(ReticuleTest, TheFrameCounterReturnsToZeroPastItsLimit) {
    CUIBossAttackRank rank;
    rank.Start(1.0f, 1);
    // Two below the wrap: the first update reaches 117440511, which is still kept, and the second
    // returns to 0 instead of counting on. Update alone moves the counter, so nothing is drawn.
    rank.SetFrameCounter(117440510);
    rank.Update();
    EXPECT_EQ(rank.GetFrameCounter(), 117440511);
    rank.Update();
    EXPECT_EQ(rank.GetFrameCounter(), 0);
}

}  // namespace
}  // namespace boss_fight_test
