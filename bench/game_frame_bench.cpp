// The processor cost of one program frame in the first stage against a frame of the attract loop
// and against the 16.683 ms frame budget (59.94 Hz). The whole program runs once in this process
// as velotrek would run, on the generated data folder (../fs from the build's bench/ folder),
// with the recording device on a headless window, so that no GPU work is counted. Its clock is
// the fixed step, so that the frame-rate controller never waits and game time advances alike on
// every run; Return starts a game at program frame 300 and skips the opening guide at 440.
//
// Timed per frame is the application's update: the input and pause steps, every task pass (the
// scene, physics, the runner, the cameras, the interface), the script step and the environment
// table's flush onto the recording device, whose call log is switched off after the start-up (its
// text would be most of the time). Not timed: the I/O-board exchange, the present and the
// frame-rate wait. The attract frames are program frames 100 to 299, the game frames 200 frames
// of the first stage from program frame 500 on. The benchmarks replay the frames measured in
// that one run (manual time, one iteration a frame):
//   game_frame_bench --benchmark_repetitions=1
#include "bench_ratio.h"

#include "app/mode_ctrl.h"
#include "app/my_app.h"
#include "oxmere/ox_debug.h"
#include "platform/gfx.h"
#include "platform/window.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr int kModeGame = 9;
constexpr int kAttractFirst = 100;
constexpr int kStartPress = 300;
constexpr int kGuideSkip = 440;
constexpr int kGameFirst = 500;
constexpr int kGameFrames = 200;
constexpr int kFrameLimit = kGameFirst + kGameFrames + 1;
constexpr double kFrameBudgetSeconds = 16.683e-3;

struct FrameTimes {
    std::vector<double> attract;  // seconds a frame
    std::vector<double> game;
    bool ran = false;
    int exitCode = -1;
};

FrameTimes& Times() {
    static FrameTimes times;
    return times;
}

class TimedApp : public MyApp {
public:
    using MyApp::MyApp;

    // The recording device keeps no call log: its text is no part of the game's frame.
    int32_t Initialize() override {
        const int32_t result = MyApp::Initialize();
        plat::GfxEnableCallLog(GetDevice(), false);
        return result;
    }

    int32_t Update() override {
        const auto start = std::chrono::steady_clock::now();
        const int32_t result = MyApp::Update();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const int frame = GetFramesDone();
        FrameTimes& times = Times();
        if (frame >= kAttractFirst && frame < kStartPress && ModeCtrl_GetMode() != kModeGame) {
            times.attract.push_back(seconds);
        } else if (frame >= kGameFirst && ModeCtrl_GetMode() == kModeGame) {
            times.game.push_back(seconds);
        }
        return result;
    }
};

MyApp* MakeTimedApp(const char* title, uint32_t width, uint32_t height, int count, char** arguments) {
    auto* app = new TimedApp(title, width, height, count, arguments);
    app->SetFrameLimit(kFrameLimit);
    return app;
}

// Runs the program once; later calls answer the first run's frames.
const FrameTimes& RunOnce() {
    FrameTimes& times = Times();
    if (times.ran) {
        return times;
    }
    times.ran = true;
    char state[] = "/tmp/game_frame_bench_XXXXXX";
    if (mkdtemp(state) == nullptr) {
        return times;
    }
    setenv("VELOTREK_STATE_DIR", state, 1);
    setenv("VELOTREK_RUNTIME_DIR", (std::string(state) + "/run").c_str(), 1);
    setenv("VELOTREK_FIXED_STEP", "1", 1);
    const std::string keys = std::to_string(kStartPress) + ":Return:5 " + std::to_string(kGuideSkip) + ":Return:5";
    setenv("VELOTREK_KEYS", keys.c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    plat::SetWindowBackend(plat::WindowBackend::kHeadless);
    plat::GfxSetDefaultBackend(plat::GfxBackend::kRecording);
    char here[4096];
    const bool haveHere = getcwd(here, sizeof here) != nullptr;
    times.exitCode = ProgramMain("", &MakeTimedApp);
    if (haveHere && chdir(here) != 0) {
        std::fprintf(stderr, "game_frame_bench: cannot return to %s\n", here);
    }
    plat::ShutdownWindowSystem();
    std::error_code ignored;
    std::filesystem::remove_all(state, ignored);
    return times;
}

void Replay(benchmark::State& state, const std::vector<double>& frames, const char* what) {
    if (frames.empty()) {
        state.SkipWithError((std::string("no ") + what + " frame was measured").c_str());
        for (auto _ : state) {
        }
        return;
    }
    size_t next = 0;
    for (auto _ : state) {
        state.SetIterationTime(frames[next]);
        next = (next + 1) % frames.size();
    }
    state.counters["frames"] = double(frames.size());
}

void BM_GameFrame(benchmark::State& state) {
    Replay(state, RunOnce().game, "game");
}
BENCHMARK(BM_GameFrame)->UseManualTime()->Iterations(kGameFrames)->Unit(benchmark::kMillisecond);

void BM_AttractFrame(benchmark::State& state) {
    Replay(state, RunOnce().attract, "attract-loop");
}
BENCHMARK(BM_AttractFrame)
    ->UseManualTime()
    ->Iterations(kStartPress - kAttractFirst)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return bench::RunBenchmarks(argc, argv, [](const bench::RatioReporter& reporter) {
        reporter.PrintRatio("game frame", "BM_GameFrame", "BM_AttractFrame");
        double game = 0.0;
        if (reporter.Seconds("BM_GameFrame", &game)) {
            std::printf("%sgame frame: %.3f ms, %.1f%% of the 16.683 ms frame budget (%d game frames, exit %d)\n",
                        reporter.BriefMark(), game * 1e3, game / kFrameBudgetSeconds * 100.0,
                        int(Times().game.size()), Times().exitCode);
        }
    });
}
