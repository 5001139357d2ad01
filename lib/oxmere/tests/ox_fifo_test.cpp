#include "oxmere/ox_fifo.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <string>
#include <vector>

namespace {

std::string ReadAll(OxFIFO& fifo, size_t bytes) {
    std::string out(bytes, '\0');
    out.resize(fifo.Read(&out[0], bytes));
    return out;
}

TEST(OxFIFO, FillingToCapacityThenDraining) {
    char memory[8];
    OxFIFO fifo(memory, sizeof memory);
    EXPECT_TRUE(fifo.IsEmpty());
    EXPECT_EQ(fifo.GetUsed(), 0u);
    EXPECT_EQ(fifo.GetFree(), 8u);

    EXPECT_EQ(fifo.Write("abcdefgh", 8), 8u);
    EXPECT_FALSE(fifo.IsEmpty());
    EXPECT_EQ(fifo.GetUsed(), 8u);  // positions are equal, but the buffer is full
    EXPECT_EQ(fifo.GetFree(), 0u);
    EXPECT_EQ(fifo.Write("x", 1), 0u);
    EXPECT_EQ(fifo.Read(memory, 0), 0u);  // a zero-byte read loses nothing
    EXPECT_EQ(fifo.GetUsed(), 8u);

    EXPECT_EQ(ReadAll(fifo, 3), "abc");
    EXPECT_EQ(ReadAll(fifo, 100), "defgh");
    EXPECT_TRUE(fifo.IsEmpty());
    EXPECT_EQ(fifo.GetUsed(), 0u);  // positions are equal again, and the buffer is empty
    EXPECT_EQ(fifo.GetFree(), 8u);
    EXPECT_EQ(ReadAll(fifo, 4), "");
    EXPECT_EQ(fifo.GetTotalRead(), 8u);
}

TEST(OxFIFO, WriteThatWrapsLandsInOrder) {
    char memory[8];
    OxFIFO fifo(memory, sizeof memory);
    ASSERT_EQ(fifo.Write("012345", 6), 6u);
    ASSERT_EQ(ReadAll(fifo, 4), "0123");

    // Two pieces: two bytes up to the end of the buffer, three from its start.
    EXPECT_EQ(fifo.Write("ABCDE", 5), 5u);
    EXPECT_EQ(std::string(memory, 8), "CDE345AB");  // the "3" was read already
    EXPECT_EQ(fifo.GetUsed(), 7u);
    EXPECT_EQ(fifo.GetFree(), 1u);

    // Only one byte of room is left: the write stops at the read position.
    EXPECT_EQ(fifo.Write("xyz", 3), 1u);
    EXPECT_EQ(fifo.GetFree(), 0u);
    EXPECT_EQ(ReadAll(fifo, 8), "45ABCDEx");
    EXPECT_TRUE(fifo.IsEmpty());
    EXPECT_EQ(fifo.GetTotalRead(), 12u);
}

TEST(OxFIFO, WriteIntoEmptyBufferAtMidPositionStopsWhenFull) {
    char memory[10];
    OxFIFO fifo(memory, sizeof memory);
    fifo.Write("abc", 3);
    ReadAll(fifo, 3);  // empty, both positions at 3
    ASSERT_TRUE(fifo.IsEmpty());

    // Once the write has wrapped round to the read position the buffer is full, not empty.
    EXPECT_EQ(fifo.Write("0123456789ABCDEFGHIJ", 20), 10u);
    EXPECT_EQ(fifo.GetUsed(), 10u);
    EXPECT_EQ(ReadAll(fifo, 20), "0123456789");
}

TEST(OxFIFO, ZeroByteWritesLeaveTheFlag) {
    char memory[4];
    OxFIFO fifo(memory, sizeof memory);
    EXPECT_EQ(fifo.Write("abcd", 0), 0u);
    EXPECT_TRUE(fifo.IsEmpty());
    EXPECT_EQ(fifo.GetUsed(), 0u);
    EXPECT_EQ(fifo.GetFree(), 4u);

    OxFIFO none(nullptr, 0);  // no room at all: nothing is written and nothing hangs
    EXPECT_EQ(none.Write("abcd", 4), 0u);
    EXPECT_TRUE(none.IsEmpty());
    EXPECT_EQ(none.GetFree(), 0u);
}

TEST(OxFIFO, MatchesAQueueOverRandomTraffic) {
    std::mt19937 random(7);
    for (size_t capacity : {1u, 2u, 7u, 16u}) {
        std::vector<uint8_t> memory(capacity);
        OxFIFO fifo(memory.data(), capacity);
        std::deque<uint8_t> model;
        uint8_t next = 0;
        uint64_t total = 0;
        for (int step = 0; step < 2000; ++step) {
            size_t bytes = random() % (capacity * 2 + 1);
            if (random() % 2) {
                std::vector<uint8_t> data(bytes);
                for (uint8_t& b : data) {
                    b = next++;
                }
                size_t written = fifo.Write(data.data(), bytes);
                ASSERT_EQ(written, std::min(bytes, capacity - model.size()));
                model.insert(model.end(), data.begin(), data.begin() + long(written));
            } else {
                std::vector<uint8_t> data(bytes + 1);
                size_t read = fifo.Read(data.data(), bytes);
                ASSERT_EQ(read, std::min(bytes, model.size()));
                for (size_t i = 0; i < read; ++i) {
                    ASSERT_EQ(data[i], model.front()) << "capacity " << capacity << " step " << step;
                    model.pop_front();
                }
                total += read;
            }
            ASSERT_EQ(fifo.GetUsed(), model.size());
            ASSERT_EQ(fifo.GetFree(), capacity - model.size());
            ASSERT_EQ(fifo.IsEmpty(), model.empty());
        }
        EXPECT_EQ(fifo.GetTotalRead(), total);
    }
}

}  // namespace
