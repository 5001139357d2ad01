// Texture file images: the containers' walks and tables, bounded by the data they are given.
#include "ze_texture_testing.h"

#include "oxmere/ox_memory.h"
#include "zerith/ze_impl.h"
#include "zerith/ze_texture.h"
#include "zerith/ze_texture_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Builds small texture containers and reference tables in memory and reads them back, whole or
// damaged, to pin down what the readers accept. Fixture has ZeWriteDdmContainer pack three DDS
// images, and its ChunkAt finds the chunks by its own walk over the size words, so the writer and
// ZeFindTextureImages are both checked against a separate reckoning. The refusal tests change a
// copy of good data and expect the matching result code. PutWord serves them by overwriting four
// bytes in place; it does not grow the buffer, so the offset must leave room for a whole word.
void PutWord(Bytes* out, size_t at, uint32_t value) {
    std::memcpy(out->data() + at, &value, 4);
}

// The size word is written as given and not derived from body, so a test can build a chunk that
// claims more than it holds. Its bytes go out lowest first, whatever the host's byte order.
void Append(Bytes* out, const char* tag, uint32_t size, const Bytes& body) {
    out->insert(out->end(), tag, tag + 4);
    const unsigned char word[4] = {uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16),
                                   uint8_t(size >> 24)};
    out->insert(out->end(), word, word + 4);
    out->insert(out->end(), body.begin(), body.end());
}

// Three DDS images of different sizes in a "DDM " container.
struct Fixture {
    // The three images differ in dimensions, colour and level count, so a walk that confuses two
    // chunks is noticed. They stay in a member because the refs only point at their bytes and the
    // tests later compare the container with the originals.
    Fixture() {
        images.push_back(zetest::SolidDds(4, 4, 0xFFFF0000u));
        images.push_back(zetest::SolidDds(8, 2, 0xFF00FF00u, 2));
        images.push_back(zetest::SolidDds(1, 1, 0x800000FFu));
        ZeTextureImageRef refs[3];
        for (int i = 0; i < 3; ++i)
            refs[i] = ZeTextureImageRef{images[i].data(), images[i].size()};
        const char* names[3] = {"red.dds", "dir\\green.dds", "blue.dds"};
        ddm = ZeWriteDdmContainer(refs, names, 3);
    }
    // Offset of image chunk i in the container: the "DDM " chunk's size word says where the
    // first one starts.
    size_t ChunkAt(int index) const {
        uint32_t head;
        std::memcpy(&head, ddm.data() + 4, 4);
        size_t at = 8 + head;
        for (int i = 0; i < index; ++i) {
            uint32_t size;
            std::memcpy(&size, ddm.data() + at + 4, 4);
            // The two low bits of a size do not count towards the step: a size of 193 moves on by
            // 8 + 192 = 200 bytes. An index equal to the number of chunks gives the offset just
            // past the last one.
            at += 8 + (size & ~3u);
        }
        return at;
    }
    std::vector<std::vector<uint8_t>> images;
    Bytes ddm;
};

TEST(ZeTextureFile, DdmWriterAndWalkAgreeOnEveryImage) {
    Fixture f;
    ASSERT_FALSE(f.ddm.empty());
    EXPECT_EQ(OxReadTag(f.ddm.data()), ZE_TAG_DDM);
    ZeTextureImageRef found[4] = {};
    uint32_t count = 0;
    ASSERT_EQ(ZeFindTextureImages(f.ddm.data(), f.ddm.size(), found, 4, &count), ZE_TEXFILE_OK);
    ASSERT_EQ(count, 3u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto* chunk = static_cast<const unsigned char*>(found[i].data);
        EXPECT_EQ(chunk, f.ddm.data() + f.ChunkAt(i));
        EXPECT_EQ(OxReadTag(chunk), ZE_TAG_DSCK);
        // The image starts 16 bytes into a DSCK chunk: 8 for tag and size, then 8 more that begin
        // with the image size.
        EXPECT_EQ(ZeCheckImage(chunk), chunk + 16);
        EXPECT_EQ(std::memcmp(chunk + 16, f.images[i].data(), f.images[i].size()), 0);
        EXPECT_EQ(ZeTextureImageBytes(found[i].data, found[i].size), ZeDdsDataSize(f.images[i].data()));
    }
    EXPECT_EQ(f.ChunkAt(3), f.ddm.size()) << "the last chunk ends the file";

    // The pack header: the count at byte 10, the names from byte 32 up to the first chunk, every
    // chunk's image size at its byte 8 and every size a multiple of 4.
    uint16_t header_count;
    std::memcpy(&header_count, f.ddm.data() + 10, 2);
    EXPECT_EQ(header_count, 3);
    // The names are stored one after another, each with its terminating zero. sizeof counts the
    // last zero too: 8 + 14 + 9 = 31 bytes, so the names end at byte 63 and at least one byte of
    // padding follows before a chunk at a multiple of 4.
    const char expected_names[] = "red.dds\0dir\\green.dds\0blue.dds";
    ASSERT_GE(f.ChunkAt(0), 32 + sizeof expected_names);
    EXPECT_EQ(std::memcmp(f.ddm.data() + 32, expected_names, sizeof expected_names), 0);
    for (size_t at = 32 + sizeof expected_names; at < f.ChunkAt(0); ++at)
        EXPECT_EQ(f.ddm[at], 0) << at;
    EXPECT_EQ(f.ChunkAt(0) % 4, 0u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        uint32_t size, image;
        std::memcpy(&size, f.ddm.data() + f.ChunkAt(i) + 4, 4);
        std::memcpy(&image, f.ddm.data() + f.ChunkAt(i) + 8, 4);
        EXPECT_EQ(size % 4, 0u);
        EXPECT_EQ(image, f.images[i].size());
        // The size word counts from byte 8 but the image begins at byte 16, so the chunk must hold
        // 8 bytes more than the image.
        EXPECT_LE(8 + image, size);
    }

    // A capacity below the count writes only what fits.
    ZeTextureImageRef one[1] = {};
    // The count still reports the total of 3, so a caller can tell that its array was too small.
    ASSERT_EQ(ZeFindTextureImages(f.ddm.data(), f.ddm.size(), one, 1, &count), ZE_TEXFILE_OK);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(one[0].data, found[0].data);

    // Every single form is one image.
    const std::vector<uint8_t>& dds = f.images[0];
    ASSERT_EQ(ZeFindTextureImages(dds.data(), dds.size(), found, 4, &count), ZE_TEXFILE_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(found[0].data, dds.data());
    const unsigned char* dsck = f.ddm.data() + f.ChunkAt(1);
    // The range handed over runs on into the third chunk; the first reference must still be the
    // chunk it starts with.
    ASSERT_EQ(ZeFindTextureImages(dsck, f.ddm.size() - f.ChunkAt(1), found, 4, &count), ZE_TEXFILE_OK);
    EXPECT_EQ(found[0].data, dsck);
}

TEST(ZeTextureFile, SkippedChunksAndPvmhArchivesWalkToTheirImages) {
    Fixture f;
    // "PVMH" header with count 2, a "GBIX" and a "DSFN" chunk, then two "PVRT" chunks (an odd
    // body size steps over its last byte).
    Bytes pvmh;
    // The body's third byte is the low byte of the count, at byte 10 of the file as in the "DDM "
    // header.
    Append(&pvmh, "PVMH", 8, Bytes{0, 0, 2, 0, 0, 0, 0, 0});
    Append(&pvmh, "GBIX", 8, Bytes(8, 0));
    // Size 5 with four bytes of body: the step is rounded down to 4, so the next tag is expected
    // directly after the last 'n'.
    Append(&pvmh, "DSFN", 5, Bytes(4, 'n'));
    Bytes body(f.images[0].begin(), f.images[0].end());
    Append(&pvmh, "PVRT", uint32_t(body.size()) + 1, body);
    Append(&pvmh, "PVRT", uint32_t(f.images[2].size()), Bytes(f.images[2].begin(), f.images[2].end()));
    ZeTextureImageRef found[2] = {};
    uint32_t count = 0;
    // The first PVRT chunk claims one byte more than it has: that byte is the next chunk's first.
    ASSERT_EQ(ZeFindTextureImages(pvmh.data(), pvmh.size(), found, 2, &count), ZE_TEXFILE_OK);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(OxReadTag(found[0].data), ZE_TAG_PVRT);
    // A PVRT chunk has its image straight after tag and size, at 8 and not at 16 as in DSCK.
    EXPECT_EQ(ZeCheckImage(found[1].data), static_cast<const unsigned char*>(found[1].data) + 8);

    // A "GBIX" file is its first image chunk.
    Bytes gbix(pvmh.begin() + 16, pvmh.end());
    ASSERT_EQ(ZeFindTextureImages(gbix.data(), gbix.size(), found, 2, &count), ZE_TEXFILE_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(OxReadTag(found[0].data), ZE_TAG_PVRT);
}

TEST(ZeTextureFile, BadContainersAreRefusedBeforeAnythingIsHandedOut) {
    Fixture f;
    struct Case {
        const char* what;
        Bytes data;
        int expected;
    };
    std::vector<Case> cases;
    // Each case changes its own copy, so f.ddm stays intact and ChunkAt can be used inside the
    // changes to find offsets in the undamaged layout.
    auto with = [&](const char* what, int expected, auto change) {
        Bytes data = f.ddm;
        change(&data);
        cases.push_back(Case{what, data, expected});
    };
    // Three good images come before the fault shows, which makes this a check that nothing is
    // written to the output until the whole walk has succeeded.
    with("a count above the chunks there are", ZE_TEXFILE_BAD, [](Bytes* d) { (*d)[10] = 4; });
    with("a count of 65535", ZE_TEXFILE_BAD, [](Bytes* d) { (*d)[10] = (*d)[11] = 0xFF; });
    // Clearing the low byte is enough, since the high byte of a count of 3 is already 0. An empty
    // pack has a result of its own, apart from a damaged one.
    with("a count of 0", ZE_TEXFILE_EMPTY, [](Bytes* d) { (*d)[10] = 0; });
    with("the last chunk cut short", ZE_TEXFILE_BAD, [](Bytes* d) { d->resize(d->size() - 1); });
    // Adding the 8 bytes of chunk head to 0xFFFFFFF8 gives 0 in 32 bits, so a bounds test that
    // wraps would let this size through. It is a multiple of 4, so rounding does not change it.
    with("a chunk size past the end", ZE_TEXFILE_BAD,
         [&](Bytes* d) { PutWord(d, f.ChunkAt(2) + 4, 0xFFFFFFF8u); });
    // The last chunk is used because shrinking it displaces no chunk after it; the fault is left
    // to the chunk itself.
    with("a chunk too small for its image", ZE_TEXFILE_BAD, [&](Bytes* d) {
        uint32_t size;
        std::memcpy(&size, d->data() + f.ChunkAt(2) + 4, 4);
        PutWord(d, f.ChunkAt(2) + 4, size - 4);
    });
    // Byte 12 of a DDS file is the height. 4 x 4096 pixels of 4 bytes need 65,536 bytes where the
    // chunk has room for a 4 x 4 image of 64.
    with("an image whose levels pass its chunk", ZE_TEXFILE_BAD,
         [&](Bytes* d) { PutWord(d, f.ChunkAt(0) + 16 + 12, 4096); });
    // Byte 88 of a DDS file is the number of bits per pixel, and no image size can be worked out
    // for 12.
    with("an image of a format without a size", ZE_TEXFILE_BAD,
         [&](Bytes* d) { PutWord(d, f.ChunkAt(1) + 16 + 88, 12); });
    // Only the tag changes, so the sizes still lead on to the third image. That leaves two images
    // for a count of three.
    with("a foreign chunk before the last image", ZE_TEXFILE_BAD,
         [&](Bytes* d) { std::memcpy(d->data() + f.ChunkAt(1), "JUNK", 4); });
    // The count takes bytes 10 and 11, so 11 bytes of data end in the middle of it.
    with("a header chunk too short for its count", ZE_TEXFILE_BAD, [](Bytes* d) { d->resize(11); });
    with("an unknown signature", ZE_TEXFILE_UNKNOWN, [](Bytes* d) { std::memcpy(d->data(), "DDX ", 4); });
    with("a bare DDS file cut short", ZE_TEXFILE_BAD,
         [&](Bytes* d) { d->assign(f.images[1].begin(), f.images[1].end() - 1); });
    with("a lone DSCK chunk without its image", ZE_TEXFILE_BAD, [&](Bytes* d) {
        d->assign(d->begin() + long(f.ChunkAt(0)), d->begin() + long(f.ChunkAt(0) + 100));
    });
    // Too short for a four-byte tag, so the form cannot be told and the result is unknown, not
    // bad.
    with("three bytes", ZE_TEXFILE_UNKNOWN, [](Bytes* d) { d->resize(3); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZeTextureImageRef found[4] = {};
        // Starts at 99 so that the 0 expected below has to come from the call.
        uint32_t count = 99;
        EXPECT_EQ(ZeFindTextureImages(c.data.data(), c.data.size(), found, 4, &count), c.expected);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(found[0].data, nullptr) << "nothing is handed out";
    }
}

// Creation marks a header that has a mipmap count but no mipmap flag, and then reads every level:
// such an image must hold every level to be taken.
TEST(ZeTextureFile, AMipmapCountWithoutItsFlagStillCountsItsLevels) {
    std::vector<uint8_t> dds = zetest::SolidDds(4, 4, 0xFF102030u, 3);
    uint32_t flags;
    std::memcpy(&flags, dds.data() + 8, 4);
    // Only the flag goes; the count of 3 levels stays in the header. Levels of 4 x 4, 2 x 2 and 1
    // x 1 pixels take 64, 16 and 4 bytes after the 128 of the header.
    flags &= ~0x20000u;
    std::memcpy(dds.data() + 8, &flags, 4);
    ASSERT_EQ(ZeDdsDataSize(dds.data()), 128u + 64u) << "unmarked, the header measures one level";
    EXPECT_EQ(ZeTextureImageBytes(dds.data(), dds.size()), 128u + 64u + 16u + 4u);
    EXPECT_EQ(ZeTextureImageBytes(dds.data(), 128 + 64), 0u) << "the top level alone is too short";
    uint32_t count = 0;
    // With no output array and a capacity of 0 the call only validates and counts, and it still
    // refuses the short image.
    EXPECT_EQ(ZeFindTextureImages(dds.data(), 128 + 64, nullptr, 0, &count), ZE_TEXFILE_BAD);
}

TEST(ZeTextureFile, TablesAreBoundedByTheirSize) {
    const uint32_t refs[4] = {2, 0, 0x01020304u, 0xFFFFFFu};
    Bytes table = ZeWriteTextureTable(refs, 4);
    // 20 bytes come before the references: the tag, the size word, the block offset at byte 8, and
    // the block at 16, which starts with the count. Four references of 4 bytes make 36.
    ASSERT_EQ(table.size(), 36u);
    const unsigned char* words = nullptr;
    uint32_t count = 0;
    ASSERT_EQ(ZeReadTextureTable(table.data(), table.size(), &words, &count), ZE_TEXFILE_OK);
    ASSERT_EQ(count, 4u);
    EXPECT_EQ(words, table.data() + 20);
    EXPECT_EQ(ZeTextureTableReference(words, 2), 0x01020304u);
    // Words above 0xFFFFFF stand for entry 0.
    EXPECT_EQ(ZeTextureTableEntry(ZeTextureTableReference(words, 0)), 2u);
    EXPECT_EQ(ZeTextureTableEntry(ZeTextureTableReference(words, 2)), 0u);
    EXPECT_EQ(ZeTextureTableEntry(ZeTextureTableReference(words, 3)), 0xFFFFFFu);

    struct Case {
        const char* what;
        size_t size;
        uint32_t block;
        uint32_t count;
        int expected;
    };
    // Several values are chosen to wrap in 32 bits: 0x40000000 references of 4 bytes come to 0,
    // and 0xFFFFFFFC plus a 4-byte count does too. A block at 36 leaves no room for its count, and
    // a size of 11 cuts the offset word, which ends at byte 12. With the block at 4 the size word
    // would be taken for a count.
    const Case cases[] = {
        {"the whole table", 36, 16, 4, ZE_TEXFILE_OK},
        {"one reference short", 35, 16, 4, ZE_TEXFILE_BAD},
        {"a count past the end", 36, 16, 5, ZE_TEXFILE_BAD},
        {"a huge count", 36, 16, 0x40000000u, ZE_TEXFILE_BAD},
        {"the block at the end", 36, 36, 0, ZE_TEXFILE_BAD},
        {"the block past the end", 36, 0xFFFFFFFCu, 0, ZE_TEXFILE_BAD},
        {"no room for the block offset", 11, 16, 4, ZE_TEXFILE_BAD},
        {"the block on the size word, read as a count", 36, 4, 0, ZE_TEXFILE_BAD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes data = table;
        PutWord(&data, 8, c.block);
        // The count is patched only where the block is in its usual place; in the other rows the
        // count column is not used. The buffer keeps its 36 bytes in every row, so for the short
        // sizes only the size argument tells the reader where to stop.
        if (c.block == 16)
            PutWord(&data, 16, c.count);
        EXPECT_EQ(ZeReadTextureTable(data.data(), c.size, &words, &count), c.expected);
        if (c.expected != ZE_TEXFILE_OK) {
            EXPECT_EQ(count, 0u);
        }
    }
    Bytes other = table;
    std::memcpy(other.data(), "ZTTA", 4);
    EXPECT_EQ(ZeReadTextureTable(other.data(), other.size(), &words, &count), ZE_TEXFILE_UNKNOWN);
}

// Up to 0xFFFFFF the whole word is the index and the list is 0. Above that the result is 1, bits
// 16 to 23 give the list and the low 16 bits the index: 0x01020304 gives list 2 and index 0x304.
// The top byte only selects this form and is not handed back.
TEST(ZeTextureFile, DecodeRefSplitsListAndIndexAboveThePlainRange) {
    struct Case {
        uint32_t word;
        int result, list, index;
    };
    const Case cases[] = {
        {0, 0, 0, 0}, {0xFFFFFF, 0, 0, 0xFFFFFF}, {0x01020304u, 1, 2, 0x304}, {0xFFFFFFFFu, 1, 0xFF, 0xFFFF}};
    for (const Case& c : cases) {
        // Preset to -1, which no case expects, so an output left unwritten fails.
        int32_t list = -1, index = -1;
        EXPECT_EQ(ZeTextureDecodeRef(c.word, &list, &index), c.result) << std::hex << c.word;
        EXPECT_EQ(list, c.list);
        EXPECT_EQ(index, c.index);
    }
}

TEST(ZeTextureFile, WritersRefuseWhatTheReadersCouldNotRead) {
    std::vector<uint8_t> dds = zetest::SolidDds(2, 2, 0);
    // The buffer holds a complete image, but the reference claims only 100 of the 128 header
    // bytes, so the refusal has to come from the stated size.
    ZeTextureImageRef bad[1] = {{dds.data(), 100}};
    EXPECT_TRUE(ZeWriteDdmContainer(bad, nullptr, 1).empty()) << "shorter than a DDS header";
    std::vector<uint8_t> not_dds = dds;
    not_dds[0] = 'X';
    ZeTextureImageRef other[1] = {{not_dds.data(), not_dds.size()}};
    EXPECT_TRUE(ZeWriteDdmContainer(other, nullptr, 1).empty());
    // The count field has 16 bits, so 0x10000 would be stored as 0. The refs are null, so the
    // refusal must come before any of them is read.
    EXPECT_TRUE(ZeWriteDdmContainer(nullptr, nullptr, 0x10000).empty());
    // A count of 0 is allowed, and the container it makes reads back as empty, not as bad or
    // unknown.
    Bytes empty = ZeWriteDdmContainer(nullptr, nullptr, 0);
    uint32_t count = 1;
    EXPECT_EQ(ZeFindTextureImages(empty.data(), empty.size(), nullptr, 0, &count), ZE_TEXFILE_EMPTY);
}

} // namespace
