// One frame of the in-play HUD (dash gauge, seven score pop-ups, twenty ring sparkles, distance
// prompt, character intro, gesture HUD, gesture prompt and track sign over the sample banks,
// updated and drawn on the recording device) against as many cell-sprite players updated,
// evaluated and drawn directly, in the same run. The game update's budget, 10 percent of the
// 16.683 ms frame, is printed for context.
#include "bench_ratio.h"

#include "app/data_mgr.h"
#include "app/frame_timer.h"
#include "app/job_mgr.h"
#include "app/my_app.h"
#include "oxmere/ox_debug.h"
#include "oxmere/ox_fileserver.h"
#include "render/env_mgr.h"
#include "render/game_framework.h"
#include "render_test_support.h"
#include "sample_sprites.h"
#include "scene/scene_layer.h"
#include "ui/gesture_widgets.h"
#include "ui/tessaly.h"
#include "ui/widgets.h"
#include "zerith/ze_env.h"
#include "zerith/ze_system.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// The rendering library, the recording device, the effect framework and the sample sprite banks
// 45, 46 and 81 loaded through the data manager, for the whole run.
class HudWorld {
public:
    HudWorld() {
        plat::GfxEnableCallLog(device_.device, false);
        if (device_.device == nullptr || library_.result != 1 || LwkGameFrameworkCreate() != 1) return;
        framework_ = true;
        OxStopwatchInit0();
        OxStopwatchStart0();
        FrameTimer_Init(kFrameTimerGameConfig);
        FrameTimer_SetFps(60);
        EnvMgr_Create();
        char folder[] = "/tmp/hud_bench_XXXXXX";
        if (mkdtemp(folder) == nullptr || OxFileServerCreate() != 1) return;
        folder_ = folder;
        OxFileServerAssign("data+", OXFS_DEVICE_HOST, (folder_ + "/").c_str(), OXFS_MODE_WIN32);
        JobMgr_Init();
        DataMgr_Init();
        for (int bank : {45, 46, 81}) {
            const std::vector<unsigned char> image = fsgen::SpriteBankImage(bank);
            const std::string path = folder_ + "/" + DataMgr_GetBankName(bank) + ".bnk";
            if (FILE* f = std::fopen(path.c_str(), "wb")) {
                std::fwrite(image.data(), 1, image.size(), f);
                std::fclose(f);
            }
            written_.push_back(path);
            DataMgr_RequestLoad(bank, 0);
        }
        for (int frame = 0; frame < 2000 && DataMgr_FrameStep() != 0; ++frame) FrameServices();
        ready_ = DataMgr_IsBankLoaded(45) && DataMgr_IsBankLoaded(46) && DataMgr_IsBankLoaded(81);
    }
    ~HudWorld() {
        if (!folder_.empty()) {
            DataMgr_FreeAllAndWait();
            DataMgr_Exit();
            JobMgr_Delete();
            OxFileServerUnassign("data+");
            OxFileServerDestroy();
            for (const std::string& path : written_) std::remove(path.c_str());
            std::remove(folder_.c_str());
        }
        if (framework_) {
            ZeEnvEndFrameAll();
            EnvMgr_Destroy();
            FrameTimer_Exit();
            LwkGameFrameworkDestroy();
        }
    }
    bool Ready() const { return ready_; }

private:
    rendertest::RecordingDevice device_{64, 32};
    rendertest::Library library_;
    bool framework_ = false;
    bool ready_ = false;
    std::string folder_;
    std::vector<std::string> written_;
};

HudWorld& World() {
    static HudWorld world;
    return world;
}

// The widgets of one in-play HUD, each in its running state.
struct Hud {
    Hud() {
        gauge.Load();
        gauge.AddToTarget(0.6f);
        popups.Load();
        for (int i = 0; i < 7; ++i) popups.Add(1000 * (i + 1), i % 3 == 0 ? 1 : 0);
        sparkles.Load();
        sparkles.AddRings(20, 0);
        prompt.FadeIn();
        intro.IntroStart(0);
        gesture.Open();
        gesturePrompt.Show(2, 1000000);
        sign.ShowSign(1, 1000000);
    }
    void Frame() {
        gauge.Update();
        popups.Update();
        popups.UpdateAnchor();
        sparkles.Update();
        prompt.Update();
        intro.Update();
        gesture.Update();
        gesturePrompt.Update();
        sign.Update();
        gauge.Draw(1);
        popups.Draw();
        sparkles.Draw();
        prompt.Draw();
        intro.Draw();
        gesture.Draw();
        gesturePrompt.Draw();
        sign.Draw();
    }
    CUIDashGauge gauge;
    CUIScorePopup popups;
    CUIRingSparkle sparkles;
    CUIDistancePrompt prompt;
    CUICharacterIntro intro;
    CUIGesture gesture;
    CUIGesturePrompt gesturePrompt;
    CUITrackSign sign;
};

// The draws one HUD frame queues in environment 52 (one a drawn player): as many players the
// reference draws.
int g_hudDraws = 0;

int QueuedDraws() {
    ZeEnv* env = EnvMgr_GetEnv(52);
    return env != nullptr ? int(env->GetEntryCount()) : 0;
}

void BM_HudFrame(benchmark::State& state) {
    if (!World().Ready()) {
        state.SkipWithError("the sample sprite banks did not load");
        return;
    }
    Hud hud;
    ZeBeginFrame();
    hud.Frame();
    g_hudDraws = QueuedDraws();
    ZeEndFrame();
    for (auto _ : state) {
        ZeBeginFrame();
        hud.Frame();
        ZeEndFrame();
    }
    state.counters["draws"] = g_hudDraws;
}

// As many players of one sample scene, each updated, evaluated and drawn.
void BM_HudFrame_DirectPlayers(benchmark::State& state) {
    if (!World().Ready()) {
        state.SkipWithError("the sample sprite banks did not load");
        return;
    }
    const int count = g_hudDraws > 0 ? g_hudDraws : 60;
    std::unique_ptr<CTsTextureCrops> crops(TsCreateCrops(45, 82, 94));
    std::unique_ptr<Tessaly::CScene> scene(TsCreateScene(DataMgr_GetBankFile(45, 2)));
    std::vector<std::unique_ptr<CTsPlayer>> players;
    for (int i = 0; i < count; ++i) {
        players.emplace_back(new CTsPlayer());
        players.back()->Start(crops.get(), scene.get(), true, 1.0f, 5000);
        players.back()->SetMotion(3);
        players.back()->Evaluate(false);
    }
    ZeMatrix m;
    ZeMatrixIdentity(&m);
    for (auto _ : state) {
        ZeBeginFrame();
        if (ZeEnv* env = EnvMgr_GetEnv(52)) SceneSetCurrentLayer(env);
        for (const std::unique_ptr<CTsPlayer>& p : players) {
            p->Update();
            p->Evaluate(false);
            p->Draw(&m);
        }
        ZeEndFrame();
    }
}

BENCHMARK(BM_HudFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HudFrame_DirectPlayers)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return bench::RunBenchmarks(argc, argv, [](const bench::RatioReporter& reporter) {
        reporter.PrintRatio("in-play HUD frame", "BM_HudFrame", "BM_HudFrame_DirectPlayers");
        double seconds = 0.0;
        if (reporter.Seconds("BM_HudFrame", &seconds)) {
            std::printf("%sBM_HudFrame %.4f ms (%.3f%% of the game update's 1.668 ms budget)\n", reporter.BriefMark(),
                        seconds * 1e3, seconds * 1e3 / 1.6683 * 100.0);
        }
    });
}
