/*
 * Checks a tagged value that can be a signed or unsigned integer, a float, text, a memory block or
 * a fixed-point number, and that reads as a number or as text whatever its tag. The tests build
 * variants through constructors and setters, then compare the type tag, the 32 raw bits, the
 * cached text and the owned block, which can change independently of one another. Tables drive the
 * conversion cases. The shared fixture ends each test by requiring that heap use is back at zero
 * and that no text was captured.
 */
#include "common/lw_variant.h"
#include "lwk_test_heap.h"
#include "oxmere_testing/capture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

namespace {

// The locals of a test body are destroyed before TearDown runs, so bytes still in use at that
// point are a leak.
class LwVariantTest : public ::testing::Test {
protected:
    void TearDown() override {
        EXPECT_EQ(heaps.BytesInUse(), 0u);
        EXPECT_EQ(capture.Text(), "");
    }
    oxtest::DebugCapture capture;
    lwktest::ScopedHeaps heaps;
};

// One variant and what the getters must answer for it. The variant is built by a function, so that
// construction happens inside the loop, under the trace that names the row.
struct Reading {
    const char* name;
    LwVariant (*make)();
    int32_t as_int;
    uint32_t as_uint;
    float as_float;
    // In steps of 1/4096: SINT -7 reads as -7 * 4096 = -28672.
    int32_t as_fixed;
    int bit;
    // The masked bit, not 0 or 1: bit 3 of 0xFFFFFFF9 answers 8.
    int32_t bit_value;
    const char* text;
};

// SetFixed takes the number already scaled, so -6144 stands for -6144 / 4096 = -1.5. Passing the
// same int32_t to the constructor would make a SINT.
LwVariant Fixed(int32_t v) {
    LwVariant x;
    x.SetFixed(v);
    return x;
}

TEST_F(LwVariantTest, EveryTypeReadsAsEveryOther) {
    // Out-of-range values differ by type: UINT 0x80000001 times 4096 wraps to 0x1000, while FLOAT
    // 3e9 gives INT32_MIN. The two tiny floats lie on either side of half a fixed step: 0.00012 is
    // 0.49 steps and reads 0, -0.00013 is -0.53 steps and reads -1, which cutting towards zero
    // would miss. FLOAT -2.75 is tested for bits as the integer -2, but FIXED 6144 by its raw
    // bits, since bit 12 is set in 0x1800 and not in 1.
    const Reading readings[] = {
        {"SINT -7", [] { return LwVariant(int32_t(-7)); }, -7, 0xFFFFFFF9u, -7.0f, -28672, 3, 8, "-7"},
        {"SINT 0", [] { return LwVariant(); }, 0, 0, 0.0f, 0, 0, 0, "0"},
        {"UINT 0x80000001", [] { return LwVariant(uint32_t(0x80000001u)); }, INT32_MIN + 1, 0x80000001u,
         2147483648.0f, 0x1000, 31, INT32_MIN, "2147483649"},
        {"FLOAT -2.75", [] { return LwVariant(-2.75f); }, -2, 0xFFFFFFFEu, -2.75f, -11264, 1, 2, "-2.750000"},
        {"FLOAT 0.00012", [] { return LwVariant(0.00012f); }, 0, 0, 0.00012f, 0, 0, 0, "0.000120"},
        {"FLOAT -0.00013", [] { return LwVariant(-0.00013f); }, 0, 0, -0.00013f, -1, 0, 0, "-0.000130"},
        {"FLOAT 3e9", [] { return LwVariant(3e9f); }, INT32_MIN, 3000000000u, 3e9f, INT32_MIN, 0, 0,
         "3000000000.000000"},
        {"STRING ' 42abc'", [] { return LwVariant(" 42abc"); }, 42, 42, 42.0f, 172032, 1, 2, " 42abc"},
        {"STRING '-1.25'", [] { return LwVariant("-1.25"); }, -1, 0xFFFFFFFFu, -1.25f, -5120, 0, 1, "-1.25"},
        {"BUF 6", [] { return LwVariant("hello", 6u); }, 6, 6, 0.0f, 0, 1, 0, "6"},
        {"FIXED -6144", [] { return Fixed(-6144); }, -2, 0xFFFFFFFEu, -1.5f, -6144, 11, 0x800, "-1.500000"},
        {"FIXED 6144", [] { return Fixed(6144); }, 1, 1, 1.5f, 6144, 12, 0x1000, "1.500000"},
        {"type 9",
         [] {
             LwVariant v(uint32_t(77));
             // SetType changes the tag and leaves the value. With an unknown tag the integer
             // getters still answer 77, while float, fixed, bit and text fall back to zero or
             // empty, even though bit 0 of 77 is set.
             v.SetType(9);
             return v;
         },
         77, 77, 0.0f, 0, 0, 0, ""},
    };
    for (const Reading& r : readings) {
        SCOPED_TRACE(r.name);
        const LwVariant v = r.make();
        EXPECT_EQ(v.GetInt(), r.as_int);
        EXPECT_EQ(v.GetUInt(), r.as_uint);
        EXPECT_FLOAT_EQ(v.GetFloat(), r.as_float);
        EXPECT_EQ(v.GetFixed(), r.as_fixed);
        EXPECT_EQ(v.TestBit(r.bit), r.bit_value);
        EXPECT_EQ(v.TestBit(r.bit + 32), r.bit_value); // only the low five bits count
        EXPECT_STREQ(v.GetString(), r.text);
        EXPECT_STREQ(v.GetStringObject().GetText(), r.text);
    }
}

TEST_F(LwVariantTest, TextAndTypeConvertOnceAndKeepTheText) {
    struct Case {
        const char* text;
        LwVariantType type;
        // The stored 32 bits, whatever the type: 1.5 is 0x3FC00000 as a float and 1.5 * 4096 =
        // 6144 as fixed.
        uint32_t raw;
    };
    // UINT honours the base prefixes, so "0x10" is 16 and "010" is 8; SINT stops at the x and gets
    // 0. Parsing keeps the digits before the first bad character, and values too large stop at the
    // type's maximum.
    const Case cases[] = {
        {"12", LW_VARIANT_SINT, 12},
        {"0x10", LW_VARIANT_UINT, 16},
        {"0x10", LW_VARIANT_SINT, 0},
        {"010", LW_VARIANT_UINT, 8},
        {"-1", LW_VARIANT_UINT, 0xFFFFFFFFu},
        {"4294967296", LW_VARIANT_UINT, 0xFFFFFFFFu},
        {"12x", LW_VARIANT_UINT, 12},
        {"99999999999", LW_VARIANT_SINT, uint32_t(INT32_MAX)},
        {"1.5", LW_VARIANT_FLOAT, 0x3FC00000u},
        {"1.5", LW_VARIANT_FIXED, 6144},
        {"-1.5", LW_VARIANT_FIXED, uint32_t(-6144)},
        {"0.0001", LW_VARIANT_FIXED, 0},
        {"abc", LW_VARIANT_STRING, 0},
        {"junk", LW_VARIANT_SINT, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " as " << LwkVariantTypeName(c.type));
        LwVariant v(c.text, c.type);
        EXPECT_EQ(v.GetType(), c.type);
        EXPECT_EQ(v.GetRaw(), c.raw);
        EXPECT_STREQ(v.GetString(), c.text);
        LwVariant from_object(LwString(c.text), c.type);
        EXPECT_EQ(from_object.GetRaw(), c.raw);
        // Starting from 5 tells a value that was kept from one that was overwritten: "junk" as
        // SINT must store 0, not leave the 5.
        LwVariant set(uint32_t(5));
        set.SetFromText(c.text, c.type);
        EXPECT_EQ(set.GetRaw(), c.type == LW_VARIANT_STRING ? 5u : c.raw); // STRING keeps the value
        EXPECT_EQ(set.GetType(), c.type);
    }
    LwVariant v("12", LW_VARIANT_SINT);
    // A new value drops the text it was parsed from, so GetString formats 13 instead of answering
    // the old "12".
    v.SetInt(13);
    EXPECT_STREQ(v.GetString(), "13");
    EXPECT_EQ(v.GetStringLength(), 0); // only STRING reports a length

    LwVariant keep(int32_t(9));
    keep.SetFromText("", LW_VARIANT_UINT); // an empty text converts nothing
    EXPECT_EQ(keep.GetRaw(), 9u);
    EXPECT_EQ(keep.GetType(), LW_VARIANT_UINT);

    // The cast picks the text constructor; a bare nullptr does not say which pointer is meant.
    // Null text becomes an empty STRING.
    LwVariant text(static_cast<const char*>(nullptr));
    EXPECT_EQ(text.GetType(), LW_VARIANT_STRING);
    EXPECT_STREQ(text.GetString(), "");
    text.SetString("abcdef", 3);
    EXPECT_EQ(text.GetStringLength(), 3);
    EXPECT_STREQ(text.GetString(), "abc");
}

TEST_F(LwVariantTest, SettersChangeTypeValueAndText) {
    LwVariant v("text");
    v.SetUInt(7);
    EXPECT_EQ(v.GetType(), LW_VARIANT_UINT);
    EXPECT_STREQ(v.GetString(), "7");
    v.SetFloat(0.5f);
    EXPECT_STREQ(v.GetString(), "0.500000");
    v.SetRaw(0x3F800000u); // raw bits keep the cached text
    EXPECT_FLOAT_EQ(v.GetFloat(), 1.0f);
    EXPECT_STREQ(v.GetString(), "0.500000");
    v.SetString("word");
    // SetString changes the tag and the text but leaves the raw value, here still the bits of
    // 1.0f.
    EXPECT_EQ(v.GetRaw(), 0x3F800000u);
    EXPECT_EQ(v.GetType(), LW_VARIANT_STRING);
    LwString shared("shared");
    v.SetStringObject(shared);
    // The same buffer address shows that the text is shared with the given LwString, not
    // duplicated.
    EXPECT_EQ(v.GetStringObject().GetBuffer(), shared.GetBuffer());

    // SetBits computes (raw & keep) | bits. For 1.0f that is (0x3F800000 & 0xFF000000) | 1 =
    // 0x3F000001, so it works on the stored bits and not on the converted integer 1.
    struct Bits {
        LwVariant (*make)();
        uint32_t keep, bits, result;
    };
    const Bits bits[] = {
        {[] { return LwVariant(int32_t(-1)); }, 0x0F, 0x100, 0x10F},
        {[] { return LwVariant(1.0f); }, 0xFF000000u, 1, 0x3F000001u},
        {[] { return LwVariant(uint32_t(0xF0F0)); }, 0, 0, 0},
    };
    for (const Bits& b : bits) {
        LwVariant x = b.make();
        // Fills the text cache first, so that SetBits meets a variant that already holds a text.
        x.GetString();
        x.SetBits(b.keep, b.bits);
        EXPECT_EQ(x.GetType(), LW_VARIANT_UINT);
        EXPECT_EQ(x.GetRaw(), b.result);
        EXPECT_EQ(x.GetUInt(), b.result);
    }
}

TEST_F(LwVariantTest, BlocksAreOwnedAndCopied) {
    LwVariant text_buf("hello", LW_VARIANT_BUF);
    // Five letters and the terminator. Unlike a block given by pointer and size, which reads as
    // its size, this one also keeps its text.
    EXPECT_EQ(text_buf.GetBufferSize(), 6u);
    ASSERT_NE(text_buf.GetBuffer(), nullptr);
    EXPECT_EQ(std::memcmp(text_buf.GetBuffer(), "hello", 6), 0);
    EXPECT_STREQ(text_buf.GetString(), "hello");

    {
        // Both copies die at the end of this scope. Had they shared the block, the comparison
        // after it would read freed memory.
        LwVariant copy(text_buf);
        ASSERT_NE(copy.GetBuffer(), nullptr);
        EXPECT_NE(copy.GetBuffer(), text_buf.GetBuffer());
        EXPECT_EQ(std::memcmp(copy.GetBuffer(), "hello", 6), 0);
        LwVariant assigned;
        assigned = text_buf;
        EXPECT_EQ(assigned.GetType(), LW_VARIANT_BUF);
        EXPECT_NE(assigned.GetBuffer(), text_buf.GetBuffer());
    }
    EXPECT_EQ(std::memcmp(text_buf.GetBuffer(), "hello", 6), 0);

    // Assignment from a variant without a block frees this one's.
    const uint32_t with_block = heaps.BytesInUse();
    LwVariant holder("abc", 4u);
    EXPECT_GT(heaps.BytesInUse(), with_block);
    holder = LwVariant(int32_t(3));
    EXPECT_EQ(holder.GetBuffer(), nullptr);
    EXPECT_EQ(heaps.BytesInUse(), with_block);

    // A variant may copy its own block; self-assignment changes nothing.
    text_buf.SetBuffer(text_buf.GetBuffer(), 3);
    EXPECT_EQ(text_buf.GetBufferSize(), 3u);
    // The source was the variant's own block, so its bytes must be taken before that block is
    // freed.
    EXPECT_EQ(std::memcmp(text_buf.GetBuffer(), "hel", 3), 0);
    LwVariant& self = text_buf;
    text_buf = self;
    EXPECT_EQ(std::memcmp(text_buf.GetBuffer(), "hel", 3), 0);
}

TEST_F(LwVariantTest, ANumericSetterKeepsTheBlockAndCopiesDoNotOverread) {
    LwVariant v("ab", 2u);
    void* block = v.GetBuffer();
    // A BUF keeps its size in the value, which this overwrites. 100000 is far above the two bytes
    // held, so a copy that took the value for a length would read well past the block.
    v.SetInt(100000);
    EXPECT_EQ(v.GetBuffer(), block);
    EXPECT_EQ(v.GetBufferSize(), 0u);

    // The stale block is copied by its own size; the copy keeps the number.
    LwVariant copy(v);
    EXPECT_EQ(copy.GetType(), LW_VARIANT_SINT);
    EXPECT_EQ(copy.GetInt(), 100000);
    ASSERT_NE(copy.GetBuffer(), nullptr);
    EXPECT_EQ(std::memcmp(copy.GetBuffer(), "ab", 2), 0);
    LwVariant assigned;
    assigned = v;
    EXPECT_EQ(assigned.GetInt(), 100000);

    // SetValue of BUF copies the block; a converted BUF frees the old block first.
    LwVariant target;
    target.SetValue(LwVariant("xyz", 3u));
    // The source was a temporary and is already destroyed, so the target must hold a block of its
    // own.
    EXPECT_EQ(target.GetBufferSize(), 3u);
    EXPECT_EQ(std::memcmp(target.GetBuffer(), "xyz", 3), 0);
    target.SetFromText("longer text", LW_VARIANT_BUF);
    // Eleven characters and the terminator.
    EXPECT_EQ(target.GetBufferSize(), 12u);
    EXPECT_STREQ(static_cast<const char*>(target.GetBuffer()), "longer text");
}

TEST_F(LwVariantTest, SetValueTakesTheOthersValueInItsType) {
    LwVariant target("old text");
    target.SetValue(LwVariant("1.50", LW_VARIANT_FLOAT));
    EXPECT_EQ(target.GetType(), LW_VARIANT_FLOAT);
    EXPECT_STREQ(target.GetString(), "1.500000"); // the other's text is not taken
    target.SetValue(LwVariant(int32_t(-4)));
    EXPECT_EQ(target.GetInt(), -4);
    target.SetValue(LwVariant(uint32_t(4)));
    EXPECT_EQ(target.GetType(), LW_VARIANT_UINT);
    target.SetValue(LwVariant("words"));
    EXPECT_EQ(target.GetType(), LW_VARIANT_STRING);
    EXPECT_STREQ(target.GetString(), "words");
    target.SetValue(Fixed(-6144));
    EXPECT_EQ(target.GetType(), LW_VARIANT_FIXED);
    EXPECT_EQ(target.GetFixed(), -6144);
    LwVariant odd(uint32_t(1));
    // A source of unknown type is ignored: the target stays the FIXED it was.
    odd.SetType(42);
    target.SetValue(odd);
    EXPECT_EQ(target.GetType(), LW_VARIANT_FIXED);
}

TEST_F(LwVariantTest, TypeNames) {
    // The order is that of the type numbers, since the index is compared with the type. Lookup
    // needs the exact text: other case or a trailing space answers -1.
    const char* names[] = {"SINT", "UINT", "FLOAT", "STRING", "BUF", "FIXED"};
    for (int32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(LwkVariantTypeFromName(names[i]), i);
        EXPECT_STREQ(LwkVariantTypeName(i), names[i]);
    }
    EXPECT_EQ(LwkVariantTypeFromName("fixed"), -1);
    EXPECT_EQ(LwkVariantTypeFromName("FIXED "), -1);
    EXPECT_EQ(LwkVariantTypeFromName(nullptr), -1);
    EXPECT_EQ(LwkVariantTypeName(6), nullptr);
    EXPECT_EQ(LwkVariantTypeName(-1), nullptr);
    LwVariant f(1.0f);
    EXPECT_STREQ(LwkVariantTypeNameOf(&f), "FLOAT");
    EXPECT_EQ(LwkVariantTypeNameOf(nullptr), nullptr);
}

TEST_F(LwVariantTest, AFailedBlockStaysNullWithItsSizeRecorded) {
    // Without a data heap the block cannot be allocated. The variant still becomes a BUF of size
    // 4, so a caller has to test the pointer and not the size.
    LwkSetDataHeap(nullptr);
    LwVariant v("abc", 4u);
    EXPECT_EQ(v.GetType(), LW_VARIANT_BUF);
    EXPECT_EQ(v.GetBuffer(), nullptr);
    EXPECT_EQ(v.GetBufferSize(), 4u);
    LwVariant copy(v);
    EXPECT_EQ(copy.GetBuffer(), nullptr);
    // The heap setting outlives the variants, so the fixture's heap is put back here.
    LwkSetDataHeap(&heaps.heap());
}

TEST_F(LwVariantTest, ArraysLiveOnTheObjectHeap) {
    LwVariant* values = LwkNewArray<LwVariant>(5);
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(LwkArrayCount(values), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(values[i].GetType(), LW_VARIANT_SINT);
        // Gives each element a block of its own, so LwkDeleteArray has to destroy all five
        // elements for the heap to end empty.
        values[i].SetFromText("text", LW_VARIANT_BUF);
    }
    LwkDeleteArray(values);
}

} // namespace
