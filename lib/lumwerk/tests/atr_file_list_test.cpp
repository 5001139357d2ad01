/*
 * Builds file packs in memory, checks their bytes, loads them again and damages them to see them
 * refused. Entries are collected first and Build then lays them out as a 48-byte header, one chunk
 * per entry, a names chunk and an end chunk; GetImage and GetImageSize describe the result. A list
 * constructed from such an image or from a path must give the same entries back. Errors show in
 * the return value, in the failed flag, or in both, so the tests look at each.
 */
#include "utility/atre/lwk_file_list.h"

#include "common/lwk_chunk.h"

#include "atr_file_testing.h"
#include "atr_testing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Copies the bytes out instead of casting the pointer, so any offset works whatever its alignment.
// The value is read in the host's byte order.
uint32_t Word(const uint8_t* p, size_t at) {
    uint32_t v;
    std::memcpy(&v, p + at, 4);
    return v;
}

// Takes a copy that can be patched, or compared after the list has changed.
std::vector<uint8_t> Image(const LwkFileList& list) {
    return std::vector<uint8_t>(list.GetImage(), list.GetImage() + list.GetImageSize());
}

// A class of its own gives the suite its name, which also goes into the scratch folder's name.
class AtrFileListTest : public atrtest::FileTest {};

} // namespace

TEST_F(AtrFileListTest, PacksHaveTheirLayout) {
    LwkFileList empty;
    ASSERT_EQ(empty.Build(), 1);
    // Header, names chunk and end chunk: 112 bytes. With no entries the names chunk starts at 48
    // and the end chunk at 80.
    EXPECT_EQ(empty.GetImageSize(), 48u + 32 + 32);
    const uint8_t* e = empty.GetImage();
    EXPECT_EQ(LwkChunkGetTag(e), LWK_FILE_LIST_TAG);
    EXPECT_EQ(Word(e, 8), 48u);
    EXPECT_EQ(Word(e, 20), 48u);
    EXPECT_EQ(Word(e, 24), 48u); // the names chunk follows at once
    EXPECT_EQ(Word(e, 32), 0u);
    EXPECT_EQ(Word(e, 36), 0xFFFFFFFFu);
    EXPECT_EQ(Word(e, 40), 16u);
    EXPECT_EQ(LwkChunkGetTag(e + 80), LWK_CHUNK_TAG_END);

    LwkFileList one;
    EXPECT_EQ(one.AddData("hello", 5, true, "a.bin"), 0);
    ASSERT_EQ(one.Build(), 1);
    const uint8_t* p = one.GetImage();
    // The "hello" chunk is 32 bytes of header plus 5 bytes padded to 16, so it runs from 48 to 96.
    // The names chunk follows up to 144 and the end chunk closes the pack at 176.
    EXPECT_EQ(one.GetImageSize(), 48u + 32 + 16 + 32 + 16 + 32);
    EXPECT_EQ(Word(p, 4), 48u); // all FILE chunks
    EXPECT_EQ(Word(p + 48, 4), 5u);
    EXPECT_EQ(Word(p + 48, 8), 32u);
    // Counted from the chunk itself, not from the start of the pack: 48 + 48 leads to the names
    // chunk at 96. The header's own offset to that chunk, checked below, is absolute.
    EXPECT_EQ(Word(p + 48, 24), 48u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 80), 5), "hello");
    EXPECT_EQ(Word(p, 24), 96u);
    EXPECT_EQ(Word(p + 96, 4), 16u);  // "a.bin" and its terminator in 8 bytes, padded to 16
    EXPECT_EQ(Word(p + 96, 24), 48u); // the end chunk's offset
    EXPECT_STREQ(reinterpret_cast<const char*>(p + 128), "a.bin");
    atrtest::KeepSeed("lumwerk_file_pack_fuzz", "one", p, one.GetImageSize());
}

TEST_F(AtrFileListTest, EntriesFromFilesDataAndPlaceholders) {
    WriteFile("f.bin", "0123456789");
    const std::string f = Path("f.bin");
    LwkFileList list;
    list.SetAlignment(32);
    EXPECT_EQ(list.AddFile(f.c_str()), 0);
    EXPECT_EQ(list.AddFile(f.c_str()), 0); // the same path once
    // With true the path gets a second entry that has a name but no bytes, so it does not count as
    // a duplicate of the real file.
    EXPECT_EQ(list.AddFile(f.c_str(), -1, true), 1);
    // Position 0 inserts at the front and pushes the others back. After the next call the order is
    // "front", the empty entry, the file, and the file without bytes.
    EXPECT_EQ(list.AddEmpty(0), 0);
    EXPECT_EQ(list.AddData("xy", 2, false, "front", 0), 0);
    // An empty path is turned down without setting the failed flag, whereas a file that does not
    // exist sets it. Neither leaves an entry behind, hence the count of 4.
    EXPECT_EQ(list.AddFile(""), -1);
    EXPECT_FALSE(list.IsFailed());
    EXPECT_EQ(list.AddFile(Path("none.bin").c_str()), -1);
    EXPECT_TRUE(list.IsFailed());
    // The flag stays set until cleared, so it must go before the list is used further.
    list.ClearFlags(LWK_BASE_FAILED);
    EXPECT_EQ(list.GetCount(), 4);
    EXPECT_EQ(list.Find(f.c_str(), false), 2);
    EXPECT_EQ(list.Find(f.c_str(), true), 3);
    EXPECT_EQ(list.PlaceholderSize(f.c_str()), 0u);
    ASSERT_EQ(list.Build(), 1);
    const std::vector<uint8_t> image = Image(list);
    atrtest::KeepSeed("lumwerk_file_pack_fuzz", "mixed", image.data(), image.size());

    // Loaded from memory: the same entries and, built again, the same bytes.
    LwkFileList loaded(image.data(), uint32_t(image.size()));
    ASSERT_FALSE(loaded.IsFailed());
    ASSERT_EQ(loaded.GetCount(), 4);
    EXPECT_EQ(loaded.GetAlignment(), 32u);
    const char* names[] = {"front", nullptr, f.c_str(), f.c_str()};
    const std::string bytes[] = {"xy", std::string(4, '\0'), "0123456789", ""};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(loaded.EntryName(i) ? std::string(loaded.EntryName(i)) : "-", names[i] ? names[i] : "-")
            << i;
        // A std::string must not be built from a null pointer, so an entry without data is read as
        // "". The explicit size keeps the four zero bytes of the empty entry, which would
        // otherwise end the text at once.
        EXPECT_EQ(std::string(static_cast<const char*>(loaded.EntryData(i))
                                  ? static_cast<const char*>(loaded.EntryData(i))
                                  : "",
                              loaded.EntrySize(i)),
                  bytes[i])
            << i;
    }
    EXPECT_EQ(loaded.EntryAt(4), nullptr);
    EXPECT_EQ(loaded.Build(), 1);
    EXPECT_EQ(Image(loaded), image);

    // Moving entries.
    EXPECT_EQ(loaded.MoveEntry(0, 3), 1);
    EXPECT_STREQ(loaded.EntryName(3), "front");
    EXPECT_EQ(loaded.MoveEntry(3, 0), 1);
    EXPECT_STREQ(loaded.EntryName(0), "front");
    EXPECT_EQ(loaded.MoveEntry(2, 1), 1);
    EXPECT_STREQ(loaded.EntryName(1), f.c_str());
    EXPECT_EQ(loaded.MoveEntry(-1, 0), 0);
    EXPECT_EQ(loaded.MoveEntry(0, 4), 0);
    EXPECT_EQ(loaded.GetCount(), 4);

    // Through a file.
    ASSERT_EQ(list.WriteFile(Path("pack.fils").c_str()), 1);
    LwkFileList from_file(Path("pack.fils").c_str());
    EXPECT_EQ(from_file.GetCount(), 4);
    LwkFileList missing(Path("none.fils").c_str());
    EXPECT_TRUE(missing.IsFailed());

    // A file that changed size since it was added fails the build.
    LwkFileList stale;
    // The list noted 10 bytes when the file was added, and only 3 remain at build time. This comes
    // last because it overwrites the file the earlier lists were made from.
    stale.AddFile(f.c_str());
    WriteFile("f.bin", "012");
    EXPECT_EQ(stale.Build(), 0);
    EXPECT_TRUE(stale.IsFailed());
    EXPECT_EQ(stale.GetImage(), nullptr);
}

TEST_F(AtrFileListTest, MalformedPacksAreRefused) {
    LwkFileList list;
    list.AddData("hello", 5, true, "a.bin");
    list.AddData("second", 6, true, "b");
    ASSERT_EQ(list.Build(), 1);
    const std::vector<uint8_t> image = Image(list);
    // Read from the image, so the patches on the names chunk stay right if the entries above
    // change.
    const uint32_t names_at = Word(image.data(), 24);
    struct Patch {
        const char* what;
        size_t at;
        // Replaces one 32-bit word at the offset; every other byte keeps its good value.
        uint32_t value;
    } patches[] = {
        {"tag", 0, 0},
        {"header size", 8, 8},
        {"first chunk past the end", 20, 0x10000},
        {"more entries than chunks", 32, 3},
        {"fewer entries than chunks", 32, 1},
        {"bad alignment", 40, 12},
        {"chunk tag", 48, 0},
        {"chunk data size", 48 + 4, 0x7FFFFFFF},
        {"chunk header size", 48 + 8, 4},
        {"next chunk before the data ends", 48 + 24, 8},
        {"next chunk past the end", 48 + 24, 0x7FFFFFFF},
        {"names chunk moved", 24, 48},
        {"names chunk tag", names_at, 0},
        {"names total past the end", names_at + 24, 0x7FFFFFFF},
        {"names data size", names_at + 4, 0x7FFFFFFF},
        {"name without terminator", names_at + 32 + 8, 0x41414141},
        {"end chunk", image.size() - 32, 0},
    };
    for (const Patch& p : patches) {
        // Starts from the good image each time, so a refusal can only come from this one patch.
        std::vector<uint8_t> copy = image;
        std::memcpy(copy.data() + p.at, &p.value, 4);
        if (std::strcmp(p.what, "name without terminator") == 0) {
            // One overwritten word could leave a zero further on that still ends the name. Filling
            // everything between the names header and the 32-byte end chunk removes every
            // terminator.
            std::memset(copy.data() + names_at + 32, 'A', image.size() - 32 - names_at - 32);
        }
        LwkFileList bad(copy.data(), uint32_t(copy.size()));
        EXPECT_TRUE(bad.IsFailed()) << p.what;
        EXPECT_EQ(bad.GetCount(), 0) << p.what;
        EXPECT_EQ(bad.EntryData(0), nullptr) << p.what;
    }
    // Every shorter length must be refused, from nothing at all to one byte missing.
    for (uint32_t size = 0; size < image.size(); ++size) {
        LwkFileList cut(image.data(), size);
        EXPECT_TRUE(cut.IsFailed()) << size;
    }
    // The same bytes at full length load, so the refusals above come from the damage and not from
    // the image.
    LwkFileList whole(image.data(), uint32_t(image.size()));
    EXPECT_FALSE(whole.IsFailed());
    EXPECT_STREQ(whole.EntryName(1), "b");
}
