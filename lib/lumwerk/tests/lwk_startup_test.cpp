/*
 * Starts and shuts down the library over one tracing heap and follows the global state this
 * touches: the heap slots, the started flag and the current environment. Startup fills the empty
 * data and string slots from the object slot and makes an environment; shutdown removes that
 * environment and empties the slots. The heap's count of bytes in use shows whether the blocks
 * came back. Because the state is global, the fixture has to leave it empty for the next test.
 */
#include "common/lwk_startup.h"

#include "common/lwk_env.h"
#include "common/lwk_heap.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// The game's part of the start: one tracing heap in the object slot only.
class StartupTest : public ::testing::Test {
protected:
    static constexpr uint32_t kAreaSize = 4u << 20;

    // The heap is built over the area, so area has to stay declared before heap: members are
    // initialised in declaration order.
    StartupTest() : area(std::aligned_alloc(4096, kAreaSize)), heap(area, kAreaSize, 32) {}
    // Shutdown comes first because it returns blocks to the heap; the area is freed once no slot
    // points at the heap any more.
    ~StartupTest() override {
        LwkShutdown();
        LwkSetObjectHeap(nullptr);
        LwkSetDataHeap(nullptr);
        LwkSetStringHeap(nullptr);
        LwkWorkHeap = nullptr;
        std::free(area);
    }
    void SetUp() override { LwkSetObjectHeap(&heap); }

    void* area;
    LwkHeapTrace heap;
};

} // namespace

TEST_F(StartupTest, TwoStartsMakeOneEnvironmentAndShutdownEmptiesTheSlots) {
    ASSERT_FALSE(LwkIsStarted());
    ASSERT_EQ(LwkGetEnv(), nullptr);
    LwkStartup();
    ASSERT_TRUE(LwkIsStarted());
    EXPECT_EQ(LwkGetDataHeap(), &heap);
    EXPECT_EQ(LwkGetStringHeap(), &heap);
    LwkEnv* env = LwkGetEnv();
    ASSERT_NE(env, nullptr);
    EXPECT_EQ(LwkGetOwnedEnv(), env);
    EXPECT_FALSE(env->IsFailed());
    EXPECT_EQ(env->GetLightCount(), 4);
    // The default depth of 64: 63 pushes.
    int pushes = 0;
    while (env->PushMatrix()) {
        ++pushes;
    }
    EXPECT_EQ(pushes, 63);
    const uint32_t in_use = heap.GetBytesInUse();

    LwkStartup();
    EXPECT_EQ(LwkGetEnv(), env);
    EXPECT_EQ(heap.GetBytesInUse(), in_use);

    LwkShutdown();
    EXPECT_FALSE(LwkIsStarted());
    EXPECT_EQ(LwkGetEnv(), nullptr);
    EXPECT_EQ(LwkGetOwnedEnv(), nullptr);
    EXPECT_EQ(LwkGetObjectHeap(), nullptr);
    EXPECT_EQ(LwkGetDataHeap(), nullptr);
    EXPECT_EQ(LwkGetStringHeap(), nullptr);
    EXPECT_EQ(LwkAllocObject(16, 0, nullptr, 0), nullptr);
    EXPECT_EQ(LwkAllocData(16, 0, nullptr, 0), nullptr);
    EXPECT_EQ(LwkAllocString(16, 0, nullptr, 0), nullptr);
    // Everything the environment took is back.
    EXPECT_EQ(heap.GetBytesInUse(), 0u);
}

TEST_F(StartupTest, ShutdownBeforeStartupChangesNothing) {
    LwkShutdown();
    EXPECT_EQ(LwkGetObjectHeap(), &heap);
    EXPECT_EQ(LwkGetDataHeap(), nullptr);
    EXPECT_FALSE(LwkIsStarted());
}

TEST_F(StartupTest, AnEnvironmentMadeCurrentByOthersStaysCurrent) {
    LwkStartup();
    LwkEnv* other = new LwkEnv(8, 0);
    ASSERT_NE(other, nullptr);
    LwkSetEnv(other);
    LwkShutdown();
    EXPECT_EQ(LwkGetEnv(), other);
    EXPECT_EQ(LwkGetOwnedEnv(), nullptr);
    // Only the other environment's blocks are still in use.
    EXPECT_GT(heap.GetBytesInUse(), 0u);
    // Shutdown emptied the slots while the other environment still held blocks, so the heaps go
    // back in before the delete that must return them.
    LwkSetObjectHeap(&heap);
    LwkDefaultHeaps();
    LwkWorkHeap = &heap;
    delete other;
    EXPECT_EQ(LwkGetEnv(), nullptr);
    EXPECT_EQ(heap.GetBytesInUse(), 0u);
}

TEST_F(StartupTest, StartupWithoutAHeapLeavesNoEnvironment) {
    LwkSetObjectHeap(nullptr);
    LwkStartup();
    // Started does not mean that an environment exists: the flag is set even when there was no
    // heap to make one from.
    EXPECT_TRUE(LwkIsStarted());
    EXPECT_EQ(LwkGetEnv(), nullptr);
    LwkShutdown();
    EXPECT_FALSE(LwkIsStarted());
}
