/*
 * Tests the compiler that lays instance nodes out as binary structures described by template
 * nodes. Most tests parse both trees from text, compile them and read the image back as raw words
 * at offsets worked out from the member sizes. At() turns a node into its place in the image, and
 * Offsets() lists the slots that hold references. The trees belong to the fixture, so a test that
 * reads several pairs destroys each pair and clears the pointers before the next Read.
 */
#include "utility/atre/atr_compiler.h"

#include "common/lwk_chunk.h"
#include "oxmere/ox_rel32.h"
#include "utility/atre/atr_text.h"

#include "atr_file_testing.h"
#include "atr_testing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Copies the bytes instead of casting the pointer, because members are packed without alignment:
// one test reads a word at offset 38 of a structure.
uint32_t Word(const uint8_t* p, size_t at) {
    uint32_t v;
    std::memcpy(&v, p + at, 4);
    return v;
}

class AtrCompilerTest : public atrtest::FileTest {
protected:
    void TearDown() override {
        atrtest::DestroyChain(templates);
        atrtest::DestroyChain(instances);
        // The byte order is set by a free function, outside the compiler object, so a test that
        // stops early in big-endian mode would otherwise pass it on to the next one.
        AtrSetOutputBigEndian(false);
        atrtest::FileTest::TearDown();
    }
    // Templates and instances from text; the templates are the children of one root.
    void Read(const std::string& templ, const std::string& inst) {
        AtrParser parser;
        // The wrapper element is needed because the compiler is given one root and finds the
        // structure templates among its children.
        templates = parser.ParseText(("<Templates>" + templ + "</Templates>").c_str());
        ASSERT_NE(templates, nullptr) << parser.GetError().GetText();
        instances = parser.ParseText(inst.c_str());
        ASSERT_NE(instances, nullptr) << parser.GetError().GetText();
    }
    // Offset of the node's structure from the image start, or 0 for a node that was not compiled.
    // The two cannot be confused, since the chunk header fills the start of the image. Ask again
    // after each Compile, as the addresses are those of the latest image.
    uint32_t At(const AtrNode* node) const {
        return node->GetCompiledAddress()
                   ? uint32_t(static_cast<const uint8_t*>(node->GetCompiledAddress()) - compiler.GetImage())
                   : 0;
    }
    std::vector<uint32_t> Offsets() const {
        const uint8_t* image = compiler.GetImage();
        // Word 8 holds the header size and word 4 the data size, so their sum is where the chunk
        // with the reference list begins. Its own list starts after another 32 bytes.
        const uint8_t* pof = image + Word(image, 8) + Word(image, 4);
        EXPECT_EQ(LwkChunkGetTag(pof), LWK_CHUNK_TAG_POF0);
        std::vector<uint32_t> offsets(256);
        const int n = LwkPofReadList(pof + 32, offsets.data(), 256);
        // A result of zero or below leaves an empty list, so the comparison in the test fails
        // instead of the resize.
        offsets.resize(size_t(n > 0 ? n : 0));
        return offsets;
    }

    AtrNode* templates = nullptr;
    AtrNode* instances = nullptr;
    AtrCompiler compiler;
};

} // namespace

// The structure begins at 32, behind the chunk header: a at 32, the reference to s at 36, f at 40.
// It ends at 44, and the next multiple of 32 puts the text at 64. Only slot 36 holds a reference,
// so it is the whole list. The value of f comes from a child node, the others from attributes.
TEST_F(AtrCompilerTest, AStructureWithItsTextAndOneOffset) {
    Read("<T><Member type = \"SINT\", name = \"a\", size = 4 />"
         "<Member type = \"STRING\", name = \"s\" />"
         "<Member type = \"FLOAT\", name = \"f\", size = 4 /></T>",
         "<T a = -5, s = \"hi\"><f>1.5,</f></T>");
    ASSERT_EQ(compiler.Compile(instances, templates, false, 32), 1) << compiler.GetError().GetText();
    const uint8_t* image = compiler.GetImage();
    EXPECT_EQ(LwkChunkGetTag(image), LWK_TAG('A', 'T', 'R', 'B'));
    EXPECT_EQ(Word(image, 8), 32u);
    EXPECT_EQ(At(instances), 32u);
    EXPECT_EQ(int32_t(Word(image, 32)), -5);
    EXPECT_EQ(Word(image, 36), 64u); // the text after the structures, padded to 32
    float f;
    std::memcpy(&f, image + 40, 4);
    EXPECT_EQ(f, 1.5f);
    EXPECT_STREQ(reinterpret_cast<const char*>(image + 64), "hi");
    EXPECT_EQ(Offsets(), std::vector<uint32_t>({36}));
    EXPECT_EQ(compiler.GetImageSize() % 32, 0u);
    EXPECT_EQ(LwkChunkGetTag(image + compiler.GetImageSize() - 32), LWK_CHUNK_TAG_END);
    EXPECT_EQ(LwkChunkCheckContainer(image, compiler.GetImageSize()), 1);

    // Shared texts, compiles that repeat themselves, and a big-endian form.
    const std::vector<uint8_t> first(image, image + compiler.GetImageSize());
    // The first image was copied because compiling again replaces it. Equal bytes show that what a
    // compile leaves behind in the nodes and the compiler does not leak into the next one.
    ASSERT_EQ(compiler.Compile(instances, templates, false, 32), 1);
    EXPECT_EQ(std::vector<uint8_t>(compiler.GetImage(), compiler.GetImage() + compiler.GetImageSize()),
              first);
    AtrSetOutputBigEndian(true);
    ASSERT_EQ(compiler.Compile(instances, templates, false, 32), 1);
    // -5 is 0xFFFFFFFB; stored high byte first it is FF FF FF FB, which a little-endian machine
    // reads back as 0xFBFFFFFF.
    EXPECT_EQ(Word(compiler.GetImage(), 32), 0xFBFFFFFFu);
    AtrSetOutputBigEndian(false);
}

// Offsets in the structure: a 0, b 4, ang 8 to 27, c 28, u 32, small 36, fx 38. The two-byte
// member is followed directly by fx, with no padding.
TEST_F(AtrCompilerTest, SharedTextsAnglesAndColours) {
    Read("<T><Member type = \"STRING\", name = \"a\" /><Member type = \"STRING\", name = \"b\" />"
         "<Member type = \"FLOAT\", name = \"ang\", size = 4, convert = \"LWK_DEG_ANG\", array = 5 />"
         "<Member type = \"COLOR_ARGB\", name = \"c\", size = 4 />"
         "<Member type = \"UINT\", name = \"u\", size = 4, convert = \"LWK_COLOR_SWAP\" />"
         "<Member type = \"SINT\", name = \"small\", size = 2, default = -2 />"
         "<Member type = \"FLOAT\", name = \"fx\", size = 4 /></T>",
         "<T a = \"same\", b = \"same\", c = 0x80FF0000, u = 0x80FF0000, fx = 1.5>"
         "<ang>90.0, 450.0, 45.0, 360.0, 720.0</ang></T>");
    // Both members get 0x80FF0000. The expected values for u are those of a colour whose bytes are
    // reversed first, to 0x0000FF80, and then converted by the mode: in mode 2, which exchanges
    // red and blue, that gives 0x0080FF00. Split as 5, 5, 5 and 1 bits, the mode 3 value 0x07DE is
    // 0, 31, 15 and 0, where 15 is 128 x 31 / 255 rounded down.
    struct Colour {
        int mode;
        uint32_t argb;
        uint32_t swapped;
    } colours[] = {
        {0, 0x0000FF80u, 0x80FF0000u},
        {1, 0x80FF0000u, 0x0000FF80u},
        {2, 0x800000FFu, 0x0080FF00u},
        {3, 0xF800u, 0x07DEu},
    };
    for (const Colour& c : colours) {
        compiler.SetColorFormat(c.mode);
        ASSERT_EQ(compiler.Compile(instances, templates, false, 16), 1) << compiler.GetError().GetText();
        const uint8_t* s = compiler.GetImage() + At(instances);
        EXPECT_EQ(Word(s, 0), Word(s, 4)); // one copy of "same"
        // A full turn is 65536, so 90 degrees is 16384 and 45 is 8192. 450 loses one turn and
        // equals 90. Exactly 360 stays 65536, while 720 comes out as 0.
        const uint32_t angles[] = {16384, 16384, 8192, 65536, 0};
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(Word(s, 8 + 4 * size_t(i)), angles[i]) << i;
        }
        EXPECT_EQ(Word(s, 28), c.argb) << c.mode;
        EXPECT_EQ(Word(s, 32), c.swapped) << c.mode;
        EXPECT_EQ(uint16_t(Word(s, 36)), 0xFFFEu); // the default, in two bytes
        // Both slots are listed although they share one text: the list is of places that hold
        // references, not of targets.
        EXPECT_EQ(Offsets(), std::vector<uint32_t>({At(instances), At(instances) + 4}));
    }
    compiler.SetColorFormat(3);
    EXPECT_EQ(compiler.ConvertColor(0xFFFFFFFFu), 0xFFFFu); // full channels stay full
    compiler.SetColorFormat(0);
    compiler.SetFixedBits(8);
    ASSERT_EQ(compiler.Compile(instances, templates, false, 16), 1);
    // With 8 fraction bits the float member is stored as an integer: 1.5 x 256 = 384.
    EXPECT_EQ(Word(compiler.GetImage() + At(instances), 38), 384u); // 1.5 in 24.8
}

// N is eight members of four bytes, so the slots are id 0, prev 4, next 8, child 12, last 16,
// named 20, file 24 and data 28. The tree mixes direct children, a parameter array, a child found
// by its ATRC_NAME, a file child and nodes with flag 256, which get no structure and which no link
// may reach.
TEST_F(AtrCompilerTest, LinksReachTheirTargets) {
    WriteFile("f.bin", "file bytes");
    const std::string file = Path("f.bin");
    Read("<N><Member type = \"SINT\", name = \"id\", size = 4 />"
         "<Member type = \"POINTER\", name = \"prev\", link = \"PREV\" />"
         "<Member type = \"POINTER\", name = \"next\", link = \"NEXT\" />"
         "<Member type = \"POINTER\", name = \"child\", link = \"CHILD\" />"
         "<Member type = \"POINTER\", name = \"last\", link = \"LAST\" />"
         "<Member type = \"POINTER\", name = \"named\", link = \"NAME\" />"
         "<Member type = \"POINTER\", name = \"file\", link = \"FILE\" />"
         "<Member type = \"POINTER\", name = \"data\", link = \"DATA\" /></N>"
         "<X><Member type = \"SINT\", name = \"v\", size = 4 /></X>",
         "<N id = 0><N id = 1 /><N id = 2><N id = 3 /></N>"
         "<P AFE_TYPE = \"PARAM_ARRAY\"><N id = 4 /><N id = 5 /><N id = 6, ATR_NODE_FLAG = 256 /></P>"
         "<X ATRC_NAME = \"named\", v = 9 />"
         "<file ATRC_FILE = \"" +
             file + "\" /><N id = 7, ATR_NODE_FLAG = 256 /></N>");
    // The bytes for the DATA link are attached from code, as a buffer attribute with the name of
    // the member.
    instances->AddBufferAttribute("data", "xyz", 3);
    ASSERT_EQ(compiler.Compile(instances, templates, false, 32), 1) << compiler.GetError().GetText();
    const uint8_t* image = compiler.GetImage();
    AtrNode* n1 = instances->ChildAt(0);
    AtrNode* n2 = instances->ChildAt(1);
    AtrNode* n3 = n2->ChildAt(0);
    AtrNode* p = instances->ChildAt(2);
    AtrNode* n4 = p->ChildAt(0);
    AtrNode* n5 = p->ChildAt(1);
    AtrNode* x = instances->ChildAt(3);
    EXPECT_EQ(p->ChildAt(2)->GetCompiledAddress(), nullptr); // ignored
    EXPECT_EQ(instances->ChildAt(5)->GetCompiledAddress(), nullptr);
    struct Link {
        const char* what;
        AtrNode* from;
        // Byte offset of the link member inside the structure of `from`; `to` is an image offset,
        // with 0 for a link that finds nothing.
        size_t slot;
        uint32_t to;
    } links[] = {
        {"root prev", instances, 4, 0},
        {"root next", instances, 8, 0},
        {"root child", instances, 12, At(n1)},
        {"root last", instances, 16, At(n5)},
        {"root named", instances, 20, At(x)},
        {"n1 next", n1, 8, At(n2)},
        {"n2 prev", n2, 4, At(n1)},
        {"n2 child", n2, 12, At(n3)},
        {"n4 next", n4, 8, At(n5)},
        {"n5 prev", n5, 4, At(n4)},
        {"n5 next past an ignored one", n5, 8, 0},
    };
    for (const Link& l : links) {
        EXPECT_EQ(Word(image, At(l.from) + l.slot), l.to) << l.what;
    }
    // The first child follows its parent directly, after the parent's 32 bytes.
    EXPECT_EQ(At(n1), At(instances) + 32);
    EXPECT_EQ(Word(image, At(x)), 9u);
    const uint32_t file_at = Word(image, At(instances) + 24);
    const uint32_t data_at = Word(image, At(instances) + 28);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image + file_at), 10), "file bytes");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image + data_at), 3), "xyz");
    EXPECT_EQ(data_at % 32, 0u);
    // Buffers come before files: the 3 bytes of "xyz" are padded to 32 and the file contents start
    // right behind.
    EXPECT_EQ(file_at, data_at + 32);
    EXPECT_EQ(Word(image, At(n1) + 24), 0u); // no file child: no reference

    // Every reference is listed, and the rebased image reaches the same targets.
    std::vector<uint8_t> copy(image, image + compiler.GetImageSize());
    // Targets are taken from the untouched image, since rebasing rewrites the slots of the copy in
    // place and the plain offsets are gone afterwards.
    const std::vector<uint32_t> offsets = Offsets();
    std::vector<uint32_t> targets;
    for (uint32_t at : offsets) {
        EXPECT_NE(Word(image, at), 0u) << at;
        targets.push_back(Word(image, at));
    }
    // The ten are child, last, named, file and data of the root, then n1 next, n2 prev, n2 child,
    // n4 next and n5 prev. Links without a target stay zero and are not listed.
    EXPECT_EQ(offsets.size(), 10u);
    EXPECT_EQ(LwkChunkCheckContainer(copy.data(), copy.size()), 1);
    EXPECT_EQ(LwkPofCheck(copy.data(), nullptr, true), 1);
    ASSERT_EQ(LwkPofRebase(copy.data(), nullptr), 1);
    for (size_t i = 0; i < offsets.size(); ++i) {
        const auto* slot = reinterpret_cast<const Rel32<void>*>(copy.data() + offsets[i]);
        EXPECT_EQ(slot->get(), copy.data() + targets[i]) << offsets[i];
    }
}

// Covers members whose place or value depends on others: a structure nested by name, an element
// count, an array of open length and indexes into a separate pack of files. Member sizes of one
// and two bytes let the whole layout be compared as a short byte string.
TEST_F(AtrCompilerTest, NestedArraysFlagsAndFilesByIndex) {
    WriteFile("a.bin", "aaaaa");
    WriteFile("b.bin", "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb");
    Read("<T><Member type = \"SINT\", name = \"a\", size = 1 /><Member type = \"V\", name = \"pos\" />"
         "<Member type = \"ARRAY_SIZE\", name = \"n\", size = 2, array = \"items\" />"
         "<Member type = \"E\", name = \"items\", array = -1 />"
         "<Member type = \"UINT\", name = \"vals\", size = 1, array = 3 /></T>"
         "<V><Member type = \"SINT\", name = \"x\", size = 1 /><Member type = \"SINT\", name = \"y\", size = "
         "1 /></V>"
         "<E><Member type = \"SINT\", name = \"e\", size = 1 /></E>"
         "<LwFileData><Member type = \"FILE_INDEX\", name = \"i\", size = 4 />"
         "<Member type = \"FILE_SIZE\", name = \"s\", size = 4 /></LwFileData>",
         "<T a = 1><V ATRC_NAME = \"pos\", x = 2, y = 3 /><items><E e = 4 /><E e = 5, ATR_NODE_FLAG = 256 />"
         "<E e = 6, ATR_NODE_FLAG = 512 /><E e = 7 /></items><vals>8, 9</vals>"
         "<LwFileData ATRC_FILE = \"" +
             Path("a.bin") +
             "\", uSize = 0 />"
             "<LwFileData ATRC_FILE = \"" +
             Path("b.bin") +
             "\" />"
             "<LwFileData ATRC_FILE = \"" +
             Path("a.bin") +
             "\" />"
             "<LwFileData ATRC_FILE = \"" +
             Path("none.bin") + "\", ATR_NODE_FLAG = 2048 /></T>");
    ASSERT_EQ(compiler.Compile(instances, templates, false, 16), 1) << compiler.GetError().GetText();
    const uint8_t* s = compiler.GetImage() + At(instances);
    // In order: a = 1, pos = 2 and 3, n = 2 in two bytes, vals = 8, 9 and a zero for the missing
    // third value, then the items 4 and 7. The array of size -1 takes no room at its own position;
    // its elements come after the last fixed member. Items 5 and 6 carry flags 256 and 512 and are
    // neither stored nor counted.
    const uint8_t expected[] = {1, 2, 3, 2, 0, 8, 9, 0, 4, 7};
    EXPECT_EQ(std::vector<uint8_t>(s, s + sizeof expected),
              std::vector<uint8_t>(expected, expected + sizeof expected));
    EXPECT_EQ(At(instances->ChildAt(0)), At(instances) + 1); // laid out in place, once
    AtrNode* files = instances->ChildAt(3);
    // The second mention of a.bin reuses entry 0, so four nodes make three entries. The file that
    // does not exist, allowed by flag 2048, still takes entry 2.
    const uint32_t indexes[] = {0, 1, 0, 2};
    // Sizes are rounded up to the alignment of 16 given to Compile: the five bytes of a.bin count
    // as 16. The absent file has size 0.
    const uint32_t sizes[] = {16, 48, 16, 0};
    for (int i = 0; i < 4; ++i) {
        const uint8_t* f = compiler.GetImage() + At(files);
        EXPECT_EQ(Word(f, 0), indexes[i]) << i;
        EXPECT_EQ(Word(f, 4), sizes[i]) << i;
        files = files->GetNext();
    }
    // The compiler also writes the size back into the instance: uSize was 0 in the text.
    EXPECT_EQ(instances->ChildAt(3)->FindAttribute("uSize")->GetUInt(), 16u);
    LwkFileList* pack = compiler.GetFileList();
    ASSERT_EQ(pack->GetCount(), 3);
    // The entry has no data yet, because compiling only registers the file. GetImage below is what
    // builds the pack, so this check has to come before it.
    EXPECT_EQ(std::string(static_cast<const char*>(pack->EntryData(0)) ? "" : "read at build"),
              "read at build");
    ASSERT_NE(pack->GetImage(), nullptr);
    LwkFileList loaded(pack->GetImage(), pack->GetImageSize());
    // The pack keeps the true length of 5, unlike the rounded size in the structure.
    EXPECT_EQ(std::string(static_cast<const char*>(loaded.EntryData(0)), loaded.EntrySize(0)), "aaaaa");
    EXPECT_EQ(loaded.EntrySize(2), 0u); // the placeholder
    EXPECT_STREQ(loaded.EntryName(2), Path("none.bin").c_str());
}

// Three groups: failures with a message of their own, missing keywords that share one message, and
// failures that leave the text empty. One compiler serves them all, so each case also shows that
// the outcome of the one before is gone.
TEST_F(AtrCompilerTest, FailuresReportTheirMessages) {
    const std::string no_file = Path("none.bin");
    struct Case {
        const char* what;
        std::string templ;
        std::string inst;
        // The whole message, byte for byte. The literals are broken up because a hex escape takes
        // every hex digit that follows: "\x83" and "C" written together would be read as one
        // longer escape.
        std::string error;
    } cases[] = {
        {"nested structure missing",
         "<T><Member type = \"V\", name = \"pos\" /></T><V><Member type = \"SINT\", name = \"x\", size = 4 "
         "/></V>",
         "<T />",
         std::string(ATR_MSG_NO_STRUCTURE).replace(std::string(ATR_MSG_NO_STRUCTURE).find("%s"), 2, "V")},
        {"file link without its file", "<T><Member type = \"POINTER\", name = \"f\", link = \"FILE\" /></T>",
         "<T><f /></T>",
         "\x83"
         "C\x83\x93\x83X\x83^\x83\x93\x83X\x82\xC9 ATRC_NAME \x82\xAA\x8C\xA9\x82\xC2\x82\xA9"
         "\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81"
         "B\n"},
        {"array node missing", "<T><Member type = \"SINT\", name = \"arr\", size = 4, array = 3 /></T>",
         "<T />",
         "\x83"
         "C\x83\x93\x83X\x83^\x83\x93\x83X\x82\xC9\x94z\x97\xF1\x82\xCC\x83m\x81[\x83h[arr]"
         "\x82\xAA\x8C\xA9\x82"
         "\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81"
         "B\n"},
        {"file that does not open", "<T><Member type = \"POINTER\", name = \"f\", link = \"FILE\" /></T>",
         "<T><f ATRC_FILE = \"" + no_file + "\" /></T>",
         "\x83t\x83@\x83"
         "C\x83\x8B " +
             no_file +
             " \x82\xAA\x8AJ\x82\xAF\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5"
             "\x82\xBD\x81"
             "B\n"},
        {"file index without a file name", "<T><Member type = \"FILE_INDEX\", name = \"i\", size = 4 /></T>",
         "<T />",
         "\x83t\x83@\x83"
         "C\x83\x8B\x96\xBC\x82\xCC\x83"
         "A\x83g\x83\x8A\x83r\x83\x85\x81[\x83g\x82\xAA\x8C\xA9\x82"
         "\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81"
         "B\n"},
    };
    for (const Case& c : cases) {
        Read(c.templ, c.inst);
        EXPECT_EQ(compiler.Compile(instances, templates, false, 16), 0) << c.what;
        std::string expected = c.error;
        // This message has two placeholders. The table filled the first with the type, V; the one
        // still left takes the member name.
        if (std::strcmp(c.what, "nested structure missing") == 0) {
            expected.replace(expected.find("%s"), 2, "pos");
        }
        EXPECT_EQ(std::string(compiler.GetError().GetText()), expected) << c.what;
        // A failed compile must not leave the image of an earlier one to be read.
        EXPECT_EQ(compiler.GetImage(), nullptr);
        atrtest::DestroyChain(templates);
        atrtest::DestroyChain(instances);
        // Cleared so that TearDown does not destroy the same chains a second time after the last
        // case.
        templates = instances = nullptr;
    }
    // Builds a member that lacks just the one keyword. A missing link only matters for a POINTER,
    // so that round uses this type and the other two use SINT.
    for (const char* keyword : {"link", "name", "size"}) {
        std::string member =
            "<Member type = \"" + std::string(std::strcmp(keyword, "link") ? "SINT" : "POINTER") + "\"";
        if (std::strcmp(keyword, "name") != 0) {
            member += ", name = \"m\"";
        }
        if (std::strcmp(keyword, "size") != 0) {
            member += ", size = 4";
        }
        Read("<T>" + member + " /></T>", "<T />");
        EXPECT_EQ(compiler.Compile(instances, templates, false, 16), 0) << keyword;
        std::string expected = ATR_MSG_NO_KEYWORD;
        expected.replace(expected.find("%s"), 2, keyword);
        EXPECT_EQ(std::string(compiler.GetError().GetText()), expected) << keyword;
        atrtest::DestroyChain(templates);
        atrtest::DestroyChain(instances);
        templates = instances = nullptr;
    }
    // Failures without a message.
    const char* silent[][2] = {
        {"<T><Member name = \"m\", size = 4 /></T>", "<T />"},
        {"<T><Member type = \"POINTER\", name = \"m\", link = \"ELSEWHERE\" /></T>", "<T />"},
        {"<T><Member type = \"DATA_SIZE\", name = \"m\", size = 4 /></T>", "<T />"},
        {"<T><Member type = \"SINT\", name = \"m\", size = 2000000000, array = 2000000000 /></T>",
         "<T><m /></T>"},
        {"<T><Member type = \"Missing\", name = \"m\" /></T>", "<T />"},
        {"<T />", "<T><!--a comment is skipped--><ATR_X_ /><a ATR_NODE_FLAG = 0 /></T>"},
    };
    // These cover a member without a type, an unknown link, a DATA_SIZE with no array named, a
    // size whose product (4 x 10^18) is far beyond 32 bits, and an unknown type. The last pair is
    // no failure: an empty template accepts an instance whose children it does not describe.
    for (const auto& c : silent) {
        Read(c[0], c[1]);
        const int result = compiler.Compile(instances, templates, false, 16);
        // The one pair expected to succeed is recognised by its template text, so another case
        // with the same empty template would be expected to return 1 as well.
        EXPECT_EQ(result, std::strcmp(c[0], "<T />") == 0 ? 1 : 0) << c[0];
        // The keyword cases before left a message in this compiler, so an empty text also proves
        // that Compile clears it.
        EXPECT_STREQ(compiler.GetError().GetText(), "") << c[0];
        atrtest::DestroyChain(templates);
        atrtest::DestroyChain(instances);
        templates = instances = nullptr;
    }
    EXPECT_EQ(compiler.Compile(nullptr, nullptr, false, 16), 0);
}

// The file form does everything in one call: it compiles, sets the caller's tag and writes the
// file, or hands the message out through the error pointer, which may be null.
TEST_F(AtrCompilerTest, CompiledFilesTakeTheirTag) {
    Read("<T><Member type = \"SINT\", name = \"a\", size = 4 /></T>", "<T a = 3 />");
    ASSERT_NE(AtrCompileFile(instances, templates, Path("out.bin").c_str(), LWK_TAG('A', 'B', 'C', 'D'),
                             nullptr, true),
              0);
    const std::string bytes = ReadBack("out.bin");
    // Stops here on a short file, since the checks below read fixed positions in the header.
    ASSERT_GE(bytes.size(), 64u);
    EXPECT_EQ(bytes.substr(0, 4), "ABCD");
    EXPECT_EQ(Word(reinterpret_cast<const uint8_t*>(bytes.data()), 16), 1u); // scrambled
    LwString error;
    // Built node by node, without the parser: a template T with one FILE_INDEX member, and an
    // instance T that names no file. The fixture does not hold these trees, so the test destroys
    // them itself.
    AtrNode* bad = AtrCreateNode(nullptr, "T");
    AtrNode* none = AtrCreateNode(nullptr, "Templates");
    AtrNode* t = AtrCreateChild(none, "T");
    AtrCreateChild(t, "Member")->AddStringAttribute("type", "FILE_INDEX");
    t->GetFirstChild()->AddStringAttribute("name", "i");
    t->GetFirstChild()->AddIntAttribute("size", 4);
    EXPECT_EQ(AtrCompileFile(bad, none, Path("bad.bin").c_str(), 0, &error, false), 0);
    EXPECT_STREQ(error.GetText(), ATR_MSG_NO_FILE_NAME);
    AtrDestroyNode(bad);
    AtrDestroyNode(none);
}
