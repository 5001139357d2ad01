// The stage result tally over the sample bank: the rank over the score rule's thresholds, the
// whole sequence with its cues and rolls, the groups that skip their roll, the score digits'
// places, and a second start, skip and both ways of closing.
#include "endgame_support.h"

#include "app/script_mgr.h"
#include "ui/result_tally.h"
#include "zerith/ze_scalar.h"

#include <map>

namespace {

using endgametest::EndGameTest;

class ResultTallyTest : public EndGameTest {
protected:
    static CUIResultValues Values(uint32_t rings, uint32_t score, int goal, int timeLeft) {
        CUIResultValues v;
        v.rings = rings;
        v.score = score;
        v.time = 6543; // 65.43 s: seconds 05, hundredths 43
        v.timeLeft = timeLeft;
        v.goal = goal;
        v.rank = 2;
        v.character = 3;
        v.zone = 1;
        return v;
    }
    // Runs until finished (or `limit` frames); the cues with the frame each played on.
    static std::vector<std::pair<int, int>> RunToFinish(CUIResult& w, int limit = 2000) {
        std::vector<std::pair<int, int>> cues;
        for (int frame = 1; frame <= limit && !w.IsFinished(); ++frame) {
            Tick();
            w.Update();
            for (int cue : TakeSE()) cues.emplace_back(frame, cue);
        }
        return cues;
    }
    static float FigureOf(const CTsPlayer& p) {
        EXPECT_EQ(p.GetMotion(), 2);
        return p.GetFrame();
    }
};

TEST_F(ResultTallyTest, TheRankFollowsTheScoreRulesThresholds) {
    ScriptMgr_Init();
    ASSERT_TRUE(ScriptMgr_RunFile("../fs/script/score.lua"));
    const struct {
        uint32_t score;
        int difficulty;
        int32_t rank;
    } cases[] = {
        {0, 1, 4},      {19999, 1, 4},  {20000, 1, 3}, {39999, 1, 3},  {40000, 1, 2},
        {69999, 1, 2},  {70000, 1, 1},  {99999, 1, 1}, {100000, 1, 0}, {999999, 1, 0},
        {149999, 2, 1}, {150000, 2, 0}, {29999, 2, 4}, {30000, 2, 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CUIResult::RankFor(c.score, c.difficulty), c.rank) << c.score << " at " << c.difficulty;
    }
    ScriptMgr_Exit();
    // Without the rule every threshold reads 0: the best rank.
    EXPECT_EQ(CUIResult::RankFor(0, 1), 0);
}

TEST_F(ResultTallyTest, ATallyRollsEachFigureLandsItAndStampsTheRank) {
    ZeRandIntSetState(1234);
    const float full = FullVolume(0xC0000);
    CUIResult w;
    w.StartWith(Values(12, 12345, 1, 100));
    EXPECT_FLOAT_EQ(LastVolume(), 0.4f * full);
    EXPECT_EQ(TakeSE(), std::vector<int>{0xC0000});
    EXPECT_EQ(w.m_shown, 1);
    EXPECT_EQ(w.m_rank.GetMotion(), 2);

    // Every roll step shows figures 1 to 9 that differ from the ones before.
    int32_t last[6] = {};
    int rollSteps = 0;
    int rankFrame = -1;
    std::vector<std::pair<int, int>> cues;
    for (int frame = 1; frame <= 2000 && !w.IsFinished(); ++frame) {
        Tick();
        w.Update();
        for (int cue : TakeSE()) {
            cues.emplace_back(frame, cue);
            if (cue == 0xC0003 && w.m_state == CUIResult::kScore) {
                for (int i = 0; i < 6; ++i) {
                    const int32_t figure = int32_t(w.m_score[i].GetFrame());
                    EXPECT_GE(figure, 1);
                    EXPECT_LE(figure, 9);
                    EXPECT_NE(figure, last[i]) << "step " << rollSteps;
                    last[i] = figure;
                }
                ++rollSteps;
            }
            if (cue == 0xC0004) {
                rankFrame = frame;
                EXPECT_EQ(w.IsRankShown(), 1);
            }
        }
    }
    ASSERT_EQ(w.IsFinished(), 1);
    EXPECT_GT(rollSteps, 5);
    EXPECT_LT(rollSteps, CUIResult::kRollSteps);

    // The cue order: two panel cues, then for rings, time and score rolls each ending in a
    // landing, then the rank.
    std::vector<int> order;
    for (const auto& c : cues) {
        if (order.empty() || order.back() != c.second || c.second != 0xC0003) order.push_back(c.second);
    }
    EXPECT_EQ(order, (std::vector<int>{0xC0001, 0xC0001, 0xC0003, 0xC0002, 0xC0003, 0xC0002, 0xC0003, 0xC0002,
                                       0xC0004}));
    // The rank stamp half a second after the score landed.
    int scoreLanded = -1;
    for (const auto& c : cues) {
        if (c.second == 0xC0002) scoreLanded = c.first;
    }
    EXPECT_NEAR(rankFrame - scoreLanded, 30, 1);
    // Finished 3 s after the rank letter has played (its 20 frames at rate 1).
    EXPECT_EQ(w.IsComplete(), 1);
    EXPECT_EQ(w.m_state, uint32_t(CUIResult::kDone));

    // The real figures.
    EXPECT_EQ(FigureOf(w.m_rings[0]), 2.0f);
    EXPECT_EQ(FigureOf(w.m_rings[1]), 1.0f);
    const float score[6] = {5, 4, 3, 2, 1, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(FigureOf(w.m_score[i]), score[i]) << i;
    EXPECT_EQ(FigureOf(w.m_seconds[0]), 5.0f);
    EXPECT_EQ(FigureOf(w.m_seconds[1]), 0.0f);
    EXPECT_EQ(FigureOf(w.m_hundredths[0]), 3.0f);
    EXPECT_EQ(FigureOf(w.m_hundredths[1]), 4.0f);
    EXPECT_EQ(w.m_rank.GetMotion(), 2) << "rank 2's letter";
}

TEST_F(ResultTallyTest, GroupsWithoutAFigureSkipTheirRollAndCue) {
    const struct {
        const char* name;
        uint32_t rings, score;
        int goal, timeLeft;
        float timeBlank;   // the time digits' figure right after the start
        int landings;      // 0xC0002 cues
        bool noTimeStamp;  // the stamp took the time's place
    } cases[] = {
        {"all figures", 12, 12345, 1, 100, 8.0f, 3, false},
        {"no rings", 0, 12345, 1, 100, 8.0f, 2, false},
        {"goal missed", 12, 12345, 0, 100, 10.0f, 2, false},
        {"no time left", 12, 12345, 1, 0, 8.0f, 2, true},
        {"no score", 12, 0, 1, 100, 8.0f, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CUIResult w;
        w.StartWith(Values(c.rings, c.score, c.goal, c.timeLeft));
        TakeSE();
        // Posed blank, then the entering motion from frame 0.
        EXPECT_EQ(w.m_seconds[0].GetMotion(), 0);
        EXPECT_EQ(PictureOf(w.m_seconds[0]), fsgen::kEgDigit0 + int32_t(c.timeBlank));
        EXPECT_EQ(PictureOf(w.m_hundredths[1]), fsgen::kEgDigit0 + int32_t(c.timeBlank));
        std::map<uint32_t, int> rollsIn;
        int landings = 0;
        bool stamp = false;
        for (int frame = 0; frame < 2000 && !w.IsFinished(); ++frame) {
            Tick();
            const uint32_t state = w.m_state;
            w.Update();
            stamp = stamp || (state == CUIResult::kTime && w.m_noTime.GetFrame() > 0.0f);
            for (int cue : TakeSE()) {
                if (cue == 0xC0003) rollsIn[state] += 1;
                if (cue == 0xC0002) landings += 1;
            }
        }
        ASSERT_EQ(w.IsFinished(), 1);
        EXPECT_EQ(landings, c.landings);
        EXPECT_EQ(rollsIn[CUIResult::kRings] > 0, c.rings != 0);
        EXPECT_EQ(rollsIn[CUIResult::kScore] > 0, c.score != 0);
        EXPECT_EQ(rollsIn[CUIResult::kTime] > 0, c.goal != 0 && c.timeLeft > 0);
        EXPECT_EQ(stamp, c.noTimeStamp);
        if (c.rings == 0) {
            EXPECT_EQ(FigureOf(w.m_rings[0]), 0.0f);
        }
        if (!c.goal && c.timeLeft > 0) {
            EXPECT_EQ(PictureOf(w.m_seconds[0]), fsgen::kEgDash) << "no figures without the goal";
        }
    }
}

TEST_F(ResultTallyTest, ScoreDigitsTakeTheirPlacesWithTheSeparatorAboveThreeDigits) {
    const struct {
        uint32_t score;
        std::vector<float> x;
        int separator;
    } cases[] = {
        {0, {0}, 0},
        {7, {0}, 0},
        {999, {0, -48, -96}, 0},
        {1000, {0, -48, -96, -165}, 1},
        {999999, {0, -48, -96, -165, -213, -261}, 1},
        {5000000, {0, -48, -96, -165, -213, -261}, 1}, // capped at 999999
    };
    for (const auto& c : cases) {
        CUIResult w;
        w.StartWith(Values(1, c.score, 1, 100));
        w.Draw();
        ASSERT_EQ(w.m_drawnScoreDigits, int(c.x.size())) << c.score;
        for (size_t i = 0; i < c.x.size(); ++i) EXPECT_EQ(w.m_drawnScoreX[i], c.x[i]) << c.score << " digit " << i;
        EXPECT_EQ(w.m_drawnSeparator, c.separator) << c.score;
    }
}

TEST_F(ResultTallyTest, RestartSkipAndClosing) {
    CUIResult w;
    w.StartWith(Values(12, 500, 1, 100));
    TakeSE();
    for (int i = 0; i < 5; ++i) {
        Tick();
        w.Update();
    }
    // A second start while shown reads the new values without the opening cue.
    w.StartWith(Values(40, 900, 1, 100));
    EXPECT_EQ(Count(TakeSE(), 0xC0000), 0);
    EXPECT_EQ(w.m_values.rings, 40u);
    EXPECT_EQ(w.m_state, uint32_t(CUIResult::kEnter));

    // Skip lands the final pictures at once; a second skip changes nothing.
    w.Skip();
    EXPECT_EQ(w.IsComplete(), 1);
    EXPECT_EQ(w.m_state, uint32_t(CUIResult::kEffect));
    EXPECT_EQ(PictureOf(w.m_rings[0]), fsgen::kEgDigit0);
    EXPECT_EQ(PictureOf(w.m_rings[1]), fsgen::kEgDigit0 + 4);
    EXPECT_EQ(w.m_rings[1].GetFrame(), float(w.m_rings[1].GetFrameCount())) << "at the end of its entering motion";
    EXPECT_EQ(w.m_rank.GetMotion(), 2);
    EXPECT_EQ(w.m_rank.GetFrame(), float(w.m_rank.GetFrameCount()));
    w.m_values.rings = 7;
    w.Skip();
    EXPECT_EQ(PictureOf(w.m_rings[0]), fsgen::kEgDigit0) << "not landed again";
    // Finished 3 s after the skip.
    int frames = 0;
    while (!w.IsFinished() && frames < 400) {
        Tick();
        w.Update();
        ++frames;
    }
    EXPECT_NEAR(frames, 180, 1);

    // Show(1) plays the leaving motions and hides at the end of the first panel's (20 frames at
    // rate 2); Show(0) hides at once.
    ASSERT_EQ(w.m_shown, 1);
    w.Show(1);
    EXPECT_EQ(w.m_panel[0].GetMotion(), 1);
    EXPECT_EQ(w.m_rank.GetMotion(), 5);
    frames = 0;
    while (w.m_shown && frames < 100) {
        Tick();
        w.Update();
        ++frames;
    }
    EXPECT_NEAR(frames, 10, 1);
    CUIResult other;
    other.StartWith(Values(1, 1, 1, 100));
    other.Show(0);
    EXPECT_EQ(other.m_shown, 0);
}

} // namespace
