// GPU test fixture of the effect framework: a headless window with an OpenGL device set up for
// the model library (kxtest::KxDevice), the framework heaps (lwktest::ScopedHeaps) and the global
// device layer created on that device, with read-back helpers for render targets, the back
// buffer and render-target textures.
//
// Pixels are 0xAARRGGBB words, row by row from the top (alpha 0xFF on targets without alpha).
// The device layer is destroyed before the heaps and the model library's device go away.
#pragma once

#include "common/lwk_device.h"
#include "kx_device_testing.h"
#include "lwk_test_heap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace lwktest {

struct GpuOptions {
    uint32_t width = 64;
    uint32_t height = 64;
    uint32_t heap_bytes = 16u << 20; // the framework heaps' area
    bool create_device = true;       // LwkCreateDevice on the model library's device
    int multisample = 0;
};

// An image read back from the device.
struct GpuImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(uint32_t x, uint32_t y) const { return pixels.at(size_t(y) * width + x); }
};

// Each channel of `actual` within `tolerance` of `expected`.
inline ::testing::AssertionResult NearColor(uint32_t actual, uint32_t expected, uint32_t tolerance) {
    for (int shift = 0; shift < 32; shift += 8) {
        const int a = int((actual >> shift) & 0xFF);
        const int e = int((expected >> shift) & 0xFF);
        if (std::abs(a - e) > int(tolerance)) {
            char text[96];
            std::snprintf(text, sizeof(text), "0x%08X is not within %u of 0x%08X", actual, tolerance,
                          expected);
            return ::testing::AssertionFailure() << text;
        }
    }
    return ::testing::AssertionSuccess();
}

class GpuDevice {
public:
    explicit GpuDevice(const GpuOptions& options = GpuOptions())
        : kx(KxOptions(options)), heaps(options.heap_bytes) {
        if (plat::GfxFailed(kx.created) || !kx.device) {
            return;
        }
        if (options.create_device) {
            LwkCreateDevice(kx.device, options.width, options.height, options.multisample);
        }
        kx.ClearLog();
    }
    ~GpuDevice() { LwkDestroyDevice(); }
    GpuDevice(const GpuDevice&) = delete;
    GpuDevice& operator=(const GpuDevice&) = delete;

    // The device was made (and the device layer, when asked for).
    bool Ok() const { return !plat::GfxFailed(kx.created) && kx.device != nullptr; }
    plat::GfxDevice* Gfx() const { return kx.device; }
    LwkDirectXDevice* Lwk() const { return LwkGetDevice(); }

    // Clears render target 0 (and depth 1.0 when there is a depth surface) to the colour.
    void Clear(uint32_t color) {
        plat::GfxSurface* depth = nullptr;
        uint32_t flags = plat::kGfxClearTarget;
        if (!plat::GfxFailed(kx.device->GetDepthStencilSurface(&depth)) && depth) {
            flags |= plat::kGfxClearZBuffer;
            depth->Release();
        }
        kx.device->Clear(0, nullptr, flags, color, 1.0f, 0);
    }

    // Render target 0 as it is now.
    GpuImage ReadRenderTarget() const {
        GpuImage image;
        EXPECT_EQ(plat::GfxReadRenderTarget(kx.device, &image.pixels, &image.width, &image.height),
                  plat::kGfxOk);
        return image;
    }

    // The back buffer, whatever render target is set.
    GpuImage ReadBackBuffer() const {
        GpuImage image;
        plat::GfxSurface* back = nullptr;
        if (plat::GfxFailed(kx.device->GetBackBuffer(0, 0, plat::kGfxBackBufferTypeMono, &back)) || !back) {
            ADD_FAILURE() << "no back buffer";
            return image;
        }
        image = ReadSurface(back);
        back->Release();
        return image;
    }

    // Level 0 of a render-target texture.
    GpuImage ReadTexture(plat::GfxTexture* texture) const {
        GpuImage image;
        plat::GfxSurface* level = nullptr;
        if (!texture || plat::GfxFailed(texture->GetSurfaceLevel(0, &level)) || !level) {
            ADD_FAILURE() << "no level 0";
            return image;
        }
        image = ReadSurface(level);
        level->Release();
        return image;
    }

    // A 32-bit render-target surface through a system-memory copy (empty on failure).
    GpuImage ReadSurface(plat::GfxSurface* surface) const {
        GpuImage image;
        plat::GfxSurfaceDesc desc{};
        if (plat::GfxFailed(surface->GetDesc(&desc))) {
            ADD_FAILURE() << "GetDesc failed";
            return image;
        }
        plat::GfxSurface* copy = nullptr;
        if (plat::GfxFailed(kx.device->CreateOffscreenPlainSurface(
                desc.width, desc.height, desc.format, plat::kGfxPoolSystemMem, &copy, nullptr))) {
            ADD_FAILURE() << "no system-memory surface";
            return image;
        }
        plat::GfxLockedRect locked{};
        if (plat::GfxFailed(kx.device->GetRenderTargetData(surface, copy)) ||
            plat::GfxFailed(copy->LockRect(&locked, nullptr, plat::kGfxLockReadOnly))) {
            ADD_FAILURE() << "read-back failed";
            copy->Release();
            return image;
        }
        image.width = desc.width;
        image.height = desc.height;
        image.pixels.resize(size_t(desc.width) * desc.height);
        const bool opaque = desc.format == plat::kGfxFmtX8R8G8B8;
        for (uint32_t y = 0; y < desc.height; ++y) {
            const auto* row = static_cast<const uint8_t*>(locked.bits) + size_t(y) * uint32_t(locked.pitch);
            std::memcpy(&image.pixels[size_t(y) * desc.width], row, size_t(desc.width) * 4);
            if (opaque) {
                for (uint32_t x = 0; x < desc.width; ++x) {
                    image.pixels[size_t(y) * desc.width + x] |= 0xFF000000u;
                }
            }
        }
        copy->UnlockRect();
        copy->Release();
        return image;
    }

    kxtest::KxDevice kx;
    ScopedHeaps heaps;

private:
    static kxtest::DeviceOptions KxOptions(const GpuOptions& options) {
        kxtest::DeviceOptions o;
        o.backend = plat::GfxBackend::kOpenGl;
        o.width = options.width;
        o.height = options.height;
        return o;
    }
};

// Draws whatever stage 0 holds over pixels [x, x + w) x [y, y + h) of the target, point sampled
// by the caller's state, with white vertices.
inline void DrawQuad(plat::GfxDevice* device, float x, float y, float w, float h) {
    struct Vertex {
        float x, y, z, rhw;
        uint32_t color;
        float u, v;
    };
    static const plat::GfxVertexElement elements[] = {
        {0, 0, plat::kDeclTypeFloat4, 0, plat::kDeclUsagePositionT, 0},
        {0, 16, plat::kDeclTypeColor, 0, plat::kDeclUsageColor, 0},
        {0, 20, plat::kDeclTypeFloat2, 0, plat::kDeclUsageTexCoord, 0},
        plat::kGfxDeclEnd};
    plat::GfxVertexDeclaration* decl = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &decl), plat::kGfxOk);
    const float l = x - 0.5f, t = y - 0.5f, r = x + w - 0.5f, b = y + h - 0.5f;
    const Vertex quad[4] = {{l, t, 0, 1, 0xFFFFFFFFu, 0, 0},
                            {r, t, 0, 1, 0xFFFFFFFFu, 1, 0},
                            {l, b, 0, 1, 0xFFFFFFFFu, 0, 1},
                            {r, b, 0, 1, 0xFFFFFFFFu, 1, 1}};
    device->SetRenderState(plat::kRsZEnable, 0);
    device->SetVertexDeclaration(decl);
    EXPECT_EQ(device->DrawPrimitiveUP(plat::kGfxPtTriangleStrip, 2, quad, sizeof(Vertex)), plat::kGfxOk);
    device->SetVertexDeclaration(nullptr);
    decl->Release();
}

} // namespace lwktest
