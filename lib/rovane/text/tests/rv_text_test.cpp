// The text buffer's cells without a font: laying in, escapes, scrolling, alignment, measuring.
#include "rovane/rv_text.h"

#include "zerith/ze_font.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The codes of a line, counted from the top line: '.' for an empty cell, '#' for a byte outside
// printable ASCII.
std::string Row(const RvText& text, int32_t line) {
    std::string row;
    for (int32_t column = 0; column < text.GetColumns(); ++column) {
        const RvText::Cell* cell = text.GetCell(column, line);
        // Both fields must be 0. The first cell of the 16-bit code 0x0041 holds code 0 with
        // attribute 0x47; it is in use and has to show as '#'.
        if (cell->code == 0 && cell->attr == 0) {
            row += '.';
        } else if (cell->code < 32 || cell->code > 126) {
            row += '#';
        } else {
            row += char(cell->code);
        }
    }
    return row;
}

// Goes through GetCell's line numbers, which count from the top line, so a scrolled buffer reads
// in the order it is shown.
std::vector<std::string> Rows(const RvText& text) {
    std::vector<std::string> rows;
    for (int32_t line = 0; line < text.GetLines(); ++line) {
        rows.push_back(Row(text, line));
    }
    return rows;
}

class RvTextCells : public ::testing::Test {
protected:
    // The expected values are those of a buffer without a font, such as the two-cell advance of
    // 24. A font left set by another test is reported here, before it can confuse the cell checks.
    void SetUp() override { ASSERT_EQ(ZeFontGet(), nullptr) << "a test left a program-wide font"; }
};

TEST_F(RvTextCells, LayingInTextAndEscapes) {
    struct Case {
        const char* text;
        std::vector<std::string> rows;
        int32_t cursor_x, cursor_y;
    };
    const Case cases[] = {
        {"abc", {"abc...", "......", "......"}, 3, 0},
        {"abcdefg", {"abcdef", "g.....", "......"}, 1, 1},
        {"ab\ncd", {"ab....", "cd....", "......"}, 2, 1},
        {"abc\rX", {"Xbc...", "......", "......"}, 1, 0},
        {"a\tb\x7F", {"a b ..", "......", "......"}, 4, 0},
        // Without the full single-byte set a byte from 0x80 up that leads nothing is a space.
        {"\xA5z", {" z....", "......", "......"}, 2, 0},
        // Scrolling: the first line goes, the cursor stays on the last line.
        {"1\n2\n3\n4", {"2.....", "3.....", "4.....", }, 1, 2},
        {"abcdef" "ghijkl" "mnopqr" "s", {"ghijkl", "mnopqr", "s.....", }, 1, 2},
        {"@@", {"@.....", "......", "......"}, 1, 0},
        {"@Q@q", {"Qq....", "......", "......"}, 2, 0},
        {"@FZ@Lz@LSx", {"ZzSx..", "......", "......"}, 4, 0},
        {"ab@", {"ab....", "......", "......"}, 2, 0},
        {"abc@Xd", {"d.....", "......", "......"}, 1, 0},
        {"@T2,1x", {"......", "..x...", "......"}, 3, 1},
        {"@t2:,1:x", {"......", "..x...", "......"}, 3, 1},
        {"@T-5,-5x", {"x.....", "......", "......"}, 1, 0},
        {"@T99,99", {"......", "......", "......"}, 5, 2},
        {"ab@S-1,1c", {"ab....", ".c....", "......"}, 2, 1},
        {"@S99999999999,-99999999999x", {".....x", "......", "......"}, 0, 1},
        // Escapes that take numbers consume them and a ':' after them, nothing else.
        {"@C2:x", {"x.....", "......", "......"}, 1, 0},
        {"@V12:3", {"3.....", "......", "......"}, 1, 0},
        {"@FI1,2@FM3,4@FS5,6@LI7,8@LM9,10y", {"y.....", "......", "......"}, 1, 0},
        {"@W0,0,1,1,FF:z", {"z.....", "......", "......"}, 1, 0},
        // "@W" skips its separators without looking, but never past the end of the text.
        {"@W0,0", {"......", "......", "......"}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A new buffer for each case keeps cursor, colours and metrics from carrying over.
        RvText text(6, 3);
        text.PutText(c.text);
        EXPECT_EQ(Rows(text), c.rows);
        EXPECT_EQ(text.GetCursorX(), c.cursor_x);
        EXPECT_EQ(text.GetCursorY(), c.cursor_y);
    }
}

TEST_F(RvTextCells, ScrollingRecyclesTheTopLine) {
    RvText text(4, 3);
    text.SetLineMetrics(2, 30);
    text.SetLineOffset(5, 6);
    text.PutText("aaaa" "bbbb" "cc");
    // The top line's cells and record were recycled as the last line: empty, with the current
    // advance and the line defaults.
    text.SetAdvance(40, 1);
    // The two "c" fill the last line, which scrolls the grid before "d" is put. The new advance is
    // already set by then, so the recycled line is emptied with it.
    text.PutText("cc" "d");
    EXPECT_EQ(text.GetTop(), 1);
    EXPECT_EQ(Rows(text), (std::vector<std::string>{"bbbb", "cccc", "d..."}));
    const RvText::Line* last = text.GetLine(2);
    EXPECT_EQ(last->offset_x, 5);
    EXPECT_EQ(last->offset_y, 6);
    EXPECT_EQ(last->shift, 2);
    EXPECT_EQ(last->height, 30);
    const RvText::Cell* recycled = text.GetCell(3, 2);
    // An untouched cell carries the whole two-cell advance, 40. The "d" checked below is a single
    // character and has half of it, 20.
    EXPECT_EQ(recycled->advance, 40);
    EXPECT_EQ(recycled->color, 0xFFFFFFFFu);
    EXPECT_EQ(text.GetCell(0, 2)->advance, 20);
    EXPECT_EQ(text.GetCell(0, 2)->step, 1);
    EXPECT_EQ(text.m_sLastLineHeight, 24);
    // Clearing keeps the ring's start and empties every cell.
    text.Clear();
    EXPECT_EQ(text.GetTop(), 1);
    EXPECT_EQ(Rows(text), (std::vector<std::string>{"....", "....", "...."}));
    EXPECT_EQ(text.m_sLastLineHeight, 0);
}

// "abc" leaves one of four columns free. A glyph that needs two moves to the next line as a whole,
// and the free column stays empty. The second cell has the attribute of the first plus 0x80: 0x07
// gives 0x87, and 0x47 gives 0xC7. Both cells carry the full advance of 24.
TEST_F(RvTextCells, TwoCellGlyphsNeverSpanTwoLines) {
    struct Case {
        const char* text;
        uint8_t first_attr, second_attr;
        uint8_t high, low;
    };
    const Case cases[] = {
        {"abc\x82\xA0", 0x07, 0x87, 0x82, 0xA0},  // a Shift_JIS pair
        {"abc@U3042", 0x47, 0xC7, 0x30, 0x42},    // a 16-bit code
        {"abc@u0041:", 0x47, 0xC7, 0x00, 0x41},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        RvText text(4, 2);
        text.PutText(c.text);
        EXPECT_EQ(Row(text, 0), "abc.");
        const RvText::Cell* first = text.GetCell(0, 1);
        const RvText::Cell* second = text.GetCell(1, 1);
        EXPECT_EQ(first->code, c.high);
        EXPECT_EQ(first->attr, c.first_attr);
        EXPECT_EQ(second->code, c.low);
        EXPECT_EQ(second->attr, c.second_attr);
        EXPECT_EQ(first->advance, 24);
        EXPECT_EQ(second->advance, 24);
        EXPECT_EQ(text.GetCursorX(), 2);
        EXPECT_EQ(text.GetCursorY(), 1);
    }
    // Filling the line exactly starts the next one.
    RvText text(4, 2);
    // Two letters and a pair make exactly four columns, so the cursor wraps at once and does not
    // wait for the next character.
    text.PutText("ab\x82\xA0");
    EXPECT_EQ(text.GetCursorX(), 0);
    EXPECT_EQ(text.GetCursorY(), 1);
    // A lead byte at the end of the text puts nothing; with one column no pair fits.
    text.PutText("\x82");
    EXPECT_EQ(text.GetCursorX(), 0);
    RvText narrow(1, 2);
    // Both kinds of two-cell glyph are dropped here. Moving them to the next line would not help,
    // as no line has room for them.
    narrow.PutText("\x82\xA0@U3042");
    EXPECT_EQ(narrow.GetCell(0, 0)->code, 0);
    EXPECT_EQ(narrow.GetCursorX(), 0);
    // With the full single-byte set the bytes are two single characters.
    RvText full(4, 2);
    // The same bytes now take one cell each, with half the two-cell advance: 24 / 2 = 12.
    full.SetFullSet();
    full.PutText("\x82\xA0");
    EXPECT_EQ(full.GetCell(0, 0)->code, 0x82);
    EXPECT_EQ(full.GetCell(0, 0)->attr, 0x07);
    EXPECT_EQ(full.GetCell(1, 0)->code, 0xA0);
    EXPECT_EQ(full.GetCell(1, 0)->attr, 0x07);
    EXPECT_EQ(full.GetCell(1, 0)->advance, 12);
}

TEST_F(RvTextCells, ColoursFromEscapes) {
    struct Case {
        const char* text;
        uint32_t color;
    };
    // Colours have alpha in the top byte. "@C" with a number outside the table, 16 or -1, keeps
    // the current colour: white at first, red after "@C2". "@V" takes every hex digit that follows
    // and keeps the last eight, so 1234567890 gives 0x34567890.
    const Case cases[] = {
        {"@C2x", 0xFFFF0000u},   {"@c9x", 0xFF000080u},  {"@C16x", 0xFFFFFFFFu}, {"@C-1x", 0xFFFFFFFFu},
        {"@C2@C16x", 0xFFFF0000u}, {"@V80ff0000x", 0x80FF0000u}, {"@V1234567890x", 0x34567890u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        RvText text(6, 3);
        text.PutText(c.text);
        EXPECT_EQ(text.GetCell(0, 0)->code, 'x');
        EXPECT_EQ(text.GetCell(0, 0)->color, c.color);
    }
}

TEST_F(RvTextCells, ColourRectanglesInsideTheGridOnly) {
    struct Case {
        int32_t x, y, w, h;
        int answer;
    };
    // A rectangle that passes an edge is refused whole, not cut to fit: at column 5 a width of 2
    // ends at 7, past 6. An empty rectangle at the far corner (6, 3) still passes no edge and is
    // accepted.
    const Case cases[] = {
        {1, 0, 2, 2, 1}, {0, 0, 6, 3, 1}, {6, 3, 0, 0, 1}, {5, 0, 2, 1, 0},
        {-1, 0, 2, 1, 0}, {0, 2, 1, 2, 0}, {2, 0, -3, 1, 0}, {0, 0, 2147483647, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h);
        RvText text(6, 3);
        // Filling only three cells lets the check below cover cells in use and empty ones alike.
        text.PutText("abc");
        EXPECT_EQ(text.ColorRect(c.x, c.y, c.w, c.h, 0xFF00FF00u), c.answer);
        for (int32_t line = 0; line < 3; ++line) {
            for (int32_t column = 0; column < 6; ++column) {
                // The answer is tested first, so a refused rectangle expects every cell to be
                // white still, and the sums are not formed for the case with the largest width.
                const bool inside = c.answer && column >= c.x && column < c.x + c.w && line >= c.y &&
                                    line < c.y + c.h;
                EXPECT_EQ(text.GetCell(column, line)->color, inside ? 0xFF00FF00u : 0xFFFFFFFFu)
                    << column << "," << line;
            }
        }
    }
    // The escape counts its lines from the top line of the ring.
    RvText text(2, 2);
    text.PutText("ab" "cd" "e" "@W0,1,2,1,FF0000FF");
    ASSERT_EQ(text.GetTop(), 1);
    EXPECT_EQ(text.GetCell(0, 1)->code, 'e');
    EXPECT_EQ(text.GetCell(0, 1)->color, 0xFF0000FFu);
    EXPECT_EQ(text.GetCell(1, 1)->color, 0xFF0000FFu);
    EXPECT_EQ(text.GetCell(0, 0)->code, 'c');
    EXPECT_EQ(text.GetCell(0, 0)->color, 0xFFFFFFFFu);
}

TEST_F(RvTextCells, SettingsReachEveryNewCellAndLine) {
    RvText text(8, 3);
    // The ':' after "@V11223344" is needed because "a" is a hex digit too: without it the "a"
    // would join the number and never be laid in. The line settings come after "a" and still reach
    // its line, as well as the one the line feed opens.
    text.PutText("@FI3,-4@FM20,2@V11223344:a@LI5,6@LM1,30\nb");
    const RvText::Cell* a = text.GetCell(0, 0);
    EXPECT_EQ(a->glyph_x, 3);
    EXPECT_EQ(a->glyph_y, -4);
    EXPECT_EQ(a->advance, 10);  // half the two-cell advance
    EXPECT_EQ(a->step, 2);
    EXPECT_EQ(a->color, 0x11223344u);
    EXPECT_EQ(a->attr, 7);
    EXPECT_EQ(a->scale_x, 1.0f);
    for (int32_t line = 0; line < 2; ++line) {
        const RvText::Line* record = text.GetLine(line);
        EXPECT_EQ(record->offset_x, 5);
        EXPECT_EQ(record->offset_y, 6);
        EXPECT_EQ(record->shift, 1);
        EXPECT_EQ(record->height, 30);
    }
    // Without a font the glyph size stays and the scale with it.
    text.PutText("@FS48,48c");
    EXPECT_EQ(text.GetCell(1, 1)->scale_x, 1.0f);
    EXPECT_EQ(text.m_sGlyphWidth, 24);
    // Of the style 0x23 only 0x03 arrives in the cell's attribute.
    text.SetStyle(0x23);
    text.PutText("d");
    EXPECT_EQ(text.GetCell(2, 1)->code, 'd');
    EXPECT_EQ(text.GetCell(2, 1)->attr, 0x03);
}

TEST_F(RvTextCells, ClampingTheCursor) {
    // The answer is 1 when the position was inside the grid and 0 when it had to be moved. Either
    // way the cursor ends up on a cell: column 40 of 40 becomes 39, and -1 becomes 0.
    RvText text(40, 4);
    EXPECT_EQ(text.ClampCursor(39, 3), 1);
    EXPECT_EQ(text.ClampCursor(40, 0), 0);
    EXPECT_EQ(text.GetCursorX(), 39);
    EXPECT_EQ(text.ClampCursor(-1, -1), 0);
    EXPECT_EQ(text.GetCursorX(), 0);
    EXPECT_EQ(text.GetCursorY(), 0);
    text.PutText("@T99,99");
    EXPECT_EQ(text.GetCursorX(), 39);
    EXPECT_EQ(text.GetCursorY(), 3);
}

TEST_F(RvTextCells, AligningLines) {
    struct Case {
        const char* text;
        int32_t mode;
        std::vector<int16_t> offsets; // lines 0 to 2
    };
    // With an advance of 32 a single character is 16 wide, so "abcd" is 64. In a width of 100,
    // mode 1 gives (100 - 64) / 2 = 18 and mode 2 gives 36; an empty line gives 50. The pair in
    // "\x82\xA0" is kept apart from "ab" because the compiler would read "a" and "b" as more hex
    // digits of the second escape.
    const Case cases[] = {
        {"abcd", 1, {18, 0, 0}},
        {"abcd", 0, {0, 0, 0}},
        {"abcd", 2, {36, 0, 0}},
        {"abcd", 3, {-1, 0, 0}},          // other modes change nothing
        {"ab\nabcd", 1, {34, 18, 0}},
        {"ab\nabcd\n", 1, {34, 18, 50}},  // the cursor's empty line too
        {"@U3042", 1, {34, 0, 0}},        // a two-cell glyph counts once
        {"\x82\xA0" "ab", 1, {18, 0, 0}},
        {"ab@T3,0cd", 1, {34, 0, 0}},     // up to the first empty cell
        {"@T0,1ab", 1, {50, 34, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        RvText text(8, 3);
        text.SetAdvance(32, 0);
        // An offset of -1 comes from none of the alignments here, so it shows in the mode 3 case
        // that the line was left alone.
        text.SetLineOffset(-1, 0);
        text.PutText(c.text);
        text.AlignLines(c.mode, 100);
        for (int32_t line = 0; line < 3; ++line) {
            // Lines below the cursor have not been reached, so neither the -1 nor the alignment
            // has touched them.
            EXPECT_EQ(text.GetLine(line)->offset_x, line <= text.GetCursorY() ? c.offsets[size_t(line)] : 0)
                << line;
        }
    }
    RvText text(8, 3);
    text.SetAdvance(32, 0);
    text.PutText("abcd\nab\n");
    text.AlignLastLine(2, 100);
    EXPECT_EQ(text.GetLine(0)->offset_x, 0);
    EXPECT_EQ(text.GetLine(1)->offset_x, 68);
    text.CenterLines(100);
    EXPECT_EQ(text.GetLine(0)->offset_x, 18);
}

TEST_F(RvTextCells, SixteenBitTexts) {
    // The doubled backslashes put a real backslash unit in the text. Followed by "n" it breaks the
    // line; before "x" it is dropped and the "x" is kept.
    const std::u16string with_mark = u"\uFEFFA\\nb\\x\u3042\x01";
    RvText text(6, 3);
    // A 16-bit text without the mark in front is ignored as a whole.
    text.PutTextW(reinterpret_cast<const uint16_t*>(u"abc"));
    EXPECT_EQ(Row(text, 0), "......");
    text.PutTextW(reinterpret_cast<const uint16_t*>(with_mark.c_str()));
    // Without a single-byte font every unit takes two cells; the built-in widths give "A" and "b"
    // their advances, the others the two-cell advance.
    EXPECT_EQ(Rows(text), (std::vector<std::string>{"#A....", "#b#x0B", "##....", }));
    EXPECT_EQ(text.GetCell(0, 0)->attr, 0x47);
    EXPECT_EQ(text.GetCell(1, 0)->attr, 0xC7);
    EXPECT_EQ(text.GetCell(0, 0)->advance, 28);
    EXPECT_EQ(text.GetCell(0, 1)->advance, 21);
    EXPECT_EQ(text.GetCell(2, 1)->advance, 22);
    EXPECT_EQ(text.GetCell(4, 1)->code, 0x30);
    EXPECT_EQ(text.GetCell(5, 1)->code, 0x42);
    EXPECT_EQ(text.GetCell(4, 1)->advance, 24);
    EXPECT_EQ(text.GetCell(0, 2)->code, 0x00);
    EXPECT_EQ(text.GetCell(1, 2)->code, 0x01);
}

TEST_F(RvTextCells, Measuring) {
    struct Case {
        const char* text;
        int32_t columns, line_feeds;
    };
    // The columns are those of the widest line, so "abcd\nab\n" gives 4 with two line feeds, and
    // going back with "\r" loses nothing. Escapes that move the cursor or set colours add no
    // columns: "@T5,5ab@S1,1" is 2.
    const Case cases[] = {
        {"", 0, 0},          {"abc", 3, 0},       {"ab\nabcd", 4, 1},  {"abcd\nab\n", 4, 2},
        {"abc\rX", 3, 0},    {"@@x", 2, 0},       {"@C2ab@V1:", 2, 0}, {"\x82\xA0z", 3, 0},
        {"@U3042", 2, 0},    {"@T5,5ab@S1,1", 2, 0}, {"@Qx", 2, 0},    {"@W1,1,1,1,Fz", 1, 0},
    };
    RvText text(4, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Starting at -1 shows that Measure writes the line feeds even when there are none.
        int32_t feeds = -1;
        EXPECT_EQ(text.Measure(c.text, &feeds), c.columns);
        EXPECT_EQ(feeds, c.line_feeds);
    }
    // Measuring has laid nothing into the buffer.
    EXPECT_EQ(Row(text, 0), "....");
    int32_t feeds = -1;
    EXPECT_EQ(text.MeasureW(reinterpret_cast<const uint16_t*>(u"ab"), &feeds), 0);
    EXPECT_EQ(feeds, 0);
    // The second line is the wider one. Without a font "c", "d" and U+3042 take two columns each
    // and "@@" adds one, which makes 7.
    EXPECT_EQ(text.MeasureW(reinterpret_cast<const uint16_t*>(u"\uFEFFab\\ncd\u3042@@"), &feeds), 7);
    EXPECT_EQ(feeds, 1);
}

TEST_F(RvTextCells, AGridWithoutCellsDoesNothing) {
    // Zero, negative and too large sizes all have to end up as the same empty grid.
    const int32_t sizes[][2] = {{0, 4}, {4, 0}, {-2, -3}, {40000, 1}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size[0] << "x" << size[1]);
        RvText text(size[0], size[1]);
        text.PutText("abc\n@T1,1@X@W0,0,0,0,0");
        text.PutTextW(reinterpret_cast<const uint16_t*>(u"\uFEFFabc\n"));
        text.NewLine();
        text.AlignLines(1, 100);
        text.Draw();
        text.RegisterGlyphs();
        EXPECT_EQ(text.GetCell(0, 0), nullptr);
        EXPECT_EQ(text.GetLine(0), nullptr);
        // The same empty rectangle is accepted in a grid that has cells; here the answer is 0.
        EXPECT_EQ(text.ColorRect(0, 0, 0, 0, 0), 0);
        EXPECT_EQ(text.ClampCursor(0, 0), 0);
        EXPECT_EQ(text.GetCursorX(), 0);
        EXPECT_EQ(text.GetCursorY(), 0);
        // Measuring needs no cells, so it still gives its result.
        EXPECT_EQ(text.Measure("ab"), 2);
    }
}

}  // namespace
