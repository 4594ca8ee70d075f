/*
 * Runs the registered benchmarks through one CollectingReporter, has the caller's function turn
 * the kept counters into figures, and writes them only if no benchmark failed and no counter was
 * missing.
 */
#include "BenchMain.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace tavobench {
namespace {

bool reportProblems(const CollectingReporter& reporter) {
    for (const std::string& failure : reporter.failures()) {
        std::fprintf(stderr, "benchmark failed: %s\n", failure.c_str());
    }
    for (const std::string& missing : reporter.missing()) {
        std::fprintf(stderr, "no result for %s\n", missing.c_str());
    }
    return !reporter.failures().empty() || !reporter.missing().empty();
}

}  // namespace

int benchMain(int argc, char** argv, const std::function<std::vector<Figure>(CollectingReporter&)>& figures) {
    benchmark::Initialize(&argc, argv);
    // Initialize takes the options it knows out of argv, so just the program name and the results
    // path should remain.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s [benchmark options] <results file>\n", argv[0]);
        return 2;
    }
    const std::string resultsPath = argv[1];
    // The error code keeps a failed removal from throwing.
    std::error_code ignored;
    std::filesystem::remove(resultsPath, ignored);

    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // The figures must be made before the check below, since asking for a counter is what records
    // it as missing.
    const std::vector<Figure> made = figures(reporter);
    if (reportProblems(reporter)) return 1;
    if (!writeFigures(resultsPath, made)) {
        std::fprintf(stderr, "cannot write the results file %s\n", resultsPath.c_str());
        return 1;
    }
    return 0;
}

// For example, "digests/64" with 1000 iterations gives "digests/64/iterations:1000/manual_time".
std::string manualTimeRun(const std::string& benchmark, int iterations) {
    return benchmark + "/iterations:" + std::to_string(iterations) + "/manual_time";
}

}  // namespace tavobench
