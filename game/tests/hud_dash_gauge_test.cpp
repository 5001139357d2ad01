// The dash gauge as event sequences: filling by the ring rule, a full gauge's hints and pulse, a
// dash burning down with its three events, cuts, pauses, holds and the burn time's reader.
#include "score_test_support.h"
#include "hud45_support.h"

#include "app/event_dispatch.h"
#include "cabinet/jvs_mgr.h"
#include "ui/widgets.h"

#include <cmath>
#include <limits>
#include <vector>

namespace {

// Records the gauge's events in order.
struct EventLog {
    std::vector<std::string> names;
    void Started(void*) { names.push_back("started"); }
    void Soon(void*) { names.push_back("soon"); }
    void Finished(void*) { names.push_back("finished"); }
    int Count(const std::string& name) const {
        int n = 0;
        for (const std::string& s : names) n += s == name ? 1 : 0;
        return n;
    }
};

class DashGaugeTest : public ScoreTest {
protected:
    void SetUp() override {
        ScoreTest::SetUp();
        EventDispatch::AddListener("OnDashStarted", &m_log, &EventLog::Started, 0);
        EventDispatch::AddListener("OnDashFinishingSoon", &m_log, &EventLog::Soon, 0);
        EventDispatch::AddListener("OnDashFinished", &m_log, &EventLog::Finished, 0);
    }
    void TearDown() override {
        EventDispatch::RemoveOwner(&m_log);
        ScoreTest::TearDown();
    }
    // A score task for the ring count, without a gauge of its own.
    void MakeRingCounter() {
        MakeScore(false);
        delete m_score->m_pDashGauge;
        m_score->m_pDashGauge = nullptr;
    }
    // Updates `g` `n` times, one 60 Hz frame each.
    static void Step(CUIDashGauge& g, int n = 1) {
        for (int i = 0; i < n; ++i) {
            plat::TestClockAdvance(16 * kMs + kMs * 2 / 3);
            g.Update();
        }
    }
    // Burns a started dash until the gauge stops dashing (at most `limit` updates).
    static int BurnOut(CUIDashGauge& g, int limit = 1000) {
        int n = 0;
        while ((g.GetState() & CUIDashGauge::kDashing) && n < limit) {
            Step(g);
            ++n;
        }
        return n;
    }

    EventLog m_log;
};

TEST_F(DashGaugeTest, RingsFillByTheRuleAndRingsTakenWhileDashingAreOnlyCounted) {
    Run("DASH_BURN_DOWN_TIME = 5; function GetPerRingPickUpValue(n) return 0.1 end");
    MakeRingCounter();
    Character* runner = Runner();
    CUIDashGauge g;
    m_score->m_iRingCounter = 3;
    Step(g);
    EXPECT_NEAR(g.GetTarget(), 0.3f, 1e-5f);
    EXPECT_NEAR(g.GetLevel(), 1.5f / 60.0f, 1e-5f);  // rises 1.5 a second
    Step(g, 60);
    EXPECT_NEAR(g.GetLevel(), 0.3f, 1e-5f);  // never above the target

    runner->dashing = 1;
    m_score->m_iRingCounter = 8;
    Step(g);
    EXPECT_NEAR(g.GetTarget(), 0.3f, 1e-5f);
    runner->dashing = 0;
    m_score->m_iRingCounter = 9;
    Step(g);
    EXPECT_NEAR(g.GetTarget(), 0.4f, 1e-5f);  // only the ring after the dash counts

    m_score->m_iRingCounter = 100;
    Step(g);
    EXPECT_EQ(g.GetTarget(), 1.0f);  // clamped
    EXPECT_EQ(g.IsFull(), 0);
    Step(g, 60);
    EXPECT_EQ(g.IsFull(), 1);
}

TEST_F(DashGaugeTest, AFullDashRaisesItsEventsOnceAndCountsDashesUpToFour) {
    Run("DASH_BURN_DOWN_TIME = 1; SEEN = {}"
        "function GetPerRingPickUpValue(n) table.insert(SEEN, n) LAST = n return 0 end");
    MakeRingCounter();
    CUIDashGauge g;
    std::vector<int> counts;
    for (int dash = 0; dash < 5; ++dash) {
        m_log.names.clear();
        g.Fill();
        m_score->m_iRingCounter += 1;
        Step(g);
        counts.push_back(static_cast<int>(ScriptMgr_GetGlobalNumber("LAST")));
        g.StartDash();
        EXPECT_EQ(g.GetState() & 3u, 3u);
        EXPECT_EQ(g.GetTarget(), 0.0f);
        EXPECT_EQ(g.IsUsable(), 0);
        const int frames = BurnOut(g);
        EXPECT_NEAR(frames, 61, 1) << "one second at a burn time of 1";
        EXPECT_EQ(g.GetLevel(), 0.0f);
        EXPECT_EQ(g.GetState(), 0u);
        EXPECT_EQ(m_log.names, (std::vector<std::string>{"started", "soon", "finished"})) << dash;
    }
    EXPECT_EQ(counts, (std::vector<int>{1, 2, 3, 4, 4}));
    EXPECT_EQ(g.GetDashCount(), 4);
}

TEST_F(DashGaugeTest, ADashBelowFullRaisesNothingAndStillBurnsDown) {
    // Before any full dash: the burn rate is set from construction.
    Run("DASH_BURN_DOWN_TIME = 2; function GetPerRingPickUpValue(n) return 1 end");
    MakeRingCounter();
    CUIDashGauge g;
    m_score->m_iRingCounter = 1;
    Step(g, 30);  // level 0.75, target 1
    ASSERT_LT(g.GetLevel(), 1.0f);
    g.StartDash();
    EXPECT_EQ(g.GetState(), static_cast<uint32_t>(CUIDashGauge::kDashing));
    EXPECT_EQ(g.GetBurnRate(), 0.5f);
    EXPECT_GT(BurnOut(g), 0);
    EXPECT_EQ(g.GetLevel(), 0.0f);
    EXPECT_EQ(m_log.Count("started") + m_log.Count("finished"), 0);
    EXPECT_EQ(m_log.Count("soon"), 1);  // the crossing of 0.3 is still announced
    EXPECT_EQ(g.GetDashCount(), 1);
    // The gauge fills again.
    m_score->m_iRingCounter = 2;
    Step(g, 60);
    EXPECT_EQ(g.IsFull(), 1);
}

TEST_F(DashGaugeTest, CutShortAndPauses) {
    Run("DASH_BURN_DOWN_TIME = 1");
    const struct {
        const char* name;
        int burnFrames;   // updates before the cut
        bool cut;         // the level becomes 0.01
        int soonBefore;   // "soon" events raised before the cut
    } cases[] = {
        {"fresh dash", 1, true, 0},
        {"already finishing soon", 45, true, 1},
        {"at 0.01 or less", 60, false, 1},
    };
    for (const auto& c : cases) {
        m_log.names.clear();
        CUIDashGauge g;
        g.Fill();
        g.StartDash();
        Step(g, c.burnFrames);
        ASSERT_EQ(m_log.Count("soon"), c.soonBefore) << c.name;
        const float before = g.GetLevel();
        g.CutShort();
        EXPECT_EQ(g.GetLevel(), c.cut ? 0.01f : before) << c.name;
        EXPECT_EQ(m_log.Count("soon"), 1) << c.name;
        Step(g);
        EXPECT_EQ(g.GetLevel(), 0.0f) << c.name;
        EXPECT_EQ(m_log.Count("finished"), 1) << c.name;
    }

    // A paused dash keeps its level; a pause after "soon" only blocks a new dash.
    CUIDashGauge g;
    g.Fill();
    g.StartDash();
    Step(g, 10);
    g.Pause();
    EXPECT_EQ(g.GetState() & 12u, 12u);
    const float held = g.GetLevel();
    Step(g, 10);
    EXPECT_EQ(g.GetLevel(), held);
    g.Resume();
    EXPECT_EQ(g.GetState() & 12u, 0u);
    Step(g, 50);
    g.Pause();
    EXPECT_EQ(g.GetState() & 12u, 8u);
    const float soon = g.GetLevel();
    Step(g);
    EXPECT_LT(g.GetLevel(), soon);
}

TEST_F(DashGaugeTest, AFullGaugePulsesAndPlaysAtMostTwoHints) {
    Run("DASH_BURN_DOWN_TIME = 1");
    CUIDashGauge g;
    g.Fill();
    Step(g);
    EXPECT_EQ(g.IsUsable(), 1);
    EXPECT_GE(g.GetPulseTimer(), 0.0f);
    int hintsStarted = 0;
    int lastState = 0;
    for (int i = 0; i < 2000; ++i) {
        Step(g);
        if (g.GetHintState() == 1 && lastState != 1) ++hintsStarted;
        lastState = g.GetHintState();
    }
    EXPECT_EQ(hintsStarted, 2);  // no scene: every hint motion ends at once
    EXPECT_EQ(g.GetHintCount(), 2);
    // Not usable: the count resets, the pulse stops.
    g.RequestHold();
    Step(g);
    EXPECT_EQ(g.GetHintCount(), 0);
    EXPECT_EQ(g.GetPulseTimer(), -1.0f);
    g.Reset();
    EXPECT_EQ(g.IsFull(), 0);
    EXPECT_EQ(g.GetLevel(), 0.0f);
}

TEST_F(DashGaugeTest, AHoldIsDoneOnlyOnceNoDashRuns) {
    Run("DASH_BURN_DOWN_TIME = 1");
    CUIDashGauge g;
    g.Fill();
    g.StartDash();
    g.RequestHold();
    Step(g);
    EXPECT_EQ(g.IsHoldDone(), 0);  // still dashing
    BurnOut(g);
    EXPECT_EQ(g.IsHoldDone(), 1);

    // A flash with its hold flag holds once the flash's ten frames have passed.
    CUIDashGauge f;
    f.Flash(1, 1);
    Step(f, 5);
    EXPECT_EQ(f.IsHoldDone(), 0);
    Step(f, 6);
    EXPECT_EQ(f.IsHoldDone(), 1);
}

TEST_F(DashGaugeTest, TheBurnTimeMustBeAPositiveNumber) {
    const struct {
        const char* lua;
        float rate;
        bool message;
    } cases[] = {
        {"DASH_BURN_DOWN_TIME = 4", 0.25f, false},
        {"DASH_BURN_DOWN_TIME = nil", 1.0f, true},
        {"DASH_BURN_DOWN_TIME = 0", 1.0f, true},
        {"DASH_BURN_DOWN_TIME = -3", 1.0f, true},
        {"DASH_BURN_DOWN_TIME = 0/0", 1.0f, true},
        {"DASH_BURN_DOWN_TIME = 1/0", 1.0f, true},
    };
    for (const auto& c : cases) {
        Run(c.lua);
        oxtest::DebugCapture capture;
        CUIDashGauge g;
        EXPECT_EQ(g.GetBurnRate(), c.rate) << c.lua;
        EXPECT_EQ(capture.Contains("DASH_BURN_DOWN_TIME"), c.message) << c.lua;
        g.Fill();
        g.StartDash();
        EXPECT_TRUE(std::isfinite(g.GetBurnRate())) << c.lua;
        Step(g);
        EXPECT_TRUE(std::isfinite(g.GetLevel())) << c.lua;
    }
}

TEST_F(DashGaugeTest, TheDestructorTurnsTheDashLampsOff) {
    JvsMgr_Init();
    SetOutputLampPair(1, 1);
    ASSERT_EQ(ArcadeMgr_GetOptionWord() & 0x90u, 0x90u);
    { CUIDashGauge g; }
    EXPECT_EQ(ArcadeMgr_GetOptionWord() & 0x90u, 0u);
    JvsMgr_Exit();
}

using DashGaugeBankTest = hud45::SpriteBankTest;

TEST_F(DashGaugeBankTest, TheSamplePicturesFollowTheLevel) {
    ASSERT_TRUE(LoadSampleBank(45));
    CUIDashGauge g;
    g.Load();
    ASSERT_NE(g.GetGauge(), nullptr);
    ASSERT_NE(g.GetGauge()->GetTsScene(), nullptr);
    ASSERT_NE(g.GetHint()->GetTsScene(), nullptr);
    EXPECT_EQ(g.GetGauge()->GetTsTextureCrops()->GetTexture(), DataMgr_GetBankFile(45, 94));
    g.AddToTarget(0.5f);
    for (int i = 0; i < 30; ++i) g.Update();
    EXPECT_EQ(g.GetGauge()->GetMotion(), 3);
    EXPECT_NEAR(g.GetGauge()->GetFrame(), g.GetLevel() * 100.0f, 1e-3f);
    EXPECT_GT(g.GetGauge()->GetFrameCount(), 100);  // every fill frame has a picture
    g.Fill();
    g.Update();
    EXPECT_EQ(g.GetGauge()->GetMotion(), 2);  // the full gauge's pulse
    g.Draw(1);  // makes the sprite layer current
    EXPECT_NE(g.GetGauge()->Draw(), 0);
}

}  // namespace
