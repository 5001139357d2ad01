// Time bases and timers: per-frame amounts scaled by the frame delta, with and without the game
// speed, and the timer object that fires once and leaves the scene.
#include "scene/speeder.h"
#include "scene/timer_obj.h"

#include "app/delegate.h"
#include "app/frame_timer.h"
#include "scene/scene_mgr.h"
#include "scene/scene_node.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// A frame timer with a fixed delta (60 Hz: 1.0 frame, 30 Hz: 2.0 frames) and game speed 1.
class FixedFrames : public ::testing::Test {
protected:
    void SetUp() override {
        FrameTimer_Init(kFrameTimerGameConfig);
        FrameTimer_SetFps(60);
        GameSpeed = 1.0f;
    }
    void TearDown() override {
        FrameTimer_Exit();
        GameSpeed = 1.0f;
    }
};

using SpeederTest = FixedFrames;

TEST_F(SpeederTest, ScalesByTheFrameDeltaAndOnlyTheGsKindByTheGameSpeed) {
    struct Case {
        uint32_t fps;
        float gameSpeed;
        float rate;
        float gs;
        float nogs;
    };
    const Case cases[] = {
        {60, 1.0f, 1.5f, 1.5f, 1.5f},  // steady 60 Hz: the rate itself
        {30, 1.0f, 1.5f, 3.0f, 3.0f},  // a frame of two steps: twice the rate
        {60, 0.5f, 2.0f, 1.0f, 2.0f},  // half speed halves only the game-speed kind
        {60, 0.0f, 3.0f, 0.0f, 3.0f},  // stopped game: real time keeps going
        {30, 0.0f, 1.0f, 0.0f, 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fps << " Hz, game speed " << c.gameSpeed);
        FrameTimer_SetFps(c.fps);
        GameSpeed = c.gameSpeed;
        EXPECT_FLOAT_EQ(SpeederGS::Get()->Scale(c.rate), c.gs);
        EXPECT_FLOAT_EQ(SpeederNOGS::Get()->Scale(c.rate), c.nogs);
    }
}

TEST_F(SpeederTest, SharedInstancesAreMadeOnceAndDiffer) {
    Speeder* gs = SpeederGS::Get();
    Speeder* nogs = SpeederNOGS::Get();
    ASSERT_NE(gs, nullptr);
    ASSERT_NE(nogs, nullptr);
    EXPECT_EQ(SpeederGS::Get(), gs);
    EXPECT_EQ(SpeederNOGS::Get(), nogs);
    EXPECT_EQ(g_pSpeederGS, gs);
    EXPECT_EQ(g_pSpeederNOGS, nogs);
    EXPECT_NE(gs, nogs);
}

TEST_F(SpeederTest, DeletesThroughTheBase) {
    // The shared instances are freed through the base at exit; a private one the same way here.
    std::unique_ptr<Speeder> own(new SpeederNOGS);
    EXPECT_FLOAT_EQ(own->Scale(4.0f), 4.0f);
}

TEST_F(SpeederTest, NoFrameTimerGivesZero) {
    FrameTimer_Exit();
    EXPECT_EQ(SpeederGS::Get()->Scale(1.0f), 0.0f);
    EXPECT_EQ(SpeederNOGS::Get()->Scale(1.0f), 0.0f);
}

// ---- timers ---------------------------------------------------------------------------------

int g_fired = 0;
void CountFire() { ++g_fired; }

class CountedTimer : public TimerObj {
public:
    CountedTimer(float time, float rate, const Callback& callback, Speeder* base, int* deaths)
        : TimerObj(time, rate, callback, base), m_deaths(deaths) {}
    ~CountedTimer() override { ++*m_deaths; }

private:
    int* m_deaths;
};

class TimerTest : public FixedFrames {
protected:
    void SetUp() override {
        FixedFrames::SetUp();
        g_fired = 0;
        root = new SceneNode;
        root->InitWithMatrix(nullptr, nullptr);
    }
    void TearDown() override {
        root->Release();
        FixedFrames::TearDown();
    }
    // A timer on its own node under the root; the scene holds the only reference.
    void Hang(TimerObj* timer) {
        auto* node = new SceneNode;
        node->InitWithMatrix(root, nullptr);
        node->AttachObject(timer);
        timer->Release();
        node->Release();
    }
    SceneNode* root = nullptr;
    int deaths = 0;
};

TEST_F(TimerTest, FiresOnceOnTheFrameItRunsOutAndLeavesTheScene) {
    struct Case {
        uint32_t fps;
        float rate;
        float gameSpeed;
        int fireFrame;
    };
    const Case cases[] = {
        {60, 1.0f, 1.0f, 30},
        {60, 2.0f, 1.0f, 15},
        {30, 1.0f, 1.0f, 15},  // two frame steps per update
        {60, 1.0f, 0.0f, 30},  // real-time base: the game speed does not matter
    };
    const TimerObj::Callback callback(&CountFire);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fps << " Hz, rate " << c.rate << ", game speed " << c.gameSpeed);
        FrameTimer_SetFps(c.fps);
        GameSpeed = c.gameSpeed;
        g_fired = 0;
        deaths = 0;
        Hang(new CountedTimer(30.0f, c.rate, callback, SpeederNOGS::Get(), &deaths));
        for (int frame = 1; frame < c.fireFrame; ++frame) {
            root->Update();
        }
        EXPECT_EQ(g_fired, 0);
        EXPECT_EQ(root->GetLiveChildCount(), 1u);
        root->Update();
        EXPECT_EQ(g_fired, 1);
        EXPECT_EQ(deaths, 1);  // the parent's walk dropped node and timer
        EXPECT_TRUE(root->GetChildren().empty());
        root->Update();
        EXPECT_EQ(g_fired, 1);
    }
}

TEST_F(TimerTest, GameSpeedBaseStandsStillWhileTheGameIsStopped) {
    GameSpeed = 0.0f;
    Hang(new CountedTimer(2.0f, 1.0f, TimerObj::Callback(&CountFire), SpeederGS::Get(), &deaths));
    for (int frame = 0; frame < 100; ++frame) {
        root->Update();
    }
    EXPECT_EQ(g_fired, 0);
    GameSpeed = 1.0f;
    root->Update();
    root->Update();
    EXPECT_EQ(g_fired, 1);
    EXPECT_EQ(deaths, 1);
}

TEST_F(TimerTest, KeepsItsOwnCopyOfTheCallbackAndRunsWithoutOne) {
    {
        TimerObj::Callback callback(&CountFire);
        Hang(new CountedTimer(1.0f, 1.0f, callback, nullptr, &deaths));  // null base: real time
    }  // the caller's delegate is gone before the timer fires
    Hang(new CountedTimer(1.0f, 1.0f, TimerObj::Callback(), SpeederNOGS::Get(), &deaths));
    GameSpeed = 0.0f;
    root->Update();
    EXPECT_EQ(g_fired, 1);
    EXPECT_EQ(deaths, 2);
}

TEST_F(TimerTest, HeldTimerOutlivesItsNode) {
    auto* timer = new CountedTimer(1.0f, 1.0f, TimerObj::Callback(&CountFire), nullptr, &deaths);
    timer->Grab();  // a holder besides the scene
    Hang(timer);
    root->Update();
    EXPECT_EQ(g_fired, 1);
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(timer->GetNode(), nullptr);
    EXPECT_EQ(timer->GetCount(), 1);
    timer->Release();
    EXPECT_EQ(deaths, 1);
}

TEST_F(TimerTest, SceneCreateTimerNeedsTheSceneRoot) {
    TimerObj* out = reinterpret_cast<TimerObj*>(&deaths);  // anything but null
    EXPECT_EQ(SceneCreateTimer(&out, TimerObj::Callback(&CountFire), 5.0f, 1.0f, nullptr), nullptr);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(SceneCreateTimer(nullptr, TimerObj::Callback(&CountFire), 5.0f, 1.0f, nullptr), nullptr);
}

TEST_F(TimerTest, SceneCreateTimerHangsUnderTheSceneRoot) {
    RvTaskSystem system;
    auto* top = new RvTask(&system);
    ASSERT_NE(SceneMgr::Create(top), nullptr);
    SceneNode* sceneRoot = SceneGetRootNode();
    ASSERT_NE(sceneRoot, nullptr);
    const size_t before = sceneRoot->GetLiveChildCount();

    TimerObj* out = nullptr;
    TimerObj* timer = SceneCreateTimer(&out, TimerObj::Callback(&CountFire), 2.0f, 1.0f, SpeederNOGS::Get());
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(out, timer);
    EXPECT_EQ(timer->GetCount(), 2);  // the node's and the caller's
    ASSERT_NE(timer->GetNode(), nullptr);
    EXPECT_EQ(timer->GetNode()->GetParent(), sceneRoot);
    EXPECT_EQ(sceneRoot->GetLiveChildCount(), before + 1);

    sceneRoot->Update();
    sceneRoot->Update();
    EXPECT_EQ(g_fired, 1);
    EXPECT_EQ(sceneRoot->GetLiveChildCount(), before);
    EXPECT_EQ(timer->GetCount(), 1);
    timer->Release();
    // The task system deletes the scene manager with its tree.
}

}  // namespace
