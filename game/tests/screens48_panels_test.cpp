// The in-game time bonus, ring result and place pop-up over the sample banks: the conversion's
// frames, cues and score steps, the panel's motion chain in both kinds of play, the rule values
// and their faults, the ring grades and digit places, the pop-up's suffixes and height slots,
// and each panel's way through the UI manager.
#include "screens48_support.h"

#include "app/game_tasks.h"
#include "render/env_mgr.h"
#include "ui/place_popup.h"
#include "ui/ring_result.h"
#include "ui/time_bonus.h"
#include "ui/ui_mgr.h"

#include <cstring>
#include <set>
#include <string>

namespace {

using screens48::Cue;

// Game mode 1 is the fixture's default, because the tests here mostly need arcade play, where the
// panel converts time into points. A test for redemption sets mode 0 itself, and must do so before
// it starts the panel.
class PanelTest : public screens48::GameScreenTest {
protected:
    void SetUp() override {
        GameScreenTest::SetUp();
        SetGameMode(1);
    }
    // Runs the time bonus until it ends (at most `limit` frames); the frames taken.
    template <typename Each> int Run(CUITimeBonus& w, int limit, Each each) {
        int n = 0;
        // The loop ends either when the panel hides itself or at the limit, and the returned count
        // does not tell which. A caller that needs the panel to have ended must check m_shown as
        // well.
        while (w.m_shown && n < limit) {
            Tick();
            w.Update();
            // The callback runs after the update, so it sees the state which that frame left
            // behind, including the frame in which the panel hides. Its argument counts from 0.
            each(n);
            ++n;
        }
        return n;
    }
};

TEST_F(PanelTest, AMinuteLeftConvertsInThreeHundredFramesWithItsCuesAndScoreSteps) {
    MakeScore(6000);
    CUITimeBonus w;
    ASSERT_NE(w.m_pPanelScene, nullptr);
    w.Start();
    EXPECT_EQ(w.m_remaining, 6000u);
    // Holds the frames that ended in state 1. Its last entry also dates the end of the conversion,
    // since the frame after it is the one that leaves the state.
    std::vector<int> converting;
    std::vector<std::pair<int, uint32_t>> steps; // frame, score after a change
    std::set<int32_t> panelMotions;
    uint32_t points = Score_GetPoints();
    int32_t startsShown = 0;
    Run(w, 1000, [&](int n) {
        if (w.m_state == 1) converting.push_back(n);
        if (Score_GetPoints() != points) {
            points = Score_GetPoints();
            steps.emplace_back(n, points);
        }
        panelMotions.insert(w.m_panel.GetMotion());
        // Frame 100 lies inside the conversion. A Start that was not ignored would put m_remaining
        // back to 6000 or change the state, so the flag becomes 1 only if both are untouched.
        if (n == 100) {
            const uint32_t remaining = w.m_remaining;
            w.Start(); // while shown: nothing
            startsShown = w.m_remaining == remaining && w.m_state == 1;
        }
    });
    EXPECT_EQ(startsShown, 1) << "Start while shown changes nothing";
    EXPECT_EQ(w.m_shown, 0) << "the panel ends itself";
    // A set records which motions ran but not their order. The redemption test further down keeps
    // a list instead and so checks the order.
    EXPECT_EQ(panelMotions, (std::set<int32_t>{0, 1, 2}));
    // Each conversion frame moves 20 hundredths; the 300th reaches state 2.
    EXPECT_EQ(converting.size(), 300u) << "the frame that enters state 1, then 299 of the 300 conversions";
    const std::vector<Cue> cues = Cues();
    // The conversion takes 6000 / 20 = 300 steps. The last one sounds the done cue in place of the
    // step cue, which leaves 299.
    EXPECT_EQ(Count(cues, CUITimeBonus::kStepCue), 299);
    EXPECT_EQ(Count(cues, CUITimeBonus::kDoneCue), 1);
    ASSERT_FALSE(cues.empty());
    EXPECT_EQ(cues.back().id, CUITimeBonus::kDoneCue) << "the last cue closes the conversion";
    // Easy play gives one point per hundredth: 6000 in steps more than 6 frames apart, the last
    // at the end.
    EXPECT_EQ(w.m_bonus, 6000u);
    EXPECT_EQ(Score_GetPoints(), 6000u);
    ASSERT_GE(steps.size(), 3u);
    // The first change has no predecessor, and the last one is left out because whatever remains
    // is paid when the conversion ends, however few frames have passed since the change before it.
    for (size_t i = 1; i + 1 < steps.size(); ++i) {
        EXPECT_GE(steps[i].first - steps[i - 1].first, 7) << "step " << i;
    }
    EXPECT_EQ(steps.back().first, converting.back() + 1) << "the rest at the end";
}

// Time is taken in portions of 20 and the final portion sounds the done cue, so the step cues
// number the portions less one: 20 gives 0, 21 gives 1, 3000 gives 149 and 6000 gives 299. A bonus
// of 0 still has one digit. The huge rule value times 6000 does not fit in 32 bits, yet must end
// at the same cap as 400 * 6000 = 2400000.
TEST_F(PanelTest, ShortTimesRulesAndTheirFaults) {
    const struct {
        const char* name;
        int32_t left;
        const char* rule; // Lua that replaces the rule, or null for the sample rule
        uint32_t bonus;
        int32_t digits;
        int stepCues;
    } cases[] = {
        {"20 converts at once", 20, nullptr, 20, 2, 0},
        {"7 converts at once", 7, nullptr, 7, 1, 0},
        {"21 takes two frames", 21, nullptr, 21, 2, 1},
        {"a bonus above the figures stops at 999999", 6000, "function GetPointsPerRemainTime(d) return 400 end",
         999999, 6, 299},
        {"a huge rule value stops too", 6000, "function GetPointsPerRemainTime(d) return 2147483647 end", 999999, 6,
         299},
        {"a negative rule value counts as none", 6000, "function GetPointsPerRemainTime(d) return -5 end", 0, 1, 299},
        {"a missing rule gives none", 3000, "GetPointsPerRemainTime = nil", 0, 1, 149},
        {"a failing rule gives none", 3000, "function GetPointsPerRemainTime(d) error('x') end", 0, 1, 149},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Restarting the scripts keeps a rule that one case replaced or removed from reaching the
        // next. The sample file is loaded first and the case's own Lua after it, so that the later
        // definition wins.
        ScriptMgr_Exit();
        ScriptMgr_Init();
        ASSERT_TRUE(ScriptMgr_RunFile("../fs/script/score.lua"));
        if (c.rule != nullptr) {
            ASSERT_TRUE(ScriptMgr_RunString(c.rule));
        }
        CScore* score = MakeScore(c.left);
        // The gain is measured as a difference, so the check does not depend on the points the
        // score starts with.
        const uint32_t before = Score_GetPoints();
        CUITimeBonus w;
        w.Start();
        // Empties the cue record, so the counts below cover only what sounds while the panel runs.
        Cues();
        Run(w, 1000, [](int) {});
        const std::vector<Cue> cues = Cues();
        EXPECT_EQ(w.m_bonus, c.bonus);
        EXPECT_EQ(w.m_digitCount, c.digits);
        EXPECT_EQ(Score_GetPoints() - before, c.bonus) << "the score gets what the panel shows";
        EXPECT_EQ(Count(cues, CUITimeBonus::kStepCue), c.stepCues);
        EXPECT_EQ(Count(cues, CUITimeBonus::kDoneCue), 1);
        EXPECT_EQ(w.m_shown, 0);
        // The loop makes a new score for each case, so this one is freed before the next is made.
        delete score;
    }
}

// Digits stand 47 apart, with 20 more between the hundreds and the thousands. For 1000 the units
// lie at 3 * 47 + 20 = 161 and the hundreds at 67. The separator takes the same offset as the
// thousands digit: 0 for 1000, 94 for 999999.
TEST_F(PanelTest, TheBonusFigureReadsLeftToRightWithTheThousandsGapAndSeparator) {
    MakeScore(0);
    const struct {
        uint32_t bonus;
        std::vector<float> x; // where digits 0 (units) .. n-1 are drawn, relative to the design
        float separator;      // relative place of the separator, or NaN for none
    } cases[] = {
        {7, {0}, NAN},
        {999, {94, 47, 0}, NAN},
        {1000, {161, 114, 67, 0}, 0},
        {999999, {255, 208, 161, 94, 47, 0}, 94},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bonus);
        CUITimeBonus w;
        w.Start();
        // The figures are written straight into the panel after Start, with no update before the
        // draw, so the layout is tested without running a conversion. m_digitCount has to agree
        // with the bonus, as nothing recalculates it here.
        w.m_bonus = c.bonus;
        w.m_digitCount = int32_t(c.x.size());
        w.m_state = 2;
        const auto quads = DrawnQuads([&] { w.Draw(); });
        // Panel, second, third, four time digits, then the bonus digits and the separator.
        const size_t first = 7;
        // The checks below find quads by index, so the count is asserted first. 999999 needs 7 + 6
        // + 1 = 14 quads, while 7 needs 8 because it has no separator.
        ASSERT_EQ(quads.size(), first + c.x.size() + (std::isnan(c.separator) ? 0 : 1));
        // The design stores centres while a quad reports its left edge, so half the width is taken
        // off before the two are compared.
        const float left = fsgen::kGsTbBonus.x - float(fsgen::kGsTbBonus.width) / 2.0f;
        for (size_t k = 0; k < c.x.size(); ++k) {
            EXPECT_FLOAT_EQ(quads[first + k].first - left, c.x[k]) << "digit " << k;
        }
        if (!std::isnan(c.separator)) {
            const float sepLeft = fsgen::kGsTbSeparatorPlace.x - float(fsgen::kGsTbSeparatorPlace.width) / 2.0f;
            EXPECT_FLOAT_EQ(quads.back().first - sepLeft, c.separator);
        }
        // The time digits: tens then units of the hundredths 36 apart, of the seconds 47 apart.
        const float hundredths = fsgen::kGsTbHundredths.x - float(fsgen::kGsTbHundredths.width) / 2.0f;
        EXPECT_FLOAT_EQ(quads[3].first, hundredths);
        EXPECT_FLOAT_EQ(quads[4].first, hundredths + 36.0f);
        const float seconds = fsgen::kGsTbSeconds.x - float(fsgen::kGsTbSeconds.width) / 2.0f;
        EXPECT_FLOAT_EQ(quads[6].first, seconds + 47.0f);
    }
}

TEST_F(PanelTest, RedemptionShowsThePanelAloneLowerAndLeavesAfterItsEntry) {
    SetGameMode(0);
    CUITimeBonus w;
    w.Start();
    // Drawing before the first update shows the layout Start leaves: one quad, with no time or
    // bonus digits, set 100 below its arcade place.
    const auto quads = DrawnQuads([&] { w.Draw(); });
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_FLOAT_EQ(quads[0].second,
                    fsgen::kGsTbPanelPlace.y - float(fsgen::kGsTbPanelPlace.height) / 2.0f + 100.0f);
    std::vector<int32_t> motions;
    const int n = Run(w, 500, [&](int) {
        // Repeats in a row are dropped, so the list keeps the order of motions. Going from 0
        // straight to 2 shows that motion 1, which appears during arcade play, is skipped.
        if (motions.empty() || motions.back() != w.m_panel.GetMotion()) motions.push_back(w.m_panel.GetMotion());
    });
    EXPECT_EQ(motions, (std::vector<int32_t>{0, 2}));
    // Entry and leaving take one panel length each, with nothing held between them.
    EXPECT_NEAR(n, 2 * fsgen::kGsPanelFrames, 2);
    EXPECT_EQ(Count(Cues(), CUITimeBonus::kDoneCue), 0) << "no conversion";
}

TEST_F(PanelTest, ScoreRankThresholdsRiseWithTheRankAndTheDifficulty) {
    ASSERT_TRUE(ScriptMgr_RunFile("../fs/script/score.lua"));
    for (int d = 1; d <= 3; ++d) {
        // Rank 1 is the best and rank 4 the lowest, so the threshold must rise as k falls. Across
        // difficulties only rank 1 is compared.
        for (int k = 4; k > 1; --k) {
            EXPECT_GT(Rule_GetScoreRank(k - 1, d), Rule_GetScoreRank(k, d)) << k << " " << d;
        }
        if (d > 1) {
            EXPECT_GT(Rule_GetScoreRank(1, d), Rule_GetScoreRank(1, d - 1));
        }
    }
    EXPECT_EQ(Rule_GetScoreRank(4, 1), 20000);
    EXPECT_EQ(Rule_GetScoreRank(1, 3), 200000);
    // Taking the rule away must give a threshold of 0 rather than an error. This comes last
    // because the checks above need the rule.
    ASSERT_TRUE(ScriptMgr_RunString("GetScoreRank = nil"));
    EXPECT_EQ(Rule_GetScoreRank(1, 1), 0);
}

TEST_F(PanelTest, RingTotalsPickGradeLabelAndDigitPlaces) {
    // The grade changes at 60, 80, 90 and 100 rings, and the cases sit on both sides of these
    // limits except just below 80 and 90 where only 79 is tried. Zero counts as singular. Totals
    // above 999 keep their low three figures, so 1000 reads 000.
    const struct {
        int rings;
        int32_t grade;
        int32_t digits;
        int32_t label;     // 0 singular
        const char* reads; // the shown figures, left to right
    } cases[] = {
        {0, 0, 1, 0, "0"},   {1, 0, 1, 0, "1"},     {2, 0, 1, 1, "2"},      {59, 0, 2, 1, "59"},
        {60, 1, 2, 1, "60"}, {79, 1, 2, 1, "79"},   {80, 2, 2, 1, "80"},    {90, 3, 2, 1, "90"},
        {99, 3, 2, 1, "99"}, {100, 4, 3, 1, "100"}, {1000, 4, 3, 1, "000"}, {1234, 4, 3, 1, "234"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rings);
        // The total must be set before FadeIn, which takes it over into the panel and picks grade,
        // label and digits from it.
        m_gameMgr->ringCount = c.rings;
        CUIRingResult w;
        w.FadeIn();
        EXPECT_EQ(w.m_grade, c.grade);
        EXPECT_EQ(w.m_digitCount, c.digits);
        EXPECT_EQ(w.m_players[CUIRingResult::kGrade].GetMotion(), c.grade);
        w.m_players[CUIRingResult::kLabel].SetMotion(2);
        const auto quads = DrawnQuads([&] { w.Draw(); });
        ASSERT_EQ(quads.size(), size_t(3 + c.digits));
        const float left = fsgen::kGsRrDigit.x - float(fsgen::kGsRrDigit.width) / 2.0f;
        for (int k = 0; k < c.digits; ++k) {
            // Drawn places are compared with DigitX here, and DigitX with fixed numbers after the
            // loop, so an error in the formula cannot hide behind itself.
            EXPECT_FLOAT_EQ(quads[size_t(3 + k)].first - left, CUIRingResult::DigitX(c.digits, k));
        }
        // The label shows singular or plural; the shown digits are the low figures.
        EXPECT_EQ(PictureOf(w.m_players[CUIRingResult::kLabel]), c.label == 0 ? fsgen::kGsRrSingular : fsgen::kGsRrPlural);
        ASSERT_EQ(std::strlen(c.reads), size_t(c.digits));
        for (int k = 0; k < c.digits; ++k) { // digit k counts from the units
            // Digit k counts from the right while the text runs from the left. For 234, k = 0
            // reads index 2 and expects the picture of 4.
            const int figure = c.reads[c.digits - 1 - k] - '0';
            EXPECT_EQ(PictureOf(w.m_players[CUIRingResult::kDigit0 + k]), fsgen::kGsDigit0 + figure) << k;
        }
    }
    // Neighbouring digits are 205 apart, and the group moves by half of that for each digit
    // missing from three. The middle therefore stays at -205 for one, two or three digits.
    const float three[] = {0.0f, -205.0f, -410.0f};
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(CUIRingResult::DigitX(3, k), three[k]);
    EXPECT_FLOAT_EQ(CUIRingResult::DigitX(2, 0), -102.5f);
    EXPECT_FLOAT_EQ(CUIRingResult::DigitX(2, 1), -307.5f);
    EXPECT_FLOAT_EQ(CUIRingResult::DigitX(1, 0), -205.0f);
}

TEST_F(PanelTest, TheRingResultIgnoresFadeInWhileShownAndLeavesAfterTwoSeconds) {
    m_gameMgr->ringCount = 42;
    CUIRingResult w;
    w.FadeIn();
    m_gameMgr->ringCount = 77;
    w.FadeIn();
    EXPECT_EQ(w.m_rings, 42u);
    int leftAt = -1;
    int n = 0;
    for (; w.m_shown && n < 400; ++n) {
        Tick();
        w.Update();
        // Motions 0 to 4 show the grades, so 5 on the grade player marks the leaving. Adding 1
        // turns the frame index into a number of frames passed.
        if (leftAt < 0 && w.m_players[CUIRingResult::kGrade].GetMotion() == 5) leftAt = n + 1;
    }
    EXPECT_NEAR(leftAt, 120, 1) << "the leaving motions start after 120 frames";
    EXPECT_NEAR(n, 120 + fsgen::kGsPanelFrames, 2);
    w.FadeIn();
    EXPECT_EQ(w.m_rings, 77u) << "shown again once it has left";
}

TEST_F(PanelTest, PlacePopupSuffixesSlotsAndItsLeaving) {
    // The last figure picks suffix 0, 1 or 2 for 1, 2 and 3, and anything else gets 3. The
    // exceptions are 11, 12 and 13, which get 3 although 21 and 22 follow the last figure.
    const struct {
        uint32_t place;
        int32_t suffix;
    } suffixes[] = {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {10, 3}, {11, 3}, {12, 3}, {13, 3}, {21, 0}, {22, 1}, {93, 2}, {99, 3}};
    for (const auto& c : suffixes) EXPECT_EQ(CUIPlacePopup::SuffixOf(c.place), c.suffix) << c.place;

    CUIPlacePopup w;
    EXPECT_EQ(w.m_shown, 0);
    const float backdropTop = fsgen::kGsPpBackdropPlace.y - float(fsgen::kGsPpBackdropPlace.height) / 2.0f;
    const float heights[] = {440, 380, 320, 260, 200, 440};
    const uint32_t places[] = {12, 5, 3, 21, 40, 7};
    // A changed place moves the pop-up to the next of five heights, 60 apart, and the sixth change
    // returns to 440. Places up to 9 hide the tens digit and so draw one quad fewer.
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(places[i]);
        w.SetPlace(places[i]);
        EXPECT_EQ(w.m_shown, 1);
        EXPECT_EQ(w.m_players[CUIPlacePopup::kTens].IsVisible(), places[i] > 9 ? 1 : 0);
        const auto quads = DrawnQuads([&] { w.Draw(); });
        ASSERT_EQ(quads.size(), places[i] > 9 ? 4u : 3u);
        EXPECT_FLOAT_EQ(quads[0].second - backdropTop, heights[i]);
    }
    // The same place again: no new pop-up, no slot change.
    const int32_t slot = w.m_slot;
    w.SetPlace(7);
    EXPECT_EQ(w.m_slot, slot);
    int n = 0;
    for (; w.m_shown && n < 200; ++n) {
        Tick();
        w.Update();
    }
    EXPECT_NEAR(n, 60 + fsgen::kGsPopupFrames / 2, 2) << "60 frames, then the quick leaving motion";
    // The last place is remembered after the pop-up has left, so giving 7 again does not bring it
    // back.
    w.SetPlace(7);
    EXPECT_EQ(w.m_shown, 0);
}

TEST_F(PanelTest, TheUIManagerBuildsAndStartsThePanelsAndTheScorePassesItsPlace) {
    ASSERT_NE(UIMgr_Create(m_root), nullptr);
    // These calls come before the game widgets exist and must pass without effect.
    UIMgr_TimeBonusStart();
    UIMgr_SetRingResultFadeIn();
    UIMgr_PlacePopupSetPlace(3); // no widgets yet: nothing
    UIMgr_CreateGameUI();
    CUIMgr* m = g_CUIMgr;
    ASSERT_NE(m->m_pTimeBonus, nullptr);
    ASSERT_NE(m->m_pRingResult, nullptr);
    ASSERT_NE(m->m_pPlacePopup, nullptr);
    // The score has to exist before the time bonus starts, because Start takes the remaining time
    // from it.
    MakeScore(3000);
    UIMgr_TimeBonusStart();
    UIMgr_SetRingResultFadeIn();
    EXPECT_EQ(m->m_pTimeBonus->m_shown, 1);
    EXPECT_EQ(m->m_pTimeBonus->m_remaining, 3000u);
    EXPECT_EQ(m->m_pRingResult->m_shown, 1);
    // Points that change the place bring the pop-up up with the new place.
    RankingEntry table[kRankingPlaces] = {};
    // The table falls from 10000 in steps of 1000. With 1500 points the player is below the ninth
    // entry, 2000, and above the tenth, 1000, which gives place 10.
    for (int i = 0; i < kRankingPlaces; ++i) table[i].score = uint32_t(10000 - 1000 * i);
    std::memcpy(BackupMgr_GetRankingRecord() + 76, table, sizeof table);
    Score_AddPoints(1500);
    EXPECT_EQ(m->m_pPlacePopup->m_shown, 1);
    EXPECT_EQ(m->m_pPlacePopup->m_place, uint32_t(Score_GetRank()));
    EXPECT_EQ(m->m_pPlacePopup->m_place, 10u);
    for (int i = 0; i < 600; ++i) Frame();
    EXPECT_EQ(m->m_pTimeBonus->m_shown, 0);
    EXPECT_EQ(m->m_pRingResult->m_shown, 0);
    EXPECT_EQ(m->m_pPlacePopup->m_shown, 0);
    EXPECT_EQ(UIMgr_DestroyGameUI(), 1);
    EXPECT_EQ(m->m_pTimeBonus, nullptr);
}

TEST_F(PanelTest, TheGoalAndTheBossBattleStartBringTheTimeBonusNotTheRingResult) {
    ASSERT_NE(UIMgr_Create(m_root), nullptr);
    const struct {
        int32_t mode;
        void (*event)();
        int shown;
    } cases[] = {
        {0, GameSetGoal, 1},            // redemption: the panel at the goal
        {1, GameSetGoal, 0},
        {1, GameSetBossBattleStart, 1}, // arcade: the conversion at the boss battle
        {0, GameSetBossBattleStart, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        SetGameMode(c.mode);
        // The widgets must be new for each case: the first leaves the time bonus shown, and the
        // second expects it hidden.
        UIMgr_CreateGameUI();
        c.event();
        EXPECT_EQ(g_CUIMgr->m_pTimeBonus->m_shown, c.shown);
        EXPECT_EQ(g_CUIMgr->m_pRingResult->m_shown, 0) << "only stage scripts bring the ring result";
    }
}

} // namespace
