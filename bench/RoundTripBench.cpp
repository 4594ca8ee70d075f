// Round trips over a real pseudo-terminal, as the station sees them: one frame out,
// every byte of the reply back. Each iteration measures the console and the baseline
// echo loop back to back, in alternating order, so that whatever else the machine
// does falls on both alike.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "BenchMain.h"
#include "EchoLoop.h"
#include "FactoryProtocol.h"
#include "Loops.h"
#include "PtyLine.h"
#include "QuietStdout.h"
#include "Samples.h"
#include "TavoSecretConfig.h"
#include "hostsim/Journal.h"

namespace tavobench {
namespace {

using namespace std::chrono_literals;

constexpr int warmUpExchanges = 20;
// The stand-in host journals every host call; clearing it now and then, outside the
// timed exchanges, keeps its growth out of the figures.
constexpr std::int64_t journalClearInterval = 200;
constexpr double wireBitsPerByte = factoryprotocol::bitsPerByte;
constexpr double baud = factoryprotocol::lineBaud;
constexpr double goalRatio = 1.5;

constexpr std::uint8_t unlockValue = TAVO_UNLOCK_VALUE;
constexpr std::uint8_t challengeValue = unlockValue == 7 ? 8 : 7;

std::optional<std::chrono::nanoseconds> roundTrip(tavotest::PtyLine& line, const std::string& frame,
                                                  const std::string& reply) {
    const Clock::time_point start = Clock::now();
    line.send(frame);
    const std::string received = line.receive(reply.size(), 1s);
    const Clock::time_point end = Clock::now();
    if (received != reply) return std::nullopt;
    return end - start;
}

// What the console answers to a frame, read until the line is quiet.
std::string replyTo(tavotest::PtyLine& line, const std::string& frame) {
    line.send(frame);
    return line.receiveUntilQuiet(100ms);
}

struct Exchange {
    std::string id;
    std::string name;
    std::string frame;
    bool needsUnlock;
    // The reply's size when it is fixed; 0 when it depends on the host's state.
    std::size_t replySize;
    int iterations;
};

void roundTrips(benchmark::State& state, const Exchange& exchange) {
    ConsoleHost host;
    tavotest::PtyLine consoleLine;
    tavotest::PtyLine echoLine(echoDevicePath());
    QuietStdout quiet;
    LoopThread console = runConsole(*Tavo_UartDebug_Customer::GetInstance());
    if (!announced(consoleLine, consoleStartLine)) return state.SkipWithError("the console did not start");
    if (exchange.needsUnlock &&
        replyTo(consoleLine, tavotest::frame(factoryprotocol::Command::Unlock, {unlockValue})) !=
            factoryprotocol::nak) {
        return state.SkipWithError("the console did not unlock");
    }
    const std::string reply = replyTo(consoleLine, exchange.frame);
    if (reply.empty() || (exchange.replySize != 0 && reply.size() != exchange.replySize)) {
        // A challenge to an unlocked console also gets the dispatcher's reply.
        return state.SkipWithError(
            "unexpected reply size (a challenge needs a console that is still locked)");
    }
    EchoLoop echo(echoDevicePath(), reply);
    LoopThread echoThread = runEcho(echo);
    if (!announced(echoLine, EchoLoop::startLine)) return state.SkipWithError("the echo loop did not start");

    for (int i = 0; i < warmUpExchanges; ++i) {
        roundTrip(consoleLine, exchange.frame, reply);
        roundTrip(echoLine, exchange.frame, reply);
    }
    Samples ours;
    Samples echoLoop;
    for (auto _ : state) {
        std::optional<std::chrono::nanoseconds> consoleTime, echoTime;
        if (state.iterations() % 2 == 0) {
            consoleTime = roundTrip(consoleLine, exchange.frame, reply);
            echoTime = roundTrip(echoLine, exchange.frame, reply);
        } else {
            echoTime = roundTrip(echoLine, exchange.frame, reply);
            consoleTime = roundTrip(consoleLine, exchange.frame, reply);
        }
        if (!consoleTime || !echoTime) return state.SkipWithError("a reply was missing or differed");
        ours.add(*consoleTime);
        echoLoop.add(*echoTime);
        state.SetIterationTime(std::chrono::duration<double>(*consoleTime).count());
        if (state.iterations() % journalClearInterval == 0) hostsim::Journal::clear();
    }
    const double wireSeconds =
        static_cast<double>(exchange.frame.size() + reply.size()) * wireBitsPerByte / baud;
    state.counters["median_us"] = microseconds(ours.median());
    state.counters["p99_us"] = microseconds(ours.p99());
    state.counters["echo_median_us"] = microseconds(echoLoop.median());
    state.counters["echo_p99_us"] = microseconds(echoLoop.p99());
    state.counters["wire_us"] = wireSeconds * 1e6;
    state.counters["bytes"] = static_cast<double>(exchange.frame.size() + reply.size());
}

// Registered in this order on purpose: the challenge runs while the console is still
// locked, as at the start of a station's session; the other two need it unlocked, and
// nothing locks it again in a process.
const Exchange challenge{"challenge",
                         "challenge",
                         tavotest::frame(factoryprotocol::Command::Unlock, {challengeValue}),
                         false,
                         factoryprotocol::challengeReplyLength,
                         1000};
const Exchange command1{"command1",
                        "command 1",
                        tavotest::frame(factoryprotocol::Command::Ping),
                        true,
                        sizeof factoryprotocol::ack - 1,
                        2000};
const Exchange whiteBalanceRead{"whiteBalanceRead",
                                "white-balance read",
                                tavotest::frame(factoryprotocol::Command::WhiteBalanceRead),
                                true,
                                0,
                                2000};

std::string benchmarkName(const Exchange& exchange) {
    return manualTimeRun("roundTrips/" + exchange.id, exchange.iterations);
}

const bool registered = [] {
    for (const Exchange* exchange : {&challenge, &command1, &whiteBalanceRead}) {
        benchmark::RegisterBenchmark(("roundTrips/" + exchange->id).c_str(), roundTrips, *exchange)
            ->UseManualTime()
            ->Iterations(exchange->iterations)
            ->Unit(benchmark::kMicrosecond);
    }
    return true;
}();

Figure roundTripFigure(CollectingReporter& results, const Exchange& exchange) {
    const std::string benchmark = benchmarkName(exchange);
    const double median = results.counter(benchmark, "median_us");
    const double p99 = results.counter(benchmark, "p99_us");
    const double echoMedian = results.counter(benchmark, "echo_median_us");
    const double echoP99 = results.counter(benchmark, "echo_p99_us");
    const double wire = results.counter(benchmark, "wire_us");
    const double bytes = results.counter(benchmark, "bytes");
    const double ratio = median / echoMedian;
    return Figure{
        "round trip, " + exchange.name + " (" + number(bytes, 0, "B") + ", wire " + number(wire, 0, "us") +
            ")",
        "median " + number(median, 1, "us") + ", p99 " + number(p99, 1, "us"),
        "echo loop: median " + number(echoMedian, 1, "us") + ", p99 " + number(echoP99, 1, "us"),
        number(ratio, 2) + " (p99 " + number(p99 / echoP99, 2) + ")",
        "median <= " + number(goalRatio, 1) + " x echo loop",
        ratio <= goalRatio,
    };
}

std::vector<Figure> figures(CollectingReporter& results) {
    return {
        roundTripFigure(results, command1),
        roundTripFigure(results, whiteBalanceRead),
        roundTripFigure(results, challenge),
    };
}

}  // namespace
}  // namespace tavobench

int main(int argc, char** argv) { return tavobench::benchMain(argc, argv, tavobench::figures); }
