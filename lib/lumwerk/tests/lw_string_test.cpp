/*
 * Checks a reference-counted, copy-on-write string of Shift-JIS bytes, its iterators, and free
 * functions that classify characters, parse integers, skip comments and split text. Small helpers
 * read a string's bytes, share count and capacity, so the cases can check buffer sharing as well
 * as text. The fixture sets up a debug capture and heaps for each test, and its teardown expects
 * zero bytes in use and no captured output. A test therefore has to release its strings before it
 * ends and clear the messages it provokes. The allocation-failure test also swaps the string heap
 * and has to put it back.
 */
#include "common/lw_string.h"
#include "lwk_test_heap.h"
#include "oxmere_testing/capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Built from the stored length rather than up to the terminator, so a length that disagrees with
// the text shows up in the comparison.
std::string Str(const LwString& s) {
    return std::string(s.GetText(), s.GetLength());
}

// Zero stands for a string without a buffer; a sole owner counts as 1.
int Refs(const LwString& s) {
    return s.GetBuffer() ? s.GetBuffer()->refs : 0;
}

int Capacity(const LwString& s) {
    return s.GetBuffer() ? s.GetBuffer()->capacity : 0;
}

class LwStringTest : public ::testing::Test {
protected:
    // Runs after the test body's locals are destroyed but while the fixture's members still exist,
    // so bytes left in use here are a leak.
    void TearDown() override {
        // Every string of the test is gone: nothing may stay on the heap.
        EXPECT_EQ(heaps.BytesInUse(), 0u);
        EXPECT_EQ(capture.Text(), "");
    }
    // Declared before the heaps, so it is destroyed after them and still exists while they are
    // torn down.
    oxtest::DebugCapture capture;
    lwktest::ScopedHeaps heaps;
};

// The terminator counts towards the capacity, and 32 is the smallest size: 31 characters need 32
// bytes and fit, 32 characters need 33 and get 64.
TEST_F(LwStringTest, CapacityIsThePowerOfTwoAboveTheLength) {
    struct Case {
        int length;
        int capacity;
    };
    for (Case c : {Case{1, 32}, Case{31, 32}, Case{32, 64}, Case{63, 64}, Case{64, 128}, Case{100, 128}}) {
        LwString s(c.length, 'q');
        EXPECT_EQ(s.GetLength(), c.length);
        EXPECT_EQ(Capacity(s), c.capacity) << "length " << c.length;
        EXPECT_EQ(s.GetText()[c.length], '\0');
    }
    LwString ten("0123456789");
    ASSERT_EQ(Capacity(ten), 32);
    const LwStringBuffer* before = ten.GetBuffer();
    // Reserve counts characters without the terminator. 31 still fits the 32-byte buffer, so the
    // pointer must not change, while 32 moves the text to 64 bytes.
    ten.Reserve(31);
    EXPECT_EQ(ten.GetBuffer(), before);
    ten.Reserve(32);
    EXPECT_EQ(Capacity(ten), 64);
    EXPECT_EQ(Str(ten), "0123456789");

    // A large-enough shared buffer stays shared; a small one is replaced for this string only.
    LwString other(ten);
    ten.Reserve(40);
    EXPECT_EQ(ten.GetBuffer(), other.GetBuffer());
    // 64 characters need 65 bytes, one more than the shared buffer has. This string moves to a
    // buffer of its own and gives up its share, leaving the other holder with a count of 1.
    ten.Reserve(64);
    EXPECT_NE(ten.GetBuffer(), other.GetBuffer());
    EXPECT_EQ(Refs(other), 1);
    EXPECT_EQ(Str(ten), Str(other));
}

TEST_F(LwStringTest, EmptyTextsHoldNoBuffer) {
    std::vector<LwString> empties;
    empties.emplace_back();
    empties.emplace_back(nullptr);
    empties.emplace_back("");
    empties.emplace_back(0, 'x');
    // A negative fill count acts like zero.
    empties.emplace_back(-3, 'x');
    LwString set("abc");
    // Setting an empty or null text gives the old buffer up instead of keeping it with length 0.
    set.Set("");
    empties.push_back(set);
    set.Set("abc");
    set.Set(nullptr);
    empties.push_back(set);
    for (const LwString& s : empties) {
        EXPECT_EQ(s.GetBuffer(), nullptr);
        // GetText returns a valid empty text even without a buffer, so callers can read it without
        // a null check.
        ASSERT_NE(s.GetText(), nullptr);
        EXPECT_STREQ(s.GetText(), "");
        EXPECT_EQ(s.GetLength(), 0);
        EXPECT_EQ(s.GetAt(0), 0);
    }
    LwString a("abc");
    a.AppendText("");
    a.AppendText(nullptr);
    EXPECT_EQ(Str(a), "abc");

    // Only Reserve gives an empty string a buffer, empty and terminated.
    LwString reserved;
    reserved.Reserve(10);
    ASSERT_NE(reserved.GetBuffer(), nullptr);
    // After Reserve a string can be empty and still have a buffer, so a null buffer is no
    // substitute for testing the length.
    EXPECT_EQ(reserved.GetLength(), 0);
    EXPECT_STREQ(reserved.GetText(), "");
    reserved.AppendText("xy");
    EXPECT_EQ(Str(reserved), "xy");
}

TEST_F(LwStringTest, ConstructorsTakeTheirBytes) {
    const char text[] = "Velotrek effects";
    EXPECT_EQ(Str(LwString(text, 4)), "Velo");
    // A length of zero or less means the text up to its terminator, not an empty string.
    EXPECT_EQ(Str(LwString(text, 0)), text);
    EXPECT_EQ(Str(LwString(text, -1)), text);
    EXPECT_EQ(Str(LwString(3, '*')), "***");
    EXPECT_EQ(Str(LwString(text + 4, text + 8)), "trek");
    // Pointer pairs and offset pairs exclude their end, so equal ends give an empty string, unlike
    // a zero length. In the next line offsets 9 to 16 cover the seven bytes of "effects".
    EXPECT_EQ(Str(LwString(text, text)), "");
    EXPECT_EQ(Str(LwString(text, 9, 16)), "effects");
    EXPECT_EQ(Str(LwString(text, 5, 5)), "");

    LwString s("\x83\x65x"); // "テx"
    // GetAt returns a signed byte, so 0x83 reads as -125. Positions before the start or at the
    // length give 0.
    EXPECT_EQ(s.GetAt(0), static_cast<int8_t>(0x83));
    EXPECT_EQ(s.GetAt(2), 'x');
    EXPECT_EQ(s.GetAt(3), 0);
    EXPECT_EQ(s.GetAt(-1), 0);
}

TEST_F(LwStringTest, CopiesShareUntilOneIsWritten) {
    LwString a("shared text");
    LwString b(a);
    EXPECT_EQ(a.GetBuffer(), b.GetBuffer());
    EXPECT_EQ(Refs(a), 2);

    // The buffer has two holders, so the append first moves b to a copy of its own. Writing in
    // place would change a as well.
    b.AppendText("!");
    EXPECT_EQ(Str(a), "shared text");
    EXPECT_EQ(Str(b), "shared text!");
    EXPECT_EQ(Refs(a), 1);
    EXPECT_EQ(Refs(b), 1);

    LwString c;
    c = a;
    EXPECT_EQ(Refs(a), 2);
    // A change that keeps the length has to unshare too.
    c.MakeUpper();
    EXPECT_EQ(Str(c), "SHARED TEXT");
    EXPECT_EQ(Str(a), "shared text");
    EXPECT_EQ(Refs(a), 1);

    // A private buffer with room is written in place.
    const LwStringBuffer* own = b.GetBuffer();
    // 13 characters and a terminator fit in 32 bytes and b is the sole holder, so the pointer
    // stays the same.
    b.AppendText("?");
    EXPECT_EQ(b.GetBuffer(), own);

    // Whole-string results and appends to an empty string share.
    EXPECT_EQ(a.Left(100).GetBuffer(), a.GetBuffer());
    EXPECT_EQ(a.Right(a.GetLength()).GetBuffer(), a.GetBuffer());
    LwString empty;
    empty.Append(a);
    EXPECT_EQ(empty.GetBuffer(), a.GetBuffer());
    LwString assigned;
    assigned.Assign(a);
    // The holders are a, empty and assigned. The results of Left and Right above were temporaries
    // and gave their shares back at the end of their statements.
    EXPECT_EQ(Refs(a), 3);
    assigned.Clear();
    empty.Clear();
    EXPECT_EQ(Refs(a), 1);
}

TEST_F(LwStringTest, ArgumentsMayPointIntoTheStringItself) {
    LwString s("abcdef");
    // The argument points into the buffer being replaced, so its bytes must be taken before that
    // buffer is released or overwritten.
    s.Set(s.GetText() + 2);
    EXPECT_EQ(Str(s), "cdef");
    // Offsets 1 to 3 of "cdef" give "de".
    s.SetSub(s.GetText(), 1, 3);
    EXPECT_EQ(Str(s), "de");
    s.SetRange(s.GetText(), s.GetText() + 1);
    EXPECT_EQ(Str(s), "d");

    // In place and with a new buffer.
    LwString grow(20, 'g');
    // 40 characters do not fit in 32 bytes, so the text moves while the argument still points into
    // the old buffer, which must last until the copy is done.
    grow.AppendText(grow.GetText());
    EXPECT_EQ(Str(grow), std::string(40, 'g'));
    LwString fits("xy");
    // Here the text grows in place, and the first byte copied overwrites the source's own
    // terminator. The length has to be fixed before copying starts.
    fits.AppendText(fits.GetText());
    EXPECT_EQ(Str(fits), "xyxy");
    fits.Append(fits);
    EXPECT_EQ(Str(fits), "xyxyxyxy");
    LwString big(30, 'b');
    big.Append(big);
    EXPECT_EQ(Str(big), std::string(60, 'b'));

    LwString ins("1234");
    // The result is "12", the whole old text "1234", then "34". Moving the tail first would spoil
    // the argument, which lies in the same buffer.
    ins.Insert(2, ins.GetText());
    EXPECT_EQ(Str(ins), "12123434");
    LwString rep("a.b.c");
    rep.Replace(rep.GetText() + 1, rep.GetText() + 3); // search ".b.c", replacement ".c"
    EXPECT_EQ(Str(rep), "a.c");
    LwString fmt("value");
    // The argument is the string's old text, so the result must be complete before that text is
    // given up.
    fmt.Format("[%s]", fmt.GetText());
    EXPECT_EQ(Str(fmt), "[value]");
}

TEST_F(LwStringTest, SearchesWalkShiftJISCharacters) {
    // "表" is 0x95 0x5C: its second byte is a backslash.
    const LwString hyo("\x95\x5C"
                       "x\\y");
    // The bytes are 0x95 0x5C 'x' '\\' 'y'. The match at 1 is the second half of a character and
    // is passed over.
    EXPECT_EQ(hyo.Find('\\'), 3);
    EXPECT_EQ(hyo.FindText("\\"), 3);
    EXPECT_EQ(hyo.ReverseFind('\\'), 3);
    const LwString tail("\x95\x5C"
                        "xy");
    EXPECT_EQ(tail.Find('\\'), -1);
    EXPECT_EQ(tail.FindText("\\x"), -1);
    EXPECT_EQ(tail.ReverseFind('\\'), 1); // steps back by bytes
    // Unlike the single-character search just above, the reverse text search does respect two-byte
    // characters and finds nothing.
    EXPECT_EQ(tail.ReverseFindText("\\"), -1);
    EXPECT_EQ(tail.Find('\x95'), 0);

    struct Case {
        const char* text;
        const char* needle;
        // Applies to the forward search only; the reverse result is the same for every start.
        int from;
        int found;
        int reverse;
    };
    // An empty search text matches at the start position as long as a byte is there: 1 in "abc"
    // gives 1, but 3 gives -1, and the reverse search gives the last byte, 2. A start may fall
    // inside a character: in the last row the search begins on a second byte and still finds the
    // whole character at 3.
    const Case cases[] = {
        {"abcabc", "bc", 0, 1, 4},
        {"abcabc", "bc", 2, 4, 4},
        {"abcabc", "bc", 5, -1, 4},
        {"abcabc", "abcabcd", 0, -1, -1},
        {"abc", "", 1, 1, 2},
        {"abc", "", 3, -1, 2},
        {"", "", 0, -1, -1},
        {"", "a", 0, -1, -1},
        {"\x83\x41\x83\x41", "\x41\x83", 0, -1, -1}, // "アア": never from a second byte
        {"\x83\x41"
         "A\x83\x41",
         "\x83\x41", 1, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "\"" << c.text << "\" / \"" << c.needle << "\"");
        LwString s(c.text);
        EXPECT_EQ(s.FindText(c.needle, c.from), c.found);
        EXPECT_EQ(s.ReverseFindText(c.needle), c.reverse);
        EXPECT_EQ(s.FindText(nullptr, 0), -1);
        EXPECT_EQ(s.ReverseFindText(nullptr), -1);
    }
    LwString plain("a.b.c");
    EXPECT_EQ(plain.Find('.', 0), 1);
    // The start position is included in the search.
    EXPECT_EQ(plain.Find('.', 2), 3);
    EXPECT_EQ(plain.Find('.', 4), -1);
    EXPECT_EQ(plain.ReverseFind('.'), 3);
    EXPECT_EQ(plain.ReverseFind('a'), 0);
    EXPECT_EQ(LwString().Find('a'), -1);
    EXPECT_EQ(LwString().ReverseFind('a'), -1);
}

TEST_F(LwStringTest, LeftRightMidAndDeletes) {
    const LwString s("abcdef");
    EXPECT_EQ(Str(s.Left(2)), "ab");
    EXPECT_EQ(Str(s.Left(0)), "");
    EXPECT_EQ(Str(s.Left(-1)), "");
    EXPECT_EQ(Str(s.Right(2)), "ef");
    EXPECT_EQ(Str(s.Right(9)), "abcdef");
    EXPECT_EQ(Str(s.Mid(2, 3)), "cde");
    // A count beyond the end is cut to what is left, here two bytes.
    EXPECT_EQ(Str(s.Mid(4, 10)), "ef");
    EXPECT_EQ(Str(s.Mid(6, 1)), "");
    // A negative start is treated as 0 and the count is not shortened for it, so two bytes still
    // come back.
    EXPECT_EQ(Str(s.Mid(-2, 2)), "ab");
    EXPECT_EQ(Str(LwString().Left(3)), "");

    struct Case {
        int n;
        const char* left_deleted;
        const char* right_deleted;
    };
    for (Case c : {Case{2, "cdef", "abcd"}, Case{0, "abcdef", "abcdef"}, Case{6, "", ""}, Case{7, "", ""}}) {
        // Both copies begin on the buffer of s, so each delete has to leave that text alone, as
        // the check after the loop confirms.
        LwString l(s), r(s);
        l.DeleteLeft(c.n);
        r.DeleteRight(c.n);
        EXPECT_EQ(Str(l), c.left_deleted) << c.n;
        EXPECT_EQ(Str(r), c.right_deleted) << c.n;
        // Deleting the whole length or more gives the buffer up, so the result is the same as a
        // string that never had one.
        if (c.n >= 6) {
            EXPECT_EQ(l.GetBuffer(), nullptr);
        }
    }
    EXPECT_EQ(Str(s), "abcdef");
}

TEST_F(LwStringTest, InsertBeforeAByteOrAppend) {
    struct Case {
        int position;
        const char* result;
    };
    // Positions 0 to the length are used as given. Those outside, such as -1 and 99, append
    // instead of failing.
    for (Case c : {Case{0, "XYabc"}, Case{1, "aXYbc"}, Case{2, "abXYc"}, Case{3, "abcXY"}, Case{-1, "abcXY"},
                   Case{99, "abcXY"}}) {
        LwString s("abc");
        s.Insert(c.position, "XY");
        EXPECT_EQ(Str(s), c.result) << c.position;
    }
    LwString s("abc");
    s.Insert(1, "");
    s.Insert(1, nullptr);
    EXPECT_EQ(Str(s), "abc");
    LwString empty;
    empty.Insert(0, "new");
    EXPECT_EQ(Str(empty), "new");
}

TEST_F(LwStringTest, ReplaceEveryOccurrenceLeftToRight) {
    struct Case {
        const char* text;
        const char* search;
        const char* replacement;
        const char* result;
    };
    // Matches do not overlap and replaced text is not searched again: in "aaa" the first "aa"
    // becomes "b" and one 'a' is left, giving "ba". A null replacement deletes the match, while a
    // null or empty search leaves the text alone.
    const Case cases[] = {
        {"a-b-c", "-", "+=", "a+=b+=c"},
        {"-a-", "-", "", "a"},
        {"-a-", "-", nullptr, "a"},
        {"aaa", "aa", "b", "ba"},
        {"abc", "x", "y", "abc"},
        {"abc", "", "y", "abc"},
        {"abc", nullptr, "y", "abc"},
        {"abc", "abc", "", ""},
        {"\x95\x5C\\", "\\", "/", "\x95\x5C/"}, // "表\" keeps the character whole
    };
    for (const Case& c : cases) {
        LwString s(c.text);
        s.Replace(c.search, c.replacement);
        EXPECT_EQ(Str(s), c.result) << c.text;
    }
    LwString shared("x.y");
    LwString copy(shared);
    // The copy still shares its buffer here, so the replacement must go to a buffer of its own.
    copy.Replace(".", "::");
    EXPECT_EQ(Str(copy), "x::y");
    EXPECT_EQ(Str(shared), "x.y");
}

TEST_F(LwStringTest, CaseChangesLeaveTwoByteCharactersAlone) {
    // "ア" is 0x83 0x41: its second byte reads as 'A'; "Ａ" (0x82 0x60) is a two-byte letter.
    LwString s("Ab\x83\x41Z\x82\x60z");
    // Lowering the second byte 0x41 to 0x61 would turn the character into a different one, so the
    // walk has to step over whole characters.
    s.MakeLower();
    EXPECT_EQ(Str(s), "ab\x83\x41z\x82\x60z");
    s.MakeUpper();
    EXPECT_EQ(Str(s), "AB\x83\x41Z\x82\x60Z");
    LwString empty;
    empty.MakeUpper();
    EXPECT_EQ(empty.GetBuffer(), nullptr);
}

TEST_F(LwStringTest, FullWidthConversion) {
    struct Case {
        const char* text;
        const char* result;
    };
    // Each converted byte becomes two, so the four bytes of "A1 z" turn into eight and the text
    // can outgrow its buffer. The conversion goes byte by byte: 0xB1 0xDE stays two characters and
    // is not joined into one.
    const Case cases[] = {
        {"A1 z", "\x82\x60\x82\x50\x81\x40\x82\x9A"},
        {"\\~\x7F", "\x81\x8F\x81\x60\x81\x5F"},
        {"\"'`", "\x81\x68\x81\x66\x81\x65"},
        // Half-width "ｱﾞ｡" and 0xA0 map one character each.
        {"\xB1\xDE\xA1\xA0\xDD", "\x83\x41\x81\x4A\x81\x42\x81\x40\x83\x93"},
        // Two-byte characters and other one-byte characters are copied.
        {"\x83\x41\n\x80", "\x83\x41\n\x80"},
    };
    for (const Case& c : cases) {
        LwString s(c.text);
        s.MakeFullWidth();
        EXPECT_EQ(Str(s), c.result) << c.text;
    }
    LwString empty;
    empty.MakeFullWidth();
    EXPECT_EQ(empty.GetBuffer(), nullptr);
}

TEST_F(LwStringTest, FormattedTextsComeOutComplete) {
    // The lengths lie on both sides of 512 and 1024 bytes counted with the terminator: 511
    // characters need 512 bytes, 512 need 513. The longest is well past both, to show that nothing
    // is cut off.
    for (int length : {0, 1, 510, 511, 512, 1023, 1024, 5000, 70000}) {
        const std::string expected(length, 'f');
        LwString s("old");
        s.Format("%s", expected.c_str());
        EXPECT_EQ(Str(s), expected) << length;
        LwString a("head:");
        a.AppendFormat("%s", expected.c_str());
        EXPECT_EQ(Str(a), "head:" + expected) << length;
    }
    LwString s;
    s.Format("%d-%s-%.2f", -7, "x", 1.5);
    EXPECT_EQ(Str(s), "-7-x-1.50");
    s.AppendFormat("/%04x", 0xbeef);
    EXPECT_EQ(Str(s), "-7-x-1.50/beef");
}

TEST_F(LwStringTest, EqualityAndConcatenation) {
    EXPECT_TRUE(LwString("abc") == LwString("abc"));
    EXPECT_TRUE(LwString("abc") != LwString("abd"));
    EXPECT_TRUE(LwString("abc") != LwString("ab"));
    EXPECT_TRUE(LwString() == LwString(""));
    EXPECT_TRUE(LwString("abc") == "abc");
    EXPECT_TRUE("ab" != LwString("abc"));
    // A null pointer compares equal to an empty string.
    EXPECT_TRUE(LwString() == nullptr);

    LwString a("ab"), b("cd");
    EXPECT_EQ(Str(a + b), "abcd");
    EXPECT_EQ(Str(a + "x"), "abx");
    EXPECT_EQ(Str("x" + b), "xcd");
    EXPECT_EQ(Str(LwString() + b), "cd");
    // Concatenation builds a new string, so both operands keep their text.
    EXPECT_EQ(Str(a), "ab");
    EXPECT_EQ(Str(b), "cd");
}

TEST_F(LwStringTest, IteratorsStepOverTwoByteCharacters) {
    LwString s("a\x83\x41"
               "b");
    LwStringIteratorSJIS it;
    // An iterator with no string reports the end kind and refuses to move.
    EXPECT_EQ(it.GetKind(), LW_CHAR_END);
    EXPECT_EQ(it.First(), 0); // no string yet
    ASSERT_EQ(it.Attach(&s), 1);
    std::vector<std::pair<int, int>> seen;
    // Attach stands on the first character, so the body runs before the first step. The two-byte
    // character takes bytes 1 and 2, so the positions are 0, 1 and 3.
    for (int more = 1; more; more = it.Next(1)) {
        seen.emplace_back(it.GetPosition(), it.GetKind());
    }
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {3, 0}}));
    EXPECT_EQ(it.GetKind(), LW_CHAR_END);
    EXPECT_EQ(it.Next(1), 0);

    ASSERT_EQ(it.Last(), 1);
    EXPECT_EQ(it.GetPosition(), 3);
    // One step back from 3 lands on 1, the lead byte, not on the second byte at 2.
    EXPECT_EQ(it.Prev(1), 1);
    EXPECT_EQ(it.GetPosition(), 1);
    EXPECT_EQ(it.GetChar()[0], '\x83');
    EXPECT_EQ(it.GetChar()[1], '\x41');
    EXPECT_EQ(it.Prev(1), 1);
    EXPECT_EQ(it.GetPosition(), 0);
    EXPECT_EQ(it.Prev(1), 0); // the start was reached first
    EXPECT_EQ(it.GetPosition(), 0);
    it.Last();
    // With the second argument true the step is one byte, so it lands inside the two-byte
    // character.
    EXPECT_EQ(it.Prev(1, true), 1);
    EXPECT_EQ(it.GetPosition(), 2);

    // The base takes every byte as a character.
    LwStringIteratorBase bytes;
    int count = 0;
    // The same text gives four steps here and three with the Shift-JIS iterator.
    for (int more = bytes.Attach(&s); more; more = bytes.Next(1)) {
        ++count;
    }
    EXPECT_EQ(count, 4);

    // A lead byte right before the terminator is a one-byte character.
    LwString cut("x\x83");
    ASSERT_EQ(it.Attach(&cut), 1);
    ASSERT_EQ(it.Next(1), 1);
    // Taking the terminator as a second byte would carry the walk past the end of the text.
    EXPECT_EQ(it.GetKind(), LW_CHAR_SINGLE);
    EXPECT_EQ(it.Next(1), 0);
    EXPECT_EQ(cut.Find('\x83'), 1);

    LwString empty;
    // Attaching an empty string returns 0 and still replaces the previous one, so Last finds
    // nothing either.
    EXPECT_EQ(it.Attach(&empty), 0);
    EXPECT_EQ(it.Last(), 0);
}

TEST_F(LwStringTest, FailedAllocationsLeaveTheDocumentedResults) {
    // A string heap too small for any formatting block.
    alignas(64) static uint8_t area[1280];
    LwkHeapTrace tiny(area, sizeof(area), 32);
    ASSERT_NE(tiny.GetArea(), nullptr);
    // From here until the heap is put back, every LwString buffer has to come out of the 1280
    // bytes above.
    LwkSetStringHeap(&tiny);
    {
        // The inner block ends the strings' lives before the heap is checked for leaks. The
        // std::string and the vector use the ordinary allocator and take nothing from the small
        // heap.
        const std::string long_text(600, 'L');
        LwString s("old");
        // The two formatting calls fail differently: Format loses the old text, AppendFormat keeps
        // it.
        s.Format("%s", long_text.c_str());
        EXPECT_EQ(s.GetBuffer(), nullptr);
        LwString a("kept");
        a.AppendFormat("%s", long_text.c_str());
        EXPECT_EQ(Str(a), "kept");

        // An append that cannot grow a private buffer empties the string.
        LwString grow("grow");
        // 1504 characters are more than the whole area can hold, so the larger buffer cannot be
        // had.
        grow.AppendFill(1500, 'x');
        EXPECT_EQ(grow.GetBuffer(), nullptr);

        // Unsharing that fails empties the writer; the other holder keeps the text.
        LwString first("abc");
        LwString second(first);
        std::vector<void*> hog;
        // Small blocks are taken until none is left, so that even the short copy needed to unshare
        // "abc" fails.
        for (void* p; (p = tiny.Alloc(16)) != nullptr;) {
            hog.push_back(p);
        }
        second.AppendText("d");
        EXPECT_EQ(second.GetBuffer(), nullptr);
        EXPECT_EQ(Str(first), "abc");
        // The failed writer still gives up its share, so the count drops from 2 to 1.
        EXPECT_EQ(Refs(first), 1);
        // These blocks come from the small heap, so they have to go back before its use is
        // expected to be zero.
        for (void* p : hog) {
            tiny.Free(p);
        }
    }
    EXPECT_EQ(tiny.GetBytesInUse(), 0u);
    EXPECT_TRUE(capture.Contains("[Lwk]Heap Allocation fail.\nlwk_string("));
    // The failures above were reported to the capture, and teardown accepts only an empty one.
    capture.Clear();
    // The small heap is a local object, so it must not stay the string heap after this function
    // returns.
    LwkSetStringHeap(&heaps.heap());
}

TEST_F(LwStringTest, ScanningFunctions) {
    struct Class {
        uint8_t c;
        bool alpha, digit, hex, ident, space, op, delim, lead;
    };
    // Some rows are easy to get wrong: 'x' counts as a hex character, a form feed is space but a
    // vertical tab is not, and '_' is an identifier character without being alphabetic. The high
    // bytes test the edges of the lead ranges 0x81 to 0x9F and 0xE0 to 0xFC.
    const Class classes[] = {
        {'a', true, false, true, true, false, false, false, false},
        {'Z', true, false, false, true, false, false, false, false},
        {'x', true, false, true, true, false, false, false, false},
        {'7', false, true, true, true, false, false, false, false},
        {'_', false, false, false, true, false, false, false, false},
        {'\t', false, false, false, false, true, false, false, false},
        {'\v', false, false, false, false, false, false, false, false},
        {'\f', false, false, false, false, true, false, false, false},
        {'|', false, false, false, false, false, true, false, false},
        {'%', false, false, false, false, false, true, false, false},
        {'^', false, false, false, false, false, false, false, false},
        {';', false, false, false, false, false, false, true, false},
        {'}', false, false, false, false, false, false, true, false},
        {0x81, false, false, false, false, false, false, false, true},
        {0x9F, false, false, false, false, false, false, false, true},
        {0xA0, false, false, false, false, false, false, false, false},
        {0xE0, false, false, false, false, false, false, false, true},
        {0xFC, false, false, false, false, false, false, false, true},
        {0xFD, false, false, false, false, false, false, false, false},
        {0, false, false, false, false, false, false, false, false},
    };
    for (const Class& c : classes) {
        SCOPED_TRACE(static_cast<int>(c.c));
        EXPECT_EQ(LwkIsAlpha(c.c), c.alpha);
        EXPECT_EQ(LwkIsDigit(c.c), c.digit);
        EXPECT_EQ(LwkIsHexChar(c.c), c.hex);
        EXPECT_EQ(LwkIsIdentChar(c.c), c.ident);
        EXPECT_EQ(LwkIsSpace(c.c), c.space);
        EXPECT_EQ(LwkIsOperatorChar(c.c), c.op);
        EXPECT_EQ(LwkIsDelimiter(c.c), c.delim);
        EXPECT_EQ(LwkIsShiftJISLead(c.c), c.lead);
    }

    struct Parse {
        const char* text;
        int32_t value;
    };
    // Parsing stops at the first character that does not fit. Only a lower-case "0x" or '$' starts
    // a hex number, so "0X1F" stops after its 0, and so does "-0x10", because a minus sign allows
    // decimal digits only. A plus sign is not accepted. Large values wrap at 32 bits: 4294967297
    // is 2^32 + 1 and gives 1.
    const Parse parses[] = {
        {"  -42", -42},    {"\t7", 7},
        {"$1F", 31},       {"$ff", 255},
        {"0x1f", 31},      {"0X1F", 0},
        {"+5", 0},         {"12abc", 12},
        {"", 0},           {"abc", 0},
        {"4294967297", 1}, {"-0x10", 0},
        {"0x-1", 0},       {"-2147483648", INT32_MIN},
        {nullptr, 0},
    };
    for (const Parse& p : parses) {
        EXPECT_EQ(LwkParseInt(p.text), p.value) << (p.text ? p.text : "(null)");
    }
}

TEST_F(LwStringTest, CommentSkippingAndSkipTo) {
    struct Case {
        const char* text;
        const char* rest;
    };
    const Case cases[] = {
        {"  // line\nx", "x"},  {"// a\r// b\n  y", "y"}, {"/* a */ x", "x"},
        {"/*/ still */y", "y"}, {"/* never closed", ""},  {"// only", ""},
        {"/ x", "/ x"},         {"\v x", "\v x"},         {"", ""},
    };
    for (const Case& c : cases) {
        const char* cursor = c.text;
        LwkSkipSpaceAndComments(&cursor);
        EXPECT_STREQ(cursor, c.rest) << c.text;
        // When everything is skipped, the cursor must stand on the terminator and not beyond it,
        // even in a comment that is never closed.
        if (!*c.rest) {
            EXPECT_EQ(cursor, c.text + std::strlen(c.text));
        }
    }
    const char* text = "key = value";
    const char* cursor = text;
    // The cursor stops on the character itself, at offset 4, not after it.
    EXPECT_EQ(LwkSkipTo(&cursor, '='), 1);
    EXPECT_EQ(cursor, text + 4);
    EXPECT_EQ(LwkSkipTo(&cursor, '#'), 0);
    EXPECT_EQ(*cursor, '\0');
    // Searching for the terminator counts as not found, although the cursor is standing on it.
    EXPECT_EQ(LwkSkipTo(&cursor, '\0'), 0);
}

TEST_F(LwStringTest, SplitDropsBlanksAroundPieces) {
    struct Case {
        const char* text;
        const char* separators;
        std::vector<std::string> pieces;
    };
    // Each character of the separator text separates by itself. Spaces, tabs and line feeds are
    // dropped inside a piece as well, so "a b" becomes "ab", but a carriage return stays. An empty
    // text gives one empty piece, and a separator at the end adds an empty last one. Null
    // separators leave the text in one piece.
    const Case cases[] = {
        {"a, b ,c", ",", {"a", "b", "c"}},   {"", ",", {""}},
        {"a,,b,", ",;", {"a", "", "b", ""}}, {"x\r\n, y\t", ",", {"x\r", "y"}},
        {"a b;c", ";", {"ab", "c"}},         {"no separator", "", {"noseparator"}},
        {"a,b", nullptr, {"a,b"}},
    };
    for (const Case& c : cases) {
        int count = -1;
        LwString* pieces = LwkSplitString(c.text, c.separators, &count);
        ASSERT_NE(pieces, nullptr);
        // A wrong count ends the test here, before the loop could index past the array or the
        // expected list. Starting from -1 shows a count that was not written.
        ASSERT_EQ(count, static_cast<int>(c.pieces.size())) << c.text;
        EXPECT_EQ(LwkArrayCount(pieces), c.pieces.size());
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(Str(pieces[i]), c.pieces[i]) << c.text << " piece " << i;
        }
        // The pieces own string buffers, which have to be released before teardown checks the
        // heap.
        LwkDeleteArray(pieces);
    }
}

} // namespace
