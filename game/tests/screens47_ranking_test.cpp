// The high-score table over the sample bank 75: digits, separator and letters where they go,
// the pages through the zones, the redemption values centred. The ranking board over the sample
// bank 95 and fixture tables in the ranking record: the reveal
// from row 9 up, the score digits and separator, blank initials, the own row, the new place's
// highlight and medal, SetNewPlace's range, SkipIntro once, the fade-in cue on every call and a
// score above six digits kept to its six low digits.
#include "hud45_support.h"

#include "cabinet/backup_mgr.h"
#include "sample_screens.h"
#include "sound/sound_mgr.h"
#include "ui/cross_fade.h"
#include "ui/high_score.h"
#include "ui/ranking_board.h"

#include <cstring>
#include <memory>
#include <vector>

#include "sound_support.h"

namespace {

using hud45::SpriteBankTest;

// Checks the ranking board, the arcade and redemption high-score tables and the cross-fade manager
// through one shared fixture. Tests that need scores write raw entries into the ranking record
// first and build the widget afterwards, then run it and read its members. The record holds one
// best entry per zone from byte 16, then ten rows of 20 bytes per zone from byte 76, and the
// redemption value at byte 680. Sound is checked through the last request left on each automatic
// handle.
constexpr int kTables = 76;
constexpr int kBest = 16;

class RankingBoardTest : public SpriteBankTest {
protected:
    void SetUp() override {
        SpriteBankTest::SetUp();
        BackupMgr_Create(640, 480);
        SoundTest_Init();
        SoundTest_ClearFilters();
        for (int h = 13; h < 16; ++h) g_pSoundMgr->m_iHandleReserved[h] = 1;
        // Banks 15 and 9 get different sheet ids, so Played can tell their cues apart.
        g_pSoundMgr->m_SeBanks[15].cueSheetId = 150;
        g_pSoundMgr->m_SeBanks[9].cueSheetId = 90;
        ASSERT_TRUE(LoadBank(95, fsgen::ScreenBankImage(95)));
        ASSERT_TRUE(LoadBank(75, fsgen::ScreenBankImage(75)));
    }
    void TearDown() override {
        SoundTest_Exit();
        BackupMgr_Destroy();
        SpriteBankTest::TearDown();
    }
    static void PutEntry(int offset, const RankingEntry& e) {
        std::memcpy(BackupMgr_GetRankingRecord() + offset, &e, sizeof e);
    }
    // Zone 1, row 9 lands at 76 + 200 + 180 = byte 456; a zone's 200 bytes are its ten rows.
    static void PutRow(int zone, int row, const RankingEntry& e) { PutEntry(kTables + 200 * zone + 20 * row, e); }
    // Requests of `cue` kept on the automatic handles since the last call.
    static int Played(int cue) {
        int n = 0;
        for (int h = 13; h < 16; ++h) {
            SoundRequest& r = g_pSoundMgr->m_LastRequest[h];
            // Bits 16 to 19 of a cue pick the sound bank and the low 16 bits the cue within its
            // sheet; 0xF0003 would match a request for sheet 150, index 3.
            n += r.cueSheetId == g_pSoundMgr->m_SeBanks[(cue >> 16) & 0xF].cueSheetId && r.cueIndex == (cue & 0xFFFF);
            // Cleared whether or not it matched, so asking for one cue also discards the requests
            // for others. A handle keeps a single request, so at most three can be counted.
            r = SoundRequest{};
        }
        return n;
    }
    void Step(CUIRankingBoard& b) {
        Tick();
        b.Update();
        b.Draw();
        ZeEnvEndFrameAll();
    }
};

TEST_F(RankingBoardTest, RowsShowFromTheBottomUpWithTheirDigitsSeparatorsAndInitials) {
    const struct {
        uint32_t score;
        // Letters count from 0 for A; 26 is a blank, whose player stays hidden.
        uint32_t letters[3];
        int digits; // shown digit players
        // 1 from four digits up: 999 has no separator, 1000 has one.
        int separator;
    } rows[] = {
        {0, {0, 1, 2}, 1, 0},        {999, {26, 26, 26}, 3, 0}, {1000, {25, 26, 3}, 4, 1},
        {123456, {1, 1, 1}, 6, 1},   {9999999, {2, 2, 2}, 6, 1}, // damaged: the six low digits
        {5, {3, 3, 3}, 1, 0},        {10, {4, 4, 4}, 2, 0},     {100, {5, 5, 5}, 3, 0},
        {10000, {6, 6, 6}, 5, 1},    {7, {7, 7, 7}, 1, 0},
    };
    for (int i = 0; i < 10; ++i) {
        PutRow(1, i, RankingEntry{{rows[i].letters[0], rows[i].letters[1], rows[i].letters[2]}, rows[i].score, 0});
    }
    // The best entry sits outside the row table, at byte 36 for zone 1. Its score differs from all
    // ten rows, so a mix-up would show.
    PutEntry(kBest + 20 * 1, RankingEntry{{7, 8, 26}, 4321, 1});
    CUIRankingBoard board(1);
    board.Update();
    EXPECT_EQ(board.m_state, 0) << "nothing until faded in";
    board.FadeIn();
    Step(board);
    EXPECT_EQ(board.m_state, 1);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(board.m_rowShown[i], i == 9 ? 1 : 0) << i;
    }
    // Row 9 - k appears at update 5k after the first.
    for (int k = 1; k <= 9; ++k) {
        // Five updates per row, so row 0 comes up 45 updates after row 9.
        for (int u = 0; u < 5; ++u) Step(board);
        EXPECT_EQ(board.m_rowShown[9 - k], 1) << k;
        // At k = 9 no row is left above, and 8 - k would be index -1.
        if (k < 9) {
            EXPECT_EQ(board.m_rowShown[8 - k], 0) << k;
        }
    }
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        int shown = 0;
        for (int k = 0; k < 6; ++k) {
            // Digit players lie in one flat array, six per row: row 4 owns 24 to 29. The initials
            // below are laid out the same way, three per row.
            const CTsPlayer& digit = board.m_rowDigits[i * 6 + k];
            if (digit.IsVisible()) {
                ++shown;
            }
        }
        EXPECT_EQ(shown, rows[i].digits);
        EXPECT_EQ(board.m_rowSeparators[i].IsVisible(), rows[i].separator);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(board.m_rowInitials[i * 3 + k].IsVisible(), rows[i].letters[k] != 26 ? 1 : 0) << k;
        }
    }
    EXPECT_EQ(CUIRankingBoard::ScoreDigitCount(4294967295u), 6);
    // The own row: the best entry of the zone.
    EXPECT_EQ(board.m_own.score, 4321u);
    EXPECT_EQ(board.m_ownSeparator.IsVisible(), 1);
    EXPECT_EQ(board.m_ownInitials[2].IsVisible(), 0);
}

// Each place gets a fresh board: 1 and 3 light both highlights and loop one medal, 4 and 10 light
// the highlights alone, and 0 stands for no new place.
TEST_F(RankingBoardTest, NewPlacesHighlightTheirRowAndLoopTheirMedalWithoutAFanfareOutsideAGame) {
    const struct {
        uint32_t place;
        bool highlight;
        int medal; // 0 none
    } cases[] = {{0, false, 0}, {1, true, 1}, {3, true, 3}, {4, true, 0}, {10, true, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.place);
        CUIRankingBoard board(0);
        board.SetNewPlace(c.place);
        // With 3 already set, neither 0 nor 11 replaces it, so a place cannot be cleared by
        // passing 0.
        board.SetNewPlace(0);  // out of range: kept
        board.SetNewPlace(11); // kept
        EXPECT_EQ(board.m_newPlace, c.place);
        board.FadeIn();
        EXPECT_EQ(Played(CUIRankingBoard::kFadeInCue), 1);
        for (int u = 0; u < 200 && board.m_state != 2; ++u) Step(board);
        ASSERT_EQ(board.m_state, 2);
        EXPECT_EQ(board.m_highlights[0].IsVisible() == 1, c.highlight);
        EXPECT_EQ(board.m_highlights[1].IsVisible() == 1, c.highlight);
        EXPECT_EQ(Played(CUIRankingBoard::kFanfareCue), 0) << "the fanfare plays only in a game";
        for (int m = 0; m < 3; ++m) {
            // Medals are indexed from 0: place 3 loops m_medals[2] and the other two stay on
            // motion 0.
            EXPECT_EQ(board.m_medals[m].GetMotion(), m + 1 == c.medal ? 1 : 0) << m;
        }
        for (int u = 0; u < 100 && !board.IsIntroDone(); ++u) Step(board);
        EXPECT_EQ(board.IsIntroDone(), 1);
    }
}

TEST_F(RankingBoardTest, SkipIntroActsOnceAndEveryFadeInPlaysItsCue) {
    CUIRankingBoard board(2);
    board.SetNewPlace(2);
    board.FadeIn();
    board.FadeIn();
    EXPECT_EQ(Played(CUIRankingBoard::kFadeInCue), 2);
    Step(board);
    board.SkipIntro();
    EXPECT_EQ(board.m_state, 2);
    EXPECT_EQ(board.IsIntroDone(), 1);
    EXPECT_EQ(board.m_allShown, 1);
    EXPECT_EQ(board.m_highlights[0].IsVisible(), 1);
    EXPECT_EQ(board.m_medals[1].GetMotion(), 1);
    // A second skip changes nothing, the medal's loop included.
    board.m_medals[1].SetMotion(0);
    board.SkipIntro();
    EXPECT_EQ(board.m_medals[1].GetMotion(), 0);
    board.FadeOut();
    EXPECT_EQ(board.m_shown, 0);
}

using HighScoreTest = RankingBoardTest;

TEST_F(HighScoreTest, ArcadeDigitsSeparatorAndLettersSitWhereTheyShouldAndBlanksAreNotDrawn) {
    const struct {
        uint32_t score;
        uint32_t letters[3];
        // Offsets run leftwards from the units digit, 70 apart, with 45 more after the third for
        // the separator, so the fourth is at -140 - 70 - 45 = -255.
        std::vector<float> digitX;
        int separator;
        // Slots are 105 apart, starting at -20. A blank keeps its slot, so the lone middle letter
        // of the third case stays at -125.
        std::vector<float> letterX;
    } cases[] = {
        {999, {0, 1, 2}, {0, -70, -140}, 0, {-20, -125, -230}},
        {1000, {26, 26, 26}, {0, -70, -140, -255}, 1, {}},
        {0, {26, 4, 26}, {0}, 0, {-125}},
        {123456, {1, 2, 3}, {0, -70, -140, -255, -325, -395}, 1, {-20, -125, -230}},
        {4000000000u, {1, 2, 3}, {0, -70, -140, -255, -325, -395}, 1, {-20, -125, -230}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.score);
        PutRow(0, 0, RankingEntry{{c.letters[0], c.letters[1], c.letters[2]}, c.score, 2});
        // Built after the entry is written; a new table opens on zone 0's first page, which shows
        // row 0.
        CUIHighScoreArcade table;
        table.Update();
        table.Draw();
        ASSERT_EQ(table.m_drawnDigits, int(c.digitX.size()));
        for (size_t i = 0; i < c.digitX.size(); ++i) {
            EXPECT_EQ(table.m_drawnDigitX[i], c.digitX[i]) << i;
        }
        EXPECT_EQ(table.m_drawnSeparator, c.separator);
        ASSERT_EQ(table.m_drawnLetters, int(c.letterX.size()));
        for (size_t i = 0; i < c.letterX.size(); ++i) {
            EXPECT_EQ(table.m_drawnLetterX[i], c.letterX[i]) << i;
        }
        ZeEnvEndFrameAll();
    }
}

// Each zone has two pages, 0 for the table's top row and 1 for the best entry. Scores 100 to 102
// and 200 to 202 tell all six pages apart.
TEST_F(HighScoreTest, FiveSwitchingLeavesPageThroughTheZonesThenTheTableLeavesForGood) {
    for (int zone = 0; zone < 3; ++zone) {
        PutRow(zone, 0, RankingEntry{{0, 0, 0}, 100u + uint32_t(zone), 0});
        PutEntry(kBest + 20 * zone, RankingEntry{{1, 1, 1}, 200u + uint32_t(zone), 0});
    }
    CUIHighScoreArcade table;
    std::vector<int> zones = {table.GetZone()};
    std::vector<int> pages = {table.m_page};
    std::vector<uint32_t> scores = {table.m_records[table.m_page].score};
    for (int call = 0; call < 6; ++call) {
        for (int f = 0; f < 210; ++f) {
            Tick();
            table.Update();
        }
        table.Leave(call < 5 ? 1 : 0);
        // A second Leave while leaving changes nothing, the switch flag included.
        table.Leave(call < 5 ? 0 : 1);
        EXPECT_EQ(table.m_switchRequested, call < 5 ? 1 : 0);
        const int step = table.m_step;
        // On the last call the step must not change, so the loop runs its full 200 frames before
        // the test concludes that no page follows.
        for (int f = 0; f < 200 && table.m_step == step; ++f) {
            Tick();
            table.Update();
        }
        if (call < 5) {
            zones.push_back(table.GetZone());
            pages.push_back(table.m_page);
            scores.push_back(table.m_records[table.m_page].score);
        } else {
            EXPECT_EQ(table.m_step, step) << "no page after the last leave";
            EXPECT_EQ(table.m_frame.GetMotion(), 1);
        }
    }
    EXPECT_EQ(zones, (std::vector<int>{0, 0, 1, 1, 2, 2}));
    EXPECT_EQ(pages, (std::vector<int>{0, 1, 0, 1, 0, 1}));
    EXPECT_EQ(scores, (std::vector<uint32_t>{100, 200, 101, 201, 102, 202}));
}

TEST_F(HighScoreTest, RedemptionValuesAreCentredOnTheThreeDigitField) {
    const struct {
        uint32_t value;
        // Digits are 70 apart and shift left by 35 for each one short of three: 12 has its units
        // at -35 and its tens at -105, centred on -70. 123456 is held to three digits.
        std::vector<float> x;
    } cases[] = {{5, {-70}}, {12, {-35, -105}}, {0, {-70}}, {999, {0, -70, -140}}, {123456, {0, -70, -140}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // The value is a bare 32-bit word beyond the row tables, which end at byte 676.
        std::memcpy(BackupMgr_GetRankingRecord() + 680, &c.value, sizeof c.value);
        CUIHighScoreRedemption table;
        table.Draw();
        ASSERT_EQ(table.m_drawnDigits, int(c.x.size()));
        for (size_t i = 0; i < c.x.size(); ++i) {
            EXPECT_EQ(table.m_drawnDigitX[i], c.x[i]) << i;
        }
        ZeEnvEndFrameAll();
    }
}

using CrossFadeTest = RankingBoardTest;

TEST_F(CrossFadeTest, EveryCallAnswersZeroWithoutTheInstanceAndTheInstanceMakesItsTarget) {
    // No manager exists yet, so Start, Stop and SetOpacity return 0; with one in place the same
    // calls return 1.
    EXPECT_EQ(CrossFade_Start(), 0);
    EXPECT_EQ(CrossFade_Stop(), 0);
    EXPECT_EQ(CrossFade_SetOpacity(0.5f), 0);
    EXPECT_EQ(CrossFade_IsActive(), 0);
    EXPECT_EQ(CrossFade_Create(nullptr), nullptr);

    RvTaskSystem system;
    struct Holder : RvTask {
        explicit Holder(RvTaskSystem* s) : RvTask(s) {}
    };
    auto* holder = new Holder(&system);
    CCrossFadeMgr* fade = CrossFade_Create(holder);
    ASSERT_NE(fade, nullptr);
    EXPECT_EQ(g_CCrossFadeMgr, fade);
    EXPECT_NE(EnvMgr_GetEnvView(CCrossFadeMgr::kEnv), nullptr);
    EXPECT_EQ(CrossFade_IsActive(), 0);
    EXPECT_EQ(CrossFade_Start(), 1);
    EXPECT_EQ(CrossFade_IsActive(), 1);
    EXPECT_EQ(fade->m_opacity, 1.0f);
    EXPECT_EQ(CrossFade_SetOpacity(0.5f), 1);
    EXPECT_EQ(fade->m_opacity, 0.5f);
    system.RunDraw(); // draws the captured frame over the game environment
    ZeEnvEndFrameAll();
    EXPECT_EQ(CrossFade_Stop(), 1);
    EXPECT_EQ(CrossFade_IsActive(), 0);
    // Ending the parent task takes the manager with it; the global is null once the sweep has run.
    holder->Kill();
    system.Sweep();
    EXPECT_EQ(g_CCrossFadeMgr, nullptr);
}

} // namespace
