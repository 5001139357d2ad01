// The incremental build's per-template work: analysing one 64-slot template full of entities and
// ring rows (walls, mines, pits, enemies, capsules, objects, ground and air rings, every manager
// present) against placing its eight pieces alone, in the same run. The build places one
// template per frame; after the runs it prints the ratio analyse / place and the analysis time
// against the 16.683 ms frame as context.
// On a shared machine run it pinned, e.g.
//   taskset -c 2 template_analysis_bench --benchmark_repetitions=9 --benchmark_min_time=0.1

#include "app/event_dispatch.h"
#include "app/stage_mgr.h"
#include "rovane/rv_task.h"
#include "scene/scene_node.h"
#include "track/background_mgr.h"
#include "track/enemy_mgr.h"
#include "track/gameplay_template.h"
#include "track/obstacle_mgr.h"
#include "track/powerup_capsule.h"
#include "track/ring.h"
#include "track/template_analyzer.h"
#include "track/track_gen.h"
#include "track/track_info.h"
#include "track/track_object.h"
#include "track/track_piece.h"

#include "bench_ratio.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kSlots = 64;
constexpr int kSlotsPerPiece = 8;
constexpr int kPieces = kSlots / kSlotsPerPiece;

class BenchRoot : public RvTask {
public:
    explicit BenchRoot(RvTaskSystem* system) : RvTask(system) {}
};

// A straight two-knot piece of 16 units (eight slots) along +z.
std::unique_ptr<TrackPiece> Straight() {
    auto piece = std::make_unique<TrackPiece>();
    piece->knotCount = 2;
    piece->shape = TRACK_SHAPE_STANDARD;
    piece->height = TRACK_HEIGHT_LOW;
    const float offsets[3] = {2.0f, 0.0f, -2.0f};
    for (int l = 0; l < 3; ++l) {
        TrackPieceLane& lane = piece->lanes[l];
        lane.knots = new TrackKnot[2];
        lane.knots[0].position = ZeVector{offsets[l], 0.0f, 0.0f, 0.0f};
        lane.knots[1].position = ZeVector{offsets[l], 0.0f, 2.0f * kSlotsPerPiece, 0.0f};
        lane.knots[0].rotation = lane.knots[1].rotation = ZeVector{0.0f, 0.0f, 0.0f, 0.0f};
        lane.distance = 2.0f * kSlotsPerPiece;
    }
    return piece;
}

// Rows of three cells repeated over the template: every entity kind and ring rows with jumps.
std::unique_ptr<GameplayTemplate> FullTemplate() {
    static const char* const kRows[][3] = {
        {"r", "r", "r"}, {"r", "r", "r"}, {"l", "l", "l"},  {"r", "rr", "r"}, {"r", "r", "r"},  {"e", "_", "*"},
        {"r", "_", "r"}, {"#", "rp", "w"}, {"r", "r", "r"}, {"c5", "$", "k8"}, {"m", "m", "m"}, {"r", "_", "r"},
        {"*r", "n", "d"}, {"r", "r", "r"}, {"h", "h", "h"}, {"r", "r", "r"},
    };
    const int rows = int(sizeof kRows / sizeof kRows[0]);
    std::vector<std::string> lanes[3];
    for (int s = 0; s < kSlots; ++s) {
        for (int l = 0; l < 3; ++l) lanes[l].push_back(kRows[s % rows][l]);
    }
    auto t = std::make_unique<GameplayTemplate>();
    t->SetName("bench_full");
    t->SetType(GT_TYPE_STANDARD);
    t->SetLanes(lanes[0], lanes[1], lanes[2]);
    return t;
}

struct World {
    World() {
        system = std::make_unique<RvTaskSystem>();
        root = new BenchRoot(system.get());
        StageMgr::Create(root);
        StageMgr_ResetStage();
        background = CBackgroundMgr::Create(root);
        RingMgr::Create(root);
        ObstacleMgr::Create(root);
        EnemyMgr::Create(root);
        PowerupMgr::Create(root);
        ObjMgr::Create(root);
        GamePlayTemplateAnalyzer::Create(root);
        sceneRoot = new SceneNode();
        sceneRoot->InitWithMatrix(nullptr, nullptr);
        gameplayTemplate = FullTemplate();
        for (int i = 0; i < kPieces; ++i) {
            pieces.push_back(Straight());
            requests.push_back(TrackPieceRequest{TRACK_SHAPE_STANDARD, i * kSlotsPerPiece, kSlotsPerPiece});
        }
    }
    ~World() {
        TrackGenInstallAnalyzerHook(nullptr);
        TrackGenResetRun();
        system.reset();
        sceneRoot->Release();
        EventDispatch::Clear();
    }

    // Places the template's pieces after an empty run.
    void PlacePieces() {
        runPieces.clear();
        for (auto& piece : pieces) runPieces.push_back(TrackGenPlacePiece(piece.get(), 0.0f));
        TrackGenBuildRunTable();
    }
    // A fresh tree and a fresh part node for every placed piece (the old ones go with their
    // entities).
    void ResetParts() {
        StageMgr_ResetStage();
        for (TrackRunPiece* r : runPieces) {
            BackgroundRemove(r->modelId);
            auto* part = new CBackground(r->modelId, nullptr, false);
            auto* node = new SceneNode();
            node->InitWithMatrix(sceneRoot, &r->world);
            node->AttachObject(part);
            background->m_parts.push_back({part, node});
        }
        sceneRoot->Update();
    }

    std::unique_ptr<RvTaskSystem> system;
    RvTask* root = nullptr;
    CBackgroundMgr* background = nullptr;
    SceneNode* sceneRoot = nullptr;
    std::unique_ptr<GameplayTemplate> gameplayTemplate;
    std::vector<std::unique_ptr<TrackPiece>> pieces;
    std::vector<TrackPieceRequest> requests;
    std::vector<TrackRunPiece*> runPieces;
};

void BM_TemplatePlacePieces(benchmark::State& state) {
    World world;
    for (auto _ : state) {
        state.PauseTiming();
        TrackGenResetRun();
        state.ResumeTiming();
        world.PlacePieces();
        benchmark::DoNotOptimize(world.runPieces.back());
    }
}
BENCHMARK(BM_TemplatePlacePieces);

void BM_TemplateAnalyze(benchmark::State& state) {
    World world;
    world.PlacePieces();
    for (auto _ : state) {
        state.PauseTiming();
        world.ResetParts();
        state.ResumeTiming();
        GamePlayTemplateAnalyzer::Analyze(world.requests, world.runPieces, world.gameplayTemplate.get());
        benchmark::DoNotOptimize(StageMgr_GetTrackInfo());
    }
    // The entries the last analysis registered (rings, entities and markers).
    std::vector<TrackObjectEntry> entries;
    if (TrackInfo* info = StageMgr_GetTrackInfo()) info->CollectAllInRange(&entries, -1.0e9f, 1.0e9f);
    state.counters["entries"] = double(entries.size());
}
BENCHMARK(BM_TemplateAnalyze);

}  // namespace

int main(int argc, char** argv) {
    return bench::RunBenchmarks(argc, argv, [](const bench::RatioReporter& reporter) {
        reporter.PrintRatio("template analysis", "BM_TemplateAnalyze", "BM_TemplatePlacePieces");
        double analyse = 0.0;
        if (reporter.Seconds("BM_TemplateAnalyze", &analyse)) {
            std::printf("%sanalysis of one template: %.3f us (%.3f%% of the 16.683 ms frame)\n",
                        reporter.BriefMark(), analyse * 1e6, analyse * 1e3 / 16.683 * 100.0);
        }
    });
}
