// Debug drawing in the current render environment's 2D layout: text through the debug text at
// 60 layout units a character, lines as thin quads. Colours are 0xAARRGGBB. Main thread only.
#pragma once

#include <cstdint>

void DebugDrawText(float x, float y, const char* text, uint32_t colour);
// A line from (x1, y1) to (x2, y2) `width` units wide; nothing for a zero-length line.
void DebugDrawLine(float x1, float y1, float x2, float y2, uint32_t colour, float width);
