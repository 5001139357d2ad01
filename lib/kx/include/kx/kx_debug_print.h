// kx debug text printer: characters queued at character-cell positions during a frame, drawn
// by one flush as textured quads from a 16 x 16 glyph sheet, in screen pixels, over everything.
//
// Contract
// - The caller owns the queue buffer (kxCalcDebugPrintBufferSize bytes for `max` characters);
//   the printer owns its vertex ring (six 28-byte pre-transformed vertices a character), its
//   pixel shader, its declaration and, without a caller texture, the built-in glyph sheet.
// - Character code c is cell (c mod 16, c div 16) of the sheet.
// - Colours are stored as 0xAARRGGBB; kxDebugSetColour takes 0xRRGGBBAA. After set-up the cell is
//   16 x 16 and the colour 0xFFC0C0C0.
// - A full queue drops further characters without an error. A flush whose characters do not fit
//   the rest of the ring draws from its start.
// - Before set-up (or after kxTermDebugPrint) printing queues nothing and a flush draws nothing.
// Main thread only; the printer's state is library-wide.
#pragma once

#include "platform/gfx.h"

#include <cstdint>

// Bytes of queue buffer for `max` characters: max x 21.
uint32_t kxCalcDebugPrintBufferSize(int32_t max);
// Sets the printer up over `buffer` for `max` characters, drawing from `font` (its 16 x 16
// cells), or from the built-in sheet when `font` is null. Answers the vertex ring, or null when
// the arguments, the ring, the sheet or the device objects could not be had (nothing is kept).
void* kxInitDebugPrint(void* buffer, int32_t max, plat::GfxTexture* font);
// Frees the ring and releases the declaration, the shader and the owned sheet.
void kxTermDebugPrint();

void kxDebugSetColour(uint32_t rgba);
void kxDebugSetCellSize(float width, float height);

// Queues `text` with its first character at cell (column, row). A row below 0 queues nothing;
// characters whose column is below 0 are skipped.
void kxDebugTextPrint(int32_t column, int32_t row, const char* text);
// Formats into a 128-byte buffer (cut to 127 characters), then prints as kxDebugTextPrint.
void kxDebugTextPrintf(int32_t column, int32_t row, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// Draws the queued characters and empties the queue.
void kxDebugFlush();

// ---- queries ------------------------------------------------------------------------------

// One queued character.
struct kxDebugPrintCell {
    float x, y, width, height; // pixels
    uint32_t colour;           // 0xAARRGGBB
    uint8_t code;
};

int32_t kxGetDebugPrintCount();
// Fills *cell with queued character `index`: 1, or 0 when there is no such character.
int kxGetDebugPrintCell(int32_t index, kxDebugPrintCell* cell);
// The colour (0xAARRGGBB) and cell size the next character is queued with.
uint32_t kxDebugGetColour();
void kxDebugGetCellSize(float* width, float* height);
// The ring's write offset in bytes and its capacity.
uint32_t kxGetDebugPrintRingOffset();
uint32_t kxGetDebugPrintRingSize();
// The built-in glyph sheet, a TGA file image, and its size in bytes.
const unsigned char* kxGetDebugFontImage();
uint32_t kxGetDebugFontImageSize();
