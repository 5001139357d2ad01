// One frame of the compositor's post chain at 1080 x 1920 (HDR, SMAA and the colour filter
// enabled: the manager's chain linking, update and draw, then the flush of every environment the
// chain draws into, finished on the device) against a plain copy of the frame (one full-screen
// textured quad from one 1080 x 1920 target into another, flushed and finished the same way).
//
// After the runs it prints the chain's time divided by the copy's; the 16.683 ms frame budget is
// printed as context only (llvmpipe is no real-time renderer). Runs headless on llvmpipe from the
// build's bench/ folder, reading the pass shaders from ../fs/shader/:
//   SDL_VIDEODRIVER=offscreen LP_NUM_THREADS=2 render_post_bench --benchmark_min_time=0.5

#include "app/display_mode.h"
#include "app/game_config.h"
#include "kx/kx_dynvb.h"
#include "kx/kx_state.h"
#include "oxmere/ox_adxfile.h"
#include "oxmere/ox_fileserver.h"
#include "oxmere/ox_heap.h"
#include "platform/gfx.h"
#include "platform/window.h"
#include "render/compositor.h"
#include "render/env_mgr.h"
#include "render/game_framework.h"
#include "rovane/rv_task.h"
#include "runner/camera_table.h"
#include "zerith/ze_env.h"
#include "zerith/ze_prim.h"
#include "zerith/ze_shader_pass.h"
#include "zerith/ze_system.h"
#include "zerith/ze_texture.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/glcorearb.h>

#include "bench_ratio.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using namespace plat;

constexpr int32_t kWidth = 1080;
constexpr int32_t kHeight = 1920;
constexpr int32_t kPortraitRow = 26; // the 1080 x 1920 display row
constexpr int32_t kCopyTarget = ENV_ID_GamePost;

intptr_t QuietProc(Window* window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    return DefWindowProc(window, message, wparam, lparam);
}

// The camera-table id the game binds to an environment id.
int32_t CameraOfEnv(int32_t env) {
    if (env <= 5) return env;
    if (env <= 7) return CAM_ID_GamePostMark;
    if (env == ENV_ID_GamePre) return CAM_ID_GamePre;
    if (env == ENV_ID_Border) return CAM_ID_Game;
    if (env <= ENV_ID_GamePostMark) return env - 1;
    return CAM_ID_GamePostMark;
}

class RootTask : public RvTask {
public:
    explicit RootTask(RvTaskSystem* system) : RvTask(system) {}
};

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "render_post_bench: %s\n", what);
    std::exit(1);
}

// The device, the rendering library, the environment and camera tables, "shader+" on the
// generated shader folder and a task tree with the compositor and its three techniques.
struct Scene {
    Window* window = nullptr;
    GfxSystem* system = nullptr;
    GfxDevice* device = nullptr;
    GfxVertexBuffer* dynamic = nullptr;
    GfxPresentParams params{};
    ZeSystemConfig config{};
    void* work = nullptr;
    std::unique_ptr<RvTaskSystem> tasks;
    CompositorManager* manager = nullptr;

    Scene() {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        SetWindowBackend(WindowBackend::kHeadless);
        WindowClass window_class{"PostBench", QuietProc, nullptr};
        RegisterWindowClass(&window_class);
        window = CreateWindowEx(0, "PostBench", "post", 0, 0, 0, 64, 32, nullptr, nullptr, nullptr, nullptr);
        system = GfxCreateWithBackend(kGfxSdkVersion, GfxBackend::kOpenGl);
        params.windowed = 1;
        params.swap_effect = kGfxSwapEffectDiscard;
        params.enable_auto_depth_stencil = 1;
        params.auto_depth_stencil_format = kGfxFmtD24S8;
        if (!system || GfxFailed(system->CreateDevice(0, kGfxDevTypeHal, window, kGfxCreateHardwareVertexProcessing,
                                                      &params, &device))) {
            Fail("no OpenGL device");
        }
        kxInitDevice(device, &params, 4, 4);
        device->CreateVertexBuffer(262144, kGfxUsageDynamic, 0, kGfxPoolDefault, &dynamic, nullptr);
        kxSetDynamicBuffer(dynamic, 262144);
        config = VelotrekSystemConfig(uint32_t(kWidth), uint32_t(kHeight));
        work = OxHeapAllocAligned(ZeGetWorkAreaSize(&config), 64);
        if (ZeInit(nullptr, nullptr, nullptr, &config, work) != 1) {
            Fail("the rendering library did not start");
        }
        DisplayModeResetForTest();
        SetDisplayModeIndex(kPortraitRow);
        if (LwkGameFrameworkCreate() != 1) {
            Fail("the effect framework did not start");
        }
        EnvMgr_Create();
        CameraTableCreate();
        for (int32_t id = 0; id <= ENV_ID_Credit; ++id) {
            CameraTableBindEnv(EnvMgr_GetEnv(id), CameraOfEnv(id));
        }
        OxFileServerCreate();
        OxAdxConfig adx = {};
        adx.max_files = 4;
        OxAdxSystemInit(&adx, 0, 15);
        if (OxFileServerAssign("shader+", OXFS_DEVICE_HOST, "../fs/shader/", OXFS_MODE_ADX) != 1) {
            Fail("no ../fs/shader/ folder (run from the build's bench/ folder)");
        }
        tasks = std::make_unique<RvTaskSystem>();
        auto* root = new RootTask(tasks.get());
        manager = CreateCompositorManager(root);
        if (manager == nullptr || manager->CreateTechnique(TN_HDR, -1) == nullptr ||
            manager->CreateTechnique(TN_SMAA, -1) == nullptr || manager->CreateTechnique(TN_ColorFilter, -1) == nullptr) {
            Fail("the compositor's techniques could not be made");
        }
        EnvMgr_CreateRenderTarget(kCopyTarget, kWidth, kHeight);
        // A frame to start from: the game picture's target in mid grey.
        if (ZeFBOFrameBuffer* frame = EnvMgr_GetEnvFrameBuffer(ENV_ID_Game); frame != nullptr && frame->Bind()) {
            device->Clear(0, nullptr, kGfxClearTarget | kGfxClearZBuffer, 0xFF808080u, 1.0f, 0);
            frame->Unbind();
        }
    }
    ~Scene() {
        tasks.reset();
        ZeEnvEndFrameAll();
        CameraTableDestroy();
        EnvMgr_Destroy();
        LwkGameFrameworkDestroy();
        OxFileServerUnassign("shader+");
        OxAdxSystemFinish();
        OxFileServerDestroy();
        ZeShutdown();
        OxHeapFree(work);
        kxForgetDynamicBuffer();
        dynamic->Release();
        kxShutdownDevice();
        device->Release();
        system->Release();
        ShutdownWindowSystem();
    }
    void EndFrame() {
        glFinish();
        ZeEnvEndFrameAll();
        ZeEndFrame();
        ZeBeginFrame();
    }
};

Scene& TheScene() {
    static Scene scene;
    return scene;
}

void BM_PostChain(benchmark::State& state) {
    Scene& scene = TheScene();
    // Every environment a pass of the chain draws into, in flush order.
    std::vector<int32_t> targets;
    for (int32_t i = 0; i < scene.manager->GetTechniqueCount(); ++i) {
        for (const CompositionPass* pass : scene.manager->GetTechniqueAt(i)->passes) {
            targets.push_back(pass->envId);
        }
    }
    std::sort(targets.begin(), targets.end());
    targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
    for (auto _ : state) {
        scene.manager->PreUpdate();
        scene.manager->Update();
        scene.manager->Draw();
        for (int32_t id : targets) {
            EnvMgr_Flush(id);
        }
        scene.EndFrame();
    }
    state.counters["passes"] = double(targets.size());
}
BENCHMARK(BM_PostChain)->Unit(benchmark::kMillisecond);

void BM_PlainCopy(benchmark::State& state) {
    Scene& scene = TheScene();
    ZeTextureSurface* source = EnvMgr_GetEnvView(ENV_ID_Game);
    for (auto _ : state) {
        EnvMgr_SetCurrentEnv(kCopyTarget);
        ZePrimVertexTC quad[4];
        for (int k = 0; k < 4; ++k) {
            const bool right = (k & 1) != 0;
            const bool low = (k & 2) != 0;
            quad[k] = ZePrimVertexTC{right ? float(kWidth) : 0.0f, low ? float(kHeight) : 0.0f, -1.0f,
                                     right ? 1.0f : 0.0f, low ? 1.0f : 0.0f, 0xFFFFFFFFu};
        }
        ZeShaderPassBegin();
        ZeShaderPassSetSurface(source);
        ZeShaderPassSetMode(ZE_PASS_MODE_SCREEN_TEXTURED, 0);
        ZeShaderPassAddTexturedPrims(quad, 4, 4, nullptr);
        ZeShaderPassEnd();
        EnvMgr_Flush(kCopyTarget);
        scene.EndFrame();
    }
}
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return bench::RunBenchmarks(argc, argv, [](const bench::RatioReporter& reporter) {
        reporter.PrintRatio("post chain frame", "BM_PostChain", "BM_PlainCopy");
        double chain = 0.0;
        if (reporter.Seconds("BM_PostChain", &chain)) {
            std::printf(
                "%spost chain per frame: %.3f ms (the 16.683 ms frame budget is context only; llvmpipe is "
                "not real time)\n",
                reporter.BriefMark(), chain * 1e3);
        }
    });
}
