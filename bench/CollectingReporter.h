#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace tavobench {

// Prints the usual console report and keeps the counters of every benchmark run, so
// that the program can turn them into summary figures afterwards.
class CollectingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override;

    // The named counter of the named benchmark; NaN, and noted as missing, when that
    // benchmark did not report it.
    double counter(const std::string& benchmark, const std::string& name);

    // Benchmarks that failed, with their messages, and counters that were asked for
    // but never reported.
    const std::vector<std::string>& failures() const { return failures_; }
    const std::set<std::string>& missing() const { return missing_; }

private:
    std::map<std::string, std::map<std::string, double>> counters_;
    std::vector<std::string> failures_;
    std::set<std::string> missing_;
};

}  // namespace tavobench
