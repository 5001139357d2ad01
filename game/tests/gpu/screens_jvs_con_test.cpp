// The I/O-board connection screen: one boot step a frame behind the progress line, and the next
// mode requested in the frame the boot work ends.
#include "cabinet/jvs_con.h"

#include "../render_test_support.h"
#include "app/boot_screen.h"
#include "app/display_mode.h"
#include "app/mode_ctrl.h"
#include "cabinet/cabinet_settings.h"
#include "kx/kx_debug_print.h"
#include "oxmere/ox_adxfile.h"
#include "oxmere/ox_fileserver.h"
#include "oxmere_testing/capture.h"
#include "render/shader_mgr.h"
#include "rovane/rv_task.h"
#include "zerith/ze_debug_text.h"

#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>
#include <vector>

namespace {

// Drives the connection screen by hand over a recording device, calling PreUpdate once per
// simulated frame until a mode change is pending. The mode controller creates the screen as its
// current task, and the screen's step number turns negative when the boot work is over.
constexpr int32_t kCapacity = 256;

class JvsConTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(device_.device, nullptr);
        // Display mode, monitor setting and boot progress outlive a test, so they are reset here
        // and again in TearDown.
        DisplayModeResetForTest();
        SetMonitorSetting(0);
        BootProgressResetForTest();
        ASSERT_EQ(OxFileServerCreate(), 1);
        OxAdxConfig config = {};
        config.max_files = 4;
        ASSERT_EQ(OxAdxSystemInit(&config, 0, 15), 1);
        // The shader folder has to be mounted, with the file server and ADX already up, before the
        // shader manager starts.
        ASSERT_EQ(OxFileServerAssign("shader+", OXFS_DEVICE_HOST, "../fs/shader/", OXFS_MODE_ADX), 1);
        ASSERT_EQ(ShaderMgrInit(), 1) << capture_.Text();
        chars_.resize(kxCalcDebugPrintBufferSize(kCapacity));
        format_.resize(256);
        ZeDebugTextSetup(chars_.data(), format_.data(), int32_t(chars_.size()), int32_t(format_.size()),
                         kCapacity);
    }
    void TearDown() override {
        // The controller goes before the task system it was created in, and both before the
        // services their tasks use.
        ModeCtrl_Destroy();
        system_.reset();
        ZeDebugTextShutdown();
        ShaderMgr_Shutdown();
        OxFileServerUnassign("shader+");
        OxAdxSystemFinish();
        OxFileServerDestroy();
        SetMonitorSetting(0);
        DisplayModeResetForTest();
        BootProgressResetForTest();
    }

    rendertest::RecordingDevice device_;
    oxtest::DebugCapture capture_;
    // The debug text works in these buffers, so they stay members until ZeDebugTextShutdown.
    std::vector<unsigned char> chars_;
    std::vector<char> format_;
    std::unique_ptr<RvTaskSystem> system_ = std::make_unique<RvTaskSystem>();
};

TEST_F(JvsConTest, StepsTheBootOnceAFrameAndRequestsTheNextModeWhenItEnds) {
    ASSERT_NE(ModeCtrl_Create(system_.get()), nullptr);
    RvTask* task = ModeCtrl_GetModeTask();
    ASSERT_NE(task, nullptr);
    // The exact type check is what makes the static_cast below valid.
    ASSERT_EQ(typeid(*task), typeid(CJvsCon));
    CJvsCon* connection = static_cast<CJvsCon*>(task);

    // The same steps as the boot screen run alone, one per frame.
    std::vector<int32_t> steps;
    int frames = 0;
    while (frames < 300 && !ModeCtrl_IsPendingRequest()) {
        // Recorded before PreUpdate, so steps[0] is the step the screen starts in.
        steps.push_back(connection->m_iStep);
        connection->PreUpdate();
        ++frames;
        EXPECT_EQ(connection->m_iFrames, frames);
        // A request made while work remains fails here, not just one that never comes.
        if (connection->m_iStep >= 0) {
            EXPECT_FALSE(ModeCtrl_IsPendingRequest()) << "frame " << frames;
        }
    }
    ASSERT_TRUE(ModeCtrl_IsPendingRequest()) << "the boot did not end within 300 frames";
    EXPECT_LT(connection->m_iStep, 0);
    EXPECT_EQ(g_CModeCtrl->GetRequestedMode(), 1);
    ASSERT_GE(steps.size(), 3u);
    EXPECT_EQ(steps[0], BOOT_STEP_SETUP);
}

} // namespace
