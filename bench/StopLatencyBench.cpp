// Stop latency on an idle line: from the stop flag being set to the loop having
// returned. Each iteration starts the console and the baseline echo loop (in
// alternating order), waits for the loop to announce itself, lets a random part of a
// slice pass so that the request falls anywhere in the loop's wait, and times the
// stop.
#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>
#include <random>
#include <thread>

#include "BenchMain.h"
#include "EchoLoop.h"
#include "Loops.h"
#include "PtyLine.h"
#include "QuietStdout.h"
#include "Samples.h"

namespace tavobench {
namespace {

using namespace std::chrono_literals;

constexpr int runs = 250;
constexpr auto slice = 10ms;
// One 10 ms slice plus 1 ms.
constexpr double goalP99Milliseconds = 11.0;

template <typename Start>
std::optional<std::chrono::nanoseconds> stopLatency(tavotest::PtyLine& line, std::string_view startLine,
                                                    Start start, std::chrono::microseconds phase) {
    LoopThread loop = start();
    if (!announced(line, startLine)) return std::nullopt;
    std::this_thread::sleep_for(phase);
    const Clock::time_point requested = Clock::now();
    loop.requestStop();
    const std::optional<Clock::time_point> returned = loop.returned(1s);
    if (!returned) return std::nullopt;
    return *returned - requested;
}

void stops(benchmark::State& state) {
    ConsoleHost host;
    tavotest::PtyLine consoleLine;
    tavotest::PtyLine echoLine(echoDevicePath());
    QuietStdout quiet;
    Tavo_UartDebug_Customer& console = *Tavo_UartDebug_Customer::GetInstance();
    EchoLoop echo(echoDevicePath());
    // A fixed seed: the same phases on every run of the program.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> phaseMicroseconds(0, static_cast<int>(slice / 1us) - 1);

    Samples ours;
    Samples echoLoop;
    for (auto _ : state) {
        const std::chrono::microseconds phase(phaseMicroseconds(random));
        const auto consoleStop = [&] {
            return stopLatency(
                consoleLine, consoleStartLine, [&] { return runConsole(console); }, phase);
        };
        const auto echoStop = [&] {
            return stopLatency(
                echoLine, EchoLoop::startLine, [&] { return runEcho(echo); }, phase);
        };
        std::optional<std::chrono::nanoseconds> consoleTime, echoTime;
        if (state.iterations() % 2 == 0) {
            consoleTime = consoleStop();
            echoTime = echoStop();
        } else {
            echoTime = echoStop();
            consoleTime = consoleStop();
        }
        if (!consoleTime || !echoTime) return state.SkipWithError("a loop did not start or did not stop");
        ours.add(*consoleTime);
        echoLoop.add(*echoTime);
        state.SetIterationTime(std::chrono::duration<double>(*consoleTime).count());
    }
    state.counters["median_ms"] = milliseconds(ours.median());
    state.counters["p99_ms"] = milliseconds(ours.p99());
    state.counters["echo_median_ms"] = milliseconds(echoLoop.median());
    state.counters["echo_p99_ms"] = milliseconds(echoLoop.p99());
}

BENCHMARK(stops)->UseManualTime()->Iterations(runs)->Unit(benchmark::kMillisecond);

std::vector<Figure> figures(CollectingReporter& results) {
    const std::string benchmark = manualTimeRun("stops", runs);
    const double median = results.counter(benchmark, "median_ms");
    const double p99 = results.counter(benchmark, "p99_ms");
    const double echoMedian = results.counter(benchmark, "echo_median_ms");
    const double echoP99 = results.counter(benchmark, "echo_p99_ms");
    return {Figure{
        "stop latency, idle line (" + std::to_string(runs) + " runs)",
        "median " + number(median, 2, "ms") + ", p99 " + number(p99, 2, "ms"),
        "echo loop: median " + number(echoMedian, 2, "ms") + ", p99 " + number(echoP99, 2, "ms"),
        number(p99 / echoP99, 2) + " (p99)",
        "p99 <= " + number(goalP99Milliseconds, 0, "ms"),
        p99 <= goalP99Milliseconds,
    }};
}

}  // namespace
}  // namespace tavobench

int main(int argc, char** argv) { return tavobench::benchMain(argc, argv, tavobench::figures); }
