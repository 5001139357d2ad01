// The water wave over frames: 1200 frames at game speed 1 make one unit of wave time, the wave
// stands still while the game is paused, and without the task the getter answers the rest value.
#include "app/frame_timer.h"
#include "app/pause_mgr.h"
#include "rovane/rv_task.h"
#include "track/wave_mgr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

class RootTask : public RvTask {
public:
    using RvTask::RvTask;
};

class WaveTest : public ::testing::Test {
protected:
    void SetUp() override {
        PauseMgr_Reset();
        FrameTimer_Init(kFrameTimerGameConfig);
        FrameTimer_SetFps(60);
        GameSpeed = 1.0f;
        ASSERT_FLOAT_EQ(GetFrameDeltaGS(), 1.0f);
        system_ = std::make_unique<RvTaskSystem>();
        root_ = new RootTask(system_.get());
    }
    void TearDown() override {
        system_.reset();
        FrameTimer_Exit();
        GameSpeed = 1.0f;
        PauseMgr_Reset();
    }
    // Distance of v from the nearest whole number.
    static float FromWhole(float v) { return std::fabs(v - std::round(v)); }

    std::unique_ptr<RvTaskSystem> system_;
    RootTask* root_ = nullptr;
};

TEST_F(WaveTest, WithoutTheTaskTheWaveRests) {
    const ZeVector w = WaveMgr::GetWave();
    EXPECT_EQ(w.x, 0.0f);
    EXPECT_EQ(w.y, 0.0f);
    EXPECT_EQ(w.z, 0.0f);
    EXPECT_EQ(w.w, 1.0f);
    EXPECT_EQ(WaveMgr::Create(nullptr), nullptr);
}

TEST_F(WaveTest, TwelveHundredFramesMakeOneUnitOfWaveTime) {
    WaveMgr* mgr = WaveMgr::Create(root_);
    ASSERT_EQ(g_pWaveMgr, mgr);
    for (int i = 0; i < 600; ++i)
        system_->RunUpdate();
    ZeVector w = WaveMgr::GetWave();
    EXPECT_NEAR(mgr->m_time, 0.5f, 1e-4f);
    EXPECT_NEAR(w.x, 0.5f, 1e-3f); // 7 x 0.5 = 3.5
    EXPECT_NEAR(w.z, 0.5f, 1e-3f); // 5 x 0.5 = 2.5
    EXPECT_NEAR(w.y, 0.75 + 0.25 * std::sin(15.0), 1e-3);
    for (int i = 0; i < 600; ++i)
        system_->RunUpdate();
    w = WaveMgr::GetWave();
    EXPECT_NEAR(mgr->m_time, 1.0f, 1e-4f);
    EXPECT_LT(FromWhole(w.x), 1e-3f); // 7 t whole
    EXPECT_LT(FromWhole(w.z), 1e-3f); // 5 t whole
    EXPECT_NEAR(w.y, 0.75 + 0.25 * std::sin(30.0), 1e-3);
    for (float v : {w.x, w.z}) {
        EXPECT_GE(v, 0.0f);
        EXPECT_LT(v, 1.0f);
    }

    // Twice the game speed, twice the pace.
    GameSpeed = 2.0f;
    const float t = mgr->m_time;
    for (int i = 0; i < 60; ++i)
        system_->RunUpdate();
    EXPECT_NEAR(mgr->m_time - t, 0.1f, 1e-4f);
}

TEST_F(WaveTest, ThePausedGameFreezesTheWave) {
    WaveMgr* mgr = WaveMgr::Create(root_);
    for (int i = 0; i < 100; ++i)
        system_->RunUpdate();
    const ZeVector before = WaveMgr::GetWave();
    const float t = mgr->m_time;
    PauseMgr_SetTopLevel(1);
    ASSERT_FALSE(PauseMgr_IsLevelBelow(1));
    for (int i = 0; i < 100; ++i)
        system_->RunUpdate();
    const ZeVector after = WaveMgr::GetWave();
    EXPECT_EQ(mgr->m_time, t);
    EXPECT_EQ(after.x, before.x);
    EXPECT_EQ(after.y, before.y);
    EXPECT_EQ(after.z, before.z);
    PauseMgr_Reset();
    system_->RunUpdate();
    EXPECT_GT(mgr->m_time, t);

    // A second game's task starts from rest.
    mgr->Kill();
    system_->Sweep();
    EXPECT_EQ(g_pWaveMgr, nullptr);
    WaveMgr* next = WaveMgr::Create(root_);
    EXPECT_EQ(next->m_time, 0.0f);
}

} // namespace
