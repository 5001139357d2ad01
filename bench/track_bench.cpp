// Per-frame track work: SplineTracker::Move by one frame's run (35 units per second) on a
// five-knot piece (the spline walk) against a two-knot piece of the same length (the linear
// walk), each move from the same start positions. After the runs it prints the ratio five-knot
// / two-knot and the five-knot move's time against the 16.683 ms frame (every tracker and
// look-ahead pays it each frame).
// On a shared machine run it pinned, e.g.
//   taskset -c 2 track_bench --benchmark_repetitions=9 --benchmark_min_time=0.1

#include "track/spline_tracker.h"
#include "track/track_piece.h"

#include "bench_ratio.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr float kPieceLength = 32.0f;
constexpr float kFrameRun = 35.0f / 60.0f;
constexpr int kStarts = 48;

// Three lanes through the points (lane 0 at x + 2, lane 2 at x - 2), with chord-sum distances.
std::unique_ptr<TrackPiece> MakePiece(const std::vector<ZeVector>& points) {
    auto piece = std::make_unique<TrackPiece>();
    const int n = int(points.size());
    piece->knotCount = n;
    piece->shape = TRACK_SHAPE_STANDARD;
    piece->height = TRACK_HEIGHT_LOW;
    const float offsets[3] = {2.0f, 0.0f, -2.0f};
    for (int l = 0; l < 3; ++l) {
        TrackPieceLane& lane = piece->lanes[l];
        lane.knots = new TrackKnot[n];
        float distance = 0.0f;
        for (int i = 0; i < n; ++i) {
            lane.knots[i].position = ZeVector{points[i].x + offsets[l], points[i].y, points[i].z, 0.0f};
            lane.knots[i].rotation = ZeVector{0.0f, 0.0f, 0.0f, 0.0f};
            if (i > 0) {
                const ZeVector& a = lane.knots[i - 1].position;
                const ZeVector& b = lane.knots[i].position;
                distance += std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) + (b.z - a.z) * (b.z - a.z));
            }
        }
        lane.distance = distance;
    }
    return piece;
}

// A bank-like five-knot piece about kPieceLength long.
std::unique_ptr<TrackPiece> FiveKnotPiece() {
    std::vector<ZeVector> points;
    for (int i = 0; i < 5; ++i) {
        const float a = 0.35f * float(i) / 4.0f;  // a fifth of a turn over the piece
        const float r = kPieceLength / 0.35f;
        points.push_back(ZeVector{r * (1.0f - std::cos(a)), 0.25f * float(i), r * std::sin(a), 0.0f});
    }
    return MakePiece(points);
}

std::unique_ptr<TrackPiece> TwoKnotPiece() {
    return MakePiece({ZeVector{0.0f, 0.0f, 0.0f, 0.0f}, ZeVector{0.0f, 0.0f, kPieceLength, 0.0f}});
}

// One frame's move per iteration, from start positions spread over the piece and all lanes.
void MoveOn(benchmark::State& state, TrackPiece* piece) {
    TrackRunPiece run;
    run.piece = piece;
    std::vector<SplineTracker> starts(kStarts);
    const float usable = piece->lanes[0].distance - 2.0f * kFrameRun;
    for (int i = 0; i < kStarts; ++i) {
        starts[i].InitOnPiece(&run);
        starts[i].SetLane(i % 3);
        starts[i].Move(usable * float(i) / float(kStarts));
    }
    int i = 0;
    for (auto _ : state) {
        SplineTracker tracker = starts[i];
        benchmark::DoNotOptimize(tracker.Move(kFrameRun));
        benchmark::DoNotOptimize(tracker.GetCurrentTransform().m[12]);
        i = i + 1 < kStarts ? i + 1 : 0;
    }
}

void BM_TrackerMove_FiveKnot(benchmark::State& state) {
    auto piece = FiveKnotPiece();
    MoveOn(state, piece.get());
}
BENCHMARK(BM_TrackerMove_FiveKnot);

void BM_TrackerMove_TwoKnot(benchmark::State& state) {
    auto piece = TwoKnotPiece();
    MoveOn(state, piece.get());
}
BENCHMARK(BM_TrackerMove_TwoKnot);

// The object tree's range query has its own benchmark, track_tree_bench.

}  // namespace

int main(int argc, char** argv) {
    return bench::RunBenchmarks(argc, argv, [](const bench::RatioReporter& reporter) {
        reporter.PrintRatio("tracker move", "BM_TrackerMove_FiveKnot", "BM_TrackerMove_TwoKnot");
        double five = 0.0;
        if (reporter.Seconds("BM_TrackerMove_FiveKnot", &five)) {
            std::printf("%sfive-knot move: %.3f us (%.4f%% of the 16.683 ms frame)\n", reporter.BriefMark(),
                        five * 1e6, five * 1e3 / 16.683 * 100.0);
        }
    });
}
