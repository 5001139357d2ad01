// The sprite environment the 2D pixel tests draw into: the game framework, the frame timer at
// 60 frames a second and the environment manager, with ENV_ID_UISpr2 drawing through a full-frame
// screen and the forward camera. Open it once the device is up (in SetUp) and close it in the
// tear-down. Not thread safe.
#pragma once

#include "app/frame_timer.h"
#include "render/env_mgr.h"
#include "render/game_framework.h"
#include "zerith/ze_camera.h"
#include "zerith/ze_env.h"
#include "zerith/ze_screen.h"

#include "gl_pixels_support.h"

#include <gtest/gtest.h>

namespace glpixels {

struct SpriteEnv {
    // A screen of width x height design units over the whole frame.
    void Open(float width, float height) {
        ASSERT_EQ(LwkGameFrameworkCreate(), 1);
        framework = true;
        FrameTimer_Init(kFrameTimerGameConfig);
        FrameTimer_SetFps(60);
        EnvMgr_Create();
        FrameScreen(&screen, width, height);
        AimForward(&camera);
        env = EnvMgr_GetEnv(ENV_ID_UISpr2);
        ASSERT_NE(env, nullptr);
        env->SetScreen(&screen);
        env->SetCamera(&camera);
    }
    void Close() {
        if (!framework) {
            return;
        }
        if (env != nullptr) {
            env->SetScreen(nullptr);
            env->SetCamera(nullptr);
            env = nullptr;
        }
        ZeEnvEndFrameAll();
        EnvMgr_Destroy();
        FrameTimer_Exit();
        framework = false;
        EXPECT_EQ(LwkGameFrameworkDestroy(), 1);
    }

    ZeScreen screen;
    ZeCamera camera;
    ZeEnv* env = nullptr;
    bool framework = false;
};

}  // namespace glpixels
