#include "ServeStop.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <thread>

#include "AnnouncedPort.h"
#include "ChildProcess.h"
#include "StationRun.h"
#include "TavoToolPaths.h"
#include "TempFolder.h"
#include "TricklingClients.h"

namespace tavobench {
namespace {

using toolstest::ChildProcess;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::size_t tricklers = 70;
constexpr unsigned stopRuns = 5;
constexpr double stopGoalMs = 500;

// Whether a new client of the page is refused: every place is held.
bool everyPlaceHeld(int port) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(10, 0);
    for (const auto deadline = Clock::now() + 30s; Clock::now() < deadline;
         std::this_thread::sleep_for(20ms)) {
        const httplib::Result result = client.Get("/api/health");
        if (result && result->status == 503) return true;
    }
    return false;
}

// serve's time from SIGTERM to its exit with that many clients trickling on its page;
// nothing when it did not serve, its clients did not hold it, or it did not exit.
std::optional<double> stopSeconds(const tavotest::TempFolder& folder, std::size_t clients) {
    ChildProcess station(TAVO_STATION_PROGRAM,
                         {"serve", "--db", "sqlite:" + (folder / "results.db"), "--listen", "127.0.0.1:0"});
    const int port = toolstest::announcedPort(station, "serving .* at ");
    if (port < 0) return std::nullopt;
    std::optional<tavotest::TricklingClients> trickling;
    if (clients > 0) {
        trickling.emplace(port, clients, 100ms, true);
        if (!everyPlaceHeld(port)) return std::nullopt;
    }
    const auto start = Clock::now();
    station.signal(SIGTERM);
    if (station.wait(60s) != std::optional<int>(128 + SIGTERM)) return std::nullopt;
    return secondsSince(start);
}

void serveStop(benchmark::State& state) {
    for (auto _ : state) {
        const tavotest::TempFolder folder("tavo-serve-stop");
        double quiet = 0;
        double held = 0;
        for (unsigned run = 0; run < stopRuns; ++run) {
            const std::optional<double> alone = stopSeconds(folder, 0);
            const std::optional<double> trickled = stopSeconds(folder, tricklers);
            if (!alone || !trickled) {
                state.SkipWithError("serve did not serve, was not held, or did not stop");
                return;
            }
            quiet = std::max(quiet, *alone);
            held = std::max(held, *trickled);
        }
        state.counters["quiet_stop_ms"] = quiet * 1000;
        state.counters["held_stop_ms"] = held * 1000;
    }
}

BENCHMARK(serveStop)->Name("serve_stop")->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

Figure serveStopFigure(CollectingReporter& results) {
    const std::string run = "serve_stop/iterations:1";
    const double held = results.counter(run, "held_stop_ms");
    const double quiet = results.counter(run, "quiet_stop_ms");
    return {"serve stop, SIGTERM to exit, " + std::to_string(tricklers) +
                " clients trickling on its page (worst of " + std::to_string(stopRuns) + ")",
            number(held, 0, "ms"),
            "no client: " + number(quiet, 0, "ms"),
            number(held / quiet, 2),
            "<= " + number(stopGoalMs, 0, "ms"),
            held <= stopGoalMs};
}

}  // namespace tavobench
