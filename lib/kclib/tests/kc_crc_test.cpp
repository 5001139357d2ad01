/*
 * Checks the CRC-32 and CRC-16 routines against published check values and, for CRC-32, against
 * zlib. The fixture builds both lookup tables first, because the calculations take their table as
 * an argument. The start value is an earlier result in its final form, so a checksum can be
 * continued piece by piece.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <vector>

#include "kclib/kc_crc.h"

namespace {

class KcCrc : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(kcCrc32MakeTable(table32), 1);
        ASSERT_EQ(kcCrc16MakeTable(table16), 1);
    }
    uint32_t table32[256];
    uint16_t table16[256];
};

TEST_F(KcCrc, CheckValuesAndTableEntries) {
    const char* digits = "123456789";
    EXPECT_EQ(kcCrc32Calc(table32, 9, digits, 0), 0xCBF43926u);
    EXPECT_EQ(kcCrc16Calc(table16, 9, digits, 0), 0x906Eu);
    EXPECT_EQ(table32[1], 0x77073096u);
    // Index 128 has only its top bit set: seven shifts bring it down to 1, and the eighth applies
    // the polynomial, so this entry is the reflected polynomial itself.
    EXPECT_EQ(table32[128], 0xEDB88320u);
    // A previous result continues the checksum.
    EXPECT_EQ(kcCrc16Calc(table16, 4, digits + 5, uint16_t(kcCrc16Calc(table16, 5, digits, 0))), 0x906Eu);
}

TEST_F(KcCrc, Crc32MatchesZlibWholeAndChainedAtEverySplit) {
    // A fixed seed makes the data the same on every run, so a failing length can be repeated.
    std::mt19937 random(2138);
    const int lengths[] = {0, 1, 2, 3, 7, 8, 15, 16, 17, 63, 255, 256, 1000, 1023, 4096};
    for (int length : lengths) {
        // The extra byte keeps data() from being null at length 0, where both sides should answer
        // the start value.
        std::vector<unsigned char> data(size_t(length) + 1);
        for (auto& b : data)
            b = static_cast<unsigned char>(random());
        const uLong expected = crc32(0L, data.data(), uInt(length));
        EXPECT_EQ(kcCrc32Calc(table32, length, data.data(), 0), expected) << "length " << length;
        // Continuing from an arbitrary earlier value as zlib does.
        EXPECT_EQ(kcCrc32Calc(table32, length, data.data(), 0x12345678u),
                  crc32(0x12345678uL, data.data(), uInt(length)));
    }
    std::vector<unsigned char> shortbuf(40);
    for (auto& b : shortbuf)
        b = static_cast<unsigned char>(random());
    const uint32_t whole = uint32_t(crc32(0L, shortbuf.data(), uInt(shortbuf.size())));
    // Splits 0 and 40 leave one part empty, which must pass the checksum through unchanged.
    for (int split = 0; split <= int(shortbuf.size()); ++split) {
        const uint32_t first = kcCrc32Calc(table32, split, shortbuf.data(), 0);
        EXPECT_EQ(kcCrc32Calc(table32, int(shortbuf.size()) - split, shortbuf.data() + split, first), whole)
            << "split at " << split;
    }
}

TEST_F(KcCrc, EmptyInputAnswersTheInitialValueAndNullPointersAnswerZero) {
    const unsigned char byte = 0x5A;
    EXPECT_EQ(kcCrc32Calc(table32, 0, &byte, 0xDEADBEEFu), 0xDEADBEEFu);
    // A negative length counts as empty.
    EXPECT_EQ(kcCrc32Calc(table32, -5, &byte, 0x1234u), 0x1234u);
    EXPECT_EQ(kcCrc16Calc(table16, 0, &byte, 0xBEEF), 0xBEEFu);
    EXPECT_EQ(kcCrc32Calc(nullptr, 1, &byte, 0), 0u);
    EXPECT_EQ(kcCrc32Calc(table32, 1, nullptr, 0), 0u);
    EXPECT_EQ(kcCrc16Calc(nullptr, 1, &byte, 0), 0u);
    EXPECT_EQ(kcCrc16Calc(table16, 1, nullptr, 0), 0u);
    EXPECT_EQ(kcCrc32MakeTable(nullptr), 0);
    EXPECT_EQ(kcCrc16MakeTable(nullptr), 0);
    uint32_t out32 = 1;
    // This variant returns success as 1 or 0 and hands the checksum out through the last pointer,
    // so a null there is a failure.
    EXPECT_EQ(kcyCrc32Calc(table32, 1, &byte, 0, nullptr), 0);
    EXPECT_EQ(kcyCrc32Calc(table32, 1, &byte, 0, &out32), 1);
    EXPECT_EQ(out32, uint32_t(crc32(0L, &byte, 1)));
}

} // namespace
