// platform/gfx effect and text-font interfaces.
//
// Contract
// - These are interfaces only: the layer makes no effect and no font. A caller that has one hands
//   it to whoever draws with it; reference counting is GfxUnknown's.
// - GfxEffect runs its passes between Begin and End: Begin answers the number of passes in
//   `passes`, each pass is drawn between BeginPass(pass) and EndPass.
// - GfxTextFont::DrawText draws `count` bytes of `text` (-1: up to its terminating zero) into
//   `rect` with the layout flags `format` and the colour `color` (0xAARRGGBB), and answers the
//   height of the drawn text in pixels, 0 when nothing was drawn.
//
// Main thread only, like the device.
#pragma once

#include "platform/gfx.h"

#include <cstdint>

namespace plat {

class GfxEffect : public GfxUnknown {
public:
    virtual GfxResult Begin(uint32_t* passes, uint32_t flags) = 0;
    virtual GfxResult BeginPass(uint32_t pass) = 0;
    virtual GfxResult EndPass() = 0;
    virtual GfxResult End() = 0;
};

class GfxTextFont : public GfxUnknown {
public:
    virtual int32_t DrawText(const char* text, int32_t count, GfxRect* rect, uint32_t format,
                             uint32_t color) = 0;
};

} // namespace plat
