/*
 * Exercises the kcyAsync calls: request objects, one worker thread per type, bare threads and
 * overlapped transfers. The worker tests queue RunJob with a Job block, and many of them park it
 * in a Gate, so that busy, queued and stopping states can be checked at leisure before the gate
 * opens. A request is waited for first and its result read afterwards, which makes the object idle
 * again. The fixture removes leftover workers after each test and checks that the thread count is
 * back where it began.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "kclib/kcy_async.h"
#include "kclib_testing.h"
#include "platform/cabinet.h"

namespace {

// Holds a job at a known point. The job calls Wait, which announces its arrival and then blocks;
// the test calls WaitEntered to learn that the job is running, and Open to release it. Both flags
// are guarded by the mutex and stay true once set, so a gate serves for one hold, and a call that
// comes late returns at once instead of missing the signal.
struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    bool entered = false;
    void Wait() {
        std::unique_lock<std::mutex> lock(mutex);
        entered = true;
        // One condition variable serves both the job and the test, so everyone is woken and each
        // side checks its own flag.
        cv.notify_all();
        cv.wait(lock, [this] { return open; });
    }
    void WaitEntered() {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [this] { return entered; });
    }
    void Open() {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        cv.notify_all();
    }
};

// The parameter block of the queued test functions.
struct Job {
    Gate* gate;              // waited for when not null
    std::vector<int>* order; // the job's id is appended when not null
    std::atomic<int>* calls;
    int id;
};

// Guards the push in RunJob. The test reads the vector without it, after waiting for every
// accepted request.
std::mutex g_order_mutex;

// Refuses a block of the wrong size, passes the gate if there is one, and only then records the
// run, so a held job shows up in order and calls after the gate opens. The result carries the id,
// which tells a test whose answer it got: id 7 gives 0x107.
KcyStatus RunJob(void* params, uint32_t size, uint32_t, uint32_t) {
    if (size != sizeof(Job))
        return KCY_STATUS_NG;
    Job job;
    // The block arrives as an untyped pointer, so the job is copied out instead of being read
    // through a cast that would rely on its alignment.
    std::memcpy(&job, params, sizeof job);
    if (job.gate)
        job.gate->Wait();
    if (job.order) {
        std::lock_guard<std::mutex> lock(g_order_mutex);
        job.order->push_back(job.id);
    }
    if (job.calls)
        ++*job.calls;
    return KcyStatus(0x100 + job.id);
}

// Notes the thread count before each test and demands the same count after it, so that a worker or
// bare thread left behind by a test shows up as a failure of that test.
class KcyAsync : public ::testing::Test {
protected:
    void SetUp() override { threads_before = kcyAsyncThreadGetCount(); }
    void TearDown() override {
        // Types are reference counted, so one delete may not end a worker. A test that an ASSERT
        // cut short can leave several references, hence the inner loop.
        for (uint32_t type = 0; type < KCY_ASYNC_THREAD_TYPES; ++type)
            while (kcyAsyncIsThreadRunning(type))
                kcyAsyncDeleteThread(type);
        EXPECT_EQ(kcyAsyncThreadGetCount(), threads_before);
        // These two are globals that single tests change, so they are set back here to keep one
        // test's short limit or reporting out of the next.
        kcyAsyncThreadStopLimitMs = 10000;
        kcyAsyncReportLevel = 0;
    }
    int threads_before = 0;
};

TEST_F(KcyAsync, IdleObjectAnswersNotStartedAndARunningOneBusy) {
    KcyAsyncObject object{};
    ASSERT_EQ(kcyAsyncCreateObject(&object), KCY_STATUS_OK);
    EXPECT_EQ(kcyAsyncCreateObject(&object), KCY_STATUS_ERR_ALREADY_INIT);
    EXPECT_EQ(kcyAsyncWaitForObject(&object, 0), KCY_STATUS_ERR_NOT_STARTED);
    EXPECT_EQ(kcyAsyncGetResult(&object), KCY_STATUS_ERR_NOT_STARTED);

    ASSERT_EQ(kcyAsyncCreateThread(1, KCY_PRIORITY_NORMAL), KCY_STATUS_OK);
    Gate gate;
    Job job{&gate, nullptr, nullptr, 7};
    ASSERT_EQ(kcyAsyncSetCallbackFunc(&object, 1, RunJob, &job, sizeof job), KCY_STATUS_OK);
    // From here on the job is inside RunJob, so the busy answers below are about a running
    // request, not one still in the queue.
    gate.WaitEntered();
    EXPECT_EQ(kcyAsyncWaitForObject(&object, 0), KCY_STATUS_BUSY);
    EXPECT_EQ(kcyAsyncGetResult(&object), KCY_STATUS_BUSY);
    // An object carries one request at a time. A second one is refused with the object error,
    // which differs from the busy answer that a full queue gives.
    EXPECT_EQ(kcyAsyncSetCallbackFunc(&object, 1, RunJob, &job, sizeof job), KCY_STATUS_ERR_OBJECT);
    gate.Open();
    EXPECT_EQ(kcyAsyncWaitForObject(&object, KCY_INFINITE), KCY_STATUS_OK);
    EXPECT_EQ(kcyAsyncGetResult(&object), 0x107u);
    // Reading the result took the object back to idle, while the wait before it did not. The same
    // object could now carry a new request.
    EXPECT_EQ(kcyAsyncWaitForObject(&object, 0), KCY_STATUS_ERR_NOT_STARTED);
    EXPECT_EQ(kcyAsyncDeleteObject(&object), KCY_STATUS_OK);
    EXPECT_FALSE(kcyAsyncIsValidObject(&object));
}

TEST_F(KcyAsync, ArgumentChecks) {
    KcyAsyncObject object{};
    ASSERT_EQ(kcyAsyncCreateObject(&object), KCY_STATUS_OK);
    uint8_t block[65] = {};
    // Without an object the function runs at once on the caller's thread.
    std::atomic<int> calls{0};
    Job job{nullptr, nullptr, &calls, 3};
    EXPECT_EQ(kcyAsyncSetCallbackFunc(nullptr, 2, RunJob, &job, sizeof job), 0x103u);
    EXPECT_EQ(calls.load(), 1);
    // ... on the caller's own block.
    uint32_t word = 1;
    auto doubling = [](void* params, uint32_t, uint32_t, uint32_t) -> KcyStatus {
        *static_cast<uint32_t*>(params) *= 2;
        return KCY_STATUS_OK;
    };
    EXPECT_EQ(kcyAsyncSetCallbackFunc(nullptr, 2, doubling, &word, sizeof word), KCY_STATUS_OK);
    EXPECT_EQ(word, 2u);
    // Type 2 is a valid type that has no worker yet, while 7 in the next call is no type at all;
    // the two get different errors.
    EXPECT_EQ(kcyAsyncSetCallbackFunc(&object, 2, RunJob, &job, sizeof job), KCY_STATUS_ERR_NO_INIT);
    EXPECT_EQ(kcyAsyncSetCallbackFunc(&object, 7, RunJob, &job, sizeof job), KCY_STATUS_ERR_INVALID_PARAM);
    EXPECT_EQ(kcyAsyncSetCallbackFunc(&object, 2, nullptr, &job, sizeof job), KCY_STATUS_ERR_INVALID_PARAM);
    // A block of 65 bytes is over the size limit. The check holds with an object and, in the next
    // call, without one.
    EXPECT_EQ(kcyAsyncSetCallbackFunc(&object, 2, RunJob, block, 65), KCY_STATUS_ERR_INVALID_PARAM);
    EXPECT_EQ(kcyAsyncSetCallbackFunc(nullptr, 2, RunJob, block, 65), KCY_STATUS_ERR_INVALID_PARAM);
    EXPECT_EQ(kcyAsyncSetCallbackFunc(&object, 2, RunJob, nullptr, 8), KCY_STATUS_ERR_INVALID_PARAM);
    EXPECT_EQ(kcyAsyncCreateThread(7, 0), KCY_STATUS_ERR_INVALID_PARAM);
    EXPECT_EQ(kcyAsyncCreateThread(0, 7), KCY_STATUS_ERR_INVALID_PARAM);
    EXPECT_EQ(kcyAsyncDeleteThread(7), KCY_STATUS_ERR_INVALID_PARAM);
    EXPECT_EQ(kcyAsyncDeleteThread(2), KCY_STATUS_ERR_NO_INIT);
    // The count still stands at 1 from the direct call, so the refused requests did not run the
    // job.
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(kcyAsyncDeleteObject(&object), KCY_STATUS_OK);
}

// Parks the worker on a first request, so that the ones after it pile up and the capacity of the
// queue can be counted exactly. Opening the gate then shows that the accepted requests run in the
// order they came.
TEST_F(KcyAsync, HeldWorkerQueuesFifteenRequestsAndRefusesTheSixteenth) {
    ASSERT_EQ(kcyAsyncCreateThread(0, KCY_PRIORITY_BELOW_NORMAL), KCY_STATUS_OK);
    Gate gate;
    std::vector<int> order;
    KcyAsyncObject holder{};
    ASSERT_EQ(kcyAsyncCreateObject(&holder), KCY_STATUS_OK);
    Job hold{&gate, &order, nullptr, 0};
    ASSERT_EQ(kcyAsyncSetCallbackFunc(&holder, 0, RunJob, &hold, sizeof hold), KCY_STATUS_OK);
    // Filling starts once the holder is running, so that it is known how many requests wait behind
    // it.
    gate.WaitEntered();

    KcyAsyncObject objects[16] = {};
    for (int i = 0; i < 16; ++i) {
        ASSERT_EQ(kcyAsyncCreateObject(&objects[i]), KCY_STATUS_OK);
        // This job goes out of scope at the end of each pass, long before the held worker gets to
        // it. The ids come out right only if the request keeps its own copy of the block.
        Job job{nullptr, &order, nullptr, i + 1};
        const KcyStatus status = kcyAsyncSetCallbackFunc(&objects[i], 0, RunJob, &job, sizeof job);
        // For i = 14, the fifteenth request, the answer is still OK; i = 15 is the sixteenth and
        // is turned away.
        EXPECT_EQ(status, i < 15 ? KCY_STATUS_OK : KCY_STATUS_BUSY) << "request " << i + 1;
    }
    // The refused request left its object idle.
    EXPECT_EQ(kcyAsyncWaitForObject(&objects[15], 0), KCY_STATUS_ERR_NOT_STARTED);
    gate.Open();
    EXPECT_EQ(kcyAsyncWaitForObject(&holder, KCY_INFINITE), KCY_STATUS_OK);
    for (int i = 0; i < 15; ++i) {
        EXPECT_EQ(kcyAsyncWaitForObject(&objects[i], KCY_INFINITE), KCY_STATUS_OK);
        EXPECT_EQ(kcyAsyncGetResult(&objects[i]), KcyStatus(0x100 + i + 1));
    }
    // Id 0 is the holder and 1 to 15 are the queued jobs in order of arrival. Id 16 must be
    // absent, as its request was refused.
    std::vector<int> expected;
    for (int i = 0; i <= 15; ++i)
        expected.push_back(i);
    EXPECT_EQ(order, expected);
    for (auto& object : objects)
        kcyAsyncDeleteObject(&object);
    kcyAsyncDeleteObject(&holder);
}

TEST_F(KcyAsync, ObjectWithABrokenLastWordIsRefusedEverywhere) {
    kclibtest::ReportCapture capture;
    kcyAsyncReportLevel = 1;
    // The worker exists so that a missing thread cannot be the reason why the queue call below is
    // refused.
    ASSERT_EQ(kcyAsyncCreateThread(3, KCY_PRIORITY_NORMAL), KCY_STATUS_OK);
    KcyAsyncObject object{};
    ASSERT_EQ(kcyAsyncCreateObject(&object), KCY_STATUS_OK);
    const uint32_t saved = object.guard_complement;
    // Flipping a single bit is enough to make the object invalid. The old value is kept so that
    // the object can be repaired and deleted at the end.
    object.guard_complement ^= 1;
    Job job{nullptr, nullptr, nullptr, 1};
    auto start = [](void*, uint32_t, KcyOverlapped*) -> KcyStatus { return KCY_STATUS_OK; };
    EXPECT_FALSE(kcyAsyncIsValidObject(&object));
    const KcyStatus answers[] = {
        kcyAsyncWaitForObject(&object, 0),
        kcyAsyncGetResult(&object),
        kcyAsyncSetCallbackFunc(&object, 3, RunJob, &job, sizeof job),
        kcyAsyncSetAsyncFunc(&object, start, RunJob, &job, sizeof job),
        kcyAsyncDeleteObject(&object),
    };
    for (KcyStatus answer : answers)
        EXPECT_EQ(answer, KCY_STATUS_ERR_OBJECT);
    const std::string text = capture.Text();
    // Counts the report text, one for each of the five calls above. The earlier
    // kcyAsyncIsValidObject call was made with reporting on as well, so a count of five also shows
    // that it stays silent.
    size_t reports = 0;
    for (size_t at = text.find("\nKCY_ASYNC : Break Object Error\n"); at != std::string::npos;
         at = text.find("\nKCY_ASYNC : Break Object Error\n", at + 1))
        ++reports;
    EXPECT_EQ(reports, 5u);
    object.guard_complement = saved;
    // The delete succeeds after the repair, so the refused delete had left the object in place.
    EXPECT_EQ(kcyAsyncDeleteObject(&object), KCY_STATUS_OK);
}

TEST_F(KcyAsync, ThreadTypeIsReferenceCounted) {
    const int base = kcyAsyncThreadGetCount();
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(kcyAsyncCreateThread(4, KCY_PRIORITY_LOWEST), KCY_STATUS_OK);
    // Three creates of one type share a single thread, so the count rises by one and not by three.
    EXPECT_EQ(kcyAsyncThreadGetCount(), base + 1);
    EXPECT_EQ(kcyAsyncDeleteThread(4), KCY_STATUS_OK);
    EXPECT_EQ(kcyAsyncDeleteThread(4), KCY_STATUS_OK);
    KcyAsyncObject object{};
    ASSERT_EQ(kcyAsyncCreateObject(&object), KCY_STATUS_OK);
    Job job{nullptr, nullptr, nullptr, 5};
    // Two of the three references are gone, and the last one still keeps the worker serving
    // requests.
    ASSERT_EQ(kcyAsyncSetCallbackFunc(&object, 4, RunJob, &job, sizeof job), KCY_STATUS_OK);
    EXPECT_EQ(kcyAsyncWaitForObject(&object, KCY_INFINITE), KCY_STATUS_OK);
    EXPECT_EQ(kcyAsyncGetResult(&object), 0x105u);
    EXPECT_EQ(kcyAsyncDeleteThread(4), KCY_STATUS_OK);
    EXPECT_EQ(kcyAsyncThreadGetCount(), base);
    // The third delete ended the thread, so the type answers as if it had never been created, both
    // to a request and to a further delete.
    EXPECT_EQ(kcyAsyncSetCallbackFunc(&object, 4, RunJob, &job, sizeof job), KCY_STATUS_ERR_NO_INIT);
    EXPECT_EQ(kcyAsyncDeleteThread(4), KCY_STATUS_ERR_NO_INIT);
    kcyAsyncDeleteObject(&object);
}

// Deleting a busy object drops its queued request and waits for its running one; nothing
// touches the object's memory afterwards (the objects live on the heap so that the address
// checker sees any late use).
TEST_F(KcyAsync, DeletingABusyObjectDropsOrWaitsForItsRequest) {
    ASSERT_EQ(kcyAsyncCreateThread(5, KCY_PRIORITY_NORMAL), KCY_STATUS_OK);
    Gate gate;
    std::atomic<int> calls{0};
    auto* running = new KcyAsyncObject{};
    auto* queued = new KcyAsyncObject{};
    auto* after = new KcyAsyncObject{};
    ASSERT_EQ(kcyAsyncCreateObject(running), KCY_STATUS_OK);
    ASSERT_EQ(kcyAsyncCreateObject(queued), KCY_STATUS_OK);
    ASSERT_EQ(kcyAsyncCreateObject(after), KCY_STATUS_OK);
    Job hold{&gate, nullptr, &calls, 1};
    Job plain{nullptr, nullptr, &calls, 2};
    ASSERT_EQ(kcyAsyncSetCallbackFunc(running, 5, RunJob, &hold, sizeof hold), KCY_STATUS_OK);
    // The worker is now held inside the first request, so the next two are sure to be waiting in
    // the queue when one of them is deleted.
    gate.WaitEntered();
    ASSERT_EQ(kcyAsyncSetCallbackFunc(queued, 5, RunJob, &plain, sizeof plain), KCY_STATUS_OK);
    ASSERT_EQ(kcyAsyncSetCallbackFunc(after, 5, RunJob, &plain, sizeof plain), KCY_STATUS_OK);

    EXPECT_EQ(kcyAsyncDeleteObject(queued), KCY_STATUS_OK);
    // The memory is freed while the worker is still held, so a queue entry left behind would be
    // followed into freed memory once the gate opens.
    delete queued;

    std::atomic<bool> deleted{false};
    // The delete blocks until the running job ends, and it is this thread that opens the gate, so
    // the delete needs a thread of its own.
    std::thread deleter([&] {
        EXPECT_EQ(kcyAsyncDeleteObject(running), KCY_STATUS_OK);
        deleted = true;
    });
    // Gives a delete that does not wait the time to show itself. A slow start of the deleter
    // cannot cause a false failure, since the flag is then still unset.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(deleted.load()) << "the delete must wait for the running request";
    gate.Open();
    deleter.join();
    delete running;

    // This request was queued behind the dropped one, so once it is complete the worker has gone
    // past the dropped one's place and the count is final.
    EXPECT_EQ(kcyAsyncWaitForObject(after, KCY_INFINITE), KCY_STATUS_OK);
    EXPECT_EQ(calls.load(), 2); // the held request and the one after; never the dropped one
    kcyAsyncDeleteObject(after);
    delete after;
}

TEST_F(KcyAsync, StoppingWorkerCompletesItsQueuedRequestsWithNg) {
    ASSERT_EQ(kcyAsyncCreateThread(6, KCY_PRIORITY_NORMAL), KCY_STATUS_OK);
    Gate gate;
    std::atomic<int> calls{0};
    KcyAsyncObject holder{}, waiting[2] = {};
    ASSERT_EQ(kcyAsyncCreateObject(&holder), KCY_STATUS_OK);
    Job hold{&gate, nullptr, &calls, 0};
    ASSERT_EQ(kcyAsyncSetCallbackFunc(&holder, 6, RunJob, &hold, sizeof hold), KCY_STATUS_OK);
    gate.WaitEntered();
    for (auto& object : waiting) {
        ASSERT_EQ(kcyAsyncCreateObject(&object), KCY_STATUS_OK);
        Job job{nullptr, nullptr, &calls, 1};
        ASSERT_EQ(kcyAsyncSetCallbackFunc(&object, 6, RunJob, &job, sizeof job), KCY_STATUS_OK);
    }
    // Stopping waits for the held job, so it runs on its own thread while this one goes on to open
    // the gate.
    std::thread stopper([] { EXPECT_EQ(kcyAsyncDeleteThread(6), KCY_STATUS_OK); });
    // The stop has to be pending before the gate opens. Otherwise the worker could take up the
    // waiting jobs first, and they would end with 0x101 instead of NG.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    gate.Open();
    stopper.join();
    EXPECT_EQ(kcyAsyncWaitForObject(&holder, KCY_INFINITE), KCY_STATUS_OK);
    // The job that was already running finishes normally and keeps its own result; only the
    // waiting ones are answered with NG.
    EXPECT_EQ(kcyAsyncGetResult(&holder), 0x100u);
    for (auto& object : waiting) {
        // A wait without limit returns: the request was completed, not lost.
        EXPECT_EQ(kcyAsyncWaitForObject(&object, KCY_INFINITE), KCY_STATUS_OK);
        EXPECT_EQ(kcyAsyncGetResult(&object), KCY_STATUS_NG);
        kcyAsyncDeleteObject(&object);
    }
    EXPECT_EQ(calls.load(), 1);
    kcyAsyncDeleteObject(&holder);
}

TEST_F(KcyAsync, FailedStopKeepsTheTypeAndTheWorkerIsNeverKilled) {
    // The gate stays closed during the first delete below, so that call has to run into the limit.
    // 50 ms keeps the test short.
    kcyAsyncThreadStopLimitMs = 50;
    ASSERT_EQ(kcyAsyncCreateThread(2, KCY_PRIORITY_NORMAL), KCY_STATUS_OK);
    Gate gate;
    KcyAsyncObject object{};
    ASSERT_EQ(kcyAsyncCreateObject(&object), KCY_STATUS_OK);
    Job hold{&gate, nullptr, nullptr, 9};
    ASSERT_EQ(kcyAsyncSetCallbackFunc(&object, 2, RunJob, &hold, sizeof hold), KCY_STATUS_OK);
    gate.WaitEntered();
    EXPECT_EQ(kcyAsyncDeleteThread(2), KCY_ASYNC_STATUS_STOP_FAILED);
    // The failed stop did not use up the reference: the type still counts as running, and the
    // second delete after the gate opens answers OK instead of the no-init error.
    EXPECT_TRUE(kcyAsyncIsThreadRunning(2));
    gate.Open();
    EXPECT_EQ(kcyAsyncWaitForObject(&object, KCY_INFINITE), KCY_STATUS_OK);
    EXPECT_EQ(kcyAsyncGetResult(&object), 0x109u);
    EXPECT_EQ(kcyAsyncDeleteThread(2), KCY_STATUS_OK);
    kcyAsyncDeleteObject(&object);
}

// A global, because the tests pass null as the thread function's parameter. While it is null the
// function does not wait.
Gate* g_thread_gate = nullptr;
std::atomic<int> g_thread_calls{0};

// Counts each call and waits in the gate only when stop is zero, so the final stopping call can
// run through even if the gate is closed.
void GatedThreadFunction(void*, int32_t stop) {
    ++g_thread_calls;
    if (!stop && g_thread_gate)
        g_thread_gate->Wait();
}

TEST_F(KcyAsync, ExitOfAThreadThatDoesNotStopLetsItFinishByItself) {
    kcyAsyncThreadStopLimitMs = 50;
    const int base = kcyAsyncThreadGetCount();
    Gate gate;
    g_thread_gate = &gate;
    g_thread_calls = 0;
    auto* record = new KcyAsyncThread{};
    // The thread calls answer 1 for success and 0 for refusal.
    ASSERT_EQ(kcyAsyncThreadInit(record, GatedThreadFunction, nullptr, KCY_PRIORITY_IDLE), 1);
    EXPECT_EQ(kcyAsyncThreadInit(record, nullptr, nullptr, 0), 0);
    ASSERT_EQ(kcyAsyncThreadStart(record), 1);
    EXPECT_EQ(kcyAsyncThreadStart(record), 0); // already started
    EXPECT_EQ(kcyAsyncThreadGetCount(), base + 1);
    // Starting the thread does not call the function yet; the wake does, and that call then sits
    // in the gate.
    ASSERT_EQ(kcyAsyncThreadWake(record), 1);
    gate.WaitEntered();
    // The exit succeeds although the thread is still held. It gives up waiting after the short
    // limit and clears the record, which the caller may then free.
    EXPECT_EQ(kcyAsyncThreadExit(record), 1);
    EXPECT_EQ(record->mutex, nullptr);
    EXPECT_EQ(record->function, nullptr);
    delete record; // the thread no longer uses the record
    gate.Open();
    // With the record gone there is nothing left to wait on, so the thread count is polled, for at
    // most 200 times 10 ms, about two seconds.
    for (int i = 0; i < 200 && kcyAsyncThreadGetCount() != base; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(kcyAsyncThreadGetCount(), base);
    EXPECT_EQ(g_thread_calls.load(), 2); // the held call and the stopping one
    // The gate is a local of this test, so the global pointer must not outlive it.
    g_thread_gate = nullptr;
}

TEST_F(KcyAsync, ThreadStartsStopsAndRestarts) {
    g_thread_gate = nullptr;
    g_thread_calls = 0;
    KcyAsyncThread record{};
    EXPECT_EQ(kcyAsyncThreadStart(&record), 0); // not set up
    ASSERT_EQ(kcyAsyncThreadInit(&record, GatedThreadFunction, nullptr, KCY_PRIORITY_NORMAL), 1);
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(kcyAsyncThreadStart(&record), 1);
        ASSERT_EQ(kcyAsyncThreadStop(&record), 1);
        // Stopping clears the thread field but keeps the record set up, so the second round starts
        // again without another init.
        EXPECT_EQ(record.thread, nullptr);
    }
    EXPECT_EQ(g_thread_calls.load(), 2); // one stopping call per round
    EXPECT_EQ(kcyAsyncThreadExit(&record), 1);
}

// Overlapped requests: the start function completes the transfer itself or hands over a
// cabinet request.
uint32_t g_end_io = 0xFFFFFFFFu;
// EndRecord leaves the I/O result and the byte count of the last finished transfer in these two
// globals for the test to read.
uint32_t g_end_bytes = 0;

// Completes the transfer before returning, with I/O result 0 and 12 bytes, the values that
// EndRecord then receives.
KcyStatus StartCompleted(void*, uint32_t, KcyOverlapped* overlapped) {
    kcyOverlappedComplete(overlapped, 0, 12);
    return KCY_STATUS_OK;
}
KcyStatus StartFailing(void*, uint32_t, KcyOverlapped*) {
    return KCY_STATUS_ERR_OPEN;
}
// Turns a nonzero I/O result into a different error, so a test can tell whether an answer came
// from the end function or straight from the start function.
KcyStatus EndRecord(void*, uint32_t, uint32_t io_result, uint32_t bytes) {
    g_end_io = io_result;
    g_end_bytes = bytes;
    return io_result == 0 ? KCY_STATUS_OK : KCY_STATUS_ERR_READ;
}

plat::CabinetDevice* g_device = nullptr;
// Passes on the request held inside the overlapped record, so the transfer ends when the device
// answers. The output goes to the parameter block with a fixed length of 16 and the size argument
// is ignored, so the block must have at least 16 bytes.
KcyStatus StartCabinetControl(void* params, uint32_t, KcyOverlapped* overlapped) {
    return plat::CabinetIoControl(g_device, 0x222000, nullptr, 0, params, 16, &overlapped->request) ==
                   plat::kErrorSuccess
               ? KCY_STATUS_OK
               : KCY_STATUS_NG;
}

TEST_F(KcyAsync, OverlappedRequests) {
    uint8_t block[16] = {};
    EXPECT_EQ(kcyAsyncSetAsyncFunc(nullptr, StartCompleted, EndRecord, block, sizeof block), KCY_STATUS_OK);
    EXPECT_EQ(g_end_bytes, 12u);
    // Without an object, a failed start still goes through the end function: it receives the open
    // error as I/O result and returns the read error, which becomes the answer.
    EXPECT_EQ(kcyAsyncSetAsyncFunc(nullptr, StartFailing, EndRecord, block, sizeof block),
              KCY_STATUS_ERR_READ);
    EXPECT_EQ(g_end_io, KCY_STATUS_ERR_OPEN);
    EXPECT_EQ(kcyAsyncSetAsyncFunc(nullptr, nullptr, EndRecord, block, sizeof block),
              KCY_STATUS_ERR_INVALID_PARAM);

    KcyAsyncObject object{};
    ASSERT_EQ(kcyAsyncCreateObject(&object), KCY_STATUS_OK);
    // With an object, the start function's own error comes back at once and the object stays idle.
    EXPECT_EQ(kcyAsyncSetAsyncFunc(&object, StartFailing, EndRecord, block, sizeof block),
              KCY_STATUS_ERR_OPEN);
    EXPECT_EQ(kcyAsyncWaitForObject(&object, 0), KCY_STATUS_ERR_NOT_STARTED);
    ASSERT_EQ(kcyAsyncSetAsyncFunc(&object, StartCompleted, EndRecord, block, sizeof block), KCY_STATUS_OK);
    // StartCompleted has already finished the transfer, yet the result stays busy until a wait has
    // been made. A caller that only polled for the result here would not get it.
    EXPECT_EQ(kcyAsyncGetResult(&object), KCY_STATUS_BUSY);
    EXPECT_EQ(kcyAsyncWaitForObject(&object, KCY_INFINITE), KCY_STATUS_OK);
    EXPECT_EQ(kcyAsyncGetResult(&object), KCY_STATUS_OK);
    EXPECT_EQ(g_end_bytes, 12u);

    // A device that answers a control: the transfer's result comes from the cabinet request.
    const plat::CabinetClassId id{0x1234, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    ASSERT_TRUE(plat::CabinetAddDevice(
        id, u"\\\\?\\answering",
        plat::CabinetMakeImmediateDevice([](const plat::CabinetRequestInfo& info, uint32_t* transferred) {
            std::memset(info.output, 0xAB, info.output_size);
            *transferred = info.output_size;
            return plat::kErrorSuccess;
        })));
    // The test keeps its own reference to the device, so that it can read the counters after the
    // delete.
    auto stalling = std::make_shared<plat::CabinetStallingDevice>(20);
    ASSERT_TRUE(plat::CabinetAddDevice(id, u"\\\\?\\stalling", stalling));
    ASSERT_EQ(plat::CabinetDeviceOpen(u"\\\\?\\answering", &g_device), plat::kErrorSuccess);
    ASSERT_EQ(kcyAsyncSetAsyncFunc(&object, StartCabinetControl, EndRecord, block, sizeof block),
              KCY_STATUS_OK);
    EXPECT_EQ(kcyAsyncWaitForObject(&object, KCY_INFINITE), KCY_STATUS_OK);
    EXPECT_EQ(g_end_bytes, 16u);
    // The request works on the object's own copy of the block, so the last of the 16 bytes is
    // looked for there and not in the local block.
    EXPECT_EQ(object.parameters[15], 0xAB);
    plat::CabinetDeviceClose(g_device);

    // Deleting the object of a transfer that never ends cancels it and waits for it.
    ASSERT_EQ(plat::CabinetDeviceOpen(u"\\\\?\\stalling", &g_device), plat::kErrorSuccess);
    ASSERT_EQ(kcyAsyncSetAsyncFunc(&object, StartCabinetControl, EndRecord, block, sizeof block),
              KCY_STATUS_OK);
    // The wait runs out after 10 ms and leaves the transfer pending, which is the state the delete
    // must cope with.
    EXPECT_EQ(kcyAsyncWaitForObject(&object, 10), KCY_STATUS_BUSY);
    EXPECT_EQ(kcyAsyncDeleteObject(&object), KCY_STATUS_OK);
    EXPECT_EQ(stalling->cancelled(), 1);
    EXPECT_EQ(stalling->finished(), 1);
    // The device is closed after the object is deleted, when its request has been cancelled and
    // finished and nothing is pending on the device.
    plat::CabinetDeviceClose(g_device);
    g_device = nullptr;
    plat::CabinetResetForTests();
}

} // namespace
