// The runner's look-ahead query: TrackInfo::FindObjectsInRange over 2,000 entries (random
// distances along a 2,000-unit run, random lanes and track kind bits, placed mostly in run order
// as the managers place them) against a linear scan of the same entries with the same filter and
// the same answer (the hits of the range, kinds and lane, ascending by distance). Both answer the
// same 64 windows of about 60 units, one per iteration. After the runs it prints the ratio
// tree / scan and the tree query's time against the 16.683 ms frame (the runner, the automatic
// play and every manager ask such queries each frame).
// On a shared machine run it pinned, e.g.
//   taskset -c 2 track_tree_bench --benchmark_repetitions=9 --benchmark_min_time=0.1

#include "track/track_info.h"

#include "bench_ratio.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

namespace {

constexpr int kEntries = 2000;
constexpr float kRun = 2000.0f;
constexpr float kWindow = 60.0f;
constexpr int kWindows = 64;
constexpr int32_t kWallMask = 224; // the walls the runner rolls under or jumps over

struct Placed {
    TrackObjectEntry entry;
    float distance;
};

struct Window {
    float from;
    int32_t lane;
};

// The same entries and windows for both benchmarks.
struct Fixture {
    std::vector<Placed> placed;
    std::vector<Window> windows;
    Fixture() {
        std::mt19937 rng(2000u);
        std::uniform_real_distribution<float> along(0.0f, kRun);
        std::uniform_int_distribution<int> lane(0, 2);
        std::uniform_int_distribution<int> bit(0, 10); // kinds 1 to 0x400
        std::vector<float> distances(kEntries);
        for (float& d : distances) {
            d = along(rng);
        }
        // Run order, with one entry in eight swapped out of place.
        std::sort(distances.begin(), distances.end());
        for (int i = 0; i + 8 < kEntries; i += 8) {
            std::swap(distances[size_t(i)], distances[size_t(i + 7)]);
        }
        for (int i = 0; i < kEntries; ++i) {
            Placed p;
            p.entry.lane = lane(rng);
            p.entry.kindMask = 1 << bit(rng);
            p.entry.ownerTag = i + 1;
            p.distance = distances[size_t(i)];
            placed.push_back(p);
        }
        for (int i = 0; i < kWindows; ++i) {
            windows.push_back(Window{along(rng) - kWindow * 0.5f, lane(rng)});
        }
    }
};

const Fixture& GetFixture() {
    static const Fixture fixture;
    return fixture;
}

void BM_TrackInfoFind_Tree(benchmark::State& state) {
    const Fixture& f = GetFixture();
    TrackInfo info;
    for (const Placed& p : f.placed) {
        info.AddObject(p.entry, p.distance);
    }
    std::vector<TrackObjectHit> hits;
    size_t found = 0;
    int i = 0;
    for (auto _ : state) {
        const Window& w = f.windows[size_t(i)];
        info.FindObjectsInRange(&hits, w.from, w.from + kWindow, kWallMask, w.lane);
        found += hits.size();
        benchmark::DoNotOptimize(hits.data());
        i = i + 1 < kWindows ? i + 1 : 0;
    }
    benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_TrackInfoFind_Tree);

void BM_TrackInfoFind_Scan(benchmark::State& state) {
    const Fixture& f = GetFixture();
    std::vector<TrackObjectHit> hits;
    size_t found = 0;
    int i = 0;
    for (auto _ : state) {
        const Window& w = f.windows[size_t(i)];
        const float to = w.from + kWindow;
        hits.clear();
        for (const Placed& p : f.placed) {
            if (w.from <= p.distance && p.distance <= to && (p.entry.kindMask & kWallMask) != 0 &&
                p.entry.lane == w.lane) {
                TrackObjectHit hit;
                hit.distance = p.distance;
                hit.lane = p.entry.lane;
                hit.kind = p.entry.kindMask;
                hit.ownerTag = p.entry.ownerTag;
                hit.object = p.entry.object;
                hits.push_back(hit);
            }
        }
        std::sort(hits.begin(), hits.end(),
                  [](const TrackObjectHit& a, const TrackObjectHit& b) { return a.distance < b.distance; });
        found += hits.size();
        benchmark::DoNotOptimize(hits.data());
        i = i + 1 < kWindows ? i + 1 : 0;
    }
    benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_TrackInfoFind_Scan);

} // namespace

int main(int argc, char** argv) {
    return bench::RunBenchmarks(argc, argv, [](const bench::RatioReporter& reporter) {
        reporter.PrintRatio("object range query", "BM_TrackInfoFind_Tree", "BM_TrackInfoFind_Scan");
        double tree = 0.0;
        if (reporter.Seconds("BM_TrackInfoFind_Tree", &tree)) {
            std::printf("%stree query: %.3f us (%.4f%% of the 16.683 ms frame)\n", reporter.BriefMark(),
                        tree * 1e6, tree * 1e3 / 16.683 * 100.0);
        }
    });
}
