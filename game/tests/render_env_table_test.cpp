// The render environment table on the recording device: its accessors, the per-id render
// targets, the flush's order and clears, the GamePre copy and the interface scissor.
#include "env_table_support.h"
#include "render/env_mgr.h"
#include "render/game_framework.h"
#include "render_test_support.h"

#include "kx/kx_dynvb.h"
#include "oxmere_testing/capture.h"
#include "zerith/ze_camera.h"
#include "zerith/ze_env.h"
#include "zerith/ze_prim.h"
#include "zerith/ze_screen.h"
#include "zerith/ze_system.h"
#include "zerith/ze_texture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

void ReleaseContainer(ZeContainer* container) {
    if (container != nullptr) {
        if (ZeContainer* unmanaged = container->Release()) {
            delete unmanaged;
        }
    }
}

// The rendering library with room for a strip in each of the 56 environments.
class WideLibrary {
public:
    WideLibrary() : config(VelotrekSystemConfig(640, 480)) {
        config.entry_work_size = 262144;
        config.prim_work_size = 262144;
        config.debug_char_capacity = 64;
        config.debug_format_size = 64;
        work = OxHeapAllocAligned(ZeGetWorkAreaSize(&config), 64);
        result = ZeInit(nullptr, nullptr, nullptr, &config, work);
    }
    ~WideLibrary() {
        ZeShutdown();
        OxHeapFree(work);
    }
    WideLibrary(const WideLibrary&) = delete;
    WideLibrary& operator=(const WideLibrary&) = delete;

    ZeSystemConfig config;
    void* work = nullptr;
    int result = 0;
};

// The environment table over the recording device and the rendering library.
class RenderEnvTargets : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(device_.device, nullptr);
        ASSERT_EQ(library_.result, 1);
        // The immediate primitives stream through a dynamic buffer of the application's.
        ASSERT_EQ(device_.device->CreateVertexBuffer(65536, plat::kGfxUsageDynamic, 0, plat::kGfxPoolDefault,
                                                     &dynamic_, nullptr),
                  plat::kGfxOk);
        kxSetDynamicBuffer(dynamic_, 65536);
        ASSERT_EQ(LwkGameFrameworkCreate(), 1);
        EnvMgr_Create();
    }
    void TearDown() override {
        kxForgetDynamicBuffer();
        if (dynamic_ != nullptr) {
            dynamic_->Release();
        }
        envtest::DestroyEnvTable();
        for (ZeScreen* screen : screens_) {
            ReleaseContainer(screen);
        }
        EXPECT_EQ(LwkGameFrameworkDestroy(), 1);
    }

    // Every environment ready: a camera and a screen of its own whose viewport starts at
    // column id (so the device's viewport calls name the id).
    void MakeAllReady() {
        camera_.SetPosition(0.0f, 0.0f, 0.0f);
        camera_.SetTarget(0.0f, 0.0f, -1.0f);
        camera_.SetUpVector(0.0f, 1.0f, 0.0f);
        camera_.SetFovy(0x2AAA);
        camera_.SetAspect(2.0f);
        camera_.SetNear(1.0f);
        camera_.SetFar(100.0f);
        for (int32_t id = 0; id < ENV_ID_COUNT; ++id) {
            ZeScreen* screen = new ZeScreen;
            screen->SetRect(0.0f, 0.0f, 64.0f, 32.0f);
            screen->SetViewport(float(id), 0.0f, float(id) + 4.0f, 4.0f);
            screens_.push_back(screen);
            EnvMgr_GetEnv(id)->SetScreen(screen);
            EnvMgr_GetEnv(id)->SetCamera(&camera_);
        }
        EnvMgr_SyncEffectCameras();
    }

    // Queues a 2D strip of `vertices` vertices (vertices - 2 triangles) into the id.
    static void QueueStrip(int32_t id, int vertices) {
        ASSERT_NE(EnvMgr_SetCurrentEnv(id), nullptr);
        std::vector<ZePrimVertexC> strip;
        for (int i = 0; i < vertices; ++i) {
            strip.push_back(ZePrimVertexC{float(i % 2) * 4.0f, float(i / 2), -1.0f, 0xFFFFFFFFu});
        }
        ASSERT_EQ(ZeDrawTriStripC2(strip.data(), vertices, 0), 1);
    }

    int CountCalls(const std::string& prefix) const { return int(device_.Calls(prefix).size()); }

    oxtest::DebugCapture capture_;
    rendertest::RecordingDevice device_{64, 32};
    WideLibrary library_;
    plat::GfxVertexBuffer* dynamic_ = nullptr;
    ZeCamera camera_;
    std::vector<ZeScreen*> screens_;
};

TEST_F(RenderEnvTargets, AccessorsAnswerByIdAndRefuseIdsOutsideTheTable) {
    ZeEnv* current = EnvMgr_GetEnv(ENV_ID_Game);
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(EnvMgr_GetCurrentEnvId(), ENV_ID_Game);
    EXPECT_EQ(ZeGetCurrentEnv(), current);

    ZeEnv foreign(16);
    struct Case {
        const char* what;
        bool holds;
    };
    const Case cases[] = {
        {"id -1 gives the current environment", EnvMgr_GetEnv(-1) == current},
        {"id 56 gives null", EnvMgr_GetEnv(ENV_ID_COUNT) == nullptr},
        {"the framework environment of -1 is the current one's",
         EnvMgr_GetLwkEnv(-1) == current->GetLwkEnv() && current->GetLwkEnv() != nullptr},
        {"no framework environment for 56", EnvMgr_GetLwkEnv(ENV_ID_COUNT) == nullptr},
        {"a foreign environment has no id", EnvMgr_FindEnvId(&foreign) == -1},
        {"null has no id", EnvMgr_FindEnvId(nullptr) == -1},
        {"a table environment has its id", EnvMgr_FindEnvId(EnvMgr_GetEnv(ENV_ID_Blur)) == ENV_ID_Blur},
        {"UIEnv is unready without a camera", !EnvMgr_IsEnvReady(ENV_ID_UIEnv)},
        {"DebugEnv is unready without a camera", !EnvMgr_IsEnvReady(ENV_ID_DebugEnv)},
        {"-1 is not made current", EnvMgr_SetCurrentEnv(-1) == nullptr},
        {"56 is not made current", EnvMgr_SetCurrentEnv(ENV_ID_COUNT) == nullptr},
        {"no view for -1", EnvMgr_GetEnvView(-1) == nullptr},
        {"no depth for 56", EnvMgr_GetEnvDepth(ENV_ID_COUNT) == nullptr},
        {"no frame buffer for -1", EnvMgr_GetEnvFrameBuffer(-1) == nullptr},
        {"no target made for -1", EnvMgr_CreateRenderTarget(-1, 8, 8) == 0},
        {"no target made for 56", EnvMgr_CreateRenderTarget(ENV_ID_COUNT, 8, 8) == 0},
        {"no release for 56", EnvMgr_ReleaseRenderTarget(ENV_ID_COUNT) == 0},
        {"no view before a target", EnvMgr_GetEnvView(ENV_ID_Blur) == nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(c.holds) << c.what;
    }
    EXPECT_EQ(EnvMgr_GetCurrentEnvId(), ENV_ID_Game) << "refused ids change nothing";
    EXPECT_EQ(ZeGetCurrentEnv(), current);

    // Once a camera and a screen are bound, the interface environment is ready.
    ZeScreen* screen = new ZeScreen;
    screens_.push_back(screen);
    EnvMgr_GetEnv(ENV_ID_UIEnv)->SetScreen(screen);
    EXPECT_FALSE(EnvMgr_IsEnvReady(ENV_ID_UIEnv));
    EnvMgr_GetEnv(ENV_ID_UIEnv)->SetCamera(&camera_);
    EXPECT_TRUE(EnvMgr_IsEnvReady(ENV_ID_UIEnv));

    EXPECT_EQ(EnvMgr_SetCurrentEnv(ENV_ID_UIEnv), EnvMgr_GetEnv(ENV_ID_UIEnv));
    EXPECT_EQ(EnvMgr_GetCurrentEnvId(), ENV_ID_UIEnv);
    EXPECT_EQ(EnvMgr_GetEnv(-1), EnvMgr_GetEnv(ENV_ID_UIEnv));
}

TEST_F(RenderEnvTargets, RenderTargetsAreKeptPerIdUntilTheSizeChanges) {
    device_.ClearLog();
    ASSERT_EQ(EnvMgr_CreateRenderTarget(ENV_ID_Blur, 256, 256), 1) << capture_.Text();
    ZeTextureSurface* colour = EnvMgr_GetEnvView(ENV_ID_Blur);
    ZeTextureSurface* depth = EnvMgr_GetEnvDepth(ENV_ID_Blur);
    ZeFBOFrameBuffer* frame = EnvMgr_GetEnvFrameBuffer(ENV_ID_Blur);
    ASSERT_NE(colour, nullptr);
    ASSERT_NE(depth, nullptr);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetSurface(ZE_FBO_COLOR_ATTACHMENT), colour);
    EXPECT_EQ(frame->GetSurface(ZE_FBO_DEPTH_ATTACHMENT), depth);
    const int creates = CountCalls("CreateTexture");
    EXPECT_EQ(creates, 2) << "a colour and a depth texture";

    // The same size again makes nothing; a release request keeps the target.
    EXPECT_EQ(EnvMgr_CreateRenderTarget(ENV_ID_Blur, 256, 256), 1);
    EXPECT_EQ(EnvMgr_ReleaseRenderTarget(ENV_ID_Blur), 1);
    EXPECT_EQ(CountCalls("CreateTexture"), creates);
    EXPECT_EQ(EnvMgr_GetEnvView(ENV_ID_Blur), colour);
    EXPECT_EQ(EnvMgr_GetEnvFrameBuffer(ENV_ID_Blur), frame);

    // Another size replaces it.
    EXPECT_EQ(EnvMgr_CreateRenderTarget(ENV_ID_Blur, 512, 512), 1);
    EXPECT_EQ(CountCalls("CreateTexture"), creates + 2);
    int32_t w = 0;
    int32_t h = 0;
    ASSERT_TRUE(EnvMgr_GetRenderTargetSize(ENV_ID_Blur, &w, &h));
    EXPECT_EQ(w, 512);
    EXPECT_EQ(h, 512);
    const std::vector<std::string> textures = device_.Calls("CreateTexture");
    ASSERT_EQ(textures.size(), size_t(creates + 2));
    EXPECT_EQ(textures.back().compare(0, 22, "CreateTexture(512, 512"), 0) << textures.back();

    // Other ids have none; shadow ids get a depth texture of the shadow kind.
    EXPECT_EQ(EnvMgr_GetEnvView(ENV_ID_Game), nullptr);
    EXPECT_TRUE(EnvMgr_GetRenderTargetSize(ENV_ID_Game, &w, &h));
    EXPECT_EQ(w, -1);
    EXPECT_EQ(h, -1);
    EXPECT_EQ(EnvMgr_CreateRenderTarget(ENV_ID_RenderShadow0_Sub0, 64, 64), 1);
    EXPECT_NE(EnvMgr_GetEnvDepth(ENV_ID_RenderShadow0_Sub0), nullptr);
}

// Without a texture system no surface can be made: the request answers 0, and the objects it got
// are stored all the same.
TEST(RenderEnvTargetFailure, ASurfaceThatCannotBeMadeAnswersZero) {
    oxtest::DebugCapture capture;
    ASSERT_EQ(LwkGameFrameworkCreate(), 1);
    EnvMgr_Create();
    EXPECT_EQ(EnvMgr_CreateRenderTarget(ENV_ID_Blur, 64, 64), 0);
    ASSERT_NE(EnvMgr_GetEnvView(ENV_ID_Blur), nullptr);
    EXPECT_TRUE(EnvMgr_GetEnvView(ENV_ID_Blur)->IsFailed());
    EXPECT_NE(EnvMgr_GetEnvFrameBuffer(ENV_ID_Blur), nullptr);
    int32_t w = 0;
    int32_t h = 0;
    ASSERT_TRUE(EnvMgr_GetRenderTargetSize(ENV_ID_Blur, &w, &h));
    EXPECT_EQ(w, 64);
    // Asked again at the same size it still reports the missing surface.
    EXPECT_EQ(EnvMgr_CreateRenderTarget(ENV_ID_Blur, 64, 64), 0);
    EnvMgr_Destroy();
    EXPECT_EQ(LwkGameFrameworkDestroy(), 1);
}

TEST_F(RenderEnvTargets, FlushDrawsEveryEnvironmentInAscendingIdOrder) {
    MakeAllReady();
    // Each environment clears with a colour of its own whose red byte is its id, and holds an
    // entry.
    for (int32_t id = ENV_ID_COUNT - 1; id >= 0; --id) {
        ZeEnv* env = EnvMgr_GetEnv(id);
        env->SetOwnClearColor(1);
        env->SetClearColor((float(id) + 0.5f) / 255.0f, 0.0f, 0.0f, 1.0f);
        QueueStrip(id, 4);
    }
    device_.ClearLog();
    EnvMgr_FlushAll();
    std::vector<int> order;
    for (const std::string& call : device_.Calls("Clear(")) {
        unsigned count = 0;
        unsigned flags = 0;
        unsigned colour = 0;
        ASSERT_EQ(std::sscanf(call.c_str(), "Clear(%u, 0x%x, 0x%x", &count, &flags, &colour), 3) << call;
        order.push_back(int((colour >> 16) & 0xFF));
    }
    std::vector<int> expected;
    for (int id = 0; id < ENV_ID_COUNT; ++id) {
        expected.push_back(id);
    }
    EXPECT_EQ(order, expected);
}

TEST_F(RenderEnvTargets, EmptyTargetsClearOncePerFrameExceptTheRepeatIds) {
    MakeAllReady();
    for (int32_t id = 0; id < ENV_ID_COUNT; ++id) {
        ASSERT_EQ(EnvMgr_CreateRenderTarget(id, 16, 16), 1) << id;
    }
    int clears[ENV_ID_COUNT] = {};
    for (int pass = 0; pass < 2; ++pass) {
        for (int32_t id = 0; id < ENV_ID_COUNT; ++id) {
            device_.ClearLog();
            EnvMgr_Flush(id);
            const std::vector<std::string> calls = device_.Calls("Clear(");
            // Id 8's copy into Game's target clears that target too; count only id 8's own.
            clears[id] += int(calls.size()) - (id == ENV_ID_GamePre ? 1 : 0);
            EXPECT_TRUE(device_.Calls("DrawPrimitive").empty()) << "an empty environment is never blitted";
        }
    }
    for (int32_t id = 0; id < ENV_ID_COUNT; ++id) {
        const bool repeats = (id >= 1 && id <= 4) || id == ENV_ID_GameFizmo || id == ENV_ID_Border;
        // Game draws straight to the current target, which its draw does not clear in colour.
        if (id == ENV_ID_Game) {
            continue;
        }
        EXPECT_EQ(clears[id], repeats ? 2 : 1) << "id " << id;
    }
}

TEST_F(RenderEnvTargets, GamePreIsCopiedIntoGamesTargetOnlyWhenItDrewSomething) {
    MakeAllReady();
    ASSERT_EQ(EnvMgr_CreateRenderTarget(ENV_ID_GamePre, 16, 16), 1);
    ASSERT_EQ(EnvMgr_CreateRenderTarget(ENV_ID_Game, 16, 16), 1);

    device_.ClearLog();
    EnvMgr_Flush(ENV_ID_GamePre);
    EXPECT_TRUE(device_.Calls("DrawPrimitive").empty());
    // Game's target is still cleared to transparent black and depth 1.
    const std::vector<std::string> cleared = device_.Calls("Clear(");
    ASSERT_FALSE(cleared.empty());
    EXPECT_EQ(cleared.back(), "Clear(0, 0x3, 0x00000000, 1, 0)");
    ZeEnvEndFrameAll();

    QueueStrip(ENV_ID_GamePre, 4);
    device_.ClearLog();
    EnvMgr_Flush(ENV_ID_GamePre);
    // The full-screen copy: one strip of two triangles, from Game's target bound.
    const std::vector<std::string> draws = device_.Calls("DrawPrimitive");
    ASSERT_FALSE(draws.empty());
    EXPECT_EQ(draws.back(), "DrawPrimitive(5, 0, 2)");
}

TEST_F(RenderEnvTargets, TheInterfaceScissorIsItsViewportMoved) {
    EXPECT_EQ(EnvMgr_OffsetUIScissor(4.0f, 4.0f), 0) << "no screen yet";
    ZeScreen* screen = new ZeScreen;
    screens_.push_back(screen);
    screen->SetViewport(10.0f, 20.0f, 110.0f, 220.0f);
    EnvMgr_GetEnv(ENV_ID_UIEnv)->SetScreen(screen);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(EnvMgr_OffsetUIScissor(4.0f, -2.0f), 1);
        float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        screen->GetScissor(&x0, &y0, &x1, &y1);
        EXPECT_FLOAT_EQ(x0, 14.0f) << "the offset is from the viewport, not added up";
        EXPECT_FLOAT_EQ(y0, 18.0f);
        EXPECT_FLOAT_EQ(x1, 114.0f);
        EXPECT_FLOAT_EQ(y1, 218.0f);
        screen->GetViewport(&x0, &y0, &x1, &y1);
        EXPECT_FLOAT_EQ(x0, 10.0f) << "the viewport stays";
    }
}

} // namespace
