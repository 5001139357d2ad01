// Debug text outlets of the framework: text on screen in the basic font's character cells, and
// lines for the effect tool's console, sent over the environment's tool link. Main thread only;
// each call formats on its own stack.
#pragma once

#include <cstdint>

// Size of the formatting buffer; a longer text is cut to LWK_DEBUG_TEXT_SIZE - 1 bytes.
constexpr int LWK_DEBUG_TEXT_SIZE = 1024;

// Formats printf-style and sends the text as message LWK_PONTIVO_DEBUG_TEXT (the text, then four
// empty values) through the current environment's tool link; nothing without an environment or
// a link, or when the link's send buffer is full.
void LwkPontivoPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Formats the text and draws it unchanged (a "%" in the result is not read again) with the basic
// font at cell column, row and depth -1. Nothing is drawn before LwkInitDebugFont.
void LwkDebugPrint(int32_t column, int32_t row, const char* format, ...) __attribute__((format(printf, 3, 4)));
// The basic font's two-byte cells become (width x 2) x height, its one-byte cells width x height.
void LwkSetDebugFontSize(float width, float height);
// Renders the character chart with font id 0 at fixed pitch and height 32, makes it the basic
// font's one-byte sheet and sizes the cells 8 x 12. 1 on success; 0 when an object cannot be
// made, a font or sheet exists already, or the chart cannot be rendered (nothing is kept).
int LwkInitDebugFont();
// Destroys the basic font, the chart's texture list and its font; nothing when none was built.
void LwkExitDebugFont();
