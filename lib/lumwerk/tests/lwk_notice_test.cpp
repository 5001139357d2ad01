// Simple notices: which posts reach which handler, in what order, and what the logging handlers
// print.
#include "kernel/lwk_notice.h"
#include "lwk_test_heap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Seen {
    char queue;
    int32_t from;
    float count;
    int32_t p1, p2, p3;
    bool operator==(const Seen& o) const {
        return queue == o.queue && from == o.from && count == o.count && p1 == o.p1 && p2 == o.p2 &&
               p3 == o.p3;
    }
};

std::vector<Seen> g_seen;

void HandlerS(int32_t from, float count, int32_t p1, int32_t p2, int32_t p3) {
    g_seen.push_back({'S', from, count, p1, p2, p3});
}
void HandlerU(int32_t from, float count, int32_t p1, int32_t p2, int32_t p3) {
    g_seen.push_back({'U', from, count, p1, p2, p3});
}

class NoticeTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_seen.clear();
        baseline = heaps.BytesInUse();
        LwkCreateSimpleNotice();
        ASSERT_NE(LwkGetSimpleNotice(), nullptr);
    }
    void TearDown() override {
        LwkDestroySimpleNotice();
        EXPECT_EQ(LwkGetSimpleNotice(), nullptr);
        EXPECT_EQ(heaps.BytesInUse(), baseline) << "notices left behind";
    }
    lwktest::ScopedHeaps heaps;
    uint32_t baseline = 0;
};

// A post reaches the queue of its selector (selector 0 S, any other U) and is lost when selector
// 0 or 1 finds no handler on its queue; other selectors always queue on U.
TEST_F(NoticeTest, PostsReachTheirQueueOrAreLost) {
    struct Case {
        bool handlerS, handlerU;
        int32_t selector;
        const char* delivered; // "" lost, "S" or "U"
    } cases[] = {
        {true, true, 0, "S"},   {false, true, 0, ""}, {true, true, 1, "U"}, {true, false, 1, ""},
        {true, true, 7, "U"},   {true, false, 7, ""}, // queued on U, but flushed without handler
        {false, true, -1, "U"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "selector " << c.selector << " S " << c.handlerS << " U " << c.handlerU);
        g_seen.clear();
        LwkSetSimpleNoticeHandlerS(c.handlerS ? HandlerS : nullptr);
        LwkSetSimpleNoticeHandlerU(c.handlerU ? HandlerU : nullptr);
        LwkPostSimpleNotice(c.selector, 3, 1.5f, 4, 5, 6);
        const bool queuedU = c.selector != 0 && (c.selector != 1 || c.handlerU);
        EXPECT_EQ(LwkGetSimpleNotice()->CountU(), queuedU ? 1 : 0);
        // A handler set after a selector-0 post does not bring the lost notice back.
        LwkSetSimpleNoticeHandlerS(HandlerS);
        LwkFlushSimpleNoticesS();
        LwkSetSimpleNoticeHandlerS(c.handlerS ? HandlerS : nullptr);
        LwkFlushSimpleNoticesU();
        const std::string expected = c.delivered;
        ASSERT_EQ(g_seen.size(), expected.empty() ? 0u : 1u);
        if (!expected.empty()) {
            EXPECT_EQ(g_seen[0], (Seen{expected[0], 3, 1.5f, 4, 5, 6}));
        }
        EXPECT_EQ(LwkGetSimpleNotice()->CountS() + LwkGetSimpleNotice()->CountU(), 0);
    }
}

TEST_F(NoticeTest, FlushDeliversInPostingOrderOnlyItsOwnQueue) {
    LwkSetSimpleNoticeHandlerS(HandlerS);
    LwkSetSimpleNoticeHandlerU(HandlerU);
    LwkPostSimpleNotice(0, 1, 0.0f, 1, 0, 0);
    LwkPostSimpleNotice(1, 2, 0.0f, 2, 0, 0);
    LwkPostSimpleNotice(0, 3, 0.0f, 3, 0, 0);
    LwkFlushSimpleNoticesS();
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0].p1, 1);
    EXPECT_EQ(g_seen[1].p1, 3);
    EXPECT_EQ(LwkGetSimpleNotice()->CountU(), 1);
    LwkFlushSimpleNoticesS(); // already empty
    EXPECT_EQ(g_seen.size(), 2u);
    LwkFlushSimpleNoticesU();
    ASSERT_EQ(g_seen.size(), 3u);
    EXPECT_EQ(g_seen[2], (Seen{'U', 2, 0.0f, 2, 0, 0}));
}

// Destroying the service frees what is queued without calling the handlers; without the service
// every call does nothing.
TEST_F(NoticeTest, DestroyDropsQueuedNoticesAndCallsWithoutServiceDoNothing) {
    LwkSetSimpleNoticeHandlerS(HandlerS);
    LwkSetSimpleNoticeHandlerU(HandlerU);
    LwkPostSimpleNotice(0, 1, 0.0f, 0, 0, 0);
    LwkPostSimpleNotice(1, 1, 0.0f, 0, 0, 0);
    LwkSimpleNotice* first = LwkGetSimpleNotice();
    LwkCreateSimpleNotice(); // once only
    EXPECT_EQ(LwkGetSimpleNotice(), first);
    LwkDestroySimpleNotice();
    EXPECT_TRUE(g_seen.empty());
    EXPECT_EQ(heaps.BytesInUse(), baseline);

    LwkSetSimpleNoticeHandlerS(HandlerS);
    LwkPostSimpleNotice(0, 1, 0.0f, 0, 0, 0);
    LwkFlushSimpleNoticesS();
    LwkFlushSimpleNoticesU();
    EXPECT_TRUE(g_seen.empty());
    EXPECT_EQ(heaps.BytesInUse(), baseline);
    LwkCreateSimpleNotice(); // for TearDown
}

TEST_F(NoticeTest, LoggingHandlersPrintTheirLines) {
    LwkSetSimpleNoticeHandlerS(LwkLogSimpleNoticeS);
    LwkSetSimpleNoticeHandlerU(LwkLogSimpleNoticeU);
    LwkPostSimpleNotice(0, 3, 2.5f, 7, -1, 40);
    LwkPostSimpleNotice(1, 12, 0.125f, 0, 1, 2);
    testing::internal::CaptureStdout();
    LwkFlushSimpleNoticesS();
    LwkFlushSimpleNoticesU();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "[SNS]From:3, Cnt:2.50, P1:7, P2:-1, P3:40\n"
                   "[SNU]From:12, Cnt:0.12, P1:0, P2:1, P3:2\n");
}

} // namespace
