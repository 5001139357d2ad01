/*
 * Checks a reference-counted string that copies its block only when one of several holders changes
 * it, and the iterators that step through its text by bytes or by Shift_JIS characters. An empty
 * string holds no block at all; other copies share one, which the tests observe through Buffer()
 * addresses and reference counts. Several tests pass a string pointers into its own text, or run
 * it on a heap too small for the result, where it must stay as it was. The iterator tests attach
 * to a string, walk it forwards and backwards, and finally shorten it under an attached iterator.
 */
#include "rovane/rv_string.h"

#include "oxmere_testing/capture.h"
#include "small_heap.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

// Goes by Length() rather than the terminator, so a wrong length shows up as a wrong text.
std::string Str(const RvString& s) { return std::string(s.CStr(), size_t(s.Length())); }

// An empty string has no block and therefore no count, which is reported as 0.
int Refs(const RvString& s) { return s.Buffer() ? s.Buffer()->references : 0; }

TEST(RvString, EmptySourcesGiveTheNullHandle) {
    const char text[] = "abc";
    std::vector<RvString> empties;
    empties.emplace_back();
    empties.emplace_back(static_cast<const char*>(nullptr));
    empties.emplace_back("");
    empties.emplace_back(text, 0);
    empties.emplace_back(text, -4);
    // The two numbers are start and end, so 2, 2 is an empty span and 3, 1 below is a reversed
    // one. For INT_MIN to INT_MAX further down, the difference does not even fit in an int.
    empties.emplace_back(text, 2, 2);
    empties.emplace_back(text, 3, 1);
    empties.emplace_back(0, 'x');
    empties.emplace_back(-1, 'x');
    empties.emplace_back(text, INT_MIN, INT_MAX);  // a span no text can have
    for (size_t i = 0; i < empties.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(empties[i].Buffer(), nullptr);
        EXPECT_EQ(empties[i].Length(), 0);
        ASSERT_NE(empties[i].CStr(), nullptr);
        EXPECT_EQ(empties[i].CStr()[0], '\0');
    }
    // One shared empty text for every null handle.
    EXPECT_EQ(empties[0].CStr(), empties[1].CStr());
}

TEST(RvString, ConstructorsCopyTheirSource) {
    const char text[] = "abcdef";
    EXPECT_EQ(Str(RvString(text)), "abcdef");
    EXPECT_EQ(Str(RvString(text, 3)), "abc");
    // The end is exclusive: 1 to 4 takes the characters 1, 2 and 3.
    EXPECT_EQ(Str(RvString(text, 1, 4)), "bcd");
    EXPECT_EQ(Str(RvString(4, 'z')), "zzzz");
    RvString s(text);
    EXPECT_NE(s.CStr(), text);
    EXPECT_EQ(s.CStr()[s.Length()], '\0');
    EXPECT_EQ(Refs(s), 1);
}

TEST(RvString, CapacityIsTheSmallestPowerOfTwoAboveTheLength) {
    // The block has to hold the terminator too: 15 characters need 16 bytes and just fit, while 16
    // need 17 and go to 32. Even a single character gets 16.
    struct Case {
        int length;
        int capacity;
    } cases[] = {{1, 16}, {15, 16}, {16, 32}, {31, 32}, {32, 64}, {100, 128}, {1000, 1024}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        RvString s(c.length, 'q');
        ASSERT_NE(s.Buffer(), nullptr);
        EXPECT_EQ(s.Buffer()->capacity, c.capacity);
        EXPECT_EQ(s.Buffer()->length, c.length);
    }
    // Growing keeps a block while it has room and then doubles past the wanted size.
    RvString s(10, 'a');
    const RvStringBuffer* first = s.Buffer();
    // 10 + 5 characters and the terminator fill the 16 bytes exactly, so the block stays. One more
    // character needs 17 bytes and forces the move to 32.
    s.AppendChars(5, 'b');
    EXPECT_EQ(s.Buffer(), first);
    s.AppendChars(1, 'c');
    EXPECT_EQ(s.Buffer()->capacity, 32);
    EXPECT_EQ(Str(s), "aaaaaaaaaabbbbbc");
}

TEST(RvString, CopiesShareUntilOneChanges) {
    RvString original("shared text");
    RvString copy(original);
    EXPECT_EQ(copy.Buffer(), original.Buffer());
    EXPECT_EQ(Refs(original), 2);

    // A write to a shared block first gives the writer a block of its own, which brings both
    // counts back to 1.
    copy.Append("!");
    EXPECT_EQ(Str(original), "shared text");
    EXPECT_EQ(Str(copy), "shared text!");
    EXPECT_NE(copy.Buffer(), original.Buffer());
    EXPECT_EQ(Refs(original), 1);
    EXPECT_EQ(Refs(copy), 1);

    RvString upper(original);
    upper.MakeUpper();
    EXPECT_EQ(Str(original), "shared text");
    EXPECT_EQ(Str(upper), "SHARED TEXT");

    RvString assigned;
    assigned = original;
    EXPECT_EQ(Refs(original), 2);
    // Assigning new text lets go of the shared block without touching it, so original is its sole
    // owner again.
    assigned.Assign("other");
    EXPECT_EQ(Refs(original), 1);
    assigned.AssignChars(0, 'x');
    EXPECT_EQ(assigned.Buffer(), nullptr);
}

TEST(RvString, AppendingAnEmptyStringsOwnTextShares) {
    RvString source("block");
    RvString target;
    // There is nothing to append to, so the target takes over the source's block instead of
    // copying its characters.
    target.Append(source);
    EXPECT_EQ(target.Buffer(), source.Buffer());
    EXPECT_EQ(Refs(source), 2);

    RvString joined = RvString() + source;
    EXPECT_EQ(joined.Buffer(), source.Buffer());
    RvString joined_text = "" + source;
    EXPECT_EQ(joined_text.Buffer(), source.Buffer());
    // The holders are source, target, joined and joined_text.
    EXPECT_EQ(Refs(source), 4);

    EXPECT_EQ(Str(source + RvString("s")), "blocks");
    EXPECT_EQ(Str(source + "s"), "blocks");
    EXPECT_EQ(Str("a " + source), "a block");
    EXPECT_EQ(Str(RvString() + "x"), "x");

    // Empty sources change nothing.
    const RvStringBuffer* before = source.Buffer();
    // The block is shared by four strings here, so an append that prepared a private copy before
    // noticing that its source is empty would change the address.
    source.Append(RvString());
    source.Append("");
    source.Append(static_cast<const char*>(nullptr));
    source.Append("abc", 0);
    source.Append("abc", 2, 1);
    source.AppendChars(0, 'x');
    EXPECT_EQ(source.Buffer(), before);
    EXPECT_EQ(Str(source), "block");
}

TEST(RvString, AppendSourceMayLieInsideTheText) {
    // 15 bytes fill a 16-byte block, so each append below moves the text to a new block while
    // reading from the old one.
    RvString s("0123456789abcde");
    // The source pointer leads into the block that is being replaced, so the old block must stay
    // alive until its characters have been copied.
    s.Append(s.CStr() + 10, 5);
    EXPECT_EQ(Str(s), "0123456789abcdeabcde");
    s.Append(s);
    EXPECT_EQ(Str(s), "0123456789abcdeabcde0123456789abcdeabcde");
    s.Append(s.CStr(), 0, 2);
    EXPECT_EQ(Str(s), "0123456789abcdeabcde0123456789abcdeabcde01");
    // Offset 40 is the final "01" of the 42 characters. Assigning it writes over the text it is
    // read from, as does the pointer pair below.
    s.Assign(s.CStr() + 40);
    EXPECT_EQ(Str(s), "01");
    s.Assign(s.CStr(), s.CStr() + 1);
    EXPECT_EQ(Str(s), "0");
}

TEST(RvString, AbsurdLengthsChangeNothing) {
    RvString s("abc");
    const RvStringBuffer* before = s.Buffer();
    // 3 + INT_MAX overflows an int, so the length has to be checked before it is added.
    s.AppendChars(INT_MAX, 'x');
    s.Append("xyz", INT_MAX);  // rejected before a byte is read
    EXPECT_EQ(s.Buffer(), before);
    EXPECT_EQ(Str(s), "abc");
    s.Append("xyz", INT_MIN, INT_MAX);
    EXPECT_EQ(Str(s), "abc");
}

TEST(RvString, FormatCrossesFromTheStackBufferToTheHeap) {
    // The lengths lie around 512 and 1024, where a text and its terminator stop fitting: 511
    // characters fill 512 bytes, 512 need one byte more.
    for (int length : {0, 1, 510, 511, 512, 1023, 1024, 5000}) {
        SCOPED_TRACE(length);
        std::string expected(size_t(length), 'f');
        RvString s("old");
        s.Format("%s", expected.c_str());
        EXPECT_EQ(Str(s), expected);
        EXPECT_EQ(s.Length(), length);
        if (length == 0) {
            EXPECT_EQ(s.Buffer(), nullptr);
        }
    }
    RvString s;
    s.Format("%d-%s", 42, "x");
    EXPECT_EQ(Str(s), "42-x");
}

TEST(RvString, OnlyTextsPast511CharactersNeedAFormattingBlock) {
    oxtest::DebugCapture capture;  // takes the heap's failure lines
    std::string text511(511, 'f');
    std::string text512(512, 'f');
    // The strings below take 512 + 16 + 16 = 544 bytes plus three headers, which fits. A 1024-byte
    // block does not, even when the heap is empty.
    SmallHeap heap(3 * OX_HEAP_BLOCK_HEADER_SIZE + 900);  // room for 512 + 16 + 16 bytes, not 1024
    {
        RvString fits;
        fits.Format("%s", text511.c_str());
        EXPECT_EQ(Str(fits), text511);
        RvString old("old");
        // 512 characters and a terminator are 513 bytes, so a 1024-byte block is asked for and
        // refused.
        old.Format("%s", text512.c_str());
        EXPECT_EQ(Str(old), "old") << "a text the heap cannot hold leaves the string as it was";
        // Both appends go past 512 bytes as well: 3 + 600 + 1 = 604 and 3 + 512 + 1 = 516.
        old.AppendChars(600, 'x');
        old.Append(text512.c_str());
        EXPECT_EQ(Str(old), "old");
        RvString copy(old);
        // The copy shares old's block until this append, which takes the third and last block, one
        // of 16 bytes.
        copy.Append("!");
        EXPECT_EQ(Str(copy), "old!");
        EXPECT_EQ(Str(old), "old");
        // One block each for fits, old and copy; the failed attempts have left none behind. The
        // inner scope then ends all three before the heap is counted again.
        EXPECT_EQ(heap.UsedBlocks(), 3u);
    }
    EXPECT_EQ(heap.UsedBlocks(), 0u);
}

TEST(RvString, FormatMayReadItsOwnText) {
    RvString s("self");
    // The arguments point into the text being replaced, so the result must be complete before the
    // old text is given up.
    s.Format("[%s|%s]", s.CStr(), s.CStr());
    EXPECT_EQ(Str(s), "[self|self]");
    s.AppendFormat("%s", s.CStr());
    EXPECT_EQ(Str(s), "[self|self][self|self]");
    std::string long_text(700, 'L');
    RvString t(long_text.c_str());
    // The same with 701 characters, which is past what the stack buffer holds.
    t.Format("%s%s", t.CStr(), "+");
    EXPECT_EQ(Str(t), long_text + "+");
    t.AppendFormat("%s", "");
    EXPECT_EQ(Str(t), long_text + "+");
}

TEST(RvString, LeftRightMid) {
    RvString s("abcdef");
    // A result shares s's block when it is the whole text. Mid takes start and count and clips the
    // span: -2 with 4 runs from -2 to 2 and leaves "ab". INT_MIN with INT_MAX ends at -1, before
    // the text, while INT_MAX twice would overflow if simply added.
    struct Case {
        RvString result;
        const char* expected;
        bool shared;
    } cases[] = {
        {s.Left(3), "abc", false},       {s.Left(0), "", false},        {s.Left(-2), "", false},
        {s.Left(6), "abcdef", true},     {s.Left(99), "abcdef", true},  {s.Right(2), "ef", false},
        {s.Right(0), "", false},         {s.Right(6), "abcdef", true},  {s.Mid(2, 3), "cde", false},
        {s.Mid(4, 10), "ef", false},     {s.Mid(-2, 4), "ab", false},   {s.Mid(0, 6), "abcdef", true},
        {s.Mid(6, 1), "", false},        {s.Mid(2, 0), "", false},      {s.Mid(INT_MAX, INT_MAX), "", false},
        {s.Mid(INT_MIN, INT_MAX), "", false},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Str(cases[i].result), cases[i].expected);
        EXPECT_EQ(cases[i].result.Buffer() == s.Buffer(), cases[i].shared);
    }
    EXPECT_EQ(Refs(s), 1 + 4);  // the four shared results
}

// Shift_JIS samples. "\x83\x41" is katakana a, whose trail byte is 'A'; "\x82\x81" is a
// full-width a, whose trail byte 0x81 could also lead a character.
const char kKatakanaA[] = "\x83\x41";  // ア

TEST(RvString, FindNeverStopsInsideATwoByteCharacter) {
    RvString s(std::string(std::string(kKatakanaA) + "xA" + kKatakanaA + "A").c_str());
    // bytes: 83 41 'x' 'A' 83 41 'A'
    EXPECT_EQ(s.Find('A'), 3);
    EXPECT_EQ(s.Find('A', 4), 6);
    EXPECT_EQ(s.Find('A', 7), -1);
    EXPECT_EQ(s.Find("A"), 3);
    // Position 1 is the trail byte of the first pair, so the first match from there is the second
    // katakana at 4.
    EXPECT_EQ(s.Find(kKatakanaA, 1), 4);
    EXPECT_EQ(s.ReverseFind('A'), 6);
    EXPECT_EQ(s.ReverseFind(kKatakanaA), 4);
    EXPECT_EQ(s.ReverseFind('B'), -1);
    // The only 'A' byte here is a trail byte, so neither direction may report it.
    EXPECT_EQ(RvString(kKatakanaA).Find('A'), -1);
    EXPECT_EQ(RvString(kKatakanaA).ReverseFind('A'), -1);
    EXPECT_EQ(RvString().Find('A'), -1);
    EXPECT_EQ(RvString().ReverseFind("A"), -1);
    EXPECT_EQ(s.Find(static_cast<const char*>(nullptr)), -1);

    // Stepping back over 82 81 'a' 'b' must not land on the 81 trail byte.
    RvString wide("\x82\x81" "ab");  // ａab
    EXPECT_EQ(wide.ReverseFind('\x81'), -1);
    // A lead byte searched for on its own does match, at the start of its character.
    EXPECT_EQ(wide.ReverseFind('\x82'), 0);
    EXPECT_EQ(wide.ReverseFind("ab"), 2);
}

TEST(RvString, CaseFoldingLeavesTwoByteCharactersAlone) {
    // 83 61 is a two-byte character whose trail byte is 'a'.
    RvString s("ab\x83\x61Z\x83\x41z");
    // Folding byte by byte would turn the pair 83 61 into 83 41, another character; MakeLower
    // would do the reverse.
    s.MakeUpper();
    EXPECT_EQ(Str(s), "AB\x83\x61Z\x83\x41Z");
    s.MakeLower();
    EXPECT_EQ(Str(s), "ab\x83\x61z\x83\x41z");
    RvString empty;
    empty.MakeUpper();
    EXPECT_EQ(empty.Buffer(), nullptr);
    // A lead byte before the terminator is a single byte that is no letter.
    RvString lone("a\x83");
    lone.MakeUpper();
    EXPECT_EQ(Str(lone), "A\x83");
}

TEST(RvString, MakeSjisWarnsAndStops) {
    oxtest::DebugCapture capture;
    // MakeSJIS ends in a trap; the catcher turns that into an exception, so the test survives to
    // check the warning.
    oxtest::TrapCatcher trap;
    RvString s("x");
    EXPECT_THROW(s.MakeSJIS(), oxtest::TrapException);
    EXPECT_EQ(capture.Text(), "00000000/RvString::MakeSJIS() is not support yet...\n");
}

// What the iterator reports at one stop. The character is copied, so it does not depend on the
// iterator after the next move.
struct Step {
    int position;
    int kind;
    std::string character;
};

std::vector<Step> WalkForward(RvStringIteratorBase& it, const RvString& s) {
    std::vector<Step> steps;
    // Attach already stands on the first character and returns 0 for an empty text, so the loop
    // body runs once per character.
    for (int more = it.Attach(&s); more; more = it.Next(1)) {
        steps.push_back({it.GetPosition(), it.GetKind(), it.GetChar()});
    }
    EXPECT_EQ(it.GetKind(), RV_CHAR_END);
    EXPECT_EQ(it.GetPosition(), s.Length());
    return steps;
}

std::vector<int> WalkBackward(RvStringIteratorBase& it, const RvString& s) {
    std::vector<int> positions;
    it.Attach(&s);
    // An empty text has no last character; without this return the do loop would record a position
    // for it.
    if (!it.Last()) {
        return positions;
    }
    do {
        positions.push_back(it.GetPosition());
    } while (it.Prev(1));
    EXPECT_EQ(it.GetPosition(), 0);
    return positions;
}

TEST(RvStringIterator, ShiftJisWalksWholeCharacters) {
    // Five times 81 pairs from the front: 0, 2 and a lone byte at 4. Going backwards must find the
    // same starts, though the last two bytes alone would look like a pair. The row of range ends
    // shows E0 and FC leading a pair, and A0, 80 and FD standing alone.
    struct Case {
        const char* text;
        std::vector<int> starts;
        std::vector<int> kinds;
    } cases[] = {
        {"", {}, {}},
        {"abc", {0, 1, 2}, {0, 0, 0}},
        {"\x93\xFA\x96\x7B", {0, 2}, {1, 1}},              // 日本
        {"a\x83\x41" "b", {0, 1, 3}, {0, 1, 0}},           // aアb
        {"\x82\x81" "ab", {0, 2, 3}, {1, 0, 0}},           // ａab
        {"\x81\x81\x81\x81\x81", {0, 2, 4}, {1, 1, 0}},   // lead bytes throughout, the last alone
        {"\xE0\x40\xFC\xFC\xA0\x80\xFD", {0, 2, 4, 5, 6}, {1, 1, 0, 0, 0}},  // range ends
        {"x\x9F", {0, 1}, {0, 0}},                         // a lead byte before the terminator
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        RvString s(c.text);
        RvStringIteratorSJIS it;
        std::vector<Step> steps = WalkForward(it, s);
        // An ASSERT, because the loop below uses the index of a step for starts and kinds too.
        ASSERT_EQ(steps.size(), c.starts.size());
        for (size_t i = 0; i < steps.size(); ++i) {
            EXPECT_EQ(steps[i].position, c.starts[i]);
            EXPECT_EQ(steps[i].kind, c.kinds[i]);
            EXPECT_EQ(steps[i].character, std::string(s.CStr() + c.starts[i], c.kinds[i] == 1 ? 2 : 1));
        }
        std::vector<int> back = WalkBackward(it, s);
        std::vector<int> expected_back(c.starts.rbegin(), c.starts.rend());
        EXPECT_EQ(back, expected_back);
    }
}

TEST(RvStringIterator, BaseWalksBytes) {
    RvString s("\x93\xFA" "a");
    // The base class knows nothing of double-byte characters, so 93 FA is two steps of one byte
    // each.
    RvStringIteratorBase it;
    std::vector<Step> steps = WalkForward(it, s);
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0].character, "\x93");
    EXPECT_EQ(steps[1].character, "\xFA");
    EXPECT_EQ(steps[1].kind, RV_CHAR_SINGLE);
    EXPECT_EQ(WalkBackward(it, s), (std::vector<int>{2, 1, 0}));
}

TEST(RvStringIterator, MovesStopAtTheEnds) {
    RvString s("a\x83\x41" "bc");  // characters at 0, 1, 3, 4
    RvStringIteratorSJIS it;
    EXPECT_EQ(it.Attach(&s), 1);
    EXPECT_EQ(it.Next(2), 1);
    EXPECT_EQ(it.GetPosition(), 3);
    // Only two characters are left from position 3, so the move stops at the end, offset 5, and
    // returns 0. The pointer then stands on the terminator.
    EXPECT_EQ(it.Next(5), 0);
    EXPECT_EQ(it.GetPosition(), 5);
    EXPECT_EQ(it.GetKind(), RV_CHAR_END);
    EXPECT_EQ(it.GetPointer(), s.CStr() + 5);
    EXPECT_EQ(it.Next(1), 0);
    EXPECT_EQ(it.GetPosition(), 5);
    // Going back from the end lands on the last character itself, at 4.
    EXPECT_EQ(it.Prev(1), 1);
    EXPECT_EQ(it.GetPosition(), 4);
    EXPECT_EQ(it.Prev(2), 1);
    EXPECT_EQ(it.GetPosition(), 1);
    EXPECT_EQ(it.GetKind(), RV_CHAR_DOUBLE);
    // There is one character in front of position 1, not three: the move stops at 0 and returns 0,
    // yet the iterator stands on a readable "a".
    EXPECT_EQ(it.Prev(3), 0);
    EXPECT_EQ(it.GetPosition(), 0);
    EXPECT_EQ(std::string(it.GetChar()), "a");
    EXPECT_EQ(it.Last(), 1);
    EXPECT_EQ(it.GetPosition(), 4);
    EXPECT_EQ(it.First(), 1);
    EXPECT_EQ(it.GetPosition(), 0);

    // Without a string each move answers 0 and the pointer is null. An attached empty string gives
    // the same zeros.
    RvStringIteratorSJIS unbound;
    EXPECT_EQ(unbound.First(), 0);
    EXPECT_EQ(unbound.Last(), 0);
    EXPECT_EQ(unbound.Next(1), 0);
    EXPECT_EQ(unbound.Prev(1), 0);
    EXPECT_EQ(unbound.GetPointer(), nullptr);

    RvString empty;
    EXPECT_EQ(unbound.Attach(&empty), 0);
    EXPECT_EQ(unbound.Last(), 0);
    EXPECT_EQ(unbound.Prev(1), 0);
}

TEST(RvStringIterator, AStringThatShrinksEndsTheWalkWhereItNowEnds) {
    RvString s("abcdef");
    RvStringIteratorSJIS it;
    it.Attach(&s);
    // Stands on 'f' at offset 5, which lies beyond the two characters that the string has after
    // the Assign.
    it.Next(5);
    s.Assign("ab");
    // The iterator refers to the string, not to a saved copy of its text, so the next move sees
    // the new length and settles at 2.
    EXPECT_EQ(it.Next(1), 0);
    EXPECT_EQ(it.GetPosition(), 2);
    EXPECT_EQ(it.Prev(1), 1);
    EXPECT_EQ(it.GetPosition(), 1);
}

}  // namespace
