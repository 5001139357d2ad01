/*
 * Checks that a window larger than the desktop area is shown scaled down while its client size
 * stays as asked. Each test starts a chosen backend through the fixture, sets a desktop area where
 * it needs one, creates windows and compares the client rectangle with the shown size, and on SDL
 * also with the native window. The area has to be set before a window is made, because the fit is
 * worked out at creation. Tear-down shuts the window system down, so no area or class reaches the
 * next test.
 */
#include "platform/window.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using plat::Window;
using plat::WindowBackend;

intptr_t QuietProc(Window* window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    return plat::DefWindowProc(window, message, wparam, lparam);
}

class WindowScaleTest : public ::testing::Test {
protected:
    void Start(WindowBackend backend) {
        // The last argument of 0 keeps a driver already set in the environment. This has to
        // precede the backend's start, when SDL picks its video driver.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        // SetWindowBackend refuses while a backend runs, so the old one goes first. This also lets
        // one test call Start twice.
        plat::ShutdownWindowSystem();
        ASSERT_TRUE(plat::SetWindowBackend(backend));
        // Starts the backend, and fails if the SDL one could not come up and the headless one took
        // its place.
        ASSERT_EQ(plat::ActiveWindowBackend(), backend);
        plat::WindowClass window_class{"ScaleTest", QuietProc, nullptr};
        ASSERT_TRUE(plat::RegisterWindowClass(&window_class));
    }
    void TearDown() override { plat::ShutdownWindowSystem(); }

    Window* Make(int width, int height) {
        return plat::CreateWindowEx(0, "ScaleTest", "scale", 0, 0, 0, width, height, nullptr, nullptr,
                                    nullptr, nullptr);
    }
};

struct FitCase {
    const char* what;
    uint32_t desktop_width, desktop_height;
    int width, height;
    int shown_width, shown_height;
};

// On SDL's offscreen driver: the native window takes the shown size, the client rectangle (what a
// device sizes its back buffer by) keeps the asked one.
TEST_F(WindowScaleTest, WindowsLargerThanTheDesktopAreShownScaledToFit) {
    // The smaller ratio decides. For 1600 x 300 on 800 x 600 the ratios are 0.5 and 2, giving 800
    // x 150; for 1000 x 1200 on 500 x 1000 they are 0.5 and 0.83, giving 500 x 600.
    const FitCase cases[] = {
        {"fits", 1920, 1080, 640, 480, 640, 480},
        {"exactly the desktop", 1920, 1080, 1920, 1080, 1920, 1080},
        {"portrait on a landscape desktop", 1920, 1080, 1080, 1920, 607, 1080},
        {"too wide only", 800, 600, 1600, 300, 800, 150},
        {"too tall only, width limits nothing", 2000, 960, 1080, 1920, 540, 960},
        {"both too large, width decides", 500, 1000, 1000, 1200, 500, 600},
    };
    Start(WindowBackend::kSdl);
    for (const FitCase& c : cases) {
        SCOPED_TRACE(c.what);
        plat::SetDesktopArea(c.desktop_width, c.desktop_height);
        Window* window = Make(c.width, c.height);
        ASSERT_NE(window, nullptr);
        plat::Rect client{};
        ASSERT_TRUE(plat::GetClientRect(window, &client));
        EXPECT_EQ(client.right, c.width);
        EXPECT_EQ(client.bottom, c.height);
        int32_t shown_width = 0, shown_height = 0;
        ASSERT_TRUE(plat::GetWindowShownSize(window, &shown_width, &shown_height));
        EXPECT_EQ(shown_width, c.shown_width);
        EXPECT_EQ(shown_height, c.shown_height);
        int native_width = 0, native_height = 0;
        SDL_GetWindowSize(static_cast<SDL_Window*>(plat::GetNativeWindow(window)), &native_width,
                          &native_height);
        EXPECT_EQ(native_width, c.shown_width);
        EXPECT_EQ(native_height, c.shown_height);
        EXPECT_TRUE(plat::DestroyWindow(window));
    }
}

TEST_F(WindowScaleTest, DesktopAreaComesFromTheBackendUnlessSetAndShutdownForgetsIt) {
    Start(WindowBackend::kSdl);
    uint32_t width = 0, height = 0;
    ASSERT_TRUE(plat::GetDesktopArea(&width, &height)) << "the offscreen driver reports a display";
    EXPECT_GT(width, 0u);
    EXPECT_GT(height, 0u);
    plat::SetDesktopArea(300, 200);
    ASSERT_TRUE(plat::GetDesktopArea(&width, &height));
    EXPECT_EQ(width, 300u);
    EXPECT_EQ(height, 200u);

    // Headless has no area of its own: nothing scales there until one is set.
    Start(WindowBackend::kHeadless);
    // The 300 x 200 set above is gone too, since Start shuts the system down first.
    EXPECT_FALSE(plat::GetDesktopArea(&width, &height));
    Window* window = Make(4000, 3000);
    ASSERT_NE(window, nullptr);
    int32_t shown_width = 0, shown_height = 0;
    ASSERT_TRUE(plat::GetWindowShownSize(window, &shown_width, &shown_height));
    EXPECT_EQ(shown_width, 4000);
    EXPECT_EQ(shown_height, 3000);
    EXPECT_FALSE(plat::GetWindowShownSize(nullptr, &shown_width, &shown_height));
}

// A scaled window that the display resizes keeps its client size; an unscaled one follows.
TEST_F(WindowScaleTest, ResizingAScaledWindowKeepsItsClientSize) {
    Start(WindowBackend::kSdl);
    plat::SetDesktopArea(400, 400);
    // Scaled by 0.5 to 100 x 400, so the resize to 50 x 200 below differs from the size it is
    // first shown at.
    Window* scaled = Make(200, 800);
    Window* plain = Make(100, 100);
    ASSERT_NE(scaled, nullptr);
    ASSERT_NE(plain, nullptr);
    SDL_SetWindowSize(static_cast<SDL_Window*>(plat::GetNativeWindow(scaled)), 50, 200);
    SDL_SetWindowSize(static_cast<SDL_Window*>(plat::GetNativeWindow(plain)), 120, 90);
    plat::Message message;
    // Pumps until nothing is left, so that the backend handles the resize events SDL has queued
    // before the sizes are read.
    while (plat::PeekMessage(&message, nullptr, 0, 0, plat::kPmRemove)) {
    }
    plat::Rect client{};
    int32_t shown_width = 0, shown_height = 0;
    ASSERT_TRUE(plat::GetClientRect(scaled, &client));
    ASSERT_TRUE(plat::GetWindowShownSize(scaled, &shown_width, &shown_height));
    // The client size stays at 200 x 800, and only the shown size follows the display.
    EXPECT_EQ(client.right, 200);
    EXPECT_EQ(client.bottom, 800);
    EXPECT_EQ(shown_width, 50);
    EXPECT_EQ(shown_height, 200);
    ASSERT_TRUE(plat::GetClientRect(plain, &client));
    EXPECT_EQ(client.right, 120);
    EXPECT_EQ(client.bottom, 90);
}

} // namespace
