/*
 * Exercises the thread service, the threads that register with it, and the fibers and fiber
 * servers built on top. The service is process-wide state: the fixture creates it over a work area
 * of its own and finalises it afterwards unless the test has already dropped it. Threads made
 * while it exists take their identifiers from it and join its list, so tests on behaviour without
 * a service stay outside the fixture. Many checks read list pointers and state bits directly,
 * which ties them to the order of insertion and to the exact flags set.
 */
#include "oxmere/ox_thread.h"

#include "oxmere_testing/capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr size_t kWorkAreaSize = 524288;

class ThreadService : public ::testing::Test {
protected:
    // A fatal failure here makes the framework skip the test body, so the bodies may use the
    // service without checking for it.
    void SetUp() override { ASSERT_EQ(OxThreadServerInitialize(&m_config), 1); }
    void TearDown() override {
        if (OxThreadServerGet()) {
            OxThreadServerFinalize();
        }
    }

    // Must stay above m_config, whose initialiser reads this pointer; members are initialised in
    // declaration order. It is released only after TearDown, so the service never outlives its
    // memory there.
    std::unique_ptr<uint8_t[]> m_area{new uint8_t[kWorkAreaSize]};
    OxThreadServiceConfig m_config{m_area.get(), kWorkAreaSize, 0, 0};
};

// Needs an existing service, and takes no lock, so call it only while no thread is being
// registered or destroyed.
size_t RegisteredCount() {
    size_t count = 0;
    for (OxThread* thread = OxThreadServerGet()->m_pThreadList; thread; thread = thread->m_pNext) {
        ++count;
    }
    return count;
}

TEST_F(ThreadService, InitialisingTwiceKeepsTheFirstService) {
    OxThreadService* service = OxThreadServerGet();
    ASSERT_NE(service, nullptr);
    EXPECT_TRUE(service->m_Heap.IsReady());
    EXPECT_EQ(service->m_pWorkArea, m_area.get());
    EXPECT_EQ(service->m_Heap.GetAlignment(), 16u);

    // The second call also answers 1, so only the unchanged service pointer shows that this other
    // work area was not taken up.
    std::unique_ptr<uint8_t[]> other(new uint8_t[kWorkAreaSize]);
    OxThreadServiceConfig config{other.get(), kWorkAreaSize, 0, 0};
    EXPECT_EQ(OxThreadServerInitialize(&config), 1);
    EXPECT_EQ(OxThreadServerGet(), service);

    // Finalising with no registered thread returns at once; a second time there is no service.
    EXPECT_EQ(OxThreadServerFinalize(), 1);
    EXPECT_EQ(OxThreadServerGet(), nullptr);
    EXPECT_EQ(OxThreadServerFinalize(), 0);
}

// Uses no fixture: with a service already present, initialising answers 1 and the failure would
// not show.
TEST(ThreadServiceCreation, FailsWhenItsHeapCannotBeSetUp) {
    oxtest::DebugCapture capture;
    EXPECT_EQ(OxThreadServerInitialize(nullptr), 0);
    // Aligned to 16, so the size alone is what makes the set-up fail.
    alignas(16) uint8_t tiny[16];
    OxThreadServiceConfig config{tiny, sizeof tiny, 0, 0};
    EXPECT_EQ(OxThreadServerInitialize(&config), 0);
    EXPECT_EQ(OxThreadServerGet(), nullptr);
    EXPECT_EQ(OxThreadServerFinalize(), 0);
}

TEST_F(ThreadService, IdentifiersStartAtSixteenAndWrapBackToIt) {
    OxThreadService* service = OxThreadServerGet();
    {
        OxThread first(4096);
        OxThread second(0);
        EXPECT_EQ(first.GetId(), 16u);
        EXPECT_EQ(second.GetId(), 17u);
        EXPECT_EQ(first.m_uStackSize, 4096u);
        EXPECT_EQ(first.GetState(), OX_THREAD_CREATED | OX_THREAD_RUN_LOCK_HELD);
        EXPECT_EQ(service->m_pThreadList, &second);  // most recent first
        EXPECT_EQ(second.m_pNext, &first);
    }
    EXPECT_EQ(service->m_pThreadList, nullptr);  // both unregistered

    // The field holds the identifier to hand out next, not the last one given. After the largest
    // value the count resumes at 16 and not at 0, which is what a thread made without a service
    // reports.
    service->m_uNextId = UINT64_MAX;
    EXPECT_EQ(service->NextId(), UINT64_MAX);
    EXPECT_EQ(service->NextId(), 16u);
    service->m_uNextId = UINT64_MAX - 1;
    OxThread a(0), b(0), c(0);
    EXPECT_EQ(a.GetId(), UINT64_MAX - 1);
    EXPECT_EQ(b.GetId(), UINT64_MAX);
    EXPECT_EQ(c.GetId(), 16u);
}

TEST_F(ThreadService, ThreadsLeaveTheListInAnyOrder) {
    // Raw pointers let the test choose the order of destruction. New threads go to the head, so
    // the list reads c, b, a, and removing b must join c to a.
    auto* a = new OxThread(0);
    auto* b = new OxThread(0);
    auto* c = new OxThread(0);
    EXPECT_EQ(RegisteredCount(), 3u);
    delete b;  // from the middle
    EXPECT_EQ(RegisteredCount(), 2u);
    EXPECT_EQ(c->m_pNext, a);
    delete c;  // the head
    EXPECT_EQ(OxThreadServerGet()->m_pThreadList, a);
    delete a;
    EXPECT_EQ(RegisteredCount(), 0u);
}

TEST(ThreadWithoutService, HasIdentifierZeroAndStateBits) {
    OxThread thread(0);
    EXPECT_EQ(thread.GetId(), 0u);
    EXPECT_FALSE(thread.IsStopRequested());
    EXPECT_FALSE(thread.IsClosed());
    thread.RequestStop();
    thread.MarkEnded();
    EXPECT_TRUE(thread.IsStopRequested());
    // Comparing the whole word shows that the two calls add their bits and leave the initial ones
    // set.
    EXPECT_EQ(thread.GetState(),
              OX_THREAD_CREATED | OX_THREAD_RUN_LOCK_HELD | OX_THREAD_STOP_REQUESTED | OX_THREAD_ENDED);
}

TEST_F(ThreadService, FinaliseStopsRegisteredThreadsAndWaitsForTheirEnd) {
    constexpr int kThreads = 3;
    std::atomic<int> ready{0};
    std::atomic<int> destroying{0};
    std::vector<std::thread> bodies;
    for (int i = 0; i < kThreads; ++i) {
        // The index is captured by value because the loop changes it while the bodies run. The
        // counters are captured by reference and outlive the bodies, which are joined below.
        bodies.emplace_back([&, i] {
            auto thread = std::make_unique<OxThread>(0);
            // Raised after construction, so a full count means that every thread is in the list.
            ++ready;
            while (!thread->IsStopRequested()) {
                std::this_thread::sleep_for(1ms);
            }
            // End a little later, so that the finalisation must wait on the run lock.
            std::this_thread::sleep_for(std::chrono::milliseconds(20 * (i + 1)));
            // Counted before the reset, since destroying the object is what lets the finalisation
            // go on; counting afterwards could leave the total short when it is checked.
            ++destroying;
            thread.reset();
        });
    }
    while (ready < kThreads) {
        std::this_thread::sleep_for(1ms);
    }
    // Not a fatal check: returning here would destroy joinable std::thread objects, which
    // terminates the program.
    EXPECT_EQ(RegisteredCount(), size_t(kThreads));

    EXPECT_EQ(OxThreadServerFinalize(), 1);
    EXPECT_EQ(destroying, kThreads);  // no thread object was still alive
    EXPECT_EQ(OxThreadServerGet(), nullptr);
    for (std::thread& body : bodies) {
        body.join();
    }
}

TEST_F(ThreadService, ForgetDropsTheServiceWithoutDestroyingIt) {
    // Kept because the service can no longer be reached through OxThreadServerGet once forgotten,
    // and the test must delete it itself.
    OxThreadService* service = OxThreadServerGet();
    OxThreadServerForget();
    EXPECT_EQ(OxThreadServerGet(), nullptr);
    EXPECT_EQ(OxThreadServerFinalize(), 0);
    delete service;
}

// ---- fibers -------------------------------------------------------------------------------

class CountingFiber : public OxFiber {
public:
    using OxFiber::OxFiber;
    void Body() override { ++runs; }
    int runs = 0;
};

// Answers null for a fiber that is not in the list, so it serves as a membership test as well as a
// lookup.
OxFiberNode* NodeOf(OxFiberSever& server, OxFiber* fiber) {
    for (OxFiberNode* node = server.m_pFiberList; node; node = node->next) {
        if (node->fiber == fiber) {
            return node;
        }
    }
    return nullptr;
}

TEST_F(ThreadService, FiberServerKeepsItsList) {
    OxFiberSever server;
    EXPECT_EQ(server.m_uStackSize, 102400u);
    OxFiber a(&server), b(&server), c(&server);
    OxFiber orphan(nullptr);
    EXPECT_TRUE(orphan.IsFailed());
    EXPECT_FALSE(a.IsFailed());
    EXPECT_NE(a.GetId(), b.GetId());

    EXPECT_EQ(server.AddFiber(&a), 1);
    EXPECT_EQ(server.AddFiber(&b), 1);
    EXPECT_EQ(server.AddFiber(&c), 1);
    EXPECT_EQ(server.AddFiber(nullptr), 0);
    EXPECT_EQ(server.AddFiber(&orphan), 0);
    // Constructing a fiber with a server does not list it; AddFiber does, and it refuses one
    // already flagged as finished.
    OxFiber done(&server);
    done.m_uFlags |= OX_FIBER_FINISHED;
    EXPECT_EQ(server.AddFiber(&done), 0);
    EXPECT_EQ(server.m_pFiberList->fiber, &c);  // most recent first

    EXPECT_EQ(server.Select(b.GetId()), 1);
    ASSERT_NE(server.m_pSelected, nullptr);
    EXPECT_EQ(server.m_pSelected->fiber, &b);
    // On an open server a failed selection clears the previous one.
    EXPECT_EQ(server.Select(UINT64_MAX), 0);
    EXPECT_EQ(server.m_pSelected, nullptr);

    EXPECT_EQ(server.m_bChanged, 0u);
    EXPECT_EQ(server.MarkFinished(&b), 1);
    EXPECT_EQ(NodeOf(server, &b)->flags, OX_FIBER_FINISHED);
    EXPECT_EQ(NodeOf(server, &a)->flags, 0u);
    EXPECT_EQ(server.m_bChanged, 1u);
    EXPECT_EQ(server.MarkFinished(&orphan), 0);

    // Removing the selected fiber clears the selection.
    ASSERT_EQ(server.Select(b.GetId()), 1);
    EXPECT_EQ(server.RemoveFiber(&b), 1);
    EXPECT_EQ(server.m_pSelected, nullptr);
    EXPECT_EQ(NodeOf(server, &b), nullptr);
    EXPECT_EQ(server.RemoveFiber(&b), 0);
    EXPECT_EQ(NodeOf(server, &c)->next->fiber, &a);
}

TEST_F(ThreadService, ClosedFiberServerRefusesFibersAndSelections) {
    OxFiberSever server;
    OxFiber a(&server), b(&server);
    ASSERT_EQ(server.AddFiber(&a), 1);
    ASSERT_EQ(server.Select(a.GetId()), 1);
    server.m_uState |= OX_THREAD_CLOSED;
    EXPECT_EQ(server.AddFiber(&b), 0);
    // Unlike on an open server, the unknown identifier does not clear the selection here.
    EXPECT_EQ(server.Select(UINT64_MAX), 0);
    EXPECT_EQ(server.m_pSelected->fiber, &a);  // kept
}

TEST_F(ThreadService, FibersAndServersMayEndInEitherOrder) {
    auto server = std::make_unique<OxFiberSever>();
    auto first = std::make_unique<OxFiber>(server.get());
    auto second = std::make_unique<OxFiber>(server.get());
    ASSERT_EQ(server->AddFiber(first.get()), 1);
    ASSERT_EQ(server->AddFiber(second.get()), 1);

    first.reset();  // a fiber leaves its server's list
    EXPECT_EQ(server->m_pFiberList->fiber, second.get());
    EXPECT_EQ(server->m_pFiberList->next, nullptr);

    server.reset();  // the remaining fiber loses its owner
    EXPECT_EQ(second->m_pOwner, nullptr);
    second.reset();
    // Whatever the server and its fibers had registered with the service is gone as well.
    EXPECT_EQ(RegisteredCount(), 0u);
}

TEST_F(ThreadService, CoreThreadRunsTheBodyAndMarksTheFiberFinished) {
    OxFiberSever server;
    CountingFiber fiber(&server);
    ASSERT_EQ(server.AddFiber(&fiber), 1);
    EXPECT_EQ(fiber.GetId(), fiber.m_CoreThread.GetId());

    // Called directly and checked at once; the run leaves the same marks on the server as
    // MarkFinished does.
    fiber.m_CoreThread.Run();
    EXPECT_EQ(fiber.runs, 1);
    EXPECT_EQ(NodeOf(server, &fiber)->flags, OX_FIBER_FINISHED);
    EXPECT_EQ(server.m_bChanged, 1u);
}

TEST_F(ThreadService, SetCurrentIdIgnoresTheFibersOwnIdentifier) {
    OxFiberSever server;
    OxFiber fiber(&server);
    // Identifiers start at 16 in a fresh service and few are given here, so neither 5 nor 99 can
    // be the fiber's own.
    server.m_uCurrentId = 5;
    fiber.SetCurrentId(fiber.GetId());
    EXPECT_EQ(server.m_uCurrentId, 5u);
    fiber.SetCurrentId(99);
    EXPECT_EQ(server.m_uCurrentId, 99u);
}

TEST(FiberServer, TerminateAllFiberWritesItsLinesToStandardOutput) {
    OxFiberSever server;
    ::testing::internal::CaptureStdout();
    // The server has no fibers and there is no service, yet all three lines are expected, in this
    // order.
    server.TerminateAllFiber();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "TerminateAllFiber() - 0\nTerminateAllFiber() - 1\nTerminateAllFiber() - end\n");
}

}  // namespace
