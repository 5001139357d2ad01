/*
 * Each call becomes debug-text or primitive calls at once; nothing is kept here, but text drawing
 * leaves the shared size and colour at the defaults, not at the caller's earlier settings.
 */
#include "app/debug_draw.h"

#include "zerith/ze_debug_text.h"
#include "zerith/ze_prim.h"

#include <cmath>

namespace {

constexpr int32_t kCharUnits = 60;
constexpr int32_t kDefaultCharSize = 8;
constexpr uint32_t kDefaultColour = 0xFFFFFFFFu;

}  // namespace

void DebugDrawText(float x, float y, const char* text, uint32_t colour) {
    if (text == nullptr) {
        return;
    }
    ZeDebugSetCharSize(kCharUnits);
    ZeDebugSetColor(colour);
    // Passed through "%s" so a percent sign in the text is not taken as a format.
    ZeDebugPrintf(static_cast<int32_t>(x), static_cast<int32_t>(y), "%s", text);
    ZeDebugSetCharSize(kDefaultCharSize);
    ZeDebugSetColor(kDefaultColour);
}

void DebugDrawLine(float x1, float y1, float x2, float y2, uint32_t colour, float width) {
    const float dx = x2 - x1;
    const float dy = y2 - y1;
    const float length = std::sqrt(dx * dx + dy * dy);
    // Written as a negation so a NaN length is refused too.
    if (!(length > 0.0f)) {
        return;
    }
    // Half the width along the line's normal on each side.
    const float nx = -dy / length * width * 0.5f;
    const float ny = dx / length * width * 0.5f;
    // Strip order, both corners of one end first: (0,0) to (10,0), width 2, gives (0,1), (0,-1),
    // (10,1), (10,-1).
    const ZePrimVertexC quad[4] = {
        {x1 + nx, y1 + ny, 0.0f, colour},
        {x1 - nx, y1 - ny, 0.0f, colour},
        {x2 + nx, y2 + ny, 0.0f, colour},
        {x2 - nx, y2 - ny, 0.0f, colour},
    };
    ZeDrawTriStripC2(quad, 4, (colour >> 24) != 0xFFu ? 1 : 0);
}
