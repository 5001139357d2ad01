// Decoding through stb_image (whose code lives in libstb).
#include "image_stb.h"

#include <stb_image.h>

#include <climits>

namespace plat {
namespace image_stb {
namespace {

bool Fail(const char** reason, const char* text) {
    if (reason) {
        *reason = text;
    }
    return false;
}

// Must be called straight after the failed stb_image call, since the library keeps only its latest
// reason.
bool FailDecode(const char** reason) {
    const char* text = stbi_failure_reason();
    return Fail(reason, text ? text : "image data could not be decoded");
}

} // namespace

bool Info(const uint8_t* bytes, size_t size, uint32_t* width, uint32_t* height, const char** reason) {
    // stb_image takes the length as an int. Load relies on this test for its own cast.
    if (size > size_t(INT_MAX)) {
        return Fail(reason, "image too large");
    }
    int w = 0;
    int h = 0;
    int channels = 0;
    if (!stbi_info_from_memory(bytes, int(size), &w, &h, &channels)) {
        return FailDecode(reason);
    }
    // The sign is tested first, because a negative side cast to uint32_t would become a huge
    // number.
    if (w <= 0 || h <= 0 || uint32_t(w) > kGfxImageMaxSide || uint32_t(h) > kGfxImageMaxSide) {
        return Fail(reason, "width or height too large");
    }
    *width = uint32_t(w);
    *height = uint32_t(h);
    return true;
}

bool Load(const uint8_t* bytes, size_t size, GfxRgbaImage* out, const char** reason) {
    *out = GfxRgbaImage{};
    uint32_t expect_width = 0;
    uint32_t expect_height = 0;
    // Checking the header first turns away oversized images before stb_image allocates their
    // pixels.
    if (!Info(bytes, size, &expect_width, &expect_height, reason)) {
        return false;
    }
    int width = 0;
    int height = 0;
    int channels = 0;
    // The final 4 asks for RGBA whatever the file holds; channels receives the file's own count
    // and is not used.
    stbi_uc* pixels = stbi_load_from_memory(bytes, int(size), &width, &height, &channels, 4);
    if (!pixels) {
        return FailDecode(reason);
    }
    if (uint32_t(width) != expect_width || uint32_t(height) != expect_height) {
        stbi_image_free(pixels);
        return Fail(reason, "image size differs from its header");
    }
    out->width = uint32_t(width);
    out->height = uint32_t(height);
    // Copies the pixels, because stb_image's buffer must go back through stbi_image_free.
    out->pixels.assign(pixels, pixels + size_t(width) * size_t(height) * 4);
    stbi_image_free(pixels);
    return true;
}

} // namespace image_stb
} // namespace plat
