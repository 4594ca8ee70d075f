// A small seeded campaign through the simulator's faulty wire: flipped bits both ways at
// 1 in 1,000 bytes (about two faults a run), a few dozen calibrations. The station
// repeats what the wire damaged: no run passes with words the set does not hold (the
// set keeps its words in its folder, read after it ends), and most runs pass.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <array>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "FactoryProtocol.h"
#include "JsonRecords.h"
#include "SimProcess.h"
#include "TavoToolPaths.h"
#include "TempFolder.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;
namespace protocol = factoryprotocol;

constexpr unsigned reference = 3;
constexpr unsigned copied = 0;
constexpr unsigned runs = 36;
constexpr unsigned together = 3;

constexpr const char* recipeText = R"({"reference_source": 3, "copy_to_sources": [0],
  "pattern_levels": {"gain": 80, "offset": 20}, "max_reads": 12, "colour_temperatures": [
  {"choice": 0, "target": {"kelvin": 9300}, "tolerance_duv": {"gain": 0.001, "offset": 0.002}}]})";

using Words = std::array<unsigned, 6>;

// The words the set keeps for a source and colour temperature choice; a place it never
// stored holds what a set starts with.
Words held(const std::string& setDir, unsigned source, unsigned temperature) {
    const std::string path = setDir + "/white-balance.json";
    Words words{1024, 1024, 1024, 1024, 1024, 1024};
    if (!std::filesystem::exists(path)) return words;
    const json stored = tavotest::readJsonFile(path);
    for (const json& entry : stored.at("white balance")) {
        if (entry["source"] == protocol::inputSourceOfChoice.at(source) &&
            entry["colour temperature"] == protocol::colourTemperatureOfChoice.at(temperature))
            words = entry["words"].get<Words>();
    }
    return words;
}

struct Calibration {
    unsigned seed;
    toolstest::RunResult station;
    json report;
    Words reference, copy;
};

Calibration calibrate(const tavotest::TempFolder& folder, const std::string& recipe, unsigned seed) {
    const std::string setDir = folder / ("set" + std::to_string(seed));
    std::filesystem::create_directories(setDir);
    const std::string report = folder / ("report" + std::to_string(seed) + ".json");
    toolstest::RunResult station{-1, {}, {}};
    {
        toolstest::SimProcess sim({"--set-dir", setDir, "--persist-wb", "--panel-seed", std::to_string(seed),
                                   "--meter-noise", "0", "--wire-fault", "from-set:flip:1e-3", "--wire-fault",
                                   "to-set:flip:1e-3", "--wire-seed", std::to_string(seed)});
        station = toolstest::run(TAVO_STATION_PROGRAM,
                                 {"--port", sim.stationPort(), "--timeout", "500", "calibrate", recipe,
                                  "--meter", "sim:" + sim.meterPort(), "--report", report, "--no-db"},
                                 60s);
        sim.stop();
    }
    return {seed, station, tavotest::readJsonFile(report), held(setDir, reference, 0),
            held(setDir, copied, 0)};
}

TEST(WireCampaign, NoRunPassesWithWordsTheSetDoesNotHoldAndMostPass) {
    const tavotest::TempFolder folder("tavo-campaign");
    const std::string recipe = folder / "recipe.json";
    std::ofstream(recipe) << recipeText;
    unsigned passed = 0, onTheWire = 0, repeated = 0;
    for (unsigned first = 1; first <= runs; first += together) {
        std::vector<std::future<Calibration>> batch;
        for (unsigned seed = first; seed < first + together; ++seed)
            batch.push_back(std::async(std::launch::async, calibrate, std::cref(folder), recipe, seed));
        for (auto& pending : batch) {
            const Calibration run = pending.get();
            SCOPED_TRACE("seed " + std::to_string(run.seed) + ": " + run.station.err);
            ASSERT_TRUE(run.report.is_object());
            if (run.report.value("failure_kind", "") == "wire") ++onTheWire;
            repeated += run.report["repetitions"].get<unsigned>();
            if (run.report["verdict"] != "pass") {
                EXPECT_NE(run.station.status, 0);
                continue;
            }
            ++passed;
            EXPECT_EQ(run.station.status, 0);
            const json& temperature = run.report["colour_temperatures"][0];
            EXPECT_EQ(run.reference, temperature["words_in_set"].get<Words>());
            EXPECT_EQ(run.copy, temperature["words_in_set"].get<Words>());
        }
    }
    // About two faults a run, each repeated: a run that still ends on the wire is rare.
    EXPECT_GE(passed, runs * 3 / 4) << onTheWire << " ended on the wire";
    // The wire did damage what it carried.
    EXPECT_GT(repeated, 0U);
}

}  // namespace
