/*
 * Exercises a message buffer with a fixed number of blocks. A push fills the first free block or
 * is refused, a search by message id walks the blocks in slot order, and releasing or clearing
 * makes blocks available again. The blocks come from the object heap that the fixture installs,
 * and the fixture checks after each test that the heap is empty.
 */
#include "kernel/lwk_message.h"

#include "lwk_test_heap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

class LwkMessageTest : public ::testing::Test {
protected:
    // Runs after the test body, when its local buffers are gone, while the heap member still
    // exists. A block or value that a buffer failed to give back is therefore counted here.
    void TearDown() override { EXPECT_EQ(m_heap.BytesInUse(), 0u) << "blocks left on the heap"; }

    // Pushes a message whose values are plain integers.
    static bool Push(LwkMessageBuffer& buffer, int32_t id, int32_t a, int32_t b) {
        // The two integers go in twice, as the plain words and as values 0 and 1; values 2 to 4
        // are integer zeros.
        return buffer.PushMessage(id, a, b, LwVariant(a), LwVariant(b), LwVariant(0), LwVariant(0),
                                  LwVariant(0));
    }

    lwktest::ScopedHeaps m_heap;
};

TEST_F(LwkMessageTest, AFullBufferRefusesUntilABlockIsReleased) {
    LwkMessageBuffer buffer(1);
    EXPECT_FALSE(buffer.IsFailed());
    EXPECT_EQ(buffer.GetTag(), LWK_TAG('L', 'W', 'M', 'B'));
    EXPECT_EQ(buffer.GetBlockCount(), 1u);
    EXPECT_TRUE(Push(buffer, 3, 1002, 9));
    EXPECT_FALSE(Push(buffer, 3, 1003, 9));

    int32_t position = 0;
    LwkMessageBlock* block = buffer.FindMessage(3, &position);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->GetWordA(), 1002); // the first message is kept, the refused one lost
    buffer.ReleaseMessage(block);
    buffer.ReleaseMessage(nullptr);
    EXPECT_TRUE(Push(buffer, 3, 1003, 9));
    EXPECT_EQ(buffer.FindMessage(3, nullptr)->GetWordA(), 1003);

    LwkMessageBuffer zero(0); // taken as one block
    EXPECT_EQ(zero.GetBlockCount(), 1u);
    EXPECT_TRUE(Push(zero, 1, 0, 0));
    EXPECT_FALSE(Push(zero, 1, 0, 0));
}

TEST_F(LwkMessageTest, MessagesAreFoundInSlotOrderAndCopied) {
    LwkMessageBuffer buffer(4);
    EXPECT_TRUE(buffer.PushMessage(7, 10, 11, LwVariant(-5), LwVariant(2.5f), LwVariant("text"),
                                   LwVariant(uint32_t(0xFFFFFFFFu)), LwVariant()));
    EXPECT_TRUE(Push(buffer, 8, 20, 21));
    EXPECT_TRUE(Push(buffer, 7, 30, 31));

    std::vector<int32_t> found;
    int32_t position = 0;
    // `position` is the slot to start from on the way in and the slot found on the way out. It
    // must be raised before the next search or the same block is found again. Here the search
    // finds slot 0, then slot 2 starting from 1, then nothing from 3.
    for (LwkMessageBlock* block = buffer.FindMessage(7, &position); block != nullptr;
         position += 1, block = buffer.FindMessage(7, &position)) {
        EXPECT_EQ(block->GetSlotIndex(), position);
        EXPECT_EQ(block->GetMessageId(), 7);
        EXPECT_EQ(block->IsInUse(), 1);
        found.push_back(block->GetWordA());
    }
    EXPECT_EQ(found, (std::vector<int32_t>{10, 30}));
    EXPECT_EQ(position, 4); // the block count once nothing more is found

    LwkMessageBlock* first = buffer.FindMessage(7, nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetWordB(), 11);
    EXPECT_EQ(first->GetValue(0).GetInt(), -5);
    EXPECT_EQ(first->GetValue(1).GetFloat(), 2.5f);
    EXPECT_STREQ(first->GetValue(2).GetString(), "text");
    EXPECT_EQ(first->GetValue(3).GetUInt(), 0xFFFFFFFFu);
    EXPECT_EQ(first->GetValue(4).GetType(), 0);

    // A released block is the first one filled again.
    buffer.ReleaseMessage(first);
    // Slots 0 and 3 are free at this point, and the lower one is taken.
    EXPECT_TRUE(Push(buffer, 9, 40, 41));
    position = 0;
    LwkMessageBlock* reused = buffer.FindMessage(9, &position);
    ASSERT_NE(reused, nullptr);
    EXPECT_EQ(position, 0);
    // Push stores LwVariant(0) as value 2, and an integer reports type 0, as the default value did
    // above.
    EXPECT_EQ(reused->GetValue(2).GetType(), 0); // the old text value is replaced

    position = -3; // a negative start counts as 0
    EXPECT_EQ(buffer.FindMessage(8, &position)->GetWordA(), 20);
    EXPECT_EQ(position, 1);
}

TEST_F(LwkMessageTest, ClearingFreesEveryBlock) {
    LwkMessageBuffer buffer(3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(Push(buffer, 5, i, 0));
    }
    EXPECT_FALSE(Push(buffer, 5, 3, 0));
    buffer.ClearMessages();
    // The search starts past the first slot, and a failed search still moves the position to the
    // block count, 3.
    int32_t position = 1;
    EXPECT_EQ(buffer.FindMessage(5, &position), nullptr);
    EXPECT_EQ(position, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(Push(buffer, 6, i, 0));
    }
}

TEST_F(LwkMessageTest, ABufferWithoutBlocksRefusesEverything) {
    // The heap is absent only while the buffer is constructed. It is put back at once, so the
    // calls below meet a failed buffer and not a missing heap.
    LwkSetObjectHeap(nullptr); // the blocks cannot be allocated
    LwkMessageBuffer buffer(2);
    LwkSetObjectHeap(&m_heap.heap());
    EXPECT_TRUE(buffer.IsFailed());
    EXPECT_FALSE(Push(buffer, 1, 0, 0));
    int32_t position = 7;
    EXPECT_EQ(buffer.FindMessage(1, &position), nullptr);
    // The block count is 0 here, so the usual end value replaces the 7 passed in.
    EXPECT_EQ(position, 0);
    buffer.ClearMessages();
    buffer.ReleaseMessage(nullptr);

    // The object heap refuses a block array too large for 32-bit sizes.
    LwkMessageBuffer huge(0xFFFFFFFFu);
    EXPECT_TRUE(huge.IsFailed());
}

TEST_F(LwkMessageTest, BuffersComeFromTheObjectHeap) {
    LwkMessageBuffer* buffer = new LwkMessageBuffer(8);
    ASSERT_NE(buffer, nullptr);
    EXPECT_GT(m_heap.BytesInUse(), 8 * sizeof(LwkMessageBlock));
    EXPECT_TRUE(Push(*buffer, 1, 2, 3));
    delete buffer; // blocks and their values go back; the fixture checks the heap is empty
}

} // namespace
