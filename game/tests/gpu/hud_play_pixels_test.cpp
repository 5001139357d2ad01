// The in-play HUD on the OpenGL device over the generated banks 45, 46 and 81, in the 1080 x 1920
// design space, driven as a run drives it and read back while each widget is up: the score
// task's gauge burning down on a dash and filling by the rings, its pop-ups and the sparkles
// that end at the ring counter in both play kinds; the UI manager's character intro, the distance
// prompt moving phase by phase and the boss intro and result with the boss points; a track
// sign and gesture prompt, the gesture HUD, the boss call-out and the reticule.
#include "app/data_mgr.h"
#include "app/event_dispatch.h"
#include "app/frame_timer.h"
#include "app/job_mgr.h"
#include "app/pause_mgr.h"
#include "app/score.h"
#include "app/script_mgr.h"
#include "cabinet/backup_mgr.h"
#include "oxmere/ox_debug.h"
#include "platform/os.h"
#include "render/env_mgr.h"
#include "render/game_framework.h"
#include "rovane/rv_task.h"
#include "sample_sprites.h"
#include "track/background_mgr.h"
#include "ui/boss_widgets.h"
#include "ui/gesture_widgets.h"
#include "ui/ui_mgr.h"
#include "ui/widgets.h"
#include "zerith/ze_camera.h"
#include "zerith/ze_env.h"
#include "zerith/ze_scalar.h"
#include "zerith/ze_screen.h"

#include "../bank_folder_support.h"
#include "gl_pixels_support.h"
#include "sprite_env_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace fsgen;

constexpr uint32_t kWidth = 1080;
constexpr uint32_t kHeight = 1920;
constexpr uint32_t kBackground = 0xFF000000u;
constexpr int kGameModeOffset = 16;

class HudPlayPixels : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(gl_.device, nullptr);
        ASSERT_EQ(library_.result, 1);
        plat::TestClockSet(1000000000000ull);
        OxStopwatchInit0();
        OxStopwatchStart0();
        ASSERT_NO_FATAL_FAILURE(sprites_.Open(float(kWidth), float(kHeight)));
        PauseMgr_Init();
        ScriptMgr_Init();
        BackupMgr_Create(int(kWidth), int(kHeight));
        std::memset(BackupMgr_GetSettingsRecord(), 0, kBackupSettingsRecordSize);
        SetGameMode(1);
        ASSERT_NO_FATAL_FAILURE(banks_.Open("/tmp/hudplay_XXXXXX", {45, 46, 81}));
        ASSERT_TRUE(DataMgr_IsBankLoaded(45) && DataMgr_IsBankLoaded(46) && DataMgr_IsBankLoaded(81));
        system_ = std::make_unique<RvTaskSystem>();
        root_ = new RvTask(system_.get());
    }
    void TearDown() override {
        system_.reset();
        banks_.Close();
        BackupMgr_Destroy();
        ScriptMgr_Exit();
        PauseMgr_Init();
        sprites_.Close();
        plat::TestClockClear();
        OxStopwatchInit0();
        OxStopwatchStart0();
    }
    static void SetGameMode(int32_t mode) {
        std::memcpy(BackupMgr_GetSettingsRecord() + kGameModeOffset, &mode, sizeof mode);
    }
    static void Tick() { plat::TestClockAdvance(16666667ull); }
    static void Run(const std::string& lua) { ASSERT_TRUE(ScriptMgr_RunString(lua)) << lua; }
    // Clears the frame, runs `draw` into environment 52, reads the frame back and starts the next.
    void Draw(const std::function<void()>& draw) {
        gl_.device->Clear(0, nullptr, plat::kGfxClearTarget | plat::kGfxClearZBuffer, kBackground, 1.0f, 0);
        draw();
        EnvMgr_Flush(ENV_ID_UISpr2);
        pixels_ = gl_.Pixels();
        glpixels::NextFrame();
    }
    uint32_t At(float x, float y) const {
        return pixels_[size_t(y) * kWidth + size_t(x)] & 0xFFFFFFu;
    }
    static uint32_t Colour(int32_t picture) { return SpritePictureColor(picture) & 0xFFFFFFu; }
    static uint32_t HudColour(int32_t picture) { return HudPictureColor(picture) & 0xFFFFFFu; }
    // Where sample scene `entry` of `bank` puts its picture, moved by (dx, dy).
    static HudPlace Place(int bank, int entry, float dx = 0.0f, float dy = 0.0f) {
        HudPlace p = HudPicturePlace(bank, entry);
        p.x += dx;
        p.y += dy;
        return p;
    }
    struct Spot {
        const char* what;
        HudPlace at;
        uint32_t colour; // the background's for nothing
    };
    void ExpectSpots(const std::vector<Spot>& spots) const {
        for (const Spot& s : spots) {
            EXPECT_EQ(At(s.at.x, s.at.y), s.colour)
                << s.what << " at " << s.at.x << "," << s.at.y << std::hex << " read " << At(s.at.x, s.at.y) << " want "
                << s.colour;
        }
    }
    // Pixels of `colour` within `radius` of (x, y).
    int CountNear(uint32_t colour, float x, float y, int radius) const {
        int n = 0;
        for (int dy = -radius; dy <= radius; ++dy) {
            for (int dx = -radius; dx <= radius; ++dx) {
                const int px = int(x) + dx, py = int(y) + dy;
                if (px < 0 || py < 0 || px >= int(kWidth) || py >= int(kHeight)) continue;
                n += (pixels_[size_t(py) * kWidth + size_t(px)] & 0xFFFFFFu) == colour ? 1 : 0;
            }
        }
        return n;
    }

    glpixels::GlDevice gl_{"HudPlayPixels", "hud", kWidth, kHeight, 262144};
    rendertest::Library library_;
    glpixels::SpriteEnv sprites_;
    banktest::BankFolder banks_;
    std::vector<uint32_t> pixels_;
    std::unique_ptr<RvTaskSystem> system_;
    RvTask* root_ = nullptr;
};

// The run starts with a full gauge, pulsing; the dash burns it down over the burn time, rings
// fill it again at the rule's value each, and a kill's points float up where their pop-up
// stands.
TEST_F(HudPlayPixels, TheGaugeBurnsDownOnTheDashAndFillsByTheRings) {
    Run("DASH_BURN_DOWN_TIME = 1; function GetPerRingPickUpValue(n) return 0.25 end;"
        "function GetPointsPerRing(d) return 10 end; POINTS_PER_ROLLINGKILL = 500; COMBO_MULTIPLIER = 1");
    CScore* score = new CScore(root_);
    score->PreUpdate();
    ASSERT_TRUE(score->IsBuilt());
    Score_ShowGameUI();
    const HudPlace gauge = Place(45, 2);
    const auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) {
            Tick();
            score->Update();
        }
        Draw([&] { score->Draw(); });
    };
    frames(12); // past the gauge's flash as the HUD comes in
    ASSERT_EQ(Score_IsDashGaugeFull(), 1);
    ExpectSpots({{"the full gauge's pulse", gauge, Colour(kPicGaugeEmpty)}});
    Score_StartDash();
    frames(20);
    ASSERT_NE(score->m_pDashGauge->GetState() & CUIDashGauge::kDashing, 0u);
    ExpectSpots({{"a third burnt", gauge, Colour(kPicGaugeFill0 + 6)}});
    frames(45);
    ASSERT_EQ(score->m_pDashGauge->GetState() & CUIDashGauge::kDashing, 0u);
    ExpectSpots({{"burnt out", gauge, Colour(kPicGaugeFill0)}});
    // The fill rises 1.5 a second towards the rings' level.
    Score_AddRings(2, 0);
    frames(10);
    ExpectSpots({{"rising", gauge, Colour(kPicGaugeFill0 + 2)}});
    frames(15);
    ExpectSpots({{"half a gauge", gauge, Colour(kPicGaugeFill0 + 5)}});

    Score_AddKill(0);
    frames(1);
    const CUIScorePopup* popups = score->m_pScorePopup;
    ASSERT_NE(popups, nullptr);
    const CUIScorePopup::Slot& slot = popups->m_slots[popups->m_lastSlot];
    ASSERT_EQ(slot.idle, 0);
    EXPECT_GT(CountNear(Colour(kPicPopFrame3), slot.position[0], slot.position[1], 30), 100)
        << "a three-figure pop-up at " << slot.position[0] << "," << slot.position[1];
    EXPECT_GT(CountNear(Colour(kPicPopBadge2), slot.position[0], slot.position[1] - 48.0f, 20), 100) << "the combo badge";
}

// Rings picked up send sparkles along their arcs to the ring counter: (980, 1640) in arcade
// play, (655, 166) in redemption play, and they leave there. Three rings start a sparkle every
// 20 frames; each flies 15 frames out and 40 along its arc.
TEST_F(HudPlayPixels, SparklesReachTheRingCounterOfEachPlayKind) {
    Run("function GetPerRingPickUpValue(n) return 0 end; function GetPointsPerRing(d) return 0 end");
    const struct {
        int32_t mode;
        float x, y;
    } cases[] = {{1, 980.0f, 1640.0f}, {0, 655.0f, 166.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        SetGameMode(c.mode);
        const uint64_t savedRand = ZeRandFloatSetState(5);
        CScore* score = new CScore(root_);
        score->PreUpdate();
        ASSERT_TRUE(score->IsBuilt());
        Score_ShowGameUI();
        Draw([&] { score->Draw(); });
        EXPECT_EQ(CountNear(Colour(kPicSparkleRing), c.x, c.y, 40), 0) << "none before a ring";
        Score_AddRings(3, 0);
        int arrived = 0;
        int drawn = 0;
        for (int f = 1; f <= 130; ++f) {
            Tick();
            score->Update();
            if (f == 30) {
                Draw([&] { score->Draw(); });
                EXPECT_EQ(CountNear(Colour(kPicSparkleRing), c.x, c.y, 16), 0) << "the first still on its way";
                EXPECT_GT(CountNear(Colour(kPicSparkleRing), c.x, c.y, 2000), 100) << "but on screen";
            }
            if (f < 50 || f > 58) continue;
            Draw([&] { score->Draw(); });
            ++drawn;
            arrived += CountNear(Colour(kPicSparkleRing), c.x, c.y, 16) > 100 ? 1 : 0;
        }
        EXPECT_GE(arrived, 1) << "the first sparkle ends its arc at the counter";
        EXPECT_EQ(score->m_pRingSparkle->LiveCount(), 0);
        Draw([&] { score->Draw(); });
        EXPECT_EQ(CountNear(Colour(kPicSparkleRing), c.x, c.y, 40), 0) << "and leaves";
        delete score;
        ZeRandFloatSetState(savedRand);
    }
}

// The UI manager's intro frames the runner at the start, the prompt moves phase by phase, and the
// boss battle's intro and result come from its events, the result with the boss points.
TEST_F(HudPlayPixels, TheIntroThePromptByPhasesAndTheBossPanels) {
    Run("BOSS_HIT_MULTIPLIER = 1");
    ASSERT_NE(UIMgr_Create(root_), nullptr);
    CBackgroundMgr* background = CBackgroundMgr::Create(root_);
    ASSERT_NE(background, nullptr);
    background->m_ready = 1;
    CScore* score = new CScore(root_);
    score->PreUpdate();
    Score_Enable();
    UIMgr_CreateGameUI();
    const auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) {
            Tick();
            g_CUIMgr->Update();
        }
        Draw([&] { g_CUIMgr->Draw(); });
    };
    const HudPlace border = Place(46, 0, -280.0f, -80.0f); // inside the border, outside the name
    const HudPlace name = Place(46, 1);

    // The runner's intro: border and name, then the border alone until it is hidden.
    UIMgr_SetCharacterIntroStart();
    frames(25);
    ExpectSpots({{"border", border, Colour(kPicIntroBorder)}, {"runner's name", name, Colour(kPicIntroName0)}});
    UIMgr_SetCharacterIntroEnd();
    frames(25);
    ExpectSpots({{"border held", border, Colour(kPicIntroBorder)}, {"name gone", name, Colour(kPicIntroBorder)}});
    UIMgr_SetCharacterBorderHide();
    frames(25);
    ExpectSpots({{"hidden", border, 0}, {"hidden", name, 0}});

    // The prompt: the icon rides up 160 a segment and the bar fills 19.75 frames a segment
    // (tenths of the sample bar); a segment's box leaves when it is passed. Arcade play advances
    // on phases 2, 5 and 6.
    CUIDistancePrompt* prompt = g_CUIMgr->m_pDistancePrompt;
    prompt->SetSegmentStart(0.0f);
    prompt->SetSegmentLength(100.0f);
    prompt->SetSegmentStart(0.0f);
    UIMgr_SetDistancePromptFadeIn();
    frames(30);
    const HudPlace bar = Place(45, 4, 0.0f, -360.0f);
    const HudPlace box0 = Place(45, 8, 0.0f, -53.0f);
    ExpectSpots({{"icon at the start", {104.0f, 1172.0f - 10.0f}, Colour(kPicPromptIcon)},
                 {"empty bar", bar, Colour(kPicPromptBar0)},
                 {"first box", box0, Colour(kPicPromptPlainBox)}});
    const struct {
        int phase;
        int segments;
        int tenth;
    } phases[] = {{2, 1, 1}, {3, 1, 1}, {4, 1, 1}, {5, 2, 3}, {6, 3, 5}};
    for (const auto& p : phases) {
        SCOPED_TRACE(p.phase);
        int phase = p.phase;
        EventDispatch::GenerateEvent("OnStagePhaseChange", &phase);
        frames(30);
        EXPECT_EQ(prompt->GetSegmentCount(), p.segments);
        const float iconY = 1172.0f - 160.0f * float(p.segments);
        ExpectSpots({{"icon", {104.0f, iconY - 10.0f}, Colour(kPicPromptIcon)},
                     {"below the icon", {104.0f, iconY + 40.0f}, Colour(kPicPromptBar0 + p.tenth)},
                     {"bar", bar, Colour(kPicPromptBar0 + p.tenth)},
                     {"passed box", box0, 0}});
    }
    UIMgr_SetDistancePromptFadeOut();
    frames(30);
    ExpectSpots({{"prompt gone", bar, 0}});

    // The boss: its name framed at the intro, then the result with the points scored on it.
    EventDispatch::GenerateEvent("OnBossBattleIntroStart", nullptr);
    frames(25);
    ExpectSpots({{"border", border, Colour(kPicIntroBorder)}, {"boss's name", name, Colour(kPicIntroName0 + 9)}});
    EventDispatch::GenerateEvent("OnBossBattleIntroEnd", nullptr);
    frames(25);
    ExpectSpots({{"boss intro gone", border, 0}});
    Score_AddBossHit(1234);
    EventDispatch::GenerateEvent("OnBossBattleOutroStart", nullptr);
    frames(25);
    const HudPlace figures = Place(46, 4);
    ExpectSpots({
        {"border", border, Colour(kPicIntroBorder)},
        {"not beaten", {name.x + 150.0f, name.y}, Colour(kPicResultFailed)},
        {"thousands", figures, Colour(kPicDigit0 + 1)},
        {"separator", Place(46, 3), Colour(kPicSeparator)},
        {"hundreds", {figures.x + 37.0f, figures.y}, Colour(kPicDigit0 + 2)},
        {"tens", {figures.x + 61.0f, figures.y}, Colour(kPicDigit0 + 3)},
        {"units", {figures.x + 85.0f, figures.y}, Colour(kPicDigit0 + 4)},
    });
    EventDispatch::GenerateEvent("OnBossBattleOutroEnd", nullptr);
    frames(25);
    ExpectSpots({{"result gone", border, 0}, {"result gone", figures, 0}});
}

// A track event's sign and gesture prompt, the spring's gesture HUD, the boss's call-out and the
// reticule, each where the sample banks put it.
TEST_F(HudPlayPixels, TrackEventSpringAndBossWidgetsShowWhereTheSamplesPutThem) {
    {
        CUITrackSign sign;
        CUIGesturePrompt prompt;
        sign.ShowSign(2, 30);
        prompt.Show(1, 1); // direction 0
        for (int i = 0; i < 26; ++i) {
            Tick();
            sign.Update();
            prompt.Update();
        }
        Draw([&] {
            sign.Draw();
            prompt.Draw();
        });
        const HudPlace s = Place(46, 72, 0.0f, 1050.0f);
        const HudPlace d = Place(46, 69);
        ExpectSpots({{"sign", s, Colour(kPicSign0 + 2)},
                     {"sign's left end", {s.x - 230.0f, s.y}, Colour(kPicSign0 + 2)},
                     {"lit direction", d, Colour(kPicPromptLit0)},
                     {"halo", Place(46, 71, -40.0f, -40.0f), Colour(kPicHalo)}});
    }
    {
        CUIGesture hud;
        hud.Open();
        for (int i = 0; i < 30 && hud.IsSettled() == 0; ++i) hud.Update();
        hud.StartCountdown(96.0f, 1);
        for (int i = 0; i < 20; ++i) hud.Update();
        Draw([&] { hud.Draw(); });
        ExpectSpots({{"body", {540.0f, 960.0f}, HudColour(kHudBody)},
                     {"frame", {540.0f, 1220.0f}, HudColour(kHudFrame)},
                     {"back", {540.0f, 1285.0f}, HudColour(kHudBack)},
                     {"arrow 3", {320.0f, 960.0f}, HudColour(kHudArrowOff0 + 3)},
                     {"arrow 0", {540.0f, 680.0f}, HudColour(kHudArrowOff0)}});
        const uint32_t ring = At(420.0f, 960.0f);
        EXPECT_NE(ring, 0u) << "the ring shows in the countdown's colour";
        EXPECT_NE(ring, HudColour(kHudBody));
    }
    {
        CUIBossAttackCall call;
        call.Open();
        bool first = false, second = false;
        for (int i = 0; i < 200 && call.IsSequenceDone() == 0 && !(first && second); ++i) {
            Tick();
            call.Update();
            if (i % 8 != 0) continue;
            Draw([&] { call.Draw(); });
            first = first || At(540.0f, 640.0f) == Colour(kPicCallFirst);
            second = second || At(540.0f, 860.0f) == Colour(kPicCallSecond);
        }
        EXPECT_TRUE(first);
        EXPECT_TRUE(second);
    }
    {
        // The reticule over the boss's target, which stands at the middle of the display without
        // a game camera: while the window is open the pieces stand at the marker points in the
        // blend colour (red without progress) or yellow in the zone; a miss greys them.
        CUIBossAttackRank rank;
        rank.Start(1.0f, 1);
        rank.OpenWindow(1);
        const ZeVector target{0.0f, 0.0f, 0.0f, 1.0f};
        const auto count = [&](std::initializer_list<uint32_t> colours) {
            int n = 0;
            for (int y = 860; y < 1060; ++y) {
                for (int x = 0; x < int(kWidth); ++x) {
                    for (uint32_t c : colours) n += At(float(x), float(y)) == c ? 1 : 0;
                }
            }
            return n;
        };
        int coloured = 0;
        for (int i = 0; i < 10; ++i) {
            rank.Update();
            Draw([&] { rank.Draw(target); });
            coloured = std::max(coloured, count({0xFF0000u, 0xFFFF00u}));
        }
        EXPECT_GT(coloured, 100);
        rank.SetOutcome(1);
        rank.Update();
        Draw([&] { rank.Draw(target); });
        EXPECT_GT(count({0x262626u, 0x262627u}), 100) << "grey on a miss";
        EXPECT_EQ(count({0xFF0000u, 0xFFFF00u}), 0);
    }
}

} // namespace
