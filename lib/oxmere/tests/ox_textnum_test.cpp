/*
 * Checks conversions between 16 bit text and numbers, the decoding of backslash escapes, and the
 * rewriting and counting of line ends. Most tests walk a table of inputs with known results, then
 * try null pointers, counts that cut the input short and arguments out of range. Float output is
 * also compared with a reference: ExpectedFloatText derives the text from the C library's exact
 * decimal expansion, and FloatText calls the converter in a guarded buffer. Output buffers
 * elsewhere are often prefilled with a marker value, so that writes past the end show up.
 */
#include "oxmere/ox_textnum.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <chrono>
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

// Keeps only the low byte of each unit, which is enough for the ASCII text used here, and needs a
// terminated string.
std::string Narrow(const OxWChar* text) {
    std::string s;
    while (*text) {
        s.push_back(char(*text++));
    }
    return s;
}

// ---- characters and text to numbers -------------------------------------------------------

TEST(OxTextNum, CharacterClasses) {
    // A digit counts only if its value is below the radix, so '9' fails in radix 8 and 'Z', worth
    // 35, fails in radix 35. '@' and '[' are the direct neighbours of 'A' and 'Z' and catch a
    // range that is one too wide.
    struct Case {
        char16_t c;
        int radix, digit;
    } cases[] = {
        {u'0', 10, 0},  {u'9', 10, 9},  {u'9', 8, -1},  {u'a', 16, 10}, {u'F', 16, 15},      {u'g', 16, -1},
        {u'z', 36, 35}, {u'Z', 35, -1}, {u'@', 36, -1}, {u'[', 36, -1}, {u'\uFF11', 10, -1}, // fullwidth 1
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OxWCharDigit(c.c, c.radix), c.digit) << char(c.c) << " radix " << c.radix;
    }
    // The range runs past 0xFF so that the Latin-1 space characters 0x85 and 0xA0, and units above
    // one byte, are shown not to count.
    for (unsigned u = 0; u < 0x110; ++u) {
        EXPECT_EQ(OxWCharIsDigit(OxWChar(u)), (u >= '0' && u <= '9') ? 1 : 0) << u;
        EXPECT_EQ(OxWCharIsSpace(OxWChar(u)), ((u >= 9 && u <= 13) || u == 32) ? 1 : 0) << u;
    }
}

TEST(OxTextNum, TextToInteger) {
    // Reading stops at the first unit that is not a digit of the radix, and no digits at all gives
    // 0, as for "z" in radix 35 or a space after the sign. A radix outside 2 to 36 also gives 0.
    // Values past the int range wrap at 32 bits: 4294967295 becomes -1.
    struct Case {
        const char16_t* text;
        int radix, value;
    } cases[] = {
        {u" -42", 10, -42},
        {u"ff", 16, 255},
        {u"z", 35, 0},
        {u"z", 36, 35},
        {u"+17", 10, 17},
        {u"\t\n\v\f\r 12abc", 10, 12},
        {u"1010", 2, 10},
        {u"777", 8, 511},
        {u"- 5", 10, 0},
        {u"", 10, 0},
        {u"12", 1, 0},
        {u"12", 37, 0},
        {u"4294967295", 10, -1},
        {u"-2147483648", 10, INT32_MIN},
        {u"7fffffff", 16, INT32_MAX},
    };
    for (const Case& c : cases) {
        auto text = W(c.text);
        EXPECT_EQ(OxWStrToInt(text.data(), c.radix), c.value) << Narrow(text.data()) << " radix " << c.radix;
    }
    EXPECT_EQ(OxWStrToInt(nullptr, 10), 0);
    // The count bounds everything read, white space and sign included.
    auto digits = W(u"  -12345");
    // Six units are two spaces, the sign and "123"; three units end right after the sign, which
    // leaves no digits.
    EXPECT_EQ(OxWStrToIntN(digits.data(), 6, 10), -123);
    EXPECT_EQ(OxWStrToIntN(digits.data(), 3, 10), 0);
    EXPECT_EQ(OxWStrToIntN(digits.data(), 0, 10), 0);
    const OxWChar unterminated[] = {'9', '9'};
    // There is no terminator, so looking at a third unit would read outside the array.
    EXPECT_EQ(OxWStrToIntN(unterminated, 2, 10), 99);
}

TEST(OxTextNum, TextToFloat) {
    struct Case {
        const char16_t* text;
        float value;
    } cases[] = {
        {u"1.5e2", 150.0f}, {u"15e1", 15.0f},   {u"-0.25", -0.25f}, {u"  +3.5", 3.5f},
        {u"2.5E+1", 25.0f}, {u"2.5e-1", 0.25f}, {u"42", 42.0f},     {u"1.e1", 10.0f},
        {u".5", 0.5f},      {u"abc", 0.0f},     {u"-", 0.0f},       {u"7.25xyz", 7.25f},
    };
    for (const Case& c : cases) {
        auto text = W(c.text);
        EXPECT_FLOAT_EQ(OxWStrToFloat(text.data()), c.value) << Narrow(text.data());
    }
    auto text = W(u"1.25e1");
    EXPECT_FLOAT_EQ(OxWStrToFloatN(text.data(), 3), 1.2f); // the digit past the count is not taken
    // Five units end at the "e". An exponent mark without digits is ignored, so the value stays
    // 1.25; the sixth unit supplies the 1 and gives 12.5.
    EXPECT_FLOAT_EQ(OxWStrToFloatN(text.data(), 5), 1.25f);
    EXPECT_FLOAT_EQ(OxWStrToFloatN(text.data(), 6), 12.5f);
    EXPECT_EQ(OxWStrToFloatN(text.data(), 0), 0.0f);
    EXPECT_EQ(OxWStrToFloat(nullptr), 0.0f);
    EXPECT_NEAR(OxWStrToFloat(W(u"1.5e-2").data()), 0.015f, 1e-8f);
}

TEST(OxTextNum, HugeExponentsFinishQuickly) {
    // The time limit fails a conversion that scales by ten once per exponent step, which would
    // take billions of rounds here.
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(std::isinf(OxWStrToFloat(W(u"1.0e4294967295").data())));
    // This exponent does not fit in 64 bits, so it has to be capped: a wrapped value could come
    // out small. isinf accepts either sign, hence the separate check that the result is negative.
    EXPECT_TRUE(std::isinf(OxWStrToFloat(W(u"-1.0e99999999999999999999").data())));
    EXPECT_LT(OxWStrToFloat(W(u"-1.0e99999999999999999999").data()), 0.0f);
    EXPECT_EQ(OxWStrToFloat(W(u"1.0e-4294967295").data()), 0.0f);
    // A zero mantissa must stay zero; multiplying it by an infinite scale would give NaN.
    EXPECT_EQ(OxWStrToFloat(W(u"0.0e999999999").data()), 0.0f);
    EXPECT_NEAR(OxWStrToFloat(W(u"0.001e3").data()), 1.0f, 1e-6f);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

// ---- numbers to text ----------------------------------------------------------------------

TEST(OxTextNum, IntegerToText) {
    // Only radix 10 writes a minus sign. Other radixes show the 32 bit pattern, so -1 in radix 16
    // is "ffffffff". The longest result is 32 binary digits plus the terminator, which fits the
    // buffer of 40.
    struct Case {
        int value, radix;
        const char* text;
    } cases[] = {
        {-305, 10, "-305"},
        {0, 10, "0"},
        {INT32_MIN, 10, "-2147483648"},
        {INT32_MAX, 10, "2147483647"},
        {255, 16, "ff"},
        {-1, 16, "ffffffff"},
        {5, 2, "101"},
        {35, 36, "z"},
        {INT32_MIN, 2, "10000000000000000000000000000000"},
    };
    for (const Case& c : cases) {
        OxWChar buffer[40];
        EXPECT_EQ(OxIntToWStr(c.value, buffer, c.radix), buffer);
        EXPECT_EQ(Narrow(buffer), c.text);
    }
    OxWChar buffer[40];
    EXPECT_EQ(Narrow(OxUIntToWStr(255, buffer, 16)), "ff");
    EXPECT_EQ(Narrow(OxUIntToWStr(4294967295u, buffer, 10)), "4294967295");
    EXPECT_EQ(Narrow(OxUIntToWStr(4294967295u, buffer, 36)), "1z141z3");
    EXPECT_EQ(OxIntToWStr(1, buffer, 1), nullptr);
    EXPECT_EQ(OxIntToWStr(1, buffer, 37), nullptr);
    EXPECT_EQ(OxUIntToWStr(1, buffer, 0), nullptr);
    EXPECT_EQ(OxIntToWStr(1, nullptr, 10), nullptr);
}

// The exact decimal expansion of the float, cut to the width and trimmed as OxFloatToWStr does;
// empty when the sign and integer digits do not fit.
std::string ExpectedFloatText(float value, int width) {
    char exact[256];
    // A float has at most 149 decimals, so 160 print it without rounding. The longest text is a
    // sign, 39 integer digits, the point and 160 decimals, well within 256.
    std::snprintf(exact, sizeof exact, "%.160f", double(value)); // every float's expansion is finite
    std::string text = exact;
    size_t point = text.find('.');
    // The index of the point equals the length of the sign and integer digits. When it equals the
    // width the text still fits, without the point: 100 in width 3 gives "100".
    if (int(point) > width) {
        return "";
    }
    // Digits are cut, never rounded. 0.01f is really 0.00999..., so width 4 leaves "0.00", which
    // the loop below trims to "0.0".
    text = text.substr(0, size_t(width));
    if (text.find('.') != std::string::npos) {
        // One zero directly after the point is kept, and a text ending in the point itself is left
        // as it is.
        while (text.back() == '0' && text[text.size() - 2] != '.') {
            text.pop_back();
        }
    }
    return text;
}

// Writes into a buffer followed by guard units; checks that nothing past width + 1 units changed
// and answers the text, or "null" for a null answer (which must leave the buffer alone).
std::string FloatText(float value, int width) {
    // The width does not count the terminator, hence the extra unit. A width of zero or less still
    // gets one unit, so the check for an untouched buffer has something to look at.
    size_t room = width > 0 ? size_t(width) + 1 : 1;
    std::vector<OxWChar> buffer(room + 8, 0xA5A5);
    OxWChar* answer = OxFloatToWStr(value, width, buffer.data());
    for (size_t i = room; i < buffer.size(); ++i) {
        EXPECT_EQ(buffer[i], 0xA5A5) << value << " width " << width;
    }
    if (!answer) {
        EXPECT_EQ(buffer[0], 0xA5A5);
        return "null";
    }
    EXPECT_EQ(answer, buffer.data());
    std::string text = Narrow(answer);
    EXPECT_LE(text.size(), size_t(width));
    return text;
}

TEST(OxTextNum, FloatToTextInTheClassicRange) {
    // The width covers the sign and the point as well, so -5 does not fit in 1 and 100 in width 4
    // ends with a bare point. 0.1f in width 12 ends in 14 although the next digit is 9, because
    // the text is cut.
    struct Case {
        float value;
        int width;
        const char* text;
    } cases[] = {
        {0.0f, 1, "0"},       {0.0f, 2, "0."},    {0.0f, 3, "0.0"},           {0.0f, 8, "0.0"},
        {-0.0f, 3, "0.0"},    {1.5f, 10, "1.5"},  {-1.5f, 4, "-1.5"},         {123.25f, 12, "123.25"},
        {2.0f, 8, "2.0"},     {0.1f, 5, "0.1"},   {0.1f, 12, "0.1000000014"}, {100.0f, 3, "100"},
        {100.0f, 4, "100."},  {0.5f, 1, "0"},     {0.01f, 4, "0.0"},          {-7.0f, 2, "-7"},
        {1234.5f, 3, "null"}, {-5.0f, 1, "null"}, {1.0f, 0, "null"},          {1.0f, -3, "null"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FloatText(c.value, c.width), c.text) << c.value << " width " << c.width;
    }
    EXPECT_EQ(OxFloatToWStr(1.0f, 5, nullptr), nullptr);
}

TEST(OxTextNum, FloatToTextOutsideTheClassicRange) {
    // FLT_MAX has 39 integer digits: 41 leaves room for ".0", while 38 is one digit short and
    // gives null. Infinities and NaN give null at a width that would be ample for a number.
    struct Case {
        float value;
        int width;
        const char* text;
    } cases[] = {
        {16777216.0f, 12, "16777216.0"}, // 2^24
        {16777218.0f, 12, "16777218.0"},
        {-1e10f, 16, "-10000000000.0"},
        {FLT_MAX, 41, "340282346638528859811704183484516925440.0"},
        {FLT_MAX, 38, "null"},
        {0.001f, 40, "0.001000000047497451305389404296875"}, // below 1/256
        {-0.00390625f, 12, "-0.00390625"},                   // 1/256
        {1e-30f, 12, "0.0"},
        {FLT_MIN, 60, "0.0000000000000000000000000000000000000117549435082228750796"},
        {std::numeric_limits<float>::infinity(), 20, "null"},
        {-std::numeric_limits<float>::infinity(), 20, "null"},
        {std::numeric_limits<float>::quiet_NaN(), 20, "null"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FloatText(c.value, c.width), c.text) << c.value << " width " << c.width;
    }
    // The smallest denormal ends its exact expansion at digit 149.
    std::string smallest = FloatText(std::numeric_limits<float>::denorm_min(), 200);
    // The value is 2^-149, and each halving adds one decimal, which makes 149 after the "0.". It
    // is about 1.4e-45, so 44 zeros come before the first 1.
    EXPECT_EQ(smallest.size(), 2u + 149u);
    EXPECT_EQ(smallest.substr(0, 2 + 45), "0." + std::string(44, '0') + "1");
    EXPECT_EQ(smallest.substr(smallest.size() - 6), "203125");
}

TEST(OxTextNum, FloatToTextIsExactForEveryMagnitude) {
    std::vector<float> values;
    // The exponents run from the smallest denormal to the largest finite power of two. At 127 the
    // last factor, the float just below 2, gives FLT_MAX without overflowing.
    for (int e = -149; e <= 127; ++e) {
        for (float m : {1.0f, 1.1f, 1.5f, 1.9999999f}) {
            values.push_back(std::ldexp(m, e));
        }
    }
    // The fixed seed makes a failure repeatable. Using the random bits as a float spreads the
    // values over all exponents, not just over one numeric range.
    std::mt19937 random(99);
    for (int i = 0; i < 2000; ++i) {
        uint32_t bits = random();
        float value;
        std::memcpy(&value, &bits, 4);
        // Zero is left out because the reference would print "-0.0" for negative zero, where the
        // converter writes "0.0". Infinities and NaN have no decimal expansion to compare with.
        if (std::isfinite(value) && value != 0.0f) {
            values.push_back(value);
        }
    }
    for (float value : values) {
        for (float v : {value, -value}) {
            // Widths 1 and 2 reach the null answers and the cuts around the point. 200 is longer
            // than any exact expansion, so there nothing is cut.
            for (int width : {1, 2, 3, 5, 9, 14, 24, 41, 60, 200}) {
                std::string expected = ExpectedFloatText(v, width);
                ASSERT_EQ(FloatText(v, width), expected.empty() ? "null" : expected)
                    << v << " width " << width;
            }
        }
    }
}

// ---- escapes ------------------------------------------------------------------------------

TEST(OxTextNum, UnescapeDecodesTheKnownEscapes) {
    auto source = W(u"a\\a\\b\\f\\n\\r\\t\\v\\\"\\'\\\\z");
    OxWChar out[32];
    // 999 is a marker: a decode without errors must leave the error position alone.
    size_t error = 999;
    EXPECT_EQ(OxWStrUnescape(out, source.data(), &error), 12u);
    EXPECT_EQ(U(out), u"a\a\b\f\n\r\t\v\"'\\z");
    EXPECT_EQ(error, 999u);
    EXPECT_EQ(OxWStrUnescape(nullptr, source.data(), nullptr), 12u); // counting only

    auto text = W(u"x\\ty\\nz");
    // The count limits source units, not output: x, backslash, t and y are four units and give
    // three.
    EXPECT_EQ(OxWStrUnescapeN(out, text.data(), 4, nullptr), 3u); // "x", tab, "y"
    EXPECT_EQ(U(out), u"x\ty");
    // Source and destination may be the same, since an escape shrinks from two units to one and
    // writing never overtakes reading.
    EXPECT_EQ(OxWStrUnescape(text.data(), text.data(), nullptr), 5u); // in place
    EXPECT_EQ(U(text.data()), u"x\ty\nz");
}

TEST(OxTextNum, UnescapeReportsBadEscapes) {
    // Passing an error position changes the behaviour: decoding then stops at the bad escape and
    // keeps what came before. Without one, both units of the escape are dropped and decoding goes
    // on, so "ab\\qcd" yields "abcd".
    struct Case {
        const char16_t* source;
        bool with_error;
        size_t written;
        const char16_t* text;
        size_t error;
    } cases[] = {
        {u"ab\\qcd", true, 2, u"ab", 3},    // unknown letter: position of its second unit
        {u"ab\\qcd", false, 4, u"abcd", 0}, // dropped without an error position
        {u"ab\\", true, 2, u"ab", 2},       // lone backslash at the end: its own position
        {u"ab\\", false, 2, u"ab", 0},      {u"\\x\\n", true, 0, u"", 1},
    };
    for (const Case& c : cases) {
        auto source = W(c.source);
        OxWChar out[16];
        // The marker fill makes a missing terminator visible, also where nothing is decoded before
        // the error.
        std::fill(out, out + 16, OxWChar(0xA5A5));
        size_t error = 0;
        EXPECT_EQ(OxWStrUnescape(out, source.data(), c.with_error ? &error : nullptr), c.written);
        EXPECT_EQ(U(out), c.text);
        EXPECT_EQ(error, c.error);
    }
    // A backslash cut off by the count counts as the end of the source.
    auto source = W(u"ab\\nc");
    size_t error = 0;
    OxWChar out[8];
    EXPECT_EQ(OxWStrUnescapeN(out, source.data(), 3, &error), 2u);
    EXPECT_EQ(error, 2u);
}

// ---- line ends ----------------------------------------------------------------------------

TEST(OxTextNum, LineEndConversionInBothForms) {
    // Mode 0 writes CR, 1 writes LF and 2 writes CR LF. A CR directly followed by LF is one line
    // end, so "\r\r\n\n\n\r" holds five: CR, CR LF, LF, LF and CR.
    struct Case {
        const char* source;
        int mode;
        const char* converted;
    } cases[] = {
        {"a\r\nb\n", 2, "a\r\nb\r\n"},
        {"a\r\nb\n", 0, "a\rb\r"},
        {"a\r\nb\n", 1, "a\nb\n"},
        {"\r\r\n\n\n\r", 2, "\r\n\r\n\r\n\r\n\r\n"},
        {"\r\r\n\n\n\r", 1, "\n\n\n\n\n"},
        {"no ends", 2, "no ends"},
        {"\n\r", 0, "\r\r"}, // LF then CR is two line ends
    };
    for (const Case& c : cases) {
        size_t length = std::strlen(c.source);
        // Both the size query and the conversion count the terminator.
        size_t expected = std::strlen(c.converted) + 1;
        SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(length));
        std::vector<char> out(expected + 4, '#');
        EXPECT_EQ(OxStrConvertedSize(c.mode, c.source, length), expected);
        EXPECT_EQ(OxStrConvertLineEnds(out.data(), c.mode, c.source, length), expected);
        EXPECT_STREQ(out.data(), c.converted);
        EXPECT_EQ(out[expected], '#');

        std::vector<OxWChar> wsource(c.source, c.source + length + 1);
        std::vector<OxWChar> wout(expected + 4, 0xA5A5);
        // The wide forms answer a size in bytes, two for each unit, although the length they take
        // is in units.
        EXPECT_EQ(OxWStrConvertedSize(c.mode, wsource.data(), length), expected * 2);
        EXPECT_EQ(OxWStrConvertLineEnds(wout.data(), c.mode, wsource.data(), length), expected * 2);
        EXPECT_EQ(Narrow(wout.data()), c.converted);
        EXPECT_EQ(wout[expected], 0xA5A5);
    }
    char out[8];
    EXPECT_EQ(OxStrConvertLineEnds(out, 3, "a\n", 2), 0u);
    EXPECT_EQ(OxStrConvertLineEnds(out, -1, "a\n", 2), 0u);
    // An empty source answers 0, not the 1 that a lone terminator would need.
    EXPECT_EQ(OxStrConvertLineEnds(out, 1, "a\n", 0), 0u);
    EXPECT_EQ(OxStrConvertLineEnds(nullptr, 1, "a\n", 2), 0u);
    EXPECT_EQ(OxStrConvertLineEnds(out, 1, nullptr, 2), 0u);
    EXPECT_EQ(OxStrConvertedSize(3, "a\n", 2), 0u);
    // Only `length` units are looked at: a CR at the end is not paired with what follows.
    EXPECT_EQ(OxStrConvertLineEnds(out, 2, "a\r\n", 2), 4u);
    EXPECT_STREQ(out, "a\r\n");
}

TEST(OxTextNum, LineEndCounts) {
    OxLineEndCount counts{};
    // The last three units are a lone CR and then a CR LF pair; a CR pairs only with an LF right
    // after it.
    const char* text = "a\rb\nc\r\nd\n\r\r\n";
    OxStrCountLineEnds(&counts, text, std::strlen(text));
    EXPECT_EQ(counts.cr, 2u);
    EXPECT_EQ(counts.lf, 2u);
    EXPECT_EQ(counts.crlf, 2u);
    EXPECT_EQ(counts.total, 6u);

    std::vector<OxWChar> wide(text, text + std::strlen(text) + 1);
    OxLineEndCount wcounts{};
    OxWStrCountLineEnds(&wcounts, wide.data(), 7); // "a\rb\nc\r\n"
    EXPECT_EQ(wcounts.cr, 1u);
    EXPECT_EQ(wcounts.lf, 1u);
    EXPECT_EQ(wcounts.crlf, 1u);
    EXPECT_EQ(wcounts.total, 3u);

    // The struct still holds the 6 from above, so this shows that a null text resets the counts.
    OxStrCountLineEnds(&counts, nullptr, 5);
    EXPECT_EQ(counts.total, 0u);
    OxStrCountLineEnds(nullptr, text, 5); // nothing to fill: no effect
}

} // namespace
