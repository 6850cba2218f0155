#pragma once
// The console report of a benchmark program, plus the targets it is held to, checked at the end: each
// target is printed with its measured value and "met" or "missed", and the program exits non-zero when
// one was missed.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zv::bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal.
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

    // With --benchmark_repetitions each repetition comes as a row of its own, followed by the rows of
    // the aggregates (mean, median, stddev, cv). A benchmark's time is its median row, else its mean
    // row, else the mean of its plain rows; never a spread row.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            Measured& m = measured_[run.run_name.function_name];
            if (run.error_occurred) {
                m.error = run.error_message.empty() ? "failed" : run.error_message;
                continue;
            }
            const double seconds =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median" || run.aggregate_name == "mean")
                    m.aggregates[run.aggregate_name] = {seconds, run.counters};
            } else {
                m.rows.push_back({seconds, run.counters});
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Seconds per iteration of a benchmark; nothing when it did not run or failed.
    std::optional<double> Time(const std::string& name) const {
        const Row* row = Representative(name);
        if (row == nullptr) return std::nullopt;
        return row->seconds;
    }

    // A user counter of a benchmark (of the row its time comes from).
    std::optional<double> Counter(const std::string& name, const std::string& counter) const {
        const Row* row = Representative(name);
        if (row == nullptr) return std::nullopt;
        const auto it = row->counters.find(counter);
        if (it == row->counters.end()) return std::nullopt;
        return it->second.value;
    }

    // Why a benchmark has no time: "failed: ..." or "did not run".
    std::string Absence(const std::string& name) const {
        const auto it = measured_.find(name);
        if (it != measured_.end() && !it->second.error.empty()) return name + " failed: " + it->second.error;
        return name + " did not run";
    }

    // A target on a value computed from benchmarks that all ran: prints the value, the target and the
    // verdict. `value` is nothing when a benchmark it needs has no time; `why` then says which. A missing
    // value counts as missed when a benchmark failed, and as not measured (not missed) when it was left
    // out, as --benchmark_filter does.
    void Target(const char* what, std::optional<double> value, const char* format, bool atLeast,
                double target, const std::vector<std::string>& needs) {
        if (!value) {
            bool failed = false;
            std::string why;
            for (const std::string& name : needs) {
                if (Time(name)) continue;
                const auto it = measured_.find(name);
                failed = failed || (it != measured_.end() && !it->second.error.empty());
                why += (why.empty() ? "" : "; ") + Absence(name);
            }
            std::printf("%s: not measured (%s)%s\n", what, why.c_str(), failed ? ": missed" : "");
            missed_ = missed_ || failed;
            return;
        }
        const bool met = atLeast ? *value >= target : *value <= target;
        char shown[64], wanted[64];
        std::snprintf(shown, sizeof shown, format, *value);
        std::snprintf(wanted, sizeof wanted, format, target);
        std::printf("%s = %s (target %s %s): %s\n", what, shown, atLeast ? "at least" : "at most", wanted,
                    met ? "met" : "missed");
        missed_ = missed_ || !met;
    }

    bool Missed() const { return missed_; }

private:
    struct Row {
        double seconds = 0;
        benchmark::UserCounters counters;
    };
    struct Measured {
        std::vector<Row> rows;
        std::map<std::string, Row> aggregates;
        std::string error;
    };

    const Row* Representative(const std::string& name) const {
        const auto it = measured_.find(name);
        if (it == measured_.end() || !it->second.error.empty()) return nullptr;
        const Measured& m = it->second;
        for (const char* aggregate : {"median", "mean"}) {
            const auto a = m.aggregates.find(aggregate);
            if (a != m.aggregates.end()) return &a->second;
        }
        if (m.rows.empty()) return nullptr;
        if (m.rows.size() == 1) return &m.rows.front();
        // Repetitions without their aggregates: the mean of the rows, counters of the first.
        mean_ = m.rows.front();
        mean_.seconds = 0;
        for (const Row& row : m.rows)
            mean_.seconds += row.seconds / static_cast<double>(m.rows.size());
        return &mean_;
    }

    std::map<std::string, Measured> measured_;
    mutable Row mean_;
    bool missed_ = false;
};

// Runs the registered benchmarks and then `summary` with the reporter; exits 1 when a target was missed.
template <typename Summary>
int RunBenchmarks(int argc, char** argv, Summary summary) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    summary(reporter);
    benchmark::Shutdown();
    return reporter.Missed() ? 1 : 0;
}

}  // namespace zv::bench
