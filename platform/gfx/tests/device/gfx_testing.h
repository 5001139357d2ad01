// Test helpers: a window and a device on it.
#pragma once

#include "platform/gfx.h"
#include "platform/window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace gfxtest {

// Leaves each message to the default handling, so the tests' window adds no behaviour of its own.
inline intptr_t QuietProc(plat::Window* window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    return plat::DefWindowProc(window, message, wparam, lparam);
}

// A window of the given backend and a device of the given kind on it, width x height, X8R8G8B8
// with a D24S8 depth buffer.
class DeviceFixture {
public:
    // A constructor cannot return a result, so CreateDevice's is kept in `result`. Tests must
    // check it before they use `device`.
    DeviceFixture(plat::GfxBackend kind, plat::WindowBackend window_backend, uint32_t width = 64,
                  uint32_t height = 32) {
        // The last argument 0 keeps a value that is already in the environment, so a run can
        // choose another video driver.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        // Ends whatever window system is still up before the backend is chosen, so a fixture does
        // not depend on the one before it.
        plat::ShutdownWindowSystem();
        plat::SetWindowBackend(window_backend);
        plat::WindowClass window_class{"GfxTest", QuietProc, nullptr};
        plat::RegisterWindowClass(&window_class);
        window = plat::CreateWindowEx(0, "GfxTest", "gfx", 0, 0, 0, int(width), int(height), nullptr, nullptr,
                                      nullptr, nullptr);
        system = plat::GfxCreateWithBackend(plat::kGfxSdkVersion, kind);
        params = plat::GfxPresentParams{};
        // The back buffer's size, format and count stay zero here; CreateDevice gets `params` by
        // pointer and writes the real values into it.
        params.windowed = 1;
        params.swap_effect = plat::kGfxSwapEffectDiscard;
        params.enable_auto_depth_stencil = 1;
        params.auto_depth_stencil_format = plat::kGfxFmtD24S8;
        params.presentation_interval = plat::kGfxPresentIntervalOne;
        result = system->CreateDevice(0, plat::kGfxDevTypeHal, window,
                                      plat::kGfxCreateHardwareVertexProcessing, &params, &device);
    }
    // Releases in the reverse order of creation: the device goes before the system that made it,
    // and both before the window they were created on.
    ~DeviceFixture() {
        if (device)
            device->Release();
        system->Release();
        plat::ShutdownWindowSystem();
    }

    // Pixels of the current render target 0 as 0xAARRGGBB words, row by row from the top. The size
    // is dropped, so the caller has to know the width to index them.
    std::vector<uint32_t> Pixels() {
        std::vector<uint32_t> pixels;
        uint32_t w = 0, h = 0;
        EXPECT_EQ(plat::GfxReadRenderTarget(device, &pixels, &w, &h), plat::kGfxOk);
        return pixels;
    }

    plat::Window* window = nullptr;
    plat::GfxSystem* system = nullptr;
    plat::GfxDevice* device = nullptr;
    plat::GfxPresentParams params{};
    plat::GfxResult result = 0;
};

// Pre-transformed, coloured vertex (user format 0 of the model library).
struct ScreenVertex {
    float x, y, z, rhw;
    uint32_t color;
};
// The same with texture coordinates.
struct TexturedVertex {
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};

// The array is static, so the pointer stays valid after the return. The offsets must follow
// ScreenVertex: four floats fill bytes 0 to 15 and the colour starts at 16.
inline const plat::GfxVertexElement* ScreenDecl() {
    static const plat::GfxVertexElement elements[] = {
        {0, 0, plat::kDeclTypeFloat4, 0, plat::kDeclUsagePositionT, 0},
        {0, 16, plat::kDeclTypeColor, 0, plat::kDeclUsageColor, 0},
        plat::kGfxDeclEnd};
    return elements;
}

// Must follow TexturedVertex: u and v come after the colour, at byte 20, for a vertex of 28 bytes.
inline const plat::GfxVertexElement* TexturedDecl() {
    static const plat::GfxVertexElement elements[] = {
        {0, 0, plat::kDeclTypeFloat4, 0, plat::kDeclUsagePositionT, 0},
        {0, 16, plat::kDeclTypeColor, 0, plat::kDeclUsageColor, 0},
        {0, 20, plat::kDeclTypeFloat2, 0, plat::kDeclUsageTexCoord, 0},
        plat::kGfxDeclEnd};
    return elements;
}

// Two triangles covering pixels [x0, x1) x [y0, y1), corners on pixel edges.
inline void Quad(ScreenVertex* out, float x0, float y0, float x1, float y1, uint32_t color) {
    // Pixel centres lie on whole coordinates, so a pixel's edge is half a unit before it: x0 = 4
    // and x1 = 12 give 3.5 to 11.5, which covers the centres 4 to 11.
    const float l = x0 - 0.5f, t = y0 - 0.5f, r = x1 - 0.5f, b = y1 - 0.5f;
    // Both triangles run clockwise on screen, so they survive kGfxCullCcw. `out` needs room for
    // six vertices, whose z is 0 until a caller changes it.
    const ScreenVertex v[6] = {{l, t, 0, 1, color}, {r, t, 0, 1, color}, {l, b, 0, 1, color},
                               {r, t, 0, 1, color}, {r, b, 0, 1, color}, {l, b, 0, 1, color}};
    std::copy(v, v + 6, out);
}

} // namespace gfxtest
