#pragma once

#include <functional>
#include <string>
#include <vector>

#include "CollectingReporter.h"
#include "Figure.h"

namespace tavobench {

// The main of every benchmark program. It takes Google Benchmark's options and, as
// the last argument, the results file; it runs the benchmarks, turns their counters
// into summary figures and writes those to the results file. A failed benchmark or a
// missing counter is reported on standard error and the exit status is non-zero; the
// results file is then not written, so that the summary never shows a stale figure.
int benchMain(int argc, char** argv, const std::function<std::vector<Figure>(CollectingReporter&)>& figures);

// The name Google Benchmark reports for a benchmark with a fixed iteration count and
// manual timing.
std::string manualTimeRun(const std::string& benchmark, int iterations);

}  // namespace tavobench
