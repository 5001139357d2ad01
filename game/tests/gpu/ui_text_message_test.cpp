// The text message task over a chunk image of its own, on the OpenGL device: what it loads and
// refuses, which message it lays out, where the block goes, and its glyphs on screen.
#include "ui/text_message.h"

#include "app/display_mode.h"
#include "app/frame_timer.h"
#include "render/env_mgr.h"
#include "render/game_framework.h"
#include "zerith/ze_camera.h"
#include "zerith/ze_env.h"
#include "zerith/ze_screen.h"
#include "cabinet/backup_mgr.h"
#include "oxmere/ox_chunk.h"
#include "rovane/rv_task.h"
#include "rovane/rv_text.h"
#include "rovane/rv_text_bundle_writer.h"
#include "zerith/ze_font.h"
#include "zerith/ze_font_writer.h"

#include "gl_pixels_support.h"
#include "sprite_env_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// 16 x 16 hashed glyphs: 0x3042 a full block, 0x3044 its left half.
ZeFontHashedData Font() {
    // The glyph table is keyed by character code and takes one value per pixel, row by row.
    ZeFontHashedDesc desc;
    desc.glyph_width = 16;
    desc.glyph_height = 16;
    // 16 x 16 gives 256 values. 15 lights a pixel and 0 leaves it dark, so `half` starts dark and
    // the loop lights columns 0 to 7 of its 16 rows.
    ZeFontPixels full(256, 15), half(256, 0);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 8; ++x) {
            half[size_t(y * 16 + x)] = 15;
        }
    }
    desc.glyphs[0x3042] = full;
    desc.glyphs[0x3044] = half;
    return ZeFontWriteHashed(desc);
}

// A message's index is its place in the order of the Add calls, and here message n also holds n
// line feeds. The count of 3 and the offset table further down depend on this order.
std::vector<uint8_t> Bundle() {
    RvTextBundleWriter writer;
    writer.Add(u"\u3042\u3044");        // one line
    writer.Add(u"\u3042\n\u3044");      // two lines: one line feed
    writer.Add(u"\u3042\n\u3044\n\u3042"); // three lines
    return writer.Build();
}

// Packs the font table, the glyph block and the messages, in that order, into one chunk array. The
// test of broken images relies on the messages being the third item.
std::vector<uint8_t> Image() {
    const ZeFontHashedData font = Font();
    return CFont_WriteImage(font.table, font.glyph_block, Bundle());
}

// The device frame and the sprite screen both take this size, so one design unit covers one pixel
// and positions can be compared with pixel coordinates directly.
constexpr uint32_t kWidth = 1024;
constexpr uint32_t kHeight = 512;

// Runs a text task under a root task with a device and sprite environment open. Members are built
// in the order declared and destroyed in reverse, so the device is there before the library and
// outlives it.
class CFontTaskTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(gl_.device, nullptr);
        ASSERT_EQ(library_.result, 1);
        // Open uses ASSERT macros, which only return from Open itself. Without this wrapper SetUp
        // would carry on with a half-open environment.
        ASSERT_NO_FATAL_FAILURE(sprites_.Open(float(kWidth), float(kHeight)));
        root_ = new RvTask(&system_);
        font_ = new CFont(root_);
        // The settings record is shared by the whole process. Its language byte is kept here and
        // put back in TearDown, so a test that changes it does not affect the next one.
        settings_ = BackupMgr_GetSettingsRecord();
        saved_language_ = settings_[37];
    }
    void TearDown() override {
        settings_[37] = saved_language_;
        // The tasks are killed and the task system's pass is run while the sprite environment is
        // still open, because the text task draws through it.
        root_->Kill();
        system_.RunPreUpdate();
        sprites_.Close();
    }
    glpixels::GlDevice gl_{"CFontTask", "text", kWidth, kHeight, 1 << 20};
    rendertest::Library library_;
    glpixels::SpriteEnv sprites_;
    RvTaskSystem system_;
    RvTask* root_ = nullptr;
    CFont* font_ = nullptr;
    uint8_t* settings_ = nullptr;
    uint8_t saved_language_ = 0;
};

// Takes one task through its stages: no image, image without text, then text. The answers differ
// by method: LoadImage gives 1 for success, while SetMessage and ClearText give 0 for success and
// 1 when there is nothing to work on.
TEST_F(CFontTaskTest, TheImageGivesTheFontAndTheMessages) {
    const std::vector<uint8_t> image = Image();
    ASSERT_FALSE(image.empty());
    // The text task fuzzer's seed, written where asked.
    if (const char* dir = std::getenv("TEXT_MESSAGE_FUZZ_SEED_DIR")) {
        // Opening for writing does not create directories, so the named directory has to exist
        // already or the test stops here.
        std::FILE* out = std::fopen((std::string(dir) + "/messages.oxca").c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(image.data(), 1, image.size(), out);
        std::fclose(out);
    }
    EXPECT_EQ(font_->GetMessageCount(), 0);
    EXPECT_EQ(font_->SetMessage(0), 1) << "no messages, no text";
    EXPECT_EQ(font_->ClearText(), 1);
    ASSERT_EQ(font_->LoadImage(image.data(), image.size()), 1);
    EXPECT_EQ(font_->GetMessageCount(), 3);
    EXPECT_EQ(font_->m_pFont->GetGlyphWidth(), 16);
    EXPECT_NE(font_->m_pFont->FindGlyphData(0x3042, ZE_FONT_KEY_HASHED), nullptr);
    EXPECT_EQ(font_->SetMessage(0), 1) << "no text yet";
    font_->CreateText(31, 4);
    ASSERT_NE(font_->m_pText, nullptr);
    EXPECT_EQ(font_->m_pText->m_pFont, font_->m_pFont);
    // Three messages make 0 to 2 the valid indices, so 3 is the first one past the end.
    EXPECT_EQ(font_->SetMessage(3), 1);
    EXPECT_EQ(font_->SetMessage(-1), 1);
    EXPECT_EQ(font_->m_pText->GetCursorX(), 0) << "a refused index lays nothing in";

    // The margin is taken off both sides, so 40 leaves the screen width less 80 for the line.
    font_->m_iMargin = 40;
    ASSERT_EQ(font_->SetMessage(0), 0);
    int32_t width = 0, height = 0;
    GetOutputScreenSize(&width, &height);
    EXPECT_EQ(font_->m_iWidth, width - 80);
    EXPECT_EQ(font_->m_pText->GetCell(0, 0)->attr & RV_TEXT_ATTR_WIDE, RV_TEXT_ATTR_WIDE);
    // Centred: the line starts half the free width in.
    const int32_t line = font_->m_pText->GetLine(0)->offset_x;
    EXPECT_GT(line, 0);
    // The line is two glyphs of 16, 32 in all. With a screen width of 1024 the room is 944, the
    // line starts at (944 - 32) / 2 = 456, and 2 * 456 + 32 gives 944 again. The tolerance covers
    // rounding.
    EXPECT_NEAR(2 * line + 32, width - 80, 2);
    EXPECT_EQ(font_->ClearText(), 0);
    EXPECT_EQ(font_->m_pText->GetCell(0, 0)->code, 0);
    // The image was copied: the caller's buffer may go.
    std::vector<uint8_t> gone = image;
    CFont other(root_);
    ASSERT_EQ(other.LoadImage(gone.data(), gone.size()), 1);
    // Overwriting the buffer instead of freeing it keeps the check well defined: a task still
    // pointing into it would read these bytes and answer a wrong count.
    std::memset(gone.data(), 0xCD, gone.size());
    EXPECT_EQ(other.GetMessageCount(), 3);
}

// The offset applies to exactly one line feed; messages with none or two stay at 0. Language 0
// gets three quarters of the offset that language 3 gets.
TEST_F(CFontTaskTest, OneLineFeedMovesTheBlockDownByTheScreenWidth) {
    const std::vector<uint8_t> image = Image();
    ASSERT_EQ(font_->LoadImage(image.data(), image.size()), 1);
    int32_t width = 0, height = 0;
    GetOutputScreenSize(&width, &height);
    struct Case {
        int message;
        uint8_t language;
        float offset;
    };
    // For a width of 1024 this is 1024 * 40 * 0.5 / 1024 = 20, and language 0 then expects 15.
    const float two_lines = float(width) * 40.0f * 0.5f / 1024.0f;
    const Case cases[] = {
        {0, 3, 0.0f},   {1, 3, two_lines}, {1, 0, two_lines * 0.75f},
        {2, 3, 0.0f},   {2, 0, 0.0f},
    };
    for (const Case& c : cases) {
        settings_[37] = c.language;
        font_->CreateText(31, 4);
        // A value no case expects, so the cases that expect 0 prove that SetMessage writes the
        // offset and does not just leave it alone.
        font_->m_fOffsetY = -1.0f;
        ASSERT_EQ(font_->SetMessage(c.message), 0);
        EXPECT_FLOAT_EQ(font_->m_fOffsetY, c.offset) << c.message << " language " << int(c.language);
    }
}

// Images that do not hold what their header says, or lack an item, are refused and keep nothing;
// a good image loaded before stays.
TEST_F(CFontTaskTest, BrokenImagesAreRefused) {
    const std::vector<uint8_t> image = Image();
    const ZeFontHashedData font = Font();
    std::vector<uint8_t> grown = image;
    // The size field at byte 4 now claims 64 bytes more than before while the buffer keeps its
    // length.
    const uint32_t more = OxChunkGetDataSize(grown.data()) + 64;
    std::memcpy(grown.data() + 4, &more, 4);
    std::vector<uint8_t> bad_table = image;
    // The group table's item list offset points past the image.
    const uint32_t far = 0x7FFFFFF0u;
    std::memcpy(bad_table.data() + OxChunkGetHeaderSize(bad_table.data()) + 8, &far, 4);
    // The writer builds a well-formed array around eight zero bytes, so the refusal has to come
    // from the font's own check of its table.
    std::vector<uint8_t> bad_font = CFont_WriteImage(std::vector<uint8_t>(8, 0), font.glyph_block, Bundle());
    std::vector<uint8_t> two_items;
    {
        // An array of the first two items only.
        std::vector<uint8_t> copy = image;
        // Relocation works on a writable buffer, so it gets a copy and `image` stays as written
        // for the other cases.
        ASSERT_EQ(OxChunkArrayRelocate(copy.data(), copy.size()), 1);
        OxChunkArray pair;
        pair.AddItem(OxChunkArrayGetItem(copy.data(), 0, 0), 0);
        pair.AddItem(OxChunkArrayGetItem(copy.data(), 0, 1), 0);
        // The array is asked for its size first, then given a buffer of that size, and only then
        // written.
        two_items.assign(pair.GetSize(), 0);
        pair.SetBuffer(two_items.data());
        ASSERT_EQ(pair.Write(), 1);
    }
    // The size is kept apart from the bytes so that a case can pass a length shorter than its
    // buffer.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        size_t size;
    };
    const Case cases[] = {
        {"cut short", image, image.size() - 20},
        {"shorter than a chunk header", image, 8},
        {"a data size past the bytes", grown, grown.size()},
        {"tables outside the array", bad_table, bad_table.size()},
        {"a font table the font refuses", bad_font, bad_font.size()},
        {"no message item", two_items, two_items.size()},
    };
    ASSERT_EQ(font_->LoadImage(image.data(), image.size()), 1);
    for (const Case& c : cases) {
        // A new task for each case, so nothing kept from one refusal can hide in the next.
        CFont fresh(root_);
        EXPECT_EQ(fresh.LoadImage(c.bytes.data(), c.size), 0) << c.what;
        EXPECT_EQ(fresh.GetMessageCount(), 0) << c.what;
        EXPECT_EQ(fresh.m_pImage, nullptr) << c.what;
        EXPECT_EQ(font_->LoadImage(c.bytes.data(), c.size), 0) << c.what;
        EXPECT_EQ(font_->GetMessageCount(), 3) << c.what << ": the loaded image stays";
    }
    // A null pointer is refused even when the length beside it is not zero.
    EXPECT_EQ(font_->LoadImage(nullptr, 100), 0);
}

// Message 0 on screen: its two glyphs (a full block, then a half one) centred between the
// margins at the base line, nothing elsewhere; a cleared text draws nothing.
TEST_F(CFontTaskTest, TheMessageDrawsCentredBetweenTheMargins) {
    const std::vector<uint8_t> image = Image();
    ASSERT_EQ(font_->LoadImage(image.data(), image.size()), 1);
    font_->CreateText(31, 4);
    font_->m_iMargin = 40;
    font_->m_fBaseLine = 100.0f;
    ASSERT_EQ(font_->SetMessage(0), 0);
    // Checked first so that an environment that is not ready is reported as such and not as a
    // blank picture.
    ASSERT_TRUE(EnvMgr_IsEnvReady(ENV_ID_UISpr2));
    // Draws one frame and answers its pixels. Draw goes through the environment, so the flush must
    // come before the pixels are read, and the frame is ended after that.
    auto frame = [&] {
        gl_.device->Clear(0, nullptr, plat::kGfxClearTarget | plat::kGfxClearZBuffer, 0xFF000000u, 1.0f, 0);
        font_->Draw();
        EnvMgr_Flush(ENV_ID_UISpr2);
        std::vector<uint32_t> pixels = gl_.Pixels();
        font_->DrawAfterChildren();
        ZeEnvEndFrameAll();
        return pixels;
    };
    const std::vector<uint32_t> pixels = frame();
    int32_t width = 0, height = 0;
    GetOutputScreenSize(&width, &height);
    // The bounds start inside out, so the first lit pixel sets all four of them.
    int32_t left = int32_t(kWidth), right = -1, top = int32_t(kHeight), bottom = -1, lit = 0;
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            // The clear colour is opaque black, so the alpha byte is masked off; otherwise the
            // background would count as lit.
            if ((pixels[y * kWidth + x] & 0xFFFFFFu) != 0) {
                left = std::min(left, int32_t(x));
                right = std::max(right, int32_t(x));
                top = std::min(top, int32_t(y));
                bottom = std::max(bottom, int32_t(y));
                ++lit;
            }
        }
    }
    ASSERT_GT(lit, 0) << "nothing drawn";
    // 16 + 8 lit columns of a 32-pixel run starting half the free width in.
    const int32_t start = 40 + (width - 80 - 32) / 2;
    EXPECT_NEAR(left, start, 2);
    EXPECT_NEAR(right, start + 16 + 8 - 1, 2);
    // The base line is where the glyph's top row lands, so a 16-pixel glyph at 100 covers rows 100
    // to 115.
    EXPECT_NEAR(top, 100, 2);
    EXPECT_NEAR(bottom, 115, 2);
    EXPECT_NEAR(lit, 16 * 16 + 8 * 16, 32);

    font_->ClearText();
    const std::vector<uint32_t> empty = frame();
    int32_t after = 0;
    for (uint32_t p : empty) {
        after += (p & 0xFFFFFFu) != 0 ? 1 : 0;
    }
    EXPECT_EQ(after, 0);
}

} // namespace
