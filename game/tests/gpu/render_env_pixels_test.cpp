// The render environment table on the OpenGL device: ENV_ID_GamePre's picture lands in
// ENV_ID_Game's colour target while Game's own draws go to the current target, and the depth
// display shader shows a depth texture's value as grey.
#include "app/display_mode.h"
#include "kx/kx_dynvb.h"
#include "kx/kx_prim.h"
#include "kx/kx_state.h"
#include "render/env_mgr.h"
#include "app/frame_timer.h"
#include "app/pause_mgr.h"
#include "render/game_framework.h"
#include "render/fog_mgr.h"
#include "render/light_mgr.h"
#include "render/shader_set.h"
#include "rovane/rv_task.h"
#include "zerith/ze_stdshader.h"
#include "zerith/ze_camera.h"
#include "zerith/ze_env.h"
#include "zerith/ze_prim.h"
#include "zerith/ze_screen.h"
#include "zerith/ze_system.h"
#include "zerith/ze_texture.h"

#include "gl_pixels_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 32;

// A headless window with an OpenGL device, the model library on it and a dynamic buffer for the
// immediate primitives.
struct GlDevice : glpixels::GlDevice {
    GlDevice() : glpixels::GlDevice("EnvPixels", "env", kWidth, kHeight, 65536) {}
};

class RenderEnvPixels : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(gl_.device, nullptr);
        ASSERT_EQ(library_.result, 1);
        ASSERT_EQ(LwkGameFrameworkCreate(), 1);
        DisplayModeResetForTest();
        SetDisplayModeIndex(0); // a 320 x 240 screen
        GetScreenSize(&screenW_, &screenH_);
        ASSERT_EQ(screenW_, 320);
        EnvMgr_Create();
        glpixels::FrameScreen(&screen_, float(screenW_), float(screenH_));
        camera_.SetPosition(0.0f, 0.0f, 0.0f);
        camera_.SetTarget(0.0f, 0.0f, -1.0f);
        camera_.SetUpVector(0.0f, 1.0f, 0.0f);
        camera_.SetFovy(0);
        camera_.SetNear(0.0f);
        camera_.SetFar(100.0f);
        for (int32_t id : {ENV_ID_GamePre, ENV_ID_Game}) {
            EnvMgr_GetEnv(id)->SetScreen(&screen_);
            EnvMgr_GetEnv(id)->SetCamera(&camera_);
        }
        EnvMgr_SyncEffectCameras();
    }
    void TearDown() override {
        for (int32_t id : {ENV_ID_GamePre, ENV_ID_Game}) {
            EnvMgr_GetEnv(id)->SetScreen(nullptr);
            EnvMgr_GetEnv(id)->SetCamera(nullptr);
        }
        ZeEnvEndFrameAll();
        EnvMgr_Destroy();
        EXPECT_EQ(LwkGameFrameworkDestroy(), 1);
        DisplayModeResetForTest();
    }
    // An opaque quad of the colour (0xAARRGGBB) over screen pixels [x0, x1) x [y0, y1).
    static void QueueQuad(int32_t id, float x0, float y0, float x1, float y1, uint32_t colour) {
        ASSERT_NE(EnvMgr_SetCurrentEnv(id), nullptr);
        const ZePrimVertexC quad[4] = {
            {x0, y0, 1.0f, colour}, {x1, y0, 1.0f, colour}, {x0, y1, 1.0f, colour}, {x1, y1, 1.0f, colour}};
        ASSERT_EQ(ZeDrawTriStripC2(quad, 4, 0), 1);
    }
    // The colour target of Game's frame buffer, read back.
    std::vector<uint32_t> GameTarget(uint32_t* w, uint32_t* h) const {
        ZeFBOFrameBuffer* frame = EnvMgr_GetEnvFrameBuffer(ENV_ID_Game);
        EXPECT_NE(frame, nullptr);
        EXPECT_EQ(frame->Bind(), 1);
        std::vector<uint32_t> pixels = gl_.Pixels(w, h);
        frame->Unbind();
        return pixels;
    }

    GlDevice gl_;
    rendertest::Library library_;
    ZeScreen screen_;
    ZeCamera camera_;
    int32_t screenW_ = 0;
    int32_t screenH_ = 0;
};

TEST_F(RenderEnvPixels, GamePreLandsInGamesTargetAndGamesOwnQuadOnTheCurrentTarget) {
    ASSERT_EQ(EnvMgr_CreateRenderTarget(ENV_ID_GamePre, screenW_, screenH_), 1);
    ASSERT_EQ(EnvMgr_CreateRenderTarget(ENV_ID_Game, screenW_, screenH_), 1);
    gl_.device->Clear(0, nullptr, plat::kGfxClearTarget | plat::kGfxClearZBuffer, 0xFF000000u, 1.0f, 0);

    // GamePre clears to transparent black and fills the left half red; Game draws a green quad into the
    // top-left corner.
    EnvMgr_GetEnv(ENV_ID_GamePre)->SetOwnClearColor(1);
    EnvMgr_GetEnv(ENV_ID_GamePre)->SetClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    QueueQuad(ENV_ID_GamePre, 0.0f, 0.0f, float(screenW_ / 2), float(screenH_), 0xFFFF0000u);
    QueueQuad(ENV_ID_Game, 0.0f, 0.0f, 16.0f, 16.0f, 0xFF00FF00u);
    EnvMgr_FlushAll();

    uint32_t w = 0, h = 0;
    const std::vector<uint32_t> target = GameTarget(&w, &h);
    ASSERT_EQ(w, uint32_t(screenW_));
    ASSERT_EQ(h, uint32_t(screenH_));
    struct Probe {
        const char* what;
        uint32_t x, y;
        uint32_t colour;
    };
    const Probe probes[] = {
        {"GamePre's red, copied", 10, 10, 0xFFFF0000u},
        {"GamePre's red lower down", 100, 200, 0xFFFF0000u},
        {"transparent black where GamePre drew nothing", 300, 100, 0x00000000u},
    };
    for (const Probe& p : probes) {
        const uint32_t got = target[size_t(p.y) * w + p.x];
        EXPECT_EQ(got, p.colour) << p.what << std::hex << " got " << got;
    }
    // Game's quad is on the back buffer, not in its target.
    const std::vector<uint32_t> back = gl_.Pixels();
    EXPECT_EQ(back[size_t(4) * kWidth + 4] & 0xFFFFFFu, 0x00FF00u);
    EXPECT_EQ(back[size_t(4) * kWidth + 40] & 0xFFFFFFu, 0x000000u)
        << "nothing is copied to the screen at id 9";
}

TEST_F(RenderEnvPixels, TheDepthDisplayShaderShowsDepthAsGrey) {
    ASSERT_EQ(EnvMgr_CreateRenderTarget(ENV_ID_Depth, int32_t(kWidth), int32_t(kHeight)), 1);
    ZeFBOFrameBuffer* frame = EnvMgr_GetEnvFrameBuffer(ENV_ID_Depth);
    ASSERT_EQ(frame->Bind(), 1);
    ASSERT_EQ(gl_.device->Clear(0, nullptr, plat::kGfxClearZBuffer, 0, 0.25f, 0), plat::kGfxOk);
    frame->Unbind();

    CShaderSet set;
    ASSERT_EQ(ShaderSet_CreateDisplayShader(&set, SHADER_DISPLAY_TEX_DEPTH), 0);
    gl_.device->Clear(0, nullptr, plat::kGfxClearTarget, 0xFFFF00FFu, 1.0f, 0);
    // A full-target 2D quad with the depth texture on unit 0, drawn with the display shader in
    // place of the primitive's own.
    struct Vertex {
        float x, y;
        uint32_t colour;
        float u, v;
    };
    const float w = float(kWidth);
    const float h = float(kHeight);
    const Vertex quad[4] = {{0.0f, 0.0f, 0xFFFFFFFFu, 0.0f, 0.0f},
                            {w, 0.0f, 0xFFFFFFFFu, 1.0f, 0.0f},
                            {0.0f, h, 0xFFFFFFFFu, 0.0f, 1.0f},
                            {w, h, 0xFFFFFFFFu, 1.0f, 1.0f}};
    kxSetPrimitiveTexture(EnvMgr_GetEnvDepth(ENV_ID_Depth)->GetTexList(), 0);
    kxSetPrimitiveTextureMode(1, 0, 1, 1);
    kxBeginPrimitive(KX_PRIM_2D_TEX, 0);
    kxSetRenderState(plat::kRsZEnable, 0);
    gl_.device->SetPixelShader(set.pixel_shader);
    kxDrawPrimitive(KX_PRIM_TRIANGLE_STRIP, quad, 4, -1.0f);
    kxEndPrimitive();
    kxSetPrimitiveTexture(nullptr, 0);
    gl_.device->SetPixelShader(nullptr);

    const std::vector<uint32_t> pixels = gl_.Pixels();
    for (size_t at : {size_t(0), size_t(kWidth * kHeight / 2 + 10), pixels.size() - 1}) {
        const uint32_t p = pixels[at];
        const int r = int((p >> 16) & 0xFF), g = int((p >> 8) & 0xFF), b = int(p & 0xFF);
        EXPECT_NEAR(r, 64, 2) << std::hex << p;
        EXPECT_EQ(r, g);
        EXPECT_EQ(g, b);
    }
    ShaderSet_Release(&set);
}

class RootTask : public RvTask {
public:
    explicit RootTask(RvTaskSystem* system) : RvTask(system) {}
};

// ENV_ID_Game drawing through the whole-window screen and the forward camera, the effect cameras
// synchronised to it, and a task tree for the managers under root; the tree is ended and the
// environment let go on destruction, then its frame ended.
struct ForwardGame {
    ForwardGame() {
        glpixels::FrameScreen(&screen, float(kWidth), float(kHeight));
        glpixels::AimForward(&camera);
        game = EnvMgr_GetEnv(ENV_ID_Game);
        game->SetScreen(&screen);
        game->SetCamera(&camera);
        EnvMgr_SyncEffectCameras();
        system = std::make_unique<RvTaskSystem>();
        root = new RootTask(system.get());
    }
    ~ForwardGame() {
        system.reset();
        game->SetScreen(nullptr);
        game->SetCamera(nullptr);
        ZeEnvEndFrameAll();
    }
    ForwardGame(const ForwardGame&) = delete;
    ForwardGame& operator=(const ForwardGame&) = delete;

    ZeScreen screen;
    ZeCamera camera;
    ZeEnv* game = nullptr;
    std::unique_ptr<RvTaskSystem> system;
    RvTask* root = nullptr;
};

// Lit quads take the lights of the scene that was current when they were queued.
TEST(RenderEnvLitPixels, EachQuadShowsItsLightScenesColour) {
    GlDevice gl;
    ASSERT_NE(gl.device, nullptr);
    rendertest::Library library;
    ASSERT_EQ(library.result, 1);
    ASSERT_EQ(LwkGameFrameworkCreate(), 1);
    EnvMgr_Create();
    PauseMgr_Init();
    FrameTimer_Init(kFrameTimerGameConfig);
    FrameTimer_SetFps(60);
    kxStdShaderConfig config;
    kxInitStdShaderConfig(&config);
    config.normalize_vtx_normal = 1;
    config.max_parallel_light = 3;
    config.max_point_light = 3;
    ASSERT_TRUE(glpixels::StartStdShader(&config));
    {
        ForwardGame view;
        CLightMgr* lights = CLightMgr::Create(view.root);
        ASSERT_NE(lights, nullptr);
        const float black[3] = {0.0f, 0.0f, 0.0f};
        const float red[3] = {1.0f, 0.0f, 0.0f};
        const float blue[3] = {0.0f, 0.0f, 1.0f};
        // Faces looking along +z (towards the camera) are lit by a light of direction +z.
        const float direction[3] = {0.0f, 0.0f, 1.0f};
        for (int32_t scene : {LIGHTSCENE_CHARA, LIGHTSCENE_ETC}) {
            ASSERT_EQ(lights->SetAmbient(scene, black, 0.0f), 1);
            ASSERT_EQ(
                lights->SetDirectional(scene, 0, scene == LIGHTSCENE_CHARA ? red : blue, direction, 0.0f), 1);
        }
        gl.device->Clear(0, nullptr, plat::kGfxClearTarget | plat::kGfxClearZBuffer, 0xFF000000u, 1.0f, 0);
        ASSERT_NE(EnvMgr_SetCurrentEnv(ENV_ID_Game), nullptr);
        auto quad = [](float x) {
            return std::vector<ZePrimVertexN>{{x - 1.5f, -1.5f, -10.0f, 0.0f, 0.0f, 1.0f, 0},
                                              {x + 1.5f, -1.5f, -10.0f, 0.0f, 0.0f, 1.0f, 0},
                                              {x - 1.5f, 1.5f, -10.0f, 0.0f, 0.0f, 1.0f, 0},
                                              {x + 1.5f, 1.5f, -10.0f, 0.0f, 0.0f, 1.0f, 0}};
        };
        ASSERT_EQ(LightMgr_SetLightScene(LIGHTSCENE_CHARA), 1);
        const std::vector<ZePrimVertexN> left = quad(-4.0f);
        ASSERT_EQ(ZeDrawTriStripN3(left.data(), 4, 0), 1);
        ASSERT_EQ(LightMgr_SetLightScene(LIGHTSCENE_ETC), 1);
        const std::vector<ZePrimVertexN> right = quad(4.0f);
        ASSERT_EQ(ZeDrawTriStripN3(right.data(), 4, 0), 1);
        ASSERT_GE(ZeStdShaderCreatePending(), 0);
        EnvMgr_Flush(ENV_ID_Game);
        ASSERT_GE(ZeStdShaderCreatePending(), 0);

        const std::vector<uint32_t> pixels = gl.Pixels();
        auto at = [&](uint32_t x, uint32_t y) { return pixels[size_t(y) * kWidth + x]; };
        // At distance 10 a unit is about 2.8 pixels: the quads centre 11 pixels left and right.
        const uint32_t l = at(kWidth / 2 - 11, kHeight / 2);
        const uint32_t r = at(kWidth / 2 + 11, kHeight / 2);
        EXPECT_GT((l >> 16) & 0xFF, 128u) << std::hex << l;
        EXPECT_LT(l & 0xFF, 32u) << std::hex << l;
        EXPECT_GT(r & 0xFF, 128u) << std::hex << r;
        EXPECT_LT((r >> 16) & 0xFF, 32u) << std::hex << r;
    }
    glpixels::StopStdShader();
    FrameTimer_Exit();
    EnvMgr_Destroy();
    EXPECT_EQ(LwkGameFrameworkDestroy(), 1);
}

// A quad beyond the fog's end shows the fog colour, and its own once the fog is switched off.
TEST(RenderEnvFogPixels, AQuadBeyondTheEndShowsTheFogColour) {
    GlDevice gl;
    ASSERT_NE(gl.device, nullptr);
    rendertest::Library library;
    ASSERT_EQ(library.result, 1);
    ASSERT_EQ(LwkGameFrameworkCreate(), 1);
    EnvMgr_Create();
    kxStdShaderConfig config;
    kxInitStdShaderConfig(&config);
    config.fog_model = 3;
    config.distance_fog = 1;
    ASSERT_TRUE(glpixels::StartStdShader(&config));
    {
        ForwardGame view;
        ASSERT_NE(CFogMgr::Create(view.root), nullptr);

        const ZePrimVertexC quad[4] = {{-3.0f, -3.0f, -10.0f, 0xFFFF0000u},
                                       {3.0f, -3.0f, -10.0f, 0xFFFF0000u},
                                       {-3.0f, 3.0f, -10.0f, 0xFFFF0000u},
                                       {3.0f, 3.0f, -10.0f, 0xFFFF0000u}};
        auto centre = [&](bool fog) {
            FogSetParam(0.0f, 1.0f, 0.0f, 1.0f, 5.0f);
            if (!fog) {
                FogMgr_SetFogEnable(0);
            }
            gl.device->Clear(0, nullptr, plat::kGfxClearTarget | plat::kGfxClearZBuffer, 0xFF000000u, 1.0f,
                             0);
            EXPECT_NE(EnvMgr_SetCurrentEnv(ENV_ID_Game), nullptr);
            EXPECT_EQ(ZeDrawTriStripC3(quad, 4, 0), 1);
            EXPECT_GE(ZeStdShaderCreatePending(), 0);
            EnvMgr_Flush(ENV_ID_Game);
            EXPECT_GE(ZeStdShaderCreatePending(), 0);
            const std::vector<uint32_t> pixels = gl.Pixels();
            ZeEnvEndFrameAll();
            return pixels[size_t(kHeight / 2) * kWidth + kWidth / 2] & 0xFFFFFFu;
        };
        EXPECT_EQ(centre(true), 0x00FF00u) << "the fog colour";
        // Its own red (as the default material shades it), no trace of the fog's green.
        const uint32_t own = centre(false);
        EXPECT_GT((own >> 16) & 0xFF, 0x80u) << std::hex << own;
        EXPECT_EQ(own & 0x00FFFFu, 0u) << std::hex << own;
    }
    glpixels::StopStdShader();
    EnvMgr_Destroy();
    EXPECT_EQ(LwkGameFrameworkDestroy(), 1);
}

} // namespace
