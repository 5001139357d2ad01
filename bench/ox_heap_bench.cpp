// The base library's allocation against the C library's malloc / free in the same run, on one
// thread and on four. Each iteration replaces one block of a window of 256 live blocks (free the
// old one, allocate the new one), cycling through a fixed mix of sizes: three small blocks of 16
// to 512 bytes to one medium block of 2 to 16 KB. Three allocators do the same work:
//   BM_Malloc_N   std::malloc / std::free
//   BM_OwnHeap_N  an OxHeap of 16 MB per thread (the heaps are not thread safe: one each)
//   BM_Global_N   OxHeapAlloc / OxHeapFree without an override heap: system blocks, the shared
//                 global path every library allocation takes
// N is the thread count. Times are per replaced block over all threads (wall time / blocks), so a
// path that scales keeps its 4-thread time near a quarter of its 1-thread time. After the runs it
// prints each path's time divided by malloc's at the same thread count, and each path's 4-thread
// time divided by its 1-thread time (1.00: no gain from four threads; 0.25: four times the
// throughput). With --benchmark_repetitions=N the fastest repetition counts. E.g.
//   ox_heap_bench --benchmark_repetitions=5 --benchmark_min_time=0.2

#include "oxmere/ox_heap.h"

#include "bench_ratio.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kLive = 256;
constexpr int kSizeCount = 64;
constexpr size_t kOwnHeapBytes = 16u << 20;

// The size mix, the same for every thread and every allocator.
const std::vector<size_t>& Sizes() {
    static const std::vector<size_t> sizes = [] {
        std::vector<size_t> out;
        uint32_t state = 2024;
        for (int i = 0; i < kSizeCount; ++i) {
            state = state * 1664525u + 1013904223u;
            const uint32_t r = state >> 8;
            out.push_back(i % 4 == 3 ? 2048 + r % (14 * 1024) : 16 + r % 497);
        }
        return out;
    }();
    return sizes;
}

struct Malloc {
    void* Alloc(size_t size) { return std::malloc(size); }
    void Free(void* pointer) { std::free(pointer); }
};

struct OwnHeap {
    OwnHeap() : area(std::malloc(kOwnHeapBytes)), heap(area, kOwnHeapBytes, 16) {}
    ~OwnHeap() { std::free(area); }
    void* Alloc(size_t size) { return heap.Alloc(size); }
    void Free(void* pointer) { heap.Free(pointer); }
    void* area;
    OxHeap heap;
};

struct Global {
    void* Alloc(size_t size) { return OxHeapAlloc(size); }
    void Free(void* pointer) { OxHeapFree(pointer); }
};

// One replacement: slot 7k mod kLive gets a block of the k-th size of the mix.
template <typename Allocator> bool Replace(Allocator& allocator, std::vector<void*>& live, uint32_t k) {
    void*& slot = live[(k * 7u) % kLive];
    if (slot) {
        allocator.Free(slot);
    }
    slot = allocator.Alloc(Sizes()[k % kSizeCount]);
    if (!slot) {
        return false;
    }
    static_cast<unsigned char*>(slot)[0] = static_cast<unsigned char>(k);
    return true;
}

template <typename Allocator> void BM_Replace(benchmark::State& state) {
    Allocator allocator;
    std::vector<void*> live(kLive, nullptr);
    // Untimed: the window filled once, on every allocator alike.
    uint32_t k = 0;
    for (; k < 2 * kLive; ++k) {
        if (!Replace(allocator, live, k)) {
            state.SkipWithError("allocation failed");
            break;
        }
    }
    for (auto _ : state) {
        if (!Replace(allocator, live, k++)) {
            state.SkipWithError("allocation failed");
            break;
        }
    }
    for (void* pointer : live) {
        if (pointer) {
            allocator.Free(pointer);
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void Register(const char* name, void (*function)(benchmark::State&), int threads) {
    benchmark::RegisterBenchmark(name, function)->Threads(threads)->UseRealTime();
}

} // namespace

int main(int argc, char** argv) {
    const auto registerBenchmarks = [] {
        OxHeapReset();
        Register("BM_Malloc_1", BM_Replace<Malloc>, 1);
        Register("BM_OwnHeap_1", BM_Replace<OwnHeap>, 1);
        Register("BM_Global_1", BM_Replace<Global>, 1);
        Register("BM_Malloc_4", BM_Replace<Malloc>, 4);
        Register("BM_OwnHeap_4", BM_Replace<OwnHeap>, 4);
        Register("BM_Global_4", BM_Replace<Global>, 4);
    };
    return bench::RunBenchmarks(argc, argv, registerBenchmarks, [](const bench::RatioReporter& reporter) {
        reporter.PrintRatio("own heap vs malloc, 1 thread", "BM_OwnHeap_1", "BM_Malloc_1");
        reporter.PrintRatio("global vs malloc, 1 thread", "BM_Global_1", "BM_Malloc_1");
        reporter.PrintRatio("own heap vs malloc, 4 threads", "BM_OwnHeap_4", "BM_Malloc_4");
        reporter.PrintRatio("global vs malloc, 4 threads", "BM_Global_4", "BM_Malloc_4");
        reporter.PrintRatio("malloc, 4 threads vs 1", "BM_Malloc_4", "BM_Malloc_1");
        reporter.PrintRatio("own heap, 4 threads vs 1", "BM_OwnHeap_4", "BM_OwnHeap_1");
        reporter.PrintRatio("global, 4 threads vs 1", "BM_Global_4", "BM_Global_1");
    });
}
