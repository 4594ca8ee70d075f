// The line's page under its clients: a line of 16 simulated sets at wire speed (the
// meters 200 ms a reading) run by `tavo-station line --listen`, with 20 clients on its
// page, against 16 fresh sets of the same seeds run by a line with no server, in the
// same run.
//
// The clients: 16 browsers, each asking for the page, /api/line and /api/health once a
// second (as the page polls), their seconds spread apart; and 4 that ask for the same
// as fast as their answers come, to load the server. Every client keeps its connection,
// as a browser does.
//
// Takt: the line's time per set, the mean of the sets' times (from starting the station
// to each set's result record) over the line's 16 places, with the page served and
// without. Latency: the p99 of /api/line's answers against the p99 of /api/health's from
// the same clients of the same server, each the best of four served runs taken in turn:
// what the line's data costs beyond an answer.
//
// Stop (ServeStop.cpp): serve's time from SIGTERM to its exit while clients that trickle
// hold every place of its page.
#include <benchmark/benchmark.h>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "AnnouncedPort.h"
#include "BenchMain.h"
#include "ChildProcess.h"
#include "Samples.h"
#include "ServeStop.h"
#include "SimulatedLine.h"
#include "StationRun.h"
#include "TavoToolPaths.h"
#include "TempFolder.h"

namespace tavobench {
namespace {

using toolstest::ChildProcess;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr unsigned lineSets = 16;
constexpr unsigned browsers = 16;
constexpr unsigned hammers = 4;
constexpr auto pollPeriod = 1s;
constexpr int servedRuns = 4;

// What one client saw: how long each answer of the two timed paths took, and the
// requests that got no answer or not a 200.
struct Tally {
    std::vector<std::chrono::nanoseconds> line;
    std::vector<std::chrono::nanoseconds> health;
    unsigned failed = 0;
};

// The page's clients on their threads, from construction until stop().
class PageClients {
public:
    PageClients(int port, unsigned browserCount, unsigned hammerCount)
        : tallies_(browserCount + hammerCount) {
        const auto start = Clock::now();
        for (unsigned i = 0; i < browserCount; ++i)
            threads_.emplace_back(
                [=, this] { ask(port, start + pollPeriod * i / browserCount, tallies_[i]); });
        for (unsigned i = browserCount; i < browserCount + hammerCount; ++i)
            threads_.emplace_back([=, this] { ask(port, std::nullopt, tallies_[i]); });
    }
    ~PageClients() { stop(); }
    PageClients(const PageClients&) = delete;
    PageClients& operator=(const PageClients&) = delete;

    void stop() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& thread : threads_) {
            if (thread.joinable()) thread.join();
        }
    }

    // Once stopped.
    Samples lineTimes() const { return merged(&Tally::line); }
    Samples healthTimes() const { return merged(&Tally::health); }
    unsigned failed() const {
        return std::accumulate(tallies_.begin(), tallies_.end(), 0U,
                               [](unsigned sum, const Tally& tally) { return sum + tally.failed; });
    }

private:
    // A browser's poll from its first second on, once a second; a hammer's (no first
    // second) one after the other.
    void ask(int port, std::optional<Clock::time_point> next, Tally& tally) {
        httplib::Client client("127.0.0.1", port);
        client.set_keep_alive(true);
        // As a browser does.
        client.set_tcp_nodelay(true);
        client.set_read_timeout(10, 0);
        while (waitUntil(next)) {
            timed(client, "/api/line", tally, &tally.line);
            timed(client, "/api/health", tally, &tally.health);
            timed(client, "/", tally, nullptr);
            if (next) *next += pollPeriod;
        }
    }

    // False once stopping.
    bool waitUntil(const std::optional<Clock::time_point>& next) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (next) wake_.wait_until(lock, *next, [this] { return stopping_; });
        return !stopping_;
    }

    // A request that fails once the clients are told to stop fails for the server's end.
    bool stopping() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return stopping_;
    }

    void timed(httplib::Client& client, const char* path, Tally& tally,
               std::vector<std::chrono::nanoseconds>* times) {
        const auto start = Clock::now();
        const httplib::Result result = client.Get(path);
        const auto took = Clock::now() - start;
        if (!result || result->status != 200) {
            if (!stopping()) ++tally.failed;
        } else if (times) {
            times->push_back(took);
        }
    }

    Samples merged(std::vector<std::chrono::nanoseconds> Tally::*times) const {
        Samples samples;
        for (const Tally& tally : tallies_) {
            for (const std::chrono::nanoseconds took : tally.*times) samples.add(took);
        }
        return samples;
    }

    std::vector<Tally> tallies_;
    std::vector<std::thread> threads_;
    bool stopping_ = false;
    std::mutex mutex_;
    std::condition_variable wake_;
};

void writeFile(const std::string& path, const std::string& content) { std::ofstream(path) << content; }

double mean(const std::vector<double>& values) {
    return std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}

// The mean of the sets' times, empty unless every set of the line reported.
std::optional<double> meanSetSeconds(const StationRun& run) {
    if (run.resultSeconds.size() != lineSets) return std::nullopt;
    std::vector<double> seconds;
    for (const auto& [name, at] : run.resultSeconds) seconds.push_back(at);
    return mean(seconds);
}

std::vector<std::string> lineArguments(const tavotest::TempFolder& folder, const SimulatedLine& line,
                                       const std::string& reports) {
    return {"--json",       "line",           line.lineFile(), folder / "recipe.json",
            "--report-dir", folder / reports, "--no-db"};
}

// The sets' mean time of a line of fresh sets with no server.
double quietSetSeconds(const tavotest::TempFolder& folder) {
    const SimulatedLine line(folder, "quiet", lineSets);
    const std::optional<double> seconds =
        meanSetSeconds(runStation(lineArguments(folder, line, "quiet-reports")));
    if (!seconds) throw std::runtime_error("the line run with no server did not report every set");
    return *seconds;
}

// What one line run with its page served showed: its sets' mean time and what its
// clients' answers took.
struct ServedRun {
    double setSeconds = 0;
    std::chrono::nanoseconds lineP99{};
    std::chrono::nanoseconds healthP99{};
    std::size_t lineRequests = 0;
    std::size_t healthRequests = 0;
    unsigned failed = 0;
};

// A line of fresh sets in the folder's subfolder name, with the clients on its page
// until the line's last result: the server stops with the line, and a request then
// would fail for that.
ServedRun servedRun(const tavotest::TempFolder& folder, const std::string& name) {
    const SimulatedLine line(folder, name, lineSets);
    std::vector<std::string> arguments = lineArguments(folder, line, name + "-reports");
    arguments.insert(arguments.end(), {"--listen", "127.0.0.1:0"});
    const auto start = Clock::now();
    ChildProcess station(TAVO_STATION_PROGRAM, arguments);
    const int port = toolstest::announcedPort(station, "the line's page: ");
    if (port < 0)
        throw std::runtime_error("the line did not say where its page is: " + station.errorOutput());
    PageClients clients(port, browsers, hammers);
    const std::optional<double> seconds =
        meanSetSeconds(finishStation(station, start, [&](const StationRun& run) {
            if (run.resultSeconds.size() == lineSets) clients.stop();
        }));
    clients.stop();
    if (!seconds) throw std::runtime_error("a line run with its page served did not report every set");
    const Samples lineTimes = clients.lineTimes();
    const Samples healthTimes = clients.healthTimes();
    return {*seconds,         lineTimes.p99(),    healthTimes.p99(),
            lineTimes.size(), healthTimes.size(), clients.failed()};
}

// The takt of the first served run beside the quiet one just before it; each p99 the
// best of the served runs, the runs taken in turn, so that a machine busy for a while
// slows both paths alike rather than deciding their ratio. The answers and failures
// are those of every run.
void serve(benchmark::State& state) {
    for (auto _ : state) {
        const tavotest::TempFolder folder("tavo-serve-bench");
        writeFile(folder / "recipe.json", lineRecipeText);
        try {
            const double quiet = quietSetSeconds(folder);
            ServedRun best = servedRun(folder, "served-1");
            state.counters["served_s"] = best.setSeconds;
            for (int round = 2; round <= servedRuns; ++round) {
                const ServedRun next = servedRun(folder, "served-" + std::to_string(round));
                best.lineP99 = std::min(best.lineP99, next.lineP99);
                best.healthP99 = std::min(best.healthP99, next.healthP99);
                best.lineRequests += next.lineRequests;
                best.healthRequests += next.healthRequests;
                best.failed += next.failed;
            }
            state.counters["quiet_s"] = quiet;
            state.counters["line_p99_ms"] = milliseconds(best.lineP99);
            state.counters["health_p99_ms"] = milliseconds(best.healthP99);
            state.counters["line_requests"] = static_cast<double>(best.lineRequests);
            state.counters["health_requests"] = static_cast<double>(best.healthRequests);
            state.counters["failed_requests"] = best.failed;
        } catch (const std::exception& error) {
            state.SkipWithError(error.what());
            return;
        }
    }
}

BENCHMARK(serve)->Name("serve")->Iterations(1)->Unit(benchmark::kSecond);

std::vector<Figure> figures(CollectingReporter& results) {
    const std::string run = "serve/iterations:1";
    const std::string clients = std::to_string(browsers + hammers) + " clients (" + std::to_string(browsers) +
                                " each second, " + std::to_string(hammers) + " flat out)";
    const double served = results.counter(run, "served_s") / lineSets;
    const double quiet = results.counter(run, "quiet_s") / lineSets;
    const double lineP99 = results.counter(run, "line_p99_ms");
    const double healthP99 = results.counter(run, "health_p99_ms");
    const double failed = results.counter(run, "failed_requests");
    const std::string answered = "best of " + std::to_string(servedRuns) + " runs, " +
                                 number(results.counter(run, "line_requests"), 0) + " answers, " +
                                 number(failed, 0) + " failed";
    return {{"serve takt: a 16-set line's time per set, " + clients + " on its page", number(served, 3, "s"),
             "no server: " + number(quiet, 3, "s"), number(served / quiet, 3), "<= 1.02 x",
             served <= 1.02 * quiet},
            // A failed request has no time, so a run with one does not meet the goal.
            {"serve /api/line p99, " + clients + ", " + answered, number(lineP99, 2, "ms"),
             "/api/health p99: " + number(healthP99, 2, "ms"), number(lineP99 / healthP99, 2), "<= 3 x",
             failed == 0 && lineP99 <= 3 * healthP99},
            serveStopFigure(results)};
}

}  // namespace
}  // namespace tavobench

int main(int argc, char** argv) { return tavobench::benchMain(argc, argv, tavobench::figures); }
