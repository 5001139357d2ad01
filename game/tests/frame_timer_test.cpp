#include "app/frame_timer.h"

#include "oxmere/ox_debug.h"
#include "platform/os.h"

#include <gtest/gtest.h>

namespace {

constexpr uint64_t kUs = 1000;  // test-clock ticks (nanoseconds) per microsecond
constexpr uint64_t kUnit = 3333 * kUs;
constexpr uint64_t kStart = 1000000000000ull;

uint64_t Clock() {
    uint64_t now = 0;
    plat::QueryPerformanceCounter(&now);
    return now;
}

class FrameTimerTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::TestClockSet(kStart);
        OxStopwatchInit1();
        FrameTimer_Init(kFrameTimerGameConfig);
    }
    void TearDown() override {
        FrameTimer_Exit();
        GameSpeed = 1.0f;
        plat::TestClockClear();
        OxStopwatchInit1();
    }
    // One frame that took `us` microseconds; the clock then moves 10 us per read so a wait that
    // must spin comes to an end.
    void Frame(uint64_t us) {
        plat::TestClockAdvance(us * kUs);
        plat::TestClockSetStep(10 * kUs);
        FrameTimer_Wait();
        plat::TestClockSetStep(0);
    }
};

TEST_F(FrameTimerTest, FramesLandOnTheUnitGrid) {
    struct Case {
        uint64_t us;
        int units;
        float frames;
        uint64_t reference;  // the next frame's reference, from the frame's start
        uint32_t raw;
    };
    const Case cases[] = {
        {17000, 5, 1.0f, 5 * kUnit, 5},       // 0.335 ms carries into the next frame
        {40000, 12, 2.4f, 12 * kUnit, 12},    // the reference exactly 12 units on
        {100000, 20, 4.0f, 100000 * kUs, 30}, // the maximum; the reference jumps to the real time
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.us);
        FrameTimer_Reset(kFrameTimerGameConfig);
        const uint64_t start = Clock();
        plat::TestClockAdvance(c.us * kUs);
        FrameTimer_Wait();
        EXPECT_EQ(GetFrameDeltaUnits(), c.units);
        EXPECT_FLOAT_EQ(GetFrameDeltaUnitsF(), static_cast<float>(c.units));
        EXPECT_FLOAT_EQ(GetFrameDelta(), c.frames);
        EXPECT_EQ(GetFrameDeltaFrames(), static_cast<int>(c.frames));
        EXPECT_EQ(g_FrameTimer->GetRawUnits(), c.raw);
        EXPECT_EQ(g_FrameTimer->GetCurrentStamp() - start, c.reference);
    }
    // The carried 0.335 ms counts: 17 ms, then 16.33 ms more makes exactly 5 more units.
    FrameTimer_Reset(kFrameTimerGameConfig);
    const uint64_t start = Clock();
    plat::TestClockAdvance(17000 * kUs);
    FrameTimer_Wait();
    plat::TestClockAdvance(16330 * kUs);
    FrameTimer_Wait();
    EXPECT_EQ(GetFrameDeltaUnits(), 5);
    EXPECT_EQ(Clock() - start, 33330 * kUs);  // no spinning was needed
}

TEST_F(FrameTimerTest, ShortFramesWaitForTheMinimum) {
    const uint64_t before = Clock();
    Frame(0);
    EXPECT_GE(Clock() - before, 5 * kUnit);
    EXPECT_EQ(GetFrameDeltaUnits(), 5);
    EXPECT_FLOAT_EQ(GetFrameDelta(), 1.0f);
}

TEST_F(FrameTimerTest, FixedRateOverridesEveryGetter) {
    struct Case {
        uint32_t fps;
        int units;
    };
    for (const Case& c : {Case{30, 10}, Case{15, 20}, Case{60, 5}, Case{24, 5}}) {
        SCOPED_TRACE(c.fps);
        FrameTimer_SetFps(c.fps);
        EXPECT_EQ(g_FrameTimer->GetOverride(), static_cast<uint32_t>(c.units));
        EXPECT_EQ(FrameTimer_GetSavedConfig().minimum, static_cast<uint32_t>(c.units));
        EXPECT_EQ(FrameTimer_GetSavedConfig().maximum, static_cast<uint32_t>(c.units));
        const uint64_t before = Clock();
        Frame(0);
        EXPECT_GE(Clock() - before, c.units * kUnit);
        Frame(37000);  // whatever was measured
        EXPECT_EQ(GetFrameDeltaUnits(), c.units);
        EXPECT_FLOAT_EQ(GetFrameDeltaUnitsF(), static_cast<float>(c.units));
        EXPECT_EQ(GetFrameDeltaFrames(), c.units / 5);
        EXPECT_FLOAT_EQ(GetFrameDelta(), static_cast<float>(c.units / 5));
    }
}

TEST_F(FrameTimerTest, LimitsClearTheOverrideAndApplyFromTheFrameAfterNext) {
    FrameTimer_SetFps(30);
    FrameTimer_SetLimits(10, 20);
    EXPECT_EQ(g_FrameTimer->GetOverride(), 0u);
    EXPECT_TRUE(g_FrameTimer->IsPending());
    // The next frame still runs under the old minimum (10 from SetFps here, so reset to 5 first).
    FrameTimer_Reset(kFrameTimerGameConfig);
    FrameTimer_SetLimits(10, 20);
    uint64_t before = Clock();
    Frame(17000);
    EXPECT_EQ(GetFrameDeltaUnits(), 5);  // the deltas follow the measured time
    EXPECT_FALSE(g_FrameTimer->IsPending());
    before = Clock();
    Frame(0);
    EXPECT_GE(Clock() - before, 10 * kUnit);
    EXPECT_EQ(GetFrameDeltaUnits(), 10);
    Frame(50000);
    EXPECT_EQ(GetFrameDeltaUnits(), 15);
}

TEST_F(FrameTimerTest, ScriptResetRestoresTheDefaultLimits) {
    FrameRateSetInvariableRate(30);
    EXPECT_EQ(GetFrameDeltaUnits(), 10);
    FrameRateReset();
    EXPECT_EQ(FrameTimer_GetSavedConfig().minimum, 5u);
    EXPECT_EQ(FrameTimer_GetSavedConfig().maximum, 20u);
    Frame(0);  // applies the pending limits
    Frame(17000);
    EXPECT_EQ(GetFrameDeltaUnits(), 5);
}

TEST_F(FrameTimerTest, ANewConfigurationWaitsForTheEndOfTheNextFrame) {
    FrameTimer_SetConfig(FrameTimerConfig{0, 2, 4, 20, 5});
    Frame(17000);
    EXPECT_EQ(GetFrameDeltaUnits(), 5);  // still the old step of 1
    Frame(17000);
    EXPECT_EQ(GetFrameDeltaUnits(), 6);  // 5 is no multiple of the step 2: it waits for 6
    EXPECT_FLOAT_EQ(GetFrameDelta(), 1.2f);
    Frame(0);
    EXPECT_EQ(GetFrameDeltaUnits(), 4);
    EXPECT_EQ(FrameTimer_GetSavedConfig().step, 2u);
}

TEST_F(FrameTimerTest, GameSpeedScalesTheGsGetters) {
    GameSpeed = 0.5f;
    Frame(40000);
    EXPECT_EQ(GetFrameDeltaUnitsGS(), 6);
    EXPECT_FLOAT_EQ(GetFrameDeltaUnitsFGS(), 6.0f);
    EXPECT_EQ(GetFrameDeltaFramesGS(), 1);
    EXPECT_FLOAT_EQ(GetFrameDeltaGS(), 1.2f);
    EXPECT_FLOAT_EQ(GetFrameDelta(), 2.4f);  // unscaled
    FrameTimer_SetFps(30);
    EXPECT_EQ(GetFrameDeltaUnitsGS(), 5);
    EXPECT_FLOAT_EQ(GetFrameDeltaUnitsFGS(), 5.0f);
    EXPECT_EQ(GetFrameDeltaFramesGS(), 1);
    EXPECT_FLOAT_EQ(GetFrameDeltaGS(), 1.0f);
}

TEST_F(FrameTimerTest, FreeRunningModeRoundsToWholeFrames) {
    // Period 16,667 us: 5 units to a frame.
    FrameTimer_Reset(FrameTimerConfig{1, 0, 0, 16667, 0});
    plat::TestClockAdvance(50000 * kUs);
    FrameTimer_Wait();
    EXPECT_EQ(GetFrameDeltaFrames(), 3);
    EXPECT_EQ(GetFrameDeltaUnits(), 15);
    EXPECT_FLOAT_EQ(GetFrameDelta(), 3.0f);
    plat::TestClockAdvance(5000 * kUs);  // under half a period: no frame, and no waiting
    FrameTimer_Wait();
    EXPECT_EQ(GetFrameDeltaUnits(), 0);
}

TEST(FrameTimerFree, GettersAnswerZeroWithoutAnInstance) {
    ASSERT_EQ(g_FrameTimer, nullptr);
    FrameTimer_Wait();
    FrameTimer_SetFps(30);
    EXPECT_EQ(GetFrameDeltaUnits(), 0);
    EXPECT_EQ(GetFrameDelta(), 0.0f);
    EXPECT_EQ(GetFrameDeltaGS(), 0.0f);
    EXPECT_EQ(GetFrameDeltaFramesGS(), 0);
}

TEST(FrameTimerFree, DateAndTimeTextsComeFromTheWallClock) {
    const plat::LocalTime fixed{2026, 1, 2, 3, 4, 5, 5, 0};
    plat::TestLocalTimeSet(&fixed);
    EXPECT_STREQ(GetDateText(), "2026-01-02");
    EXPECT_STREQ(GetTimeText(), "03:04:05");
    const plat::LocalTime late{1999, 12, 31, 23, 59, 59, 5, 999};
    plat::TestLocalTimeSet(&late);
    EXPECT_STREQ(GetDateText(), "1999-12-31");
    EXPECT_STREQ(GetTimeText(), "23:59:59");
    plat::TestLocalTimeSet(nullptr);
}

}  // namespace
