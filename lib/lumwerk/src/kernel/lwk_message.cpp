/*
 * Stores messages in a fixed array of blocks and finds them again by id. A push takes the first
 * block whose in-use flag is 0; releasing or clearing resets only that flag, which makes the block
 * available again. No memory is allocated after construction.
 */
#include "kernel/lwk_message.h"

LwkMessageBlock::LwkMessageBlock() : m_slotIndex(0), m_messageId(0), m_wordA(0), m_wordB(0), m_inUse(0) {
    for (LwVariant& value : m_values) {
        value.SetInt(0);
    }
}

void LwkMessageBlock::SetValue(int k, const LwVariant& value) {
    if (k >= 0 && k < VALUE_COUNT) {
        m_values[k] = value;
    }
}

LwkMessageBuffer::LwkMessageBuffer(uint32_t count) : m_blockCount(count == 0 ? 1 : count), m_blocks(nullptr) {
    SetTag(LWK_TAG('L', 'W', 'M', 'B'));
    m_blocks = LwkNewArray<LwkMessageBlock>(m_blockCount);
    if (m_blocks == nullptr) {
        SetFailed();
        return;
    }
    for (uint32_t i = 0; i < m_blockCount; ++i) {
        m_blocks[i].SetSlotIndex(int32_t(i));
        m_blocks[i].SetInUse(0);
    }
}

LwkMessageBuffer::~LwkMessageBuffer() {
    LwkDeleteArray(m_blocks);
    m_blocks = nullptr;
}

bool LwkMessageBuffer::PushMessage(int32_t id, int32_t word_a, int32_t word_b, const LwVariant& v0,
                                   const LwVariant& v1, const LwVariant& v2, const LwVariant& v3,
                                   const LwVariant& v4) {
    if (m_blocks == nullptr) {
        return false;
    }
    // The lowest free index wins, so index order is not posting order: with blocks 0 to 2 in use,
    // releasing 0 puts the next message ahead of the older two.
    for (uint32_t i = 0; i < m_blockCount; ++i) {
        LwkMessageBlock& block = m_blocks[i];
        if (block.IsInUse()) {
            continue;
        }
        block.SetMessageId(id);
        block.SetWordA(word_a);
        block.SetWordB(word_b);
        block.SetValue(0, v0);
        block.SetValue(1, v1);
        block.SetValue(2, v2);
        block.SetValue(3, v3);
        block.SetValue(4, v4);
        block.SetInUse(1);
        return true;
    }
    return false;
}

LwkMessageBlock* LwkMessageBuffer::FindMessage(int32_t id, int32_t* position) {
    if (m_blocks == nullptr) {
        if (position != nullptr) {
            *position = 0;
        }
        return nullptr;
    }
    // A match leaves the position on the block itself, so to go on the caller releases that block
    // or adds 1.
    uint32_t start = (position != nullptr && *position > 0) ? uint32_t(*position) : 0;
    for (uint32_t i = start; i < m_blockCount; ++i) {
        if (m_blocks[i].IsInUse() && m_blocks[i].GetMessageId() == id) {
            if (position != nullptr) {
                *position = int32_t(i);
            }
            return &m_blocks[i];
        }
    }
    // With 4 blocks a miss stores 4, and searching again from 4 misses at once.
    if (position != nullptr) {
        *position = int32_t(m_blockCount);
    }
    return nullptr;
}

void LwkMessageBuffer::ReleaseMessage(LwkMessageBlock* block) {
    if (block != nullptr) {
        // The id and values stay readable until a push reuses the block.
        block->SetInUse(0);
    }
}

void LwkMessageBuffer::ClearMessages() {
    for (uint32_t i = 0; m_blocks != nullptr && i < m_blockCount; ++i) {
        m_blocks[i].SetInUse(0);
    }
}
