// The script machine against plain C++: an assembled loop of integer and float arithmetic,
// comparisons and a module call run to its end, and a sine built-in call per turn against the
// framework's sine. Scripted spangles run their program once a frame; the frame of 16.683 ms is
// the context of the per-run figures.
#include "bench_ratio.h"

#include "common/lwk_heap.h"
#include "common/lwk_math.h"
#include "utility/script/qnd_assembler.h"
#include "utility/script/qnd_kernel.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr int16_t kTurns = 1000;
constexpr double kFrameSeconds = 0.016683;

// main: i := 1000; a := 0; f := 0.0; while i: a := a * 3 - 1 ... ; f := f + 0.5 * 2.0;
// if a > 1000000 then a := add (a, -1000000); i := i - 1. add (x, y) returns x + y.
std::vector<uint8_t> ArithmeticProgram() {
    QndAssembler a;
    a.SetVariableCount(3);
    a.Init(0, 31, uint16_t(kTurns));
    a.Module("main", 0);
    a.CountDown(0, "turn", [&] {
        // a := a * 3 - 1
        a.Op(QND_OP_VARIABLE, {1});
        a.Op(QND_OP_VARIABLE, {1});
        a.PushI16(3);
        a.Op(QND_OP_MUL);
        a.PushI16(1);
        a.Op(QND_OP_SUB);
        a.Op(QND_OP_ASSIGN);
        a.Op(QND_OP_CLEAR);
        // f := f + 0.5 * 2.0
        a.Op(QND_OP_VARIABLE, {2});
        a.Op(QND_OP_VARIABLE, {2});
        a.PushFloat(0.5f);
        a.PushFloat(2.0f);
        a.Op(QND_OP_MUL);
        a.Op(QND_OP_ADD);
        a.Op(QND_OP_ASSIGN);
        a.Op(QND_OP_CLEAR);
        // if a > 1000000: a := add (a, -1000000)
        a.Op(QND_OP_VARIABLE, {1});
        a.PushInt(1000000);
        a.Op(QND_OP_GT);
        a.If("skip", "skip");
        a.Op(QND_OP_CLEAR);
        a.Op(QND_OP_VARIABLE, {1});
        a.Op(QND_OP_OPEN);
        a.Op(QND_OP_FRAME, {2});
        a.Op(QND_OP_VARIABLE, {1});
        a.Op(QND_OP_SET_ARG, {0});
        a.PushInt(-1000000);
        a.Op(QND_OP_SET_ARG, {1});
        a.Call(1);
        a.Op(QND_OP_ASSIGN);
        a.Label("skip");
        a.Op(QND_OP_CLEAR);
    });
    a.Op(QND_OP_RETURN);
    a.Module("add", 2);
    a.Op(QND_OP_LOCAL, {0});
    a.Op(QND_OP_LOCAL, {1});
    a.Op(QND_OP_ADD);
    a.Op(QND_OP_RETURN);
    return a.Build();
}

// main: i := 1000; while i: s := QndSin (i); i := i - 1.
std::vector<uint8_t> SineProgram() {
    QndAssembler a;
    a.SetVariableCount(2);
    a.Init(0, 31, uint16_t(kTurns));
    a.Module("main", 0);
    a.CountDown(0, "turn", [&] {
        a.Op(QND_OP_VARIABLE, {1});
        a.CallBuiltin(QND_SIN, 1, [&](uint16_t) { a.Op(QND_OP_VARIABLE, {0}); });
        a.Op(QND_OP_ASSIGN);
        a.Op(QND_OP_CLEAR);
    });
    a.Op(QND_OP_RETURN);
    return a.Build();
}

// One run of the program to its end per iteration.
void RunProgram(benchmark::State& state, const std::vector<uint8_t>& image) {
    QndKernel kernel(32);
    QndScript script(image.data(), uint32_t(image.size()), "bench", nullptr, 0);
    if (script.IsFailed()) {
        state.SkipWithError("the program does not load");
        return;
    }
    for (auto _ : state) {
        script.GetVariable(0)->SetInt(kTurns);
        script.StartModule("main");
        if (kernel.Run(&script) != 4) {
            state.SkipWithError("the program did not end");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kTurns);
}

void BM_ScriptArithmetic(benchmark::State& state) {
    RunProgram(state, ArithmeticProgram());
}

int32_t Add(int32_t x, int32_t y) {
    benchmark::DoNotOptimize(x);
    return x + y;
}

void BM_PlainArithmetic(benchmark::State& state) {
    for (auto _ : state) {
        int32_t i = kTurns, a = 0;
        float f = 0.0f;
        benchmark::DoNotOptimize(i);
        while (i != 0) {
            a = int32_t(uint32_t(a) * 3u - 1u);
            benchmark::DoNotOptimize(a);
            f = f + 0.5f * 2.0f;
            benchmark::DoNotOptimize(f);
            if (a > 1000000) {
                a = Add(a, -1000000);
            }
            --i;
        }
    }
    state.SetItemsProcessed(state.iterations() * kTurns);
}

void BM_ScriptSine(benchmark::State& state) {
    RunProgram(state, SineProgram());
}

void BM_PlainSine(benchmark::State& state) {
    for (auto _ : state) {
        for (int32_t i = kTurns; i != 0; --i) {
            benchmark::DoNotOptimize(i);
            float s = LwkSin16(LwkDegreesToAngle16(float(i)));
            benchmark::DoNotOptimize(s);
        }
    }
    state.SetItemsProcessed(state.iterations() * kTurns);
}

BENCHMARK(BM_ScriptArithmetic);
BENCHMARK(BM_PlainArithmetic);
BENCHMARK(BM_ScriptSine);
BENCHMARK(BM_PlainSine);

} // namespace

int main(int argc, char** argv) {
    // The framework's heaps over one area, as the game sets them up.
    constexpr uint32_t kHeapBytes = 16u << 20;
    void* area = std::aligned_alloc(4096, kHeapBytes);
    LwkHeapTrace heap(area, kHeapBytes, 32);
    LwkSetObjectHeap(&heap);
    LwkSetDataHeap(&heap);
    LwkSetStringHeap(&heap);
    const int code = bench::RunBenchmarks(argc, argv, [](const bench::RatioReporter& reporter) {
        reporter.PrintRatio("script vs C++ arithmetic", "BM_ScriptArithmetic", "BM_PlainArithmetic");
        reporter.PrintRatio("QndSin call vs LwkSin16", "BM_ScriptSine", "BM_PlainSine");
        double seconds = 0.0;
        if (reporter.Seconds("BM_ScriptArithmetic", &seconds)) {
            // One turn of the loop is about one scripted spangle's run in a frame.
            std::printf("frame %sone loop turn = %.5f%% of a 16.683 ms frame\n", reporter.BriefMark(),
                        100.0 * seconds / kTurns / kFrameSeconds);
        }
    });
    LwkSetObjectHeap(nullptr);
    LwkSetDataHeap(nullptr);
    LwkSetStringHeap(nullptr);
    std::free(area);
    return code;
}
