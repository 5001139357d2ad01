/*
 * Opens fonts by face and size, renders single character codes into glyphs and checks the results.
 * The checks compare a glyph's fields with each other, with the requested size or with the line
 * metrics, never with stored pictures, so they do not depend on exact outlines. Each test opens
 * the fonts it needs and shares no state with the others. An ASSERT on the opened font comes
 * before its first use, because a failed open gives a null pointer.
 */
#include "platform/font.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using plat::Font;
using plat::FontFace;
using plat::FontGlyph;
using plat::FontOpen;

// False for an empty coverage array as well, so a glyph without pixels counts as blank.
bool AnyCoverage(const FontGlyph& glyph) {
    return std::any_of(glyph.coverage.begin(), glyph.coverage.end(), [](uint8_t c) { return c != 0; });
}

TEST(FontTest, LatinLetterHasCoverageAndAdvance) {
    std::unique_ptr<Font> font = FontOpen(FontFace::kLatin, 16);
    ASSERT_TRUE(font);
    FontGlyph glyph;
    ASSERT_TRUE(font->RenderSjis('A', &glyph));
    EXPECT_GT(glyph.width, 0);
    EXPECT_GT(glyph.height, 0);
    EXPECT_LE(glyph.height, 16);
    // Coverage holds one byte per pixel with no padding between rows: a 9 x 11 glyph has exactly
    // 99.
    EXPECT_EQ(glyph.coverage.size(), size_t(glyph.width) * size_t(glyph.height));
    EXPECT_TRUE(AnyCoverage(glyph));
    EXPECT_GT(glyph.advance, 0);
    // A capital stands on the baseline.
    EXPECT_GT(glyph.top, 0);
    // The top is measured upward from the baseline, so it is compared with the ascent, not with
    // the whole line height.
    EXPECT_LE(glyph.top, font->LineMetrics().ascent);

    const plat::FontLineMetrics metrics = font->LineMetrics();
    EXPECT_GT(metrics.ascent, 0);
    EXPECT_GT(metrics.descent, 0);
    EXPECT_GE(metrics.height, metrics.ascent);
}

TEST(FontTest, SpaceIsBlankWithAnAdvance) {
    std::unique_ptr<Font> font = FontOpen(FontFace::kLatin, 16);
    ASSERT_TRUE(font);
    FontGlyph glyph;
    glyph.width = 99; // overwritten
    ASSERT_TRUE(font->RenderSjis(' ', &glyph));
    EXPECT_EQ(glyph.width, 0);
    EXPECT_EQ(glyph.height, 0);
    EXPECT_TRUE(glyph.coverage.empty());
    // A blank must still move the pen, or words would run together.
    EXPECT_GT(glyph.advance, 0);
}

TEST(FontTest, LargerSizeGivesLargerGlyph) {
    std::unique_ptr<Font> small = FontOpen(FontFace::kLatin, 8);
    std::unique_ptr<Font> large = FontOpen(FontFace::kLatin, 32);
    ASSERT_TRUE(small && large);
    FontGlyph a, b;
    ASSERT_TRUE(small->RenderSjis('M', &a));
    ASSERT_TRUE(large->RenderSjis('M', &b));
    EXPECT_GT(b.height, a.height);
    EXPECT_GT(b.advance, a.advance);
}

TEST(FontTest, JapaneseFaceRendersDoubleAndSingleByteKana) {
    std::unique_ptr<Font> font = FontOpen(FontFace::kJapanese, 16);
    ASSERT_TRUE(font);
    // Kanji, hiragana, a full-width letter and a half-width katakana (one byte).
    const uint16_t codes[] = {0x8ABF, 0x82A0, 0x8260, 0xB1, 'A'};
    // Two-byte codes carry the lead byte in the high half, so 0x82A0 is lead 0x82 and trail 0xA0;
    // single-byte codes are passed as they are.
    for (uint16_t code : codes) {
        // A failure shows the code in decimal: 0x8ABF appears as 35519.
        SCOPED_TRACE(code);
        FontGlyph glyph;
        ASSERT_TRUE(font->RenderSjis(code, &glyph));
        EXPECT_TRUE(AnyCoverage(glyph));
        EXPECT_EQ(glyph.coverage.size(), size_t(glyph.width) * size_t(glyph.height));
        EXPECT_GT(glyph.advance, 0);
    }
    // A kanji fills most of its em square.
    FontGlyph kanji;
    ASSERT_TRUE(font->RenderSjis(0x8ABF, &kanji));
    EXPECT_GE(kanji.width, 10);
    EXPECT_GE(kanji.height, 10);
}

TEST(FontTest, RefusedCodes) {
    std::unique_ptr<Font> latin = FontOpen(FontFace::kLatin, 16);
    std::unique_ptr<Font> japanese = FontOpen(FontFace::kJapanese, 16);
    ASSERT_TRUE(latin && japanese);
    struct Case {
        const char* what;
        // Borrowed from the owning pointers above, which outlive the table.
        Font* font;
        uint16_t code;
    };
    // Trail bytes start at 0x40, which rules out the 0x20 in 0x8220. In 0x4142 the high byte is
    // 'A', which is no lead byte, so the pair is not split into two letters.
    const Case cases[] = {
        {"a lead byte alone", japanese.get(), 0x82},
        {"a lead byte with a bad trail", japanese.get(), 0x8220},
        {"an unassigned two-byte code", japanese.get(), 0x8540},
        {"two single-byte characters", japanese.get(), 0x4142},
        {"an unused single byte", japanese.get(), 0xA0},
        {"a kanji in the Latin face", latin.get(), 0x8ABF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FontGlyph glyph;
        // A marker value: a refusal that cleared or partly filled the glyph would change it.
        glyph.width = 7;
        EXPECT_FALSE(c.font->RenderSjis(c.code, &glyph));
        EXPECT_EQ(glyph.width, 7); // untouched on refusal
    }
    // 'A' renders in this face, so the null output alone causes the refusal.
    EXPECT_FALSE(latin->RenderSjis('A', nullptr));
}

TEST(FontTest, NonPositiveSizeOpensNothing) {
    for (int32_t size : {0, -1, -16}) {
        EXPECT_EQ(FontOpen(FontFace::kLatin, size), nullptr) << size;
        EXPECT_EQ(FontOpen(FontFace::kJapanese, size), nullptr) << size;
    }
}

} // namespace

namespace {

TEST(FontTest, PitchChoosesTheFace) {
    EXPECT_EQ(plat::FontFaceForPitch(plat::FontPitch::kFixed, false), FontFace::kMono);
    EXPECT_EQ(plat::FontFaceForPitch(plat::FontPitch::kDefault, false), FontFace::kLatin);
    EXPECT_EQ(plat::FontFaceForPitch(plat::FontPitch::kVariable, false), FontFace::kLatin);
    // With the second argument true, the pitch has no influence on the face.
    for (plat::FontPitch pitch : {plat::FontPitch::kDefault, plat::FontPitch::kFixed, plat::FontPitch::kVariable}) {
        EXPECT_EQ(plat::FontFaceForPitch(pitch, true), FontFace::kJapanese);
    }
    // The monospace face gives every character one advance.
    std::unique_ptr<Font> mono = FontOpen(FontFace::kMono, 20);
    ASSERT_TRUE(mono);
    FontGlyph i, m;
    ASSERT_TRUE(mono->RenderSjis('i', &i));
    ASSERT_TRUE(mono->RenderSjis('M', &m));
    EXPECT_EQ(i.advance, m.advance);
    std::unique_ptr<Font> latin = FontOpen(FontFace::kLatin, 20);
    ASSERT_TRUE(latin);
    // Both glyphs are reused, and each successful render replaces the monospace advances before
    // the comparison.
    ASSERT_TRUE(latin->RenderSjis('i', &i));
    ASSERT_TRUE(latin->RenderSjis('M', &m));
    EXPECT_LT(i.advance, m.advance);
}

TEST(FontTest, CellHeightSizingFillsTheCellInWholePixels) {
    for (FontFace face : {FontFace::kLatin, FontFace::kMono, FontFace::kJapanese}) {
        for (int32_t height : {8, 12, 16, 32, 33}) {
            std::unique_ptr<Font> font = plat::FontOpenCell(face, height);
            ASSERT_TRUE(font) << int(face) << " " << height;
            const plat::FontLineMetrics m = font->LineMetrics();
            EXPECT_LE(m.ascent + m.descent, height) << int(face) << " " << height;
            // Together with the check above this leaves two results: for a height of 33, ascent
            // plus descent is 33 or 32.
            EXPECT_GE(m.ascent + m.descent, height - 1) << int(face) << " " << height;
        }
    }
    EXPECT_FALSE(plat::FontOpenCell(FontFace::kLatin, 0));
    EXPECT_FALSE(plat::FontOpenCell(FontFace::kLatin, -4));
}

} // namespace
