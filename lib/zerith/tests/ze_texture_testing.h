// Test helpers of the texture tests: a headless window with a device, the model library on it and
// the rendering library started over a small work area, and DDS images to load.
#pragma once

#include "kx/kx_dynvb.h"
#include "kx/kx_state.h"
#include "oxmere/ox_heap.h"
#include "platform/gfx.h"
#include "platform/gfx_image.h"
#include "platform/window.h"
#include "zerith/ze_system.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace zetest {

using namespace plat;

inline intptr_t QuietProc(Window* window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    return DefWindowProc(window, message, wparam, lparam);
}

// The device (64 x 32, X8R8G8B8 with D24S8 depth) and the library up on it; everything is taken
// down again in reverse order.
class ZeLibrary {
public:
    // Brings things up in dependency order: window, graphics system, device, model library with
    // its vertex buffer, then the rendering library in its work area. Nothing here asserts; a test
    // reads created and init_result to learn how far it got.
    explicit ZeLibrary(GfxBackend backend = GfxBackend::kOpenGl, uint32_t width = 64, uint32_t height = 32) {
        // The zero keeps a value the environment already set, so a run can still choose another
        // video driver.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        ShutdownWindowSystem();
        SetWindowBackend(WindowBackend::kHeadless);
        WindowClass window_class{"ZeTest", QuietProc, nullptr};
        RegisterWindowClass(&window_class);
        window = CreateWindowEx(0, "ZeTest", "ze", 0, 0, 0, int(width), int(height), nullptr, nullptr,
                                nullptr, nullptr);
        system = GfxCreateWithBackend(kGfxSdkVersion, backend);
        params.windowed = 1;
        params.swap_effect = kGfxSwapEffectDiscard;
        params.enable_auto_depth_stencil = 1;
        params.auto_depth_stencil_format = kGfxFmtD24S8;
        created = system->CreateDevice(0, kGfxDevTypeHal, window, kGfxCreateHardwareVertexProcessing, &params,
                                       &device);
        // An early return leaves work null and init_result at -1, so the destructor skips
        // ZeShutdown and still releases the graphics system.
        if (GfxFailed(created))
            return;
        kxInitDevice(device, &params, 4, 4);
        device->CreateVertexBuffer(1 << 20, kGfxUsageDynamic, 0, kGfxPoolDefault, &dynamic, nullptr);
        // The size given here has to match the one the buffer was created with, 1 << 20 bytes in
        // both calls.
        kxSetDynamicBuffer(dynamic, 1 << 20);

        config = ZeSystemConfig{};
        config.frame_rate = 59.94f;
        config.display_width = width;
        config.display_height = height;
        config.texture_heap_size = 4 << 20;
        config.entry_work_size = 64 << 10;
        config.graphics_heap_size = 1 << 20;
        config.debug_char_capacity = 64;
        config.debug_format_size = 256;
        config.prim_work_size = 64 << 10;
        // ZeGetWorkAreaSize reads the config, so the sizes above have to be set before this call.
        // The block stays owned by this object and has to outlive the library.
        work = OxHeapAllocAligned(ZeGetWorkAreaSize(&config), 64);
        init_result = ZeInit(nullptr, window, nullptr, &config, work);
    }
    ~ZeLibrary() {
        // The library goes down before its memory is freed, because ZeInit was given this block to
        // work in.
        if (work) {
            ZeShutdown();
            OxHeapFree(work);
        }
        if (device) {
            // The model library was handed the buffer through kxSetDynamicBuffer, so it is made to
            // forget it before the reference is dropped below.
            kxForgetDynamicBuffer();
            kxShutdownDevice();
        }
        if (dynamic)
            dynamic->Release();
        if (device)
            device->Release();
        system->Release();
        ShutdownWindowSystem();
    }
    // A copy would hold the same pointers and release them a second time.
    ZeLibrary(const ZeLibrary&) = delete;
    ZeLibrary& operator=(const ZeLibrary&) = delete;

    // Render target 0 as 0xAARRGGBB words.
    std::vector<uint32_t> Pixels() const {
        std::vector<uint32_t> pixels;
        EXPECT_EQ(GfxReadRenderTarget(device, &pixels, nullptr, nullptr), kGfxOk);
        return pixels;
    }
    // The top level of a render-target texture, read through a system-memory copy.
    std::vector<uint32_t> TexturePixels(GfxTexture* texture) const {
        std::vector<uint32_t> pixels;
        GfxSurface* level = nullptr;
        GfxSurfaceDesc desc{};
        if (!texture || texture->GetSurfaceLevel(0, &level) != kGfxOk) {
            ADD_FAILURE() << "no texture level";
            return pixels;
        }
        level->GetDesc(&desc);
        GfxSurface* copy = nullptr;
        EXPECT_EQ(device->CreateOffscreenPlainSurface(desc.width, desc.height, desc.format, kGfxPoolSystemMem,
                                                      &copy, nullptr),
                  kGfxOk);
        EXPECT_EQ(device->GetRenderTargetData(level, copy), kGfxOk);
        GfxLockedRect locked{};
        EXPECT_EQ(copy->LockRect(&locked, nullptr, kGfxLockReadOnly), kGfxOk);
        // The pitch is in bytes and may exceed the row width, so it is divided by 4 to step in
        // 32-bit words: with a pitch of 256, pixel 3 of row 2 is word 2 * 256 / 4 + 3 = 131. This
        // holds only for formats of 32 bits per pixel. The X byte of X8R8G8B8 carries no alpha, so
        // it is forced to FF to compare with opaque colours.
        for (uint32_t y = 0; y < desc.height; ++y)
            for (uint32_t x = 0; x < desc.width; ++x)
                pixels.push_back(
                    static_cast<const uint32_t*>(locked.bits)[size_t(y) * uint32_t(locked.pitch) / 4 + x] |
                    (desc.format == kGfxFmtX8R8G8B8 ? 0xFF000000u : 0u));
        copy->UnlockRect();
        copy->Release();
        level->Release();
        return pixels;
    }

    Window* window = nullptr;
    GfxSystem* system = nullptr;
    GfxDevice* device = nullptr;
    GfxVertexBuffer* dynamic = nullptr;
    GfxPresentParams params{};
    GfxResult created = kGfxFail;
    ZeSystemConfig config{};
    void* work = nullptr;
    int init_result = -1;
};

// A width x height A8R8G8B8 DDS image filled with `color` (0xAARRGGBB), with `levels` levels.
inline std::vector<uint8_t> SolidDds(uint32_t width, uint32_t height, uint32_t color, uint32_t levels = 1) {
    GfxImagePixelFormat pixel{};
    GfxImagePixelFormatOf(kGfxImageFmtA8R8G8B8, &pixel);
    std::vector<uint32_t> texels;
    uint32_t w = width, h = height;
    for (uint32_t i = 0; i < levels; ++i) {
        // Levels are stored one after another, largest first, each side halving down to no less
        // than 1. For 4 x 2 with 3 levels that is 8 + 2 + 1 = 11 texels, 44 bytes.
        texels.insert(texels.end(), size_t(w) * h, color);
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    std::vector<uint8_t> out;
    EXPECT_TRUE(GfxDdsWrite(width, height, levels, pixel, texels.data(), texels.size() * 4, &out, nullptr));
    return out;
}

} // namespace zetest
