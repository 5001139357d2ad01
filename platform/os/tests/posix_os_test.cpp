/*
 * Checks the small system services: bounded printing, text conversion for display, the debug sink,
 * semaphores, critical sections, sleeping, counters, memory figures and the replaceable clocks.
 * The threading tests use a second thread wherever one thread alone could not show blocking or
 * exclusion. The debug sink, the test clock and the fixed local time are shared by the whole
 * process, so each test that sets one also clears it before it ends.
 */
#include "platform/os.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace {

TEST(PlatformOs, BoundedPrintAnswersMinusOneWhenTextDoesNotFit) {
    char buffer[8];
    std::memset(buffer, 'z', sizeof buffer);
    // Seven digits and the terminator fill the eight bytes exactly.
    EXPECT_EQ(plat::SnPrintf(buffer, sizeof buffer, "%d", 1234567), 7);
    EXPECT_STREQ(buffer, "1234567");
    // Eight digits would need nine bytes: the answer is -1, and the buffer keeps the first seven,
    // still terminated.
    EXPECT_EQ(plat::SnPrintf(buffer, sizeof buffer, "%d", 12345678), -1);
    EXPECT_STREQ(buffer, "1234567");
    EXPECT_EQ(plat::SnPrintf(buffer, 0, "x"), -1);
    EXPECT_EQ(plat::SnPrintf(nullptr, 4, "x"), -1);
}

TEST(PlatformOs, ShiftJisBecomesUtf8) {
    // "テスト" in Shift_JIS, then ASCII, then a lone lead byte.
    EXPECT_EQ(plat::SjisToUtf8("\x83\x65\x83\x58\x83\x67"), "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88");
    EXPECT_EQ(plat::SjisToUtf8("abc"), "abc");
    // The unfinished character becomes "?" here, where the strict SjisToUtf16 refuses the whole
    // text.
    EXPECT_EQ(plat::SjisToUtf8("a\x83"), "a?");
}

TEST(PlatformOs, DebugSinkReceivesRawBytes) {
    std::string seen;
    // A lambda without captures converts to a plain function pointer, so the string travels
    // through the `user` argument.
    plat::SetDebugSink([](const char* text, void* user) { *static_cast<std::string*>(user) += text; }, &seen);
    plat::DebugOutput("\x83\x65st");
    // Removed before `seen` goes out of scope, since the sink holds a pointer to it.
    plat::SetDebugSink(nullptr, nullptr);
    EXPECT_EQ(seen, "\x83\x65st");
}

TEST(PlatformOs, SemaphoreCountsAndLimits) {
    // A starting count above the maximum is refused.
    EXPECT_EQ(plat::SemaphoreCreate(2, 1, nullptr), nullptr);
    plat::Semaphore* s = plat::SemaphoreCreate(0, 1, "name");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(plat::SemaphoreWait(s, 0), plat::kWaitTimeout);
    // Starts at a value no count has, so the 0 below proves that the call wrote it.
    long previous = -1;
    EXPECT_TRUE(plat::SemaphoreRelease(s, 1, &previous));
    EXPECT_EQ(previous, 0);
    EXPECT_FALSE(plat::SemaphoreRelease(s, 1, nullptr));  // past the maximum
    // Takes the count back to 0, so the thread below finds nothing and has to wait.
    EXPECT_EQ(plat::SemaphoreWait(s, 0), plat::kWaitObject0);
    EXPECT_EQ(plat::SemaphoreWait(nullptr, 0), plat::kWaitFailed);

    std::atomic<bool> acquired{false};
    std::thread waiter([&] {
        acquired = plat::SemaphoreWait(s, plat::kInfinite) == plat::kWaitObject0;
    });
    // Gives the waiter time to block first; the outcome is the same if it has not.
    plat::Sleep(10);
    EXPECT_TRUE(plat::SemaphoreRelease(s, 1, nullptr));
    // Joined before the semaphore is destroyed, because the waiter uses it until then.
    waiter.join();
    EXPECT_TRUE(acquired);
    plat::SemaphoreDestroy(s);
}

TEST(PlatformOs, WaiterMayDestroySemaphoreAsSoonAsItsWaitReturns) {
    // The waiter destroys the semaphore while the releasing call may not have returned yet.
    for (int round = 0; round < 1000; ++round) {
        plat::Semaphore* s = plat::SemaphoreCreate(0, 1, nullptr);
        ASSERT_NE(s, nullptr);
        std::thread releaser([s] { plat::SemaphoreRelease(s, 1, nullptr); });
        // Polling without a timeout lets the wait succeed the moment the count appears, which
        // makes an overlap with the release likely.
        while (plat::SemaphoreWait(s, 0) != plat::kWaitObject0) {
        }
        plat::SemaphoreDestroy(s);
        // Joined only after the destruction, since joining first would remove the overlap under
        // test.
        releaser.join();
    }
}

TEST(PlatformOs, CriticalSectionIsRecursive) {
    plat::CriticalSection* c = plat::CriticalSectionCreate(4000);
    ASSERT_NE(c, nullptr);
    plat::CriticalSectionEnter(c);
    EXPECT_TRUE(plat::CriticalSectionTryEnter(c));
    bool other = true;
    // Needs another thread, because the owner's own attempt would succeed. Joining at once makes
    // `other` readable without a lock.
    std::thread([&] { other = plat::CriticalSectionTryEnter(c); }).join();
    EXPECT_FALSE(other);
    // Two leaves match the enter and the successful try.
    plat::CriticalSectionLeave(c);
    plat::CriticalSectionLeave(c);
    // Answers the previous spin count, the one given at creation.
    EXPECT_EQ(plat::CriticalSectionSetSpinCount(c, 10), 4000u);
    plat::CriticalSectionDestroy(c);
}

TEST(PlatformOs, ShortSleepsLastAtLeastTheirTimeOnTheCounter) {
    for (uint64_t nanoseconds : {0ull, 1ull, 200000ull, 900000ull, 3000000ull}) {
        SCOPED_TRACE(nanoseconds);
        uint64_t a = 0, b = 0;
        ASSERT_TRUE(plat::QueryPerformanceCounter(&a));
        plat::SleepNanoseconds(nanoseconds);
        ASSERT_TRUE(plat::QueryPerformanceCounter(&b));
        EXPECT_GE(b - a, nanoseconds);
        // Allows 50 milliseconds for a busy machine.
        EXPECT_LT(b - a, nanoseconds + 50000000u); // and returns soon after
    }
    // The test clock does not hold the sleep.
    plat::TestClockSet(5);
    // The test clock stays at 5, so a sleep measured on it would never end.
    plat::SleepNanoseconds(100000);
    plat::TestClockClear();
}

TEST(PlatformOs, CounterAndMemoryStatus) {
    uint64_t f = 0, a = 0, b = 0;
    ASSERT_TRUE(plat::QueryPerformanceFrequency(&f));
    EXPECT_EQ(f, 1000000000u);
    ASSERT_TRUE(plat::QueryPerformanceCounter(&a));
    plat::Sleep(2);
    ASSERT_TRUE(plat::QueryPerformanceCounter(&b));
    // Two milliseconds are 2000000 counts at the frequency checked above.
    EXPECT_GE(b - a, 2000000u);
    plat::MemoryStatus status;
    plat::GetMemoryStatus(&status);
    EXPECT_GT(status.total_phys, 0u);
    EXPECT_LE(status.avail_phys, status.total_phys);
    EXPECT_LE(status.memory_load, 100u);
    EXPECT_GT(status.total_virtual, status.avail_virtual);
}

}  // namespace

namespace {

TEST(PlatformOsClock, TestClockAnswersSetCountAdvancesAndSteps) {
    uint64_t count = 0;
    plat::TestClockSet(1000);
    EXPECT_TRUE(plat::TestClockIsSet());
    ASSERT_TRUE(plat::QueryPerformanceCounter(&count));
    EXPECT_EQ(count, 1000u);
    ASSERT_TRUE(plat::QueryPerformanceCounter(&count));
    EXPECT_EQ(count, 1000u);  // no step: reads do not move it
    plat::TestClockAdvance(250);
    plat::QueryPerformanceCounter(&count);
    EXPECT_EQ(count, 1250u);
    plat::TestClockSetStep(10);
    // The step is added after the answer: this read still gives 1250, and the next gives 1260.
    plat::QueryPerformanceCounter(&count);
    EXPECT_EQ(count, 1250u);
    plat::QueryPerformanceCounter(&count);
    EXPECT_EQ(count, 1260u);
    plat::TestClockClear();
    EXPECT_FALSE(plat::TestClockIsSet());
    // Back on the monotonic clock, which is far past the test's small counts.
    plat::QueryPerformanceCounter(&count);
    uint64_t later = 0;
    plat::QueryPerformanceCounter(&later);
    EXPECT_GE(later, count);
}

TEST(PlatformOsClock, LocalTimeCanBeFixedAndReleased) {
    // The 6 is the weekday, Saturday, which stands between the seconds and the milliseconds.
    const plat::LocalTime fixed{2026, 3, 7, 9, 5, 2, 6, 125};
    plat::TestLocalTimeSet(&fixed);
    plat::LocalTime now{};
    plat::GetLocalTime(&now);
    EXPECT_EQ(now.year, 2026);
    EXPECT_EQ(now.month, 3);
    EXPECT_EQ(now.day, 7);
    EXPECT_EQ(now.hour, 9);
    EXPECT_EQ(now.second, 2);
    EXPECT_EQ(now.milliseconds, 125);
    plat::TestLocalTimeSet(nullptr);
    plat::GetLocalTime(&now);
    EXPECT_GE(now.year, 2020);
    EXPECT_GE(now.month, 1);
    EXPECT_LE(now.month, 12);
}

}  // namespace
