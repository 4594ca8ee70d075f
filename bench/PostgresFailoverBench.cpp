// A line recording into a plant's primary and streaming standby through five failovers:
// tavo-station line with --db naming both servers in libpq's multi-host URI, the
// servers the tests start. The line's sets end one after another (each set's meter a
// little slower than the last one's). At each failover the primary is stopped, the
// bench waits until a set has ended while no server takes writes (its result waits in
// the station's spool) and the outage has lasted 5 s, promotes the standby, and has the old primary rejoin as
// the new one's standby (a fresh pg_basebackup), so that the next failover goes the other way. Measured: the
// station's stall at each failover, from the end of the promotion to the first result written into the new
// primary, and, at the line's end, the sets lost and those written twice.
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
constexpr int setCount = 12;
constexpr double stallGoalSeconds = 2.0;
constexpr auto patience = 120s;
// How long the primary is gone before its standby is promoted: a failover manager takes
// seconds to decide, long enough for the station's retries to be at their slowest.
constexpr auto outage = 5s;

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

// The simulated sets, set i's meter taking 300 + 550 i ms a reading: a set of about
// eight readings ends every four or five seconds, over about fifty seconds.
class StaggeredLine {
public:
    explicit StaggeredLine(const tavotest::TempFolder& folder) {
        json list = json::array();
        for (int i = 0; i < setCount; ++i) {
            // Appended, not added ("S" + text trips GCC 12's -Wrestrict at -O3).
            std::string name(1, 'S');
            name.append(std::to_string(i + 1));
            std::filesystem::create_directories(folder / name);
            sims_.push_back(std::make_unique<toolstest::SimProcess>(std::vector<std::string>{
                "--set-dir", folder / name, "--panel-seed", std::to_string(i + 1), "--meter-noise", "0",
                "--meter-latency", std::to_string(300 + 550 * i)}));
            list.push_back({{"name", name},
                            {"port", sims_.back()->stationPort()},
                            {"meter", "sim:" + sims_.back()->meterPort()}});
        }
        std::ofstream(folder / "line.json") << json{{"line", "L1"}, {"sets", list}}.dump();
        std::ofstream(folder / "recipe.json") << recipeText;
    }

private:
    std::vector<std::unique_ptr<toolstest::SimProcess>> sims_;
};

// One failover with a result waiting: the primary stopped, a set ending meanwhile, the
// standby promoted once the outage has lasted. Returns the stall, from the promotion's end to the first
// waiting result in the new primary.
Clock::duration failOver(PostgresServer& primary, PostgresServer& standby, toolstest::ChildProcess& station,
                         const std::string& spool) {
    primary.awaitStandbyCaughtUp();
    primary.stop();
    const auto stopped = Clock::now();
    await(station, "a result in the spool", [&] { return spooled(spool) > 0; });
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

void failover(benchmark::State& state) {
    for (auto _ : state) {
        const tavotest::TempFolder folder("tavo-failover-bench");
        PostgresServer first;
        PostgresServer second{PostgresServer::StandbyOf{first}};
        const StaggeredLine line(folder);
        const std::string reports = folder / "reports";
        toolstest::ChildProcess station(
            TAVO_STATION_PROGRAM,
            {"--json", "line", folder / "line.json", folder / "recipe.json", "--report-dir", reports, "--db",
             PostgresServer::failoverUri(first, second)});
        await(station, "every set's start in the store", [&] {
            try {
                return PostgresStore(first.uri()).sets({}).size() == setCount;
            } catch (const StoreError&) {
                return false;  // the station has not made the tables yet
            }
        });

        PostgresServer* primary = &first;
        PostgresServer* standby = &second;
        Samples stalls;
        try {
            for (int round = 0; round < failovers; ++round) {
                stalls.add(failOver(*primary, *standby, station, reports + "/.spool"));
                primary->rejoinAsStandbyOf(*standby);
                std::swap(primary, standby);
            }
        } catch (const std::runtime_error& error) {
            throw std::runtime_error(std::string(error.what()) +
                                     "; the station said: " + station.errorOutput());
        }
        if (!station.wait(120s)) throw std::runtime_error("the line did not end within 120 s");

        std::map<std::string, int> times;
        for (const SetRow& row : PostgresStore(primary->uri()).sets({}))
            if (!row.ended.empty()) ++times[row.name];
        double duplicated = 0;
        for (const auto& [name, count] : times) duplicated += count - 1;
        state.counters["lost"] = static_cast<double>(setCount - static_cast<int>(times.size()));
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
        {"PostgreSQL failover: sets lost and written twice of " + std::to_string(setCount) + of,
         number(lost, 0) + " lost, " + number(duplicated, 0) + " twice", "", "", "0 and 0",
         lost == 0 && duplicated == 0},
        {"PostgreSQL failover: the station's stall, promotion to its first write, median" + of,
         number(median, 2, "s"), "longest: " + number(results.counter(name, "stall_max_ms") / 1000.0, 2, "s"),
         "", "<= 2 s", median <= stallGoalSeconds}};
}

}  // namespace
}  // namespace tavobench

int main(int argc, char** argv) { return tavobench::benchMain(argc, argv, tavobench::figures); }
