// The factory line's time on simulated sets at wire speed (tavo-tv-sim --wire-pacing:
// 10 bit times a byte at the line's rate) with meters that take 200 ms a reading, the
// processes as a line runs them.
//
// Takt: one set calibrated by tavo-station calibrate, its wall time (from starting the
// station to its exit) against the floor of the same run: the wire time of every byte
// sent and received (counted from the --json command records), plus the meter's time
// for every reading; the recipe asks for no settle time. Twice: with the fixed 200 ms a
// reading, and with the analyser's factory read times (--meter-latency class: 50 ms a
// reading on every field above 2 cd/m², as the line's white and grey are), where the
// station's own time between readings weighs four times as much.
//
// Scale: the sets of tavo-tv-sims calibrated at once by one `line` run, the mean of each
// set's wall time (from starting the station to its result record) against the mean of
// the same sets calibrated each alone by a `line` run of its own in the same run. 16
// sets have a goal; 64 are reported beside it, against the 16 alone. A set, its panel
// and its meter's scatter follow from its panel seed, so fresh sets repeat; whether
// the loop passes does not matter here, only how long it takes.
#include <benchmark/benchmark.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "BenchMain.h"
#include "ChildProcess.h"
#include "FactoryProtocol.h"
#include "MeterReadTime.h"
#include "SimProcess.h"
#include "SimulatedLine.h"
#include "StationRun.h"
#include "TavoToolPaths.h"
#include "TempFolder.h"

namespace tavobench {
namespace {

using nlohmann::json;
using toolstest::ChildProcess;
using namespace std::chrono_literals;

constexpr int meterLatencyMs = simulatedMeterLatencyMs;
constexpr unsigned scaleSets = 16;
constexpr unsigned stretchSets = 64;
// Ten bit times a byte: start, eight data bits, stop.
constexpr double byteSeconds = 10.0 / factoryprotocol::lineBaud;

void writeFile(const std::string& path, const std::string& content) { std::ofstream(path) << content; }

// The bytes of a command record's frame ("a9 fe 0b ** **") and reply.
double wireBytes(const json& record) {
    std::istringstream frame(record["frame"].get<std::string>());
    std::size_t sent = 0;
    for (std::string byte; frame >> byte;) ++sent;
    return static_cast<double>(sent + record["reply"].get<std::string>().size());
}

// How the takt's meter takes its time: a fixed time a reading, or the analyser's
// published read time for the field it reads.
enum class MeterSpeed { Fixed, AnalyserClass };

double readingSeconds(MeterSpeed speed, const json& reading) {
    if (speed == MeterSpeed::Fixed) return meterLatencyMs / 1000.0;
    const auto readTime = MeterReadTime::ofClass("analyser")->at(reading["Y"].get<double>());
    return std::chrono::duration<double>(readTime).count();
}

// The wire time of every byte of the run plus the meter's time for every reading.
double floorSeconds(const StationRun& run, MeterSpeed speed) {
    double bytes = 0;
    double meterSeconds = 0;
    for (const json& record : run.records) {
        if (record["step"] == "command") bytes += wireBytes(record);
        if (record["step"] == "reading") meterSeconds += readingSeconds(speed, record);
    }
    return bytes * byteSeconds + meterSeconds;
}

using Folder = tavotest::TempFolder;

StationRun runLine(const Folder& folder, const std::string& lineFile, const std::string& reportDir) {
    return runStation(
        {"--json", "line", lineFile, folder / "recipe.json", "--report-dir", reportDir, "--no-db"});
}

void takt(benchmark::State& state, MeterSpeed speed) {
    const std::string latency = speed == MeterSpeed::Fixed ? std::to_string(meterLatencyMs) : "class";
    for (auto _ : state) {
        const Folder folder("tavo-line-bench");
        writeFile(folder / "recipe.json", lineRecipeText);
        std::filesystem::create_directories(folder / "set");
        std::optional<toolstest::SimProcess> sim;
        try {
            sim.emplace(std::vector<std::string>{"--set-dir", folder / "set", "--wire-pacing",
                                                 "--meter-latency", latency, "--panel-seed", "1"});
        } catch (const std::runtime_error& error) {
            state.SkipWithError(error.what());
            return;
        }
        const StationRun run =
            runStation({"--port", sim->stationPort(), "--json", "calibrate", folder / "recipe.json",
                        "--meter", "sim:" + sim->meterPort(), "--report", folder / "report.json", "--no-db"});
        // A set that fails takes its time as one that passes does.
        if (run.status != 0 && run.status != 1) {
            state.SkipWithError(("calibrate ended with status " + std::to_string(run.status)).c_str());
            return;
        }
        state.counters["passed"] = run.status == 0;
        state.counters["wall_s"] = run.wallSeconds;
        state.counters["floor_s"] = floorSeconds(run, speed);
        sim->stop();
    }
}

double mean(const std::vector<double>& values) {
    return std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}

// 16 fresh simulated sets, each alone in a line run of its own; 16 fresh ones again in
// one line run; 64 fresh ones in one line run. A set keeps the words it was given, so
// each run starts from fresh sets: the same panels, and the same meter scatter.
void scale(benchmark::State& state) {
    for (auto _ : state) {
        const Folder folder("tavo-line-bench");
        writeFile(folder / "recipe.json", lineRecipeText);
        std::vector<double> aloneSeconds;
        {
            const SimulatedLine line(folder, "alone", scaleSets);
            for (const json& set : line.sets()) {
                const std::string file = folder / ("alone-" + set["name"].get<std::string>() + ".json");
                writeFile(file, json{{"sets", {set}}}.dump());
                aloneSeconds.push_back(
                    runLine(folder, file, folder / "alone-reports").resultSeconds.at(set["name"]));
            }
        }
        state.counters["alone_s"] = mean(aloneSeconds);
        for (const unsigned sets : {scaleSets, stretchSets}) {
            const std::string suffix = std::to_string(sets);
            const SimulatedLine line(folder, "together" + suffix, sets);
            const StationRun together = runLine(folder, line.lineFile(), folder / ("reports" + suffix));
            std::vector<double> seconds;
            for (const auto& [name, at] : together.resultSeconds) seconds.push_back(at);
            if (seconds.size() != sets) {
                state.SkipWithError("a line run did not report every set");
                return;
            }
            state.counters["together" + suffix + "_s"] = mean(seconds);
            state.counters["passed" + suffix] = together.records.back().value("passed", 0);
        }
    }
}

BENCHMARK_CAPTURE(takt, fixed, MeterSpeed::Fixed)->Name("takt")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(takt, analyser, MeterSpeed::AnalyserClass)
    ->Name("takt-analyser")
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK(scale)->Name("scale")->Iterations(1)->Unit(benchmark::kSecond);

Figure taktFigure(CollectingReporter& results, const std::string& run, const std::string& meter) {
    const double wall = results.counter(run, "wall_s");
    const double floor = results.counter(run, "floor_s");
    const bool passed = results.counter(run, "passed") > 0;
    return {"line takt: one set's wall time against its floor" + meter,
            number(wall, 2, "s") + (passed ? " (pass)" : " (fail)"),
            "floor (wire + meter): " + number(floor, 2, "s"),
            number(wall / floor, 2),
            "<= 1.10 x",
            wall <= 1.10 * floor};
}

std::vector<Figure> figures(CollectingReporter& results) {
    const std::string meter = ", meter " + std::to_string(meterLatencyMs) + " ms a reading";
    std::vector<Figure> figures{
        taktFigure(results, "takt/iterations:1", meter),
        taktFigure(results, "takt-analyser/iterations:1", ", analyser's factory read times")};
    const std::string scaleRun = "scale/iterations:1";
    const double alone = results.counter(scaleRun, "alone_s");
    for (const unsigned sets : {scaleSets, stretchSets}) {
        const std::string suffix = std::to_string(sets);
        const double together = results.counter(scaleRun, "together" + suffix + "_s");
        Figure figure{"line scale: mean per-set wall time, " + suffix + " sets at once" + meter,
                      number(together, 2, "s") + " (" +
                          number(results.counter(scaleRun, "passed" + suffix), 0) + " passed)",
                      "16 alone: " + number(alone, 2, "s"),
                      number(together / alone, 2),
                      "",
                      std::nullopt};
        if (sets == scaleSets) {
            figure.goal = "<= 1.2 x";
            figure.met = together <= 1.2 * alone;
        }
        figures.push_back(figure);
    }
    // The line's yield: the simulated sets' meters are of the analyser class, the recipe
    // the line's (Δu′v′ 0.0015 / 0.003).
    for (const unsigned sets : {scaleSets, stretchSets}) {
        const std::string suffix = std::to_string(sets);
        const double yield = 100.0 * results.counter(scaleRun, "passed" + suffix) / sets;
        figures.push_back(
            {"line yield: sets passed, " + suffix + " sets at once, analyser meter, line recipe",
             number(yield, 1, "%"), "", "", ">= 98 %", yield >= 98});
    }
    return figures;
}

}  // namespace
}  // namespace tavobench

int main(int argc, char** argv) { return tavobench::benchMain(argc, argv, tavobench::figures); }
