/*
 * Runs the integer expression evaluator, the enum header reader, the path helpers and the template
 * builder over tables of inputs with their expected results. Constants enter an AtrDefAnalyzer
 * through AddConstant or ReadHeaderText and are read back by Evaluate and Lookup. A result of 0
 * can be a real value or a failure, so the tests check the analyzer's state beside the number.
 * Node trees are compared as one-line dumps, which covers names, values and order at once. Each
 * table row prints its own input when it fails.
 */
#include "utility/atre/atr_defs.h"
#include "utility/atre/atr_text.h"

#include "atr_testing.h"
#include "lwk_test_heap.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <cstdlib>
#include <string>

namespace {

// The heaps are a fixture member, so they exist before a test body starts and outlast the
// analyzers, strings and parsers local to it. Trees made through AtrCreateNode or ParseText are
// destroyed by hand inside the test.
class AtrDefsTest : public ::testing::Test {
protected:
    lwktest::ScopedHeaps heaps;
};

} // namespace

// Precedence differs from C: in "1 << 2 * 3" the shift goes first, so 4 * 3 gives 12 where C would
// shift by 6 and give 64. Arithmetic wraps at 32 bits, but a zero divisor and INT32_MIN divided by
// -1, whose quotient does not fit, are failures instead of wrapped values.
TEST_F(AtrDefsTest, ExpressionsFollowTheTablePrecedence) {
    struct Case {
        const char* expression;
        // Failing rows expect 0 here, so only ok tells "65536 * 65536", a valid 0, from "7 / 0".
        int32_t value;
        bool ok;
    } cases[] = {
        {"1 + 2 * 3", 7, true},
        {"1 << 2 * 3", 12, true}, // the shift binds tighter
        {"6 - 2 - 1", 3, true},
        {"2 * (1 + 2)", 6, true},
        {"-5", -5, true},
        {"0x10", 16, true},
        {"0X10", 0, true}, // only the lower-case prefix reads as hexadecimal
        {"16U >> 2", 4, true},
        {"-16 >> 2", -4, true}, // arithmetic
        {"1 | 2 & 3", 3, true}, // one level, from the left
        {"1 + 2 | 4 * 2", 11, true},
        {"K * 2 /* c */ + 1 // tail", 21, true},
        {"2147483647 + 1", INT32_MIN, true}, // wraps
        {"65536 * 65536", 0, true},
        {"1 << 33", 2, true}, // low five bits of the count
        {"7 % 3", 1, true},
        {"NOPE + 1", 0, false},
        {"7 / 0", 0, false},
        {"7 % 0", 0, false},
        {"MIN / M1", 0, false},
        {"MIN % M1", 0, false},
        {"MIN / 1", INT32_MIN, true},
        {"1 = 2", 0, false},
        {"1 < 2", 0, false},
        {"!1", 0, false},
        {"(1 + 2", 0, false},
        {"1 + 2)", 0, false},
        {"", 0, false},
        {"1 2", 0, false},
    };
    // A fresh analyzer for each row keeps one failure from colouring the next. MIN and M1 are
    // constants because the two operands of the overflowing division are then plain names.
    for (const Case& c : cases) {
        AtrDefAnalyzer defs;
        defs.AddConstant("K", 3);
        defs.AddConstant("K", 10); // the later one hides the earlier
        defs.AddConstant("MIN", INT32_MIN);
        defs.AddConstant("M1", -1);
        EXPECT_EQ(defs.Evaluate(c.expression), c.value) << c.expression;
        EXPECT_EQ(!defs.IsFailed(), c.ok) << c.expression;
        // IsFailed and GetSuccess must agree after every evaluation; a caller may test either one.
        EXPECT_EQ(defs.GetSuccess() == 1, c.ok) << c.expression;
    }
    // An unknown name also looks up as 0, and the success value drops to 0 with it.
    AtrDefAnalyzer defs;
    EXPECT_EQ(defs.Lookup("none"), 0);
    EXPECT_EQ(defs.GetSuccess(), 0);
}

// A member without a value takes the previous one plus 1, starting at 0, so "A, B = 5, C" gives 0,
// 5, 6. Constants carry over to later lists of the same text: C = A + B is 16 + 17 = 33. Text
// without a list succeeds and defines nothing. Reading stops at the first error but keeps what was
// already defined, and a member cut off before its comma or brace is not defined, so "A, B = 3"
// leaves only A.
TEST_F(AtrDefsTest, EnumHeadersGiveNamedConstants) {
    struct Case {
        const char* text;
        const char* names;
        bool ok;
    } cases[] = {
        {"enum { A, B = 5, C };", "A=0 B=5 C=6", true},
        {"// enum { X };\n#define N 3\nenum E /* { */ {\n A, // one\n B = A + 4, /* two */ C,\n};",
         "A=0 B=4 C=5", true},
        {"enum { A = 1 << 4, B = 0x10 | 1 }; enum { C = A + B }", "A=16 B=17 C=33", true},
        {"enum { A = // c, still one\n 2 }", "A=2", true},
        {"no lists here", "", true},
        {"enum without brace", "", true},
        {"enum { A = 7 / 0, B }", "", false},
        {"enum { A, B = UNKNOWN }", "A=0", false},
        {"enum { A, B = 3", "A=0", false},
        {"enum { A, ", "A=0", false},
    };
    for (const Case& c : cases) {
        AtrDefAnalyzer defs;
        EXPECT_EQ(defs.ReadHeaderText(c.text) == 1, c.ok) << c.text;
        // Only accepted texts that define something are kept as seeds. The row's index, taken from
        // its address in the table, makes the name unique: the first row becomes header0.
        if (c.ok && c.names[0]) {
            atrtest::KeepSeed("lumwerk_atr_defs_fuzz", ("header" + std::to_string(&c - cases)).c_str(),
                              c.text, std::strlen(c.text));
        }
        std::string got;
        // The fixed name order makes the result comparable as one string. IsDefined comes first
        // because Lookup would turn a missing name into a 0 that looks like a real member.
        for (const char* name : {"A", "B", "C"}) {
            if (defs.IsDefined(name)) {
                got += std::string(got.empty() ? "" : " ") + name + "=" + std::to_string(defs.Lookup(name));
            }
        }
        EXPECT_EQ(got, c.names) << c.text;
    }
}

TEST_F(AtrDefsTest, PathsExpandJoinAndRelativise) {
    // Both variables must be settled before the table, since its initialisers already call the
    // path functions and store their results.
    setenv("ATR_TEST_DATA", "C:/work", 1);
    unsetenv("ATR_TEST_UNSET");
    struct Case {
        const char* what;
        // Holds the result by value, so the text compared in the loop below lives as long as the
        // table.
        LwString got;
        const char* expected;
    } cases[] = {
        {"expand set", AtrExpandPath("%ATR_TEST_DATA%\\sub\\f.txt"), "C:\\work\\sub\\f.txt"},
        {"expand with a parent step", AtrExpandPath("%ATR_TEST_DATA%/../f.txt"), "C:\\f.txt"},
        {"expand unset", AtrExpandPath("%ATR_TEST_UNSET%\\sub\\f.txt"), "%ATR_TEST_UNSET%\\sub\\f.txt"},
        {"expand unclosed", AtrExpandPath("%ATR_TEST_DATA"), ""},
        {"expand plain", AtrExpandPath("a/b.txt"), "a/b.txt"},
        {"join parent", AtrPathJoin("..\\x", "C:\\a\\b\\"), "C:\\a\\x"},
        {"join drive", AtrPathJoin("D:\\y", "C:\\a\\b\\"), "D:\\y"},
        {"join network", AtrPathJoin("\\\\srv\\share\\f", "C:\\a\\"), "\\\\srv\\share\\f"},
        {"join slashes", AtrPathJoin("./sub/f.txt", "C:\\a\\"), "C:\\a\\sub\\f.txt"},
        {"join rooted", AtrPathJoin("\\f.txt", "C:\\a\\"), "C:\\a\\f.txt"},
        {"join colon anywhere", AtrPathJoin("x:y", "C:\\a\\"), "x:y"},
        {"relative in one drive", AtrPathRelative("C:\\a\\x\\f.txt", "C:\\a\\b\\"), "..\\x\\f.txt"},
        {"relative ignores case", AtrPathRelative("c:\\A\\b\\f.txt", "C:\\a\\b\\"), "f.txt"},
        {"relative across drives", AtrPathRelative("D:\\y\\f.txt", "C:\\a\\"), "D:\\y\\f.txt"},
        {"relative of a relative path", AtrPathRelative("sub\\f.txt", "C:\\a\\"), "sub\\f.txt"},
        {"directory", AtrPathDirectory("sub\\f.txt", "C:\\a\\"), "C:\\a\\sub\\"},
        {"parent", AtrPathParent("sub\\f.txt", "C:\\a\\"), "C:\\a\\"},
        {"file name", AtrPathFileName("sub/f.txt", "C:\\a\\"), "f.txt"},
        {"set directory", AtrPathSetDirectory("C:/a"), "C:\\a\\"},
        {"set directory ended", AtrPathSetDirectory("C:\\a\\"), "C:\\a\\"},
        {"env path", AtrMakeEnvPath("C:\\work\\sub\\f.txt", "ATR_TEST_DATA"), "%ATR_TEST_DATA%\\sub\\f.txt"},
        {"env path unset", AtrMakeEnvPath("C:\\work\\f.txt", "ATR_TEST_UNSET"), "C:\\work\\f.txt"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(c.got.GetText(), c.expected) << c.what;
    }
    // A Shift_JIS name with a '%' as its second byte stays one character.
    EXPECT_STREQ(AtrExpandPath("%\x81%").GetText(), "");
    // Lead bytes lie in 0x81 to 0x9F and 0xE0 to 0xFC; 0xA0 falls in the gap between. In the
    // expansion above, 0x81 takes the second '%' as its trail byte, so the variable is never
    // closed and the result is empty, as for "%ATR_TEST_DATA".
    EXPECT_TRUE(AtrIsLeadByte(0x81));
    EXPECT_TRUE(AtrIsLeadByte(0xFC));
    EXPECT_FALSE(AtrIsLeadByte(0xA0));

    // Every text of a subtree expands; other values stay.
    AtrNode* root = AtrCreateNode(nullptr, "r");
    root->AddStringAttribute("p", "%ATR_TEST_DATA%\\a.bin");
    root->AddIntAttribute("i", 3);
    AtrCreateChild(root, "c")->AddStringData("%ATR_TEST_DATA%/b.bin");
    root->ExpandPaths();
    // In a dump, braces hold attributes, brackets a node's own data and parentheses its children;
    // T marks a text and S an integer. The forward slash in the child's path has become a
    // backslash, as in the table.
    EXPECT_EQ(atrtest::Dump(root), "r{p=T\"C:\\work\\a.bin\",i=S3}(c[T\"C:\\work\\b.bin\"])");
    AtrDestroyNode(root);
    // The environment belongs to the whole process, so the variable would otherwise reach later
    // tests.
    unsetenv("ATR_TEST_DATA");
}

// Single numbers and strings become attributes, while arrays, structures and most links become
// children. An array yields one child named after the member, whatever its length: "path" with
// array = 4 appears once. A single structure is named after its type and carries the member name
// in ATRC_NAME. The members "next" and "one" leave no trace, yet the build still returns 0.
TEST_F(AtrDefsTest, TemplatesGetADefaultForEveryMemberKind) {
    AtrParser parser;
    AtrNode* def =
        parser.ParseText("<Thing>"
                         "<Member type = \"SINT\", name = \"count\", default = 5 />"
                         "<Member type = \"FLOAT\", name = \"speed\" />"
                         "<Member type = \"FLOAT\", name = \"keys\", array = 3 />"
                         "<Member type = \"STRING\", name = \"title\" />"
                         "<Member type = \"STRING\", name = \"label\", default = \"hi\" />"
                         "<Member type = \"POINTER\", name = \"who\", link = \"NAME\" />"
                         "<Member type = \"POINTER\", name = \"data\", link = \"FILE\" />"
                         "<Member type = \"POINTER\", name = \"next\", link = \"NEXT\" />"
                         "<Member type = \"POINTER\", name = \"kids\", link = \"CHILD\" />"
                         "<Member type = \"POINTER\", name = \"more\", link = \"Other\", array = 2 />"
                         "<Member type = \"POINTER\", name = \"one\", link = \"Other\" />"
                         "<Member type = \"Vec\", name = \"pos\" />"
                         "<Member type = \"Vec\", name = \"path\", array = 4 />"
                         "<Member type = \"ARRAY_SIZE\", name = \"n\" />"
                         "<Other />"
                         "</Thing>");
    ASSERT_NE(def, nullptr) << parser.GetError().GetText();
    // Created without a name; the build gives it the name of the definition, here "Thing".
    AtrNode* target = AtrCreateNode(nullptr, nullptr);
    EXPECT_EQ(AtrBuildTemplate(def, target), 0);
    EXPECT_EQ(atrtest::Dump(target),
              "Thing{count=S5,speed=S0,title=T\"STRING_DATA\",label=T\"hi\",n=S0}(keys "
              "NAME_LINK{ATRC_NAME=T\"who\"} data{ATRC_FILE=T\"FILE_NAME\",ATRC_INDEX=S0} "
              "Thing{ATRC_NAME=T\"kids\"} more{ATRC_NAME=T\"more\"} Vec{ATRC_NAME=T\"pos\"} "
              "path{ATRC_NAME=T\"path\"})");
    AtrDestroyNode(target);
    AtrDestroyNode(def);

    // Members that cannot be represented.
    const char* unrepresented[] = {
        "<D><Member type = \"STRING\", name = \"s\", array = 2 /></D>",
        "<D><Member type = \"POINTER\", name = \"p\", link = \"PREV\", array = 2 /></D>",
        "<D><Member type = \"POINTER\", name = \"p\" /></D>",
        "<D><Member name = \"p\" /></D>",
        "<D><Member type = \"\", name = \"p\" /></D>",
        "<D><Member type = \"SINT\" /></D>",
    };
    // Each definition has one member the builder cannot express, such as a pointer without a link
    // or a member without a name. The return value is then 1, but the target has still been named,
    // so the dump is "D" and not empty.
    for (const char* text : unrepresented) {
        AtrNode* d = parser.ParseText(text);
        // Stops the test here, because the lines below use the node.
        ASSERT_NE(d, nullptr) << text;
        AtrNode* t = AtrCreateNode(nullptr, nullptr);
        EXPECT_EQ(AtrBuildTemplate(d, t), 1) << text;
        EXPECT_EQ(atrtest::Dump(t), "D") << text;
        AtrDestroyNode(t);
        AtrDestroyNode(d);
    }
    EXPECT_EQ(AtrBuildTemplate(nullptr, nullptr), 0);
    EXPECT_EQ(AtrMemberTypeKind("FILE_INDEX"), 0);
    EXPECT_EQ(AtrMemberTypeKind("ARRAY_SIZE"), 4);
}
