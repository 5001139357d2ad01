// The whole program entry run in the test process: the recording device on a headless window, a
// fresh state directory, and an application whose hooks the test fills.
#pragma once

#include "app/my_app.h"
#include "oxmere_testing/capture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace spinetest {

// MyApp with hooks: after its start-up, once a frame after the game frame (the user-update
// slot), and around the end of the frame.
class TestApp : public MyApp {
public:
    using MyApp::MyApp;

    int32_t Initialize() override;
    int32_t UserUpdate() override;
    int32_t EndFrame() override;

    int frames = 0;
};

struct Hooks {
    int frame_limit = 3;
    // Right after the application object is made, before its window exists.
    std::function<void(TestApp&)> before_create;
    std::function<void(TestApp&)> after_start_up;
    std::function<void(TestApp&, int frame)> on_frame;
    // When set and answering false, the frame ends without MyApp's end of frame (no I/O-board
    // exchange and no frame-rate wait): only the library's frame end and present.
    std::function<bool(int frame)> full_end_of_frame;
};

// The hooks of the application ProgramMain makes next.
Hooks& NextHooks();

class SpineTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // ProgramMain with the hooks; answers its exit code.
    int RunProgram(const char* command_line = "");

    Hooks& hooks() { return NextHooks(); }
    oxtest::DebugCapture m_capture;
    std::string m_stateDir;
};

} // namespace spinetest
