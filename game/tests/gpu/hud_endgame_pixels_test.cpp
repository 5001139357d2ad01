// The end-of-game widgets drawn on the OpenGL device from the generated banks 46, 88 and 101 in
// the 1080 x 1920 design space: each read-back pixel shows the sample picture (its colour in the
// end-game table) that the widget's state asks for at that place.
#include "app/data_mgr.h"
#include "common/lwk_math.h"
#include "app/frame_timer.h"
#include "app/job_mgr.h"
#include "cabinet/backup_mgr.h"
#include "cabinet/ticket.h"
#include "oxmere/ox_debug.h"
#include "platform/os.h"
#include "render/env_mgr.h"
#include "render/game_framework.h"
#include "sample_endgame.h"
#include "ui/fireworks.h"
#include "ui/jackpot.h"
#include "ui/payout.h"
#include "ui/result_banner.h"
#include "ui/result_tally.h"
#include "ui/section_bar.h"
#include "zerith/ze_camera.h"
#include "zerith/ze_env.h"
#include "zerith/ze_scalar.h"
#include "zerith/ze_screen.h"

#include "../bank_folder_support.h"
#include "gl_pixels_support.h"
#include "sprite_env_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace fsgen;

constexpr uint32_t kWidth = 1080;
constexpr uint32_t kHeight = 1920;
// Opaque black. The comparisons mask off alpha, so an untouched pixel reads as 0.
constexpr uint32_t kBackground = 0xFF000000u;

// Each test puts a widget into a known state, advances it with Tick and Update where its state
// depends on time, and calls Draw, which leaves the finished frame in pixels_ for ExpectSpots or
// At to compare. Pixels therefore belong to the latest Draw, and a change to the widget shows only
// after another one.
class EndGamePixels : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(gl_.device, nullptr);
        ASSERT_EQ(library_.result, 1);
        // The clock is pinned before the stopwatch restarts, so the stopwatch begins on test time;
        // TearDown likewise clears the test clock before restarting it.
        plat::TestClockSet(1000000000000ull);
        OxStopwatchInit0();
        OxStopwatchStart0();
        ASSERT_NO_FATAL_FAILURE(sprites_.Open(float(kWidth), float(kHeight)));
        BackupMgr_Create(int(kWidth), int(kHeight));
        // Zeroing has to come before SetGameMode, which writes into this same record.
        std::memset(BackupMgr_GetSettingsRecord(), 0, kBackupSettingsRecordSize);
        SetGameMode(1);
        // A fatal failure inside a helper returns only from that helper, so the wrapper is what
        // stops SetUp here.
        ASSERT_NO_FATAL_FAILURE(banks_.Open("/tmp/hudendgame_XXXXXX", {46, 88, 101}));
    }
    void TearDown() override {
        banks_.Close();
        BackupMgr_Destroy();
        sprites_.Close();
        plat::TestClockClear();
        OxStopwatchInit0();
        OxStopwatchStart0();
    }
    // The mode is a 32-bit value at byte 16 of the settings record: 1 is arcade play, 0 redemption
    // play. Tests that need redemption play must set it themselves, as SetUp leaves 1.
    static void SetGameMode(int32_t mode) { std::memcpy(BackupMgr_GetSettingsRecord() + 16, &mode, sizeof mode); }
    // Moves only the clock; a widget advances when its Update is called afterwards, so the loops
    // pair the two.
    static void Tick() { plat::TestClockAdvance(16666667ull); }
    // Clears the frame, runs `draw` into environment 52, reads the frame back and starts the next.
    void Draw(const std::function<void()>& draw) {
        gl_.device->Clear(0, nullptr, plat::kGfxClearTarget | plat::kGfxClearZBuffer, kBackground, 1.0f, 0);
        draw();
        // The flush must come between the widget's draw and the read-back, as it submits what was
        // gathered in the environment.
        EnvMgr_Flush(ENV_ID_UISpr2);
        pixels_ = gl_.Pixels();
        glpixels::NextFrame();
    }
    // Rows are stored one after another, so (540, 420) is element 420 * 1080 + 540 = 454140. There
    // is no bounds check: both coordinates must lie inside the frame.
    uint32_t At(int x, int y) const { return pixels_[size_t(y) * kWidth + size_t(x)] & 0xFFFFFFu; }
    static uint32_t Colour(int32_t picture) { return EndGamePictureColor(picture) & 0xFFFFFFu; }
    struct Spot {
        const char* what;
        int x, y;
        int32_t picture; // -1: the background
    };
    void ExpectSpots(const std::vector<Spot>& spots) const {
        for (const Spot& s : spots) {
            const uint32_t want = s.picture < 0 ? (kBackground & 0xFFFFFFu) : Colour(s.picture);
            // A non-fatal check, so one wrong spot does not hide the results of the others.
            EXPECT_EQ(At(s.x, s.y), want) << s.what << " at " << s.x << "," << s.y << std::hex << " read " << At(s.x, s.y)
                                          << " want " << want;
        }
    }

    // Members are built in this order and destroyed in reverse, so the device outlives the
    // library, sprites and banks declared after it.
    glpixels::GlDevice gl_{"EndGamePixels", "endgame", kWidth, kHeight, 65536};
    rendertest::Library library_;
    glpixels::SpriteEnv sprites_;
    banktest::BankFolder banks_;
    std::vector<uint32_t> pixels_;
};

TEST_F(EndGamePixels, TheTallyShowsItsFiguresAndTheRankLetterWhereTheyLand) {
    CUIResult w;
    CUIResultValues v;
    v.rings = 12;
    v.score = 12345;
    // Counted in hundredths: 6543 is 65.43 s, hence the 3 and the 5 expected below.
    v.time = 6543;
    v.timeLeft = 100;
    v.goal = 1;
    v.rank = 2;
    v.character = 3;
    v.zone = 1;
    w.StartWith(v);
    Draw([&] { w.Draw(); });
    ExpectSpots({{"the panel", 540, 420, kEgTallyPanel}, {"rank not yet stamped", 540, 1180, kEgRank0 + 2}});
    // Brings the tally to its final figures without any clock ticks or updates.
    w.Skip();
    Draw([&] { w.Draw(); });
    // Figures are laid out leftwards from the units at x = 860. Plain neighbours stand 48 apart,
    // but the score's hundreds and thousands are 165 - 96 = 69 apart to make room for the
    // separator at 730.
    ExpectSpots({
        {"rank letter", 540, 1180, kEgRank0 + 2},
        {"runner", 780, 520, kEgChar0 + 3},
        {"zone", 300, 520, kEgZone0 + 1},
        {"score units", 860, 1040, kEgDigit0 + 5},
        {"score hundreds", 860 - 96, 1040, kEgDigit0 + 3},
        {"score thousands", 860 - 165, 1040, kEgDigit0 + 2},
        {"score ten thousands", 860 - 213, 1040, kEgDigit0 + 1},
        {"separator", 730, 1040, kEgSeparator},
        {"rings units", 860, 880, kEgDigit0 + 2},
        {"rings tens", 812, 880, kEgDigit0 + 1},
        {"hundredths", 860, 960, kEgDigit0 + 3},
        {"seconds", 860 - 117, 960, kEgDigit0 + 5},
    });
    w.Show(0);
    Draw([&] { w.Draw(); });
    ExpectSpots({{"hidden", 540, 1180, -1}, {"hidden", 540, 420, -1}});
}

TEST_F(EndGamePixels, TheBannerShowsTheVerdictThenThePlace) {
    CUIResultBanner w;
    w.Start(0);
    Draw([&] { w.Draw(); });
    ExpectSpots({{"verdict of an unknown cause", 540, 300, kEgVerdict0 + 2}, {"no place yet", 548, 500, -1}});
    // Without a score task the place reads 99: two nines and the common suffix.
    w.ShowPlaceNow();
    Draw([&] { w.Draw(); });
    ExpectSpots({{"arcade place picture", 540, 300, kEgVerdict0 + 9},
                 {"units", 548, 500, kEgDigit0 + 9},
                 {"tens", 500, 500, kEgDigit0 + 9},
                 {"suffix", 600, 500, kEgSuffix0}});
}

TEST_F(EndGamePixels, ThePayoutShowsItsStoppedRollersAndTheCountedTotal) {
    SetGameMode(0);
    // The queue is created before the manager and destroyed after it; the inner block makes the
    // widget go before both.
    TicketQueue_Create();
    TicketMgr_Create();
    TicketMgr_AddTickets(1234);
    {
        CUIPayOut w;
        w.FadeIn();
        // The cap turns a payout that never finishes into a failed assertion instead of an endless
        // loop.
        for (int i = 0; i < 1000 && !w.IsDone(); ++i) {
            Tick();
            w.Update();
        }
        ASSERT_EQ(w.IsDone(), 1);
        Draw([&] { w.Draw(); });
        // The rollers and the running count must agree on 1234, and any total but one takes the
        // plural label.
        ExpectSpots({
            {"plural label", 540, 1180, kEgLabelMany},
            {"roller units", 900, 1000, kEgDigit0 + 4},
            {"roller tens", 900 - 221, 1000, kEgDigit0 + 3},
            {"roller hundreds", 900 - 447, 1000, kEgDigit0 + 2},
            {"roller thousands", 900 - 675, 1000, kEgDigit0 + 1},
            {"count units", 860, 1280, kEgDigit0 + 4},
            {"count thousands", 860 - 255, 1280, kEgDigit0 + 1},
            {"title", 540, 780, kEgPayTitle},
        });
    }
    TicketMgr_Destroy();
    TicketQueue_Destroy();
}

TEST_F(EndGamePixels, TheSectionBarEndsOnTheGoalWithTheFaceAtTheTarget) {
    CUISectionBar w;
    CUISectionProgress goal;
    goal.goal = 1;
    w.StartWith(goal);
    for (int i = 0; i < 2000 && !w.IsFinished(); ++i) {
        Tick();
        w.Update();
    }
    ASSERT_EQ(w.IsFinished(), 1);
    // One further frame runs after the finish is reported, so the picture shows the settled bar.
    Tick();
    w.Update();
    Draw([&] { w.Draw(); });
    ExpectSpots({{"face at the goal", 925, 320, kEgFace0}, {"goal animation", 300, 320, kEgBarGoal}});
    // Takes effect on the next draw, with no update between.
    w.Finish(0);
    Draw([&] { w.Draw(); });
    ExpectSpots({{"removed", 300, 320, -1}});
}

TEST_F(EndGamePixels, TheJackpotShowsItsDigitsOnlyInRedemptionPlay) {
    SetGameMode(0);
    {
        CUIJackpot w;
        w.FadeInWith(1234);
        Draw([&] { w.Draw(); });
        ExpectSpots({{"units", 840, 1000, kEgDigit0 + 4},
                     {"tens", 640, 1000, kEgDigit0 + 3},
                     {"thousands", 240, 1000, kEgDigit0 + 1},
                     {"top layer", 540, 760, kEgJackpotTop}});
    }
    // The first widget is already destroyed, and Draw clears the frame, so no digit from
    // redemption play can linger at the spot checked below.
    SetGameMode(1);
    CUIJackpot w;
    w.FadeInWith(1234);
    Draw([&] { w.Draw(); });
    ExpectSpots({{"the panel instead of a digit", 840, 1000, kEgJackpotPanel}});
}

TEST_F(EndGamePixels, FireworksDrawOnlyOnceStartedAtEachBurstsPlace) {
    // Both generators are seeded before the widget is built, so its random choices repeat from run
    // to run. The checks read places and colours back from the widget instead of fixing them here.
    LwkSeedRandom(3);
    ZeRandIntSetState(3);
    CUIFireWork w;
    Draw([&] { w.Draw(); });
    ExpectSpots({{"nothing before the start", int(w.m_x[0]), int(w.m_y[0]), -1}});
    w.Start();
    Tick();
    w.Update();
    Draw([&] { w.Draw(); });
    for (int k = 0; k < CUIFireWork::kBursts; ++k) {
        // The innermost layer on top, its picture scaled by the burst's colour.
        const uint32_t read = At(int(w.m_x[k]), int(w.m_y[k]));
        const uint32_t layer = Colour(kEgBurst0 + 2);
        const CTsPlayer& c = w.m_players[k][2];
        const float scale[3] = {c.GetColorR(), c.GetColorG(), c.GetColorB()};
        for (int ch = 0; ch < 3; ++ch) {
            // Shifts of 16, 8 and 0 pick red, green and blue. A scale above 1 counts as 1: a
            // channel of 200 gives 100 at scale 0.5 and stays 200 at 1.5.
            const int want = std::min(255, int(float((layer >> (16 - 8 * ch)) & 0xFF) * std::min(scale[ch], 1.0f)));
            // The margin of 3 absorbs rounding in the blend, which the truncation above need not
            // match.
            EXPECT_NEAR(int((read >> (16 - 8 * ch)) & 0xFF), want, 3) << "burst " << k << " channel " << ch;
        }
        // The outer layer shows around it.
        EXPECT_NE(At(int(w.m_x[k]) + 80, int(w.m_y[k])), kBackground & 0xFFFFFFu) << "burst " << k;
    }
}

} // namespace
