/*
 * Runs the window layer's public functions against both the headless and the SDL backend. The
 * fixture restarts the system for each test and registers a class whose procedure writes every
 * message into a recorder, so tests can compare what the procedure saw with what the queue handed
 * out. Events are injected through the backend and then drained by Pump, which peeks, translates
 * and dispatches as an application loop would. The recorder is reached through a global pointer
 * that has to outlive the windows. A last group covers focus, client origin and pointer.
 */
#include "platform/os.h"
#include "platform/window.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using plat::Message;
using plat::Window;
using plat::WindowBackend;
using plat::WindowEvent;

struct Seen {
    Window* window;
    uint32_t message;
    uintptr_t wparam;
    intptr_t lparam;
};

// A window procedure shaped like the application base's: it records, answers kWmCreate with
// `create_answer`, keeps the window on kWmClose (answer 1) and validates on kWmPaint.
struct Recorder {
    std::vector<Seen> seen;
    // Set to -1 to have the procedure refuse its window.
    intptr_t create_answer = 0;
    bool window_alive_during_create = false;
    bool quit_requested = false;
};
// A window procedure has no user argument, so this is how RecordingProc finds the current test's
// recorder. It must be set whenever a window can get a message.
Recorder* g_recorder = nullptr;

intptr_t RecordingProc(Window* window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    g_recorder->seen.push_back(Seen{window, message, wparam, lparam});
    switch (message) {
    case plat::kWmCreate:
        // Asked from inside the create call, to show that the handle already works there.
        g_recorder->window_alive_during_create = plat::IsWindow(window);
        return g_recorder->create_answer;
    case plat::kWmPaint:
        plat::BeginPaint(window);
        plat::EndPaint(window);
        return 0;
    case plat::kWmClose:
        g_recorder->quit_requested = true;
        // Not passed on to DefWindowProc, which would destroy the window.
        return 1;
    default:
        return plat::DefWindowProc(window, message, wparam, lparam);
    }
}

class WindowTest : public ::testing::TestWithParam<WindowBackend> {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        // Set before any window exists, as RecordingProc uses it without a null check.
        g_recorder = &recorder_;
        // Clears whatever an earlier test left running; otherwise SetWindowBackend would answer
        // false.
        plat::ShutdownWindowSystem();
        ASSERT_TRUE(plat::SetWindowBackend(GetParam()));
        ASSERT_EQ(plat::ActiveWindowBackend(), GetParam());
        plat::WindowClass window_class{"VelotrekTest", RecordingProc, nullptr};
        ASSERT_TRUE(plat::RegisterWindowClass(&window_class));
    }
    void TearDown() override {
        // The shutdown sends kWmDestroy to windows the test left open, and that still writes to
        // the recorder. The pointer can therefore be cleared only afterwards.
        plat::ShutdownWindowSystem();
        g_recorder = nullptr;
    }

    Window* Make(const char* title = "test", int width = 320, int height = 200) {
        return plat::CreateWindowEx(plat::kWsExAcceptFiles, "VelotrekTest", title, 0x00CE0000u,
                                    plat::kCwUseDefault, plat::kCwUseDefault, width, height, nullptr, nullptr,
                                    nullptr, nullptr);
    }

    // Drains the queue like the application base's pump; answers the messages taken.
    std::vector<Message> Pump() {
        std::vector<Message> taken;
        Message message;
        // The limit of 100 ends the loop even if a window is never validated and its kWmPaint
        // keeps coming back.
        for (int guard = 0; guard < 100 && plat::PeekMessage(&message, nullptr, 0, 0, plat::kPmRemove);
             ++guard) {
            taken.push_back(message);
            // The quit is included in the answer but not dispatched, and it ends the loop even if
            // more could be taken.
            if (message.message == plat::kWmQuit)
                break;
            plat::TranslateMessage(&message);
            plat::DispatchMessage(&message);
        }
        return taken;
    }

    std::vector<uint32_t> MessagesSeen() const {
        std::vector<uint32_t> numbers;
        for (const Seen& seen : recorder_.seen)
            numbers.push_back(seen.message);
        return numbers;
    }

    // A member of the fixture, which gtest builds anew for each test, so the recording starts
    // empty.
    Recorder recorder_;
};

TEST_P(WindowTest, CreateRunsTheCreateMessageInsideTheCallAndDestroySendsDestroy) {
    Window* window = Make();
    ASSERT_NE(window, nullptr);
    // Nothing has been pumped yet, so the one message seen must have been sent from within
    // CreateWindowEx.
    ASSERT_EQ(recorder_.seen.size(), 1u);
    EXPECT_EQ(recorder_.seen[0].message, plat::kWmCreate);
    EXPECT_EQ(recorder_.seen[0].window, window);
    EXPECT_TRUE(recorder_.window_alive_during_create);

    EXPECT_FALSE(plat::UnregisterWindowClass("VelotrekTest", nullptr)) << "a window of the class exists";
    EXPECT_TRUE(plat::DestroyWindow(window));
    EXPECT_EQ(MessagesSeen(), (std::vector<uint32_t>{plat::kWmCreate, plat::kWmDestroy}));
    // The handle now points to a deleted record; it may still be asked about because it is looked
    // up by address, not followed.
    EXPECT_FALSE(plat::IsWindow(window));
    EXPECT_FALSE(plat::DestroyWindow(window));
    EXPECT_TRUE(plat::UnregisterWindowClass("VelotrekTest", nullptr));
}

TEST_P(WindowTest, FailedCreateMessageDestroysTheWindowAndAnswersNull) {
    recorder_.create_answer = -1;
    EXPECT_EQ(Make(), nullptr);
    // A refused window is destroyed the normal way, so the procedure sees both messages even
    // though the caller gets null.
    EXPECT_EQ(MessagesSeen(), (std::vector<uint32_t>{plat::kWmCreate, plat::kWmDestroy}));
}

TEST_P(WindowTest, ClassesAndSizes) {
    plat::WindowClass again{"VelotrekTest", RecordingProc, nullptr};
    // The name is already taken by the class from SetUp.
    EXPECT_FALSE(plat::RegisterWindowClass(&again));
    EXPECT_EQ(
        plat::CreateWindowEx(0, "NoSuchClass", "x", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr),
        nullptr);

    plat::Rect rect{0, 0, 1080, 1920};
    EXPECT_TRUE(plat::AdjustWindowRect(&rect, 0x00CE0000u, false));
    // The rectangle comes back unchanged, as no frame is added around the client area.
    EXPECT_EQ(rect.right - rect.left, 1080);
    EXPECT_EQ(rect.bottom - rect.top, 1920);

    Window* window = Make("t", rect.right - rect.left, rect.bottom - rect.top);
    ASSERT_NE(window, nullptr);
    plat::Rect client;
    ASSERT_TRUE(plat::GetClientRect(window, &client));
    // Holds even where the display is smaller, since scaling affects the shown size and not the
    // client rectangle.
    EXPECT_EQ(client.right, 1080);
    EXPECT_EQ(client.bottom, 1920);
    EXPECT_EQ(plat::GetWindowStyle(window), 0x00CE0000u);

    Window* by_default = Make("d", plat::kCwUseDefault, plat::kCwUseDefault);
    ASSERT_TRUE(plat::GetClientRect(by_default, &client));
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 480);
}

TEST_P(WindowTest, PaintComesWhenShownOrExposedAndStopsOnceValidated) {
    Window* window = Make();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(Pump().empty()) << "a hidden window does not need painting";

    // False is the earlier visibility, not a failure.
    EXPECT_FALSE(plat::ShowWindow(window, plat::kSwShow));
    EXPECT_TRUE(plat::IsWindowVisible(window));
    // Drops kWmCreate, so that the comparison below sees only what UpdateWindow causes.
    recorder_.seen.clear();
    EXPECT_TRUE(plat::UpdateWindow(window));
    // The paint arrives without a pump, because UpdateWindow calls the procedure directly.
    EXPECT_EQ(MessagesSeen(), (std::vector<uint32_t>{plat::kWmPaint}));
    Pump(); // the display may report its own exposes
    recorder_.seen.clear();
    EXPECT_TRUE(Pump().empty());

    ASSERT_TRUE(plat::InjectWindowEvent(window, WindowEvent{WindowEvent::kExpose, 0, false}));
    std::vector<Message> taken = Pump();
    // Exactly one: the procedure's BeginPaint clears the need before Pump peeks again.
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].message, plat::kWmPaint);
    EXPECT_EQ(taken[0].window, window);
    EXPECT_TRUE(Pump().empty()) << "BeginPaint validated the window";
}

TEST_P(WindowTest, CloseRequestReachesTheProcedureAndLeavesTheWindow) {
    Window* window = Make();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(plat::InjectWindowEvent(window, WindowEvent{WindowEvent::kClose, 0, false}));
    std::vector<Message> taken = Pump();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].message, plat::kWmClose);
    EXPECT_TRUE(recorder_.quit_requested);
    // The procedure answered the request itself, so the window stays until something destroys it.
    EXPECT_TRUE(plat::IsWindow(window));

    // The default handling destroys it.
    EXPECT_EQ(plat::DefWindowProc(window, plat::kWmClose, 0, 0), 0);
    EXPECT_FALSE(plat::IsWindow(window));
    EXPECT_EQ(recorder_.seen.back().message, plat::kWmDestroy);
}

TEST_P(WindowTest, QuitComesAfterPostedMessagesWithItsCode) {
    Window* window = Make();
    ASSERT_NE(window, nullptr);
    // Posted before the command on purpose: the quit must still come second, as it waits until no
    // posted message matches.
    plat::PostQuitMessage(2);
    ASSERT_TRUE(plat::PostMessage(window, plat::kWmCommand, plat::kIdCancel, 0));
    Message message;
    // Leaves the command in the queue, which is why Pump below still takes two messages.
    ASSERT_TRUE(plat::PeekMessage(&message, nullptr, 0, 0, plat::kPmNoRemove));
    EXPECT_EQ(message.message, plat::kWmCommand) << "peek without removal";
    std::vector<Message> taken = Pump();
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].message, plat::kWmCommand);
    EXPECT_EQ(taken[0].wparam, plat::kIdCancel);
    EXPECT_EQ(taken[1].message, plat::kWmQuit);
    EXPECT_EQ(taken[1].window, nullptr);
    // The exit code travels in wparam.
    EXPECT_EQ(taken[1].wparam, 2u);
    EXPECT_TRUE(Pump().empty()) << "the quit is taken once";

    // The display's own quit request asks every window to close.
    ASSERT_TRUE(plat::InjectWindowEvent(nullptr, WindowEvent{WindowEvent::kQuit, 0, false}));
    taken = Pump();
    // One message for the one window, and a close rather than a quit.
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].message, plat::kWmClose);
    EXPECT_EQ(taken[0].window, window);

    EXPECT_TRUE(plat::DestroyWindow(window));
    // PostMessage looks the window up first and refuses one that is gone.
    EXPECT_FALSE(plat::PostMessage(window, plat::kWmCommand, 0, 0));
}

TEST_P(WindowTest, AltEnterIsASystemKeyWithTheAltBit) {
    Window* window = Make();
    ASSERT_NE(window, nullptr);
    // Return with Alt becomes a system key message and without Alt an ordinary one, so the two can
    // be told apart by number as well as by the Alt bit.
    ASSERT_TRUE(plat::InjectWindowEvent(window, WindowEvent{WindowEvent::kKeyDown, plat::kVkReturn, true}));
    ASSERT_TRUE(plat::InjectWindowEvent(window, WindowEvent{WindowEvent::kKeyDown, plat::kVkReturn, false}));
    ASSERT_TRUE(plat::InjectWindowEvent(window, WindowEvent{WindowEvent::kKeyUp, 'A', false}));
    std::vector<Message> taken = Pump();
    ASSERT_EQ(taken.size(), 3u);
    EXPECT_EQ(taken[0].message, plat::kWmSysKeyDown);
    EXPECT_EQ(taken[0].wparam, plat::kVkReturn);
    EXPECT_NE(taken[0].lparam & plat::kKeyAltDown, 0);
    // The low 16 bits hold the repeat count, 1 for a single press.
    EXPECT_EQ(taken[0].lparam & 0xFFFF, 1);
    EXPECT_EQ(taken[1].message, plat::kWmKeyDown);
    EXPECT_EQ(taken[1].wparam, plat::kVkReturn);
    EXPECT_EQ(taken[1].lparam & plat::kKeyAltDown, 0);
    EXPECT_EQ(taken[2].message, plat::kWmKeyUp);
    EXPECT_EQ(taken[2].wparam, uint32_t('A'));
    // The backend refuses this key code, so the injection itself answers false.
    EXPECT_FALSE(plat::InjectWindowEvent(window, WindowEvent{WindowEvent::kKeyDown, 0xFF, false}));
}

// Filled from two sides: the debug sink appends to debug, and the message box hook sets the rest.
struct BoxSeen {
    std::string text, caption, debug;
    uint32_t type = 0;
    Window* window = nullptr;
};

TEST_P(WindowTest, MessageBoxGoesToTheDebugOutputAndTheHook) {
    BoxSeen box;
    // The callbacks capture nothing, so the box reaches them through the user pointer.
    plat::SetDebugSink([](const char* text, void* user) { static_cast<BoxSeen*>(user)->debug += text; },
                       &box);
    plat::SetMessageBoxHook(
        [](Window* window, const char* text, const char* caption, uint32_t type, void* user) {
            auto* seen = static_cast<BoxSeen*>(user);
            seen->window = window;
            seen->text = text;
            seen->caption = caption;
            seen->type = type;
        },
        &box);
    Window* window = Make();
    EXPECT_EQ(plat::MessageBox(window, "Error initializing.  Sample will now exit.",
                               "OxmereApplication Sample", plat::kMbIconError),
              plat::kIdOk);
    // The sink holds the address of a local, so it is removed before the test ends. The hook is
    // taken out below for the same reason.
    plat::SetDebugSink(nullptr, nullptr);
    EXPECT_EQ(box.window, window);
    EXPECT_EQ(box.text, "Error initializing.  Sample will now exit.");
    EXPECT_EQ(box.caption, "OxmereApplication Sample");
    EXPECT_EQ(box.type, plat::kMbIconError);
    // The text goes to the debug output even though a hook is set; the hook replaces only the
    // dialog.
    EXPECT_NE(box.debug.find("Error initializing.  Sample will now exit."), std::string::npos);

    // Without a hook no dialog can show on the offscreen or headless display: it still answers.
    plat::SetMessageBoxHook(nullptr, nullptr);
    EXPECT_EQ(plat::MessageBox(window, "x", "y", plat::kMbOk), plat::kIdOk);
}

TEST_P(WindowTest, DisplayModesCanBeReplaced) {
    // The headless list is fixed and can be checked value by value, while SDL's depends on its
    // driver.
    if (GetParam() == WindowBackend::kHeadless) {
        std::vector<plat::DisplayMode> own = plat::GetDisplayModes();
        ASSERT_EQ(own.size(), 1u);
        EXPECT_EQ(own[0].width, 1920u);
        EXPECT_EQ(own[0].height, 1080u);
        EXPECT_EQ(own[0].refresh_rate, 60u);
        EXPECT_EQ(own[0].format, 22u);
    }
    // Two entries differ only in refresh rate, so the check on the second shows that equal sizes
    // are not merged.
    const plat::DisplayMode modes[] = {{1080, 1920, 59, 22}, {1080, 1920, 75, 22}, {640, 480, 60, 23}};
    plat::SetDisplayModes(modes, 3);
    std::vector<plat::DisplayMode> set = plat::GetDisplayModes();
    ASSERT_EQ(set.size(), 3u);
    EXPECT_EQ(set[1].refresh_rate, 75u);
    EXPECT_EQ(set[2].format, 23u);
    // Null with 0 drops the replacement, and the backend's own modes come back.
    plat::SetDisplayModes(nullptr, 0);
    if (GetParam() == WindowBackend::kHeadless) {
        EXPECT_EQ(plat::GetDisplayModes().size(), 1u);
    }
}

TEST_P(WindowTest, TitleIsKeptAsShiftJisAndGivenToTheDisplayAsUtf8) {
    // "サンプル" in Shift_JIS.
    const char* title = "\x83\x54\x83\x93\x83\x76\x83\x8B";
    Window* window = Make(title);
    ASSERT_NE(window, nullptr);
    // The title is returned byte for byte as it was given.
    EXPECT_STREQ(plat::GetWindowTitle(window), title);
    if (GetParam() == WindowBackend::kSdl) {
        auto* native = static_cast<SDL_Window*>(plat::GetNativeWindow(window));
        ASSERT_NE(native, nullptr);
        // The same text in UTF-8, three bytes a character where the title above uses two.
        EXPECT_STREQ(SDL_GetWindowTitle(native), "\xE3\x82\xB5\xE3\x83\xB3\xE3\x83\x97\xE3\x83\xAB");
    } else {
        // Headless windows have no SDL window to give out.
        EXPECT_EQ(plat::GetNativeWindow(window), nullptr);
    }
}

TEST_P(WindowTest, BackendIsFixedWhileTheSystemRuns) {
    // SetUp has already started a backend, so the call is refused even when that backend is the
    // headless one being asked for.
    EXPECT_FALSE(plat::SetWindowBackend(WindowBackend::kHeadless));
    plat::ShutdownWindowSystem();
    EXPECT_TRUE(plat::SetWindowBackend(WindowBackend::kHeadless));
    EXPECT_EQ(plat::ActiveWindowBackend(), WindowBackend::kHeadless);
}

// Runs each WindowTest case once per backend. The last argument names the runs, so that reports
// say Sdl or Headless instead of an index.
INSTANTIATE_TEST_SUITE_P(Backends, WindowTest,
                         ::testing::Values(WindowBackend::kHeadless, WindowBackend::kSdl),
                         [](const ::testing::TestParamInfo<WindowBackend>& info) {
                             return info.param == WindowBackend::kSdl ? std::string("Sdl")
                                                                      : std::string("Headless");
                         });

// With SDL's offscreen driver the SDL backend must come up (tests set SDL_VIDEODRIVER=offscreen).
TEST(WindowSystem, SdlOffscreenDriverIsUsedWhenAsked) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    plat::ShutdownWindowSystem();
    // Goes without the WindowTest fixture and its window class, as it creates no window.
    ASSERT_TRUE(plat::SetWindowBackend(WindowBackend::kSdl));
    EXPECT_EQ(plat::ActiveWindowBackend(), WindowBackend::kSdl);
    const char* driver = SDL_GetCurrentVideoDriver();
    ASSERT_NE(driver, nullptr);
    EXPECT_STREQ(driver, "offscreen");
    EXPECT_FALSE(plat::WindowsOnRealDisplay());  // nobody sees an offscreen window
    plat::ShutdownWindowSystem();

    ASSERT_TRUE(plat::SetWindowBackend(WindowBackend::kHeadless));
    EXPECT_FALSE(plat::WindowsOnRealDisplay());
    plat::ShutdownWindowSystem();
}

} // namespace

namespace {

// Takes over the fixture and its parameter but not WindowTest's cases, so it needs its own
// instantiation below.
class WindowFocusTest : public WindowTest {};

TEST_P(WindowFocusTest, FocusFollowsShowingAndTheDisplaysReportsAndTheOriginAndPointerAreKnown) {
    Window* first = Make("first");
    Window* second = Make("second");
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(plat::IsForegroundWindow(first)) << "a hidden window has no focus";
    plat::ShowWindow(first, plat::kSwShow);
    EXPECT_TRUE(plat::IsForegroundWindow(first));
    // Showing the second window moves the focus without a loss reported for the first.
    plat::ShowWindow(second, plat::kSwShow);
    EXPECT_TRUE(plat::IsForegroundWindow(second));
    EXPECT_FALSE(plat::IsForegroundWindow(first));

    ASSERT_TRUE(plat::InjectWindowEvent(second, {WindowEvent::kFocusLost, 0, false}));
    Pump();
    EXPECT_FALSE(plat::IsForegroundWindow(second));
    // Focus can also return through the display's report alone, with no call to ShowWindow.
    ASSERT_TRUE(plat::InjectWindowEvent(first, {WindowEvent::kFocusGained, 0, false}));
    Pump();
    EXPECT_TRUE(plat::IsForegroundWindow(first));
    plat::DestroyWindow(first);
    EXPECT_FALSE(plat::IsForegroundWindow(first));

    // Start at -1 so that the headless origin of 0, 0 shows the values were really written.
    int32_t x = -1, y = -1;
    EXPECT_TRUE(plat::GetWindowClientOrigin(second, &x, &y));
    if (GetParam() == WindowBackend::kHeadless) {
        EXPECT_EQ(x, 0);
        EXPECT_EQ(y, 0);
    }
    EXPECT_FALSE(plat::GetWindowClientOrigin(first, &x, &y)) << "gone";

    // ShowPointer answers the earlier state: true here, as the pointer starts out shown, and false
    // on the next call.
    EXPECT_TRUE(plat::ShowPointer(false));
    EXPECT_FALSE(plat::IsPointerShown());
    EXPECT_FALSE(plat::ShowPointer(true));
    EXPECT_TRUE(plat::IsPointerShown());
}

INSTANTIATE_TEST_SUITE_P(Backends, WindowFocusTest, ::testing::Values(WindowBackend::kHeadless, WindowBackend::kSdl));

} // namespace
