// The frame wait: 60 paced frames of the game's frame-rate controller (60 Hz) against a plain
// sleep of one frame's time, 60 times. Each reports the processor time it takes per frame (the
// plain sleep's is the least a wait can take) and its pacing error: how far each frame's length
// lies from 1/60 s, on average. The ratio lines compare both runs' processor time per frame and
// their wall time.
#include "app/frame_timer.h"

#include "oxmere/ox_debug.h"
#include "platform/os.h"

#include "bench_ratio.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace {

constexpr int kFrames = 60;
constexpr double kFrameSeconds = 1.0 / 60.0;

double ProcessSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double WallSeconds() {
    uint64_t now = 0;
    plat::QueryPerformanceCounter(&now);
    return double(now) * 1e-9;
}

// Processor seconds per frame and mean pacing error in seconds, by benchmark, for the lines after
// the run.
struct Figures {
    double cpu_per_frame = 0.0;
    double error = 0.0;
    bool ran = false;
};
Figures g_paced;
Figures g_sleep;

template <typename Wait>
void RunFrames(benchmark::State& state, Figures* figures, Wait wait) {
    double cpu = 0.0, error = 0.0;
    int64_t frames = 0;
    for (auto _ : state) {
        const double cpu_start = ProcessSeconds();
        double last = WallSeconds();
        for (int i = 0; i < kFrames; ++i) {
            wait();
            const double now = WallSeconds();
            error += std::fabs((now - last) - kFrameSeconds);
            last = now;
        }
        cpu += ProcessSeconds() - cpu_start;
        frames += kFrames;
    }
    if (frames > 0) {
        figures->cpu_per_frame = cpu / double(frames);
        figures->error = error / double(frames);
        figures->ran = true;
        state.counters["cpu_us_per_frame"] = figures->cpu_per_frame * 1e6;
        state.counters["pacing_error_us"] = figures->error * 1e6;
    }
}

void BM_PacedFrames(benchmark::State& state) {
    OxStopwatchInit1();
    FrameTimer_Init(kFrameTimerGameConfig);
    g_FrameTimer->Wait(); // the first frame starts now
    RunFrames(state, &g_paced, [] { g_FrameTimer->Wait(); });
    FrameTimer_Exit();
}
BENCHMARK(BM_PacedFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainSleep(benchmark::State& state) {
    const auto frame = static_cast<uint64_t>(kFrameSeconds * 1e9);
    RunFrames(state, &g_sleep, [frame] { plat::SleepNanoseconds(frame); });
}
BENCHMARK(BM_PlainSleep)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return bench::RunBenchmarks(argc, argv, [](const bench::RatioReporter& reporter) {
        reporter.PrintRatio("paced vs plain sleep, wall time", "BM_PacedFrames", "BM_PlainSleep", " (target 1.0)", 38);
        if (g_paced.ran && g_sleep.ran && g_sleep.cpu_per_frame > 0.0) {
            std::printf("ratio %s%-38s BM_PacedFrames / BM_PlainSleep = %.2f%s\n", reporter.BriefMark(),
                        "paced vs plain sleep, processor time", g_paced.cpu_per_frame / g_sleep.cpu_per_frame,
                        reporter.Brief() ? "" : " (the sleep's is the limit)");
            std::printf("%spaced: %.1f us processor time per frame, pacing error %.1f us; plain sleep: %.1f us, "
                        "%.1f us\n",
                        reporter.BriefMark(), g_paced.cpu_per_frame * 1e6, g_paced.error * 1e6,
                        g_sleep.cpu_per_frame * 1e6, g_sleep.error * 1e6);
        }
    });
}
