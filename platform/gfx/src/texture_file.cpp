// Textures made from image files held in memory.
#include "platform/gfx.h"
#include "platform/gfx_image.h"
#include "platform/gfx_texture_io.h"

#include <cstring>
#include <utility>
#include <vector>

namespace plat {
namespace {

// Copies one level, `rows` rows of `row_bytes` each, into the texture's level through a lock.
bool FillLevel(GfxTexture* texture, uint32_t level, const uint8_t* data, uint32_t rows, size_t row_bytes) {
    GfxLockedRect locked{};
    if (texture->LockRect(level, &locked, nullptr, 0) != kGfxOk)
        return false;
    auto* out = static_cast<uint8_t*>(locked.bits);
    // The source rows are packed, but the texture's pitch may be wider than row_bytes, so one
    // memcpy of the whole level would shift the rows after the first.
    for (uint32_t row = 0; row < rows; ++row)
        std::memcpy(out + size_t(row) * size_t(locked.pitch), data + row * row_bytes, row_bytes);
    return texture->UnlockRect(level) == kGfxOk;
}

} // namespace

// Makes the texture first and then fills it level by level. `*texture` is set only once the last
// level is in, so after a failure the caller finds null and has nothing to release.
GfxResult GfxCreateTextureFromDdsInMemory(GfxDevice* device, const void* bytes, size_t size, uint32_t usage,
                                          uint32_t pool, GfxTexture** texture) {
    if (!texture)
        return kGfxErrInvalidCall;
    *texture = nullptr;
    GfxImageDesc desc{};
    if (!device || !bytes || !GfxDdsParse(bytes, size, &desc, nullptr))
        return kGfxErrInvalidCall;
    // A DDS layout without a matching device format is expanded to four bytes per pixel. A8B8G8R8
    // words lie in little-endian memory as R, G, B, A, so these texels need no swap.
    const bool convert = desc.format == kGfxImageFmtUnknown;
    GfxTexture* made = nullptr;
    GfxResult result = device->CreateTexture(desc.width, desc.height, desc.level_count, usage,
                                             convert ? kGfxFmtA8B8G8R8 : desc.format, pool, &made, nullptr);
    if (GfxFailed(result))
        return result;
    const auto* image = static_cast<const uint8_t*>(bytes);
    const bool blocks = desc.pixel.kind == kGfxImageKindCompressed;
    std::vector<uint8_t> rgba;
    for (uint32_t i = 0; i < desc.level_count; ++i) {
        const GfxImageLevel& level = desc.levels[i];
        bool filled;
        if (convert) {
            rgba.resize(size_t(level.width) * level.height * 4);
            filled = GfxImageLevelToRgba8(desc, bytes, size, i, rgba.data()) &&
                     FillLevel(made, i, rgba.data(), level.height, size_t(level.width) * 4);
        } else {
            // Compressed levels are stored as rows of blocks four pixels high, with a partial
            // block counted as a full one: height 8 gives 2 rows, and heights 2 and 1 give 1. A
            // level of 32 bytes and height 8 is then copied as 2 rows of 16 bytes.
            const uint32_t rows = blocks ? (level.height + 3) / 4 : level.height;
            filled = FillLevel(made, i, image + level.offset, rows, level.size / rows);
        }
        if (!filled) {
            made->Release();
            return kGfxErrInvalidCall;
        }
    }
    *texture = made;
    return kGfxOk;
}

// `info` is cleared first and filled as soon as the header is understood, so it can describe the
// image even when creating or filling the texture fails later.
GfxResult GfxCreateTextureFromFileInMemory(GfxDevice* device, const void* bytes, size_t size, uint32_t usage,
                                           uint32_t pool, GfxImageInfo* info, GfxTexture** texture) {
    if (info)
        *info = GfxImageInfo{};
    if (!texture)
        return kGfxErrInvalidCall;
    *texture = nullptr;
    GfxImageInfo described{};
    if (!device || !bytes || !GfxImageGetInfo(bytes, size, &described, nullptr))
        return kGfxErrInvalidCall;
    if (info)
        *info = described;
    // DDS data takes its own path, which keeps the file's levels. Other images become a texture
    // with a single level.
    if (described.file_format == kGfxImageFileDds)
        return GfxCreateTextureFromDdsInMemory(device, bytes, size, usage, pool, texture);
    // The device's refusal comes before the work of decoding.
    GfxTexture* made = nullptr;
    GfxResult result = device->CreateTexture(described.width, described.height, 1, usage, described.format,
                                             pool, &made, nullptr);
    if (GfxFailed(result))
        return result;
    GfxRgbaImage image;
    // The texture was made with the size from the header, so a decoded image of another size is
    // refused: a larger one would be copied past the end of the level.
    if (!GfxImageDecode(bytes, size, &image, nullptr) || image.width != described.width ||
        image.height != described.height) {
        made->Release();
        return kGfxErrInvalidCall;
    }
    // R, G, B, A bytes to the little-endian 0xAARRGGBB words of A8R8G8B8: B, G, R, A.
    std::vector<uint8_t>& texels = image.pixels;
    // Swaps the first and third byte of each texel: the bytes 11 22 33 44 become 33 22 11 44,
    // which read as the word 0x44112233.
    for (size_t i = 0; i + 3 < texels.size(); i += 4)
        std::swap(texels[i], texels[i + 2]);
    if (!FillLevel(made, 0, texels.data(), image.height, size_t(image.width) * 4)) {
        made->Release();
        return kGfxErrInvalidCall;
    }
    *texture = made;
    return kGfxOk;
}

} // namespace plat
