// Character-cell text buffer: a fixed grid of columns x lines cells into which text with inline
// "@" escapes is laid character by character, drawn through a bitmap font of the rendering
// library. The lines form a ring: writing past the last line scrolls the oldest line away. Every
// cell keeps how its character is drawn (colour, scale, offset, advance), so one buffer can mix
// colours and sizes.
//
// Texts are 8-bit Shift_JIS (double-byte characters recognised unless the font holds single-byte
// glyphs for every code up to 255) or 16-bit texts that start with the unit 0xFEFF.
//
// Escapes (letters in either case; n decimal with an optional "-", a ":" right after the digits
// consumed; hex ends at the first non-hex character or at a ":", which is consumed; a pair is
// "n,n"):
//   "@@" an "@"                 "@C" n    colour from the palette      "@V" hex  colour value
//   "@FI" glyph offset pair     "@FM" advance, cell step               "@FS" glyph size in pixels
//   "@LI" line offset pair      "@LM" line shift, line height
//   "@S" cursor move pair       "@T" cursor position pair              "@U" hex  a 16-bit code
//   "@W" x,y w,h hex  colour rectangle (one separator after each pair)  "@X" clear
// Any other character after "@" (or "@F", "@L") drops the escape and is laid in as text.
//
// Without cells (columns x lines not above 0) every operation does nothing; without a font,
// drawing, glyph preparation and glyph-size changes do nothing. Not thread safe: a buffer belongs
// to the thread that draws it.
#pragma once

#include "oxmere/ox_base.h"

#include <cstdint>

class ZeFont;

// Flags of the RvText flags word.
enum : uint32_t {
    RV_TEXT_WIDTH_TABLE = 0x8000, // single-byte advances come from the font's width table
    RV_TEXT_FULL_SET = 0x4000,    // bytes from 0x80 up are single characters, never lead bytes
};

// Cell attribute bits above the style.
enum : uint8_t {
    RV_TEXT_STYLE_MASK = 0x1F,
    RV_TEXT_ATTR_WIDE = 0x40,   // first cell of a two-cell glyph given by a 16-bit code
    RV_TEXT_ATTR_SECOND = 0x80, // second cell of a two-cell glyph
};

class RvText : public OxBase {
public:
    // One character cell. Empty: character 0 and attribute 0. A two-cell glyph keeps its high byte
    // in the first cell and its low byte in the second; both carry the same advance.
    struct Cell {
        uint8_t code;
        uint8_t attr; // style in the low five bits, RV_TEXT_ATTR_*
        int16_t glyph_x;
        int16_t glyph_y;
        int16_t advance;
        int16_t step;
        uint32_t color; // 0xAARRGGBB
        float scale_x;
        float scale_y;
    };
    struct Line {
        int16_t offset_x;
        int16_t offset_y;
        int16_t shift;
        int16_t height;
    };

    // A grid of columns x lines over `font` (the program-wide font when null). The font's glyph
    // size, width table and single-byte range give the defaults and the flags.
    RvText(int32_t columns, int32_t lines, ZeFont* font = nullptr);
    ~RvText() override;
    RvText(const RvText&) = delete;
    RvText& operator=(const RvText&) = delete;

    // Lays in a 16-bit text at the cursor; nothing unless it starts with 0xFEFF. Line feed, "\n"
    // (backslash, n) and carriage return are understood; another backslash is dropped.
    void PutTextW(const uint16_t* text);
    // Lays in an 8-bit text at the cursor.
    void PutText(const char* text);
    // One character; line feed and carriage return understood.
    void PutChar(uint8_t code);

    // One single-byte character: codes below 32, and above 126 unless RV_TEXT_FULL_SET is set,
    // become a space.
    void PutSingle(int32_t code);
    // Two-cell glyphs: a Shift_JIS pair, a 16-bit code, and a 16-bit code whose advance comes
    // from the built-in width table. A glyph never spans two lines; nothing with fewer than 2
    // columns.
    void PutDouble(uint16_t code);
    void PutWide(uint16_t code);
    void PutTableWide(uint16_t code);

    // Empties every cell and puts the cursor at (0, 0).
    void Clear();
    void NewLine();

    // 0-15; other values change nothing.
    void SetColorIndex(int32_t index);
    void SetColor(uint32_t color) { m_uColor = color; }
    uint32_t GetColor() const { return m_uColor; }
    // The glyph size in pixels; the scale follows from the font's glyph size. Nothing without a
    // font.
    void SetFontSize(int32_t width, int32_t height);
    // The current line's and the default for new lines.
    void SetLineOffset(int32_t x, int32_t y);
    void SetLineMetrics(int32_t shift, int32_t height);
    void SetGlyphOffset(int32_t x, int32_t y);
    void SetAdvance(int32_t advance, int32_t step);
    // Cursor moves, clamped to the grid.
    void Locate(int32_t column, int32_t line);
    void Move(int32_t columns, int32_t lines);
    // Clamps (column, line) to the grid and makes it the cursor: 1 when nothing had to change.
    int ClampCursor(int32_t column, int32_t line);
    // Colours columns x to x + w - 1 of lines y to y + h - 1 (counted from the top line): 1, or 0
    // (nothing changed) when the rectangle does not lie inside the grid.
    int ColorRect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t color);

    // Line offsets from the widths of the used lines: mode 0 left, 1 centred, 2 right within
    // `width`; other modes change nothing. AlignLastLine aligns the line above the cursor's only.
    void AlignLines(int32_t mode, int32_t width);
    void CenterLines(int32_t width) { AlignLines(1, width); }
    void AlignLastLine(int32_t mode, int32_t width);

    // Hands every character of the cells to the font's glyph cache.
    void RegisterGlyphs();
    // Draws the cells at the origin and depth; the font's colour index becomes 7.
    void Draw();

    // The widest line in columns (a two-cell glyph counts 2) and, when `line_feeds` is given, the
    // number of line feeds; escapes are followed but the buffer is not touched. The 16-bit form
    // answers 0 unless the text starts with 0xFEFF.
    int32_t Measure(const char* text, int32_t* line_feeds = nullptr) const;
    int32_t MeasureW(const uint16_t* text, int32_t* line_feeds = nullptr) const;

    // One glyph through the font at (x, y) with the buffer's depth and scale: a single-byte
    // glyph, a Shift_JIS glyph whole or its left or right half, a glyph given by a 16-bit code.
    void DrawSingleGlyph(int32_t code, float x, float y, uint32_t color);
    void DrawDoubleGlyph(uint16_t code, float x, float y, uint32_t color);
    void DrawDoubleGlyphLeft(uint16_t code, float x, float y, uint32_t color);
    void DrawDoubleGlyphRight(uint16_t code, float x, float y, uint32_t color);
    void DrawWideGlyph(uint16_t code, float x, float y, uint32_t color);

    // The font's glyph size (0 without a font).
    int32_t GetFontGlyphWidth() const;
    int32_t GetFontGlyphHeight() const;
    bool HasWidthTable() const { return (m_uFlags & RV_TEXT_WIDTH_TABLE) != 0; }
    void SetWidthTable() { AddFlags(RV_TEXT_WIDTH_TABLE); }
    void ClearWidthTable() { ClearFlags(RV_TEXT_WIDTH_TABLE); }
    bool IsFullSet() const { return (m_uFlags & RV_TEXT_FULL_SET) != 0; }
    void SetFullSet() { AddFlags(RV_TEXT_FULL_SET); }
    void ClearFullSet() { ClearFlags(RV_TEXT_FULL_SET); }

    void SetOrigin(float x, float y) {
        m_fOriginX = x;
        m_fOriginY = y;
    }
    void SetDepth(float depth) { m_fDepth = depth; }
    void SetStyle(int32_t style) { m_iStyle = style; }

    int32_t GetColumns() const { return m_sColumns; }
    int32_t GetLines() const { return m_sLines; }
    int32_t GetTop() const { return m_sTop; }
    int32_t GetCursorX() const { return m_sCursorX; }
    int32_t GetCursorY() const { return m_sCursorY; }
    // The cell at (column, line counted from the top line), or null outside the grid.
    const Cell* GetCell(int32_t column, int32_t line) const;
    // The record of the line counted from the top line, or null outside the grid.
    const Line* GetLine(int32_t line) const;

    ZeFont* m_pFont;
    Cell* m_pCells;
    Line* m_pLines;
    int16_t m_sColumns;
    int16_t m_sLines;
    int16_t m_sTop;
    float m_fScaleX;
    float m_fScaleY;
    int16_t m_sAdvance;   // full advance of a two-cell glyph
    int16_t m_sCellStep;  // added to the vertical pen after each cell
    int16_t m_sLineShift; // defaults of new lines
    int16_t m_sLineHeight;
    int16_t m_sGlyphX;
    int16_t m_sGlyphY;
    int16_t m_sLineX;
    int16_t m_sLineY;
    int16_t m_sCursorX;
    int16_t m_sCursorY; // counted from the top line
    int32_t m_iStyle;
    float m_fOriginX;
    float m_fOriginY;
    float m_fDepth;
    uint32_t m_uColor;
    int16_t m_sGlyphWidth; // pixels the glyphs are drawn at
    int16_t m_sGlyphHeight;
    int16_t m_sLastLineHeight;

private:
    bool HasCells() const { return m_pCells != nullptr; }
    void FreeGrid();
    Cell* Row(int32_t line);
    Line* RowLine(int32_t line);
    void Fill(Cell* cell, uint8_t code, uint8_t attr, int16_t advance);
    void StartLineRecord(Line* line);
    void PutPair(uint16_t code, uint8_t first_attr, uint8_t second_attr, int16_t advance);
    void AlignLine(int32_t line, int32_t mode, int32_t width);
    template <typename Unit>
    void Lay(const Unit* text, bool wide);
    template <typename Unit>
    int32_t MeasureUnits(const Unit* text, bool wide, int32_t* line_feeds) const;
    // Walks every line in ring order with the drawing pen, visiting each glyph once at its first
    // cell: kind 0 single-byte, 1 Shift_JIS pair, 2 pair given by a 16-bit code.
    template <typename Visit>
    void WalkCells(Visit visit);
};

static_assert(sizeof(RvText::Cell) == 24, "a cell is 24 bytes");
static_assert(sizeof(RvText::Line) == 8, "a line record is 8 bytes");
