// calibrate's plain output against the simulator, checked against its own report: the
// copy checks' reading lines are marked as such and are the copies' readings, the
// loop's are not; a final reading that is an estimate carried to the final words (no
// reading of that level there) says so, and one read there does not.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "SimProcess.h"
#include "TavoToolPaths.h"
#include "TempFolder.h"

namespace {

using nlohmann::json;
using toolstest::SimProcess;

constexpr const char* recipeText = R"({"reference_source": 3, "copy_to_sources": [0, 1, 2],
    "pattern_levels": {"gain": 80, "offset": 20}, "max_reads": 12,
    "colour_temperatures": [
    {"choice": 0, "target": {"kelvin": 9300}, "tolerance_duv": {"gain": 0.0015, "offset": 0.003}},
    {"choice": 1, "target": {"x": 0.3127, "y": 0.3290}, "tolerance_duv": {"gain": 0.0015, "offset": 0.003}}]})";

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A reading as the station prints it: "x 0.2827 y 0.2972  Δu′v′ 0.0004".
std::string figures(const json& reading) {
    char text[64];
    std::snprintf(text, sizeof text, "x %.4f y %.4f  Δu′v′ %.4f", reading.at("x").get<double>(),
                  reading.at("y").get<double>(), reading.at("duv").get<double>());
    return text;
}

struct Calibrated {
    std::vector<std::string> lines;
    json report;
};

Calibrated calibrate(const std::string& panelSeed, const tavotest::TempFolder& folder) {
    const std::string recipe = folder / "recipe.json";
    const std::string report = folder / ("report-" + panelSeed + ".json");
    std::ofstream(recipe) << recipeText;
    SimProcess sim({"--panel-seed", panelSeed});
    const auto run =
        toolstest::run(TAVO_STATION_PROGRAM, {"--port", sim.stationPort(), "calibrate", recipe, "--meter",
                                              "sim:" + sim.meterPort(), "--report", report, "--no-db"});
    EXPECT_EQ(run.status, 0) << run.err;
    std::ifstream in(report);
    return {linesOf(run.out), json::parse(in)};
}

// Whether the temperature's path holds a loop reading of the level at its final words.
bool readAtTheFinalWords(const json& temperature, const std::string& level) {
    for (const json& reading : temperature.at("path"))
        if (reading.at("level") == level && reading.at("words") == temperature.at("words")) return true;
    return false;
}

class CalibrateTable : public testing::Test {
protected:
    const tavotest::TempFolder folder_{"tavo-calibrate-table"};
};

TEST_F(CalibrateTable, CopyChecksAreMarkedAndAreTheCopiesReadings) {
    const Calibrated run = calibrate("1", folder_);
    const std::regex readingLine(R"(^colour-temp \d  (gain|offset) .*  Δu′v′ \d\.\d{4}(  copy check)?$)");
    std::vector<std::string> loop;
    std::vector<std::string> checks;
    for (const std::string& line : run.lines) {
        std::smatch match;
        if (!std::regex_match(line, match, readingLine)) continue;
        (match[2].matched ? checks : loop).push_back(line);
    }
    std::size_t reads = 0;
    for (const json& temperature : run.report.at("colour_temperatures"))
        reads += temperature.at("path").size();
    EXPECT_EQ(loop.size(), reads);
    const json& copies = run.report.at("copies");
    ASSERT_EQ(checks.size(), copies.size());
    ASSERT_EQ(checks.size(), 6u);
    for (std::size_t i = 0; i < checks.size(); ++i)
        EXPECT_THAT(checks[i], testing::HasSubstr(figures(copies[i].at("reading")) + "  copy check"));
}

// Each panel's last move passes on a reading of one level; which one, and whether the
// other was read there too, differs: both kinds of final are seen over these panels.
TEST_F(CalibrateTable, AFinalCarriedToTheFinalWordsSaysItIsAnEstimate) {
    std::map<bool, unsigned> seen;
    for (const char* seed : {"1", "2", "3", "4"}) {
        SCOPED_TRACE(std::string("panel seed ") + seed);
        const Calibrated run = calibrate(seed, folder_);
        for (const json& temperature : run.report.at("colour_temperatures")) {
            const std::string header =
                "colour-temp " + std::to_string(temperature.at("choice").get<unsigned>());
            auto line = std::find_if(run.lines.begin(), run.lines.end(), [&](const std::string& text) {
                return text.starts_with(header + " (");
            });
            ASSERT_NE(line, run.lines.end());
            for (const auto& [level, key] :
                 {std::pair{"gain", "final"}, std::pair{"offset", "final_offset"}}) {
                ++line;
                ASSERT_NE(line, run.lines.end());
                const bool carried = !readAtTheFinalWords(temperature, level);
                ++seen[carried];
                EXPECT_THAT(*line, testing::StartsWith(std::string("    ") + level));
                EXPECT_THAT(*line, testing::HasSubstr(figures(temperature.at(key))));
                EXPECT_EQ(line->ends_with("  (estimated: not read at these words)"), carried) << *line;
            }
        }
    }
    EXPECT_GT(seen[true], 0u);
    EXPECT_GT(seen[false], 0u);
}

}  // namespace
