// What recording a set in a plant's PostgreSQL store costs beside the set's calibration:
// one simulated set calibrated by tavo-station at wire speed with a meter of 200 ms a
// reading (as the line benchmark's takt), then that set's report recorded again and
// again into the PostgreSQL server the tests start: the set's row when it starts, its
// progress once a second of the set's calibration, its whole result in one transaction.
// The median of those recordings against the calibration's wall time, as a ratio.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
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
using toolstest::ChildProcess;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int meterLatencyMs = 200;
constexpr int recordings = 40;
constexpr double goalShare = 0.05;

const std::string recipeText = R"({"reference_source": 3, "copy_to_sources": [0, 1, 2],
  "pattern_levels": {"gain": 80, "offset": 20}, "max_reads": 12, "settle_ms": 0,
  "colour_temperatures": [
    {"choice": 0, "target": {"kelvin": 9300}, "tolerance_duv": {"gain": 0.0015, "offset": 0.003}},
    {"choice": 1, "target": {"x": 0.3127, "y": 0.3290}, "tolerance_duv": {"gain": 0.0015, "offset": 0.003}}]})";

struct CalibratedSet {
    double seconds = 0;
    json report;
};

// One fresh simulated set calibrated by `tavo-station calibrate`: its wall time and report.
CalibratedSet calibrateOneSet(const tavotest::TempFolder& folder) {
    std::ofstream(folder / "recipe.json") << recipeText;
    std::filesystem::create_directories(folder / "set");
    toolstest::SimProcess sim({"--set-dir", folder / "set", "--wire-pacing", "--meter-latency",
                               std::to_string(meterLatencyMs), "--panel-seed", "1"});
    // The station's own store, whenever it keeps one by default, goes to the folder too.
    ::setenv("XDG_DATA_HOME", folder.path().c_str(), 1);
    const auto start = Clock::now();
    const auto station =
        toolstest::run(TAVO_STATION_PROGRAM,
                       {"--port", sim.stationPort(), "calibrate", folder / "recipe.json", "--meter",
                        "sim:" + sim.meterPort(), "--report", folder / "report.json", "--no-db"},
                       120s);
    CalibratedSet set;
    set.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // A set that fails takes its time as one that passes does.
    if (station.status != 0 && station.status != 1) {
        throw std::runtime_error("calibrate ended with status " + std::to_string(station.status) + ": " +
                                 station.err);
    }
    std::ifstream report(folder / "report.json");
    set.report = json::parse(report);
    sim.stop();
    return set;
}

unsigned readingsOf(const json& report) {
    unsigned readings = 0;
    for (const auto& temperature : report.value("colour_temperatures", json::array())) {
        readings += static_cast<unsigned>(temperature.value("path", json::array()).size());
    }
    return readings;
}

void recording(benchmark::State& state) {
    for (auto _ : state) {
        const tavotest::TempFolder folder("tavo-pg-bench");
        const CalibratedSet set = calibrateOneSet(folder);
        const tavotest::PostgresServer server;
        auto store = openPostgresStore(server.uri());
        store->migrate();
        RunRecord run;
        run.uuid = "bench-run";
        run.started = "2026-12-25T19:00:00.000Z";
        run.stationHost = "bench";
        run.recipeText = json::parse(recipeText).dump();
        run.recipeDigest = "sha256:bench";
        run.toolVersion = "bench";
        run.meterKind = "simulated";
        store->beginRun(run);
        const auto progressUpdates = static_cast<unsigned>(std::ceil(set.seconds));
        Samples samples;
        for (int i = 0; i < recordings; ++i) {
            SetRow row;
            row.runUuid = run.uuid;
            row.name = "S" + std::to_string(i);
            row.started = "2026-12-25T19:30:00.000Z";
            json report = set.report;
            report["run"] = {{"uuid", run.uuid},
                             {"started", run.started},
                             {"station_host", "bench"},
                             {"tool_version", "bench"},
                             {"recipe_digest", "sha256:bench"},
                             {"meter", {{"kind", run.meterKind}}}};
            report["recipe"] = json::parse(recipeText);
            report["set"] = {
                {"name", row.name}, {"started", row.started}, {"ended", "2026-12-25T19:31:00.000Z"}};
            const auto start = Clock::now();
            store->beginSet(row);
            for (unsigned p = 0; p < progressUpdates; ++p) {
                store->progress(run.uuid, row.name, {"calibrating", 0, p, 0.001, "2026-12-25T19:30:01.000Z"});
            }
            if (!store->finishSet(report)) throw std::runtime_error("a fresh set was not written");
            samples.add(Clock::now() - start);
        }
        state.counters["set_s"] = set.seconds;
        state.counters["record_ms"] = milliseconds(samples.median());
        state.counters["readings"] = readingsOf(set.report);
        state.counters["updates"] = progressUpdates;
    }
}

BENCHMARK(recording)->Name("recording")->Iterations(1)->Unit(benchmark::kSecond);

std::vector<Figure> figures(CollectingReporter& results) {
    const std::string name = "recording/iterations:1";
    const double setSeconds = results.counter(name, "set_s");
    const double recordMs = results.counter(name, "record_ms");
    const double share = recordMs / 1000.0 / setSeconds;
    return {{"PostgreSQL recording: a set's rows (start, " + number(results.counter(name, "updates"), 0) +
                 " progress updates, result of " + number(results.counter(name, "readings"), 0) +
                 " readings), median of " + std::to_string(recordings) + ", against its calibration",
             number(recordMs, 2, "ms"), "one set calibrated: " + number(setSeconds, 2, "s"),
             number(100.0 * share, 2, "%"), "<= 5 %", share <= goalShare}};
}

}  // namespace
}  // namespace tavobench

int main(int argc, char** argv) { return tavobench::benchMain(argc, argv, tavobench::figures); }
