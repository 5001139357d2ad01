// The rendering application class: its configuration defaults, start-up with the game's values,
// the library's frame steps inside the loop, Alt+Enter, the clear colour and full-screen start.
#include "zerith/ze_app.h"

#include "oxmere/ox_heap.h"
#include "oxmere_testing/capture.h"
#include "platform/gfx.h"
#include "platform/window.h"
#include "ze_testing.h"
#include "zerith/ze_container.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// The game's application: its configuration record, and a hook run in each update.
class GameApp : public ZerithApplication {
public:
    // The base constructor fills in the library defaults, and the game's record then replaces the
    // whole configuration.
    explicit GameApp(uint32_t width = 320, uint32_t height = 240)
        : ZerithApplication("ZeAppTest", width, height) {
        m_Config = zetest::GameConfig(width, height);
    }
    int32_t UserUpdate() override {
        ++frames;
        if (on_frame) {
            on_frame(frames);
        }
        // Asks again on each later frame, since one more update runs after the first request: with
        // last_frame at 3 the count ends at 4.
        if (frames >= last_frame) {
            RequestQuit(0);
        }
        return 0;
    }
    std::function<void(int)> on_frame;
    int frames = 0;
    int last_frame = 3;
};

class ZeAppTest : public ::testing::Test {
protected:
    // Closes a window system left over from an earlier test before choosing the headless one, and
    // records graphics calls instead of drawing. TearDown puts the OpenGL default back for other
    // tests.
    void SetUp() override {
        plat::ShutdownWindowSystem();
        plat::SetWindowBackend(plat::WindowBackend::kHeadless);
        plat::GfxSetDefaultBackend(plat::GfxBackend::kRecording);
    }
    void TearDown() override {
        plat::GfxSetDefaultBackend(plat::GfxBackend::kOpenGl);
        plat::ShutdownWindowSystem();
    }
    oxtest::DebugCapture m_capture;
};

// Create is not called here, so the values come from the constructor alone and there is no work
// area yet.
TEST_F(ZeAppTest, ConstructorWritesTheLibraryDefaults) {
    ZerithApplication app("Defaults", 800, 600);
    const ZeSystemConfig* c = app.GetConfig();
    EXPECT_FLOAT_EQ(c->frame_rate, 59.94f);
    EXPECT_EQ(c->info_value, 1);
    EXPECT_EQ(c->display_width, 800u);
    EXPECT_EQ(c->display_height, 600u);
    EXPECT_EQ(c->second_width, 640u);
    EXPECT_EQ(c->second_height, 480u);
    EXPECT_EQ(c->window_mode, 1);
    EXPECT_EQ(c->region_a_size, 0);
    EXPECT_EQ(c->object_heap_size, 1048576);
    EXPECT_EQ(c->texture_heap_size, 16777216);
    EXPECT_EQ(c->texture_value, 4096);
    EXPECT_EQ(c->entry_work_size, 1048576);
    EXPECT_EQ(c->region_f_size, 2097152);
    EXPECT_EQ(c->graphics_heap_size, 1048576);
    EXPECT_EQ(c->debug_char_capacity, 1024);
    EXPECT_EQ(c->debug_format_size, 256);
    EXPECT_EQ(app.IsWindowed(), 1);
    EXPECT_EQ(app.IsAltEnterPending(), 0);
    EXPECT_EQ(app.GetWorkArea(), nullptr);
}

TEST_F(ZeAppTest, GameConfigurationRunsFramesOverTheWorkArea) {
    GameApp app;
    ASSERT_EQ(app.Create(nullptr), 0);
    // Drops the start-up messages, so that later checks see only what the frames print.
    m_capture.Clear();
    app.on_frame = [&](int frame) {
        if (frame == 1) {
            const ZeSystemInfo* info = ZeGetSystemInfo();
            EXPECT_FLOAT_EQ(info->frame_rate, 59.94f);
            EXPECT_EQ(info->display_width, 320.0f);
            EXPECT_EQ(info->display_height, 240.0f);
            EXPECT_EQ(info->shader_constant_count, 11);
            EXPECT_EQ(ZeGetWindowHandle(), app.GetWindow());
            EXPECT_EQ(app.GetWorkAreaSize(), ZeGetWorkAreaSize(app.GetConfig()));
            // The work area must start on a 64-byte boundary.
            EXPECT_EQ(reinterpret_cast<uintptr_t>(app.GetWorkArea()) % 64, 0u);
            EXPECT_EQ(ZeGetGraphicsHeap(), nullptr);
            EXPECT_NE(ZeGetObjectManager(), nullptr);
            EXPECT_EQ(ZeObjectManagerGetHeap(), nullptr);
            EXPECT_EQ(ZeWorkGetCapacity(), 4194304u);
        }
        // The entry work area gives 64-byte steps and is empty again at every frame.
        EXPECT_EQ(ZeWorkGetRemaining(), 4194304u);
        // One byte uses up a full step of 64. As the hook runs in each frame, the check for the
        // full capacity above also proves that the area was emptied in between.
        EXPECT_NE(ZeWorkAlloc(1), nullptr);
        EXPECT_EQ(ZeWorkGetRemaining(), 4194304u - 64u);
        if (frame == 2) {
            m_capture.Clear();
            // The request equals the whole capacity, but 64 bytes are already taken, so it must
            // fail with exactly this one message.
            EXPECT_EQ(ZeWorkAlloc(4194304u), nullptr);
            EXPECT_EQ(m_capture.Text(), "00000000/Zerith error : Entry work allocation failed.\n\n");
        }
    };
    EXPECT_EQ(app.Run(), 0);
    EXPECT_EQ(app.frames, 4); // one more iteration after the request
    EXPECT_EQ(app.GetWorkArea(), nullptr);
    EXPECT_EQ(ZeGetObjectManager(), nullptr);
}

// The library starts inside Run, not in Create: Create still succeeds with the bad heap size, and
// Run then fails before the first update and leaves no work area or object manager behind.
TEST_F(ZeAppTest, FailedLibraryStartFailsInitialize) {
    GameApp app;
    app.GetConfig()->graphics_heap_size = 64; // too small for a heap
    ASSERT_EQ(app.Create(nullptr), 0);
    m_capture.Clear();
    EXPECT_EQ(app.Run(), OX_APP_EXIT_FAILURE);
    EXPECT_EQ(app.frames, 0);
    EXPECT_TRUE(m_capture.Contains("00000000/Zerith fatal error : Graphics System Heap is not ready.\n"));
    EXPECT_EQ(app.GetWorkArea(), nullptr);
    EXPECT_EQ(ZeGetObjectManager(), nullptr);
}

TEST_F(ZeAppTest, AltEnterFlipsTheWindowModeOncePerUpdate) {
    GameApp app;
    ASSERT_EQ(app.Create(nullptr), 0);
    // Bit 29 of a key message's second parameter says that Alt is held down.
    const intptr_t alt = intptr_t(1) << 29;
    app.on_frame = [&](int frame) {
        if (frame == 1) {
            // Three near misses come first: a plain key message, a system key without the Alt bit,
            // and Alt with another key. None of them may set the request.
            app.WndProc(app.GetWindow(), plat::kWmKeyDown, plat::kVkReturn, 0);
            app.WndProc(app.GetWindow(), plat::kWmSysKeyDown, plat::kVkReturn, 0); // Alt not held
            app.WndProc(app.GetWindow(), plat::kWmSysKeyDown, plat::kVkSpace, alt);
            EXPECT_EQ(app.IsAltEnterPending(), 0);
            // Two presses within one update must count as one request. If each flipped the mode,
            // the second would undo the first and frame 2 would still be windowed.
            app.WndProc(app.GetWindow(), plat::kWmSysKeyDown, plat::kVkReturn, alt);
            app.WndProc(app.GetWindow(), plat::kWmSysKeyDown, plat::kVkReturn, alt);
            EXPECT_EQ(app.IsAltEnterPending(), 1);
        }
        if (frame == 2) {
            EXPECT_EQ(app.IsAltEnterPending(), 0);
            EXPECT_EQ(app.IsWindowed(), 0);
            EXPECT_EQ(ZeGetWindowMode(), 0);
        }
    };
    EXPECT_EQ(app.Run(), 0);
}

TEST_F(ZeAppTest, ClearColourComesFromTheLibrary) {
    GameApp app;
    ASSERT_EQ(app.Create(nullptr), 0);
    // A second update still follows the quit request. The hook skips it because the colour has
    // been changed by then and the default values would no longer match.
    app.last_frame = 1;
    app.on_frame = [&](int frame) {
        if (frame != 1) {
            return;
        }
        uint8_t r = 0, g = 0, b = 0;
        app.GetClearColor(&r, &g, &b);
        EXPECT_EQ(r, 25);
        EXPECT_EQ(g, 25);
        EXPECT_EQ(b, 76);
        const ZeColor colour = {0.5f, 1.0f, 0.0f, 0.0f};
        ZeSetClearColor(&colour);
        app.GetClearColor(&r, &g, &b);
        // Components are scaled by 255 and cut off, not rounded: 0.5 gives 127.5 and so 127, while
        // 1.0 gives 255.
        EXPECT_EQ(r, 127);
        EXPECT_EQ(g, 255);
        EXPECT_EQ(b, 0);
    };
    EXPECT_EQ(app.Run(), 0);
}

TEST_F(ZeAppTest, FullScreenWithoutAMatchingModeStaysWindowedInAPopUp) {
    // An odd size that no display mode is expected to match.
    GameApp app(123, 77);
    // Must be set before Create, which picks the window style and the presentation mode.
    app.m_bWindowed = 0;
    ASSERT_EQ(app.Create(nullptr), 0);
    EXPECT_EQ(app.GetWindowStyle(), plat::kWsPopup);
    EXPECT_EQ(plat::GetWindowStyle(app.GetWindow()) & plat::kWsPopup, plat::kWsPopup);
    ASSERT_NE(app.GetDevice(), nullptr);
    // The window keeps its pop-up style, but the device is created as windowed because no mode
    // fits.
    EXPECT_EQ(app.GetPresentParams()->windowed, 1);
    // Passing a different style still returns the pop-up style, and a later switch to full screen
    // is refused with 0.
    EXPECT_EQ(app.SetWindowStyle(0x00CE0000u), plat::kWsPopup);
    EXPECT_EQ(app.SetFullScreen(), 0);
}

} // namespace
