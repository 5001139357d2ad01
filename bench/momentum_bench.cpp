// Effect behaviours against plain arrays: 4,096 spangles of a loaded tree, a quarter each with a
// two-step goal sequence, a three-key colour sequence, a cell walk and a turning fan, run for one
// frame (every spangle's behaviours once), against the same matrix steps, colour lerps and
// rectangle writes on plain arrays. A second tree runs 200 collision spheres (their tests from
// the callback channel), 1,000 nine-channel curves and 500 sine senders, against the same
// collision tests, curve evaluations and parameter writes made directly. The frame of 16.683 ms
// is the context of the figures.
#include "bench_ratio.h"

#include "behaviour/mom_goal.h"
#include "behaviour/mom_material.h"
#include "behaviour/mom_place.h"
#include "behaviour/mom_texture.h"
#include "behaviour/mom_writer.h"
#include "behaviour/mom_scene_writer.h"
#include "common/esc_collision.h"
#include "common/lw_curve.h"
#include "common/lw_variant.h"
#include "common/lwk_collision.h"
#include "common/lwk_debug_draw.h"
#include "common/lwk_sgl_writer_records.h"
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

// In seconds, as the reporter's times are. The printed texts in main repeat it as 16.683 ms and
// have to be changed with it.
constexpr double kFrameSeconds = 0.016683;
// Spangles per behaviour kind. Each of the four nodes in BenchFile() spawns this many, which gives
// the 4,096 that BM_BehaviourFrame checks for.
constexpr int32_t kPerKind = 1024;
// Ties the file to the class: it is written as the type of the nodes and returned by
// BenchNode::TypeId() when the factory is registered.
constexpr uint32_t kNodeType = 101;

// A node with a world matrix; the benchmark runs its behaviours.
class BenchNode : public LwkSpangle {
public:
    BenchNode(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
              const LwkSpangleCreateParams* params)
        : LwkSpangle(parent, data, node, params) {
        // The matrix gets its value before the base class is given its address. The array is part
        // of the node, so that pointer is good for as long as the node is.
        LwkMatrixIdentity(m_world);
        SetWorldMatrixStorage(m_world);
    }
    uint32_t GetTypeId() override { return kNodeType; }
    // Refreshes the world matrix and does not run the behaviours itself; the benchmarks call
    // RunMomentums directly.
    void Update(LwkSpangle*) override { UpdateWorldMatrix(); }
    static LwkSpangle* Create(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                              const LwkSpangleCreateParams* params) {
        return new BenchNode(parent, data, node, params);
    }
    // The registry takes this as a plain function, before a node exists to ask through the virtual
    // GetTypeId().
    static int32_t TypeId() { return int32_t(kNodeType); }

private:
    float m_world[16];
};

// Fixes the arguments common to all behaviours here, then sets essenceIndex to -1 whatever the
// helper has put there.
LwkSglWriter::Behaviour Behaviour(uint32_t type, const std::vector<uint8_t>& params) {
    LwkSglWriter::Behaviour b = LwkMakeBehaviour(type, 1, 0, -1, params);
    b.essenceIndex = -1;
    return b;
}

// Builds a whole file in memory: a top node and four children, one per behaviour kind, each
// spawning kPerKind spangles.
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
    // Copied once the shared fields are set, so the second step keeps goal[0] = 10, the duration
    // of 30 and the matrix index of -1 and changes only goal[1] and start.
    MomMatrixGoalStep up = out;
    up.goal[1] = 10;
    up.start = -1;
    const MomMaterialKey keys[] = {{0xFFFFFFFFu, 0, 0, 0, 0, -2, 1, 1, 30, -2},
                                   {0xFFFF0000u, 0, 0, 0, 0, -2, 1, 1, 30, -2},
                                   {0xFF0000FFu, 0, 0, 0, 0, -2, 1, 1, 30, -2}};
    // Sixteen cells, 0 to 15, in rows of four. BM_PlainFrame walks the same grid with its mask of
    // 15 and its quarter-sized rectangles.
    MomTexturePatternParams walk{};
    walk.columns = 4;
    walk.lastCell = 15;
    walk.loop = 1;
    // Matched by position with types below: goal, material, cell walk, fan. An entry moved in one
    // array must move in the other, or a behaviour would get another kind's record.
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
        // main creates only node 0 by name; these children carry the auto-start flag and are
        // collected after the tree has been stepped.
        w.SetNodeWord(n, 8, LWK_NODE_AUTO_START);
        LwkForesterParamsBlock spawn;
        // One node with a spawn count of 1,024 stands for a whole kind, so the file needs five
        // nodes rather than 4,097.
        spawn.perSpawn = kPerKind;
        const std::vector<uint8_t> core = LwkBuildForesterParams(spawn);
        w.SetCoreRecord(n, core.data(), core.size());
        w.AddChild(top, n);
        const uint32_t white = 0xFFFFFFFFu;
        // Each node gets a material and a texture essence whatever its behaviour is, so the four
        // kinds of spangle are made up alike.
        w.AddEssence(n, ESC_MATERIAL_TYPE_ID, &white, sizeof(white));
        const std::vector<uint8_t> state = LwkBuildTextureStateBlock(nullptr);
        w.AddEssence(n, ESC_TEXTURE_TYPE_ID, state.data(), state.size());
        w.SetFirstBehaviours(n, {Behaviour(types[k], params[k])});
    }
    return w.Finish();
}

// Borrowed pointers to the children of the first tree, collected in main before the benchmarks run
// and cleared before the tree is deleted.
std::vector<LwkSpangle*> g_spangles;

// These three counts also appear as words in the line main prints for the scene and have to be
// changed together with it.
constexpr int32_t kSpheres = 200;
constexpr int32_t kCurves = 1000;
constexpr int32_t kSenders = 500;

// One definition per channel, alike except for the channel number. The order must match
// NineKeys(), as the two lists are passed side by side.
std::vector<MomCurveDef> NineChannels() {
    std::vector<MomCurveDef> defs;
    for (int32_t c = 0; c < 9; ++c) {
        defs.push_back(MomMakeCurveDef(c, 2, 1, 1));
    }
    return defs;
}

std::vector<std::vector<MomCurveKey>> NineKeys() {
    std::vector<std::vector<MomCurveKey>> keys;
    for (int32_t c = 0; c < 9; ++c) {
        // Channels 6 to 8 are used as scale in BM_SceneDirect, so they run from 1 to 2 over the
        // times 0 to 60, while the others run from 0 to 1. Starting the scale at 0 would collapse
        // the matrix at the first key.
        const float low = c >= 6 ? 1.0f : 0.0f;
        keys.push_back({MomMakeCurveKey(0, low), MomMakeCurveKey(60, low + 1.0f)});
    }
    return keys;
}

// Spheres of group 1 testing against group 1, nine-channel curves and sine senders.
std::vector<uint8_t> SceneFile() {
    LwkSglWriter w;
    const uint32_t top = w.AddNode(2, 0, "scene");
    const std::vector<uint8_t> forever = LwkBuildForesterParams(LwkForesterParamsBlock{});
    w.SetCoreRecord(top, forever.data(), forever.size());
    MomSendParamParams sine{};
    sine.endTime = -1;
    sine.segmentCount = 1;
    sine.receivers = 3;
    // Matched by position with types and counts below: spheres, curves, senders.
    const std::vector<uint8_t> params[3] = {
        MomBuildCollisionParams(MomCollisionParams{{}, 0, MOM_TEST_HIT, 0, 0, 1}, {}),
        MomBuildCurveParams(MomCurveParams{9, {}, {}}, NineChannels(), NineKeys()),
        MomBuildSendParamParams(sine, {{3, 1, -1, 120, 0, -1}}),
    };
    const uint32_t types[3] = {MOM_COLLISION_TYPE_ID, MOM_CURVE_TYPE_ID, MOM_SEND_PARAM_TYPE_ID};
    const int32_t counts[3] = {kSpheres, kCurves, kSenders};
    const float sphere[6] = {0, 0, 0, 1, 0, 0};
    for (int k = 0; k < 3; ++k) {
        const uint32_t n = w.AddNode(kNodeType, 20 + k, nullptr);
        w.SetNodeWord(n, 8, LWK_NODE_AUTO_START);
        LwkForesterParamsBlock spawn;
        spawn.perSpawn = counts[k];
        const std::vector<uint8_t> core = LwkBuildForesterParams(spawn);
        w.SetCoreRecord(n, core.data(), core.size());
        w.AddChild(top, n);
        // Only the collision node needs a shape to test; curves and senders get no essence.
        if (k == 0) {
            const std::vector<uint8_t> shape = LwkBuildCollisionBlock(LWK_COLLISION_SPHERE, sphere, 1);
            w.AddEssence(n, ESC_COLLISION_TYPE_ID, shape.data(), shape.size());
        }
        w.SetFirstBehaviours(n, {Behaviour(types[k], params[k])});
    }
    return w.Finish();
}

std::vector<LwkSpangle*> g_scene;

void BM_SceneBehaviourFrame(benchmark::State& state) {
    // A tree that came out smaller than 1,700 spangles would do less work per frame and look
    // faster, so it is reported as an error instead.
    if (g_scene.size() != size_t(kSpheres + kCurves + kSenders)) {
        state.SkipWithError("the scene tree was not made");
        return;
    }
    for (auto _ : state) {
        for (LwkSpangle* s : g_scene) {
            s->RunMomentums();
        }
        // The sphere tests are made in this call and not in RunMomentums, so without it the 200
        // tests would be missing from the measured frame.
        LwkStdCallbackRun(1, 0);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(g_scene.size()));
}

// The same tests, evaluations and writes directly: 200 sphere entries tested in collision system
// 0, 1,000 x 9 curves evaluated and premultiplied into a matrix, 500 sines written to variants.
void BM_SceneDirect(benchmark::State& state) {
    // main creates system 0 before the benchmarks run. If it is null, the loop below adds 0 hits
    // and makes no tests.
    LwkCollisionSystem* system = LwkCollisionSystemGet(0);
    std::vector<LwkGeoSphere> spheres(kSpheres);
    std::vector<LwkCollisionEntry> entries(kSpheres);
    for (int32_t i = 0; i < kSpheres; ++i) {
        // Centres lie 3 apart along x, so sphere 10 is at x = 30. The entry keeps a pointer into
        // the vector, which is why spheres has its full size from the start and must not grow.
        spheres[size_t(i)] = LwkGeoSphere{{float(i) * 3.0f, 0, 0, 1}, 1};
        entries[size_t(i)] = LwkCollisionEntry{LWK_COLLISION_SPHERE, &spheres[size_t(i)], 2, 0, 0};
    }
    std::vector<LwCurve*> curves;
    // Nine curves are made, one per channel, and shared by all 1,000 evaluations of an iteration.
    const std::vector<std::vector<MomCurveKey>> keys = NineKeys();
    for (int32_t c = 0; c < 9; ++c) {
        auto* curve = new LwCurve(2);
        curve->SetInterpolation(1);
        curve->SetExtrapolation(1);
        for (int k = 0; k < 2; ++k) {
            curve->GetController().SetKeyTime(k, keys[size_t(c)][size_t(k)].time, 1);
            curve->GetController().SetValue(k, &keys[size_t(c)][size_t(k)].value);
        }
        // Comes after both keys have been set and before the first Evaluate.
        curve->GetController().Prepare(0.0f);
        curves.push_back(curve);
    }
    std::vector<float> matrices(size_t(kCurves) * 16);
    std::vector<LwVariant> params(kSenders);
    float t = 0.0f;
    for (auto _ : state) {
        // Not wrapped: from iteration 61 on, t is past the last key at 60 and the curves are read
        // under the extrapolation mode set above.
        t += 1.0f;
        uint32_t hits = 0;
        for (LwkCollisionEntry& e : entries) {
            // Cleared before each test, so that a hit from the previous iteration does not carry
            // over.
            e.hit_flag = 0;
            e.hit_mask = 0;
            hits += system != nullptr ? system->Test(&e, 2) : 0;
        }
        for (int32_t i = 0; i < kCurves; ++i) {
            float v[9];
            for (int32_t c = 0; c < 9; ++c) {
                curves[size_t(c)]->GetController().Evaluate(t, &v[c]);
            }
            float* m = &matrices[size_t(i) * 16];
            // Reset on each pass, so the result is this frame's product alone and does not build
            // up over the iterations.
            LwkMatrixIdentity(m);
            float acc[16];
            LwkMatrixIdentity(acc);
            // The nine values are laid out as v[0] to v[2] translation, v[3] to v[5] degrees,
            // turned into 16-bit angles, and v[6] to v[8] scale.
            LwkMatrixPreTranslate(acc, v);
            LwkMatrixPreRotateXYZ(acc, LwkDegreesToAngle16(v[3]), LwkDegreesToAngle16(v[4]), LwkDegreesToAngle16(v[5]));
            LwkMatrixPreScale(acc, &v[6]);
            LwkMatrixPreMultiply(m, acc);
        }
        for (int32_t i = 0; i < kSenders; ++i) {
            params[size_t(i)].SetFloat(LwkSin16(LwkFloatToInt(546.0f * t)));
        }
        benchmark::DoNotOptimize(hits);
        benchmark::DoNotOptimize(matrices.data());
        benchmark::ClobberMemory();
    }
    // The curves were made with new in this function, which owns them; they are released after the
    // timed loop, so the deletes are not measured.
    for (LwCurve* c : curves) {
        delete c;
    }
    // The same 1,700 items per iteration as BM_SceneBehaviourFrame, which makes the two item rates
    // comparable.
    state.SetItemsProcessed(state.iterations() * int64_t(kSpheres + kCurves + kSenders));
}

void BM_BehaviourFrame(benchmark::State& state) {
    if (g_spangles.size() != size_t(4 * kPerKind)) {
        state.SkipWithError("the tree was not made");
        return;
    }
    for (auto _ : state) {
        for (LwkSpangle* s : g_spangles) {
            // Only the behaviours are timed; the tree is not prepared, updated or swept between
            // iterations.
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
    // Goal spangles use the matrices at i and fan spangles those at kPerKind + i, so the two
    // ranges, 0 to 1,023 and 1,024 to 2,047, do not overlap.
    for (size_t i = 0; i < size_t(4 * kPerKind); ++i) {
        LwkMatrixIdentity(&worlds[i * 16]);
    }
    float t = 0.0f;
    for (auto _ : state) {
        // One sixtieth per iteration, so t * 60 in the cell walk below is about the number of
        // frames run.
        t += 1.0f / 60.0f;
        for (int32_t i = 0; i < kPerKind; ++i) {
            float frame[16];
            LwkMatrixIdentity(frame);
            LwkMatrixPreTranslate(frame, 10.0f * t, 0.0f, 0.0f);
            // The world matrices are not reset between iterations, so each frame is multiplied
            // onto the result of the one before.
            LwkMatrixPreMultiply(&worlds[size_t(i) * 16], frame);
            colors[size_t(i)] = LwkColorLerp(0xFFFFFFFFu, 0xFFFF0000u, t);
            float* r = &rects[size_t(i) * 4];
            // The mask keeps the cell within 0 to 15: i = 5 in frame 12 gives 17 & 15 = 1. That is
            // column 1, row 0, so the rectangle runs from (0.25, 0) to (0.5, 0.25).
            const int32_t cell = (i + int32_t(t * 60.0f)) & 15;
            r[0] = float(cell & 3) * 0.25f;
            r[1] = float(cell >> 2) * 0.25f;
            r[2] = r[0] + 0.25f;
            r[3] = r[1] + 0.25f;
            float turn[16];
            LwkMatrixIdentity(turn);
            // 1,024 spangles times 64 units is 65,536, one full 16-bit turn, so the fan is spread
            // evenly: i = 256 gives 16,384, a quarter turn.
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

// Registration happens during static initialisation, before main. The bodies depend on the trees
// main builds, which is why they check the vector sizes first.
BENCHMARK(BM_BehaviourFrame);
BENCHMARK(BM_PlainFrame);
BENCHMARK(BM_SceneBehaviourFrame);
BENCHMARK(BM_SceneDirect);

} // namespace

int main(int argc, char** argv) {
    constexpr uint32_t kHeapBytes = 256u << 20;
    void* area = std::aligned_alloc(4096, kHeapBytes);
    auto* heap = new LwkHeapTrace(area, kHeapBytes, 32);
    // One heap serves objects, data and strings. It is installed before anything else is made and
    // taken out after the rest is gone.
    LwkSetObjectHeap(heap);
    LwkSetDataHeap(heap);
    LwkSetStringHeap(heap);
    auto* env = new LwkEnv(8, 0);
    LwkSetEnv(env);
    LwkEscDispatcherCreate();
    // The registries have to exist before the types are registered in them below.
    LwkCreateCoreRegistry();
    LwkCreateMomentumRegistry();
    LwkCreateSpangleRegistry();
    LwkRegisterStandardSpangles();
    LwkRegisterSpangleType(&BenchNode::Create, &BenchNode::TypeId);
    LwkRegisterStandardEssences();
    LwkRegisterStandardMomentums();
    // Local to main and declared before the data control that is given its address, so the buffer
    // is still there when the control is deleted.
    std::vector<uint8_t> bytes = BenchFile();
    auto* data = new LwkSglDataControl(bytes.data(), nullptr, bytes.size());
    // The world is made straight from the factory of type 2, without a parent or file data; both
    // file trees are then created through it from their node 0.
    LwkSpangle* world = LwkFindSpangleFactory(2)(nullptr, nullptr, nullptr, nullptr);
    LwkSpangle* top = world != nullptr ? world->CreateFromNode(data, 0, -1) : nullptr;
    // Steps the tree three times so that the auto-start nodes have spawned before their children
    // are collected. A null top skips this loop and leaves the list empty, which the benchmark
    // reports as an error.
    for (int frame = 0; frame < 3 && top != nullptr; ++frame) {
        world->PrepareTree(nullptr);
        world->UpdateTree(nullptr);
        world->PostUpdateTree(nullptr);
        world->SweepTree();
    }
    for (LwkSpangle* s = top != nullptr ? top->GetFirstChild() : nullptr; s != nullptr;
         s = s->GetNextSibling()) {
        // Set by hand, since the benchmarks call RunMomentums without stepping the tree.
        s->SetTimeStep(1.0f);
        g_spangles.push_back(s);
    }
    // Collision system 0 and the callback are made before the scene, whose warm-up loop already
    // runs the callback channel. BM_SceneDirect fetches the same system.
    LwkCollisionSystemCreate(0);
    LwkCreateStdCallback();
    std::vector<uint8_t> sceneBytes = SceneFile();
    auto* sceneData = new LwkSglDataControl(sceneBytes.data(), nullptr, sceneBytes.size());
    LwkSpangle* scene = world != nullptr ? world->CreateFromNode(sceneData, 0, -1) : nullptr;
    for (int frame = 0; frame < 3 && scene != nullptr; ++frame) {
        // The scene hangs under the same world, so these three frames step the first tree as well.
        world->PrepareTree(nullptr);
        world->UpdateTree(nullptr);
        world->PostUpdateTree(nullptr);
        world->SweepTree();
        // Run after the sweep with the arguments the benchmark uses, so the callback work has been
        // through the same path before it is measured.
        LwkStdCallbackRun(1, 0);
    }
    for (LwkSpangle* s = scene != nullptr ? scene->GetFirstChild() : nullptr; s != nullptr;
         s = s->GetNextSibling()) {
        s->SetTimeStep(1.0f);
        g_scene.push_back(s);
    }
    // The exit code is kept until the teardown below is done.
    const int code = bench::RunBenchmarks(argc, argv, [](const bench::RatioReporter& reporter) {
        reporter.PrintRatio("scene behaviours vs direct calls", "BM_SceneBehaviourFrame", "BM_SceneDirect");
        double scene = 0.0;
        if (reporter.Seconds("BM_SceneBehaviourFrame", &scene)) {
            // Both times are in seconds, so the quotient needs only the factor 100: 0.0005 s is
            // 3.00% of the frame.
            std::printf("frame %s200 spheres, 1,000 curves and 500 senders = %.2f%% of a 16.683 ms frame\n",
                        reporter.BriefMark(), 100.0 * scene / kFrameSeconds);
        }
        reporter.PrintRatio("behaviours vs plain arrays", "BM_BehaviourFrame", "BM_PlainFrame");
        double seconds = 0.0;
        if (reporter.Seconds("BM_BehaviourFrame", &seconds)) {
            std::printf("frame %s4,096 behaviours = %.2f%% of a 16.683 ms frame\n", reporter.BriefMark(),
                        100.0 * seconds / kFrameSeconds);
        }
    });
    // The lists point into the tree that is deleted next, so they are emptied first.
    g_spangles.clear();
    g_scene.clear();
    // The spangles were created from the nodes of the data controls, so the tree goes before both
    // of them. top and scene are not deleted separately, as they were created through world.
    delete world;
    delete data;
    delete sceneData;
    // From here the teardown runs in the reverse order of the creation above, ending with the
    // environment.
    LwkDestroyStdCallback();
    LwkCollisionSystemDestroy(0);
    LwkDestroySpangleRegistry();
    LwkDestroyMomentumRegistry();
    LwkDestroyCoreRegistry();
    LwkEscDispatcherDestroy();
    LwkSetEnv(nullptr);
    delete env;
    // The global heap pointers are cleared before the heap is deleted, and the area goes last
    // because the heap was built on it.
    LwkSetObjectHeap(nullptr);
    LwkSetDataHeap(nullptr);
    LwkSetStringHeap(nullptr);
    delete heap;
    std::free(area);
    return code;
}
