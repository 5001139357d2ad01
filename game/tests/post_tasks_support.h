// Test fixture of the post-pass tasks (shadows, reflections, blur): the recording device with the
// rendering library, the environment table with the camera table bound as the mode controller
// binds it, a 60 Hz frame timer and a task tree to hang the managers on.
#pragma once

#include "app/display_mode.h"
#include "app/frame_timer.h"
#include "render/env_mgr.h"
#include "render/game_framework.h"
#include "render_test_support.h"
#include "rovane/rv_task.h"
#include "runner/camera_table.h"
#include "zerith/ze_camera.h"
#include "zerith/ze_env.h"
#include "zerith/ze_screen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace posttest {

class RootTask : public RvTask {
public:
    explicit RootTask(RvTaskSystem* system) : RvTask(system) {}
};

// The camera-table id the game binds to an environment id.
inline int32_t CameraOfEnv(int32_t env) {
    if (env <= 5) return env;
    if (env <= 7) return CAM_ID_GamePostMark;
    if (env == ENV_ID_GamePre) return CAM_ID_GamePre;
    if (env == ENV_ID_Border) return CAM_ID_Game;
    if (env <= ENV_ID_GamePostMark) return env - 1;
    return CAM_ID_GamePostMark;
}

// The display row is chosen before the camera table is made (its views take the screen size).
class PostTasks : public ::testing::Test {
protected:
    explicit PostTasks(int32_t displayRow = 26) : displayRow_(displayRow) {}

    void SetUp() override {
        ASSERT_NE(device_.device, nullptr);
        ASSERT_EQ(library_.result, 1);
        DisplayModeResetForTest();
        SetDisplayModeIndex(displayRow_);
        ASSERT_EQ(LwkGameFrameworkCreate(), 1);
        EnvMgr_Create();
        CameraTableCreate();
        ASSERT_NE(g_pCameraTable, nullptr);
        for (int32_t id = 0; id <= ENV_ID_Credit; ++id) {
            CameraTableBindEnv(EnvMgr_GetEnv(id), CameraOfEnv(id));
        }
        FrameTimer_Init(kFrameTimerGameConfig);
        FrameTimer_SetFps(60);
        GameSpeed = 1.0f;
        ASSERT_FLOAT_EQ(GetFrameDeltaGS(), 1.0f);
        system_ = std::make_unique<RvTaskSystem>();
        root_ = new RootTask(system_.get());
    }
    void TearDown() override {
        system_.reset();
        FrameTimer_Exit();
        ZeEnvEndFrameAll();
        CameraTableDestroy();
        EnvMgr_Destroy();
        EXPECT_EQ(LwkGameFrameworkDestroy(), 1);
        DisplayModeResetForTest();
    }

    // Game camera at eye looking at target, up (0, 1, 0).
    void PlaceGameCamera(float ex, float ey, float ez, float tx, float ty, float tz) {
        ZeCamera* game = CameraTableGetCamera(CAM_ID_Game);
        ASSERT_NE(game, nullptr);
        game->SetPosition(ex, ey, ez);
        game->SetTarget(tx, ty, tz);
        game->SetUpVector(0.0f, 1.0f, 0.0f);
    }

    rendertest::RecordingDevice device_{64, 32};
    rendertest::Library library_;
    int32_t displayRow_;
    std::unique_ptr<RvTaskSystem> system_;
    RvTask* root_ = nullptr;
};

inline bool Finite(const ZeMatrix& m) {
    for (float v : m.m) {
        if (!std::isfinite(v)) {
            return false;
        }
    }
    return true;
}

// Row vector (x, y, z, 1) times m, divided by w.
inline ZeVector Apply(const ZeMatrix& m, float x, float y, float z) {
    const float in[4] = {x, y, z, 1.0f};
    float out[4] = {0, 0, 0, 0};
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            out[c] += in[r] * m.m[r * 4 + c];
        }
    }
    return ZeVector{out[0] / out[3], out[1] / out[3], out[2] / out[3], 1.0f};
}

} // namespace posttest
