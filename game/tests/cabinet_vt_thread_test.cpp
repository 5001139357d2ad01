// The worker-thread classes: timed locks of unnamed and named mutexes, and the thread states
// through create, resume, suspend and finish with a job that waits for the test.
#include "cabinet/vt_thread.h"

#include "platform/os.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Holds the mutex on a thread of its own until Release.
class Holder {
public:
    // The constructor returns only once the new thread owns the mutex, so a test can count on it
    // being taken.
    explicit Holder(Mutex* mutex)
        : thread_([this, mutex] {
              mutex->Lock();
              locked_.set_value();
              release_.get_future().wait();
              mutex->Unlock();
          }) {
        locked_.get_future().wait();
    }
    ~Holder() { Release(); }
    void Release() {
        // Once joined, the thread is no longer joinable, so the destructor can follow an explicit
        // Release without setting the promise a second time, which would throw.
        if (thread_.joinable()) {
            release_.set_value();
            thread_.join();
        }
    }

private:
    // Members are built in declaration order, so the promises must stand before the thread that
    // uses them at once.
    std::promise<void> locked_, release_;
    std::thread thread_;
};

TEST(VtMutexTest, TimedLockWaitsItsTimeAndUnderAMillisecondWithoutLimit) {
    Mutex mutex;
    {
        // The owner has to be another thread: the mutex is recursive, and a lock taken here would
        // not make TimedLock wait.
        Holder holder(&mutex);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(mutex.TimedLock(0.02f), 0);
        // The bound is a little under the 20 ms asked for, to leave room for timer rounding.
        EXPECT_GE(std::chrono::steady_clock::now() - start, 15ms);
    }
    for (float seconds : {0.0f, 0.0009f}) {
        SCOPED_TRACE(seconds);
        Holder holder(&mutex);
        // -1 is neither of the two answers, so it shows that TimedLock has not returned.
        std::atomic<int> result{-1};
        std::thread waiter([&] {
            result = mutex.TimedLock(seconds);
            // The unlock belongs on the waiter, the thread that got the lock.
            mutex.Unlock();
        });
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(result.load(), -1); // still waiting
        holder.Release();
        waiter.join();
        EXPECT_EQ(result.load(), 1);
    }
    // Recursive: the holder may take it again.
    mutex.Lock();
    EXPECT_EQ(mutex.TimedLock(0.01f), 1);
    // One unlock for each of the two locks.
    mutex.Unlock();
    mutex.Unlock();
}

TEST(VtMutexTest, ANamedLockLeftByADeadHolderAnswersZero) {
    // mkdtemp replaces the X's in place, so this must be a writable array.
    char dir[] = "/tmp/velotrek-vtmutex-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    // Set before the fork so that parent and child look for the named lock in the same directory.
    setenv("VELOTREK_RUNTIME_DIR", dir, 1);
    const pid_t child = fork();
    if (child == 0) {
        plat::NamedLock* lock = plat::NamedLockOpen("VT_PAYOUT_TEST");
        plat::NamedLockWait(lock, plat::kInfinite);
        // _exit also skips the exit handlers and buffers the child inherited from the test
        // process.
        _exit(0); // ends holding it
    }
    int status = 0;
    // The child must be gone before the lock is tried. While it lived, a plain timeout would
    // answer 0 as well and prove nothing about abandonment.
    waitpid(child, &status, 0);
    {
        Mutex named("VT_PAYOUT_TEST");
        EXPECT_EQ(named.TimedLock(0.1f), 0); // abandoned: held now, but answered as a failure
        // The 0 above still left the lock held, so it needs its unlock before the next try can
        // show a normal 1.
        named.Unlock();
        EXPECT_EQ(named.TimedLock(0.1f), 1);
        named.Unlock();
    }
    unsetenv("VELOTREK_RUNTIME_DIR");
    std::filesystem::remove_all(dir);
}

// A job that waits until the test lets it finish.
class GateJob : public VTJob {
public:
    // The flags belong to the test, because the job is deleted along with its thread and its end
    // must still be readable. They have to outlive the thread.
    GateJob(std::atomic<bool>* go, std::atomic<bool>* ran, std::atomic<bool>* deleted)
        : go_(go), ran_(ran), deleted_(deleted) {}
    ~GateJob() override { *deleted_ = true; }
    void Work(VTThread*) override {
        *ran_ = true;
        while (!*go_) {
            std::this_thread::sleep_for(1ms);
        }
    }

private:
    std::atomic<bool>* go_;
    std::atomic<bool>* ran_;
    std::atomic<bool>* deleted_;
};

// Polls for about two seconds at most and then asks once more, so a thread that never gets there
// fails the test instead of hanging it.
bool WaitFor(const std::function<bool()>& condition) {
    for (int i = 0; i < 2000 && !condition(); ++i) {
        std::this_thread::sleep_for(1ms);
    }
    return condition();
}

TEST(VtThreadTest, FinishResumesASuspendedThreadAndOnlyMarksARunningOne) {
    for (bool suspended : {true, false}) {
        SCOPED_TRACE(suspended);
        // Declared outside the inner block so that they are still alive when the thread's
        // destructor deletes the job, which writes to deleted.
        std::atomic<bool> go{false}, ran{false}, deleted{false};
        {
            VTThread thread;
            thread.SetJob(new GateJob(&go, &ran, &deleted));
            EXPECT_EQ(thread.GetState(), Thread::kNew);
            if (suspended) {
                thread.Create();
                EXPECT_EQ(thread.GetState(), Thread::kSuspended);
                // Gives a thread that wrongly started time to show itself.
                std::this_thread::sleep_for(20ms);
                EXPECT_FALSE(ran.load()); // waits at the gate
            } else {
                thread.Start();
                EXPECT_EQ(thread.GetState(), Thread::kRunning);
                ASSERT_TRUE(WaitFor([&] { return ran.load(); }));
                thread.Suspend(); // recorded only
                EXPECT_EQ(thread.GetState(), Thread::kSuspended);
                thread.Resume();
            }
            // The job is still held by go, so kFinishing can be read below before the thread
            // reaches kFinished. For the suspended thread this call is also what lets the job
            // start.
            thread.Finish();
            EXPECT_EQ(thread.GetState(), Thread::kFinishing);
            ASSERT_TRUE(WaitFor([&] { return ran.load(); }));
            go = true;
            ASSERT_TRUE(WaitFor([&] { return thread.GetState() == Thread::kFinished; }));
            EXPECT_EQ(thread.done, 1);
            EXPECT_EQ(thread.ExitCode(), 1);
        }
        // Read after the block, since the job goes with the thread object and not when its work
        // ends.
        EXPECT_TRUE(deleted.load());
    }
}

TEST(VtThreadTest, DestructionWaitsForTheJobAndLetsAWaitingThreadGo) {
    std::atomic<bool> go{false}, ran{false}, deleted{false};
    auto* thread = new VTThread();
    thread->SetJob(new GateJob(&go, &ran, &deleted));
    thread->Start();
    ASSERT_TRUE(WaitFor([&] { return ran.load(); }));
    // Opens the job's gate 30 ms later from another thread, because the delete below blocks this
    // one. Had the delete not waited, go would still be false when checked.
    std::thread releaser([&] {
        std::this_thread::sleep_for(30ms);
        go = true;
    });
    delete thread; // waits for the job to end before deleting it
    EXPECT_TRUE(go.load());
    EXPECT_TRUE(deleted.load());
    // The releaser refers to go on this stack, so it is joined before the test leaves.
    releaser.join();

    // Created and never resumed: destruction opens the gate, the job runs once.
    std::atomic<bool> go2{true}, ran2{false}, deleted2{false};
    // go2 is true from the start: nobody would open it later, and the delete would wait on the job
    // for good.
    auto* idle = new VTThread();
    idle->SetJob(new GateJob(&go2, &ran2, &deleted2));
    idle->Create();
    delete idle;
    EXPECT_TRUE(deleted2.load());
}

} // namespace
