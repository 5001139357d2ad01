/*
 * Checks a parser that turns a brace-and-comma text into a tree of symbols and values, and a
 * writer that turns such a tree back into text. The fixture hooks the parser's error output into
 * g_messages, so a test can compare the exact Shift_JIS lines that a bad text gives. Parse returns
 * an owning pointer, null on failure, and the checks then follow the tree's child, sibling and
 * parent links. The later tests build trees by hand, then edit, move, clone or detach them and
 * look at the outcome through Names or the written text. The message list is global, so it has to
 * be cleared before each test and between the cases of a table.
 */
#include "rovane/rv_hsl.h"

#include "oxmere_testing/capture.h"
#include "small_heap.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Parser messages, Shift_JIS.
// 誤ったデータ'%s'が使用されました
const std::string kBadData =
    "\x8C\xEB\x82\xC1\x82\xBD\x83\x66\x81\x5B\x83\x5E'%s'\x82\xAA\x8E\x67\x97\x70\x82\xB3\x82\xEA\x82\xDC\x82"
    "\xB5\x82\xBD";
// 不正な文字'%s'が含まれています。
const std::string kIllegalChar =
    "\x95\x73\x90\xB3\x82\xC8\x95\xB6\x8E\x9A'%s'\x82\xAA\x8A\xDC\x82\xDC\x82\xEA\x82\xC4\x82\xA2\x82\xDC\x82"
    "\xB7\x81\x42";
// '}'が終端していません
const std::string kUnclosed = "'}'\x82\xAA\x8F\x49\x92\x5B\x82\xB5\x82\xC4\x82\xA2\x82\xDC\x82\xB9\x82\xF1";
// '}'の数が多すぎます。
const std::string kTooManyClose =
    "'}'\x82\xCC\x90\x94\x82\xAA\x91\xBD\x82\xB7\x82\xAC\x82\xDC\x82\xB7\x81\x42";
// プロパティリストが多重定義されています。
const std::string kPropertiesTwice =
    "\x83\x76\x83\x8D\x83\x70\x83\x65\x83\x42\x83\x8A\x83\x58\x83\x67\x82\xAA\x91\xBD\x8F\x64\x92\xE8\x8B\x60"
    "\x82\xB3\x82\xEA\x82\xC4\x82\xA2\x82\xDC\x82\xB7\x81\x42";
// シンボルの解釈中に不正な文字'%s'がありました。
const std::string kSymbolIllegal =
    "\x83\x56\x83\x93\x83\x7B\x83\x8B\x82\xCC\x89\xF0\x8E\xDF\x92\x86\x82\xC9\x95\x73\x90\xB3\x82\xC8\x95\xB6"
    "\x8E\x9A'%s'\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB5\x82\xBD\x81\x42";
// シンボルの書式が不正です。
const std::string kSymbolFormat = "\x83\x56\x83\x93\x83\x7B\x83\x8B\x82\xCC\x8F\x91\x8E\xAE\x82\xAA\x95\x73"
                                  "\x90\xB3\x82\xC5\x82\xB7\x81\x42";
// ツリーの解釈中に不正な文字'%s'がありました。
const std::string kTreeIllegal =
    "\x83\x63\x83\x8A\x81\x5B\x82\xCC\x89\xF0\x8E\xDF\x92\x86\x82\xC9\x95\x73\x90\xB3\x82\xC8\x95\xB6\x8E\x9A"
    "'%s'\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB5\x82\xBD\x81\x42";
// ツリーの書式が不正です
const std::string kTreeFormat =
    "\x83\x63\x83\x8A\x81\x5B\x82\xCC\x8F\x91\x8E\xAE\x82\xAA\x95\x73\x90\xB3\x82\xC5\x82\xB7";
// プロパティ'%s'が'='で結ばれていません。
const std::string kPropertyNoEquals =
    "\x83\x76\x83\x8D\x83\x70\x83\x65\x83\x42'%s'\x82\xAA'='\x82\xC5\x8C\x8B\x82\xCE\x82\xEA\x82\xC4\x82\xA2"
    "\x82\xDC\x82\xB9\x82\xF1\x81\x42";
// プロパティ'%s'のデータが不正です。
const std::string kPropertyBadData =
    "\x83\x76\x83\x8D\x83\x70\x83\x65\x83\x42'%s'\x82\xCC\x83\x66\x81\x5B\x83\x5E\x82\xAA\x95\x73\x90\xB3\x82"
    "\xC5\x82\xB7\x81\x42";
// プロパティの解釈中に不正な文字'%s'がありました。
const std::string kPropertyIllegal =
    "\x83\x76\x83\x8D\x83\x70\x83\x65\x83\x42\x82\xCC\x89\xF0\x8E\xDF\x92\x86\x82\xC9\x95\x73\x90\xB3\x82\xC8"
    "\x95\xB6\x8E\x9A'%s'\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB5\x82\xBD\x81\x42";
// プロパティの書式が不正です。
const std::string kPropertyFormat =
    "\x83\x76\x83\x8D\x83\x70\x83\x65\x83\x42\x82\xCC\x8F\x91\x8E\xAE\x82\xAA\x95\x73\x90\xB3\x82\xC5\x82\xB7"
    "\x81\x42";

// Two characters of two bytes each. Unquoted, the parser rejects them and names only the first
// pair; the same bytes inside quotes are legal, as the name property in kDocument shows.
const char kNihon[] = "\x93\xFA\x96\x7B";  // 日本

// "(n行目):message\n", the message's %s replaced by `insertion`.
std::string Line(int line, const std::string& message, const std::string& insertion = "") {
    // Works on a copy, so the shared message constant keeps its %s for the next call.
    std::string text = message;
    // A plain find and replace, not printf: an insertion such as "%s%n" goes in as it stands.
    // Messages without a %s simply ignore the insertion.
    size_t at = text.find("%s");
    if (at != std::string::npos) {
        text.replace(at, 2, insertion);
    }
    return "(" + std::to_string(line) + "\x8D\x73\x96\xDA):" + text + "\n";  // 行目
}

// The hook receives nothing but the text, with no context pointer, so the messages have to land in
// a global.
std::vector<std::string> g_messages;
// Storing a std::string copies the text, so the parser's buffer need not outlive the call.
void Collect(const char* text) { g_messages.push_back(text); }

// Routes parser messages into g_messages for the test's lifetime.
class HslTest : public testing::Test {
protected:
    // Clearing comes first, because messages collected by an earlier test in the same process
    // would still be in the list.
    void SetUp() override {
        g_messages.clear();
        RvHslParser::SetErrorHook(Collect);
    }
    // The hook is set on the class, not on the parser object, so it would stay in force after this
    // fixture is gone.
    void TearDown() override { RvHslParser::SetErrorHook(nullptr); }

    // Takes ownership of the tree. The text is passed as a C string, so anything after an embedded
    // zero byte does not reach the parser.
    std::unique_ptr<RvHslRoot> Parse(const std::string& text) {
        return std::unique_ptr<RvHslRoot>(parser.Parse(text.c_str()));
    }
    // Builds the result from pointer and length, so a wrong Length() shows up as a mismatch. With
    // inline_comments at 0 property comments go above their property, with 1 they follow it on its
    // line.
    std::string Write(const RvHslTree* node, int inline_comments = 0) {
        RvString text = parser.Write(node, inline_comments);
        return std::string(text.CStr(), size_t(text.Length()));
    }

    // One parser serves all the texts of a test, so a case that runs after a failed one also shows
    // that the failure left nothing behind.
    RvHslParser parser;
};

// Children's names, checking every sibling and parent link on the way.
std::string Names(const RvHslTree* node) {
    // Value items appear here with their text, which is why a list of numbers reads "1,2,3".
    std::string names;
    // Starts as null, so the first child is required to have no previous sibling.
    const RvHslTree* previous = nullptr;
    for (const RvHslTree* child = node->GetFirstChild(); child; child = child->GetNext()) {
        EXPECT_EQ(child->GetParent(), node);
        EXPECT_EQ(child->GetPrevious(), previous);
        names += (names.empty() ? "" : ",") + std::string(child->GetName());
        previous = child;
    }
    // With no children the loop does not run and previous is still null, so this also demands a
    // null last child for an empty list.
    EXPECT_EQ(node->GetLastChild(), previous);
    return names;
}

// The new node belongs to its parent; the returned pointer is only borrowed. Calls can be nested:
// AddSymbol(AddSymbol(&root, "outer"), "n") returns the inner node.
RvHslTree* AddSymbol(RvHslTree* parent, const char* name) {
    RvHslTree* child = parent->AddChild();
    child->SetSymbol(name);
    return child;
}

// ---- reading -----------------------------------------------------------------------------

TEST_F(HslTest, BlankTextsGiveAnEmptyRoot) {
    // A comment that is not closed before the text ends counts as blank, not as an error, as does
    // a line comment without its line feed.
    for (const char* text :
         {"", "  \t\r\n\f", "// only a comment\n/* block\n */  ", "/* never closed", "// no feed"}) {
        SCOPED_TRACE(text);
        auto root = Parse(text);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->GetKind(), RvHslTree::KIND_ROOT);
        EXPECT_STREQ(root->GetName(), "ROOT");
        EXPECT_EQ(root->GetParent(), nullptr);
        EXPECT_EQ(root->CountChildren(), 0);
    }
    EXPECT_TRUE(g_messages.empty());
    // A null text is different from an empty one: it gives no root at all.
    EXPECT_EQ(parser.Parse(nullptr), nullptr);
}

// Each case lists all its messages in order. A fault in a token is reported first, followed by the
// complaint of whichever rule was handed that token, so one bad character can give two lines.
TEST_F(HslTest, BadTextsFailWithTheirMessages) {
    struct Case {
        const char* text;
        std::vector<std::string> messages;
    } cases[] = {
        {"a", {Line(1, kSymbolIllegal)}},  // a symbol needs a comma or braces after it
        {"a 1", {Line(1, kSymbolIllegal, "1")}},
        {"a =", {Line(1, kSymbolIllegal, "=")}},
        {"a \"\"", {Line(1, kSymbolFormat)}},
        {"a(b=1) c", {Line(1, kSymbolIllegal, "c")}},
        {"}", {Line(1, kTooManyClose)}},
        {"a{", {Line(1, kUnclosed)}},
        {"a{ b{ }", {Line(1, kUnclosed)}},
        {"a{ ( }", {Line(1, kTreeIllegal, "(")}},
        {"=", {Line(1, kTreeIllegal, "=")}},
        {"\"abc\ndef\"", {Line(1, kBadData, "abc"), Line(1, kTreeIllegal, "abc")}},
        {"\"a\tb\"", {Line(1, kBadData, "a"), Line(1, kTreeIllegal, "a")}},
        {"\"\n", {Line(1, kBadData), Line(1, kTreeFormat)}},
        {"\"open", {Line(1, kBadData, "open"), Line(1, kTreeIllegal, "open")}},
        {"a(b=1)(c=2)", {Line(1, kPropertiesTwice)}},
        {"a()()", {Line(1, kPropertiesTwice)}},
        {"a(b 1)", {Line(1, kPropertyNoEquals, "b")}},
        {"a(b=)", {Line(1, kPropertyBadData, "b")}},
        {"a(b=c)", {Line(1, kPropertyBadData, "b")}},
        {"a(1)", {Line(1, kPropertyIllegal, "1")}},
        {"a(\"\")", {Line(1, kPropertyFormat)}},
        {"a(b=1", {Line(1, kPropertyIllegal)}},  // the end of the text has an empty text
        {"@", {Line(1, kIllegalChar, "@"), Line(1, kTreeIllegal, "@")}},
        {"a @", {Line(1, kIllegalChar, "@"), Line(1, kSymbolIllegal, "@")}},
        {"a(@", {Line(1, kIllegalChar, "@"), Line(1, kPropertyIllegal, "@")}},
        {"a(b@", {Line(1, kIllegalChar, "@"), Line(1, kPropertyNoEquals, "b")}},
        {"a(b=@", {Line(1, kIllegalChar, "@"), Line(1, kPropertyBadData, "b")}},
        {"a, / b", {Line(1, kIllegalChar, "/"), Line(1, kTreeIllegal, "/")}},
        {"\x01", {Line(1, kIllegalChar, "\x01"), Line(1, kTreeIllegal, "\x01")}},
        // Unquoted Shift_JIS is quoted whole in the messages; a lone lead byte alone.
        {kNihon, {Line(1, kIllegalChar, "\x93\xFA"), Line(1, kTreeIllegal, "\x93\xFA")}},
        {"x,\x81", {Line(1, kIllegalChar, "\x81"), Line(1, kTreeIllegal, "\x81")}},
        // Line feeds in blanks and comments are counted.
        {"a,\n\n// c\n/* x\n y */ }", {Line(5, kTooManyClose)}},
        {"a{\n\"x\n", {Line(2, kBadData, "x"), Line(2, kTreeIllegal, "x")}},
    };
    for (const Case& c : cases) {
        // PrintToString escapes control and non-ASCII bytes, so the trace stays readable for cases
        // such as "\x01".
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        // Without this the messages of earlier cases would pile up and the comparison below would
        // fail from the second case on.
        g_messages.clear();
        EXPECT_EQ(Parse(c.text), nullptr);
        EXPECT_EQ(g_messages, c.messages);
    }
}

TEST_F(HslTest, WithoutAHookMessagesGoToTheWarningPrint) {
    // SetUp has installed Collect, so it has to be taken out again before the default route can be
    // seen.
    RvHslParser::SetErrorHook(nullptr);
    oxtest::DebugCapture capture;
    EXPECT_EQ(Parse("x,\n}"), nullptr);
    // The warning print adds its prefix and a line end of its own.
    EXPECT_EQ(capture.Text(), "00000000/" + Line(2, kTooManyClose) + "\n");
    // The captured text accumulates, so the first message is dropped before the second text is
    // tried.
    capture.Clear();
    // The message is never used as a format.
    EXPECT_EQ(Parse("\"%s%n\n"), nullptr);
    // Two messages, each with its own prefix and two line ends: the feed that closes the message
    // and the one the print adds.
    EXPECT_EQ(capture.Text(), "00000000/" + Line(1, kBadData, "%s%n") + "\n00000000/" +
                                  Line(1, kTreeIllegal, "%s%n") + "\n");
}

TEST_F(HslTest, NumbersAndTexts) {
    // The items stand in the same order as the table below. A dot is what makes a number real:
    // "1e5" has none, so it is an int that stops at the letter and gives 1, while "1.5e40" is real
    // and its exponent counts.
    auto root = Parse("1.5, 15, 1e5, -, \"t\", +., \"\", -2.7, 99999999999, 1.5e40, \"42\"");
    ASSERT_NE(root, nullptr);
    struct Case {
        const char* text;
        int type;
        int integer;
        float real;
    } cases[] = {
        {"1.5", RvHslValue::TYPE_REAL, 1, 1.5f},
        {"15", RvHslValue::TYPE_INT, 15, 15.0f},
        {"1e5", RvHslValue::TYPE_INT, 1, 1.0f},  // the letter belongs to the token
        {"-", RvHslValue::TYPE_INT, 0, 0.0f},
        {"t", RvHslValue::TYPE_TEXT, 0, 0.0f},
        {"+.", RvHslValue::TYPE_REAL, 0, 0.0f},
        {"", RvHslValue::TYPE_TEXT, 0, 0.0f},
        {"-2.7", RvHslValue::TYPE_REAL, -2, -2.7f},  // truncated toward zero
        {"99999999999", RvHslValue::TYPE_INT, INT_MAX, float(INT_MAX)},
        {"1.5e40", RvHslValue::TYPE_REAL, INT_MAX, HUGE_VALF},
        {"42", RvHslValue::TYPE_TEXT, 42, 42.0f},
    };
    // Has to be an ASSERT: with fewer items than cases the walk below would step onto a null node.
    ASSERT_EQ(root->CountChildren(), int(sizeof cases / sizeof cases[0]));
    const RvHslTree* item = root->GetFirstChild();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const RvHslValue& value = item->GetValue();
        EXPECT_EQ(item->GetKind(), RvHslTree::KIND_VALUE);
        // A parsed value holds just its text and a provisional type. The UNRESOLVED bit stays on
        // until the first numeric read, so this check has to come before GetInt.
        EXPECT_EQ(value.GetType(), c.type | RvHslValue::UNRESOLVED);
        EXPECT_STREQ(value.GetText().CStr(), c.text);
        EXPECT_EQ(value.GetInt(), c.integer);
        // GetInt has converted the text and cleared the bit. A quoted "42" still reads as 42 but
        // keeps the type TEXT.
        EXPECT_EQ(value.GetType(), c.type);
        // Exact comparison is intended, since both sides should be the nearest float. For the
        // clipped integer that is float(INT_MAX), which rounds up to 2147483648.
        EXPECT_EQ(value.GetFloat(), c.real);
        item = item->GetNext();
    }
}

TEST_F(HslTest, TwoCommasMakeAnEmptyItem) {
    auto root = Parse("1,,2");
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->CountChildren(), 3);
    // Index 1 is the item between the two commas; it exists as a value of type INT without text.
    const RvHslTree* empty = root->GetChild(1);
    EXPECT_EQ(empty->GetKind(), RvHslTree::KIND_VALUE);
    EXPECT_EQ(empty->GetValue().GetType(), RvHslValue::TYPE_INT | RvHslValue::UNRESOLVED);
    // Written before any numeric read, while the item still has no text and so gives a bare comma.
    // Converting an empty int gives it the text "0", as ValuesWithoutTextWriteTheirNumber shows,
    // so the GetInt below has to come last.
    EXPECT_EQ(Write(root.get()), "1,\n,\n2,\n");
    EXPECT_EQ(empty->GetValue().GetInt(), 0);
}

TEST_F(HslTest, ASymbolsClosingBraceEndsItsListEvenAtTheTop) {
    // The brace right after a symbol ends both the symbol and the list it stands in. At the top
    // level that list is the document, so "b c @" is not read and the '@' raises no message.
    auto root = Parse("a} b c @");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(Names(root.get()), "a");
    // The brace after "a" closes x's list, which makes b a sibling of x although no comma
    // separates them. In the same way the brace after "d" closes c, and the next one closes y.
    root = Parse("x{ a} b, y{ c{ d} }, z,");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(Names(root.get()), "x,b,y,z");
    EXPECT_EQ(Names(root->GetChild(0)), "a");
    EXPECT_EQ(Names(root->GetChild(2)->GetChild(0)), "d");
    EXPECT_TRUE(g_messages.empty());
}

TEST_F(HslTest, APropertySetTwiceKeepsItsFirstPlace) {
    // The comma between properties is optional. The second x replaces the value of the first, type
    // included, but x keeps index 0 and the count stays at 2.
    auto root = Parse("a(x=1, y=2 x=\"three\"),");
    ASSERT_NE(root, nullptr);
    const RvHslTree* a = root->GetFirstChild();
    EXPECT_EQ(a->GetKind(), RvHslTree::KIND_SYMBOL);
    ASSERT_EQ(a->CountProperties(), 2);
    EXPECT_STREQ(a->GetPropertyName(0), "x");
    EXPECT_STREQ(a->GetProperty(0).GetText().CStr(), "three");
    EXPECT_STREQ(a->GetPropertyName(1), "y");
    EXPECT_EQ(a->GetProperty("y").GetInt(), 2);
}

TEST_F(HslTest, DeepNestingNeedsNoDeepStack) {
    // At this depth a parser, destructor or walk that used a stack frame per level would risk
    // running out of stack, so the test counts the levels with a loop.
    const int depth = 100000;
    std::string open;
    for (int i = 0; i < depth; ++i) {
        open += "a{";
    }
    auto root = Parse(open + std::string(depth, '}'));
    ASSERT_NE(root, nullptr);
    int levels = 0;
    for (const RvHslTree* node = root->GetFirstChild(); node; node = node->GetFirstChild()) {
        ++levels;
    }
    EXPECT_EQ(levels, depth);
    // Destroys the whole chain now, so that the destructor is put to the same test as the parser.
    root.reset();
    // Here the parse fails at the deepest point and has to discard a tree of 100,000 open levels.
    // It reports the missing braces once, not once per level.
    EXPECT_EQ(Parse(open), nullptr);
    EXPECT_EQ(g_messages, std::vector<std::string>{Line(1, kUnclosed)});
}

// True when the subtrees under `a` and `b` match node for node (kind, name, properties, shape);
// walks without recursion, so it serves documents of any depth.
bool SameChildren(const RvHslTree* a, const RvHslTree* b) {
    // Marks where the climb must stop. Following x alone is enough, because y has made the same
    // moves through a tree that matched so far.
    const RvHslTree* top_a = a;
    const RvHslTree* x = a->GetFirstChild();
    const RvHslTree* y = b->GetFirstChild();
    while (x || y) {
        // One pointer null and the other not means that one list has more children than the other.
        // This single check also catches the mismatches that the steps below leave for the next
        // round.
        if (!x || !y || x->GetKind() != y->GetKind() || std::strcmp(x->GetName(), y->GetName()) != 0 ||
            x->CountProperties() != y->CountProperties()) {
            return false;
        }
        // Values are compared by text alone, so a number 1 and a quoted "1" would count as equal.
        // Property comments are not looked at.
        for (int i = 0; i < x->CountProperties(); ++i) {
            if (std::strcmp(x->GetPropertyName(i), y->GetPropertyName(i)) != 0 ||
                std::strcmp(x->GetProperty(i).GetText().CStr(), y->GetProperty(i).GetText().CStr()) != 0) {
                return false;
            }
        }
        // If just one side has children, the other pointer becomes null here and the next round
        // returns false.
        if (x->GetFirstChild() || y->GetFirstChild()) {
            x = x->GetFirstChild();
            y = y->GetFirstChild();
            continue;
        }
        // Climbs while both nodes are the last of their lists. If one still has a sibling the loop
        // ends and the step below leaves a single null for the next round to catch. Directly under
        // the top node both become null, which ends the walk with success.
        while (!x->GetNext() && !y->GetNext() && x->GetParent() != top_a) {
            x = x->GetParent();
            y = y->GetParent();
        }
        x = x->GetNext();
        y = y->GetNext();
    }
    return true;
}

TEST_F(HslTest, DeepDocumentsCloneAndCopyWithoutDeepStack) {
    // 200,000 levels, each "a(n = level)" followed by a sibling "b": the copy must climb back
    // up at every level as well as go down.
    const int depth = 200000;
    std::string text;
    for (int i = 0; i < depth; ++i) {
        // Numbering each level lets the test tell a node copied from the right depth from one that
        // merely has the right shape.
        text += "a(n = " + std::to_string(i) + ") {";
    }
    for (int i = 0; i < depth; ++i) {
        // Each brace closes one level, and the b then lands beside the a that was just closed. The
        // root thus gets two children: the outermost a and a b.
        text += "}, b,";
    }
    auto root = Parse(text);
    ASSERT_NE(root, nullptr);
    const RvHslTree* top = root->GetFirstChild();
    {
        // CloneRoot makes the copied node itself the top of the new tree, so the result carries
        // the name "a" although its type is RvHslRoot.
        std::unique_ptr<RvHslRoot> clone(top->CloneRoot());
        ASSERT_NE(clone, nullptr);
        EXPECT_STREQ(clone->GetName(), "a");
        EXPECT_TRUE(SameChildren(top, clone.get()));
        // The deepest node is there with its own property.
        const RvHslTree* node = clone.get();
        int levels = 0;
        // The clone is already level 0 with n = 0, so reaching the last level takes depth - 1
        // steps, and the node found there holds n = depth - 1.
        while (node->GetFirstChild()) {
            node = node->GetFirstChild();
            ++levels;
        }
        EXPECT_EQ(levels, depth - 1);
        EXPECT_EQ(node->GetProperty("n").GetInt(), depth - 1);
    }
    {
        // Here a fresh root is put above the copy. Its child count of 1 shows that top's sibling b
        // was not taken along.
        std::unique_ptr<RvHslRoot> under(top->CloneUnderRoot());
        ASSERT_NE(under, nullptr);
        EXPECT_EQ(under->CountChildren(), 1);
        EXPECT_TRUE(SameChildren(top, under->GetFirstChild()));
    }
    {
        // Copied into a node that already has a child: the copy's children follow it.
        RvHslRoot target;
        target.AddValue(RvHslValue("0", RvHslValue::TYPE_INT));
        // Adds the copies of root's children, a and b, behind the existing "0", which makes three.
        target.CopyFrom(*root);
        EXPECT_EQ(target.CountChildren(), 3);
        // Takes the "0" away again so that the remaining children can be compared one to one with
        // root's.
        target.DeleteChild(0);
        EXPECT_TRUE(SameChildren(root.get(), &target));
    }
}

// ---- a document read, edited and written back --------------------------------------------

const char kDocument[] =
    "// settings of the pad\n"
    "config ( version = 3, name = \"\x93\xFA\x96\x7B\" /* the name */ ) {\n"
    "    speed(max = 1.5 min = -2),\n"
    "    lanes { 1, 2, 3, },\n"
    "    empty {},\n"
    "    \"text item\",\n"
    "    tag,\n"
    "}\n"
    "other,\n";

TEST_F(HslTest, ReadEditWrite) {
    std::string text = kDocument;
    auto root = Parse(text);
    ASSERT_NE(root, nullptr);
    // The length is unchanged, so the characters are overwritten in place, and a pointer kept by
    // the tree would now show '#'.
    text.assign(text.size(), '#');  // the tree keeps no pointer into the text

    EXPECT_EQ(Names(root.get()), "config,other");
    RvHslTree* config = root->FindChild("config");
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(Names(config), "speed,lanes,empty,text item,tag");
    EXPECT_EQ(config->GetProperty("version").GetInt(), 3);
    EXPECT_STREQ(config->GetProperty("name").GetText().CStr(), kNihon);
    EXPECT_STREQ(config->GetComment(), "");  // comments are never stored
    EXPECT_EQ(config->FindChild("speed")->GetProperty("max").GetFloat(), 1.5f);
    // The comma after the 3 ends that item and adds no empty fourth one, unlike two commas in a
    // row.
    EXPECT_EQ(Names(config->FindChild("lanes")), "1,2,3");

    // The expected layout: one tab per nesting level, properties indented by the name's length
    // plus 2, and the closing parenthesis by the name's length. For "config" that is 8 and 6
    // spaces, for "speed" 7 and 5. Each item ends in a comma, and "empty {}" loses its braces
    // because it has no children.
    const std::string written =
        "config(\n"
        "        version = 3,\n"
        "        name = \"\x93\xFA\x96\x7B\",\n"
        "      ) {\n"
        "\tspeed(\n"
        "\t       max = 1.5,\n"
        "\t       min = -2,\n"
        "\t     ),\n"
        "\tlanes {\n"
        "\t\t1,\n"
        "\t\t2,\n"
        "\t\t3,\n"
        "\t},\n"
        "\tempty,\n"
        "\t\"text item\",\n"
        "\ttag,\n"
        "},\n"
        "other,\n";
    EXPECT_EQ(Write(root.get()), written);
    // Written text has to be a fixed point: reading it and writing it again must change nothing.
    auto again = Parse(written);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Write(again.get()), written);

    // Edit: a changed and a new property, comments, a removed and an added item.
    config->SetProperty("version", RvHslValue("4", RvHslValue::TYPE_INT));
    // A new name is appended, so mode comes after version and name in the output. The calls also
    // alternate between the const char* and RvString overloads.
    config->SetProperty(RvString("mode"), RvHslValue("fast", RvHslValue::TYPE_TEXT));
    // A feed inside a comment splits it into two comment lines; without that, "on screen" would
    // stand in the output as data.
    config->SetPropertyComment("name", "shown\non screen");
    config->SetComment("pad set-up");
    RvHslTree* lanes = config->FindChild("lanes");
    // Value items are found by their text, so "2" names the middle number. The 7 added next goes
    // to the end, giving 1, 3, 7.
    lanes->DeleteChild("2");
    lanes->AddValue(RvHslValue("7", RvHslValue::TYPE_INT));
    config->FindChild("tag")->SetComment("first line\nsecond line");
    root->DeleteChild("other");

    // Comments are written at the indent of what they describe: those of config and tag at the
    // item's own tabs, that of the name property in the property column.
    EXPECT_EQ(Write(root.get()),
              "// pad set-up\n"
              "config(\n"
              "        version = 4,\n"
              "        // shown\n"
              "        // on screen\n"
              "        name = \"\x93\xFA\x96\x7B\",\n"
              "        mode = \"fast\",\n"
              "      ) {\n"
              "\tspeed(\n"
              "\t       max = 1.5,\n"
              "\t       min = -2,\n"
              "\t     ),\n"
              "\tlanes {\n"
              "\t\t1,\n"
              "\t\t3,\n"
              "\t\t7,\n"
              "\t},\n"
              "\tempty,\n"
              "\t\"text item\",\n"
              "\t// first line\n"
              "\t// second line\n"
              "\ttag,\n"
              "},\n");
}

// In the inline form the second comment line starts under the first: three spaces of property
// indent plus the seven characters of "p = 1, " put it ten columns after the tab. A property
// without a comment is written alike in both modes.
TEST_F(HslTest, PropertyCommentsAboveOrInline) {
    RvHslRoot root;
    RvHslTree* node = AddSymbol(AddSymbol(&root, "outer"), "n");
    node->SetProperty("p", RvHslValue(RvString("1"), RvHslValue::TYPE_INT));
    node->SetPropertyComment("p", "one\ntwo");
    node->SetProperty("q", RvHslValue(RvString("s"), RvHslValue::TYPE_TEXT));
    EXPECT_EQ(Write(&root, 0),
              "outer {\n"
              "\tn(\n"
              "\t   // one\n"
              "\t   // two\n"
              "\t   p = 1,\n"
              "\t   q = \"s\",\n"
              "\t ),\n"
              "},\n");
    // Inline: further comment lines line up under the first.
    EXPECT_EQ(Write(&root, 1),
              "outer {\n"
              "\tn(\n"
              "\t   p = 1, // one\n"
              "\t          // two\n"
              "\t   q = \"s\",\n"
              "\t ),\n"
              "},\n");
}

TEST_F(HslTest, AnExhaustedHeapFailsTheParseAndLosesNothing) {
    oxtest::DebugCapture capture;  // takes the heap's failure lines
    // Made before there is a small heap, so the reference text comes from a parse that had room.
    // The temporary tree lives until the end of the statement, long enough for Write.
    RvString expected = parser.Write(std::unique_ptr<RvHslRoot>(parser.Parse(kDocument)).get(), 0);
    int failed = 0;
    // Tries 127 sizes, from far too small to ample, so that the allocation that fails moves
    // through the different stages of a parse.
    for (size_t size = 256; size <= 16384; size += 128) {
        SCOPED_TRACE(size);
        SmallHeap heap(size);
        // Declared after the heap, so that even on an early exit the tree is destroyed before the
        // heap its nodes came from.
        std::unique_ptr<RvHslRoot> root(parser.Parse(kDocument));
        heap.Release();
        // There is no middle way: a parse that ran short returns null, and one that returns a tree
        // must have the whole document in it.
        if (root) {
            EXPECT_STREQ(parser.Write(root.get(), 0).CStr(), expected.CStr());
        } else {
            ++failed;
        }
        // The tree has to go before the count, since its own blocks would otherwise be reported as
        // leaked. After a failed parse nothing may be left either.
        root.reset();
        EXPECT_EQ(heap.UsedBlocks(), 0u);
    }
    // Both bounds guard the sweep itself: some sizes must fail, and with fewer than 100 failures
    // at least 28 of the 127 must succeed.
    EXPECT_GT(failed, 0);
    EXPECT_LT(failed, 100);
    EXPECT_TRUE(g_messages.empty()) << "a shortage is the heap's to report";
}

// ---- editing -----------------------------------------------------------------------------

TEST_F(HslTest, InsertChildClipsThePosition) {
    struct Case {
        int position;
        const char* order;
    } cases[] = {{-1, "n,a,b,c"}, {0, "n,a,b,c"}, {1, "a,n,b,c"},
                 {2, "a,b,n,c"},  {3, "a,b,c,n"}, {9, "a,b,c,n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        RvHslRoot root;
        for (const char* name : {"a", "b", "c"}) {
            AddSymbol(&root, name);
        }
        // The position is the index that the new child will have: 1 gives "a,n,b,c". Values below
        // 0 act as 0, and values past the last child append.
        RvHslTree* inserted = root.InsertChild(c.position);
        // The node has no role until SetSymbol is called on it; before that it reports KIND_NEW.
        EXPECT_EQ(inserted->GetKind(), RvHslTree::KIND_NEW);
        inserted->SetSymbol("n");
        EXPECT_EQ(Names(&root), c.order);
    }
    RvHslRoot empty;
    empty.InsertChild(5)->SetSymbol("only");
    EXPECT_EQ(Names(&empty), "only");
}

TEST_F(HslTest, FindCountAndDeleteChildren) {
    RvHslRoot root;
    for (const char* name : {"a", "b", "a", "c", "a"}) {
        AddSymbol(&root, name);
    }
    EXPECT_EQ(root.GetChild(-1), nullptr);
    EXPECT_EQ(root.GetChild(5), nullptr);
    // The second argument counts matches from zero, so 1 asks for the second "a", which is child
    // 2. With three of them, 3 is already out of range.
    EXPECT_EQ(root.FindChild("a", 1), root.GetChild(2));
    EXPECT_EQ(root.FindChild("a", 3), nullptr);
    EXPECT_EQ(root.FindChild("a", -1), nullptr);
    EXPECT_EQ(root.FindChild(nullptr), nullptr);
    // The search starts behind the node itself; otherwise child 0, being an "a", would find
    // itself.
    EXPECT_EQ(root.GetChild(0)->FindNext("a"), root.GetChild(2));
    EXPECT_EQ(root.GetChild(4)->FindNext("a"), nullptr);
    EXPECT_EQ(root.CountChildren(), 5);
    EXPECT_EQ(root.CountChildren("a"), 3);
    // A null name matches nothing. It does not mean "count them all", which is the call without an
    // argument.
    EXPECT_EQ(root.CountChildren(nullptr), 0);

    // Removes the second of the three a's and leaves the first and last where they are.
    root.DeleteChild("a", 1);
    EXPECT_EQ(Names(&root), "a,b,c,a");
    // A literal 0 picks the position overload, as int is an exact match for it. The two calls
    // after it name a position and a child that do not exist, and have no effect.
    root.DeleteChild(0);
    root.DeleteChild(9);
    root.DeleteChild("zz");
    EXPECT_EQ(Names(&root), "b,c,a");
    delete root.GetLastChild();  // a node deleted on its own leaves the list consistent
    EXPECT_EQ(Names(&root), "b,c");
    delete root.GetFirstChild();
    EXPECT_EQ(Names(&root), "c");
}

TEST_F(HslTest, MoveChildrenThenDeletesTheGiver) {
    struct Case {
        int position;
        const char* order;
    } cases[] = {{0, "x,y,a,b"}, {1, "a,x,y,b"}, {2, "a,b,x,y"}, {7, "a,b,x,y"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        RvHslRoot root;
        AddSymbol(&root, "a");
        AddSymbol(&root, "b");
        // Must come from new, because MoveChildren deletes the giver once its children have been
        // handed over.
        auto* giver = new RvHslRoot;
        AddSymbol(giver, "x");
        // The grandchild checks that whole subtrees move, not just the direct children.
        AddSymbol(AddSymbol(giver, "y"), "deep");
        root.MoveChildren(giver, c.position);  // giver is gone now (the leak check would see it)
        EXPECT_EQ(Names(&root), c.order);
        EXPECT_EQ(Names(root.FindChild("y")), "deep");
    }
    // A node's own child may give its children up to it.
    RvHslRoot root;
    RvHslTree* box = AddSymbol(&root, "box");
    AddSymbol(box, "in");
    AddSymbol(&root, "end");
    // The position is counted while box is still in the list: "in" goes between box and "end",
    // then box is deleted, leaving "in,end".
    root.MoveChildren(box, 1);
    EXPECT_EQ(Names(&root), "in,end");
    // An ancestor cannot.
    RvHslTree* in = root.GetFirstChild();
    // A refused call must not delete the giver either. Here that giver is root, an object on the
    // stack that also owns the node being called.
    in->MoveChildren(&root, 0);
    in->MoveChildren(nullptr, 0);
    in->MoveChildren(in, 0);
    EXPECT_EQ(Names(&root), "in,end");
}

TEST_F(HslTest, DetachAndClone) {
    auto root = Parse("cfg(p = 1) { k(q = \"v\"), 5, }, after,");
    ASSERT_NE(root, nullptr);
    RvHslTree* cfg = root->GetFirstChild();
    // A node's own comment is left behind by a clone while the comments of its properties are
    // copied, so both kinds are set before cloning.
    cfg->SetComment("not copied");
    cfg->SetPropertyComment(0, RvString("copied"));
    cfg->GetFirstChild()->SetComment("not copied either");

    std::unique_ptr<RvHslRoot> clone(cfg->CloneRoot());
    EXPECT_EQ(clone->GetKind(), RvHslTree::KIND_SYMBOL);
    EXPECT_STREQ(clone->GetName(), "cfg");
    EXPECT_STREQ(clone->GetComment(), "");
    EXPECT_STREQ(clone->GetPropertyComment("p"), "copied");
    EXPECT_EQ(Names(clone.get()), "k,5");
    EXPECT_STREQ(clone->GetFirstChild()->GetComment(), "");
    EXPECT_STREQ(clone->GetFirstChild()->GetProperty("q").GetText().CStr(), "v");
    // Changes the clone's property and child name, then looks at the source: shared nodes or
    // values would show the change there.
    clone->SetProperty("p", RvHslValue("2", RvHslValue::TYPE_INT));
    clone->GetFirstChild()->SetSymbol("changed");
    EXPECT_EQ(cfg->GetProperty("p").GetInt(), 1);
    EXPECT_EQ(Names(cfg), "k,5");

    std::unique_ptr<RvHslRoot> under(cfg->CloneUnderRoot());
    EXPECT_EQ(under->GetKind(), RvHslTree::KIND_ROOT);
    EXPECT_EQ(Names(under.get()), "cfg");
    EXPECT_EQ(Write(under.get()),
              "cfg(\n     // copied\n     p = 1,\n   ) {\n\tk(\n\t   q = \"v\",\n\t ),\n\t5,\n},\n");

    // Detach moves the node itself rather than a copy, so cfg stays a valid pointer but now
    // belongs to the new root.
    std::unique_ptr<RvHslRoot> detached(cfg->Detach());
    EXPECT_EQ(Names(root.get()), "after");
    EXPECT_EQ(Names(detached.get()), "cfg");
    // The link to "after" must be cut, or a walk from cfg would run on into the tree it has left.
    EXPECT_EQ(cfg->GetNext(), nullptr);

    // Copying from oneself or an ancestor changes nothing.
    RvHslTree* k = cfg->GetFirstChild();
    // k lies inside cfg, so a real copy would add nodes to the very tree being read. The call is
    // refused and k stays without children.
    k->CopyFrom(*cfg);
    cfg->CopyFrom(*cfg);
    EXPECT_EQ(Names(cfg), "k,5");
    EXPECT_EQ(k->CountChildren(), 0);
}

TEST_F(HslTest, Properties) {
    RvHslRoot root;
    RvHslTree* node = AddSymbol(&root, "n");
    node->SetProperty("a", RvHslValue("1", RvHslValue::TYPE_INT));
    node->SetProperty(RvString("b"), RvHslValue("x", RvHslValue::TYPE_TEXT));
    // Setting a again replaces its value in place, so the count stays at 3 and c remains at index
    // 2.
    node->SetProperty("a", RvHslValue("2", RvHslValue::TYPE_INT));
    node->SetProperty("c", RvHslValue("3.5", RvHslValue::TYPE_REAL));
    EXPECT_EQ(node->CountProperties(), 3);
    EXPECT_EQ(node->HasProperty("b"), 1);
    EXPECT_EQ(node->HasProperty("B"), 0);  // names are case-sensitive
    EXPECT_EQ(node->GetProperty("a").GetInt(), 2);
    EXPECT_EQ(node->GetProperty(2).GetFloat(), 3.5f);

    RvHslValue fallback(RvString("9"), RvHslValue::TYPE_INT);
    // Compared by address: a failed lookup by name or position returns the one shared empty value,
    // so callers get a usable reference without a null check.
    EXPECT_EQ(&node->GetProperty("zz"), &RvHslValue::Empty());
    EXPECT_EQ(&node->GetProperty(3), &RvHslValue::Empty());
    EXPECT_EQ(&node->GetProperty(-1), &RvHslValue::Empty());
    // The caller's fallback comes back by reference, not as a copy, so it has to outlive the use
    // of the result.
    EXPECT_EQ(&node->GetProperty("zz", fallback), &fallback);
    EXPECT_EQ(&node->GetProperty(7, fallback), &fallback);
    EXPECT_EQ(node->GetProperty("a", fallback).GetInt(), 2);
    EXPECT_EQ(RvHslValue::Empty().GetType(), RvHslValue::TYPE_TEXT);
    EXPECT_STREQ(RvHslValue::Empty().GetText().CStr(), "");

    EXPECT_STREQ(node->GetPropertyName(1), "b");
    EXPECT_EQ(node->GetPropertyName(3), nullptr);
    // A property without a comment gives an empty string, while a property that does not exist
    // gives null.
    EXPECT_STREQ(node->GetPropertyComment(0), "");
    EXPECT_EQ(node->GetPropertyComment(3), nullptr);
    EXPECT_EQ(node->GetPropertyComment("zz"), nullptr);
    node->SetPropertyComment(0, "by position");
    node->SetPropertyComment("b", RvString("by name"));
    // Setting a comment on a position or name that is not there does nothing; it does not create
    // the property.
    node->SetPropertyComment(5, "nowhere");
    node->SetPropertyComment("zz", "nowhere");
    EXPECT_STREQ(node->GetPropertyComment("a"), "by position");
    EXPECT_STREQ(node->GetPropertyComment(1), "by name");

    node->RemoveProperty("b");
    node->RemoveProperty("zz");
    EXPECT_EQ(node->CountProperties(), 2);
    // Removing b closes the gap, so c moves from index 2 to 1. Positions obtained before a removal
    // are therefore stale.
    EXPECT_STREQ(node->GetPropertyName(1), "c");
    node->RemoveProperty("a");
    node->RemoveProperty("c");
    EXPECT_EQ(node->GetFirstProperty(), nullptr);
}

TEST_F(HslTest, ValuesWithoutTextWriteTheirNumber) {
    RvHslValue integer(RvString(), RvHslValue::TYPE_INT);
    RvHslValue real(RvString(), RvHslValue::TYPE_REAL);
    EXPECT_STREQ(integer.GetText().CStr(), "");  // not yet converted
    // The first numeric read also writes the number back as text, so GetText gives "0" afterwards.
    // An int or real built without text has no text before that.
    EXPECT_EQ(integer.GetInt(), 0);
    EXPECT_STREQ(integer.GetText().CStr(), "0");
    EXPECT_EQ(real.GetFloat(), 0.0f);
    EXPECT_STREQ(real.GetWritten().CStr(), "0.000000");

    RvHslValue text(RvString("say"), RvHslValue::TYPE_TEXT);
    EXPECT_STREQ(text.GetWritten().CStr(), "\"say\"");
    RvHslValue number(RvString("12"), RvHslValue::TYPE_INT);
    EXPECT_STREQ(number.GetWritten().CStr(), "12");
    EXPECT_EQ(number.GetInt(), 12);
    // The value has already been converted to 12, so new text must discard that result for the
    // next GetInt to give 13.
    number.SetText(RvString("13"));
    EXPECT_EQ(number.GetInt(), 13);

    RvHslRoot root;
    root.AddValue(RvHslValue(RvString("quoted"), RvHslValue::TYPE_TEXT));
    // Works with the text "0.000000" that the GetFloat above left in real.
    root.AddValue(real);
    RvHslTree* symbol = AddSymbol(&root, "sym");
    // Turns a symbol into a value: the name "sym" disappears, and the item is written in quotes
    // like other text values.
    symbol->SetValueItem(RvHslValue(RvString("now a value"), RvHslValue::TYPE_TEXT));
    EXPECT_EQ(Write(&root), "\"quoted\",\n0.000000,\n\"now a value\",\n");
}

}  // namespace
