// The boot progress screen over the shader manager's initial build: its step order, the ten-call
// minimum of the shader step, and the progress line on the debug-text grid of the output size.
#include "app/boot_screen.h"

#include "../render_test_support.h"
#include "app/display_mode.h"
#include "cabinet/cabinet_settings.h"
#include "kx/kx_debug_print.h"
#include "oxmere/ox_adxfile.h"
#include "oxmere/ox_fileserver.h"
#include "oxmere_testing/capture.h"
#include "render/shader_mgr.h"
#include "zerith/ze_debug_text.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Drives the boot one call at a time, feeding each returned step into the next call until -1, and
// reads back the debug text queued by each call. The fixture sets up a recording device, a file
// server with the shader directory, the shader manager and the debug text, which the boot needs
// together. Boot progress, shader build state and the debug text switch are global and outlive a
// run, so tests that boot repeatedly reset or re-enable them in between.
constexpr int32_t kCapacity = 256;

class BootScreenTest : public ::testing::Test {
protected:
    // The order counts: the file server and its shader+ mount exist before ShaderMgrInit, and
    // TearDown undoes the setup in reverse. The text buffers belong to the fixture and have to
    // outlive the debug text, which is shut down before they are freed.
    void SetUp() override {
        ASSERT_NE(device_.device, nullptr);
        DisplayModeResetForTest();
        SetMonitorSetting(0);
        BootProgressResetForTest();
        ASSERT_EQ(OxFileServerCreate(), 1);
        OxAdxConfig config = {};
        config.max_files = 4;
        ASSERT_EQ(OxAdxSystemInit(&config, 0, 15), 1);
        ASSERT_EQ(OxFileServerAssign("shader+", OXFS_DEVICE_HOST, "../fs/shader/", OXFS_MODE_ADX), 1);
        ASSERT_EQ(ShaderMgrInit(), 1) << capture_.Text();
        chars_.resize(kxCalcDebugPrintBufferSize(kCapacity));
        format_.resize(256);
        ZeDebugTextSetup(chars_.data(), format_.data(), int32_t(chars_.size()), int32_t(format_.size()),
                         kCapacity);
        ASSERT_EQ(ZeDebugIsEnabled(), 1);
    }
    void TearDown() override {
        ZeDebugTextShutdown();
        ShaderMgr_Shutdown();
        OxFileServerUnassign("shader+");
        OxAdxSystemFinish();
        OxFileServerDestroy();
        SetMonitorSetting(0);
        DisplayModeResetForTest();
        BootProgressResetForTest();
    }

    // The queued debug text by pixel row (blanks left out), emptied afterwards.
    std::map<float, std::string> TakeLines(std::map<float, float>* first_x = nullptr) {
        std::map<float, std::string> lines;
        for (int32_t i = 0; i < kxGetDebugPrintCount(); ++i) {
            kxDebugPrintCell cell{};
            EXPECT_EQ(kxGetDebugPrintCell(i, &cell), 1);
            if (first_x != nullptr && first_x->count(cell.y) == 0) {
                (*first_x)[cell.y] = cell.x;
            }
            if (cell.code != ' ') {
                lines[cell.y] += char(cell.code);
            }
        }
        kxDebugFlush();
        return lines;
    }

    // Steps from `step` until -1 (at most `limit` calls); the step of each call.
    std::vector<int32_t> RunBoot(int32_t step, int limit) {
        std::vector<int32_t> steps;
        for (int i = 0; i < limit && step != -1; ++i) {
            steps.push_back(step);
            step = BootProgressStep(step);
        }
        EXPECT_EQ(step, -1) << "the boot did not end within " << limit << " calls";
        return steps;
    }

    static int Count(const std::vector<int32_t>& steps, int32_t step) {
        int n = 0;
        for (int32_t s : steps) {
            n += s == step ? 1 : 0;
        }
        return n;
    }

    rendertest::RecordingDevice device_;
    oxtest::DebugCapture capture_;
    std::vector<unsigned char> chars_;
    std::vector<char> format_;
};

TEST_F(BootScreenTest, StepsInOrderAndBuildsEveryStandardShader) {
    const std::vector<int32_t> steps = RunBoot(BOOT_STEP_SETUP, 200);
    ASSERT_GE(steps.size(), 3u);
    EXPECT_EQ(steps[0], BOOT_STEP_SETUP);
    EXPECT_EQ(steps[1], BOOT_STEP_COUNTDOWN) << "the countdown holds one frame";
    EXPECT_EQ(steps[2], BOOT_STEP_SHADERS) << "the countdown's end clears the counter in the same call";
    for (size_t i = 2; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i], BOOT_STEP_SHADERS) << i;
    }
    EXPECT_TRUE(ShaderMgr_IsInitialBuildDone());
    // One call per batch of three keys, then the call that finds the build done.
    EXPECT_EQ(Count(steps, BOOT_STEP_SHADERS), 72 / 3 + 1);
    // 23 of 24 batches gives 95 in whole numbers. The call that finds the build done does not
    // raise it to 100.
    EXPECT_EQ(BootProgressGetPercent(), 23 * 100 / 24) << "the progress read before the last batch";
    EXPECT_EQ(ZeDebugIsEnabled(), 0) << "the debug text goes off with the boot";
}

TEST_F(BootScreenTest, ShaderStepTakesTenCallsAlsoWhenTheShadersWereBuilt) {
    // With the build finished beforehand, the minimum call count is the only thing that keeps the
    // shader step going.
    while (!ShaderMgr_BuildInitialShaders()) {
    }
    for (int32_t start : {BOOT_STEP_SHADERS, BOOT_STEP_SETUP}) {
        SCOPED_TRACE(start);
        BootProgressResetForTest();
        // The end of a boot switches the debug text off, so the second round has to switch it on
        // again.
        ZeDebugEnable();
        std::vector<int32_t> steps;
        int32_t step = start;
        while (step != -1 && steps.size() < 100) {
            steps.push_back(step);
            const int32_t next = BootProgressStep(step);
            if (next == -1) {
                EXPECT_GE(Count(steps, BOOT_STEP_SHADERS), kBootMinShaderCalls) << "ended too early";
            }
            step = next;
        }
        EXPECT_EQ(Count(steps, BOOT_STEP_SHADERS), kBootMinShaderCalls);
        // From the shader step itself its counter starts from nothing too.
        EXPECT_EQ(steps.size(),
                  start == BOOT_STEP_SETUP ? size_t(kBootMinShaderCalls + 2) : size_t(kBootMinShaderCalls));
    }
}

TEST_F(BootScreenTest, EveryCallPrintsTheProgressLineOnTheOutputGrid) {
    struct Case {
        int32_t monitor_setting;
        int32_t cell_width, cell_height; // output size / (48 x 80)
    };
    // The divisions drop the remainder: 1080 / 48 is 22 and 1920 / 80 is 24, so for setting 0 the
    // title starts at x = 13 x 22 = 286, y = 38 x 24 = 912.
    const Case cases[] = {
        {0, 1080 / 48, 1920 / 80},
        {1, 1024 / 48, 768 / 80},
        {2, 1280 / 48, 768 / 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.monitor_setting);
        SetMonitorSetting(c.monitor_setting);
        BootProgressResetForTest();
        ZeDebugEnable();
        // Empties the queue, so that the first call is checked on its own text alone.
        TakeLines();
        int32_t step = BOOT_STEP_SETUP;
        int calls = 0;
        while (step != -1 && calls < 200) {
            step = BootProgressStep(step);
            ++calls;
            std::map<float, float> first_x;
            const std::map<float, std::string> lines = TakeLines(&first_x);
            const float title_y = float(38 * c.cell_height);
            const float progress_y = float(40 * c.cell_height);
            // This also holds for the call that returns -1: its two lines are still queued
            // although the boot turns the debug text off.
            ASSERT_EQ(lines.size(), 2u) << "call " << calls;
            ASSERT_EQ(lines.count(title_y), 1u) << "call " << calls;
            // The blank between the words is missing because TakeLines drops blanks.
            EXPECT_EQ(lines.at(title_y), "SYSTEMINITIALIZING...");
            EXPECT_FLOAT_EQ(first_x[title_y], float(13 * c.cell_width));
            ASSERT_EQ(lines.count(progress_y), 1u) << "call " << calls;
            // The percentage is read after the call, so the line has to show the value the call
            // ended with, not the one it began with.
            EXPECT_EQ(lines.at(progress_y),
                      "PROGRESS..." + std::to_string(BootProgressGetPercent()) + "/100");
            EXPECT_FLOAT_EQ(first_x[progress_y], float(13 * c.cell_width));
        }
        EXPECT_EQ(step, -1);
        EXPECT_EQ(ZeDebugGetCharWidth(), c.cell_width);
        EXPECT_EQ(ZeDebugGetCharHeight(), c.cell_height);
        EXPECT_EQ(ZeDebugGetColor(), 0xFFFFFFFFu);
        // A new shader manager makes the next case build from nothing; with the shaders kept, it
        // would run just the minimum number of calls.
        ShaderMgr_Shutdown();
        ASSERT_EQ(ShaderMgrInit(), 1);
    }
}

} // namespace
