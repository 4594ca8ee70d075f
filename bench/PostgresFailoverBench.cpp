// A line recording into a plant's primary and streaming standby through five failovers:
// tavo-station line with --db naming both servers in libpq's multi-host URI, the
// servers the tests start, one batch of the line a failover, the spool the same
// throughout. In each batch two sets are held by their meters and a third is slow (3 s
// a reading), so that the batch runs through its failover: the primary is stopped, the
// two held sets end while no server takes writes (their results wait in the station's
// spool), and the standby is promoted once the outage has lasted 4 s to 5.6 s (a
// failover manager takes seconds to decide: long enough for the station's retries to be
// at their slowest, and at no fixed point of their cycle). Once the batch has ended, the
// old primary rejoins as the new one's standby (a fresh pg_basebackup), so that the
// next failover goes the other way. Measured: the station's stall at each failover,
// from the end of the promotion to the first result written into the new primary, and,
// at the end, the sets lost and those written twice.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "BenchMain.h"
#include "ChildProcess.h"
#include "HeldMeter.h"
#include "PostgresServer.h"
#include "PostgresStore.h"
#include "Samples.h"
#include "SimProcess.h"
#include "TavoToolPaths.h"
#include "TempFolder.h"

namespace tavobench {
namespace {

using nlohmann::json;
using tavotest::PostgresServer;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int failovers = 5;
constexpr int endingInOutage = 2;
constexpr int batchSize = endingInOutage + 1;
constexpr double stallGoalSeconds = 2.0;
constexpr auto patience = 120s;
// The station's retries after a failure are at their slowest, every 2 s, by 3.75 s.
// Each failover's outage is longer than the last by a fifth of that 2 s, so that the
// promotions fall at every point of the retries' cycle, as a failover manager's do.
constexpr auto shortestOutage = 4s;
constexpr auto outageStep = 400ms;

const char* const recipeText = R"({"reference_source": 3, "copy_to_sources": [0],
  "pattern_levels": {"gain": 80, "offset": 20}, "max_reads": 12, "colour_temperatures": [
  {"choice": 0, "target": {"kelvin": 9300}, "tolerance_duv": {"gain": 0.001, "offset": 0.002}}]})";

// Waits, far longer than it takes, until the condition holds, reading the station's
// output meanwhile so that it never waits on a full pipe; throws naming what did not come.
template <typename Condition>
void await(toolstest::ChildProcess& station, const std::string& what, Condition condition) {
    const auto deadline = Clock::now() + patience;
    while (!condition()) {
        if (Clock::now() >= deadline)
            throw std::runtime_error(what + " did not come within " + std::to_string(patience.count()) +
                                     " s");
        if (!station.readLine(5ms)) std::this_thread::sleep_for(5ms);
    }
}

// prefix and n, appended rather than added ("B" + text trips GCC 12's -Wrestrict at -O3).
std::string numbered(const std::string& prefix, int n) {
    std::string text = prefix;
    text.append(std::to_string(n));
    return text;
}

std::size_t spooled(const std::string& spool) {
    std::size_t count = 0;
    std::error_code missing;
    for (const auto& entry : std::filesystem::directory_iterator(spool, missing))
        count += entry.path().extension() == ".json" ? 1 : 0;
    return count;
}

std::size_t endedIn(PostgresStore& store) {
    const std::vector<SetRow> rows = store.sets({});
    return static_cast<std::size_t>(
        std::count_if(rows.begin(), rows.end(), [](const SetRow& row) { return !row.ended.empty(); }));
}

// One batch of the line: its sets held by their meters until released, and one more
// whose meter takes 3 s a reading, which keeps the batch running through a failover
// (each held reading, and each slow one, well within the station's 10 s a reading).
class Batch {
public:
    Batch(const tavotest::TempFolder& folder, int round)
        : lineFile_(folder / (numbered("line-", round) + ".json")) {
        json list = json::array();
        for (int i = 0; i < batchSize; ++i) {
            const bool held = i < endingInOutage;
            const std::string name = numbered(numbered("B", round + 1) + "S", i + 1);
            std::filesystem::create_directories(folder / name);
            sims_.push_back(std::make_unique<toolstest::SimProcess>(std::vector<std::string>{
                "--set-dir", folder / name, "--panel-seed", std::to_string(round * batchSize + i + 1),
                "--meter-noise", "0", "--meter-latency", held ? "50" : "3000"}));
            std::string meter = sims_.back()->meterPort();
            if (held) {
                meters_.push_back(std::make_unique<toolstest::HeldMeter>(folder / (name + ".meter"), meter));
                meter = meters_.back()->path();
            }
            list.push_back(
                {{"name", name}, {"port", sims_.back()->stationPort()}, {"meter", "sim:" + meter}});
        }
        std::ofstream(lineFile_) << json{{"line", "L1"}, {"sets", list}}.dump();
    }

    const std::string& lineFile() const { return lineFile_; }
    void releaseHeld() {
        for (const auto& meter : meters_) meter->release();
    }

private:
    std::string lineFile_;
    std::vector<std::unique_ptr<toolstest::SimProcess>> sims_;
    std::vector<std::unique_ptr<toolstest::HeldMeter>> meters_;
};

// One failover with results waiting: the primary stopped, the held sets ending
// meanwhile, the standby promoted once the outage has lasted. Returns the stall, from
// the promotion's end to the first waiting result in the new primary.
Clock::duration failOver(PostgresServer& primary, PostgresServer& standby, Batch& batch,
                         toolstest::ChildProcess& station, const std::string& spool, Clock::duration outage) {
    primary.awaitStandbyCaughtUp();
    primary.stop();
    const auto stopped = Clock::now();
    batch.releaseHeld();
    await(station, "the held sets' results in the spool",
          [&] { return spooled(spool) == static_cast<std::size_t>(endingInOutage); });
    std::this_thread::sleep_until(stopped + outage);
    // Read-only until the promotion, on a connection the promotion keeps.
    PostgresStore promoted(standby.uri());
    const std::size_t before = endedIn(promoted);
    standby.promote();
    const auto end = Clock::now();
    await(station, "the first result in the new primary", [&] { return endedIn(promoted) > before; });
    const auto stall = Clock::now() - end;
    await(station, "the spool's writing", [&] { return spooled(spool) == 0; });
    return stall;
}

// One batch through a failover, the station's word on it in any failure. Returns the stall.
Clock::duration batchThroughFailover(const tavotest::TempFolder& folder, int round, PostgresServer& primary,
                                     PostgresServer& standby, const std::string& uri) {
    Batch batch(folder, round);
    const std::string reports = folder / "reports";
    toolstest::ChildProcess station(
        TAVO_STATION_PROGRAM, {"--json", "line", batch.lineFile(), folder / "recipe.json", "--report-dir",
                               reports, "--spool", folder / "spool", "--db", uri});
    try {
        await(station, "the batch's start in the store", [&] {
            try {
                return PostgresStore(primary.uri()).sets({}).size() ==
                       static_cast<std::size_t>(batchSize * (round + 1));
            } catch (const StoreError&) {
                return false;  // the station has not made the tables yet
            }
        });
        const auto stall =
            failOver(primary, standby, batch, station, folder / "spool", shortestOutage + round * outageStep);
        if (!station.wait(patience)) throw std::runtime_error("the batch did not end");
        return stall;
    } catch (const std::runtime_error& error) {
        throw std::runtime_error(std::string(error.what()) + "; the station said: " + station.errorOutput());
    }
}

void failover(benchmark::State& state) {
    for (auto _ : state) {
        const tavotest::TempFolder folder("tavo-failover-bench");
        std::ofstream(folder / "recipe.json") << recipeText;
        PostgresServer first;
        PostgresServer second{PostgresServer::StandbyOf{first}};
        const std::string uri = PostgresServer::failoverUri(first, second);
        PostgresServer* primary = &first;
        PostgresServer* standby = &second;
        Samples stalls;
        for (int round = 0; round < failovers; ++round) {
            stalls.add(batchThroughFailover(folder, round, *primary, *standby, uri));
            primary->rejoinAsStandbyOf(*standby);
            std::swap(primary, standby);
        }

        std::map<std::string, int> times;
        for (const SetRow& row : PostgresStore(primary->uri()).sets({}))
            if (!row.ended.empty()) ++times[row.name];
        double duplicated = 0;
        for (const auto& [name, count] : times) duplicated += count - 1;
        state.counters["sets"] = failovers * batchSize;
        state.counters["lost"] = failovers * batchSize - static_cast<double>(times.size());
        state.counters["duplicated"] = duplicated;
        state.counters["stall_median_ms"] = milliseconds(stalls.median());
        state.counters["stall_max_ms"] = milliseconds(stalls.quantile(1.0));
    }
}

BENCHMARK(failover)->Name("failover")->Iterations(1)->Unit(benchmark::kSecond);

std::vector<Figure> figures(CollectingReporter& results) {
    const std::string name = "failover/iterations:1";
    const double lost = results.counter(name, "lost");
    const double duplicated = results.counter(name, "duplicated");
    const double median = results.counter(name, "stall_median_ms") / 1000.0;
    const std::string of = " over " + std::to_string(failovers) + " failovers";
    return {
        {"PostgreSQL failover: sets lost and written twice of " + number(results.counter(name, "sets"), 0) +
             of,
         number(lost, 0) + " lost, " + number(duplicated, 0) + " twice", "", "", "0 and 0",
         lost == 0 && duplicated == 0},
        {"PostgreSQL failover: the station's stall, promotion to its first write, median" + of,
         number(median, 2, "s"), "longest: " + number(results.counter(name, "stall_max_ms") / 1000.0, 2, "s"),
         "", "<= 2 s", median <= stallGoalSeconds}};
}

}  // namespace
}  // namespace tavobench

int main(int argc, char** argv) { return tavobench::benchMain(argc, argv, tavobench::figures); }
