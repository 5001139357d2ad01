// The benchmarks' console reporter: output as usual, and each benchmark's time per iteration kept
// for the ratio lines printed after the run. Not thread safe.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

namespace bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Call before benchmark::Initialize, which takes the benchmark flags out of argv. A run with
    // --benchmark_min_time below 0.1 s (the test command's 0.01) is brief: it shows that the
    // benchmarks build and run, and its figures are no measurement.
    static bool IsBriefRun(int argc, char** argv) {
        const std::string flag = "--benchmark_min_time=";
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            if (arg.compare(0, flag.size(), flag) == 0) {
                return std::strtod(arg.c_str() + flag.size(), nullptr) < 0.1;
            }
        }
        return false;
    }

    // Coloured only on a terminal, so that logs hold plain text.
    explicit RatioReporter(bool brief = false)
        : ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular), brief_(brief) {}

    bool Brief() const { return brief_; }

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0) {
                // With repetitions, the fastest one: the least disturbed by other load.
                const std::string name = run.benchmark_name().substr(0, run.benchmark_name().find('/'));
                const double seconds = run.real_accumulated_time / double(run.iterations);
                const auto it = seconds_.find(name);
                if (it == seconds_.end() || seconds < it->second) {
                    seconds_[name] = seconds;
                }
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Seconds per iteration of the benchmark `name`; false when it did not run.
    bool Seconds(const std::string& name, double* seconds) const {
        const auto it = seconds_.find(name);
        if (it == seconds_.end()) {
            return false;
        }
        *seconds = it->second;
        return true;
    }

    // Prints "ratio <label> <a> / <b> = <time of a / time of b><suffix>", the label padded to
    // `width`; nothing when either did not run or b took no time. A brief run prints
    // "ratio (brief run, not a measurement) ..." and leaves the suffix (a target, say) out.
    void PrintRatio(const char* label, const std::string& a, const std::string& b, const char* suffix = "",
                    int width = 28) const {
        double ta = 0.0, tb = 0.0;
        if (!Seconds(a, &ta) || !Seconds(b, &tb) || tb <= 0.0) {
            return;
        }
        std::printf("ratio %s%-*s %s / %s = %.2f%s\n", brief_ ? kBriefMark : "", width, label, a.c_str(), b.c_str(),
                    ta / tb, brief_ ? "" : suffix);
    }

    // What a brief run puts before each figure it prints.
    static constexpr const char* kBriefMark = "(brief run, not a measurement) ";

    // kBriefMark in a brief run, else "".
    const char* BriefMark() const { return brief_ ? kBriefMark : ""; }

private:
    bool brief_;
    std::map<std::string, double> seconds_;
};

// A benchmark program's main: parses the benchmark flags, calls `registerBenchmarks()` (for
// benchmarks registered at run time), runs the benchmarks the flags select through a
// RatioReporter and then calls `report(reporter)` for the lines printed after the run. Answers the
// exit code: 1 when an argument is no benchmark flag (nothing runs), else 0.
template <typename Register, typename Report>
int RunBenchmarks(int argc, char** argv, Register registerBenchmarks, Report report) {
    const bool brief = RatioReporter::IsBriefRun(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    registerBenchmarks();
    RatioReporter reporter(brief);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    report(reporter);
    benchmark::Shutdown();
    return 0;
}

// As above, for a program whose benchmarks are all registered statically.
template <typename Report>
int RunBenchmarks(int argc, char** argv, Report report) {
    return RunBenchmarks(argc, argv, [] {}, report);
}

} // namespace bench
