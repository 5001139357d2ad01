// The outline-face font by structure: line and glyph records, image sizes, the image's header,
// the texel values, the debug chart's grid, and the refusals (never exact glyph pixels).
#include "common/lwk_font_dds.h"
#include "lwk_test_heap.h"

#include "platform/gfx_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>

namespace {

// Gives each test its own heap and a font of height 24. The baseline is read before the font is
// created, so TearDown, which deletes the font while the heap still stands, catches any block the
// font keeps.
class FontDDSTest : public ::testing::Test {
protected:
    void SetUp() override {
        heaps = std::make_unique<lwktest::ScopedHeaps>(8u << 20);
        baseline = heaps->BytesInUse();
        font = new LwkFontDDS();
        ASSERT_NE(font, nullptr);
        font->SetHeight(24);
    }
    void TearDown() override {
        delete font;
        EXPECT_EQ(heaps->BytesInUse(), baseline) << "font blocks left behind";
    }
    // Rows are packed with no padding after the header: at width 20, texel (3, 2) lies 4 * 43 =
    // 172 bytes past it. The caller keeps x and y inside the image, as nothing is checked here.
    // The memcpy avoids an unaligned or aliased read.
    uint32_t Texel(int32_t x, int32_t y) const {
        uint32_t t;
        std::memcpy(&t,
                    static_cast<const uint8_t*>(font->GetImage()) + LWK_FONT_IMAGE_HEADER +
                        4 * (size_t(y) * size_t(font->GetImageWidth()) + size_t(x)),
                    4);
        return t;
    }
    // The offset counts from the start of the image, so the four magic bytes are included.
    uint32_t HeaderWord(size_t offset) const {
        uint32_t w;
        std::memcpy(&w, static_cast<const uint8_t*>(font->GetImage()) + offset, 4);
        return w;
    }
    std::unique_ptr<lwktest::ScopedHeaps> heaps;
    size_t baseline = 0;
    LwkFontDDS* font = nullptr;
};

TEST_F(FontDDSTest, LinesGlyphsAndImageSizes) {
    // The double slash breaks the line and yields no glyph. Glyph indexes run on across lines: 0
    // is the A, 1 and 2 are the second line.
    ASSERT_EQ(font->SetText("A//BB"), 1);
    EXPECT_TRUE(font->IsReady());
    EXPECT_EQ(font->GetLineCount(), 2);
    EXPECT_EQ(font->GetGlyphCount(), 3);
    const LwkFontLine* first = font->GetLine(0);
    const LwkFontLine* second = font->GetLine(1);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->glyphCount, 1);
    EXPECT_EQ(second->glyphCount, 2);
    EXPECT_FLOAT_EQ(first->height, 24.0f);
    EXPECT_FLOAT_EQ(second->height, 24.0f);
    EXPECT_FLOAT_EQ(second->width, font->GetGlyph(1)->advance + font->GetGlyph(2)->advance);
    EXPECT_EQ(font->GetImageHeight(), 48) << "twice the height";
    EXPECT_EQ(font->GetImageWidth(), int32_t(second->width)) << "the wider line";
    EXPECT_EQ(font->GetImageSize(), font->GetImageWidth() * 48 * 4 + 128);
    // The stored text holds the break as a newline. The std::string on the right makes this a
    // comparison of contents, not of pointers.
    EXPECT_EQ(font->GetText().GetText(), std::string("A\nBB"));

    // A trailing break leaves an empty last line of the font height; a tab adds nothing.
    ASSERT_EQ(font->SetText("A\tB//"), 1);
    EXPECT_EQ(font->GetLineCount(), 2);
    EXPECT_EQ(font->GetGlyphCount(), 2);
    EXPECT_EQ(font->GetLine(1)->glyphCount, 0);
    EXPECT_FLOAT_EQ(font->GetLine(1)->width, 0.0f);
    EXPECT_FLOAT_EQ(font->GetLine(1)->height, 24.0f);
    EXPECT_EQ(font->GetImageHeight(), 48);

    // A two-byte character is one glyph of two bytes.
    ASSERT_EQ(font->SetText("\x88\x9F" "A"), 1);
    ASSERT_EQ(font->GetGlyphCount(), 2);
    EXPECT_EQ(font->GetGlyph(0)->byteCount, 2);
    EXPECT_EQ(font->GetGlyph(1)->byteCount, 1);
    EXPECT_GT(font->GetGlyph(0)->advance, font->GetGlyph(1)->advance);

    // A short text after a long one: the image is as wide as the short one.
    ASSERT_EQ(font->SetText("WWWWWWWWWW"), 1);
    const int32_t wide = font->GetImageWidth();
    ASSERT_EQ(font->SetText("W"), 1);
    // Ten letters against one should differ about tenfold; asking for more than fivefold leaves
    // room for rounding yet still fails if the old width is kept.
    EXPECT_LT(font->GetImageWidth() * 5, wide);
    EXPECT_EQ(font->GetImageWidth(), int32_t(font->GetGlyph(0)->advance));
}

TEST_F(FontDDSTest, TheImageIsAParsableDdsOfWhiteCoverage) {
    ASSERT_EQ(font->SetText("M O"), 1);
    EXPECT_EQ(std::memcmp(font->GetImage(), "DDS ", 4), 0);
    // The row pitch of width * 4 is what Texel relies on, and the masks place alpha in the top
    // byte, which is why coverage is read below as t >> 24.
    const struct {
        size_t offset;
        uint32_t value;
    } words[] = {{4, 124},       {8, 0x100F},         {12, uint32_t(font->GetImageHeight())},
                 {16, uint32_t(font->GetImageWidth())}, {20, uint32_t(font->GetImageWidth()) * 4},
                 {76, 32},       {80, 0x41},          {88, 32},
                 {92, 0x00FF0000u}, {96, 0x0000FF00u}, {100, 0x000000FFu},
                 {104, 0xFF000000u}, {108, 0x1000}};
    for (const auto& w : words) {
        EXPECT_EQ(HeaderWord(w.offset), w.value) << "offset " << w.offset;
    }
    plat::GfxImageDesc desc{};
    const char* reason = nullptr;
    // A second check, independent of the word table: the platform's own parser must accept the
    // image and find the same size.
    ASSERT_TRUE(plat::GfxDdsParse(font->GetImage(), size_t(font->GetImageSize()), &desc, &reason)) << reason;
    EXPECT_EQ(desc.width, uint32_t(font->GetImageWidth()));
    EXPECT_EQ(desc.height, uint32_t(font->GetImageHeight()));

    int background = 0, full = 0, partial = 0;
    for (int32_t y = 0; y < font->GetImageHeight(); ++y) {
        for (int32_t x = 0; x < font->GetImageWidth(); ++x) {
            const uint32_t t = Texel(x, y);
            // Each texel falls into one of three classes: all zero, opaque white, or white with
            // partial alpha such as 0x80FFFFFF. A value like 0x00FFFFFF lands in the last branch
            // and fails there for having no alpha.
            if (t == 0) {
                ++background;
            } else if (t == 0xFFFFFFFFu) {
                ++full;
            } else {
                EXPECT_EQ(t & 0x00FFFFFFu, 0x00FFFFFFu) << "white under partial coverage";
                EXPECT_NE(t >> 24, 0u);
                ++partial;
            }
        }
    }
    EXPECT_GT(background, 0);
    EXPECT_GT(full, 0) << "the strokes of M are fully covered somewhere";
    EXPECT_GT(partial, 0) << "antialiased edges";
    // The space between the letters is background from top to bottom somewhere.
    const int32_t spaceStart = int32_t(font->GetGlyph(0)->advance);
    bool clearColumn = false;
    for (int32_t x = spaceStart; x < spaceStart + int32_t(font->GetGlyph(1)->advance) && !clearColumn; ++x) {
        bool clear = true;
        for (int32_t y = 0; y < font->GetImageHeight(); ++y) {
            clear = clear && Texel(x, y) == 0;
        }
        clearColumn = clear;
    }
    EXPECT_TRUE(clearColumn);
}

TEST_F(FontDDSTest, TheDebugChartAtFixedPitchIsAGridOfSixteenColumns) {
    font->SetPitch(1);
    font->SetHeight(32);
    std::string chart;
    for (int row = 0; row < 15; ++row) {
        for (int col = 0; col < 16; ++col) {
            // Codes run from 0x20 to 0x10F, and those outside 0x21 to 0x7E become underscores. So
            // does the slash: at 0x2F it ends row 0, right before the break, where it would make
            // three slashes in a row. Every cell is thus one single-byte glyph.
            const int c = 0x20 + row * 16 + col;
            chart += c >= 0x21 && c <= 0x7E && c != '/' ? char(c) : '_';
        }
        chart += "//";
    }
    // Drops the final break, which would otherwise add an empty sixteenth line.
    chart.resize(chart.size() - 2);
    ASSERT_EQ(font->SetText(chart.c_str()), 1);
    EXPECT_EQ(font->GetLineCount(), 15);
    EXPECT_EQ(font->GetImageHeight(), 15 * 32);
    const float advance = font->GetGlyph(0)->advance;
    for (int32_t i = 0; i < font->GetGlyphCount(); ++i) {
        ASSERT_FLOAT_EQ(font->GetGlyph(i)->advance, advance) << i;
    }
    EXPECT_EQ(font->GetImageWidth(), int32_t(advance) * 16) << "each column 1/16 of the width";
}

TEST_F(FontDDSTest, Refusals) {
    // Succeeds first, so the checks after the null text show that a refusal also discards the
    // earlier image.
    ASSERT_EQ(font->SetText("ok"), 1);
    EXPECT_EQ(font->SetText(nullptr), 0);
    EXPECT_FALSE(font->IsReady());
    EXPECT_EQ(font->GetImage(), nullptr);
    EXPECT_EQ(font->SetText(""), 0);
    EXPECT_EQ(font->SetText("\t"), 0) << "nothing to draw";

    // A lead byte just before the terminator ends the text.
    ASSERT_EQ(font->SetText("AB\x82"), 1);
    EXPECT_EQ(font->GetGlyphCount(), 2);

    // A height of 0 draws 16 pixels high.
    font->SetHeight(0);
    ASSERT_EQ(font->SetText("A"), 1);
    EXPECT_EQ(font->GetImageHeight(), 16);
}

// Uses a 4 MiB heap of its own, small enough to run out: 600000 glyph records of 8 bytes need
// 4800000 bytes, more than the 4194304 there are.
TEST(FontDDSAllocation, AFailedGlyphAllocationLeavesNoLayoutAndAnswersZero) {
    lwktest::ScopedHeaps heaps(4u << 20);
    const size_t baseline = heaps.BytesInUse();
    {
        auto* font = new LwkFontDDS();
        ASSERT_NE(font, nullptr);
        // Builds a valid layout first, so the zero counts and null image below prove that it was
        // dropped and not merely never made.
        ASSERT_EQ(font->SetText("before"), 1);
        // Eight bytes of glyph record per character cannot fit beside the text itself.
        const std::string huge(600000, 'A');
        EXPECT_EQ(font->SetText(huge.c_str()), 0);
        EXPECT_FALSE(font->IsReady());
        EXPECT_EQ(font->GetGlyphCount(), 0);
        EXPECT_EQ(font->GetLineCount(), 0);
        EXPECT_EQ(font->GetImage(), nullptr);
        EXPECT_EQ(font->GetImageWidth(), 0);
        delete font;
    }
    // Checked after the font is deleted, so a block left over from the failed call would show
    // here.
    EXPECT_EQ(heaps.BytesInUse(), baseline);
}

} // namespace
