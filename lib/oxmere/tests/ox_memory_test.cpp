/*
 * Runs the copy, fill, swap and tag helpers on small local arrays and compares the bytes around
 * each result too, so a write that goes too far fails as well. The 16 and 32 bit copies take a
 * size in bytes, but the matching fills take a number of units.
 */
#include "oxmere/ox_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(OxMemory, OverlappingCopiesInEitherDirection) {
    struct Case {
        int destination, source, bytes;
        const char* expected;
    } cases[] = {
        {1, 0, 5, "aabcdeghij"},  // shifted up by one: copies backwards
        {0, 1, 5, "bcdeffghij"},  // shifted down by one: copies forwards
        {2, 2, 5, "abcdefghij"},  // onto itself: nothing
    };
    for (const Case& c : cases) {
        char text[] = "abcdefghij";
        OxMemCopy(text + c.destination, text + c.source, size_t(c.bytes));
        EXPECT_STREQ(text, c.expected) << c.destination << "<-" << c.source;
    }
}

TEST(OxMemory, UnitCopiesAndFills) {
    uint16_t units[6] = {1, 2, 3, 4, 5, 6};
    OxMemCopy16(units + 1, units, 8);  // four units, overlapping upwards
    EXPECT_EQ(std::vector<uint16_t>(units, units + 6), (std::vector<uint16_t>{1, 1, 2, 3, 4, 6}));
    uint32_t words[5] = {1, 2, 3, 4, 5};
    // 15 / 4 leaves three whole words; the odd three bytes are not copied, so words[3] keeps its
    // 4.
    OxMemCopy32(words, words + 1, 15);  // 15 bytes: three words
    EXPECT_EQ(std::vector<uint32_t>(words, words + 5), (std::vector<uint32_t>{2, 3, 4, 4, 5}));

    unsigned char bytes[11];
    std::memset(bytes, 0, sizeof bytes);
    OxMemFill(bytes, 0xAB, 10);
    EXPECT_EQ(bytes[9], 0xAB);
    EXPECT_EQ(bytes[10], 0);
    OxMemFill16(bytes, 0x1234, 2);
    OxMemFill32(bytes + 4, 0xCAFEBABE, 1);
    uint16_t u;
    std::memcpy(&u, bytes + 2, 2);
    EXPECT_EQ(u, 0x1234);
    uint32_t w;
    std::memcpy(&w, bytes + 4, 4);
    EXPECT_EQ(w, 0xCAFEBABEu);
    // The single word covers bytes 4 to 7, so byte 8 must still hold the first fill.
    EXPECT_EQ(bytes[8], 0xAB);
}

TEST(OxMemory, SwapsAndTags) {
    EXPECT_EQ(OxSwap16(0x1234), 0x3412);
    EXPECT_EQ(OxSwap32(0x11223344u), 0x44332211u);
    EXPECT_EQ(OxReadTag("OXCA"), 0x4F584341u);
}

}  // namespace
