/*
 * Turns attribute trees into binary images and back, and checks the bytes as well as the trees. An
 * image here is a 48-byte header, a payload that starts with the node stream and goes on with the
 * string table, and a 32-byte end chunk; the helpers read header words straight from their byte
 * offsets. A table of small trees drives the main build, read and build again test, and other
 * tests borrow entries from it by position. The rest covers an older version, scrambling, damaged
 * images, nesting and buffer limits, and files.
 */
#include "utility/atre/atr_image.h"

#include "common/lwk_chunk.h"
#include "common/lwk_math.h"
#include "utility/atre/atr_text.h"

#include "atr_file_testing.h"
#include "atr_testing.h"
#include "lwk_test_heap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using atrtest::Dump;

namespace {

// Copies through memcpy because the offset need not be a multiple of 4, as in the older image
// version below. There is no bounds check: at + 4 must lie within the image.
uint32_t Word(const std::vector<uint8_t>& image, size_t at) {
    uint32_t v;
    std::memcpy(&v, image.data() + at, 4);
    return v;
}

// Takes a copy, so a test can patch or compare the bytes apart from the converter, which may be
// used for another build.
std::vector<uint8_t> Built(AtrConverter& converter) {
    return std::vector<uint8_t>(converter.GetImage(), converter.GetImage() + converter.GetImageSize());
}

// The node stream of an image as hex.
std::string Stream(const std::vector<uint8_t>& image) {
    std::string s;
    char text[4];
    // Word 36 is the stream's size in bytes and the stream starts right behind the 48-byte header.
    // Each byte becomes two digits, which fit text with the closing zero.
    for (uint32_t i = 0; i < Word(image, 36); ++i) {
        std::snprintf(text, sizeof text, "%02x", image[48 + i]);
        s += text;
    }
    return s;
}

struct TreeCase {
    const char* what;
    std::function<void(AtrNode*)> fill; // on a root named "A"
    const char* stream;                 // expected node stream, or null
    bool same_again;                    // a second build of the read tree gives the same bytes
    const char* read = nullptr;         // the tree read back when it differs from the one built
};

const std::vector<TreeCase>& Trees() {
    // Other tests pick entries 10 and 12 by position, and seed files are named after the index, so
    // add new cases at the end. Integers take the fewest bytes that still give the value back by
    // sign extension, low byte first: 128 is stored as 80 00, since a lone 80 would come back as
    // -128, and 8388608 needs four bytes for the same reason.
    static const std::vector<TreeCase> cases = {
        {"no members", [](AtrNode*) {},
         "010200"
         "0800",
         true},
        {"127 in one byte", [](AtrNode* n) { n->AddIntData(127); },
         "010200"
         "24027f"
         "0800",
         true},
        {"128 in two bytes", [](AtrNode* n) { n->AddIntData(128); },
         "010200"
         "24048000"
         "0800",
         true},
        {"-129 in two bytes", [](AtrNode* n) { n->AddIntData(-129); },
         "010200"
         "24047fff"
         "0800",
         true},
        {"8388607 in three bytes", [](AtrNode* n) { n->AddIntData(8388607); },
         "010200"
         "2408ffff7f"
         "0800",
         true},
        {"8388608 in four bytes", [](AtrNode* n) { n->AddIntData(8388608); },
         "010200"
         "241000008000"
         "0800",
         true},
        {"float 0.0 in one byte", [](AtrNode* n) { n->AddFloatData(0.0f); },
         "010200"
         "840200"
         "0800",
         true},
        {"negative float in four", [](AtrNode* n) { n->AddFloatData(-1.5f); },
         "010200"
         "84100000c0bf"
         "0800",
         true},
        {"UINT all ones in one byte", [](AtrNode* n) { n->AddUIntData(0xFFFFFFFFu); },
         "010200"
         "4402ff"
         "0800",
         true},
        {"flag word as one ATR_NODE_FLAG record", [](AtrNode* n) { n->SetFlagWord(0x10); },
         "010200"
         "4202"
         "01000000"
         "10"
         "0800",
         true},
        {"shared string indexes",
         [](AtrNode* n) {
             // The name, both attribute values and the data all refer to index 0, so q is stored
             // once; s1 and s2 get indexes 1 and 2. Renaming the root first keeps A out of the
             // table.
             n->SetName("q");
             n->AddStringAttribute("s1", "q");
             n->AddStringAttribute("s2", "q");
             n->AddStringData("q");
         },
         "010200"
         "0203"
         "01000000"
         "00"
         "0203"
         "02000000"
         "00"
         "040300"
         "0800",
         true},
        {"FIXED values left out",
         [](AtrNode* n) {
             // The same value goes in as an attribute and as data, and neither leaves a record.
             // The name f takes no index either: i gets 1, right after the root's 0.
             LwVariant f;
             f.SetFixed(4096);
             n->InsertAttribute("f", f, -1);
             n->AddDataCopy(f, -1);
             n->AddIntAttribute("i", -1);
         },
         "010200"
         "2202"
         "01000000"
         "ff"
         "0800",
         true, "A{i=S-1}"},
        {"a nested tree with every kind",
         [](AtrNode* n) {
             n->AddIntAttribute("x", 1);
             n->AddUIntAttribute("u", 70000);
             n->AddFloatAttribute("f", 2.5f);
             n->AddStringAttribute("s", "text");
             n->AddBufferAttribute("b", "\x01\x02\x03", 3);
             n->AddBufferData("\xff", 1);
             AtrNode* c = AtrCreateChild(n, "child");
             // Bytes outside ASCII have to come through the string table unchanged.
             c->AddStringData("\x82\xA0 sjis");
             c->SetFlagWord(0x100);
             AtrCreateChild(AtrCreateChild(c, "deep"), "A");
             AtrCreateChild(n, "child");
             // Set last, because a child created under a node with the record bit takes that bit
             // too, and the dump compared after reading would show it.
             n->SetFlagWord(0x1); // not passed on to the children when read
         },
         nullptr, true},
        {"BUF of size 0 written, read back as nothing",
         [](AtrNode* n) { n->AddBufferAttribute("b", nullptr, 0); },
         "010200"
         "0222"
         "01000000"
         "00"
         "0800",
         false, "A"},
    };
    return cases;
}

class AtrImageTest : public ::testing::Test {
protected:
    AtrNode* Make(const TreeCase& c) {
        AtrNode* root = AtrCreateNode(nullptr, "A");
        c.fill(root);
        return root;
    }
    lwktest::ScopedHeaps heaps;
};

} // namespace

TEST_F(AtrImageTest, BuildReadBuildGivesTheSameBytes) {
    for (const TreeCase& c : Trees()) {
        SCOPED_TRACE(c.what);
        AtrNode* root = Make(c);
        AtrConverter first;
        ASSERT_EQ(first.Build(root, false, nullptr, 0), 1); // no buffer: the estimate is enough
        std::vector<uint8_t> image = Built(first);
        // The estimate is an upper bound, never below the real size; Build relies on it when it is
        // given no buffer.
        EXPECT_GE(first.EstimateSize(root), image.size());
        EXPECT_EQ(image.size() % 16, 0u);
        // The size word counts the payload alone, without the 48-byte header and the 32-byte end
        // chunk: a 128-byte image holds 48 here.
        EXPECT_EQ(Word(image, 4), image.size() - 48 - 32);
        EXPECT_EQ(LwkChunkGetTag(image.data() + image.size() - 32), LWK_CHUNK_TAG_END);
        if (c.stream) {
            EXPECT_EQ(Stream(image), c.stream);
        }
        std::vector<uint8_t> copy = image;
        AtrConverter reader;
        AtrNode* back = reader.Read(copy.data(), uint32_t(copy.size()));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(copy, image); // an unscrambled image is not written
        // After a read this is the size of the node stream, not of the whole image as it is after
        // a build.
        EXPECT_EQ(reader.GetImageSize(), int32_t(Word(image, 36)));
        EXPECT_EQ(back->GetParent(), nullptr);
        AtrConverter second;
        ASSERT_EQ(second.Build(back, false, nullptr, 0), 1);
        // The comparison works both ways: the zero-sized buffer is lost on reading, so its second
        // image must differ from the first.
        EXPECT_EQ(Built(second) == image, c.same_again);
        EXPECT_EQ(Dump(back), c.read ? c.read : Dump(root));
        // Writes nothing unless ATR_FUZZ_SEED_DIR is set. The subtraction gives the case's index,
        // since c refers into the static table.
        atrtest::KeepSeed("lumwerk_atr_image_fuzz",
                          (std::string("tree") + std::to_string(&c - Trees().data())).c_str(), image.data(),
                          image.size());
        AtrDestroyNode(back);
        AtrDestroyNode(root);
    }
}

TEST_F(AtrImageTest, FlagsAndStringsReadBackAsTheTreeHadThem) {
    AtrNode* root = AtrCreateNode(nullptr, "A");
    root->SetFlagWord(0x10);
    AtrConverter converter;
    ASSERT_EQ(converter.Build(root, false, nullptr, 0), 1);
    // The stream takes 12 of the 48 payload bytes: 3 to open the node, 7 for the flag record and 2
    // to close it. The strings and padding fill the rest.
    EXPECT_EQ(converter.GetImageSize(), 128);
    EXPECT_GE(converter.EstimateSize(root), 128u);
    std::vector<uint8_t> image = Built(converter);
    AtrConverter reader;
    AtrNode* back = reader.Read(image.data(), uint32_t(image.size()));
    EXPECT_EQ(Dump(back), "A#10"); // a flag word, no attribute
    AtrDestroyNode(back);

    const TreeCase& shared = Trees()[10];
    AtrNode* q = Make(shared);
    // The same converter builds a second tree, and the count of 3 shows that its string table
    // starts afresh.
    ASSERT_EQ(converter.Build(q, false, nullptr, 0), 1);
    EXPECT_EQ(converter.GetStringCount(), 3); // "q", "s1", "s2"
    AtrDestroyNode(q);
    AtrDestroyNode(root);
}

TEST_F(AtrImageTest, OlderVersionsHaveNoAlignmentAndDropBuffers) {
    AtrNode* root = AtrCreateNode(nullptr, "Ab");
    root->AddStringAttribute("s", "t");
    root->AddBufferAttribute("b", "zz", 2);
    root->AddIntData(3);
    AtrConverter converter;
    ASSERT_EQ(converter.Build(root, false, nullptr, 0, 61004), 1);
    std::vector<uint8_t> image = Built(converter);
    EXPECT_EQ(Word(image, 32), 61004u);
    const uint32_t stream = Word(image, 36);
    EXPECT_NE(stream % 4, 0u);               // so the table really is unaligned
    // The table counts four strings, while the tree read back uses only Ab, s and t.
    EXPECT_EQ(Word(image, 48 + stream), 4u); // the count word right after the stream
    AtrConverter reader;
    AtrNode* back = reader.Read(image.data(), uint32_t(image.size()));
    EXPECT_EQ(Dump(back), "Ab{s=T\"t\"}[S3]");
    AtrDestroyNode(back);
    AtrDestroyNode(root);
}

TEST_F(AtrImageTest, ScrambledImagesReadTheSameTreeTwice) {
    // A fixed seed makes the scrambled bytes the same on every run.
    LwkSeedRandomFixed(12345);
    AtrNode* root = Make(Trees()[12]);
    AtrConverter converter;
    ASSERT_EQ(converter.Build(root, true, nullptr, 0), 1);
    std::vector<uint8_t> image = Built(converter);
    EXPECT_EQ(Word(image, 16), 1u);
    EXPECT_LE(Word(image, 28), 255u);
    AtrConverter plain;
    ASSERT_EQ(plain.Build(root, false, nullptr, 0), 1);
    EXPECT_EQ(image.size(), size_t(plain.GetImageSize()));
    // Compares the payload only, leaving out 48 bytes of header and 32 of end chunk (80 in all),
    // because the header differs in any case through word 16.
    EXPECT_NE(0, std::memcmp(image.data() + 48, plain.GetImage() + 48, image.size() - 80));
    // Kept before the loop, since reading turns the image back into a plain one.
    atrtest::KeepSeed("lumwerk_atr_image_fuzz", "scrambled", image.data(), image.size());
    // The first read descrambles the caller's bytes in place and clears word 16. Without that the
    // second pass would descramble plain data and get another tree.
    for (int pass = 0; pass < 2; ++pass) {
        AtrConverter reader;
        AtrNode* back = reader.Read(image.data(), uint32_t(image.size()));
        EXPECT_EQ(Dump(back), Dump(root)) << pass;
        EXPECT_EQ(Word(image, 16), 0u);
        AtrDestroyNode(back);
    }
    AtrDestroyNode(root);

    uint8_t bytes[300];
    // Covers both ends of the key range. The pattern i * 7 wraps at 256 and, 7 being odd, runs
    // through all 256 byte values within the 300 bytes.
    for (int key : {0, 1, 77, 255}) {
        for (size_t i = 0; i < sizeof bytes; ++i) {
            bytes[i] = uint8_t(i * 7);
        }
        AtrScramble(bytes, sizeof bytes, uint8_t(key));
        AtrDescramble(bytes, sizeof bytes, uint8_t(key));
        for (size_t i = 0; i < sizeof bytes; ++i) {
            ASSERT_EQ(bytes[i], uint8_t(i * 7)) << key;
        }
    }
}

TEST_F(AtrImageTest, BadImagesGiveNoTree) {
    AtrNode* root = Make(Trees()[12]);
    AtrConverter converter;
    ASSERT_EQ(converter.Build(root, false, nullptr, 0), 1);
    const std::vector<uint8_t> image = Built(converter);
    // The end chunk is not part of what a reader needs, so an image that lacks some or all of its
    // last 32 bytes still reads.
    const uint32_t needed = 48 + Word(image, 4);
    // Every truncation: the header and payload must fit the size.
    for (uint32_t size = 0; size <= image.size(); ++size) {
        // The copy is exactly as long as the size passed on, so no spare bytes of the full image
        // lie behind it to hide a read past the end.
        std::vector<uint8_t> copy(image.begin(), image.begin() + size);
        AtrConverter reader;
        AtrNode* back = reader.Read(copy.data(), size);
        EXPECT_EQ(back != nullptr, size >= needed) << size;
        AtrDestroyNode(back);
    }
    // The first five patches must stop the read. The last two damage only the string table, and
    // the tree survives with empty names. For the oversized values, 0x7FFFFFF0 plus the 48-byte
    // header is 0x80000020, which is negative as a signed 32-bit number, so a check on a signed
    // sum would accept it.
    struct Patch {
        const char* what;
        size_t at;
        uint32_t value;
        const char* tree; // "null" for no tree
    } patches[] = {
        {"wrong tag", 0, 0x41545243, "null"},
        {"compiled header size", 8, 32, "null"},
        {"data size past the image", 4, 0x7FFFFFF0, "null"},
        {"stream size past the payload", 36, 0x7FFFFFF0, "null"},
        {"no node at the start", 48, 0x0008, "null"},
        {"strings outside the table count", 44, 0, ""},
        {"string table cut to nothing", 40, 0, ""},
    };
    for (const Patch& p : patches) {
        std::vector<uint8_t> copy = image;
        // The record code at the start of the stream is two bytes wide; writing four would also
        // overwrite the name index behind it.
        std::memcpy(copy.data() + p.at, &p.value, p.at == 48 ? 2 : 4);
        AtrConverter reader;
        AtrNode* back = reader.Read(copy.data(), uint32_t(copy.size()));
        if (std::strcmp(p.tree, "null") == 0) {
            EXPECT_EQ(back, nullptr) << p.what;
        } else {
            ASSERT_NE(back, nullptr) << p.what;
            EXPECT_STREQ(back->GetName(), "") << p.what; // absent names read as empty
            EXPECT_STREQ(back->GetFirstAttribute()->GetName(), "") << p.what;
        }
        AtrDestroyNode(back);
    }
    AtrConverter reader;
    EXPECT_EQ(reader.Read(nullptr, 100), nullptr);
    AtrDestroyNode(root);
}

TEST_F(AtrImageTest, NestingIsBoundedAndCapacityIsKept) {
    // The root counts as the first level, so the loop below adds depth - 1 children. Build accepts
    // both depths; the limit applies when reading.
    for (int depth : {ATR_IMAGE_MAX_DEPTH, ATR_IMAGE_MAX_DEPTH + 1}) {
        AtrNode* root = AtrCreateNode(nullptr, "n");
        AtrNode* n = root;
        for (int i = 1; i < depth; ++i) {
            n = AtrCreateChild(n, "n");
        }
        AtrConverter converter;
        ASSERT_EQ(converter.Build(root, false, nullptr, 0), 1);
        std::vector<uint8_t> image = Built(converter);
        AtrConverter reader;
        AtrNode* back = reader.Read(image.data(), uint32_t(image.size()));
        EXPECT_EQ(back != nullptr, depth <= ATR_IMAGE_MAX_DEPTH) << depth;
        EXPECT_EQ(reader.IsFailed(), depth > ATR_IMAGE_MAX_DEPTH) << depth;
        AtrDestroyNode(back);
        AtrDestroyNode(root);
    }
    // The read that went too deep must also have freed the nodes it had already made.
    EXPECT_EQ(heaps.BytesInUse(), 0u);

    AtrNode* root = Make(Trees()[12]);
    AtrConverter converter;
    ASSERT_EQ(converter.Build(root, false, nullptr, 0), 1);
    const uint32_t total = uint32_t(converter.GetImageSize());
    std::vector<uint8_t> buffer(total + 16, 0xCD);
    // One byte too few is refused before anything is written: the fill value 0xCD is still in
    // every byte afterwards.
    EXPECT_EQ(converter.Build(root, false, buffer.data(), total - 1), 0);
    EXPECT_TRUE(converter.IsFailed());
    EXPECT_EQ(converter.GetImage(), nullptr);
    EXPECT_EQ(buffer, std::vector<uint8_t>(total + 16, 0xCD));
    // The earlier failure does not stick, as the same converter succeeds once the buffer holds
    // exactly total bytes. The 16 spare bytes behind them reveal a write past the end.
    EXPECT_EQ(converter.Build(root, false, buffer.data(), total), 1);
    EXPECT_EQ(0, std::memcmp(buffer.data(), converter.GetImage(), total));
    EXPECT_EQ(buffer[total], 0xCD);
    for (const TreeCase& c : Trees()) {
        AtrNode* t = Make(c);
        EXPECT_GE(AtrEstimateImageSize(t), uint32_t(AtrConverter().Build(t, false, nullptr, 0))) << c.what;
        AtrDestroyNode(t);
    }
    AtrDestroyNode(root);
}

class AtrImageFileTest : public atrtest::FileTest {};

TEST_F(AtrImageFileTest, ImagesGoToFilesAndBack) {
    AtrNode* root = AtrCreateNode(nullptr, "A");
    root->AddStringData("line");
    // The file is written scrambled, yet both ways of loading it give the plain tree without being
    // told.
    ASSERT_NE(AtrWriteImageFile(root, Path("a.atr").c_str(), true, nullptr, 0), 0);
    uint32_t size = 0;
    AtrNode* back = AtrLoadImageFile(Path("a.atr").c_str(), &size);
    EXPECT_EQ(Dump(back), "A[T\"line\"]");
    EXPECT_EQ(size, ReadBack("a.atr").size());
    AtrDestroyNode(back);
    AtrConverter converter;
    back = converter.ReadFile(Path("a.atr").c_str());
    EXPECT_EQ(Dump(back), "A[T\"line\"]");
    AtrDestroyNode(back);
    // size still holds the length from the earlier load, so the 0 checked next must come from this
    // failed call.
    EXPECT_EQ(AtrLoadImageFile(Path("none.atr").c_str(), &size), nullptr);
    EXPECT_EQ(size, 0u);
    WriteFile("empty.atr", "");
    EXPECT_EQ(AtrLoadImageFile(Path("empty.atr").c_str(), &size), nullptr);
    AtrDestroyNode(root);
}
