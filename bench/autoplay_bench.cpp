// One frame of the automatic player in free run and one frame of the dodge detector with five
// pending records, over a stage object index of 2,000 entries, against one
// TrackInfo::FindObjectsInRange query over the same index. No runner is made: the runner queries
// answer run distance 0 and lane 0, where the index is densest.
#include "bench_ratio.h"

#include "app/frame_timer.h"
#include "app/pause_mgr.h"
#include "app/script_mgr.h"
#include "runner/auto_play.h"
#include "runner/dodge_bonus.h"
#include "track/testing/track_fixture.h"
#include "track/track_info.h"

#include <memory>
#include <vector>

namespace {

constexpr int kEntries = 2000;
constexpr int32_t kKinds[] = {1024, 2048, 4096, 8192, 4, 256};

class Stage {
public:
    Stage() {
        PauseMgr_Reset();
        FrameTimer_Init(kFrameTimerGameConfig);
        FrameTimer_SetFps(60);
        ScriptMgr_Init();
        ScriptMgr_RunString("AUTOPLAY_ENABLE = true");
        fixture = std::make_unique<track_testing::StageFixture>();
        // Items and obstacles spread over 2 km on all three lanes, the first five pending dodges.
        for (int i = 0; i < kEntries; ++i) {
            fixture->AddEntry(1.0f * float(i) - 5.0f, i % 3, kKinds[i % 6]);
        }
        driver = AutoPlay_Create(fixture->Root());
        AutoPlayRestart();
        dodge = std::make_unique<DodgeBonusDetector>(nullptr);
        for (int i = 0; i < 5; ++i) {
            const int32_t tag = fixture->AddEntry(0.0f, 0, 8);
            dodge->RegisterObstacleDodge(2);
            fixture->Info()->RemoveObjectsOfOwner(tag);
        }
    }
    ~Stage() {
        dodge.reset();
        fixture.reset();
        ScriptMgr_Exit();
        FrameTimer_Exit();
    }
    std::unique_ptr<track_testing::StageFixture> fixture;
    AutoPlay* driver = nullptr;
    std::unique_ptr<DodgeBonusDetector> dodge;
};

Stage& TheStage() {
    static Stage stage;
    return stage;
}

void BM_AutoPlayFrame(benchmark::State& state) {
    Stage& s = TheStage();
    for (auto _ : state) {
        s.driver->current = s.driver->FindState("SafeRun");
        s.driver->Update();
        s.dodge->Update();
        benchmark::DoNotOptimize(s.driver->current);
    }
    state.counters["pending"] = double(s.dodge->PendingObstacles().size());
}
BENCHMARK(BM_AutoPlayFrame);

void BM_TrackInfoQuery(benchmark::State& state) {
    Stage& s = TheStage();
    std::vector<TrackObjectHit> hits;
    for (auto _ : state) {
        s.fixture->Info()->FindObjectsInRange(&hits, 0.0f, 17.5f, 1967103, 0);
        benchmark::DoNotOptimize(hits.data());
    }
}
BENCHMARK(BM_TrackInfoQuery);

} // namespace

int main(int argc, char** argv) {
    return bench::RunBenchmarks(argc, argv, [](const bench::RatioReporter& reporter) {
        reporter.PrintRatio("autoplay frame", "BM_AutoPlayFrame", "BM_TrackInfoQuery");
        double frame = 0.0;
        if (reporter.Seconds("BM_AutoPlayFrame", &frame)) {
            std::printf("%sautoplay frame: %.3f us (%.4f%% of the 16.683 ms frame)\n", reporter.BriefMark(),
                        frame * 1e6, frame * 1e3 / 16.683 * 100.0);
        }
    });
}
