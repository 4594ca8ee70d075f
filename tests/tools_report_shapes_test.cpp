// Every shape of report the station writes, made by the real tavo-station against a
// simulated set: a pass, a fail, a verification, a meter that fails before the first reading, after the
// first level and after a move, a stop signal mid-temperature, a port that does not
// open, and a line's sets. Each is taken by the SQLite store as the station writes it
// (its "store" says "written") and by `db import` into another store; and no level
// without a final reading reads as one at x 0, y 0, a perfect result.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "ChildProcess.h"
#include "JsonRecords.h"
#include "SimProcess.h"
#include "StorePlace.h"
#include "TavoToolPaths.h"
#include "TempFolder.h"

namespace {

using nlohmann::json;
using testing::HasSubstr;
using namespace std::chrono_literals;

std::string writeFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

std::string recipeText(double gainTolerance, unsigned maxReads) {
    return R"({"reference_source": 3, "copy_to_sources": [0], "pattern_levels": {"gain": 80, "offset": 20},
      "max_reads": )" +
           std::to_string(maxReads) + R"(, "colour_temperatures": [{"choice": 0, "target": {"kelvin": 9300},
      "tolerance_duv": {"gain": )" +
           json(gainTolerance).dump() + R"(, "offset": 0.002}}]})";
}

struct Shape {
    const char* name;
    const char* temperature;  // the colour temperature's verdict; empty: none started
    bool gainFinal;           // whether the white has a final reading
    bool offsetFinal;
};

class ReportShapes : public testing::Test {
protected:
    // A meter command that answers each level with a fixed light until its reading
    // number from (counting from 0), then fails, or with signal, stops the station.
    std::string failingMeter(const std::string& name, unsigned from, const char* action) {
        const std::string count = folder / (name + ".count");
        return "command:n=$(cat " + count + " 2>/dev/null || echo 0); echo $((n + 1)) >" + count +
               "; if [ $n -ge " + std::to_string(from) + " ]; then " + action + "; fi; if [ \"$(cat " +
               level + ")\" = 80 ]; then echo 120 125 140; else echo 8 8.4 9.9; fi";
    }

    // calibrate with its report as reports/NAME.json, its store the first one.
    int calibrate(const std::string& name, const std::string& port, const std::string& recipe,
                  const std::string& meter, bool commandMeter, const std::vector<std::string>& options = {}) {
        std::vector<std::string> arguments = {
            "--port",  port,          "calibrate", recipe,
            "--meter", meter,         "--report",  reports + "/" + name + ".json",
            "--db",    stored->url(), "--serial",  "SN-" + name};
        arguments.insert(arguments.end(), options.begin(), options.end());
        if (commandMeter) {
            arguments.emplace_back("--pattern");
            arguments.push_back("command:printf %s >" + level);
        }
        toolstest::ChildProcess station(TAVO_STATION_PROGRAM, arguments);
        const auto status = station.wait(120s);
        EXPECT_TRUE(status.has_value()) << name;
        errors[name] = station.errorOutput();
        return status.value_or(-1);
    }

    json report(const std::string& name) { return tavotest::readJsonFile(reports + "/" + name + ".json"); }

    std::map<std::string, std::string> errors;  // each calibrate's standard error
    tavotest::TempFolder folder{"tavo-shapes"};
    const std::string reports = folder / "reports";
    const std::string level = folder / "level";
    const std::unique_ptr<storetest::StorePlace> stored = storetest::sqlitePlace();
    const std::unique_ptr<storetest::StorePlace> imported = storetest::sqlitePlace();
};

TEST_F(ReportShapes, EveryShapeTheStationWritesTheStoreAndDbImportTake) {
    std::filesystem::create_directories(reports);
    std::filesystem::create_directories(folder / "set");
    toolstest::SimProcess sim({"--set-dir", folder / "set", "--panel-seed", "3", "--meter-noise", "0"});
    const std::string usual = writeFile(folder / "usual.json", recipeText(0.001, 12));
    const std::string hopeless = writeFile(folder / "hopeless.json", recipeText(0.0001, 2));
    const std::string simMeter = "sim:" + sim.meterPort();

    EXPECT_EQ(calibrate("pass", sim.stationPort(), usual, simMeter, false), 0);
    EXPECT_NE(calibrate("fail", sim.stationPort(), hopeless, simMeter, false), 0);
    // The words the pass left, judged where they are.
    EXPECT_EQ(calibrate("verify", sim.stationPort(), usual, simMeter, false, {"--verify"}), 0);
    // The loop reads the white, then the grey, at the starting words, then moves them
    // and reads both again: the signal comes as the grey is read after the move.
    EXPECT_NE(
        calibrate("before-any-reading", sim.stationPort(), usual, failingMeter("first", 0, "exit 1"), true),
        0);
    EXPECT_NE(
        calibrate("after-one-reading", sim.stationPort(), usual, failingMeter("second", 1, "exit 1"), true),
        0);
    EXPECT_NE(calibrate("after-a-move", sim.stationPort(), usual, failingMeter("third", 2, "exit 1"), true),
              0);
    EXPECT_EQ(
        calibrate("stopped", sim.stationPort(), usual, failingMeter("fourth", 3, "kill -TERM $PPID"), true),
        128 + SIGTERM);
    EXPECT_NE(calibrate("no-port", folder / "no-such-port", usual, simMeter, false), 0);

    const Shape shapes[] = {{"pass", "pass", true, true},
                            {"fail", "fail", true, true},
                            {"verify", "pass", true, true},
                            {"before-any-reading", "incomplete", false, false},
                            {"after-one-reading", "incomplete", false, false},
                            {"after-a-move", "incomplete", false, false},
                            {"stopped", "incomplete", true, false},
                            {"no-port", "", false, false}};
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name + (": " + errors[shape.name]));
        const json written = report(shape.name);
        EXPECT_EQ(written["store"], "written") << written.dump();
        // The set's verdict is its panel's: a run that ended before the panel was judged
        // (the meter, the port, a stop signal) is incomplete, not the panel's fail.
        EXPECT_EQ(written["verdict"], *shape.temperature == '\0' ? "incomplete" : shape.temperature);
        EXPECT_EQ(written["mode"], std::string(shape.name) == "verify" ? "verify" : "calibrate");
        if (*shape.temperature == '\0') {
            EXPECT_TRUE(written["colour_temperatures"].empty());
            EXPECT_THAT(written["failure"].get<std::string>(), HasSubstr("no-such-port"));
            continue;
        }
        ASSERT_EQ(written["colour_temperatures"].size(), 1u);
        const json& temperature = written["colour_temperatures"][0];
        EXPECT_EQ(temperature["verdict"], shape.temperature);
        for (const auto& [key, expected] :
             {std::pair{"final", shape.gainFinal}, {"final_offset", shape.offsetFinal}}) {
            SCOPED_TRACE(key);
            const json& final = temperature[key];
            EXPECT_EQ(!final.is_null(), expected) << final.dump();
            if (!final.is_null()) {
                EXPECT_GT(final["x"].get<double>(), 0.1);
                EXPECT_TRUE(final["de2000"].is_number());
            }
        }
    }
    EXPECT_THAT(report("stopped")["failure"].get<std::string>(), HasSubstr("signal 15"));
    // The sets that ended before their panel was judged are found by the verdict they
    // were written with, and only they.
    const auto incomplete =
        toolstest::run(TAVO_STATION_PROGRAM,
                       {"results", "sets", "--verdict", "incomplete", "--json", "--db", stored->url()});
    ASSERT_EQ(incomplete.status, 0) << incomplete.err;
    std::vector<std::string> serials;
    for (const json& set : tavotest::jsonRecords(incomplete.out)) {
        EXPECT_EQ(set["verdict"], "incomplete");
        serials.push_back(set["serial"]);
    }
    std::sort(serials.begin(), serials.end());
    EXPECT_EQ(serials, (std::vector<std::string>{"SN-after-a-move", "SN-after-one-reading",
                                                 "SN-before-any-reading", "SN-no-port", "SN-stopped"}));
    EXPECT_EQ(stored->count("SELECT COUNT(*) FROM sets WHERE ended IS NOT NULL"), 8);

    // A line's sets: one calibrated, one whose port does not open.
    const json line = {{"line", "L1"},
                       {"sets",
                        {{{"name", "A1"}, {"port", sim.stationPort()}, {"meter", simMeter}, {"serial", "S1"}},
                         {{"name", "A2"}, {"port", folder / "no-such-port"}, {"meter", simMeter}}}}};
    const auto ran = toolstest::run(TAVO_STATION_PROGRAM,
                                    {"line", writeFile(folder / "line.json", line.dump()), usual,
                                     "--report-dir", reports, "--db", stored->url()},
                                    120s);
    EXPECT_EQ(report("A1")["store"], "written") << ran.err;
    EXPECT_EQ(report("A2")["store"], "written") << ran.err;

    ASSERT_EQ(toolstest::run(TAVO_STATION_PROGRAM, {"db", "init", "--db", imported->url()}).status, 0);
    const auto loaded =
        toolstest::run(TAVO_STATION_PROGRAM, {"db", "import", "--db", imported->url(), reports}, 60s);
    EXPECT_EQ(loaded.status, 0) << loaded.err;
    EXPECT_THAT(loaded.out, HasSubstr("imported 10, skipped 0 already in the store, 0 reports refused"));
    EXPECT_EQ(imported->count("SELECT COUNT(*) FROM sets"), 10);
    // The store keeps a level without a final reading as none, never as x 0, y 0.
    EXPECT_EQ(imported->count("SELECT COUNT(*) FROM colour_temperatures WHERE gain_x = 0 OR offset_x = 0"),
              0);
    EXPECT_EQ(imported->count("SELECT COUNT(*) FROM colour_temperatures WHERE verdict = 'incomplete' AND "
                              "gain_x IS NULL AND offset_x IS NULL"),
              3);
    EXPECT_EQ(imported->count("SELECT COUNT(*) FROM colour_temperatures WHERE gain_x IS NOT NULL AND "
                              "gain_de2000 IS NULL"),
              0);
    for (const char* sql : {"SELECT COUNT(*) FROM sets", "SELECT COUNT(*) FROM colour_temperatures",
                            "SELECT COUNT(*) FROM readings",
                            "SELECT COUNT(*) FROM colour_temperatures "
                            "WHERE gain_x IS NULL"})
        EXPECT_EQ(imported->count(sql), stored->count(sql)) << sql;
}

}  // namespace
