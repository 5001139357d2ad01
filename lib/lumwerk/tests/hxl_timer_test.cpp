/*
 * Converts pairs of 32-bit counter readings to microseconds, first with fixed readings and then
 * around a real sleep. The frequency is shared state that the first test leaves at 0, so the
 * second calls HxlTimerInit before it reads the counter.
 */
#include "kx/kx_g20/hxl_timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

TEST(HxlTimer, IntervalsAcrossAWrapOfTheLowBits) {
    HxlTimerSetFrequency(1000000000u); // nanoseconds, as the counter counts
    struct Case {
        uint32_t earlier, later, microseconds;
    } cases[] = {
        {1000, 3000, 2},
        {0xFFFFFFFFu - 999999u, 1000000u, 2000},        // 2 ms across the wrap
        {0xFFFFFF00u, 0x00000300u, 1},                   // 1,024 ns
        {5, 5, 0},
        {0, 0xFFFFFFFFu, 4294967},                       // the longest interval
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.earlier);
        EXPECT_EQ(HxlTimerElapsedUs(c.later, c.earlier), c.microseconds);
    }
    // An unset frequency gives 0 instead of a division by zero.
    HxlTimerSetFrequency(0);
    EXPECT_EQ(HxlTimerElapsedUs(3000, 1000), 0u);
}

TEST(HxlTimer, MeasuresASleep) {
    HxlTimerInit();
    const uint32_t start = HxlTimerCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    const uint32_t elapsed = HxlTimerElapsedUs(HxlTimerCount(), start);
    // The upper bound is wide because a sleep may overrun.
    EXPECT_GE(elapsed, 2900u);
    EXPECT_LT(elapsed, 2000000u);
}
