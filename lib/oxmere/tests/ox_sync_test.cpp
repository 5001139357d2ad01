/*
 * Checks the lock objects through the 1 or 0 that Lock and Unlock answer, and through second
 * threads where blocking or ownership matters. The plain critical section and the synchronize
 * object may be released by a thread that did not lock them, while the spin count section nests
 * for the thread that holds it. A blocked waiter refers to locals of its test, so each such test
 * frees the lock and joins the waiter before it ends.
 */
#include "oxmere/ox_sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Runs `lock` on another thread and reports whether it returned within `wait`.
template <typename LockFn>
bool ReturnsWithin(std::thread& thread, std::atomic<bool>& done, LockFn lock,
                   std::chrono::milliseconds wait) {
    // The thread goes into the caller's variable because it may still be blocked when this
    // function answers false; the caller has to release the lock and then join it. `done` is
    // captured by reference and must outlive the thread.
    thread = std::thread([&done, lock] {
        lock();
        done = true;
    });
    auto until = std::chrono::steady_clock::now() + wait;
    while (!done && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(1ms);
    }
    return done;
}

TEST(OxSynch, SemaphoreCountsThroughLockAndUnlock) {
    OxSynchSemaphore semaphore(0, 1);
    EXPECT_EQ(semaphore.GetKind(), OX_SYNCH_SEMAPHORE);
    EXPECT_EQ(semaphore.GetTag(), OX_TAG('B', 'A', 'S', 'E'));
    EXPECT_FALSE(semaphore.IsFailed());
    EXPECT_NE(semaphore.GetHandle(), nullptr);

    EXPECT_EQ(semaphore.Lock(0), 0);  // initial count 0: fails at once
    EXPECT_EQ(semaphore.Unlock(), 1);
    EXPECT_EQ(semaphore.Unlock(), 0);  // already at its maximum
    // The refused Unlock left the count at 1, so exactly one Lock succeeds and the next runs into
    // its time-out.
    EXPECT_EQ(semaphore.Lock(0), 1);
    EXPECT_EQ(semaphore.Lock(10), 0);
}

TEST(OxSynch, SemaphoreCreationFailureAndRecreation) {
    struct Case {
        long initial, maximum;
        bool ok;
    } cases[] = {{0, 1, true}, {3, 3, true}, {2, 1, false}, {0, 0, false}, {-1, 1, false}};
    // Creation needs a maximum of at least 1 and an initial count from 0 to that maximum: 2/1 is
    // too high, 0/0 has no room and -1/1 is negative.
    for (const Case& c : cases) {
        OxSynchSemaphore semaphore(c.initial, c.maximum, "name", nullptr);
        EXPECT_EQ(semaphore.IsFailed(), !c.ok) << c.initial << "/" << c.maximum;
        EXPECT_EQ(semaphore.GetHandle() != nullptr, c.ok);
        if (!c.ok) {
            EXPECT_EQ(semaphore.Lock(0), 0);
            EXPECT_EQ(semaphore.Unlock(), 0);
        }
    }

    OxSynchSemaphore semaphore(2, 1);
    ASSERT_TRUE(semaphore.IsFailed());
    // Create works on an object that already failed and clears the flag. The count starts at 1 of
    // 2, so the second Lock(0) fails.
    semaphore.Create(1, 2);
    EXPECT_FALSE(semaphore.IsFailed());
    EXPECT_EQ(semaphore.Lock(0), 1);
    EXPECT_EQ(semaphore.Lock(0), 0);
    // 5 exceeds the maximum of 4, and the earlier working handle must not remain after the
    // failure.
    semaphore.Create(5, 4);
    EXPECT_TRUE(semaphore.IsFailed());
    EXPECT_EQ(semaphore.GetHandle(), nullptr);
}

TEST(OxSynch, BaseObjectWithoutHandleNeitherLocksNorUnlocks) {
    OxSynchObject object(OX_SYNCH_SYNCHRONIZE);
    EXPECT_EQ(object.GetHandle(), nullptr);
    EXPECT_EQ(object.Lock(0), 0);
    // With no handle there is nothing to wait for, so even an infinite wait has to return.
    EXPECT_EQ(object.Lock(OX_SYNCH_INFINITE), 0);
    EXPECT_EQ(object.Unlock(), 0);
}

TEST(OxSynch, CriticalSectionIgnoresTimeOutAndMayBeReleasedByAnotherThread) {
    OxSynchCriticalSection section;
    EXPECT_EQ(section.GetKind(), OX_SYNCH_CRITICAL_SECTION);
    EXPECT_NE(section.GetHandle(), nullptr);
    ASSERT_EQ(section.Lock(0), 1);

    // A second Lock(0), here from another thread, waits until the lock is free.
    std::atomic<bool> done{false};
    std::atomic<int> result{0};
    std::thread waiter;
    EXPECT_FALSE(ReturnsWithin(
        waiter, done, [&section, &result] { result = section.Lock(0); }, 100ms));

    // Released by a thread that did not lock it.
    std::thread([&section] { EXPECT_EQ(section.Unlock(), 1); }).join();
    waiter.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(result, 1);

    // Now the waiter's lock is held; a different thread unlocks it again.
    std::thread([&section] { EXPECT_EQ(section.Unlock(), 1); }).join();
    EXPECT_EQ(section.Unlock(), 0);  // one count only
    EXPECT_EQ(section.Lock(0), 1);
    EXPECT_EQ(section.Unlock(), 1);
}

TEST(OxSynch, SpinCountCriticalSectionIsARecursiveOwnedLock) {
    OxSynchCriticalSectionAndSpinCount section(4000);
    EXPECT_EQ(section.GetKind(), OX_SYNCH_CRITICAL_SECTION_AND_SPIN_COUNT);
    EXPECT_FALSE(section.IsFailed());
    EXPECT_EQ(section.GetHandle(), nullptr);
    // SetSpinCount answers the previous count: first the 4000 from the constructor, then the 10
    // just set.
    EXPECT_EQ(section.SetSpinCount(10), 4000u);
    EXPECT_EQ(section.SetSpinCount(0), 10u);

    EXPECT_EQ(section.Lock(0), 1);
    EXPECT_EQ(section.Lock(0), 1);  // recursive
    EXPECT_EQ(section.TryLock(), 1);
    int other = -1;
    // The attempt needs another thread, since the holder itself would simply nest once more.
    std::thread([&] { other = section.TryLock(); }).join();
    EXPECT_EQ(other, 0);
    EXPECT_EQ(section.Unlock(), 1);
    EXPECT_EQ(section.Unlock(), 1);
    EXPECT_EQ(section.Unlock(), 1);
    // Two Locks and one TryLock took three Unlocks to undo. The thread that now gets the section
    // also releases it, as ownership is per thread.
    std::thread([&] {
        other = section.TryLock();
        if (other) {
            section.Unlock();
        }
    }).join();
    EXPECT_EQ(other, 1);
}

TEST(OxSynch, SynchronizeLocksThroughItsInnerCriticalSection) {
    OxSynchSynchronize object;
    EXPECT_EQ(object.GetKind(), OX_SYNCH_SYNCHRONIZE);
    EXPECT_EQ(object.GetHandle(), nullptr);
    ASSERT_EQ(object.Lock(0), 1);

    std::atomic<bool> done{false};
    std::thread waiter;
    EXPECT_FALSE(ReturnsWithin(
        waiter, done, [&object] { EXPECT_EQ(object.Lock(0), 1); }, 50ms));
    EXPECT_EQ(object.Unlock(), 1);
    waiter.join();
    EXPECT_TRUE(done);
    // This releases the lock the waiter took before it ended.
    EXPECT_EQ(object.Unlock(), 1);
}

TEST(OxSynch, MonitorHoldsTheLockForItsLifetime) {
    OxSynchSemaphore semaphore(1, 1);
    {
        OxSynchMonitor monitor(&semaphore);
        EXPECT_FALSE(monitor.IsFailed());
        EXPECT_EQ(monitor.GetResult(), 1);
        EXPECT_EQ(semaphore.Lock(0), 0);  // held by the monitor
    }
    EXPECT_EQ(semaphore.Lock(0), 1);  // released by the monitor's destructor

    // A failed lock: the monitor must not release a count it never took.
    {
        // The count is already 0 here, so Lock(0) fails. If the destructor unlocked anyway, the
        // Lock(0) after this block would succeed.
        OxSynchMonitor monitor(&semaphore, 0);
        EXPECT_TRUE(monitor.IsFailed());
        EXPECT_EQ(monitor.GetResult(), 0);
    }
    EXPECT_EQ(semaphore.Lock(0), 0);
    EXPECT_EQ(semaphore.Unlock(), 1);
}

TEST(OxSynch, MonitorOnNullObjectCarriesFailedFlag) {
    OxSynchMonitor monitor(nullptr);
    EXPECT_TRUE(monitor.IsFailed());
    EXPECT_EQ(monitor.GetResult(), 0);
    OxSynchMonitor timed(nullptr, 5);
    EXPECT_TRUE(timed.IsFailed());
}

}  // namespace
