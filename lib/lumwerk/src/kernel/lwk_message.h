// A fixed-capacity mailbox of typed messages between the framework and its tools.
//
// A message is a message id, two integer words (A and B) and five tagged values. Every message
// lives in one of the blocks that the buffer allocates once at construction; a push copies into
// the free block with the lowest index, a search is linear over the blocks. A full buffer refuses
// a message and the caller decides whether to drop or retry it; nothing is logged.
//
// Not thread safe.
#pragma once

#include "common/lw_variant.h"
#include "common/lwk_base.h"

#include <cstdint>

class LwkMessageBlock : public LwkBase {
public:
    static constexpr int VALUE_COUNT = 5;

    // Slot 0, id 0, both words 0, every value a signed integer 0, free.
    LwkMessageBlock();

    int32_t GetSlotIndex() const { return m_slotIndex; }
    void SetSlotIndex(int32_t index) { m_slotIndex = index; }
    int32_t GetMessageId() const { return m_messageId; }
    void SetMessageId(int32_t id) { m_messageId = id; }
    int32_t GetWordA() const { return m_wordA; }
    void SetWordA(int32_t word) { m_wordA = word; }
    int32_t GetWordB() const { return m_wordB; }
    void SetWordB(int32_t word) { m_wordB = word; }
    // 1 while the block holds an unread message.
    int32_t IsInUse() const { return m_inUse; }
    void SetInUse(int32_t in_use) { m_inUse = in_use; }

    // Value k (0 to 4), unchecked.
    LwVariant& GetValue(int k) { return m_values[k]; }
    const LwVariant& GetValue(int k) const { return m_values[k]; }
    // Copies a value into variant k; nothing for k outside 0 to 4.
    void SetValue(int k, const LwVariant& value);

private:
    int32_t m_slotIndex; // its position in the buffer
    int32_t m_messageId;
    int32_t m_wordA;
    int32_t m_wordB;
    LwVariant m_values[VALUE_COUNT];
    int32_t m_inUse;
};

class LwkMessageBuffer : public LwkBase {
public:
    // A count of 0 is taken as 1. When the blocks cannot be allocated the buffer is failed
    // (IsFailed) and refuses every message.
    explicit LwkMessageBuffer(uint32_t count);
    ~LwkMessageBuffer() override;

    // Copies the message into the first free block; false when every block is in use or the
    // buffer failed.
    bool PushMessage(int32_t id, int32_t word_a, int32_t word_b, const LwVariant& v0, const LwVariant& v1,
                     const LwVariant& v2, const LwVariant& v3, const LwVariant& v4);
    // The next block in use with that id, from index *position on (0 when position is null or
    // negative); *position receives its index, or the block count when none is found. A failed
    // buffer finds nothing and sets *position to 0.
    LwkMessageBlock* FindMessage(int32_t id, int32_t* position);
    // Marks the block free; null is ignored.
    void ReleaseMessage(LwkMessageBlock* block);
    // Marks every block free.
    void ClearMessages();

    uint32_t GetBlockCount() const { return m_blockCount; }

private:
    uint32_t m_blockCount; // at least 1
    LwkMessageBlock* m_blocks;
};
