// The spangle server: the sort manager made through the installed creation function (none
// without one or for capacity 0), the numbered object table and the global server.
#include "kernel/lwk_server.h"

#include "kernel/lwk_sort.h"
#include "lwk_server_testing.h"
#include "lwk_test_heap.h"

#include <gtest/gtest.h>

namespace {

using kdtest::RecordingSortManager;

// The server only gets a void pointer, so the number is reachable just through the NumberOf
// callback handed to Register.
struct Numbered {
    int32_t number;
};

// The cast is unchecked, so it may only be paired with Numbered objects.
int32_t NumberOf(void* object) {
    return static_cast<Numbered*>(object)->number;
}

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // These counters are static and outlive a test, so they are reset here. The baseline is
        // read after the heaps member exists and before the test body allocates.
        RecordingSortManager::s_made = 0;
        RecordingSortManager::s_capacity = 0;
        baseline = heaps.BytesInUse();
    }
    void TearDown() override {
        // The creation function and the global server outlive the fixture, so both are reset
        // before the next test runs.
        LwkSetSortManagerFactory(nullptr);
        LwkClearSpangleServer();
        EXPECT_EQ(heaps.BytesInUse(), baseline) << "framework blocks left behind";
    }
    lwktest::ScopedHeaps heaps;
    uint32_t baseline = 0;
};

TEST_F(ServerTest, SortManagerComesFromTheInstalledFunctionForANonZeroCapacity) {
    {
        LwkSpangleServer without(4096);
        EXPECT_EQ(without.GetSortManager(), nullptr) << "no creation function installed";
    }
    LwkSetSortManagerFactory(RecordingSortManager::Make);
    EXPECT_EQ(LwkGetSortManagerFactory(), RecordingSortManager::Make);
    {
        // The creation function is installed at this point, so only the capacity of 0 can explain
        // the null manager and the unchanged counter.
        LwkSpangleServer none(0);
        EXPECT_EQ(none.GetSortManager(), nullptr);
        EXPECT_EQ(RecordingSortManager::s_made, 0);
    }
    auto* server = new LwkSpangleServer(4096);
    ASSERT_NE(server->GetSortManager(), nullptr);
    EXPECT_EQ(RecordingSortManager::s_capacity, 4096);
    EXPECT_EQ(server->GetTag(), LWK_TAG('S', 'S', 'G', 'S'));
    // The server owns the manager: deleting it frees both (checked by the heap in TearDown).
    delete server;
}

TEST_F(ServerTest, RegisterKeepsOneObjectPerNumber) {
    LwkSpangleServer server(0);
    Numbered a{3}, b{8}, c{3}, d{-2};
    EXPECT_EQ(server.Register(&a, NumberOf), 1);
    EXPECT_EQ(server.Register(&b, NumberOf), 1) << "same bucket, other number";
    EXPECT_EQ(server.Register(&c, NumberOf), 0) << "number already present";
    EXPECT_EQ(server.Register(&d, NumberOf), 1);
    EXPECT_EQ(server.Register(nullptr, NumberOf), 0);
    EXPECT_EQ(server.Register(&a, nullptr), 0);
    EXPECT_EQ(server.Find(3), &a);
    EXPECT_EQ(server.Find(8), &b);
    EXPECT_EQ(server.Find(-2), &d);
    // 13 is 5 away from 8 and 10 away from 3, so the miss uses a number spaced like the stored
    // ones.
    EXPECT_EQ(server.Find(13), nullptr);
}

TEST_F(ServerTest, GlobalServerKeepsTheFirstUntilCleared) {
    LwkSpangleServer first(0), second(0);
    EXPECT_EQ(LwkGetSpangleServer(), nullptr);
    EXPECT_EQ(LwkSetSpangleServer(&first), 1);
    EXPECT_EQ(LwkSetSpangleServer(&second), 0);
    EXPECT_EQ(LwkGetSpangleServer(), &first);
    // Setting never replaces a present server, so the second one is accepted only after this call.
    LwkClearSpangleServer();
    EXPECT_EQ(LwkSetSpangleServer(&second), 1);
    EXPECT_EQ(LwkGetSpangleServer(), &second);
}

} // namespace
