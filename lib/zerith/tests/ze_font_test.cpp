// Bitmap fonts over synthetic font data written by the font writers: character sets and codes,
// the glyph lookups and pixel formats, the glyph cache's reuse rule and sizes, the quads handed to
// the shader pass, malformed data, and what reaches the frame on the OpenGL device.
#include "zerith/ze_font.h"

#include "common/lwk_env.h"
#include "kernel/lwk_server.h"
#include "kernel/lwk_spangle.h"
#include "kx_device_testing.h"
#include "zerith/ze_env.h"
#include "zerith/ze_camera.h"
#include "zerith/ze_font_writer.h"
#include "zerith/ze_screen.h"
#include "zerith/ze_shader_pass.h"
#include "zerith/ze_texture.h"
#include "ze_env_testing.h"
#include "ze_testing.h"
#include "ze_pixel_scene_testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {

using zetest::FrameworkHeaps;

// Starts from the shared small configuration and raises the work sizes and heaps for font
// textures. The largest glyph cache in these tests, 24 x 24 glyphs in 32-texel cells, is 256 x 512
// texels of two bytes, or 256 KiB, well inside the 4 MiB texture heap.
ZeSystemConfig FontConfig() {
    ZeSystemConfig c = zetest::SmallConfig();
    c.entry_work_size = 262144;
    c.prim_work_size = 262144;
    c.graphics_heap_size = 4 << 20;
    c.texture_heap_size = 4 << 20;
    return c;
}

// A copy of font data in a block of exactly its size, so that a read past it is caught.
class Exact {
public:
    // Empty input still allocates one byte, so data() is never null while size() is 0. A test that
    // wants a null source has to pass nullptr itself, as the constructor-source test does with its
    // ptr lambda.
    explicit Exact(const ZeFontBytes& bytes)
        : m_size(bytes.size()), m_data(new uint8_t[bytes.size() ? bytes.size() : 1]) {
        if (!bytes.empty()) {
            std::memcpy(m_data.get(), bytes.data(), bytes.size());
        }
    }
    const uint8_t* data() const { return m_data.get(); }
    size_t size() const { return m_size; }

private:
    size_t m_size;
    std::unique_ptr<uint8_t[]> m_data;
};

// A glyph of one value everywhere.
ZeFontPixels Fill(int32_t width, int32_t height, uint8_t value) {
    // The value is a raw pixel in the font's own format, so full coverage is 1 in a 1-bit font and
    // 15 in a 4-bit one.
    return ZeFontPixels(size_t(width) * size_t(height), value);
}

// A 4-bit glyph that names its code: pixel 0 holds bits 0-3 of the id, pixel 1 bits 4-7, pixel 2
// bits 8-11, pixel 3 is 15 (so that no glyph is blank).
ZeFontPixels Named(int32_t width, int32_t height, uint32_t id) {
    // Needs a glyph at least four pixels wide, because CellId reads the id back from the first
    // four texels of row 0. Only 12 bits fit: id 0x142 is stored as 2, 4, 1, 15, and higher bits
    // are dropped.
    ZeFontPixels pixels(size_t(width) * size_t(height), 0);
    pixels[0] = uint8_t(id & 15);
    pixels[1] = uint8_t((id >> 4) & 15);
    pixels[2] = uint8_t((id >> 8) & 15);
    pixels[3] = 15;
    return pixels;
}

// Reads the cache image in memory, not the texture on the device, so a glyph is visible here
// before any upload. The texels start 128 bytes in, eight cells to a row, two bytes each with the
// low byte first. With 16-texel cells a row is 128 texels, so (3, 1) lies at byte (128 + 3) * 2 =
// 262 after the header.
uint16_t Texel(const ZeFont& font, int32_t x, int32_t y) {
    const uint8_t* texels = font.GetCacheImage() + 128;
    const size_t at = (size_t(y) * size_t(8 * font.GetCacheCellSize()) + size_t(x)) * 2;
    return uint16_t(texels[at] | texels[at + 1] << 8);
}

// Texel (x, y) of cell `cell`.
uint16_t CellTexel(const ZeFont& font, int32_t cell, int32_t x, int32_t y) {
    // Cell numbers interleave the two coordinates: bits 1, 3 and 5 give the column (0 to 7) and
    // bits 0, 2, 4 and 6 the row (0 to 15), which makes 128 cells. Cell 77 is binary 1001101, so
    // it sits in column 2, row 11; with 16-texel cells its corner is (32, 176).
    const int32_t cx = ((cell >> 1) & 1) | ((cell >> 2) & 2) | ((cell >> 3) & 4);
    const int32_t cy = (cell & 1) | ((cell >> 1) & 2) | ((cell >> 2) & 4) | ((cell >> 3) & 8);
    const int32_t c = font.GetCacheCellSize();
    return Texel(font, cx * c + x, cy * c + y);
}

// The id a Named glyph left in its cell (alpha nibbles of texels 0-2), or -1 for a blank cell.
int32_t CellId(const ZeFont& font, int32_t cell) {
    // The negative test comes first because a failed CacheHashedGlyph or CacheGlyph answers -1,
    // and that must not be turned into a texel position. Texel 3 carries the constant 15 that
    // Named writes, so any other alpha there means no named glyph was drawn.
    if (cell < 0 || (CellTexel(font, cell, 3, 0) >> 12) != 15) {
        return -1;
    }
    // Each alpha byte repeats its 4-bit value, so the top nibble of the texel is the stored pixel.
    // Alpha nibbles 2, 4 and 1 give 2 | 4 << 4 | 1 << 8 = 0x142.
    return int32_t((CellTexel(font, cell, 0, 0) >> 12) | (CellTexel(font, cell, 1, 0) >> 12) << 4 |
                   (CellTexel(font, cell, 2, 0) >> 12) << 8);
}

// The library up on a recording device with a current environment.
class ZeFontTest : public ::testing::Test {
protected:
    ZeFontTest() : library_(FontConfig()), env_(64) {}
    // The environment must be current before a test calls BeginText, since the text calls take no
    // environment argument.
    void SetUp() override {
        ASSERT_EQ(library_.result, 1);
        ZeSetCurrentEnv(&env_);
    }
    // Drops an open pass first, then detaches the environment and ends the frame, all before the
    // members are destroyed. GoogleTest also runs this after a failed ASSERT in the test body,
    // where BeginText may have been left without its EndText.
    void TearDown() override {
        ZeShaderPassReset();
        ZeSetCurrentEnv(nullptr);
        ZeEnvEndFrameAll();
    }

    // The vertices of the last node of the open pass.
    static std::vector<ZeShaderPassTexturedVertex> LastQuad() {
        // Call this between the draw and EndText, while the pass is still open. The vertices are
        // copied out, so the result stays usable once the pass has closed; no node or no vertices
        // gives an empty vector, which the tests read as "nothing was drawn".
        ZeShaderPassNode* node = ZeShaderPassGetCurrentNode();
        if (!node || !node->vertices) {
            return {};
        }
        const auto* v = static_cast<const ZeShaderPassTexturedVertex*>(node->vertices);
        return std::vector<ZeShaderPassTexturedVertex>(v, v + node->count);
    }

    // Declaration order matters: the heaps come up first, then the device, the library and the
    // environment, and destruction runs the other way. Moving env_ above library_ would build an
    // environment before the library has started.
    FrameworkHeaps heaps_;
    kxtest::KxDevice device_;
    zetest::Library library_;
    ZeEnv env_;
};

// Gives every character from 33 up a solid glyph, to 127 in the short set and to 255 in the full
// one. Code 32 gets none, so the space is the one character inside the set without a glyph.
ZeFontSingleDesc SingleDesc(bool full_set, int32_t width = 12, int32_t height = 10) {
    ZeFontSingleDesc desc;
    desc.cell_width = width;
    desc.cell_height = height;
    desc.format = ZE_FONT_FORMAT_4BIT;
    desc.full_set = full_set;
    for (int32_t code = 33; code < (full_set ? 256 : 128); ++code) {
        desc.glyphs[code] = Fill(width, height, 15);
    }
    return desc;
}

// Checks that drawing and measuring are separate answers: a code without a glyph draws nothing,
// yet GetCharWidth still reports the cell width of 12. The codes sit on both sides of each set's
// limits, 127/128 and 255/256.
TEST_F(ZeFontTest, CharacterSetsCodesAndWidths) {
    const struct {
        const char* name;
        bool full_set;
        bool widths;
        int32_t code;
        int drawn;
        int32_t width; // GetCharWidth
    } cases[] = {
        {"space", false, false, 32, 0, 12},
        {"first glyph", false, false, 33, 1, 12},
        {"last of the short set", false, false, 127, 1, 12},
        {"past the short set", false, false, 128, 0, 12},
        {"0xE9 in the short set", false, false, 0xE9, 0, 12},
        {"0xE9 in the full set", true, false, 0xE9, 1, 12},
        {"last of the full set", true, false, 255, 1, 12},
        {"past the full set", true, false, 256, 0, 12},
        {"a width from the table", false, true, 65, 1, 65 % 7 + 1},
        {"width past the short table", false, true, 128, 0, 12},
        {"width below the table", false, true, 31, 0, 12},
        {"width in the full table", true, true, 200, 1, 200 % 7 + 1},
        {"width past the full table", true, true, 256, 0, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Exact single(ZeFontWriteSingle(SingleDesc(c.full_set)));
        // The width table has one byte for each code from 32 up: 96 entries end at 127, 224 at
        // 255. Entry i belongs to code i + 32, so 'A' (65) gets 65 % 7 + 1 = 3 and code 200 gets
        // 5.
        std::vector<uint8_t> widths(c.full_set ? 224 : 96);
        for (size_t i = 0; i < widths.size(); ++i) {
            widths[i] = uint8_t((i + 32) % 7 + 1);
        }
        const Exact table(ZeFontWriteWidthTable(widths));
        // The data blocks are declared before the font and so outlive it, whichever way the font
        // keeps its sources.
        ZeFont font(single.data(), single.size(), nullptr, 0, nullptr, 0, nullptr, 0,
                    c.widths ? table.data() : nullptr, c.widths ? table.size() : 0);
        ASSERT_TRUE(font.IsReady());
        ASSERT_TRUE(font.HasSingleByteFont());
        EXPECT_EQ(font.HasWidthTable(), c.widths);
        EXPECT_EQ(font.IsFullSet(), c.full_set);
        EXPECT_EQ(font.GetCharWidth(c.code), c.width);
        font.BeginText();
        EXPECT_EQ(font.DrawChar(c.code, 100.0f, 50.0f, 0.5f, 0xFFFFFFFFu, 2.0f, 1.0f), c.drawn);
        const std::vector<ZeShaderPassTexturedVertex> quad = LastQuad();
        if (c.drawn) {
            ASSERT_EQ(quad.size(), 4u);
            // (x0, y0), (x0, y1), (x1, y0), (x1, y1), scaled by 2 across.
            EXPECT_FLOAT_EQ(quad[0].x, 100.0f);
            EXPECT_FLOAT_EQ(quad[0].y, 50.0f);
            EXPECT_FLOAT_EQ(quad[3].x, 100.0f + 2.0f * float(c.width));
            EXPECT_FLOAT_EQ(quad[3].y, 60.0f);
            EXPECT_FLOAT_EQ(quad[1].x, quad[0].x);
            EXPECT_FLOAT_EQ(quad[2].y, quad[0].y);
            EXPECT_FLOAT_EQ(quad[0].z, 0.5f);
            // These coordinates hold only for the fixed grid of 16 cells a row; a width table
            // packs characters with a moving pen, which the placement test checks. Code 127 is in
            // column 15, row 5, so its quad starts at u = 180 / 256 and v = 50 / 64.
            if (!c.widths) {
                const float tw = float(font.GetTextureWidth());
                const float th = float(font.GetTextureHeight());
                EXPECT_FLOAT_EQ(quad[0].u, 12.0f * float(c.code & 15) / tw);
                EXPECT_FLOAT_EQ(quad[0].v, 10.0f * float((c.code - 32) >> 4) / th);
                EXPECT_FLOAT_EQ(quad[3].u, quad[0].u + 12.0f / tw);
                EXPECT_FLOAT_EQ(quad[3].v, quad[0].v + 10.0f / th);
            }
        } else {
            EXPECT_TRUE(quad.empty());
        }
        font.EndText();
        // Ends the frame while this case's font still exists, since it is destroyed at the end of
        // the loop body. The environment is then made current again for the next case's text.
        ZeEnvEndFrameAll();
        ZeSetCurrentEnv(&env_);
    }
}

// Reads back the single-byte texture's texels.
std::vector<uint16_t> SingleTexels(const ZeFont& font) {
    // Answers an empty vector when there is no texture or it cannot be locked. Callers therefore
    // assert the size before they index, which also keeps a wrong texture size from turning into
    // reads out of range.
    std::vector<uint16_t> texels;
    plat::GfxTexture* texture = font.GetSingleSurface() ? font.GetSingleSurface()->GetTexture() : nullptr;
    if (!texture) {
        return texels;
    }
    plat::GfxLockedRect locked{};
    if (texture->LockRect(0, &locked, nullptr, plat::kGfxLockReadOnly) != plat::kGfxOk) {
        return texels;
    }
    const int32_t w = font.GetTextureWidth();
    for (int32_t y = 0; y < font.GetTextureHeight(); ++y) {
        // The pitch is in bytes and may exceed the row's own width * 2, so each row is located
        // from it and only the visible texels are copied. The result is tightly packed, and (x, y)
        // is at y * width + x.
        const auto* row =
            reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(locked.bits) + y * locked.pitch);
        texels.insert(texels.end(), row, row + w);
    }
    texture->UnlockRect(0);
    return texels;
}

// Checks first the power-of-two sizes, then the two layouts inside the texture. Sixteen cells make
// the width and 6 or 14 rows the height: 12 x 10 cells need 192 x 60, which becomes 256 x 64, and
// the full set needs 140 rows of texels, which becomes 256.
TEST_F(ZeFontTest, SingleByteTextureSizesAndPlacement) {
    const struct {
        const char* name;
        int32_t width, height;
        bool full_set;
        int32_t tex_width, tex_height;
    } sizes[] = {
        {"12 wide: 192 rounds up to 256", 12, 10, false, 256, 64},
        {"16 wide stays 256", 16, 8, false, 256, 64},
        {"full set: 14 rows", 12, 10, true, 256, 256},
        {"8 x 8", 8, 8, false, 128, 64},
    };
    for (const auto& s : sizes) {
        SCOPED_TRACE(s.name);
        const Exact single(ZeFontWriteSingle(SingleDesc(s.full_set, s.width, s.height)));
        ZeFont font(single.data(), single.size());
        EXPECT_EQ(font.GetTextureWidth(), s.tex_width);
        EXPECT_EQ(font.GetTextureHeight(), s.tex_height);
        // Only a single-byte font was given, so there are no cached glyphs and the cell size stays
        // 0.
        EXPECT_EQ(font.GetCacheCellSize(), 0);
    }

    // Without widths: character n at (W (n mod 16), H (n / 16)); the glyph of 'A' (n = 33) is
    // written at (12, 20) with its own pixels, blanks are white with alpha 0.
    ZeFontSingleDesc desc;
    desc.cell_width = 12;
    desc.cell_height = 10;
    desc.format = ZE_FONT_FORMAT_2BIT;
    ZeFontPixels a(120, 0);
    a[0] = 3;   // (0, 0)
    a[13] = 2;  // (1, 1)
    a[119] = 1; // (11, 9)
    desc.glyphs['A'] = a;
    {
        const Exact single(ZeFontWriteSingle(desc));
        ZeFont font(single.data(), single.size());
        const std::vector<uint16_t> texels = SingleTexels(font);
        ASSERT_EQ(texels.size(), size_t(256) * 64);
        EXPECT_EQ(texels[20 * 256 + 12], 0xFFFF);
        // The high byte is alpha and the low byte luminance. A 2-bit value is spread over eight
        // bits in steps of 0x55, so the 2 at (1, 1) becomes alpha 0xAA while luminance stays
        // white.
        EXPECT_EQ(texels[21 * 256 + 13], 0xAAFF);
        EXPECT_EQ(texels[29 * 256 + 23], 0x55FF);
        EXPECT_EQ(texels[20 * 256 + 13], 0x00FF);
        EXPECT_EQ(texels[0], 0x00FF);
    }
    // With widths: a pen that wraps at the texture width, one texel between characters and one
    // row between rows; only the first w columns of each glyph are drawn.
    std::vector<uint8_t> widths(96, 15);
    // Every other character is 15 wide, so that with its gap it takes 16 texels. The narrow 'A'
    // frees 12 texels in its row, too few for a seventeenth character, so the set still takes six
    // rows.
    widths['A' - 32] = 3;
    desc.glyphs['A'] = Fill(12, 10, 15);
    desc.glyphs['B'] = Fill(12, 10, 15);
    {
        const Exact single(ZeFontWriteSingle(desc));
        const Exact table(ZeFontWriteWidthTable(widths));
        ZeFont font(single.data(), single.size(), nullptr, 0, nullptr, 0, nullptr, 0, table.data(),
                    table.size());
        ASSERT_TRUE(font.HasWidthTable());
        // 16 characters of 15 + 1 fill a row of 256: 'A' (n = 33) is the second of row 2, after one
        // character: x = 16, y = 22; 'B' follows at 16 + 3 + 1 = 20.
        const std::vector<uint16_t> texels = SingleTexels(font);
        const int32_t th = font.GetTextureHeight();
        EXPECT_EQ(th, 128); // 6 rows of 11 = 66
        ASSERT_EQ(texels.size(), size_t(256) * size_t(th));
        EXPECT_EQ(texels[22 * 256 + 16], 0xFFFF);
        EXPECT_EQ(texels[22 * 256 + 18], 0xFFFF);
        EXPECT_EQ(texels[22 * 256 + 19], 0x00FF); // past A's 3 columns
        EXPECT_EQ(texels[22 * 256 + 20], 0xFFFF); // B
        EXPECT_EQ(texels[31 * 256 + 16], 0xFFFF);
        EXPECT_EQ(texels[32 * 256 + 16], 0x00FF); // the row gap
        font.BeginText();
        ASSERT_EQ(font.DrawChar('A', 0.0f, 0.0f, 0.0f, 0xFFFFFFFFu, 1.0f, 1.0f), 1);
        const std::vector<ZeShaderPassTexturedVertex> quad = LastQuad();
        ASSERT_EQ(quad.size(), 4u);
        EXPECT_FLOAT_EQ(quad[0].u, 16.0f / 256.0f);
        EXPECT_FLOAT_EQ(quad[0].v, 22.0f / float(th));
        // The quad covers the three drawn columns and ten rows only. Ending at 19 and 32 keeps the
        // one-texel gaps out of it; without the gaps, a neighbouring character could show at the
        // quad's edge when the texture is filtered.
        EXPECT_FLOAT_EQ(quad[3].u, 19.0f / 256.0f);
        EXPECT_FLOAT_EQ(quad[3].v, 32.0f / float(th));
        EXPECT_FLOAT_EQ(quad[3].x, 3.0f);
        font.EndText();
    }
}

// Builds the glyph block and its table together, since the table's offsets point into that block.
// Fewer buckets than glyphs force several codes into one bucket, which is how the cache test
// exercises the walk along a bucket's entries.
ZeFontHashedData Hashed(int32_t width, int32_t height, int32_t format,
                        const std::map<uint16_t, ZeFontPixels>& glyphs, uint32_t buckets = 31) {
    ZeFontHashedDesc desc;
    desc.glyph_width = width;
    desc.glyph_height = height;
    desc.format = format;
    desc.bucket_count = buckets;
    desc.glyphs = glyphs;
    return ZeFontWriteHashed(desc);
}

// A cell is square, with a side of the smallest power of two that holds the larger glyph
// dimension: 10 x 12 gives 16, 17 x 3 gives 32. At 16 texels the image is 128 x 256, so its size
// is 128 + 65536 = 65664 bytes.
TEST_F(ZeFontTest, GlyphCacheSizesFollowTheGlyph) {
    const struct {
        int32_t width, height, cell;
    } cases[] = {{10, 12, 16}, {16, 16, 16}, {17, 3, 32}, {1, 1, 1}, {24, 24, 32}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        ZeFontDoubleDesc desc;
        desc.glyph_width = c.width;
        desc.glyph_height = c.height;
        desc.glyphs[0x8140] = Fill(c.width, c.height, 1);
        const ZeFontDoubleData data = ZeFontWriteDouble(desc);
        const Exact font_data(data.font);
        ZeFont font(nullptr, 0, font_data.data(), font_data.size());
        ASSERT_TRUE(font.IsReady());
        EXPECT_EQ(font.GetCacheCellSize(), c.cell);
        ASSERT_NE(font.GetCacheSurface(), nullptr);
        EXPECT_EQ(font.GetCacheSurface()->GetUnit()->GetWidth(), uint32_t(8 * c.cell));
        EXPECT_EQ(font.GetCacheSurface()->GetUnit()->GetHeight(), uint32_t(16 * c.cell));
        EXPECT_EQ(font.GetCacheImageSize(), 128u + size_t(8 * c.cell) * size_t(16 * c.cell) * 2);
        // The cache exists once.
        EXPECT_EQ(font.BuildGlyphCache(), 0);
    }
}

TEST_F(ZeFontTest, DoubleByteRangesAndExtraTable) {
    // Glyphs named by their code at the ends of each range, two extra glyphs, and gaps.
    const uint16_t present[] = {0x8140, 0x8240, 0x839F, 0x8890, 0x8FFC, 0x9040, 0x987F, 0x00A5, 0xEAA4};
    ZeFontDoubleDesc desc;
    desc.glyph_width = 8;
    desc.glyph_height = 8;
    for (uint16_t code : present) {
        // Only the low 12 bits fit into a named glyph. The codes in this list stay distinct under
        // that mask, for example 0x8240 as 0x240 and 0x9040 as 0x040, so a glyph taken from the
        // wrong place is noticed.
        desc.glyphs[code] = Named(8, 8, code & 0xFFF);
    }
    const ZeFontDoubleData data = ZeFontWriteDouble(desc);
    // The two codes outside the main ranges, 0x00A5 and 0xEAA4, are what makes the writer produce
    // an extra table. An empty one here would leave the extra lookup untested.
    ASSERT_FALSE(data.extra_table.empty());
    const Exact font_data(data.font);
    const Exact block(data.extra_block);
    const Exact table(data.extra_table);
    ZeFont font(nullptr, 0, font_data.data(), font_data.size(), block.data(), block.size(), table.data(),
                table.size());
    ASSERT_TRUE(font.IsReady());
    for (uint16_t code : present) {
        SCOPED_TRACE(testing::Message() << std::hex << code);
        const int32_t cell = font.CacheGlyph(code);
        ASSERT_GE(cell, 0);
        EXPECT_EQ(CellId(font, cell), code & 0xFFF);
        EXPECT_EQ(font.Find(code, ZE_FONT_KEY_DOUBLE), cell);
        // The key kind is part of a cached glyph's identity: the same code asked for as a hashed
        // glyph must not find the double-byte one, because the two fonts may hold different images
        // for it.
        EXPECT_EQ(font.Find(code, ZE_FONT_KEY_HASHED), -1);
    }
    const struct {
        const char* name;
        uint16_t code;
    } missing[] = {
        {"past the non-kanji range, not in the extra table", 0x83A0},
        {"past the second kanji range", 0x9880},
        {"an extra code not in the table", 0x00A6},
    };
    for (const auto& m : missing) {
        SCOPED_TRACE(m.name);
        EXPECT_EQ(font.FindGlyphData(m.code, ZE_FONT_KEY_DOUBLE), nullptr);
        EXPECT_EQ(font.CacheGlyph(m.code), -1);
    }
    // A code inside a range whose glyph lies past the end of a truncated font counts as missing.
    ZeFontBytes cut = data.font;
    // Dropping one byte cuts into the glyph stored last, 0x987F, and leaves the earlier ones
    // whole. The check is thus made for each glyph: 0x9040 from the same range can still be
    // cached.
    cut.resize(cut.size() - 1);
    const Exact cut_data(cut);
    ZeFont truncated(nullptr, 0, cut_data.data(), cut_data.size());
    EXPECT_EQ(truncated.CacheGlyph(0x987F), -1);
    EXPECT_GE(truncated.CacheGlyph(0x9040), 0);
}

TEST_F(ZeFontTest, PixelFormatsInTheCache) {
    // One 4 x 2 glyph per format: row 0 holds the pixel values, row 1 is blank.
    const struct {
        const char* name;
        int32_t format;
        uint8_t values[4];
        // The high byte is alpha, the low byte luminance. The 3-bit values 1, 4 and 7 become
        // nibbles 3, 9 and 15, while 0 stays 0. The two combined formats pack their halves in
        // opposite order: LA2 has luminance in the upper bits, so 0x9 gives 0x55AA, while LA4 has
        // alpha there, so 0x3C gives 0x33CC.
        uint16_t texels[4];
    } cases[] = {
        {"1 bit", ZE_FONT_FORMAT_1BIT, {1, 0, 1, 1}, {0xFFFF, 0x00FF, 0xFFFF, 0xFFFF}},
        {"2 bits", ZE_FONT_FORMAT_2BIT, {0, 1, 2, 3}, {0x00FF, 0x55FF, 0xAAFF, 0xFFFF}},
        {"3 bits", ZE_FONT_FORMAT_3BIT, {1, 4, 7, 0}, {0x33FF, 0x99FF, 0xFFFF, 0x00FF}},
        {"4 bits", ZE_FONT_FORMAT_4BIT, {9, 0, 15, 1}, {0x99FF, 0x00FF, 0xFFFF, 0x11FF}},
        {"luminance and alpha, 2 + 2 bits",
         ZE_FONT_FORMAT_LA2,
         {0x9, 0x0, 0xF, 0x3},
         {0x55AA, 0x0000, 0xFFFF, 0xFF00}},
        {"luminance and alpha, 4 + 4 bits",
         ZE_FONT_FORMAT_LA4,
         {0x3C, 0x00, 0xF1, 0x0F},
         {0x33CC, 0x0000, 0xFF11, 0x00FF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZeFontPixels pixels(8, 0);
        std::memcpy(pixels.data(), c.values, 4);
        const ZeFontHashedData data = Hashed(4, 2, c.format, {{0x4E00, pixels}});
        ASSERT_FALSE(data.table.empty());
        const Exact block(data.glyph_block);
        const Exact table(data.table);
        ZeFont font;
        ASSERT_EQ(font.LoadHashedFont(block.data(), block.size(), table.data(), table.size()), 1);
        ASSERT_EQ(font.BuildGlyphCache(), 1);
        const int32_t cell = font.CacheHashedGlyph(0x4E00);
        ASSERT_GE(cell, 0);
        EXPECT_TRUE(font.HasChanged());
        for (int32_t x = 0; x < 4; ++x) {
            EXPECT_EQ(CellTexel(font, cell, x, 0), c.texels[x]) << "column " << x;
        }
        // The luminance formats write every pixel, the alpha formats clear to white with alpha 0.
        const uint16_t blank =
            c.format == ZE_FONT_FORMAT_LA2 || c.format == ZE_FONT_FORMAT_LA4 ? 0x0000 : 0x00FF;
        EXPECT_EQ(CellTexel(font, cell, 0, 1), blank);
    }
}

// Follows the reuse rule over three frames: a cell may be given to a new glyph only if its old one
// was used neither in this frame nor in the one before. Seven buckets for 300 codes also put about
// 43 codes in each bucket.
TEST_F(ZeFontTest, CacheKeepsThisAndLastFramesGlyphs) {
    std::map<uint16_t, ZeFontPixels> glyphs;
    for (uint16_t code = 1; code <= 300; ++code) {
        glyphs[code] = Named(4, 4, code);
    }
    const ZeFontHashedData data = Hashed(4, 4, ZE_FONT_FORMAT_4BIT, glyphs, 7);
    const Exact block(data.glyph_block);
    const Exact table(data.table);
    ZeFont font;
    ASSERT_EQ(font.LoadHashedFont(block.data(), block.size(), table.data(), table.size()), 1);
    ASSERT_EQ(font.BuildGlyphCache(), 1);

    // Frame 1: 128 glyphs fill every cell; the 129th waits and is not drawn.
    std::vector<int32_t> cells;
    for (uint16_t code = 1; code <= 128; ++code) {
        cells.push_back(font.CacheHashedGlyph(code));
        ASSERT_GE(cells.back(), 0) << code;
        EXPECT_EQ(CellId(font, cells.back()), code);
    }
    std::vector<int32_t> sorted = cells;
    std::sort(sorted.begin(), sorted.end());
    // std::unique only drops neighbouring duplicates, so the copy has to be sorted first. If
    // nothing is dropped, the 128 answers are 128 different cells.
    EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end()) << "a cell given twice";
    // Every cell holds a glyph used in this frame, so none can be taken over and the request fails
    // instead of evicting one. The draw below answers 0 for the same glyph, while glyph 1 still
    // draws from its cell.
    EXPECT_EQ(font.CacheHashedGlyph(129), -1);
    font.BeginText();
    EXPECT_EQ(font.DrawHashedGlyph(129, 0, 4, 0.0f, 0.0f, 0.0f, 0xFFFFFFFFu, 1.0f, 1.0f), 0);
    EXPECT_EQ(font.DrawHashedGlyph(1, 0, 4, 0.0f, 0.0f, 0.0f, 0xFFFFFFFFu, 1.0f, 1.0f), 1);
    font.EndText();
    // A cached glyph is found again without rendering.
    EXPECT_EQ(font.CacheHashedGlyph(77), cells[76]);
    EXPECT_EQ(font.CountCells(), 128);

    // Frame 2: still no cell (every glyph was used in the previous frame); glyph 5 is used again.
    font.NextFrame();
    // NextFrame clears the change flag although no upload was made in this test. A real frame
    // therefore has to call UploadGlyphs before NextFrame, or the glyphs rendered in it are no
    // longer reported as changed.
    EXPECT_FALSE(font.HasChanged());
    EXPECT_EQ(font.CacheHashedGlyph(129), -1);
    // Asking for a cached glyph counts as using it. This call alone is what carries glyph 5's cell
    // through the next NextFrame, while the other 127 glyphs go unused in frame 2.
    EXPECT_EQ(font.CacheHashedGlyph(5), cells[4]);

    // Frame 3: 127 cells are free for new glyphs; glyph 5's is not.
    font.NextFrame();
    // Codes 129 to 255 are 127 new glyphs, one for each cell whose owner was last used in frame 1.
    // Code 256 then finds no cell, because the one left belongs to glyph 5, used in frame 2.
    for (uint16_t code = 129; code < 129 + 127; ++code) {
        ASSERT_GE(font.CacheHashedGlyph(code), 0) << code;
    }
    EXPECT_EQ(font.CacheHashedGlyph(256), -1);
    EXPECT_EQ(font.Find(5, ZE_FONT_KEY_HASHED), cells[4]);
    EXPECT_EQ(CellId(font, cells[4]), 5);
    // Once its cell is taken over, a glyph can no longer be looked up, so a stale entry cannot
    // point at another glyph's image. The cell count stays at 128, since cells are reused and not
    // added.
    EXPECT_EQ(font.Find(6, ZE_FONT_KEY_HASHED), -1);
    EXPECT_EQ(font.CountCells(), 128);
    // Ideographic space is never cached.
    EXPECT_EQ(font.CacheHashedGlyph(0x3000), -1);
}

TEST_F(ZeFontTest, QuadsRotateAndTakeThePaletteColour) {
    const ZeFontHashedData data = Hashed(10, 12, ZE_FONT_FORMAT_4BIT, {{0x3042, Fill(10, 12, 15)}});
    const Exact block(data.glyph_block);
    const Exact table(data.table);
    ZeFont font;
    ASSERT_EQ(font.LoadHashedFont(block.data(), block.size(), table.data(), table.size()), 1);
    ASSERT_EQ(font.BuildGlyphCache(), 1);
    const int32_t cell = font.CacheHashedGlyph(0x3042);
    ASSERT_GE(cell, 0);
    // Only the column is needed for the u coordinates; the row is left out because v is checked as
    // a difference. The 10 x 12 glyph uses 16-texel cells, hence the factor of 16.
    const float column = float(((cell >> 1) & 1) | ((cell >> 2) & 2) | ((cell >> 3) & 4)) * 16.0f;
    const struct {
        int32_t mode;
        // Each mode adds a quarter turn about the centre. The corner starts at an offset of (10,
        // 10), which becomes (-10, 10), (-10, -10) and (10, -10) for modes 1 to 3.
        float x, y; // where (330, 250) goes about (320, 240)
    } rotations[] = {{0, 330, 250}, {1, 310, 250}, {2, 310, 230}, {3, 330, 230}};
    for (const auto& r : rotations) {
        SCOPED_TRACE(r.mode);
        font.SetRotation(r.mode, 320.0f, 240.0f);
        font.BeginText();
        ASSERT_EQ(font.DrawHashedGlyph(0x3042, 2, 6, 330.0f, 250.0f, 0.0f, 0xFFFFFFFFu, 1.0f, 1.0f), 1);
        const std::vector<ZeShaderPassTexturedVertex> quad = LastQuad();
        ASSERT_EQ(quad.size(), 4u);
        EXPECT_FLOAT_EQ(quad[0].x, r.x);
        EXPECT_FLOAT_EQ(quad[0].y, r.y);
        // Columns 2 to 8 of the cell, the glyph's 12 rows: cells of 16 in a 128 x 256 image.
        EXPECT_FLOAT_EQ(quad[0].u, (column + 2.0f) / 128.0f);
        EXPECT_FLOAT_EQ(quad[3].u, (column + 8.0f) / 128.0f);
        EXPECT_FLOAT_EQ(quad[3].v - quad[0].v, 12.0f / 256.0f);
        font.EndText();
    }
    // The rotation stays set on the font until it is changed, so it is put back before the colour
    // cases.
    font.SetRotation(0, 0.0f, 0.0f);

    const struct {
        int32_t index;
        uint32_t colour;
        // The palette entry scales the caller's colour channel by channel and leaves its alpha
        // alone. Index 1 is pure blue, so 0xFF00FF80 loses its green and keeps blue 0x80; index 15
        // is a grey of 0x77, so white becomes 0xFF777777.
        uint32_t expected; // 0xAARRGGBB
    } colours[] = {
        {7, 0x80FF0000u, 0x80FF0000u},  {2, 0xFFFFFFFFu, 0xFFFF0000u},
        {1, 0xFF00FF80u, 0xFF000080u},  {15, 0xFFFFFFFFu, 0xFF777777u},
        {0, 0xFFFFFFFFu, 0xFF000000u},  {16, 0xFFFFFFFFu, 0xFF000000u}, // out of range: index 0
        {-1, 0xFFFFFFFFu, 0xFF000000u},
    };
    for (const auto& c : colours) {
        SCOPED_TRACE(c.index);
        font.SetColorIndex(c.index);
        font.BeginText();
        ASSERT_EQ(font.DrawHashedGlyph(0x3042, 0, 10, 0.0f, 0.0f, 0.0f, c.colour, 1.0f, 1.0f), 1);
        const std::vector<ZeShaderPassTexturedVertex> quad = LastQuad();
        ASSERT_EQ(quad.size(), 4u);
        // Stored as 0xRRGGBBAA.
        EXPECT_EQ(quad[2].colour, c.expected << 8 | c.expected >> 24);
        font.EndText();
    }
}

// Valid hashed data, then one fault.
struct Malformed {
    const char* name;
    bool block; // the fault is in the glyph block (else in the table)
    // Edits a private copy in place and may also shorten it. The lambdas in the list capture
    // nothing, which is what lets them convert to this plain function pointer.
    void (*spoil)(ZeFontBytes* bytes);
};

void SetWord(ZeFontBytes* bytes, size_t offset, uint32_t value) {
    // Copies bytes rather than writing through a cast pointer, so the offset needs no alignment.
    // The four bytes at the offset must lie inside the vector, as nothing here checks it.
    std::memcpy(bytes->data() + offset, &value, 4);
}

uint32_t GetWord(const ZeFontBytes& bytes, size_t offset) {
    uint32_t value;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

TEST_F(ZeFontTest, MalformedHashedDataIsRefusedAndOldTablesKept) {
    // The two sets hold different codes, 0x3042 and 0x3043, so a lookup shows which table is in
    // force after the refused load.
    const ZeFontHashedData good = Hashed(8, 8, ZE_FONT_FORMAT_4BIT, {{0x3042, Named(8, 8, 0x42)}}, 5);
    const ZeFontHashedData other = Hashed(8, 8, ZE_FONT_FORMAT_4BIT, {{0x3043, Named(8, 8, 0x43)}}, 5);
    // Table: bucket array at 24 (5 words), entries at 44: bucket 0x3043 % 5 = 0 holds (code, offset),
    // (0, 0); the four others one (0, 0) each.
    const Malformed cases[] = {
        {"bucket count 0", false, [](ZeFontBytes* t) { SetWord(t, 16, 0); }},
        {"bucket index past the entries", false, [](ZeFontBytes* t) { SetWord(t, 24 + 4 * 2, 6); }},
        {"bucket index at the last entry without an end", false,
         [](ZeFontBytes* t) {
             // The last entry is made a glyph entry: the last bucket's run never ends.
             const size_t last = t->size() - 8;
             // This is entry 5, the single (0, 0) that ends bucket 4. With a code in its place, a
             // search through that bucket would run on past the table's end, so the loader has to
             // notice the missing end before any lookup.
             SetWord(t, last, 0x3043);
             SetWord(t, last + 4, 16);
         }},
        {"glyph outside its block", false,
         [](ZeFontBytes* t) { SetWord(t, 44 + 4, GetWord(*t, 44 + 4) + 1); }},
        {"bucket array past the table", false, [](ZeFontBytes* t) { SetWord(t, 8, uint32_t(t->size())); }},
        {"entries past the table", false, [](ZeFontBytes* t) { SetWord(t, 20, GetWord(*t, 20) + 8); }},
        {"huge bucket count", false, [](ZeFontBytes* t) { SetWord(t, 16, 0x40000000u); }},
        {"table shorter than its header", false, [](ZeFontBytes* t) { t->resize(23); }},
        {"glyph block shorter than its header", true, [](ZeFontBytes* b) { b->resize(31); }},
        {"glyph block cut inside the glyph", true, [](ZeFontBytes* b) { b->resize(b->size() - 1); }},
        {"glyph size grown past the block", true, [](ZeFontBytes* b) { (*b)[16] = 9; }},
    };
    // Confirms the layout the faults above rely on. Bucket 0 starts at entry 0, so the bytes at 44
    // and 48 are the real glyph's code and offset, and adding 1 there pushes the block's only
    // glyph one byte past its end.
    ASSERT_EQ(GetWord(other.table, 24), 0u); // bucket 0 starts the entries
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Exact good_block(good.glyph_block);
        const Exact good_table(good.table);
        ZeFont font;
        ASSERT_EQ(
            font.LoadHashedFont(good_block.data(), good_block.size(), good_table.data(), good_table.size()),
            1);
        ASSERT_EQ(font.BuildGlyphCache(), 1);
        ZeFontBytes block = other.glyph_block;
        ZeFontBytes table = other.table;
        // Exactly one of the two parts is damaged; the other stays as written, so a refusal can
        // only come from the fault named in the case.
        c.spoil(c.block ? &block : &table);
        const Exact bad_block(block);
        const Exact bad_table(table);
        EXPECT_EQ(font.LoadHashedFont(bad_block.data(), bad_block.size(), bad_table.data(), bad_table.size()),
                  0);
        // The old tables still answer.
        EXPECT_EQ(font.FindGlyphData(0x3043, ZE_FONT_KEY_HASHED), nullptr);
        const int32_t cell = font.CacheHashedGlyph(0x3042);
        ASSERT_GE(cell, 0);
        EXPECT_EQ(CellId(font, cell), 0x42);
        EXPECT_EQ(font.GetGlyphWidth(), 8);
    }
    // Null sources are refused as well.
    ZeFont font;
    EXPECT_EQ(font.LoadHashedFont(nullptr, 0, nullptr, 0), 0);
}

// Unlike LoadHashedFont, the constructor does not refuse: each damaged source is treated as if it
// had not been given, and the font still reports ready. Sources can depend on each other, so a
// sound width table counts for nothing without its single-byte font, while a damaged extra table
// leaves the main double-byte glyphs in use.
TEST_F(ZeFontTest, MalformedConstructorSourcesCountAsAbsent) {
    const ZeFontBytes single = ZeFontWriteSingle(SingleDesc(false));
    std::vector<uint8_t> widths(96, 5);
    const ZeFontBytes width_table = ZeFontWriteWidthTable(widths);
    ZeFontDoubleDesc desc;
    desc.glyph_width = 8;
    desc.glyph_height = 8;
    // One glyph comes from a main range and one from the extra table, so the cases can lose the
    // extra glyph and keep the cache.
    desc.glyphs[0x8140] = Fill(8, 8, 3);
    desc.glyphs[0x00A5] = Fill(8, 8, 3);
    const ZeFontDoubleData doubles = ZeFontWriteDouble(desc);
    const struct {
        const char* name;
        ZeFontBytes single, widths, doubles, block, table;
        bool has_single, has_widths, has_cache, has_extra;
    } cases[] = {
        {"all sound", single, width_table, doubles.font, doubles.extra_block, doubles.extra_table, true, true,
         true, true},
        {"single-byte data shorter than its header",
         ZeFontBytes(single.begin(), single.begin() + 31),
         width_table,
         {},
         {},
         {},
         false,
         false,
         false,
         false},
        {"width table cut short",
         single,
         ZeFontBytes(width_table.begin(), width_table.end() - 1),
         {},
         {},
         {},
         true,
         false,
         false,
         false},
        {"width table without its tag",
         single,
         ZeFontBytes(width_table.size(), 0),
         {},
         {},
         {},
         true,
         false,
         false,
         false},
        {"double-byte data shorter than its header",
         {},
         {},
         ZeFontBytes(doubles.font.begin(), doubles.font.begin() + 31),
         {},
         {},
         false,
         false,
         false,
         false},
        {"extra entries past their table",
         {},
         {},
         doubles.font,
         doubles.extra_block,
         ZeFontBytes(doubles.extra_table.begin(), doubles.extra_table.end() - 1),
         false,
         false,
         true,
         false},
        {"extra glyph past its block",
         {},
         {},
         doubles.font,
         ZeFontBytes(doubles.extra_block.begin(), doubles.extra_block.end() - 1),
         doubles.extra_table,
         false,
         false,
         true,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Exact s(c.single), w(c.widths), d(c.doubles), b(c.block), t(c.table);
        // Exact never answers null, so empty vectors are turned into nullptr here. That keeps a
        // source that was not given apart from one that is present but damaged.
        auto ptr = [](const Exact& e, const ZeFontBytes& bytes) {
            return bytes.empty() ? nullptr : e.data();
        };
        ZeFont font(ptr(s, c.single), s.size(), ptr(d, c.doubles), d.size(), ptr(b, c.block), b.size(),
                    ptr(t, c.table), t.size(), ptr(w, c.widths), w.size());
        EXPECT_EQ(font.HasSingleByteFont(), c.has_single);
        EXPECT_EQ(font.HasWidthTable(), c.has_widths);
        EXPECT_EQ(font.GetCacheSurface() != nullptr, c.has_cache);
        EXPECT_EQ(font.FindGlyphData(0x00A5, ZE_FONT_KEY_DOUBLE) != nullptr, c.has_extra);
        EXPECT_TRUE(font.IsReady());
    }
}

// Before ZeFontCreate the program-wide calls answer 0 or null and do not fail. Creation is not
// counted: a second call gives the same font, and one ZeFontDestroy removes it.
TEST_F(ZeFontTest, ProgramWideFont) {
    EXPECT_EQ(ZeFontGet(), nullptr);
    EXPECT_EQ(ZeFontNextFrame(), 0);
    EXPECT_EQ(ZeFontUploadGlyphs(), 0);
    EXPECT_EQ(ZeFontLoadHashed(nullptr, 0, nullptr, 0), 0);
    ZeFont* font = ZeFontCreate();
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(ZeFontGet(), font);
    EXPECT_EQ(ZeFontCreate(), font);
    // Declared in the test's own scope, so the data outlives the font, which ZeFontDestroy removes
    // further down.
    const ZeFontHashedData data = Hashed(8, 8, ZE_FONT_FORMAT_4BIT, {{0x3042, Fill(8, 8, 15)}});
    EXPECT_EQ(ZeFontLoadHashed(data.glyph_block.data(), data.glyph_block.size(), data.table.data(),
                               data.table.size()),
              1);
    EXPECT_NE(font->FindGlyphData(0x3042, ZE_FONT_KEY_HASHED), nullptr);
    EXPECT_EQ(ZeFontNextFrame(), 1);
    ZeFontDestroy();
    EXPECT_EQ(ZeFontGet(), nullptr);
    EXPECT_EQ(ZeFontNextFrame(), 0);
}

// ---- on the OpenGL device -------------------------------------------------------------------

constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 32;

kxtest::DeviceOptions GlOptions() {
    kxtest::DeviceOptions options;
    options.backend = plat::GfxBackend::kOpenGl;
    options.width = kWidth;
    options.height = kHeight;
    return options;
}

class ZeFontPixelTest : public ::testing::Test {
protected:
    ZeFontPixelTest() : device_(GlOptions()), library_(FontConfig()) {}
    void SetUp() override {
        ASSERT_FALSE(plat::GfxFailed(device_.created));
        ASSERT_EQ(library_.result, 1);
        // The scene start fills in the server and the environment through pointers, and the
        // fixture then owns both. They begin as null, so a SetUp that stops early leaves TearDown
        // only null pointers to delete.
        ASSERT_TRUE(zetest::StartPixelScene(kWidth, kHeight, &server_, &screen_, &camera_, &env_));
    }
    // Each global pointer is cleared before the object behind it is deleted: LwkSetEnv before
    // env_, the spangle server slot before server_. Both go while the library, device and heaps
    // are still up, as those are members and are destroyed later.
    void TearDown() override {
        ZeShaderPassReset();
        ZeSetCurrentEnv(nullptr);
        ZeEnvEndFrameAll();
        LwkSetEnv(nullptr);
        delete env_;
        LwkClearSpangleServer();
        delete server_;
    }

    // The frame's lit pixels (any channel above 64) as a mask.
    std::vector<bool> Frame() {
        // Draws what the test has queued and then ends the frame, so each call sees only the text
        // drawn since the last one. A test that draws again afterwards must make env_ current
        // first.
        EXPECT_EQ(env_->DrawToFrameBuffer(nullptr, 1, 1, 0), 1);
        const std::vector<uint32_t> pixels = device_.Pixels();
        std::vector<bool> lit(pixels.size());
        for (size_t i = 0; i < pixels.size(); ++i) {
            // The threshold ignores faint values, so the mask shows where the text lies and not
            // its exact colour. The pixel tests draw in white, far above 64.
            lit[i] =
                ((pixels[i] >> 16) & 0xFF) > 64 || ((pixels[i] >> 8) & 0xFF) > 64 || (pixels[i] & 0xFF) > 64;
        }
        ZeEnvEndFrameAll();
        return lit;
    }

    // Lit pixels inside and outside the box [x0, x1) x [y0, y1).
    static void Count(const std::vector<bool>& lit, int x0, int y0, int x1, int y1, int* inside,
                      int* outside) {
        *inside = *outside = 0;
        for (int y = 0; y < int(kHeight); ++y) {
            for (int x = 0; x < int(kWidth); ++x) {
                if (!lit[size_t(y) * kWidth + x]) {
                    continue;
                }
                (x >= x0 && x < x1 && y >= y0 && y < y1 ? *inside : *outside) += 1;
            }
        }
    }

    FrameworkHeaps heaps_;
    kxtest::KxDevice device_;
    zetest::Library library_;
    LwkSpangleServer* server_ = nullptr;
    ZeScreen screen_;
    ZeCamera camera_;
    ZeEnv* env_ = nullptr;
};

TEST_F(ZeFontPixelTest, SingleByteTextCoversItsCells) {
    // 'H' a solid 6 x 8 block, 'i' its left half only; blanks elsewhere.
    ZeFontSingleDesc desc;
    desc.cell_width = 6;
    desc.cell_height = 8;
    desc.format = ZE_FONT_FORMAT_1BIT;
    // The format is 1-bit, so a filled pixel is 1 and not 15. The space has no glyph, and its draw
    // below answers 0.
    desc.glyphs['H'] = Fill(6, 8, 1);
    ZeFontPixels half(48, 0);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 3; ++x) {
            half[size_t(y) * 6 + x] = 1;
        }
    }
    desc.glyphs['i'] = half;
    const Exact single(ZeFontWriteSingle(desc));
    ZeFont font(single.data(), single.size());
    ASSERT_TRUE(font.IsReady());
    font.SetColorIndex(7);
    font.BeginText();
    ASSERT_EQ(font.DrawChar('H', 10.0f, 8.0f, -5.0f, 0xFFFFFFFFu, 1.0f, 1.0f), 1);
    ASSERT_EQ(font.DrawChar('i', 16.0f, 8.0f, -5.0f, 0xFFFFFFFFu, 1.0f, 1.0f), 1);
    ASSERT_EQ(font.DrawChar(' ', 22.0f, 8.0f, -5.0f, 0xFFFFFFFFu, 1.0f, 1.0f), 0);
    font.EndText();
    const std::vector<bool> lit = Frame();
    ASSERT_EQ(lit.size(), size_t(kWidth) * kHeight);
    int inside = 0, outside = 0;
    // 'H' fills (10..15, 8..15) and 'i' (16..18, 8..15): 9 x 8 texels.
    Count(lit, 10, 8, 19, 16, &inside, &outside);
    // The two quads touch at x = 16, and at a scale of 1 on whole pixels each texel covers one
    // pixel: 6 * 8 for 'H' plus 3 * 8 for 'i' gives 72. A lit pixel outside the box would mean
    // shifted coordinates or colour bleeding in from a neighbouring cell.
    EXPECT_EQ(inside, 9 * 8);
    EXPECT_EQ(outside, 0);
}

TEST_F(ZeFontPixelTest, HashedGlyphShowsAfterUpload) {
    const ZeFontHashedData data = Hashed(10, 12, ZE_FONT_FORMAT_4BIT, {{0x3042, Fill(10, 12, 15)}});
    const Exact block(data.glyph_block);
    const Exact table(data.table);
    ZeFont font;
    ASSERT_EQ(font.LoadHashedFont(block.data(), block.size(), table.data(), table.size()), 1);
    ASSERT_EQ(font.BuildGlyphCache(), 1);
    font.SetColorIndex(7);
    // Renders the glyph into the image in memory only; the device's texture does not change until
    // UploadGlyphs.
    ASSERT_GE(font.CacheHashedGlyph(0x3042), 0);
    const auto draw = [&font] {
        font.BeginText();
        // Columns 2 to 8 of the glyph at (20, 4), twice as high.
        EXPECT_EQ(font.DrawHashedGlyph(0x3042, 2, 6, 20.0f, 4.0f, -5.0f, 0xFFFFFFFFu, 1.0f, 2.0f), 1);
        font.EndText();
    };
    int inside = 0, outside = 0;
    // Rendered into the image but not uploaded: the cell is still empty on the device.
    draw();
    // Six columns at scale 1 and twelve rows at scale 2 cover 6 x 24 pixels from (20, 4), so the
    // box ends at (26, 28). The quad is drawn here as well, but it samples an empty cell and
    // lights nothing.
    Count(Frame(), 20, 4, 26, 28, &inside, &outside);
    EXPECT_EQ(inside + outside, 0);
    // Frame has just ended the environment's frame, so it is made current again before the second
    // draw.
    ZeSetCurrentEnv(env_);
    EXPECT_EQ(font.UploadGlyphs(), 1);
    // The cell keeps its glyph across this call, as it was used in the frame just ended, so the
    // second draw finds it without caching it again.
    font.NextFrame();
    EXPECT_EQ(font.UploadGlyphs(), 0); // nothing changed since
    draw();
    Count(Frame(), 20, 4, 26, 28, &inside, &outside);
    EXPECT_EQ(inside, 6 * 24);
    EXPECT_EQ(outside, 0);
}

} // namespace
