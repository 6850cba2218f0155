#pragma once
// The console report of a benchmark program, plus the ratios it is held to, printed at the end.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace zv::bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal.
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            times_[run.run_name.function_name] = run.GetAdjustedRealTime();
            unitSeconds_[run.run_name.function_name] = 1.0 / benchmark::GetTimeUnitMultiplier(run.time_unit);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Seconds per iteration of a benchmark, 0 when it did not run.
    double Time(const std::string& name) const {
        const auto it = times_.find(name);
        return it == times_.end() ? 0.0 : it->second * unitSeconds_.at(name);
    }

    // Time of `a` over time of `b`, 0 when either did not run.
    double Ratio(const std::string& a, const std::string& b) const {
        const auto x = times_.find(a), y = times_.find(b);
        return (x == times_.end() || y == times_.end() || y->second == 0) ? 0.0 : x->second / y->second;
    }

private:
    std::map<std::string, double> times_;
    std::map<std::string, double> unitSeconds_;
};

// Runs the registered benchmarks and then `summary` with the reporter.
template <typename Summary>
int RunBenchmarks(int argc, char** argv, Summary summary) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    summary(reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace zv::bench
