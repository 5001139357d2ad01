/*
 * Checks the AFS writer and index reader against each other and against a fixed layout: a mark and
 * a file count, 8 bytes of offset and size per file, then the files on 2048-byte sectors. Build
 * makes a sound image in memory, and PutWord overwrites single words of it to provoke a refusal. A
 * refused index must leave the entry list empty and give its reason; a refused build must leave
 * the image empty.
 */
#include "platform/afs_archive.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Writes little-endian and does not grow the image, so at + 4 must lie within it. The count is at
// 4, and file i has its offset at 8 + 8 * i and its size at 12 + 8 * i.
void PutWord(std::vector<uint8_t>& image, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        image[at + size_t(i)] = uint8_t(value >> (8 * i));
    }
}

// The members point into `texts`, which must outlive the AfsBuild call. EXPECT is used because
// ASSERT needs a function returning void; after a failed build the caller sees whatever image was
// left.
std::vector<uint8_t> Build(const std::vector<std::string>& texts) {
    std::vector<plat::AfsMember> members;
    for (const std::string& t : texts) {
        members.push_back({t.data(), t.size()});
    }
    std::vector<uint8_t> image;
    EXPECT_TRUE(plat::AfsBuild(members.data(), members.size(), &image));
    return image;
}

TEST(AfsArchive, BuiltArchiveReadsBack) {
    // 3000 bytes need two sectors, which tests rounding beyond one.
    std::string big(3000, 'b');
    for (size_t i = 0; i < big.size(); ++i) {
        big[i] = char('a' + i % 26);
    }
    std::vector<std::string> texts = {"first", "", big, "last"};
    std::vector<uint8_t> image = Build(texts);
    ASSERT_FALSE(image.empty());
    EXPECT_EQ(image.size() % plat::kAfsSectorSize, 0u);
    EXPECT_EQ(std::memcmp(image.data(), "VAFS", 4), 0);
    EXPECT_EQ(plat::AfsIndexSize(image.data(), image.size()), 8u + 4 * 8);

    std::vector<plat::AfsEntry> entries;
    std::string error;
    ASSERT_TRUE(plat::AfsReadIndex(image.data(), image.size(), image.size(), &entries, &error)) << error;
    ASSERT_EQ(entries.size(), texts.size());
    // Each file on its own sector boundary, in order, with its exact size and bytes; the rest
    // of its last sector is zeros.
    const uint32_t expected_offsets[] = {2048, 4096, 4096, 8192};
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(entries[i].offset, expected_offsets[i]) << i;
        ASSERT_EQ(entries[i].size, texts[i].size()) << i;
        EXPECT_EQ(
            std::string(reinterpret_cast<const char*>(image.data()) + entries[i].offset, entries[i].size),
            texts[i]);
    }
    // 4096 + 3000 = 7096 is the first padding byte after `big`.
    EXPECT_EQ(image[entries[2].offset + entries[2].size], 0);
    EXPECT_EQ(image.size(), 8192u + 2048u);

    // An archive that ends with its last file (no padding) reads too.
    EXPECT_TRUE(plat::AfsReadIndex(image.data(), image.size(), 8192 + 4, &entries, nullptr));

    // An empty archive is one sector of index.
    std::vector<uint8_t> empty;
    ASSERT_TRUE(plat::AfsBuild(nullptr, 0, &empty));
    EXPECT_EQ(empty.size(), 2048u);
    EXPECT_TRUE(plat::AfsReadIndex(empty.data(), empty.size(), empty.size(), &entries, nullptr));
    // `entries` still held four files from the reads above, so reading an empty archive must clear
    // it.
    EXPECT_TRUE(entries.empty());
}

TEST(AfsArchive, DamagedIndexIsRefusedWithItsReason) {
    const std::vector<uint8_t> good = Build({"one", "two"}); // files at 2048 and 4096
    struct Case {
        const char* what;
        void (*damage)(std::vector<uint8_t>&);
        // Separates the archive's length from the bytes at hand. With 300 files the table needs 8
        // + 300 * 8 = 2408 bytes: the 6144-byte image holds that, but an archive of 1024 does not.
        uint64_t archive_size; // 0: the image's size
        const char* reason;
    } cases[] = {
        {"short header", [](std::vector<uint8_t>& i) { i.resize(6); }, 0, "header truncated"},
        {"bad magic", [](std::vector<uint8_t>& i) { i[0] = 'X'; }, 0, "bad magic"},
        {"too many files", [](std::vector<uint8_t>& i) { PutWord(i, 4, plat::kAfsMaxFiles + 1); }, 0,
         "too many files"},
        {"table past the data given", [](std::vector<uint8_t>& i) { i.resize(20); }, 0, "index truncated"},
        {"table past the archive", [](std::vector<uint8_t>& i) { PutWord(i, 4, 300); }, 1024,
         "index truncated"},
        {"unaligned offset", [](std::vector<uint8_t>& i) { PutWord(i, 8, 2049); }, 0,
         "file 0 is not on a sector boundary"},
        {"file inside the index", [](std::vector<uint8_t>& i) { PutWord(i, 8, 0); }, 0, "file 0 overlaps"},
        {"overlapping files", [](std::vector<uint8_t>& i) { PutWord(i, 16, 2048); }, 0, "file 1 overlaps"},
        {"file past the end", [](std::vector<uint8_t>& i) { PutWord(i, 20, 2049); }, 0,
         "file 1 runs past the end"},
        {"offset and size wrap",
         [](std::vector<uint8_t>& i) {
             // This offset is a multiple of 2048, so it passes the sector check. Offset plus size
             // is 0x1FFFFF7FF, which does not fit in 32 bits.
             PutWord(i, 16, 0xFFFFF800u);
             PutWord(i, 20, 0xFFFFFFFFu);
         },
         0, "file 1 runs past the end"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> image = good;
        c.damage(image);
        // Starts with a made-up entry, so the emptiness check below proves that a refusal clears
        // the list.
        std::vector<plat::AfsEntry> entries = {{1, 1}};
        std::string error;
        // Worked out after the damage, so a shortened image also counts as a shorter archive.
        uint64_t archive_size = c.archive_size ? c.archive_size : image.size();
        EXPECT_FALSE(plat::AfsReadIndex(image.data(), image.size(), archive_size, &entries, &error))
            << c.what;
        EXPECT_TRUE(entries.empty()) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    }
    std::vector<plat::AfsEntry> entries;
    EXPECT_FALSE(plat::AfsReadIndex(nullptr, 0, 0, &entries, nullptr));
    EXPECT_EQ(plat::AfsIndexSize(nullptr, 0), 0u);
    // The mark alone is too short, as the count is missing; the next call has all 8 bytes but the
    // wrong mark.
    EXPECT_EQ(plat::AfsIndexSize("VAFS", 4), 0u);
    EXPECT_EQ(plat::AfsIndexSize("XAFS\0\0\0\0", 8), 0u);
}

TEST(AfsArchive, BuildRefusesWhatTheOffsetsCannotHold) {
    // The stray byte shows that a refused build clears its output.
    std::vector<uint8_t> image = {1};
    std::vector<plat::AfsMember> many(plat::kAfsMaxFiles + 1, plat::AfsMember{nullptr, 0});
    EXPECT_FALSE(plat::AfsBuild(many.data(), many.size(), &image));
    EXPECT_TRUE(image.empty());
    // Sizes only: the check comes before any byte is copied.
    plat::AfsMember huge[] = {{nullptr, 3u << 30}, {nullptr, 2u << 30}};
    // 3 GiB and 2 GiB each fit a 32-bit size, but together they end past 4 GiB, beyond the reach
    // of 32-bit offsets.
    EXPECT_FALSE(plat::AfsBuild(huge, 2, &image));
    EXPECT_TRUE(image.empty());
}

} // namespace
