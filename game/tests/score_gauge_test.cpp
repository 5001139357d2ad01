// The boss attack gauge: random stop points, the eased fill with its trail and flash, the glow
// loop, unknown states, and a gauge built without the common sprite bank.
#include "app/data_mgr.h"
#include "app/frame_timer.h"
#include "app/job_mgr.h"
#include "oxmere_testing/capture.h"
#include "runner/boss_attack_gauge.h"
#include "zerith/ze_scalar.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

class ScoreGaugeTest : public ::testing::Test {
protected:
    void SetUp() override {
        FrameTimer_Init(kFrameTimerGameConfig);
        FrameTimer_SetFps(60);
        JobMgr_Init();
        DataMgr_Init();
    }
    void TearDown() override {
        DataMgr_Exit();
        JobMgr_Delete();
        FrameTimer_Exit();
    }
    static void LoadBank45() {
        DataMgr_RequestLoad(45, 1);
        for (int i = 0; i < 2000 && DataMgr_FrameStep() != 0; ++i) {
        }
        ASSERT_TRUE(DataMgr_IsBankLoaded(45));
    }
    // A shown gauge past its intro.
    static void Show(BossAttackGauge& g) {
        g.SetVisible(1);
        g.Start(0);
        g.Update();
    }

    oxtest::DebugCapture m_capture;
};

TEST_F(ScoreGaugeTest, StopsStayInTheirRangesAndVary) {
    std::set<int> first, second;
    for (int i = 0; i < 300; ++i) {
        BossAttackGauge g;
        EXPECT_EQ(g.GetStop(0), 0);
        EXPECT_GE(g.GetStop(1), 40);
        EXPECT_LE(g.GetStop(1), 50);
        EXPECT_GE(g.GetStop(2), 70);
        EXPECT_LE(g.GetStop(2), 80);
        EXPECT_EQ(g.GetStop(3), 100);
        first.insert(g.GetStop(1));
        second.insert(g.GetStop(2));
    }
    EXPECT_EQ(first.size(), 11u);  // every whole number 0..10 turns up
    EXPECT_EQ(second.size(), 11u);
}

TEST_F(ScoreGaugeTest, FillEasesToGoalMinusOneThenTheTrailClimbs) {
    LoadBank45();
    for (int step = 1; step <= 3; ++step) {
        BossAttackGauge g;
        Show(g);
        EXPECT_EQ(g.GetState(), -1);  // no scene motions: the intro ends at once
        g.Start(step);
        const float from = static_cast<float>(g.GetStop(step - 1));
        const float goal = static_cast<float>(g.GetStop(step));
        EXPECT_FLOAT_EQ(g.GetFillFrame(), from) << step;  // step 2 starts at stop 1, not 0
        EXPECT_FLOAT_EQ(g.GetPosedFrame(BossAttackGauge::MOTION_FILL), from);
        EXPECT_FLOAT_EQ(g.GetPosedFrame(BossAttackGauge::MOTION_TRAIL), from);

        std::vector<float> speeds;
        float fill = from;
        while (g.GetFillFrame() < goal) {
            speeds.push_back(g.GetFillSpeed());
            fill += g.GetFillSpeed();
            g.Update();
            EXPECT_FLOAT_EQ(g.GetFillFrame(), fill);
            if (fill >= goal) {
                EXPECT_FLOAT_EQ(g.GetPosedFrame(BossAttackGauge::MOTION_FILL), goal - 1.0f);
            } else {
                EXPECT_LT(g.GetPosedFrame(BossAttackGauge::MOTION_FILL), goal);
            }
        }
        // 6, 5.6, 5.2 ... down to 1.
        for (size_t i = 0; i < speeds.size(); ++i) {
            const float expect = 6.0f - 0.4f * static_cast<float>(i);
            EXPECT_NEAR(speeds[i], expect < 1.0f ? 1.0f : expect, 1e-4f) << step << " frame " << i;
        }
        // The trail then climbs one frame a frame from the previous stop to the goal.
        for (float t = from; t < goal; t += 1.0f) {
            EXPECT_NE(g.GetState(), -1);
            g.Update();
            EXPECT_FLOAT_EQ(g.GetPosedFrame(BossAttackGauge::MOTION_TRAIL), t);
        }
        g.Update();
        EXPECT_EQ(g.GetState(), -1) << step;
    }
}

TEST_F(ScoreGaugeTest, FlashStepsByTwoAndTheGlowWrapsFromStepTwo) {
    LoadBank45();
    BossAttackGauge g;
    Show(g);
    g.Start(1);
    EXPECT_FLOAT_EQ(g.GetGlowFrame(), -1.0f);
    std::vector<float> flashes;
    for (int i = 0; i < 20; ++i) {
        g.Update();
        flashes.push_back(g.GetPosedFrame(BossAttackGauge::MOTION_FLASH));
    }
    for (int i = 0; i < 15; ++i) EXPECT_FLOAT_EQ(flashes[i], 2.0f * static_cast<float>(i)) << i;
    EXPECT_FLOAT_EQ(flashes[19], 28.0f);  // held at its last frame once 30 is reached
    EXPECT_FLOAT_EQ(g.GetGlowFrame(), -1.0f);  // step 1 starts no glow

    g.Start(2);
    EXPECT_FLOAT_EQ(g.GetGlowFrame(), 0.0f);
    std::vector<float> glows;
    for (int i = 0; i < 40; ++i) {
        g.Update();
        glows.push_back(g.GetPosedFrame(BossAttackGauge::MOTION_GLOW));
    }
    for (int i = 0; i < 40; ++i) EXPECT_FLOAT_EQ(glows[i], 2.0f * static_cast<float>(i % 15)) << i;
    // The glow goes on through step 3 and the outro until the gauge is hidden.
    g.Start(3);
    g.Start(4);
    g.Update();
    EXPECT_EQ(g.IsVisible(), 0);
    const float glow = g.GetGlowFrame();
    g.Update();
    EXPECT_FLOAT_EQ(g.GetGlowFrame(), glow);
}

TEST_F(ScoreGaugeTest, UnknownStateIsStoredAndAnimatesNothing) {
    LoadBank45();
    BossAttackGauge g;
    Show(g);
    g.Start(7);
    EXPECT_EQ(g.GetState(), 7);
    const float fill = g.GetFillFrame();
    for (int i = 0; i < 10; ++i) g.Update();
    EXPECT_EQ(g.GetState(), 7);
    EXPECT_FLOAT_EQ(g.GetFillFrame(), fill);
    EXPECT_FLOAT_EQ(g.GetFlashFrame(), -1.0f);
    EXPECT_FLOAT_EQ(g.GetPosedFrame(BossAttackGauge::MOTION_FILL), -1.0f);
    g.Start(1);
    g.Update();
    EXPECT_GT(g.GetFillFrame(), 0.0f);
}

TEST_F(ScoreGaugeTest, InvisibleGaugeDoesNotAnimate) {
    LoadBank45();
    BossAttackGauge g;
    g.Start(1);
    for (int i = 0; i < 5; ++i) g.Update();
    EXPECT_FLOAT_EQ(g.GetFillFrame(), 0.0f);
    EXPECT_FLOAT_EQ(g.GetFlashFrame(), 0.0f);
}

TEST_F(ScoreGaugeTest, WithoutTheSpriteBankNothingLoadsOrDrawsAndTheIntroEndsAtOnce) {
    ASSERT_FALSE(DataMgr_IsBankLoaded(45));
    BossAttackGauge g;
    EXPECT_FALSE(g.IsLoaded());
    g.SetVisible(1);
    g.Start(0);
    g.Update();
    EXPECT_EQ(g.GetState(), -1);
    g.Draw();  // nothing to draw, and no render table needed
    g.Start(4);
    g.Update();
    EXPECT_EQ(g.IsVisible(), 0);
}

}  // namespace
