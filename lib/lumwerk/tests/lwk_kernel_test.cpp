// Kernel start and stop: the order of the steps and what each leaves behind.
#include "kernel/lwk_kernel.h"

#include "common/lwk_data_transfer.h"
#include "common/lwk_env.h"
#include "common/lwk_essence.h"
#include "common/lwk_math.h"
#include "common/lwk_startup.h"
#include "kernel/lwk_registry.h"

#include "lwk_test_heap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The step hook passes no context pointer, so the names gather in this shared vector, which has to
// be cleared before a recorded run.
std::vector<std::string> g_steps;

// A nonzero `starting` gives "+", zero gives "-": the pair ("cores", 0) is stored as "-cores".
void RecordStep(const char* step, int starting) {
    g_steps.push_back(std::string(starting ? "+" : "-") + step);
}

TEST(KernelTest, StartAndStopInOrder) {
    lwktest::ScopedHeaps heaps;
    g_steps.clear();
    LwkSetKernelStepHook(RecordStep);

    LwkKernelStart();
    ASSERT_TRUE(LwkKernelIsStarted());
    EXPECT_NE(LwkGetEnv(), nullptr);
    EXPECT_NE(LwkGetKernelEnv(), nullptr);
    EXPECT_EQ(LwkGetCurrentKernelEnv(), LwkGetKernelEnv());
    EXPECT_NE(LwkGetCoreRegistry(), nullptr);
    EXPECT_NE(LwkGetEscDispatcher(), nullptr);
    EXPECT_NE(LwkGetMomentumRegistry(), nullptr);
    EXPECT_NE(LwkGetSpangleRegistry(), nullptr);
    EXPECT_NE(LwkFindCoreFactory(2), nullptr);
    EXPECT_TRUE(LwkDataTransferAdd(&heaps, 7, 1, 2));

    // The generator was seeded with 0.
    std::vector<int32_t> drawn;
    for (int i = 0; i < 4; ++i) {
        drawn.push_back(LwkRandomI(1000));
    }
    LwkSeedRandom(0);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(LwkRandomI(1000), drawn[size_t(i)]);
    }

    // A second start does nothing.
    LwkKernelStart();

    // Starts are not counted: one stop brings the kernel down although start was called twice. Had
    // the second start or the stop below done any work, extra names would turn up in the list
    // compared next.
    LwkKernelStop();
    EXPECT_FALSE(LwkKernelIsStarted());
    EXPECT_EQ(LwkGetSpangleRegistry(), nullptr);
    EXPECT_EQ(LwkGetMomentumRegistry(), nullptr);
    EXPECT_EQ(LwkGetEscDispatcher(), nullptr);
    EXPECT_EQ(LwkGetCoreRegistry(), nullptr);
    EXPECT_EQ(LwkGetKernelEnv(), nullptr);
    EXPECT_EQ(LwkGetCurrentKernelEnv(), nullptr);
    EXPECT_FALSE(LwkIsStarted());
    LwkKernelStop();

    // The stops mirror the starts in reverse, so a part goes down before the parts that came up
    // ahead of it. Seeding has nothing to undo, hence eight "+" entries and seven "-" entries.
    const std::vector<std::string> expected = {
        "+services", "+kernel env", "+data transfer", "+seed",       "+cores",
        "+essences", "+momentums",  "+spangles",      "-spangles",   "-momentums",
        "-essences", "-cores",      "-data transfer", "-kernel env", "-services",
    };
    EXPECT_EQ(g_steps, expected);
    // With the hook removed, the restart below must leave g_steps empty.
    LwkSetKernelStepHook(nullptr);

    // The kernel comes up again after a stop (the stop emptied the heap slots).
    g_steps.clear();
    LwkSetObjectHeap(&heaps.heap());
    LwkKernelStart();
    EXPECT_NE(LwkGetSpangleRegistry(), nullptr);
    LwkKernelStop();
    EXPECT_TRUE(g_steps.empty());
}

} // namespace
