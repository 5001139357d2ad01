// Surfaces saved as image files.
#include "platform/gfx_texture_io.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace plat {
namespace {

// Copies `area` of a locked surface of `format` into 0xAARRGGBB words, rows from the top.
void CopyArea(const GfxLockedRect& locked, uint32_t format, const GfxRect& area, std::vector<uint32_t>* out) {
    const uint32_t width = uint32_t(area.right - area.left);
    const uint32_t height = uint32_t(area.bottom - area.top);
    out->resize(size_t(width) * height);
    // The top byte of an X8R8G8B8 word carries no meaning, so it is forced to 0xFF: 0x00336699
    // comes out as 0xFF336699. For A8R8G8B8 the mask is 0 and the stored alpha stays.
    const uint32_t alpha = format == kGfxFmtX8R8G8B8 ? 0xFF000000u : 0u;
    for (uint32_t y = 0; y < height; ++y) {
        // Rows are stepped by the lock's pitch, which may be larger than width * 4, while the
        // output is packed with no gaps.
        const auto* row = static_cast<const uint8_t*>(locked.bits) + size_t(y) * uint32_t(locked.pitch);
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t word;
            std::memcpy(&word, row + size_t(x) * 4, 4);
            (*out)[size_t(y) * width + x] = word | alpha;
        }
    }
}

// Reads `area` of a surface that can be locked.
GfxResult ReadLocked(GfxSurface* surface, uint32_t format, const GfxRect& area, std::vector<uint32_t>* out) {
    GfxLockedRect locked{};
    // The lock is given the area itself, so `bits` points at the area's top left pixel. That is
    // why CopyArea counts from 0 and never adds area.left or area.top.
    GfxResult result = surface->LockRect(&locked, &area, kGfxLockReadOnly);
    if (GfxFailed(result))
        return result;
    CopyArea(locked, format, area, out);
    return surface->UnlockRect();
}

// Reads `area` of a render target or back buffer through a system-memory copy.
GfxResult ReadRenderTarget(GfxSurface* surface, const GfxSurfaceDesc& desc, const GfxRect& area,
                           std::vector<uint32_t>* out) {
    GfxDevice* device = nullptr;
    GfxResult result = surface->GetDevice(&device);
    if (GfxFailed(result))
        return result;
    GfxSurface* copy = nullptr;
    // The copy takes the whole size and format of the surface, since GetRenderTargetData transfers
    // a full surface. The area is applied afterwards, when the copy is locked.
    result = device->CreateOffscreenPlainSurface(desc.width, desc.height, desc.format, kGfxPoolSystemMem,
                                                 &copy, nullptr);
    // Each step runs only if the one before succeeded, and a failure still falls through to the
    // releases below, so neither the copy nor the device reference leaks.
    if (!GfxFailed(result))
        result = device->GetRenderTargetData(surface, copy);
    if (!GfxFailed(result))
        result = ReadLocked(copy, desc.format, area, out);
    if (copy)
        copy->Release();
    device->Release();
    return result;
}

// Succeeds only if both the write and the close do: buffered bytes may reach the disk as late as
// fclose, so a full disk can show up there. On failure the partial file is removed.
bool WriteFile(const char* path, const std::vector<uint8_t>& bytes) {
    std::FILE* file = std::fopen(path, "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const bool closed = std::fclose(file) == 0;
    if (written && closed)
        return true;
    std::remove(path);
    return false;
}

} // namespace

// The file is opened last, after the pixels are read and encoded, so a refused argument or a
// failed read leaves a file already at `path` untouched.
GfxResult GfxSaveSurfaceToFile(const char* path, uint32_t file_format, GfxSurface* surface,
                               const GfxRect* rect) {
    if (!path || !*path || !surface || file_format != kGfxImageFileBmp)
        return kGfxErrInvalidCall;
    GfxSurfaceDesc desc{};
    GfxResult result = surface->GetDesc(&desc);
    if (GfxFailed(result))
        return result;
    if (desc.format != kGfxFmtA8R8G8B8 && desc.format != kGfxFmtX8R8G8B8)
        return kGfxErrInvalidCall;
    const GfxRect area = rect ? *rect : GfxRect{0, 0, int32_t(desc.width), int32_t(desc.height)};
    // The signs are checked before the casts to unsigned. The right and bottom edges are
    // exclusive: on a surface 64 wide, right = 64 passes and 65 is refused, as is an empty area.
    if (area.left < 0 || area.top < 0 || area.left >= area.right || area.top >= area.bottom ||
        uint32_t(area.right) > desc.width || uint32_t(area.bottom) > desc.height)
        return kGfxErrInvalidCall;
    std::vector<uint32_t> pixels;
    // A render target's own memory does not follow what is drawn into it: read it back.
    result = (desc.usage & kGfxUsageRenderTarget) ? ReadRenderTarget(surface, desc, area, &pixels)
                                                  : ReadLocked(surface, desc.format, area, &pixels);
    if (GfxFailed(result))
        return result;
    const uint32_t width = uint32_t(area.right - area.left);
    const uint32_t height = uint32_t(area.bottom - area.top);
    std::vector<uint8_t> bmp;
    if (!GfxBmpWrite(width, height, pixels.data(), width, &bmp))
        return kGfxErrInvalidCall;
    return WriteFile(path, bmp) ? kGfxOk : kGfxFail;
}

} // namespace plat
