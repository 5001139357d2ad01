/*
 * Parses a markup-like text into attribute trees, writes trees back as text, and checks both
 * directions against exact strings. A parse yields the first node of a chain of siblings, so
 * results are dumped and destroyed as chains. Failed parses give null, an error line in Shift_JIS
 * with the line number, and no leftover nodes. Named constants can be loaded from C enum text
 * beforehand and then stand for integers. The last test takes the same steps through files and
 * environment paths.
 */
#include "utility/atre/atr_text.h"

#include "atr_file_testing.h"
#include "atr_testing.h"
#include "lwk_test_heap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using atrtest::DumpChain;

namespace {

class AtrTextTest : public ::testing::Test {
protected:
    // Builds the full error text the parser is expected to give, with the line number in front and
    // a newline at the end. The letter s belongs to the Shift_JIS text: it is the second byte
    // behind 0x8D.
    std::string Line(int line, const std::string& message) {
        return "[" + std::to_string(line) + "\x8Ds\x96\xDA] : " + message + "\n";
    }
    lwktest::ScopedHeaps heaps;
};

// The literal is split before B because a hex escape takes in every hex digit that follows, so
// \x81B would be one number and not the two bytes 0x81 and B. The other Shift_JIS texts are split
// for the same reason.
const std::string kBadToken = "\x83g\x81[\x83N\x83\x93\x82\xAA\x95s\x90\xB3\x82\xC5\x82\xB7\x81"
                              "B";
const std::string kBadEnd = "\x95s\x90\xB3\x82\xC8\x8FI\x97\xB9\x81"
                            "B";

} // namespace

TEST_F(AtrTextTest, ReadsElementsAttributesDataAndComments) {
    // Numbers end at the first character that does not fit: 12abc gives 12, and 1x gives 1. Of the
    // flag word 0x19 only 0x1 remains, since 0x10 and 0x8 mark comment and declaration elements
    // and are dropped from an ordinary one.
    struct Case {
        const char* text;
        const char* tree;
    } cases[] = {
        {"<a x = 1, y = \"q\">5, 2.5, \"t\"</a>", "a{x=S1,y=T\"q\"}[S5,F2.5,T\"t\"]"},
        {"<a/>", "a"},
        {"<a></a>", "a"},
        {"< a >\n</ a >", "a"},
        {"<!--note-->", "#10[T\"note\"]"},
        {"<!---->", "#10[T\"\"]"},
        {"// line\n<a/> /* block\n */ 'quote comment\n<b/>", "a | b"},
        {"<a>12abc </a>", "a[S12]"},
        {"<a>-3, +.5, 0x1F, 1x</a>", "a[S-3,F0.5,S31,S1]"},
        {"<a x = 1/></a>", "a{x=T\"1/\"}"}, // a value runs up to the tag end when a mark follows it
        {"<a t = \"xATR_TEXT_DQy\"/>", "a{t=T\"x\"y\"}"},
        {"<a t = \"\x93"
         "ATR_TEXT_DQ\"/>",
         "a{t=T\"\x93\"\"}"}, // behind a lead byte too
        {"<a>hello world\n</a>", "a[T\"hello world\n\"]"},
        {"<a>\"two\nlines\ttab\"</a>", "a[T\"two\nlines\ttab\"]"},
        {"<a f = 2.0, g = -0.25, h = \"1.5\"/>", "a{f=F2,g=F-0.25,h=T\"1.5\"}"},
        {"<a ATR_NODE_FLAG = 0x101 />", "a#101"},
        {"<a ATR_NODE_FLAG = 0x19 />", "a#1"}, // not the flags of another element kind
        {"<a ATR_NODE_FLAG = 1><b /></a>", "a#1(b)"}, // children do not take the record bit
        {"<a>\"crlf\r\n\", bare\r\n</a>", "a[T\"crlf\r\n\",T\"bare\r\n\"]"},
        {"<?xml version = \"1.0\" ?>\n<a/>", "xml#8{version=T\"1.0\"} | a"},
        {"<a><b><c/></b><d>1</d></a>", "a(b(c) d[S1])"},
        {"<a x = 1 b = 2 />", "a{x=S1,b=S2}"},
        {"", "null"},
    };
    for (const Case& c : cases) {
        AtrParser parser;
        AtrNode* tree = parser.ParseText(c.text);
        EXPECT_EQ(DumpChain(tree), c.tree) << c.text;
        // An empty text also gives null, so the empty error text is what tells it from a failed
        // parse.
        EXPECT_STREQ(parser.GetError().GetText(), "") << c.text;
        if (tree) {
            atrtest::KeepSeed("lumwerk_atr_text_fuzz", ("read" + std::to_string(&c - cases)).c_str(), c.text,
                              std::strlen(c.text));
        }
        atrtest::DestroyChain(tree);
    }
    EXPECT_EQ(heaps.BytesInUse(), 0u);
}

TEST_F(AtrTextTest, ConstantsFromTheDefinitionsReadAsIntegers) {
    AtrParser parser;
    // BLUE follows RED = 2 and becomes 3, and the comma before the closing brace is accepted.
    EXPECT_EQ(parser.GetDefinitions()->ReadHeaderText("enum { RED = 2, BLUE, };"), 1);
    // GREEN is not in the enum, so it stays a string, while RED works even as a flag word.
    AtrNode* tree = parser.ParseText("<a v = BLUE, ATR_NODE_FLAG = RED>RED, BLUE GREEN</a>");
    EXPECT_EQ(DumpChain(tree), "a#2{v=S3}[S2,S3,T\"GREEN\"]");
    atrtest::DestroyChain(tree);
}

TEST_F(AtrTextTest, ErrorsCarryTheirLineAndShiftJisText) {
    // The message names the element still open first, then the one being closed. With nothing
    // open, as for a lone closing tag, the first name is _ATR_ROOT.
    const std::string close_order =
        "b\x82\xAA\x95\xC2\x82\xB6\x82\xE7\x82\xEA\x82\xE9\x91O\x82\xC9"
        "a\x82\xAA\x95\xC2\x82\xB6\x82\xE7\x82\xEA\x82\xC4\x82\xA2\x82\xDC\x82\xB7\x81"
        "B";
    std::string deep;
    // One opening tag per line, so the tag that exceeds the limit is on line ATR_TEXT_MAX_DEPTH +
    // 1, which is the line the error must name.
    for (int i = 0; i < ATR_TEXT_MAX_DEPTH + 1; ++i) {
        deep += "<n>\n";
    }
    // A text that stops inside an element gets one of two messages, depending on what came last:
    // kBadEnd after the number 5, kBadToken after the bare word abc.
    struct Case {
        std::string text;
        std::string error;
    } cases[] = {
        {"<a>\n<b>\n</a>", Line(3, close_order)},
        {"<a>\n\x82\xA0</a>", Line(2, kBadToken)}, // Shift_JIS outside quotes
        {"<a>\nabc", Line(2, kBadToken)},
        {"<a>\n\n5", Line(3, kBadEnd)},
        {"<a x = >", Line(1, kBadToken)},
        {"<a x = 1", Line(1, kBadEnd)},
        {"<a>\"open", Line(1, kBadToken)},
        {"<a>\"bad\x01\"</a>", Line(1, kBadToken)},
        {"<a>bad\x01</a>", Line(1, kBadToken)},
        {"<a>5bad\x01</a>", Line(1, kBadToken)},
        {"<!-- open", Line(1, kBadEnd)},
        {"<>", Line(1, kBadToken)},
        {"</a>", Line(1, "_ATR_ROOT\x82\xAA\x95\xC2\x82\xB6\x82\xE7\x82\xEA\x82\xE9\x91O\x82\xC9"
                         "a"
                         "\x82\xAA\x95\xC2\x82\xB6\x82\xE7\x82\xEA\x82\xC4\x82\xA2\x82\xDC\x82\xB7\x81"
                         "B")},
        {"<a>\n<b/>", Line(2, kBadEnd)}, // an element left open
        {"<a>\n>", Line(2, kBadToken)},
        {"@", Line(1, kBadToken)},
        {deep, Line(ATR_TEXT_MAX_DEPTH + 1, kBadToken)},
    };
    for (const Case& c : cases) {
        AtrParser parser;
        EXPECT_EQ(parser.ParseText(c.text.c_str()), nullptr) << c.text;
        EXPECT_EQ(std::string(parser.GetError().GetText()), c.error) << c.text;
        EXPECT_TRUE(parser.IsFailed());
    }
    // Checked after all failures, so nodes built before an error must have been freed by the
    // parser.
    EXPECT_EQ(heaps.BytesInUse(), 0u);

    // The deepest nesting allowed still reads.
    std::string ok;
    for (int i = 0; i < ATR_TEXT_MAX_DEPTH; ++i) {
        ok += "<n>";
    }
    // The closing tags are needed, as an element left open is an error by itself.
    for (int i = 0; i < ATR_TEXT_MAX_DEPTH; ++i) {
        ok += "</n>";
    }
    AtrParser parser;
    AtrNode* tree = parser.ParseText(ok.c_str());
    EXPECT_NE(tree, nullptr) << parser.GetError().GetText();
    atrtest::DestroyChain(tree);
}

TEST_F(AtrTextTest, WritesTheLiteralsAndReadsItsOwnTextBack) {
    AtrNode* a = AtrCreateNode(nullptr, "a");
    a->SetFlagWord(0x100);
    a->AddIntAttribute("x", 1);
    a->AddFloatAttribute("f", 2.0f);
    a->AddFloatAttribute("g", 2.5f);
    a->AddStringAttribute("s", "q\"");
    // 0x93 is a lead byte in Shift_JIS, yet the quote behind it must still be replaced, or it
    // would end the value when read back.
    a->AddStringAttribute("lead", "\x93\"");
    // Text has no form for a buffer, so it is written as 0, and the unsigned 7 loses its type;
    // both read back as signed integers.
    a->AddBufferAttribute("b", "zz", 2);
    a->AddUIntAttribute("u", 7);
    a->AddIntData(5);
    a->AddFloatData(2.5f);
    a->AddFloatData(-3.0f);
    a->AddStringData("t");
    AtrCreateChild(a, "b");
    AtrNode* comment = AtrCreateChild(a, nullptr);
    comment->SetFlagWord(ATR_NODE_COMMENT);
    comment->AddStringData("note");
    AtrNode* next = a->AddNextNew("z");
    next->AddIntData(-1);

    // A whole float keeps one decimal (2.0), so that it reads back as a float and not as the
    // integer 2; others get six. The sibling z is written too, although only a is passed in.
    const char* expected =
        "<a ATR_NODE_FLAG = 256, x = 1, f = 2.0, g = 2.500000, s = \"qATR_TEXT_DQ\", lead = \"\x93"
        "ATR_TEXT_DQ\", b = 0, u = 7>\n"
        "\t5,\n"
        "\t2.500000,\n"
        "\t-3.0,\n"
        "\t\"t\",\n"
        "\t<b />\n"
        "\t<!--note-->\n"
        "</a>\n"
        "<z>\n"
        "\t-1,\n"
        "</z>\n";
    AtrParser parser;
    const LwString text = parser.WriteText(a, false);
    EXPECT_STREQ(text.GetText(), expected);
    AtrNode* back = parser.ParseText(text.GetText());
    ASSERT_NE(back, nullptr) << parser.GetError().GetText();
    EXPECT_EQ(DumpChain(back), "a#100{x=S1,f=F2,g=F2.5,s=T\"q\"\",lead=T\"\x93\"\",b=S0,u=S7}[S5,F2.5,F-3,"
                               "T\"t\"](b #10[T\"note\"]) | z[S-1]");
    // The trees differ in the types of b and u, but writing the second one gives the same text
    // again.
    EXPECT_STREQ(parser.WriteText(back, false).GetText(), expected);
    atrtest::KeepSeed("lumwerk_atr_text_fuzz", "written", text.GetText(), size_t(text.GetLength()));

    // The declared form: a declaration line and quoted values.
    AtrNode* one = AtrCreateNode(nullptr, "e");
    one->AddIntAttribute("x", 1);
    one->AddFloatAttribute("f", 2.0f);
    // The declared form quotes the numbers, leaves out the commas between attributes and writes
    // 2.0 with six decimals.
    EXPECT_STREQ(parser.WriteText(one, true).GetText(),
                 "<?xml version=\"1.0\" encoding=\"Shift_JIS\" ?>\n<e x = \"1\" f = \"2.000000\" />\n");
    EXPECT_STREQ(AtrParser::WriteElementLine(one, false).GetText(), "<e x = 1, f = 2.0/>\n");
    // A declaration node in the tree gets its encoding instead of the line.
    AtrNode* decl = AtrCreateNode(nullptr, "xml");
    decl->SetFlagWord(ATR_NODE_DECL);
    decl->AddStringAttribute("version", "1.0");
    EXPECT_STREQ(parser.WriteText(decl, true).GetText(),
                 "<?xml version = \"1.0\" encoding = \"Shift_JIS\" ?>\n");
    AtrDestroyNode(decl);
    AtrDestroyNode(one);
    // Both trees have z as a sibling of the first node, and destroying the first node alone would
    // leave it behind.
    atrtest::DestroyChain(back);
    atrtest::DestroyChain(a);
}

TEST_F(AtrTextTest, ParsingUnderAParentAppendsOnlyWholeTexts) {
    AtrNode* parent = AtrCreateNode(nullptr, "p");
    AtrCreateChild(parent, "old");
    AtrParser parser;
    EXPECT_NE(parser.ParseText("<a/><b/>", parent), nullptr);
    // c is complete but d stays open, so the whole text is refused and c is not appended either.
    // The nodes from the earlier parse stay.
    EXPECT_EQ(parser.ParseText("<c/><d>", parent), nullptr);
    EXPECT_EQ(atrtest::Dump(parent), "p(old a b)");
    atrtest::ExpectSound(parent);
    AtrDestroyNode(parent);
}

class AtrTextFileTest : public atrtest::FileTest {};

TEST_F(AtrTextFileTest, FilesAndHeadersGoThroughTheEnvironmentPath) {
    WriteFile("defs.h", "enum Colours { RED = 1, GREEN = RED << 1 };\n");
    WriteFile("in.txt", "<a c = GREEN>RED</a>\n");
    WriteFile("bad.txt", "<a>\n<b></a>\n");
    // Must be set before the first read below, which finds its files through this variable. The
    // two paths there use a backslash and a slash, and both work.
    setenv("ATR_TEST_DIR", dir.c_str(), 1);
    LwString error;
    AtrNode* tree = AtrReadTextFile("%ATR_TEST_DIR%\\in.txt", "%ATR_TEST_DIR%/defs.h", &error);
    EXPECT_EQ(atrtest::DumpChain(tree), "a{c=S2}[S1]");
    EXPECT_EQ(AtrReadTextFile(Path("bad.txt").c_str(), nullptr, &error), nullptr);
    // Eleven bytes are compared: two for the bracket and line number, four of Shift_JIS, and five
    // up to the name b.
    EXPECT_EQ(std::string(error.GetText()).substr(0, 11), "[2\x8Ds\x96\xDA] : b");
    EXPECT_EQ(AtrReadTextFile(Path("none.txt").c_str(), nullptr, &error), nullptr);
    ASSERT_EQ(AtrWriteTextFile(tree, Path("out.txt").c_str()), 1);
    // The constant names are not kept in the tree, so GREEN, which is 1 << 1, comes out as 2 and
    // RED as 1.
    EXPECT_EQ(ReadBack("out.txt"), "<a c = 2>\n\t1,\n</a>\n");
    AtrParser parser;
    AtrNode* back = parser.ReadFile(Path("out.txt").c_str());
    EXPECT_EQ(atrtest::DumpChain(back), "a{c=S2}[S1]");
    EXPECT_EQ(parser.GetSize(), int(ReadBack("out.txt").size()));
    EXPECT_EQ(parser.ReadDefinitions(Path("none.h").c_str()), 1); // nothing to read changes nothing
    // Parses text from memory, but still takes its constants from a header file.
    AtrNode* memory = AtrParseTextMemory("<m v = RED />", Path("defs.h").c_str());
    EXPECT_EQ(atrtest::DumpChain(memory), "m{v=S1}");
    atrtest::DestroyChain(memory);
    atrtest::DestroyChain(back);
    atrtest::DestroyChain(tree);
    unsetenv("ATR_TEST_DIR");
}
