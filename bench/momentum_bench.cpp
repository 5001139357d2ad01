// Effect behaviours against plain arrays: 4,096 spangles of a loaded tree, a quarter each with a
// two-step goal sequence, a three-key colour sequence, a cell walk and a turning fan, run for one
// frame (every spangle's behaviours once), against the same matrix steps, colour lerps and
// rectangle writes on plain arrays. The frame of 16.683 ms is the context of the figures.
#include "bench_ratio.h"

#include "behaviour/mom_goal.h"
#include "behaviour/mom_material.h"
#include "behaviour/mom_place.h"
#include "behaviour/mom_texture.h"
#include "behaviour/mom_writer.h"
#include "common/esc_material.h"
#include "common/esc_matrix.h"
#include "common/esc_texture.h"
#include "common/lwk_device.h"
#include "common/lwk_env.h"
#include "common/lwk_heap.h"
#include "common/lwk_math.h"
#include "common/lwk_sgl_data.h"
#include "common/lwk_sgl_writer.h"
#include "common/lwk_sgl_writer_blocks.h"
#include "kernel/lwk_core.h"
#include "kernel/lwk_registry.h"
#include "kernel/lwk_spangle.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr double kFrameSeconds = 0.016683;
constexpr int32_t kPerKind = 1024;
constexpr uint32_t kNodeType = 101;

// A node with a world matrix; the benchmark runs its behaviours.
class BenchNode : public LwkSpangle {
public:
    BenchNode(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
              const LwkSpangleCreateParams* params)
        : LwkSpangle(parent, data, node, params) {
        LwkMatrixIdentity(m_world);
        SetWorldMatrixStorage(m_world);
    }
    uint32_t GetTypeId() override { return kNodeType; }
    void Update(LwkSpangle*) override { UpdateWorldMatrix(); }
    static LwkSpangle* Create(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                              const LwkSpangleCreateParams* params) {
        return new BenchNode(parent, data, node, params);
    }
    static int32_t TypeId() { return int32_t(kNodeType); }

private:
    float m_world[16];
};

LwkSglWriter::Behaviour Behaviour(uint32_t type, const std::vector<uint8_t>& params) {
    LwkSglWriter::Behaviour b = LwkMakeBehaviour(type, 1, 0, -1, params);
    b.essenceIndex = -1;
    return b;
}

std::vector<uint8_t> BenchFile() {
    LwkSglWriter w;
    const uint32_t top = w.AddNode(2, 0, "bench");
    const std::vector<uint8_t> forever = LwkBuildForesterParams(LwkForesterParamsBlock{});
    w.SetCoreRecord(top, forever.data(), forever.size());
    MomMatrixGoalStep out{};
    out.goal[0] = 10;
    out.duration = 30;
    out.durationLow = -1;
    out.matrixIndex = -1;
    MomMatrixGoalStep up = out;
    up.goal[1] = 10;
    up.start = -1;
    const MomMaterialKey keys[] = {{0xFFFFFFFFu, 0, 0, 0, 0, -2, 1, 1, 30, -2},
                                   {0xFFFF0000u, 0, 0, 0, 0, -2, 1, 1, 30, -2},
                                   {0xFF0000FFu, 0, 0, 0, 0, -2, 1, 1, 30, -2}};
    MomTexturePatternParams walk{};
    walk.columns = 4;
    walk.lastCell = 15;
    walk.loop = 1;
    const std::vector<uint8_t> params[4] = {
        MomBuildRecord(MomMatrixGoalParams{{}, 2, -1, 0, -1, 0, 0, 0, 0, -1}, 0,
                       std::vector<MomMatrixGoalStep>{out, up}),
        MomBuildRecord(MomMaterialParams{0, 0, -1, 3, {}, 0, 1, 0, -1, 0, 15}, 16,
                       std::vector<MomMaterialKey>(std::begin(keys), std::end(keys))),
        MomBuildRecord(walk),
        MomBuildRecord(MomPlaceFanParams{2, 0, 0, 8, 1}),
    };
    const uint32_t types[4] = {MOM_MATRIX_GOAL_TYPE_ID, MOM_MATERIAL_TYPE_ID, MOM_TEXTURE_PATTERN_TYPE_ID,
                               MOM_PLACE_FAN_TYPE_ID};
    for (int k = 0; k < 4; ++k) {
        const uint32_t n = w.AddNode(kNodeType, 10 + k, nullptr);
        w.SetNodeWord(n, 8, LWK_NODE_AUTO_START);
        LwkForesterParamsBlock spawn;
        spawn.perSpawn = kPerKind;
        const std::vector<uint8_t> core = LwkBuildForesterParams(spawn);
        w.SetCoreRecord(n, core.data(), core.size());
        w.AddChild(top, n);
        const uint32_t white = 0xFFFFFFFFu;
        w.AddEssence(n, ESC_MATERIAL_TYPE_ID, &white, sizeof(white));
        const std::vector<uint8_t> state = LwkBuildTextureStateBlock(nullptr);
        w.AddEssence(n, ESC_TEXTURE_TYPE_ID, state.data(), state.size());
        w.SetFirstBehaviours(n, {Behaviour(types[k], params[k])});
    }
    return w.Finish();
}

std::vector<LwkSpangle*> g_spangles;

void BM_BehaviourFrame(benchmark::State& state) {
    if (g_spangles.size() != size_t(4 * kPerKind)) {
        state.SkipWithError("the tree was not made");
        return;
    }
    for (auto _ : state) {
        for (LwkSpangle* s : g_spangles) {
            s->RunMomentums();
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(g_spangles.size()));
}

// The same work on plain arrays: a translate-and-premultiply per goal spangle, a colour lerp per
// material spangle, a rectangle write per cell spangle and a turn-and-premultiply per fan spangle.
void BM_PlainFrame(benchmark::State& state) {
    std::vector<float> worlds(size_t(4 * kPerKind) * 16);
    std::vector<uint32_t> colors(kPerKind);
    std::vector<float> rects(size_t(kPerKind) * 4);
    for (size_t i = 0; i < size_t(4 * kPerKind); ++i) {
        LwkMatrixIdentity(&worlds[i * 16]);
    }
    float t = 0.0f;
    for (auto _ : state) {
        t += 1.0f / 60.0f;
        for (int32_t i = 0; i < kPerKind; ++i) {
            float frame[16];
            LwkMatrixIdentity(frame);
            LwkMatrixPreTranslate(frame, 10.0f * t, 0.0f, 0.0f);
            LwkMatrixPreMultiply(&worlds[size_t(i) * 16], frame);
            colors[size_t(i)] = LwkColorLerp(0xFFFFFFFFu, 0xFFFF0000u, t);
            float* r = &rects[size_t(i) * 4];
            const int32_t cell = (i + int32_t(t * 60.0f)) & 15;
            r[0] = float(cell & 3) * 0.25f;
            r[1] = float(cell >> 2) * 0.25f;
            r[2] = r[0] + 0.25f;
            r[3] = r[1] + 0.25f;
            float turn[16];
            LwkMatrixIdentity(turn);
            LwkMatrixPreRotateZ(turn, (i * 64) & 0xFFFF);
            LwkMatrixPreTranslate(turn, 8.0f, 0.0f, 0.0f);
            LwkMatrixPreMultiply(&worlds[size_t(kPerKind + i) * 16], turn);
        }
        benchmark::DoNotOptimize(worlds.data());
        benchmark::DoNotOptimize(colors.data());
        benchmark::DoNotOptimize(rects.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(4 * kPerKind));
}

BENCHMARK(BM_BehaviourFrame);
BENCHMARK(BM_PlainFrame);

} // namespace

int main(int argc, char** argv) {
    constexpr uint32_t kHeapBytes = 256u << 20;
    void* area = std::aligned_alloc(4096, kHeapBytes);
    auto* heap = new LwkHeapTrace(area, kHeapBytes, 32);
    LwkSetObjectHeap(heap);
    LwkSetDataHeap(heap);
    LwkSetStringHeap(heap);
    auto* env = new LwkEnv(8, 0);
    LwkSetEnv(env);
    LwkEscDispatcherCreate();
    LwkCreateCoreRegistry();
    LwkCreateMomentumRegistry();
    LwkCreateSpangleRegistry();
    LwkRegisterStandardSpangles();
    LwkRegisterSpangleType(&BenchNode::Create, &BenchNode::TypeId);
    LwkRegisterStandardEssences();
    LwkRegisterStandardMomentums();
    std::vector<uint8_t> bytes = BenchFile();
    auto* data = new LwkSglDataControl(bytes.data(), nullptr, bytes.size());
    LwkSpangle* world = LwkFindSpangleFactory(2)(nullptr, nullptr, nullptr, nullptr);
    LwkSpangle* top = world != nullptr ? world->CreateFromNode(data, 0, -1) : nullptr;
    for (int frame = 0; frame < 3 && top != nullptr; ++frame) {
        world->PrepareTree(nullptr);
        world->UpdateTree(nullptr);
        world->PostUpdateTree(nullptr);
        world->SweepTree();
    }
    for (LwkSpangle* s = top != nullptr ? top->GetFirstChild() : nullptr; s != nullptr;
         s = s->GetNextSibling()) {
        s->SetTimeStep(1.0f);
        g_spangles.push_back(s);
    }
    const int code = bench::RunBenchmarks(argc, argv, [](const bench::RatioReporter& reporter) {
        reporter.PrintRatio("behaviours vs plain arrays", "BM_BehaviourFrame", "BM_PlainFrame");
        double seconds = 0.0;
        if (reporter.Seconds("BM_BehaviourFrame", &seconds)) {
            std::printf("frame %s4,096 behaviours = %.2f%% of a 16.683 ms frame\n", reporter.BriefMark(),
                        100.0 * seconds / kFrameSeconds);
        }
    });
    g_spangles.clear();
    delete world;
    delete data;
    LwkDestroySpangleRegistry();
    LwkDestroyMomentumRegistry();
    LwkDestroyCoreRegistry();
    LwkEscDispatcherDestroy();
    LwkSetEnv(nullptr);
    delete env;
    LwkSetObjectHeap(nullptr);
    LwkSetDataHeap(nullptr);
    LwkSetStringHeap(nullptr);
    delete heap;
    std::free(area);
    return code;
}
