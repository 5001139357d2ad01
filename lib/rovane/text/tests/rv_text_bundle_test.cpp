// Message bundles: the writer's bundles read back, and bundles whose tables or texts pass their
// size give nothing. With ROVANE_TEXT_FUZZ_SEED_DIR set the written bundles are also kept there as
// the bundle fuzzer's seeds.
#include "rovane/rv_text_bundle.h"
#include "rovane/rv_text_bundle_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Stops at the first 0 unit and has no size to check, so it may only be given a text that
// RvTextBundleGet returned, never null.
std::u16string Units(const uint16_t* text) {
    std::u16string units;
    while (*text) {
        units += char16_t(*text++);
    }
    return units;
}

// Overwrites four bytes in place, so the bundle keeps its size. In the sample, 16 holds the count
// and 20, 24 and 28 hold the offsets of texts 0 to 2.
void SetInt32(Bytes* bytes, size_t at, int32_t value) { std::memcpy(bytes->data() + at, &value, 4); }

// Does nothing unless the folder is set, so ordinary runs write no files. A failed open marks the
// test as failed but leaves only this function; the calling test goes on.
void Keep(const Bytes& bundle, const char* name) {
    const char* folder = std::getenv("ROVANE_TEXT_FUZZ_SEED_DIR");
    if (!folder) {
        return;
    }
    const std::string path = std::string(folder) + "/" + name;
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    std::fwrite(bundle.data(), 1, bundle.size(), file);
    std::fclose(file);
}

// With the mark and the closing 0 unit the texts take 14, 4 and 34 bytes, so their offsets are 0,
// 14 and 18. Behind the 32 bytes of header and table that makes 84 bytes.
Bytes Sample() {
    RvTextBundleWriter writer;
    writer.Add(u"@C2AB");
    writer.Add(u"");
    writer.Add(u"\u3042\\n@U3044@T1,1x");
    return writer.Build();
}

TEST(RvTextBundle, WrittenBundlesReadBack) {
    const Bytes bundle = Sample();
    Keep(bundle, "sample.bin");
    ASSERT_EQ(RvTextBundleCount(bundle.data(), bundle.size()), 3);
    EXPECT_EQ(std::memcmp(bundle.data(), "MBUN", 4), 0);
    // Add put the mark in front of each text, so even the empty one reads back as one unit.
    const char16_t* expected[] = {u"\uFEFF@C2AB", u"\uFEFF", u"\uFEFF\u3042\\n@U3044@T1,1x"};
    for (int32_t i = 0; i < 3; ++i) {
        const uint16_t* text = RvTextBundleGet(bundle.data(), bundle.size(), i);
        ASSERT_NE(text, nullptr) << i;
        EXPECT_EQ(Units(text), expected[i]) << i;
    }
    // The first text starts right after the offset table.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(RvTextBundleGet(bundle.data(), bundle.size(), 0)),
              bundle.data() + 20 + 4 * 3);
    // A bundle without texts is the header alone, and its count of 0 leaves no valid index.
    RvTextBundleWriter empty;
    const Bytes none = empty.Build();
    Keep(none, "empty.bin");
    EXPECT_EQ(none.size(), 20u);
    EXPECT_EQ(RvTextBundleCount(none.data(), none.size()), 0);
    EXPECT_EQ(RvTextBundleGet(none.data(), none.size(), 0), nullptr);
    RvTextBundleWriter raw;
    raw.AddUnits(u"no mark");
    const Bytes unmarked = raw.Build();
    Keep(unmarked, "unmarked.bin");
    EXPECT_EQ(Units(RvTextBundleGet(unmarked.data(), unmarked.size(), 0)), u"no mark");
}

TEST(RvTextBundle, BundlesPassingTheirSizeGiveNothing) {
    const Bytes good = Sample();
    const size_t table = 20 + 4 * 3;
    struct Case {
        const char* what;
        Bytes bundle;
        size_t size; // bytes handed to the reader
        int32_t count;
        std::vector<bool> texts; // which of texts 0-2 are given
    };
    // Changes a copy of the good bundle, so that each case differs from it only in what its name
    // says.
    auto with = [&](auto change) {
        Bytes b = good;
        change(&b);
        return b;
    };
    // The last text's 0 unit is the last two bytes.
    const size_t last_end = good.size();
    // A table cut at 31 bytes leaves 11 for the 12 that three offsets need, so the count itself is
    // 0. Cut at 83, the last text starts at 50 and the scan ends with the unit at 80, never
    // reaching its 0 unit at 82. The offset -2 would start at 30, inside the table, and the offset
    // 1 at the odd byte 33.
    const Case cases[] = {
        {"whole", good, good.size(), 3, {true, true, true}},
        {"wrong tag", with([](Bytes* b) { (*b)[3] = 'X'; }), good.size(), 0, {false, false, false}},
        {"shorter than the header", good, 19, 0, {false, false, false}},
        {"table passes the size", good, table - 1, 0, {false, false, false}},
        {"count passes the size", with([](Bytes* b) { SetInt32(b, 16, 0x40000000); }), good.size(), 0,
         {false, false, false}},
        {"negative count", with([](Bytes* b) { SetInt32(b, 16, -1); }), good.size(), 0, {false, false, false}},
        {"last text without its end", good, last_end - 1, 3, {true, true, false}},
        {"texts cut after the table", good, table, 3, {false, false, false}},
        {"offset past the size", with([&](Bytes* b) { SetInt32(b, 20, int32_t(good.size())); }), good.size(),
         3, {false, true, true}},
        {"negative offset", with([](Bytes* b) { SetInt32(b, 24, -2); }), good.size(), 3, {true, false, true}},
        {"huge offset", with([](Bytes* b) { SetInt32(b, 24, 0x7FFFFFFF); }), good.size(), 3,
         {true, false, true}},
        {"odd offset", with([](Bytes* b) { SetInt32(b, 28, 1); }), good.size(), 3, {true, true, false}},
        {"text running into the end", with([&](Bytes* b) { (*b)[last_end - 2] = 'x'; }), good.size(), 3,
         {true, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A copy of exactly the bytes handed over, so that a read past them is caught.
        Bytes bytes(c.bundle.begin(), c.bundle.begin() + std::min(c.size, c.bundle.size()));
        const void* data = bytes.empty() ? nullptr : bytes.data();
        EXPECT_EQ(RvTextBundleCount(data, bytes.size()), c.count);
        for (int32_t i = 0; i < 3; ++i) {
            // The cast turns the vector<bool> element, a proxy object, into a plain bool to
            // compare with.
            EXPECT_EQ(RvTextBundleGet(data, bytes.size(), i) != nullptr, bool(c.texts[size_t(i)])) << i;
        }
        EXPECT_EQ(RvTextBundleGet(data, bytes.size(), -1), nullptr);
        EXPECT_EQ(RvTextBundleGet(data, bytes.size(), 3), nullptr);
    }
    // The size claims 100 bytes, so only the null check can refuse these calls.
    EXPECT_EQ(RvTextBundleCount(nullptr, 100), 0);
    EXPECT_EQ(RvTextBundleGet(nullptr, 100, 0), nullptr);
}

}  // namespace
