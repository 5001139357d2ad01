/*
 * Turns escaped text into a ring of character cells and draws those cells through the font. Lay
 * reads the text once, with ParseEscape decoding each "@" sequence, and either changes the current
 * attributes or puts characters; Fill then copies the attributes into the cell, so later changes
 * leave laid cells as they are. Lines are addressed from the top line through Row and RowLine, and
 * NewLine scrolls by moving m_sTop instead of copying cells. WalkCells rebuilds pen positions from
 * cells and line records, for both RegisterGlyphs and Draw. MeasureUnits follows the same branches
 * as Lay without touching the grid, so a change to one usually belongs in the other.
 */
#include "rovane/rv_text.h"

#include "oxmere/ox_heap.h"
#include "oxmere/ox_memory.h"
#include "zerith/ze_font.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFFu;
// Stands in for the font's glyph size when there is no font, so a pair then advances by 24 and a
// single character by 12.
constexpr int16_t kNoFontGlyphSize = 24;

// All entries are opaque 0xAARRGGBB values: index 1 is 0xFF0000FF, full blue, and index 7 equals
// kWhite. SetColorIndex checks the range before it indexes here.
const uint32_t kPalette[16] = {
    0xFF000000u, 0xFF0000FFu, 0xFFFF0000u, 0xFFFF00FFu, 0xFF00FF00u, 0xFF00FFFFu, 0xFFFFFF00u, 0xFFFFFFFFu,
    0xFF000000u, 0xFF000080u, 0xFF800000u, 0xFF800080u, 0xFF008000u, 0xFF008080u, 0xFF808000u, 0xFF808080u,
};

// Pixel widths of the characters drawn from the 16-bit font when it has no single-byte glyphs;
// searched in order, the first match wins.
struct TableWidth {
    char16_t code;
    int16_t width;
};
// Widths are for the font's unscaled size. PutTableWide takes 3 off and scales the rest, and
// characters that are not listed use the current advance. Because the first match wins, the order
// of entries matters.
const TableWidth kTableWidths[] = {
    {'A', 31}, {'B', 25}, {'C', 28}, {'D', 28}, {'E', 25}, {'F', 25}, {'G', 29}, {'H', 27}, {'I', 12},
    {'J', 21}, {'K', 28}, {'L', 25}, {'M', 31}, {'N', 27}, {'O', 30}, {'P', 25}, {'Q', 30}, {'R', 26},
    {'S', 25}, {'T', 28}, {'U', 28}, {'V', 28}, {'W', 34}, {'X', 28}, {'Y', 29}, {'Z', 28},
    {'a', 24}, {'b', 24}, {'c', 22}, {'d', 24}, {'e', 23}, {'f', 18}, {'g', 25}, {'h', 23}, {'i', 11},
    {'j', 15}, {'k', 24}, {'l', 12}, {'m', 33}, {'n', 23}, {'o', 23}, {'p', 24}, {'q', 24}, {'r', 17},
    {'s', 21}, {'t', 19}, {'u', 23}, {'v', 25}, {'w', 34}, {'x', 25}, {'y', 25}, {'z', 21},
    {',', 14}, {'.', 15}, {' ', 20}, {'?', 26}, {'!', 14}, {'"', 18}, {'3', 23}, {'\'', 12}, {'`', 12},
    {'!', 16}, {'-', 20},
};
static_assert(sizeof kTableWidths / sizeof kTableWidths[0] == 63, "63 table widths");

// Bytes 0xA0 to 0xDF lie between the two ranges and therefore go on to PutSingle as one character.
bool IsLeadByte(uint32_t code) { return (code >= 0x81 && code <= 0x9F) || (code >= 0xE0 && code <= 0xFF); }

// Takes 64 bits so that callers can pass sums and differences of 32-bit values without overflowing
// first.
int16_t ClampInt16(int64_t value) { return int16_t(std::clamp<int64_t>(value, INT16_MIN, INT16_MAX)); }

// Truncates toward zero into the int16 range (NaN gives 0).
int16_t TruncInt16(float value) {
    // Only NaN differs from itself. It would pass through std::clamp unchanged, and converting it
    // to an integer is undefined.
    if (!(value == value)) {
        return 0;
    }
    // The clamp comes before the cast because an out-of-range float to integer conversion is
    // undefined: 40000.0 gives 32767 and -2.7 gives -2.
    return int16_t(std::clamp(std::trunc(value), float(INT16_MIN), float(INT16_MAX)));
}

int32_t ClampInt32(int64_t value) { return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); }

// Works on the full unit value, so a 16-bit unit such as 0x0161 is not mistaken for the letter in
// its low byte.
uint32_t FoldUpper(uint32_t unit) { return (unit >= 'a' && unit <= 'z') ? unit - 'a' + 'A' : unit; }

// Answers -1 for anything that is not a hex digit, including the 0 at the end of a text, which is
// what stops ReadHex there.
int HexDigit(uint32_t unit) {
    if (unit >= '0' && unit <= '9') {
        return int(unit - '0');
    }
    unit = FoldUpper(unit);
    if (unit >= 'A' && unit <= 'F') {
        return int(unit - 'A' + 10);
    }
    return -1;
}

// One escape after its "@", read without acting on it.
template <typename Unit>
struct Escape {
    enum Kind {
        kText, // not an escape: go on with `next` as ordinary text
        kAt,
        kColorIndex,
        kColor,
        kGlyphOffset,
        kAdvance,
        kFontSize,
        kLineOffset,
        kLineMetrics,
        kMove,
        kLocate,
        kWide,
        kRect,
        kClear,
    } kind = kText;
    // Pairs use the first two values, kRect uses all four (x, y, w, h) and kColorIndex only the
    // first.
    int32_t value[4] = {};
    uint32_t hex = 0;
    // The first unit after the escape; set on every return path of ParseEscape.
    const Unit* next = nullptr;
};

// Reads an optional sign, digits and one closing ":", then moves *p past them. No digits give 0.
// The colon separates a number from digits meant as text: "@C7:5" selects colour 7 and lays in
// "5".
template <typename Unit>
int32_t ReadDecimal(const Unit** p) {
    const Unit* q = *p;
    bool negative = false;
    if (*q == '-') {
        negative = true;
        ++q;
    }
    int64_t value = 0;
    while (*q >= '0' && *q <= '9') {
        // Holding the value at 2^32 keeps any number of digits from overflowing the 64-bit value;
        // the final clamp then brings it to the int32 limit.
        value = std::min<int64_t>(value * 10 + int64_t(*q - '0'), int64_t(1) << 32);
        ++q;
    }
    if (*q == ':') {
        ++q;
    }
    *p = q;
    return ClampInt32(negative ? -value : value);
}

// Takes hex digits for as long as they last, so a text letter from A to F right after the number
// needs a ":" before it: "@U3042:a" is the code 0x3042 followed by "a". With more than eight
// digits the earliest ones are shifted out.
template <typename Unit>
uint32_t ReadHex(const Unit** p) {
    const Unit* q = *p;
    uint32_t value = 0;
    int digit;
    while ((digit = HexDigit(uint32_t(*q))) >= 0) {
        value = value << 4 | uint32_t(digit);
        ++q;
    }
    if (*q == ':') {
        ++q;
    }
    *p = q;
    return value;
}

template <typename Unit>
void ReadPair(const Unit** p, int32_t* a, int32_t* b) {
    *a = ReadDecimal(p);
    // The comma is optional: when it is missing, the second number is read from where the first
    // one stopped, and gives 0 if no digits are there.
    if (**p == ',') {
        ++*p;
    }
    *b = ReadDecimal(p);
}

// Steps over one unit, never over the end of the text.
template <typename Unit>
void SkipSeparator(const Unit** p) {
    if (**p != 0) {
        ++*p;
    }
}

// `p` is the unit after the "@". Every result points at or beyond `p` and never beyond the closing
// 0, because each reader stops on that 0; a text that ends inside an escape simply yields zeros
// for the missing values.
template <typename Unit>
Escape<Unit> ParseEscape(const Unit* p) {
    using E = Escape<Unit>;
    E e;
    const Unit* q = p + 1;
    switch (FoldUpper(uint32_t(*p))) {
    case '@':
        e.kind = E::kAt;
        break;
    case 'C':
        e.kind = E::kColorIndex;
        e.value[0] = ReadDecimal(&q);
        break;
    case 'V':
        e.kind = E::kColor;
        e.hex = ReadHex(&q);
        break;
    case 'F':
    case 'L': {
        const bool font = FoldUpper(uint32_t(*p)) == 'F';
        switch (FoldUpper(uint32_t(*q))) {
        case 'I':
            e.kind = font ? E::kGlyphOffset : E::kLineOffset;
            break;
        case 'M':
            e.kind = font ? E::kAdvance : E::kLineMetrics;
            break;
        case 'S':
            e.kind = font ? E::kFontSize : E::kText;
            break;
        default:
            break;
        }
        // The second letter did not complete an escape. `next` stays on it, so "@FQ" drops "@F"
        // and lays in "Q"; "@LS" likewise leaves "S".
        if (e.kind == E::kText) {
            e.next = q;
            return e;
        }
        ++q;
        ReadPair(&q, &e.value[0], &e.value[1]);
        break;
    }
    case 'S':
        e.kind = E::kMove;
        ReadPair(&q, &e.value[0], &e.value[1]);
        break;
    case 'T':
        e.kind = E::kLocate;
        ReadPair(&q, &e.value[0], &e.value[1]);
        break;
    case 'U':
        e.kind = E::kWide;
        e.hex = ReadHex(&q);
        break;
    // In "@W0,0 3,1 FF00FF00" the two spaces are the separators: the pairs read (0, 0) and (3, 1),
    // then the hex colour follows.
    case 'W':
        e.kind = E::kRect;
        ReadPair(&q, &e.value[0], &e.value[1]);
        SkipSeparator(&q);
        ReadPair(&q, &e.value[2], &e.value[3]);
        SkipSeparator(&q);
        e.hex = ReadHex(&q);
        break;
    case 'X':
        e.kind = E::kClear;
        break;
    default:
        // `next` is the character itself, so only the "@" is lost. If the text ends here, `p` is
        // at the 0 and the caller's loop stops.
        e.next = p;
        return e;
    }
    e.next = q;
    return e;
}

}  // namespace

RvText::RvText(int32_t columns, int32_t lines, ZeFont* font)
    : m_pFont(font ? font : ZeFontGet()),
      m_pCells(nullptr),
      m_pLines(nullptr),
      m_sColumns(0),
      m_sLines(0),
      m_sTop(0),
      m_fScaleX(1.0f),
      m_fScaleY(1.0f),
      m_sAdvance(0),
      m_sCellStep(0),
      m_sLineShift(0),
      m_sLineHeight(0),
      m_sGlyphX(0),
      m_sGlyphY(0),
      m_sLineX(0),
      m_sLineY(0),
      m_sCursorX(0),
      m_sCursorY(0),
      m_iStyle(7),
      m_fOriginX(0.0f),
      m_fOriginY(0.0f),
      m_fDepth(-1.0f),
      m_uColor(kWhite),
      m_sGlyphWidth(kNoFontGlyphSize),
      m_sGlyphHeight(kNoFontGlyphSize),
      m_sLastLineHeight(0) {
    // The flags start from the font but can be changed afterwards, which is why the putting and
    // drawing code asks the flags and not the font again.
    if (m_pFont) {
        m_sGlyphWidth = ClampInt16(GetFontGlyphWidth());
        m_sGlyphHeight = ClampInt16(GetFontGlyphHeight());
        if (m_pFont->HasWidthTable()) {
            AddFlags(RV_TEXT_WIDTH_TABLE);
        }
        if (m_pFont->IsFullSet()) {
            AddFlags(RV_TEXT_FULL_SET);
        }
    }
    m_sAdvance = m_sGlyphWidth;
    m_sLineHeight = m_sGlyphHeight;
    // Both sizes are kept in 16 bits; a grid without cells does nothing.
    if (columns <= 0 || lines <= 0 || columns > INT16_MAX || lines > INT16_MAX) {
        return;
    }
    const size_t cell_bytes = size_t(columns) * size_t(lines) * sizeof(Cell);
    const size_t line_bytes = size_t(lines) * sizeof(Line);
    m_pCells = static_cast<Cell*>(OxHeapAlloc(cell_bytes));
    m_pLines = static_cast<Line*>(OxHeapAlloc(line_bytes));
    // Either allocation may fail on its own. FreeGrid releases the other and leaves both pointers
    // null, so HasCells alone tells whether cells and line records exist.
    if (!m_pCells || !m_pLines) {
        FreeGrid();
        return;
    }
    OxMemFill(m_pCells, 0, cell_bytes);
    OxMemFill(m_pLines, 0, line_bytes);
    m_sColumns = int16_t(columns);
    m_sLines = int16_t(lines);
    // Must come after the dimensions are set: it counts the cells from them, colours them white
    // and starts the record of the first line.
    Clear();
}

RvText::~RvText() { FreeGrid(); }

void RvText::FreeGrid() {
    if (m_pCells) {
        OxHeapFree(m_pCells);
        m_pCells = nullptr;
    }
    if (m_pLines) {
        OxHeapFree(m_pLines);
        m_pLines = nullptr;
    }
}

RvText::Cell* RvText::Row(int32_t line) { return m_pCells + size_t((m_sTop + line) % m_sLines) * size_t(m_sColumns); }

RvText::Line* RvText::RowLine(int32_t line) { return m_pLines + (m_sTop + line) % m_sLines; }

const RvText::Cell* RvText::GetCell(int32_t column, int32_t line) const {
    if (!HasCells() || column < 0 || column >= m_sColumns || line < 0 || line >= m_sLines) {
        return nullptr;
    }
    return m_pCells + size_t((m_sTop + line) % m_sLines) * size_t(m_sColumns) + size_t(column);
}

const RvText::Line* RvText::GetLine(int32_t line) const {
    if (!HasCells() || line < 0 || line >= m_sLines) {
        return nullptr;
    }
    return m_pLines + (m_sTop + line) % m_sLines;
}

int32_t RvText::GetFontGlyphWidth() const {
    if (!m_pFont) {
        return 0;
    }
    // A font with only single-byte glyphs has no double-byte glyph size: its cell size stands in.
    return m_pFont->GetGlyphWidth() > 0 ? m_pFont->GetGlyphWidth() : m_pFont->GetCellWidth();
}

int32_t RvText::GetFontGlyphHeight() const {
    if (!m_pFont) {
        return 0;
    }
    return m_pFont->GetGlyphHeight() > 0 ? m_pFont->GetGlyphHeight() : m_pFont->GetCellHeight();
}

// Copies the current glyph offset, cell step, colour and scale into the cell. Callers supply the
// advance, which depends on the kind of character.
void RvText::Fill(Cell* cell, uint8_t code, uint8_t attr, int16_t advance) {
    cell->code = code;
    cell->attr = attr;
    cell->glyph_x = m_sGlyphX;
    cell->glyph_y = m_sGlyphY;
    cell->advance = advance;
    cell->step = m_sCellStep;
    cell->color = m_uColor;
    cell->scale_x = m_fScaleX;
    cell->scale_y = m_fScaleY;
}

// Gives a line the current defaults, replacing whatever offset AlignLine stored there. Alignment
// therefore has to follow the text of a line, not precede it.
void RvText::StartLineRecord(Line* line) {
    line->offset_x = m_sLineX;
    line->offset_y = m_sLineY;
    line->shift = m_sLineShift;
    line->height = m_sLineHeight;
}

void RvText::PutSingle(int32_t code) {
    if (!HasCells()) {
        return;
    }
    if (code < 32 || code > 255 || (code > 126 && !IsFullSet())) {
        code = ' ';
    }
    // m_sAdvance covers a two-cell glyph, so one cell takes half of it: 24 gives 12.
    int16_t advance = int16_t(m_sAdvance / 2);
    // The flag can be set by hand on a buffer without a font, so the pointer is tested as well.
    if (HasWidthTable() && m_pFont) {
        advance = TruncInt16(float(m_pFont->GetCharWidth(code)) * m_fScaleX);
    }
    Fill(Row(m_sCursorY) + m_sCursorX, uint8_t(code), uint8_t(m_iStyle & RV_TEXT_STYLE_MASK), advance);
    // Wraps as soon as the last cell is filled, not when the next character arrives. This keeps
    // the cursor inside the grid between calls, and lets Row plus m_sCursorX be used without a
    // check.
    if (++m_sCursorX >= m_sColumns) {
        NewLine();
    }
}

void RvText::PutPair(uint16_t code, uint8_t first_attr, uint8_t second_attr, int16_t advance) {
    if (!HasCells() || m_sColumns < 2) {
        return;
    }
    // One column is left, which cannot hold both halves. The pair moves to the next line and the
    // last cell keeps its contents; with at least 2 columns the new line has room.
    if (m_sCursorX >= m_sColumns - 1) {
        NewLine();
    }
    Cell* cell = Row(m_sCursorY) + m_sCursorX;
    const uint8_t style = uint8_t(m_iStyle & RV_TEXT_STYLE_MASK);
    // The high byte goes first: 0x82A0 becomes 0x82 and 0xA0. Both cells get the same advance, and
    // WalkCells applies it once for the pair.
    Fill(cell, uint8_t(code >> 8), uint8_t(first_attr | style), advance);
    Fill(cell + 1, uint8_t(code), uint8_t(second_attr | style), advance);
    m_sCursorX = int16_t(m_sCursorX + 2);
    if (m_sCursorX >= m_sColumns) {
        NewLine();
    }
}

void RvText::PutDouble(uint16_t code) { PutPair(code, 0, RV_TEXT_ATTR_SECOND, m_sAdvance); }

void RvText::PutWide(uint16_t code) {
    PutPair(code, RV_TEXT_ATTR_WIDE, RV_TEXT_ATTR_WIDE | RV_TEXT_ATTR_SECOND, m_sAdvance);
}

void RvText::PutTableWide(uint16_t code) {
    int16_t advance = m_sAdvance;
    for (const TableWidth& entry : kTableWidths) {
        if (entry.code == code) {
            // At m_fScaleY 1.5 a "B" advances by (25 - 3) * 1.5 = 33.
            advance = TruncInt16(float(entry.width - 3) * m_fScaleY);
            break;
        }
    }
    PutPair(code, RV_TEXT_ATTR_WIDE, RV_TEXT_ATTR_WIDE | RV_TEXT_ATTR_SECOND, advance);
}

void RvText::Clear() {
    if (!HasCells()) {
        return;
    }
    const size_t count = size_t(m_sColumns) * size_t(m_sLines);
    for (size_t i = 0; i < count; ++i) {
        Cell* cell = m_pCells + i;
        cell->code = 0;
        cell->attr = 0;
        cell->glyph_x = m_sGlyphX;
        cell->glyph_y = m_sGlyphY;
        cell->color = kWhite;
    }
    m_sCursorX = 0;
    m_sCursorY = 0;
    StartLineRecord(RowLine(0));
    m_sLastLineHeight = 0;
}

void RvText::NewLine() {
    if (!HasCells()) {
        return;
    }
    m_sCursorX = 0;
    ++m_sCursorY;
    if (m_sCursorY < m_sLines) {
        StartLineRecord(RowLine(m_sCursorY));
    } else {
        // Scroll: the top line is emptied and becomes the last.
        m_sCursorY = int16_t(m_sLines - 1);
        Cell* cell = Row(0);
        for (int32_t i = 0; i < m_sColumns; ++i, ++cell) {
            Fill(cell, 0, 0, m_sAdvance);
            cell->color = kWhite;
        }
        m_sTop = int16_t((m_sTop + 1) % m_sLines);
        StartLineRecord(RowLine(m_sLines - 1));
    }
    m_sLastLineHeight = m_sGlyphHeight;
}

void RvText::SetColorIndex(int32_t index) {
    if (index >= 0 && index < 16) {
        m_uColor = kPalette[index];
    }
}

// Only the size and scale change. m_sAdvance and the line height keep their values until
// SetAdvance and SetLineMetrics are called. For a font of 24 pixels, a width of 36 gives a
// horizontal scale of 1.5.
void RvText::SetFontSize(int32_t width, int32_t height) {
    if (!m_pFont) {
        return;
    }
    m_sGlyphWidth = ClampInt16(width);
    m_sGlyphHeight = ClampInt16(height);
    const int32_t font_width = GetFontGlyphWidth();
    const int32_t font_height = GetFontGlyphHeight();
    // Guards the division: with a font size of 0 the previous scale is kept.
    if (font_width > 0) {
        m_fScaleX = float(m_sGlyphWidth) / float(font_width);
    }
    if (font_height > 0) {
        m_fScaleY = float(m_sGlyphHeight) / float(font_height);
    }
}

void RvText::SetLineOffset(int32_t x, int32_t y) {
    m_sLineX = ClampInt16(x);
    m_sLineY = ClampInt16(y);
    // The line the cursor is on already has its record, so it is updated here; lines above keep
    // theirs, and later lines take the new defaults through StartLineRecord.
    if (HasCells()) {
        Line* line = RowLine(m_sCursorY);
        line->offset_x = m_sLineX;
        line->offset_y = m_sLineY;
    }
}

void RvText::SetLineMetrics(int32_t shift, int32_t height) {
    m_sLineShift = ClampInt16(shift);
    m_sLineHeight = ClampInt16(height);
    if (HasCells()) {
        Line* line = RowLine(m_sCursorY);
        line->shift = m_sLineShift;
        line->height = m_sLineHeight;
    }
}

void RvText::SetGlyphOffset(int32_t x, int32_t y) {
    m_sGlyphX = ClampInt16(x);
    m_sGlyphY = ClampInt16(y);
}

void RvText::SetAdvance(int32_t advance, int32_t step) {
    m_sAdvance = ClampInt16(advance);
    m_sCellStep = ClampInt16(step);
}

// Puts the cursor at the nearest place in the grid even when it answers 0: on 12 columns, column
// 15 becomes 11.
int RvText::ClampCursor(int32_t column, int32_t line) {
    if (!HasCells()) {
        return 0;
    }
    const int32_t x = std::clamp<int32_t>(column, 0, m_sColumns - 1);
    const int32_t y = std::clamp<int32_t>(line, 0, m_sLines - 1);
    m_sCursorX = int16_t(x);
    m_sCursorY = int16_t(y);
    return (x == column && y == line) ? 1 : 0;
}

void RvText::Locate(int32_t column, int32_t line) { ClampCursor(column, line); }

void RvText::Move(int32_t columns, int32_t lines) {
    // The sums are made in 64 bits because a text can ask for a move near the int32 limits.
    ClampCursor(ClampInt32(int64_t(m_sCursorX) + columns), ClampInt32(int64_t(m_sCursorY) + lines));
}

// Changes cells that are already there. Text laid over them afterwards brings its own colour
// through Fill, and the coloured cells scroll away with their lines.
int RvText::ColorRect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t color) {
    if (!HasCells()) {
        return 0;
    }
    // The edges are exclusive and computed in 64 bits so that x + w cannot overflow. On 12
    // columns, x 10 with w 2 ends at 12 and is accepted; w 3 ends at 13 and is refused.
    const int64_t right = int64_t(x) + w;
    const int64_t bottom = int64_t(y) + h;
    if (x < 0 || x > m_sColumns || y < 0 || y > m_sLines || right < 0 || right > m_sColumns || bottom < 0 ||
        bottom > m_sLines) {
        return 0;
    }
    for (int64_t line = y; line < bottom; ++line) {
        Cell* row = Row(int32_t(line));
        for (int64_t column = x; column < right; ++column) {
            row[column].color = color;
        }
    }
    return 1;
}

void RvText::AlignLines(int32_t mode, int32_t width) {
    if (!HasCells() || mode < 0 || mode > 2) {
        return;
    }
    // Includes the cursor's own line, even if it is still being filled or is empty.
    for (int32_t line = 0; line <= m_sCursorY; ++line) {
        AlignLine(line, mode, width);
    }
}

void RvText::AlignLastLine(int32_t mode, int32_t width) {
    if (!HasCells() || mode < 0 || mode > 2 || m_sCursorY == 0) {
        return;
    }
    AlignLine(m_sCursorY - 1, mode, width);
}

void RvText::AlignLine(int32_t line, int32_t mode, int32_t width) {
    const Cell* row = Row(line);
    int64_t used = 0;
    for (int32_t column = 0; column < m_sColumns; ++column) {
        const Cell& cell = row[column];
        // The first empty cell ends the line. The attribute has to be tested too: a 16-bit code
        // below 0x100 has 0 as its high byte, and only RV_TEXT_ATTR_WIDE shows that its first cell
        // is in use.
        if (cell.code == 0 && cell.attr == 0) {
            break;
        }
        // Both cells of a pair carry the full advance, so the second one is left out to avoid
        // counting it twice.
        if (!(cell.attr & RV_TEXT_ATTR_SECOND)) {
            used += cell.advance;
        }
    }
    int64_t offset = 0;
    // With `width` 200 and 60 used, centring gives 70 and right alignment 140. A line wider than
    // `width` gets a negative offset.
    if (mode == 1) {
        offset = (int64_t(width) - used) / 2;
    } else if (mode == 2) {
        offset = int64_t(width) - used;
    }
    RowLine(line)->offset_x = ClampInt16(offset);
}

// Each pass moves `p` forward by at least one unit and stops at the 0. Looking at p[1] stays
// inside the text because the current unit is not 0, so at worst p[1] is the closing 0.
template <typename Unit>
void RvText::Lay(const Unit* text, bool wide) {
    using E = Escape<Unit>;
    const Unit* p = text;
    while (*p) {
        const uint32_t unit = uint32_t(*p);
        if (unit == 10) {
            NewLine();
            ++p;
        } else if (unit == 13) {
            m_sCursorX = 0;
            ++p;
        } else if (wide && unit == '\\') {
            if (p[1] == 'n') {
                NewLine();
                p += 2;
            } else {
                ++p;
            }
        } else if (unit == '@') {
            const E e = ParseEscape(p + 1);
            switch (e.kind) {
            // Nothing to apply; `next` leads back to the character that did not fit, which the
            // following pass handles as ordinary text.
            case E::kText:
                break;
            case E::kAt:
                PutSingle('@');
                break;
            case E::kColorIndex:
                SetColorIndex(e.value[0]);
                break;
            case E::kColor:
                m_uColor = e.hex;
                break;
            case E::kGlyphOffset:
                SetGlyphOffset(e.value[0], e.value[1]);
                break;
            case E::kAdvance:
                SetAdvance(e.value[0], e.value[1]);
                break;
            case E::kFontSize:
                SetFontSize(e.value[0], e.value[1]);
                break;
            case E::kLineOffset:
                SetLineOffset(e.value[0], e.value[1]);
                break;
            case E::kLineMetrics:
                SetLineMetrics(e.value[0], e.value[1]);
                break;
            case E::kMove:
                Move(e.value[0], e.value[1]);
                break;
            case E::kLocate:
                Locate(e.value[0], e.value[1]);
                break;
            case E::kWide:
                PutWide(uint16_t(e.hex));
                break;
            case E::kRect:
                ColorRect(e.value[0], e.value[1], e.value[2], e.value[3], e.hex);
                break;
            case E::kClear:
                Clear();
                break;
            }
            p = e.next;
        } else if (wide) {
            // Units below 32 that are not handled above, and those from 256 up, take two cells.
            // The rest take one cell only if the font has single-byte glyphs; otherwise they are
            // drawn from the 16-bit font with widths from the table.
            if (unit < 32 || unit >= 256) {
                PutWide(uint16_t(unit));
            } else if (m_pFont && m_pFont->HasSingleByteFont()) {
                PutSingle(int32_t(unit));
            } else {
                PutTableWide(uint16_t(unit));
            }
            ++p;
        } else if (!IsFullSet() && IsLeadByte(unit)) {
            if (p[1] == 0) {
                break; // a lead byte without its trail byte ends the text
            }
            PutDouble(uint16_t(unit << 8 | uint32_t(p[1])));
            p += 2;
        } else {
            PutSingle(int32_t(unit));
            ++p;
        }
    }
}

void RvText::PutTextW(const uint16_t* text) {
    if (!HasCells() || !text || text[0] != 0xFEFF) {
        return;
    }
    Lay(text + 1, true);
}

void RvText::PutText(const char* text) {
    if (!HasCells() || !text) {
        return;
    }
    // Read as unsigned bytes: where char is signed, a lead byte such as 0x82 would otherwise turn
    // negative and miss the IsLeadByte ranges.
    Lay(reinterpret_cast<const uint8_t*>(text), false);
}

// Sees one byte at a time, so it neither joins lead and trail bytes nor follows escapes; use
// PutText or PutDouble for those.
void RvText::PutChar(uint8_t code) {
    if (code == 10) {
        NewLine();
    } else if (code == 13) {
        if (HasCells()) {
            m_sCursorX = 0;
        }
    } else {
        PutSingle(code);
    }
}

// Counts columns as Lay would fill them but without wrapping at the grid's width, so the result
// can exceed GetColumns(). Cursor moves and clears inside the text do not affect the count.
template <typename Unit>
int32_t RvText::MeasureUnits(const Unit* text, bool wide, int32_t* line_feeds) const {
    using E = Escape<Unit>;
    const bool single_font = m_pFont && m_pFont->HasSingleByteFont();
    int32_t widest = 0;
    int32_t column = 0;
    int32_t feeds = 0;
    const Unit* p = text;
    while (*p) {
        const uint32_t unit = uint32_t(*p);
        if (unit == 10) {
            ++feeds;
            column = 0;
            ++p;
        } else if (unit == 13) {
            column = 0;
            ++p;
        } else if (wide && unit == '\\') {
            if (p[1] == 'n') {
                ++feeds;
                column = 0;
                p += 2;
            } else {
                ++p;
            }
        } else if (unit == '@') {
            const E e = ParseEscape(p + 1);
            // Only these two escapes put characters. A dropped escape adds nothing here because
            // its remaining character is counted on the next pass.
            if (e.kind == E::kAt) {
                column += 1;
            } else if (e.kind == E::kWide) {
                column += 2;
            }
            p = e.next;
        } else if (wide) {
            // Must match the choice in Lay: "AB" measures 2 with a single-byte font and 4 without
            // one.
            column += (unit < 32 || unit >= 256 || !single_font) ? 2 : 1;
            ++p;
        } else if (!IsFullSet() && IsLeadByte(unit)) {
            if (p[1] == 0) {
                break;
            }
            column += 2;
            p += 2;
        } else {
            column += 1;
            ++p;
        }
        // Taken after every unit, so a line feed or carriage return that resets `column` cannot
        // lose the width reached before it.
        widest = std::max(widest, column);
    }
    if (line_feeds) {
        *line_feeds = feeds;
    }
    return widest;
}

int32_t RvText::Measure(const char* text, int32_t* line_feeds) const {
    if (!text) {
        if (line_feeds) {
            *line_feeds = 0;
        }
        return 0;
    }
    return MeasureUnits(reinterpret_cast<const uint8_t*>(text), false, line_feeds);
}

int32_t RvText::MeasureW(const uint16_t* text, int32_t* line_feeds) const {
    if (!text || text[0] != 0xFEFF) {
        if (line_feeds) {
            *line_feeds = 0;
        }
        return 0;
    }
    return MeasureUnits(text + 1, true, line_feeds);
}

template <typename Visit>
void RvText::WalkCells(Visit visit) {
    int32_t shift = 0;
    int32_t height = 0;
    for (int32_t line = 0; line < m_sLines; ++line) {
        const Line* record = RowLine(line);
        if (line > 0) {
            shift += record->shift;
            height += record->height;
        }
        int32_t pen_x = record->offset_x + shift;
        int32_t pen_y = record->offset_y + height;
        const Cell* row = Row(line);
        for (int32_t column = 0; column < m_sColumns;) {
            const Cell& cell = row[column];
            const float x = m_fOriginX + float(pen_x + cell.glyph_x);
            const float y = m_fOriginY + float(pen_y + cell.glyph_y);
            // Overwriting can leave half a pair behind, so a pair is accepted only when its second
            // cell is still marked as such.
            const bool second_next = column + 1 < m_sColumns && (row[column + 1].attr & RV_TEXT_ATTR_SECOND);
            const bool wide_pair = second_next && (cell.attr & (RV_TEXT_ATTR_WIDE | RV_TEXT_ATTR_SECOND)) ==
                                                      RV_TEXT_ATTR_WIDE;
            // Depends on the flag at the time of the walk, not when the text was laid: with
            // RV_TEXT_FULL_SET set, a Shift_JIS first cell counts as a single character.
            const bool lead = !IsFullSet() && IsLeadByte(cell.code) &&
                              !(cell.attr & (RV_TEXT_ATTR_WIDE | RV_TEXT_ATTR_SECOND));
            if (wide_pair || (lead && second_next)) {
                const Cell& second = row[column + 1];
                visit(cell, uint16_t(cell.code << 8 | second.code), wide_pair ? 2 : 1, x, y);
                // The pair's advance is applied once, but the step of both cells is added because
                // m_sCellStep belongs to a cell.
                pen_x += second.advance;
                pen_y += cell.step + second.step;
                column += 2;
                continue;
            }
            // Empty cells and leftover halves are not visited, yet the pen still moves past them,
            // so the characters after them keep their places.
            if (cell.code != 0 && !lead && !(cell.attr & (RV_TEXT_ATTR_WIDE | RV_TEXT_ATTR_SECOND))) {
                visit(cell, cell.code, 0, x, y);
            }
            pen_x += cell.advance;
            pen_y += cell.step;
            ++column;
        }
    }
}

void RvText::RegisterGlyphs() {
    if (!m_pFont || !HasCells()) {
        return;
    }
    // The lookup follows the kind: 16-bit codes go to the hashed cache, single bytes and Shift_JIS
    // pairs to the other one.
    WalkCells([this](const Cell&, uint16_t code, int kind, float, float) {
        if (kind == 2) {
            m_pFont->CacheHashedGlyph(code);
        } else {
            m_pFont->CacheGlyph(code);
        }
    });
}

void RvText::Draw() {
    if (!m_pFont || !HasCells()) {
        return;
    }
    // Set once for the whole buffer; each glyph's own colour is passed with its draw call.
    m_pFont->SetColorIndex(7);
    m_pFont->BeginText();
    const int32_t width = GetFontGlyphWidth();
    // Two-cell glyphs first, then single-byte glyphs.
    WalkCells([this, width](const Cell& cell, uint16_t code, int kind, float x, float y) {
        if (kind == 2) {
            m_pFont->DrawHashedGlyph(code, 0, width, x, y, m_fDepth, cell.color, cell.scale_x, cell.scale_y);
        } else if (kind == 1) {
            m_pFont->DrawGlyph(code, 0, width, x, y, m_fDepth, cell.color, cell.scale_x, cell.scale_y);
        }
    });
    WalkCells([this](const Cell& cell, uint16_t code, int kind, float x, float y) {
        if (kind == 0) {
            m_pFont->DrawChar(code, x, y, m_fDepth, cell.color, cell.scale_x, cell.scale_y);
        }
    });
    m_pFont->EndText();
}

// Like the other glyph calls below, draws at once with the buffer's current scale and depth.
// Neither the cells nor the cursor are used, and the origin is not added to (x, y).
void RvText::DrawSingleGlyph(int32_t code, float x, float y, uint32_t color) {
    if (m_pFont) {
        m_pFont->DrawChar(code, x, y, m_fDepth, color, m_fScaleX, m_fScaleY);
    }
}

void RvText::DrawDoubleGlyph(uint16_t code, float x, float y, uint32_t color) {
    if (m_pFont) {
        m_pFont->DrawGlyph(code, 0, GetFontGlyphWidth(), x, y, m_fDepth, color, m_fScaleX, m_fScaleY);
    }
}

void RvText::DrawDoubleGlyphLeft(uint16_t code, float x, float y, uint32_t color) {
    if (m_pFont) {
        m_pFont->DrawGlyph(code, 0, GetFontGlyphWidth() / 2, x, y, m_fDepth, color, m_fScaleX, m_fScaleY);
    }
}

void RvText::DrawDoubleGlyphRight(uint16_t code, float x, float y, uint32_t color) {
    if (m_pFont) {
        // The right half starts at `half` and is `half` wide: for a 24-pixel glyph, 12 pixels from
        // column 12. It is drawn at `x` itself, not shifted by the left half.
        const int32_t half = GetFontGlyphWidth() / 2;
        m_pFont->DrawGlyph(code, half, half, x, y, m_fDepth, color, m_fScaleX, m_fScaleY);
    }
}

void RvText::DrawWideGlyph(uint16_t code, float x, float y, uint32_t color) {
    if (m_pFont) {
        m_pFont->DrawHashedGlyph(code, 0, GetFontGlyphWidth(), x, y, m_fDepth, color, m_fScaleX, m_fScaleY);
    }
}
