// A device on a window that the window layer scaled down to fit the desktop.
#include "gfx_testing.h"

#include <SDL2/SDL.h>

namespace {

using namespace plat;

TEST(GlDeviceOnScaledWindow, BackBufferKeepsTheClientSizeAndPresentShowsIt) {
    // The final 0 leaves a driver already set in the environment alone; the variable has to be in
    // place before SDL starts its video subsystem.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    ShutdownWindowSystem();
    ASSERT_TRUE(SetWindowBackend(WindowBackend::kSdl));
    ASSERT_EQ(ActiveWindowBackend(), WindowBackend::kSdl);
    // The height is the tighter limit for a 64 x 128 window: 50 / 128 = 0.390625, and 64 x
    // 0.390625 = 25, so it is shown at 25 x 50.
    SetDesktopArea(100, 50);
    WindowClass window_class{"GfxScaled", gfxtest::QuietProc, nullptr};
    ASSERT_TRUE(RegisterWindowClass(&window_class));
    Window* window =
        CreateWindowEx(0, "GfxScaled", "scaled", 0, 0, 0, 64, 128, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    int32_t shown_width = 0, shown_height = 0;
    ASSERT_TRUE(GetWindowShownSize(window, &shown_width, &shown_height));
    ASSERT_EQ(shown_width, 25);
    ASSERT_EQ(shown_height, 50);

    GfxSystem* system = GfxCreateWithBackend(kGfxSdkVersion, GfxBackend::kOpenGl);
    // The back buffer size stays zero here; CreateDevice writes the size it chose back into
    // params, which is checked below.
    GfxPresentParams params{};
    params.windowed = 1;
    params.swap_effect = kGfxSwapEffectDiscard;
    GfxDevice* device = nullptr;
    ASSERT_EQ(
        system->CreateDevice(0, kGfxDevTypeHal, window, kGfxCreateHardwareVertexProcessing, &params, &device),
        kGfxOk);
    EXPECT_EQ(params.back_buffer_width, 64u);
    EXPECT_EQ(params.back_buffer_height, 128u);
    GfxSurface* back = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, kGfxBackBufferTypeMono, &back), kGfxOk);
    GfxSurfaceDesc desc{};
    ASSERT_EQ(back->GetDesc(&desc), kGfxOk);
    EXPECT_EQ(desc.width, 64u);
    EXPECT_EQ(desc.height, 128u);
    back->Release();

    int drawable_width = 0, drawable_height = 0;
    // The native drawable has the shown size, so Present has to scale the 64 x 128 image down to
    // 25 x 50.
    SDL_GL_GetDrawableSize(static_cast<SDL_Window*>(GetNativeWindow(window)), &drawable_width,
                           &drawable_height);
    EXPECT_EQ(drawable_width, 25);
    EXPECT_EQ(drawable_height, 50);

    // Two different colours, so the second pass cannot succeed on pixels left over from the first.
    for (uint32_t colour : {0xFF204060u, 0xFF806040u}) {
        ASSERT_EQ(device->Clear(0, nullptr, kGfxClearTarget, colour, 1.0f, 0), kGfxOk);
        ASSERT_EQ(device->BeginScene(), kGfxOk);
        ASSERT_EQ(device->EndScene(), kGfxOk);
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), kGfxOk);
        std::vector<uint32_t> pixels;
        uint32_t w = 0, h = 0;
        ASSERT_EQ(GfxReadRenderTarget(device, &pixels, &w, &h), kGfxOk);
        EXPECT_EQ(w, 64u);
        EXPECT_EQ(h, 128u);
        ASSERT_EQ(pixels.size(), 64u * 128u);
        // The first and last pixels are opposite corners: a clear limited to the 25 x 50 shown
        // area would miss the last one.
        EXPECT_EQ(pixels.front(), colour);
        EXPECT_EQ(pixels.back(), colour);
    }
    // The device goes before the window system because it draws into a window that the latter
    // owns.
    device->Release();
    system->Release();
    ShutdownWindowSystem();
}

} // namespace
