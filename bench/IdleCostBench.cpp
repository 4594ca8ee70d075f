// CPU cost of an idle line: the CPU time the console's loop thread uses per second
// of wall time while nothing arrives, against the baseline echo loop idling on its own
// line at the same time. Both wake a hundred times a second, so the floor is the
// echo loop's cost, not zero.
#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>
#include <thread>

#include "BenchMain.h"
#include "EchoLoop.h"
#include "Loops.h"
#include "PtyLine.h"
#include "QuietStdout.h"

namespace tavobench {
namespace {

using namespace std::chrono_literals;

// Used both as the iteration count and in the run's name; each iteration sleeps for one second, so
// it is also the approximate length of the measurement.
constexpr int seconds = 5;
constexpr double goalRatio = 1.3;

// Share of one core in percent: 2 ms used over 1 s of wall time gives 0.2.
double percentOf(std::chrono::nanoseconds used, std::chrono::nanoseconds wall) {
    return 100.0 * std::chrono::duration<double>(used).count() / std::chrono::duration<double>(wall).count();
}

void idleCost(benchmark::State& state) {
    // Declaration order matters: locals are destroyed in reverse, so each loop thread is stopped
    // and joined before the echo loop, the lines and the host that the loops use go away.
    ConsoleHost host;
    tavotest::PtyLine consoleLine;
    tavotest::PtyLine echoLine(echoDevicePath());
    QuietStdout quiet;
    LoopThread console = runConsole(*Tavo_UartDebug_Customer::GetInstance());
    EchoLoop echo(echoDevicePath());
    LoopThread echoThread = runEcho(echo);
    // Waiting for both announcements keeps the loops' start-up work out of the measured CPU time.
    if (!announced(consoleLine, consoleStartLine) || !announced(echoLine, EchoLoop::startLine)) {
        return state.SkipWithError("a loop did not start");
    }

    std::chrono::nanoseconds wall{0}, consoleUsed{0}, echoUsed{0};
    for (auto _ : state) {
        const std::optional<std::chrono::nanoseconds> consoleBefore = console.cpuTime();
        const std::optional<std::chrono::nanoseconds> echoBefore = echoThread.cpuTime();
        const Clock::time_point start = Clock::now();
        std::this_thread::sleep_for(1s);
        const std::optional<std::chrono::nanoseconds> consoleAfter = console.cpuTime();
        const std::optional<std::chrono::nanoseconds> echoAfter = echoThread.cpuTime();
        // The sleep can overrun its second, so the time that really passed is what the CPU time is
        // divided by.
        const std::chrono::nanoseconds elapsed = Clock::now() - start;
        if (!consoleBefore || !echoBefore || !consoleAfter || !echoAfter) {
            return state.SkipWithError("a loop thread's CPU clock could not be read");
        }
        // Summed over the iterations, so the percentages below are taken from the totals and not
        // averaged from single seconds.
        wall += elapsed;
        consoleUsed += *consoleAfter - *consoleBefore;
        echoUsed += *echoAfter - *echoBefore;
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    }
    state.counters["cpu_percent"] = percentOf(consoleUsed, wall);
    state.counters["echo_cpu_percent"] = percentOf(echoUsed, wall);
}

BENCHMARK(idleCost)->UseManualTime()->Iterations(seconds)->Unit(benchmark::kMillisecond);

std::vector<Figure> figures(CollectingReporter& results) {
    // Has to name the run as it is registered above, with manual time and the same iteration
    // count, for the counters to be found.
    const std::string benchmark = manualTimeRun("idleCost", seconds);
    const double ours = results.counter(benchmark, "cpu_percent");
    const double theirs = results.counter(benchmark, "echo_cpu_percent");
    // The verdict uses the unrounded ratio: 1.304 is shown as 1.30 and still misses the goal of
    // 1.3.
    return {Figure{
        "idle cost, loop thread CPU per second of idle line (" + std::to_string(seconds) + " s)",
        number(ours, 3, "% of a core"),
        "echo loop: " + number(theirs, 3, "% of a core"),
        number(ours / theirs, 2),
        "<= " + number(goalRatio, 1) + " x echo loop",
        ours / theirs <= goalRatio,
    }};
}

}  // namespace
}  // namespace tavobench

int main(int argc, char** argv) { return tavobench::benchMain(argc, argv, tavobench::figures); }
