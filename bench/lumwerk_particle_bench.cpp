// One update of eight 3D particle emitters of 512 live sprites each (integration, kill tests,
// the emission check and the draw-record build) and of eight second-generation emitters of 512
// (three colour keys, two size keys, two forces, drift and a speed curve, with their draw
// tables), against a plain loop that integrates as many structs and writes as many 44-byte
// sprite records. Headless, on the recording device.
#include "bench_ratio.h"

#include "common/lwk_device.h"
#include "common/lwk_essence.h"
#include "common/lwk_heap.h"
#include "common/lwk_math.h"
#include "common/lwk_sgl_data.h"
#include "common/lwk_sgl_writer_spangles.h"
#include "kernel/lwk_draw_manager.h"
#include "kernel/lwk_kernel.h"
#include "kernel/lwk_registry.h"
#include "kernel/lwk_spangle.h"
#include "kx_fuzz_support.h"
#include "spangle/sgl_particle.h"
#include "spangle/sgl_particle2.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Emitters of each generation. The reference loop sizes itself from this and kLive too, so both
// sides handle 8 x 512 = 4,096 particles per iteration.
constexpr int kEmitters = 8;
constexpr int kLive = 512;

// The framework on the recording device with the essences, a draw manager and the effect of
// 16 emitters, each filled to 512 live particles by its first update. Made once.
struct Scene {
    // A member, because the data control is given the address of this buffer and stays in use as
    // long as the scene.
    std::vector<uint8_t> bytes;
    LwkSglDataControl* data = nullptr;
    SglRoot* root = nullptr;
    std::vector<SglParticle*> first;
    std::vector<SglParticle2*> second;
    // Stays false after the early return on a device failure, when both vectors are still empty.
    // The benchmarks test it before they index element 0.
    bool ok = false;

    Scene() {
        const uint32_t areaBytes = 256u << 20;
        // aligned_alloc wants a size that is a multiple of the alignment: 256 << 20 is 268,435,456
        // bytes, or 65,536 blocks of 4,096.
        void* area = std::aligned_alloc(4096, areaBytes);
        LwkSetObjectHeap(new LwkHeapTrace(area, areaBytes, 32));
        LwkKernelStart();
        plat::GfxDevice* device = kxfuzz::MakeRecordingDevice();
        if (device == nullptr || LwkCreateDevice(device, 640, 480, 0) == 0) {
            return;
        }
        LwkRegisterStandardEssences();
        LwkSetSpangleDrawManager(new LwkSpangleDrawManager(512));

        SglParticleData d = LwkDefaultParticleData();
        d.maxCount = kLive;
        // With no interval, 512 per emission and a cap of 512, one Update is enough to fill an
        // emitter; the end of the constructor checks this through GetLiveCount().
        d.emitInterval = 0.0f;
        d.particlesPerEmit = kLive;
        d.killValueMax = 1e9f;
        d.emitShape = 0;
        d.radiusMax = 2.0f;
        d.velocityMax[0] = d.velocityMax[1] = d.velocityMax[2] = 0.1f;
        d.velocityMin[0] = d.velocityMin[1] = d.velocityMin[2] = -0.1f;
        // Minimum and maximum are equal, so the y acceleration has no spread, unlike the velocity
        // with its range of -0.1 to 0.1.
        d.accelMax[1] = d.accelMin[1] = -0.001f;
        SglParticle2Data e = LwkDefaultParticle2Data();
        e.maxCount = kLive;
        e.emitInterval = 0.0f;
        e.particlesPerEmit = kLive;
        e.killValue = 1e9f;
        e.emitShape = 0;
        e.radiusMax = 2.0f;
        LwkParticle2Arrays a;
        a.colorKeys = {{0, 0xFFFF0000u, 0, 0, 20.0f, 0, 0}, {0, 0xFF00FF00u, 0, 1, 20.0f, 0, 0},
                       {4, 0xFF0000FFu, 0xFFFFFFFFu, 0, 20.0f, 10.0f, 0}};
        a.sizeKeys = {{0, 1, 1, 1, 1, 30.0f, 0, 0}, {4, 2, 2, 1, 1, 30.0f, 8.0f, 0}};
        a.forces = {{{-0.1f, 0, -0.1f, 0}, {0.1f, 0.2f, 0.1f, 0}, 0, 0.0f, 0, 0, 0.0f},
                    {{0.5f, 0.5f, 0.5f, 0}, {1, 1, 1, 0}, 3, 0.0f, 0, 2, 16.0f}};
        a.drifts = {{{-0.01f, 0, 0, 0}, {0.01f, 0, 0, 0}, 10.0f, 0}, {{0, 0, 0, 0}, {0, 0, 0, 0}, 5.0f, 1}};
        a.speedKeys = {{1.0f, 0.0f}, {0.5f, 30.0f}, {1.0f, 30.0f}};
        a.speedKeys[0].duration = 0.0f;

        LwkSglWriter w;
        uint32_t top = w.AddNode(2, 0, "bench");
        const uint32_t texture = LwkAddSolidTexture(w, 4, 0xFFFFFFFFu, "white.dds");
        // Indices 0 to 7 become nodes of type 101 and 8 to 15 nodes of type 205. They are added
        // straight after the top node, so loop index i ends up as node i + 1.
        for (int i = 0; i < 2 * kEmitters; ++i) {
            const bool isFirst = i < kEmitters;
            uint32_t node = w.AddNode(isFirst ? 101 : 205, i + 1);
            w.AddChild(top, node);
            LwkAddDrawEssences(w, node, 0xFFFFFFFFu, texture);
            LwkSetTypeBlock(w, node, isFirst ? LwkBuildParticleBlock(d) : LwkBuildParticle2Block(e, a));
        }
        bytes = w.Finish();
        // The pointer is taken after the assignment to bytes; taken earlier, it would refer to the
        // empty vector's storage.
        data = new LwkSglDataControl(bytes.data(), nullptr, bytes.size());
        root = new SglRoot(nullptr, nullptr, nullptr, nullptr);
        for (uint32_t i = 0; i < 2 * kEmitters; ++i) {
            // The + 1 steps over the top node at index 0: i = 0 reads node 1, the first of type
            // 101, and i = 8 reads node 9, the first of type 205. The static_casts below check
            // nothing, so this split must match the one in the writer loop.
            const LwkSpangleNodeData* node = data->GetNode(i + 1);
            if (i < kEmitters) {
                first.push_back(static_cast<SglParticle*>(SglParticle::Create(root, data, node, nullptr)));
            } else {
                second.push_back(static_cast<SglParticle2*>(SglParticle2::Create(root, data, node, nullptr)));
            }
        }
        ok = true;
        for (SglParticle* p : first) {
            // The filling update happens here, outside the timed loops. It stands apart from the
            // && chain, so an emitter is updated even when an earlier one has already cleared ok.
            p->Update(nullptr);
            ok = ok && !p->IsFailed() && p->GetLiveCount() == kLive;
        }
        for (SglParticle2* p : second) {
            p->Update(nullptr);
            ok = ok && !p->IsFailed() && p->GetLiveCount() == kLive;
        }
    }
};

Scene& TheScene() {
    // Built on the first call and shared afterwards, so emitter state carries over from one
    // benchmark to the next. The benchmarks call this before their timed loop, which keeps the
    // construction out of the figures.
    static Scene scene;
    return scene;
}

void BM_ParticleUpdate(benchmark::State& state) {
    Scene& s = TheScene();
    if (!s.ok) {
        state.SkipWithError("the emitters could not be made");
        return;
    }
    for (auto _ : state) {
        for (SglParticle* p : s.first) {
            p->Update(nullptr);
        }
        benchmark::DoNotOptimize(s.first[0]->GetSprites());
    }
}
BENCHMARK(BM_ParticleUpdate)->Unit(benchmark::kMicrosecond);

void BM_Particle2Update(benchmark::State& state) {
    Scene& s = TheScene();
    if (!s.ok) {
        state.SkipWithError("the emitters could not be made");
        return;
    }
    for (auto _ : state) {
        for (SglParticle2* p : s.second) {
            p->Update(nullptr);
            // The tables are a separate call after Update, so this figure covers both; the
            // first-generation loop has no such call.
            p->BuildTables();
        }
        benchmark::DoNotOptimize(s.second[0]->GetSprites());
    }
}
BENCHMARK(BM_Particle2Update)->Unit(benchmark::kMicrosecond);

// The reference: 8 x 512 plain particles integrated and written out as sprite records.
struct Plain {
    float position[3];
    float velocity[3];
    float acceleration[3];
    // Advanced by 1 per frame but never tested: the reference kills and emits nothing.
    float age;
};

void BM_PlainParticles(benchmark::State& state) {
    std::vector<Plain> particles(size_t(kEmitters) * kLive);
    for (size_t i = 0; i < particles.size(); ++i) {
        particles[i] = Plain{{float(i), 0, 0}, {0.1f, 0.2f, 0.0f}, {0.0f, -0.001f, 0.0f}, 0.0f};
    }
    std::vector<LwkSpriteRecord> records(particles.size());
    for (auto _ : state) {
        for (size_t i = 0; i < particles.size(); ++i) {
            Plain& p = particles[i];
            for (int a = 0; a < 3; ++a) {
                // Velocity is stepped before position, so the new velocity already moves the
                // particle: in the first frame the y velocity goes from 0.2 to 0.199 and y from 0
                // to 0.199.
                p.velocity[a] += p.acceleration[a];
                p.position[a] += p.velocity[a];
            }
            p.age += 1.0f;
            records[i] = LwkSpriteRecord{p.position[0], p.position[1], p.position[2], 0xFFFFFFFFu, 8.0f, 8.0f,
                                         0.0f, 0.0f, 1.0f, 1.0f, 0};
        }
        // Passing the pointer out and then clobbering memory makes the compiler treat the records
        // as read; without the pair it could drop the writes being timed.
        benchmark::DoNotOptimize(records.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PlainParticles)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return bench::RunBenchmarks(argc, argv, [](const bench::RatioReporter& reporter) {
        reporter.PrintRatio("first-generation update", "BM_ParticleUpdate", "BM_PlainParticles");
        reporter.PrintRatio("second-generation update", "BM_Particle2Update", "BM_PlainParticles");
        for (const char* name : {"BM_ParticleUpdate", "BM_Particle2Update"}) {
            double seconds = 0.0;
            // Results are looked up by benchmark name, so these strings must follow the function
            // names. A name without a result prints no line.
            if (reporter.Seconds(name, &seconds)) {
                // Seconds become milliseconds before the division: 0.0005 s prints as 0.500 ms and
                // 0.5 / 16.683, or 3.0 %.
                std::printf("%s%s: %.3f ms per frame, %.1f %% of the 16.683 ms frame (context only)\n",
                            reporter.BriefMark(), name, seconds * 1e3, seconds * 1e3 / 16.683 * 100.0);
            }
        }
    });
}
