// Test fixture of the compositor without a graphics context: the recording device with the
// rendering library, the environment table with the camera table bound as the game binds it on
// a 1280 x 720 display (row 14), a task tree, and a script state for the script rows. No shader
// folder is mounted, so passes build without shaders (their loads fail silently) and the tests
// look at the framework's own values: chain links, targets, constants and inputs.
#pragma once

#include "post_tasks_support.h"
#include "script_binding_support.h"

#include "render/compositor.h"

#include <memory>
#include <string>

namespace comptest {

class CompositorTest : public ScriptBindingTest {
protected:
    void SetUp() override {
        ASSERT_NE(device_.device, nullptr);
        ASSERT_EQ(library_.result, 1);
        DisplayModeResetForTest();
        SetDisplayModeIndex(14); // 1280 x 720
        ASSERT_EQ(LwkGameFrameworkCreate(), 1);
        EnvMgr_Create();
        CameraTableCreate();
        ASSERT_NE(g_pCameraTable, nullptr);
        for (int32_t id = 0; id <= ENV_ID_Credit; ++id) {
            CameraTableBindEnv(EnvMgr_GetEnv(id), posttest::CameraOfEnv(id));
        }
        ScriptTest::SetUp();
        system_ = std::make_unique<RvTaskSystem>();
        root_ = new posttest::RootTask(system_.get());
    }
    void TearDown() override {
        ScriptTest::TearDown();
        system_.reset(); // the manager goes with its parent
        EXPECT_EQ(GetCompositorManager(), nullptr);
        ZeEnvEndFrameAll();
        CameraTableDestroy();
        EnvMgr_Destroy();
        EXPECT_EQ(LwkGameFrameworkDestroy(), 1);
        DisplayModeResetForTest();
    }
    CompositorManager* Manager() {
        CompositorManager* manager = CreateCompositorManager(root_);
        EXPECT_NE(manager, nullptr);
        return manager;
    }
    // The value the pass's shader set holds for a pixel constant after its last update (NaN when
    // the pass or the name is missing).
    static float PixelValue(const CompositionPass* pass, const std::string& name) {
        float value = std::nanf("");
        if (pass == nullptr || !pass->GetPixelShaderValue(name, &value)) {
            return std::nanf("");
        }
        return value;
    }

    rendertest::RecordingDevice device_{64, 32};
    rendertest::Library library_;
    std::unique_ptr<RvTaskSystem> system_;
    RvTask* root_ = nullptr;
};

} // namespace comptest
