/*
 * Runs the whole program inside a test, headless and on the recording device, and lets the test
 * step in at fixed points. RunProgram hands MakeTestApp to ProgramMain, and the TestApp built
 * there calls the functions in one shared Hooks object after start-up, in each user update and at
 * each frame's end. Tests must fill the hooks after SetUp, which resets them, and before
 * RunProgram.
 */
#include "spine_support.h"

#include "cabinet/jvs_mgr.h"
#include "platform/gfx.h"
#include "platform/os.h"
#include "platform/window.h"
#include "zerith/ze_app.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace spinetest {

Hooks& NextHooks() {
    static Hooks hooks;
    return hooks;
}

int32_t TestApp::Initialize() {
    int32_t result = MyApp::Initialize();
    if (NextHooks().after_start_up) {
        NextHooks().after_start_up(*this);
    }
    return result;
}

int32_t TestApp::UserUpdate() {
    ++frames;
    if (NextHooks().on_frame) {
        NextHooks().on_frame(*this, frames);
    }
    return 0;
}

int32_t TestApp::EndFrame() {
    // With the hook unset or returning true the full MyApp version runs; false goes straight to
    // the ZerithApplication one.
    if (NextHooks().full_end_of_frame && !NextHooks().full_end_of_frame(frames)) {
        return ZerithApplication::EndFrame();
    }
    return MyApp::EndFrame();
}

namespace {

MyApp* MakeTestApp(const char* title, uint32_t width, uint32_t height, int count, char** arguments) {
    auto* app = new TestApp(title, width, height, count, arguments);
    // Set before the hook is called, so before_create can still override the limit.
    app->SetFrameLimit(NextHooks().frame_limit);
    if (NextHooks().before_create) {
        NextHooks().before_create(*app);
    }
    return app;
}

} // namespace

void SpineTest::SetUp() {
    NextHooks() = Hooks();
    plat::ShutdownWindowSystem();
    plat::SetWindowBackend(plat::WindowBackend::kHeadless);
    plat::GfxSetDefaultBackend(plat::GfxBackend::kRecording);
    // mkdtemp writes the chosen name into this array, so it has to be writable.
    char pattern[] = "/tmp/spine_state_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_stateDir = pattern;
    setenv("VELOTREK_STATE_DIR", m_stateDir.c_str(), 1);
}

void SpineTest::TearDown() {
    NextHooks() = Hooks();
    plat::TestClockClear();
    plat::TestLocalTimeSet(nullptr);
    plat::GfxSetDefaultBackend(plat::GfxBackend::kOpenGl);
    plat::ShutdownWindowSystem();
    unsetenv("VELOTREK_STATE_DIR");
    std::error_code ignored;
    std::filesystem::remove_all(m_stateDir, ignored);
}

int SpineTest::RunProgram(const char* command_line) {
    // The program enters its own folder; the test's folder is restored afterwards.
    char here[4096];
    const bool have_here = getcwd(here, sizeof here) != nullptr;
    int code = ProgramMain(command_line, &MakeTestApp);
    if (have_here && chdir(here) != 0) {
        ADD_FAILURE() << "cannot return to " << here;
    }
    return code;
}

} // namespace spinetest
