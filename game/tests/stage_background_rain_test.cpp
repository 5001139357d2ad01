// The payout ring shower over frames: the spawn interval follows the tickets paid (and none
// spawn while nothing is paid or more is owed than counted), rings bounce off the walls and the
// floor only while young and falling fast, floor bounces ring unless the payout sound is muted,
// and rings leave once below the screen. 60 Hz frames at game speed 1.
#include "app/frame_timer.h"
#include "sound_support.h"
#include "cabinet/backup_mgr.h"
#include "cabinet/ticket.h"
#include "rovane/rv_task.h"
#include "sound/se_package.h"
#include "sound/sound_mgr.h"
#include "track/rain_ring.h"
#include "ui/ui_mgr.h"

#include "script_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace {

class RootTask : public RvTask {
public:
    using RvTask::RvTask;
};

class RainRingTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        FrameTimer_Init(kFrameTimerGameConfig);
        FrameTimer_SetFps(60);
        GameSpeed = 1.0f;
        ASSERT_FLOAT_EQ(GetFrameDelta(), 1.0f);
        TicketMgr_Create();
        TicketQueue_Create();
        BackupMgr_Create(640, 480);
        SoundMgr_Init();
        SoundTest_ClearFilters(); // the payout cue is filtered, and no frame passes here
        ASSERT_TRUE(ScriptMgr_RunString(
            "RAINRING_HORIZONTAL_VELOCITY_MIN = -2 RAINRING_HORIZONTAL_VELOCITY_MAX = 2 "
            "RAINRING_VERTICAL_VELOCITY_MIN = 1 RAINRING_VERTICAL_VELOCITY_MAX = 3 "
            "RAINRING_SCALE_MIN = 1 RAINRING_SCALE_MAX = 1 RAINRING_GRAVITY_MIN = 0.3 "
            "RAINRING_GRAVITY_MAX = 0.4 RAINRING_ANGULARVELOCITY_MIN = 1 RAINRING_ANGULARVELOCITY_MAX = 2 "
            "RAINRING_INTENSITY = 2 RAINRING_HORIZONTAL_SPRINGLOSS_FACTOR = 0.5 "
            "RAINRING_VERTICAL_SPRINGLOSS_FACTOR = 0.25 RAINRING_FINALVERTICAL = 1"));
        rain = std::make_unique<RainRing>();
        rain->m_screenWidth = 640;
        rain->m_screenHeight = 480;
    }
    void TearDown() override {
        rain.reset();
        system_.reset();
        SoundMgr_Exit();
        BackupMgr_Destroy();
        TicketQueue_Destroy();
        TicketMgr_Destroy();
        FrameTimer_Exit();
        ScriptTest::TearDown();
    }
    // Counter A, the owed units and the ticket unit (1 or 2).
    static void SetTickets(uint32_t counterA, int32_t owed, int32_t unit) {
        g_pTicketMgr->counter_a = counterA;
        g_pTicketQueue->left_count = owed;
        const uint32_t index = unit == 2 ? 1u : 0u;
        std::memcpy(BackupMgr_GetSettingsRecord() + 96, &index, sizeof index);
    }
    // Rings spawned over the updates.
    int SpawnsOver(int updates) {
        int spawned = 0;
        for (int i = 0; i < updates; ++i) {
            const size_t before = rain->m_rings.size();
            rain->Update();
            if (rain->m_rings.size() > before)
                ++spawned;
        }
        return spawned;
    }
    // A ring that neither speeds up nor tumbles, at the position with the velocity and age.
    static RainRingDrop Drop(float x, float y, float vx, float vy, float age) {
        RainRingDrop d{};
        d.position = ZeVector{x, y, 0.0f, 1.0f};
        d.velocity = ZeVector{vx, vy, 0.0f, 1.0f};
        d.scale = 1.0f;
        d.radius = 18.0f;
        d.age = age;
        return d;
    }
    // The UI manager with its payout panel (and its own shower).
    void MakeUIMgr() {
        system_ = std::make_unique<RvTaskSystem>();
        root_ = new RootTask(system_.get());
        ASSERT_NE(UIMgr_Create(root_), nullptr);
        g_CUIMgr->CreateGameUI();
    }

    std::unique_ptr<RainRing> rain;
    std::unique_ptr<RvTaskSystem> system_;
    RootTask* root_ = nullptr;
};

TEST_F(RainRingTest, TheIntervalFollowsTheTicketsPaid) {
    EXPECT_EQ(rain->m_active, 0);
    EXPECT_EQ(SpawnsOver(30), 0) << "inactive";
    const struct {
        const char* name;
        uint32_t counterA;
        int32_t owed;
        int32_t unit;
        float startInterval; // 1 / (intensity x (N + 1)), N below 0 counted as 0
        bool spawns;
    } cases[] = {
        {"nothing paid", 0, 0, 1, 0.5f, false},
        {"more owed than counted", 0, 5, 1, 0.5f, false},
        {"owed in double units", 3, 2, 2, 0.5f, false},
        {"three paid", 3, 0, 1, 0.125f, true},
        {"four paid after owed pairs", 10, 3, 2, 0.1f, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rain->m_rings.clear();
        rain->m_spawnTimer = 0.0f;
        SetTickets(c.counterA, c.owed, c.unit);
        rain->Start();
        EXPECT_EQ(rain->m_active, 1);
        EXPECT_FLOAT_EQ(rain->m_interval, c.startInterval);
        const int spawned = SpawnsOver(120);
        EXPECT_EQ(spawned > 0, c.spawns);
        if (!c.spawns) {
            EXPECT_TRUE(std::isinf(rain->m_interval) && rain->m_interval > 0.0f);
        }
    }
}

TEST_F(RainRingTest, TheRainThickensAsTicketsArePaidAndStopLetsRingsFall) {
    SetTickets(1, 0, 1);
    rain->Start();
    const int thin = SpawnsOver(240);
    SetTickets(6, 0, 1);
    const int thick = SpawnsOver(240);
    EXPECT_GT(thin, 0);
    EXPECT_GT(thick, 3 * thin);
    // 2 N rings a second at intensity 2: one every 5 or 6 updates over four seconds.
    EXPECT_GE(thick, 40);
    EXPECT_LE(thick, 48);

    rain->Stop();
    ASSERT_FALSE(rain->m_rings.empty());
    const float y = rain->m_rings.back().position.y;
    EXPECT_EQ(SpawnsOver(60), 0);
    EXPECT_GT(rain->m_rings.back().position.y, y) << "live rings keep falling";
}

TEST_F(RainRingTest, RingsBounceOnlyWhileYoungAndFallingFast) {
    const struct {
        const char* name;
        RainRingDrop ring;
        float x, y, vx, vy; // after one update
        bool rings;         // a floor bounce sound
    } cases[] = {
        {"left wall", Drop(10, 100, -4, 2, 0), 18, 102, 2, 2, false},
        {"right wall", Drop(630, 100, 4, 2, 1.9f), 622, 102, -2, 2, false},
        {"floor", Drop(300, 470, 0, 5, 0), 300, 462, 0, -1.25f, true},
        {"older than two seconds", Drop(300, 470, 0, 5, 2.0f), 300, 475, 0, 5, false},
        {"not falling faster than the final value", Drop(10, 100, -4, 1, 0), 6, 101, -4, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rain->m_rings.assign(1, c.ring);
        const size_t sounds = QeSePackage_Received().size();
        rain->Update();
        ASSERT_EQ(rain->m_rings.size(), 1u);
        const RainRingDrop& r = rain->m_rings[0];
        EXPECT_FLOAT_EQ(r.position.x, c.x);
        EXPECT_FLOAT_EQ(r.position.y, c.y);
        EXPECT_FLOAT_EQ(r.velocity.x, c.vx);
        EXPECT_FLOAT_EQ(r.velocity.y, c.vy);
        EXPECT_EQ(QeSePackage_Received().size() - sounds, c.rings ? 1u : 0u);
    }
}

TEST_F(RainRingTest, AFloorBounceRingsAtFourTenthsUnlessTheDispenserFaultIsShown) {
    SoundMgr_PlaySE(RAINRING_BOUNCE_CUE, 1.0f);
    ASSERT_FALSE(QeSePackage_Received().empty());
    const SoundRequest full = QeSePackage_Received().back();

    MakeUIMgr();
    const struct {
        bool muted;
        bool rings;
    } cases[] = {{false, true}, {true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.muted);
        UIMgr_PayOutSetFaultShown(c.muted ? 1 : 0);
        rain->m_rings.assign(1, Drop(300, 470, 0, 5, 0));
        const size_t before = QeSePackage_Received().size();
        rain->Update();
        ASSERT_EQ(QeSePackage_Received().size() - before, c.rings ? 1u : 0u);
        if (c.rings) {
            const SoundRequest& played = QeSePackage_Received().back();
            EXPECT_EQ(played.cueIndex, full.cueIndex);
            EXPECT_FLOAT_EQ(played.volume, 0.4f * full.volume);
        }
    }
}

TEST_F(RainRingTest, ARingLeavesTheListOnceBelowTheScreen) {
    // Removed once y > |vy| + 2 r + screen height (480 + 36 + |vy|).
    rain->m_rings.assign(1, Drop(300, 516.0f, 0, 4, 3.0f));
    rain->Update(); // y = 520 = |4| + 516: not yet below
    ASSERT_EQ(rain->m_rings.size(), 1u);
    rain->Update(); // y = 524 > 520
    EXPECT_TRUE(rain->m_rings.empty());

    // A ring old enough not to bounce falls through the floor and out.
    rain->m_rings.assign(1, Drop(300, 400, 0, 3, 2.5f));
    rain->m_rings[0].gravity = 0.5f;
    int updates = 0;
    while (!rain->m_rings.empty() && updates < 200) {
        rain->Update();
        ++updates;
    }
    EXPECT_TRUE(rain->m_rings.empty());
    EXPECT_LT(updates, 200);
}

TEST_F(RainRingTest, TheUIManagerForwardsToItsShowerAndAnswersTheFaultFlag) {
    // Without a manager nothing happens and the flag reads 0.
    UIMgr_RainRingStart();
    UIMgr_RainRingStop();
    EXPECT_EQ(UIMgr_PayOutIsFaultShown(), 0);

    system_ = std::make_unique<RvTaskSystem>();
    root_ = new RootTask(system_.get());
    ASSERT_NE(UIMgr_Create(root_), nullptr);
    UIMgr_PayOutSetFaultShown(1);
    EXPECT_EQ(UIMgr_PayOutIsFaultShown(), 0) << "no payout panel";
    UIMgr_RainRingStart(); // no shower yet: nothing
    EXPECT_EQ(g_CUIMgr->m_pRainRing, nullptr);

    g_CUIMgr->CreateGameUI();
    UIMgr_PayOutSetFaultShown(1);
    EXPECT_EQ(UIMgr_PayOutIsFaultShown(), 1);
    RainRing* shower = g_CUIMgr->m_pRainRing;
    ASSERT_NE(shower, nullptr);
    EXPECT_FLOAT_EQ(shower->m_intensity, 2.0f) << "the tuning globals are read";
    EXPECT_FLOAT_EQ(shower->m_baseRadius, 18.0f);
    UIMgr_RainRingStart();
    EXPECT_EQ(shower->m_active, 1);
    UIMgr_RainRingStop();
    EXPECT_EQ(shower->m_active, 0);
    // The manager's update pass moves the shower's rings.
    shower->m_rings.assign(1, Drop(300, 100, 0, 2, 0));
    system_->RunUpdate();
    EXPECT_GT(shower->m_rings[0].position.y, 100.0f);
}

} // namespace
