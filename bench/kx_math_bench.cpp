// The table sine against the C library's sinf / cosf on the same angles, and the fast
// quaternion interpolation against the exact spherical one on the same pairs. After the runs
// it prints, for each pair, the reference's time divided by the subject's (above 1: the
// subject is faster), measured in this process; with --benchmark_repetitions=N the fastest
// repetition of each counts. On a shared machine run it pinned and interleaved, e.g.
//   taskset -c 2 kx_math_bench --benchmark_enable_random_interleaving=true
//       --benchmark_repetitions=15 --benchmark_min_time=0.05   (one line)

#include "kx/kx_math.h"

#include "bench_ratio.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kCount = 1024;

struct Inputs {
    std::vector<int32_t> angles;
    std::vector<float> radians; // the same angles, converted before timing
    std::vector<float> quats;   // kCount pairs of unit quaternions, 8 floats a pair
    std::vector<float> ts;

    Inputs() {
        uint32_t state = 12345;
        auto next = [&state] {
            state = state * 1664525u + 1013904223u;
            return state;
        };
        for (int i = 0; i < kCount; ++i) {
            const int32_t a = static_cast<int32_t>(next() & 0xFFFF);
            angles.push_back(a);
            radians.push_back(static_cast<float>(a) * KX_ANGLE_TO_RADIAN);
        }
        for (int i = 0; i < kCount * 2; ++i) {
            float q[4];
            for (float& c : q) {
                c = static_cast<float>(next() >> 8) / 16777216.0f - 0.5f;
            }
            kxNormalizeQuaternion(q, q);
            quats.insert(quats.end(), q, q + 4);
        }
        for (int i = 0; i < kCount; ++i) {
            ts.push_back(static_cast<float>(next() >> 8) / 16777216.0f);
        }
    }
};

const Inputs& GetInputs() {
    static const Inputs inputs;
    return inputs;
}

// Results go to memory, so that no chain of additions limits the loops.
float* Scratch() {
    static std::vector<float> scratch(kCount * 4);
    benchmark::DoNotOptimize(scratch.data());
    return scratch.data();
}

// One untimed pass first, then the timed ones: every benchmark alike, so that no side pays alone
// for the first call's page faults and cold caches.
template <typename Pass> void Run(benchmark::State& state, Pass& pass) {
    pass();
    for (auto _ : state) {
        pass();
    }
}

void BM_SinTable(benchmark::State& state) {
    const auto& in = GetInputs();
    auto pass = [&] {
        float* out = Scratch();
        for (int i = 0; i < kCount; ++i) {
            out[i] = kxSin(in.angles[i]);
        }
        benchmark::ClobberMemory();
    };
    Run(state, pass);
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_SinLibrary(benchmark::State& state) {
    const auto& in = GetInputs();
    auto pass = [&] {
        float* out = Scratch();
        for (int i = 0; i < kCount; ++i) {
            out[i] = std::sin(in.radians[i]);
        }
        benchmark::ClobberMemory();
    };
    Run(state, pass);
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_SinCosTable(benchmark::State& state) {
    const auto& in = GetInputs();
    auto pass = [&] {
        float* out = Scratch();
        for (int i = 0; i < kCount; ++i) {
            kxSinCos(in.angles[i], &out[i * 2], &out[i * 2 + 1]);
        }
        benchmark::ClobberMemory();
    };
    Run(state, pass);
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_SinCosLibrary(benchmark::State& state) {
    const auto& in = GetInputs();
    auto pass = [&] {
        float* out = Scratch();
        for (int i = 0; i < kCount; ++i) {
            out[i * 2] = std::sin(in.radians[i]);
            out[i * 2 + 1] = std::cos(in.radians[i]);
        }
        benchmark::ClobberMemory();
    };
    Run(state, pass);
    state.SetItemsProcessed(state.iterations() * kCount);
}

template <void (*Slerp)(float*, const float*, const float*, float)> void BM_Slerp(benchmark::State& state) {
    const auto& in = GetInputs();
    auto pass = [&] {
        float* out = Scratch();
        for (int i = 0; i < kCount; ++i) {
            Slerp(&out[i * 4], &in.quats[i * 8], &in.quats[i * 8 + 4], in.ts[i]);
        }
        benchmark::ClobberMemory();
    };
    Run(state, pass);
    state.SetItemsProcessed(state.iterations() * kCount);
}

BENCHMARK(BM_SinTable);
BENCHMARK(BM_SinLibrary);
BENCHMARK(BM_SinCosTable);
BENCHMARK(BM_SinCosLibrary);
BENCHMARK(BM_Slerp<kxSlerpQuaternion>)->Name("BM_SlerpFast");
BENCHMARK(BM_Slerp<kxSlerpQuaternionExact>)->Name("BM_SlerpExact");

} // namespace

int main(int argc, char** argv) {
    return bench::RunBenchmarks(argc, argv, [](const bench::RatioReporter& reporter) {
        reporter.PrintRatio("sinf vs kxSin", "BM_SinLibrary", "BM_SinTable");
        reporter.PrintRatio("sinf+cosf vs kxSinCos", "BM_SinCosLibrary", "BM_SinCosTable");
        reporter.PrintRatio("exact vs fast slerp", "BM_SlerpExact", "BM_SlerpFast");
    });
}
