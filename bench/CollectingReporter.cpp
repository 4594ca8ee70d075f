/*
 * Keeps the counters of successful runs under their full benchmark name as they are reported, and
 * later looks them up by that exact name.
 */
#include "CollectingReporter.h"

#include <limits>

namespace tavobench {

void CollectingReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        if (run.error_occurred) {
            failures_.push_back(run.benchmark_name() + ": " + run.error_message);
            continue;
        }
        auto& kept = counters_[run.benchmark_name()];
        // A name reported again overwrites the earlier values.
        for (const auto& [name, value] : run.counters) kept[name] = value.value;
    }
}

double CollectingReporter::counter(const std::string& benchmark, const std::string& name) {
    const auto run = counters_.find(benchmark);
    if (run != counters_.end()) {
        const auto value = run->second.find(name);
        if (value != run->second.end()) return value->second;
    }
    // The set holds a repeated request once; the NaN makes comparisons such as >= false, so a goal
    // based on it is not met.
    missing_.insert(benchmark + " " + name);
    return std::numeric_limits<double>::quiet_NaN();
}

}  // namespace tavobench
