// The benchmarks' console reporter: output as usual, and each benchmark's time per iteration kept
// for the ratio lines printed after the run. Not thread safe.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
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
    // `width`; nothing when either did not run or b took no time.
    void PrintRatio(const char* label, const std::string& a, const std::string& b, const char* suffix = "",
                    int width = 28) const {
        double ta = 0.0, tb = 0.0;
        if (!Seconds(a, &ta) || !Seconds(b, &tb) || tb <= 0.0) {
            return;
        }
        std::printf("ratio %-*s %s / %s = %.2f%s\n", width, label, a.c_str(), b.c_str(), ta / tb, suffix);
    }

private:
    std::map<std::string, double> seconds_;
};

} // namespace bench
