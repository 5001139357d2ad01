// The rendering library's debug text: formatted lines on a character grid over the picture, a
// colour and cell size that callers push and pop around their own output, and a formatted print
// to the debug output. The model library's debug-text printer draws the glyphs.
//
// Contract
// - Set-up stores the character buffer (handed to the printer) and the format buffer; printing
//   is enabled only when both were given. Printing while disabled or before set-up does nothing.
// - The colour (0xAARRGGBB, start 0xFFFFFFFF) and the cell size (start 12 x 12) reach the printer
//   only through the setters; set-up leaves the printer at its own start values.
// - Pushed states live in the per-frame work area: the stack is emptied at every frame begin, and
//   a state left pushed at frame end is reported (error 86).
// - The origin and scale pairs are stored for callers; the library's printing does not read them.
// Main thread only.
#pragma once

#include <cstdint>

// A node of the state stack (from the per-frame work area).
struct ZeDebugTextState {
    ZeDebugTextState* next;
    uint32_t colour;
    int32_t char_width;
    int32_t char_height;
};

// Shuts an earlier set-up down first, then stores the buffers (a size counts only with its
// buffer); with both buffers, sets the printer up over the character buffer for `char_capacity`
// characters and enables printing.
void ZeDebugTextSetup(void* char_buffer, void* format_buffer, int32_t char_size, int32_t format_size,
                      int32_t char_capacity);
// Shuts the printer down and clears the state (printing disabled).
void ZeDebugTextShutdown();
// Clears the state without touching the printer; the origin becomes (0, 0), the scale (1, 1).
// Answers 1.
int ZeDebugTextReset();
// Hands the frame's text to the printer for drawing.
void ZeDebugTextFlush();
// Frame begin: empties the state stack (its nodes go with the work area).
void ZeDebugTextClearStack();
// 1 when a pushed state is still on the stack, else 0.
int ZeDebugTextStackInUse();

void ZeDebugEnable();
void ZeDebugDisable();
int ZeDebugIsEnabled();

// Formats into the format buffer (cut to its size - 1) and prints at column x / character width,
// row y / character height (integer divisions). Always 0.
int ZeDebugPrintf(int32_t x, int32_t y, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;
// Formats (at most 4,095 characters) and writes the text to the debug output.
void ZeDebugOutputf(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

void ZeDebugSetColor(uint32_t argb);
uint32_t ZeDebugGetColor();
void ZeDebugSetCharWidth(int32_t width);
void ZeDebugSetCharHeight(int32_t height);
void ZeDebugSetCharSize(int32_t size);
int32_t ZeDebugGetCharWidth();
int32_t ZeDebugGetCharHeight();
// The third cell metric (12); it has no setter.
int32_t ZeDebugGetCharMetric();

// Pushes {colour, width, height}: 1, or 0 with error 84 when the work area is full.
int ZeDebugPushState();
// Pops and re-applies colour, width and height through the setters: 1, or 0 with error 85 when
// the stack is empty.
int ZeDebugPopState();

void ZeDebugSetOrigin(float x, float y);
void ZeDebugGetOrigin(float* x, float* y);
void ZeDebugSetScale(float x, float y);
void ZeDebugGetScale(float* x, float* y);
