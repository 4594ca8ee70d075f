// Round trips over a real pseudo-terminal, as the station sees them: one frame out,
// every byte of the reply back. Each sample measures the console, the floor loop
// (which writes the console's reply pieces the way the console does, opening the
// device for each) and the one-write echo loop back to back, in an order that runs
// through every permutation, so that whatever else the machine does falls on all
// three alike.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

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
namespace protocol = factoryprotocol;

constexpr int warmUpExchanges = 20;
// The stand-in host journals every host call; clearing it now and then, outside the
// timed exchanges, keeps its growth out of the figures.
constexpr std::int64_t journalClearInterval = 200;
constexpr double goalRatio = 1.2;

constexpr std::uint8_t unlockValue = TAVO_UNLOCK_VALUE;
constexpr std::uint8_t challengeValue = unlockValue == 7 ? 8 : 7;

// The reply pieces of one exchange, in the order the console writes them, taken from
// the reply it gave; empty when the reply is not of the expected shape.
using Pieces = std::vector<std::string>;
using PiecesOf = Pieces (*)(const std::string& reply);

std::string joined(const Pieces& pieces) {
    return std::accumulate(pieces.begin(), pieces.end(), std::string());
}

Pieces onlyIf(const Pieces& pieces, const std::string& reply) {
    return joined(pieces) == reply ? pieces : Pieces{};
}

Pieces acknowledgement(const std::string& reply) { return onlyIf({protocol::ack}, reply); }

std::string formatted(const char* format, int value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Each word with its format, then the acknowledgement.
Pieces whiteBalanceWords(const std::string& reply) {
    std::istringstream words(reply);
    Pieces pieces;
    for (std::size_t i = 0; i < protocol::whiteBalanceWords; ++i) {
        int word = 0;
        if (!(words >> word)) return {};
        const bool last = i + 1 == protocol::whiteBalanceWords;
        pieces.push_back(formatted(last ? protocol::lastWordFormat : protocol::wordFormat, word));
    }
    pieces.push_back(protocol::ack);
    return onlyIf(pieces, reply);
}

// The challenge digits, a quote, the digits again (one raw write), a quote, then each
// digest byte as two hexadecimal digits.
Pieces challengeReply(const std::string& reply) {
    if (reply.size() != protocol::challengeReplyLength) return {};
    constexpr std::size_t quote = 1;
    std::vector<std::size_t> lengths{protocol::challengeDigits, quote, protocol::challengeDigits, quote};
    lengths.insert(lengths.end(), protocol::digestBytes, 2);
    Pieces pieces;
    std::size_t at = 0;
    for (std::size_t length : lengths) {
        pieces.push_back(reply.substr(at, length));
        at += length;
    }
    return pieces;
}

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
    PiecesOf piecesOf;
    int iterations;
};

// The loops of a sample, each on its own line.
enum Loop : std::size_t { Console, Floor, Echo, loopCount };

void roundTrips(benchmark::State& state, const Exchange& exchange) {
    ConsoleHost host;
    std::array<tavotest::PtyLine, loopCount> lines{tavotest::PtyLine(), tavotest::PtyLine(floorDevicePath()),
                                                   tavotest::PtyLine(echoDevicePath())};
    QuietStdout quiet;
    LoopThread console = runConsole(*Tavo_UartDebug_Customer::GetInstance());
    if (!announced(lines[Console], consoleStartLine)) return state.SkipWithError("the console did not start");
    if (exchange.needsUnlock &&
        replyTo(lines[Console], tavotest::frame(protocol::Command::Unlock, {unlockValue})) != protocol::nak) {
        return state.SkipWithError("the console did not unlock");
    }
    const std::string reply = replyTo(lines[Console], exchange.frame);
    const Pieces pieces = exchange.piecesOf(reply);
    if (pieces.empty()) {
        // A challenge to an unlocked console also gets the dispatcher's reply.
        return state.SkipWithError("unexpected reply (a challenge needs a console that is still locked)");
    }
    EchoLoop floor(floorDevicePath(), pieces, EchoLoop::Writes::PieceByPiece);
    EchoLoop echo(echoDevicePath(), pieces, EchoLoop::Writes::OneWrite);
    LoopThread floorThread = runEcho(floor);
    LoopThread echoThread = runEcho(echo);
    if (!announced(lines[Floor], EchoLoop::startLine) || !announced(lines[Echo], EchoLoop::startLine)) {
        return state.SkipWithError("a baseline loop did not start");
    }

    for (int i = 0; i < warmUpExchanges; ++i) {
        for (tavotest::PtyLine& line : lines) roundTrip(line, exchange.frame, reply);
    }
    std::array<Samples, loopCount> samples;
    std::array<std::size_t, loopCount> order{Console, Floor, Echo};
    for (auto _ : state) {
        std::array<std::chrono::nanoseconds, loopCount> times{};
        for (std::size_t loop : order) {
            const std::optional<std::chrono::nanoseconds> time =
                roundTrip(lines[loop], exchange.frame, reply);
            if (!time) return state.SkipWithError("a reply was missing or differed");
            times[loop] = *time;
        }
        for (std::size_t loop = 0; loop < loopCount; ++loop) samples[loop].add(times[loop]);
        std::next_permutation(order.begin(), order.end());
        state.SetIterationTime(std::chrono::duration<double>(times[Console]).count());
        if (state.iterations() % journalClearInterval == 0) hostsim::Journal::clear();
    }
    const double bytes = static_cast<double>(exchange.frame.size() + reply.size());
    const double wireSeconds = bytes * protocol::bitsPerByte / protocol::lineBaud;
    for (const auto& [loop, prefix] :
         {std::pair{Console, ""}, std::pair{Floor, "floor_"}, std::pair{Echo, "echo_"}}) {
        state.counters[std::string(prefix) + "median_us"] = microseconds(samples[loop].median());
        state.counters[std::string(prefix) + "p99_us"] = microseconds(samples[loop].p99());
    }
    state.counters["wire_us"] = wireSeconds * 1e6;
    state.counters["bytes"] = bytes;
    state.counters["pieces"] = static_cast<double>(pieces.size());
}

// Registered in this order on purpose: the challenge runs while the console is still
// locked, as at the start of a station's session; the other two need it unlocked, and
// nothing locks it again in a process.
const Exchange challenge{
    "challenge", "challenge",    tavotest::frame(protocol::Command::Unlock, {challengeValue}),
    false,       challengeReply, 1000};
const Exchange command1{"command1", "command 1",     tavotest::frame(protocol::Command::Ping),
                        true,       acknowledgement, 2000};
const Exchange whiteBalanceRead{"whiteBalanceRead",
                                "white-balance read",
                                tavotest::frame(protocol::Command::WhiteBalanceRead),
                                true,
                                whiteBalanceWords,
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

std::string medianAndTail(double median, double p99) {
    return "median " + number(median, 1, "us") + ", p99 " + number(p99, 1, "us");
}

// The goal against the floor loop, and beside it the one-write echo loop and the
// wire time of the same bytes.
std::vector<Figure> roundTripFigures(CollectingReporter& results, const Exchange& exchange) {
    const std::string benchmark = benchmarkName(exchange);
    const auto counter = [&](const std::string& name) { return results.counter(benchmark, name); };
    const double median = counter("median_us");
    const double p99 = counter("p99_us");
    const double floorMedian = counter("floor_median_us");
    const double floorP99 = counter("floor_p99_us");
    const double echoMedian = counter("echo_median_us");
    const double ratio = median / floorMedian;
    const auto pieces = static_cast<int>(counter("pieces"));
    return {
        Figure{
            "round trip, " + exchange.name + " (" + std::to_string(pieces) +
                (pieces == 1 ? " piece, " : " pieces, ") + number(counter("bytes"), 0, "B") + ")",
            medianAndTail(median, p99),
            "floor loop: " + medianAndTail(floorMedian, floorP99),
            number(ratio, 2) + " (p99 " + number(p99 / floorP99, 2) + ")",
            "median <= " + number(goalRatio, 1) + " x floor loop",
            ratio <= goalRatio,
        },
        Figure{
            "round trip, " + exchange.name + ", against one write and the wire",
            "median " + number(median, 1, "us"),
            "echo loop: " + medianAndTail(echoMedian, counter("echo_p99_us")) + "; wire " +
                number(counter("wire_us"), 0, "us"),
            number(median / echoMedian, 2),
            "",
            std::nullopt,
        },
    };
}

std::vector<Figure> figures(CollectingReporter& results) {
    std::vector<Figure> all;
    for (const Exchange* exchange : {&command1, &whiteBalanceRead, &challenge}) {
        for (Figure& figure : roundTripFigures(results, *exchange)) all.push_back(std::move(figure));
    }
    return all;
}

}  // namespace
}  // namespace tavobench

int main(int argc, char** argv) { return tavobench::benchMain(argc, argv, tavobench::figures); }
