// platform/gfx texture files: textures made from image files held in memory, and surfaces saved
// as image files.
//
// Contract
// - GfxCreateTextureFromFileInMemory makes a texture of the image's own width, height, level
//   count and format, as GfxImageGetInfo describes it (platform/gfx_image.h), with the usage and
//   pool given: a DDS image through GfxCreateTextureFromDdsInMemory (every level it holds, block
//   formats kept compressed), a PNG, TGA, BMP or JPEG image decoded into one A8R8G8B8 level.
//   `info` (may be null) receives the image's description whenever the header could be read,
//   even when the texture then cannot be made. On failure `*texture` is null and the answer is
//   kGfxErrInvalidCall (null arguments, an image that is refused or does not decode) or the
//   device's own answer to CreateTexture.
// - GfxSaveSurfaceToFile writes `rect` of the surface (null: the whole surface) to the host file
//   `path` as a BMP image (kGfxImageFileBmp only; GfxBmpWrite's layout, 32 bits a pixel).
//   Surfaces of formats A8R8G8B8 and X8R8G8B8 are saved (X8R8G8B8 with alpha 255). Render targets
//   and the back buffer, which cannot be locked, are read through GetRenderTargetData into a
//   system-memory surface of their size and format; other surfaces are locked read-only. The
//   answer is kGfxErrInvalidCall for null arguments, another file kind, a rectangle that is empty
//   or leaves the surface, or another format; kGfxFail when the file cannot be written; or the
//   device's own answer to the surface calls. A failed save leaves no file behind.
//
// Main thread only, like the device.
#pragma once

#include "platform/gfx.h"
#include "platform/gfx_image.h"

#include <cstddef>
#include <cstdint>

namespace plat {

GfxResult GfxCreateTextureFromFileInMemory(GfxDevice* device, const void* bytes, size_t size, uint32_t usage,
                                           uint32_t pool, GfxImageInfo* info, GfxTexture** texture);

GfxResult GfxSaveSurfaceToFile(const char* path, uint32_t file_format, GfxSurface* surface,
                               const GfxRect* rect);

} // namespace plat
