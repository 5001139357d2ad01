// An entity on the OpenGL device: its model shows where its node puts it, and a later frame of
// its motion shows the new pose.
#include "../scene_entity_support.h"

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

#include <fstream>
#include <sstream>
#include <string>

namespace {

constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 32;
constexpr uint32_t kBackground = 0xFF0000FFu;

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A headless window with an OpenGL device and the model library on it.
struct GlDevice {
    GlDevice() {
        using namespace plat;
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        ShutdownWindowSystem();
        SetWindowBackend(WindowBackend::kHeadless);
        WindowClass window_class{"EntityPixels", rendertest::QuietProc, nullptr};
        RegisterWindowClass(&window_class);
        window = CreateWindowEx(0, "EntityPixels", "entity", 0, 0, 0, int(kWidth), int(kHeight), nullptr,
                                nullptr, nullptr, nullptr);
        system = GfxCreateWithBackend(kGfxSdkVersion, GfxBackend::kOpenGl);
        params.windowed = 1;
        params.swap_effect = kGfxSwapEffectDiscard;
        params.enable_auto_depth_stencil = 1;
        params.auto_depth_stencil_format = kGfxFmtD24S8;
        created = system->CreateDevice(0, kGfxDevTypeHal, window, kGfxCreateHardwareVertexProcessing, &params,
                                       &device);
        if (GfxFailed(created)) {
            device = nullptr;
            return;
        }
        kxInitDevice(device, &params, 4, 4);
    }
    ~GlDevice() {
        if (device) {
            kxShutdownDevice();
            device->Release();
        }
        system->Release();
        plat::ShutdownWindowSystem();
    }
    std::vector<uint32_t> Pixels() const {
        std::vector<uint32_t> pixels;
        uint32_t w = 0, h = 0;
        EXPECT_EQ(plat::GfxReadRenderTarget(device, &pixels, &w, &h), plat::kGfxOk);
        return pixels;
    }
    plat::Window* window = nullptr;
    plat::GfxSystem* system = nullptr;
    plat::GfxDevice* device = nullptr;
    plat::GfxPresentParams params{};
    plat::GfxResult created = 0;
};

// Mean column of the pixels that are not the background; -1 when there are none.
double CoveredColumn(const std::vector<uint32_t>& pixels, int* count) {
    double sum = 0;
    *count = 0;
    for (size_t i = 0; i < pixels.size(); ++i) {
        if (pixels[i] != kBackground) {
            sum += double(i % kWidth);
            ++*count;
        }
    }
    return *count ? sum / *count : -1.0;
}

TEST(SceneEntityPixels, TheModelShowsWhereItsNodePutsItAndFollowsItsMotion) {
    GlDevice gl;
    ASSERT_NE(gl.device, nullptr);
    rendertest::Library library;
    ASSERT_EQ(library.result, 1);
    ASSERT_EQ(LwkGameFrameworkCreate(), 1);
    EnvMgr_Create();
    FrameTimer_Init(kFrameTimerGameConfig);
    FrameTimer_SetFps(60);
    {
        const std::string vs = ReadText("../fs/shader/kxstdshader.vs");
        const std::string ps = ReadText("../fs/shader/kxstdshader.ps");
        ASSERT_FALSE(vs.empty());
        ASSERT_FALSE(ps.empty());
        ZeStdShaderEnable(1);
        ZeStdShaderSetUseCompiled(0);
        ZeStdShaderSetCompileMissing(1);
        ZeStdShaderSetSources(vs.data(), uint32_t(vs.size()), ps.data(), uint32_t(ps.size()));
        kxStdShaderConfig config;
        kxInitStdShaderConfig(&config);
        ZeStdShaderSetFeatureTable(ZeStdShaderDefaultFeatureTable());
        ZeStdShaderInitCache(&config, 64);

        // A triangle two units across on node 0, lit by its own emissive colour.
        kxObjectDesc desc = entitytest::ThreeNodeModel(1);
        const float data[3][6] = {{-1, -1, 0, 0, 0, 1}, {1, -1, 0, 0, 0, 1}, {0, 1, 0, 0, 0, 1}};
        std::memcpy(desc.vertex_lists[0].vertices.data(), data, sizeof data);
        for (float& e : desc.colour_blocks[0].emissive) {
            e = 1.0f;
        }
        for (float& e : desc.colour_blocks[0].ambient) {
            e = 1.0f;
        }
        desc.nodes[0].matrix_index = 0;
        desc.nodes[1].matrix_index = 1;
        desc.nodes[2].matrix_index = 2;
        desc.mesh_sets[0].meshes[0].matrix_index = 0;
        const entitytest::Bytes file = entitytest::ModelFile(desc);
        ZeModel* model = new ZeModel(file.data(), file.size(), 1);
        ASSERT_GE(ZeStdShaderPrepareModel(model->GetObject()), 0);
        ASSERT_GE(ZeStdShaderCreatePending(), 0);
        const entitytest::Bytes motionFile = entitytest::LineMotion(0, -3, 3);
        ZeMotion* motion = new ZeMotion(motionFile.data(), motionFile.size());

        ZeScreen screen;
        screen.SetRect(0.0f, 0.0f, float(kWidth), float(kHeight));
        screen.SetCenter(kWidth / 2.0f, kHeight / 2.0f);
        screen.SetViewport(0.0f, 0.0f, float(kWidth), float(kHeight));
        ZeCamera camera;
        camera.SetPosition(0.0f, 0.0f, 0.0f);
        camera.SetTarget(0.0f, 0.0f, -1.0f);
        camera.SetUpVector(0.0f, 1.0f, 0.0f);
        camera.SetFovy(0x2AAA);
        camera.SetAspect(2.0f);
        camera.SetNear(1.0f);
        camera.SetFar(100.0f);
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
            float frame;
            double minColumn, maxColumn;
        };
        const Step steps[] = {
            {0.0f, 5.0f, 28.0, 36.0},   // centred
            {-3.0f, 5.0f, 0.0, 28.0},   // the node moves it left
            {-3.0f, 10.0f, 24.0, 40.0}, // the motion's later pose moves it back by 3
            {3.0f, 10.0f, 36.0, 64.0},
        };
        for (const Step& s : steps) {
            SCOPED_TRACE(testing::Message() << "node x " << s.nodeX << ", frame " << s.frame);
            gl.device->Clear(0, nullptr, plat::kGfxClearTarget | plat::kGfxClearZBuffer, kBackground, 1.0f,
                             0);
            node->SetPosition(ZeVector{s.nodeX, 0.0f, -10.0f, 1.0f});
            entity->SetMotionFrame(s.frame);
            root->Update();
            root->Draw();
            ASSERT_EQ(game->Draw(1), 1);
            int covered = 0;
            const double column = CoveredColumn(gl.Pixels(), &covered);
            EXPECT_GT(covered, 4) << "the triangle shows";
            EXPECT_LT(covered, int(kWidth * kHeight / 2));
            EXPECT_GT(column, s.minColumn);
            EXPECT_LT(column, s.maxColumn);
            ZeEnvEndFrameAll();
            ZeEndFrame();
            ZeBeginFrame();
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
        ZeStdShaderShutdown();
        ZeStdShaderEnable(0);
        ZeStdShaderFreeSources();
    }
    FrameTimer_Exit();
    EnvMgr_Destroy();
    LwkGameFrameworkDestroy();
}

} // namespace
