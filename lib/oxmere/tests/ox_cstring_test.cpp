/*
 * Checks the 8-bit and 16-bit text functions and the two bounded print functions of the
 * ox_cstring.h header. Where a C library function has the same meaning, its answer is the
 * reference; elsewhere the expected values are written out. Most 16-bit inputs go through W or
 * Widen, which hold the units in a buffer whose data() is passed on, and U turns a 16-bit result
 * back into a comparable string. The print tests surround the output with filler units, so a write
 * outside the given size shows up as a changed filler.
 */
#include "oxmere/ox_cstring.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include "wide_text.h"

#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using oxtest::U;
using oxtest::W;

// The loop tests the character after pushing it, so the terminator is copied too, and "" gives one
// zero unit. Going through unsigned char keeps a byte such as 0x83 at 0x0083 instead of
// sign-extending it to 0xFF83.
std::vector<OxWChar> Widen(const char* text) {
    std::vector<OxWChar> units;
    do {
        units.push_back(OxWChar(static_cast<unsigned char>(*text)));
    } while (*text++);
    return units;
}

// Offset of a found pointer from the text, or -1 for null.
template <typename T, typename U> long Offset(const T* found, const U* text) {
    // The distance is counted in elements of T, not in bytes, so the 8-bit and 16-bit searches
    // give the same number for the same text and can be compared directly.
    return found ? long(found - reinterpret_cast<const T*>(text)) : -1;
}

// Reduces a comparison result to -1, 0 or 1, because the C library promises only the sign and the
// 16-bit compare answers a difference.
int Sign(int v) {
    return (v > 0) - (v < 0);
}

// ---- 8-bit and 16-bit family --------------------------------------------------------------

TEST(OxCString, CompareAnswersMinusOneZeroOneUnsigned) {
    EXPECT_EQ(OxStrCmp("a", "b"), -1);
    EXPECT_EQ(OxStrCmp("b", "a"), 1);
    EXPECT_EQ(OxStrCmp("same", "same"), 0);
    // The shorter text sorts first because its terminator, 0, is compared with 'c'.
    EXPECT_EQ(OxStrCmp("ab", "abc"), -1);
    EXPECT_EQ(OxStrCmp("z", "zzzz"), -1);
    // Bytes compare unsigned: a Shift_JIS lead byte sorts after ASCII.
    EXPECT_EQ(OxStrCmp("\x83\x41", "a"), 1); // "\x83\x41" is katakana A

    // The 16-bit form answers the difference of the units.
    auto a = W(u"abc"), b = W(u"abz"), c = W(u"ab"), hi = W(u"\xFF00");
    EXPECT_EQ(OxWStrCmp(a.data(), b.data()), 'c' - 'z');
    // "abc" against "ab" meets the terminator at the third unit, so the answer is 'c' - 0 = 99.
    EXPECT_EQ(OxWStrCmp(a.data(), c.data()), 'c');
    // 0xFF00 - 'a' is 65183, which does not fit a signed 16-bit value; the units have to be
    // subtracted as unsigned values in an int.
    EXPECT_EQ(OxWStrCmp(hi.data(), a.data()), 0xFF00 - 'a');
    EXPECT_EQ(OxWStrCmp(a.data(), a.data()), 0);
    auto x = W(u"xyz"), y = W(u"xyz");
    // The limit of 10 lies far beyond both texts, so the compare must stop at the shared
    // terminator. Two separate buffers are used so that equality comes from the units and not from
    // equal pointers.
    EXPECT_EQ(OxWStrNCmp(x.data(), y.data(), 10), 0);
    EXPECT_EQ(OxWStrNCmp(a.data(), b.data(), 2), 0);
    EXPECT_EQ(OxWStrNCmp(a.data(), b.data(), 0), 0);
}

// The 8-bit members named after C library functions behave as those functions do, and the
// 16-bit members give the same answers on the same texts (apart from the empty searched text).
TEST(OxCString, MatchesTheCLibraryInBothForms) {
    // Every text is paired with every set, including empty ones, a set longer than the text and
    // texts where the match sits at the very start or end.
    const char* texts[] = {"", "a", "hello, world", "  lead", "trail  ", "aaa", "abcabc", "x-y_z"};
    const char* sets[] = {"", "a", "lo", " ", "xyz-", "abc", "hello, world"};
    for (const char* t : texts) {
        auto wt = Widen(t);
        for (const char* s : sets) {
            auto ws = Widen(s);
            SCOPED_TRACE(std::string("text '") + t + "' set '" + s + "'");
            EXPECT_EQ(OxStrCSpn(t, s), std::strcspn(t, s));
            EXPECT_EQ(OxStrSpn(t, s), std::strspn(t, s));
            EXPECT_EQ(OxWStrCSpn(wt.data(), ws.data()), std::strcspn(t, s));
            EXPECT_EQ(OxWStrSpn(wt.data(), ws.data()), std::strspn(t, s));
            EXPECT_EQ(Offset(OxStrPBrk(t, s), t), Offset(std::strpbrk(t, s), t));
            EXPECT_EQ(Offset(OxWStrPBrk(wt.data(), ws.data()), wt.data()), Offset(std::strpbrk(t, s), t));
            EXPECT_EQ(Offset(OxStrStr(t, s), t), Offset(std::strstr(t, s), t));
            // An empty searched text is the one case where the forms differ: strstr answers the
            // start of the text, offset 0, while the 16-bit search answers null, offset -1.
            EXPECT_EQ(Offset(OxWStrStr(wt.data(), ws.data()), wt.data()),
                      *s ? Offset(std::strstr(t, s), t) : -1);
            EXPECT_EQ(Sign(OxStrNCmp(t, s, 3)), Sign(std::strncmp(t, s, 3)));
            EXPECT_EQ(Sign(OxWStrNCmp(wt.data(), ws.data(), 3)), Sign(std::strncmp(t, s, 3)));
            // No Sign is needed on the right, as the 8-bit compare already answers exactly -1, 0
            // or 1.
            EXPECT_EQ(Sign(OxWStrCmp(wt.data(), ws.data())), OxStrCmp(t, s));
            EXPECT_EQ(Sign(OxStrCmp(t, s)), Sign(std::strcmp(t, s)));
        }
        // The value 0 is included because the terminator counts as part of the searched text:
        // looking for it in "aaa" gives offset 3, not null.
        for (int c : {int('a'), int('l'), int('z'), int(' '), 0}) {
            SCOPED_TRACE(std::string("text '") + t + "' value " + std::to_string(c));
            EXPECT_EQ(Offset(OxStrChr(t, c), t), Offset(std::strchr(t, c), t));
            EXPECT_EQ(Offset(OxStrRChr(t, c), t), Offset(std::strrchr(t, c), t));
            EXPECT_EQ(Offset(OxWStrChr(wt.data(), OxWChar(c)), wt.data()), Offset(std::strchr(t, c), t));
            EXPECT_EQ(Offset(OxWStrRChr(wt.data(), OxWChar(c)), wt.data()), Offset(std::strrchr(t, c), t));
        }
        EXPECT_EQ(OxStrLen(t), std::strlen(t));
        EXPECT_EQ(OxStrSize(t), std::strlen(t) + 1);
        EXPECT_EQ(OxWStrLen(wt.data()), std::strlen(t));
        // This size is in bytes and includes the two-byte terminator: "aaa" gives 3 * 2 + 2 = 8.
        EXPECT_EQ(OxWStrSize(wt.data()), std::strlen(t) * 2 + 2);
    }
    // The 8-bit search takes its value as a signed character.
    const char sjis[] = "a\x83\x41";
    // Byte 0x83 is 131 unsigned and 131 - 256 = -125 signed, so both calls ask for the same byte
    // and must find it at offset 1.
    EXPECT_EQ(OxStrChr(sjis, -125), sjis + 1);
    EXPECT_EQ(OxStrChr(sjis, 0x83), sjis + 1);
}

// A backward scan can easily stop one step early, so the match at index 0 is checked, as are the
// terminator itself, a missing unit and a text made of nothing but its terminator.
TEST(OxCString, ReverseSearchFindsFirstUnitAndTerminator) {
    auto text = W(u"abca");
    EXPECT_EQ(OxWStrRChr(text.data(), 'a'), text.data() + 3);
    auto first = W(u"xbc");
    EXPECT_EQ(OxWStrRChr(first.data(), 'x'), first.data());
    EXPECT_EQ(OxWStrRChr(first.data(), 0), first.data() + 3);
    EXPECT_EQ(OxWStrRChr(first.data(), 'q'), nullptr);
    auto empty = W(u"");
    EXPECT_EQ(OxWStrRChr(empty.data(), 0), empty.data());
}

TEST(OxCString, CopiesAndConcatenationsStayInBounds) {
    // Bounded copy writes exactly n units and adds no terminator for a long source.
    char bytes[8];
    std::memset(bytes, '#', sizeof bytes);
    OxStrNCpy(bytes, "abcdef", 4);
    EXPECT_EQ(std::string(bytes, 8), "abcd####");
    OxStrNCpy(bytes, "ab", 5);
    // Two characters are copied and the rest of the 5 is filled with zeros, leaving the last three
    // '#' alone. The explicit length 8 is needed, since a std::string built from the literal alone
    // would end at the first zero.
    EXPECT_EQ(std::string(bytes, 8), std::string("ab\0\0\0###", 8));

    OxWChar units[8];
    std::fill(units, units + 8, OxWChar('#'));
    auto six = W(u"abcdef");
    OxWStrNCpy(units, six.data(), 4);
    EXPECT_EQ(std::u16string(units, units + 8), u"abcd####");
    auto two = W(u"ab");
    OxWStrNCpy(units, two.data(), 5);
    EXPECT_EQ(std::u16string(units, units + 8), std::u16string(u"ab\0\0\0###", 8));

    char text[16] = "ab";
    EXPECT_EQ(OxStrCat(text, "cd"), text);
    // The limit counts the characters taken from the source; the terminator is added on top, so
    // the destination needs room for one more.
    EXPECT_EQ(OxStrNCat(text, "efgh", 2), text);
    EXPECT_STREQ(text, "abcdef");
    EXPECT_EQ(OxStrCpy(text, "xy"), text);
    EXPECT_STREQ(text, "xy");

    OxWChar wtext[16] = {'a', 'b', 0};
    auto cd = W(u"cd"), efgh = W(u"efgh");
    OxWStrCat(wtext, cd.data());
    OxWStrNCat(wtext, efgh.data(), 2);
    EXPECT_EQ(U(wtext), u"abcdef");
    // A limit beyond the source length stops at the source's terminator: 6 units plus 4 make 10,
    // and the terminator still fits in the 16.
    OxWStrNCat(wtext, efgh.data(), 10);
    EXPECT_EQ(U(wtext), u"abcdefefgh");
    EXPECT_EQ(OxWStrCpy(wtext, two.data()), wtext);
    EXPECT_EQ(U(wtext), u"ab");
}

TEST(OxCString, CaseFoldingTouchesAsciiLettersOnly) {
    // "\x83\x41" (katakana A) has an 'A' as its second byte; "\x83\x61" is another katakana.
    char text[] = "Ab\x83\x41z[@\x82\x60"; // "\x82\x60" is fullwidth A
    // Folding has to step over both bytes of a Shift_JIS pair; taken byte by byte, 0x41 would
    // become 0x61 and change the katakana. '[' and '@' are the neighbours of 'Z' and 'A' and test
    // the edges of the letter range.
    OxStrLwr(text);
    EXPECT_STREQ(text, "ab\x83\x41z[@\x82\x60");
    OxStrUpr(text);
    EXPECT_STREQ(text, "AB\x83\x41Z[@\x82\x60");

    EXPECT_EQ(OxStrICmp("HeLLo", "hello"), 0);
    EXPECT_EQ(OxStrICmp("abc", "ABD"), 'c' - 'd');
    // These two differ only by 0x20, the same distance as between upper and lower case, so folding
    // by that bit without a letter check would wrongly make them equal.
    EXPECT_EQ(OxStrICmp("[", "{"), '[' - '{'); // not letters: no folding
    EXPECT_NE(OxStrICmp("\x83\x41", "\x83\x61"), 0);
    EXPECT_EQ(OxStrICmp("x\x83\x41Y", "X\x83\x41y"), 0);
    EXPECT_EQ(OxStrNICmp("ABCx", "abcy", 3), 0);
    EXPECT_NE(OxStrNICmp("ABCx", "abcy", 4), 0);
    EXPECT_EQ(OxStrNICmp("a", "b", 0), 0);

    auto wide = W(u"Ab\u00C0z\uFF21"); // A-grave and fullwidth A stay as they are
    OxWStrLwr(wide.data());
    EXPECT_EQ(U(wide.data()), u"ab\u00C0z\uFF21");
    OxWStrUpr(wide.data());
    EXPECT_EQ(U(wide.data()), u"AB\u00C0Z\uFF21");
    auto hello = W(u"HeLLo"), lower = W(u"hello"), abd = W(u"ABD"), abc = W(u"abc");
    EXPECT_EQ(OxWStrICmp(hello.data(), lower.data()), 0);
    EXPECT_EQ(OxWStrICmp(abc.data(), abd.data()), 'c' - 'd');
    EXPECT_EQ(OxWStrNICmp(abc.data(), abd.data(), 2), 0);
}

// Covers in-place edits, which must leave the terminator where it is, and the span search that
// answers a pointer. Reversal is tried with an odd length, where the middle character stays, an
// even length and an empty text.
TEST(OxCString, SetReverseAndSpanEnd) {
    char text[] = "abcdef";
    OxStrNSet(text, 'x', 3);
    EXPECT_STREQ(text, "xxxdef");
    OxStrNSet(text, 'y', 100); // stops at the terminator
    EXPECT_STREQ(text, "yyyyyy");
    OxStrSet(text, 'z');
    EXPECT_STREQ(text, "zzzzzz");
    char rev[] = "abcde";
    EXPECT_STREQ(OxStrRev(rev), "edcba");
    char rev_even[] = "ab";
    EXPECT_STREQ(OxStrRev(rev_even), "ba");
    char rev_empty[] = "";
    EXPECT_STREQ(OxStrRev(rev_empty), "");

    auto w = W(u"abcd");
    OxWStrNSet(w.data(), 'q', 2);
    EXPECT_EQ(U(w.data()), u"qqcd");
    OxWStrRev(w.data());
    EXPECT_EQ(U(w.data()), u"dcqq");
    OxWStrSet(w.data(), '-');
    EXPECT_EQ(U(w.data()), u"----");
    EXPECT_EQ(w[4], 0);

    const char* spaced = "  \tword";
    // The answer points at the first character outside the set, here after two spaces and a tab.
    // When the whole text belongs to the set there is no such character, and the answer is null,
    // not a pointer to the terminator.
    EXPECT_EQ(OxStrSpnP(spaced, " \t"), spaced + 3);
    EXPECT_EQ(OxStrSpnP("   ", " "), nullptr);
    EXPECT_EQ(OxStrSpnP("", " "), nullptr);
    auto ws = W(u"aab"), set = W(u"a");
    EXPECT_EQ(OxWStrSpnP(ws.data(), set.data()), ws.data() + 2);
    auto all = W(u"aaa");
    EXPECT_EQ(OxWStrSpnP(all.data(), set.data()), nullptr);
}

// The 8-bit and 16-bit calls are interleaved on purpose: if both kept their position in one shared
// place, the second call with null would continue in the wrong text.
TEST(OxCString, TokenizersKeepSeparateState) {
    char text[] = ",,one,two;;three,";
    auto wide = W(u";a;;b");
    auto wdelims = W(u";");
    EXPECT_STREQ(OxStrTok(text, ",;"), "one");
    EXPECT_EQ(U(OxWStrTok(wide.data(), wdelims.data())), u"a");
    EXPECT_STREQ(OxStrTok(nullptr, ",;"), "two");
    EXPECT_EQ(U(OxWStrTok(nullptr, wdelims.data())), u"b");
    // A run of delimiters counts as one and leading or trailing ones give no empty token, so after
    // "three" the next call answers null, and goes on doing so when repeated.
    EXPECT_STREQ(OxStrTok(nullptr, ",;"), "three");
    EXPECT_EQ(OxStrTok(nullptr, ",;"), nullptr);
    EXPECT_EQ(OxStrTok(nullptr, ",;"), nullptr);
    EXPECT_EQ(OxWStrTok(nullptr, wdelims.data()), nullptr);

    char only[] = ",,,";
    EXPECT_EQ(OxStrTok(only, ","), nullptr);
    auto wempty = W(u"");
    EXPECT_EQ(OxWStrTok(wempty.data(), wdelims.data()), nullptr);
}

TEST(OxCString, ByteOrderMark) {
    struct Case {
        // Both byte orders count as a mark. The row with size 1 holds the full mark in memory but
        // must answer 0, because only one byte may be looked at.
        std::vector<unsigned char> bytes;
        size_t size;
        int has;
    } cases[] = {
        {{0xFF, 0xFE, 'a', 0}, 4, 1}, {{0xFE, 0xFF, 0, 'a'}, 4, 1}, {{0xFF, 0xFE}, 2, 1},
        {{0xFF, 0xFE}, 1, 0},         {{'a', 0, 'b', 0}, 4, 0},     {{0xFE, 0xFE}, 2, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OxWStrHasBOM(c.bytes.data(), c.size), c.has);
        EXPECT_EQ(OxWStrBOMLength(c.bytes.data(), c.size), c.has * 2);
    }
    unsigned char odd[3] = {0, 0xFF, 0xFE}; // unaligned start
    EXPECT_EQ(OxWStrHasBOM(odd + 1, 2), 1);
    EXPECT_EQ(OxWStrHasBOM(nullptr, 4), 0);
    EXPECT_EQ(OxStrLocale(), -1);
}

// ---- 8-bit bounded print ------------------------------------------------------------------

TEST(OxSnprintf, CountsOrAnswersMinusOneAndStaysInBounds) {
    // The output starts at offset 4, leaving four filler bytes in front and, at the largest size
    // of 8, four behind.
    char frame[16];
    for (size_t size = 1; size <= 8; ++size) {
        std::memset(frame, '#', sizeof frame);
        int n = OxSnprintf(frame + 4, size, "%s-%d", "ab", 42); // "ab-42": 5 characters
        SCOPED_TRACE(size);
        // The text needs 5 characters plus a terminator, so 6 is the first size that fits. At size
        // 5 the answer is -1 and the buffer holds "ab-4": the cut text is still terminated, unlike
        // in the 16-bit form.
        EXPECT_EQ(n, size > 5 ? 5 : -1);
        EXPECT_EQ(std::string(frame + 4), std::string("ab-42").substr(0, size - 1));
        EXPECT_EQ(std::string(frame, 4), "####");
        EXPECT_EQ(std::string(frame + 4 + size, 12 - size), std::string(12 - size, '#'));
    }
    EXPECT_EQ(OxSnprintf(nullptr, 8, "x"), 0);
    EXPECT_EQ(OxSnprintf(frame, 0, "x"), 0);
    EXPECT_EQ(OxSnprintf(frame, 8, nullptr), 0);
}

// ---- 16-bit bounded print -----------------------------------------------------------------

template <typename... Args> std::u16string F(const char16_t* format, Args... args) {
    // Formats into a roomy buffer and returns the units written. The buffer is prefilled with a
    // nonzero value, so the check for 0 at index n proves that the terminator was really written.
    auto f = W(format);
    std::vector<OxWChar> buffer(4096, 0xBEEF);
    int n = OxWSnprintf(buffer.data(), buffer.size(), f.data(), args...);
    EXPECT_GE(n, 0);
    EXPECT_LT(size_t(n), buffer.size());
    EXPECT_EQ(buffer[size_t(n)], 0);
    return std::u16string(buffer.begin(), buffer.begin() + n);
}

TEST(OxWSnprintf, Integers) {
    EXPECT_EQ(F(u"%d|%i|%u", -42, 7, 3000000000u), u"-42|7|3000000000");
    EXPECT_EQ(F(u"%d %d", INT_MIN, INT_MAX), u"-2147483648 2147483647");
    EXPECT_EQ(F(u"%x %X %o", 0xBEEFu, 0xBEEFu, 8u), u"beef BEEF 10");
    // The alternate form adds its prefix only to nonzero values, so 0 prints as a plain 0 in both
    // hex and octal.
    EXPECT_EQ(F(u"%#x %#X %#o %#x %#o", 255u, 255u, 8u, 0u, 0u), u"0xff 0XFF 010 0 0");
    // With "h" only the low 16 bits count: 0x18000 leaves 0x8000, which is -32768 signed, and
    // 0x1FFFF leaves 65535.
    EXPECT_EQ(F(u"%hd %hu %hx", 0x18000, 0x1FFFF, 0xABCDEF), u"-32768 65535 cdef");
    // The expected text assumes a 64-bit long.
    EXPECT_EQ(F(u"%ld %lu %lx", LONG_MIN, ULONG_MAX, 0x123456789ABCul),
              u"-9223372036854775808 18446744073709551615 123456789abc");
    EXPECT_EQ(F(u"%p", reinterpret_cast<void*>(uintptr_t(0xABCDEF12u))), u"ABCDEF12");
    // Width, flags and precision.
    EXPECT_EQ(F(u"[%5d][%-5d][%05d][%+d][% d][%+d]", 42, 42, -42, 5, 5, -5),
              u"[   42][42   ][-0042][+5][ 5][-5]");
    // Precision is a minimum number of digits, and the sign is not counted in it. With precision 0
    // the value 0 has no digits at all, so only the padding of the width remains.
    EXPECT_EQ(F(u"[%.3d][%6.3d][%.0d][%.0d][%3.0d]", 7, -7, 0, 1, 0), u"[007][  -007][][1][   ]");
    // A negative width taken from the arguments means left-justify with its absolute value: -4
    // gives "1" and three spaces.
    EXPECT_EQ(F(u"[%*d][%*d][%.*d][%-*d]", 4, 1, -4, 1, 3, 1, 3, 9), u"[   1][1   ][001][9  ]");
    EXPECT_EQ(F(u"[%.*d]", -1, 5), u"[5]"); // a negative precision counts as none
    // The prefix counts towards the width and the zeros go after it: 2 for "0x" plus 6 digits make
    // 8.
    EXPECT_EQ(F(u"[%#08x]", 255u), u"[0x0000ff]");
}

TEST(OxWSnprintf, CharactersTextsAndLiterals) {
    auto text = W(u"h\u00E9llo");
    EXPECT_EQ(F(u"%s|%.2s|%6s|%-6s|", text.data(), text.data(), text.data(), text.data()),
              u"h\u00E9llo|h\u00E9| h\u00E9llo|h\u00E9llo |");
    EXPECT_EQ(F(u"%c%c%3c", 'a', 0x1E9, 'z'), u"a\u00E9  z"); // only the low byte is kept
    // The unknown %q yields just its letter, without the percent sign, and a lone percent sign at
    // the end of the format yields nothing.
    EXPECT_EQ(F(u"100%% %q %"), u"100% q ");                  // unknown conversions are written as they stand
    EXPECT_EQ(F(u"%s", static_cast<const OxWChar*>(nullptr)), u"(null)");
    EXPECT_EQ(F(u"plain \u3042 text"), u"plain \u3042 text");
}

TEST(OxWSnprintf, FixedNotation) {
    // 2.25 is exact in binary, so this is a true tie: it rounds away from zero to 2.3, where a
    // half-to-even library would print 2.2. The 2.5 that prints as 3 below follows the same rule.
    EXPECT_EQ(F(u"%5.1f", 2.25), u"  2.3");
    EXPECT_EQ(F(u"%f", HUGE_VAL), u"infinity");
    EXPECT_EQ(F(u"%f|%e|%g", -HUGE_VAL, -HUGE_VAL, HUGE_VAL), u"-infinity|-infinity|infinity");
    EXPECT_EQ(F(u"%10f|", HUGE_VAL), u"  infinity|");
    EXPECT_EQ(F(u"%f", std::nan("")), u"nan");
    // Negative zero prints without a sign.
    EXPECT_EQ(F(u"%f|%.0f|%.2f", 0.0, 0.0, -0.0), u"0.000000|0|0.00");
    EXPECT_EQ(F(u"%f", 3.14159265358979), u"3.141593");
    EXPECT_EQ(F(u"%.0f|%.0f|%.0f", 0.4, 0.6, 2.5), u"0|1|3");
    // Rounding carries through all the nines and adds an integer digit, so the number of digits
    // before the point cannot be fixed before rounding.
    EXPECT_EQ(F(u"%.3f", 9.9996), u"10.000");
    EXPECT_EQ(F(u"%.2f|%.4f", 0.001, 0.00005), u"0.00|0.0001");
    EXPECT_EQ(F(u"%08.3f|%-8.2f|%+.1f|% .1f", -3.14159, 1.5, 2.0, 2.0), u"-003.142|1.50    |+2.0| 2.0");
    // After 16 significant digits every digit is 0 (the 16th is rounded by the digit bias).
    EXPECT_EQ(F(u"%.0f", 1e22), u"10000000000000000000000");
    // Digits 16 to 18 are 6, 7 and 8; the 16th is rounded up to 7 and the other two become 0.
    EXPECT_EQ(F(u"%.0f", 123456789012345678.0), u"123456789012345700");
    EXPECT_EQ(F(u"%.20f", 0.1), u"0.10000000000000000000");
    std::u16string big = F(u"%.1f", DBL_MAX);
    // 309 integer digits, the point and one decimal make 311. The checks below cover the first 15
    // digits and everything from index 16, leaving the rounded 16th digit open.
    EXPECT_EQ(big.size(), 311u);
    EXPECT_EQ(big.substr(0, 15), u"179769313486231");
    EXPECT_EQ(big.substr(16), std::u16string(293, u'0') + u".0");
    std::u16string tiny = F(u"%.340f", 5e-324);
    // The first nonzero digit stands at decimal place 324, which is index 2 + 323 = 325.
    EXPECT_EQ(tiny.substr(0, 2 + 323), u"0." + std::u16string(323, u'0'));
    EXPECT_EQ(tiny.substr(325, 4), u"4940");
}

TEST(OxWSnprintf, ScientificAndGeneral) {
    EXPECT_EQ(F(u"%e|%E", 12345.678, 0.00012), u"1.234568e+04|1.200000E-04");
    // 9.996 rounds to 10.00 at two decimals, so the mantissa has to be brought back to 1.00 and
    // the exponent raised by one.
    EXPECT_EQ(F(u"%.2e|%.0e|%e", 9.996, 5.0, 0.0), u"1.00e+01|5e+00|0.000000e+00");
    EXPECT_EQ(F(u"%e|%e", 1e300, -1e-300), u"1.000000e+300|-1.000000e-300");
    EXPECT_EQ(F(u"%e", 4.9406564584124654e-324), u"4.940656e-324");
    EXPECT_EQ(F(u"%.0e|%.3e", DBL_MAX, DBL_MAX), u"2e+308|1.798e+308"); // rounding past the double range
    EXPECT_EQ(F(u"%12.3e|%-12.3e|%012.3e", 1.5, 1.5, -1.5), u"   1.500e+00|1.500e+00   |-001.500e+00");

    // General notation stays fixed while the decimal exponent is at least -4 and below the
    // precision, 6 by default. So 0.0001 and 123456 print fixed, while 0.00001 and 1234567 switch
    // to an exponent; trailing zeros are dropped.
    EXPECT_EQ(F(u"%g|%g|%g|%g", 0.0, 100.0, 0.0001, 0.00001), u"0|100|0.0001|1e-05");
    EXPECT_EQ(F(u"%g|%g|%G", 123456.0, 1234567.0, 1234567.0), u"123456|1.23457e+06|1.23457E+06");
    EXPECT_EQ(F(u"%g|%.3g|%.10g", 3.14159265358979, 3.14159265358979, 1.0 / 3.0),
              u"3.14159|3.14|0.3333333333");
    EXPECT_EQ(F(u"%g|%g", 1e100, -2.5e-10), u"1e+100|-2.5e-10");
    EXPECT_EQ(F(u"%8g|%-8g|", 1.5, 1.5), u"     1.5|1.5     |");
}

// Digits agree with the C library's correctly rounded ones wherever the value is not within
// the formatter's 16-digit working precision of a rounding boundary.
TEST(OxWSnprintf, DigitsAgreeWithTheCLibraryAcrossTheRange) {
    // The seed is fixed so that a failure can be repeated. Exponents from -300 to 300 keep the
    // values clear of overflow and of denormals.
    std::mt19937_64 random(12345);
    std::uniform_real_distribution<double> unit(1.0, 10.0);
    std::uniform_int_distribution<int> decade(-300, 300);
    int compared = 0;
    for (int i = 0; i < 4000; ++i) {
        double value = unit(random) * std::pow(10.0, decade(random));
        if (i % 2) {
            value = -value;
        }
        char expected[64];
        std::snprintf(expected, sizeof expected, "%.6e", value);
        // Skip values whose eighth significant digit onwards sits at a tie within 1e-9.
        double scaled = std::fabs(value) / std::pow(10.0, std::floor(std::log10(std::fabs(value)))) * 1e6;
        // Scaling puts the last printed digit in the units place, so a fraction near 0.5 is a
        // rounding tie: 1.2345675 becomes 1234567.5 and is skipped.
        if (std::fabs(scaled - std::floor(scaled) - 0.5) < 1e-6) {
            continue;
        }
        std::u16string got = F(u"%.6e", value);
        ASSERT_EQ(std::string(got.begin(), got.end()), expected) << value;
        ++compared;
    }
    // Guards the test itself: at most 99 of the 4000 values may be skipped, or the comparison
    // would prove too little.
    EXPECT_GT(compared, 3900);
    // None of these values is a tie for either conversion, so the different tie rules of the two
    // formatters do not matter here.
    for (double value : {0.5, 1.25, 99.99, 123.456, 1e-5, 65536.0, 0.3, 2.675, 1e15}) {
        char expected[64];
        std::snprintf(expected, sizeof expected, "%.3f|%g", value, value);
        std::u16string got = F(u"%.3f|%g", value, value);
        EXPECT_EQ(std::string(got.begin(), got.end()), expected);
    }
}

// Every size from 1 up cuts the same text: the output is a prefix of the full text, nothing is
// written past the size, and the terminator follows only when room is left.
TEST(OxWSnprintf, SmallBuffersAreNeverOverrun) {
    // This format and the one passed to F must stay identical, as must the arguments, since the
    // full text is the reference for every cut.
    auto format = W(u"%s=%+08.3f %-6d|%#x %e %g %c %.3s%%");
    auto name = W(u"speed");
    auto full =
        F(u"%s=%+08.3f %-6d|%#x %e %g %c %.3s%%", name.data(), -2.5, 17, 255u, 1e-7, 1e21, 'q', name.data());
    ASSERT_EQ(full, u"speed=-002.500 17    |0xff 1.000000e-07 1e+21 q spe%");
    constexpr size_t kGuard = 8;
    for (size_t size = 1; size <= full.size() + 2; ++size) {
        std::vector<OxWChar> buffer(kGuard + size + kGuard, 0xA5A5);
        int n = OxWSnprintf(buffer.data() + kGuard, size, format.data(), name.data(), -2.5, 17, 255u, 1e-7,
                            1e21, 'q', name.data());
        SCOPED_TRACE(size);
        // The answer is the number of units written, never -1. The full text has 52 units: at size
        // 52 it fills the buffer and has no terminator, and 53 is the first size with room for
        // one.
        ASSERT_EQ(size_t(n), std::min(size, full.size()));
        EXPECT_EQ(std::u16string(buffer.begin() + kGuard, buffer.begin() + kGuard + n), full.substr(0, n));
        if (size_t(n) < size) {
            EXPECT_EQ(buffer[kGuard + n], 0);
        }
        for (size_t i = 0; i < kGuard; ++i) {
            ASSERT_EQ(buffer[i], 0xA5A5);
            ASSERT_EQ(buffer[kGuard + size + i], 0xA5A5);
        }
        for (size_t i = size_t(n) + 1; i < size; ++i) {
            EXPECT_EQ(buffer[kGuard + i], 0xA5A5); // nothing beyond the terminator either
        }
    }
    auto f = W(u"x");
    OxWChar one[1] = {0xA5A5};
    EXPECT_EQ(OxWSnprintf(nullptr, 4, f.data()), 0);
    EXPECT_EQ(OxWSnprintf(one, 0, f.data()), 0);
    EXPECT_EQ(OxWSnprintf(one, 1, nullptr), 0);
    // Unusable arguments answer 0 and write nothing, not even a terminator.
    EXPECT_EQ(one[0], 0xA5A5);
}

// Widths and precisions near the int range only cost as much as the room in the buffer.
TEST(OxWSnprintf, HugeWidthsAndPrecisionsAreBounded) {
    constexpr size_t kSize = 64;
    // Formats the case into a buffer of kSize units followed by guard units; answers the unit at
    // position 40, which shows what the long run is made of.
    auto run = [](const char16_t* format, auto argument) {
        // The format is kept in a local so that it outlives the call. Filling all kSize units also
        // means that no terminator is written, and the guard unit right behind must be unchanged.
        auto f = W(format);
        std::vector<OxWChar> buffer(kSize + 4, 0xA5A5);
        int n = OxWSnprintf(buffer.data(), kSize, f.data(), argument);
        EXPECT_EQ(n, int(kSize)) << std::u16string(format).size();
        EXPECT_EQ(buffer[kSize], 0xA5A5);
        return char16_t(buffer[40]);
    };
    EXPECT_EQ(run(u"%2147483647d", 1), u' ');
    // Twenty nines exceed even a 64-bit integer, so the width parser must stop growing the number
    // instead of wrapping around.
    EXPECT_EQ(run(u"%99999999999999999999d", 1), u' '); // digits saturate
    EXPECT_EQ(run(u"%.2147483647d", 1), u'0');
    EXPECT_EQ(run(u"%-2147483647d|", 1), u' ');
    EXPECT_EQ(run(u"%.2147483647f", 1.0), u'0');
    EXPECT_EQ(run(u"%.2147483647e", 1.0), u'0');
    EXPECT_EQ(run(u"%02147483647f", 1.0), u'0');
    // The temporary buffer lives until the end of the full expression, so the pointer stays valid
    // while run uses it.
    EXPECT_EQ(run(u"%2147483647s", W(u"x").data()), u' ');

    auto star = W(u"%*d|%.*f");
    std::vector<OxWChar> buffer(32 + 4, 0xA5A5);
    // INT_MIN has no positive counterpart in an int, so the width cannot simply be negated. The 5
    // is followed by padding that uses up all 32 units.
    EXPECT_EQ(OxWSnprintf(buffer.data(), 32, star.data(), INT_MIN, 5, INT_MAX, 1.0), 32);
    EXPECT_EQ(buffer[0], '5'); // INT_MIN as a width left-justifies
    EXPECT_EQ(buffer[32], 0xA5A5);
    // %g with an enormous precision still trims to the significant digits.
    EXPECT_EQ(F(u"%.2147483647g|%.999g", 0.5, 1e300), u"0.5|1" + std::u16string(300, u'0'));
}

TEST(OxWSnprintf, CountConversionStoresUnitsWrittenSoFar) {
    int first = -1, second = -1;
    EXPECT_EQ(F(u"ab%ncd%d%n!", &first, 123, &second), u"abcd123!");
    EXPECT_EQ(first, 2);
    // The second count includes the output of the %d before it: "abcd" and "123" make 7. The %n
    // itself writes no units.
    EXPECT_EQ(second, 7);

    // With "h" only a short is stored.
    struct {
        short value;
        short neighbour;
    } pair = {-1, 0x5A5A};
    EXPECT_EQ(F(u"xyz%hn", &pair.value), u"xyz");
    EXPECT_EQ(pair.value, 3);
    // The neighbour lies directly behind the value, so storing a whole int would overwrite it.
    EXPECT_EQ(pair.neighbour, 0x5A5A);

    // After the buffer is full the count is what was written.
    auto format = W(u"abcdef%n");
    OxWChar small[4];
    int stored = -1;
    // Conversions are still carried out once the buffer is full, so the count is stored, and it is
    // 4, not the 6 units the text would have needed.
    EXPECT_EQ(OxWSnprintf(small, 4, format.data(), &stored), 4);
    EXPECT_EQ(stored, 4);
}

// The function splits a value into sign, mantissa and decimal exponent after adding half a unit at
// the given decimal place. With 1 digit, 9.96 + 0.05 = 10.01 gives mantissa 1.001 and exponent 1,
// while 9.94 + 0.05 = 9.99 keeps exponent 0. The mantissa is not cut to the digits. A digit count
// of -999 leaves the value unrounded, and zero stays zero.
TEST(OxFormatNormalize, SplitsAndRounds) {
    struct Case {
        double value;
        int digits;
        int negative;
        double mantissa;
        int exponent;
    } cases[] = {
        {1234.5, -999, 0, 1.2345, 3},
        {-0.00123, -999, 1, 1.23, -3},
        {9.96, 1, 0, 1.001, 1},
        {9.94, 1, 0, 9.99, 0},
        {1.0, 400, 0, 1.0, 0},
        {0.0, 3, 0, 0.0, 0},
        {DBL_MAX, -308, 0, 2.2976931348623157, 308},
    };
    for (const Case& c : cases) {
        // The start value -1 is neither of the two valid answers, so a sign that is never stored
        // is noticed.
        int negative = -1, exponent = 0;
        double mantissa = 0;
        OxFormatNormalize(c.value, c.digits, &negative, &mantissa, &exponent);
        SCOPED_TRACE(c.value);
        EXPECT_EQ(negative, c.negative);
        // In the DBL_MAX row, half of 1e308 is added, giving 2.2977e308. That is beyond the double
        // range, so only the split form can hold it.
        EXPECT_NEAR(mantissa, c.mantissa, 1e-12);
        EXPECT_EQ(exponent, c.exponent);
    }
}

} // namespace
