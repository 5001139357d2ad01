// The shared parameter table over chunks from our writer, well-formed and malformed.
#include "kernel/lwk_srpa.h"

#include "common/lwk_chunk.h"

#include "lwk_test_heap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Holds the private heaps of each test. Afterwards it destroys the loaded table and requires zero
// bytes in use, so a table block left behind fails the test.
class SrpaTest : public ::testing::Test {
protected:
    void TearDown() override {
        LwkDestroySrpa();
        EXPECT_EQ(heaps.BytesInUse(), 0u);
    }

    // Two headers and three entries of 3, 0 and 2 values. Each entry takes a count word and then
    // its values, so the data is 1 + 2 + 1 + 3 + 4 + 1 + 3 = 15 words, or 60 bytes.
    static std::vector<uint8_t> Sample() {
        float half = 0.5f;
        uint32_t halfBits;
        // Entries hold raw 32-bit words, so the float goes in by its bits; a plain conversion
        // would store 0.
        std::memcpy(&halfBits, &half, 4);
        return LwkWriteSrpaChunk({0x11, 0x22}, {{1, 2, 3}, {}, {halfBits, uint32_t(-9)}});
    }

    static uint32_t* Words(std::vector<uint8_t>& chunk) {
        return reinterpret_cast<uint32_t*>(chunk.data() + LWK_CHUNK_HEADER_SIZE);
    }

    lwktest::ScopedHeaps heaps;
};

TEST_F(SrpaTest, ReadsAndWritesEntriesInPlace) {
    std::vector<uint8_t> chunk = Sample();
    ASSERT_EQ(LwkLoadSrpa(chunk.data()), 1);
    LwkSrpa* t = LwkGetSrpa();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->GetFlags() & 0x4, 0x4);
    EXPECT_EQ(t->GetHeaderCount(), 2u);
    EXPECT_EQ(t->GetHeaderValue(1), 0x22u);
    EXPECT_EQ(t->GetHeaderValue(2), 0u);
    EXPECT_EQ(t->GetEntryCount(), 3u);
    EXPECT_EQ(t->GetEntryLength(0), 3u);
    EXPECT_EQ(t->GetEntryLength(1), 0u);
    EXPECT_EQ(t->GetEntryLength(3), 0u);
    EXPECT_EQ(t->GetEntry(-1), nullptr);
    EXPECT_EQ(t->GetInt(0, 2, 7), 3);
    EXPECT_EQ(t->GetInt(0, 3, 7), 7); // j equal to the value count
    EXPECT_EQ(t->GetInt(1, 0, 7), 7);
    EXPECT_EQ(t->GetInt(2, 1, 7), -9);
    EXPECT_FLOAT_EQ(t->GetFloat(2, 0, 1.0f), 0.5f);
    EXPECT_FLOAT_EQ(t->GetFloat(5, 0, 1.0f), 1.0f);

    EXPECT_EQ(t->SetInt(0, 1, 40), 1);
    EXPECT_EQ(t->SetFloat(2, 1, 2.5f), 1);
    // Entry 1 is empty and entry 0 ends at index 2, so both writes are refused: a set cannot make
    // an entry longer.
    EXPECT_EQ(t->SetInt(1, 0, 1), 0);
    EXPECT_EQ(t->SetInt(0, 3, 1), 0);
    EXPECT_EQ(t->GetInt(0, 1, 0), 40);
    EXPECT_FLOAT_EQ(t->GetFloat(2, 1, 0.0f), 2.5f);

    // The entry words are self-relative now; unrelocated they are file offsets again.
    EXPECT_EQ(LwkChunkGetFlags(chunk.data()) & LWK_CHUNK_REBASED, LWK_CHUNK_REBASED);
    t->Unrelocate();
    EXPECT_EQ(LwkChunkGetFlags(chunk.data()) & LWK_CHUNK_REBASED, 0u);
    std::vector<uint8_t> fresh = Sample();
    EXPECT_EQ(std::memcmp(Words(chunk) + 3, Words(fresh) + 3, 3 * 4), 0);
    EXPECT_EQ(t->GetInt(0, 1, 0), 40); // still readable in file form
}

TEST_F(SrpaTest, LoadingTwiceRelocatesOnce) {
    std::vector<uint8_t> chunk = Sample();
    ASSERT_EQ(LwkLoadSrpa(chunk.data()), 1);
    // The copy holds the chunk with its offsets already converted. A second conversion would
    // change those words and send the reads below astray.
    std::vector<uint8_t> once = chunk;
    ASSERT_EQ(LwkLoadSrpa(chunk.data()), 1);
    EXPECT_EQ(chunk, once);
    EXPECT_EQ(LwkGetSrpa()->GetInt(0, 0, 0), 1);
    EXPECT_EQ(LwkGetSrpa()->GetInt(2, 1, 0), -9);
}

TEST_F(SrpaTest, AnotherTagOrNoChunkGivesNoTableAndDefaults) {
    std::vector<uint8_t> chunk = Sample();
    ASSERT_EQ(LwkLoadSrpa(chunk.data()), 1);
    LwkChunkSetTag(chunk.data(), LWK_TAG('S', 'R', 'P', 'B'));
    EXPECT_EQ(LwkLoadSrpa(chunk.data()), 0);
    EXPECT_EQ(LwkGetSrpa(), nullptr); // the old table went too
    EXPECT_EQ(LwkLoadSrpa(nullptr), 0);

    // Made without the loader: a failed table can still be called, and it answers with the
    // caller's default or 0.
    LwkSrpa direct(chunk.data());
    EXPECT_TRUE(direct.IsFailed());
    EXPECT_EQ(direct.GetInt(0, 0, 7), 7);
    EXPECT_FLOAT_EQ(direct.GetFloat(0, 0, 3.0f), 3.0f);
    EXPECT_EQ(direct.GetEntryCount(), 0u);
    EXPECT_EQ(direct.SetInt(0, 0, 1), 0);
}

TEST_F(SrpaTest, MalformedChunksAreRefusedAndLeftUntouched) {
    // Layout of Sample(): [0] header count 2, [1..2] headers, [3] entry count 3, [4..6] entry
    // offsets (28, 44, 48), entries at words 7, 11 and 12; 60 data bytes.
    struct Case {
        const char* what;
        size_t word; // word of the data to change
        uint32_t value;
        // 0xFFFFFFFF is a second marker: the loop then sets a size of 2 bytes, less than one count
        // word.
        uint32_t dataSize; // 0: keep
    };
    // The wrapping counts overflow a 32-bit byte size: 0x40000000 * 4 gives 0 and 0x40000001 * 4
    // gives 4, so a check made after the multiplication would pass. Others sit near the 60-byte
    // limit: 13 entry offsets need 4 + 13 = 17 words of 15, and an entry at 58 would end its count
    // word at 62.
    const Case cases[] = {
        {"header count past the data", 0, 1000, 0}, {"header count wrapping", 0, 0x40000000u, 0},
        {"entry count past the data", 3, 13, 0},    {"entry count wrapping", 3, 0xC0000000u, 0},
        {"entry offset past the data", 5, 60, 0},   {"entry offset straddling the end", 6, 58, 0},
        {"entry offset unaligned", 4, 29, 0},       {"entry offset onto its own word", 4, 16, 0},
        {"entry inside the entry table", 5, 20, 0}, {"entry onto the header table", 4, 0, 0},
        {"value count past the data", 7, 8, 0},     {"value count wrapping", 12, 0x40000001u, 0},
        {"data size cut to the tables", 0, 2, 28},  {"no data", 0, 2, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> chunk = Sample();
        Words(chunk)[c.word] = c.value;
        if (c.dataSize == 0xFFFFFFFFu) {
            LwkChunkSetDataSize(chunk.data(), 2);
        } else if (c.dataSize != 0) {
            LwkChunkSetDataSize(chunk.data(), c.dataSize);
        }
        // Copied after the spoiling, so equality shows that the refused load wrote nothing, not
        // even a flag in the chunk header.
        const std::vector<uint8_t> before = chunk;
        EXPECT_EQ(LwkLoadSrpa(chunk.data()), 0);
        EXPECT_EQ(LwkGetSrpa(), nullptr);
        EXPECT_EQ(chunk, before);
    }
    // A marked chunk whose self-relative entry word points outside the data.
    std::vector<uint8_t> chunk = Sample();
    ASSERT_EQ(LwkLoadSrpa(chunk.data()), 1);
    LwkDestroySrpa();
    // Word 4 lies at data byte 16, so -64 leads to byte -48, before the data. Read as unsigned it
    // is far past the end.
    Words(chunk)[4] = uint32_t(-64);
    EXPECT_EQ(LwkLoadSrpa(chunk.data()), 0);
}

} // namespace

// Chunks of the writer: the "SRPA" fuzzer's seeds. With LWK_SRPA_FUZZ_SEED_DIR set they are
// written there.
TEST(SrpaFuzzSeeds, WrittenChunksLoad) {
    lwktest::ScopedHeaps heaps;
    // The seed "entries" holds the same three entries as Sample() with the words written out:
    // 0x3F000000 is 0.5f and 0xFFFFFFF7 is -9.
    const struct {
        const char* name;
        std::vector<uint32_t> headers;
        std::vector<std::vector<uint32_t>> entries;
    } seeds[] = {
        {"empty", {}, {}},
        {"headers_only", {1, 2, 3}, {}},
        {"entries", {7}, {{1, 2, 3}, {}, {0x3F000000u, 0xFFFFFFF7u}}},
        {"many", {0}, {{1}, {2, 2}, {3, 3, 3}, {4, 4, 4, 4}, {5}, {6}, {7}, {8}}},
    };
    const char* folder = std::getenv("LWK_SRPA_FUZZ_SEED_DIR");
    for (const auto& s : seeds) {
        SCOPED_TRACE(s.name);
        std::vector<uint8_t> chunk = LwkWriteSrpaChunk(s.headers, s.entries);
        // The folder has to exist already, since std::ofstream creates the file but no directory.
        if (folder != nullptr) {
            std::ofstream out(std::string(folder) + "/" + s.name, std::ios::binary);
            out.write(reinterpret_cast<const char*>(chunk.data()), std::streamsize(chunk.size()));
        }
        ASSERT_EQ(LwkLoadSrpa(chunk.data()), 1);
        EXPECT_EQ(LwkGetSrpa()->GetEntryCount(), s.entries.size());
        LwkDestroySrpa();
    }
    EXPECT_EQ(heaps.BytesInUse(), 0u);
}
