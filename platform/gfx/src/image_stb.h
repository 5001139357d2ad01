// The stb_image calls behind GfxImageDecode and GfxImageGetInfo (stb_image_loader.cpp). Callers
// have told the file kind and checked its structure first: these read whatever stb_image reads.
#pragma once

#include "platform/gfx_image.h"

#include <cstddef>
#include <cstdint>

namespace plat {
namespace image_stb {

// The image's size from its header; refuses sides of 0 or above kGfxImageMaxSide.
bool Info(const uint8_t* bytes, size_t size, uint32_t* width, uint32_t* height, const char** reason);
// Decodes to RGBA8 rows from the top. On failure leaves `out` empty.
bool Load(const uint8_t* bytes, size_t size, GfxRgbaImage* out, const char** reason);

} // namespace image_stb
} // namespace plat
