// One frame of 32 spline locus belts (a history of 32 samples, 16 segments) and 32 lightning
// bolts of 32 segments regenerated every frame: their updates and their ribbons built into one
// dynamic primitive on the recording device, against the same number of spline preparations and
// evaluations done directly. Headless.
#include "bench_ratio.h"

#include "common/lw_curve.h"
#include "common/lwk_device.h"
#include "common/lwk_essence.h"
#include "common/lwk_heap.h"
#include "common/lwk_primitive.h"
#include "common/lwk_sgl_data.h"
#include "common/lwk_sgl_writer_trails.h"
#include "spangle/sgl_locus_belt.h"
#include "spangle/sgl_thunder.h"
#include "kernel/lwk_draw_manager.h"
#include "kernel/lwk_kernel.h"
#include "kernel/lwk_registry.h"
#include "kernel/lwk_sgl_dynamic.h"
#include "kernel/lwk_spangle.h"
#include "kx_fuzz_support.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kBelts = 32;
constexpr int kBolts = 32;
// Shared by the belt data, the warm-up, the check on GetValidCount() and the key count of the
// reference, so a change here keeps the two benchmarks comparable.
constexpr int kHistory = 32;
constexpr int kBeltSegments = 16;
constexpr int kBoltSegments = 32;

struct Scene {
    std::vector<uint8_t> bytes;
    LwkSglDataControl* data = nullptr;
    SglRoot* root = nullptr;
    std::vector<SglLocusBelt*> belts;
    std::vector<SglThunder*> bolts;
    LwkSglDynamicPrimitive* batch = nullptr;
    // Counts frames, warm-up included: after the 34 warm-up frames the first measured frame runs
    // at time 35.
    float time = 0.0f;
    bool ok = false;

    Scene() {
        const uint32_t areaBytes = 256u << 20;
        void* area = std::aligned_alloc(4096, areaBytes);
        LwkSetObjectHeap(new LwkHeapTrace(area, areaBytes, 32));
        LwkKernelStart();
        plat::GfxDevice* device = kxfuzz::MakeRecordingDevice();
        // A null device is caught before LwkCreateDevice is called. Either failure leaves ok false
        // and the vectors empty, and BM_TrailFrame then skips.
        if (device == nullptr || LwkCreateDevice(device, 640, 480, 0) == 0) {
            return;
        }
        LwkRegisterStandardEssences();
        LwkSetSpangleDrawManager(new LwkSpangleDrawManager(512));

        SglLocusBeltData belt = LwkDefaultLocusBeltData();
        belt.interpolation = 1;
        belt.historyLength = kHistory;
        belt.segments = kBeltSegments;
        belt.perSegmentSide = 1;
        belt.textureByDistance = 1;
        SglThunderData bolt = LwkDefaultThunderData();
        bolt.segments = kBoltSegments;
        bolt.regenInterval = 0.0f;
        const std::vector<SglThunderPoint> points = {LwkThunderPointAt(-4, 0, 0), LwkThunderPointAt(0, 2, 0),
                                                     LwkThunderPointAt(4, 0, 0)};
        LwkSglWriter w;
        uint32_t top = w.AddNode(2, 0, "bench");
        const uint32_t texture = LwkAddSolidTexture(w, 4, 0xFFFFFFFFu, "white.dds");
        // Indices 0 to 31 write belts of type 103 and 32 to 63 bolts of type 105. The top node
        // takes index 0, so loop index i is node i + 1, which the creation loop below relies on
        // for its casts.
        for (int i = 0; i < kBelts + kBolts; ++i) {
            const bool isBelt = i < kBelts;
            uint32_t node = w.AddNode(isBelt ? 103 : 105, i + 1);
            w.AddChild(top, node);
            LwkAddDrawEssences(w, node, 0xFFFFFFFFu, texture);
            LwkSetTypeBlock(w, node, isBelt ? LwkBuildLocusBeltBlock(belt) : LwkBuildThunderBlock(bolt, points));
        }
        bytes = w.Finish();
        data = new LwkSglDataControl(bytes.data(), nullptr, bytes.size());
        root = new SglRoot(nullptr, nullptr, nullptr, nullptr);
        ok = true;
        for (uint32_t i = 0; i < kBelts + kBolts; ++i) {
            const LwkSpangleNodeData* node = data->GetNode(i + 1);
            if (i < kBelts) {
                belts.push_back(static_cast<SglLocusBelt*>(SglLocusBelt::Create(root, data, node, nullptr)));
                ok = ok && !belts.back()->IsFailed();
            } else {
                bolts.push_back(static_cast<SglThunder*>(SglThunder::Create(root, data, node, nullptr)));
                ok = ok && !bolts.back()->IsFailed();
            }
        }
        // One primitive serves all measured frames. The warm-up does not touch it, since
        // Frame(false) returns before the ribbons.
        batch = new LwkSglDynamicPrimitive();
        // Fill the belts' histories before measuring.
        for (int f = 0; ok && f < kHistory + 2; ++f) {
            // 34 frames are two more than the 32 samples a full history needs. After a failed
            // creation the loop does not run at all, and the test below stops at ok without asking
            // belts[0].
            Frame(false);
        }
        ok = ok && belts[0]->GetValidCount() == kHistory;
    }

    // Moves every belt along a circle, updates everything and, when asked, builds the ribbons.
    void Frame(bool build) {
        time += 1.0f;
        for (size_t i = 0; i < belts.size(); ++i) {
            // A step of 0.2 radians per frame, with the belts one radian apart: belt 3 at time 10
            // stands at 2 + 3 = 5. The 31 steps between 32 samples span 6.2 radians, just short of
            // a full circle, so a belt's history is nearly a closed ring.
            const float a = time * 0.2f + float(i);
            // No rotation; elements 12 to 14 hold the position, on a circle of radius 3 in the xy
            // plane.
            const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3 * std::cos(a), 3 * std::sin(a), 0, 1};
            belts[i]->SetWorldMatrix(m);
            // Set and freeze come before Update, so the update of this frame follows the new
            // position.
            belts[i]->FreezeWorldMatrix();
            belts[i]->Update(nullptr);
        }
        for (SglThunder* b : bolts) {
            b->Update(nullptr);
        }
        if (!build) {
            return;
        }
        // Begin takes the vertex total up front, so the counts are summed first, after the
        // updates. These two loops must visit the same objects as the AddToBatch loops below.
        uint32_t count = 0;
        for (SglLocusBelt* b : belts) {
            count += uint32_t(b->GetBatchVertexCount());
        }
        for (SglThunder* b : bolts) {
            count += uint32_t(b->GetBatchVertexCount());
        }
        // End belongs to a Begin that succeeded; when it fails, the frame has no ribbons.
        if (batch->Begin(nullptr, LWK_VERTEX_PCT, count, LWK_SGL_BEGIN_NO_BATCH, LWK_PRIM_TRIANGLE_STRIP, nullptr, 0)) {
            for (SglLocusBelt* b : belts) {
                b->AddToBatch(batch->GetPrimitive());
            }
            for (SglThunder* b : bolts) {
                b->AddToBatch(batch->GetPrimitive());
            }
            batch->End();
        }
        // Runs whether or not Begin succeeded, but not in warm-up frames, which have already
        // returned.
        if (LwkDirectXDevice* device = LwkGetDevice()) {
            device->EndFrame();
        }
    }
};

Scene& TheScene() {
    static Scene scene;
    return scene;
}

void BM_TrailFrame(benchmark::State& state) {
    Scene& s = TheScene();
    if (!s.ok) {
        state.SkipWithError("the belts and bolts could not be made");
        return;
    }
    for (auto _ : state) {
        s.Frame(true);
        benchmark::DoNotOptimize(s.belts[0]->GetRows());
    }
}
BENCHMARK(BM_TrailFrame)->Unit(benchmark::kMicrosecond);

// The reference: as many spline preparations of 32 keys and 16 evaluations each as the belts do.
void BM_SplineReference(benchmark::State& state) {
    // Called for its side effect: the first call installs the object heap and starts the kernel,
    // which also holds when this benchmark is run alone.
    Scene& s = TheScene();
    (void)s; // the same heaps as the frame
    LwkInterpolationKBSpline spline;
    // Sixteen segments have 17 ends, so 17 points of 3 floats, or 51 floats. The loop over j
    // therefore includes kBeltSegments itself.
    float out[3 * (kBeltSegments + 1)];
    float t = 0.0f;
    for (auto _ : state) {
        t += 1.0f;
        for (int b = 0; b < kBelts; ++b) {
            spline.Allocate(kHistory);
            for (int i = 0; i < kHistory; ++i) {
                // Key i is the point i frames in the past on the circle that Frame() uses: with t
                // = 40, i = 5 and b = 3 the angle is 35 x 0.2 + 3 = 10.
                const float a = (t - float(i)) * 0.2f + float(b);
                spline.SetKey(i, float(i), 3 * std::cos(a), 3 * std::sin(a), 0, 0, 0, 0, 0, 0);
            }
            spline.Prepare();
            for (int j = 0; j <= kBeltSegments; ++j) {
                // Spreads j = 0 to 16 over the key times 0 to 31 in steps of 1.9375: j = 8 reads
                // the spline at 15.5 and j = 16 exactly at the last key.
                spline.Evaluate(out + 3 * j, float(j) * float(kHistory - 1) / float(kBeltSegments));
            }
            // Inside the belt loop, because the next belt overwrites out; after the loop, only the
            // last belt's points would count as used.
            benchmark::DoNotOptimize(out);
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SplineReference)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return bench::RunBenchmarks(argc, argv, [](const bench::RatioReporter& reporter) {
        reporter.PrintRatio("trail frame", "BM_TrailFrame", "BM_SplineReference");
        double seconds = 0.0;
        // The line is printed only when a result exists under this name. The time is scaled to
        // milliseconds to match the 16.683 it is divided by.
        if (reporter.Seconds("BM_TrailFrame", &seconds)) {
            std::printf("%sBM_TrailFrame: %.3f ms per frame, %.1f %% of the 16.683 ms frame (context only)\n",
                        reporter.BriefMark(), seconds * 1e3, seconds * 1e3 / 16.683 * 100.0);
        }
    });
}
