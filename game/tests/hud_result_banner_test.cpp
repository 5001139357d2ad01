// The result banner over the sample bank: the verdict rules as one table with the random choices
// over seeds, the place's medal, badge or digits, the arcade place picture, the verdict's leaving
// once the tally has finished (or 60 frames after the payout is done) and the place's return
// with the fanfare, and the ignored calls.
#include "endgame_support.h"

#include "rovane/rv_task.h"
#include "ui/result_banner.h"
#include "ui/ui_mgr.h"
#include "ui/widgets.h"
#include "zerith/ze_scalar.h"

#include <memory>
#include <set>

namespace {

using endgametest::EndGameTest;
using fsgen::kEgDigit0;
using fsgen::kEgSuffix0;
using fsgen::kEgVerdict0;

class ResultBannerTest : public EndGameTest {
protected:
    void TearDown() override {
        system_.reset();
        EndGameTest::TearDown();
    }
    // A UI manager with the game UI built over the loaded banks.
    void MakeManager() {
        system_ = std::make_unique<RvTaskSystem>();
        ASSERT_NE(UIMgr_Create(new RvTask(system_.get())), nullptr);
        g_CUIMgr->CreateGameUI();
        ASSERT_NE(g_CUIMgr->m_pResultBanner, nullptr);
    }
    static int Frames(CUIResultBanner& w, int n) {
        for (int i = 0; i < n; ++i) {
            Tick();
            w.Update();
        }
        return n;
    }
    template <typename F>
    static int FramesUntil(CUIResultBanner& w, F done, int limit = 1000) {
        int n = 0;
        while (!done() && n < limit) {
            Tick();
            w.Update();
            ++n;
        }
        return n;
    }
    std::unique_ptr<RvTaskSystem> system_;
};

TEST(ResultBannerRules, TheVerdictFollowsHowTheGameEnded) {
    const struct {
        int goal, cause, dash, runner, redemption, rings;
        std::set<int32_t> verdicts;
    } cases[] = {
        {0, 4, 0, 0, 0, 0, {0}},    {0, 8, 0, 0, 0, 0, {0}},    {0, 16, 1, 1, 1, 0, {0}},  {0, 512, 0, 0, 0, 0, {0}},
        {0, 32, 0, 0, 0, 0, {1}},   {0, 64, 0, 0, 0, 0, {1}},   {0, 128, 0, 0, 0, 0, {1}}, {0, 1, 0, 0, 0, 0, {7}},
        {0, 2, 0, 0, 0, 0, {6}},    {0, 0, 0, 0, 0, 0, {2}},    {0, 256, 0, 0, 0, 0, {2}}, {0, 3, 0, 0, 0, 0, {2}},
        {1, 4, 0, 1, 0, 0, {2}},    {1, 0, 0, 0, 0, 0, {2, 3}}, {1, 0, 1, 0, 1, 0, {3}},   {1, 0, 1, 1, 1, 50, {5}},
        {1, 0, 1, 1, 1, 51, {2, 3}}, {1, 0, 1, 1, 0, 10, {2, 3}},
    };
    for (const auto& c : cases) {
        CUIBannerGame game;
        game.goal = c.goal;
        game.failCause = c.cause;
        game.dash = c.dash;
        game.runner = c.runner;
        game.redemption = c.redemption;
        game.rings = c.rings;
        std::set<int32_t> seen;
        for (uint64_t seed = 1; seed <= 40; ++seed) {
            ZeRandIntSetState(seed);
            const int32_t v = CUIResultBanner::Verdict(game);
            seen.insert(v);
            ZeRandIntSetState(seed);
            EXPECT_EQ(CUIResultBanner::Verdict(game), v) << "the same seed, the same choice";
        }
        EXPECT_EQ(seen, c.verdicts) << "goal " << c.goal << " cause " << c.cause << " dash " << c.dash << " runner "
                                    << c.runner << " rings " << c.rings;
    }
}

TEST_F(ResultBannerTest, PlacesShowAsMedalsBadgesOrDigitsWithTheirSuffix) {
    const struct {
        int32_t place;
        int32_t placeMotion; // -1: the digits show instead
        int32_t badge;
        int32_t units, tens, suffix;
    } cases[] = {
        {1, 0, -1, 0, 0, 0},  {3, 2, -1, 0, 0, 0},  {4, 3, fsgen::kEgBadge4, 0, 0, 0}, {9, 3, fsgen::kEgBadge4 + 5, 0, 0, 0},
        {0, -1, -1, 0, 0, 0}, {10, -1, -1, 0, 1, 0}, {11, -1, -1, 1, 1, 0}, {13, -1, -1, 3, 1, 0},
        {19, -1, -1, 9, 1, 0}, {21, -1, -1, 1, 2, 1}, {22, -1, -1, 2, 2, 2}, {23, -1, -1, 3, 2, 3},
        {24, -1, -1, 4, 2, 0}, {99, -1, -1, 9, 9, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.place);
        CUIResultBanner w;
        w.PreparePlace(c.place, false);
        if (c.placeMotion >= 0) {
            EXPECT_EQ(w.m_place.IsVisible(), 1);
            EXPECT_EQ(w.m_place.GetMotion(), c.placeMotion);
            if (c.badge >= 0) {
                EXPECT_EQ(PictureOf(w.m_place), c.badge);
            }
            EXPECT_EQ(w.m_digits[0].IsVisible(), 0);
            EXPECT_EQ(w.m_placeDecided, 1);
        } else {
            EXPECT_EQ(w.m_place.IsVisible(), 0);
            EXPECT_EQ(PictureOf(w.m_digits[0]), kEgDigit0 + c.units);
            EXPECT_EQ(PictureOf(w.m_digits[1]), kEgDigit0 + c.tens);
            EXPECT_EQ(PictureOf(w.m_digits[2]), kEgSuffix0 + c.suffix);
            EXPECT_EQ(w.m_placeDecided, 0);
        }
    }
}

TEST_F(ResultBannerTest, AnArcadeVerdictLeavesOnceTheTallyHasFinishedAndThePlaceComesBack) {
    MakeManager();
    CUIResultBanner& w = *g_CUIMgr->m_pResultBanner;
    w.Start(0);
    // No goal and no runner: the verdict of an unknown cause.
    EXPECT_EQ(w.m_verdict, 2);
    EXPECT_EQ(PictureOf(w.m_banner), kEgVerdict0 + 2);
    w.SetDashFlag();
    w.Start(0); // ignored while active
    EXPECT_EQ(w.m_verdict, 2);
    Frames(w, 100);
    EXPECT_EQ(w.m_phase, 1) << "holds until the tally has finished";
    g_CUIMgr->m_pResult->m_finished = 1;
    Frames(w, 1);
    EXPECT_EQ(w.m_phase, 3);
    EXPECT_EQ(w.m_banner.GetMotion(), 1);
    // The banner leaves (20 frames at rate 2), then comes back with the place.
    EXPECT_NEAR(FramesUntil(w, [&] { return w.m_verdict == CUIResultBanner::kPlaceVerdict; }), 11, 1);
    EXPECT_EQ(w.m_active, 1);
    EXPECT_EQ(w.m_rankingMode, 1);
    EXPECT_EQ(PictureOf(w.m_banner), kEgVerdict0 + 9) << "the arcade place picture";
    TakeSE();
    // 10 frames of waiting, 20 before the place, then its 20 frames at rate 2 and the fanfare.
    const int n = FramesUntil(w, [&] { return w.IsFanfarePlayed() != 0; });
    EXPECT_NEAR(n, 10 + 20 + 10, 2);
    EXPECT_EQ(TakeSE(), std::vector<int>{0x90007});
    Frames(w, 200);
    EXPECT_TRUE(TakeSE().empty()) << "the fanfare plays once";
    EXPECT_EQ(w.m_active, 1) << "the place stays until the game closes it";
    // The game manager's close: away for good.
    UIMgr_ResultBannerLeave(1, 1);
    EXPECT_NEAR(FramesUntil(w, [&] { return w.m_active == 0; }), 10 + 11, 2);
    // Now the fanfare has played, showing the place at once does nothing.
    w.ShowPlaceNow();
    EXPECT_TRUE(TakeSE().empty());
}

TEST_F(ResultBannerTest, ARedemptionVerdictWaitsForThePayoutThenSixtyFrames) {
    SetGameMode(0);
    MakeManager();
    CUIResultBanner& w = *g_CUIMgr->m_pResultBanner;
    w.Start(0);
    EXPECT_EQ(PictureOf(w.m_banner), kEgVerdict0 + 2);
    Frames(w, 100);
    EXPECT_EQ(w.m_phase, 1);
    EXPECT_EQ(w.m_waitingForPayout, 1);
    g_CUIMgr->m_pPayOut->m_done = 1;
    Frames(w, 1);
    EXPECT_EQ(w.m_waitingForPayout, 0);
    EXPECT_NEAR(FramesUntil(w, [&] { return w.m_phase != 1; }), 60, 1);
    EXPECT_EQ(w.m_phase, 3);
}

TEST_F(ResultBannerTest, ShowingThePlaceNowPosesItsFinalPicturesWithTheFanfare) {
    CUIResultBanner w;
    w.Start(0);
    w.ShowPlaceNow();
    EXPECT_EQ(TakeSE(), std::vector<int>{0x90007});
    EXPECT_EQ(w.m_verdict, CUIResultBanner::kPlaceVerdict);
    EXPECT_EQ(w.m_banner.GetMotion(), 0);
    EXPECT_EQ(w.m_banner.GetFrame(), float(w.m_banner.GetFrameCount()));
    EXPECT_EQ(PictureOf(w.m_banner), kEgVerdict0 + 9);
    EXPECT_EQ(w.m_digits[0].GetFrame(), float(w.m_digits[0].GetFrameCount())) << "entered";
    EXPECT_EQ(w.m_phase, 1);
    w.ShowPlaceNow();
    EXPECT_TRUE(TakeSE().empty());
    Frames(w, 100);
    EXPECT_TRUE(TakeSE().empty()) << "no second fanfare";
    // Leave without playing: gone at once.
    w.Leave(1, 0);
    EXPECT_EQ(w.m_active, 0);
}

} // namespace
