// The basic font and the debug text on the recording device: cells of the sheets, the strips a
// text becomes, the byte rules, the box wrap, the debug font's set-up and its cells.
#include "common/esc_cut.h"
#include "common/lwk_basic_font.h"
#include "common/lwk_debug_output.h"
#include "common/lwk_font_dds.h"
#include "common/lwk_font_server.h"
#include "common/lwk_input.h"
#include "common/lwk_input_devices.h"
#include "common/lwk_sgl_writer.h"
#include "common/lwk_sgl_writer_records.h"
#include "common/lwk_texture_list.h"
#include "kernel/lwk_arbiter.h"
#include "kernel/lwk_arbiter_data.h"
#include "kernel/lwk_core.h"
#include "kernel/lwk_script.h"
#include "lwk_server_testing.h"
#include "utility/script/qnd_assembler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using kdtest::Draw;

// Checks the glyph strips and panels that text calls leave on a recording device, without looking
// at pixels. Most tests build the basic font over four sheets with MakeFont, print something, then
// read the recorded draws back as vertex words: 0 to 2 are the position, 3 the colour, 4 and 5 the
// texture coordinates. A cell is recognised by its column and row in the sheet, and its place by
// pen arithmetic. Draws pile up in the shared capture, so it is cleared before a print whose draws
// are counted. The font must go before the sheets it was given.
class BasicFontTest : public kdtest::DrawFixture {
protected:
    // Both font shutdowns run even when a test has already done its own: a repeated one does no
    // harm, and LwkDestroyBasicFont merely answers 0. A test that never called MakeFont leaves the
    // sheet pointers null, which delete accepts.
    void TearDown() override {
        LwkExitDebugFont();
        LwkDestroyBasicFont();
        for (LwTextureList* s : sheets) {
            delete s;
        }
        kdtest::DrawFixture::TearDown();
    }
    // A failed ASSERT returns only from this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE
    // to stop the test as well. Clearing the capture at the end lets them count draws from zero.
    void MakeFont() {
        for (LwTextureList*& s : sheets) {
            s = new LwTextureList();
            ASSERT_NE(s, nullptr);
        }
        ASSERT_EQ(LwkCreateBasicFont(sheets[0], sheets[1], sheets[2], sheets[3], nullptr), 1);
        ASSERT_EQ(LwkBasicFontIsReady(), 1);
        capture->draws.clear();
    }
    // The quads of a strip of 6 vertices per character: corner 0 (x, y, u, v) of each.
    struct Corner {
        float x, y, u, v;
    };
    // Reads only the first vertex of each group of six, the top left corner of the cell. The bound
    // q + 5 < vertices skips an incomplete group, so a four-vertex box yields no corners.
    static std::vector<Corner> Corners(const Draw& d) {
        std::vector<Corner> out;
        for (uint32_t q = 0; q + 5 < d.vertices + 0; q += 6) {
            out.push_back(Corner{d.Word(q, 0), d.Word(q, 1), d.Word(q, 4), d.Word(q, 5)});
        }
        return out;
    }
    LwTextureList* sheets[4] = {nullptr, nullptr, nullptr, nullptr};
};

TEST_F(BasicFontTest, SheetCellsOfOneAndTwoByteCodes) {
    ASSERT_NO_FATAL_FAILURE(MakeFont());
    // The expected sheet and the texture coordinates of the top left (u0, v0) and bottom right
    // (u1, v1) corners, which the quad holds at indices 0 and 3.
    struct Case {
        uint16_t code;
        int sheet;
        float u0, v0, u1, v1;
    };
    // Sheet 0 has 16 columns and 15 rows starting at the space: 0x41 has low nibble 1 and high
    // nibble 4, so column 1 and row 4 - 2 = 2. The two-byte sheets also have 16 columns, but rows
    // of 1/50, 1/91 and 1/100 of the height. 0x8150 lies 16 codes after 0x8140, hence one row
    // lower in the same column.
    const Case cases[] = {
        {0x41, 0, 1 / 16.0f, 2 / 15.0f, 2 / 16.0f, 3 / 15.0f},
        {0x20, 0, 0.0f, 0.0f, 1 / 16.0f, 1 / 15.0f},
        {0x889F, 2, 15 / 16.0f, 0.0f, 1.0f, 1 / 91.0f},
        {0x8140, 1, 0.0f, 0.0f, 1 / 16.0f, 0.02f},
        {0x9040, 3, 0.0f, 0.0f, 1 / 16.0f, 0.01f},
        {0x8150, 1, 0.0f, 0.02f, 1 / 16.0f, 0.04f},
    };
    for (const Case& c : cases) {
        LwkBasicFontQuad q;
        ASSERT_EQ(LwkBasicFontQuadOf(c.code, 0.0f, 0.0f, &q), c.sheet) << std::hex << c.code;
        EXPECT_FLOAT_EQ(q.u[0], c.u0) << std::hex << c.code;
        EXPECT_FLOAT_EQ(q.v[0], c.v0) << std::hex << c.code;
        EXPECT_FLOAT_EQ(q.u[3], c.u1) << std::hex << c.code;
        EXPECT_FLOAT_EQ(q.v[3], c.v1) << std::hex << c.code;
    }
    // Codes that have no cell on the four sheets answer -1. The quad pointer may be null for them.
    for (uint16_t none :
         {uint16_t(0x8400), uint16_t(0x8890 - 1), uint16_t(0x9880), uint16_t(0x0A41), uint16_t(0x7F)}) {
        EXPECT_EQ(LwkBasicFontQuadOf(none, 0, 0, nullptr), -1) << std::hex << none;
    }
    // One-byte cells start one pixel below the pen; two-byte cells at it.
    LwkBasicFontQuad q;
    // Corners run top left, bottom left, top right, bottom right. At the default size a one-byte
    // cell is 6 by 12, so from pen (5, 7) it spans x 5 to 11 and y 8 to 20. A two-byte cell is 16
    // by 20 and spans x 5 to 21 and y 7 to 27.
    LwkBasicFontQuadOf('A', 5.0f, 7.0f, &q);
    EXPECT_FLOAT_EQ(q.x[0], 5.0f);
    EXPECT_FLOAT_EQ(q.x[2], 11.0f);
    EXPECT_FLOAT_EQ(q.y[0], 8.0f);
    EXPECT_FLOAT_EQ(q.y[1], 20.0f);
    LwkBasicFontQuadOf(0x8140, 5.0f, 7.0f, &q);
    EXPECT_FLOAT_EQ(q.x[3], 21.0f);
    EXPECT_FLOAT_EQ(q.y[0], 7.0f);
    EXPECT_FLOAT_EQ(q.y[3], 27.0f);

    // The refused second creation must leave the first font working, which the next line checks.
    EXPECT_EQ(LwkCreateBasicFont(nullptr, nullptr, nullptr, nullptr, nullptr), 0) << "one instance only";
    EXPECT_EQ(LwkBasicFontIsReady(), 1);
    EXPECT_EQ(LwkDestroyBasicFont(), 1);
    EXPECT_EQ(LwkDestroyBasicFont(), 0);
    // With the font destroyed even a code that had a cell answers -1.
    EXPECT_EQ(LwkBasicFontQuadOf('A', 0, 0, nullptr), -1);
}

TEST_F(BasicFontTest, ATextBecomesOneStripPerSheetAndItsBytesMoveThePen) {
    ASSERT_NO_FATAL_FAILURE(MakeFont());
    LwkBasicFontSetColor(0xFF00FF00u);
    // A, a line feed taking C as its second byte (no cell), then a two-byte code of sheet 2 and B.
    LwkBasicFontDraw("A\nC\x88\x9F"
                     "B",
                     100.0f, 50.0f);
    // A and B share the strip of sheet 0 although a wide character stands between them. The
    // literal is split before B because a hex escape takes in every hex digit that follows, and B
    // is one.
    ASSERT_EQ(capture->draws.size(), 2u) << "sheets 0 and 2";
    const Draw& narrow = capture->draws[0];
    const Draw& wide = capture->draws[1];
    EXPECT_EQ(narrow.vertices, 12u);
    EXPECT_EQ(wide.vertices, 6u);
    // Word 3 is read as raw bits, since the colour is a packed integer and not a float.
    EXPECT_EQ(narrow.Raw(0, 3), 0xFF00FF00u);
    const std::vector<Corner> n = Corners(narrow);
    ASSERT_EQ(n.size(), 2u);
    EXPECT_FLOAT_EQ(n[0].x, 100.0f);
    // The pair of line feed and C draws nothing but still moves the pen by a wide cell, and y does
    // not change. So B starts at 100 + 6 + 16 + 16 = 138, and the wide character at 122.
    EXPECT_FLOAT_EQ(n[0].y, 51.0f);
    // After A (6) the line feed pair (16) and the two-byte character (16).
    EXPECT_FLOAT_EQ(n[1].x, 100.0f + 6 + 16 + 16);
    EXPECT_FLOAT_EQ(n[1].u, 2 / 16.0f) << "B";
    EXPECT_FLOAT_EQ(Corners(wide)[0].x, 100.0f + 6 + 16);
    // Degenerate joins: the first and last corner of each quad twice.
    EXPECT_FLOAT_EQ(narrow.Word(0, 0), narrow.Word(1, 0));
    EXPECT_FLOAT_EQ(narrow.Word(4, 1), narrow.Word(5, 1));

    // A lead or control byte just before the terminator ends the text.
    for (const char* text : {"AB\x82", "AB\x01", "AB\n"}) {
        capture->draws.clear();
        LwkBasicFontDraw(text, 0.0f, 0.0f);
        ASSERT_EQ(capture->draws.size(), 1u) << text;
        // Twelve vertices are the cells of A and B alone: the last byte wants a partner, meets the
        // terminator and adds no cell.
        EXPECT_EQ(capture->draws[0].vertices, 12u) << text;
    }
}

TEST_F(BasicFontTest, PrintPlacesCellsAndTheBoxWrapsAndStops) {
    ASSERT_NO_FATAL_FAILURE(MakeFont());
    // The size given is that of a wide cell; a narrow one is half as wide, here 8. Print counts in
    // narrow cells, so cell (2, 3) puts the pen at x 2 * 8 = 16 and y 3 * 12 = 36, and the glyph
    // one pixel lower at 37.
    LwkBasicFontSetSize(16.0f, 12.0f);
    EXPECT_FLOAT_EQ(LwkBasicFontGetNarrowWidth(), 8.0f);
    LwkBasicFontPrint(2.0f, 3.0f, -1.0f, "%d", 7);
    ASSERT_EQ(capture->draws.size(), 1u);
    EXPECT_FLOAT_EQ(capture->draws[0].Word(0, 0), 16.0f);
    EXPECT_FLOAT_EQ(capture->draws[0].Word(0, 1), 37.0f);
    EXPECT_FLOAT_EQ(capture->draws[0].Word(0, 2), -1.0f);

    // Two cells fit a box 20 wide; two lines a box 30 high.
    capture->draws.clear();
    // The last row of the matrix is the translation, so text at the origin lands at (100, 200)
    // with depth 0.5.
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 100, 200, 0.5f, 1};
    // Cells are 8 wide: two end at 16, a third would end at 24, past the width of 20. Lines are 12
    // high: two end at 24, a third would end at 36, past 30. So AB and CD are drawn, one draw
    // each, and EF is dropped.
    LwkBasicFontPrintBox(0.0f, 0.0f, 0.0f, 20.0f, 30.0f, m, "ABCDEF");
    ASSERT_EQ(capture->draws.size(), 2u);
    for (size_t line = 0; line < 2; ++line) {
        const std::vector<Corner> c = Corners(capture->draws[line]);
        ASSERT_EQ(c.size(), 2u);
        EXPECT_FLOAT_EQ(c[0].x, 100.0f);
        EXPECT_FLOAT_EQ(c[0].y, 200.0f + 12.0f * float(line) + 1.0f);
        EXPECT_FLOAT_EQ(c[0].u, float(1 + 2 * line) / 16.0f) << "A, then C";
        EXPECT_FLOAT_EQ(capture->draws[line].Word(0, 2), 0.5f);
    }
    // A short last line is drawn too.
    capture->draws.clear();
    // A null matrix is accepted. The box is high enough here, so C gets a line of its own with a
    // single cell of six vertices.
    LwkBasicFontPrintBox(0.0f, 0.0f, 0.0f, 20.0f, 100.0f, nullptr, "ABC");
    ASSERT_EQ(capture->draws.size(), 2u);
    EXPECT_EQ(capture->draws[1].vertices, 6u);
}

TEST_F(BasicFontTest, TheDebugFontPrintsTextUnchangedInItsCells) {
    // MakeFont is not called in this test, because LwkInitDebugFont has to create the one basic
    // font itself.
    LwkDebugPrint(1, 1, "nothing before the set-up");
    EXPECT_TRUE(capture->draws.empty());
    // The attempt fails without a font factory but does not block a later one, which succeeds once
    // AddFont has run.
    ASSERT_EQ(LwkInitDebugFont(), 0) << "no font factory yet";
    ASSERT_EQ(env->GetFontServer()->AddFont(LwkCreateFontDDS, 0, nullptr), 1);
    ASSERT_EQ(LwkInitDebugFont(), 1);
    EXPECT_EQ(LwkInitDebugFont(), 0) << "built once";
    EXPECT_FLOAT_EQ(LwkBasicFontGetNarrowWidth(), 8.0f);
    EXPECT_FLOAT_EQ(LwkBasicFontGetNarrowHeight(), 12.0f);
    capture->draws.clear();

    // Cell (10, 11) of 8 by 12 gives x 80 and y 11 * 12 + 1 = 133.
    LwkDebugPrint(10, 11, "%s", "50%");
    ASSERT_EQ(capture->draws.size(), 1u);
    const std::vector<Corner> c = Corners(capture->draws[0]);
    ASSERT_EQ(c.size(), 3u) << "the % is printed, not read as a format";
    EXPECT_FLOAT_EQ(c[0].x, 80.0f);
    EXPECT_FLOAT_EQ(c[0].y, 11 * 12.0f + 1.0f);
    EXPECT_FLOAT_EQ(capture->draws[0].Word(0, 2), -1.0f);
    // The characters 5 (0x35) and % (0x25) share column 5, so u cannot tell them apart; the row
    // can, and v is 0 only for the %.
    EXPECT_FLOAT_EQ(c[0].u, 5 / 16.0f);
    EXPECT_FLOAT_EQ(c[2].u, 5 / 16.0f) << "% is 0x25";
    EXPECT_FLOAT_EQ(c[2].v, 0.0f);

    // This call takes the narrow width, unlike LwkBasicFontSetSize: 16 makes wide cells 32 across.
    LwkSetDebugFontSize(16.0f, 16.0f);
    EXPECT_FLOAT_EQ(LwkBasicFontGetWideWidth(), 32.0f);
    EXPECT_FLOAT_EQ(LwkBasicFontGetWideHeight(), 16.0f);
    LwkExitDebugFont();
    EXPECT_EQ(LwkBasicFontIsReady(), 0);
    capture->draws.clear();
    LwkDebugPrint(1, 1, "gone");
    EXPECT_TRUE(capture->draws.empty());
    // A second exit with no debug font left must be harmless.
    LwkExitDebugFont();
    env->GetFontServer()->RemoveFont(0, nullptr);
}

} // namespace

namespace {

// The feel root's panel: the pointer of the last press, printed at cell (20, 20).
TEST_F(BasicFontTest, TheFeelRootPrintsThePointerOfTheLastPressAtItsCell) {
    ASSERT_NO_FATAL_FAILURE(MakeFont());
    // Fixes the cell at 8 by 12, so that cell (20, 20) starts at x 160 and y 20 * 12 + 1 = 241.
    LwkBasicFontSetSize(16.0f, 12.0f);
    ASSERT_EQ(LwkCreateInput(nullptr), 1);
    LwkMouse* mouse = LwkGetMouse();
    SglRoot* owner = new SglRoot(nullptr, nullptr, nullptr, nullptr);
    auto* core = new CorFeelRoot(owner, 0, 0, 0);
    ASSERT_FALSE(core->IsFailed());
    LwkMouseRecord pressed;
    pressed.x = 33.0f;
    pressed.y = 44.0f;
    pressed.buttons = 1;
    mouse->UpdateFrom(pressed);
    capture->draws.clear();
    core->Update(owner);
    ASSERT_EQ(capture->draws.size(), 1u);
    std::vector<Corner> c = Corners(capture->draws[0]);
    ASSERT_EQ(c.size(), 8u) << "[33, 44]";
    EXPECT_FLOAT_EQ(c[0].x, 160.0f);
    EXPECT_FLOAT_EQ(c[0].y, 241.0f);
    // In "[33, 44]" index 1 is the first digit of x and index 5 the first digit of y; the digits 3
    // and 4 sit in columns 3 and 4.
    EXPECT_FLOAT_EQ(c[1].u, 3 / 16.0f) << "3";
    EXPECT_FLOAT_EQ(c[5].u, 4 / 16.0f) << "4";

    // Released and moved: the remembered pointer stays.
    LwkMouseRecord moved;
    moved.x = 1.0f;
    moved.y = 2.0f;
    mouse->UpdateFrom(moved);
    capture->draws.clear();
    core->Update(owner);
    ASSERT_EQ(capture->draws.size(), 1u);
    c = Corners(capture->draws[0]);
    // Had the new position been taken, the text would be "[1, 2]" with six cells, so the count of
    // eight already tells the two apart.
    ASSERT_EQ(c.size(), 8u);
    EXPECT_FLOAT_EQ(c[1].u, 3 / 16.0f);
    // The core was built on the owner and goes first; the input system whose mouse it reads goes
    // last.
    delete core;
    delete owner;
    LwkDestroyInput();
}

} // namespace

namespace {

// The script panels: a translucent black box behind the title, cells of 10 x 15 (globals) and
// 8 x 8 (a script's parameters), the box one cell up and left of the first cell.
TEST_F(BasicFontTest, TheScriptPanelsDrawTheirBoxBehindTheirCells) {
    ASSERT_NO_FATAL_FAILURE(MakeFont());
    LwkDrawScriptGlobals(3, 2);
    EXPECT_TRUE(capture->draws.empty()) << "no script system";
    ASSERT_EQ(LwkCreateScriptSystem(), 1);
    // The box grows with the number of globals, so the count is asked of the kernel and not
    // written down here.
    const int globals = LwkGetScriptKernel()->GetGlobalCount();
    capture->draws.clear();
    LwkDrawScriptGlobals(3, 2);
    ASSERT_GE(capture->draws.size(), 2u);
    const Draw& box = capture->draws[0];
    ASSERT_EQ(box.vertices, 4u);
    // The box starts one cell before (3, 2), at cell (2, 1), so at x 20 and y 15. It is 22 cells
    // wide, the 20 of the title plus one on each side, up to x 240. With 5 globals its bottom
    // would be 15 + 9 * 15 = 150.
    const float bottom = 15.0f + float(globals + 4) * 15.0f;
    const float corners[4][2] = {{20, 15}, {20, bottom}, {240, 15}, {240, bottom}};
    for (uint32_t v = 0; v < 4; ++v) {
        EXPECT_FLOAT_EQ(box.Word(v, 0), corners[v][0]) << v;
        EXPECT_FLOAT_EQ(box.Word(v, 1), corners[v][1]) << v;
        EXPECT_EQ(box.Raw(v, 3), 0x77000000u) << v;
    }
    // The title is the draw after the box, so it lies on top of it.
    const std::vector<Corner> title = Corners(capture->draws[1]);
    ASSERT_EQ(title.size(), 20u) << "Quendel Global Param";
    EXPECT_FLOAT_EQ(title[0].x, 30.0f);
    EXPECT_FLOAT_EQ(title[0].y, 2 * 15.0f + 1.0f);
    EXPECT_FLOAT_EQ(title[1].x - title[0].x, 10.0f);

    capture->draws.clear();
    LwkDrawScriptParams(nullptr, 3, 2);
    EXPECT_TRUE(capture->draws.empty()) << "no script";
    LwkDestroyScriptSystem();
}

} // namespace

namespace {

// The arbiter root's panel: nothing until shown, then its lines in cells of 10 x 20 from its cell.
TEST_F(BasicFontTest, TheArbiterRootPrintsItsPanelFromItsCellOnlyWhenShown) {
    ASSERT_NO_FATAL_FAILURE(MakeFont());
    SglArbiterRoot root(nullptr, nullptr, nullptr, nullptr);
    root.SetDebugPosition(2, 3);
    root.Draw(nullptr, nullptr, nullptr);
    EXPECT_TRUE(capture->draws.empty()) << "hidden";
    root.SetDebugDisplay(1);
    root.Draw(nullptr, nullptr, nullptr);
    ASSERT_EQ(capture->draws.size(), 2u) << "the finish line and the cut title; no cuts, no loader";
    const char* const lines[] = {"[Arbiter] FINISH 0", "[Playing Cut]"};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(lines[i]);
        const std::vector<Corner> c = Corners(capture->draws[i]);
        // Spaces count too: each takes a cell of its own, so cells and characters match one to
        // one.
        ASSERT_EQ(c.size(), std::strlen(lines[i]));
        EXPECT_FLOAT_EQ(c[0].x, 20.0f);
        // From cell (2, 3) the two lines start at y 3 * 20 + 1 = 61 and 81, both at x 20.
        EXPECT_FLOAT_EQ(c[0].y, float(3 + i) * 20.0f + 1.0f);
        EXPECT_FLOAT_EQ(c[1].x - c[0].x, 10.0f);
    }
}

} // namespace

namespace {

// The printed bytes of a strip: as many cells as bytes, each cell's column the byte's low nibble
// and its row the high nibble less 2 (the sheet starts at the space), of 16 x 15 cells.
void ExpectPrinted(const Draw& d, const std::string& text) {
    SCOPED_TRACE(text);
    std::vector<std::pair<float, float>> uv;
    for (uint32_t q = 0; q + 5 < d.vertices; q += 6) {
        uv.emplace_back(d.Word(q, 4), d.Word(q, 5));
    }
    // Stops the helper before the loop could index past the shorter of the two; the calling test
    // itself goes on.
    ASSERT_EQ(uv.size(), text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const uint8_t c = uint8_t(text[i]);
        EXPECT_FLOAT_EQ(uv[i].first, float(c & 15u) / 16.0f) << i << " '" << text[i] << "'";
        // For example R is 0x52, so column 2 and row 5 - 2 = 3. The formula holds for one-byte
        // characters from the space upwards; a lower byte would give a negative row.
        EXPECT_FLOAT_EQ(uv[i].second, float(int32_t(c >> 4) - 2) / 15.0f) << i << " '" << text[i] << "'";
    }
}

// The loader's lines under the arbiter root's panel: its directory, then one line per requested
// file with its reference count, from cell (0, 20) whatever the root's own cell.
TEST_F(BasicFontTest, TheArbiterRootPrintsItsLoadersFilesBelowItsPanel) {
    ASSERT_NO_FATAL_FAILURE(MakeFont());
    LwkSglWriter w;
    const uint32_t top = w.AddNode(2, 0, "tree");
    const uint32_t holder = w.AddNode(150, 1);
    w.AddChild(top, holder);
    LwkCutItemSpec item;
    item.fileIndex = 0;
    const std::vector<uint8_t> items = LwkBuildCutItemBlock({item});
    const int32_t essence = w.AddEssence(holder, ESC_ARBITER_CHUNK_TYPE_ID, items.data(), items.size());
    ASSERT_GE(essence, 0);
    ASSERT_TRUE(w.AddEntry(essence, 0, -1));
    ASSERT_TRUE(w.AddEntry(essence, 1, -1));
    w.AddExternalResource("first.afb", "first.afb");
    w.AddExternalResource("second.afb", "second.afb");
    std::vector<uint8_t> bytes = w.Finish();
    ASSERT_FALSE(bytes.empty());
    {
        // The loader lies inside this block and the bytes outside it, so the data outlives its
        // reader. The list and the root are declared after the loader and are therefore destroyed
        // before it.
        LwkSglArbiterDataCtrl loader(bytes.data(), nullptr, bytes.size(), 32);
        ASSERT_FALSE(loader.IsFailed());
        // Given with a backslash and no closing separator, the directory is printed as
        // "res/items/".
        loader.SetResourceDirectory("res\\items");
        EscArbiterChunk list(&loader, loader.GetNode(1)->essences.get());
        ASSERT_FALSE(list.IsFailed());
        // One request for entry 0 and two for entry 1 give the counts 1 and 2 that end the printed
        // file lines.
        loader.Request(&list, 0);
        loader.Request(&list, 1);
        loader.Request(&list, 1);

        SglArbiterRoot root(nullptr, &loader, nullptr, nullptr);
        ASSERT_EQ(root.GetLoader(), &loader);
        root.SetDebugPosition(2, 3);
        root.SetDebugDisplay(1);
        capture->draws.clear();
        root.Draw(nullptr, nullptr, nullptr);
        ASSERT_EQ(capture->draws.size(), 5u) << "the root's two lines, the directory, two files";
        const std::string lines[] = {"[Store Resource Dir:res/items/]", "0:first.afb:1", "1:second.afb:2"};
        for (size_t i = 0; i < 3; ++i) {
            // The first two draws are the root's own lines. The loader's start at x 0 and y 20 *
            // 20 + 1 = 401, then 421 and 441, although the root was placed at cell (2, 3).
            const Draw& d = capture->draws[2 + i];
            ExpectPrinted(d, lines[i]);
            EXPECT_FLOAT_EQ(d.Word(0, 0), 0.0f) << lines[i];
            EXPECT_FLOAT_EQ(d.Word(0, 1), float(20 + i) * 20.0f + 1.0f) << lines[i];
        }
    }
}

// A script's panel: the box over its globals and locals, the globals under "[GLOBAL]" and the
// active frame's locals under "[LOCAL]" in cells of 8 x 8, each by its kind.
TEST_F(BasicFontTest, TheScriptPanelListsTheKernelsGlobalsAndTheScriptsLocals) {
    ASSERT_NO_FATAL_FAILURE(MakeFont());
    ASSERT_EQ(LwkCreateScriptSystem(), 1);
    QndKernel* kernel = LwkGetScriptKernel();
    const int32_t globals = kernel->GetGlobalCount();
    ASSERT_GE(globals, 3);
    *kernel->GetGlobal(0) = LwVariant(1.5f);
    *kernel->GetGlobal(1) = LwVariant(int32_t(-7));
    {
        QndAssembler a;
        // The module declares three locals, so indices 0 to 2 exist and 3 answers null. The script
        // is not run here; its panel shows the values set from outside.
        a.Module("main", 3);
        a.PushI16(5);
        a.Op(QND_OP_WAIT);
        a.Op(QND_OP_RETURN);
        const std::vector<uint8_t> image = a.Build();
        QndScript script(image.data(), uint32_t(image.size()), "panel", nullptr, 0);
        ASSERT_FALSE(script.IsFailed());
        script.SetKernel(kernel);
        script.SetLocalInt(0, 42);
        *script.GetLocal(1) = LwVariant(0.25f);
        ASSERT_NE(script.GetLocal(2), nullptr);
        ASSERT_EQ(script.GetLocal(3), nullptr);

        capture->draws.clear();
        LwkDrawScriptParams(&script, 2, 4);
        // One box, the title and the "[GLOBAL]" head, a line per global, the "[LOCAL]" head and
        // three locals. The third local is not given a value, so only its line is counted and its
        // text is not compared.
        ASSERT_EQ(capture->draws.size(), size_t(1 + 2 + globals + 1 + 3)) << "box, title, two heads, the lines";
        const Draw& box = capture->draws[0];
        ASSERT_EQ(box.vertices, 4u);
        // The box starts one cell before (2, 4), at (8, 24), and is 22 cells of 8 wide. With 3
        // globals it is 14 rows high, so its bottom is at 24 + 112 = 136.
        EXPECT_FLOAT_EQ(box.Word(0, 0), 8.0f);
        EXPECT_FLOAT_EQ(box.Word(0, 1), 24.0f);
        EXPECT_FLOAT_EQ(box.Word(3, 0), 8.0f + 176.0f);
        EXPECT_FLOAT_EQ(box.Word(3, 1), 24.0f + float(globals + 3 + 8) * 8.0f);
        // The draw index and the screen row are kept apart because row 5, between the title and
        // the first head, stays blank and makes no draw.
        struct Line {
            size_t draw;
            int32_t row;
            std::string text;
        };
        // Floats print with six decimals and integers plain, so the text also shows which kind
        // each variant holds.
        const Line lines[] = {
            {1, 4, "Quendel Script Param"},
            {2, 6, "[GLOBAL]"},
            {3, 7, "PARAM[00] = 1.500000"},
            {4, 8, "PARAM[01] = -7"},
            {size_t(3 + globals), 7 + globals, "[LOCAL]"},
            {size_t(4 + globals), 8 + globals, "PARAM[00] = 42"},
            {size_t(5 + globals), 9 + globals, "PARAM[01] = 0.250000"},
        };
        for (const Line& l : lines) {
            const Draw& d = capture->draws[l.draw];
            ExpectPrinted(d, l.text);
            EXPECT_FLOAT_EQ(d.Word(0, 0), 16.0f) << l.text;
            EXPECT_FLOAT_EQ(d.Word(0, 1), float(l.row) * 8.0f + 1.0f) << l.text;
        }
    }
    // The script holds the kernel, so the block above ends its life before the script system is
    // destroyed.
    LwkDestroyScriptSystem();
}

} // namespace
