// Pixel-test fixture of the post-pass tasks (shadows, reflections, blur) on the OpenGL device: a
// 320 x 240 headless window with the model library and a dynamic buffer, the rendering library,
// the environment table with the camera table bound as the game binds it (display row 0, 320 x
// 240), a task tree, and "shader+" on a folder of the test's own that holds the game's pass
// shaders (from the generated data folder, or from the source tree while that has none).
#pragma once

#include "app/display_mode.h"
#include "app/frame_timer.h"
#include "kx/kx_state.h"
#include "oxmere/ox_fileserver.h"
#include "render/env_mgr.h"
#include "render/game_framework.h"
#include "rovane/rv_task.h"
#include "runner/camera_table.h"
#include "zerith/ze_camera.h"
#include "zerith/ze_env.h"
#include "zerith/ze_prim.h"
#include "zerith/ze_screen.h"
#include "zerith/ze_system.h"
#include "zerith/ze_texture.h"

#include "gl_pixels_support.h"

#include "../post_tasks_support.h"
#include "../render_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace postpixels {

constexpr uint32_t kWidth = 320;
constexpr uint32_t kHeight = 240;

using glpixels::ReadText;

// The folder of the pass shader sources: the generated data folder when it has them, else the
// source tree beside these tests.
inline std::string ShaderSourceFolder(const char* probe) {
    std::vector<std::string> candidates = {"../fs/shader/"};
    std::string here = __FILE__;
    here = here.substr(0, here.find_last_of('/') + 1) + "../../src/render/shaders/";
    candidates.push_back(here);
    if (!here.empty() && here[0] != '/') {
        candidates.push_back("../" + here); // compiled from the build folder, run from its tests/
    }
    for (const std::string& folder : candidates) {
        if (!ReadText(folder + probe).empty()) {
            return folder;
        }
    }
    return std::string();
}

// The headless window of the post-pass size with an OpenGL device, the model library and a
// dynamic buffer for the immediate primitives.
struct GlDevice : glpixels::GlDevice {
    GlDevice() : glpixels::GlDevice("PostPixels", "post", kWidth, kHeight, 262144) {}
};

class PostPixels : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(gl_.device, nullptr);
        ASSERT_EQ(library_.result, 1);
        DisplayModeResetForTest();
        SetDisplayModeIndex(0); // 320 x 240
        ASSERT_EQ(LwkGameFrameworkCreate(), 1);
        EnvMgr_Create();
        CameraTableCreate();
        ASSERT_NE(g_pCameraTable, nullptr);
        for (int32_t id = 0; id <= ENV_ID_Credit; ++id) {
            CameraTableBindEnv(EnvMgr_GetEnv(id), posttest::CameraOfEnv(id));
        }
        FrameTimer_Init(kFrameTimerGameConfig);
        FrameTimer_SetFps(60);
        system_ = std::make_unique<RvTaskSystem>();
        root_ = new posttest::RootTask(system_.get());
        ASSERT_TRUE(glpixels::StartFileKit());
    }
    void TearDown() override {
        system_.reset();
        FrameTimer_Exit();
        ZeEnvEndFrameAll();
        CameraTableDestroy();
        EnvMgr_Destroy();
        EXPECT_EQ(LwkGameFrameworkDestroy(), 1);
        DisplayModeResetForTest();
        glpixels::StopFileKit();
        folder_.Remove();
    }
    // "shader+" on a folder of the test's own holding copies of the named pass sources.
    void MountShaders(std::initializer_list<const char*> names) {
        ASSERT_NO_FATAL_FAILURE(folder_.Make("post_pixels_"));
        for (const char* name : names) {
            const std::string source = ShaderSourceFolder(name);
            ASSERT_FALSE(source.empty()) << name << " not found";
            ASSERT_NO_FATAL_FAILURE(folder_.Write(name, ReadText(source + name)));
        }
        ASSERT_EQ(
            OxFileServerAssign("shader+", OXFS_DEVICE_HOST, (folder_.Path() + "/").c_str(), OXFS_MODE_ADX),
            1);
    }
    // An opaque screen-space quad of the colour (0xAARRGGBB) over [x0, x1) x [y0, y1) of the
    // environment's screen.
    static void QueueQuad(int32_t id, float x0, float y0, float x1, float y1, uint32_t colour) {
        ASSERT_NE(EnvMgr_SetCurrentEnv(id), nullptr);
        const ZePrimVertexC quad[4] = {
            {x0, y0, 1.0f, colour}, {x1, y0, 1.0f, colour}, {x0, y1, 1.0f, colour}, {x1, y1, 1.0f, colour}};
        ASSERT_EQ(ZeDrawTriStripC2(quad, 4, 0), 1);
    }
    // The colour target of the id's frame buffer, read back.
    std::vector<uint32_t> Target(int32_t id, uint32_t* w, uint32_t* h) const {
        ZeFBOFrameBuffer* frame = EnvMgr_GetEnvFrameBuffer(id);
        EXPECT_NE(frame, nullptr);
        if (frame == nullptr) {
            return {};
        }
        EXPECT_EQ(frame->Bind(), 1);
        std::vector<uint32_t> pixels = gl_.Pixels(w, h);
        frame->Unbind();
        return pixels;
    }
    // Fills the id's colour target with one colour (depth cleared too).
    void FillTarget(int32_t id, uint32_t colour) {
        ZeFBOFrameBuffer* frame = EnvMgr_GetEnvFrameBuffer(id);
        ASSERT_NE(frame, nullptr);
        ASSERT_EQ(frame->Bind(), 1);
        gl_.device->Clear(0, nullptr, plat::kGfxClearTarget | plat::kGfxClearZBuffer, colour, 1.0f, 0);
        frame->Unbind();
    }
    void EndFrame() { glpixels::NextFrame(); }

    GlDevice gl_;
    rendertest::Library library_;
    std::unique_ptr<RvTaskSystem> system_;
    RvTask* root_ = nullptr;
    glpixels::OwnFolder folder_;
};

inline int Channel(uint32_t colour, int shift) {
    return int((colour >> shift) & 0xFFu);
}

} // namespace postpixels
