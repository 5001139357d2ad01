// The text buffer over a font of its own, on the OpenGL device: the font's sizes and flags reach
// the cells, and a buffer filled from a message bundle draws its glyphs where its cells say.
#include "rovane/rv_text.h"
#include "rovane/rv_text_bundle.h"
#include "rovane/rv_text_bundle_writer.h"

#include "common/lwk_env.h"
#include "kernel/lwk_server.h"
#include "kx_device_testing.h"
#include "zerith/ze_camera.h"
#include "zerith/ze_env.h"
#include "zerith/ze_font.h"
#include "zerith/ze_font_writer.h"
#include "zerith/ze_screen.h"
#include "zerith/ze_sort.h"
#include "ze_env_testing.h"
#include "ze_testing.h"
#include "ze_pixel_scene_testing.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 48;

kxtest::DeviceOptions GlOptions() {
    kxtest::DeviceOptions options;
    options.backend = plat::GfxBackend::kOpenGl;
    options.width = kWidth;
    options.height = kHeight;
    return options;
}

ZeSystemConfig FontConfig() {
    ZeSystemConfig c = zetest::SmallConfig();
    c.display_width = kWidth;
    c.display_height = kHeight;
    c.entry_work_size = 65536;
    c.prim_work_size = 65536;
    c.texture_heap_size = 1 << 20;
    c.graphics_heap_size = 1 << 20;
    return c;
}

// A glyph of `width` x `height` whose first `filled` columns are fully opaque.
ZeFontPixels Block(int32_t width, int32_t height, int32_t filled) {
    ZeFontPixels pixels(size_t(width) * size_t(height), 0);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < filled; ++x) {
            pixels[size_t(y) * size_t(width) + size_t(x)] = 15;
        }
    }
    return pixels;
}

// The program's own set-up of a frame: device, framework heaps, the library, a spangle server to
// sort with and one current environment over the whole device.
class RvTextFont : public ::testing::Test {
protected:
    RvTextFont() : device_(GlOptions()), library_(FontConfig()) {}

    void SetUp() override {
        ASSERT_FALSE(plat::GfxFailed(device_.created));
        ASSERT_EQ(library_.result, 1);
        ASSERT_TRUE(zetest::StartPixelScene(kWidth, kHeight, &server_, &screen_, &camera_, &env_));
    }
    void TearDown() override {
        zetest::StopPixelScene(&server_, &env_);
    }

    // An 8 x 8 single-byte font: "A" a full block, "B" its left half, "i" 2 columns; with
    // `widths`, "A" is 6 pixels wide and "i" 3.
    std::unique_ptr<ZeFont> SingleFont(bool widths, bool full_set = false) {
        ZeFontSingleDesc desc;
        desc.cell_width = 8;
        desc.cell_height = 8;
        desc.full_set = full_set;
        desc.glyphs['A'] = Block(8, 8, 8);
        desc.glyphs['B'] = Block(8, 8, 4);
        desc.glyphs['i'] = Block(8, 8, 2);
        single_ = ZeFontWriteSingle(desc);
        EXPECT_FALSE(single_.empty());
        if (widths) {
            std::vector<uint8_t> table(full_set ? 224 : 96, 8);
            table['A' - 32] = 6;
            table['i' - 32] = 3;
            width_table_ = ZeFontWriteWidthTable(table);
        } else {
            width_table_.clear();
        }
        auto font = std::make_unique<ZeFont>(single_.data(), single_.size(), nullptr, 0, nullptr, 0, nullptr, 0,
                                             width_table_.empty() ? nullptr : width_table_.data(),
                                             width_table_.size());
        EXPECT_TRUE(font->IsReady());
        return font;
    }

    // Adds a hashed font of 16 x 16 glyphs: 0x3042 a full block.
    void AddHashed(ZeFont* font) {
        ZeFontHashedDesc desc;
        desc.glyph_width = 16;
        desc.glyph_height = 16;
        desc.glyphs[0x3042] = Block(16, 16, 16);
        hashed_ = ZeFontWriteHashed(desc);
        ASSERT_EQ(font->LoadHashedFont(hashed_.glyph_block.data(), hashed_.glyph_block.size(),
                                       hashed_.table.data(), hashed_.table.size()),
                  1);
        ASSERT_EQ(font->BuildGlyphCache(), 1);
    }

    std::vector<uint32_t> Frame() {
        EXPECT_EQ(env_->DrawToFrameBuffer(nullptr, 1, 1, 0), 1);
        std::vector<uint32_t> pixels = device_.Pixels();
        EXPECT_EQ(pixels.size(), size_t(kWidth) * kHeight);
        ZeEnvEndFrameAll();
        return pixels;
    }

    kxtest::KxDevice device_;
    zetest::FrameworkHeaps heaps_;
    zetest::Library library_;
    LwkSpangleServer* server_ = nullptr;
    ZeScreen screen_;
    ZeCamera camera_;
    ZeEnv* env_ = nullptr;
    ZeFontBytes single_;
    ZeFontBytes width_table_;
    ZeFontHashedData hashed_;
};

// A box of pixels: left, top inclusive; right, bottom exclusive. Empty when nothing matched.
struct Box {
    int32_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
    bool operator==(const Box& o) const {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};

std::ostream& operator<<(std::ostream& out, const Box& box) {
    return out << "[" << box.left << "," << box.top << " - " << box.right << "," << box.bottom << ")";
}

// The bounding box of the pixels whose channels (r, g, b) `match` accepts.
template <typename Match>
Box BoxOf(const std::vector<uint32_t>& pixels, Match match) {
    Box box;
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            const uint32_t p = pixels[size_t(y) * kWidth + x];
            if (match(int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF))) {
                box.left = std::min<int32_t>(box.left, int32_t(x));
                box.top = std::min<int32_t>(box.top, int32_t(y));
                box.right = std::max<int32_t>(box.right, int32_t(x) + 1);
                box.bottom = std::max<int32_t>(box.bottom, int32_t(y) + 1);
            }
        }
    }
    return box;
}

// The pixels inside `box` that are exactly (r, g, b).
int32_t CountOf(const std::vector<uint32_t>& pixels, const Box& box, int r, int g, int b) {
    int32_t count = 0;
    for (int32_t y = box.top; y < box.bottom; ++y) {
        for (int32_t x = box.left; x < box.right; ++x) {
            const uint32_t p = pixels[size_t(y) * kWidth + size_t(x)];
            count += (int((p >> 16) & 0xFF) == r && int((p >> 8) & 0xFF) == g && int(p & 0xFF) == b) ? 1 : 0;
        }
    }
    return count;
}

TEST_F(RvTextFont, FontSizesAndFlagsReachTheCells) {
    struct Case {
        const char* what;
        bool widths, full_set;
        uint32_t flags;
        int16_t advance_a, advance_i; // single-byte advances of "A" and "i"
    };
    const Case cases[] = {
        {"fixed widths", false, false, 0, 4, 4},
        {"width table", true, false, RV_TEXT_WIDTH_TABLE, 6, 3},
        {"full set with widths", true, true, RV_TEXT_WIDTH_TABLE | RV_TEXT_FULL_SET, 6, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<ZeFont> font = SingleFont(c.widths, c.full_set);
        RvText text(8, 2, font.get());
        EXPECT_EQ(text.GetFlags() & (RV_TEXT_WIDTH_TABLE | RV_TEXT_FULL_SET), c.flags);
        EXPECT_EQ(text.m_sGlyphWidth, 8);
        EXPECT_EQ(text.m_sGlyphHeight, 8);
        EXPECT_EQ(text.m_sAdvance, 8);
        EXPECT_EQ(text.GetLine(0)->height, 8);
        text.PutText("Ai\xE9");
        EXPECT_EQ(text.GetCell(0, 0)->advance, c.advance_a);
        EXPECT_EQ(text.GetCell(1, 0)->advance, c.advance_i);
        // Without the full set 0xE9 leads a two-cell glyph; with it, it is one character.
        EXPECT_EQ(text.GetCell(2, 0)->code, c.full_set ? 0xE9 : 0);
        // The glyph size scales the width-table advances, truncated.
        text.PutText("\n@FS12,4A");
        EXPECT_EQ(text.GetCell(0, 1)->scale_x, 1.5f);
        EXPECT_EQ(text.GetCell(0, 1)->scale_y, 0.5f);
        EXPECT_EQ(text.GetCell(0, 1)->advance, c.widths ? 9 : 4);
        // 16-bit units from 32 to 255 are single characters over a single-byte font.
        text.Clear();
        text.PutTextW(reinterpret_cast<const uint16_t*>(u"\uFEFFAi"));
        EXPECT_EQ(text.GetCell(0, 0)->code, 'A');
        EXPECT_EQ(text.GetCell(0, 0)->attr, 7);
        EXPECT_EQ(text.GetCell(1, 0)->code, 'i');
        EXPECT_EQ(text.MeasureW(reinterpret_cast<const uint16_t*>(u"\uFEFFAi")), 2);
    }
    // The hashed font's glyph size, once loaded, is the font's glyph size.
    std::unique_ptr<ZeFont> font = SingleFont(false);
    AddHashed(font.get());
    RvText text(8, 2, font.get());
    EXPECT_EQ(text.GetFontGlyphWidth(), 16);
    EXPECT_EQ(text.m_sAdvance, 16);
    EXPECT_EQ(text.GetLine(0)->height, 16);
    text.PutText("A");
    EXPECT_EQ(text.GetCell(0, 0)->advance, 8);
}

TEST_F(RvTextFont, ABundleWithColourEscapesDrawsItsGlyphsInTheirCells) {
    std::unique_ptr<ZeFont> font = SingleFont(false);
    AddHashed(font.get());
    RvTextBundleWriter writer;
    writer.Add(u"ignored");
    writer.Add(u"@C2AB\\n@C4@U3042@C2i");
    const ZeFontBytes bundle = writer.Build();
    const uint16_t* message = RvTextBundleGet(bundle.data(), bundle.size(), 1);
    ASSERT_NE(message, nullptr);

    RvText text(4, 3, font.get());
    text.PutTextW(message);
    text.SetOrigin(5.0f, 3.0f);
    text.SetDepth(0.5f);
    text.RegisterGlyphs();
    ASSERT_GE(font->Find(0x3042, ZE_FONT_KEY_HASHED), 0);
    ASSERT_EQ(font->UploadGlyphs(), 1);
    text.Draw();
    EXPECT_EQ(font->GetColorIndex(), 7);
    const std::vector<uint32_t> pixels = Frame();
    ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight);

    auto red = [](int r, int g, int b) { return r > 128 && g < 64 && b < 64; };
    auto green = [](int r, int g, int b) { return g > 128 && r < 64 && b < 64; };
    auto lit = [](int r, int g, int b) { return r > 32 || g > 32 || b > 32; };
    // Line 0 at (5, 3): "A" a full 8 x 8 block, "B" half of one 8 pixels on (advance 16 / 2).
    // Line 1 at (5, 3 + 16), a line height being the font's glyph height: the 16 x 16 hashed glyph
    // in green, then "i" in red 16 pixels on.
    const Box top_red = BoxOf(pixels, [&](int r, int g, int b) { return red(r, g, b); });
    const Box a{5, 3, 13, 11};
    const Box b{13, 3, 17, 11};
    const Box wide{5, 19, 21, 35};
    const Box i{21, 19, 23, 27};
    EXPECT_EQ(BoxOf(pixels, green), wide);
    EXPECT_EQ(BoxOf(pixels, lit), (Box{5, 3, 23, 35}));
    // Every pixel inside the glyphs is pure red or green; red covers exactly the three glyphs.
    EXPECT_EQ(CountOf(pixels, a, 255, 0, 0), 64);
    EXPECT_EQ(CountOf(pixels, b, 255, 0, 0), 32);
    EXPECT_EQ(CountOf(pixels, i, 255, 0, 0), 16);
    EXPECT_EQ(CountOf(pixels, wide, 0, 255, 0), 256);
    EXPECT_EQ(top_red, (Box{5, 3, 23, 27}));
    int32_t reds = 0;
    for (uint32_t p : pixels) {
        reds += red(int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF)) ? 1 : 0;
    }
    EXPECT_EQ(reds, 64 + 32 + 16);
}

TEST_F(RvTextFont, ScrolledBuffersDrawFromTheOldSecondLine) {
    std::unique_ptr<ZeFont> font = SingleFont(false);
    RvText text(2, 2, font.get());
    text.SetAdvance(16, 0);
    // "A" on line 0 scrolls away; "B" (old line 1) is drawn first, at the top.
    text.PutText("A\nB\ni");
    ASSERT_EQ(text.GetTop(), 1);
    text.SetOrigin(2.0f, 2.0f);
    text.SetDepth(0.5f);
    text.Draw();
    const std::vector<uint32_t> pixels = Frame();
    ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight);
    auto lit = [](int r, int g, int b) { return r > 128 && g > 128 && b > 128; };
    EXPECT_EQ(BoxOf(pixels, lit), (Box{2, 2, 6, 18}));
    EXPECT_EQ(CountOf(pixels, Box{2, 2, 6, 10}, 255, 255, 255), 32);
    EXPECT_EQ(CountOf(pixels, Box{2, 10, 4, 18}, 255, 255, 255), 16);
}

// Shift_JIS pairs are drawn whole from the double-byte font; a lead byte whose second half was
// overwritten draws nothing but still moves the pen.
TEST_F(RvTextFont, ShiftJisPairsAndOrphanedLeadBytes) {
    ZeFontSingleDesc single;
    single.cell_width = 8;
    single.cell_height = 8;
    single.glyphs['A'] = Block(8, 8, 8);
    single_ = ZeFontWriteSingle(single);
    ZeFontDoubleDesc desc;
    desc.glyph_width = 16;
    desc.glyph_height = 16;
    desc.glyphs[0x82A0] = Block(16, 16, 12);
    const ZeFontDoubleData data = ZeFontWriteDouble(desc);
    ASSERT_FALSE(data.font.empty());
    ZeFont font(single_.data(), single_.size(), data.font.data(), data.font.size());
    ASSERT_TRUE(font.IsReady());

    RvText text(6, 2, &font);
    text.SetOrigin(1.0f, 2.0f);
    text.SetDepth(0.5f);
    text.PutText("\x82\xA0" "A\n" "\x82\xA0" "@T1,1A");
    ASSERT_EQ(text.GetCell(1, 1)->attr, 7);
    text.RegisterGlyphs();
    ASSERT_GE(font.Find(0x82A0, ZE_FONT_KEY_DOUBLE), 0);
    ASSERT_EQ(font.UploadGlyphs(), 1);
    text.Draw();
    const std::vector<uint32_t> pixels = Frame();
    ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight);
    auto lit = [](int r, int g, int b) { return r > 128 && g > 128 && b > 128; };
    // Line 0: the pair's 12 lit columns of 16, then "A" one pair advance on.
    EXPECT_EQ(CountOf(pixels, Box{1, 2, 13, 18}, 255, 255, 255), 12 * 16);
    EXPECT_EQ(CountOf(pixels, Box{17, 2, 25, 10}, 255, 255, 255), 64);
    // Line 1: nothing for the orphaned lead byte, "A" where its pen leaves it.
    EXPECT_EQ(CountOf(pixels, Box{1, 18, 17, 34}, 255, 255, 255), 0);
    EXPECT_EQ(CountOf(pixels, Box{17, 18, 25, 26}, 255, 255, 255), 64);
    EXPECT_EQ(BoxOf(pixels, lit), (Box{1, 2, 25, 26}));
}

}  // namespace
