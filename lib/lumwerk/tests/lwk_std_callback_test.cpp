// The callback registry: tickets per channel, the call order, dropping, removal, sweeping and the
// refused channels.
#include "common/lwk_debug_draw.h"
#include "lwk_test_heap.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// What the callbacks leave for the test to check. Its address travels as the data pointer of each
// registration, so callbacks on different channels write to the same log.
struct Log {
    std::vector<int32_t> calls; // value1 of each call
    std::vector<int32_t> arguments;
    int answer = 1;               // what every callback answers
    // The tests register no Record with value1 -1, so this default singles out none.
    int32_t answerZeroFor = -1;   // value1 whose callback answers 0
};

int Record(void* data, void*, int32_t value1, int32_t, int32_t argument) {
    Log* log = static_cast<Log*>(data);
    log->calls.push_back(value1);
    log->arguments.push_back(argument);
    // An answer of 0 makes the registry drop the entry, while 1 keeps it for the next run.
    return value1 == log->answerZeroFor ? 0 : log->answer;
}

class StdCallbackTest : public ::testing::Test {
protected:
    void SetUp() override {
        heaps = std::make_unique<lwktest::ScopedHeaps>(1u << 20);
        // Taken before the registry exists, so the check in TearDown covers the registry as well
        // as its entries.
        baseline = heaps->BytesInUse();
        ASSERT_EQ(LwkCreateStdCallback(), 1);
    }
    void TearDown() override {
        LwkDestroyStdCallback();
        EXPECT_EQ(LwkGetStdCallback(), nullptr);
        EXPECT_EQ(heaps->BytesInUse(), baseline) << "entries left behind";
    }
    std::unique_ptr<lwktest::ScopedHeaps> heaps;
    size_t baseline = 0;
    Log log;
};

TEST_F(StdCallbackTest, TicketsCountPerChannelAndCallsRunNewestFirst) {
    EXPECT_EQ(LwkStdCallbackAdd(Record, 3, 0, &log, nullptr, 10, 0), 0);
    EXPECT_EQ(LwkStdCallbackAdd(Record, 3, 0, &log, nullptr, 11, 0), 1);
    EXPECT_EQ(LwkStdCallbackAdd(Record, 3, 0, &log, nullptr, 12, 0), 2);
    EXPECT_EQ(LwkStdCallbackAdd(Record, 4, 0, &log, nullptr, 20, 0), 0) << "each channel counts alone";
    LwkStdCallbackRun(3, 7);
    EXPECT_EQ(log.calls, std::vector<int32_t>({12, 11, 10}));
    EXPECT_EQ(log.arguments, std::vector<int32_t>({7, 7, 7}));
    EXPECT_EQ(LwkStdCallbackCount(3), 3);
}

TEST_F(StdCallbackTest, ACallbackAnsweringZeroIsDroppedAndAnEmptyChannelRestartsItsTickets) {
    log.answerZeroFor = 1;
    ASSERT_EQ(LwkStdCallbackAdd(Record, 3, 0, &log, nullptr, 0, 0), 0);
    ASSERT_EQ(LwkStdCallbackAdd(Record, 3, 0, &log, nullptr, 1, 0), 1);
    // The first run calls 1, which answers 0 and goes, then 0, which stays; the second calls 0
    // alone. Together that logs 1, 0, 0.
    LwkStdCallbackRun(3, 0);
    LwkStdCallbackRun(3, 0);
    EXPECT_EQ(log.calls, std::vector<int32_t>({1, 0, 0})) << "the dropped one is never called again";
    EXPECT_EQ(LwkStdCallbackAdd(Record, 3, 0, &log, nullptr, 2, 0), 2) << "the channel is not empty";

    // Now both remaining entries answer 0, so one run empties the channel, and its counter starts
    // over.
    log.answer = 0;
    log.calls.clear();
    LwkStdCallbackRun(3, 0);
    EXPECT_EQ(log.calls, std::vector<int32_t>({2, 0}));
    EXPECT_EQ(LwkStdCallbackCount(3), 0);
    EXPECT_EQ(LwkStdCallbackAdd(Record, 3, 0, &log, nullptr, 3, 0), 0) << "tickets restart at 0";
}

TEST_F(StdCallbackTest, RemovalAndSweep) {
    ASSERT_EQ(LwkStdCallbackAdd(Record, 5, 0, &log, nullptr, 0, 0), 0);
    ASSERT_EQ(LwkStdCallbackAdd(Record, 5, 1, &log, nullptr, 1, 0), 1);
    ASSERT_EQ(LwkStdCallbackAdd(Record, 5, 0, &log, nullptr, 2, 0), 2);
    // Ticket 7 was never given out on channel 5, and ticket 1 exists there but not on channel 4: a
    // removal has to match both channel and ticket.
    LwkStdCallbackRemove(5, 7);
    LwkStdCallbackRemove(4, 1);
    EXPECT_EQ(LwkStdCallbackCount(5), 3) << "an absent ticket changes nothing";
    LwkStdCallbackRemove(5, 2);
    EXPECT_EQ(LwkStdCallbackCount(5), 2);
    EXPECT_EQ(LwkStdCallbackAdd(Record, 5, 0, &log, nullptr, 3, 0), 3) << "removal does not reset the counter";

    // The sweep frees the entries whose state is still 0: ticket 1 was made with state 1.
    LwkStdCallbackSweep(-1);
    // Tickets 0, 1 and 3 were left; 0 and 3 have state 0 and go. With -1 in the channel's place,
    // channel 5 is swept without being named.
    EXPECT_EQ(LwkStdCallbackCount(5), 1);
    LwkStdCallbackRun(5, 0);
    EXPECT_EQ(log.calls, std::vector<int32_t>({1}));
    LwkStdCallbackRemove(5, 1);
    LwkStdCallbackSweep(5);
    EXPECT_EQ(LwkStdCallbackAdd(Record, 5, 0, &log, nullptr, 4, 0), 0) << "a swept empty channel restarts";
}

TEST_F(StdCallbackTest, ChannelsOutsideTheThirtyTwoChangeNothing) {
    // The neighbours of the valid range 0 to 31 and the two ends of int32_t. The lowest is written
    // as a subtraction because the literal 2147483648 does not fit a 32-bit int.
    for (int32_t channel : {-1, 32, -2147483647 - 1, 2147483647}) {
        EXPECT_EQ(LwkStdCallbackAdd(Record, channel, 0, &log, nullptr, 0, 0), -1) << channel;
        LwkStdCallbackRemove(channel, 0);
        LwkStdCallbackRun(channel, 0);
        EXPECT_EQ(LwkStdCallbackCount(channel), 0);
    }
    EXPECT_TRUE(log.calls.empty());
    ASSERT_EQ(LwkStdCallbackAdd(Record, 31, 0, &log, nullptr, 0, 0), 0);
    ASSERT_EQ(LwkStdCallbackAdd(Record, 0, 0, &log, nullptr, 0, 0), 0);
    // TearDown destroys the registry a second time after this, so destroying has to work with none
    // present.
    LwkDestroyStdCallback();
    EXPECT_EQ(LwkStdCallbackAdd(Record, 0, 0, &log, nullptr, 0, 0), -1) << "no registry";
    LwkStdCallbackRun(0, 0);
    EXPECT_TRUE(log.calls.empty());
}

// A callback that registers another one on its own channel while it runs.
int AddAnother(void* data, void*, int32_t, int32_t, int32_t) {
    Log* log = static_cast<Log*>(data);
    log->calls.push_back(-1);
    // The channel is fixed here, so the callback has to be registered on channel 6 for the new
    // entry to join the channel being run.
    LwkStdCallbackAdd(Record, 6, 0, log, nullptr, 9, 0);
    return 0;
}

TEST_F(StdCallbackTest, ACallbackMayRegisterOnItsOwnChannelWhileItRuns) {
    ASSERT_EQ(LwkStdCallbackAdd(AddAnother, 6, 0, &log, nullptr, 0, 0), 0);
    LwkStdCallbackRun(6, 0);
    EXPECT_EQ(log.calls, std::vector<int32_t>({-1})) << "the new entry waits for the next run";
    // AddAnother answered 0 and was dropped, so the one entry left is the new Record.
    EXPECT_EQ(LwkStdCallbackCount(6), 1);
    LwkStdCallbackRun(6, 0);
    EXPECT_EQ(log.calls, std::vector<int32_t>({-1, 9}));
}

} // namespace
