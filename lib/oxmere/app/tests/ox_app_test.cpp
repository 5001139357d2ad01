/*
 * Runs the application framework through creation, its frame loop, device creation and
 * finalisation on headless, SDL, recording and OpenGL backends, and checks call order, exit codes
 * and what is left behind. A recording subclass writes the virtual operations it receives into a
 * log owned by the test, while hooks and flags set before Create steer the run. A test then calls
 * Run for the whole loop, or Initialize, the frame operations and Finalize by hand. The window
 * system, the current application pointer and the input and file servers are shared by the whole
 * process, so the fixture and the loops over cases shut the window system down before the next
 * application is made.
 */
#include "oxmere/ox_app.h"

#include "kx/kx_dynvb.h"
#include "kx/kx_state.h"
#include "oxmere/ox_fileserver.h"
#include "oxmere/ox_heap.h"
#include "oxmere/ox_input.h"
#include "oxmere_testing/capture.h"
#include "platform/gfx.h"
#include "platform/window.h"
#include "zerith/ze_scalar.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Writes upper case digits without leading zeros, so message 15 is logged as "0xF", and the
// expected entries in the tests must be spelled the same way. The longest result, "0xFFFFFFFF",
// takes 11 bytes with its terminator.
std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

// Records every virtual operation it receives (by name, in order) and then runs the base's.
// `on_frame` runs in UserUpdate with the 1-based frame number. As a backstop the application asks
// to quit with code 99 in frame `last_frame`.
class RecorderApp : public OxmereApplication {
public:
    // The log must outlive the application, because the destructor still writes to it. The default
    // title matters too: later tests register a window class of that name to see whether the
    // application holds it.
    explicit RecorderApp(std::vector<std::string>* log, const char* title = "RecorderApp")
        : OxmereApplication(title), m_log(log) {}
    ~RecorderApp() override { m_log->push_back("~RecorderApp"); }

    int32_t OnCreate() override {
        m_log->push_back("OnCreate");
        // When failure is asked for, the base's OnCreate does not run at all.
        return fail_on_create ? OX_APP_E_FAIL : OxmereApplication::OnCreate();
    }
    int32_t Initialize() override {
        m_log->push_back("Initialize");
        // The base runs even when failure is asked for, so only the reported result changes and
        // the start-up work has still been done when Finalize comes.
        int32_t result = OxmereApplication::Initialize();
        return fail_initialize ? OX_APP_E_FAIL : result;
    }
    int32_t Update() override {
        m_log->push_back("Update");
        return OxmereApplication::Update();
    }
    int32_t Finalize() override {
        m_log->push_back("Finalize");
        // Sampled before the base's Finalize, so it tells what the loop did to the window and not
        // what finalising did.
        window_alive_at_finalize = plat::IsWindow(m_hWnd);
        return OxmereApplication::Finalize();
    }
    int32_t BeginFrame() override {
        m_log->push_back("BeginFrame");
        return OxmereApplication::BeginFrame();
    }
    int32_t EndFrame() override {
        m_log->push_back("EndFrame");
        // Runs before the base ends the frame, while the render target still holds what was drawn
        // and has not been presented.
        if (before_end_frame) {
            before_end_frame(*this);
        }
        return OxmereApplication::EndFrame();
    }
    int32_t UserUpdate() override {
        m_log->push_back("UserUpdate");
        // Counted before the hook runs, so the first call passes 1. After Run the value is the
        // number of UserUpdate calls, including the frame that still runs after a quit request.
        ++frames;
        if (on_frame) {
            on_frame(*this, frames);
        }
        // Comes after the hook, so a request made by the hook in the same frame is the earlier
        // one. With last_frame at 2, frame 2 asks to quit and frame 3 is the last to run.
        if (frames == last_frame) {
            RequestQuit(99);
        }
        // Zero means the update does not fail. With a value of 1, frame 1 and those after it
        // return -1 and leave out the base's UserUpdate.
        return fail_update_from && frames >= fail_update_from ? -1 : OxmereApplication::UserUpdate();
    }
    int32_t UserDraw() override {
        m_log->push_back("UserDraw");
        return OxmereApplication::UserDraw();
    }
    int32_t CreateAppWindow(void* instance) override {
        m_log->push_back("CreateAppWindow");
        int32_t result = OxmereApplication::CreateAppWindow(instance);
        // The device is made only once the window exists. Its result is kept apart from the
        // window's, so a refused device does not make Create fail and each test has to check
        // device_result itself.
        if (result == 0 && make_device) {
            device_result = CreateDevice();
        }
        return result;
    }
    intptr_t WndProc(plat::Window* window, uint32_t message, uintptr_t wparam, intptr_t lparam) override {
        m_log->push_back("WndProc " + Hex(message));
        return OxmereApplication::WndProc(window, message, wparam, lparam);
    }
    // Unlike the other overrides this one does not call the base. The three components differ, so
    // a swapped channel would show up in the expected colour 0xFF123456.
    void GetClearColor(uint8_t* red, uint8_t* green, uint8_t* blue) override {
        m_log->push_back("GetClearColor");
        *red = 0x12;
        *green = 0x34;
        *blue = 0x56;
    }

    std::function<void(RecorderApp&, int)> on_frame;
    std::function<void(RecorderApp&)> before_end_frame;
    // Keeps a run from going on for ever when the tested event ends nothing: such a run counts 51
    // frames and returns 99.
    int last_frame = 50;
    int frames = 0;
    // First frame whose update fails; 0 turns the failure off.
    int fail_update_from = 0;
    bool fail_on_create = false;
    bool fail_initialize = false;
    bool make_device = false;
    // Starts at 1 so that a device that was never attempted cannot pass for a success, which is 0.
    int32_t device_result = 1;
    bool window_alive_at_finalize = false;

private:
    std::vector<std::string>* m_log;
};

// Every test starts with no window system, a headless window backend and the recording device.
class AppTest : public ::testing::Test {
protected:
    // The graphics backend has to be chosen before a test makes its application, since the
    // constructor already creates the graphics system.
    void SetUp() override {
        ResetWindows();
        plat::GfxSetDefaultBackend(plat::GfxBackend::kRecording);
    }
    // These settings outlive the test. The message box hook in particular may hold a pointer to a
    // local of the test that set it, so it is removed before another test can reach it.
    void TearDown() override {
        plat::GfxSetDefaultBackend(plat::GfxBackend::kOpenGl);
        plat::SetMessageBoxHook(nullptr, nullptr);
        plat::ShutdownWindowSystem();
    }

    // A fresh window system on the headless backend.
    static void ResetWindows() {
        plat::ShutdownWindowSystem();
        plat::SetWindowBackend(plat::WindowBackend::kHeadless);
    }
    // The operations of the log, without the window messages.
    static std::vector<std::string> Operations(const std::vector<std::string>& log) {
        std::vector<std::string> out;
        for (const std::string& entry : log) {
            // A search limited to position 0 is a prefix test, so entries such as "WndProc 0xF"
            // are dropped whatever message they carry.
            if (entry.rfind("WndProc", 0) != 0) {
                out.push_back(entry);
            }
        }
        return out;
    }
    // Compares whole entries: counting "WndProc 0x2" does not pick up "WndProc 0x20".
    static int Count(const std::vector<std::string>& log, const std::string& entry) {
        int n = 0;
        for (const std::string& e : log) {
            n += e == entry;
        }
        return n;
    }

    oxtest::DebugCapture m_capture;
};

TEST_F(AppTest, DefaultsOfAZeroConstruction) {
    OxmereApplication app;
    EXPECT_EQ(OxApplicationGet(), &app);
    EXPECT_EQ(app.GetTag(), OX_TAG('B', 'A', 'S', 'E'));
    EXPECT_STREQ(app.m_pszDescription, "Oxmere Application Base Sample");
    // "サンプルフレームワーク" in Shift_JIS.
    EXPECT_STREQ(app.GetTitle(),
                 "\x83\x54\x83\x93\x83\x76\x83\x8B\x83\x74\x83\x8C\x81\x5B\x83\x80\x83\x8F\x81\x5B\x83\x4E");
    EXPECT_EQ(app.GetWindowWidth(), 640u);
    EXPECT_EQ(app.GetWindowHeight(), 480u);
    EXPECT_EQ(app.m_uScreenWidth, 640u);
    EXPECT_EQ(app.m_uScreenHeight, 480u);
    EXPECT_EQ(app.m_uRefreshRate, 60u);
    EXPECT_EQ(app.GetWindowStyle(), 0x00CE0000u);
    // The seven switches are added up, so with values of 0 and 1 a single one that is off brings
    // the sum below 7.
    EXPECT_EQ(app.m_bPump + app.m_bKeyboard + app.m_bMouse + app.m_bPad + app.m_bFileServer + app.m_bShow +
                  app.m_bActive,
              7);
    EXPECT_EQ(app.m_bMultiSample, 0);
    EXPECT_EQ(app.m_iQuitRequest, 0);
    EXPECT_NE(app.m_pGfx, nullptr);
    EXPECT_EQ(app.GetDevice(), nullptr);

    const plat::GfxPresentParams& params = *app.GetPresentParams();
    EXPECT_EQ(params.back_buffer_count, 1u);
    EXPECT_EQ(params.swap_effect, plat::kGfxSwapEffectDiscard);
    EXPECT_EQ(params.windowed, 1);
    EXPECT_EQ(params.enable_auto_depth_stencil, 1);
    EXPECT_EQ(params.auto_depth_stencil_format, 75u);
    // Width, height and format stay zero until a device is made, which then fills in the client
    // size of the window.
    EXPECT_EQ(params.back_buffer_width + params.back_buffer_height + params.back_buffer_format, 0u);
    EXPECT_EQ(params.device_window, nullptr);

    ASSERT_EQ(app.Create(nullptr), 0);
    plat::Rect client{};
    ASSERT_TRUE(plat::GetClientRect(app.GetWindow(), &client));
    // The 640 by 480 asked for is the client area. The window's frame has to be added around it,
    // or the drawing surface would come out smaller.
    EXPECT_EQ(client.right - client.left, 640);
    EXPECT_EQ(client.bottom - client.top, 480);
    EXPECT_STREQ(plat::GetWindowTitle(app.GetWindow()), app.GetTitle());
    EXPECT_EQ(plat::GetWindowStyle(app.GetWindow()), 0x00CE0000u);
}

TEST_F(AppTest, CreateStartsTheLibraryServices) {
    // Each service gets a state that differs from the one Create must leave: log level 0 against
    // 4, a heap override against none, and random state 12345 against 0. A service that Create
    // skipped would therefore be noticed.
    OxSetLogLevel(0);
    alignas(16) static uint8_t area[16 * 1024];
    OxHeap heap(area, sizeof area, 16);
    OxHeapSetOverride(&heap);
    ZeRandIntSetState(12345);
    OxmereApplication app;
    ASSERT_EQ(app.Create(nullptr), 0);
    EXPECT_EQ(OxGetLogLevel(), 4);
    EXPECT_EQ(OxHeapGetOverride(), nullptr);
    EXPECT_EQ(ZeRandIntSetState(0), 0u);
}

TEST_F(AppTest, TheApplicationPointerLivesWithTheObject) {
    {
        // The inner scope ends the object's life before the pointer is read again, which shows
        // that the destructor clears it.
        OxmereApplication app("one", 320, 200);
        EXPECT_EQ(OxApplicationGet(), &app);
        EXPECT_EQ(app.GetWindowWidth(), 320u);
        EXPECT_EQ(app.GetWindowHeight(), 200u);
    }
    EXPECT_EQ(OxApplicationGet(), nullptr);
    // Without an application the window procedure is the default one: a close destroys the window.
    plat::WindowClass window_class = {"plain", OxmereWndProc, nullptr};
    ASSERT_TRUE(plat::RegisterWindowClass(&window_class));
    plat::Window* window =
        plat::CreateWindowEx(0, "plain", "plain", 0, 0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    // The message is handled before the call returns, so the window can be checked at once without
    // running a message loop.
    plat::SendMessage(window, plat::kWmClose, 0, 0);
    EXPECT_FALSE(plat::IsWindow(window));
}

TEST_F(AppTest, OperationsRunInTheirOrder) {
    std::vector<std::string> log;
    // Made with new so that the test can delete it at a chosen point and look at what the
    // destructor logs.
    auto* app = new RecorderApp(&log);
    app->make_device = true;
    app->last_frame = 2;
    ASSERT_EQ(app->Create(nullptr), 0);
    // The create message arrives while the window is being made, so OnCreate has already run when
    // Create returns. It comes before Initialize, which belongs to Run.
    EXPECT_THAT(log, ElementsAre("CreateAppWindow", "WndProc 0x1", "OnCreate"));
    log.clear();

    EXPECT_EQ(app->Run(), 99);
    // GetClearColor follows BeginFrame because the base clears the device there. UserUpdate comes
    // after Update, and EndFrame closes the frame.
    std::vector<std::string> frame = {"BeginFrame", "GetClearColor", "Update",
                                      "UserUpdate", "UserDraw",      "EndFrame"};
    std::vector<std::string> expected = {"Initialize"};
    // The request in frame 2 is seen by iteration 3, which still runs its frame.
    for (int i = 0; i < 3; ++i) {
        expected.insert(expected.end(), frame.begin(), frame.end());
    }
    expected.push_back("Finalize");
    // Window messages are filtered out here because their number and place are not part of the
    // order under test.
    EXPECT_THAT(Operations(log), ElementsAreArray(expected));
    // Initialize showed the window and painted it at once, before the first frame.
    ASSERT_GE(log.size(), 2u);
    // Entry 0 is Initialize itself, so a paint at entry 1 means it was delivered from inside
    // Initialize.
    EXPECT_EQ(log[1], "WndProc 0xF");
    EXPECT_EQ(OxApplicationGetQuitFlag(), 1);

    log.clear();
    delete app;
    EXPECT_THAT(log, ElementsAre("~RecorderApp"));
    EXPECT_EQ(OxApplicationGet(), nullptr);
}

// What ends the loop, and with which exit code.
struct EndCase {
    const char* name;
    std::function<void(RecorderApp&)> act; // run in frame 1
    int32_t exit_code;
    // Number of UserUpdate calls expected by the end, counting the frame that still runs after the
    // request.
    int frames;
    // Whether the window still exists when Finalize starts. A quit message has destroyed it by
    // then, while a request made on the application leaves it standing.
    bool window_alive;
};

// Run on either window backend: the close button and Alt+Enter arrive as display events.
class AppEndTest : public AppTest, public ::testing::WithParamInterface<plat::WindowBackend> {};

// An event from frame 1 is seen by iteration 2, which still runs its frame, so an ending case
// counts 2 frames. A case that ends nothing goes on to the request in frame 50 and so counts 51
// frames with code 99.
TEST_P(AppEndTest, EndsAfterOneMoreIterationWithTheRequestsCode) {
    const EndCase cases[] = {
        {"close button",
         [](RecorderApp& app) {
             // The close button asks for an end with code 0 but leaves the window alive for the
             // last frame and for Finalize. This differs from the default procedure, which
             // destroys the window on a close.
             plat::InjectWindowEvent(app.GetWindow(), {plat::WindowEvent::kClose, 0, false});
         },
         0, 2, true},
        {"quit message", [](RecorderApp&) { plat::PostQuitMessage(7); }, 7, 2, false},
        {"cancel command",
         [](RecorderApp& app) { plat::PostMessage(app.GetWindow(), plat::kWmCommand, plat::kIdCancel, 0); },
         2, 2, false},
        {"other command",
         [](RecorderApp& app) { plat::PostMessage(app.GetWindow(), plat::kWmCommand, plat::kIdOk, 0); }, 99,
         51, true},
        {"alt+enter",
         [](RecorderApp& app) {
             plat::InjectWindowEvent(app.GetWindow(), {plat::WindowEvent::kKeyDown, plat::kVkReturn, true});
         },
         99, 51, true},
        {"the game's request", [](RecorderApp& app) { app.RequestQuit(5); }, 5, 2, true},
        {"failing update", [](RecorderApp& app) { app.fail_update_from = 1; }, OX_APP_EXIT_FAILURE, 2, true},
        {"first request holds",
         [](RecorderApp& app) {
             // The request with code 4 comes first and keeps its code. The quit message is still
             // handled, so the window is gone although its code 7 is dropped.
             app.RequestQuit(4);
             plat::PostQuitMessage(7);
         },
         4, 2, false},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        // ResetWindows is not used here because it would pick the headless backend instead of the
        // parameter.
        plat::ShutdownWindowSystem();
        ASSERT_TRUE(plat::SetWindowBackend(GetParam()));
        std::vector<std::string> log;
        {
            // The inner scope destroys the application before its class name is tried again below.
            RecorderApp app(&log);
            app.make_device = true;
            // The hook may refer to the case and the log by reference, since the application ends
            // within the same pass of the loop.
            app.on_frame = [&](RecorderApp& self, int frame) {
                if (frame == 1) {
                    c.act(self);
                }
            };
            ASSERT_EQ(app.Create(nullptr), 0);
            ASSERT_EQ(app.device_result, 0);
            EXPECT_EQ(app.Run(), c.exit_code);
            EXPECT_EQ(app.frames, c.frames);
            EXPECT_EQ(app.window_alive_at_finalize, c.window_alive);
            // The base handles no Alt+Enter: the device stays as it was made.
            EXPECT_EQ(app.GetPresentParams()->windowed, 1);
        }
        if (!c.window_alive) {
            // The quit message also unregistered the window class.
            plat::WindowClass again = {"RecorderApp", OxmereWndProc, nullptr};
            // A name that is still registered would be refused, as CreateFailsWhenTheClassIsTaken
            // relies on.
            EXPECT_TRUE(plat::RegisterWindowClass(&again));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, AppEndTest,
                         ::testing::Values(plat::WindowBackend::kHeadless, plat::WindowBackend::kSdl),
                         [](const ::testing::TestParamInfo<plat::WindowBackend>& info) {
                             // The returned text becomes part of the test name, where GoogleTest
                             // accepts only letters, digits and underscores.
                             return info.param == plat::WindowBackend::kSdl ? std::string("Sdl")
                                                                            : std::string("Headless");
                         });

TEST_F(AppTest, AFailingUpdateSendsDestroyButKeepsTheWindow) {
    std::vector<std::string> log;
    RecorderApp app(&log);
    app.fail_update_from = 1; // fails in every frame
    ASSERT_EQ(app.Create(nullptr), 0);
    EXPECT_EQ(app.Run(), OX_APP_EXIT_FAILURE);
    EXPECT_EQ(app.frames, 2);
    // One destroy message per failed frame, sent to the window procedure as a plain message. It
    // does not destroy the window, which is why the window is still there at Finalize.
    EXPECT_EQ(Count(log, "WndProc 0x2"), 2);
    EXPECT_EQ(Count(log, "EndFrame"), 2); // a failed update still ends its frame
    // UserDraw is skipped after a failed UserUpdate.
    EXPECT_EQ(Count(log, "UserDraw"), 0);
    EXPECT_TRUE(app.window_alive_at_finalize);
}

TEST_F(AppTest, AFailedInitializeSkipsTheFrames) {
    std::vector<std::string> log;
    RecorderApp app(&log);
    app.fail_initialize = true;
    ASSERT_EQ(app.Create(nullptr), 0);
    // Drops the entries from Create so that the comparison covers Run alone.
    log.clear();
    // Finalize runs even though Initialize failed, so whatever the base had already started is
    // undone. The failure shows only in the exit code.
    EXPECT_EQ(app.Run(), OX_APP_EXIT_FAILURE);
    EXPECT_THAT(Operations(log), ElementsAre("Initialize", "Finalize"));
}

TEST_F(AppTest, AFailedOnCreateShowsTheBoxAndQuitsWithCode2) {
    // Collects what the hook receives. The hook is a plain function pointer and can capture
    // nothing, so the address of this local travels through the user argument.
    struct Box {
        std::string text, caption;
        uint32_t type = 0;
        int count = 0;
    } box;
    plat::SetMessageBoxHook(
        [](plat::Window*, const char* text, const char* caption, uint32_t type, void* user) {
            Box* b = static_cast<Box*>(user);
            b->text = text;
            b->caption = caption;
            b->type = type;
            ++b->count;
        },
        &box);
    std::vector<std::string> log;
    RecorderApp app(&log);
    app.fail_on_create = true;
    // The window is still made: the create message answers 1, not a refusal.
    ASSERT_EQ(app.Create(nullptr), 0);
    EXPECT_EQ(box.count, 1);
    EXPECT_EQ(box.text, "Error initializing.  Sample will now exit.");
    EXPECT_EQ(box.caption, "OxmereApplication Sample");
    EXPECT_EQ(box.type, plat::kMbIconError);
    // Create reported success, so the failure reaches the caller only here, as the exit code. Two
    // frames still run before the loop ends, and the window has been destroyed by then.
    EXPECT_EQ(app.Run(), 2);
    EXPECT_EQ(app.frames, 2);
    EXPECT_FALSE(app.window_alive_at_finalize);
}

TEST_F(AppTest, PaintValidatesTheWindow) {
    std::vector<std::string> log;
    RecorderApp app(&log);
    app.last_frame = 5;
    app.on_frame = [](RecorderApp& self, int frame) {
        if (frame == 2) {
            // Asks for one repaint in the middle of the run. A window that was not validated would
            // go on receiving paint messages in later iterations, and the count would rise above
            // 2.
            plat::InjectWindowEvent(self.GetWindow(), {plat::WindowEvent::kExpose, 0, false});
        }
    };
    ASSERT_EQ(app.Create(nullptr), 0);
    app.Run();
    // One paint from showing the window, one from the expose; none repeated.
    EXPECT_EQ(Count(log, "WndProc 0xF"), 2);
}

TEST_F(AppTest, InitializeShowsTheWindowOnlyWithPumpAndShow) {
    // Of the three combinations only the one with both flags on shows the window. With either flag
    // off it stays hidden and gets no paint message.
    const struct {
        int32_t pump, show;
        bool visible;
    } cases[] = {{1, 1, true}, {1, 0, false}, {0, 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "pump " << c.pump << " show " << c.show);
        ResetWindows();
        std::vector<std::string> log;
        RecorderApp app(&log);
        app.m_bPump = c.pump;
        app.m_bShow = c.show;
        ASSERT_EQ(app.Create(nullptr), 0);
        // Called by hand instead of through Run, so no frame can add messages to the log. Finalize
        // must then be called by hand too, to take the servers down before the next pass.
        app.Initialize();
        EXPECT_EQ(plat::IsWindowVisible(app.GetWindow()), c.visible);
        EXPECT_EQ(Count(log, "WndProc 0xF"), c.visible ? 1 : 0);
        app.Finalize();
    }
}

TEST_F(AppTest, AFrameClearsToTheColourWithOpaqueAlphaAndPresents) {
    std::vector<std::string> log;
    RecorderApp app(&log);
    app.make_device = true;
    app.last_frame = 1;
    ASSERT_EQ(app.Create(nullptr), 0);
    ASSERT_EQ(app.device_result, 0);
    // Removes the calls logged while the device was made, leaving only those of the one frame
    // below.
    plat::GfxClearCallLog(app.GetDevice());
    app.m_bActive = 0; // frames are run by hand below
    app.BeginFrame();
    app.EndFrame();
    const std::vector<plat::GfxLogEntry>* calls = plat::GfxCallLog(app.GetDevice());
    ASSERT_NE(calls, nullptr);
    std::vector<std::string> names;
    for (const plat::GfxLogEntry& entry : *calls) {
        names.push_back(entry.call);
    }
    // The colour is packed as alpha, red, green, blue: an alpha of FF followed by 12, 34 and 56
    // from GetClearColor. The clear comes before the scene begins, and the present after it has
    // ended.
    EXPECT_THAT(names,
                ElementsAre("Clear(0, 0x3, 0xFF123456, 1, 0)", "BeginScene()", "EndScene()", "Present()"));
}

TEST_F(AppTest, AFrameOnTheOpenGlDeviceIsClearedOpaque) {
    // Replaces the recording backend from SetUp. It must come before the application is
    // constructed, because the constructor creates the graphics system.
    plat::GfxSetDefaultBackend(plat::GfxBackend::kOpenGl);
    std::vector<std::string> log;
    RecorderApp app(&log);
    app.make_device = true;
    app.last_frame = 1;
    std::vector<uint32_t> pixels;
    uint32_t width = 0, height = 0;
    app.before_end_frame = [&](RecorderApp& self) {
        // A failed read leaves only this hook and not the test. Width and height then stay 0 and
        // the checks after Run stop the test. The hook runs in both frames, so the pixels of the
        // second one remain.
        ASSERT_EQ(plat::GfxReadRenderTarget(self.GetDevice(), &pixels, &width, &height), plat::kGfxOk);
    };
    ASSERT_EQ(app.Create(nullptr), 0);
    ASSERT_EQ(app.device_result, 0);
    EXPECT_EQ(app.Run(), 99);
    ASSERT_EQ(width, 640u);
    ASSERT_EQ(height, 480u);
    ASSERT_EQ(pixels.size(), size_t(640 * 480));
    // Samples the first pixel, the one at row 240 and column 320 (index 153920) and the last one
    // (index 307199), so a clear that covered only part of the target would be likely to show.
    for (uint32_t pixel : {pixels.front(), pixels[240 * 640 + 320], pixels.back()}) {
        EXPECT_EQ(pixel, 0xFF123456u);
    }
}

// The quit message destroys the window before the last frame runs; the OpenGL device still ends
// that frame and is released after it, on either window backend.
TEST_F(AppTest, TheLastFrameAfterAQuitMessageOutlivesTheWindow) {
    for (plat::WindowBackend backend : {plat::WindowBackend::kHeadless, plat::WindowBackend::kSdl}) {
        SCOPED_TRACE(backend == plat::WindowBackend::kSdl ? "SDL" : "headless");
        plat::ShutdownWindowSystem();
        ASSERT_TRUE(plat::SetWindowBackend(backend));
        plat::GfxSetDefaultBackend(plat::GfxBackend::kOpenGl);
        std::vector<std::string> log;
        RecorderApp app(&log);
        app.make_device = true;
        app.on_frame = [](RecorderApp&, int frame) {
            if (frame == 1) {
                // Iteration 2 handles this message and loses the window, then still runs frame 2
                // on the OpenGL device.
                plat::PostQuitMessage(6);
            }
        };
        ASSERT_EQ(app.Create(nullptr), 0);
        ASSERT_EQ(app.device_result, 0);
        EXPECT_EQ(app.Run(), 6);
        EXPECT_EQ(app.frames, 2);
        EXPECT_FALSE(app.window_alive_at_finalize);
        // Run has finalised the application by now, so the device was released after its window
        // had already gone.
        EXPECT_EQ(app.GetDevice(), nullptr);
    }
}

TEST_F(AppTest, FramesWithoutADeviceRunTheLoopAlone) {
    std::vector<std::string> log;
    RecorderApp app(&log);
    app.last_frame = 3;
    ASSERT_EQ(app.Create(nullptr), 0);
    EXPECT_EQ(app.GetDevice(), nullptr);
    EXPECT_EQ(app.Run(), 99);
    // The request in frame 3 is followed by one more frame, just as with a device. The loop does
    // not depend on one.
    EXPECT_EQ(app.frames, 4);
}

TEST_F(AppTest, InactiveIterationsRunNoFrames) {
    std::vector<std::string> log;
    RecorderApp app(&log);
    app.m_bActive = 0;
    ASSERT_EQ(app.Create(nullptr), 0);
    // Posted before Run because nothing inside the loop could end it: the backstop sits in
    // UserUpdate, which an inactive application does not reach. Messages are still handled while
    // it is inactive.
    plat::PostQuitMessage(3);
    EXPECT_EQ(app.Run(), 3);
    EXPECT_EQ(Count(log, "BeginFrame"), 0);
    EXPECT_EQ(Count(log, "Update"), 0);
}

// ---- display modes ---------------------------------------------------------------------------

TEST_F(AppTest, DisplayModeSearchWantsTheSizeAt60Hz) {
    constexpr uint32_t X8R8G8B8 = plat::kGfxFmtX8R8G8B8;
    constexpr uint32_t R5G6B5 = 23;
    // The search wants 800 by 600 at exactly 60 Hz in X8R8G8B8, at whatever place in the list. A
    // near rate is not taken, so 59 and 75 Hz together still leave the application windowed.
    const struct {
        const char* name;
        std::vector<plat::DisplayMode> modes;
        bool full_screen;
    } cases[] = {
        {"exact at 60 Hz", {{800, 600, 60, X8R8G8B8}}, true},
        {"after other sizes",
         {{640, 480, 60, X8R8G8B8}, {1024, 768, 60, X8R8G8B8}, {800, 600, 60, X8R8G8B8}},
         true},
        {"after other rates", {{800, 600, 75, X8R8G8B8}, {800, 600, 60, X8R8G8B8}}, true},
        {"only 59 Hz", {{800, 600, 59, X8R8G8B8}}, false},
        {"only 75 Hz", {{800, 600, 75, X8R8G8B8}}, false},
        {"59 and 75 Hz", {{800, 600, 59, X8R8G8B8}, {800, 600, 75, X8R8G8B8}}, false},
        {"other format", {{800, 600, 60, R5G6B5}}, false},
        {"other sizes", {{800, 480, 60, X8R8G8B8}, {640, 600, 60, X8R8G8B8}}, false},
        {"no modes", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetWindows();
        std::vector<std::string> log;
        RecorderApp app(&log, "modes");
        app.make_device = true;
        // A reference into the application, so the checks after the search read what the search
        // wrote.
        plat::GfxPresentParams& params = *app.GetPresentParams();
        params.fullscreen_refresh_rate = 85; // the search starts by clearing it
        if (c.modes.empty()) {
            // An empty list given as such (a null list would bring back the backend's own).
            plat::DisplayMode none{};
            plat::SetDisplayModes(&none, 0);
        } else {
            plat::SetDisplayModes(c.modes.data(), uint32_t(c.modes.size()));
        }
        // Runs before Create, since the parameters it fills decide how the device is made later.
        app.FindDisplayMode(800, 600);
        if (c.full_screen) {
            EXPECT_EQ(params.windowed, 0);
            EXPECT_EQ(params.back_buffer_width, 800u);
            EXPECT_EQ(params.back_buffer_height, 600u);
            EXPECT_EQ(params.back_buffer_format, X8R8G8B8);
            EXPECT_EQ(params.fullscreen_refresh_rate, 60u);
            EXPECT_EQ(params.presentation_interval, plat::kGfxPresentIntervalOne);
        } else {
            EXPECT_EQ(params.windowed, 1);
            // A failed search leaves the size and format at zero, and that lets the windowed
            // device take them from the window.
            EXPECT_EQ(params.back_buffer_width + params.back_buffer_height + params.back_buffer_format, 0u);
            EXPECT_EQ(params.fullscreen_refresh_rate, 0u);
            // The device is then made windowed, at the window's client size.
            ASSERT_EQ(app.Create(nullptr), 0);
            ASSERT_EQ(app.device_result, 0);
            plat::GfxPresentParams made{};
            // Asks the device itself what it was made with: 640 by 480 from the window's client
            // area, not the 800 by 600 that was searched for.
            ASSERT_EQ(app.GetDevice()->GetPresentParameters(&made), plat::kGfxOk);
            EXPECT_EQ(made.windowed, 1);
            EXPECT_EQ(made.back_buffer_width, 640u);
            EXPECT_EQ(made.back_buffer_height, 480u);
            EXPECT_EQ(made.presentation_interval, plat::kGfxPresentIntervalOne);
            app.Finalize();
        }
    }
}

// ---- device creation -------------------------------------------------------------------------

struct Attempt {
    uint32_t device_type;
    uint32_t behavior;
    uint32_t multisample_type;
    uint32_t swap_effect;
    // Needed by the element matchers, which compare recorded and expected attempts as whole
    // values.
    bool operator==(const Attempt& other) const {
        return device_type == other.device_type && behavior == other.behavior &&
               multisample_type == other.multisample_type && swap_effect == other.swap_effect;
    }
};

// GoogleTest finds this through the namespace of Attempt and uses it in failure messages, so the
// two must stay in the same namespace. The stream is set back to decimal after the behaviour
// flags, or the numbers that follow would also print in hexadecimal.
void PrintTo(const Attempt& a, std::ostream* out) {
    *out << "{type " << a.device_type << ", 0x" << std::hex << a.behavior << std::dec << ", ms "
         << a.multisample_type << ", swap " << a.swap_effect << "}";
}

// Serves as both the input and the output of the filter below, which gets its address through the
// user pointer.
struct Refusals {
    int refuse_first = 0; // refuse this many attempts
    std::vector<Attempt> attempts;
};

bool RecordAttempt(uint32_t device_type, uint32_t behavior, const plat::GfxPresentParams* params,
                   void* user) {
    auto* r = static_cast<Refusals*>(user);
    // Recorded before the decision, so the size already counts this attempt. With refuse_first at
    // 1 the first attempt compares 1 > 1 and is refused, and the second compares 2 > 1 and goes
    // ahead.
    r->attempts.push_back({device_type, behavior, params->multisample_type, params->swap_effect});
    return int(r->attempts.size()) > r->refuse_first;
}

TEST_F(AppTest, DeviceCreationFallsBackHardwareSoftwareReference) {
    constexpr uint32_t kHal = plat::kGfxDevTypeHal, kRef = plat::kGfxDevTypeRef;
    constexpr uint32_t kHw = plat::kGfxCreateHardwareVertexProcessing,
                       kSw = plat::kGfxCreateSoftwareVertexProcessing;
    // The order in which the application must try: the hardware device with hardware vertex
    // processing, the same device with software processing, then the reference device with
    // software processing.
    const std::vector<Attempt> all = {{kHal, kHw, 0, 1}, {kHal, kSw, 0, 1}, {kRef, kSw, 0, 1}};
    for (int refused = 0; refused <= 3; ++refused) {
        SCOPED_TRACE(testing::Message() << refused << " refused");
        ResetWindows();
        std::vector<std::string> log;
        RecorderApp app(&log);
        Refusals refusals;
        refusals.refuse_first = refused;
        plat::GfxRecordingSetCreateFilter(app.m_pGfx, RecordAttempt, &refusals);
        ASSERT_EQ(app.Create(nullptr), 0);
        // Called by hand, with make_device left off, so the filter sees the attempts of this one
        // call only.
        int32_t result = app.CreateDevice();
        // One attempt more than were refused, but at most three: with none refused only the first
        // is made, and with three refused the list has come to its end.
        std::vector<Attempt> expected(all.begin(), all.begin() + std::min(refused + 1, 3));
        EXPECT_THAT(refusals.attempts, ElementsAreArray(expected));
        if (refused < 3) {
            EXPECT_EQ(result, 0);
            ASSERT_NE(app.GetDevice(), nullptr);
            plat::GfxCaps caps{};
            ASSERT_EQ(app.GetDevice()->GetDeviceCaps(&caps), plat::kGfxOk);
            // The type must be that of the last attempt, the first one that was let through.
            EXPECT_EQ(caps.device_type, expected.back().device_type);
            ASSERT_NE(app.m_pDynamicBuffer, nullptr);
            plat::GfxVertexBufferDesc desc{};
            ASSERT_EQ(app.m_pDynamicBuffer->GetDesc(&desc), plat::kGfxOk);
            // A successful creation also makes the dynamic vertex buffer, with its fixed size and
            // no vertex format of its own.
            EXPECT_EQ(desc.size, OX_APP_DYNAMIC_BUFFER_SIZE);
            EXPECT_EQ(desc.usage, plat::kGfxUsageDynamic);
            EXPECT_EQ(desc.pool, plat::kGfxPoolDefault);
            EXPECT_EQ(desc.fvf, 0u);
            // The device wrote what it made into the present parameters.
            EXPECT_EQ(app.GetPresentParams()->back_buffer_width, 640u);
            EXPECT_EQ(app.GetPresentParams()->back_buffer_format, plat::kGfxFmtX8R8G8B8);
            // The model library has the device, those parameters and the buffer.
            EXPECT_EQ(kxGetDevice(), app.GetDevice());
            EXPECT_EQ(kxGetPresentParams()->back_buffer_width, 640u);
            EXPECT_EQ(kxGetPresentParams()->back_buffer_height, 480u);
            EXPECT_EQ(kxGetDynamicBuffer(), app.m_pDynamicBuffer);
            EXPECT_EQ(kxGetDynamicBufferCapacity(), OX_APP_DYNAMIC_BUFFER_SIZE);
        } else {
            // With all three attempts refused the call reports a negative result and leaves
            // neither a device nor a buffer behind.
            EXPECT_LT(result, 0);
            EXPECT_EQ(app.GetDevice(), nullptr);
            EXPECT_EQ(app.m_pDynamicBuffer, nullptr);
        }
        app.Finalize();
    }
}

TEST_F(AppTest, MultisamplingWhenAskedAndSupportedInEveryAttempt) {
    // Bit n of the mask offers n samples, and the application wants exactly two. An adapter that
    // offers only four therefore gives none, and one that offers both still gives two. With the
    // flag off the mask makes no difference.
    const struct {
        int32_t flag;
        uint32_t mask; // sample counts the adapter offers
        uint32_t expected;
    } cases[] = {{1, 1u << 2, 2}, {1, (1u << 2) | (1u << 4), 2}, {1, 1u << 4, 0}, {1, 0, 0}, {0, 1u << 2, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "flag " << c.flag << " mask " << c.mask);
        ResetWindows();
        std::vector<std::string> log;
        RecorderApp app(&log);
        app.m_bMultiSample = c.flag;
        // Set to something other than the default so that a change can be seen: multisampling must
        // switch it to discard, and otherwise the caller's choice has to survive.
        app.GetPresentParams()->swap_effect = plat::kGfxSwapEffectCopy;
        plat::GfxRecordingSetMultiSampleMask(app.m_pGfx, c.mask);
        Refusals refusals;
        refusals.refuse_first = 1; // the software attempt must keep the same parameters
        plat::GfxRecordingSetCreateFilter(app.m_pGfx, RecordAttempt, &refusals);
        ASSERT_EQ(app.Create(nullptr), 0);
        ASSERT_EQ(app.CreateDevice(), 0);
        ASSERT_EQ(refusals.attempts.size(), 2u);
        uint32_t swap = c.expected ? plat::kGfxSwapEffectDiscard : plat::kGfxSwapEffectCopy;
        for (const Attempt& attempt : refusals.attempts) {
            EXPECT_EQ(attempt.multisample_type, c.expected);
            EXPECT_EQ(attempt.swap_effect, swap);
        }
        uint32_t antialias = 0;
        // Expected to be 1 in each of the five cases, with or without multisampling.
        ASSERT_EQ(app.GetDevice()->GetRenderState(161, &antialias), plat::kGfxOk);
        EXPECT_EQ(antialias, 1u);
        // The adapter is asked only when multisampling is wanted.
        int asked = 0;
        // This log belongs to the graphics system, so it has to be read before Finalize lets go of
        // that. Two device attempts are made but the question is asked just once, so the answer is
        // reused for the second.
        for (const plat::GfxLogEntry& entry : *plat::GfxSystemCallLog(app.m_pGfx)) {
            asked += entry.call == "CheckDeviceMultiSampleType(0, 1, 22, 1, 2)";
        }
        EXPECT_EQ(asked, c.flag);
        app.Finalize();
    }
}

TEST_F(AppTest, WithoutAGraphicsSystemNoDevice) {
    std::vector<std::string> log;
    RecorderApp app(&log);
    // Released here and set to null, so the application neither uses the graphics system nor
    // releases it a second time.
    app.m_pGfx->Release();
    app.m_pGfx = nullptr;
    ASSERT_EQ(app.Create(nullptr), 0);
    EXPECT_LT(app.CreateDevice(), 0);
    // Without a graphics system the search has no modes to look through and must leave the
    // windowed setting alone.
    app.FindDisplayMode(1920, 1080);
    EXPECT_EQ(app.GetPresentParams()->windowed, 1);
}

// ---- finalise ----------------------------------------------------------------------------------

// An extra resource that notes what was already gone when it was released.
class ProbeResource : public plat::GfxUnknown {
public:
    explicit ProbeResource(OxmereApplicationBase* app) : m_app(app) {}
    uint32_t AddRef() override { return 2; }
    // Looks at the shared servers and at the application's pointers at the moment of release,
    // since after Finalize they are all null and the order could no longer be seen. It deletes
    // nothing, because the object lives on the test's stack.
    uint32_t Release() override {
        released = true;
        file_server_gone = OxFileServerGet() == nullptr;
        input_servers_gone = !OxPadServerGet() && !OxKeybdServerGet() && !OxMouseServerGet();
        buffer_forgotten = kxGetDynamicBuffer() == nullptr;
        buffer_held = m_app->m_pDynamicBuffer != nullptr;
        device_held = m_app->m_pDevice != nullptr;
        return 0;
    }
    bool released = false, file_server_gone = false, input_servers_gone = false, buffer_forgotten = false,
         buffer_held = false, device_held = false;

private:
    // Not owned, and must still be alive when Release is called.
    OxmereApplicationBase* m_app;
};

TEST_F(AppTest, FinalizeDestroysTheServersThenReleasesTheDeviceObjectsInOrder) {
    std::vector<std::string> log;
    RecorderApp app(&log);
    app.make_device = true;
    ASSERT_EQ(app.Create(nullptr), 0);
    ASSERT_EQ(app.device_result, 0);
    // Starts the file server, which Create alone does not do, so there is one for Finalize to
    // destroy.
    app.Initialize();
    ASSERT_NE(OxFileServerGet(), nullptr);
    ProbeResource probe(&app);
    // Takes the place of a real resource. Finalize releases it through the same pointer and then
    // clears that pointer.
    app.m_pExtraResource = &probe;
    alignas(16) static uint8_t area[64 * 1024];
    OxHeap heap(area, sizeof area, 16);
    // Set after Create and Initialize, so only Finalize can be what removes it.
    OxHeapSetOverride(&heap);

    EXPECT_EQ(app.Finalize(), 0);
    EXPECT_TRUE(probe.released);
    EXPECT_TRUE(probe.file_server_gone);
    EXPECT_TRUE(probe.input_servers_gone);
    EXPECT_TRUE(probe.buffer_forgotten); // the model library lets go of the buffer first
    EXPECT_TRUE(probe.buffer_held);      // the extra resource goes first
    EXPECT_TRUE(probe.device_held);
    EXPECT_EQ(app.m_pExtraResource, nullptr);
    EXPECT_EQ(app.m_pDynamicBuffer, nullptr);
    EXPECT_EQ(app.GetDevice(), nullptr);
    EXPECT_EQ(app.m_pGfx, nullptr);
    EXPECT_EQ(OxHeapGetOverride(), nullptr); // the heap state was reset
    // The window stays; only a quit message destroys it.
    EXPECT_TRUE(plat::IsWindow(app.GetWindow()));
}

TEST_F(AppTest, EachServerFollowsItsFlag) {
    // Everything on, everything off, and two opposite mixtures, so a server tied to the wrong flag
    // would be caught.
    const struct {
        int32_t keyboard, mouse, pad, file;
    } cases[] = {{1, 1, 1, 1}, {0, 0, 0, 0}, {1, 0, 1, 0}, {0, 1, 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.keyboard << c.mouse << c.pad << c.file);
        ResetWindows();
        std::vector<std::string> log;
        RecorderApp app(&log);
        app.m_bKeyboard = c.keyboard;
        app.m_bMouse = c.mouse;
        app.m_bPad = c.pad;
        app.m_bFileServer = c.file;
        // The input servers come with the window, the file server with Initialize.
        ASSERT_EQ(app.Create(nullptr), 0);
        // Holds in the case with no input server as well: the input code learns of the window
        // whatever the flags say.
        EXPECT_EQ(OxInputGetWindow(), app.GetWindow());
        EXPECT_EQ(OxKeybdServerGet() != nullptr, c.keyboard == 1);
        EXPECT_EQ(OxMouseServerGet() != nullptr, c.mouse == 1);
        EXPECT_EQ(OxPadServerGet() != nullptr, c.pad == 1);
        EXPECT_EQ(OxFileServerGet(), nullptr);
        app.Initialize();
        EXPECT_EQ(OxFileServerGet() != nullptr, c.file == 1);
        app.Finalize();
        // After Finalize no server is left, whichever of them were started. The next pass can
        // therefore trust that a server it finds is its own.
        EXPECT_EQ(OxKeybdServerGet(), nullptr);
        EXPECT_EQ(OxMouseServerGet(), nullptr);
        EXPECT_EQ(OxPadServerGet(), nullptr);
        EXPECT_EQ(OxFileServerGet(), nullptr);
    }
}

TEST_F(AppTest, CreateFailsWhenTheClassIsTaken) {
    // Registers the name that the application will want, which is its default title, so its own
    // registration fails. Create must report this and leave the window pointer null.
    plat::WindowClass taken = {"RecorderApp", OxmereWndProc, nullptr};
    ASSERT_TRUE(plat::RegisterWindowClass(&taken));
    std::vector<std::string> log;
    RecorderApp app(&log);
    EXPECT_EQ(app.Create(nullptr), OX_APP_E_FAIL);
    EXPECT_EQ(app.GetWindow(), nullptr);
}

} // namespace
