// The ranking board over the sample bank 95 and fixture tables in the ranking record: the reveal
// from row 9 up, the score digits and separator, blank initials, the own row, the new place's
// highlight and medal, SetNewPlace's range, SkipIntro once, the fade-in cue on every call and a
// score above six digits kept to its six low digits.
#include "hud45_support.h"

#include "cabinet/backup_mgr.h"
#include "sample_screens.h"
#include "sound/sound_mgr.h"
#include "ui/ranking_board.h"

#include <cstring>
#include <memory>

namespace {

using hud45::SpriteBankTest;

constexpr int kTables = 76;
constexpr int kBest = 16;

class RankingBoardTest : public SpriteBankTest {
protected:
    void SetUp() override {
        SpriteBankTest::SetUp();
        BackupMgr_Create(640, 480);
        SoundMgr_Init();
        for (int h = 13; h < 16; ++h) g_pSoundMgr->handleReserved[h] = 1;
        g_pSoundMgr->seBankCueSheet[15] = 150;
        g_pSoundMgr->seBankCueSheet[9] = 90;
        ASSERT_TRUE(LoadBank(95, fsgen::ScreenBankImage(95)));
    }
    void TearDown() override {
        SoundMgr_Exit();
        BackupMgr_Destroy();
        SpriteBankTest::TearDown();
    }
    static void PutEntry(int offset, const RankingEntry& e) {
        std::memcpy(BackupMgr_GetRankingRecord() + offset, &e, sizeof e);
    }
    static void PutRow(int zone, int row, const RankingEntry& e) { PutEntry(kTables + 200 * zone + 20 * row, e); }
    // Requests of `cue` kept on the automatic handles since the last call.
    static int Played(int cue) {
        int n = 0;
        for (int h = 13; h < 16; ++h) {
            SoundRequest& r = g_pSoundMgr->lastRequest[h];
            n += r.cueSheetId == g_pSoundMgr->seBankCueSheet[(cue >> 16) & 0xF] && r.cueIndex == (cue & 0xFFFF);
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
        uint32_t letters[3];
        int digits; // shown digit players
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
        for (int u = 0; u < 5; ++u) Step(board);
        EXPECT_EQ(board.m_rowShown[9 - k], 1) << k;
        if (k < 9) {
            EXPECT_EQ(board.m_rowShown[8 - k], 0) << k;
        }
    }
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        int shown = 0;
        for (int k = 0; k < 6; ++k) {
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

} // namespace
