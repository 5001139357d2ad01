/*
 * Exercises the image library end to end: file-name parsing, making signed images, opening them,
 * reading and verifying segments, and refusing bad sizes, keys and cipher steps. Most tests use a
 * fixture that gives a fresh state folder and key file, writes a whole image there, opens it
 * through a KcsImageFile handle and compares result codes. A default image has 10 segments of
 * 12288 bytes. The offsets rely on one layout: an enciphered block of 10240 bytes, a signature
 * block of 512, then from 10752 a table with 4 bytes for each segment. Many tests walk a table of
 * cases, so a new case is one row.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "kc_key_testing.h"
#include "kclib/kcs_image.h"
#include "kclib_testing.h"
#include "kcs_image_testing.h"
#include "platform/crypto.h"

namespace {

using kclibtest::BlockFields;
using kclibtest::U16;

// Members are built in declaration order: `dirs` has to stay ahead of `dir`, whose path comes from
// it. The keys must be in place before Make() runs, because no image can be made without a key
// file.
class KcsImageTest : public ::testing::Test {
protected:
    kclibtest::FreshDirs dirs;
    kclibtest::TestKeys keys;
    std::string dir = dirs.state() + "/images";

    void SetUp() override { std::filesystem::create_directories(dir); }

    std::string Path(const std::string& name) const { return dir + "/" + name; }

    // A whole signed image with a payload; answers its path.
    std::string Make(const BlockFields& f = BlockFields()) {
        const std::string path = Path(kclibtest::ImageName(f));
        const auto block = kclibtest::MakeBlock(f);
        // The payload fills what the header leaves free. With the defaults that is 10 x 12288 =
        // 122880, less 10752 for the block and signature, less 4 x 10 for the table: 112088 bytes.
        // The file then comes out at exactly segmentCount x segmentSize.
        const auto payload = kclibtest::Payload(f.segmentCount * f.segmentSize - 10752 - 4 * f.segmentCount, 3);
        EXPECT_EQ(kcsImageMakeWhole(block.data(), U16(path.c_str()).c_str(), payload.data(), payload.size()), 0);
        return path;
    }

    // Fills the open arguments. `size` must be the structure's own size, or the open answers -3.
    // The path is copied with its terminator at two bytes a unit and must fit in args.path. A
    // segment size of 0 leaves the size to the image's block. That works for reading a whole
    // image, but not for a piece without segment 0, and KCS_IMAGE_OPEN_ALWAYS refuses it.
    static KcsImageOpenArgs Args(const std::string& path, uint64_t segment_size = 0) {
        KcsImageOpenArgs args{};
        args.size = sizeof args;
        const std::u16string p = U16(path.c_str());
        std::memcpy(args.path, p.c_str(), (p.size() + 1) * 2);
        args.segmentSize = segment_size;
        return args;
    }
};

TEST(KcsImageName, PartsAndForms) {
    // For a refused name only `result` counts; the zeros after it are not compared. `piece` is 1
    // when the name ends in a first segment and a count: "_0_8_2" is generation 0, first segment
    // 8, count 2.
    struct Case {
        const char16_t* name;
        int32_t result;
        uint32_t type, version, generation, base, piece;
        uint64_t first, count;
    };
    // Versions pack as major << 16 | minor << 8 | patch, so "1.02.03" is 0x010203. An option's
    // version is four letters or digits, upper-cased, the first in the lowest byte. The id may be
    // in lower case but the extension may not. A base version is expected just when the generation
    // is not 0, and 29 February 2013 fails as a date that does not exist.
    const Case cases[] = {
        {u"AB1_2015.02.04_20150204020740_0.pack", 0, 0, (2015u << 16) | (2 << 8) | 4, 0, 0, 0, 0, 0},
        {u"ab1_2015.02.04_20150204020740_0.pack", 0, 0, (2015u << 16) | (2 << 8) | 4, 0, 0, 0, 0, 0},
        {u"AB1_2015.02.04_20150204020740_0.PACK", -6, 0, 0, 0, 0, 0, 0, 0},
        {u"K:\\dir\\vtbx_1.02.03_20150204020740_0.app", 0, 1, 0x010203, 0, 0, 0, 0, 0},
        {u"VTBX_12.02.03_20150204020740_0.app", 0, 1, (12u << 16) | 0x0203, 0, 0, 0, 0, 0},
        {u"VTBX_123.02.03_20150204020740_0.app", -6, 0, 0, 0, 0, 0, 0, 0},
        {u"VTBX_1.2.03_20150204020740_0.app", -6, 0, 0, 0, 0, 0, 0, 0},
        {u"XTBX_1.02.03_20150204020740_0.app", -6, 0, 0, 0, 0, 0, 0, 0},
        {u"VTB1_1.02.03_20150204020740_0.app", -6, 0, 0, 0, 0, 0, 0, 0},
        {u"VTBX_1.02.03_20150204020740_0_1.00.00.app", -6, 0, 0, 0, 0, 0, 0, 0},  // five parts, generation 0
        {u"VTBX_1.02.03_20150204020740_3.app", -6, 0, 0, 0, 0, 0, 0, 0},            // four parts, generation 3
        {u"VTBX_1.02.03_20150204020740_0_1_2_3.app", -6, 0, 0, 0, 0, 0, 0, 0},      // seven parts, generation 0
        {u"VTBX_1.02.03_20150204020740_1_1.02.00.app", 0, 1, 0x010203, 1, 0x010200, 0, 0, 0},
        {u"VTBX_1.02.03_20150204020740_0_8_2.app", 0, 1, 0x010203, 0, 0, 1, 8, 2},
        {u"VTBX_1.02.03_20150204020740_0_8_0.app", -6, 0, 0, 0, 0, 0, 0, 0},
        {u"VTBX_1.02.03_20150204020740_0_x_2.app", -6, 0, 0, 0, 0, 0, 0, 0},
        {u"VTBX_1.02.03_20150204020740_256.app", -6, 0, 0, 0, 0, 0, 0, 0},
        {u"VTBX_1.02.03_20150204020740__8_2.app", 0, 1, 0x010203, 0, 0, 1, 8, 2},  // empty generation
        {u"VTBX_1.02.03_20130229000000_0.app", -6, 0, 0, 0, 0, 0, 0, 0},
        {u"VTBX_ab0z_20150204020740_0.opt", 0, 2, 'A' | 'B' << 8 | '0' << 16 | 'Z' << 24, 0, 0, 0, 0, 0},
        {u"VTBX_ab-z_20150204020740_0.opt", -6, 0, 0, 0, 0, 0, 0, 0},
        // Nine parts with generation 1: the first seven are read.
        {u"VTBX_1.02.03_20150204020740_1_1.02.00_0_4_9_9.app", 0, 1, 0x010203, 1, 0x010200, 1, 0, 4},
        {u"VTBX_1.02.03_20150204020740_0.exe", -6, 0, 0, 0, 0, 0, 0, 0},
        {u"VTBX_1.02.03.app", -6, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        KcsImageNameInfo info{};
        ASSERT_EQ(kcsImageParseFilename(c.name, &info), c.result) << kclibtest::Narrow(c.name);
        if (c.result != 0)
            continue;
        EXPECT_EQ(info.type, c.type) << kclibtest::Narrow(c.name);
        EXPECT_EQ(info.version, c.version) << kclibtest::Narrow(c.name);
        EXPECT_EQ(info.generation, c.generation);
        EXPECT_EQ(info.baseVersion, c.base);
        EXPECT_EQ(info.piece, c.piece);
        EXPECT_EQ(info.firstSegment, c.first);
        EXPECT_EQ(info.segmentCount, c.count);
        // Each accepted row carries the time 20150204020740, so one year serves for them all.
        EXPECT_EQ(info.timestamp.year, 2015);
    }
    KcsImageNameInfo info{};
    ASSERT_EQ(kcsImageParseFilename(u"ab1_2015.02.04_20150204020740_0.pack", &info), 0);
    // The id is stored upper-cased with a zero after it: "ab1" becomes 'A', 'B', '1', 0, and
    // idLength counts the three characters.
    EXPECT_EQ(std::memcmp(info.id, "AB1\0", 4), 0);
    EXPECT_EQ(info.idLength, 3u);
    // A name of 256 units and a null name both answer -3, a bad argument, where a malformed name
    // answers -6.
    const std::u16string long_name(256, u'a');
    EXPECT_EQ(kcsImageParseFilename(long_name.c_str(), &info), -3);
    EXPECT_EQ(kcsImageParseFilename(nullptr, &info), -3);
}

// The whole name loses the folder and the segment parts, keeps the base version, and spells out an
// empty generation as 0.
TEST(KcsImageName, WholeNameOfAPiece) {
    struct Case {
        const char16_t* name;
        const char16_t* whole;
    };
    const Case cases[] = {
        {u"VTBX_1.02.03_20150204020740_0_8_2.app", u"VTBX_1.02.03_20150204020740_0.app"},
        {u"K:\\VTBX_1.02.03_20150204020740_0.app", u"VTBX_1.02.03_20150204020740_0.app"},
        {u"VTBX_1.02.03_20150204020740__8_2.app", u"VTBX_1.02.03_20150204020740_0.app"},
        {u"VTBX_1.02.03_20150204020740_1_1.02.00_0_4.app", u"VTBX_1.02.03_20150204020740_1_1.02.00.app"},
        // More than seven parts: the image's whole name, not a piece-form one.
        {u"VTBX_1.02.03_20150204020740_1_1.02.00_0_4_9_9.app", u"VTBX_1.02.03_20150204020740_1_1.02.00.app"},
    };
    for (const Case& c : cases) {
        char16_t out[256];
        ASSERT_EQ(kcsImageMakeWholeName(c.name, out, 256), 0) << kclibtest::Narrow(c.name);
        EXPECT_EQ(std::u16string(out), c.whole);
    }
    // The same short buffer gives -14 for a good name and -6 for a bad one, so the name is judged
    // before the room for the result.
    char16_t small[8];
    EXPECT_EQ(kcsImageMakeWholeName(cases[0].name, small, 8), -14);
    EXPECT_EQ(kcsImageMakeWholeName(u"junk.app", small, 8), -6);
}

TEST_F(KcsImageTest, MadeImageVerifiesAndItsSignatureHolds) {
    const BlockFields f;
    const std::string path = Make(f);
    EXPECT_EQ(std::filesystem::file_size(path), f.segmentCount * f.segmentSize);
    KcsImageFile file{};
    const KcsImageOpenArgs args = Args(path);
    ASSERT_EQ(kcsImageFileOpen(&file, KCS_IMAGE_OPEN_READ, &args), 0);
    // Args() passed 0, so this size can only have come from the deciphered block.
    EXPECT_EQ(file.segmentSize, f.segmentSize);
    for (uint64_t s = 0; s < f.segmentCount; ++s)
        EXPECT_EQ(kcsImageFileVerify(&file, s), 0) << s;
    EXPECT_EQ(kcsImageFileVerifySign(&file), 0);
    uint8_t block[KCS_IMAGE_BOOT_ID_SIZE];
    ASSERT_EQ(kcsImageFileGetBootId(&file, block), 0);
    EXPECT_EQ(kcsImageGetU32(block, kcs_boot_id::kVersion), f.version);
    EXPECT_EQ(std::memcmp(block + kcs_boot_id::kGameId, "VTBX", 4), 0);
    // A handle that is already open answers -2 and stays usable, as the close after it shows.
    // Closing it a second time answers -4.
    EXPECT_EQ(kcsImageFileOpen(&file, KCS_IMAGE_OPEN_READ, &args), -2);
    EXPECT_EQ(kcsImageFileClose(&file), 0);
    EXPECT_EQ(kcsImageFileClose(&file), -4);
    // The block on disc is enciphered: its magic is not in the clear.
    EXPECT_EQ(kclibtest::ReadAll(path).substr(0, 10240).find("BTID"), std::string::npos);
    // Another key file reads nothing.
    kclibtest::TestKeys other;
    EXPECT_EQ(kcsImageFileOpen(&file, KCS_IMAGE_OPEN_READ, &args), -11);
    // A failed open leaves the handle closed, so there is nothing to release.
    EXPECT_EQ(file.open, 0u);
}

// Each row flips one byte of a fresh image and says which checks notice it. The signature reaches
// over the first 8 segments, 8 x 12288 = 98304 bytes, so damage in segment 8 or 9 shows only in
// that segment's own checksum. Damage in the block stops the open itself.
TEST_F(KcsImageTest, ChangedBytesAndWhatCatchesThem) {
    const BlockFields f;
    const uint64_t size = f.segmentSize;
    struct Case {
        const char* what;
        uint64_t offset;
        int32_t open, sign;
        uint32_t bad_segments;  // bit i: segment i fails its check
    };
    // Segment 1's slot, at 10752 + 4, lies inside segment 0. A flip there breaks two checks:
    // segment 0, whose checksum covers the other slots, and segment 1, whose stored value no
    // longer matches. Segment 0's own slot is left out of its checksum, since a value cannot cover
    // itself.
    const Case cases[] = {
        {"block", 100, -11, 0, 0},
        {"signature digest", 10240 + 3, 0, -11, 0},
        {"signature block past the digest", 10240 + 100, 0, 0, 0},
        // The stored value of segment 0 changes, not what it covers.
        {"segment 0's own table slot", 10752 + 1, 0, -11, 1u << 0},
        {"segment 1's table slot", 10752 + 4, 0, -11, 1u << 0 | 1u << 1},
        {"segment 0 contents", 10752 + 200, 0, -11, 1u << 0},
        {"segment 7", 7 * size + 5, 0, -11, 1u << 7},
        {"segment 8", 8 * size + 5, 0, 0, 1u << 8},
        {"last segment", 10 * size - 1, 0, 0, 1u << 9},
    };
    for (const Case& c : cases) {
        // The file name is the same for each row, so the folder is emptied to keep the last
        // round's damaged image out of this one.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        const std::string path = Make(f);
        kclibtest::FlipByte(path, c.offset);
        KcsImageFile file{};
        const KcsImageOpenArgs args = Args(path);
        ASSERT_EQ(kcsImageFileOpen(&file, KCS_IMAGE_OPEN_READ, &args), c.open) << c.what;
        if (c.open != 0)
            continue;
        EXPECT_EQ(kcsImageFileVerifySign(&file), c.sign) << c.what;
        // Bit s of the mask decides what is expected. For segment 1's slot the mask is 3: segments
        // 0 and 1 must answer -11, and for segment 2 the shift gives 0, so it must pass.
        for (uint64_t s = 0; s < f.segmentCount; ++s)
            EXPECT_EQ(kcsImageFileVerify(&file, s), (c.bad_segments >> s & 1) ? -11 : 0) << c.what << " segment " << s;
        kcsImageFileClose(&file);
    }
}

// kcsImageSetCrc recomputes a segment's checksum and stores it in the table. Each row flips a
// byte, recomputes segment 0 and looks whether slot 0 changed; if it did, the checksum covers that
// byte.
TEST_F(KcsImageTest, SegmentZeroChecksumSkipsTheSignatureBlockAndItsOwnSlot) {
    const std::string path = Make();
    const std::u16string wpath = U16(path.c_str());
    // Eight bytes hold the slots of segments 0 and 1 as first made. Each round has to end with
    // these same bytes.
    const std::string table = kclibtest::ReadAll(path).substr(10752, 8);
    struct Case {
        const char* what;
        uint64_t offset;
        bool changes;
    };
    const Case cases[] = {
        {"signature block past the digest", 10240 + 300, false},
        {"signature digest", 10240 + 1, false},
        {"own table slot", 10752 + 2, false},
        {"segment 1's slot", 10752 + 5, true},
        {"block", 10239, true},
    };
    for (const Case& c : cases) {
        kclibtest::FlipByte(path, c.offset);
        // A flip below 10240 lands in the enciphered block. The image then cannot be opened, the
        // call answers -11 and there is no new slot to compare.
        ASSERT_EQ(kcsImageSetCrc(wpath.c_str(), 0, nullptr), c.offset >= 10240 ? 0 : -11) << c.what;
        if (c.offset >= 10240) {
            EXPECT_EQ(kclibtest::ReadAll(path).substr(10752, 4) != table.substr(0, 4), c.changes) << c.what;
        }
        // The flip is undone before the recompute, and the order matters. In the row for segment
        // 0's own slot, the undo spoils the value just stored, and the next SetCrc puts it right.
        kclibtest::FlipByte(path, c.offset);
        ASSERT_EQ(kcsImageSetCrc(wpath.c_str(), 0, nullptr), 0);
        ASSERT_EQ(kcsImageSetCrc(wpath.c_str(), 1, nullptr), 0);
        ASSERT_EQ(kclibtest::ReadAll(path).substr(10752, 8), table);
    }
    // Segments run from 0 to 9, so 10 is the first one past the end.
    EXPECT_EQ(kcsImageSetCrc(wpath.c_str(), 10, nullptr), -5);
}

// A piece is a run of segments copied byte for byte from the whole image. Calls on it keep using
// the whole image's segment numbers.
TEST_F(KcsImageTest, PiecesAreReadAndWrittenAtTheirOwnOffsets) {
    const BlockFields f;
    const std::string whole = Make(f);
    const std::string whole_bytes = kclibtest::ReadAll(whole);
    struct Case {
        uint64_t first, count;
        int32_t sign;
    };
    // Of these pieces only 0+9 can have its signature checked. 0+8 and 0+1 are too short, and 3+7
    // lacks segment 0, where the signature lies. They answer -5, which is not the -11 of a
    // mismatch.
    const Case cases[] = {{0, 8, -5}, {0, 9, 0}, {0, 1, -5}, {3, 7, -5}};
    for (const Case& c : cases) {
        const std::string piece = Path(kclibtest::ImageName(f, c.first, c.count));
        ASSERT_EQ(kcsImageMakePiece(U16(whole.c_str()).c_str(), U16(piece.c_str()).c_str(), c.first, c.count), 0);
        EXPECT_EQ(kclibtest::ReadAll(piece),
                  whole_bytes.substr(c.first * f.segmentSize, c.count * f.segmentSize))
            << c.first << "+" << c.count;
        KcsImageFile file{};
        // The segment size is passed in because a piece such as 3+7 has no block to take it from.
        const KcsImageOpenArgs args = Args(piece, f.segmentSize);
        ASSERT_EQ(kcsImageFileOpen(&file, KCS_IMAGE_OPEN_READ, &args), 0);
        EXPECT_EQ(kcsImageFileVerifySign(&file), c.sign) << c.first << "+" << c.count;
        std::vector<uint8_t> buffer(2 * f.segmentSize);
        // For the piece 3+7 this is segment 9. It starts at 9 x 12288 = 110592 in the whole image
        // but at 6 x 12288 = 73728 in the piece, so the read has to allow for the piece's first
        // segment.
        const uint64_t last = c.first + c.count - 1;
        ASSERT_EQ(kcsImageFileRead(&file, last, 1, buffer.data(), f.segmentSize), 0);
        EXPECT_EQ(std::memcmp(buffer.data(), whole_bytes.data() + last * f.segmentSize, f.segmentSize), 0);
        EXPECT_EQ(kcsImageFileRead(&file, last + 1, 1, buffer.data(), f.segmentSize), -5);
        // A range that starts inside the piece and runs past its end is refused, not cut short.
        EXPECT_EQ(kcsImageFileRead(&file, last, 2, buffer.data(), 2 * f.segmentSize), -5);
        if (c.first > 0) {
            EXPECT_EQ(kcsImageFileRead(&file, c.first - 1, 1, buffer.data(), f.segmentSize), -5);
            uint8_t block[KCS_IMAGE_BOOT_ID_SIZE];
            EXPECT_EQ(kcsImageFileGetBootId(&file, block), -5);
        }
        kcsImageFileClose(&file);
    }
    KcsImageFile file{};
    const KcsImageOpenArgs args = Args(whole);
    ASSERT_EQ(kcsImageFileOpen(&file, KCS_IMAGE_OPEN_READ, &args), 0);
    std::vector<uint8_t> buffer(2 * f.segmentSize);
    // Two segments with room for one is a bad argument (-3); a range outside the image is -5.
    EXPECT_EQ(kcsImageFileRead(&file, 0, 2, buffer.data(), f.segmentSize), -3);
    EXPECT_EQ(kcsImageFileRead(&file, f.segmentCount, 1, buffer.data(), f.segmentSize), -5);
    EXPECT_EQ(kcsImageFileRead(&file, 8, 2, buffer.data(), 2 * f.segmentSize), 0);
    kcsImageFileClose(&file);
}

// Each access table limits what its source allows. The disc one opens for reading and answers -8
// to writes, to segment checks and to the other modes tried here, yet it still checks the
// signature. The KCFS one also opens for writing and checks segments.
TEST_F(KcsImageTest, AccessSets) {
    const std::string path = Make();
    KcsImageVtable dvd{}, kcfs{};
    ASSERT_EQ(kcsImageDvdGetVtable(&dvd), 0);
    ASSERT_EQ(kcsImageKcfsGetVtable(&kcfs), 0);
    EXPECT_EQ(kcsImageLanGetVtable(nullptr), -3);
    KcsImageFile file{};
    const KcsImageOpenArgs args = Args(path);
    EXPECT_EQ(dvd.Open(&file, KCS_IMAGE_OPEN_READ_WRITE, &args), -8);
    EXPECT_EQ(dvd.Open(&file, KCS_IMAGE_OPEN_ALWAYS, &args), -8);
    ASSERT_EQ(dvd.Open(&file, KCS_IMAGE_OPEN_READ, &args), 0);
    // One default segment exactly, so the refused write below cannot be blamed on the buffer size.
    std::vector<uint8_t> buffer(12288);
    EXPECT_EQ(dvd.Write(&file, 1, 1, buffer.data(), buffer.size()), -8);
    EXPECT_EQ(dvd.Verify(&file, 1), -8);
    EXPECT_EQ(dvd.Read(&file, 1, 1, buffer.data(), buffer.size()), 0);
    EXPECT_EQ(dvd.VerifySign(&file), 0);
    EXPECT_EQ(dvd.Close(&file), 0);
    ASSERT_EQ(kcfs.Open(&file, KCS_IMAGE_OPEN_READ_WRITE, &args), 0);
    EXPECT_EQ(kcfs.Verify(&file, 1), 0);
    EXPECT_EQ(kcfs.Close(&file), 0);
    EXPECT_EQ(kcfs.Open(nullptr, KCS_IMAGE_OPEN_READ, &args), -3);
}

// The refused opens share one handle. Each must leave it closed, or the next would answer -2
// instead of its own code.
TEST_F(KcsImageTest, OpenModes) {
    const BlockFields f;
    const std::string path = Make(f);
    KcsImageFile file{};
    KcsImageOpenArgs args = Args(path, f.segmentSize);
    EXPECT_EQ(kcsImageFileOpen(&file, KCS_IMAGE_OPEN_CREATE, &args), -7);
    EXPECT_EQ(kcsImageFileOpen(&file, 4, &args), -3);
    KcsImageOpenArgs bad = args;
    bad.size = 512;
    EXPECT_EQ(kcsImageFileOpen(&file, KCS_IMAGE_OPEN_READ, &bad), -3);
    bad = args;
    // Mode 3 may have to start a file that has no block to take a size from, so it needs one from
    // the caller.
    bad.segmentSize = 0;
    EXPECT_EQ(kcsImageFileOpen(&file, KCS_IMAGE_OPEN_ALWAYS, &bad), -3);
    // This name is well formed, first segment 0 and count 1, so -5 is about the absent file. The
    // ".APP" name below fails on its form (-6), even in the mode that would create the file.
    const KcsImageOpenArgs missing = Args(Path("VTBX_1.00.00_20150204020740_0_0_1.app"), f.segmentSize);
    EXPECT_EQ(kcsImageFileOpen(&file, KCS_IMAGE_OPEN_READ, &missing), -5);
    const KcsImageOpenArgs badname = Args(Path("VTBX_1.00.00_20150204020740_0.APP"), f.segmentSize);
    EXPECT_EQ(kcsImageFileOpen(&file, KCS_IMAGE_OPEN_ALWAYS, &badname), -6);

    // Mode 3 over a broken block starts the file again, empty, with the caller's size.
    kclibtest::FlipByte(path, 50);
    // 20000 differs from the 12288 in the image, so the handle shows which of the two sizes was
    // used.
    args.segmentSize = 20000;
    ASSERT_EQ(kcsImageFileOpen(&file, KCS_IMAGE_OPEN_ALWAYS, &args), 0);
    EXPECT_EQ(file.segmentSize, 20000u);
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
    kcsImageFileClose(&file);
    // Mode 3 on a missing file creates it.
    BlockFields other;
    // A different version gives a different file name, so nothing exists at that path yet.
    other.version = 0x020000;
    const std::string fresh = Path(kclibtest::ImageName(other));
    const KcsImageOpenArgs fresh_args = Args(fresh, f.segmentSize);
    ASSERT_EQ(kcsImageFileOpen(&file, KCS_IMAGE_OPEN_ALWAYS, &fresh_args), 0);
    kcsImageFileClose(&file);
    EXPECT_TRUE(std::filesystem::exists(fresh));
}

// An open on a file in use answers 1, a positive result, while SetCrc and SetSign report the same
// state as -17.
TEST_F(KcsImageTest, HeldFiles) {
    const std::string path = Make();
    const std::u16string wpath = U16(path.c_str());
    KcsImageFile reader{}, writer{}, second{};
    const KcsImageOpenArgs args = Args(path);
    ASSERT_EQ(kcsImageFileOpen(&reader, KCS_IMAGE_OPEN_READ, &args), 0);
    // Readers share; writers find the file in use.
    ASSERT_EQ(kcsImageFileOpen(&second, KCS_IMAGE_OPEN_READ, &args), 0);
    EXPECT_EQ(kcsImageFileOpen(&writer, KCS_IMAGE_OPEN_READ_WRITE, &args), 1);
    EXPECT_EQ(kcsImageSetCrc(wpath.c_str(), 1, nullptr), -17);
    // These zeros do not reach the image: the first SetSign finds the file held, and the later one
    // passes 511 bytes instead of 512.
    uint8_t sign[512] = {};
    EXPECT_EQ(kcsImageSetSign(wpath.c_str(), sign, 512), -17);
    kcsImageFileClose(&reader);
    kcsImageFileClose(&second);
    ASSERT_EQ(kcsImageFileOpen(&writer, KCS_IMAGE_OPEN_READ_WRITE, &args), 0);
    EXPECT_EQ(kcsImageFileOpen(&reader, KCS_IMAGE_OPEN_READ, &args), 1);
    kcsImageFileClose(&writer);
    EXPECT_EQ(kcsImageSetCrc(U16((path + "x").c_str()).c_str(), 1, nullptr), -5);
    EXPECT_EQ(kcsImageSetSign(wpath.c_str(), sign, 511), -3);
}

TEST_F(KcsImageTest, BlockGeometryIsChecked) {
    struct Case {
        const char* what;
        uint32_t header_size;
        uint64_t size, count;
        int32_t result;
    };
    // A segment must hold the 10752 bytes of block and signature and at least one 4-byte slot, so
    // 10756 is the smallest size. The signed range is then 8 x 10756 = 86048 bytes, with room for
    // (86048 - 10752) / 4 = 18824 slots; one segment more is refused. In the last row, 2^50 x 2^18
    // = 2^68 does not fit in 64 bits.
    const Case cases[] = {
        {"usable", 10240, 12288, 10, 0},
        {"smallest segment", 10240, 10756, 1, 0},
        {"largest segment", 10240, 262144, 10, 0},
        {"table filling the signed range", 10240, 10756, (8 * 10756 - 10752) / 4, 0},
        {"header size 10,000", 10000, 12288, 10, -11},
        {"segment size 0", 10240, 0, 10, -11},
        {"segment size 10,755", 10240, 10755, 1, -11},
        {"segment size 262,145", 10240, 262145, 1, -11},
        {"count 0", 10240, 12288, 0, -11},
        {"table past the signed range", 10240, 10756, (8 * 10756 - 10752) / 4 + 1, -11},
        {"count x size past 64 bits", 10240, 262144, uint64_t(1) << 50, -11},
    };
    for (const Case& c : cases) {
        BlockFields f;
        f.segmentSize = c.size;
        f.segmentCount = c.count;
        auto block = kclibtest::MakeBlock(f);
        // The checksum, kept at offset 0, is computed after the last change to the block.
        // Otherwise the usable rows would fail on the checksum and say nothing about their sizes.
        kcsImageSetU32(block.data(), kcs_boot_id::kHeaderSize, c.header_size);
        uint32_t crc = 0;
        kcsImageCalcBootIdCrc(block.data(), &crc);
        kcsImageSetU32(block.data(), 0, crc);
        EXPECT_EQ(kcsImageCheckBootId(block.data()), c.result) << c.what;
        if (c.header_size == 10240) {
            const std::string path = Path(std::string(c.what) + ".app");
            // Create answers -3 where the check alone answers -11, and it must leave no file
            // behind. It does not ask for an image-style name: "usable.app" is accepted.
            EXPECT_EQ(kcsImageCreate(block.data(), U16(path.c_str()).c_str()), c.result == 0 ? 0 : -3) << c.what;
            EXPECT_EQ(std::filesystem::exists(path), c.result == 0) << c.what;
        }
    }
    auto block = kclibtest::MakeBlock(BlockFields());
    EXPECT_EQ(kcsImageCheckBootId(block.data()), -11);  // no checksum yet
    const std::string path = Path("twice.app");
    ASSERT_EQ(kcsImageCreate(block.data(), U16(path.c_str()).c_str()), 0);
    // The second create answers -7 and leaves the existing file where it is.
    EXPECT_EQ(kcsImageCreate(block.data(), U16(path.c_str()).c_str()), -7);
    EXPECT_TRUE(std::filesystem::exists(path));
}

// The inputs and digests are published HMAC-SHA-1 examples. They run through the library's own
// signature key, so the test covers fetching that key as well as the digest.
TEST_F(KcsImageTest, HmacKnownAnswersThroughTheSignatureKey) {
    struct Case {
        std::vector<uint8_t> key;
        std::string data;
        const char* digest;
    };
    const Case cases[] = {
        {std::vector<uint8_t>(20, 0x0b), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
        {{'J', 'e', 'f', 'e'}, "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {std::vector<uint8_t>(20, 0xaa), std::string(50, '\xdd'), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
    };
    for (const Case& c : cases) {
        // A key shorter than the block is padded with zeros: a 64-byte key of that form is the same key.
        std::vector<uint8_t> key64(64, 0);
        std::copy(c.key.begin(), c.key.end(), key64.begin());
        keys.Derive(nullptr, nullptr, nullptr, nullptr, key64.data());
        KcsImageHmacContext hmac{};
        ASSERT_EQ(kcsImageHmacInit(&hmac), 0);
        ASSERT_EQ(kcsImageHmacSetData(&hmac, c.data.data(), uint32_t(c.data.size())), 0);
        uint8_t digest[20];
        uint32_t written = 0;
        // 19 bytes is one too few for the digest. The call answers -14 without using up the
        // context, since the next call still gets the right result.
        EXPECT_EQ(kcsImageHmacGetHmac(&hmac, digest, 19, &written), -14);
        ASSERT_EQ(kcsImageHmacGetHmac(&hmac, digest, 20, &written), 0);
        EXPECT_EQ(written, 20u);
        char hex[41];
        // Each call writes two digits and a terminator that the next call overwrites, which takes
        // 20 x 2 + 1 = 41 characters in all.
        for (int i = 0; i < 20; ++i)
            std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
        EXPECT_STREQ(hex, c.digest);
        EXPECT_EQ(kcsImageHmacExit(&hmac), 0);
        EXPECT_EQ(kcsImageHmacExit(&hmac), -4);
    }
    // With 100 bytes of 'x' as the key file, init answers -1 and leaves the context closed, so
    // exit answers -4.
    keys.WriteRaw(std::string(100, 'x'));
    KcsImageHmacContext hmac{};
    EXPECT_EQ(kcsImageHmacInit(&hmac), -1);
    EXPECT_EQ(kcsImageHmacExit(&hmac), -4);
    // Without a key file nothing can be made or opened.
    const auto block = kclibtest::MakeBlock(BlockFields());
    EXPECT_EQ(kcsImageCreate(block.data(), U16(Path("nokey.app").c_str()).c_str()), -1);
    EXPECT_FALSE(std::filesystem::exists(Path("nokey.app")));
}

// The step that the hook below makes fail. The hook is handed nothing but the current step, so the
// choice has to reach it through a global, set before the hook goes in.
plat::CryptoStep g_failing_step;
bool FailOneStep(plat::CryptoStep step) {
    return step == g_failing_step;
}

// Fails one crypto step at a time during an open, a signature check and a create. The AES steps
// stop the open and the create; the HMAC steps stop only the signature check.
TEST_F(KcsImageTest, CipherAndDigestFailures) {
    const std::string path = Make();
    const KcsImageOpenArgs args = Args(path);
    struct Case {
        plat::CryptoStep step;
        int32_t open, sign, create;
    };
    const Case cases[] = {
        {plat::CryptoStep::kAesCreate, -11, 0, -1},  // an unreadable block fails the open as a bad one
        {plat::CryptoStep::kAesCrypt, -11, 0, -1},
        {plat::CryptoStep::kHmacCreate, 0, -1, 0},
        {plat::CryptoStep::kHmacUpdate, 0, -1, 0},
        {plat::CryptoStep::kHmacFinish, 0, -1, 0},
    };
    for (const Case& c : cases) {
        g_failing_step = c.step;
        KcsImageFile file{};
        // Results are collected while the hook is in and compared after it is out, so the cleanup
        // and later tests run with working crypto.
        plat::SetCryptoFailHook(FailOneStep);
        const int32_t opened = kcsImageFileOpen(&file, KCS_IMAGE_OPEN_READ, &args);
        // After a failed open there is no signature to check; 0 then means "not tried", and the
        // table holds 0 in those rows.
        const int32_t sign = opened == 0 ? kcsImageFileVerifySign(&file) : 0;
        const auto block = kclibtest::MakeBlock(BlockFields());
        const std::string fresh = Path("fresh.app");
        const int32_t created = kcsImageCreate(block.data(), U16(fresh.c_str()).c_str());
        plat::SetCryptoFailHook(nullptr);
        EXPECT_EQ(opened, c.open) << int(c.step);
        EXPECT_EQ(sign, c.sign) << int(c.step);
        EXPECT_EQ(created, c.create) << int(c.step);
        EXPECT_EQ(std::filesystem::exists(fresh), c.create == 0);
        // If the file stayed, the next row's create would find it and answer -7.
        std::filesystem::remove(fresh);
        if (opened == 0)
            kcsImageFileClose(&file);
    }
}

} // namespace
