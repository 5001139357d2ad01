// An entity on the OpenGL device: its model shows where its node and the camera put it, and a later
// frame of its motion shows the new pose.
#include "../scene_entity_support.h"
#include "gl_pixels_support.h"

#include "kx/kx_shader.h"
#include "render/env_mgr.h"
#include "render/game_framework.h"
#include "scene/entity_obj.h"
#include "scene/scene_node.h"
#include "zerith/ze_camera.h"
#include "zerith/ze_env.h"
#include "zerith/ze_screen.h"
#include "zerith/ze_stdshader.h"
#include "zerith/ze_system.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 32;
constexpr uint32_t kBackground = 0xFF0000FFu;

TEST(SceneEntityPixels, TheModelShowsWhereItsNodePutsItAndFollowsItsMotion) {
    glpixels::GlDevice gl("EntityPixels", "entity", kWidth, kHeight);
    ASSERT_NE(gl.device, nullptr);
    rendertest::Library library;
    ASSERT_EQ(library.result, 1);
    ASSERT_EQ(LwkGameFrameworkCreate(), 1);
    EnvMgr_Create();
    FrameTimer_Init(kFrameTimerGameConfig);
    FrameTimer_SetFps(60);
    {
        kxStdShaderConfig config;
        kxInitStdShaderConfig(&config);
        ASSERT_TRUE(glpixels::StartStdShader(&config));

        // A triangle two units across on node 0, lit by its own emissive colour.
        kxObjectDesc desc = entitytest::ThreeNodeModel(1);
        const float data[3][6] = {{-1, -1, 0, 0, 0, 1}, {1, -1, 0, 0, 0, 1}, {0, 1, 0, 0, 0, 1}};
        std::memcpy(desc.vertex_lists[0].vertices.data(), data, sizeof data);
        glpixels::GlowOnFirstNode(&desc);
        const entitytest::Bytes file = entitytest::ModelFile(desc);
        ZeModel* model = new ZeModel(file.data(), file.size(), 1);
        ASSERT_GE(ZeStdShaderPrepareModel(model->GetObject()), 0);
        ASSERT_GE(ZeStdShaderCreatePending(), 0);
        const entitytest::Bytes motionFile = entitytest::LineMotion(0, -3, 3);
        ZeMotion* motion = new ZeMotion(motionFile.data(), motionFile.size());

        ZeScreen screen;
        glpixels::FrameScreen(&screen, float(kWidth), float(kHeight));
        ZeCamera camera;
        glpixels::AimForward(&camera);
        ZeEnv* game = EnvMgr_GetEnv(ENV_ID_Game);
        game->SetScreen(&screen);
        game->SetCamera(&camera);

        SceneNode* root = new SceneNode();
        root->InitWithMatrix(nullptr, nullptr);
        SceneNode* node = new SceneNode();
        node->InitWithMatrix(root, nullptr);
        EntityObj* entity = new EntityObj(new ZeObject3D(model), true, nullptr);
        node->AttachObject(entity);
        entity->SetMotion(motion);
        entity->SetMotionSpeed(0.0f);

        struct Step {
            float nodeX;
            float nodeZ;
            float frame;
            float cameraX; // the camera stands at (cameraX, 0, cameraZ), looking along -z
            float cameraZ;
            double minColumn, maxColumn;
        };
        const Step steps[] = {
            {0.0f, -10.0f, 5.0f, 0.0f, 0.0f, 28.0, 36.0},   // centred
            {-3.0f, -10.0f, 5.0f, 0.0f, 0.0f, 0.0, 28.0},   // the node moves it left
            {-3.0f, -10.0f, 10.0f, 0.0f, 0.0f, 24.0, 40.0}, // the motion's later pose moves it back by 3
            {3.0f, -10.0f, 10.0f, 0.0f, 0.0f, 36.0, 64.0},
            // The camera's own place counts: a camera moved with the node keeps it centred, and one
            // moved back sees a node at the first camera's place.
            {3.0f, -10.0f, 5.0f, 3.0f, 0.0f, 28.0, 36.0},
            {-3.0f, -10.0f, 5.0f, 3.0f, 0.0f, 0.0, 24.0},
            {0.0f, 0.0f, 5.0f, 0.0f, 10.0f, 28.0, 36.0},
        };
        for (const Step& s : steps) {
            SCOPED_TRACE(testing::Message() << "node " << s.nodeX << "," << s.nodeZ << ", frame " << s.frame
                                            << ", camera " << s.cameraX << "," << s.cameraZ);
            camera.SetPosition(s.cameraX, 0.0f, s.cameraZ);
            camera.SetTarget(s.cameraX, 0.0f, s.cameraZ - 1.0f);
            gl.device->Clear(0, nullptr, plat::kGfxClearTarget | plat::kGfxClearZBuffer, kBackground, 1.0f,
                             0);
            node->SetPosition(ZeVector{s.nodeX, 0.0f, s.nodeZ, 1.0f});
            entity->SetMotionFrame(s.frame);
            root->Update();
            root->Draw();
            ASSERT_EQ(game->Draw(1), 1);
            glpixels::ExpectCoverage(gl.Pixels(), kWidth, kHeight, kBackground, s.minColumn, s.maxColumn,
                                     "the triangle");
            glpixels::NextFrame();
        }
        node->Release();
        root->Release();
        entity->Release();
        game->SetScreen(nullptr);
        game->SetCamera(nullptr);
        if (motion->Release()) {
            delete motion;
        }
        if (model->Release()) {
            delete model;
        }
        glpixels::StopStdShader();
    }
    FrameTimer_Exit();
    EnvMgr_Destroy();
    LwkGameFrameworkDestroy();
}

} // namespace
