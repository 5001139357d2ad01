// PNG and TGA file images through stb_image (whose code lives in libstb).
#include "platform/gfx_image.h"

#include <stb_image.h>

#include <climits>
#include <cstring>

namespace plat {
namespace {

bool Fail(const char** reason, const char* text) {
    if (reason) {
        *reason = text;
    }
    return false;
}

bool FailDecode(const char** reason) {
    const char* text = stbi_failure_reason();
    return Fail(reason, text ? text : "image data could not be decoded");
}

bool IsPng(const uint8_t* b, size_t size) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return size >= sizeof kSignature && std::memcmp(b, kSignature, sizeof kSignature) == 0;
}

// TGA has no signature: the header's colour-map type, image type and depths must make sense.
bool IsTga(const uint8_t* b, size_t size) {
    if (size < 18) {
        return false;
    }
    const uint8_t map_type = b[1];
    const uint8_t image_type = b[2];
    const uint8_t map_depth = b[7];
    const uint32_t width = uint32_t(b[12] | b[13] << 8);
    const uint32_t height = uint32_t(b[14] | b[15] << 8);
    const uint8_t depth = b[16];
    if (width == 0 || height == 0) {
        return false;
    }
    if (map_type == 1) {
        const bool mapped = image_type == 1 || image_type == 9;
        const bool map_depth_ok =
            map_depth == 8 || map_depth == 15 || map_depth == 16 || map_depth == 24 || map_depth == 32;
        return mapped && map_depth_ok && (depth == 8 || depth == 16);
    }
    if (map_type != 0) {
        return false;
    }
    const bool truecolour = image_type == 2 || image_type == 3 || image_type == 10 || image_type == 11;
    return truecolour && (depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32);
}

} // namespace

bool GfxImageDecodePngTga(const void* bytes, size_t size, GfxRgbaImage* out, const char** reason) {
    if (!out) {
        return Fail(reason, "no output");
    }
    *out = GfxRgbaImage{};
    const uint8_t* b = static_cast<const uint8_t*>(bytes);
    if (!b || !(IsPng(b, size) || IsTga(b, size))) {
        return Fail(reason, "not a PNG or TGA image");
    }
    if (size > size_t(INT_MAX)) {
        return Fail(reason, "image too large");
    }
    int width = 0;
    int height = 0;
    int channels = 0;
    if (!stbi_info_from_memory(b, int(size), &width, &height, &channels)) {
        return FailDecode(reason);
    }
    if (width <= 0 || height <= 0 || uint32_t(width) > kGfxImageMaxSide ||
        uint32_t(height) > kGfxImageMaxSide) {
        return Fail(reason, "width or height too large");
    }
    stbi_uc* pixels = stbi_load_from_memory(b, int(size), &width, &height, &channels, 4);
    if (!pixels) {
        return FailDecode(reason);
    }
    out->width = uint32_t(width);
    out->height = uint32_t(height);
    out->pixels.assign(pixels, pixels + size_t(width) * size_t(height) * 4);
    stbi_image_free(pixels);
    return true;
}

} // namespace plat
