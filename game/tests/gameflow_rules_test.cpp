// The ticket rules of a game: the end-of-game award, the ring rule, the payout controller's
// expected tickets, phase bases, caps and ratios and the jackpot window, and the game functions'
// answers while no game manager exists.
#include "app/event_dispatch.h"
#include "app/game_mgr.h"
#include "app/payout_ctrl.h"
#include "cabinet/backup_mgr.h"

#include "oxmere/ox_debug.h"
#include "platform/os.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Checks the ticket arithmetic against hand-worked numbers, mostly without a running game. The
// figures form a chain: the payout controller turns prices into expected tickets and a ring ratio,
// the ring rule turns rings and that ratio into a tally, and the end award tops the tally up. The
// last two tests use process-wide state instead of local objects: the global controller, the
// settings record, the event lists and the test clock. Each asserts first that its global object
// is absent.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Results stay within 0 to 999999999: 2.9 loses its fraction, -3.5 becomes 0, and 2147483648.0,
// one past the largest int32_t, gives the upper limit. Infinity counts as 0, not as the limit, so
// a division by zero further up pays nothing.
TEST(GameflowRules, TicketTruncationTakesNonFiniteAsZeroAndClamps) {
    struct Case {
        double value;
        int32_t expected;
    };
    const Case cases[] = {
        {2.9, 2},        {0.0, 0},           {-3.5, 0},          {std::nan(""), 0}, {-std::nan(""), 0},
        {INFINITY, 0},   {-INFINITY, 0},     {1e12, 999999999},  {999999999.5, 999999999},
        {2147483648.0, 999999999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(GmMgr_TruncTickets(c.value), c.expected);
    }
}

// T is earned plus round-up tickets, E earned, M mercy, U the unit, F flat. A flat count replaces
// the rest: with F = 7 and U = 5 the 40 earned tickets play no part, and 3 more make 10. Without
// one, a T of at least M is filled up to a whole unit, so 13 gains 2 to reach 15.
TEST(GameflowRules, EndAwardFlatMercyAndFraction) {
    struct Case {
        const char* name;
        int32_t flat, unit, mercy, earned, round_up;
        int32_t want_flat, want_mercy, want_fraction;
    };
    const Case cases[] = {
        {"mercy U=5 M=12 T=7: 12 - E mercy, then M mod U", 0, 5, 12, 7, 0, 0, 5, 2},
        {"mercy with M a multiple of U leaves no fraction", 0, 5, 10, 7, 0, 0, 3, 0},
        {"T at least M: rounds T up to a unit", 0, 5, 12, 13, 0, 0, 0, 2},
        {"T a multiple of U: nothing more", 0, 5, 12, 15, 0, 0, 0, 0},
        {"round-up ticket joins the fraction", 0, 1, 0, 3, 1, 0, 0, 1},
        {"round-up counts in T before the unit rounding", 0, 2, 0, 3, 1, 0, 0, 1},
        {"flat: F, then up to a unit", 7, 5, 12, 40, 0, 7, 0, 3},
        {"flat a multiple of U", 10, 5, 12, 40, 0, 10, 0, 0},
        // No backup data: a unit of 0 (or less) counts as 1, no rounding to units.
        {"unit 0, T at least M: the fraction is R", 0, 0, 2, 5, 1, 0, 0, 1},
        {"unit 0, T below M: mercy, no fraction", 0, 0, 12, 7, 0, 0, 5, 0},
        {"unit -3, flat", 7, -3, 0, 0, 0, 7, 0, 0},
        {"unit 0, nothing earned, no mercy", 0, 0, 0, 0, 0, 0, 0, 0},
        {"a negative earned count counts as 0", 0, 5, 4, -1000, 0, 0, 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GmEndAward a = GmMgr_ComputeEndAward(c.flat, c.unit, c.mercy, c.earned, c.round_up);
        EXPECT_EQ(a.flat, c.want_flat);
        EXPECT_EQ(a.mercy, c.want_mercy);
        EXPECT_EQ(a.fraction, c.want_fraction);
        EXPECT_GE(a.flat, 0);
        EXPECT_GE(a.mercy, 0);
        EXPECT_GE(a.fraction, 0);
    }
}

// GmMgr_ApplyRings returns the tickets gained by this call and keeps the total in the tally. The
// total comes from the whole ring count, so fractions carry over between calls: at 0.25 the 13th
// ring gives nothing, but 16 rings make 4 tickets, a gain of 1.
TEST(GameflowRules, RingRuleArcadeRatioAndRedemptionCap) {
    // Arcade: the ratio applies to every ring of the game.
    GmRingTally arcade;
    EXPECT_EQ(GmMgr_ApplyRings(arcade, 12, false, 0.25f, 0), 3);
    EXPECT_EQ(arcade.ticketsAwarded, 3);
    EXPECT_EQ(GmMgr_ApplyRings(arcade, 1, false, 0.25f, 0), 0); // 13 rings: still 3 whole tickets
    EXPECT_EQ(arcade.ringCount, 13);
    EXPECT_EQ(arcade.ticketsAwarded, 3);
    EXPECT_EQ(GmMgr_ApplyRings(arcade, 3, false, 0.25f, 0), 1);
    EXPECT_EQ(arcade.ticketsAwarded, 4);

    // Redemption: base tickets plus the counted rings of the phase, up to its cap.
    GmRingTally red;
    // ticketsAwarded has to start at the base count, because the gain is the difference from it: 2
    // + 30 x 0.1 = 5, less the 2 already awarded, is 3.
    red.baseTickets = 2;
    red.ticketsAwarded = 2;
    EXPECT_EQ(GmMgr_ApplyRings(red, 30, true, 0.1f, 50), 3);
    EXPECT_EQ(red.ticketsAwarded, 5);
    // Only 20 of these rings fit under the cap, so the total is 2 + 50 x 0.1 = 7 and the gain 2.
    EXPECT_EQ(GmMgr_ApplyRings(red, 30, true, 0.1f, 50), 2); // lowered to the cap: 50 rings
    EXPECT_EQ(red.ringsCounted, 50);
    EXPECT_EQ(red.ticketsAwarded, 7);
    EXPECT_EQ(GmMgr_ApplyRings(red, 5, true, 0.1f, 50), 0); // at the cap only ringCount rises
    EXPECT_EQ(red.ringCount, 65);
    EXPECT_EQ(red.ringsCounted, 50);
    EXPECT_EQ(red.ticketsAwarded, 7);

    // A ratio that is not finite earns nothing and never a negative count.
    for (float ratio : {kNaN, kInf, -kInf, -1.0f}) {
        SCOPED_TRACE(ratio);
        GmRingTally t;
        EXPECT_EQ(GmMgr_ApplyRings(t, 10, false, ratio, 0), 0);
        EXPECT_EQ(t.ticketsAwarded, 0);
        GmRingTally r;
        EXPECT_EQ(GmMgr_ApplyRings(r, 10, true, ratio, 100), 0);
        EXPECT_EQ(r.ticketsAwarded, 0);
    }
}

// The steps share one controller and their order matters: Init sets the phase bases,
// ComputeLastBase rewrites the fifth, and SetPhaseObjectCount works out a cap and ratio from the
// bases as they then stand.
TEST(GameflowRules, PayoutBasesCapsAndRatiosForTenExpectedTickets) {
    // Play price 1.00, ticket value 0.02, payout 25 %, jackpot increase 5: q = 50,
    // P = (50 - (5 + 5)) x 0.25 = 10.
    PayoutCtrl ctrl;
    ctrl.Init(1.0f, 0.02f, 0.25f, 5, 20.0f);
    EXPECT_FLOAT_EQ(ctrl.expectedTickets, 10.0f);
    EXPECT_FLOAT_EQ(ctrl.normalRatio, 0.5f);
    const int32_t bases[] = {2, 3, 4, 8, 16};
    for (int i = 0; i < PayoutCtrl::kPhases; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ctrl.phaseBase[i], bases[i]);
        EXPECT_EQ(ctrl.phaseRingCap[i], 0);
        EXPECT_EQ(ctrl.phaseRatio[i], 0.0f);
    }

    struct LastCase {
        int rings, delta, expected;
    };
    // The delta is added to the rings, and the sum moves the base from 12 at 40 rings to 16 at
    // 100, so 70 gives 14. Sums outside that range stay at the nearer end: 40 - 1000 still gives
    // 12.
    const LastCase last[] = {{40, 0, 12}, {100, 0, 16}, {0, 0, 12}, {500, 0, 16}, {70, 0, 14}, {40, 60, 16},
                             {100, -60, 12}, {40, -1000, 12}};
    for (const LastCase& c : last) {
        SCOPED_TRACE(c.rings);
        SCOPED_TRACE(c.delta);
        EXPECT_EQ(ctrl.ComputeLastBase(c.rings, c.delta), c.expected);
        EXPECT_EQ(ctrl.phaseBase[4], c.expected);
    }
    // The last row above left 12 in phaseBase[4]; 100 rings bring back the 16 that the ratio of
    // phase 5 is worked out from.
    ctrl.ComputeLastBase(100, 0);

    // Phase 1 with 30 objects: cap 50, ratio (base of 2 - 1) x 0.95 / 50; the others step from
    // base to base.
    struct PhaseCase {
        int index, count, cap;
        float ratio;
    };
    // The cap is the object count plus 20, so a phase without objects still has a cap to divide
    // by. For phase 4 the ratio is 4 x 0.95 / 100 = 0.038, so a full cap of 100 rings earns 3.8,
    // just short of the whole step of 4.
    const PhaseCase phases[] = {
        {1, 30, 50, (2 - 1) * 0.95f / 50.0f}, {2, 10, 30, (3 - 2) * 0.95f / 30.0f},
        {3, 0, 20, (4 - 3) * 0.95f / 20.0f},  {4, 80, 100, (8 - 4) * 0.95f / 100.0f},
        {5, 5, 25, (16 - 8) * 0.95f / 25.0f},
    };
    for (const PhaseCase& c : phases) {
        SCOPED_TRACE(c.index);
        ctrl.SetPhaseObjectCount(c.index, c.count);
        EXPECT_EQ(ctrl.phaseRingCap[c.index - 1], c.cap);
        EXPECT_FLOAT_EQ(ctrl.phaseRatio[c.index - 1], c.ratio);
    }
    // Comparing the bytes with a copy catches a write to any field. Phases 0 and 6 lie just
    // outside the valid 1 to 5.
    PayoutCtrl before = ctrl;
    ctrl.SetPhaseObjectCount(0, 30);
    ctrl.SetPhaseObjectCount(6, 30);
    ctrl.SetPhaseObjectCount(-20, 0); // cap 0 would divide by zero
    EXPECT_EQ(std::memcmp(&before, &ctrl, sizeof ctrl), 0);
}

// Bad input shows in two ways: a price, value, rate or increase that gives no usable P zeroes both
// figures, while a bad base global leaves P at 10 and zeroes the ratio alone.
TEST(GameflowRules, PayoutWithoutATicketValueOrBaseGlobalGivesNoRingTickets) {
    struct Case {
        const char* name;
        float price, value, rate;
        int increase;
        float base_normal;
        float want_p, want_ratio;
    };
    // In the overflow row 10 / 1e-38 is about 1e39, beyond the float maximum of about 3.4e38, and
    // the infinite quotient becomes 0.
    const Case cases[] = {
        {"ticket value 0", 1.0f, 0.0f, 0.25f, 5, 20.0f, 0.0f, 0.0f},
        {"negative ticket value", 1.0f, -0.02f, 0.25f, 5, 20.0f, 0.0f, 0.0f},
        {"non-finite price", kNaN, 0.02f, 0.25f, 5, 20.0f, 0.0f, 0.0f},
        {"infinite price", kInf, 0.02f, 0.25f, 5, 20.0f, 0.0f, 0.0f},
        {"non-finite rate", 1.0f, 0.02f, kNaN, 5, 20.0f, 0.0f, 0.0f},
        {"increase above q: P below 0", 1.0f, 0.02f, 0.25f, 100, 20.0f, 0.0f, 0.0f},
        {"base global missing (0)", 1.0f, 0.02f, 0.25f, 5, 0.0f, 10.0f, 0.0f},
        {"base global negative", 1.0f, 0.02f, 0.25f, 5, -4.0f, 10.0f, 0.0f},
        {"base global not finite", 1.0f, 0.02f, 0.25f, 5, kNaN, 10.0f, 0.0f},
        {"base global tiny: ratio overflows", 1.0f, 0.02f, 0.25f, 5, 1e-38f, 10.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PayoutCtrl ctrl;
        ctrl.Init(c.price, c.value, c.rate, c.increase, c.base_normal);
        EXPECT_EQ(ctrl.expectedTickets, c.want_p);
        EXPECT_EQ(ctrl.normalRatio, c.want_ratio);
        // Rows with a bad base global keep P = 10 and with it their phase bases, so the zero check
        // leaves them out.
        if (c.want_p == 0.0f) {
            for (int i = 0; i < PayoutCtrl::kPhases; ++i) {
                EXPECT_EQ(ctrl.phaseBase[i], 0);
            }
            EXPECT_EQ(ctrl.ComputeLastBase(100, 0), 0);
        }
        // The arcade ring rule with that ratio earns nothing.
        GmRingTally t;
        EXPECT_EQ(GmMgr_ApplyRings(t, 1000, false, ctrl.normalRatio, 0), 0);
        // The end award is then at most the mercy.
        const GmEndAward a = GmMgr_ComputeEndAward(0, 1, 12, t.ticketsAwarded, 0);
        EXPECT_LE(a.mercy + a.fraction, 12);
    }
}

// The window starts at e and covers d values of r. Summing the results over the whole range of r
// measures its width, which relies on each win returning exactly 1.
TEST(GameflowRules, JackpotWindow) {
    // d = 32767 (or more) wins for every draw.
    for (int d : {32767, 40000, 1000000}) {
        for (int e : {0, 1, 16383, 32766}) {
            int wins = 0;
            for (int r = 0; r < 32767; ++r) {
                wins += PayoutCtrl_JackpotWins(r, d, e);
            }
            EXPECT_EQ(wins, 32767) << "d " << d << " e " << e;
        }
    }
    // d = 1 wins for exactly one r, wherever the window starts; d below 1 counts as 1; a window
    // past the end wraps to the start.
    struct Case {
        int d, e, wins;
    };
    // From 32700 the window takes the 67 draws up to 32766, then 0 to 32, 100 in all. 16383 +
    // 16384 is exactly 32767, so that window ends on the last draw without wrapping.
    const Case cases[] = {{1, 0, 1}, {1, 16000, 1}, {1, 32766, 1}, {0, 5, 1}, {-7, 5, 1},
                          {100, 32700, 100}, {100, 0, 100}, {16384, 16383, 16384}};
    for (const Case& c : cases) {
        int wins = 0;
        for (int r = 0; r < 32767; ++r) {
            wins += PayoutCtrl_JackpotWins(r, c.d, c.e);
        }
        EXPECT_EQ(wins, c.wins) << "d " << c.d << " e " << c.e;
    }
    EXPECT_EQ(PayoutCtrl_JackpotWins(5, 1, 5), 1);
    EXPECT_EQ(PayoutCtrl_JackpotWins(6, 1, 5), 0);
    EXPECT_EQ(PayoutCtrl_JackpotWins(32, 100, 32700), 1); // wrapped part: r below 33
    EXPECT_EQ(PayoutCtrl_JackpotWins(33, 100, 32700), 0);
}

// The result is the width d for PayoutCtrl_JackpotWins. Unusable input falls back to 1, which
// still wins for one draw in 32767.
TEST(GameflowRules, JackpotChanceFromTheSettings) {
    // 0.25 x 1.00 x 0.3 / (25 x 0.02) x 32767 = 4915.05
    EXPECT_EQ(PayoutCtrl_JackpotChance(0.25f, 1.0f, 25, 0.02f), 4915);
    EXPECT_EQ(PayoutCtrl_JackpotChance(0.25f, 1.0f, 25, 0.0f), 1);  // division by zero
    EXPECT_EQ(PayoutCtrl_JackpotChance(0.25f, 1.0f, 0, 0.02f), 1);
    EXPECT_EQ(PayoutCtrl_JackpotChance(kNaN, 1.0f, 25, 0.02f), 1);
    EXPECT_EQ(PayoutCtrl_JackpotChance(1e30f, 1.0f, 25, 0.02f), 1); // beyond int
    EXPECT_EQ(PayoutCtrl_JackpotChance(0.0f, 1.0f, 25, 0.02f), 1);  // below 1
    // 0.8 x 10 x 0.3 / 0.001 x 32767 is about 78.6 million, which still fits an int, so it does
    // not fall back to 1.
    EXPECT_GT(PayoutCtrl_JackpotChance(0.8f, 10.0f, 1, 0.001f), 32767); // always wins
}

// The first calls run with g_PayoutCtrl null. The setter and PayoutCtrl_Destroy have no result to
// check there; they just have to return.
TEST(GameflowRules, PayoutFreeFunctionsWithoutAndWithAController) {
    ASSERT_EQ(g_PayoutCtrl, nullptr);
    EXPECT_EQ(PayoutCtrl_GetRingRatio(), 0.0f);
    EXPECT_EQ(PayoutCtrl_GetRingCap(), 0);
    EXPECT_EQ(PayoutCtrl_GetPhaseBaseTickets(2), 0);
    EXPECT_EQ(PayoutCtrl_IsJackpot(), 0);
    EXPECT_EQ(PayoutCtrl_GetExpectedTicketsCeil(), 0);
    PayoutCtrl_SetPhaseObjectCount(1, 30);
    PayoutCtrl_Destroy();

    // Arcade settings (game mode 1): the normal ratio in every phase, no cap, no bases.
    std::memset(BackupMgr_GetSettingsRecord(), 0, kBackupSettingsRecordSize);
    const int32_t arcade = 1;
    // The mode goes in before PayoutCtrl_Create, so the controller is created under arcade
    // settings.
    std::memcpy(BackupMgr_GetSettingsRecord() + 16, &arcade, sizeof arcade);
    PayoutCtrl_Create();
    ASSERT_NE(g_PayoutCtrl, nullptr);
    g_PayoutCtrl->Init(1.0f, 0.02f, 0.25f, 5, 40.0f);
    // A fractional count shows the rounding: 9.25 goes up to 10, where truncation would give 9.
    // The ratio stored by Init, 10 / 40 = 0.25, does not follow this change.
    g_PayoutCtrl->expectedTickets = 9.25f;
    EXPECT_FLOAT_EQ(PayoutCtrl_GetRingRatio(), 0.25f);
    EXPECT_EQ(PayoutCtrl_GetRingCap(), 0);
    EXPECT_EQ(PayoutCtrl_GetPhaseBaseTickets(1), 0);
    EXPECT_EQ(PayoutCtrl_GetExpectedTicketsCeil(), 10);
    // Arcade listens to the boss battle start only.
    ASSERT_NE(EventDispatch::Find("OnBossBattleStart"), nullptr);
    EXPECT_TRUE(EventDispatch::Find("OnBossBattleStart")->HasOwner(g_PayoutCtrl));
    const EventListenerList* phases = EventDispatch::Find("OnStagePhaseChange");
    EXPECT_TRUE(phases == nullptr || !phases->HasOwner(g_PayoutCtrl));
    PayoutCtrl_Destroy();
    EXPECT_EQ(g_PayoutCtrl, nullptr);
    // Destroy has to take its owner out of the list, or a later event would reach a controller
    // that is gone.
    const EventListenerList* boss = EventDispatch::Find("OnBossBattleStart");
    EXPECT_TRUE(boss == nullptr || boss->Count() == 0);
    EventDispatch::Clear();
    std::memset(BackupMgr_GetSettingsRecord(), 0, kBackupSettingsRecordSize);
}

// Without a manager the getters give fixed answers and the setters change nothing. Chapter and
// stage answer -1, which can't be mistaken for the real number 0, and a message answers 0 where a
// live manager answers 1.
TEST(GameflowRules, GameFunctionsWithoutAGameManager) {
    ASSERT_EQ(g_CGameMgr, nullptr);
    EXPECT_EQ(GmMgr_GetState(), 0);
    EXPECT_EQ(GmMgr_GetChapterNo(), -1);
    EXPECT_EQ(GmMgr_GetStageNo(), -1);
    EXPECT_EQ(GmMgr_GetStageType(), 7);
    EXPECT_EQ(GmMgr_GetStartSceneNo(), 0);
    EXPECT_EQ(GmMgr_GetSceneNo(), 0);
    EXPECT_EQ(GmMgr_SetSceneNo(3), 0);
    EXPECT_EQ(GmMgr_SendMessage(13), 0);
    EXPECT_EQ(GmMgr_IsInPlay(), 0);
    EXPECT_EQ(GmMgr_SetPlayerEntered(0), 0);
    EXPECT_EQ(GmMgr_AddRings(10), 0);
    EXPECT_EQ(GmMgr_GetRingCount(), 0);
    EXPECT_EQ(GmMgr_GetTicketCount(), 0);
    EXPECT_EQ(GmMgr_GetTicketValue(), 0.0f);
    EXPECT_EQ(GmMgr_IsGoal(), 0);
    EXPECT_EQ(GmMgr_IsJackpot(), 0);
    EXPECT_EQ(GmMgr_IsTimeUp(), 0);
    EXPECT_EQ(GmMgr_IsRankIn(), 0);
    EXPECT_EQ(GmMgr_IsAutoTest(), 0);
    GmMgr_SetGoal();
    GmMgr_SetBossSuccess();
    GmMgr_SetTimeOver();
    GmMgr_SetStageType(2);
    GmMgr_SetBaseTickets(5);
    EXPECT_EQ(GmMgr_IsGoal(), 0);
    EXPECT_EQ(GmMgr_GetStageType(), 7);
    // The odd start values show that the out parameters are left untouched, so a caller has to set
    // them beforehand.
    int minutes = 11;
    int seconds = 22;
    GmMgr_GetElapsedTime(&minutes, &seconds);
    EXPECT_EQ(minutes, 11);
    EXPECT_EQ(seconds, 22);

    // The clocks follow stopwatch channel 0 at 60 frames a second.
    plat::TestClockSet(1000000000ull);
    // The clock is fixed before the stopwatch starts, so no real time gets in and the frame counts
    // can be exact: 2 s x 60 = 120, then 2.5 s x 60 = 150.
    OxStopwatchInit0();
    OxStopwatchStart0();
    const uint64_t frames = GmMgr_GetFrameCount();
    const double time = GmMgr_GetGameTime();
    plat::TestClockAdvance(2000000000ull); // 2 s
    EXPECT_EQ(GmMgr_GetFrameCount() - frames, 120u);
    EXPECT_NEAR(GmMgr_GetGameTime() - time, 120.0, 1e-6);
    EXPECT_NEAR(GmMgr_GetGameTimeNOGS() - time, 120.0, 1e-6);
    plat::TestClockAdvance(500000000ull); // 0.5 s
    EXPECT_EQ(GmMgr_GetFrameCount() - frames, 150u);
    plat::TestClockClear();
}

} // namespace
