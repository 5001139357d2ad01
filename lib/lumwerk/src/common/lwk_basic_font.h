// The framework's built-in bitmap font for debug text: characters drawn from up to four sheet
// textures, one dynamic primitive per sheet, in screen pixels. Sheet 0 holds the one-byte
// characters 0x20 to 0x10F as a grid of 16 columns by 15 rows; sheets 1 to 3 hold the two-byte
// codes 0x8140-0x839F, 0x8890-0x8FFF and 0x9040-0x987F in 16 columns of 50, 91 and 100 rows.
//
// A byte from 0x20 to 0x7E is a one-byte character; any other byte (a line feed too) is the
// first of a two-byte code, and when the byte after it is the terminator the text ends there.
// Codes without a cell draw nothing and move the pen by one two-byte cell.
//
// There is at most one instance; every function does nothing (or answers 0) without it. Main
// thread only; the sheet textures must outlive the font.
#pragma once

#include <cstdint>

class LwTextureList;
struct LwkChunkHeader;

// One character's quad: x, y, u, v of the corners top left, bottom left, top right, bottom right.
struct LwkBasicFontQuad {
    float x[4];
    float y[4];
    float u[4];
    float v[4];
};

// 1 when it made the instance; 0 when one exists already or it cannot be allocated. A sheet may
// be null (its characters are then not drawn). A width chunk, when given, holds 96 byte widths
// of the characters 0x20 to 0x7F that centre narrow characters in their cells.
int LwkCreateBasicFont(LwTextureList* sheet0, LwTextureList* sheet1, LwTextureList* sheet2, LwTextureList* sheet3,
                       const LwkChunkHeader* widthChunk);
// 1 when an instance was deleted.
int LwkDestroyBasicFont();
// 1 while an instance exists whose sheets all got their primitive and texture state.
int LwkBasicFontIsReady();

// Formats the text (cut to 1,023 bytes) and draws it at (column x one-byte cell width, row x
// one-byte cell height) at the depth.
void LwkBasicFontPrint(float column, float row, float depth, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// Draws at (x, y) and depth moved by the matrix's translation (none for null).
void LwkBasicFontPrintAt(float x, float y, float depth, const float* matrix, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
// Draws the text wrapped into a box of width x height from (x, y): a line ends when the next
// one-byte cell would not fit, and no line starts whose cell would pass the box's height.
void LwkBasicFontPrintBox(float x, float y, float depth, float width, float height, const float* matrix,
                          const char* format, ...) __attribute__((format(printf, 7, 8)));
// Draws the text unformatted at pixel (x, y) with the current depth.
void LwkBasicFontDraw(const char* text, float x, float y);

void LwkBasicFontSetColor(uint32_t colour);
// Two-byte cells width x height, one-byte cells width / 2 x height.
void LwkBasicFontSetSize(float width, float height);
void LwkBasicFontSetDepth(float depth);
void LwkBasicFontSetNarrowCell(float width, float height);
void LwkBasicFontSetWideCell(float width, float height);
void LwkBasicFontSetSheets(LwTextureList* sheet0, LwTextureList* sheet1);
// 0 without an instance.
float LwkBasicFontGetNarrowWidth();
float LwkBasicFontGetNarrowHeight();
float LwkBasicFontGetWideWidth();
float LwkBasicFontGetWideHeight();
float LwkBasicFontGetSpacing();

// The quad a character gets at pen (x, y): the sheet (0 to 3), or -1 for a code without a cell.
// For the basic font's geometry without drawing; needs the instance.
int LwkBasicFontQuadOf(uint16_t code, float x, float y, LwkBasicFontQuad* out);
