// The library's debug text over the model library's printer: placement on the character grid,
// the format buffer's cut, the state stack and its frame cycle, and glyphs in a drawn frame.
#include "zerith/ze_debug_text.h"

#include "kx/kx_debug_print.h"
#include "oxmere_testing/capture.h"
#include "ze_texture_testing.h"
#include "zerith/ze_system.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using zetest::ZeLibrary;
using namespace plat;

// Reads by index until the printer reports no further cell, so it leaves the queue as it was.
// Callers still have to flush before the next text is checked.
std::string QueuedText() {
    std::string text;
    kxDebugPrintCell cell;
    for (int32_t i = 0; kxGetDebugPrintCell(i, &cell); ++i)
        text += char(cell.code);
    return text;
}

// The cell starts zeroed because a failed EXPECT doesn't end the function: a missing index records
// a failure and returns zeros rather than indeterminate values.
kxDebugPrintCell QueuedCell(int32_t index) {
    kxDebugPrintCell cell{};
    EXPECT_EQ(kxGetDebugPrintCell(index, &cell), 1);
    return cell;
}

// The library up on a recording device; the settings are put back to their start values after
// each test, since they are library-wide.
class ZeDebugText : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so no test runs against a library that
    // didn't come up.
    void SetUp() override {
        ASSERT_EQ(lib_.created, kGfxOk);
        ASSERT_EQ(lib_.init_result, 1);
    }
    // Runs while lib_ is still alive, since members are destroyed after TearDown. Origin and scale
    // are not put back here; StartValues, which changes them, calls ZeDebugTextReset itself.
    void TearDown() override {
        ZeDebugSetColor(0xFFFFFFFFu);
        ZeDebugSetCharSize(12);
        ZeDebugEnable();
    }
    ZeLibrary lib_{GfxBackend::kRecording, 128, 64};
};

TEST_F(ZeDebugText, StartValues) {
    EXPECT_EQ(ZeDebugIsEnabled(), 1);
    EXPECT_EQ(ZeDebugGetColor(), 0xFFFFFFFFu);
    EXPECT_EQ(ZeDebugGetCharWidth(), 12);
    EXPECT_EQ(ZeDebugGetCharHeight(), 12);
    EXPECT_EQ(ZeDebugGetCharMetric(), 12);
    // Seeded with -1, which is no start value, so a getter that writes nothing fails the checks.
    float x = -1, y = -1;
    ZeDebugGetOrigin(&x, &y);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
    ZeDebugGetScale(&x, &y);
    EXPECT_EQ(x, 1.0f);
    EXPECT_EQ(y, 1.0f);
    ZeDebugSetOrigin(3.5f, -2.0f);
    ZeDebugSetScale(0.5f, 4.0f);
    ZeDebugGetOrigin(&x, &y);
    EXPECT_EQ(x, 3.5f);
    EXPECT_EQ(y, -2.0f);
    ZeDebugGetScale(&x, &y);
    EXPECT_EQ(x, 0.5f);
    EXPECT_EQ(y, 4.0f);
    // Set-up leaves the printer at its own start values.
    EXPECT_EQ(kxDebugGetColour(), 0xFFC0C0C0u);
    float w = 0, h = 0;
    kxDebugGetCellSize(&w, &h);
    EXPECT_EQ(w, 16.0f);
    EXPECT_EQ(h, 16.0f);
    // Reset puts the pairs back and keeps the settings.
    ZeDebugSetColor(0xFF102030u);
    EXPECT_EQ(ZeDebugTextReset(), 1);
    ZeDebugGetOrigin(&x, &y);
    EXPECT_EQ(x, 0.0f);
    ZeDebugGetScale(&x, &y);
    EXPECT_EQ(x, 1.0f);
    EXPECT_EQ(ZeDebugGetColor(), 0xFF102030u);
}

TEST_F(ZeDebugText, PrintfPlacesOnTheCharacterGrid) {
    struct Case {
        const char* what;
        int32_t cell; // 0: the start size
        int32_t x, y;
        const char* text;
        const char* queued;
        float first_x, first_y; // in the printer's own 16-pixel cells until the size is set
    };
    // The column is x divided by the character width, and the row is y divided by the height, both
    // cut toward zero. 25 / 12 = 2 and 37 / 12 = 3, which the printer's 16-pixel cells turn into
    // 32, 48. At -13 the column is -1, so "a" is dropped and "b" lands in column 0; rounding down
    // would give -2 and leave only "c". With a size of 8, 25 / 8 = 3 and 37 / 8 = 4, giving 24,
    // 32.
    const Case cases[] = {
        {"integer division by 12", 0, 25, 37, "ab", "ab", 32, 48},
        {"inside the first cell", 0, 11, 11, "a", "a", 0, 0},
        {"one cell left of the screen", 0, -13, 0, "abc", "bc", 0, 0},
        {"above the screen", 0, 0, -12, "abc", "", 0, 0},
        {"a cell of 8 reaches the printer", 8, 25, 37, "z", "z", 24, 32},
    };
    // The order of the rows matters: a size that is set stays for the rows after it, so the rows
    // that rely on the start size come first.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.cell)
            ZeDebugSetCharSize(c.cell);
        EXPECT_EQ(ZeDebugPrintf(c.x, c.y, "%s", c.text), 0);
        EXPECT_EQ(QueuedText(), c.queued);
        // An empty queue has no cell 0, and QueuedCell would record a failure for it.
        if (*c.queued) {
            const kxDebugPrintCell first = QueuedCell(0);
            EXPECT_EQ(first.x, c.first_x);
            EXPECT_EQ(first.y, c.first_y);
        }
        ZeDebugTextFlush();
        EXPECT_EQ(kxGetDebugPrintCount(), 0);
    }
}

TEST_F(ZeDebugText, DisabledPrintsNothing) {
    ZeDebugDisable();
    EXPECT_EQ(ZeDebugIsEnabled(), 0);
    // The return value is 0 whether or not printing is enabled, so only the queue count shows that
    // the text was dropped.
    EXPECT_EQ(ZeDebugPrintf(0, 0, "hidden"), 0);
    EXPECT_EQ(kxGetDebugPrintCount(), 0);
    oxtest::DebugCapture capture;
    ZeDebugOutputf("hidden %d", 1);
    EXPECT_FALSE(capture.Contains("hidden"));
    ZeDebugEnable();
    EXPECT_EQ(ZeDebugPrintf(0, 0, "shown"), 0);
    EXPECT_EQ(QueuedText(), "shown");
    ZeDebugTextFlush();
}

TEST_F(ZeDebugText, CellOfNoWidthPrintsNothing) {
    ZeDebugSetCharWidth(0);
    EXPECT_EQ(ZeDebugPrintf(30, 30, "x"), 0);
    // Puts both width and height back to 12, so that the next print is stopped by the zero height
    // alone.
    ZeDebugSetCharSize(12);
    ZeDebugSetCharHeight(0);
    EXPECT_EQ(ZeDebugPrintf(30, 30, "x"), 0);
    EXPECT_EQ(kxGetDebugPrintCount(), 0);
}

TEST_F(ZeDebugText, OutputfWritesTheFormattedTextCutTo4095) {
    oxtest::DebugCapture capture;
    ZeDebugOutputf("frame %d of %s\n", 7, "nine");
    EXPECT_TRUE(capture.Contains("frame 7 of nine\n"));
    capture.Clear();
    const std::string long_text(5000, 'w');
    ZeDebugOutputf("%s", long_text.c_str());
    // Comparing the whole capture shows the exact cut, with the last 905 of the 5000 characters
    // lost, and also that nothing such as a newline is appended.
    EXPECT_EQ(capture.Text(), std::string(4095, 'w'));
}

TEST_F(ZeDebugText, SetUpOverOwnBuffers) {
    struct Case {
        const char* what;
        bool char_buffer, format_buffer;
        int32_t format_size;
        int32_t capacity;
        int enabled;
        const char* queued; // of printing "0123456789abcdef"
    };
    // In each of the first three rows a single limit does the cutting of the 16 characters: a
    // format size of 10 leaves 9, a capacity of 5 leaves 5, and a capacity of 1000 is held to the
    // 12 that the character buffer has room for. Without either buffer the text stays disabled.
    const Case cases[] = {
        {"the format buffer cuts to its size - 1", true, true, 10, 64, 1, "012345678"},
        {"the capacity cuts the queue", true, true, 64, 5, 1, "01234"},
        {"a capacity past the character buffer is held to it", true, true, 64, 1000, 1, "0123456789ab"},
        {"no format buffer", true, false, 64, 64, 0, ""},
        {"no character buffer", false, true, 64, 64, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The character buffer holds 12 characters.
        std::vector<uint8_t> chars(12 * 21), format(size_t(c.format_size));
        ZeDebugTextSetup(c.char_buffer ? chars.data() : nullptr, c.format_buffer ? format.data() : nullptr,
                         int32_t(chars.size()), c.format_size, c.capacity);
        EXPECT_EQ(ZeDebugIsEnabled(), c.enabled);
        EXPECT_EQ(ZeDebugPrintf(0, 0, "%s", "0123456789abcdef"), 0);
        EXPECT_EQ(QueuedText(), c.queued);
        // Flush and shutdown both come before the end of the loop body, where the two vectors that
        // the library was given are freed.
        ZeDebugTextFlush();
        ZeDebugTextShutdown();
        EXPECT_EQ(ZeDebugIsEnabled(), 0);
        EXPECT_EQ(ZeDebugPrintf(0, 0, "after"), 0);
        EXPECT_EQ(kxGetDebugPrintCount(), 0);
    }
}

TEST_F(ZeDebugText, PopGivesThePrinterTheSavedState) {
    // The three colour bytes differ, so a mix-up in the channel order on the way to the printer
    // would show. The unequal width and height below do the same for the cell size.
    ZeDebugSetColor(0xFF112233u);
    EXPECT_EQ(kxDebugGetColour(), 0xFF112233u); // handed over as RGBA, kept as ARGB
    ZeDebugSetCharWidth(10);
    ZeDebugSetCharHeight(14);
    ASSERT_EQ(ZeDebugPushState(), 1);
    EXPECT_EQ(ZeDebugTextStackInUse(), 1);
    ZeDebugSetColor(0x80ABCDEFu);
    ZeDebugSetCharSize(20);
    EXPECT_EQ(kxDebugGetColour(), 0x80ABCDEFu);
    // A second level.
    ASSERT_EQ(ZeDebugPushState(), 1);
    ZeDebugSetColor(0x01020304u);
    // Must bring back the values of the second push, 0x80ABCDEF and 20, and not those of the
    // first.
    ASSERT_EQ(ZeDebugPopState(), 1);
    EXPECT_EQ(ZeDebugGetColor(), 0x80ABCDEFu);
    EXPECT_EQ(ZeDebugGetCharWidth(), 20);

    ASSERT_EQ(ZeDebugPopState(), 1);
    EXPECT_EQ(ZeDebugGetColor(), 0xFF112233u);
    EXPECT_EQ(kxDebugGetColour(), 0xFF112233u);
    EXPECT_EQ(ZeDebugGetCharWidth(), 10);
    EXPECT_EQ(ZeDebugGetCharHeight(), 14);
    // The library's getters could be right while the printer still held the 20 by 20 cell, so the
    // printer is asked as well.
    float w = 0, h = 0;
    kxDebugGetCellSize(&w, &h);
    EXPECT_EQ(w, 10.0f);
    EXPECT_EQ(h, 14.0f);
    EXPECT_EQ(ZeDebugTextStackInUse(), 0);
    // What is printed now carries the restored colour.
    ZeDebugPrintf(0, 0, "c");
    EXPECT_EQ(QueuedCell(0).colour, 0xFF112233u);
    ZeDebugTextFlush();
}

TEST_F(ZeDebugText, StackErrors) {
    oxtest::DebugCapture capture;
    EXPECT_EQ(ZeDebugPopState(), 0);
    EXPECT_TRUE(capture.Contains("Zerith error : Debug print stack was underflowed."));

    // No work memory left for a node.
    capture.Clear();
    // Takes everything that remains, so the push below can't get memory for its node.
    ASSERT_NE(ZeWorkAlloc(ZeWorkGetRemaining()), nullptr);
    ZeDebugSetColor(0xFF445566u);
    EXPECT_EQ(ZeDebugPushState(), 0);
    EXPECT_TRUE(capture.Contains("Zerith error : Debug print stack failed."));
    // A failed push adds no level and leaves the settings alone, so it must not be matched by a
    // pop.
    EXPECT_EQ(ZeDebugTextStackInUse(), 0);
    EXPECT_EQ(ZeDebugGetColor(), 0xFF445566u);
    ZeEndFrame();
}

TEST_F(ZeDebugText, PushLeftAtFrameEndIsReportedAndTheNextFrameStartsEmpty) {
    oxtest::DebugCapture capture;
    ZeBeginFrame();
    ASSERT_EQ(ZeDebugPushState(), 1);
    ZeDebugPrintf(0, 0, "x");
    ZeEndFrame();
    EXPECT_TRUE(capture.Contains("Zerith error : Debug print system find some remaining stack."));
    // The frame end flushed the text.
    EXPECT_EQ(kxGetDebugPrintCount(), 0);

    // Drops the first frame's report, which would otherwise make the check for "remaining stack"
    // below fail.
    capture.Clear();
    ZeBeginFrame();
    EXPECT_EQ(ZeDebugTextStackInUse(), 0);
    EXPECT_EQ(ZeDebugPopState(), 0); // the old node is gone with its frame
    ZeEndFrame();
    EXPECT_TRUE(capture.Contains("underflowed"));
    EXPECT_FALSE(capture.Contains("remaining stack"));

    // A balanced frame reports nothing.
    capture.Clear();
    ZeBeginFrame();
    ASSERT_EQ(ZeDebugPushState(), 1);
    ASSERT_EQ(ZeDebugPopState(), 1);
    ZeEndFrame();
    EXPECT_EQ(capture.Text(), "");
}

// ---- pixels -------------------------------------------------------------------------------

TEST(ZeDebugTextPixels, GlyphCellsAppearInTheDrawnFrame) {
    // Uses the OpenGL backend because this test reads back pixels, which the fixture's recording
    // device isn't used for.
    ZeLibrary lib(GfxBackend::kOpenGl, 128, 64);
    ASSERT_EQ(lib.created, kGfxOk);
    ASSERT_EQ(lib.init_result, 1);
    constexpr uint32_t kClear = 0xFF000000u;
    // A known clear colour lets every pixel that differs from it count as drawn by the text.
    ASSERT_EQ(lib.device->Clear(0, nullptr, kGfxClearTarget | kGfxClearZBuffer, kClear, 1.0f, 0), kGfxOk);

    ZeBeginFrame();
    ZeDebugSetCharSize(16);
    ZeDebugSetColor(0xFFFFFF00u); // yellow
    ZeDebugPrintf(16, 0, "H I");  // cells (1, 0), (3, 0); (2, 0) a space
    ZeDebugPushState();
    ZeDebugSetColor(0xFF00FFFFu);   // cyan
    // 70 / 16 = 4 and 40 / 16 = 2, so the glyph covers x 64 to 79 and y 32 to 47.
    ZeDebugPrintf(70, 40, "%d", 7); // cell (4, 2)
    // The pop comes before the frame end draws the text, yet the 7 stays cyan: a queued cell
    // carries the colour that was set when it was printed.
    ZeDebugPopState();
    ZeEndFrame();

    const std::vector<uint32_t> pixels = lib.Pixels();
    ASSERT_EQ(pixels.size(), 128u * 64u);
    // Counts the pixels of one 16 by 16 cell that differ from the clear colour; rows are 128
    // pixels apart.
    auto changed = [&](int cx, int cy) {
        int n = 0;
        for (int y = cy * 16; y < cy * 16 + 16; ++y)
            for (int x = cx * 16; x < cx * 16 + 16; ++x)
                n += pixels[size_t(y) * 128 + size_t(x)] != kClear;
        return n;
    };
    EXPECT_GT(changed(1, 0), 8);
    EXPECT_EQ(changed(2, 0), 0);
    EXPECT_GT(changed(3, 0), 8);
    EXPECT_GT(changed(4, 2), 8);
    int total = 0;
    for (uint32_t pixel : pixels)
        total += pixel != kClear;
    // Equal sums mean that no pixel outside the three glyph cells was touched.
    EXPECT_EQ(total, changed(1, 0) + changed(3, 0) + changed(4, 2));
    // Each text in its own colour: yellow has no blue, cyan no red.
    for (int y = 0; y < 16; ++y)
        for (int x = 16; x < 32; ++x)
            EXPECT_EQ(pixels[size_t(y) * 128 + size_t(x)] & 0xFF, 0u);
    // The whole cell can be checked, background included, because the black clear colour has no
    // red either.
    for (int y = 32; y < 48; ++y)
        for (int x = 64; x < 80; ++x)
            EXPECT_EQ((pixels[size_t(y) * 128 + size_t(x)] >> 16) & 0xFF, 0u);

    // This test has no fixture to restore the library-wide settings, so it does so itself.
    ZeDebugSetCharSize(12);
    ZeDebugSetColor(0xFFFFFFFFu);
}

} // namespace
